#pragma once

// Finding earlier games' saves for a transfer without being told where to look: the sibling
// product's saves in its data folder (honouring its own saves-folder setting), console save
// folders and memory-card images in one memory-card folder, and the Forelap saves this
// program keeps in its save library. What cannot be read or is refused is left out without a
// word. Every save found has its path, time, current flag and source label filled in.
//
// Threads: the calling thread; the finders only read.

#include "game/save/earlier_game.h"

#include <string>
#include <vector>

namespace kelv::save {

// The path with "/" appended, unless it is empty or ends in a slash or backslash.
std::string with_sep(const std::string& folder);

// The sibling product's saves, its current one first; nothing on "kr". `looked_in`, when
// given, receives the folder searched.
std::vector<EarlierGame> find_torv_games(const std::string& data_folder, const std::string& region,
                                         std::string* looked_in);
// The Forelap folders (with `allow_forelap`), the third game's folder of the region and the
// card images (".ps2", ".mcd") lying in the memory-card folder.
std::vector<EarlierGame> find_card_games(const std::string& folder, const std::string& region, bool allow_forelap);
// The Forelap Japanese release's saves in the save library's cards, in the library's order.
std::vector<EarlierGame> find_forelap_games(const std::string& saves_folder);

} // namespace kelv::save
