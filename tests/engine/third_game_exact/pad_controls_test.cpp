// The pad step against its plain transcription on seeded random cars, frames and constants,
// and its cases: a digital press steering onto the lock at the rate limit, the countersteer
// allowance of a front slip, the analog floor, the odd pedal curve, a wheel type that does
// not steer, the HUD figures of a digital pad and of each release, and the idle creep.

#include "engine/third_game_exact/pad_controls.h"

#include "tests/engine/third_game_exact/input_cars.h"
#include "tests/engine/third_game_exact/input_plain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
namespace plain = kelv::test::input_plain;

// F is built straight from single-precision bits here, so the constants hold exact patterns that
// the tests can compare with `.bits`.
constexpr F kOne{0x3F800000u};
constexpr F kSixtieth{0x3C888889u};

// Copies the whole object representation with memcpy, padding included. A member-wise copy may
// leave padding bytes unspecified, which would upset a comparison of two cars byte by byte.
Car copy_of(const Car& c) {
    Car d;
    std::memcpy(&d, &c, sizeof c);
    return d;
}

// Runs driver_input_pad on one copy and the plain steps on the other, from the same random start.
// The plain side shows the order being pinned: raise full_throttle, then the HUD, then the input.
TEST(PadControls, EqualsThePlainRulesOnRandomCarsAndFrames) {
    kelv::test::InputRandom random(31701u);
    for (int n = 0; n < 40000; ++n) {
        const Car start = random.car();
        const PadConstants k = random.constants();
        const ThirdPadFrame pad = random.frame();
        const auto category = static_cast<std::uint8_t>(random.u(4));
        Car fast = copy_of(start), slow = copy_of(start);
        driver_input_pad(fast, k, pad, category);
        // The flag has to be raised before pad_hud, because pad_hud leaves it alone on a digital
        // press. Without this line such a press would keep the random starting value.
        slow.full_throttle = 1;
        plain::pad_hud(slow, pad);
        plain::pad_input(slow, k, pad, category);
        // The named difference comes first, since it says where the cars part; the byte comparison
        // after it also covers what first_difference may not list.
        ASSERT_EQ(first_difference(fast, slow), "") << n;
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << n;
    }
}

TEST(PadControls, FollowerAndHudScaleEqualThePlainRules) {
    kelv::test::InputRandom random(31702u);
    for (int n = 0; n < 20000; ++n) {
        Car fast = random.car();
        Car slow = copy_of(fast);
        const PadConstants k = random.constants();
        // The initialisers of one declaration run from left to right, so the three draws keep
        // their order and the seed reproduces each failing case.
        const F target = random.f(-1, 1), out = random.f(0, 5), back = random.f(0, 5);
        steer_follow(fast, k, target, out, back);
        plain::steer_follow(slow, k, target, out, back);
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << n;
        const F x = random.f(-0.5f, 0.5f);
        ASSERT_EQ(hud_steer(x, false), plain::hud_steer(x, false)) << n;
        ASSERT_EQ(hud_steer(x, true), plain::hud_steer(x, true)) << n;
    }
}

// A car that steers by a flat lock of `lock` at any speed, at 60 steps a second.
Car flat_lock_car(float lock, float max_lock) {
    // Value-initialisation zeroes the car, so pedals, slip and steering start at rest and a test
    // sets just what it needs.
    Car c{};
    c.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    c.dt = kSixtieth;
    c.p.max_lock = from_host(max_lock);
    // With one entry in each of the three tables there is nothing to interpolate: the lookup gives
    // `lock` whatever the speed is.
    for (auto* t : {&c.p.steer_a, &c.p.steer_b, &c.p.steer_c}) {
        t->n = 1;
        t->y[0] = from_host(lock);
    }
    c.speed = from_host(20.0f);
    return c;
}

// Round constants that make expected results easy to work out by hand. The pedal rates count per
// step: throttle_off 0.05 takes a pedal from 0.5 to 0.45 in one. The steering rates count per
// second: 2.0 allows 2/60, about 0.033, in a step.
PadConstants steady_constants() {
    PadConstants k;
    k.throttle_on = from_host(0.1f);
    k.throttle_off = from_host(0.05f);
    k.brake_on = from_host(0.2f);
    k.brake_off = from_host(0.1f);
    k.handbrake_on = from_host(0.25f);
    k.handbrake_off = from_host(0.25f);
    k.steer_gain = from_host(400.0f);
    k.steer_damping = from_host(1.0f);
    k.steer_centring = from_host(5.0f);
    k.wheel_lock_rate = from_host(2.0f);
    k.pedal_floor = from_host(0.1f);
    k.steer_out_rate = {from_host(2.0f), from_host(1.0f), from_host(0.5f)};
    k.steer_back_rate = {from_host(3.0f), from_host(1.5f), from_host(1.0f)};
    k.stick_rate = {from_host(4.0f), from_host(4.0f), from_host(4.0f)};
    return k;
}

