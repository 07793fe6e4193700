/*
 * Draws one complete chassis input on top of a step case and builds flat or sloping roads to put
 * under it. The layout bytes run past four wheels and two axles, so the masks, clamps and
 * fall-through branches of the chassis code get exercised too. Body position and contact points
 * are drawn around the same area, 0 to 40 in course x and z. Draws are taken from the random
 * source in source order, so adding or moving one shifts the values that follow for the same seed.
 */
#pragma once

// Seeded random Forelap chassis cases (the step cases with their ground, suspension and body
// members drawn over console floats of every kind, layouts of any bytes and the chassis
// tables) and the synthetic roads the ground contact runs on.

#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "game/sim/forelap/forelap.h"
#include "tests/game/sim/forelap/step_cars.h"
#include "tests/support/engine_course_files.h"

#include <cmath>
#include <memory>

namespace kelv::sim::forelap::test {

struct ChassisCase {
    StepCase step;
    Tables tables;
    torv::sim::exact::SurfaceBumps bumps;
    bool flag = false;
};

// A one-segment road of `columns` x `rows` squares of `size` from (x0, z0), height
// slope_x * x + slope_z * z + height, every triangle of material `material` and flags
// `flags`, with a hole when hole_x1 > hole_x0.
inline torv::sim::exact::CourseGround ground_road(int columns, int rows, float size, float x0, float z0, float slope_x,
                                                  float slope_z, float height, std::uint32_t material = 0,
                                                  std::uint32_t flags = 0, float hole_x0 = 0, float hole_z0 = 0,
                                                  float hole_x1 = 0, float hole_z1 = 0) {
    kelv::test::Vxrw v = kelv::test::flat_vxrw(columns, rows, size, 1, x0, z0, slope_x, slope_z, height);
    for (auto& t : v.segments[0].triangles) {
        t.surface = material;
        t.flags = flags;
    }
    // Only the x extent decides whether a hole is cut, so the all-zero defaults leave the road
    // whole.
    if (hole_x1 > hole_x0) kelv::test::cut_hole(v, hole_x0, hole_z0, hole_x1, hole_z1);
    kelv::test::cover_every_triangle(v, {x0, x0 + size * static_cast<float>(columns)},
                                     {z0, z0 + size * static_cast<float>(rows)});
    // The road is serialised and parsed again, so the ground is built from what the parser reads,
    // not from the edited structure.
    return torv::sim::exact::CourseGround(torv::course::Road::parse(v.bytes()));
}

class ChassisRandom : public StepRandom {
public:
    using StepRandom::StepRandom;

    // Radians. The range passes the limit of about 0.785 that attitude puts on pitch and roll, so
    // both clamped and free angles come up.
    torv::ee::F angle() { return f(-0.9f, 0.9f); }

    // A braced list evaluates left to right, so x, y and z are drawn in that order; plain function
    // arguments would leave the order open. The three values are independent, so the vector is not
    // of unit length.
    void vec(torv::sim::exact::Vec3& v, float lo, float hi) { v = {f(lo, hi), f(lo, hi), f(lo, hi)}; }

