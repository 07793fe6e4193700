/*
 * Builds the input of one skeleton solve from a cockpit and the driver's record. driving_posture
 * runs the methods of Stages in a fixed order over a shared PostureInput: figure class and posture
 * kind first, then places, seat frame, trunk, arms, feet and head. Later stages read what earlier
 * ones left there or in side, arms_reduced, legs_off and seat_turn, so the order matters.
 * still_posture fills a smaller set directly for a parked car, and blend_records mixes two records
 * float by float.
 */
#include "game/driver/driving_posture.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/driver/driver_limits.h"

#include <bit>

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using ee::constants::kZero;
constexpr F kFifth = 0x3E4CCCCCu;      // 0.19999999
using torv::ee::constants::kTenth; // 0.099999994
using torv::ee::constants::kHundredth; // 0.0099999998
constexpr F kEighthTurn = 0x3F490FDAu; // 0.7853981
constexpr F kTenthTurn = 0x3EA0D97Au;  // 0.31415921
using torv::ee::constants::kQuarter;

// Half a turn about y, so applying it twice gives the vector back.
V3 flip(V3 v) { return {-v.x, v.y, -v.z}; }

// The seat's slide with the body pitch: the line through (-0.31415921, 0.1) and
// (0.31415921, -0.1), held to [-0.1, 0.1].
F seat_slide(F pitch) {
    // The statics are computed once, on the first call. The slope is about -0.318 and the two
    // products in base cancel to about zero, so a pitch of 0.1 slides the seat by about -0.032.
    static const F k = ee::div(kOne, twice(kTenthTurn));
    static const F slope = F{0xBE4CCCCCu} * k;
    static const F base = ((kTenth * kTenthTurn) - (F{0xBDCCCCCCu} * F{0xBEA0D97Au})) * k;
    return limited((pitch * slope) + base, -kTenth, kTenth);
}

// One segment of figure 10's pelvis bob over the throttle.
struct BobKey {
    // x and y are where a segment starts; c1 and c2 are its two inner control values. The segment
    // ends at the next key's x and y, so the last key's c1 and c2 are not read.
    F x, y, c1, c2;
};
constexpr BobKey kBob[3] = {
    {kZero, kZero, F{0x3E4CCCCDu}, F{0x3F4CCCCDu}},
    {kQuarter, kOne, F{0x3F4CCCCDu}, F{0x3ECCCCCDu}},
    {kOne, F{0x3E4CCCCDu}, kZero, kZero},
};

F pelvis_bob(F t) {
    // The bob climbs from 0 to 1 over the first quarter of the throttle, then falls to 0.2 at full
    // throttle. A throttle outside 0 to 1 extends the nearer segment's curve.
    const BobKey& a = t >= kQuarter ? kBob[1] : kBob[0];
    const BobKey& b = t >= kQuarter ? kBob[2] : kBob[1];
    const F three = ee::constants::kThree;
    const F u = ee::div(t - a.x, b.x - a.x);
    // d, e, p and q are the coefficients of a cubic Bezier through a.y, c1, c2 and b.y. At t =
    // 0.125, u is 0.5 and the values 0, 0.2, 0.8, 1 give 0.5.
    const F d = three * (a.c1 - a.c2);
    const F e = three * (a.y - a.c1);
    const F p = (b.y - a.y) + d;
    const F q = e - d;
    return (((((p * u) + q) * u) - e) * u) + a.y;
}

// The shifting arm's travel blended at the lever path's position e.
F lever_phase(F e, F w0, F w1, F w2) {
    // The weights sit at e = 0, 1 and 2, and the third stretch leads back to w0 at 3, closing the
    // loop. At e = 1.25 the result is 0.75 w1 + 0.25 w2; past 3 it is zero.
    if (e <= kOne) return (w0 * (kOne - e)) + (e * w1);
    if (e <= ee::constants::kTwo) {
        const F u = e - kOne;
        return (w1 * (kOne - u)) + (w2 * u);
    }
    if (e <= ee::constants::kThree) {
        const F u = e - ee::constants::kTwo;
        return (w2 * (kOne - u)) + (w0 * u);
    }
    return kZero;
}

// Holds references to the cockpit, the record and the output, so it must not outlive them.
struct Stages {
    const Cockpit& cockpit;
    const DriverRecord& rec;
    PostureInput& out;
    int side = 0;
    bool arms_reduced = false;
    bool legs_off = false;
    Quat seat_turn{0u, 0u, 0u, kOne};

