/*
 * Fills a Tables value from the console program's bytes, turning them into console floats, ramps
 * and bounded indices. Tables::load does this in one pass through a small reader that addresses
 * bytes relative to the tuning block, and Ramp::at later evaluates the ramps built there. Switch
 * bytes are read before the values they gate, because a switched-off feature gets zeros in place
 * of the struct's defaults.
 */
#include "game/sim/ai/tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

#include <algorithm>

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

namespace {

using torv::ee::constants::kHundred;
constexpr std::uint32_t kTuning = 0x623FB8u;
constexpr std::uint32_t kDefaultBlocks = 0x623DC0u;
constexpr std::uint32_t kPrepareOrder = 0x624018u;
constexpr std::uint32_t kFallbacks = 0x624030u;
constexpr std::uint32_t kDefaultPace = 0x622080u;
constexpr std::uint32_t kPaceShift = 0x622088u;
constexpr std::uint32_t kPaceBraking = 0x622090u;
constexpr std::uint32_t kPaceCorner = 0x622098u;
constexpr std::uint32_t kPaceThird = 0x6220A0u;
constexpr std::uint32_t kVariety = 0x620DE9u;
constexpr std::uint32_t kRawExcess = 0x620DE7u;

// Holds only a reference, so it must not outlive the Program. The multiplying readers and the
// dividing ones can round differently in the last bit, so they are not interchangeable.
struct Reader {
    const Program& p;
    std::uint8_t at(std::uint32_t offset) const { return p.b(kTuning + offset); }
    F whole(std::uint32_t offset) const { return from_int(at(offset)); }
    F scaled(std::uint32_t offset, std::uint32_t bits) const {
        const std::uint8_t v = at(offset);
        return v == 0 ? F{} : mul(from_int(v), F{bits});
    }
    F tenth(std::uint32_t offset) const { return scaled(offset, kTenthBits); }
    F percent(std::uint32_t offset) const { return scaled(offset, kPercentBits); }
    F hundredth(std::uint32_t offset) const { return div(from_int(at(offset)), kHundred); }
    // The byte stores a magnitude and the sign is added here: 25 reads as -0.25.
    F minus_hundredth(std::uint32_t offset) const { return div(-from_int(at(offset)), kHundred); }
};

} // namespace

// Both end checks come before the division, so it runs only for x strictly between x0 and x1 and a
// ramp with x0 equal to x1 never divides by zero. From (0.2, -0.1) to (0.6, -0.3), x = 0.4 gives
// -0.2.
F Ramp::at(F x) const {
    if (compare(x0, x) >= 0) return y0;
    if (compare(x, x1) >= 0) return y1;
    return add(y0, div(mul(sub(y1, y0), sub(x, x0)), sub(x1, x0)));
}

