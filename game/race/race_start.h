#pragma once

// What a screen hands the race screen to start a race: the menus' race request, what the
// race drives (filled from the request by the menu viewer, the quick-race screens and the
// online menus) and, when menus started it, what the race asks of them. A plain record;
// the race screen reads it.

#include "game/session/race_request.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::net {
struct LanRace;
}

namespace kelv {

// What the race asks of the menus that started it; the menu viewer implements it. Main
// thread.
class RaceMenus {
public:
    virtual ~RaceMenus() = default;
    // Writes the race's outcome into the menus' game state. No race runs yet, so the
    // outcome is none: the menus' race sequence is dropped.
    virtual void write_result() = 0;
    // Finishes the menus' project, so that the menus go on after the race.
    virtual void finish_project() = 0;
};

struct RaceStart {
    menu::RaceRequest request;       // what the menus asked for, whole
    std::string course;
    std::string car;
    std::int32_t paint = 0;          // negatives drive as 0
    std::int32_t cars = 6;           // the race screen clamps to 1..16
    std::int32_t laps = 3;           // the race screen clamps to 1..99
    std::shared_ptr<RaceMenus> menus; // none for a test drive
    std::string sequence;            // "split_battle" makes the split-screen race
    bool demo = false;
    std::shared_ptr<net::LanRace> lan_race;
    std::map<std::string, std::string> settings;
    std::vector<std::int32_t> per_car;
};

} // namespace kelv
