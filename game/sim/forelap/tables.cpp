/*
 * Reads tuning values from the game program at fixed addresses and converts them from bytes and
 * raw words into the units the simulation uses. tables does most of the loading, and it sets
 * located only when the program is recognized. The smaller loaders fill separate sets for aids,
 * the step, wheel force, speed, feel and slide. statics, race_inputs and race_rules pass loaded
 * values on to the exact engine's input, and race_rules must follow race_inputs, which clears the
 * fields it sets.
 */
#include "game/sim/forelap/tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"
#include "game/sim/rules/hybrid.h"

#include <algorithm>
#include <cstring>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;

using torv::ee::constants::kThousandth;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kTenth;
using torv::ee::constants::kKmh; // 1/3.6
using torv::ee::constants::kDegree;
using torv::ee::constants::kTenthDegree;
using torv::ee::constants::kTwoPi;
constexpr F kG9800{0x46191FFFu}; // 9799.999
using torv::ee::constants::kOne;
using torv::ee::constants::kTen;
using torv::ee::constants::kSixty;
using torv::ee::constants::kHundred;
using torv::ee::constants::kQuarter;
constexpr F k900{0x44610000u};
constexpr F k4096{0x45800000u};
using torv::ee::constants::kPadUnit;
// Negative zero compares equal to zero, so a threshold of -0 still lets every negative value count
// as below it.
constexpr F kNegZero{0x80000000u};

F fl(std::int32_t v) { return from_int(v); }
// The bits are taken as a float without conversion, unlike fl, which converts an integer.
F word(const Program& p, std::uint32_t at) { return F{p.u32(at)}; }
std::uint32_t le32(const std::uint8_t* c) {
    return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}
std::int16_t s16(const Program& p, std::uint32_t at) {
    // The cast restores the sign: bytes FE FF give -2.
    return static_cast<std::int16_t>(p.b(at) | p.b(at + 1) << 8);
}
// The negative of float(10000 x v), or -0 for 0.
F negative_tens(std::uint8_t v) {
    // Flipping the sign bit negates the value, so 3 gives -30000.
    return v == 0 ? kNegZero : F{fl(10000 * std::int32_t{v}).bits ^ 0x80000000u};
}

} // namespace

// The block must hold at least 400 bytes, because the surface classes are read from 368 to 399.
Controls controls(const std::uint8_t* c) {
    Controls k;
    // A byte of 5 gives 100 / 300, about 0.33, while a byte of 1 would give 1.67 and is cut to 1.
    for (int i = 0; i < 6; ++i) k.ramp[i] = torv::ee::min(kOne, div(kHundred, mul(fl(c[20 + i]), kSixty)));
    k.pedal_floor = mul(fl(c[4]), kHundredth);
    k.lock_rate = mul(fl(c[84]), kDegree);
    // The first two locks are bytes in degrees; the last two are already floats and are taken bit
    // for bit.
    k.wheel_lock_min = {mul(fl(c[85]), kDegree), mul(fl(c[86]), kDegree), F{le32(c + 324)}, F{le32(c + 328)}};
    for (int i = 0; i < 2; ++i)
        k.wheel900_scale[i] = c[89 + i] == 0 ? kPadUnit : div(k900, mul(fl(60 * c[89 + i]), k4096));
    SteerFollow& f = k.follow;
    for (int d = 0; d < 2; ++d) {
        f.spring[d] = fl(c[28 + d]);
        f.centre[d] = fl(c[30 + d]);
        // One zero byte at 16 switches off the slip gain for both directions of d.
        f.slip_gain[d] = c[16] != 0 ? fl(c[32 + d]) : F{};
        f.damping[d] = mul(fl(c[36 + d]), kTenth);
        // Each d owns two neighbouring entries, 0 and 1 for the first and 2 and 3 for the second.
        for (int i = 2 * d; i < 2 * d + 2; ++i) {
            f.rate_low[i] = mul(fl(c[52 + i]), kDegree);
            f.return_rate_low[i] = mul(fl(c[56 + i]), kDegree);
            f.slip_rate_low[i] = mul(fl(c[60 + i]), kDegree);
        }
        // The bytes are compared before conversion, and the band counts as on only if its low end
        // is below its high end.
        f.band_on[d] = c[46 + d] < c[48 + d] ? 1 : 0;
        f.band_low[d] = c[46 + d] != 0 ? mul(fl(c[46 + d]), kKmh) : F{};
        f.band_high[d] = mul(fl(c[48 + d]), kKmh);
        for (int i = 2 * d; i < 2 * d + 2; ++i) {
            f.rate_high[i] = mul(fl(c[68 + i]), kDegree);
            f.return_rate_high[i] = mul(fl(c[72 + i]), kDegree);
            f.slip_rate_high[i] = mul(fl(c[76 + i]), kDegree);
        }
    }
    std::copy_n(c + 368, 32, k.surface_class.begin());
    // The three prefilter records lie 32 bytes apart, each with its order byte followed by its
    // gain.
    k.prefilter_order = {c[130], c[162], c[194]};
    k.prefilter_gain = {c[131], c[163], c[195]};
    k.throttle_curve = rules::pedal_curve_of(c[100], c[101]);
    k.brake_curve = rules::pedal_curve_of(c[104], c[105]);
    return k;
}