Tables Tables::load(const Program& program) {
    Tables t;
    // Any other edition returns the member defaults, with loaded still false.
    if (!program.full_game) return t;
    t.loaded = true;
    t.japan = program.release == Release::japan;

    const Reader r{program};
    Tuning& u = t.tuning;
    u.pedal_direct = r.at(0x00);
    u.steer_law = r.at(0x02);
    u.wheel_gain = r.whole(0x09);
    u.yaw_boost = r.whole(0x0A);
    u.track_gain = r.tenth(0x0B);
    u.offset_gain = r.tenth(0x0C);
    u.heading_gain = r.tenth(0x0D);
    u.rate_damping = r.tenth(0x10);
    u.wheel_damping = r.tenth(0x11);
    u.yaw_damping = r.tenth(0x12);
    u.track_damping = r.tenth(0x13);
    u.offset_damping = r.tenth(0x14);
    u.heading_damping = r.tenth(0x15);
    u.offset_limit = r.percent(0x1C);
    u.blend_hold = r.at(0x24);
    u.blend_rate = r.tenth(0x25);
    const bool aim_on = r.at(0x28) != 0;
    // Packs three switches into bits 1, 2 and 4: nonzero bytes at 0x28 and 0x2A give 5. The aim
    // gains need the first switch, while shift_rate and lat_limit need any one of the three.
    u.aim_flags = static_cast<std::uint8_t>((aim_on ? 1 : 0) | (r.at(0x29) != 0 ? 2 : 0) | (r.at(0x2A) != 0 ? 4 : 0));
    u.aim_gain[0] = aim_on ? r.tenth(0x2B) : F{};
    u.aim_gain[1] = aim_on ? r.tenth(0x2C) : F{};
    u.shift_rate = u.aim_flags != 0 ? r.tenth(0x2D) : F{};
    u.lat_limit = u.aim_flags != 0 ? r.tenth(0x2E) : F{};
    u.lat_limit_on = r.at(0x30);
    u.lat_low = u.lat_limit_on != 0 ? r.percent(0x31) : F{};
    u.lat_high = u.lat_limit_on != 0 ? r.percent(0x32) : F{};
    u.side_slowdown = r.at(0x34);
    u.side_slowdown_share = r.percent(0x35);
    u.corner_draw = r.at(0x38);
    u.braking_draw = r.at(0x3F);
    // The low and high ramps share their x range and differ in their y values: the low one is at
    // or below zero, the high one at or above it. A draw between them therefore spans zero at any
    // x.
    u.corner_low = {r.hundredth(0x39), r.hundredth(0x3A), r.minus_hundredth(0x3B), r.minus_hundredth(0x3C)};
    u.corner_high = {r.hundredth(0x39), r.hundredth(0x3A), r.hundredth(0x3D), r.hundredth(0x3E)};
    u.braking_low = {r.hundredth(0x40), r.hundredth(0x41), r.minus_hundredth(0x42), r.minus_hundredth(0x43)};
    u.braking_high = {r.hundredth(0x40), r.hundredth(0x41), r.hundredth(0x44), r.hundredth(0x45)};
    u.brake_factor_scale = r.hundredth(0x46);
    for (std::uint32_t k = 0; k < 4; ++k) u.line_set_percent[k] = r.at(0x20 + k);

    for (std::uint32_t b = 0; b < 2; ++b)
        for (std::uint32_t k = 0; k < 64; ++k) t.default_blocks[b][k] = program.b(kDefaultBlocks + 64 * b + k);
    // The signed cast matters: byte 0xFF must become -1, the mark that ends a row.
    for (std::uint32_t row = 0; row < 8; ++row)
        for (std::uint32_t k = 0; k < 6; ++k)
            t.line_fallbacks[row][k] = static_cast<std::int8_t>(program.b(kFallbacks + 6 * row + k));
    // Clamping to 7 keeps each entry a valid row of line_fallbacks, but repeated entries are not
    // removed.
    for (std::uint32_t k = 0; k < 8; ++k)
        t.prepare_order[k] = std::min<std::uint8_t>(program.b(kPrepareOrder + k), 7);
    for (std::uint32_t l = 0; l < 5; ++l) {
        PaceLevel& level = t.pace_levels[l];
        const std::int32_t s = static_cast<std::int8_t>(program.b(kPaceShift + l));
        // A signed percentage change on a base of 128, cut to a whole number: s = 0 gives 128 and
        // s = -10 gives 115. The result fits the byte for s from -100 to 99.
        level.shift_factor = static_cast<std::uint8_t>((12800 + 128 * s) / 100);
        level.braking = div(from_int(program.b(kPaceBraking + l)), kHundred);
        level.corner = div(from_int(program.b(kPaceCorner + l)), kHundred);
        // Also a signed percentage, here around 100: -20 gives 0.8, and -100 gives plain zero
        // without dividing.
        const std::int32_t third = static_cast<std::int8_t>(program.b(kPaceThird + l)) + 100;
        level.third = third == 0 ? F{} : div(from_int(third), kHundred);
    }
    // The limit of 4 keeps both defaults inside the five entries of pace_levels.
    t.default_pace[0] = std::min<std::uint8_t>(program.b(kDefaultPace), 4);
    t.default_pace[1] = std::min<std::uint8_t>(program.b(kDefaultPace + 1), 4);
    t.variety = program.b(kVariety);
    t.raw_excess = program.b(kRawExcess);
    return t;
}

} // namespace kelv::sim::ai
