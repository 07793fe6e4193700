// The pad rumble against a plain transcription of its rules (one console operation a line) over
// seeded random cars and layouts, and its cases: no rumble for computer and watched cars, no
// front wheels, a car held at the start, the caps of the drive and brake terms and of the
// level, the hit threshold, and the session copying the level into the car.

#include "game/sim/rules/pad_rumble.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

F fl(float f) { return ee::from_host(f); }

// The rules written out plainly.
std::array<std::uint8_t, 2> plain(const Car& car, const rules::WheelLayout& layout, std::array<std::uint8_t, 2> out) {
    // These cars get both bytes zeroed, while the normal path below writes only out[1]. Control 3
    // is not on the list and still rumbles.
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) return {0, 0};
    int n = layout.bytes[1];
    // The count byte can hold up to 255, as in the random rounds, but there are only four wheels
    // to index.
    if (n > 4) n = 4;
    F fb = F{};
    F fd = F{};
    F s = F{};
    int k = 0;
    for (int i = 0; i < n; ++i) {
        // The end mark is read as signed, so 0xFF is -1. A mark of 0 is skipped along with the
        // negative ones, which leaves strictly positive marks as front wheels.
        if (static_cast<std::int8_t>(layout.bytes[43 + i]) <= 0) continue;
        fb = ee::add(fb, car.w[i].fx_brake);
        fd = ee::add(fd, car.w[i].fx_drive);
        const F sq = ee::mul(car.w[i].slip_ratio, car.w[i].slip_ratio);
        s = ee::add(s, sq);
        k = k + 1;
    }
    // Drive is weighted by the mean squared slip plus a tenth: without slip a sum of 600 becomes
    // 60, and at a slip ratio of 1 it becomes 660. With no front wheel the sums are still zero,
    // and this check avoids dividing by a zero count.
    if (k > 0) {
        const F kf = ee::from_int(k);
        const F mean = ee::div(s, kf);
        const F share = ee::add(mean, F{0x3DCCCCCCu});
        fd = ee::mul(fd, share);
    }
    const F fd_abs = F{fd.bits & 0x7FFFFFFFu};
    F q = ee::mul(fd_abs, F{0x3A2A7EF9u});
    // The compare is against the float one step above the cap, so this is a plain minimum at about
    // 0.333.
    if (ee::compare(q, F{0x3EAA7EFAu}) >= 0) q = F{0x3EAA7EF9u};
    const F v = ee::div(fb, F{0x46991FFFu});
    // Squaring drops the sign, so a brake sum of -9800 gives the same 0.25 as 9800.
    F a = ee::mul(v, v);
    if (ee::compare(a, F{0x3EAA7EFAu}) >= 0) a = F{0x3EAA7EF9u};
    F b = F{};
    // A hit adds either nothing or at least a quarter: just over 0.01 it gives 0.08 + 0.25 = 0.33.
    // Negative values stay under the threshold too.
    if (ee::compare(car.hit_rumble, F{0x3C23D70Au}) > 0) {
        const F hit = ee::mul(car.hit_rumble, F{0x41000000u});
        b = ee::add(hit, F{0x3E800000u});
    }
    const F c = ee::add(q, a);
    F p = F{};
    F r = F{};
    if (layout.bytes[1] != 0 && car.race_hold == 0) {
        for (int i = 0; i < n; ++i) {
            // Only a positive damper force counts, and a wheel gives at most 1, so one wheel alone
            // can reach the full level.
            if (ee::compare(car.w[i].damper_f, F{}) > 0) {
                F d = ee::div(car.w[i].damper_f, F{0x46991FFFu});
                if (ee::compare(d, F{0x3F800000u}) > 0) d = F{0x3F800000u};
                p = ee::add(p, d);
            }
            const std::uint8_t su = car.w[i].surface;
            const bool front = static_cast<std::int8_t>(layout.bytes[43 + i]) > 0;
            if (front && (su == 1 || su == 10 || su == 11 || su == 21)) {
                const F load = ee::div(car.w[i].load, F{0x4537BFFFu});
                const F pace = ee::mul(car.speed, F{0x3C800000u});
                const F prod = ee::mul(load, pace);
                // The sign is cleared before the cap, so a negative speed rumbles like a forward
                // one. A load of 2940 at speed 64 gives about 1 and is cut to 0.25.
                F g = F{prod.bits & 0x7FFFFFFFu};
                if (ee::compare(g, F{0x3E800000u}) > 0) g = F{0x3E800000u};
                r = ee::add(r, g);
            }
        }
    }
    const F f = ee::add(p, r);
    F l = f;
    // The three sources compete instead of adding up: the largest of dampers with ground, drive
    // with brake, and hits wins. The hit term is never below zero, so the level cannot be negative
    // when it is narrowed to a byte.
    if (ee::compare(f, c) < 0) l = c;
    if (ee::compare(l, b) < 0) l = b;
    const F scaled = ee::mul(l, F{0x43800000u});
    std::int32_t level = ee::to_int(scaled);
    if (level > 127) level = 127;
    out[1] = static_cast<std::uint8_t>(level);
    return out;
}

