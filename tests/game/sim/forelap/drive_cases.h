/*
 * Stretches a plain step case over the branches of the Forelap drive functions. drive_case() takes
 * the inherited step case and overwrites members in place, while drive_tables() makes the tables
 * separately, so either can be paired with any other. Number ranges straddle the thresholds the
 * stages test, and the pick lists mix ordinary codes with ones past the end of a table. Values
 * come from the inherited seeded helpers, so adding or moving a draw changes what a seed yields
 * from there on.
 */
#pragma once

// Seeded random records for the drive step, the wheel steering and the feel outputs: a
// random step case with the members these stages read set to console floats of every kind,
// random Forelap tables for them, force modes and slide tables unpacked from random bytes.

#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steering.h"
#include "tests/game/sim/forelap/step_cars.h"

#include <array>
#include <cstdint>

namespace kelv::sim::forelap::test {

// grip is indexed by the low two bits of the car's drive_class and holds a signed percentage;
// course_kind selects the dirt rate and the steering force curve.
struct DriveTables {
    Tables tables;
    ForceTables force;
    rules::SlideTables slide;
    std::array<std::int8_t, 4> grip{};
    std::uint8_t course_kind = 0;
};

class DriveRandom : public StepRandom {
public:
    using StepRandom::StepRandom;

    StepCase drive_case() {
        StepCase c = step_case();
        Car& car = *c.car;
        car.steer_cmd = f(-0.6f, 0.6f);
        car.p.steer_ratio = {f(0.5f, 1.2f), f(0.5f, 1.2f)};
        car.p.toe = {f(-0.01f, 0.01f), f(-0.01f, 0.01f)};
        car.p.brake_torque = {f(0.0f, 3000.0f), f(0.0f, 3000.0f)};
        car.p.tire_radius = {f(0.2f, 0.4f), f(0.2f, 0.4f)};
        car.p.half_track = {f(0.5f, 0.9f), f(0.5f, 0.9f)};
        car.p.dist_front = f(0.8f, 1.6f);
        car.p.dist_rear = f(0.8f, 1.6f);
        car.p.inv_mass = f(0.0005f, 0.002f);
        car.p.inv_yaw_inertia = f(0.0002f, 0.001f);
        car.p.susp[0].k = f(10000.0f, 90000.0f);
        car.p.drive_class = byte();
        // Control 1 or 2, or a nonzero driver_kind, sends pad_rumble and steer_force down their
        // short computer branch. Zeros are repeated so that the long player path still comes up
        // often.
        car.control = static_cast<std::int8_t>(pick({0, 0, 1, 2, 3}));
        car.driver_kind = pick({0, 0, 0, 1, 8});
        car.race_hold = pick({0, 0, 1});
        car.hold = pick({0, 0, 0, 1});
        car.steer_class = pick({0, 1, 2, 3});
        car.wheel_pos = static_cast<std::int16_t>(word());
        car.wheel_pos_prev = u(3) == 0 ? car.wheel_pos : static_cast<std::int16_t>(word());
        car.hit_rumble = f(-0.1f, 0.5f);
        car.dirt = f(0.0f, 0.8f);
        // Some cases stay near rest, on both sides of the 0.2778 limit that stop_hold and the
        // hybrid gear choice compare with.
        car.speed = u(4) == 0 ? f(-0.3f, 0.3f) : f(-80.0f, 120.0f);
        car.lat = {f(-1.0f, 1.0f), f(-1.0f, 1.0f), f(-0.1f, 0.1f)};
        car.fwd = {f(-1.0f, 1.0f), f(-1.0f, 1.0f), f(-0.1f, 0.1f)};
        car.ghost = pick({0, 1});
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            auto& t = car.t[i];
            w.steer = f(-0.5f, 0.5f);
            // Surface tables have 24 entries, so 23 is the last. Codes 24 and 200 lie past it and
            // become 0 and 8 where a remainder is taken.
            w.surface = pick({0, 1, 2, 5, 6, 8, 12, 13, 14, 23, 24, 200});
            w.hub_vx = f(-20.0f, 80.0f);
            w.hub_vy = f(-10.0f, 10.0f);
            w.rim_speed = f(-20.0f, 80.0f);
            w.slip_dir = f(-3.2f, 3.2f);
            w.slip_fade = u(3) == 0 ? F{} : f(0.0f, 1.0f);
            w.peak_force = f(0.0f, 9000.0f);
            w.brake = f(0.0f, 1.0f);
            w.brake_heat = f(-0.1f, 1.1f);
            w.force_a = f(-8000.0f, 8000.0f);
            w.force_b = f(-8000.0f, 8000.0f);
            w.fx_drive = f(-8000.0f, 8000.0f);
            w.fx_brake = f(-8000.0f, 0.0f);
            w.slip_ratio = f(-1.0f, 1.0f);
            w.speed_ramp = f(0.0f, 60.0f);
            w.damper_f = f(-20000.0f, 30000.0f);
            w.load = u(5) == 0 ? F{} : f(0.0f, 8000.0f);
            // With no load, 1 drops to 0 and clears the wheel's effects, while 2 drops to 1 and
            // the effects still run.
            w.smoke_count = pick({0, 1, 2, 6});
            w.flags = byte();
            t.slip_angle = f(-0.8f, 0.8f);
            car.g[i].normal = {f(-0.2f, 0.2f), f(0.9f, 1.0f), f(-0.2f, 0.2f)};
        }
        CarPart& part = c.part;
        for (int i = 0; i < 4; ++i) {
            part.layout.bytes[35 + i] = pick({0, 1, 2, 3});
            // This byte is read as signed, so 0xFF is -1 and flips the lengthwise arm in the yaw
            // moment; 0 gives no arm at all.
            part.layout.bytes[43 + i] = pick({1, 0, 0xFF, 2});
            part.tire.steer_offset[i] = f(-0.3f, 0.3f);
            part.steer_offset_rate[i] = f(-2.0f, 2.0f);
            part.tire.slip_force_term[i] = f(-500.0f, 500.0f);
        }
        for (int k = 0; k < 2; ++k) part.layout.bytes[7 + k] = pick({2, 2, 1, 0, 9});
        part.body_kind = pick({0, 1, 2, 3, 255});
        part.xe_pair = {f(1000.0f, 9000.0f), f(1000.0f, 9000.0f)};
        for (auto& t : part.tire.tire) {
            t.grip = f(0.5f, 1.5f);
            t.x1d8 = pick({0, 1});
            t.x1da = pick({0, 1, 2});
        }
        return c;
    }

