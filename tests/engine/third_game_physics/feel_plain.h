/*
 * Works out what a car should feel, sound and look like for one physics step, writing most results
 * back into the car it is given. The car's emulation state picks between two sets of rounded
 * constants and gives the step rate, so both must be set before a call. The steering force runs
 * through the pedal curve, and the tyre effects go through a surface class, two table lookups and
 * a root for each effect. The force filter, smoke counters, dirt, turbo spool and sound levels
 * carry over between calls, so results depend on the steps before.
 */
#pragma once

// The pedal curve, pad rumble, steering force, tyre effects, engine sound, ghost reset and
// draw mode written out plainly from their rules, one console operation a line with the
// operands in the rules' order and every constant typed from its bit pattern, for the tests
// that hold the library against them on seeded random cars and tables. The table lookup is
// the landed one; its point counts are held to the 8 stored points here too.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <cstdint>

namespace kelv::test::feel_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::EffectEntry;
using torv::sim::exact::EffectTables;
using torv::sim::exact::PedalCurve;
using torv::sim::exact::SteerFeel;

// Each of these values is exact in binary, so one bit pattern serves every release, unlike the
// paired constants further down.
inline const F one = F{0x3F800000u};
inline const F minus_one = F{0xBF800000u};
inline const F half = F{0x3F000000u};
inline const F quarter = F{0x3E800000u};
inline const F eight = F{0x41000000u};
inline const F f256 = F{0x43800000u};
inline const F f127 = F{0x42FE0000u};
inline const F sixty_fourth = F{0x3C800000u};
inline const F three = F{0x40400000u};
inline const F three_eighths = F{0x3EC00000u};
inline const F f32 = F{0x42000000u};

// True for programs numbered 6 and up. It asks which program the soft_doubles rule follows, so the
// constants move with that rule and not with the car's own release.
inline bool later(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5; }
// 0.1 rounded to nearest ends in CD and cut short it ends in CC. The pairs below differ in the
// same small way, and a bitwise comparison fails if the wrong one is used.
inline F R01(const Car& c) { return later(c) ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu}; }
inline F RS(const Car& c) { return later(c) ? F{0x3A2A7EF9u} : F{0x3A2A7EFAu}; }
inline F RB(const Car& c) { return later(c) ? F{0x46991FFFu} : F{0x46992000u}; }
inline F RC(const Car& c) { return later(c) ? F{0x3EAA7EF9u} : F{0x3EAA7EFAu}; }
inline F RL(const Car& c) { return later(c) ? F{0x4537BFFFu} : F{0x4537C000u}; }
inline F SK(const Car& c) { return later(c) ? F{0x473F67FFu} : F{0x473F6800u}; }
inline F SD(const Car& c) { return later(c) ? F{0x483F67FFu} : F{0x483F6800u}; }
inline F SV(const Car& c) { return later(c) ? F{0x3F0E38E3u} : F{0x3F0E38E4u}; }
inline F SA(const Car& c) { return later(c) ? F{0x3DB2B8C1u} : F{0x3DB2B8C2u}; }
// The later pattern is one unit higher here, and in TS too, while TR drops by two units. The
// second pattern therefore cannot be derived by subtracting one from the first.
inline F SM(const Car& c) { return later(c) ? F{0x40B758B5u} : F{0x40B758B4u}; }
inline F TL(const Car& c) { return later(c) ? F{0x45191FFFu} : F{0x45192000u}; }
inline F TR(const Car& c) { return later(c) ? F{0x3FB1C71Bu} : F{0x3FB1C71Du}; }
inline F TS(const Car& c) { return later(c) ? F{0x3E1374BDu} : F{0x3E1374BCu}; }
inline F TD(const Car& c) { return later(c) ? F{0x3A83126Eu} : F{0x3A83126Fu}; }
inline F TM(const Car& c) { return later(c) ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu}; }

// |x|: a zero keeps its sign.
inline F mag(F x) {
    if (zero(x)) return x;
    return absval(x);
}

// Works on the raw bit, so a zero changes its sign as well.
inline F flip_sign(F x) { return F{x.bits ^ 0x80000000u}; }

