// The Forelap proximity survey and the hit rules: against a plain transcription on seeded
// random fields, and the edge cases by hand.

#include "game/sim/forelap/proximity_terms.h"
#include "tests/game/sim/forelap/near_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::from_host;
using torv::sim::exact::Proximity;

// Test inputs are written as host floats and become the simulation's F here; most results are then
// compared through `.bits`, so a difference in the last place fails.
F h(float v) { return from_host(v); }

// A car at (x, y, 0) facing +x, its lateral axis +y: 4.5 m long, 1.8 m wide, 1.3 m high.
Car car_at(float x, float y) {
    // Everything not set below stays zero: speed, velocity, ghost, x535, control, zones. A test
    // therefore sets just the fields its rule depends on, and a plain car_at car gives no
    // slipstream to others because its speed is 0.
    Car c{};
    c.pos = {h(x), h(y), F{}};
    c.fwd = {h(1), F{}, F{}};
    c.lat = {F{}, h(1), F{}};
    c.p.body_front = h(2.5f);
    c.p.body_rear = h(2.0f);
    c.p.body_width = h(1.8f);
    c.p.body_height = h(1.3f);
    c.time_scale = h(1);
    return c;
}

// Positions within `spread` of the origin across, a fifth of it up and down.
Car random_car(test::EeRandom& r, float spread = 15) {
    Car c{};
    c.pos = {r.f(-spread, spread), r.f(-spread, spread), r.f(-spread / 5, spread / 5)};
    // The axes are neither unit length nor at right angles. That is fine here because both
    // implementations get the same car, and it exercises the arithmetic beyond what a tidy pose
    // would.
    c.fwd = {r.f(-1, 1), r.f(-1, 1), r.f(-0.2f, 0.2f)};
    c.lat = {r.f(-1, 1), r.f(-1, 1), r.f(-0.2f, 0.2f)};
    c.vel = {r.f(-60, 60), r.f(-60, 60), r.f(-2, 2)};
    c.p.body_front = r.f(0, 3);
    c.p.body_rear = r.f(0, 3);
    c.p.body_width = r.f(0, 2.5f);
    c.p.body_height = r.f(0, 2);
    c.speed = r.f(0, 80);
    c.time_scale = r.f(0, 2);
    // r.u(n) yields 0 to n - 1, so about one car in ten is a ghost, one in eight has the x535 bit
    // and one in three has control or driver_kind set.
    c.ghost = r.u(10) == 0 ? 1 : 0;
    c.x535 = r.u(8) == 0 ? 0x10 : 0;
    c.control = static_cast<std::int8_t>(r.u(3) == 0 ? 1 : 0);
    c.driver_kind = static_cast<std::uint8_t>(r.u(3) == 0 ? 3 : 0);
    // The outputs contact, zone and slip_target start with leftover values, so an implementation
    // that fails to clear or overwrite one of them differs from the other.
    c.ai.contact = r.f(0, 1);
    c.ai.zone.fill(static_cast<std::uint8_t>(r.u(3)));
    c.slip_target = r.f(0, 1);
    return c;
}

// Compares bit patterns without tolerance, so even +0 against -0 is a mismatch. `seed` is just the
// label printed with a failure; callers may pass a case number instead.
void expect_same(const std::vector<Car>& a, const std::vector<Car>& b, const Proximity& pa, const Proximity& pb,
                 int seed) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].ai.contact.bits, b[i].ai.contact.bits) << seed << " car " << i;
        EXPECT_EQ(a[i].ai.zone, b[i].ai.zone) << seed << " car " << i;
        EXPECT_EQ(a[i].slip_target.bits, b[i].slip_target.bits) << seed << " car " << i;
    }
    // The whole 32 by 32 table is compared however few cars there are, which also catches writes
    // to slots that no car owns.
    for (int j = 0; j < 32; ++j)
        for (int l = 0; l < 32; ++l) {
            // ASSERT leaves this helper at the first wrong entry, which avoids up to 2048 messages
            // for one bad table. The calling test still goes on to its next seed.
            ASSERT_EQ(pa.slipstream[j][l].bits, pb.slipstream[j][l].bits) << seed << " " << j << "," << l;
            ASSERT_EQ(pa.position[j][l], pb.position[j][l]) << seed << " " << j << "," << l;
        }
}

