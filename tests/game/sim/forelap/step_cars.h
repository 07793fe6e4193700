/*
 * Builds one complete, repeatable input for a Forelap step: StepRandom draws the values and
 * StepCase carries them together. The draws share one generator, so adding, removing or reordering
 * one changes the values after it for the same seed. The picked values favour the places where the
 * step code branches or clamps, such as wheel counts over four, surfaces past the modulus and
 * counters at zero. A case goes through copy() when two runs must start from equal but separate
 * state.
 */
#pragma once

// Seeded random Forelap car records, car parts, feel parts and step constants for the tests
// that hold the step operations against their plain transcriptions. The car record starts
// as random bytes; the members the steps read then take console floats of every kind
// (zeros of both signs, denormals, the largest values, small whole numbers, any pattern).

#include "engine/sim/exact/car.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/behaviour.h"
#include "tests/support/ee_random.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kelv::sim::forelap::test {

using torv::ee::F;

// The car is held through a unique_ptr, so a case can be moved but not copied implicitly; copy()
// makes the deep copy.
struct StepCase {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    CarPart part;
    FeelPart feel;
    StepTables step;
    torv::sim::exact::WearParams wear;
    rules::SpeedTables speed;
    PitRule pit;
    int start_hold = 0;
};

class StepRandom : public kelv::test::EeRandom {
public:
    using EeRandom::EeRandom;

    std::uint8_t byte() { return static_cast<std::uint8_t>(rng_()); }
    std::uint32_t word() { return static_cast<std::uint32_t>(rng_()); }
    // One of the listed values or, one time in four, any byte.
    std::uint8_t pick(std::initializer_list<std::uint8_t> v) {
        if (u(4) == 0) return byte();
        // The list must not be empty, and a value listed twice is drawn twice as often as its
        // neighbours.
        return *(v.begin() + u(static_cast<std::uint32_t>(v.size())));
    }

    template <int N>
    void table(torv::sim::exact::Table<N>& t, float lo, float hi) {
        // One time in four the count is any signed 16-bit value, otherwise it runs from -1 to N +
        // 1. With N = 16 that is -1 to 17, so counts both below zero and past the arrays reach the
        // lookups.
        t.n = static_cast<std::int16_t>(u(4) == 0 ? static_cast<int>(word() & 0xFFFF) - 32768 : static_cast<int>(u(N + 3)) - 1);
        float x = lo;
        for (int k = 0; k < N; ++k) {
            // Mostly ascending, now and then anything.
            x += (hi - lo) / static_cast<float>(N + 1) * (0.2f + static_cast<float>(u(100)) / 60.0f);
            // A stray point replaces only this entry; the running x is untouched, so later points
            // carry on the ascending run.
            t.x[k] = u(10) == 0 ? f(lo, hi) : torv::ee::from_host(x);
            t.y[k] = f(-2.0f, 3.0f);
        }
    }