// The sign alone picks the side: 1 heads for lock_hi and -1 for lock_lo. `present` keeps its
// default, so the press counts as digital and not as a measured deflection.
ThirdPadFrame digital_steer(int steer) {
    ThirdPadFrame f;
    f.steer = static_cast<std::int16_t>(steer);
    return f;
}

// Steps the car until its command equals the lock bit for bit, checking on the way that it never
// moves backwards or faster than the category's rate.
TEST(PadControls, ADigitalPressSteersOntoTheLockAtTheRateLimit) {
    const PadConstants k = steady_constants();
    for (int c = 0; c < 3; ++c) {
        Car car = flat_lock_car(0.5f, 0.6f);
        const std::uint8_t category = c == 2 ? 1 : 0;
        // Category 1 takes the third outward rate, 0.5, and category 0 the first, 2.0. From centre
        // to 0.5 that needs at least 60 or 15 steps, both within the limit of 120.
        const float rate = to_host(category == 1 ? k.steer_out_rate[2] : k.steer_out_rate[0]);
        bool landed = false;
        for (int step = 0; step < 120 && !landed; ++step) {
            const float before = to_host(car.steer_cmd);
            pad_controls(car, k, digital_steer(1), category);
            const float moved = to_host(car.steer_cmd) - before;
            ASSERT_GE(moved, 0.0f) << step;
            // The factor 1.0001 leaves room for rounding when the step is recovered as the
            // difference of two floats.
            ASSERT_LE(moved, rate / 60.0f * 1.0001f) << step;
            // Compares bits and not a tolerance: the command must land on the lock itself, not
            // creep towards it or swing past.
            landed = car.steer_cmd.bits == from_host(0.5f).bits;
        }
        ASSERT_TRUE(landed) << c;
        // The rate must be zero on landing, or the next step would carry the command off the lock.
        // The extra step at the end of the loop checks the same from outside.
        EXPECT_EQ(car.steer_rate.bits, 0u);
        EXPECT_EQ(car.lock_hi.bits, from_host(0.5f).bits);
        EXPECT_EQ(car.lock_lo.bits, from_host(-0.5f).bits);
        EXPECT_EQ(car.steer_class, 1);
        EXPECT_EQ(car.countersteer.bits, 0u);
        pad_controls(car, k, digital_steer(1), category);
        EXPECT_EQ(car.steer_cmd.bits, from_host(0.5f).bits) << "stays on the lock";
    }
}

// The slips lie beyond the 0.5 lock yet within max_lock 0.8, so the lock on the slip's side can
// open as far as the slip itself.
TEST(PadControls, AFrontSlipBeyondTheLockWidensItAndGivesTheCountersteerShare) {
    const PadConstants k = steady_constants();
    for (const float slip : {0.65f, -0.7f}) {
        Car car = flat_lock_car(0.5f, 0.8f);
        car.w[0].slip_dir = car.w[1].slip_dir = from_host(slip);
        for (int step = 0; step < 30; ++step) {
            // The press points towards the slip. Thirty steps at 2/60 allow 1.0 of travel, enough
            // for 0.7, which needs at least 21.
            pad_controls(car, k, digital_steer(slip > 0 ? 1 : -1), 0);
            const float share = to_host(car.countersteer);
            ASSERT_GE(share, 0.0f) << step;
            ASSERT_LE(share, 1.0f) << step;
            // The share must be above zero from the first step, while the command is still far
            // inside the normal lock.
            if (step == 0) {
                EXPECT_GT(share, 0.0f);
            }
        }
        EXPECT_EQ((slip > 0 ? car.lock_hi : car.lock_lo).bits, from_host(slip).bits);
        // The far side keeps the plain lock of 0.5: a slip widens one side and not both.
        EXPECT_EQ((slip > 0 ? car.lock_lo : car.lock_hi).bits, from_host(slip > 0 ? -0.5f : 0.5f).bits);
        EXPECT_EQ(car.steer_cmd.bits, from_host(slip).bits);
        EXPECT_EQ(car.countersteer.bits, kOne.bits) << "on the slip the share is whole";
    }
}

