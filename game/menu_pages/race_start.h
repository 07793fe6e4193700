#pragma once

// What a screen hands the race screen to start a race. A plain record: the menu viewer, the
// quick-race screens and the online menus fill it, the race screen reads it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {
class Runtime;
}

namespace kelv::net {
struct LanRace;
}

namespace kelv {

struct RaceStart {
    std::string course;
    std::string car;
    std::int32_t paint = 0;          // negatives drive as 0
    std::int32_t cars = 6;           // the race screen clamps to 1..16
    std::int32_t laps = 3;           // the race screen clamps to 1..99
    menu::Runtime* runtime = nullptr; // not owned; none for a test drive
    std::string sequence;            // "split_battle" makes the split-screen race
    bool demo = false;
    std::shared_ptr<net::LanRace> lan_race;
    std::map<std::string, std::string> settings;
    std::vector<std::int32_t> per_car;
};

} // namespace kelv
