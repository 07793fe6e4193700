/*
 * Works out which cars are near each other and writes the result to their near records and the
 * pair tables. proximity resets the records, then takes each pair once: pair_view measures it, and
 * zones, position codes, closing and slipstream follow from that view in both directions.
 * Afterwards the slipstream is summed per car and the chain of followed cars is counted.
 * contact_car outlives the reset and carries the followed car from one step to the next. Free
 * functions such as zones and closing run the same helpers for a single pair.
 */
#include "game/sim/rules/proximity.h"

#include "engine/base/ee_constants.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sqrt;
using torv::ee::sub;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
constexpr F kPointNine{0x3F666666u};
using torv::ee::constants::kThreeQuarters;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kThree;
using torv::ee::constants::kFour;
using torv::ee::constants::kFive;
using torv::ee::constants::kSix;
using torv::ee::constants::kTwenty;
using torv::ee::constants::kFifty;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousand;
constexpr F kFar = kThousand; // 1000.0
// Negative, so that threat treats a freshly reset record as not closing and lets a closing car
// replace it whatever the gap.
constexpr F kNotClosing{0xC47A0000u};   // -1000.0
constexpr F kWalkSpeed{0x40B1C71Cu};    // 5.5555553, 20 km/h
constexpr F kCreep{0x3CE38E38u};        // 0.027777776
constexpr F kCautionNear{0x3D4CCCCCu};  // 0.04999999
using torv::ee::constants::kTenth;
constexpr F kCautionFar = kTenth; // 0.099999994
constexpr F kSlipSpeed{0x41DE38E3u};    // 27.777777, 100 km/h

constexpr std::uint8_t kLeftOutMode = 4;
constexpr std::uint8_t kPitLaneBit = 0x10;

bool positive(F v) { return v > kZero; }

F half(F x) { return times_power_of_two(x, kHalf); }

void raise(std::uint8_t& zone, std::uint8_t level) { zone = std::max(zone, level); }

} // namespace

// Multiplies by moving the exponent field, which avoids the console multiplier. 2.0 is 0x40000000;
// times 0.5 the shift is -1 and the result 0x3F800000, which is 1.0.
F times_power_of_two(F x, F power) {
    const int shift = static_cast<int>(torv::ee::exponent_field(power)) - 127;
    const std::uint32_t field = torv::ee::exponent_field(x);
    const bool plain_power = (power.bits & 0x807FFFFFu) == 0 && shift >= -8 && shift <= 8;
    // With a shift of at most 8 either way, a field of 10 to 245 ends between 2 and 253, so it
    // cannot reach the sign bit or drop to zero. An x of zero has field 0 and goes to mul.
    if (!plain_power || field < 10 || field > 245) return mul(x, power);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x.bits) + (static_cast<std::int64_t>(shift) << 23));
}

bool left_out(const Car& car, const NearExtra& near) { return car.ghost != 0 || near.near_state == kLeftOutMode; }

// contact_car is left alone, because contact needs the earlier value to tell whether a car is
// still being followed. The distances start at 1000 so that a smaller measured one replaces them.
void near_reset(NearExtra& near) {
    near.contact_level = kZero;
    near.zone_flags = {};
    near.threat_car = kNoCar;
    near.zone_distance[0] = kFar;
    near.zone_distance[1] = kFar;
    near.threat_gap = kFar;
    near.threat_closing = kNotClosing;
}

