/*
 * Unpacks the driving aids' settings from bytes into the values that the aid rules use. aid_tables
 * reads the race-wide constants from the program, while aid_block converts one car's packed bytes;
 * driver_block only reorders a driver record and hands it to aid_block, so both sources follow the
 * same scaling and on/off rules. The small queries then answer from those results which aids count
 * as on and which tyre record a wheel uses. Nothing is kept between calls.
 */
#include "game/sim/rules/aid_tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::from_int;
using torv::ee::mul;

using torv::ee::constants::kOne;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kTenth;
using torv::ee::constants::kHundred;

// b/100, +0 for a zero byte.
F hundredths(std::uint8_t b) { return b != 0 ? mul(from_int(b), kHundredth) : F{}; }
F tenths(std::uint8_t b) { return b != 0 ? mul(from_int(b), kTenth) : F{}; }

} // namespace

AidTables aid_tables(const Program& program) {
    AidTables t;
    const auto b = [&](std::uint32_t a) { return program.b(a); };
    t.oversteer_angle_low = b(0x620DB5);
    t.oversteer_gain_low = b(0x620DB7);
    t.steer_relief_front = b(0x620DBE);
    t.brake_curve_front = b(0x620DED);
    t.oversteer_angle_high = b(0x620DB6);
    t.oversteer_gain_high = b(0x620DB8);
    t.steer_relief_rear = b(0x620DBF);
    t.brake_curve_rear = b(0x620DEE);
    t.steer_relief_angle = b(0x620DBD);
    t.tcs_mode = b(0x620DEF);
    t.understeer_scaled = b(0x620E0C);
    t.oversteer_scaled = b(0x620E0D);
    t.understeer_filtered = b(0x620E0E);
    t.oversteer_filtered = b(0x620E0F);
    t.ascc_throttle_cut = b(0x620E10);
    t.tcs_speed_ramp = b(0x620E1E);
    t.tcs_ramp_low = b(0x620E1F);
    t.tcs_ramp_high = b(0x620E20);
    t.tcs_ramp_boost = b(0x620E21);
    // These three words are taken as float bits, unlike the byte settings around them, which stay
    // raw integers here.
    t.ascc_throttle_gain = F{program.u32(0x6202A0)};
    t.understeer_scale = F{program.u32(0x6202A4)};
    t.oversteer_scale = F{program.u32(0x6202A8)};
    t.ascc_understeer_counts = b(0x6224A6);
    t.ascc_understeer_on_throttle = b(0x6224A7);
    t.ascc_e_quiet = b(0x6224A8);
    std::array<std::int8_t, 5> classes{};
    // The cast makes the bytes signed, so 0xF6 is -10 and gives a factor of 0.9 instead of 3.46.
    for (std::uint32_t k = 0; k < 5; ++k) classes[k] = static_cast<std::int8_t>(b(0x6220A0 + k));
    t.tcs_class_factor = tcs_classes(classes.data());
    t.tcs_filter_kept = program.release == Release::japan;
    return t;
}

// Reads five bytes from the pointer. The sum is made in int, so 127 + 100 cannot overflow the
// signed byte.
std::array<F, 5> tcs_classes(const std::int8_t* bytes) {
    std::array<F, 5> f{};
    for (int k = 0; k < 5; ++k) f[k] = torv::ee::div(from_int(bytes[k] + 100), kHundred);
    return f;
}

bool block_tcs_on(const Aids& aids) { return !torv::ee::is_zero(aids.tcs_gain); }

// on[0] or on[1] is enough alone. on[2] needs ascc_understeer_counts, and on[3] needs that and a
// zero ascc_e_quiet.
bool block_ascc_on(const Aids& aids, const AidTables& tables) {
    if (aids.on[0] != 0 || aids.on[1] != 0) return true;
    return tables.ascc_understeer_counts != 0 &&
           (aids.on[2] != 0 || (tables.ascc_e_quiet == 0 && aids.on[3] != 0));
}