    Controls& k() { return out.controls; }
    Places& p() { return out.places; }

    void classes() {
        const std::uint8_t f = cockpit.kind;
        // legs_off makes feet return early, and arms_reduced makes arms take the elbows straight
        // from the record, with no lever swing.
        if (f == 32 || f == 33) {
            k().no_spine_twist = 1;
            k().do_arms = 0;
            k().do_legs = 0;
            arms_reduced = true;
            legs_off = true;
        } else if (f == 16 || f == 17) {
            k().do_legs = 0;
            k().no_spine_twist = 1;
            k().simple_wrists = 1;
            legs_off = true;
        }
    }

    // Runs before back, which reads reclined and back_max.
    void kinds() {
        switch (cockpit.posture_kind) {
        case 1: set_reclined(k()); break;
        case 3:
            k().grip_kind = 1;
            k().back_max = kQuarterTurn;
            break;
        case 4: k().grip_kind = 2; break;
        default: break;
        }
    }

    void seat() {
        // The first 0.01 of the bounce lifts the chest and only the rest lifts the seat: a bounce
        // of 0.015 gives 0.01 and 0.005. A negative bounce goes wholly to the chest.
        const F b = rec.bounce;
        const bool small = kHundredth >= b;
        const F d = b - kHundredth;
        k().chest_lift = small ? V3{kZero, b + kZero, kZero} : V3{kZero, kHundredth, kZero};
        V3 shift;
        if (cockpit.posture_kind == 1) {
            // Throttle raises this figure's seat by up to 0.0125 and shifts it by up to -0.05 in
            // z, on top of the slide with body pitch.
            const F y0 = (rec.throttle * F{0x3C4CCCCCu}) + kZero;
            shift.y = small ? y0 : y0 + d;
            shift.z = ((rec.throttle * F{0xBD4CCCCCu}) + kZero) + seat_slide(rec.body_pitch);
        } else {
            shift.y = small ? kZero : kZero + d;
        }
        // The shift is still in the car file's frame here; set_places negates x and z after adding
        // it.
        side = set_places(p(), cockpit, shift) ? 1 : 0;
    }

    void lever_corners() {
        p().lever_grip = flip(cockpit.lever_grip);
        p().lever_end = cockpit.posture_kind == 3 ? flip(V3{0x3F0353F7u, 0x3F82D0E5u, 0xBDD70A3Du})
                                                  : flip(cockpit.lever_grip);
        // With fixed grips no hand shifts, so the lever presets keep their zeros. Otherwise side
        // must already have been set by seat.
        if (!cockpit.fixed_grips) {
            k().lever_a[side] = rec.lever_a;
            k().lever_b[side] = rec.lever_b;
            k().lever_c[side] = rec.lever_c;
        }
    }

    void seat_frame(V3 origin, V3 angles) {
        // seat_turn is kept without the half turn because head uses it to turn its up vector; the
        // rotation below includes the half turn to match flip.
        seat_turn = from_euler(angles.x, angles.y, angles.z);
        p().origin = origin;
        p().rotation = mul(seat_turn, Quat{0u, kOne, 0u, 0u});
    }

    void copies() {
        p().lever_travel = rec.lever_travel;
        k().lever_travel = rec.lever_travel;
        k().steer = rec.wheel_turn;
        const bool kind5 = cockpit.posture_kind == 5;
        for (std::size_t i = 0; i < 2; ++i) {
            k().rim_angle_a[i] = rec.rim_angle_a[i];
            k().rim_angle_b[i] = rec.rim_angle_b[i];
            k().rim_blend[i] = limited(rec.rim_blend[i], kZero, kOne);
            // Posture kind 5 fades the rim offset and depth in with the third lever weight, so at
            // weight 0 both are zero.
            k().rim_offset[i] = kind5 ? rec.rim_offset[i] * rec.lever_weight_2 : rec.rim_offset[i];
            k().rim_depth[i] = kind5 ? rec.rim_depth[i] * rec.lever_weight_2 : rec.rim_depth[i];
            k().lever_hold[i] = rec.lever_hold[i];
            k().knee_spread[i] = limited(rec.knee_spread[i], kZero, kOne);
            k().clavicle_base[i] = rec.clavicle_base[i];
            k().lever_twists[i] = rec.lever_twist[i];
        }
        if (kind5) k().crossing_mode[1] = 1;
    }

