/*
 * Keeps an analog axis in two forms, the byte a console pad reports and a finer float, and
 * converts between them. set_axis writes both, and axis_fine later uses the byte to tell whether
 * the float is still current. Name tables indexed by the enum values serve lookups in both
 * directions.
 */
#include "engine/input/pad_state.h"

#include "engine/base/saturate.h"
#include "engine/base/text.h"

#include <cmath>

namespace torv {

// Indexed by PadButton, so the order must follow the enum. Each length must equal that of its
// text, since comparisons and returned views rely on it.
const std::array<PadName, kPadButtonCount> kButtonNames = {{
    {"Select", 6}, {"L3", 2}, {"R3", 2}, {"Start", 5}, {"Up", 2}, {"Right", 5}, {"Down", 4}, {"Left", 4},
    {"L2", 2}, {"R2", 2}, {"L1", 2}, {"R1", 2}, {"Triangle", 8}, {"Circle", 6}, {"Cross", 5}, {"Square", 6},
}};

const std::array<PadName, kPadAxisCount> kAxisNames = {{{"LX", 2}, {"LY", 2}, {"RX", 2}, {"RY", 2}}};

namespace {

// Same result as comparing both texts after lowering their ASCII letters.
bool equal_lowered(std::string_view a, const PadName& b) {
    if (a.size() != b.length) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b.text[i])) return false;
    }
    return true;
}

} // namespace

std::uint8_t PadState::axis_byte(float value) {
    // NaN would fail both range tests below and reach the rounding.
    if (std::isnan(value)) return 128;
    if (value < -1.0f) return 0;
    if (value > 1.0f) value = 1.0f;
    return saturate_round<std::uint8_t>((value + 1.0f) * 127.5f);
}

std::uint8_t PadState::pressure_byte(float level) {
    // The negated test also catches NaN. A level of 0.001 scales to 0.255, rounds to 0 and is
    // raised to 1 below.
    if (!(level > 0.0f)) return 1;
    if (level > 1.0f) level = 1.0f;
    const std::uint8_t scaled = saturate_round<std::uint8_t>(level * 255.0f);
    return scaled < 1 ? 1 : scaled;
}

void PadState::set_axis(PadAxis axis, float value) {
    const auto i = static_cast<std::size_t>(axis) % kPadAxisCount;
    float limited = 0.0f;
    if (!std::isnan(value)) limited = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    fine[i] = limited;
    axes[i] = axis_byte(value);
}

float PadState::axis_fine(PadAxis axis) const {
    const auto i = static_cast<std::size_t>(axis) % kPadAxisCount;
    // A producer that writes only byte 0 leaves fine at 0, which maps to 128. The mismatch makes
    // the byte win, and -128 / 128 gives -1. The divisor 127 lets byte 255 reach exactly 1.
    if (!std::isnan(fine[i]) && axes[i] == axis_byte(fine[i])) return fine[i];
    const int c = static_cast<int>(axes[i]) - 128;
    return c < 0 ? static_cast<float>(c) / 128.0f : static_cast<float>(c) / 127.0f;
}

void PadState::press(PadButton button, float level) {
    const auto i = static_cast<std::size_t>(button) % kPadButtonCount;
    buttons = static_cast<std::uint16_t>(buttons | (1u << i));
    // Select, L3, R3 and Start have the lowest enum values, so one comparison picks out the
    // buttons without pressure levels.
    pressure[i] = i <= static_cast<std::size_t>(PadButton::Start) ? 255 : pressure_byte(level);
}

std::string_view pad_button_name(PadButton button) {
    const auto& n = kButtonNames[static_cast<std::size_t>(button) % kPadButtonCount];
    return {n.text, n.length};
}

std::string_view pad_axis_name(PadAxis axis) {
    const auto& n = kAxisNames[static_cast<std::size_t>(axis) % kPadAxisCount];
    return {n.text, n.length};
}

std::optional<PadButton> pad_button_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kPadButtonCount; ++i) {
        if (equal_lowered(name, kButtonNames[i])) return static_cast<PadButton>(i);
    }
    return std::nullopt;
}

std::optional<PadAxis> pad_axis_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kPadAxisCount; ++i) {
        if (equal_lowered(name, kAxisNames[i])) return static_cast<PadAxis>(i);
    }
    return std::nullopt;
}

} // namespace torv
