#include "game/sim/forelap/convert.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

constexpr F kHundredth{0x3C23D70Au};
constexpr F kThousandth{0x3A83126Eu};
constexpr F kInch{0x3CD013A9u};      // 0.0254
constexpr F kTwentieth{0x3D4CCCCCu}; // 0.05
constexpr F kHalf{0x3F000000u};
constexpr F kOne{0x3F800000u};
constexpr F kHundred{0x42C80000u};
constexpr F kLockShare{0x3EB851EDu}; // 0.36
constexpr F kGravity{0x411CCCCCu};   // 9.8
constexpr F kDegree{0x3C8EFA34u};

F fl(std::int32_t v) { return from_int(v); }

std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) {
    return std::uint32_t{m[at]} | std::uint32_t{m[at + 1]} << 8 | std::uint32_t{m[at + 2]} << 16 |
           std::uint32_t{m[at + 3]} << 24;
}
void put32(std::span<std::uint8_t> m, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) m[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
bool fits(std::span<const std::uint8_t> m, std::uint64_t at, std::uint64_t n) { return at + n <= m.size(); }
std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
// The order torv::ee::compare gives, as one signed key.
std::int32_t order_key(F v) {
    if (torv::ee::is_zero(v)) return 0;
    const auto mag = static_cast<std::int32_t>(v.bits & 0x7FFFFFFFu);
    return v.bits & 0x80000000u ? -mag : mag;
}

// The torque value: float(10 x v) x 9.8, v the byte or its default.
F torque_of(std::uint8_t v, std::uint8_t fallback) { return mul(fl(10 * (v != 0 ? v : fallback)), kGravity); }

// The sections, in the conversion's order; each later one reads what the earlier ones wrote.
void body_first(Ctx&) {}
void engine(Ctx&) {}
void drivetrain(Ctx&) {}
void tires(Ctx&) {}
void aero(Ctx&) {}
void body_second(Ctx&) {}
void late_grip(Ctx&) {}
void suspension_finish(Ctx&) {}
void top_speed(Ctx&) {}

// The smallest packed offset j whose image offset is o, or o itself when none.
std::uint32_t packed_offset(std::uint32_t o) {
    if (o < 920) return o;
    if (o < 3560) {
        const std::uint32_t d = o - 920;
        return d % 440 < 436 ? 920 + (d / 440) * 436 + d % 440 : o;
    }
    if (o < 3716) return o - 24;
    if (o < 3736) return o;
    if (o < 3804) return o - 44;
    return o;
}

} // namespace

CurveRecord curve_record(std::span<const std::uint8_t> m, std::uint32_t p) {
    if (!fits(m, p, kCurveRecordSize)) return {};
    return {static_cast<std::int16_t>(m[p] | m[p + 1] << 8), get32(m, p + 4), get32(m, p + 8)};
}

void put_curve_record(std::span<std::uint8_t> m, std::uint32_t p, const CurveRecord& r) {
    if (!fits(m, p, kCurveRecordSize)) return;
    m[p] = static_cast<std::uint8_t>(r.count);
    m[p + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(r.count) >> 8);
    m[p + 2] = m[p + 3] = 0;
    put32(m, p + 4, r.x_at);
    put32(m, p + 8, r.y_at);
}

void layout(Ctx& ctx, std::uint32_t p) {
    const std::span<std::uint8_t> m = ctx.image;
    if (!fits(m, p, kCurveRecordSize)) return;
    const CoreSpec& c = *ctx.spec;
    std::fill_n(m.begin() + p + 4, 8, std::uint8_t{0});
    const std::uint8_t t = c[178], s = c[179];
    if (t > 4) return;
    if (t != 2) {
        m[p] = t == 1 ? 1 : 0;
        m[p + 3] = t == 1 ? 0 : 1;
        return;
    }
    F lock = c[180] != 0 ? mul(fl(c[180]), kHundredth) : F{};
    F torque;
    std::uint8_t flag = 1;
    static constexpr std::uint8_t kKind[9] = {2, 3, 4, 5, 6, 7, 9, 8, 10};
    const std::uint8_t kind = s < 9 ? kKind[s] : 0;
    switch (s) {
    case 0:
    case 6: flag = 0; break;
    case 2:
        if (c[180] >= 50) lock = kOne;
        torque = torque_of(c[181], 8);
        break;
    case 3:
        lock = mul(mul(lock, kLockShare), div(fl(ctx.data->diff_scale), kHundred));
        torque = mul(fl(10 * ctx.data->diff_torque), kGravity);
        break;
    case 4:
        if (!torv::ee::is_zero(lock)) lock = div(kOne, mul(mul(lock, kHundred), kDegree));
        torque = torque_of(c[181], 15);
        break;
    default: break;
    }
    m[p] = kind;
    m[p + 3] = flag;
    put32(m, p + 4, lock.bits);
    put32(m, p + 8, torque.bits);
}

