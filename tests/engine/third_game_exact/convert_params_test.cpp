// The parameter converter's frame, curve lookup and its engine, driveline and spring blocks
// against plain transcriptions of their rules, read back through the car record's field
// table, and their edge cases.

#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/engine_condition.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

constexpr F kOne = 0x3F800000u;
constexpr F kHundredth = 0x3c23d70au;

F fi(int v) { return ee::from_int(v); }

ProgramData program(Program release = Program::ntsc_u) {
    ProgramData pd = ProgramData::synthetic(release);
    const char letters[8] = {'N', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(ProgramData::Table::lsd_types, i, std::uint8_t(letters[i]));
    pd.poke(ProgramData::Table::static_block, 8, 20);
    pd.poke(ProgramData::Table::static_block, 11, 2);
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(ProgramData::Table::static_block, 160 + i, std::uint8_t(10 + 20 * i));
    return pd;
}

void put16(ExactSpec& s, std::size_t o, int v) {
    s[o] = std::uint8_t(v);
    s[o + 1] = std::uint8_t(unsigned(v) >> 8);
}

// A plausible car: eight torque points, a two-stage turbo, six gears, AWD system 3.
ExactSpec typical_spec() {
    ExactSpec s{};
    put16(s, 106, 180);
    s[110] = 80;
    s[111] = 75;
    s[112] = 70;
    s[113] = 8;
    for (int j = 0; j < 8; ++j) {
        s[114 + j] = std::uint8_t(10 + 8 * j);
        put16(s, 130 + 2 * j, 200 + 12 * j - (j > 5 ? 30 : 0));
    }
    put16(s, 108, 30);
    put16(s, 162, 1000);
    put16(s, 164, 950);
    s[166] = 90;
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
    s[282] = 45;
    s[283] = 49;
    s[284] = 17;
    s[285] = 18;
    s[286] = 9;
    s[287] = 8;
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
    std::vector<std::uint8_t> record(torv::sim::exact::kImageSize, 0);
    std::memcpy(record.data() + 16, image.data(), image.size());
    auto car = std::make_unique<Car>();
    torv::sim::exact::load_image(*car, record);
    return car;
}

F image_f(const ParamImage& im, std::size_t o) {
    std::uint32_t v;
    std::memcpy(&v, im.data() + o, 4);
    return F{v};
}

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
    std::array<F, 19> k;
};

K constants(bool late) {
    if (!late)
        return {{0x3a83126fu, 0x3dcccccdu, 0x411ccccdu, 0x3c8efa35u, 0x3f490fdbu, 0x40c90fdbu, 0x3dd67750u, 0x3e8e38e4u,
                 0x3e4ccccdu, 0x3d4ccccdu, 0x42c40000u, 0x44750000u, 0x46192000u, 0x44330ccdu, 0x4031c71du, 0x3eb851ebu,
                 0x3fc90fdbu, 0x3fc90fdbu, 0x3d8efa35u}};
    return {{0x3a83126eu, 0x3dccccccu, 0x411cccccu, 0x3c8efa34u, 0x3f490fd9u, 0x40c90fdau, 0x3dd6774eu, 0x3e8e38e3u,
             0x3e4cccccu, 0x3d4cccccu, 0x42c3ffffu, 0x4474fffeu, 0x46191fffu, 0x44330cccu, 0x4031c71bu, 0x3eb851edu,
             0x3fc90fdau, 0x3fc90fd9u, 0x3d8efa34u}};
}

std::int32_t key(F v) {
    if (zero(v)) return 0;
    const auto m = std::int32_t(v.bits & 0x7FFFFFFFu);
    return (v.bits >> 31) ? -m : m;
}

