/*
 * Recomputes what two cars see of each other, for each pair among the first 32. proximity clears
 * the per-car levels, turns the position difference into offsets along and across either car, and
 * hands them to zones, code, contact and slip once from each side. zones and contact only raise
 * levels stored in the car, so the clearing must come first, while the results of code and slip go
 * into the tables in out. The slipstream rows are summed last, and hit_penalty stands apart from
 * all this.
 */
#pragma once

// Plain transcriptions of the Forelap proximity survey and the hit rules: one console
// operation a line, operands in the written order, comparisons through the plain helpers.

#include "game/sim/forelap/forelap.h"
#include "tests/support/ee_plain.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelv::sim::forelap::plain {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;
namespace P = kelv::test::plain;

// Held as bit patterns because the last bit counts: kTenth is one unit below the float nearest to
// 0.1.
inline const F k20{0x41A00000u}, k5{0x40A00000u}, kHalf{0x3F000000u}, k100{0x42C80000u}, k50{0x42480000u},
    k4{0x40800000u}, k3{0x40400000u}, k09{0x3F666666u}, k075{0x3F400000u}, kSlip{0x41DE38E2u},
    kClose{0x3FB1C71Bu}, kCreep{0x3CE38E38u}, kTouch{0x3D4CCCCCu}, kTenth{0x3DCCCCCCu}, kOne{0x3F800000u};

inline void take(std::uint8_t& zone, std::uint8_t level) {
    if (zone < level) zone = level;
}

// f and s are the other car's offsets along and across c, fr and re the distances at which the
// bodies just touch ahead and behind, w half their summed width. Zones 0 to 2 lie ahead, 3 and 4
// alongside, 5 to 7 behind; of each side pair the lower number is for negative s.
inline void zones(Car& c, F dist, F f, F s, F fr, F re, F w) {
    F w3 = add(w, k3);
    if (P::gt(dist, k20)) return;
    if (P::lt(s, P::neg(w3))) return;
    if (P::gt(s, w3)) return;
    F ahead = mul(fr, k09);
    F behind = mul(re, k09);
    if (P::gt(f, ahead)) {
        F v = mul(w, k075);
        // This branch opens at 0.9 fr but gap counts from the full fr, so gap can be slightly
        // negative and then gives level 2.
        F gap = sub(f, fr);
        std::uint8_t level = 0;
        if (P::lt(gap, k5)) level = 2;
        else if (P::lt(gap, k20)) level = 1;
        if (P::lt(s, P::neg(v))) {
            take(c.ai.zone[1], level);
        } else if (P::gt(s, v)) {
            take(c.ai.zone[2], level);
        } else {
            if (P::lt(gap, k20)) take(c.ai.zone[0], 2);
            F hw = mul(w, kHalf);
            if (P::lt(s, P::neg(hw))) take(c.ai.zone[1], level);
            if (P::gt(s, hw)) take(c.ai.zone[2], level);
        }
    } else if (P::ge(f, P::neg(behind))) {
        take(c.ai.zone[P::lt(s, F{}) ? 3 : 4], 2);
        F hf = mul(fr, kHalf);
        F hr = mul(re, kHalf);
        if (P::gt(f, hf)) take(c.ai.zone[P::lt(s, F{}) ? 1 : 2], 1);
        else if (P::lt(f, P::neg(hr))) take(c.ai.zone[P::lt(s, F{}) ? 5 : 6], 1);
    } else {
        if (P::lt(s, P::neg(w))) take(c.ai.zone[5], 2);
        else if (P::gt(s, w)) take(c.ai.zone[6], 2);
        else {
            take(c.ai.zone[7], 2);
            take(c.ai.zone[P::le(s, F{}) ? 5 : 6], 1);
        }
    }
}