// Above hi gives hi; below lo gives lo.
inline F limit(F x, F lo, F hi) {
    // The upper bound is tested first and the lower one sees the result, so lo wins when the
    // bounds cross. With a table limit of -0.5 the range is lo 0.5, hi -0.5: an x of 0 becomes
    // -0.5 and then 0.5.
    if (gt(x, hi)) x = hi;
    if (lt(x, lo)) x = lo;
    return x;
}

inline bool off_under_pal(const Car& car, Rule rule) {
    // Other releases leave the output on whatever the control and driver values are.
    if (car.emulation.follows(rule) != Program::pal) return false;
    if (car.control == 1) return true;
    if (car.control == 2) return true;
    return car.driver_kind != 0;
}

// Any rate other than 50 counts as 60.
inline int steps(const Car& car) { return car.emulation.steps_per_second == 50 ? 50 : 60; }

inline F pedal_curve(const PedalCurve& c, F x) {
    const F start = c.offset;
    const F base = c.base;
    const F gain = c.gain;
    // The curve is worked out on the magnitude and the sign is put back at the end. For kind 1
    // with offset 0.25, gain 2 and base 0.125, an x of -0.75 gives d 0.5, then 2 * 0.5 * 0.5 +
    // 0.125 = 0.625, and returns -0.625.
    const F ax = mag(x);
    const F d = ee::sub(ax, start);
    F y;
    if (c.kind == 1) {
        // The gain goes in before the second d. Each product is rounded, so squaring d first could
        // change the last bit.
        const F gd = ee::mul(gain, d);
        const F gdd = ee::mul(gd, d);
        y = ee::add(gdd, base);
    } else if (c.kind == 2) {
        const F root = ee::sqrt(d);
        const F gr = ee::mul(gain, root);
        y = ee::add(gr, base);
    } else {
        // Any other kind passes the input through, without offset, gain or base.
        return x;
    }
    if (negative(x)) y = flip_sign(y);
    return y;
}

inline void pad_rumble(Car& car) {
    // The muted path also clears x16d4, which the normal path leaves alone.
    if (off_under_pal(car, Rule::pad_vibration)) {
        car.x16d4 = 0;
        car.rumble = 0;
        return;
    }
    // The drive part is the mean of the two squared slip ratios plus 0.1, times the summed drive
    // force. The added 0.1 lets drive force be felt even with no slip.
    const F a = ee::mul(car.w[0].slip_ratio, car.w[0].slip_ratio);
    const F b = ee::mul(car.w[1].slip_ratio, car.w[1].slip_ratio);
    const F e = ee::add(car.w[0].fx_drive, car.w[1].fx_drive);
    const F ab = ee::add(a, b);
    const F abh = ee::mul(ab, half);
    const F g = ee::add(abh, R01(car));
    const F v = ee::mul(g, e);
    const F A = ee::mul(mag(v), RS(car));
    const F brakes = ee::add(car.w[0].fx_brake, car.w[1].fx_brake);
    // The brake part is squared after scaling by 19600: a summed brake force of 9800 gives 0.5 and
    // then 0.25. Drive and brake parts are each capped at about 0.333 before they are added.
    const F c = ee::div(brakes, RB(car));
    const F B = ee::mul(c, c);
    F ia = A;
    if (lt(RC(car), A)) ia = RC(car);
    F ib = B;
    if (lt(RC(car), B)) ib = RC(car);
    const F I = ee::add(ia, ib);
    F J = F{};
    if (positive(car.hit_rumble)) {
        // Any positive hit starts at 0.25 and grows eightfold: a hit of 1/32 gives 0.5, which
        // already reaches the full rumble of 127.
        const F h8 = ee::mul(car.hit_rumble, eight);
        J = ee::add(h8, quarter);
    }
    F S1 = F{};
    F S2 = F{};
    // The road part, made of damper and surface shares, is left out while the race hold is on.
    if (car.race_hold == 0) {
        for (int i = 0; i < 4; ++i) {
            if (positive(car.w[i].damper_f)) {
                F n = ee::div(car.w[i].damper_f, RB(car));
                // The cap is for each wheel, so the four together can add up to 4.
                if (gt(n, one)) n = one;
                S1 = ee::add(S1, n);
            }
            // Only the first two wheels on surface 1 add this share, load / 2940 times speed / 64,
            // capped at 0.25. A load of 2940 at speed 16 just reaches the cap.
            if (i < 2 && car.w[i].surface == 1) {
                const F lr = ee::div(car.w[i].load, RL(car));
                const F sp = ee::mul(car.speed, sixty_fourth);
                const F k = ee::mul(lr, sp);
                F ak = mag(k);
                if (gt(ak, quarter)) ak = quarter;
                S2 = ee::add(S2, ak);
            }
        }
    }
    const F L = ee::add(S1, S2);
    // The strongest of the road, drive-and-brake and hit parts wins. They are not summed, so a
    // weaker one vanishes behind a stronger one.
    F O = L;
    if (lt(L, I)) O = I;
    if (lt(O, J)) O = J;
    const F o256 = ee::mul(O, f256);
    std::int32_t r = ee::to_int(o256);
    // The scale is 256 but the cap is 127, so strengths from about 0.5 upwards all give the same
    // rumble.
    if (r >= 127) r = 127;
    car.rumble = static_cast<std::uint8_t>(r);
}