// The curve lookup as written: both searches, each with its own product order.
F plain_lookup(int n, const F* X, const F* Y, F x, bool bisect) {
    if (n < 1) return F{};
    const std::int32_t v = key(x);
    const int h = n - 1;
    if (key(X[0]) >= v) return Y[0];
    if (v >= key(X[h])) return Y[h];
    int k;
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
        F e = ee::sub(x, X[k - 1]);
        F d = ee::sub(Y[k], Y[k - 1]);
        F q = ee::mul(e, d);
        F w = ee::sub(X[k], X[k - 1]);
        q = ee::div(q, w);
        return ee::add(q, Y[k - 1]);
    }
    int lo = 0, hi = h;
    while (hi - lo >= 4) {
        const int mid = (lo + hi) >> 1;
        if (v < key(X[mid])) hi = mid;
        else if (v == key(X[mid])) return Y[mid];
        else lo = mid;
    }
    while (lo < hi && v >= key(X[lo])) ++lo;
    k = lo;
    F d = ee::sub(Y[k], Y[k - 1]);
    F g = ee::sub(x, X[k - 1]);
    F q = ee::mul(d, g);
    F w = ee::sub(X[k], X[k - 1]);
    q = ee::div(q, w);
    return ee::add(q, Y[k - 1]);
}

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
    if (q >= 3 * g) return F{};
    F t = ee::mul(e.coef[s], l);
    t = ee::mul(t, l);
    t = ee::mul(t, F{0x3e800000u});
    return ee::sub(e.peak[s], t);
}

F plain_boost(const PlainEngine& e, short q0, short q1) {
    F sum{};
    if (!zero(e.peak[0])) sum = ee::add(sum, plain_stage(e, 0, q0));
    if (!zero(e.peak[1])) sum = ee::add(sum, plain_stage(e, 1, q1));
    return ee::add(kOne, sum);
}

int u16(const ExactSpec& s, int o) { return s[o] | s[o + 1] << 8; }
int s16(const ExactSpec& s, int o) { return std::int16_t(u16(s, o)); }

