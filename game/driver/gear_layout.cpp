/*
 * Handles the gear lever and the displayed revs. gear_layout reads a car's lever layout from a
 * byte row, gate_place turns a gear into a position in the shift gate, and gate_hand moves the
 * hand there over repeated calls, using state held by the caller. shift_reach judges from revs and
 * pedals whether a shift is near, and ShownRpm makes a displayed value chase the real one through
 * a damped spring.
 */
#include "engine/base/ee_constants.h"
#include "game/driver/driver_state.h"

#include <algorithm>

namespace kelv::race::posture {

namespace ee = torv::ee;

GearLayout gear_layout(std::span<const std::uint8_t> row) {
    GearLayout out;
    // The highest index read is 44, so a shorter row yields the default layout.
    if (row.size() < 45) return out;
    out.lever_kind = row[44];
    // The slots are signed: a byte of 255 becomes -1, which gate_place accepts.
    out.first_slot = static_cast<std::int8_t>(row[42]);
    out.rest_slot = static_cast<std::int8_t>(row[43]);
    out.gears = row[36];
    return out;
}

std::uint32_t ShiftReach::packed() const {
    // Each flag gets its own byte: up_soon and skip_down together give 0x00010001.
    return (up_soon ? 1u : 0u) | (down_soon ? 1u : 0u) << 8 | (skip_down ? 1u : 0u) << 16;
}

ShiftReach shift_reach(const ShiftInputs& s) {
    // Wide integers: the thresholds of rev counts near the 32-bit limits do not wrap.
    const std::int64_t up = s.gear == s.top_gear || s.gear == 0 ? 99999 : s.up_rpm;
    const std::int64_t down = s.gear < 2 ? -99999 : s.down_rpm;
    const std::int64_t rpm = s.rpm;
    ShiftReach out;
    // First gear gives earlier notice and needs less throttle. With up_rpm at 7000 it signals
    // above 6000 revs with throttle over about 0.2; other gears need more than 6700 and about 0.7.
    if (s.gear == 1)
        out.up_soon = rpm > up - 1000 && ee::compare(s.throttle, 0x3E4CCCCCu) > 0;
    else
        out.up_soon = rpm > up - 300 && ee::compare(s.throttle, 0x3F333333u) > 0;
    // With down_rpm at 3000 the limits are 2000 when no other gear is wanted, 3000 on throttle,
    // 3500 coasting and 4000 braking. Throttle is tested first, so it wins when both pedals are
    // pressed.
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
    const ee::F r = ee::from_int(rpm);
    // Stiffness 1000 and damping 50 lie a little below critical damping, so a sudden change
    // overshoots slightly. From 1000 at rest towards 2000 with dt 0.01, rate becomes 10000 and
    // shown 1100.
    const ee::F a = ee::sub(ee::mul(ee::sub(r, shown), ee::constants::kThousand), ee::mul(rate, ee::constants::kFifty));
    rate = ee::add(rate, ee::mul(a, dt));
    shown = ee::add(shown, ee::mul(rate, dt));
}

std::int32_t ShownRpm::whole() const { return ee::to_int(shown); }

} // namespace kelv::race::posture

