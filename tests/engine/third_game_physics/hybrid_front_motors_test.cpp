// The hybrid car's front motors against their plain transcription on seeded random cars, and
// the command, the split and the wheel torques in the cases that decide them, over the eight
// releases. Stalled front wheels with the brake pressed take their commands as torque, which
// shows the split directly.

#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_store.h"

#include "tests/engine/third_game_physics/hybrid_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/step_cars.h"
#include "tests/support/hybrid_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::Program;
namespace plain = kelv::test::hybrid_plain;

constexpr std::uint32_t kOneBits = 0x3F800000u, kMinusOneBits = 0xBF800000u;

// The engine of one test: `closed` at zero throttle rising linearly to `full`, one output
// torque at every throttle unless told otherwise.
struct Engine {
    F closed, full;
    explicit Engine(F torque) : closed(torque), full(torque) {}
    void set(F torque) { closed = full = torque; }
    Car on(Car c) const {
        kelv::test::linear_engine(c, closed, full);
        return c;
    }
};

class HybridFrontReleases : public kelv::test::EachRelease {
protected:
    Hybrid h = kelv::test::hybrid_settings_of(Program::ombrel_first);
    Engine engine{from_int(1000)}; // enough to ask the full command

    // Straight ahead (no lateral asked for), the store full, front wheels stalled with the brake
    // pressed, nothing on them yet.
    Car stalled() const {
        Car c = engine.on(kelv::test::hybrid_car_driving(release(), h));
        c.steer_cmd = F{};
        c.a_y = F{};
        c.brake_pedal = from_host(0.2f);
        set_hybrid_store(c, h.power);
        for (int i = 0; i < 2; ++i) {
            c.w[i].rim_speed = F{};
            c.t[i].torque = F{};
            c.t[i].react_brake = F{};
        }
        return c;
    }
    // The yaw error that a lateral acceleration gives with no steering: -(a_y x actual gain).
    static F a_y_for(F yaw, F gain) { return torv::ee::div(-yaw, gain); }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, HybridFrontReleases, kelv::test::eight_releases());

