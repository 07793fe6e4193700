/*
 * Checks how the forelap table readers turn a program's bytes into typed tables. Plain works the
 * same values out a second time from an address-to-byte map, and random programs built from that
 * map must give equal results both ways. Further tests poke single bytes of a fixture set to reach
 * the rules for zeros and counts, then check how the tables enter the race inputs. Because both
 * sides use console arithmetic, the order and kind of each operation matter down to the last bit.
 * A changed reader therefore needs the same change in Plain.
 */
#include "game/sim/forelap/tables.h"

#include "engine/sim/exact/race_inputs.h"
#include "game/program/program.h"
#include "game/sim/rules/hybrid.h"
#include "tests/game/sim/forelap/same.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace kelv::sim::forelap {
namespace {

using testing::same;
using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using Bytes = std::map<std::uint32_t, std::uint8_t>;

// The table areas the readers use: (address, size).
constexpr std::pair<std::uint32_t, std::uint32_t> kAreas[] = {
    {0x503208, 288}, {0x503CB0, 8},   {0x503E18, 96},   {0x503F20, 8},  {0x503FA8, 696},
    {0x504294, 40},  {0x50430C, 28},  {0x504548, 312},  {0x504930, 1000}, {0x571C78, 44},
};

// mt19937 gives the same sequence for a seed on any standard library, so a failing seed can be run
// again elsewhere. Addresses outside kAreas stay out of the map and read as 0 in Plain.
Bytes random_bytes(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (const auto& [at, size] : kAreas)
        for (std::uint32_t k = 0; k < size; ++k) {
            // A quarter zeros and a tenth 0xFF, so that every zero and saturation rule shows.
            const std::uint32_t r = rng() % 20;
            // Of the 20 values of r, 0 to 4 give zero and 5 and 6 give 0xFF; the other 13 take a
            // second draw, which may itself come out as either.
            b[at + k] = r < 5 ? 0 : r < 7 ? 0xFF : static_cast<std::uint8_t>(rng());
        }
    return b;
}

// The plain form of the readers: one console operation a line, straight from the bytes.
struct Plain {
    // A reference, so the map must outlive the Plain built on it. Later changes to the map show
    // through.
    const Bytes& m;
    std::uint8_t b(std::uint32_t a) const {
        const auto it = m.find(a);
        return it == m.end() ? 0 : it->second;
    }
    // Lowest address first: the bytes 78 56 34 12 read as 0x12345678.
    std::uint32_t u32(std::uint32_t a) const {
        return b(a) | std::uint32_t{b(a + 1)} << 8 | std::uint32_t{b(a + 2)} << 16 | std::uint32_t{b(a + 3)} << 24;
    }
    static F f(int v) { return from_int(v); }

    Controls controls() const {
        // Degrees to radians and km/h to m/s, each cut down to the float below the exact ratio.
        const F deg{0x3C8EFA34u}, kmh{0x3E8E38E3u};
        std::uint8_t c[400];
        for (std::uint32_t k = 0; k < 400; ++k) c[k] = b(0x504950 + k);
        Controls k;
        for (int i = 0; i < 6; ++i) {
            // The byte times 60 is a number of steps, and 100 divided by that is the rate, held at
            // 1.0. A byte of 10 gives 100 / 600, about 0.167, while 1 gives 1.67 and is cut. A
            // zero byte also ends at 1.0, through the divide and the same cut.
            const F steps = mul(f(c[20 + i]), F{0x42700000u});
            const F rate = div(F{0x42C80000u}, steps);
            k.ramp[i] = torv::ee::compare(rate, F{0x3F800000u}) > 0 ? F{0x3F800000u} : rate;
        }
        k.pedal_floor = mul(f(c[4]), F{0x3C23D70Au});
        k.lock_rate = mul(f(c[84]), deg);
        k.wheel_lock_min[0] = mul(f(c[85]), deg);
        k.wheel_lock_min[1] = mul(f(c[86]), deg);
        // The first two limits are bytes in degrees; these two are stored as whole float words and
        // taken without conversion.
        k.wheel_lock_min[2] = F{u32(0x504950 + 324)};
        k.wheel_lock_min[3] = F{u32(0x504950 + 328)};
        for (int i = 0; i < 2; ++i) {
            // 900 / (60 x byte x 4096). With a byte of 15 that is 1/4096, so a full pad value of
            // 4096 comes out as 1.0; with 30 it comes out as 0.5. Zero takes 1/4096 directly,
            // which avoids a divide by zero.
            const F turns = mul(f(60 * c[89 + i]), F{0x45800000u});
            k.wheel900_scale[i] = c[89 + i] ? div(F{0x44610000u}, turns) : F{0x39800000u};
        }
        SteerFollow& s = k.follow;
        for (int d = 0; d < 2; ++d) {
            s.spring[d] = f(c[28 + d]);
            s.centre[d] = f(c[30 + d]);
            // One byte, c[16], switches both slip gains; when it is zero their own bytes are
            // ignored.
            s.slip_gain[d] = c[16] ? f(c[32 + d]) : F{};
            s.damping[d] = mul(f(c[36 + d]), F{0x3DCCCCCCu});
            // The compare is strict and made on the raw bytes, so equal ends, such as 40 and 40,
            // leave the band off.
            s.band_on[d] = c[46 + d] < c[48 + d];
            s.band_low[d] = c[46 + d] ? mul(f(c[46 + d]), kmh) : F{};
            s.band_high[d] = mul(f(c[48 + d]), kmh);
        }
        // Three groups of four from 52 and three more from 68, with bytes 64 to 67 between them
        // left out.
        for (int i = 0; i < 4; ++i) {
            s.rate_low[i] = mul(f(c[52 + i]), deg);
            s.return_rate_low[i] = mul(f(c[56 + i]), deg);
            s.slip_rate_low[i] = mul(f(c[60 + i]), deg);
            s.rate_high[i] = mul(f(c[68 + i]), deg);
            s.return_rate_high[i] = mul(f(c[72 + i]), deg);
            s.slip_rate_high[i] = mul(f(c[76 + i]), deg);
        }
        // 368 + 32 = 400, so these are the last bytes of the block copied into c.
        for (int i = 0; i < 32; ++i) k.surface_class[i] = c[368 + i];
        // The three modes lie 32 bytes apart, the stride of the force modes. These bytes are also
        // inside the range that force() copies: c[130] is o[138] there.
        k.prefilter_order = {c[130], c[162], c[194]};
        k.prefilter_gain = {c[131], c[163], c[195]};
        // The curve comes from the shared rules code on both sides, so the comparison covers which
        // bytes are read, not the curve itself.
        k.throttle_curve = rules::pedal_curve_of(c[100], c[101]);
        k.brake_curve = rules::pedal_curve_of(c[104], c[105]);
        return k;
    }

