// The course-out test against a table of ground counts, rules and car states, the pit
// stretch's wrap past the start line, and the tyre effect requests against a plain
// transcription on random cars over every release.

#include "engine/third_game_physics/course_out.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include "tests/engine/third_game_physics/releases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;

// A rule with a pit stretch from 900 to 1100 on a lap of 1000.
CourseOut pit_rule(std::int32_t pit, std::int32_t ground) {
    CourseOut r;
    r.on = 1;
    r.pit_reaction = pit;
    r.ground_reaction = ground;
    r.has_pit_stretch = 1;
    // The lap length is stored as the bit pattern of a float, so an integer 1000 here would be
    // read as a tiny number.
    r.course_word = from_host(1000.0f).bits;
    r.pit_from = from_host(900.0f);
    // An end beyond the lap length is how a stretch across the start line is written: 1100 reaches
    // 100 into the next lap.
    r.pit_to = from_host(1100.0f);
    return r;
}

TEST(PitStretch, TestsTheDistanceALapLaterInTheFirstHalf) {
    const CourseOut r = pit_rule(1, 0);
    struct Case {
        float d;
        bool in;
    };
    // Distances below 500 have 1000 added before the comparison, so 99 is tested as 1099 and lies
    // inside, while 700 would be tested as it stands.
    const Case cases[] = {
        {950.0f, true},   // inside as it stands
        {50.0f, true},    // 1050 a lap later
        {499.0f, false},  // 1499, past the end
        {500.0f, false},  // half the lap is not below half
        {900.0f, false},  // the ends are outside
        {100.0f, false},  // 1100 is the end
        {99.0f, true},
        {1200.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(in_pit_stretch(r, from_host(c.d)), c.in) << c.d;
    CourseOut off = r;
    off.has_pit_stretch = 0;
    EXPECT_FALSE(in_pit_stretch(off, from_host(950.0f)));
    // The flag has to be exactly 1; another nonzero value does not switch the stretch on.
    off.has_pit_stretch = 2;
    EXPECT_FALSE(in_pit_stretch(off, from_host(950.0f)));
}

// One row of input and expected result. f3e4 is the distance compared with the pit stretch,
// flagged and soft are numbers of wheels out of four, and off_before lets a row show whether the
// count was raised, filled or cleared.
struct OutCase {
    const char* name;
    std::int32_t pit, ground;
    unsigned flagged, soft;
    float f3e4;
    std::uint8_t off_before;
    std::uint8_t out_after, off_after;
};

TEST(CourseOut, VerdictsFromTheGroundCounts) {
    // The pit reaction counts with four flagged wheels inside the stretch, the ground reaction
    // with four soft wheels, and the larger one is the verdict. Verdict 1 adds one to the count,
    // so 3 becomes 4; verdict 2 sets it to 255; anything else clears it. The car is out, state 2,
    // when the count ends up nonzero, which is why 255 + 1 wrapping to 0 leaves it in.
    const OutCase cases[] = {
        {"four flagged in the stretch, verdict 1", 1, 0, 4, 0, 950.0f, 0, 2, 1},
        {"three flagged wheels are not out", 1, 0, 3, 0, 950.0f, 7, 0, 0},
        {"four flagged outside the stretch", 1, 0, 4, 0, 700.0f, 7, 0, 0},
        {"four flagged just past the start line", 1, 0, 4, 0, 20.0f, 0, 2, 1},
        {"three soft wheels never put the car out", 0, 2, 0, 3, 700.0f, 9, 0, 0},
        {"four soft, verdict 2", 0, 2, 0, 4, 700.0f, 9, 2, 255},
        {"four soft, verdict 1", 0, 1, 0, 4, 700.0f, 3, 2, 4},
        {"a negative pit reaction counts as 0", -5, 0, 4, 0, 950.0f, 6, 0, 0},
        {"a negative pit reaction loses to the ground's", -5, 1, 4, 4, 950.0f, 0, 2, 1},
        {"the larger of both", 1, 2, 4, 4, 950.0f, 0, 2, 255},
        {"verdict 1 at 255 wraps without a course-out", 0, 1, 0, 4, 700.0f, 255, 0, 0},
        {"verdict 2 at 255 stays out", 0, 2, 0, 4, 700.0f, 255, 2, 255},
        {"an unknown verdict clears the count", 0, 3, 0, 4, 700.0f, 40, 0, 0},
    };
    for (const OutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A zeroed car has control 0 and course_out 0, the state in which the function acts on it.
        Car car{};
        car.f3e4 = from_host(c.f3e4);
        car.off_count = c.off_before;
        course_out(car, pit_rule(c.pit, c.ground), GroundCounts{c.flagged, c.soft});
        EXPECT_EQ(car.course_out, c.out_after);
        EXPECT_EQ(car.off_count, c.off_after);
    }
}

TEST(CourseOut, OnlyAPlayersCarOnTheCourseUnderARuleThatIsOn) {
    // Under the ground reaction of 2 used below, these counts would set off_count to 255. A count
    // still at 5 therefore shows that the function returned early, and did not merely reach a
    // verdict of 0, which would clear it.
    const GroundCounts all_soft{0, 4};
    Car computer{};
    computer.control = 1;
    computer.off_count = 5;
    course_out(computer, pit_rule(0, 2), all_soft);
    EXPECT_EQ(computer.course_out, 0);
    EXPECT_EQ(computer.off_count, 5);

    Car already{};
    already.course_out = 1;
    already.off_count = 5;
    course_out(already, pit_rule(0, 2), all_soft);
    EXPECT_EQ(already.course_out, 1);
    EXPECT_EQ(already.off_count, 5);

    // The value 2 is tried beside 0 because the rule is on only at exactly 1.
    for (std::uint8_t on : {0, 2}) {
        CourseOut rule = pit_rule(0, 2);
        rule.on = on;
        Car car{};
        car.off_count = 5;
        course_out(car, rule, all_soft);
        EXPECT_EQ(car.course_out, 0);
        EXPECT_EQ(car.off_count, 5);
    }
}

// The table's formulas, one console operation a line.
std::array<TyreEffect, 4> plain_requests(const Car& car) {
    // Both constants are about 0.05 and differ in the last bit. The choice hangs on which variant
    // of the soft doubles the emulation follows.
    const bool early = static_cast<int>(car.emulation.follows(torv::sim::Rule::soft_doubles)) <= 5;
    const F k = early ? F{0x3D4CCCCDu} : F{0x3D4CCCCCu};
    std::array<TyreEffect, 4> r{};
    for (int i = 0; i < 4; ++i) {
        r[i].wheel = i;
        r[i].surface = car.w[i].surface;
        r[i].x = torv::ee::add(car.pos.x, car.w[i].hub.x);
        r[i].ground = car.w[i].ground0;
        const F y = torv::ee::add(car.pos.y, car.w[i].hub.y);
        // Flips the sign bit instead of subtracting from zero, so a zero becomes negative zero and
        // a denormal keeps its other bits.
        r[i].z = F{y.bits ^ 0x80000000u};
        r[i].heading = torv::ee::add(car.heading, car.w[i].steer);
        r[i].ground_attr = car.g[i].attr_a;
        r[i].normal.x = car.g[i].normal.x;
        r[i].normal.y = car.g[i].normal.y;
        r[i].normal.z = car.g[i].normal.z;
        const F lift = torv::ee::mul(car.g[i].normal.y, k);
        r[i].plane_d = torv::ee::sub(car.g[i].plane_d, lift);
        r[i].smoke = car.w[i].smoke_emit;
        r[i].slip = car.w[i].slip_ratio;
        r[i].hub_speed = car.w[i].hub_vx;
        r[i].rim_speed = car.w[i].rim_speed;
        r[i].flags = car.g[i].flags;
    }
    return r;
}

class RequestReleases : public kelv::test::EachRelease {};
INSTANTIATE_TEST_SUITE_P(EightReleases, RequestReleases, kelv::test::eight_releases());

TEST_P(RequestReleases, RequestsEqualThePlainTableOnRandomCarsBitForBit) {
    // A fixed seed for each release makes a failure repeatable, while different releases get
    // different cars.
    std::mt19937 gen(4621u + static_cast<unsigned>(GetParam()));
    // Half the draws are a zero of either sign or a denormal, where host and console arithmetic
    // are most likely to part. The rest are raw bits, including patterns the host would take for
    // infinity or NaN.
    const auto value = [&gen]() -> F {
        switch (gen() % 6) {
        case 0: return F{0u};
        case 1: return F{0x80000000u};
        case 2: return F{gen() & 0x007FFFFFu}; // a denormal
        default: return F{gen()};
        }
    };
    for (int n = 0; n < 3000; ++n) {
        Car car{};
        car.emulation = torv::sim::own_behaviour(release());
        car.pos = {value(), value(), value()};
        car.heading = value();
        for (int i = 0; i < 4; ++i) {
            Wheel& w = car.w[i];
            w.surface = static_cast<std::uint8_t>(gen());
            w.hub = {value(), value(), value()};
            w.ground0 = value();
            w.steer = value();
            w.smoke_emit = value();
            w.slip_ratio = value();
            w.hub_vx = value();
            w.rim_speed = value();
            Ground& g = car.g[i];
            g.miss = static_cast<std::uint8_t>(gen() % 2); // missed wheels keep their values
            g.attr_a = value();
            g.normal = {value(), value(), value()};
            g.plane_d = value();
            g.flags = static_cast<std::uint8_t>(gen());
        }
        const auto fast = tyre_effect_requests(car);
        const auto slow = plain_requests(car);
        for (int i = 0; i < 4; ++i) {
            // The trace number holds both indices: 4003 is car 1000, wheel 3.
            SCOPED_TRACE(n * 4 + i);
            // Comparing bytes tells 0 from negative zero and lets equal NaN patterns match,
            // neither of which a float comparison would do.
            ASSERT_EQ(std::memcmp(&fast[i], &slow[i], sizeof(TyreEffect)), 0);
        }
    }
}

TEST(TyreEffectRequests, TheFloorConstantFollowsTheSoftDoubles) {
    Car car{};
    for (int i = 0; i < 4; ++i) {
        car.g[i].normal.y = F{0x40000000u}; // 2.0: both constants double exactly
        car.g[i].plane_d = F{0u};
        // Marked as missed, yet the values below are still expected, so a miss must not skip the
        // request.
        car.g[i].miss = 1;
        // A different surface for each wheel would expose requests filled from the wrong one.
        car.w[i].surface = static_cast<std::uint8_t>(10 + i);
    }
    // The two programs chosen lie on either side of the change of constant.
    car.emulation = torv::sim::own_behaviour(Program::ombrel_second_v200);
    const auto early = tyre_effect_requests(car);
    car.emulation = torv::sim::own_behaviour(Program::ombrel_third_europe);
    const auto late = tyre_effect_requests(car);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(early[i].wheel, i);
        EXPECT_EQ(early[i].surface, 10u + static_cast<unsigned>(i));
        // -(2 x 0.05): the early constant's last bit survives the doubling, the late one's does not.
        EXPECT_NEAR(torv::ee::to_double(early[i].plane_d), -0.1, 1e-7);
        // Subtracting from zero adds no rounding, so the results are 0xBDCCCCCD and 0xBDCCCCCC,
        // exactly one apart.
        EXPECT_EQ(early[i].plane_d.bits, late[i].plane_d.bits + 1u);
    }
}

} // namespace
