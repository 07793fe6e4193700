// The wall sweep in both forms: tables of single segments and one body for the hit rules,
// then a plain form of the segment test (one console operation a line, operands in the
// algorithm's order) against both forms bit for bit on random bodies and segments, the core
// form's side filter on and off, and python3's exact fractions on whether each corner's path
// crosses each segment.

#include "game/sim/collide/wall_sweep.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/collide/wall_sweep.h"
#include "engine/sim/collide/wall_sweep_ops.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

// Every host float enters through here, so the tests work on console bit patterns and compare
// results as bits.
F f(float v) { return torv::ee::from_host(v); }
// The pattern of 2.0. Hit times are at most 1, so 2.0 stands for "nothing hit yet" and any real
// hit beats it.
constexpr std::uint32_t kTwo = 0x40000000u;

// A corner's path in the plane: from (x0, y0) to (x1, y1).
struct Path {
    float x0, y0, x1, y1;
};

// An open wall line of points given in the plane (x, y = -z), with a flags word per point;
// its last point closes on itself, a segment of no length.
struct Line {
    std::vector<std::pair<float, float>> at;
    // Must hold at least as many entries as there are points, since table() reads it by the same
    // index.
    std::vector<std::int16_t> flags;
};

// Joins the lines into one point array, so a wall number in a result is an index across all lines:
// with two lines of two points, the second line's segment is number 2. Each line needs at least
// one point.
std::vector<WallPt> table(const std::vector<Line>& lines) {
    std::vector<WallPt> pts;
    for (const Line& l : lines) {
        for (std::size_t i = 0; i < l.at.size(); ++i) {
            WallPt p;
            p.x = f(l.at[i].first);
            // The plane's y is -z, so the sign is turned here and the tests can think in plane
            // coordinates.
            p.z = f(-l.at[i].second);
            p.flags = l.flags[i];
            pts.push_back(p);
        }
        // The next point is index + link + 1, so -1 leads back to the point itself. Without it the
        // last point would join up with the first point of the following line.
        pts.back().link = -1;
    }
    return pts;
}

// The sweep's results of either form, flags as plain numbers.
struct Outcome {
    // Times and directions are kept as bit patterns, so an EXPECT_EQ on them allows no rounding
    // difference. In the hit masks, bit k stands for corner k or edge k.
    bool found = false;
    std::uint32_t point_hits = 0, edge_hits = 0;
    std::uint32_t point_time[8]{}, edge_time[8]{};
    std::int32_t point_wall[8]{}, edge_wall[8]{};
    std::uint32_t sensor_hit = 0, sensor_time = 0;
    std::uint32_t hit_point = 0, hit_corner = 0, hit_front = 0, hit_rear = 0, wall_contact = 0;
    std::int32_t hit_corner_index = -1, hit_edge = -1, hit_wall = -1;
    std::uint32_t hit_time = 0, dir_x = 0, dir_y = 0;
};

// Works on either form's body through the field names they share. It needs eight paths, and either
// no flags at all or eight of them. The hit marks and hit times of corners and edges are not set
// here; the sweep's own reset does that.
template <class Body>
void place(Body& b, const std::vector<Path>& corners, const std::vector<std::uint32_t>& flags) {
    for (int k = 0; k < 8; ++k) {
        auto& p = b.points[k];
        p.from_x = f(corners[k].x0);
        p.from_y = f(corners[k].y0);
        p.to_x = f(corners[k].x1);
        p.to_y = f(corners[k].y1);
        p.flags = flags.empty() ? 0 : flags[k];
        p.wall = -1;
    }
    for (auto& e : b.edges) e.wall = -1;
    // The sweep's interval runs from 0.25 to 0.75, neither 0 nor 1, so a missing offset or a
    // missing scale in the final hit time would show.
    b.t_done = f(0.25f);
    b.t_end = f(0.75f);
    b.sensor_time = kTwo;
    b.hit_wall = -1;
    b.hit_corner_index = -1;
    b.hit_edge = -1;
}

// Flattens either form's body into one type so that a single check can serve both. `found` is
// passed in because it is the sweep's return value, not a field of the body.
template <class Body>
Outcome outcome(const Body& b, bool found) {
    Outcome o;
    o.found = found;
    for (int k = 0; k < 8; ++k) {
        if (b.points[k].hit) o.point_hits |= 1u << k;
        if (b.edges[k].hit) o.edge_hits |= 1u << k;
        o.point_time[k] = b.points[k].hit_time.bits;
        o.edge_time[k] = b.edges[k].hit_time.bits;
        o.point_wall[k] = b.points[k].wall;
        o.edge_wall[k] = b.edges[k].wall;
    }
    o.sensor_hit = static_cast<std::uint32_t>(b.sensor_hit);
    o.sensor_time = b.sensor_time.bits;
    o.hit_point = static_cast<std::uint32_t>(b.hit_point);
    o.hit_corner = static_cast<std::uint32_t>(b.hit_corner);
    o.hit_front = static_cast<std::uint32_t>(b.hit_front);
    o.hit_rear = static_cast<std::uint32_t>(b.hit_rear);
    o.wall_contact = static_cast<std::uint32_t>(b.wall_contact);
    o.hit_corner_index = b.hit_corner_index;
    o.hit_edge = b.hit_edge;
    o.hit_wall = b.hit_wall;
    o.hit_time = b.hit_time.bits;
    o.dir_x = b.hit_dir_x.bits;
    o.dir_y = b.hit_dir_y.bits;
    return o;
}

// Packs the link into the low 16 bits and the flags into the high 16. The casts through uint16
// stop a negative link from spreading into the flags: link -1 with flags 1 gives 0x0001FFFF.
// Coordinates pass through host floats, so unusual bit patterns may not survive.
torv::course::Road road_of(const std::vector<WallPt>& pts) {
    torv::course::Road road;
    for (const WallPt& p : pts)
        road.wall_points.push_back({{torv::ee::to_host(p.x), torv::ee::to_host(p.y), torv::ee::to_host(p.z)},
                                    static_cast<std::uint16_t>(p.link) |
                                        static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.flags)) << 16});
    return road;
}

