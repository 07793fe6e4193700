/*
 * Checks what the driver feels and sees of the tyres: slide effects and dirt, pad rumble and the
 * force on the steering wheel. A first test compares each output function with its plain form on
 * random cars, and the later ones use small fixtures whose inputs give results that can be worked
 * out by hand. Tyre effects and the steering force keep state from call to call, in the car and in
 * ForcePart, so in those tests the order and number of calls is part of what is tested.
 */
#include "game/sim/forelap/forelap.h"

#include "engine/base/ee_constants.h"
#include "game/sim/rules/steering.h"
#include "tests/game/sim/forelap/drive_cases.h"
#include "tests/game/sim/forelap/drive_plain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelv::sim::forelap {
namespace {

using test::DriveRandom;
using test::StepCase;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::to_host;
using torv::sim::exact::first_difference;

constexpr int kCases = 4000;

TEST(ForelapFeel, OutputsEqualThePlainFormOnRandomCars) {
    DriveRandom rnd(0xFEE1143u);
    for (int n = 0; n < kCases; ++n) {
        const StepCase c = rnd.drive_case();
        const test::DriveTables t = rnd.drive_tables();
        {
            StepCase a = test::copy(c), b = test::copy(c);
            tire_effects(*a.car, a.part.layout, t.slide, t.course_kind);
            drive_plain::tire_effects(*b.car, b.part.layout, t.slide, t.course_kind);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "tire_effects " << n;
        }
        {
            std::array<std::uint8_t, 2> ra{rnd.byte(), rnd.byte()};
            // Copied before the first call, because the function may leave one of the two bytes as
            // it was. Both sides must start from the same bytes for the comparison to mean
            // anything.
            std::array<std::uint8_t, 2> rb = ra;
            pad_rumble(*c.car, c.part.layout, ra);
            drive_plain::pad_rumble(*c.car, c.part.layout, rb);
            ASSERT_EQ(ra, rb) << "pad_rumble " << n;
            ASSERT_LE(ra[1], 127) << n;
        }
        {
            const rules::SteerTables steer = steer_tables(t.tables);
            ForcePart fa;
            fa.level = rnd.byte();
            // The counts 5, 6 and 7 surround the six steps for which the peak filter holds its
            // value, and 255 is the largest count a byte can have.
            fa.hold_count = rnd.pick({0, 5, 6, 7, 59, 60, 255});
            fa.held = rnd.f(-1.0f, 1.0f);
            ForcePart fb = fa;
            // Gives classes from -1 to 3, so a negative class is covered too.
            const int cls = static_cast<int>(rnd.u(5)) - 1;
            steer_force(*c.car, fa, c.part, t.force, steer, t.course_kind, cls);
            drive_plain::steer_force(*c.car, fb, c.part, t.force, steer, t.course_kind, cls);
            ASSERT_EQ(fa.level, fb.level) << "steer_force " << n;
            ASSERT_EQ(fa.hold_count, fb.hold_count) << n;
            ASSERT_EQ(fa.held.bits, fb.held.bits) << n;
        }
        for (int s = 0; s < 256; s += 7)
            ASSERT_EQ(slide_kind(static_cast<std::uint8_t>(s)), drive_plain::slide_kind(static_cast<std::uint8_t>(s)));
    }
}

TEST(ForelapFeel, SlideKindsAndDrawModes) {
    // Surfaces 2 to 5 are kind 1, while 6 and 12 to 14 are kind 2. The others are kind 0,
    // including numbers past the table such as 24 and 255.
    const std::uint32_t kinds[] = {0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int s = 0; s < 25; ++s) EXPECT_EQ(slide_kind(static_cast<std::uint8_t>(s)), kinds[s]) << s;
    EXPECT_EQ(slide_kind(255), 0u);
    Car car{};
    EXPECT_EQ(draw_mode(car, 0, 0), 3u);
    car.ghost = 1;
    EXPECT_EQ(draw_mode(car, 0, 0), 1u);
}

// One wheel rolling on the road with a slide of every channel set to a constant curve.
struct EffectsFixture {
    Car car{};
    rules::WheelLayout layout = rules::default_wheel_layout();
    rules::SlideTables slide;
    EffectsFixture() {
        car.dt = F{0x3C888888u};
        for (auto& ch : slide.records)
            for (auto& r : ch) {
                // A curve with a single point gives the same value for any slip. 0.6 and 0.8 are
                // chosen because their combined length is 1, so with the base of 0.5 the full
                // pitch is about 1.5.
                r.lateral.count = 1;
                r.lateral.y[0] = from_host(0.6f);
                r.longitudinal.count = 1;
                r.longitudinal.y[0] = from_host(0.8f);
                r.base = from_host(0.5f);
            }
        slide.rough_gain = from_int(1);
        // The pitch on rough surfaces runs from 0.8 at 2 m/s to 1.4 at 20 m/s, and is held at the
        // lower value below 2 m/s.
        slide.rough_pitch_lo_speed = from_int(2);
        slide.rough_pitch_lo = from_host(0.8f);
        slide.rough_pitch_hi_speed = from_int(20);
        slide.rough_pitch_hi = from_host(1.4f);
        for (auto& w : car.w) {
            w.load = from_int(3000);
            w.rim_speed = from_int(10);
            w.hub_vx = from_int(12);
            w.surface = 2;
        }
    }
};

TEST(ForelapFeel, AnAirborneWheelKeepsItsEffectsFiveStepsThenIsCleared) {
    EffectsFixture f;
    tire_effects(f.car, f.layout, f.slide, 1);
    ASSERT_NE(f.car.w[0].smoke_emit.bits, 0u);
    // The loads go to zero only after one step on the ground, so there are effects to keep. Five
    // steps keep them and go on adding dirt; the sixth clears them, and the pitch is then set to 1
    // and not to 0.
    for (auto& w : f.car.w) w.load = F{};
    const F dirt = f.car.dirt;
    for (int k = 1; k <= 5; ++k) {
        tire_effects(f.car, f.layout, f.slide, 1);
        EXPECT_NE(f.car.w[0].smoke_emit.bits, 0u) << k;
    }
    EXPECT_NE(f.car.dirt.bits, dirt.bits);
    const F before = f.car.dirt;
    tire_effects(f.car, f.layout, f.slide, 1);
    EXPECT_EQ(f.car.w[0].smoke_emit.bits, 0u);
    EXPECT_EQ(f.car.w[0].slip_intensity.bits, 0u);
    EXPECT_EQ(f.car.w[0].skid_pitch.bits, 0x3F800000u);
    EXPECT_EQ(f.car.dirt.bits, before.bits); // a cleared wheel adds nothing
}

TEST(ForelapFeel, SurfaceEightNeverSmokesAndRollingSurfacesStandStill) {
    EffectsFixture f;
    for (auto& w : f.car.w) w.surface = 8;
    tire_effects(f.car, f.layout, f.slide, 1);
    for (const auto& w : f.car.w) EXPECT_EQ(w.smoke_emit.bits, 0u);
    for (std::uint8_t s : {1, 13}) {
        EffectsFixture g;
        for (auto& w : g.car.w) {
            w.surface = s;
            w.rim_speed = F{0x3FB1C71Au}; // just below 1.3888887
        }
        tire_effects(g.car, g.layout, g.slide, 1);
        EXPECT_EQ(g.car.w[0].slip_intensity.bits, 0u) << int(s);
        EXPECT_EQ(g.car.w[0].skid_pitch.bits, g.slide.rough_pitch_lo.bits);
        for (auto& w : g.car.w) w.rim_speed = from_int(11);
        tire_effects(g.car, g.layout, g.slide, 1);
        EXPECT_GT(to_host(g.car.w[0].slip_intensity), 0.0f);
        // 11 m/s is halfway along the ramp: 0.8 + 9 x 0.6 / 18 = 1.1.
        EXPECT_NEAR(to_host(g.car.w[0].skid_pitch), 0.8f + 9.0f * 0.6f / 18.0f, 1e-5f);
    }
}

TEST(ForelapFeel, DirtIsCappedAndGrowsEightTimesFasterOnSomeCourses) {
    for (std::uint8_t course : {0, 255}) {
        EffectsFixture a, b;
        tire_effects(a.car, a.layout, a.slide, course);
        tire_effects(b.car, b.layout, b.slide, 1);
        EXPECT_NEAR(to_host(a.car.dirt), 8.0f * to_host(b.car.dirt), 1e-9f) << int(course);
        EXPECT_GT(to_host(b.car.dirt), 0.0f);
    }
    EffectsFixture f;
    // Starts just under the cap so that 100 steps are sure to reach it. The cap is 0.8 cut off at
    // the last bit, 0x3F4CCCCC; the nearest float to 0.8 is one bit higher.
    f.car.dirt = from_host(0.7999f);
    for (int k = 0; k < 100; ++k) tire_effects(f.car, f.layout, f.slide, 0);
    EXPECT_EQ(f.car.dirt.bits, 0x3F4CCCCCu);
    EffectsFixture road; // slide kind 0 surfaces add no dirt
    for (auto& w : road.car.w) w.surface = 0;
    tire_effects(road.car, road.layout, road.slide, 0);
    EXPECT_EQ(road.car.dirt.bits, 0u);
}

TEST(ForelapFeel, ThePitchDropsOnWheelsOneAndThreeWhenTheSlideStarts) {
    EffectsFixture f;
    // Puts the intensity exactly at the base value, which counts as not yet sliding, so the next
    // call is the start of the slide. That call raises the intensity, and the second one therefore
    // sees a slide already under way.
    for (auto& w : f.car.w) w.slip_intensity = f.slide.records[0][1].base;
    tire_effects(f.car, f.layout, f.slide, 1);
    const F full = torv::ee::add(f.slide.records[1][1].base, torv::ee::sqrt(torv::ee::add(
        torv::ee::mul(from_host(0.8f), from_host(0.8f)), torv::ee::mul(from_host(0.6f), from_host(0.6f)))));
    EXPECT_EQ(f.car.w[0].skid_pitch.bits, full.bits);
    EXPECT_EQ(f.car.w[2].skid_pitch.bits, full.bits);
    // 0x3F400000 is 0.75, so these two wheels start at about 1.125 while the other two have the
    // full 1.5.
    EXPECT_EQ(f.car.w[1].skid_pitch.bits, torv::ee::mul(full, F{0x3F400000u}).bits);
    EXPECT_EQ(f.car.w[3].skid_pitch.bits, torv::ee::mul(full, F{0x3F400000u}).bits);
    tire_effects(f.car, f.layout, f.slide, 1); // the slide goes on: no drop
    EXPECT_EQ(f.car.w[1].skid_pitch.bits, full.bits);
}

TEST(ForelapRumble, LevelsByCase) {
    const rules::WheelLayout layout = [] {
        rules::WheelLayout l = rules::default_wheel_layout();
        l.bytes[43] = l.bytes[44] = 1;
        return l;
    }();
    Car car{};
    std::array<std::uint8_t, 2> out{9, 9};
    car.hit_rumble = from_host(0.03125f); // 8 x 0.03125 + 0.25 = 0.5
    pad_rumble(car, layout, out);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[0], 9); // the second motor is kept
    // Cleared so that the damper alone gives the next level. Each case below likewise changes one
    // input on the same car and keeps the rest.
    car.hit_rumble = F{};
    car.w[2].damper_f = from_int(4900);
    pad_rumble(car, layout, out);
    EXPECT_EQ(out[1], 64);
    // The damper force is still set, so the 0 below shows that it is being ignored and not that it
    // is absent.
    car.race_hold = 1; // only drive, brake and hit count
    pad_rumble(car, layout, out);
    EXPECT_EQ(out[1], 0);
    // The sign is lost in the square. 0.25 is half of the level that gave 127 above, hence 64.
    car.w[0].fx_brake = from_int(-9800); // (0.5)^2
    pad_rumble(car, layout, out);
    EXPECT_EQ(out[1], 64);
    car.control = 1;
    pad_rumble(car, layout, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0, 0}));
    car.control = 0;
    car.driver_kind = 3;
    // Both bytes are set again to show that they are written: a car without a player has both
    // motors stopped, whereas an ordinary call leaves the first byte alone.
    out = {5, 5};
    pad_rumble(car, layout, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0, 0}));
    // No front wheels: drive and brake terms vanish, dampers still count.
    Car rear{};
    out = {};
    rear.w[0].fx_brake = from_int(-9800);
    rear.w[1].damper_f = from_int(4900);
    pad_rumble(rear, rules::default_wheel_layout(), out);
    EXPECT_EQ(out[1], 64);
}