PlainEngine plain_engine(ExactSpec& s, const K& c, std::uint32_t power, std::uint8_t table0_8) {
    const auto& K = c.k;
    PlainEngine e;
    const int n = std::min<int>(s[113], 16);
    e.n = n;
    e.idle = std::uint16_t(s[110] * 10);
    int rev = (s[111] ? s[111] : s[113 + n]) * 100 & 0xFFFF;
    if (rev < s[112] * 100 + 200) rev = s[112] * 100 + 200;
    e.rev = std::uint16_t(rev);
    if (n >= 1 && u16(s, 128 + 2 * n) == 0) {
        s[128 + 2 * n] = s[126 + 2 * n];
        s[129 + 2 * n] = s[127 + 2 * n];
    }
    for (int j = 0; j < n; ++j) e.x[j] = ee::mul(fi(s[114 + j] * 100), K[6]);
    F a = kOne, cc = kOne, sc = kOne;
    if (s[166]) a = ee::mul(fi(s[166]), kHundredth);
    if (u16(s, 164)) cc = ee::mul(fi(u16(s, 164)), K[0]);
    if (u16(s, 162)) sc = ee::mul(fi(u16(s, 162)), K[0]);
    sc = ee::mul(sc, kHundredth);
    if (n >= 1) {
        const F d = ee::sub(cc, a);
        const F w = ee::sub(e.x[n - 1], e.x[0]);
        for (int j = 0; j < n; ++j) {
            F r = ee::sub(e.x[j], e.x[0]);
            r = ee::mul(d, r);
            r = ee::div(r, w);
            F m = ee::add(r, a);
            m = ee::mul(sc, m);
            const int t = u16(s, 130 + 2 * j) == 0xFFFF ? -1 : u16(s, 130 + 2 * j);
            F y = ee::mul(fi(t), K[2]);
            e.y[j] = ee::mul(y, m);
        }
    }
    F fr = ee::mul(fi(u16(s, 108)), K[1]);
    fr = ee::mul(fr, K[2]);
    e.friction = ee::div(fr, n ? e.x[n - 1] : F{});
    e.boost_max = s[167] ? ee::mul(fi(s[167]), K[1]) : F{};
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
    for (int j = 0; j < n; ++j) {
        const short rpm = short(s[114 + j] * 100);
        const F B = plain_boost(e, rpm, rpm);
        const F M = ee::add(kOne, e.boost_max);
        const F L = key(M) < key(B) ? M : B;
        const F q = ee::div(L, B);
        e.y[j] = ee::mul(e.y[j], q);
    }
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

F twice(F w) {
    const std::uint32_t e = (w.bits >> 23) & 0xFF;
    if (e == 0) return F{w.bits & 0x80000000u};
    if (e == 255) return F{(w.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{w.bits + (1u << 23)};
}

PlainDrive plain_drive(const ExactSpec& s, const K& c, const ProgramData& pd, std::uint16_t idle) {
    const auto& K = c.k;
    const int r34 = int(pd.behaviour.follows(Rule::drive_layout));
    const int r35 = int(pd.behaviour.follows(Rule::driveline_block));
    PlainDrive d;
    auto capacity = [&](int def) { d.awd_cap = ee::mul(fi((s[181] ? s[181] : def) * 10), K[2]); };
    const int t = s[178];
    if (t == 0 || t == 3 || t == 4) {
        d.layout = 0;
        d.driven = 1;
    } else if (t == 1) {
        d.layout = 1;
        d.driven = 0;
    } else if (t == 2) {
        d.awd_k = s[180] ? ee::mul(fi(s[180]), kHundredth) : F{};
        d.driven = 1;
        switch (s[179]) {
        case 0: d.layout = 2; d.driven = 0; break;
        case 1: d.layout = 3; break;
        case 2:
            d.layout = 4;
            if (s[180] >= 50) d.awd_k = kOne;
            capacity(8);
            break;
        case 3:
            d.layout = 5;
            d.awd_k = ee::mul(d.awd_k, K[15]);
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
            if (!zero(d.awd_k)) {
                F u = ee::mul(d.awd_k, F{0x42c80000u});
                u = ee::mul(u, K[3]);
                d.awd_k = ee::div(kOne, u);
            }
            capacity(15);
            break;
        case 5: if (r34 >= 3) d.layout = 7; break;
        case 7: d.layout = r34 >= 3 ? 8 : 7; break;
        default: break;
        }
    }
    for (int a = 0; a < 2; ++a) {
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
        if (d.gears >= 8) d.gears = 7;
        else if (d.kind == 1 && d.gears < 2) d.kind = 0;
        else if (d.kind == 3 && d.gears != 1) d.gears = 1;
    }
    const int top = std::min<int>(d.gears, 7);
    const F fd = s16(s, 198) ? ee::mul(fi(s16(s, 198)), K[0]) : F{};
    for (int j = 0; j <= top; ++j) {
        F r = ee::mul(fi(s16(s, 182 + 2 * j)), K[0]);
        d.ratio[j] = ee::mul(r, fd);
    }
    d.ratio[0] = neg(d.ratio[0]);
    for (int a = 0; a < 2; ++a) {
        const int b = s[282 + a];
        d.width[a] = (b || a == 1) ? ee::mul(fi(b ? b * 5 : 10), K[0]) : F{};
        const F rim = s[284 + a] ? ee::mul(fi(s[284 + a]), F{0x3cd013a9u}) : F{};
        F side = ee::mul(d.width[a], fi(s[286 + a]));
        d.side[a] = ee::mul(side, K[9]);
        F half = ee::mul(rim, F{0x3f000000u});
        d.radius[a] = ee::add(half, d.side[a]);
        if (!zero(d.radius[a])) d.inv_radius[a] = ee::div(kOne, d.radius[a]);
    }
    if (r35 >= 3) d.unequal = (d.layout == 5 && key(d.radius[0]) != key(d.radius[1])) ? 1 : 0;
    std::array<F, 2> w{};
    for (int a = 0; a < 2; ++a) {
        w[a] = s16(s, 210 + 2 * a) ? ee::mul(fi(s16(s, 210 + 2 * a)), kHundredth) : F{};
        if (zero(w[a])) continue;
        d.wheel_gain[a] = ee::div(d.radius[a], w[a]);
        F m = ee::mul(w[a], d.inv_radius[a]);
        d.wheel_mass[a] = ee::mul(m, d.inv_radius[a]);
    }
    d.e_inertia = u16(s, 106) ? ee::mul(fi(u16(s, 106)), K[0]) : F{};
    if (u16(s, 106)) d.inv_e_inertia = ee::div(kOne, d.e_inertia);
    for (int a = 0; a < 2; ++a) {
        F v = s16(s, 206 + 2 * a) ? ee::mul(fi(s16(s, 206 + 2 * a)), kHundredth) : F{};
        if (r35 >= 3 && d.unequal && a != d.driven) {
            F q = ee::div(d.radius[d.driven], d.radius[a]);
            v = ee::mul(v, q);
        }
        F vf = ee::mul(v, fd);
        d.axle_inertia[a] = ee::add(vf, twice(w[a]));
    }
    F sum = ee::add(d.axle_inertia[0], d.axle_inertia[1]);
    d.inv_axle = ee::div(kOne, sum);
    d.launch = std::uint16_t(s[201] * 10);
    d.up = std::uint16_t(s[112] * 100);
    d.shift_clutch = ee::mul(fi(s[205]), K[2]);
    for (int j = 0; j <= top; ++j) d.gear_speed[j] = ee::div(d.ratio[j], d.radius[d.driven]);
    const bool stepless = r35 >= 3 && (d.kind == 1 || d.kind == 2);
    if (!stepless) {
        if (int(d.launch) - 500 < idle) d.launch = std::uint16_t(idle + 500);
    } else {
        d.launch = idle;
    }
    if (d.gears < 2) return d;
    for (int k = 0; k + 2 <= top && k < 6; ++k) {
        F u = ee::mul(fi(d.up), K[6]);
        F after = ee::mul(u, d.ratio[k + 2]);
        after = ee::div(after, d.ratio[k + 1]);
        after = ee::mul(after, F{0x42700000u});
        after = ee::div(after, K[5]);
        F per10 = ee::mul(d.gear_speed[k + 2], K[14]);
        per10 = ee::mul(per10, F{0x42700000u});
        per10 = ee::div(per10, K[5]);
        const std::int32_t diff = std::int32_t(std::uint32_t(ee::to_int(after)) - std::uint32_t(ee::to_int(per10)));
        d.down[k] = std::uint16_t(std::max<std::int32_t>(d.launch + 500, diff));
    }
    if (stepless)
        for (int m = 0; m + 2 <= top; ++m) d.ratio[m + 2] = ee::div(fi(s16(s, 186 + 2 * m)), fi(s16(s, 184)));
    return d;
}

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

PlainSusp plain_susp(const ExactSpec& s, const K& c, int o, std::uint8_t L) {
    const auto& K = c.k;
    PlainSusp r;
    const F lever = L ? ee::mul(fi(L), kHundredth) : F{};
    F k = ee::mul(fi(s[o]), K[11]);
    r.k = ee::mul(k, lever);
    const F inv = ee::div(F{0x42c80000u}, fi(L));
    auto speed = [&](int at) {
        if (!s[at]) return F{};
        F v = ee::mul(fi(s[at]), kHundredth);
        return ee::mul(v, inv);
    };
    auto times = [&](int at, F m) {
        if (!s[at]) return F{};
        F v = ee::mul(fi(s[at]), m);
        return ee::mul(v, K[2]);
    };
    r.bump = plain_fit(speed(o + 4), times(o + 5, F{0x40a00000u}), speed(o + 6), times(o + 7, F{0x40a00000u}));
    r.reb = plain_fit(speed(o + 8), times(o + 9, F{0x40a00000u}), speed(o + 10), times(o + 11, F{0x40a00000u}));
    r.anti_roll = times(o + 1, F{0x41200000u});
    r.k2 = times(o + 2, F{0x461c4000u});
    r.mass = s[o + 3] ? ee::mul(fi(s[o + 3]), F{0x3e800000u}) : F{};
    r.preload = ee::mul(r.mass, K[2]);
    r.bump_damping = times(o + 13, F{0x41200000u});
    return r;
}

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
    if (typical) s = typical_spec();
    const std::uint32_t changes = typical ? 1 + r.u(40) : 994;
    for (std::uint32_t i = 0; i < changes; ++i) {
        const std::uint32_t at = typical ? 58 + r.u(240) : i;
        s[at] = std::uint8_t(r.u(256));
    }
    if (r.u(3) != 0) s[113] = std::uint8_t(r.u(19));
    if (r.u(3) != 0) s[200] = std::uint8_t(r.u(10));
    if (r.u(2) == 0) s[178] = std::uint8_t(r.u(6));
    if (r.u(2) == 0) s[179] = std::uint8_t(r.u(9));
    if (r.u(3) == 0) s[225] = std::uint8_t(r.u(4));
    if (r.u(4) == 0) {
        const std::uint32_t j = r.u(16);
        s[130 + 2 * j] = s[131 + 2 * j] = 0xFF;
    }
    if (r.u(3) == 0) s[214 + r.u(2)] = std::uint8_t("NABCDEFGZ"[r.u(9)]);
    return s;
}

} // namespace

// ---- whole blocks against the plain rules ----

TEST(ConvertBlocks, MatchThePlainRulesOverRandomSpecs) {
    kelv::test::EeRandom r(286);
    const Program releases[4] = {Program::ntsc_u, Program::ombrel_first, Program::ombrel_second_v200,
                                 Program::ombrel_third_europe};
    std::array<ProgramData, 4> pds{program(releases[0]), program(releases[1]), program(releases[2]),
                                   program(releases[3])};
    for (auto& pd : pds)
        if (pd.present(ProgramData::Table::awd3_settings)) {
            pd.poke(ProgramData::Table::awd3_settings, 0, 70);
            pd.poke(ProgramData::Table::awd3_settings, 1, 25);
        }
    for (int i = 0; i < 10000; ++i) {
        ProgramData& pd = pds[r.u(4)];
        // Rule overrides mix the releases' branches.
        for (Rule rule : {Rule::soft_doubles, Rule::drive_layout, Rule::driveline_block})
            pd.behaviour.overrides[std::size_t(rule)] = r.u(3) == 0 ? std::uint8_t(r.u(8)) : 255;
        if (!pd.present(ProgramData::Table::awd3_settings))
            pd.behaviour.overrides[std::size_t(Rule::drive_layout)] = std::uint8_t(r.u(3));
        const ConvertInputs in = inputs_for(pd, std::uint8_t(r.u(3) == 0 ? r.u(256) : 0));
        ExactSpec spec = random_spec(r);
        const Converted c = convert(spec, in);
        const K k = constants(torv::sim::exact::late_constants(pd.behaviour));
        if (spec[178] >= 5) spec[178] = 0;
        const PlainEngine e = plain_engine(spec, k, 10u * in.power_limit, 20);
        expect_engine(e, *c.car, c.image, in.image_address, i);
        ASSERT_EQ(c.spec, spec) << i;
        const PlainDrive d = plain_drive(spec, k, pd, e.idle);
        expect_drive(d, *c.car, c.image, int(pd.behaviour.follows(Rule::driveline_block)) >= 3, i);
        expect_susp(plain_susp(spec, k, 58, spec[94]), *c.car, c.image, 0, i);
        expect_susp(plain_susp(spec, k, 74, spec[95]), *c.car, c.image, 1, i);
        if (HasFatalFailure()) return;
    }
}

// ---- curve lookup ----

struct Curve {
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
            x[j] = r.u(8) == 0 ? r.f(-100.0f, 3000.0f) : ee::from_host(at);
            y[j] = r.f(-500.0f, 500.0f);
        }
        Curve c(x, y);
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
    EXPECT_EQ(c.image[51], 77);
}