// A runway whose one road cell lists every wall point, in order.
kelv::course::Runway runway_of(const std::vector<WallPt>& pts) {
    kelv::course::Runway r;
    for (const WallPt& p : pts) {
        kelv::course::Runway::WallVertex w;
        w.x = torv::ee::to_host(p.x);
        w.y = torv::ee::to_host(p.y);
        w.z = torv::ee::to_host(p.z);
        w.link = p.link;
        // The 16-bit flags are stored as two bytes, the low one first.
        w.kept = {static_cast<std::uint8_t>(p.flags & 0xFF), static_cast<std::uint8_t>((p.flags >> 8) & 0xFF)};
        r.walls.push_back(w);
        // The list's size before the push is the index of the point just added, so the list reads
        // 0, 1, 2 and so on.
        r.wall_list.push_back(static_cast<std::int16_t>(r.wall_list.size()));
    }
    kelv::course::Runway::Triangle t;
    // The count goes in the top byte and the start of the list, 0, below it: four points give
    // 0x04000000. The count must stay below 256 to fit.
    t.wall_refs = static_cast<std::uint32_t>(pts.size()) << 24;
    r.triangles.push_back(t);
    return r;
}

Outcome sweep_core(const std::vector<WallPt>& pts, const std::vector<Path>& corners,
                   const std::vector<std::uint32_t>& flags = {}) {
    const torv::sim::CourseCollision course(road_of(pts));
    core::Body b;
    place(b, corners, flags);
    // The body holds only a pointer, so the course has to live until the sweep is done. outcome()
    // copies plain values and keeps nothing of either.
    b.course = &course;
    b.road_seg = -1;
    const bool found = core::fn::wall_sweep(b);
    return outcome(b, found);
}

Outcome sweep_full(const std::vector<WallPt>& pts, const std::vector<Path>& corners,
                   const std::vector<std::uint32_t>& flags = {}) {
    const full::Walls walls(runway_of(pts), nullptr);
    full::Body b;
    place(b, corners, flags);
    // Index of the one triangle that runway_of makes, whose list names every wall point.
    b.road_seg = 0;
    const bool found = full::wall_sweep(b, walls);
    return outcome(b, found);
}

// Corners far on the open side of every wall of the tables below, standing still.
std::vector<Path> parked() {
    std::vector<Path> c;
    // The corners sit at x = 40 to 47. With start and end equal, both side values are equal too,
    // so no sign change can occur and no corner hits.
    for (int k = 0; k < 8; ++k) c.push_back({40.0f + k, 40.0f, 40.0f + k, 40.0f});
    return c;
}

// Eight corners of which k moves along a and every other one along a or b so that only
// edge k runs between the two paths: an edge from a corner to a copy of itself has no length.
std::vector<Path> edge_body(int k, Path a, Path b) {
    // For k = 3, corners 0 to 3 follow a and corners 4 to 7 follow b. Edge 3 runs from a to b, and
    // edge 7 closes the ring from b back to a. Edge 7 faces the other way, so its side values have
    // the opposite signs and it does not hit where edge 3 does.
    std::vector<Path> c(8);
    for (int j = 0; j < 8; ++j) c[(k + 1 + j) & 7] = j < 4 ? b : a;
    c[k] = a;
    c[(k + 1) & 7] = b;
    return c;
}

// The wall line y = 0 from x = 0 to 10 in the plane: its open side is y > 0.
Line floor_line(std::int16_t flags = 0) { return {{{0, 0}, {10, 0}}, {flags, 0}}; }
// A wall corner at the plane origin on a segment along x = 0 that no corner crosses.
Line corner_line(std::int16_t flags = core::kWallCorner) { return {{{0, 0}, {0, -5}}, {flags, 0}}; }
// An edge from (-1, 1) and (1, 1) moving down to y = -1 over the origin: crosses it at 0.5.
constexpr Path kA{-1, 1, -1, -1}, kB{1, 1, 1, -1};

// Runs the same walls and body through the core form, then the full form, and hands each result to
// one check, so an expectation written once binds both. The bool tells the check which form it is
// looking at.
void both(const std::vector<WallPt>& pts, const std::vector<Path>& c, const std::vector<std::uint32_t>& flags,
          const std::function<void(const Outcome&, bool full)>& check) {
    check(sweep_core(pts, c, flags), false);
    check(sweep_full(pts, c, flags), true);
}

// The side value on this floor is 10 x y. A hit needs it above zero at the start and below zero at
// the end, both strictly. "crosses" goes from 10 to -10 and hits; "ends_on_line" ends at 0 and
// "starts_on_line" starts at 0, so both miss.
TEST(WallSweep, CornerEndingOrStartingOnTheLineDoesNotHit) {
    const auto pts = table({floor_line()});
    struct Case {
        const char* name;
        Path path;
        bool hits;
    };
    const Case cases[] = {
        {"crosses", {5, 1, 5, -1}, true},
        {"ends_on_line", {5, 1, 5, 0}, false},
        {"starts_on_line", {5, 0, 5, -1}, false},
        {"stays_open", {5, 1, 5, 0.5f}, false},
        {"leaves_closed_side", {5, -1, 5, 1}, false},
    };
    for (const Case& c : cases) {
        auto corners = parked();
        corners[2] = c.path;
        both(pts, corners, {}, [&](const Outcome& o, bool is_full) {
            EXPECT_EQ(o.found, c.hits) << c.name << (is_full ? " full" : " core");
            // Corner 2 is the only one that moves, and bit 2 of the mask is 4.
            EXPECT_EQ(o.point_hits, c.hits ? 4u : 0u) << c.name;
        });
    }
}

