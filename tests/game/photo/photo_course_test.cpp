// The photo location reader over blocks written by python3's struct module, and the border
// moves of its cells.

#include "game/race/photo/photo_course.h"
#include "game/race/photo/photo_shots.h"

#include "tests/support/crpm_files.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelv::photo {
namespace {

using test::error_of;
using test::write_crpm;

std::string error_parsing(const std::vector<std::uint8_t>& block) {
    return error_of([&] { PhotoCourse::parse(block); });
}

// Two shapes (a holed square and a small square) and two cells over them.
const char* kLocation = R"({
  "drag_min": [-90, -80], "drag_max": [90, 80], "camera_start": [1, 2], "car_at": [3, 4],
  "car_heading": 45.5, "map_min": [-100, -50], "map_max": [100, 50],
  "shapes": [[[[0, 0], [0, 10], [10, 10], [10, 0]], [[4, 4], [4, 6], [6, 6], [6, 4]]],
             [[[20, 20], [20, 22], [22, 22], [22, 20]]]],
  "cells": [{"flags": 254, "shape": 1, "targets": [[1, 1], [2, 3]], "car_shapes": [0, 7],
             "look": [5, 6], "extra": 0.25, "eye_min": 0.5, "eye_max": 12},
            {"flags": 3, "shape": 0}],
  "map_model": [1, 2, 3, 4, 5]
})";

TEST(PhotoLocationParse, ReadsEveryFieldOfTheBlock) {
    const auto block = write_crpm(kLocation);
    ASSERT_FALSE(block.empty());
    const PhotoCourse c = PhotoCourse::parse(block);
    EXPECT_EQ(c.drag_min.x, -90);
    EXPECT_EQ(c.drag_max.y, 80);
    EXPECT_EQ(c.camera_start.y, 2);
    EXPECT_EQ(c.car_pos.x, 3);
    EXPECT_EQ(c.car_heading, 45.5f);
    EXPECT_EQ(c.map_min.y, -50);
    EXPECT_EQ(c.map_max.x, 100);
    EXPECT_EQ(c.map_offset, block.size() - 5);
    ASSERT_EQ(c.shapes.size(), 2u);
    ASSERT_EQ(c.shapes[0].rings.size(), 2u);
    EXPECT_EQ(c.shapes[0].rings[1][2].x, 6);
    EXPECT_EQ(c.shapes[1].rings[0][3].x, 22);
    ASSERT_EQ(c.cells.size(), 2u);
    const Cell& a = c.cells[0];
    EXPECT_EQ(a.flags, 0); // only bit 0 is read
    EXPECT_FALSE(a.is_spot());
    EXPECT_EQ(a.shape, 1);
    ASSERT_EQ(a.targets.size(), 2u);
    EXPECT_EQ(a.targets[1].y, 3);
    EXPECT_EQ(a.car_shapes, (std::vector<std::int32_t>{0, 7}));
    EXPECT_EQ(a.look.y, 6);
    EXPECT_EQ(a.extra_value, 0.25f);
    EXPECT_EQ(a.eye_min, 0.5f);
    EXPECT_EQ(a.eye_max, 12);
    EXPECT_TRUE(c.cells[1].is_spot());
    // A car shape index out of range is kept and ends the walk.
    EXPECT_EQ(c.car_shape_at({5, 5}, 0), -1);
    EXPECT_EQ(c.car_shape_at({1, 1}, 0), 0);
}

TEST(PhotoLocationParse, CountsAtTheLimit) {
    std::string cells, shapes;
    for (int i = 0; i < 4096; ++i) {
        cells += std::string(i ? "," : "") + R"({"shape": 0})";
        shapes += std::string(i ? "," : "") + "[]";
    }
    const auto most = write_crpm(R"({"shapes": [)" + shapes + R"(], "cells": [)" + cells + "]}");
    const PhotoCourse c = PhotoCourse::parse(most);
    EXPECT_EQ(c.cells.size(), 4096u);
    EXPECT_EQ(c.shapes.size(), 4096u);
    EXPECT_EQ(error_parsing(write_crpm(R"({"shapes": [)" + shapes + R"(], "cells": [)" + cells +
                                       R"(], "cell_count": 4097})")),
              "photo location: bad counts");
    EXPECT_EQ(error_parsing(write_crpm(R"({"shapes": [)" + shapes + R"(], "shape_count": 4097})")),
              "photo location: bad counts");
}

