/*
 * Finds the program's tables in an image by the code that uses them, and compares them with the
 * bytes of a store. ProgramCode reduces each instruction to a form that does not depend on where
 * things were linked, keeps prefix hashes of these words, and records the addresses the code
 * builds. place_tables searches those hashes for the spec's signatures and reads each table's
 * address out of the matching routine. check_tables places the tables first, builds a store from
 * the places unless it is given one, then fills one row per catalogue entry through compare.
 * TableCheck::lines turns the rows into log text.
 */
#include "game/program/program_code.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <numeric>

namespace kelv::sim {
namespace {

constexpr std::uint32_t kReturn = 0x03E00008; // jr ra
constexpr std::uint64_t kCodeGap = 0x20000;
constexpr std::uint64_t kHashBase = 0x100000001b3ull;

// What is forgotten about the registers after a jump's delay slot. A call is taken to keep
// registers 16 to 23 and 26 to 30 (partial); after a jump that does not return nothing is kept
// (full).
enum class Reset { none, full, partial };

// The little-endian word at byte offset 4 k; callers keep k below size / 4.
std::uint32_t word_at(std::span<const std::uint8_t> image, std::size_t k) {
    // Copied with memcpy because the image's bytes need not be aligned for a word read.
    std::uint32_t w;
    std::memcpy(&w, image.data() + 4 * k, 4);
    if constexpr (std::endian::native == std::endian::big) w = torv::byte_swap(w);
    return w;
}

// The opcodes that address memory as a base register plus a signed 16-bit offset, the form in
// which code reaches into a table.
bool is_load_store(std::uint32_t op) {
    return op == 26 || op == 27 || op == 30 || op == 31 || (op >= 32 && op <= 46) || op == 49 || op == 54 ||
           op == 55 || op == 57 || op == 62 || op == 63;
}

// The opcodes that write a general register named by rt. Stores are left out because they read rt,
// and loads 49 and 54 because their rt names a coprocessor register; lui (15) is handled by the
// constructor itself.
bool clears_rt(std::uint32_t op) {
    return (op >= 8 && op <= 14) || op == 24 || op == 25 || op == 26 || op == 27 || op == 30 || op == 55 ||
           (op >= 32 && op <= 39);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass the
    // original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size passed counts the terminator, which lands on the string's own closing zero.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

bool holds_gap(const ProgramTable& t) {
    return t.address <= kGapFirst && static_cast<std::uint64_t>(kGapFirst) < static_cast<std::uint64_t>(t.address) + t.bytes.size();
}

// The image's byte at a console address, 0 outside it.
std::uint8_t byte_at(std::span<const std::uint8_t> image, std::uint32_t base, std::uint64_t address) {
    if (address < base) return 0;
    const std::uint64_t at = address - base;
    return at < image.size() ? image[at] : 0;
}

// Needs row.found_at and row.table set, and fills the row's counters. A byte that differs for a
// known reason (missing in the Japanese release, a European step count, part of an address) stays
// out of differing, which is then what is really unlike.
void compare(TableCheck::Row& row, std::span<const std::uint8_t> image, std::uint32_t base,
             std::optional<Release> release) {
    const ProgramTable& t = row.table;
    const torv::ByteView ours(t.bytes);
    const bool japan = release == Release::japan && holds_gap(t);
    const bool europe = release == Release::europe;
    bool first = true;
    for (std::uint32_t j = 0; j < t.bytes.size(); ++j) {
        const std::uint64_t l = static_cast<std::uint64_t>(t.address) + j;
        if (japan && l >= kGapFirst && l < kGapFirst + kGapBytes) {
            ++row.missing;
            continue;
        }
        // In the Japanese release the bytes after the gap lie kGapBytes earlier: offset j past the
        // gap is read at found_at + j - kGapBytes. Only a table that holds the gap's first byte is
        // shifted.
        auto shift_of = [&](std::uint64_t at) -> std::uint64_t {
            return japan && at >= kGapFirst + kGapBytes ? kGapBytes : 0;
        };
        const std::uint8_t mine = t.bytes[j];
        const std::uint8_t theirs = byte_at(image, base, row.found_at + static_cast<std::uint64_t>(j) - shift_of(l));
        // European step counts are 5/6 of ours: our 60 matches their 50. Only multiples of 6
        // qualify, so the division is exact.
        if (europe && is_step_count_place(static_cast<std::uint32_t>(l)) && mine >= 1 && mine <= 254 && mine % 6 == 0 &&
            theirs == mine * 5 / 6) {
            ++row.step_counts;
            continue;
        }
        if (mine == theirs) continue;
        const std::uint64_t word = l & ~std::uint64_t{3};
        // Tables move between builds, so a word that is a memory address on both sides is no
        // difference even though its bytes disagree. The word must lie wholly inside the table; a
        // byte of a cut-off word is counted as differing.
        if (word >= t.address && word + 4 <= static_cast<std::uint64_t>(t.address) + t.bytes.size()) {
            const std::uint64_t offset = word - t.address;
            const std::uint32_t store_word = ours.u32(offset);
            const std::uint64_t at = row.found_at + offset - shift_of(word);
            std::uint32_t image_word = 0;
            if (at >= base && torv::ByteView(image).has(at - base, 4)) image_word = torv::ByteView(image).u32(at - base);
            if (is_memory_address(store_word) && is_memory_address(image_word)) {
                if (j % 4 == 0) ++row.address_words;
                continue;
            }
        }
        // Offset of the first byte counted in differing, not of the first unequal byte, which may
        // have been excused above.
        if (first) row.first_difference = j;
        first = false;
        ++row.differing;
    }
}

// Starts tested together before one is looked at: a branch-free loop the compiler vectorises.
constexpr std::size_t kChunk = 64;

// Tells whether one of count successive starts has hash w1 or w2. It does not say which, so
// find_each goes over the chunk again after a hit.
bool any_hash_of(const std::uint64_t* to, const std::uint64_t* from, std::size_t count, std::uint64_t power,
                 std::uint64_t w1, std::uint64_t w2) {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t h = to[i] - from[i] * power;
        any |= static_cast<std::uint64_t>(h == w1) | static_cast<std::uint64_t>(h == w2);
    }
    return any != 0;
}

#if defined(__x86_64__)
// The same loop compiled for AVX-512, whose DQ part multiplies 64-bit lanes directly. It may be
// called only after the processor test in any_hash, as other processors fault on these
// instructions.
__attribute__((target("avx512f,avx512dq"))) bool any_hash_wide(const std::uint64_t* to, const std::uint64_t* from,
                                                                  std::size_t count, std::uint64_t power,
                                                                  std::uint64_t w1, std::uint64_t w2) {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t h = to[i] - from[i] * power;
        any |= static_cast<std::uint64_t>(h == w1) | static_cast<std::uint64_t>(h == w2);
    }
    return any != 0;
}
#endif

bool any_hash(const std::uint64_t* to, const std::uint64_t* from, std::size_t count, std::uint64_t power,
              std::uint64_t w1, std::uint64_t w2) {
#if defined(__x86_64__)
    // Static, so the processor is asked once.
    static const bool wide = __builtin_cpu_supports("avx512dq");
    if (wide) return any_hash_wide(to, from, count, power, w1, w2);
#endif
    return any_hash_of(to, from, count, power, w1, w2);
}

} // namespace

