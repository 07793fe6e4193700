// The pad rumble and the steering force against their plain transcription on seeded random
// cars and feel records over the eight releases at both step rates, their constants by bits,
// and their cases: the PAL switch-off, hits, a held car, the standing car's centring, the
// filter modes with the peak hold's timing, and an outside check of the standing car and the
// peak hold by python3 in single precision.

#include "engine/third_game_physics/pad_feel.h"

#include "tests/engine/third_game_physics/feel_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/feel_cars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::feel_plain;

// Each parameter pairs a release with a step rate; the tests read them through release() and
// rate().
class FeelReleases : public kelv::test::EachReleaseAndRate {};

INSTANTIATE_TEST_SUITE_P(EightReleasesTwoRates, FeelReleases, kelv::test::eight_releases_two_rates());

TEST_P(FeelReleases, RumbleAndForceEqualThePlainRulesOnRandomCars) {
    // Each pair gets its own seed, so the cases differ between releases and rates but repeat from
    // run to run. For example, a first parameter of 3 at rate 60 gives 28300 + 300 + 60 = 28660.
    kelv::test::FeelRandom random(28300u + static_cast<unsigned>(std::get<0>(GetParam()) * 100 + rate()));
    for (int n = 0; n < 1500; ++n) {
        const Car base = random.car(release(), rate());
        const SteerFeel feel = random.feel();
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        pad_rumble(fast);
        plain::pad_rumble(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Both cars start again from the base, so the force is judged by itself and not on a state
        // the rumble has already changed.
        fast = base, slow = base;
        steer_force(fast, feel);
        plain::steer_force(slow, feel);
        ASSERT_EQ(first_difference(fast, slow), "") << "filter " << int(feel.b57) << " curve " << feel.curve.kind;
    }
}

// The cars are not reset between filter modes, so whatever one mode leaves in them is the starting
// state of the next: 500 steps in a row on the same pair.
TEST_P(FeelReleases, DrivingCarEqualsThePlainRulesOverAHundredSteps) {
    Car fast = kelv::test::feel_car_driving(release(), rate());
    Car slow = fast;
    for (std::uint8_t filter = 0; filter < 5; ++filter) {
        SteerFeel feel = kelv::test::feel_record();
        feel.b57 = filter;
        for (int step = 0; step < 100; ++step) {
            // A wavering command and wheel, so that the filters see rises and falls.
            const F cmd = from_host(0.2f * static_cast<float>((step * 7) % 11 - 5) / 5.0f);
            for (Car* c : {&fast, &slow}) {
                c->steer_cmd = cmd;
                // The slip angle follows the command, which wavers between -0.2 and 0.2, so the
                // terms built on them change sign during the run.
                c->t[0].slip_angle = cmd;
                c->wheel_pos_prev = c->wheel_pos;
                // The wheel moves by -1, 0 and +1 in turn. The previous position has to be saved
                // first, since the force uses the difference of the two.
                c->wheel_pos = static_cast<std::int16_t>(c->wheel_pos + (step % 3) - 1);
            }
            pad_rumble(fast);
            plain::pad_rumble(slow);
            steer_force(fast, feel);
            plain::steer_force(slow, feel);
            ASSERT_EQ(first_difference(fast, slow), "") << int(filter) << " " << step;
        }
        // Guards against a match of two idle results: the car must really rumble, and below mode 4
        // the force must have left its neutral value of 128.
        EXPECT_GT(fast.rumble, 0);
        // Mode 4 and above leave only the road's small aligning moment.
        if (filter < 4) {
            EXPECT_NE(fast.steer_force, 128) << int(filter);
        }
    }
}

TEST(FeelConstants, ExactUpToOmbrelBTwoHundredThenLater) {
    // Nine of the ten constants are one unit lower in the later set, for example 19600
    // (0x46992000) against the float just below it; sm is one unit higher.
    const FeelConstants exact{0x3DCCCCCDu, 0x3A2A7EFAu, 0x46992000u, 0x3EAA7EFAu, 0x4537C000u,
                              0x473F6800u, 0x483F6800u, 0x3F0E38E4u, 0x3DB2B8C2u, 0x40B758B4u};
    const FeelConstants later{0x3DCCCCCCu, 0x3A2A7EF9u, 0x46991FFFu, 0x3EAA7EF9u, 0x4537BFFFu,
                              0x473F67FFu, 0x483F67FFu, 0x3F0E38E3u, 0x3DB2B8C1u, 0x40B758B5u};
    for (int own = 0; own < 8; ++own) {
        // The ninth pass, follows = 8, sets no override, so the car's own release decides; the
        // other eight cover each release that the rule can follow.
        for (int follows = 0; follows < 9; ++follows) {
            torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<Program>(own));
            if (follows < 8) b.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(follows);
            const int release = follows < 8 ? follows : own;
            // Relies on the order of the Program enum: the numbers 6 and 7 take the later
            // constants.
            const FeelConstants& want = release > 5 ? later : exact;
            const FeelConstants& got = feel_constants(b);
            // Both arrays list the constants in the same order; the index in the message points
            // into it.
            const F w[] = {want.r01, want.rs, want.rb, want.rc, want.rl, want.sk, want.sd, want.sv, want.sa, want.sm};
            const F g[] = {got.r01, got.rs, got.rb, got.rc, got.rl, got.sk, got.sd, got.sv, got.sa, got.sm};
            for (int k = 0; k < 10; ++k) EXPECT_EQ(g[k].bits, w[k].bits) << own << " " << follows << " constant " << k;
        }
    }
    // SM is the one whose exact value is the smaller.
    EXPECT_LT(exact.sm.bits, later.sm.bits);
}

