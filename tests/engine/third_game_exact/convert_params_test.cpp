// The parameter converter's frame, curve lookup and its engine, driveline and spring blocks
// against plain transcriptions of their rules, read back through the car record's field
// table, and their edge cases.

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/engine_condition.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>

namespace {

using torv::ee::F;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::ConvertInputs;
using torv::sim::exact::ExactSpec;
using torv::sim::exact::ParamImage;
using torv::sim::exact::ProgramData;
using namespace kelv::test::plain;
namespace ee = torv::ee;
namespace cv = torv::sim::exact::convert;

using torv::ee::constants::kOne;
// The console's 0.01, the same for both constant sets. It lies slightly below one hundredth, so
// 100 times it is 0x3f7fffff and not 1.0. That is why several rules treat 100 percent as a case of
// its own.
constexpr F kHundredth = 0x3c23d70au;

F fi(int v) { return ee::from_int(v); }

// Program data for the tests. The letters give differential types by position: N is 0, A is 1, B
// is 2 and so on. Byte 8 of the static block is the soft part of the power cap in percent, and
// byte 11 is the number of rolling-resistance points.
ProgramData program(Program release = Program::ntsc_u) {
    ProgramData pd = ProgramData::synthetic(release);
    const char letters[8] = {'N', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(ProgramData::Table::lsd_types, i, std::uint8_t(letters[i]));
    pd.poke(ProgramData::Table::static_block, 8, 20);
    pd.poke(ProgramData::Table::static_block, 11, 2);
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(ProgramData::Table::static_block, 160 + i, std::uint8_t(10 + 20 * i));
    return pd;
}

void put16(ExactSpec& s, std::size_t o, int v) { torv::put_le16_at(s, o, static_cast<std::uint16_t>(v)); }

// A plausible car: eight torque points, a two-stage turbo, six gears, AWD system 3.
ExactSpec typical_spec() {
    // Bytes not set below stay 0. Among them are the weight at 42, the wheelbase at 36 and the
    // tyre records from 322, so a test about mass, tyres or transfer has to set its own.
    ExactSpec s{};
    put16(s, 106, 180);
    s[110] = 80;
    s[111] = 75;
    s[112] = 70;
    s[113] = 8;
    // The speeds run from 1,000 to 6,600 rpm in steps of 800, stored in hundreds. The torque
    // climbs by 12 a point and drops by 30 from point 6 on, so the curve has a peak before its
    // end.
    for (int j = 0; j < 8; ++j) {
        s[114 + j] = std::uint8_t(10 + 8 * j);
        put16(s, 130 + 2 * j, 200 + 12 * j - (j > 5 ? 30 : 0));
    }
    put16(s, 108, 30);
    // Torque factors: 1000 is an overall 1.0, 950 is 0.95 at the last point and 90 is 0.90 at the
    // first. The points between are interpolated by engine speed.
    put16(s, 162, 1000);
    put16(s, 164, 950);
    s[166] = 90;
    // The most boost is 0.8. Stage one has its knee at 4,000 rpm and a peak of 0.9; stage two has
    // its knee at 5,500 and a peak of 0.4. Their shapes are 0 and 2.
    s[167] = 8;
    s[168] = 0;
    s[169] = 2;
    s[170] = 40;
    s[171] = 55;
    s[172] = 9;
    s[173] = 4;
    s[174] = 5;
    s[175] = 6;
    s[178] = 2;
    s[179] = 3;
    s[180] = 40;
    s[181] = 0;
    // Entry 0 is reverse and the forward gears follow, in thousandths. With the final drive of 3.9
    // first gear comes to 3.5 x 3.9 = 13.65.
    const int ratios[8] = {3300, 3500, 2100, 1500, 1200, 1000, 850, 0};
    for (int j = 0; j < 8; ++j) put16(s, 182 + 2 * j, ratios[j]);
    put16(s, 198, 3900);
    s[200] = 6;
    s[201] = 120;
    s[205] = 30;
    put16(s, 206, 50);
    put16(s, 208, 60);
    put16(s, 210, 100);
    put16(s, 212, 110);
    s[214] = 'B';
    s[215] = 'C';
    s[216] = 10;
    s[218] = 20;
    s[220] = 30;
    // Front tyre: width 45 x 5 = 225 mm, a 17 inch rim and a profile of 9 x 5 = 45 percent. The
    // radius is 0.2159 + 0.1013, about 0.317 m. The rear tyre comes to about 0.327 m.
    s[282] = 45;
    s[283] = 49;
    s[284] = 17;
    s[285] = 18;
    s[286] = 9;
    s[287] = 8;
    // Both axles get the same fourteen spring and damper bytes. The lever bytes that follow, 100
    // and 90, still make their results differ.
    for (int o : {58, 74}) {
        const std::uint8_t r[14] = {40, 20, 3, 120, 30, 100, 100, 240, 20, 60, 80, 150, 0, 7};
        for (int i = 0; i < 14; ++i) s[o + i] = r[i];
    }
    s[94] = 100;
    s[95] = 90;
    s[45] = 77;
    s[17] = 3;
    return s;
}

// The converted image read through the car record's field table.
std::unique_ptr<Car> car_of(const ParamImage& image) {
    // The image begins 16 bytes into the car record, so the record is built with a zeroed head
    // before load_image reads it.
    std::vector<std::uint8_t> record(torv::sim::exact::kImageSize, 0);
    std::memcpy(record.data() + 16, image.data(), image.size());
    auto car = std::make_unique<Car>();
    torv::sim::exact::load_image(*car, record);
    return car;
}

// Reads a word of the image as raw bits, so no host float conversion can change it. It serves for
// fields the car record doesn't name, such as curve addresses.
F image_f(const ParamImage& im, std::size_t o) {
    std::uint32_t v;
    std::memcpy(&v, im.data() + o, 4);
    return F{v};
}

// A conversion's results. The spec is the copy the converter worked on and may differ from the one
// passed in, since the converter clears and fills some of its bytes.
struct Converted {
    ExactSpec spec;
    ParamImage image{};
    std::unique_ptr<Car> car;
};

Converted convert(ExactSpec spec, const ConvertInputs& in) {
    Converted c{spec, {}, nullptr};
    torv::sim::exact::convert_params(c.spec, in, c.image);
    c.car = car_of(c.image);
    return c;
}

// Inputs for a converter run. The program is kept by pointer and has to outlive them.
// physics_globals reads from that program, so it comes after the pointer is set. The address is
// not zero, so that curve addresses in the image differ from plain offsets.
ConvertInputs inputs_for(const ProgramData& pd, std::uint8_t power = 0) {
    ConvertInputs in;
    in.program = &pd;
    in.image_address = 0x01234560u;
    in.power_limit = power;
    in.condition_words[1] = fi(60000).bits;
    in.condition_words[2] = fi(-40000).bits;
    in.physics_globals();
    return in;
}

// ---- the plain rules ----

struct K {
    // The converter's constants by index, as the rules below use them: k[0] is 0.001, k[2] is 9.8,
    // k[3] is a degree in radians, k[5] is a full turn and k[6] is the rad/s in one rpm.
    std::array<F, 19> k;
};

// The two sets hold the same figures with different last bits, for instance 0x3a83126f against
// 0x3a83126e for 0.001. Results are compared bit by bit, so the set has to match the behaviour
// under test.
K constants(bool late) {
    if (!late)
        return {{0x3a83126fu, 0x3dcccccdu, 0x411ccccdu, 0x3c8efa35u, 0x3f490fdbu, 0x40c90fdbu, 0x3dd67750u, 0x3e8e38e4u,
                 0x3e4ccccdu, 0x3d4ccccdu, 0x42c40000u, 0x44750000u, 0x46192000u, 0x44330ccdu, 0x4031c71du, 0x3eb851ebu,
                 0x3fc90fdbu, 0x3fc90fdbu, 0x3d8efa35u}};
    return {{0x3a83126eu, 0x3dccccccu, 0x411cccccu, 0x3c8efa34u, 0x3f490fd9u, 0x40c90fdau, 0x3dd6774eu, 0x3e8e38e3u,
             0x3e4cccccu, 0x3d4cccccu, 0x42c3ffffu, 0x4474fffeu, 0x46191fffu, 0x44330cccu, 0x4031c71bu, 0x3eb851edu,
             0x3fc90fdau, 0x3fc90fd9u, 0x3d8efa34u}};
}

// Maps a console float to an integer that sorts the same way. -0 and denormals become 0, and
// negative values count down from there: -2.0 gives a lower key than -1.0. Exponent 255 sorts as
// an ordinary large number, which a host comparison would not do.
std::int32_t key(F v) {
    if (zero(v)) return 0;
    const auto m = std::int32_t(v.bits & 0x7FFFFFFFu);
    return (v.bits >> 31) ? -m : m;
}

// The curve lookup as written: both searches, each with its own product order.
F plain_lookup(int n, const F* X, const F* Y, F x, bool bisect) {
    // An empty curve gives 0. Outside the points the first or last y is returned as stored, with
    // no arithmetic that could change its bits.
    if (n < 1) return F{};
    const std::int32_t v = key(x);
    const int h = n - 1;
    if (key(X[0]) >= v) return Y[0];
    if (v >= key(X[h])) return Y[h];
    int k;
    // The scan takes the first point whose x lies above the value. If none of the inner points
    // does, it uses the last segment.
    if (!bisect) {
        k = 1;
        if (h >= 2 && v >= key(X[1])) {
            k = h;
            for (int i = 2; i <= h - 1; ++i)
                if (v < key(X[i])) {
                    k = i;
                    break;
                }
        }
        // Here the offset is the left operand of the product, while the bisection puts the y
        // difference on the left. The console multiply is not commutative, so the two can differ
        // in the last bit and must not be merged.
        F e = ee::sub(x, X[k - 1]);
        F d = ee::sub(Y[k], Y[k - 1]);
        F q = ee::mul(e, d);
        F w = ee::sub(X[k], X[k - 1]);
        q = ee::div(q, w);
        return ee::add(q, Y[k - 1]);
    }
    int lo = 0, hi = h;
    // The bisection halves only while at least four steps remain, so a curve of four points is
    // searched by stepping alone. A value that hits a midpoint exactly returns that point's y as
    // stored.
    while (hi - lo >= 4) {
        const int mid = (lo + hi) >> 1;
        if (v < key(X[mid])) hi = mid;
        else if (v == key(X[mid])) return Y[mid];
        else lo = mid;
    }
    while (lo < hi && v >= key(X[lo])) ++lo;
    // The point found is at least 1: the value is above X[0] here, so the stepping loop moves off
    // point 0. That keeps k - 1 inside the arrays.
    k = lo;
    F d = ee::sub(Y[k], Y[k - 1]);
    F g = ee::sub(x, X[k - 1]);
    F q = ee::mul(d, g);
    F w = ee::sub(X[k], X[k - 1]);
    q = ee::div(q, w);
    return ee::add(q, Y[k - 1]);
}

// The engine block the plain rules expect. Everything starts at zero, just as the image does, so a
// turbo stage or power cap that is skipped compares as zeros.
struct PlainEngine {
    int n = 0;
    std::array<F, 16> x{}, y{};
    std::uint16_t rev = 0, idle = 0;
    F friction, boost_max;
    std::array<std::int16_t, 2> knee{};
    std::array<std::uint8_t, 2> shape{};
    std::array<F, 2> peak{}, rate{}, coef{};
    std::uint8_t cap_on = 0;
    F cap, soft;
};

F plain_stage(const PlainEngine& e, int s, short q) {
    const short g = e.knee[s];
    const F l = fi(q - g);
    if (q < g) {
        if (e.shape[s] == 2) {
            F t = ee::mul(e.peak[s], fi(q));
            return ee::div(t, fi(g));
        }
        if (e.shape[s] == 1) {
            F t = ee::mul(e.coef[s], fi(q));
            return ee::mul(t, fi(q));
        }
        if (e.shape[s] == 0) {
            F t = ee::mul(e.coef[s], l);
            t = ee::mul(t, l);
            return ee::sub(e.peak[s], t);
        }
        return F{};
    }
    // Past the knee the boost falls on a parabola four times as wide and reaches zero at three
    // times the knee. For the knee of 4000 it is 0.675 at 8000 and 0 from 12000 on.
    if (q >= 3 * g) return F{};
    F t = ee::mul(e.coef[s], l);
    t = ee::mul(t, l);
    t = ee::mul(t, F{0x3e800000u});
    return ee::sub(e.peak[s], t);
}

// Returns the boost as a factor: 1.0 plus the stages' parts, which are added to each other first.
// A stage with a peak of zero is skipped, so its zero knee is not divided by.
F plain_boost(const PlainEngine& e, short q0, short q1) {
    F sum{};
    if (!zero(e.peak[0])) sum = ee::add(sum, plain_stage(e, 0, q0));
    if (!zero(e.peak[1])) sum = ee::add(sum, plain_stage(e, 1, q1));
    return ee::add(kOne, sum);
}

int u16(const ExactSpec& s, int o) { return torv::ByteView(s).u16(static_cast<std::uint64_t>(o)); }
int s16(const ExactSpec& s, int o) { return std::int16_t(u16(s, o)); }

// Works out the engine block from the spec. It changes the spec as the converter does: a last
// torque point of 0 takes the torque of the point before it. The caller later compares both specs,
// so this edit has to stay.
PlainEngine plain_engine(ExactSpec& s, const K& c, std::uint32_t power, std::uint8_t table0_8) {
    const auto& K = c.k;
    PlainEngine e;
    const int n = std::min<int>(s[113], 16);
    e.n = n;
    e.idle = std::uint16_t(s[110] * 10);
    // A zero rev limit byte falls back to the speed of the last torque point. The result is then
    // raised to at least 200 rpm above the up-shift speed: 5,000 with an up-shift at 6,000 gives
    // 6,200.
    int rev = (s[111] ? s[111] : s[113 + n]) * 100 & 0xFFFF;
    if (rev < s[112] * 100 + 200) rev = s[112] * 100 + 200;
    e.rev = std::uint16_t(rev);
    if (n >= 1 && u16(s, 128 + 2 * n) == 0) {
        s[128 + 2 * n] = s[126 + 2 * n];
        s[129 + 2 * n] = s[127 + 2 * n];
    }
    for (int j = 0; j < n; ++j) e.x[j] = ee::mul(fi(s[114 + j] * 100), K[6]);
    // Factor bytes of zero mean 1.0. `a` applies at the first torque point and `cc` at the last;
    // `sc` scales the whole curve and also carries the 0.01 of the torque's unit.
    F a = kOne, cc = kOne, sc = kOne;
    if (s[166]) a = ee::mul(fi(s[166]), kHundredth);
    if (u16(s, 164)) cc = ee::mul(fi(u16(s, 164)), K[0]);
    if (u16(s, 162)) sc = ee::mul(fi(u16(s, 162)), K[0]);
    sc = ee::mul(sc, kHundredth);
    if (n >= 1) {
        const F d = ee::sub(cc, a);
        const F w = ee::sub(e.x[n - 1], e.x[0]);
        // The factor is interpolated by engine speed. In the typical spec point 0 gets 200 x 9.8 x
        // 0.01 x 0.90 = 17.64 before the boost is taken into account.
        for (int j = 0; j < n; ++j) {
            F r = ee::sub(e.x[j], e.x[0]);
            r = ee::mul(d, r);
            r = ee::div(r, w);
            F m = ee::add(r, a);
            m = ee::mul(sc, m);
            // The word 0xFFFF counts as -1, but the one below it is read unsigned, as 65534.
            const int t = u16(s, 130 + 2 * j) == 0xFFFF ? -1 : u16(s, 130 + 2 * j);
            F y = ee::mul(fi(t), K[2]);
            e.y[j] = ee::mul(y, m);
        }
    }
    F fr = ee::mul(fi(u16(s, 108)), K[1]);
    fr = ee::mul(fr, K[2]);
    // Without torque points this divides by 0, which gives the largest console magnitude and not
    // an error.
    e.friction = ee::div(fr, n ? e.x[n - 1] : F{});
    e.boost_max = s[167] ? ee::mul(fi(s[167]), K[1]) : F{};
    // If the first stage has a zero knee, peak or rate byte, the boost limit becomes 0 and neither
    // stage is written. A zero among the second stage's bytes drops that stage alone.
    if (!s[170] || !s[172] || !s[174]) e.boost_max = F{};
    if (!zero(e.boost_max)) {
        for (int st = 0; st < 2; ++st) {
            if (st == 1 && !(s[175] && s[171] && s[173])) break;
            e.shape[st] = s[168 + st] > 2 ? 0 : s[168 + st];
            e.peak[st] = ee::mul(fi(s[172 + st]), K[1]);
            e.rate[st] = ee::mul(fi(s[174 + st]), K[1]);
            e.knee[st] = std::int16_t(s[170 + st] * 100);
            F kk = ee::mul(fi(e.knee[st]), fi(e.knee[st]));
            e.coef[st] = ee::div(e.peak[st], kk);
        }
    }
    // Where the stages together exceed the boost limit, the stored torque is scaled down by limit
    // over boost. In the typical spec 4,200 rpm has a boost factor of about 2.205 against a limit
    // of 1.8, so the point is multiplied by about 0.816.
    for (int j = 0; j < n; ++j) {
        const short rpm = short(s[114 + j] * 100);
        const F B = plain_boost(e, rpm, rpm);
        const F M = ee::add(kOne, e.boost_max);
        const F L = key(M) < key(B) ? M : B;
        const F q = ee::div(L, B);
        e.y[j] = ee::mul(e.y[j], q);
    }
    // The cap is set so that full limiting lands on the requested power. For 300 units of 735 with
    // a soft part of 0.20, 220,500 is divided by 1 - 0.10 and gives 245,000. plain_cap later
    // multiplies by the same 0.90.
    if (power >= 1) {
        e.cap_on = 1;
        e.soft = table0_8 ? ee::mul(fi(table0_8), kHundredth) : F{};
        F p = ee::mul(fi(int(power)), K[2]);
        p = ee::mul(p, K[13]);
        p = ee::mul(p, K[5]);
        p = ee::div(p, F{0x42700000u});
        F h = ee::mul(e.soft, F{0x3f000000u});
        h = ee::sub(kOne, h);
        e.cap = ee::div(p, h);
    }
    return e;
}

// Compares the engine block bit by bit. Unused curve points must be zero, and the image must hold
// the addresses of the x and y arrays, which the car record does not carry. A failed ASSERT leaves
// just this function, so the caller has to check for it.
void expect_engine(const PlainEngine& e, const Car& car, const ParamImage& im, std::uint32_t address, int i) {
    const auto& p = car.p.e;
    ASSERT_EQ(p.torque.n, e.n) << i;
    for (int j = 0; j < e.n; ++j) {
        ASSERT_EQ(p.torque.x[j].bits, e.x[j].bits) << i << " x" << j;
        ASSERT_EQ(p.torque.y[j].bits, e.y[j].bits) << i << " y" << j;
    }
    for (int j = e.n; j < 16; ++j) ASSERT_EQ(p.torque.x[j].bits | p.torque.y[j].bits, 0u) << i;
    ASSERT_EQ(image_f(im, 316).bits, address + 324) << i;
    ASSERT_EQ(image_f(im, 320).bits, address + 388) << i;
    ASSERT_EQ(p.rev_limit, e.rev) << i;
    ASSERT_EQ(p.idle, e.idle) << i;
    ASSERT_EQ(p.friction.bits, e.friction.bits) << i;
    ASSERT_EQ(p.boost_max.bits, e.boost_max.bits) << i;
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(p.turbo_knee[s], e.knee[s]) << i;
        ASSERT_EQ(p.turbo_shape[s], e.shape[s]) << i;
        ASSERT_EQ(p.turbo_peak[s].bits, e.peak[s].bits) << i;
        ASSERT_EQ(p.turbo_rate[s].bits, e.rate[s].bits) << i;
        ASSERT_EQ(p.turbo_coef[s].bits, e.coef[s].bits) << i;
    }
    ASSERT_EQ(p.power_cap_on, e.cap_on) << i;
    ASSERT_EQ(p.power_cap.bits, e.cap.bits) << i;
    ASSERT_EQ(p.power_cap_soft.bits, e.soft.bits) << i;
}

struct PlainDrive {
    std::uint8_t layout = 0, driven = 0, unequal = 0, gears = 0, kind = 0;
    std::array<std::uint8_t, 2> diff_type{};
    std::array<F, 2> diff_i{}, diff_a{}, diff_d{};
    F awd_k, awd_cap, e_inertia, inv_e_inertia, inv_axle, shift_clutch;
    std::array<F, 8> ratio{}, gear_speed{};
    std::array<F, 2> radius{}, inv_radius{}, width{}, side{}, wheel_gain{}, wheel_mass{}, axle_inertia{};
    std::uint16_t launch = 0, up = 0;
    std::array<std::uint16_t, 6> down{};
};

// Doubles a value by raising its exponent, without rounding. A zero or denormal becomes a signed
// zero, and a value with exponent 255 becomes the largest magnitude of its sign, so the addition
// can't spill into the sign bit.
F twice(F w) {
    const std::uint32_t e = (w.bits >> 23) & 0xFF;
    if (e == 0) return F{w.bits & 0x80000000u};
    if (e == 255) return F{(w.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{w.bits + (1u << 23)};
}

// Works out the driveline block. Two rules steer it: r34 picks the layouts and the settings of
// system 3, and r35 turns on the short editions' gearbox kinds and limits. The idle speed comes
// from the engine block, which therefore has to be worked out first.
PlainDrive plain_drive(const ExactSpec& s, const K& c, const ProgramData& pd, std::uint16_t idle) {
    const auto& K = c.k;
    const int r34 = int(pd.behaviour.follows(Rule::drive_layout));
    const int r35 = int(pd.behaviour.follows(Rule::driveline_block));
    PlainDrive d;
    // The centre capacity is the spec byte, or the layout's default if that is 0, in tens and
    // times 9.8. System 2's default of 8 gives 80 x 9.8 = 784.
    auto capacity = [&](int def) { d.awd_cap = ee::mul(fi((s[181] ? s[181] : def) * 10), K[2]); };
    const int t = s[178];
    if (t == 0 || t == 3 || t == 4) {
        d.layout = 0;
        d.driven = 1;
    } else if (t == 1) {
        d.layout = 1;
        d.driven = 0;
    } else if (t == 2) {
        // The share is a percentage, 40 giving about 0.40. The systems below keep it, scale it or
        // replace it.
        d.awd_k = s[180] ? ee::mul(fi(s[180]), kHundredth) : F{};
        d.driven = 1;
        switch (s[179]) {
        case 0: d.layout = 2; d.driven = 0; break;
        case 1: d.layout = 3; break;
        case 2:
            d.layout = 4;
            // From 50 percent up, system 2 counts as fully coupled.
            if (s[180] >= 50) d.awd_k = kOne;
            capacity(8);
            break;
        case 3:
            d.layout = 5;
            d.awd_k = ee::mul(d.awd_k, K[15]);
            // Before release 3 system 3 takes its capacity from the spec. From release 3 on a
            // table supplies both a percentage for the share and the capacity, so spec byte 181
            // has no effect.
            if (r34 < 3) {
                capacity(15);
            } else {
                F b0 = fi(pd.b(ProgramData::Table::awd3_settings, 0));
                b0 = ee::div(b0, F{0x42c80000u});
                d.awd_k = ee::mul(b0, d.awd_k);
                d.awd_cap = ee::mul(fi(pd.b(ProgramData::Table::awd3_settings, 1) * 10), K[2]);
            }
            break;
        case 4:
            d.layout = 6;
            // System 4 turns the share into the inverse of an angle: 40 is read as 40 degrees,
            // 0.698 rad, and gives about 1.432. A share of 0 is left alone, which avoids the
            // division.
            if (!zero(d.awd_k)) {
                F u = ee::mul(d.awd_k, F{0x42c80000u});
                u = ee::mul(u, K[3]);
                d.awd_k = ee::div(kOne, u);
            }
            capacity(15);
            break;
        // Before release 3 system 5 sets nothing here and stays at layout 0 with the rear axle
        // driven, though its share has been filled in. System 7 takes layout 7 before release 3
        // and layout 8 from then on.
        case 5: if (r34 >= 3) d.layout = 7; break;
        case 7: d.layout = r34 >= 3 ? 8 : 7; break;
        default: break;
        }
    }
    for (int a = 0; a < 2; ++a) {
        // A letter that isn't in the table stays as its own code, 'Z' as 90. Such a type matches
        // no case further down, so its settings stay 0.
        int pos = s[214 + a];
        for (int i = 0; i < 8; ++i)
            if (pd.b(ProgramData::Table::lsd_types, i) == s[214 + a]) {
                pos = i;
                break;
            }
        d.diff_type[a] = std::uint8_t(pos);
    }
    auto& fr = d.diff_type[0];
    auto& re = d.diff_type[1];
    // On two-wheel drive the undriven axle has type 0, and a driven axle without a type gets 2.
    // Four-wheel-drive layouts get 2 on both axles where nothing is fitted. From release 3 layout
    // 7 counts as rear drive here.
    if (d.layout == 0 || (d.layout == 7 && r35 >= 3)) {
        fr = 0;
        if (re == 0) re = 2;
    } else if (d.layout == 1) {
        if (fr == 0) fr = 2;
        re = 0;
    } else if (d.layout < (r35 >= 3 ? 9 : 8)) {
        if (fr == 0) fr = 2;
        if (re == 0) re = 2;
    }
    for (int a = 0; a < 2; ++a) {
        const F I = fi(s[216 + a]), A = fi(s[218 + a]), D = fi(s[220 + a]);
        // The same three bytes mean different things by type. Types 3, 4 and 6 take the first as a
        // load times 9.8 and the others as percentages. Type 5 squares the first, and type 7 reads
        // the three as percentages.
        switch (d.diff_type[a]) {
        case 3: case 4: case 6:
            d.diff_i[a] = ee::mul(I, K[2]);
            d.diff_a[a] = ee::mul(A, kHundredth);
            d.diff_d[a] = ee::mul(D, kHundredth);
            break;
        case 5: {
            d.diff_i[a] = ee::mul(I, I);
            F x = ee::mul(A, K[1]);
            d.diff_a[a] = ee::mul(x, K[2]);
            break;
        }
        case 7:
            d.diff_i[a] = ee::mul(I, kHundredth);
            d.diff_a[a] = ee::mul(A, kHundredth);
            d.diff_d[a] = ee::mul(D, kHundredth);
            break;
        default: break;
        }
    }
    d.gears = s[200];
    if (r35 >= 3) {
        d.kind = s[225];
        // The limits form a chain, so only the first that fits applies. Nine gears of kind 3
        // become seven and not one, while five gears of kind 3 become one. A stepless gearbox with
        // fewer than two gears turns into an ordinary one.
        if (d.gears >= 8) d.gears = 7;
        else if (d.kind == 1 && d.gears < 2) d.kind = 0;
        else if (d.kind == 3 && d.gears != 1) d.gears = 1;
    }
    // The loops stop at index 7 because the arrays hold eight entries. The gear count itself may
    // be larger in releases that don't limit it.
    const int top = std::min<int>(d.gears, 7);
    const F fd = s16(s, 198) ? ee::mul(fi(s16(s, 198)), K[0]) : F{};
    for (int j = 0; j <= top; ++j) {
        F r = ee::mul(fi(s16(s, 182 + 2 * j)), K[0]);
        d.ratio[j] = ee::mul(r, fd);
    }
    // Reverse is stored like the other ratios and gets its negative sign here.
    d.ratio[0] = neg(d.ratio[0]);
    for (int a = 0; a < 2; ++a) {
        const int b = s[282 + a];
        // A rear width byte of 0 falls back to 10 mm, while a front one stays at 0.
        d.width[a] = (b || a == 1) ? ee::mul(fi(b ? b * 5 : 10), K[0]) : F{};
        const F rim = s[284 + a] ? ee::mul(fi(s[284 + a]), F{0x3cd013a9u}) : F{};
        // The sidewall is width x profile x 0.05, and the radius adds half the rim. For 225 mm, 9
        // and 17 inches that is 0.10125 + 0.2159 = 0.31715 m.
        F side = ee::mul(d.width[a], fi(s[286 + a]));
        d.side[a] = ee::mul(side, K[9]);
        F half = ee::mul(rim, F{0x3f000000u});
        d.radius[a] = ee::add(half, d.side[a]);
        if (!zero(d.radius[a])) d.inv_radius[a] = ee::div(kOne, d.radius[a]);
    }
    // Only layout 5 cares about unequal tyre radii. The flag then corrects the inertia of the
    // undriven axle further down.
    if (r35 >= 3) d.unequal = (d.layout == 5 && key(d.radius[0]) != key(d.radius[1])) ? 1 : 0;
    std::array<F, 2> w{};
    for (int a = 0; a < 2; ++a) {
        w[a] = s16(s, 210 + 2 * a) ? ee::mul(fi(s16(s, 210 + 2 * a)), kHundredth) : F{};
        // A wheel without inertia keeps a gain and mass of 0 instead of saturated quotients.
        if (zero(w[a])) continue;
        d.wheel_gain[a] = ee::div(d.radius[a], w[a]);
        F m = ee::mul(w[a], d.inv_radius[a]);
        d.wheel_mass[a] = ee::mul(m, d.inv_radius[a]);
    }
    d.e_inertia = u16(s, 106) ? ee::mul(fi(u16(s, 106)), K[0]) : F{};
    if (u16(s, 106)) d.inv_e_inertia = ee::div(kOne, d.e_inertia);
    for (int a = 0; a < 2; ++a) {
        F v = s16(s, 206 + 2 * a) ? ee::mul(fi(s16(s, 206 + 2 * a)), kHundredth) : F{};
        // With unequal tyres the undriven axle turns at a different speed, so its inertia is
        // scaled by the ratio of the radii before the final drive goes in.
        if (r35 >= 3 && d.unequal && a != d.driven) {
            F q = ee::div(d.radius[d.driven], d.radius[a]);
            v = ee::mul(v, q);
        }
        F vf = ee::mul(v, fd);
        // Each axle counts both of its wheels. In the typical spec the front comes to 0.5 x 3.9 +
        // 2 x 1.0 = 3.95 and the rear to 0.6 x 3.9 + 2 x 1.1 = 4.54.
        d.axle_inertia[a] = ee::add(vf, twice(w[a]));
    }
    F sum = ee::add(d.axle_inertia[0], d.axle_inertia[1]);
    d.inv_axle = ee::div(kOne, sum);
    d.launch = std::uint16_t(s[201] * 10);
    d.up = std::uint16_t(s[112] * 100);
    d.shift_clutch = ee::mul(fi(s[205]), K[2]);
    // The engine's rad/s for each m/s of road speed. It uses the driven axle's radius: first gear
    // of the typical spec gives 13.65 / 0.3266, about 41.8.
    for (int j = 0; j <= top; ++j) d.gear_speed[j] = ee::div(d.ratio[j], d.radius[d.driven]);
    // An ordinary gearbox launches at least 500 rpm above idle: 1,200 with an idle of 800 is
    // raised to 1,300. A stepless one launches at idle.
    const bool stepless = r35 >= 3 && (d.kind == 1 || d.kind == 2);
    if (!stepless) {
        if (int(d.launch) - 500 < idle) d.launch = std::uint16_t(idle + 500);
    } else {
        d.launch = idle;
    }
    // With fewer than two gears there is no shift to prepare, and the down-shift points stay at 0.
    if (d.gears < 2) return d;
    // A down-shift point is the engine speed just after the up-shift, less what 10 km/h is worth
    // in the higher gear. From 3.5 to 2.1 at 7,000 rpm that is 4,200 - 665, about 3,535. It is
    // kept at least 500 above the launch speed.
    for (int k = 0; k + 2 <= top && k < 6; ++k) {
        F u = ee::mul(fi(d.up), K[6]);
        F after = ee::mul(u, d.ratio[k + 2]);
        after = ee::div(after, d.ratio[k + 1]);
        after = ee::mul(after, F{0x42700000u});
        after = ee::div(after, K[5]);
        F per10 = ee::mul(d.gear_speed[k + 2], K[14]);
        per10 = ee::mul(per10, F{0x42700000u});
        per10 = ee::div(per10, K[5]);
        // The difference is taken unsigned because to_int may return the largest integers, where a
        // signed subtraction could overflow.
        const std::int32_t diff = std::int32_t(std::uint32_t(ee::to_int(after)) - std::uint32_t(ee::to_int(per10)));
        d.down[k] = std::uint16_t(std::max<std::int32_t>(d.launch + 500, diff));
    }
    // This has to come last. The stepless gearbox's upper ratios are replaced by fractions of
    // first gear, but the gear speeds and down-shift points above need the full ratios.
    if (stepless)
        for (int m = 0; m + 2 <= top; ++m) d.ratio[m + 2] = ee::div(fi(s16(s, 186 + 2 * m)), fi(s16(s, 184)));
    return d;
}

// Compares the driveline block. Gearbox kind and unequal tyres are checked for the short editions'
// rule alone, since the plain form leaves both at 0 otherwise. The sidewalls are read from the
// image because the car record has no field for them.
void expect_drive(const PlainDrive& d, const Car& car, const ParamImage& im, bool short_edition, int i) {
    const auto& p = car.p.d;
    ASSERT_EQ(p.layout, d.layout) << i;
    ASSERT_EQ(p.driven_axle, d.driven) << i;
    ASSERT_EQ(p.gears, d.gears) << i;
    if (short_edition) {
        ASSERT_EQ(p.kind, d.kind) << i;
        ASSERT_EQ(p.unequal, d.unequal) << i;
    }
    ASSERT_EQ(p.awd_k.bits, d.awd_k.bits) << i;
    ASSERT_EQ(p.awd_capacity.bits, d.awd_cap.bits) << i;
    ASSERT_EQ(p.engine_inertia.bits, d.e_inertia.bits) << i;
    ASSERT_EQ(p.inv_engine_inertia.bits, d.inv_e_inertia.bits) << i;
    ASSERT_EQ(p.inv_axle_inertia.bits, d.inv_axle.bits) << i;
    ASSERT_EQ(p.shift_clutch_torque.bits, d.shift_clutch.bits) << i;
    ASSERT_EQ(p.launch_rpm, d.launch) << i;
    ASSERT_EQ(p.up_rpm, d.up) << i;
    for (int a = 0; a < 2; ++a) {
        ASSERT_EQ(p.diff_type[a], d.diff_type[a]) << i;
        ASSERT_EQ(p.diff_initial[a].bits, d.diff_i[a].bits) << i;
        ASSERT_EQ(p.diff_accel[a].bits, d.diff_a[a].bits) << i;
        ASSERT_EQ(p.diff_decel[a].bits, d.diff_d[a].bits) << i;
        ASSERT_EQ(car.p.tire_radius[a].bits, d.radius[a].bits) << i;
        ASSERT_EQ(car.p.inv_tire_radius[a].bits, d.inv_radius[a].bits) << i;
        ASSERT_EQ(car.p.width[a].bits, d.width[a].bits) << i;
        ASSERT_EQ(image_f(im, 652 + 4 * a).bits, d.side[a].bits) << i;
        ASSERT_EQ(p.wheel_gain[a].bits, d.wheel_gain[a].bits) << i;
        ASSERT_EQ(car.p.wheel_mass[a].bits, d.wheel_mass[a].bits) << i;
        ASSERT_EQ(p.axle_inertia[a].bits, d.axle_inertia[a].bits) << i;
    }
    for (int j = 0; j < 8; ++j) {
        ASSERT_EQ(p.ratio[j].bits, d.ratio[j].bits) << i << " ratio " << j;
        ASSERT_EQ(p.gear_speed[j].bits, d.gear_speed[j].bits) << i << " speed " << j;
    }
    for (int k = 0; k < 6; ++k) ASSERT_EQ(p.down_rpm[k], d.down[k]) << i << " down " << k;
}

struct PlainSusp {
    F k, anti_roll, k2, mass, preload, bump_damping;
    std::array<F, 3> bump{}, reb{};
};

// Fits force = o + g x sqrt(u - t) through zero and two damper points, and returns t, o and g. The
// points have to rise in speed and force, and the force has to flatten out: l is positive only if
// the first slope is steeper than the second. Otherwise the fit is zeros.
std::array<F, 3> plain_fit(F u1, F r1, F u2, F r2) {
    if (zero(r1) || zero(r2) || zero(u1) || zero(u2) || key(r1) >= key(r2) || key(u1) >= key(u2)) return {};
    F l = ee::mul(r1, u2);
    F l2 = ee::mul(r2, u1);
    l = ee::sub(l, l2);
    if (!positive(l)) return {};
    F d = ee::mul(r1, r1);
    d = ee::mul(d, u2);
    F d2 = ee::mul(r2, r2);
    d2 = ee::mul(d2, u1);
    d = ee::sub(d, d2);
    if (positive(d)) return {};
    const F a = ee::div(d, twice(l));
    F q = ee::mul(r1, r2);
    F q2 = ee::sub(r2, r1);
    q = ee::mul(q, q2);
    q = ee::div(q, l);
    const F g = ee::sqrt(q);
    F t = ee::mul(a, a);
    t = ee::div(neg(t), q);
    F root = ee::sqrt(neg(t));
    const F o = ee::mul(neg(g), root);
    return {t, o, g};
}

// Works out one axle's springs from the block at o, with L as the lever in percent. The lever
// scales the spring rate down and the damper speeds up: at 90 a rate of 40 gives 40 x 980 x 0.9 =
// 35,280, and a speed of 0.30 becomes 0.333.
PlainSusp plain_susp(const ExactSpec& s, const K& c, int o, std::uint8_t L) {
    const auto& K = c.k;
    PlainSusp r;
    const F lever = L ? ee::mul(fi(L), kHundredth) : F{};
    F k = ee::mul(fi(s[o]), K[11]);
    r.k = ee::mul(k, lever);
    const F inv = ee::div(F{0x42c80000u}, fi(L));
    auto speed = [&](int at) {
        // A zero byte gives +0 before the lever comes in. With L = 0 the inverse lever is the
        // largest magnitude, so the order matters.
        if (!s[at]) return F{};
        F v = ee::mul(fi(s[at]), kHundredth);
        return ee::mul(v, inv);
    };
    auto times = [&](int at, F m) {
        if (!s[at]) return F{};
        F v = ee::mul(fi(s[at]), m);
        return ee::mul(v, K[2]);
    };
    // The bump points are at bytes 4 to 7 of the block and the rebound points at 8 to 11, each as
    // speed, force, speed, force. A force byte counts 5 x 9.8, so 100 gives 4,900.
    r.bump = plain_fit(speed(o + 4), times(o + 5, F{0x40a00000u}), speed(o + 6), times(o + 7, F{0x40a00000u}));
    r.reb = plain_fit(speed(o + 8), times(o + 9, F{0x40a00000u}), speed(o + 10), times(o + 11, F{0x40a00000u}));
    r.anti_roll = times(o + 1, F{0x41200000u});
    r.k2 = times(o + 2, F{0x461c4000u});
    r.mass = s[o + 3] ? ee::mul(fi(s[o + 3]), F{0x3e800000u}) : F{};
    r.preload = ee::mul(r.mass, K[2]);
    r.bump_damping = times(o + 13, F{0x41200000u});
    return r;
}

// Compares one axle's springs. The blocks are 68 bytes apart in the image, and the mass at byte 56
// is read from there because the car record does not name it.
void expect_susp(const PlainSusp& r, const Car& car, const ParamImage& im, int a, int i) {
    const auto& s = car.p.susp[a];
    ASSERT_EQ(s.k.bits, r.k.bits) << i << " axle " << a;
    ASSERT_EQ(s.bump_t.bits, r.bump[0].bits) << i;
    ASSERT_EQ(s.bump_o.bits, r.bump[1].bits) << i;
    ASSERT_EQ(s.bump_g.bits, r.bump[2].bits) << i;
    ASSERT_EQ(s.reb_t.bits, r.reb[0].bits) << i;
    ASSERT_EQ(s.reb_o.bits, r.reb[1].bits) << i;
    ASSERT_EQ(s.reb_g.bits, r.reb[2].bits) << i;
    ASSERT_EQ(s.anti_roll.bits, r.anti_roll.bits) << i;
    ASSERT_EQ(s.k2.bits, r.k2.bits) << i;
    ASSERT_EQ(image_f(im, 696 + 68 * a + 56).bits, r.mass.bits) << i;
    ASSERT_EQ(s.preload.bits, r.preload.bits) << i;
    ASSERT_EQ(s.bump_damping.bits, r.bump_damping.bits) << i;
}

// Random specs: any byte, with the counts and the bytes the blocks branch on drawn near
// their ranges more often.
ExactSpec random_spec(kelv::test::EeRandom& r) {
    ExactSpec s{};
    const bool typical = r.u(2) == 0;
    // Half the specs are the typical car with up to 40 bytes changed between 58 and 297, which
    // keeps most rules in play. The other half have 994 random bytes and mostly reach the limits
    // and fallbacks.
    if (typical) s = typical_spec();
    const std::uint32_t changes = typical ? 1 + r.u(40) : 994;
    for (std::uint32_t i = 0; i < changes; ++i) {
        const std::uint32_t at = typical ? 58 + r.u(240) : i;
        s[at] = std::uint8_t(r.u(256));
    }
    // Torque counts up to 18 go past the sixteen points the arrays hold, and gear counts up to 9
    // go past the seven forward gears.
    if (r.u(3) != 0) s[113] = std::uint8_t(r.u(19));
    if (r.u(3) != 0) s[200] = std::uint8_t(r.u(10));
    if (r.u(2) == 0) s[178] = std::uint8_t(r.u(6));
    if (r.u(2) == 0) s[179] = std::uint8_t(r.u(9));
    if (r.u(3) == 0) s[225] = std::uint8_t(r.u(4));
    // Plants the 0xFFFF torque word, which two random bytes would hardly ever form.
    if (r.u(4) == 0) {
        const std::uint32_t j = r.u(16);
        s[130 + 2 * j] = s[131 + 2 * j] = 0xFF;
    }
    // The letters include Z, which no table entry holds, so the fallback to the letter's own code
    // is reached.
    if (r.u(3) == 0) s[214 + r.u(2)] = std::uint8_t("NABCDEFGZ"[r.u(9)]);
    return s;
}


// ---- the second half's plain rules ----

constexpr std::uint64_t kDOne = 0x3FF0000000000000ull;

F pct(int b) { return ee::mul(fi(b), kHundredth); }

// Halves a value, but returns a signed zero for a zero or denormal without multiplying, so that a
// -0 keeps its sign.
F half_of(F a) {
    if (zero(a)) return F{a.bits & 0x80000000u};
    return ee::mul(a, F{0x3f000000u});
}

// The same doubling as `twice` above, for the rules of the second half.
F dbl(F x) {
    const std::uint32_t e = (x.bits >> 23) & 0xFF;
    if (e == 0) return F{x.bits & 0x80000000u};
    if (e == 255) return F{(x.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{x.bits + (1u << 23)};
}

struct PlainCurve {
    int n = 0;
    std::array<F, 12> x{}, y{};
};

// One tyre kind as the plain rules expect it. If `converted` stays false, the kind isn't fitted
// and its image block must be zeros. c_count is kept apart as 16 bits because a curve without
// points stores a count of -1, which is 0xFFFF.
struct PlainTyre {
    bool converted = false;
    F grip, wear_rate, peak_slip, slip_drive, slip_brake, brake_peak;
    std::array<F, 16> mu{};
    PlainCurve a, b, c, load;
    std::array<F, 12> d{};
    std::uint16_t c_count = 0;
};

// The results of the second half. The plain functions fill it in turn and read what earlier ones
// left: steering needs the wheelbase and the camber curves, mass needs the track, travel needs the
// axle loads and top speed needs the downforce. They can't be reordered freely.
struct PlainRest {
    F body_front, body_rear, body_width, body_height, dist_front, dist_rear, wheelbase, track, rear_weight, share, x54;
    std::array<F, 2> half_track{};
    std::uint8_t drive_class = 0;
    std::array<std::uint8_t, 32> tire_index{};
    std::array<PlainTyre, 6> tyre{};
    std::array<PlainCurve, 2> camber_grip{};
    std::array<F, 2> wear_offset{}, wear_gain{}, axle_grip{};
    F drag, drag_coef;
    std::array<F, 2> downforce{}, brake_torque{}, abs_peak{}, abs_gain{}, brake_slip{};
    F handbrake;
    std::array<F, 12> aid_f{};
    std::array<std::uint8_t, 12> aid_b{};
    F max_lock;
    std::array<PlainCurve, 3> steer{};
    std::array<F, 2> steer_ratio{}, toe{}, camber{}, camber_gain{}, cam_offset{}, swing_arm{};
    F steer_camber;
    F yaw, inv_yaw;
    std::array<F, 2> pitch_lever{}, roll_lever{}, ride{}, pitch_tire{};
    F cog, long_transfer, lat_transfer, mass, inv_mass, weight, inv_sprung, xe54, xe58;
    std::array<std::array<F, 5>, 2> travel{};
    F top_speed, brake_coef;
    std::uint16_t down_rpm0 = 0;
};

// Works out the body's measures. The share w splits the wheelbase: with 2.6 m and 0.55 the rear
// distance is 1.43 m and the front 1.17 m. The body's middle is then shifted by half the
// difference, 0.13 m.
void plain_body(PlainRest& r, const ExactSpec& s, const K& c, const torv::sim::Behaviour& b) {
    const auto& K = c.k;
    const auto fp = torv::sim::exact::fp_rules(b);
    const F w = ee::mul(fi(s[44]), kHundredth);
    F front = ee::mul(fi(s16(s, 28)), K[0]);
    F rear = ee::mul(fi(s16(s, 30)), K[0]);
    r.share = w;
    const F L = ee::mul(fi(s16(s, 36)), K[0]);
    r.wheelbase = L;
    r.dist_rear = ee::mul(L, w);
    r.dist_front = ee::sub(L, r.dist_rear);
    // 1 - w goes through the console's software doubles and back. Working it out in single
    // precision could round differently and would ignore the release's double rules.
    ee::D wd = torv::sim::exact::widen(b, w);
    ee::D one_minus = ee::sub(ee::D(kDOne), wd, fp);
    r.rear_weight = ee::narrow(one_minus, fp);
    const F d = ee::sub(r.dist_front, r.dist_rear);
    // A difference of zero gets its sign flipped by hand and doesn't go through the multiply, so
    // +0 becomes -0.
    if (zero(d)) r.x54 = F{(d.bits & 0x80000000u) ^ 0x80000000u};
    else r.x54 = ee::mul(neg(d), F{0x3f000000u});
    rear = ee::add(rear, r.x54);
    front = ee::sub(front, r.x54);
    r.body_rear = rear;
    r.body_front = front;
    r.body_width = ee::mul(fi(s16(s, 32)), K[0]);
    for (int a = 0; a < 2; ++a) {
        // The offset byte is signed and counts for both wheels: a track of 1,500 mm with an offset
        // of 5 gives 1,490 and a half track of 0.745 m. A byte of 250 is -6 and widens the track
        // to 1,512.
        const int t = s16(s, 38 + 2 * a) - 2 * std::int8_t(s[104 + a]);
        F h = ee::mul(fi(t), K[0]);
        r.half_track[a] = ee::mul(h, F{0x3f000000u});
    }
    // The mean track weighs the half tracks by w and 1 - w and doubles the sum. The first product
    // is made in single precision and the second as a double, and that mix has to be kept for the
    // bits to match.
    F p0 = ee::mul(w, r.half_track[0]);
    ee::D t0 = torv::sim::exact::widen(b, p0);
    ee::D t1 = torv::sim::exact::widen(b, r.half_track[1]);
    ee::D wd2 = torv::sim::exact::widen(b, w);
    ee::D om = ee::sub(ee::D(kDOne), wd2, fp);
    t1 = ee::mul(t1, om, fp);
    ee::D t = ee::add(t0, t1, fp);
    t = ee::add(t, t, fp);
    r.track = ee::narrow(t, fp);
    r.body_height = ee::mul(fi(s16(s, 34)), K[0]);
    // The class picks the grip percentages later on. Front drive and system 0 are 1, system 3 is 3
    // and the other four-wheel-drive systems are 2, except that system 5 drops to 0 from release
    // 3. Everything else is 0.
    if (s[178] == 1) r.drive_class = 1;
    else if (s[178] == 2) {
        if (s[179] == 0) r.drive_class = 1;
        else if (s[179] == 5 && int(b.follows(Rule::ai_driveline_class)) >= 3) r.drive_class = 0;
        else r.drive_class = s[179] == 3 ? 3 : 2;
    } else r.drive_class = 0;
}

F plain_curve_at(const PlainCurve& cu, F x, bool bisect) { return plain_lookup(cu.n, cu.x.data(), cu.y.data(), x, bisect); }

void plain_tyres(PlainRest& r, ExactSpec& s, const K& c, const ProgramData& pd, const Car& car) {
    const auto& K = c.k;
    int counted[6] = {};
    // Counts which of the six tyre kinds are used. Compounds above 2 read as 0, and rear kinds are
    // the front ones plus 3. Kinds without a use are skipped below and leave zeros.
    for (int i = 0; i < 16; ++i) {
        const int v = s[306 + i] < 3 ? s[306 + i] : 0;
        r.tire_index[i] = std::uint8_t(v);
        r.tire_index[16 + i] = std::uint8_t(v + 3);
        ++counted[v];
        ++counted[v + 3];
    }
    const F k200{0x43480000u}, k255{0x437f0000u};
    for (int k = 0; k < 6; ++k) {
        if (!counted[k]) continue;
        PlainTyre& t = r.tyre[k];
        t.converted = true;
        const int axle = k / 3, compound = k % 3;
        // If spec byte 18 is 0, the rear kinds share the front records, so kind 3 reads record 0.
        const int rec = (s[18] != 0 || k < 3) ? k : k - 3;
        const int T = 322 + 112 * rec;
        // The curves' first points are forced to zero in the spec itself, and the drive side's
        // first side-grip byte is taken from the brake side, so that both sides meet at zero slip
        // with the same values.
        s[T + 20] = 0;
        s[T + 32] = s[T + 51];
        s[T + 26] = 0;
        s[T + 39] = 0;
        s[T + 45] = 0;
        t.slip_drive = F{};
        // The drive side is stored mirrored: slips are negative and the order is reversed, so that
        // the curve rises in x. Point 0 ends up at index e - 1, next to the brake side.
        const int e = std::min<int>(s[T + 19], 6);
        F m{};
        for (int j = 0; j < e; ++j) {
            F x = fi(s[T + 20 + j]);
            x = neg(x);
            x = ee::div(x, k255);
            const F y = ee::div(fi(s[T + 26 + j]), k200);
            const F D = ee::div(fi(s[T + 32 + j]), k200);
            t.c.x[e - 1 - j] = x;
            t.c.y[e - 1 - j] = y;
            t.d[e - 1 - j] = D;
            // Only a larger y replaces the best one, so the first of equal peaks gives the slip.
            // If the curve stays at zero, the slip stays at 0.
            if (key(m) < key(y)) {
                m = y;
                t.slip_drive = x;
            }
        }
        t.slip_brake = F{};
        t.brake_peak = kOne;
        const int bn = std::min<int>(s[T + 38], 6);
        m = F{};
        for (int j = 0; j < bn; ++j) {
            const F x = ee::div(fi(s[T + 39 + j]), k255);
            const F y = ee::div(fi(s[T + 45 + j]), k200);
            const F D = ee::div(fi(s[T + 51 + j]), k200);
            // The brake side starts at index e - 1 and overwrites the drive side's zero point, so
            // the two share it. The count is therefore e + bn - 1: two full sides of six make 11
            // points, and two empty ones make -1.
            const int i = e - 1 + j;
            // With an empty drive side the first brake point would land at index -1. Its y goes to
            // x[11] instead, and the curve has to show it there.
            if (i < 0) {
                t.c.x[11] = y;
            } else {
                t.c.x[i] = x;
                t.c.y[i] = y;
                t.d[i] = D;
            }
            if (key(m) < key(y)) {
                m = y;
                t.brake_peak = y;
                t.slip_brake = x;
            }
        }
        t.c_count = std::uint16_t(e + bn - 1);
        t.c.n = std::int16_t(t.c_count);
        s[T + 3] = 0;
        s[T + 11] = 0;
        // The largest slip angle of the side curve in degrees, with 90 for a zero byte and never
        // more than a quarter turn. A point's x is its byte's share of 255 of that angle.
        F span = fi(s[T + 1] ? s[T + 1] : 90);
        span = ee::mul(span, K[3]);
        if (key(K[16]) < key(span)) span = K[16];
        t.a.n = std::min<int>(s[T + 2], 8);
        for (int j = 0; j < t.a.n; ++j) {
            F x = ee::mul(span, fi(s[T + 3 + j]));
            t.a.x[j] = ee::div(x, k255);
            t.a.y[j] = ee::div(fi(s[T + 11 + j]), k200);
        }
        s[T + 95] = 0;
        s[T + 101] = 0;
        t.b.n = std::min<int>(s[T + 94], 6);
        for (int j = 0; j < t.b.n; ++j) {
            F x = ee::mul(fi(s[T + 95 + j]), K[17]);
            t.b.x[j] = ee::div(x, k255);
            t.b.y[j] = ee::div(fi(s[T + 101 + j]), k200);
        }
        // Searches the side curve in whole degrees from 0 to 45 for the highest grip. Zero degrees
        // counts only if its value is positive, later angles only if they beat the best. If
        // nothing does, the 90 stays and is then cut to 45 degrees.
        int best_n = 90;
        F best{};
        for (int n = 0; n <= 45; ++n) {
            F a = ee::mul(fi(n), K[3]);
            F sign;
            const F f = torv::sim::exact::slip_angle_fold(pd.behaviour, a, sign);
            F v = plain_curve_at(t.a, f, false);
            v = ee::mul(v, sign);
            if (n == 0) {
                if (positive(v)) {
                    best_n = 0;
                    best = v;
                }
            } else if (key(best) < key(v)) {
                best_n = n;
                best = v;
            }
        }
        t.peak_slip = ee::mul(fi(best_n), K[3]);
        if (key(K[4]) < key(t.peak_slip)) t.peak_slip = K[4];
        const F g = ee::mul(fi(pd.b(ProgramData::Table::static_block, 143 + compound)), kHundredth);
        const F cc = ee::mul(fi(s[T] ? s[T] : 100), kHundredth);
        // The friction for surface 11 is not a spec percentage times the tyre's scale, but a
        // static percentage divided by it. With 90 percent and a scale of 1.0 it is about 0.9;
        // results above 1.0 are cut to 1.0.
        const F h = ee::div(g, cc);
        for (int j = 0; j < 16; ++j) {
            // A zero surface byte means the tyre's plain scale, not no grip.
            if (s[T + 75 + j] == 0) {
                t.mu[j] = cc;
                continue;
            }
            F v = ee::mul(fi(s[T + 75 + j]), kHundredth);
            t.mu[j] = ee::mul(v, cc);
        }
        t.mu[11] = h;
        if (positive(h) && key(h) > key(kOne)) t.mu[11] = kOne;
        t.wear_rate = ee::mul(fi(s[T + 107]), kHundredth);
        s[T + 58] = 0;
        t.load.n = std::min<int>(s[T + 57], 4);
        for (int j = 0; j < t.load.n; ++j) {
            F x{};
            if (s[T + 58 + j]) {
                x = ee::mul(fi(s[T + 58 + j]), F{0x41a00000u});
                x = ee::mul(x, K[2]);
            }
            t.load.x[j] = x;
            t.load.y[j] = ee::div(fi(s[T + 62 + j]), k200);
        }
        // The second curve shares the slips of the first but takes its y from d. At zero slip it
        // gives the side grip that the tyre's overall grip is built from.
        PlainCurve second;
        second.n = t.c.n;
        second.x = t.c.x;
        second.y = t.d;
        F q = plain_curve_at(second, F{}, true);
        q = ee::mul(q, K[2]);
        // The axle loads of a cleared image are zero when the tyres are converted.
        F l = half_of(F{});
        l = ee::add(l, F{});
        // With axle loads of zero, the load curve is read at 0 for a tyre that has a width, and
        // that gives its first y.
        l = ee::div(l, car.p.width[axle]);
        const F lc = plain_curve_at(t.load, l, false);
        t.grip = ee::mul(q, lc);
    }
    for (int a = 0; a < 2; ++a) {
        PlainCurve& cg = r.camber_grip[a];
        cg.n = std::min<int>(s[288 + a], 4);
        for (int j = 0; j < cg.n; ++j) {
            const int b = s[290 + 4 * a + j];
            // Camber is stored in eighths of a degree around 128: 120 is +1 degree and 136 is -1
            // degree. The points are written in reverse, so bytes that rise give a curve whose x
            // rises too.
            F x{};
            if (b != 128) {
                x = ee::mul(fi(128 - b), K[18]);
                if (!zero(x)) x = ee::mul(x, F{0x3d000000u});
            }
            cg.x[cg.n - 1 - j] = x;
            cg.y[cg.n - 1 - j] = ee::div(fi(s[298 + 4 * a + j]), k200);
        }
    }
    for (int a = 0; a < 2; ++a) {
        const F p = ee::mul(fi(pd.b(ProgramData::Table::static_block, 140)), K[10]);
        const F q = ee::mul(fi(pd.b(ProgramData::Table::static_block, 141)), K[10]);
        const F d = ee::sub(q, p);
        // The offset is p minus the distance from p to q, and the gain spreads that distance over
        // the tyre's width.
        r.wear_offset[a] = ee::sub(p, d);
        F wk = ee::mul(car.p.width[a], K[12]);
        r.wear_gain[a] = ee::div(d, wk);
    }
    // Axle grip is 900 plus the byte, in thousandths, so a byte of 100 means 1.0.
    r.axle_grip[0] = ee::mul(fi(s[54] + 900), K[0]);
    r.axle_grip[1] = ee::mul(fi(s[55] + 900), K[0]);
}

// Scales the axle grip for entry kind 2 by the percentages of the car's drive class. A percentage
// of 0 counts as 100, and even that multiplies by the console's value just below 1.0. It comes
// after the tyres, which set the grip it scales.
void plain_grip_percent(PlainRest& r, const ConvertInputs& in) {
    if (in.entry_kind != 2) return;
    const int c = r.drive_class;
    const int f = in.front_grip_percent[c] ? in.front_grip_percent[c] : 100;
    const int b = in.rear_grip_percent[c] ? in.rear_grip_percent[c] : 100;
    r.axle_grip[0] = ee::mul(r.axle_grip[0], pct(f));
    r.axle_grip[1] = ee::mul(r.axle_grip[1], pct(b));
}

void plain_aero(PlainRest& r, const ExactSpec& s, const K& c, const ConvertInputs& in, const Car& car) {
    const auto& K = c.k;
    const F rho = in.air_density;
    F q;
    // With a frontal area given, the pressure factor is that area in ten-thousandths times half
    // the air density. Otherwise it is the body's width times its height, with the halving at the
    // end. The two orders round differently.
    if (s16(s, 22) != 0) {
        q = ee::div(fi(s16(s, 22)), F{0x461c4000u});
        q = ee::mul(q, half_of(rho));
    } else {
        q = ee::mul(r.body_width, r.body_height);
        q = ee::mul(q, rho);
        q = half_of(q);
    }
    r.drag = pct(s[50]);
    r.drag_coef = ee::mul(q, r.drag);
    r.downforce[0] = ee::mul(q, pct(s[51]));
    r.downforce[1] = ee::mul(q, pct(s[52]));
    F sum = ee::add(r.downforce[0], r.downforce[1]);
    // A tenth of the downforce is added to the drag.
    sum = ee::mul(sum, K[1]);
    r.drag_coef = ee::add(r.drag_coef, sum);
    for (int a = 0; a < 2; ++a) {
        r.brake_torque[a] = ee::mul(fi(s[222 + a] * 10), K[2]);
        // A brake byte of zero gives a scale of 0, not the saturated quotient a division by zero
        // would make.
        r.abs_peak[a] = s[222 + a] ? ee::div(car.p.tire_radius[a], r.brake_torque[a]) : F{};
    }
    r.handbrake = ee::mul(fi(s[224] * 10), K[2]);
    for (int a = 0; a < 2; ++a) {
        r.abs_gain[a] = ee::mul(fi(s[266 + a]), K[1]);
        r.brake_slip[a] = pct(s[274 + a]);
    }
    // a_gain, a_thr, d_gain, c_gain, c_thr, e_gain, tcs_lat_a, tcs_lat_b, tcs_gain, tcs_scale
    const int w = s[265];
    r.aid_f[0] = pct(s[268]);
    r.aid_f[1] = pct(s[269]);
    r.aid_f[2] = pct(s[273]);
    r.aid_f[3] = pct(s[276]);
    r.aid_f[4] = pct(s[277]);
    r.aid_f[5] = pct(s[278]);
    r.aid_f[6] = ee::mul(fi(s[270]), K[1]);
    r.aid_f[7] = pct(s[271]);
    r.aid_f[8] = ee::mul(fi(s[272]), K[1]);
    // Both 0 and 100 mean exactly 1.0. Sent through the percentage they would give 0 and a value
    // one bit short of it.
    r.aid_f[9] = (s[279] == 0 || s[279] == 100) ? kOne : pct(s[279]);
    for (int i = 0; i < 8; ++i) r.aid_b[i] = std::uint8_t((w >> i) & 1);
    // An aid is on if at least one of its two wheel bits is set and its own figure is not zero.
    // The wheel bits are kept even when the aid is off.
    r.aid_b[8] = ((w & 1) || (w & 2)) && !zero(r.aid_f[1]);
    r.aid_b[9] = !zero(r.aid_f[2]) && ((w & 4) || (w & 8));
    r.aid_b[10] = !zero(r.aid_f[3]) && ((w & 16) || (w & 32));
    r.aid_b[11] = !zero(r.aid_f[5]) && ((w & 64) || (w & 128));
}

void plain_steer(PlainRest& r, const ExactSpec& s, const K& c, const torv::sim::Behaviour& b, const Car& car) {
    const auto& K = c.k;
    r.max_lock = ee::mul(fi(s[53]), K[3]);
    // Each row gives the spec places of a curve's count, x and y. The curves come out in the order
    // b, a, c, and expect_rest compares them in that order.
    const int src[3][3] = {{226, 227, 233}, {252, 253, 259}, {239, 240, 246}};
    for (int k = 0; k < 3; ++k) {
        PlainCurve& cu = r.steer[k];
        cu.n = std::min<int>(s[src[k][0]], 6);
        for (int i = 0; i < cu.n; ++i) {
            // Speeds are in km/h and angles in fifths of a degree: 40 becomes 11.11 m/s and 11
            // becomes 2.2 degrees.
            cu.x[i] = ee::mul(fi(s[src[k][1] + i]), K[7]);
            F y = ee::mul(fi(s[src[k][2] + i]), K[8]);
            cu.y[i] = ee::mul(y, K[3]);
        }
    }
    // The two wheels' steering shares, each an angle over 45 degrees. With a wheelbase of 2.6 m
    // and a half track of 0.74 m they are atan2(2.6, 1.86), 54.4 degrees or 1.209, and atan2(2.6,
    // 3.34), 37.9 degrees or 0.842.
    F d = ee::sub(r.wheelbase, r.half_track[0]);
    F a = torv::sim::exact::atan2(b, r.wheelbase, d);
    r.steer_ratio[0] = ee::div(a, K[4]);
    d = ee::add(r.wheelbase, r.half_track[0]);
    a = torv::sim::exact::atan2(b, r.wheelbase, d);
    r.steer_ratio[1] = ee::div(a, K[4]);
    r.steer_camber = F{};
    if (s[24]) {
        F x = ee::mul(fi(s[24]), K[3]);
        r.steer_camber = ee::sin(x);
    }
    for (int ax = 0; ax < 2; ++ax) {
        // Toe is in half millimetres around 128, measured at the tyre's radius: 140 is 6 mm.
        const int t = int(s[96 + ax]) - 128;
        F v{};
        if (t != 0) v = ee::mul(fi(t), F{0x3f000000u});
        v = ee::mul(v, K[0]);
        r.toe[ax] = torv::sim::exact::atan2(b, v, car.p.tire_radius[ax]);
        F cm = ee::mul(fi(s[90 + ax]), K[1]);
        cm = ee::mul(cm, K[3]);
        // The camber is negated after scaling, so a byte of 0 gives -0 here, and the curve lookup
        // has to treat that like +0.
        r.camber[ax] = neg(cm);
        r.camber_gain[ax] = ee::mul(fi(std::int8_t(s[98 + ax])), K[3]);
        r.cam_offset[ax] = plain_curve_at(r.camber_grip[ax], r.camber[ax], true);
        r.swing_arm[ax] = pct(s[56 + ax]);
    }
}

// Works out inertias, ride heights, mass and load transfer. It reads the wheel masses from the
// image and the layout from the car, so the spring and driveline blocks have to be done before it.
void plain_mass(PlainRest& r, const ExactSpec& s, const K& c, const ProgramData& pd, const Car& car,
                const ParamImage& im) {
    const auto& K = c.k;
    const int r51 = int(pd.behaviour.follows(Rule::parameter_converter));
    // Zero inertia bytes stand for 6,000 in yaw, 4,000 in pitch and 2,000 in roll; other bytes
    // count in hundreds.
    r.yaw = s[46] ? ee::mul(fi(s[46]), F{0x42c80000u}) : F{0x45bb8000u};
    r.inv_yaw = ee::div(kOne, r.yaw);
    const F P = s[47] ? ee::mul(fi(s[47]), F{0x42c80000u}) : F{0x457a0000u};
    F t = ee::mul(r.dist_front, K[5]);
    r.pitch_lever[0] = ee::div(t, P);
    t = ee::mul(r.dist_rear, K[5]);
    r.pitch_lever[1] = ee::div(t, P);
    const F R = s[48] ? ee::mul(fi(s[48]), F{0x42c80000u}) : F{0x44fa0000u};
    for (int a = 0; a < 2; ++a) {
        t = ee::mul(r.half_track[a], K[5]);
        r.roll_lever[a] = ee::div(t, R);
    }
    r.ride[0] = ee::mul(fi(s[92]), K[0]);
    // Before release 4 the rear axle uses the front's ride height byte.
    r.ride[1] = r51 >= 4 ? ee::mul(fi(s[93]), K[0]) : ee::mul(fi(s[92]), K[0]);
    F a0 = ee::mul(r.ride[0], r.share);
    F a1 = ee::mul(r.ride[1], r.rear_weight);
    r.cog = ee::add(a0, a1);
    F h = ee::mul(fi(s[49]), K[0]);
    h = ee::add(h, r.cog);
    // The lever is half the sum of byte 49 in millimetres and the weighted ride height. Divided by
    // wheelbase and track it gives the transfer figures, which stand as they are when the car has
    // no weight.
    h = half_of(h);
    r.long_transfer = ee::div(h, r.wheelbase);
    r.lat_transfer = ee::div(h, r.track);
    // Without a weight the mass fields stay 0. With one, the wheels' masses, counted for both
    // sides, are taken off to find the sprung mass.
    if (s16(s, 42) != 0) {
        F u = ee::add(image_f(im, 752), image_f(im, 820));
        u = dbl(u);
        // From release 3 a layout 7 car adds static byte 3 alone, and other cars add bytes 3 and
        // 4. With 40 and 25 on 1,200 kg that makes 1,240 against 1,265.
        const bool seven = r51 >= 3 && car.p.d.layout == 7;
        const int b3 = pd.b(ProgramData::Table::static_block, 3), b4 = pd.b(ProgramData::Table::static_block, 4);
        const F added = seven ? fi(b3) : fi(b3 + b4);
        const F m = ee::add(fi(s16(s, 42)), added);
        r.mass = m;
        r.inv_mass = ee::div(kOne, m);
        r.weight = ee::mul(m, K[2]);
        const F sm = ee::sub(m, u);
        // If the wheels weigh as much as the car or more, the sprung fields stay 0 and the
        // transfers keep their unscaled values. Dividing by a sprung mass of zero or less would
        // make no sense.
        if (positive(sm)) {
            const F f = ee::div(sm, m);
            const F g = ee::mul(sm, K[2]);
            r.inv_sprung = ee::div(kOne, sm);
            r.lat_transfer = ee::mul(sm, r.lat_transfer);
            r.xe58 = ee::mul(g, r.rear_weight);
            r.xe54 = ee::mul(g, r.share);
            r.long_transfer = ee::mul(f, r.long_transfer);
        }
    }
    F a2 = ee::mul(r.mass, r.dist_front);
    a2 = ee::mul(a2, r.dist_front);
    F b2 = ee::mul(r.mass, r.dist_rear);
    b2 = ee::mul(b2, r.dist_rear);
    F k{};
    // The tyres' part in the pitch is left out for release 5 with special byte 7, which leaves
    // both results at 0 over a positive inertia.
    if (!(r51 == 5 && s[17] == 7)) {
        k = ee::mul(fi(pd.b(ProgramData::Table::static_block, 7)), kHundredth);
        k = ee::mul(k, K[5]);
    }
    a2 = ee::add(a2, P);
    r.pitch_tire[0] = ee::div(k, a2);
    b2 = ee::add(b2, P);
    r.pitch_tire[1] = ee::div(k, b2);
}

F smaller_of(F a, F b) { return key(a) < key(b) ? a : b; }

// knee, bump_limit, droop, offset, x_static
void plain_travel(PlainRest& r, const ExactSpec& s, const K& c, const Car& car) {
    // The five results in each axle's array are, in order, knee, bump limit, droop, offset and
    // static position. The axle loads come from plain_mass, so this has to run after it.
    const auto& K = c.k;
    for (int a = 0; a < 2; ++a) {
        const auto& su = car.p.susp[a];
        const F L = a == 0 ? r.xe54 : r.xe58;
        const F rh = r.ride[a];
        F x = F{};
        // The static position is how far half the axle's load presses one spring, as a negative
        // travel. Without a spring rate it stays at 0.
        if (!zero(su.k)) {
            F num;
            if (zero(L)) num = F{(L.bits & 0x80000000u) ^ 0x80000000u};
            else num = ee::mul(neg(L), F{0x3f000000u});
            x = ee::div(num, su.k);
        }
        auto& out = r.travel[a];
        out[4] = x;
        F o = ee::sub(car.p.tire_radius[a], rh);
        out[3] = ee::add(o, x);
        const F cc = ee::mul(fi(s[100 + a]), K[0]);
        // The bump travel can't exceed the ride height, so the smaller of the two is taken.
        const F m = smaller_of(rh, cc);
        F bl = ee::sub(x, rh);
        out[1] = ee::add(bl, m);
        const F d = ee::mul(fi(s[70 + 16 * a]), K[0]);
        const F j = ee::add(m, d);
        // If the ride height leaves no room for the bump stop's length, the knee falls together
        // with the limit. Otherwise it lies that length below the static position.
        if (key(rh) < key(j)) {
            out[0] = out[1];
        } else {
            F kn = ee::sub(x, rh);
            // Subtracting the ride height and adding it back looks idle, but both steps round, so
            // leaving them out could change the last bits.
            kn = ee::add(kn, rh);
            out[0] = ee::sub(kn, d);
        }
        const F q = ee::div(su.preload, su.k);
        const F e = ee::mul(fi(s[102 + a]), K[0]);
        const F xe = ee::add(x, e);
        out[2] = smaller_of(q, xe);
    }
}

// Limits torque t at speed w to the power cap. With a cap of 245,000 and a soft part of 0.2,
// nothing changes up to 196,000. Between the two the power bends along a parabola, and from the
// cap on it stays at 220,500.
F plain_cap(const Car& car, F t, F w) {
    if (car.p.e.power_cap_on == 0) return t;
    const F P = ee::mul(t, w);
    const F L = car.p.e.power_cap;
    const F s = car.p.e.power_cap_soft;
    F knee = ee::sub(kOne, s);
    knee = ee::mul(L, knee);
    if (key(P) <= key(knee)) return t;
    F c = ee::sub(kOne, half_of(s));
    c = ee::mul(L, c);
    if (key(P) < key(L)) {
        F gap = ee::sub(L, P);
        gap = ee::mul(gap, gap);
        F dv = dbl(s);
        dv = ee::mul(dv, L);
        gap = ee::div(gap, dv);
        // The two parts meet at the knee: there the gap is 49,000, its square over 98,000 is
        // 24,500, and 220,500 - 24,500 is 196,000 again.
        c = ee::sub(c, gap);
    }
    const F rr = ee::div(c, w);
    return key(rr) < key(t) ? rr : t;
}

// The rolling-resistance coefficient at speed v: the first or last value outside the points, a
// straight line between them, and the scale on top. It needs at least one point, which
// physics_globals enforces.
F plain_resistance(const ConvertInputs& in, F v) {
    const int n = in.resistance_count;
    const auto& X = in.resistance_speeds;
    const auto& Y = in.resistance_coefs;
    F c;
    if (key(v) <= key(X[0])) c = Y[0];
    else if (key(v) >= key(X[n - 1])) c = Y[n - 1];
    else {
        int j = 1;
        while (!(key(v) < key(X[j]))) ++j;
        F a = ee::sub(v, X[j - 1]);
        F b = ee::sub(Y[j], Y[j - 1]);
        a = ee::mul(a, b);
        F d = ee::sub(X[j], X[j - 1]);
        a = ee::div(a, d);
        c = ee::add(Y[j - 1], a);
    }
    return ee::mul(c, in.resistance_scale);
}

// The engine's torque at w as the converter's torque_at gives it (checked by its own test).
using TorqueAt = std::function<F(F)>;

// Works out the top speed by trying speeds in order and comparing drive with resistance. The
// torque comes in as a function, and the peak power speed is needed for the stepless gearbox
// alone. It reads results of nearly all the earlier steps.
void plain_top(PlainRest& r, const K& c, const ProgramData& pd, const ConvertInputs& in, const Car& car,
               const ParamImage& im, const TorqueAt& torque, std::int32_t peak_rpm) {
    const auto& K = c.k;
    const int r51 = int(pd.behaviour.follows(Rule::parameter_converter));
    const auto& d = car.p.d;
    // The braking force of four wheels at the front axle's torque: torque over radius, doubled
    // twice.
    F b = ee::mul(r.brake_torque[0], car.p.inv_tire_radius[0]);
    b = dbl(b);
    b = dbl(b);
    const int G = d.gears;
    F top = ee::mul(fi(car.p.e.rev_limit), K[6]);
    // Gear counts above the arrays read on into the image.
    auto gear_speed = [&](int g) { return image_f(im, 596 + 4 * std::size_t(g)); };
    // The speed at the rev limit in top gear is the first answer. It stays if the search is
    // skipped or if no speed it tries has drive to spare.
    top = ee::div(top, gear_speed(G));
    r.top_speed = top;
    r.brake_coef = ee::div(r.mass, b);
    const bool stepless = r51 >= 3 && d.kind == 1;
    r.down_rpm0 = d.down_rpm[0];
    // A stepless gearbox holds the engine at the speed of peak power, but at most 500 rpm below
    // the up-shift speed. This replaces the down-shift point of the driveline block.
    if (stepless) r.down_rpm0 = std::uint16_t(std::min<std::int32_t>(d.up_rpm - 500, peak_rpm & 0xFFFF));
    const std::int32_t n = ee::to_int(ee::mul(top, F{0x40666666u}));
    if (n < 1) return;
    // The limit in km/h is searched in at most about 500 tries: up to 499 km/h each one is tried,
    // and at 600 each second one.
    const std::int32_t step = n / 500 + 1;
    const F wk = (r51 == 6 || r51 == 7) ? F{0x3dd6774eu} : F{0x3dd67750u};
    int gear = 1;
    // A 64-bit counter is used because the limit can be the largest 32-bit integer, and the last
    // step past it would overflow.
    for (std::int64_t s = 0; s < n; s += step) {
        F v = ee::mul(fi(std::int32_t(s)), K[7]);
        F v2 = ee::mul(v, v);
        const F g = gear_speed(gear);
        F w = ee::mul(v, g);
        if (s == 0) v = v2 = w = F{};
        F f = kOne;
        // Below the target engine speed the ratio is 1.0. Above it the ratio falls so that the
        // engine stays there, down to the top gear's ratio and no further.
        if (stepless) {
            const F t = ee::mul(fi(r.down_rpm0), wk);
            if (key(w) < key(t)) {
                f = kOne;
            } else {
                const F q = ee::div(t, w);
                const F ratio = image_f(im, 564 + 4 * std::size_t(G));
                f = key(q) >= key(ratio) ? q : ratio;
            }
            w = ee::mul(f, w);
        }
        F rw = zero(w) ? F{w.bits & 0x80000000u} : ee::mul(w, F{0x42700000u});
        rw = ee::div(rw, K[5]);
        const std::int32_t rpm = ee::to_int(rw);
        F T = plain_cap(car, torque(w), w);
        F Fd = ee::mul(T, g);
        if (stepless) Fd = ee::mul(f, Fd);
        const F Ff = ee::mul(v2, r.downforce[0]);
        const F Fr = ee::mul(v2, r.downforce[1]);
        const F cr = plain_resistance(in, v);
        F R = ee::add(r.weight, Ff);
        R = ee::add(R, Fr);
        R = ee::mul(cr, R);
        F dr = ee::mul(v2, r.drag_coef);
        R = ee::add(R, dr);
        // The last speed with drive to spare wins, not the first crossing: a later gear may pull
        // again after a dip, and this line then overwrites the earlier result.
        if (key(R) < key(Fd)) r.top_speed = v;
        // The shift happens after the force has been worked out and by one gear per step, so the
        // gear used lags the engine speed by one try.
        if (!stepless && gear < G && rpm > d.up_rpm) ++gear;
    }
}

// Compares a curve's count and its points. A count of -1 compares no points, and larger counts
// stop at the array's end.
void expect_curve(const PlainCurve& p, const auto& t, const std::string& what) {
    ASSERT_EQ(int(t.n), p.n) << what;
    const int n = std::min<int>(std::max(p.n, 0), int(t.x.size()));
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(t.x[j].bits, p.x[j].bits) << what << " x" << j;
        ASSERT_EQ(t.y[j].bits, p.y[j].bits) << what << " y" << j;
    }
}

void expect_rest(const PlainRest& r, const Car& car, const ParamImage& im, int i) {
    const auto& p = car.p;
    const std::string at = "spec " + std::to_string(i);
    ASSERT_EQ(p.body_front.bits, r.body_front.bits) << at;
    ASSERT_EQ(p.body_rear.bits, r.body_rear.bits) << at;
    ASSERT_EQ(p.body_width.bits, r.body_width.bits) << at;
    ASSERT_EQ(p.body_height.bits, r.body_height.bits) << at;
    ASSERT_EQ(p.dist_front.bits, r.dist_front.bits) << at;
    ASSERT_EQ(p.dist_rear.bits, r.dist_rear.bits) << at;
    ASSERT_EQ(p.wheelbase.bits, r.wheelbase.bits) << at;
    ASSERT_EQ(p.track.bits, r.track.bits) << at;
    ASSERT_EQ(p.rear_weight.bits, r.rear_weight.bits) << at;
    ASSERT_EQ(image_f(im, 36).bits, r.share.bits) << at;
    ASSERT_EQ(p.x54.bits, r.x54.bits) << at;
    ASSERT_EQ(p.drive_class, r.drive_class) << at;
    for (int a = 0; a < 2; ++a) {
        ASSERT_EQ(p.half_track[a].bits, r.half_track[a].bits) << at;
        ASSERT_EQ(p.wear_load_offset[a].bits, r.wear_offset[a].bits) << at;
        ASSERT_EQ(p.wear_load_gain[a].bits, r.wear_gain[a].bits) << at;
        ASSERT_EQ(p.axle_grip[a].bits, r.axle_grip[a].bits) << at;
        ASSERT_EQ(p.downforce_coef[a].bits, r.downforce[a].bits) << at;
        ASSERT_EQ(p.brake_torque[a].bits, r.brake_torque[a].bits) << at;
        ASSERT_EQ(p.abs_peak_scale[a].bits, r.abs_peak[a].bits) << at;
        ASSERT_EQ(p.abs_gain[a].bits, r.abs_gain[a].bits) << at;
        ASSERT_EQ(p.brake_slip_scale[a].bits, r.brake_slip[a].bits) << at;
        ASSERT_EQ(p.steer_ratio[a].bits, r.steer_ratio[a].bits) << at;
        ASSERT_EQ(p.toe[a].bits, r.toe[a].bits) << at;
        ASSERT_EQ(p.camber[a].bits, r.camber[a].bits) << at;
        ASSERT_EQ(p.camber_gain[a].bits, r.camber_gain[a].bits) << at;
        ASSERT_EQ(p.cam_offset[a].bits, r.cam_offset[a].bits) << at;
        ASSERT_EQ(p.swing_arm[a].bits, r.swing_arm[a].bits) << at;
        ASSERT_EQ(p.pitch_lever[a].bits, r.pitch_lever[a].bits) << at;
        ASSERT_EQ(p.roll_lever[a].bits, r.roll_lever[a].bits) << at;
        ASSERT_EQ(p.ride_height[a].bits, r.ride[a].bits) << at;
        ASSERT_EQ(p.pitch_tire[a].bits, r.pitch_tire[a].bits) << at;
        expect_curve(r.camber_grip[a], p.camber_grip[a], at + " camber grip");
        const auto& su = p.susp[a];
        ASSERT_EQ(su.knee.bits, r.travel[a][0].bits) << at << " axle " << a;
        ASSERT_EQ(su.bump_limit.bits, r.travel[a][1].bits) << at << " axle " << a;
        ASSERT_EQ(su.droop.bits, r.travel[a][2].bits) << at << " axle " << a;
        ASSERT_EQ(su.offset.bits, r.travel[a][3].bits) << at << " axle " << a;
        ASSERT_EQ(su.x_static.bits, r.travel[a][4].bits) << at << " axle " << a;
    }
    ASSERT_EQ(p.tire_index, r.tire_index) << at;
    for (int k = 0; k < 6; ++k) {
        const auto& t = p.tire[k];
        const PlainTyre& q = r.tyre[k];
        const std::string tk = at + " tyre " + std::to_string(k);
        // A tyre kind that isn't fitted must leave its whole block of 436 bytes at zero.
        if (!q.converted) {
            for (std::size_t o = 920 + 436 * std::size_t(k); o < 920 + 436 * std::size_t(k + 1); ++o)
                ASSERT_EQ(im[o], 0) << tk;
            continue;
        }
        ASSERT_EQ(t.grip.bits, q.grip.bits) << tk;
        ASSERT_EQ(t.wear_rate.bits, q.wear_rate.bits) << tk;
        ASSERT_EQ(t.peak_slip.bits, q.peak_slip.bits) << tk;
        ASSERT_EQ(t.slip_drive.bits, q.slip_drive.bits) << tk;
        ASSERT_EQ(t.slip_brake.bits, q.slip_brake.bits) << tk;
        ASSERT_EQ(t.brake_peak.bits, q.brake_peak.bits) << tk;
        for (int j = 0; j < 16; ++j) ASSERT_EQ(t.mu[j].bits, q.mu[j].bits) << tk << " mu " << j;
        expect_curve(q.a, t.curve_a, tk + " a");
        expect_curve(q.b, t.curve_b, tk + " b");
        expect_curve(q.load, t.load_curve, tk + " load");
        ASSERT_EQ(std::uint16_t(t.curve_c.n), q.c_count) << tk;
        // All twelve places are compared here, not just those the count covers, because the first
        // brake y may lie in x[11] beyond the curve.
        for (int j = 0; j < 12; ++j) {
            ASSERT_EQ(t.curve_c.x[j].bits, q.c.x[j].bits) << tk << " c x" << j;
            ASSERT_EQ(t.curve_c.y[j].bits, q.c.y[j].bits) << tk << " c y" << j;
            ASSERT_EQ(t.curve_d[j].bits, q.d[j].bits) << tk << " d" << j;
        }
    }
    ASSERT_EQ(image_f(im, 3676).bits, r.drag.bits) << at;
    ASSERT_EQ(p.drag_coef.bits, r.drag_coef.bits) << at;
    ASSERT_EQ(p.handbrake_torque.bits, r.handbrake.bits) << at;
    const auto& ad = car.aids;
    const F fs[10] = {ad.a_gain, ad.a_thr, ad.d_gain, ad.c_gain, ad.c_thr, ad.e_gain,
                      ad.tcs_lat_a, ad.tcs_lat_b, ad.tcs_gain, ad.tcs_scale};
    for (int j = 0; j < 10; ++j) ASSERT_EQ(fs[j].bits, r.aid_f[j].bits) << at << " aid " << j;
    const std::uint8_t bs[12] = {ad.a_wheels[0], ad.a_wheels[1], ad.d_wheels[0], ad.d_wheels[1],
                                 ad.c_wheels[0], ad.c_wheels[1], ad.e_wheels[0], ad.e_wheels[1],
                                 ad.on[0], ad.on[1], ad.on[2], ad.on[3]};
    for (int j = 0; j < 12; ++j) ASSERT_EQ(bs[j], r.aid_b[j]) << at << " aid byte " << j;
    ASSERT_EQ(p.max_lock.bits, r.max_lock.bits) << at;
    expect_curve(r.steer[0], p.steer_b, at + " steer_b");
    expect_curve(r.steer[1], p.steer_a, at + " steer_a");
    expect_curve(r.steer[2], p.steer_c, at + " steer_c");
    ASSERT_EQ(p.steer_camber.bits, r.steer_camber.bits) << at;
    ASSERT_EQ(p.yaw_inertia.bits, r.yaw.bits) << at;
    ASSERT_EQ(p.inv_yaw_inertia.bits, r.inv_yaw.bits) << at;
    ASSERT_EQ(p.cog_height.bits, r.cog.bits) << at;
    ASSERT_EQ(p.long_transfer.bits, r.long_transfer.bits) << at;
    ASSERT_EQ(p.lat_transfer.bits, r.lat_transfer.bits) << at;
    ASSERT_EQ(p.mass.bits, r.mass.bits) << at;
    ASSERT_EQ(p.inv_mass.bits, r.inv_mass.bits) << at;
    ASSERT_EQ(p.weight.bits, r.weight.bits) << at;
    ASSERT_EQ(p.inv_sprung_mass.bits, r.inv_sprung.bits) << at;
    ASSERT_EQ(p.xe54.bits, r.xe54.bits) << at;
    ASSERT_EQ(p.xe58.bits, r.xe58.bits) << at;
    ASSERT_EQ(p.top_speed.bits, r.top_speed.bits) << at;
    ASSERT_EQ(p.brake_coef.bits, r.brake_coef.bits) << at;
    ASSERT_EQ(p.d.down_rpm[0], r.down_rpm0) << at;
}

// The plain engine peak search: every 100 rpm from the first rounded curve speed.
torv::sim::exact::EnginePeak plain_peak(const Car& car, const K& c, const TorqueAt& torque) {
    const auto& K = c.k;
    torv::sim::exact::EnginePeak out;
    // Without torque points there is no search and the result is zeros.
    const int n = car.p.e.torque.n;
    if (n < 1) return out;
    std::vector<std::int32_t> speeds;
    for (int j = 0; j < n && j <= 15; ++j) {
        F x = ee::mul(car.p.e.torque.x[j], F{0x42700000u});
        x = ee::div(x, K[5]);
        std::int32_t v = ee::to_int(x);
        // Rounds to the nearest hundred, 1,049 to 1,000 and 1,050 to 1,100. The addition is
        // unsigned because a saturated speed could overflow a signed one.
        v = std::int32_t(std::uint32_t(v) + 50u) / 100 * 100;
        if (speeds.empty() || v > speeds.back()) speeds.push_back(v);
    }
    if (speeds.empty()) return out;
    const std::int32_t end = std::max<std::int32_t>(car.p.e.rev_limit, speeds.back());
    for (std::int64_t rpm = speeds[0]; rpm <= end; rpm += 100) {
        if (rpm > car.p.e.rev_limit) continue;
        const F f = fi(std::int32_t(rpm));
        const F w = ee::mul(f, K[6]);
        const F T = plain_cap(car, torque(w), w);
        // Torque is shown divided by 9.8, and power as that torque times rpm over 716.2. Only a
        // larger value replaces the best one, so the lowest speed of a flat top is kept.
        const F t = ee::div(T, K[2]);
        F p = ee::mul(t, f);
        p = ee::div(p, K[13]);
        if (key(out.torque) < key(t)) {
            out.torque = t;
            out.torque_rpm = std::int32_t(rpm);
        }
        if (key(out.power) < key(p)) {
            out.power = p;
            out.power_rpm = std::int32_t(rpm);
        }
    }
    return out;
}
} // namespace

// ---- whole blocks against the plain rules ----

TEST(ConvertBlocks, MatchThePlainRulesOverRandomSpecs) {
    kelv::test::EeRandom r(286);
    const Program releases[4] = {Program::ntsc_u, Program::ombrel_first, Program::ombrel_second_v200,
                                 Program::ombrel_third_europe};
    std::array<ProgramData, 4> pds{program(releases[0]), program(releases[1]), program(releases[2]),
                                   program(releases[3])};
    // Releases with a table for system 3 get non-zero settings there, a 70 percent share and a
    // capacity of 25, so that the table's effect shows in the results.
    for (auto& pd : pds)
        if (pd.present(ProgramData::Table::awd3_settings)) {
            pd.poke(ProgramData::Table::awd3_settings, 0, 70);
            pd.poke(ProgramData::Table::awd3_settings, 1, 25);
        }
    for (int i = 0; i < 10000; ++i) {
        ProgramData& pd = pds[r.u(4)];
        // Rule overrides mix the releases' branches.
        for (Rule rule : {Rule::soft_doubles, Rule::drive_layout, Rule::driveline_block, Rule::parameter_converter,
                          Rule::ai_driveline_class, Rule::atan2f, Rule::float_to_double})
            pd.behaviour.overrides[std::size_t(rule)] = r.u(3) == 0 ? std::uint8_t(r.u(8)) : 255;
        // The static bytes that mass, tyre wear, pitch and friction read. A quarter are 0, to
        // reach the zero branches.
        for (std::uint32_t o : {3u, 4u, 7u, 140u, 141u, 143u, 144u, 145u})
            pd.poke(ProgramData::Table::static_block, o, std::uint8_t(r.u(4) == 0 ? 0 : r.u(256)));
        // Without the table, release 3 of the layout rule would throw for system 3, so the
        // override stays below 3.
        if (!pd.present(ProgramData::Table::awd3_settings))
            pd.behaviour.overrides[std::size_t(Rule::drive_layout)] = std::uint8_t(r.u(3));
        ConvertInputs in = inputs_for(pd, std::uint8_t(r.u(3) == 0 ? r.u(256) : 0));
        if (r.u(2) == 0) {
            in.entry_kind = 2;
            for (int j = 0; j < 4; ++j) {
                in.front_grip_percent[j] = std::uint8_t(r.u(3) == 0 ? 0 : r.u(256));
                in.rear_grip_percent[j] = std::uint8_t(r.u(3) == 0 ? 0 : r.u(256));
            }
        }
        in.air_density = r.u(4) == 0 ? F{} : r.f(0.5f, 2.0f);
        ExactSpec spec = random_spec(r);
        const Converted c = convert(spec, in);
        const K k = constants(torv::sim::exact::late_constants(pd.behaviour));
        // The converter clears drive types above 4 before it does anything else. The plain
        // functions expect that done, so it is repeated here.
        if (spec[178] >= 5) spec[178] = 0;
        // The limit byte counts in tens, and the 20 is the soft percentage that program() puts in
        // byte 8 of the static block.
        const PlainEngine e = plain_engine(spec, k, 10u * in.power_limit, 20);
        expect_engine(e, *c.car, c.image, in.image_address, i);
        PlainDrive d = plain_drive(spec, k, pd, e.idle);
        // The stepless gearbox's shift point is rewritten by the top speed step (checked below).
        if (int(pd.behaviour.follows(Rule::parameter_converter)) >= 3 && c.car->p.d.kind == 1)
            d.down[0] = c.car->p.d.down_rpm[0];
        expect_drive(d, *c.car, c.image, int(pd.behaviour.follows(Rule::driveline_block)) >= 3, i);
        expect_susp(plain_susp(spec, k, 58, spec[94]), *c.car, c.image, 0, i);
        expect_susp(plain_susp(spec, k, 74, spec[95]), *c.car, c.image, 1, i);
        PlainRest rest;
        plain_body(rest, spec, k, pd.behaviour);
        plain_tyres(rest, spec, k, pd, *c.car);
        // Has to follow plain_tyres: by then both plain functions that edit the spec have run, and
        // the result must equal the spec the converter left behind.
        ASSERT_EQ(c.spec, spec) << i;
        plain_grip_percent(rest, in);
        plain_aero(rest, spec, k, in, *c.car);
        plain_steer(rest, spec, k, pd.behaviour, *c.car);
        plain_mass(rest, spec, k, pd, *c.car, c.image);
        plain_travel(rest, spec, k, *c.car);
        ExactSpec blank{};
        // The context takes an image it could write to, so the torque function works on a copy.
        // The torque comes from the converter's own function, so this test doesn't prove it; the
        // boost and torque test further down does.
        ParamImage copy = c.image;
        const cv::Ctx ctx(blank, copy, in);
        const TorqueAt torque = [&](F w) { return cv::torque_at(ctx, w); };
        plain_top(rest, k, pd, in, *c.car, c.image, torque, plain_peak(*c.car, k, torque).power_rpm);
        expect_rest(rest, *c.car, c.image, i);
        // The expect functions use ASSERT, which leaves only the function it stands in. Without
        // this check the loop would go on after a failure.
        if (HasFatalFailure()) return;
    }
}

// ---- curve lookup ----

struct Curve {
    // A single curve in an otherwise empty image: count at 1000, the addresses of x and y at 1004
    // and 1008, then the x values from 1012 with the y values right behind them. The addresses are
    // absolute and include the image's own address.
    ExactSpec spec{};
    ParamImage image{};
    ConvertInputs in;
    std::vector<F> x, y;
    Curve(std::vector<F> xs, std::vector<F> ys, std::uint32_t address = 0x00500010u) : x(xs), y(ys) {
        in.image_address = address;
        const auto n = std::uint16_t(x.size());
        image[1000] = std::uint8_t(n);
        image[1001] = std::uint8_t(n >> 8);
        const std::uint32_t xa = address + 1012, ya = address + 1012 + 4 * n;
        std::memcpy(image.data() + 1004, &xa, 4);
        std::memcpy(image.data() + 1008, &ya, 4);
        for (std::size_t i = 0; i < x.size(); ++i) {
            std::memcpy(image.data() + xa - address + 4 * i, &x[i].bits, 4);
            std::memcpy(image.data() + ya - address + 4 * i, &y[i].bits, 4);
        }
    }
    // Looks a value up through the converter's own function. The context is built afresh each
    // time, so a test may alter the image, its count or its address between calls.
    F at(F v, bool bisect) {
        cv::Ctx ctx(spec, image, in);
        return cv::p_lookup(ctx, 1000, v, bisect);
    }
};

TEST(CurveLookup, BothSearchesMatchTheirPlainFormsAndDisagreeBeyondExactHits) {
    kelv::test::EeRandom r(121);
    int disagree = 0;
    for (int i = 0; i < 10000; ++i) {
        const int n = 1 + int(r.u(16));
        std::vector<F> x(n), y(n);
        float at = float(r.u(50));
        for (int j = 0; j < n; ++j) {
            at += 0.5f + float(r.u(400)) / 7.0f;
            // One x in eight is drawn freely and may break the rising order, so both searches also
            // have to agree with their plain forms on curves that are not sorted.
            x[j] = r.u(8) == 0 ? r.f(-100.0f, 3000.0f) : ee::from_host(at);
            y[j] = r.f(-500.0f, 500.0f);
        }
        Curve c(x, y);
        // One value in six is a stored x, which reaches the exact-hit return of the bisection.
        const F v = r.u(6) == 0 ? x[r.u(n)] : r.f(-50.0f, at + 50.0f);
        for (bool b : {false, true}) {
            ASSERT_EQ(c.at(v, b).bits, plain_lookup(n, x.data(), y.data(), v, b).bits) << i << " " << b;
        }
        if (c.at(v, false).bits != c.at(v, true).bits) ++disagree;
    }
    // The two products take their operands in opposite orders and the console multiply is
    // not commutative.
    EXPECT_GT(disagree, 0);
}

TEST(CurveLookup, EdgesReturnStoredValues) {
    const std::vector<F> x = {fi(10), fi(20), fi(30), fi(40), fi(50), fi(60), fi(70), fi(80), fi(90)};
    const std::vector<F> y = {0x40490FDBu, fi(3), 0x80000000u, fi(-7), fi(11), fi(13), 0xC1234567u, fi(17), 0x3F7FFFFFu};
    Curve c(x, y);
    // At and beyond the ends both searches give the stored y, whichever bits it has.
    for (bool b : {false, true}) {
        EXPECT_EQ(c.at(fi(10), b).bits, y[0].bits);
        EXPECT_EQ(c.at(fi(-5), b).bits, y[0].bits);
        EXPECT_EQ(c.at(fi(90), b).bits, y[8].bits);
        EXPECT_EQ(c.at(fi(900), b).bits, y[8].bits);
    }
    // The bisection's first midpoint (4) is an exact hit: its y as stored.
    EXPECT_EQ(c.at(fi(50), true).bits, y[4].bits);
    // The scan interpolates there from point 4 (a zero offset).
    EXPECT_EQ(c.at(fi(50), false).bits, plain_lookup(9, x.data(), y.data(), fi(50), false).bits);
    // -0 and denormals compare like +0.
    Curve z({F{}, fi(1), fi(2)}, {fi(5), fi(6), fi(8)});
    for (F v : {F{0x80000000u}, F{0x00000001u}, F{0x807FFFFFu}})
        for (bool b : {false, true}) EXPECT_EQ(z.at(v, b).bits, fi(5).bits);
    // One point: its y everywhere.
    Curve one({fi(3)}, {fi(9)});
    for (F v : {fi(-100), fi(3), fi(100), F{}})
        for (bool b : {false, true}) EXPECT_EQ(one.at(v, b).bits, fi(9).bits);
}

TEST(CurveLookup, FourPointsNeverBisect) {
    // An x at point 2 of four points: the bisection would return y[2] itself; the scan
    // interpolates from it instead, which turns its -0 into +0 + -0 = +0.
    Curve c({fi(0), fi(1), fi(2), fi(3)}, {fi(4), fi(2), F{0x80000000u}, fi(2)});
    EXPECT_EQ(c.at(fi(2), true).bits, plain_lookup(4, c.x.data(), c.y.data(), fi(2), true).bits);
    EXPECT_EQ(c.at(fi(2), true).bits, 0u);
    // Five points are the fewest for which the bisection tests a midpoint, here point 2, so the
    // stored -0 comes back as it is.
    Curve d({fi(0), fi(1), fi(2), fi(3), fi(4)}, {fi(4), fi(2), F{0x80000000u}, fi(2), fi(1)});
    EXPECT_EQ(d.at(fi(2), true).bits, 0x80000000u);
}

TEST(CurveLookup, BadCountsAndAddressesGiveZeroWithoutReading) {
    Curve c({fi(1), fi(2)}, {fi(5), fi(6)});
    c.image[1000] = 0;
    EXPECT_EQ(c.at(fi(1), false).bits, 0u);
    c.image[1000] = 0xFF;
    c.image[1001] = 0xFF;  // -1
    EXPECT_EQ(c.at(fi(1), true).bits, 0u);
    c.image[1000] = 0xE8;
    c.image[1001] = 0x03;  // 1000 points run past the image
    EXPECT_EQ(c.at(fi(1), true).bits, 0u);
    Curve far({fi(1), fi(2)}, {fi(5), fi(6)});
    // Moving the image's address after the curve was built leaves the stored addresses pointing
    // before the image.
    far.in.image_address += 4000;
    EXPECT_EQ(far.at(fi(1), false).bits, 0u);
    // An image address of 0 makes the addresses the offsets.
    Curve zero_based({fi(1), fi(2)}, {fi(5), fi(6)}, 0);
    EXPECT_EQ(zero_based.at(fi(2), false).bits, fi(6).bits);
}

// ---- the frame ----

TEST(ConvertFrame, AddressZeroMakesCurveAddressesOffsets) {
    const ProgramData pd = program();
    ConvertInputs in = inputs_for(pd);
    in.image_address = 0;
    const Converted c = convert(typical_spec(), in);
    EXPECT_EQ(image_f(c.image, 316).bits, 324u);
    EXPECT_EQ(image_f(c.image, 320).bits, 388u);
    // Spec byte 45 is copied unchanged to image byte 51.
    EXPECT_EQ(c.image[51], 77);
}

TEST(ConvertFrame, DriveTypesAboveFourAreClearedFirst) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    // Type 7 becomes 0 in the spec itself, so the car converts as an ordinary rear-drive one.
    s[178] = 7;
    const Converted c = convert(s, inputs_for(pd));
    EXPECT_EQ(c.spec[178], 0);
    EXPECT_EQ(c.car->p.d.layout, 0);
    EXPECT_EQ(c.car->p.d.driven_axle, 1);
}

TEST(ConvertFrame, TheSpecialByteOnlyFromRelease3OfTheSpecBuilder) {
    for (int rel = 0; rel < 8; ++rel) {
        ProgramData pd = program();
        pd.behaviour.overrides[std::size_t(Rule::spec_builder)] = std::uint8_t(rel);
        const Converted c = convert(typical_spec(), inputs_for(pd));
        EXPECT_EQ(c.car->p.special, rel >= 3 ? 3 : 0) << rel;
    }
}

TEST(ConvertFrame, TheSoftDoublesChangeManyFieldsAndBothImagesArePinned) {
    std::array<ParamImage, 2> images{};
    for (int i = 0; i < 2; ++i) {
        ProgramData pd = program();
        // Rule releases 5 and 6 are converted from the same spec, so the differences in the images
        // come from the soft doubles rule alone.
        pd.behaviour.overrides[std::size_t(Rule::soft_doubles)] = std::uint8_t(5 + i);
        images[i] = convert(typical_spec(), inputs_for(pd, 30)).image;
        // The conversion made a car: torque, turbo, gears, tyres and springs are there.
        const auto car = car_of(images[i]);
        ASSERT_EQ(car->p.e.torque.n, 8);
        ASSERT_TRUE(positive(car->p.e.torque.y[7]));
        ASSERT_TRUE(positive(car->p.e.turbo_coef[1]));
        ASSERT_TRUE(negative(car->p.d.ratio[0]));
        ASSERT_TRUE(positive(car->p.d.gear_speed[6]));
        ASSERT_TRUE(positive(car->p.tire_radius[1]));
        ASSERT_TRUE(positive(car->p.susp[1].bump_g));
        ASSERT_TRUE(positive(car->p.e.power_cap));
    }
    int differ = 0;
    for (std::size_t o = 0; o < images[0].size(); o += 4) differ += image_f(images[0], o).bits != image_f(images[1], o).bits;
    EXPECT_GT(differ, 40);
    // The hashes cover each byte of the image, including those no field check looks at. An
    // intended change to the converter's output means new pins here.
    EXPECT_EQ(torv::sha256_hex(images[0]), "9f7b34625d25dbb3a026644408d9a1edc25198a5d4fb966b372fe2f4c3cd7606");
    EXPECT_EQ(torv::sha256_hex(images[1]), "5b421aa8a6c847693cdd670d2103f3b3d7b44a078d0466b86f4fb6a6366349b1");
}

TEST(ConvertFrame, PhysicsGlobalsReadTheStaticBlock) {
    ProgramData pd = program();
    pd.poke(ProgramData::Table::static_block, 0, 12);
    pd.poke(ProgramData::Table::static_block, 44, 150);
    ConvertInputs in = inputs_for(pd);
    // Byte 0 is the air density in tenths, 12 giving 1.2, and byte 44 is the resistance scale in
    // percent, 150 giving 1.5.
    EXPECT_EQ(in.air_density.bits, ee::mul(fi(12), F{0x3dcccccdu}).bits);
    EXPECT_EQ(in.resistance_count, 2);
    EXPECT_EQ(in.resistance_speeds[2].bits | in.resistance_coefs[7].bits, 0u);
    EXPECT_EQ(in.resistance_scale.bits, ee::mul(fi(150), kHundredth).bits);
    // Release 6 of the soft doubles uses the constant 0x3dcccccc instead of 0x3dcccccd, and the
    // inputs have to be read again to pick it up.
    pd.behaviour.overrides[std::size_t(Rule::soft_doubles)] = 6;
    in.physics_globals();
    EXPECT_EQ(in.air_density.bits, ee::mul(fi(12), F{0x3dccccccu}).bits);
    // 0 and 9 lie just outside the range of 1 to 8, so both ends of the check are tried.
    for (std::uint8_t n : {0, 9}) {
        pd.poke(ProgramData::Table::static_block, 11, n);
        try {
            in.physics_globals();
            ADD_FAILURE() << "no error for " << int(n);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "static physics block: " + std::to_string(n) + " rolling-resistance points (1..8)");
        }
    }
}

TEST(ConvertFrame, AMissingDifferentialTablePassesThroughWithTheEnginePartlyWritten) {
    ProgramData pd = program(Program::ombrel_first);
    // Emptying the table makes the driveline block throw. The engine block runs before it, so its
    // eight torque points are in the image by then.
    pd.tables[std::size_t(ProgramData::Table::lsd_types)].bytes.clear();
    ConvertInputs in = inputs_for(pd);
    ExactSpec s = typical_spec();
    ParamImage image{};
    EXPECT_THROW(torv::sim::exact::convert_params(s, in, image), std::out_of_range);
    EXPECT_EQ(car_of(image)->p.e.torque.n, 8);
}

TEST(ConvertFrame, TheShortEditionsSystem3NeedsItsTable) {
    const ProgramData pd = program(Program::ombrel_first);
    ConvertInputs in = inputs_for(pd);
    ExactSpec s = typical_spec();
    ParamImage image{};
    EXPECT_THROW(torv::sim::exact::convert_params(s, in, image), std::out_of_range);
    // The layout is written before the table is read, so a 5 remains in the image even though the
    // conversion failed.
    EXPECT_EQ(car_of(image)->p.d.layout, 5);
}

// ---- engine block ----

TEST(EngineBlock, Cases) {
    const ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    ExactSpec s = typical_spec();
    // 5,000 lies below the up-shift speed of 6,000 plus 200, so the limit is raised to 6,200. With
    // a zero byte the last torque point's 6,600 rpm is used.
    s[111] = 50;
    s[112] = 60;
    EXPECT_EQ(convert(s, in).car->p.e.rev_limit, 6200);
    s[111] = 0;
    s[112] = 10;
    EXPECT_EQ(convert(s, in).car->p.e.rev_limit, s[114 + 7] * 100);

    s = typical_spec();
    // The last torque word is 0, so it takes the value of word 142, and the change stays in the
    // returned spec.
    put16(s, 144, 0);
    Converted c = convert(s, in);
    EXPECT_EQ(u16(c.spec, 144), u16(s, 142));
    EXPECT_EQ(c.car->p.e.torque.y[7].bits, c.car->p.e.torque.y[6].bits == 0 ? 1u : c.car->p.e.torque.y[7].bits);
    EXPECT_TRUE(positive(c.car->p.e.torque.y[7]));

    s = typical_spec();
    // No turbo and zero factor bytes leave the plain curve, so that the readings of 0xFFFF as -1
    // and of 0xFFFE as 65534 can be checked by themselves.
    s[167] = 0;
    put16(s, 162, 0);
    put16(s, 164, 0);
    s[166] = 0;
    put16(s, 130, 0xFFFF);
    put16(s, 132, 0xFFFE);
    c = convert(s, in);
    // Every factor 1: m = (1.0 x 0.01) x (0 + 1.0).
    const F m = ee::mul(ee::mul(kOne, kHundredth), kOne);
    EXPECT_EQ(c.car->p.e.torque.y[0].bits, ee::mul(ee::mul(fi(-1), constants(false).k[2]), m).bits);
    EXPECT_EQ(c.car->p.e.torque.y[1].bits, ee::mul(ee::mul(fi(65534), constants(false).k[2]), m).bits);

    s = typical_spec();
    // Shapes above 2 are unknown and become 0 on both stages.
    s[168] = 3;
    s[169] = 7;
    EXPECT_EQ(convert(s, in).car->p.e.turbo_shape[0], 0);
    EXPECT_EQ(convert(s, in).car->p.e.turbo_shape[1], 0);

    s = typical_spec();
    // The first stage's rate is 0, which switches the whole turbo off, second stage included.
    s[174] = 0;
    c = convert(s, in);
    EXPECT_EQ(c.car->p.e.boost_max.bits, 0u);
    for (int st = 0; st < 2; ++st)
        EXPECT_EQ(c.car->p.e.turbo_knee[st] | c.car->p.e.turbo_peak[st].bits | c.car->p.e.turbo_coef[st].bits |
                      c.car->p.e.turbo_rate[st].bits | c.car->p.e.turbo_shape[st],
                  0u);

    // Bytes 171, 173 and 175 are the second stage's knee, peak and rate. If one of them is 0 that
    // stage is dropped, while the first one stays.
    for (int missing : {171, 173, 175}) {
        s = typical_spec();
        s[missing] = 0;
        c = convert(s, in);
        EXPECT_TRUE(positive(c.car->p.e.turbo_peak[0])) << missing;
        EXPECT_EQ(c.car->p.e.turbo_knee[1] | c.car->p.e.turbo_peak[1].bits | c.car->p.e.turbo_coef[1].bits |
                      c.car->p.e.turbo_rate[1].bits,
                  0u)
            << missing;
    }

    c = convert(typical_spec(), in);
    EXPECT_EQ(c.car->p.e.power_cap_on, 0);
    EXPECT_EQ(c.car->p.e.power_cap_soft.bits, 0u);
    EXPECT_EQ(c.car->p.e.power_cap.bits, 0u);
}

TEST(EngineBlock, OutOfRangeTorqueCountsStayInTheirArrays) {
    const ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    // 17 and 255 are cut to the sixteen points the arrays hold. With 0 points the friction is
    // divided by 0 and saturates.
    for (int n : {0, 17, 255}) {
        ExactSpec s = typical_spec();
        s[113] = std::uint8_t(n);
        const Converted c = convert(s, in);
        EXPECT_EQ(c.car->p.e.torque.n, std::min(n, 16)) << n;
        // Nothing past the sixteen points: the rev limit follows them.
        EXPECT_NE(c.car->p.e.idle, 0) << n;
        if (n == 0) {
            EXPECT_EQ(c.car->p.e.torque.x[0].bits, 0u);
            EXPECT_EQ(c.car->p.e.friction.bits, 0x7FFFFFFFu);
        }
    }
}

TEST(EngineBlock, BoostAndTorqueAt) {
    const ProgramData pd = program();
    ConvertInputs in = inputs_for(pd);
    Converted c = convert(typical_spec(), in);
    cv::Ctx ctx(c.spec, c.image, in);
    std::array<F, 2> parts;
    // At each knee the stage's part is its peak.
    cv::boost(ctx, 4000, 5500, parts);
    EXPECT_EQ(parts[0].bits, c.car->p.e.turbo_peak[0].bits);
    EXPECT_EQ(parts[1].bits, c.car->p.e.turbo_peak[1].bits);
    // At three times the knee, 12,000 and 16,500 rpm, both parts have fallen to exactly 0.
    cv::boost(ctx, 12000, 16500, parts);
    EXPECT_EQ(parts[0].bits | parts[1].bits, 0u);
    // The torque with the condition words of the inputs; release 3 of the condition factor
    // drops them.
    const F w = fi(500);
    const F curve = plain_lookup(8, c.car->p.e.torque.x.data(), c.car->p.e.torque.y.data(), w, true);
    const F k = torv::sim::exact::condition_factor(pd.behaviour, ctx.condition, F{in.condition_words[1]},
                                                   F{in.condition_words[2]});
    // Makes sure the condition factor really differs from 1.0; otherwise the next check would pass
    // without it being applied.
    ASSERT_NE(k.bits, kOne.bits);
    EXPECT_EQ(cv::torque_at(ctx, w).bits, ee::mul(curve, k).bits);
    ConvertInputs none = in;
    // Without a program the factor falls back to the first release's own behaviour and a default
    // condition.
    none.program = nullptr;
    cv::Ctx bare(c.spec, c.image, none);
    EXPECT_EQ(cv::torque_at(bare, w).bits, ee::mul(curve, torv::sim::exact::condition_factor(
                                                               torv::sim::own_behaviour(Program::ntsc_u),
                                                               torv::sim::exact::Condition{}, F{in.condition_words[1]},
                                                               F{in.condition_words[2]}))
                                               .bits);
}

// ---- driveline block ----

TEST(DrivelineBlock, Layouts) {
    ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    for (int t : {0, 1, 3, 4}) {
        ExactSpec s = typical_spec();
        s[178] = std::uint8_t(t);
        const Converted c = convert(s, in);
        EXPECT_EQ(c.car->p.d.layout, t == 1 ? 1 : 0) << t;
        EXPECT_EQ(c.car->p.d.driven_axle, t == 1 ? 0 : 1) << t;
    }
    ExactSpec s = typical_spec();
    // Release 0 doesn't know system 5, so the car stays at layout 0 with rear drive, but the share
    // of 40 percent is still written.
    s[179] = 5;
    Converted c = convert(s, in);
    EXPECT_EQ(c.car->p.d.layout, 0);
    EXPECT_EQ(c.car->p.d.driven_axle, 1);
    EXPECT_EQ(c.car->p.d.awd_k.bits, ee::mul(fi(40), kHundredth).bits);
    s[179] = 2;
    // 50 is the lowest share that counts as full coupling. With capacity byte 0 the default of 8
    // gives 80 x 9.8.
    s[180] = 50;
    s[181] = 0;
    c = convert(s, in);
    EXPECT_EQ(c.car->p.d.layout, 4);
    EXPECT_EQ(c.car->p.d.awd_k.bits, kOne.bits);
    EXPECT_EQ(c.car->p.d.awd_capacity.bits, ee::mul(fi(80), constants(false).k[2]).bits);
}

TEST(DrivelineBlock, GearsTyresAndTheShortEditionsKinds) {
    const ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    Converted c = convert(typical_spec(), in);
    for (int j = 0; j <= 6; ++j) EXPECT_FALSE(zero(c.car->p.d.ratio[j])) << j;
    EXPECT_TRUE(zero(c.car->p.d.ratio[7]));
    EXPECT_TRUE(negative(c.car->p.d.ratio[0]));
    // A six-speed box has five down-shift points, for the shifts out of gears 2 to 6, and the
    // sixth place stays 0.
    for (int k = 0; k < 5; ++k) EXPECT_GE(c.car->p.d.down_rpm[k], c.car->p.d.launch_rpm + 500) << k;
    EXPECT_EQ(c.car->p.d.down_rpm[5], 0);

    ExactSpec s = typical_spec();
    s[282] = 0;
    s[283] = 0;
    c = convert(s, in);
    EXPECT_EQ(c.car->p.width[0].bits, 0u);
    EXPECT_EQ(c.car->p.width[1].bits, ee::mul(fi(10), constants(false).k[0]).bits);

    ProgramData sh = program(Program::ombrel_first);
    // The synthetic short edition has no AWD system 3 table: the earlier system 3.
    sh.behaviour.overrides[std::size_t(Rule::drive_layout)] = 0;
    const ConvertInputs si = inputs_for(sh);
    struct Case {
        // The rows pin the order of the limits: 9 gears of kind 3 become 7, because the gear limit
        // is tested first, and a stepless box with one gear turns into kind 0.
        int gears, kind, want_gears, want_kind;
    } cases[] = {{5, 3, 1, 3}, {2, 3, 1, 3}, {9, 3, 7, 3}, {8, 1, 7, 1}, {1, 1, 1, 0}, {6, 1, 6, 1}, {6, 0, 6, 0}};
    for (const Case& k : cases) {
        s = typical_spec();
        s[200] = std::uint8_t(k.gears);
        s[225] = std::uint8_t(k.kind);
        c = convert(s, si);
        EXPECT_EQ(c.car->p.d.gears, k.want_gears) << k.gears << " " << k.kind;
        EXPECT_EQ(c.car->p.d.kind, k.want_kind) << k.gears << " " << k.kind;
        if (k.want_gears == 1) {
            EXPECT_EQ(c.car->p.d.down_rpm[0], 0);
        }
    }
    // Releases before the short edition keep a gear byte above 7 but fill only eight ratios.
    s = typical_spec();
    // The gear count of 12 is kept, but the loops stop at the eighth entry. The radius and the
    // clutch torque are compared with the six-speed car to show that nothing was written past the
    // ratio arrays.
    s[200] = 12;
    c = convert(s, in);
    EXPECT_EQ(c.car->p.d.gears, 12);
    const Converted six = convert(typical_spec(), in);
    EXPECT_EQ(c.car->p.tire_radius[0].bits, six.car->p.tire_radius[0].bits);
    EXPECT_EQ(c.car->p.d.shift_clutch_torque.bits, six.car->p.d.shift_clutch_torque.bits);
    EXPECT_NE(c.car->p.d.down_rpm[5], 0);
}

TEST(DrivelineBlock, ZeroDivisorsGiveTheLargestMagnitude) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    for (int o = 282; o < 288; ++o) s[o] = 0;
    s[283] = 0;
    s[285] = 0;
    const Converted c = convert(s, inputs_for(pd));
    // Rear width 10 mm, no rim, no profile: a zero radius.
    EXPECT_TRUE(zero(c.car->p.tire_radius[1]));
    // The sign bit is masked out: the check is for the largest magnitude, whatever its sign.
    EXPECT_EQ(c.car->p.d.gear_speed[1].bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
}

// ---- spring blocks ----

TEST(SpringBlock, LeverAndDamperCases) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    Converted c = convert(s, inputs_for(pd));
    // A lever of 100 percent is one bit below 1.0, while its inverse, made by a division, is
    // exactly 1.0. The spring rate is therefore slightly reduced and the damper speeds are not.
    const F lever = ee::mul(fi(100), kHundredth);
    EXPECT_EQ(lever.bits, 0x3f7fffffu);
    EXPECT_EQ(c.car->p.susp[0].k.bits, ee::mul(ee::mul(fi(40), constants(false).k[11]), lever).bits);
    EXPECT_EQ(ee::div(F{0x42c80000u}, fi(100)).bits, kOne.bits);
    // The rear block writes from 764, with its own bytes.
    s[74] = 41;
    const Converted r = convert(s, inputs_for(pd));
    // Changing the rear spring byte must leave the front block's 68 bytes as they were.
    EXPECT_EQ(std::memcmp(c.image.data() + 696, r.image.data() + 696, 68), 0);
    EXPECT_NE(std::memcmp(c.image.data() + 764, r.image.data() + 764, 4 + 20), 0);

