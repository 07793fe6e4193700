#pragma once

// The Arcade names that a quick race asks of a disc's menu scripts, as assembled listings
// for a RuntimeKit: the main script requires the "menu" natives and puts script statics of
// its own over `menu::MCourseData` (GetMaxCarNum, GetType) and `menu::MCarData`
// (GetOpenModelType, IsTireNormal, ShiftCarCode, GetRaceCode), with `forelap`'s dirt race
// code and prefix when given; the project "arcade" (root "ArcadeProject" with the pages
// CourseRoot, CarRoot and GameRoot) holds the members current_crs, current_car,
// current_col and current_game and `GameRoot::set_enemy_cars`, and sets `main::game` to a
// script module whose getEntryCarCode and setEntryCarCode pass to the game object.
// Every one of these counts its calls in the module `arcade_calls`; ShiftCarCode also
// notes its arguments there. Answers are fixed when the listings are made. Callers link
// kelv_menu.

#include "game/menu/runtime.h"
#include "tests/support/menu_runtime_kit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

// Listing lines that push one value, or throw.
struct ScriptAnswer {
    std::string lines;

    static ScriptAnswer integer(std::int32_t value);
    static ScriptAnswer float_bits(std::uint32_t bits);
    static ScriptAnswer text(const std::string& value);
    static ScriptAnswer nil();
    // A THROW of the text: the machine's error reads "<function>:<line>: thrown: <text>".
    static ScriptAnswer thrown(const std::string& message);
};

struct ArcadeScripts {
    ScriptAnswer max_cars = ScriptAnswer::integer(6);   // GetMaxCarNum
    ScriptAnswer model_type = ScriptAnswer::integer(0); // GetOpenModelType
    ScriptAnswer tire_normal = ScriptAnswer::integer(1); // IsTireNormal
    ScriptAnswer race_code = ScriptAnswer::text("r_arcade"); // GetRaceCode
    std::map<std::string, std::string> surfaces; // GetType's text by course; "tarmac" for others
    std::string shift_suffix = "_s";             // ShiftCarCode gives the car's text and this,
    std::optional<ScriptAnswer> shift;           // or this answer when set
    // set_enemy_cars: entry 0 the request's car, then these; it leaves `drawn_count` (the
    // draw's size when unset) as overwrite_enemy_num, or throws `draw_throws` when not empty.
    std::vector<std::pair<std::string, std::int32_t>> draw;
    std::optional<std::int32_t> drawn_count;
    std::string draw_throws;
    std::set<std::int32_t> short_entries; // getEntryCarCode answers ["lone"] for these
    bool members = true; // false: no CourseRoot or CarRoot, and GameRoot without current_game
    std::string dirt_race_code, dirt_prefix; // main::forelap's, defined when either is set
    std::string project_throws; // not empty: the project's script throws it when it starts
};

std::string arcade_main_listing(const ArcadeScripts& scripts);
std::string arcade_project_listing(const ArcadeScripts& scripts);
// Both listings and the project's layout into the kit.
void add_arcade(RuntimeKit& kit, const ArcadeScripts& scripts);

// Booted runtimes, each over a kit of its own holding the scripts' listings as they are at
// the call; the kits live as long as this object.
class ArcadeRuntimes {
public:
    std::unique_ptr<menu::Runtime> make(const ArcadeScripts& scripts);
    int made() const { return static_cast<int>(kits_.size()); }

private:
    std::vector<std::unique_ptr<RuntimeKit>> kits_;
};

// The calls of a name counted in the runtime (0 when there is no count).
std::int32_t arcade_calls(menu::Runtime& runtime, const std::string& name);
// ShiftCarCode's arguments in call order, "car@course" each.
std::vector<std::string> arcade_shifted(menu::Runtime& runtime);

} // namespace kelv::test