TEST(PadRumble, PalSwitchesItOffForCarsNotDrivenFromThePad) {
    // Either nonzero control value tried here must silence the pad, not just one of them.
    for (std::int8_t control : {1, 2}) {
        Car car = kelv::test::feel_car_driving(Program::pal, 50);
        car.control = control;
        // Stale values, so that the zeros below prove that pad_rumble cleared both fields instead
        // of leaving them alone. The NTSC-U car further down keeps its 9.
        car.x16d4 = 9;
        car.rumble = 77;
        pad_rumble(car);
        EXPECT_EQ(car.rumble, 0);
        EXPECT_EQ(car.x16d4, 0);

        Car us = kelv::test::feel_car_driving(Program::ntsc_u, 60);
        us.control = control;
        us.x16d4 = 9;
        pad_rumble(us);
        EXPECT_GT(us.rumble, 0);
        EXPECT_EQ(us.x16d4, 9);
    }
    Car driver = kelv::test::feel_car_driving(Program::pal, 50);
    // The driver kind is enough by itself: the control field keeps the value it had from
    // feel_car_driving.
    driver.driver_kind = 1;
    pad_rumble(driver);
    EXPECT_EQ(driver.rumble, 0);
    // The pad's own car under PAL, and an NTSC-U car whose rule follows PAL.
    Car own = kelv::test::feel_car_driving(Program::pal, 50);
    pad_rumble(own);
    EXPECT_GT(own.rumble, 0);
    Car ruled = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    // The switch-off hangs on the pad_vibration rule, so an NTSC-U car that follows PAL in this
    // one rule falls silent as well.
    ruled.emulation.overrides[static_cast<int>(Rule::pad_vibration)] = static_cast<std::uint8_t>(Program::pal);
    ruled.control = 2;
    pad_rumble(ruled);
    EXPECT_EQ(ruled.rumble, 0);
}

