/*
 * Lets one player set up controller, wheel, force feedback, rumble and bindings, and shows live
 * what the race would read from them. Each update handles a running capture first, then lays the
 * rows out from the current settings, lets them act, and lays them out again. Rows change the
 * input manager, the wheel settings or the game's options at once; the configuration is written
 * when the player leaves. Binding a control spans several frames: start opens the capture, update
 * polls it to its end and then waits for the buttons to be let go.
 */
#include "game/screens/controls_screen.h"

#include "game/screens/screens.h"

#include "engine/input/input_manager.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/app/game_options.h"
#include "game/input/input_hooks.h"
#include "game/input/port_config.h"
#include "game/input/race_input.h"
#include "game/screens/page_header.h"
#include "game/screens/page_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

namespace kelv {

using torv::InputManager;
using torv::InputSource;
using torv::PadAxis;
using torv::PadButton;
using torv::PadTarget;
using torv::pad_bit;

std::string percent(float v) {
    return std::to_string(static_cast<long long>(std::lround(static_cast<double>(v) * 100.0))) + "%";
}

// The margins around 1 take in values that float steps leave slightly off, so 1.0000001 still
// reads as "as you steer". 1.5 reads as "1.50, finer near the center".
std::string steering_response_text(float v) {
    const char* form = v > 1.001f ? "%.2f, finer near the center"
                     : v < 0.999f ? "%.2f, quicker off the center"
                                  : "%.2f, as you steer";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, form, static_cast<double>(v));
    return buffer;
}

// Cuts off the fraction, so 899.9 reads as "899 degrees". Infinity and NaN become 0, and the clamp
// keeps the cast to an integer within range, as casting a double that does not fit is undefined.
std::string rotation_text(float v) {
    const double whole = std::isfinite(v) ? std::trunc(static_cast<double>(v)) : 0.0;
    return std::to_string(static_cast<long long>(std::clamp(whole, -1e9, 1e9))) + " degrees";
}

