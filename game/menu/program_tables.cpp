/*
 * Finds numbered name lists in a program's memory image without knowing their addresses. A list is
 * a run of 8-byte entries, each a number followed by the console address of its name. Search looks
 * for a known name as text, then for words that point to it, and grows each such entry into the
 * full run around it. Required and forbidden names decide between runs that share the anchor, and
 * ProgramTables::find picks those names for each table.
 */
#include "game/menu/program_tables.h"

#include "engine/base/bytes.h"
#include "engine/base/program_image.h"

#include <algorithm>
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
    // The span is not copied, so the memory has to outlive the Search.
    Search(std::span<const std::uint8_t> memory, std::uint32_t base) : mem_(memory), base_(base) {}

    // The list found with `anchor`, or an empty map.
    Map list(std::string_view anchor, std::string_view required, std::string_view forbidden) const {
        const std::vector<std::vector<std::uint64_t>> pointers = pointer_words(candidates(anchor));
        // Entries of runs already read and refused; every entry of a run leads to the same
        // start and the same outcome.
        std::unordered_set<std::uint64_t> refused;
        for (const std::vector<std::uint64_t>& words : pointers) {
            for (std::uint64_t word : words) {
                // The pointer is the second word of an entry, so the entry begins 4 bytes earlier;
                // pointer_words starts at offset 4, which keeps this from going below zero.
                const std::uint64_t entry = word - 4;
                if (refused.count(entry) != 0 || !valid(entry)) continue;
                // The anchor can sit anywhere in its list, so the walk goes back to the first
                // valid entry and then forward to the first invalid one. Testing for 8 first keeps
                // the unsigned offset from wrapping.
                std::uint64_t start = entry;
                while (start >= 8 && valid(start - 8)) start -= 8;
                Map map;
                bool seen_required = required.empty();
                bool seen_forbidden = false;
                std::uint64_t at = start;
                for (; valid(at); at += 8) {
                    const std::string_view name = name_at(at);
                    // The first name of a repeated number is kept, so the size test below counts
                    // distinct numbers. The name is copied into a string, which lets the map
                    // outlive the memory.
                    map.emplace(static_cast<int>(number_at(at)), name);
                    if (!required.empty() && name == required) seen_required = true;
                    if (!forbidden.empty() && name == forbidden) seen_forbidden = true;
                }
                // At least four distinct numbers are needed, so a short chance match is passed
                // over and the search goes on.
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
        // The last start that still leaves room for the anchor and its zero: "JP" in 10 bytes can
        // start at 7 at the latest. Limiting memchr to starts up to here keeps the comparison and
        // the zero test inside the memory.
        const std::uint64_t last = mem_.size() - n; // greatest p
        std::uint64_t p = 1;
        while (p <= last) {
            const void* hit = std::memchr(data + p, static_cast<unsigned char>(anchor[0]), last - p + 1);
            if (hit == nullptr) break;
            p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - data);
            if (data[p - 1] == 0 && std::memcmp(data + p, anchor.data(), anchor.size()) == 0 &&
                data[p + anchor.size()] == 0)
                found.push_back(p);
            ++p;
        }
        return found;
    }

    // For each candidate, the offsets (ascending, from 4) of the aligned words holding its
    // console address.
    std::vector<std::vector<std::uint64_t>> pointer_words(const std::vector<std::uint64_t>& found) const {
        std::vector<std::vector<std::uint64_t>> words(found.size());
        if (found.empty()) return words;
        // One flag per byte lets a single pass over the memory serve all candidates. The
        // lower_bound below relies on the candidates being in ascending order, as the scan found
        // them.
        std::vector<bool> is_candidate(mem_.size(), false);
        for (std::uint64_t p : found) is_candidate[p] = true;
        const torv::ByteView view(mem_);
        for (std::uint64_t off = 4; off + 4 <= mem_.size(); off += 4) {
            // The subtraction wraps in 32 bits: with base 0x100000, the word 0x100010 gives offset
            // 0x10, while 0x0FFFFC gives 0xFFFFFFFC, which the size test drops for any smaller
            // memory.
            const std::uint64_t p = static_cast<std::uint32_t>(view.u32(off) - base_);
            if (p >= mem_.size() || !is_candidate[p]) continue;
            const auto it = std::lower_bound(found.begin(), found.end(), p);
            words[static_cast<std::size_t>(it - found.begin())].push_back(off);
        }
        return words;
    }

    std::uint32_t number_at(std::uint64_t entry) const { return torv::ByteView(mem_).u32(entry); }

    // The entry's name, or an empty view when the entry is not valid.
    std::string_view name_at(std::uint64_t entry) const {
        const torv::ByteView view(mem_);
        if (!view.has(entry, 8) || view.u32(entry) > ProgramTables::kMaxNumber) return {};
        const std::uint64_t at = static_cast<std::uint32_t>(view.u32(entry + 4) - base_);
        if (at >= mem_.size()) return {};
        // Leaves room for kMaxName characters and the closing zero. A longer name meets no zero
        // before the end and makes the entry invalid, as do an empty name and a byte outside
        // printable ASCII.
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
    // Tuners and makers share the anchor "renault", so "hks" tells them apart: the first list must
    // contain it and the second must not.
    tables.tuners = search.list("renault", "hks", "");
    tables.makers = search.list("renault", "zentova", "hks");
    tables.countries = search.list("JP", "US", "");
    // Runs after the list was accepted, so names of other lengths still count towards its minimum
    // size and fewer than four countries may remain.
    std::erase_if(tables.countries, [](const auto& entry) { return entry.second.size() != 2; });
    tables.categories = search.list("CONCEPT", "TUNING", "");
    return tables;
}

// A file that fails to decode gives empty tables instead of an exception. The decoded image is
// gone on return, which the tables survive because they hold their own strings.
ProgramTables ProgramTables::from_core(std::span<const std::uint8_t> file) {
    try {
        const torv::CoreImage image = torv::CoreImage::decode(file);
        return find(image.memory, image.load);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kelv::menu
