#pragma once

// KNJI bitmap fonts built in code: a header, the face table, the palettes, then each face's
// record, index, name and cells, with the offsets of every part kept so tests can damage
// single fields.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

struct KnjiFaceSpec {
    std::string name = "face";
    std::uint16_t first_code = 0x41;
    std::uint16_t width = 4;
    std::uint16_t height = 4;
    std::uint32_t cell_bytes = 0; // 0: height x ((width + 1) / 2)
    std::vector<std::uint16_t> index = {0};
    // Colour numbers of each cell, width x height of them row by row; cells beyond these
    // up to what the index reaches are left zero.
    std::vector<std::vector<std::uint8_t>> cells;
};

struct KnjiFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t face_table = 0;
    std::uint32_t palette_table = 0;
    std::vector<std::uint32_t> face_at;  // each face's record
    std::vector<std::uint32_t> index_at; // each face's index
    std::vector<std::uint32_t> cells_at; // each face's first cell
};

// Palette colours as stored: red | green << 8 | blue << 16 | console alpha << 24.
using KnjiPalette = std::array<std::uint32_t, 16>;

KnjiFile knji_font(const std::vector<KnjiFaceSpec>& faces, const std::vector<KnjiPalette>& palettes = {},
                   std::uint32_t index_flag = 0);

void put_u16_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void put_u32_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

} // namespace kelv::test
