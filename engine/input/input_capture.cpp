// Binding capture for the controls screen, and bindings described in words.

#include "engine/input/input_manager.h"

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

using Kind = InputSource::Kind;

constexpr int kEscape = 41;
constexpr int kBack = 282;
// Further inputs pressed during a chord capture are ignored.
constexpr std::size_t kChordInputs = 4;

// Isolates the lowest set bit through the two's complement: 6 (binary 110) gives 2, and 0 stays 0.
std::uint8_t lowest_bit(std::uint8_t value) { return static_cast<std::uint8_t>(value & (~value + 1)); }

// The source of an axis that moved by `change` from its rest: a pad's triggers whole, other
// axes by the half they moved into.
InputSource moved_axis(bool gamepad, std::size_t axis, float change, std::string device) {
    InputSource source;
    source.kind = gamepad ? Kind::pad_axis : Kind::joy_axis;
    source.code = static_cast<std::int32_t>(axis);
    const bool trigger = gamepad && (axis == 4 || axis == 5);
    source.half = trigger ? InputSource::Half::whole
                          : change > 0.0f ? InputSource::Half::positive : InputSource::Half::negative;
    source.device = std::move(device);
    return source;
}

const char* half_suffix(InputSource::Half half) {
    switch (half) {
    case InputSource::Half::positive: return " +";
    case InputSource::Half::negative: return " -";
    default: return "";
    }
}

} // namespace

// Notes where each axis rests now, so that later steps judge movement and not position: a pedal
// resting at -1 is not taken for a pressed one. Axes already held at this moment count as resting
// there. Results of an earlier capture that were not polled are lost.
void InputManager::begin_capture(int player) {
    capture_player_ = player > 0 ? 1 : 0;
    capturing_ = true;
    chord_mode_ = false;
    chord_capture_.clear();
    chord_result_.reset();
    captured_.reset();
    captured_rest_ = 0.0f;
    baselines_.clear();
    for (const Device& d : devices_) {
        Baseline b;
        b.id = d.id;
        const std::size_t count = d.gamepad != nullptr ? 6 : static_cast<std::size_t>(d.axis_count);
        b.values.reserve(count);
        for (std::size_t i = 0; i < count; ++i) b.values.push_back(read_axis(d, i));
        baselines_.push_back(std::move(b));
    }
}

void InputManager::begin_chord_capture(int player) {
    begin_capture(player);
    // Must follow begin_capture(), which clears the flag.
    chord_mode_ = true;
}

std::optional<InputManager::Capture> InputManager::poll_capture() {
    if (!captured_) return std::nullopt;
    Capture c{std::move(*captured_), captured_rest_};
    // Moving the value out leaves the optional engaged, so the reset is what makes each capture
    // arrive only once; poll_chord() needs it for the same reason.
    captured_.reset();
    return c;
}

std::optional<std::vector<InputSource>> InputManager::poll_chord() {
    if (!chord_result_) return std::nullopt;
    std::optional<std::vector<InputSource>> result = std::move(chord_result_);
    chord_result_.reset();
    return result;
}

// The player's own device gets an empty tag, which describe() reads as whatever device the player
// has. Other devices are named by their tag.
std::string InputManager::capture_tag(std::uint32_t id) const {
    if (id == players_[static_cast<std::size_t>(capture_player_)].device) return {};
    return tag_of(id);
}

// Keeps the chord to distinct inputs of one binding set, fixed by the first input. Anything else
// is dropped silently and the capture goes on.
void InputManager::add_chord_input(const InputSource& source) {
    if (chord_capture_.size() >= kChordInputs) return;
    if (!chord_capture_.empty() && binding_set(source) != binding_set(chord_capture_.front())) return;
    for (const InputSource& known : chord_capture_) {
        if (known == source) return;
    }
    chord_capture_.push_back(source);
}

// A single capture ends with the first input, while a chord collects until update_chord_capture()
// sees it released.
void InputManager::take_captured(const InputSource& source) {
    if (chord_mode_) {
        add_chord_input(source);
        return;
    }
    captured_ = source;
    capturing_ = false;
}

void InputManager::capture_event(const SDL_Event& event) {
    InputSource source;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
        if (event.key.repeat) return;
        const std::int32_t code = event_scancode(event.key);
        if (code == kEscape || code == kBack) {
            // Cancels a single capture, or a chord that is still empty; the polls then return
            // nothing. Once a chord has an input, these keys are ignored and releasing the chord
            // ends it.
            if (!chord_mode_ || chord_capture_.empty()) {
                capturing_ = false;
                chord_mode_ = false;
            }
            return;
        }
        source.kind = Kind::key;
        source.code = code;
        break;
    }
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
        // SDL reports a gamepad's controls as joystick events too, so those are left to the
        // gamepad events. A centred hat is a release.
        if (SDL_IsGamepad(event.jhat.which) || event.jhat.value == SDL_HAT_CENTERED) return;
        source.kind = Kind::joy_hat;
        source.code = event.jhat.hat;
        // A diagonal sets two bits, and the binding takes only one direction: 3 becomes 1.
        source.hat = lowest_bit(event.jhat.value);
        source.device = capture_tag(event.jhat.which);
        break;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        if (SDL_IsGamepad(event.jbutton.which)) return;
        source.kind = Kind::joy_button;
        source.code = event.jbutton.button;
        source.device = capture_tag(event.jbutton.which);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        source.kind = Kind::pad_button;
        source.code = event.gbutton.button;
        source.device = capture_tag(event.gbutton.which);
        break;
    default:
        return;
    }
    take_captured(source);
}

