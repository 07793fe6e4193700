// The input manager's frame step: every player's bindings into pads, action chords, tilt
// and the pad merged from every device.

#include "engine/input/input_manager.h"

#include "engine/input/presets.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

// SDL axis values run from -32768 to 32767, so -32768 divided by this lands just below -1 and
// axis_value clamps it.
constexpr float kAxisScale = 32767.0f;
// Raw axis units, about 5 percent of 32767. An axis must get further than this from its initial
// state before note_moved_axes marks it as moved.
constexpr int kMovedAxisThreshold = 1638;
// Roll angle that gives full tilt, a quarter of pi. update_tilt divides by it, so an angle of
// 0.3927 gives a tilt of 0.5.
constexpr float kTiltFullLock = 0.785398f;

using Kind = InputSource::Kind;

// Source kinds for which a device tag counts. Keys, mouse buttons and tilt are read without
// looking at the tag.
bool device_kind_source(Kind kind) {
    return kind == Kind::pad_button || kind == Kind::pad_axis || kind == Kind::joy_button || kind == Kind::joy_axis ||
           kind == Kind::joy_hat;
}

float axis_value(Sint16 raw) { return std::clamp(static_cast<float>(raw) / kAxisScale, -1.0f, 1.0f); }

// These four report pressure 255 whenever they are pressed, whatever level their bindings reached.
bool full_pressure_button(std::size_t b) {
    const auto button = static_cast<PadButton>(b);
    return button == PadButton::Select || button == PadButton::L3 || button == PadButton::R3 ||
           button == PadButton::Start;
}

float clamp_round2(float value, float low, float high) {
    return std::clamp(std::round(value * 100.0f) / 100.0f, low, high);
}

} // namespace

// An axis the joystick does not have reads as 0, which looks the same as a centred stick.
// read_source returns nullopt where that difference matters.
float InputManager::read_axis(const Device& device, std::size_t axis) const {
    if (device.gamepad != nullptr) {
        return axis_value(SDL_GetGamepadAxis(device.gamepad, static_cast<SDL_GamepadAxis>(axis)));
    }
    const int read = device.logitech_pedals ? logitech_driver_axis(static_cast<int>(axis)) : static_cast<int>(axis);
    if (read < 0 || read >= device.axis_count) return 0.0f;
    return axis_value(SDL_GetJoystickAxis(device.joystick, read));
}

// Player 0 alone can gain the keyboard through keyboard_fallback. The other player needs its
// keyboard flag or the keyboard-only controller setting.
bool InputManager::keyboard_allowed(int player) const {
    const Player& p = player_ref(player);
    if (p.keyboard || p.controller == kKeyboardOnly) return true;
    return player == 0 && keyboard_fallback(0);
}

// The order of the steps matters: note_moved_axes feeds idle_centred, evaluate_actions fills the
// chord_inputs that evaluate_profile withholds, and evaluate_any_device starts from the menu pad
// player 0 has just been given.
void InputManager::update(double dt) {
    // The negated comparison catches NaN as well as negative values. A dt of 0 leaves ramped
    // bindings where they are.
    if (!(dt >= 0.0) || !std::isfinite(dt)) dt = 0.0;
    if (capturing_) {
        if (chord_mode_) update_chord_capture();
        else capture_axes();
    }
    note_moved_axes();
    for (int i = 0; i < 2; ++i) {
        Player& p = players_[static_cast<std::size_t>(i)];
        // During capture no action fires, and with chord_inputs emptied no input is held back from
        // the pads.
        if (capturing_) {
            p.action_held = 0;
            p.action_pressed = 0;
            p.chord_inputs.clear();
        } else {
            evaluate_actions(p, keyboard_allowed(i));
        }
        evaluate(i, dt);
    }
    evaluate_any_device(dt);
    const Device* d0 = find_device(players_[0].device);
    const bool keyboard = keyboard_allowed(0) && SDL_HasKeyboard();
    // Turns on when player 0's own menu bindings cannot both press Cross and move vertically with
    // what is connected. The device counts here as a gamepad or as a joystick, not as both.
    menus_any_device_ = !menus_drivable(players_[0].menu, d0 != nullptr && d0->gamepad != nullptr,
                                        d0 != nullptr && d0->gamepad == nullptr, keyboard);
    // Cleared only after every pad has been evaluated. handle_event sets these bits, so a key that
    // went down and up again between two updates still reads as down for one frame.
    keys_down_.reset();
    clock_ += dt;
    frame_feedback(dt);
}

