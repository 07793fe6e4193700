/*
 * Checks convert, which turns the bytes of a CoreSpec into a car's Image, against a second form of
 * the same arithmetic written out one operation at a time. Plain carries the spec, the image and
 * the input pointers through the plain_ sections, and plain_convert runs them in a fixed order,
 * since later sections read fields that earlier ones wrote. The conversion also changes some spec
 * bytes, so both the image and the spec are compared, bit for bit. Random specs, constant fills
 * and specs made from test cars go through both forms. Further tests set a few bytes and check
 * single fields, or call the boost, torque, damper and lookup routines directly.
 */
#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/core_spec.h"

#include "engine/base/ee_double.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;
using namespace kelv::test::plain;

using torv::ee::constants::kOne;
const F k001{0x3A83126Eu}, k01{0x3C23D70Au}, k1{0x3DCCCCCCu}, kHalf{0x3F000000u};
const F kG{0x411CCCCCu}, kRpm{0x3DD6774Eu}, kHp{0x44330CCCu}, kSixty{0x42700000u}, kTwoPi{0x40C90FDAu};
const F kQuarter{0x3E800000u};

F f(std::int32_t n) { return torv::ee::from_int(n); }
std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) { return torv::ByteView(m).u32(at); }
void put32(std::span<std::uint8_t> m, std::size_t at, std::uint32_t v) { torv::put_le32_at(m, at, v); }
// Keeps only the low 16 bits, so a count of -1 is stored as 0xFFFF and must be read back as
// signed.
void put16(std::span<std::uint8_t> m, std::size_t at, std::uint32_t v) {
    torv::put_le16_at(m, at, static_cast<std::uint16_t>(v));
}

// A plain image written field by field, and the spec it reads.
struct Plain {
    // A copy, because some sections write to the spec as well. plain_convert hands the changed
    // bytes back to its caller.
    CoreSpec s{};
    // Borrowed like the input below; both must outlive the Plain that points at them.
    const ConvertData* data{};
    const ConvertIn* in{};
    std::uint32_t base{};
    // Starts as zeros, and several sections rely on that: a field they skip is meant to read as 0.
    Image m{};
    F I(std::size_t n) const { return F{get32(m, n)}; }
    void set(std::size_t n, F v) { put32(m, n, v.bits); }
    void setH(std::size_t n, std::uint32_t v) { put16(m, n, v); }
    std::int32_t s8(std::size_t n) const { return static_cast<std::int8_t>(s[n]); }
    std::int32_t s16(std::size_t n) const { return torv::ByteView(s).i16(n); }
    std::int32_t u16(std::size_t n) const { return torv::ByteView(s).u16(n); }
    // A float from one of three 120-byte records that start at byte 336 of the rows. The body kind
    // in m[51] picks the record, and a kind of 3 or more reads record 0. Kind 2 with offset 116
    // reads byte 336 + 240 + 116 = 692. m[51] has to be written first.
    F rec(std::size_t off) const {
        const std::uint32_t k = m[51] < 3 ? m[51] : 0;
        return F{get32(data->rows, 336 + 120 * k + off)};
    }
};

// Body, first stage, one console operation a line.
void plain_body(Plain& p) {
    const torv::sim::Behaviour b = rules::behaviour();
    auto& s = p.s;
    p.m[51] = s[45];
    // Kind 0 turns into 1 once s[322] reaches 180; any other s[45] is taken as it stands.
    if (s[45] == 0 && s[322] >= 180) p.m[51] = 1;
    p.m[50] = s[17];
    // Codes 4, 5 and 6 become 1, 2 and 3, and the rest 0. Later sections use this value to pick an
    // 84-byte row of the conversion data.
    p.m[48] = 0;
    if (s[17] == 4) p.m[48] = 1;
    if (s[17] == 5) p.m[48] = 2;
    if (s[17] == 6) p.m[48] = 3;
    // Cleared in the spec itself, so the caller sees the change, and the drivetrain section reads
    // the cleared code.
    if (s[178] > 4) s[178] = 0;
    F a = f(s[44]);
    a = mul(a, k01);
    F v = f(p.s16(28));
    v = mul(v, k001);
    p.set(0, v);
    v = f(p.s16(30));
    v = mul(v, k001);
    p.set(4, v);
    v = f(p.s16(36));
    v = mul(v, k001);
    // For codes 3 and 4 the length comes from the body record instead of the spec, but the spec
    // value is still converted first.
    if (s[17] == 3 || s[17] == 4) v = p.rec(116);
    p.set(24, v);
    p.set(36, a);
    // Splits the length by the share a, taking the second part by subtraction: 2.5 with a = 0.4
    // gives 1.0 at offset 20 and 1.5 at offset 16.
    v = mul(p.I(24), a);
    p.set(20, v);
    v = sub(p.I(24), p.I(20));
    p.set(16, v);
    // 1 - a is formed in double width and narrowed only for storage. The wide value r is used
    // again for the mean track below, so narrowing it earlier would change that result.
    const torv::ee::D one{0x3FF0000000000000u};
    const torv::ee::D wa = torv::sim::exact::widen(b, a);
    const torv::ee::D r = torv::sim::exact::sub(b, one, wa);
    p.set(32, torv::sim::exact::narrow(b, r));
    // Half the difference of the two parts with its sign turned: 1.5 and 1.0 give -0.25.
    // Subtracting it from field 0 and adding it to field 4 moves both by 0.25 in opposite
    // directions.
    const F d = sub(p.I(16), p.I(20));
    const F h = mul(neg(d), kHalf);
    if (s[17] == 3 || s[17] == 4) {
        // Codes 3 and 4 take the shift from two record values weighted by the share. Here 1 - a is
        // formed in single width, unlike r above.
        const F oa = sub(kOne, a);
        const F x = mul(p.rec(20), oa);
        const F y = mul(p.rec(112), a);
        const F z = add(x, y);
        p.set(84, neg(z));
    } else {
        p.set(84, h);
    }
    p.set(0, sub(p.I(0), p.I(84)));
    p.set(4, add(p.I(4), p.I(84)));
    v = f(p.s16(32));
    v = mul(v, k001);
    p.set(8, v);
    for (int j = 0; j < 2; ++j) {
        // Half of the track after taking the signed offset off twice: 1500 with an offset of -6
        // gives 1512, so 0.756. A difference of exactly zero leaves +0.
        const std::int32_t t = p.s16(38 + 2 * j) - 2 * p.s8(104 + j);
        F w{};
        if (t != 0) {
            w = f(t);
            w = mul(w, k001);
            w = mul(w, kHalf);
        }
        p.set(40 + 4 * j, w);
    }
    // Mean track, twice the weighted sum of the two half tracks. Halves of 0.75 and 0.74 with a
    // share of 0.4 give 2 x (0.3 + 0.444) = 1.488. The first product is single width, the rest is
    // double and is narrowed once at the end.
    const F e = mul(p.I(40), a);
    const torv::ee::D we = torv::sim::exact::widen(b, e);
    const torv::ee::D w44 = torv::sim::exact::widen(b, p.I(44));
    const torv::ee::D pr = torv::sim::exact::mul(b, w44, r);
    const torv::ee::D t = torv::sim::exact::add(b, we, pr);
    const torv::ee::D tt = torv::sim::exact::add(b, t, t);
    p.set(28, torv::sim::exact::narrow(b, tt));
    v = f(p.s16(34));
    v = mul(v, k001);
    p.set(12, v);
}

// Factor on the torque at engine speed e: one plus the sum of two stages. A stage peaks at B when
// e equals its speed f0 and fades to nothing at 3 x f0. With B = 0.5 and f0 = 3000 the factor is
// 1.5 at 3000, 1.375 at 6000 and 1 from 9000 on.
F plain_boost(const Plain& p, std::int32_t e) {
    F sum{};
    for (int k = 0; k < 2; ++k) {
        const F B = p.I(476 + 4 * k);
        // A stage without strength is skipped, which also keeps its unset speed out of the
        // divisions below.
        if (zero(B)) continue;
        const std::int32_t f0 = static_cast<std::int16_t>(p.m[460 + 2 * k] | p.m[461 + 2 * k] << 8);
        const F cf = p.I(492 + 4 * k);
        // Subtracted as unsigned, so a difference past the signed range wraps instead of being
        // undefined.
        const F g = f(static_cast<std::int32_t>(static_cast<std::uint32_t>(e) - static_cast<std::uint32_t>(f0)));
        F w{};
        // Below its speed a stage rises by its kind: 2 is a straight line from zero, 1 a square of
        // e, and any other value a parabola bending over to B. For both curved kinds cf is B / f0
        // squared, so they meet B at f0.
        if (e < f0) {
            if (p.m[464 + k] == 2) {
                w = mul(B, f(e));
                w = div(w, f(f0));
            } else if (p.m[464 + k] == 1) {
                w = mul(cf, f(e));
                w = mul(w, f(e));
            } else {
                w = mul(cf, g);
                w = mul(w, g);
                w = sub(B, w);
            }
        } else if (e < 3 * f0) {
            w = mul(cf, g);
            w = mul(w, g);
            w = mul(w, kQuarter);
            w = sub(B, w);
        }
        sum = add(sum, w);
    }
    return add(kOne, sum);
}

// Engine section, one console operation a line.
void plain_engine(Plain& p) {
    auto& s = p.s;
    // The two point arrays at 324 and 388 are 64 bytes each, room for 16 floats, so a larger count
    // is cut to 16.
    const std::uint32_t n = std::min<std::uint32_t>(s[113], 16);
    p.setH(454, s[110] * 10);
    // A zero limit byte falls back on the speed of the last curve point, which is s[113 + n]
    // because the points start at 114. The limit then has to be at least 200 above s[112] x 100:
    // bytes 56 and 55 give 5700, not 5600.
    std::uint32_t r = s[111];
    if (r == 0) r = s[113 + n];
    p.setH(452, std::max<std::uint32_t>(r * 100, s[112] * 100 + 200));
    // A zero last torque entry takes over the one before it, in the spec itself. The point loop
    // further down reads the entry, so this has to come first.
    if (p.u16(128 + 2 * n) == 0) {
        s[128 + 2 * n] = s[126 + 2 * n];
        s[129 + 2 * n] = s[127 + 2 * n];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        F x = f(s[114 + i] * 100);
        x = mul(x, kRpm);
        p.set(324 + 4 * i, x);
    }
    // Three scales for which a zero in the spec means one. fa applies at the first curve point and
    // fb at the last, while sc applies to the whole curve and is then multiplied by 0.01.
    F fa = kOne;
    if (s[166] != 0) {
        fa = f(s[166]);
        fa = mul(fa, k01);
    }
    F fb = kOne;
    if (p.u16(164) != 0) {
        fb = f(p.u16(164));
        fb = mul(fb, k001);
    }
    F sc = kOne;
    if (p.u16(162) != 0) {
        sc = f(p.u16(162));
        sc = mul(sc, k001);
    }
    sc = mul(sc, k01);
    if (n > 0) {
        // Between the end points the factor runs linearly with speed: fa + (fb - fa) x (speed -
        // first) / span. The first point gets fa itself because its distance is zero.
        const F span = sub(p.I(320 + 4 * n), p.I(324));
        for (std::uint32_t i = 0; i < n; ++i) {
            const F df = sub(fb, fa);
            const F dx = sub(p.I(324 + 4 * i), p.I(324));
            F q = mul(df, dx);
            q = div(q, span);
            const F factor = add(fa, q);
            const F d = mul(sc, factor);
            // Entries are read signed, and those below -1 are lifted by 65536. 0xFFFE therefore
            // counts as 65534, while 0xFFFF alone stays -1.
            std::int32_t t = p.s16(130 + 2 * i);
            if (t < -1) t += 65536;
            // A zero entry gives a zero with the sign of d rather than going through the products.
            F y{d.bits & 0x80000000u};
            if (t != 0) {
                y = f(t);
                y = mul(y, kG);
                y = mul(y, d);
            }
            p.set(388 + 4 * i, y);
        }
    }
    // The curve record: a count, a zero, then where its inputs and outputs will lie once the image
    // stands at base. It is written even for a count of zero.
    p.setH(312, n);
    p.setH(314, 0);
    put32(p.m, 316, p.base + 324);
    put32(p.m, 320, p.base + 388);
    F tq = f(p.u16(108));
    tq = mul(tq, k1);
    tq = mul(tq, kG);
    // The divisor is the last point's speed. With no points, offset 320 holds the output pointer
    // just written, so this division must stay after the two pointer writes to give the same bits.
    tq = div(tq, p.I(320 + 4 * n));
    p.set(456, tq);

    F lim{};
    // One zero among these four bytes switches boost off: the limit stays 0 and neither stage is
    // written.
    if (s[167] && s[170] && s[172] && s[174]) {
        lim = f(s[167]);
        lim = mul(lim, k1);
    }
    p.set(500, lim);
    if (!zero(lim)) {
        for (int k = 0; k < 2; ++k) {
            // The second stage needs its own three bytes; without them its strength stays 0 and
            // plain_boost passes over it.
            if (k == 1 && !(s[175] && s[171] && s[173])) break;
            p.m[464 + k] = s[168 + k] < 3 ? s[168 + k] : 0;
            F v = f(s[172 + k]);
            v = mul(v, k1);
            p.set(476 + 4 * k, v);
            v = f(s[174 + k]);
            v = mul(v, k1);
            p.set(484 + 4 * k, v);
            p.setH(460 + 2 * k, s[170 + k] * 100);
            const F x = f(s[170 + k] * 100);
            const F xx = mul(x, x);
            // Strength over speed squared, worked out once here for the curved parts of
            // plain_boost. It needs the strength stored a few steps above.
            p.set(492 + 4 * k, div(p.I(476 + 4 * k), xx));
        }
    }
    // Holds the boosted curve to 1 + limit by lowering the base torque: a limit of 0.3 where the
    // boost factor is 1.5 scales the point by 1.3 / 1.5. Without boost the factor is 1 and the
    // share is 1. Both stages must be stored before this loop.
    for (std::uint32_t i = 0; i < n; ++i) {
        const F bf = plain_boost(p, s[114 + i] * 100);
        F top = add(kOne, p.I(500));
        if (lt(bf, top)) top = bf;
        const F share = div(top, bf);
        p.set(388 + 4 * i, mul(p.I(388 + 4 * i), share));
    }
    const std::uint8_t v = p.in->rules[3];
    // A zero byte means no power cap. The flag at 467 stays 0, and plain_capped then returns the
    // torque as it came.
    if (v == 0) return;
    p.m[467] = 1;
    F pw = f(v * 10);
    pw = mul(pw, kG);
    pw = mul(pw, kHp);
    pw = mul(pw, kTwoPi);
    pw = div(pw, kSixty);
    F loss = f(p.data->globals[8]);
    loss = mul(loss, k01);
    p.set(472, loss);
    // The stored power is raised by 1 / (1 - loss / 2), because plain_capped levels off at stored
    // power x (1 - loss / 2), which brings it back to the power asked for. A 300 cap with a loss
    // of 0.1 stores about 315.8.
    const F h = mul(p.I(472), kHalf);
    const F keep = sub(kOne, h);
    p.set(468, div(pw, keep));
}

// Doubles by adding one to the exponent field, so nothing is rounded. Zero keeps its sign, and a
// number whose field is already 255 is filled up to the largest magnitude.
F twice(F x) {
    if (zero(x)) return F{x.bits & 0x80000000u};
    if (torv::ee::exponent_field(x) == 255) return F{x.bits | 0x7FFFFFFFu};
    return F{x.bits + (1u << 23)};
}

