// Settings documents (config.ini, mod.ini, SYSTEM.CNF): parse, look up, write and read back;
// a text with no lost line reads back whole.

#include "engine/base/ini.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        std::size_t lost = 0;
        auto document = torv::IniDocument::parse(kelv::fuzz::text(data, size), &lost);
        // A text with no lost line is given back whole by a write: the same sections and
        // entries in the same order.
        if (lost == 0) {
            const auto back = torv::IniDocument::parse(document.serialize());
            if (back.sections.size() != document.sections.size()) __builtin_trap();
            for (std::size_t k = 0; k < back.sections.size(); ++k)
                if (back.sections[k].name != document.sections[k].name ||
                    back.sections[k].entries != document.sections[k].entries)
                    __builtin_trap();
        }
        for (const auto& section : document.sections)
            for (const auto& [key, value] : section.entries) (void)document.get(section.name, key);
        // Written once, a document reads back to what was written (the first write may still
        // drop what cannot stand in a line).
        const std::string saved = torv::IniDocument::parse(document.serialize()).serialize();
        if (torv::IniDocument::parse(saved).serialize() != saved) __builtin_trap();
        document.set("fuzz", "key", "value");
    });
}
