/*
 * Checks the track built from a course's road: how it is loaded, how a point is matched to the
 * surface, centre line and walls, and what happens with damaged or extreme data. Most tests
 * describe a tiny road in a Vxrw, which track_of() turns into bytes, parses and hands to a Track,
 * so the parser is exercised too. Others spoil the parsed Road before building, or pass a whole
 * course file. A surface lookup goes through a grid, either the road's own or one built when that
 * cannot be used, and many tests first pin down which of the two answers.
 */
#include "engine/third_game_race/track.h"

#include "engine/base/error.h"
#include "engine/base/region.h"
#include "engine/vfs/vfs.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::test::Vxrw;
using torv::track::Surface;
using torv::track::Track;

// As a ceiling it hides nothing, so a probe then finds the highest surface at its point.
constexpr float kInf = std::numeric_limits<float>::infinity();

std::unique_ptr<Track> track_of(const Vxrw& v, torv::course::AiLines lines = {}) {
    return std::make_unique<Track>(torv::course::Road::parse(v.bytes()), std::move(lines), "test");
}

// Takes a road that is already parsed, so a test can damage single fields after parsing.
std::unique_ptr<Track> track_of(torv::course::Road road) {
    return std::make_unique<Track>(std::move(road), torv::course::AiLines{}, "test");
}

// A level square whose two triangles share the diagonal from its far z corner to its far x corner.
// Both carry the same surface and flag words.
Vxrw::Segment square(float x0, float z0, float size, float y, std::uint32_t surface, std::uint32_t flags = 0) {
    Vxrw::Segment s;
    s.vertices = {{x0, y, z0, 0}, {x0, y, z0 + size, 0}, {x0 + size, y, z0, 0}, {x0 + size, y, z0 + size, 0}};
    s.triangles = {{0, 1, 2, surface, flags}, {2, 1, 3, surface, flags}};
    return s;
}

// Gives back the message of a FormatError. Any other exception passes through and fails the test,
// and "no error" matches none of the expected texts.
std::string format_error(const std::function<void()>& run) {
    try {
        run();
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "no error";
}

std::vector<std::uint8_t> course_with(const Vxrw& road, const kelv::test::CourseBytes* ai = nullptr) {
    // The road goes in section 28 and the AI lines, when given, in section 31. Without them that
    // section is absent, not empty.
    std::map<int, kelv::test::CourseBytes> sections{{1, kelv::test::bytes_of("VXM1")}, {28, road.bytes()}};
    if (ai) sections[31] = *ai;
    return kelv::test::course_file(sections);
}

TEST(TrackLoad, MissingCourseFileNamesThePathTried) {
    torv::Vfs vfs(nullptr);
    // The expected path is built with the file system's own language, so the message must name the
    // very file the loader looked for.
    const std::string path = torv::RegionData{}.course_path("nowhere", vfs.language());
    EXPECT_EQ(format_error([&] { Track::load(vfs, "nowhere"); }), "track: missing course file " + path);
}

TEST(TrackLoad, ReadsACourseFileFromAModFolder) {
    kelv::test::TempDir dir;
    const auto folder = dir.path() / "mods" / "course" / "files" / "courses" / "EU";
    std::filesystem::create_directories(folder);
    std::ofstream(dir.path() / "mods" / "course" / "mod.ini") << "[mod]\nname = Course\n";
    const std::vector<std::uint8_t> bytes = course_with(kelv::test::strip_vxrw(4));
    std::ofstream(folder / "ring", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // There is no base source behind this file system, so the course can only come from the mod
    // folder. The mods have to be scanned before the load.
    torv::Vfs vfs(nullptr);
    vfs.scan_mods((dir.path() / "mods").string(), nullptr);

    const std::unique_ptr<Track> track = Track::load(vfs, "ring");
    EXPECT_EQ(track->name, "ring");
    EXPECT_FLOAT_EQ(track->length, 40.0f);
    // The strip has four pieces of length 10, so x = 15 lies in the second one, index 1.
    EXPECT_EQ(track->probe(15, 5, kInf).segment, 1);
}

TEST(TrackLoad, CourseWithoutARoadIsRefused) {
    // Only section 28 counts as the road, so two other sections are not enough.
    const auto bytes = kelv::test::course_file({{1, kelv::test::bytes_of("VXM1")}, {5, kelv::test::bytes_of("abcd")}});
    EXPECT_EQ(format_error([&] { Track::from_course_file(bytes, "x"); }), "track: course has no VXRW road");
}

TEST(TrackLoad, CourseWithoutAiLinesHasNoRacingLine) {
    const auto bytes = course_with(kelv::test::strip_vxrw(4));
    const std::unique_ptr<Track> track = Track::from_course_file(bytes, "x");
    // The range takes in the default, -1, and an index past the last expected line. None may throw
    // or invent a line.
    for (int line : {-1, 0, 1, 5, 6}) EXPECT_TRUE(track->racing_line(line, 1.0f).empty()) << line;
    EXPECT_TRUE(track->drivers.empty());
}

TEST(TrackLoad, CutCourseFilesFailWithFormatErrorsOnly) {
    kelv::test::Vxrw road = kelv::test::walled_strip_vxrw(3);
    road.markers = {{2, 5.0f}};
    const kelv::test::CourseBytes ai = kelv::test::ai_lines_section({{kelv::test::ai_point(1, 5), kelv::test::ai_point(29, 5)}});
    const auto bytes = course_with(road, &ai);
    int loaded = 0;
    // Every shorter length is tried. The part is copied to a buffer of exactly that size, so a
    // read past the cut leaves the allocation and a memory checker can see it. Any exception other
    // than FormatError fails the test.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            const std::unique_ptr<Track> track = Track::from_course_file(part, "cut");
            ASSERT_TRUE(track);
            ++loaded;
        } catch (const torv::FormatError&) {
        }
    }
    // Some cuts may still load, but at least one must be refused. Otherwise the loop would prove
    // nothing.
    EXPECT_LT(loaded, static_cast<int>(bytes.size()));
    EXPECT_TRUE(Track::from_course_file(bytes, "whole"));
}