inline std::uint8_t code(F dist, F f, F s, F fr, F re, F w) {
    if (P::gt(dist, k50)) return 0;
    F fr4 = mul(fr, k4);
    F re4 = mul(P::neg(re), k4);
    int lon = 1;
    if (P::gt(f, fr4)) lon = 6;
    else if (P::gt(f, fr)) lon = 5;
    else if (P::gt(f, F{})) lon = 4;
    else if (P::ge(f, P::neg(re))) lon = 3;
    else if (P::ge(f, re4)) lon = 2;
    F w4 = mul(P::neg(w), k4);
    F wh = mul(P::neg(w), kHalf);
    F whp = mul(w, kHalf);
    F w4p = mul(w, k4);
    int lat = 7;
    if (P::lt(s, w4)) lat = 1;
    else if (P::lt(s, P::neg(w))) lat = 2;
    else if (P::lt(s, wh)) lat = 3;
    else if (P::le(s, whp)) lat = 4;
    else if (P::le(s, w)) lat = 5;
    else if (P::le(s, w4p)) lat = 6;
    // Packs side and length into one byte. With fr = re = 4, w = 2, f = 6 and s = 0, lon is 5 and
    // lat is 4, giving 69; 0 is left for cars more than 50 apart.
    return static_cast<std::uint8_t>(lat * 16 + lon);
}

inline void contact(Car& c, const Car& o, F f, F s) {
    if (c.control == 0 && c.driver_kind == 0) return;
    F g1 = sub(f, o.p.body_rear);
    // What remains is the clear distance from c's nose to o's tail; touching, overlap or a car
    // behind ends the check.
    F gap = sub(g1, c.p.body_front);
    if (!P::positive(gap)) return;
    F ws = add(c.p.body_width, o.p.body_width);
    F h = mul(ws, kHalf);
    if (P::lt(s, P::neg(h))) return;
    if (P::gt(s, h)) return;
    F ox = mul(o.time_scale, o.vel.x);
    F cx = mul(c.time_scale, c.vel.x);
    F rx = sub(ox, cx);
    F oy = mul(o.time_scale, o.vel.y);
    F cy = mul(c.time_scale, c.vel.y);
    F ry = sub(oy, cy);
    F oz = mul(o.time_scale, o.vel.z);
    F cz = mul(c.time_scale, c.vel.z);
    F rz = sub(oz, cz);
    F rel = add(F{}, mul(c.fwd.x, rx));
    rel = add(rel, mul(c.fwd.y, ry));
    rel = add(rel, mul(c.fwd.z, rz));
    F closing = P::neg(rel);
    F level{};
    if (P::gt(closing, kClose)) {
        level = kOne;
    } else {
        bool soon = false;
        // Below kCreep the quotient is not formed, which keeps zero and negative closing out of
        // the divisor. A gap of 3 closing by 1 gives 3, under 5, so the level is one half.
        if (P::ge(closing, kCreep)) {
            F t = div(gap, closing);
            soon = P::lt(t, k5);
        }
        if (soon) level = kHalf;
        else if (P::lt(gap, kHalf)) level = kTouch;
        else if (P::lt(gap, k4)) level = kTenth;
    }
    if (P::gt(level, c.ai.contact)) c.ai.contact = level;
}

// t is the car in front, and f and s place the follower as seen from t, so f must lie between -v
// and 0, both ends excluded. At v = 40 and f = -10 the result is 30 / 40 = 0.75.
inline F slip(const Car& t, F f, F s) {
    F v = t.speed;
    F w = t.p.body_width;
    if (!P::gt(v, kSlip)) return F{};
    if (!P::lt(f, F{})) return F{};
    if (!P::gt(f, P::neg(v))) return F{};
    if (!P::gt(s, P::neg(w))) return F{};
    if (!P::lt(s, w)) return F{};
    F num = add(v, f);
    return div(num, v);
}

