/*
 * Turns the raw tables of a ProgramData into float records, one free function per record, with the
 * scaled values computed through ee operations. The order of those operations is part of the
 * result, because regrouping a product or quotient can change its last bit. Readers whose scale
 * factors depend on the release ask late_constants once and take those factors from the one set it
 * picks. statics embeds the hybrid record, condition hands its bytes to condition_params, and
 * steer_feel and pad_constants share pedal_curve_record. effect_tables and sound_scales run
 * clamp_effect_block on their own copy before reading any byte of it.
 */
#include "engine/sim/exact/table_readers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace torv::sim::exact {

namespace {

using Table = ProgramData::Table;
using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

// The exact float of a small integer.
F f(std::int32_t n) { return ee::from_int(n); }

// x with its exponent raised by one; a zero stays the same zero, so that 2 x 0 is 0.
F twice(F x) { return ee::is_zero(x) ? x : F(x.bits + (1u << 23)); }

const ReleaseConstants& constants_for(bool late) { return late ? kLate : kEarly; }

// The enumerator's number, which this file compares with 3, 5 and 6. Renumbering Program would
// silently move those thresholds.
std::uint8_t rel(Program p) { return static_cast<std::uint8_t>(p); }

} // namespace

// The comparison is strict: 5 still selects kEarly and 6 is the lowest number that selects kLate.
bool late_constants(const Behaviour& behaviour) { return rel(behaviour.follows(Rule::soft_doubles)) > 5; }

const ReleaseConstants& release_constants(const Behaviour& behaviour) { return constants_for(late_constants(behaviour)); }

Hybrid hybrid_settings(const ProgramData& pd) {
    if (!pd.present(Table::layout7_settings)) return {};
    // Exactly 27 bytes are copied, so the size test in the span overload passes and only its
    // release test can still return an empty record.
    std::array<std::uint8_t, 27> h{};
    for (std::uint32_t i = 0; i < h.size(); ++i) h[i] = pd.b(Table::layout7_settings, i);
    return hybrid_settings(h, pd.behaviour);
}

Hybrid hybrid_settings(std::span<const std::uint8_t> h, const Behaviour& behaviour) {
    Hybrid r;
    // This number decides two things: below 3 there is no record at all, and at the end 6 selects
    // a different numerator for r_per_t.
    const std::uint8_t step = rel(behaviour.follows(Rule::layout7_step));
    if (h.size() < 27 || step < 3) return r;
    const ReleaseConstants& c = constants_for(late_constants(behaviour));
    // T = 2 h[0] + h[1]; with 20 and 40 it is 80. It multiplies into power here and divides in
    // r_per_t below.
    const F t = add(twice(f(h[0])), f(h[1]));
    r.present = 1;
    r.h0 = f(h[0]);
    r.h1 = f(h[1]);
    // The product is formed as an integer, at most 2550, so the float is exact and no rounding
    // step is added.
    for (int i = 0; i < 4; ++i) r.tens[i] = f(10 * h[2 + i]);
    r.h6_tenth = mul(f(h[6]), c.tenth);
    r.power = mul(f(h[7]), t);
    r.fives = {f(5 * h[8]), f(5 * h[9])};
    r.h10_hundred = mul(f(h[10]), fixed::hundred);
    r.h11_per_100000 = div(f(h[11]), fixed::f100000);
    r.h12_percent = div(f(h[12]), fixed::hundred);
    r.h13 = f(h[13]);
    // Needs r.power from above. Multiplying by the share before dividing by 100 fixes where the
    // rounding falls.
    r.power_shares = {div(mul(r.power, f(h[14])), fixed::hundred), div(mul(r.power, f(h[15])), fixed::hundred)};
    r.h16_per_h0 = div(f(h[16]), f(h[0]));
    r.raw = {h[17], h[18], h[19]};
    r.h20_percent = div(f(h[20]), fixed::hundred);
    r.per_980_a = {div(f(h[21]), c.g980), div(f(h[22]), c.g980)};
    r.h23_percent = div(f(h[23]), fixed::hundred);
    r.per_980_b = {div(f(h[24]), c.g980), div(f(h[25]), c.g980)};
    r.h26_percent = div(f(h[26]), fixed::hundred);
    // Only step 6 takes 5000; 3, 4, 5 and anything above 6 take 6000. With T = 80 that is 62.5
    // against 75.
    r.r_per_t = div(step == 6 ? fixed::f5000 : fixed::f6000, t);
    return r;
}