// Each case runs a single step from a chosen pedal and state, so the result shows either the
// analog mapping or one step of winding down.
TEST(PadControls, AnAnalogAcceleratorStartsAtTheFloorAndReachesOneAtFullTravel) {
    const PadConstants k = steady_constants();
    struct Case {
        std::uint16_t cross;
        std::uint8_t state;
        float pedal_before;
        float at_least, at_most;
    };
    // A press maps to floor + (1 - floor) * cross / 4096. With a floor of 0.1, cross 2048 gives
    // 0.1 + 0.9 * 0.5 = 0.55, and cross 1 gives about 0.1002.
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f, 0.0f},      // released: no floor
        {0, 1, 0.5f, 0.45f, 0.45f},    // released while rising: winds down
        {0, 1, 0.03f, 0.0f, 0.0f},     // ... to zero, not below
        {1, 0, 0.0f, 0.1f, 0.1003f},   // the least press gives the floor
        {100, 0, 0.0f, 0.1f, 0.13f},
        {2048, 0, 0.0f, 0.55f, 0.55f},
        {4095, 0, 0.0f, 0.999f, 1.0f},
        {4096, 0, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Car car = flat_lock_car(0.5f, 0.6f);
        car.throttle_state = c.state;
        car.throttle_pedal = from_host(c.pedal_before);
        ThirdPadFrame f;
        // Bit 1 of `present` marks Cross as an analog value. Without it, cross would be taken as a
        // plain digital press.
        f.present = 2;
        f.cross = c.cross;
        pad_controls(car, k, f, 0);
        EXPECT_GE(to_host(car.throttle_pedal), c.at_least - 1e-6f) << c.cross << " " << int{c.state};
        EXPECT_LE(to_host(car.throttle_pedal), c.at_most + 1e-6f) << c.cross << " " << int{c.state};
        // Full travel must be exactly one, since floor plus remainder could otherwise round to
        // just below it.
        if (c.cross == 4096) {
            EXPECT_EQ(car.throttle_pedal.bits, 0x3F800000u);
        }
        // A pedal that has wound down to zero must also drop its state: 0.03 less 0.05 is held at
        // zero and the state goes from 1 to 0.
        if (c.cross == 0 && c.pedal_before < 0.04f) {
            EXPECT_EQ(car.throttle_state, 0);
        }
    }
}

TEST(PadControls, APedalCurveIsOdd) {
    for (const std::uint8_t kind : {1, 2})
        for (const std::uint8_t percent : {1, 30, 75, 100})
            for (const bool late : {false, true}) {
                const PedalCurve c = pedal_curve_record(kind, percent, late);
                for (const float x : {0.0625f, 0.3f, 0.5f, 0.99f, 1.0f}) {
                    const F up = pedal_curve(c, from_host(x));
                    // Flipping the top bit negates a float, so this asks for curve(-x) to equal
                    // -curve(x) to the last bit, not merely closely.
                    EXPECT_EQ(pedal_curve(c, from_host(-x)).bits, up.bits ^ 0x80000000u) << int{kind} << " " << x;
                }
                // The end point is checked with a tolerance, as the curve's arithmetic need not
                // round to exactly one.
                EXPECT_NEAR(to_host(pedal_curve(c, kOne)), 1.0f, 1e-5f) << int{kind} << " " << int{percent};
            }
}

TEST(PadControls, AWheelTypeOfFiveOrMoreDoesNotSteer) {
    const PadConstants k = steady_constants();
    // Negative types count as five or more: read as unsigned bytes, -1 is 255 and -128 is 128.
    for (const int type : {5, 6, 100, -1, -128}) {
        Car car = flat_lock_car(0.5f, 0.6f);
        car.wheel_type = static_cast<std::int8_t>(type);
        // Starts off centre, so a zero afterwards proves that the step wrote the command and did
        // not just leave it. wheel_pos still takes the raw 3000.
        car.steer_cmd = from_host(0.3f);
        ThirdPadFrame f;
        f.present = 1;
        f.steer_kind = 4;
        f.steer = 3000;
        pad_controls(car, k, f, 0);
        EXPECT_EQ(car.steer_cmd.bits, 0u) << type;
        EXPECT_EQ(car.wheel_pos, 3000) << type;
    }
    // Half travel, 2048 of 4096, is scaled by a different lock for each type: type 0 uses the
    // car's lock, 0.5 * 0.5 = 0.25, and type 4 uses max_lock, 0.5 * 0.6 = 0.3. Both arrive in one
    // step.
    for (const int type : {0, 4}) {
        Car car = flat_lock_car(0.5f, 0.6f);
        car.wheel_type = static_cast<std::int8_t>(type);
        car.lock_hi = from_host(0.5f);
        ThirdPadFrame f;
        f.present = 1;
        f.steer_kind = 4;
        f.steer = 2048;
        pad_controls(car, k, f, 0);
        EXPECT_EQ(car.steer_cmd.bits, from_host(type == 4 ? 0.3f : 0.25f).bits) << type;
    }
}