// The largest movement above 0.6 wins, because best rises with each hit: with changes of 0.7 and
// 0.9 the second is kept, in whatever order they come. A pedal resting at -1 must pass -0.4 to
// count. Devices that have gone since the start are skipped.
void InputManager::capture_axes() {
    if (baselines_.empty() || devices_.empty()) return;
    float best = 0.6f;
    for (const Baseline& b : baselines_) {
        const Device* d = find_device(b.id);
        if (d == nullptr) continue;
        for (std::size_t i = 0; i < b.values.size(); ++i) {
            const float change = read_axis(*d, i) - b.values[i];
            if (!(std::fabs(change) > best)) continue;
            captured_ = moved_axis(d->gamepad != nullptr, i, change, capture_tag(d->id));
            // The rest value goes to the caller along with the source; for keys and buttons it
            // stays at the 0 set in begin_capture().
            captured_rest_ = b.values[i];
            best = std::fabs(change);
        }
    }
    if (captured_) capturing_ = false;
}

// Adds axes moved by at least 0.5 that also count as held, then waits until no collected input is
// held any more. So the chord is complete on release, and inputs pressed one after another still
// join it.
void InputManager::update_chord_capture() {
    if (!baselines_.empty() && !devices_.empty()) {
        for (const Baseline& b : baselines_) {
            const Device* d = find_device(b.id);
            if (d == nullptr) continue;
            for (std::size_t i = 0; i < b.values.size(); ++i) {
                const float value = read_axis(*d, i);
                const float change = value - b.values[i];
                if (!(std::fabs(change) >= 0.5f)) continue;
                const InputSource source = moved_axis(d->gamepad != nullptr, i, change, capture_tag(d->id));
                if (chord_input_held(source, value)) add_chord_input(source);
            }
        }
    }
    if (chord_capture_.empty()) return;
    const Player& p = players_[static_cast<std::size_t>(capture_player_)];
    const Device* device = find_device(p.device);
    const bool keyboard = keyboard_allowed(capture_player_);
    for (const InputSource& input : chord_capture_) {
        const std::optional<float> v = read_source(p, device, keyboard, input);
        // An input without a value, as nullopt, counts as released and cannot block the end.
        if (v && chord_input_held(input, *v)) return;
    }
    chord_result_ = std::move(chord_capture_);
    // A moved-from vector has no specified content, so it is emptied explicitly.
    chord_capture_.clear();
    chord_mode_ = false;
    capturing_ = false;
}

std::string InputManager::describe(int player, const InputSource& source) const {
    const Device* device = find_device(player_ref(player).device);
    std::string prefix;
    InputSource plain = source;
    // A tagged source is described by the device it names, not by the player's own, so that button
    // labels fit that device.
    if (!source.device.empty()) {
        device = find_tagged(source.device, 0);
        prefix = device_tag_label(ids_, source.device);
        // A label over 24 bytes is cut to 22 plus two dots, which makes 24 again.
        if (prefix.size() > 24) prefix = prefix.substr(0, 22) + "..";
        prefix += ": ";
        // The prefix already names the device, so the to_string() fallback should not repeat it.
        plain.device.clear();
    }
    if (const std::string_view paddle = plain.paddle_name(); !paddle.empty()) return prefix + std::string(paddle);
    switch (plain.kind) {
    case Kind::key: {
        // The range is checked before the cast, so a code outside SDL's table becomes the unknown
        // key.
        const SDL_Scancode code = plain.code >= 0 && plain.code < SDL_SCANCODE_COUNT
                                      ? static_cast<SDL_Scancode>(plain.code)
                                      : SDL_SCANCODE_UNKNOWN;
        return std::string("Key ") + SDL_GetScancodeName(code);
    }
    case Kind::pad_button:
        if (device != nullptr && device->gamepad != nullptr && plain.code >= 0 &&
            plain.code < SDL_GAMEPAD_BUTTON_COUNT) {
            // The label depends on the pad: the same button code can read "A" on one and "Cross"
            // on another. Buttons without such a label, or with no pad connected, fall through to
            // the plain text at the end.
            switch (SDL_GetGamepadButtonLabel(device->gamepad, static_cast<SDL_GamepadButton>(plain.code))) {
            case SDL_GAMEPAD_BUTTON_LABEL_A: return prefix + "A";
            case SDL_GAMEPAD_BUTTON_LABEL_B: return prefix + "B";
            case SDL_GAMEPAD_BUTTON_LABEL_X: return prefix + "X";
            case SDL_GAMEPAD_BUTTON_LABEL_Y: return prefix + "Y";
            case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return prefix + "Cross";
            case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: return prefix + "Circle";
            case SDL_GAMEPAD_BUTTON_LABEL_SQUARE: return prefix + "Square";
            case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE: return prefix + "Triangle";
            default: break;
            }
        }
        break;
    case Kind::pad_axis: {
        static constexpr const char* kNames[] = {"Left stick X",  "Left stick Y", "Right stick X",
                                                 "Right stick Y", "Left trigger", "Right trigger"};
        if (plain.code >= 0 && plain.code <= 5) {
            return prefix + kNames[plain.code] + half_suffix(plain.half);
        }
        break;
    }
    case Kind::joy_button:
        return prefix + "Button " + std::to_string(plain.code);
    case Kind::joy_axis:
        return prefix + "Axis " + std::to_string(plain.code) + half_suffix(plain.half);
    default:
        break;
    }
    return prefix + plain.to_string();
}

// Joins the parts in stored order, as in "Key A + Key B"; an empty chord gives an empty text.
std::string InputManager::describe(int player, const std::vector<InputSource>& chord) const {
    std::string text;
    for (std::size_t i = 0; i < chord.size(); ++i) {
        if (i > 0) text += " + ";
        text += describe(player, chord[i]);
    }
    return text;
}

} // namespace torv
