/*
 * Reads an MLTX table into owned strings: a list of keys and one list of strings per language
 * pool, all indexed by entry number. parse decides which language each pool holds and records that
 * in languages_; raw and filled go through pool_of to reach the matching list. find turns a key
 * into the entry number that raw takes.
 */
#include "engine/gs/string_table.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <stdexcept>

namespace torv::text {
namespace {

// A text from `at` up to the first 0 byte or `end`.
std::string text_until(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t end) {
    std::uint64_t n = at;
    while (n < end && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), n - at);
}

} // namespace

StringTable StringTable::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 'M' || bytes[1] != 'L' || bytes[2] != 'T' || bytes[3] != 'X')
        throw FormatError("not an MLTX string table");
    const ByteView v(bytes);
    if (v.u32(4) != 2) throw FormatError("unsupported MLTX version");
    v.need(0, 20);
    const std::uint64_t size = bytes.size();
    const std::uint64_t data = v.u32(8);
    const std::uint64_t entries = v.u32(12);
    const std::uint64_t pool_size = v.u32(16);
    // With data at most size, size - data below cannot wrap. The entry bound also limits the later
    // reserve calls by the file's size.
    if (data > size || 20 + 8 * entries > data) throw FormatError("MLTX header out of range");
    if (pool_size == 0 || size - data < pool_size) throw FormatError("MLTX has no language pools");
    const std::uint64_t n = std::min<std::uint64_t>((size - data) / pool_size, kLanguageCount);

    StringTable table;
    // With n = 10, used is 9: pools 0 to 6 take languages 0 to 6, pools 7 and 8 take kEarlyOrder,
    // and the tenth is not read. With n = 8 only the first of kEarlyOrder is added.
    if (n >= 8 && n <= 10) {
        const std::uint64_t used = std::min<std::uint64_t>(n, 9);
        for (int i = 0; i < 7; ++i) table.languages_.push_back(static_cast<Language>(i));
        for (std::uint64_t i = 7; i < used; ++i) table.languages_.push_back(kEarlyOrder[i - 7]);
    } else {
        for (std::uint64_t i = 0; i < n; ++i) table.languages_.push_back(static_cast<Language>(i));
    }
    const std::size_t pools = table.languages_.size();
    table.keys_.reserve(static_cast<std::size_t>(entries));
    table.strings_.assign(pools, {});
    for (auto& pool : table.strings_) pool.reserve(static_cast<std::size_t>(entries));

    // Entries may share one long string; bound what the copies may hold in all.
    const std::uint64_t budget = kHeldBytesPerFileByte * size;
    std::uint64_t held = 0;
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t key_at = v.u32(20 + 8 * e);
        const std::uint64_t string_at = v.u32(24 + 8 * e);
        // Key offsets count from the file's start, string offsets from the start of each pool, so
        // one string offset serves all languages.
        if (key_at >= data || string_at >= pool_size) throw FormatError("MLTX string offset out of range");
        table.keys_.push_back(text_until(bytes, key_at, data));
        held += table.keys_.back().size();
        for (std::size_t p = 0; p < pools; ++p) {
            const std::uint64_t pool = data + p * pool_size;
            // The pool count is at most (size - data) / pool_size, so the end passed here stays
            // inside the file, and text_until needs no check of its own.
            table.strings_[p].push_back(text_until(bytes, pool + string_at, pool + pool_size));
            held += table.strings_[p].back().size();
        }
        // Tested after an entry's copies are made, so the total can pass the budget by one entry
        // before the throw.
        if (held > budget) throw FormatError("MLTX string offset out of range");
    }
    return table;
}

int StringTable::pool_of(Language language) const {
    for (std::size_t i = 0; i < languages_.size(); ++i)
        if (languages_[i] == language) return static_cast<int>(i);
    return -1;
}

// A language without a pool gives an empty string, but a bad index throws either way. The string
// is static because a reference to it is returned.
const std::string& StringTable::raw(std::size_t entry, Language language) const {
    static const std::string none;
    const int pool = pool_of(language);
    if (pool < 0) {
        if (entry >= keys_.size()) throw std::out_of_range("MLTX entry");
        return none;
    }
    return strings_[static_cast<std::size_t>(pool)].at(entry);
}

std::size_t StringTable::filled(Language language) const {
    const int pool = pool_of(language);
    if (pool < 0) return 0;
    const auto& strings = strings_[static_cast<std::size_t>(pool)];
    return static_cast<std::size_t>(std::count_if(strings.begin(), strings.end(), [](const std::string& s) { return !s.empty(); }));
}

// Keys may repeat; the first entry wins, and -1 means no match.
int StringTable::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return static_cast<int>(i);
    return -1;
}

} // namespace torv::text
