/*
 * Works out gear ratios for a chosen top speed and stores them in the equipment, and derives
 * power, torque and tyre figures from a spec. `computed_gears` checks the part and its spec, then
 * picks the calculation by program: the one here for the full game, the Forelap one otherwise. It
 * writes to the equipment only after every check has passed, so a false return leaves the gear
 * values alone. The ratios use console floats, while `spec_figures` stands apart and uses the
 * host's own.
 */
#include "game/sim/gears.h"

#include "engine/base/ee_constants.h"
#include "engine/base/saturate.h"
#include "game/db/parts.h"
#include "game/sim/convert_stages.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap_gears.h"
#include "game/sim/record/param_block.h"
#include "game/program/program.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace kelv::sim {

namespace {

using torv::ee::F;
namespace at = spec_at;

namespace k = conversion::k;
constexpr F kTwoFifty{0x437A0000u};
using torv::ee::constants::kThousand;

F from(std::int64_t n) {
    return n == 0 ? F{} : torv::ee::from_int(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                              n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}
// n × c, +0 without a product when n is 0.
F scaled(std::int64_t n, F c) { return n == 0 ? F{} : torv::ee::mul(from(n), c); }

// Takes the exact bits, so the constant has no decimal rounding.
float host(std::uint32_t bits) { return std::bit_cast<float>(bits); }
// A scale byte or word as a factor, 1.0 when it is 0.
float factor(unsigned v, float unit) { return v == 0 ? 1.0f : static_cast<float>(v) * unit; }

} // namespace

// `out` needs eight values, zeroed by the caller: a one-gear box leaves `out[2]` unwritten, yet
// reverse reads it.
void gear_ratios(const Spec& spec, const Program& program, int top_speed, std::int16_t* out) {
    using namespace torv::ee;
    const int n = spec.u8(at::gear_count);
    // Rows of six bytes, one each for up to five gears, six gears, and seven or more.
    const std::uint32_t table = n <= 5 ? 0x620448u : n == 6 ? 0x62044Eu : 0x620454u;
    F val[6];
    // Each byte divides 200, so 160 gives a step of 1.25. The loop's `k` does not hide the
    // namespace `k`, because a name before `::` is never looked up as a variable.
    for (std::uint32_t k = 0; k < 6; ++k) val[k] = div(k::two_hundred, from(program.b(table + k)));
    // 0 at 150 km/h and 1 at 400. Each blend below gives its second value at 0 and its first at 1,
    // and runs on past both ends.
    const F t = div(from(std::int64_t{top_speed} - 150), kTwoFifty);
    F s1 = add(mul(t, sub(val[0], val[1])), val[1]);
    const F s2 = add(mul(t, sub(val[2], val[3])), val[3]);
    const F s3 = add(mul(t, sub(val[4], val[5])), val[5]);
    const F w = scaled(std::int64_t{spec.u8(at::rev_limit)} * 100, k::rpm_to_rad);
    const F r = driven_tire_radius(spec, program);
    const F v = scaled(top_speed, k::kmh_to_ms);
    const F f = scaled(spec.i16(at::gear_settings + 2 * 12), k::thousandth);
    // Top gear reaches the chosen speed at the rev limit: 800 rad/s, radius 0.3 m, 80 m/s and
    // final drive 4 give 240 / 80 / 4 = 0.75.
    F g = div(div(mul(w, r), v), f);
    // From the top gear down, the step itself growing by `s2` each time, with `s3` for first gear
    // alone. Three gears with g 1, s1 1.2, s2 1.05 and s3 1.1 give about 1000, 1200 and 1663.
    for (int i = n; i >= 1; --i) {
        if (i == 1) g = mul(g, s3);
        if (i <= 7) out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int(mul(g, kThousand))));
        if (i == 1) break; // the steps after first gear are not used
        g = mul(g, s1);
        s1 = mul(s1, s2);
    }
    const std::int32_t reverse = (3 * std::int32_t{out[1]} + out[2]) / 4;
    out[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(reverse));
}

bool computed_gears(db::SpecDb& db, const Program& program, Equipment& equipment) {
    const std::int64_t part = equipment.part(place::gear);
    if (part == kNoPart) return false;
    // The part number packs two keys: one in the high 32 bits, one in the low.
    const auto row = db::part_row(db, static_cast<unsigned>(static_cast<std::uint64_t>(part) >> 32),
                                  static_cast<std::uint32_t>(part));
    // The size test guards the read of byte 37, so it must stay first.
    if (row.size() < 45 || row[37] == 0) return false;
    Spec spec;
    build_spec(db, program, equipment, 0, spec);
    const int n = spec.u8(at::gear_count);
    // More than seven gears would not fit `out`, whose slot 0 is reverse.
    if (n == 0 || n > 7) return false;
    // The slider counts tens of km/h: 30 means 300.
    const int top_speed = 10 * equipment.bytes[place::gear_slider];
    // Inputs that cannot give ratios would make the car a one-gear car; keep its gears instead.
    if (top_speed == 0 || spec.u8(at::rev_limit) == 0 || spec.i16(at::gear_settings + 2 * 12) == 0) return false;
    std::array<std::int16_t, 8> out{};
    if (program.full_game) {
        // A zero radius would turn every ratio into 0.
        if (torv::ee::is_zero(driven_tire_radius(spec, program))) return false;
        gear_ratios(spec, program, top_speed, out.data());
    } else if (program.forelap) {
        std::array<std::uint8_t, 994> core{};
        core_spec(spec, core);
        // Set after `core_spec`, so the checked count is the one the Forelap calculation reads.
        core[200] = static_cast<std::uint8_t>(n);
        forelap::gear_ratios(core, forelap::convert_data(program), top_speed, out.data());
    } else {
        return false;
    }
    // Reverse and the `n` gears only; slots above them keep their old values.
    for (int i = 0; i <= n; ++i)
        equipment.set_u16(place::gear_values + 2 * static_cast<std::uint32_t>(i),
                          static_cast<std::uint16_t>(out[static_cast<std::size_t>(i)]));
    return true;
}

