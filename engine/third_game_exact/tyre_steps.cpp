// The converter's tyre kinds and tyre blocks, camber grip curves, wear load and axle grips.
// Counts above an array's points are clamped to them and stored clamped.

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/slip.h"

#include <algorithm>

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

using torv::ee::constants::kTwenty;
constexpr F k200 = 0x43480000u, k255 = 0x437f0000u, kThirtySecond = 0x3d000000u;
constexpr std::uint32_t kSign = 0x80000000u;

// A byte of 200 stands for 1.0, so the largest byte, 255, gives 1.275.
F per200(std::uint8_t b) { return div(fl(b), k200); }

std::uint8_t clamped(std::uint8_t n, std::uint8_t most) { return std::min(n, most); }

void put_point(Ctx& ctx, std::uint32_t x_at, std::uint32_t y_at, std::uint32_t i, F x, F y) {
    ctx.put(x_at + 4 * i, x);
    ctx.put(y_at + 4 * i, y);
}

// The drive and brake sides of curve_c, with curve_d, and both headers.
void slip_curves(Ctx& ctx, std::uint32_t T, std::uint32_t B) {
    // The x and y arrays are 48 bytes apart, room for 12 floats; two sides of six points sharing
    // one use at most 11.
    const std::uint32_t xa = B + 224, ya = B + 272, da = B + at::t_curve_d;
    ctx.put(B + at::t_slip_drive, F{});
    const int e = clamped(ctx.b(T + 19), 6);
    F m{};
    for (int j = 0; j < e; ++j) {
        // The drive side is stored backwards with negated x, so table bytes that rise away from
        // zero slip become an x that rises towards zero. With e = 3, j = 0 lands at index 2 and j
        // = 2 at index 0.
        const std::uint32_t i = static_cast<std::uint32_t>(e - 1 - j);
        const F x = div(F{fl(ctx.b(T + 20 + j)).bits | kSign}, k255);
        const F y = per200(ctx.b(T + 26 + j));
        put_point(ctx, xa, ya, i, x, y);
        ctx.put(da + 4 * i, per200(ctx.b(T + 32 + j)));
        // The comparison is strict and m starts at 0, so equal peaks keep the earlier table point
        // and a side with no y above 0 keeps the slip of 0 written beforehand.
        if (compare(m, y) < 0) {
            m = y;
            ctx.put(B + at::t_slip_drive, x);
        }
    }
    ctx.put(B + at::t_slip_brake, F{});
    ctx.put(B + at::t_brake_peak, kOne);
    const int b = clamped(ctx.b(T + 38), 6);
    m = F{};
    for (int j = 0; j < b; ++j) {
        // The first brake point reuses the last drive slot and overwrites it, so the curve has one
        // point at zero slip. With e = 3 and b = 3 the brake side fills indices 2 to 4 and the
        // header count is 5.
        const int i = e - 1 + j;
        const F x = div(fl(ctx.b(T + 39 + j)), k255);
        const F y = per200(ctx.b(T + 45 + j));
        const F d = per200(ctx.b(T + 51 + j));
        if (i < 0) {
            // Before an empty drive side: only the y lands, in x[11].
            ctx.put(xa + 44, y);
        } else {
            put_point(ctx, xa, ya, static_cast<std::uint32_t>(i), x, y);
            ctx.put(da + 4 * static_cast<std::uint32_t>(i), d);
        }
        if (compare(m, y) < 0) {
            m = y;
            ctx.put(B + at::t_brake_peak, y);
            ctx.put(B + at::t_slip_brake, x);
        }
    }
    const auto n = static_cast<std::uint16_t>(e + b - 1);
    ctx.curve_header(B + at::t_curve_c, n, xa, ya);
    ctx.curve_header(B + at::t_curve_d_head, n, xa, da);
}