    ConvertData convert() const {
        ConvertData d;
        // Raw copies. Several of these bytes are decoded again below, so one wrong address can
        // show up in two members.
        for (std::uint32_t i = 0; i < 288; ++i) d.globals[i] = b(0x503208 + i);
        for (std::uint32_t i = 0; i < 696; ++i) d.rows[i] = b(0x503FA8 + i);
        for (std::uint32_t i = 0; i < 8; ++i) d.aux[i] = b(0x504AD0 + i);
        d.diff_scale = b(0x504AD8);
        d.diff_torque = b(0x504AD9);
        d.susp_byte = b(0x503CB0);
        for (std::uint32_t i = 0; i < 18; ++i) d.gear_steps[i] = b(0x504AF0 + i);
        d.scale0 = mul(f(b(0x503208)), F{0x3DCCCCCCu});
        d.rr_count = b(0x503213);
        // The count is stored as read but the loop stops at eight, the size of the arrays. Entries
        // past the count keep their default.
        for (std::uint32_t k = 0; k < d.rr_count && k < 8; ++k) {
            // The speed byte counts in steps of 2 km/h: 77 stands for 154 km/h, about 42.8 m/s.
            d.rr_speed[k] = mul(f(2 * b(0x503214 + k)), F{0x3E8E38E3u});
            d.rr_coef[k] = mul(f(b(0x50321C + k)), F{0x3A83126Eu});
        }
        // A signed 16-bit value, low byte first: EC FF is -20, and times 0.01 that is -0.2.
        // Without the cast it would read as 65516.
        const auto s = static_cast<std::int16_t>(b(0x503234) | b(0x503235) << 8);
        d.surface_factor0 = mul(f(s), F{0x3C23D70Au});
        // Six points for each axis, but x and y start 8 bytes apart, so two bytes after each x row
        // are not part of the curve.
        for (std::uint32_t i = 0; i < 6; ++i) {
            d.default_curve_x[i] = b(0x571C78 + i);
            d.default_curve_y[i] = b(0x571C80 + i);
            d.tire_curve_x[i] = b(0x503E18 + i);
            d.tire_curve_y[i] = b(0x503E20 + i);
        }
        for (std::uint32_t i = 0; i < 16; ++i) d.core_bytes[i] = b(0x571C88 + i);
        return d;
    }

