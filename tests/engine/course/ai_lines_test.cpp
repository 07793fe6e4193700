/*
 * Checks how the AI lines of a course are read from bytes, how a line is sampled into positions,
 * and how a track frame turns a position into distance and offset and back. The parsing tests
 * build a valid section with the support helpers, overwrite single words in it and compare the
 * resulting values or error messages. The sampling tests skip the bytes and fill lines with
 * converted floats, so a sampling failure there does not point at the parser. Heights come in
 * last, from small roads whose surface is a plane, so the expected values can be worked out by
 * hand.
 */
#include "engine/course/ai_lines.h"

#include "engine/base/error.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

using torv::course::AiLine;
using torv::course::AiLines;
using torv::course::AiPoint;
using torv::course::Road;
using kelv::test::ai_point;
using kelv::test::CourseBytes;

// Only a FormatError becomes text; another exception type would escape and fail the test. Success
// gives "no error", so a section accepted by mistake shows up as a readable mismatch.
std::string parse_error(const CourseBytes& bytes) {
    try {
        (void)AiLines::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "no error";
}

AiPoint host(float x, float z, float radius = 0, bool arc = false) {
    AiPoint p;
    p.x = x;
    p.z = z;
    p.radius = radius;
    // Bit 0 of the flags is the arc bit that sample_arcs looks at; a radius given without it has
    // no effect.
    p.flags = arc ? 1u : 0u;
    return p;
}

// Seven entries exist even when none is supplied, so a line's index stays its place in the
// section.
TEST(AiLines, VersionSevenWithoutLinesHasSevenEmptyLines) {
    const AiLines lines = AiLines::parse(kelv::test::ai_lines_section({}));
    ASSERT_EQ(lines.lines.size(), 7u);
    for (const AiLine& line : lines.lines) {
        EXPECT_TRUE(line.points.empty());
        EXPECT_FALSE(line.closed);
    }
    EXPECT_EQ(lines.name, "");
}

TEST(AiLines, VersionEightCarriesAName) {
    CourseBytes bytes = kelv::test::ai_lines_section({{ai_point(1, 2)}}, 8, "ABC");
    EXPECT_EQ(AiLines::parse(bytes).name, "ABC");
    // The bytes are all still there; only the declared length shrinks. Sixty would be enough for
    // version 7, whose header takes 40, but not for the longer header of version 8.
    kelv::test::set_u32(bytes, 0, 60);
    EXPECT_EQ(parse_error(bytes), "AI lines: section too small");
}

TEST(AiLines, BadSectionsGiveTheirMessages) {
    EXPECT_EQ(parse_error(CourseBytes(39, 0)), "AI lines: section too small");
    CourseBytes bytes = kelv::test::ai_lines_section({{ai_point(1, 2), ai_point(3, 4)}});
    // Each group of patches starts from a fresh copy. Within a group the later patch overwrites
    // the same word, so only one thing is wrong at a time.
    CourseBytes b = bytes;
    kelv::test::set_u32(b, 4, 9);
    EXPECT_EQ(parse_error(b), "AI lines: bad header");
    b = bytes;
    kelv::test::set_u32(b, 0, static_cast<std::uint32_t>(b.size() + 1));
    EXPECT_EQ(parse_error(b), "AI lines: bad header");
    kelv::test::set_u32(b, 0, 39);
    EXPECT_EQ(parse_error(b), "AI lines: bad header");
    b = bytes;
    // Three bytes remain after this offset, one too few for the four-byte point count that starts
    // a line.
    kelv::test::set_u32(b, 16, static_cast<std::uint32_t>(b.size() - 3));
    EXPECT_EQ(parse_error(b), "AI lines: line offset out of range");
    // The largest offset guards the bounds check itself: adding the four bytes of the count in 32
    // bits would wrap to 3 and seem in range.
    kelv::test::set_u32(b, 16, 0xFFFFFFFF);
    EXPECT_EQ(parse_error(b), "AI lines: line offset out of range");
    b = bytes;
    // The first line's count sits right after the 40-byte header. It now claims three points where
    // two are stored.
    kelv::test::set_u32(b, 40, 3);
    EXPECT_EQ(parse_error(b), "AI lines: line too long");
    // 0x6666667 x 40 is 2^32 + 24, so a product cut to 32 bits would be 24 and would fit the
    // section.
    kelv::test::set_u32(b, 40, 0x6666667);  // 40 x n wraps in 32 bits
    EXPECT_EQ(parse_error(b), "AI lines: line too long");
    // A declared length shorter than the bytes bounds the lines.
    b = bytes;
    kelv::test::set_u32(b, 0, static_cast<std::uint32_t>(b.size() - 1));
    EXPECT_EQ(parse_error(b), "AI lines: line too long");
}

TEST(AiLines, PointsConvertFromFixedPoint) {
    kelv::test::AiLinePoint raw;
    raw.flags = 0x01020301;
    raw.x = 4096;
    raw.z = -2048;
    raw.aux = 0xDEADBEEF;
    raw.radius = 4096 * 3;
    raw.heading = 1024;
    kelv::test::AiLinePoint wrapped = raw;
    wrapped.heading = 0x7FFF0000 + 1024;  // only the signed low half counts
    const AiLines lines = AiLines::parse(kelv::test::ai_lines_section({{}, {raw, wrapped}}));
    ASSERT_EQ(lines.lines[1].points.size(), 2u);
    const AiPoint& p = lines.lines[1].points[0];
    // x changes sign on conversion and z does not: 4096 gives -1, while -2048 gives -0.5. The
    // heading is negated too, with 4096 units to a turn, so 1024 becomes minus a quarter turn.
    EXPECT_EQ(p.x, -1.0f);
    EXPECT_EQ(p.z, -0.5f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.radius, 3.0f);
    EXPECT_EQ(p.heading, -1.5707964f);
    EXPECT_EQ(p.flags, 0x01020301u);
    EXPECT_EQ(p.aux, 0xDEADBEEFu);
    EXPECT_EQ(p.x_word, 4096u);
    EXPECT_EQ(p.heading_word, 1024u);
    EXPECT_EQ(lines.lines[1].points[1].heading, -1.5707964f);
    // The raw word keeps its upper half although the converted heading ignores it.
    EXPECT_EQ(lines.lines[1].points[1].heading_word, 0x7FFF0400u);
}

TEST(AiLines, PointWordsAreReadAsStored) {
    CourseBytes bytes(44);
    // Byte i holds i + 1, so a value names its own offset. The heading's low byte 0x29 is 41,
    // hence offset 40, which is 36 into the point read from 4.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const torv::ByteView view(bytes);
    const torv::course::AiPointWords w = torv::course::read_ai_point_words(view, 4);
    EXPECT_EQ(w.flags, 0x08070605u);
    EXPECT_EQ(w.x, 0x0C0B0A09u);
    EXPECT_EQ(w.z, 0x100F0E0Du);
    EXPECT_EQ(w.aux, 0x18171615u);
    EXPECT_EQ(w.radius, 0x201F1E1Du);
    EXPECT_EQ(w.heading, 0x2C2B2A29u);
    // A point that would end one byte past the bytes is refused whole.
    EXPECT_THROW((void)torv::course::read_ai_point_words(view, 5), torv::FormatError);
}

TEST(AiLines, FourPointsCloseWithinTwoHundredFifty) {
    const auto line = [](float gap, int count) {
        std::vector<kelv::test::AiLinePoint> points{ai_point(0, 0), ai_point(500, 0), ai_point(500, 500)};
        // The last point lies straight above the first, so the gap is exactly the distance that
        // decides closing. With three points it replaces the third, and even a gap of 10 leaves
        // the line open.
        if (count == 4) points.push_back(ai_point(0, gap));
        else points[2] = ai_point(0, gap);
        return AiLines::parse(kelv::test::ai_lines_section({points})).lines[0].closed;
    };
    EXPECT_TRUE(line(249, 4));
    EXPECT_FALSE(line(250, 4));
    EXPECT_FALSE(line(10, 3));
}

TEST(AiLineSample, CatmullRomOfAnOpenTwoPointLine) {
    AiLine line;
    line.points = {host(0, 0), host(10, 0)};
    const auto samples = line.sample(4.0f);
    // Two whole steps of 4 fit into 10, so the span is cut into two steps of 5, and the end point
    // is added.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].x, 0.0f);
    EXPECT_FLOAT_EQ(samples[1].x, 5.0f);
    EXPECT_EQ(samples[2].x, 10.0f);
}

TEST(AiLineSample, CatmullRomOfAClosedLineWrapsWithoutARepeat) {
    AiLine line;
    line.points = {host(0, 0), host(10, 0), host(10, 10), host(0, 10)};
    line.closed = true;
    // A step longer than the spans still yields one sample for each of them.
    const auto samples = line.sample(100.0f);
    ASSERT_EQ(samples.size(), 4u);  // one per span, spans back to the start
    EXPECT_EQ(samples[3].x, 0.0f);
    EXPECT_EQ(samples[3].z, 10.0f);
    // Midway along the first span, the neighbours pull the curve outwards (to negative z).
    line.points[0].y = 0;
    const auto fine = line.sample(5.0f);
    ASSERT_EQ(fine.size(), 8u);
    EXPECT_FLOAT_EQ(fine[1].x, 5.0f);
    // Halfway, Catmull-Rom weighs the four points -1, 9, 9, -1 over 16. The outer two have z = 10
    // and the inner two z = 0, which gives -20 / 16.
    EXPECT_FLOAT_EQ(fine[1].z, -1.25f);
}

TEST(AiLineSample, StepsOfZeroOrNaNStayBounded) {
    AiLine line;
    line.points = {host(0, 0), host(10, 0), host(20, 0)};
    // The two samplers treat a zero step differently: this one runs up to the cap, while
    // sample_arcs falls back to one sample a span plus the end.
    EXPECT_EQ(line.sample(0.0f).size(), torv::course::kMaxSamples);
    EXPECT_EQ(line.sample(std::nanf("")).size(), 3u);
    EXPECT_EQ(line.sample_arcs(0.0f, false).size(), 3u);
    EXPECT_EQ(line.sample_arcs(std::nanf(""), false).size(), 3u);
    EXPECT_EQ(line.sample_arcs(1e-30f, false).size(), torv::course::kMaxSamples);
    line.points[1].x = std::numeric_limits<float>::infinity();
    EXPECT_LE(line.sample(1.0f).size(), torv::course::kMaxSamples);
    EXPECT_LE(line.sample_arcs(1.0f, true).size(), torv::course::kMaxSamples);
}

TEST(AiLineSample, ArcBitAndRadiusChooseStraightOrArc) {
    AiLine line;
    line.points = {host(0, 0, 3, true), host(10, 0)};
    auto samples = line.sample_arcs(1.0f, false);
    ASSERT_EQ(samples.size(), 11u);  // |r| <= L / 2: straight
    EXPECT_FLOAT_EQ(samples[3].x, 3.0f);
    EXPECT_EQ(samples[3].z, 0.0f);

    line.points[0].radius = 6;  // h = sqrt(36 - 25) = sqrt 11 from the chord
    samples = line.sample_arcs(1.0f, false);
    ASSERT_GT(samples.size(), 3u);
    EXPECT_NEAR(samples[0].x, 0.0f, 1e-5);
    EXPECT_NEAR(samples[0].z, 0.0f, 1e-5);
    // Centre (5, -sqrt 11): candidate 1 bulges to +z, the short way round.
    const float cz = -std::sqrt(11.0f);
    for (const auto& s : samples) {
        // The end point is left out of the tolerance checks because it must match the line's last
        // point exactly, as tested after the loop.
        if (&s == &samples.back()) break;
        EXPECT_NEAR(std::hypot(s.x - 5.0f, s.z - cz), 6.0f, 1e-4);
        EXPECT_GE(s.z, -1e-4f);
    }
    EXPECT_EQ(samples.back().x, 10.0f);
    // Half the chord over the radius is the sine of half the sweep. The arc is about 11.8 long, so
    // it gets 11 steps plus the end point.
    const float sweep = 2.0f * std::asin(5.0f / 6.0f);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(6.0f * sweep) + 1);

    line.points[0].flags = 0;  // without the arc bit the radius is ignored
    EXPECT_EQ(line.sample_arcs(1.0f, false).size(), 11u);
}

