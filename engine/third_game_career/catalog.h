#pragma once

// The career catalogue, read from the career menu flow file "menu/vx_mode.mbl": the cars each
// dealer page sells, the series of each league with their events and championship, the tests
// of each licence, and the country each car maker is listed under. Items are read by their
// name (first text), command (fourth) and target page (fifth); only a page's own items count.
//
//   cd/cd            items lead to country pages whose items lead to dealer pages: a dealer
//                    page's country is the name of the cd/cd item that leads to it
//   cd/...           "set_car_code" items are dealer cars
//   r/<league>/<x>   "set_race_code" items are events, "set_race_code_champ" the championship;
//                    not for pages ending "_entry" or <x> equal to the league, "pro", "dirt",
//                    "amateur", "beginner" or "endurance"; a series needs an event
//   r/...            items without a command leading to "r/" pages give those pages' titles
//   lc/lc_<name>     "go_license" items are the licence's tests; a course needs a test
//   any page         its last "set_focus_parts" item's name
//
// from_mbl throws nothing of its own; load_career_catalog throws what the menu parser throws and
// load_maker_countries throws nothing. A built catalogue
// is read-only; const calls may run on any thread.

#include "engine/gs/mbl.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/mod_wheel.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace torv::game {

struct DealerCar {
    std::string country; // may be empty
    std::string page;
    std::string item; // the item's name as written
    std::string car;  // the car label: the item's name, without a leading '_' where the database asks
};

struct RaceSeries {
    std::string league;
    std::string page;
    std::string title; // may be empty
    std::vector<std::string> events; // never empty
    std::string championship;        // may be empty
};

struct LicenseCourse {
    std::string name;
    std::vector<std::string> tests; // never empty
};

struct Catalog {
    std::vector<DealerCar> dealer_cars;
    std::vector<RaceSeries> series;
    std::vector<LicenseCourse> licenses;
    std::map<std::string, std::size_t> series_index; // event code to its (last) series
    std::map<std::string, std::string> focus_parts;  // page name to its focus item

    // `database` may be null: a leading '_' is then always taken off a dealer car's label.
    static Catalog from_mbl(const menu::MblFile& file, const data::CarDatabase* database);

    const RaceSeries* series_for(const std::string& code) const;
    const LicenseCourse* license(const std::string& name) const;
    // The first dealer car whose item or car is the code.
    const DealerCar* dealer_car(const std::string& code) const;
};

// The maker number of each dealer car the database knows, to its country; a maker's first
// dealer car with a country wins.
std::map<std::uint16_t, std::string> maker_countries(const Catalog& catalog, const data::CarDatabase& database);

// The career menu flow file's path.
inline constexpr const char* kCareerFlowPath = "menu/vx_mode.mbl";

// The catalogue of the career menu flow file's bytes over the database, which takes the
// catalogue's maker countries: the bytes are parsed, the menu patch hook runs on the parsed file
// ("vx_mode", with `read`), the catalogue is built and the database's maker-country map replaced
// by `maker_countries`. Throws what the parser throws, the map then unchanged.
Catalog load_career_catalog(const VfsReadFn& read, std::span<const std::uint8_t> flow, data::CarDatabase& database);

// Reads "menu/vx_mode.mbl" and replaces the database's maker-country map through
// load_career_catalog. False without a message when the file is missing; false with INFO
// "vx mode: menu/vx_mode.mbl: <message>" when it fails, the map then unchanged.
bool load_maker_countries(const VfsReadFn& read, data::CarDatabase& database);

} // namespace torv::game
