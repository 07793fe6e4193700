#include "engine/course/ai_course.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/surface.h"
#include "tests/support/case_name.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using kelv::test::Vxrw;
using torv::ee::F;
using torv::ee::from_host;
using namespace torv::sim::exact;

F f(float v) { return from_host(v); }
float h(F v) { return torv::ee::to_host(v); }

AiPoint point(float x, float z, float distance, float height = 0) {
    AiPoint p;
    p.x = f(x);
    p.z = f(z);
    p.distance = f(distance);
    p.height = f(height);
    return p;
}

AiCourse course_of(float length) {
    AiCourse c;
    c.course_length = f(length);
    c.present = true;
    for (auto& row : c.fallback) row.fill(0xff);
    return c;
}

// ---- queries ----

TEST(AiCourse, ResolveWalksTheRowOfTheKind) {
    AiCourse c = course_of(100);
    c.lines[2] = {point(0, 0, 0)};
    c.lines[5] = {point(0, 0, 0)};
    c.fallback[6] = {3, 9, 5, 2, 0xff, 0xff};
    c.fallback[1] = {0xff, 2, 2, 2, 2, 2};
    c.fallback[2] = {3, 4, 6, 7, 1, 0};
    EXPECT_EQ(c.resolve(9), 5);
    EXPECT_EQ(c.resolve(-1), 5);
    EXPECT_EQ(c.resolve(6), 5);
    EXPECT_EQ(c.resolve(1), -1);
    EXPECT_EQ(c.resolve(2), -1);
    c.present = false;
    EXPECT_EQ(c.resolve(6), -1);
}

TEST(AiCourse, SpanAnswersBeforeAfterAndBetween) {
    AiCourse c = course_of(100);
    c.lines[1] = {point(0, 0, 10), point(0, 0, 20), point(0, 0, 30), point(0, 0, 40)};
    std::int32_t hi = -5, lo = -5;
    EXPECT_EQ(c.span(1, 0, f(40), hi, lo), 2);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(c.span(1, 2, f(5), hi, lo), 1);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 0);
    for (std::int32_t hint : {-3, 0, 1, 2, 3, 5}) {
        bool wrapped = false;
        EXPECT_EQ(c.span(1, hint, f(25), hi, lo, &wrapped), 3) << hint;
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 2);
        EXPECT_FALSE(wrapped);
    }
    // The walk folds an index once only: from a hint far outside it never reaches the points.
    bool wrapped = false;
    EXPECT_EQ(c.span(1, -9, f(25), hi, lo, &wrapped), 0);
    EXPECT_TRUE(wrapped);
    // Without points nothing is found and nothing written.
    hi = lo = 77;
    EXPECT_EQ(c.span(3, 0, f(10), hi, lo), 0);
    EXPECT_EQ(c.span(9, 0, f(10), hi, lo), 0);
    EXPECT_EQ(hi, 77);
}

TEST(AiCourse, EvaluatePastTheLastPointRunsTowardsTheFirst) {
    AiCourse c = course_of(40);
    c.lines[1] = {point(0, 0, 0, 1), point(10, 0, 10, 2), point(20, 0, 20, 3)};
    F x = 0u, z = 0u, w = 0u;
    // H = (D[0] + L) - D[2] = 20: halfway from point 2 back to point 0.
    ASSERT_TRUE(c.evaluate(1, 0, f(30), x, z, w));
    EXPECT_EQ(x.bits, f(10).bits);
    EXPECT_EQ(w.bits, f(2).bits);
    ASSERT_TRUE(c.evaluate(1, 0, f(20), x, z, w));
    EXPECT_EQ(x.bits, f(20).bits);
    // A distance beyond a lap folds once first.
    ASSERT_TRUE(c.evaluate(1, 0, f(45), x, z, w));
    EXPECT_EQ(x.bits, f(5).bits);
    EXPECT_EQ(w.bits, f(1.5f).bits);
    x = f(99);
    EXPECT_FALSE(c.evaluate(2, 0, f(5), x, z, w));
    EXPECT_EQ(x.bits, f(99).bits);
}