// Drivetrain and gearbox, one console operation a line; the layout record and the tyre
// sizes come from their own routines.
void plain_drivetrain(Plain& p) {
    auto& s = p.s;
    auto& m = p.m;
    const F kTenKmh{0x4031C71Bu};
    // The context works on this image, so what layout and tire_size read and write is the state
    // built up here. Both belong to the conversion itself and serve both forms alike.
    Ctx ctx{&p.s, m, p.data, p.in, p.base};
    layout(ctx, 504);
    for (int a = 0; a < 2; ++a) {
        const std::uint8_t x = s[214 + a];
        std::uint8_t k = x;
        // Searching downwards leaves the lowest matching index. A code that is not in the table is
        // kept as it is.
        for (int i = 7; i >= 0; --i)
            if (p.data->aux[i] == x) k = static_cast<std::uint8_t>(i);
        m[520 + a] = k;
    }
    const std::int8_t kind = static_cast<std::int8_t>(m[504]);
    // The layout kind decides which axles are driven. An undriven axle loses its differential, and
    // a driven one whose code came out as 0 gets kind 2.
    bool front = false, rear = false;
    if (kind == 0 || kind == 7) rear = true;
    if (kind == 1) front = true;
    if ((kind >= 2 && kind <= 6) || (kind >= 8 && kind <= 10)) front = rear = true;
    if (!front) m[520] = 0;
    else if (m[520] == 0) m[520] = 2;
    if (!rear) m[521] = 0;
    else if (m[521] == 0) m[521] = 2;
    int d = 0;
    if (s[17] == 4) d = 1;
    if (s[17] == 5) d = 2;
    if (s[17] == 6) d = 3;
    // A row can list differentials that turn an axle's kind into 1. The axle is changed only if it
    // is driven, so an undriven one stays at 0.
    const auto& rows = p.data->rows;
    for (int j = 0; j < rows[84 * d + 2]; ++j) {
        if (rows[84 * d + 8 + j] != 1) continue;
        const int a = rows[84 * d + 16 + j];
        if (m[520 + a] != 0) m[520 + a] = 1;
    }
    for (int j = 0; j < 2; ++j) {
        const int k = m[520 + j];
        const int a = s[216 + j], b = s[218 + j], c = s[220 + j];
        // Kinds past 7 have no parameters, so their three fields stay zero. Kinds 0, 1 and 2 reach
        // the stores below and write zeros.
        if (k > 7) continue;
        F x{}, y{}, z{};
        if (k == 3 || k == 4 || k == 6) {
            x = mul(f(a), kG);
            y = mul(f(b), k01);
            z = mul(f(c), k01);
        }
        if (k == 5) {
            // Kind 5 squares its first byte with no gravity factor, unlike kinds 3, 4 and 6, and
            // leaves the third value at zero.
            x = mul(f(a), f(a));
            y = mul(f(b), k1);
            y = mul(y, kG);
        }
        if (k == 7) {
            x = mul(f(a), k01);
            y = mul(f(b), k01);
            z = mul(f(c), k01);
        }
        p.set(524 + 4 * j, x);
        p.set(532 + 4 * j, y);
        p.set(540 + 4 * j, z);
    }
    m[506] = s[200];
    m[522] = s[225];
    // The count is capped at 7 first, and the mode rules apply only to specs that were not capped.
    // Mode 1 with fewer than two gears becomes mode 0, and mode 3 keeps a single gear.
    if (s[200] > 7) {
        m[506] = 7;
    } else if (s[225] == 1 && s[200] < 2) {
        m[522] = 0;
    } else if (s[225] == 3 && s[200] != 1) {
        m[506] = 1;
    }
    const int n = m[506];
    // Entry 0 is reverse and entries 1 to n are the forward gears, hence the inclusive bound. Each
    // is the gear ratio times the final drive, both in thousandths: 3200 and 4100 give 13.12.
    for (int k = 0; k <= n; ++k) {
        F g = f(p.s16(182 + 2 * k));
        g = mul(g, k001);
        F fd = f(p.s16(198));
        fd = mul(fd, k001);
        p.set(564 + 4 * k, mul(g, fd));
    }
    // Reverse turns the other way, so its ratio is stored negative.
    p.set(564, neg(p.I(564)));
    for (std::uint32_t a = 0; a < 2; ++a) {
        F r, w, sw;
        tire_size(ctx, a, r, w, sw);
        p.set(628 + 4 * a, r);
        // A zero radius leaves its reciprocal at 0 instead of dividing by zero.
        if (!zero(r)) p.set(636 + 4 * a, div(kOne, r));
        p.set(644 + 4 * a, w);
        p.set(652 + 4 * a, sw);
    }
    // Set only for layout kind 5 with unequal wheel radii. The axle that is not the reference is
    // then scaled by the ratio of the radii further down.
    m[505] = 0;
    if (m[504] == 5 && !eq(p.I(628), p.I(632))) m[505] = 1;
    // Two per-axle values in hundredths. Each gives the radius divided by it and the value over
    // the radius squared; a zero skips its own pair.
    const F u = mul(f(p.s16(210)), k01);
    const F v = mul(f(p.s16(212)), k01);
    if (!zero(u)) {
        p.set(664, div(p.I(628), u));
        F t = mul(u, p.I(636));
        t = mul(t, p.I(636));
        p.set(688, t);
    }
    if (!zero(v)) {
        p.set(668, div(p.I(632), v));
        F t = mul(v, p.I(640));
        t = mul(t, p.I(640));
        p.set(692, t);
    }
    if (p.u16(106) != 0) {
        p.set(516, mul(f(p.u16(106)), k001));
        p.set(684, div(kOne, p.I(516)));
    }
    // Which axle's radius turns gear ratios into speeds. The byte is not written in this function
    // outside layout, so layout has to run first.
    const int ref = m[507];
    for (int j = 0; j < 2; ++j) {
        F w = f(p.s16(206 + 2 * j));
        w = mul(w, k01);
        if (m[505] != 0 && j != ref) {
            const F q = div(p.I(628 + 4 * ref), p.I(628 + 4 * j));
            w = mul(w, q);
        }
        F fd = f(p.s16(198));
        fd = mul(fd, k001);
        w = mul(w, fd);
        const F x2 = twice(j == 0 ? u : v);
        // The axle's term times the final drive, plus twice the per-axle value. The two sums are
        // then added and inverted as one.
        p.set(672 + 4 * j, add(w, x2));
    }
    p.set(680, div(kOne, add(p.I(672), p.I(676))));
    p.setH(548, s[201] * 10);
    p.setH(550, s[112] * 100);
    p.set(660, mul(f(s[205]), kG));
    // Engine speed per unit of road speed in each gear: the ratio over the reference wheel's
    // radius. The top-speed section multiplies and divides by these.
    for (int k = 0; k <= n; ++k) p.set(596 + 4 * k, div(p.I(564 + 4 * k), p.I(628 + 4 * ref)));
    const int idle = m[454] | m[455] << 8;
    const auto H = [&](int at) { return m[at] | m[at + 1] << 8; };
    // Modes 1 and 2 take the idle speed as floor. Otherwise the floor must lie at least 500 above
    // idle: 800 with an idle of 900 is raised to 1400.
    if (m[522] == 1 || m[522] == 2) p.setH(548, idle);
    else if (H(548) - 500 < idle) p.setH(548, idle + 500);
    if (n > 1) {
        // Upshift speed out of gear k, for k from 1 to n - 1. It is the speed at which the next
        // gear would turn at H(550), less the engine speed that 10 km/h takes in that next gear.
        for (int k = 1; k < n; ++k) {
            F sp{};
            if (H(550) != 0) sp = mul(f(H(550)), kRpm);
            F e = mul(sp, p.I(564 + 4 * k));
            e = div(e, p.I(568 + 4 * k));
            F t1 = e;
            if (!zero(e)) t1 = mul(e, kSixty);
            t1 = div(t1, kTwoPi);
            const std::int64_t r1 = torv::ee::to_int(t1);
            F q = mul(p.I(600 + 4 * k), kTenKmh);
            q = mul(q, kSixty);
            q = div(q, kTwoPi);
            const std::int64_t r2 = torv::ee::to_int(q);
            std::int64_t mid = r1;
            // Leaving first gear can use the mean of that speed and the floor instead. The sum is
            // wrapped to 32 bits by hand because the work here is done in 64.
            if (k == 1 && p.data->globals[222] != 0) {
                std::int64_t sum = r1 + H(548);
                if (sum > INT32_MAX) sum -= std::int64_t{1} << 32;
                mid = sum / 2;
            }
            std::int64_t t = mid - r2;
            if (t > INT32_MAX) t -= std::int64_t{1} << 32;
            if (t < INT32_MIN) t += std::int64_t{1} << 32;
            // An upshift is held at 500 above the floor or higher, so a gear has some range before
            // it is left.
            const std::int64_t low = H(548) + 500;
            p.setH(552 + 2 * (k - 1), static_cast<std::uint32_t>(t > low ? t : low));
        }
        if (m[522] == 1 || m[522] == 2)
            for (int k = 1; k < n; ++k) p.set(572 + 4 * (k - 1), div(f(p.s16(186 + 2 * (k - 1))), f(p.s16(184))));
    }
    m[523] = 1;
    // Classes by the rounded speed in field 550: 4400 is class 1, 4500 class 2 and 5000 class 3.
    if (H(550) >= 4500) m[523] = 2;
    if (H(550) >= 5000) m[523] = 3;
    m[49] = 0;
    // Code 1 maps to 1. Code 2 goes by its variant, where 3 gives 3, 5 gives 0 and anything past
    // the list gives 2. Other codes leave 0.
    if (s[178] == 1) m[49] = 1;
    if (s[178] == 2) {
        const std::uint8_t list[6] = {1, 2, 2, 3, 2, 0};
        m[49] = s[179] <= 5 ? list[s[179]] : 2;
    }
}

const F kDeg{0x3C8EFA34u}, kQuarterPi{0x3F490FD9u}, kHundred{0x42C80000u};

// Fits y = beta + gamma x sqrt(x - alpha) through the origin and two points, storing alpha, beta
// and gamma at pa, pb and pc. The points (1, 2) and (3, 4) give l = 2, h = -4, m = -1 and q = 8,
// so alpha = -1/8, beta = -1 and gamma = sqrt(8). Then x = 3 gives -1 + sqrt(25) = 4.
void plain_damper(Plain& p, std::size_t pa, std::size_t pb, std::size_t pc, F x1, F y1, F x2, F y2) {
    // Zeroed before the checks, so points that fit no curve leave three zeros behind.
    p.set(pa, F{});
    p.set(pb, F{});
    p.set(pc, F{});
    if (zero(y1) || zero(y2) || zero(x1) || zero(x2)) return;
    // The second point must lie above and to the right of the first, strictly in both.
    if (!lt(y1, y2) || !lt(x1, x2)) return;
    const F a1 = mul(y1, x2);
    const F a2 = mul(y2, x1);
    const F l = sub(a1, a2);
    // Positive only if the slope from the origin falls from the first point to the second. Points
    // on one line through the origin give 0 and are turned away, which also keeps zero out of the
    // divisions by l.
    if (!positive(l)) return;
    F b1 = mul(y1, y1);
    b1 = mul(b1, x2);
    F b2 = mul(y2, y2);
    b2 = mul(b2, x1);
    const F h = sub(b1, b2);
    // A positive value would need a curve bent more sharply than a square root through the origin
    // can be. Zero is allowed.
    if (positive(h)) return;
    const F m = div(h, twice(l));
    F q = mul(y1, y2);
    q = mul(q, sub(y2, y1));
    q = div(q, l);
    const F gamma = torv::ee::sqrt(q);
    p.set(pc, gamma);
    F alpha = mul(m, m);
    alpha = div(neg(alpha), q);
    p.set(pa, alpha);
    const F root = torv::ee::sqrt(neg(alpha));
    p.set(pb, mul(neg(p.I(pc)), root));
}

// A zero count gives +0 without multiplying. The three-argument form does the same and multiplies
// in the order written, which matters to the last bit.
F by(std::int32_t n, F k1) { return n ? mul(f(n), k1) : F{}; }
F by(std::int32_t n, F k1, F k2) {
    if (n == 0) return F{};
    F v = mul(f(n), k1);
    return mul(v, k2);
}

// Fills one 68-byte spring record at P from the spec bytes at o. The percentage a scales the rate
// directly and the damper inputs x1 and x2 by 100 / a, so a = 50 halves the rate and doubles those
// inputs.
void plain_spring(Plain& p, std::size_t P, std::size_t o, std::uint8_t a) {
    const auto& s = p.s;
    const F e = mul(f(a), k01);
    F rate{};
    if (s[o]) {
        rate = mul(f(s[o]), F{0x4474FFFEu});
        rate = mul(rate, e);
    }
    p.set(P + 20, rate);
    const F k = div(kHundred, f(a));
    // Two damper curves of four spec bytes and three image floats each, as x1, y1, x2, y2. Each
    // point takes its x in hundredths.
    for (int cv = 0; cv < 2; ++cv) {
        const std::size_t b = o + 4 + 4 * cv;
        F x1{}, x2{};
        if (s[b]) x1 = mul(mul(f(s[b]), k01), k);
        if (s[b + 2]) x2 = mul(mul(f(s[b + 2]), k01), k);
        const F y1 = by(s[b + 1], F{0x40A00000u}, kG);
        const F y2 = by(s[b + 3], F{0x40A00000u}, kG);
        plain_damper(p, P + 24 + 12 * cv, P + 28 + 12 * cv, P + 32 + 12 * cv, x1, y1, x2, y2);
    }
    p.set(P + 48, by(s[o + 1], F{0x41200000u}, kG));
    p.set(P + 52, by(s[o + 2], F{0x461C4000u}, kG));
    // The same byte is stored twice: in quarters at P + 56, then with the gravity factor at P +
    // 60. The first is subtracted from the mass, the second is added to a wheel's load.
    p.set(P + 56, by(s[o + 3], kQuarter));
    p.set(P + 60, by(s[o + 3], kQuarter, kG));
    p.set(P + 64, by(s[o + 13], F{0x41200000u}, kG));
}

void plain_steer(Plain& p);
void plain_axles(Plain& p);

void plain_body_second(Plain& p) {
    const torv::sim::Behaviour b = rules::behaviour();
    const auto& s = p.s;
    const bool built = s[17] == 3 || s[17] == 4;
    p.set(88, mul(f(s[53]), kDeg));
    plain_steer(p);
    // Angles of the length against the length less and plus the front half track, as a fraction of
    // a quarter pi. A length of 2.5 with a half track of 0.75 gives about 1.22 and 0.83.
    F y = p.I(24);
    F x = sub(p.I(24), p.I(40));
    p.set(272, div(torv::sim::exact::atan2(b, y, x), kQuarterPi));
    x = add(p.I(24), p.I(40));
    p.set(276, div(torv::sim::exact::atan2(b, y, x), kQuarterPi));
    F lean{};
    if (s[24] != 0) {
        // For built bodies s[24] only switches the angle on; its value comes from the body record.
        F angle = built ? p.rec(48) : mul(f(s[24]), kDeg);
        lean = torv::ee::sin(angle);
    }
    p.set(3636, lean);
    // Reads the wheel radii and the tyre-load curves, so the drivetrain and tyre sections must
    // have run.
    plain_axles(p);
    // A zero byte stands for a default, here and for the two divisors below.
    p.set(280, s[46] ? mul(f(s[46]), kHundred) : F{0x45BB8000u});
    p.set(284, div(kOne, p.I(280)));
    const F pd = s[47] ? mul(f(s[47]), kHundred) : F{0x457A0000u};
    p.set(288, div(mul(p.I(16), kTwoPi), pd));
    p.set(292, div(mul(p.I(20), kTwoPi), pd));
    const F qd = s[48] ? mul(f(s[48]), kHundred) : F{0x44FA0000u};
    p.set(296, div(mul(p.I(40), kTwoPi), qd));
    p.set(300, div(mul(p.I(44), kTwoPi), qd));
    plain_spring(p, 696, 58, s[94]);
    plain_spring(p, 764, 74, s[95]);
    p.set(64, mul(f(s[92]), k001));
    p.set(68, mul(f(s[93]), k001));
    // The two heights are weighted crosswise by the share fields, which add up to one, giving the
    // height between them.
    const F h1 = mul(p.I(64), p.I(36));
    const F h2 = mul(p.I(68), p.I(32));
    p.set(60, add(h1, h2));
    F g = mul(f(s[49]), k001);
    g = add(g, p.I(60));
    g = mul(g, kHalf);
    p.set(56, div(g, p.I(24)));
    p.set(52, div(g, p.I(28)));
    // Without a mass in the spec the mass fields and axle loads stay zero, and fields 52 and 56
    // keep the values just stored.
    if (p.s16(42) != 0) {
        int c = p.data->globals[3];
        // The conversion data can add weight to the spec's mass, and the second part is left out
        // for layout kind 7.
        if (p.m[504] != 7) c += p.data->globals[4];
        const F m = add(f(p.s16(42)), f(c));
        p.set(72, m);
        p.set(3688, mul(m, kG));
        p.set(76, div(kOne, m));
        const int row = 84 * (p.m[48] & 3);
        const int pf = p.data->rows[row + 4], pr = p.data->rows[row + 5];
        F u;
        // Unsprung mass: the per-wheel values of the two springs times the wheel counts of the
        // row. With two wheels on both axles the sum is doubled in one step, which rounds
        // differently from two products.
        if (pf == 2 && pr == 2) {
            u = add(p.I(752), p.I(820));
            u = twice(u);
        } else {
            const F a = mul(p.I(752), f(pf));
            const F bb = mul(p.I(820), f(pr));
            u = add(a, bb);
        }
        const F n = sub(m, u);
        // Only a positive sprung mass gives axle loads. If the unsprung parts weigh as much as the
        // car or more, the loads and the reciprocal at 80 stay zero.
        if (positive(n)) {
            const F k = div(n, m);
            const F w = mul(n, kG);
            // Field 52 is scaled by the sprung mass itself, field 56 by its share of the whole
            // mass.
            p.set(52, mul(n, p.I(52)));
            p.set(3696, mul(w, p.I(32)));
            p.set(56, mul(k, p.I(56)));
            p.set(3692, mul(w, p.I(36)));
            p.set(80, div(kOne, n));
        }
    }
    int c = p.data->globals[7];
    if (s[17] == 7 && p.data->susp_byte == 0) c = 0;
    const F yr = by(c, k01, kTwoPi);
    for (int j = 0; j < 2; ++j) {
        // Mass times distance squared is added to the divisor pd. This runs without a mass too,
        // and then divides by pd alone.
        F t = mul(p.I(72), p.I(16 + 4 * j));
        t = mul(t, p.I(16 + 4 * j));
        t = add(pd, t);
        p.set(304 + 4 * j, div(yr, t));
    }
}