// ---- Steering force ----

struct ForceFixture {
    Car car{};
    CarPart part;
    ForceTables tables;
    rules::SteerTables steer;
    ForcePart force;
    ForceFixture() {
        car.dt = F{0x3C888888u};
        part.layout.bytes[43] = part.layout.bytes[44] = 1;
        part.xe_pair = {from_int(4000), from_int(4000)};
        // The first gain is 0, which keeps its term out of the sum until a test turns it on
        // together with slip_switch.
        for (auto& m : tables.modes) m.gains = {F{}, from_int(1), from_int(1)};
    }
    // Feeds g in as the steering command and arranges the tables so that the force before
    // filtering equals g. The filter state in force is kept between calls, so consecutive calls on
    // one fixture form a sequence.
    std::uint8_t run(std::uint8_t kind, F g) {
        tables.mode_bytes = {kind, kind, kind};
        car.steer_cmd = g;
        tables.modes[0].steering[1] = from_int(1);
        tables.modes[0].steering[2] = from_int(2);
        car.vel.x = from_int(30); // moving: no centring term
        steer_force(car, force, part, tables, steer, 0, 0);
        return force.level;
    }
};

TEST(ForelapSteerForce, ComputerDriversGetTheWheelsCentring) {
    // The level is 128 - pos / 32 with the division cut toward zero, kept within a byte. 31 gives
    // 128, -32 gives 129, 4127 gives 128 - 128 = 0, and -4096 would give 256 and is held at 255.
    const std::pair<std::int16_t, std::uint8_t> cases[] = {{0, 128}, {-4096, 255}, {4127, 0}, {4095, 1}, {-4095, 255},
                                                           {31, 128}, {-32, 129}};
    for (const auto& [pos, level] : cases) {
        ForceFixture f;
        f.car.control = 2;
        f.car.wheel_pos = pos;
        steer_force(f.car, f.force, f.part, f.tables, f.steer, 0, 0);
        EXPECT_EQ(f.force.level, level) << pos;
    }
}

