// Tyre wear and grip, brake heat, the random draw and the flaps against a plain
// transcription of their rules, one console operation a line in the rules' order, over
// 10,000 seeded random states: records and rule sets of random bytes with the fields that
// steer the branches drawn from edge and ordinary values. Every byte of the record, the rule
// block and the state word must agree. The tyre record lookup is the tyre model's, checked by
// its own tests.

#include "engine/base/ee_float.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/wear.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

// Maps a float's bits to an integer with the same order, so comparisons need no host floating
// point. A zero exponent gives 0, which makes +0, -0 and denormals all equal. Exponent 255 is
// treated as one more large magnitude, not as infinity or NaN. For example 1.0 becomes 0x3F800000
// and -1.0 becomes minus that.
std::int64_t sv(F a) {
    if (((a.bits >> 23) & 0xFF) == 0) return 0;
    const std::int64_t m = a.bits & 0x7FFFFFFF;
    return (a.bits & 0x80000000u) ? -m : m;
}
bool lt(F a, F b) { return sv(a) < sv(b); }
bool le(F a, F b) { return sv(a) <= sv(b); }
bool gt(F a, F b) { return sv(a) > sv(b); }
bool ge(F a, F b) { return sv(a) >= sv(b); }
bool zero(F a) { return sv(a) == 0; }
// Flips the sign bit even on zero, so neg of +0 is the pattern 0x80000000. The byte comparisons
// tell that apart from +0, although sv does not.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F absf(F a) { return F{a.bits & 0x7FFFFFFFu}; }
constexpr F Z{0u};
constexpr F ONE{0x3F800000u};

