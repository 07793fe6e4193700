/*
 * Turns one seeded run of draws into car states and step tables that mix ordinary values with
 * exact edges: zero, equality, a flipped sign bit, a limit. phase_car starts from chassis_car's
 * car, overwrites fields, and uses turns for heading and wheel spin and spring for each axle. The
 * table makers stand alone and can be called in any order. All share one generator, so a draw
 * added, dropped or moved changes what the seed gives from there on.
 */
#pragma once

// Seeded random cars for the chassis phase: the car of ChassisRandom with the fields the ground
// contact, suspension, wheel spin, view follower, brake heat, tyre wear, pit flags and flaps
// read drawn over their ranges: positions on and off the synthetic phase road, suspension
// coordinates near the droop, knee and bump limits, headings and wheel angles near whole
// turns, many turns, or so large that a turn no longer changes them, the view's lag near the wrap point; and the tables these steps take
// (surface bumps, brake heat constants, the kind-7 ride settings, a pit mode).

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/field_inputs.h"
#include "tests/support/chassis_cars.h"
#include "tests/support/phase_road.h"

#include <cstdint>

namespace kelv::test {

class PhaseRandom : public ChassisRandom {
public:
    using ChassisRandom::ChassisRandom;

    // Near a whole number of turns: exactly on one, just off, or anywhere.
    torv::ee::F turns(float spread) {
        const float turn = 6.2831855f;
        const float n = static_cast<float>(static_cast<int>(u(7)) - 3);
        switch (u(5)) {
        case 0: return torv::ee::from_host(n * turn);
        // For n of 1 the bits are 0x40C90FDB, so this gives the float just below one turn, the
        // turn itself or the float just above.
        case 1: return torv::ee::F{torv::ee::from_host(n * turn).bits + u(3) - 1};
        // Half of these stay within 2000 radians, some 318 turns. The others are 3e9 or -1e20;
        // floats near 3e9 are already 256 apart, so a turn of 6.28 is lost.
        case 2: return u(2) == 0 ? f(-2000, 2000) : torv::ee::from_host(u(2) == 0 ? 3e9f : -1e20f);
        default: return f(-spread, spread);
        }
    }

