// The converter's engine block: torque curve, idle and rev limit, friction, turbo stages,
// the boost cap on the torque curve and the power cap.

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lookup.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_condition.h"
#include "engine/third_game_physics/turbo.h"

#include <algorithm>
#include <stdexcept>

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

using torv::ee::constants::kHundredth;
using torv::ee::constants::kSixty;
constexpr int kTorquePoints = 16;

F f(std::int32_t i) { return from_int(i); }

// The image's turbo stages as the physics reads them from the car record.
Engine stages_of(const Ctx& ctx) {
    // Reads back what fill_stage and clear_stage wrote, so a boost computed before the stages are
    // in the image would use old values.
    Engine e;
    for (std::uint32_t s = 0; s < 2; ++s) {
        e.turbo_knee[s] = static_cast<std::int16_t>(ctx.h16(at::turbo_knee + 2 * s));
        e.turbo_shape[s] = ctx.image[at::turbo_shape + s];
        e.turbo_peak[s] = ctx.f(at::turbo_peak + 4 * s);
        e.turbo_coef[s] = ctx.f(at::turbo_coef + 4 * s);
    }
    return e;
}

void clear_stage(Ctx& ctx, std::uint32_t s) {
    ctx.put(at::turbo_coef + 4 * s, F{});
    ctx.put16(at::turbo_knee + 2 * s, 0);
    ctx.put8(at::turbo_shape + s, 0);
    ctx.put(at::turbo_peak + 4 * s, F{});
    ctx.put(at::turbo_rate + 4 * s, F{});
}

// Bytes 168 to 175 hold shape, knee, peak and rate in pairs, one byte per stage. An unknown shape
// falls back to 0.
void fill_stage(Ctx& ctx, std::uint32_t s) {
    const std::uint8_t shape = ctx.b(168 + s);
    ctx.put8(at::turbo_shape + s, shape > 2 ? 0 : shape);
    const F peak = mul(f(ctx.b(172 + s)), ctx.k[1]);
    ctx.put(at::turbo_peak + 4 * s, peak);
    ctx.put(at::turbo_rate + 4 * s, mul(f(ctx.b(174 + s)), ctx.k[1]));
    const std::int32_t knee = ctx.b(170 + s) * 100;
    ctx.put16(at::turbo_knee + 2 * s, static_cast<std::uint16_t>(knee));
    const F k2 = mul(f(knee), f(knee));
    // The coefficient times the knee squared gives the peak. The caller must make sure the knee
    // byte is not 0, since it is the divisor.
    ctx.put(at::turbo_coef + 4 * s, div(peak, k2));
}

} // namespace

F boost(const Ctx& ctx, std::int32_t a, std::int32_t b, std::array<F, 2>& parts) {
    return boost_parts(stages_of(ctx), static_cast<std::int16_t>(a), static_cast<std::int16_t>(b),
                       LinearOrder::peak_first, parts);
}

// The stored curve is left as it is; wear and oil condition scale only the value read from it.
F torque_at(const Ctx& ctx, F w) {
    const F v = p_lookup(ctx, at::torque, w, true);
    const F wear = ctx.inputs.condition_words[1];
    const F oil = ctx.inputs.condition_words[2];
    const F k = condition_factor(ctx.behaviour, ctx.condition, wear, oil);
    return mul(v, k);
}