// Keeps the low eight bits and reads them as signed, so an out-of-range level wraps instead of
// saturating: 127 stays 127, while 128 would become -128.
std::int8_t low_byte(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// ---- The transcription ----

rules::WearBlock o_block(const std::array<std::uint8_t, 64>& R, bool heat_switch, const kelv::sim::Program& P) {
    // Starts from zero so that a block whose checks fail still has defined fields. The heat half
    // and the event half are filled independently, and either may stay zero.
    rules::WearBlock w{};
    if (heat_switch && P.full_game && P.b(0x620B60) != 0) {
        // The order of these pointers is the order of the 16-bit values in the program, two bytes
        // apart from 0x620B62. Reordering them would assign rates to the wrong fields.
        F* f[7] = {&w.heat_rate, &w.heat_drive, &w.heat_brake, &w.heat_lateral, &w.heat_slide, &w.cool_hot, &w.cool_cold};
        for (std::uint32_t k = 0; k < 7; ++k) {
            const std::uint32_t a = 0x620B62 + 2 * k;
            // Little-endian and signed: bytes E8 03 give 1000, which the multiplier of about 0.001
            // turns into roughly 1.0, and a high byte of 0x80 or more gives a negative rate.
            const int v = static_cast<std::int16_t>(P.b(a) | (P.b(a + 1) << 8));
            const F x = ee::from_int(v);
            *f[k] = ee::mul(x, F{0x3A83126Eu});
        }
        const int hw = static_cast<std::int16_t>(P.b(0x620B70) | (P.b(0x620B71) << 8));
        const F h1 = ee::from_int(hw);
        // The two multiplications stay separate because each one rounds. Folding the constants
        // into one could change the last bit of heat_width.
        const F h2 = ee::mul(h1, F{0x3A83126Eu});
        w.heat_width = ee::mul(h2, F{0x38D5FEC0u});
        // The multiplier is about -0.01, so the lower heat bound is never above zero: a byte of 50
        // gives about -0.5.
        w.heat_min = ee::mul(ee::from_int(P.b(0x620B72)), F{0xBC23D70Au});
        w.cold_loss = ee::mul(ee::from_int(P.b(0x620B73)), F{0x3C23D70Au});
        w.heat_knee = ee::mul(ee::from_int(P.b(0x620B74)), F{0x3C23D70Au});
        w.warm_loss = ee::mul(ee::from_int(P.b(0x620B75)), F{0x3C23D70Au});
        w.heat_max = ONE;
        w.hot_loss = ee::mul(ee::from_int(P.b(0x620B76)), F{0x3C23D70Au});
        w.heat_on = 1;
    }
    const int a = R[44], b = R[51], c = R[45], e = R[52], f = R[49], g = R[50], s = R[46];
    // Event rows are accepted only when the wear bytes rise strictly, the loss bytes rise
    // strictly, and the start byte is below the last loss. Wear 10, 20, 50 with losses 30, 40, 60
    // and start 10 passes; any equal pair fails. The early return keeps heat values already
    // written above.
    if (!(a != 0 && b < a && e < c && f < b && g < e && s < c)) return w;
    w.wear_3 = ee::mul(ee::from_int(R[44]), F{0x461C4000u});
    w.loss_3 = ee::mul(ee::from_int(R[45]), F{0x3C23D70Au});
    // The subtraction is done on integers before conversion, so a byte of 10 gives 90 and then
    // about 0.9, and a byte over 100 gives a negative factor.
    w.start_factor = ee::mul(ee::from_int(100 - R[46]), F{0x3C23D70Au});
    // With heat rules on, new_wear and new_loss stay zero, so a new tyre's starting condition
    // comes from the heat values instead.
    if (w.heat_on == 0) {
        const F nw = ee::mul(ee::from_int(R[47]), F{0x461C4000u});
        w.new_wear = neg(nw);
        w.new_loss = ee::mul(ee::from_int(R[48]), F{0x3C23D70Au});
    }
    w.wear_1 = ee::mul(ee::from_int(R[49]), F{0x461C4000u});
    w.loss_1 = ee::mul(ee::from_int(R[50]), F{0x3C23D70Au});
    w.wear_2 = ee::mul(ee::from_int(R[51]), F{0x461C4000u});
    w.loss_2 = ee::mul(ee::from_int(R[52]), F{0x3C23D70Au});
    w.wear_cap = ee::div(ee::from_int(P.b(0x620D96)), F{0x42C80000u});
    w.spin_wear = ee::div(ee::from_int(P.b(0x620D9A)), F{0x42C80000u});
    const F sb = ee::from_int(P.b(0x620D9B));
    // The sign is flipped before the division, so a zero byte produces -0 here and the bit
    // comparison expects that sign.
    w.spin_slip = ee::div(neg(sb), F{0x42C80000u});
    w.event_on = 1;
    return w;
}

// Resets one wheel in layers: a plain full-grip tyre, then the event's starting wear, then the
// heat start, and last the override for category 4. Later layers overwrite or scale what earlier
// ones wrote, so their order matters. The caller must pass a wheel index from 0 to 3, since
// nothing here checks it.
void o_new_tire(Car& c, rules::WearExtra& X, int i, const rules::WearRules& rr) {
    const auto& r = rr.copy;
    auto& w = c.w[i];
    w.wear_grip = ONE;
    w.wear = Z;
    w.wear_level = 0;
    w.brake_heat = Z;
    X.wear[i] = Z;
    X.wear_level[i] = 0;
    if (r.event_on) {
        w.wear = r.new_wear;
        // The test uses the ordered comparison, so a new_wear of -0 counts as not below zero and
        // leaves the level at 0.
        if (r.heat_on == 0) w.wear_level = lt(r.new_wear, Z) ? -63 : 0;
        w.wear_grip = ee::sub(ONE, r.new_loss);
    }
    if (r.heat_on) {
        X.wear[i] = r.heat_min;
        w.wear_level = lt(r.heat_min, Z) ? -63 : 0;
        const F k = ee::sub(ONE, r.cold_loss);
        // Multiplies instead of assigning, so a starting loss from the event rows is kept. With an
        // event loss of 0.2 and a cold loss of 0.1 the grip is 0.8 * 0.9 = 0.72.
        w.wear_grip = ee::mul(w.wear_grip, k);
    }
    // This must come last: it undoes the starting wear, grip and heat set by both rule sets.
    if (X.car_category == 4) {
        w.wear_grip = ONE;
        w.wear = Z;
        X.wear[i] = Z;
        w.wear_level = 0;
    }
}

// Turns each wheel's wear and heat into a grip factor and a display level, then raises the grip to
// the tyre record's floor. It returns false and writes nothing when both rule sets are off or bit
// 0x10 of x535 is set. With a wheel count of zero it still returns true.
bool o_wear_grip(Car& c, rules::WearExtra& X, const rules::TireExtra& T, const rules::WheelLayout& l,
                 const rules::WearRules& rr) {
    const auto& r = rr.copy;
    if ((!r.event_on && !r.heat_on) || (c.x535 & 0x10)) return false;
    // The count comes from a layout byte that the random states may set above 4, while the wheel
    // array is indexed from 0 to 3, hence the cap.
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    for (int i = 0; i < n; ++i) {
        auto& w = c.w[i];
        if (r.event_on) {
            const F W = w.wear;
            // The level is built in 64 bits so that adding 64 to a very large converted value
            // cannot overflow before low_byte trims it.
            std::int64_t v = 0;
            // Thresholds are tested from the highest down and the first match wins, which also
            // decides the result when random breakpoints are out of order. This branch also writes
            // the wear back, so it cannot stay beyond wear_3.
            if (ge(W, r.wear_3)) {
                w.wear_grip = ee::sub(ONE, r.loss_3);
                w.wear = r.wear_3;
                v = 127;
            } else if (ge(W, r.wear_2)) {
                // Interpolates the loss between two breakpoints. With wear 350000 between 200000
                // and 500000, and losses of 0.4 and 0.6, the fraction is 0.5, the grip is 1 - 0.4
                // - 0.1 = 0.5, and the level is 64 + 31 = 95.
                const F a = ee::sub(W, r.wear_2);
                const F b = ee::sub(r.wear_3, r.wear_2);
                const F X1 = ee::div(a, b);
                const F g1 = ee::sub(ONE, r.loss_2);
                const F d = ee::sub(r.loss_3, r.loss_2);
                const F g2 = ee::mul(X1, d);
                w.wear_grip = ee::sub(g1, g2);
                const F s = ee::mul(X1, F{0x427F9999u});
                v = ge(X1, ONE) ? 127 : 64 + std::int64_t{ee::to_int(s)};
            } else if (ge(W, r.wear_1)) {
                // The same interpolation one segment lower, with levels starting at 32. Wear
                // 150000 between 100000 and 200000, with losses 0.3 and 0.4, gives grip 0.65 and
                // level 32 + 15 = 47.
                const F a = ee::sub(W, r.wear_1);
                const F b = ee::sub(r.wear_2, r.wear_1);
                const F X1 = ee::div(a, b);
                const F g1 = ee::sub(ONE, r.loss_1);
                const F d = ee::sub(r.loss_2, r.loss_1);
                const F g2 = ee::mul(X1, d);
                w.wear_grip = ee::sub(g1, g2);
                const F s = ee::mul(X1, F{0x41FF3333u});
                v = ge(X1, ONE) ? 64 : 32 + std::int64_t{ee::to_int(s)};
            } else if (ge(W, Z)) {
                // Getting here means 0 <= W < wear_1, so the divisor is above zero. A wear_1 of
                // zero is caught by the branch above.
                const F q = ee::div(W, r.wear_1);
                const F g = ee::mul(r.loss_1, q);
                w.wear_grip = ee::sub(ONE, g);
                const F s = ee::mul(q, F{0x41FF3333u});
                v = ge(q, ONE) ? 32 : ee::to_int(s);
            } else if (lt(W, r.new_wear)) {
                // Wear below the new tyre's starting value has no loss to interpolate, so it gets
                // full grip and the marker level -128, outside the -63 to 0 span of the next
                // branch.
                w.wear_grip = ONE;
                v = -128;
            } else {
                // Both values are negative here, so the quotient is positive and falls to 0 as
                // wear climbs towards zero. With -150000 over -300000 and a new_loss of 0.2, q is
                // 0.5, the grip is 0.9 and the level is -31.
                const F q = ee::div(W, r.new_wear);
                if (r.heat_on) {
                    w.wear_grip = ONE;
                } else {
                    const F g = ee::mul(r.new_loss, q);
                    w.wear_grip = ee::sub(ONE, g);
                }
                const F s = ee::mul(q, F{0x427F9999u});
                v = ge(q, ONE) ? -63 : -std::int64_t{ee::to_int(s)};
            }
            // The heat rules own the level when they are on, so the event value is dropped here
            // and the heat branch writes its own.
            if (r.heat_on == 0) w.wear_level = low_byte(v);
        }
        if (r.heat_on) {
            const F t = X.wear[i];
            F g;
            std::int64_t v;
            if (gt(t, r.heat_knee)) {
                const F a = ee::sub(t, r.heat_knee);
                const F b = ee::sub(r.heat_max, r.heat_knee);
                F X1 = ee::div(a, b);
                // The fraction is capped because heat_max may be drawn below the current heat. At
                // the cap the loss is hot_loss and the level is 64 + 63 = 127.
                if (gt(X1, ONE)) X1 = ONE;
                const F g1 = ee::sub(ONE, r.warm_loss);
                const F d = ee::sub(r.hot_loss, r.warm_loss);
                const F g2 = ee::mul(d, X1);
                g = ee::sub(g1, g2);
                v = 64 + std::int64_t{ee::to_int(ee::mul(X1, F{0x427F9999u}))};
            } else if (lt(t, Z) && lt(t, r.heat_min)) {
                g = ONE;
                v = -128;
            } else if (lt(t, Z)) {
                const F h = ee::div(t, r.heat_min);
                const F k = ee::mul(r.cold_loss, h);
                g = ee::sub(ONE, k);
                v = -std::int64_t{ee::to_int(ee::mul(h, F{0x427F9999u}))};
            } else {
                // At the knee h is 1, which gives a loss of warm_loss and level 63. The branch
                // above continues from the same loss with levels starting at 64.
                const F h = ee::div(t, r.heat_knee);
                const F k = ee::mul(r.warm_loss, h);
                g = ee::sub(ONE, k);
                v = ee::to_int(ee::mul(h, F{0x427F9999u}));
            }
            w.wear_level = low_byte(v);
            // With both rule sets on the two factors multiply. With heat alone the grip is
            // replaced, because the value left from the previous call would otherwise compound on
            // every call.
            w.wear_grip = r.event_on ? ee::mul(w.wear_grip, g) : g;
        }
    }
    for (int i = 0; i < n; ++i) {
        const F m = rules::tire_record(T, l, i, c.w[i].surface).x68;
        // The floor is applied after both rule sets have had their say, so neither can push grip
        // below it, and the record is chosen by the wheel's own surface.
        if (lt(c.w[i].wear_grip, m)) c.w[i].wear_grip = m;
    }
    return true;
}

// Advances tyre heat and then tyre wear by one time step. Heat is updated before the x535 test, so
// that bit stops wear but not heating or cooling. Category 4 leaves before anything is touched,
// including the display levels.
void o_tire_wear(Car& c, rules::WearExtra& X, const rules::TireExtra& T, const rules::WheelLayout& l,
                 const rules::WearRules& rr) {
    if (X.car_category == 4) return;
    const auto& r = rr.copy;
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    if (r.heat_on && n > 0) {
        for (int i = 0; i < n; ++i) {
            const auto& w = c.w[i];
            // Only the low bit of the layout byte is used, so the axle index stays 0 or 1 even
            // when the byte is random.
            const int ax = l.bytes[19 + i] & 1;
            const F p1 = ee::mul(r.heat_drive, w.fx_drive);
            const F p2 = ee::mul(r.heat_brake, w.fx_brake);
            // Drive and brake terms are summed with their signs before squaring, so opposing
            // forces cancel. The heating term is then the length of the combined (P, L) vector
            // scaled by heat_width over the axle's tyre width.
            const F P = ee::add(p1, p2);
            const F L = ee::mul(w.force_a, r.heat_lateral);
            const F k = ee::div(r.heat_width, T.width[ax]);
            const F pp = ee::mul(P, P);
            const F ll = ee::mul(L, L);
            const F sum = ee::add(pp, ll);
            const F root = ee::sqrt(sum);
            F K = ee::mul(root, k);
            if (w.surface == 0) {
                const F s = ee::mul(r.heat_slide, w.slip_intensity);
                K = ee::add(s, K);
            }
            const F t = X.wear[i];
            // Cooling runs linearly from cool_cold at heat_min to cool_hot at heat_max. With 0.2
            // and 1.0 over bounds -0.5 and 1, heat 0.25 gives 0.8 * 0.75 / 1.5 + 0.2 = 0.6.
            // Multiplying before dividing fixes the rounding, so the order has to stay.
            const F c1 = ee::sub(r.cool_hot, r.cool_cold);
            const F c2 = ee::sub(t, r.heat_min);
            const F c3 = ee::mul(c1, c2);
            const F c4 = ee::sub(r.heat_max, r.heat_min);
            const F c5 = ee::div(c3, c4);
            const F cool = ee::add(c5, r.cool_cold);
            const F d1 = ee::sub(K, cool);
            const F d2 = ee::mul(d1, c.dt);
            const F d3 = ee::mul(d2, r.heat_rate);
            const F t2 = ee::add(t, d3);
            // The lower bound is tested first, which settles the result if a random heat_max lies
            // below heat_min.
            if (lt(t2, r.heat_min)) X.wear[i] = r.heat_min;
            else if (gt(t2, r.heat_max)) X.wear[i] = r.heat_max;
            else X.wear[i] = t2;
        }
    }
    if (r.event_on && n > 0) {
        // Levels are cleared before the x535 test and the per-wheel skips, so a wheel that does
        // not wear this step shows 0 instead of its last value.
        for (int i = 0; i < n; ++i) X.wear_level[i] = 0;
        if (c.x535 & 0x10) return;
        for (int i = 0; i < n; ++i) {
            auto& w = c.w[i];
            if (w.surface == 1 || zero(w.load)) continue;
            const int ax = l.bytes[19 + i] & 1;
            const F v1 = ee::mul(c.p.wear_load_gain[ax], w.load);
            F v = ee::add(v1, c.p.wear_load_offset[ax]);
            // A negative offset can outweigh the load term; without this clip the tyre would
            // regain tread.
            if (lt(v, Z)) v = Z;
            F H = w.slip_intensity;
            // The spin term needs either of the flag bits 0x04 and 0x08 and a slip ratio below
            // zero. At or beyond spin_slip the full factor 1 + spin_wear applies; between there
            // and zero it is scaled by J / spin_slip. With spin_wear 0.5 and spin_slip -0.2, a
            // ratio of -0.15 gives 1.5 * 0.75 = 1.125.
            if (gt(r.spin_wear, Z) && (w.flags & 0x0C)) {
                const F J = w.slip_ratio;
                const F m = ee::add(ONE, r.spin_wear);
                if (le(J, r.spin_slip)) {
                    H = ee::mul(H, m);
                } else if (lt(J, Z)) {
                    const F mj = ee::mul(m, J);
                    const F q = ee::div(mj, r.spin_slip);
                    H = ee::mul(H, q);
                }
            }
            // The cap is applied after the spin factor, so spin cannot lift the slip term above
            // wear_cap.
            const F capped = lt(r.wear_cap, H) ? r.wear_cap : H;
            const F rate = rules::tire_record(T, l, i, w.surface).wear_rate;
            const F rr2 = ee::mul(capped, rate);
            const F a1 = ee::mul(rr2, v);
            const F a2 = ee::mul(a1, c.dt);
            w.wear = ee::add(a2, w.wear);
            // The level shows the wear rate before load and time step enter, scaled to a byte: a
            // rate of 0.5 gives 127, and rates of 1 or more give 255.
            F m = ee::mul(rr2, F{0x437F0000u});
            if (gt(m, F{0x437F0000u})) m = F{0x437F0000u};
            X.wear_level[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(ee::to_int(m)) & 0xFF);
        }
    }
}

// Each step adds heating minus cooling, times dt, and then clamps the result to 0..1. Heating
// grows with brake, torque, factor and absolute rim speed. Cooling grows with speed and with the
// present heat.
void o_brake_heat(Car& c, const rules::WheelLayout& l, const torv::sim::exact::BrakeHeatConsts& k,
                  const std::array<F, 2>& bf) {
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    for (int i = 0; i < n; ++i) {
        auto& w = c.w[i];
        const int ax = l.bytes[19 + i] & 1;
        const F cc = absf(w.rim_speed);
        const F H0 = w.brake_heat;
        const F Fb = ee::mul(bf[ax], c.p.brake_torque[ax]);
        const F j1 = ee::mul(w.brake, Fb);
        const F J = ee::mul(j1, cc);
        const F M = ee::mul(J, k.values[0]);
        // Only the pedal gates heating. A wheel's brake value may still be nonzero, and cooling
        // runs either way.
        const F Xh = zero(c.brake_pedal) ? Z : M;
        const F n1 = ee::add(cc, k.values[2]);
        const F n2 = ee::mul(n1, k.values[1]);
        const F n3 = ee::add(H0, k.values[3]);
        const F nn = ee::mul(n2, n3);
        const F d1 = ee::sub(Xh, nn);
        const F d2 = ee::mul(d1, c.dt);
        const F H = ee::add(H0, d2);
        if (gt(H, ONE)) w.brake_heat = ONE;
        else if (lt(H, Z)) w.brake_heat = Z;
        else w.brake_heat = H;
    }
}

// Steps the state by s = 17s + 17 modulo 2^32, folds it with its own halves swapped, and builds a
// float in [0, 1) directly from the bits. From state 0 the next state is 17, x is 0x00110011, the
// top bit is 20, and the result is 0x39900110, about 0.000275.
F o_random(std::uint32_t& s, F k) {
    s = static_cast<std::uint32_t>((std::uint64_t{s} * 17 + 17) & 0xFFFFFFFFu);
    const std::uint32_t x = s ^ ((s << 16) | (s >> 16));
    // x is 0 exactly when the state's two halves are equal. The product is still taken, so a
    // negative k yields -0.
    if (x == 0) return ee::mul(Z, k);
    int n = 31;
    while (!((x >> n) & 1)) --n;
    std::uint32_t m = 0;
    for (int b = 0; b < 23; ++b) {
        const int from = n - 2 - b; // bit n-2 goes to mantissa bit 22
        // Bit n is the implied leading one and bit n-1 is skipped. Positions below bit 0 leave
        // zeros in the mantissa.
        if (from >= 0 && ((x >> from) & 1)) m |= 1u << (22 - b);
    }
    // With x nonzero n is between 16 and 31, because both halves of x are the same. The exponent
    // is therefore 111 to 126 and the value stays below 1.
    const F u{static_cast<std::uint32_t>(95 + n) << 23 | m};
    return ee::mul(u, k);
}

// Each flap is a damped spring pulled towards a random target that widens with speed. The random
// state is shared across wheels, so wheel order and one draw for each wheel are part of the
// result.
void o_flaps(Car& c, const rules::WheelLayout& l, std::uint32_t& s) {
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    for (int i = 0; i < n; ++i) {
        auto& w = c.w[i];
        const F e = w.flap;
        const F v = w.flap_v;
        const F h = ee::mul(w.hub_vx, F{0x3DCCCCCCu});
        const F ah = absf(h);
        // Together with the next addition this gives the smaller of ah and 2, but in rounded steps
        // that must be kept for equal bits. A hub speed of 15 gives about 1.5.
        const F d = lt(ah, F{0x40000000u}) ? ee::sub(ah, ONE) : ONE;
        const F a = ee::add(d, ONE);
        const F r = o_random(s, ONE);
        const F ww = ee::mul(a, r);
        F w2 = ww;
        // Doubles ww by adding one to its exponent. A zero exponent stays as it is, and exponent
        // 255 saturates to the largest magnitude with the sign kept.
        const std::uint32_t ex = (ww.bits >> 23) & 0xFF;
        if (ex == 255) w2 = F{(ww.bits & 0x80000000u) | 0x7FFFFFFFu};
        else if (ex != 0) w2 = F{ww.bits + 0x00800000u};
        const F t = ee::sub(w2, ONE);
        const F f1 = ee::sub(t, e);
        const F f2 = ee::mul(f1, F{0x43FA0000u});
        const F f3 = ee::mul(v, F{0x41200000u});
        const F Fo = ee::sub(f2, f3);
        const F vs = ee::mul(Fo, F{0x3C888888u});
        // The new velocity, not the old one, moves the position. From rest at -1 with target 0 the
        // force is 500, the velocity becomes about 8.33 and the flap moves by about 0.14.
        F v2 = ee::add(v, vs);
        const F es = ee::mul(v2, F{0x3C888888u});
        F e2 = ee::add(e, es);
        // Hitting either stop also clears the velocity, so the flap does not keep pushing against
        // it.
        if (lt(e2, F{0xBF800000u})) {
            e2 = F{0xBF800000u};
            v2 = Z;
        } else if (gt(e2, ONE)) {
            e2 = ONE;
            v2 = Z;
        }
        w.flap = e2;
        w.flap_v = v2;
    }
}

// ---- The random states ----

class States : public kelv::test::EeRandom {
public:
    using EeRandom::EeRandom;
    // Overwrites every byte of the object, padding and pointers included, so any pointer inside
    // must be reset before it is used.
    template <class T>
    void noise(T& v) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof v; ++i) b[i] = static_cast<unsigned char>(rng_());
    }

    void fill(kelv::sim::Record& r, rules::WearRules& w) {
        noise(r);
        // This fills both the block and its copy, and only the copy gets plausible values below. A
        // function reading the wrong one would differ from the transcription.
        noise(w);
        r.extra.drive.hybrid_car = nullptr;
        // Some states stay pure noise, with only the pointer cleared, to reach bit patterns that
        // the ranges below never draw.
        if (u(5) == 0) return;
        auto& c = r.car;
        if (u(4) != 0) {
            r.layout = rules::default_wheel_layout();
            if (u(5) == 0) r.layout.bytes[1] = static_cast<std::uint8_t>(u(7));
            if (u(5) == 0) r.layout.bytes[19 + u(4)] = static_cast<std::uint8_t>(u(256));
        }
        // A plausible rule block: breakpoints in order, losses below 1.
        auto& b = w.copy;
        b.event_on = static_cast<std::uint8_t>(u(3) != 0);
        b.heat_on = static_cast<std::uint8_t>(u(2));
        if (u(4) != 0) {
            // The three wear ranges adjoin without overlapping, as do the loss ranges below, so
            // the breakpoints come out in order without sorting.
            b.wear_1 = f(1e4f, 5e4f);
            b.wear_2 = f(5e4f, 2e5f);
            b.wear_3 = f(2e5f, 6e5f);
            b.new_wear = f(-4e5f, 0);
            b.loss_1 = f(0, 0.2f);
            b.loss_2 = f(0.2f, 0.4f);
            b.loss_3 = f(0.4f, 0.9f);
            b.new_loss = f(0, 0.5f);
            b.wear_cap = f(0, 2);
            b.spin_wear = f(0, 2);
            b.spin_slip = f(-1, 0);
            b.heat_min = f(-1, 0);
            b.heat_max = u(4) == 0 ? f(-1, 2) : ONE;
            b.heat_knee = f(0, 1);
            b.cold_loss = f(0, 0.5f);
            b.warm_loss = f(0, 0.5f);
            b.hot_loss = f(0, 0.9f);
            b.heat_rate = f(0, 5);
            b.heat_drive = f(0, 0.01f);
            b.heat_brake = f(0, 0.01f);
            b.heat_lateral = f(0, 0.01f);
            b.heat_slide = f(0, 1);
            b.heat_width = f(0, 1e-4f);
            b.cool_hot = f(0, 2);
            b.cool_cold = f(0, 2);
        }
        r.extra.wear.car_category = static_cast<std::uint8_t>(u(6));
        c.x535 = static_cast<std::uint8_t>(u(4) == 0 ? 0x10 : u(256) & 0xEF);
        c.dt = u(2) ? F{0x3C888888u} : f(0, 0.1f);
        c.brake_pedal = f(0, 1);
        for (int a = 0; a < 2; ++a) {
            c.p.wear_load_gain[a] = f(-0.5f, 1);
            c.p.wear_load_offset[a] = f(-100, 100);
            c.p.brake_torque[a] = f(0, 3000);
            r.extra.tire.width[a] = f(0, 0.3f);
        }
        for (int i = 0; i < 4; ++i) {
            auto& wh = c.w[i];
            // Starting exactly at new_wear makes the ratio 1, the edge that a plain range draw
            // would hardly ever hit.
            wh.wear = u(3) == 0 ? b.new_wear : f(-5e5f, 7e5f);
            wh.wear_grip = f(0, 1);
            wh.surface = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : u(3));
            wh.load = f(0, 5000);
            wh.slip_intensity = f(0, 3);
            wh.slip_ratio = f(-1.5f, 1);
            wh.force_a = f(-5000, 5000);
            wh.fx_drive = f(-5000, 5000);
            wh.fx_brake = f(-5000, 5000);
            wh.flags = static_cast<std::uint8_t>(u(16));
            wh.brake = f(0, 1);
            wh.brake_heat = f(-0.5f, 1.5f);
            wh.rim_speed = f(-20, 80);
            wh.hub_vx = f(-40, 40);
            wh.flap = f(-1.2f, 1.2f);
            wh.flap_v = f(-20, 20);
            r.extra.wear.wear[i] = f(-1.2f, 1.2f);
        }
        for (auto& t : r.extra.tire.tire) {
            t.x68 = f(0, 1);
            t.wear_rate = f(0, 2);
        }
    }
};

