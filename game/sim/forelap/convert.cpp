/*
 * Converts a core spec's bytes into the binary image of floats, words and curves that the
 * simulation loads. convert runs its sections in a fixed order over one Ctx, because later ones
 * read image fields that earlier ones wrote: drivetrain needs the kind from layout, and top_speed
 * needs the torque curve, gears, air terms and mass. Curves are records of a count and two
 * addresses, offset by `base`, which p_lookup follows back into the image. Some sections also
 * correct the spec itself, so the core passed in is changed. engine_image finally packs the image
 * and moves those addresses along.
 */
#include "game/sim/forelap/convert.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/ee_double.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/speed_part.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kHundredth;
using torv::ee::constants::kThousandth;
constexpr F kInch{0x3CD013A9u};      // 0.0254
constexpr F kTwentieth{0x3D4CCCCCu}; // 0.05
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kHundred;
constexpr F kLockShare{0x3EB851EDu}; // 0.36
using torv::ee::constants::kGravity;
using torv::ee::constants::kDegree;

F fl(std::int32_t v) { return from_int(v); }

std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) {
    return torv::ByteView(m).u32(at);
}
void put32(std::span<std::uint8_t> m, std::size_t at, std::uint32_t v) {
    torv::put_le32_at(m, at, v);
}
bool fits(std::span<const std::uint8_t> m, std::uint64_t at, std::uint64_t n) { return at + n <= m.size(); }
// An unchecked little-endian word: the lookups bound their tables once, before their loops.
std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = torv::byte_swap(v);
    return v;
}
// The order torv::ee::compare gives, as one signed key.
std::int32_t order_key(F v) {
    if (torv::ee::is_zero(v)) return 0;
    const auto mag = static_cast<std::int32_t>(v.bits & 0x7FFFFFFFu);
    return v.bits & 0x80000000u ? -mag : mag;
}

// The torque value: float(10 x v) x 9.8, v the byte or its default.
F torque_of(std::uint8_t v, std::uint8_t fallback) { return mul(fl(10 * (v != 0 ? v : fallback)), kGravity); }

using torv::ee::constants::kTenth;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kRpmToRad;
constexpr F kHpTorque{0x44330CCCu}; // 716.2
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kTenKmh;
constexpr F kQuarterPi{0x3F490FD9u};
constexpr F kYawDefault{0x45BB8000u};   // 6000
constexpr F kPitchDefault{0x457A0000u}; // 4000
constexpr F kRollDefault{0x44FA0000u};  // 2000
constexpr F kSpringScale{0x4474FFFEu};  // 979.99988
using torv::ee::constants::kFive;
using torv::ee::constants::kTen;
constexpr F kTenThousand{0x461C4000u};
constexpr torv::ee::D kOneD{0x3FF0000000000000u};

F neg(F v) { return F{v.bits ^ torv::ee::kSignBit}; }
bool below(F a, F b) { return torv::ee::compare(a, b) < 0; }

std::uint8_t& sb(Ctx& c, std::size_t n) { return (*c.spec)[n]; }
std::int32_t s16(const Ctx& c, std::size_t n) {
    return torv::ByteView(*c.spec).i16(n);
}
std::int32_t u16(const Ctx& c, std::size_t n) { return torv::ByteView(*c.spec).u16(n); }
F gi(const Ctx& c, std::size_t at) { return F{get32(c.image, at)}; }
void si(Ctx& c, std::size_t at, F v) { put32(c.image, at, v.bits); }
void sh(Ctx& c, std::size_t at, std::uint32_t v) {
    torv::put_le16_at(c.image, at, static_cast<std::uint16_t>(v));
}
std::int32_t gh(const Ctx& c, std::size_t at) { return torv::ByteView(c.image).u16(at); }
// The body record of body kind B(51).
std::span<const std::uint8_t> body_record(const Ctx& c) {
    const std::uint32_t k = c.image[51] < 3 ? c.image[51] : 0;
    return {c.data->rows.data() + 336 + 120 * k, 120};
}
// A half track: 0 when the track equals twice the offset byte.
F half_track(const Ctx& c, std::int32_t track, std::int8_t offset) {
    // A track of 1500 with an offset of 10 leaves 1480, which becomes 1.48 and then 0.74.
    const std::int32_t t = track - 2 * offset;
    return t == 0 ? F{} : mul(mul(fl(t), kThousandth), kHalf);
}
// The spec torque of a point: below -1 it reads unsigned.
std::int32_t point_torque(const Ctx& c, std::size_t n) {
    const std::int32_t t = s16(c, n);
    // The word 65534 reads as -2 and is turned back to 65534, while 65535 stays -1.
    return t < -1 ? t + 65536 : t;
}
// Sixteen is the most the image can take: the speeds run from 324 to 387 and the torques from 388
// to 451, right up to the word at 452.
std::uint32_t torque_points(const Ctx& c) { return std::min<std::uint32_t>((*c.spec)[113], 16); }

// The sections, in the conversion's order; each later one reads what the earlier ones wrote.
void body_first(Ctx& c) {
    const torv::sim::Behaviour b = rules::behaviour();
    const std::uint8_t kind = sb(c, 17);
    // Body kind 0 becomes 1 when byte 322 is 180 or more. body_record reads this result, so it has
    // to be stored before `rec` is taken.
    c.image[51] = sb(c, 45) == 0 && sb(c, 322) >= 180 ? 1 : sb(c, 45);
    c.image[50] = kind;
    c.image[48] = kind == 4 ? 1 : kind == 5 ? 2 : kind == 6 ? 3 : 0;
    // The spec is corrected in place, so within convert the later call of layout meets a value of
    // 4 or less and does not take its early return for larger ones.
    if (sb(c, 178) > 4) sb(c, 178) = 0;
    const bool built = kind == 3 || kind == 4;
    const std::span<const std::uint8_t> rec = body_record(c);
    const F a = mul(fl(sb(c, 44)), kHundredth);
    si(c, 0, mul(fl(s16(c, 28)), kThousandth));
    si(c, 4, mul(fl(s16(c, 30)), kThousandth));
    F wheelbase = mul(fl(s16(c, 36)), kThousandth);
    if (built) wheelbase = F{get32(rec, 116)};
    si(c, 24, wheelbase);
    si(c, 36, a);
    si(c, 20, mul(gi(c, 24), a));
    si(c, 16, sub(gi(c, 24), gi(c, 20)));
    const torv::ee::D r = torv::sim::exact::sub(b, kOneD, torv::sim::exact::widen(b, a));
    si(c, 32, torv::sim::exact::narrow(b, r));
    // A wheelbase of 2.5 with a share of 0.52 gives 1.3 at 20 and 1.2 at 16, so h is 0.05. The
    // lengths at 0 and 4 are then moved by the value at 84 in opposite directions, which keeps
    // their sum apart from rounding.
    const F d = sub(gi(c, 16), gi(c, 20));
    const F h = mul(neg(d), kHalf);
    if (built) {
        const F front = mul(F{get32(rec, 20)}, sub(kOne, a));
        const F rear = mul(F{get32(rec, 112)}, a);
        si(c, 84, neg(add(front, rear)));
    } else {
        si(c, 84, h);
    }
    si(c, 0, sub(gi(c, 0), gi(c, 84)));
    si(c, 4, add(gi(c, 4), gi(c, 84)));
    si(c, 8, mul(fl(s16(c, 32)), kThousandth));
    si(c, 40, half_track(c, s16(c, 38), static_cast<std::int8_t>(sb(c, 104))));
    si(c, 44, half_track(c, s16(c, 40), static_cast<std::int8_t>(sb(c, 105))));
    const F e = mul(gi(c, 40), a);
    const torv::ee::D t = torv::sim::exact::add(
        b, torv::sim::exact::widen(b, e), torv::sim::exact::mul(b, torv::sim::exact::widen(b, gi(c, 44)), r));
    si(c, 28, torv::sim::exact::narrow(b, torv::sim::exact::add(b, t, t)));
    si(c, 12, mul(fl(s16(c, 34)), kThousandth));
}