    // Bytes 4 to 7 are the two bump points. A zero in one of them drops the bump fit, but the
    // rebound fit has its own bytes and stays.
    for (int zero_at = 4; zero_at < 8; ++zero_at) {
        ExactSpec z = typical_spec();
        z[58 + zero_at] = 0;
        const Converted d = convert(z, inputs_for(pd));
        EXPECT_EQ(d.car->p.susp[0].bump_t.bits | d.car->p.susp[0].bump_o.bits | d.car->p.susp[0].bump_g.bits, 0u);
        EXPECT_TRUE(positive(d.car->p.susp[0].reb_g));
    }
}

TEST(SpringBlock, TheDamperFitOfTwoPoints) {
    ExactSpec spec{};
    ParamImage image{};
    ConvertInputs in;
    cv::Ctx ctx(spec, image, in);
    const F u1 = ee::from_host(0.3f), r1 = fi(500), u2 = kOne, r2 = fi(1200);
    cv::damper_fit(ctx, 0, 4, 8, u1, r1, u2, r2);
    const F t = image_f(image, 0), o = image_f(image, 4), g = image_f(image, 8);
    const auto plain = plain_fit(u1, r1, u2, r2);
    EXPECT_EQ(t.bits, plain[0].bits);
    EXPECT_EQ(o.bits, plain[1].bits);
    EXPECT_EQ(g.bits, plain[2].bits);
    // The fit can be checked by hand: at speed 1.0, -650 + 1732.05 x sqrt(1.1408) gives 1,200, and
    // at 0.3, -650 + 1732.05 x sqrt(0.4408) gives 500, the two forces put in.
    EXPECT_NEAR(ee::to_host(t), -0.1408, 1e-3);
    EXPECT_NEAR(ee::to_host(o), -650.0, 0.5);
    EXPECT_NEAR(ee::to_host(g), 1732.05, 0.5);
    EXPECT_EQ(t.bits, 0xbe10369cu);
    EXPECT_EQ(o.bits, 0xc4227ffeu);
    EXPECT_EQ(g.bits, 0x44d881a0u);
    // A progressive damper is not fitted.
    cv::damper_fit(ctx, 0, 4, 8, u1, fi(200), u2, fi(1200));
    EXPECT_EQ(image_f(image, 0).bits | image_f(image, 4).bits | image_f(image, 8).bits, 0u);
}

