// The converter's body, axle, drive-class, inertia, ride-height, mass and pitch figures.

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

constexpr D kDoubleOne{0x3FF0000000000000ull};
using torv::ee::constants::kHundred;
// These are 6000, 4000 and 2000, the same as bytes of 60, 40 and 20 would give in inertia_of.
constexpr F kYawDefault = 0x45bb8000u, kPitchDefault = 0x457a0000u, kRollDefault = 0x44fa0000u;

F metres(const Ctx& ctx, std::uint32_t o) { return mul(fl(ctx.sh(o)), ctx.k[0]); }

// A zero byte means no figure was given. The fallback also keeps the divisions by inertia further
// down from dividing by zero.
F inertia_of(std::uint8_t b, F fallback) { return b == 0 ? fallback : mul(fl(b), kHundred); }

} // namespace

// Must run before inertia, ride_heights, mass and pitch_terms, which read the distances, shares
// and tracks stored here.
void body(Ctx& ctx) {
    const Behaviour& bh = ctx.behaviour;
    const F w = percent(ctx.b(44));
    F front = metres(ctx, 28);
    F rear = metres(ctx, 30);
    ctx.put(at::front_share, w);
    const F L = metres(ctx, 36);
    ctx.put(at::wheelbase, L);
    // The centre of mass lies nearer the axle that carries more. A front share of 0.6 on a 2.5 m
    // wheelbase puts it 1.5 m from the rear axle and 1.0 m from the front.
    const F dr = mul(L, w);
    ctx.put(at::dist_rear, dr);
    const F df = sub(L, dr);
    ctx.put(at::dist_front, df);
    const D rest = exact::sub(bh, kDoubleOne, exact::widen(bh, w));
    ctx.put(at::rear_weight, exact::narrow(bh, rest));
    const F d = sub(df, dr);
    // Half the difference of the two distances is how far the centre of mass lies ahead of the
    // middle of the wheelbase, 0.25 m in that example. The rear length grows by it and the front
    // shrinks, so their sum is unchanged.
    const F x54 = is_zero(d) ? signed_zero(-d) : mul(-d, kHalf);
    ctx.put(at::x54, x54);
    rear = add(rear, x54);
    front = sub(front, x54);
    ctx.put(at::body_rear, rear);
    ctx.put(at::body_front, front);
    ctx.put(at::body_width, metres(ctx, 32));
    F half[2];
    for (std::uint32_t a = 0; a < 2; ++a) {
        // The byte is signed and counts once for each side: a track of 1500 with a byte of -10
        // becomes 1520 before scaling.
        const std::int32_t t = ctx.sh(38 + 2 * a) - 2 * static_cast<std::int8_t>(ctx.b(104 + a));
        half[a] = mul(mul(fl(t), ctx.k[0]), kHalf);
        ctx.put(at::half_track + 4 * a, half[a]);
    }
    // The track is the mean of both axles weighted by load: a share of 0.6 with halves of 0.75 and
    // 0.80 gives 0.77, doubled to 1.54. The front product is formed in single precision and the
    // rear one in double, so regrouping them can change the last bits.
    const D front_part = exact::widen(bh, mul(w, half[0]));
    const D rear_part = exact::mul(bh, exact::widen(bh, half[1]), exact::sub(bh, kDoubleOne, exact::widen(bh, w)));
    const D t = exact::add(bh, front_part, rear_part);
    ctx.put(at::track, exact::narrow(bh, exact::add(bh, t, t)));
    ctx.put(at::body_height, metres(ctx, 34));
}

// A first byte other than 1 or 2 gives class 0. For 2 the second byte decides, and its value 5
// gives class 0 from release 3 but class 2 before.
void drive_class(Ctx& ctx) {
    std::uint8_t c = 0;
    if (ctx.b(178) == 1) {
        c = 1;
    } else if (ctx.b(178) == 2) {
        const std::uint8_t sub_kind = ctx.b(179);
        if (sub_kind == 0) c = 1;
        else if (sub_kind == 5 && ctx.rule(Rule::ai_driveline_class) >= 3) c = 0;
        else c = sub_kind == 3 ? 3 : 2;
    }
    ctx.put8(at::drive_class, c);
}