// Needs the axle loads, spring rates, heights and wheel radii, so it runs after the sections that
// store them.
void plain_finish(Plain& p) {
    const auto& s = p.s;
    const int row = 84 * (p.m[48] & 3);
    for (int j = 0; j < 2; ++j) {
        const std::size_t P = 696 + 68 * j;
        const F H = p.I(64 + 4 * j);
        const F R = p.I(628 + 4 * j);
        // Resting offset of the spring: the axle load per wheel over the rate, with its sign
        // turned. A zero rate leaves the offset at 0.
        if (!zero(p.I(P + 20))) {
            const F inv = div(kOne, f(p.data->rows[row + 4 + j]));
            F v = neg(p.I(3692 + 4 * j));
            v = mul(v, inv);
            v = div(v, p.I(P + 20));
            p.set(P + 16, v);
        }
        F drop = sub(R, H);
        drop = add(drop, p.I(P + 16));
        p.set(P + 12, drop);
        const F t = mul(f(s[100 + j]), k001);
        // The smaller of the height and the spec's clearance, so the travel cannot use more than
        // the height.
        const F z = lt(H, t) ? H : t;
        F bump = sub(p.I(P + 16), H);
        bump = add(bump, z);
        p.set(P + 4, bump);
        const F g = mul(f(s[70 + 16 * j]), k001);
        if (lt(H, add(g, z))) {
            p.set(P, p.I(P + 4));
        } else {
            // Taking the height off and adding it back looks idle, but each step rounds.
            // Shortening this to offset - g could change the last bit.
            F r = sub(p.I(P + 16), H);
            r = add(r, H);
            r = sub(r, g);
            p.set(P, r);
        }
        const F d = div(p.I(P + 60), p.I(P + 20));
        F reb = by(s[102 + j], k001);
        reb = add(p.I(P + 16), reb);
        p.set(P + 8, reb);
        // The rebound end is the smaller of the spec's travel and the unsprung wheel weight over
        // the rate.
        if (lt(d, p.I(P + 8))) p.set(P + 8, d);
    }
}

F plain_torque_at(const Ctx& c, F w);
F plain_capped(const Image& m, F T, F w);

// The two half-pi values differ in their last bit: the first angle curve is capped with kHalfPi,
// the second scaled with kHalfPi2. They are not interchangeable here.
const F k255{0x437F0000u}, k200{0x43480000u}, kHalfPi{0x3FC90FDAu}, kHalfPi2{0x3FC90FD9u};
const F k20{0x41A00000u}, kKmh{0x3E8E38E3u};

std::uint32_t count_of(const Plain& p, std::size_t rec) { return p.m[rec] | p.m[rec + 1] << 8; }
// Writes a 12-byte curve record: count, zero, then the addresses of inputs and outputs counted
// from base. A count of -1 is stored as 0xFFFF.
void plain_record(Plain& p, std::size_t at, std::int32_t n, std::size_t xs, std::size_t ys) {
    p.setH(at, static_cast<std::uint32_t>(n));
    p.setH(at + 2, 0);
    put32(p.m, at + 4, p.base + static_cast<std::uint32_t>(xs));
    put32(p.m, at + 8, p.base + static_cast<std::uint32_t>(ys));
}
// Goes through the conversion's own p_lookup, which both forms therefore share. The record's
// pointers are relative to base, so the context has to carry the same one.
F plain_lookup(Plain& p, std::size_t rec, F x, bool bisect) {
    Ctx ctx{&p.s, p.m, p.data, p.in, p.base};
    return p_lookup(ctx, static_cast<std::uint32_t>(rec), x, bisect);
}

// Scales the force of block b by the load curve. Blocks 0 to 2 are the front axle and 3 to 5 the
// rear. The force is multiplied in place, so a second call on the same block would apply the
// factor twice.
void plain_grip(Plain& p, int b) {
    const std::size_t T = 920 + 440 * b;
    const int a = b / 3;
    // Load on one wheel: half of the axle's sprung load plus the unsprung weight from the spring
    // record.
    F load = p.I(3692 + 4 * a);
    load = mul(load, kHalf);
    load = add(load, p.I(756 + 68 * a));
    const int row = 84 * p.m[48];
    const int j = p.data->rows[row + 12 + a];
    // The front tyre width is the fallback. The row can name another axle's width, but only if its
    // index is below the count in the row's second byte.
    F width = p.I(644);
    if (j < p.data->rows[row + 1]) width = p.I(644 + 4 * p.data->rows[row + 20 + j]);
    const F x = div(load, width);
    const F v = plain_lookup(p, T + 392, x, false);
    p.set(T, mul(p.I(T), v));
}

// Tyre compounds, the six blocks, the tyre-load curves and the tyre constants.
void plain_tires(Plain& p) {
    auto& s = p.s;
    int uses[6] = {};
    for (int t = 0; t < 16; ++t) {
        int c = s[306 + t];
        // Codes of 3 or more select compound 0. A front slot keeps the code, and the rear slot
        // gets code + 3 to point at the rear blocks.
        if (c >= 3) c = 0;
        p.m[3560 + t] = static_cast<std::uint8_t>(c);
        p.m[3576 + t] = static_cast<std::uint8_t>(c + 3);
        uses[c] += 1;
        uses[c + 3] += 1;
    }
    for (int b = 0; b < 6; ++b) {
        // A block that no slot selects is not built and stays zero.
        if (uses[b] == 0) continue;
        const std::size_t T = 920 + 440 * b;
        int r = b;
        // With s[18] at 0 the rear blocks read the front records. They still write to their own
        // places, so their pointers differ from the front ones.
        if (s[18] == 0 && b >= 3) r = b - 3;
        const std::size_t x = 112 * r;
        p.m[T + 436] = s[x + 430];
        p.m[T + 437] = s[x + 431];
        p.m[T + 438] = s[x + 432];
        // The first input and output of each curve are cleared in the spec. The shared middle
        // point takes its second output from set 2, so both sets agree there. Two blocks may read
        // one record; the second pass then writes the same bytes again.
        s[x + 342] = 0;
        s[x + 354] = s[x + 373];
        s[x + 348] = 0;
        s[x + 361] = 0;
        s[x + 367] = 0;
        int c1 = s[x + 341];
        if (c1 > 6) c1 = 6;
        int c2 = s[x + 360];
        if (c2 > 6) c2 = 6;
        p.set(T + 320, F{});
        F top{};
        // Set 1 is the negative side, stored in reverse with its sign turned so that the inputs
        // rise. Three points at 0, 40 and 80 become -80/255, -40/255 and -0.
        for (int k = 0; k < c1; ++k) {
            const int i = c1 - 1 - k;
            F in = f(s[x + 342 + k]);
            in = neg(in);
            in = div(in, k255);
            p.set(T + 224 + 4 * i, in);
            const F y = div(f(s[x + 348 + k]), k200);
            p.set(T + 272 + 4 * i, y);
            // Strictly greater, so of equal peaks the first one met counts, which is the one
            // nearest zero.
            if (gt(y, top)) {
                top = y;
                p.set(T + 320, in);
            }
            p.set(T + 344 + 4 * i, div(f(s[x + 354 + k]), k200));
        }
        p.set(T + 324, F{});
        p.set(T + 328, kOne);
        top = F{};
        // Set 2 starts on the slot where set 1 ended, so the zero point is shared and its -0 is
        // replaced by +0. Sets of 3 and 2 points therefore make 4.
        for (int k = 0; k < c2; ++k) {
            const int i = c1 - 1 + k;
            const F in = div(f(s[x + 361 + k]), k255);
            p.set(T + 224 + 4 * i, in);
            const F y = div(f(s[x + 367 + k]), k200);
            p.set(T + 272 + 4 * i, y);
            if (gt(y, top)) {
                top = y;
                p.set(T + 324, in);
                p.set(T + 328, y);
            }
            p.set(T + 344 + 4 * i, div(f(s[x + 373 + k]), k200));
        }
        // Two records share one list of inputs but have outputs of their own.
        plain_record(p, T + 212, c1 + c2 - 1, T + 224, T + 272);
        plain_record(p, T + 332, c1 + c2 - 1, T + 224, T + 344);
        int n = s[x + 324];
        if (n > 8) n = 8;
        s[x + 325] = 0;
        s[x + 333] = 0;
        int deg = s[x + 323];
        // Zero stands for 90 degrees, and a wider range is held to half pi: 120 degrees gives half
        // pi.
        if (deg == 0) deg = 90;
        F theta = mul(f(deg), kDeg);
        if (gt(theta, kHalfPi)) theta = kHalfPi;
        for (int k = 0; k < n; ++k) {
            F in = f(s[x + 325 + k]);
            in = mul(in, theta);
            in = div(in, k255);
            p.set(T + 84 + 4 * k, in);
            p.set(T + 116 + 4 * k, div(f(s[x + 333 + k]), k200));
        }
        plain_record(p, T + 72, n, T + 84, T + 116);
        // The second angle curve holds at most six points and has a fixed range, with no range
        // byte in the spec.
        n = s[x + 416];
        if (n > 6) n = 6;
        s[x + 417] = 0;
        s[x + 423] = 0;
        for (int k = 0; k < n; ++k) {
            F in = f(s[x + 417 + k]);
            in = mul(in, kHalfPi2);
            in = div(in, k255);
            p.set(T + 164 + 4 * k, in);
            p.set(T + 188 + 4 * k, div(f(s[x + 423 + k]), k200));
        }
        plain_record(p, T + 152, n, T + 164, T + 188);
        F peak{};
        // The peak angle comes either from the curve's own points, or from reading the curve at
        // whole degrees from 0 to 45.
        if (p.m[T + 437] != 0) {
            const int m = static_cast<std::int16_t>(count_of(p, T + 72));
            F most{};
            for (int k = 0; k < m; ++k) {
                if (!gt(p.I(T + 116 + 4 * k), most)) continue;
                most = p.I(T + 116 + 4 * k);
                peak = p.I(T + 84 + 4 * k);
            }
        } else {
            F most{};
            // Stays 90 if no reading is above zero, and the quarter-pi cap below then applies. A
            // best reading at 0 degrees leaves the peak at zero.
            int J0 = 90;
            for (int J = 0; J <= 45; ++J) {
                const F angle = mul(f(J), kDeg);
                F v = plain_lookup(p, T + 72, angle, false);
                v = mul(v, kOne);
                if (gt(v, most)) {
                    most = v;
                    J0 = J;
                }
            }
            if (J0 != 0) peak = mul(f(J0), kDeg);
        }
        if (!zero(peak) && gt(peak, kQuarterPi)) peak = kQuarterPi;
        p.set(T + 148, peak);
        // A zero percentage means 100. The sixteen factors below are percentages of this one, and
        // a zero among them takes it unchanged.
        int pct = s[x + 322];
        if (pct == 0) pct = 100;
        const F g = mul(f(pct), k01);
        for (int i = 0; i < 16; ++i) {
            F v = g;
            if (s[x + 397 + i] != 0) {
                v = mul(f(s[x + 397 + i]), k01);
                v = mul(v, g);
            }
            p.set(T + 8 + 4 * i, v);
        }
        n = s[x + 379];
        if (n > 4) n = 4;
        s[x + 380] = 0;
        for (int k = 0; k < n; ++k) {
            F in = f(s[x + 380 + k]);
            in = mul(in, k20);
            in = mul(in, kG);
            p.set(T + 404 + 4 * k, in);
            p.set(T + 420 + 4 * k, div(f(s[x + 384 + k]), k200));
        }
        plain_record(p, T + 392, n, T + 404, T + 420);
        // Front and rear blocks of the same compound share one lower bound from the conversion
        // data: blocks 1 and 4 both read entry 144.
        int c = b;
        if (b >= 3) c = b - 3;
        F fl = mul(f(p.data->globals[143 + c]), k01);
        fl = div(fl, g);
        p.set(T + 4, mul(f(s[x + 429]), k01));
        // The bound is divided by the grip factor and held to one, so a low grip cannot push it
        // past full.
        if (gt(fl, kOne)) fl = kOne;
        p.set(T + 52, fl);
        // The force at zero slip from the second record, times gravity. It reads the record
        // through the image, so the record has to be written first.
        const F bf = plain_lookup(p, T + 332, F{}, true);
        p.set(T, mul(bf, kG));
        // At this point the axle loads and spring weights are still unwritten and read as zero, so
        // the factor is the load curve's value at 0. With the switch set, plain_late_grip does
        // this once the loads exist.
        if (p.data->globals[218] == 0) plain_grip(p, b);
    }
    for (int t = 0; t < 2; ++t) {
        int n = s[288 + t];
        if (n > 4) n = 4;
        for (int k = 0; k < n; ++k) {
            // Stored back to front, because a larger byte gives a smaller input. Byte 128 is zero
            // and 136 gives -8 steps, so the inputs rise.
            const int i = n - 1 - k;
            const int u = s[290 + 4 * t + k];
            F in{};
            if (u != 128) {
                in = f(128 - u);
                in = mul(in, F{0x3D8EFA34u});
                in = mul(in, F{0x3D000000u});
            }
            p.set(856 + 16 * t + 4 * i, in);
            p.set(888 + 16 * t + 4 * i, div(f(s[298 + 4 * t + k]), k200));
        }
        plain_record(p, 832 + 12 * t, n, 856 + 16 * t, 888 + 16 * t);
    }
    for (int m = 0; m < 2; ++m) {
        const F P = mul(f(p.data->globals[140]), F{0x42C3FFFFu});
        const F Q = mul(f(p.data->globals[141]), F{0x42C3FFFFu});
        // The gap between two limits is taken off the lower one, so field 3736 holds 2P - Q, and
        // the same gap over a multiple of the tyre width goes to 3744.
        const F d = sub(Q, P);
        p.set(3736 + 4 * m, sub(P, d));
        const F w = mul(p.I(644 + 4 * m), F{0x46191FFFu});
        p.set(3744 + 4 * m, div(d, w));
    }
}

