#pragma once

// Binary glTF fixtures written by python3 (tests/support/glb_writer.py: json, struct and zlib
// alone) from a recipe; the recipe's fields are listed at the top of that script.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// The file's bytes; fails the test (and returns nothing) when python3 fails.
std::vector<std::uint8_t> write_glb(const std::string& recipe);

// A grey 8-bit PNG of that size written by python3 (zlib and struct); empty when python3 fails.
std::vector<std::uint8_t> write_png(std::uint32_t width, std::uint32_t height);

// The path of the writer, for tests that call it themselves.
std::string glb_writer_path();

} // namespace kelv::test