TEST(AiCourse, LocateFindsTheSpanAndFractionBothEditionsInterpolateOn) {
    AiCourse c = course_of(40);
    c.lines[1] = {point(0, 0, 0), point(10, 0, 10), point(20, 0, 20)};
    LineSpot spot;
    ASSERT_TRUE(c.locate(1, 0, f(15), spot));
    EXPECT_EQ(spot.from, 1);
    EXPECT_EQ(spot.to, 2);
    EXPECT_EQ(spot.t.bits, f(0.5f).bits);
    // Past the last point the span runs on to the first, a lap later.
    ASSERT_TRUE(c.locate(1, 0, f(35), spot));
    EXPECT_EQ(spot.from, 2);
    EXPECT_EQ(spot.to, 0);
    EXPECT_EQ(spot.t.bits, f(0.75f).bits);
    spot = LineSpot{7, 7, f(9)};
    EXPECT_FALSE(c.locate(2, 0, f(5), spot));
    EXPECT_FALSE(c.locate(8, 0, f(5), spot));
    EXPECT_EQ(spot.from, 7);
    EXPECT_EQ(spot.t.bits, f(9).bits);

    c.lines[4] = {point(0, 0, 30), point(0, 20, 50), point(0, 40, 55)};
    // 5 lies in the first half of the lap, so it counts as 45: three quarters of the way from 30 to 50.
    ASSERT_TRUE(c.locate_stop(4, f(5), spot));
    EXPECT_EQ(spot.from, 0);
    EXPECT_EQ(spot.to, 1);
    EXPECT_EQ(spot.t.bits, f(0.75f).bits);
    ASSERT_TRUE(c.locate_stop(4, f(52), spot));
    EXPECT_EQ(spot.from, 1);
    EXPECT_EQ(spot.to, 2);
    EXPECT_FALSE(c.locate_stop(4, f(25), spot));
    c.lines[4] = {point(0, 0, 30)};
    EXPECT_FALSE(c.locate_stop(4, f(30), spot));
}