struct BadBlock {
    const char* name;
    std::string recipe;
    const char* error;
};

// Offsets in the recipe below: cell table at 96 (one cell), shape table at 160 (one shape), the
// ring at 176 with its ring table at 212, the target at 216, the car shape at 224; 228 bytes.
const char* kOne = R"("shapes": [[[[0, 0], [0, 1], [1, 1], [1, 0]]]], "cells": [{"targets": [[1, 1]], "car_shapes": [0]}])";

std::string one(const std::string& more) { return std::string("{") + kOne + more + "}"; }

TEST(PhotoLocationParse, RefusesBadBlocks) {
    const std::vector<BadBlock> cases{
        {"95 bytes", R"({"size": 95})", "photo location: no CRPM block"},
        {"other magic", R"({"magic": "CRPN"})", "photo location: no CRPM block"},
        {"cell table past the end", one(R"(, "patch": [[28, "<I", 4000]])"), "photo location: bad offset"},
        {"cell table cut short", one(R"(, "patch": [[28, "<I", 200]])"), "photo location: bad offset"},
        {"shape table past the end", one(R"(, "patch": [[36, "<I", 4294967295]])"), "photo location: bad offset"},
        {"ring table past the end", one(R"(, "patch": [[164, "<I", 230]])"), "photo location: bad offset"},
        {"ring offset with no count", one(R"(, "patch": [[212, "<I", 226]])"), "photo location: bad offset"},
        {"ring of 2^32-1 vertices", one(R"(, "patch": [[176, "<I", 4294967295]])"), "photo location: bad offset"},
        {"targets past the end", one(R"(, "patch": [[112, "<I", 4000]])"), "photo location: bad offset"},
        {"car shapes past the end", one(R"(, "patch": [[116, "<I", 4294967295]])"), "photo location: bad offset"},
        {"three bytes after the map offset", one(R"(, "map_model": [1, 2, 3])"), "photo location: bad offset"},
        {"map offset past the end", one(R"(, "patch": [[20, "<I", 100000]])"), "photo location: bad offset"},
        {"shape index equal to the count", one(R"(, "patch": [[100, "<H", 1]])"), "photo location: bad shape"},
        {"no shapes at all", R"({"cells": [{"shape": 0}]})", "photo location: bad shape"},
    };
    for (const auto& c : cases) {
        const auto block = write_crpm(c.recipe);
        ASSERT_FALSE(block.empty()) << c.name;
        EXPECT_EQ(error_parsing(block), c.error) << c.name;
    }
    // The unpatched recipe and four bytes of map model parse.
    EXPECT_EQ(error_parsing(write_crpm(one(""))), "");
    EXPECT_EQ(PhotoCourse::parse(write_crpm(one(R"(, "map_model": [1, 2, 3, 4])"))).map_offset, 228u);
}

TEST(PhotoLocationParse, SharedRingsCannotExpandPastTheBlock) {
    // 4096 shapes naming one ring table of 16 entries, all one ring of 100 vertices: 6.5 million
    // vertices from 20 kB.
    std::string ring = "[";
    for (int v = 0; v < 100; ++v) ring += std::string(v ? "," : "") + "[0, " + std::to_string(v) + "]";
    ring += "]";
    std::string shape = "[";
    for (int r = 0; r < 16; ++r) shape += std::string(r ? "," : "") + ring;
    shape += "]";
    const auto block = write_crpm(R"({"shapes": [)" + shape + "]}");
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(PhotoCourse::parse(block).shapes[0].rings.size(), 16u);
    auto shared = block;
    shared.resize(block.size() + 4096 * 16);
    for (int s = 0; s < 4096; ++s)
        for (int k = 0; k < 16; ++k) shared[block.size() + static_cast<std::size_t>(s) * 16 + k] = block[96 + k];
    // The shape table moves to the end of the block and holds 4096 copies of the one record.
    const std::uint32_t table = static_cast<std::uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) {
        shared[0x24 + i] = static_cast<std::uint8_t>(table >> (8 * i));
        shared[0x20 + i] = static_cast<std::uint8_t>(4096u >> (8 * i));
    }
    EXPECT_EQ(error_parsing(shared), "photo location: bad counts");
}