    Tables tables(const Program& program) const {
        const F thousandth{0x3A83126Eu}, hundredth{0x3C23D70Au}, tenth{0x3DCCCCCCu}, kmh{0x3E8E38E3u};
        const F hundred{0x42C80000u};
        Tables t;
        // Marks the tables as found in the program; without it the defaults hold.
        t.located = 1;
        t.slip.fade_speed = {b(0x50328C), b(0x50328D)};
        t.slip.gain_mode = {b(0x50328E), b(0x50328F)};
        t.slip.gain_floor = {b(0x503290), b(0x503291)};
        t.slip.gain_speed = {b(0x503292), b(0x503293)};
        t.tire_bytes = {b(0x5032EC), b(0x5032ED), b(0x5032EE)};
        // Eight layouts of 84 bytes use 672 of the 696 bytes that convert() copies from the same
        // address.
        for (std::uint32_t r = 0; r < 8; ++r)
            for (std::uint32_t k = 0; k < 84; ++k) t.wheel_layouts[r][k] = b(0x503FA8 + 84 * r + k);
        // Both limit bytes must be non-zero for the mode to count; if either is zero the mode is
        // forced to 0, whatever its own byte says.
        t.surface_steer.mode = b(0x5032C3) && b(0x5032C4) ? b(0x5032C1) : 0;
        t.surface_steer.scale_mode = b(0x5032C2);
        for (std::uint32_t i = 0; i < 2; ++i) {
            t.surface_steer.limit[i] = mul(f(b(0x5032C3 + i)), F{0x3AE4C385u});
            t.surface_steer.gain[i] = mul(f(b(0x5032C5 + i)), F{0x41200000u});
            t.surface_steer.factor[i] = f(b(0x5032C7 + i));
        }
        for (std::uint32_t k = 0; k < 16; ++k) t.surface_steer.surfaces[k] = b(0x504AC0 + k);
        // Copied after the rule above, so a zero limit switches the slip force's steering mode off
        // as well.
        t.slip_force.steer_mode = static_cast<std::int32_t>(t.surface_steer.mode);
        t.slip_force.camber_range = F{u32(0x504294)};
        t.slip_force.camber_gain = F{u32(0x504298)};
        t.slip_force.slip_average = 1;
        // One word from each of three rows 120 bytes apart, the rows that speed_tables picks from
        // by kind.
        t.body_angles = {F{u32(0x504128)}, F{u32(0x5041A0)}, F{u32(0x504218)}};
        // Any non-zero byte becomes 1, so the member can be compared as a flag.
        t.pedal_ease = b(0x504961) ? 1 : 0;
        t.controls = controls();
        for (std::uint32_t k = 0; k < 16; ++k) t.controls_head[k] = b(0x504950 + k);
        t.pitch_byte = b(0x5032E1);
        t.pitch_byte2 = b(0x5032E8);
        for (std::uint32_t k = 0; k < 6; ++k) t.attitude_words[k] = u32(0x50429C + 4 * k);
        for (std::uint32_t k = 0; k < 16; ++k) {
            t.bumps.scales[k] = mul(f(b(0x503224 + k)), thousandth);
            const F length = mul(f(b(0x503254 + k)), tenth);
            // The full turn, 2 pi, over a length in tenths: a byte of 10 gives a length of about
            // 1.0 and a rate of about 6.28. A zero length has no special case here, unlike the
            // brake heat bytes below.
            t.bumps.rates[k] = div(F{0x40C90FDAu}, length);
            t.bumps.bytes_a[k] = b(0x503264 + k);
            t.bumps.bytes_b[k] = b(0x503274 + k);
            t.bumps.soft[k] = u32(0x503E28 + 4 * k);
        }
        t.rr_count = b(0x503213);
        for (std::uint32_t k = 0; k < t.rr_count && k < 8; ++k) {
            t.rr_speed[k] = mul(f(2 * b(0x503214 + k)), kmh);
            t.rr_coef[k] = mul(f(b(0x50321C + k)), thousandth);
        }
        // Zero gives exactly 1.0 instead of a divide by zero.
        if (b(0x503284) == 0) {
            t.brake_heat.values[0] = F{0x3F800000u};
        } else {
            const F heat = mul(f(b(0x503284)), F{0x46191FFFu});
            t.brake_heat.values[0] = div(F{0x3F800000u}, heat);
        }
        if (b(0x503285) == 0) {
            t.brake_heat.values[1] = F{0x3F800000u};
        } else {
            const F q = mul(f(b(0x503285)), tenth);
            // Two multiplies, by 0.1 and then by 100, rather than one by 10. Each cuts its result,
            // and the tenth used is slightly below 0.1, so joining them could change the last bit.
            const F cool = mul(q, hundred);
            t.brake_heat.values[1] = div(F{0x3F800000u}, cool);
        }
        t.brake_heat.values[2] = mul(f(b(0x503286)), kmh);
        t.brake_heat.values[3] = mul(f(b(0x503287)), hundredth);
        // A divide by 100 here, but a multiply by 0.01 for the stepless values, and the two are
        // not interchangeable: 100 / 100 is exactly 1.0, while 100 times the stored hundredth
        // falls just below it.
        t.drive_pair[0] = div(f(b(0x504AE0)), hundred);
        t.drive_pair[1] = div(f(b(0x504AE8)), hundred);
        t.drive_byte = b(0x504ADA);
        t.stepless[0] = mul(f(b(0x504930)), hundredth);
        t.stepless[1] = mul(f(b(0x504931)), hundredth);
        t.stepless[2] = mul(f(b(0x50493C)), hundredth);
        t.stepless[3] = mul(f(b(0x50493D)), hundredth);
        t.susp_on = b(0x503CB0) ? 1 : 0;
        t.susp[0] = mul(f(b(0x503CB1)), thousandth);
        t.susp[1] = div(f(b(0x503CB2)), hundred);
        t.susp[2] = div(f(b(0x503CB3)), hundred);
        t.susp[3] = div(f(b(0x503CB4)), hundred);
        t.susp[4] = mul(f(b(0x503CB5)), thousandth);
        t.susp[5] = mul(f(b(0x503CB6)), kmh);
        t.susp[6] = mul(f(b(0x503CB7)), kmh);
        // Read from the program by the shared rules code, so this member tests the four addresses
        // handed over and not the decoding. It is the reason that tables() needs the program
        // besides the byte map.
        t.hybrid = rules::hybrid_tables(program, {0x504560, 0x5045B0, 0x504638, 0x504648});
        t.convert = convert();
        // The same byte is under_brake_quiet in the aid tables, so changing it moves both.
        t.keep_flag = b(0x504B04);
        t.gear_bytes = {b(0x504958), b(0x504959), b(0x50495A), b(0x50495B)};
        t.feel_scales[0] = div(f(b(0x504D04)), hundred);
        t.feel_scales[1] = div(f(b(0x504D05)), hundred);
        t.feel_scales[2] = div(f(b(0x504D06)), hundred);
        // The fourth scale is in tenths, the three before it in hundredths.
        t.feel_scales[3] = div(f(b(0x504D07)), F{0x41200000u});
        t.wear_scale_byte = b(0x503296);
        // The road tables repeat the rolling points found above, with the uncapped count, so a
        // count of 9 goes with eight filled points.
        t.road.count = t.rr_count;
        for (std::uint32_t k = 0; k < t.rr_count && k < 8; ++k) {
            t.road.curve_speed[k] = t.rr_speed[k];
            t.road.curve_factor[k] = t.rr_coef[k];
        }
        for (std::uint32_t k = 0; k < 16; ++k) {
            // Sixteen signed pairs from 0x503234 end at 0x503253, right before the bump lengths.
            const auto s = static_cast<std::int16_t>(b(0x503234 + 2 * k) | b(0x503235 + 2 * k) << 8);
            t.road.surface_coef[k] = mul(f(s), hundredth);
        }
        // The drive tables hold copies of values already worked out, so nothing is computed twice
        // and the two places cannot differ by a rounding.
        t.drive.lat_g_knee = t.drive_pair[0];
        t.drive.lat_g_share = t.drive_pair[1];
        t.drive.free_on_overrun = t.drive_byte;
        t.drive.cvt_rate_full = t.stepless[0];
        t.drive.cvt_rate_idle = t.stepless[1];
        t.drive.cvt_rate_lower = t.stepless[2];
        t.drive.cvt_rate_raise = t.stepless[3];
        t.drive.shift_override = t.gear_bytes[0];
        t.drive.down_rpm_pedal = t.gear_bytes[1];
        t.drive.down_rpm_lift = t.gear_bytes[2];
        t.drive.down_rpm_brake = t.gear_bytes[3];
        t.drive.hybrid = t.hybrid;
        return t;
    }