TEST(AiLineSample, ArcsFollowTheIncomingDirection) {
    // Alone, the arc of radius 6 from (10, 0) to (20, 0) takes the short way, bulging to +z.
    // Coming in along -x it goes on that way round: the long way, up over the far centre.
    const auto top = [](const std::vector<torv::course::Vec3>& samples) {
        float z = -1e30f;
        for (const auto& s : samples) z = std::max(z, s.z);
        return z;
    };
    AiLine line;
    line.points = {host(10, 0, 6, true), host(20, 0)};
    // Samples lie about a unit apart and can miss the summit by roughly 0.02, which the tolerance
    // of 0.05 allows for.
    EXPECT_NEAR(top(line.sample_arcs(1.0f, false)), 6.0f - std::sqrt(11.0f), 0.05);
    line.points = {host(20, 0), host(10, 0, 6, true), host(20, 0)};
    const auto samples = line.sample_arcs(1.0f, false);
    EXPECT_NEAR(top(samples), 6.0f + std::sqrt(11.0f), 0.05);
    // Ten samples for the straight, 25 for the long arc of about 25.9, and the end point.
    EXPECT_EQ(samples.size(), 10u + 25u + 1u);
}

TEST(TrackFrame, AtWrapsNegativeDistances) {
    Road road;
    // A square loop of side 25: length 100.
    road.checkpoints = {{0, 0, 0, 0, 0, 0, 0, 0}, {25, 0, 25, 0, 1, 0, 0, 0}, {25, 25, 25, 25, 2, 0, 0, 0}, {0, 25, 0, 25, 3, 0, 0, 0}};
    const torv::course::TrackFrame frame(road);
    ASSERT_EQ(frame.points.size(), 4u);
    EXPECT_EQ(frame.length, 100.0f);
    EXPECT_EQ(frame.distances, (std::vector<float>{0, 25, 50, 75}));
    // -1 folds to 99, which is 24 along the last side from (0, 25) back to the start, hence z = 1.
    const auto p = frame.at(-1.0f, 0.0f);
    const auto q = frame.at(99.0f, 0.0f);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.z, q.z);
    EXPECT_FLOAT_EQ(p.z, 1.0f);
    EXPECT_EQ(p.x, 0.0f);
    // A frame without points answers with zero instead of dividing by its length or indexing its
    // points.
    EXPECT_EQ(torv::course::TrackFrame().at(5, 5).x, 0.0f);
}