TEST(TrackIndex, RoadGridHoldingEveryTriangleIsUsed) {
    // "game" means the road's own grid is in use, and "built" that the track made a new one from
    // the triangles.
    EXPECT_STREQ(track_of(kelv::test::strip_vxrw(4))->index_source(), "game");
}

TEST(TrackIndex, RoadGridWithWrongStartCountIsReplaced) {
    torv::course::Road road = torv::course::Road::parse(kelv::test::strip_vxrw(4).bytes());
    // Repeating the last start keeps the starts in order and within the references, so the count
    // alone is wrong.
    road.grid.cell_refs.push_back(road.grid.cell_refs.back());
    EXPECT_STREQ(track_of(std::move(road))->index_source(), "built");
}

TEST(TrackIndex, RoadGridMissingATriangleIsReplaced) {
    Vxrw v = kelv::test::strip_vxrw(4);
    // The third cell now lists one triangle only. A grid that misses a triangle would let cars
    // fall through there, so it must be dropped as a whole.
    v.grid.cells[2][0].triangles = {0};
    const std::unique_ptr<Track> track = track_of(v);
    EXPECT_STREQ(track->index_source(), "built");
    // The hit at x = 27, inside the cell that was cut down, shows that the replacement covers the
    // piece again.
    EXPECT_TRUE(track->probe(27, 8, kInf).hit);
}

TEST(TrackIndex, UntrustworthyRoadGridsAreReplaced) {
    struct Case {
        const char* name;
        void (*spoil)(torv::course::RoadGrid&);
    };
    const Case cases[] = {
        {"decreasing starts", [](torv::course::RoadGrid& g) { g.cell_refs[1] = g.cell_refs[2] + 1; }},
        {"starts past the references", [](torv::course::RoadGrid& g) { g.cell_refs.back() += 5; }},
        {"missing segment", [](torv::course::RoadGrid& g) { g.refs[0].segment = 77; }},
        {"missing triangle", [](torv::course::RoadGrid& g) { g.refs[0].triangle = 9; }},
    };
    for (const Case& c : cases) {
        // The road is parsed afresh for each case, so one kind of damage does not carry over to
        // the next.
        torv::course::Road road = torv::course::Road::parse(kelv::test::strip_vxrw(4).bytes());
        c.spoil(road.grid);
        const std::unique_ptr<Track> track = track_of(std::move(road));
        EXPECT_STREQ(track->index_source(), "built") << c.name;
        // The first and last pieces must both be found, so the built grid spans the strip and took
        // nothing from the damaged one.
        EXPECT_EQ(track->probe(5, 5, kInf).segment, 0) << c.name;
        EXPECT_EQ(track->probe(35, 5, kInf).segment, 3) << c.name;
    }
}

TEST(TrackIndex, UniformUnevenAndBuiltGridsAnswerAlike) {
    Vxrw base = kelv::test::flat_vxrw(10, 6, 4.0f, 3, -20.0f, -12.0f, 0.05f, -0.1f, 1.0f);
    Vxrw uniform = base, uneven = base;
    // The same triangles get two grids: one with even steps of 10, one with cells as narrow as
    // 0.5. The base road keeps none, so the track builds its own.
    kelv::test::cover_every_triangle(uniform, {-20, -10, 0, 10, 20}, {-12, -2, 8, 18});
    kelv::test::cover_every_triangle(uneven, {-20, -13, 1.5f, 2, 20}, {-12, 11.25f, 12});
    const auto a = track_of(uniform), b = track_of(uneven), c = track_of(base);
    ASSERT_STREQ(a->index_source(), "game");
    ASSERT_STREQ(b->index_source(), "game");
    ASSERT_STREQ(c->index_source(), "built");
    int hits = 0;
    // The steps do not divide the cell sizes, so the points fall at many different places inside
    // the cells. The range runs 2 units past the road on each side to compare misses as well.
    for (float x = -22.0f; x <= 22.0f; x += 0.37f)
        for (float z = -14.0f; z <= 14.0f; z += 0.41f) {
            const torv::track::TrackProbe pa = a->probe(x, z, kInf), pb = b->probe(x, z, kInf), pc = c->probe(x, z, kInf);
            ASSERT_EQ(pa.hit, pb.hit) << x << " " << z;
            ASSERT_EQ(pa.hit, pc.hit) << x << " " << z;
            if (!pa.hit) continue;
            ++hits;
            // The same triangle must answer in all three, so heights are compared exactly. Only
            // the check against the plane's formula needs a tolerance.
            EXPECT_EQ(pa.height, pb.height);
            EXPECT_EQ(pa.height, pc.height);
            EXPECT_EQ(pa.segment, pb.segment);
            EXPECT_EQ(pa.segment, pc.segment);
            EXPECT_NEAR(pa.height, 0.05f * x - 0.1f * z + 1.0f, 1e-4f);
        }
    // Guards against a loop in which everything misses, which would otherwise pass.
    EXPECT_GT(hits, 2000);
}

