// MLTX string tables: parse, then every lookup over every language.

#include "engine/gs/string_table.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto table = torv::text::StringTable::parse(kelv::fuzz::bytes(data, size));
        for (int l = 0; l < torv::text::kLanguageCount; ++l) {
            const auto language = static_cast<torv::text::Language>(l);
            (void)table.filled(language);
            // At most 64 entries are read per language, so a large table does not slow the run.
            for (std::size_t e = 0; e < table.size() && e < 64; ++e) (void)table.raw(e, language);
        }
        // back() needs a non-empty list, hence the test; the last key is one the table itself
        // reports.
        if (table.size() > 0) (void)table.find(table.keys().back());
    });
}