// The displacement runs from j to k, so a positive fwd_jk puts k ahead of j. On a false return the
// forward and lateral fields have not been written, so a caller must not use them.
bool pair_view(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, PairView& view) {
    if (left_out(j, near_j) || left_out(k, near_k)) return false;
    if ((j.x535 & kPitLaneBit) != (k.x535 & kPitLaneBit)) return false;
    const F dx = sub(k.pos.x, j.pos.x);
    const F dy = sub(k.pos.y, j.pos.y);
    const F dz = sub(k.pos.z, j.pos.z);
    const F dist = sqrt(add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz)));
    view.dist = dist;
    if (dist > kHundred) return false;
    // The limit is 5 plus the lower car's body height: k's when k is below, j's when k is above.
    // It separates cars that are close on the map but at different heights.
    if (dz < -add(k.p.body_height, kFive) || dz > add(j.p.body_height, kFive)) return false;
    view.fwd_jk = add(add(add(kZero, mul(j.fwd.x, dx)), mul(j.fwd.y, dy)), mul(j.fwd.z, dz));
    view.lat_jk = add(add(add(kZero, mul(j.lat.x, dx)), mul(j.lat.y, dy)), mul(j.lat.z, dz));
    // Subtracting the products from zero turns the displacement round, which makes this k's view
    // of j along k's own axes.
    view.fwd_kj = sub(sub(sub(kZero, mul(k.fwd.x, dx)), mul(k.fwd.y, dy)), mul(k.fwd.z, dz));
    view.lat_kj = sub(sub(sub(kZero, mul(k.lat.x, dx)), mul(k.lat.y, dy)), mul(k.lat.z, dz));
    return true;
}