TEST(AiCourse, ArcSpansFollowTheirCircle) {
    AiCourse c = course_of(100);
    const SoftConstants soft = soft_constants(c.behaviour);
    // Heading π: the centre lies at (Q.x + ρ, Q.z); P a quarter turn on.
    AiPoint q = point(0, 0, 0);
    q.flags[0] = 1;
    q.radius = f(10);
    q.heading = soft.pi;
    c.lines[1] = {q, point(10, -10, 20)};
    F x = 0u, z = 0u, w = 0u;
    ASSERT_TRUE(c.evaluate(1, 0, f(10), x, z, w));
    EXPECT_NEAR(h(x), 10 - 5 * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(h(z), -5 * std::sqrt(2.0f), 1e-4f);
    // A radius of -0.0 takes the zero-or-negative branch: m = +0, so the answer is the centre,
    // which is Q itself.
    c.lines[1][0].radius = F(0x80000000u);
    ASSERT_TRUE(c.evaluate(1, 0, f(10), x, z, w));
    EXPECT_EQ(h(x), 0.0f);
    EXPECT_EQ(h(z), 0.0f);
}

TEST(AiCourse, EvaluateStopAddsALapBelowHalfALap) {
    AiCourse c = course_of(40);
    c.lines[4] = {point(0, 0, 30), point(0, 20, 50), point(0, 40, 55)};
    F x = 0u, z = 0u, w = 0u;
    EXPECT_EQ(c.evaluate_stop(4, f(5), x, z, w), 0);
    EXPECT_EQ(z.bits, f(15).bits);
    EXPECT_EQ(c.evaluate_stop(4, f(35), x, z, w), 0);
    EXPECT_EQ(z.bits, f(5).bits);
    EXPECT_EQ(c.evaluate_stop(4, f(52), x, z, w), 1);
    EXPECT_EQ(z.bits, f(28).bits);
    EXPECT_EQ(c.evaluate_stop(4, f(18), x, z, w), -1);
    EXPECT_EQ(c.evaluate_stop(4, f(25), x, z, w), -1);
    EXPECT_EQ(c.evaluate_stop(2, f(35), x, z, w), -1);
}

TEST(AiCourse, HeadingOfALineThatBarelyMovesUsesTheLastDifferences) {
    AiCourse c = course_of(1000);
    c.lines[1] = {point(0, 0, 0), point(0.1f, 0.05f, 100)};
    F x0 = 0u, z0 = 0u, x1 = 0u, z1 = 0u, w = 0u;
    ASSERT_TRUE(c.evaluate(1, 0, f(0), x0, z0, w));
    ASSERT_TRUE(c.evaluate(1, 0, f(5), x1, z1, w));
    const F expected = torv::sim::exact::atan2(c.behaviour, -(x1 - x0), z1 - z0);
    EXPECT_EQ(ai_line_heading(c, 1, 0, f(0)).bits, expected.bits);
    // A line along x turns -π/2; the first step of 0.5 already moves far enough.
    c.lines[2] = {point(0, 0, 0), point(100, 0, 100)};
    EXPECT_NEAR(h(ai_line_heading(c, 2, 0, f(10))), -1.5707964f, 1e-6f);
}

TEST(AiCourse, LanesSwapWhereLineFiveMarksIt) {
    AiCourse c = course_of(100);
    c.lines[1] = {point(0, 0, 0)};
    c.lines[2] = {point(0, 0, 0)};
    c.lines[5] = {point(0, 0, 0), point(0, 0, 50), point(0, 0, 70)};
    c.lines[5][1].flags[0] = 1;
    EXPECT_EQ(c.lane_left(6, 0, f(20)), 2);
    EXPECT_EQ(c.lane_right(6, 0, f(20)), 1);
    EXPECT_EQ(c.lane_left(6, 0, f(60)), 1);
    EXPECT_EQ(c.lane_right(6, 0, f(60)), 2);
    EXPECT_TRUE(c.side_swapped(99, f(60)));
    EXPECT_EQ(c.lane_left(1, 0, f(60)), -1);
    EXPECT_EQ(c.lane_left(2, 0, f(60)), 1);
    EXPECT_EQ(c.line_a(1), -1);
    EXPECT_EQ(c.line_b(1), 2);
    c.lines[5].clear();
    EXPECT_FALSE(c.side_swapped(0, f(60)));
}

struct SoftCase {
    int release;
    std::uint32_t two_pi, pi, ten;
};

class SoftDoubles : public testing::TestWithParam<SoftCase> {};

TEST_P(SoftDoubles, RuleFiftyFivePicksTheConstants) {
    const SoftCase& p = GetParam();
    const SoftConstants own = soft_constants(torv::sim::own_behaviour(static_cast<torv::sim::Program>(p.release)));
    EXPECT_EQ(own.two_pi.bits, p.two_pi);
    EXPECT_EQ(own.pi.bits, p.pi);
    EXPECT_EQ(own.ten_degrees.bits, p.ten);
    // The override wins over the release.
    torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(p.release <= 5 ? 7 : 0));
    b.overrides[static_cast<int>(torv::sim::Rule::soft_doubles)] = static_cast<std::uint8_t>(p.release);
    EXPECT_EQ(soft_constants(b).pi.bits, p.pi);
}

INSTANTIATE_TEST_SUITE_P(Releases, SoftDoubles,
                         testing::Values(SoftCase{0, 0x40C90FDB, 0x40490FDB, 0x3E32B8C2}, SoftCase{5, 0x40C90FDB, 0x40490FDB, 0x3E32B8C2},
                                         SoftCase{6, 0x40C90FDA, 0x40490FDA, 0x3E32B8C1},
                                         SoftCase{7, 0x40C90FDA, 0x40490FDA, 0x3E32B8C1}),
                         [](const testing::TestParamInfo<SoftCase>& info) { return "release_" + std::to_string(info.param.release); });

