/*
 * Turns the tuning bytes of a computer driver's line set into the float parameters it drives by,
 * then puts the driver in its starting state. Setup decodes the bytes into a local parameter set,
 * adds terms from the car's record, applies the event's pace percentages and a spread keyed to the
 * entry number, and stores the result in one assignment. Pace level, random value and start phase
 * follow, and a forelap step runs last when enabled. The spread involves no random draw, so equal
 * inputs give equal drivers.
 */
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aid_tables.h"

#include <algorithm>

// A driver's parameters from its line set's 128 bytes, the event's pace bytes and the tables.

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;

namespace {

using torv::ee::constants::kOne;
using torv::ee::constants::kHundred;
constexpr F kPercent{kPercentBits};
using torv::ee::constants::kKmh;
using torv::ee::constants::kDegree;
constexpr F kAeroShare{0x3F4CCCCCu}; // 0.8
constexpr F kStartSpeed{0x41055553u};
constexpr std::uint8_t kAeroKind = 7;

// bN x k, 0 for a zero byte.
F scaled(std::uint8_t b, F k) { return b == 0 ? F{} : mul(from_int(b), k); }

} // namespace

// One step of the familiar C library rand generator, seeded with entry + 1 and folded into a
// single expression. Entry 0 gives 1103527590 >> 16 = 16838, the same value returned when control
// is not 2.
std::uint16_t Field::first_random(const Driver& d) {
    if (d.control != 2) return 16838;
    const std::uint32_t e = static_cast<std::uint32_t>(d.entry);
    return static_cast<std::uint16_t>(((e * 1103515245u + 1103527590u) >> 16) & 0x7FFFu);
}

// The clamp applies to the table lookup alone: level 6 reads row 4, while d.pace_level holds 6.
void Field::set_pace_level(Driver& d, int level) {
    const PaceLevel& p = tables.pace_levels[static_cast<std::size_t>(std::clamp(level, 0, 4))];
    d.pace_level = level;
    d.pace_braking = p.braking;
    d.pace_corner = p.corner;
    d.shift_factor = p.shift_factor;
}

void Field::setup(Driver& d) {
    const Tuning& u = tables.tuning;
    const std::size_t s = static_cast<std::size_t>(d.line_set) & 3u;
    // Reset to one first, since the percentages below multiply into these and would compound if
    // setup ran again.
    d.skill = {kOne, kOne, kOne};

    // Zero-filled because the default block supplies just 64 bytes; the rest must read as zero.
    std::array<std::uint8_t, course::kAiBlockBytes> b{};
    if (blocks[s].present)
        b = blocks[s].bytes;
    else
        std::copy_n(tables.default_blocks[view_->loose() != 0 ? 1 : 0].begin(), 64, b.begin());

    Params p;
    p.brake_factor = mul(scaled(b[0], kPercent), u.brake_factor_scale);
    p.speed_scale = scaled(b[1], kPercent);
    // Centred on 100: a byte of 90 gives -10 x kKmh.
    p.speed_offset = b[2] != 100 ? mul(from_int(b[2] - 100), kKmh) : F{};
    p.steer_gain = mul(from_int(5 * b[3]), kPercent);
    p.sat_throttle = scaled(b[4], kPercent);
    p.sat_brake = scaled(b[5], kPercent);
    p.look_speed = div(kOne, mul(from_int(2 * b[6]), kKmh));
    p.look_min = from_int(b[7]);
    p.look_max = from_int(b[8]);
    p.front_weight = scaled(b[14], kPercent);
    p.corner_bonus = scaled(b[15], kKmh);
    p.steer_rate = mul(from_int(10 * b[16]), kDegree);
    p.pit_speed = mul(from_int(b[18] == 0 ? 80 : b[18]), kKmh);
    p.bonus_ticks = 10 * b[17];
    p.aids = rules::driver_block(std::span<const std::uint8_t, rules::kDriverRecordBytes>(b.data(), rules::kDriverRecordBytes));

    // Line aim needs both bytes nonzero. A line set percent of 0 counts as unset and, like 100,
    // leaves the speed unscaled.
    if (b[28] != 0 && b[29] != 0) {
        p.line_aim = true;
        p.aim_angle = mul(from_int(b[28]), kDegree);
        const F v = mul(from_int(b[29]), kKmh);
        const std::uint8_t percent = u.line_set_percent[s];
        p.aim_speed = percent != 0 && percent != 100 ? mul(v, div(from_int(percent), kHundred)) : v;
    }
    if (b[27] == 32)
        for (std::size_t k = 0; k < 3; ++k)
            if (b[32 + k] != 0 && b[32 + k] != 100) p.surface_grip[k] = div(from_int(b[32 + k]), kHundred);

    const std::size_t car = static_cast<std::size_t>(d.car);
    // A negative car index becomes huge in the cast, so this one test also rejects it before any
    // record is read.
    const bool has_car = car < view_->size();
    if (has_car) {
        const torv::sim::exact::Car& rec = view_->record(car);
        const F w = rec.p.weight;
        if (!torv::ee::is_zero(w)) {
            p.downforce = div(add(rec.p.downforce_coef[0], rec.p.downforce_coef[1]), w);
            const Extra& extra = view_->extra(car);
            if (extra.body.x1077 == kAeroKind && !tables.japan)
                p.grip_bonus = div(mul(extra.chassis.aero_term, kAeroShare), w);
        }
    }

    const std::int32_t t = pace.line_pace[s];
    std::int32_t a = pace.line_pace[4 + s] == 0 ? 100 : pace.line_pace[4 + s];
    std::int32_t w = pace.line_pace[8 + s] == 0 ? 100 : pace.line_pace[8 + s];
    std::int32_t o = 0;
    // Entry 4, with both draws 0, loses 7 points from a, takes -6 as o, keeps w, and has its steer
    // gain scaled by 103%.
    if (tables.variety != 0 && d.control == 2) {
        const std::int64_t e = d.entry;
        if (u.braking_draw == 0 || tables.japan) a -= static_cast<std::int32_t>(7 * (e % 3));
        if (u.corner_draw == 0 || tables.japan) {
            o = static_cast<std::int32_t>(-2 * ((7 * e) % 5));
            w -= static_cast<std::int32_t>(4 * (e % 2));
        }
        p.steer_gain = mul(p.steer_gain, mul(from_int(static_cast<std::int32_t>(97 + 3 * ((e + 1) % 3))), kPercent));
    }
    // Can only lower the throttle: 0 or anything from 100 up leaves the Params default.
    if (t >= 1 && t < 100) p.throttle_scale = mul(from_int(t), kPercent);
    if (a != 100) d.skill[1] = mul(d.skill[1], mul(from_int(a), kPercent));
    if (w != 100) d.skill[0] = mul(d.skill[0], mul(from_int(w), kPercent));
    if (o != 0) p.speed_offset = add(p.speed_offset, mul(from_int(o), kKmh));
    d.params = p;

    set_pace_level(d, tables.default_pace[1]);
    d.overtaking = pace.solo == 0;
    d.random = first_random(d);

    d.start_phase = 1;
    if ((d.control == 1 || d.control == 2) && pace.staggered == 1 && view_->loose() == 0 && has_car &&
        compare(view_->record(car).speed, kStartSpeed) <= 0)
        d.start_phase = pace.start_code;

    // Comes last so that it works on a driver whose parameters and start phase are already set.
    if (forelap) forelap_setup(d);
}

} // namespace kelv::sim::ai