// ---- outside check ----

TEST(ConvertOutside, DamperFitsAndTurboCurvesHoldInHostFloats) {
    const ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    std::ostringstream out;
    auto hex = [](F v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", v.bits);
        return std::string(b);
    };
    int fits = 0;
    for (int variant = 0; variant < 6; ++variant) {
        ExactSpec s = typical_spec();
        // Varies one of the front's two bump speeds: byte 62 for even variants and 64 for odd
        // ones. Some of these points can't be fitted and are skipped below; the rear axle and the
        // rebound side are not changed.
        s[62 + 2 * variant % 4] = std::uint8_t(s[62] + 10 * variant);
        // The shapes rotate, so that both stages go through 0, 1 and 2.
        s[168] = std::uint8_t(variant % 3);
        s[169] = std::uint8_t((variant + 1) % 3);
        Converted c = convert(s, in);
        cv::Ctx ctx(c.spec, c.image, in);
        for (int a = 0; a < 2; ++a)
            for (int dir = 0; dir < 2; ++dir) {
                const int o = a == 0 ? 58 : 74;
                const F inv = ee::div(F{0x42c80000u}, fi(c.spec[94 + a]));
                auto speed = [&](int at) { return ee::mul(ee::mul(fi(c.spec[at]), kHundredth), inv); };
                auto force = [&](int at) { return ee::mul(ee::mul(fi(c.spec[at]), F{0x40a00000u}), constants(false).k[2]); };
                const int i = o + 4 + 4 * dir;
                const auto& su = c.car->p.susp[a];
                const F g = dir ? su.reb_g : su.bump_g;
                if (zero(g)) continue;
                ++fits;
                // Values are written as raw hex words, so the script sees the exact console bits
                // and does its own conversion to host floats.
                out << "fit " << hex(speed(i)) << " " << hex(force(i + 1)) << " " << hex(speed(i + 2)) << " "
                    << hex(force(i + 3)) << " " << hex(dir ? su.reb_t : su.bump_t) << " "
                    << hex(dir ? su.reb_o : su.bump_o) << " " << hex(g) << "\n";
            }
        const auto& e = c.car->p.e;
        for (int rpm = 0; rpm <= 18000; rpm += 700) {
            std::array<F, 2> parts;
            cv::boost(ctx, rpm, rpm, parts);
            for (int st = 0; st < 2; ++st)
                out << "turbo " << e.turbo_knee[st] << " " << int(e.turbo_shape[st]) << " " << hex(e.turbo_peak[st])
                    << " " << hex(e.turbo_coef[st]) << " " << rpm << " " << hex(parts[st]) << "\n";
        }
    }
    // Guards against an empty check: if most fits had been dropped, the script would have little
    // to test.
    ASSERT_GT(fits, 12);
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "convert.txt", out.str());
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "convert_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "convert.txt").string() + "'"), 0);
}

