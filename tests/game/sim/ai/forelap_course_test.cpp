/*
 * These tests check how source points of AI lines become a course the computer drivers can follow,
 * and how that course is then queried. The earlier ones pass hand-placed points and a line order
 * through driver_course over a small road strip; the later ones build an AiCourse directly and
 * check line fallback, distance lookup, interpolation, lane neighbours and the choice of a
 * starting line. Expected floats are mostly rebuilt with console arithmetic and compared by bit
 * pattern, so a different rounding or the sign of a zero shows up. The last test reads the driver
 * tables out of a program image.
 */
#include "game/sim/ai/forelap_course.h"

#include "engine/base/ee_math.h"
#include "engine/base/program_image.h"
#include "engine/course/road.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/forelap_step.h"
#include "game/sim/ai/forelap_tables.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/rules/behaviour.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kelv::sim::ai::forelap {
namespace {

namespace ee = torv::ee;
using torv::sim::exact::AiPoint;
using torv::sim::exact::CourseQuery;

F f(float v) { return ee::from_host(v); }

// A source point at road (rx, rz): the plane's x is the source x negated, the road's z the
// plane's z negated, so the source holds (-rx, rz).
course::AiLinePoint at_road(float rx, float rz, std::uint8_t mode = 0, float radius = 0, float heading = 0) {
    course::AiLinePoint p;
    p.flag0 = mode;
    p.x = -rx;
    p.z = rz;
    p.radius = radius;
    p.heading = heading;
    return p;
}

// Builds tables in which a line falls back only to itself: row k holds k, then 255. The order
// always has eight entries, so a shorter list is padded with its last value: {1, 2} becomes 1, 2,
// 2, 2, 2, 2, 2, 2. The list must not be empty, because back() is read for the padding.
DriverTables tables_with_order(std::vector<std::uint8_t> order) {
    DriverTables t;
    t.found = 1;
    for (auto& row : t.fallbacks) row.fill(255);
    for (std::size_t k = 0; k < 8; ++k) t.fallbacks[k][0] = static_cast<std::uint8_t>(k);
    for (std::size_t k = 0; k < 8; ++k) t.line_order[k] = k < order.size() ? order[k] : order.back();
    return t;
}

struct Strip {
    // Must stay declared before query, which is initialised from it; members are constructed in
    // declaration order.
    torv::course::Road road = torv::course::Road::parse(test::strip_vxrw().bytes());
    CourseQuery query{road};
};

// The conversion written out one console operation a line.
F plain_coordinate(std::int32_t m) {
    const F n = ee::from_int(m, ee::Round::toward_zero);
    const F scaled = ee::mul(n, F{0x39800000u});
    // Negation flips the sign bit instead of subtracting from zero, so a count of 0 becomes minus
    // zero (0x80000000). The z and x checks below depend on that.
    return F{scaled.bits ^ 0x80000000u};
}
F plain_heading(std::int32_t m) {
    const F n = ee::from_int(m, ee::Round::toward_zero);
    const F turned = ee::mul(n, F{0x40C90FDAu});
    const F a = ee::mul(turned, F{0x39800000u});
    // The offset is added after scaling, so a count of 0 gives exactly this constant as the
    // heading.
    return ee::add(a, F{0x40490FDAu});
}

// Runs the same inputs through the C++ conversion and a Python script. The 2041 coordinates come
// first and the 2064 angles after them, and the counts are read back in that same order, so both
// loops below must keep it.
TEST(ForelapCourse, ConversionCountsEqualPythonsAndTheConsoleSteps) {
    std::mt19937 rng(132);
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f), angle(-7.0f, 7.0f);
    std::vector<float> xs, angles;
    for (int k = 0; k < 2000; ++k) xs.push_back(coordinate(rng));
    for (int k = 0; k < 2000; ++k) angles.push_back(angle(rng));
    // Exact halves of a count, both signs, and halves of a turn step.
    for (int k = -20; k <= 20; ++k) xs.push_back(static_cast<float>(k + 0.5) / 4096.0f);
    for (int k = 0; k < 64; ++k)
        angles.push_back(static_cast<float>((static_cast<double>(k) - 31.5) * 2.0 * 3.14159265358979323846 / 4096.0));
    test::TempDir dir;
    const std::string in = (dir / "values.txt").string(), out = (dir / "counts.txt").string();
    {
        // The inner scope closes the stream, which flushes the file before Python opens it.
        std::ofstream o(in);
        // Values travel as hexadecimal bit patterns, so no decimal formatting can change an input
        // that sits exactly on a half count.
        for (float v : xs) o << "x " << std::hex << std::bit_cast<std::uint32_t>(v) << "\n";
        for (float v : angles) o << "a " << std::hex << std::bit_cast<std::uint32_t>(v) << "\n";
    }
    ASSERT_EQ(test::run_command(std::string("python3 '") + KELV_SIM_AI_TEST_DIR + "/forelap_counts.py' '" + in + "' '" +
                                out + "'"),
              0);
    std::ifstream counts(out);
    Strip s;
    course::AiData data;
    std::vector<std::int32_t> mx, ma;
    for (float v : xs) {
        std::int32_t m = 0;
        ASSERT_TRUE(counts >> m);
        mx.push_back(m);
        ASSERT_EQ(fixed_count(v), m) << v;
        data.lines[0].push_back(at_road(0, 0, 0, v, 0));
        // Overwrites the negated x from at_road, so x and radius both hold v and one count serves
        // to check both.
        data.lines[0].back().x = v;
    }
    for (float v : angles) {
        std::int32_t m = 0;
        ASSERT_TRUE(counts >> m);
        ma.push_back(m);
        ASSERT_EQ(turn_count(v), m) << v;
        data.lines[1].push_back(at_road(0, 0, 0, 0, v));
    }
    const auto c = driver_course(s.query, data, tables_with_order({7}));
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_EQ(c.lines[0][i].x.bits, plain_coordinate(mx[i]).bits) << xs[i];
        // Same count and factor as x but without the sign flip, which is why radius 0 ends as plus
        // zero while x 0 ends as minus zero.
        const F radius = ee::mul(ee::from_int(mx[i], ee::Round::toward_zero), F{0x39800000u});
        ASSERT_EQ(c.lines[0][i].radius.bits, radius.bits) << xs[i];
        ASSERT_EQ(c.lines[0][i].z.bits, 0x80000000u);
    }
    for (std::size_t i = 0; i < angles.size(); ++i)
        ASSERT_EQ(c.lines[1][i].heading.bits, plain_heading(ma[i]).bits) << angles[i];
    EXPECT_EQ(c.lines[1][0].x.bits, 0x80000000u);  // source x 0 gives -0
    EXPECT_EQ(c.lines[1][0].radius.bits, 0u);      // radius 0 gives +0
    EXPECT_TRUE(c.present);
    EXPECT_EQ(c.course_length.bits, f(40).bits);
}