TEST(PadControls, TheHudShowsWholeSidesForADigitalPad) {
    struct Case {
        std::uint8_t present;
        int steer;
        int pct;
    };
    // With `present` 0 the sign alone decides. With bit 0 set the figure is steer * 100 / 4096 cut
    // towards zero: -4095 gives -99, 40 gives 0 (0.98) and -41 gives -1 (-1.001).
    const Case cases[] = {{0, -2, -100}, {0, -1, -100}, {0, 0, 0}, {0, 2, 100}, {0, 4096, 100},
                          {1, 2048, 50}, {1, -4095, -99}, {1, 40, 0}, {1, -41, -1}, {1, 4096, 100}};
    for (const Case& c : cases) {
        Car car{};
        car.full_throttle = 1;
        ThirdPadFrame f;
        f.present = c.present;
        f.steer = static_cast<std::int16_t>(c.steer);
        f.cross = 1;
        pad_hud(car, f);
        EXPECT_EQ(car.steer_pct, c.pct) << c.steer;
        EXPECT_EQ(car.full_throttle, 1) << "a digital press keeps the flag";
    }
    Car car{};
    // The flag is raised anew for each case, so a 0 can come from pad_hud alone. An analog Cross
    // keeps it just at the full 4096; a digital one keeps it at any non-zero value.
    for (const auto& [present, cross, flag] : {std::tuple{2, 4096, 1}, {2, 4095, 0}, {0, 0, 0}, {0, 8, 1}}) {
        car.full_throttle = 1;
        ThirdPadFrame f;
        f.present = static_cast<std::uint8_t>(present);
        f.cross = static_cast<std::uint16_t>(cross);
        pad_hud(car, f);
        EXPECT_EQ(car.full_throttle, flag) << present << " " << cross;
    }
}

TEST(PadControls, TheHudScaleFollowsTheReleaseUnderThePadRule) {
    // An angle where the two scales truncate to different percentages.
    F x = from_host(50.0f / 381.97189f);
    // Walks up one representable float at a time, since the two scales differ in the last digits
    // and the angles that separate them are few.
    while (!(hud_steer(x, false) == 49 && hud_steer(x, true) == 50)) {
        // Stops the search if it runs past 50 percent without finding such an angle.
        ASSERT_LE(hud_steer(x, true), 50);
        // Adding one to the bits of a positive finite float gives the next larger one.
        x = F{x.bits + 1};
    }
    EXPECT_EQ(to_host(x) * 381.97186f < 50.0f, true);
    struct Case {
        torv::sim::Program release;
        int rule40;
        int pct;
    };
    // An override of 255 leaves the choice to the release, while 5 and 6 pick a scale whatever the
    // release is: 5 matches ombrel_first and 6 matches ombrel_third_asia.
    const Case cases[] = {{torv::sim::Program::ntsc_u, 255, 0},       {torv::sim::Program::ombrel_first, 255, 49},
                          {torv::sim::Program::ombrel_third_asia, 255, 50}, {torv::sim::Program::ombrel_third_asia, 5, 49},
                          {torv::sim::Program::ntsc_u, 6, 50}};
    const PadConstants k = steady_constants();
    for (const Case& c : cases) {
        // The lock is x and the command starts at x, so the press has nowhere to go and the HUD
        // figure is taken from exactly that angle.
        Car car = flat_lock_car(to_host(x), 0.6f);
        car.emulation = torv::sim::own_behaviour(c.release);
        car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::pad_control_frame)] = static_cast<std::uint8_t>(c.rule40);
        car.steer_cmd = x;
        pad_controls(car, k, digital_steer(1), 0);
        ASSERT_EQ(car.steer_cmd.bits, x.bits);
        EXPECT_EQ(car.steer_pct, c.pct) << static_cast<int>(c.release) << " " << c.rule40;
    }
    // The figure is clamped: an angle of 1.0 scales to about 382 and shows 100. The last pattern
    // would be a NaN on an IEEE host, yet it must count as a large positive number.
    EXPECT_EQ(hud_steer(from_host(1.0f), false), 100);
    EXPECT_EQ(hud_steer(from_host(-1.0f), true), -100);
    EXPECT_EQ(hud_steer(F{0x7FFFFFFFu}, false), 100);
}

