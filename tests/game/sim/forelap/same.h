/*
 * Compares two table records by overload: a record's function calls same() on its members, an
 * array's calls it on its elements, and the chain ends at a comparison of F bits or of integers.
 * The name in `what` grows on the way down, by ".member" for a member and "[i]" for an element, so
 * a failure carries the full path to the value. The checks are EXPECT, not ASSERT, so one run
 * reports every mismatch it meets instead of stopping at the first.
 */
#pragma once

// Member-by-member bit comparisons of the Forelap table records (their padding bytes are not
// compared): each mismatch is a test failure naming the member.

#include "game/sim/forelap/tables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kelv::sim::forelap::testing {

// Compares bit patterns, not numeric values, so +0 and -0 count as different.
inline void same(const std::string& what, F a, F b) { EXPECT_EQ(a.bits, b.bits) << what; }
template <typename T>
    requires std::is_integral_v<T>
inline void same(const std::string& what, T a, T b) {
    EXPECT_EQ(a, b) << what;
}
// Declared ahead of the array template so that arrays of tables compile. Argument-dependent lookup
// searches the namespace of Table, not this one, so the array template finds just the overloads
// declared before it.
template <int N>
void same(const std::string& what, const torv::sim::exact::Table<N>& a, const torv::sim::exact::Table<N>& b);
template <typename T, std::size_t N>
inline void same(const std::string& what, const std::array<T, N>& a, const std::array<T, N>& b) {
    // With `what` equal to "t.x", element 2 is reported as "t.x[2]". Arrays of arrays come back
    // here and gain a second index.
    for (std::size_t i = 0; i < N; ++i) same(what + "[" + std::to_string(i) + "]", a[i], b[i]);
}
template <int N>
inline void same(const std::string& what, const torv::sim::exact::Table<N>& a, const torv::sim::exact::Table<N>& b) {
    // The arrays are compared whole, not just up to n, so a difference in entries past the used
    // count fails as well.
    same(what + ".n", a.n, b.n);
    same(what + ".x", a.x, b.x);
    same(what + ".y", a.y, b.y);
}

// Needs `what`, `a` and `b` in scope under exactly these names. The argument may be a dotted path,
// since it is both pasted after `a.` and `b.` and turned into text. A member that has no line in
// its record's function is not compared, so a new table member needs a new line.
#define KELV_SAME(m) same(what + "." #m, a.m, b.m)

inline void same(const std::string& what, const rules::PedalCurve& a, const rules::PedalCurve& b) {
    KELV_SAME(kind);
    KELV_SAME(shift);
    KELV_SAME(offset);
    KELV_SAME(gain);
}

inline void same(const std::string& what, const SteerFollow& a, const SteerFollow& b) {
    KELV_SAME(spring);
    KELV_SAME(centre);
    KELV_SAME(slip_gain);
    KELV_SAME(damping);
    KELV_SAME(rate_low);
    KELV_SAME(return_rate_low);
    KELV_SAME(slip_rate_low);
    KELV_SAME(band_on);
    KELV_SAME(band_low);
    KELV_SAME(band_high);
    KELV_SAME(rate_high);
    KELV_SAME(return_rate_high);
    KELV_SAME(slip_rate_high);
}

// The overloads for nested records have to stand above the function that uses them, as the calls
// here are resolved at this point.
inline void same(const std::string& what, const Controls& a, const Controls& b) {
    KELV_SAME(ramp);
    KELV_SAME(pedal_floor);
    KELV_SAME(lock_rate);
    KELV_SAME(wheel_lock_min);
    KELV_SAME(wheel900_scale);
    KELV_SAME(follow);
    KELV_SAME(surface_class);
    KELV_SAME(prefilter_order);
    KELV_SAME(prefilter_gain);
    KELV_SAME(throttle_curve);
    KELV_SAME(brake_curve);
}

inline void same(const std::string& what, const ConvertData& a, const ConvertData& b) {
    KELV_SAME(globals);
    KELV_SAME(rows);
    KELV_SAME(aux);
    KELV_SAME(diff_scale);
    KELV_SAME(diff_torque);
    KELV_SAME(susp_byte);
    KELV_SAME(gear_steps);
    KELV_SAME(scale0);
    KELV_SAME(rr_count);
    KELV_SAME(rr_speed);
    KELV_SAME(rr_coef);
    KELV_SAME(surface_factor0);
    KELV_SAME(default_curve_x);
    KELV_SAME(default_curve_y);
    KELV_SAME(tire_curve_x);
    KELV_SAME(tire_curve_y);
    KELV_SAME(core_bytes);
}

