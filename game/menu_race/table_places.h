#pragma once

// What the ranking records and the quick menu share: the place of a car or course in its
// database table, which the rankings carry as a number, and the lap-time text of the Forelap
// edition.
//
// Threads: the thread of the Database's Runtime; `forelap_time_text` is pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelv::menu {

class Database;

// The position of the label's row id in the named table's ascending id list; -1 when the
// label (of the label list of `kind`) is unknown, no car database is loaded, or the table is
// missing or lacks the id.
std::int32_t forelap_table_place(Database& database, const std::string& table, std::int64_t kind,
                                 std::string_view label);
// The race displays' lap-time text ("%d'%02d.%03d"), the 8-character empty-time text for
// 359,999,999 ms and above.
std::string forelap_time_text(std::uint32_t ms);

} // namespace kelv::menu