// Fills the torque curve, the boost stages and the optional power cap. The stages must be in the
// image before the last pass over the curve, since boost reads them there.
void engine(Ctx& c) {
    const std::uint32_t n = torque_points(c);
    sh(c, 454, sb(c, 110) * 10u);
    const std::uint32_t r = sb(c, 111) != 0 ? sb(c, 111) : sb(c, 113 + n);
    // The upper speed is at least 200 above the one from byte 112: with byte 111 at zero, a last
    // point of 70 and byte 112 at 69, it is max(7000, 7100) = 7100.
    sh(c, 452, std::max(r * 100, sb(c, 112) * 100u + 200));
    const std::size_t last = 128 + 2 * n;
    // A last torque word of zero takes the word before it, so the curve ends level; with 10 points
    // the word at 146 is copied to 148.
    if (u16(c, last) == 0) {
        sb(c, last) = sb(c, last - 2);
        sb(c, last + 1) = sb(c, last - 1);
    }
    for (std::uint32_t i = 0; i < n; ++i) si(c, 324 + 4 * i, mul(fl(sb(c, 114 + i) * 100), kRpmToRad));
    const F fa = sb(c, 166) != 0 ? mul(fl(sb(c, 166)), kHundredth) : kOne;
    const F fb = u16(c, 164) != 0 ? mul(fl(u16(c, 164)), kThousandth) : kOne;
    const F sc = mul(u16(c, 162) != 0 ? mul(fl(u16(c, 162)), kThousandth) : kOne, kHundredth);
    if (n > 0) {
        const F span = sub(gi(c, 320 + 4 * n), gi(c, 324));
        for (std::uint32_t i = 0; i < n; ++i) {
            // The correction runs linearly with speed from fa at the first point to fb at the
            // last. With fa 1.0 and fb 1.1, a point halfway has 1.05, which sc then brings to
            // hundredths.
            const F q = div(mul(sub(fb, fa), sub(gi(c, 324 + 4 * i), gi(c, 324))), span);
            const F d = mul(sc, add(fa, q));
            const std::int32_t t = point_torque(c, 130 + 2 * i);
            si(c, 388 + 4 * i, t != 0 ? mul(mul(fl(t), kGravity), d) : F{d.bits & torv::ee::kSignBit});
        }
    }
    put_curve_record(c.image, 312, {static_cast<std::int16_t>(n), c.base + 324, c.base + 388});
    si(c, 456, div(mul(mul(fl(u16(c, 108)), kTenth), kGravity), gi(c, 320 + 4 * n)));

    const bool staged = sb(c, 167) != 0 && sb(c, 170) != 0 && sb(c, 172) != 0 && sb(c, 174) != 0;
    si(c, 500, staged ? mul(fl(sb(c, 167)), kTenth) : F{});
    if (!torv::ee::is_zero(gi(c, 500))) {
        const auto stage = [&](std::uint32_t k) {
            c.image[464 + k] = sb(c, 168 + k) < 3 ? sb(c, 168 + k) : 0;
            si(c, 476 + 4 * k, mul(fl(sb(c, 172 + k)), kTenth));
            si(c, 484 + 4 * k, mul(fl(sb(c, 174 + k)), kTenth));
            sh(c, 460 + 2 * k, sb(c, 170 + k) * 100u);
            const F x = fl(sb(c, 170 + k) * 100);
            // Dividing the peak by the square of its speed gives the factor of a parabola that
            // spans the whole peak between speed 0 and x; boost builds its curves from it.
            si(c, 492 + 4 * k, div(gi(c, 476 + 4 * k), mul(x, x)));
        };
        stage(0);
        // The second stage is cleared first, so it counts for nothing unless all three of its
        // bytes are set.
        c.image[465] = 0;
        sh(c, 462, 0);
        si(c, 480, F{});
        si(c, 488, F{});
        si(c, 496, F{});
        if (sb(c, 175) != 0 && sb(c, 171) != 0 && sb(c, 173) != 0) stage(1);
    } else {
        std::fill(c.image.begin() + 460, c.image.begin() + 466, std::uint8_t{0});
        std::fill(c.image.begin() + 476, c.image.begin() + 500, std::uint8_t{0});
    }
    const std::uint32_t points = static_cast<std::uint32_t>(std::clamp<std::int32_t>(curve_record(c.image, 312).count, 0, 16));
    for (std::uint32_t i = 0; i < points; ++i) {
        const F bf = boost(c, sb(c, 114 + i) * 100);
        // Torque is lowered where the boost passes the limit at 500: a limit of 0.8 and a boost of
        // 2.0 leave 1.8 / 2.0 = 0.9 of it. Without stages boost answers 1 and the share is 1.
        const F share = div(torv::ee::min(add(kOne, gi(c, 500)), bf), bf);
        si(c, 388 + 4 * i, mul(gi(c, 388 + 4 * i), share));
    }

    c.image[471] = 0;
    std::fill(c.image.begin() + 467, c.image.begin() + 471, std::uint8_t{0});
    const std::uint8_t v = c.in->rules[3];
    if (v == 0) return;
    c.image[467] = 1;
    // A byte of 30 stands for 300 units of 716.2 x 9.8 x 2 pi / 60, close to 735 W each, so about
    // 220500 W.
    F p = mul(mul(mul(fl(v * 10), kGravity), kHpTorque), kTwoPi);
    p = div(p, kSixty);
    si(c, 472, mul(fl(c.data->globals[8]), kHundredth));
    const F h = mul(gi(c, 472), kHalf);
    // The stored level is raised by half the soft band, so that the curve in capped_torque
    // flattens out at p.
    si(c, 468, div(p, sub(kOne, h)));
}
// Reads the kind byte that layout wrote, so it can't run before it. The tyre radii are worked out
// midway, since the inertias and the ratios per road speed below are built from them.
void drivetrain(Ctx& c) {
    const std::span<std::uint8_t> m = c.image;
    const auto code = [&](std::uint8_t x) {
        const auto* at = std::find(c.data->aux.begin(), c.data->aux.end(), x);
        return at != c.data->aux.end() ? static_cast<std::uint8_t>(at - c.data->aux.begin()) : x;
    };
    m[520] = code(sb(c, 214));
    m[521] = code(sb(c, 215));
    const std::int8_t kind = static_cast<std::int8_t>(m[504]);
    const bool both = (kind >= 2 && kind <= 6) || (kind >= 8 && kind <= 10);
    const bool driven[2] = {kind == 1 || both, kind == 0 || kind == 7 || both};
    for (std::uint32_t a = 0; a < 2; ++a) {
        if (!driven[a]) m[520 + a] = 0;
        else if (m[520 + a] == 0) m[520 + a] = 2;
    }
    const std::uint8_t s17 = sb(c, 17);
    const std::uint32_t d = s17 == 4 ? 1 : s17 == 5 ? 2 : s17 == 6 ? 3 : 0;
    const std::uint8_t* row = c.data->rows.data() + 84 * d;
    for (std::uint32_t j = 0; j < row[2]; ++j)
        if (row[8 + j] == 1 && m[520 + row[16 + j]] != 0) m[520 + row[16 + j]] = 1;
    for (std::uint32_t j = 0; j < 2; ++j) {
        const std::uint8_t dk = m[520 + j];
        const std::int32_t a = sb(c, 216 + j), b = sb(c, 218 + j), e = sb(c, 220 + j);
        F p0, p1, p2;
        if (dk > 7) continue;
        if (dk == 3 || dk == 4 || dk == 6) {
            p0 = mul(fl(a), kGravity);
            p1 = mul(fl(b), kHundredth);
            p2 = mul(fl(e), kHundredth);
        } else if (dk == 5) {
            p0 = mul(fl(a), fl(a));
            p1 = mul(mul(fl(b), kTenth), kGravity);
        } else if (dk == 7) {
            p0 = mul(fl(a), kHundredth);
            p1 = mul(fl(b), kHundredth);
            p2 = mul(fl(e), kHundredth);
        }
        si(c, 524 + 4 * j, p0);
        si(c, 532 + 4 * j, p1);
        si(c, 540 + 4 * j, p2);
    }

    // Only the first matching rule applies: a count above 7 is cut to 7 and skips the checks on
    // byte 225. Eight ratios, 0 to 7, fill the words from 564 to 595, just below the next table at
    // 596.
    m[506] = sb(c, 200);
    m[522] = sb(c, 225);
    if (sb(c, 200) > 7) m[506] = 7;
    else if (sb(c, 225) == 1 && sb(c, 200) < 2) m[522] = 0;
    else if (sb(c, 225) == 3 && sb(c, 200) != 1) m[506] = 1;
    const std::uint32_t n = m[506];
    const F final_drive = mul(fl(s16(c, 198)), kThousandth);
    // Each ratio already includes the final drive: 3500 and 4000 make 14.0. Slot 0 is then
    // negated, opposite to the slots above it.
    for (std::uint32_t k = 0; k <= n; ++k) si(c, 564 + 4 * k, mul(mul(fl(s16(c, 182 + 2 * k)), kThousandth), final_drive));
    si(c, 564, neg(gi(c, 564)));

    for (std::uint32_t a = 0; a < 2; ++a) {
        F radius, width, sidewall;
        tire_size(c, a, radius, width, sidewall);
        si(c, 628 + 4 * a, radius);
        if (!torv::ee::is_zero(radius)) si(c, 636 + 4 * a, div(kOne, radius));
        si(c, 644 + 4 * a, width);
        si(c, 652 + 4 * a, sidewall);
    }
    m[505] = m[504] == 5 && torv::ee::compare(gi(c, 628), gi(c, 632)) != 0 ? 1 : 0;

    const F u = mul(fl(s16(c, 210)), kHundredth);
    const F v = mul(fl(s16(c, 212)), kHundredth);
    if (!torv::ee::is_zero(u)) {
        si(c, 664, div(gi(c, 628), u));
        si(c, 688, mul(mul(u, gi(c, 636)), gi(c, 636)));
    }
    if (!torv::ee::is_zero(v)) {
        si(c, 668, div(gi(c, 632), v));
        si(c, 692, mul(mul(v, gi(c, 640)), gi(c, 640)));
    }
    if (u16(c, 106) != 0) {
        si(c, 516, mul(fl(u16(c, 106)), kThousandth));
        si(c, 684, div(kOne, gi(c, 516)));
    }
    const std::uint32_t ref = m[507] & 1;
    for (std::uint32_t j = 0; j < 2; ++j) {
        F w = mul(fl(s16(c, 206 + 2 * j)), kHundredth);
        if (m[505] != 0 && j != ref) w = mul(w, div(gi(c, 628 + 4 * ref), gi(c, 628 + 4 * j)));
        w = mul(w, final_drive);
        si(c, 672 + 4 * j, add(w, rules::twice(j == 0 ? u : v)));
    }
    si(c, 680, div(kOne, add(gi(c, 672), gi(c, 676))));

    sh(c, 548, sb(c, 201) * 10u);
    sh(c, 550, sb(c, 112) * 100u);
    si(c, 660, mul(fl(sb(c, 205)), kGravity));
    // This is engine speed per road speed: a ratio of 14.0 on a radius of 0.3 gives 46.7 rad/s for
    // each m/s. `ref` picks the axle whose radius counts.
    for (std::uint32_t k = 0; k <= n; ++k) si(c, 596 + 4 * k, div(gi(c, 564 + 4 * k), gi(c, 628 + 4 * ref)));

    const std::int32_t idle = gh(c, 454);
    const bool held = m[522] == 1 || m[522] == 2;
    // A held mode takes the idle speed itself; otherwise the floor is idle plus 500. An idle of
    // 800 and a byte 201 of 100 give 1000, which is too low, so 1300 is stored.
    if (held) sh(c, 548, static_cast<std::uint32_t>(idle));
    else if (gh(c, 548) - 500 < idle) sh(c, 548, static_cast<std::uint32_t>(idle + 500));

    if (n > 1) {
        const std::int32_t speed = gh(c, 550);
        const F p = speed != 0 ? mul(fl(speed), kRpmToRad) : F{};
        for (std::uint32_t k = 1; k < n; ++k) {
            const F e = div(mul(p, gi(c, 564 + 4 * k)), gi(c, 568 + 4 * k));
            const std::int32_t r1 = torv::ee::to_int(div(torv::ee::is_zero(e) ? e : mul(e, kSixty), kTwoPi));
            const F q = mul(gi(c, 600 + 4 * k), kTenKmh);
            const std::int32_t r2 = torv::ee::to_int(div(mul(q, kSixty), kTwoPi));
            const std::uint32_t floor = static_cast<std::uint32_t>(gh(c, 548));
            std::int32_t mid = r1;
            if (k == 1 && c.data->globals[222] != 0)
                mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(r1) + floor) / 2;
            const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(mid) - static_cast<std::uint32_t>(r2));
            sh(c, 552 + 2 * (k - 1), static_cast<std::uint32_t>(std::max(static_cast<std::int32_t>(floor) + 500, t)));
        }
        if (held)
            for (std::uint32_t k = 1; k < n; ++k)
                si(c, 572 + 4 * (k - 1), div(fl(s16(c, 186 + 2 * (k - 1))), fl(s16(c, 184))));
    }
    const std::int32_t peak = gh(c, 550);
    m[523] = peak >= 5000 ? 3 : peak >= 4500 ? 2 : 1;
    static constexpr std::uint8_t kVariant[6] = {1, 2, 2, 3, 2, 0};
    const std::uint8_t t = sb(c, 178);
    // aero uses the low two bits of this byte to pick the rule percentages, so each value selects
    // one entry of rules[4] to [7] and one of rules[8] to [11].
    m[49] = t == 1 ? 1 : t == 2 ? (sb(c, 179) <= 5 ? kVariant[sb(c, 179)] : 2) : 0;
}
// A product of a spec byte and constants, 0 for a zero byte (no product is made).
F scaled(std::int32_t n, F k) { return n != 0 ? mul(fl(n), k) : F{}; }
F scaled(std::int32_t n, F k1, F k2) { return n != 0 ? mul(mul(fl(n), k1), k2) : F{}; }