// A four-wheel layout with front wheels 0 and 1.
rules::WheelLayout four() {
    rules::WheelLayout l;
    l.bytes[1] = 4;
    l.bytes[43] = 1;
    l.bytes[44] = 1;
    l.bytes[45] = 0xFF;
    l.bytes[46] = 0xFF;
    return l;
}

// Both bytes start at 9 so that a kept first byte can be told from a cleared one. Use it only with
// cars outside the exclusion, since an excluded car clears the 9 and fails the check.
std::uint8_t level(const Car& car, const rules::WheelLayout& layout) {
    std::array<std::uint8_t, 2> out{9, 9};
    rules::pad_rumble(car, layout, out);
    EXPECT_EQ(out[0], 9); // kept outside the exclusion
    return out[1];
}

TEST(PadRumble, AgreesWithThePlainRulesOnRandomCars) {
    kelv::test::EeRandom rnd(112);
    auto car = std::make_unique<Car>();
    // Four numbers that rumble and three that do not; the draw below uses 7, the length of this
    // array.
    const std::uint8_t surfaces[] = {0, 1, 10, 11, 21, 2, 255};
    for (int round = 0; round < 10000; ++round) {
        *car = Car{};
        rules::WheelLayout layout;
        // Mostly counts from 0 to 4, with some arbitrary bytes to reach the limit of four wheels.
        layout.bytes[1] = static_cast<std::uint8_t>(rnd.u(8) == 0 ? rnd.u(256) : rnd.u(5));
        for (int i = 0; i < 4; ++i) layout.bytes[43 + i] = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 0xFF : rnd.u(3));
        car->control = static_cast<std::int8_t>(rnd.u(6) == 0 ? rnd.u(4) : 0);
        car->driver_kind = static_cast<std::uint8_t>(rnd.u(8) == 0 ? 1 + rnd.u(255) : 0);
        car->race_hold = static_cast<std::uint8_t>(rnd.u(4) == 0 ? 1 : 0);
        car->speed = rnd.f(-10.0f, 90.0f);
        // A third of the hits are drawn close around the 0.01 threshold, which the wide range
        // would rarely touch.
        car->hit_rumble = rnd.u(3) == 0 ? rnd.f(0.0f, 0.02f) : rnd.f(-1.0f, 5.0f);
        for (auto& w : car->w) {
            w.fx_drive = rnd.f(-9000.0f, 9000.0f);
            w.fx_brake = rnd.f(-20000.0f, 20000.0f);
            w.slip_ratio = rnd.f(-2.0f, 2.0f);
            w.damper_f = rnd.f(-30000.0f, 30000.0f);
            w.load = rnd.f(-1000.0f, 9000.0f);
            w.surface = surfaces[rnd.u(7)];
        }
        // Random starting bytes let the comparison also catch a first byte that was changed when
        // it should have been kept.
        const std::array<std::uint8_t, 2> start{static_cast<std::uint8_t>(rnd.u(256)), static_cast<std::uint8_t>(rnd.u(256))};
        std::array<std::uint8_t, 2> out = start;
        rules::pad_rumble(*car, layout, out);
        ASSERT_EQ(out, plain(*car, layout, start)) << "round " << round;
        ASSERT_LE(out[1], 127);
    }
}

TEST(PadRumble, ComputerAndWatchedCarsGetNone) {
    struct Case {
        std::int8_t control;
        std::uint8_t driver_kind;
        bool none;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {3, 0, false}, {0, 1, true}, {0, 255, true}};
    auto car = std::make_unique<Car>();
    // A hit of 1 gives 8.25, far over the cap, so the cars that do rumble show 127.
    car->hit_rumble = fl(1.0f);
    for (const Case& c : cases) {
        car->control = c.control;
        car->driver_kind = c.driver_kind;
        std::array<std::uint8_t, 2> out{9, 9};
        rules::pad_rumble(*car, four(), out);
        if (c.none)
            EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0, 0})) << int(c.control) << " " << int(c.driver_kind);
        else
            EXPECT_EQ(out, (std::array<std::uint8_t, 2>{9, 127})) << int(c.control) << " " << int(c.driver_kind);
    }
}