const TableCheck kNoCheck{};

// Finds the end of the code, then makes one pass over it that follows which registers hold the
// upper half of an address. Each word gives a normalised word, the address it builds (0 for none)
// and one more prefix hash.
ProgramCode::ProgramCode(std::span<const std::uint8_t> image, std::uint32_t base_address) : base(base_address) {
    const std::size_t whole = image.size() / 4;
    std::optional<std::size_t> last;
    for (std::size_t k = 0; k < whole; ++k) {
        if (word_at(image, k) != kReturn) continue;
        // Data after the code can hold the same word by chance, so the scan stops at the first
        // return more than 0x20000 bytes after the one before. The first return is taken however
        // far in it lies.
        if (last && 4 * static_cast<std::uint64_t>(k - *last) > kCodeGap) break;
        last = k;
    }
    const std::uint64_t b = last.value_or(0);
    const std::uint64_t limit = static_cast<std::uint64_t>(base) + image.size();
    // Adding 0x17 covers the return and its delay slot (8 bytes) and rounds up to 16: a last
    // return at 0x10002C ends its slot at 0x100034, and the code at 0x100040. The image's end caps
    // it.
    const std::uint64_t end = std::min((static_cast<std::uint64_t>(base) + 4 * b + 0x17) & ~std::uint64_t{15}, limit);
    code_end = static_cast<std::uint32_t>(end);
    const std::uint64_t bytes = end - base;
    const std::size_t n = bytes < 4 ? 0 : static_cast<std::size_t>(bytes / 4);

    words.resize(n);
    addresses.resize(n);
    // prefix[i] hashes the first i words and powers[i] is kHashBase to the i, modulo 2^64, so both
    // need one element more than there are words.
    prefix.resize(n + 1);
    powers.resize(n + 1);
    // Written through plain pointers: push_back would store each vector's end every word.
    std::uint32_t* const word_out = words.data();
    std::uint32_t* const address_out = addresses.data();
    std::uint64_t* const prefix_out = prefix.data();
    std::uint64_t* const power_out = powers.data();
    std::uint64_t h = 0, p = 1;
    prefix_out[0] = h;
    power_out[0] = p;
    // The upper half that lui put in each register, 0 when unknown.
    std::array<std::uint32_t, 32> known{};
    std::size_t reset_at = SIZE_MAX;
    Reset reset = Reset::none;
    auto pend = [&](std::size_t j, Reset kind) {
        reset_at = j;
        reset = kind;
    };
    for (std::size_t j = 0; j < n; ++j) {
        // A jump at j still runs the instruction at j + 1 with the old register values, so its
        // reset is due at j + 2, before that word is read.
        if (j == reset_at) {
            if (reset == Reset::full) {
                known.fill(0);
            } else {
                for (int r = 1; r <= 15; ++r) known[r] = 0;
                known[24] = known[25] = known[31] = 0;
            }
            reset_at = SIZE_MAX;
            reset = Reset::none;
        }
        const std::uint32_t w = word_at(image, j);
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const std::uint32_t funct = w & 63, imm = w & 0xFFFF;
        std::uint32_t out = w, built = 0;
        if (op == 2 || op == 3) {
            // Drops the target but keeps j and jal apart: a jal to 0x100200, 0x0C040080, becomes
            // 0x0C000000, so a moved callee does not change the hash.
            out = w & 0x0C000000;
            pend(j + 2, op == 2 ? Reset::full : Reset::partial);
        } else if (op == 0) {
            if (funct == 8) {
                pend(j + 2, Reset::full);
            } else if (funct == 9) {
                known[rd] = 0;
                pend(j + 2, Reset::partial);
            } else if ((funct == 0x21 || funct == 0x2D) && rd != 0 && ((known[rs] != 0) != (known[rt] != 0))) {
                known[rd] = known[rs] != 0 ? known[rs] : known[rt];
            } else if (funct != 12 && funct != 13 && funct != 15) {
                known[rd] = 0;
            }
        } else if (op == 28) {
            known[rd] = 0;
        } else if (op == 15) {
            // Upper halves 16 to 511 cover addresses 0x00100000 to 0x01FFFFFF. Only these are
            // blanked in the hashed word; other constants keep their value and help to tell
            // routines apart.
            if (imm >= 16 && imm <= 511) {
                out = w & 0xFFFF0000u;
                if (rt != 0) known[rt] = imm << 16;
            } else {
                known[rt] = 0;
            }
        } else if (op == 1) {
            // The branches that link are calls. Plain branches drop nothing, so a value set before
            // one is still known after it.
            if (rt >= 16 && rt <= 19) pend(j + 2, Reset::partial);
        } else if (op == 17 || op == 18) {
            // Moves from a coprocessor write the general register rt.
            if (rs <= 2) known[rt] = 0;
        } else {
            if ((is_load_store(op) || op == 9 || op == 25 || op == 13) && known[rs] != 0) {
                const std::uint32_t v = known[rs];
                out = w & 0xFFFF0000u;
                // The low half is signed except for ori: lui 0x2B followed by addiu -0x7FF0 builds
                // 0x2A8010. It is blanked in the hashed word because it moves with the table.
                built = op == 13 ? (v | imm) : v + static_cast<std::uint32_t>(static_cast<std::int16_t>(imm));
            }
            // Must follow the use of known[rs], since rs and rt are often the same register. A
            // finished address is not tracked further, so later offsets from it stay in the hash.
            if (clears_rt(op)) known[rt] = 0;
        }
        // Register 0 reads as zero whatever was written to it.
        known[0] = 0;
        word_out[j] = out;
        address_out[j] = built;
        // The 1 added to each word makes zero words count; without it runs of nops of different
        // lengths would hash alike.
        h = h * kHashBase + out + 1;
        p *= kHashBase;
        prefix_out[j + 1] = h;
        power_out[j + 1] = p;
    }
}

