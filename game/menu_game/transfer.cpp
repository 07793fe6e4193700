#include "game/menu/transfer.h"

#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"

namespace kelv::menu {

std::optional<TransferChoice> take_transfer_choice(Runtime& runtime) {
    const auto natives = natives_of(runtime);
    if (!natives || !natives->transfer || !natives->transfer->pending) return std::nullopt;
    std::optional<TransferChoice> choice = std::move(natives->transfer->pending);
    natives->transfer->pending.reset();
    return choice;
}

void answer_transfer_choice(Runtime& runtime, std::optional<save::EarlierGame> game) {
    const auto natives = natives_of(runtime);
    if (!natives || !natives->transfer || !natives->transfer->awaiting) return;
    TransferState& state = *natives->transfer;
    if (!game) state.declined = true;
    runtime.note(game ? "transfer: " + game->name + " (" + game->source + ")" : std::string("transfer: nothing chosen"));
    state.chosen[static_cast<std::size_t>(state.asking)] = std::move(game);
    state.awaiting = false;
}

} // namespace kelv::menu