// An end whose side value has a zero exponent, from a zero-exponent pattern below the line or
// from a product that falls below the smallest normal, is on the line.
TEST(WallSweep, CornerEndingADenormalBelowTheLineDoesNotHit) {
    const auto floor = table({floor_line()});
    const auto tiny = table({{{{0, 0}, {1e-20f, 0}}, {0, 0}}}); // dx = 1e-20
    struct Case {
        const char* name;
        const std::vector<WallPt>* walls;
        std::uint32_t to_y;
        bool hits;
    };
    const Case cases[] = {
        {"zero_exponent_pattern", &floor, 0x80400000u, false},
        {"product_below_normal", &tiny, 0x9E800000u, false}, // 1e-20 x -2^-66 is about 2^-132
        {"product_normal", &tiny, 0xBF800000u, true},
    };
    for (const Case& c : cases) {
        auto corners = parked();
        // The path runs down the middle of its wall: x = 5 on the floor of length 10, x = 5e-21 on
        // the one of length 1e-20. So only the side value at the end can decide the case.
        corners[2] = {c.walls == &tiny ? 5e-21f : 5.0f, 1, c.walls == &tiny ? 5e-21f : 5.0f, 1};
        core::Body cb;
        place(cb, corners, {});
        // Written as raw bits after place(), so the exact pattern reaches the test without passing
        // through a host float.
        cb.points[2].to_y = c.to_y;
        full::Body fb;
        place(fb, corners, {});
        fb.points[2].to_y = c.to_y;
        // The segment test is called directly here, so the reset a whole sweep would do must come
        // first. A hit counts only if it is earlier than the stored time.
        torv::sim::collide::ops::sweep_reset(cb);
        torv::sim::collide::ops::sweep_reset(fb);
        core::EndPoints ends;
        // Loaded after to_y was overwritten, because the core form's filter works from the ends
        // the body has at this moment.
        ends.load(cb);
        const full::Walls walls(runway_of(*c.walls), nullptr);
        for (int i = 0; i < static_cast<int>(c.walls->size()); ++i) {
            core::sweep_segment(cb, c.walls->data(), i, ends);
            full::sweep_segment(fb, walls, i);
        }
        EXPECT_EQ(cb.points[2].hit, c.hits ? 1 : 0) << c.name;
        EXPECT_EQ(fb.points[2].hit, c.hits ? 1 : 0) << c.name;
    }
}

// The two floors lie on the same line, so both give 0.5. A later segment must be strictly earlier
// to replace a hit, so wall 0 stays and wall 2 is dropped.
TEST(WallSweep, EarlierSegmentKeepsAnEqualTime) {
    const auto pts = table({floor_line(), floor_line()});
    auto corners = parked();
    corners[0] = {5, 1, 5, -1};
    both(pts, corners, {}, [&](const Outcome& o, bool) {
        EXPECT_EQ(o.point_wall[0], 0);
        EXPECT_EQ(o.hit_wall, 0);
        EXPECT_EQ(o.point_time[0], 0x3F000000u);
    });
}

TEST(WallSweep, EqualTimesGoToCornerThenEdgeInCornerOrder) {
    // A floor under both paths: corners 3 to 7 and edge 3 all hit at 0.5; corners 0 to 2
    // are marked, and the edges other than 3 have no length or face away.
    const auto pts = table({{{{-5, 0}, {10, 0}}, {0, 0}}, corner_line()});
    const auto corners = edge_body(3, kA, kB);
    both(pts, corners, {1, 1, 1, 0, 0, 0, 0, 0}, [&](const Outcome& o, bool) {
        // Corners 3 to 7 set bits 3 to 7, which is 0xF8. Edge 3 hits at the same 0.5 through the
        // point at the origin, yet corner 3 wins the tie because a corner is looked at before the
        // edge that starts at it.
        EXPECT_EQ(o.point_hits, 0xF8u);
        EXPECT_EQ(o.edge_hits, 8u);
        EXPECT_EQ(o.hit_point, 1u);
        EXPECT_EQ(o.hit_corner_index, 3);
        EXPECT_EQ(o.hit_corner, 0u);
    });
    // With corner 3 marked too, edge 3 wins over corner 4.
    both(pts, corners, {1, 1, 1, 1, 0, 0, 0, 0}, [&](const Outcome& o, bool) {
        // The order is corner 3, edge 3, corner 4. With corner 3 marked, edge 3 is the first of
        // the equal times, though four corners still hit.
        EXPECT_EQ(o.point_hits, 0xF0u);
        EXPECT_EQ(o.hit_corner, 1u);
        EXPECT_EQ(o.hit_edge, 3);
        EXPECT_EQ(o.hit_point, 0u);
    });
}

// A nonzero flags word takes a corner out of the point test only. Its edges are still tested, but
// just against wall points that carry kWallCorner: the same body over the same point with flags 0
// finds nothing.
TEST(WallSweep, MarkedCornersNeverPointHitButTheirEdgesTakeCornerHits) {
    const auto pts = table({corner_line()});
    const std::vector<std::uint32_t> flags(8, 3);
    both(pts, edge_body(1, kA, kB), flags, [&](const Outcome& o, bool) {
        EXPECT_EQ(o.point_hits, 0u);
        // Bit 1, for edge 1. The wall point's side value against that edge goes from -2 to 2, so
        // the time is -2 / (-2 - 2) = 0.5.
        EXPECT_EQ(o.edge_hits, 2u);
        EXPECT_EQ(o.edge_time[1], 0x3F000000u);
        EXPECT_EQ(o.edge_wall[1], 0);
    });
    const auto plain = table({corner_line(0)});
    both(plain, edge_body(1, kA, kB), {}, [&](const Outcome& o, bool) {
        EXPECT_FALSE(o.found);
        EXPECT_EQ(o.edge_hits, 0u);
    });
    const auto marked_floor = table({floor_line()});
    auto corners = parked();
    corners[6] = {5, 1, 5, -1};
    both(marked_floor, corners, {0, 0, 0, 0, 0, 0, 1, 0}, [&](const Outcome& o, bool) { EXPECT_FALSE(o.found); });
}

// The segment's ends belong to it. "slanted_through_q" reaches y = 0 at x = 10, exactly on the
// end, and hits; "slanted_past_q" gets there at x = 11 and misses.
TEST(WallSweep, PathsBeyondTheSegmentMissThroughItsEndsHit) {
    const auto pts = table({floor_line()});
    struct Case {
        const char* name;
        Path path;
        bool hits;
    };
    const Case cases[] = {
        {"beyond_q", {11, 1, 11, -1}, false},
        {"before_p", {-1, 1, -1, -1}, false},
        {"through_p", {0, 1, 0, -1}, true},
        {"through_q", {10, 1, 10, -1}, true},
        {"slanted_through_q", {9, 1, 11, -1}, true},
        {"slanted_past_q", {10, 1, 12, -1}, false},
    };
    for (const Case& c : cases) {
        auto corners = parked();
        corners[1] = c.path;
        both(pts, corners, {}, [&](const Outcome& o, bool is_full) {
            EXPECT_EQ(o.found, c.hits) << c.name << (is_full ? " full" : " core");
        });
    }
}