    void back() {
        const int kind = cockpit.posture_kind;
        const F c = (kind == 3 || kind == 4) ? rec.extra_pitch + kZero : kZero;
        // Kind 1 follows only a tenth of the body pitch, while kinds 3 and 4 add extra_pitch.
        // p().back_angle must already have been filled by seat.
        const F x = kind == 1 ? p().back_angle + (rec.body_pitch * kTenth) : p().back_angle + (c + rec.body_pitch);
        k().back_angle = k().reclined ? x : limited(x, k().back_min, k().back_max);
    }

    void trunk() {
        k().driving = 1;
        k().body_lean = limited(rec.body_lean, -kEighthTurn, kEighthTurn);
        // A fifth of the lean goes into the chest twist. Kind 1 keeps a tenth of the whole sum,
        // and the limits apply after that scaling.
        F w = (rec.body_lean * kFifth) + rec.twist;
        if (cockpit.posture_kind == 1) w = kTenth * w;
        k().chest_twist = limited(w, F{0xBF714637u}, F{0x3F714637u});
        k().pelvis_roll = limited(rec.pelvis_roll, -kTenthTurn, kTenthTurn);
        k().torso_extra = rec.torso_extra;
        k().look_twist = rec.look_twist;
    }

    void lever_swing() {
        const V3 v = flip(cockpit.lever_axis);
        const F r_len = cockpit.lever_grip_radius;
        const int kind = cockpit.posture_kind;
        V3 r;
        if (kind == 5) {
            // Here the lever turns about the steering column; the other kinds turn it about z by
            // a1 and then about x by a2.
            r = rotate(axis_angle(flip(cockpit.column), rec.swing_b), v);
        } else {
            F a1 = kZero, a2 = kZero;
            if (kind == 3) {
                a1 = rec.swing_b;
            } else if (kind == 4) {
                a2 = rec.swing_b;
            } else {
                const F gate = 0x4048F5C2u;
                // A full swing of 1 becomes 3.14 / 16, about 0.196 radians.
                a1 = F{0x3D800000u} * (rec.swing_a * gate);
                a2 = F{0x3D800000u} * (rec.swing_b * gate);
            }
            F s1, c1, s2, c2;
            ee::sincos(a1, s1, c1);
            ee::sincos(a2, s2, c2);
            r.x = (c1 * v.x) - (s1 * v.y);
            const F t = (s1 * v.x) + (c1 * v.y);
            r.y = (c2 * t) - (s2 * v.z);
            r.z = (s2 * t) + (c2 * v.z);
        }
        const V3 a = cockpit.lever_axis;
        // Subtracts the unturned axis v, written out with its signs, so this is the grip's
        // displacement from rest and is zero without swing.
        k().lever_swing = {r_len * (r.x + a.x), r_len * (r.y - a.y), r_len * (r.z + a.z)};
    }

    void second_lever() {
        const V3 w = flip(cockpit.shifter);
        const V3 sh = cockpit.shifter;
        const F r2 = cockpit.shifter_radius;
        F s, c;
        ee::sincos(rec.shifter_swing, s, c);
        // Turns the shifter about x only, then takes the displacement from rest as lever_swing
        // does.
        const F y1 = (c * w.y) - (s * w.z);
        const F z1 = (s * w.y) + (c * w.z);
        k().lever_points[0] = {r2 * (w.x + sh.x), r2 * (y1 - sh.y), r2 * (z1 + sh.z)};
        ee::sincos(rec.second_swing, s, c);
        const F dy = 0xBF78E757u, dz = 0xBE49D8C6u, scale = 0x3F53B139u;
        // The added constants are -dy and -dz, so a second_swing of zero gives a zero point.
        k().lever_points[1] = {kZero, (((c * dy) - (s * dz)) + F{0x3F78E757u}) * scale,
                               (((s * dy) + (c * dz)) + F{0x3E49D8C6u}) * scale};
    }