TEST(ForelapSteerForce, OutputBytes) {
    // The value is limited to -1..1 and scaled by 127 around the centre of 128, so these outputs
    // span 1 to 255 and do not reach 0, unlike the centring of computer drivers.
    const std::pair<float, std::uint8_t> cases[] = {{1.0f, 1}, {-1.0f, 255}, {0.0f, 128}, {3.0f, 1}, {-7.0f, 255}};
    for (const auto& [v, level] : cases) {
        ForceFixture f;
        EXPECT_EQ(f.run(0, from_host(v)), level) << v;
    }
}

TEST(ForelapSteerForce, StandingStillGivesTheCentringTermAlone) {
    // The term grows in proportion to the command up to 0.0872664, which is 5 degrees, and is then
    // held at 0.5; half that angle gives 0.25.
    const std::pair<float, float> cases[] = {{0.0872664f, 0.5f}, {-0.0872664f, -0.5f}, {0.3f, 0.5f}, {-1.0f, -0.5f},
                                             {0.0436332f, 0.25f}};
    for (const auto& [cmd, v] : cases) {
        ForceFixture f;
        f.car.steer_cmd = from_host(cmd);
        for (auto& w : f.car.w) w.force_a = from_int(3000); // a tyre term the centring replaces
        steer_force(f.car, f.force, f.part, f.tables, f.steer, 0, 0);
        const int want = 128 - static_cast<int>(v * 127.0f);
        EXPECT_NEAR(f.force.level, want, 1) << cmd;
    }
}