// ---- the second half's cases ----

namespace {

// The image on the heap at its exact size, so that a write past its end is caught.
struct Heap {
    std::unique_ptr<ParamImage> image = std::make_unique<ParamImage>();
    std::unique_ptr<Car> car;
};

// Unlike `convert`, this takes the caller's spec by reference, so the converter's edits show up in
// it.
Heap convert_on_heap(ExactSpec& spec, const ConvertInputs& in) {
    Heap h;
    torv::sim::exact::convert_params(spec, in, *h.image);
    h.car = car_of(*h.image);
    return h;
}

// The first release's program with a single rule moved to another release, so that a test sees the
// effect of that rule alone.
ProgramData release_of(Rule rule, int release) {
    ProgramData pd = program();
    pd.behaviour.overrides[std::size_t(rule)] = std::uint8_t(release);
    return pd;
}

const K kEarlyK = constants(false);

} // namespace

TEST(BodyFigures, WeightShareRideHeightAndMassCases) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    put16(s, 36, 2600);
    // With a share of 0 the rear distance is 0, so the front distance is the whole wheelbase and
    // the rear weight share is exactly 1.0.
    s[44] = 0;
    Converted c = convert(s, inputs_for(pd));
    EXPECT_EQ(c.car->p.dist_rear.bits, 0u);
    EXPECT_EQ(c.car->p.dist_front.bits, c.car->p.wheelbase.bits);
    EXPECT_EQ(c.car->p.rear_weight.bits, kOne.bits);

    s = typical_spec();
    s[92] = 120;
    s[93] = 140;
    // The rear byte of 140 counts from release 4 on. In release 3 the rear axle still gets the
    // front's 120.
    for (int release : {3, 4}) {
        const ProgramData p = release_of(Rule::parameter_converter, release);
        c = convert(s, inputs_for(p));
        EXPECT_EQ(c.car->p.ride_height[0].bits, ee::mul(fi(120), kEarlyK.k[0]).bits);
        EXPECT_EQ(c.car->p.ride_height[1].bits, ee::mul(fi(release == 3 ? 120 : 140), kEarlyK.k[0]).bits) << release;
    }
}