    void arms() {
        const F q = lever_phase(rec.lever_travel, rec.lever_weight_0, rec.lever_weight_1, rec.lever_weight_2);
        const F h = rec.elbow[side];
        const F o = rec.elbow[1 - side];
        F ls = kFifth, lo = kFifth;
        // Empty on purpose: a passenger or a figure with fixed grips keeps 0.2 for both elbows.
        if (k().passenger || cockpit.fixed_grips) {
        } else if (arms_reduced) {
            ls = h;
            lo = o;
        } else {
            lever_swing();
            if (cockpit.posture_kind == 3) second_lever();
            const F three_tenths = 0x3E999999u, most = ee::constants::kThreeQuarters;
            F m, g;
            // m rises from 0 at q = 0 to 1 at q = 0.5 and falls back to 0 at q = 1. g peaks at
            // 0.75 in the middle, where both formulas meet.
            if (q >= ee::constants::kHalf) {
                m = twice(kOne - q);
                g = limited((F{0xBF666667u} * q) + F{0x3F999999u}, three_tenths, most);
            } else {
                m = twice(q);
                g = limited((F{0x3F666667u} * q) + three_tenths, three_tenths, most);
            }
            // Mixes the lift for shifting with the record's own elbow. With q = 0.25 and h = 0.5,
            // m is 0.5 and g is 0.525, giving about 0.51. At either end of the travel the record's
            // value is left unchanged.
            ls = (g * m) + ((kOne - m) * h);
            lo = o;
        }
        k().lever_weights[0] = limited(rec.lever_weight_0, kZero, kOne);
        k().lever_weights[1] = limited(rec.lever_weight_1, kZero, kOne);
        k().lever_weights[2] = limited(rec.lever_weight_2, kZero, kOne);
        k().elbow_lift[side] = limited(ls, kZero, kOne);
        k().elbow_lift[1 - side] = limited(lo, kZero, kOne);
    }

    // Returns the head stage's roll gain factor.
    F feet() {
        const int kind = cockpit.posture_kind;
        // Tested before the posture kind, so a kind 1 figure without legs keeps the full roll
        // gain.
        if (legs_off) return kOne;
        if (kind == 1) {
            const F t = rec.throttle, s = rec.wheel_turn;
            F p0 = t, p1 = t;
            if (s >= kZero) {
                // Steering takes up to half the throttle movement off one foot, reaching the half
                // at a quarter turn. At an eighth of a turn that foot moves 0.75 t while the other
                // moves t.
                p1 = t * (kOne - (limited(ee::div(s, kQuarterTurn), kZero, kOne) * ee::constants::kHalf));
            } else {
                p0 = t * (kOne - (limited(ee::div(-s, kQuarterTurn), kZero, kOne) * ee::constants::kHalf));
            }
            const F up = 0x3D79DB22u, ahead = 0xBEEF1A9Fu;
            k().foot_offsets[0] = {kZero, p0 * up, p0 * ahead};
            k().foot_offsets[1] = {kZero, p1 * up, p1 * ahead};
            k().pelvis_lift = {kZero, kTenth * pelvis_bob(t), kZero};
            return kQuarter;
        }
        if (kind == 3 || kind == 4 || cockpit.fixed_lever) return kOne;
        const F press = 0xBDA3D70Au;
        k().foot_offsets[0].y = rec.clutch * press;
        // The right foot serves both pedals, so the larger input wins: throttle 0.3 and brake 0.5
        // press it by 0.5 * -0.08 = -0.04.
        const F m = rec.throttle < rec.brake ? rec.brake : rec.throttle;
        k().foot_offsets[1].y = m * press;
        return kOne;
    }

    void head(F gain) {
        k().roll_gain = limited(rec.roll_gain * gain, kZero, kOne);
        k().head_tilt = (((rec.head_pitch - rec.nod) + (rec.body_roll * kTenth)) + F{0x3DB2B8C1u});
        k().roll_offset = rec.head_roll + (rec.body_roll * kQuarter);
        F s, c;
        ee::sincos(-rec.body_roll, s, c);
        k().head_up = rotate(seat_turn, V3{kZero, c, s});
        // Overrides the has_gaze that driving_posture set earlier, so it has to come after that.
        if (cockpit.posture_kind == 1) out.has_gaze = false;
    }
};

} // namespace

// Members not set here stay at the zeros given in the class. back_max and back_min make a range of
// about -0.785 to 0.785 radians, which kinds may widen.
Controls::Controls() {
    const F half = ee::from_host(0.5f), one = ee::from_host(1.0f), zero = ee::from_host(0.0f);
    elbow_lift = {half, half};
    knee_spread = {half, half};
    wrist_bend = {half, half};
    foot_roll = {half, half};
    head_nod = half;
    roll_gain = one;
    yaw_reach = one;
    look_twist = one;
    head_up = {zero, one, zero};
    shrug = 1;
    crossed = {1, 1};
    do_spine = do_arms = do_legs = do_head = 1;
    back_max = F{0x3F490FDAu};
    back_min = F{0xBF490FDAu};
}

