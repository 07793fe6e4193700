/*
 * Reads the table of a gpb pack into entries that view the caller's bytes, and copies or unpacks
 * one entry on request. Parsing checks the count before it reserves memory and the offsets before
 * it follows them. It then finds the names' ends, and for versions 0 and 1 derives the sizes from
 * the data offsets. Entries stay in table order throughout, which is what decides between equal
 * names in a lookup.
 */
#include "game/formats/image_pack.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/disc/archive_index.h"

#include <algorithm>
#include <cstring>

namespace kelv::menu {

namespace {

constexpr const char* kOutside = "gpb: entry outside the file";

// Where each name ends, for name offsets in ascending order. Rows may all name one
// unterminated name near the start of a large file, so every byte is scanned at most once:
// an offset reuses the zero byte found for a smaller one when it lies at or beyond it.
std::vector<std::uint64_t> name_ends(std::span<const std::uint8_t> bytes, const std::vector<std::uint32_t>& sorted) {
    std::vector<std::uint64_t> ends(sorted.size());
    std::uint64_t end = 0;
    bool known = false;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::uint64_t at = sorted[i];
        // Offsets must lie inside the file, as parse has checked. With offsets 100, 105 and 200
        // and a zero byte at 110, the second reuses 110 and the third starts a new search. When no
        // zero is found the end is the file's size, which no later offset exceeds.
        if (!known || at > end) {
            const void* zero = std::memchr(bytes.data() + at, 0, bytes.size() - at);
            end = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - bytes.data()) : bytes.size();
            known = true;
        }
        ends[i] = end;
    }
    return ends;
}

} // namespace

bool ImagePack::is_pack(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "gpb", 3) == 0 && bytes[3] >= '0' && bytes[3] <= '2';
}

ImagePack ImagePack::parse(std::span<const std::uint8_t> bytes) {
    if (!is_pack(bytes)) throw torv::FormatError("not a gpb file");
    const torv::ByteView view(bytes);
    ImagePack pack;
    pack.data = bytes.data();
    pack.size = bytes.size();
    pack.version = bytes[3] - '0';
    const std::uint64_t header = pack.version == 0 ? 8 : 16;
    if (pack.size < header) throw torv::FormatError("gpb: short file");
    const std::uint64_t count = view.u32(pack.version == 0 ? 4 : 12);
    const std::uint64_t row = pack.version == 2 ? 16 : 8;
    // The count is a u32 held in 64 bits, so the product cannot wrap. A gpb0 file of 100 bytes has
    // room for 11 rows, 8 + 11 x 8 = 96, and a count of 12 is refused.
    if (count > kMaxEntries || header + count * row > pack.size) throw torv::FormatError("gpb: bad file count");

    std::vector<std::uint32_t> name_offsets;
    name_offsets.reserve(count);
    pack.entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = header + i * row;
        const std::uint32_t name = view.u32(at);
        Entry entry;
        entry.offset = view.u32(at + 4);
        // A name needs at least one byte in the file, but data may start exactly at the end, which
        // makes an empty entry.
        if (name >= pack.size || entry.offset > pack.size) throw torv::FormatError(kOutside);
        if (pack.version == 2) {
            entry.size = view.u32(at + 8);
            // Subtracting is sound because the offset was just checked against the size; in
            // versions 0 and 1 the size is filled in further down.
            if (entry.size > pack.size - entry.offset) throw torv::FormatError(kOutside);
        }
        name_offsets.push_back(name);
        pack.entries.push_back(entry);
    }

    auto name_at = [&](std::uint32_t offset, std::uint64_t end) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, static_cast<std::size_t>(end - offset));
    };
    // Tables list their names in file order as a rule; others are sorted first.
    if (std::is_sorted(name_offsets.begin(), name_offsets.end())) {
        const std::vector<std::uint64_t> ends = name_ends(bytes, name_offsets);
        for (std::size_t i = 0; i < pack.entries.size(); ++i) pack.entries[i].name = name_at(name_offsets[i], ends[i]);
    } else {
        std::vector<std::uint32_t> sorted = name_offsets;
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::uint64_t> ends = name_ends(bytes, sorted);
        for (std::size_t i = 0; i < pack.entries.size(); ++i) {
            // The search runs on the sorted copy, so the entries keep their order. Equal offsets
            // land on the first of their run, whose end they share.
            const auto k = std::lower_bound(sorted.begin(), sorted.end(), name_offsets[i]) - sorted.begin();
            pack.entries[i].name = name_at(name_offsets[i], ends[static_cast<std::size_t>(k)]);
        }
    }

    if (pack.version != 2) {
        auto& entries = pack.entries;
        const bool in_order = std::is_sorted(entries.begin(), entries.end(),
                                             [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
        if (in_order) {
            // Walks backwards, keeping the nearest greater offset; entries with equal offsets
            // share it. Offsets 100, 200, 200, 300 in a file of 350 bytes give sizes 100, 100, 100
            // and 50.
            std::uint64_t next = pack.size;
            for (std::size_t i = entries.size(); i-- > 0;) {
                if (i + 1 < entries.size() && entries[i + 1].offset != entries[i].offset) next = entries[i + 1].offset;
                entries[i].size = static_cast<std::uint32_t>(next - entries[i].offset);
            }
        } else {
            std::vector<std::uint32_t> offsets;
            offsets.reserve(entries.size());
            for (const Entry& e : entries) offsets.push_back(e.offset);
            std::sort(offsets.begin(), offsets.end());
            // The same rule for tables out of order: upper_bound skips equal offsets and stops at
            // the first greater one.
            for (Entry& e : entries) {
                auto next = std::upper_bound(offsets.begin(), offsets.end(), e.offset);
                const std::uint64_t end = next == offsets.end() ? pack.size : *next;
                e.size = static_cast<std::uint32_t>(end - e.offset);
            }
        }
    }
    return pack;
}

// A linear search. The pointer goes into entries, so it lasts no longer than that vector stays
// unchanged.
const ImagePack::Entry* ImagePack::find(std::string_view name) const {
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

std::vector<std::uint8_t> ImagePack::read(const Entry& entry) const {
    const std::span<const std::uint8_t> bytes = torv::ByteView(data, static_cast<std::size_t>(size)).sub(entry.offset, entry.size);
    // Entries under 8 bytes cannot hold the magic and the length, so they are copied as they
    // stand.
    if (bytes.size() >= 8 && torv::ByteView(bytes).u32(0) == kPackedMagic) {
        // Undoes the negation modulo 2^32: a stored 0xFFFFFF00 means 256 bytes.
        const std::uint32_t unpacked = 0u - torv::ByteView(bytes).u32(4);
        return unpack_file(bytes, unpacked);
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace kelv::menu
