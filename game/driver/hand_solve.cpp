/*
 * Computes one hand's place, axis, normal, twist and weights into a HandSolve. easy_hand,
 * fixed_hand and free_hand write poses straight from Places, while single_hand blends two grip
 * angles and passes on to to_lever when its hand is shifting and the phase is running. to_lever
 * moves place and orientation on separate schedules, both driven by the same x. The rim helpers
 * supply points, directions and the lift that carries a hand over the rim. Not all paths write all
 * fields, so leftovers from an earlier solve would show through.
 */
#include "game/driver/hand_solve.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/driver/driver_limits.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using ee::constants::kZero;
constexpr F kMinusZero = 0x80000000u;
constexpr F kFifth = 0x3E4CCCCCu;     // 0.19999999
constexpr F kFourFifths = 0x3F4CCCCCu; // 0.79999995
using torv::ee::constants::kTenth;
constexpr F kMinusQuarterTurn = 0xBFC90FDAu;

// The grip angle's quarter-turn flag on the hand's own side.
bool past_quarter(int side, F angle) { return side != 0 ? kQuarterTurn < angle : angle < kMinusQuarterTurn; }

// wheel_frame is applied before the figure's rotation; the two do not commute.
V3 rim_axis(const Places& places, int side, V3 left, V3 right) {
    return rotate(places.rotation, transform(places.wheel_frame, side == 0 ? left : right));
}

// Expects 0 < x <= 1, which single_hand checks; a larger x would leave hs.place unset. The place
// arrives at the lever at 0.25 and leaves at 0.75, while the orientation switches at 0.2 and 0.8.
// The result tests the unwound angle l, so a hand on the lever reports false.
bool to_lever(HandSolve& hs, F from, F to, const Places& places, F blend, F x, F tw) {
    const F g = (from * (kOne - blend)) + (to * blend);
    const V3 lever = rim::lever_at(places) + hs.lever_offset;
    const F four = ee::constants::kFour;
    const F a_quarter = ee::constants::kQuarter, three_quarters = ee::constants::kThreeQuarters;
    V3 o;
    if (x >= kZero && x <= a_quarter) {
        const F big_k = (x - kZero) * four;
        const F small_k = kOne - big_k;
        // At x = 0.125 big_k is 0.5, halfway to the lever. small_k goes to clear_rim as w because
        // it is 1 at the rim.
        hs.place = (rim::between_grips(hs, from, to, places, blend) * small_k) + (lever * big_k);
        if (rim::clear_rim(o, places, to, small_k)) hs.place = hs.place + o;
    } else if (x > a_quarter && x <= three_quarters) {
        hs.place = lever;
    } else if (x > three_quarters && x <= kOne) {
        const F big_k = (x - three_quarters) * four;
        const F small_k = kOne - big_k;
        hs.place = (lever * small_k) + (rim::between_grips(hs, from, to, places, blend) * big_k);
        // On the way back big_k is the rim's share, so it takes over as w.
        if (rim::clear_rim(o, places, to, big_k)) hs.place = hs.place + o;
    }

    F l;
    if (x <= kFifth) {
        // The grip angle unwinds to 0 before the hand lets go: at x = 0.1 half of g is left.
        l = g * (kOne - ee::div(x - kZero, kFifth));
        rim::grip(hs, l, places);
        hs.rim_weight = kOne;
        hs.lever_weight = kZero;
    } else if (x <= kFourFifths) {
        l = kZero;
        // u rescales the middle three fifths to 0..1, and m does the same for the first and last
        // fifth of u. At x = 0.26, u is 0.1 and m is 0.5, so rim_weight is 0.5 and lever_weight is
        // half of lever_hold.
        const F u = ee::div(x - kFifth, F{0x3F199999u});
        const V3 up{kZero, kOne, kZero};
        const V3 t = rim::rim_tangent(places, kZero, kZero, kOne);
        const F five = ee::constants::kFive;
        if (u <= kFifth) {
            const F m = u * five;
            hs.normal = turned_towards(t, up, nullptr, m);
            hs.rim_weight = kOne - m;
            hs.lever_weight = m * hs.lever_hold;
        } else if (u <= kFourFifths) {
            hs.lever_weight = hs.lever_hold;
            hs.normal = up;
            hs.rim_weight = kZero;
        } else {
            const F m = (u - kFourFifths) * five;
            hs.normal = turned_towards(up, t, nullptr, m);
            hs.rim_weight = m;
            hs.lever_weight = (kOne - m) * hs.lever_hold;
        }
        hs.axis = rim_axis(places, hs.side, V3{kOne, kZero, kZero}, V3{kMinusOne, kMinusZero, kZero});
    } else {
        // The divisor is the width above kFourFifths, so l climbs from 0 back to g at x = 1 and
        // meets single_hand's plain rim grip.
        l = g * ee::div(x - kFourFifths, F{0x3E4CCCD0u});
        rim::grip(hs, l, places);
        hs.rim_weight = kOne;
        hs.lever_weight = kZero;
    }
    // tw is 0 at the end of the shift, which gives the 0.5 of a plain rim grip and so no jump
    // there.
    hs.twist = ee::constants::kHalf - ee::div(tw, kHalfTurn);
    return past_quarter(hs.side, l);
}

} // namespace