using torv::ee::constants::kTwenty;
constexpr F k255{0x437F0000u};
constexpr F k200{0x43480000u};
constexpr F kHalfPi{0x3FC90FDAu};
constexpr F kHalfPiLow{0x3FC90FD9u};
constexpr F kFourDegrees{0x3D8EFA34u};
constexpr F kEighth{0x3D000000u}; // 0.03125
constexpr F kLoadPeak{0x42C3FFFFu};  // 97.99999
constexpr F kLoadScale{0x46191FFFu}; // 9799.999
constexpr F kFifth{0x3E4CCCCCu};     // 0.2
constexpr F kThreeHundred{0x43960000u};

bool above(F a, F b) { return torv::ee::compare(a, b) > 0; }
F zero_of(F a) { return F{a.bits & torv::ee::kSignBit}; }
void put_record(Ctx& c, std::uint32_t at, std::int32_t n, std::uint32_t xs, std::uint32_t ys) {
    put_curve_record(c.image, at, {static_cast<std::int16_t>(n), c.base + xs, c.base + ys});
}
// The wheel-layout row of drive code B(48).
const std::uint8_t* layout_row(const Ctx& c) { return c.data->rows.data() + 84 * (c.image[48] & 3); }

// The ratio curves of one block: set 1 written backwards below the shared slot, set 2 from it.
void ratio_sets(Ctx& c, std::uint32_t T, std::uint32_t x) {
    // The two sets share slot c1 - 1, which both write, so their first points must agree;
    // tire_block sees to that before the call. With c1 = 3 and c2 = 4, set 1 fills slots 2, 1, 0
    // and set 2 slots 2 to 5, six points in rising order when the bytes rise.
    const std::int32_t c1 = std::min<std::int32_t>(sb(c, x + 341), 6);
    const std::int32_t c2 = std::min<std::int32_t>(sb(c, x + 360), 6);
    // A slot of -1 (c1 = 0) lands under the records written after it.
    const auto slot = [&](std::int32_t i, std::uint32_t at) { return static_cast<std::uint32_t>(std::int32_t(T + at) + 4 * i); };
    si(c, T + 320, F{});
    F best{};
    for (std::int32_t k = 0; k < c1; ++k) {
        const std::int32_t i = c1 - 1 - k;
        si(c, slot(i, 224), div(neg(fl(sb(c, x + 342 + k))), k255));
        const F y = div(fl(sb(c, x + 348 + k)), k200);
        si(c, slot(i, 272), y);
        if (above(y, best)) {
            best = y;
            si(c, T + 320, gi(c, slot(i, 224)));
        }
        si(c, slot(i, 344), div(fl(sb(c, x + 354 + k)), k200));
    }
    si(c, T + 324, F{});
    si(c, T + 328, kOne);
    best = F{};
    for (std::int32_t k = 0; k < c2; ++k) {
        const std::int32_t i = c1 - 1 + k;
        si(c, slot(i, 224), div(fl(sb(c, x + 361 + k)), k255));
        const F y = div(fl(sb(c, x + 367 + k)), k200);
        si(c, slot(i, 272), y);
        if (above(y, best)) {
            best = y;
            si(c, T + 324, gi(c, slot(i, 224)));
            si(c, T + 328, y);
        }
        si(c, slot(i, 344), div(fl(sb(c, x + 373 + k)), k200));
    }
    put_record(c, T + 212, c1 + c2 - 1, T + 224, T + 272);
    put_record(c, T + 332, c1 + c2 - 1, T + 224, T + 344);
}

