#pragma once

// Third-game configuration files built in code: a section table followed by each section's
// data, sections of named entries (each entry its name-offset word, its record bytes, then its
// NUL-ended name) or of raw words.

#include <cstdint>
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
// Little-endian words.
std::vector<std::uint8_t> gcf_words(const std::vector<std::uint32_t>& words);

} // namespace kelv::test