TEST(ForelapProximity, EqualsThePlainRulesOnRandomFields) {
    int marked = 0, coded = 0, slipping = 0, touching = 0;
    for (int seed = 1; seed <= 400; ++seed) {
        test::EeRandom r(static_cast<std::uint32_t>(seed));
        // 2 to 39 cars, so some fields exceed the 32 that the tables cover.
        std::vector<Car> cars(2 + r.u(38));
        for (Car& c : cars) c = random_car(r);
        // The copy must be taken before proximity() runs, since that call writes its results into
        // the cars it is given.
        std::vector<Car> want = cars;
        Proximity got{}, expect{};
        proximity(cars, got);
        plain::proximity(want, expect);
        expect_same(cars, want, got, expect, seed);
        for (const Car& c : cars) {
            for (auto z : c.ai.zone) marked += z != 0;
            touching += !torv::ee::is_zero(c.ai.contact);
            slipping += !torv::ee::is_zero(c.slip_target);
        }
        for (auto& row : got.position)
            for (auto p : row) coded += p != 0;
    }
    // The fields reach every rule.
    EXPECT_GT(marked, 500);
    // Two implementations that both did nothing would agree as well, so these floors make sure the
    // compared fields hold real results.
    EXPECT_GT(coded, 500);
    EXPECT_GT(slipping, 20);
    EXPECT_GT(touching, 20);
}

// A field spread over 300 m: most pairs far apart, some beyond 50 with a fast leader.
TEST(ForelapProximity, EqualsThePlainRulesOnWideFields) {
    int coded = 0, uncoded = 0;
    for (int seed = 1; seed <= 300; ++seed) {
        // The generator seed is offset by 1000 to give fields other than those of the previous
        // test, but failures print the bare seed: a message with 5 comes from generator seed 1005.
        test::EeRandom r(static_cast<std::uint32_t>(1000 + seed));
        std::vector<Car> cars(2 + r.u(38));
        for (Car& c : cars) c = random_car(r, 150);
        std::vector<Car> want = cars;
        Proximity got{}, expect{};
        proximity(cars, got);
        plain::proximity(want, expect);
        expect_same(cars, want, got, expect, seed);
        for (auto& row : got.position)
            for (auto p : row) (p != 0 ? coded : uncoded) += 1;
    }
    EXPECT_GT(coded, 200);
    EXPECT_GT(uncoded, 10000);
}

// Pairs a few units of the last bit either side of 20, 50 and 100 apart, along an axis, on a
// diagonal and with a height offset: the survey tests their distances as the console's root does.
TEST(ForelapProximity, DistancesAtTheBoundsEqualThePlainRules) {
    // Serves as the failure label: 15 per bound, 3 per ulps step, 1 per shape. Case 17 is bound
    // 50, ulps -3, shape 2.
    int cases = 0;
    for (const float bound : {20.0f, 50.0f, 100.0f})
        for (const int ulps : {-3, -1, 0, 1, 3})
            for (int shape = 0; shape < 3; ++shape) {
                // Adding to the bit pattern moves to a neighbouring float: 20 is 0x41A00000, and
                // ulps -1 gives 0x419FFFFF, the float just below. The cast wraps a negative step,
                // and the unsigned sum wraps back to the right pattern.
                const F r{h(bound).bits + static_cast<std::uint32_t>(ulps)};
                Car lead = car_at(0, 0);
                if (shape == 0) lead.pos.x = r;
                if (shape == 1) {
                    // 0.6 and 0.8 form a 3-4-5 triangle, so the distance is r again up to
                    // rounding: r = 20 gives (12, 16).
                    lead.pos.x = torv::ee::mul(r, h(0.6f));
                    lead.pos.y = torv::ee::mul(r, h(0.8f));
                }
                if (shape == 2) {
                    lead.pos.x = torv::ee::mul(r, h(0.99f));
                    lead.pos.z = torv::ee::mul(r, h(0.01f));
                    lead.p.body_height = h(5);
                }
                std::vector<Car> cars = {car_at(0, 0), lead, car_at(0, 0)};
                // Flipping the sign bit mirrors x exactly, which puts the third car behind the
                // first. Its y and z stay 0, so in shape 1 it is 0.6 r away rather than r.
                cars[2].pos.x = F{lead.pos.x.bits ^ 0x80000000u};
                for (Car& c : cars) {
                    // With control set the contact level is worked out too, and at speed 120 even
                    // a gap of 100 is less than one second, so the slipstream rule stays in play
                    // at all three bounds.
                    c.control = 1;
                    c.speed = h(120);
                    c.p.body_height = h(5);
                }
                // Car 0 closes on the car ahead and draws away from the one behind.
                cars[0].vel.x = h(3);
                std::vector<Car> want = cars;
                Proximity got{}, expect{};
                proximity(cars, got);
                plain::proximity(want, expect);
                expect_same(cars, want, got, expect, cases++);
            }
}