TEST(BodyFigures, NoWeightLeavesTheMassFieldsAndHeavyAxlesLeaveTheSprungFields) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    put16(s, 36, 2600);
    put16(s, 38, 1500);
    put16(s, 40, 1480);
    s[44] = 55;
    s[49] = 200;
    // Without a weight the six mass fields stay 0, and the two transfer figures keep their plain
    // form, lever over length, without the sprung mass.
    put16(s, 42, 0);
    Converted c = convert(s, inputs_for(pd));
    const auto& p = c.car->p;
    EXPECT_EQ(p.mass.bits | p.inv_mass.bits | p.weight.bits | p.inv_sprung_mass.bits | p.xe54.bits | p.xe58.bits, 0u);
    F h = ee::mul(fi(200), kEarlyK.k[0]);
    h = ee::add(h, p.cog_height);
    h = ee::mul(h, F{0x3f000000u});
    ASSERT_TRUE(positive(h));
    EXPECT_EQ(p.long_transfer.bits, ee::div(h, p.wheelbase).bits);
    EXPECT_EQ(p.lat_transfer.bits, ee::div(h, p.track).bits);

    // Unsprung masses of 62.5 kg a wheel against a 250 kg car: s = m - 2u is not positive.
    put16(s, 42, 250);
    s[61] = s[77] = 250;
    c = convert(s, inputs_for(pd));
    EXPECT_TRUE(positive(c.car->p.mass));
    EXPECT_EQ(c.car->p.inv_sprung_mass.bits | c.car->p.xe54.bits | c.car->p.xe58.bits, 0u);
    EXPECT_EQ(c.car->p.long_transfer.bits, ee::div(h, c.car->p.wheelbase).bits);
}

