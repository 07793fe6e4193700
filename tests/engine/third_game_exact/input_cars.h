/*
 * Builds random test inputs from one seeded generator, so a seed repeats a whole case, and adding
 * or moving a draw changes the values that follow it. car() sets the behaviour first, then fills
 * the fields through table() and aid_set(); frame(), constants(), aid_inputs() and band() make the
 * settings that go with such a car. Many draws are weighted or run slightly past the useful range,
 * so that rarely taken branches and clamps are reached too. same_bytes() then compares two
 * resulting cars as raw memory.
 */
#pragma once

// Seeded random cars, pad frames, pad constants and aid settings for the tests of the pad
// controls, driving aids and pair rules: every field those rules read is drawn (with the
// zeros, minus zeros, zero exponents and extreme patterns of EeRandom), the release and the
// override of every rule they consult too, so both patterns of each release-bound constant
// and both sides of each rule come up. `any_car` fills a whole record with random bytes.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_modes.h"
#include "tests/support/ee_random.h"

#include <cstring>
#include <initializer_list>

namespace kelv::test {

class InputRandom : public EeRandom {
public:
    using EeRandom::EeRandom;
    using F = torv::ee::F;
    using Car = torv::sim::exact::Car;

    std::uint32_t raw() { return static_cast<std::uint32_t>(rng_()); }
    // The index comes from u(size), so a value listed twice is twice as likely: {0, 0, 1, 8} gives
    // 0 half the time. The list must not be empty.
    int pick(std::initializer_list<int> values) { return *(values.begin() + u(static_cast<std::uint32_t>(values.size()))); }

