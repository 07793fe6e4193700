/*
 * Turns the steps of a demonstration run into work for the menu viewer. demonstration_check asks
 * autodemo_step for a step, with true for an "autodemo" request and false while a run is active,
 * and play stores it either in the held request or in the game state's next project and argument.
 */
#include "game/menu_pages/menu_demo.h"

#include "game/menu/runtime.h"
#include "game/menu_game/demonstration.h"
#include "game/session/game_state.h"

namespace kelv {

namespace {

bool play(menu::Runtime& runtime, std::optional<menu::RaceRequest>& held, const menu::DemoStep& step) {
    menu::GameState& game = runtime.state();
    if (game.menu_result == "terminate") game.menu_result.clear();
    if (!step.replay.empty()) {
        menu::RaceRequest request;
        request.sequence = "replay";
        request.replay_path = step.replay;
        held = std::move(request);
        game.pending_replay = std::make_shared<menu::PendingReplay>(menu::PendingReplay{step.replay});
        return true;
    }
    game.next_menu_project = step.sequence;
    game.next_menu_arg = step.arg;
    return false;
}

} // namespace

bool demonstration_check(menu::Runtime& runtime, std::optional<menu::RaceRequest>& held) {
    menu::GameState& game = runtime.state();
    if (held && held->sequence == "autodemo") {
        // Dropped first, because play may fill the same slot with a replay request.
        held.reset();
        std::string back = game.next_menu_project;
        if (back.empty()) back = runtime.project_name();
        if (back.empty()) back = "arcade";
        game.last_menu_project = runtime.project_name();
        game.last_sequence = runtime.sequence();
        runtime.set_sequence({});
        // Set before the step is asked for: a menu step then overwrites it in play, while a replay
        // step leaves it as it is.
        game.next_menu_project = back;
        if (const auto step = menu::autodemo_step(runtime, true)) return play(runtime, held, *step);
        return false;
    }
    if (held || !game.demo.active) return false;
    // Read ahead of autodemo_step, which is given the runtime and could change the result.
    const bool terminate = game.menu_result == "terminate";
    if (const auto step = menu::autodemo_step(runtime, false)) return play(runtime, held, *step);
    // A run the menus ended starts the idle timer over.
    if (terminate) runtime.set_last_key_frame(runtime.frame());
    return false;
}

} // namespace kelv
