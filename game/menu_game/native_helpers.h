#pragma once

// Services the game natives share (script classes come from game/menu/script_class.h): a text's
// "format" call, the menus' money and time texts, the calendar's day numbers, car handles
// and car objects, and the fallback that gives the scripts their global game, sound,
// network and shell objects.
//
// Day numbers count days of the proleptic Gregorian calendar with 1 January of year 1 as
// 1,721,425. Times are milliseconds; 359,999,999 or more shows as "--'--.---".
//
// Threads: the thread of the Runtime.

#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/script/value.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {
class Module;
class Vm;
} // namespace kelv::script

namespace kelv::menu {

class GameNatives;
class Runtime;
struct CarHandle;

// "--" for 0 or less, else the digits grouped by "," in threes.
std::string money_text(std::int64_t amount);
std::string time_text(std::uint32_t milliseconds);
// Any integers; the month moves into the year, the day is not normalised; wraps to 32 bits.
std::uint32_t date_to_day(std::int32_t year, std::int32_t month, std::int32_t day);
// For day numbers from 1,721,425 on.
void day_to_date(std::uint32_t number, std::int32_t& year, std::int32_t& month, std::int32_t& day);

// A new script car object for the stock car; nil when the Runtime has no natives.
script::Value make_car_object(Runtime& runtime, const std::string& label, std::int32_t paint);

// Makes sure the root module holds the module "menu" and native objects under "sound",
// "game", "network" and "shell"; a class that fails leaves only its own name undefined.
void install_fallback_world(Runtime& runtime);

} // namespace kelv::menu
