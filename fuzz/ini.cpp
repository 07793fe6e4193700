// Settings documents (config.ini, mod.ini, SYSTEM.CNF): parse, look up, write and read back.

#include "engine/base/ini.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        auto document = torv::IniDocument::parse(kelv::fuzz::text(data, size));
        for (const auto& section : document.sections)
            for (const auto& [key, value] : section.entries) (void)document.get(section.name, key);
        // Written once, a document reads back to what was written (the first write may still
        // drop what cannot stand in a line).
        const std::string saved = torv::IniDocument::parse(document.serialize()).serialize();
        if (torv::IniDocument::parse(saved).serialize() != saved) __builtin_trap();
        document.set("fuzz", "key", "value");
    });
}