bool set_places(Places& places, const Cockpit& cockpit, V3 shift) {
    places.left_foot = flip(cockpit.left_foot);
    places.right_foot = flip(cockpit.right_foot);
    places.seat = flip(cockpit.seat + shift);
    places.wheel_centre = flip(cockpit.wheel_centre);
    set_column(places, flip(cockpit.column));
    places.lever = flip(cockpit.lever);
    places.wheel_radius = cockpit.wheel_radius;
    bool right = false;
    // Fixed grips leave no shifting hand, and the false returned then makes index 0 a mere
    // default. Otherwise the side of the lever decides, with equal x counting as left.
    if (cockpit.fixed_grips) {
        places.fixed_grips = 1;
        places.grips[0] = flip(cockpit.left_grip);
        places.grip_dirs[0] = flip(cockpit.left_grip_dir);
        places.grips[1] = flip(cockpit.right_grip);
        places.grip_dirs[1] = flip(cockpit.right_grip_dir);
        places.lever_hand = 0;
    } else if (cockpit.wheel_centre.x < cockpit.lever.x) {
        places.lever_hand = 2;
        right = true;
    } else {
        places.lever_hand = 1;
    }
    places.back_angle = cockpit.lever_angle;
    return right;
}

PostureInput still_posture(const Cockpit& cockpit) {
    PostureInput out;
    out.has_gaze = true;
    Controls& k = out.controls;
    Places& p = out.places;
    p.rotation = mul(Quat{0u, 0u, 0u, kOne}, Quat{0u, kOne, 0u, 0u});
    const int side = set_places(p, cockpit, V3{}) ? 1 : 0;
    p.origin = V3{};
    k.steer = kZero;
    const F back = p.back_angle + kZero;
    // Nothing in this function sets reclined, so the constructor's back limits apply.
    k.back_angle = k.reclined ? back : limited(back, k.back_min, k.back_max);
    k.lever_weights[0] = kZero;
    k.elbow_lift[1 - side] = limited(kFifth, kZero, kOne);
    k.elbow_lift[side] = limited(kFifth, kZero, kOne);
    out.gaze.kind = 1;
    // Looks five units along -z from the seat. The point keeps the car file's axes, unlike the
    // flipped places.
    out.gaze.point = {cockpit.seat.x, cockpit.seat.y, cockpit.seat.z - ee::constants::kFive};
    return out;
}

PostureInput driving_posture(const Cockpit& cockpit, const DriverRecord& record, V3 origin, V3 angles,
                             bool passenger, bool by_class) {
    PostureInput out;
    out.has_gaze = true;
    Stages s{cockpit, record, out};
    if (by_class && cockpit.kind != 0) s.classes();
    if (passenger) out.controls.passenger = 1;
    s.kinds();
    s.seat();
    s.lever_corners();
    s.seat_frame(origin, angles);
    s.copies();
    s.back();
    s.trunk();
    s.arms();
    out.gaze.kind = 1;
    out.gaze.point = record.look_point;
    // feet has to finish first because head scales the record's roll gain by its result: 0.25 for
    // a kind 1 figure with legs, otherwise 1.
    s.head(s.feet());
    return out;
}

DriverRecord blend_records(const DriverRecord& a, const DriverRecord& b, F t) {
    // Returning the ends directly keeps them exact, with no rounding from the mix.
    if (t == kZero) return a;
    if (t == kOne) return b;
    // Treats the record as a plain run of F. A field of another type would have its bits blended
    // as a float, and a size that is not a whole number of F would not compile.
    constexpr std::size_t n = sizeof(DriverRecord) / sizeof(F);
    using Floats = std::array<F, n>;
    Floats fa = std::bit_cast<Floats>(a);
    const Floats fb = std::bit_cast<Floats>(b);
    const F rest = kOne - t;
    for (std::size_t i = 0; i < n; ++i) fa[i] = (fa[i] * rest) + (t * fb[i]);
    return std::bit_cast<DriverRecord>(fa);
}

} // namespace kelv::race::posture