// The survey's shortcuts against the console operations they stand for, over every exponent
// field, both signs and random values.
TEST(ForelapProximity, ShortcutsEqualTheConsoleOperations) {
    std::vector<F> values;
    // Fields 0 and 255 are included on purpose: there host floats hold denormals, infinities and
    // NaNs, where a shortcut on the bits is most likely to part from the console's arithmetic.
    for (std::uint32_t field = 0; field < 256; ++field)
        for (std::uint32_t m : {0u, 1u, 0x400000u, 0x7FFFFFu, 0x123457u})
            for (std::uint32_t sign : {0u, 0x80000000u}) values.emplace_back(sign | field << 23 | m);
    test::EeRandom r(7);
    for (int k = 0; k < 3000; ++k) values.push_back(r.f(-300, 300));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const F x = values[i];
        // The template argument is a power of two: -1 stands for a multiplication by 0.5, and 2
        // below for one by 4.
        ASSERT_EQ(near::scaled<-1>(x).bits, torv::ee::mul(x, F{0x3F000000u}).bits) << std::hex << x.bits;
        ASSERT_EQ(near::scaled<2>(x).bits, torv::ee::mul(x, F{0x40800000u}).bits) << std::hex << x.bits;
        // order() must be odd, so that a key can be negated in place of its value.
        ASSERT_EQ(near::order(-x), -near::order(x)) << std::hex << x.bits;
        // Each value meets 40 others picked by large strides through the list, about 222,000 pairs
        // in place of the 31 million of a full cross product.
        for (std::size_t k = 0; k < 40; ++k) {
            const F y = values[(i * 7919 + k * 104729) % values.size()];
            const int by_order = (near::order(x) > near::order(y)) - (near::order(x) < near::order(y));
            ASSERT_EQ(by_order, torv::ee::compare(x, y)) << std::hex << x.bits << " " << y.bits;
        }
    }
    // A component of 128 or more puts the distance past 100 whatever the others are; 127.99 does not.
    for (int k = 0; k < 20000; ++k) {
        // Any magnitude from 128 (0x43000000) up to the largest bit pattern, with a random sign.
        const F big{(0x43000000u + r.u(0x3D000000u)) | (r.u(2) << 31)};
        ASSERT_TRUE(near::beyond_reach(big));
        std::array<F, 3> d{r.f(-300, 300), r.f(-300, 300), r.f(-300, 300)};
        // The large component lands on a random axis, so no axis can be left out of the rule.
        d[r.u(3)] = big;
        const F dist = torv::ee::sqrt(torv::ee::add(torv::ee::add(torv::ee::mul(d[0], d[0]), torv::ee::mul(d[1], d[1])),
                                                    torv::ee::mul(d[2], d[2])));
        // The squares of the largest values exceed the float range, and the console's root of
        // their sum must still compare above 100 for the shortcut to hold.
        ASSERT_GT(torv::ee::compare(dist, F{0x42C80000u}), 0) << std::hex << big.bits;
    }
    // The last float below 128, and its negative below. False does not mean near: 127.99 is itself
    // past 100, so such a pair still needs the full distance.
    EXPECT_FALSE(near::beyond_reach(F{0x42FFFFFFu}));
    EXPECT_FALSE(near::beyond_reach(F{0xC2FFFFFFu}));
}

