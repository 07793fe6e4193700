#pragma once

// Documents of sections and key/value lines (config.ini, mod.ini, SYSTEM.CNF, ...).
// Sections and entries keep their order; comments and spacing are not kept, so a saved
// document is always in the canonical form:
//   [name]\n key = value\n ... \n  (the unnamed section first and without a header).
// No locking: a document belongs to one owner.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {

// The reading of IniDocument::parse with names, keys and values as views into the text (which
// must outlive it), for readers that only look at each value once: no text is copied.
struct IniView {
    struct Section {
        std::string_view name;
        std::vector<std::pair<std::string_view, std::string_view>> entries;
    };

    std::vector<Section> sections; // the unnamed section first, then the headers in order

    // `lost`, when given, receives the number of lines that a write would not give back
    // (see IniDocument::parse).
    static IniView parse(std::string_view text, std::size_t* lost = nullptr);
};

class IniDocument {
public:
    struct Section {
        std::string name; // empty: the unnamed section before the first header
        std::vector<std::pair<std::string, std::string>> entries; // keys may repeat
    };

    std::vector<Section> sections;

    // Never fails: lines it does not understand are dropped. `lost`, when given, receives the
    // number of lines that the document does not give back when written: lines it dropped
    // (neither a header nor a key and value) and lines the writer leaves out (a control
    // byte, or an entry of such a section). Comments and blank lines are not counted.
    static IniDocument parse(std::string_view text, std::size_t* lost = nullptr);
    // Empty when the file cannot be read.
    static std::optional<IniDocument> load(const std::string& path, std::size_t* lost = nullptr);

    std::string serialize() const;
    // Replaces the file; false when the write fails.
    bool save(const std::string& path) const;

    const Section* find(std::string_view section_name) const;
    Section* find(std::string_view section_name);
    // The section with that name, appended at the end when absent.
    Section& get_or_add(std::string_view section_name);
    // The value of the first entry with that key.
    std::optional<std::string> get(std::string_view section_name, std::string_view key) const;
    // Replaces the first entry with that key or appends one. Refused (false, nothing
    // changes) when the section name, key or value holds a line-breaking control byte.
    bool set(std::string_view section_name, std::string_view key, std::string_view value);
    // Removes every entry with that key; the section stays.
    void remove(std::string_view section_name, std::string_view key);
};

// True when the text can stand in a written line: no control byte other than the tab
// (0x00-0x08, 0x0A-0x1F and 0x7F are refused). The writer leaves out sections and entries
// that fail this, so outside text can never add a line to a saved document.
bool ini_text_ok(std::string_view text);

} // namespace torv
