/*
 * Works out who is near whom and turns that into throttle, line changes and time scales.
 * `proximity` visits each pair of cars once, fills both cars' `near` records through `zones` and
 * `contact`, and then counts the chains of followers. `traffic` reads those records for one
 * driver, so it needs a `proximity` run first. `rubber_band` stands apart: it orders the cars by
 * place and lets `adjust` set time scales from lap and distance differences. The `follow` link is
 * the part of `near` that lasts from one step to the next.
 */
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"

#include <algorithm>

// The cars around each driver (zones, closing and contact), the traffic decision that lifts,
// passes and returns to the racing line, and the pace balancing's time scales.

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::div;
using torv::ee::from_host;
using torv::ee::sqrt;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTwo;
using torv::ee::constants::kThree;
using torv::ee::constants::kFour;
using torv::ee::constants::kFive;
using torv::ee::constants::kSix;
using torv::ee::constants::kTwenty;
using torv::ee::constants::kFifty;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousand;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kThreeQuarters;
constexpr F kNineTenths{0x3F666666u};
// 101.0: a pair this far apart along one axis is more than 100 apart, whatever the roundings of
// the squares, their sums and the root (each truncates by less than one part in 2^23).
constexpr F kFarOnOneAxis{0x42CA0000u};
// The largest single below 5, so `g <= kNearGap` means a gap under 5.
constexpr F kNearGap{0x409FFFFFu};
using torv::ee::constants::kTwentyKmh;
constexpr F kTenthKmh{0x3CE38E38u};
constexpr F kTouch{0x3D4CCCCCu};
using torv::ee::constants::kTenth;
constexpr F kClose = kTenth;
constexpr F kThirtyKmhLess{0x41055553u};
// This and kScaleTop are neighbouring singles on either side of 1.3: a scale that reaches the
// upper one is set back to the lower.
constexpr F kScaleOver{0x3FA66667u};
constexpr F kScaleTop{0x3FA66666u};

// Levels only go up within a step, so a zone ends with the strongest claim of any car, whatever
// the order of the pairs.
void raise(std::uint8_t& z, std::uint8_t v) {
    if (z < v) z = v;
}

// Zone 1 or 2 ahead on one side by the gap.
void side_ahead(std::uint8_t& z, F g) {
    // A gap of 3 gives level 2, 12 gives 1, and 20 gives nothing. A slightly negative gap, from
    // bumpers that overlap a little, also gives 2.
    if (g <= kNearGap)
        raise(z, 2);
    else if (g < kTwenty)
        raise(z, 1);
}

} // namespace

// `along` and `lat` place the other car in this car's own axes, negative `lat` being left. `fs`
// and `rs` are the centre distances at which bumpers meet ahead and behind, `w` the sideways
// distance at which flanks meet. Zones 0 to 2 are ahead (middle, left, right), 3 and 4 beside
// (left, right), 5 to 7 behind (left, right, middle).
void Field::zones(Near& n, F dist, F along, F lat, F fs, F rs, F w) const {
    if (dist > kTwenty) return;
    const F wide = w + kThree;
    if (lat < -wide || lat > wide) return;
    // The factor lets a car overlapping by under a tenth still count as ahead: with `fs` 4, an
    // `along` of 3.7 passes the limit of 3.6.
    if (along > fs * kNineTenths) {
        const F g = along - fs;
        if (lat < -(w * kThreeQuarters)) {
            side_ahead(n.zone[1], g);
        } else if (lat > w * kThreeQuarters) {
            side_ahead(n.zone[2], g);
        } else {
            // A car partly offset fills two zones. With `w` 2, a `lat` of -1.2 and a gap of 6, it
            // sets zone 0 to 2 and, being past -1, also zone 1 to 1.
            if (g < kTwenty) raise(n.zone[0], 2);
            if (lat < -(w * kHalf)) side_ahead(n.zone[1], g);
            if (lat > w * kHalf) side_ahead(n.zone[2], g);
        }
    } else if (along < -(rs * kNineTenths)) {
        if (lat < -w) {
            raise(n.zone[5], 2);
        } else if (lat > w) {
            raise(n.zone[6], 2);
        } else {
            raise(n.zone[7], 2);
            if (lat > kZero)
                raise(n.zone[6], 1);
            else
                raise(n.zone[5], 1);
        }
    } else if (lat >= kZero) {
        // Keeps the narrowest free space on this side; it goes negative when the widths overlap.
        n.right_gap = torv::ee::min(n.right_gap, lat - w);
        raise(n.zone[4], 2);
        // A car beside but more than halfway forward also warns the diagonal zone, at level 1:
        // with `fs` 4, that begins beyond 2.
        if (along > fs * kHalf)
            raise(n.zone[2], 1);
        else if (along < -(rs * kHalf))
            raise(n.zone[6], 1);
    } else {
        n.left_gap = torv::ee::min(n.left_gap, -lat - w);
        raise(n.zone[3], 2);
        if (along > fs * kHalf)
            raise(n.zone[1], 1);
        else if (along < -(rs * kHalf))
            raise(n.zone[5], 1);
    }
}