// Fills the engine part of the image in dependent steps: the torque curve first, then the turbo
// stages, then the boost cap, which reads both back from the image and rewrites the curve.
void engine(Ctx& ctx, std::uint32_t power_limit) {
    const Constants& k = ctx.k;
    // Points beyond the curve's sixteen are not read.
    const std::uint32_t n = std::min<std::uint32_t>(ctx.b(113), kTorquePoints);

    ctx.put16(at::idle, static_cast<std::uint16_t>(ctx.b(110) * 10));

    // Without a rev limit byte the curve's last speed serves, since the points start at byte 114
    // and the last one is at 113 + n.
    const std::uint32_t rev_byte = ctx.b(111) != 0 ? ctx.b(111) : ctx.b(113 + n);
    std::uint16_t rev = static_cast<std::uint16_t>(rev_byte * 100);
    // The limit stays at least 200 above the speed in byte 112: with bytes 70 and 72 it becomes
    // 7400 instead of 7000.
    const std::int32_t floor = ctx.b(112) * 100 + 200;
    if (rev < floor) rev = static_cast<std::uint16_t>(floor);
    ctx.put16(at::rev_limit, rev);

    // A last torque word of 0 takes over the word before it. This changes the spec itself, so it
    // has to come before the curve is read below.
    if (n >= 1 && ctx.h(128 + 2 * n) == 0) {
        ctx.spec[128 + 2 * n] = ctx.spec[126 + 2 * n];
        ctx.spec[129 + 2 * n] = ctx.spec[127 + 2 * n];
    }

    std::array<F, kTorquePoints> x{};
    for (std::uint32_t j = 0; j < n; ++j) {
        x[j] = mul(f(ctx.b(114 + j) * 100), k[6]);
        ctx.put(at::torque_x + 4 * j, x[j]);
    }

    // A zero field means no scaling, here and in the next two lines.
    const F a = ctx.b(166) != 0 ? mul(f(ctx.b(166)), kHundredth) : kOne;
    const F c = ctx.h(164) != 0 ? mul(f(ctx.h(164)), k[0]) : kOne;
    const F s0 = ctx.h(162) != 0 ? mul(f(ctx.h(162)), k[0]) : kOne;
    const F s = mul(s0, kHundredth);
    if (n >= 1) {
        // The factor runs in a straight line from a at the first point to c at the last: from 1 to
        // 1.1, a point halfway gets 1.05. The operations are rounded one by one, so regrouping
        // them can change the last bits.
        const F d = sub(c, a);
        const F w = sub(x[n - 1], x[0]);
        for (std::uint32_t j = 0; j < n; ++j) {
            const F dx = sub(x[j], x[0]);
            const F p = mul(d, dx);
            const F r = div(p, w);
            const F ra = add(r, a);
            const F m = mul(s, ra);
            const std::uint16_t raw = ctx.h(130 + 2 * j);
            // Only the word 0xFFFF reads as negative; other words with the top bit set stay large
            // positive values.
            const std::int32_t t = raw == 0xFFFF ? -1 : raw;
            const F tg = mul(f(t), k[2]);
            ctx.put(at::torque_y + 4 * j, mul(tg, m));
        }
    }

    ctx.put16(at::torque, static_cast<std::uint16_t>(n));
    ctx.put16(at::torque + 2, 0);
    // The table header holds addresses, not offsets, so it is valid only for an image placed at
    // image_address.
    ctx.put32(at::torque + 4, ctx.inputs.image_address + at::torque_x);
    ctx.put32(at::torque + 8, ctx.inputs.image_address + at::torque_y);

    const F last = n >= 1 ? x[n - 1] : F{};
    const F fr0 = mul(f(ctx.h(108)), k[1]);
    const F fr1 = mul(fr0, k[2]);
    ctx.put(at::friction, div(fr1, last));

    F boost_max = ctx.b(167) != 0 ? mul(f(ctx.b(167)), k[1]) : F{};
    // Without a knee, peak or rate for the first stage there is no boost at all, and both stages
    // are cleared.
    if (ctx.b(170) == 0 || ctx.b(172) == 0 || ctx.b(174) == 0) boost_max = F{};
    ctx.put(at::boost_max, boost_max);

    if (!is_zero(boost_max)) {
        clear_stage(ctx, 1);
        fill_stage(ctx, 0);
        // The second stage needs its own three bytes; otherwise it keeps the zeros written above.
        if (ctx.b(175) != 0 && ctx.b(171) != 0 && ctx.b(173) != 0) fill_stage(ctx, 1);
    } else {
        clear_stage(ctx, 0);
        clear_stage(ctx, 1);
    }

    const std::uint32_t points = std::min<std::uint32_t>(ctx.h16(at::torque), kTorquePoints);
    for (std::uint32_t j = 0; j < points; ++j) {
        const std::int32_t rpm = ctx.b(114 + j) * 100;
        std::array<F, 2> parts;
        const F big_b = boost(ctx, rpm, rpm, parts);
        // Scales a point down where the stages give more than 1 + boost_max: with a maximum of 0.8
        // and a computed 2.0 the torque is multiplied by 0.9. Below the cap the factor is 1.
        const F m = add(kOne, ctx.f(at::boost_max));
        const F l = compare(m, big_b) < 0 ? m : big_b;
        const F q = div(l, big_b);
        ctx.put(at::torque_y + 4 * j, mul(ctx.f(at::torque_y + 4 * j), q));
    }

    ctx.put8(at::power_cap_on, 0);
    ctx.put(at::power_cap, F{});
    // The signed test makes 0 and values with the top bit set mean no limit.
    if (static_cast<std::int32_t>(power_limit) >= 1) {
        ctx.put8(at::power_cap_on, 1);
        if (!ctx.inputs.program) throw std::runtime_error("parameter converter: a power limit needs program data");
        const std::uint8_t sb = ctx.inputs.program->b(ProgramData::Table::static_block, 8);
        const F soft = sb != 0 ? mul(f(sb), kHundredth) : F{};
        ctx.put(at::power_cap_soft, soft);
        const F p1 = mul(f(static_cast<std::int32_t>(power_limit)), k[2]);
        const F p2 = mul(p1, k[13]);
        const F p3 = mul(p2, k[5]);
        const F p4 = div(p3, kSixty);
        const F half_soft = mul(soft, kHalf);
        // Half the soft share is taken from the divisor, which raises the stored cap: a share of
        // 0.1 divides by 0.95.
        const F keep = sub(kOne, half_soft);
        ctx.put(at::power_cap, div(p4, keep));
    }
}

} // namespace torv::sim::exact::convert