// Event factors, air terms, the speed-dependent part, per-axle forces and the tail.
void plain_aero(Plain& p) {
    const auto& s = p.s;
    // The byte is added to 900 and read in thousandths, so 40 means 0.94 and 0 means 0.9.
    p.set(3592, mul(f(s[54] + 900), k001));
    p.set(3596, mul(f(s[55] + 900), k001));
    // For event kind 2 the two factors are scaled by percentages chosen by the transmission kind,
    // where zero means 100. A factor of 0.94 at 50 percent becomes 0.47. The drivetrain section
    // must have set m[49].
    if (p.in->kind == 2) {
        const int t = p.m[49];
        int pp = p.in->rules[4 + t];
        if (pp == 0) pp = 100;
        int qq = p.in->rules[8 + t];
        if (qq == 0) qq = 100;
        p.set(3592, mul(p.I(3592), mul(f(pp), k01)));
        p.set(3596, mul(p.I(3596), mul(f(qq), k01)));
    }
    F a;
    // A value in the spec wins. Without one, the term is the product of fields 8 and 12 from the
    // body section. The order of the multiplications differs between the branches and has to stay.
    if (p.s16(22) != 0) {
        a = f(p.s16(22));
        a = div(a, F{0x461C4000u});
        const F h = mul(p.data->scale0, kHalf);
        a = mul(a, h);
    } else {
        a = mul(p.I(8), p.I(12));
        a = mul(a, p.data->scale0);
        a = mul(a, kHalf);
    }
    p.set(3700, mul(f(s[50]), k01));
    p.set(3704, mul(a, p.I(3700)));
    for (int j = 0; j < 2; ++j) {
        // A zero byte keeps the sign of a on the zero, as a product would.
        F l{a.bits & 0x80000000u};
        if (s[51 + j] != 0) l = mul(a, mul(f(s[51 + j]), k01));
        p.set(3708 + 4 * j, l);
    }
    p.m[3716] = s[10];
    // Without this part its fields stay zero, whatever its other bytes say.
    if (s[10] != 0) {
        p.set(3720, mul(f(s[11]), kKmh));
        p.set(3724, mul(f(s[12]), kKmh));
        F rate{0x43960000u};
        if (s[13] != 0) rate = div(F{0x41200000u}, f(s[13]));
        p.set(3728, rate);
        F down{a.bits & 0x80000000u};
        if (s[14] != 0) down = mul(a, mul(f(s[14]), k01));
        p.set(3732, down);
    }
    F lift = add(p.I(3708), p.I(3712));
    // A tenth of the two axle terms is added to the drag.
    lift = mul(lift, k1);
    p.set(3704, add(p.I(3704), lift));
    for (int j = 0; j < 2; ++j) {
        p.set(3648 + 4 * j, mul(f(s[222 + j] * 10), kG));
        p.set(3664 + 4 * j, mul(f(s[266 + j]), k1));
        p.set(3672 + 4 * j, mul(f(s[274 + j]), k01));
        F v{};
        // Divided only when the spec byte is nonzero, since the divisor is built from that byte.
        if (s[222 + j] != 0) v = div(p.I(628 + 4 * j), p.I(3648 + 4 * j));
        p.set(3680 + 4 * j, v);
    }
    p.set(3656, mul(f(s[224] * 10), kG));
    const int bits = s[265];
    p.set(3752, mul(f(s[268]), k01));
    p.set(3756, mul(f(s[269]), k01));
    p.set(3760, mul(f(s[273]), k01));
    for (int k = 0; k < 4; ++k) p.m[3764 + k] = (bits >> k) & 1;
    // Each of these flags needs one bit of its pair set and a nonzero percentage. The single bits
    // are stored regardless, so 0x02 with a zero percentage sets m[3765] but leaves m[3800] at 0.
    p.m[3800] = ((bits & 1) || (bits & 2)) && !zero(p.I(3752));
    p.m[3801] = !zero(p.I(3760)) && ((bits & 4) || (bits & 8));
    p.set(3768, mul(f(s[276]), k01));
    p.set(3772, mul(f(s[277]), k01));
    for (int k = 0; k < 4; ++k) p.m[3780 + k] = (bits >> (4 + k)) & 1;
    p.set(3776, mul(f(s[278]), k01));
    p.m[3802] = !zero(p.I(3768)) && ((bits & 16) || (bits & 32));
    p.m[3803] = !zero(p.I(3776)) && ((bits & 64) || (bits & 128));
    p.set(3788, mul(f(s[270]), k1));
    p.set(3792, mul(f(s[271]), k01));
    p.set(3784, mul(f(s[272]), k1));
    // Both 0 and 100 store one exactly, without relying on how 100 x 0.01 rounds.
    if (s[279] == 0 || s[279] == 100) p.set(3796, kOne);
    else p.set(3796, mul(f(s[279]), k01));
}

void plain_steer(Plain& p) {
    const auto& s = p.s;
    // The three records do not follow the order of their spec bytes: the second takes its count
    // from 252 and the third from 239. Each holds at most six points, with six speeds at +12 and
    // six angles at +36.
    const int recs[3] = {92, 152, 212}, counts[3] = {226, 252, 239};
    for (int c = 0; c < 3; ++c) {
        int n = s[counts[c]];
        if (n > 6) n = 6;
        const int at = recs[c];
        for (int i = 0; i < n; ++i) {
            p.set(at + 12 + 4 * i, mul(f(s[counts[c] + 1 + i]), kKmh));
            F ang = f(s[counts[c] + 7 + i]);
            ang = mul(ang, F{0x3E4CCCCCu});
            ang = mul(ang, kDeg);
            p.set(at + 36 + 4 * i, ang);
        }
        plain_record(p, at, n, at + 12, at + 36);
    }
}

void plain_axles(Plain& p) {
    const torv::sim::Behaviour b = rules::behaviour();
    const auto& s = p.s;
    for (int j = 0; j < 2; ++j) {
        const int u = s[96 + j];
        F hgt{};
        // 128 is level, and a step is half a thousandth: 138 gives 10 x 0.5 x 0.001 = 0.005.
        if (u != 128) {
            hgt = f(u - 128);
            hgt = mul(hgt, kHalf);
            hgt = mul(hgt, k001);
        }
        p.set(3640 + 4 * j, torv::sim::exact::atan2(b, hgt, p.I(628 + 4 * j)));
        F toe = f(s[90 + j]);
        toe = mul(toe, k1);
        toe = mul(toe, kDeg);
        p.set(3604 + 4 * j, neg(toe));
        p.set(3612 + 4 * j, mul(f(p.s8(98 + j)), kDeg));
        // Looks up the negated toe just stored, in the tyre-load curve that plain_tires wrote.
        p.set(3620 + 4 * j, plain_lookup(p, 832 + 12 * j, p.I(3604 + 4 * j), true));
        p.set(3628 + 4 * j, mul(f(s[56 + j]), k01));
    }
}

// The counterpart of the call in plain_tires: the switch lets one of the two run, not both. Here
// the axle loads are known. Blocks with zero force are passed over, and so are unselected ones.
void plain_late_grip(Plain& p) {
    if (p.data->globals[218] == 0) return;
    for (int b = 0; b < 6; ++b)
        if (!zero(p.I(920 + 440 * b))) plain_grip(p, b);
}

// Top speed, braking term, mode-1 upshift speed and the road-speed sweep.
void plain_top_speed(Plain& p) {
    Ctx ctx{&p.s, p.m, p.data, p.in, p.base};
    const auto H = [&](int at) { return p.m[at] | p.m[at + 1] << 8; };
    const int n = p.m[506];
    // The first value is the road speed at the rev limit in the highest gear. Later steps may
    // replace it.
    F top = f(H(452));
    top = mul(top, kRpm);
    top = div(top, p.I(596 + 4 * n));
    p.set(3600, top);
    const int r = p.data->rows[84 * p.m[48] + 4];
    F z = mul(p.I(3648), p.I(636));
    z = mul(z, f(r));
    p.set(3660, div(p.I(72), twice(z)));
    const int mode = p.m[522];
    if (mode == 1) {
        std::vector<std::int64_t> list;
        const int m = static_cast<std::int16_t>(H(312));
        for (int k = 0; k < std::min(m, 16); ++k) {
            F t = mul(p.I(324 + 4 * k), kSixty);
            t = div(t, kTwoPi);
            const std::int64_t rpm = torv::ee::to_int(t);
            // Rounded to the nearest 100: 2980 gives 3000 and 2949 gives 2900. Only values above
            // the last kept one are added, so the list rises strictly.
            const std::int64_t e = (rpm + 50) / 100 * 100;
            if (list.empty() || e > list.back()) list.push_back(e);
        }
        F best{};
        std::int64_t at = 0;
        if (!list.empty()) {
            const std::int64_t topr = H(452);
            const std::int64_t end = std::max(list.back(), topr);
            for (std::int64_t rr = list.front(); rr <= end; rr += 100) {
                const F x = f(static_cast<std::int32_t>(rr));
                const F w = mul(x, kRpm);
                F T = plain_torque_at(ctx, w);
                T = plain_capped(p.m, T, w);
                T = div(T, kG);
                F P = mul(T, x);
                P = div(P, kHp);
                // Strictly greater, so the lowest speed of equal power wins, and zero or negative
                // power never sets one. Speeds past the rev limit do not count, though the loop
                // may run on to the last curve point.
                if (rr <= topr && gt(P, best)) {
                    best = P;
                    at = rr;
                }
            }
        }
        // The shift speed is held to at least 500 below field 550. It has to be stored before the
        // sweep, which reads it in mode 1.
        const std::int64_t lim = H(550) - 500;
        p.setH(552, static_cast<std::uint32_t>(std::min(lim, at)));
    }
    // Mode 3 takes a fixed value and skips the sweep.
    if (mode == 3) {
        p.set(3600, F{0x4247FFFFu});
        return;
    }
    const F kmh = mul(p.I(3600), F{0x40666666u});
    // An exponent field below 127 means a magnitude under 1, so there is nothing to sweep and the
    // rev-limit speed stands.
    if (torv::ee::exponent_field(kmh) < 127) return;
    std::int64_t vmax;
    // A field of 158 or more means 2^31 and up, which no longer fits a 32-bit integer. Negative
    // values end here, positive ones are held to 2147483647.
    if (torv::ee::exponent_field(kmh) >= 158) {
        if (kmh.bits >> 31) return;
        vmax = 2147483647;
    } else {
        vmax = torv::ee::to_int(kmh);
        if (vmax < 1) return;
    }
    // About 500 steps whatever the speed: 300 gives a step of 1, 1000 gives 3. The added one keeps
    // the step from being zero.
    const std::int64_t step = static_cast<std::uint32_t>(vmax) / 500u + 1u;
    int g = 1;
    std::int64_t V = 0;
    do {
        const F u = mul(f(static_cast<std::int32_t>(V)), kKmh);
        const F w = mul(u, p.I(596 + 4 * g));
        const F q = mul(u, u);
        F a = kOne;
        F e = w;
        // In mode 1 the engine is held at its shift speed once the road speed would turn it
        // faster. The factor a = t / w lowers the engine speed, and further down the drive as
        // well, but not below the last relative ratio.
        if (mode == 1) {
            F t{};
            if (H(552) != 0) t = mul(f(H(552)), kRpm);
            if (ge(w, t)) {
                a = div(t, w);
                if (lt(a, p.I(564 + 4 * n))) a = p.I(564 + 4 * n);
            }
            e = mul(a, w);
        }
        std::int64_t R = 0;
        if (!zero(e)) {
            F t = mul(e, kSixty);
            t = div(t, kTwoPi);
            R = torv::ee::to_int(t);
        }
        F D = plain_torque_at(ctx, e);
        D = plain_capped(p.m, D, e);
        D = mul(D, p.I(596 + 4 * g));
        if (mode == 1) D = mul(D, a);
        const F Lf = mul(p.I(3708), q);
        const F Lr = mul(p.I(3712), q);
        const ConvertData& d = *p.data;
        // The count may be larger than the eight points there are, so it is cut here. With no
        // points the coefficient is zero.
        const int M = static_cast<int>(std::min<std::uint32_t>(d.rr_count, 8));
        F c{};
        if (M > 0) {
            // Held at the first and last points outside their range, and linear between two
            // neighbours inside it.
            if (le(u, d.rr_speed[0])) {
                c = d.rr_coef[0];
            } else if (ge(u, d.rr_speed[M - 1])) {
                c = d.rr_coef[M - 1];
            } else {
                int j = 1;
                while (j < M - 1 && !lt(u, d.rr_speed[j])) ++j;
                F t = sub(u, d.rr_speed[j - 1]);
                t = mul(t, sub(d.rr_coef[j], d.rr_coef[j - 1]));
                t = div(t, sub(d.rr_speed[j], d.rr_speed[j - 1]));
                c = add(d.rr_coef[j - 1], t);
            }
        }
        c = mul(c, d.surface_factor0);
        // Weight plus the two axle terms at this speed. The rolling resistance comes from this
        // sum, and the drag is added after it.
        F N = add(p.I(3688), Lf);
        N = add(N, Lr);
        F res = mul(c, N);
        res = add(res, mul(p.I(3704), q));
        // Stores each speed at which the drive still wins, so the last such speed is what remains.
        // The sweep goes on past a losing speed, since a later gear may win again.
        if (lt(res, D)) p.set(3600, u);
        // At most one gear per step, and only after this step has been judged in the old gear.
        if (mode != 1 && g < n && H(550) < R) g = g + 1;
        // V is 64 bits wide, so going past 2147483647 on the last step does not overflow.
        V = V + step;
    } while (V < vmax);
}

// The whole conversion on a zeroed image.
Image plain_convert(CoreSpec& core, const ConvertData& data, const ConvertIn& in, std::uint32_t base) {
    // The order matters. The tyre section needs the tyre widths, the second body part needs the
    // tyre curves and wheel radii, and the late grip and spring ends need the axle loads that part
    // stores. The top speed comes last because it uses the mass, the drag and the drive.
    Plain p;
    p.s = core;
    p.data = &data;
    p.in = &in;
    p.base = base;
    plain_body(p);
    plain_engine(p);
    plain_drivetrain(p);
    plain_tires(p);
    plain_aero(p);
    plain_body_second(p);
    plain_late_grip(p);
    plain_finish(p);
    plain_top_speed(p);
    // Hands back the changed spec, so callers can compare it with what convert left in theirs.
    core = p.s;
    return p.m;
}

// The whole image.
void expect_sections(const Image& got, const Image& want, const std::string& what) {
    // Reports only the first differing byte. One early difference usually spreads into many later
    // fields, and the first offset points at the section to look in.
    for (std::size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            ADD_FAILURE() << what << " differs at image byte " << k << ": " << int(got[k]) << " for " << int(want[k]);
            return;
        }
}

struct Case {
    CoreSpec core{};
    ConvertData data;
    ConvertIn in;
    std::uint32_t base = 0x01A00000u;
};

// The inputs of the tyre, aerodynamic and top-speed sections: rolling-resistance points
// (counts past the array too), the air scale, the event kind and percentages, and spec bytes
// that pick gearbox modes, shared records and the aerodynamic part.
void random_later_inputs(test::EeRandom& r, Case& c) {
    c.data.scale0 = r.f(0.0f, 2.0f);
    c.data.surface_factor0 = r.f(0.5f, 1.5f);
    c.data.rr_count = static_cast<std::uint32_t>(r.u(4) == 0 ? r.u(300) : r.u(9));
    // Speeds are summed up from random gaps, so they never fall, though neighbours may be equal.
    float speed = static_cast<float>(r.u(2));
    for (std::size_t k = 0; k < 8; ++k) {
        speed += static_cast<float>(r.u(30));
        c.data.rr_speed[k] = torv::ee::from_host(speed);
        c.data.rr_coef[k] = r.f(0.0f, 0.05f);
    }
    c.in.kind = static_cast<std::int32_t>(r.u(4));
    for (std::size_t k = 4; k < 12; ++k) c.in.rules[k] = static_cast<std::uint8_t>(r.u(3) == 0 ? 0 : r.u(256));
    c.core[225] = static_cast<std::uint8_t>(r.u(5));
    if (r.u(2)) c.core[18] = 0;
    if (r.u(2)) c.core[10] = 0;
    if (r.u(2)) c.core[279] = static_cast<std::uint8_t>(r.u(2) * 100);
    if (r.u(3) == 0) c.core[96] = 128;
    for (std::size_t t = 0; t < 16; ++t)
        if (r.u(2)) c.core[306 + t] = static_cast<std::uint8_t>(r.u(3));
    for (std::size_t b = 0; b < 6; ++b) {
        // Start of the tyre record of block b. The offsets here count from 322 and those in
        // plain_tires from 0, so x + 2 is its s[x + 324], x + 19 its 341, x + 38 its 360, x + 57
        // its 379, x + 94 its 416 and x + 109 its 431.
        const std::size_t x = 322 + 112 * b;
        if (r.u(2)) c.core[x + 2] = static_cast<std::uint8_t>(r.u(10));
        if (r.u(2)) c.core[x + 19] = static_cast<std::uint8_t>(r.u(8));
        if (r.u(2)) c.core[x + 38] = static_cast<std::uint8_t>(r.u(8));
        if (r.u(2)) c.core[x + 57] = static_cast<std::uint8_t>(r.u(6));
        if (r.u(2)) c.core[x + 94] = static_cast<std::uint8_t>(r.u(8));
        if (r.u(2)) c.core[x + 109] = 0;
    }
    for (std::size_t n : {226u, 239u, 252u, 288u, 289u})
        if (r.u(2)) c.core[n] = static_cast<std::uint8_t>(r.u(8));
    if (r.u(2)) c.data.globals[218] = 0;
}

