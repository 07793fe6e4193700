// VXRW road blocks through the exact course code: the course ground over points at and near
// the vertices (with and without the host pre-filter, which must agree bit for bit), the
// course query's ground and progress, slots, sectors and marks.

#include "engine/course/exact_course.h"
#include "fuzz/support/fuzz_input.h"

#include <cstring>

namespace {

using torv::sim::exact::Ground;

// Values are compared by bits, so equal NaN patterns match while +0 and -0 differ. The x and z
// fields are left out, since the caller sets them alike on both sides.
bool same(const Ground& a, const Ground& b) {
    return a.h.bits == b.h.bits && a.seg == b.seg && a.height.bits == b.height.bits && a.attr_a.bits == b.attr_a.bits &&
           a.attr_b.bits == b.attr_b.bits && a.normal.x.bits == b.normal.x.bits && a.normal.y.bits == b.normal.y.bits &&
           a.normal.z.bits == b.normal.z.bits && a.plane_d.bits == b.plane_d.bits && a.attr_a_raw == b.attr_a_raw &&
           a.attr_b_raw == b.attr_b_raw && a.miss == b.miss && a.material == b.material && a.x32 == b.x32 && a.flags == b.flags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto road = torv::course::Road::parse(bytes);
        const torv::sim::exact::CourseGround fast(road);
        torv::sim::exact::CourseGround slow(road);
        // With the pre-filter off, this one gives the reference answer for the same road.
        slow.set_fast(false);
        const torv::sim::exact::CourseQuery query(road);
        // Both grounds are queried with this one behaviour, so a mismatch points to the pre-filter
        // and not to differing settings.
        auto behaviour = torv::sim::own_behaviour(static_cast<torv::sim::Program>(size % 8));

        // Both arrays outlive the loops, so each query starts from the segment and other results
        // left by the one before, across segment borders too.
        std::array<Ground, 4> a{}, b{};
        std::size_t points = 0;
        std::int32_t segment = -1;
        for (std::size_t s = 0; s < road.segments.size(); ++s) {
            const auto& seg = road.segments[s];
            // Writing i + 1 on the left keeps an empty vertex list from wrapping, as size() - 1
            // would. The limit of 128 counts vertices over the whole road, not per segment.
            for (std::size_t i = 0; i + 1 < seg.vertices.size() && points < 128; ++i, ++points) {
                const auto& p = seg.vertices[i];
                const auto& q = seg.vertices[i + 1];
                // The four samples are the vertex, the midpoint to the next, a point 0.125 off the
                // vertex on both axes, and three quarters of the way to the next. With p.x = 0 and
                // q.x = 8, xs is 0, 4, 0.125 and 6.
                const float xs[4] = {p.x, (p.x + q.x) * 0.5f, p.x + 0.125f, q.x * 0.75f + p.x * 0.25f};
                const float zs[4] = {p.z, (p.z + q.z) * 0.5f, p.z - 0.125f, q.z * 0.75f + p.z * 0.25f};
                for (std::size_t k = 0; k < 4; ++k) {
                    a[k].x = b[k].x = torv::ee::from_host(xs[k]);
                    a[k].z = b[k].z = torv::ee::from_host(zs[k]);
                }
                b[0].seg = a[0].seg;
                fast.query(a, behaviour);
                slow.query(b, behaviour);
                for (std::size_t k = 0; k < 4; ++k)
                    if (!same(a[k], b[k])) __builtin_trap();
                // This probe takes the midpoint's x and z but the height of vertex p, with the
                // current segment as its starting one. Progress is then asked both with the
                // probe's segment and with -1.
                Ground g{};
                g.x = a[1].x;
                g.h = torv::ee::from_host(p.y);
                g.z = a[1].z;
                g.seg = static_cast<std::int32_t>(s);
                std::uint16_t surface = 0;
                query.ground(g, &surface);
                (void)query.progress(g.x, g.h, g.z, g.seg);
                (void)query.progress(g.x, g.h, g.z, -1);
                bool off = false;
                (void)torv::sim::exact::road_height(query, segment, off, g.x, g.z, g.h);
            }
        }
        // These calls run once per input, even for a road without segments, and start at -1 to try
        // a negative index.
        for (std::int32_t k = -1; k <= 8; ++k) {
            (void)query.slot(k, 0x100000u);
            (void)query.sector_start(k);
            (void)query.logger_mark(k);
        }
        (void)query.sectors();
        (void)query.logger_marks();
        (void)torv::sim::exact::wrap_lap(query.course_length, query.course_length);
    });
}