TEST(PadControls, TheIdleCreepRaisesALowThrottleOnly) {
    const PadConstants k = steady_constants();
    struct Case {
        std::uint8_t drive_kind;
        torv::sim::Program release;
        float pedal_before;
        bool raised;
    };
    // The creep needs a drive_kind of 1 or 2 together with a release that has it; the third and
    // fourth cases each take away one of the two. The last has both, but its pedal is already
    // higher.
    const Case cases[] = {
        {1, torv::sim::Program::ombrel_first, 0.0f, true},  {2, torv::sim::Program::ombrel_third_asia, 0.0f, true},
        {0, torv::sim::Program::ombrel_first, 0.0f, false}, {1, torv::sim::Program::ntsc_u, 0.0f, false},
        {1, torv::sim::Program::ombrel_first, 0.9f, false},
    };
    for (const Case& c : cases) {
        Car car = flat_lock_car(0.5f, 0.6f);
        car.emulation = torv::sim::own_behaviour(c.release);
        car.p.d.kind = c.drive_kind;
        car.p.e.idle = 800;
        car.rpm = 900;
        car.torque_wot = from_host(200.0f);
        car.torque_friction = from_host(20.0f);
        car.throttle_pedal = from_host(c.pedal_before);
        car.throttle_state = 1;
        car.gear = 1;
        ThirdPadFrame f;
        f.present = 2;
        // 3700 maps to 0.1 + 0.9 * 3700 / 4096, about 0.913, well above the creep of about 0.291.
        f.cross = c.pedal_before > 0 ? 3700 : 0;
        pad_controls(car, k, f, 0);
        // 400 rpm short of idle + 500: 0.2 + 20 / 220.
        const float creep = 400.0f * 0.0005f + 20.0f / 220.0f;
        if (c.raised) {
            EXPECT_NEAR(to_host(car.throttle_pedal), creep, 1e-5f) << int{c.drive_kind};
        } else if (c.pedal_before > 0) {
            EXPECT_GT(to_host(car.throttle_pedal), 0.9f) << "a pressed pedal stays";
        } else {
            EXPECT_LT(to_host(car.throttle_pedal), creep - 0.01f) << int{c.drive_kind} << " " << static_cast<int>(c.release);
        }
    }
}

TEST(PadControls, PadInputCopiesThePedalsOntoTheCar) {
    const PadConstants k = steady_constants();
    Car car = flat_lock_car(0.5f, 0.6f);
    ThirdPadFrame f;
    // 6 sets bits 1 and 2, marking both Cross and Square as analog, so square 2048 becomes 0.1 +
    // 0.9 * 0.5 = 0.55 on the brake.
    f.present = 6;
    f.cross = 4096;
    f.square = 2048;
    pad_input(car, k, f, 0);
    EXPECT_EQ(car.throttle.bits, 0x3F800000u);
    for (const Wheel& w : car.w) EXPECT_EQ(w.brake.bits, car.brake_pedal.bits);
    EXPECT_NEAR(to_host(car.brake_pedal), 0.55f, 1e-6f);
    // The setter has to write the pedal and every wheel together, or the two would disagree until
    // the next pad_input.
    set_brake_pedal(car, from_host(0.25f));
    EXPECT_EQ(car.brake_pedal.bits, from_host(0.25f).bits);
    for (const Wheel& w : car.w) EXPECT_EQ(w.brake.bits, from_host(0.25f).bits);
}

TEST(PadControls, ThePadPathIsTheHumanOrAHeldDriver) {
    struct Case {
        int control, kind, hold;
        bool pad;
    };
    // Control must be 0, and then either kind is 0 or hold is set. The last case shows that hold
    // does not help when control is something else.
    for (const Case& c : {Case{0, 0, 0, true}, Case{0, 0, 1, true}, Case{0, 1, 0, false}, Case{0, 1, 1, true},
                          Case{1, 0, 0, false}, Case{2, 0, 1, false}}) {
        Car car{};
        car.control = static_cast<std::int8_t>(c.control);
        car.driver_kind = static_cast<std::uint8_t>(c.kind);
        car.hold = static_cast<std::uint16_t>(c.hold);
        EXPECT_EQ(on_pad_path(car), c.pad) << c.control << c.kind << c.hold;
    }
}

} // namespace
