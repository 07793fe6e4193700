/*
 * Finds lists of numbered names in a program's memory without being told their addresses. Search
 * locates an anchor string, then the words that point at it, and from such a word reads the whole
 * run of eight-byte entries around it, each a number followed by a name pointer. Required and
 * forbidden names decide whether a run is the wanted list. ProgramTables::find makes one pointer
 * pass for its three anchors and reads four lists from the result; from_core runs it on a decoded
 * core image.
 */
#include "game/program/name_lists.h"

#include "engine/base/bytes.h"
#include "engine/base/program_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelv::menu {
namespace {

using Map = std::map<int, std::string>;

class Search {
public:
    // base is the address of the first byte of memory. The span is not owned, so the memory has to
    // outlive the search.
    Search(std::span<const std::uint8_t> memory, std::uint32_t base) : mem_(memory), base_(base) {}

    // For each candidate string of an anchor, in position order, the offsets of the
    // words pointing at it.
    using Pointers = std::vector<std::vector<std::uint64_t>>;

    // The pointers of several anchors from one pass over the memory's words.
    std::vector<Pointers> pointers(const std::vector<std::string_view>& anchors) const {
        std::vector<std::vector<std::uint64_t>> found;
        // One flag a byte rejects most words with a single lookup before the binary search, which
        // relies on candidates returning ascending offsets.
        std::vector<bool> is_candidate(mem_.size(), false);
        for (std::string_view anchor : anchors) {
            found.push_back(candidates(anchor));
            for (std::uint64_t p : found.back()) is_candidate[p] = true;
        }
        std::vector<Pointers> out(anchors.size());
        for (std::size_t a = 0; a < anchors.size(); ++a) out[a].resize(found[a].size());
        const std::uint8_t* data = mem_.data();
        // Starts at 4 because an entry's number comes before its name pointer; list subtracts 4
        // from each offset kept here.
        for (std::uint64_t off = 4; off + 4 <= mem_.size(); off += 4) {
            std::uint32_t word;
            std::memcpy(&word, data + off, 4);
            if constexpr (std::endian::native == std::endian::big) word = torv::byte_swap(word);
            // The 32-bit subtraction turns an address into an offset. With base 0x100000, 0x100020
            // gives 0x20, while 0xFFFFC wraps to 0xFFFFFFFC and fails the size check in any
            // smaller memory.
            const std::uint64_t p = static_cast<std::uint32_t>(word - base_);
            if (p >= mem_.size() || !is_candidate[p]) continue;
            for (std::size_t a = 0; a < anchors.size(); ++a) {
                const auto it = std::lower_bound(found[a].begin(), found[a].end(), p);
                if (it != found[a].end() && *it == p) out[a][static_cast<std::size_t>(it - found[a].begin())].push_back(off);
            }
        }
        return out;
    }

