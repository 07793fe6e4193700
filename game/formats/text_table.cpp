#include "game/formats/text_table.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelv::menu {

namespace {

constexpr const char* kBadPage = "RT03: bad page";
constexpr const char* kOutside = "RT03: text outside the file";

// The first zero byte of [start, start + size), or null. Most strings are short: the first
// 64 bytes are looked at in line, only longer ones call memchr.
const void* find_zero(const std::uint8_t* start, std::size_t size) {
#if defined(__SSE2__)
    std::size_t at = 0;
    for (; at + 16 <= size && at < 64; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + at));
        const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
        if (zeros != 0) return start + at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
    }
    return std::memchr(start + at, 0, size - at);
#else
    return std::memchr(start, 0, size);
#endif
}

// Copies strings out of the file while keeping count of the bytes copied in all.
class StringReader {
public:
    explicit StringReader(std::span<const std::uint8_t> bytes)
        : bytes_(bytes),
          budget_(std::max<std::uint64_t>(bytes.size() * TextTable::kTextBytesPerFileByte, TextTable::kMinTextBudget)) {}

    std::string read(std::uint64_t offset) { return std::string(view(offset)); }

    std::string_view view(std::uint64_t offset) {
        if (offset >= bytes_.size()) throw torv::FormatError(kOutside);
        const std::uint64_t rest = bytes_.size() - offset;
        // Never look further than the budget allows, so scanning stays linear too.
        const std::uint64_t window = std::min<std::uint64_t>(rest, budget_);
        const auto* start = bytes_.data() + offset;
        const void* zero = find_zero(start, static_cast<std::size_t>(window));
        std::uint64_t length = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start) : window;
        if (!zero && window < rest) throw torv::FormatError(kBadPage);
        budget_ -= length;
        return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(length));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t budget_;
};

// An entry read as views, in table order.
struct ReadEntry {
    std::string_view key;
    std::string_view text;
};

// What sorting moves: the entry's key's first eight bytes as a big-endian number, so that
// most comparisons are one integer compare, and its place in table order. Keys hold no zero
// byte, so the zero padding of a short key orders it before every longer key it begins.
struct SortKey {
    std::uint64_t prefix;
    std::uint32_t order;
};

// `end` is the end of the file the key lies in: where eight bytes are there to read, one
// load and a mask replace the byte loop.
std::uint64_t key_prefix(std::string_view key, const char* end) {
    const std::size_t n = std::min<std::size_t>(key.size(), 8);
    if (n == 0) return 0;
    std::uint64_t prefix = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (end - key.data() >= 8) {
            std::memcpy(&prefix, key.data(), 8);
            return __builtin_bswap64(prefix) & (~std::uint64_t{0} << (8 * (8 - n)));
        }
    }
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < n ? static_cast<unsigned char>(key[i]) : 0u);
    return prefix;
}

// Bytes past the eighth, for keys whose first eight are equal.
std::string_view key_rest(std::string_view key) { return key.substr(std::min<std::size_t>(key.size(), 8)); }

} // namespace

bool TextTable::is_table(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && (std::memcmp(bytes.data(), "RT03", 4) == 0 || std::memcmp(bytes.data(), "RT02", 4) == 0);
}

TextTable TextTable::parse(std::span<const std::uint8_t> bytes) {
    if (!is_table(bytes)) throw torv::FormatError("not an RT03 text table");
    const torv::ByteView view(bytes);
    const std::uint64_t size = bytes.size();
    const bool rt03 = bytes[3] == '3';
    const std::uint64_t header = rt03 ? 16 : 8;
    if (size < header) throw torv::FormatError("RT03: short file");
    const std::uint64_t page_count = view.u32(rt03 ? 12 : 4);
    if (page_count > kMaxPages || header + page_count * 16 > size) throw torv::FormatError("RT03: bad page count");

    TextTable table;
    StringReader strings(bytes);
    const char* file_end = reinterpret_cast<const char*>(bytes.data() + bytes.size());
    // Fresh for each parse: its first large request lets the allocator merge the small blocks
    // an earlier table freed, so that this table's nodes are carved in memory order.
    std::vector<ReadEntry> read;
    std::vector<SortKey> keys;
    const auto key_then_order = [&read](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const std::string_view ka = read[a.order].key;
        const std::string_view kb = read[b.order].key;
        if (ka.size() > 8 || kb.size() > 8) {
            const int rest = key_rest(ka).compare(key_rest(kb));
            if (rest != 0) return rest < 0;
        }
        return a.order < b.order;
    };
    std::uint64_t entries_left = size * kEntriesPerRecord / 8;
    for (std::uint64_t p = 0; p < page_count; ++p) {
        const std::uint64_t record = header + p * 16;
        const std::uint64_t count = view.u32(record + 4);
        const std::uint64_t entries = view.u32(record + 8);
        if (count > kMaxPageEntries || entries > size || count * 8 > size - entries || count > entries_left)
            throw torv::FormatError(kBadPage);
        entries_left -= count;
        Page& page = table.pages_[strings.read(view.u32(record))];
        // Sorted first, a page's map is built from its end without searching; among equal
        // keys the later entry wins.
        read.clear();
        keys.clear();
        read.reserve(count);
        keys.reserve(count);
        for (std::uint64_t e = 0; e < count; ++e) {
            const std::uint64_t entry = entries + e * 8;
            const std::string_view text = strings.view(view.u32(entry + 4));
            const std::string_view key = strings.view(view.u32(entry));
            read.push_back({key, text});
            keys.push_back({key_prefix(key, file_end), static_cast<std::uint32_t>(e)});
        }
        std::sort(keys.begin(), keys.end(), key_then_order);
        const bool fresh = page.empty();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const ReadEntry& entry = read[keys[i].order];
            if (i + 1 < keys.size() && keys[i + 1].prefix == keys[i].prefix && read[keys[i + 1].order].key == entry.key)
                continue;
            if (fresh) page.emplace_hint(page.end(), entry.key, entry.text);
            else page.insert_or_assign(std::string(entry.key), std::string(entry.text));
        }
    }
    return table;
}

const std::string* TextTable::find(std::string_view page, std::string_view key) const {
    auto p = pages_.find(page);
    if (p == pages_.end()) return nullptr;
    auto k = p->second.find(std::string(key));
    return k == p->second.end() ? nullptr : &k->second;
}

const TextTable::Page* TextTable::page(std::string_view name) const {
    auto p = pages_.find(name);
    return p == pages_.end() ? nullptr : &p->second;
}

std::vector<std::string> TextTable::pages() const {
    std::vector<std::string> names;
    names.reserve(pages_.size());
    for (const auto& entry : pages_) names.push_back(entry.first);
    return names;
}

std::size_t TextTable::size() const {
    std::size_t total = 0;
    for (const auto& entry : pages_) total += entry.second.size();
    return total;
}

void TextTable::reword(std::string_view page, std::string_view key, const std::string& text) {
    auto p = pages_.find(page);
    if (p != pages_.end()) p->second[std::string(key)] = text;
}

void TextTable::merge(const TextTable& other) {
    for (const auto& [name, page] : other.pages_) {
        Page& mine = pages_[name];
        for (const auto& [key, text] : page) mine[key] = text;
    }
}

} // namespace kelv::menu
