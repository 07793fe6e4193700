// The view's jolt and its limits against a plain transcription of their rules (one console
// operation a line) over seeded random cars, velocities and jolt bytes, and their cases: the
// switch, the hold lasting one collision step, a change of exactly the low speed, a change
// above the high speed, equal speed bytes and the course kinds' added speed.

#include "game/sim/rules/view_jolt.h"

#include "engine/base/ee_float.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;

F fl(float f) { return ee::from_host(f); }

rules::JoltLimits plain_limits(const rules::FeelTables& t, std::uint8_t kind) {
    rules::JoltLimits l;
    l.enabled = t.jolt_bytes[0] != 0 ? 1 : 0;
    const int a = t.jolt_bytes[1];
    int c = t.jolt_bytes[2];
    // Equal speeds would make the run zero and the slope a division by zero, so the high one is
    // raised by one. The course kind's speed is added to both afterwards and leaves the gap as it
    // is.
    if (c == a) c = a + 1;
    int f = 0;
    // Kind 3 reads byte 5 and kind 2 byte 6; other kinds add nothing.
    if (kind == 3) f = t.jolt_bytes[5];
    if (kind == 2) f = t.jolt_bytes[6];
    const int e = a + f;
    c = c + f;
    const F k{0x3E8E38E3u};
    l.lo = ee::mul(ee::from_int(e), k);
    l.hi = ee::mul(ee::from_int(c), k);
    l.out_lo = ee::mul(ee::from_int(t.jolt_bytes[3]), k);
    const F oh = ee::mul(ee::from_int(t.jolt_bytes[4]), k);
    const F rise = ee::sub(oh, l.out_lo);
    const F run = ee::sub(l.hi, l.lo);
    // Bytes 36, 72, 18 and 54 become 10, 20, 5 and 15 m/s, so the slope is (15 - 5) / (20 - 10) =
    // 1.
    l.slope = ee::div(rise, run);
    return l;
}

void plain_jolt(const Car& car, const Vec3& v, rules::ViewState& s, const rules::JoltLimits& l) {
    // Only the value 1 switches the jolt on; the random test also passes 2, which must count as
    // off.
    if (l.enabled != 1) return;
    // A held jolt uses up this step: the flag is cleared and the velocity change is not looked at,
    // however large it is.
    if (s.jolt_hold != 0) {
        s.jolt_hold = 0;
        return;
    }
    const F dx = ee::sub(v.x, car.vel.x);
    const F dy = ee::sub(v.y, car.vel.y);
    const F dz = ee::sub(v.z, car.vel.z);
    F e = F{};
    e = ee::add(e, ee::mul(car.fwd.x, dx));
    e = ee::add(e, ee::mul(car.fwd.y, dy));
    e = ee::add(e, ee::mul(car.fwd.z, dz));
    F d = F{};
    d = ee::add(d, ee::mul(car.lat.x, dx));
    d = ee::add(d, ee::mul(car.lat.y, dy));
    d = ee::add(d, ee::mul(car.lat.z, dz));
    // The size comes from the parts along fwd and lat only, so a change square to both gives no
    // jolt.
    const F ee2 = ee::mul(e, e);
    const F dd2 = ee::mul(d, d);
    const F sum = ee::add(ee2, dd2);
    F m = ee::sqrt(sum);
    // A change of exactly lo returns here too, with the state untouched.
    if (!(ee::compare(l.lo, m) < 0)) return;
    F o = F{0x3F800000u};
    if (ee::compare(l.hi, m) < 0) {
        // o must be taken before m is cut to hi, because it carries the ratio between the real
        // change and the capped one.
        o = ee::div(l.hi, m);
        m = l.hi;
    }
    const F over = ee::sub(m, l.lo);
    const F rise = ee::mul(l.slope, over);
    const F out = ee::add(l.out_lo, rise);
    const F g = ee::div(out, m);
    // Dividing by m turns the output size into a factor for e and d, which keeps the direction of
    // the change.
    const F a = ee::mul(o, g);
    s.jolt_hold = 1;
    s.jolt_long = ee::mul(e, a);
    s.jolt_lat = ee::mul(d, a);
}