TEST(TrackProbe, FlatTriangleGivesItsPlaneAndWords) {
    Vxrw v;
    // A square far away takes index 0, so a found segment of 1 cannot be a default.
    v.segments.push_back(square(-50, -50, 10, 9, 0));
    Vxrw::Segment s;
    s.vertices = {{0, 2, 0, 0}, {0, 2, 10, 0}, {10, 2, 0, 0}};
    s.triangles = {{0, 1, 2, 3, 1}};
    v.segments.push_back(s);
    const auto track = track_of(v);
    const torv::track::TrackProbe p = track->probe(2, 3, kInf);
    EXPECT_TRUE(p.hit);
    EXPECT_FLOAT_EQ(p.height, 2.0f);
    EXPECT_FLOAT_EQ(p.normal.x, 0);
    EXPECT_FLOAT_EQ(p.normal.y, 1);
    EXPECT_FLOAT_EQ(p.normal.z, 0);
    // The words are packed together: the flags, 1, in the second byte and the surface, 3, in the
    // lowest.
    EXPECT_EQ(p.surface, 0x0103u);
    EXPECT_EQ(p.segment, 1);
    // (8, 8) is inside the triangle's bounding box but beyond its slanted edge, where x + z is 10.
    // A miss still has a usable upward normal, and its segment is -1.
    const torv::track::TrackProbe miss = track->probe(8, 8, kInf);
    EXPECT_FALSE(miss.hit);
    EXPECT_EQ(miss.segment, -1);
    EXPECT_EQ(miss.surface, 0u);
    EXPECT_FLOAT_EQ(miss.normal.y, 1);
    // The surface is at 2, above the ceiling of 1.5, so it does not count.
    EXPECT_FALSE(track->probe(2, 3, 1.5f).hit);
}