Case random_case(std::uint32_t seed) {
    // The seed fixes the whole case, so a failure can be repeated from the number in its message.
    test::EeRandom r(seed);
    Case c;
    for (auto& b : c.core) b = static_cast<std::uint8_t>(r.u(256));
    for (auto& b : c.data.globals) b = static_cast<std::uint8_t>(r.u(256));
    // The rows hold floats as well as byte counts and indices, so they are filled with floats in a
    // modest range, and the bytes read from them vary with those.
    for (std::size_t k = 0; k + 4 <= c.data.rows.size(); k += 4) put32(c.data.rows, k, r.f(-3.0f, 3.0f).bits);
    c.core[113] = static_cast<std::uint8_t>(r.u(3) == 0 ? r.u(256) : r.u(17));
    c.core[17] = static_cast<std::uint8_t>(r.u(9));
    c.core[45] = static_cast<std::uint8_t>(r.u(4));
    if (r.u(2)) c.core[111] = 0;
    // Clears bytes 167 to 175, which turns boost off in part of the cases.
    if (r.u(2)) std::fill_n(c.core.begin() + 167, 9, std::uint8_t{0});
    if (r.u(2)) c.in.rules[3] = static_cast<std::uint8_t>(r.u(256));
    put32(c.in.rules, 16, r.f(-50000.0f, 50000.0f).bits);
    put32(c.in.rules, 20, r.f(-50000.0f, 50000.0f).bits);
    // Held to a multiple of four, as the image's words need.
    c.base = static_cast<std::uint32_t>(r.u(0x2000000)) & ~3u;
    random_later_inputs(r, c);
    return c;
}

// What a run of the later sections did: a tyre block with a force, a swept top speed, a
// mode-1 upshift speed from the power sweep.
struct Work {
    // Tallies of runs in which a section had something to do. The tests demand minimum totals, so
    // agreement between two idle forms is not enough to pass.
    int forces = 0, swept = 0, upshifts = 0;
    void count(const Image& m) {
        const auto g32 = [&](std::size_t at) { return F{get32(m, at)}; };
        forces += !zero(g32(920)) || !zero(g32(920 + 440 * 3));
        const F rev = div(mul(f(m[452] | m[453] << 8), kRpm), g32(596 + 4 * m[506]));
        // A value other than the rev-limit speed means that the sweep stored one. Mode 3 is left
        // out because its fixed value would differ too.
        swept += m[522] != 3 && g32(3600).bits != rev.bits;
        upshifts += m[522] == 1 && (m[552] | m[553] << 8) != 0;
    }
};

TEST(ForelapConvertSections, EverySectionEqualsItsPlainFormOnRandomSpecs) {
    Work work;
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        Case c = random_case(seed);
        // Copied before convert runs, since each form changes its own spec.
        CoreSpec want_core = c.core;
        const Image want = plain_convert(want_core, c.data, c.in, c.base);
        Image got{};
        convert(c.core, c.data, c.in, c.base, got);
        expect_sections(got, want, "seed " + std::to_string(seed));
        ASSERT_EQ(c.core, want_core) << seed;
        work.count(got);
    }
    EXPECT_GT(work.forces, 300);
    EXPECT_GT(work.swept, 100);
    EXPECT_GT(work.upshifts, 30);
}

TEST(ForelapConvertSections, AllZeroAndAllOnesSpecsFinish) {
    // The two extremes: zeros meet the defaults and the skipped divisions, and 0xFF meets the caps
    // on counts and codes. Both runs also have to come to an end.
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
        Case c;
        c.core.fill(fill);
        c.data.globals.fill(fill);
        c.data.rows.fill(fill);
        c.in.rules.fill(fill);
        CoreSpec want_core = c.core;
        const Image want = plain_convert(want_core, c.data, c.in, c.base);
        Image got{};
        convert(c.core, c.data, c.in, c.base, got);
        expect_sections(got, want, "fill " + std::to_string(fill));
        EXPECT_EQ(c.core, want_core);
    }
}

// Changes c.core as convert does, so a test can look at the cleared spec bytes afterwards.
Image run(Case& c) {
    Image m{};
    convert(c.core, c.data, c.in, c.base, m);
    return m;
}
F I(const Image& m, std::size_t n) { return F{get32(m, n)}; }
std::uint32_t H(const Image& m, std::size_t n) { return torv::ByteView(m).u16(n); }

TEST(ForelapBody, LayoutCodesAndBodyKind) {
    struct Row {
        std::uint8_t s45, s322, s17, kind, drive;
    };
    // 180 and 179 lie on either side of the limit for kind 1. The third row shows that s[322] is
    // ignored once s[45] is nonzero, and the last that code 7 has no drive value of its own.
    for (const Row& r : {Row{0, 180, 0, 1, 0}, Row{0, 179, 0, 0, 0}, Row{2, 250, 4, 2, 1}, Row{0, 0, 5, 0, 2},
                         Row{0, 0, 6, 0, 3}, Row{0, 0, 7, 0, 0}}) {
        Case c;
        c.core[45] = r.s45;
        c.core[322] = r.s322;
        c.core[17] = r.s17;
        const Image m = run(c);
        EXPECT_EQ(m[51], r.kind) << int(r.s322);
        EXPECT_EQ(m[48], r.drive) << int(r.s17);
        EXPECT_EQ(m[50], r.s17);
    }
}

TEST(ForelapBody, HalfTracksCountTheSignedOffsetTwice) {
    Case c;
    // 200 less twice 100 is exactly zero. 0xFA is -6 as a signed byte, so the second track is 1500
    // + 12 = 1512.
    put16(c.core, 38, 200);
    c.core[104] = 100;
    put16(c.core, 40, 1500);
    c.core[105] = 0xFA;
    const Image m = run(c);
    EXPECT_EQ(get32(m, 40), 0u);
    EXPECT_EQ(I(m, 44).bits, mul(mul(f(1512), k001), kHalf).bits);
}

TEST(ForelapBody, ATransmissionCodeAboveFourIsClearedInTheSpec) {
    for (std::uint8_t t : {4, 5, 200}) {
        Case c;
        c.core[178] = t;
        run(c);
        EXPECT_EQ(c.core[178], t > 4 ? 0 : t);
    }
}

TEST(ForelapBody, SharesAndTheDoubleWidthMeanTrack) {
    Case c;
    c.core[44] = 40;
    put16(c.core, 36, 2500);
    put16(c.core, 38, 1500);
    put16(c.core, 40, 1480);
    const Image m = run(c);
    const F a = mul(f(40), k01);
    EXPECT_EQ(I(m, 36).bits, a.bits);
    // 1 - 0.4 in double width, narrowed.
    EXPECT_EQ(I(m, 32).bits, torv::ee::from_host(1.0f - torv::ee::to_host(a)).bits);
    // The mean track is about 1.488 here. A form that forgot the doubling would give 0.744 and
    // fail the lower bound.
    EXPECT_TRUE(gt(I(m, 28), f(1)));
    EXPECT_TRUE(lt(I(m, 28), f(2)));
}

TEST(ForelapEngine, RevLimitFromTheByteOrTheLastPoint) {
    // Byte 118 is the fifth and last point, so a zero limit byte gives 6000. With 56 the 5600 is
    // raised to 5500 + 200 = 5700.
    for (const auto& [s111, want] : {std::pair{0, 6000}, std::pair{56, 5700}}) {
        Case c;
        c.core[113] = 5;
        c.core[118] = 60;
        c.core[112] = 55;
        c.core[111] = static_cast<std::uint8_t>(s111);
        const Image m = run(c);
        EXPECT_EQ(H(m, 452), static_cast<std::uint32_t>(want)) << s111;
    }
}

TEST(ForelapEngine, TorqueEntriesReadUnsignedExceptMinusOne) {
    for (const auto& [entry, value] : {std::pair{0xFFFEu, 65534}, std::pair{0xFFFFu, -1}, std::pair{0x8000u, 32768}}) {
        Case c;
        c.core[113] = 2;
        c.core[114] = 10;
        c.core[115] = 20;
        put16(c.core, 130, entry);
        put16(c.core, 132, 100);
        const Image m = run(c);
        // fa = fb = 1.0 and scale 1.0: d = 1.0 x 0.01 at the first point.
        const F d = mul(kOne, k01);
        EXPECT_EQ(I(m, 388).bits, mul(mul(f(value), kG), d).bits) << entry;
    }
}

TEST(ForelapEngine, AZeroLastTorqueEntryTakesThePreviousOneInTheSpec) {
    Case c;
    c.core[113] = 3;
    put16(c.core, 130, 111);
    put16(c.core, 132, 222);
    put16(c.core, 134, 0);
    const Image m = run(c);
    // With three points the last entry lies at 134 and takes 222 from the one at 132.
    EXPECT_EQ(c.core[134] | c.core[135] << 8, 222);
    EXPECT_FALSE(zero(I(m, 396)));
}

TEST(ForelapEngine, TheTorqueRecordPointsIntoTheImageWithoutPoints) {
    Case c;
    c.base = 0x01234560u;
    const Image m = run(c);
    EXPECT_EQ(H(m, 312), 0u);
    EXPECT_EQ(get32(m, 316), c.base + 324);
    EXPECT_EQ(get32(m, 320), c.base + 388);
}

TEST(ForelapEngine, ABoostKindOfThreeOrMoreIsWrittenAsZero) {
    for (std::uint8_t kind : {0, 1, 2, 3, 9}) {
        Case c;
        c.core[167] = 20;
        c.core[170] = 30;
        c.core[172] = 5;
        c.core[174] = 4;
        c.core[168] = kind;
        const Image m = run(c);
        EXPECT_EQ(m[464], kind < 3 ? kind : 0);
        EXPECT_EQ(H(m, 460), 3000u);
    }
}

TEST(ForelapEngine, OneStageBoostAtItsSpeedAndAtThreeTimesIt) {
    Case c;
    c.core[167] = 20;
    c.core[170] = 30;
    c.core[172] = 5;
    c.core[174] = 4;
    const Image m = run(c);
    Ctx ctx{&c.core, const_cast<Image&>(m), &c.data, &c.in, c.base};
    // At 3000 the stage is at its peak of 0.5, and at 9000, three times its speed, it adds nothing
    // and the factor is one exactly.
    EXPECT_EQ(boost(ctx, 3000).bits, add(kOne, mul(f(5), k1)).bits);
    EXPECT_EQ(boost(ctx, 9000).bits, kOne.bits);
    // plain_boost reads only the image, so the spec and the pointers can stay empty.
    Plain p;
    p.m = m;
    // The range starts below zero and passes both 3000 and 9000, so each branch is reached.
    for (std::int32_t e = -100; e < 12000; e += 37) EXPECT_EQ(boost(ctx, e).bits, plain_boost(p, e).bits) << e;
}

TEST(ForelapEngine, WithoutEventFloatsTorqueAtIsTheCurveTimesOne) {
    Case c;
    c.core[113] = 3;
    c.core[114] = 10;
    c.core[115] = 30;
    c.core[116] = 60;
    put16(c.core, 130, 150);
    put16(c.core, 132, 250);
    put16(c.core, 134, 200);
    // The bytes set here matter only when the event floats are not zero. With both at zero the two
    // factors are one.
    c.data.globals[160] = 3;
    c.data.globals[161] = 100;
    Image m = run(c);
    Ctx ctx{&c.core, m, &c.data, &c.in, c.base};
    for (int w = 0; w < 800; w += 13) {
        const F x = f(w);
        EXPECT_EQ(torque_at(ctx, x).bits, mul(p_lookup(ctx, 312, x, true), mul(kOne, kOne)).bits) << w;
    }
}

// torque_at's two factors, as written out.
F plain_torque_at(const Ctx& c, F w) {
    const auto& g = c.data->globals;
    const F T = p_lookup(c, 312, w, true);
    const F a{get32(c.in->rules, 16)};
    const F cv{get32(c.in->rules, 20)};
    F A{}, J{}, K{}, E2{}, Q{}, R{}, O{};
    if (g[160]) A = f(g[160] * 10000);
    if (g[161]) J = mul(f(g[161]), k001);
    if (g[162]) K = f(g[162] * 10000);
    if (g[163]) E2 = f(g[163] * 10000);
    const F E = add(K, E2);
    if (g[164]) Q = mul(f(g[164]), k001);
    if (g[166]) R = mul(f(g[166]), k001);
    if (g[167]) O = f(g[167] * 10000);
    F u;
    if (lt(a, neg(A))) {
        u = sub(kOne, J);
    } else if (lt(a, F{})) {
        F t = mul(a, J);
        t = div(t, neg(A));
        u = sub(kOne, t);
    } else if (le(a, K)) {
        u = kOne;
    } else if (lt(a, E)) {
        F t = sub(a, K);
        t = mul(t, Q);
        t = div(t, sub(E, K));
        u = sub(kOne, t);
    } else {
        u = sub(kOne, Q);
    }
    F x;
    // x rises from one at zero to 1 + R at -O and stays there below it. Positive values and both
    // zeros give one.
    if (lt(cv, neg(O))) {
        x = add(kOne, R);
    } else if (zero(cv) || (cv.bits >> 31) == 0) {
        x = kOne;
    } else {
        F t = mul(cv, R);
        t = div(t, neg(O));
        x = add(kOne, t);
    }
    // The factors are multiplied together before the torque; another order could round
    // differently.
    const F ux = mul(u, x);
    return mul(T, ux);
}

// Limits torque by power T x w with a rounded knee. Up to P x (1 - h) nothing changes, from P on
// the power is P x (1 - h / 2), and between them a parabola joins the two. With P = 300 and h =
// 0.1 the knee is at 270 and the top at 285, and a power of 285 becomes 285 - 225 / 60 = 281.25.
F plain_capped(const Image& m, F T, F w) {
    if (m[467] == 0) return T;
    const F p = mul(T, w);
    const F P{get32(m, 468)};
    const F h{get32(m, 472)};
    const F keep = sub(kOne, h);
    const F knee = mul(P, keep);
    if (!lt(knee, p)) return T;
    F hh = mul(h, kHalf);
    hh = sub(kOne, hh);
    F K = mul(P, hh);
    if (lt(p, P)) {
        const F gap = sub(P, p);
        F t = mul(gap, gap);
        // Twice h, in the same exponent form as twice above.
        const F h2 = zero(h) ? F{h.bits & 0x80000000u} : torv::ee::exponent_field(h) == 255 ? F{h.bits | 0x7FFFFFFFu} : F{h.bits + (1u << 23)};
        const F den = mul(h2, P);
        t = div(t, den);
        K = sub(K, t);
    }
    const F M = div(K, w);
    // The cap only lowers: a limit above the given torque leaves the torque alone.
    return lt(M, T) ? M : T;
}

TEST(ForelapEngine, TorqueAtAndTheCapEqualTheirPlainFormsOnRandomInputs) {
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        Case c = random_case(seed);
        // Between 1 and 16 points, so torque_at has a curve to read in each run.
        c.core[113] = static_cast<std::uint8_t>(1 + seed % 16);
        Image m = run(c);
        Ctx ctx{&c.core, m, &c.data, &c.in, c.base};
        test::EeRandom r(seed * 7 + 1);
        for (int k = 0; k < 40; ++k) {
            const F w = r.f(-100.0f, 1200.0f);
            const F t = r.f(-1000.0f, 1000.0f);
            ASSERT_EQ(torque_at(ctx, w).bits, plain_torque_at(ctx, w).bits) << seed << " " << k;
            ASSERT_EQ(capped_torque(ctx, t, w).bits, plain_capped(m, t, w).bits) << seed << " " << k;
        }
    }
}

