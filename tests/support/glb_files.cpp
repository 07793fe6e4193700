/*
 * Makes binary test assets by running python3 in a temporary directory and returning the bytes of
 * the file it leaves there. Both writers check for python3, write their input, run the command,
 * and read the output while the directory object is still in scope. An empty vector means that
 * python3 was not available or that the run failed.
 */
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
    // EXPECT_EQ records the failure but lets the function go on, so the separate return is what
    // keeps a missing output file from being read.
    EXPECT_EQ(rc, 0) << recipe;
    if (rc != 0) return {};
    const std::string bytes = read_file(dir / "out.glb");
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height) {
    if (!require_program("python3")) return {};
    TempDir dir;
    // Backslashes are doubled so that Python, not C++, reads the escapes; a real zero byte would
    // end the literal when it becomes a std::string. Each row is filter byte 0, then whole 0 to
    // 255 ramps, then zeros: width 300 gives one ramp and 44 zeros.
    const std::string script = "import struct, sys, zlib\n"
                               "w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
                               "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))\n"
                               "rows = (b'\\x00' + bytes(range(256)) * (w // 256) + bytes(w % 256)) * h\n"
                               "ihdr = struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)\n"
                               "open(out, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + "
                               "chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n";
    write_file(dir / "png.py", script);
    const int rc = run_command("python3 '" + (dir / "png.py").string() + "' " + std::to_string(width) + " " +
                               std::to_string(height) + " '" + (dir / "out.png").string() + "'");
    EXPECT_EQ(rc, 0);
    if (rc != 0) return {};
    const std::string bytes = read_file(dir / "out.png");
    return {bytes.begin(), bytes.end()};
}

} // namespace kelv::test
