/*
 * Checks the licence rules from the raw row to the final grade: the row becomes LicenseRules, a
 * car's state becomes a LicenseStep, and a LicenseJudge turns rules and steps into failure codes.
 * End modes, failure modes and grades are then worked out from the same rules. The stop box is
 * compared bit for bit with a second, plainly written form of its rule in the console's float
 * arithmetic, on chosen speeds, at the threshold and on random velocities. The forelap variants
 * are tested beside the general ones and take a pit zone measured along the course.
 */
#include "game/race/flow/license_rules.h"

#include "engine/base/ee_float.h"
#include "game/sim/ai/course_lines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

// Sets just the two contact limits; the other rules keep their defaults, so a table row can fail
// through contact alone.
LicenseRules rules_with(std::int32_t wall, std::int32_t car) {
    LicenseRules r;
    r.wall_limit = wall;
    r.car_limit = car;
    return r;
}

TEST(LicenseRules, ReadsTheRowAndShortRowsGiveZeroRules) {
    std::vector<std::uint8_t> row(140, 0);
    // The bytes are read unsigned, so 255 stays 255. The rivals are one less than byte 62: 3 gives
    // 2.
    row[68] = 4, row[62] = 3, row[134] = 2, row[135] = 30, row[117] = 5, row[139] = 40, row[138] = 255;
    row[136] = 9, row[137] = 0xF0;
    const LicenseRules r = LicenseRules::from_row(row);
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.rivals, 2);
    EXPECT_EQ(r.end_style, 2);
    EXPECT_EQ(r.time_limit, 30);
    EXPECT_EQ(r.cone_target, 5);
    EXPECT_EQ(r.car_limit, 40);
    EXPECT_EQ(r.wall_limit, 255);
    EXPECT_EQ(r.row136, 9);
    // Byte 137 is 0xF0, which is -16 as a signed byte, yet extra comes out as -1; the 7 below
    // passes through as it is.
    EXPECT_EQ(r.extra, -1);
    row[137] = 7;
    row[62] = 0;
    EXPECT_EQ(LicenseRules::from_row(row).extra, 7);
    // A zero byte gives no rivals, not -1.
    EXPECT_EQ(LicenseRules::from_row(row).rivals, 0);
    // One byte short is enough to refuse the whole row: kind is 0 although byte 68 is still there.
    // Extra falls back to -1, not to 0.
    row.resize(139);
    const LicenseRules short_row = LicenseRules::from_row(row);
    EXPECT_EQ(short_row.kind, 0);
    EXPECT_EQ(short_row.wall_limit, 0);
    EXPECT_EQ(short_row.extra, -1);
}

