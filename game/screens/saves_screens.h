#pragma once

// The saves screen and the chooser of an earlier game's save, as the running menus hand them
// over, and the sibling product's data folder that the transfer natives search.
//
// The saves screen lists the save library's memory-card folders with a page per game: play
// or load it, export it into a new card image, edit it, delete it (a second press deletes);
// on the list start a new game on a new card, save the running game, import a card image
// into a new card. Without hooks it reaches the game screen by its name "game" in the App's
// screen table. A failed import or export changes no existing card. Outside bytes come in
// only through the card import. Main thread only; the file dialogs answer into a FileWindow
// that the update polls.

#include "game/app/screen.h"
#include "game/menu/transfer.h"

#include <functional>
#include <optional>
#include <string>

namespace kelv {

class App;

// The running menus' hooks; all empty from the home screen and the settings.
struct SavesHooks {
    std::function<std::string()> save_now;                   // the error text, empty when it saved
    std::function<void(const std::string& card)> load_card;  // restart the menus on that card
    std::function<void(const std::string& card)> start_from; // a new game on that new, empty card
};

ScreenPtr make_saves_screen(App& app, SavesHooks hooks);
// The save-folder product code of the open disc; without one that of the newest full-edition
// disc of the disc library, or empty when there is none.
std::string default_product_code(const App& app);
// The App's saves folder without its trailing separators.
std::string saves_folder(const App& app);
// The file name an export proposes: the player's name, "VX4" without one, and ".ps2".
std::string export_file_name(const std::string& player_name);

// Lists the choice's games; `answer` gets the one picked or none, exactly once (none when the
// screen goes without an answer).
ScreenPtr make_earlier_saves_screen(menu::TransferChoice choice,
                                    std::function<void(std::optional<save::EarlierGame>)> answer);

// "KELV_TORV_DIR", else the sibling product's folder under "HOME"; empty unless it names an
// existing folder.
std::string torv_data_dir();

} // namespace kelv