Tables tables(const Program& p) {
    Tables t;
    // These two defaults are set before the check, so they also hold for a program that is not
    // recognized.
    t.drive.shift_override = 1;
    t.drive.down_rpm_pedal = 5;
    if (!ForelapProgram::locate(p).recognized) return t;
    t.located = 1;
    std::array<std::uint8_t, 8> slip{};
    for (std::uint32_t k = 0; k < 8; ++k) slip[k] = p.b(0x50328C + k);
    t.slip = rules::slip_bytes(slip);
    for (std::uint32_t k = 0; k < 3; ++k) t.tire_bytes[k] = p.b(0x5032EC + k);
    // Rows start 84 bytes apart, whatever number of bytes is copied from each.
    for (std::uint32_t r = 0; r < 8; ++r)
        for (std::uint32_t k = 0; k < kWheelLayoutRow; ++k) t.wheel_layouts[r][k] = p.b(kWheelLayoutsAt + 84 * r + k);

    SurfaceSteer& s = t.surface_steer;
    s.mode = p.b(0x5032C1);
    // steer_force divides by these limits, so a zero in either one turns the whole offset off.
    if (p.b(0x5032C3) == 0 || p.b(0x5032C4) == 0) s.mode = 0;
    s.scale_mode = p.b(0x5032C2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        s.limit[i] = mul(fl(p.b(0x5032C3 + i)), kTenthDegree);
        s.gain[i] = mul(fl(p.b(0x5032C5 + i)), kTen);
        s.factor[i] = fl(p.b(0x5032C7 + i));
    }
    for (std::uint32_t k = 0; k < 16; ++k) s.surfaces[k] = p.b(0x504AC0 + k);
    // Copied after the zero-limit check above, so both places agree on whether the offset is on.
    t.slip_force.steer_mode = static_cast<std::int32_t>(s.mode);
    t.slip_force.camber_range = word(p, 0x504294);
    t.slip_force.camber_gain = word(p, 0x504298);
    t.slip_force.slip_average = 1;

    for (std::uint32_t k = 0; k < 3; ++k) t.body_angles[k] = word(p, 0x504128 + 120 * k);
    t.pedal_ease = p.b(0x504961) != 0 ? 1 : 0;
    std::array<std::uint8_t, kControlsSize> pad{};
    // The block is copied out first because controls needs it as plain contiguous memory.
    for (std::uint32_t k = 0; k < kControlsSize; ++k) pad[k] = p.b(kControlsAt + k);
    t.controls = controls(pad.data());
    std::copy_n(pad.begin(), 16, t.controls_head.begin());
    t.pitch_byte = p.b(0x5032E1);
    t.pitch_byte2 = p.b(0x5032E8);
    for (std::uint32_t k = 0; k < 6; ++k) t.attitude_words[k] = p.u32(0x50429C + 4 * k);

    for (std::uint32_t k = 0; k < 16; ++k) {
        t.bumps.scales[k] = mul(fl(p.b(0x503224 + k)), kThousandth);
        // The byte is a length in tenths, turned into an angular rate: 20 gives 2 pi / 2, about
        // 3.14.
        t.bumps.rates[k] = div(kTwoPi, mul(fl(p.b(0x503254 + k)), kTenth));
        t.bumps.bytes_a[k] = p.b(0x503264 + k);
        t.bumps.bytes_b[k] = p.b(0x503274 + k);
        t.bumps.soft[k] = p.u32(0x503E28 + 4 * k);
    }
    t.rr_count = p.b(0x503213);
    // rr_count keeps the raw byte, which may be above 8, so each loop over the points needs its
    // own limit, as statics also has.
    const std::uint32_t points = std::min<std::uint32_t>(t.rr_count, 8);
    for (std::uint32_t k = 0; k < points; ++k) {
        // The byte counts steps of 2 km/h: 90 means 180 km/h, stored as 50 m/s.
        t.rr_speed[k] = mul(fl(2 * p.b(0x503214 + k)), kKmh);
        t.rr_coef[k] = mul(fl(p.b(0x50321C + k)), kThousandth);
    }
    const std::uint8_t heat_p = p.b(0x503284), heat_q = p.b(0x503285);
    // Reciprocals are stored so that later use can multiply. A zero byte gives 1 in place of a
    // division by zero.
    t.brake_heat.values[0] = heat_p == 0 ? kOne : div(kOne, mul(fl(heat_p), kG9800));
    t.brake_heat.values[1] = heat_q == 0 ? kOne : div(kOne, mul(mul(fl(heat_q), kTenth), kHundred));
    t.brake_heat.values[2] = mul(fl(p.b(0x503286)), kKmh);
    t.brake_heat.values[3] = mul(fl(p.b(0x503287)), kHundredth);
    t.drive_pair = {div(fl(p.b(0x504AE0)), kHundred), div(fl(p.b(0x504AE8)), kHundred)};
    t.drive_byte = p.b(0x504ADA);
    const std::uint32_t stepless_at[4] = {0x504930, 0x504931, 0x50493C, 0x50493D};
    for (int k = 0; k < 4; ++k) t.stepless[k] = mul(fl(p.b(stepless_at[k])), kHundredth);
    t.susp_on = p.b(0x503CB0) != 0 ? 1 : 0;
    // The order matters, because special_support reads these by index: the ramp width, the damper
    // term, a divisor for each axle, the full offset and the two speeds it ramps between.
    t.susp = {mul(fl(p.b(0x503CB1)), kThousandth), div(fl(p.b(0x503CB2)), kHundred),
              div(fl(p.b(0x503CB3)), kHundred),    div(fl(p.b(0x503CB4)), kHundred),
              mul(fl(p.b(0x503CB5)), kThousandth), mul(fl(p.b(0x503CB6)), kKmh),
              mul(fl(p.b(0x503CB7)), kKmh)};
    t.hybrid = rules::hybrid_tables(p, rules::kForelapHybridTablesAt);
    t.convert = convert_data(p);
    t.keep_flag = p.b(0x504B04);
    for (std::uint32_t k = 0; k < 4; ++k) t.gear_bytes[k] = p.b(0x504958 + k);
    // The first three scales are hundredths, but the last is in tenths.
    t.feel_scales = {div(fl(p.b(0x504D04)), kHundred), div(fl(p.b(0x504D05)), kHundred),
                     div(fl(p.b(0x504D06)), kHundred), div(fl(p.b(0x504D07)), kTen)};
    t.wear_scale_byte = p.b(0x503296);

    // This copies the points converted earlier, so it has to stay below the loop that fills them.
    t.road.count = t.rr_count;
    for (std::uint32_t k = 0; k < points; ++k) {
        t.road.curve_speed[k] = t.rr_speed[k];
        t.road.curve_factor[k] = t.rr_coef[k];
    }
    // These are signed hundredths, so a stored -150 becomes -1.5.
    for (std::uint32_t k = 0; k < 16; ++k) t.road.surface_coef[k] = mul(fl(s16(p, 0x503234 + 2 * k)), kHundredth);
    t.drive.lat_g_knee = t.drive_pair[0];
    t.drive.lat_g_share = t.drive_pair[1];
    t.drive.free_on_overrun = t.drive_byte;
    t.drive.cvt_rate_full = t.stepless[0];
    t.drive.cvt_rate_idle = t.stepless[1];
    t.drive.cvt_rate_lower = t.stepless[2];
    t.drive.cvt_rate_raise = t.stepless[3];
    // From here the loaded gear bytes replace the defaults set at the top.
    t.drive.shift_override = t.gear_bytes[0];
    t.drive.down_rpm_pedal = t.gear_bytes[1];
    t.drive.down_rpm_lift = t.gear_bytes[2];
    t.drive.down_rpm_brake = t.gear_bytes[3];
    t.drive.hybrid = t.hybrid;
    return t;
}

