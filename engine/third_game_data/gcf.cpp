/*
 * Parses a configuration file once into sections and named entries, then answers lookups from
 * them. Parsing first reads the table of section numbers and offsets, then sorts the offsets to
 * learn where each section ends, and only then cuts the entries. Entries are views into the byte
 * vector the Gcf owns, and they survive a move because a moved vector keeps its buffer.
 * section_u32 reads raw words through the table, while value goes through the parsed entries.
 */
#include "engine/third_game_data/gcf.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <limits>

namespace torv::data {

namespace {

// Entries sharing one start would otherwise copy one long name many times over.
constexpr std::uint64_t kMaxNameText = 16u << 20;

} // namespace

std::string Gcf::Entry::str_at(std::size_t pos) const {
    if (pos >= data.size()) return {};
    const auto rest = data.subspan(pos);
    // Without a NUL this is the end of the entry, so the text never runs into the next one.
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    return std::string(rest.begin(), end);
}

// With repeated names the first entry wins. The pointer leads into this section's own vector.
const Gcf::Entry* Gcf::Section::find(std::string_view name) const {
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

Gcf Gcf::parse(std::vector<std::uint8_t> bytes) {
    Gcf gcf;
    // Moved in before any view is made: the entries must point at the buffer the object keeps.
    gcf.bytes_ = std::move(bytes);
    const ByteView v(gcf.bytes_);
    const std::uint64_t size = v.size();
    const std::uint32_t count = v.u32(0);
    const std::uint32_t table_at = v.u32(4);
    if (count > kMaxSections || std::uint64_t{table_at} + 8 * std::uint64_t{count} > size)
        throw FormatError("gcf: bad section table");

    gcf.table_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = std::uint64_t{table_at} + 8 * std::uint64_t{i};
        gcf.table_.emplace_back(v.u32(at), v.u32(at + 4));
    }
    std::vector<std::uint64_t> ends;
    ends.reserve(count + 1);
    for (const auto& [id, offset] : gcf.table_) ends.push_back(offset);
    ends.push_back(size);
    // Sections need not be stored in offset order. The file size is added as the end for the last
    // one.
    std::sort(ends.begin(), ends.end());
    const auto section_end = [&](std::uint64_t offset) {
        // Looks for a strictly larger offset, so sections sharing a start also share an end. With
        // offsets 100, 100 and 300 in a 500-byte file, both at 100 end at 300 and the third ends
        // at 500.
        const auto it = std::upper_bound(ends.begin(), ends.end(), offset);
        return it == ends.end() ? size : *it;
    };

    gcf.sections_.reserve(count);
    // Each entry has its own start word, so sections sharing one offset cannot count it twice.
    std::uint64_t entries = 0;
    TextBudget names(kMaxNameText, "gcf: too much text");
    for (const auto& [id, offset] : gcf.table_) {
        const std::uint64_t o = offset;
        const std::uint32_t n = v.u32(o);
        const std::uint32_t list_at = v.u32(o + 4);
        const std::uint64_t end = section_end(o);
        Section section{id, {}};
        // Failing this test is no error: the section is kept without entries. Three entries at
        // offset 100 need the section to reach at least 120.
        if (n != 0 && list_at == 8 && o + 8 + 4 * std::uint64_t{n} <= end) {
            entries += n;
            // Tested before the vectors below are sized from n.
            if (entries > size / 4) throw FormatError("gcf: too many entries");
            std::vector<std::uint32_t> starts(n);
            for (std::uint32_t j = 0; j < n; ++j) starts[j] = v.u32(o + 8 + 4 * std::uint64_t{j}) + offset;
            section.entries.reserve(n);
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint64_t start = starts[j];
                // Starts 40, 60, 50 in a section ending at 90 give 40..60, 60..90 and 50..90: a
                // next start that is not larger is ignored.
                const std::uint64_t stop = j + 1 < n && starts[j + 1] > starts[j] ? starts[j + 1] : end;
                // stop is held only to the file size here. A next start beyond this section's end
                // still fails, when its own entry is tested in the following round.
                if (start >= end || stop > size) throw FormatError("gcf: entry out of range");
                const std::uint32_t name_at = v.u32(start);
                Entry entry;
                entry.data = v.sub(start, stop - start);
                entry.size = entry.data.size();
                if (name_at < entry.size) entry.name = names.text(v, start + name_at, entry.size - name_at);
                section.entries.push_back(std::move(entry));
            }
        }
        gcf.sections_.push_back(std::move(section));
    }
    return gcf;
}

const Gcf::Section* Gcf::section(std::uint32_t id) const {
    for (const Section& s : sections_)
        if (s.id == id) return &s;
    return nullptr;
}

std::optional<std::uint32_t> Gcf::section_u32(std::uint32_t id, std::size_t pos) const {
    const ByteView v(bytes_);
    for (const auto& [number, offset] : table_) {
        // The search goes on after a pair whose word lies outside the file, so a later pair with
        // the same number can still answer.
        if (number != id) continue;
        if (pos > std::numeric_limits<std::size_t>::max() - 4 - offset) throw FormatError(kReadPastEnd);
        if (v.has(std::uint64_t{offset} + pos, 4)) return v.u32(std::uint64_t{offset} + pos);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Gcf::value(std::string_view name) const {
    const Section* values = section(kValueSection);
    if (!values) return std::nullopt;
    const Entry* e = values->find(name);
    if (!e) return std::nullopt;
    // A name that exists without a value word gives 0, while an unknown name gives nothing, so
    // callers can tell them apart.
    if (e->size < 8) return 0u;
    return ByteView(e->data).u32(4);
}

} // namespace torv::data