Field::LapMarks Field::lap_marks() const {
    const F L = from_host(view_->lap_length());
    return {L, L * kThreeQuarters, L * kQuarter};
}

Field::PairCar Field::pair_car(std::size_t c) const {
    const torv::sim::exact::Car& car = view_->record(c);
    const Driver* d = driver(c);
    return {&car, from_host(view_->state(c).distance), c < course_rate.size() ? course_rate[c] : kZero,
            car.ghost != 0 || (d && d->line == 4), static_cast<std::uint8_t>(car.x535 & 0x10)};
}

// Tells whether `i` is ahead of `a` on the course, and by how much from bumper to bumper. On false
// the outputs are not written, and `half_width` is set only when `sideways` is true, so callers
// must test both before reading them.
bool Field::closing_gap(const PairCar& a, const PairCar& i, const LapMarks& lap, bool japan, F& gap, F& rate,
                        F& half_width, bool& sideways) const {
    const torv::sim::exact::Car& ca = *a.record;
    const torv::sim::exact::Car& cb = *i.record;
    const F sa = a.distance;
    F si = i.distance;
    // Handles a pair astride the finish line: on a lap of 4000, with `a` at 3900 and `i` at 50,
    // `i` is taken as 4050 and the centres are 150 apart.
    if (sa > lap.three_quarters && si < lap.quarter) si = si + lap.length;
    const F g = ((si - sa) - cb.p.body_rear) - ca.p.body_front;
    if (!(g > kZero)) return false;
    // Past a gap of 20 the sideways place is not tested, except in the Japan mode, which tests it
    // at any gap.
    sideways = g < kTwenty || japan;
    if (sideways) half_width = (ca.p.body_width + cb.p.body_width) * kHalf;
    gap = g;
    // Positive when `a` is catching up: rates of 50 for `a` and 45 for `i` give 5.
    rate = -(i.rate - a.rate);
    return true;
}

void Field::contact(std::size_t a, std::size_t i, F gap, F rate) {
    Near& n = near[a];
    const std::int32_t car = static_cast<std::int32_t>(i);
    bool replace;
    // The threat is the car reached soonest: gap 10 at rate 5 (2) beats gap 6 at rate 2 (3). A
    // closing car displaces one that is not closing; gaps alone decide only while nobody closes.
    if (rate > kZero)
        replace = !(n.threat_rate > kZero) || div(gap, rate) < div(n.threat_gap, n.threat_rate);
    else
        replace = !(n.threat_rate > kZero) && gap < n.threat_gap;
    if (replace) {
        n.threat_car = car;
        n.threat_gap = gap;
        n.threat_rate = rate;
    }
    // A link starts below a gap of 5 and is dropped above 6, so a gap wavering around 5 does not
    // switch it on and off.
    if (n.follow == car && gap > kSix) n.follow = -1;
    F c;
    bool link = false;
    if (rate > kZero && n.follow != car && gap < kFive) {
        // 2 is a rank, not a strength. It beats any contact already held, so the link is made, but
        // 1 is what gets stored, keeping `1 - contact` in `traffic` from going negative.
        c = kTwo;
        link = true;
    } else if (rate > kTwentyKmh) {
        c = kOne;
    } else if (rate >= kTenthKmh && div(gap, rate) < kFive) {
        c = kHalf;
    } else if (gap < kHalf) {
        c = kTouch;
    } else if (gap < kFour) {
        c = kClose;
    } else {
        c = kZero;
    }
    if (n.contact < c) {
        if (link) {
            n.follow = car;
            n.contact = kOne;
        } else {
            n.contact = c;
        }
    }
}

