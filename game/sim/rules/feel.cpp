/*
 * Turns byte settings from the program image into console floats, then uses some of them to shape
 * the engine's sound levels. feel_tables gathers everything once into a FeelTables, and
 * engine_sound reads cues 25 to 28 from it. engine_sound works on the torques, turbo load, spool
 * and blow-off that the engine step left in the car, so it belongs after that step. It scales
 * spool and blow-off in place, and a repeated call would scale them again.
 */
#include "game/sim/rules/feel.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"
#include "game/sim/rules/slide.h"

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
using torv::ee::constants::kTenth;
using torv::ee::constants::kTenthDegree;
using torv::ee::constants::kTen;
using torv::ee::constants::kHundred;
using torv::ee::constants::kTenKmh;
using torv::ee::constants::kGravity;
constexpr F kCueSpan{0x4482E651u};     // 1047.1974
using torv::ee::constants::kRpmToRad; // 0.10471974: rpm to rad/s
constexpr F kLevel{0x42FE0000u};       // 127.0
constexpr F kDriveShare{0x3F199999u};  // 0.59999996
constexpr F kDriveFloor{0x3ECCCCCCu};  // 0.39999998

constexpr std::uint32_t kFollowSpringAt = 0x69F4C8;
constexpr std::uint32_t kFollowDampingAt = 0x69F4D0;
// Ten sway bytes start here and end right where the jolt bytes begin.
constexpr std::uint32_t kSwayAt = 0x6202B0;
constexpr std::uint32_t kJoltAt = 0x6202BA;

F b(std::uint8_t v) { return from_int(v); }
F tenths(std::uint8_t v) { return div(b(v), kTen); }
F hundredths(std::uint8_t v) { return div(b(v), kHundred); }
F kmh10(std::uint8_t v) { return mul(b(v), kTenKmh); }
// Two divisions round differently from one by 1000, so keep both; 50 gives 0.05.
F q(std::uint8_t v) { return div(div(b(v), kTen), kHundred); }
constexpr F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }

// Halfway from the level toward n (at most 127), truncating toward zero; the low byte kept.
std::uint8_t toward(std::uint8_t level, std::int32_t n) {
    // From 0 toward 127 the level goes 63, 95, 111 and settles at 126, because (126 + 127) / 2
    // truncates.
    return static_cast<std::uint8_t>((level + std::min(n, 127)) / 2);
}

} // namespace

SwayConstants sway_constants(const std::uint8_t* t) {
    SwayConstants s;
    // Bytes 0 and 5 are left out: they are the pitch and roll switches, which feel_tables reads
    // itself.
    s.pitch_limit = mul(b(t[1]), kTenthDegree);
    s.pitch_gain = mul(b(t[2]), kTenth);
    s.pitch_spring = b(t[3]);
    s.pitch_damping = b(t[4]);
    s.roll_limit = mul(b(t[6]), kTenthDegree);
    s.roll_gain = mul(b(t[7]), kTenth);
    s.roll_spring = b(t[8]);
    s.roll_damping = b(t[9]);
    return s;
}

// p must be readable up to byte 41. Entries 0 and 6 share the factor from p[14]: with p[14] = 20
// and p[15] = 50, entry 0 is 2 × 0.05² = 0.005.
std::array<F, 32> cue_table(const std::uint8_t* p) {
    std::array<F, 32> c{};
    c[0] = mul(mul(tenths(p[14]), q(p[15])), q(p[15]));
    c[1] = kmh10(p[16]);
    c[2] = kmh10(p[17]);
    c[3] = from_int(p[18] * 100);
    c[4] = from_int(p[19] * 100);
    c[5] = tenths(p[20]);
    c[6] = mul(mul(tenths(p[14]), q(p[22])), q(p[22]));
    c[7] = kmh10(p[23]);
    c[8] = kmh10(p[24]);
    c[9] = hundredths(p[25]);
    c[10] = hundredths(p[26]);
    c[11] = tenths(p[27]);
    c[12] = hundredths(p[6]);
    c[13] = hundredths(p[7]);
    c[14] = hundredths(p[8]);
    c[15] = kmh10(p[9]);
    c[16] = kmh10(p[10]);
    c[17] = hundredths(p[11]);
    c[18] = hundredths(p[12]);
    c[19] = tenths(p[13]);
    c[20] = hundredths(p[0]);
    c[21] = hundredths(p[1]);
    c[22] = mul(b(p[2]), kGravity);
    // Must be set before entry 23, which subtracts it; the array starts at zero, so swapping the
    // two would lose the offset without an error.
    c[24] = tenths(p[4]);
    c[23] = div(sub(tenths(p[3]), c[24]), kCueSpan);
    c[25] = hundredths(p[28]);
    c[26] = hundredths(p[29]);
    c[27] = hundredths(p[30]);
    c[28] = tenths(p[31]);
    c[29] = hundredths(p[38]);
    c[30] = hundredths(p[40]);
    c[31] = hundredths(p[41]);
    return c;
}