// Tilt is updated first because bindings of either profile may read it. The menu and race profiles
// keep separate levels, so their ramps do not mix.
void InputManager::evaluate(int player, double dt) {
    Player& p = player_ref(player);
    const Device* device = find_device(p.device);
    const bool keyboard = keyboard_allowed(player);
    update_tilt(p, device, dt);
    evaluate_profile(p, device, keyboard, p.menu, p.menu_levels, p.menu_pad, dt, false);
    evaluate_profile(p, device, keyboard, p.race_reads_menu ? p.menu : p.race, p.race_levels, p.race_pad, dt, true);
    // With both exponents at 1 no curve could change anything, so the wheel lookup is skipped. The
    // curve acts on the summed LX value of the race pad, after deadzones and ramps; the menu pad
    // does not get it.
    if (p.steering_curve != 1.0f || p.wheel_steering_curve != 1.0f) {
        const float curve = steering_curve(player);
        if (curve != 1.0f) {
            p.race_pad.set_axis(PadAxis::LX, curved_steering(p.race_pad.axis_fine(PadAxis::LX), curve));
        }
    }
}

// Gives nullopt when the source cannot be read, as opposed to 0 for one at rest. Callers rely on
// the difference: an absent button taken as 0 would turn into a full press once inverted, and an
// absent pedal axis into one pressed halfway.
std::optional<float> InputManager::read_source(const Player& player, const Device* device, bool keyboard_allowed,
                                               const InputSource& source) const {
    // A tagged source belongs to that one device. If it is not found the read fails and does not
    // fall back to the player's own device.
    if (!source.device.empty() && device_kind_source(source.kind)) {
        device = find_tagged(source.device, player.device);
        if (device == nullptr) return std::nullopt;
    }
    switch (source.kind) {
    case Kind::key: {
        if (!keyboard_allowed || source.code < 0) return std::nullopt;
        int count = 0;
        const bool* state = SDL_GetKeyboardState(&count);
        // The live state misses a key released before this update, so the bits latched by
        // handle_event are checked too.
        const bool down = (state != nullptr && source.code < count && state[source.code]) ||
                          (source.code < 512 && keys_down_.test(static_cast<std::size_t>(source.code)));
        return down ? 1.0f : 0.0f;
    }
    case Kind::pad_button:
        // The code must stay below 32 to index the bit masks that read_layout fills with the
        // buttons and axes the gamepad has.
        if (device == nullptr || device->gamepad == nullptr || source.code < 0 || source.code >= 32 ||
            (device->pad_buttons & (1u << source.code)) == 0)
            return std::nullopt;
        return SDL_GetGamepadButton(device->gamepad, static_cast<SDL_GamepadButton>(source.code)) ? 1.0f : 0.0f;
    case Kind::pad_axis:
        if (device == nullptr || device->gamepad == nullptr || source.code < 0 || source.code >= 32 ||
            (device->pad_axes & (1u << source.code)) == 0)
            return std::nullopt;
        return axis_value(SDL_GetGamepadAxis(device->gamepad, static_cast<SDL_GamepadAxis>(source.code)));
    case Kind::joy_button:
        if (device == nullptr || source.code < 0 || source.code >= device->button_count) return std::nullopt;
        return SDL_GetJoystickButton(device->joystick, source.code) ? 1.0f : 0.0f;
    case Kind::joy_axis: {
        if (device == nullptr || source.code < 0 || source.code >= device->axis_count) return std::nullopt;
        const int axis = device->logitech_pedals ? logitech_driver_axis(source.code) : source.code;
        // The reordered axis needs its own check: on a device with three axes, code 2 passes the
        // first test but maps to axis 3.
        if (axis >= device->axis_count) return std::nullopt;
        return axis_value(SDL_GetJoystickAxis(device->joystick, axis));
    }
    case Kind::joy_hat:
        if (device == nullptr || source.code < 0 || source.code >= device->hat_count) return std::nullopt;
        // A hat reports its directions as bits, so a diagonal satisfies the bindings of both
        // directions it is made of.
        return (SDL_GetJoystickHat(device->joystick, source.code) & source.hat) != 0 ? 1.0f : 0.0f;
    case Kind::tilt:
        return player.tilt;
    case Kind::mouse: {
        // SDL numbers mouse buttons from 1, and button 1 is bit 0 of the state. The range keeps
        // the shift between 0 and 31.
        if (!keyboard_allowed || source.code < 1 || source.code > 32) return std::nullopt;
        const SDL_MouseButtonFlags buttons = SDL_GetMouseState(nullptr, nullptr);
        return (buttons & (1u << (source.code - 1))) != 0 ? 1.0f : 0.0f;
    }
    case Kind::none:
        break;
    }
    return std::nullopt;
}