// The peak of the angle curve at T + 72, at most pi/4.
F peak_angle(const Ctx& c, std::uint32_t T) {
    F r{};
    // A set byte takes the highest stored point; otherwise the curve is sampled at each whole
    // degree from 0 to 45. If no sample is positive, `at` stays 90 and the limit below brings the
    // result to pi/4.
    if (c.image[T + 437] != 0) {
        const std::int32_t m = curve_record(c.image, T + 72).count;
        F best{};
        for (std::int32_t k = 0; k < m; ++k)
            if (above(gi(c, T + 116 + 4 * k), best)) {
                best = gi(c, T + 116 + 4 * k);
                r = gi(c, T + 84 + 4 * k);
            }
    } else {
        F best{};
        std::int32_t at = 90;
        for (std::int32_t J = 0; J <= 45; ++J) {
            const F v = mul(p_lookup(c, T + 72, mul(fl(J), kDegree), false), kOne);
            if (above(v, best)) {
                best = v;
                at = J;
            }
        }
        if (at != 0) r = mul(fl(at), kDegree);
    }
    if (!torv::ee::is_zero(r) && above(r, kQuarterPi)) r = kQuarterPi;
    return r;
}

// Fills one 440-byte tyre block from the 112 spec bytes that belong to it. With byte 18 at zero,
// blocks 3 to 5 reuse the bytes of blocks 0 to 2: b = 4 writes at 2680 and reads with x = 112. The
// bytes at 436 to 438 go first because peak_angle tests one of them.
void tire_block(Ctx& c, std::uint32_t b) {
    const std::uint32_t T = 920 + 440 * b;
    const std::uint32_t x = 112 * (sb(c, 18) == 0 && b >= 3 ? b - 3 : b);
    for (std::uint32_t k = 0; k < 3; ++k) c.image[T + 436 + k] = sb(c, x + 430 + k);
    // The first points of both ratio sets are forced to the same values, zero for x and y and a
    // common start for the second curve, as they share one slot.
    sb(c, x + 342) = 0;
    sb(c, x + 354) = sb(c, x + 373);
    sb(c, x + 348) = 0;
    sb(c, x + 361) = 0;
    sb(c, x + 367) = 0;
    ratio_sets(c, T, x);

    const std::uint32_t n = std::min<std::uint32_t>(sb(c, x + 324), 8);
    sb(c, x + 325) = 0;
    sb(c, x + 333) = 0;
    F range = mul(fl(sb(c, x + 323) != 0 ? sb(c, x + 323) : 90), kDegree);
    if (above(range, kHalfPi)) range = kHalfPi;
    for (std::uint32_t k = 0; k < n; ++k) {
        si(c, T + 84 + 4 * k, div(mul(fl(sb(c, x + 325 + k)), range), k255));
        si(c, T + 116 + 4 * k, div(fl(sb(c, x + 333 + k)), k200));
    }
    put_record(c, T + 72, n, T + 84, T + 116);
    const std::uint32_t n2 = std::min<std::uint32_t>(sb(c, x + 416), 6);
    sb(c, x + 417) = 0;
    sb(c, x + 423) = 0;
    for (std::uint32_t k = 0; k < n2; ++k) {
        si(c, T + 164 + 4 * k, div(mul(fl(sb(c, x + 417 + k)), kHalfPiLow), k255));
        si(c, T + 188 + 4 * k, div(fl(sb(c, x + 423 + k)), k200));
    }
    put_record(c, T + 152, n2, T + 164, T + 188);
    si(c, T + 148, peak_angle(c, T));

    const F g = mul(fl(sb(c, x + 322) != 0 ? sb(c, x + 322) : 100), kHundredth);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint8_t v = sb(c, x + 397 + i);
        si(c, T + 8 + 4 * i, v != 0 ? mul(mul(fl(v), kHundredth), g) : g);
    }
    const std::uint32_t nl = std::min<std::uint32_t>(sb(c, x + 379), 4);
    sb(c, x + 380) = 0;
    for (std::uint32_t k = 0; k < nl; ++k) {
        si(c, T + 404 + 4 * k, mul(mul(fl(sb(c, x + 380 + k)), kTwenty), kGravity));
        si(c, T + 420 + 4 * k, div(fl(sb(c, x + 384 + k)), k200));
    }
    put_record(c, T + 392, nl, T + 404, T + 420);
    F floor = div(mul(fl(c.data->globals[143 + b % 3]), kHundredth), g);
    si(c, T + 4, mul(fl(sb(c, x + 429)), kHundredth));
    if (above(floor, kOne)) floor = kOne;
    si(c, T + 52, floor);
    si(c, T, mul(p_lookup(c, T + 332, F{}, true), kGravity));
    // Scaling by load happens once per block: here, or in late_grip when globals[218] is set,
    // after body_second has stored the axle loads.
    if (c.data->globals[218] == 0) grip_by_load(c, b);
}

void tire_section(Ctx& c) {
    bool used[6]{};
    for (std::uint32_t t = 0; t < 16; ++t) {
        // Each entry names a block k for the first axle and k + 3 for the second; values above 2
        // fall back to 0. Only blocks named by some entry are built.
        const std::uint8_t k = sb(c, 306 + t) < 3 ? sb(c, 306 + t) : 0;
        c.image[3560 + t] = k;
        c.image[3576 + t] = static_cast<std::uint8_t>(k + 3);
        used[k] = used[k + 3] = true;
    }
    for (std::uint32_t b = 0; b < 6; ++b)
        if (used[b]) tire_block(c, b);
    for (std::uint32_t t = 0; t < 2; ++t) {
        const std::uint32_t n = std::min<std::uint32_t>(sb(c, 288 + t), 4);
        for (std::uint32_t k = 0; k < n; ++k) {
            // The points are stored last to first, because a rising byte makes a falling angle and
            // the lookup needs rising x. One unit is an eighth of a degree, so 120 gives 1 degree.
            const std::uint32_t i = n - 1 - k;
            const std::int32_t u = sb(c, 290 + 4 * t + k);
            si(c, 856 + 16 * t + 4 * i, u == 128 ? F{} : mul(mul(fl(128 - u), kFourDegrees), kEighth));
            si(c, 888 + 16 * t + 4 * i, div(fl(sb(c, 298 + 4 * t + k)), k200));
        }
        put_record(c, 832 + 12 * t, n, 856 + 16 * t, 888 + 16 * t);
    }
    for (std::uint32_t m = 0; m < 2; ++m) {
        const F p = mul(fl(c.data->globals[140]), kLoadPeak);
        const F q = mul(fl(c.data->globals[141]), kLoadPeak);
        const F d = sub(q, p);
        // With globals of 30 and 50, p is about 2940 and q 4900, so 980 is stored first; for a
        // width of 0.2 the second value is 1960 / 1960 = 1.
        si(c, 3736 + 4 * m, sub(p, d));
        si(c, 3744 + 4 * m, div(d, mul(gi(c, 644 + 4 * m), kLoadScale)));
    }
}

