/*
 * Reads two binary formats, label lists that pair texts with ids and string pools addressed by
 * index, and answers lookups in them. Both parsers check the offset table against the file size,
 * then pull each text through read_text, which draws on one budget per file. Malformed input
 * throws FormatError, while a lookup that finds nothing returns an empty result.
 */
#include "game/db/spec_files.h"

#include "engine/base/bytes.h"

#include <cstring>

namespace kelv::db {

namespace {

// The text at `start`: a u16 length, then its bytes, trailing zero bytes dropped. `budget`
// is what may still be built in all.
std::string read_text(const torv::ByteView& view, std::uint64_t start, std::uint64_t& budget,
                      const char* out_of_range, const char* bad_count) {
    const std::uint64_t length = view.u16(start);
    if (!view.has(start + 2, length)) throw torv::FormatError(out_of_range);
    auto bytes = view.sub(start + 2, length);
    std::size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0) --n;
    // Entries may point at the same bytes, so the texts together can outgrow the file; the shared
    // budget bounds their sum, counted after trimming.
    if (n > budget) throw torv::FormatError(bad_count);
    budget -= n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

} // namespace

Labels Labels::parse(std::span<const std::uint8_t> file) {
    if (file.size() < 16 || std::memcmp(file.data(), "VXID", 4) != 0) throw torv::FormatError("not a VXID label list");
    const torv::ByteView view(file);
    const std::uint64_t count = view.u32(4);
    Labels labels;
    labels.table_id = view.u32(12);
    // Texts start behind the 16-byte header and 8 bytes per entry, so three labels put the area at
    // 40. The sum is 64-bit and cannot wrap for a u32 count.
    const std::uint64_t area = 16 + 8 * count;
    if (area > file.size()) throw torv::FormatError("VXID: bad count");
    // Reserved only after the count is known to fit the file.
    labels.entries.reserve(count);
    std::uint64_t budget = kMaxTextBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = view.u32(16 + 8 * i);
        const std::uint32_t id = view.u32(16 + 8 * i + 4);
        labels.entries.emplace_back(read_text(view, area + offset, budget, "VXID: label out of range", "VXID: bad count"), id);
    }
    return labels;
}

// A linear scan; with duplicate labels the first entry wins.
std::optional<std::uint32_t> Labels::id(std::string_view label) const {
    for (const auto& [text, id] : entries)
        if (text == label) return id;
    return std::nullopt;
}

// The pointer is into entries, so adding labels can invalidate it.
const std::string* Labels::label(std::uint32_t id) const {
    for (const auto& entry : entries)
        if (entry.second == id) return &entry.first;
    return nullptr;
}

Strings Strings::parse(std::span<const std::uint8_t> file) {
    if (file.size() < 16 || std::memcmp(file.data(), "VXST", 4) != 0) throw torv::FormatError("not a VXST string pool");
    const torv::ByteView view(file);
    const std::uint64_t count = view.u32(4);
    // Entries here are bare 4-byte offsets, as a string's id is its position; three strings put
    // the area at 28.
    const std::uint64_t area = 16 + 4 * count;
    if (area > file.size()) throw torv::FormatError("VXST: bad count");
    Strings strings;
    strings.texts.reserve(count);
    std::uint64_t budget = kMaxTextBytes;
    for (std::uint64_t i = 0; i < count; ++i)
        strings.texts.push_back(
            read_text(view, area + view.u32(16 + 4 * i), budget, "VXST: string out of range", "VXST: bad count"));
    return strings;
}

const std::string& Strings::text(std::uint64_t index) const {
    static const std::string empty;
    // The index is compared at 64 bits before it is narrowed. The shared empty string lets a
    // reference be returned for an index out of range.
    return index < texts.size() ? texts[static_cast<std::size_t>(index)] : empty;
}

} // namespace kelv::db
