#include "engine/base/ee_constants.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/forelap/proximity_terms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace kelv::sim::forelap {

namespace {

using near::order;
using near::scaled;
using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::kProximityCars;
using torv::sim::exact::Vec3;

using torv::ee::constants::kTwenty;
constexpr F kNear = kTwenty; // 20.0
using torv::ee::constants::kFive;
constexpr F kClose = kFive; // 5.0
using torv::ee::constants::kHalf;
using torv::ee::constants::kHundred;
constexpr F kFar = kHundred; // 100.0
using torv::ee::constants::kFifty;
constexpr F kCode = kFifty; // 50.0
using torv::ee::constants::kFour;
using torv::ee::constants::kThree;
constexpr F kAhead{0x3F666666u}; // 0.9
using torv::ee::constants::kThreeQuarters;
constexpr F kInLine = kThreeQuarters; // 0.75
constexpr F kSlipSpeed{0x41DE38E2u}; // 100 km/h in m/s
constexpr F kClosing{0x3FB1C71Bu};   // 5 km/h
constexpr F kCreep{0x3CE38E38u};     // 0.1 km/h
constexpr F kTouching{0x3D4CCCCCu};
using torv::ee::constants::kTenth;
using torv::ee::constants::kOne;

constexpr std::int32_t kNearOrder = order(kNear);
constexpr std::int32_t kCloseOrder = order(kClose);
constexpr std::int32_t kCodeOrder = order(kCode);
constexpr std::int32_t kFarOrder = order(kFar);

void raise(std::array<std::uint8_t, 8>& zone, int k, std::uint8_t level) {
    if (zone[static_cast<std::size_t>(k)] < level) zone[static_cast<std::size_t>(k)] = level;
}

// 0 + p: p, or +0 for any zero.
F from_zero(F p) { return is_zero(p) ? F{} : p; }

// The sum over x, y, z of a x b, from 0.
[[gnu::always_inline]] inline F dot(const Vec3& a, const Vec3& b) { return add(add(from_zero(mul(a.x, b.x)), mul(a.y, b.y)), mul(a.z, b.z)); }
// The same of -(a x b).
[[gnu::always_inline]] inline F neg_dot(const Vec3& a, const Vec3& b) {
    return add(add(from_zero(-mul(a.x, b.x)), -mul(a.y, b.y)), -mul(a.z, b.z));
}

// One car's view of the other: the offsets f along and s across its frame, and the reaches
// ahead and behind it, read as orders.
struct View {
    F f;
    std::int32_t kf, ks;
    F ahead;
    std::int32_t ahead_order, behind_order;
};

// The pair's W (half the sum of the widths) and W x 0.5, W x 4, as orders.
struct Width {
    std::int32_t w, half, four;
};

std::uint8_t position_code(const View& v, const Width& w, std::int32_t ahead4, std::int32_t behind4) {
    int along = 1;
    if (v.kf > ahead4) along = 6;
    else if (v.kf > v.ahead_order) along = 5;
    else if (v.kf > 0) along = 4;
    else if (v.kf >= -v.behind_order) along = 3;
    else if (v.kf >= -behind4) along = 2;
    int across = 7;
    if (v.ks < -w.four) across = 1;
    else if (v.ks < -w.w) across = 2;
    else if (v.ks < -w.half) across = 3;
    else if (v.ks <= w.half) across = 4;
    else if (v.ks <= w.w) across = 5;
    else if (v.ks <= w.four) across = 6;
    return static_cast<std::uint8_t>(across * 16 + along);
}

// The zone marking's bounds of one car: its reaches times 0.9 and 0.5.
struct Marks {
    std::int32_t ahead9, behind9, ahead_half, behind_half;
};

// Zones of a car whose other car lies within W + 3 across; w_in_line is W x 0.75.
[[gnu::always_inline]] inline void mark_zones(std::array<std::uint8_t, 8>& zone, const View& v, const Width& w,
                                              F w_in_line, const Marks& m) {
    const std::int32_t s = v.ks, f = v.kf;
    if (f > m.ahead9) {
        const std::int32_t gap = order(sub(v.f, v.ahead));
        const std::uint8_t level = gap < kCloseOrder ? 2 : gap < kNearOrder ? 1 : 0;
        const std::int32_t in_line = order(w_in_line);
        if (s < -in_line) {
            raise(zone, 1, level);
        } else if (s > in_line) {
            raise(zone, 2, level);
        } else {
            if (gap < kNearOrder) raise(zone, 0, 2);
            if (s < -w.half) raise(zone, 1, level);
            if (s > w.half) raise(zone, 2, level);
        }
        return;
    }
    const bool negative = s < 0;
    if (f >= -m.behind9) {
        raise(zone, negative ? 3 : 4, 2);
        if (f > m.ahead_half) raise(zone, negative ? 1 : 2, 1);
        else if (f < -m.behind_half) raise(zone, negative ? 5 : 6, 1);
        return;
    }
    if (s < -w.w) {
        raise(zone, 5, 2);
    } else if (s > w.w) {
        raise(zone, 6, 2);
    } else {
        raise(zone, 7, 2);
        raise(zone, s > 0 ? 6 : 5, 1);
    }
}

// What the survey reads of each of the first 32 cars more than once.
struct Each {
    std::array<std::int32_t, kProximityCars> top;    // body_height + 5.0
    std::array<std::int32_t, kProximityCars> speed;  // 0 unless above 100 km/h
    std::array<std::int32_t, kProximityCars> width;
    std::array<Vec3, kProximityCars> motion;         // time_scale x vel, once asked
    std::array<bool, kProximityCars> moved;
    std::array<std::uint32_t, kProximityCars> trailing; // followers in each car's slipstream
};

const Vec3& motion(Each& each, const Car& c, std::size_t i) {
    if (!each.moved[i]) {
        each.motion[i] = {mul(c.time_scale, c.vel.x), mul(c.time_scale, c.vel.y), mul(c.time_scale, c.vel.z)};
        each.moved[i] = true;
    }
    return each.motion[i];
}

[[gnu::always_inline]] inline void contact(Each& each, Car& c, std::size_t ci, const Car& o, std::size_t oi, const View& v, const Width& w) {
    if (c.control == 0 && c.driver_kind == 0) return;
    // (c's width + o's width) x 0.5: the pair's W, the sum being the same either way round.
    // Both tests must pass and neither changes anything, so the cheaper goes first.
    if (v.ks < -w.w || v.ks > w.w) return;
    const F gap = sub(sub(v.f, o.p.body_rear), c.p.body_front);
    if (order(gap) <= 0) return;
    const Vec3& om = motion(each, o, oi);
    const Vec3& cm = motion(each, c, ci);
    const Vec3 rv{sub(om.x, cm.x), sub(om.y, cm.y), sub(om.z, cm.z)};
    const F closing = -dot(c.fwd, rv);
    F level{};
    if (closing > kClosing) level = kOne;
    else if (closing >= kCreep && div(gap, closing) < kClose) level = kHalf;
    else if (gap < kHalf) level = kTouching;
    else if (gap < kFour) level = kTenth;
    if (level > c.ai.contact) c.ai.contact = level;
}

// Leader t's slipstream on follower c at offsets f, s in t's frame: 0, or (v + f) / v left to
// finish, the dividend held in the table's cell and follower c marked in trailing[t].
void slipstream(Each& each, F& cell, const Car& leader, std::size_t t, std::size_t c, const View& v) {
    const std::int32_t speed = each.speed[t], w = each.width[t];
    if (speed != 0 && v.kf < 0 && v.kf > -speed && v.ks > -w && v.ks < w) {
        cell = add(leader.speed, v.f);
        each.trailing[t] |= std::uint32_t{1} << c;
    } else {
        cell = F{};
    }
}

// The quotients of the cells slipstream left to finish, a leader's column at a time.
void finish_slipstream(std::span<const Car> cars, const Each& each, torv::sim::exact::Proximity& out, std::size_t n) {
    std::array<F, kProximityCars> column;
    std::array<std::uint8_t, kProximityCars> rows;
    for (std::size_t t = 0; t < n; ++t) {
        std::size_t k = 0;
        for (std::uint32_t m = each.trailing[t]; m != 0; m &= m - 1) {
            rows[k] = static_cast<std::uint8_t>(std::countr_zero(m));
            column[k] = out.slipstream[rows[k]][t];
            ++k;
        }
        if (k == 0) continue;
        torv::ee::div_each(column.data(), cars[t].speed, column.data(), k);
        for (std::size_t i = 0; i < k; ++i) out.slipstream[rows[i]][t] = column[i];
    }
}

} // namespace