TEST_P(HybridFrontReleases, StepEqualsThePlainRulesOnRandomCars) {
    kelv::test::HybridRandom random(3000u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 600; ++n) {
        const Hybrid s = random.settings();
        Car base = random.car(s);
        base.emulation.release = release();
        if (random.u(3) == 0) {
            base.w[0].rim_speed = random.f(-0.3f, 0.3f);
            base.w[1].rim_speed = random.f(-0.3f, 0.3f);
        }
        if (random.u(3) == 0) base.brake_pedal = F{};
        base.torque_wot = random.f(-2000, 2000);
        base.torque_friction = random.f(-2000, 2000);
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        hybrid_front_motors(fast, s);
        plain::front_motors(slow, s);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

TEST_P(HybridFrontReleases, FullStoreGivesACeilingOfOne) {
    Car c = stalled();
    hybrid_front_motors(c, h);
    EXPECT_EQ(c.t[0].torque.bits, kOneBits);
    EXPECT_EQ(c.t[1].torque.bits, kOneBits);
    EXPECT_EQ(c.clutch_torque.bits, 0u); // stalled wheels deliver no power
}

TEST_P(HybridFrontReleases, LowStoreMakesTheCeilingTheCommand) {
    Car c = stalled();
    set_hybrid_store(c, h.power_shares[0]); // level 0: the ceiling is the boost alone
    hybrid_front_motors(c, h);
    const F ceiling = torv::ee::add(F{}, torv::ee::mul(h.h16_per_h0, F{kOneBits}));
    ASSERT_EQ(ceiling.bits, from_host(0.5f).bits);
    EXPECT_EQ(c.t[0].torque.bits, ceiling.bits);
    EXPECT_EQ(c.t[1].torque.bits, ceiling.bits);
}

TEST_P(HybridFrontReleases, ClutchStateThreeReadsThePedal) {
    engine.closed = F{};
    engine.full = from_int(1000);
    Car c = stalled();
    c.throttle = F{};
    c.throttle_pedal = kOneBits;
    for (int state = 0; state < 5; ++state) {
        SCOPED_TRACE(state);
        Car k = c;
        k.clutch = static_cast<std::uint8_t>(state);
        hybrid_front_motors(k, h);
        Car plain_k = c;
        plain_k.clutch = static_cast<std::uint8_t>(state);
        plain::front_motors(plain_k, h);
        EXPECT_EQ(first_difference(k, plain_k), "");
        // State 3 gives the engine its full output, state 2 the demand its full pedal; else
        // neither asks for anything and the motors recover.
        if (state == 3) {
            EXPECT_EQ(k.t[0].torque.bits, kOneBits);
        } else if (state == 2) {
            EXPECT_TRUE(plain::gt(k.t[0].torque, F{}) && plain::lt(k.t[0].torque, F{kOneBits}));
        } else {
            EXPECT_TRUE(plain::lt(k.t[0].torque, F{}));
        }
    }
}

struct SplitCase {
    const char* name;
    bool drive;
    float yaw;          // the yaw error asked for
    float left, right;  // the commands the split gives
};

TEST_P(HybridFrontReleases, SplitMovesHalfTheErrorBeyondTheBand) {
    // Drive band 0.05, recovery band 0.08; P = 1 driving, -1 recovering.
    const SplitCase cases[] = {
        {"drive inside the band", true, 0.04f, 1.0f, 1.0f},
        {"drive inside the band, negative", true, -0.04f, 1.0f, 1.0f},
        {"recovery inside the band", false, 0.07f, -1.0f, -1.0f},
        {"recovery inside the band, negative", false, -0.07f, -1.0f, -1.0f},
        // Driving, a positive error: right 1 + d cut to 1, its excess d off the left.
        {"drive right cut", true, 0.45f, 0.6f, 1.0f},
        // Far beyond: left 1 - 2d held at -1.
        {"drive left held", true, 4.05f, -1.0f, 1.0f},
        // The mirror: left 1 - d cut to 1 for a negative error (d below 0).
        {"drive left cut", true, -0.45f, 1.0f, 0.6f},
        {"drive right held", true, -4.05f, 1.0f, -1.0f},
        // Recovering, a positive error: left -(1 + d) cut to -1, its excess -d off the right.
        {"recovery left cut", false, 0.48f, -1.0f, -0.6f},
        // Far beyond: the right -1 + 2d held at 0.
        {"recovery right held", false, 3.08f, -1.0f, 0.0f},
        {"recovery right cut", false, -0.48f, -0.6f, -1.0f},
        {"recovery left held", false, -3.08f, 0.0f, -1.0f},
    };
    for (const SplitCase& k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.drive) engine.set(from_int(-1000));
        else engine.set(from_int(1000));
        Car c = stalled();
        const auto& gains = k.drive ? h.per_980_a : h.per_980_b;
        c.a_y = a_y_for(from_host(k.yaw), gains[0]);
        hybrid_front_motors(c, h);
        // The plain rules decide the bits; the expected values say what the split does.
        Car p = stalled();
        p.a_y = c.a_y;
        plain::front_motors(p, h);
        EXPECT_EQ(first_difference(c, p), "");
        EXPECT_NEAR(torv::ee::to_double(c.t[0].torque), k.left, 1e-3);
        EXPECT_NEAR(torv::ee::to_double(c.t[1].torque), k.right, 1e-3);
        if (k.left == 0.0f) {
            EXPECT_EQ(c.t[0].torque.bits, 0u);
        }
        if (k.right == 0.0f) {
            EXPECT_EQ(c.t[1].torque.bits, 0u);
        }
        if (k.left == 1.0f || k.left == -1.0f) {
            EXPECT_EQ(torv::ee::to_double(c.t[0].torque), k.left);
        }
        if (k.right == 1.0f || k.right == -1.0f) {
            EXPECT_EQ(torv::ee::to_double(c.t[1].torque), k.right);
        }
    }
}

TEST_P(HybridFrontReleases, StalledWheelWithTheBrakeReleasedGetsTheFullLimitWhenDriving) {
    Car c = stalled();
    c.brake_pedal = F{};
    hybrid_front_motors(c, h);
    const F limit = torv::ee::mul(h.h6_tenth, h.tens[0]);
    EXPECT_EQ(c.t[0].torque.bits, limit.bits);
    EXPECT_EQ(c.t[1].torque.bits, limit.bits);
    // Recovering, a stalled wheel keeps its command whatever the brake.
    engine.set(from_int(-1000));
    Car r = stalled();
    r.brake_pedal = F{};
    hybrid_front_motors(r, h);
    EXPECT_EQ(r.t[0].torque.bits, kMinusOneBits);
    EXPECT_EQ(r.t[1].torque.bits, kMinusOneBits);
    EXPECT_EQ(r.clutch_torque.bits, 0u);
}

TEST_P(HybridFrontReleases, ReverseGearAppliesTheOppositeSign) {
    for (bool drive : {true, false}) {
        SCOPED_TRACE(drive);
        engine.set(from_int(drive ? 1000 : -1000));
        Car forward = engine.on(kelv::test::hybrid_car_driving(release(), h));
        set_hybrid_store(forward, h.power_shares[1]);
        for (int i = 0; i < 2; ++i) forward.t[i].torque = F{};
        Car reverse = forward;
        reverse.gear = 0;
        forward.gear = 1;
        hybrid_front_motors(forward, h);
        hybrid_front_motors(reverse, h);
        ASSERT_FALSE(torv::ee::is_zero(forward.t[0].torque));
        EXPECT_EQ(reverse.t[0].torque.bits, forward.t[0].torque.bits ^ 0x80000000u);
        EXPECT_EQ(reverse.t[1].torque.bits, forward.t[1].torque.bits ^ 0x80000000u);
    }
}

TEST_P(HybridFrontReleases, DrivingRollingWheelsDrawsTheStore) {
    Car c = engine.on(kelv::test::hybrid_car_driving(release(), h));
    set_hybrid_store(c, h.power_shares[1]);
    for (int i = 0; i < 2; ++i) c.t[i].react_brake = F{}; // no front recovery
    set_hybrid_flow(c, 0);
    const F before = hybrid_store(c);
    hybrid_front_motors(c, h);
    EXPECT_TRUE(plain::lt(hybrid_store(c), before));
    EXPECT_LT(hybrid_flow(c), 0);
    EXPECT_TRUE(plain::gt(c.clutch_torque, F{}));
    EXPECT_TRUE(plain::gt(c.t[0].torque, from_int(10)));
}

TEST_P(HybridFrontReleases, EmptyStoreGivesAFractionOfZero) {
    Car c = engine.on(kelv::test::hybrid_car_driving(release(), h));
    h.power_shares[0] = from_int(-1000000); // a level near 1 with nothing stored
    h.fives[0] = F{};                         // and no front recovery to refill it
    set_hybrid_store(c, F{});
    const F before0 = c.t[0].torque, before1 = c.t[1].torque;
    hybrid_front_motors(c, h);
    EXPECT_EQ(c.t[0].torque.bits, before0.bits);
    EXPECT_EQ(c.t[1].torque.bits, before1.bits);
    EXPECT_EQ(c.clutch_torque.bits, 0u);
    EXPECT_EQ(hybrid_store(c).bits, 0u);
}

TEST_P(HybridFrontReleases, RecoveringLeavesClutchTorqueZeroAndChargesTheStore) {
    engine.set(from_int(-1000));
    Car c = engine.on(kelv::test::hybrid_car_driving(release(), h));
    c.clutch_torque = from_int(77);
    set_hybrid_flow(c, 0);
    const F before = hybrid_store(c);
    hybrid_front_motors(c, h);
    EXPECT_EQ(c.clutch_torque.bits, 0u);
    EXPECT_TRUE(plain::gt(hybrid_store(c), before)); // the front brakes' recovery
    EXPECT_TRUE(plain::lt(c.t[0].torque, from_int(10)));
}

TEST_P(HybridFrontReleases, ZeroSettingsTrapNothing) {
    const Hybrid zero{};
    Car fast = kelv::test::hybrid_car_driving(release(), zero);
    fast.rpm = 0;
    for (int i = 0; i < 2; ++i) fast.w[i].rim_speed = F{0x80000000u};
    Car slow = fast;
    hybrid_front_motors(fast, zero);
    plain::front_motors(slow, zero);
    EXPECT_EQ(first_difference(fast, slow), "");
}

} // namespace
