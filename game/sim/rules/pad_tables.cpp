/*
 * Reads tuning bytes at fixed program addresses and turns them into console floats, mostly through
 * `times`, which multiplies a whole number by a unit factor. Where a zero byte would divide by
 * zero or leave a limit empty, a fixed default takes its place. The sections do not depend on each
 * other's results, though some share bytes, as the follower speeds and their flags do.
 */
#include "game/sim/rules/pad_tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

#include <utility>

namespace kelv::sim::rules {

namespace {

using torv::ee::from_int;
using torv::ee::mul;

using torv::ee::constants::kDegree;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kTenth;
using torv::ee::constants::kKmh;
using torv::ee::constants::kTenthDegree;
using torv::ee::constants::kOne;
using torv::ee::constants::kSixty;
using torv::ee::constants::kHundred;
constexpr F kNineHundred{0x44610000u};
constexpr F k4096{0x45800000u};
using torv::ee::constants::kPadUnit;
constexpr F kRatioZero = kPadUnit; // 1/4096
using torv::ee::constants::kTenKmh;
constexpr F kLeastAidSpeed = kTenKmh; // 10 km/h
using torv::ee::constants::kTwoPi;

F times(std::int32_t v, F factor) { return mul(from_int(v), factor); }

} // namespace

PadTables pad_tables(const Program& program, std::uint8_t kind) {
    PadTables t{};
    if (!program.full_game) return t;
    const auto b = [&program](std::uint32_t a) { return std::int32_t{program.b(a)}; };

    t.wheel_slew = times(b(0x62216C), kDegree);
    t.least_lock[0][0] = times(b(0x62216D), kDegree);
    t.least_lock[0][1] = times(b(0x62216E), kDegree);
    t.least_lock[1][0] = F{program.u32(0x620254)};
    t.least_lock[1][1] = F{program.u32(0x620258)};

    const std::uint32_t ratio_at[3] = {0x622171, 0x622174, 0x622172};
    for (int r = 0; r < 3; ++r) {
        const std::int32_t v = b(ratio_at[r]);
        // A zero byte would divide by zero, so it gets 1/4096, the same ratio a byte of 15 works
        // out to: 900 / (15 x 60 x 4096).
        t.kind6_ratio[r] = v == 0 ? kRatioZero : torv::ee::div(kNineHundred, mul(from_int(v * 60), k4096));
    }

    t.analog_jump = times(b(0x622114), kHundredth);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::int32_t v = b(0x622124 + i);
        // A byte of 10 gives 100 / (10 x 60), about 0.167; a byte of 1 would give 1.67 and is held
        // at 1. Zero gives 1 without dividing.
        t.ramps[i] = v == 0 ? kOne : torv::ee::min(torv::ee::div(kHundred, mul(from_int(v), kSixty)), kOne);
    }

    const std::uint32_t setting_at[9] = {0x622121, 0x622136, 0x622132, 0x62219A, 0x62219B,
                                         0x6221BA, 0x6221BB, 0x6221DA, 0x6221DB};
    for (int i = 0; i < 9; ++i) t.settings[i] = program.b(setting_at[i]);

    const std::uint32_t curve_at[3] = {0x622175, 0x62217C, 0x622180};
    // The kind sits at the listed address and the percentage in the byte after it.
    for (int i = 0; i < 3; ++i)
        t.pedal_curves[i] = pedal_curve_of(program.b(curve_at[i]), b(curve_at[i] + 1));

    const std::uint32_t gain_at[3] = {0x622137, 0x622133, 0x622139};
    for (int i = 0; i < 3; ++i) t.gains[i] = times(b(gain_at[i]), kHundredth);

    for (std::uint32_t i = 0; i < 2; ++i) {
        const F v = times(b(0x62213A + i) * 10, kKmh);
        // A byte of 6 means 60 km/h, and zero falls back to 10 km/h.
        t.aid_speeds[i] = torv::ee::is_zero(v) || torv::ee::compare(v, kLeastAidSpeed) < 0 ? kLeastAidSpeed : v;
    }

    t.active_on = kind == 2 ? 0u : program.b(0x62213C);
    t.active_gain = times(b(0x62213D), kTenth);
    // Read as signed: a byte of 0xF6 is -10 and gives -0.1.
    t.active_damping = times(static_cast<std::int8_t>(program.b(0x62213E)), kHundredth);
    t.active_max = times(b(0x62213F), kTenthDegree);
    t.active_mode = program.b(0x622140);
    const std::int32_t window = b(0x622141);
    // A zero byte stands for a whole turn, not for an empty window.
    t.active_window = window == 0 ? kTwoPi : times(window, kDegree);

    const bool side_gains = program.b(0x622120) != 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Gains 4 and 5 count only when the switch byte is set; otherwise they are zero.
        const bool kept = i < 4 || side_gains;
        t.follower_gains[i] = kept ? from_int(b(0x62212C + i)) : F{};
    }
    t.follower_gains[6] = times(b(0x622134), kTenth);
    t.follower_gains[7] = times(b(0x622135), kTenth);
    for (std::uint32_t i = 0; i < 12; ++i) {
        t.follower_rates[i] = times(b(0x62214C + i), kDegree);
        t.follower_fast_rates[i] = times(b(0x62215C + i), kDegree);
    }
    // Compares the raw bytes behind follower_speeds[i] and follower_speeds[i + 2]; equal bytes
    // give 0.
    t.follower_fast[0] = b(0x622146) < b(0x622148) ? 1u : 0u;
    t.follower_fast[1] = b(0x622147) < b(0x622149) ? 1u : 0u;
    for (std::uint32_t i = 0; i < 4; ++i) t.follower_speeds[i] = times(b(0x622146 + i), kKmh);

    int n = 0;
    // The runs of 4, 5 and 6 floats fill the 15 places of `lean` exactly, so a changed count has
    // to keep that total.
    for (const auto& [at, count] : {std::pair{0x620730u, 4u}, std::pair{0x620748u, 5u}, std::pair{0x62078Cu, 6u}})
        for (std::uint32_t i = 0; i < count; ++i) t.lean[n++] = F{program.u32(at + 4 * i)};

    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::int32_t s = static_cast<std::int8_t>(program.b(0x622088 + i));
        // A signed percentage around 128: 0 gives 128, 50 gives 192 and -50 gives 64. The
        // multiplication must come before the division, since 32 / 25 alone is 1 in whole numbers.
        t.pace_bytes[i] = static_cast<std::uint8_t>(((s + 100) * 32 / 25) & 0xFF);
    }
    return t;
}

} // namespace kelv::sim::rules
