#include "game/session/quick_work.h"

#include "game/session/game_state.h"

namespace kelv::menu {

std::int32_t QuickWork::get(const std::string& key) const {
    if (const auto it = values.find(key); it != values.end()) return it->second;
    return key == "BestTime" ? static_cast<std::int32_t>(kNoTime) : 0;
}

std::string QuickWork::take_command() {
    std::string taken = command.empty() ? std::string("COMMAND_NOTHING") : command;
    command = "COMMAND_NOTHING";
    return taken;
}

std::shared_ptr<QuickWork> quick_work(const GameState& game) { return game.quick_work; }

} // namespace kelv::menu
