#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu_game/game_natives.h"
#include "game/save/save_library.h"

namespace kelv::menu {

// The saved-game functions of the natives. This form opens no save: the cards answer none,
// saving and loading report failure and change nothing.

std::pair<std::function<std::string()>, std::function<std::string()>> GameNatives::codes() {
    const std::string code = config.card_code;
    return {[code] { return code; }, [code] { return code; }};
}

save::SaveLibrary GameNatives::library() { return save::SaveLibrary(config.user_folder, config.card_code); }

save::GameSave* GameNatives::card() { return slot1_save.get(); }
save::GameSave* GameNatives::card2() { return slot2_save.get(); }

void GameNatives::collect() {}

bool GameNatives::write_game(const std::string&) { return false; }

bool GameNatives::load_game() { return false; }

script::Value GameNatives::make_card_manager(std::span<const script::Value>) {
    return std::make_shared<Object>("MMemoryCardManager")->as_value();
}

void install_photo_lists(GameNatives&, const std::shared_ptr<script::Module>&) {}

} // namespace kelv::menu