// A sensor stores its time in the body's one shared field and leaves the corner's or edge's own
// hit alone, so it never stops a wall from being hit.
TEST(WallSweep, SensorsOnlyRecordTheirTime) {
    // A sensor first at t 0.25, then a wall at 0.5: the corner still hits the wall.
    const auto pts = table({{{{0, 0}, {10, 0}}, {core::kWallSensor, 0}}, {{{0, -2}, {10, -2}}, {0, 0}}});
    auto corners = parked();
    // The path falls from y = 1 to -3. It crosses y = 0 at 10 / 40 = 0.25 and y = -2 at 30 / 40 =
    // 0.75.
    corners[4] = {5, 1, 5, -3};
    both(pts, corners, {}, [&](const Outcome& o, bool) {
        EXPECT_EQ(o.sensor_hit, 1u);
        EXPECT_EQ(o.sensor_time, 0x3E800000u);
        EXPECT_EQ(o.point_hits, 16u);
        // The sensor line uses points 0 and 1, so the wall below it starts at point 2.
        EXPECT_EQ(o.point_wall[4], 2);
        EXPECT_EQ(o.point_time[4], 0x3F400000u);
    });
    // The wall first, the sensor later than the corner's hit: the sensor is ignored.
    const auto later = table({{{{0, 0}, {10, 0}}, {0, 0}}, {{{0, -2}, {10, -2}}, {core::kWallSensor, 0}}});
    both(later, corners, {}, [&](const Outcome& o, bool) {
        EXPECT_EQ(o.sensor_hit, 0u);
        EXPECT_EQ(o.sensor_time, kTwo);
        // The corner's hit at 0.25 is already stored when the sensor's 0.75 comes up. A time not
        // earlier than the corner's own hit is dropped before the sensor is considered.
        EXPECT_EQ(o.point_time[4], 0x3E800000u);
    });
    // A marked corner on a sensor: the edge records the sensor time only.
    const auto sensor_corner = table({corner_line(core::kWallCorner | core::kWallSensor)});
    both(sensor_corner, edge_body(2, kA, kB), {}, [&](const Outcome& o, bool) {
        EXPECT_FALSE(o.found);
        EXPECT_EQ(o.edge_hits, 0u);
        EXPECT_EQ(o.edge_time[2], kTwo);
        EXPECT_EQ(o.sensor_time, 0x3F000000u);
    });
}

// Corners 0 to 3 count as front and 4 to 7 as rear. Edges 3 and 7 join one of each and so mark
// neither, even in the full form.
TEST(WallSweep, EdgeHitsMarkFrontOrRearInTheFullFormOnly) {
    const auto pts = table({corner_line()});
    for (int k = 0; k < 8; ++k) {
        const Outcome c = sweep_core(pts, edge_body(k, kA, kB));
        const Outcome u = sweep_full(pts, edge_body(k, kA, kB));
        ASSERT_TRUE(c.found && u.found) << "edge " << k;
        EXPECT_EQ(c.hit_edge, k);
        EXPECT_EQ(u.hit_edge, k);
        EXPECT_EQ(c.hit_front + c.hit_rear, 0u) << "edge " << k;
        EXPECT_EQ(u.hit_front, k <= 2 ? 1u : 0u) << "edge " << k;
        EXPECT_EQ(u.hit_rear, k >= 4 && k <= 6 ? 1u : 0u) << "edge " << k;
    }
    // Point hits mark front for corners 0 to 3, rear for 4 to 7, in both forms.
    const auto floor = table({floor_line()});
    for (int k = 0; k < 8; ++k) {
        auto corners = parked();
        corners[k] = {5, 1, 5, -1};
        both(floor, corners, {}, [&](const Outcome& o, bool) {
            EXPECT_EQ(o.hit_front, k <= 3 ? 1u : 0u);
            EXPECT_EQ(o.hit_rear, k >= 4 ? 1u : 0u);
            // The direction is the wall's own, (10, 0) divided by its length 10, not the corner's
            // direction of travel.
            EXPECT_EQ(o.dir_x, 0x3F800000u);
            EXPECT_EQ(o.dir_y, 0u);
        });
    }
}

TEST(WallSweep, NoCandidateGivesOnlyTheResetAndTheHitTimeScalesTheRest) {
    auto corners = parked();
    corners[0] = {5, 1, 5, -1};
    // A core body without a course, and a full body whose cell lists nothing.
    core::Body cb;
    place(cb, corners, {});
    // Stale results are planted on purpose. A sweep that finds no candidate must still clear the
    // hit marks and put the edge times back to 2.0, but must leave the body's hit_time as it was.
    cb.points[3].hit = 1;
    cb.edges[5].hit_time = 7u;
    cb.hit_time = 77u;
    EXPECT_FALSE(core::fn::wall_sweep(cb));
    const Outcome co = outcome(cb, false);
    EXPECT_EQ(co.point_hits | co.edge_hits, 0u);
    EXPECT_EQ(co.edge_time[5], kTwo);
    EXPECT_EQ(co.hit_time, 77u);
    EXPECT_EQ(co.wall_contact, 0u);
    full::Walls none(runway_of({}), nullptr);
    full::Body fb;
    place(fb, corners, {});
    fb.road_seg = 0;
    fb.hit_time = 77u;
    EXPECT_FALSE(full::wall_sweep(fb, none));
    EXPECT_EQ(fb.hit_time.bits, 77u);
    // t_done 0.25 + (0.5 x (0.75 - 0.25)) = 0.5.
    both(table({floor_line()}), corners, {}, [&](const Outcome& o, bool) {
        EXPECT_EQ(o.hit_time, 0x3F000000u);
        EXPECT_EQ(o.wall_contact, 1u);
    });
}