void copy(kelv::sim::Record& to, const kelv::sim::Record& from) { std::memcpy(&to, &from, sizeof to); }
// Compares raw bytes, so +0 and -0 differ and padding counts too. That is why the reference is
// made with memcpy and not by assignment.
bool same(const kelv::sim::Record& a, const kelv::sim::Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WearOracle, TenThousandRandomStatesAgreeBitForBit) {
    States s(0x5EED107u);
    auto lib = std::make_unique<kelv::sim::Record>();
    auto ref = std::make_unique<kelv::sim::Record>();
    rules::WearRules wr{};
    int mismatches = 0, gripped = 0, worn = 0, heated = 0, capped = 0;
    for (int n = 0; n < 10000 && mismatches < 10; ++n) {
        s.fill(*lib, wr);
        copy(*ref, *lib);
        // Runs the library on one record and the transcription on the other, then compares them
        // whole, so a stray write anywhere shows up. After a mismatch the reference is set to the
        // library's result, so one difference is not counted again in later steps.
        const auto step = [&](const char* name, auto&& run, auto&& model) {
            run();
            model();
            if (!same(*lib, *ref)) {
                ADD_FAILURE() << name << " differs in state " << n;
                ++mismatches;
                copy(*ref, *lib);
            }
        };
        // Gives indices from -1 to 4. For the two outside 0 to 3 the model does nothing, so the
        // library must leave the record unchanged.
        const int wheel = static_cast<int>(s.u(6)) - 1;
        if (wheel >= 0 && wheel <= 3)
            step("new_tire", [&] { rules::new_tire(lib->car, lib->extra.wear, wheel, wr); },
                 [&] { o_new_tire(ref->car, ref->extra.wear, wheel, wr); });
        else
            step("new_tire", [&] { rules::new_tire(lib->car, lib->extra.wear, wheel, wr); }, [] {});
        bool a = false, b = false;
        step("wear_grip", [&] { a = rules::wear_grip(lib->car, lib->extra.wear, lib->extra.tire, lib->layout, wr); },
             [&] { b = o_wear_grip(ref->car, ref->extra.wear, ref->extra.tire, ref->layout, wr); });
        EXPECT_EQ(a, b);
        gripped += a;
        capped += a && wr.copy.event_on && lib->car.w[0].wear.bits == wr.copy.wear_3.bits;
        const auto heat_before = lib->extra.wear.wear[0];
        step("tire_wear", [&] { rules::tire_wear(lib->car, lib->extra.wear, lib->extra.tire, lib->layout, wr); },
             [&] { o_tire_wear(ref->car, ref->extra.wear, ref->extra.tire, ref->layout, wr); });
        worn += lib->extra.wear.wear_level[0] != 0;
        heated += heat_before.bits != lib->extra.wear.wear[0].bits;
        torv::sim::exact::BrakeHeatConsts k;
        for (auto& v : k.values) v = s.f(0, 0.01f);
        const std::array<F, 2> factors{s.f(0, 2), s.f(0, 2)};
        step("brake_heat", [&] { rules::brake_heat(lib->car, lib->layout, k, factors); },
             [&] { o_brake_heat(ref->car, ref->layout, k, factors); });
        std::uint32_t sa = static_cast<std::uint32_t>(s.u(0xFFFFFFFFu)), sb = sa;
        step("flaps", [&] { rules::flaps(lib->car, lib->layout, sa); }, [&] { o_flaps(ref->car, ref->layout, sb); });
        EXPECT_EQ(sa, sb);
        const F scale = s.f(-3, 3);
        EXPECT_EQ(rules::random_float(sa, scale).bits, o_random(sb, scale).bits);
        EXPECT_EQ(sa, sb);
    }
    EXPECT_EQ(mismatches, 0);
    // These minimums show that the random states really reached the branches; agreement on states
    // where nothing happened would prove little.
    EXPECT_GT(gripped, 3000);
    EXPECT_GT(worn, 1000);
    EXPECT_GT(heated, 1000);
    EXPECT_GT(capped, 100);
}