// Takes 64 bits so that a sum such as routine + 4 * word cannot wrap back into the code. Addresses
// in the image but past code_end give nothing.
std::optional<std::size_t> ProgramCode::index_of(std::uint64_t address) const {
    if (address % 4 != 0 || address < base || (address - base) % 4 != 0) return std::nullopt;
    const std::uint64_t i = (address - base) / 4;
    if (i >= words.size()) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// The hash of n words from an address, by taking the earlier words out of a prefix: prefix[i + n]
// - prefix[i] * powers[n]. A misaligned address or a run that leaves the code gives 0.
std::uint64_t ProgramCode::hash(std::uint32_t address, std::uint32_t n) const {
    if (address % 4 != 0 || address < base || (address - base) % 4 != 0) return 0;
    const std::uint64_t i = (static_cast<std::uint64_t>(address) - base) / 4;
    if (i + n > words.size()) return 0;
    return prefix[i + n] - prefix[i] * powers[n];
}

// Returns each matching start in ascending order, unlike find_each, which stops at two.
std::vector<std::uint32_t> ProgramCode::find(std::uint64_t signature, std::uint32_t n) const {
    std::vector<std::uint32_t> hits;
    if (n == 0 || n > words.size()) return hits;
    const std::uint64_t power = powers[n];
    const std::uint64_t* from = prefix.data();
    const std::uint64_t* to = prefix.data() + n;
    const std::size_t starts = words.size() - n + 1;
    for (std::size_t i = 0; i < starts; ++i)
        if (to[i] - from[i] * power == signature) [[unlikely]]
            hits.push_back(static_cast<std::uint32_t>(base + 4 * i));
    return hits;
}

// Result k belongs to signatures[k]. At most two hits are kept, enough to tell a unique match from
// an ambiguous one. A signature of length 0 or longer than the code gets an empty list.
std::vector<std::vector<std::uint32_t>> ProgramCode::find_each(std::span<const Signature> signatures) const {
    std::vector<std::vector<std::uint32_t>> hits(signatures.size());
    const std::size_t count = words.size();
    // Signatures of one length share each start's hash.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < signatures.size(); ++k)
        if (signatures[k].length != 0 && signatures[k].length <= count) order.push_back(k);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return signatures[a].length < signatures[b].length; });
    // Block by block, so the prefix hashes of a block stay in cache for every length.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t first = 0; first < count; first += kBlock) {
        for (std::size_t g = 0; g < order.size();) {
            const std::uint32_t n = signatures[order[g]].length;
            std::size_t group_end = g;
            while (group_end < order.size() && signatures[order[group_end]].length == n) ++group_end;
            const std::size_t starts = count - n + 1;
            // For a long signature the last block may begin past the final start; last is then
            // below first and the loop over starts does not run.
            const std::size_t last = std::min(starts, first + kBlock);
            const std::uint64_t power = powers[n];
            const std::uint64_t* from = prefix.data();
            const std::uint64_t* to = prefix.data() + n;
            for (std::size_t k = g; k < group_end; k += 2) {
                // Two hashes a pass (the second repeats the first when alone).
                const std::size_t k2 = k + 1 < group_end ? k + 1 : k;
                const std::uint64_t w1 = signatures[order[k]].hash, w2 = signatures[order[k2]].hash;
                for (std::size_t i = first; i < last; i += kChunk) {
                    const std::size_t end = std::min(last, i + kChunk);
                    // Nearly all chunks end here; only one with a hit is hashed again start by
                    // start.
                    if (!any_hash(to + i, from + i, end - i, power, w1, w2)) continue;
                    for (std::size_t x = i; x < end; ++x) {
                        const std::uint64_t h = to[x] - from[x] * power;
                        // When a signature is alone in its pass, both names are the same one, and
                        // the test of the last hit keeps a start from being stored twice.
                        for (const std::size_t m : {order[k], order[k2]}) {
                            if (h == signatures[m].hash && hits[m].size() < 2 &&
                                (hits[m].empty() || hits[m].back() != base + 4 * x))
                                hits[m].push_back(static_cast<std::uint32_t>(base + 4 * x));
                        }
                    }
                }
            }
            g = group_end;
        }
    }
    return hits;
}

