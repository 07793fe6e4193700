#pragma once

// The saves screen and the chooser of an earlier game's save, as the running menus hand them
// over, and the sibling product's data folder that the transfer natives search.

#include "game/app/screen.h"
#include "game/menu/transfer.h"

#include <functional>
#include <optional>
#include <string>

namespace kelv {

class App;

// The running menus' hooks; all empty from the home screen.
struct SavesHooks {
    std::function<std::string()> save_now;                 // the error text, empty when it saved
    std::function<void(const std::string& card)> load_card; // restart the menus on that card
    std::function<void(const std::string& start)> start_from;
};

ScreenPtr make_saves_screen(App& app, SavesHooks hooks);

// Lists the choice's games; `answer` gets the one picked or none, exactly once (none when the
// screen goes without an answer).
ScreenPtr make_earlier_saves_screen(menu::TransferChoice choice,
                                    std::function<void(std::optional<save::EarlierGame>)> answer);

// "KELV_TORV_DIR", else the sibling product's folder under "HOME"; empty unless it names an
// existing folder.
std::string torv_data_dir();

} // namespace kelv
