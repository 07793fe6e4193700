/*
 * Converts inputs and pad targets between their in-memory form and the names used in binding
 * lines. InputSource::parse picks a helper by the text's prefix, and to_string writes the same
 * kinds of names back, with a percent-encoded pair of functions around them for settings. Key
 * names are looked up in a lower-case table of SDL's names, built once and then shared. Pad
 * buttons and axes go through a short alias table and SDL's own name lookups. PadTarget has a
 * matching pair of functions, and the last functions sort sources into binding sets and compare
 * them.
 */
#include "engine/input/input_source.h"

#include "engine/base/text.h"
#include "engine/input/binding_text.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace torv {

namespace bt = binding_text;

namespace {

// SDL's own lookup walks every scancode name with a Unicode-aware compare; binding lines
// are read often enough (presets, settings) to keep a table of SDL's names instead.
class ScancodeNames {
public:
    // Indexes the scancodes by lower-case name, so a lookup costs one hash instead of a walk over
    // all of them.
    ScancodeNames() {
        for (int code = 0; code < SDL_SCANCODE_COUNT; ++code) {
            const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
            // SDL gives an empty name to codes without one. They are left out so that they cannot
            // be found.
            if (name == nullptr || *name == '\0') continue;
            std::string lower(name);
            for (char& c : lower) c = to_lower(c);
            by_name_.emplace(std::move(lower), code); // keeps the first code of a name
        }
    }

    // Returns 0, SDL's unknown scancode, when nothing matches. A pure ASCII name missing from the
    // table is given up at once; any other name gets a second try through SDL.
    std::int32_t find(const std::string& name) const {
        std::string lower = name;
        bool ascii = true;
        for (char& c : lower) {
            // The cast matters where char is signed: such bytes would be negative there and never
            // reach 0x80.
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
            c = to_lower(c);
        }
        const auto it = by_name_.find(lower);
        if (it != by_name_.end()) return it->second;
        // Only SDL's case folding can match a name with other than ASCII letters.
        return ascii ? 0 : static_cast<std::int32_t>(SDL_GetScancodeFromName(name.c_str()));
    }

private:
    std::unordered_map<std::string, std::int32_t> by_name_;
};

const ScancodeNames& scancode_names() {
    // Built at the first key lookup rather than at program start, and kept from then on.
    static const ScancodeNames names;
    return names;
}

// A whole axis has no sign, so "joy.axis2" stands for the full range and "joy.axis2+" for its
// positive half.
std::string_view half_sign(InputSource::Half half) {
    switch (half) {
    case InputSource::Half::positive: return "+";
    case InputSource::Half::negative: return "-";
    default: return "";
    }
}

// Takes a trailing sign off `text` and returns the half it stands for.
InputSource::Half take_half(std::string_view& text) {
    // Only one sign is taken off: "leftx+" becomes "leftx" with the positive half.
    if (!text.empty() && text.back() == '+') {
        text.remove_suffix(1);
        return InputSource::Half::positive;
    }
    if (!text.empty() && text.back() == '-') {
        text.remove_suffix(1);
        return InputSource::Half::negative;
    }
    return InputSource::Half::whole;
}

// Expects a single SDL hat bit: 1 up, 2 right, 4 down, 8 left. Zero or a combination of bits reads
// as "up".
std::string_view hat_name(std::uint8_t hat) {
    switch (hat) {
    case 2: return "right";
    case 4: return "down";
    case 8: return "left";
    default: return "up";
    }
}

bool parse_key(std::string_view rest, InputSource& out) {
    if (rest.empty()) return false;
    std::string name(rest);
    // Binding text writes spaces in key names as underscores, so "Left_Shift" is looked up as
    // "Left Shift". InputSource::to_string makes the opposite change.
    std::replace(name.begin(), name.end(), '_', ' ');
    const std::int32_t code = scancode_names().find(name);
    if (code == 0) return false;
    out.kind = InputSource::Kind::key;
    out.code = code;
    return true;
}

// Tries the aliases, then SDL's button names, then its axis names. `out` is written only on a
// match, which keeps it at its reset state on failure.
bool parse_pad(std::string_view rest, InputSource& out) {
    for (std::size_t i = 0; i < 8; ++i) {
        if (rest == kButtonAliases[i].name) {
            out.kind = InputSource::Kind::pad_button;
            out.code = kButtonAliases[i].button;
            return true;
        }
    }
    if (rest.empty()) return false;
    const std::string name(rest);
    const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(name.c_str());
    if (button > SDL_GAMEPAD_BUTTON_INVALID && button < SDL_GAMEPAD_BUTTON_COUNT) {
        out.kind = InputSource::Kind::pad_button;
        out.code = static_cast<std::int32_t>(button);
        return true;
    }
    // A sign is taken off only now, since it has a meaning for axes alone: "leftx-" is no button
    // and becomes axis leftx with the negative half.
    std::string_view axis_text = rest;
    const InputSource::Half half = take_half(axis_text);
    const std::string axis_name(axis_text);
    const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(axis_name.c_str());
    if (axis > SDL_GAMEPAD_AXIS_INVALID && axis < SDL_GAMEPAD_AXIS_COUNT) {
        out.kind = InputSource::Kind::pad_axis;
        out.code = static_cast<std::int32_t>(axis);
        out.half = half;
        return true;
    }
    return false;
}

// Reads an index, a dot and one direction: "0.left" gives code 0 and hat bit 8. Diagonals have no
// name and are refused.
bool parse_hat(std::string_view rest, InputSource& out) {
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    const auto index = bt::parse_int32(rest.substr(0, dot));
    if (!index) return false;
    const std::string_view direction = rest.substr(dot + 1);
    std::uint8_t bit = 0;
    if (direction == "up") bit = 1;
    else if (direction == "right") bit = 2;
    else if (direction == "down") bit = 4;
    else if (direction == "left") bit = 8;
    else return false;
    out.kind = InputSource::Kind::joy_hat;
    out.code = *index;
    out.hat = bit;
    return true;
}

} // namespace

