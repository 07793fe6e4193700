#pragma once

// MLTX multi-language string tables: keyed entries and one pool of game-text strings per
// language. The table keeps the strings as raw bytes and decodes nothing.
//
// MLTX file (little-endian): "MLTX", u32 version (2), u32 data offset D, u32 entry count E,
// u32 pool size S, then E entries of (u32 key offset, u32 string offset); keys are texts
// below D (ending at a 0 byte or at D); the pools follow at D, S bytes each, a string ending
// at a 0 byte or at its pool's end. Pools = (size - D) / S, at most 11 counted: 8 to 10 pools
// are the early kind (the first min(n, 9) hold JP..SP, then KR, TW), else pool i is
// language i.
//
// Errors: "not an MLTX string table", "read past end of buffer", "unsupported MLTX version",
// "MLTX header out of range", "MLTX has no language pools", "MLTX string offset out of range".
// A parsed table is read-only; const calls may run on any thread.

#include "engine/base/language.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::text {

// The languages of pools 7 and 8 in a table of the early kind.
inline constexpr Language kEarlyOrder[2] = {Language::Korean, Language::ChineseTraditional};

class StringTable {
public:
    // Strings shared between entries are copied per entry; the bytes held in all may reach
    // 16 times the file's size before the table is refused as out of range.
    static constexpr std::uint64_t kHeldBytesPerFileByte = 16;

    static StringTable parse(std::span<const std::uint8_t> bytes);

    int pool_of(Language language) const;
    // Throws std::out_of_range for an index at or past the entry count.
    const std::string& raw(std::size_t entry, Language language) const;
    std::size_t filled(Language language) const;
    int find(std::string_view key) const;

    const std::vector<Language>& languages() const { return languages_; }
    const std::vector<std::string>& keys() const { return keys_; }
    std::size_t size() const { return keys_.size(); }

private:
    std::vector<Language> languages_;
    std::vector<std::string> keys_;
    std::vector<std::vector<std::string>> strings_;
};

} // namespace torv::text