bool shifts(const Places& places, int side) { return side == 0 ? places.lever_hand == 1 : places.lever_hand == 2; }

void easy_hand(HandSolve& hs, const Places& places) {
    hs.place = places.wheel_centre;
    hs.place.x = hs.side == 0 ? places.wheel_centre.x + places.wheel_radius
                              : places.wheel_centre.x - places.wheel_radius;
    hs.crossed = 1;
}

void fixed_hand(HandSolve& hs, const Places& places) {
    const std::size_t i = hs.side == 0 ? 0 : 1;
    const F d = 0x3F3504F3u;
    hs.place = places.grips[i];
    hs.axis = rotate(places.rotation, places.grip_dirs[i]);
    hs.normal = rotate(places.rotation, V3{i == 0 ? d : -d, kZero, d});
    hs.rim_weight = kOne;
    hs.twist = ee::constants::kHalf;
    hs.crossed = 0;
}

void free_hand(HandSolve& hs, const Places& places) {
    const bool left = hs.side == 0;
    const F across = 0x3D4CCCCCu, out = 0x3F5DB3D7u;
    hs.place = places.seat + V3{left ? across : -across, kFifth, F{0x3E999999u}};
    hs.axis = rotate(places.rotation, V3{kMinusZero, kMinusOne, kMinusZero});
    // 0.866 and 0.5 make a unit normal, 60 degrees from +z towards the hand's own side.
    hs.normal = rotate(places.rotation, V3{left ? out : -out, kZero, ee::constants::kHalf});
    hs.rim_weight = kOne;
    hs.twist = ee::constants::kHalf;
    hs.crossed = 0;
}

bool single_hand(HandSolve& hs, F from, F to, const Places& places, F blend, F phase) {
    const F x = magnitude(phase);
    // A triangle over the shift: x = 0.25 gives 0.5, x = 0.5 gives 1 and x = 0.75 gives 0.5 again.
    // Past x = 1 it would go negative, hence the clamp.
    F h = x <= ee::constants::kHalf ? twice(x) : (kOne - x) + (kOne - x);
    h = limited(h, kZero, kOne);
    const F tw = hs.lever_twist * h;
    if (x > kZero && x <= kOne && shifts(places, hs.side)) return to_lever(hs, from, to, places, blend, x, tw);
    const F g = (from * (kOne - blend)) + (to * blend);
    // The place follows the chord between the two rim points while grip uses the blended angle, so
    // midway between distant grips the hand is inside the rim.
    hs.place = rim::between_grips(hs, from, to, places, blend);
    rim::grip(hs, g, places);
    hs.twist = ee::constants::kHalf;
    hs.rim_weight = kOne;
    return past_quarter(hs.side, g);
}