// Counts are 32-bit integers: infinities and values too large for them go to the nearest limit,
// and NaN becomes 0.
TEST(ForelapCourse, HostileSourceValuesSaturateAndWalkBoundedly) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(fixed_count(nan), 0);
    EXPECT_EQ(fixed_count(inf), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(fixed_count(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(fixed_count(1e30f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(turn_count(nan), 0);
    Strip s;
    course::AiData data;
    // Points half a million km apart, an arc of huge radius, NaN angles and zero-length spans.
    data.lines[1] = {at_road(5, 5), at_road(-3e9f, 5), at_road(5, 5, 1, 1e30f, nan), at_road(5, 5, 1, -1e30f, inf),
                     at_road(5, 5), at_road(5, 5), at_road(nan, inf, 2, nan, nan)};
    const auto c = driver_course(s.query, data, tables_with_order({1, 1, 1}));
    // The point count is the one result checked here; the rest of the test is that driver_course
    // returns at all from such input.
    EXPECT_EQ(c.lines[1].size(), 7u);
}

TEST(ForelapCourse, AStraightUnderTwentyMetresIsWalkedInOneSample) {
    Strip s;
    course::AiData data;
    // 25 m: samples at 15.5 (strip 1) and 28 (strip 2, reached from strip 1). 12 m: one sample
    // at 21, which strip 0's hint cannot reach.
    data.lines[1] = {at_road(3, 5), at_road(28, 5)};
    data.lines[2] = {at_road(9, 5), at_road(21, 5)};
    data.lines[3] = {at_road(9, 5), at_road(21, 5)};  // not measured
    const auto c = driver_course(s.query, data, tables_with_order({1, 2}));
    // The strip is cut every 10 m, so x = 3 lies in segment 0 and x = 28 in segment 2.
    EXPECT_EQ(c.lines[1][0].segment, 0);
    EXPECT_EQ(c.lines[1][1].segment, 2);
    EXPECT_EQ(c.lines[1][1].distance.bits, f(28).bits);
    EXPECT_EQ(c.lines[1][1].height.bits, f(2).bits);
    EXPECT_EQ(c.lines[1][1].surface, kelv::sim::surface_index(3, 0));
    // A sample that the query cannot reach from its hint leaves -1 as the segment.
    EXPECT_EQ(c.lines[2][1].segment, -1);
    EXPECT_EQ(c.lines[3][1].distance.bits, 0u);
    EXPECT_EQ(c.lines[3][1].segment, 0);
}

TEST(ForelapCourse, SegmentHintsInTheDataSkipTheWalkAndKeepArcModes) {
    Strip s;
    course::AiData data;
    data.lines[1] = {at_road(3, 5, 1, -5), at_road(28, 5, 1, 5)};
    // One non-zero aux is enough to mark the whole line as hinted: point 0 keeps its aux of 0 as
    // its segment and its arc mode is left at 1.
    data.lines[1][1].aux = 3;
    const auto hinted = driver_course(s.query, data, tables_with_order({1}));
    EXPECT_EQ(hinted.lines[1][0].segment, 0);  // its own hint, 0
    // x = 28 lies in segment 2 when it is walked, so a 3 can only have come from aux.
    EXPECT_EQ(hinted.lines[1][1].segment, 3);
    EXPECT_EQ(hinted.lines[1][0].flags[0], 1);
    // Without hints the arc is walked: radius -5 makes mode 2, on line 5 mode 1 whatever.
    data.lines[1][1].aux = 0;
    data.lines[5] = data.lines[1];
    const auto walked = driver_course(s.query, data, tables_with_order({1, 5}));
    EXPECT_EQ(walked.lines[1][0].flags[0], 2);
    EXPECT_EQ(walked.lines[5][0].flags[0], 1);
    EXPECT_EQ(walked.lines[5][0].height.bits, 0u);  // line 5 is not measured for height
}

TEST(ForelapCourse, PitBoxLineStartsFromLineSixAndRunsPastTheLap) {
    Strip s;
    course::AiData data;
    data.lines[6] = {at_road(5, 5), at_road(15, 5), at_road(35, 5)};
    data.lines[4] = {at_road(25, 5), at_road(36, 5), at_road(12, 5), at_road(15, 5)};
    data.lines[3] = {at_road(5, 5)};
    auto t = tables_with_order({6, 4});
    const auto c = driver_course(s.query, data, t);
    EXPECT_EQ(c.lines[6][2].segment, 3);
    EXPECT_EQ(c.lines[4][0].segment, 2);
    EXPECT_EQ(c.lines[4][0].distance.bits, f(25).bits);
    EXPECT_EQ(c.lines[4][1].distance.bits, f(36).bits);
    // The lap is 40 m. Position 12 is behind the previous 36, so the lap is added: 12 + 40 = 52.
    // The next point is ahead of 12 but still gets the lap, 15 + 40 = 55, which keeps the
    // distances rising along the line.
    EXPECT_EQ(c.lines[4][2].distance.bits, f(52).bits);
    EXPECT_EQ(c.lines[4][3].distance.bits, f(55).bits);  // the flag stays set
    EXPECT_TRUE(c.stop_lines);
    // Without line 6 the first point keeps the running hint -1 unqueried.
    data.lines[6].clear();
    EXPECT_EQ(driver_course(s.query, data, t).lines[4][0].segment, -1);
}

// A course made by hand: points at the given distances along x = distance, z = 0.
AiCourse hand_course(const std::vector<std::vector<float>>& lines, float lap = 100) {
    // Lines that are not given stay empty, and entries past the eighth are ignored. Height is half
    // the distance, so an interpolated y cannot be mistaken for x.
    AiCourse c;
    c.course_length = f(lap);
    c.present = true;
    c.behaviour = kelv::sim::rules::behaviour();
    for (auto& row : c.fallback) row.fill(255);
    for (std::size_t k = 0; k < 8; ++k) c.fallback[k][0] = static_cast<std::uint8_t>(k);
    for (std::size_t k = 0; k < lines.size() && k < 8; ++k)
        for (float d : lines[k]) {
            AiPoint p;
            p.x = f(d);
            p.distance = f(d);
            p.height = f(d * 0.5f);
            c.lines[k].push_back(p);
        }
    return c;
}

TEST(ForelapCourse, ResolveFollowsTheFallbackRow) {
    AiCourse c = hand_course({{}, {10, 20}, {}, {}, {}, {}, {5, 50}});
    c.fallback[2] = {2, 9, 1, 6, 255, 255};
    // A leading 255 ends the row at once, even though usable entries follow it.
    c.fallback[3] = {255, 1, 1, 1, 1, 1};
    struct Case {
        int line, expected;
    } cases[] = {{2, 1}, {3, -1}, {1, 1}, {6, 6}, {-1, 6}, {8, 6}, {0, -1}};
    for (const auto& k : cases) EXPECT_EQ(resolve(c, k.line), k.expected) << k.line;
    c.present = false;
    EXPECT_EQ(resolve(c, 6), -1);
}

TEST(ForelapCourse, SpanAndEvaluateWrapAroundTheLap) {
    const AiCourse c = hand_course({{}, {10, 20, 30, 90}});
    int next = -9, prev = -9;
    // The result tells where the distance falls: 1 before the first point, 2 at or past the last,
    // 3 between two points, 0 when the line has no points. Before the first point, the previous
    // one is the last of the line, index 3.
    EXPECT_EQ(span(c, 1, 0, f(5), next, prev), 1);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(prev, 3);
    EXPECT_EQ(span(c, 1, 0, f(90), next, prev), 2);
    // Hint 7 is past the four points, yet 25 is still found between 20 and 30.
    EXPECT_EQ(span(c, 1, 7, f(25), next, prev), 3);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(prev, 1);
    next = prev = -9;
    EXPECT_EQ(span(c, 2, 0, f(25), next, prev), 0);  // no points: not found, nothing read
    EXPECT_EQ(next, -9);
    F x = 0u, z = 0u, y = 0u;
    // Before the first point: from 90 to 10 + lap, t = (5 + 100 - 90) / (110 - 90).
    EXPECT_EQ(evaluate(c, 1, 0, f(5), x, z, y), 3);
    // Here t = 15 / 20 = 0.75. Only the distances are shifted by a lap; the positions still run
    // from x = 90 to x = 10, giving x = 30 and y = 15.
    const F t = ee::div(ee::sub(ee::add(f(5), f(100)), f(90)), ee::sub(ee::add(f(10), f(100)), f(90)));
    EXPECT_EQ(x.bits, ee::add(f(90), ee::mul(ee::sub(f(10), f(90)), t)).bits);
    EXPECT_EQ(y.bits, ee::add(f(45), ee::mul(ee::sub(f(5), f(45)), t)).bits);
    EXPECT_EQ(evaluate(c, 1, 1, f(125), x, z, y), 1);  // wrapped to 25
    EXPECT_EQ(x.bits, f(25).bits);
    // A marker value: a failed evaluate returns -1 and must leave the outputs as they were.
    x = f(7);
    EXPECT_EQ(evaluate(c, 2, 0, f(25), x, z, y), -1);
    EXPECT_EQ(evaluate(c, 9, 0, f(25), x, z, y), -1);
    EXPECT_EQ(x.bits, f(7).bits);
}

TEST(ForelapCourse, PitBoxPointLooksOneLapOnBelowHalfALap) {
    AiCourse c = hand_course({{}, {}, {}, {}, {60, 100, 130}});
    F x = 0u, z = 0u, y = 0u;
    EXPECT_EQ(evaluate_stop(c, f(20), x, z, y), 1);  // 20 + 100 lies between 100 and 130
    EXPECT_EQ(x.bits, f(120).bits);
    // 80 is not below half the lap of 100, so it is used unshifted and falls between 60 and 100.
    EXPECT_EQ(evaluate_stop(c, f(80), x, z, y), 0);
    EXPECT_EQ(x.bits, f(80).bits);
    EXPECT_EQ(evaluate_stop(c, f(40), x, z, y), -1);  // 140: past the last point
    c.lines[4] = {c.lines[4][2], c.lines[4][0]};      // distances not increasing
    // The distances become 55 and 95, so 70 lies after point 0, while x runs backwards from 130 to
    // 60.
    c.lines[4][0].distance = f(55);
    c.lines[4][1].distance = f(95);
    c.lines[4][1].x = f(60);
    EXPECT_EQ(evaluate_stop(c, f(70), x, z, y), 0);
    c.lines[4].clear();
    EXPECT_EQ(evaluate_stop(c, f(70), x, z, y), -1);
}

TEST(ForelapCourse, LanesSwapWhereLineFiveMarksIt) {
    AiCourse c = hand_course({{}, {10, 90}, {10, 90}, {}, {}, {0, 50}, {10, 90}});
    // A point's flag holds from its distance up to the next point, or to the end if it is the
    // last. From left to right the lanes are 2, 6, 1 before 50 and 1, 6, 2 after it; -1 means
    // there is no lane on that side.
    c.lines[5][1].flags[0] = 1;  // swapped from 50 on
    struct Case {
        int line;
        float s;
        int left, right;
    } cases[] = {{6, 20, 2, 1}, {6, 60, 1, 2}, {1, 20, 6, -1}, {1, 60, -1, 6}, {2, 20, -1, 6}, {2, 60, 6, -1}, {3, 20, -1, -1}};
    for (const auto& k : cases) {
        EXPECT_EQ(lane_left(c, k.line, 0, f(k.s)), k.left) << k.line << " " << k.s;
        EXPECT_EQ(lane_right(c, k.line, 0, f(k.s)), k.right) << k.line << " " << k.s;
    }
    EXPECT_TRUE(side_swapped(c, 40, f(60)));  // a hint past the line's points starts at 0
    c.lines[6].clear();
    EXPECT_EQ(lane_left(c, 1, 0, f(20)), 2);
    c.lines[5].clear();
    EXPECT_FALSE(side_swapped(c, 0, f(60)));
}

TEST(ForelapStart, TheNearestStartLineWithinAHundredMetresElseLineSixResolvedTwice) {
    // Lines 1, 2 and 3 run along x at z = 0, 0 and 30 (points at x = distance).
    AiCourse c = hand_course({{}, {0, 50, 99}, {0, 50, 99}, {0, 50, 99}, {}, {}, {0, 50, 99}});
    for (auto& p : c.lines[3]) p.z = f(30);
    for (auto& p : c.lines[6]) p.z = f(-5);
    c.fallback[7] = {9, 255, 0, 0, 0, 0};  // line 7 resolves to none
    c.fallback[6] = {1, 255, 0, 0, 0, 0};  // 6 resolves to 1, which resolves to itself
    Step s;
    s.course = &c;
    DriverTables t;
    struct Case {
        std::array<std::uint32_t, 3> starts;
        float x, z;
        int line;
    } cases[] = {
        {{3, 2, 1}, 25, 1, 2},      // 2 and 1 tie at 1 m: the earlier, 2
        {{3, 7, 7}, 25, 29, 3},     // 1 m from line 3
        {{3, 3, 3}, 25, 200, 1},    // none within 100 m: line 6, then its row twice
        {{7, 5, 9}, 25, 1, 1},      // candidates that do not resolve to themselves
    };
    for (const auto& k : cases) {
        torv::sim::exact::Car car{};
        car.pos.x = f(k.x);
        // The car's second plane coordinate is y, which is matched against z of the course points.
        car.pos.y = f(k.z);
        car.f3e4 = f(k.x);
        car.p.top_speed = f(70);
        // Zones and blend start non-zero so that the checks after the call prove they were reset.
        car.ai.zone = {1, 1, 1, 1, 1, 1, 1, 1};
        car.ai.blend = f(0.5f);
        t.start_lines = k.starts;
        driver_start(car, s, t, -1);
        EXPECT_EQ(car.ai.line, k.line) << k.starts[0] << k.starts[1] << k.starts[2] << " at " << k.z;
        EXPECT_EQ(car.ai.prev_line, k.line);
        EXPECT_EQ(car.ai.blend.bits, 0u);
        EXPECT_EQ(car.ai.v_cur.bits, f(70).bits);
        EXPECT_EQ(car.ai.gear_hint, -1);
        EXPECT_EQ(car.ai.zone, (std::array<std::uint8_t, 8>{}));
    }
}

TEST(ForelapDriverTables, ReadOnlyFromARecognisedForelapProgram) {
    test::ForelapRoutineImage code = test::forelap_routine_image(test::kForelapPlaces);
    // Enlarges the image so that the table addresses written below fall inside it; this has to
    // precede put_bytes.
    code.image.resize(0x507000 - test::kForelapBase, 0);
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t k = 0; k < 48; ++k) bytes[kFallbacksAt + k] = static_cast<std::uint8_t>(k + 1);
    // For k = 7 the sum is 269 and the cast keeps 13. The low three bits, 5, are the same in both,
    // so the check can use the uncast sum.
    for (std::uint32_t k = 0; k < 8; ++k) bytes[kLineOrderAt + k] = static_cast<std::uint8_t>(0xF8 + k * 3);
    // Rising bytes reveal the byte order: 10 11 12 13 must read as 0x13121110, lowest address in
    // the lowest byte.
    for (std::uint32_t k = 0; k < 12; ++k) bytes[kStartLinesAt + k] = static_cast<std::uint8_t>(0x10 + k);
    for (std::uint32_t k = 0; k < 24; ++k) bytes[kExtraWordsAt + k] = static_cast<std::uint8_t>(0x40 + k);
    for (std::uint32_t k = 0; k < 96; ++k) bytes[kDriverRecordsAt + k] = static_cast<std::uint8_t>(0x80 + k);
    bytes[kSlipGainAt] = 1;
    bytes[kBonusAngleAt] = 12;
    bytes[kBonusSpeedAt] = 9;
    code.put_bytes(bytes);
    // With own set, the routine records made for this image are passed in and it is recognised;
    // otherwise from_core falls back on its default records.
    const auto make = [&](bool own) {
        auto image = std::make_shared<torv::CoreImage>();
        image->load = image->entry = test::kForelapBase;
        image->memory = code.image;
        image->size = static_cast<std::uint32_t>(code.image.size());
        if (!own) return sim::Program::from_core(image, true);
        return sim::Program::from_core(image, true, sim::shipped_tables(), code.routines);
    };
    const DriverTables t = driver_tables(make(true));
    ASSERT_EQ(t.found, 1);
    EXPECT_EQ(t.fallbacks[0][0], 1);
    EXPECT_EQ(t.fallbacks[7][5], 48);
    for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(t.line_order[k], (0xF8 + k * 3) & 7);
    EXPECT_EQ(t.start_lines[0], 0x13121110u);
    EXPECT_EQ(t.start_lines[2], 0x1B1A1918u);
    EXPECT_EQ(t.extra_words[5], 0x57565554u);
    EXPECT_EQ(t.driver_records[2][31], 0x80 + 95);
    EXPECT_EQ(t.slip_gain_on, 1);
    EXPECT_EQ(t.bonus_angle, 12);
    EXPECT_EQ(t.bonus_speed, 9);
    // The shipped routine records do not recognise this image.
    EXPECT_EQ(driver_tables(make(false)).found, 0);
    EXPECT_EQ(driver_tables(sim::Program{}).found, 0);
}

} // namespace
} // namespace kelv::sim::ai::forelap
