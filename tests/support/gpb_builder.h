#pragma once

// Builds gpb image packs (versions 0, 1 and 2) in code: the header, the table, the names
// with their zero bytes, then each entry's bytes in order. Header bytes and table words
// that readers leave alone are filled with junk. Pure code without GoogleTest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

struct GpbEntry {
    std::string name;
    std::string bytes; // kelv::test::packed_file output for a packed entry
};

// Where gpb_pack put things (file offsets).
struct GpbLayout {
    std::size_t table_at = 0;
    std::size_t row_size = 0;
    std::vector<std::size_t> name_at;
    std::vector<std::size_t> data_at;
};

std::vector<std::uint8_t> gpb_pack(const std::vector<GpbEntry>& entries, int version, GpbLayout* layout = nullptr);

} // namespace kelv::test