namespace plain {

using namespace torv::ee;

// Flips the sign bit without any arithmetic, so zeros and zero-exponent patterns keep all their
// other bits.
F neg(F a) { return a.bits ^ kSignBit; }
F abs(F a) { return a.bits & kMaxMagnitude; }
// Written as an addition of the negated operand, one rounding per call. Here and below, regrouping
// terms or swapping operands could change the last bit and break the comparison.
F minus(F a, F b) { return add(a, neg(b)); }
bool lt(F a, F b) { return compare(a, b) < 0; }
bool gt(F a, F b) { return compare(a, b) > 0; }
const F zero = 0u;

// hit_time is the earliest hit so far and must start at 2.0. wall and the direction change only
// together with it, so they describe the same hit.
struct Corner {
    F x0, y0, x1, y1;
    std::uint32_t flags;
    std::uint32_t hit;
    F hit_time;
    std::int32_t wall;
    F dir_x, dir_y;
};
struct EdgeRec {
    std::uint32_t hit;
    F hit_time;
    std::int32_t wall;
};
struct Body {
    Corner c[8];
    EdgeRec e[8];
    std::uint32_t sensor_hit;
    F sensor_time;
};

// Segment i against the body.
void sweep_segment(Body& b, const WallPt* w, int i) {
    const WallPt& P = w[i];
    int next = P.link;
    // A positive link counts as 0, the next point. A negative one goes back: link -3 at index 2 of
    // a three-point wall gives 2 - 3 + 1 = 0 and closes the loop, while -1 gives the point itself.
    if (next > 0) next = 0;
    next = i + next + 1;
    const WallPt& Q = w[next];
    const F dx = minus(Q.x, P.x);
    // This is Qy - Py with y = -z, taken in one subtraction so that there is only one rounding.
    const F dy = minus(P.z, Q.z);
    const F Px = P.x;
    const F Py = neg(P.z);
    const F Qx = Q.x;
    const F Qy = neg(Q.z);
    const bool sensor = (P.flags & 2) != 0;
    for (int k = 0; k < 8; ++k) {
        Corner& c = b.c[k];
        if (c.flags != 0) continue;
        // s1 is the side value of the corner's end: positive on the open side, negative on the
        // closed side, 0 on the line. For the floor from (0, 0) to (10, 0) an end at y = -1 gives
        // 10 x -1 = -10.
        const F y1p = minus(c.y1, Py);
        const F p1 = mul(dx, y1p);
        const F x1p = minus(c.x1, Px);
        const F p2 = mul(dy, x1p);
        const F s1 = minus(p1, p2);
        // Written as "not below zero", so an end exactly on the line is rejected as well. The
        // start below must in the same way be strictly above zero.
        if (!lt(s1, zero)) continue;
        const F y0p = minus(c.y0, Py);
        const F p3 = mul(dx, y0p);
        const F x0p = minus(c.x0, Px);
        const F p4 = mul(dy, x0p);
        const F s0 = minus(p3, p4);
        if (!gt(s0, zero)) continue;
        // a and bb place the wall's ends P and Q against the line of the corner's motion; they
        // must lie on opposite sides or on it. For the path (5, 1) to (5, -1) on the floor to x =
        // 10, a = 10 and bb = -10. Zero passes in both, so a path through an end still hits.
        const F mx = minus(c.x1, c.x0);
        const F my = minus(c.y1, c.y0);
        const F a1 = mul(mx, y0p);
        const F a2 = mul(my, x0p);
        const F a = minus(a1, a2);
        if (lt(a, zero)) continue;
        const F y0q = minus(c.y0, Qy);
        const F b1 = mul(mx, y0q);
        const F x0q = minus(c.x0, Qx);
        const F b2 = mul(my, x0q);
        const F bb = minus(b1, b2);
        if (gt(bb, zero)) continue;
        // s0 and s1 have opposite signs here, so the sum of their sizes is the whole way across
        // and s0 over it is the part before the line: 10 / (10 + 30) = 0.25.
        const F den = add(s0, abs(s1));
        F t = 0x3F800000u;
        if (!is_zero(den)) t = div(s0, den);
        // The strict comparison keeps the earlier segment on equal times. It stands before the
        // sensor branch, so a sensor is ignored once this corner has hit a wall no later than the
        // sensor's time.
        if (!lt(t, c.hit_time)) continue;
        if (sensor) {
            if (lt(t, b.sensor_time)) {
                b.sensor_time = t;
                b.sensor_hit = 1;
            }
            // The corner's own hit_time is left alone, so a later segment can still give this
            // corner a wall hit.
            continue;
        }
        const F dxdx = mul(dx, dx);
        const F dydy = mul(dy, dy);
        const F sq = add(dxdx, dydy);
        const F len = sqrt(sq);
        c.hit_time = t;
        c.hit = 1;
        c.wall = i;
        // Guards the division. Very short walls get here too: a dx of 1e-20 squares to 1e-40,
        // below the smallest normal, and the direction falls back to (1, 0).
        if (is_zero(len)) {
            c.dir_x = 0x3F800000u;
            c.dir_y = 0u;
        } else {
            c.dir_x = div(dx, len);
            c.dir_y = div(dy, len);
        }
    }
    // Only points with flag bit 0 set are tested against the body's edges.
    if ((P.flags & 1) == 0) return;
    for (int k = 0; k < 8; ++k) {
        // The corners' flags are not looked at here, so edges of marked corners still take hits.
        // Edge 7 wraps round to corner 0.
        const Corner& A = b.c[k];
        const Corner& B = b.c[(k + 1) % 8];
        // e1 is the side of the wall point P against the edge at its end position, and e0 the same
        // at its start. A hit needs e0 < 0 and e1 > 0, both strictly. An edge of no length gives 0
        // for both and never hits.
        const F u1 = minus(B.x1, A.x1);
        const F v1 = minus(Py, A.y1);
        const F w1 = mul(u1, v1);
        const F u2 = minus(B.y1, A.y1);
        const F v2 = minus(Px, A.x1);
        const F w2 = mul(u2, v2);
        const F e1 = minus(w1, w2);
        if (!gt(e1, zero)) continue;
        const F u3 = minus(B.x0, A.x0);
        const F v3 = minus(Py, A.y0);
        const F w3 = mul(u3, v3);
        const F u4 = minus(B.y0, A.y0);
        const F v4 = minus(Px, A.x0);
        const F w4 = mul(u4, v4);
        const F e0 = minus(w3, w4);
        if (!lt(e0, zero)) continue;
        // c places P against corner A's path and g against corner B's; kA and kB tell how the edge
        // lies against each path. For an edge from (-1, 1) to (1, 1) moving down by 2 over the
        // origin, c = 2, g = -2, and kA and kB are both 4.
        const F amx = minus(A.x1, A.x0);
        const F amy = minus(A.y1, A.y0);
        const F bmx = minus(B.x1, B.x0);
        const F bmy = minus(B.y1, B.y0);
        const F nx = minus(B.x0, A.x0);
        const F ny = minus(B.y0, A.y0);
        const F ka1 = mul(amx, ny);
        const F ka2 = mul(amy, nx);
        const F kA = minus(ka1, ka2);
        const F c1 = mul(amx, v3);
        const F c2 = mul(amy, v4);
        const F c = minus(c1, c2);
        const F gy = minus(Py, B.y0);
        const F g1 = mul(bmx, gy);
        const F gx = minus(Px, B.x0);
        const F g2 = mul(bmy, gx);
        const F g = minus(g1, g2);
        const F kb1 = mul(bmx, ny);
        const F kb2 = mul(bmy, nx);
        const F kB = minus(kb1, kb2);
        // Taken together, the three lines let P through only if c >= 0 and g <= 0, that is,
        // between the two paths. If kA is negative, c must also be exactly 0, and if kB is
        // negative, g must be.
        if (lt(kA, zero) && (gt(c, zero) || gt(g, zero))) continue;
        if (lt(kB, zero) && (lt(c, zero) || lt(g, zero))) continue;
        if (lt(c, zero) || gt(g, zero)) continue;
        // e0 is negative and e1 positive, so both this difference and e0 are negative and the
        // quotient comes out positive: -2 / -4 = 0.5.
        const F den = minus(e0, e1);
        F t = 0x3F800000u;
        if (!is_zero(den)) t = div(e0, den);
        if (sensor) {
            // Unlike the corner test above, this does not look at the edge's own hit time, so a
            // sensor is recorded even if the edge has already hit a wall earlier.
            if (lt(t, b.sensor_time)) {
                b.sensor_time = t;
                b.sensor_hit = 1;
            }
        } else if (lt(t, b.e[k].hit_time)) {
            // Edges store no wall direction, only the time and the wall point that was hit.
            b.e[k].hit_time = t;
            b.e[k].wall = i;
            b.e[k].hit = 1;
        }
    }
}

} // namespace plain

