/*
 * Finds where a label's row id stands in a table's id list, and turns a millisecond count into
 * lap-time text.
 */
#include "game/menu_race/table_places.h"

#include "game/menu_cars/menu_database.h"
#include "game/session/lap_time.h"

#include <algorithm>

namespace kelv::menu {

std::int32_t forelap_table_place(Database& database, const std::string& table, std::int64_t kind,
                                 std::string_view label) {
    const std::int64_t code = database.code(kind, label);
    if (!database.db || code == -1) return -1;
    const db::Table* rows = database.table_of(table);
    if (!rows) return -1;
    const std::uint32_t id = static_cast<std::uint32_t>(code);
    // The binary search needs ascending ids: among 10, 20, 40 the id 20 gives place 1, while 30
    // stops at 40 and gives -1.
    const auto it = std::lower_bound(rows->ids.begin(), rows->ids.end(), id);
    if (it == rows->ids.end() || *it != id) return -1;
    return static_cast<std::int32_t>(it - rows->ids.begin());
}

std::string forelap_time_text(std::uint32_t ms) {
    return race::format_lap_time(ms == 359'999'999u ? std::int64_t{-1} : std::int64_t{ms});
}

} // namespace kelv::menu