namespace {

// A product computed on first use. Products by 0.5, 0.75 and 4.0 are exact, which sends the
// console multiplier down its slow path, so the pass computes each one at most once a pair.
class Product {
public:
    Product(F a, F b) : a_(a), b_(b) {}
    F operator()() {
        if (!have_) {
            // An empty mantissa marks a power of two, which takes the exponent shift;
            // times_power_of_two falls back to mul by itself where the shift does not fit. A
            // factor such as 0.9 is multiplied directly.
            value_ = (b_.bits & 0x007FFFFFu) == 0 ? times_power_of_two(a_, b_) : mul(a_, b_);
            have_ = true;
        }
        return value_;
    }

private:
    F a_, b_, value_;
    bool have_ = false;
};

// The scaled sizes of one pair, for both directions: the width's and, per length, the
// products the zones and position codes compare with. A negated factor's product is the
// negated product (the console multiplier is sign-symmetric).
struct Scales {
    Product w_half, w_four, w_wide;
    // four_lf and lf_four differ in operand order, which can change a console product. The front
    // test uses 4 x length and the rear test length x 4, so the two must not be merged.
    Product lf_nine, lr_nine, lf_half, lr_half, four_lf, four_lr, lf_four, lr_four;
    Scales(F lf, F lr, F width)
        : w_half(width, kHalf), w_four(width, kFour), w_wide(width, kThreeQuarters), lf_nine(lf, kPointNine),
          lr_nine(lr, kPointNine), lf_half(lf, kHalf), lr_half(lr, kHalf), four_lf(kFour, lf), four_lr(kFour, lr),
          lf_four(lf, kFour), lr_four(lr, kFour) {}
};

// One direction of a pair: front length, rear length and their products.
struct Sizes {
    F lf, lr, width;
    // These refer into one Scales, so a Sizes passed by value still fills the shared products. The
    // Scales has to outlive it.
    Product& front_nine;
    Product& rear_nine;
    Product& front_half;
    Product& rear_half;
    Product& four_front; // 4 x lf
    Product& rear_four;  // lr x 4, negated for (-lr) x 4
    Scales& s;
};

Sizes toward(Scales& s, F lf, F lr, F width) {
    return {lf, lr, width, s.lf_nine, s.lr_nine, s.lf_half, s.lr_half, s.four_lf, s.lr_four, s};
}
Sizes back(Scales& s, F lf, F lr, F width) {
    // The other car's view: its front length is this pair's rear length.
    return {lr, lf, width, s.lr_nine, s.lf_nine, s.lr_half, s.lf_half, s.four_lr, s.lf_four, s};
}

// The high digit gives the side and the low digit the place along the car: 1 to 3 behind or level,
// 4 to 6 ahead. With lf 4, width 2, fwd 10 and lat 0.5, fwd lies between 4 and 16, which is 5, and
// lat within 1, which is 4, so the code is 4 x 16 + 5 = 69. Beyond 50 it is 0, a value no nearer
// car gets, as both digits start at 1.
std::uint8_t code_of(F dist, F fwd, F lat, Sizes z) {
    if (dist > kFifty) return 0;
    // A car at most lf ahead cannot be beyond 4 x lf when lf is positive (the console
    // product is within a unit of its last place), so that product is skipped.
    const bool past_front = z.lf < fwd;
    std::uint8_t low;
    if ((past_front || !positive(z.lf)) && fwd > z.four_front()) {
        low = 6;
    } else if (past_front) {
        low = 5;
    } else if (fwd <= kZero && fwd < -z.lr) {
        low = fwd < -z.rear_four() ? 1 : 2;
    } else if (fwd <= kZero) {
        low = 3;
    } else {
        low = 4;
    }
    const F width = z.width;
    std::uint8_t high;
    if (lat < -z.s.w_four()) high = 1;
    else if (lat < -width) high = 2;
    else if (lat < -z.s.w_half()) high = 3;
    else if (lat <= z.s.w_half()) high = 4;
    else if (lat <= width) high = 5;
    else if (lat > z.s.w_four()) high = 7;
    else high = 6;
    return static_cast<std::uint8_t>(high * 16 + low);
}

// Marks the slots of zone_flags: 0 to 2 ahead, 3 and 4 alongside, 5 to 7 behind. Slots 1, 3 and 5
// are for negative laterals, 2, 4 and 6 for positive ones. Marks are only ever lifted, so with
// several cars around the strongest stands until the next reset.
void zones_of(NearExtra& near, F dist, F fwd, F lat, Sizes z) {
    auto& zone = near.zone_flags;
    if (dist > kTwenty) return;
    const F width = z.width;
    const F side_reach = add(width, kThree);
    if (lat < -side_reach || lat > side_reach) return;
    // Ahead begins at nine tenths of the front length, so the gap can be slightly negative. With
    // lf 4, width 2, fwd 8 and lat 1.2 the gap is 4: slot 0 gets 2, and as 1.2 is over half the
    // width, slot 2 gets 2 as well.
    if (fwd > z.front_nine()) {
        const F gap = sub(fwd, z.lf);
        const std::uint8_t level = gap < kFive ? 2 : gap < kTwenty ? 1 : 0;
        const F wide = z.s.w_wide();
        if (-wide <= lat && lat <= wide) {
            if (gap < kTwenty && zone[0] < 2) zone[0] = 2;
            if (lat < -z.s.w_half()) raise(zone[1], level);
            if (lat > z.s.w_half()) raise(zone[2], level);
        } else if (lat > wide) {
            raise(zone[2], level);
        } else {
            raise(zone[1], level);
        }
    } else if (fwd < -z.rear_nine()) {
        if (lat < -width) {
            raise(zone[5], 2);
        } else if (lat > width) {
            raise(zone[6], 2);
        } else {
            raise(zone[7], 2);
            // A car right behind also marks the side it is offset to, at the weaker level 1. A
            // lateral of exactly 0 goes to the negative side here, but to the positive side in the
            // alongside case.
            raise(lat <= kZero ? zone[5] : zone[6], 1);
        }
    } else if (lat < kZero) {
        const F side = sub(-lat, width);
        // Keeps the smallest side gap of the cars seen so far; it is negative when the two widths
        // overlap.
        if (side < near.zone_distance[0]) near.zone_distance[0] = side;
        raise(zone[3], 2);
        if (fwd > z.front_half()) raise(zone[1], 1);
        if (fwd < -z.rear_half()) raise(zone[5], 1);
    } else {
        const F side = sub(lat, width);
        if (side < near.zone_distance[1]) near.zone_distance[1] = side;
        raise(zone[4], 2);
        if (fwd > z.front_half()) raise(zone[2], 1);
        if (fwd < -z.rear_half()) raise(zone[6], 1);
    }
}

// closing with the lap's quarter marks and the pair's half width given.
bool closing_of(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, F lap_length,
                F three_quarters, F quarter, F half_width, F lat, F& gap, F& closing_speed, bool japan) {
    gap = kZero;
    closing_speed = kZero;
    F d = sub(k.f3e4, j.f3e4);
    // With j in the lap's last quarter and k in its first, k is taken as past the line: on a lap
    // of 5000, j at 4900 and k at 50 give 150 instead of -4850.
    if (j.f3e4 > three_quarters && k.f3e4 < quarter) d = sub(add(k.f3e4, lap_length), j.f3e4);
    const F f = sub(sub(d, k.p.body_rear), j.p.body_front);
    if (!positive(f)) return false;
    const F g = sub(near_k.course_rate, near_j.course_rate);
    // From a gap of 20 up the lateral offset does not matter unless `japan` is set; otherwise k
    // has to lie within the half width. The speed returned is j's rate less k's, so it is positive
    // while j gains on k.
    if ((f >= kTwenty && !japan) || (-half_width <= lat && lat <= half_width)) {
        gap = f;
        closing_speed = -g;
        return true;
    }
    return false;
}

// slipstream with the leader's wake length s = speed + speed x 0.5 given (any value when
// the leader is below the slipstream speed).
F slipstream_of(const Car& leader, F s, F fwd, F lat) {
    if (!(leader.speed >= kSlipSpeed)) return kZero;
    if (!(fwd < kZero && fwd > -s)) return kZero;
    if (!(-leader.p.body_width < lat && lat < leader.p.body_width)) return kZero;
    // Falls in a straight line from nearly 1 right behind the leader to 0 at the wake's end. At
    // speed 40 the wake is 60, so 15 behind gives 45 / 60 = 0.75. The range test above also rules
    // out a zero divisor.
    return div(add(s, fwd), s);
}

F wake(const Car& leader) {
    return leader.speed >= kSlipSpeed ? add(leader.speed, half(leader.speed)) : kZero;
}

} // namespace