SpecFigures spec_figures(const Spec& spec) {
    const float thousandth = host(0x3A83126Fu), hundredth = host(0x3C23D70Au), hp = host(0x44330CCDu);
    SpecFigures out;
    int n = spec.u8(at::curve_points);
    int limit = spec.u8(at::rev_limit);
    auto rpm_at = [&](int i) { return spec.u8(at::curve_rpm + static_cast<std::uint32_t>(i)); };
    // Only the first 24 curve points count. A zero rev limit falls back to the last point used, in
    // hundreds of rpm: 85 means 8500.
    if (n > 24) {
        n = 24;
        if (limit == 0) limit = rpm_at(23);
    } else if (limit == 0) {
        limit = n > 0 ? rpm_at(n - 1) : 0;
    }
    out.limit_rpm = limit * 100;
    if (n > 0) {
        const float p = factor(spec.u8(at::power_percent), hundredth);
        const float s = factor(spec.u16(at::torque_scale), thousandth);
        const float base = factor(spec.u8(at::torque_scale_base), hundredth);
        const float top = factor(spec.u16(at::torque_scale_top), thousandth);
        const float a = p * s;
        const float span = top - base;
        const float first = static_cast<float>(rpm_at(0));
        const float last = static_cast<float>(rpm_at(n - 1));
        for (int i = 0; i < n; ++i) {
            const float rpm = static_cast<float>(rpm_at(i)) * 100.0f;
            // Points above the limit cannot be peaks, but they still set the ends of the ramp
            // below.
            if (rpm > static_cast<float>(out.limit_rpm)) continue;
            // The factor rises from `base` at the first point to `top` at the last: 1.0 to 1.2
            // over bytes 10 to 90 gives 1.1 at 50. The test also avoids dividing by zero when
            // there is a single point.
            const float f = last > first ? base + span * (static_cast<float>(rpm_at(i)) - first) / (last - first) : base;
            const float torque_bytes = static_cast<float>(spec.u16(at::curve_torque + 2 * static_cast<std::uint32_t>(i)));
            const float torque = f * (a * (torque_bytes * hundredth));
            // The divisor is about 716.2, so 6000 rpm at torque 30 gives about 251.
            const float power = rpm * torque / hp;
            // The strict comparison keeps the earlier point when two are equal.
            if (power > out.peak_power) {
                out.peak_power = power;
                out.peak_power_rpm = torv::saturate_cast<std::int32_t>(rpm);
            }
            if (torque > out.peak_torque) {
                out.peak_torque = torque;
                out.peak_torque_rpm = torv::saturate_cast<std::int32_t>(rpm);
            }
        }
    }
    for (std::uint32_t j = 0; j < 2; ++j) {
        const unsigned t3 = spec.u8(at::tire_size_3 + j), t2 = spec.u8(at::tire_size_2 + j), t0 = spec.u8(at::tire_size_0 + j);
        const float width = t3 == 0 ? host(0x3C23D70Bu) : static_cast<float>(t3 * 5) * thousandth;
        // Sizes from 61 up are in tenths: 175 means 17.5, while 17 is taken as it is.
        const float rim = t2 < 61 ? static_cast<float>(t2) : static_cast<float>(t2) * host(0x3DCCCCCDu);
        // Half the rim's diameter in inches plus the sidewall, whose height is in steps of 5% of
        // the width. Bytes 45, 17 and 9 give a 0.225 m width and 0.216 + 0.101, about 0.317 m.
        out.tire_radius[j] = host(0x3C5013A9u) * rim + width * static_cast<float>(t0) * host(0x3D4CCCCDu);
    }
    return out;
}

// Fills a temporary block: `drive` has to run first, since the driven axle read from the block
// picks which tyre `tire` converts and which of the two radii is returned.
F driven_tire_radius(const Spec& spec, const Program& program) {
    ParamBlock block;
    conversion::drive(spec, program, block, nullptr);
    const int axle = block.bytes[param::d_driven_axle.offset] & 1;
    conversion::tire(spec, program, block, axle);
    return block.f(param::tire_radius.offset + 4 * static_cast<std::uint32_t>(axle));
}

} // namespace kelv::sim