Shape clockwise(std::vector<Vec2> ring) {
    Shape s;
    s.rings.push_back(std::move(ring));
    return s;
}

PhotoCourse one_cell(Shape shape) {
    PhotoCourse c;
    c.shapes.push_back(std::move(shape));
    c.cells.resize(1);
    return c;
}

TEST(PhotoLocationShapes, ContainmentFollowsTheHalfOpenRule) {
    Shape holed = clockwise({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    holed.rings.push_back({{4, 4}, {4, 6}, {6, 6}, {6, 4}});
    EXPECT_TRUE(holed.contains({2, 2}));
    EXPECT_FALSE(holed.contains({5, 5})); // inside the inner ring
    EXPECT_TRUE(holed.contains({5, 0}));  // on the lower edge: lo.y <= p.y
    EXPECT_FALSE(holed.contains({5, 10})); // on the upper edge: p.y < hi.y
    const Shape diamond = clockwise({{5, 0}, {0, 5}, {5, 10}, {10, 5}});
    EXPECT_FALSE(diamond.contains({5, 0})); // the lower vertex: both edges leave it to the left
    EXPECT_TRUE(diamond.contains({5, 0.01f}));
    EXPECT_FALSE(Shape{}.contains({0, 0}));
}

TEST(PhotoLocationQueries, SpotsLimitsAndWraps) {
    PhotoCourse c;
    c.shapes = {clockwise({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), clockwise({{1, 1}, {1, 3}, {3, 3}, {3, 1}})};
    c.cells.resize(2);
    c.cells[0].flags = 1;
    c.cells[0].shape = 1; // a spot at (2, 2) listed before the area that holds it
    c.cells[1].shape = 0;
    Vec2 p{2.5f, 2.5f};
    EXPECT_EQ(c.cell_at(p, 0), 1);
    EXPECT_EQ(p.x, 2.5f);
    EXPECT_EQ(c.cell_at(p, 1), 0);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);
    const HeadingRange free = c.limits(1, {5, 5});
    EXPECT_EQ(free.low, -360);
    EXPECT_EQ(free.high, 720);
    c.cells[1].look = {5, 9};
    c.cells[1].targets = {{5, 7}}; // on the bearing to the look point
    const HeadingRange tight = c.limits(1, {5, 5});
    EXPECT_EQ(tight.low, tight.centre);
    EXPECT_EQ(tight.high, tight.centre);
    EXPECT_EQ(c.limits(1, {5, 9}).centre, 90); // the eye on the look point
    EXPECT_EQ(wrap360(-360), 360);
    EXPECT_EQ(wrap360(720), 0);
    EXPECT_EQ(c.car_shape_at({1, 1}, -1), -1);
}

TEST(PhotoLocationMoves, FreeMovesStopOrSlide) {
    const PhotoCourse c = one_cell(clockwise({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
    BorderTrack t;
    t.reset({20, 20});
    // Both ends outside, no crossing: it stays at its start.
    EXPECT_EQ(c.move(0, {20, 20}, {30, 25}, t).x, 20);
    EXPECT_EQ(t.state, 0);
    t.reset({5, 5});
    EXPECT_EQ(c.move(0, {5, 5}, {7, 6}, t).x, 7);
    EXPECT_EQ(t.hit, 0);
    t.reset({5, 5});
    // Across the right edge: onto it, then along it by the projection of the rest.
    const Vec2 slid = c.move(0, {5, 5}, {15, 6}, t);
    EXPECT_EQ(slid.x, 10);
    const float cos = 10.0f / (10 * std::sqrt(101.0f));
    EXPECT_NEAR(slid.y, 5.5f + cos * std::sqrt(25.0f + 0.25f), 1e-5);
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.ring, 0);
    EXPECT_EQ(t.edge, 3);
    EXPECT_EQ(t.hit, 1);
    EXPECT_NEAR(t.hit_distance, std::sqrt(25.25f), 1e-5);
    EXPECT_NEAR(t.hit_angle, 90 - std::asin(cos) * 57.29578f, 1e-3);
    // Straight into the border while sliding: it stays.
    const Vec2 held = t.pos;
    EXPECT_EQ(c.move(0, held, {held.x + 1, held.y + 0.1f}, t).y, held.y);
    EXPECT_EQ(t.state, 1);
    // Back inside: free again.
    EXPECT_EQ(c.move(0, held, {8, 5}, t).x, 8);
    EXPECT_EQ(t.state, 0);
    // Of equally near crossings the later wins: two rings share the right edge.
    PhotoCourse twice = c;
    twice.shapes[0].rings.push_back({{10, 0}, {10, 10}, {20, 10}, {20, 0}});
    BorderTrack shared;
    shared.reset({2, 5});
    twice.move(0, {2, 5}, {12, 5.5f}, shared);
    EXPECT_EQ(shared.ring, 1);
    EXPECT_EQ(shared.edge, 1);
    // A cell out of range leaves the position.
    EXPECT_EQ(c.move(3, {8, 5}, {0, 0}, t).x, 8);
    EXPECT_EQ(c.move(-1, {8, 5}, {0, 0}, t).x, 8);
}

TEST(PhotoLocationMoves, AVertexPassesTheRestToTheBetterAlignedEdge) {
    // Clockwise, with an outward turn at (10, 4).
    const PhotoCourse c = one_cell(clockwise({{0, 0}, {0, 10}, {10, 10}, {10, 4}, {16, -2}}));
    BorderTrack t;
    t.reset({10, 4.2f});
    t.state = 1;
    t.ring = 0;
    t.edge = 3;
    const Vec2 end = c.move(0, {10, 4.2f}, {12, 3.2f}, t);
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.edge, 4);
    EXPECT_GT(end.x, 11);
    EXPECT_NEAR(end.x + end.y, 14, 1e-4); // on the edge from (10, 4) to (16, -2)
    // A slide that reaches a vertex stands on it; the rest points away from both edges, so each
    // of the four passes ends on the vertex again.
    const PhotoCourse square = one_cell(clockwise({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
    t.reset({10, 1});
    t.state = 1;
    t.ring = 0;
    t.edge = 3;
    const Vec2 corner = square.move(0, {10, 1}, {13, -3}, t);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 0);
    EXPECT_EQ(t.state, 2);
    EXPECT_EQ(t.corner, 3);
    EXPECT_EQ(t.edge, 0); // the bottom edge, the better aligned
    // A lost ring: in the shape it frees the track, outside it leaves the position.
    t.ring = 5;
    EXPECT_EQ(square.move(0, corner, {30, 30}, t).x, 10);
    EXPECT_EQ(square.move(0, corner, {2, 2}, t).x, 2);
    EXPECT_EQ(t.state, 0);
}

TEST(PhotoAngles, ShareTheRaceShotsBody) {
    // Huge values too, where a fold that stops after the first rule would go negative.
    for (const float a : {-725.5f, -360.0f, -30.0f, 0.0f, 359.9f, 720.0f, 1e8f, 4221223424.0f, -3.3e9f})
        EXPECT_EQ(wrap360(a), race::photo::wrap360(a)) << a;
    for (const float a : {-170.0f, 10.0f, 350.0f})
        for (const float b : {170.0f, 10.0f, -350.0f}) EXPECT_EQ(turn_deg(a, b), race::photo::difference(a, b)) << a << " " << b;
}

} // namespace
} // namespace kelv::photo
