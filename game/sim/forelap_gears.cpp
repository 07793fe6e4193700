/*
 * Reads the conversion constants and derives a gearbox's ratios from a top speed. `gear_ratios`
 * first runs `layout`, then takes the axle from `scratch[3]` to get the tyre radius from
 * `tire_size`, so those two calls must keep their order. From the radius, rev limit and final
 * drive it finds the top gear, then multiplies its way down to first with steps blended from
 * `gear_steps`.
 */
#include "game/sim/forelap_gears.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/rules/behaviour.h"

#include <algorithm>
#include <limits>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kThousandth;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kTenth;
using torv::ee::constants::kKmh;
using torv::ee::constants::kRpmToRad;
constexpr F k200{0x43480000u};
constexpr F k250{0x437A0000u};
using torv::ee::constants::kThousand;
constexpr torv::ee::D kThousandthDouble{0x3F50624DD2F1A9FCull};

// Clamps before converting, so a 64-bit difference such as the lowest int minus 150 does not wrap.
F fl(std::int64_t v) {
    return from_int(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}
// Keeps the low 16 bits: 70000 becomes 4464.
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

} // namespace

ConvertData convert_data(const Program& p) {
    ConvertData d;
    for (std::uint32_t i = 0; i < d.globals.size(); ++i) d.globals[i] = p.b(0x503208 + i);
    for (std::uint32_t i = 0; i < d.rows.size(); ++i) d.rows[i] = p.b(0x503FA8 + i);
    for (std::uint32_t i = 0; i < d.aux.size(); ++i) d.aux[i] = p.b(0x504AD0 + i);
    d.diff_scale = p.b(0x504AD8);
    d.diff_torque = p.b(0x504AD9);
    d.susp_byte = p.b(0x503CB0);
    for (std::uint32_t i = 0; i < d.gear_steps.size(); ++i) d.gear_steps[i] = p.b(0x504AF0 + i);
    // The scaled values from here on use `globals`, so the copy above must come first.
    d.scale0 = mul(fl(d.globals[0]), kTenth);
    d.rr_count = d.globals[11];
    // The count is kept as read, even above 8, but at most eight pairs are filled and the rest
    // stay zero.
    for (std::uint32_t k = 0; k < 8 && k < d.rr_count; ++k) {
        // The byte holds half the speed: 50 means 100 km/h, about 27.8 m/s.
        d.rr_speed[k] = mul(fl(2 * d.globals[12 + k]), kKmh);
        d.rr_coef[k] = mul(fl(d.globals[20 + k]), kThousandth);
    }
    d.surface_factor0 = mul(fl(torv::ByteView(d.globals).i16(44)), kHundredth);
    for (std::uint32_t i = 0; i < 6; ++i) {
        d.default_curve_x[i] = p.b(0x571C78 + i);
        d.default_curve_y[i] = p.b(0x571C80 + i);
        d.tire_curve_x[i] = p.b(0x503E18 + i);
        d.tire_curve_y[i] = p.b(0x503E20 + i);
    }
    for (std::uint32_t i = 0; i < d.core_bytes.size(); ++i) d.core_bytes[i] = p.b(0x571C88 + i);
    return d;
}

void gear_ratios(const std::array<std::uint8_t, 994>& core, const ConvertData& data, int top_speed,
                 std::int16_t* ratios) {
    CoreSpec c = core;
    std::array<std::uint8_t, 16> scratch{};
    const ConvertIn in{};
    Ctx ctx{&c, scratch, &data, &in, 0};
    layout(ctx, 0);
    F r, width, sidewall;
    tire_size(ctx, scratch[3] & 1u, r, width, sidewall);

    const int n = c[200];
    // Start of the row for the gear count: 0 for up to five gears, 6 for six, 12 for seven. Eight
    // or more point past the table, where `step_t` divides by zero and saturates instead of
    // reading.
    const int m = 6 * std::max(n, 5) - 30;
    // The blend is 0 at 150 km/h and 1 at 400, and is not clamped: 100 km/h gives -0.2.
    const F k = div(fl(std::int64_t{top_speed} - 150), k250);
    const torv::sim::Behaviour b = rules::behaviour();
    const std::int16_t final_byte = torv::ByteView(c).i16(198);
    const F final_drive = torv::sim::exact::narrow(
        b, torv::sim::exact::mul(b, torv::sim::exact::widen(b, fl(final_byte)), kThousandthDouble));
    const F omega = c[111] != 0 ? mul(fl(100 * c[111]), kRpmToRad) : F{};
    // The ratio that meets the top speed at the rev limit: 600 rad/s, radius 0.3 m, 60 m/s and
    // final drive 4 give 180 / 60 / 4 = 0.75.
    const F top = div(div(mul(omega, r), mul(fl(top_speed), kKmh)), final_drive);
    const auto step_t = [&](int j) {
        const int at = m + j;
        return div(k200, at > 17 ? F{} : fl(data.gear_steps[static_cast<std::size_t>(at)]));
    };
    const auto step = [&](int p, int q) { return add(step_t(q), mul(sub(step_t(p), step_t(q)), k)); };
    F h = step(0, 1);
    const F i_step = step(2, 3), j_step = step(4, 5);
    F ratio = top;
    for (int i = n; i >= 1; --i) {
        if (i == 1) ratio = mul(ratio, j_step);
        // Gears above the seventh are stepped through but not stored, as the caller has eight
        // slots.
        if (i <= 7) ratios[i] = low16(torv::ee::to_int(mul(ratio, kThousand)));
        ratio = mul(ratio, h);
        h = mul(h, i_step);
    }
    // Three parts first gear to one part second: 3000 and 2000 give 2750. A one-gear box never
    // writes `ratios[2]`, so this relies on the caller's zero.
    ratios[0] = low16((3 * std::int32_t{ratios[1]} + ratios[2]) / 4);
}

} // namespace kelv::sim::forelap
