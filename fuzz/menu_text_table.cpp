// TextTable::parse over arbitrary bytes, merged into a table of its own.

#include "engine/base/error.h"
#include "game/formats/text_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        kelv::menu::TextTable table = kelv::menu::TextTable::parse(std::span<const std::uint8_t>(data, size));
        // Taken before the merge, so the table only meets pages and keys it already holds and must
        // not grow.
        const kelv::menu::TextTable copy = table;
        table.merge(copy);
        (void)table.find("p", "k");
        std::size_t entries = 0;
        for (const std::string& name : table.pages()) {
            entries += table.page(name)->size();
            table.reword(name, "k", name);
        }
        // The page sizes must add up to the size before the merge: pages of 2 and 3 entries need a
        // copy of 5.
        if (entries != copy.size()) __builtin_trap();
    } catch (const torv::FormatError&) {
    }
    return 0;
}
