#pragma once

// The game layer's hooks into the engine's input manager: the one settings word that differs
// between the two layers, the game's extra control ("Nitrous"), and whether a player's race
// input follows the console layout. Main thread only (the extra-control registry has no lock).

#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "game/input/port_config.h"

#include <string>
#include <string_view>

namespace kelv::input {

// "original" in config.ini is "vx3" to the engine layer; every other text is unchanged.
std::string engine_word(std::string_view word);
std::string our_word(std::string_view word);

// Rewrites "original" to the engine's word under the five keys that carry it; call on a copy
// of the loaded settings right before InputManager::load.
void translate_config(torv::IniDocument& doc);
// InputManager::save, then the five keys back to the game's word. Every writer of the input
// sections saves through this.
void save_config(const torv::InputManager& input, torv::IniDocument& doc);

// Names extra control 0 "Nitrous" with its wheel default; call before the input manager exists.
void register_extra_controls();
bool nitrous_held(const torv::InputManager& input, int player);
bool console_layout(const torv::InputManager& input, int player, const PortConfig& port);

} // namespace kelv::input