// True for an axis that started near its centre and has not moved since. Such a pedal would read
// as half pressed, since (0 + 1) / 2 is 0.5, so evaluate_profile ignores it until it moves. An
// axis that started at either end is used at once.
bool InputManager::idle_centred(const Player& player, const Device* device, const InputSource& source) const {
    const Device* d = source.device.empty() ? device : find_tagged(source.device, player.device);
    if (d == nullptr) return false;
    // The bit is numbered by the bound axis, before any reordering, just as note_moved_axes sets
    // it. The caller must keep the code between 0 and 31.
    if ((d->moved_axes & (1u << source.code)) != 0) return false;
    const int axis = d->logitech_pedals ? logitech_driver_axis(source.code) : source.code;
    Sint16 initial = 0;
    if (!SDL_GetJoystickAxisInitialState(d->joystick, axis, &initial)) initial = 0;
    return std::fabs(static_cast<float>(initial) / kAxisScale) < 0.5f;
}

// An input that belongs to a chord is withheld from the pads until it is released, even after the
// rest of the chord has been let go.
bool InputManager::chord_takes(const Player& player, const InputSource& source) const {
    for (const InputSource& held : player.chord_inputs) {
        if (same_physical_input(held, source)) return true;
    }
    return false;
}

// Turns each binding's reading into a shaped value, collects these per button and axis, adds the
// touch pad and writes the result to pad. Button levels combine by maximum and axis values by sum,
// so opposite directions cancel out.
void InputManager::evaluate_profile(Player& player, const Device* device, bool keyboard_allowed,
                                    const Profile& profile, std::vector<float>& levels, PadState& pad, double dt,
                                    bool race) {
    const std::size_t count = profile.bindings.size();
    // levels holds the ramp position of each binding by index, so it starts again from 0 when the
    // number of bindings changes. A binding skipped below also drops back to 0.
    if (levels.size() != count) levels.assign(count, 0.0f);
    const float steering_dz = race ? (wheel_steering(player) ? player.wheel_steering_deadzone
                                                             : player.steering_deadzone)
                                   : 0.0f;
    const float step = static_cast<float>(dt);

    std::uint16_t pressed = 0;
    std::array<float, kPadButtonCount> level{};
    std::array<float, kPadAxisCount> sum{};
    std::uint8_t extra = 0;

    for (std::size_t i = 0; i < count; ++i) {
        const Binding& b = profile.bindings[i];
        const std::optional<float> read = read_source(player, device, keyboard_allowed, b.source);
        if (!read) {
            levels[i] = 0.0f;
            continue;
        }
        if (b.pedal && b.source.kind == Kind::joy_axis && b.source.code >= 0 && b.source.code <= 31 &&
            idle_centred(player, device, b.source)) {
            levels[i] = 0.0f;
            continue;
        }
        if (!player.chord_inputs.empty() && chord_takes(player, b.source)) {
            levels[i] = 0.0f;
            continue;
        }
        const float v = *read;
        const bool axis_kind = b.source.is_axis();
        float f = 0.0f;
        if (!axis_kind) {
            f = b.invert ? 1.0f - v : v;
        } else {
            const float e = b.invert ? -v : v;
            float h = e;
            // A pedal's whole travel from -1 to 1 becomes 0 to 1. A half-axis source keeps one
            // side only and reports it as a positive amount.
            if (b.pedal) h = (e + 1.0f) / 2.0f;
            else if (b.source.half == InputSource::Half::positive) h = std::max(e, 0.0f);
            else if (b.source.half == InputSource::Half::negative) h = e <= 0.0f ? -e : 0.0f;
            // Steering in a race takes the player's deadzone in place of the binding's own. Pedals
            // and tilt bound to LX keep theirs.
            const bool steering = race && b.target.kind == PadTarget::Kind::axis && b.target.axis == PadAxis::LX &&
                                  !b.pedal && b.source.kind != Kind::tilt;
            const float dz = steering ? steering_dz : b.deadzone;
            const float magnitude = std::fabs(h);
            float base = 0.0f;
            // Rescales what lies past the deadzone so that output starts at 0 there and not with a
            // jump. With a deadzone of 0.2 and a saturation of 1, an input of 0.6 gives 0.4 / 0.8
            // = 0.5. The small minimum avoids a division by zero when saturation does not exceed
            // the deadzone.
            if (!(magnitude <= dz)) base = std::min(1.0f, (magnitude - dz) / std::max(0.0001f, b.saturation - dz));
            if (b.curve != 1.0f) base = std::pow(base, b.curve);
            f = h < 0.0f ? -base : base;
        }
        float g = b.scale * f;
        // Rises by at most s per frame and falls by at most twice that. With a ramp of 0.5 and a
        // dt of 0.05, s is 0.1: going from 0 to 1 takes ten frames and going back takes five.
        if (b.ramp > 0.0f) {
            const float p = levels[i];
            const float s = step / b.ramp;
            if (g > p && p + s < g) g = p + s;
            if (g <= p && g < p - 2.0f * s) g = p - 2.0f * s;
            levels[i] = g;
        }
        const float o = std::clamp(g, 0.0f, 1.0f);
        float threshold = b.threshold;
        // Without a threshold of its own, a button or key source uses 0, a race pedal 0.02 and any
        // other axis 0.12.
        if (!(threshold > 0.0f)) threshold = !axis_kind ? 0.0f : (b.pedal && race ? 0.02f : 0.12f);
        // A button or key without a ramp must reach full level to press. Scaled by 0.5 it raises
        // the level to 0.5 but does not set the button; with a ramp it presses as soon as it
        // leaves 0.
        const bool presses = o > threshold && (axis_kind || b.ramp > 0.0f || o >= 1.0f);
        switch (b.target.kind) {
        case PadTarget::Kind::button: {
            const auto button = static_cast<std::size_t>(b.target.button);
            if (button >= kPadButtonCount) break;
            level[button] = std::max(level[button], o);
            if (presses) pressed |= pad_bit(b.target.button);
            break;
        }
        case PadTarget::Kind::axis: {
            const auto axis = static_cast<std::size_t>(b.target.axis);
            if (axis >= kPadAxisCount) break;
            // When the target names a half, that half alone decides the sign, whatever the sign of
            // g.
            if (b.target.half == InputSource::Half::positive) sum[axis] += std::fabs(g);
            else if (b.target.half == InputSource::Half::negative) sum[axis] -= std::fabs(g);
            else sum[axis] += g;
            break;
        }
        case PadTarget::Kind::extra:
            // The extra controls share one byte, hence the limit of eight.
            if (o > threshold && b.target.extra >= 0 && b.target.extra < 8) {
                extra = static_cast<std::uint8_t>(extra | (1u << b.target.extra));
            }
            break;
        case PadTarget::Kind::none:
            break;
        }
    }

    const PadState& touch = player.touch_pad;
    // Touch input is added on top of the bindings, so it can press further buttons and shift an
    // axis that a stick is also moving.
    if (touch.active) {
        for (std::size_t b = 0; b < kPadButtonCount; ++b) {
            if ((touch.buttons & (1u << b)) == 0) continue;
            pressed = static_cast<std::uint16_t>(pressed | (1u << b));
            level[b] = std::max(level[b], static_cast<float>(touch.pressure[b]) / 255.0f);
        }
        for (std::size_t a = 0; a < kPadAxisCount; ++a) sum[a] += touch.axis_fine(static_cast<PadAxis>(a));
    }

    pad.active = device != nullptr || player.keyboard || touch.active;
    pad.extra_controls = extra;
    pad.buttons = pressed;
    for (std::size_t b = 0; b < kPadButtonCount; ++b) {
        // A button that is not pressed reports no pressure, even if a binding below its threshold
        // left a level.
        if ((pressed & (1u << b)) == 0) pad.pressure[b] = 0;
        else if (full_pressure_button(b)) pad.pressure[b] = 255;
        else pad.pressure[b] = PadState::pressure_byte(level[b]);
    }
    for (std::size_t a = 0; a < kPadAxisCount; ++a) pad.set_axis(static_cast<PadAxis>(a), sum[a]);
}

