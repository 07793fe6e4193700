#include "game/driver/driver_state.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

GearLayout gear_layout(std::span<const std::uint8_t> row) {
    GearLayout out;
    if (row.size() < 45) return out;
    out.lever_kind = row[44];
    out.first_slot = static_cast<std::int8_t>(row[42]);
    out.rest_slot = static_cast<std::int8_t>(row[43]);
    out.gears = row[36];
    return out;
}

std::uint32_t ShiftReach::packed() const {
    return (up_soon ? 1u : 0u) | (down_soon ? 1u : 0u) << 8 | (skip_down ? 1u : 0u) << 16;
}

ShiftReach shift_reach(const ShiftInputs& s) {
    // Wide integers: the thresholds of rev counts near the 32-bit limits do not wrap.
    const std::int64_t up = s.gear == s.top_gear || s.gear == 0 ? 99999 : s.up_rpm;
    const std::int64_t down = s.gear < 2 ? -99999 : s.down_rpm;
    const std::int64_t rpm = s.rpm;
    ShiftReach out;
    if (s.gear == 1)
        out.up_soon = rpm > up - 1000 && ee::compare(s.throttle, 0x3E4CCCCCu) > 0;
    else
        out.up_soon = rpm > up - 300 && ee::compare(s.throttle, 0x3F333333u) > 0;
    if (s.wanted_gear == s.gear) {
        out.down_soon = rpm < down - 1000;
    } else if (ee::compare(s.throttle, 0u) > 0) {
        out.down_soon = rpm < down;
    } else if (ee::compare(s.brake, 0u) == 0) {
        out.down_soon = rpm < down + 500;
    } else {
        out.down_soon = rpm < down + 1000;
        out.skip_down = 0 < s.wanted_gear && s.wanted_gear < s.gear;
    }
    return out;
}

void ShownRpm::start(std::int32_t rpm) {
    shown = ee::from_int(rpm);
    rate = 0u;
}

void ShownRpm::step(std::int32_t rpm, ee::F dt) {
    constexpr ee::F k1000 = 0x447A0000u, k50 = 0x42480000u;
    const ee::F r = ee::from_int(rpm);
    const ee::F a = ee::sub(ee::mul(ee::sub(r, shown), k1000), ee::mul(rate, k50));
    rate = ee::add(rate, ee::mul(a, dt));
    shown = ee::add(shown, ee::mul(rate, dt));
}

std::int32_t ShownRpm::whole() const { return ee::to_int(shown); }

} // namespace kelv::race::posture