// Gives 0 both for an address outside the code and for an instruction that builds no address.
std::uint32_t ProgramCode::address_at(std::uint32_t address) const {
    const auto i = index_of(address);
    return i ? addresses[*i] : 0;
}

// Reads the address built by the word-th instruction of a routine and takes off the adjustment,
// for code that points inside a table: if word 3 of 0x100200, at 0x10020C, builds 0x2A0010, an
// adjustment of 0x10 gives 0x2A0000. The subtraction is modulo 2^32, so an adjustment converted
// from a negative number adds.
std::uint32_t ProgramCode::address_in(std::uint32_t routine, std::uint32_t word, std::uint32_t adjustment) const {
    if (routine % 4 != 0) return 0;
    const auto i = index_of(static_cast<std::uint64_t>(routine) + 4 * static_cast<std::uint64_t>(word));
    if (!i || addresses[*i] == 0) return 0;
    return addresses[*i] - adjustment;
}

// Leaves out tables that were not found, so no row counts both here and in not_found; the
// subtraction in lines relies on that.
std::size_t TableCheck::differ() const {
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.found_at != 0 && r.differing != 0; }));
}

std::size_t TableCheck::not_found() const {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.found_at == 0; }));
}

// One line for each table that is missing or differs, with all also for the others, then a summary
// that comes last even when nothing else is reported.
std::vector<std::string> TableCheck::lines(bool all) const {
    std::vector<std::string> out;
    const char* const reference = release_name(Release::us);
    std::uint32_t words = 0, steps = 0, missing = 0;
    for (const Row& r : rows) {
        words += r.address_words;
        steps += r.step_counts;
        missing += r.missing;
        const std::string place = r.routine != 0 ? format("its routine 0x%06X", r.routine) : std::string(r.how);
        if (r.found_at == 0)
            out.push_back(format("%s (0x%06X in %s): not found in this program", r.table.what, r.table.address,
                                 reference));
        else if (r.differing != 0)
            out.push_back(format("%s (0x%06X in %s): at 0x%06X (%s), %u of %zu bytes unlike ours, the first at +0x%X",
                                 r.table.what, r.table.address, reference, r.found_at, place.c_str(), r.differing,
                                 r.table.bytes.size(), r.first_difference));
        else if (all)
            out.push_back(format("%s (0x%06X in %s): at 0x%06X (%s), equal", r.table.what, r.table.address,
                                 reference, r.found_at, place.c_str()));
    }
    const std::string name = release ? std::string(release_name(*release)) + "'s program"
                                     : format("another build's program (%s's tables)", reference);
    const std::size_t d = differ(), nf = not_found();
    out.push_back(format("%s: %zu of %zu tables equal to its own, %zu differ, %zu not found (%u address words its own, "
                         "%u step counts at its step rate, %u bytes it lacks)",
                         name.c_str(), rows.size() - d - nf, rows.size(), d, nf, words, steps, missing));
    return out;
}

