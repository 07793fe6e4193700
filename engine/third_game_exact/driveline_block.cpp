// The converter's driveline block: drive layout and AWD coupling, differentials, gears and
// ratios, tyre sizes, inertias, launch and shift speeds.

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"

#include <algorithm>
#include <stdexcept>

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

using torv::ee::constants::kHundredth;
using torv::ee::constants::kHundred;
using torv::ee::constants::kSixty;
// The bits of 0.0254, metres per inch.
constexpr F kInch = 0x3cd013a9u;
constexpr std::uint32_t kMaxGear = 7;
// Slot g of down_rpm serves the change from gear g + 2 to g + 1, so seven gears need six slots.
constexpr std::uint32_t kDownShifts = 6;

F f(std::int32_t i) { return from_int(i); }

using Table = ProgramData::Table;

const ProgramData& program(const Ctx& ctx) {
    if (!ctx.inputs.program) throw std::runtime_error("parameter converter: the driveline needs program data");
    return *ctx.inputs.program;
}

// A zero byte means "not set" and takes the fallback. The byte counts tens: a fallback of 8 gives
// 80 before scaling.
void capacity(Ctx& ctx, std::int32_t fallback, F scale) {
    const std::int32_t tens = ctx.b(181) != 0 ? ctx.b(181) : fallback;
    ctx.put(at::awd_capacity, mul(f(tens * 10), scale));
}

// Turns a stored letter into its place among the eight table entries, the number that
// differential() switches on. A letter that is not found comes back unchanged.
std::uint8_t letter_position(const Ctx& ctx, std::uint8_t letter) {
    for (std::uint32_t i = 0; i < 8; ++i)
        if (program(ctx).b(Table::lsd_types, i) == letter) return static_cast<std::uint8_t>(i);
    return letter;
}

// Fills the three settings of one axle's differential, with a = 0 for front and 1 for rear. The
// type decides how the raw bytes are scaled: types 0 to 2 write zeros, type 5 squares the initial
// value and leaves deceleration at zero, and an unknown type returns before writing, so the image
// keeps what it had.
void differential(Ctx& ctx, std::uint32_t a, std::uint8_t type) {
    const Constants& k = ctx.k;
    const F i = f(ctx.b(216 + a)), acc = f(ctx.b(218 + a)), dec = f(ctx.b(220 + a));
    F vi{}, va{}, vd{};
    switch (type) {
    case 0: case 1: case 2: break;
    case 3: case 4: case 6:
        vi = mul(i, k[2]);
        va = mul(acc, kHundredth);
        vd = mul(dec, kHundredth);
        break;
    case 5: {
        vi = mul(i, i);
        const F t = mul(acc, k[1]);
        va = mul(t, k[2]);
        break;
    }
    case 7:
        vi = mul(i, kHundredth);
        va = mul(acc, kHundredth);
        vd = mul(dec, kHundredth);
        break;
    default: return;
    }
    ctx.put(at::diff_initial + 4 * a, vi);
    ctx.put(at::diff_accel + 4 * a, va);
    ctx.put(at::diff_decel + 4 * a, vd);
}

// Subtracts as unsigned so that an overflow wraps instead of being undefined.
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

// Radius is half the rim plus the sidewall: a 16 inch rim is 0.4064 m, so it adds 0.2032 m. The
// width byte counts steps of 5, so 41 stands for 205. A missing rear width counts as 10, while a
// missing front width gives zero width and therefore zero sidewall.
void tyre_size(const Ctx& ctx, int axle, F& radius, F& width, F& sidewall) {
    const Constants& k = ctx.k;
    const std::uint32_t a = static_cast<std::uint32_t>(axle);
    const std::uint8_t wb = ctx.b(282 + a);
    width = wb != 0 || a == 1 ? mul(f(wb != 0 ? wb * 5 : 10), k[0]) : F{};
    const std::uint8_t rim = ctx.b(284 + a);
    const F r = rim != 0 ? mul(f(rim), kInch) : F{};
    const F wp = mul(width, f(ctx.b(286 + a)));
    sidewall = mul(wp, k[9]);
    const F half = mul(r, kHalf);
    radius = add(half, sidewall);
}