TEST(TrackProbe, SlopedTriangleNormalPointsUpAndAway) {
    Vxrw v;
    Vxrw::Segment s;
    // Rising 1 in x over 1: the normal leans toward -x.
    s.vertices = {{0, 0, 0, 0}, {10, 10, 0, 0}, {0, 0, 10, 0}};
    s.triangles = {{0, 1, 2, 0, 0}};
    v.segments.push_back(s);
    const torv::track::TrackProbe p = track_of(v)->probe(2, 2, kInf);
    ASSERT_TRUE(p.hit);
    // The surface rises as fast as x, so the height at x = 2 is 2.
    EXPECT_NEAR(p.height, 2.0f, 1e-5f);
    EXPECT_NEAR(p.normal.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(p.normal.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(p.normal.z, 0, 1e-6f);
}

TEST(TrackProbe, GameIndexMissesOutsideItsGrid) {
    Vxrw v;
    Vxrw::Segment s;
    s.vertices = {{0, 1, 0, 0}, {100, 1, 0, 0}, {0, 1, 100, 0}};
    s.triangles = {{0, 1, 2, 0, 0}};
    v.segments.push_back(s);
    // The grid's last lines are at 99, while the triangle reaches 100.
    kelv::test::cover_every_triangle(v, {0, 99}, {0, 99});
    const auto track = track_of(v);
    ASSERT_STREQ(track->index_source(), "game");
    EXPECT_TRUE(track->probe(50, 10, kInf).hit);
    // The point is on the triangle, as 99.5 + 0.2 is below 100, but outside the grid. The road's
    // own grid is kept and no search is made beyond it.
    EXPECT_FALSE(track->probe(99.5f, 0.2f, kInf).hit);
}

TEST(TrackProbe, BuiltGridReachesTheFarEdgeOfTheRoad) {
    // A road 0..20 wide: the far cells (x and z from 15) must lie inside the built grid.
    Vxrw v;
    v.segments.push_back(square(0, 0, 20, 4, 0));
    const auto track = track_of(v);
    ASSERT_STREQ(track->index_source(), "built");
    // 14.5 and 15 lie on both sides of where the far cells begin, and 19.9 is just inside the
    // edge. Each is tried along the diagonal and along both axes.
    for (const float at : {1.0f, 14.5f, 15.0f, 18.0f, 19.9f}) {
        EXPECT_TRUE(track->probe(at, at, kInf).hit) << at;
        EXPECT_TRUE(track->probe(at, 10, kInf).hit) << at;
        EXPECT_TRUE(track->probe(10, at, kInf).hit) << at;
    }
    EXPECT_FLOAT_EQ(track->probe(19, 19, kInf).height, 4.0f);
}

TEST(TrackProbe, StackedSurfacesAnswerByCeiling) {
    Vxrw v;
    v.segments = {square(0, 0, 10, 0, 0), square(0, 0, 10, 5, 1)};
    const auto track = track_of(v);
    // With a ceiling of 3 the upper square at 5 is ignored and the one below answers. This is how
    // a car under a bridge stays on its own road.
    EXPECT_FLOAT_EQ(track->probe(3, 4, 3).height, 0.0f);
    EXPECT_EQ(track->probe(3, 4, 3).segment, 0);
    EXPECT_FLOAT_EQ(track->probe(3, 4, kInf).height, 5.0f);
    EXPECT_EQ(track->probe(3, 4, kInf).segment, 1);
}

TEST(TrackProbe, DegenerateAndBrokenTrianglesAreNeverFound) {
    Vxrw v;
    Vxrw::Segment s;
    // The first three vertices lie on one line, so the first triangle has no area. The second is a
    // proper one covering z greater than x.
    s.vertices = {{0, 0, 0, 0}, {5, 0, 5, 0}, {10, 0, 10, 0}, {0, 0, 10, 0}};
    s.triangles = {{0, 1, 2, 0, 0}, {0, 2, 3, 0, 0}};
    v.segments.push_back(s);
    torv::course::Road road = torv::course::Road::parse(v.bytes());
    const auto line = track_of(v);
    EXPECT_FALSE(line->probe(6, 4, kInf).hit);
    EXPECT_TRUE(line->probe(2, 8, kInf).hit);
    // A vertex index past the segment's list must drop the triangle without being followed. The
    // point hit just before now misses.
    road.segments[0].triangles[1].i2 = 999;
    const auto broken = track_of(std::move(road));
    EXPECT_FALSE(broken->probe(2, 8, kInf).hit);
}

TEST(TrackProbe, FarAndNanPointsMiss) {
    const auto track = track_of(kelv::test::walled_strip_vxrw(4));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Turning NaN or such large values into a cell number is undefined in C++, so the range has to
    // be checked while they are still floats.
    for (float x : {nan, 1e30f, -1e30f, kInf}) {
        EXPECT_FALSE(track->probe(x, 5, kInf).hit) << x;
        EXPECT_FALSE(track->probe(5, x, kInf).hit) << x;
        EXPECT_FALSE(track->probe_or_ground(x, x, kInf).hit) << x;
        EXPECT_FALSE(track->wall_contact({x, 2, 5}, 1).hit) << x;
        EXPECT_FLOAT_EQ(track->locate({x, 2, x}, -1, 150).distance, 0) << x;
        EXPECT_FLOAT_EQ(track->locate({x, 2, x}, 10, 150).offset, 0) << x;
    }
    EXPECT_FALSE(track->wall_contact({1, 2, 5}, nan).hit);
    EXPECT_TRUE(track->racing_line(-1, nan).empty());
}

TEST(TrackProbe, GroundEstimateComesFromTheNearestVertex) {
    Vxrw v;
    v.segments = {square(0, 0, 10, 0, 0), square(20, 0, 10, 7, 0)};
    v.checkpoints = {{0, 0, 0, 10, 0, -1, 0, 0}, {20, 0, 20, 10, 10, -1, 0, 0}};
    v.head_real = 40;
    const auto track = track_of(v);
    const torv::track::TrackProbe p = track->probe_or_ground(17, 5, kInf);
    EXPECT_FALSE(p.hit);
    // The nearest vertices, at x = 20, are about 5.8 away, against 8.6 for those at x = 10. The
    // estimate therefore takes the height 7 but still reports no hit.
    EXPECT_FLOAT_EQ(p.height, 7.0f);
    // A vertex above the ceiling loses to a farther one below it.
    EXPECT_FLOAT_EQ(track->probe_or_ground(17, 5, 3).height, 0.0f);
    // Nothing within 24 units and an infinite ceiling: the empty place's height.
    EXPECT_FLOAT_EQ(track->probe_or_ground(200, 5, kInf).height, 0.0f);
    // With a finite ceiling the centre line answers.
    EXPECT_FLOAT_EQ(track->probe_or_ground(200, 5, 3).height, 7.0f);
}

TEST(TrackLine, ZeroLapLengthComesFromTheCheckpointsAndZeroDirectionsFromChords) {
    Vxrw v;
    // The gates are added from last to first, so the track has to sort them by distance before
    // anything else works.
    for (int i = 199; i >= 0; --i) {
        const float d = 15.0f * static_cast<float>(i);
        v.checkpoints.push_back({d, -5, d, 5, d, 0, 0, 0});
    }
    const auto track = track_of(v);
    // The last gate is at 2985 and the lap comes out at 3000, which leaves a closing leg of 15
    // back to the first.
    EXPECT_FLOAT_EQ(track->length, 3000.0f);
    ASSERT_EQ(track->checkpoints.size(), 200u);
    EXPECT_FLOAT_EQ(track->checkpoints.front().distance, 0);
    // With no direction stored, the gate takes that of the chord to the next one, +x. A positive
    // offset then points toward -z.
    const torv::sim::Vec3 p = track->point_at(15, 1);
    EXPECT_FLOAT_EQ(p.x, 15);
    EXPECT_FLOAT_EQ(p.z, -1);
    // The last chord turns back to the first point.
    const torv::sim::Vec3 last = track->point_at(2985, 1);
    // The direction here is -x, so the same offset of 1 lands on the other side, at z = 1.
    EXPECT_FLOAT_EQ(last.x, 2985);
    EXPECT_FLOAT_EQ(last.z, 1);
}

TEST(TrackLine, FirstGateMovesToTheMiddleOfItsDrivableRun) {
    // The gate runs across z at x = 0 with the direction +x, so an offset t across is z = -t.
    Vxrw v;
    // The middle square is tarmac from z = -4 to 6, with grass on both sides. The grass is 0.01
    // lower, so the tarmac is on top where the squares meet.
    v.segments = {square(-5, -4, 10, 0, 0), square(-5, 6, 10, -0.01f, 2), square(-5, -14, 10, -0.01f, 2)};
    v.checkpoints.push_back({0, -10, 0, 10, 0, -1, 0, 0});
    const auto track = track_of(v);
    const torv::sim::Vec3 p = track->point_at(0, 0);
    EXPECT_FLOAT_EQ(p.x, 0);
    // The gate itself is centred on z = 0, but the middle of -4 to 6 is 1.
    EXPECT_FLOAT_EQ(p.z, 1);
    EXPECT_FLOAT_EQ(p.y, 0);
}

TEST(TrackLine, HugeGatesAreScannedInBoundedTime) {
    Vxrw v = kelv::test::strip_vxrw(4);
    // At this size a fixed step across the gate would never finish, since adding a small step to
    // -1e30 does not change a float.
    for (auto& c : v.checkpoints) {
        c[1] = -1e30f;
        c[3] = 1e30f;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto track = track_of(v);
    // The limit is generous, as it only has to tell a bounded scan from an endless one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(std::isfinite(track->point_at(15, 0).z));
}

TEST(TrackLine, LocateFindsDistanceAndOffsetAlongTheStrip) {
    const auto track = track_of(kelv::test::strip_vxrw(4, 10, 2));
    // The line is at x = 40 (distance 0); x = 10 .. 40 is distance x.
    struct Case {
        float x, z, hint, window, distance, offset;
    };
    const Case cases[] = {
        {12.5f, 5, -1, 150, 12.5f, 0},
        {12.5f, 3, -1, 150, 12.5f, 2},
        {37.5f, 8, 30, 150, 37.5f, -3},
        {25, 5, 5, 3, 25, 0},  // nothing within the window: all legs
    };
    // The strip's middle is z = 5 and offsets grow toward -z, so z = 3 gives 2 and z = 8 gives -3.
    // In the last case the hint covers only 2 to 8, so x = 25 is found by going through all legs.
    for (const Case& c : cases) {
        const torv::track::TrackPlace place = track->locate({c.x, 2, c.z}, c.hint, c.window);
        EXPECT_NEAR(place.distance, c.distance, 1e-4f) << c.x;
        EXPECT_NEAR(place.offset, c.offset, 1e-4f) << c.x;
        EXPECT_NEAR(place.direction.x, 1, 1e-6f) << c.x;
    }
}

TEST(TrackLine, NearestLegLeavesTheWindowOnlyWhenSixtyAway) {
    // Far beside the road no gate pass answers. Hinted at 35 with a window of 3 only the leg
    // from x = 30 to the line at x = 40 is in reach.
    const auto track = track_of(kelv::test::strip_vxrw(4, 10, 2));
    // The nearest point in reach is (30, 5), about 35 away. That is under 60, so the leg is kept
    // although x = 25 would be closer.
    const torv::track::TrackPlace near = track->locate({25, 2, 40}, 35, 3);
    EXPECT_FLOAT_EQ(near.distance, 30);
    EXPECT_FLOAT_EQ(near.point.x, 30);
    // From z = 80 the same point is about 75 away, so the search opens to all legs and finds x =
    // 25. The offset is 5 - 80 = -75.
    const torv::track::TrackPlace far = track->locate({25, 2, 80}, 35, 3);
    EXPECT_FLOAT_EQ(far.point.x, 25);
    EXPECT_FLOAT_EQ(far.distance, 25);
    EXPECT_FLOAT_EQ(far.offset, -75);
}

TEST(TrackPose, GridPoseClampsTheSlotAndTurnsTheHeading) {
    Vxrw v = kelv::test::strip_vxrw(4, 10, 2);
    // The slots claim a height of 9 while the road is at 2. The pose must take its height from the
    // road.
    v.grid_slots = {{5, 9, 5, 0.5f}, {15, 9, 5, 1.0f}, {25, 9, 5, -1.0f}};
    const auto track = track_of(v);
    struct Case {
        int slot;
        float x, heading;
    };
    // Slot 7 is past the end and becomes the last one, and -3 becomes the first.
    for (const Case& c : {Case{1, 15, 1.0f}, Case{7, 25, -1.0f}, Case{-3, 5, 0.5f}}) {
        const torv::track::TrackPose pose = track->grid_pose(c.slot);
        // The pose's heading is the slot's plus half a turn, and it is not wrapped: 1.0 becomes
        // about 4.14.
        const float h = c.heading + 3.1415927f;
        EXPECT_FLOAT_EQ(pose.position.x, c.x) << c.slot;
        EXPECT_FLOAT_EQ(pose.position.y, 2.0f) << c.slot;
        EXPECT_FLOAT_EQ(pose.heading, h) << c.slot;
        EXPECT_FLOAT_EQ(pose.forward.x, -std::sin(h)) << c.slot;
        EXPECT_FLOAT_EQ(pose.forward.z, -std::cos(h)) << c.slot;
        // The rotation holds half the heading, as a quaternion about the y axis does: its cosine
        // in entry 0 and its sine in entry 2.
        EXPECT_FLOAT_EQ(pose.rotation[0], std::cos(h / 2)) << c.slot;
        EXPECT_FLOAT_EQ(pose.rotation[2], std::sin(h / 2)) << c.slot;
    }
}

TEST(TrackPose, NoSlotsGiveTheCentrePoseAtTheLine) {
    const auto track = track_of(kelv::test::strip_vxrw(4, 10, 2));
    const torv::track::TrackPose pose = track->grid_pose(0);
    const torv::track::TrackPose centre = track->centre_pose(0);
    // The strip's first gate is at x = 40, and the wrap leg back to x = 10 points toward -x.
    EXPECT_NEAR(pose.position.x, 40.0f, 1e-5f);
    EXPECT_NEAR(pose.position.z, 5.0f, 1e-5f);
    EXPECT_EQ(pose.position.y, centre.position.y);
    EXPECT_NEAR(pose.forward.x, -1.0f, 1e-6f);
    // This is a quarter turn. With forward equal to (-sin, -cos) of the heading, it points toward
    // -x, as the line above expects.
    EXPECT_NEAR(pose.heading, std::atan2(1.0f, -0.0f), 1e-6f);
    EXPECT_EQ(pose.heading, centre.heading);
    EXPECT_EQ(pose.position.x, centre.position.x);
}

TEST(TrackRacingLine, DefaultLineSkipsLinesThreeAndFour) {
    using kelv::test::ai_point;
    const std::vector<kelv::test::AiLinePoint> three{ai_point(3, 3), ai_point(30, 3)};
    const std::vector<kelv::test::AiLinePoint> four{ai_point(4, 4), ai_point(30, 4)};
    const std::vector<kelv::test::AiLinePoint> five{ai_point(5, 5), ai_point(30, 5)};
    // Three empty lines fill indexes 0 to 2, so the others land on 3, 4 and 5. The z of each
    // equals its index, which makes the chosen line visible in its first point.
    const auto section = kelv::test::ai_lines_section({{}, {}, {}, three, four, five});
    const auto track = Track::from_course_file(course_with(kelv::test::strip_vxrw(4), &section), "x");
    const std::vector<torv::sim::Vec3> line = track->racing_line(-1, 5);
    // Stops the test here if the line is too short, since front() on an empty vector is undefined.
    ASSERT_GE(line.size(), 2u);
    EXPECT_FLOAT_EQ(line.front().z, 5);
    EXPECT_FLOAT_EQ(line.front().y, 2);
    EXPECT_FALSE(track->racing_line(3, 5).empty());
    const auto without = kelv::test::ai_lines_section({{}, {}, {}, three, four});
    EXPECT_TRUE(Track::from_course_file(course_with(kelv::test::strip_vxrw(4), &without), "x")->racing_line(-1, 5).empty());
    // A step below the floor is raised instead of sampling without end.
    EXPECT_EQ(track->racing_line(5, 0.0f).size(), track->racing_line(5, torv::track::kMinLineStep).size());
}

Vxrw walled(std::vector<std::pair<std::array<float, 3>, std::uint32_t>> points) {
    // The strip lies at height 0, level with the wall points used in most of these tests.
    Vxrw v = kelv::test::strip_vxrw(4, 10, 0);
    v.wall_points = std::move(points);
    return v;
}

// Keeps the low 16 bits of a signed value, so -2 becomes 0xFFFE. The upper half stays clear
// because it has a meaning of its own: the number of edges to skip.
std::uint32_t low(int n) { return static_cast<std::uint32_t>(n) & 0xFFFFu; }

TEST(TrackWalls, GroupsFollowTheirWords) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::array<float, 3>, std::uint32_t>> points;
        std::vector<std::pair<std::size_t, bool>> lines;  // size, closed
    };
    // A line's first word is its number of points. A last word of minus that number closes the
    // line, but not one of two points, whose closing edge would only repeat the first. In the
    // third case 2 and 3 split five points into an open pair and a closed triangle. A count of 0,
    // or one past the end, takes the points that remain.
    const Case cases[] = {
        {"two points ending -2", {{{0, 0, 0}, 2}, {{10, 0, 0}, low(-2)}}, {{2, false}}},
        {"closed square", {{{0, 0, 0}, 4}, {{0, 0, 10}, 0}, {{10, 0, 10}, 0}, {{10, 0, 0}, low(-4)}}, {{4, true}}},
        {"open then closed", {{{0, 0, 0}, 2}, {{5, 0, 0}, 0}, {{0, 0, 2}, 3}, {{1, 0, 3}, 0}, {{2, 0, 2}, low(-3)}},
         {{2, false}, {3, true}}},
        {"count 0 takes the rest", {{{0, 0, 0}, 0}, {{5, 0, 0}, 7}, {{6, 0, 0}, 0}}, {{3, false}}},
        {"count past the end", {{{0, 0, 0}, 2}, {{5, 0, 0}, 0}, {{6, 0, 0}, 9}, {{7, 0, 0}, 0}}, {{2, false}, {2, false}}},
    };
    for (const Case& c : cases) {
        const auto track = track_of(walled(c.points));
        // Stops before the loop indexes walls that are not there.
        ASSERT_EQ(track->walls.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(track->walls[i].points.size(), c.lines[i].first) << c.name;
            EXPECT_EQ(track->walls[i].closed, c.lines[i].second) << c.name;
        }
    }
}

TEST(TrackWalls, ClosedLineHasAnEdgeBackToItsStart) {
    const auto closed = track_of(walled({{{0, 0, 0}, 4}, {{0, 0, 10}, 0}, {{10, 0, 10}, 0}, {{10, 0, 0}, low(-4)}}));
    const auto open = track_of(walled({{{0, 0, 0}, 4}, {{0, 0, 10}, 0}, {{10, 0, 10}, 0}, {{10, 0, 0}, 0}}));
    std::vector<torv::track::WallContact> contacts;
    // The point is 5 from every side of the square, so a radius of 6 touches each existing edge.
    // The fourth contact is the closing edge.
    closed->wall_contacts({5, 0, 5}, 6, contacts);
    EXPECT_EQ(contacts.size(), 4u);
    // The vector is shared by the calls, so it is emptied to keep earlier contacts out of the
    // count.
    contacts.clear();
    open->wall_contacts({5, 0, 5}, 6, contacts);
    EXPECT_EQ(contacts.size(), 3u);
    const auto pair = track_of(walled({{{0, 0, 0}, 2}, {{10, 0, 0}, low(-2)}}));
    contacts.clear();
    pair->wall_contacts({5, 0, -0.5f}, 1, contacts);
    // One contact, not two: the pair is not given an edge back along itself.
    EXPECT_EQ(contacts.size(), 1u);
}

TEST(TrackWalls, LongSegmentInManyCellsGivesOneContact) {
    const auto track = track_of(walled({{{0, 0, 0}, 2}, {{30, 0, 0}, 0}}));
    std::vector<torv::track::WallContact> contacts;
    // The wall passes through several cells within reach and is listed in each, so it has to be
    // reported once only.
    track->wall_contacts({15, 0, -1}, 12, contacts);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].line, 0);
    EXPECT_EQ(contacts[0].edge, 0);
    const torv::track::WallContact none = track->wall_contact({15, 0, -40}, 2);
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.depth, 0);
    EXPECT_EQ(none.line, -1);
    EXPECT_EQ(none.edge, -1);
}