// places runs parallel to the catalogue, and a table without a place keeps its default Placement,
// which check_tables reads as found_at 0. Without by_code the catalogue's own addresses are used
// and no code is scanned.
PlacedImage place_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_code,
                         const TableSpec& spec) {
    PlacedImage placed{image, base, {}, by_code};
    placed.places.resize(spec.catalogue.size());
    const std::uint64_t length = image.size();
    // Computed in 64 bits, so an address near the top of the range cannot wrap and seem to fit.
    auto fits = [&](std::uint64_t at, std::uint64_t size) { return at >= base && at - base + size <= length; };
    if (!by_code) {
        for (std::size_t i = 0; i < spec.catalogue.size(); ++i) {
            const CatalogueEntry& t = spec.catalogue[i];
            if (t.address != 0 && fits(t.address, t.size)) placed.places[i] = {t.address, "v1.01's place", 0};
        }
        return placed;
    }
    const ProgramCode code(image, base);
    // Every table's signatures in one search.
    std::vector<Signature> signatures;
    // Signatures are laid end to end in catalogue order. The loop below must skip the same entries
    // for next to stay in step: with 2 signatures, no site, then 3, the first table owns results 0
    // and 1 and the third 2 to 4.
    for (const CatalogueEntry& t : spec.catalogue)
        if (const Site* site = site_of(spec, t.address))
            signatures.insert(signatures.end(), site->signatures.begin(), site->signatures.end());
    const auto found = code.find_each(signatures);
    std::size_t next = 0;
    for (std::size_t i = 0; i < spec.catalogue.size(); ++i) {
        const CatalogueEntry& t = spec.catalogue[i];
        Placement& p = placed.places[i];
        const Site* site = site_of(spec, t.address);
        if (!site) continue;
        const std::size_t first = next;
        next += site->signatures.size();
        for (std::size_t k = first; k < next; ++k) {
            const Signature& s = signatures[k];
            // A signature found twice does not say which routine is meant, so it is passed over
            // like one not found, and the table's next signature is tried. The first that gives an
            // address fitting the image wins.
            if (s.length == 0 || found[k].size() != 1) continue;
            const auto& hits = found[k];
            const std::uint32_t at = code.address_in(hits[0], s.word, static_cast<std::uint32_t>(s.amount));
            if (at == 0 || !fits(at, t.size)) continue;
            p = {at, "its routine", hits[0]};
            break;
        }
    }
    return placed;
}

