/*
 * Runs a Python script on a recipe saved in a temporary directory and returns the bytes it writes,
 * or nothing if python3 is unavailable or fails.
 */
#include "tests/support/carcolor_files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelv::test {

std::vector<std::uint8_t> write_carcolor(const std::string& recipe) {
    if (!require_program("python3")) return {};
    TempDir dir;
    write_file(dir / "recipe.json", recipe);
    const std::string writer = (std::filesystem::path(KELV_SUPPORT_DIR) / "carcolor_writer.py").string();
    const int rc = run_command("python3 '" + writer + "' '" + (dir / "recipe.json").string() + "' '" +
                               (dir / "out.bin").string() + "'");
    EXPECT_EQ(rc, 0) << recipe;
    // EXPECT_EQ does not leave the function, so this return avoids reading an output that may not
    // exist.
    if (rc != 0) return {};
    const std::string bytes = read_file(dir / "out.bin");
    return {bytes.begin(), bytes.end()};
}

} // namespace kelv::test