Statics statics(const ProgramData& pd) {
    Statics s;
    const std::uint8_t n = pd.b(Table::static_block, 11);
    // Speeds start at byte 12 and resistances at byte 20, so a ninth point would read its speed
    // from the first resistance. The limit of 8 keeps the two runs apart, and the record's
    // remaining slots keep their initial zeros.
    if (n == 0 || n > 8)
        throw std::runtime_error("static physics block: " + std::to_string(n) + " rolling-resistance points (1..8)");
    const ReleaseConstants& c = constants_for(late_constants(pd.behaviour));
    for (std::uint32_t i = 0; i < n; ++i) {
        // The byte counts steps of 2 km/h and the result is in m/s: 50 means 100 km/h, about 27.8.
        s.speed_points[i] = mul(f(2 * pd.b(Table::static_block, 12 + i)), c.per_3_6);
        s.resistance_points[i] = mul(f(pd.b(Table::static_block, 20 + i)), c.thousandth);
    }
    s.point_count = n;
    // The cast to a signed 16-bit value lets a factor be negative: 65535 becomes -1 and gives
    // about -0.01.
    for (std::uint32_t k = 0; k < 16; ++k)
        s.surface_factors[k] = mul(f(static_cast<std::int16_t>(pd.h(Table::static_block, 44 + 2 * k))), fixed::hundredth);
    for (std::uint32_t i = 0; i < 8; ++i) s.copied[i] = pd.b(Table::static_block, 132 + i);
    if (pd.present(Table::awd3_settings)) {
        s.awd3.a = div(f(pd.b(Table::awd3_settings, 8)), fixed::hundred);
        s.awd3.b = div(f(pd.b(Table::awd3_settings, 16)), fixed::hundred);
        s.awd3.c = pd.b(Table::awd3_settings, 2);
    }
    if (pd.present(Table::stepless_settings)) {
        // Slots 0 to 3 take these scattered bytes, so a slot's index is not its offset in the
        // table.
        constexpr std::uint32_t kBytes[4] = {0, 1, 12, 13};
        for (int i = 0; i < 4; ++i)
            s.stepless.values[i] = mul(f(pd.b(Table::stepless_settings, kBytes[i])), fixed::hundredth);
    }
    s.hybrid = hybrid_settings(pd);
    return s;
}

SurfaceBumps surface_bumps(const ProgramData& pd) {
    SurfaceBumps s;
    const ReleaseConstants& c = constants_for(late_constants(pd.behaviour));
    for (std::uint32_t i = 0; i < 16; ++i) {
        s.scales[i] = mul(f(pd.b(Table::static_block, 28 + i)), c.thousandth);
        // The byte is a length in tenths and the result is 2 pi over it: 25 gives 2.5 and then
        // about 2.513. bump_tenth is used instead of the release's tenth, so this rate is the same
        // for early and late releases.
        s.rates[i] = div(fixed::two_pi, mul(f(pd.b(Table::static_block, 76 + i)), fixed::bump_tenth));
        s.bytes_a[i] = pd.b(Table::static_block, 92 + i);
        s.bytes_b[i] = pd.b(Table::static_block, 108 + i);
        s.soft[i] = pd.w(Table::soft_materials, 4 * i);
    }
    return s;
}

Slipstream slipstream(const ProgramData& pd) {
    Slipstream s;
    const std::uint8_t b0 = pd.b(Table::static_block, 0);
    // b0 is the divisor of both values; when it is 0 they stay at their initial zeros.
    if (b0 != 0) {
        s.values[0] = div(f(pd.b(Table::static_block, 1)), f(b0));
        s.values[1] = div(f(pd.b(Table::static_block, 2)), f(b0));
    }
    const std::uint8_t b5 = pd.b(Table::static_block, 5), b6 = pd.b(Table::static_block, 6);
    s.values[2] = b5 == 0 ? fixed::one : div(fixed::ten, f(b5));
    s.values[3] = b6 == 0 ? fixed::quarter : div(fixed::ten, f(b6));
    return s;
}

