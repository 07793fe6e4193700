/*
 * Computes motor levels and simple driving controls from plain numbers. RumbleModel::update is
 * meant to run once per simulation step, because it advances a clock and an impact timer; rumble
 * only converts the levels it left into the two bytes of a PadRumble. ControlMapper::map joins the
 * stick and pedal functions with a memory of the last buttons, from which it finds new gear
 * presses.
 */
#include "engine/input/rumble_model.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

namespace {

// NaN counts as 0, so that no outside value can carry one into a motor level.
float unit(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

float positive(float x) { return x > 0.0f ? x : 0.0f; }

} // namespace

void RumbleModel::reset() {
    console = {0, 0};
    low = 0.0f;
    high = 0.0f;
    impact_time = 0.0f;
    impact = 0.0f;
}

void RumbleModel::update(const RumbleState& state, const RumbleTelemetry* telemetry, const Events& events,
                         const RumbleControls& controls, double dt) {
    // A NaN added here would stay in the clock for good, so a non-finite dt counts as no time.
    if (std::isfinite(dt)) clock += dt;
    const auto step = static_cast<float>(std::isfinite(dt) ? dt : 0.0);

    // A strength of 4 gives 0.5, and 8 or more gives 1. A weaker hit during a running impact keeps
    // the stronger level but restarts the quarter second.
    if (events.impact > 1.5f) {
        impact = std::max(impact, std::min(events.impact * 0.125f, 1.0f));
        impact_time = 0.25f;
    }
    impact_time = std::max(impact_time - step, 0.0f);
    if (!(impact_time > 0.0f)) impact = 0.0f;

    float most_brake = 0.0f, most_spin = 0.0f, most_second = 0.0f;
    for (std::size_t w = 0; w < state.wheels.size(); ++w) {
        if (!state.wheels[w].contact) continue;
        const float slip = state.wheels[w].slip;
        most_brake = std::max(most_brake, positive(slip));
        most_spin = std::max(most_spin, positive(-slip));
        if (telemetry) most_second = std::max(most_second, positive(telemetry->second_slip[w]));
    }
    const float a = telemetry ? most_second - 0.35f : -0.35f;
    const float b = unit((most_brake - 0.2f) * 2.0f);
    const float s = unit((most_spin - 0.15f) * 2.0f);

    // Zeroed before the return, so absent or invalid telemetry silences the motors, while the
    // impact timer above has still run down.
    console = {0, 0};
    low = 0.0f;
    high = 0.0f;
    if (telemetry == nullptr || !telemetry->valid) return;

    const float t = std::min(2.0f * unit(controls.throttle), 1.0f);
    const float k = std::min(2.0f * unit(controls.brake), 1.0f);
    if (telemetry->motor_level >= 1) console[1] = static_cast<std::uint8_t>(std::min(telemetry->motor_level, 127));

    const float v = std::isfinite(state.speed_kmh) ? state.speed_kmh / 3.6f : 0.0f;
    low = impact;
    if (events.strip && v > 3.0f) low = std::max(low, std::min(v / 150.0f, 0.2f) + 0.18f);

    const float f = a < 0.0f ? 0.0f : unit(a / 0.9f) * 0.4f;
    high = std::max({f, s * t * 0.4f, b * k * 0.35f});

    // A square wave whose rate grows with speed: at 10 m/s it has 8 cycles a second, and the small
    // motor is lifted to at least 0.63 in the first half of each.
    if (events.rough && v > 2.0f) {
        const double x = clock * (static_cast<double>(v) * 0.4 + 4.0);
        if (x - std::floor(x) < 0.5) high = std::max(high, 0.63f);
    }
    low = unit(low);
    high = unit(high);
}

PadRumble RumbleModel::rumble(bool console_style, bool dualsense) const {
    if (console_style) return PadRumble{console[0], console[1]};
    const float c = dualsense ? 0.7f : 0.35f;
    const float large = unit(std::max(low, high * c));
    const float small = unit(std::max(high, low * c));
    return PadRumble{saturate_cast<std::uint8_t>(small * 255.0f), saturate_cast<std::uint8_t>(large * 255.0f)};
}

float stick_to_steer(std::uint8_t lx, float dead_zone, float power) {
    const int c = static_cast<int>(lx) - 128;
    // The byte has 128 steps below the centre and 127 above, so each side is divided by its own
    // count to reach exactly 1.
    const float x = c < 0 ? static_cast<float>(c) / 128.0f : static_cast<float>(c) / 127.0f;
    const float dz = std::clamp(std::isfinite(dead_zone) ? dead_zone : 0.0f, 0.0f, 0.99f);
    const float magnitude = std::fabs(x);
    if (magnitude <= dz) return 0.0f;
    const float p = std::isfinite(power) && power > 0.0f ? power : 1.0f;
    // Rescaled so that steering starts from 0 at the edge of the dead zone: with 0.1, a deflection
    // of 0.55 gives 0.5, and a power of 2 makes that 0.25. The 0.99 cap keeps the divisor above
    // zero.
    const float shaped = std::pow(unit((magnitude - dz) / (1.0f - dz)), p);
    return x < 0.0f ? -shaped : shaped;
}

float pressure_to_pedal(bool down, std::uint8_t pressure, std::uint8_t threshold) {
    if (!down) return 0.0f;
    if (pressure == 0) return 1.0f;
    // Split off because the division at the end would be by zero.
    if (threshold >= 255) return pressure >= 255 ? 1.0f : 0.0f;
    if (pressure <= threshold) return 0.0f;
    return static_cast<float>(pressure - threshold) / static_cast<float>(255 - threshold);
}

DriveControls ControlMapper::map(const PadState& pad) {
    DriveControls out;
    const auto pressure = [&](PadButton b) { return pad.pressure[static_cast<std::size_t>(b)]; };
    out.steer = stick_to_steer(pad.axes[static_cast<std::size_t>(PadAxis::LX)], dead_zone, power);
    // The direction buttons act only while the stick gives almost nothing, and Left wins when both
    // are down.
    if (std::fabs(out.steer) < 0.05f) {
        if (pad.is_down(PadButton::Left)) out.steer = -1.0f;
        else if (pad.is_down(PadButton::Right)) out.steer = 1.0f;
    }
    out.throttle = pressure_to_pedal(pad.is_down(PadButton::Cross), pressure(PadButton::Cross), pedal_threshold);
    out.brake = pressure_to_pedal(pad.is_down(PadButton::Square), pressure(PadButton::Square), pedal_threshold);
    out.hand_brake = pad.is_down(PadButton::Circle);
    out.reverse = pad.is_down(PadButton::Triangle);
    // Bits down now but not in the last call, so a held button shifts once; new presses of R2 and
    // L2 in the same call cancel out.
    const std::uint16_t fresh = static_cast<std::uint16_t>(pad.buttons & ~previous_);
    if (fresh & pad_bit(PadButton::R2)) out.shift += 1;
    if (fresh & pad_bit(PadButton::L2)) out.shift -= 1;
    previous_ = pad.buttons;
    return out;
}

} // namespace torv::race