TEST(ForelapProximity, CarsFrom32OnAreClearedAndKeepTheirSlipstream) {
    std::vector<Car> cars;
    for (int i = 0; i < 1000; ++i) {
        // Positions repeat every 40 cars, so car 40 stands on car 0. Cars from 32 on have close
        // neighbours, and their empty zones come from their index rather than from distance.
        Car c = car_at(static_cast<float>(i % 40) * 0.5f, 0);
        // Nonzero starting values tell the two outcomes apart: zones and contact must be wiped,
        // slip_target must come through untouched.
        c.ai.zone.fill(2);
        c.ai.contact = h(0.5f);
        c.slip_target = h(0.25f);
        c.control = 1;
        cars.push_back(c);
    }
    Proximity out{};
    proximity(cars, out);
    for (std::size_t i = 32; i < cars.size(); ++i) {
        EXPECT_EQ(cars[i].ai.zone, (std::array<std::uint8_t, 8>{})) << i;
        EXPECT_EQ(cars[i].ai.contact.bits, 0u) << i;
        EXPECT_EQ(cars[i].slip_target.bits, h(0.25f).bits) << i;
    }
    // Car 31 and car 32 stand 0.5 apart, yet 31 sees nothing behind it beyond car 30.
    EXPECT_NE(cars[31].ai.zone, (std::array<std::uint8_t, 8>{}));
}

TEST(ForelapProximity, GhostsAndOtherGroundSeeNobody) {
    std::vector<Car> cars = {car_at(0, 0), car_at(6, 0), car_at(-6, 0)};
    // Every pair is ruled out by one of the two marks: 0 and 1 by the ghost, 0 and 2 by x535, 1
    // and 2 by both.
    cars[1].ghost = 1;
    cars[2].x535 = 0x10;
    // At speed 40 a leader 6 ahead would otherwise give a slipstream, so the zeros below come from
    // the exclusion.
    for (Car& c : cars) c.speed = h(40);
    Proximity out{};
    // Leftover entries show that a skipped pair is reset to zero, not merely passed over.
    out.slipstream[0][1] = out.slipstream[1][0] = h(1);
    out.position[0][2] = out.position[2][0] = 7;
    proximity(cars, out);
    for (const Car& c : cars) {
        EXPECT_EQ(c.ai.zone, (std::array<std::uint8_t, 8>{}));
        EXPECT_EQ(c.slip_target.bits, 0u);
    }
    for (int j = 0; j < 3; ++j)
        for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(out.slipstream[j][l].bits, 0u);
            EXPECT_EQ(out.position[j][l], 0);
        }
}

