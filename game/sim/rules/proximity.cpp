#include "game/sim/rules/proximity.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sqrt;
using torv::ee::sub;

constexpr F kZero{0u};
constexpr F kHalf{0x3F000000u};
constexpr F kPointNine{0x3F666666u};
constexpr F kThreeQuarters{0x3F400000u};
constexpr F kOne{0x3F800000u};
constexpr F kTwo{0x40000000u};
constexpr F kThree{0x40400000u};
constexpr F kFour{0x40800000u};
constexpr F kFive{0x40A00000u};
constexpr F kSix{0x40C00000u};
constexpr F kTwenty{0x41A00000u};
constexpr F kFifty{0x42480000u};
constexpr F kHundred{0x42C80000u};
constexpr F kFar{0x447A0000u};          // 1000.0
constexpr F kNotClosing{0xC47A0000u};   // -1000.0
constexpr F kWalkSpeed{0x40B1C71Cu};    // 5.5555553, 20 km/h
constexpr F kCreep{0x3CE38E38u};        // 0.027777776
constexpr F kCautionNear{0x3D4CCCCCu};  // 0.04999999
constexpr F kCautionFar{0x3DCCCCCCu};   // 0.099999994
constexpr F kSlipSpeed{0x41DE38E3u};    // 27.777777, 100 km/h

constexpr std::uint8_t kLeftOutMode = 4;
constexpr std::uint8_t kPitLaneBit = 0x10;

bool positive(F v) { return v > kZero; }

void raise(std::uint8_t& zone, std::uint8_t level) { zone = std::max(zone, level); }

} // namespace

bool left_out(const Car& car, const NearExtra& near) { return car.ghost != 0 || near.near_state == kLeftOutMode; }

void near_reset(NearExtra& near) {
    near.contact_level = kZero;
    near.zone_flags = {};
    near.threat_car = kNoCar;
    near.zone_distance[0] = kFar;
    near.zone_distance[1] = kFar;
    near.threat_gap = kFar;
    near.threat_closing = kNotClosing;
}

bool pair_view(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, PairView& view) {
    if (left_out(j, near_j) || left_out(k, near_k)) return false;
    if ((j.x535 & kPitLaneBit) != (k.x535 & kPitLaneBit)) return false;
    const F dx = sub(k.pos.x, j.pos.x);
    const F dy = sub(k.pos.y, j.pos.y);
    const F dz = sub(k.pos.z, j.pos.z);
    const F dist = sqrt(add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz)));
    view.dist = dist;
    if (dist > kHundred) return false;
    if (dz < -add(k.p.body_height, kFive) || dz > add(j.p.body_height, kFive)) return false;
    view.fwd_jk = add(add(add(kZero, mul(j.fwd.x, dx)), mul(j.fwd.y, dy)), mul(j.fwd.z, dz));
    view.lat_jk = add(add(add(kZero, mul(j.lat.x, dx)), mul(j.lat.y, dy)), mul(j.lat.z, dz));
    view.fwd_kj = sub(sub(sub(kZero, mul(k.fwd.x, dx)), mul(k.fwd.y, dy)), mul(k.fwd.z, dz));
    view.lat_kj = sub(sub(sub(kZero, mul(k.lat.x, dx)), mul(k.lat.y, dy)), mul(k.lat.z, dz));
    return true;
}

std::uint8_t position_code(F dist, F fwd, F lat, F lf, F lr, F width) {
    if (dist > kFifty) return 0;
    std::uint8_t low;
    if (fwd > mul(kFour, lf)) {
        low = 6;
    } else if (lf < fwd) {
        low = 5;
    } else if (fwd <= kZero && fwd < -lr) {
        low = fwd < mul(-lr, kFour) ? 1 : 2;
    } else if (fwd <= kZero) {
        low = 3;
    } else {
        low = 4;
    }
    std::uint8_t high;
    if (lat < mul(-width, kFour)) high = 1;
    else if (lat < -width) high = 2;
    else if (lat < mul(-width, kHalf)) high = 3;
    else if (lat <= mul(width, kHalf)) high = 4;
    else if (lat <= width) high = 5;
    else if (lat > mul(width, kFour)) high = 7;
    else high = 6;
    return static_cast<std::uint8_t>(high * 16 + low);
}

