/*
 * Turns a 528-byte program block into lookup tables, then uses them to give each wheel a skid
 * intensity, a pitch and a smoke amount. The block is mended before it is unpacked, because the
 * unpacking trusts the point counts it finds. In a step, wheel load, surface and sliding speeds go
 * through the curves into the wheel records, and the smoke of the non-zero kinds also feeds the
 * car's dirt. The intensity and smoke counter left in a wheel are read back on the next step, so
 * the update depends on history. The emit records copy what the update left in the wheels.
 */
#include "game/sim/rules/slide.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/rules/wear.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kQuarter;
// The constants are given as bits because several lie one unit below the round decimal: 0x4247FFFF
// is just under 50.0. Rounding them would change the results.
constexpr F kLateralSpeedScale{0x3DE38E37u};  // 0.11111110
constexpr F kLateralAngleScale{0x3B64C385u};  // 0.0034906578
constexpr F kCurveYScale{0x451F6000u};        // 2550.0
constexpr F kLongSpeedScale{0x3D638E37u};     // 0.055555549
constexpr F kLongSlipScale{0x3B808080u};      // 0.0039215684
using torv::ee::constants::kHundredth;
using torv::ee::constants::kKmh;
constexpr F kRampSpan{0x4247FFFFu};           // 49.999996
constexpr F kRampTop{0x41DE38E2u};            // 27.777775
using torv::ee::constants::kTenth;
using torv::ee::constants::kTenKmh;
constexpr F kRoughLoad{0x45191FFFu};          // 2449.9998
constexpr F kRoughRim{0x3FB1C71Bu};           // 1.3888887
constexpr F kRoughRimGain{0x3E1374BDu};       // 0.144
using torv::ee::constants::kThreeQuarters;
constexpr F kFirstSlidePitch = kThreeQuarters; // 0.75
using torv::ee::constants::kFour;
constexpr F kDirtFast = kFour; // 4.0
constexpr F kDirtGain{0x3A03126Eu};           // 0.00049999997
constexpr F kDirtTop{0x3F4CCCCCu};            // 0.79999995
constexpr F kPlaneLift{0x3D4CCCCCu};          // 0.049999997

F b(std::uint8_t v) { return from_int(v); }
constexpr F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }
constexpr F clamp01(F v) { return v < kZero ? kZero : (v > kOne ? kOne : v); }
// Surface 21 is also slide kind 2, so its sound comes from the rough rule while its smoke and dirt
// come from the kind 2 record. The other three are kind 0 and gather no dirt.
constexpr bool rough(std::uint8_t s) { return s == 1 || s == 10 || s == 11 || s == 21; }

// Raises the second byte to one above the first, so 30, 30 becomes 30, 31. A first byte of 255
// leaves no room above it, so there the first is lowered instead: 255, 255 becomes 254, 255.
void order_pair(std::array<std::uint8_t, kSlideBlockSize>& p, std::size_t first, std::size_t second) {
    if (p[first] < p[second]) return;
    if (p[first] == 255)
        p[first] = static_cast<std::uint8_t>(p[second] - 1);
    else
        p[second] = static_cast<std::uint8_t>(p[first] + 1);
}

// Expects a record already mended by `effect_bytes`: the loops stop at 8 points, but the counts
// are stored as read.
SlideRecord unpack(const std::uint8_t* v) {
    SlideRecord r;
    SlideCurve& lat = r.lateral;
    lat.count = v[1];
    const F sx = v[0] != 0 ? kLateralSpeedScale : kLateralAngleScale;
    // A scale byte of 255 gives 0.1 per y unit, so a y byte of 10 becomes about 1.0.
    const F sy = div(b(v[28]), kCurveYScale);
    for (int j = 0; j < std::min<int>(v[1], 8); ++j) {
        lat.x[j] = mul(b(v[4 + j]), sx);
        lat.y[j] = mul(b(v[8 + j]), sy);
    }
    SlideCurve& lon = r.longitudinal;
    const F s = v[31] != 0 ? kLongSpeedScale : kLongSlipScale;
    const F yn = div(b(v[29]), kCurveYScale);
    const F yp = div(b(v[30]), kCurveYScale);
    const int m = std::min<int>(v[2], 8);
    // The negative side is stored from the centre outwards. Reading it backwards with the sign
    // flipped puts the outermost point first, so with 4 points bytes 15 down to 12 become x[0] to
    // x[3], and the positive side follows on from there.
    for (int j = 0; j < m; ++j) {
        lon.x[j] = -mul(b(v[11 + m - j]), s);
        lon.y[j] = mul(b(v[15 + m - j]), yn);
    }
    for (int j = 0; j < v[3] && m + j < 8; ++j) {
        lon.x[m + j] = mul(b(v[20 + j]), s);
        lon.y[m + j] = mul(b(v[24 + j]), yp);
    }
    lon.count = static_cast<std::int16_t>(m + v[3]);
    r.base = mul(b(v[32]), kHundredth);
    const F rs = mul(b(v[33]), kKmh);
    r.ramp_start = div(rs, kRampSpan);
    // The gain is set so that a ramp of about 27.78 / 50 adds byte 34 as hundredths. With byte 33
    // at 0 and byte 34 at 100 it is about 1.8, so a ramp of 0.5 adds 0.9. The limit of 50 on byte
    // 33 keeps the divisor positive; near 100 it would reach zero.
    r.ramp_gain = div(mul(mul(b(v[34]), kHundredth), kRampSpan), sub(kRampTop, rs));
    return r;
}

