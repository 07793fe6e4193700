#pragma once

// The statics and small objects of the game module's classes, one install function per
// class (called by the installer with the class module, in the installer's order) and one
// maker per constructor. The car, course and database statics live in car_data_natives.cpp.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

#include <span>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class GameNatives;

void install_system_natives(GameNatives& natives, script::Module& cls);
void install_locale_natives(GameNatives& natives, script::Module& cls);
void install_unit_natives(GameNatives& natives, script::Module& cls);
void install_utility_natives(GameNatives& natives, script::Module& cls);
// "GetValue".
void install_random_natives(GameNatives& natives, script::Module& cls);
// "setExistValidGameData" and "getExistValidGameData".
void install_card_flag_natives(GameNatives& natives, script::Module& cls);
// "setAction" and "getAction".
void install_card_action_natives(GameNatives& natives, script::Module& cls);
// The car data statics, "PickUpEnemyCars" last.
void install_car_data_natives(GameNatives& natives, script::Module& cls);
void install_course_data_natives(GameNatives& natives, script::Module& cls);
void install_database_natives(GameNatives& natives, script::Module& cls);
// "interpolate".
void install_color_natives(GameNatives& natives, script::Module& cls);

script::Value make_shell(GameNatives& natives, std::span<const script::Value> args);
script::Value make_game_port(GameNatives& natives, std::span<const script::Value> args);
script::Value make_random(GameNatives& natives, std::span<const script::Value> args);
script::Value make_color(GameNatives& natives, std::span<const script::Value> args);
script::Value make_progress(GameNatives& natives, std::span<const script::Value> args);
script::Value make_gpb(GameNatives& natives, std::span<const script::Value> args);

} // namespace kelv::menu
