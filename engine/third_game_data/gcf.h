#pragma once

// The third game's configuration file (under gameconf/, named by `RegionData::gcf_path`): a
// table of numbered sections, most of them lists of named entries whose bytes the career
// code reads as records. All words are u32 little-endian, offsets from the file's start:
//
//   0           section count S (at most 256)
//   4           offset T of the section table
//   T + 8i      section i: its number; T + 8i + 4: the offset O of its data
//
// A section runs from O to the next larger section offset, or to the file's end. It holds
// named entries when its first word N is not 0, its second word is 8 and its N entry offsets
// (u32 at O + 8 + 4j, relative to O, summed in 32 bits) end inside it. An entry runs to the
// next entry's start when that is larger, else to the section's end; its first word is the
// offset of its NUL-ended name inside it (an offset past the entry gives an empty name). Any
// other section has no entries and is read by position.
//
// `parse` throws `torv::FormatError`: "read past end of buffer" (a file under 8 bytes, a
// section whose first two words or an entry whose name word lie past the end),
// "gcf: bad section table" (S above 256, or the table past the end),
// "gcf: entry out of range" (an entry starting at or past its section's end, or ending past
// the file's end), "gcf: too many entries" (the entries of all sections, counted again for
// sections sharing an offset, outnumber the file's bytes / 4) and "gcf: too much text" (the
// names of all entries hold over 16 MiB). The lookups never throw, except `section_u32` for a position that wraps.
//
// The entries view the owned bytes: a Gcf is moved, never copied. Threads: any number of
// const calls at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::data {

class Gcf {
public:
    static constexpr std::uint32_t kMaxSections = 256;
    // The section of named values: an entry's second word is its value.
    static constexpr std::uint32_t kValueSection = 10;

    struct Entry {
        std::string name;
        std::span<const std::uint8_t> data; // from the entry's start, name-offset word included
        std::size_t size = 0;

        // The text from byte pos to the first NUL or the entry's end; empty outside the entry.
        std::string str_at(std::size_t pos) const;
    };

    struct Section {
        std::uint32_t id = 0;
        std::vector<Entry> entries;

        const Entry* find(std::string_view name) const;
    };

    Gcf() = default;
    Gcf(Gcf&&) = default;
    Gcf& operator=(Gcf&&) = default;
    Gcf(const Gcf&) = delete;
    Gcf& operator=(const Gcf&) = delete;

    static Gcf parse(std::vector<std::uint8_t> bytes);

    // The first section with the number.
    const Section* section(std::uint32_t id) const;
    // The word at O + pos of the first table pair of the number whose O + pos + 4 lies in the
    // file; throws "read past end of buffer" when O + pos + 4 wraps.
    std::optional<std::uint32_t> section_u32(std::uint32_t id, std::size_t pos) const;
    // The named value of the first section 10: bytes 4..7 of the entry, 0 for a shorter one.
    std::optional<std::uint32_t> value(std::string_view name) const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<Section>& sections() const { return sections_; }
    // (section number, data offset) in table order.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& table() const { return table_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<Section> sections_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table_;
};

} // namespace torv::data
