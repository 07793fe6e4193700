/*
 * Works out how fast a driver may take a point of the racing line and when to brake for it.
 * braking runs per driver: it moves the driver's segment along the line, and on a change
 * bookkeeping_shift stores the next point's kind and its corner_speed. braking then compares the
 * distance needed to slow to that speed with the distance left. Both laws read tyre figures
 * through tire_view and grip_factor, so they agree on the source of the tyre data. The driver
 * record carries the state between calls.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/shared_laws.h"
#include "game/sim/core_model.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/tire.h"

#include <algorithm>

// The corner-speed law, the braking law and the tyre figures they read.

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::div;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::sqrt;
using torv::ee::to_host;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTwo;
// Turns a 15-bit number into a fraction below 1: 32767 becomes 32767/32768.
constexpr F kDraw{0x38000000u}; // 2^-15
// About 0.9, the factor on cornering grip for a car with its second mark set.
constexpr F kMarked{0x3F666666u};
using torv::ee::constants::kKmh;
using torv::ee::constants::kTwentyKmh;
constexpr F kLeast = kTwentyKmh; // 20 km/h
using torv::ee::constants::kThirtyKmh;
using torv::ee::constants::kGravity;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kTenth;
constexpr F kLeastShare = kTenth;
using torv::ee::constants::kTen;
using torv::ee::constants::kEight;
constexpr F kTwentyFive{0x41C80000u};

// The remainder of s by 24, never negative.
int surface_mod(int s) { return ((s % rules::kSurfaces) + rules::kSurfaces) % rules::kSurfaces; }

// The car's own compound byte of a wheel on a course surface.
std::uint8_t compound(const torv::sim::exact::Car& car, int wheel, int surface) {
    // Wheels 2 and 3 read the second block of 16 bytes: wheel 2 on core surface 5 reads byte 21.
    const int k = (wheel > 1 ? 16 : 0) + (core_surface(surface) & 15);
    return car.p.tire_index[static_cast<std::size_t>(k)];
}

// The line point at `segment` (point 0 at n), or the one after it when that one is a marker.
std::size_t segment_point(const std::vector<LinePoint>& points, std::int32_t segment) {
    // The list must not be empty; callers check this first. A segment equal to the point count
    // maps to point 0, and a marker in the last place also wraps to point 0.
    const std::size_t n = points.size();
    std::size_t k = segment >= 0 && static_cast<std::size_t>(segment) < n ? static_cast<std::size_t>(segment) : 0;
    if (points[k].speed_offset == kMarkerOffset) k = (k + 1) % n;
    return k;
}

} // namespace

// Fills one view from either tyre source, so callers need not know which is in use. The load curve
// is held by pointer, so a view must not outlive the tyre record it came from.
TireView tire_view(const Cars& cars, bool tables_loaded, unsigned long car, const rules::WheelLayout& layout, int wheel,
                   int surface) {
    TireView v;
    if (tables_loaded) {
        const int s = surface_mod(surface);
        const rules::Tire& t =
            rules::tire_record(cars.extra(car).tire, layout, wheel, static_cast<std::uint8_t>(s));
        v.base_grip = t.grip;
        v.grip = t.mu[static_cast<std::size_t>(s)];
        v.peak_slip = t.peak_slip;
        v.brake_peak = t.brake_peak;
        v.load_table = &t.load_curve;
        return v;
    }
    const torv::sim::exact::Car& rec = cars.record(car);
    const auto& t = rec.p.tire[std::min<std::size_t>(compound(rec, wheel, surface), 5)];
    v.base_grip = t.grip;
    v.grip = t.mu[static_cast<std::size_t>(core_surface(surface) & 15)];
    v.peak_slip = t.peak_slip;
    v.brake_peak = t.brake_peak;
    v.load_table = &t.load_curve;
    return v;
}

// Grip times the radius's magnitude, the squared speed the corner allows before downforce. Bank
// counts only when its sign is opposite to the radius's, and then raises the result: grip 1,
// radius -100 and a bank with sine 0.2 give 100 / 0.8 = 125.
F radius_reach(F G, F r, F b) {
    F X;
    if (r >= kZero) {
        X = G * r;
        if (b < kZero) X = div(X, kOne + torv::ee::sin(b));
    } else {
        X = G * F{r.bits & torv::ee::kMaxMagnitude};
        if (b > kZero) X = div(X, kOne - torv::ee::sin(b));
    }
    return X;
}

// 0 gives `low` and the largest 15-bit number just under `high`: 16384 between 0 and 0.1 gives
// 0.05.
F draw(unsigned short r, F low, F high) { return low + ((high - low) * (from_int(r) * kDraw)); }

F Field::grip_factor(const Driver& d, int surface) const {
    // Drivers with control 1 or 2, or with a non-zero kind, get a grip factor by compound; others
    // keep 1. Without the loaded tables the compound byte is folded into three groups, so byte 4
    // uses group 1.
    if (!(d.control == 1 || d.control == 2 || d.kind != 0)) return kOne;
    const std::size_t car = static_cast<std::size_t>(d.car);
    std::uint8_t c;
    if (tables.loaded)
        c = view_->extra(car).tire.tire_index[0][static_cast<std::size_t>(surface_mod(surface))];
    else
        c = static_cast<std::uint8_t>(compound(view_->record(car), 0, surface) % 3);
    return d.params.surface_grip[std::min<std::size_t>(c, 2)];
}

F Field::corner_speed(const Driver& d, std::size_t point) const {
    const std::size_t car = static_cast<std::size_t>(d.car);
    if (car >= view_->size()) return kZero;
    const torv::sim::exact::Car& rec = view_->record(car);
    if (d.line < 0) return rec.p.top_speed;
    const std::vector<LinePoint>& points = lines.lines[static_cast<std::size_t>(d.line & 7)];
    const std::size_t n = points.size();
    if (n == 0) return rec.p.top_speed;
    // Wraps the index by hand: with 100 points, point 102 reads point 2.
    const LinePoint& pt = points[point - (point / n) * n];
    const int surface = surface_mod(pt.surface);
    const rules::WheelLayout& layout = d.wheel_layout.wheels;
    const Params& pp = d.params;

    const TireView front = tire_view(*view_, tables.loaded, car, layout, layout.axle_first(0) & 3, surface);
    const TireView rear = tire_view(*view_, tables.loaded, car, layout, layout.axle_first(1) & 3, surface);
    const F kf = front.grip, kr = rear.grip, bf = front.base_grip, br = rear.base_grip;

    bool m1 = false, m2 = false;
    // When the view supplies no marks, the field's own list is used, and a car beyond its end has
    // none.
    if (!view_->marks(car, m1, m2)) {
        m1 = car < marks.size() && marks[car][0] != 0;
        m2 = car < marks.size() && marks[car][1] != 0;
    }

    const rules::TireExtra& tx = view_->extra(car).tire;
    F w = pp.front_weight;
    // Moves the front share halfway towards an even split: 0.6 becomes 0.55.
    if (tx.tire[0].mu[0] != tx.tire[3].mu[0] || m2) w = (w + kHalf) * kHalf;
    const F a = grip_factor(d, surface);
    const F front_share = ((w * kf) * bf) * a;
    const F rear_share = (br * (kr * (kOne - w))) * a;
    F G = front_share + rear_share;

    // Rebuilds the total wheel by wheel, each giving its axle's share divided by that axle's
    // wheels. Unworn wheels (1) give the same total as before; a front share of 0.6 on two wheels
    // at 0.9 gives 0.54.
    if (view_->wear_on() && !m1) {
        G = kZero;
        for (int i = 0; i < layout.wheel_count(); ++i) {
            const int axle = layout.wheel_axle(i) & 1;
            const F share = axle == 0 ? front_share : rear_share;
            G = G + div(rec.w[static_cast<std::size_t>(i)].wear_grip * share, from_int(layout.axle_wheels(axle)));
        }
    }
    if (m2) G = G * kMarked;

    const F X = radius_reach(G, pt.radius, pt.bank);

    const bool japan = view_->japan();
    const F c = japan || pt.crest != 0 ? kZero : pp.grip_bonus;
    F M = kOne + c;
    F v;
    // Speed and downforce depend on each other, so three passes approach the answer. With X 100,
    // downforce 0.001 and no bonus, v goes 10, 10.49, 10.54.
    for (int pass = 0; pass < 3; ++pass) {
        v = sqrt(X * M);
        M = (kOne + ((pp.downforce * v) * v)) + c;
    }

    F q = d.control != 0 || japan ? d.skill[0] : kOne;
    const Tuning& u = tables.tuning;
    // The draw reads d.random without advancing it. bookkeeping_shift advances it before asking
    // for a corner speed, so each new segment gets its own draw.
    if (u.corner_draw != 0 && stepped && (d.control == 1 || d.control == 2) && d.kind == 0)
        q = q + draw(d.random, u.corner_low.at(q), u.corner_high.at(q));
    F U = pp.speed_scale * q;
    if (d.control == 1 && d.kind == 0) U = U * d.pace_corner;
    if (u.side_slowdown != 0 && car < near.size()) {
        const auto& z = near[car].zone;
        // Any one occupied side zone is enough, and several slow the car no further: share 0.1 and
        // skill 0.5 give a factor of 0.95.
        if (z[1] != 0 || z[2] != 0 || z[3] != 0 || z[4] != 0) {
            const F s = japan || d.control != 0 ? d.skill[2] : kOne;
            U = U * (kOne - (u.side_slowdown_share * s));
        }
    }
    const F o = pp.speed_offset + (from_int(pt.speed_offset) * kKmh);
    const F s = (v * U) + o;
    if (rec.p.top_speed < s) return rec.p.top_speed;
    if (s < kLeast) return kLeast;
    return s;
}

F Field::braking(Driver& d) {
    d.braking_state = 0;
    if (d.line == 4) return kOne;
    if (d.line < 0) return kOne;
    const std::size_t car = static_cast<std::size_t>(d.car);
    if (car >= view_->size()) return kOne;
    const std::vector<LinePoint>& points = lines.lines[static_cast<std::size_t>(d.line & 7)];
    const std::size_t n = points.size();
    if (n == 0) return kOne;
    const torv::sim::exact::Car& rec = view_->record(car);
    const Params& pp = d.params;

    // The segment advance compares host floats.
    const float L = lines.lap;
    const float P = to_host(d.position);
    const std::int32_t h = d.segment;
    const auto ni = static_cast<std::int32_t>(n);
    std::int32_t next = h;
    bool shift = false;
    // The segment is the index of the next point ahead and moves by at most one per call. At
    // segment 0 a position past half the lap means the car is still before the start line, so the
    // segment becomes the point count.
    if (h == 0 && P > L * 0.5f) {
        next = ni;
        shift = true;
    } else if (h >= 0 && h < ni && P >= to_host(points[static_cast<std::size_t>(h)].distance)) {
        next = h + 1;
        shift = true;
    } else if (h > 0) {
        // Crossing the line resets the segment without a shift: the point count and 0 both stand
        // for point 0, so the stored corner is still right.
        if (P < L * 0.5f && h == ni)
            d.segment = 0;
        else if (h > ni)
            ;
        else if (P < to_host(points[static_cast<std::size_t>(h - 1)].distance)) {
            next = h - 1;
            shift = true;
        }
    }
    if (shift) {
        // The segment must be stored before bookkeeping_shift reads it, and the experience call
        // must come first because the shift overwrites last_kind and last_speed.
        d.segment = next;
        if (d.control == 1 && d.kind == 0 && (d.last_kind == 1 || d.last_kind == 2) &&
            rec.speed > d.last_speed - kThirtyKmh)
            bvex_experience(d, 0, d.last_speed);
        bookkeeping_shift(d);
    }

    const LinePoint& pt = points[segment_point(points, d.segment)];
    F result = kOne;
    F f;
    // Kinds 3 and 4 are set below once the braking point is reached. They hold state 2, without
    // measuring again, until the next shift replaces them.
    if (d.last_kind == 3 || d.last_kind == 4) {
        d.braking_state = 2;
    } else if (d.next_kind == 0 || !(d.next_speed < rec.speed)) {
    } else {
        const Tuning& u = tables.tuning;
        F q = d.control != 0 ? d.skill[1] : kOne;
        if (u.braking_draw != 0 && stepped && (d.control == 1 || d.control == 2) && d.kind == 0)
            q = d.skill[1] + draw(d.random, u.braking_low.at(d.skill[1]), u.braking_high.at(d.skill[1]));
        f = pp.brake_factor * q;
        if (d.control == 1 && d.kind == 0) f = f * d.pace_braking;

        const rules::WheelLayout& layout = d.wheel_layout.wheels;
        const int surface = surface_mod(pt.surface);
        const TireView tv = tire_view(*view_, tables.loaded, car, layout, layout.axle_first(0) & 3, surface);
        const F e = tv.brake_peak;
        F g = tv.grip * grip_factor(d, surface);
        const int axle = layout.axle_end(0) & 1;
        // The axle load comes with the tyre source: the simulation's record when the program's
        // tables were read, else the car record's own pair.
        const F load = tables.loaded ? view_->extra(car).steer.axle_weight[static_cast<std::size_t>(axle)]
                                     : (axle == 0 ? rec.p.xe54 : rec.p.xe58);
        const std::int16_t count = tv.load_table->n;
        // Without a curve or an axle load the grip stays unscaled, which also avoids dividing by
        // zero. At most the first four curve points are used.
        if (count > 0 && !is_zero(load)) {
            const auto used = static_cast<std::int16_t>(std::min<std::int16_t>(count, 4));
            g = g * torv::sim::exact::lookup_bisect(used, tv.load_table->x.data(), tv.load_table->y.data(),
                                                    div(rec.p.weight * kHalf, load));
        }
        F D = (g * e) * rec.p.cam_offset[static_cast<std::size_t>(axle)];

        // Scales by the mean wear grip of the wheels with a positive end mark: 0.8 and 1.0 give
        // 0.9.
        if ((rec.x535 & 0x10) == 0) {
            const int m = layout.wheel_count();
            if (m != 0) {
                F sum = kZero;
                int steered = 0;
                for (int i = 0; i < m; ++i)
                    if (layout.wheel_end_mark(i) > 0) {
                        sum = sum + rec.w[static_cast<std::size_t>(i)].wear_grip;
                        ++steered;
                    }
                if (steered != 0) D = div(D * sum, from_int(steered));
            }
        }

        const F c = pt.crest != 0 ? kZero : pp.grip_bonus;
        const F speed = rec.speed;
        const F E = d.next_speed;
        const F A = (kOne + ((pp.downforce * speed) * speed)) + c;
        const F B = c + (kOne + ((pp.downforce * E) * E));
        // Averages the load factors at the present and the target speed to get a deceleration,
        // then doubles it for the v²/2a law. With D, A and B at 1 and gravity 9.8, slowing from 40
        // to 20 takes 1200 / 19.6, about 61.
        F N = ((D * kGravity) * (A + B)) * kHalf;
        N = N * kTwo;
        F k = div(kOne, N);
        // The car's own coefficient is a floor, so more grip cannot shorten the distance beyond
        // it.
        if (k < rec.p.brake_coef) k = rec.p.brake_coef;

        F dist = ((speed + E) * (speed - E)) * (k * (kOne - torv::ee::sin(pt.pitch)));
        if (is_zero(dist)) dist = kZero;
        // Adds one second of travel at the present speed for these drivers.
        if (!(d.control == 1 || d.control == 2) && d.kind == 0) dist = dist + speed;

        // -20 gives 0.8 of the distance; -95 is held at the least share of 0.1.
        F fb = kOne + (from_int(pt.brake_percent) * kHundredth);
        if (fb <= kZero || fb < kLeastShare) fb = kLeastShare;
        dist = dist * fb;
        // A factor above 1 shortens the distance here; one below 1 acts through the margin further
        // down.
        if (f > kOne) dist = div(dist, f);

        if ((pace.solo & 1) == 0 && (d.control == 1 || d.control == 2) && car < near.size()) {
            const Near& nr = near[car];
            dist = dist + from_int(nr.train);
            if (d.cooldown == 0) {
                if (nr.contact > kZero) dist = dist + kTen;
                if (nr.follow >= 0 && static_cast<std::size_t>(nr.follow) < near.size() &&
                    near[static_cast<std::size_t>(nr.follow)].contact > kZero)
                    dist = dist + kEight;
            }
        }

        // The car's pos.y is its second ground coordinate, so it pairs with the line's z. The
        // distance is straight, not along the line.
        const F px = pt.x - rec.pos.x;
        const F pz = pt.z - rec.pos.y;
        const F t = sqrt((px * px) + (pz * pz));
        d.brake_distance = to_host(dist);
        d.point_distance = to_host(t);
        if (dist < t) {
            // A cautious driver lifts early: factor 0.8 and distance 60 give a margin of 15, and a
            // gap of 6 inside it returns 0.4.
            const F margin = f >= kOne ? kZero : dist * (div(kOne, f) - kOne);
            const F gap = t - dist;
            if (gap < margin + kTwentyFive) d.braking_state = 1;
            if (margin > kZero && gap < margin) result = div(gap, margin);
        } else {
            // Both values end the measuring for this segment; 4 records that the previous point
            // already had a kind.
            d.last_kind = d.last_kind != 0 ? 4 : 3;
            d.braking_state = 2;
            if (d.control == 1 && d.kind == 0) bvex_experience(d, 1, rec.speed);
        }
    }

    if (d.line == 3) return result;
    const F z = pp.throttle_scale;
    if (z >= kOne) return result;
    const F T = rec.torque_wot + rec.torque_friction;
    if (is_zero(T)) return result;
    // Scales only the engine's share and keeps friction whole: torque 200, friction -40 and scale
    // 0.5 give 60 / 160 = 0.375.
    return result * div((z * rec.torque_wot) + rec.torque_friction, T);
}

void Field::bookkeeping_shift(Driver& d) {
    // One step of a linear congruential generator, kept to the 15 bits that draw expects: 1
    // becomes 16838.
    d.random = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(d.random) * 1103515245u + 12345u) >> 16) & 0x7FFFu);
    // The old next values must move to last before they are replaced. A driver off the lines keeps
    // its next values too.
    d.last_kind = d.next_kind;
    d.last_speed = d.next_speed;
    if (d.line < 0) return;
    const std::vector<LinePoint>& points = lines.lines[static_cast<std::size_t>(d.line & 7)];
    if (points.empty()) return;
    const std::size_t k = segment_point(points, d.segment);
    d.next_kind = points[k].mode;
    // A point of mode 0 asks for no slowing, so the car's top speed stands in.
    d.next_speed = points[k].mode != 0 ? corner_speed(d, k) : view_->record(static_cast<std::size_t>(d.car)).p.top_speed;
}

} // namespace kelv::sim::ai
