#include "game/menu/card.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/session/game_state.h"

#include <numeric>
#include <random>

namespace kelv::menu {

std::int32_t card_replay_pick(Runtime& runtime, std::string& path) {
    path.clear();
    const std::shared_ptr<GameNatives> natives = natives_of(runtime);
    if (!natives || !natives->card_replays) return 0;
    const std::optional<std::vector<std::string>> list = natives->card_replays();
    if (!list || list->empty()) return 0;
    const std::size_t n = std::min<std::size_t>(list->size(), INT32_MAX);
    DemoState& demo = runtime.state().demo;
    if (demo.play_list_counter < 0 || static_cast<std::size_t>(demo.play_list_counter) >= n) demo.play_list_counter = 0;
    std::size_t at = static_cast<std::size_t>(demo.play_list_counter);
    ++demo.play_list_counter;
    if (runtime.state().option_text("replay_play_mode") == "SHUFFLE") {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Fisher-Yates with plain modulo draws: the same seed gives the same order everywhere.
        std::mt19937 twister(demo.seed);
        for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[twister() % i]);
        at = order[at];
    }
    path = (*list)[at];
    return static_cast<std::int32_t>(n);
}

} // namespace kelv::menu
