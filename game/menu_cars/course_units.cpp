/*
 * Looks up courses in the menu database and finds a course's unit in the game state's packed array
 * of fixed-size units.
 */
#include "game/menu_cars/course_units.h"

#include "engine/base/bytes.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"

namespace kelv::menu {

std::string course_attribute(Database& database, const std::string& course) {
    const auto row = database.row("COURSE", course);
    // The text index occupies bytes 8 to 11, hence at least 12 bytes.
    if (!row || row->size() < 12) return {};
    return database.pool_text("UnistrDB", torv::ByteView(*row).u32(8));
}

// Gives a byte offset into course_units, not a unit number; offset 0 can be a real match, so the
// flag alone tells a hit.
std::pair<std::size_t, bool> bvex_course_unit(Database& database, const GameState& game, std::string course) {
    if (course.ends_with("24")) course.resize(course.size() - 2);
    const std::int64_t code = database.code(kKindCourse, course);
    const auto& units = game.course_units;
    if (code < 0 || units.size() < GameState::kCourseUnits * GameState::kUnitSize) return {0, false};
    const auto id = static_cast<std::uint32_t>(code);
    const torv::ByteView view(units);
    for (std::size_t i = 0; i < GameState::kCourseUnits; ++i) {
        const std::size_t at = i * GameState::kUnitSize;
        if (view.u32(at) == id && view.u32(at + 4) == kKindCourse) return {at, true};
    }
    return {0, false};
}

} // namespace kelv::menu