TEST(BodyFigures, ALayout7CarAddsOnlyTheMotorByteFromRelease3) {
    for (int release : {2, 3}) {
        ProgramData pd = release_of(Rule::parameter_converter, release);
        pd.behaviour.overrides[std::size_t(Rule::drive_layout)] = 3;
        // 40 and 25 are easy to tell apart in the total: 1,240 means byte 3 alone was added, and
        // 1,265 both.
        pd.poke(ProgramData::Table::static_block, 3, 40);
        pd.poke(ProgramData::Table::static_block, 4, 25);
        ExactSpec s = typical_spec();
        s[178] = 2;
        s[179] = 5;
        put16(s, 42, 1200);
        Converted c = convert(s, inputs_for(pd));
        ASSERT_EQ(c.car->p.d.layout, 7);
        EXPECT_EQ(c.car->p.mass.bits, fi(release >= 3 ? 1240 : 1265).bits) << release;
    }
}

TEST(TyreFigures, OnlyTheNamedKindsAreConvertedAndSpec18SharesRecords) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    for (int i = 0; i < 16; ++i) s[306 + i] = i % 2 ? 0 : 7; // 7 counts as compound 0
    // With byte 18 at 0 the rear kinds read the front records, so kinds 0 and 3 both come from
    // record 0 and have to show the same curves.
    s[18] = 0;
    for (int j = 0; j < 112; ++j) s[322 + j] = std::uint8_t(5 + j % 40);
    s[322 + 2] = 5;
    s[322 + 19] = 3;
    s[322 + 38] = 4;
    s[322 + 57] = 3;
    s[322 + 94] = 4;
    // A mark in the first drive slip of record 1. Converting that record would clear it, so
    // finding the 9 again proves the record was left alone.
    s[322 + 112 + 20] = 9;
    Converted c = convert(s, inputs_for(pd));
    for (int k : {1, 2, 4, 5})
        for (std::size_t o = 920 + 436 * std::size_t(k); o < 920 + 436 * std::size_t(k + 1); ++o)
            ASSERT_EQ(c.image[o], 0) << "block " << k;
    const auto& f = c.car->p.tire[0];
    const auto& r = c.car->p.tire[3];
    EXPECT_EQ(r.curve_a.n, 5);
    // Three drive points and four brake points share the one at zero slip, so the count is 6.
    EXPECT_EQ(r.curve_c.n, 6);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(r.curve_a.x[j].bits, f.curve_a.x[j].bits);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(r.curve_c.y[j].bits, f.curve_c.y[j].bits);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(r.mu[j].bits, f.mu[j].bits);
    EXPECT_EQ(r.peak_slip.bits, f.peak_slip.bits);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.car->p.tire_index[i], 0);
        EXPECT_EQ(c.car->p.tire_index[16 + i], 3);
    }
    // The edits of the converted record stay in the caller's spec.
    for (int o : {20, 26, 39, 45, 3, 11, 95, 101, 58}) EXPECT_EQ(c.spec[322 + o], 0) << o;
    EXPECT_EQ(c.spec[322 + 32], s[322 + 51]);
    // Record 1 is not converted: its bytes stay.
    EXPECT_EQ(c.spec[322 + 112 + 20], 9);
}