void zones(NearExtra& near, F dist, F fwd, F lat, F lf, F lr, F width) {
    auto& z = near.zone_flags;
    if (dist > kTwenty) return;
    const F side_reach = add(width, kThree);
    if (lat < -side_reach || lat > side_reach) return;
    if (fwd > mul(lf, kPointNine)) {
        const F gap = sub(fwd, lf);
        const std::uint8_t level = gap < kFive ? 2 : gap < kTwenty ? 1 : 0;
        const F wide = mul(width, kThreeQuarters);
        if (-wide <= lat && lat <= wide) {
            if (gap < kTwenty && z[0] < 2) z[0] = 2;
            if (lat < -mul(width, kHalf)) raise(z[1], level);
            if (lat > mul(width, kHalf)) raise(z[2], level);
        } else if (lat > wide) {
            raise(z[2], level);
        } else {
            raise(z[1], level);
        }
    } else if (fwd < -mul(lr, kPointNine)) {
        if (lat < -width) {
            raise(z[5], 2);
        } else if (lat > width) {
            raise(z[6], 2);
        } else {
            raise(z[7], 2);
            raise(lat <= kZero ? z[5] : z[6], 1);
        }
    } else if (lat < kZero) {
        const F side = sub(-lat, width);
        if (side < near.zone_distance[0]) near.zone_distance[0] = side;
        raise(z[3], 2);
        if (fwd > mul(lf, kHalf)) raise(z[1], 1);
        if (fwd < -mul(lr, kHalf)) raise(z[5], 1);
    } else {
        const F side = sub(lat, width);
        if (side < near.zone_distance[1]) near.zone_distance[1] = side;
        raise(z[4], 2);
        if (fwd > mul(lf, kHalf)) raise(z[2], 1);
        if (fwd < -mul(lr, kHalf)) raise(z[6], 1);
    }
}

bool closing(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, F lap_length, F lat, F& gap,
             F& closing_speed, bool japan) {
    gap = kZero;
    closing_speed = kZero;
    F d = sub(k.f3e4, j.f3e4);
    if (j.f3e4 > mul(lap_length, kThreeQuarters) && k.f3e4 < mul(lap_length, F{0x3E800000u}))
        d = sub(add(k.f3e4, lap_length), j.f3e4);
    const F f = sub(sub(d, k.p.body_rear), j.p.body_front);
    if (!positive(f)) return false;
    const F g = sub(near_k.closing_value, near_j.closing_value);
    if (f >= kTwenty && !japan) {
        gap = f;
        closing_speed = -g;
        return true;
    }
    const F h = mul(add(j.p.body_width, k.p.body_width), kHalf);
    if (-h <= lat && lat <= h) {
        gap = f;
        closing_speed = -g;
        return true;
    }
    return false;
}

void threat(NearExtra& near, const Car& other, F gap, F speed) {
    bool take;
    if (speed <= kZero) {
        take = near.threat_closing <= kZero && gap < near.threat_gap;
    } else {
        take = near.threat_closing <= kZero || div(gap, speed) < div(near.threat_gap, near.threat_closing);
    }
    if (!take) return;
    near.threat_gap = gap;
    near.threat_closing = speed;
    near.threat_car = other.index;
}