TEST(ForelapSteerForce, ThePeakFilterHoldsSixStepsThenSinks) {
    ForceFixture f;
    const F peak = from_host(0.5f);
    f.run(3, peak);
    EXPECT_EQ(f.force.held.bits, peak.bits);
    for (int k = 1; k <= 6; ++k) {
        f.run(3, from_host(0.1f));
        EXPECT_EQ(f.force.held.bits, peak.bits) << k;
    }
    f.run(3, from_host(0.1f));
    // One step sinks by 8 x dt, about 0.133, which leaves about 0.367. That is why 0.45 in the
    // next call is the larger value and is taken at once.
    EXPECT_EQ(f.force.held.bits, torv::ee::sub(peak, torv::ee::mul(f.car.dt, from_int(8))).bits);
    f.run(3, from_host(0.45f)); // larger than what is held now: taken at once
    EXPECT_NEAR(to_host(f.force.held), 0.45f, 1e-6f);
    EXPECT_EQ(f.force.hold_count, 0);
    f.run(3, from_host(-0.05f)); // the other sign: taken at once
    EXPECT_NEAR(to_host(f.force.held), -0.05f, 1e-6f);
    // 0.05 is less than one step of sinking, so a plain subtraction would pass through zero and
    // change sign. The bits must be those of +0.
    for (int k = 0; k < 20; ++k) f.run(3, F{});
    EXPECT_EQ(f.force.held.bits, 0u); // sunk to +0, never across
}

