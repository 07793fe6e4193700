#pragma once

// gpb image packs: many named files, as a rule Tex1 texture sets, in one file. Numbers are
// u32 little-endian, offsets from the start of the file:
//
//   version  bytes 0-3  header  count at  table at  row
//   0        "gpb0"     8       4         8         name offset, data offset
//   1        "gpb1"     16      12        16        name offset, data offset
//   2        "gpb2"     16      12        16        name offset, data offset, length, unread
//
// A name runs from its offset to the first zero byte, or to the end of the file. Versions
// 0 and 1 carry no lengths: an entry runs up to the next greater data offset of any entry,
// or to the end of the file. An entry of 8 bytes or more that begins with kelv::kPackedMagic
// is a packed file (u32 magic, u32 the unpacked length negated, raw deflate).
//
// The pack is a view: names and entries point into the caller's bytes, which must outlive
// it unchanged. A parsed pack is immutable and may be read from several threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelv::menu {

struct ImagePack {
    static constexpr std::uint32_t kMaxEntries = 16384;

    struct Entry {
        std::string_view name; // into the pack's bytes; compared byte for byte
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::int32_t version = 0;
    std::vector<Entry> entries;

    // At least 8 bytes that begin with "gpb" and the digit 0, 1 or 2.
    static bool is_pack(std::span<const std::uint8_t> bytes);
    // Throws torv::FormatError: "not a gpb file", "gpb: short file", "gpb: bad file count",
    // "gpb: entry outside the file", "read past end of buffer".
    static ImagePack parse(std::span<const std::uint8_t> bytes);

    // The first entry in table order with exactly this name, or null.
    const Entry* find(std::string_view name) const;
    // The entry's bytes, unpacked when it is a packed file; the unpacker's errors pass
    // through ("inflate failed or stream too short", "VX4 volume: ...").
    std::vector<std::uint8_t> read(const Entry& entry) const;
};

} // namespace kelv::menu