namespace kelv::race::posture {

namespace {

using torv::ee::constants::kTwo;
using torv::ee::constants::kZero;
constexpr ee::F kMinusTwo = 0xC0000000u;
constexpr ee::F kEighthTurn = 0x3F490FDAu, kSwing = 0x3D0EFA35u;

void row_step(ee::F& row, ee::F& row_speed, ee::F direction, ee::F damping, ee::F dt) {
    // Any direction other than exactly kOne pushes towards negative.
    const ee::F a = kZero + (direction == kOne ? ee::F{0x42700000u} : ee::F{0xC2700000u}); // 60
    row_speed = row_speed + ((a - (row_speed * damping)) * dt);
    if (ee::F{0x44610000u} < (row_speed * row_speed)) row_speed = row_speed > kZero ? 0x41F00000u : 0xC1F00000u; // 900, 30
    row = row + (row_speed * dt);
}

void across_step(ee::F& across, ee::F& across_speed, ee::F direction, ee::F dt) {
    const ee::F a = kZero + (direction == kOne ? ee::F{0x41F00000u} : ee::F{0xC1F00000u}); // 30
    across_speed = across_speed + (a * dt);
    if (ee::F{0x43610000u} < (across_speed * across_speed)) // 225
        across_speed = across_speed > kZero ? 0x41700000u : 0xC1700000u; // 15
    across = across + (across_speed * dt);
}

void settle(ee::F& value, ee::F& speed, ee::F to) {
    speed = kZero;
    value = to;
}

} // namespace

void gate_place(const GearLayout& layout, std::int32_t gear, ee::F& across, ee::F& row) {
    across = kZero;
    row = kZero;
    if (layout.lever_kind == 1) {
        const std::int32_t g = std::min(layout.gears, gear);
        const std::int32_t slot = g > 0 ? layout.first_slot + g - 1 : layout.rest_slot;
        // Two slots share each column. With first_slot 1, gear 3 is slot 3, giving k = 0 and row
        // 1, and gear 4 has the same column with row -1. Slots of 0 and below need their own
        // formula because integer division truncates towards zero.
        const std::int32_t k = slot > 0 ? ((slot - 1) / 2) - 1 : -2 - ((-slot) / 2);
        across = ee::from_int(k) * ee::F{0x3F000000u};
        row = (slot & 1) != 0 ? kOne : kMinusOne;
    } else if (layout.lever_kind == 4) {
        row = gear < 1 ? kOne : kMinusOne;
    }
}

bool gate_hand(const GearLayout& layout, std::int32_t gear, ee::F dt, ee::F& across, ee::F& row, ee::F& across_speed,
               ee::F& row_speed, ee::F& wait, ee::F& tilt, ee::F& swing) {
    // The hand is damped only in the outer quarter of the row's travel, from 0.75 outwards.
    const ee::F damping = ee::F{row.bits & ee::kMaxMagnitude} < ee::F{0x3F400000u} ? kZero : ee::F{0x40400000u};
    ee::F ta, tr;
    gate_place(layout, gear, ta, tr);
    tilt = kZero;
    swing = kZero;
    const ee::F da = ta - across, dr = tr - row;
    // Exact equality works because settle stores the target itself on arrival.
    const bool in_column = across == ta;
    if (in_column) {
        if (dr > kZero) tilt = -kEighthTurn;
        else if (dr < kZero) tilt = kEighthTurn;
    } else if (!(row == kZero)) {
        tilt = row > kZero ? kEighthTurn : -kEighthTurn;
    } else if (da > kZero) {
        swing = -kSwing;
    } else if (da < kZero) {
        swing = kSwing;
    }
    if (in_column && row == tr) {
        wait = kZero;
        return true;
    }
    // The hand rests for about a sixth of a second before moving. wait returns to zero on arrival,
    // so the next shift pauses again.
    if (wait < kOne) {
        wait = wait + (ee::F{0x40C00000u} * dt); // 6 a second
        return false;
    }
    if (in_column) {
        if (dr > kZero) {
            row_step(row, row_speed, kOne, damping, dt);
            if (row >= tr) {
                settle(row, row_speed, tr);
                wait = kZero;
                return true;
            }
            // Catches a hand carried beyond the opposite end by leftover speed.
            if (row < kMinusOne) settle(row, row_speed, kMinusOne);
        } else if (dr < kZero) {
            row_step(row, row_speed, kMinusOne, damping, dt);
            if (row <= tr) {
                settle(row, row_speed, tr);
                wait = kZero;
                return true;
            }
            if (row > kOne) settle(row, row_speed, kOne);
        }
        return false;
    }
    // In the wrong column the row must first reach exactly zero, and only then can the hand cross.
    // From column -0.5, row -1 to column 0, row 1 it goes to row 0, across to 0, then up to 1.
    if (row > kZero) {
        row_step(row, row_speed, kMinusOne, damping, dt);
        if (row < kZero) settle(row, row_speed, kZero);
        else if (row > kOne) settle(row, row_speed, kOne);
        return false;
    }
    if (row < kZero) {
        row_step(row, row_speed, kOne, damping, dt);
        if (row > kZero) settle(row, row_speed, kZero);
        else if (row < kMinusOne) settle(row, row_speed, kMinusOne);
        return false;
    }
    // Reaching the column still returns false; the next call finishes the row or reports arrival.
    if (da > kZero) {
        across_step(across, across_speed, kOne, dt);
        if (across >= ta) settle(across, across_speed, ta);
        else if (across < kMinusTwo) settle(across, across_speed, kMinusTwo);
    } else if (da < kZero) {
        across_step(across, across_speed, kMinusOne, dt);
        if (across <= ta) settle(across, across_speed, ta);
        else if (across > kTwo) settle(across, across_speed, kTwo);
    }
    return false;
}

} // namespace kelv::race::posture