// A product of the air term and a percent byte, a zero with the air term's sign for 0.
F air_share(F a, std::uint8_t v) { return v != 0 ? mul(a, mul(fl(v), kHundredth)) : zero_of(a); }

void aero(Ctx& c) {
    si(c, 3592, mul(fl(sb(c, 54) + 900), kThousandth));
    si(c, 3596, mul(fl(sb(c, 55) + 900), kThousandth));
    if (c.in->kind == 2) {
        const std::uint32_t t = c.image[49] & 3;
        const std::uint8_t p = c.in->rules[4 + t], q = c.in->rules[8 + t];
        si(c, 3592, mul(gi(c, 3592), mul(fl(p != 0 ? p : 100), kHundredth)));
        si(c, 3596, mul(gi(c, 3596), mul(fl(q != 0 ? q : 100), kHundredth)));
    }
    // A non-zero word at 22 gives the area directly, in ten-thousandths; otherwise it is the
    // product of the sizes body_first stored at 8 and 12. Both forms then take half of scale0.
    const F a = s16(c, 22) != 0 ? mul(div(fl(s16(c, 22)), kTenThousand), mul(c.data->scale0, kHalf))
                                : mul(mul(mul(gi(c, 8), gi(c, 12)), c.data->scale0), kHalf);
    si(c, 3700, mul(fl(sb(c, 50)), kHundredth));
    si(c, 3704, mul(a, gi(c, 3700)));
    si(c, 3708, air_share(a, sb(c, 51)));
    si(c, 3712, air_share(a, sb(c, 52)));
    c.image[3716] = sb(c, 10);
    if (sb(c, 10) != 0) {
        si(c, 3720, mul(fl(sb(c, 11)), torv::ee::constants::kKmh));
        si(c, 3724, mul(fl(sb(c, 12)), torv::ee::constants::kKmh));
        si(c, 3728, sb(c, 13) != 0 ? div(kTen, fl(sb(c, 13))) : kThreeHundred);
        si(c, 3732, air_share(a, sb(c, 14)));
    }
    // A tenth of the two load terms joins the drag term, so both must be stored by now. With a = 1
    // and bytes 50 to 52 at 30, 10 and 20, it becomes 0.3 + 0.03 = 0.33.
    si(c, 3704, add(gi(c, 3704), mul(add(gi(c, 3708), gi(c, 3712)), kTenth)));
    for (std::uint32_t j = 0; j < 2; ++j) {
        si(c, 3648 + 4 * j, mul(fl(sb(c, 222 + j) * 10), kGravity));
        si(c, 3664 + 4 * j, mul(fl(sb(c, 266 + j)), kTenth));
        si(c, 3672 + 4 * j, mul(fl(sb(c, 274 + j)), kHundredth));
        si(c, 3680 + 4 * j, sb(c, 222 + j) != 0 ? div(gi(c, 628 + 4 * j), gi(c, 3648 + 4 * j)) : F{});
    }
    si(c, 3656, mul(fl(sb(c, 224) * 10), kGravity));
    const std::uint8_t bits = sb(c, 265);
    const auto percent = [&](std::size_t at, std::size_t n) { si(c, at, mul(fl(sb(c, n)), kHundredth)); };
    const auto bit_bytes = [&](std::size_t at, std::uint32_t from) {
        for (std::uint32_t k = 0; k < 4; ++k) c.image[at + k] = (bits >> (from + k)) & 1;
    };
    // 1 when the field is non-zero and one of the two bits is set.
    const auto flag = [&](std::size_t at, std::size_t field, std::uint32_t bit) {
        c.image[at] = !torv::ee::is_zero(gi(c, field)) && (bits >> bit & 3) != 0 ? 1 : 0;
    };
    // Two halves of three percents, four bit bytes and two flags, each half's fields apart.
    static constexpr std::size_t kPercents[2][3] = {{268, 269, 273}, {276, 277, 278}};
    for (std::uint32_t h = 0; h < 2; ++h) {
        const std::size_t at = 3752 + 16 * h;
        for (std::size_t k = 0; k < 3; ++k) percent(at + 4 * k, kPercents[h][k]);
        bit_bytes(at + 12, 4 * h);
        flag(3800 + 2 * h, at, 4 * h);
        // For bits of 0x04 only the flag at 3801 is set, provided the third percent of the first
        // half isn't zero. The percents must be stored before the flags test them.
        flag(3801 + 2 * h, at + 8, 4 * h + 2);
    }
    si(c, 3788, mul(fl(sb(c, 270)), kTenth));
    percent(3792, 271);
    si(c, 3784, mul(fl(sb(c, 272)), kTenth));
    si(c, 3796, sb(c, 279) == 0 || sb(c, 279) == 100 ? kOne : mul(fl(sb(c, 279)), kHundredth));
}

// The three speed-to-angle curves: record, count byte, first speed byte, first angle byte.
void steer_curves(Ctx& c) {
    static constexpr std::uint32_t kCurves[3][3] = {{92, 226, 227}, {152, 252, 253}, {212, 239, 240}};
    for (const auto& [at, count, from] : kCurves) {
        // Six is what fits: the speeds take at + 12 to at + 35 and the angles the next 24 bytes,
        // which ends where the following field begins. An angle byte of 150 is 30 degrees.
        const std::uint32_t n = std::min<std::uint32_t>(sb(c, count), 6);
        for (std::uint32_t i = 0; i < n; ++i) {
            si(c, at + 12 + 4 * i, mul(fl(sb(c, from + i)), torv::ee::constants::kKmh));
            si(c, at + 36 + 4 * i, mul(mul(fl(sb(c, from + 6 + i)), kFifth), kDegree));
        }
        put_record(c, at, n, at + 12, at + 36);
    }
}

void axle_angles(Ctx& c, const torv::sim::Behaviour& b) {
    // The byte at 96 + j is centred on 128 in half thousandths: 148 gives 0.01, which on a radius
    // of 0.3 is an angle of about 0.033. The lookup stored at 3620 needs the curves tire_section
    // wrote and the negated angle stored just before it.
    for (std::uint32_t j = 0; j < 2; ++j) {
        const std::int32_t u = sb(c, 96 + j);
        const F hgt = u == 128 ? F{} : mul(mul(fl(u - 128), kHalf), kThousandth);
        si(c, 3640 + 4 * j, torv::sim::exact::atan2(b, hgt, gi(c, 628 + 4 * j)));
        si(c, 3604 + 4 * j, neg(mul(mul(fl(sb(c, 90 + j)), kTenth), kDegree)));
        si(c, 3612 + 4 * j, mul(fl(static_cast<std::int8_t>(sb(c, 98 + j))), kDegree));
        si(c, 3620 + 4 * j, p_lookup(c, 832 + 12 * j, gi(c, 3604 + 4 * j), true));
        si(c, 3628 + 4 * j, mul(fl(sb(c, 56 + j)), kHundredth));
    }
}
// The roll and pitch rate divisor of step 13: s[47] x 100 or 4000.
F pitch_divisor(const Ctx& c) { return (*c.spec)[47] != 0 ? mul(fl((*c.spec)[47]), kHundred) : kPitchDefault; }

