// The converter's drag, downforce, brake and first aid-set figures, the steering curves and
// the wheel alignment.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_exact/convert_steps.h"

#include <algorithm>

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

// 10000.0 as a single-precision bit pattern. It brings the area in halfword 22 back to whole
// units.
constexpr F kTenThousand = 0x461c4000u;

std::uint8_t bit(std::uint8_t bits, int i) { return static_cast<std::uint8_t>(bits >> i & 1); }

// Counts above six are written as six.
void steer_curve(Ctx& ctx, std::uint32_t header, std::uint32_t x_at, std::uint32_t y_at, std::uint8_t count,
                 std::uint32_t xs, std::uint32_t ys) {
    const Constants& k = ctx.k;
    // Each pair of target blocks lies 24 bytes apart (104 and 128, 164 and 188, 224 and 248), room
    // for six four-byte values. A seventh x would land on the first y.
    const std::uint8_t n = std::min<std::uint8_t>(count, 6);
    for (std::uint32_t i = 0; i < n; ++i) {
        ctx.put(x_at + 4 * i, mul(fl(ctx.b(xs + i)), k[7]));
        ctx.put(y_at + 4 * i, mul(mul(fl(ctx.b(ys + i)), k[8]), k[3]));
    }
    ctx.curve_header(header, n, x_at, y_at);
}

} // namespace

void aero_brakes_aids(Ctx& ctx) {
    const Constants& k = ctx.k;
    const F rho = ctx.inputs.air_density;
    F q;
    // A non-zero halfword 22 is the reference area in ten-thousandths, so 20000 stands for 2.0.
    // Zero falls back to body width times height, which must already be in the image. Both ways q
    // is area times half the air density.
    if (ctx.sh(22) != 0) q = mul(div(fl(ctx.sh(22)), kTenThousand), halved(rho));
    else q = halved(mul(mul(ctx.f(at::body_width), ctx.f(at::body_height)), rho));
    const F c = percent(ctx.b(50));
    ctx.put(at::drag, c);
    F drag = mul(q, c);
    const F front = mul(q, percent(ctx.b(51)));
    const F rear = mul(q, percent(ctx.b(52)));
    ctx.put(at::downforce_coef, front);
    ctx.put(at::downforce_coef + 4, rear);
    // The downforce of both axles costs drag, so this sum waits for front and rear. at::drag keeps
    // the bare coefficient, while at::drag_coef gets the full product.
    drag = add(drag, mul(add(front, rear), k[1]));
    ctx.put(at::drag_coef, drag);

    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t b = ctx.b(222 + a);
        const F t = mul(fl(b * 10), k[2]);
        ctx.put(at::brake_torque + 4 * a, t);
        // A zero brake byte gives zero torque, which would then be the divisor here, so the scale
        // is written as zero instead. The tyre radii must be in the image before this step.
        ctx.put(at::abs_peak_scale + 4 * a, b != 0 ? div(ctx.f(at::tire_radius + 4 * a), t) : F{});
    }
    ctx.put(at::handbrake_torque, mul(fl(ctx.b(224) * 10), k[2]));
    for (std::uint32_t a = 0; a < 2; ++a) {
        ctx.put(at::abs_gain + 4 * a, mul(fl(ctx.b(266 + a)), k[1]));
        ctx.put(at::brake_slip_scale + 4 * a, percent(ctx.b(274 + a)));
    }

    const std::uint32_t A = at::aids;
    const std::uint8_t w = ctx.b(265);
    const F a_thr = percent(ctx.b(269));
    const F d_gain = percent(ctx.b(273));
    ctx.put(A + 0, percent(ctx.b(268)));
    ctx.put(A + 4, a_thr);
    ctx.put(A + 8, d_gain);
    for (int i = 0; i < 4; ++i) ctx.put8(A + 12 + static_cast<std::uint32_t>(i), bit(w, i));
    // Each summary flag needs one of its two switch bits and a non-zero gain: bits 0 and 1 go with
    // byte 269, 2 and 3 with 273, 4 and 5 with 276, 6 and 7 with 278.
    ctx.put8(A + 48, (w & 0x03) != 0 && !is_zero(a_thr));
    ctx.put8(A + 49, !is_zero(d_gain) && (w & 0x0c) != 0);
    const F c_gain = percent(ctx.b(276));
    const F e_gain = percent(ctx.b(278));
    ctx.put(A + 16, c_gain);
    ctx.put(A + 20, percent(ctx.b(277)));
    for (int i = 0; i < 4; ++i) ctx.put8(A + 28 + static_cast<std::uint32_t>(i), bit(w, 4 + i));
    ctx.put(A + 24, e_gain);
    ctx.put8(A + 50, !is_zero(c_gain) && (w & 0x30) != 0);
    ctx.put8(A + 51, !is_zero(e_gain) && (w & 0xc0) != 0);
    ctx.put(A + 36, mul(fl(ctx.b(270)), k[1]));
    ctx.put(A + 40, percent(ctx.b(271)));
    ctx.put(A + 32, mul(fl(ctx.b(272)), k[1]));
    const std::uint8_t scale = ctx.b(279);
    ctx.put(A + 44, scale == 0 || scale == 100 ? kOne : percent(scale));
}

void steering(Ctx& ctx) {
    const Constants& k = ctx.k;
    const Behaviour& bh = ctx.behaviour;
    ctx.put(at::max_lock, mul(fl(ctx.b(53)), k[3]));
    // A curve takes 13 spec bytes, a count, six x and six y: here 226, 227 to 232 and 233 to 238.
    steer_curve(ctx, at::steer_b, 104, 128, ctx.b(226), 227, 233);
    steer_curve(ctx, at::steer_a, 164, 188, ctx.b(252), 253, 259);
    steer_curve(ctx, at::steer_c, 224, 248, ctx.b(239), 240, 246);

    const F L = ctx.f(at::wheelbase), half = ctx.f(at::half_track);
    // The two angles belong to wheels at L - half and L + half from the turn centre: a wheelbase
    // of 2.5 and a half track of 0.75 give 1.75 and 3.25.
    ctx.put(at::steer_ratio, div(exact::atan2(bh, L, sub(L, half)), k[4]));
    ctx.put(at::steer_ratio + 4, div(exact::atan2(bh, L, add(L, half)), k[4]));
    ctx.put(at::steer_camber, ctx.b(24) != 0 ? ee::sin(mul(fl(ctx.b(24)), k[3])) : F{});
    for (std::uint32_t a = 0; a < 2; ++a) {
        // The byte is centred on 128 and counts halves: 130 gives 1.0 and 126 gives -1.0 before
        // k[0].
        const std::int32_t t = ctx.b(96 + a) - 128;
        const F v = t != 0 ? mul(fl(t), kHalf) : F{};
        ctx.put(at::toe + 4 * a, exact::atan2(bh, mul(v, k[0]), ctx.f(at::tire_radius + 4 * a)));
        const F camber = -mul(mul(fl(ctx.b(90 + a)), k[1]), k[3]);
        ctx.put(at::camber + 4 * a, camber);
        ctx.put(at::camber_gain + 4 * a, mul(fl(static_cast<std::int8_t>(ctx.b(98 + a))), k[3]));
        // The lookup uses the camber computed just above, sign included, so it has to follow it.
        ctx.put(at::cam_offset + 4 * a, p_lookup(ctx, at::camber_grip + 12 * a, camber, true));
        ctx.put(at::swing_arm + 4 * a, percent(ctx.b(56 + a)));
    }
}

} // namespace torv::sim::exact::convert