// ---- setup ----

// Four strips of 10 m along x (z from 0 to `depth`) at height 2 (or `heights`), each linked
// to its neighbours; gates at x = 10, 20, 30 and 40 (gate 0, distance 0) so progress is x on
// the 40 m lap; strip s lists the gate at its start.
Vxrw strip_road(float depth = 10, std::array<float, 4> heights = {2, 2, 2, 2}) {
    Vxrw v;
    for (int s = 0; s < 4; ++s) {
        const float x0 = 10.0f * static_cast<float>(s);
        const float y = heights[static_cast<std::size_t>(s)];
        Vxrw::Segment seg;
        seg.vertices = {{x0, y, 0, 0}, {x0, y, depth, 0}, {x0 + 10, y, 0, 0}, {x0 + 10, y, depth, 0}};
        seg.triangles = {{0, 1, 2, 3, 0}, {2, 1, 3, 3, 0}};
        if (s > 0) seg.links.push_back(static_cast<std::uint16_t>(s - 1));
        if (s < 3) seg.links.push_back(static_cast<std::uint16_t>(s + 1));
        seg.checkpoint_list = {static_cast<std::uint16_t>(s)};
        v.segments.push_back(seg);
    }
    v.head_real = 40;
    v.closed = 1;
    for (int i = 0; i < 4; ++i) {
        const float x = i == 0 ? 40.0f : 10.0f * static_cast<float>(i);
        v.checkpoints.push_back({x, 0, x, depth, 10.0f * static_cast<float>(i), -1, 0, x});
    }
    // One group a cell: the strip under it.
    v.grid.xs = {0, 10, 20, 30, 40};
    v.grid.zs = {0, depth};
    for (std::uint16_t s = 0; s < 4; ++s) v.grid.cells.push_back({{s, {0, 1}}});
    return v;
}

torv::course::AiPoint raw(float road_x, float road_z, std::uint32_t flags = 0) {
    torv::course::AiPoint p;
    p.x_word = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(-road_x * 4096.0f)));
    p.z_word = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(road_z * 4096.0f)));
    p.flags = flags;
    return p;
}

ProgramData program_with_order(std::vector<std::uint8_t> order) {
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    for (std::uint32_t j = 0; j < 8; ++j)
        program.poke(ProgramData::Table::line_order, j, j < order.size() ? order[j] : 0);
    for (std::uint32_t e = 0; e < 48; ++e) program.poke(ProgramData::Table::line_fallback, e, 0xff);
    return program;
}

torv::course::AiLines lines_of(std::vector<std::vector<torv::course::AiPoint>> points) {
    torv::course::AiLines lines;
    lines.lines.resize(7);
    for (std::size_t i = 0; i < points.size(); ++i) lines.lines[i].points = points[i];
    return lines;
}

TEST(AiCourseSetup, WithoutLinesOnlyTheTablesAndBehaviourAreFilled) {
    const torv::course::Road road = torv::course::Road::parse(strip_road().bytes());
    const CourseQuery query(road);
    ProgramData program = program_with_order({1, 2});
    program.poke(ProgramData::Table::line_fallback, 6 * 3 + 1, 4);
    program.behaviour = torv::sim::own_behaviour(torv::sim::Program::pal);
    const AiCourse c = ai_course_setup(query, nullptr, program);
    EXPECT_FALSE(c.present);
    EXPECT_EQ(c.fallback[3][1], 4);
    EXPECT_EQ(c.fallback[3][0], 0xff);
    EXPECT_EQ(c.behaviour, program.behaviour);
    EXPECT_EQ(c.course_length.bits, f(40).bits);
    for (const auto& line : c.lines) EXPECT_TRUE(line.empty());
    EXPECT_FALSE(c.stop_lines);
}

