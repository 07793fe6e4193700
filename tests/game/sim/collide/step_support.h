/*
 * Lets tests drive two implementations of the collision step, full and core, over equal walls and
 * cars, and check their results bit for bit. Scene owns a separate set of Car records and bodies
 * for each form: add() builds a body in both, load() fills bodies from the records, a step runs,
 * and store() writes poses and velocities back. The words() overloads flatten bodies and reports
 * into 32-bit words, so two runs can be compared exactly. plain::step_full and plain::step_core
 * work on body vectors of the same kind with their inputs already loaded; they swap in local
 * versions of some sub-steps and call the two forms' own functions for the rest.
 */
#pragma once

// What the collision step tests share: walls in both forms, bodies of the example car, a
// harness that copies car fields in and out as the simulation session and the Forelap adapter
// do, plain forms of the contact persistence, the hold, the stuck checks and the advance (one
// console operation a line, operands in the order the algorithms write them) and a plain step
// calling the sub-steps in their order.

#include "game/sim/collide/body.h"
#include "game/sim/collide/pair.h"
#include "game/sim/collide/push_out.h"
#include "game/sim/collide/step_all.h"
#include "game/sim/collide/wall_response.h"
#include "game/sim/collide/wall_sweep.h"
#include "game/sim/collide/walls.h"

#include "engine/base/ee_float.h"
#include "engine/sim/collide/body.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/step.h"
#include "engine/sim/collide/wall_response.h"
#include "engine/sim/collide/wall_sweep.h"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace step_test {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

// The double is narrowed to a host float before conversion, so test constants carry float
// rounding, not double precision.
inline F f(double v) { return torv::ee::from_host(static_cast<float>(v)); }
inline double d(F v) { return torv::ee::to_double(v); }
inline constexpr std::uint32_t kOne = 0x3F800000u;

// A course that answers every segment of its table for any box and links every section.
class TableCourse final : public core::Course {
public:
    // The segment indices are collected once, here. Changing pts afterwards leaves the list in all
    // stale, and growing it also invalidates pointers handed out by walls().
    explicit TableCourse(std::vector<WallPt> p) : pts(std::move(p)) {
        for (int i = 0; i < static_cast<int>(pts.size()); ++i)
            if (core::wall_segment_in(pts.data(), pts.size(), i)) all.push_back(i);
    }
    const WallPt* walls() const override { return pts.data(); }
    std::size_t wall_count() const override { return pts.size(); }
    // Appends to out without clearing it, and ignores the box, so a caller that reuses its list
    // must empty it first.
    void wall_candidates(F, F, F, F, int, std::vector<int>& out) const override { out.insert(out.end(), all.begin(), all.end()); }
    bool linked(int, int) const override { return true; }
    int road_segment(F, F, int) const override { return -1; }
    std::vector<WallPt> pts;
    std::vector<int> all;
};

// A wall point at plane (x, y).
inline WallPt pt(double x, double y, std::int16_t link = 0, std::int16_t flags = 0) {
    WallPt p;
    p.x = f(x);
    // Wall points store the plane's y negated in z: plane y = 3 gives z = -3. Code that needs the
    // plane y back has to negate z, which is why hold() adds W[w].z where it subtracts W[w].x.
    p.z = f(-y);
    p.link = link;
    p.flags = flags;
    return p;
}

// A closed loop through the plane points, in order.
inline std::vector<WallPt> loop(const std::vector<std::array<double, 2>>& ps) {
    std::vector<WallPt> out;
    // Links are offsets relative to the point's own index, read by next_of and prev_of. With four
    // points, point 0 has link 4, so its predecessor is 0 + 4 - 1 = 3; point 3 has link -4, so its
    // successor is 3 - 4 + 1 = 0. Points between them keep link 0 and step by one. Being relative,
    // the links still hold if loops are appended one after another. The count must fit in 16 bits.
    const auto n = static_cast<std::int16_t>(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i) {
        std::int16_t link = 0;
        if (i == 0) link = n;
        if (i + 1 == ps.size()) link = static_cast<std::int16_t>(-n);
        out.push_back(pt(ps[i][0], ps[i][1], link));
    }
    return out;
}

// The box from -h to h both ways, walked so that its inside is on the walls' open side.
inline std::vector<WallPt> box(double h) { return loop({{-h, -h}, {h, -h}, {h, h}, {-h, h}}); }

