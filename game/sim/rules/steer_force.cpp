/*
 * Turns steering state and front wheel forces into one force figure and one byte per step.
 * force_tables unpacks program bytes into three modes through force_mode, and steer_force picks a
 * mode by input kind. It sums side force, offsets, damping, centring and the ground's pull, clamps
 * the sum to ±1, then applies the steering speed factor and the fade-in before scaling by 127.
 * Wheel forces, steer angles, offsets and the steering history are read from the car and the
 * Extra, so they must be up to date before the call.
 */
#include "game/sim/rules/steer_force.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steering.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdlib>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTenth;
constexpr F kFiftieth{0x3CA3D70Au};
using torv::ee::constants::kHundredth;
using torv::ee::constants::kPadUnit;
using torv::ee::constants::kTenthDegree;
using torv::ee::constants::kDegree;
using torv::ee::constants::kHundred;
using torv::ee::constants::kEight;
constexpr F kByteScale{0x40233333u};   // 2.55
constexpr F k200{0x43480000u};
constexpr F k900{0x44610000u};
using torv::ee::constants::kSixty;
constexpr F k8192{0x46000000u};
constexpr F kSlow{0x3F0E38E3u};        // 2 km/h
constexpr F kSpringBias{0x473F67FFu};  // 48999.996
constexpr F kSpringScale{0x483F67FFu}; // 195999.98
constexpr F kStandLimit{0x3DB2B8C1u};  // 5 degrees
constexpr F kStandGain{0x40B758B5u};   // 180 / (10 π)
constexpr F kThirtieth{0x3D088888u};
constexpr F k127{0x42FE0000u};

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
// Zero of either sign is neither negative nor positive here, so a force of exactly 0 skips the
// steering speed factor in steer_force.
bool negative(F a) { return !is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool positive(F a) { return !is_zero(a) && (a.bits & 0x80000000u) == 0; }
F clamp(F v, F lo, F hi) { return compare(v, hi) > 0 ? hi : compare(v, lo) < 0 ? lo : v; }
F abs(F a) { return F{a.bits & 0x7FFFFFFFu}; }
F whole(std::int32_t v) { return from_int(v); }

} // namespace

// Figures read through p lie 32 bytes apart per mode; those read through o are common to the three
// modes. Mode 2 reads up to byte 64 + 154 = 218, inside the 224.
ForceMode force_mode(const std::uint8_t* o, F a, F b, int mode) {
    const std::uint8_t* p = o + 32 * mode;
    ForceMode m;
    m.gains = {mul(whole(p[127]), kTenth), mul(whole(p[124]), kFiftieth), mul(whole(p[144]), kFiftieth)};
    m.curves = {pedal_curve_of(p[125], p[126]), pedal_curve_of(p[145], p[146])};
    m.steering[0] = mul(mul(whole(p[129]), kHundredth), kPadUnit);
    m.steering[2] = mul(whole(p[131]), kTenthDegree);
    // Needs steering[2] first, because the gain is chosen so that the centring term reaches the
    // byte's hundredths at the limit. Bytes 50 and 100 give a limit of 10 degrees and a force of
    // 0.5 there. A zero gain byte skips the division.
    m.steering[1] = p[130] == 0 ? F{} : div(mul(whole(p[130]), kHundredth), m.steering[2]);
    m.offset = {mul(whole(p[140]), kHundredth), div(mul(whole(static_cast<std::int8_t>(p[141])), kHundredth), kDegree)};
    m.offset_curve = pedal_curve_of(p[142], p[143]);
    // The first two shares are parts of their own sum, so bytes 60 and 40 give 0.6 and 0.4. A zero
    // sum or a zero slip scale leaves the switch at 0 and keeps these divisions away from zero.
    if ((p[134] != 0 || p[135] != 0) && p[136] != 0) {
        const F u = add(whole(p[134]), whole(p[135]));
        m.slip_shares = {div(whole(p[134]), u), div(whole(p[135]), u), div(kOne, mul(whole(p[136]), kDegree)),
                         div(whole(p[137]), u)};
        m.slip_switch = 1;
    }
    m.words[0] = div(whole(o[116]), kHundred);
    m.words[1] = div(kEight, a);
    m.words[2] = div(kEight, b);
    if (o[122] != 0) {
        m.words[3] = mul(whole(o[117]), kByteScale);
    } else {
        m.word_byte = o[117];
    }
    m.words[4] = mul(whole(o[118]), kByteScale);
    m.bytes = {o[119], o[120], o[121], p[147]};
    m.strengths = {mul(whole(p[148]), kHundredth), mul(whole(p[149]), kHundredth), mul(whole(p[150]), kHundredth)};
    const F r = mode == 0 ? mul(k200, kSixty) : mul(k900, kSixty);
    m.rate_table.n = 3;
    // Speed bytes become steering counts per step: byte 30 in mode 0 gives 300 × 8192 / (200 × 60)
    // = 204.8.
    m.rate_table.x = {F{}, div(mul(whole(10 * p[153]), k8192), r), div(mul(whole(10 * p[154]), k8192), r)};
    m.rate_table.y = {kOne, mul(whole(p[151]), kHundredth), mul(whole(p[152]), kHundredth)};
    return m;
}

