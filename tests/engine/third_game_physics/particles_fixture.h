#pragma once

// What the particle tests share: every word of a pool in record order (for comparing pools
// by bits and for the pinned digest, a leaf's shape as one byte), a sloped road under the
// origin, a car posed over it, and a pool of the release's rules.

#include "engine/base/fnv1a.h"
#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_physics/sparks.h"
#include "tests/support/engine_course_files.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::test::particles {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::exact::Car;
using torv::sim::exact::Leaf;
using torv::sim::exact::LeafRules;
using torv::sim::exact::LeafShape;
using torv::sim::exact::Spark;
using torv::sim::exact::SparkRules;
using torv::sim::exact::Sparks;
using torv::sim::exact::Vec3;

inline void put(std::vector<std::uint32_t>& w, const Vec3& v) { w.insert(w.end(), {v.x.bits, v.y.bits, v.z.bits}); }

inline void put(std::vector<std::uint32_t>& w, const Spark& s) {
    w.push_back(static_cast<std::uint16_t>(s.next));
    w.push_back(static_cast<std::uint16_t>(s.speed_code));
    put(w, s.pos);
    put(w, s.vel);
    w.push_back(s.inv_mass.bits);
    w.push_back(s.size.bits);
    put(w, s.normal);
    w.push_back(s.plane_d.bits);
    w.push_back(s.life.bits);
    w.push_back(s.life0.bits);
    put(w, s.prev_pos);
    w.push_back(static_cast<std::uint32_t>(s.serial));
}

// The shape goes in whole; `shape_byte` writes only its low byte, as the race digest does.
inline void put(std::vector<std::uint32_t>& w, const Leaf& l, bool shape_byte = false) {
    put(w, l.angles);
    put(w, l.pos);
    put(w, l.vel);
    put(w, l.spin);
    put(w, l.normal);
    w.push_back(l.plane_d.bits);
    w.push_back(l.ground_attr.bits);
    w.push_back(shape_byte ? static_cast<std::uint32_t>(l.shape) & 0xFFu : static_cast<std::uint32_t>(l.shape));
    put(w, l.prev_angles);
    put(w, l.prev_pos);
}

inline void put(std::vector<std::uint32_t>& w, const LeafShape& s) {
    w.insert(w.end(), {s.mass.bits, s.size_x.bits, s.size_z.bits, s.inv_mass.bits, s.diagonal.bits});
    put(w, s.inertia);
    w.insert(w.end(), {s.drag_normal.bits, s.drag_plane.bits, s.spin_damp_x.bits, s.spin_damp_z.bits});
    for (const Vec3& c : s.corners) put(w, c);
}

inline std::vector<std::uint32_t> words(const LeafRules& r) {
    std::vector<std::uint32_t> w;
    for (const LeafShape& s : r.shapes) put(w, s);
    w.insert(w.end(), {r.carry.bits, r.scatter.bits, r.yaw_range.bits, r.yaw_offset.bits, r.pitch_range.bits, r.pitch_offset.bits,
                       r.full_turn.bits, r.gravity.bits, r.spin_keep.bits});
    return w;
}

inline std::vector<std::uint32_t> words(const SparkRules& r) {
    return {r.drag.bits,        r.gravity.bits,    r.restitution.bits, r.spread.bits,      r.speed_min.bits,
            r.speed_max.bits,   r.rise.bits,       r.size_min.bits,    r.size_max.bits,    r.density.bits,
            r.life_min.bits,    r.life_max.bits,   r.bounce_life.bits, r.kick_from.bits,   r.kick_until.bits,
            r.kick_chance.bits, r.kick.bits,       r.min_speed.bits,   r.depth_count.bits, static_cast<std::uint32_t>(r.count_min),
            static_cast<std::uint32_t>(r.count_max), r.deg_to_rad.bits, r.kmh2_to_ms2.bits, r.rad_to_deg.bits, r.lift.bits,
            r.car_ground};
}

inline std::vector<std::uint32_t> words(const Sparks& p, bool shape_byte = false) {
    std::vector<std::uint32_t> w;
    for (const Spark& s : p.slots) put(w, s);
    w.push_back(static_cast<std::uint16_t>(p.active_head));
    w.push_back(static_cast<std::uint16_t>(p.free_head));
    w.push_back(static_cast<std::uint32_t>(p.serial));
    w.push_back(static_cast<std::uint32_t>(p.frames));
    w.push_back(p.leaves_on);
    for (std::uint8_t b : p.is_leaf) w.push_back(b);
    for (const Leaf& l : p.leaves) put(w, l, shape_byte);
    for (std::int32_t s : p.leaf_serials) w.push_back(static_cast<std::uint32_t>(s));
    const auto lr = words(p.leaf_rules);
    w.insert(w.end(), lr.begin(), lr.end());
    const auto sr = words(p.rules);
    w.insert(w.end(), sr.begin(), sr.end());
    return w;
}

// FNV-1a over the pool's words, little-endian, the shape as one byte.
inline std::uint64_t digest(const Sparks& p) {
    std::uint64_t h = torv::kFnv1aBasis;
    for (std::uint32_t word : words(p, true))
        for (int b = 0; b < 4; ++b) h = torv::fnv1a64_step(h, static_cast<std::uint8_t>(word >> (8 * b)));
    return h;
}

// A pool with the release's rules, reset, leaves set.
inline std::unique_ptr<Sparks> pool_of(const Behaviour& b) {
    auto p = std::make_unique<Sparks>();
    p->rules = torv::sim::exact::spark_rules(b);
    p->reset();
    p->set_leaves(b);
    return p;
}

// A road of 8 x 8 squares of 10 m from (-40, -40), height 0.1 x + 0.05 z + 1, every triangle of
// the given surface.
inline torv::course::Road sloped_road(std::uint32_t surface) {
    Vxrw v = flat_vxrw(8, 8, 10.0f, 1, -40.0f, -40.0f, 0.1f, 0.05f, 1.0f);
    for (auto& t : v.segments[0].triangles) t.surface = surface;
    cover_every_triangle(v, {-40, 0, 40}, {-40, 0, 40});
    return torv::course::Road::parse(v.bytes());
}

// A car at (x, h, z) on the drawn frame moving at `speed` along x, with small attitudes that
// differ between the previous and the current frame.
inline Car posed_car(const Behaviour& b, F x, F h, F z, F speed) {
    using torv::ee::from_host;
    Car car{};
    car.emulation = b;
    car.flow = from_host(0.25f);
    car.vel = Vec3{speed, from_host(1.5f), from_host(-0.5f)};
    car.heading = from_host(0.3f);
    car.prev.heading = from_host(0.28f);
    car.pitch = from_host(0.02f);
    car.prev.pitch = from_host(0.015f);
    car.roll = from_host(-0.03f);
    car.prev.roll = from_host(-0.02f);
    car.ground_pitch = from_host(0.04f);
    car.prev.ground_pitch = from_host(0.05f);
    car.ground_roll = from_host(0.01f);
    car.prev.ground_roll = from_host(0.012f);
    car.draw_pos = {x, h, z};
    car.draw_pos_prev = {torv::ee::sub(x, from_host(0.4f)), h, z};
    car.draw_ground = {x, torv::ee::sub(h, from_host(0.3f)), z};
    car.draw_ground_prev = {torv::ee::sub(x, from_host(0.4f)), torv::ee::sub(h, from_host(0.3f)), z};
    car.road_seg = 0;
    return car;
}

} // namespace kelv::test::particles