TEST(TrackWalls, ContactsInFrontAndBehind) {
    // The wall runs from (0, 0) to (10, 0); its normal is (0, -1).
    const auto track = track_of(walled({{{0, 0, 0}, 2}, {{10, 0, 0}, 0}}));
    struct Case {
        float x, z, depth, nx, nz, cx, cz;
    };
    const Case cases[] = {
        {10.3f, -0.4f, 0.5f, 0.6f, -0.8f, 10, 0},  // in front, past the end: toward the point
        {5, -0.5f, 0.5f, 0, -1, 5, 0},
        {5, 1.5f, 2.5f, 0, -1, 5, 0},               // behind: the wall's normal
    };
    // Depth is the radius less the distance in front, or plus the distance behind. At (10.3, -0.4)
    // the wall's end is 0.5 away, which gives a depth of 0.5 and the normal (0.6, -0.8). At 1.5
    // behind it is 1 + 1.5 = 2.5, pushing the car back through to the front.
    for (const Case& c : cases) {
        const torv::track::WallContact w = track->wall_contact({c.x, 1, c.z}, 1);
        ASSERT_TRUE(w.hit) << c.x << " " << c.z;
        EXPECT_NEAR(w.depth, c.depth, 1e-5f);
        EXPECT_NEAR(w.normal.x, c.nx, 1e-5f);
        EXPECT_NEAR(w.normal.z, c.nz, 1e-5f);
        EXPECT_NEAR(w.point.x, c.cx, 1e-5f);
        EXPECT_NEAR(w.point.z, c.cz, 1e-5f);
        // Contact height is that of the query, not of the wall, which lies at 0.
        EXPECT_FLOAT_EQ(w.point.y, 1);
    }
    EXPECT_FALSE(track->wall_contact({5, 0, 2.5f}, 1).hit);   // too far behind
    EXPECT_FALSE(track->wall_contact({5, 9, -0.5f}, 1).hit);  // above the wall's reach
    EXPECT_FALSE(track->wall_contact({-0.5f, 0, 1}, 1).hit);  // behind, beside its end
}

