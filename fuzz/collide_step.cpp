// The collision bodies of both forms over arbitrary car sizes, masses, poses, velocities,
// timers and behaviours: build, pair_tables, init, enable, end_pose, start_points, shift,
// commit and effects, two steps.
//
// Input: byte 0 the body count (1 to 40); then per body 5 words (front, rear, width, mass,
// yaw inertia), 5 behaviour bytes (release, bit 0 of the next for 50 steps a second, the
// overrides of the collision commit, the outline and the soft doubles), then 14 words of
// state (position x, y, z, heading, velocity x, y, z, yaw rate, dt, impact, peak, held
// rumble, peak timer, rumble timer) and a flags byte (placed, ghost, rumble target, first
// corner flags). Missing bytes read as 0. Words are little-endian.
//
// Checked: the corner turn's fast path gives its plain form's bits on any patterns (the state
// words as corners, the sizes as sine, cosine and position), in both operand orders; the
// impact is at most 1 after effects; the peak timer never goes below 0; the committed yaw rate
// stays within the limit;
// the reach beyond a table equals the table's reading; and a core body following release 7
// at 60 steps a second gives the full form's bits.
//
// The bytes after the bodies build course walls with the builders of collide_walls (a runway
// for the full form, a road for the core form), then per body a corner, an edge and two wall
// indexes (taken modulo the wall tables): both wall responses and the push-out run on every
// body in both forms, then the pair sweep, the pair response of a recorded hit and the
// separation on every ordered pair of the first eight bodies. Checked: a strength is never
// negative and impact never falls; the vertical velocity never turns over; the core push-out
// gives the same bits with its side filter on and off; a recorded pair hit names an edge and a
// corner of the outlines at a time from 0 to 1.
//
// Then whole collision steps of both forms over the same bodies, with fuzzed corner marks
// (flags, other, other_edge, wall, left stale on purpose), ghosts, nudge inputs, pass counts,
// wall-only steps of any index, and now and then no course or a short input vector. Checked:
// a short input vector throws and changes no body; a step answers at most two hits (four
// full-form Hits, two core Responses) naming bodies of the vector; impact stays at most 1; and
// a copy stepped again gives the same bits.

#include "engine/sim/collide/body.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/step.h"
#include "engine/sim/collide/wall_response.h"
#include "fuzz/support/collide_walls_input.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sim/collide/body.h"
#include "game/sim/collide/pair.h"
#include "game/sim/collide/push_out.h"
#include "game/sim/collide/step_all.h"
#include "game/sim/collide/wall_response.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

using torv::ee::F;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint32_t word() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

struct Car {
    F front, rear, width, mass, yaw;
    torv::sim::Behaviour rules;
    F state[14];
    std::uint8_t flags;
};

template <class Body>
void place(Body& b, const Car& c) {
    b.pos_x = c.state[0];
    b.pos_y = c.state[1];
    b.pos_z = c.state[2];
    b.heading = c.state[3];
    b.in_vel_x = c.state[4];
    b.in_vel_y = c.state[5];
    b.in_vel_z = c.state[6];
    b.in_yaw_rate = c.state[7];
    b.impact = c.state[9];
    b.peak = c.state[10];
    b.rumble_held = c.state[11];
    b.peak_timer = static_cast<std::int32_t>(c.state[12].bits);
    b.rumble_timer = static_cast<std::int32_t>(c.state[13].bits);
    b.placed = c.flags & 1;
    b.points[0].flags = c.flags >> 4;
}

template <class Body>
void expect_feel(const Body& b, const torv::sim::Behaviour& rules) {
    check(torv::ee::compare(b.impact, F(0x3F800000u)) <= 0);
    check(b.peak_timer >= 0);
    if (!torv::sim::collide::plain_commit(rules) && !torv::ee::is_zero(b.yaw_rate))
        check((b.in_yaw_rate.bits & 0x7FFFFFFFu) <= torv::sim::collide::yaw_limit(rules).bits);
}