TEST(LicenseJudge, ContactLimits) {
    struct Case {
        const char* name;
        std::int32_t wall_limit, car_limit;
        float wall, car;
        std::int32_t answer;
    };
    // A wall figure is compared with its limit as it is, a car figure times 100: 0.395 counts as
    // 39.5 and passes a limit of 40, while 0.40 reaches it. Reaching the limit already fails, and
    // 255 turns the check off.
    const Case cases[] = {
        {"wall limit 255 never fails", 255, 255, 1e9f, 0, 0},
        {"wall limit 0 fails on the slightest touch", 0, 255, 1e-6f, 0, LicenseFail::hit},
        {"wall 39.9 under 40", 40, 255, 39.9f, 0, 0},
        {"wall 40 at 40", 40, 255, 40.0f, 0, LicenseFail::hit},
        {"car 0.395 under 40", 255, 40, 0, 0.395f, 0},
        {"car 0.40 at 40", 255, 40, 0, 0.40f, LicenseFail::hit},
        {"car limit 0 fails on any contact", 255, 0, 0, 1e-6f, LicenseFail::hit},
        {"no contact with limits 0", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LicenseJudge judge(rules_with(c.wall_limit, c.car_limit));
        LicenseStep s;
        s.wall = c.wall;
        s.car = c.car;
        EXPECT_EQ(judge.step(s), c.answer) << c.name;
        // once only
        if (c.answer != 0) {
            // The failure does not stick to the judge: an empty step after it answers 0, so a
            // caller has to act on the step that reported it.
            EXPECT_EQ(judge.step(LicenseStep{}), 0) << c.name;
        }
    }
    EXPECT_FALSE(hit_over(255, 1e9f));
    // By itself the comparison says yes to 0 against 0, while the table's last row passes. The
    // judge therefore has to see that there was a contact before it compares.
    EXPECT_TRUE(hit_over(0, 0));
    EXPECT_FALSE(hit_over(40, 39.99f));
    EXPECT_TRUE(hit_over(40, 40));
}

// Gives all wheels the same ground and leaves their contact at its default, which counts as
// touching.
CarState wheels_on(std::uint8_t surface, std::uint8_t flags) {
    CarState s;
    for (auto& w : s.wheels) w.surface = surface, w.surface_flags = flags;
    return s;
}

TEST(LicenseJudge, OffTheCourseAndThePit) {
    // Stands in for the course's own surface test: in this test code 9, and no other, is off the
    // course.
    const auto off = [](std::uint8_t code) { return code == 9; };
    struct Case {
        const char* name;
        std::uint8_t surface, flags;
        std::int32_t rule;
        std::int32_t answer;
    };
    // Only rule 1 makes leaving the course a failure. The last row meets both conditions, and the
    // pit is the answer that wins.
    const Case cases[] = {
        {"off with rule 2 passes", 9, 0, 2, 0},
        {"off with rule 3 passes", 9, 0, 3, 0},
        {"off with rule 1 fails", 9, 0, 1, LicenseFail::off_course},
        {"on the road", 1, 0, 1, 0},
        {"the pit mark on all four", 1, 1, 1, LicenseFail::in_pit},
        {"the pit mark while also off", 9, 1, 1, LicenseFail::in_pit},
    };
    for (const Case& c : cases) {
        LicenseJudge judge(LicenseRules{});
        const LicenseStep s = license_step(wheels_on(c.surface, c.flags), off, c.rule, 1200, 0);
        EXPECT_EQ(judge.step(s), c.answer) << c.name;
    }
    // Three wheels in the pit are not the pit.
    CarState three = wheels_on(1, 1);
    // The three other wheels still carry the pit mark and the surface is on the course, so the
    // step passes.
    three.wheels[3].surface_flags = 0;
    LicenseJudge judge(LicenseRules{});
    EXPECT_EQ(judge.step(license_step(three, off, 1, 1200, 0)), 0);
    // A wheel in the air counts for nothing.
    CarState flying = wheels_on(9, 0);
    flying.wheels[0].contact = 0;
    EXPECT_EQ(license_step(flying, off, 1, 1200, 0).wheels_off, 3);
    // The state's two hit figures of the step: a wall hit a unit of mass, a car hit as it is; a
    // wall impact over no mass is huge. Both may come in one step.
    const auto hit = [](float wall, float car) {
        // The two figures lie as raw floats at the start of road_extra, the wall's in bytes 0 to 3
        // and the car's in bytes 4 to 7. The copy moves their bits without any conversion.
        CarState s;
        std::memcpy(s.road_extra.data(), &wall, sizeof wall);
        std::memcpy(s.road_extra.data() + 4, &car, sizeof car);
        return s;
    };
    // With a mass of 0 the division is replaced by a fixed 1e9, which fails any wall limit but
    // 255.
    EXPECT_EQ(license_step(hit(5, 0), off, 1, 0, 0).wall, 1e9f);
    EXPECT_EQ(license_step(hit(5000, 0), off, 1, 1000, 0).wall, 5.0f);
    EXPECT_EQ(license_step(hit(5000, 0), off, 1, 1000, 0).car, 0.0f);
    EXPECT_EQ(license_step(hit(0, 0.75f), off, 1, 1000, 0).car, 0.75f);
    EXPECT_EQ(license_step(hit(0, 0.75f), off, 1, 1000, 0).wall, 0.0f);
    // Only the wall figure is divided: 2500 over a mass of 1000 gives 2.5, while the car's 1.6
    // stays.
    const LicenseStep both = license_step(hit(2500, 1.6f), off, 1, 1000, 0);
    EXPECT_EQ(both.wall, 2.5f);
    EXPECT_EQ(both.car, 1.6f);
    EXPECT_EQ(forelap::license_step(hit(3000, 0), forelap::PitZone{}, 1, 1000, 0).wall, 3.0f);
    // The step's sound contact is not a hit figure.
    CarState sounded;
    sounded.contact_kind = 1;
    sounded.contact_force = 1;
    EXPECT_EQ(license_step(sounded, off, 1, 1000, 0).wall, 0.0f);
    // A car hit of 1.5 and more fails a car limit of 150; less passes.
    LicenseRules r150;
    r150.car_limit = 150;
    r150.wall_limit = 255;
    // Two judges with the same rules, so neither check depends on what the other judge has seen.
    // 1.5 x 100 reaches 150; 1.49 x 100 is 149.
    LicenseJudge strong(r150), light(r150);
    EXPECT_EQ(strong.step(license_step(hit(0, 1.5f), off, 1, 1000, 0)), LicenseFail::hit);
    EXPECT_EQ(light.step(license_step(hit(0, 1.49f), off, 1, 1000, 0)), 0);
}

TEST(LicenseJudge, ConesAndTime) {
    LicenseRules r;
    r.cone_target = 3;
    r.time_limit = 30;
    LicenseJudge judge(r);
    LicenseStep s;
    s.cones = 2;
    EXPECT_EQ(judge.step(s), 0);
    EXPECT_EQ(judge.step(s), 0);
    // Two steps of 2 cones give 3, not 4: the count stops at the target. With a target set,
    // touching cones is not a failure.
    EXPECT_EQ(judge.cones_touched(), 3);
    // -1 means that no clock is running; the time limit alone does not start one.
    EXPECT_EQ(judge.seconds_left(), -1);
    // 60 counts make a second. After 59 the display still says 30, and the 60th brings it to 29.
    for (int k = 0; k < 59; ++k) judge.count_time(true);
    EXPECT_EQ(judge.seconds_left(), 30);
    judge.count_time(true);
    EXPECT_EQ(judge.seconds_left(), 29);
    // 30 seconds are used up after 1800 counts; the thousands more must hold at 0 and not go
    // negative, as -1 already means no clock.
    for (int k = 0; k < 5000; ++k) judge.count_time(true);
    EXPECT_EQ(judge.seconds_left(), 0);
    judge.count_time(false);
    EXPECT_EQ(judge.seconds_left(), -1);

    // Without a cone target the meaning turns round: a single cone counts as a hit.
    LicenseJudge any(LicenseRules{});
    s.cones = 1;
    EXPECT_EQ(any.step(s), LicenseFail::hit);
}

TEST(LicenseModes, EndAndFailStyles) {
    struct Case {
        std::int32_t end_style, rivals, cones, kind;
        bool a;
        std::int32_t end, fail_hit, fail_other;
    };
    // A row sets one thing at a time, so the table says nothing about which wins when several are
    // set. The flag a matters to kind 1, which ends in mode 1 with it and in mode 2 without it.
    const Case cases[] = {
        {1, 0, 0, 0, false, 3, 1, 2}, {2, 0, 0, 0, false, 1, 1, 2}, {3, 0, 0, 0, false, 2, 2, 2},
        {0, 2, 0, 0, false, 3, 3, 2}, {0, 0, 4, 0, false, 2, 2, 2}, {0, 0, 0, 3, false, 3, 1, 2},
        {0, 0, 0, 1, true, 1, 1, 2},  {0, 0, 0, 1, false, 2, 1, 2}, {0, 0, 0, 6, false, 3, 1, 2},
        {0, 0, 0, 7, false, 1, 1, 2},
    };
    for (const Case& c : cases) {
        LicenseRules r;
        r.end_style = c.end_style, r.rivals = c.rivals, r.cone_target = c.cones, r.kind = c.kind;
        EXPECT_EQ(license_end_mode(r, c.a, false), c.end) << c.end_style << c.kind;
        // The release reaches the failure mode only through the end mode's flag, which no
        // failure reads: kind 1 coasts down either way.
        for (const bool release_two : {false, true}) {
            EXPECT_EQ(license_fail_mode(r, LicenseFail::hit, release_two), c.fail_hit) << c.end_style << c.kind;
            // Here failed is handled like hit, while the pit goes to the other column, which is 2
            // in every row.
            EXPECT_EQ(license_fail_mode(r, LicenseFail::failed, release_two), c.fail_hit);
            EXPECT_EQ(license_fail_mode(r, LicenseFail::in_pit, release_two), c.fail_other);
        }
    }
    LicenseRules plain;
    EXPECT_EQ(forelap::end_mode(plain, true), 3);
    // The forelap variant sorts the reasons differently: below, with kind 4, off_course gives 1
    // and failed gives 2.
    EXPECT_EQ(forelap::fail_mode(plain, true, LicenseFail::hit), 3);
    plain.kind = 4;
    EXPECT_EQ(forelap::end_mode(plain, false), 3);
    EXPECT_EQ(forelap::fail_mode(plain, false, LicenseFail::off_course), 1);
    EXPECT_EQ(forelap::fail_mode(plain, false, LicenseFail::failed), 2);
}

TEST(LicenseGrade, TimesRanksAndAmounts) {
    struct Case {
        std::array<std::int32_t, 3> times;
        std::int32_t run, rivals, rank, amount, required, grade;
    };
    // Without rivals the time decides and a limit still counts when met: 65000 against 65000 is
    // grade 1, 65001 is grade 2, and past the last limit it is 3. A first time of 0 gives grade 0
    // whatever the run. With rivals the rank decides: a run of 1 would be grade 0 by time, yet
    // rank 2 against one rival gives 3. Rank 0 gives 3 too, as does an amount below the required
    // one (4 of 5).
    const Case cases[] = {
        {{60000, 65000, 70000}, 65000, 0, 1, 0, 0, 1}, {{60000, 65000, 70000}, 65001, 0, 1, 0, 0, 2},
        {{60000, 65000, 70000}, 60000, 0, 1, 0, 0, 0}, {{60000, 65000, 70000}, 70001, 0, 1, 0, 0, 3},
        {{0, 65000, 70000}, 99999, 0, 1, 0, 0, 0},     {{60000, 65000, 70000}, 1, 1, 2, 0, 0, 3},
        {{60000, 65000, 70000}, 1, 3, 2, 0, 0, 1},     {{60000, 65000, 70000}, 1, 3, 4, 0, 0, 3},
        {{60000, 65000, 70000}, 1, 3, 1, 0, 0, 0},     {{60000, 65000, 70000}, 1, 0, 1, 4, 5, 3},
        {{60000, 65000, 70000}, 1, 3, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        LicenseRules r;
        r.rivals = c.rivals;
        EXPECT_EQ(forelap::grade(c.times, c.run, r, c.rank, c.amount, c.required), c.grade) << c.run << " " << c.rank;
    }
}

// The stop box's rule as written, one console operation a line in its order, the thresholds
// taken from their decimals (1.5 km/h and 1 km/h in metres per second).
std::optional<float> plain_stopped(const CarState& s, bool europe) {
    using torv::ee::F;
    // Bit 4 has to be set on every wheel; a single wheel without it means there is no stop,
    // whatever the speed.
    for (const CarState::Wheel& w : s.wheels)
        if ((w.surface_flags & 4) == 0) return std::nullopt;
    const F vx = torv::ee::from_host(s.velocity[0]);
    const F vy = torv::ee::from_host(s.velocity[1]);
    const F vz = torv::ee::from_host(s.velocity[2]);
    const F xx = torv::ee::mul(vx, vx);
    const F zz = torv::ee::mul(vz, vz);
    // x and z are added first and y after them. Float sums are rounded at each step, so another
    // order could change the last bit, and the callers compare bits.
    const F across = torv::ee::add(xx, zz);
    const F yy = torv::ee::mul(vy, vy);
    const F square = torv::ee::add(across, yy);
    const F speed = torv::ee::sqrt(square);
    const F threshold = torv::ee::from_host(europe ? 0.4166666269302368f : 0.277777761220932f);
    // Only a speed above the threshold is refused. One that equals it still stops, and the share
    // returned is then exactly 1.
    if (torv::ee::compare(speed, threshold) > 0) return std::nullopt;
    return torv::ee::to_host(torv::ee::div(speed, threshold));
}

// A failed ASSERT leaves this helper only, not the test that called it, so a caller in a loop has
// to ask for the fatal failure itself.
void expect_stop_as_written(const CarState& s, const std::string& note) {
    for (const bool europe : {true, false}) {
        const auto got = stopped_in_box(s, europe ? sim::Release::europe : sim::Release::us);
        const auto want = plain_stopped(s, europe);
        // Both sides must agree on having a value before either is read below.
        ASSERT_EQ(got.has_value(), want.has_value()) << note << (europe ? " europe" : " other");
        if (want) {
            // Comparing bits is stricter than comparing floats: it tells 0 from -0 and allows no
            // rounding difference.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(*want)) << note;
        }
    }
}

TEST(StopBox, SpeedShareOfTheThreshold) {
    CarState s = wheels_on(1, 4);
    s.velocity = {0.2f, 0, 0};
    const auto eu = stopped_in_box(s, sim::Release::europe);
    ASSERT_TRUE(eu.has_value());
    EXPECT_NEAR(*eu, 0.2 / 0.4166666269302368, 0.0001); // about 0.48 of the step
    expect_stop_as_written(s, "0.2 m/s");
    // Components whose squares, sums and root are exact: 3, 12 and 4 sixty-fourths make 13.
    s.velocity = {3.0f / 64, 12.0f / 64, 4.0f / 64};
    EXPECT_NEAR(*stopped_in_box(s, sim::Release::europe), (13.0 / 64) / 0.4166666269302368, 1e-6);
    EXPECT_NEAR(*stopped_in_box(s, sim::Release::us), (13.0 / 64) / 0.277777761220932, 1e-6);
    s.velocity = {0, 0, 0};
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*stopped_in_box(s, sim::Release::us)), 0u);
    // 0.3 lies between the two thresholds, so the same car has stopped under one release and not
    // under the other.
    s.velocity = {0.3f, 0, 0};
    EXPECT_FALSE(stopped_in_box(s, sim::Release::us).has_value());
    EXPECT_TRUE(stopped_in_box(s, sim::Release::europe).has_value());
    s.wheels[2].surface_flags = 0;
    // Even at rest there is no stop once a wheel has lost the mark.
    s.velocity = {0, 0, 0};
    EXPECT_FALSE(stopped_in_box(s, sim::Release::europe).has_value());
    // The constants are kept as bit patterns and have to be turned back into floats before they
    // are compared.
    EXPECT_EQ(std::bit_cast<float>(kStopBoxEurope), 0.41666663f);
    EXPECT_EQ(std::bit_cast<float>(kStopBoxOther), 0.27777776f);
}

