// The car database's table reader (packed and plain rows), with the row lookups and the
// row edits a mod car set makes on what it gives.
#include "game/db/spec_files.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        kelv::db::Table table = kelv::db::Table::parse(std::span<const std::uint8_t>(data, size));
        if (table.ids.empty()) return 0;
        std::size_t first = 0;
        table.rows(table.ids.front(), first);
        table.row(table.ids.back());
        table.add_rows({{table.ids.front(), {1, 2, 3}}, {0xFFFFFFFF, {}}});
        table.remove_rows({table.ids.back()});
    } catch (const std::exception&) {
    }
    return 0;
}