TEST(TrackFrame, ProjectAndAtAreInverse) {
    Road road;
    road.checkpoints = {{0, 0, 0, 0, 0, 0, 0, 0}, {100, 0, 100, 0, 1, 0, 0, 0}, {100, 80, 100, 80, 2, 0, 0, 0}};
    const torv::course::TrackFrame frame(road);
    float distance = 0, offset = 0;
    frame.project(30, 4, distance, offset);  // left of the first segment, which heads along +x
    EXPECT_FLOAT_EQ(distance, 30.0f);
    EXPECT_FLOAT_EQ(offset, -4.0f);
    const auto back = frame.at(distance, offset);
    EXPECT_FLOAT_EQ(back.x, 30.0f);
    EXPECT_FLOAT_EQ(back.z, 4.0f);
    frame.project(30, -4, distance, offset);
    EXPECT_FLOAT_EQ(offset, 4.0f);
    // The second segment starts at 100 and heads along +z, so 40 along it is 140. Offsets are
    // positive to the -z side when heading +x, and to the +x side when heading +z.
    frame.project(104, 40, distance, offset);
    EXPECT_FLOAT_EQ(distance, 140.0f);
    EXPECT_FLOAT_EQ(offset, 4.0f);
}

TEST(AiLines, LoadedHeightsComeFromTheRoad) {
    const Road road = Road::parse(kelv::test::flat_vxrw(4, 4, 10.0f, 2, 0, 0, 0.0f, 0.25f, 2.0f).bytes());
    AiLines lines = AiLines::parse(kelv::test::ai_lines_section({{ai_point(5, 8), ai_point(60, 8)}}));
    // A height set beforehand shows whether a miss leaves the point alone or clears it.
    lines.lines[0].points[1].y = 7.0f;
    lines.project(road);
    // The road rises by 0.25 per unit of z from 2, so z = 8 gives 4.
    EXPECT_FLOAT_EQ(lines.lines[0].points[0].y, 4.0f);
    EXPECT_EQ(lines.lines[0].points[1].y, 7.0f);  // off the road: kept
}