TEST(AiCourseSetup, ConvertsWordsAndFindsSegmentsStepByStep) {
    const torv::course::Road road = torv::course::Road::parse(strip_road().bytes());
    const CourseQuery query(road);
    torv::course::AiPoint one;
    one.x_word = 4096;
    // Line 1: a 25 m straight from strip 0 to strip 2 (two queries, through strip 1); line 2:
    // 12 m from strip 0 to strip 2 (one query, which the hint of strip 0 cannot reach).
    const auto lines = lines_of({{raw(3, 5), raw(28, 5)}, {raw(9, 5), raw(21, 5)}, {one}});
    const AiCourse c = ai_course_setup(query, &lines, program_with_order({1, 2, 3}));
    ASSERT_TRUE(c.present);
    EXPECT_EQ(c.lines[3][0].x.bits, 0xBF800000u);
    EXPECT_EQ(c.lines[3][0].z.bits, 0x80000000u);
    EXPECT_EQ(c.lines[3][0].heading.bits, 0x40490FDBu);
    EXPECT_EQ(c.lines[3][0].radius.bits, 0u);
    EXPECT_EQ(c.lines[1][0].segment, 0);
    EXPECT_EQ(c.lines[1][1].segment, 2);
    EXPECT_EQ(c.lines[1][1].distance.bits, f(28).bits);
    EXPECT_EQ(c.lines[1][1].height.bits, f(2).bits);
    EXPECT_EQ(c.lines[1][1].surface, 3);
    EXPECT_EQ(c.lines[2][1].segment, -1);
    // Progress without a segment tries every strip.
    EXPECT_EQ(c.lines[2][1].distance.bits, f(21).bits);
}

TEST(AiCourseSetup, OneAuxiliaryWordTakesEverySegmentFromTheFile) {
    const torv::course::Road road = torv::course::Road::parse(strip_road().bytes());
    const CourseQuery query(road);
    auto marked = raw(28, 5);
    marked.aux = 0x00010003;
    const auto lines = lines_of({{raw(3, 5), raw(15, 5)}, {marked}});
    const AiCourse c = ai_course_setup(query, &lines, program_with_order({1, 2}));
    EXPECT_EQ(c.lines[1][0].segment, 0);  // its own word, 0
    EXPECT_EQ(c.lines[1][1].segment, 0);
    EXPECT_EQ(c.lines[2][0].segment, 3);
    // Progress from the file's segment 0 finds 15 through its link to strip 1.
    EXPECT_EQ(c.lines[1][1].distance.bits, f(15).bits);
}

TEST(AiCourseSetup, ArcFlagsAreRewrittenExceptOnTheLastPointAndTheStopLine) {
    const torv::course::Road road = torv::course::Road::parse(strip_road().bytes());
    const CourseQuery query(road);
    std::vector<torv::course::AiPoint> arcs{raw(5, 5, 3), raw(15, 5, 3), raw(25, 5, 3)};
    for (auto& p : arcs) p.radius_word = static_cast<std::uint32_t>(-5 * 4096);
    const auto lines = lines_of({arcs, {}, {}, arcs, arcs});
    const AiCourse c = ai_course_setup(query, &lines, program_with_order({1, 4, 5}));
    EXPECT_EQ(c.lines[1][0].flags[0], 2);
    EXPECT_EQ(c.lines[1][1].flags[0], 2);
    EXPECT_EQ(c.lines[1][2].flags[0], 3);
    for (const AiPoint& p : c.lines[4]) EXPECT_EQ(p.flags[0], 3);
    EXPECT_EQ(c.lines[5][0].flags[0], 1);
    EXPECT_EQ(c.lines[5][1].flags[0], 1);
    EXPECT_EQ(c.lines[5][2].flags[0], 3);
    // Line 5 gets no road height.
    EXPECT_EQ(c.lines[5][0].height.bits, 0u);
}

