#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace torv {

// The sixteen console pad buttons; the value is the bit in PadState::buttons and the index
// into PadState::pressure, in the pad's own report order.
enum class PadButton : std::uint8_t {
    Select = 0, L3, R3, Start, Up, Right, Down, Left,
    L2, R2, L1, R1, Triangle, Circle, Cross, Square,
};

// The four analog axes. Bytes and fine values grow to the right and downwards.
enum class PadAxis : std::uint8_t { LX = 0, LY, RX, RY };

inline constexpr std::size_t kPadButtonCount = 16;
inline constexpr std::size_t kPadAxisCount = 4;

struct PadName {
    const char* text;
    std::size_t length;
};

extern const std::array<PadName, kPadButtonCount> kButtonNames;
extern const std::array<PadName, kPadAxisCount> kAxisNames;

constexpr std::uint16_t pad_bit(PadButton button) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(button));
}

// The emulated console pad of one player for one frame. Producers keep these invariants:
// a button's pressure is 0 while it is up, 255 for Select/L3/R3/Start while down, and
// 1..255 for the pressure-sensitive buttons while down; an axis written through set_axis
// has matching byte and fine value (a console-format producer may write the byte alone).
struct PadState {
    std::uint16_t buttons = 0;
    std::array<std::uint8_t, kPadButtonCount> pressure{};
    std::array<std::uint8_t, kPadAxisCount> axes{128, 128, 128, 128};
    std::array<float, kPadAxisCount> fine{};
    bool active = false;
    std::uint8_t extra_controls = 0;

    // -1 -> 0, 0 -> 128, 1 -> 255, rounded half away from zero; NaN gives the centre.
    static std::uint8_t axis_byte(float value);
    // round(level * 255), at least 1, for a button pressed at a level 0..1.
    static std::uint8_t pressure_byte(float level);

    void set_axis(PadAxis axis, float value);
    // The fine value when it still matches the byte, otherwise the value the byte gives.
    float axis_fine(PadAxis axis) const;

    // Sets the button's bit and its pressure for the level that pressed it.
    void press(PadButton button, float level = 1.0f);
    bool is_down(PadButton button) const { return (buttons & pad_bit(button)) != 0; }

    bool operator==(const PadState&) const = default;
};

std::string_view pad_button_name(PadButton button);
std::string_view pad_axis_name(PadAxis axis);
// Names compare in ASCII lower case; no white space is trimmed.
std::optional<PadButton> pad_button_from_name(std::string_view name);
std::optional<PadAxis> pad_axis_from_name(std::string_view name);

} // namespace torv