void Field::proximity() {
    if (near.empty()) return;
    const std::size_t n = std::min(near.size(), view_->size());
    for (Near& r : near) {
        // Who follows whom is carried over, since `contact` needs to know whether a link is new;
        // everything else is rebuilt from this step's pairs.
        const std::int32_t follow = r.follow;
        r = Near{};
        r.follow = follow;
    }
    auto unlink = [this](std::size_t a, std::size_t i) {
        if (near[a].follow == static_cast<std::int32_t>(i)) near[a].follow = -1;
    };
    pair_cars_.resize(n);
    for (std::size_t c = 0; c < n; ++c) pair_cars_[c] = pair_car(c);
    // Every pair keeps its place in the order: a pair's contact and links depend on the pairs
    // recorded before it, and a pair near along the road may lie far along the lap (a hairpin).
    const LapMarks lap = lap_marks();
    const bool japan = view_->japan();
    for (std::size_t a = 0; a < n; ++a) {
        const PairCar& pa = pair_cars_[a];
        if (pa.left_out) continue;
        const torv::sim::exact::Car& ca = *pa.record;
        for (std::size_t i = a + 1; i < n; ++i) {
            const PairCar& pi = pair_cars_[i];
            if (pi.left_out || pi.pit_bit != pa.pit_bit) continue;
            const torv::sim::exact::Car& ci = *pi.record;
            const F dx = ci.pos.x - ca.pos.x;
            const F dy = ci.pos.y - ca.pos.y;
            const F dz = ci.pos.z - ca.pos.z;
            if (dx > kFarOnOneAxis || dx < -kFarOnOneAxis || dy > kFarOnOneAxis || dy < -kFarOnOneAxis ||
                dz > kFarOnOneAxis || dz < -kFarOnOneAxis)
                continue;
            const F D = sqrt(((dx * dx) + (dy * dy)) + (dz * dz));
            if (!(D <= kHundred)) continue;
            // Rejects cars on a road passing above or below. The limit is 5 plus the height of the
            // lower car, so 6.2 for a body height of 1.2.
            if (!(-(ci.p.body_height + kFive) <= dz && dz <= ca.p.body_height + kFive)) continue;
            // The lateral places are found once, when the zones or a sideways test first ask.
            F lat_a, lat_i;
            bool have_lat = false;
            auto lateral = [&] {
                if (have_lat) return;
                lat_a = ((dx * ca.lat.x) + (dy * ca.lat.y)) + (dz * ca.lat.z);
                // The same offset seen from the other car, hence the negated components.
                lat_i = ((-dx * ci.lat.x) + (-dy * ci.lat.y)) + (-dz * ci.lat.z);
                have_lat = true;
            };
            // zones takes nothing from a pair beyond 20.
            if (!(D > kTwenty)) {
                lateral();
                const F along_a = ((dx * ca.fwd.x) + (dy * ca.fwd.y)) + (dz * ca.fwd.z);
                const F along_i = ((-dx * ci.fwd.x) + (-dy * ci.fwd.y)) + (-dz * ci.fwd.z);
                const F w = (ca.p.body_width + ci.p.body_width) * kHalf;
                // One car's front plus the other's rear: the centre distance at which the bumpers
                // meet when `i` is ahead. The second `zones` call swaps the pair, because front
                // and rear change roles.
                const F f_ai = ca.p.body_front + ci.p.body_rear;
                const F f_ia = ca.p.body_rear + ci.p.body_front;
                zones(near[a], D, along_a, lat_a, f_ai, f_ia, w);
                zones(near[i], D, along_i, lat_i, f_ia, f_ai, w);
            }
            // With threats off, or from 50 on in the Japan mode, the pair yields no contact and
            // existing links between the two are undone.
            if (pace.threat_on != 1 || (D >= kFifty && japan)) {
                unlink(a, i);
                unlink(i, a);
                continue;
            }
            F gap, rate, w;
            bool sideways = false;
            bool closes = closing_gap(pa, pi, lap, japan, gap, rate, w, sideways);
            if (closes && sideways) {
                lateral();
                // A car further aside than half the combined width would be passed without
                // touching, so it counts as not closing and its link is dropped.
                closes = !(lat_a < -w || lat_a > w);
            }
            if (closes)
                contact(a, i, gap, rate);
            else
                unlink(a, i);
            // The same test with the roles exchanged, as following is one-sided: `a` behind `i`
            // says nothing about `i`.
            closes = closing_gap(pi, pa, lap, japan, gap, rate, w, sideways);
            if (closes && sideways) {
                lateral();
                closes = !(lat_i < -w || lat_i > w);
            }
            if (closes)
                contact(i, a, gap, rate);
            else
                unlink(i, a);
        }
    }
    for (std::size_t c = 0; c < near.size(); ++c) {
        std::int32_t count = 0;
        std::int32_t at = near[c].follow;
        // Walks from follower to followed: if 2 follows 1 and 1 follows 0, car 2 gets a train of 2
        // and car 0 gets 0. The limit of `n` ends the walk when links form a ring.
        while (at >= 0 && static_cast<std::size_t>(at) < near.size() && static_cast<std::size_t>(count) < n) {
            ++count;
            at = near[static_cast<std::size_t>(at)].follow;
        }
        near[c].train = count;
    }
}