// Needs the earlier sections: lengths and shares from body_first, the drive kind from layout and
// the radii from drivetrain. spring_block has to run before the mass block here, which reads the
// wheel masses it stores at 752 and 820.
void body_second(Ctx& c) {
    const torv::sim::Behaviour b = rules::behaviour();
    const bool built = sb(c, 17) == 3 || sb(c, 17) == 4;
    si(c, 88, mul(fl(sb(c, 53)), kDegree));
    steer_curves(c);
    // The two factors are wheel angles over 45 degrees, for the near and the far side of a turn: a
    // wheelbase of 2.5 and a half track of 0.75 give 1.222 and 0.835.
    si(c, 272, div(torv::sim::exact::atan2(b, gi(c, 24), sub(gi(c, 24), gi(c, 40))), kQuarterPi));
    si(c, 276, div(torv::sim::exact::atan2(b, gi(c, 24), add(gi(c, 24), gi(c, 40))), kQuarterPi));
    F lean{};
    if (sb(c, 24) != 0) lean = torv::ee::sin(built ? F{get32(body_record(c), 48)} : mul(fl(sb(c, 24)), kDegree));
    si(c, 3636, lean);
    axle_angles(c, b);
    si(c, 280, sb(c, 46) != 0 ? mul(fl(sb(c, 46)), kHundred) : kYawDefault);
    si(c, 284, div(kOne, gi(c, 280)));
    const F p = pitch_divisor(c);
    si(c, 288, div(mul(gi(c, 16), kTwoPi), p));
    si(c, 292, div(mul(gi(c, 20), kTwoPi), p));
    const F q = sb(c, 48) != 0 ? mul(fl(sb(c, 48)), kHundred) : kRollDefault;
    si(c, 296, div(mul(gi(c, 40), kTwoPi), q));
    si(c, 300, div(mul(gi(c, 44), kTwoPi), q));
    spring_block(c, 696, 58, sb(c, 94));
    spring_block(c, 764, 74, sb(c, 95));

    si(c, 64, mul(fl(sb(c, 92)), kThousandth));
    si(c, 68, mul(fl(sb(c, 93)), kThousandth));
    si(c, 60, add(mul(gi(c, 64), gi(c, 36)), mul(gi(c, 68), gi(c, 32))));
    const F g = mul(add(mul(fl(sb(c, 49)), kThousandth), gi(c, 60)), kHalf);
    si(c, 56, div(g, gi(c, 24)));
    si(c, 52, div(g, gi(c, 28)));
    if (s16(c, 42) != 0) {
        const std::array<std::uint8_t, 288>& gl = c.data->globals;
        const std::int32_t unsprung = c.image[504] == 7 ? gl[3] : gl[3] + gl[4];
        const F m = add(fl(s16(c, 42)), fl(unsprung));
        si(c, 72, m);
        si(c, 3688, mul(m, kGravity));
        si(c, 76, div(kOne, m));
        const std::uint8_t* row = c.data->rows.data() + 84 * (c.image[48] & 3);
        const std::uint8_t pf = row[4], pr = row[5];
        // Both branches add up the wheel masses by the axles' wheel counts: 25 on each of four
        // wheels makes 100, so a mass of 1300 leaves n at 1200.
        const F u = pf == 2 && pr == 2 ? rules::twice(add(gi(c, 752), gi(c, 820)))
                                       : add(mul(gi(c, 752), fl(pf)), mul(gi(c, 820), fl(pr)));
        const F n = sub(m, u);
        // The figures for the sprung mass are stored only when it is positive. With n = 1200 and a
        // share of 0.52, the first axle carries 11760 x 0.52, about 6115.
        if (!torv::ee::is_zero(n) && (n.bits & torv::ee::kSignBit) == 0) {
            const F k = div(n, m);
            const F w = mul(n, kGravity);
            si(c, 52, mul(n, gi(c, 52)));
            si(c, 3696, mul(w, gi(c, 32)));
            si(c, 56, mul(k, gi(c, 56)));
            si(c, 3692, mul(w, gi(c, 36)));
            si(c, 80, div(kOne, n));
        }
    }
    const std::uint8_t rate = sb(c, 17) == 7 && c.data->susp_byte == 0 ? 0 : c.data->globals[7];
    const F y = scaled(rate, kHundredth, kTwoPi);
    si(c, 304, div(y, add(p, mul(mul(gi(c, 72), gi(c, 16)), gi(c, 16)))));
    si(c, 308, div(y, add(p, mul(mul(gi(c, 72), gi(c, 20)), gi(c, 20)))));
}

void late_grip(Ctx& c) {
    for (std::uint32_t b = 0; b < 6; ++b)
        if (!torv::ee::is_zero(gi(c, 920 + 440 * b))) grip_by_load(c, b);
}

// Sets each axle's static deflection and travel limits from the axle loads, spring rates and radii
// stored before. A load of 6000 on two wheels at a rate of 60000 puts -0.05 at P + 16.
void suspension_finish(Ctx& c) {
    const std::uint8_t* row = c.data->rows.data() + 84 * (c.image[48] & 3);
    for (std::uint32_t j = 0; j < 2; ++j) {
        const std::uint32_t P = 696 + 68 * j;
        const F H = gi(c, 64 + 4 * j), R = gi(c, 628 + 4 * j);
        if (!torv::ee::is_zero(gi(c, P + 20)))
            si(c, P + 16, div(mul(neg(gi(c, 3692 + 4 * j)), div(kOne, fl(row[4 + j]))), gi(c, P + 20)));
        si(c, P + 12, add(sub(R, H), gi(c, P + 16)));
        const F t = mul(fl(sb(c, 100 + j)), kThousandth);
        const F z = below(H, t) ? H : t;
        si(c, P + 4, add(sub(gi(c, P + 16), H), z));
        const F g = mul(fl(sb(c, 70 + 16 * j)), kThousandth);
        // The limit at P is the value at P + 16 less g, but no lower than the limit at P + 4. H is
        // taken off and put back in separate rounded steps, so shortening this to one subtraction
        // could change the last bits.
        if (below(H, add(g, z))) si(c, P, gi(c, P + 4));
        else si(c, P, sub(add(sub(gi(c, P + 16), H), H), g));
        const F d = div(gi(c, P + 60), gi(c, P + 20));
        si(c, P + 8, add(gi(c, P + 16), scaled(sb(c, 102 + j), kThousandth)));
        if (below(d, gi(c, P + 8))) si(c, P + 8, d);
    }
}
constexpr F kKmhPerMs{0x40666666u}; // 3.6
constexpr F kTopDefault{0x4247FFFFu}; // 49.999996 m/s

// The speed in rpm of the mode-1 power sweep's best power, 0 without a positive power.
std::int32_t best_power_speed(const Ctx& c) {
    const std::int32_t m = std::clamp<std::int32_t>(curve_record(c.image, 312).count, 0, 16);
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int64_t rpm = torv::ee::to_int(div(mul(gi(c, 324 + 4 * k), kSixty), kTwoPi));
        const std::int64_t e = (rpm + 50) / 100 * 100;
        if (!any) first = e;
        if (!any || e > last) last = e;
        any = true;
    }
    if (!any) return 0;
    const std::int64_t top = gh(c, 452);
    const std::int64_t end = std::max(last, top);
    F best{};
    std::int32_t at = 0;
    for (std::int64_t r = first; r <= end; r += 100) {
        const F x = fl(static_cast<std::int32_t>(r));
        const F w = mul(x, kRpmToRad);
        const F t = div(capped_torque(c, torque_at(c, w), w), kGravity);
        const F p = div(mul(t, x), kHpTorque);
        // The sweep may run past `top` when the curve does, but only speeds up to `top` count, and
        // of equal powers the lowest speed is kept.
        if (r <= top && above(p, best)) {
            best = p;
            at = static_cast<std::int32_t>(r);
        }
    }
    return at;
}

