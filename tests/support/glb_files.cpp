#include "tests/support/glb_files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelv::test {

std::string glb_writer_path() {
    return (std::filesystem::path(KELV_SUPPORT_DIR) / "glb_writer.py").string();
}

std::vector<std::uint8_t> write_glb(const std::string& recipe) {
    if (!require_program("python3")) return {};
    TempDir dir;
    write_file(dir / "recipe.json", recipe);
    const int rc = run_command("python3 '" + glb_writer_path() + "' '" + (dir / "recipe.json").string() + "' '" +
                               (dir / "out.glb").string() + "'");
    EXPECT_EQ(rc, 0) << recipe;
    if (rc != 0) return {};
    const std::string bytes = read_file(dir / "out.glb");
    return {bytes.begin(), bytes.end()};
}

} // namespace kelv::test