// Samples curve_a at 46 angles, n * k[3] for n from 0 to 45, and keeps the angle of the greatest
// signed value; ties keep the smaller angle. The curve's points and header must already be
// written. If no sample wins, best stays at 90 and the result is 90 * k[3], subject to the cap at
// k[4].
void peak_slip(Ctx& ctx, std::uint32_t B) {
    const Constants& k = ctx.k;
    int best = 90;
    F best_v{};
    for (int n = 0; n <= 45; ++n) {
        const F a = mul(fl(n), k[3]);
        F sign;
        const F f = slip_angle_fold(ctx.behaviour, is_zero(a) ? signed_zero(a) : a, sign);
        const F v = mul(p_lookup(ctx, B + at::t_curve_a, f, false), sign);
        if (n == 0) {
            if (is_positive(v)) best = 0, best_v = v;
        } else if (compare(best_v, v) < 0) {
            best = n;
            best_v = v;
        }
    }
    F peak = mul(fl(best), k[3]);
    if (compare(k[4], peak) < 0) peak = k[4];
    ctx.put(B + at::t_peak_slip, peak);
}

void tyre_block(Ctx& ctx, std::uint32_t kind) {
    const Constants& k = ctx.k;
    const std::uint32_t axle = kind / 3, compound = kind % 3;
    // When byte 18 is zero the second axle borrows the first axle's records: kind 4 then reads
    // record 1. The output block still goes by kind, so the two axles keep separate results.
    const std::uint32_t r = ctx.b(18) != 0 || kind < 3 ? kind : kind - 3;
    const std::uint32_t T = static_cast<std::uint32_t>(kTyreBlocksAt) + 112 * r;
    const std::uint32_t B = at::tire + at::tire_size * kind;
    ExactSpec& s = ctx.spec;
    // These writes change the spec itself and must precede slip_curves. They pin the first point
    // of both sides to zero slip and zero y, and copy the brake side's first curve_d byte to the
    // drive side, so both sides agree at the shared point. Repeating them for a borrowed record
    // changes nothing.
    s[T + 20] = 0;
    s[T + 32] = s[T + 51];
    s[T + 26] = 0;
    s[T + 39] = 0;
    s[T + 45] = 0;
    slip_curves(ctx, T, B);

    s[T + 3] = 0;
    s[T + 11] = 0;
    // A zero byte means 90, and the span is capped at k[16]. Point bytes are then fractions of the
    // span: 255 reaches its end and 51 a fifth of it.
    F span = mul(fl(ctx.b(T + 1) != 0 ? ctx.b(T + 1) : 90), k[3]);
    if (compare(k[16], span) < 0) span = k[16];
    const std::uint8_t na = clamped(ctx.b(T + 2), 8);
    for (std::uint32_t j = 0; j < na; ++j)
        put_point(ctx, B + 84, B + 116, j, div(mul(span, fl(ctx.b(T + 3 + j))), k255), per200(ctx.b(T + 11 + j)));
    ctx.curve_header(B + at::t_curve_a, na, B + 84, B + 116);

    s[T + 95] = 0;
    s[T + 101] = 0;
    const std::uint8_t nb = clamped(ctx.b(T + 94), 6);
    for (std::uint32_t j = 0; j < nb; ++j)
        put_point(ctx, B + 164, B + 188, j, div(mul(fl(ctx.b(T + 95 + j)), k[17]), k255), per200(ctx.b(T + 101 + j)));
    ctx.curve_header(B + at::t_curve_b, nb, B + 164, B + 188);

    // This has to follow the curve_a header, because the search looks values up through it.
    peak_slip(ctx, B);

    const F g = percent(ctx.statics_byte(143 + compound));
    const F c = percent(ctx.b(T) != 0 ? ctx.b(T) : 100);
    const F h = div(g, c);
    for (std::uint32_t j = 0; j < 16; ++j) {
        const std::uint8_t m = ctx.b(T + 75 + j);
        ctx.put(B + at::t_mu + 4 * j, m != 0 ? mul(percent(m), c) : c);
    }
    // Replaces entry 11 of the table just filled, so it must come after the loop. The ratio is
    // capped at 1: 90 over 120 stores 0.75, while 120 over 100 stores 1.
    ctx.put(B + at::t_mu + 44, is_positive(h) && compare(h, kOne) > 0 ? kOne : h);
    ctx.put(B + at::t_wear_rate, percent(ctx.b(T + 107)));

    s[T + 58] = 0;
    const std::uint8_t nl = clamped(ctx.b(T + 57), 4);
    for (std::uint32_t j = 0; j < nl; ++j) {
        const std::uint8_t x = ctx.b(T + 58 + j);
        put_point(ctx, B + 404, B + 420, j, x != 0 ? mul(mul(fl(x), kTwenty), k[2]) : F{}, per200(ctx.b(T + 62 + j)));
    }
    ctx.curve_header(B + at::t_load_curve, nl, B + 404, B + 420);

    // Grip is curve_d at zero slip, scaled by k[2], times the load curve at this axle's load per
    // width. The load is half of L plus the preload, so preload and width must be in the image
    // before this runs.
    const F q = mul(p_lookup(ctx, B + at::t_curve_d_head, F{}, true), k[2]);
    const F L = ctx.f(axle == 0 ? at::xe54 : at::xe58);
    const F preload = ctx.f(at::susp_front + at::susp_size * axle + at::s_preload);
    const F l = div(add(halved(L), preload), ctx.f(at::width + 4 * axle));
    ctx.put(B + at::t_grip, mul(q, p_lookup(ctx, B + at::t_load_curve, l, false)));
}

} // namespace