// Finds which chords are held and which began this frame. Bit a in both masks stands for action a.
// Chords read their sources directly, so an input one chord has taken can still complete another.
void InputManager::evaluate_actions(Player& player, bool keyboard_allowed) {
    const Device* device = find_device(player.device);
    player.action_held = 0;
    player.action_pressed = 0;
    // Inputs leave the list one by one as they are released, not when their chord ends. Otherwise
    // letting go of one button of a chord would make the other one press its pad button.
    std::erase_if(player.chord_inputs, [&](const InputSource& input) {
        const std::optional<float> v = read_source(player, device, keyboard_allowed, input);
        return !v || chord_input_released(input, *v);
    });
    for (std::size_t a = 0; a < kPadActionCount; ++a) {
        const std::vector<Chord>& chords = player.actions.chords[a];
        std::vector<bool>& states = player.chord_states[a];
        // New entries start as held, so a chord bound while its inputs are still down does not
        // fire until it has been let go and held again.
        states.resize(chords.size(), true);
        for (std::size_t c = 0; c < chords.size(); ++c) {
            const Chord& chord = chords[c];
            bool held = !chord.inputs.empty();
            for (const InputSource& input : chord.inputs) {
                const std::optional<float> v = read_source(player, device, keyboard_allowed, input);
                if (!v || !chord_input_held(input, *v)) {
                    held = false;
                    break;
                }
            }
            if (!held) {
                states[c] = false;
                continue;
            }
            player.action_held = static_cast<std::uint8_t>(player.action_held | (1u << a));
            if (!states[c]) player.action_pressed = static_cast<std::uint8_t>(player.action_pressed | (1u << a));
            states[c] = true;
            for (const InputSource& input : chord.inputs) {
                // A held chord passes here every frame, so its inputs are added only if they are
                // not in the list yet.
                const bool known = std::any_of(player.chord_inputs.begin(), player.chord_inputs.end(),
                                               [&](const InputSource& h) { return h == input; });
                if (!known) player.chord_inputs.push_back(input);
            }
        }
    }
}