Condition condition_params(const std::array<std::uint8_t, 9>& q, bool late) {
    const F thousandth = constants_for(late).thousandth;
    Condition r;
    r.values[0] = -f(10000 * q[0]);
    r.values[1] = mul(f(q[1]), thousandth);
    r.values[2] = f(10000 * q[2]);
    // An offset on top of values[2], so values[3] is never below it: q[2] = 3 and q[3] = 2 give
    // 30000 and 50000. Sums of this size stay below 2^24 and are exact.
    r.values[3] = add(f(10000 * q[2]), f(10000 * q[3]));
    r.values[4] = mul(f(q[4]), thousandth);
    // From here the slots leave byte order. q[7] is used twice, negated here and added to q[5] in
    // values[7]: q[5] = 3 and q[7] = 2 give -20000 and 50000.
    r.values[5] = -f(10000 * q[7]);
    r.values[6] = mul(f(q[6]), thousandth);
    r.values[7] = f(10000 * (q[5] + q[7]));
    r.values[8] = f(10000 * q[8]);
    return r;
}

Condition condition(const ProgramData& pd) {
    std::array<std::uint8_t, 9> q{};
    for (std::uint32_t i = 0; i < q.size(); ++i) q[i] = pd.b(Table::static_block, 160 + i);
    return condition_params(q, late_constants(pd.behaviour));
}

AidInputs aid_tunables(const ProgramData& pd, std::uint8_t aid_class) {
    AidInputs a;
    a.aid_class = aid_class;
    constexpr std::uint32_t kBytes[7] = {173, 174, 175, 176, 181, 182, 183};
    for (int i = 0; i < 7; ++i) a.bytes[i] = pd.b(Table::static_block, kBytes[i]);
    // Both the table and a release of at least 3 are needed; otherwise present stays 0 and the
    // three bytes stay zero.
    if (pd.present(Table::stop_zone_switches) && rel(pd.behaviour.follows(Rule::ascc)) >= 3) {
        a.ascc.present = 1;
        for (std::uint32_t i = 0; i < 3; ++i) a.ascc.bytes[i] = pd.b(Table::stop_zone_switches, 3 + i);
    }
    return a;
}

BrakeHeatConsts brake_heat_consts(const ProgramData& pd) {
    const ReleaseConstants& c = constants_for(late_constants(pd.behaviour));
    // Both bytes are raised to at least 1 because they end up in the divisors of the two
    // reciprocals below.
    const int b124 = std::max<int>(pd.b(Table::static_block, 124), 1);
    const int b125 = std::max<int>(pd.b(Table::static_block, 125), 1);
    BrakeHeatConsts r;
    r.values[0] = div(fixed::one, mul(f(b124), c.g9800));
    // The divisor is ten times the byte, reached by way of tenth and then hundred so that the
    // release's rounding is kept: 5 gives 1/50 = 0.02.
    r.values[1] = div(fixed::one, mul(mul(f(b125), c.tenth), fixed::hundred));
    r.values[2] = mul(f(pd.b(Table::static_block, 126)), c.per_3_6);
    r.values[3] = mul(f(pd.b(Table::static_block, 127)), fixed::hundredth);
    return r;
}