TEST(ConvertFrame, DriveTypesAboveFourAreClearedFirst) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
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
    EXPECT_EQ(torv::sha256_hex(images[0]), "748047616800f4efc3c66d1e1d6c981167280379d35f4ddf6d3af571559821b9");
    EXPECT_EQ(torv::sha256_hex(images[1]), "f464a60eae10ca8bdf91f6984d008b8ed6ea54fa961fa10b5647478697710f10");
}

TEST(ConvertFrame, PhysicsGlobalsReadTheStaticBlock) {
    ProgramData pd = program();
    pd.poke(ProgramData::Table::static_block, 0, 12);
    pd.poke(ProgramData::Table::static_block, 44, 150);
    ConvertInputs in = inputs_for(pd);
    EXPECT_EQ(in.air_density.bits, ee::mul(fi(12), F{0x3dcccccdu}).bits);
    EXPECT_EQ(in.resistance_count, 2);
    EXPECT_EQ(in.resistance_speeds[2].bits | in.resistance_coefs[7].bits, 0u);
    EXPECT_EQ(in.resistance_scale.bits, ee::mul(fi(150), kHundredth).bits);
    pd.behaviour.overrides[std::size_t(Rule::soft_doubles)] = 6;
    in.physics_globals();
    EXPECT_EQ(in.air_density.bits, ee::mul(fi(12), F{0x3dccccccu}).bits);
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
    EXPECT_EQ(car_of(image)->p.d.layout, 5);
}