std::string InputSource::to_string() const {
    std::string text;
    switch (kind) {
    case Kind::none:
        return "none";
    case Kind::key: {
        text = "key.";
        // The range check keeps a stray code out of the enumeration. Such a code is written as a
        // bare "key.", which parse refuses.
        if (code >= 0 && code < SDL_SCANCODE_COUNT) text += SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        // Starts at 4, just behind the "key." prefix.
        for (std::size_t i = 4; i < text.size(); ++i) {
            if (text[i] == ' ') text[i] = '_';
        }
        return text;
    }
    case Kind::pad_button:
        text = "pad.";
        if (code >= 0 && code < 4) {
            // Uses the code as an index, so the first four entries of kButtonAliases must stay in
            // the order of buttons 0 to 3.
            text += kButtonAliases[code].name;
        } else if (code >= 4 && code < SDL_GAMEPAD_BUTTON_COUNT) {
            const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
            if (name != nullptr) text += name;
        }
        return text;
    case Kind::pad_axis:
        text = "pad.";
        if (code >= 0 && code < SDL_GAMEPAD_AXIS_COUNT) {
            const char* name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
            if (name != nullptr) text += name;
        }
        text += half_sign(half);
        return text;
    case Kind::joy_button:
        return "joy.button" + std::to_string(code);
    case Kind::joy_axis:
        return "joy.axis" + std::to_string(code) + std::string(half_sign(half));
    case Kind::joy_hat:
        return "joy.hat" + std::to_string(code) + "." + std::string(hat_name(hat));
    case Kind::tilt:
        return "tilt" + std::string(half_sign(half));
    case Kind::mouse:
        return code == 2 ? "mouse.middle" : (code == 3 ? "mouse.right" : "mouse.left");
    }
    return "none";
}

// The percent sign must be escaped along with the bar, or decoding would take a literal one for
// the start of an escape.
std::string InputSource::to_settings_text() const {
    return binding_text::percent_encode(to_string(), "%|");
}

bool InputSource::parse_settings_text(std::string_view text, InputSource& out) {
    // Text without a percent sign holds no escapes and is parsed directly, without a decoded copy.
    if (text.find('%') == std::string_view::npos) return parse(text, out);
    return parse(binding_text::percent_decode(text), out);
}