// Maps each of 16 spec bytes to a kind for both axles, c and c + 3, with bytes above 2 falling
// back to 0: a 2 gives kinds 2 and 5, a 7 gives 0 and 3. Blocks are built just for kinds that some
// entry uses; the others are left untouched.
void tyres(Ctx& ctx) {
    std::array<int, 6> counted{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint8_t b = ctx.b(306 + i);
        const std::uint8_t c = b < 3 ? b : 0;
        ctx.put8(at::tire_index + i, c);
        ctx.put8(at::tire_index + 16 + i, static_cast<std::uint8_t>(c + 3));
        ++counted[c];
        ++counted[c + 3];
    }
    for (std::uint32_t kind = 0; kind < 6; ++kind)
        if (counted[kind] != 0) tyre_block(ctx, kind);
}

void tyre_axles(Ctx& ctx) {
    const Constants& k = ctx.k;
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t n = clamped(ctx.b(288 + a), 4);
        for (std::uint32_t j = 0; j < n; ++j) {
            // Points go in backwards because x falls as the byte rises; bytes in rising order thus
            // end up with rising x. The second axle's points start at index 4.
            const std::uint32_t i = 4 * a + n - 1 - j;
            const std::uint8_t b = ctx.b(290 + 4 * a + j);
            F x{};
            // Byte 128 is the zero point and 32 steps make one k[18]: 96 gives k[18] and 160 gives
            // -k[18].
            if (b != 128) {
                x = mul(fl(128 - b), k[18]);
                if (!is_zero(x)) x = mul(x, kThirtySecond);
            }
            put_point(ctx, at::camber_grip_x, at::camber_grip_y, i, x, per200(ctx.b(298 + 4 * a + j)));
        }
        ctx.curve_header(at::camber_grip + 12 * a, n, at::camber_grip_x + 16 * a, at::camber_grip_y + 16 * a);
    }
    for (std::uint32_t a = 0; a < 2; ++a) {
        const F p = mul(fl(ctx.statics_byte(140)), k[10]);
        const F q = mul(fl(ctx.statics_byte(141)), k[10]);
        // Offset p - d and gain d / (width * k[12]) describe a straight line that gives p at a
        // load of width * k[12] and q at twice that load. With p = 10 and q = 12 the offset is 8.
        const F d = sub(q, p);
        ctx.put(at::wear_load_offset + 4 * a, sub(p, d));
        ctx.put(at::wear_load_gain + 4 * a, div(d, mul(ctx.f(at::width + 4 * a), k[12])));
    }
    F grip[2] = {mul(fl(ctx.b(54) + 900), k[0]), mul(fl(ctx.b(55) + 900), k[0])};
    if (ctx.inputs.entry_kind == 2) {
        // The class is held to 3 to stay inside the four percentages per axle, and a percentage of
        // zero counts as 100, leaving the grip as it was.
        const std::uint8_t c = std::min<std::uint8_t>(ctx.image[at::drive_class], 3);
        const std::uint8_t front = ctx.inputs.front_grip_percent[c], rear = ctx.inputs.rear_grip_percent[c];
        grip[0] = mul(grip[0], percent(front != 0 ? front : 100));
        grip[1] = mul(grip[1], percent(rear != 0 ? rear : 100));
    }
    ctx.put(at::axle_grip, grip[0]);
    ctx.put(at::axle_grip + 4, grip[1]);
}

} // namespace torv::sim::exact::convert