// With against null the store is built from this image's own places; otherwise the image is
// compared with the store given.
TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines,
                        const TableSpec& spec, std::shared_ptr<const Store> against) {
    TableCheck check;
    const auto us = std::find_if(spec.releases.begin(), spec.releases.end(),
                                 [](const ReleaseCode& r) { return r.release == Release::us; });
    check.reference = us != spec.releases.end() && matches(*us, image, base);
    check.release = release_of(image, base, spec.releases);
    // The US release is read at the catalogue's places unless by_routines asks for the search; any
    // other image is searched by its code.
    const PlacedImage placed = place_tables(image, base, !(check.reference && !by_routines), spec);
    // An unrecognised build is treated as the US release here, while check.release stays empty.
    if (!against) against = std::make_shared<const Store>(build(check.release.value_or(Release::us), placed, spec));
    check.store = against;

    std::vector<std::size_t> order(spec.catalogue.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Rows come out in address order; entries with equal addresses keep their catalogue order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spec.catalogue[a].address < spec.catalogue[b].address; });
    for (std::size_t i : order) {
        const CatalogueEntry& t = spec.catalogue[i];
        TableCheck::Row row;
        row.table = {t.what, t.address, {}};
        // The store's bytes are taken only when its table starts exactly at this address, not when
        // a table merely spans it.
        if (const ProgramTable* own = check.store->table_at(t.address); own && own->address == t.address)
            row.table = *own;
        const Placement& p = placed.places[i];
        // A table without a place is not compared; its row keeps found_at 0 and still appears in
        // the check.
        if (p.found_at != 0) {
            row.found_at = p.found_at;
            row.how = p.how;
            row.routine = p.routine;
            compare(row, image, base, check.release);
        }
        check.rows.push_back(row);
    }
    return check;
}

TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines,
                        const TableSpec& spec) {
    return check_tables(image, base, by_routines, spec, nullptr);
}

TableCheck check_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool by_routines) {
    return check_tables(image, base, by_routines, shipped_tables(), nullptr);
}

} // namespace kelv::sim