// Turns a key's name into words. Two letters name a whole stick ("LX" is "Left stick"); a third
// gives the direction, F for left or up and anything else for right or down, so "RYF" is "Right
// stick up". Other names keep their first letter and lose their capitals: "CROSS" becomes "Cross",
// and "L1" stays as it is.
std::string key_text(std::string_view name) {
    if ((name.size() == 2 || name.size() == 3) && (name[0] == 'L' || name[0] == 'R') &&
        (name[1] == 'X' || name[1] == 'Y')) {
        std::string out = name[0] == 'L' ? "Left stick" : "Right stick";
        if (name.size() == 3) {
            const bool f = name[2] == 'F';
            out += name[1] == 'X' ? (f ? " left" : " right") : (f ? " up" : " down");
        }
        return out;
    }
    std::string out(name);
    // Starts at 1 to leave the first letter alone. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which a plain char can hold.
    for (std::size_t i = 1; i < out.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

std::string keys_text(const std::vector<std::string>& keys) {
    if (keys.empty()) return "none";
    std::string out;
    for (const std::string& k : keys) {
        if (!out.empty()) out += ", ";
        out += key_text(k);
    }
    return out;
}

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

PadTarget button_target(PadButton b) {
    PadTarget t;
    t.kind = PadTarget::Kind::button;
    t.button = b;
    return t;
}

PadTarget axis_target(PadAxis a, InputSource::Half half) {
    PadTarget t;
    t.kind = PadTarget::Kind::axis;
    t.axis = a;
    t.half = half;
    return t;
}

std::string on_off(bool on) { return on ? "on" : "off"; }

// Rows and their callbacks are rebuilt constantly, so nothing that must last may live in them: the
// capture, the flags and the wheel settings are members. Callbacks hold plain pointers to the
// input manager and to options; options is declared before rows and so outlives them.
class ControlsScreen final : public Screen {
public:
    // What one row binds. An action of 0 or more means a chord of inputs held together, and target
    // is then unused. With -1 the target counts, looked up in the menu profile if menu is set and
    // in the race profile otherwise.
    struct Binding {
        std::string label;
        PadTarget target;
        bool menu = false;
        int action = -1;
    };

    // Any index above 0 means the second player and the rest mean the first. Without options from
    // the caller the saved game's are fetched; the other methods use options without a null check.
    ControlsScreen(App& app, int player_index, bool from_game, ControlsSection section,
                   std::shared_ptr<GameOptions> given)
        : player(player_index > 0 ? 1 : 0), back_to_game(from_game), options(std::move(given)) {
        if (!options) options = std::shared_ptr<GameOptions>(saved_game_options(app));
        wheel = input::WheelSettings::load(app.settings());
        // The texts have to match the labels in build letter for letter, because update finds the
        // row by comparing them.
        switch (section.value) {
        case ControlsSection::Wheel: focus_label = "Wheel driven as"; break;
        case ControlsSection::Rumble: focus_label = "Rumble"; break;
        case ControlsSection::ActiveSteering: focus_label = "Active steering"; break;
        default: break;
        }
    }

    ~ControlsScreen() override = default;

    bool menu_input_any_device() const override { return true; }

    void update(App& app, double dt) override {
        InputManager& in = *app.input();
        const torv::MenuInput& keys = app.menu_input();
        // Runs before the capture code, which returns early, so a motor test still ends on time
        // while a control is being bound. The zero rumble is sent once, in the frame in which the
        // time runs out.
        if (motor_test > 0) {
            motor_test -= dt;
            if (motor_test > 0) {
                in.set_rumble(player, torv::PadRumble{160, 160});
            } else {
                motor_test = 0;
                in.set_rumble(player, torv::PadRumble{0, 0});
            }
        }
        // Each poll has three outcomes: an input arrived and is bound, the capture is still
        // running and the frame ends here, or it was given up and the old binding stays. The first
        // and last both go on to close the capture below.
        if (capturing) {
            if (capture.action < 0) {
                if (std::optional<InputManager::Capture> got = in.poll_capture()) {
                    if (capture.menu) in.bind(player, capture.target, got->source, replace, got->rest);
                    else in.bind_race(player, capture.target, got->source, replace, got->rest);
                    changed = true;
                } else if (in.capturing()) {
                    return;
                }
            } else {
                if (std::optional<std::vector<InputSource>> chord = in.poll_chord()) {
                    torv::Chord c;
                    c.inputs = std::move(*chord);
                    in.player(player).actions.bind(static_cast<torv::PadAction>(capture.action), c, replace);
                    // The chord just bound is probably still held down; without this its action
                    // could count as held or pressed straight away.
                    drop_held(in, capture.action);
                    changed = true;
                } else if (in.capturing()) {
                    return;
                }
            }
            capturing = false;
            // The button just bound may also be a menu button. Waiting for its release keeps that
            // same press from confirming a row or leaving the page.
            wait_release = true;
            return;
        }
        constexpr std::uint16_t kReleaseButtons =
            pad_bit(PadButton::Triangle) | pad_bit(PadButton::Cross) | pad_bit(PadButton::Square);
        if (wait_release) {
            wait_release = (keys.held & kReleaseButtons) != 0;
            // Lays out the rows while waiting, so the new binding replaces "press it now" without
            // a delay.
            build(app);
            return;
        }
        build(app);
        if (!focus_label.empty()) {
            // Taken out on the first try, so the focus is moved once and the player is free
            // afterwards. If no row has the label, as with the wheel's row when no wheel steers,
            // the focus stays where it was.
            const std::string label = std::exchange(focus_label, {});
            for (std::size_t i = 0; i < rows.rows.size(); ++i)
                if (rows.rows[i].label == label) {
                    rows.focus = static_cast<int>(i);
                    break;
                }
        }
        if (keys.pressed & pad_bit(PadButton::Triangle)) {
            // Nothing may follow in this frame, since leave can have popped the screen.
            leave(app, in);
            return;
        }
        // A press of Select on a binding row clears it instead of going to the rows. On other rows
        // it is passed on to rows.update.
        if ((keys.pressed & pad_bit(PadButton::Select)) && focused_binding()) {
            clear(in, *focused_binding());
            changed = true;
        } else if (rows.update(app).acted) {
            changed = true;
        }
        // Shows the effect of the action in the same frame. It is also what puts "press it now" on
        // a row: start has set capturing by now, and the following frames return before any build
        // until the capture ends.
        build(app);
    }

    void render(App& app, torv::Ui& ui) override {
        const InputManager& in = *app.input();
        page_header(app, ui, "PLAYER " + std::to_string(player + 1) + "'S CONTROLS", in.device_name(player),
                    back_to_game ? "< Back to game" : "< Back");
        rows.render(ui, torv::UiRect{20, 28, 410, 307}, true);
        summary(in, ui);
        if (capturing) {
            ui.footer("Press it now (Esc: leave it as it is)");
        } else {
            std::string text = rows.hint();
            if (focused_binding()) text += "  {Select|Delete}: clear";
            if (!text.empty()) text += "  ";
            text += back_to_game ? "{Triangle}: keep and go back to the game" : "{Triangle}: keep and go back";
            ui.footer(text);
        }
        // For a chord the inputs held so far are shown, so the player can see the combination grow
        // before it is accepted.
        if (capturing && capture.action >= 0 && !in.chord_held().empty())
            ui.text_right(626, 330, in.describe(player, in.chord_held()), torv::colors::kAccent);
    }

    // Lays out every row again from the live state.
    void build(App& app) {
        // bindings is cleared together with the rows because both are addressed by the same index;
        // pointers from focused_binding do not survive this.
        InputManager& in = *app.input();
        rows.rows.clear();
        bindings.clear();
        const bool on_wheel = in.wheel_steering(player);
        // True when the game's options can be read. It guards the reads of the port and of the
        // steering options below; without it those rows give way to an explanation or are left
        // out.
        const bool game = options->state() != nullptr;
        const bool pad = in.player(player).kind == torv::DeviceKind::gamepad;
        const torv::ForceFeedbackConfig ffb = in.feedback().config;
        InputManager* input = &in;
        const int p = player;
        // Makes a row callback that copies the whole configuration as it was at this build,
        // changes one field and writes it all back. The rows must therefore be rebuilt after a
        // change, or the next callback would bring old values back.
        auto set_ffb = [input, ffb](auto change) {
            return [input, ffb, change](auto value) {
                torv::ForceFeedbackConfig copy = ffb;
                change(copy, value);
                input->feedback().config = copy;
            };
        };

        const std::string filter = in.player(player).controller;
        Pairs devices{{"auto", "Automatic"}};
        // Sees the entries added so far, so two controllers of the same name give one entry.
        auto listed = [&devices](const std::string& key) {
            return std::any_of(devices.begin(), devices.end(), [&key](const auto& d) { return d.first == key; });
        };
        for (const std::string& name : in.device_names())
            if (!listed(name)) devices.emplace_back(name, name);
        // A chosen controller that is unplugged is still listed, otherwise the row would have no
        // entry for the current setting.
        if (filter != InputManager::kKeyboardOnly && filter != "auto" && !listed(filter))
            devices.emplace_back(filter, filter + " (not connected)");
        devices.emplace_back(InputManager::kKeyboardOnly, "Keyboard only");
        rows.pick("Controller", devices, filter, [input, p](const std::string& key) { input->set_device_filter(p, key); });

        if (!on_wheel) {
            Pairs layouts{{"modern", "Modern"}, {"vx3", "Pistaro 4 original"}};
            // "Custom" is offered while custom race bindings are in use or when the player has
            // some to go back to.
            if (in.is_race_custom(player) || in.has_custom(player, true)) layouts.emplace_back("custom", "Custom");
            rows.pick("Race controls", layouts,
                      in.is_race_custom(player) ? std::string("custom") : in.player(player).bindings.race_layout,
                      [input, p](const std::string& key) {
                          if (key == "custom") input->use_custom(p, true);
                          else input->set_race_layout(p, key);
                      });
        }
        rows.slider("Steering dead zone", in.steering_deadzone(player), 0.0f, 0.3f, 0.01f, percent,
                    [input, p](float v) { input->set_steering_deadzone(p, v); });
        rows.slider("Steering response", in.steering_curve(player), 0.1f, 2.5f, 0.05f, steering_response_text,
                    [input, p](float v) { input->set_steering_curve(p, v); });

        if (on_wheel) {
            // These rows edit the screen's own copy of the wheel settings. The summary reads that
            // copy at once, but it is saved in leave.
            input::WheelSettings* w = &wheel;
            rows.pick("Wheel driven as", {{"3", "Driving Force Pro (900 degrees)"}, {"2", "Driving Force (200 degrees)"}},
                      std::to_string(static_cast<int>(wheel.kind)), [w](const std::string& key) {
                          w->kind = key == "2" ? input::Device::jaguar : input::Device::cheetah;
                      });
            rows.slider("Wheel's rotation, as its driver has it", wheel.rotation, 180.0f, 1440.0f, 30.0f, rotation_text,
                        [w](float v) { w->rotation = v; });
            // With the game's options at hand, feedback counts as on when both the shared setting
            // and the player's own option say so. The shared setting alone decides otherwise.
            const bool feedback_on =
                game ? ffb.wheel && input::get_option(options->port(player), "WHEEL FEEDBACK") : ffb.wheel;
            GameOptions* opts = options.get();
            rows.pick("Force feedback", {{"off", "None"}, {"on", "From the road"}}, on_off(feedback_on),
                      [input, opts, game, p, ffb](const std::string& key) {
                          // Switching off with the game's options present clears just the player's
                          // option and leaves the shared setting alone. Switching on sets both,
                          // because the row shows "on" only if both are.
                          if (game) opts->set_wheel_feedback(p, key == "on");
                          if (key == "on" || !game) {
                              torv::ForceFeedbackConfig copy = ffb;
                              copy.wheel = key == "on";
                              input->feedback().config = copy;
                          }
                      });
            rows.pick("Force model", {{"auto", "Automatic (Modern)"}, {"modern", "Modern"}, {"vx3", "Pistaro 4 original"}},
                      ffb.wheel_mode,
                      set_ffb([](torv::ForceFeedbackConfig& c, const std::string& key) { c.wheel_mode = key; }));
            rows.slider("Strength", ffb.strength, 0.0f, 2.0f, 0.05f, percent,
                        set_ffb([](torv::ForceFeedbackConfig& c, float v) { c.strength = v; }));
            rows.slider("Steering force", ffb.steering, 0.0f, 1.0f, 0.05f, percent,
                        set_ffb([](torv::ForceFeedbackConfig& c, float v) { c.steering = v; }));
            rows.slider("Centering spring", ffb.spring, 0.0f, 1.0f, 0.05f, percent,
                        set_ffb([](torv::ForceFeedbackConfig& c, float v) { c.spring = v; }));
            // The understeer row is left out for the "vx3" model, so the number of rows depends on
            // the mode picked above.
            if (ffb.wheel_mode != "vx3")
                rows.slider("Lighter in understeer by", ffb.understeer, 0.0f, 1.0f, 0.05f, percent,
                            set_ffb([](torv::ForceFeedbackConfig& c, float v) { c.understeer = v; }));
            rows.pick("Force's direction", {{"off", "As the wheel gives it"}, {"on", "The other way"}}, on_off(ffb.invert),
                      set_ffb([](torv::ForceFeedbackConfig& c, const std::string& key) { c.invert = key == "on"; }));
        }

        Pairs rumble;
        // "Off" belongs to the game's vibration option, so it is offered just when that option can
        // be written.
        if (game) rumble.emplace_back("off", "Off");
        rumble.insert(rumble.end(), {{"auto", "Automatic (Modern)"}, {"modern", "Modern"}, {"vx3", "Pistaro 4 original"}});
        {
            GameOptions* opts = options.get();
            const bool vibration_off = game && !input::get_option(options->port(player), "VIBRATION");
            rows.pick("Rumble", rumble, vibration_off ? std::string("off") : in.player(player).rumble_mode,
                      [input, opts, game, p](const std::string& key) {
                          // Off leaves rumble_mode as it was; any other entry switches vibration
                          // on and stores the mode. While vibration is off the row shows "off",
                          // whatever mode is stored.
                          if (game) opts->set_vibration(p, key != "off");
                          if (key != "off") input->player(p).rumble_mode = key;
                      });
        }

        if (!on_wheel) {
            rows.pick("Triggers", {{"off", "Free"}, {"on", "Brake resistance, the edge of grip"}}, on_off(ffb.triggers),
                      set_ffb([](torv::ForceFeedbackConfig& c, const std::string& key) { c.triggers = key == "on"; }));
            if (ffb.triggers)
                rows.slider("Brake trigger's resistance", ffb.trigger_force, 0.0f, 1.0f, 0.05f, percent,
                            set_ffb([](torv::ForceFeedbackConfig& c, float v) { c.trigger_force = v; }));
            // Sets the time in seconds; update drives the motors from the next frame on and stops
            // them.
            rows.action("Try the motors", "half a second", "try", [this] { motor_test = 0.5; });
            if (pad) {
                const PadTarget steer = axis_target(PadAxis::LX, InputSource::Half::whole);
                const torv::Profile& race = in.race_profile(player);
                // Tilt steering has no flag of its own: it is on when the race profile binds a
                // tilt source to the whole steering axis.
                const bool tilt = std::any_of(race.bindings.begin(), race.bindings.end(), [&steer](const torv::Binding& b) {
                    return b.target == steer && b.source.kind == InputSource::Kind::tilt;
                });
                rows.pick("Tilting the controller", {{"off", "Does nothing"}, {"on", "Steers"}}, on_off(tilt),
                          [input, p, steer](const std::string& key) {
                              if (key == "on") {
                                  InputSource source;
                                  source.kind = InputSource::Kind::tilt;
                                  // The false adds tilt next to what already steers, so the stick
                                  // keeps working.
                                  input->bind_race(p, steer, source, false, 0);
                              } else {
                                  input->clear_race_target(p, steer, torv::BindingSet::keyboard);
                              }
                          });
            }
        }
        rows.pick("Keyboard", {{"off", "Does nothing while a controller is there"}, {"on", "Also drives"}},
                  on_off(in.player(player).keyboard),
                  [input, p](const std::string& key) { input->player(p).keyboard = key == "on"; });

        rows.heading("Steering (the game's own options)");
        if (game) steering_rows(player);
        else rows.info(options->why(), "");

        rows.heading("Race controls");
        const bool game_layout = in.player(player).race_reads_menu;
        // When the race takes its layout from the game, the controls are listed read-only and can
        // just be restored here. A steering wheel gets the rows that can be bound, whatever that
        // setting says.
        if (!on_wheel && game_layout) {
            if (game) {
                game_layout_rows(player);
                GameOptions* opts = options.get();
                const bool keys_changed = options->keys_changed(player);
                rows.action("Restore the game's layout", keys_changed ? "changed in your saved game" : "as it comes",
                            "restore", [opts, p] { opts->restore_keys(p); })
                    .enabled = keys_changed;
            } else {
                rows.info("As your saved game has them", "");
                if (!options->why().empty()) rows.info(options->why(), "");
            }
        } else {
            const auto whole = InputSource::Half::whole;
            // The whole axis and its two halves are separate targets, so a stick can be bound in
            // the first row and a key for each side in the next two.
            binding_row(in, {"Steer (an axis)", axis_target(PadAxis::LX, whole)});
            binding_row(in, {"Steer left", axis_target(PadAxis::LX, InputSource::Half::negative)});
            binding_row(in, {"Steer right", axis_target(PadAxis::LX, InputSource::Half::positive)});
            binding_row(in, {"Accelerate", button_target(PadButton::Cross)});
            binding_row(in, {"Brake", button_target(PadButton::Square)});
            binding_row(in, {"Handbrake", button_target(PadButton::Circle)});
            binding_row(in, {"Reverse", button_target(PadButton::Triangle)});
            if (on_wheel) {
                binding_row(in, {"Right paddle", button_target(PadButton::R1)});
                binding_row(in, {"Left paddle", button_target(PadButton::L1)});
                binding_row(in, {"Lever: shift up", button_target(PadButton::R2)});
                binding_row(in, {"Lever: shift down", button_target(PadButton::L2)});
                // The true puts this in the menu profile with Select as its target, the same one
                // as the "Select" row further down. Binding or clearing either row changes both.
                binding_row(in, {"Change view", button_target(PadButton::Select), true});
                binding_row(in, {"Look back (wheel's Down)", button_target(PadButton::Down)});
                binding_row(in, {"Ghost (wheel's Up)", button_target(PadButton::Up)});
                binding_row(in, {"Pause", button_target(PadButton::Start)});
                binding_row(in, {"Nitrous", torv::extra_control(0)});
            } else {
                binding_row(in, {"Shift up", button_target(PadButton::R2)});
                binding_row(in, {"Shift down", button_target(PadButton::L2)});
                binding_row(in, {"Change view", button_target(PadButton::R1)});
                binding_row(in, {"Look back", button_target(PadButton::L1)});
                binding_row(in, {"Nitrous", button_target(PadButton::Down)});
                binding_row(in, {"Ghost", button_target(PadButton::Up)});
                binding_row(in, {"Pause", button_target(PadButton::Start)});
            }
        }
        // Selects the current layout by its own name again, which drops the player's changes in
        // favour of that layout.
        rows.action("Every race control", in.is_race_custom(player) ? "as bound here" : "as it comes", "as it comes",
                    [input, p] { input->set_race_layout(p, input->player(p).bindings.race_layout); });

        rows.heading("Songs (any buttons or keys, held together)");
        // The last number is the action whose chords the row edits, 0 or 1; the empty target is
        // not looked at.
        binding_row(in, {"Next song", {}, false, 0});
        binding_row(in, {"Song before", {}, false, 1});

        rows.heading("Menu buttons");
        static const std::pair<const char*, PadButton> kMenu[] = {
            {"Cross (confirm)", PadButton::Cross}, {"Triangle (back)", PadButton::Triangle},
            {"Circle", PadButton::Circle},         {"Square", PadButton::Square},
            {"Up", PadButton::Up},                 {"Down", PadButton::Down},
            {"Left", PadButton::Left},             {"Right", PadButton::Right},
            {"L1", PadButton::L1},                 {"R1", PadButton::R1},
            {"L2", PadButton::L2},                 {"R2", PadButton::R2},
            {"Start", PadButton::Start},           {"Select", PadButton::Select},
        };
        for (const auto& [label, button] : kMenu) binding_row(in, {label, button_target(button), true});
        rows.action("Every menu button", in.is_custom(player) ? "as bound here" : "as it comes", "as it comes",
                    [input, p] { input->reset_bindings(p); });
        // Adds empty entries for the rows after the last binding, so both lists end with the same
        // length.
        bindings.resize(rows.rows.size());
    }

    // The four rows of the game's own steering options.
    void steering_rows(int p) {
        GameOptions* opts = options.get();
        rows.pick("Active steering", {{"off", "Not used"}, {"on", "Helps against spins"}},
                  on_off(opts->active_steering(p)),
                  [opts, p](const std::string& key) { opts->set_active_steering(p, key == "on"); });
        rows.pick("Steering type (VX FORCE, Driving Force)",
                  {{"AMATEUR", "Amateur"}, {"PROFESSIONAL", "Professional"}, {"SIMULATION", "Simulation"}},
                  opts->steering_type(p), [opts, p](const std::string& key) { opts->set_steering_type(p, key); });
        rows.pick("Power assist (Driving Force Pro)", {{"off", "None"}, {"on", "Assisted"}},
                  on_off(opts->power_assist(p)),
                  [opts, p](const std::string& key) { opts->set_power_assist(p, key == "on"); });
        // The option is a number, but the row knows two values: anything above 0 is shown as
        // strong, and picking writes 0 or 1.
        rows.pick("Force strength (Driving Force Pro)", {{"0", "Weak"}, {"1", "Strong"}},
                  opts->force_strength(p) > 0 ? "1" : "0",
                  [opts, p](const std::string& key) { opts->set_force_strength(p, key == "1" ? 1 : 0); });
    }

    // The read-only rows of the game's own button layout of the pad.
    void game_layout_rows(int p) {
        using input::AxisAction;
        using input::ButtonAction;
        const input::DeviceConfig& pad = options->port(p)[input::Device::pad];
        const input::Device d = input::Device::pad;
        // An action can sit on an axis and on a button at once in the game's layout. This lists
        // the axis keys first, then the button keys.
        auto both = [&pad, d](AxisAction a, ButtonAction b) {
            std::vector<std::string> keys = input::keys_with(pad, d, a);
            std::vector<std::string> more = input::keys_with(pad, d, b);
            keys.insert(keys.end(), more.begin(), more.end());
            return keys;
        };
        rows.info("Steer", keys_text(input::keys_with(pad, d, AxisAction::steer)));
        rows.info("Steer left", keys_text(input::keys_with(pad, d, ButtonAction::lsteer)));
        rows.info("Steer right", keys_text(input::keys_with(pad, d, ButtonAction::rsteer)));
        rows.info("Accelerate", keys_text(both(AxisAction::accel, ButtonAction::accel)));
        rows.info("Brake", keys_text(both(AxisAction::brake, ButtonAction::brake)));
        rows.info("Reverse", keys_text(both(AxisAction::reverse_gear, ButtonAction::reverse_gear)));
        rows.info("Handbrake", keys_text(both(AxisAction::side_brake, ButtonAction::side_brake)));
        rows.info("Shift up", keys_text(both(AxisAction::shift_up, ButtonAction::shift_up)));
        rows.info("Shift down", keys_text(both(AxisAction::shift_down, ButtonAction::shift_down)));
        rows.info("Look back", keys_text(input::keys_with(pad, d, ButtonAction::back_view)));
        rows.info("Change view", keys_text(input::keys_with(pad, d, ButtonAction::play_view)));
        rows.info("Nitrous", keys_text(input::keys_with(pad, d, ButtonAction::special)));
        rows.info("Ghost", keys_text(input::keys_with(pad, d, ButtonAction::ghost)));
    }

    // Adds a row whose value lists everything bound to the control, or "-" if nothing is. Its main
    // action replaces those bindings, while Square adds one more.
    void binding_row(InputManager& in, const Binding& binding) {
        // Fills up with empty entries for the plain rows since the last binding, before the new
        // row is added. With 12 rows present the new one gets index 12, and the push_back below
        // lands on 12 too.
        bindings.resize(rows.rows.size());
        std::string value;
        auto add = [&value](const std::string& text) {
            if (!value.empty()) value += ", ";
            value += text;
        };
        if (binding.action >= 0) {
            for (const torv::Chord& c : in.player(player).actions.of(static_cast<torv::PadAction>(binding.action)))
                add(in.describe(player, c.inputs));
        } else {
            const torv::Profile& profile = binding.menu ? in.player(player).menu : in.race_profile(player);
            for (const torv::Binding& b : profile.bindings)
                if (b.target == binding.target) add(in.describe(player, b.source));
        }
        if (value.empty()) value = "-";
        // The label is compared, not the target, because two rows can share a target; just the row
        // the player picked should ask for input.
        if (capturing && capture.label == binding.label && capture.menu == binding.menu &&
            capture.action == binding.action)
            value = "press it now";
        InputManager* input = &in;
        // The closures copy the binding, since the argument is a temporary in most calls and is
        // gone when the row is used.
        PageRow& row = rows.action(binding.label, value, "bind", [this, input, binding] { start(*input, binding, true); });
        row.on_square = [this, input, binding] { start(*input, binding, false); };
        row.square_hint = "bind one more";
        bindings.push_back(binding);
    }

    // Goes through both binding sets, so the row ends up empty instead of keeping its keyboard
    // half.
    void clear(InputManager& in, const Binding& binding) {
        for (torv::BindingSet set : {torv::BindingSet::controller, torv::BindingSet::keyboard}) {
            if (binding.action >= 0) {
                in.player(player).actions.clear(static_cast<torv::PadAction>(binding.action), set);
                drop_held(in, binding.action);
            } else if (binding.menu) {
                in.clear_target(player, binding.target, set);
            } else {
                in.clear_race_target(player, binding.target, set);
            }
        }
    }

    int player = 0;
    bool back_to_game = false;
    std::string focus_label;
    std::shared_ptr<GameOptions> options;
    // Why the game's options could not be written; the summary draws it under the live values.
    std::string message;
    input::WheelSettings wheel;
    PageRows rows;
    // Runs parallel to rows.rows, with an empty entry for each row that binds nothing.
    std::vector<std::optional<Binding>> bindings;
    Binding capture;
    // Chosen when the capture starts and used when it ends, some frames later.
    bool replace = true;
    bool capturing = false;
    bool changed = false;
    bool wait_release = false;
    double motor_test = 0;

private:
    // Gives null for rows that bind nothing and for a focus outside the list. The pointer leads
    // into bindings and is good until the next build.
    const Binding* focused_binding() const {
        if (rows.focus < 0 || static_cast<std::size_t>(rows.focus) >= bindings.size()) return nullptr;
        const std::optional<Binding>& b = bindings[static_cast<std::size_t>(rows.focus)];
        return b ? &*b : nullptr;
    }

    // Copies the binding because the rows and bindings may be rebuilt while the capture runs.
    // Chords need their own kind of capture, which has to match the poll that update does for
    // action.
    void start(InputManager& in, const Binding& binding, bool replacing) {
        capture = binding;
        replace = replacing;
        capturing = true;
        if (binding.action >= 0) in.begin_chord_capture(player);
        else in.begin_capture(player);
    }

    // Makes an action count as released after its chords changed. Each action has one bit in a
    // byte, so action 1 has mask 2 and numbers above 7 would not fit.
    void drop_held(InputManager& in, int action) {
        InputManager::Player& p = in.player(player);
        const auto bit = static_cast<std::uint8_t>(1u << action);
        p.action_held = static_cast<std::uint8_t>(p.action_held & ~bit);
        p.action_pressed = static_cast<std::uint8_t>(p.action_pressed & ~bit);
        std::vector<bool>& states = p.chord_states[static_cast<std::size_t>(action)];
        std::fill(states.begin(), states.end(), false);
    }

    // Writes the input configuration first and then closes the game's options, which can fail. On
    // failure the page stays open with the reason, and the next Triangle tries the close again;
    // changed is already false, so the configuration is not written twice.
    void leave(App& app, InputManager& in) {
        if (changed) {
            input::save_config(in, app.settings());
            wheel.save(app.settings());
            app.save_config();
            changed = false;
        }
        const std::string failure = options->close();
        if (failure.empty()) {
            // Ends a motor test that is still running, as update will no longer do it.
            in.set_rumble(player, torv::PadRumble{0, 0});
            app.pop();
        } else {
            message = "Your saved game could not be changed: " + failure;
        }
    }

    // Feeds the current settings through the same reading function whose frame describes the race
    // input, so a change in a row shows here without saving. The defaults stand in for the port
    // when the game's options cannot be read.
    void summary(const InputManager& in, torv::Ui& ui) {
        const input::PortConfig& port = options->state() ? options->port(player) : default_port();
        const input::RaceInput race = input::read_player(in, player, port, wheel, input::Mode::full);
        const auto& f = race.frame;
        const torv::Color dim = torv::colors::kDim;
        ui.text(446, 34, "What the race reads", dim);
        ui.text(446, 50, "Steering", dim);
        ui.fill(446, 62, 180, 6, torv::colors::kPanel);
        float s = 0;
        // Positive steer means left, while the bar grows to the right, hence the minus. With the
        // analog bit set 4096 is full lock; without it any non-zero value counts as full.
        if (f.analog & 1) s = -static_cast<float>(f.steer) / 4096.0f;
        else s = f.steer > 0 ? -1.0f : f.steer < 0 ? 1.0f : 0.0f;
        s = std::clamp(s, -1.0f, 1.0f);
        // 536 is the middle of the bar from 446 to 626. A steer of 2048 gives s = -0.5, drawn from
        // 491 with a width of 45; -2048 gives the same width starting at 536.
        ui.fill(536 + std::min(s, 0.0f) * 90, 62, std::abs(s) * 90, 6, torv::colors::kAccent);
        // The last number is the pedal's bit in f.analog, which tells a measured value from a
        // plain button; bit 1 is the steering's.
        const std::tuple<const char*, float, std::uint16_t, int> pedals[] = {
            {"Accelerator", 76, f.accel, 2}, {"Brake", 102, f.brake, 4}, {"Reverse", 128, f.reverse, 8}};
        for (const auto& [label, y, value, bit] : pedals) {
            ui.text(446, y, label, dim);
            ui.fill(446, y + 12, 180, 6, torv::colors::kPanel);
            // An analog 1024 gives 0.25 and a bar of 45 out of 180. A button fills the whole bar
            // for any value but 0.
            const float v = (f.analog & bit) ? std::clamp(value / 4096.0f, 0.0f, 1.0f) : (value != 0 ? 1.0f : 0.0f);
            ui.fill(446, y + 12, 180 * v, 6, torv::colors::kAccent);
        }
        std::string line = "Steered by ";
        line += f.steer_source == input::kSourceWheel900   ? "a wheel, 900 degrees"
                : f.steer_source == input::kSourceWheel200 ? "a wheel, 200 degrees"
                : f.steer_source == input::kSourceStick    ? "a stick"
                                                           : "buttons";
        if (f.shift > 0) line += ", shift up";
        else if (f.shift < 0) line += ", shift down";
        if (f.side_brake != 0) line += ", handbrake";
        if (f.special) line += ", nitrous";
        if (race.views & input::kViewPlay) line += ", change view";
        if (race.views & (input::kViewBack | input::kViewRear)) line += ", look back";
        ui.text(446, 156, torv::Ui::elide(line, 180), torv::colors::kText);
        float y = 182;
        if (!in.wheel_steering(player) && in.player(player).race_reads_menu) {
            for (const std::string& l : torv::Ui::wrap("Pistaro 4 original reads your pad through the game's own button "
                                                       "layout, listed here as your saved game has it.",
                                                       180)) {
                ui.text(446, y, l, dim);
                y += 12;
            }
        }
        if (!message.empty()) {
            for (const std::string& l : torv::Ui::wrap(message, 180)) {
                // The 6 sets the failure apart from the note above it; y keeps counting from where
                // that note ended, or from 182 without one.
                ui.text(446, y + 6, l, torv::colors::kBad);
                y += 12;
            }
        }
    }

    // Built once, on first use, and shared by all screens; it is returned by reference, so it must
    // stay static. Each device gets its own default layout, as the player may steer with any of
    // them.
    static const input::PortConfig& default_port() {
        static const input::PortConfig defaults = [] {
            input::PortConfig port;
            for (std::size_t d = 0; d < input::kDeviceCount; ++d)
                port.devices[d] = input::default_config(static_cast<input::Device>(d));
            return port;
        }();
        return defaults;
    }
};

} // namespace

ScreenPtr make_controls_screen(App& app, int player, bool back_to_game, ControlsSection section,
                               std::shared_ptr<GameOptions> options) {
    return std::make_unique<ControlsScreen>(app, player, back_to_game, section, std::move(options));
}

} // namespace kelv