TEST(PadRumble, AFullHitGives127AndNothingGivesNothing) {
    for (int r = 0; r < 8; ++r) {
        Car car{};
        car.emulation = torv::sim::own_behaviour(static_cast<Program>(r));
        // An old rumble must not survive a step without any cause.
        car.rumble = 55;
        pad_rumble(car);
        EXPECT_EQ(car.rumble, 0) << r;
        car.hit_rumble = from_host(1.0f);
        pad_rumble(car);
        EXPECT_EQ(car.rumble, 127) << r;
        // A small hit: (0.01 x 8 + 0.25) x 256 = 84.48.
        car.hit_rumble = from_host(0.01f);
        // The same car goes from 127 down to 84, so the rumble is worked out afresh on each call
        // and does not add up or fade.
        pad_rumble(car);
        EXPECT_EQ(car.rumble, 84) << r;
        // A negative hit ends at 0 and does not wrap into a large value.
        car.hit_rumble = from_host(-1.0f);
        pad_rumble(car);
        EXPECT_EQ(car.rumble, 0) << r;
    }
}

TEST(PadRumble, AHeldCarRumblesOnlyFromSlipBrakesAndHits) {
    Car moving = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    moving.w[0].damper_f = from_host(40000.0f);
    moving.w[0].surface = 1;
    moving.w[1].surface = 1;
    // The hold is compared with a car whose damper forces and surfaces are zeroed: equal rumble
    // means that race_hold removes exactly those shares. What remains is above 0, and a full hit
    // still reaches 127 through the hold.
    Car held = moving;
    held.race_hold = 1;
    Car quiet = moving;
    for (auto& w : quiet.w) {
        w.damper_f = F{};
        w.surface = 0;
    }
    pad_rumble(moving);
    pad_rumble(held);
    pad_rumble(quiet);
    EXPECT_EQ(moving.rumble, 127);
    EXPECT_EQ(held.rumble, quiet.rumble);
    EXPECT_GT(held.rumble, 0);
    EXPECT_LT(held.rumble, 127);
    held.hit_rumble = from_host(1.0f);
    pad_rumble(held);
    EXPECT_EQ(held.rumble, 127);
}

TEST(PadRumble, SurfaceOneFrontWheelsAddTheirLoadAndSpeed) {
    Car car = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    // With damper, brake and drive forces at zero the base car gives 0, so the 64 of the rough car
    // comes from the surface term alone.
    for (auto& w : car.w) {
        w.damper_f = F{};
        w.fx_brake = F{};
        w.fx_drive = F{};
    }
    Car rough = car;
    rough.w[0].surface = 1;
    pad_rumble(car);
    pad_rumble(rough);
    // Wheel 0: (3300 / 2940) x (25 / 64) = 0.4385, capped at 0.25; 0.25 x 256 = 64.
    EXPECT_EQ(car.rumble, 0);
    EXPECT_EQ(rough.rumble, 64);
}

// A car that the centring, the tyres and the road leave out, filter mode `filter`.
struct Quiet {
    Car car;
    SteerFeel feel;
    // Builds a moving car whose force comes from the steering command. The sideways or forward
    // speed of 20 matters: at a standstill the centring would take over and the filter modes would
    // not be reached.
    Quiet(Program release, int rate, std::uint8_t filter) {
        car.emulation = kelv::test::body_behaviour(release, rate);
        car.dt = from_host(1.0f / static_cast<float>(rate));
        car.vel = {F{}, from_host(20.0f), F{}};
        car.p.xe54 = from_host(4000.0f);
        // Entry 4 scales the command, so 1.0 passes it through unchanged. Later tests raise entry
        // 1 to bring in w[0].force_a and entry 2 to bring in the wheel speed.
        feel.values[3] = from_host(1.0f);
        feel.values[4] = from_host(1.0f);
        feel.b57 = filter;
    }
    // The steering term alone gives H = command.
    void step(float command) {
        car.steer_cmd = from_host(command);
        steer_force(car, feel);
    }
};