void inertia(Ctx& ctx) {
    const Constants& k = ctx.k;
    const F I = inertia_of(ctx.b(46), kYawDefault);
    ctx.put(at::yaw_inertia, I);
    ctx.put(at::inv_yaw_inertia, div(kOne, I));
    const F P = inertia_of(ctx.b(47), kPitchDefault);
    ctx.put(at::pitch_lever, div(mul(ctx.f(at::dist_front), k[5]), P));
    ctx.put(at::pitch_lever + 4, div(mul(ctx.f(at::dist_rear), k[5]), P));
    const F R = inertia_of(ctx.b(48), kRollDefault);
    ctx.put(at::roll_lever, div(mul(ctx.f(at::half_track), k[5]), R));
    ctx.put(at::roll_lever + 4, div(mul(ctx.f(at::half_track + 4), k[5]), R));
}

void ride_heights(Ctx& ctx) {
    const F front = mul(fl(ctx.b(92)), ctx.k[0]);
    // Before release 4 the rear byte is ignored and the front height serves both axles.
    const F rear = ctx.rule(Rule::parameter_converter) >= 4 ? mul(fl(ctx.b(93)), ctx.k[0]) : front;
    ctx.put(at::ride_height, front);
    ctx.put(at::ride_height + 4, rear);
    const F cog = add(mul(front, ctx.f(at::front_share)), mul(rear, ctx.f(at::rear_weight)));
    ctx.put(at::cog_height, cog);
    const F h = halved(add(mul(fl(ctx.b(49)), ctx.k[0]), cog));
    // Both transfers are only height over length at this point; mass scales them in place later.
    ctx.put(at::long_transfer, div(h, ctx.f(at::wheelbase)));
    ctx.put(at::lat_transfer, div(h, ctx.f(at::track)));
}

// Run it once, after ride_heights, because it multiplies the stored transfers by themselves and a
// second run would scale them again. A zero mass field leaves everything as it was.
void mass(Ctx& ctx) {
    if (ctx.sh(42) == 0) return;
    // Doubled because each suspension record holds the unsprung mass of one wheel.
    const F u = doubled(add(ctx.f(at::susp_front + at::s_unsprung), ctx.f(at::susp_rear + at::s_unsprung)));
    const bool motor = ctx.rule(Rule::parameter_converter) >= 3 && ctx.image[at::layout] == 7;
    const F added = motor ? fl(ctx.statics_byte(3)) : fl(ctx.statics_byte(3) + ctx.statics_byte(4));
    const F m = add(fl(ctx.sh(42)), added);
    ctx.put(at::mass, m);
    ctx.put(at::inv_mass, div(kOne, m));
    ctx.put(at::weight, mul(m, ctx.k[2]));
    // With 1400 kg in all and 140 kg unsprung, 1260 kg is sprung and the fraction is 0.9. If
    // nothing is left, the total mass figures stand but the transfers stay unscaled.
    const F s = sub(m, u);
    if (!is_positive(s)) return;
    const F f = div(s, m);
    const F g = mul(s, ctx.k[2]);
    ctx.put(at::inv_sprung_mass, div(kOne, s));
    // The lateral transfer takes the sprung mass itself, the longitudinal one below only the
    // sprung fraction.
    ctx.put(at::lat_transfer, mul(s, ctx.f(at::lat_transfer)));
    ctx.put(at::xe58, mul(g, ctx.f(at::rear_weight)));
    ctx.put(at::xe54, mul(g, ctx.f(at::front_share)));
    ctx.put(at::long_transfer, mul(f, ctx.f(at::long_transfer)));
}

// Each divisor is the pitch inertia moved from the centre of mass to an axle, mass times distance
// squared plus P, so mass must have run first.
void pitch_terms(Ctx& ctx) {
    const F m = ctx.f(at::mass);
    const F df = ctx.f(at::dist_front), dr = ctx.f(at::dist_rear);
    const F a2 = mul(mul(m, df), df);
    const F b2 = mul(mul(m, dr), dr);
    F k{};
    // In release 5 a byte 17 of 7 leaves k at zero, and both terms become zero.
    if (ctx.rule(Rule::parameter_converter) != 5 || ctx.b(17) != 7)
        k = mul(mul(fl(ctx.statics_byte(7)), kHundredth), ctx.k[5]);
    const F P = inertia_of(ctx.b(47), kPitchDefault);
    ctx.put(at::pitch_tire, div(k, add(a2, P)));
    ctx.put(at::pitch_tire + 4, div(k, add(b2, P)));
}

} // namespace torv::sim::exact::convert