// Builds offset, base and gain so that the curve runs through 0 at pedal 0 and 1 at pedal 1, apart
// from rounding. Kind 1 fits gain (p - offset)^2 + base, kind 2 fits gain sqrt(p - offset) + base.
// Any other kind is stored as given with the three floats left at zero.
PedalCurve pedal_curve_record(std::uint8_t kind, std::uint8_t percentage, bool late) {
    PedalCurve r;
    r.kind = kind;
    if (kind == 1) {
        // The lower limit of 1 keeps x above zero, since 2x is a divisor. For 50: x = 0.5, offset
        // = -0.5, base = -0.125, and at p = 1 the curve gives 0.5 * 2.25 - 0.125 = 1.
        const int v = std::clamp<int>(percentage, 1, 100);
        const F x = mul(f(v), fixed::hundredth);
        const F a = sub(fixed::one, x);
        r.offset = div(-a, twice(x));
        r.base = mul(mul(-x, r.offset), r.offset);
        r.gain = x;
    } else if (kind == 2) {
        // The limits put y between about 1 and 10. For 20: y = 2, d = 3, offset = -9/16, base = -2
        // * 0.75 = -1.5, and at p = 1 the curve gives 2 * 1.25 - 1.5 = 1.
        const int v = std::clamp<int>(percentage, 10, 100);
        const F y = mul(f(v), constants_for(late).tenth);
        const F y2 = mul(y, y);
        const F d = sub(y2, fixed::one);
        r.offset = div(-mul(d, d), mul(y2, fixed::four));
        // Reads the offset just stored. It is minus a square over a positive number, so the root's
        // argument is not negative.
        r.base = mul(-y, ee::sqrt(-r.offset));
        r.gain = y;
    }
    return r;
}

SteerFeel steer_feel(const ProgramData& pd) {
    const bool late = late_constants(pd.behaviour);
    const ReleaseConstants& c = constants_for(late);
    auto b = [&](std::uint32_t k) { return pd.b(Table::controller_settings, k); };
    // Tenths of a degree turned into radians: 50 is 5 degrees, about 0.0873. Each of the two
    // angles is stored itself and also divides the hundredths value that precedes it in the
    // record.
    const F a = mul(f(b(60)), c.tenth_deg);
    const F bb = mul(f(b(62)), c.tenth_deg);
    SteerFeel s;
    s.values[0] = mul(f(b(56)), c.tenth);
    s.values[1] = mul(f(b(52)), fixed::hundredth);
    s.values[2] = mul(mul(f(b(58)), fixed::hundredth), fixed::per_4096);
    if (b(59) != 0) s.values[3] = div(mul(f(b(59)), fixed::hundredth), a);
    s.values[4] = a;
    if (b(61) != 0) s.values[5] = div(mul(f(b(61)), fixed::hundredth), bb);
    s.values[6] = bb;
    s.b55 = b(55);
    s.b57 = b(57);
    s.curve = pedal_curve_record(b(53), b(54), late);
    return s;
}

void clamp_effect_block(ProgramData& pd) {
    constexpr Table t = Table::effect_block;
    auto set = [&](std::uint32_t at, std::uint8_t v) { pd.poke(t, at, v); };
    auto cap = [&](std::uint32_t at, std::uint8_t most) { pd.poke(t, at, std::min(pd.b(t, at), most)); };
    // The block holds three groups of 160 bytes, each with four 40-byte records; a, a + 160 and a
    // + 320 address the same record in each group. With every count set to 4, the two halves of a
    // second curve fill exactly the 8 slots of an EffectEntry. In the first group, bytes 8, 16 and
    // 24 are zeroed, which are the heights of the points nearest the origin.
    for (std::uint32_t a = 0; a < 160; a += 40) {
        set(a + 3, 4);
        set(a + 1, 4);
        set(a + 2, 4);
        set(a + 8, 0);
        set(a + 16, 0);
        set(a + 24, 0);
        // effect_tables divides by 100 km/h minus this speed, so a cap of 50 keeps that divisor at
        // 50 km/h or more.
        cap(a + 33, 50);
        set(a + 163, 4);
        set(a + 161, 4);
        set(a + 162, 4);
        // This group alone also has its byte 32 held to 50..200, which effect_tables turns into a
        // factor of 0.5 to 2.
        cap(a + 193, 50);
        set(a + 192, std::clamp<std::uint8_t>(pd.b(t, a + 192), 50, 200));
        set(a + 323, 4);
        set(a + 321, 4);
        set(a + 322, 4);
        cap(a + 353, 50);
    }
    // In each pair the second byte should exceed the first. 30, 30 becomes 30, 31; a first byte of
    // 255 leaves no room above it, so 255, 200 becomes 199, 200.
    constexpr std::uint32_t kPairs[4][2] = {{489, 490}, {496, 497}, {503, 504}, {513, 515}};
    for (const auto& pair : kPairs) {
        const std::uint8_t first = pd.b(t, pair[0]), second = pd.b(t, pair[1]);
        if (first < second) continue;
        if (first != 255)
            set(pair[1], static_cast<std::uint8_t>(first + 1));
        else if (second != 0)
            set(pair[0], static_cast<std::uint8_t>(second - 1));
    }
    if (pd.b(t, 482) == 0) set(482, 1);
}