inline void steer_force(Car& car, const SteerFeel& feel) {
    const F align_gain = feel.values[0];
    const F force_gain = feel.values[1];
    const F rate_gain = feel.values[2];
    const F steer_gain = feel.values[3];
    const F steer_limit = feel.values[4];
    const F angle_gain = feel.values[5];
    const F angle_limit = feel.values[6];
    // 128 is the centre of the output byte, meaning no force. Leaving here keeps ffb and ffb_count
    // as they were.
    if (off_under_pal(car, Rule::wheel_force)) {
        car.steer_force = 128;
        return;
    }
    const F fa = ee::add(car.w[0].force_a, car.w[1].force_a);
    F b = ee::div(fa, car.p.xe54);
    if (feel.b55 != 0) b = ee::mul(b, car.x420);
    F c = ee::mul(b, force_gain);
    // The force is held to [-1, 1] before the curve, so the curve's input has a known range
    // whatever the gain.
    c = limit(c, minus_one, one);
    const F P = feel_plain::pedal_curve(feel.curve, c);

    const int n = steps(car);
    F r = F{};
    // The wheel's movement in one step times the steps per second is a rate: 3 units give 150 at
    // 50 steps and 180 at 60. An unmoved wheel leaves r at +0.
    if (car.wheel_pos != car.wheel_pos_prev) {
        const int moved = car.wheel_pos - car.wheel_pos_prev;
        r = ee::from_int(n * moved);
    }
    const F Rt = ee::mul(r, rate_gain);
    const F s = limit(car.steer_cmd, neg(steer_limit), steer_limit);
    const F St = ee::mul(s, steer_gain);
    const F a0 = limit(car.t[0].slip_angle, neg(angle_limit), angle_limit);
    const F a1 = limit(car.t[1].slip_angle, neg(angle_limit), angle_limit);
    // The five terms are added one at a time in this order. Each sum is rounded, so regrouping
    // them can change the last bit.
    const F h1 = ee::add(P, Rt);
    const F h2 = ee::add(h1, St);
    const F a0g = ee::mul(a0, angle_gain);
    const F h3 = ee::add(h2, a0g);
    const F ga1 = ee::mul(angle_gain, a1);
    const F H = ee::add(h3, ga1);

    // M is what the previous call stored. The b57 modes differ in how they blend it with the new
    // force H and in what they store for the next call.
    const F M = car.ffb;
    F out;
    if (feel.b57 == 0) {
        car.ffb = H;
        out = H;
    } else if (feel.b57 == 1) {
        // Averages the last two raw forces. H is stored and not the average, so a force affects
        // two steps and no more.
        const F mh = ee::add(M, H);
        out = ee::mul(mh, half);
        car.ffb = H;
    } else if (feel.b57 == 2) {
        car.ffb = H;
        out = H;
        // Gives the stronger of H and M when both pull the same way: H 0.2 after M 0.5 gives 0.5.
        // H was stored above, so the old peak lasts one extra step.
        if (!negative(H) && lt(H, M)) out = M;
        if (negative(H) && lt(M, H)) out = M;
    } else if (feel.b57 == 3) {
        std::int32_t N = car.ffb_count;
        // Mode 3 holds a peak and then lets it decay. N counts steps since the peak was taken and
        // stops at the step rate. It rises before the test against D, so at 60 steps the decay
        // starts on the seventh step after a new peak.
        if (N < n) N = N + 1;
        const std::int32_t D = n == 50 ? 6 : 7;
        out = M;
        if (negative(out)) {
            if (N >= D) {
                // The decay is 8 per second: with a dt of 1/60 a held peak of 1 falls by about
                // 0.133 a step and reaches zero in 8 steps.
                const F dt8 = ee::mul(car.dt, eight);
                out = ee::add(out, dt8);
                car.ffb = out;
                // A decay step that crosses zero stops there, so the held force cannot swing over
                // to the other side.
                if (positive(out)) {
                    out = F{};
                    car.ffb = F{};
                }
            }
            // A force of the opposite sign, or one stronger than the decayed peak, replaces it and
            // restarts the count.
            if (positive(H)) {
                car.ffb = H;
                N = 0;
                out = H;
            } else if (lt(H, out)) {
                car.ffb = H;
                N = 0;
                out = H;
            }
        } else {
            // The mirror image of the branch above, which also handles a held value of zero.
            if (N >= D) {
                const F dt8 = ee::mul(car.dt, eight);
                out = ee::sub(out, dt8);
                car.ffb = out;
                if (negative(out)) {
                    out = F{};
                    car.ffb = F{};
                }
            }
            if (negative(H)) {
                car.ffb = H;
                N = 0;
                out = H;
            } else if (lt(out, H)) {
                car.ffb = H;
                N = 0;
                out = H;
            }
        }
        car.ffb_count = N;
    } else {
        // An unknown mode gives no filtered force and leaves ffb and ffb_count alone.
        out = F{};
    }

    F S = F{};
    for (int i = 0; i < 2; ++i) {
        // For each front wheel, the car's lateral axis turned by the steering angle is projected
        // on the ground normal and weighted by load. On a slope this gives a sideways pull.
        const F co = ee::cos(car.w[i].steer);
        const F si = ee::sin(car.w[i].steer);
        const F cx = ee::mul(co, car.lat.x);
        const F sx = ee::mul(si, car.fwd.x);
        const F dx = ee::sub(cx, sx);
        const F cy = ee::mul(co, car.lat.y);
        const F sy = ee::mul(si, car.fwd.y);
        const F dy = ee::sub(cy, sy);
        const F cz = ee::mul(co, car.lat.z);
        const F sz = ee::mul(si, car.fwd.z);
        const F dz = ee::sub(cz, sz);
        const F nx = car.g[i].normal.x;
        // The normal is read as (x, -z, y) to bring it into the axis order of the car's vectors.
        const F ny = neg(car.g[i].normal.z);
        const F nz = car.g[i].normal.y;
        const F px = ee::mul(dx, nx);
        // Adding to zero looks idle but is one of the console's steps: it turns a product of -0
        // into +0.
        const F y1 = ee::add(F{}, px);
        const F py = ee::mul(dy, ny);
        const F y2 = ee::add(y1, py);
        const F pz = ee::mul(dz, nz);
        const F y = ee::add(y2, pz);
        const F yl = ee::mul(y, car.w[i].load);
        S = ee::add(S, yl);
    }
    // Suspension stiffness becomes a factor of (k + 49000) / 196000, so a k of 49000 gives 0.5.
    const F ks = ee::add(car.p.susp[0].k, SK(car));
    const F k = ee::div(ks, SD(car));
    const F Sk = ee::mul(S, k);
    const F Ska = ee::mul(Sk, align_gain);
    const F m = ee::div(Ska, car.p.xe54);
    F Q = ee::add(out, m);

    const F vx2 = ee::mul(car.vel.x, car.vel.x);
    const F vy2 = ee::mul(car.vel.y, car.vel.y);
    const F v2 = ee::add(vx2, vy2);
    const F v = ee::sqrt(v2);
    // Below a speed of about 0.556 the force so far is replaced by the steering command, held to
    // about 0.0873 and scaled by about 5.73. It stays within about 0.5 of centre. The filter state
    // above has already moved on.
    if (zero(v) || lt(v, SV(car))) {
        const F held = limit(car.steer_cmd, neg(SA(car)), SA(car));
        Q = ee::mul(held, SM(car));
    }
    Q = limit(Q, minus_one, one);
    const F q127 = ee::mul(Q, f127);
    const std::int32_t t = ee::to_int(q127);
    // Q within [-1, 1] gives t within [-127, 127] and a byte from 1 to 255. A positive force lands
    // below 128: Q of 1 gives 1 and Q of -1 gives 255.
    car.steer_force = static_cast<std::uint8_t>(128 - t);
}