TEST(SteerForce, PalSwitchOffGives128AndKeepsTheFilter) {
    for (std::int8_t control : {1, 2}) {
        Quiet q(Program::pal, 50, 3);
        q.car.control = control;
        // In mode 3 a command of 0.5 would replace a held -0.3, as it has the other sign. The
        // unchanged value and count therefore show that the switch-off comes before the filter.
        q.car.ffb = from_host(-0.3f);
        q.car.ffb_count = 4;
        q.step(0.5f);
        EXPECT_EQ(q.car.steer_force, 128);
        EXPECT_EQ(q.car.ffb.bits, from_host(-0.3f).bits);
        EXPECT_EQ(q.car.ffb_count, 4);
    }
    Quiet us(Program::ntsc_u, 60, 0);
    us.car.control = 2;
    us.step(0.5f);
    // 128 - trunc(0.5 x 127).
    EXPECT_EQ(us.car.steer_force, 65);
}

TEST(SteerForce, AStandingCarCentresByItsCommandAlone) {
    for (int r = 0; r < 8; ++r) {
        for (int rate : {50, 60}) {
            Car car = kelv::test::feel_car_driving(static_cast<Program>(r), rate);
            // Counts as standing although z is 5: the speed in x and y is 0.5, and the third
            // component is left out.
            car.vel = {from_host(0.3f), from_host(-0.4f), from_host(5.0f)};
            const SteerFeel feel = kelv::test::feel_record();
            // SA is about 0.0872665 and SM x SA about 0.5, so at the limit trunc(0.5 x 127) = 63
            // gives 128 - 63 = 65, or 191 on the other side. Commands of 0.5 and -3.0 give no more
            // than that, and a command of 0 gives the neutral 128.
            const struct {
                float command;
                int want;
            } cases[] = {{0.0872665f, 65}, {0.0873f, 65}, {0.5f, 65}, {-0.0873f, 191}, {-3.0f, 191}, {0.0f, 128}};
            for (const auto& c : cases) {
                Car standing = car;
                standing.steer_cmd = from_host(c.command);
                steer_force(standing, feel);
                EXPECT_EQ(standing.steer_force, c.want) << r << " " << rate << " " << c.command;
            }
            // Exactly SA.
            Car edge = car;
            // Taken from the car's own constants because SA differs by one bit between releases,
            // and a fixed literal would miss the edge for some of them.
            edge.steer_cmd = feel_constants(edge.emulation).sa;
            steer_force(edge, feel);
            EXPECT_EQ(edge.steer_force, 65) << r;
        }
    }
}

// ffb over the steps after a single peak of -0.5.
std::vector<F> peak_hold(int rate, int steps) {
    // The peak itself is not recorded: entry 0 is the value after the first step with a command of
    // 0.
    Quiet q(Program::ntsc_u, rate, 3);
    q.step(-0.5f);
    std::vector<F> seen;
    for (int k = 0; k < steps; ++k) {
        q.step(0.0f);
        seen.push_back(q.car.ffb);
    }
    return seen;
}

TEST(SteerForce, PeakHoldKeepsTheFilterStepsThenRisesToZero) {
    for (int rate : {60, 50}) {
        const std::vector<F> seen = peak_hold(rate, 20);
        // Both counts are a tenth of a second: 6 / 60 and 5 / 50.
        const int hold = rate == 60 ? 6 : 5;
        for (int k = 0; k < hold; ++k) EXPECT_EQ(seen[k].bits, from_host(-0.5f).bits) << rate << " " << k;
        // The factor is 8.0, so the held value rises by 8 a second whatever the step rate.
        const F rise = torv::ee::mul(from_host(1.0f / static_cast<float>(rate)), F{0x41000000u});
        F want = from_host(-0.5f);
        int k = hold;
        for (; k < 20; ++k) {
            // Added step by step, as the filter does it, because one multiplication by the number
            // of steps could differ in the last bit.
            want = torv::ee::add(want, rise);
            if (!(want < F{})) break;
            EXPECT_EQ(seen[k].bits, want.bits) << rate << " " << k;
        }
        // Steps of 8 dt (0.133 or 0.16) leave -0.5 below zero three times, then it stays at +0.
        EXPECT_EQ(k, hold + 3) << rate;
        for (; k < 20; ++k) EXPECT_EQ(seen[k].bits, 0u) << rate << " " << k;
    }
}