TEST(ForelapEngine, TheCapKeepsTorquesBelowItsKnee) {
    Case c;
    c.in.rules[3] = 30;
    c.data.globals[8] = 10;
    const Image m = run(c);
    EXPECT_EQ(m[467], 1);
    Ctx ctx{&c.core, const_cast<Image&>(m), &c.data, &c.in, c.base};
    const F P = I(m, 468), h = I(m, 472);
    const F knee = mul(P, sub(kOne, h));
    const F w = f(500);
    // Power right at the knee, which must still pass unchanged; the check below makes sure that
    // rounding did not push it over.
    const F t = div(knee, w); // power at most the knee
    EXPECT_TRUE(le(mul(t, w), knee));
    EXPECT_EQ(capped_torque(ctx, t, w).bits, t.bits);
    const F big = f(100000);
    EXPECT_TRUE(lt(capped_torque(ctx, big, w), big));
    // Without a cap byte the flag at 467 is 0, and even a huge torque comes back bit for bit.
    Case none;
    Image m2 = run(none);
    Ctx ctx2{&none.core, m2, &none.data, &none.in, none.base};
    EXPECT_EQ(capped_torque(ctx2, big, w).bits, big.bits);
}

TEST(ForelapDrivetrain, GearCountsAndRatioEntries) {
    struct Row {
        std::uint8_t gears, mode, count, out_mode;
    };
    // Nine gears are cut to seven, mode 1 needs two gears, and mode 3 keeps one out of five. Ratio
    // entries above the count must stay zero.
    for (const Row& r : {Row{9, 0, 7, 0}, Row{0, 0, 0, 0}, Row{1, 1, 1, 0}, Row{5, 3, 1, 3}, Row{1, 3, 1, 3},
                         Row{5, 1, 5, 1}}) {
        Case c;
        c.core[200] = r.gears;
        c.core[225] = r.mode;
        for (int k = 0; k < 8; ++k) put16(c.core, 182 + 2 * k, 1000 + 100 * k);
        put16(c.core, 198, 4000);
        const Image m = run(c);
        EXPECT_EQ(m[506], r.count) << int(r.gears) << " " << int(r.mode);
        EXPECT_EQ(m[522], r.out_mode) << int(r.gears) << " " << int(r.mode);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(zero(I(m, 564 + 4 * k)), k > r.count) << int(r.gears) << " " << k;
    }
}

TEST(ForelapDrivetrain, TheReverseRatioIsNegative) {
    Case c;
    put16(c.core, 182, 3200);
    put16(c.core, 198, 4100);
    const Image m = run(c);
    EXPECT_EQ(I(m, 564).bits, neg(mul(mul(f(3200), k001), mul(f(4100), k001))).bits);
}

TEST(ForelapDrivetrain, DifferentialKindsFollowTheDrivenAxles) {
    // Layout kind 1 (front drive): the rear kind is 0 whatever its code byte says.
    Case c;
    c.core[178] = 1;
    c.core[215] = 5;
    // No entry matches code 5, so the code would survive as 5 if the rear axle were driven.
    c.data.aux = {9, 9, 9, 9, 9, 9, 9, 9};
    Image m = run(c);
    EXPECT_EQ(m[504], 1);
    EXPECT_EQ(m[521], 0);
    EXPECT_EQ(m[520], 2);
    // Layout kind 0 (rear drive): front 0, rear 2 when its code maps to 0.
    Case r;
    r.core[214] = 6;
    r.core[215] = 40;
    // Code 40 stands first in the table and maps to 0, which a driven axle turns into 2. Code 6
    // maps to 6, but the front axle is not driven and gets 0.
    r.data.aux = {40, 1, 2, 3, 4, 5, 6, 7};
    m = run(r);
    EXPECT_EQ(m[504], 0);
    EXPECT_EQ(m[520], 0);
    EXPECT_EQ(m[521], 2);
}

TEST(ForelapDrivetrain, ShiftFloorAndUpshiftSpeeds) {
    // Idle is 900 and the spec's floor 800. Mode 0 lifts the floor to 900 + 500 = 1400, mode 2
    // takes the idle speed itself.
    for (const auto& [mode, want] : {std::pair{0, 1400}, std::pair{2, 900}}) {
        Case c;
        c.core[110] = 90;
        c.core[201] = 80;
        c.core[225] = static_cast<std::uint8_t>(mode);
        c.core[200] = 5;
        c.core[112] = 60;
        for (int k = 0; k < 6; ++k) put16(c.core, 182 + 2 * k, 3500 - 400 * k);
        put16(c.core, 198, 4000);
        c.core[282] = c.core[283] = 40;
        c.core[284] = c.core[285] = 17;
        c.core[286] = c.core[287] = 50;
        const Image m = run(c);
        EXPECT_EQ(H(m, 548), static_cast<std::uint32_t>(want)) << mode;
        for (int k = 0; k < 4; ++k)
            EXPECT_GE(static_cast<std::int16_t>(H(m, 552 + 2 * k)), want + 500) << mode << " " << k;
    }
}

TEST(ForelapDrivetrain, RevClassByPeakPowerSpeed) {
    for (const auto& [speed, cls] : {std::pair{50, 3}, std::pair{45, 2}, std::pair{44, 1}, std::pair{0, 1}}) {
        Case c;
        c.core[112] = static_cast<std::uint8_t>(speed);
        EXPECT_EQ(run(c)[523], cls) << speed;
    }
}

TEST(ForelapDrivetrain, TransmissionKindFromCodeAndVariant) {
    struct Row {
        std::uint8_t code, variant, kind;
    };
    // Variant 6 is past the list and gives 2. Code 7 is cleared before it is read and so gives 0
    // like an unknown code.
    for (const Row& r : {Row{0, 0, 0}, Row{1, 4, 1}, Row{2, 0, 1}, Row{2, 3, 3}, Row{2, 5, 0}, Row{2, 6, 2},
                         Row{3, 0, 0}, Row{7, 3, 0}}) {
        Case c;
        c.core[178] = r.code;
        c.core[179] = r.variant;
        EXPECT_EQ(run(c)[49], r.kind) << int(r.code) << " " << int(r.variant);
    }
}

TEST(ForelapBody, DefaultYawRateAndItsReciprocal) {
    Case c;
    const Image m = run(c);
    EXPECT_EQ(get32(m, 280), 0x45BB8000u);
    EXPECT_EQ(I(m, 284).bits, div(kOne, F{0x45BB8000u}).bits);
}

// A car whose unsprung parts outweigh it, and one without a mass.
TEST(ForelapBody, NoSprungMassLeavesTheSprungTermsAtZero) {
    Case c;
    put16(c.core, 28, 1200);
    put16(c.core, 36, 2500);
    put16(c.core, 38, 1500);
    put16(c.core, 40, 1500);
    c.core[44] = 50;
    c.core[92] = c.core[93] = 200;
    // A mass of 10 against 100 of unsprung parts: the sprung mass is negative, so the loads stay
    // unset although the mass itself is stored.
    put16(c.core, 42, 10);
    c.core[94] = c.core[95] = 100;
    c.core[61] = c.core[77] = 200; // unsprung weight 50 per axle
    c.data.rows[4] = c.data.rows[5] = 1;
    Image m = run(c);
    EXPECT_FALSE(zero(I(m, 72)));
    for (std::size_t at : {80u, 3692u, 3696u}) EXPECT_EQ(get32(m, at), 0u) << at;
    // I(52) and I(56) keep the step-14 values g / I(28) and g / I(24).
    const F g = mul(add(mul(f(0), k001), I(m, 60)), kHalf);
    EXPECT_EQ(I(m, 56).bits, div(g, I(m, 24)).bits);
    EXPECT_EQ(I(m, 52).bits, div(g, I(m, 28)).bits);

    put16(c.core, 42, 0);
    m = run(c);
    for (std::size_t at : {72u, 76u, 80u, 3688u, 3692u, 3696u}) EXPECT_EQ(get32(m, at), 0u) << at;
    EXPECT_EQ(I(m, 56).bits, div(g, I(m, 24)).bits);
    // The rotation terms still run, with a zero mass: y / p.
    c.data.globals[7] = 50;
    m = run(c);
    const F y = mul(mul(f(50), k01), kTwoPi);
    EXPECT_EQ(I(m, 304).bits, div(y, add(F{0x457A0000u}, mul(mul(F{}, I(m, 16)), I(m, 16)))).bits);
}

Image fit(F x1, F y1, F x2, F y2) {
    Case c;
    Image m{};
    Ctx ctx{&c.core, m, &c.data, &c.in, 0};
    // Put there so that the zero expected at offset 0 has to come from damper_fit and not from the
    // fresh image.
    put32(m, 0, 0x12345678u);
    damper_fit(ctx, 0, 4, 8, x1, y1, x2, y2);
    return m;
}

TEST(ForelapSprings, DamperPointsThatFitNoCurveLeaveZeros) {
    const F one = f(1), two = f(2), three = f(3);
    struct Row {
        F x1, y1, x2, y2;
    };
    // In order: y falling, x equal, x falling, each of the four values zero, and two pairs on a
    // line through the origin, for which l is 0.
    for (const Row& r : {Row{one, three, two, two}, Row{one, two, one, three}, Row{two, two, one, three},
                         Row{F{}, one, two, three}, Row{one, F{}, two, three}, Row{one, two, F{}, three},
                         Row{one, two, three, F{}}, Row{one, two, two, f(4)}, Row{f(3), f(5), f(6), f(10)}}) {
        const Image m = fit(r.x1, r.y1, r.x2, r.y2);
        for (std::size_t at : {0u, 4u, 8u}) EXPECT_EQ(get32(m, at), 0u) << r.x1.bits << " " << r.y1.bits;
    }
}

TEST(ForelapSprings, AFittedCurvePassesNearTheOrigin) {
    test::EeRandom r(7);
    int fitted = 0;
    for (int k = 0; k < 2000; ++k) {
        // Mostly points that fit: x1 < x2, y1 < y2 and (y1 / y2)^2 at most x1 / x2.
        const float hx1 = 0.01f + 0.001f * static_cast<float>(r.u(1000));
        const float hx2 = hx1 * (1.0f + 0.01f * static_cast<float>(1 + r.u(300)));
        const float hy2 = 10.0f + static_cast<float>(r.u(5000));
        const float hy1 = hy2 * std::sqrt(hx1 / hx2) * 0.01f * static_cast<float>(1 + r.u(100));
        F x1 = torv::ee::from_host(hx1), x2 = torv::ee::from_host(hx2);
        F y1 = torv::ee::from_host(hy1), y2 = torv::ee::from_host(hy2);
        // Now and then one value is replaced at random, so points that do not fit are mixed in.
        // Those leave gamma at zero and are skipped below.
        if (r.u(8) == 0) x1 = r.f(0.0f, 2.0f);
        if (r.u(8) == 0) y1 = r.f(0.0f, 5000.0f);
        const Image m = fit(x1, y1, x2, y2);
        const F alpha = I(m, 0), beta = I(m, 4), gamma = I(m, 8);
        if (zero(gamma)) continue;
        ++fitted;
        EXPECT_FALSE(positive(alpha));
        EXPECT_FALSE(positive(beta));
        // The curve at x = 0, which should be zero. Rounding leaves a little, so the limit is
        // relative to beta, with a tiny absolute part for a beta of zero.
        const F at0 = add(beta, mul(gamma, torv::ee::sqrt(neg(alpha))));
        EXPECT_LE(torv::ee::to_double(absval(at0)), 1e-6 * torv::ee::to_double(absval(beta)) + 1e-30) << k;
        Plain p;
        plain_damper(p, 0, 4, 8, x1, y1, x2, y2);
        for (std::size_t at : {0u, 4u, 8u}) EXPECT_EQ(get32(m, at), get32(p.m, at)) << k;
    }
    EXPECT_GT(fitted, 100);
}

TEST(ForelapSprings, AZeroSpringByteGivesNoRateAndTheFullDrop) {
    Case c;
    c.core[92] = 150;
    c.core[94] = 60;
    c.core[282] = 40;
    c.core[284] = 17;
    c.core[286] = 50;
    put16(c.core, 42, 1200);
    const Image m = run(c);
    // No rate means no resting offset, so the drop is the wheel radius less the height alone.
    EXPECT_EQ(get32(m, 696 + 20), 0u);
    EXPECT_EQ(get32(m, 696 + 16), 0u);
    EXPECT_EQ(I(m, 696 + 12).bits, add(sub(I(m, 628), I(m, 64)), F{}).bits);
    EXPECT_FALSE(zero(I(m, 696 + 12)));
}

// Core specs that the core-spec writer makes from the test cars, with the conversion data of
// the table-set builder: the bases the named bytes below are set on.
const ConvertData& table_data() {
    // Built once and shared by the tests, since the table is the same for all of them.
    static const ConvertData data = convert_data(test::forelap_program(test::forelap_table_bytes()));
    return data;
}

// A car by name, the function that makes its spec, and the label and mode that core_spec is given
// with it.
struct MadeBase {
    const char* car;
    Spec (*spec)();
    const char* label;
    int mode;
};
const MadeBase kMadeBases[] = {
    {"turbo", test::turbo_car, "plain_car", 2}, {"awd", test::awd_car, "plain_car", 0},
    {"electric", test::electric_car, "sl500_02", 2}, {"hybrid", test::hybrid_car, "r35_gtr_tmv_01", 2},
    {"shifter", test::shifter_car, "pod_tmv_01", 0},
};

Case made_case(const MadeBase& b) {
    Case c;
    core_spec(b.spec(), b.label, b.mode, table_data(), c.core);
    c.data = table_data();
    return c;
}

TEST(ForelapConvertSections, CoreSpecsOfTheTestCarsEqualThePlainForms) {
    int runs = 0;
    Work work;
    for (const MadeBase& b : kMadeBases) {
        for (std::uint32_t seed = 0; seed <= 120; ++seed) {
            Case c = made_case(b);
            test::EeRandom r(seed * 31 + 5);
            // Seed 0 is the car as made; the others change named bytes on it.
            if (seed > 0) {
                c.core[17] = static_cast<std::uint8_t>(r.u(9));
                c.core[44] = static_cast<std::uint8_t>(r.u(101));
                c.core[45] = static_cast<std::uint8_t>(r.u(4));
                c.core[113] = static_cast<std::uint8_t>(r.u(4) == 0 ? r.u(256) : r.u(17));
                if (r.u(2)) c.core[111] = 0;
                for (std::size_t k = 167; k <= 175; ++k)
                    if (r.u(3) == 0) c.core[k] = static_cast<std::uint8_t>(r.u(256));
                c.core[178] = static_cast<std::uint8_t>(r.u(8));
                c.core[179] = static_cast<std::uint8_t>(r.u(8));
                c.core[200] = static_cast<std::uint8_t>(r.u(10));
                c.core[225] = static_cast<std::uint8_t>(r.u(4));
                if (r.u(4) == 0) put16(c.core, 42, 0);
                if (r.u(4) == 0) c.core[58] = 0;
                // At least 1, so the power cap is on whenever this byte is drawn.
                if (r.u(2)) c.in.rules[3] = static_cast<std::uint8_t>(1 + r.u(60));
                if (r.u(3) == 0) {
                    put32(c.in.rules, 16, r.f(-50000.0f, 50000.0f).bits);
                    put32(c.in.rules, 20, r.f(-50000.0f, 50000.0f).bits);
                }
            }
            CoreSpec want_core = c.core;
            const Image want = plain_convert(want_core, c.data, c.in, c.base);
            Image got{};
            convert(c.core, c.data, c.in, c.base, got);
            expect_sections(got, want, std::string(b.car) + " seed " + std::to_string(seed));
            ASSERT_EQ(c.core, want_core) << b.car << " " << seed;
            work.count(got);
            ++runs;
        }
    }
    // Five cars with seeds 0 to 120 each, so a car dropped from the list is noticed.
    EXPECT_EQ(runs, 5 * 121);
    EXPECT_GT(work.forces, 300);
    EXPECT_GT(work.swept, 100);
    EXPECT_GT(work.upshifts, 10);
}

TEST(ForelapConvertSections, TheCarsAsMadeFillEverySection) {
    for (const MadeBase& b : kMadeBases) {
        Case c = made_case(b);
        const Image m = run(c);
        // Guards the other tests on these cars: if a made car had no curve, gears, tyres or
        // springs, comparing its image would prove little.
        EXPECT_GT(static_cast<std::int16_t>(H(m, 312)), 1) << b.car << ": torque points";
        EXPECT_GT(H(m, 452), H(m, 454)) << b.car << ": the rev limit above idle";
        EXPECT_GE(m[506], 1) << b.car << ": forward gears";
        EXPECT_FALSE(zero(I(m, 628))) << b.car << ": a front tyre radius";
        EXPECT_FALSE(zero(I(m, 72))) << b.car << ": a mass";
        EXPECT_FALSE(zero(I(m, 696 + 20))) << b.car << ": a front spring rate";
    }
}