TEST(ForelapProximity, AHundredApartIsEvaluatedButFarAndABridgeIsIgnored) {
    std::vector<Car> cars = {car_at(0, 0), car_at(100, 0)};
    cars[0].control = 1;
    Proximity out{};
    // A stale code that the survey has to replace with 0 at exactly 100.
    out.position[0][1] = 0x44;
    proximity(cars, out);
    EXPECT_EQ(out.position[0][1], 0);
    EXPECT_EQ(cars[0].ai.zone, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(cars[0].ai.contact.bits, 0u);
    // A car 6.4 m above the other (beyond 1.3 + 5) is on a bridge.
    std::vector<Car> bridge = {car_at(0, 0), car_at(3, 0)};
    bridge[1].pos.z = h(6.4f);
    proximity(bridge, out);
    EXPECT_EQ(out.position[0][1], 0);
    EXPECT_EQ(bridge[0].ai.zone, (std::array<std::uint8_t, 8>{}));
    // 6.2 is under the 6.3 limit, so the same pair now gets a code. Together with 6.4 this
    // brackets the height rule.
    bridge[1].pos.z = h(6.2f);
    proximity(bridge, out);
    EXPECT_NE(out.position[0][1], 0);
    // Two cars at one point: no division by their distance.
    std::vector<Car> same = {car_at(1, 1), car_at(1, 1)};
    proximity(same, out);
    // The sum accepts a mark on either middle zone, since neither side is the natural one at zero
    // distance.
    EXPECT_EQ(same[0].ai.zone[3] + same[0].ai.zone[4], 2);
}

TEST(ForelapProximity, Slipstream) {
    // Car 0 follows and car 1 leads, so the entry read is [follower][leader]. Just the leader gets
    // a speed; the follower stands still.
    auto factor = [](float leader_speed, float gap, float side) {
        std::vector<Car> cars = {car_at(0, 0), car_at(gap, side)};
        cars[1].speed = h(leader_speed);
        Proximity out{};
        proximity(cars, out);
        return out.slipstream[0][1];
    };
    // The leader must be faster than a threshold near 27.7778: these two speeds, a few millionths
    // apart, fall on either side of it.
    EXPECT_EQ(factor(27.777775f, 10, 0).bits, 0u);
    EXPECT_EQ(torv::ee::compare(factor(27.77778f, 10, 0), F{}), 1);
    EXPECT_EQ(factor(40, 40, 0).bits, 0u); // one second behind
    const F right_at = factor(40, 0.001f, 0);
    EXPECT_GT(torv::ee::to_double(right_at), 0.9999);
    // A sideways offset of one body width, 1.8, is enough to lose the slipstream that gap 10 would
    // give.
    EXPECT_EQ(factor(40, 10, 1.8f).bits, 0u); // beside, not behind
    // Three leaders ahead add up past 1.
    std::vector<Car> cars = {car_at(0, 0), car_at(5, 0), car_at(10, 0), car_at(15, 0)};
    for (Car& c : cars) c.speed = h(50);
    Proximity out{};
    proximity(cars, out);
    // 0x3F800000 is exactly 1: the sum over the leaders is capped there.
    EXPECT_EQ(cars[0].slip_target.bits, 0x3F800000u);
}

TEST(ForelapProximity, ContactLevels) {
    auto level = [](float closing, float gap, std::int8_t control, std::uint8_t driver) {
        // The gap runs from the front of car 0 (2.5) to the rear of car 1 (2.0).
        std::vector<Car> cars = {car_at(0, 0), car_at(4.5f + gap, 0)};
        cars[0].control = control;
        cars[0].driver_kind = driver;
        // Car 1 stands still, so this is the closing speed.
        cars[0].vel.x = h(closing);
        Proximity out{};
        proximity(cars, out);
        return cars[0].ai.contact.bits;
    };
    // Closing at 2 over a gap of 10 gives the full level 1, while closing at 1 over the same gap
    // gives none.
    EXPECT_EQ(level(2, 10, 1, 0), 0x3F800000u);
    EXPECT_EQ(level(1, 10, 1, 0), 0u);
    // Without closing, the gap alone counts: 3 gives a level just under 0.1, and 0.3 gives one
    // just under 0.05. Both are one bit below the host literals 0.1f and 0.05f, so they are
    // written as bits.
    EXPECT_EQ(level(0, 3, 1, 0), 0x3DCCCCCCu);
    EXPECT_EQ(level(0, 0.3f, 1, 0), 0x3D4CCCCCu);
    // driver_kind 2 earns a level even with control 0; with both at 0, the next line shows none.
    EXPECT_EQ(level(0, 0.3f, 0, 2), 0x3D4CCCCCu);
    EXPECT_EQ(level(2, 10, 0, 0), 0u);
    EXPECT_EQ(level(1, 4, 1, 0), 0x3F000000u); // four seconds to contact
}

TEST(ForelapProximity, SZeroMarksThePositiveSideAlongsideAndZoneFiveBehind) {
    std::vector<Car> cars = {car_at(0, 0), car_at(0.5f, 0)};
    Proximity out{};
    // The lateral offset is exactly 0, and the tie goes to zone 4, not zone 3.
    proximity(cars, out);
    EXPECT_EQ(cars[0].ai.zone[4], 2);
    EXPECT_EQ(cars[0].ai.zone[3], 0);
    std::vector<Car> behind = {car_at(0, 0), car_at(-8, 0)};
    proximity(behind, out);
    EXPECT_EQ(behind[0].ai.zone[7], 2);
    EXPECT_EQ(behind[0].ai.zone[5], 1);
    EXPECT_EQ(behind[0].ai.zone[6], 0);
}

// The codes and zones of a car at the origin facing +x for a car at (f, s) on a grid of
// eighths, against python3's reading of the rules.
TEST(ForelapProximity, CodesAndZonesMatchAnOutsideModel) {
    // The grid steps are exact in binary, so the loops gather no rounding error. 97 values of f by
    // 43 of s by 8 body shapes make 33,368 cases. s never hits 0 (its nearest value is -0.125);
    // the test above covers that tie.
    std::ostringstream in;
    std::vector<std::string> ours;
    for (float front : {1.5f, 2.25f})
        for (float rear : {1.75f, 2.5f})
            for (float width : {0.875f, 1.75f})
                for (float f = -30; f <= 30; f += 0.625f)
                    for (float s = -8; s <= 8; s += 0.375f) {
                        std::vector<Car> cars = {car_at(0, 0), car_at(f, s)};
                        cars[0].p.body_front = h(front);
                        cars[0].p.body_rear = h(rear);
                        // The other car has no length, so of its body just the width plays a part.
                        cars[1].p.body_front = F{};
                        cars[1].p.body_rear = F{};
                        cars[0].p.body_width = cars[1].p.body_width = h(width);
                        Proximity out{};
                        proximity(cars, out);
                        // The distance is taken with the console's arithmetic and handed over as
                        // bits, so the model need not reproduce that root.
                        const F dist = torv::ee::sqrt(torv::ee::add(
                            torv::ee::add(torv::ee::mul(h(f), h(f)), torv::ee::mul(h(s), h(s))), F{}));
                        char line[96];
                        std::snprintf(line, sizeof line, "%08x %08x %08x %08x %08x %08x\n", dist.bits, h(f).bits,
                                      h(s).bits, h(front).bits, h(rear).bits, h(width).bits);
                        in << line;
                        // One line per case: the position code, then the eight zones, separated by
                        // spaces. The model must print the same text, as the comparison is by
                        // string.
                        std::string mine = std::to_string(out.position[0][1]);
                        for (auto z : cars[0].ai.zone) mine += " " + std::to_string(z);
                        ours.push_back(mine);
                    }
    test::TempDir dir;
    const auto cases = dir / "cases.txt";
    const auto answer = dir / "answer.txt";
    test::write_file(cases, in.str());
    // KELV_ZONE_MODEL must be a string literal holding the script's path, since it is joined to
    // its neighbours at compile time. A nonzero exit ends the test before any answer is read.
    ASSERT_EQ(test::run_command("python3 '" KELV_ZONE_MODEL "' < '" + cases.string() + "' > '" + answer.string() + "'"),
              0);
    std::istringstream theirs(test::read_file(answer));
    std::string line;
    std::size_t k = 0, zoned = 0;
    while (std::getline(theirs, line)) {
        // Guards ours[k] in case the model prints more lines than it was given.
        ASSERT_LT(k, ours.size());
        EXPECT_EQ(ours[k], line) << "case " << k;
        // Counts the cases with at least one marked zone; a line with a code but eight zero zones
        // does not count.
        zoned += ours[k] != "0 0 0 0 0 0 0 0 0" && ours[k].substr(ours[k].find(' ')) != " 0 0 0 0 0 0 0 0";
        ++k;
    }
    // Catches a model that stops early, which the loop alone would not notice.
    EXPECT_EQ(k, ours.size());
    EXPECT_GT(zoned, 1000u);
}

TEST(ForelapHits, PenaltyTable) {
    // As the rows below use them, the second value is the limit for car hits and the last is the
    // penalty length.
    rules::HitRules r{0, 10, 10, 5};
    Car c = car_at(0, 0);
    // With this inverse mass the wall strengths 20000 and 9000 come to 20 and 9, either side of
    // the limit 10.
    c.p.inv_mass = h(0.001f);
    // One row per rule, most changing one thing from a hit that would be penalised. Kind 0 is a
    // wall, 1 a car, 2 a cone. Car limit 0 penalises even strength 0, and 255 lets 1e9 pass.
    struct Case {
        const char* what;
        std::int8_t control;
        std::uint8_t finished;
        rules::HitRules rules;
        int kind, part;
        float strength;
        bool serving, expect;
    } cases[] = {
        {"wall past", 0, 0, r, 0, 0, 20000, false, true},
        {"wall below", 0, 0, r, 0, 0, 9000, false, false},
        {"car past", 0, 0, r, 1, 8, 0.2f, false, true},
        {"car below", 0, 0, r, 1, 8, 0.05f, false, false},
        {"computer", 1, 0, r, 0, 0, 20000, false, false},
        {"finished", 0, 1, r, 0, 0, 20000, false, false},
        {"serving", 0, 0, r, 0, 0, 20000, true, false},
        {"no length", 0, 0, {0, 10, 10, 0}, 0, 0, 20000, false, false},
        {"class 3", 0, 0, r, 0, 4, 20000, false, false},
        {"class 4", 0, 0, r, 0, 5, 20000, false, false},
        {"part 16", 0, 0, r, 0, 16, 20000, false, false},
        {"car limit 0", 0, 0, {0, 0, 10, 5}, 1, 1, 0, false, true},
        {"car limit 255", 0, 0, {0, 255, 10, 5}, 1, 1, 1e9f, false, false},
        {"cone", 0, 0, r, 2, 0, 1e9f, false, false},
    };
    for (const Case& k : cases) {
        Car car = c;
        car.control = k.control;
        car.finished = k.finished;
        EXPECT_EQ(hit_penalty(car, k.rules, k.kind, k.part, h(k.strength), k.serving), k.expect) << k.what;
    }
    // Against the plain rules on random hits.
    for (int seed = 1; seed < 3000; ++seed) {
        test::EeRandom g(static_cast<std::uint32_t>(seed));
        Car car = c;
        car.p.inv_mass = g.f(0, 0.01f);
        car.control = static_cast<std::int8_t>(g.u(8) == 0);
        car.finished = static_cast<std::uint8_t>(g.u(8) == 0);
        // The limits span the whole byte, so the special values 0 and 255 turn up, and a length of
        // 0 comes up about one time in four.
        rules::HitRules hr{0, static_cast<std::uint8_t>(g.u(256)), static_cast<std::uint8_t>(g.u(256)),
                           static_cast<std::uint8_t>(g.u(4))};
        const int kind = static_cast<int>(g.u(3));
        // Parts 0 to 17 run past 16, the highest in the table.
        const int part = static_cast<int>(g.u(18));
        const F s = g.f(0, 30000);
        const bool serving = g.u(6) == 0;
        EXPECT_EQ(hit_penalty(car, hr, kind, part, s, serving), plain::hit_penalty(car, hr, kind, part, s, serving))
            << seed;
    }
}

TEST(ForelapHits, ClearHitKeepsFeedbackOfKindTwo) {
    Car c{};
    c.feedback = h(0.5f);
    c.hit_kind = 2;
    clear_hit(c);
    EXPECT_EQ(c.feedback.bits, h(0.5f).bits);
    // The first call left feedback at 0.5, so the zero below is the work of the second call, with
    // kind 1.
    c.hit_kind = 1;
    clear_hit(c);
    EXPECT_EQ(c.feedback.bits, 0u);
}

} // namespace
} // namespace kelv::sim::forelap