struct Slides {
    F sa, sl, sp;
};

// A record's curve value for the wheel, and the wheel's speed ramp above the record's start.
F curve_pair(const SlideTables& t, int a, int k, const torv::sim::exact::Wheel& w, const Slides& s, F& ramp) {
    // The two curve values are joined as the sides of a right triangle, so 0.3 and 0.4 give 0.5.
    // `ramp` may come back negative, and callers add its gain only when it is above zero.
    const SlideRecord& r = t.records[a][k];
    const F in1 = t.lateral_uses_speed[a][k] != 0 ? s.sl : s.sa;
    const F in2 = t.longitudinal_uses_speed[a][k] != 0 ? s.sp : w.slip_ratio;
    const F la = torv::sim::exact::lookup(r.lateral.count, r.lateral.x.data(), r.lateral.y.data(), in1);
    const F lb = torv::sim::exact::lookup(r.longitudinal.count, r.longitudinal.x.data(), r.longitudinal.y.data(), in2);
    ramp = sub(w.speed_ramp, r.ramp_start);
    return torv::ee::sqrt(add(mul(lb, lb), mul(la, la)));
}

void reset_wheel(torv::sim::exact::Wheel& w) {
    w.slip_intensity = kZero;
    w.skid_pitch = kOne;
    w.smoke_emit = kZero;
}

TireEmit emit(const torv::sim::exact::Car& car, int wheel, const std::array<F, 3>& position,
              const std::array<F, 3>& velocity) {
    const torv::sim::exact::Wheel& w = car.w[static_cast<std::size_t>(wheel)];
    const torv::sim::exact::Ground& g = car.g[static_cast<std::size_t>(wheel)];
    TireEmit e;
    e.wheel = wheel;
    e.surface = w.surface;
    e.position = position;
    e.heading = add(car.heading, w.steer);
    e.attr_a = g.attr_a;
    e.normal = {g.normal.x, g.normal.y, g.normal.z};
    // The shift follows the normal's y: the full 0.05 where y is 1, nothing where y is 0.
    e.plane = sub(g.plane_d, mul(g.normal.y, kPlaneLift));
    e.smoke = w.smoke_emit;
    e.slip_ratio = w.slip_ratio;
    e.hub_vx = w.hub_vx;
    e.rim_speed = w.rim_speed;
    e.velocity = velocity;
    e.car = car.index;
    e.ground_flag = static_cast<std::uint8_t>((g.flags >> 5) & 1);
    return e;
}

// The partner of an axle's first wheel is read as partner[u & 7]: indices 4 to 7 fall on the
// four reserved bytes that follow the partners in the layout, as the console reads them.
constexpr std::size_t kPartnersAt = 59;
static_assert(kPartnersAt + 7 < sizeof(WheelLayout::bytes));

} // namespace

std::array<std::uint8_t, kSlideBlockSize> effect_bytes(const std::uint8_t* bytes) {
    std::array<std::uint8_t, kSlideBlockSize> p;
    std::copy(bytes, bytes + kSlideBlockSize, p.begin());
    for (std::size_t r = 0; r < 12; ++r) {
        std::uint8_t* v = p.data() + 40 * r;
        // Four points a side fill the 8 places of the longitudinal curve exactly.
        v[1] = v[2] = v[3] = 4;
        if (v[33] > 50) v[33] = 50;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* v = p.data() + 40 * k;
        // These are the y bytes of the lateral curve's first point and of the two longitudinal
        // points nearest zero.
        v[8] = v[16] = v[24] = 0;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* v = p.data() + 160 + 40 * k;
        // Byte 32 is in hundredths, so the pitch base stays between about 0.5 and 2.0.
        v[32] = std::clamp<std::uint8_t>(v[32], 50, 200);
    }
    order_pair(p, 489, 490);
    order_pair(p, 496, 497);
    order_pair(p, 503, 504);
    order_pair(p, 513, 515);
    if (p[482] == 0) p[482] = 1;
    return p;
}