inline int surface_class(std::uint8_t s) {
    // The class is the column read from the effect tables. Numbers not listed, including ones past
    // the tables, fall into class 0, which adds no dirt.
    if (s == 2 || s == 3 || s == 4 || s == 5) return 1;
    if (s == 6 || s == 12 || s == 13 || s == 14) return 2;
    return 0;
}

inline F lookup(std::uint16_t n, const std::array<F, 8>& xs, const std::array<F, 8>& ys, F x) {
    std::uint16_t held = n;
    // The count is capped while still unsigned. Cast first, 65535 would become -1 and slip under
    // the cap.
    if (held > 8) held = 8;
    return torv::sim::exact::lookup(static_cast<std::int16_t>(held), xs.data(), ys.data(), x);
}

// One wheel's inputs to the effect tables: angle and side are magnitudes, slip and ratio keep
// their sign.
struct Wheel {
    F angle, side, slip, ratio;
};

// E and the ramp of one effect of class k.
inline F effect(const Car& car, int i, const EffectTables& t, int e, int k, const Wheel& in, F& ramp) {
    // Entries lie in rows of three classes for each effect, 0 for intensity, 1 for pitch and 2 for
    // smoke: effect 2 of class 1 is entry 7.
    const EffectEntry& B = t.entries[3 * e + k];
    F ax = in.angle;
    if (t.kinds[3 * e + k] != 0) ax = in.side;
    const F a = feel_plain::lookup(B.first_count, B.first_x, B.first_y, ax);
    F bx = in.ratio;
    if (t.flags[3 * e + k] != 0) bx = in.slip;
    const F b = feel_plain::lookup(B.second_count, B.second_x, B.second_y, bx);
    // The ramp is handed back unclamped. The caller adds its share only when it is positive, that
    // is, past the entry's speed share.
    ramp = ee::sub(car.w[i].speed_ramp, B.speed_share);
    // The two curve values combine like the sides of a right triangle: 0.3 and 0.4 give about 0.5.
    const F bb = ee::mul(b, b);
    const F aa = ee::mul(a, a);
    const F sum = ee::add(bb, aa);
    return ee::sqrt(sum);
}

