#pragma once

// Photo location (CRPM) blocks written by python3 (tests/support/crpm_writer.py: json and
// struct alone) from a recipe; the recipe's fields are listed at the top of that script.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// The block's bytes; fails the test (and returns nothing) when python3 fails.
std::vector<std::uint8_t> write_crpm(const std::string& recipe);

} // namespace kelv::test
