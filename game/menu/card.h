#pragma once

// What the menus' memory-card flow asks of the desktop storage: answers to the disc's card
// dialogs, reworded card texts, loading and autosaving the game, the photo pages' save
// dialogs and the replay play list. The natives' side of the card (its play list, replay list and
// saves) is in game_natives.h.
//
// The card dialogs, card texts, load, autosave, save now, the photo dialogs and the slides
// forward to the menu libraries (menu_services.h); before those are installed they do
// nothing (no slides) and save now refuses.
// None of them throws.

#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
class Project;
class LiveWidget;

// The answer number and the text to show instead for a card dialog message the storage
// answers itself; nothing for other messages and with the console's card flow.
std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime& runtime, const std::string& message);
// Rewrites the card texts of the project's text table for the English languages.
void reword_card_texts(Project& project, const std::string& language);
// Loads the card's saved game into the game state; true when it was loaded.
bool load_saved_game(Runtime& runtime);
// Saves the game when it changed since the last save; the error text, empty when it saved or
// had nothing to do.
std::string autosave(Runtime& runtime);
// Saves the game at once; the error text, empty when it saved.
std::string save_game_now(Runtime& runtime);
// The photo pages' save and destination dialogs answer at once, without a card choice.
void answer_photo_destination(LiveWidget& root);
// Starts, stops or goes on with the card's replay play list through the playback the menu
// libraries installed; true when a replay was set up to play. False before one is installed.
bool play_list_next(Runtime& runtime, bool start, bool stop);
void install_play_list_playback(bool (*playback)(Runtime&, bool start, bool stop));
// The folder names of the player's album slides, and the JPEG bytes of one.
std::vector<std::string> slide_folders(Runtime& runtime);
std::optional<std::vector<std::uint8_t>> slide_photo(Runtime& runtime, const std::string& name);

} // namespace kelv::menu