// Random patterns: mostly values near the walls, with edge patterns mixed in.
struct Patterns {
    std::mt19937 rng;
    explicit Patterns(unsigned seed) : rng(seed) {}
    F any() {
        static const std::uint32_t edges[] = {0u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x3F800000u,
                                              0xBF800000u, 0x5D800000u, 0xDD800000u, 0x7F7FFFFFu, 0x7FFFFFFFu,
                                              0xFFFFFFFFu, 0x1E800000u, 0x9E000000u, 0x5E000001u};
        // Out of 40 draws, on average 3 take a listed pattern, 2 take random bits, 3 give whole
        // numbers and 32 give plain values from -12 to 12. The whole numbers make shared
        // coordinates and exact zeros likely, which plain values would almost never give.
        const unsigned pick = rng() % 40;
        if (pick < 3) return edges[rng() % std::size(edges)];
        if (pick < 5) return static_cast<std::uint32_t>(rng());
        std::uniform_real_distribution<float> u(-12.0f, 12.0f);
        if (pick < 8) return f(std::round(u(rng)));
        return f(u(rng));
    }
};

// Fills what a direct call to the segment test needs, including the cleared hits and the times of
// 2.0 that a sweep's reset would set.
template <class Body>
void random_body(Body& b, Patterns& r) {
    for (int k = 0; k < 8; ++k) {
        auto& p = b.points[k];
        p.from_x = r.any();
        p.from_y = r.any();
        // Three times in four the end is the start plus a random step, added with console
        // arithmetic; otherwise it is a fresh value unrelated to the start.
        p.to_x = r.rng() % 4 ? F(p.from_x + r.any()) : r.any();
        p.to_y = r.rng() % 4 ? F(p.from_y + r.any()) : r.any();
        // About one corner in ten is marked, with a value from 1 to 3, since any nonzero flags
        // word has to count.
        p.flags = r.rng() % 10 == 0 ? 1u + r.rng() % 3 : 0u;
        p.hit = 0;
        p.hit_time = kTwo;
        p.wall = -1;
    }
    for (auto& e : b.edges) {
        e.hit = 0;
        e.hit_time = kTwo;
        e.wall = -1;
    }
    b.sensor_hit = 0;
    // One time in three the starting sensor time is an arbitrary pattern, so the comparison with
    // it also meets values no earlier hit would leave there.
    b.sensor_time = r.rng() % 3 ? kTwo : r.any().bits;
}

std::vector<WallPt> random_walls(Patterns& r, int n) {
    std::vector<WallPt> w(static_cast<std::size_t>(n));
    for (auto& p : w) {
        p.x = r.any();
        p.y = r.any();
        p.z = r.any();
        // Values 0 to 3 give every mix of the corner bit and the sensor bit.
        p.flags = static_cast<std::int16_t>(r.rng() % 4);
    }
    // The positive link on the first point is read as 0. The last point's -n leads from index n -
    // 1 to n - 1 - n + 1 = 0, so the wall is a closed loop.
    w[0].link = static_cast<std::int16_t>(n);
    w.back().link = static_cast<std::int16_t>(-n);
    return w;
}

// Serves two ends: it makes the plain form's starting body, and it brings a swept body into a
// shape that same() can compare.
template <class Body>
plain::Body to_plain(const Body& b) {
    plain::Body p{};
    for (int k = 0; k < 8; ++k) {
        const auto& c = b.points[k];
        p.c[k] = {c.from_x, c.from_y, c.to_x, c.to_y, c.flags, static_cast<std::uint32_t>(c.hit), c.hit_time, c.wall,
                  c.wall_dir_x, c.wall_dir_y};
        p.e[k] = {static_cast<std::uint32_t>(b.edges[k].hit), b.edges[k].hit_time, b.edges[k].wall};
    }
    p.sensor_hit = static_cast<std::uint32_t>(b.sensor_hit);
    p.sensor_time = b.sensor_time;
    return p;
}

