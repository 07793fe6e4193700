#pragma once

// Third-game configuration files built in code: a section table followed by each section's
// data, sections of named entries (each entry its name-offset word, its record bytes, then its
// NUL-ended name) or of raw words.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

struct GcfEntrySpec {
    std::string name;
    std::vector<std::uint8_t> record; // the bytes after the name-offset word
};

struct GcfSectionSpec {
    std::uint32_t id = 0;
    std::vector<GcfEntrySpec> entries; // a named-entry section when not empty
    std::vector<std::uint32_t> words;  // else its data as words
};

// Header, section table at 8, then the sections in order.
std::vector<std::uint8_t> gcf_file(const std::vector<GcfSectionSpec>& sections);
// A named value of section 10: its record is the value's word.
GcfEntrySpec gcf_value(const std::string& name, std::uint32_t value);
// A 16-byte record of a record table; each text goes after the records and its word becomes
// the text's offset from the record's start.
struct GcfTableRecord {
    std::array<std::uint32_t, 4> words{};
    std::map<std::size_t, std::string> texts; // word index to text
};
// An entry holding a record table: word 1 the count, word 2 the table's offset, the slots, the
// records and their texts. `slots` replaces the slot values when not empty (raw, from the
// entry's start); `count` replaces the count when set.
GcfEntrySpec gcf_table_entry(const std::string& name, const std::vector<GcfTableRecord>& records,
                             const std::vector<std::uint32_t>& slots = {}, long long count = -1);
// An entry of words after the name-offset word; each text goes after them and its word
// becomes the text's offset from the entry's start.
GcfEntrySpec gcf_text_entry(const std::string& name, std::vector<std::uint32_t> words,
                            const std::map<std::size_t, std::string>& texts);
// Little-endian words.
std::vector<std::uint8_t> gcf_words(const std::vector<std::uint32_t>& words);

} // namespace kelv::test