    torv::sim::Behaviour behaviour() {
        // Starts from the behaviour of one of eight programs, then the loop below overrides about
        // half of the listed rules with a number from 0 to 7. Releases of different rules
        // therefore mix within one car.
        torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(u(8)));
        using torv::sim::Rule;
        // A rule that the tested code starts to consult has to be added here, or its release would
        // vary only with the program drawn above.
        for (Rule r : {Rule::rubber_band, Rule::link_catch_up_cap, Rule::ai_oversteer, Rule::drive_layout, Rule::pad_clutch,
                       Rule::pad_control_frame, Rule::ascc, Rule::closing_speed, Rule::ai_contact, Rule::aids_choice,
                       Rule::soft_doubles})
            if (u(2) == 0) b.overrides[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    template <int N>
    void table(torv::sim::exact::Table<N>& t, float lo, float hi) {
        // The count runs from 0 to N + 1, so empty tables come up and so does a count one past the
        // storage, which a reader has to clamp.
        t.n = static_cast<std::int16_t>(u(N + 2));
        float x = 0;
        for (int k = 0; k < N; ++k) {
            x += static_cast<float>(u(20));
            // The keys normally climb by 0 to 19 a step and may repeat; one in eight is replaced
            // by a free draw, which can break the rising order.
            t.x[static_cast<std::size_t>(k)] = u(8) == 0 ? f(-10, 100) : torv::ee::from_host(x);
            t.y[static_cast<std::size_t>(k)] = f(lo, hi);
        }
    }

    torv::sim::exact::Aids aid_set() {
        torv::sim::exact::Aids a;
        a.a_gain = f(0, 4);
        a.a_thr = f(0, 1);
        a.d_gain = f(0, 4);
        a.c_gain = f(0, 4);
        a.c_thr = f(0, 1);
        a.e_gain = f(0, 4);
        for (auto* w : {&a.a_wheels, &a.d_wheels, &a.c_wheels, &a.e_wheels})
            for (auto& b : *w) b = static_cast<std::uint8_t>(u(2));
        // A zero gain is what switches traction control off, so it is forced a third of the time
        // instead of being left to a rare draw.
        a.tcs_gain = u(3) == 0 ? F{} : f(0, 8);
        a.tcs_lat_a = f(0, 2);
        a.tcs_lat_b = f(0, 1);
        a.tcs_scale = f(0, 2);
        for (auto& b : a.on) b = static_cast<std::uint8_t>(u(2));
        return a;
    }

    // A car with every field the input, aid and pair rules read drawn at random.
    Car car() {
        Car c{};
        c.emulation = behaviour();
        // Control 0 with driver kind 0 is the player's own case and is weighted to come up often.
        // Control 3 matches none of the branches in the aids, which checks that nothing is applied
        // there.
        c.control = static_cast<std::int8_t>(pick({0, 0, 1, 2, 3}));
        c.driver_kind = static_cast<std::uint8_t>(pick({0, 0, 1, 8}));
        c.hold = static_cast<std::uint16_t>(u(3) == 0 ? 1 : 0);
        c.race_hold = static_cast<std::uint8_t>(u(6) == 0 ? 1 : 0);
        c.pedal_style = static_cast<std::uint8_t>(u(7));
        // Types 0 to 6 go past the four that have steering rules of their own, so the fallback for
        // an unknown wheel is drawn as well.
        c.wheel_type = static_cast<std::int8_t>(u(7));
        c.dt = u(2) == 0 ? F{0x3C888889u} : f(0, 0.1f);
        c.speed = f(-5, 80);
        c.lat_speed = f(-10, 10);
        c.p.max_lock = f(0, 0.8f);
        table(c.p.steer_a, 0, 0.8f);
        table(c.p.steer_b, 0, 0.8f);
        table(c.p.steer_c, 0, 0.8f);
        c.p.d.kind = static_cast<std::uint8_t>(u(4));
        c.p.d.layout = static_cast<std::uint8_t>(u(9));
        c.p.d.driven_axle = static_cast<std::uint8_t>(u(3));
        c.p.e.idle = static_cast<std::uint16_t>(u(2000));
        // The range is -500 to 8499, so negative engine speeds and speeds below idle both reach
        // the idle throttle rule.
        c.rpm = static_cast<std::int16_t>(static_cast<int>(u(9000)) - 500);
        c.torque_wot = f(-50, 500);
        c.torque_friction = f(-10, 60);
        c.gear = static_cast<std::uint8_t>(u(3));
        c.clutch = static_cast<std::uint8_t>(u(2));
        c.steer_cmd = f(-0.8f, 0.8f);
        c.steer_rate = f(-4, 4);
        c.lock_hi = f(-0.2f, 0.8f);
        c.lock_lo = f(-0.8f, 0.2f);
        c.countersteer = f(-1, 1);
        c.steer_class = static_cast<std::uint8_t>(u(3));
        c.throttle_pedal = f(0, 1);
        c.throttle_state = static_cast<std::uint8_t>(u(3));
        c.brake_pedal = f(0, 1);
        c.handbrake = f(-1, 1);
        c.reverse_req = static_cast<std::int8_t>(u(2));
        c.wheel_pos = static_cast<std::int16_t>(raw());
        c.throttle = f(0, 1);
        c.yaw_rate = f(-2, 2);
        c.yaw_accel = f(-5, 5);
        c.a_y = f(-20, 20);
        c.lat_g = f(-2, 2);
        c.p.wheelbase = f(1, 4);
        for (std::size_t a = 0; a < 2; ++a) {
            c.p.brake_slip_scale[a] = f(0, 2);
            c.p.abs_gain[a] = f(0, 8);
            c.p.abs_peak_scale[a] = f(0, 2);
        }
        for (auto& t : c.p.tire) {
            t.grip = f(0, 3);
            t.slip_drive = f(0, 0.5f);
            t.slip_brake = f(0, 0.5f);
        }
        for (auto& i : c.p.tire_index) i = static_cast<std::uint8_t>(u(8));
        for (std::size_t i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.slip_dir = f(-0.8f, 0.8f);
            w.surface = static_cast<std::uint8_t>(raw());
            w.load = f(0, 5000);
            w.slip_ratio = f(-1, 1);
            w.slip_gain = f(0, 2);
            w.peak_force = f(0, 3);
            w.brake = f(0, 1);
            c.t[i].slip_angle = f(-1, 1);
        }
        c.aids = aid_set();
        c.ai.aids = aid_set();
        // Braced lists are evaluated from left to right, so x, y and z take their draws in a fixed
        // order. The spread puts pairs on both sides of the distance and height limits of the pair
        // rules.
        c.pos = {f(-60, 60), f(-60, 60), f(-8, 8)};
        c.fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        c.lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        c.vel = {f(-80, 80), f(-80, 80), f(-5, 5)};
        c.time_scale = f(0, 2);
        c.p.body_front = f(0, 3);
        c.p.body_rear = f(0, 3);
        c.p.body_width = f(0, 2.5f);
        c.p.body_height = f(0, 2);
        c.ghost = static_cast<std::uint8_t>(u(10) == 0 ? 1 : 0);
        // 0x10 is the one bit the pair and rubber band rules test. Two cars that differ in it do
        // not see each other.
        c.x535 = static_cast<std::uint8_t>(u(8) == 0 ? 0x10 : 0);
        c.finished = static_cast<std::uint8_t>(u(6) == 0 ? 1 : 0);
        // Runs from -2 to 9, so negative ranks are included.
        c.rank = static_cast<std::int8_t>(static_cast<int>(u(12)) - 2);
        c.laps = static_cast<std::int16_t>(u(4));
        c.lap_base = static_cast<std::uint8_t>(u(2));
        c.f3e4 = f(0, 3000);
        c.ai.contact = f(0, 1);
        c.flow = f(0, 1);
        return c;
    }

    // A whole record of random bytes with a behaviour that names a release.
    Car any_car() {
        Car c;
        auto* bytes = reinterpret_cast<unsigned char*>(&c);
        for (std::size_t i = 0; i < sizeof(Car); ++i) bytes[i] = static_cast<unsigned char>(raw());
        return c;
    }

    torv::sim::exact::ThirdPadFrame frame() {
        torv::sim::exact::ThirdPadFrame p;
        // The low five bits say which of steer, cross, square, triangle and circle are analog. A
        // quarter of the frames carry a raw byte, so the upper bits are set at times and must not
        // matter.
        p.present = static_cast<std::uint8_t>(u(4) == 0 ? raw() : u(32));
        p.steer_kind = static_cast<std::uint8_t>(pick({0, 2, 3, 4, 4, 5}));
        p.shift = static_cast<std::uint8_t>(pick({0, 0, 1, 255}));
        // Mixes released (0), full travel (4096), the tiny values 1 and 2, raw 16-bit patterns and
        // the normal range 0 to 4096. Uniform draws alone would hardly ever hit the exact ends.
        auto word = [&]() -> std::uint16_t {
            switch (u(5)) {
            case 0: return 0;
            case 1: return 4096;
            case 2: return static_cast<std::uint16_t>(u(2) + 1);
            case 3: return static_cast<std::uint16_t>(raw());
            default: return static_cast<std::uint16_t>(u(4097));
            }
        };
        // The mask keeps 4096 intact and limits the negative side to -8191. On the other side a
        // raw word of 0x8000 or more turns negative in the cast.
        p.steer = static_cast<std::int16_t>(u(2) == 0 ? -static_cast<int>(word() & 0x1FFF) : word());
        p.cross = word();
        p.square = word();
        // Mostly zero, because a held triangle takes over the throttle in the shared pedal styles
        // and would hide the cross branches.
        p.triangle = u(3) == 0 ? word() : 0;
        p.circle = word();
        return p;
    }

    torv::sim::exact::PadConstants constants() {
        torv::sim::exact::PadConstants k;
        for (F* x : {&k.throttle_on, &k.throttle_off, &k.brake_on, &k.brake_off, &k.handbrake_on, &k.handbrake_off})
            *x = f(0, 1);
        k.steer_gain = f(0, 300);
        k.steer_damping = f(0, 30);
        k.steer_centring = f(0, 100);
        k.wheel_lock_rate = f(0, 10);
        for (F& x : k.wheel_min_lock) x = f(0, 0.5f);
        k.pedal_floor = f(0, 0.5f);
        for (auto* a : {&k.steer_out_rate, &k.steer_back_rate, &k.stick_rate})
            for (F& x : *a) x = f(0, 10);
        for (auto* c : {&k.throttle_curve, &k.brake_curve}) {
            c->kind = u(4);
            c->offset = f(-1, 0.5f);
            c->base = f(-1, 1);
            c->gain = f(0, 2);
        }
        // Class 3 lies outside the three rate sets, so the fallback to class 0 gets drawn.
        for (auto& b : k.surface_class) b = static_cast<std::uint8_t>(u(4));
        return k;
    }

    torv::sim::exact::AidInputs aid_inputs() {
        torv::sim::exact::AidInputs in;
        // Class 2 is doubled because the brake reduction in a turn runs for that class alone.
        in.aid_class = static_cast<std::uint8_t>(pick({0, 1, 2, 2}));
        for (auto& b : in.bytes) b = static_cast<std::uint8_t>(u(4) == 0 ? raw() : u(60));
        in.ascc.present = static_cast<std::uint8_t>(u(2));
        // The draw is made only when the switches are present. Absent switches hold zeros, so a
        // present flag of 0 never comes with set bytes.
        for (auto& b : in.ascc.bytes) b = static_cast<std::uint8_t>(in.ascc.present != 0 ? u(2) : 0);
        return in;
    }

    torv::sim::exact::RubberBand band() {
        torv::sim::exact::RubberBand b{};
        // A zero factor turns its half of the band off, so each is forced to zero a third of the
        // time. The start and full gaps are asked for on either side of 50, which keeps the ramp
        // between them rising.
        b.slow_factor = u(3) == 0 ? F{} : f(0, 0.5f);
        b.slow_from = f(0, 50);
        b.slow_full = f(50, 300);
        b.speed_factor = u(3) == 0 ? F{} : f(0, 0.5f);
        b.speed_from = f(0, 50);
        b.speed_full = f(50, 300);
        b.strength = f(0.5f, 1.5f);
        return b;
    }
};

inline bool same_bytes(const torv::sim::exact::Car& a, const torv::sim::exact::Car& b) {
    // Stricter than comparing fields: zero and minus zero differ, and padding counts as well. Both
    // cars should therefore begin as copies of the same record.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace kelv::test