TEST(TrackWalls, SkippedSegmentsGiveNoContact) {
    // The low half of the word is the count, 3, and the high half, 2, marks the first edge as
    // skipped.
    const auto track = track_of(walled({{{0, 0, 0}, 3 | (2u << 16)}, {{10, 0, 0}, 0}, {{20, 0, 0}, 0}}));
    EXPECT_FALSE(track->wall_contact({5, 0, -0.5f}, 1).hit);
    // The second edge keeps index 1, so a skipped edge still counts in the numbering.
    EXPECT_EQ(track->wall_contact({15, 0, -0.5f}, 1).edge, 1);
}

TEST(TrackBadInput, NonFiniteAndHugeRoadsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*spoil)(Vxrw&);
    };
    // Static, because the lambdas below become plain function pointers and so cannot capture a
    // local variable. It has to be set before a case is run.
    static float bad = 0;
    const Case cases[] = {
        {"vertex", [](Vxrw& v) { v.segments[0].vertices[0].x = bad; }},
        {"wall point", [](Vxrw& v) { v.wall_points = {{{0, bad, 0}, 2}, {{1, 0, 0}, 0}}; }},
        {"checkpoint", [](Vxrw& v) { v.checkpoints[1][4] = bad; }},
    };
    for (float value : {nan, kInf}) {
        bad = value;
        for (const Case& c : cases) {
            Vxrw v = kelv::test::strip_vxrw(4);
            c.spoil(v);
            // NaN and infinity end in the same refusal as a road that is too large, wherever they
            // sit in it.
            EXPECT_EQ(format_error([&] { track_of(v); }), "track: road too large for its grid") << c.name;
        }
    }
    Vxrw far = kelv::test::strip_vxrw(4);
    // Finite, but far beyond any grid. The road's own grid is emptied so that the track has to
    // size one itself.
    far.segments[3].vertices[3].x = 1e30f;
    far.grid = {};
    EXPECT_EQ(format_error([&] { track_of(far); }), "track: road too large for its grid");
    // 4,000 x 4,000 cells are allowed, but five triangles over all of them list too many.
    Vxrw wide;
    Vxrw::Segment big;
    big.vertices = {{0, 0, 0, 0}, {0, 0, 31990, 0}, {31990, 0, 0, 0}, {31990, 0, 31990, 0}};
    // Five copies of one huge triangle keep the number of cells allowed and overrun only the total
    // of listed references. With three copies, below, the total is accepted.
    for (int i = 0; i < 5; ++i) big.triangles.push_back({0, 1, 3, 0, 0});
    wide.segments.push_back(big);
    EXPECT_EQ(format_error([&] { track_of(wide); }), "track: road too large for its grid");
    wide.segments[0].triangles.resize(3);
    // The point is on the triangle, which covers z greater than x, so the large grid is not only
    // accepted but works.
    EXPECT_TRUE(track_of(wide)->probe(100, 31000, kInf).hit);
    Vxrw walls = kelv::test::strip_vxrw(4);
    // The surface is ordinary here. The walls alone are too far apart, so their extent is limited
    // as well.
    walls.wall_points = {{{-1e20f, 0, 0}, 2}, {{1e20f, 0, 0}, 0}};
    EXPECT_EQ(format_error([&] { track_of(walls); }), "track: road too large for its grid");
}

