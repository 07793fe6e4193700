#pragma once

// Names of the console-style save folders that a memory-card folder holds.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::save {

// The card prefix of an edition's product text: kept when it already is one (at least three
// characters, "B" then "A", "E" or "I"), else "BA" goes in front.
std::string card_prefix(const std::string& product);

// The save folder of the main saved game: the prefix followed by "GAMEDATA".
std::string game_folder_name(const std::string& prefix);

// The seven id letters of a folder id: six bits a letter from the lowest, bits 42 to 63 dropped.
std::string folder_letters(std::uint64_t id);

// A best-lap folder's name: 20 characters, the thirteenth "B".
bool is_best_lap_folder(const std::string& name);

// Two bytes of full-width Shift-JIS for every input byte, no terminator: digits and letters,
// "'", "-", ".", ":", "[" and "]" in their full-width forms, any other byte the full-width space.
std::vector<std::uint8_t> full_width_title(const std::string& text);

} // namespace kelv::save