TEST(StopBox, ASpeedAtTheThresholdStopsAndOneAboveDoesNot) {
    for (const bool europe : {true, false}) {
        const float threshold = europe ? 0.4166666269302368f : 0.277777761220932f;
        const sim::Release release = europe ? sim::Release::europe : sim::Release::us;
        CarState s = wheels_on(1, 4);
        // A velocity (x, 0, y) whose console speed is the threshold itself, found near the
        // circle of that radius; then the same x with a y that gives a speed just above it.
        const auto speed = [](float x, float y) {
            // Uses the console's arithmetic, as host rounding could put the result one bit off.
            // With z at 0 these two squares are the whole sum.
            const torv::ee::F qx = torv::ee::from_host(x), qy = torv::ee::from_host(y);
            return torv::ee::sqrt(torv::ee::add(torv::ee::mul(qx, qx), torv::ee::mul(qy, qy))).bits;
        };
        const std::uint32_t at = std::bit_cast<std::uint32_t>(threshold);
        // Starting at 0.6 of the radius puts y near 0.8 of it, since 0.36 + 0.64 = 1. The search
        // goes on while y is 0, so 0 also means nothing found.
        float x = threshold * 0.6f, y = 0;
        for (int k = 0; k < 4000 && y == 0; ++k, x = std::nextafter(x, 1.0f)) {
            // The remainder is worked out in double so that the first guess for y is close; the
            // loop below then tries the five floats from two below it to two above.
            const double rest = double(threshold) * threshold - double(x) * x;
            for (float c = std::nextafter(std::nextafter(float(std::sqrt(rest)), 0.0f), 0.0f), n = 0; n < 5 && y == 0;
                 ++n, c = std::nextafter(c, 1.0f))
                if (speed(x, c) == at) y = c;
        }
        // Stops the test if the search found nothing; the checks below would otherwise run on a
        // speed under the threshold.
        ASSERT_NE(y, 0.0f) << europe;
        s.velocity = {x, y, 0};
        const auto stop = stopped_in_box(s, release);
        ASSERT_TRUE(stop.has_value()) << europe;
        EXPECT_EQ(*stop, 1.0f) << europe;
        // Several neighbouring y values can round to the same speed, so it moves up until the
        // speed's bits change. For positive floats larger bits mean a larger value, which is what
        // the next check relies on.
        float above = y;
        while (speed(x, above) == at) above = std::nextafter(above, 1.0f);
        ASSERT_GT(speed(x, above), at);
        s.velocity = {x, above, 0};
        EXPECT_FALSE(stopped_in_box(s, release).has_value()) << europe;
    }
}