bool InputSource::parse(std::string_view text, InputSource& out) {
    // Reset first, so a false result leaves a default source and never a half-filled one.
    out = InputSource{};
    // SDL's lookups take C strings; a NUL would cut the name short.
    if (text.empty() || text.find('\0') != std::string_view::npos) return false;
    std::string lower(text);
    for (char& c : lower) c = to_lower(c);
    const std::string_view low = lower;

    // The key name is passed on in its original case, because the lookup may hand it to SDL. The
    // other forms are matched in lower case.
    if (low.starts_with("key.")) return parse_key(text.substr(4), out);
    if (low.starts_with("pad.")) return parse_pad(low.substr(4), out);
    if (low.starts_with("joy.button")) {
        const auto index = bt::parse_int32(low.substr(10));
        if (!index) return false;
        out.kind = Kind::joy_button;
        out.code = *index;
        return true;
    }
    if (low.starts_with("joy.axis")) {
        std::string_view rest = low.substr(8);
        // The sign has to go before the number is parsed: "joy.axis2-" leaves "2" and the negative
        // half.
        const Half half = take_half(rest);
        const auto index = bt::parse_int32(rest);
        if (!index) return false;
        out.kind = Kind::joy_axis;
        out.code = *index;
        out.half = half;
        return true;
    }
    if (low.starts_with("joy.hat")) return parse_hat(low.substr(7), out);
    if (low.starts_with("tilt")) {
        std::string_view rest = low.substr(4);
        // Nothing but an optional sign may follow, so a longer word that merely begins with "tilt"
        // is refused.
        if (rest.empty() || rest == "+" || rest == "-") {
            out.kind = Kind::tilt;
            out.half = take_half(rest);
            return true;
        }
        return false;
    }
    if (low.starts_with("mouse.")) {
        const std::string_view rest = low.substr(6);
        std::int32_t code = 0;
        // The codes are SDL's mouse button numbers, in the order left, middle, right, and
        // to_string relies on the same values.
        if (rest == "left") code = 1;
        else if (rest == "middle") code = 2;
        else if (rest == "right") code = 3;
        else return false;
        out.kind = Kind::mouse;
        out.code = code;
        return true;
    }
    return false;
}

// Gives a display name to the four paddle buttons and an empty view to any other source.
std::string_view InputSource::paddle_name() const {
    if (kind != Kind::pad_button) return {};
    switch (code) {
    case SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1: return "Right paddle";
    case SDL_GAMEPAD_BUTTON_LEFT_PADDLE1: return "Left paddle";
    case SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2: return "Right paddle 2";
    case SDL_GAMEPAD_BUTTON_LEFT_PADDLE2: return "Left paddle 2";
    default: return {};
    }
}

std::string PadTarget::to_string() const {
    switch (kind) {
    case Kind::button: return std::string(pad_button_name(button));
    case Kind::axis: return std::string(pad_axis_name(axis)) + std::string(half_sign(half));
    // Extras count from 0 in code and from 1 in text. Widening before the addition keeps the
    // largest 32-bit value from overflowing.
    case Kind::extra: return "Extra" + std::to_string(static_cast<std::int64_t>(extra) + 1);
    default: return "none";
    }
}

bool PadTarget::parse(std::string_view text, PadTarget& out) {
    out = PadTarget{};
    // Accepts exactly one digit: "Extra1" to "Extra4" give 0 to 3. Other text goes on to the
    // button and axis names.
    if (text.size() == 6 && text.starts_with("Extra") && text[5] >= '1' && text[5] <= '4') {
        out.kind = Kind::extra;
        out.extra = text[5] - '1';
        return true;
    }
    if (const auto button = pad_button_from_name(text)) {
        out.kind = Kind::button;
        out.button = *button;
        return true;
    }
    std::string_view rest = text;
    // The full text has already been tried as a button name, so a sign is only taken off for an
    // axis.
    const InputSource::Half half = take_half(rest);
    if (const auto axis = pad_axis_from_name(rest)) {
        out.kind = Kind::axis;
        out.axis = *axis;
        out.half = half;
        return true;
    }
    return false;
}

PadTarget extra_control(std::size_t n) {
    PadTarget target;
    target.kind = PadTarget::Kind::extra;
    // Clamped to the last of the four extras, so 7 also gives "Extra4", and the narrowing cast
    // cannot overflow.
    target.extra = static_cast<std::int32_t>(std::min<std::size_t>(n, 3));
    return target;
}

// Keys, tilt and mouse form the keyboard set. Everything else, including an empty source of kind
// none, counts as controller.
BindingSet binding_set(const InputSource& source) {
    switch (source.kind) {
    case InputSource::Kind::key:
    case InputSource::Kind::tilt:
    case InputSource::Kind::mouse:
        return BindingSet::keyboard;
    default:
        return BindingSet::controller;
    }
}

// The axis half is left out on purpose of the comparison: "joy.axis1+" and "joy.axis1-" are the
// same input. Device tags must be equal, so a tagged source never matches an untagged one.
bool same_physical_input(const InputSource& a, const InputSource& b) {
    if (a.kind != b.kind || a.code != b.code || a.device != b.device) return false;
    // Hats match when they share a direction bit: up (1) and right (2) on the same hat are
    // different inputs.
    if (a.kind == InputSource::Kind::joy_hat) return (a.hat & b.hat) != 0;
    return true;
}

} // namespace torv