TEST(WearOracle, RuleBlocksOverRandomBytesAgree) {
    std::mt19937 rng(0x5EED1070u);
    int event = 0, heat = 0;
    for (int n = 0; n < 400; ++n) {
        kelv::test::FakeProgram fake;
        fake.put8(0x620000, 0).put8(0x623FFF, 0);
        for (std::uint32_t a = 0x620B60; a < 0x620B78; ++a) fake.put8(a, static_cast<std::uint8_t>(rng()));
        if (rng() % 4 == 0) fake.put8(0x620B60, 0);
        for (std::uint32_t a : {0x620D96u, 0x620D9Au, 0x620D9Bu})
            fake.put8(a, static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng()));
        kelv::test::ProgramFlags flags;
        flags.full_game = rng() % 4 != 0;
        const kelv::sim::Program program = kelv::test::test_program(fake.image(), flags);
        for (int k = 0; k < 25; ++k) {
            std::array<std::uint8_t, 64> R{};
            for (auto& b : R) b = static_cast<std::uint8_t>(rng());
            if (rng() % 2 == 0) { // in order
                R[44] = static_cast<std::uint8_t>(100 + rng() % 150);
                R[51] = static_cast<std::uint8_t>(rng() % R[44]);
                // Guards the modulo against a zero divisor. With R[51] at 0 the strict order
                // cannot hold, so such a block tests the rejection path.
                R[49] = static_cast<std::uint8_t>(R[51] == 0 ? 0 : rng() % R[51]);
                R[45] = static_cast<std::uint8_t>(100 + rng() % 150);
                R[52] = static_cast<std::uint8_t>(rng() % R[45]);
                R[50] = static_cast<std::uint8_t>(R[52] == 0 ? 0 : rng() % R[52]);
                R[46] = static_cast<std::uint8_t>(rng() % R[45]);
                if (rng() % 5 == 0) R[47] = 0;
            }
            const bool sw = rng() % 3 != 0;
            const rules::WearBlock a = rules::wear_rules_block(R, sw, program);
            const rules::WearBlock b = o_block(R, sw, program);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << n << " " << k;
            event += a.event_on;
            heat += a.heat_on;
        }
    }
    EXPECT_GT(event, 1000);
    EXPECT_GT(heat, 1000);
}

} // namespace
