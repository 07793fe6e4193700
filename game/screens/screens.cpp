/*
 * Makes two of the program's screens as placeholders: neither uses the App, and the save editor
 * only quotes its path.
 */
#include "game/screens/screens.h"

#include "game/app/app.h"
#include "game/app/placeholder_screen.h"

namespace kelv {

ScreenPtr make_database_screen(App&) { return make_placeholder_screen("Car database", "The car database."); }

ScreenPtr make_save_editor(App&, const std::string& path) {
    return make_placeholder_screen("Save editor", path.empty() ? "The save editor." : "The save editor on " + path + ".");
}

} // namespace kelv
