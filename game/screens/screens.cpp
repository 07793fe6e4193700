#include "game/screens/screens.h"

#include "game/app/app.h"
#include "game/app/placeholder_screen.h"

namespace kelv {

namespace {

class SetupScreen final : public Screen {
public:
    void update(App& app, double) override {
        if (app.menu_input().pressed & torv::pad_bit(torv::PadButton::Cross)) app.show_open_dialog();
    }
    void render(App& app, torv::Ui& ui) override {
        ui.fill_round(0, 0, ui.screen_width(), 22, 0, torv::colors::kPanel);
        ui.text(8, 5, "Kelvara", torv::colors::kText);
        ui.text(16, 48, "Drop an image of your Pistaro 4 disc (ISO or CHD) on this window,", torv::colors::kDim);
        ui.text(16, 62, "or start kelv with its path. Cross (Enter) chooses one from a folder.", torv::colors::kDim);
        if (!app.disc_error().empty()) ui.text(16, 90, app.disc_error(), torv::colors::kBad);
    }
};

} // namespace

ScreenPtr make_hub_screen(bool cars_and_courses) {
    return make_placeholder_screen(cars_and_courses ? "Cars and courses" : "Home", "The home screen.");
}

ScreenPtr make_setup_screen() { return std::make_unique<SetupScreen>(); }

ScreenPtr make_browser_screen(const std::string& path) {
    return make_placeholder_screen("Asset browser", "The asset browser on " + path + ".");
}

ScreenPtr make_database_screen(App&) { return make_placeholder_screen("Car database", "The car database."); }

ScreenPtr make_settings_screen(App&, int page, const std::string& path) {
    std::string note = "The settings, page " + std::to_string(page) + ".";
    if (!path.empty()) note += "\nMod archive: " + path;
    return make_placeholder_screen("Settings", note);
}

ScreenPtr make_sweep_screen(const std::string& list, const std::string& out) {
    return make_placeholder_screen("Race sweep", "The races of " + list + ", written to " + out + ".");
}

ScreenPtr make_quick_race_screen(App&) { return make_placeholder_screen("Quick race", "The quick race setup."); }

ScreenPtr make_save_editor(App&, const std::string& path) {
    return make_placeholder_screen("Save editor", path.empty() ? "The save editor." : "The save editor on " + path + ".");
}

} // namespace kelv
