#pragma once

// Builds IMGS image sets in memory for tests: a table of named entries, each naming one of
// the Tex1 sets that follow it.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

struct ImgsEntry {
    std::string name;
    std::uint32_t set = 0; // index of its set
};

// An IMGS file: entries of entry_size bytes (the name, cut to entry_size - 4 bytes, then the
// set index), then the sets, each at a 16-byte boundary.
std::vector<std::uint8_t> imgs_file(const std::vector<ImgsEntry>& entries,
                                    const std::vector<std::vector<std::uint8_t>>& sets, std::uint32_t entry_size = 32);

} // namespace kelv::test