    StepTables step() const {
        StepTables s;
        const std::uint8_t n = b(0x503208);
        // The byte is the divisor for both values: 5 over 10 gives 0.5. When it is zero both stay
        // at +0.
        if (n) {
            s.slipstream.values[0] = div(f(b(0x503209)), f(n));
            s.slipstream.values[1] = div(f(b(0x50320A)), f(n));
        }
        // Ten over the byte, so 5 gives 2.0. Zero falls back to 1.0 here but to 0.25 for the value
        // after it.
        s.slipstream.values[2] = b(0x50320D) ? div(F{0x41200000u}, f(b(0x50320D))) : F{0x3F800000u};
        s.slipstream.values[3] = b(0x50320E) ? div(F{0x41200000u}, f(b(0x50320E))) : F{0x3E800000u};
        auto& c = s.condition.values;
        // The sign bit is set on the positive value, so a byte of 1 gives -10000. A zero byte
        // gives -0, not +0, and the bits are compared.
        c[0] = b(0x5032A8) ? F{f(10000 * b(0x5032A8)).bits | 0x80000000u} : F{0x80000000u};
        c[1] = mul(f(b(0x5032A9)), F{0x3A83126Eu});
        c[2] = f(10000 * b(0x5032AA));
        // The end of the wear stage is stored as a distance from its start: bytes 2 and 3 give a
        // start of 20000 and an end of 50000.
        const F more = f(10000 * b(0x5032AB));
        c[3] = add(c[2], more);
        c[4] = mul(f(b(0x5032AC)), F{0x3A83126Eu});
        c[5] = b(0x5032AF) ? F{f(10000 * b(0x5032AF)).bits | 0x80000000u} : F{0x80000000u};
        c[6] = mul(f(b(0x5032AE)), F{0x3A83126Eu});
        // The bytes are added as integers before the conversion. The second is also the oil limit
        // in c[5], so poking that one byte moves two values. values[8] is not set and stays 0.
        c[7] = f(10000 * (b(0x5032AD) + b(0x5032AF)));
        s.spare = f(10000 * b(0x5032B0));
        // Seven words in a row, taken as floats without scaling.
        s.flap_accel = F{u32(0x50430C)};
        s.flap_kick = F{u32(0x504310)};
        s.flap_kick_chance = F{u32(0x504314)};
        s.flap_rough = F{u32(0x504318)};
        s.flap_rough_chance = F{u32(0x50431C)};
        s.flap_spring = F{u32(0x504320)};
        s.flap_damping = F{u32(0x504324)};
        return s;
    }

