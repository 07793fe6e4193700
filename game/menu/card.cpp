#include "game/menu/card.h"

namespace kelv::menu {

// The desktop storage is not attached yet: the disc's own card flow runs unchanged.
std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime&, const std::string&) { return std::nullopt; }
void reword_card_texts(Project&, const std::string&) {}
void load_saved_game(Runtime&) {}
std::string autosave(Runtime&) { return {}; }
// Not a silent success: the menus are told the game was not saved.
std::string save_game_now(Runtime&) { return "The game cannot be saved here yet."; }
std::vector<std::string> slide_folders(Runtime&) { return {}; }
std::optional<std::vector<std::uint8_t>> slide_photo(Runtime&, const std::string&) { return std::nullopt; }
void answer_photo_destination(LiveWidget&) {}
void play_list_next(Runtime&, bool, bool) {}

} // namespace kelv::menu
