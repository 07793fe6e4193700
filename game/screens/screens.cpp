#include "game/screens/screens.h"

#include "game/app/app.h"
#include "game/app/placeholder_screen.h"

namespace kelv {

ScreenPtr make_cars_screen(App&) { return make_placeholder_screen("Cars", "The disc's cars in 3D."); }

ScreenPtr make_courses_screen(App&) { return make_placeholder_screen("Courses", "The disc's courses in 3D."); }

ScreenPtr make_browser_screen(const std::string& path) {
    return make_placeholder_screen("Asset browser", "The asset browser on " + path + ".");
}

ScreenPtr make_database_screen(App&) { return make_placeholder_screen("Car database", "The car database."); }

ScreenPtr make_sweep_screen(const std::string& list, const std::string& out) {
    return make_placeholder_screen("Race sweep", "The races of " + list + ", written to " + out + ".");
}

ScreenPtr make_quick_race_screen(App&) { return make_placeholder_screen("Quick race", "The quick race setup."); }

ScreenPtr make_save_editor(App&, const std::string& path) {
    return make_placeholder_screen("Save editor", path.empty() ? "The save editor." : "The save editor on " + path + ".");
}

} // namespace kelv