inline void proximity(std::vector<Car>& cars, torv::sim::exact::Proximity& out) {
    for (Car& c : cars) {
        c.ai.contact = F{};
        for (auto& z : c.ai.zone) z = 0;
    }
    // Cars past the first 32 have had their levels cleared above but enter no pair and keep their
    // slip_target.
    const std::size_t n = std::min<std::size_t>(cars.size(), 32);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = j + 1; l < n; ++l) {
            Car& a = cars[j];
            Car& b = cars[l];
            bool skip = a.ghost != 0 || b.ghost != 0 || ((a.x535 & 0x10) != (b.x535 & 0x10));
            F dist{}, fj{}, sj{}, fl{}, sl{}, A{}, B{}, W{};
            if (!skip) {
                F dx = sub(b.pos.x, a.pos.x);
                F dy = sub(b.pos.y, a.pos.y);
                F dz = sub(b.pos.z, a.pos.z);
                F xx = mul(dx, dx);
                F yy = mul(dy, dy);
                F zz = mul(dz, dz);
                F s2 = add(xx, yy);
                F s3 = add(s2, zz);
                dist = torv::ee::sqrt(s3);
                F lo = P::neg(add(b.p.body_height, k5));
                F hi = add(a.p.body_height, k5);
                skip = P::gt(dist, k100) || P::lt(dz, lo) || P::gt(dz, hi);
                if (!skip) {
                    fj = add(F{}, mul(dx, a.fwd.x));
                    fj = add(fj, mul(dy, a.fwd.y));
                    fj = add(fj, mul(dz, a.fwd.z));
                    sj = add(F{}, mul(dx, a.lat.x));
                    sj = add(sj, mul(dy, a.lat.y));
                    sj = add(sj, mul(dz, a.lat.z));
                    fl = add(F{}, P::neg(mul(dx, b.fwd.x)));
                    fl = add(fl, P::neg(mul(dy, b.fwd.y)));
                    fl = add(fl, P::neg(mul(dz, b.fwd.z)));
                    sl = add(F{}, P::neg(mul(dx, b.lat.x)));
                    sl = add(sl, P::neg(mul(dy, b.lat.y)));
                    sl = add(sl, P::neg(mul(dz, b.lat.z)));
                    // A is the touching distance with b ahead of a, B the one with b behind, so
                    // the calls made for b take them swapped.
                    A = add(a.p.body_front, b.p.body_rear);
                    B = add(a.p.body_rear, b.p.body_front);
                    F ws = add(a.p.body_width, b.p.body_width);
                    W = mul(ws, kHalf);
                }
            }
            if (skip) {
                out.slipstream[j][l] = F{};
                out.slipstream[l][j] = F{};
                out.position[j][l] = 0;
                out.position[l][j] = 0;
                continue;
            }
            zones(a, dist, fj, sj, A, B, W);
            zones(b, dist, fl, sl, B, A, W);
            out.position[j][l] = code(dist, fj, sj, A, B, W);
            out.position[l][j] = code(dist, fl, sl, B, A, W);
            if (P::lt(dist, k20)) {
                contact(a, b, fj, sj);
                contact(b, a, fl, sl);
            }
            out.slipstream[j][l] = slip(b, fl, sl);
            out.slipstream[l][j] = slip(a, fj, sj);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        F sum{};
        // The row includes entry [i][i], which the pair loop never writes, so it keeps the
        // caller's value. Shares of 0.75 and 0.5 sum to 1.25 and are held at 1.
        for (std::size_t t = 0; t < n; ++t) sum = add(sum, out.slipstream[i][t]);
        cars[i].slip_target = P::gt(sum, kOne) ? kOne : sum;
    }
}

inline bool hit_penalty(const Car& car, const rules::HitRules& r, int kind, int part, F strength, bool serving) {
    static const int kClass[16] = {2, 1, 1, 2, 3, 4, 4, 3, 1, 1, 1, 3, 4, 4, 4, 3};
    if (car.control != 0) return false;
    if (car.finished != 0) return false;
    if (r.penalty_time == 0) return false;
    if (serving) return false;
    // Only parts 0 to 3 and 8 to 10 have a class low enough for a penalty; a part outside the
    // table counts as class 4.
    const int cls = part >= 0 && part < 16 ? kClass[part] : 4;
    if (cls > 2) return false;
    std::uint8_t limit = 0;
    F value{};
    if (kind == 0) {
        limit = r.wall_limit;
        value = mul(strength, car.p.inv_mass);
    } else if (kind == 1) {
        limit = r.car_limit;
        value = mul(strength, F{0x42C80000u});
    } else {
        return false;
    }
    // A limit of 0 penalises each hit that gets this far and 255 none, whatever the strength.
    if (limit == 0) return true;
    if (limit == 255) return false;
    return torv::ee::to_int(value) >= limit;
}

} // namespace kelv::sim::forelap::plain