    torv::sim::exact::SurfaceBumps bumps() {
        torv::sim::exact::SurfaceBumps b;
        for (int s = 0; s < 16; ++s) {
            b.scales[s] = u(4) == 0 ? torv::ee::F{} : f(0, 0.02f);
            b.rates[s] = f(0, 3);
            b.bytes_a[s] = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(2));
            b.bytes_b[s] = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(3));
            b.soft[s] = u(3) == 0 ? static_cast<std::uint32_t>(rng_()) : 0u;
        }
        return b;
    }

    torv::sim::exact::BrakeHeatConsts brake_consts() {
        torv::sim::exact::BrakeHeatConsts k;
        // A braced list evaluates left to right, so the four draws keep their order on every
        // compiler; the arguments of a plain call would not.
        k.values = {f(0, 0.0001f), f(0, 0.05f), f(0, 20), f(0, 0.5f)};
        return k;
    }

    torv::sim::exact::Kind7Ride ride() {
        torv::sim::exact::Kind7Ride r;
        r.present = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(2));
        r.values = {f(0, 0.1f), f(0, 50000), f(0, 3), f(0, 3), f(0, 0.05f), f(0, 30), f(0, 60)};
        // Drawn apart, value 6 can fall below value 5. A third of the time it is built on value 5
        // instead: 12 with a draw of 8 gives 20.
        if (u(3) == 0) r.values[6] = torv::ee::add(r.values[5], f(0, 20));
        return r;
    }

    torv::sim::exact::PitMode pit_mode() {
        const auto small = [&] { return static_cast<std::int32_t>(u(6) == 0 ? rng_() : u(6)); };
        return {static_cast<std::uint8_t>(u(2) == 0 ? 1 : small()), small(), static_cast<std::uint8_t>(small())};
    }

    torv::sim::exact::Suspension spring() {
        torv::sim::exact::Suspension s;
        // The droop's range starts where those of the knee and the bump limit end, so it does not
        // lie below them. The bump limit can still lie above the knee, as with 0.04 against -0.03.
        s.bump_limit = f(-0.1f, 0.05f);
        s.knee = f(-0.05f, 0.05f);
        s.droop = f(0.05f, 0.3f);
        s.offset = f(0, 0.5f);
        s.x_static = f(-0.05f, 0.1f);
        s.k = f(0, 80000);
        s.bump_t = f(-0.5f, 0.5f);
        s.bump_o = f(-500, 500);
        s.bump_g = f(0, 8000);
        s.reb_t = f(-0.5f, 0.5f);
        s.reb_o = f(-500, 500);
        s.reb_g = f(0, 8000);
        s.anti_roll = f(0, 1e6f);
        s.k2 = f(0, 1e7f);
        s.preload = f(0, 8000);
        s.bump_damping = f(0, 5000);
        return s;
    }

    torv::sim::exact::Car phase_car(torv::sim::Program release, const torv::sim::exact::WearParams& wear) {
        using torv::ee::F;
        torv::sim::exact::Car car = chassis_car(release, wear);
        auto& p = car.p;
        // On the phase road most of the time, beside it now and then.
        car.pos.x = u(6) == 0 ? f(-400, 400) : f(kPhaseRoadX0 + 2, kPhaseRoadX1 - 2);
        // Car y is road z negated, so the bounds swap as well as change sign: -12 to 12 on the
        // road, 3 m inside each edge.
        car.pos.y = u(6) == 0 ? f(-40, 40) : f(-(kPhaseRoadZ1 - 3), -(kPhaseRoadZ0 + 3));
        car.pos.z = f(-1, 5);
        // Copies the up axis chassis_car left, so it has to come before the redraw below; the
        // later copy takes the new one.
        car.ground_up.z = u(6) == 0 ? car.up.z : f(0.8f, 1);
        car.up.z = f(0.8f, 1);
        if (u(6) == 0) car.ground_up.z = car.up.z;
        for (int a = 0; a < 2; ++a) {
            p.susp[a] = spring();
            p.tire_radius[a] = f(0.25f, 0.4f);
            p.inv_tire_radius[a] = f(2, 4);
            p.camber[a] = f(-0.05f, 0.05f);
            p.camber_gain[a] = f(-2, 2);
            p.swing_arm[a] = u(4) == 0 ? F{} : f(-2, 2);
            p.half_track[a] = f(0.5f, 1);
            p.brake_torque[a] = f(0, 5000);
            p.wear_load_offset[a] = f(-2000, 2000);
            p.wear_load_gain[a] = f(0, 2);
        }
        for (auto& t : p.tire) t.wear_rate = f(0, 2);
        p.steer_camber = u(4) == 0 ? F{} : f(-0.5f, 0.5f);
        p.steer_ratio = {f(0, 1), f(0, 1)};
        // Seven comes up in two cars of five: a third outright and a tenth of the rest.
        p.special = static_cast<std::uint8_t>(u(3) == 0 ? 7 : u(10));
        p.xe54 = f(0, 2);
        p.xe58 = f(0, 2);
        p.long_transfer = f(0, 0.5f);
        p.lat_transfer = f(0, 500);
        p.x54 = f(-1, 1);
        p.max_lock = u(8) == 0 ? F{} : f(0.2f, 0.8f);
        car.inv_dt = u(8) == 0 ? f(0, 100) : torv::ee::from_host(static_cast<float>(car.emulation.steps_per_second));
        // Needs max_lock drawn first. A quarter of the cars hold full lock, one side made by
        // flipping the sign bit, so a zero lock can become negative zero. The others may command
        // more than the lock.
        car.steer_cmd = u(4) == 0 ? (u(2) ? p.max_lock : F{p.max_lock.bits ^ 0x80000000u}) : f(-1, 1);
        car.speed = f(-10, 80);
        car.downforce = {f(-3000, 0), f(-3000, 0)};
        car.race_hold = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : 0);
        car.heading = turns(3.3f);
        car.prev.heading = torv::ee::add(car.heading, f(-0.1f, 0.1f));
        car.pitch = angle();
        car.lag_heading = u(4) == 0 ? car.heading : angle();
        car.lag_pitch = u(4) == 0 ? car.pitch : angle();
        car.lag_heading_rate = u(4) == 0 ? F{} : f(-5, 5);
        car.lag_heading_acc = u(4) == 0 ? F{} : f(-50, 50);
        car.lag_pitch_rate = u(4) == 0 ? F{} : f(-5, 5);
        car.control = static_cast<std::int8_t>(u(6) == 0 ? static_cast<int>(u(256)) - 128 : static_cast<int>(u(3)));
        car.x535 = static_cast<std::uint8_t>(u(256));
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            const auto& s = p.susp[i / 2];
            w.hub.x = f(-2, 2);
            w.hub.y = f(-1, 1);
            w.hub.z = f(-0.5f, 0.5f);
            w.speed_ramp = f(0, 1);
            w.ground0 = f(-1, 5);
            w.bump = f(-0.02f, 0.02f);
            // Three wheels in five sit close to a limit of their own axle; the rest range widely
            // enough to pass both the bump limit and the droop.
            switch (u(5)) {
            case 0: car.susp_x[i] = near(s.droop, 0.02f); break;
            case 1: car.susp_x[i] = near(s.knee, 0.02f); break;
            case 2: car.susp_x[i] = near(s.bump_limit, 0.02f); break;
            default: car.susp_x[i] = f(-0.2f, 0.4f); break;
            }
            w.susp = u(4) == 0 ? car.susp_x[i] : torv::ee::add(car.susp_x[i], f(-0.05f, 0.05f));
            w.spin = turns(7);
            car.prev.spin[i] = torv::ee::add(w.spin, f(-1, 1));
            w.rim_speed = u(4) == 0 ? F{} : f(-90, 90);
            w.brake = u(3) == 0 ? F{} : f(0, 1);
            w.brake_heat = u(6) == 0 ? F{0x80000000u} : f(0, 1);
            // A fifth of the wheels take surface 1, a tenth any byte, and the others 0 to 15, the
            // surfaces that bumps fills.
            w.surface = static_cast<std::uint8_t>(u(5) == 0 ? 1 : u(8) == 0 ? u(256) : u(16));
            w.load = u(5) == 0 ? F{} : f(-500, 9000);
            w.slip_intensity = f(0, 3);
            w.x28 = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : 0);
            w.flap = u(4) == 0 ? F{} : f(-1, 1);
            w.flap_v = u(4) == 0 ? F{} : f(-10, 10);
            if (u(3) == 0) w.hub_vx = f(-0.5f, 0.5f);
        }
        return car;
    }
};

} // namespace kelv::test
