#pragma once

// Car colour table files written by python3 (tests/support/carcolor_writer.py: json and
// struct alone) from a recipe; the recipe's fields are listed at the top of that script.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// The file's bytes; fails the test (and returns nothing) when python3 fails.
std::vector<std::uint8_t> write_carcolor(const std::string& recipe);

} // namespace kelv::test
