/*
 * Builds the constants for eight leaf plates, throws a leaf from a tyre and flies it step by step.
 * leaf_rules is made once and handed to the other calls; leaf_amount decides whether a tyre
 * throws, leaf_throw fills a whole Leaf, and leaf_step moves it until it returns false. The throw
 * stores the ground plane in the leaf, so flying needs no further look at the track. Random draws
 * share one register, so their number and order affect whatever draws next.
 */
#include "engine/third_game_physics/leaves.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/vu0_random.h"
#include "engine/third_game_physics/console_ops.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using torv::ee::constants::kTwo;
constexpr F kMinusTwo = 0xC0000000u;
using torv::ee::constants::kEight;
constexpr F kTwelve = 0x41400000u;
using torv::ee::constants::kTwenty;

using ee::add;
using ee::mul;
using ee::sub;

F sum3(F a, F b, F c) { return add(add(a, b), c); }

// (v - 0.5) x scale
F centred(F v, F scale) { return mul(sub(v, kHalf), scale); }

// Corrects by one turn at most, so an angle must not move further than that in a step: 13 would
// come back as about 6.72, still out of range.
void wrap(F& a, F full_turn) {
    if (is_negative(a)) a = add(a, full_turn);
    if (a >= full_turn) a = sub(a, full_turn);
}

} // namespace

LeafRules leaf_rules(const Behaviour& behaviour) {
    const bool late = late_constants(behaviour);
    const F small = late ? 0x3DCCCCCCu : 0x3DCCCCCDu;
    // The first three shapes are about 0.12, 0.13 and 0.14 on a side and the other five 0.1, so an
    // even pick of the index favours the small ones.
    const std::array<F, kLeafShapes> sizes{0x3DF5C28Fu, 0x3E051EB8u, late ? 0x3E0F5C28u : 0x3E0F5C29u, small, small, small, small, small};
    const F m = late ? 0x3A83126Eu : 0x3A83126Fu;
    const F twelfth = late ? 0x3DAAAAAAu : 0x3DAAAAABu;
    LeafRules r{};
    for (int i = 0; i < kLeafShapes; ++i) {
        const F c = sizes[i];
        LeafShape& s = r.shapes[i];
        const F h = mul(c, kHalf);
        s.size_x = c;
        s.size_z = c;
        s.mass = m;
        const F s2 = add(mul(c, c), mul(c, c));
        s.inv_mass = ee::div(kOne, m);
        s.diagonal = ee::sqrt(s2);
        const F k = mul(m, twelfth);
        // A thin square plate: m c^2 / 12 about the two axes in its face and twice that about its
        // normal, because s2 is 2 c^2.
        s.inertia.x = mul(mul(k, c), c);
        s.inertia.z = s.inertia.x;
        s.inertia.y = mul(k, s2);
        // The drag factors are negative so that the forces oppose the motion. At a size of 0.1
        // they are -0.02 across the face and -0.002 along it, so a leaf resists falling flat ten
        // times more than slicing edgewise.
        s.drag_normal = mul(mul(c, kMinusTwo), c);
        s.drag_plane = mul(mul(add(c, c), kMinusTwo), 0x3BA3D70Au);
        s.spin_damp_x = mul(ee::div(mul(mul(mul(mul(c, kMinusTwo), c), c), c), kTwelve), 0x3C75C28Fu);
        s.spin_damp_z = s.spin_damp_x;
        const F nh = -h;
        s.corners = {Vec3{nh, F{}, nh}, Vec3{h, F{}, nh}, Vec3{nh, F{}, h}, Vec3{h, F{}, h}};
    }
    r.carry = late ? 0x3F599999u : 0x3F59999Au;
    r.scatter = late ? 0x3E4CCCCCu : 0x3E4CCCCDu;
    r.yaw_range = late ? 0x3F060A89u : 0x3F060A8Bu;
    r.yaw_offset = late ? 0xBE860A89u : 0xBE860A8Bu;
    r.pitch_range = 0x3E32B8B0u;
    r.pitch_offset = late ? 0xBFBDE442u : 0xBFBDE444u;
    r.full_turn = late ? 0x40C90FDAu : 0x40C90FDBu;
    r.gravity = late ? 0x411CF5C2u : 0x411CF5C3u;
    r.spin_keep = late ? 0x3F7FBE76u : 0x3F7FBE77u;
    return r;
}

