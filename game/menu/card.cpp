#include "game/menu/card.h"

#include "game/menu/menu_services.h"

namespace kelv::menu {

// Without the menu libraries the disc's own card flow runs unchanged.
std::optional<std::pair<std::int32_t, std::string>> card_answer(Runtime& runtime, const std::string& message) {
    if (!menu_services_installed()) return std::nullopt;
    return menu_services().card_answer(runtime, message);
}

void reword_card_texts(Project& project, const std::string& language) {
    if (menu_services_installed()) menu_services().reword_card_texts(project, language);
}

bool load_saved_game(Runtime& runtime) {
    return menu_services_installed() && menu_services().load_saved_game(runtime);
}

std::string autosave(Runtime& runtime) {
    return menu_services_installed() ? menu_services().autosave(runtime) : std::string();
}

// Not a silent success: the menus are told the game was not saved.
std::string save_game_now(Runtime& runtime) {
    if (!menu_services_installed()) return "The game cannot be saved here yet.";
    return menu_services().save_game_now(runtime);
}
std::vector<std::string> slide_folders(Runtime& runtime) {
    return menu_services_installed() ? menu_services().slide_folders(runtime) : std::vector<std::string>();
}

std::optional<std::vector<std::uint8_t>> slide_photo(Runtime& runtime, const std::string& name) {
    if (!menu_services_installed()) return std::nullopt;
    return menu_services().slide_photo(runtime, name);
}

void answer_photo_destination(LiveWidget& root) {
    if (menu_services_installed()) menu_services().answer_photo_destination(root);
}

namespace {
// Set once with the menu libraries, before the first Runtime; read-only afterwards.
bool (*installed_playback)(Runtime&, bool, bool) = nullptr;
} // namespace

void install_play_list_playback(bool (*playback)(Runtime&, bool, bool)) { installed_playback = playback; }

bool play_list_next(Runtime& runtime, bool start, bool stop) {
    return installed_playback && installed_playback(runtime, start, stop);
}

} // namespace kelv::menu
