/*
 * Builds a straight course in memory and lends it out as a race. build() writes the road and walls
 * as Vxrw bytes and parses them with the engine's Road, while the AI lines are filled in directly.
 * Everything ends up in one heap-allocated Built, and race() hands out pointers into it, so the
 * Built must outlive each StartRace taken from it.
 */
#include "tests/support/start_course.h"

#include "engine/base/ee_float.h"
#include "tests/support/engine_course_files.h"

#include <algorithm>
#include <cmath>

namespace kelv::test {

namespace {

using torv::ee::from_host;


// Takes course z and stores it negated, while distance stays positive along the road; the heading
// is the bit pattern of pi.
torv::sim::exact::AiPoint line_point(float x, float z, float distance, std::int16_t segment) {
    torv::sim::exact::AiPoint p;
    p.x = from_host(x);
    p.z = from_host(-z);
    p.distance = from_host(distance);
    p.segment = segment;
    p.heading = torv::ee::F{0x40490FDBu};
    return p;
}

} // namespace

torv::sim::exact::StartRace StartCourse::Built::race() const {
    torv::sim::exact::StartRace r;
    r.course = query.get();
    r.ai_course = &ai;
    r.walls = collision.get();
    r.program = &program;
    return r;
}

std::unique_ptr<StartCourse::Built> StartCourse::build(torv::sim::Program release) const {
    auto b = std::make_unique<Built>();
    Vxrw v;
    v.head_real = length;
    v.head_real2 = length / 8;
    Vxrw::Segment seg;
    // Rounds up, so a length of 120 gives 3 pieces, the last clamped to 20 m, and 4 rows of
    // vertices.
    const int pieces = static_cast<int>(std::ceil(length / 50));
    for (int k = 0; k <= pieces; ++k) {
        const float z = std::min(length, 50.0f * static_cast<float>(k));
        for (float x : {0.0f, width, width + 2}) seg.vertices.push_back({x, 0, z, 0});
    }
    for (int k = 0; k < pieces; ++k) {
        // Each row holds three vertices, so row 1, column 2 is vertex 5.
        const auto at = [&](int row, int col) { return static_cast<std::uint16_t>(3 * row + col); };
        for (int col = 0; col < 2; ++col) {
            const std::uint32_t surface = col == 0 ? 3 : 5;
            seg.triangles.push_back({at(k, col), at(k + 1, col), at(k, col + 1), surface, 0});
            seg.triangles.push_back({at(k, col + 1), at(k + 1, col), at(k + 1, col + 1), surface, 0});
        }
    }
    for (int g = 0; 25 * g <= static_cast<int>(length); ++g) {
        const float z = 25.0f * static_cast<float>(g);
        v.checkpoints.push_back({width + 2, z, 0, z, z, 0, -1, z});
        seg.checkpoint_list.push_back(static_cast<std::uint16_t>(g));
    }
    v.segments.push_back(seg);
    for (int i = 0; i < slots; ++i) {
        // With the defaults, slot 0 stands at x 4, z 940 and slot 1 behind it at x 8, z 930.
        const float z = length - 60 - slot_gap * static_cast<float>(i);
        const float x = width / 2 + (i % 2 == 0 ? -2.0f : 2.0f);
        v.grid_slots.push_back({x, 0, z, 3.1415927f});
    }
    // One row of cells a 50 m piece (and one beyond each end), each listing its piece's
    // triangles and its neighbours'.
    v.grid.xs = {-20, width + 22};
    v.grid.zs = {-100};
    for (int k = 0; k < pieces; ++k) v.grid.zs.push_back(std::min(length, 50.0f * static_cast<float>(k)));
    v.grid.zs.push_back(length);
    v.grid.zs.push_back(length + 100);
    for (std::size_t cell = 0; cell + 1 < v.grid.zs.size(); ++cell) {
        // Cell 0 lies before the start, so cell c covers piece c - 1; the clamp gives the two end
        // cells the first and last piece.
        const int piece = std::clamp(static_cast<int>(cell) - 1, 0, pieces - 1);
        Vxrw::Group group{0, {}};
        // Relies on the four triangles a piece pushed in piece order above: cell 5 (piece 4) lists
        // triangles 12 to 23.
        for (int q = std::max(0, piece - 1); q <= std::min(pieces - 1, piece + 1); ++q)
            for (int t = 0; t < 4; ++t) group.triangles.push_back(static_cast<std::uint16_t>(4 * q + t));
        v.grid.cells.push_back({group});
    }
    const CourseBytes road_bytes = v.bytes();
    b->road = torv::course::Road::parse(road_bytes);
    b->query = std::make_unique<torv::sim::exact::CourseQuery>(b->road);

    Vxrw w;
    w.head_real = length;
    // Each call adds its own pair of points, so separate walls never join up.
    const auto wall = [&](float x0, float z0, float x1, float z1) {
        w.wall_points.push_back({{x0, 0, z0}, 2u});
        w.wall_points.push_back({{x1, 0, z1}, 2u << 16}); // no wall runs on from the last point
    };
    if (walls) {
        wall(wall_lo, -50, wall_lo, length + 50);
        wall(wall_hi, -50, wall_hi, length + 50);
    }
    for (const auto& e : extra_walls) wall(e[0], e[1], e[2], e[3]);
    // extra_walls alone are enough for a collision; with no points at all it stays null, and
    // race() passes that null on.
    if (!w.wall_points.empty()) {
        const CourseBytes wall_bytes = w.bytes();
        b->wall_road = torv::course::Road::parse(wall_bytes);
        b->collision = std::make_unique<torv::sim::CourseCollision>(b->wall_road);
    }

    b->program = torv::sim::exact::ProgramData::synthetic(release);
    auto& ai = b->ai;
    // Taken from the query, so the query has to be built first.
    ai.course_length = b->query->course_length;
    ai.present = true;
    ai.behaviour = b->program.behaviour;
    for (std::size_t k = 0; k < 8; ++k) ai.fallback[k] = {static_cast<std::uint8_t>(k), 0xff, 0xff, 0xff, 0xff, 0xff};
    for (int k = 0; 10 * k <= static_cast<int>(length); ++k) {
        const float z = 10.0f * static_cast<float>(k);
        ai.lines[6].push_back(line_point(line6_x < 0 ? width / 2 : line6_x, z, z, 0));
        ai.lines[3].push_back(line_point(line3_x, z, z, 0));
    }
    for (int k = 0; k < stop_points; ++k) {
        const float z = 100.0f + 10.0f * static_cast<float>(k);
        torv::sim::exact::AiPoint p = line_point(width - 1, z, z, 0);
        p.height = from_host(0.25f);
        ai.lines[4].push_back(p);
    }
    return b;
}

} // namespace kelv::test