AidTables aid_tables(const Program& p) {
    AidTables a;
    a.falling_blend = {p.b(0x5032E9), p.b(0x5032EA)};
    a.tcs_mode = p.b(0x5032EB);
    a.loose_angle = p.b(0x5032BD);
    a.loose_cut = {p.b(0x5032BE), p.b(0x5032BF)};
    a.under_aid = p.b(0x504B02);
    a.under_on_throttle = p.b(0x504B03);
    // This is the same byte that tables stores as keep_flag.
    a.under_brake_quiet = p.b(0x504B04);
    a.slide_angle = {p.b(0x5032B5), p.b(0x5032B6)};
    a.slide_gain = {p.b(0x5032B7), p.b(0x5032B8)};
    return a;
}

StepTables step_tables(const Program& p) {
    StepTables s;
    auto& v = s.slipstream.values;
    // A zero divisor byte leaves both floors at their initial values. With n = 100, a byte of 60
    // gives a floor of 0.6.
    if (const std::uint8_t n = p.b(0x503208); n != 0) {
        v[0] = div(fl(p.b(0x503209)), fl(n));
        v[1] = div(fl(p.b(0x50320A)), fl(n));
    }
    const std::uint8_t rise = p.b(0x50320D), fall = p.b(0x50320E);
    // The byte is a time in tenths, so 20 gives a rate of 0.5. Zero falls back to a rate of 1 here
    // and a quarter for the fall.
    v[2] = rise != 0 ? div(kTen, fl(rise)) : kOne;
    v[3] = fall != 0 ? div(kTen, fl(fall)) : kQuarter;
    auto& c = s.condition.values;
    c[0] = negative_tens(p.b(0x5032A8));
    c[1] = mul(fl(p.b(0x5032A9)), kThousandth);
    c[2] = fl(10000 * p.b(0x5032AA));
    // The end is stored as a width above the start, so it can never lie below c[2]. When the width
    // is 0 the two are equal, and condition_factor steps straight to the full loss.
    c[3] = add(c[2], fl(10000 * p.b(0x5032AB)));
    c[4] = mul(fl(p.b(0x5032AC)), kThousandth);
    c[5] = negative_tens(p.b(0x5032AF));
    c[6] = mul(fl(p.b(0x5032AE)), kThousandth);
    c[7] = fl(10000 * (p.b(0x5032AD) + p.b(0x5032AF)));
    s.spare = fl(10000 * p.b(0x5032B0));
    // The seven words are consecutive in the program, so this list must keep their order.
    F* flap[7] = {&s.flap_accel,        &s.flap_kick,   &s.flap_kick_chance, &s.flap_rough,
                  &s.flap_rough_chance, &s.flap_spring, &s.flap_damping};
    for (std::uint32_t j = 0; j < 7; ++j) *flap[j] = word(p, 0x50430C + 4 * j);
    return s;
}