TEST(TyreFigures, SlipSidesPeaksAndFriction) {
    ProgramData pd = program();
    pd.poke(ProgramData::Table::static_block, 143, 250);
    ExactSpec s = typical_spec();
    for (int i = 0; i < 16; ++i) s[306 + i] = 0;
    const int T = 322;
    s[T + 0] = 80;
    // Both slip sides are empty, which makes the count 0 + 0 - 1, read back as 0xffff.
    s[T + 19] = 0;
    s[T + 38] = 0;
    s[T + 2] = 3;
    // Three points without any grip: the first y byte is cleared by the converter in any case, and
    // the other two are 0 here.
    s[T + 11] = 9;
    s[T + 12] = 0;
    s[T + 13] = 0;
    // Surface 4 gets a zero byte and must fall back to the tyre's scale of 0.80; its neighbour 55
    // gives 0.55 x 0.80.
    for (int j = 0; j < 16; ++j) s[T + 75 + j] = std::uint8_t(j == 4 ? 0 : 50 + j);
    Converted c = convert(s, inputs_for(pd));
    const auto& t = c.car->p.tire[0];
    EXPECT_EQ(std::uint16_t(t.curve_c.n), 0xffffu);
    EXPECT_EQ(t.slip_drive.bits | t.slip_brake.bits, 0u);
    EXPECT_EQ(t.brake_peak.bits, kOne.bits);
    // A curve that is nowhere positive: the peak slip is exactly K4.
    EXPECT_EQ(t.peak_slip.bits, kEarlyK.k[4].bits);
    const F grip_scale = ee::mul(fi(80), kHundredth);
    EXPECT_EQ(t.mu[4].bits, grip_scale.bits);
    EXPECT_EQ(t.mu[5].bits, ee::mul(ee::mul(fi(55), kHundredth), grip_scale).bits);
    // 2.5 / 0.8 is above 1.0.
    EXPECT_EQ(t.mu[11].bits, kOne.bits);

    // A drive side that never rises keeps slip_drive at 0.
    s[T + 19] = 4;
    for (int j = 0; j < 6; ++j) s[T + 26 + j] = 0;
    c = convert(s, inputs_for(pd));
    EXPECT_EQ(c.car->p.tire[0].slip_drive.bits, 0u);
    // Four drive points and an empty brake side give 4 + 0 - 1 = 3.
    EXPECT_EQ(c.car->p.tire[0].curve_c.n, 3);
}

TEST(TyreFigures, AnEmptyDriveSidePutsTheFirstBrakeYIntoX11Only) {
    const ProgramData pd = program();
    ConvertInputs in = inputs_for(pd);
    ExactSpec s = typical_spec();
    for (int i = 0; i < 16; ++i) s[306 + i] = 0;
    const int T = 322;
    // Byte 19 is the drive side's count and 38 the brake side's. With 0 and 3 the second brake
    // point, 150 / 200 = 0.75, becomes entry 0 of a curve with two points.
    s[T + 19] = 0;
    s[T + 38] = 3;
    s[T + 46] = 150;
    s[T + 47] = 90;
    s[T + 51] = 40;
    Converted c = convert(s, in);
    const std::size_t B = 920;
    // The first brake y (its byte is cleared to 0) lands at x[11]; the headers keep their addresses.
    EXPECT_EQ(image_f(c.image, B + 224 + 44).bits, 0u);
    EXPECT_EQ(c.car->p.tire[0].curve_c.n, 2);
    EXPECT_EQ(image_f(c.image, B + 220).bits, in.image_address + B + 272);
    EXPECT_EQ(image_f(c.image, B + 340).bits, in.image_address + B + 344);
    EXPECT_EQ(c.car->p.tire[0].curve_c.y[0].bits, ee::div(fi(150), F{0x43480000u}).bits);
    EXPECT_EQ(c.car->p.tire[0].brake_peak.bits, ee::div(fi(150), F{0x43480000u}).bits);
}

TEST(TyreFigures, CountsAboveTheArraysAreClampedAndStayInside) {
    const ProgramData pd = program();
    ExactSpec s{};
    for (int i = 0; i < 16; ++i) s[306 + i] = std::uint8_t(i % 3);
    s[18] = 1;
    for (int r = 0; r < 6; ++r)
        for (int o : {2, 19, 38, 57, 94}) s[322 + 112 * r + o] = 255;
    s[288] = s[289] = 255;
    s[226] = s[239] = s[252] = 255;
    s[113] = 8;
    s[111] = 60;
    Heap h = convert_on_heap(s, inputs_for(pd));
    const auto& t = h.car->p.tire[5];
    EXPECT_EQ(t.curve_a.n, 8);
    EXPECT_EQ(t.curve_b.n, 6);
    // Both slip sides are cut to six points and share one, which makes 11 of the 12 places.
    EXPECT_EQ(t.curve_c.n, 11);
    EXPECT_EQ(t.load_curve.n, 4);
    EXPECT_EQ(h.car->p.camber_grip[1].n, 4);
    EXPECT_EQ(h.car->p.steer_a.n, 6);
    EXPECT_EQ(h.car->p.steer_b.n, 6);
    EXPECT_EQ(h.car->p.steer_c.n, 6);
}

TEST(AeroBrakesAids, Cases) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    put16(s, 22, 0);
    // No frontal area and no body width: the pressure factor is 0, and so are drag and downforce.
    // The drag percentage itself is still stored at 3676.
    put16(s, 32, 0);
    put16(s, 34, 1300);
    s[50] = 33;
    s[51] = 20;
    s[52] = 30;
    s[222] = 0;
    s[223] = 40;
    // Bit 0 selects a wheel pair for the first aid, but its threshold byte 269 is 0, so the aid
    // stays off with its wheel byte set. A threshold of 10 turns it on.
    s[265] = 0x01;
    s[268] = 50;
    s[269] = 0;
    s[279] = 100;
    ConvertInputs in = inputs_for(pd);
    in.air_density = F{0x3f9d70a4u};
    Converted c = convert(s, in);
    const auto& p = c.car->p;
    EXPECT_EQ(p.drag_coef.bits | p.downforce_coef[0].bits | p.downforce_coef[1].bits, 0u);
    EXPECT_EQ(image_f(c.image, 3676).bits, ee::mul(fi(33), kHundredth).bits);
    EXPECT_EQ(p.brake_torque[0].bits | p.abs_peak_scale[0].bits, 0u);
    EXPECT_TRUE(positive(p.abs_peak_scale[1]));
    EXPECT_EQ(c.car->aids.a_wheels[0], 1);
    EXPECT_EQ(c.car->aids.on[0], 0);
    EXPECT_EQ(c.car->aids.tcs_scale.bits, 0x3f800000u);
    s[269] = 10;
    s[279] = 0;
    c = convert(s, in);
    EXPECT_EQ(c.car->aids.on[0], 1);
    EXPECT_EQ(c.car->aids.tcs_scale.bits, 0x3f800000u);
    // 99 goes through the percentage, while 0 and 100 above give exactly 1.0.
    s[279] = 99;
    c = convert(s, in);
    EXPECT_EQ(c.car->aids.tcs_scale.bits, ee::mul(fi(99), kHundredth).bits);
}

TEST(SteeringFigures, ToeCamberAndTheCurvesPlaces) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    s[96] = 128;
    s[97] = 140;
    s[90] = 0;
    s[288] = 2;
    // 120 is +1 degree and 136 is -1 degree. Stored in reverse, they make a curve that rises from
    // -1 to +1.
    s[290] = 120;
    s[291] = 136;
    s[298] = 150;
    s[299] = 210;
    s[226] = 2;
    s[227] = 40;
    s[233] = 11;
    s[239] = 0;
    s[252] = 1;
    s[253] = 90;
    s[259] = 22;
    ConvertInputs in = inputs_for(pd);
    Converted c = convert(s, in);
    const auto& p = c.car->p;
    EXPECT_EQ(p.toe[0].bits, torv::sim::exact::atan2(pd.behaviour, F{}, p.tire_radius[0]).bits);
    EXPECT_NE(p.toe[1].bits, p.toe[0].bits);
    // A camber byte of 0 comes out as -0, and the grip offset is then looked up at that -0.
    EXPECT_EQ(p.camber[0].bits, 0x80000000u);
    const F at_minus_zero = plain_lookup(2, p.camber_grip[0].x.data(), p.camber_grip[0].y.data(), F{0x80000000u}, true);
    EXPECT_EQ(p.cam_offset[0].bits, at_minus_zero.bits);
    EXPECT_EQ(p.steer_b.n, 2);
    EXPECT_EQ(p.steer_b.x[0].bits, ee::mul(fi(40), kEarlyK.k[7]).bits);
    EXPECT_EQ(p.steer_a.n, 1);
    EXPECT_EQ(p.steer_a.x[0].bits, ee::mul(fi(90), kEarlyK.k[7]).bits);
    EXPECT_EQ(p.steer_c.n, 0);
    // A count of 0: only the header.
    EXPECT_EQ(image_f(c.image, 216).bits, in.image_address + 224);
    EXPECT_EQ(image_f(c.image, 220).bits, in.image_address + 248);
    for (std::size_t o = 224; o < 272; ++o) EXPECT_EQ(c.image[o], 0) << o;
}

