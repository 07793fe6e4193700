/*
 * Reads three small binary containers from byte spans: a pool of strings, an index from ids to
 * numbers, and an archive of tables. IdNames joins the first two, going from an id to a number and
 * from there to a string. Strings and index pairs are copied out, but the archive's tables point
 * into the caller's bytes, which must outlive them.
 */
#include "engine/third_game_data/db_containers.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"

namespace torv::db {

StringTable StringTable::parse(std::span<const std::uint8_t> bytes) {
    if (!has_magic(bytes, "STDB")) throw FormatError("not an STDB string table");
    const ByteView v(bytes);
    const std::uint32_t count = v.u32(4);
    // Each string needs a 4-byte offset, so a 400-byte file can claim 100 strings at most.
    if (count > bytes.size() / 4) throw FormatError("STDB: bad count");
    StringTable table;
    // An empty pool needs no more than the eight bytes read so far.
    if (count == 0) return table;
    table.strings_.reserve(count);
    TextBudget budget(kStdbMaxText, "STDB: too much text");
    for (std::uint32_t i = 0; i < count; ++i) {
        // Held in 64 bits so that off + 2 + len cannot wrap before it is compared with the size.
        const std::uint64_t off = v.u32(16 + 4 * std::uint64_t{i});
        const std::uint16_t len = v.u16(off);
        if (off + 2 + len > bytes.size()) throw FormatError("STDB: string past end");
        const auto raw = v.sub(off + 2, len);
        std::size_t n = raw.size();
        while (n > 0 && raw[n - 1] == 0) --n;
        // Spent before the copy and once per offset, so strings that share bytes are charged each
        // time.
        budget.spend(n);
        table.strings_.emplace_back(reinterpret_cast<const char*>(raw.data()), n);
    }
    return table;
}

const std::string& StringTable::at(std::size_t index) const {
    // Static, because the caller receives a reference that must outlive the call.
    static const std::string kEmpty;
    return index < strings_.size() ? strings_[index] : kEmpty;
}

// Searches the whole pool on each call. Appending may move the strings, so references from at()
// must not be kept across it.
std::uint32_t StringTable::add(std::string_view text) {
    for (std::size_t i = 0; i < strings_.size(); ++i)
        if (strings_[i] == text) return static_cast<std::uint32_t>(i);
    strings_.emplace_back(text);
    return static_cast<std::uint32_t>(strings_.size() - 1);
}

IdIndex IdIndex::parse(std::span<const std::uint8_t> bytes) {
    if (!has_magic(bytes, "IDDB")) throw FormatError("not an IDDB index");
    const ByteView v(bytes);
    const std::uint64_t n = v.u32(4);
    // n is 64-bit, so 16 * n cannot wrap; three pairs need 56 bytes.
    if (16 * n + 8 > bytes.size()) throw FormatError("IDDB: truncated");
    IdIndex index;
    index.map_.reserve(static_cast<std::size_t>(n));
    // emplace does not replace an existing key, which is what keeps the first value of a repeated
    // id.
    for (std::uint64_t i = 0; i < n; ++i) index.map_.emplace(v.u64(8 + 16 * i), v.u32(16 + 16 * i));
    return index;
}

std::optional<std::uint32_t> IdIndex::find(std::uint64_t id) const {
    const auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::span<const std::uint8_t>> parse_archive(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16) throw FormatError("VXAR: truncated");
    const ByteView v(bytes);
    const std::uint64_t n = v.u32(4);
    // The 20 is the 16-byte head plus the one extra boundary: two tables have three boundaries and
    // need 28 bytes.
    if (n > kArchiveMaxTables || bytes.size() < 4 * n + 20) throw FormatError("VXAR: bad count");
    const std::uint64_t base = v.u32(8);
    std::vector<std::span<const std::uint8_t>> tables;
    tables.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t start = v.u32(16 + 4 * i);
        const std::uint64_t end = v.u32(20 + 4 * i);
        // Equal boundaries are allowed and give an empty table, which is still added so that later
        // tables keep their numbers.
        if (start > end || base + end > bytes.size()) throw FormatError("VXAR: bad table bounds");
        tables.push_back(bytes.subspan(static_cast<std::size_t>(base + start), static_cast<std::size_t>(end - start)));
    }
    return tables;
}

void IdNames::load(std::span<const std::uint8_t> index_bytes, std::span<const std::uint8_t> string_bytes) {
    index = IdIndex::parse(index_bytes);
    strings = StringTable::parse(string_bytes);
}

std::string IdNames::name(std::uint64_t id) const {
    if (const auto value = index.find(id)) return strings.at(*value);
    const auto it = added.find(id);
    return it == added.end() ? std::string() : it->second;
}

void IdNames::add(const std::string& label) { added.emplace(id_hash(label), label); }

} // namespace torv::db