// A weaker push of the same sign keeps the peak and counts one step; a stronger one replaces it
// and restarts the count at 0.
TEST(SteerForce, PeakHoldTakesANewPeakAtOnce) {
    Quiet q(Program::ntsc_u, 60, 3);
    q.step(-0.5f);
    q.step(-0.2f);
    EXPECT_EQ(q.car.ffb.bits, from_host(-0.5f).bits);
    EXPECT_EQ(q.car.ffb_count, 1);
    q.step(-0.7f);
    EXPECT_EQ(q.car.ffb.bits, from_host(-0.7f).bits);
    EXPECT_EQ(q.car.ffb_count, 0);
    // A push the other way replaces the held peak.
    q.step(0.1f);
    EXPECT_EQ(q.car.ffb.bits, from_host(0.1f).bits);
    // trunc(0.1 x 127) = trunc(12.7) = 12.
    EXPECT_EQ(q.car.steer_force, 128 - 12);
}

TEST(SteerForce, FilterModesAboveThreeGiveNoForce) {
    for (std::uint8_t filter : {4, 5, 200, 255}) {
        Quiet q(Program::ntsc_u, 60, filter);
        // Must come out unchanged: these modes neither use nor update the stored value.
        q.car.ffb = from_host(0.4f);
        q.step(0.9f);
        EXPECT_EQ(q.car.steer_force, 128) << int(filter);
        EXPECT_EQ(q.car.ffb.bits, from_host(0.4f).bits) << int(filter);
        // Standing, the centring still applies.
        q.car.vel = {};
        q.step(0.9f);
        // The centring of a standing car goes past the filter mode, and 0.9 is limited to SA,
        // hence 65.
        EXPECT_EQ(q.car.steer_force, 65) << int(filter);
    }
}

// With equal signs the value further from zero wins; with opposite signs the new one does. A new
// value of 0 is not an opposite sign, so 0.6 stays for that step.
TEST(SteerForce, FilterModeTwoKeepsThePreviousValueFurtherOut) {
    const struct {
        float before, now, out;
    } cases[] = {{0.6f, 0.4f, 0.6f}, {0.4f, 0.6f, 0.6f}, {-0.6f, -0.4f, -0.6f},
                 {-0.4f, -0.6f, -0.6f}, {-0.6f, 0.4f, 0.4f}, {0.6f, -0.4f, -0.4f}, {0.6f, 0.0f, 0.6f}};
    for (const auto& c : cases) {
        Quiet q(Program::ntsc_u, 60, 2);
        q.car.ffb = from_host(c.before);
        q.step(c.now);
        // The stored value is the raw input and not the output, so an old extreme lasts one step
        // longer and no more.
        EXPECT_EQ(q.car.ffb.bits, from_host(c.now).bits) << c.before << " " << c.now;
        // The factor is 127.0 and the conversion truncates: an output of 0.6 gives 76 and a force
        // of 52, an output of -0.6 gives 204.
        const int force = torv::ee::to_int(torv::ee::mul(from_host(c.out), F{0x42FE0000u}));
        EXPECT_EQ(q.car.steer_force, 128 - force) << c.before << " " << c.now;
    }
}

TEST(SteerForce, FilterModeOneAveragesWithThePreviousInput) {
    Quiet q(Program::ntsc_u, 60, 1);
    q.car.ffb = from_host(0.9f);
    q.step(-0.1f);
    // Here too the raw input is stored, so the mode averages two neighbouring inputs and is not a
    // running mean with a long tail.
    EXPECT_EQ(q.car.ffb.bits, from_host(-0.1f).bits);
    // (0.9 - 0.1) / 2 = 0.4; 0.4 x 127 = 50.8.
    EXPECT_EQ(q.car.steer_force, 128 - 50);
}