bool leaf_amount(const TyreEffect& effect, torv::Vu0Random& random, F& amount) {
    const F f = add(mul(vu0_random(random), 0x3EE66666u), kHalf);
    // For a draw between 0 and 1 the factor runs from 0.5 to 0.95, so a speed difference of 4
    // passes and one of 2 does not. The amount is written even when the result is false.
    amount = mul(sub(effect.rim_speed, effect.hub_speed), f);
    return amount >= kTwo;
}

void leaf_throw(const TyreEffect& effect, const Vec3& velocity, F amount, const LeafRules& rules, torv::Vu0Random& random,
                Leaf& leaf) {
    // Draws run in the order yaw, pitch, position, spin, shape, angles; swapping any two lines
    // gives different leaves from the same register.
    const F yaw = add(add(effect.heading, mul(vu0_random(random), rules.yaw_range)), rules.yaw_offset);
    const F cyw = ee::cos(yaw);
    const F syw = ee::sin(yaw);
    const Vec3& n = effect.normal;
    const F w = add(mul(n.x, syw), mul(n.z, cyw));
    // a and b are the cosine and sine of the ground's tilt along the throw direction, so the pitch
    // is measured from the slope rather than from level. On level ground w is 0, a is 1 and b is
    // 0.
    const F q = ee::rsqrt(kOne, add(mul(w, w), mul(n.y, n.y)));
    const F a = mul(n.y, q);
    const F b = mul(w, q);
    // The pitch lies between about -1.48 and -1.31, which on level ground gives l near 0.97 to 1
    // and o near 0.09 to 0.26: a low throw along the heading. Flipping the sign reverses l but
    // keeps o upward.
    F pitch = add(mul(vu0_random(random), rules.pitch_range), rules.pitch_offset);
    if (is_negative(amount)) pitch = -pitch;
    const F cp = ee::cos(pitch);
    const F sp = ee::sin(pitch);
    const F l = sub(mul(cp, b), mul(sp, a));
    const F o = add(mul(sp, b), mul(cp, a));
    const F s = magnitude(amount);
    leaf.vel.x = add(mul(mul(l, syw), s), mul(velocity.x, rules.carry));
    leaf.vel.y = add(mul(o, s), mul(velocity.y, rules.carry));
    leaf.vel.z = add(mul(mul(l, cyw), s), mul(velocity.z, rules.carry));
    leaf.pos.x = add(effect.x, centred(vu0_random(random), rules.scatter));
    leaf.pos.y = add(effect.ground, centred(vu0_random(random), rules.scatter));
    leaf.pos.z = add(effect.z, centred(vu0_random(random), rules.scatter));
    leaf.spin.x = centred(vu0_random(random), kTwenty);
    leaf.spin.y = centred(vu0_random(random), kEight);
    leaf.spin.z = centred(vu0_random(random), kTwenty);
    // A draw that reaches 1.0 would give index 8, past the last shape, so 7 is the cap.
    leaf.shape = std::min(7, ee::to_int(mul(vu0_random(random), kEight)));
    leaf.normal = effect.normal;
    leaf.ground_attr = effect.ground_attr;
    // The added diagonal lowers the drop plane, so the leaf is out of sight under the ground,
    // whatever its tilt, before it is dropped.
    leaf.plane_d = add(effect.plane_d, rules.shapes[static_cast<std::size_t>(std::max(0, leaf.shape))].diagonal);
    leaf.angles.x = mul(vu0_random(random), rules.full_turn);
    leaf.angles.y = mul(vu0_random(random), rules.full_turn);
    leaf.angles.z = mul(vu0_random(random), rules.full_turn);
    // The previous pose equals the new one, so a reused record carries no motion over from its
    // last leaf.
    leaf.prev_pos = leaf.pos;
    leaf.prev_angles = leaf.angles;
}

std::array<Vec3, 3> leaf_matrix(const Vec3& angles) {
    F sx, cx, sy, cy, sz, cz;
    ee::sincos(angles.x, sx, cx);
    ee::sincos(angles.y, sy, cy);
    ee::sincos(angles.z, sz, cz);
    const F sxsz = mul(sx, sz);
    const F sxcz = mul(sx, cz);
    // The rows are the leaf's own axes in the world, with the normal in the middle; zero angles
    // give the identity.
    return {Vec3{sub(mul(cy, cz), mul(sxsz, sy)), mul(-cx, sz), add(mul(sy, cz), mul(sxsz, cy))},
            Vec3{add(mul(cy, sz), mul(sxcz, sy)), mul(cx, cz), sub(mul(sy, sz), mul(sxcz, cy))},
            Vec3{mul(-cx, sy), sx, mul(cx, cy)}};
}

