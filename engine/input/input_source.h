#pragma once

#include "engine/input/pad_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torv {

// Value types and pure functions: any thread may read and write texts.

// One physical input and its text form ("key.Return", "pad.south", "joy.axis1+",
// "joy.hat0.left", "tilt-", "mouse.right"). The device tag is never part of the text.
struct InputSource {
    enum class Kind : std::uint8_t {
        none = 0, key, pad_button, pad_axis, joy_button, joy_axis, joy_hat, tilt, mouse,
    };
    enum class Half : std::uint8_t { whole = 0, positive, negative };

    Kind kind = Kind::none;
    std::int32_t code = 0;   // scancode, SDL gamepad button or axis, joystick index, mouse button
    std::uint8_t hat = 0;    // hat direction bit: 1 up, 2 right, 4 down, 8 left
    Half half = Half::whole;
    std::string device;      // device tag; empty: the player's own device

    std::string to_string() const;
    // Resets `out` first; callers discard it when the result is false.
    static bool parse(std::string_view text, InputSource& out);
    // The text as settings lines and chords store it: per cent signs and vertical bars
    // (which key names such as "Keypad |" hold) are written "%XX", so a line reads back.
    std::string to_settings_text() const;
    // `parse` after decoding "%XX"; texts without a per cent sign read as with `parse`.
    static bool parse_settings_text(std::string_view text, InputSource& out);
    // "Right paddle" ... for SDL's four paddle buttons, empty otherwise.
    std::string_view paddle_name() const;

    bool is_axis() const { return kind == Kind::pad_axis || kind == Kind::joy_axis || kind == Kind::tilt; }

    bool operator==(const InputSource&) const = default;
};

// One thing on the emulated pad: a button, an axis or one of its halves, or an extra control.
struct PadTarget {
    enum class Kind : std::uint8_t { none = 0, button, axis, extra };

    Kind kind = Kind::none;
    PadButton button = PadButton::Cross;
    PadAxis axis = PadAxis::LX;
    InputSource::Half half = InputSource::Half::whole;
    std::int32_t extra = 0;

    std::string to_string() const;
    static bool parse(std::string_view text, PadTarget& out);

    bool whole_axis() const { return kind == Kind::axis && half == InputSource::Half::whole; }

    bool operator==(const PadTarget&) const = default;
};

enum class BindingSet : std::uint8_t { controller = 0, keyboard = 1 };

// (alias, SDL gamepad button number); the writer uses the first four.
struct ButtonAlias {
    std::string_view name;
    std::int32_t button;
};
inline constexpr ButtonAlias kButtonAliases[] = {
    {"south", 0}, {"east", 1}, {"west", 2}, {"north", 3},
    {"cross", 0}, {"circle", 1}, {"square", 2}, {"triangle", 3},
};

// The target of the game's extra control n (limited to 3).
PadTarget extra_control(std::size_t n);
BindingSet binding_set(const InputSource& source);
// Same kind, code and device; hats must share a direction bit; halves are not compared.
bool same_physical_input(const InputSource& a, const InputSource& b);

} // namespace torv