// The two layouts are cached separately, and each is rebuilt when extra_controls_generation
// changes. The reference points into the cache, so a rebuild changes the profile behind it.
const Profile& InputManager::pad_layout(bool quest) {
    LayoutCache& cache = quest ? quest_layout_ : pad_layout_;
    const std::uint32_t generation = extra_controls_generation();
    if (!cache.built || cache.generation != generation) {
        cache.profile = make_preset(quest ? std::string_view("quest") : pad_preset());
        cache.generation = generation;
        cache.built = true;
    }
    return cache.profile;
}

// Merges player 0's menu pad, a keyboard pass with the preset layout and one pass for each
// gamepad, whichever player owns it. Raw joysticks get no pass of their own.
void InputManager::evaluate_any_device(double dt) {
    any_pads_.clear();
    any_pads_.push_back(players_[0].menu_pad);
    PadState pad;
    evaluate_profile(default_player_, nullptr, true, pad_layout(false), any_levels_, pad, dt, false);
    any_pads_.push_back(pad);
    any_scratch_levels_.clear();
    for (const Device& d : devices_) {
        if (d.gamepad == nullptr) continue;
        PadState device_pad;
        evaluate_profile(default_player_, &d, false, pad_layout(d.quest), any_scratch_levels_, device_pad, dt, false);
        any_pads_.push_back(device_pad);
    }
    any_pad_ = merge_pads(any_pads_);
}

