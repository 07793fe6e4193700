// The converter's spring blocks: per axle the spring rate, the fitted bump and rebound
// dampers, anti-roll, second spring, unsprung mass and bump damping.

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

using torv::ee::constants::kHundredth;
using torv::ee::constants::kHundred;
using torv::ee::constants::kTen;
constexpr F kTenThousand = 0x461c4000u;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kFive;

F f(std::int32_t i) { return from_int(i); }

// (byte × m) × K2, +0 for a zero byte.
F scaled(const Ctx& ctx, std::uint32_t o, F m) {
    // A zero byte returns +0 outright, which damper_fit takes as a missing point.
    if (ctx.b(o) == 0) return F{};
    const F t = mul(f(ctx.b(o)), m);
    return mul(t, ctx.k[2]);
}

} // namespace

// Fits r = o + g * sqrt(u - t) through the origin and the points (u1, r1) and (u2, r2). For (1, 2)
// and (3, 4): l = 2, d = -4, a = -1 and q = 8, so g = 2.83, t = -0.125 and o = -1, which gives
// back 2 at u = 1 and 4 at u = 3. Points that admit no such curve leave all three outputs zero.
void damper_fit(Ctx& ctx, std::uint32_t t_at, std::uint32_t o_at, std::uint32_t g_at, F u1, F r1, F u2, F r2) {
    ctx.put(t_at, F{});
    ctx.put(o_at, F{});
    ctx.put(g_at, F{});
    if (is_zero(r1) || is_zero(r2) || is_zero(u1) || is_zero(u2)) return;
    if (compare(r1, r2) >= 0 || compare(u1, u2) >= 0) return;
    const F l1 = mul(r1, u2);
    const F l2 = mul(r2, u1);
    const F l = sub(l1, l2);
    // The force must grow less than in proportion to speed; a straight line through the origin
    // gives l = 0 and would divide by zero below.
    if (!is_positive(l)) return;
    const F d1 = mul(r1, r1);
    const F d2 = mul(d1, u2);
    const F d3 = mul(r2, r2);
    const F d4 = mul(d3, u1);
    const F d = sub(d2, d4);
    if (is_positive(d)) return;
    const F a = div(d, doubled(l));
    const F q1 = mul(r1, r2);
    const F q2 = sub(r2, r1);
    const F q3 = mul(q1, q2);
    const F q = div(q3, l);
    ctx.put(g_at, sqrt(q));
    const F aa = mul(a, a);
    ctx.put(t_at, div(-aa, q));
    // The offset is built from the stored g and t, so both must be written first.
    const F g = ctx.f(g_at);
    const F root = sqrt(-ctx.f(t_at));
    ctx.put(o_at, mul(-g, root));
}

void spring_block(Ctx& ctx, std::uint32_t block, std::uint32_t record, std::uint8_t lever_byte) {
    const Constants& k = ctx.k;
    const std::uint32_t o = record;
    const F lever = lever_byte != 0 ? mul(f(lever_byte), kHundredth) : F{};
    const F rate = mul(f(ctx.b(o)), k[11]);
    ctx.put(block + 20, mul(rate, lever));
    // The lever scales the spring rate directly and the damper speeds inversely: a byte of 80
    // gives 0.8 and 1.25.
    const F inverse = div(kHundred, f(lever_byte));

    auto points = [&](std::uint32_t i, F& u1, F& r1, F& u2, F& r2) {
        auto speed = [&](std::uint32_t at) {
            if (ctx.b(at) == 0) return F{};
            const F t = mul(f(ctx.b(at)), kHundredth);
            return mul(t, inverse);
        };
        auto force = [&](std::uint32_t at) { return scaled(ctx, at, kFive); };
        u1 = speed(o + i);
        r1 = force(o + i + 1);
        u2 = speed(o + i + 2);
        r2 = force(o + i + 3);
    };
    F u1, r1, u2, r2;
    // The record holds two groups of four bytes, speed and force alternating, at offsets 4 and 8;
    // each feeds one fit and its three output words.
    points(4, u1, r1, u2, r2);
    damper_fit(ctx, block + 24, block + 28, block + 32, u1, r1, u2, r2);
    points(8, u1, r1, u2, r2);
    damper_fit(ctx, block + 36, block + 40, block + 44, u1, r1, u2, r2);

    ctx.put(block + 48, scaled(ctx, o + 1, kTen));
    ctx.put(block + 52, scaled(ctx, o + 2, kTenThousand));
    const F m = ctx.b(o + 3) != 0 ? mul(f(ctx.b(o + 3)), kQuarter) : F{};
    ctx.put(block + 56, m);
    ctx.put(block + 60, mul(m, k[2]));
    ctx.put(block + 64, scaled(ctx, o + 13, kTen));
}

} // namespace torv::sim::exact::convert