TEST(PadRumble, OnlyFrontWheelsFeelDriveBrakeAndRoughGround) {
    auto car = std::make_unique<Car>();
    car->speed = fl(64.0f);
    for (auto& w : car->w) {
        w.fx_drive = fl(300.0f);
        w.load = fl(2940.0f);
        w.surface = 1;
    }
    rules::WheelLayout rear_only = four();
    // One mark of 0 and one negative mark, to show that neither makes a front wheel.
    rear_only.bytes[43] = 0;
    rear_only.bytes[44] = 0xFF;
    EXPECT_EQ(level(*car, rear_only), 0);
    EXPECT_GT(level(*car, four()), 0);
    // Dampers count on every wheel, front or not.
    car->w[3].damper_f = fl(19600.0f);
    EXPECT_EQ(level(*car, rear_only), 127);
    car->w[3].damper_f = fl(1960.0f); // a tenth: 25
    EXPECT_EQ(level(*car, rear_only), 25);
}

TEST(PadRumble, AHeldCarFeelsOnlyDriveBrakeAndHits) {
    auto car = std::make_unique<Car>();
    car->race_hold = 1;
    car->speed = fl(64.0f);
    for (auto& w : car->w) {
        // Without the hold these four dampers would give about 4, well over the cap, so the 0
        // below shows that their term is dropped.
        w.damper_f = fl(19600.0f);
        w.load = fl(2940.0f);
        w.surface = 21;
    }
    EXPECT_EQ(level(*car, four()), 0);
    car->w[0].fx_brake = fl(9800.0f); // V 0.5: A 0.25, a level of 64
    EXPECT_EQ(level(*car, four()), 64);
    car->hit_rumble = fl(0.5f);
    EXPECT_EQ(level(*car, four()), 127);
}

TEST(PadRumble, DriveAndBrakeTermsAreCappedEach) {
    auto car = std::make_unique<Car>();
    car->w[0].fx_drive = fl(1.0e9f);
    // 0.33299997 × 256 = 85.2
    EXPECT_EQ(level(*car, four()), 85);
    car->w[0].fx_drive = F{};
    // The negative sum must reach the same cap as a positive one, because the term is squared.
    car->w[1].fx_brake = fl(-1.0e9f);
    EXPECT_EQ(level(*car, four()), 85);
    car->w[0].fx_drive = fl(1.0e9f);
    EXPECT_EQ(level(*car, four()), 127); // 170 before the cap
}

TEST(PadRumble, TheLevelCapsAt127FromHalfAStep) {
    auto car = std::make_unique<Car>();
    struct Case {
        // Bits of the level before it is multiplied by 256. 0x3EFE0000 is 127/256, and the next
        // float below it must be cut to 126.
        std::uint32_t l;
        std::uint8_t level;
    };
    // L from a hit alone: hit = (L - 0.25) / 8, exact for these L.
    const Case cases[] = {{0x3EFE0000u, 127}, {0x3EFDFFFFu, 126}, {0x3F000000u, 127}, {0x3F800000u, 127}};
    for (const Case& c : cases) {
        car->hit_rumble = ee::mul(ee::sub(F{c.l}, fl(0.25f)), fl(0.125f));
        // Confirms that the hit gives back l bit for bit; a rounding slip here would blur the case
        // one step below 127/256.
        ASSERT_EQ(ee::add(ee::mul(car->hit_rumble, fl(8.0f)), fl(0.25f)).bits, c.l);
        EXPECT_EQ(level(*car, four()), c.level) << std::hex << c.l;
    }
    car->hit_rumble = F{};
    car->w[2].damper_f = F{0x7F7FFFFFu}; // the largest force: P 1.0
    EXPECT_EQ(level(*car, four()), 127);
}

TEST(PadRumble, SmallHitsDoNotRumble) {
    auto car = std::make_unique<Car>();
    // The threshold itself does not count. The next float up jumps straight to 0.33 × 256 = 84.5,
    // cut to 84.
    car->hit_rumble = F{0x3C23D70Au}; // 0.0099999998
    EXPECT_EQ(level(*car, four()), 0);
    car->hit_rumble = F{0x3C23D70Bu};
    EXPECT_GE(level(*car, four()), 84);
    car->hit_rumble = F{0x7F7FFFFFu};
    EXPECT_EQ(level(*car, four()), 127);
}

} // namespace