// A runway whose one road cell lists every segment of the table.
inline kelv::course::Runway runway_of(const std::vector<WallPt>& pts) {
    kelv::course::Runway r;
    for (const WallPt& p : pts) {
        kelv::course::Runway::WallVertex w;
        w.x = torv::ee::to_host(p.x);
        w.y = torv::ee::to_host(p.y);
        w.z = torv::ee::to_host(p.z);
        w.link = p.link;
        // The 16 flag bits are split into two bytes, low byte first.
        w.kept = {static_cast<std::uint8_t>(p.flags & 0xFF), static_cast<std::uint8_t>((p.flags >> 8) & 0xFF)};
        r.walls.push_back(w);
    }
    for (int i = 0; i < static_cast<int>(pts.size()); ++i)
        if (core::wall_segment_in(pts.data(), pts.size(), i)) r.wall_list.push_back(static_cast<std::int16_t>(i));
    kelv::course::Runway::Triangle t;
    // The segment count goes in the top byte and the lower 24 bits stay zero, so four listed
    // segments give 0x04000000. The count has to stay at or below 255 to fit.
    t.wall_refs = static_cast<std::uint32_t>(r.wall_list.size()) << 24;
    r.triangles.push_back(t);
    return r;
}

// One car's fields as its owner keeps them.
struct Car {
    F x{}, y{}, z{}, heading{};
    F vx{}, vy{}, vz{}, yaw{};
    F dt = F(0x3C888889u); // 1/60
    // The plain steps read this differently: the full one tests bit 0, the core one tests for any
    // nonzero value. The values 0 and 1 mean the same to both; 2 would disable the car in the core
    // step alone.
    std::uint8_t ghost = 0;
    // may_nudge and steer are passed to the full form, steer_pct and control to the core form. A
    // test that wants both forms to nudge alike has to set both groups consistently.
    std::uint8_t may_nudge = 0;
    F steer{};
    std::int8_t steer_pct = 0;
    std::uint8_t control = 0;
    F rumble{};
};

// Both forms over one set of walls and cars; step() copies the car fields into the bodies,
// steps, and copies the poses and velocities back, as the owners do.
struct Scene {
    std::vector<WallPt> pts;
    std::unique_ptr<TableCourse> course;
    std::unique_ptr<full::Walls> walls;
    // Each form reads and writes its own records, so a difference in one form's result is never
    // fed into the other and keeps building up visibly over the steps.
    std::vector<Car> cars_full, cars_core;
    std::vector<full::Body> fb;
    std::vector<core::Body> cb;
    std::vector<full::CarIn> in;
    // Nothing in Scene clears the two report lists. Tests may reserve them up front and compare
    // sizes before and after a run.
    std::vector<full::Hit> hits;
    std::vector<core::Response> responses;
    // When false, load() gives the core bodies a null course; the full form still gets its walls.
    bool with_course = true;

    explicit Scene(std::vector<WallPt> p, Behaviour rules = torv::sim::own_behaviour(Program::ombrel_third_asia))
        : pts(std::move(p)), rules_(rules) {
        // The parameter p has been moved from by now, so both wall forms are built from the member
        // pts. They are built once: later edits to pts reach neither.
        course = std::make_unique<TableCourse>(pts);
        walls = std::make_unique<full::Walls>(runway_of(pts), nullptr);
    }
    // A car of the example outline: 2.2 front, 2.1 rear, 1.8 wide.
    void add(const Car& c) { add(c, f(2.2), f(2.1), f(1.8)); }
    void add(const Car& c, F front, F rear, F width) {
        // Taken before anything is appended, so it is the new car's index in the record and body
        // vectors of both forms, which must stay the same length.
        const int i = static_cast<int>(fb.size());
        cars_full.push_back(c);
        cars_core.push_back(c);
        fb.emplace_back();
        full::build(fb.back(), i, front, rear, width, f(1200), f(1500));
        // Segment 0 is the single triangle that runway_of creates.
        fb.back().road_seg = 0;
        cb.emplace_back();
        cb.back().behaviour = rules_;
        core::build(cb.back(), front, rear, width, f(1200), f(1500), i);
        cb.back().road_seg = 0;
        // Rebuilt over the whole list at every add, so that the tables cover the new car together
        // with the earlier ones.
        full::pair_tables(fb);
        core::pair_tables(cb);
    }
    void load() {
        in.resize(fb.size());
        for (std::size_t i = 0; i < fb.size(); ++i) {
            load_body(fb[i], cars_full[i]);
            load_body(cb[i], cars_core[i]);
            const Car& c = cars_full[i];
            in[i].dt = c.dt;
            in[i].ghost = c.ghost;
            in[i].may_nudge = c.may_nudge;
            in[i].steer = c.steer;
            // The address is taken afresh at each load because a later add() can reallocate the
            // car vector and leave an old pointer dangling.
            in[i].rumble_out = &cars_full[i].rumble;
            core::Body& b = cb[i];
            const Car& k = cars_core[i];
            b.in_dt = k.dt;
            b.ghost = k.ghost;
            b.steer_pct = k.steer_pct;
            b.control = k.control;
            b.rumble_out = &cars_core[i].rumble;
            b.course = with_course ? course.get() : nullptr;
        }
    }
    void store() {
        for (std::size_t i = 0; i < fb.size(); ++i) {
            store_body(fb[i], cars_full[i]);
            store_body(cb[i], cars_core[i]);
        }
    }
    // load() and store() cover both forms even though one is stepped. The idle form is unaffected:
    // store_body reads exactly the fields load_body wrote, so its records get their own values
    // back.
    void step_full() {
        load();
        full::step_all(fb, in, *walls, &hits);
        store();
    }
    // passes reaches the core form alone; the full form's step takes no such argument.
    void step_core(int passes = 2) {
        load();
        core::step_all(cb, &responses, passes);
        store();
    }
    void step(int passes = 2) {
        step_full();
        step_core(passes);
    }

private:
    // Must list the same fields as store_body. Other body state, such as the contact flags on the
    // points, is left untouched and so carries over from one step to the next.
    template <class Body>
    static void load_body(Body& b, const Car& c) {
        b.pos_x = c.x;
        b.pos_y = c.y;
        b.pos_z = c.z;
        b.heading = c.heading;
        b.in_vel_x = c.vx;
        b.in_vel_y = c.vy;
        b.in_vel_z = c.vz;
        b.in_yaw_rate = c.yaw;
    }
    template <class Body>
    static void store_body(const Body& b, Car& c) {
        c.x = b.pos_x;
        c.y = b.pos_y;
        c.z = b.pos_z;
        c.heading = b.heading;
        c.vx = b.in_vel_x;
        c.vy = b.in_vel_y;
        c.vz = b.in_vel_z;
        c.yaw = b.in_yaw_rate;
    }
    Behaviour rules_;
};