// Picks the layout number and the driven axle. The two-wheel-drive cases return before the
// coupling is touched, so they rely on the caller having zeroed awd_k and awd_capacity. An unknown
// value in byte 178 leaves layout and driven_axle as they were.
void layout(Ctx& ctx) {
    const Constants& k = ctx.k;
    const int r34 = ctx.rule(Rule::drive_layout);
    switch (ctx.b(178)) {
    case 0: case 3: case 4:
        ctx.put8(at::layout, 0);
        ctx.put8(at::driven_axle, 1);
        return;
    case 1:
        ctx.put8(at::layout, 1);
        ctx.put8(at::driven_axle, 0);
        return;
    case 2: break;
    default: return;
    }
    // The byte is a percentage, so 40 becomes 0.40. The cases below rescale or replace this value,
    // so it must be written first.
    ctx.put(at::awd_k, ctx.b(180) != 0 ? mul(f(ctx.b(180)), kHundredth) : F{});
    ctx.put8(at::driven_axle, 1);
    switch (ctx.b(179)) {
    case 0:
        ctx.put8(at::layout, 2);
        ctx.put8(at::driven_axle, 0);
        break;
    case 1: ctx.put8(at::layout, 3); break;
    case 2:
        ctx.put8(at::layout, 4);
        if (ctx.b(180) >= 50) ctx.put(at::awd_k, kOne);
        capacity(ctx, 8, k[2]);
        break;
    case 3:
        ctx.put8(at::layout, 5);
        ctx.put(at::awd_k, mul(ctx.f(at::awd_k), k[15]));
        if (r34 < 3) {
            capacity(ctx, 15, k[2]);
        } else {
            // From this release on the program's table rules: its first byte is a percentage
            // applied to awd_k, so 50 halves it, and its second sets the capacity in tens in place
            // of byte 181.
            const F b0 = f(program(ctx).b(Table::awd3_settings, 0));
            const std::int32_t b1 = program(ctx).b(Table::awd3_settings, 1);
            const F share = div(b0, kHundred);
            ctx.put(at::awd_k, mul(share, ctx.f(at::awd_k)));
            ctx.put(at::awd_capacity, mul(f(b1 * 10), k[2]));
        }
        break;
    case 4:
        ctx.put8(at::layout, 6);
        // The coupling value is turned into a reciprocal, so zero is skipped to avoid dividing by
        // it.
        if (!is_zero(ctx.f(at::awd_k))) {
            const F t = mul(ctx.f(at::awd_k), kHundred);
            const F u = mul(t, k[3]);
            ctx.put(at::awd_k, div(kOne, u));
        }
        capacity(ctx, 15, k[2]);
        break;
    case 5:
        if (r34 >= 3) ctx.put8(at::layout, 7);
        break;
    // Layout 7 has two sources: coupling 5 from release 3 on, coupling 7 before that. Code that
    // reads a 7 has to know the release, as the differential choice in driveline() does.
    case 7: ctx.put8(at::layout, r34 >= 3 ? 8 : 7); break;
    default: break;
    }
}