namespace rim {

// Walks a closed triangle from lever to lever_grip to lever_end and back. t = 2.25 gives three
// quarters lever_end and one quarter lever.
V3 lever_at(const Places& places) {
    const F t = places.lever_travel;
    if (t >= kZero && t <= kOne) return (places.lever * (kOne - t)) + (places.lever_grip * t);
    if (t > ee::constants::kTwo) {
        const F u = t - ee::constants::kTwo;
        return (places.lever_end * (kOne - u)) + (places.lever * u);
    }
    const F u = t - kOne;
    return (places.lever_grip * (kOne - u)) + (places.lever_end * u);
}

// Before wheel_frame, angle 0 is at +y and positive angles go towards -x. set_column's frame takes
// -z onto the column, which is why d enters negated.
V3 rim_point(const Places& places, F s, F c, F r, F d) {
    const V3 v{(-r) * s, r * c, -d};
    return transform(places.wheel_frame, v) + places.wheel_centre;
}

V3 rim_tangent(const Places& places, F tilt, F s, F c) {
    V3 v{-s, c, kZero};
    if (!ee::is_zero(tilt)) v = rotate(axis_angle(V3{-c, s, kZero}, tilt), v);
    return rotate(places.rotation, transform(places.wheel_frame, v));
}

V3 between_grips(const HandSolve& hs, F a1, F a2, const Places& places, F t) {
    F s1, c1, s2, c2;
    ee::sincos(a1, s1, c1);
    const F r = places.wheel_radius + hs.rim_offset;
    const V3 p1 = rim_point(places, s1, c1, r, hs.rim_depth);
    ee::sincos(a2, s2, c2);
    const V3 p2 = rim_point(places, s2, c2, places.wheel_radius + hs.rim_offset, hs.rim_depth);
    return (p1 * (kOne - t)) + (p2 * t);
}

void grip(HandSolve& hs, F angle, const Places& places) {
    const bool left = hs.side == 0;
    if (hs.grip_kind == 2) {
        hs.axis = {kMinusZero, kMinusOne, kMinusZero};
        hs.normal = rim_tangent(places, kZero, left ? kMinusOne : kOne, kZero);
        return;
    }
    if (hs.grip_kind == 1) {
        hs.axis = rim_tangent(places, kZero, left ? kMinusOne : kOne, kZero);
        hs.normal = {kZero, kOne, kZero};
        return;
    }
    const F lead = 0x3DB2B8C1u, slope = 0x3DE38E36u, base = 0x3DB2B8BFu;
    // Adds up to lead to a left hand's angle: nothing at an eighth turn below 0, the full lead
    // from 0 upwards. An angle of -0.3927 gains about 0.0436. The right hand mirrors this with
    // reversed signs. Only axis and normal see the change; the place uses the unshifted angles.
    if (left && F{0xBF490FDAu} < angle) {
        F k = (angle * slope) + base;
        if (k < kZero) k = kZero;
        if (k > lead) k = lead;
        angle = angle + k;
    } else if (!left && angle < F{0x3F490FDAu}) {
        F k = (angle * slope) - base;
        if (k < -lead) k = -lead;
        if (k > kZero) k = kZero;
        angle = angle + k;
    }
    F s, c;
    ee::sincos(angle, s, c);
    hs.axis = rim_axis(places, hs.side, V3{c, s, kZero}, V3{-c, -s, kZero});
    hs.normal = rim_tangent(places, kZero, s, c);
}

bool clear_rim(V3& out, const Places& places, F angle, F w) {
    const V3 d = lever_at(places) - places.wheel_centre;
    const F n = dot(d, d);
    if (n < F{0x38D1B717u}) return false;
    const F len = ee::sqrt(n);
    const V3 u = d * ee::div(kOne, len);
    const F a = signed_angle_about(u, V3{kZero, kOne, kZero}, places.column);
    const F g = len * ee::sin(a);
    const F j = len * ee::cos(a);
    const F r = places.wheel_radius;
    if (((g * g) + (j * j)) <= (r * r)) return false;
    const F q = ee::sqrt((g * g) + (j * j));
    // b is the angle from the lever's direction to where a line from the lever touches the rim.
    // With r = 1 and q = 2 it is 60 degrees, so lo is 48 and hi is 72, and a grip 60 degrees away
    // gets f = 0.5. Grips facing the lever need no lift.
    const F b = kQuarterTurn - asin(ee::div(r, q));
    const F e = kQuarterTurn - asin(ee::div(j, q));
    const F s = g < kZero ? -e : e;
    const F m = wrap(angle - s, F{0xC0490FDAu});
    const F lo = b * kFourFifths;
    const F hi = b * F{0x3F999999u};
    const F k = ee::div(kOne, hi - lo);
    const F f = limited((k * magnitude(m)) + (k * ((hi * kZero) - lo)), kZero, kOne);
    F lift = kZero;
    if (w > kZero && w < kOne) {
        const F half = ee::constants::kHalf;
        F x = w, h = half;
        if (w >= half) {
            x = kOne - w;
            h = kOne - half;
        }
        // A sine arch over w: 0.25 gives about 0.071, 0.5 the peak of 0.1, and both ends nothing,
        // so the lift leaves the path's end points alone.
        lift = kTenth * ee::sin(ee::div(x, h) * kQuarterTurn);
    }
    out = places.column * (f * lift);
    return true;
}

} // namespace rim

} // namespace kelv::race::posture