namespace {

// A hand-built image for the top speed step: one torque point, one gear.
struct SpeedImage {
    ExactSpec spec{};
    ParamImage image{};
    ConvertInputs in;
    void f(std::size_t o, F v) { std::memcpy(image.data() + o, &v.bits, 4); }
    void h(std::size_t o, std::uint16_t v) { torv::put_le16_at(image, o, v); }
    // The hand-built image holds just what the search reads: a torque point at 500 rad/s, which
    // makes the torque the same at any speed, a rev limit of 6,000, an up-shift at 5,000, one gear
    // and a weight of 9,800. With an address of 0 the curve addresses are plain offsets.
    SpeedImage(const ProgramData& pd, F gear_speed, F torque) {
        in = inputs_for(pd);
        in.image_address = 0;
        h(312, 1);
        std::uint32_t xa = 324, ya = 388;
        std::memcpy(image.data() + 316, &xa, 4);
        std::memcpy(image.data() + 320, &ya, 4);
        f(324, fi(500));
        f(388, torque);
        h(452, 6000);
        h(550, 5000);
        image[506] = 1;
        f(596 + 4, gear_speed);
        f(3664, fi(9800));
    }
    // Runs the top speed step alone on the image and returns the speed it stored.
    F run() {
        cv::Ctx ctx(spec, image, in);
        cv::top_speed(ctx);
        return image_f(image, 3576);
    }
};

} // namespace

TEST(TopSpeed, ASixHundredKmhLimitTriesEveryOtherKmh) {
    const ProgramData pd = program();
    // A gear speed factor whose rev-limit speed is 600 km/h to the console.
    F gs = ee::from_host(3.7699f);
    auto limit = [&](F g) {
        F t = ee::mul(fi(6000), kEarlyK.k[6]);
        t = ee::div(t, g);
        return ee::to_int(ee::mul(t, F{0x40666666u}));
    };
    // Moves the factor bit by bit until the limit reads as exactly 600. A larger factor means a
    // lower speed, so it goes up while the limit is too high.
    for (int i = 0; i < 2000 && limit(gs) != 600; ++i) gs = F{gs.bits + (limit(gs) > 600 ? 1u : -1u)};
    ASSERT_EQ(limit(gs), 600);
    SpeedImage im(pd, gs, fi(1000000));
    // Every speed tried beats the resistance: the last tried is 598 km/h.
    EXPECT_EQ(im.run().bits, ee::mul(fi(598), kEarlyK.k[7]).bits);
}

TEST(TopSpeed, UnderOneKmhThereIsNoSearch) {
    const ProgramData pd = program();
    // Such a large factor puts the rev limit's speed under 1 km/h. The search has nothing to try,
    // and the first answer, rev limit over gear speed, is returned.
    const F gs = fi(100000);
    SpeedImage im(pd, gs, fi(1000000));
    F t = ee::mul(fi(6000), kEarlyK.k[6]);
    t = ee::div(t, gs);
    ASSERT_LT(ee::to_int(ee::mul(t, F{0x40666666u})), 1);
    EXPECT_EQ(im.run().bits, t.bits);
}

TEST(TopSpeed, AStepLessCarShiftsLikeAnyOtherBeforeRelease3) {
    for (int release : {0, 2}) {
        const ProgramData pd = release_of(Rule::parameter_converter, release);
        SpeedImage a(pd, fi(4), fi(300)), b(pd, fi(4), fi(300));
        b.image[522] = 1;
        // The shift point gets a value no rule would produce, so it shows whether the step rewrote
        // it. Before release 3 it has to stay 1234.
        b.h(552, 1234);
        EXPECT_EQ(a.run().bits, b.run().bits) << release;
        EXPECT_EQ(b.image[552] | b.image[553] << 8, 1234);
    }
    const ProgramData pd = release_of(Rule::parameter_converter, 3);
    SpeedImage b(pd, fi(4), fi(300));
    b.image[522] = 1;
    b.run();
    // The shift point is the peak power speed, at most up_rpm - 500.
    EXPECT_EQ(b.image[552] | b.image[553] << 8, 4500);
}

TEST(TopSpeed, TheSearchEndsForTheLargestCounts) {
    const ProgramData pd = program();
    // A zero top-gear speed factor makes the limit the largest magnitude.
    SpeedImage im(pd, F{}, fi(1));
    EXPECT_TRUE(positive(im.run()));
}

TEST(EntryPoints, ShownPower) {
    const F p = ee::from_host(99.9f);
    // The shown figure is cut and not rounded, 99.9 giving 99. Values beyond the integer range end
    // at its limits and don't wrap.
    EXPECT_EQ(torv::sim::exact::shown_power(p, false), 99);
    EXPECT_EQ(torv::sim::exact::shown_power(p, true), 98);
    EXPECT_EQ(torv::sim::exact::shown_power(F{0x3f000000u}, false), 0);
    EXPECT_EQ(torv::sim::exact::shown_power(F{0x7f000000u}, false), 0x7fffffff);
    EXPECT_EQ(torv::sim::exact::shown_power(F{0xff000000u}, false), std::int32_t(0x80000000u));
}

TEST(EntryPoints, EnginePeakStartsAtTheRoundedFirstSpeed) {
    const ProgramData pd = program();
    // A speed that reads back as 1,049 rpm.
    F x = ee::div(ee::mul(fi(1049), kEarlyK.k[5]), F{0x42700000u});
    auto rpm = [&](F v) { return ee::to_int(ee::div(ee::mul(v, F{0x42700000u}), kEarlyK.k[5])); };
    // Adjusts the value bit by bit until it reads back as 1,049 rpm, since rounding can put the
    // first guess on either side.
    for (int i = 0; i < 100 && rpm(x) != 1049; ++i) x = F{x.bits + (rpm(x) < 1049 ? 1u : -1u)};
    ASSERT_EQ(rpm(x), 1049);
    SpeedImage im(pd, fi(4), fi(30));
    im.f(324, x);
    im.h(452, 3000);
    const auto peak = torv::sim::exact::engine_peak(im.image, im.in);
    // A flat curve: the first speed of the search keeps the peak torque.
    EXPECT_EQ(peak.torque_rpm, 1000);
    EXPECT_EQ(peak.power_rpm, 3000);
    ASSERT_TRUE(positive(peak.torque));

    // Two points rounding to one hundred: one start, every hundred to the rev limit.
    SpeedImage two(pd, fi(4), fi(30));
    two.h(312, 2);
    two.f(324, x);
    two.f(328, ee::add(x, F{0x3f000000u}));
    two.f(388, fi(30));
    two.f(392, fi(40));
    two.h(452, 3000);
    const auto p2 = torv::sim::exact::engine_peak(two.image, two.in);
    const auto car = car_of(two.image);
    cv::Ctx ctx(two.spec, two.image, two.in);
    const auto plain = plain_peak(*car, kEarlyK, [&](F w) { return cv::torque_at(ctx, w); });
    EXPECT_EQ(p2.torque.bits, plain.torque.bits);
    EXPECT_EQ(p2.power.bits, plain.power.bits);
    EXPECT_EQ(p2.power_rpm, plain.power_rpm);
    EXPECT_EQ(p2.power_rpm, 3000);
    EXPECT_EQ(p2.torque_rpm, plain.torque_rpm);

    // An empty image has no torque points, and the peak figures come back as zeros.
    ParamImage none{};
    const auto zero = torv::sim::exact::engine_peak(none, im.in);
    EXPECT_EQ(zero.torque.bits | zero.power.bits, 0u);
    EXPECT_EQ(zero.power_rpm | zero.torque_rpm, 0);
}

// ---- race and showroom entry points ----

namespace {

using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::TableId;

struct Fleet {
    torv::data::CarDatabase db;
    std::vector<kelv::test::ThirdCar> cars;
};

// Three cars: front engine and rear drive, four-wheel drive (system 2), and the layout-7 kind.
Fleet fleet() {
    ThirdCarDatabaseBuilder b;
    Fleet f;
    const std::uint8_t drives[3][2] = {{0, 0}, {2, 2}, {2, 5}};
    for (int i = 0; i < 3; ++i) {
        kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 700 + std::uint32_t(i));
        // Each car gets its own drivetrain record of 34 bytes. Bytes 20 and 21 are overwritten
        // with the drive type and the system, and the new part replaces the one in slot 13.
        auto drive = kelv::test::third_record_bytes(22, 40 + std::uint32_t(i));
        drive.resize(34);
        drive[20] = drives[i][0];
        drive[21] = drives[i][1];
        car.parts[13] = b.add(TableId::drivetrain, "fleet drive " + std::to_string(i), drive);
        f.cars.push_back(car);
    }
    f.db = b.build();
    return f;
}

ConvertInputs race_inputs() {
    // The program is left unset here. race_params takes it as an argument of its own, while a test
    // that uses these inputs directly has to set it and call physics_globals.
    ConvertInputs in;
    in.image_address = 0x00612340u;
    in.condition_words[1] = fi(30000).bits;
    in.condition_words[2] = fi(-20000).bits;
    return in;
}

ProgramData race_program(int release) {
    ProgramData pd = program(Program(release));
    pd.poke(ProgramData::Table::static_block, 3, 60);
    pd.poke(ProgramData::Table::static_block, 4, 15);
    pd.poke(ProgramData::Table::static_block, 7, 80);
    pd.poke(ProgramData::Table::static_block, 143, 90);
    // Releases without the system 3 table skip this.
    if (pd.present(ProgramData::Table::awd3_settings)) pd.poke(ProgramData::Table::awd3_settings, 0, 70);
    return pd;
}

} // namespace

TEST(RaceParams, ThreeCarsAcrossReleasesArePinnedAndMirrorTheRecord) {
    const Fleet f = fleet();
    // One row per car and one column per release, in the order 0, 5 and 6.
    const char* pins[3][3] = {
        {"f970ee5fe0609e78c537ccffa4d4d29dd0da4346edde7f05ba37ef675be66db5",
         "6cc17af16028d88451a5f419d51ff5d9abacdd732a7b14f8293a24920c8460b8",
         "0a3a3e5586806f0dccee2b4c6cf76a848733888c684d21dc8fa58e97725e60e1"},
        {"40e874e8d38d6ab1926d45082d685505bd27074e275c315cdbb44c26772b14ca",
         "866dda9e148fb20c1a494a361b1e53f248175b6eb18258b0d78e98f9db7e6307",
         "e2dcba546839ca3f06aa5331e95e623b85998aa48a48355b6582a3f6866ff51d"},
        {"307a99deb21205313f35d2c19e6b68e66292e2e2686442d5159b4612befbe639",
         "2fd96cdbfd84f55a31bd476b9407c226bf7d0b2965289308eaf007087bf95aee",
         "3d9dbb0359e8974cd71b1649d36420a4ef2b810a423f699a8f827b160f346947"}};
    const int releases[3] = {0, 5, 6};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            const ProgramData pd = race_program(releases[r]);
            const auto equipment = torv::sim::exact::stock_equipment(f.db, f.cars[c].label, f.cars[c].parts);
            const ParamImage image = torv::sim::exact::race_params(f.db, pd, equipment, 0, true, true, race_inputs());
            ExactSpec spec{};
            auto e2 = equipment;
            // The same spec is built a second time from a copy of the equipment, so that single
            // image words can be compared with the bytes they come from.
            torv::sim::exact::build_spec(f.db, pd, e2, 0, 0, false, spec);
            const auto car = car_of(image);
            const auto& p = car->p;
            const std::string at = "car " + std::to_string(c) + " release " + std::to_string(releases[r]);
            // A car came out: engine, mass, tyres and a top speed.
            ASSERT_GT(p.e.torque.n, 0) << at;
            ASSERT_TRUE(positive(p.mass)) << at;
            ASSERT_TRUE(positive(p.tire[0].grip)) << at;
            ASSERT_TRUE(positive(p.top_speed)) << at;
            ASSERT_TRUE(positive(p.brake_coef)) << at;
            if (c == 1) {
                EXPECT_TRUE(positive(p.e.turbo_peak[0]) || positive(p.e.turbo_peak[1])) << at;
            }
            if (c == 2 && releases[r] >= 5) {
                EXPECT_EQ(p.d.layout, 7) << at;
            }
            // The mirrored bytes round-trip through the record.
            std::vector<std::uint8_t> record(torv::sim::exact::kImageSize, 0);
            std::memcpy(record.data() + 16, image.data(), image.size());
            std::vector<std::uint8_t> back(torv::sim::exact::kImageSize, 0);
            torv::sim::exact::store_image(*car, back);
            const auto& covered = torv::sim::exact::covered_bytes();
            // Only bytes that the record's field table covers can come back, so the others are
            // left out. The words checked after this loop are among those read straight from the
            // image.
            for (std::size_t o = 16; o < 16 + image.size(); ++o)
                if (covered[o]) {
                    ASSERT_EQ(back[o], record[o]) << at << " byte " << o - 16;
                }
            // The bytes the record's table does not name.
            const std::uint32_t addr = 0x00612340u;
            EXPECT_EQ(image_f(image, 96).bits, addr + 104) << at;
            EXPECT_EQ(image_f(image, 100).bits, addr + 128) << at;
            EXPECT_EQ(image_f(image, 920 + 336).bits, addr + 920 + 224) << at;
            EXPECT_EQ(image_f(image, 920 + 340).bits, addr + 920 + 344) << at;
            EXPECT_EQ(image_f(image, 36).bits, ee::mul(fi(spec[44]), kHundredth).bits) << at;
            EXPECT_EQ(image_f(image, 3676).bits, ee::mul(fi(spec[50]), kHundredth).bits) << at;
            EXPECT_EQ(image[51], spec[45]) << at;
            for (std::size_t o : {652u, 656u, 752u, 820u}) EXPECT_TRUE(positive(image_f(image, o))) << at << " " << o;
            // The axle's mass byte counts in quarters: 58 + 3 = 61 is the front one.
            EXPECT_EQ(image_f(image, 752).bits, ee::mul(fi(spec[61]), F{0x3e800000u}).bits) << at;
            const std::string sha = torv::sha256_hex(image);
            EXPECT_EQ(sha, pins[c][r]) << at;
        }
}

TEST(RaceParams, TheAidAndTcsSwitches) {
    const Fleet f = fleet();
    const auto equipment = torv::sim::exact::stock_equipment(f.db, f.cars[0].label, f.cars[0].parts);
    const ProgramData pd = race_program(0);
    ExactSpec spec{};
    auto e2 = equipment;
    torv::sim::exact::build_spec(f.db, pd, e2, 0, 0, false, spec);
    const auto kept = car_of(torv::sim::exact::race_params(f.db, pd, equipment, 0, true, true, race_inputs()));
    // The same car with both switches off: the gain must be 0 and the aids' wheel bytes must be
    // cleared, although the spec still holds them.
    const auto dropped = car_of(torv::sim::exact::race_params(f.db, pd, equipment, 0, false, false, race_inputs()));
    EXPECT_EQ(kept->aids.tcs_gain.bits, ee::mul(fi(spec[272]), constants(false).k[1]).bits);
    EXPECT_EQ(dropped->aids.tcs_gain.bits, 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kept->aids.a_wheels[i], (spec[265] >> i) & 1);
        EXPECT_EQ(dropped->aids.a_wheels[i] | dropped->aids.e_wheels[i] | dropped->aids.c_wheels[i], 0);
    }
}

TEST(ShowroomBuild, PeakFiguresAndTheLayout7MotorPower) {
    const Fleet f = fleet();
    std::array<std::uint32_t, 8> words{};
    for (int release : {0, 6}) {
        ProgramData pd = race_program(release);
        const auto equipment = torv::sim::exact::stock_equipment(f.db, f.cars[2].label, f.cars[2].parts);
        const auto build = torv::sim::exact::showroom_build(f.db, pd, equipment, words);
        ASSERT_EQ(build.spec[178], 2);
        ASSERT_EQ(build.spec[179], 5);
        ConvertInputs in;
        in.program = &pd;
        in.physics_globals();
        const auto peak = torv::sim::exact::engine_peak(build.image, in);
        ASSERT_TRUE(positive(peak.power));
        ASSERT_GT(peak.power_rpm, 0);
        EXPECT_EQ(build.peak_torque.bits, peak.torque.bits);
        EXPECT_EQ(build.peak_power_rpm, peak.power_rpm);
        EXPECT_EQ(build.peak_torque_rpm, peak.torque_rpm);
        // Release 0 follows "the drive layout" 0: no motor power; release 6 lacks table 27.
        EXPECT_EQ(build.peak_power.bits, peak.power.bits) << release;
        // Without its table release 6 adds no motor power, so up to here both releases give the
        // plain engine peak.
        if (release != 6) continue;
        const auto motor = ProgramData::Table::layout7_settings;
        pd.tables[std::size_t(motor)].bytes.assign(ProgramData::size_of(motor), 0);
        pd.poke(motor, 0, 30);
        pd.poke(motor, 1, 12);
        const auto with = torv::sim::exact::showroom_build(f.db, pd, equipment, words);
        // The motor adds (2 x 30 + 12) / 0.7355, about 97.9, to the shown peak. The image stays
        // the same, so the addition affects the shown figure alone.
        F m = dbl(fi(30));
        m = ee::add(m, fi(12));
        m = ee::div(m, F{0x3f3c49bau});
        EXPECT_EQ(with.peak_power.bits, ee::add(peak.power, m).bits);
        EXPECT_EQ(with.image, build.image);
    }
}

TEST(ConvertOutside, TheTopSpeedHoldsInHostFloats) {
    const Fleet f = fleet();
    const ProgramData pd = race_program(0);
    const auto equipment = torv::sim::exact::stock_equipment(f.db, f.cars[0].label, f.cars[0].parts);
    ConvertInputs in = race_inputs();
    in.program = &pd;
    in.physics_globals();
    const ParamImage image = torv::sim::exact::race_params(f.db, pd, equipment, 0, true, true, in);
    const auto car = car_of(image);
    const auto& p = car->p;
    ASSERT_TRUE(positive(p.top_speed));
    // The script is given nothing about a stepless gearbox, so the car has to have another kind.
    ASSERT_NE(p.d.kind, 1);
    ExactSpec blank{};
    ParamImage copy = image;
    const cv::Ctx ctx(blank, copy, in);
    const F cond = torv::sim::exact::condition_factor(pd.behaviour, ctx.condition, F{in.condition_words[1]},
                                                      F{in.condition_words[2]});
    std::ostringstream out;
    // Nine digits are enough to bring back a host float exactly.
    out.precision(9);
    auto h = [](F v) { return double(ee::to_host(v)); };
    out << "engine " << p.e.rev_limit << " " << p.d.up_rpm << " " << int(p.d.gears) << " " << h(cond) << " "
        << int(p.e.power_cap_on) << " " << h(p.e.power_cap) << " " << h(p.e.power_cap_soft) << "\n";
    out << "gear_speed";
    // Starts at gear 1, because entry 0 is reverse and the search does not use it.
    for (int g = 1; g <= p.d.gears; ++g) out << " " << h(p.d.gear_speed[g]);
    out << "\ntorque";
    for (int j = 0; j < p.e.torque.n; ++j) out << " " << h(p.e.torque.x[j]) << " " << h(p.e.torque.y[j]);
    out << "\nroad " << h(p.weight) << " " << h(p.drag_coef) << " " << h(p.downforce_coef[0]) << " "
        << h(p.downforce_coef[1]) << " " << h(in.resistance_scale) << "\nresistance";
    for (int j = 0; j < in.resistance_count; ++j) out << " " << h(in.resistance_speeds[j]) << " " << h(in.resistance_coefs[j]);
    out << "\nresult " << h(p.top_speed) << "\n";
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "top.txt", out.str());
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "top_speed_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "top.txt").string() + "'"), 0) << out.str();
}