// Named bytes on each made car, and what the image must then hold whatever the rest says.
struct NamedCase {
    // What the case is about, the change to make before the conversion, and the check on the
    // changed spec and the image.
    const char* what;
    std::function<void(Case&)> set;
    std::function<void(const Case&, const Image&)> check;
};

TEST(ForelapConvertSections, NamedBytesOnMadeCarsGiveTheirFields) {
    const NamedCase cases[] = {
        {"s[45] 0 and s[322] 180 give body kind 1", [](Case& c) { c.core[45] = 0, c.core[322] = 180; },
         [](const Case&, const Image& m) { EXPECT_EQ(m[51], 1); }},
        {"s[45] 0 and s[322] 179 give body kind 0", [](Case& c) { c.core[45] = 0, c.core[322] = 179; },
         [](const Case&, const Image& m) { EXPECT_EQ(m[51], 0); }},
        {"s[17] 7", [](Case& c) { c.core[17] = 7; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[48], 0);
             EXPECT_EQ(m[50], 7);
         }},
        {"half tracks",
         [](Case& c) {
             put16(c.core, 38, 200);
             c.core[104] = 100;
             put16(c.core, 40, 1500);
             c.core[105] = 0xFA;
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 40), 0u);
             EXPECT_EQ(I(m, 44).bits, mul(mul(f(1512), k001), kHalf).bits);
         }},
        {"s[46] 0 gives the default yaw rate", [](Case& c) { c.core[46] = 0; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 280), 0x45BB8000u);
             EXPECT_EQ(I(m, 284).bits, div(kOne, F{0x45BB8000u}).bits);
         }},
        {"a transmission code above 4 is cleared in the core bytes", [](Case& c) { c.core[178] = 9; },
         [](const Case& c, const Image&) { EXPECT_EQ(c.core[178], 0); }},
        {"rev limit from the last point",
         [](Case& c) {
             c.core[113] = 5;
             c.core[118] = 60;
             c.core[112] = 55;
             c.core[111] = 0;
         },
         [](const Case&, const Image& m) { EXPECT_EQ(H(m, 452), 6000u); }},
        {"rev limit from its byte",
         [](Case& c) {
             c.core[113] = 5;
             c.core[118] = 60;
             c.core[112] = 55;
             c.core[111] = 56;
         },
         [](const Case&, const Image& m) { EXPECT_EQ(H(m, 452), 5700u); }},
        {"torque entries read unsigned except -1",
         [](Case& c) {
             // Zero scale bytes make the curve factors one and a zero at 167 turns boost off, so
             // the entries alone decide the four outputs.
             c.core[113] = 4;
             c.core[166] = 0;
             put16(c.core, 162, 0);
             put16(c.core, 164, 0);
             c.core[167] = 0; // no boost
             put16(c.core, 130, 0xFFFE);
             put16(c.core, 132, 0xFFFF);
             put16(c.core, 134, 0x8000);
             put16(c.core, 136, 7);
         },
         [](const Case&, const Image& m) {
             const F d = mul(kOne, k01);
             EXPECT_EQ(I(m, 388).bits, mul(mul(f(65534), kG), d).bits);
             EXPECT_EQ(I(m, 392).bits, mul(mul(f(-1), kG), d).bits);
             EXPECT_EQ(I(m, 396).bits, mul(mul(f(32768), kG), d).bits);
         }},
        {"a zero last torque entry takes the one before",
         [](Case& c) {
             c.core[113] = 3;
             put16(c.core, 132, 222);
             put16(c.core, 134, 0);
         },
         [](const Case& c, const Image& m) {
             EXPECT_EQ(c.core[134] | c.core[135] << 8, 222);
             EXPECT_FALSE(zero(I(m, 396)));
         }},
        {"no torque points", [](Case& c) { c.core[113] = 0; },
         [](const Case& c, const Image& m) {
             EXPECT_EQ(H(m, 312), 0u);
             EXPECT_EQ(get32(m, 316), c.base + 324);
             EXPECT_EQ(get32(m, 320), c.base + 388);
         }},
        {"boost kinds of 3 or more are written as 0",
         [](Case& c) {
             c.core[167] = 20, c.core[170] = 30, c.core[172] = 5, c.core[174] = 4;
             c.core[171] = 50, c.core[173] = 3, c.core[175] = 2;
             // Kinds 3 and 200 are both out of range, one in each stage, and both have to be
             // stored as 0.
             c.core[168] = 3, c.core[169] = 200;
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[464], 0);
             EXPECT_EQ(m[465], 0);
             EXPECT_EQ(H(m, 460), 3000u);
             EXPECT_EQ(H(m, 462), 5000u);
         }},
        {"one boost stage at its speed and at three times it",
         [](Case& c) {
             c.core[167] = 20, c.core[170] = 30, c.core[172] = 5, c.core[174] = 4;
             c.core[175] = 0;
         },
         [](const Case& c, const Image& m) {
             // The check receives its case and image as const, while the context takes them by
             // writable pointer, so it works on copies.
             Case k = c;
             Image copy = m;
             Ctx ctx{&k.core, copy, &k.data, &k.in, k.base};
             EXPECT_EQ(boost(ctx, 3000).bits, add(kOne, mul(f(5), k1)).bits);
             EXPECT_EQ(boost(ctx, 9000).bits, kOne.bits);
         }},
        {"nine gears give seven and eight ratio entries",
         [](Case& c) {
             c.core[200] = 9, c.core[225] = 0;
             for (int k = 0; k < 8; ++k) put16(c.core, 182 + 2 * k, 1000 + 100 * k);
             put16(c.core, 198, 4000);
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[506], 7);
             for (int k = 0; k < 8; ++k) EXPECT_FALSE(zero(I(m, 564 + 4 * k))) << k;
         }},
        {"no gears write only the reverse entry", [](Case& c) { c.core[200] = 0, c.core[225] = 0; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[506], 0);
             for (int k = 1; k < 8; ++k) EXPECT_EQ(get32(m, 564 + 4 * k), 0u) << k;
         }},
        {"mode 1 with one gear is mode 0", [](Case& c) { c.core[200] = 1, c.core[225] = 1; },
         [](const Case&, const Image& m) { EXPECT_EQ(m[522], 0); }},
        {"mode 3 with five gears keeps one", [](Case& c) { c.core[200] = 5, c.core[225] = 3; },
         [](const Case&, const Image& m) { EXPECT_EQ(m[506], 1); }},
        {"front drive leaves the rear differential at kind 0", [](Case& c) { c.core[178] = 1, c.core[215] = 5; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[504], 1);
             EXPECT_EQ(m[521], 0);
         }},
        {"the reverse ratio is negative", [](Case& c) { put16(c.core, 182, 3200), put16(c.core, 198, 4100); },
         [](const Case&, const Image& m) {
             EXPECT_EQ(I(m, 564).bits, neg(mul(mul(f(3200), k001), mul(f(4100), k001))).bits);
         }},
        {"a shift floor below idle + 500",
         [](Case& c) { c.core[110] = 90, c.core[201] = 80, c.core[225] = 0, c.core[200] = 5; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(H(m, 548), 1400u);
             for (int k = 0; k < 4; ++k) EXPECT_GE(static_cast<std::int16_t>(H(m, 552 + 2 * k)), 1900) << k;
         }},
        {"gearbox mode 2 takes the idle speed",
         [](Case& c) { c.core[110] = 90, c.core[201] = 80, c.core[225] = 2, c.core[200] = 5; },
         [](const Case&, const Image& m) { EXPECT_EQ(H(m, 548), 900u); }},
        {"rev class 3 at 5000", [](Case& c) { c.core[112] = 50; }, [](const Case&, const Image& m) { EXPECT_EQ(m[523], 3); }},
        {"rev class 2 at 4500", [](Case& c) { c.core[112] = 45; }, [](const Case&, const Image& m) { EXPECT_EQ(m[523], 2); }},
        {"rev class 1 at 4400", [](Case& c) { c.core[112] = 44; }, [](const Case&, const Image& m) { EXPECT_EQ(m[523], 1); }},
        {"damper points with y1 above y2 fit nothing",
         [](Case& c) { c.core[62] = 10, c.core[63] = 90, c.core[64] = 20, c.core[65] = 40; },
         [](const Case&, const Image& m) {
             for (std::size_t at : {696u + 24, 696u + 28, 696u + 32}) EXPECT_EQ(get32(m, at), 0u) << at;
         }},
        {"a zero spring byte", [](Case& c) { c.core[58] = 0; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 696 + 20), 0u);
             EXPECT_EQ(get32(m, 696 + 16), 0u);
             EXPECT_EQ(I(m, 696 + 12).bits, add(sub(I(m, 628), I(m, 64)), F{}).bits);
         }},
    };
    // Each case runs on each car, starting from a freshly made spec, so no change carries over to
    // the next.
    for (const MadeBase& b : kMadeBases) {
        for (const NamedCase& nc : cases) {
            Case c = made_case(b);
            nc.set(c);
            const Image m = run(c);
            SCOPED_TRACE(std::string(b.car) + ": " + nc.what);
            nc.check(c, m);
        }
    }
}

F at(const Image& m, std::size_t n) { return F{get32(m, n)}; }
// The bits of f(n) / d.
std::uint32_t over(std::int32_t n, F d) { return div(f(n), d).bits; }

