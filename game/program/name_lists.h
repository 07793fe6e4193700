#pragma once

// The name lists of the game program: car makers, tuners (makers and tuning brands),
// countries and car categories. Their places differ between releases of the program, so
// they are found by anchor names that every release holds.
//
// A list is a run of 8-byte little-endian entries in program memory:
//   0  u32  number (valid only when at most kMaxNumber)
//   4  u32  console address of the entry's name: 1 to 31 printable ASCII characters
//           (0x20 to 0x7E) ended by a zero byte inside the memory
//
// Searching a list with an anchor, a required and a forbidden name: every zero-terminated
// string equal to the anchor (with a zero byte before it) is a candidate; every aligned word
// holding a candidate's address is the name pointer of an entry; from a valid entry the
// list runs back and forward over valid entries, and is accepted when it names the required
// name, holds more than three numbers and does not name the forbidden one. A number's
// first name stays. Nothing here fails: a list not found is an empty map.
//
// Time is linear in the memory: the pointer words are indexed once per anchor, and every
// run of entries is read at most once per list.
//
// find and from_core may run on several threads at once; a result is a plain value.

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace kelv::menu {

struct ProgramTables {
    static constexpr std::uint32_t kMaxNumber = 4095;
    static constexpr std::size_t kMaxName = 31;

    std::map<int, std::string> makers, tuners, countries, categories;

    // Searches the four lists in the program memory whose first byte lies at console
    // address `base`.
    static ProgramTables find(std::span<const std::uint8_t> memory, std::uint32_t base);
    // Decodes a program image file and searches its memory; a file that is no program
    // image gives four empty maps.
    static ProgramTables from_core(std::span<const std::uint8_t> file);
};

} // namespace kelv::menu
