/*
 * Moves knocked-about course gadgets as small rigid bodies and reports which cars struck them. A
 * reset makes one body per placement in the same order, and step pairs bodies, placements and
 * kinds by index from then on. Within a step a body turns and falls, then is pushed out of walls,
 * the ground and the car boxes in that order, each contact changing its velocity and spin. Spin,
 * inertia and part positions are in the body's own axes, while position, velocity and contact
 * normals are in world axes, so the impulse code keeps crossing between the two through the
 * rotation. A body with three settled parts skips motion until a car touches it, and a retired one
 * is passed over for good unless a reset rebuilds it.
 */
#include "game/race/scenery/gadget_bodies.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {
namespace {

using V3 = GadgetBodies::V3;
using M3 = std::array<float, 9>;

constexpr float kTwoPi = 6.283185f;

V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 scale(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Row-major product that takes a vector from body axes to world axes.
V3 mul(const M3& m, const V3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
// Product with the transpose, which for a rotation is its inverse: world axes back to body axes.
V3 mul_t(const M3& m, const V3& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}
bool finite(const V3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
bool positive(float v) { return std::isfinite(v) && v > 0; }

// At least 1e-6 in magnitude, keeping the sign.
float away_from_zero(float v) {
    // NaN fails this test too and comes out as 1e-6.
    if (std::fabs(v) >= 1e-6f) return v;
    return v < 0 ? -1e-6f : 1e-6f;
}

// Brings an angle into [0, kTwoPi). fmod keeps the sign, so a negative remainder is shifted up; a
// tiny one such as -1e-9 rounds to kTwoPi itself, and the last test turns that into 0. NaN and
// infinity also end as 0.
float wrap(float a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    if (!(a < kTwoPi)) a = 0;
    return a;
}

// Parts past kMaxGadgetParts are ignored, because step's array of world points has just that many
// entries.
std::size_t points_of(const Gadgets::Kind& kind) {
    return std::min<std::size_t>(kind.parts.size(), kMaxGadgetParts);
}

// The plane's height at (x, z).
float plane_height(const std::array<float, 4>& p, float x, float z) { return -(p[3] + p[0] * x + p[2] * z) / p[1]; }

// One component over the limit shrinks all three, which keeps the spin axis. This is a damping and
// not a clamp: a component at twice the limit ends at 0.4 of it.
void limit_spin(GadgetBodies::Body& b) {
    if (std::fabs(b.spin[0]) > GadgetBodies::kSpinLimit || std::fabs(b.spin[1]) > GadgetBodies::kSpinLimit ||
        std::fabs(b.spin[2]) > GadgetBodies::kSpinLimit)
        b.spin = scale(b.spin, 0.2f);
}

// The inertia is diagonal in body axes, so its inverse is a plain division; gadget_fixed keeps
// kinds with a zero component out of the simulation.
V3 inverse_inertia(const V3& v, const V3& inertia) { return {v[0] / inertia[0], v[1] / inertia[1], v[2] / inertia[2]}; }

// Bounce and friction against something immovable, ground or wall. `r` is the contact part in body
// axes and `n` the world unit normal pointing away from the surface.
void road_impulse(GadgetBodies::Body& b, const Gadgets::Kind& kind, const V3& r, const V3& n) {
    const V3 u = add(b.velocity, mul(b.rotation, cross(b.spin, r)));
    const float o = dot(n, u);
    const V3 nl = mul_t(b.rotation, n);
    // This is -(1 + bounce): no bounce below 0.9 m/s (0.81 is its square), a quarter of the speed
    // above. A hit straight through the centre at 2 m/s gives j = 2.5 x mass and leaves at 0.5
    // m/s.
    const float k = dot(u, u) < 0.81f ? -1.0f : -1.25f;
    const V3 rn = cross(r, nl);
    const float j = o * k / (1.0f / kind.mass + dot(n, mul(b.rotation, cross(inverse_inertia(rn, kind.inertia), r))));
    // A point already leaving the surface gives a negative j, and pulling it back would glue the
    // body down. NaN stops here as well.
    if (!(j >= 0)) return;
    b.impulse += j;
    const V3 ut = sub(u, scale(n, o));
    const float a = j / kind.mass;
    const float ut_len = std::sqrt(dot(ut, ut));
    // Friction with coefficient 0.5: `f` is the share of the sliding speed removed. With a = 2.5
    // and a slide of 5, f is 0.25 and 1.25 is taken off. The cap at 1 lets friction stop the slide
    // but not reverse it.
    const float f = ut_len == 0 ? 1.0f : std::min(a * 0.5f / ut_len, 1.0f);
    b.velocity = sub(add(b.velocity, scale(n, a)), scale(ut, f));
    const V3 utl = mul_t(b.rotation, ut);
    // Torque of the normal impulse less that of the friction impulse, both in body axes to match
    // the spin.
    const V3 change = sub(scale(rn, j), scale(cross(r, utl), f * kind.mass));
    b.spin = add(b.spin, inverse_inertia(change, kind.inertia));
}

// Like road_impulse, but against a moving car and without friction. Only the body changes; the
// car's share is the returned impulse, which step records for the caller.
float car_impulse(GadgetBodies::Body& b, const Gadgets::Kind& kind, const V3& r, const V3& p, const V3& n,
                  const GadgetBodies::Car& car) {
    // Velocity of the car's own material at the contact point: its travel plus yaw_rate times the
    // lever arm about the vertical axis.
    const V3 car_v{car.velocity[0] + car.yaw_rate * (p[2] - car.position[2]), car.velocity[1],
                   car.velocity[2] - car.yaw_rate * (p[0] - car.position[0])};
    const V3 body_v = add(b.velocity, mul(b.rotation, cross(b.spin, r)));
    // Half as much inertia again makes a car hit spin the body less than the kind's own values
    // would.
    const V3 inertia = scale(kind.inertia, 1.5f);
    const V3 nl = mul_t(b.rotation, n);
    const V3 rn = cross(r, nl);
    const float k = (kind.flags & 1) ? -1.05f : -1.01f;
    const float j = dot(n, sub(body_v, car_v)) * k /
                    (1.0f / kind.mass + dot(n, mul(b.rotation, cross(inverse_inertia(rn, inertia), r))));
    b.velocity = add(b.velocity, scale(n, j / kind.mass));
    b.spin = add(b.spin, inverse_inertia(scale(rn, j), inertia));
    b.impulse += j;
    return j;
}

// Rates of the angles for the body's spin.
V3 angle_rates(const V3& a, const V3& w) {
    // The cosine divides below, and at a quarter turn of the first angle it would be zero.
    const float s0 = std::sin(a[0]), c0 = away_from_zero(std::cos(a[0]));
    const float s2 = std::sin(a[2]), c2 = std::cos(a[2]);
    const float r0 = -(w[0] * c2 + w[1] * s2);
    const float r1 = (w[0] * s2 - w[1] * c2) / c0;
    const float r2 = -(r1 * s0 + w[2]);
    return {r0, r1, r2};
}

void drift(GadgetBodies::Body& b, float h) { b.angles = add(b.angles, scale(angle_rates(b.angles, b.spin), h)); }

// Torque-free Euler equations: the spin shifts between axes only where the inertias differ. The
// old spin is copied first so that the three components are advanced from the same values.
void kick(GadgetBodies::Body& b, const V3& i, float h) {
    const V3 w = b.spin;
    b.spin[0] = w[0] + h * (i[1] - i[2]) * w[1] * w[2] / i[0];
    b.spin[1] = w[1] + h * w[0] * (i[2] - i[0]) * w[2] / i[1];
    b.spin[2] = w[2] + h * (i[0] - i[1]) * w[0] * w[1] / i[2];
}

// Twice the kinetic energy; the missing half does not matter because step only compares two of
// these.
float energy(const GadgetBodies::Body& b, const Gadgets::Kind& kind) {
    return kind.mass * dot(b.velocity, b.velocity) + kind.inertia[0] * b.spin[0] * b.spin[0] +
           kind.inertia[1] * b.spin[1] * b.spin[1] + kind.inertia[2] * b.spin[2] * b.spin[2];
}

// `at` is positive on the side the normal points to, which is outside for a car box. It is a true
// distance only when `n` has unit length.
struct Plane {
    V3 n{};
    float d = 0;
    float at(const V3& p) const { return dot(n, p) + d; }
};
using CarBox = std::array<Plane, 5>;  // rear, left, front, right, top

// Five planes around the car, turned by heading alone, so pitch and roll have no effect. There is
// no floor plane, and a forward vector with no horizontal part counts as facing +z.
CarBox car_box(const GadgetBodies::Car& car) {
    float fx = car.orientation[6], fz = car.orientation[8];
    const float len = std::sqrt(fx * fx + fz * fz);
    if (len > 1e-6f) {
        fx /= len;
        fz /= len;
    } else {
        fx = 0;
        fz = 1;
    }
    const V3 f{fx, 0, fz}, s{fz, 0, -fx};
    const V3& p = car.position;
    const auto through = [](const V3& n, const V3& at) { return Plane{n, -dot(n, at)}; };
    // The 0.15 leans the four sides inward with height: one metre above the car's position each
    // face lies 0.15 m further in. It also makes these normals slightly longer than 1.
    return {through({-fx, 0.15f, -fz}, sub(add(p, scale(s, car.half_width)), scale(f, car.rear))),
            through({-fz, 0.15f, fx}, sub(sub(p, scale(s, car.half_width)), scale(f, car.rear))),
            through({fx, 0.15f, fz}, add(sub(p, scale(s, car.half_width)), scale(f, car.front))),
            through({fz, 0.15f, -fx}, add(add(p, scale(s, car.half_width)), scale(f, car.front))),
            Plane{{0, 1, 0}, -(p[1] + 1.5f)}};
}

struct Segment {
    V3 a{}, b{};
    bool passed = false;  // the first wall point's flag bit 1
};

// Walls: true when the body touched the segment (its position is then mended).
bool meet_wall(GadgetBodies::Body& b, const V3& before, float r, const Segment& w) {
    if (w.passed) return false;
    // Cheap rejection using the rectangle swept by this step's movement, widened by the radius.
    const float lo_x = std::min(before[0], b.position[0]) - r, hi_x = std::max(before[0], b.position[0]) + r;
    const float lo_z = std::min(before[2], b.position[2]) - r, hi_z = std::max(before[2], b.position[2]) + r;
    if (std::max(w.a[0], w.b[0]) < lo_x || std::min(w.a[0], w.b[0]) > hi_x || std::max(w.a[2], w.b[2]) < lo_z ||
        std::min(w.a[2], w.b[2]) > hi_z)
        return false;
    const float g = w.b[0] - w.a[0], f = w.b[2] - w.a[2];
    const float e = g * g + f * f;
    // A segment without length would divide by zero below.
    if (!(e > 0)) return false;
    const float root = std::sqrt(e);
    V3& p = b.position;
    // Position along the segment, 0 at `a` and 1 at `b`, measured in plan; height plays no part in
    // wall contact.
    const float t = (g * (p[0] - w.a[0]) + f * (p[2] - w.a[2])) / e;
    if (t > 0 && t < 1) {
        const float cx = w.a[0] + t * g, cz = w.a[2] + t * f;
        const float dx = p[0] - cx, dz = p[2] - cz;
        if (dx * dx + dz * dz < r * r) {
            // The body goes to the front, the side of (f, -g), whichever side it was on. A wall
            // from (0, 0) to (0, 10) in x and z has its front towards +x, so the order of the two
            // wall points matters.
            p[0] = cx + r * f / root;
            p[2] = cz - r * g / root;
            return true;
        }
    }
    // Catches a body fast enough to pass the wall within one step. `side` is negative in front and
    // positive behind, and only a front-to-back crossing counts.
    const auto side = [&](const V3& q) { return g * (q[2] - w.a[2]) - f * (q[0] - w.a[0]); };
    const float s_new = side(p), s_old = side(before);
    if (!(s_new >= 0 && s_old <= 0 && s_new - s_old > 0)) return false;
    // Share of the movement to undo. For the wall along z, going from x = 1 to x = -3 gives sides
    // -10 and 30, so 0.75 is undone and the body lands on the line at x = 0.
    const float back = s_new / (s_new - s_old);
    const V3 at = sub(p, scale(sub(p, before), back));
    const float u = (g * (at[0] - w.a[0]) + f * (at[2] - w.a[2])) / e;
    if (!(u >= 0 && u <= 1)) return false;
    p = at;
    return true;
}

} // namespace

// Such a kind is never moved by step. The mass and inertia tests also protect the divisions in the
// impulse code from zero and NaN.
bool gadget_fixed(const Gadgets::Kind& kind) {
    return (kind.flags & 2) != 0 || !positive(kind.mass) || !positive(kind.inertia[0]) ||
           !positive(kind.inertia[1]) || !positive(kind.inertia[2]);
}

void GadgetBodies::reset(const Gadgets& gadgets) {
    bodies.clear();
    bodies.reserve(gadgets.placements.size());
    for (const Gadgets::Placement& p : gadgets.placements) {
        Body b;
        b.kind = p.kind;
        b.angles = p.angles;
        b.position = p.position;
        b.rotation = Gadgets::rotation(p.angles);
        b.home = p.position;
        b.lowest = p.position[1];
        // Retiring the body keeps its place in the list, so later bodies still line up with their
        // placements, and its bad kind is never used as an index.
        if (p.kind < 0 || static_cast<std::size_t>(p.kind) >= gadgets.kinds.size()) {
            b.retired = true;
        } else {
            // A counter of 2 marks a settled part, and three of them let the body start at rest.
            b.counters[0] = b.counters[1] = b.counters[2] = 2;
            const Gadgets::Kind& kind = gadgets.kinds[static_cast<std::size_t>(p.kind)];
            // Finds the height of the lowest part, below which step measures how far a body has
            // fallen off the course.
            for (std::size_t i = 0; i < points_of(kind); ++i) {
                const float y = p.position[1] + (b.rotation[3] * kind.parts[i][0] + b.rotation[4] * kind.parts[i][1] +
                                                 b.rotation[5] * kind.parts[i][2]);
                b.lowest = std::min(b.lowest, y);
            }
            if (!finite(b.position) || !finite(b.angles)) b.retired = true;
        }
        bodies.push_back(b);
    }
    moved = false;
}

void GadgetBodies::reset(const Gadgets& gadgets, const kelv::course::Runway& runway) {
    reset(gadgets);
    for (Body& b : bodies)
        if (!b.retired) place(b, gadgets.kinds[static_cast<std::size_t>(b.kind)], &runway);
}

// Stops the body, marks it at rest and, given a runway, stands it on the ground beneath. Without a
// runway the placement's own pose stays.
void GadgetBodies::place(Body& b, const Gadgets::Kind& kind, const kelv::course::Runway* runway) const {
    b.velocity = {};
    b.spin = {};
    b.impulse = 0;
    b.counters = {};
    b.knock_timer = 0;
    b.counters[0] = b.counters[1] = b.counters[2] = 2;
    b.moving = false;
    b.rotation = Gadgets::rotation(b.angles);
    if (runway == nullptr) return;

    // ground_plane reads the body's position, so the lookup is made from one unit higher and the
    // height put back before the early return.
    b.position[1] += 1;
    const bool found = ground_plane(b, *runway);
    b.position[1] -= 1;
    // A fixed kind keeps its placed pose, though its ground plane has been stored by now.
    if (gadget_fixed(kind) || !found) return;

    const float nx = b.ground_plane[0], ny = b.ground_plane[1], nz = b.ground_plane[2];
    M3 tilt{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float h = std::sqrt(nz * nz + nx * nx);
    if (h > 1e-6f) {
        // Rotation that carries straight up onto the ground normal: the axis is up x normal, with
        // cosine ny and sine h. On level ground h is about zero and the axis undefined, hence the
        // identity above.
        const float x = nz / h, y = 0, z = -nx / h;
        const float c = ny, s = h, t = 1 - c;
        tilt = {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
                x * y * t + z * s, y * y * t + c,     y * z * t - x * s,
                x * z * t - y * s, y * z * t + x * s, z * z * t + c};
    }
    // The tilt multiplies from the left, so the placement's own turn is applied first and the
    // result then leaned with the ground.
    M3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[3 * i + j] = tilt[3 * i] * b.rotation[j] + tilt[3 * i + 1] * b.rotation[3 + j] +
                           tilt[3 * i + 2] * b.rotation[6 + j];
    // Reads the three angles back out of the matrix. `k` is the cosine of the first angle, held
    // off zero because the other two divide by it.
    const float k = away_from_zero(std::sqrt(std::max(0.0f, 1 - m[5] * m[5])));
    V3 a{std::atan2(m[5], k), std::atan2(-m[2] / k, m[8] / k), std::atan2(-m[3] / k, m[4] / k)};
    for (float& v : a)
        if (v < 0) v += kTwoPi;
    b.angles = a;
    // Rebuilt from the angles so that both describe the same pose; step derives the rotation from
    // them too.
    b.rotation = Gadgets::rotation(a);

    // Raises or lowers the body until its first part lies on the plane, which must follow the tilt
    // because that moves the part. A part at 0.3 over ground at 0.5 gives a lift of 0.2. A
    // vertical plane has no height, so a non-finite lift is dropped.
    if (points_of(kind) > 0) {
        const V3 p = add(mul(b.rotation, kind.parts[0]), b.position);
        const float lift = plane_height(b.ground_plane, p[0], p[2]) - p[1];
        if (std::isfinite(lift)) b.position[1] += lift;
    }
}

// Stores the plane of the runway triangle found for the body. On failure plane_valid is false and
// the previous plane's numbers remain.
bool GadgetBodies::ground_plane(Body& b, const kelv::course::Runway& runway) const {
    b.plane_valid = false;
    float height = 0;
    int triangle = -1;
    if (!runway.height_at(b.position[0], b.position[2], b.position[1], height, &triangle)) return false;
    if (triangle < 0 || static_cast<std::size_t>(triangle) >= runway.triangles.size()) return false;
    const auto& t = runway.triangles[static_cast<std::size_t>(triangle)];
    if (t.a >= runway.vertices.size() || t.b >= runway.vertices.size() || t.c >= runway.vertices.size()) return false;
    const auto corner = [&](std::uint16_t i) {
        const auto& v = runway.vertices[i];
        return V3{v.x, v.y, v.z};
    };
    const V3 k0 = corner(t.a);
    V3 n = cross(sub(corner(t.b), k0), sub(corner(t.c), k0));
    const float len = std::sqrt(dot(n, n));
    if (!(len > 1e-9f)) return false;
    n = scale(n, 1 / len);
    // The normal must point up whatever the triangle's winding, since step treats the negative
    // side as underground.
    if (n[1] < 0) n = scale(n, -1);
    b.ground_plane = {n[0], n[1], n[2], -dot(n, k0)};
    b.plane_valid = true;
    return true;
}

// Advances the bodies by `dt` and returns a bit mask of the cars that hit something, with per-car
// hit counts and strongest impulses in `contacts` and `impulses`.
std::uint32_t GadgetBodies::step(const Gadgets& gadgets, const kelv::course::Runway* runway, std::span<const Car> cars,
                                 float dt) {
    if (bodies.size() != gadgets.placements.size()) {
        reset(gadgets);
        for (Body& b : bodies)
            if (!b.retired) place(b, gadgets.kinds[static_cast<std::size_t>(b.kind)], runway);
    }
    contacts.assign(cars.size(), 0);
    impulses.assign(cars.size(), 0.0f);

    std::vector<CarBox> boxes;
    boxes.reserve(cars.size());
    for (const Car& car : cars) boxes.push_back(car_box(car));

    std::vector<Segment> walls;
    if (runway != nullptr) {
        for (const auto& [i, j] : runway->wall_segments()) {
            if (i >= runway->walls.size() || j >= runway->walls.size()) continue;
            const auto& a = runway->walls[i];
            const auto& c = runway->walls[j];
            const auto flags = torv::ByteView(a.kept).u16(0);
            walls.push_back({{a.x, a.y, a.z}, {c.x, c.y, c.z}, (flags & 2) != 0});
        }
    }
    const bool rnw4 = runway != nullptr && runway->road == nullptr;

    std::uint32_t mask = 0;
    std::array<V3, kMaxGadgetParts> world{};
    for (Body& b : bodies) {
        if (b.retired) continue;
        b.impulse = 0;
        // Counts steps since a car knocked this body, at kStepSeconds each whatever `dt` is, and
        // removes it once kKnockSeconds have passed.
        if (b.knock_timer != 0) {
            ++b.knock_timer;
            if (static_cast<float>(b.knock_timer) * kStepSeconds > kKnockSeconds) {
                b.retired = true;
                continue;
            }
        }
        const Gadgets::Kind& kind = gadgets.kinds[static_cast<std::size_t>(b.kind)];
        if (gadget_fixed(kind)) continue;
        const std::size_t points = points_of(kind);

        std::size_t resting = 0;
        // Only a count of exactly 2 is settled. A kind with fewer than three parts can therefore
        // never rest.
        for (std::size_t i = 0; i < points; ++i) resting += b.counters[i] == 2;
        const auto world_points = [&] {
            for (std::size_t i = 0; i < points; ++i) world[i] = add(mul(b.rotation, kind.parts[i]), b.position);
        };

        if (resting >= 3) {
            b.moving = false;
            world_points();
        } else {
            b.moving = true;
            moved = true;
            const V3 before = b.position;
            // Fourth-order Forest-Ruth splitting of the rotation. The drift factors add up to 1
            // and so do the kick factors, so the backward substeps still total one `dt`; their
            // order and signs belong together.
            drift(b, 0.6756036f * dt);
            kick(b, kind.inertia, 1.351207f * dt);
            drift(b, -0.1756036f * dt);
            kick(b, kind.inertia, -1.702414f * dt);
            drift(b, -0.1756036f * dt);
            kick(b, kind.inertia, 1.351207f * dt);
            drift(b, 0.6756036f * dt);
            for (float& a : b.angles) a = wrap(a);
            // Uses the velocity from before this step's gravity, which is added on the next line.
            b.position = add(b.position, scale(b.velocity, dt));
            b.velocity[1] += (kind.mass * -9.81f * (1 / kind.mass)) * dt;
            b.rotation = Gadgets::rotation(b.angles);
            world_points();

            for (const Segment& w : walls) {
                if (!meet_wall(b, before, kind.radius, w)) continue;
                // meet_wall moved the body, so the part positions are stale.
                world_points();
                if (points > 0) {
                    const float root = std::sqrt((w.b[0] - w.a[0]) * (w.b[0] - w.a[0]) + (w.b[2] - w.a[2]) * (w.b[2] - w.a[2]));
                    const V3 n{(w.b[2] - w.a[2]) / root, 0, -(w.b[0] - w.a[0]) / root};
                    std::size_t at = 0;
                    // The part furthest behind the wall's front takes the impulse.
                    for (std::size_t i = 1; i < points; ++i)
                        if (dot(n, world[i]) < dot(n, world[at])) at = i;
                    const float old_energy = energy(b, kind);
                    road_impulse(b, kind, kind.parts[at], n);
                    // With a runway that has no road, a wall hit that would add energy stops the
                    // body dead instead.
                    if (rnw4 && energy(b, kind) > old_energy) {
                        b.velocity = {};
                        b.spin = {};
                    }
                }
                limit_spin(b);
                // Only the first wall touched, in list order, acts in a step.
                break;
            }

            if (runway != nullptr && ground_plane(b, *runway)) {
                const auto& plane = b.ground_plane;
                float deepest = 0;
                std::size_t taken = points;
                for (std::size_t i = 0; i < points; ++i) {
                    const V3 n{plane[0], plane[1], plane[2]};
                    if (!(dot(n, world[i]) + plane[3] < 0)) {
                        b.counters[i] = 0;
                        continue;
                    }
                    // Measured vertically and not along the normal, because the body is lifted
                    // straight up by this amount.
                    const float depth = plane_height(plane, world[i][0], world[i][2]) - world[i][1];
                    // Counts rise only for parts deeper than those before them. Depths 0.02, 0.05
                    // and 0.01 raise the first two counters, leave the third as it was, lift the
                    // body by 0.05 and put the impulse on the second part.
                    if (depth > deepest) {
                        deepest = depth;
                        taken = i;
                        if (b.counters[i] < 255) ++b.counters[i];
                    }
                }
                b.position[1] += deepest;
                if (taken < points) road_impulse(b, kind, kind.parts[taken], {plane[0], plane[1], plane[2]});
                limit_spin(b);
                world_points();
            } else {
                const float dx = b.position[0] - b.home[0], dz = b.position[2] - b.home[2];
                // With no ground below, a body is dropped only when it is both far from home and
                // well below its lowest starting height.
                if (std::sqrt(dx * dx + dz * dz) > kRetireDistance && b.position[1] < b.lowest - kRetireDistance) {
                    b.retired = true;
                    continue;
                }
            }
        }

        if (b.knock_timer == 0) {
            for (std::size_t c = 0; c < boxes.size(); ++c) {
                const CarBox& box = boxes[c];
                bool near = true;
                // Quick test of the whole body as a sphere before its parts are tried.
                for (const Plane& p : box) near = near && p.at(b.position) <= kind.radius;
                if (!near) continue;
                std::size_t hit = points;
                for (std::size_t i = 0; i < points && hit == points; ++i) {
                    bool inside = true;
                    for (const Plane& p : box) inside = inside && p.at(world[i]) <= 0;
                    if (inside) hit = i;
                }
                if (hit == points) continue;
                std::size_t face = 0;
                float least = 0;
                for (std::size_t f = 0; f < box.size(); ++f) {
                    const float value = box[f].at(world[hit]);
                    // The face with the smallest depth is the shortest way out: depths of 3.8,
                    // 0.2, 0.9, 1.7 and 1.1 choose the left side and a push of 0.2.
                    const float depth = (f == 0 && value <= -100000.0f) ? 100000.0f : -value;
                    if (f == 0 || depth < least) {
                        least = depth;
                        face = f;
                    }
                }
                b.position = add(b.position, scale(box[face].n, least));
                // `world` still holds the part's place before the push, so the same shift is added
                // here.
                const V3 point = add(world[hit], scale(box[face].n, least));
                const float j = car_impulse(b, kind, kind.parts[hit], point, box[face].n, cars[c]);
                // Clearing the counters wakes a resting body, which starts to move in the next
                // step.
                b.counters = {};
                ++contacts[c];
                impulses[c] = std::max(impulses[c], std::fabs(j));
                // The mask has room for 32 cars; later ones show up only in `contacts` and
                // `impulses`.
                if (c < 32) mask |= 1u << c;
                moved = true;
                b.moving = true;
                // Kinds with this flag ignore cars from now on and vanish when the timer runs out.
                if (kind.flags & 1) b.knock_timer = 1;
                break;
            }
        }

        // Angles need no test here because wrap already turns non-finite ones into 0.
        if (!finite(b.position) || !finite(b.velocity) || !finite(b.spin)) b.retired = true;
    }
    return mask;
}

GadgetBodies::Car gadget_box(const torv::sim::exact::Car& car, const CarState& state) {
    using torv::ee::to_host;
    GadgetBodies::Car box;
    // The car simulation has z up, the gadgets y up: (10, 20, 0.5) becomes (10, 0.5, -20).
    // Orientation and velocity come from `state` without conversion.
    box.position = {to_host(car.pos.x), to_host(car.pos.z), -to_host(car.pos.y)};
    // Rows are side, up and forward; car_box reads the heading from elements 6 and 8.
    box.orientation = {state.side[0], state.side[1], state.side[2], state.up[0], state.up[1],
                       state.up[2],    state.forward[0], state.forward[1], state.forward[2]};
    box.velocity = state.velocity;
    box.yaw_rate = to_host(car.yaw_rate);
    box.front = to_host(car.p.body_front);
    box.rear = to_host(car.p.body_rear);
    box.half_width = to_host(car.p.body_width) * 0.5f;
    return box;
}

} // namespace kelv::race