    std::array<std::uint8_t, 220> force() const {
        std::array<std::uint8_t, 220> o{};
        // Seven bytes fill 116 to 122 and 123 stays 0. The 96 bytes from 124 then hold three modes
        // of 32, which puts each mode's own byte at 128, 160 and 192.
        for (std::uint32_t k = 0; k < 7; ++k) o[116 + k] = b(0x503F20 + k);
        for (std::uint32_t k = 0; k < 96; ++k) o[124 + k] = b(0x5049C4 + k);
        return o;
    }
};

// Member by member, so that a failure names what differs. A new member of StepTables needs a line
// here or it goes unchecked.
void same_step(const StepTables& a, const StepTables& b) {
    same("slipstream", a.slipstream.values, b.slipstream.values);
    same("condition", a.condition.values, b.condition.values);
    same("spare", a.spare, b.spare);
    same("flap_accel", a.flap_accel, b.flap_accel);
    same("flap_kick", a.flap_kick, b.flap_kick);
    same("flap_kick_chance", a.flap_kick_chance, b.flap_kick_chance);
    same("flap_rough", a.flap_rough, b.flap_rough);
    same("flap_rough_chance", a.flap_rough_chance, b.flap_rough_chance);
    same("flap_spring", a.flap_spring, b.flap_spring);
    same("flap_damping", a.flap_damping, b.flap_damping);
}

TEST(ForelapTables, AnUnlocatedProgramGivesTheDefaultsAndChangesNoRaceInput) {
    test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    // The table bytes are present in the image, so what makes the program count as not located is
    // the search for its routines.
    r.put_bytes(test::forelap_table_bytes());
    auto image = std::make_shared<torv::CoreImage>();
    image->entry = image->load = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    const Program program = Program::from_core(image, true); // the shipped routines: not found
    const Tables t = tables(program);
    // The defaults are not all zero: these few members have set values, and the drive tables
    // repeat the first two gear bytes.
    Tables expected;
    expected.pitch_byte = 1;
    expected.gear_bytes = {1, 5, 0, 0};
    expected.drive.shift_override = 1;
    expected.drive.down_rpm_pedal = 5;
    same("tables", t, expected);
    EXPECT_EQ(t.located, 0);

    torv::sim::exact::RaceInputs inputs{};
    // A non-zero fill makes any write visible, even one that stores zeros.
    std::memset(static_cast<void*>(&inputs), 0x5A, sizeof inputs);
    const torv::sim::exact::RaceInputs before = inputs;
    std::array<std::uint8_t, 128> event{};
    // These event bytes meet all the conditions for wear rules, so what keeps the inputs unchanged
    // is the missing tables and not a refused event.
    event[44] = 50, event[45] = 60, event[46] = 10, event[51] = 20, event[52] = 30;
    race_inputs(inputs, t);
    race_rules(inputs, t, event.data(), true);
    EXPECT_EQ(std::memcmp(&inputs, &before, sizeof inputs), 0);
    // Without located tables any index gives the default layout, whether it is inside the eight
    // rows or, like 8 and 255, beyond them.
    for (int index : {0, 3, 7, 8, 255}) EXPECT_EQ(wheel_layout(t, static_cast<std::uint8_t>(index)),
                                                  rules::default_wheel_layout()) << index;
}

TEST(ForelapTables, EveryReaderEqualsItsPlainFormOnRandomPrograms) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Program and Plain are built from this one map, so a difference can only come from the
        // reading.
        const Bytes bytes = random_bytes(seed);
        const Program program = test::forelap_program(bytes);
        const Plain plain{bytes};
        const Tables t = tables(program);
        same("tables", t, plain.tables(program));
        same_step(step_tables(program), plain.step());
        EXPECT_EQ(force_bytes(program), plain.force());
        const AidTables a = aid_tables(program);
        // Flattened into one array in a fixed order, which the array of addresses below has to
        // follow entry for entry.
        const std::array<std::uint8_t, 13> aid = {a.falling_blend[0], a.falling_blend[1], a.tcs_mode, a.loose_angle,
                                                  a.loose_cut[0], a.loose_cut[1], a.under_aid, a.under_on_throttle,
                                                  a.under_brake_quiet, a.slide_angle[0], a.slide_angle[1],
                                                  a.slide_gain[0], a.slide_gain[1]};
        const std::array<std::uint8_t, 13> aid_plain = {
            plain.b(0x5032E9), plain.b(0x5032EA), plain.b(0x5032EB), plain.b(0x5032BD), plain.b(0x5032BE),
            plain.b(0x5032BF), plain.b(0x504B02), plain.b(0x504B03), plain.b(0x504B04), plain.b(0x5032B5),
            plain.b(0x5032B6), plain.b(0x5032B7), plain.b(0x5032B8)};
        EXPECT_EQ(aid, aid_plain);
        // The force modes are the shared unpacker's, of this buffer and the two wheel scales.
        const ForceTables force = force_tables(program, t.controls);
        const auto buffer = plain.force();
        for (int m = 0; m < 3; ++m) {
            const rules::ForceMode want =
                rules::force_mode(buffer.data(), t.controls.wheel900_scale[0], t.controls.wheel900_scale[1], m);
            // Compared as memory because random bytes can form NaN patterns, which never equal
            // themselves as host floats.
            EXPECT_EQ(std::memcmp(&force.modes[m].gains, &want.gains, sizeof want.gains), 0);
            EXPECT_EQ(force.modes[m].words[1].bits, want.words[1].bits);
            EXPECT_EQ(force.modes[m].words[2].bits, want.words[2].bits);
            EXPECT_EQ(force.mode_bytes[m], buffer[128 + 32 * m]);
        }
    }
}

TEST(ForelapTables, TheFixtureTableSetIsLocatedAndPlausible) {
    const Program program = test::forelap_program(test::forelap_table_bytes());
    const Tables t = tables(program);
    // Stops here if the tables were not found, since the values below would then be defaults.
    ASSERT_EQ(t.located, 1);
    EXPECT_EQ(t.rr_count, 4);
    EXPECT_EQ(t.gear_bytes, (std::array<std::uint8_t, 4>{1, 5, 0, 0}));
    EXPECT_EQ(t.surface_steer.mode, 1u);
    EXPECT_EQ(t.hybrid.table[0].n, 3);
    EXPECT_FLOAT_EQ(torv::ee::to_host(t.hybrid.table[0].y[2]), 4.0f);
    EXPECT_EQ(t.pedal_ease, 1);
    EXPECT_NEAR(torv::ee::to_host(t.controls.ramp[0]), 100.0f / 600.0f, 1e-6f); // a tenth of a second to full
    EXPECT_EQ(wheel_layout(t, 0), rules::default_wheel_layout());
    // Row 5 holds the in-line layout, kind 1 with two wheels, which shows that the index picks a
    // row and that byte 0 is the kind.
    EXPECT_EQ(wheel_layout(t, 5).kind(), 1);
    EXPECT_EQ(wheel_layout(t, 5).wheel_count(), 2);
    // A negative coefficient shows that the pair is read as signed.
    EXPECT_NEAR(torv::ee::to_host(t.road.surface_coef[14]), -0.2f, 1e-6f);
}

// One poked byte (or pair) on the fixture set, and the member it must give.
struct Poke {
    const char* what;
    // Bytes that replace the fixture's own at these addresses, or are added where it has none.
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::function<void(const Program&, const Tables&)> check;
};