TEST(AiLineSample, OnTheRoadSetsHeightsAndTellsLoopsFromTheFrame) {
    kelv::test::Vxrw spec = kelv::test::flat_vxrw(4, 4, 10.0f, 2, 0, 0, 0.1f, 0.0f, 1.0f);
    spec.checkpoints = {{5, 5, 5, 5, 0, 0, 0, 0}, {35, 5, 35, 5, 1, 0, 0, 0}, {35, 35, 35, 35, 2, 0, 0, 0}, {5, 35, 5, 35, 3, 0, 0, 0}};
    const Road road = Road::parse(spec.bytes());
    AiLine line;
    line.points = {host(5, 5), host(35, 5), host(35, 35), host(5, 35), host(5, 20)};
    // The line's closed flag is not set in this test; the overload taking a road decides from the
    // frame. The points cover 105 of its 120 and stop 15 short of the start.
    const auto loop = line.sample(road, 5.0f);
    // Going round the frame most of the way and ending near the start: closed, so no last point.
    ASSERT_EQ(loop.size(), 6u + 6u + 6u + 3u + 3u);
    EXPECT_FLOAT_EQ(loop[0].y, 1.5f);
    EXPECT_FLOAT_EQ(loop[3].y, 3.0f);
    // The spans are straight here. A Catmull-Rom closing span would be bent by the neighbour at x
    // = 35 and leave x = 5.
    EXPECT_EQ(loop.back().x, 5.0f);
    EXPECT_NEAR(loop.back().z, 10.0f, 1e-4);

    line.points.resize(3);  // a third of the way: open, ends on its last point
    const auto open = line.sample(road, 5.0f);
    ASSERT_EQ(open.size(), 6u + 6u + 1u);
    EXPECT_EQ(open.back().z, 35.0f);
    EXPECT_FLOAT_EQ(open.back().y, 4.5f);
}

} // namespace

namespace {

TEST(AiLines, EveryCutFailsWithAMessage) {
    const CourseBytes bytes = kelv::test::ai_lines_section({{ai_point(1, 2), ai_point(3, 4)}, {}, {ai_point(5, 6)}}, 8, "NAME");
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CourseBytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string message = parse_error(part);
        EXPECT_TRUE(message == "AI lines: section too small" || message == "AI lines: bad header") << cut << ": " << message;
        // With the declared length mended to the cut, the lines that no longer fit are refused.
        if (cut >= 72) {
            // From 72 bytes on the version 8 header is whole, so the mended length passes the
            // header checks and the line checks must catch the cut. They do so for the last byte
            // too, since the final line's points reach the end of the section.
            kelv::test::set_u32(part, 0, static_cast<std::uint32_t>(cut));
            const std::string mended = parse_error(part);
            EXPECT_TRUE(mended == "AI lines: line offset out of range" || mended == "AI lines: line too long") << cut << ": " << mended;
        }
    }
}

} // namespace
