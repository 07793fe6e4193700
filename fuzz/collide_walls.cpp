// The course walls of both collision forms over roads from the input, and a sweep of a body
// from it. Byte 0: bit 0 parses an RNW4 section (else the runway is built field by field),
// bit 1 parses a VXRW block (else the road is built field by field, in shapes the parser
// never yields: unsorted breakpoints, cell starts past their entries, links and items past
// their tables), bit 2 finds cells through the road ground (else through a fixed answer).
// A parsed section is a u16 length and its bytes. Then the body's eight corners (four
// patterns each), their flags, its road section and times, and four query boxes.
//
// Checked: every candidate is a segment inside its table at both ends; the core sweep gives
// the same bits with its side filter on and off; road_segment answers -1 or a section.

#include "engine/course/road.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/collide/wall_sweep.h"
#include "fuzz/support/collide_walls_input.h"
#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"
#include "game/sim/collide/wall_sweep.h"
#include "game/sim/ground/road_ground.h"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using torv::ee::F;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;
using kelv::fuzz::Take;
using kelv::fuzz::build_road;
using kelv::fuzz::build_runway;

struct FixedGround : full::Ground {
    std::optional<full::RoadCell> answer;
    std::optional<full::RoadCell> cell_at(const F*) const override { return answer; }
};

template <class Body>
void place(Body& b, Take& in) {
    for (auto& p : b.points) {
        p.from_x = in.u32();
        p.from_y = in.u32();
        p.to_x = in.u32();
        p.to_y = in.u32();
    }
    for (auto& p : b.points) p.flags = in.u8() % 4 == 0 ? 1u : 0u;
    b.road_seg = static_cast<std::int16_t>(in.u16());
    b.t_done = in.u32();
    b.t_end = in.u32();
    b.sensor_time = 0x40000000u;
}

void check(const std::vector<int>& cand, const core::WallPt* pts, std::size_t n) {
    for (int i : cand)
        if (!core::wall_segment_in(pts, n, i)) __builtin_trap();
}

void same(const core::Body& a, const core::Body& b) {
    for (int k = 0; k < 8; ++k) {
        const auto &p = a.points[k], &q = b.points[k];
        if (p.hit != q.hit || p.hit_time.bits != q.hit_time.bits || p.wall != q.wall ||
            p.wall_dir_x.bits != q.wall_dir_x.bits || p.wall_dir_y.bits != q.wall_dir_y.bits)
            __builtin_trap();
        if (a.edges[k].hit != b.edges[k].hit || a.edges[k].hit_time.bits != b.edges[k].hit_time.bits ||
            a.edges[k].wall != b.edges[k].wall)
            __builtin_trap();
    }
    if (a.sensor_time.bits != b.sensor_time.bits || a.hit_time.bits != b.hit_time.bits || a.hit_edge != b.hit_edge ||
        a.hit_corner_index != b.hit_corner_index)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    return kelv::fuzz::guarded([&] {
        const std::uint8_t mode = data[0];
        Take in{kelv::fuzz::bytes(data + 1, size - 1)};
        auto runway = std::make_shared<kelv::course::Runway>((mode & 1) ? kelv::course::Runway::parse(in.blob())
                                                                        : build_runway(in));
        const torv::course::Road road = (mode & 2) ? torv::course::Road::parse(in.blob()) : build_road(in);

        std::optional<kelv::sim::RoadGround> ground;
        auto fixed = std::make_shared<FixedGround>();
        if (mode & 4) ground.emplace(runway);
        const std::uint16_t answer = in.u16();
        if (answer != 0xFFFF) fixed->answer = full::RoadCell{answer, in.u16()};
        const full::Walls walls = ground ? full::Walls(*runway, *ground) : full::Walls(*runway, fixed);
        const torv::sim::CourseCollision course(road);

        core::Body cb;
        place(cb, in);
        full::Body fb;
        for (int k = 0; k < 8; ++k) {
            fb.points[k].from_x = cb.points[k].from_x;
            fb.points[k].from_y = cb.points[k].from_y;
            fb.points[k].to_x = cb.points[k].to_x;
            fb.points[k].to_y = cb.points[k].to_y;
            fb.points[k].flags = cb.points[k].flags;
        }
        fb.road_seg = cb.road_seg;
        fb.t_done = cb.t_done;
        fb.t_end = cb.t_end;
        fb.sensor_time = cb.sensor_time;

        std::vector<int> cand;
        const int sections = static_cast<int>(road.segments.size());
        for (int q = 0; q < 4; ++q) {
            const F x0 = in.u32(), z0 = in.u32(), x1 = in.u32(), z1 = in.u32();
            const int section = static_cast<std::int16_t>(in.u16());
            cand.clear();
            walls.each(section, x0, z0, x1, z1, cand);
            check(cand, walls.points.data(), walls.points.size());
            cand.clear();
            course.wall_candidates(x0, z0, x1, z1, section, cand);
            check(cand, course.walls(), course.wall_points().size());
            (void)course.linked(section, q - 1);
            (void)course.passes(q - 1, section);
            const int s = course.road_segment(x0, z0, section);
            if (s < -1 || s >= sections) __builtin_trap();
        }

        (void)full::wall_sweep(fb, walls);
        cb.course = &course;
        core::Body plain = cb;
        (void)core::fn::wall_sweep(cb);
        (void)core::fn::wall_sweep_unfiltered(plain);
        same(cb, plain);
    });
}