void Field::traffic(Driver& d) {
    if (d.cooldown >= 1) d.cooldown = static_cast<std::int16_t>(d.cooldown - 1);
    if (d.line == 4) return;
    const std::size_t k = static_cast<std::size_t>(d.car);
    if (k >= near.size() || k >= view_->size()) return;
    const Near& nr = near[k];
    std::int32_t p = 1;
    if (d.line == 3) {
        p = 0;
        // Hemmed in: on one side there is a car both beside and diagonally ahead.
        if ((nr.zone[3] != 0 && nr.zone[1] != 0) || (nr.zone[4] != 0 && nr.zone[2] != 0)) {
            if (view_->record(k).speed > kThirtyKmhLess)
                d.throttle = d.throttle * kHalf;
            else
                d.cooldown = static_cast<std::int16_t>(d.cooldown + 1);
        }
    }
    if (d.braking_state == 1 || d.braking_state == 2 || d.braking_state == 5)
        p = 0;
    else if ((d.braking_state == 3 || d.braking_state == 4) && (d.line == 1 || d.line == 2) && !tables.japan)
        p = -1;
    // A line change still in progress blocks a new one.
    std::int32_t q = d.line_change > kZero ? 0 : p;
    if (d.control == 1 && !d.overtaking && q == 1) q = -1;
    F e = d.cooldown <= 0 ? nr.contact : kZero;
    if (q >= 1 && e > kZero) {
        const int l1 = lines.left(d.line);
        const int r1 = lines.right(d.line);
        const int l2 = l1 >= 0 ? lines.left(l1) : -1;
        const int r2 = r1 >= 0 ? lines.right(r1) : -1;
        // Prefers the line two over, and takes the adjacent one where there is no second.
        const int l = l2 >= 0 ? l2 : l1;
        const int r = r2 >= 0 ? r2 : r1;
        int to = -1;
        // Kind 2 prefers the right and kind 1 the left, whatever the braking state. For the
        // fallback side, and for both sides otherwise, state 3 rules out the left and state 4 the
        // right.
        if (d.next_kind == 2) {
            if (r >= 0)
                to = r;
            else if (l >= 0 && d.braking_state != 3)
                to = l;
        } else if (d.next_kind == 1) {
            if (l >= 0)
                to = l;
            else if (r >= 0 && d.braking_state != 4)
                to = r;
        } else {
            if (l >= 0 && d.braking_state != 3)
                to = l;
            else if (r >= 0 && d.braking_state != 4)
                to = r;
        }
        if (to >= 0) {
            request_line(d, to, false);
            // Contact is ignored until this has counted down, and `e` is cleared for the present
            // call, so the driver keeps its throttle while pulling out.
            d.cooldown = 180;
            e = kZero;
            if (d.control == 1 && d.kind == 0) bvex_experience(d, 2, view_->record(k).speed);
        }
    }
    // Contact is the share of throttle taken away: 0.5 halves it and 1 closes it.
    d.throttle = d.throttle * (kOne - e);
    // Zones 0 to 4 cover ahead and beside; a car behind does not keep the driver from returning.
    const bool clear = std::all_of(nr.zone.begin(), nr.zone.begin() + 5, [](std::uint8_t z) { return z == 0; });
    if (q != 0 && clear && d.line != 6) request_line(d, 6, false);
}