SlideTables slide_tables(const std::uint8_t* bytes) {
    const std::array<std::uint8_t, kSlideBlockSize> p = effect_bytes(bytes);
    SlideTables t{};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* v = p.data() + 160 * a + 40 * k;
            t.lateral_uses_speed[a][k] = v[0];
            t.longitudinal_uses_speed[a][k] = v[31];
            t.records[a][k] = unpack(v);
        }
    t.rough_gain = mul(b(p[512]), kTenth);
    t.rough_pitch_lo_speed = mul(b(p[513]), kTenKmh);
    t.rough_pitch_lo = mul(b(p[514]), kTenth);
    t.rough_pitch_hi_speed = mul(b(p[515]), kTenKmh);
    t.rough_pitch_hi = mul(b(p[516]), kTenth);
    return t;
}

std::array<std::uint8_t, kSlideBlockSize> slide_block(const Program& program) {
    std::array<std::uint8_t, kSlideBlockSize> bytes;
    for (std::uint32_t k = 0; k < kSlideBlockSize; ++k) bytes[k] = program.b(kSlideBlockAddress + k);
    return bytes;
}

SlideTables slide_tables(const Program& program) { return slide_tables(slide_block(program).data()); }

std::uint8_t slide_kind(std::uint8_t s) {
    switch (s) {
    case 2: case 3: case 4: case 5: case 13: case 14: return 1;
    case 6: case 20: case 21: case 22: return 2;
    default: return 0;
    }
}

void slide_effects(torv::sim::exact::Car& car, const WheelLayout& layout, const SlideTables& t,
                   std::uint8_t course_kind) {
    F dirt = kZero;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        torv::sim::exact::Wheel& w = car.w[static_cast<std::size_t>(i)];
        // A loaded wheel refills the counter. Without load it runs 5, 4, 3, 2, 1 while the effects
        // are still worked out afresh, and the sixth step resets them. Testing for 0 before the
        // decrement keeps a long flight from wrapping the counter.
        if (!torv::ee::is_zero(w.load)) {
            w.smoke_count = 6;
        } else if (w.smoke_count == 0 || --w.smoke_count == 0) {
            reset_wheel(w);
            continue;
        }
        const std::uint8_t s = w.surface;
        const std::uint8_t k = slide_kind(s);
        Slides sl;
        sl.sa = abs_of(car.t[static_cast<std::size_t>(i)].slip_angle);
        const F c = torv::ee::cos(w.steer);
        const F n = torv::ee::sin(w.steer);
        // Turning the hub velocity by the steer angle splits it into a sideways part and a part
        // `l` along the rolling direction.
        sl.sl = abs_of(add(mul(w.hub_vy, c), mul(w.hub_vx, n)));
        const F l = sub(mul(w.hub_vx, c), mul(w.hub_vy, n));
        sl.sp = sub(l, w.rim_speed);
        // Flipping the sign when rolling backwards lets one curve serve both directions: a locked
        // wheel gives +10 at 10 m/s either way, and a rim turning faster than the road gives a
        // negative value.
        if (l < kZero) sl.sp = -sl.sp;

        if (rough(s)) {
            // Load counts from about 612 and is full at about 3062; rim speed counts from 1.39 m/s
            // and is full at about 8.33. The factors are multiplied, so either one at zero
            // silences the wheel.
            const F g = clamp01(sub(div(w.load, kRoughLoad), kQuarter));
            const F h = clamp01(mul(sub(abs_of(w.rim_speed), kRoughRim), kRoughRimGain));
            w.slip_intensity = mul(mul(h, g), t.rough_gain);
            const F r = abs_of(w.rim_speed);
            // The division is reached only strictly between the two speeds, so its divisor is
            // positive. Halfway between them the pitch is the mean of the two pitches.
            if (r <= t.rough_pitch_lo_speed)
                w.skid_pitch = t.rough_pitch_lo;
            else if (r >= t.rough_pitch_hi_speed)
                w.skid_pitch = t.rough_pitch_hi;
            else
                w.skid_pitch = add(t.rough_pitch_lo,
                                   div(mul(sub(r, t.rough_pitch_lo_speed), sub(t.rough_pitch_hi, t.rough_pitch_lo)),
                                       sub(t.rough_pitch_hi_speed, t.rough_pitch_lo_speed)));
        } else {
            const SlideRecord& r0 = t.records[0][k];
            F ramp;
            F q0 = curve_pair(t, 0, k, w, sl, ramp);
            if (ramp > kZero) q0 = add(q0, mul(r0.ramp_gain, ramp));
            // The base comes after the ramp, so the ramp alone can bring it in, while a result of
            // exactly zero stays silent.
            if (!torv::ee::is_zero(q0)) q0 = add(q0, r0.base);
            // Last step's intensity must be saved before it is overwritten, since the pitch rule
            // below compares against it.
            const F old = w.slip_intensity;
            w.slip_intensity = q0;
            const SlideRecord& r1 = t.records[1][k];
            const F q1 = curve_pair(t, 1, k, w, sl, ramp);
            F p = add(r1.base, q1);
            if (ramp > kZero) p = add(p, mul(r1.ramp_gain, ramp));
            // Applies to odd wheels only, when the old intensity was exactly the base and the new
            // one differs; the pitch is then a quarter lower for this step.
            const bool first_slide = (i & 1) != 0 && old == r0.base && !(q0 == old);
            w.skid_pitch = first_slide ? mul(p, kFirstSlidePitch) : p;
        }

        // Surface 12 sounds like kind 0 but smokes, and so gathers dirt, like kind 1.
        const int e_kind = s == 12 ? 1 : k;
        const SlideRecord& r2 = t.records[2][e_kind];
        F ramp;
        F q2 = curve_pair(t, 2, e_kind, w, sl, ramp);
        if (ramp > kZero) q2 = add(mul(r2.ramp_gain, ramp), q2);
        // Clearing the value before the base is added keeps this surface entirely free of smoke.
        if (s == 8) q2 = kZero;
        F e = q2;
        if (!torv::ee::is_zero(q2)) {
            e = add(q2, r2.base);
            if (e > kOne) e = kOne;
        }
        w.smoke_emit = e;
        if (e_kind != 0) dirt = add(dirt, e);
    }
    const F e = course_kind >= 1 && course_kind <= 254 ? dirt : mul(dirt, kDirtFast);
    // Four wheels at full smoke on course kind 0 add 4 * 4 * 0.0005 = 0.008 per unit of `dt`.
    const F g = mul(mul(e, kDirtGain), car.dt);
    if (wear_off(car) == 0) {
        car.dirt = add(car.dirt, g);
        if (car.dirt > kDirtTop) car.dirt = kDirtTop;
    }
}