std::uint8_t tire_index(const TireExtra& tire, const WheelLayout& layout, int wheel, std::uint8_t surface) {
    // An out-of-range surface falls back to entry 0 and is not wrapped: 25 reads entry 0, not
    // entry 1.
    return tire.tire_index[layout.end_of(wheel)][surface < kSurfaces ? surface : 0];
}

const TireCopy& indexed_tire(const TireExtra& tire, const WheelLayout& layout, int wheel, std::uint8_t surface) {
    // A stored number of 7 names record 1; code that uses tire_index directly must do this
    // reduction itself.
    return tire.tire[tire_index(tire, layout, wheel, surface) % kTireRecords];
}

Aids aid_block(const AidBytes& bytes) {
    Aids a;
    a.a_gain = hundredths(bytes.a_gain);
    a.a_thr = hundredths(bytes.a_thr);
    a.d_gain = hundredths(bytes.d_gain);
    // Two bits per aid, in the order a, d, c, e: 0x05 sets the first wheel flag of a and of d.
    const auto bit = [&](int k) { return static_cast<std::uint8_t>((bytes.wheel_bits >> k) & 1); };
    a.a_wheels = {bit(0), bit(1)};
    a.d_wheels = {bit(2), bit(3)};
    a.c_wheels = {bit(4), bit(5)};
    a.e_wheels = {bit(6), bit(7)};
    // An aid is on only with both a gain and a wheel bit; a gain byte of 50 without bits stores
    // 0.5 but leaves the flag 0. The flags follow the bit pairs: a, d, c, e.
    a.on[0] = !torv::ee::is_zero(a.a_gain) && (bit(0) | bit(1)) ? 1 : 0;
    a.on[1] = !torv::ee::is_zero(a.d_gain) && (bit(2) | bit(3)) ? 1 : 0;
    a.c_gain = hundredths(bytes.c_gain);
    a.c_thr = hundredths(bytes.c_thr);
    a.e_gain = hundredths(bytes.e_gain);
    a.on[2] = !torv::ee::is_zero(a.c_gain) && (bit(4) | bit(5)) ? 1 : 0;
    a.on[3] = !torv::ee::is_zero(a.e_gain) && (bit(6) | bit(7)) ? 1 : 0;
    a.tcs_lat_a = tenths(bytes.tcs_lat_a);
    a.tcs_lat_b = hundredths(bytes.tcs_lat_b);
    a.tcs_gain = tenths(bytes.tcs_gain);
    // Zero means unscaled, not off. 100 is set to kOne directly, so it does not depend on how 100
    // times a hundredth rounds.
    a.tcs_scale = bytes.tcs_scale == 0 || bytes.tcs_scale == 100 ? kOne : hundredths(bytes.tcs_scale);
    return a;
}

// The record's order differs from AidBytes: wheel_bits at 0x13 comes before d_gain at 0x14. Index
// 0x18 is the last one the fixed span holds.
Aids driver_block(std::span<const std::uint8_t, kDriverRecordBytes> r) {
    AidBytes b;
    b.a_gain = r[0x09];
    b.a_thr = r[0x0A];
    b.d_gain = r[0x14];
    b.wheel_bits = r[0x13];
    b.c_gain = r[0x15];
    b.c_thr = r[0x16];
    b.e_gain = r[0x17];
    b.tcs_lat_a = r[0x0B];
    b.tcs_lat_b = r[0x0C];
    b.tcs_gain = r[0x0D];
    b.tcs_scale = r[0x18];
    return aid_block(b);
}

// The neutral start of a step: factors of one, while wheel_add keeps its zeros because it is a
// sum, not a factor.
BrakeShares brake_shares() {
    BrakeShares s;
    s.brake = {kOne, kOne};
    s.slip = {kOne, kOne};
    s.wheel_slip = {kOne, kOne, kOne, kOne};
    s.wheel_brake = {kOne, kOne, kOne, kOne};
    return s;
}

} // namespace kelv::sim::rules
