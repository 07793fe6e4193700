#pragma once

// Services the game natives share (script classes come from game/menu/script_class.h; the
// time text and the calendar's day numbers from game/menu_cars/day_time.h): a text's
// "format" call, the menus' money text, car handles and car objects, and the fallback that
// gives the scripts their global game, sound, network and shell objects.
//
// Threads: the thread of the Runtime.

#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/day_time.h"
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

// A new script car object for the stock car; nil when the Runtime has no natives.
script::Value make_car_object(Runtime& runtime, const std::string& label, std::int32_t paint);

// Makes sure the root module holds the module "menu" and native objects under "sound",
// "game", "network" and "shell"; a class that fails leaves only its own name undefined.
void install_fallback_world(Runtime& runtime);

} // namespace kelv::menu