// The first match wins, so control 4 is settled by `a` alone, even when `b` and `c` are both zero.
int draw_mode(const torv::sim::exact::Car& car, std::uint8_t a, std::uint32_t b, std::uint32_t c) {
    if (car.ghost == 0) return 3;
    if (car.control == 4) return a == 0 ? 2 : 0;
    if (b == 0 && c == 0) return 1;
    if (car.control == 2) return 0;
    if (car.driver_kind == 1 || car.driver_kind == 6 || car.driver_kind == 8) return 0;
    return 2;
}

// `smoke_count` and the dirt are left alone, and a later `slide_effects` call fills the wheel
// values again.
void effects_reset(torv::sim::exact::Car& car, const WheelLayout& layout, int mode) {
    if (mode == 3) return;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        torv::sim::exact::Wheel& w = car.w[static_cast<std::size_t>(i)];
        w.smoke_emit = kZero;
        w.slip_intensity = kZero;
        w.skid_pitch = kOne;
    }
    car.x4e4 = car.x4e5 = 0;
    car.turbo_spool = 0;
}

int tire_emits(const torv::sim::exact::Car& car, const WheelLayout& layout, std::uint8_t special_kind,
               std::array<TireEmit, 4>& out) {
    // The course frame takes the car's z as height and its negated y as the third axis; positions
    // below follow the same rule.
    const std::array<F, 3> v{car.vel.x, car.vel.z, -car.vel.y};
    if (special_kind == 6) {
        for (int j = 0; j < 2; ++j) {
            const std::uint8_t first = layout.axle_first(j);
            const int u = first & 3;
            const int up = layout.bytes[kPartnersAt + (first & 7)] & 3;
            // On a tie the axle's first wheel is taken. Only the position is averaged over both
            // wheels; the other wheel values come from the chosen one.
            const bool partner = car.g[static_cast<std::size_t>(u)].attr_a < car.g[static_cast<std::size_t>(up)].attr_a;
            const auto& we = car.w[static_cast<std::size_t>(partner ? up : u)];
            const auto& wo = car.w[static_cast<std::size_t>(partner ? u : up)];
            const auto mid = [](F a, F b) { return mul(add(a, b), kHalf); };
            const std::array<F, 3> pos{add(car.pos.x, mid(we.hub.x, wo.hub.x)), mid(we.ground, wo.ground),
                                       -add(car.pos.y, mid(we.hub.y, wo.hub.y))};
            out[static_cast<std::size_t>(j)] = emit(car, partner ? up : u, pos, v);
        }
        return 2;
    }
    int n = 0;
    for (; n < layout.wheel_count(); ++n) {
        const auto& w = car.w[static_cast<std::size_t>(n)];
        const std::array<F, 3> pos{add(car.pos.x, w.hub.x), w.ground, -add(car.pos.y, w.hub.y)};
        out[static_cast<std::size_t>(n)] = emit(car, n, pos, v);
    }
    return n;
}

} // namespace kelv::sim::rules