TEST(SteerForce, WheelSpeedCountsAtTheStepRate) {
    for (int rate : {50, 60}) {
        Quiet q(Program::ntsc_u, rate, 0);
        // With a command of 0 this is the one term left, and mode 0 stores it unfiltered in ffb.
        // The expected values are about 0.25 at rate 50 and 0.3 at rate 60.
        q.feel.values[2] = from_host(0.001f);
        q.car.wheel_pos = 3;
        q.car.wheel_pos_prev = -2;
        q.step(0.0f);
        // 5 units of the wheel at 50 or 60 a second, times 0.001.
        EXPECT_EQ(q.car.ffb.bits, torv::ee::mul(torv::ee::from_int(5 * rate), from_host(0.001f)).bits) << rate;
    }
}

TEST(SteerForce, ForcesPastTheLimitsSaturate) {
    // The first four patterns are infinities and NaNs in IEEE, but the console's format reads them
    // as very large ordinary numbers, so they must saturate by sign like 1e30 does.
    const F huge[] = {F{0x7F800000u}, F{0x7FFFFFFFu}, F{0xFF800000u}, F{0xFFFFFFFFu}, from_host(1e30f), from_host(-1e30f)};
    for (F h : huge) {
        Quiet q(Program::ntsc_u, 60, 0);
        q.feel.values[4] = F{0x7FFFFFFFu};
        q.car.steer_cmd = h;
        steer_force(q.car, q.feel);
        // The ends are 128 - 127 = 1 and 128 + 127 = 255; the byte must not wrap. The sign is read
        // from the top bit because a host comparison would fail on NaN patterns.
        EXPECT_EQ(q.car.steer_force, (h.bits >> 31) != 0 ? 255 : 1) << h.bits;
        // The second round sends the same values through the tyre force, with the command at 0 so
        // that the first path adds nothing.
        q.car.w[0].force_a = h;
        q.feel.values[1] = from_host(1.0f);
        q.car.steer_cmd = F{};
        steer_force(q.car, q.feel);
        EXPECT_EQ(q.car.steer_force, (h.bits >> 31) != 0 ? 255 : 1) << h.bits;
    }
}

TEST(SteerForceOutside, SinglePrecisionAgreesOnTheStandingCarAndThePeakHold) {
    if (!kelv::test::require_program("python3")) return;
    const FeelConstants& k = feel_constants(torv::sim::own_behaviour(Program::ntsc_u));
    const F dt = from_host(1.0f / 60.0f);
    char words[64];
    // Passed as hex bits, so the script starts from the same constants and no decimal rounding
    // comes between.
    std::snprintf(words, sizeof words, " %08X %08X %08X", k.sa.bits, k.sm.bits, dt.bits);
    const auto values = kelv::test::script_values("feel_check.py", words);
    ASSERT_EQ(values.count("standing_pos"), 1u);
    ASSERT_EQ(values.count("standing_neg"), 1u);
    EXPECT_EQ(values.at("standing_pos"), 65u);
    EXPECT_EQ(values.at("standing_neg"), 191u);

    Car car = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    car.vel = {};
    // Well past SA, so the engine gives the limited value that the script works out for the
    // positive side.
    car.steer_cmd = from_host(0.2f);
    steer_force(car, kelv::test::feel_record());
    EXPECT_EQ(car.steer_force, values.at("standing_pos"));

    // Twelve steps cover the whole course at rate 60: six held, three rising and three at zero.
    const std::vector<F> seen = peak_hold(60, 12);
    int ramp = 0;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "hold" + std::to_string(i);
        ASSERT_EQ(values.count(name), 1u) << name;
        // Nearest rounding against the console's truncation: the last bit may differ.
        const long long d = static_cast<long long>(seen[i].bits) - static_cast<long long>(values.at(name));
        // Neighbouring floats of the same sign differ by 1 when their bits are read as integers,
        // so this allows one unit in the last place.
        EXPECT_LE(d < 0 ? -d : d, 1) << name << " " << seen[i].bits << " vs " << values.at(name);
        if (seen[i].bits != from_host(-0.5f).bits && seen[i].bits != 0) ++ramp;
    }
    // Counts the values strictly between the peak and zero, which ties the length of the rise to
    // three steps apart from the tolerance above.
    EXPECT_EQ(ramp, 3);
}

} // namespace
