#pragma once

// The small files beside the third game's database archive, read from byte spans (all numbers
// little-endian):
//
//   STDB string pool:  0 "STDB", 4 u32 count, 8 eight unread bytes, 16 count × u32 offsets
//                      from the file's start; each string is a u16 length and its bytes, with
//                      every trailing zero byte dropped (inner zeros stay). Offsets may
//                      repeat; all strings together hold at most kStdbMaxText bytes.
//   IDDB id index:     0 "IDDB", 4 u32 n, 8 n × {u64 id, u32 value, 4 unread bytes}; a repeated
//                      id keeps its first value.
//   VXAR archive:      0 tag (never read), 4 u32 n (at most 4096), 8 u32 base, 12 unread,
//                      16 (n + 1) × u32 boundaries; table i runs from base + boundary[i] to
//                      base + boundary[i + 1]. The tables are views into the caller's bytes.
//
// Errors (torv::FormatError), one of: "not an STDB string table", "STDB: bad count",
// "STDB: string past end", "STDB: too much text", "not an IDDB index", "IDDB: truncated", "VXAR: truncated",
// "VXAR: bad count", "VXAR: bad table bounds", "read past end of buffer". Counts are checked
// against the bytes the span holds before anything is reserved; no partial result escapes.
// `at`, `find`, `name` and `add` never throw.
//
// Threads: plain values; const calls may run on any number of threads at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torv::db {

inline constexpr std::uint32_t kArchiveMaxTables = 4096;
// Bytes of all strings of one pool: shared offsets cannot multiply a pool's bytes past it.
inline constexpr std::uint64_t kStdbMaxText = 16u << 20;

class StringTable {
public:
    static StringTable parse(std::span<const std::uint8_t> bytes);

    // The string at index, or an empty one when there is none.
    const std::string& at(std::size_t index) const;
    // The index of the first string equal to text; a copy is appended when there is none.
    std::uint32_t add(std::string_view text);
    std::size_t size() const { return strings_.size(); }

private:
    std::vector<std::string> strings_;
};

class IdIndex {
public:
    static IdIndex parse(std::span<const std::uint8_t> bytes);

    std::optional<std::uint32_t> find(std::uint64_t id) const;
    std::size_t size() const { return map_.size(); }

private:
    std::unordered_map<std::uint64_t, std::uint32_t> map_;
};

// The archive's tables in file order, each a view into bytes.
std::vector<std::span<const std::uint8_t>> parse_archive(std::span<const std::uint8_t> bytes);

// Record ids back to labels: the disc's index and its strings, then labels added at run time.
struct IdNames {
    IdIndex index;
    StringTable strings;
    std::unordered_map<std::uint64_t, std::string> added; // survives load

    // Replaces index, then strings; a failed parse leaves what it did not reach.
    void load(std::span<const std::uint8_t> index_bytes, std::span<const std::uint8_t> string_bytes);
    // The disc's label when the index holds the id (empty for a value out of range), else
    // the added one, else empty.
    std::string name(std::uint64_t id) const;
    // Under id_hash(label); the first label of an id stays.
    void add(const std::string& label);
};

} // namespace torv::db