inline void tyre_effects(Car& car, const EffectTables& t, unsigned char course_category) {
    const F hard_gain = t.globals[0];
    const F pitch_speed_low = t.globals[1];
    const F pitch_low = t.globals[2];
    const F pitch_speed_high = t.globals[3];
    const F pitch_high = t.globals[4];
    F total = F{};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        if (!zero(w.load)) {
            // Contact refills the counter, so the effects outlive a short hop. From 6, five
            // unloaded steps still compute them and the sixth clears them; at 50 steps a second it
            // is four and the fifth.
            w.smoke_count = steps(car) == 50 ? 5 : 6;
        } else {
            bool cleared = false;
            if (w.smoke_count == 0) {
                cleared = true;
            } else if (w.smoke_count == 1) {
                w.smoke_count = 0;
                cleared = true;
            } else {
                w.smoke_count = static_cast<std::uint8_t>(w.smoke_count - 1);
            }
            if (cleared) {
                // A silent wheel has pitch 1, not 0. The continue below also keeps it out of the
                // dirt total.
                w.skid_pitch = one;
                w.smoke_emit = F{};
                w.slip_intensity = F{};
                continue;
            }
        }
        const std::uint8_t s = w.surface;
        const int k = feel_plain::surface_class(s);
        Wheel in;
        in.angle = mag(car.t[i].slip_angle);
        const F co = ee::cos(w.steer);
        const F si = ee::sin(w.steer);
        const F cvy = ee::mul(co, w.hub_vy);
        const F svx = ee::mul(si, w.hub_vx);
        in.side = mag(ee::add(cvy, svx));
        const F cvx = ee::mul(co, w.hub_vx);
        const F svy = ee::mul(si, w.hub_vy);
        const F roll = ee::sub(cvx, svy);
        in.slip = ee::sub(roll, w.rim_speed);
        // The sign is turned when rolling backwards, so positive slip means the rim is slower than
        // the ground both ways. A roll of -10 with a rim speed of -8 gives -2 and then 2.
        if (negative(roll)) in.slip = neg(in.slip);
        in.ratio = w.slip_ratio;

        // These two surfaces take sound from load and rim speed instead of the tables. Surface 13
        // is still class 2 for the smoke below.
        if (s == 1 || s == 13) {
            const F lt1 = ee::div(w.load, TL(car));
            // Load / 2450 less 0.25, held to [0, 1]: silent up to 612.5 and full from 3062.5.
            F load_term = ee::sub(lt1, quarter);
            load_term = limit(load_term, F{}, one);
            const F rim = mag(w.rim_speed);
            // The speed share starts at a rim speed of about 1.39 and is full near 8.33.
            const F rt = ee::sub(rim, TR(car));
            F speed_term = ee::mul(rt, TS(car));
            speed_term = limit(speed_term, F{}, one);
            const F sl = ee::mul(speed_term, load_term);
            w.slip_intensity = ee::mul(sl, hard_gain);
            if (le(rim, pitch_speed_low)) {
                w.skid_pitch = pitch_low;
            } else if (ge(rim, pitch_speed_high)) {
                w.skid_pitch = pitch_high;
            } else {
                // Straight line between the two pitch points. Speeds 10 and 30 with pitches 0.5
                // and 1.5 give 0.75 at a rim speed of 15. The tests above leave only speeds
                // strictly between the points, so the divisor is positive.
                const F r1 = ee::sub(rim, pitch_speed_low);
                const F r2 = ee::sub(pitch_high, pitch_low);
                const F r12 = ee::mul(r1, r2);
                const F r3 = ee::sub(pitch_speed_high, pitch_speed_low);
                const F q = ee::div(r12, r3);
                w.skid_pitch = ee::add(pitch_low, q);
            }
        } else {
            F ramp;
            F v = effect(car, i, t, 0, k, in, ramp);
            const EffectEntry& B0 = t.entries[0 + k];
            if (positive(ramp)) {
                const F rg = ee::mul(ramp, B0.ratio);
                v = ee::add(v, rg);
            }
            // The offset is added only to a sound that exists, so silence stays exactly zero.
            if (!zero(v)) v = ee::add(v, B0.hundredths);
            w.slip_intensity = v;
            const EffectEntry& B1 = t.entries[3 + k];
            const F e1 = effect(car, i, t, 1, k, in, ramp);
            // Pitch takes its offset always, and before the ramp share, unlike intensity and
            // smoke. The call above has overwritten ramp with this entry's own value.
            F p = ee::add(B1.hundredths, e1);
            if (positive(ramp)) {
                const F rg = ee::mul(ramp, B1.ratio);
                p = ee::add(p, rg);
            }
            w.skid_pitch = p;
        }

        F ramp;
        F v = effect(car, i, t, 2, k, in, ramp);
        const EffectEntry& B2 = t.entries[6 + k];
        if (positive(ramp)) {
            const F rg = ee::mul(ramp, B2.ratio);
            v = ee::add(v, rg);
        }
        // Programs numbered 3 and up give no smoke on surface 8. Zeroing comes before the offset,
        // which then leaves the zero alone.
        if (s == 8 && static_cast<int>(car.emulation.follows(Rule::tyre_effects)) > 2) v = F{};
        if (!zero(v)) v = ee::add(v, B2.hundredths);
        if (gt(v, one)) v = one;
        w.smoke_emit = v;
        // The capped smoke is what soils the car, and only on surfaces of class 1 or 2.
        if (k != 0) total = ee::add(total, v);
    }
    if (course_category == 0 || course_category == 255) total = ee::mul(total, eight);
    // Dirt grows by a thousandth of the total per second: a total of 4 takes 200 seconds to reach
    // the 0.8 limit, or 25 on a course with the eightfold factor.
    const F td = ee::mul(total, TD(car));
    const F d = ee::mul(td, car.dt);
    car.dirt = ee::add(car.dirt, d);
    if (gt(car.dirt, TM(car))) car.dirt = TM(car);
}