std::array<std::uint8_t, kForceBytes> force_bytes(const Program& p) {
    std::array<std::uint8_t, kForceBytes> b{};
    // Two separate ranges are packed into one block at the offsets force_mode is given. Byte 123
    // and the others not written here stay zero.
    for (std::uint32_t k = 0; k < 7; ++k) b[116 + k] = p.b(0x503F20 + k);
    for (std::uint32_t k = 0; k < 96; ++k) b[124 + k] = p.b(0x5049C4 + k);
    return b;
}

ForceTables force_tables(const Program& p, const Controls& controls) {
    const std::array<std::uint8_t, kForceBytes> b = force_bytes(p);
    ForceTables t;
    for (int m = 0; m < 3; ++m) {
        t.modes[m] = rules::force_mode(b.data(), controls.wheel900_scale[0], controls.wheel900_scale[1], m);
        // This byte picks the filter kind that steer_force uses for the same mode record.
        t.mode_bytes[m] = b[128 + 32 * m];
    }
    return t;
}

rules::SpeedTables speed_tables(const Program& p, std::uint8_t body_kind) {
    // A body kind above 2 uses the first row, which keeps the read inside the three rows, 120
    // bytes apart.
    const std::uint32_t k = body_kind < 3 ? body_kind : 0;
    rules::SpeedTables t;
    t.lean_on = p.u32(0x5041B8);
    t.roll_on = p.u32(0x5041B4);
    t.lean_angle = word(p, 0x504128 + 120 * k);
    t.lean_offset = word(p, 0x50412C + 120 * k);
    t.pose_lift = word(p, 0x504108 + 120 * k);
    return t;
}