// The rolling coefficient at road speed u over the conversion data's points.
F rolling(const ConvertData& d, F u) {
    const std::uint32_t m = std::min<std::uint32_t>(d.rr_count, 8);
    F k{}; // no points: no rolling resistance
    if (m == 0) return mul(k, d.surface_factor0);
    // Outside the points the end value holds. Between speeds 0 and 20 with 0.010 and 0.014, a
    // speed of 5 gives 0.011 before the surface factor.
    if (!above(u, d.rr_speed[0])) {
        k = d.rr_coef[0];
    } else if (!below(u, d.rr_speed[m - 1])) {
        k = d.rr_coef[m - 1];
    } else {
        std::uint32_t j = 1;
        while (j < m - 1 && !below(u, d.rr_speed[j])) ++j;
        const F dk = sub(d.rr_coef[j], d.rr_coef[j - 1]);
        k = add(d.rr_coef[j - 1], div(mul(sub(u, d.rr_speed[j - 1]), dk), sub(d.rr_speed[j], d.rr_speed[j - 1])));
    }
    return mul(k, d.surface_factor0);
}

// Starts from the speed the top gear reaches at the engine's upper speed, then walks up from 0 and
// keeps the last speed at which drive exceeds resistance. If there is none, the starting figure
// stays. It reads results of nearly all the sections before it, hence its last place in convert.
void top_speed(Ctx& c) {
    const std::uint32_t n = std::min<std::uint32_t>(c.image[506], 7);
    si(c, 3600, div(mul(fl(gh(c, 452)), kRpmToRad), gi(c, 596 + 4 * n)));
    const std::uint8_t r = layout_row(c)[4];
    const F z = mul(mul(gi(c, 3648), gi(c, 636)), fl(r));
    si(c, 3660, div(gi(c, 72), rules::twice(z)));
    const std::uint8_t mode = c.image[522];
    if (mode == 1) sh(c, 552, static_cast<std::uint32_t>(std::min(gh(c, 550) - 500, best_power_speed(c))));
    if (mode == 3) {
        si(c, 3600, kTopDefault);
        return;
    }
    const F kmh = mul(gi(c, 3600), kKmhPerMs);
    // An exponent below 127 means less than 1 km/h, which ends the search. From 158 the value is
    // 2^31 or more and doesn't fit an int, so vmax keeps its maximum.
    const std::uint32_t e = torv::ee::exponent_field(kmh);
    if (e < 127) return;
    std::int64_t vmax = 2147483647;
    if (e >= 158) {
        if (kmh.bits & torv::ee::kSignBit) return;
    } else {
        vmax = torv::ee::to_int(kmh);
        if (vmax < 1) return;
    }
    // The step bounds the walk to 500 rounds or fewer: with 223 km/h each whole km/h is tested,
    // with 1200 every third.
    const std::int64_t step = vmax / 500 + 1;
    const F last_ratio = gi(c, 564 + 4 * n);
    const std::int32_t shift = gh(c, 552), peak = gh(c, 550);
    const F shift_w = shift != 0 ? mul(fl(shift), kRpmToRad) : F{};
    std::uint32_t g = 1;
    std::int64_t v = 0;
    do {
        const F u = mul(fl(static_cast<std::int32_t>(v)), torv::ee::constants::kKmh);
        const F rate = gi(c, 596 + 4 * g);
        const F w = mul(u, rate);
        const F q = mul(u, u);
        F a = kOne, ew = w;
        if (mode == 1) {
            if (!below(w, shift_w)) a = torv::ee::max(div(shift_w, w), last_ratio);
            ew = mul(a, w);
        }
        const std::int64_t rpm = torv::ee::is_zero(ew) ? 0 : torv::ee::to_int(div(mul(ew, kSixty), kTwoPi));
        F drive = mul(capped_torque(c, torque_at(c, ew), ew), rate);
        if (mode == 1) drive = mul(drive, a);
        const F lf = mul(gi(c, 3708), q), lr = mul(gi(c, 3712), q);
        const F load = add(add(gi(c, 3688), lf), lr);
        const F resist = add(mul(rolling(*c.data, u), load), mul(gi(c, 3704), q));
        if (below(resist, drive)) si(c, 3600, u);
        if (mode != 1 && g < n && peak < rpm) ++g;
        v += step;
    } while (v < vmax);
}

// The smallest packed offset j whose image offset is o, or o itself when none.
std::uint32_t packed_offset(std::uint32_t o) {
    // This undoes block_offset: 1360, the start of block 1, goes to 1356, and 3560 to 3536.
    // Offsets in the gaps, such as the last 4 bytes of a block or 3716 to 3735, have no packed
    // place.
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
    return {torv::ByteView(m).i16(p), get32(m, p + 4), get32(m, p + 8)};
}

void put_curve_record(std::span<std::uint8_t> m, std::uint32_t p, const CurveRecord& r) {
    if (!fits(m, p, kCurveRecordSize)) return;
    m[p] = static_cast<std::uint8_t>(r.count);
    m[p + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(r.count) >> 8);
    m[p + 2] = m[p + 3] = 0;
    put32(m, p + 4, r.x_at);
    put32(m, p + 8, r.y_at);
}

// Writes a record of a kind byte, a flag at p + 3, a lock value and a torque. The last two are
// cleared before the spec is looked at, so both early returns after that leave them zero.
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
        // The percent figure is taken as degrees and inverted per radian: 10 gives 1 / 0.1745 =
        // 5.73. Zero is kept as it is, which avoids the division.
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

// For bytes of 41, 16 and 11 the width is 0.205, the rim radius 0.2032, the sidewall 0.205 x 11 x
// 0.05 = 0.1128 and the radius 0.316. When byte 17 is 3 or 4, radius and width come from the body
// record instead, with half the width as sidewall.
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