void contact(NearExtra& near, const Car& other, F gap, F speed) {
    threat(near, other, gap, speed);
    bool judged_followed = false;
    if (near.contact_car == other.index) {
        if (gap > kSix) near.contact_car = kNoCar;
        else judged_followed = true;
    }
    bool candidate = false;
    F level;
    if (!judged_followed && near.contact_car != other.index && positive(speed) && gap < kFive) {
        candidate = true;
        level = kTwo;
    } else {
        level = kOne;
        if (speed < kWalkSpeed) {
            if (speed < kCreep || div(gap, speed) >= kFive) {
                level = gap < kHalf ? kCautionNear : gap < kFour ? kCautionFar : kZero;
            } else {
                level = kHalf;
            }
        }
    }
    if (near.contact_level < level) {
        if (candidate) {
            near.contact_car = other.index;
            near.contact_level = kOne;
        } else {
            near.contact_level = level;
        }
    }
}

void let_go(NearExtra& near, const Car& other) {
    if (near.contact_car == other.index) near.contact_car = kNoCar;
}

F slipstream(const Car& leader, F fwd, F lat) {
    const F speed = leader.speed;
    if (!(speed >= kSlipSpeed)) return kZero;
    const F s = add(speed, mul(speed, kHalf));
    if (!(fwd < kZero && fwd > -s)) return kZero;
    if (!(-leader.p.body_width < lat && lat < leader.p.body_width)) return kZero;
    return div(add(s, fwd), s);
}

void proximity(std::span<const NearCar> cars, NearPairs& pairs, F lap_length, std::uint8_t, bool japan) {
    const int n = static_cast<int>(std::min<std::size_t>(cars.size(), kNearCars));
    for (int i = 0; i < n; ++i) {
        cars[i].near->near_byte = 0;
        near_reset(*cars[i].near);
    }
    for (int j = 0; j < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
            Car& cj = *cars[j].car;
            Car& ck = *cars[k].car;
            NearExtra& nj = *cars[j].near;
            NearExtra& nk = *cars[k].near;
            PairView view{};
            if (!pair_view(cj, nj, ck, nk, view)) {
                pairs.slip[j][k] = pairs.slip[k][j] = kZero;
                pairs.codes[j][k] = pairs.codes[k][j] = 0;
                continue;
            }
            const F width = mul(add(cj.p.body_width, ck.p.body_width), kHalf);
            const F lf = add(cj.p.body_front, ck.p.body_rear);
            const F lr = add(cj.p.body_rear, ck.p.body_front);
            zones(nj, view.dist, view.fwd_jk, view.lat_jk, lf, lr, width);
            zones(nk, view.dist, view.fwd_kj, view.lat_kj, lr, lf, width);
            pairs.codes[j][k] = position_code(view.dist, view.fwd_jk, view.lat_jk, lf, lr, width);
            pairs.codes[k][j] = position_code(view.dist, view.fwd_kj, view.lat_kj, lr, lf, width);
            if (japan && view.dist >= kFifty) {
                let_go(nj, ck);
                let_go(nk, cj);
            } else {
                F gap, speed;
                if (closing(cj, nj, ck, nk, lap_length, view.lat_jk, gap, speed, japan)) contact(nj, ck, gap, speed);
                else let_go(nj, ck);
                if (closing(ck, nk, cj, nj, lap_length, view.lat_kj, gap, speed, japan)) contact(nk, cj, gap, speed);
                else let_go(nk, cj);
            }
            pairs.slip[j][k] = slipstream(ck, view.fwd_kj, view.lat_kj);
            pairs.slip[k][j] = slipstream(cj, view.fwd_jk, view.lat_jk);
        }
    }
    for (int i = 0; i < n; ++i) {
        F s = kZero;
        for (int k = 0; k < n; ++k) s = add(s, pairs.slip[i][k]);
        cars[i].car->slip_target = (!is_zero(s) && s > kOne) ? kOne : s;
    }
    for (int i = 0; i < n; ++i) {
        // A walk that has followed n links has gone round.
        int links = 0;
        int at = i;
        while (links < n) {
            const std::uint8_t next = cars[at].near->contact_car;
            if (next == kNoCar) break;
            ++links;
            if (next >= n) break;
            at = next;
        }
        cars[i].near->near_byte = static_cast<std::uint8_t>(links);
    }
}

} // namespace kelv::sim::rules