std::uint8_t position_code(F dist, F fwd, F lat, F lf, F lr, F width) {
    // This Scales serves a single call; proximity keeps one per pair, so that both directions
    // share its products.
    Scales s(lf, lr, width);
    return code_of(dist, fwd, lat, toward(s, lf, lr, width));
}

void zones(NearExtra& near, F dist, F fwd, F lat, F lf, F lr, F width) {
    Scales s(lf, lr, width);
    zones_of(near, dist, fwd, lat, toward(s, lf, lr, width));
}

bool closing(const Car& j, const NearExtra& near_j, const Car& k, const NearExtra& near_k, F lap_length, F lat, F& gap,
             F& closing_speed, bool japan) {
    const F half_width = mul(add(j.p.body_width, k.p.body_width), kHalf);
    return closing_of(j, near_j, k, near_k, lap_length, mul(lap_length, kThreeQuarters), mul(lap_length, kQuarter),
                      half_width, lat, gap, closing_speed, japan);
}

void threat(NearExtra& near, const Car& other, F gap, F speed) {
    bool take;
    // A car that is not closing can replace only another such car, and needs a smaller gap. A
    // closing car replaces one that is not, or one with a longer time to contact: gap 30 at speed
    // 5 takes 6 and beats gap 20 at speed 2, which takes 10. The first test in each branch is what
    // keeps a zero or negative stored speed out of the division.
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
    // Following has some slack: a closing car is picked up under 5 and dropped beyond 6, so a gap
    // hovering around 5 does not switch it on and off.
    if (near.contact_car == other.index) {
        if (gap > kSix) near.contact_car = kNoCar;
        else judged_followed = true;
    }
    bool candidate = false;
    F level;
    if (!judged_followed && near.contact_car != other.index && positive(speed) && gap < kFive) {
        candidate = true;
        // The 2 is a rank and is not stored: stored levels end at 1, so a new candidate wins even
        // when the level is already full, and becomes the followed car.
        level = kTwo;
    } else {
        level = kOne;
        if (speed < kWalkSpeed) {
            // The creep test comes first to keep zero and negative speeds out of the division. At
            // speed 2 a gap of 8 takes 4 and gives 0.5, while a gap of 12 takes 6 and falls to the
            // gap steps, which give 0 from 4 up.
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

// Compares before clearing, so a pair with some other car cannot undo the link to the followed
// one.
void let_go(NearExtra& near, const Car& other) {
    if (near.contact_car == other.index) near.contact_car = kNoCar;
}

F slipstream(const Car& leader, F fwd, F lat) { return slipstream_of(leader, wake(leader), fwd, lat); }

void proximity(std::span<const NearCar> cars, NearPairs& pairs, F lap_length, std::uint8_t, bool japan) {
    const int n = static_cast<int>(std::min<std::size_t>(cars.size(), kNearCars));
    // The reset must be finished before the first pair, because a pair writes to both of its cars;
    // resetting inside the pair loop would wipe earlier results.
    for (int i = 0; i < n; ++i) {
        cars[i].near->near_byte = 0;
        near_reset(*cars[i].near);
    }
    const F three_quarters = mul(lap_length, kThreeQuarters);
    const F quarter = times_power_of_two(lap_length, kQuarter);
    std::array<F, kNearCars> wakes{};
    for (int i = 0; i < n; ++i) wakes[i] = wake(*cars[i].car);
    for (int j = 0; j < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
            Car& cj = *cars[j].car;
            Car& ck = *cars[k].car;
            NearExtra& nj = *cars[j].near;
            NearExtra& nk = *cars[k].near;
            PairView view{};
            if (!pair_view(cj, nj, ck, nk, view)) {
                // The tables belong to the caller and may hold earlier values, so both directions
                // are overwritten. contact_car is not touched on this path.
                pairs.slip[j][k] = pairs.slip[k][j] = kZero;
                pairs.codes[j][k] = pairs.codes[k][j] = 0;
                continue;
            }
            // Half of the two body widths together is the lateral offset at which the sides meet.
            // In the same way lf is the distance at which j's front meets k's rear, and lr that at
            // which j's rear meets k's front.
            const F width = half(add(cj.p.body_width, ck.p.body_width));
            const F lf = add(cj.p.body_front, ck.p.body_rear);
            const F lr = add(cj.p.body_rear, ck.p.body_front);
            Scales scales(lf, lr, width);
            const Sizes from_j = toward(scales, lf, lr, width);
            const Sizes from_k = back(scales, lf, lr, width);
            zones_of(nj, view.dist, view.fwd_jk, view.lat_jk, from_j);
            zones_of(nk, view.dist, view.fwd_kj, view.lat_kj, from_k);
            pairs.codes[j][k] = code_of(view.dist, view.fwd_jk, view.lat_jk, from_j);
            pairs.codes[k][j] = code_of(view.dist, view.fwd_kj, view.lat_kj, from_k);
            if (japan && view.dist >= kFifty) {
                let_go(nj, ck);
                let_go(nk, cj);
            } else {
                // The pair's half width is the closing test's too (the sum is the same either way).
                F gap, speed;
                if (closing_of(cj, nj, ck, nk, lap_length, three_quarters, quarter, width, view.lat_jk, gap, speed, japan))
                    contact(nj, ck, gap, speed);
                else
                    let_go(nj, ck);
                if (closing_of(ck, nk, cj, nj, lap_length, three_quarters, quarter, width, view.lat_kj, gap, speed, japan))
                    contact(nk, cj, gap, speed);
                else
                    let_go(nk, cj);
            }
            // slip[j][k] is what j draws from leader k, so it takes k's wake and k's view, in
            // which a following j has a negative forward distance.
            pairs.slip[j][k] = slipstream_of(ck, wakes[k], view.fwd_kj, view.lat_kj);
            pairs.slip[k][j] = slipstream_of(cj, wakes[j], view.fwd_jk, view.lat_jk);
        }
    }
    for (int i = 0; i < n; ++i) {
        F s = kZero;
        // The sum also takes in slip[i][i], which the pair loop does not write, so the caller has
        // to supply that diagonal as zero. Wakes of several leaders add up, but the total is held
        // at 1.
        for (int k = 0; k < n; ++k) s = add(s, pairs.slip[i][k]);
        cars[i].car->slip_target = (!is_zero(s) && s > kOne) ? kOne : s;
    }
    for (int i = 0; i < n; ++i) {
        // A walk that has followed n links has gone round.
        int links = 0;
        int at = i;
        // With car 0 following 1 and 1 following 2 the bytes are 2, 1 and 0; two cars following
        // each other both get n. contact_car holds a car's `index` but is used here as a place in
        // `cars`, so the two numberings must agree. An index past the end still counts as a link,
        // then stops the walk before the span is read with it.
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
