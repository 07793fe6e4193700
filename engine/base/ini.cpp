/*
 * Reads section and key/value text into views over the caller's buffer, then copies those views
 * into strings when an owned document is wanted, so both forms follow one set of reading rules. A
 * host file is loaded through that same parse, and saving goes through serialize. ini_text_ok
 * joins the two directions: the parser counts as lost what the serializer will leave out, so a
 * change to one needs the same change in the other. Lookups and edits scan in order and act on the
 * first match; removal takes every match.
 */
#include "engine/base/ini.h"

#include "engine/base/file.h"
#include "engine/base/text.h"

#include <algorithm>
#include <map>
#include <span>

namespace torv {

// The unsigned cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
// negative and count as control bytes.
bool ini_text_ok(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

IniView IniView::parse(std::string_view text, std::size_t* lost) {
    IniView doc;
    std::size_t dropped = 0;
    // Headers are looked up here by name: a search of the list for each one would make a
    // file of many sections take quadratic time.
    std::map<std::string_view, std::size_t> by_name{{std::string_view(), 0}};
    // Index 0 is the unnamed section, as by_name already records, so a header of "[]" returns to
    // it instead of adding another.
    doc.sections.push_back(Section{});
    std::size_t current = 0;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                std::string_view rest = trim(line.substr(close + 1));
                // Other text after the bracket makes the line an ordinary entry: "[a] = 1" falls
                // through and gives the key "[a]" with the value "1".
                if (rest.empty() || rest.front() == ';' || rest.front() == '#') {
                    const std::string_view name = trim(line.substr(1, close - 1));
                    // A repeated name leads back to its first section, so the entries merge there.
                    // An index is kept rather than a pointer because push_back may move the
                    // sections.
                    const auto [it, added] = by_name.try_emplace(name, doc.sections.size());
                    if (added) doc.sections.push_back(Section{name, {}});
                    current = it->second;
                    if (!ini_text_ok(name)) ++dropped;
                    continue;
                }
            }
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            ++dropped;
            continue;
        }
        Section& section = doc.sections[current];
        // The first '=' splits, so "a = b = c" gives "a" and "b = c"; a ';' later in the line
        // stays in the value.
        const auto& [key, value] = section.entries.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
        if (!ini_text_ok(section.name) || !ini_text_ok(key) || !ini_text_ok(value)) ++dropped;
    }
    if (lost) *lost = dropped;
    return doc;
}

IniDocument IniDocument::parse(std::string_view text, std::size_t* lost) {
    const IniView view = IniView::parse(text, lost);
    IniDocument doc;
    doc.sections.reserve(view.sections.size());
    for (const IniView::Section& in : view.sections) {
        Section& out = doc.sections.emplace_back(Section{std::string(in.name), {}});
        out.entries.reserve(in.entries.size());
        for (const auto& [key, value] : in.entries) out.entries.emplace_back(key, value);
    }
    return doc;
}

std::optional<IniDocument> IniDocument::load(const std::string& path, std::size_t* lost) {
    auto bytes = read_host_file(path);
    if (!bytes) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), lost);
}

std::string IniDocument::serialize() const {
    std::string out;
    for (const Section& section : sections) {
        // The entries go with the refused header; written alone they would join the section before
        // it.
        if (!ini_text_ok(section.name)) continue;
        if (section.name.empty() && section.entries.empty()) continue;
        if (!section.name.empty()) {
            out += '[';
            out += section.name;
            out += "]\n";
        }
        for (const auto& [key, value] : section.entries) {
            if (!ini_text_ok(key) || !ini_text_ok(value)) continue;
            out += key;
            out += " = ";
            out += value;
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

bool IniDocument::save(const std::string& path) const {
    std::string text = serialize();
    return write_host_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

const IniDocument::Section* IniDocument::find(std::string_view section_name) const {
    for (const Section& section : sections)
        if (section.name == section_name) return &section;
    return nullptr;
}

IniDocument::Section* IniDocument::find(std::string_view section_name) {
    for (Section& section : sections)
        if (section.name == section_name) return &section;
    return nullptr;
}

IniDocument::Section& IniDocument::get_or_add(std::string_view section_name) {
    if (Section* section = find(section_name)) return *section;
    sections.push_back(Section{std::string(section_name), {}});
    return sections.back();
}

std::optional<std::string> IniDocument::get(std::string_view section_name, std::string_view key) const {
    const Section* section = find(section_name);
    if (!section) return std::nullopt;
    for (const auto& entry : section->entries)
        if (entry.first == key) return entry.second;
    return std::nullopt;
}

bool IniDocument::set(std::string_view section_name, std::string_view key, std::string_view value) {
    // Checked before get_or_add, so that a refusal does not leave a new empty section behind.
    if (!ini_text_ok(section_name) || !ini_text_ok(key) || !ini_text_ok(value)) return false;
    Section& section = get_or_add(section_name);
    // Later entries with the same key stay, but get stops at the first and so returns the new
    // value.
    for (auto& entry : section.entries) {
        if (entry.first == key) {
            entry.second = value;
            return true;
        }
    }
    section.entries.emplace_back(std::string(key), std::string(value));
    return true;
}

void IniDocument::remove(std::string_view section_name, std::string_view key) {
    Section* section = find(section_name);
    if (!section) return;
    // Removing just the first would let get fall through to a later duplicate.
    std::erase_if(section->entries, [&](const auto& entry) { return entry.first == key; });
}

} // namespace torv
