#pragma once

// What the running menus ask of the application besides races, each handed to the screen
// that serves it, and the game screen's presence. Callbacks given to those screens hold the
// viewer's alive token weakly and do nothing once the viewer is gone.

#include "game/net/presence_text.h"
#include "game/race/flow/race_start.h"
#include "game/screens/saves_screens.h"
#include "game/session/race_request.h"

#include <functional>
#include <memory>
#include <deque>
#include <string>
#include <vector>

namespace kelv {

class App;

namespace menu {
class LiveWidget;
class Runtime;
}

// The viewer's restart: leave the menus and boot them again on a card or from a start text.
using MenuRestart = std::function<void(const std::string& card, const std::string& start)>;

// The saves screen's hooks over the viewer: save now, load from a card and start a new game
// on a new, empty card (both restart with the card and no start text). They act on the
// Runtime that `runtime_of` gives while `alive` locks, and do nothing (save now: an error
// text) after.
SavesHooks menu_saves_hooks(const std::weak_ptr<int>& alive, std::function<menu::Runtime*()> runtime_of,
                            MenuRestart restart);

// The menus' saves-screen request (read and cleared): pushes the saves screen with its three
// hooks, which act on the Runtime that `runtime_of` gives while `alive` locks. False when
// there was none.
bool hand_saves_screen(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                       std::function<menu::Runtime*()> runtime_of, MenuRestart restart);

// A pending transfer choice: pushes the earlier-saves chooser, whose answer goes to the
// Runtime that `runtime_of` gives while `alive` locks. False when none was pending.
bool hand_transfer_choice(App& app, menu::Runtime& runtime, const std::weak_ptr<int>& alive,
                          std::function<menu::Runtime*()> runtime_of);

// Stops the menu music and stream and pushes the photo shoot for the request over the Runtime.
void hand_photo_shoot(App& app, menu::Runtime& runtime, const menu::RaceRequest& request);

// Whether a held request is a race the menus start at once (with a GPU context).
bool races_at_once(const std::string& sequence);

// The race start of a request: the request, course, car, paint, at least 1 car, laps 3 when
// not above 0.
RaceStart race_start_of(const menu::RaceRequest& request);
// What a race asks of the menus, served by `runtime` (not owned: the viewer keeps it while
// the race runs): the result drops the game state's next sequence, the project finishes.
// Pages are drawn with a painter of `app` (none: they draw nothing), a page's course map
// through the race's map hook with race_map_marks.
std::shared_ptr<RaceMenus> race_menus_of(menu::Runtime& runtime, App* app = nullptr);
// The menus of a scripted race, which own their Runtime: region "us" and language "US" (the
// disc's region, country and save code when one is open), the App's virtual file system and
// save folder, booted; throws what the Runtime's boot throws.
std::shared_ptr<RaceMenus> make_own_race_menus(App& app);
// A course map widget's marks: none unless "display_main_point" is true; then for
// "logger_a" and "logger_b", each when true, a mark at its "x" and "z" members appended to
// the name (integers or numbers), Track B for "logger_b".
std::vector<MapMark> race_map_marks(const menu::LiveWidget& widget);
// A test drive's course: a label beginning "r_" without a file "crs/" + label loses those
// two characters.
std::string test_drive_course(const std::string& course, const std::function<bool(const std::string&)>& exists);

// The game screen's presence: the menu page's text, overridden by an open lobby.
bool menu_viewer_presence(const std::string& project, const std::string& page, net::PresenceText& text);

// The notes a game screen shows in red: of the last 6, those holding "stopped:" or
// "script error".
std::vector<std::string> failure_notes(const std::deque<std::string>& notes);

// Logs "Menus: %zu mod cars added (%s ...)" when the refresh added any.
void refresh_menu_mod_cars(menu::Runtime& runtime);

} // namespace kelv