TEST(TrackSurface, TypesNamesAndPhysicsIndexes) {
    struct TypeCase {
        std::uint32_t word;
        Surface type;
    };
    // Only the low byte picks the type: 0x0302 is grass for its 2, whatever the flags above it.
    // Numbers without a type of their own, such as 6 and 12, give Other.
    for (const TypeCase& c : {TypeCase{0, Surface::Tarmac}, TypeCase{5, Surface::Dirt}, TypeCase{6, Surface::Other},
                              TypeCase{7, Surface::Paving}, TypeCase{9, Surface::Rough}, TypeCase{12, Surface::Other},
                              TypeCase{0x0302, Surface::Grass}})
        EXPECT_EQ(torv::track::surface_type(c.word), c.type) << c.word;
    struct PhysicsCase {
        std::uint32_t word;
        int index;
    };
    // The flag 0x200 moves some surfaces to separate entries: 0 and 7 to 12, 1 to 13 and 9 to 14.
    // Surface 2 keeps its own number despite the flag, and the flag 0x100 changes nothing for 7.
    for (const PhysicsCase& c : {PhysicsCase{0x200, 12}, PhysicsCase{0x201, 13}, PhysicsCase{0x207, 12},
                                 PhysicsCase{0x209, 14}, PhysicsCase{0x202, 2}, PhysicsCase{0x009, 9},
                                 PhysicsCase{0x107, 7}})
        EXPECT_EQ(torv::track::surface_physics_index(c.word), c.index) << c.word;
    EXPECT_STREQ(torv::track::surface_name(Surface::OffRoad), "off-road");
    EXPECT_STREQ(torv::track::surface_name(Surface::Tarmac), "tarmac");
    EXPECT_STREQ(torv::track::surface_name(Surface::Other), "unknown");
}

TEST(TrackMarkers, DisplayCheckpointsAreTheFirstThreeOfKindTwo) {
    Vxrw v = kelv::test::strip_vxrw(4);
    // Each marker is a kind and a distance. Kinds 1 and 3 are passed over without using up one of
    // the three places, so the result is 10, 20, 30, and 35 and 38 are dropped.
    v.markers = {{1, 1.0f}, {2, 10.0f}, {2, 20.0f}, {3, 5.0f}, {2, 30.0f}, {2, 35.0f}, {2, 38.0f}};
    const auto track = track_of(v);
    EXPECT_EQ(torv::track::display_checkpoints(track->road), (std::vector<float>{10, 20, 30}));
}

} // namespace