    // The list found through an anchor's pointers, or an empty map.
    Map list(const Pointers& pointers, std::string_view required, std::string_view forbidden) const {
        // Entries of runs already read and refused; every entry of a run leads to the same
        // start and the same outcome.
        std::unordered_set<std::uint64_t> refused;
        for (const std::vector<std::uint64_t>& words : pointers) {
            for (std::uint64_t word : words) {
                const std::uint64_t entry = word - 4;
                if (refused.count(entry) != 0 || !valid(entry)) continue;
                // The anchor may stand anywhere in its list, so the run is followed back to its
                // first entry; start >= 8 keeps the unsigned offset from wrapping.
                std::uint64_t start = entry;
                while (start >= 8 && valid(start - 8)) start -= 8;
                Map map;
                bool seen_required = required.empty();
                bool seen_forbidden = false;
                std::uint64_t at = start;
                for (; valid(at); at += 8) {
                    const std::string_view name = name_at(at);
                    // A repeated number keeps its first name, though the later name still counts
                    // as seen.
                    map.emplace(static_cast<int>(number_at(at)), name);
                    if (!required.empty() && name == required) seen_required = true;
                    if (!forbidden.empty() && name == forbidden) seen_forbidden = true;
                }
                // At least four distinct numbers are needed, so a few words that happen to look
                // like entries are not taken for a list.
                if (seen_required && map.size() > 3 && !seen_forbidden) return map;
                for (std::uint64_t e = start; e < at; e += 8) refused.insert(e);
            }
        }
        return {};
    }

private:
    // Positions p >= 1 with a zero byte before and the anchor with its zero byte at p.
    std::vector<std::uint64_t> candidates(std::string_view anchor) const {
        std::vector<std::uint64_t> found;
        const std::uint64_t n = anchor.size() + 1;
        if (anchor.empty() || mem_.size() < n + 1) return found;
        const std::uint8_t* data = mem_.data();
        // Leaves room for the closing zero: "JP" in 8 bytes needs 3, so 5 is the greatest start
        // and the comparisons below stay within the memory.
        const std::uint64_t last = mem_.size() - n; // greatest p
        std::uint64_t p = 1;
        while (p <= last) {
            const void* hit = std::memchr(data + p, static_cast<unsigned char>(anchor[0]), last - p + 1);
            if (hit == nullptr) break;
            p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - data);
            // The zero before the hit rules out the tail of a longer string.
            if (data[p - 1] == 0 && std::memcmp(data + p, anchor.data(), anchor.size()) == 0 &&
                data[p + anchor.size()] == 0)
                found.push_back(p);
            ++p;
        }
        return found;
    }

    std::uint32_t number_at(std::uint64_t entry) const { return torv::ByteView(mem_).u32(entry); }

    // The entry's name, or an empty view when the entry is not valid.
    std::string_view name_at(std::uint64_t entry) const {
        const torv::ByteView view(mem_);
        if (!view.has(entry, 8) || view.u32(entry) > ProgramTables::kMaxNumber) return {};
        const std::uint64_t at = static_cast<std::uint32_t>(view.u32(entry + 4) - base_);
        if (at >= mem_.size()) return {};
        // Allows kMaxName characters plus the closing zero; a longer name makes the entry invalid
        // and so ends its run.
        const std::uint64_t end = std::min<std::uint64_t>(mem_.size(), at + ProgramTables::kMaxName + 1);
        for (std::uint64_t i = at; i < end; ++i) {
            const std::uint8_t c = mem_[i];
            if (c == 0) return {reinterpret_cast<const char*>(mem_.data() + at), static_cast<std::size_t>(i - at)};
            if (c < 0x20 || c > 0x7E) return {};
        }
        return {};
    }

    bool valid(std::uint64_t entry) const { return !name_at(entry).empty(); }

    std::span<const std::uint8_t> mem_;
    std::uint32_t base_;
};

} // namespace

ProgramTables ProgramTables::find(std::span<const std::uint8_t> memory, std::uint32_t base) {
    ProgramTables tables;
    if (memory.size() < 8) return tables;
    const Search search(memory, base);
    const std::vector<Search::Pointers> pointers = search.pointers({"renault", "JP", "CONCEPT"});
    // The first two lists share an anchor and are told apart by one name, required in the tuners
    // and forbidden in the makers.
    tables.tuners = search.list(pointers[0], "hks", "");
    tables.makers = search.list(pointers[0], "zentova", "hks");
    tables.countries = search.list(pointers[1], "US", "");
    // Runs after the list was accepted, so dropped entries counted towards its minimum size and
    // fewer than four may remain.
    std::erase_if(tables.countries, [](const auto& entry) { return entry.second.size() != 2; });
    tables.categories = search.list(pointers[2], "TUNING", "");
    return tables;
}

ProgramTables ProgramTables::from_core(std::span<const std::uint8_t> file) {
    try {
        const torv::CoreImage image = torv::CoreImage::decode(file);
        // The tables hold copies of the names, so they stay valid after image is gone.
        return find(image.memory, image.load);
    } catch (const std::exception&) {
        // A failed decode gives the same empty tables as a program in which no list was found.
        return {};
    }
}

} // namespace kelv::menu