// Every field a step leaves, as words, for bit comparisons and digests.
template <class Body>
void words(const Body& b, std::vector<std::uint32_t>& out) {
    // Raw bits are compared, so +0 and -0 count as different. The order of the fields is part of
    // the result: reordering or inserting one changes each digest made from it.
    for (F v : {b.pos_x, b.pos_y, b.pos_z, b.heading, b.in_vel_x, b.in_vel_y, b.in_vel_z, b.in_yaw_rate, b.from_x,
                b.from_y, b.from_heading, b.to_x, b.to_y, b.to_heading, b.vel_x, b.vel_y, b.yaw_rate, b.impact,
                b.hit_time, b.t_done, b.peak, b.rumble_held, b.sensor_time})
        out.push_back(v.bits);
    // These fields go through a signed 64-bit value and then keep the low 32 bits, so whatever
    // their integer type, -1 becomes 0xFFFFFFFF.
    for (auto v : {static_cast<std::int64_t>(b.hit_front), static_cast<std::int64_t>(b.hit_rear),
                   static_cast<std::int64_t>(b.wall_contact), static_cast<std::int64_t>(b.car_contact),
                   static_cast<std::int64_t>(b.sensor_before_hit), static_cast<std::int64_t>(b.enabled),
                   static_cast<std::int64_t>(b.hit_pair), static_cast<std::int64_t>(b.hit_point),
                   static_cast<std::int64_t>(b.hit_corner), static_cast<std::int64_t>(b.peak_timer),
                   static_cast<std::int64_t>(b.rumble_timer)})
        out.push_back(static_cast<std::uint32_t>(v));
    for (const auto& p : b.points) {
        out.push_back(p.flags);
        out.push_back(p.from_x.bits);
        out.push_back(p.from_y.bits);
        out.push_back(p.to_x.bits);
        out.push_back(p.to_y.bits);
        out.push_back(static_cast<std::uint32_t>(p.wall));
        out.push_back(p.wall_dir_x.bits);
        out.push_back(p.wall_dir_y.bits);
        out.push_back(static_cast<std::uint32_t>(p.other));
        out.push_back(static_cast<std::uint32_t>(p.other_edge));
    }
    // A full body therefore yields three words more than a core body with equally many points, and
    // they come last, after the shared layout.
    if constexpr (std::is_same_v<Body, full::Body>) {
        out.push_back(b.jolt.bits);
        out.push_back(static_cast<std::uint32_t>(b.jolt_kind));
        out.push_back(static_cast<std::uint32_t>(b.jolt_other));
    }
}