EffectTables effect_tables(const ProgramData& shared) {
    ProgramData pd = shared;
    // Must come before any read, since the counts, speeds and zeroed points below are expected in
    // their clamped form.
    clamp_effect_block(pd);
    const ReleaseConstants& c = constants_for(late_constants(pd.behaviour));
    auto b = [&](std::uint32_t k) { return pd.b(Table::effect_block, k); };
    EffectTables r;
    for (std::uint32_t o = 0; o < 3; ++o) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            // Start of record x in group o, for example 360 for o = 2 and x = 1. Only the first
            // three of a group's four records are turned into entries.
            const std::uint32_t y = 160 * o + 40 * x;
            EffectEntry& e = r.entries[3 * o + x];
            e.first_count = b(y + 1);
            // Byte 0 chooses the unit of the first curve's x: zero means a fifth of a degree per
            // count, so 50 is 10 degrees or about 0.1745. The byte is also kept in kinds, which
            // lets a reader of the record tell the units apart.
            const F first_unit = b(y) != 0 ? c.ninth : c.pi_900;
            // One scale serves the whole curve and is the byte's tenth at a full point: a scale of
            // 100 and a point of 255 give 10.
            const F first_scale = div(f(b(y + 28)), fixed::f2550);
            for (std::uint32_t k = 0; k < std::min<std::uint32_t>(e.first_count, 8); ++k) {
                e.first_x[k] = mul(f(b(y + 4 + k)), first_unit);
                e.first_y[k] = mul(f(b(y + 8 + k)), first_scale);
            }
            const std::uint32_t neg = b(y + 2), pos = b(y + 3);
            e.second_count = static_cast<std::uint16_t>(neg + pos);
            const F unit = b(y + 31) != 0 ? c.eighteenth : c.per_255;
            const F neg_scale = div(f(b(y + 29)), fixed::f2550);
            // The negative half is stored outward from zero, so it is read backwards and negated
            // to make x rise: stored 10, 20, 30, 40 become -40, -30, -20, -10. The heights are
            // reversed in step with it.
            for (std::uint32_t k = 0; k < std::min<std::uint32_t>(neg, 8); ++k) {
                e.second_x[k] = mul(-f(b(y + 11 + neg - k)), unit);
                e.second_y[k] = mul(f(b(y + 15 + neg - k)), neg_scale);
            }
            // The positive half follows at index neg, and both conditions keep the writes within
            // the 8 slots. With 4 and 4 it fills slots 4 to 7.
            if (pos != 0 && neg <= 7) {
                const F pos_scale = div(f(b(y + 30)), fixed::f2550);
                for (std::uint32_t m = 0; m < pos && neg + m < 8; ++m) {
                    e.second_x[neg + m] = mul(f(b(y + 20 + m)), unit);
                    e.second_y[neg + m] = mul(f(b(y + 24 + m)), pos_scale);
                }
            }
            e.hundredths = mul(f(b(y + 32)), fixed::hundredth);
            const F speed = mul(f(b(y + 33)), c.per_3_6);
            e.speed_share = div(speed, c.fifty);
            // Scales by 50 and divides by the distance from this record's speed to 100 km/h: byte
            // 34 at 100 and byte 33 at 50 give 50 / 13.89 = 3.6.
            e.ratio = div(mul(mul(f(b(y + 34)), fixed::hundredth), c.fifty), sub(c.kmh100, speed));
            r.kinds[3 * o + x] = b(y);
            r.flags[3 * o + x] = b(y + 31);
        }
    }
    // Tenths alternate with speeds in steps of 10 km/h: a byte of 12 is 120 km/h, about 33.3 m/s.
    r.globals = {mul(f(b(512)), c.tenth), mul(f(b(513)), c.kmh10), mul(f(b(514)), c.tenth), mul(f(b(515)), c.kmh10),
                 mul(f(b(516)), c.tenth)};
    return r;
}