template <class A, class B>
void same(const A& a, const B& b) {
    check(a.radius.bits == b.radius.bits && a.inv_mass.bits == b.inv_mass.bits && a.inv_inertia.bits == b.inv_inertia.bits);
    for (int k = 0; k < 8; ++k) {
        check(a.points[k].x.bits == b.points[k].x.bits && a.points[k].y.bits == b.points[k].y.bits);
        check(a.points[k].from_x.bits == b.points[k].from_x.bits && a.points[k].to_y.bits == b.points[k].to_y.bits);
        check(a.points[k].flags == b.points[k].flags);
        check(a.edges[k].d.bits == b.edges[k].d.bits && a.edges[k].nx.bits == b.edges[k].nx.bits);
    }
    check(a.pos_x.bits == b.pos_x.bits && a.pos_y.bits == b.pos_y.bits && a.heading.bits == b.heading.bits);
    check(a.in_yaw_rate.bits == b.in_yaw_rate.bits && a.box_w.bits == b.box_w.bits && a.box_h.bits == b.box_h.bits);
    check(a.impact.bits == b.impact.bits && a.peak.bits == b.peak.bits && a.rumble_held.bits == b.rumble_held.bits);
    check(a.peak_timer == b.peak_timer && a.rumble_timer == b.rumble_timer && a.placed == b.placed);
}

bool negative(F v) { return (v.bits & 0x80000000u) && !torv::ee::is_zero(v); }

void expect_strength(F s) { check(!negative(s)); }

template <class Body>
void expect_turn(const Body& b, F old_vel_z) {
    if (negative(old_vel_z)) check(!(torv::ee::compare(b.vel_z, F{}) > 0));
    else check(!negative(b.vel_z));
}

template <class Body>
void expect_pair(const Body& a) {
    if (!a.hit_pair) return;
    check(a.pair_edge >= 0 && a.pair_edge < 8 && a.pair_corner >= 0 && a.pair_corner < 8);
    check(torv::ee::compare(a.hit_time, F{}) >= 0 && torv::ee::compare(a.hit_time, F(0x3F800000u)) <= 0);
}

// Both responses on one body; the wall indexes are inside the table of n points.
template <class Body, class Answer>
void respond(Body& b, kelv::fuzz::Take& in, std::size_t n, Answer&& answer) {
    b.hit_corner_index = in.u8() % 8;
    b.hit_edge = in.u8() % 8;
    b.hit_dir_x = in.u32();
    b.hit_dir_y = in.u32();
    b.hit_wall = static_cast<int>(in.u16() % n);
    b.edges[b.hit_edge].wall = static_cast<int>(in.u16() % n);
    for (bool point : {true, false}) {
        const F impact = b.impact, vel_z = b.vel_z;
        answer(b, point);
        check(torv::ee::compare(b.impact, impact) >= 0 || negative(impact));
        expect_turn(b, vel_z);
    }
}

void steps(std::vector<full::Body>& fulls, std::vector<core::Body>& cores, const full::Walls& walls,
           const torv::sim::CourseCollision& course, kelv::fuzz::Take& in);