// Compares bits, so +0 and -0 count as different and patterns with no usual float value can still
// match. Only results are compared, not positions or flags, and the first mismatch is the one
// reported.
template <class Body>
::testing::AssertionResult same(const plain::Body& want, const Body& got) {
    const plain::Body g = to_plain(got);
    for (int k = 0; k < 8; ++k) {
        const auto &a = want.c[k], &b = g.c[k];
        if (a.hit != b.hit || a.hit_time.bits != b.hit_time.bits || a.wall != b.wall ||
            a.dir_x.bits != b.dir_x.bits || a.dir_y.bits != b.dir_y.bits)
            return ::testing::AssertionFailure() << "corner " << k;
        if (want.e[k].hit != g.e[k].hit || want.e[k].hit_time.bits != g.e[k].hit_time.bits || want.e[k].wall != g.e[k].wall)
            return ::testing::AssertionFailure() << "edge " << k;
    }
    if (want.sensor_hit != g.sensor_hit || want.sensor_time.bits != g.sensor_time.bits)
        return ::testing::AssertionFailure() << "sensor";
    return ::testing::AssertionSuccess();
}

TEST(WallSweepTerms, BothFormsMatchThePlainSegmentTestBitForBit) {
    Patterns r(117);
    int hits = 0;
    for (int round = 0; round < 100000; ++round) {
        const auto walls = random_walls(r, 2 + static_cast<int>(r.rng() % 3));
        core::Body cb;
        random_body(cb, r);
        full::Body fb;
        for (int k = 0; k < 8; ++k) {
            // Clears the fields the full form's point shares with the core's, so nothing but the
            // inputs copied below comes from the core body.
            static_cast<torv::sim::collide::Point<std::int32_t>&>(fb.points[k]) = {};
            fb.points[k].from_x = cb.points[k].from_x;
            fb.points[k].from_y = cb.points[k].from_y;
            fb.points[k].to_x = cb.points[k].to_x;
            fb.points[k].to_y = cb.points[k].to_y;
            fb.points[k].flags = cb.points[k].flags;
            fb.points[k].hit_time = kTwo;
            fb.points[k].wall = -1;
            fb.edges[k].hit_time = kTwo;
            fb.edges[k].wall = -1;
        }
        fb.sensor_time = cb.sensor_time;
        // Must be copied before any segment is swept, as it is the common starting state for the
        // reference.
        plain::Body pb = to_plain(cb);
        core::EndPoints ends;
        ends.load(cb);
        const kelv::course::Runway runway = runway_of(walls);
        full::Walls fw(runway, nullptr);
        fw.points = walls; // the patterns themselves, which host floats would not carry
        // The three forms go through the segments in the same order, because each hit depends on
        // the times the earlier segments left behind.
        for (int i = 0; i < static_cast<int>(walls.size()); ++i) {
            plain::sweep_segment(pb, walls.data(), i);
            core::sweep_segment(cb, walls.data(), i, ends);
            full::sweep_segment(fb, fw, i);
        }
        ASSERT_TRUE(same(pb, cb)) << "core, round " << round;
        ASSERT_TRUE(same(pb, fb)) << "full, round " << round;
        for (int k = 0; k < 8; ++k) hits += pb.c[k].hit + pb.e[k].hit;
    }
    // The random walls must exercise both kinds of hit often.
    EXPECT_GT(hits, 20000);
}

TEST(WallSweepTerms, SideFilterNeverChangesABit) {
    Patterns r(3117);
    for (int round = 0; round < 30000; ++round) {
        auto walls = random_walls(r, 3 + static_cast<int>(r.rng() % 4));
        // Magnitudes beyond 2^60 now and then, in walls and bodies.
        if (r.rng() % 8 == 0) walls[r.rng() % walls.size()].x = 0x5E800000u | (r.rng() & 0x80000000u);
        // road_of passes through host floats and may alter odd patterns. That does no harm here,
        // because both sweeps run over this same course.
        torv::sim::CourseCollision course(road_of(walls));
        core::Body a;
        random_body(a, r);
        // An end of 2^63 is too large for the filter to work with, so some rounds also cover the
        // sweep with the filter standing aside.
        if (r.rng() % 8 == 0) a.points[r.rng() % 8].to_y = 0x5F000000u;
        a.course = &course;
        a.road_seg = -1;
        // Copied before either sweep, so both start from the same bits and share the course.
        core::Body b = a;
        const bool fa = core::fn::wall_sweep(a);
        const bool fb = core::fn::wall_sweep_unfiltered(b);
        ASSERT_EQ(fa, fb) << "round " << round;
        // The unfiltered sweep is the reference. Skipping a corner may save work but must not
        // change any result.
        ASSERT_TRUE(same(to_plain(b), a)) << "round " << round;
        ASSERT_EQ(a.hit_time.bits, b.hit_time.bits);
        ASSERT_EQ(a.hit_corner_index, b.hit_corner_index);
        ASSERT_EQ(a.hit_edge, b.hit_edge);
    }
}