inline void same(const std::string& what, const rules::MotorTables& a, const rules::MotorTables& b) {
    KELV_SAME(front_power);
    KELV_SAME(rear_power);
    KELV_SAME(front_drive_torque);
    KELV_SAME(rear_drive_torque);
    KELV_SAME(front_regen_torque);
    KELV_SAME(rear_regen_torque);
    KELV_SAME(front_torque_scale);
    KELV_SAME(capacity);
    KELV_SAME(front_regen_power);
    KELV_SAME(rear_regen_power);
    KELV_SAME(idle_rpm);
    KELV_SAME(idle_slope);
    KELV_SAME(idle_torque_share);
    KELV_SAME(idle_power);
    KELV_SAME(low_mark);
    KELV_SAME(high_mark);
    KELV_SAME(front_floor);
    KELV_SAME(assist_low_gear);
    KELV_SAME(assist_high_gear);
    KELV_SAME(motor_off_gear);
    KELV_SAME(front_share);
    KELV_SAME(drive_lat_gain);
    KELV_SAME(drive_want_gain);
    KELV_SAME(drive_split_dead);
    KELV_SAME(regen_lat_gain);
    KELV_SAME(regen_want_gain);
    KELV_SAME(regen_split_dead);
    KELV_SAME(level_scale);
}

inline void same(const std::string& what, const rules::DriveTables& a, const rules::DriveTables& b) {
    KELV_SAME(lat_g_knee);
    KELV_SAME(lat_g_share);
    KELV_SAME(free_on_overrun);
    KELV_SAME(cvt_rate_full);
    KELV_SAME(cvt_rate_idle);
    KELV_SAME(cvt_rate_lower);
    KELV_SAME(cvt_rate_raise);
    KELV_SAME(shift_override);
    KELV_SAME(down_rpm_pedal);
    KELV_SAME(down_rpm_lift);
    KELV_SAME(down_rpm_brake);
    KELV_SAME(hybrid.table);
    KELV_SAME(motor);
}

inline void same(const std::string& what, const Tables& a, const Tables& b) {
    KELV_SAME(located);
    // For a member listed by dotted path, just the paths written out are compared; extending such
    // a group means adding its line here.
    KELV_SAME(slip.fade_speed);
    KELV_SAME(slip.gain_mode);
    KELV_SAME(slip.gain_floor);
    KELV_SAME(slip.gain_speed);
    KELV_SAME(tire_bytes);
    KELV_SAME(slip_force.steer_mode);
    KELV_SAME(slip_force.camber_range);
    KELV_SAME(slip_force.camber_gain);
    KELV_SAME(slip_force.slip_average);
    KELV_SAME(wheel_layouts);
    KELV_SAME(surface_steer.mode);
    KELV_SAME(surface_steer.scale_mode);
    KELV_SAME(surface_steer.limit);
    KELV_SAME(surface_steer.gain);
    KELV_SAME(surface_steer.factor);
    KELV_SAME(surface_steer.surfaces);
    KELV_SAME(body_angles);
    KELV_SAME(pedal_ease);
    KELV_SAME(controls_head);
    KELV_SAME(controls);
    KELV_SAME(pitch_byte);
    KELV_SAME(pitch_byte2);
    KELV_SAME(attitude_words);
    KELV_SAME(bumps.scales);
    KELV_SAME(bumps.rates);
    KELV_SAME(bumps.bytes_a);
    KELV_SAME(bumps.bytes_b);
    KELV_SAME(bumps.soft);
    KELV_SAME(rr_count);
    KELV_SAME(rr_speed);
    KELV_SAME(rr_coef);
    KELV_SAME(brake_heat.values);
    KELV_SAME(drive_pair);
    KELV_SAME(drive_byte);
    KELV_SAME(stepless);
    KELV_SAME(susp_on);
    KELV_SAME(susp);
    KELV_SAME(hybrid.table);
    KELV_SAME(convert);
    KELV_SAME(keep_flag);
    KELV_SAME(gear_bytes);
    KELV_SAME(feel_scales);
    KELV_SAME(wear_scale_byte);
    KELV_SAME(road.count);
    KELV_SAME(road.curve_speed);
    KELV_SAME(road.curve_factor);
    KELV_SAME(road.surface_coef);
    KELV_SAME(drive);
}

#undef KELV_SAME

} // namespace kelv::sim::forelap::testing
