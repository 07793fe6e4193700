#pragma once

// Names of the console-style save folders that a memory-card folder holds.

#include <string>

namespace kelv::save {

// The card prefix of an edition's product text: kept when it already is one (at least three
// characters, "B" then "A", "E" or "I"), else "BA" goes in front.
std::string card_prefix(const std::string& product);

// The save folder of the main saved game: the prefix followed by "GAMEDATA".
std::string game_folder_name(const std::string& prefix);

} // namespace kelv::save