rules::FeelTables feel_tables(const Program& p, const std::array<F, 4>& scales) {
    rules::FeelTables t;
    t.follow_spring = word(p, 0x571C98);
    t.follow_damping = word(p, 0x571CA0);
    // The four scales fill cues 25 to 28.
    std::copy(scales.begin(), scales.end(), t.cues.begin() + 25);
    return t;
}

rules::SlideTables slide_tables(const Program& p) {
    std::array<std::uint8_t, rules::kSlideBlockSize> b{};
    for (std::uint32_t k = 0; k < b.size(); ++k) b[k] = p.b(kSlideAt + k);
    return rules::slide_tables(b.data());
}

void statics(torv::sim::exact::Statics& s, const Tables& t) {
    s.awd3.a = t.drive_pair[0];
    s.awd3.b = t.drive_pair[1];
    s.awd3.c = t.drive_byte;
    s.stepless.values = t.stepless;
    // The count is limited to 8 again because rr_count is the raw byte. Points past it keep what s
    // already held.
    const std::size_t points = std::min<std::size_t>(t.rr_count, 8);
    for (std::size_t j = 0; j < points; ++j) {
        s.speed_points[j] = t.rr_speed[j];
        s.resistance_points[j] = t.rr_coef[j];
    }
}

void race_inputs(torv::sim::exact::RaceInputs& in, const Tables& t) {
    // Without a recognized program the input is left exactly as the caller had it.
    if (t.located != 1) return;
    statics(in.statics, t);
    in.brake_heat = t.brake_heat;
    in.bumps.scales = t.bumps.scales;
    in.bumps.rates = t.bumps.rates;
    in.bumps.bytes_a = t.bumps.bytes_a;
    in.bumps.bytes_b = t.bumps.bytes_b;
    // The four bytes are packed lowest first, so 1, 5, 0, 0 becomes 0x0501.
    in.controller_word = le32(t.gear_bytes.data());
    in.sound_scales.values = t.feel_scales;
    in.config_word = 0;
    in.wear = {};
}

void race_rules(torv::sim::exact::RaceInputs& in, const Tables& t, const std::uint8_t* e, bool wear_rules) {
    if (t.located != 1) return;
    in.config_word = e ? static_cast<std::int32_t>(le32(e + 24)) : 0;
    // Clearing first means every early return below leaves wear off, since wear_grip does nothing
    // at a zero limit.
    in.wear = {};
    if (!e || !wear_rules) return;
    // These checks keep the wear points in rising order, 4 < e[51] < e[44], so the band widths
    // that wear_grip divides by are above zero. They also make the grip loss grow from the middle
    // point to the limit.
    if (e[44] == 0 || e[51] >= e[44] || e[52] == 0 || e[51] < 5 || e[52] >= e[45] || e[46] >= e[45]) return;
    const F tens{0x461C4000u}; // 10000
    torv::sim::exact::WearParams& w = in.wear;
    // The constant is -10000, so a byte of 2 sets the start at -20000.
    w.start_wear = mul(fl(e[47]), F{0xC61C4000u});
    w.start_grip_loss = mul(fl(e[48]), kHundredth);
    w.wear_a = mul(fl(4), tens);
    // With no loss at 40000, grip stays full from zero wear up to that point and starts to drop
    // only after it.
    w.grip_a = F{};
    w.wear_b = mul(fl(e[51]), tens);
    w.grip_b = mul(fl(e[52]), kHundredth);
    w.wear_limit = mul(fl(e[44]), tens);
    w.grip_limit = mul(fl(e[45]), kHundredth);
    // The byte is a percentage taken away from 100: 60 gives 0.4.
    w.grip_keep = e[46] == 100 ? F{} : mul(fl(100 - e[46]), kHundredth);
    w.wear_scale = div(fl(t.wear_scale_byte), kHundred);
}

rules::WheelLayout wheel_layout(const Tables& t, std::uint8_t index) {
    // The index is checked before it reaches the eight stored rows, and a table that was never
    // loaded also gives the default layout.
    if (index > 7 || t.located != 1) return rules::default_wheel_layout();
    return rules::wheel_layout(t.wheel_layouts[index].data());
}

} // namespace kelv::sim::forelap