TEST(AiCourseSetup, StopLineIsLiftedFromTheFirstPointBelowHalfALap) {
    const torv::course::Road road = torv::course::Road::parse(strip_road().bytes());
    const CourseQuery query(road);
    const auto lines = lines_of({{}, {}, {}, {raw(25, 5), raw(35, 5), raw(12, 5), raw(30, 5)}});
    const AiCourse c = ai_course_setup(query, &lines, program_with_order({4}));
    ASSERT_EQ(c.lines[4].size(), 4u);
    EXPECT_EQ(c.lines[4][0].distance.bits, f(25).bits);
    EXPECT_EQ(c.lines[4][1].distance.bits, f(35).bits);
    EXPECT_EQ(c.lines[4][2].distance.bits, f(52).bits);
    EXPECT_EQ(c.lines[4][3].distance.bits, f(70).bits);
    EXPECT_FALSE(c.stop_lines);
}

TEST(AiCourseSetup, HeightAndSlopesStayZeroWhenBothSideProbesMiss) {
    // A road 0.6 m deep: the probes half a metre across the line fall off it.
    const torv::course::Road road = torv::course::Road::parse(strip_road(0.6f).bytes());
    const CourseQuery query(road);
    const auto lines = lines_of({{raw(5, 0.3f), raw(15, 0.3f)}});
    const AiCourse c = ai_course_setup(query, &lines, program_with_order({1}));
    EXPECT_EQ(c.lines[1][0].segment, 0);
    EXPECT_EQ(c.lines[1][0].height.bits, 0u);
    EXPECT_EQ(c.lines[1][0].slope_a.bits, 0u);
    EXPECT_EQ(c.lines[1][0].surface, 0);
}

TEST(AiCourseMeasure, TheSlopeProbesFollowTheLastAnswerOnlyWhereTheRulesChainThem) {
    // Strip 2 stands a metre above the others. The point lies on strip 1 half a metre short
    // of strip 2, heading so that the probe ahead falls on strip 2, with strip 0 as its own
    // segment: the centre's answer (strip 1) reaches strip 2, strip 0's hint does not.
    const torv::course::Road road = torv::course::Road::parse(strip_road(10, {2, 2, 3, 2}).bytes());
    const CourseQuery query(road);
    const std::array<std::uint8_t, 1> order{1};
    for (const bool chain : {true, false}) {
        SCOPED_TRACE(chain ? "chained" : "the point's segment");
        AiCourse c = course_of(40);
        AiPoint q = point(19.8f, -5, 0);
        q.heading = f(-1.5707964f);
        q.segment = 0;
        c.lines[1] = {q};
        const LineMeasure rules{
            [](const CourseQuery&, const AiCourse&, std::size_t, AiPoint&, const AiPoint&, std::int32_t&) {
                ADD_FAILURE() << "own segments walk nothing";
            },
            surface_index, chain};
        measure_lines(c, query, order, true, rules);
        const AiPoint& m = c.lines[1][0];
        EXPECT_EQ(m.segment, 0);
        EXPECT_EQ(m.height.bits, f(2).bits);
        // Both probes along the line answer when chained (3 m ahead, 2 m behind, a unit
        // apart); otherwise only the one behind, half a unit from the centre's 2 m.
        const F want = chain ? torv::sim::exact::atan2(c.behaviour, f(1), f(1))
                             : torv::sim::exact::atan2(c.behaviour, f(2) - f(2), f(0.5f));
        EXPECT_EQ(m.slope_a.bits, want.bits);
        EXPECT_EQ(m.slope_b.bits, torv::sim::exact::atan2(c.behaviour, f(2) - f(2), f(1)).bits);
    }
}

TEST(SurfaceIndex, FlagBitOneMapsFourCodes) {
    Ground g{};
    for (auto [code, flags, expected] : std::vector<std::array<int, 3>>{
             {0, 2, 12}, {1, 2, 13}, {7, 2, 12}, {9, 2, 14}, {9, 0, 9}, {3, 2, 3}, {0, 1, 0}}) {
        g.material = static_cast<std::uint8_t>(code);
        g.flags = static_cast<std::uint8_t>(flags);
        EXPECT_EQ(surface_index(g), expected) << code << " " << flags;
    }
}

} // namespace