inline void words(const full::Hit& h, std::vector<std::uint32_t>& out) {
    for (auto v : {h.car, h.kind, h.part, h.other}) out.push_back(static_cast<std::uint32_t>(v));
    for (F v : {h.strength, h.at_x, h.at_y, h.dir_x, h.dir_y}) out.push_back(v.bits);
}

inline void words(const core::Response& r, std::vector<std::uint32_t>& out) {
    for (auto v : {static_cast<std::int32_t>(r.kind), r.body, r.other, r.part, r.other_part})
        out.push_back(static_cast<std::uint32_t>(v));
    out.push_back(r.strength.bits);
}

template <class T>
std::vector<std::uint32_t> all_words(const std::vector<T>& v) {
    // Items are joined with no separator or count, and an empty input gives an empty list.
    std::vector<std::uint32_t> out;
    for (const T& t : v) words(t, out);
    return out;
}

namespace plain {

using namespace torv::ee;

// Flips the sign bit, so neg of +0 is -0. Subtraction is built from this and add, which keeps
// every difference on the same addition routine.
inline F neg(F a) { return a.bits ^ kSignBit; }
inline F minus(F a, F b) { return add(a, neg(b)); }
// Neither zero is negative here, nor positive in the function below, so a value of -0 fails both
// tests. The contact checks rely on this at their boundaries.
inline bool negative(F a) { return (a.bits & kSignBit) && !is_zero(a); }
inline bool positive(F a) { return !(a.bits & kSignBit) && !is_zero(a); }
inline bool less(F a, F b) { return compare(a, b) < 0; }
inline const F kOneF = 0x3F800000u;
inline const F kHalf = 0x3F000000u;

template <class Body>
bool enabled(const Body& b) {
    // The full form accepts any nonzero value, the core form exactly 1.
    if constexpr (std::is_same_v<Body, full::Body>) return b.enabled != 0;
    else return b.enabled == 1;
}

// Keeps a point of body i resting on another car's edge (flag bit 2). It first checks that the
// contact still holds, then closes the gap by moving both bodies half way, then removes the
// closing velocity, again half each. Masses and yaw play no part. It writes to the other body too,
// so the order in which bodies are processed affects the result.
template <class Body>
void persist(std::vector<Body>& bodies, int i) {
    Body& A = bodies[static_cast<std::size_t>(i)];
    if (!enabled(A)) return;
    for (int k = 0; k < 8; ++k) {
        auto& P = A.points[k];
        if ((P.flags & 2u) == 0) continue;
        const int o = P.other;
        const int e = P.other_edge;
        // A contact naming the body itself, a body outside the list or an edge outside 0 to 7 is
        // dropped before it can be used as an index.
        if (o == i || o < 0 || o >= static_cast<int>(bodies.size()) || e < 0 || e > 7) {
            P.flags &= ~2u;
            continue;
        }
        Body& B = bodies[static_cast<std::size_t>(o)];
        const auto& C0 = B.points[e];
        // Edge e runs from point e to the next one, and the modulo closes the outline: edge 7 ends
        // at point 0.
        const auto& C1 = B.points[(e + 1) % 8];
        const F dx = minus(P.from_x, C0.from_x);
        const F dy = minus(P.from_y, C0.from_y);
        const F ey = minus(C1.from_y, C0.from_y);
        const F ex = minus(C1.from_x, C0.from_x);
        const F exx = mul(ex, ex);
        const F eyy = mul(ey, ey);
        const F len2 = add(exx, eyy);
        const F inv = div(kOneF, len2);
        const F dxe = mul(dx, ex);
        const F dye = mul(dy, ey);
        const F dot = add(dxe, dye);
        const F t = mul(dot, inv);
        // t is the point's position along the edge, 0 at C0 and 1 at C1. Outside that range the
        // point has slid off the end and the contact is dropped: 1.25 goes, exactly 1 stays. Zero
        // of either sign passes. For a positive t the bit patterns order like the values, so an
        // integer comparison is enough.
        if (!is_zero(t) && (negative(t) || (t.bits & kMaxMagnitude) > 0x3F800000u)) {
            P.flags &= ~2u;
            continue;
        }
        const F c1 = mul(dx, ey);
        const F c2 = mul(dy, ex);
        const F c = minus(c1, c2);
        // The sign of the cross product tells the side of the edge. A positive one clears the flag
        // and skips the position shift, but there is no continue: the velocity correction below
        // still runs for this point.
        if (positive(c)) {
            P.flags &= ~2u;
        } else {
            // Half the vector from the point to its foot on the edge. Edge (0,0) to (4,0), point
            // (1, 0.2): t = 0.25, h = (0, -0.1), so A moves down 0.1 and B up 0.1 and they meet.
            // The points' own from_x and from_y are not updated, so further contacts in this call
            // still measure from the old outline.
            const F ext = mul(ex, t);
            const F hx0 = minus(ext, dx);
            const F hx = mul(hx0, kHalf);
            const F eyt = mul(ey, t);
            const F hy0 = minus(eyt, dy);
            const F hy = mul(hy0, kHalf);
            A.from_x = add(A.from_x, hx);
            A.from_y = add(A.from_y, hy);
            B.from_x = minus(B.from_x, hx);
            B.from_y = minus(B.from_y, hy);
        }
        const F rx = minus(A.vel_x, B.vel_x);
        const F ry = minus(A.vel_y, B.vel_y);
        const F v1 = mul(rx, ey);
        const F v2 = mul(ry, ex);
        const F vn = minus(v1, v2);
        // Only relative motion into the edge is negative here; sliding and separating leave the
        // velocities alone.
        if (!negative(vn)) continue;
        // Projects the relative velocity on the edge and removes the rest. For edge (4,0) and r =
        // (3,2), s = 12/16 = 0.75 and c = (0, -1): A loses 1 in y, B gains 1, and the sliding
        // speed of 3 remains.
        const F s1 = mul(rx, ex);
        const F s2 = mul(ry, ey);
        const F s0 = add(s1, s2);
        const F s = mul(s0, inv);
        const F exs = mul(ex, s);
        const F cx0 = minus(exs, rx);
        const F cx = mul(cx0, kHalf);
        const F eys = mul(ey, s);
        const F cy0 = minus(eys, ry);
        const F cy = mul(cy0, kHalf);
        A.vel_x = add(A.vel_x, cx);
        A.vel_y = add(A.vel_y, cy);
        B.vel_x = minus(B.vel_x, cx);
        B.vel_y = minus(B.vel_y, cy);
    }
}

template <class Point>
void set_tangent(Point& P, F a, F b) {
    // Stores (a, b) scaled to unit length as the point's wall direction. When the length has a
    // zero exponent field, as for two coincident wall points, it falls back to (1, 0) instead of
    // dividing by zero.
    const F aa = mul(a, a);
    const F bb = mul(b, b);
    const F sum = add(aa, bb);
    const F len = torv::ee::sqrt(sum);
    if (exponent_field(len) != 0) {
        const F inv = div(kOneF, len);
        P.wall_dir_y = mul(b, inv);
        P.wall_dir_x = mul(a, inv);
    } else {
        P.wall_dir_x = kOneF;
        P.wall_dir_y = F{};
    }
}

inline bool inside(int i, std::size_t n) { return i >= 0 && i < static_cast<int>(n); }

inline int next_of(const std::vector<WallPt>& W, int i) {
    // A negative link jumps back to the start of the loop; otherwise the next index follows. The
    // result can lie past the table, so callers check it with inside().
    const int link = W[i].link;
    return link < 0 ? i + link + 1 : i + 1;
}
inline int prev_of(const std::vector<WallPt>& W, int i) {
    // The mirror of next_of: a positive link jumps to the loop's last point, and the result can be
    // -1.
    const int link = W[i].link;
    return link > 0 ? i + link - 1 : i - 1;
}

// own_dir: the full form keeps the velocity along the corner's direction.
template <class Body>
void hold(Body& b, const std::vector<WallPt>& W, bool own_dir) {
    // Keeps each point with flag bit 1 on its wall: follow the wall to the neighbouring segment if
    // the point slid past an end, drop the contact if it is leaving or no longer beyond the wall,
    // else move the body back and strip the velocity across the wall. Points are handled in order,
    // and each sees the pose and velocity left by the one before.
    for (int k = 0; k < 8; ++k) {
        auto& P = b.points[k];
        if ((P.flags & 1u) == 0) continue;
        int w = P.wall;
        if (!inside(w, W.size())) {
            P.flags &= ~1u;
            continue;
        }
        F tx = P.wall_dir_x;
        F ty = P.wall_dir_y;
        F dx = minus(P.from_x, W[w].x);
        F dy = add(P.from_y, W[w].z);
        F sx = mul(dx, tx);
        F sy = mul(dy, ty);
        // Distance along the wall from its first point. Negative means the point passed the start
        // of the segment; more than the segment's length L means it passed the end.
        F s = add(sx, sy);
        bool walked = false;
        if (negative(s)) {
            const int q = prev_of(W, w);
            // With no neighbour on that side, the contact stays on its present segment. At most
            // one segment is walked per call.
            if (inside(q, W.size())) {
                const F a = minus(W[w].x, W[q].x);
                const F bz = minus(W[q].z, W[w].z);
                set_tangent(P, a, bz);
                P.wall = q;
                w = q;
                walked = true;
            }
        } else {
            const int n = next_of(W, w);
            if (inside(n, W.size())) {
                const F lx0 = minus(W[n].x, W[w].x);
                const F lx = mul(lx0, tx);
                const F lz0 = minus(W[n].z, W[w].z);
                const F lz = mul(lz0, ty);
                const F L = minus(lx, lz);
                if (less(L, s)) {
                    const int m = next_of(W, n);
                    if (inside(m, W.size())) {
                        const F a = minus(W[m].x, W[n].x);
                        const F bz = minus(W[n].z, W[m].z);
                        set_tangent(P, a, bz);
                        P.wall = n;
                        w = n;
                        walked = true;
                    }
                }
            }
        }
        // The offsets and s still refer to the old segment, so they are recomputed against the new
        // start point and direction before any test uses them.
        if (walked) {
            tx = P.wall_dir_x;
            ty = P.wall_dir_y;
            dx = minus(P.from_x, W[w].x);
            dy = add(P.from_y, W[w].z);
            sx = mul(dx, tx);
            sy = mul(dy, ty);
            s = add(sx, sy);
        }
        const F vn1 = mul(b.vel_x, ty);
        const F vn2 = mul(b.vel_y, tx);
        const F vn = minus(vn1, vn2);
        // Negative means moving off the wall. With direction (1, 0), vn is -vel_y, so a body
        // moving up from a floor wall lets go, while motion purely along the wall keeps the
        // contact.
        if (negative(vn)) {
            P.flags &= ~1u;
            continue;
        }
        const F dn1 = mul(dx, ty);
        const F dn2 = mul(dy, tx);
        const F dn = minus(dn1, dn2);
        // The contact lives only while the point is strictly beyond the wall line. With a floor
        // wall at y = -10 and the point at -10.2, dn = 0.2 and the body is then moved up by py =
        // 0.2; a point exactly on the line is released.
        if (!positive(dn)) {
            P.flags &= ~1u;
            continue;
        }
        const F ts = mul(tx, s);
        const F px0 = add(W[w].x, ts);
        const F px = minus(px0, P.from_x);
        const F us = mul(ty, s);
        const F py0 = add(neg(W[w].z), us);
        const F py = minus(py0, P.from_y);
        b.from_x = add(b.from_x, px);
        b.from_y = add(b.from_y, py);
        const F hx = own_dir ? tx : b.hit_dir_x;
        const F hy = own_dir ? ty : b.hit_dir_y;
        // The old velocity is saved first because the yaw change below is computed from what the
        // projection takes away.
        const F vx = b.vel_x;
        const F vy = b.vel_y;
        const F g1 = mul(hx, vx);
        const F g2 = mul(hy, vy);
        const F g = add(g1, g2);
        b.vel_y = mul(g, hy);
        b.vel_x = mul(g, hx);
        const F ax = minus(vx, b.vel_x);
        const F ay = minus(vy, b.vel_y);
        // The arm uses the body's corrected position but the point's old one. The velocity
        // removed, crossed with this arm and scaled by mass over inertia, turns the body.
        // Direction (1, 0), velocity (5, -2) and rx = 2 leave velocity (5, 0) and r = 2 * -2 = -4,
        // so the yaw rate rises by 4 * mass * inv_inertia.
        const F rx = minus(P.from_x, b.from_x);
        const F ry = minus(P.from_y, b.from_y);
        const F r1 = mul(rx, ay);
        const F r2 = mul(ry, ax);
        const F r = minus(r1, r2);
        const F rm = mul(r, b.mass);
        const F ri = mul(rm, b.inv_inertia);
        b.yaw_rate = minus(b.yaw_rate, ri);
    }
}

template <class Body>
bool wall_touch(const Body& b) {
    // As with enabled, the forms read flags differently: nonzero for the full form, the lowest bit
    // for the core form.
    auto on = [](auto v) {
        if constexpr (std::is_same_v<Body, full::Body>) return v != 0;
        else return (v & 1) != 0;
    };
    if (on(b.hit_point) || on(b.hit_corner) || on(b.wall_contact)) return true;
    for (int k = 0; k < 8; ++k)
        if ((b.points[k].flags & 1u) || on(b.points[k].hit) || on(b.edges[k].hit)) return true;
    return false;
}

inline void stuck_core(core::Body& b, F t) {
    const int r54 = static_cast<int>(b.behaviour.follows(Rule::stuck_nudge));
    // From rule value 3 on, the nudge also needs control to be 0 and a wall touch. Lower values
    // skip both conditions.
    if (r54 >= 3) {
        if (b.control != 0) return;
        if (!wall_touch(b)) return;
    }
    // An exponent field above 126 means a magnitude of 1 or more, since 1 itself has field 127. A
    // car that fast on either axis is not treated as stuck.
    if (exponent_field(b.vel_x) > 126 || exponent_field(b.vel_y) > 126) return;
    if (exponent_field(t) != 0) {
        const bool soft5 = static_cast<int>(b.behaviour.follows(Rule::soft_doubles)) <= 5;
        // The two limits differ in the last bit alone, and the comparison is strict. t is the time
        // of the last answered hit; with no hit it is still kOneF, which fails the test, so no
        // nudge follows.
        const F L = soft5 ? F(0x3DCCCCCDu) : F(0x3DCCCCCCu);
        if (!less(t, L)) return;
    }
    const F s = from_int(b.steer_pct);
    const F q = div(s, F(0x42C80000u));
    const F a = mul(q, F(0x41A00000u));
    const F bb = mul(a, b.dt);
    b.yaw_rate = add(b.yaw_rate, bb);
    core::fn::end_pose(b);
}

inline void stuck_full(full::Body& b, F t, std::uint8_t may_nudge, F steer) {
    // Unlike the core form, this has no rule variants: the flag must be exactly 1, a wall touch is
    // always required, the limit is fixed, and steer is used without a division.
    if (may_nudge != 1) return;
    if (!wall_touch(b)) return;
    if (exponent_field(b.vel_x) > 126 || exponent_field(b.vel_y) > 126) return;
    if (exponent_field(t) != 0 && !less(t, F(0x3DCCCCCCu))) return;
    const F a = mul(steer, F(0x41A00000u));
    const F bb = mul(a, b.dt);
    b.yaw_rate = add(b.yaw_rate, bb);
    full::end_pose(b);
}

template <class Body>
void advance(Body& b, F t) {
    // Scales the planned move to the part that ends at time t. With t_end 1, going from 0 to 0.25
    // takes a quarter of the move; going on from 0.25 to 0.5 takes 0.25 / 0.75, a third of what is
    // planned then.
    const F r = minus(b.t_end, b.t_done);
    if (exponent_field(r) != 0) {
        const F num = minus(t, b.t_done);
        const F w = div(num, r);
        b.move_x = mul(b.move_x, w);
        b.move_y = mul(b.move_y, w);
        b.move_z = mul(b.move_z, w);
        b.move_heading = mul(b.move_heading, w);
    } else {
        // No time is left, so the move becomes zero. Keeping the sign bit matters for bit
        // comparisons, as +0 and -0 are different words.
        b.move_x = b.move_x.bits & kSignBit;
        b.move_y = b.move_y.bits & kSignBit;
        b.move_z = b.move_z.bits & kSignBit;
        b.move_heading = b.move_heading.bits & kSignBit;
    }
    b.from_x = add(b.from_x, b.move_x);
    b.from_y = add(b.from_y, b.move_y);
    b.from_z = add(b.from_z, b.move_z);
    b.from_heading = add(b.from_heading, b.move_heading);
    b.t_done = t;
    // Comes last, once the start pose and t_done hold their new values.
    torv::sim::collide::ops::start_points(b);
}

inline void sensor(full::Body& b, F t) {
    if (b.sensor_hit == 0) return;
    // sensor_time is a fraction of the time remaining: with t_done 0.5, t_end 1 and sensor_time
    // 0.5 the sensor was met at 0.75, so a hit at 0.8 sets the mark and one at 0.7 does not. It
    // must run before advance, which overwrites t_done.
    const F r = minus(b.t_end, b.t_done);
    const F rs = mul(r, b.sensor_time);
    const F T = add(rs, b.t_done);
    if (less(T, t)) b.sensor_before_hit = 1;
}

// The full step, sub-step by sub-step.
inline void step_full(std::vector<full::Body>& bodies, const std::vector<full::CarIn>& in, const full::Walls& walls,
                      std::vector<full::Hit>* hits) {
    // Each pass answers one hit, the earliest of all bodies, so a step answers at most two. The
    // list in must have an entry for each body.
    const int n = static_cast<int>(bodies.size());
    for (int i = 0; i < n; ++i) {
        full::init(bodies[i], in[i].dt);
        full::enable(bodies[i], (in[i].ghost & 1) == 0);
    }
    F last = kOneF;
    for (int pass = 0; pass < 2; ++pass) {
        if (n >= 1)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (j != i) full::separate(bodies, i, j);
        // Persist can move and slow other bodies as well, so the end poses are computed in a
        // separate loop, after all contacts are settled.
        for (int j = 0; j < n; ++j) {
            persist(bodies, j);
            hold(bodies[j], walls.points, true);
        }
        for (int j = 0; j < n; ++j) full::end_pose(bodies[j]);
        if (n == 0) break;
        // Starts above kOneF, so a hit at time 1 still counts as earlier.
        F best = F(0x40000000u);
        int which = -1;
        for (int i = 0; i < n; ++i) {
            full::reset_hit(bodies[i]);
            if (full::wall_sweep(bodies[i], walls) && less(bodies[i].hit_time, best)) {
                best = bodies[i].hit_time;
                // Bit 0x200 marks a wall hit and the rest is the body index: body 3 gives 0x203.
                // Indices must therefore stay below 512. As the comparison is strict, a tie keeps
                // the lower body index, and a body's wall hit wins over its car hit.
                which = i | 0x200;
            }
            for (int j = 0; j < n; ++j)
                if (j != i) full::pair_sweep(bodies, i, j);
            if (bodies[i].hit_pair != 0 && less(bodies[i].hit_time, best)) {
                best = bodies[i].hit_time;
                which = i;
            }
        }
        // Runs before the no-hit exit, so a sensor met in a pass without hits is recorded too.
        for (int i = 0; i < n; ++i) sensor(bodies[i], best);
        if (which == -1) break;
        // Every body moves to the time of the chosen hit, not just those involved, so that all
        // share one clock for the next pass.
        for (int i = 0; i < n; ++i) advance(bodies[i], best);
        if (which & 0x200) {
            full::Body& b = bodies[which & ~0x200];
            if (b.hit_point != 0) full::point_response(b, walls, hits);
            else full::corner_response(b, walls, hits);
        } else {
            full::pair_response(bodies, which, hits);
        }
        last = best;
    }
    for (int i = 0; i < n; ++i) {
        stuck_full(bodies[i], last, in[i].may_nudge, in[i].steer);
        full::push_out(bodies[i], walls);
        full::commit(bodies[i]);
        full::effects(bodies[i], in[i].rumble_out);
    }
}

// The core step, sub-step by sub-step.
inline void step_core(std::vector<core::Body>& bodies, std::vector<core::Response>* responses, int passes) {
    const int n = static_cast<int>(bodies.size());
    for (int i = 0; i < n; ++i) {
        core::fn::init(bodies[i], bodies[i].in_dt);
        core::fn::enable(bodies[i], bodies[i].ghost == 0);
    }
    // Clamped to 0, 1 or 2: asking for 5 gives 2. With 0, contacts and sweeps are skipped and the
    // closing loop still runs.
    const int allowed = passes < 1 ? 0 : passes == 1 ? 1 : 2;
    F last = kOneF;
    for (int pass = 0; pass < allowed; ++pass) {
        if (n >= 1)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (j != i) core::fn::separate(bodies, i, j);
        for (int j = 0; j < n; ++j) {
            persist(bodies, j);
            if (bodies[j].course) {
                // The cast is unchecked, so a core body's course must be a TableCourse here. A
                // body with a null course skips the hold.
                const auto* c = static_cast<const TableCourse*>(bodies[j].course);
                hold(bodies[j], c->pts, false);
            }
        }
        for (int j = 0; j < n; ++j) core::fn::end_pose(bodies[j]);
        if (n == 0) break;
        F best = F(0x40000000u);
        int which = -1;
        for (int i = 0; i < n; ++i) {
            core::fn::reset_hit(bodies[i]);
            if (core::fn::wall_sweep(bodies[i]) && less(bodies[i].hit_time, best)) {
                best = bodies[i].hit_time;
                which = i | 0x200;
            }
            for (int j = 0; j < n; ++j)
                if (j != i) core::fn::pair_sweep(bodies, i, j);
            // The core form tests its hit flags for exactly 1, where the full step accepts any
            // nonzero value. It also makes no sensor check before the no-hit exit.
            if (bodies[i].hit_pair == 1 && less(bodies[i].hit_time, best)) {
                best = bodies[i].hit_time;
                which = i;
            }
        }
        if (which == -1) break;
        for (int i = 0; i < n; ++i) advance(bodies[i], best);
        if (which & 0x200) {
            core::Body& b = bodies[which & ~0x200];
            if (b.hit_point == 1) core::fn::point_response(b, responses);
            else core::fn::corner_response(b, responses);
        } else {
            core::fn::pair_response(bodies, which, responses);
        }
        last = best;
    }
    for (int i = 0; i < n; ++i) {
        stuck_core(bodies[i], last);
        core::fn::push_out(bodies[i]);
        core::fn::commit(bodies[i]);
        core::fn::effects(bodies[i]);
    }
}

} // namespace plain

} // namespace step_test