FeelTables feel_tables(const Program& program) {
    FeelTables t{};
    t.follow_spring = F{program.u32(kFollowSpringAt)};
    t.follow_damping = F{program.u32(kFollowDampingAt)};
    t.pitch_sway_on = program.b(kSwayAt);
    t.roll_sway_on = program.b(kSwayAt + 5);
    std::array<std::uint8_t, 10> sway{};
    for (std::uint32_t k = 0; k < sway.size(); ++k) sway[k] = program.b(kSwayAt + k);
    t.sway = sway_constants(sway.data());
    const std::array<std::uint8_t, kSlideBlockSize> block = slide_block(program);
    t.cues = cue_table(effect_bytes(block.data()).data() + kCueBytesAt);
    for (std::uint32_t k = 0; k < t.jolt_bytes.size(); ++k) t.jolt_bytes[k] = program.b(kJoltAt + k);
    return t;
}

void engine_sound(torv::sim::exact::Car& car, const FeelTables& t, std::uint8_t kind, int mode) {
    if (mode != 3) {
        car.blowoff = kZero;
        car.turbo_spool = 0;
        car.x4e4 = car.x4e5 = 0;
        return;
    }
    const F idle = mul(from_int(car.p.e.idle), kRpmToRad);
    // Below idle a kind 3 car loses both levels, but its spool and blow-off stay as they were.
    if (kind == 3 && car.omega < idle) {
        car.x4e4 = car.x4e5 = 0;
        return;
    }
    // Without a turbocharger engine_torque stores the plain throttle here, so this load works for
    // either engine.
    F l = car.turbo_load;
    if (l > kOne) l = kOne;
    // h is the throttle at which drive and friction cancel. With friction 50 and full torque 200
    // it is 0.2; k is then 1 at full load, 0.2 at balance and 0.4 with the throttle shut.
    const F h = div(car.torque_friction, add(car.torque_friction, car.torque_wot));
    const F big_h = sub(l, h);
    F k = add(abs_of(big_h), h);
    if (car.clutch != 1) k = mul(k, kHalf);
    if (kind == 3 && !torv::ee::is_zero(k)) k = mul(k, kHalf);
    car.x4e4 = toward(car.x4e4, torv::ee::to_int(mul(mul(k, kLevel), t.cues[25])));
    // Rescales the load above balance to 0 to 1; at or below balance it is 0.
    const F u = div(torv::ee::max(big_h, kZero), sub(kOne, h));
    const F y = sub(kOne, u);
    const F y2 = mul(y, y);
    const F y4 = mul(y2, y2);
    const F y8 = mul(y4, y4);
    // z is y to the 16th, so the level climbs steeply just above balance: u = 0 gives 0.4, u = 0.1
    // already about 0.89, and u = 1 about 1.
    const F z = mul(y8, y8);
    F e = add(mul(sub(kOne, z), kDriveShare), kDriveFloor);
    if (kind == 3 && !torv::ee::is_zero(e)) e = mul(e, kHalf);
    car.x4e5 = toward(car.x4e5, torv::ee::to_int(mul(mul(e, kLevel), t.cues[26])));
    // The cap of 127 is applied before the cast, so a large cue cannot wrap the byte.
    car.turbo_spool = static_cast<std::uint8_t>(std::min(torv::ee::to_int(mul(b(car.turbo_spool), t.cues[27])), 127));
    car.blowoff = mul(car.blowoff, t.cues[28]);
}

} // namespace kelv::sim::rules
