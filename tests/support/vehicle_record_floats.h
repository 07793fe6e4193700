/*
 * Flattens a state, setup, telemetry or facts record into one vector of copied floats, the
 * overload chosen by the record's type. Single values come first and the per-wheel or per-gear
 * values follow, so an index means the same member in two records whose arrays have equal lengths.
 * The lists are written by hand: a float added to a record goes unchecked until it is added here
 * too.
 */
#pragma once

// Every float member of the third game's presented vehicle records, in member order, for
// tests that scan them or compare two records. Header-only.

#include "engine/third_game_race/vehicle_records.h"

#include <vector>

namespace kelv::test {

inline std::vector<float> floats_of(const torv::sim::VehicleState& s) {
    std::vector<float> v = {s.position.x, s.position.y, s.position.z, s.rotation.w, s.rotation.x, s.rotation.y,
                            s.rotation.z, s.velocity.x, s.velocity.y, s.velocity.z, s.spin.x, s.spin.y, s.spin.z,
                            s.rpm, s.throttle, s.speed_kmh, s.steer, s.look.angle, s.look.tilt, s.look.sway,
                            s.look.fade};
    // 14 values a wheel follow the 21 single ones, so the second wheel's load is at 21 + 14 + 10 =
    // 45.
    for (const auto& w : s.wheels) {
        v.insert(v.end(), {w.contact_x, w.ground, w.contact_z, w.steer, w.spin_angle, w.spin_step, w.angular_speed,
                           w.travel, w.slip_ratio, w.slip_dir, w.load, w.flap, w.camber, w.brake_heat});
    }
    return v;
}

inline std::vector<float> floats_of(const torv::sim::VehicleSetup& s) {
    std::vector<float> v = {s.centre.x, s.centre.y, s.centre.z, s.body_front, s.body_rear, s.wheelbase, s.length,
                            s.width, s.height, s.max_lock, s.idle_rpm, s.rev_limit, s.tach_max, s.shift_rpm,
                            s.boost_max};
    // 7 values a wheel follow the 15 single ones: the second wheel's radius is at 15 + 7 + 5 = 27.
    for (const auto& w : s.wheels) v.insert(v.end(), {w.x, w.y, w.z, w.travel, w.ride_height, w.radius, w.width});
    return v;
}

inline std::vector<float> floats_of(const torv::sim::VehicleTelemetry& t) {
    std::vector<float> v = {t.clutch_torque, t.clutch_closed, t.pitch, t.roll, t.pitch_rate, t.roll_rate,
                            t.front_steer, t.steer_rate, t.lat_g, t.yaw_accel, t.drag, t.downforce,
                            t.brake_shake, t.drive_shake, t.understeer, t.oversteer, t.throttle, t.boost,
                            t.slip_filter, t.turbo_load, t.wall_impulse, t.throttle_pedal, t.brake_pedal, t.dirt};
    // The braced list of pointers needs one common type, so an array of another type or length
    // cannot join it.
    for (const auto* a : {&t.slip_angle, &t.drive_force, &t.force_a, &t.peak_force, &t.slip_gain, &t.brake,
                          &t.brake_torque, &t.wear, &t.wear_grip, &t.slip_intensity, &t.smoke_emit, &t.skid_pitch,
                          &t.brake_heat}) {
        v.insert(v.end(), a->begin(), a->end());
    }
    return v;
}

inline std::vector<float> floats_of(const torv::sim::VehicleFacts& f) {
    std::vector<float> v = {f.mass, f.front_weight, f.front_overhang, f.rear_overhang, f.width, f.length,
                            f.final_ratio};
    // Ratios start at index 7, and the result's length depends on how many there are.
    v.insert(v.end(), f.gear_ratios.begin(), f.gear_ratios.end());
    return v;
}

} // namespace kelv::test