    StepCase step_case() {
        StepCase c;
        Car& car = *c.car;
        auto* bytes = reinterpret_cast<unsigned char*>(&car);
        // This has to come before the assignments below, which replace the random bytes where a
        // member needs a usable value. Members from `later` onwards keep what construction gave
        // them.
        for (std::size_t k = 0; k < offsetof(Car, later); ++k) bytes[k] = byte();
        // The wear arithmetic is steered by this member, so it cannot be left as random bytes.
        car.emulation = rules::behaviour();
        car.ground_fwd = {F{0x3F800000u}, f(-0.1f, 0.1f), F{}};
        car.vel = {f(-80.0f, 120.0f), f(-5.0f, 5.0f), f(-1.0f, 1.0f)};
        car.speed = f(-80.0f, 120.0f);
        car.slip_target = f(0.0f, 1.0f);
        car.slip_filter = f(0.0f, 1.0f);
        car.time_scale = u(3) == 0 ? f(0.0f, 2.0f) : F{0x3F800000u};
        car.dt = u(3) == 0 ? f(0.0f, 0.1f) : F{0x3C888888u};
        car.p.drag_coef = f(0.0f, 1.0f);
        car.p.downforce_coef = {f(0.0f, 2.0f), f(0.0f, 2.0f)};
        table(car.p.e.torque, 0.0f, 900.0f);
        car.omega = f(-50.0f, 1000.0f);
        car.engine_wear = f(-5000.0f, 200000.0f);
        car.oil = f(-6000.0f, 9000.0f);
        car.p.e.friction = f(0.0f, 0.1f);
        car.x535 = pick({0, 0x10, 0x04, 0x08});
        // Zero and one are drawn often because the countdown in the step must stop at zero rather
        // than wrap.
        car.hold = u(3) == 0 ? std::uint16_t{0} : u(3) == 0 ? std::uint16_t{1} : static_cast<std::uint16_t>(word());
        car.x51d = pick({0, 1, 255, 2});
        car.roll = f(-0.5f, 0.5f);
        car.ground_roll = f(-0.5f, 0.5f);
        car.a_x = f(-20.0f, 20.0f);
        car.control = static_cast<std::int8_t>(pick({0, 1, 2, 3}));
        car.odo_carry = f(0.0f, 2.0f);
        // The bits hold an integer count, not a float. One draw in four starts at most two below
        // 3999999909, where the next whole increment can reach the cap.
        car.odometer = u(4) == 0 ? F{3999999909u - u(3)} : F{word()};
        // The bit pattern is 8000000.0, the point where the distance wraps. Floats are 0.5 apart
        // there, so these starts lie between 7999996.5 and 8000000.
        car.dist_total = u(6) == 0 ? F{0x4AF42400u - u(8)} : f(-10.0f, 8000000.0f);
        car.finished = pick({0, 1});
        car.max_speed = f(0.0f, 100.0f);
        car.yaw_rate = f(-2.0f, 2.0f);
        car.brake_pedal = f(0.0f, 1.0f);
        car.a_y = f(-20.0f, 20.0f);
        for (int a = 0; a < 2; ++a) {
            car.p.axle_grip[a] = f(0.0f, 2.0f);
            car.p.camber[a] = f(-0.1f, 0.1f);
            table(car.p.camber_grip[a], -0.2f, 0.2f);
            car.p.wear_load_offset[a] = f(-2000.0f, 2000.0f);
            car.p.wear_load_gain[a] = f(-1.0f, 1.0f);
        }
        for (auto& w : car.w) {
            w.wear = f(-3000.0f, 50000.0f);
            w.wear_grip = f(0.0f, 1.0f);
            // The values straddle the modulus of 24 used by the lookups: 24 folds to 0 and 47 to
            // 23. Surface 1 is the one on which tyres do not wear.
            w.surface = pick({0, 1, 2, 11, 23, 24, 47});
            w.load = f(-100.0f, 8000.0f);
            w.slip_intensity = f(0.0f, 3.0f);
            w.x28 = pick({0, 1});
            w.flap = f(-1.0f, 1.0f);
            w.flap_v = f(-5.0f, 5.0f);
            w.hub_vx = f(-50.0f, 80.0f);
            w.rim_speed = f(-50.0f, 80.0f);
        }

        CarPart& part = c.part;
        for (auto& b : part.layout.bytes) b = byte();
        part.layout.bytes[0] = pick({0, 1, 2});
        // Five and 255 exceed the four wheels the steps handle, so the cap on the count is
        // exercised along with 0 to 4.
        part.layout.bytes[1] = pick({4, 4, 3, 2, 1, 0, 5, 255});
        for (int i = 0; i < 4; ++i) {
            part.layout.bytes[19 + i] = pick({0, 1, 2, 3});
            part.layout.bytes[27 + i] = pick({0, 1, 2});
        }
        for (auto& t : part.tire.tire) {
            t.wear_rate = f(0.0f, 0.01f);
            for (F& m : t.mu) m = f(0.3f, 1.5f);
            table(t.load_curve, 0.0f, 40.0f);
        }
        // Entries are reduced modulo 6 when a tyre record is chosen, so 6 selects record 0 while
        // still being a nonzero entry for the flaps.
        for (auto& row : part.tire.tire_index)
            for (auto& b : row) b = pick({0, 1, 2, 5, 6});
        part.tire.width = {f(50.0f, 300.0f), f(50.0f, 300.0f)};
        part.part_kind = pick({0, 1, 2, 3, 4, 5});
        part.part_low = f(0.0f, 40.0f);
        part.part_high = f(20.0f, 60.0f);
        part.part_rate = f(0.0f, 3.0f);
        part.part_down_coef = f(0.0f, 1.0f);

        c.feel.share = f(0.0f, 1.0f);
        c.feel.near.x1078 = {f(0.0f, 40.0f), f(20.0f, 60.0f), f(0.0f, 3.0f)};
        c.feel.near.speed_part_state = {pick({0, 1, 2}), pick({0, 1, 2})};
        c.feel.near.level2 = f(-1.0f, 1.0f);

        for (F& v : c.step.slipstream.values) v = f(0.0f, 1.0f);
        auto& k = c.step.condition.values;
        // The order must match the slot numbers that condition_factor and speeds read, from the
        // break-in limit in slot 0 to the oil limit in slot 7.
        k = {f(-5000.0f, 0.0f), f(0.0f, 0.2f), f(0.0f, 50000.0f), f(50000.0f, 200000.0f), f(0.0f, 0.3f),
             f(-6000.0f, 0.0f), f(0.0f, 0.1f), f(0.0f, 9000.0f), F{}};
        for (F* v : {&c.step.flap_accel, &c.step.flap_kick, &c.step.flap_kick_chance, &c.step.flap_rough,
                     &c.step.flap_rough_chance, &c.step.flap_spring, &c.step.flap_damping})
            *v = f(0.0f, 2.0f);

        auto& wp = c.wear;
        wp.start_wear = f(-3000.0f, 0.0f);
        wp.start_grip_loss = f(0.0f, 0.2f);
        wp.wear_a = f(0.0f, 10000.0f);
        wp.grip_a = f(0.0f, 0.2f);
        wp.wear_b = f(10000.0f, 30000.0f);
        wp.grip_b = f(0.1f, 0.4f);
        // A zero limit switches the wear model off, so one draw in five takes that path.
        wp.wear_limit = u(5) == 0 ? F{} : f(30000.0f, 50000.0f);
        wp.grip_limit = f(0.3f, 0.8f);
        wp.grip_keep = f(0.5f, 1.0f);
        wp.wear_scale = f(0.0f, 2.0f);

        c.speed.lean_on = pick({0, 1});
        c.speed.roll_on = pick({0, 1});
        c.speed.lean_angle = f(-0.3f, 0.3f);
        c.speed.lean_offset = f(-0.3f, 0.3f);
        c.pit.on = pick({1, 1, 0});
        c.pit.mode = pick({0, 4, 4});
        // Gives -1, 0 or 1; only a value above zero counts as a hold.
        c.start_hold = static_cast<int>(u(3)) - 1;
        return c;
    }
};

// A copy of a case (the car record by value).
inline StepCase copy(const StepCase& c) {
    // The new case already owns its own Car, so the record is assigned into it and the pointer is
    // never shared.
    StepCase out;
    *out.car = *c.car;
    out.part = c.part;
    out.feel = c.feel;
    out.step = c.step;
    out.wear = c.wear;
    out.speed = c.speed;
    out.pit = c.pit;
    out.start_hold = c.start_hold;
    return out;
}

} // namespace kelv::sim::forelap::test