// Reads a curve through its record, straight between points and level beyond both ends. An empty
// or misplaced record gives 0. `bisect` changes the search and the order of factors in the final
// product, so switching it may alter the last bits of a result.
F p_lookup(const Ctx& ctx, std::uint32_t r, F x, bool bisect) {
    const std::span<const std::uint8_t> m = ctx.image;
    if (!fits(m, r, kCurveRecordSize)) return F{};
    const std::uint8_t* record = m.data() + r;
    std::int64_t n = static_cast<std::int16_t>(load32(record) & 0xFFFFu);
    if (n < 1) return F{};
    // Signed 64-bit offsets let an address below `base` come out negative, and `room` then answers
    // 0 for it.
    const std::int64_t xo = std::int64_t{load32(record + 4)} - ctx.base, yo = std::int64_t{load32(record + 8)} - ctx.base;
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

// Fits y = pb + pc * sqrt(x - pa) through the origin and two points, with the three results stored
// at the offsets of those names. For (1, 2) and (3, 4), l is 2, h is -4, m is -1 and q is 8, so pa
// is -0.125, pb -1 and pc 2.828; x = 3 then gives -1 + sqrt(25) = 4. Points that can't be fitted
// leave all three at zero.
void damper_fit(Ctx& c, std::uint32_t pa, std::uint32_t pb, std::uint32_t pc, F x1, F y1, F x2, F y2) {
    si(c, pa, F{});
    si(c, pb, F{});
    si(c, pc, F{});
    using torv::ee::is_zero;
    if (is_zero(y1) || is_zero(y2) || is_zero(x1) || is_zero(x2) || !below(y1, y2) || !below(x1, x2)) return;
    const F l = sub(mul(y1, x2), mul(y2, x1));
    // l is positive only when y rises less than in proportion to x; a straight or steepening pair
    // keeps the zeros.
    if (is_zero(l) || (l.bits & torv::ee::kSignBit) != 0) return;
    const F h = sub(mul(mul(y1, y1), x2), mul(mul(y2, y2), x1));
    if (!is_zero(h) && (h.bits & torv::ee::kSignBit) == 0) return;
    const F m = div(h, rules::twice(l));
    const F q = div(mul(mul(y1, y2), sub(y2, y1)), l);
    si(c, pc, torv::ee::sqrt(q));
    const F alpha = div(neg(mul(m, m)), q);
    si(c, pa, alpha);
    si(c, pb, mul(neg(gi(c, pc)), torv::ee::sqrt(neg(alpha))));
}

// Fills P + 20 to P + 67 of an axle's block from the spec bytes at o. The percent a multiplies the
// rate and divides the damper speeds: a rate byte of 60 with a = 90 gives about 52920, and a speed
// byte of 10 becomes 0.1 x 100 / 90 = 0.111. The two damper curves take bytes o + 4 to o + 7 and o
// + 8 to o + 11.
void spring_block(Ctx& c, std::uint32_t P, std::uint32_t o, std::uint8_t a) {
    const F e = mul(fl(a), kHundredth);
    si(c, P + 20, sb(c, o) != 0 ? mul(mul(fl(sb(c, o)), kSpringScale), e) : F{});
    const F k = div(kHundred, fl(a));
    for (std::uint32_t curve = 0; curve < 2; ++curve) {
        const std::uint32_t b = o + 4 + 4 * curve;
        const auto speed = [&](std::uint32_t n) { return sb(c, n) != 0 ? mul(mul(fl(sb(c, n)), kHundredth), k) : F{}; };
        const auto force = [&](std::uint32_t n) { return scaled(sb(c, n), kFive, kGravity); };
        const F x1 = speed(b), y1 = force(b + 1), x2 = speed(b + 2), y2 = force(b + 3);
        const std::uint32_t at = P + 24 + 12 * curve;
        damper_fit(c, at, at + 4, at + 8, x1, y1, x2, y2);
    }
    si(c, P + 48, scaled(sb(c, o + 1), kTen, kGravity));
    si(c, P + 52, scaled(sb(c, o + 2), kTenThousand, kGravity));
    si(c, P + 56, scaled(sb(c, o + 3), kQuarter));
    si(c, P + 60, scaled(sb(c, o + 3), kQuarter, kGravity));
    si(c, P + 64, scaled(sb(c, o + 13), kTen, kGravity));
}

// Adds both stages to 1. With a peak of 0.8 at 3000, a speed of 1500 gives 0.4 for kind 2, 0.2 for
// kind 1 and 0.6 for the rest. Above the peak the drop has a quarter of the factor and meets zero
// at 9000, three times the peak speed, where the stage ends.
F boost(const Ctx& c, std::int32_t e) {
    F sum{};
    for (std::uint32_t k = 0; k < 2; ++k) {
        const F peak = gi(c, 476 + 4 * k);
        if (torv::ee::is_zero(peak)) continue;
        const std::int32_t f0 = static_cast<std::int16_t>(gh(c, 460 + 2 * k));
        const F cf = gi(c, 492 + 4 * k);
        // The difference wraps in 32 bits for speeds far outside the curve.
        const F g = fl(static_cast<std::int32_t>(static_cast<std::uint32_t>(e) - static_cast<std::uint32_t>(f0)));
        F w{};
        if (e < f0) {
            const std::uint8_t kind = c.image[464 + k];
            if (kind == 2) w = div(mul(peak, fl(e)), fl(f0));
            else if (kind == 1) w = mul(mul(cf, fl(e)), fl(e));
            else w = sub(peak, mul(mul(cf, g), g));
        } else if (std::int64_t{e} < 3 * std::int64_t{f0}) {
            w = sub(peak, mul(mul(mul(cf, g), g), kQuarter));
        }
        sum = add(sum, w);
    }
    return add(kOne, sum);
}

F torque_at(const Ctx& c, F w) {
    const F t = p_lookup(c, 312, w, true);
    const std::array<std::uint8_t, 288>& g = c.data->globals;
    const F a{get32(c.in->rules, 16)};
    const F cv{get32(c.in->rules, 20)};
    const auto big = [&](std::size_t i) { return g[i] != 0 ? fl(g[i] * 10000) : F{}; };
    const auto small = [&](std::size_t i) { return g[i] != 0 ? mul(fl(g[i]), kThousandth) : F{}; };
    const F A = big(160), J = small(161), K = big(162), E = add(K, big(163)), Q = small(164), R = small(166),
            O = big(167);
    F u = kOne;
    // With A = 100000 and J = 0.05, a = -50000 gives 1 - 0.025 = 0.975; between 0 and K the factor
    // is 1, and from K to E it falls by up to Q. The tests stand in an order that sends a range of
    // zero width to its end value, so no branch divides by zero.
    if (below(a, neg(A))) u = sub(kOne, J);
    else if (below(a, F{})) u = sub(kOne, div(mul(a, J), neg(A)));
    else if (!below(K, a)) u = kOne;
    else if (below(a, E)) u = sub(kOne, div(mul(sub(a, K), Q), sub(E, K)));
    else u = sub(kOne, Q);
    F x = kOne;
    if (below(cv, neg(O))) x = add(kOne, R);
    else if (torv::ee::is_zero(cv) || (cv.bits & torv::ee::kSignBit) == 0) x = kOne;
    else x = add(kOne, div(mul(cv, R), neg(O)));
    return mul(t, mul(u, x));
}

// Bends the torque so that power levels off gradually. With P = 100000 and h = 0.1 nothing changes
// up to 90000; 95000 becomes 95000 - 5000 x 5000 / 20000 = 93750, and from 100000 up it stays at
// 95000. Torque is never raised, as the smaller of m and t is returned.
F capped_torque(const Ctx& c, F t, F w) {
    if (c.image[467] == 0) return t;
    const F p = mul(t, w);
    const F P = gi(c, 468), h = gi(c, 472);
    if (!below(mul(P, sub(kOne, h)), p)) return t;
    F K = mul(P, sub(kOne, mul(h, kHalf)));
    if (below(p, P)) {
        const F gap = sub(P, p);
        K = sub(K, div(mul(gap, gap), mul(rules::twice(h), P)));
    }
    const F m = div(K, w);
    return below(m, t) ? m : t;
}

// Multiplies the block's grip in place, so it must run just once per block; a second call would
// scale it again. The load is half the axle's load plus the wheel's own weight, and the curve at T
// + 392 is read at load per width.
void grip_by_load(Ctx& c, std::uint32_t b) {
    const std::uint32_t T = 920 + 440 * b, a = b / 3;
    const F load = add(mul(gi(c, 3692 + 4 * a), kHalf), gi(c, 756 + 68 * a));
    const std::uint8_t* row = layout_row(c);
    const std::uint32_t j = row[12 + a];
    const F width = j < row[1] ? gi(c, 644 + 4 * row[20 + j]) : gi(c, 644);
    si(c, T, mul(gi(c, T), p_lookup(c, T + 392, div(load, width), false)));
}

void tires(Ctx& ctx) { tire_section(ctx); }

// `image` should come in cleared, as build_car passes it, because sections skip some fields when
// their input is zero. `core` is changed by the conversion, so a second run on the same object
// starts from corrected bytes.
void convert(CoreSpec& core, const ConvertData& data, const ConvertIn& in, std::uint32_t base, Image& image) {
    Ctx ctx{&core, image, &data, &in, base};
    body_first(ctx);
    engine(ctx);
    layout(ctx, kLayoutAt);
    drivetrain(ctx);
    tire_section(ctx);
    aero(ctx);
    body_second(ctx);
    if (data.globals[218] != 0) late_grip(ctx);
    suspension_finish(ctx);
    top_speed(ctx);
}

// Maps a packed offset to its image offset: 4 bytes are skipped after each tyre block, 24 in all
// by 3536, and 20 more from 3692. So 1356 goes to 1360 and 3692 to 3736.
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
        // An address outside the image is left alone. One inside moves with its data: base + 1444,
        // the angle curve of block 1, becomes base + 1440.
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