// Pressure takes the highest value, and each axis the value furthest from centre with its sign:
// -0.8 and 0.5 give -0.8. On a tie the earlier pad wins, and an empty list gives a default pad.
PadState InputManager::merge_pads(const std::vector<PadState>& pads) {
    PadState merged;
    for (const PadState& p : pads) {
        merged.active = merged.active || p.active;
        merged.buttons = static_cast<std::uint16_t>(merged.buttons | p.buttons);
        merged.extra_controls = static_cast<std::uint8_t>(merged.extra_controls | p.extra_controls);
        for (std::size_t b = 0; b < kPadButtonCount; ++b) {
            merged.pressure[b] = std::max(merged.pressure[b], p.pressure[b]);
        }
        for (std::size_t a = 0; a < kPadAxisCount; ++a) {
            const auto axis = static_cast<PadAxis>(a);
            if (std::fabs(p.axis_fine(axis)) > std::fabs(merged.axis_fine(axis))) {
                // Both forms of the axis value are copied together so that they keep describing
                // the same position.
                merged.axes[a] = p.axes[a];
                merged.fine[a] = p.fine[a];
            }
        }
    }
    return merged;
}

// Needs a usable binding for Cross and one for Up, Down or LY. Bindings tagged to a device are
// passed over, and tilt does not count.
bool InputManager::menus_drivable(const Profile& profile, bool gamepad, bool joystick, bool keyboard) {
    bool cross = false;
    bool vertical = false;
    for (const Binding& b : profile.bindings) {
        if (!b.source.device.empty()) continue;
        const Kind k = b.source.kind;
        const bool usable = ((k == Kind::joy_button || k == Kind::joy_axis || k == Kind::joy_hat) && joystick) ||
                            ((k == Kind::pad_button || k == Kind::pad_axis) && gamepad) ||
                            ((k == Kind::key || k == Kind::mouse) && keyboard);
        if (!usable) continue;
        if (b.target.kind == PadTarget::Kind::button && b.target.button == PadButton::Cross) cross = true;
        if ((b.target.kind == PadTarget::Kind::button &&
             (b.target.button == PadButton::Up || b.target.button == PadButton::Down)) ||
            (b.target.kind == PadTarget::Kind::axis && b.target.axis == PadAxis::LY))
            vertical = true;
    }
    return cross && vertical;
}

// Prefers the accelerometer of the player's own gamepad over the separate sensor. Each failed read
// returns early, which leaves the last tilt in force instead of snapping the steering to centre.
void InputManager::update_tilt(Player& player, const Device* device, double dt) {
    float values[3] = {0.0f, 0.0f, 0.0f};
    if (device != nullptr && device->accel) {
        if (!SDL_GetGamepadSensorData(device->gamepad, SDL_SENSOR_ACCEL, values, 3)) return;
    } else if (accel_sensor_ != nullptr) {
        float raw[3] = {0.0f, 0.0f, 0.0f};
        if (!SDL_GetSensorData(accel_sensor_, raw, 3)) return;
        // The separate sensor's axes are converted for the current display rotation before the
        // roll is worked out.
        platform::accel_to_display(raw, values, platform::display_rotation_degrees());
    } else {
        return;
    }
    // A reading that is not finite counts as a failed read.
    if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2])) return;
    player.tilt_angle = player.roll_filter.filter(platform::steering_roll(values), static_cast<float>(dt));
    player.tilt = std::clamp(player.tilt_angle / kTiltFullLock, -1.0f, 1.0f);
}