// Named bytes on each made car for the tyre, aerodynamic and top-speed sections.
TEST(ForelapConvertSections, NamedBytesOnMadeCarsGiveTheLaterFields) {
    const torv::sim::Behaviour beh = rules::behaviour();
    const std::uint32_t T0 = 920, T3 = 920 + 3 * 440;
    const NamedCase cases[] = {
        {"tyre kinds of 3 or more select compound 0; unselected blocks stay zero",
         [](Case& c) {
             // Gives 3, 19, 35 and so on up to 243, all past the three compounds, so just blocks 0
             // and 3 are in use.
             for (std::size_t t = 0; t < 16; ++t) c.core[306 + t] = static_cast<std::uint8_t>(3 + 16 * t);
         },
         [](const Case& c, const Image& m) {
             for (std::size_t t = 0; t < 16; ++t) {
                 EXPECT_EQ(m[3560 + t], 0) << t;
                 EXPECT_EQ(m[3576 + t], 3) << t;
             }
             for (std::size_t b : {1u, 2u, 4u, 5u})
                 for (std::size_t k = 920 + 440 * b; k < 1360 + 440 * b; ++k) ASSERT_EQ(m[k], 0) << "block " << b;
             EXPECT_EQ(get32(m, T0 + 72 + 4), c.base + T0 + 84);
             EXPECT_EQ(get32(m, T3 + 392 + 8), c.base + T3 + 420);
         }},
        {"with s[18] 0 the rear blocks repeat the front records with their own pointers",
         [](Case& c) {
             c.core[18] = 0;
             for (std::size_t t = 0; t < 16; ++t) c.core[306 + t] = static_cast<std::uint8_t>(t % 3);
             // The rear records are filled with a value that would show at once if a rear block
             // read them.
             for (std::size_t r = 3; r < 6; ++r) std::fill_n(c.core.begin() + 322 + 112 * r, 112, std::uint8_t(77));
         },
         [](const Case& c, const Image& m) {
             for (std::uint32_t b = 3; b < 6; ++b) {
                 const std::uint32_t T = 920 + 440 * b, F0 = T - 3 * 440;
                 for (std::uint32_t r : {72u, 152u, 212u, 332u, 392u}) {
                     EXPECT_EQ(m[T + r], m[F0 + r]) << b << " count at " << r;
                     EXPECT_EQ(get32(m, T + r + 4) - get32(m, F0 + r + 4), 3 * 440u) << b << " at " << r;
                     EXPECT_EQ(get32(m, T + r + 8) - get32(m, F0 + r + 8), 3 * 440u) << b << " at " << r;
                     // The record at 332 shares its inputs with the one at 212 and points at 224;
                     // the others have theirs 12 bytes after the record.
                     EXPECT_EQ(get32(m, T + r + 4) - c.base, T + (r == 332 ? 224 : r + 12)) << b << " at " << r;
                 }
                 // The block's data words (its force aside: the axle's width divides the load).
                 for (std::uint32_t k = 4; k < 440; k += 4) {
                     const bool word = k == 76 || k == 80 || k == 156 || k == 160 || k == 216 || k == 220 || k == 336 ||
                                       k == 340 || k == 396 || k == 400;
                     if (!word) { EXPECT_EQ(get32(m, T + k), get32(m, F0 + k)) << b << " at " << k; }
                 }
             }
         }},
        {"set 1 of three points without set 2",
         [](Case& c) {
             c.core[341] = 3, c.core[343] = 40, c.core[344] = 80, c.core[360] = 0;
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(at(m, T0 + 224).bits, div(neg(f(80)), k255).bits);
             EXPECT_EQ(at(m, T0 + 228).bits, div(neg(f(40)), k255).bits);
             // The shared zero point keeps its minus sign here because there is no set 2 to
             // overwrite it, and the count is 3 + 0 - 1 = 2.
             EXPECT_EQ(get32(m, T0 + 232), 0x80000000u);
             EXPECT_EQ(static_cast<std::int16_t>(H(m, T0 + 212)), 2);
         }},
        {"set 1 of three points and set 2 inputs 0, 60",
         [](Case& c) {
             // Set 2 writes its first input as +0 over the -0. Its spec byte of 9 has no effect,
             // since the conversion clears it.
             c.core[341] = 3, c.core[343] = 40, c.core[344] = 80;
             c.core[360] = 2, c.core[361] = 9, c.core[362] = 60;
         },
         [](const Case& c, const Image& m) {
             EXPECT_EQ(at(m, T0 + 224).bits, div(neg(f(80)), k255).bits);
             EXPECT_EQ(at(m, T0 + 228).bits, div(neg(f(40)), k255).bits);
             EXPECT_EQ(get32(m, T0 + 232), 0u);
             EXPECT_EQ(at(m, T0 + 236).bits, over(60, k255));
             EXPECT_EQ(H(m, T0 + 212), 4u);
             EXPECT_EQ(H(m, T0 + 332), 4u);
             EXPECT_EQ(get32(m, T0 + 332 + 4), c.base + T0 + 224);
             EXPECT_EQ(get32(m, T0 + 332 + 8), c.base + T0 + 344);
         }},
        {"an angle range of 120 degrees is held to pi/2",
         [](Case& c) { c.core[323] = 120, c.core[324] = 2, c.core[326] = 255; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, T0 + 84), 0u);
             EXPECT_EQ(at(m, T0 + 88).bits, div(mul(f(255), kHalfPi), k255).bits);
         }},
        {"an angle range of 0 is 90 degrees",
         [](Case& c) { c.core[323] = 0, c.core[324] = 2, c.core[326] = 255; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(at(m, T0 + 88).bits, div(mul(f(255), mul(f(90), kDeg)), k255).bits);
         }},
        {"tyre-load inputs of 128 and 136",
         [](Case& c) { c.core[288] = 2, c.core[290] = 128, c.core[291] = 136; },
         [](const Case& c, const Image& m) {
             EXPECT_EQ(get32(m, 860), 0u);
             const F deg = mul(mul(f(-8), F{0x3D8EFA34u}), F{0x3D000000u});
             EXPECT_EQ(get32(m, 856), deg.bits);
             EXPECT_NEAR(torv::ee::to_host(deg), -0.017453292f, 1e-7f);
             EXPECT_EQ(H(m, 832), 2u);
             EXPECT_EQ(get32(m, 836), c.base + 856);
             EXPECT_EQ(get32(m, 840), c.base + 888);
         }},
        {"grip_by_load during the blocks at load 0",
         [](Case& c) {
             c.data.globals[218] = 0;
             c.core[379] = 2, c.core[381] = 40, c.core[384] = 120, c.core[385] = 60;
         },
         [](const Case& c, const Image& m) {
             Image copy = m;
             Case k = c;
             Ctx ctx{&k.core, copy, &k.data, &k.in, k.base};
             const F force = mul(p_lookup(ctx, T0 + 332, F{}, true), kG);
             EXPECT_EQ(at(m, T0).bits, mul(force, p_lookup(ctx, T0 + 392, F{}, false)).bits);
             // At load 0 the first factor applies: 120 / 200 = 0.6 of the force.
             EXPECT_EQ(at(m, T0).bits, mul(force, div(f(120), k200)).bits) << "the first load factor";
         }},
        {"grip_by_load after the mass",
         [](Case& c) {
             c.data.globals[218] = 1;
             c.core[379] = 2, c.core[381] = 40, c.core[384] = 120, c.core[385] = 60;
         },
         [](const Case& c, const Image& m) {
             Image copy = m;
             Case k = c;
             Ctx ctx{&k.core, copy, &k.data, &k.in, k.base};
             const F force = mul(p_lookup(ctx, T0 + 332, F{}, true), kG);
             // The same load as in plain_grip, worked out from the finished image: half the sprung
             // axle load plus one wheel's unsprung weight.
             const F load = add(mul(at(m, 3692), kHalf), at(m, 756));
             EXPECT_FALSE(zero(load));
             const std::uint8_t* row = c.data.rows.data() + 84 * m[48];
             const F width = row[12] < row[1] ? at(m, 644 + 4 * row[20 + row[12]]) : at(m, 644);
             if (!zero(force)) {
                 EXPECT_EQ(at(m, T0).bits, mul(force, p_lookup(ctx, T0 + 392, div(load, width), false)).bits);
             }
         }},
        {"no block force: grip_by_load after the mass leaves it",
         [](Case& c) {
             c.data.globals[218] = 1;
             // With one point in each set there is one shared point whose output comes from byte
             // 373. That is zero, so the block has no force to scale.
             c.core[341] = 1, c.core[360] = 1; // one shared point, its second output 0
             c.core[373] = 0;
         },
         [](const Case&, const Image& m) { EXPECT_TRUE(zero(at(m, T0))); }},
        {"the tyre record bytes the blocks clear and copy",
         [](Case& c) {
             for (std::size_t n : {325u, 333u, 342u, 348u, 361u, 367u, 380u, 417u, 423u}) c.core[n] = 99;
             c.core[373] = 123;
         },
         [](const Case& c, const Image&) {
             // All first points come back as 0, while byte 354 takes the value of 373.
             for (std::size_t n : {325u, 333u, 342u, 348u, 361u, 367u, 380u, 417u, 423u}) EXPECT_EQ(c.core[n], 0) << n;
             EXPECT_EQ(c.core[354], 123);
         }},
        {"s[279] 100", [](Case& c) { c.core[279] = 100; },
         [](const Case&, const Image& m) { EXPECT_EQ(get32(m, 3796), 0x3F800000u); }},
        {"s[279] 0", [](Case& c) { c.core[279] = 0; },
         [](const Case&, const Image& m) { EXPECT_EQ(get32(m, 3796), 0x3F800000u); }},
        {"s[279] 50", [](Case& c) { c.core[279] = 50; },
         [](const Case&, const Image& m) { EXPECT_EQ(get32(m, 3796), mul(f(50), k01).bits); }},
        {"bit 1 of s[265] without its percent", [](Case& c) { c.core[265] = 0x02, c.core[268] = 0; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[3800], 0);
             EXPECT_EQ(m[3765], 1);
         }},
        {"bit 1 of s[265] with its percent", [](Case& c) { c.core[265] = 0x02, c.core[268] = 10; },
         [](const Case&, const Image& m) { EXPECT_EQ(m[3800], 1); }},
        {"no aerodynamic part whatever its bytes",
         [](Case& c) { c.core[10] = 0, c.core[11] = 50, c.core[12] = 90, c.core[13] = 7, c.core[14] = 30; },
         [](const Case&, const Image& m) {
             for (std::size_t k = 3716; k < 3736; ++k) EXPECT_EQ(m[k], 0) << k;
         }},
        {"an aerodynamic part",
         [](Case& c) { c.core[10] = 2, c.core[11] = 50, c.core[12] = 90, c.core[13] = 0, c.core[14] = 30; },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[3716], 2);
             EXPECT_EQ(get32(m, 3720), mul(f(50), kKmh).bits);
             EXPECT_EQ(get32(m, 3728), 0x43960000u);
         }},
        {"a level front hub", [](Case& c) { c.core[96] = 128; },
         [beh](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 3640), torv::sim::exact::atan2(beh, F{}, at(m, 628)).bits);
         }},
        {"a front hub 10 steps up", [](Case& c) { c.core[96] = 138; },
         [beh](const Case&, const Image& m) {
             const F h = mul(mul(f(10), kHalf), k001);
             EXPECT_EQ(get32(m, 3640), torv::sim::exact::atan2(beh, h, at(m, 628)).bits);
             EXPECT_NEAR(torv::ee::to_host(h), 0.005f, 1e-9f);
         }},
        {"a steering curve of no points", [](Case& c) { c.core[226] = 0, c.core[252] = 0; },
         [](const Case& c, const Image& m) {
             for (std::uint32_t r : {92u, 152u}) {
                 EXPECT_EQ(H(m, r), 0u);
                 EXPECT_EQ(get32(m, r + 4), c.base + r + 12);
                 EXPECT_EQ(get32(m, r + 8), c.base + r + 36);
                 EXPECT_EQ(get32(m, r + 12), 0u);
             }
         }},
        {"kind 1 leaves the event factors at their spec values",
         [](Case& c) {
             c.in.kind = 1;
             // The percentages are set to show that kind 1 ignores them.
             for (std::size_t k = 4; k < 12; ++k) c.in.rules[k] = 50;
             c.core[54] = 40, c.core[55] = 0;
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 3592), mul(f(940), k001).bits);
             EXPECT_EQ(get32(m, 3596), mul(f(900), k001).bits);
         }},
        {"kind 2 scales the event factors by the event's percentages",
         [](Case& c) {
             c.in.kind = 2;
             for (std::size_t k = 4; k < 8; ++k) c.in.rules[k] = 50;
             // Zero percentages stand for 100. The expected value still multiplies by 100 x 0.01,
             // as the conversion does, since that product need not be exactly one.
             for (std::size_t k = 8; k < 12; ++k) c.in.rules[k] = 0;
             c.core[54] = 40, c.core[55] = 0;
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(get32(m, 3592), mul(mul(f(940), k001), mul(f(50), k01)).bits);
             EXPECT_EQ(get32(m, 3596), mul(mul(f(900), k001), mul(f(100), k01)).bits);
         }},
        {"gearbox mode 3", [](Case& c) { c.core[225] = 3, c.core[200] = 5; },
         [](const Case&, const Image& m) { EXPECT_EQ(get32(m, 3600), 0x4247FFFFu); }},
        {"a top speed below 1 km/h ends without the sweep",
         [](Case& c) {
             c.core[225] = 0;
             c.core[17] = 0;
             c.core[284] = c.core[285] = 0; // no rim
             c.core[286] = c.core[287] = 0; // no sidewall: a zero radius
         },
         [](const Case&, const Image& m) {
             const F rev = div(mul(f(H(m, 452)), kRpm), at(m, 596 + 4 * m[506]));
             EXPECT_EQ(get32(m, 3600), rev.bits);
             EXPECT_LT(torv::ee::to_host(mul(rev, F{0x40666666u})), 1.0f);
         }},
        {"a negative top speed ends without the sweep",
         [](Case& c) {
             c.core[225] = 0, c.core[200] = 2;
             // A negative ratio for gear 2, the highest, turns the rev-limit speed negative.
             put16(c.core, 186, static_cast<std::uint16_t>(-3000));
         },
         [](const Case&, const Image& m) {
             const F rev = div(mul(f(H(m, 452)), kRpm), at(m, 596 + 4 * 2));
             EXPECT_TRUE(negative(rev));
             EXPECT_EQ(get32(m, 3600), rev.bits);
         }},
        {"mode 1 without positive power has no upshift speed",
         [](Case& c) {
             c.core[225] = 1, c.core[200] = 5, c.core[112] = 50;
             // No torque at any point means no power above zero, so the best speed stays 0.
             for (std::size_t k = 0; k < 16; ++k) put16(c.core, 130 + 2 * k, 0);
         },
         [](const Case&, const Image& m) {
             EXPECT_EQ(m[522], 1);
             EXPECT_EQ(H(m, 552), 0u);
         }},
        {"mode 1 upshift at the best power on the rounded rpm grid",
         [](Case& c) { c.core[225] = 1, c.core[200] = 5; },
         [](const Case& c, const Image& m) {
             const std::int32_t up = static_cast<std::int16_t>(H(m, 552));
             const std::int32_t first = ((c.core[114] * 100 + 50) / 100) * 100;
             // Either the cap of 500 below field 550 applied, or the speed lies on the grid of
             // hundreds that starts at the first rounded point.
             EXPECT_TRUE(up == static_cast<std::int16_t>(H(m, 550) - 500) || (up >= first && (up - first) % 100 == 0)) << up;
             EXPECT_LE(up, static_cast<std::int32_t>(H(m, 452)));
         }},
    };
    for (const MadeBase& b : kMadeBases) {
        for (const NamedCase& nc : cases) {
            Case c = made_case(b);
            nc.set(c);
            const Image m = run(c);
            SCOPED_TRACE(std::string(b.car) + ": " + nc.what);
            nc.check(c, m);
        }
    }
}

// A car whose drive always beats its resistance (no rolling points, no drag or lift), with
// gear rates chosen by the test: the top speed is the last swept speed whose gear drives.
Case free_running(const MadeBase& b) {
    // Rolling points, drag, axle terms, power cap and boost are all off, and each torque entry is
    // the same positive number, so a gear with a ratio beats the zero resistance.
    Case c = made_case(b);
    c.data.rr_count = 0;
    c.core[50] = c.core[51] = c.core[52] = 0;
    c.core[17] = 0;
    c.core[178] = 0; // rear drive
    c.in.rules[3] = 0;
    c.core[167] = 0;
    for (std::size_t k = 0; k < 16; ++k) put16(c.core, 130 + 2 * k, 400);
    return c;
}
std::int64_t vmax_of(const Image& m) {
    // The same rev-limit speed in km/h that the sweep starts from, recomputed from the stored
    // fields because the sweep replaces field 3600.
    const F rev = div(mul(f(H(m, 452)), kRpm), I(m, 596 + 4 * m[506]));
    return torv::ee::to_int(mul(rev, F{0x40666666u}));
}

TEST(ForelapTopSpeed, TheSweepStepIsAFiveHundredthOfVmaxPlusOne) {
    for (const MadeBase& b : kMadeBases) {
        for (const std::int64_t want : {300, 1000}) {
            // The smallest final drive whose Vmax is at most the one wanted (Vmax falls as the
            // final drive rises), over rev limits until one gives it exactly.
            const auto with = [&](int rev, int fd) {
                // One run for a rev byte and a final drive; all else is held fixed, so the search
                // below moves only these two.
                Case c = free_running(b);
                c.core[225] = 0;
                c.core[111] = static_cast<std::uint8_t>(rev);
                put16(c.core, 198, static_cast<std::uint16_t>(fd));
                return run(c);
            };
            bool found = false;
            for (int rev = 255; rev > 100 && !found; --rev) {
                // A binary search: mid is kept as upper end when its Vmax is low enough, otherwise
                // the lower end moves past it.
                int lo = 1, hi = 32767;
                while (lo < hi) {
                    const int mid = (lo + hi) / 2;
                    if (vmax_of(with(rev, mid)) <= want) hi = mid;
                    else lo = mid + 1;
                }
                const Image m = with(rev, lo);
                // The final drive moves in whole steps and may jump over the wanted value. The
                // next rev limit is tried then.
                if (vmax_of(m) != want) continue;
                found = true;
                const std::int64_t step = want / 500 + 1;
                // The last multiple of the step below Vmax: 299 for 300 with a step of 1, and 999
                // for 1000 with a step of 3.
                const std::int64_t last = (want - 1) / step * step;
                EXPECT_EQ(step, want == 300 ? 1 : 3);
                EXPECT_EQ(I(m, 3600).bits, mul(f(static_cast<std::int32_t>(last)), kKmh).bits) << b.car << " " << want;
            }
            EXPECT_TRUE(found) << b.car << " " << want;
        }
    }
}

TEST(ForelapTopSpeed, TheGearRisesByOneAStepUpToTheGearCountAndNeverInModeOne) {
    for (const MadeBase& b : kMadeBases) {
        SCOPED_TRACE(b.car);
        // Three gears, the third without a ratio; peak power at 0 rpm, so the gear rises
        // whenever the engine turns.
        Case c = free_running(b);
        c.core[112] = 0;
        c.core[200] = 3;
        c.core[225] = 0;
        put16(c.core, 184, 3000);
        put16(c.core, 186, 2000);
        put16(c.core, 188, 0);
        Image m = run(c);
        // The top gear's zero rate saturates the rev-limit speed: Vmax 2^31 - 1.
        const std::int64_t step = 2147483647 / 500 + 1;
        EXPECT_EQ(I(m, 3600).bits, mul(f(static_cast<std::int32_t>(2 * step)), kKmh).bits)
            << "gear 1 at V = step, gear 2 at 2 step, then the third gear gives no drive";
        // Two gears: the gear stops at the count and drives to the end of the sweep.
        c = free_running(b);
        c.core[112] = 0;
        c.core[200] = 2;
        c.core[225] = 0;
        put16(c.core, 184, 3000);
        put16(c.core, 186, 2000);
        m = run(c);
        const std::int64_t vmax = vmax_of(m);
        ASSERT_GT(vmax, 2);
        const std::int64_t s2 = vmax / 500 + 1;
        // Both gears drive, so the last swept speed is kept, which is the largest multiple of the
        // step below Vmax.
        EXPECT_EQ(I(m, 3600).bits, mul(f(static_cast<std::int32_t>((vmax - 1) / s2 * s2)), kKmh).bits);
        // Mode 1: the gear stays 1, so the missing third ratio never matters.
        c = free_running(b);
        c.core[112] = 0;
        c.core[200] = 3;
        c.core[225] = 1;
        put16(c.core, 184, 3000);
        put16(c.core, 186, 2000);
        put16(c.core, 188, 0);
        m = run(c);
        EXPECT_EQ(m[522], 1);
        EXPECT_EQ(I(m, 3600).bits, mul(f(static_cast<std::int32_t>((2147483647 - 1) / step * step)), kKmh).bits);
    }
}

// Counts past their arrays and other bad bytes: the conversion stays inside the image, keeps
// its records' counts within their arrays and agrees with the plain form.
TEST(ForelapConvertSections, CountsPastTheirArraysAreHeldToThem) {
    for (const MadeBase& b : kMadeBases) {
        Case c = made_case(b);
        for (std::size_t t = 0; t < 16; ++t) c.core[306 + t] = static_cast<std::uint8_t>(t % 3);
        // Nonzero, so the rear blocks read their own records and the bad bytes set for block 5
        // take effect.
        c.core[18] = 1;
        const std::size_t x5 = 322 + 5 * 112;
        c.core[x5 + 2] = 255;  // angle curve
        c.core[x5 + 94] = 255; // second angle curve
        c.core[x5 + 57] = 255; // load curve
        // No points in either set gives a count of 0 + 0 - 1 = -1 for block 5. Block 0 gets 200
        // and 7, both cut to 6, which makes 11.
        c.core[x5 + 19] = 0, c.core[x5 + 38] = 0;
        c.core[322 + 19] = 200, c.core[322 + 38] = 7;
        c.core[226] = 255, c.core[239] = 7, c.core[252] = 9;
        c.core[288] = 200, c.core[289] = 5;
        c.data.rr_count = 4000000000u;
        CoreSpec want_core = c.core;
        const Image want = plain_convert(want_core, c.data, c.in, c.base);
        const Image m = run(c);
        expect_sections(m, want, b.car);
        const std::uint32_t T5 = 920 + 5 * 440;
        EXPECT_EQ(H(m, T5 + 72), 8u);
        EXPECT_EQ(H(m, T5 + 152), 6u);
        EXPECT_EQ(H(m, T5 + 392), 4u);
        // Read as signed: the stored 0xFFFF has to mean -1 and not 65535 points.
        EXPECT_EQ(static_cast<std::int16_t>(H(m, T5 + 212)), -1);
        EXPECT_EQ(H(m, 920u + 212), 11u);
        for (std::uint32_t r : {92u, 152u, 212u}) EXPECT_EQ(H(m, r), 6u) << r;
        EXPECT_EQ(H(m, 832), 4u);
        EXPECT_EQ(H(m, 844), 4u);
        // A record of count -1 reads as +0.
        Image copy = m;
        Ctx ctx{&c.core, copy, &c.data, &c.in, c.base};
        EXPECT_EQ(p_lookup(ctx, T5 + 332, F{}, true).bits, 0u);
        EXPECT_EQ(get32(m, T5), 0u) << "block 5's force";
    }
}

} // namespace
} // namespace kelv::sim::forelap