// ---- engine block ----

TEST(EngineBlock, Cases) {
    const ProgramData pd = program();
    const ConvertInputs in = inputs_for(pd);
    ExactSpec s = typical_spec();
    s[111] = 50;
    s[112] = 60;
    EXPECT_EQ(convert(s, in).car->p.e.rev_limit, 6200);
    s[111] = 0;
    s[112] = 10;
    EXPECT_EQ(convert(s, in).car->p.e.rev_limit, s[114 + 7] * 100);

    s = typical_spec();
    put16(s, 144, 0);
    Converted c = convert(s, in);
    EXPECT_EQ(u16(c.spec, 144), u16(s, 142));
    EXPECT_EQ(c.car->p.e.torque.y[7].bits, c.car->p.e.torque.y[6].bits == 0 ? 1u : c.car->p.e.torque.y[7].bits);
    EXPECT_TRUE(positive(c.car->p.e.torque.y[7]));

    s = typical_spec();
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
    s[168] = 3;
    s[169] = 7;
    EXPECT_EQ(convert(s, in).car->p.e.turbo_shape[0], 0);
    EXPECT_EQ(convert(s, in).car->p.e.turbo_shape[1], 0);

    s = typical_spec();
    s[174] = 0;
    c = convert(s, in);
    EXPECT_EQ(c.car->p.e.boost_max.bits, 0u);
    for (int st = 0; st < 2; ++st)
        EXPECT_EQ(c.car->p.e.turbo_knee[st] | c.car->p.e.turbo_peak[st].bits | c.car->p.e.turbo_coef[st].bits |
                      c.car->p.e.turbo_rate[st].bits | c.car->p.e.turbo_shape[st],
                  0u);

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
    cv::boost(ctx, 12000, 16500, parts);
    EXPECT_EQ(parts[0].bits | parts[1].bits, 0u);
    // The torque with the condition words of the inputs; release 3 of the condition factor
    // drops them.
    const F w = fi(500);
    const F curve = plain_lookup(8, c.car->p.e.torque.x.data(), c.car->p.e.torque.y.data(), w, true);
    const F k = torv::sim::exact::condition_factor(pd.behaviour, ctx.condition, F{in.condition_words[1]},
                                                   F{in.condition_words[2]});
    ASSERT_NE(k.bits, kOne.bits);
    EXPECT_EQ(cv::torque_at(ctx, w).bits, ee::mul(curve, k).bits);
    ConvertInputs none = in;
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
    s[179] = 5;
    Converted c = convert(s, in);
    EXPECT_EQ(c.car->p.d.layout, 0);
    EXPECT_EQ(c.car->p.d.driven_axle, 1);
    EXPECT_EQ(c.car->p.d.awd_k.bits, ee::mul(fi(40), kHundredth).bits);
    s[179] = 2;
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
    EXPECT_EQ(c.car->p.d.gear_speed[1].bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
}

// ---- spring blocks ----

TEST(SpringBlock, LeverAndDamperCases) {
    const ProgramData pd = program();
    ExactSpec s = typical_spec();
    Converted c = convert(s, inputs_for(pd));
    const F lever = ee::mul(fi(100), kHundredth);
    EXPECT_EQ(lever.bits, 0x3f7fffffu);
    EXPECT_EQ(c.car->p.susp[0].k.bits, ee::mul(ee::mul(fi(40), constants(false).k[11]), lever).bits);
    EXPECT_EQ(ee::div(F{0x42c80000u}, fi(100)).bits, kOne.bits);
    // The rear block writes from 764, with its own bytes.
    s[74] = 41;
    const Converted r = convert(s, inputs_for(pd));
    EXPECT_EQ(std::memcmp(c.image.data() + 696, r.image.data() + 696, 68), 0);
    EXPECT_NE(std::memcmp(c.image.data() + 764, r.image.data() + 764, 4 + 20), 0);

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
        s[62 + 2 * variant % 4] = std::uint8_t(s[62] + 10 * variant);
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
    ASSERT_GT(fits, 12);
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "convert.txt", out.str());
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "convert_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "convert.txt").string() + "'"), 0);
}