ForceTables force_tables(const Program& program) {
    ForceTables t{};
    if (!program.full_game) return t;
    std::array<std::uint8_t, 224> bytes{};
    for (std::uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = program.b(0x622110 + k);
    const PadTables pad = pad_tables(program, 0);
    for (int m = 0; m < 3; ++m) t.modes[m] = force_mode(bytes.data(), pad.kind6_ratio[0], pad.kind6_ratio[2], m);
    t.offset_switch = program.b(0x622173);
    return t;
}

void steer_force(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const ForceTables& tables,
                 const SteerTables& steer, const ForceRace& race) {
    InputExtra& in = extra.input;
    extra.force_device_bytes = {};
    const bool k3 = in.steer_kind == 3;
    const std::int32_t current = in.steer_prev, previous = in.steer_prev2;
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        // Kind 3 counts double: a steering of 1024 gives s = 64 and byte 64, where other kinds get
        // s = 32 and byte 96. The low end needs its own case because 128 + 128 does not fit a
        // byte. This path leaves the force figure and the fade counter untouched.
        const std::int32_t s = (k3 ? 2 * current : current) / 32;
        extra.steer_force_byte = s >= 128 ? 0 : s <= -128 ? 255 : static_cast<std::uint8_t>(128 - s);
        return;
    }
    const ForceMode& m = tables.modes[k3 ? (in.x10d3 != 0 ? 2 : 1) : 0];
    const int rough = race.rough & 1;
    const int n = layout.wheel_count();
    const auto front = [&layout](int i) { return layout.wheel_end_mark(i) > 0; };

    F side{};
    for (int i = 0; i < n; ++i) {
        if (!front(i)) continue;
        const auto& w = car.w[i];
        F f = w.force_a;
        if (m.slip_switch) {
            // With shares 0.6 and 0.4 and no drive or brake force, the factor r is 1 at zero slip,
            // 0.6 at the slip scale and 0.2 at twice the scale.
            const F slip = mul(sub(kOne, mul(abs(car.t[i].slip_angle), m.slip_shares[2])), m.slip_shares[1]);
            const F drive = mul(div(add(w.fx_drive, w.fx_brake), mul(car.p.xe54, kHalf)), m.slip_shares[3]);
            const F r = clamp(add(add(m.slip_shares[0], slip), drive), kMinusOne, kTwo);
            f = mul(f, r);
        }
        side = add(side, f);
    }
    const F ratio = clamp(div(side, car.p.xe54), kMinusOne, kOne);
    const F v = pedal_curve(m.curves[rough], ratio, nullptr);
    const F g = m.gains[1 + rough];
    // A strength setting above 2 has no table entry and uses 1, as do the other input kinds.
    const F k = k3 && race.strength <= 2 ? m.strengths[race.strength] : kOne;
    F h;
    // The limit mode decides what is cut. For v = 0.6, g = 0.8 and k = 0.5, mode 2 cuts the curve
    // at the strength and gives 0.4, mode 1 cuts it at the gain and gives 0.3, and the plain
    // product gives 0.24.
    if (m.bytes[3] == 2) {
        h = mul(g, clamp(v, neg(k), k));
    } else if (m.bytes[3] == 1) {
        h = mul(k, clamp(v, neg(g), g));
    } else {
        h = mul(k, mul(v, g));
    }

    const F speed = torv::ee::sqrt(add(mul(car.vel.x, car.vel.x), mul(car.vel.y, car.vel.y)));
    const bool slow = is_zero(speed) || compare(speed, kSlow) < 0;
    const bool offset = steer.offset_mode != 0 && (tables.offset_switch == 2 || (slow && tables.offset_switch == 1));
    if (offset) {
        for (int i = 0; i < n; ++i) {
            if (!front(i)) continue;
            const F a = extra.tire.steer_offset[i];
            // In offset mode 2 the stored offset is a whole angle, so the wheel's steer comes off
            // it first; in mode 1 it is already relative to the wheel.
            const F d = steer.offset_mode == 2 ? neg(sub(a, car.w[i].steer)) : steer.offset_mode == 1 ? neg(a) : F{};
            // The lever indexes limits, gains and dampings as one run of six, so lever 3 reads
            // offset_gain[1].
            const std::uint8_t lever = layout.wheel_lever(i);
            F t{};
            if (lever <= 1) t = steer.offset_limit[lever];
            else if (lever <= 3) t = steer.offset_gain[lever - 2];
            else if (lever <= 5) t = steer.offset_damping[lever - 4];
            h = add(h, mul(m.offset[0], pedal_curve(m.offset_curve, div(d, t), nullptr)));
            h = sub(h, mul(extra.steer.offset_rate[i], m.offset[1]));
        }
        h = clamp(h, kMinusOne, kOne);
    }

    // An unchanged steering gives a zero that carries the gain's sign, as the product would.
    const F damping = current == previous ? F{m.steering[0].bits & 0x80000000u}
                                          : mul(whole((current - previous) * 60), m.steering[0]);
    const F wv = add(h, damping);
    const F centred = clamp(car.steer_cmd, neg(m.steering[2]), m.steering[2]);
    const F gg = add(wv, mul(centred, m.steering[1]));

    F align{};
    for (int i = 0; i < n; ++i) {
        if (!front(i)) continue;
        const auto& w = car.w[i];
        // Turns the car's lateral axis by the wheel's steer and projects it on the ground normal,
        // whose y pairs with the car's z and whose negated z pairs with the car's y. A level car
        // on flat ground gets 0.
        const F c = torv::ee::cos(w.steer), s = torv::ee::sin(w.steer);
        const F ax = sub(mul(c, car.lat.x), mul(s, car.fwd.x));
        const F ay = sub(mul(c, car.lat.y), mul(s, car.fwd.y));
        const F az = sub(mul(c, car.lat.z), mul(s, car.fwd.z));
        const auto& normal = car.g[i].normal;
        const F q = add(add(add(F{}, mul(ax, normal.x)), mul(ay, neg(normal.z))), mul(az, normal.y));
        align = add(align, mul(q, w.load));
    }
    // A spring rate of 48999.996 gives a factor of 0.5, and 146999.98 gives 1.
    const F spring = div(add(car.p.susp[0].k, kSpringBias), kSpringScale);
    F j = add(gg, div(mul(mul(align, spring), m.gains[0]), car.p.xe54));
    // Replaces the whole sum near standstill. The force follows the steering command alone and
    // levels off at 5 degrees, where it is 0.5.
    if (slow && !offset) j = mul(clamp(car.steer_cmd, neg(kStandLimit), kStandLimit), kStandGain);

    j = clamp(j, kMinusOne, kOne);
    if (k3) {
        if ((race.rough & 1) == 0)
            extra.force_device_bytes = {m.bytes[0], m.bytes[1], m.bytes[2]};
        if (race.damping != 0) {
            // With averaging, the change is taken from the midpoint of the current and last pad
            // steering: 300 after 100 gives 300 - 200 = 100.
            const std::int32_t delta =
                race.average == 1 ? current - (current + in.pad_steer_last[0]) / 2 : current - previous;
            if (delta != 0) {
                const F f = torv::sim::exact::lookup_bisect(m.rate_table.n, m.rate_table.x.data(),
                                                            m.rate_table.y.data(), whole(std::abs(delta)));
                // The factor applies only while the force has the sign of the steering change;
                // otherwise the force stays as it is.
                if ((delta > 0 && positive(j)) || (delta < 0 && negative(j))) j = mul(j, f);
            }
        }
    }

    const std::uint8_t fade = extra.force_fade_steps;
    // Count 30 gives no force, 29 gives 1/30 and 1 gives 29/30; from 0 on the force is whole.
    if (fade != 0) {
        extra.force_fade_steps = static_cast<std::uint8_t>(fade - 1);
        j = mul(j, fade == 30 ? F{} : mul(whole(30 - fade), kThirtieth));
    }
    extra.steer_force = mul(j, k127);
    // Subtracts in 64 bits so that no converted integer can overflow. A force of 100 gives byte
    // 28, and -100 gives 228.
    const std::int64_t out = 128 - std::int64_t{torv::ee::to_int(extra.steer_force)};
    extra.steer_force_byte = static_cast<std::uint8_t>(out & 0xFF);
}

} // namespace kelv::sim::rules