void walls_and_pairs(std::vector<full::Body>& fulls, std::vector<core::Body>& cores, std::vector<core::Body>& sevens,
                     kelv::fuzz::Take& in) {
    const kelv::course::Runway runway = kelv::fuzz::build_runway(in);
    const torv::course::Road road = kelv::fuzz::build_road(in);
    const full::Walls walls(runway, nullptr);
    const torv::sim::CourseCollision course(road);
    const std::size_t nf = walls.points.size(), nc = course.wall_points().size();
    std::vector<full::Hit> hits;
    std::vector<core::Response> responses;
    for (std::size_t i = 0; i < fulls.size(); ++i) {
        fulls[i].road_seg = static_cast<std::int16_t>(in.u16());
        cores[i].road_seg = sevens[i].road_seg = static_cast<std::int16_t>(in.u16());
        cores[i].course = sevens[i].course = &course;
        if (nf > 0)
            respond(fulls[i], in, nf, [&](full::Body& b, bool point) {
                if (point) full::point_response(b, walls, &hits);
                else full::corner_response(b, walls, &hits);
                expect_strength(hits.back().strength);
            });
        if (nc > 0)
            for (core::Body* b : {&cores[i], &sevens[i]})
                respond(*b, in, nc, [&](core::Body& body, bool point) {
                    if (point) core::fn::point_response(body, &responses);
                    else core::fn::corner_response(body, &responses);
                    expect_strength(responses.back().strength);
                });
        full::push_out(fulls[i], walls);
        for (core::Body* b : {&cores[i], &sevens[i]}) {
            core::Body plain = *b;
            core::fn::push_out(*b);
            core::fn::push_out_unfiltered(plain);
            for (int k = 0; k < 8; ++k)
                check(b->points[k].to_x.bits == plain.points[k].to_x.bits && b->points[k].to_y.bits == plain.points[k].to_y.bits &&
                      b->points[k].flags == plain.points[k].flags && b->points[k].wall_dir_x.bits == plain.points[k].wall_dir_x.bits);
            check(b->to_x.bits == plain.to_x.bits && b->to_y.bits == plain.to_y.bits);
        }
    }
    const int n = static_cast<int>(std::min<std::size_t>(fulls.size(), 8));
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            if (a == b) continue;
            full::separate(fulls, a, b);
            core::fn::separate(cores, a, b);
            core::fn::separate(sevens, a, b);
            full::end_pose(fulls[a]);
            full::end_pose(fulls[b]);
            full::pair_sweep(fulls, a, b);
            expect_pair(fulls[a]);
            if (fulls[a].hit_pair) full::pair_response(fulls, a, &hits);
            for (auto* v : {&cores, &sevens}) {
                core::fn::end_pose((*v)[a]);
                core::fn::end_pose((*v)[b]);
                if (core::fn::pair_sweep(*v, a, b)) {
                    expect_pair((*v)[a]);
                    core::fn::pair_response(*v, a, &responses);
                    expect_strength(responses.back().strength);
                }
            }
        }
    }
    steps(fulls, cores, walls, course, in);
}

template <class Body>
void mark(Body& b, kelv::fuzz::Take& in) {
    for (auto& p : b.points) {
        const std::uint8_t m = in.u8();
        p.flags = m;
        p.other = static_cast<std::int16_t>(in.u16());
        p.other_edge = static_cast<std::int8_t>(in.u8());
        p.wall = static_cast<std::int16_t>(in.u16());
        if (m & 0x80) {
            p.wall_dir_x = in.u32();
            p.wall_dir_y = in.u32();
        }
    }
}

template <class Body>
bool same_bits(const std::vector<Body>& a, const std::vector<Body>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Body& x = a[i];
        const Body& y = b[i];
        if (x.pos_x.bits != y.pos_x.bits || x.pos_y.bits != y.pos_y.bits || x.heading.bits != y.heading.bits ||
            x.in_vel_x.bits != y.in_vel_x.bits || x.in_vel_y.bits != y.in_vel_y.bits ||
            x.in_yaw_rate.bits != y.in_yaw_rate.bits || x.impact.bits != y.impact.bits)
            return false;
        for (int k = 0; k < 8; ++k)
            if (x.points[k].flags != y.points[k].flags || x.points[k].wall != y.points[k].wall) return false;
    }
    return true;
}