void tire_size(const Ctx& ctx, std::uint32_t axle, F& radius, F& width, F& sidewall) {
    const CoreSpec& c = *ctx.spec;
    axle &= 1;
    const std::uint8_t kind = c[17];
    if (kind == 3 || kind == 4) {
        const std::uint32_t k = c[45] < 3 ? c[45] : 0;
        const std::span<const std::uint8_t> rec(ctx.data->rows.data() + 336 + 120 * k, 120);
        radius = F{get32(rec, 8 * axle)};
        width = F{get32(rec, 4 + 8 * axle)};
        sidewall = mul(width, kHalf);
        return;
    }
    const std::uint8_t w = c[282 + axle], d = c[284 + axle], a = c[286 + axle];
    F rim = mul(fl(d), kInch);
    rim = mul(rim, kHalf);
    width = w != 0 ? mul(fl(5 * w), kThousandth) : mul(fl(10), kThousandth);
    sidewall = mul(mul(width, fl(a)), kTwentieth);
    radius = add(rim, sidewall);
}

F p_lookup(const Ctx& ctx, std::uint32_t r, F x, bool bisect) {
    const std::span<const std::uint8_t> m = ctx.image;
    if (!fits(m, r, kCurveRecordSize)) return F{};
    std::int64_t n = static_cast<std::int16_t>(m[r] | m[r + 1] << 8);
    if (n < 1) return F{};
    const std::int64_t xo = std::int64_t{get32(m, r + 4)} - ctx.base, yo = std::int64_t{get32(m, r + 8)} - ctx.base;
    const auto room = [&](std::int64_t o) {
        return o < 0 || o >= static_cast<std::int64_t>(m.size()) ? 0 : (static_cast<std::int64_t>(m.size()) - o) / 4;
    };
    n = std::min({n, room(xo), room(yo)});
    if (n < 1) return F{};
    const std::uint8_t* xp = m.data() + xo;
    const std::uint8_t* yp = m.data() + yo;
    const auto xs = [&](std::int64_t k) { return F{load32(xp + 4 * k)}; };
    const auto ys = [&](std::int64_t k) { return F{load32(yp + 4 * k)}; };
    // Console comparisons: signed magnitudes, every exponent-0 pattern as 0.
    const std::int32_t kx = order_key(x);
    if (kx <= order_key(xs(0))) return ys(0);
    if (kx >= order_key(xs(n - 1))) return ys(n - 1);
    std::int64_t k = 1;
    if (!bisect) {
        while (k < n - 1 && kx >= order_key(xs(k))) ++k;
    } else {
        std::int64_t lo = 0, hi = n - 1;
        while (hi - lo >= 4) {
            const std::int64_t mid = (lo + hi) / 2;
            const std::int32_t km = order_key(xs(mid));
            if (kx < km) hi = mid;
            else if (kx == km) return ys(mid);
            else lo = mid;
        }
        k = lo;
        while (k < hi && kx >= order_key(xs(k))) ++k;
    }
    const F x0 = xs(k - 1), y0 = ys(k - 1);
    const F dx = sub(x, x0), dy = sub(ys(k), y0);
    return add(y0, div(bisect ? mul(dy, dx) : mul(dx, dy), sub(xs(k), x0)));
}

void convert(CoreSpec& core, const ConvertData& data, const ConvertIn& in, std::uint32_t base, Image& image) {
    Ctx ctx{&core, image, &data, &in, base};
    body_first(ctx);
    engine(ctx);
    layout(ctx, kLayoutAt);
    drivetrain(ctx);
    tires(ctx);
    aero(ctx);
    body_second(ctx);
    if (data.globals[218] != 0) late_grip(ctx);
    suspension_finish(ctx);
    top_speed(ctx);
}

std::uint32_t block_offset(std::uint32_t j) {
    if (j < 920) return j;
    if (j >= 3536) return j < 3692 ? j + 24 : j + 44;
    const std::uint32_t d = static_cast<std::uint16_t>(j - 920);
    return 920 + (d / 436) * 440 + d % 436;
}

std::array<std::uint8_t, kEngineImageSize> engine_image(const Image& image, std::uint32_t base) {
    std::array<std::uint8_t, kEngineImageSize> out{};
    // The runs that block_offset maps whole: the head, six tyre blocks and the two tails.
    std::copy_n(image.begin(), 920, out.begin());
    for (std::uint32_t b = 0; b < 6; ++b) std::copy_n(image.begin() + 920 + 440 * b, 436, out.begin() + 920 + 436 * b);
    std::copy_n(image.begin() + 3560, 156, out.begin() + 3536);
    std::copy_n(image.begin() + 3736, 68, out.begin() + 3692);
    const auto repoint = [&](std::uint32_t j) {
        const std::uint32_t v = get32(out, j);
        if (std::uint64_t{v} < base || std::uint64_t{v} >= std::uint64_t{base} + kImageSize) return;
        put32(out, j, base + packed_offset(v - base));
    };
    repoint(316);
    repoint(320);
    for (std::uint32_t r : {92u, 152u, 212u, 832u, 844u}) {
        repoint(r + 4);
        repoint(r + 8);
    }
    for (std::uint32_t b = 0; b < 6; ++b)
        for (std::uint32_t t : {72u, 152u, 212u, 332u, 392u}) {
            repoint(920 + 436 * b + t + 4);
            repoint(920 + 436 * b + t + 8);
        }
    return out;
}

} // namespace kelv::sim::forelap