bool same(const rules::ViewState& a, const rules::ViewState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

rules::FeelTables jolts(std::array<std::uint8_t, 7> bytes) {
    rules::FeelTables t;
    t.jolt_bytes = bytes;
    return t;
}

// A car heading along x with its side along y.
std::unique_ptr<Car> straight() {
    auto car = std::make_unique<Car>();
    car->fwd = {fl(1.0f), F{}, F{}};
    car->lat = {F{}, fl(1.0f), F{}};
    return car;
}

TEST(ViewJolt, AgreesWithThePlainRulesOnRandomStates) {
    kelv::test::EeRandom rnd(107);
    auto car = std::make_unique<Car>();
    for (int round = 0; round < 10000; ++round) {
        rules::FeelTables t;
        for (auto& b : t.jolt_bytes) b = static_cast<std::uint8_t>(rnd.u(4) == 0 ? rnd.u(256) : rnd.u(60));
        // Forces the equal speeds often; random bytes would seldom meet.
        if (rnd.u(3) == 0) t.jolt_bytes[2] = t.jolt_bytes[1];
        const auto kind = static_cast<std::uint8_t>(rnd.u(6) == 0 ? rnd.u(256) : rnd.u(5));
        const rules::JoltLimits l = rules::jolt_limits(t, kind);
        const rules::JoltLimits pl = plain_limits(t, kind);
        ASSERT_EQ(l.enabled, pl.enabled);
        ASSERT_EQ(l.lo.bits, pl.lo.bits);
        ASSERT_EQ(l.hi.bits, pl.hi.bits);
        ASSERT_EQ(l.out_lo.bits, pl.out_lo.bits);
        ASSERT_EQ(l.slope.bits, pl.slope.bits) << round;
        // Some rounds replace the limits with values that bytes could not give, such as a negative
        // lo or a hi below lo, so view_jolt is compared there as well.
        rules::JoltLimits use = l;
        if (rnd.u(4) == 0) {
            use.enabled = static_cast<std::uint8_t>(rnd.u(3));
            use.lo = rnd.f(-5.0f, 20.0f);
            use.hi = rnd.f(-5.0f, 40.0f);
            use.out_lo = rnd.f(-5.0f, 20.0f);
            use.slope = rnd.f(-3.0f, 3.0f);
        }
        car->vel = {rnd.f(-60.0f, 60.0f), rnd.f(-60.0f, 60.0f), rnd.f(-20.0f, 20.0f)};
        car->fwd = {rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f)};
        car->lat = {rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f), rnd.f(-1.0f, 1.0f)};
        const Vec3 v{rnd.f(-60.0f, 60.0f), rnd.f(-60.0f, 60.0f), rnd.f(-20.0f, 20.0f)};
        rules::ViewState s;
        s.jolt_long = rnd.f(-9.0f, 9.0f);
        s.jolt_lat = rnd.f(-9.0f, 9.0f);
        s.jolt_hold = rnd.u(4) == 0 ? 1 : 0;
        s.view_heading = rnd.f(-3.0f, 3.0f);
        rules::ViewState want = s;
        rules::view_jolt(*car, v, s, use);
        plain_jolt(*car, v, want, use);
        ASSERT_TRUE(same(s, want)) << "round " << round;
    }
}

TEST(ViewJolt, SwitchedOffLeavesTheStateAlone) {
    auto car = straight();
    rules::ViewState s;
    // Set beforehand to show that the switch is looked at before the hold: when off, even a
    // pending hold is not cleared.
    s.jolt_hold = 1;
    s.jolt_long = fl(2.0f);
    const rules::ViewState before = s;
    rules::view_jolt(*car, {fl(50.0f), F{}, F{}}, s, rules::jolt_limits(jolts({0, 10, 50, 5, 20, 0, 0}), 0));
    EXPECT_TRUE(same(s, before));
}

TEST(ViewJolt, AHoldLastsOneCollisionStep) {
    auto car = straight();
    const rules::JoltLimits l = rules::jolt_limits(jolts({1, 10, 50, 5, 20, 0, 0}), 0);
    rules::ViewState s;
    rules::view_jolt(*car, {fl(-20.0f), F{}, F{}}, s, l);
    EXPECT_EQ(s.jolt_hold, 1);
    EXPECT_LT(s.jolt_long, F{});
    // Both later changes point the other way, so a jolt recomputed during the hold would change
    // the sign of this value.
    const F kept = s.jolt_long;
    rules::view_jolt(*car, {fl(30.0f), F{}, F{}}, s, l); // cleared, no new jolt
    EXPECT_EQ(s.jolt_hold, 0);
    EXPECT_EQ(s.jolt_long.bits, kept.bits);
    rules::view_jolt(*car, {fl(30.0f), F{}, F{}}, s, l);
    EXPECT_EQ(s.jolt_hold, 1);
    EXPECT_GT(s.jolt_long, F{});
}

TEST(ViewJolt, TheLowSpeedGivesNoJoltAndTheHighSpeedCapsIt) {
    auto car = straight();
    const rules::JoltLimits l = rules::jolt_limits(jolts({1, 36, 72, 18, 54, 0, 0}), 0);
    rules::ViewState s;
    rules::view_jolt(*car, {l.lo, F{}, F{}}, s, l); // exactly lo
    EXPECT_EQ(s.jolt_hold, 0);
    EXPECT_EQ(s.jolt_long.bits, 0u);
    // Far above hi, at 3-4-5 against the car's axes: size hi's jolt, direction kept.
    rules::view_jolt(*car, {fl(-300.0f), fl(400.0f), F{}}, s, l);
    ASSERT_EQ(s.jolt_hold, 1);
    // The change has size 500, so o = 20 / 500 = 0.04. The capped size gives 5 + 1 x (20 - 10) =
    // 15 and g = 15 / 20 = 0.75. The factor is 0.03, and -300 and 400 become -9 and 12.
    EXPECT_NEAR(ee::to_host(s.jolt_long), -0.6 * 15.0, 1e-4);
    EXPECT_NEAR(ee::to_host(s.jolt_lat), 0.8 * 15.0, 1e-4);
}

TEST(ViewJolt, EqualSpeedBytesAndCourseKinds) {
    struct Case {
        std::uint8_t kind;
        int lo_kmh, hi_kmh;
    };
    // Both speeds are 40, so the high one becomes 41. Kind 2 adds 11 for 51 and 52, and kind 3
    // adds 7 for 47 and 48.
    const rules::FeelTables t = jolts({1, 40, 40, 5, 20, 7, 11});
    const Case cases[] = {{0, 40, 41}, {1, 40, 41}, {2, 51, 52}, {3, 47, 48}, {4, 40, 41}, {255, 40, 41}};
    for (const Case& c : cases) {
        const rules::JoltLimits l = rules::jolt_limits(t, c.kind);
        EXPECT_EQ(l.lo.bits, ee::mul(ee::from_int(c.lo_kmh), F{0x3E8E38E3u}).bits) << int(c.kind);
        EXPECT_EQ(l.hi.bits, ee::mul(ee::from_int(c.hi_kmh), F{0x3E8E38E3u}).bits) << int(c.kind);
        EXPECT_LT(l.lo, l.hi);
    }
}

} // namespace