// Sets a bit once an axis has left its initial state and does not clear it here, so a pedal that
// returns to its centre stays usable. Only the first 32 axes fit the mask.
void InputManager::note_moved_axes() {
    for (Device& d : devices_) {
        const int count = std::min(d.axis_count, 32);
        for (int i = 0; i < count; ++i) {
            if ((d.moved_axes & (1u << i)) != 0) continue;
            const int axis = d.logitech_pedals ? logitech_driver_axis(i) : i;
            if (axis >= d.axis_count) continue;
            Sint16 initial = 0;
            if (!SDL_GetJoystickAxisInitialState(d.joystick, axis, &initial)) initial = 0;
            // Held as int because the difference can reach 65535, more than Sint16 can hold.
            const int now = SDL_GetJoystickAxis(d.joystick, axis);
            if (std::abs(now - static_cast<int>(initial)) > kMovedAxisThreshold) d.moved_axes |= 1u << i;
        }
    }
}

bool InputManager::wheel_steering(int player) const { return wheel_steering(player_ref(player)); }

// The last test matters for a wheel that SDL opens as a gamepad: its kind is gamepad, yet the
// device is still marked as a wheel.
bool InputManager::wheel_steering(const Player& player) const {
    if (tagged_steering(player) != nullptr) return true;
    if (player.kind == DeviceKind::wheel) return true;
    const Device* d = find_device(player.device);
    return d != nullptr && d->wheel;
}

const InputManager::Device* InputManager::tagged_steering(int player) const {
    return tagged_steering(player_ref(player));
}

// Looks through the profile used in races for an LX axis binding tagged to a connected wheel. The
// pointer goes into devices_ and must not be kept once that list changes.
const InputManager::Device* InputManager::tagged_steering(const Player& player) const {
    const Profile& profile = player.race_reads_menu ? player.menu : player.race;
    for (const Binding& b : profile.bindings) {
        if (b.target.kind != PadTarget::Kind::axis || b.target.axis != PadAxis::LX) continue;
        if (!b.source.is_axis() || b.source.device.empty()) continue;
        const Device* d = find_tagged(b.source.device, player.device);
        if (d != nullptr && d->wheel) return d;
    }
    return nullptr;
}

float InputManager::steering_curve(int player) const {
    const Player& p = player_ref(player);
    return wheel_steering(p) ? p.wheel_steering_curve : p.steering_curve;
}

float InputManager::steering_deadzone(int player) const {
    const Player& p = player_ref(player);
    return wheel_steering(p) ? p.wheel_steering_deadzone : p.steering_deadzone;
}

// Changes the value for the kind of steering in use now, the same one steering_curve returns, and
// leaves the other alone. The lower limit of 0.1 also keeps curved_steering away from an exponent
// of 0, where it would divide by zero.
void InputManager::set_steering_curve(int player, float value) {
    if (std::isnan(value)) return;
    Player& p = player_ref(player);
    (wheel_steering(p) ? p.wheel_steering_curve : p.steering_curve) = clamp_round2(value, 0.1f, 2.5f);
}

// Picks between the wheel and the ordinary value as set_steering_curve does, with a range of 0 to
// 0.3.
void InputManager::set_steering_deadzone(int player, float value) {
    if (std::isnan(value)) return;
    Player& p = player_ref(player);
    (wheel_steering(p) ? p.wheel_steering_deadzone : p.steering_deadzone) = clamp_round2(value, 0.0f, 0.3f);
}

} // namespace torv