void proximity(std::span<Car> cars, torv::sim::exact::Proximity& out) {
    for (Car& c : cars) {
        c.ai.contact = F{};
        c.ai.zone.fill(0);
    }
    const std::size_t n = std::min<std::size_t>(cars.size(), kProximityCars);
    Each each;
    for (std::size_t i = 0; i < n; ++i) {
        const Car& c = cars[i];
        each.top[i] = order(add(c.p.body_height, kClose));
        each.speed[i] = c.speed > kSlipSpeed ? order(c.speed) : 0;
        each.width[i] = order(c.p.body_width);
        each.moved[i] = false;
        each.trailing[i] = 0;
    }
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
            const std::int32_t dz = order(d.z);
            if (near::beyond_reach(d.x) || near::beyond_reach(d.y) || near::beyond_reach(d.z) || dz < -each.top[l] ||
                dz > each.top[j]) {
                skip();
                continue;
            }
            near::Within within;
            if (!near::clear_of_bounds(d.x, d.y, d.z, within)) {
                const std::int32_t kd = order(torv::ee::sqrt(add(add(mul(d.x, d.x), mul(d.y, d.y)), mul(d.z, d.z))));
                within = {kd <= kFarOrder, kd <= kCodeOrder, kd <= kNearOrder, kd < kNearOrder};
            }
            if (!within.far) {
                skip();
                continue;
            }
            // Beyond 50 only a slipstream can come of the pair.
            if (!within.code && each.speed[j] == 0 && each.speed[l] == 0) {
                skip();
                continue;
            }
            const F fj = dot(d, a.fwd);
            const F fl = neg_dot(d, b.fwd);
            const F reach_a = add(a.p.body_front, b.p.body_rear);
            const F reach_b = add(a.p.body_rear, b.p.body_front);
            const View va{fj, order(fj), order(dot(d, a.lat)), reach_a, order(reach_a), order(reach_b)};
            const View vb{fl, order(fl), order(neg_dot(d, b.lat)), reach_b, order(reach_b), order(reach_a)};
            const F w = scaled<-1>(add(a.p.body_width, b.p.body_width));
            const Width width{order(w), order(scaled<-1>(w)), order(scaled<2>(w))};
            if (within.marks) {
                const std::int32_t side = order(add(w, kThree));
                const bool mark_a = va.ks >= -side && va.ks <= side, mark_b = vb.ks >= -side && vb.ks <= side;
                if (mark_a || mark_b) {
                    const F in_line = mul(w, kInLine);
                    const Marks ma{order(mul(reach_a, kAhead)), order(mul(reach_b, kAhead)),
                                   order(scaled<-1>(reach_a)), order(scaled<-1>(reach_b))};
                    const Marks mb{ma.behind9, ma.ahead9, ma.behind_half, ma.ahead_half};
                    if (mark_a) mark_zones(a.ai.zone, va, width, in_line, ma);
                    if (mark_b) mark_zones(b.ai.zone, vb, width, in_line, mb);
                }
            }
            if (within.code) {
                const std::int32_t a4 = order(scaled<2>(reach_a)), b4 = order(scaled<2>(reach_b));
                out.position[j][l] = position_code(va, width, a4, b4);
                out.position[l][j] = position_code(vb, width, b4, a4);
            } else {
                out.position[j][l] = out.position[l][j] = 0;
            }
            if (within.contact) {
                contact(each, a, j, b, l, va, width);
                contact(each, b, l, a, j, vb, width);
            }
            slipstream(each, out.slipstream[j][l], b, l, j, vb);
            slipstream(each, out.slipstream[l][j], a, j, l, va);
        }
    }
    finish_slipstream(cars, each, out, n);
    for (std::size_t i = 0; i < n; ++i) {
        F sum{};
        for (std::size_t t = 0; t < n; ++t) {
            const F e = out.slipstream[i][t];
            // A zero addend leaves a nonzero sum; two zeros give -0 only when both are.
            sum = !is_zero(e) ? add(sum, e) : !is_zero(sum) ? sum : F{sum.bits & e.bits & torv::ee::kSignBit};
        }
        cars[i].slip_target = sum > kOne ? kOne : sum;
    }
}

} // namespace kelv::sim::forelap