    ChassisCase chassis_case() {
        ChassisCase c;
        c.step = step_case();
        Car& car = *c.step.car;
        CarPart& part = c.step.part;
        auto& L = part.layout.bytes;
        // Kind 1 takes the special paths in suspension and attitude. Kinds 0 to 3 each have their
        // own bump correction, and 4 gets none.
        L[0] = pick({0, 0, 1, 2, 3, 4});
        // Wheel count. 5 exceeds the four wheel slots, so loops must clamp it.
        L[1] = pick({4, 4, 4, 3, 2, 1, 0, 5});
        L[2] = pick({2, 2, 1, 0, 4, 5});
        // These two bytes divide the front and rear downforce. A 2 also takes the shortcut for the
        // drive transfer, and 0 sends a zero divisor into the console division.
        L[3] = pick({2, 1, 0, 3});
        L[4] = pick({2, 1, 0, 3});
        for (int j = 0; j < 4; ++j) {
            // Wheel index of an anti-roll pair, reduced modulo 8 for the partner table and modulo
            // 4 for the wheel: 7 and 127 both read partner entry 7 and wheel 3.
            L[11 + j] = pick({0, 1, 2, 3, 4, 7, 127});
            L[15 + j] = pick({0, 1, 2, 3});
        }
        // Eight entries, because the pair lookup can reach index 7. 127 marks a wheel without a
        // partner.
        for (int i = 0; i < 8; ++i) L[59 + i] = pick({0, 1, 2, 3, 127, 127});
        for (int i = 0; i < 4; ++i) {
            L[19 + i] = pick({0, 0, 1, 1, 2, 3});
            // Sides 2 and 3 match neither branch, so such a wheel gives no roll moment.
            L[27 + i] = pick({0, 1, 0, 1, 2, 3});
            L[35 + i] = pick({0, 1, 2, 3});
            // Read as a signed byte: 1 and 2 count as front, 0xFF (-1) and 0x80 (-128) as rear, 0
            // as neither.
            L[43 + i] = pick({1, 0xFF, 0, 2, 0x80});
        }
        part.sidewall = {f(0.0f, 0.2f), f(0.0f, 0.2f)};
        part.front_share = f(0.0f, 1.0f);
        part.side_force = f(-2000.0f, 2000.0f);

        // Course z is minus car y, so a y between -38 and -2 lands between 2 and 38 on the road.
        car.pos = {f(2.0f, 38.0f), f(-38.0f, -2.0f), f(-1.0f, 3.0f)};
        car.pitch = angle();
        car.roll = angle();
        car.heading = f(-3.5f, 3.5f);
        car.pitch_rate = f(-3.0f, 3.0f);
        car.roll_rate = f(-15.0f, 15.0f);
        vec(car.fwd, -1.0f, 1.0f);
        vec(car.lat, -1.0f, 1.0f);
        vec(car.up, -1.0f, 1.0f);
        vec(car.ground_fwd, -1.0f, 1.0f);
        vec(car.ground_lat, -1.0f, 1.0f);
        vec(car.ground_up, -1.0f, 1.0f);
        car.ground_pos = {f(0.0f, 40.0f), f(-40.0f, 0.0f), f(-1.0f, 3.0f)};
        car.vel = {f(-40.0f, 40.0f), f(-40.0f, 40.0f), f(-5.0f, 5.0f)};
        // Kept away from zero in the nominal range because susp_coords divides by it, and
        // bump_nudge uses it without recomputing it.
        car.terrain = f(0.5f, 1.0f);
        car.inv_dt = u(3) == 0 ? f(0.0f, 120.0f) : torv::ee::from_int(60);
        car.steer_cmd = f(-0.6f, 0.6f);
        car.drive_sum = f(-8000.0f, 8000.0f);
        car.downforce = {f(0.0f, 3000.0f), f(0.0f, 3000.0f)};
        car.x4d0 = f(-1.0f, 1.0f);
        car.inv_mass_eff = f(0.0f, 0.01f);
        car.bump_mask = pick({0, 0, 1, 3, 0x10, 0xF0, 0x0F});
        // Values on both sides of each hold boundary: 0 is off, 30 starts the raised phase, 270
        // the descent, 300 ends it and 301 lies past the end.
        static constexpr std::uint16_t kHolds[] = {0, 0, 0, 10, 29, 30, 100, 269, 270, 285, 299, 300, 301};
        car.hold = kHolds[u(static_cast<std::uint32_t>(std::size(kHolds)))];
        if (u(8) == 0) car.hold = static_cast<std::uint16_t>(word());
        car.road_seg = static_cast<std::int32_t>(word());

        auto& p = car.p;
        // 1 changes the spring rate request; 7 and 8 open the extra damper term, which also needs
        // susp_on to be exactly 1.
        p.special = pick({0, 1, 7, 8});
        p.mass = f(500.0f, 2000.0f);
        p.inv_sprung_mass = f(0.0f, 0.002f);
        p.lat_transfer = f(-1.0f, 1.0f);
        p.long_transfer = f(-1.0f, 1.0f);
        p.steer_camber = f(-0.2f, 0.2f);
        p.xe54 = f(-5000.0f, 5000.0f);
        p.xe58 = f(-5000.0f, 5000.0f);
        p.rear_weight = f(0.0f, 1.0f);
        p.wheelbase = f(1.5f, 3.5f);
        p.track = f(1.0f, 2.0f);
        p.dist_front = f(0.5f, 2.0f);
        p.dist_rear = f(0.5f, 2.0f);
        for (int a = 0; a < 2; ++a) {
            p.tire_radius[a] = f(0.2f, 0.4f);
            p.width[a] = f(0.1f, 0.4f);
            p.half_track[a] = f(0.5f, 1.0f);
            p.pitch_lever[a] = f(0.0f, 0.01f);
            p.roll_lever[a] = f(0.0f, 0.01f);
            p.pitch_tire[a] = f(0.0f, 0.01f);
            auto& s = p.susp[a];
            // Knee and bump limit overlap, so the limit can lie on either side of the knee. The
            // travel drawn below reaches 0.3 both ways, past the limit as well as past the droop.
            s.knee = f(-0.2f, 0.0f);
            s.bump_limit = f(-0.2f, -0.05f);
            s.droop = f(0.0f, 0.2f);
            s.offset = f(-0.1f, 0.1f);
            s.x_static = f(-0.1f, 0.1f);
            s.k = f(10000.0f, 80000.0f);
            s.bump_t = f(0.0f, 0.3f);
            s.bump_o = f(0.0f, 500.0f);
            s.bump_g = f(0.0f, 3000.0f);
            s.reb_t = f(0.0f, 0.3f);
            s.reb_o = f(0.0f, 500.0f);
            s.reb_g = f(0.0f, 3000.0f);
            s.anti_roll = f(0.0f, 50000.0f);
            s.k2 = f(0.0f, 500000.0f);
            s.preload = f(0.0f, 5000.0f);
            s.bump_damping = f(0.0f, 5000.0f);
        }
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.hub = {f(-1.0f, 1.0f), f(-2.0f, 2.0f), f(-0.5f, 0.5f)};
            w.ground = f(-1.0f, 3.0f);
            w.ground0 = f(-1.0f, 3.0f);
            w.bump = f(-0.05f, 0.05f);
            w.susp = f(-0.2f, 0.2f);
            w.speed_ramp = f(0.0f, 1.0f);
            w.steer = f(-0.6f, 0.6f);
            w.fx_drive = f(-8000.0f, 8000.0f);
            w.fx_brake = f(-8000.0f, 8000.0f);
            w.damper_f = f(-5000.0f, 5000.0f);
            car.susp_x[i] = f(-0.3f, 0.3f);
            car.body_force[i] = f(-20000.0f, 20000.0f);
            auto& g = car.g[i];
            vec(g.normal, -1.0f, 1.0f);
            g.x = f(0.0f, 40.0f);
            g.z = f(0.0f, 40.0f);
            g.miss = pick({0, 1});
        }

