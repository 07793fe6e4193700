#pragma once

// The three file formats of the disc's car and race database (little-endian throughout):
//
//   table ".dbt": "VXDB", u32 flags (bit 0: packed rows), u32 row count N, u32 row size S
//     (1 to 65,536), then N index entries (u32 row id, u32 offset), ids never decreasing.
//     Plain rows (flags bit 0 clear): row i is the S bytes at 16 + 8N + offset.
//     Packed rows, from X = 16 + 8N: u32 R (base-row block at G = X + R), u32 Q long codes;
//     when Q > 0 a short-code table of 256 (symbol, length) byte pairs at X + 8 and Q long
//     codes of 8 bytes at X + 520 (u8 length, u8 symbol, 2 unused, u32 code bits). At G:
//     u32 block length L (with these 8 bytes), u32 base-row count B, B rows of S bytes. A
//     row's code stream starts at bit 0 of byte G + L + offset + 1, bits taken least
//     significant first; its first symbol K gives the kind K >> 6: 1 S literal symbols,
//     0 base row K & 63, 2 base row K & 63 changed where a mask of ceil(S / 8) symbols
//     says, one symbol a changed byte.
//   label list ".idi": "VXID", u32 count N, 4 unread, u32 table id, N entries (u32 text
//     offset, u32 row id), text area at 16 + 8N of texts (u16 length, bytes).
//   string pool ".sdb": "VXST", u32 count N, 8 unread, N u32 text offsets, text area at
//     16 + 4N as above.
// Texts lose their trailing zero bytes.
//
// Errors (torv::FormatError): "not a VXDB table", "VXDB: bad header", "VXDB: bad plain
// rows", "VXDB: row out of range", "VXDB: plain row out of range", "VXDB: unknown row
// kind", "VXDB: row runs past the file", "VXDB: rows not in id order", "VXDB: packed row
// without a dictionary", "VXDB: unknown code", "not a VXID label list", "VXID: bad count",
// "VXID: label out of range", "not a VXST string pool", "VXST: bad count", "VXST: string
// out of range" and "read past end of buffer".
//
// The parsers keep nothing of the span; the types are plain values, safe to share read-only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::db {

inline constexpr std::uint64_t kMaxRowSize = 65536;
// Index entries may share one offset, so a small file could ask for N x S far beyond its
// size; tables larger than this are refused as a bad header before anything is allocated.
inline constexpr std::uint64_t kMaxTableBytes = 256ull * 1024 * 1024;
// Label and string entries may share one text, so the texts one parse may build are
// capped in all; past this the count is called bad.
inline constexpr std::uint64_t kMaxTextBytes = 256ull * 1024 * 1024;

struct Table {
    std::uint32_t flags = 0;
    std::uint64_t row_size = 0;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> bytes;

    static Table parse(std::span<const std::uint8_t> file);
    static Table make(std::uint32_t flags, std::uint64_t row_size, std::vector<std::uint32_t> ids,
                      std::vector<std::uint8_t> bytes);

    std::size_t size() const { return ids.size(); }
    // The row at an index, row_size bytes; the index must be below size().
    std::span<const std::uint8_t> at(std::size_t index) const;
    // The first row with the id, or an empty span.
    std::span<const std::uint8_t> row(std::uint32_t id) const;
    // How many rows carry the id; `first` gets the first one's index (or where it would go).
    std::size_t rows(std::uint32_t id, std::size_t& first) const;
    // Each row, cut or zero-padded to row_size, goes after the rows already carrying its
    // id; rows with equal new ids keep their given order.
    void add_rows(std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> rows);
    void remove_rows(const std::set<std::uint32_t>& remove);
};

struct Labels {
    std::uint32_t table_id = 0;
    std::vector<std::pair<std::string, std::uint32_t>> entries;

    static Labels parse(std::span<const std::uint8_t> file);
    // The first entry's id with that label.
    std::optional<std::uint32_t> id(std::string_view label) const;
    // The first entry's label with that id, or null.
    const std::string* label(std::uint32_t id) const;
};

struct Strings {
    std::vector<std::string> texts;

    static Strings parse(std::span<const std::uint8_t> file);
    // The text at the index, or an empty text past the end.
    const std::string& text(std::uint64_t index) const;
};

namespace forelap {

// At least 16 bytes, the magic, and bit 0 of the flags clear.
bool is_plain_table(std::span<const std::uint8_t> file);
Table parse_plain(std::span<const std::uint8_t> file);

} // namespace forelap

} // namespace kelv::db