TEST(StopBox, EqualsTheRuleAsWritten) {
    // The fixed seed gives the same velocities on each run, so the n in a failure note leads back
    // to its case.
    std::mt19937 rng(201);
    // Up to 0.35 on each axis allows speeds up to about 0.61, so the cases fall on both sides of
    // both thresholds.
    std::uniform_real_distribution<float> part(-0.35f, 0.35f);
    for (int n = 0; n < 4000; ++n) {
        CarState s = wheels_on(1, n % 17 == 0 ? 0 : 4);
        s.velocity = {part(rng), part(rng), part(rng)};
        if (n % 5 == 1) s.velocity[1] = 0;
        // Makes x tiny and z large, up to 35, so the squares differ widely in size and the
        // rounding of the sum is put to the test.
        if (n % 7 == 2) s.velocity = {s.velocity[0] * 0.01f, s.velocity[1], s.velocity[2] * 100.0f};
        expect_stop_as_written(s, std::to_string(n));
        if (HasFatalFailure()) return;
    }
}

TEST(ForelapPit, ZoneAcrossTheLineAndTooFewPoints) {
    sim::ai::CourseLines lines;
    lines.lap = 1000;
    for (float d : {930.0f, 960.0f, 990.0f, 1010.0f, 1040.0f, 1060.0f, 1080.0f})
        lines.lines[4].push_back(sim::ai::LinePoint{.distance = torv::ee::from_host(d)});
    // The zone runs from the second point, 960, to the fifth of the seven, 1040. Its end lies past
    // the lap of 1000 and is not wrapped.
    const forelap::PitZone zone = forelap::pit_zone(lines);
    EXPECT_EQ(zone.start, 960.0f);
    EXPECT_EQ(zone.end, 1040.0f);
    EXPECT_TRUE(zone.holds(970));
    // A distance just after the line is also tried a lap further on: 20 counts as 1020 and is
    // inside, 45 counts as 1045 and is outside.
    EXPECT_TRUE(zone.holds(20));
    EXPECT_FALSE(zone.holds(950));
    EXPECT_FALSE(zone.holds(45));
    // The points at 960 and 1040 are both still there, yet the zone comes out as 0 to 0: it is the
    // number of points that rules it out. Such a zone holds nothing, not even 0.
    lines.lines[4].resize(5);
    const forelap::PitZone none = forelap::pit_zone(lines);
    EXPECT_EQ(none.start, 0.0f);
    EXPECT_EQ(none.end, 0.0f);
    EXPECT_FALSE(none.holds(0));

    CarState s = wheels_on(3, 1);
    s.distance = 20;
    const LicenseStep in = forelap::license_step(s, zone, 3, 1000, 0);
    EXPECT_EQ(in.wheels_in_pit, 4);
    EXPECT_EQ(in.wheels_off, 4);
    EXPECT_TRUE(in.course_out);
    s.distance = 500;
    // The wheels still carry the pit mark, but at 500 the car is outside the zone, so the mark
    // alone does not put it in the pit.
    EXPECT_EQ(forelap::license_step(s, zone, 2, 1000, 0).wheels_in_pit, 0);
    EXPECT_FALSE(forelap::license_step(s, zone, 2, 1000, 0).course_out);
}

} // namespace
} // namespace kelv::test