TEST(WallSweepTerms, EndPointsClassifyEndsAndStepAsideForHugeValues) {
    core::Body b;
    // Against the line y = 0 along +x (open side y > 0): ends above, below and on it.
    const float ys[8] = {1, -1, 0, 1e-6f, -1e-6f, 3, -3, 0.5f};
    for (int k = 0; k < 8; ++k) {
        b.points[k].to_x = f(static_cast<float>(k));
        b.points[k].to_y = f(ys[k]);
    }
    core::EndPoints ends;
    ends.load(b);
    EXPECT_TRUE(ends.valid);
    unsigned open = 0, closed = 0;
    // Bit k of open or closed is set when end k is clearly on that side. An end in neither mask is
    // undecided and has to be left to the console test.
    ends.sides(f(10), f(0), f(0), f(0), open, closed);
    // Along x the tolerance scales with |y| alone, so 1e-6 is clear of it; only 0 is in neither.
    EXPECT_EQ(open, 0b10101001u);
    EXPECT_EQ(closed, 0b01010010u);
    // Through (0, 1e-6 + 1e-11) the ends at 1e-6 lie within 10 x 1e-6 x 2^-14 of the line.
    ends.sides(f(10), f(0), f(0), f(1e-6f + 1e-11f), open, closed);
    // The side value of corner 3 is about 10 x -1e-11 = -1e-10, while the tolerance is about
    // 6e-10. The sign is too close to trust, so neither bit may be set.
    EXPECT_EQ((open | closed) & 0b1000u, 0u);
    ends.sides(f(10), F(0x5E800000u), f(0), f(0), open, closed); // an argument of 2^62
    // The masks still hold bits from the earlier calls, so this also shows that sides() overwrites
    // them and does not add to them.
    EXPECT_EQ(open | closed, 0u);
    b.points[5].to_x = 0x5E800000u;
    ends.load(b);
    // One end of 2^62 turns the filter off for the whole body, not just for corner 5.
    EXPECT_FALSE(ends.valid);
    ends.sides(f(10), f(0), f(0), f(0), open, closed);
    EXPECT_EQ(open | closed, 0u);
}

// A console difference that flushes to zero makes the line's side value exact in doubles
// but a normal negative number on the console: the filter must leave that corner alone.
TEST(WallSweepTerms, SideFilterLeavesFlushedDifferencesToTheConsoleTests) {
    core::Body b;
    for (auto& p : b.points) {
        p.to_x = 0x00800000u;  // 2^-126 on the line's x
        p.to_y = 0x00C00000u;  // 1.5 x 2^-126, a denormal above the line's y
    }
    core::EndPoints ends;
    ends.load(b);
    const F dx = 0x53800000u;   // 2^40
    const F dy36 = 0x5D800000u - (24u << 23); // 2^36
    const F px = 0u, py = 0x00800000u;
    // The y difference is 2^-127 and flushes to zero, which leaves 0 - 2^36 x 2^-126 = -2^-90.
    // Exact arithmetic gives 2^-87 - 2^-90, a positive number, so the two disagree on the side.
    const F s1 = (dx * (b.points[0].to_y - py)) - (dy36 * (b.points[0].to_x - px));
    ASSERT_TRUE(s1 < F{}) << "the console test passes";
    unsigned open = 0, closed = 0;
    ends.sides(dx, dy36, px, py, open, closed);
    // Calling these corners open would skip a test that the console arithmetic passes, and a hit
    // could be lost.
    EXPECT_EQ(open, 0u);
}

// python3 with fractions decides each corner path against each segment exactly.
TEST(WallSweepTerms, CrossingsAgreeWithExactFractions) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::ofstream rows(dir / "rows.txt");
    std::mt19937 rng(1170);
    std::uniform_real_distribution<float> u(-20.0f, 20.0f);
    int count = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<WallPt> w(2);
        w[0].x = f(u(rng));
        w[0].z = f(u(rng));
        w[1].x = f(u(rng));
        w[1].z = f(u(rng));
        w[0].link = 2;
        w[1].link = -2;
        core::Body b;
        for (auto& p : b.points) {
            p.from_x = f(u(rng));
            p.from_y = f(u(rng));
            p.to_x = f(u(rng));
            p.to_y = f(u(rng));
            // The segment test runs without a sweep's reset, so the times must be set to 2.0 by
            // hand or no hit would count as earlier.
            p.hit_time = kTwo;
        }
        b.sensor_time = kTwo;
        core::sweep_segment_unfiltered(b, w.data(), 0);
        for (const auto& p : b.points) {
            // Coordinates are written as hex bit patterns, so the script rebuilds exactly the same
            // values with no decimal rounding. The hit mark goes last, in decimal.
            rows << std::hex << w[0].x.bits << ' ' << w[0].z.bits << ' ' << w[1].x.bits << ' ' << w[1].z.bits << ' '
                 << p.from_x.bits << ' ' << p.from_y.bits << ' ' << p.to_x.bits << ' ' << p.to_y.bits << ' '
                 << std::dec << int(p.hit) << '\n';
            ++count;
        }
    }
    // Closing flushes the rows to disk before the script reads them.
    rows.close();
    // Coordinates stay within 20, so differences reach 40 and products 1600. Rows with a term
    // nearer to zero than a thousandth of that, 1.6, are counted as near and left out, as rounding
    // could turn their sign. The script fails on any disagreement, and also on fewer than 500
    // crossings, so a run with hardly any hits cannot pass.
    const std::string script = R"(
import struct, sys
from fractions import Fraction as Q
def val(h):
    return Q(struct.unpack('<f', struct.pack('<I', int(h, 16)))[0])
agree = 0; near = 0; bad = 0; crossings = 0
for line in open(sys.argv[1]):
    v = line.split()
    px, pz, qx, qz, x0, y0, x1, y1 = [val(h) for h in v[:8]]
    ours = int(v[8])
    Py, Qy = -pz, -qz
    dx, dy = qx - px, pz - qz
    s1 = dx * (y1 - Py) - dy * (x1 - px)
    s0 = dx * (y0 - Py) - dy * (x0 - px)
    mx, my = x1 - x0, y1 - y0
    a = mx * (y0 - Py) - my * (x0 - px)
    b = mx * (y0 - Qy) - my * (x0 - qx)
    scale = Q(1, 1000) * 1600
    if min(abs(s1), abs(s0), abs(a), abs(b)) < scale:
        near += 1
        continue
    exact = 1 if (s1 < 0 and s0 > 0 and a >= 0 and b <= 0) else 0
    crossings += exact
    if exact == ours: agree += 1
    else: bad += 1
print('agree', agree, 'near', near, 'disagree', bad, 'crossings', crossings)
sys.exit(1 if bad or crossings < 500 else 0)
)";
    kelv::test::write_file(dir / "check.py", script);
    // 4000 rounds of eight corners give 32000 rows.
    EXPECT_GT(count, 30000);
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "rows.txt").string()), 0);
}

} // namespace
