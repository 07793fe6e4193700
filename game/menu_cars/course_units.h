#pragma once

// Lookups of a course in the database and in the game state's course units: the course's
// attribute text and the place of its unit.
//
// Threads: the thread of the Database's Runtime.

#include <cstddef>
#include <string>
#include <utility>

namespace kelv::menu {

class Database;
class GameState;

// The "UnistrDB" string named by the course's COURSE row, or the empty text.
std::string course_attribute(Database& database, const std::string& course);
// The byte position of the course's unit in the game state's course units (a "24" suffix
// names the same course); false when the course or its unit is missing or the block is short.
std::pair<std::size_t, bool> bvex_course_unit(Database& database, const GameState& game, std::string course);

} // namespace kelv::menu