inline void engine_sound(Car& car, const std::array<F, 4>& scales) {
    F b = car.turbo_load;
    if (gt(car.turbo_load, one)) b = one;
    const F f = ee::mul(b, three);
    const F h = ee::sub(b, three_eighths);
    // The level is 32 * (3b + 1): a load of 0 gives 32 and a load of 1 gives 128, capped to 127 at
    // scale 1.
    const F f1 = ee::add(f, one);
    const F v = ee::mul(f1, f32);
    const F vs = ee::mul(v, scales[1]);
    std::int32_t c = ee::to_int(vs);
    if (c >= 127) c = 127;
    // Averaging with the previous byte smooths the level: 100 followed by 127 gives 113. The sum
    // is 64 bits wide so that a large negative c cannot overflow it.
    const std::int64_t sum5 = static_cast<std::int64_t>(c) + car.x4e5;
    car.x4e5 = static_cast<std::uint8_t>(sum5 / 2);
    // The second level dips in the middle: loads of 0, 0.375 and 1 give 0.75, 0.375 and 1.
    const F ah = ee::add(mag(h), three_eighths);
    F clutch = half;
    if (car.clutch == 1) clutch = one;
    const F ahc = ee::mul(ah, clutch);
    const F g = ee::mul(ahc, f127);
    const F gs = ee::mul(g, scales[0]);
    std::int32_t m = ee::to_int(gs);
    if (m >= 127) m = 127;
    const std::int64_t sum4 = static_cast<std::int64_t>(car.x4e4) + m;
    car.x4e4 = static_cast<std::uint8_t>(sum4 / 2);
    const F spool = ee::from_int(car.turbo_spool);
    const F ss = ee::mul(spool, scales[2]);
    std::int32_t s = ee::to_int(ss);
    if (s >= 127) s = 127;
    // The scaled value is stored back, so the spool shrinks or grows by the same factor on each
    // call, as blowoff does below.
    car.turbo_spool = static_cast<std::uint8_t>(s);
    car.blowoff = ee::mul(car.blowoff, scales[3]);
}

inline void effects_reset(Car& car) {
    // Only ghost cars are reset. The values are those of a silent wheel in tyre_effects; the smoke
    // counter and dirt stay.
    if (car.ghost == 0) return;
    for (int i = 0; i < 4; ++i) {
        car.w[i].smoke_emit = F{};
        car.w[i].slip_intensity = F{};
        car.w[i].skid_pitch = one;
    }
    car.x4e4 = 0;
    car.x4e5 = 0;
    car.turbo_spool = 0;
}

inline int draw_mode(const Car& car, unsigned first, unsigned second) {
    if (car.ghost == 0) return 3;
    if (first == 0 && second == 0) return 1;
    // Under ntsc_j the first flag alone changes nothing. With first 1 and second 0 that release
    // gives 1, while others go on to the driver tests below. The order of the tests sets the
    // priority.
    if (first != 0 && second == 0 && car.emulation.follows(Rule::car_draw_mode) == Program::ntsc_j) return 1;
    if (car.control == 1) return 0;
    if (car.driver_kind == 1) return 0;
    return 2;
}

} // namespace kelv::test::feel_plain