SoundScales sound_scales(const ProgramData& shared) {
    ProgramData pd = shared;
    clamp_effect_block(pd);
    auto b = [&](std::uint32_t k) { return pd.b(Table::effect_block, k); };
    SoundScales r;
    // The first three bytes are percentages and the last counts tenths, so 100 and 10 both mean 1.
    r.values = {div(f(b(508)), fixed::hundred), div(f(b(509)), fixed::hundred), div(f(b(510)), fixed::hundred),
                div(f(b(511)), fixed::ten)};
    return r;
}

Kind7Ride kind7_ride(const ProgramData& pd) {
    Kind7Ride r;
    // A zero in byte 0 switches the record off even when the table is there; present stays 0 and
    // no other byte is read.
    if (!pd.present(Table::kind7_ride_settings) || pd.b(Table::kind7_ride_settings, 0) == 0) return r;
    const ReleaseConstants& c = constants_for(late_constants(pd.behaviour));
    auto b = [&](std::uint32_t k) { return pd.b(Table::kind7_ride_settings, k); };
    r.present = 1;
    r.values = {mul(f(b(1)), c.thousandth),    div(f(b(2)), fixed::hundred), div(f(b(3)), fixed::hundred),
                div(f(b(4)), fixed::hundred),  mul(f(b(5)), c.thousandth),   mul(f(b(6)), c.per_3_6),
                mul(f(b(7)), c.per_3_6)};
    return r;
}

PadConstants pad_constants(const ProgramData& pd) {
    const bool late = late_constants(pd.behaviour);
    const ReleaseConstants& c = constants_for(late);
    auto b = [&](std::uint32_t k) { return pd.b(Table::controller_settings, k); };
    // Any step rate other than 50 is treated as 60.
    const F steps = pd.behaviour.steps_per_second == 50 ? fixed::fifty : fixed::sixty;
    PadConstants r;
    // Byte i sets ramps[i], so this order must follow the table's bytes 0 to 5.
    F* const ramps[6] = {&r.throttle_on, &r.throttle_off, &r.brake_on, &r.brake_off, &r.handbrake_on, &r.handbrake_off};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint8_t v = b(i);
        // The byte is the ramp's full time in hundredths of a second, turned into a share per
        // step: 50 at 50 steps per second gives 0.04, or 25 steps. Zero means the whole way in one
        // step, and very short times are cut to 1 as well.
        const F rate = v == 0 ? fixed::one : div(fixed::hundred, mul(f(v), steps));
        *ramps[i] = rate > fixed::one ? fixed::one : rate;
    }
    r.steer_gain = f(b(12));
    r.steer_damping = mul(f(b(13)), c.tenth);
    r.steer_centring = f(b(14));
    r.wheel_lock_rate = mul(f(10 * b(35)), c.deg);
    // The first two limits come from the table in degrees; the last two are fixed at 12 and 20
    // degrees.
    r.wheel_min_lock = {mul(f(b(36)), c.deg), mul(f(b(37)), c.deg), c.pi_15, c.pi_9};
    r.pedal_floor = mul(f(b(6)), fixed::hundredth);
    const F g15 = mul(f(10 * b(15)), c.deg), g16 = mul(f(10 * b(16)), c.deg);
    const F g17 = mul(f(10 * b(17)), c.deg), g18 = mul(f(10 * b(18)), c.deg);
    // Classes 0 and 2 share one pair of rates and class 1 has its own. The bytes count tens of
    // degrees, so 9 is 90 degrees or about 1.571.
    r.steer_out_rate = {g15, g17, g15};
    r.steer_back_rate = {g16, g17, g16};
    r.stick_rate = {g18, g18, g18};
    r.throttle_curve = pedal_curve_record(b(44), b(45), late);
    r.brake_curve = pedal_curve_record(b(48), b(49), late);
    for (std::uint32_t i = 0; i < 16; ++i) r.surface_class[i] = pd.b(Table::surface_classes, i);
    return r;
}

} // namespace torv::sim::exact