TEST(ForelapTables, ZeroAndCountBytesGiveTheirStatedValues) {
    const std::vector<Poke> cases = {
        {"no rolling points", {{0x503213, 0}},
         [](const Program&, const Tables& t) {
             // With a count of zero no entry is filled, although the fixture's point bytes are
             // still in place.
             for (int k = 0; k < 8; ++k) {
                 EXPECT_EQ(t.rr_speed[k].bits, 0u);
                 EXPECT_EQ(t.rr_coef[k].bits, 0u);
                 EXPECT_EQ(t.road.curve_speed[k].bits, 0u);
             }
         }},
        {"nine rolling points fill eight",
         {{0x503213, 9}, {0x503218, 90}, {0x503219, 100}, {0x50321A, 110}, {0x50321B, 77}, {0x50321C, 1},
          {0x503223, 88}, {0x503224, 99}},
         [](const Program&, const Tables& t) {
             // The fixture has four points, so the poke supplies speeds five to eight. A ninth
             // speed would be read from 0x50321C, which is already the first coefficient, and a
             // ninth coefficient from 0x503224, the first bump scale.
             for (int k = 0; k < 8; ++k) EXPECT_FALSE(torv::ee::is_zero(t.rr_speed[k])) << k;
             EXPECT_EQ(t.rr_speed[7].bits, mul(from_int(154), F{0x3E8E38E3u}).bits);
             EXPECT_EQ(t.rr_coef[7].bits, mul(from_int(88), F{0x3A83126Eu}).bits);
             // The count itself is not capped, so whoever walks the points has to stop at eight.
             EXPECT_EQ(t.road.count, 9);
         }},
        {"a zero front limit", {{0x5032C3, 0}},
         [](const Program&, const Tables& t) {
             // The mode byte is still 1 in the fixture; the zero limit alone turns it off.
             EXPECT_EQ(t.surface_steer.mode, 0u);
             EXPECT_EQ(t.slip_force.steer_mode, 0);
             EXPECT_EQ(t.surface_steer.limit[0].bits, 0u);
         }},
        {"a zero rear limit", {{0x5032C4, 0}},
         [](const Program&, const Tables& t) {
             // The rear limit has the same power as the front one, so neither axle can be steered
             // by itself.
             EXPECT_EQ(t.surface_steer.mode, 0u);
             EXPECT_EQ(t.slip_force.steer_mode, 0);
         }},
        {"zero brake heat bytes", {{0x503284, 0}, {0x503285, 0}},
         [](const Program&, const Tables& t) {
             EXPECT_EQ(t.brake_heat.values[0].bits, 0x3F800000u);
             EXPECT_EQ(t.brake_heat.values[1].bits, 0x3F800000u);
         }},
        {"a zero ramp byte", {{0x504950 + 22, 0}},
         [](const Program&, const Tables& t) {
             EXPECT_EQ(t.controls.ramp[2].bits, 0x3F800000u);
             // The neighbouring ramp is unchanged, so the zero rule works on each byte separately.
             EXPECT_NE(t.controls.ramp[1].bits, 0x3F800000u);
         }},
        {"zero 900-degree bytes", {{0x504950 + 89, 0}, {0x504950 + 90, 0}},
         [](const Program&, const Tables& t) {
             // 0x39800000 is 1/4096, which makes a full pad value of 4096 exactly 1.0.
             EXPECT_EQ(t.controls.wheel900_scale[0].bits, 0x39800000u);
             EXPECT_EQ(t.controls.wheel900_scale[1].bits, 0x39800000u);
         }},
        {"zero condition bytes", {{0x5032A8, 0}, {0x5032AF, 0}},
         [](const Program& p, const Tables&) {
             // Tables does not hold the step values, so they are read from the program a second
             // time.
             const StepTables s = step_tables(p);
             EXPECT_EQ(s.condition.values[0].bits, 0x80000000u);
             EXPECT_EQ(s.condition.values[5].bits, 0x80000000u);
             EXPECT_EQ(s.condition.values[8].bits, 0u);
             // With the oil byte at zero what remains is 10000 x 2, from the fixture's other byte.
             EXPECT_EQ(s.condition.values[7].bits, from_int(20000).bits);
         }},
        {"zero slipstream bytes", {{0x503208, 0}, {0x50320D, 0}, {0x50320E, 0}},
         [](const Program& p, const Tables&) {
             const StepTables s = step_tables(p);
             EXPECT_EQ(s.slipstream.values[0].bits, 0u);
             EXPECT_EQ(s.slipstream.values[1].bits, 0u);
             // The two fallbacks differ, 1.0 and 0.25, so a reader that shared one between them
             // would fail here.
             EXPECT_EQ(s.slipstream.values[2].bits, 0x3F800000u);
             EXPECT_EQ(s.slipstream.values[3].bits, 0x3E800000u);
         }},
        {"the force modes' bytes", {{0x5049C8, 11}, {0x5049E8, 22}, {0x504A08, 33}},
         [](const Program& p, const Tables& t) {
             const ForceTables f = force_tables(p, t.controls);
             EXPECT_EQ(f.mode_bytes, (std::array<std::uint8_t, 3>{11, 22, 33}));
             const auto buffer = force_bytes(p);
             // 0x5049C8 lies 4 past the start of the copied range, and the range starts at 124,
             // hence 128; the next two follow at steps of 32.
             EXPECT_EQ(buffer[128], 11);
             EXPECT_EQ(buffer[160], 22);
             EXPECT_EQ(buffer[192], 33);
         }},
    };
    for (const Poke& c : cases) {
        SCOPED_TRACE(c.what);
        // Started again from the fixture for each case, so that pokes do not add up.
        Bytes bytes = test::forelap_table_bytes();
        for (const auto& [at, v] : c.bytes) bytes[at] = v;
        const Program program = test::forelap_program(bytes);
        const Tables t = tables(program);
        ASSERT_EQ(t.located, 1);
        c.check(program, t);
    }
}

