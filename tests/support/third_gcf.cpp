/*
 * Builds configuration bytes by appending data and patching each offset word once the position of
 * its target is known. The entry builders return only a name and record bytes; section_data adds
 * the name-offset word and the name, and gcf_file joins the sections behind their table. Offsets
 * have different origins: the file for sections, the section for entries, the entry for names and
 * table slots, and the record for the texts of a table.
 */
#include "tests/support/third_gcf.h"

#include "engine/base/bytes.h"

namespace kelv::test {

namespace {

using torv::put_le32_at;
using torv::put_u32;

std::vector<std::uint8_t> section_data(const GcfSectionSpec& s) {
    std::vector<std::uint8_t> out;
    if (s.entries.empty()) {
        for (std::uint32_t w : s.words) put_u32(out, w);
        return out;
    }
    put_u32(out, static_cast<std::uint32_t>(s.entries.size()));
    put_u32(out, 8);
    out.resize(8 + 4 * s.entries.size());
    for (std::size_t j = 0; j < s.entries.size(); ++j) {
        const GcfEntrySpec& e = s.entries[j];
        put_le32_at(out, 8 + 4 * j, static_cast<std::uint32_t>(out.size()));
        // The name follows this word and the record, so a four-byte record has its name at offset
        // 8 of the entry.
        put_u32(out, static_cast<std::uint32_t>(4 + e.record.size()));
        out.insert(out.end(), e.record.begin(), e.record.end());
        out.insert(out.end(), e.name.begin(), e.name.end());
        // The NUL and the zero padding after it bring the next entry to a multiple of four.
        // "PRIZE_0" with a four-byte record takes 4 + 4 + 8 = 16 bytes and needs no padding.
        out.push_back(0);
        while (out.size() % 4 != 0) out.push_back(0);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> gcf_words(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words) put_u32(out, w);
    return out;
}

GcfEntrySpec gcf_table_entry(const std::string& name, const std::vector<GcfTableRecord>& records,
                             const std::vector<std::uint32_t>& slots, long long count) {
    // Entry offsets: the name word at 0, the record bytes from 4.
    const std::size_t slot_count = slots.empty() ? records.size() : slots.size();
    const std::uint32_t table = 12;
    // Records start after the slots, however many are given. Two records with default slots start
    // at 20 and 36, and their texts at 52.
    const std::uint32_t first = table + static_cast<std::uint32_t>(4 * slot_count);
    std::vector<std::uint8_t> entry(first + 16 * records.size(), 0);
    put_le32_at(entry, 4, count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(slot_count));
    put_le32_at(entry, 8, table);
    for (std::size_t j = 0; j < slot_count; ++j)
        put_le32_at(entry, table + 4 * j, slots.empty() ? first + static_cast<std::uint32_t>(16 * j) : slots[j]);
    for (std::size_t j = 0; j < records.size(); ++j) {
        const std::uint32_t r = first + static_cast<std::uint32_t>(16 * j);
        for (std::size_t w = 0; w < 4; ++w) put_le32_at(entry, r + 4 * w, records[j].words[w]);
        for (const auto& [w, text] : records[j].texts) {
            // Patched before the text is appended, while the entry's size is still the text's
            // position. A text at 52 for the record at 36 is stored as 16. The word index must be
            // below 4 to stay inside the record.
            put_le32_at(entry, r + 4 * w, static_cast<std::uint32_t>(entry.size()) - r);
            entry.insert(entry.end(), text.begin(), text.end());
            entry.push_back(0);
        }
    }
    // The first four bytes only held the place of the name-offset word, which section_data writes
    // itself.
    return {name, std::vector<std::uint8_t>(entry.begin() + 4, entry.end())};
}

GcfEntrySpec gcf_text_entry(const std::string& name, std::vector<std::uint32_t> words,
                            const std::map<std::size_t, std::string>& texts) {
    std::vector<std::uint8_t> entry(4 + 4 * words.size(), 0);
    for (std::size_t w = 0; w < words.size(); ++w) put_le32_at(entry, 4 + 4 * w, words[w]);
    for (const auto& [w, text] : texts) {
        // Here the index counts from the name-offset word, so key 1 replaces words[0]. With two
        // words, a first text under key 2 replaces words[1] with 12.
        put_le32_at(entry, 4 * w, static_cast<std::uint32_t>(entry.size()));
        entry.insert(entry.end(), text.begin(), text.end());
        entry.push_back(0);
    }
    return {name, std::vector<std::uint8_t>(entry.begin() + 4, entry.end())};
}

GcfEntrySpec gcf_value(const std::string& name, std::uint32_t value) { return {name, gcf_words({value})}; }

std::vector<std::uint8_t> gcf_file(const std::vector<GcfSectionSpec>& sections) {
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(sections.size()));
    put_u32(out, 8);
    out.resize(8 + 8 * sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto data = section_data(sections[i]);
        put_le32_at(out, 8 + 8 * i, sections[i].id);
        put_le32_at(out, 12 + 8 * i, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace kelv::test