// Sets the time scale of `b` from its distance to `a` and returns it for use as the next pair's
// `f`. A finished `b` gets no correction of its own, just `f`.
F Field::adjust(std::size_t a, std::size_t b, F f, F lap) {
    // The table holds raw 32-bit words: entries 0 to 6 are read here as float bits, while
    // `rubber_band` reads entry 7 as an integer.
    auto at = [this](std::size_t i) { return F{balance[i]}; };
    F L = kOne;
    if (!view_->finished(b)) {
        // The console's 32-bit difference wraps for lap counts far apart.
        const auto m = static_cast<std::int32_t>(static_cast<std::uint32_t>(view_->state(a).crossings) -
                                                 static_cast<std::uint32_t>(view_->state(b).crossings));
        F g = from_host(view_->state(a).distance) - from_host(view_->state(b).distance);
        bool full_boost = false, full_slow = false;
        if (m > 0) {
            // Only a car one lap down that is still short of a's place is less than a lap behind.
            if (g < kZero) {
                // One lap apart by count can be less on the road: on a lap of 4000, with `a` at
                // 200 and `b` at 3900, -3700 becomes a lead of 300.
                g = g + lap;
                if (m != 1) full_boost = true;
            } else {
                full_boost = true;
            }
        } else if (m < 0) {
            if (g <= kZero) {
                full_slow = true;
            } else {
                g = g - lap;
                if (m != -1) full_slow = true;
            }
        }
        if (full_boost || (!full_slow && g > kZero)) {
            if (!torv::ee::is_zero(at(3)) && (view_->record(b).x535 & 0x10) == 0) {
                if (full_boost || g >= at(5))
                    L = kOne + at(3);
                else if (g > at(4) && g < at(5))
                    L = kOne + (at(3) * div(g - at(4), at(5) - at(4)));
            }
        } else if (!torv::ee::is_zero(at(0))) {
            const F e = -g;
            if (full_slow || e >= at(2))
                L = kOne - at(0);
            else if (e > at(1))
                L = kOne - (at(0) * div(e - at(1), at(2) - at(1)));
        }
    }
    F M = L * f;
    if (M >= kScaleOver) M = kScaleTop;
    // Entry 6 scales the stored value but not the returned one, so it does not pile up along a
    // chain. The reference car's scale is left alone.
    if (b < time_scale.size() && b != reference_) time_scale[b] = M * at(6);
    return M;
}

void Field::rubber_band() {
    const std::size_t n = view_->size();
    if (!balance_on || n == 0) return;
    auto place_of = [this, n](std::size_t c) {
        const std::int32_t p = c < places.size() ? places[c] : 1;
        // The clamp keeps `place - 1` inside `order_` for any place value, including a car that
        // has none.
        return static_cast<std::size_t>(std::clamp<std::int32_t>(p, 1, static_cast<std::int32_t>(n)));
    };
    order_.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) order_[place_of(c) - 1] = c;
    // The best-placed car with no driver or a control other than 2; if there is none, car 0.
    reference_ = 0;
    for (std::size_t q = 0; q < n; ++q) {
        const Driver* d = driver(order_[q]);
        if (!d || d->control != 2) {
            reference_ = order_[q];
            break;
        }
    }
    const std::size_t r = place_of(reference_) - 1;
    const std::uint32_t mode = balance[7];
    // Every pair writes its car's time scale, however far apart: no pair may be passed by.
    const F lap = from_host(view_->lap_length());
    if (mode == 0) {
        // Works outward from the reference in both directions, each car measured against its
        // neighbour and inheriting that one's scale: two steps of 1.05 give 1.1025. The factor
        // restarts at 1 for the second direction.
        F f = kOne;
        for (std::size_t q = r; q >= 1; --q) f = adjust(order_[q], order_[q - 1], f, lap);
        f = kOne;
        for (std::size_t q = r; q + 2 <= n; ++q) f = adjust(order_[q], order_[q + 1], f, lap);
    } else if (mode == 1) {
        // Here each car is measured straight against the reference, so nothing accumulates.
        for (std::size_t b = 0; b < n; ++b)
            if (b != reference_) adjust(reference_, b, kOne, lap);
    } else if (mode == 2) {
        // Neighbours again, as in mode 0, but each pair starts from 1 and the corrections do not
        // multiply.
        for (std::size_t q = 1; q <= r; ++q) adjust(order_[q], order_[q - 1], kOne, lap);
        for (std::size_t q = r + 1; q < n; ++q) adjust(order_[q - 1], order_[q], kOne, lap);
    }
}

} // namespace kelv::sim::ai