bool leaf_step(Leaf& leaf, const LeafShape& shape, const LeafRules& rules, F dt) {
    const F wx = leaf.spin.x, wy = leaf.spin.y, wz = leaf.spin.z;
    leaf.prev_pos = leaf.pos;
    leaf.prev_angles = leaf.angles;
    const std::array<Vec3, 3> r = leaf_matrix(leaf.angles);
    const Vec3& v = leaf.vel;
    // Velocity goes into the leaf's axes through the rows, takes its drag there, and the force
    // returns through the same matrix's columns.
    const F l0 = sum3(mul(v.x, r[0].x), mul(v.y, r[0].y), mul(v.z, r[0].z));
    const F l1 = sum3(mul(v.x, r[1].x), mul(v.y, r[1].y), mul(v.z, r[1].z));
    const F l2 = sum3(mul(v.x, r[2].x), mul(v.y, r[2].y), mul(v.z, r[2].z));
    const F fx = mul(shape.drag_plane, l0);
    const F fy = mul(shape.drag_normal, l1);
    const F fz = mul(shape.drag_plane, l2);
    Vec3 force{sum3(mul(fx, r[0].x), mul(fy, r[1].x), mul(fz, r[2].x)), sum3(mul(fx, r[0].y), mul(fy, r[1].y), mul(fz, r[2].y)),
               sum3(mul(fx, r[0].z), mul(fy, r[1].z), mul(fz, r[2].z))};
    force.y = add(force.y, mul(-shape.mass, rules.gravity));

    const Vec3& I = shape.inertia;
    const F tx = add(mul(shape.spin_damp_x, wx), mul(mul(sub(I.y, I.z), wy), wz));
    const F tz = add(mul(shape.spin_damp_z, wz), mul(mul(sub(I.x, I.y), wx), wy));
    // With the shapes from leaf_rules I.z equals I.x, so this torque is zero and spin about the
    // normal fades through spin_keep alone.
    const F ty = add(F{}, mul(mul(sub(I.z, I.x), wz), wx));
    leaf.spin.x = add(wx, ee::div(mul(tx, dt), I.x));
    leaf.spin.z = add(wz, ee::div(mul(tz, dt), I.z));
    leaf.spin.y = add(wy, ee::div(mul(ty, dt), I.y));

    F sx, cx, sz, cz;
    ee::sincos(leaf.angles.x, sx, cx);
    // The angle rates divide by cx. When it is exactly zero they have no finite value, so the
    // angles stay put for this step while spin and position still advance.
    if (!ee::is_zero(cx)) {
        ee::sincos(leaf.angles.z, sz, cz);
        const F u = sub(mul(wx, sz), mul(wy, cz));
        const F w = add(mul(wx, cz), mul(wy, sz));
        // wx, wy and wz were copied before the spin changed, so the angles advance with the old
        // spin.
        leaf.angles.x = add(leaf.angles.x, mul(-w, dt));
        const F p = ee::div(u, cx);
        leaf.angles.y = add(leaf.angles.y, mul(p, dt));
        leaf.angles.z = add(leaf.angles.z, mul(-add(mul(p, sx), wz), dt));
    }
    wrap(leaf.angles.x, rules.full_turn);
    wrap(leaf.angles.y, rules.full_turn);
    wrap(leaf.angles.z, rules.full_turn);

    // v refers to leaf.vel itself, so the position must move before the velocity does or it would
    // use the new one.
    leaf.pos.x = add(leaf.pos.x, mul(v.x, dt));
    leaf.pos.y = add(leaf.pos.y, mul(v.y, dt));
    leaf.pos.z = add(leaf.pos.z, mul(v.z, dt));
    leaf.vel.x = add(leaf.vel.x, mul(mul(force.x, shape.inv_mass), dt));
    leaf.vel.y = add(leaf.vel.y, mul(mul(force.y, shape.inv_mass), dt));
    leaf.vel.z = add(leaf.vel.z, mul(mul(force.z, shape.inv_mass), dt));
    // This factor is per step and not scaled by dt: at about 0.999, 60 steps leave 94 percent of
    // the spin whatever their length.
    leaf.spin.x = mul(leaf.spin.x, rules.spin_keep);
    leaf.spin.y = mul(leaf.spin.y, rules.spin_keep);
    leaf.spin.z = mul(leaf.spin.z, rules.spin_keep);
    const Vec3& n = leaf.normal;
    const F e = add(sum3(mul(n.x, leaf.pos.x), mul(n.y, leaf.pos.y), mul(n.z, leaf.pos.z)), leaf.plane_d);
    return !is_negative(e);
}

} // namespace torv::sim::exact