// Builds the block in dependency order. The layout decides the differentials and the driven axle,
// ratios and radii come before gear speeds, and launch_rpm comes before the downshift floor. The
// idle speed must already be in the image when this runs.
void driveline(Ctx& ctx) {
    const Constants& k = ctx.k;
    const int r35 = ctx.rule(Rule::driveline_block);
    const bool short_edition = r35 >= 3;

    ctx.put(at::awd_k, F{});
    ctx.put(at::awd_capacity, F{});
    layout(ctx);

    std::uint8_t front = letter_position(ctx, ctx.b(214));
    std::uint8_t rear = letter_position(ctx, ctx.b(215));
    const std::uint8_t lay = ctx.image[at::layout];
    // An axle without drive gets type 0, and a driven axle whose type is 0 gets type 2 instead.
    // Layout 7 counts as rear drive only in the short edition.
    if (lay == 0 || (lay == 7 && short_edition)) {
        front = 0;
        if (rear == 0) rear = 2;
    } else if (lay == 1) {
        if (front == 0) front = 2;
        rear = 0;
    } else if (lay < (short_edition ? 9 : 8)) {
        if (front == 0) front = 2;
        if (rear == 0) rear = 2;
    }
    ctx.put8(at::diff_type, front);
    ctx.put8(at::diff_type + 1, rear);
    differential(ctx, 0, front);
    differential(ctx, 1, rear);

    std::uint8_t gears = ctx.b(200);
    std::uint8_t kind = 0;
    if (short_edition) {
        kind = ctx.b(225);
        // The gear count is tested first, so 9 gears with kind 3 become 7 and the kind stays.
        // Otherwise kind 1 with fewer than two gears falls back to kind 0, and kind 3 is forced to
        // a single gear.
        if (gears >= 8) gears = 7;
        else if (kind == 1 && gears < 2) kind = 0;
        else if (kind == 3 && gears != 1) gears = 1;
        ctx.put8(at::kind, kind);
    }
    ctx.put8(at::gears, gears);
    // Ratios and gear speeds hold gears 0..7.
    const std::uint32_t top = std::min<std::uint32_t>(gears, kMaxGear);

    // The final drive is folded into each ratio, so a zero here makes all of them zero.
    const F fd = ctx.sh(198) != 0 ? mul(f(ctx.sh(198)), k[0]) : F{};
    for (std::uint32_t j = 0; j <= top; ++j) {
        const F r = mul(f(ctx.sh(182 + 2 * j)), k[0]);
        ctx.put(at::ratio + 4 * j, mul(r, fd));
    }
    // Entry 0 is reverse. Flipping its sign makes the ratio, and the gear speed derived from it
    // below, run the other way.
    ctx.put32(at::ratio, ctx.f(at::ratio).bits ^ ee::kSignBit);

    std::array<F, 2> radius{};
    for (std::uint32_t a = 0; a < 2; ++a) {
        F width, side;
        tyre_size(ctx, static_cast<int>(a), radius[a], width, side);
        ctx.put(at::tire_radius + 4 * a, radius[a]);
        ctx.put(at::width + 4 * a, width);
        ctx.put(at::sidewall + 4 * a, side);
        // With a zero radius the reciprocal is left unwritten rather than divided.
        if (!is_zero(radius[a])) ctx.put(at::inv_tire_radius + 4 * a, div(kOne, radius[a]));
    }

    if (short_edition) {
        const bool unequal = ctx.image[at::layout] == 5 && compare(radius[0], radius[1]) != 0;
        ctx.put8(at::unequal, unequal ? 1 : 0);
    }

    std::array<F, 2> wheel{};
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int16_t v = ctx.sh(210 + 2 * a);
        wheel[a] = v != 0 ? mul(f(v), kHundredth) : F{};
        if (is_zero(wheel[a])) continue;
        ctx.put(at::wheel_gain + 4 * a, div(radius[a], wheel[a]));
        const F inv = ctx.f(at::inv_tire_radius + 4 * a);
        const F m = mul(wheel[a], inv);
        // Inertia over radius squared is the mass the wheel adds at the road: 1.0 at a radius of
        // 0.3 gives about 11.1. This needs the reciprocal radii from the loop above.
        ctx.put(at::wheel_mass + 4 * a, mul(m, inv));
    }

    const std::uint16_t inertia = ctx.h(106);
    const F e = inertia != 0 ? mul(f(inertia), k[0]) : F{};
    ctx.put(at::engine_inertia, e);
    if (inertia != 0) ctx.put(at::inv_engine_inertia, div(kOne, e));

    const std::uint8_t driven = ctx.image[at::driven_axle];
    const std::uint32_t dv = driven & 1u;
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int16_t raw = ctx.sh(206 + 2 * a);
        F v = raw != 0 ? mul(f(raw), kHundredth) : F{};
        // With unequal tyres the undriven axle is rescaled by the ratio of radii: 0.33 driven
        // against 0.30 gives a factor of 1.1.
        if (short_edition && ctx.image[at::unequal] != 0 && a != driven) {
            const F q = div(radius[dv], radius[a]);
            v = mul(v, q);
        }
        const F vf = mul(v, fd);
        // Doubled because wheel[a] is per wheel and an axle carries two.
        ctx.put(at::axle_inertia + 4 * a, add(vf, doubled(wheel[a])));
    }
    const F sum = add(ctx.f(at::axle_inertia), ctx.f(at::axle_inertia + 4));
    ctx.put(at::inv_axle_inertia, div(kOne, sum));

    ctx.put16(at::launch_rpm, static_cast<std::uint16_t>(ctx.b(201) * 10));
    ctx.put16(at::up_rpm, static_cast<std::uint16_t>(ctx.b(112) * 100));
    ctx.put(at::shift_clutch_torque, mul(f(ctx.b(205)), k[2]));

    for (std::uint32_t j = 0; j <= top; ++j)
        ctx.put(at::gear_speed + 4 * j, div(ctx.f(at::ratio + 4 * j), radius[dv]));

    const std::int32_t idle = ctx.h16(at::idle);
    const bool stepless_kind = short_edition && (kind == 1 || kind == 2);
    if (!stepless_kind) {
        // Keeps launch at least 500 above idle: with idle 800, a launch of 1000 is raised to 1300.
        if (static_cast<std::int32_t>(ctx.h16(at::launch_rpm)) - 500 < idle)
            ctx.put16(at::launch_rpm, static_cast<std::uint16_t>(idle + 500));
    } else {
        ctx.put16(at::launch_rpm, static_cast<std::uint16_t>(idle));
    }
    if (gears < 2) return;

    // No downshift speed may fall below this. A launch of 1300 gives a floor of 1800.
    const std::int32_t floor = ctx.h16(at::launch_rpm) + 500;
    // Estimates the engine speed left after an upshift from gear g + 1 to g + 2, then takes off a
    // margin based on the higher gear's speed. Both parts become integers before the subtraction,
    // so merging the float steps could change the result.
    for (std::uint32_t g = 0; g + 2 <= top && g < kDownShifts; ++g) {
        const F u = mul(f(ctx.h16(at::up_rpm)), k[6]);
        const F a1 = mul(u, ctx.f(at::ratio + 4 * (g + 2)));
        const F a2 = div(a1, ctx.f(at::ratio + 4 * (g + 1)));
        const F a3 = mul(a2, kSixty);
        const F after = div(a3, k[5]);
        const F p1 = mul(ctx.f(at::gear_speed + 4 * (g + 2)), k[14]);
        const F p2 = mul(p1, kSixty);
        const F per10 = div(p2, k[5]);
        const std::int32_t d = wrap_sub(to_int(after), to_int(per10));
        ctx.put16(at::down_rpm + 2 * g, static_cast<std::uint16_t>(std::max(floor, d)));
    }

    // Overwrites the ratios from gear 2 up with their size relative to the first: 150 against 300
    // gives 0.5, without the final drive. It must stay last, since the gear speeds and downshift
    // speeds above read the full ratios.
    if (stepless_kind) {
        const F first = f(ctx.sh(184));
        for (std::uint32_t m = 0; m + 2 <= top; ++m)
            ctx.put(at::ratio + 4 * (m + 2), div(f(ctx.sh(186 + 2 * m)), first));
    }
}

} // namespace torv::sim::exact::convert