TEST(ForelapTables, SpeedFeelAndSlideTablesTakeTheirWords) {
    Bytes bytes = test::forelap_table_bytes();
    const Program program = test::forelap_program(bytes);
    const Plain plain{bytes};
    for (int kind : {0, 1, 2, 3, 200}) {
        SCOPED_TRACE(kind);
        const rules::SpeedTables s = speed_tables(program, static_cast<std::uint8_t>(kind));
        // Kinds 0 to 2 pick a row of 120 bytes, and any other kind, such as 3 or 200, falls back
        // to row 0. The two switches above the angles are shared by all kinds.
        const std::uint32_t k = kind < 3 ? static_cast<std::uint32_t>(kind) : 0;
        EXPECT_EQ(s.lean_on, plain.u32(0x5041B8));
        EXPECT_EQ(s.roll_on, plain.u32(0x5041B4));
        EXPECT_EQ(s.lean_angle.bits, plain.u32(0x504128 + 120 * k));
        EXPECT_EQ(s.lean_offset.bits, plain.u32(0x50412C + 120 * k));
        EXPECT_EQ(s.pose_lift.bits, plain.u32(0x504108 + 120 * k));
        // These two are not filled from the program and must come back as +0.
        EXPECT_EQ(s.wear_distance_cap.bits, 0u);
        EXPECT_EQ(s.throttle_follow.bits, 0u);
    }
    // Makes sure that the fixture's rows differ; with equal rows a reader that ignored the kind
    // would pass.
    EXPECT_NE(speed_tables(program, 1).lean_angle.bits, speed_tables(program, 0).lean_angle.bits);
    // The bit patterns 1 to 4 serve as markers, not as sizes. They must arrive in order at cues 25
    // to 28, with all other cues zero.
    const std::array<F, 4> scales = {F{1u}, F{2u}, F{3u}, F{4u}};
    const rules::FeelTables feel = feel_tables(program, scales);
    EXPECT_EQ(feel.follow_spring.bits, plain.u32(0x571C98));
    EXPECT_EQ(feel.follow_damping.bits, plain.u32(0x571CA0));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(feel.cues[i].bits, i >= 25 && i <= 28 ? std::uint32_t(i - 24) : 0u) << i;
    // Block and expected tables are built here by hand and put through the shared unpacker, so the
    // check is on the address and length of the block.
    std::array<std::uint8_t, rules::kSlideBlockSize> block{};
    for (std::uint32_t k = 0; k < block.size(); ++k) block[k] = plain.b(0x504B08 + k);
    const rules::SlideTables slide = slide_tables(program), want = rules::slide_tables(block.data());
    EXPECT_EQ(slide.rough_gain.bits, want.rough_gain.bits);
    EXPECT_EQ(slide.rough_pitch_hi.bits, want.rough_pitch_hi.bits);
}

TEST(ForelapTables, RaceInputsTakeTheTablesAndKeepTheRest) {
    const Program program = test::forelap_program(test::forelap_table_bytes());
    const Tables t = tables(program);
    torv::sim::exact::RaceInputs in{};
    // Each byte starts as 0x5A, so members that race_inputs should leave alone can be told from
    // those it sets.
    std::memset(static_cast<void*>(&in), 0x5A, sizeof in);
    const torv::sim::exact::RaceInputs before = in;
    race_inputs(in, t);
    EXPECT_EQ(in.statics.awd3.a.bits, t.drive_pair[0].bits);
    EXPECT_EQ(in.statics.awd3.b.bits, t.drive_pair[1].bits);
    EXPECT_EQ(in.statics.awd3.c, t.drive_byte);
    same("stepless", in.statics.stepless.values, t.stepless);
    for (int j = 0; j < 16; ++j) {
        // The fixture counts four points, so the first four entries are replaced and the other
        // twelve keep what they held.
        const F speed = j < 4 ? t.rr_speed[j] : before.statics.speed_points[j];
        EXPECT_EQ(in.statics.speed_points[j].bits, speed.bits) << j;
        const F coef = j < 4 ? t.rr_coef[j] : before.statics.resistance_points[j];
        EXPECT_EQ(in.statics.resistance_points[j].bits, coef.bits) << j;
    }
    // The count is left as it was, even though points were written.
    EXPECT_EQ(in.statics.point_count, before.statics.point_count);
    same("heat", in.brake_heat.values, t.brake_heat.values);
    same("scales", in.bumps.scales, t.bumps.scales);
    same("rates", in.bumps.rates, t.bumps.rates);
    same("bytes_a", in.bumps.bytes_a, t.bumps.bytes_a);
    same("bytes_b", in.bumps.bytes_b, t.bumps.bytes_b);
    same("soft", in.bumps.soft, before.bumps.soft);
    // The gear bytes 1, 5, 0, 0 taken as one word, low byte first: 1 + 5 x 256 = 0x501.
    EXPECT_EQ(in.controller_word, 0x501u);
    same("sound", in.sound_scales.values, t.feel_scales);
    EXPECT_EQ(in.config_word, 0);
    for (F w : {in.wear.start_wear, in.wear.grip_keep, in.wear.wear_scale}) EXPECT_EQ(w.bits, 0u);
    // Untouched members keep their bytes.
    EXPECT_EQ(std::memcmp(&in.pad, &before.pad, sizeof in.pad), 0);
    EXPECT_EQ(std::memcmp(&in.slipstream, &before.slipstream, sizeof in.slipstream), 0);
    EXPECT_EQ(in.hold_input, before.hold_input);

    // statics() on its own must write the same values as race_inputs. This one starts zeroed, so
    // its untouched point count is 0.
    torv::sim::exact::Statics alone{};
    statics(alone, t);
    EXPECT_EQ(alone.awd3.a.bits, in.statics.awd3.a.bits);
    EXPECT_EQ(alone.awd3.c, in.statics.awd3.c);
    same("alone stepless", alone.stepless.values, in.statics.stepless.values);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(alone.resistance_points[j].bits, in.statics.resistance_points[j].bits);
    EXPECT_EQ(alone.point_count, 0);
}