void steps(std::vector<full::Body>& fulls, std::vector<core::Body>& cores, const full::Walls& walls,
           const torv::sim::CourseCollision& course, kelv::fuzz::Take& in) {
    const std::size_t n = fulls.size();
    std::vector<full::CarIn> inputs(n);
    std::vector<F> rumble(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        mark(fulls[i], in);
        mark(cores[i], in);
        const std::uint8_t g = in.u8();
        inputs[i].dt = (g & 0x10) ? F(in.u32()) : F(0x3C888889u);
        inputs[i].ghost = g & 3;
        inputs[i].may_nudge = (g >> 2) & 3;
        inputs[i].steer = in.u32();
        inputs[i].rumble_out = (g & 0x20) ? &rumble[2 * i] : nullptr;
        cores[i].in_dt = inputs[i].dt;
        cores[i].ghost = (g >> 6) & 1;
        cores[i].steer_pct = static_cast<std::int8_t>(in.u8());
        cores[i].control = (g >> 7) & 1;
        cores[i].rumble_out = (g & 0x20) ? &rumble[2 * i + 1] : nullptr;
        cores[i].course = (g & 0x40) && (g & 0x80) ? nullptr : &course;
        cores[i].behaviour.overrides[static_cast<int>(torv::sim::Rule::stuck_nudge)] = in.u8();
    }
    const std::uint8_t how = in.u8();
    if (how & 1) {
        std::vector<full::CarIn> fewer(inputs.begin(), inputs.end() - 1);
        const std::vector<full::Body> before = fulls;
        bool threw = false;
        try {
            full::step_all(fulls, fewer, walls, nullptr);
        } catch (const std::invalid_argument&) {
            threw = true;
        }
        check(threw && same_bits(fulls, before));
    }
    const int passes = static_cast<std::int8_t>(in.u8());
    for (int step = 0; step < 2; ++step) {
        std::vector<full::Body> full_copy = fulls;
        std::vector<core::Body> core_copy = cores;
        std::vector<full::Hit> hits, hits2;
        std::vector<core::Response> responses, responses2;
        full::step_all(fulls, inputs, walls, &hits);
        full::step_all(full_copy, inputs, walls, &hits2);
        check(hits.size() <= 4 && hits.size() == hits2.size() && same_bits(fulls, full_copy));
        for (const full::Hit& h : hits) check(h.car >= 0 && static_cast<std::size_t>(h.car) < n);
        core::step_all(cores, &responses, passes);
        core::step_all(core_copy, &responses2, passes);
        check(responses.size() <= 2 && responses.size() == responses2.size() && same_bits(cores, core_copy));
        for (const core::Response& r : responses) check(r.body >= 0 && static_cast<std::size_t>(r.body) < n);
        for (std::size_t i = 0; i < n; ++i) {
            check(torv::ee::compare(fulls[i].impact, F(0x3F800000u)) <= 0);
            check(torv::ee::compare(cores[i].impact, F(0x3F800000u)) <= 0);
        }
        responses.clear();
        core::step_walls(cores, static_cast<std::int8_t>(how) >> 1, &responses, passes);
        check(responses.size() <= 2);
    }
    std::vector<full::Body> none;
    full::step_all(none, {}, walls, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const int n = 1 + in.byte() % 40;
    std::vector<Car> cars(static_cast<std::size_t>(n));
    for (Car& c : cars) {
        c.front = in.word();
        c.rear = in.word();
        c.width = in.word();
        c.mass = in.word();
        c.yaw = in.word();
        c.rules.release = static_cast<torv::sim::Program>(in.byte());
        c.rules.steps_per_second = (in.byte() & 1) ? 50 : 60;
        c.rules.overrides.fill(torv::sim::kOwnVariant);
        for (torv::sim::Rule r : {torv::sim::Rule::collision_commit, torv::sim::Rule::collision_outline, torv::sim::Rule::soft_doubles})
            c.rules.overrides[static_cast<int>(r)] = in.byte();
        for (F& v : c.state) v = in.word();
        c.flags = in.byte();
    }

    // The corner turn's four-lane path against its one-by-one form, on raw patterns.
    for (const Car& c : cars) {
        F ox[8], oy[8], sx[8], sy[8];
        torv::sim::collide::ops::detail::turn(c.state, c.state + 6, c.front, c.rear, c.width, c.mass, ox, oy);
        torv::sim::collide::ops::detail::turn_scalar(c.state, c.state + 6, c.front, c.rear, c.width, c.mass, sx, sy, 0, 8);
        for (int k = 0; k < 8; ++k) check(ox[k].bits == sx[k].bits && oy[k].bits == sy[k].bits);
        torv::sim::collide::ops::detail::turn<true>(c.state, c.state + 6, c.front, c.rear, c.width, c.mass, ox, oy);
        torv::sim::collide::ops::detail::turn_scalar<true>(c.state, c.state + 6, c.front, c.rear, c.width, c.mass, sx, sy, 0, 8);
        for (int k = 0; k < 8; ++k) check(ox[k].bits == sx[k].bits && oy[k].bits == sy[k].bits);
    }

    std::vector<full::Body> fulls(cars.size());
    std::vector<core::Body> cores(cars.size()), sevens(cars.size());
    for (int i = 0; i < n; ++i) {
        const Car& c = cars[i];
        full::build(fulls[i], i, c.front, c.rear, c.width, c.mass, c.yaw);
        cores[i].behaviour = c.rules;
        core::build(cores[i], c.front, c.rear, c.width, c.mass, c.yaw, i);
        sevens[i].behaviour = full::FullForm::kRules;
        core::build(sevens[i], c.front, c.rear, c.width, c.mass, c.yaw, i);
    }
    full::pair_tables(fulls);
    core::pair_tables(cores);
    core::pair_tables(sevens);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const F sum = cores[i].radius + cores[j].radius;
            check(core::reach_sq(cores[i], j, cores[j]).bits == (sum * sum).bits);
            const F r = torv::sim::collide::ops::reach_sq<full::FullForm>(fulls[i], j, fulls[j]);
            check(r.bits == core::reach_sq(sevens[i], j, sevens[j]).bits);
        }
    }

    std::vector<F> rumble(cars.size() * 3);
    for (int step = 0; step < 2; ++step) {
        for (int i = 0; i < n; ++i) {
            const Car& c = cars[i];
            F* out_full = (c.flags & 4) ? &rumble[3 * i] : nullptr;
            F* out_core = (c.flags & 4) ? &rumble[3 * i + 1] : nullptr;
            F* out_seven = (c.flags & 4) ? &rumble[3 * i + 2] : nullptr;
            if (step == 0) {
                place(fulls[i], c);
                place(cores[i], c);
                place(sevens[i], c);
            }
            const bool ghost = c.flags & 2;
            full::init(fulls[i], c.state[8]);
            full::enable(fulls[i], !ghost);
            full::reset_hit(fulls[i]);
            full::end_pose(fulls[i]);
            full::shift(fulls[i], c.state[0], c.state[1]);
            full::start_points(fulls[i]);
            full::commit(fulls[i]);
            full::effects(fulls[i], out_full);

            for (core::Body* b : {&cores[i], &sevens[i]}) {
                b->rumble_out = b == &cores[i] ? out_core : out_seven;
                core::fn::init(*b, c.state[8]);
                core::fn::enable(*b, !ghost);
                core::fn::reset_hit(*b);
                core::fn::end_pose(*b);
                core::fn::shift(*b, c.state[0], c.state[1]);
                core::fn::start_points(*b);
                core::fn::commit(*b);
                core::fn::effects(*b);
            }
            expect_feel(fulls[i], full::FullForm::kRules);
            expect_feel(cores[i], cores[i].behaviour);
            same(fulls[i], sevens[i]);
            check(rumble[3 * i].bits == rumble[3 * i + 2].bits);
            // The next step's impact.
            fulls[i].impact = cores[i].impact = sevens[i].impact = c.state[(step + 9) % 14];
        }
    }
    if (in.at >= size) return 0;
    kelv::fuzz::Take rest{kelv::fuzz::bytes(data + in.at, size - in.at)};
    return kelv::fuzz::guarded([&] { walls_and_pairs(fulls, cores, sevens, rest); });
}
