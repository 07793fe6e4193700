/*
 * Finds the routines of a reference program again in the disc's program, and from them which data
 * addresses correspond. map_regions reads the routine list, gathers places in the disc's code
 * where a routine may begin, and matches the two by hash over equal lengths. Routines found in
 * exactly one place are then walked word by word in both programs to pair the data addresses they
 * use. cmd_regions loads the inputs and writes the two resulting tables beside each other under a
 * common name.
 */
#include "tool/cmd_regions.h"

#include "engine/base/file.h"
#include "engine/base/program_image.h"
#include "game/program/program_code.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/program_files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvtool {

using namespace kelv;
namespace {

// The reference is a plain file without a load address, so the address of its first byte is fixed
// here.
constexpr std::uint32_t kReferenceBase = 0x100000;
constexpr std::uint32_t kReturn = 0x03E00008;

// length counts words, not bytes. match means something only when matches is at least 1, and is
// then the lowest address found.
struct Routine {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::size_t matches = 0;
    std::uint32_t match = 0;
};

std::vector<Routine> read_routines(std::string_view text, const sim::ProgramCode& reference) {
    std::vector<Routine> routines;
    each_token_line(text, [&](const TokenLine& tokens) {
        if (tokens.size() < 2 || tokens[0] == "start") return;
        const std::uint32_t start = parse_hex(tokens[0]);
        const std::uint32_t end = parse_hex(tokens[1]);
        // The end is exclusive, so it may equal code_end. Lines outside the code, empty ranges and
        // starts off the word grid are dropped, and so are missing from the routine count.
        if (start >= end || start % 4 != 0 || start < reference.base || end > reference.code_end) return;
        // Addresses 100000 and 100020 in hex are 32 bytes apart and give 8 words.
        routines.push_back({start, (end - start) / 4});
    });
    return routines;
}

// Where routines may begin: stack-frame allocations, and the first non-zero word past the
// delay slot of every jump and return. Ascending, each once.
std::vector<std::uint32_t> candidate_starts(const sim::ProgramCode& code) {
    const std::vector<std::uint32_t>& words = code.words;
    // One flag per word yields the starts in ascending order and without repeats, however many
    // rules mark the same word.
    std::vector<bool> marked(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t word = words[i];
        // The range takes in any negative 16-bit amount added to the stack pointer: 0x27BDFFE0,
        // for one, allocates 32 bytes. Positive amounts, which free a frame, fall outside it.
        if (word >= 0x27BD8000 && word <= 0x27BDFFFF) marked[i] = true;
        if (word >> 26 == 2 || word == kReturn) {
            // Skips the jump and its delay slot, then any zero padding. A return at word 10
            // followed by zeros at 12 and 13 marks word 14.
            std::size_t k = i + 2;
            while (k < words.size() && words[k] == 0) ++k;
            if (k < words.size()) marked[k] = true;
        }
    }
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (marked[i]) starts.push_back(code.base + static_cast<std::uint32_t>(4 * i));
    return starts;
}

// Matches routines one length at a time, so only one length's candidate hashes live at once.
void match_routines(std::vector<Routine>& routines, const sim::ProgramCode& reference, const sim::ProgramCode& disc,
                    const std::vector<std::uint32_t>& candidates) {
    std::map<std::uint32_t, std::vector<std::size_t>> by_length;
    for (std::size_t r = 0; r < routines.size(); ++r) by_length[routines[r].length].push_back(r);
    for (const auto& [length, members] : by_length) {
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_hash;
        // A hash of 0 counts as no hash and is never stored, so a reference routine that hashes to
        // 0 finds no match either.
        for (std::uint32_t start : candidates)
            if (const std::uint64_t hash = disc.hash(start, length); hash != 0) by_hash[hash].push_back(start);
        for (std::size_t r : members) {
            Routine& routine = routines[r];
            const auto found = by_hash.find(reference.hash(routine.start, length));
            if (found == by_hash.end()) continue;
            routine.matches = found->second.size();
            // The candidates were hashed in ascending order, so the front is the lowest address. A
            // match rests on equal hashes; the words themselves aren't compared.
            routine.match = found->second.front();
        }
    }
}

} // namespace

RegionMap map_regions(const sim::ProgramCode& reference, const sim::ProgramCode& code, std::string_view functions) {
    std::vector<Routine> routines = read_routines(functions, reference);
    match_routines(routines, reference, code, candidate_starts(code));

    RegionMap map;
    map.routines = routines.size();
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> pairs;
    for (const Routine& routine : routines) {
        char line[64];
        std::snprintf(line, sizeof line, "%06X\t%u\t%zu\t", routine.start, routine.length, routine.matches);
        map.functions += line;
        // Only a single match tells which routine is meant, so routines found in several places
        // give no address and add no data pairs.
        if (routine.matches == 1) {
            std::snprintf(line, sizeof line, "%06X\n", routine.match);
            map.functions += line;
            ++map.once;
            for (std::uint32_t i = 0; i < routine.length; ++i) {
                // The same word offset is asked in both programs, and a pair counts only if both
                // give an address; 0 stands for none. For i = 3 the words 12 bytes past each start
                // are compared.
                const std::uint32_t from = reference.address_at(routine.start + 4 * i);
                const std::uint32_t to = code.address_at(routine.match + 4 * i);
                if (from != 0 && to != 0) ++pairs[{from, to}];
            }
        } else {
            map.functions += "-\n";
            ++(routine.matches == 0 ? map.none : map.several);
        }
    }
    // Sorted by reference address, then disc address. One reference address may appear with
    // several partners, and the count shows how often each pairing was seen.
    for (const auto& [pair, count] : pairs) {
        char line[64];
        std::snprintf(line, sizeof line, "%06X\t%06X\t%u\n", pair.first, pair.second, count);
        map.data += line;
    }
    map.pairs = pairs.size();
    return map;
}

int cmd_regions(Disc& disc, const Args& args) {
    // fits must pass before args[1] to args[3] are used below.
    if (args[0] != "map" || !fits("regions", args)) return usage_error("regions", args);
    const std::optional<std::vector<std::uint8_t>> reference_bytes = torv::read_host_file(args[1]);
    if (!reference_bytes) return fail("cannot read " + args[1]);
    const std::string functions = read_text_file(args[2]);
    const torv::CoreImage image = torv::CoreImage::decode(disc.read_program());
    const sim::ProgramCode reference(*reference_bytes, kReferenceBase);
    const sim::ProgramCode code(image.memory, image.load);
    const RegionMap map = map_regions(reference, code, functions);
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // Both tables are complete before anything is written. If the second write fails, the first
    // file stays.
    const std::string functions_out = args[3] + ".functions.tsv", data_out = args[3] + ".data.tsv";
    if (!torv::write_host_file(functions_out, bytes(map.functions))) return fail("cannot write " + functions_out);
    if (!torv::write_host_file(data_out, bytes(map.data))) return fail("cannot write " + data_out);
    std::printf("%zu routines: %zu found once, %zu in several places, %zu not found; %zu data address pairs\n",
                map.routines, map.once, map.several, map.none, map.pairs);
    return 0;
}

} // namespace kelvtool