TEST(ForelapSteerForce, OtherFilters) {
    ForceFixture f;
    f.run(2, from_host(0.5f));
    EXPECT_EQ(f.force.level, 128 - 63);
    EXPECT_EQ(f.run(2, from_host(0.25f)), 128 - 63); // smaller, same sign: the last value holds one step
    EXPECT_EQ(f.run(2, from_host(0.25f)), 128 - 31);
    EXPECT_EQ(f.run(2, from_host(-0.5f)), 128 + 63);
    EXPECT_EQ(f.run(2, from_host(-0.25f)), 128 + 63);
    // The average uses the last input, -0.25, and not the -0.5 that was last sent out. What is
    // held is therefore the input and not the output.
    EXPECT_EQ(f.run(1, from_host(0.5f)), 128 - 15); // (-0.25 + 0.5) / 2
    EXPECT_EQ(f.run(0, from_host(0.5f)), 128 - 63);
    const F held = f.force.held;
    // Filter kinds beyond the known ones send the centre value and leave the held value alone.
    EXPECT_EQ(f.run(4, from_host(0.5f)), 128);
    EXPECT_EQ(f.run(255, from_host(0.9f)), 128);
    EXPECT_EQ(f.force.held.bits, held.bits);
}

TEST(ForelapSteerForce, AZeroScaleAndNoFrontWheelsStayWithinBounds) {
    ForceFixture f;
    // A zero scale under a non-zero force must end at one of the two limits. Which of them it is
    // does not matter here, so both are accepted.
    f.part.xe_pair = {F{}, F{}};
    for (auto& w : f.car.w) {
        w.force_a = from_int(3000);
        w.load = from_int(3000);
    }
    f.tables.modes[0].slip_switch = 1;
    f.tables.modes[0].gains[0] = from_int(1);
    f.car.lat = {F{}, from_int(1), F{}};
    f.car.g[0].normal = {from_host(0.1f), from_int(1), F{}};
    const std::uint8_t level = f.run(0, F{});
    EXPECT_TRUE(level == 1 || level == 255) << int(level);
    ForceFixture none;
    none.part.layout = rules::default_wheel_layout(); // no wheel ahead of the centre
    for (auto& w : none.car.w) w.force_a = from_int(3000);
    EXPECT_EQ(none.run(0, F{}), 128);
}

TEST(ForelapSteerForce, TheSteeringTablesComeFromTheSurfaceSteering) {
    Tables t;
    t.surface_steer.mode = 2;
    // Each value differs from the others in its pair or field so that a mixed-up copy would show.
    // The names change on the way: scale_mode becomes offset_scale and factor becomes
    // offset_damping.
    t.surface_steer.scale_mode = 3;
    t.surface_steer.limit = {from_host(0.1f), from_host(0.2f)};
    t.surface_steer.gain = {from_int(3), from_int(4)};
    t.surface_steer.factor = {from_int(5), from_int(6)};
    t.surface_steer.surfaces[7] = 1;
    const rules::SteerTables s = steer_tables(t);
    EXPECT_EQ(s.offset_mode, 2);
    EXPECT_EQ(s.offset_scale, 3);
    EXPECT_EQ(s.offset_limit[1].bits, from_host(0.2f).bits);
    EXPECT_EQ(s.offset_gain[0].bits, from_int(3).bits);
    EXPECT_EQ(s.offset_damping[1].bits, from_int(6).bits);
    EXPECT_EQ(s.offset_surface[7], 1);
    EXPECT_EQ(s.compliance_on, 0);
}

} // namespace
} // namespace kelv::sim::forelap