    DriveTables drive_tables() {
        DriveTables d;
        Tables& t = d.tables;
        SurfaceSteer& s = t.surface_steer;
        s.mode = pick({0, 1, 2, 2, 3});
        // Code 4 passes the nonzero test but scales neither the acceleration nor the limit.
        s.scale_mode = pick({0, 1, 2, 3, 4});
        for (int k = 0; k < 2; ++k) {
            s.limit[k] = f(0.0f, 0.3f);
            s.gain[k] = f(0.0f, 40.0f);
            s.factor[k] = f(0.0f, 10.0f);
        }
        for (auto& b : s.surfaces) b = pick({0, 1});
        t.slip_force.steer_mode = static_cast<std::int32_t>(pick({0, 1, 2}));
        t.slip_force.slip_average = pick({0, 1});
        t.body_angles = {f(-0.5f, 0.5f), f(-0.5f, 0.5f), f(-0.5f, 0.5f)};
        // When the last two bytes are both zero, the slip reference falls back to 50; when one is
        // zero, the other serves for both states.
        t.tire_bytes = {byte(), pick({0, 0, 30, 255}), pick({0, 0, 20, 1})};
        for (auto& v : t.brake_heat.values) v = f(0.0f, 0.002f);
        std::array<std::uint8_t, kForceBytes> fb{};
        for (auto& b : fb) b = byte();
        for (int m = 0; m < 3; ++m) {
            d.force.modes[m] = rules::force_mode(fb.data(), f(0.0f, 0.01f), f(0.0f, 0.01f), m);
            d.force.mode_bytes[m] = pick({0, 1, 2, 3, 4});
        }
        std::array<std::uint8_t, rules::kSlideBlockSize> sb{};
        for (auto& b : sb) b = byte();
        d.slide = rules::slide_tables(sb.data());
        // Some tables get curve counts from the whole 16-bit range, so the cap at 8 and counts of
        // zero or less are reached too.
        if (u(4) == 0)
            for (auto& row : d.slide.records)
                for (auto& r : row) r.lateral.count = static_cast<std::int16_t>(word());
        // As signed bytes, 156 is -100 and 128 is -128, which takes the grip factor to about 0 and
        // about -0.28.
        for (auto& g : d.grip) g = static_cast<std::int8_t>(pick({0, 0, 20, 156, 128, 127}));
        d.course_kind = pick({0, 1, 2, 3, 255});
        return d;
    }
};

} // namespace kelv::sim::forelap::test
