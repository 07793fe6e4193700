#pragma once

// What the menus' memory-card flow asks of the desktop storage: answers to the disc's card
// dialogs, reworded card texts, loading and autosaving the game, the photo pages' save
// dialogs and the replay play list.

#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <utility>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
class Project;
class LiveWidget;
class GameNatives;

// The answer number and the text to show instead for a card dialog message the storage
// answers itself; nothing for other messages and with the console's card flow.
std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime& runtime, const std::string& message);
void reword_card_texts(Project& project, const std::string& language);
void load_saved_game(Runtime& runtime);
// Saves the game when it changed since the last save; the error text, empty when it saved or
// had nothing to do.
std::string autosave(Runtime& runtime);
void answer_photo_destination(LiveWidget& root);
void play_list_next(Runtime& runtime, bool leaving, bool stop);
// The play-list class and the natives' print list.
void install_photo_lists(GameNatives& natives, const std::shared_ptr<script::Module>& module);
// The card's replay list (the natives' `card_replays`): with n replays, the next one by the
// game state's `demo.play_list_counter` (wrapping at n), in list order or, with the option
// "replay_play_mode" "SHUFFLE", in an MT19937 shuffle seeded by `demo.seed`; answers n and
// its path. 0 and an empty path without a list or with an empty one.
std::int32_t card_replay_pick(Runtime& runtime, std::string& path);

} // namespace kelv::menu