// The event's wear rules: each condition that fails leaves the ten words zero.
TEST(ForelapTables, RaceRulesSetTheWearRulesOnlyWhenEveryConditionHolds) {
    const Program program = test::forelap_program(test::forelap_table_bytes());
    const Tables t = tables(program);
    std::array<std::uint8_t, 128> good{};
    good[24] = 1, good[25] = 2, good[26] = 3, good[27] = 4;
    // Bytes 49 and 50 hold 99 and 98, values that appear in none of the expected words below.
    good[44] = 50, good[45] = 60, good[46] = 10, good[47] = 3, good[48] = 7, good[49] = 99, good[50] = 98;
    good[51] = 20, good[52] = 30;
    const auto run = [&](const std::uint8_t* e, bool wear) {
        torv::sim::exact::RaceInputs in{};
        // Filled with a pattern so that a zero seen later was written by race_rules and not simply
        // left there.
        std::memset(static_cast<void*>(&in.wear), 0x77, sizeof in.wear);
        race_rules(in, t, e, wear);
        return in;
    };
    const torv::sim::exact::RaceInputs in = run(good.data(), true);
    // Bytes 24 to 27 as one word, low byte first.
    EXPECT_EQ(in.config_word, 0x04030201);
    const torv::sim::exact::WearParams& w = in.wear;
    // 0xC61C4000 is -10000, so a byte of 3 starts the wear at -30000. The other limits use +10000,
    // which makes the end limit 500000.
    EXPECT_EQ(w.start_wear.bits, mul(from_int(3), F{0xC61C4000u}).bits);
    EXPECT_EQ(w.start_grip_loss.bits, mul(from_int(7), F{0x3C23D70Au}).bits);
    // The smallest second limit the rules accept is 5, or 50000, which still lies above this
    // 40000.
    EXPECT_EQ(w.wear_a.bits, from_int(40000).bits);
    EXPECT_EQ(w.grip_a.bits, 0u);
    EXPECT_EQ(w.wear_b.bits, mul(from_int(20), F{0x461C4000u}).bits);
    EXPECT_EQ(w.grip_b.bits, mul(from_int(30), F{0x3C23D70Au}).bits);
    EXPECT_EQ(w.wear_limit.bits, mul(from_int(50), F{0x461C4000u}).bits);
    EXPECT_EQ(w.grip_limit.bits, mul(from_int(60), F{0x3C23D70Au}).bits);
    // What is kept is the rest up to 100: 100 - 10 = 90, so 0.9.
    EXPECT_EQ(w.grip_keep.bits, mul(from_int(90), F{0x3C23D70Au}).bits);
    EXPECT_EQ(w.wear_scale.bits, div(from_int(80), F{0x42C80000u}).bits);

    // e[46] = 100 keeps no grip (the other rules still hold with e[45] above it).
    std::array<std::uint8_t, 128> all_grip = good;
    // A pit grip of 100 has to stay below the end loss, so that loss goes up to 120; left at 60,
    // the whole event would be refused.
    all_grip[45] = 120, all_grip[46] = 100;
    EXPECT_EQ(run(all_grip.data(), true).wear.grip_keep.bits, 0u);
    // Shows that the zero above is 100 - 100 and not the result of refused rules.
    EXPECT_NE(run(all_grip.data(), true).wear.wear_limit.bits, 0u);

    // Tests the bits, so a -0 does not count as zero: refused rules have to leave +0 in all ten
    // words.
    const auto zero = [](const torv::sim::exact::WearParams& p) {
        for (F v : {p.start_wear, p.start_grip_loss, p.wear_a, p.grip_a, p.wear_b, p.grip_b, p.wear_limit,
                    p.grip_limit, p.grip_keep, p.wear_scale})
            if (v.bits != 0) return false;
        return true;
    };
    // Each entry breaks one condition of an event that is otherwise good. Where two values are
    // compared the broken one is set equal, 50 against 50 or 60 against 60, to show that equality
    // is already refused.
    const std::vector<std::pair<const char*, std::function<void(std::array<std::uint8_t, 128>&)>>> fails = {
        {"no end limit", [](auto& e) { e[44] = 0; }},
        {"second limit not below the end", [](auto& e) { e[51] = 50; }},
        {"no second loss", [](auto& e) { e[52] = 0; }},
        {"second limit below 5", [](auto& e) { e[51] = 4; }},
        {"second loss not below the end loss", [](auto& e) { e[52] = 60; }},
        {"pit grip not below the end loss", [](auto& e) { e[46] = 60; }},
    };
    for (const auto& [what, poke] : fails) {
        std::array<std::uint8_t, 128> e = good;
        poke(e);
        EXPECT_TRUE(zero(run(e.data(), true).wear)) << what;
    }
    // The same good event gives no wear rules when wear is switched off for the race.
    EXPECT_TRUE(zero(run(good.data(), false).wear));
    // A null event is accepted and counts as one without rules, so neither the wear words nor the
    // config word is set.
    const torv::sim::exact::RaceInputs none = run(nullptr, true);
    EXPECT_TRUE(zero(none.wear));
    EXPECT_EQ(none.config_word, 0);
}

} // namespace
} // namespace kelv::sim::forelap
