#pragma once

// The progress player: a career played to a saved game without a window or a person. It runs
// the disc's own menus in a Runtime from power on through key presses (each followed by a
// settle of at most 600 frames), starts a new game in Pistaro mode, buys the plan's cars,
// books every test of the plan's licences at one medal and wins whole event lists and then
// further events up to a completion figure through `Runtime::race_finished`, collects the
// presents on the map, chooses the car to drive, sets the credits and saves the game into
// the natives' current game save. Each step writes a line into the report's log.
//
// Every wait is bounded (600 updates, 6, 24 and 200 presses). A page that never comes stops
// the run with a text naming the step, with " (page P, focus F)" appended; a script error or
// a missing career function ("VXmodeProject::" + name + " not found") stops it with the
// exception's text. After a stop `ok` is false and nothing is saved, though races booked
// before it stay in the Runtime's game.
//
// The race-in-progress block of the game is reset before every booked race and licence test,
// so that no earlier best time or place carries into the next one. In an event race the grid
// slot k holds the car index k; the player (car 0) finishes first.
//
// Threads: the Runtime's thread; everything runs synchronously.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::menu {

class Runtime;

struct ProgressPlan {
    std::string player_name = "KELV";
    std::int64_t credits = 5'000'000;
    // Car label and paint.
    std::vector<std::pair<std::string, std::int32_t>> cars;
    // Test codes are the prefix and a number 0001 to 0016.
    std::vector<std::string> licenses = {"l0b", "l0a", "lib", "lia", "l0s"};
    // "gold", "silver" or "bronze".
    std::string medal = "gold";
    std::vector<std::string> event_lists = {"BeginnerHallEvents", "ProfessionalHallEvents"};
    std::vector<std::string> skip_events = {"pr_vxworld_1000"};
    // Further events are won until the completion reaches this; 0 or less: none.
    std::int32_t target_permille = 0;
    std::vector<std::string> skip_lists;
    std::string drive_car;
};

struct ProgressReport {
    bool ok = false;
    std::string error;
    std::vector<std::string> log;
};

// The plan the tool plays; the Runtime is not consulted.
ProgressPlan default_progress_plan(Runtime& runtime);

ProgressReport play_progress(Runtime& runtime, const ProgressPlan& plan);

} // namespace kelv::menu
