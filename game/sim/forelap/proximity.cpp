#include "game/sim/forelap/forelap.h"

#include <algorithm>
#include <cstddef>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::kProximityCars;
using torv::sim::exact::Vec3;

constexpr F kNear{0x41A00000u};  // 20.0
constexpr F kClose{0x40A00000u}; // 5.0
constexpr F kHalf{0x3F000000u};
constexpr F kFar{0x42C80000u};   // 100.0
constexpr F kCode{0x42480000u};  // 50.0
constexpr F kFour{0x40800000u};
constexpr F kThree{0x40400000u};
constexpr F kAhead{0x3F666666u}; // 0.9
constexpr F kInLine{0x3F400000u}; // 0.75
constexpr F kSlipSpeed{0x41DE38E2u}; // 100 km/h in m/s
constexpr F kClosing{0x3FB1C71Bu};   // 5 km/h
constexpr F kCreep{0x3CE38E38u};     // 0.1 km/h
constexpr F kTouching{0x3D4CCCCCu};
constexpr F kTenth{0x3DCCCCCCu};
constexpr F kOne{0x3F800000u};

void raise(std::array<std::uint8_t, 8>& zone, int k, std::uint8_t level) {
    if (zone[static_cast<std::size_t>(k)] < level) zone[static_cast<std::size_t>(k)] = level;
}

// The sum over x, y, z of a x b, from 0.
F dot(const Vec3& a, const Vec3& b) { return add(add(add(F{}, mul(a.x, b.x)), mul(a.y, b.y)), mul(a.z, b.z)); }
// The same of -(a x b).
F neg_dot(const Vec3& a, const Vec3& b) {
    return add(add(add(F{}, -mul(a.x, b.x)), -mul(a.y, b.y)), -mul(a.z, b.z));
}

void mark_zones(std::array<std::uint8_t, 8>& zone, F dist, F f, F s, F front, F rear, F w) {
    const F side = add(w, kThree);
    if (dist > kNear || s < -side || s > side) return;
    if (f > mul(front, kAhead)) {
        const F v = mul(w, kInLine);
        const F gap = sub(f, front);
        const std::uint8_t level = gap < kClose ? 2 : gap < kNear ? 1 : 0;
        if (s < -v) {
            raise(zone, 1, level);
        } else if (s > v) {
            raise(zone, 2, level);
        } else {
            if (gap < kNear) raise(zone, 0, 2);
            if (s < -mul(w, kHalf)) raise(zone, 1, level);
            if (s > mul(w, kHalf)) raise(zone, 2, level);
        }
        return;
    }
    const bool negative = s < F{};
    if (f >= -mul(rear, kAhead)) {
        raise(zone, negative ? 3 : 4, 2);
        if (f > mul(front, kHalf)) raise(zone, negative ? 1 : 2, 1);
        else if (f < -mul(rear, kHalf)) raise(zone, negative ? 5 : 6, 1);
        return;
    }
    if (s < -w) {
        raise(zone, 5, 2);
    } else if (s > w) {
        raise(zone, 6, 2);
    } else {
        raise(zone, 7, 2);
        raise(zone, s > F{} ? 6 : 5, 1);
    }
}

std::uint8_t position_code(F dist, F f, F s, F front, F rear, F w) {
    if (dist > kCode) return 0;
    int along = 1;
    if (f > mul(front, kFour)) along = 6;
    else if (f > front) along = 5;
    else if (f > F{}) along = 4;
    else if (f >= -rear) along = 3;
    else if (f >= mul(-rear, kFour)) along = 2;
    int across = 7;
    if (s < mul(-w, kFour)) across = 1;
    else if (s < -w) across = 2;
    else if (s < mul(-w, kHalf)) across = 3;
    else if (s <= mul(w, kHalf)) across = 4;
    else if (s <= w) across = 5;
    else if (s <= mul(w, kFour)) across = 6;
    return static_cast<std::uint8_t>(across * 16 + along);
}

void contact(Car& c, const Car& o, F f, F s) {
    if (c.control == 0 && c.driver_kind == 0) return;
    const F gap = sub(sub(f, o.p.body_rear), c.p.body_front);
    if (!(gap > F{})) return;
    const F h = mul(add(c.p.body_width, o.p.body_width), kHalf);
    if (s < -h || s > h) return;
    const Vec3 rv{sub(mul(o.time_scale, o.vel.x), mul(c.time_scale, c.vel.x)),
                  sub(mul(o.time_scale, o.vel.y), mul(c.time_scale, c.vel.y)),
                  sub(mul(o.time_scale, o.vel.z), mul(c.time_scale, c.vel.z))};
    const F closing = -dot(c.fwd, rv);
    F level{};
    if (closing > kClosing) level = kOne;
    else if (closing >= kCreep && div(gap, closing) < kClose) level = kHalf;
    else if (gap < kHalf) level = kTouching;
    else if (gap < kFour) level = kTenth;
    if (level > c.ai.contact) c.ai.contact = level;
}

F slipstream(const Car& leader, F f, F s) {
    const F v = leader.speed;
    const F w = leader.p.body_width;
    if (v > kSlipSpeed && f < F{} && f > -v && s > -w && s < w) return div(add(v, f), v);
    return F{};
}

} // namespace

void proximity(std::span<Car> cars, torv::sim::exact::Proximity& out) {
    for (Car& c : cars) {
        c.ai.contact = F{};
        c.ai.zone.fill(0);
    }
    const std::size_t n = std::min<std::size_t>(cars.size(), kProximityCars);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = j + 1; l < n; ++l) {
            Car& a = cars[j];
            Car& b = cars[l];
            auto skip = [&] {
                out.slipstream[j][l] = out.slipstream[l][j] = F{};
                out.position[j][l] = out.position[l][j] = 0;
            };
            if (a.ghost != 0 || b.ghost != 0 || ((a.x535 ^ b.x535) & 0x10) != 0) {
                skip();
                continue;
            }
            const Vec3 d{sub(b.pos.x, a.pos.x), sub(b.pos.y, a.pos.y), sub(b.pos.z, a.pos.z)};
            const F dist = torv::ee::sqrt(add(add(mul(d.x, d.x), mul(d.y, d.y)), mul(d.z, d.z)));
            if (dist > kFar || d.z < -add(b.p.body_height, kClose) || d.z > add(a.p.body_height, kClose)) {
                skip();
                continue;
            }
            const F fj = dot(d, a.fwd);
            const F sj = dot(d, a.lat);
            const F fl = neg_dot(d, b.fwd);
            const F sl = neg_dot(d, b.lat);
            const F reach_a = add(a.p.body_front, b.p.body_rear);
            const F reach_b = add(a.p.body_rear, b.p.body_front);
            const F w = mul(add(a.p.body_width, b.p.body_width), kHalf);
            mark_zones(a.ai.zone, dist, fj, sj, reach_a, reach_b, w);
            mark_zones(b.ai.zone, dist, fl, sl, reach_b, reach_a, w);
            out.position[j][l] = position_code(dist, fj, sj, reach_a, reach_b, w);
            out.position[l][j] = position_code(dist, fl, sl, reach_b, reach_a, w);
            if (dist < kNear) {
                contact(a, b, fj, sj);
                contact(b, a, fl, sl);
            }
            out.slipstream[j][l] = slipstream(b, fl, sl);
            out.slipstream[l][j] = slipstream(a, fj, sj);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        F sum{};
        for (std::size_t t = 0; t < n; ++t) sum = add(sum, out.slipstream[i][t]);
        cars[i].slip_target = sum > kOne ? kOne : sum;
    }
}

} // namespace kelv::sim::forelap