        c.tables.pitch_byte = pick({1, 0});
        c.tables.pitch_byte2 = pick({0, 0, 1, 2, 3});
        // Stored as raw bits, which attitude turns back into floats.
        for (auto& w : c.tables.attitude_words) w = f(-2.0f, 2.0f).bits;
        c.tables.susp_on = pick({1, 1, 0, 2});
        // Entries 5 and 6 are the speeds where a ramp starts and ends. Their ranges overlap, so
        // the start can lie above the end.
        c.tables.susp = {f(0.0f, 0.2f), f(0.0f, 5000.0f), f(0.5f, 2.0f), f(0.5f, 2.0f),
                         f(0.0f, 0.1f), f(0.0f, 30.0f),   f(20.0f, 80.0f)};
        for (int s = 0; s < 16; ++s) {
            // A zero scale takes the early exit in road_bumps.
            c.bumps.scales[s] = u(3) == 0 ? torv::ee::F{} : f(0.0f, 0.05f);
            c.bumps.rates[s] = f(0.0f, 3.0f);
            c.bumps.bytes_a[s] = pick({0, 1});
            // 0xFF reaches the bump wave as -1.
            c.bumps.bytes_b[s] = pick({0, 1, 0xFF});
        }
        c.flag = u(2) == 0;
        return c;
    }
};

inline ChassisCase copy(const ChassisCase& c) {
    ChassisCase out;
    // The step goes through its own copy helper, since its car is reached through an indirection;
    // the other members are assigned by value.
    out.step = test::copy(c.step);
    out.tables = c.tables;
    out.bumps = c.bumps;
    out.flag = c.flag;
    return out;
}

} // namespace kelv::sim::forelap::test
