/*
 * Builds a KNJI font in one growing byte vector. Parts whose contents depend on later offsets,
 * namely the header, the face table and each face record, are first reserved as zeros and filled
 * in once those offsets are known. Offsets count from the start of the file, and the same numbers
 * are returned in KnjiFile.
 */
#include "tests/support/knji_builder.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace kelv::test {

void put_u16_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    torv::put_le16_at(bytes, at, value);
}

void put_u32_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    torv::put_le32_at(bytes, at, value);
}

KnjiFile knji_font(const std::vector<KnjiFaceSpec>& faces, const std::vector<KnjiPalette>& palettes,
                   std::uint32_t index_flag) {
    KnjiFile file;
    std::vector<std::uint8_t>& b = file.bytes;
    b.assign(32, 0);
    b[0] = 'K';
    b[1] = 'N';
    b[2] = 'J';
    b[3] = 'I';
    put_u32_at(b, 12, index_flag);
    put_u16_at(b, 16, static_cast<std::uint16_t>(faces.size()));
    put_u16_at(b, 18, static_cast<std::uint16_t>(palettes.size()));
    file.face_table = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 4 * faces.size());
    file.palette_table = static_cast<std::uint32_t>(b.size());
    for (const KnjiPalette& palette : palettes)
        for (std::uint32_t colour : palette)
            torv::put_u32(b, colour);
    // With no palettes this offset is still written and equals the place where the first face
    // record goes.
    put_u32_at(b, 20, file.face_table);
    put_u32_at(b, 24, file.palette_table);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const KnjiFaceSpec& face = faces[f];
        // Two pixels share a byte and each row starts on a fresh one, so a width of 5 takes 3
        // bytes.
        const std::uint32_t row = (face.width + 1u) / 2u;
        // A size given by the caller must cover height * row bytes, as the pixel writes below do
        // not check against it.
        const std::uint32_t cell_bytes = face.cell_bytes != 0 ? face.cell_bytes : face.height * row;
        const std::uint32_t record = static_cast<std::uint32_t>(b.size());
        put_u32_at(b, file.face_table + 4 * f, record);
        b.resize(b.size() + 24);
        const std::uint32_t index = static_cast<std::uint32_t>(b.size());
        for (std::uint16_t e : face.index) {
            b.push_back(static_cast<std::uint8_t>(e));
            b.push_back(static_cast<std::uint8_t>(e >> 8));
        }
        const std::uint32_t name = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), face.name.begin(), face.name.end());
        b.push_back(0);
        const std::uint32_t cells = static_cast<std::uint32_t>(b.size());
        std::size_t count = face.cells.size();
        // 0xFFFF in the index refers to no cell. With one cell given and an index of {0, 5}, count
        // becomes 6 and the last five cells stay zero.
        for (std::uint16_t e : face.index)
            if (e != 0xFFFF) count = std::max<std::size_t>(count, std::size_t{e} + 1);
        b.resize(b.size() + count * cell_bytes, 0);
        for (std::size_t c = 0; c < face.cells.size(); ++c)
            for (std::size_t p = 0; p < face.cells[c].size() && p < std::size_t{face.width} * face.height; ++p) {
                const std::size_t x = p % face.width;
                const std::size_t y = p / face.width;
                // The left pixel of a pair takes the low four bits. At width 4, pixel 5 is x 1, y
                // 1: the high half of byte 2 in its cell.
                std::uint8_t& byte = b[cells + c * cell_bytes + y * row + x / 2];
                byte = static_cast<std::uint8_t>(byte | (face.cells[c][p] & 15) << (x % 2 != 0 ? 4 : 0));
            }
        // The last code is inclusive: 0x41 with three index entries gives 0x43, while an empty
        // index gives 0x40, one below the first.
        const std::uint16_t last = static_cast<std::uint16_t>(face.first_code + face.index.size() - 1);
        put_u16_at(b, record, face.first_code);
        put_u16_at(b, record + 2, last);
        put_u32_at(b, record + 4, cells);
        put_u32_at(b, record + 8, cell_bytes);
        put_u16_at(b, record + 12, face.width);
        put_u16_at(b, record + 14, face.height);
        put_u32_at(b, record + 16, index);
        put_u32_at(b, record + 20, name);
        file.face_at.push_back(record);
        file.index_at.push_back(index);
        file.cells_at.push_back(cells);
    }
    return file;
}

} // namespace kelv::test
