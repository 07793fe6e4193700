// The settings screen's Controls page: both players' controls screens, background input,
// the on-screen touch controls' settings and the connected devices.

#include "game/screens/settings/settings_screen.h"

#include "engine/input/input_manager.h"
#include "engine/input/touch_config.h"
#include "game/app/app.h"
#include "game/input/input_hooks.h"
#include "game/screens/screens.h"
#include "game/screens/touch_editor.h"

#include <cmath>
#include <string>
#include <utility>

namespace kelv {

namespace {

// Rounds rather than cuts off, because a float step is rarely exact: 0.29f times 100 is just under
// 29 and would otherwise show as 28 %.
std::string whole_percent(float v) {
    return std::to_string(std::lround(static_cast<double>(v) * 100.0)) + " %";
}

} // namespace

void SettingsScreen::controls(App& app) {
    // The page needs an input manager: app.input() must not be null here.
    torv::InputManager& in = *app.input();
    App* a = &app;
    std::string first = in.device_name(0);
    // With touch on, a first player who has nothing but the keyboard is shown as using the touch
    // screen. A connected controller keeps its own name.
    if (app.touch_on() && first == "Keyboard") first = "Touch screen";
    rows_.action("Player 1's controls", std::move(first), "open", [a] {
        a->push(make_controls_screen(*a, 0, false, ControlsSection::None, nullptr));
    });
    rows_.action("Player 2's controls", in.device_name(1), "open", [a] {
        a->push(make_controls_screen(*a, 1, false, ControlsSection::None, nullptr));
    });
    // The row shows what the input manager does now, not what the settings document says.
    rows_.choice("Another window in front", {"The race pauses", "Controllers keep driving"},
                 in.reads_background() ? 1 : 0, [a](std::size_t i) {
                     // The order matters: the manager is changed first, input::save_config then
                     // puts its configuration into the settings, and the app saves them last.
                     a->input()->set_background(i == 1);
                     input::save_config(*a->input(), a->settings());
                     a->save_config();
                 });
    if (app.touch_on()) touch(app);
    rows_.heading("Connected");
    // Holds the names for the whole loop and for the empty check after it, which adds one line so
    // that the heading is never left without a row.
    const std::vector<std::string> names = in.device_names();
    for (const std::string& name : names) rows_.info(name, "");
    if (names.empty()) rows_.info(app.touch_on() ? "Only the touch screen" : "Only the keyboard", "");
}

void SettingsScreen::touch(App& app) {
    using torv::TouchConfig;
    // A copy, so the values the rows show and the record each change starts from do not move while
    // the page is being built.
    const TouchConfig config = app.touch().controls.config;
    App* a = &app;
    // The one apply step of every touch row: the built frame's configuration with one change,
    // taken by the controls and written to section touch.
    const auto apply = edit_copy(config, [a](const TouchConfig& copy) {
        torv::TouchControls& controls = a->touch().controls;
        // configure comes before save because the next line writes the controls' own config, not
        // the copy. What is stored is therefore what the controls hold after taking the change.
        controls.configure(copy);
        controls.config.save(a->settings());
        a->save_config();
    });

    rows_.heading("Touch screen");
    rows_.action("Layout", "", "place, size and hide the controls", [a] { a->push(make_touch_editor_screen()); });
    // The index is cast straight to TouchMode and back, so these texts must stay in the order of
    // the enumerators. A new mode needs its text at the same position.
    rows_.choice("On-screen controls", {"Shown after a touch", "Always shown", "Never shown"},
                 static_cast<std::size_t>(config.mode), apply([](TouchConfig& c, std::size_t i) {
                     c.mode = static_cast<torv::TouchMode>(i);
                 }));
    // As with the mode, the order of the texts is the order of TouchSteering.
    rows_.choice("Steering", {"Drag on the left half", "Tilt the device", "Left and right buttons"},
                 static_cast<std::size_t>(config.steering), apply([](TouchConfig& c, std::size_t i) {
                     c.steering = static_cast<torv::TouchSteering>(i);
                 }));
    // The texts follow the order of TouchPedals.
    rows_.choice("Pedals", {"Higher on the pedal, harder", "As hard as the screen is pressed", "Always all the way"},
                 static_cast<std::size_t>(config.pedals), apply([](TouchConfig& c, std::size_t i) {
                     c.pedals = static_cast<torv::TouchPedals>(i);
                 }));
    // Stored as a fraction and shown as a percentage: the range 0.03 to 0.5 reads as 3 % to 50 %
    // of the screen.
    rows_.slider("Steering drag for full lock", config.steer_range, 0.03f, 0.5f, 0.01f,
                 [](float v) { return whole_percent(v) + " of the screen"; },
                 apply([](TouchConfig& c, float v) { c.steer_range = v; }));
    // Held in degrees already, so the value is only rounded for the text and not multiplied by 100
    // as the fractions are.
    rows_.slider("Tilt for full lock", config.tilt_range, 10.0f, 90.0f, 1.0f,
                 [](float v) { return std::to_string(std::lround(static_cast<double>(v))) + " degrees"; },
                 apply([](TouchConfig& c, float v) { c.tilt_range = v; }));
    rows_.choice("Look around", {"Off", "Drag sideways on the open screen"}, config.look ? 1 : 0,
                 apply([](TouchConfig& c, std::size_t i) { c.look = i == 1; }));
    // The range starts at 0.05, so this slider cannot make the controls fully invisible. Hiding
    // them is a choice of its own above.
    rows_.slider("Controls' opacity", config.opacity, 0.05f, 1.0f, 0.05f, whole_percent,
                 apply([](TouchConfig& c, float v) { c.opacity = v; }));
    // A factor on the normal size: 1.0 reads as 100 %, and the ends are 60 % and 160 %.
    rows_.slider("Controls' size", config.size, 0.6f, 1.6f, 0.05f, whole_percent,
                 apply([](TouchConfig& c, float v) { c.size = v; }));
    rows_.choice("Pedals on the", {"Right, steering on the left", "Left, steering on the right"},
                 config.left_handed ? 1 : 0, apply([](TouchConfig& c, std::size_t i) { c.left_handed = i == 1; }));
}

} // namespace kelv
