/*
 * Ties each screen name to a function that builds that screen, so callers can open screens by name
 * without knowing their constructors. Each maker takes the application and the shared arguments
 * and passes on just what its screen needs. Nothing is built until a maker is called.
 */
#include "game/shell/screen_table.h"

#include "engine/base/log.h"
#include "game/menu_pages/menu_handoffs.h"
#include "game/menu_pages/menu_pages.h"
#include "game/online/online_screens.h"
#include "game/race/screen/race_screen.h"
#include "game/race_setup/race_setup.h"
#include "game/screens/screens.h"

namespace kelv::shell {

// The makers capture nothing, so the returned table depends on no local state and can be copied or
// kept freely.
ScreenTable screen_table() {
    using A = const ScreenArgs&;
    return {
        // game/screens
        {"hub", [](App&, A a) { return make_hub_screen(a.flag); }},
        {"setup", [](App&, A) { return make_setup_screen(); }},
        {"browser", [](App&, A a) { return make_browser_screen(a.path); }},
        {"controls", [](App& app, A) { return make_controls_screen(app, 0, false, 0, nullptr); }},
        {"database", [](App& app, A) { return make_database_screen(app); }},
        {"settings", [](App& app, A a) { return make_settings_screen(app, a.page, a.path); }},
        {"sweep", [](App&, A a) { return make_sweep_screen(a.path, a.out); }},
        {"quickrace", [](App& app, A) { return make_quick_race_screen(app); }},
        {"saveeditor", [](App& app, A a) { return make_save_editor(app, a.path); }},
        // game/menu_pages
        {"menus", [](App& app, A) { return make_menu_viewer(app); }},
        {"game", [](App& app, A a) { return make_game_screen(app, a.path); }},
        {"online_game", [](App& app, A) { return make_online_game_screen(app); }},
        // game/race
        {"race", [](App& app, A a) -> ScreenPtr {
             // Building the race screen may throw. By default the error is logged and a null
             // screen returned, so whoever calls this maker must handle null.
             try {
                 return make_race_screen(app, make_own_race_menus);
             } catch (const std::exception& e) {
                 // With the flag set the same exception goes on to the caller instead of being
                 // logged here.
                 if (a.flag) throw;
                 torv::log_message(torv::LogLevel::Error, "Drive: %s", e.what());
                 return nullptr;
             }
         }},
        // game/online
        {"online", [](App& app, A) { return make_online_script_screen(app); }},
    };
}

} // namespace kelv::shell
