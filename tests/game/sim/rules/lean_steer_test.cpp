// The lean layout's steering: its two trackers by cases, against a plain form written from
// the rules on random cars, frames and tables, and a 600-step trace pinned by digest.

#include "game/sim/rules/steer_command.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steering.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::F;
using torv::ee::mul;

F fl(float v) { return torv::ee::from_host(v); }
using kelv::test::plain::neg;
using kelv::test::plain::negative;
using kelv::test::plain::positive;

// One car with its tables at a step of 1/60. cmd and cmd_rate are the lean tracker's position and
// rate, car.steer_cmd and rate the steering tracker's. Both carry over between steps, so a test
// can preset them or let them run.
struct Lean {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::PadTables t{};
    rules::SteerTables st{};
    rules::PadFrame frame{};

    Lean() {
        r->car.dt = fl(1.0f / 60.0f);
        r->car.p.max_lock = fl(0.5f);
        r->car.p.tire_radius[0] = fl(0.3f);
        st.lean = {fl(0.4f), fl(0.5f), fl(0.6f)};
        for (std::size_t k = 0; k < t.lean.size(); ++k) t.lean[k] = fl(1.0f);
        t.lean[7] = fl(4.0f);   // the lean rate limit
        t.lean[13] = fl(0.6f);  // the steering rate limit
    }
    void step() { rules::lean_steer(r->car, r->extra, t, st, frame); }
    F& cmd() { return r->extra.body.lean_state; }
    F& cmd_rate() { return r->extra.input.lean_rate; }
    F& rate() { return r->extra.input.lean_steer_rate; }
};

// With steering, roll and speeds at rest the slip term alone makes the target: 0.2 / cos 0.4 is
// about 0.217. A rate of 0.6 moves 0.01 a step, so ten steps reach 0.1, still short of it; 600
// more let the spring settle.
TEST(LeanSteer, UprightAndStillSettlesOnTheSlipTargetAtTheRateLimit) {
    Lean g;
    g.t.lean[9] = fl(500.0f); // stiff toward the target, damped
    g.t.lean[11] = fl(45.0f);
    g.t.lean[10] = fl(500.0f);
    g.t.lean[12] = fl(45.0f);
    g.r->car.t[0].slip_angle = fl(0.2f);
    // k = cos(0.4) × (3 − 2 × cos 0) = cos(0.4).
    const F target = torv::ee::div(fl(0.2f), mul(torv::ee::cos(fl(0.4f)), add(fl(3.0f), neg(fl(2.0f)))));
    float last = 0.0f;
    for (int i = 0; i < 10; ++i) {
        g.step();
        // The mask drops the sign bit, because the negated zeros in the rules may leave minus zero
        // here.
        EXPECT_EQ(g.cmd().bits & 0x7FFFFFFFu, 0u) << i; // lean target and command 0
        EXPECT_EQ(g.cmd_rate().bits & 0x7FFFFFFFu, 0u) << i;
        const float now = torv::ee::to_host(g.r->car.steer_cmd);
        EXPECT_NEAR(now - last, 0.6f / 60.0f, 1e-6f) << i; // on the rate limit
        last = now;
    }
    for (int i = 0; i < 600; ++i) g.step();
    EXPECT_NEAR(torv::ee::to_host(g.r->car.steer_cmd), torv::ee::to_host(target), 1e-4f);
}

// Here L[8] = -1 turns -π/4 into a target of 0.785. The gain of 1e5 over one step gives a rate
// near 1309, under the limit of 1e4, which would carry the command to about 21.8. Having crossed
// the target, it is put there and its rate cleared.
TEST(LeanSteer, OvershootingLeanCommandLandsOnItsTarget) {
    Lean g;
    g.frame.steer = -4096; // s = 1: a = π/4
    g.t.lean[8] = fl(-1.0f);
    g.t.lean[4] = fl(1.0e5f);
    g.t.lean[7] = fl(1.0e4f);
    g.step();
    const F a = torv::sim::exact::atan2(rules::behaviour(), fl(1.0f), fl(1.0f));
    const F v = mul(fl(-1.0f), add(neg(a), neg(F{})));
    EXPECT_EQ(g.cmd().bits, v.bits);
    EXPECT_EQ(g.cmd_rate().bits, 0u);
    // A command left beyond 1.0 and moving away from its target is held, its rate kept.
    Lean h;
    h.frame.steer = -4096;
    h.t.lean[8] = fl(-4.0f); // v = 1.0 held
    h.t.lean[4] = fl(0.1f);
    // The pull is -0.5 × 0.1 - 3 - 1.5 = -4.55, so the rate falls from 3.0 to about 2.92 and the
    // command would reach 1.549. It has not crossed its target, so the range cut sets it to 1.0.
    h.cmd() = fl(1.5f);
    h.cmd_rate() = fl(3.0f);
    h.step();
    EXPECT_EQ(h.cmd().bits, 0x3F800000u);
    EXPECT_NE(h.cmd_rate().bits, 0u);
}

// The row acts through cos(caster) in the divisor of the slip angle, so a slip of 0 would make the
// rows agree. Gains of 1 keep the rate under its limit, which could otherwise hide the difference.
TEST(LeanSteer, CasterRowsAboveTwoTakeTheFirst) {
    auto run = [](std::uint8_t row) {
        Lean g;
        g.r->extra.steer.lean_class = row;
        g.r->car.t[0].slip_angle = fl(0.3f);
        g.r->car.roll = fl(0.2f);
        g.step();
        g.step();
        return g.r->car.steer_cmd.bits;
    };
    EXPECT_EQ(run(5), run(0));
    EXPECT_EQ(run(3), run(0));
    EXPECT_EQ(run(255), run(0));
    EXPECT_NE(run(1), run(0));
    EXPECT_NE(run(2), run(1));
}

// From 0.495 at rate 0.6 the move is 0.01, and 0.505 passes the lock of 0.5. Spring and damping
// are 0, so the preset rate reaches the move unchanged. Both signs run because the two ends are
// separate compares.
TEST(LeanSteer, StepPastTheLockStopsThereWithZeroRate) {
    for (float sign : {1.0f, -1.0f}) {
        Lean g;
        g.r->car.steer_cmd = fl(0.495f * sign);
        g.rate() = fl(0.6f * sign);
        g.t.lean[13] = fl(10.0f);
        g.t.lean[9] = g.t.lean[10] = F{};
        g.t.lean[11] = g.t.lean[12] = F{};
        g.step();
        EXPECT_EQ(g.r->car.steer_cmd.bits, fl(0.5f * sign).bits) << sign;
        EXPECT_EQ(g.rate().bits, 0u) << sign;
    }
}

TEST(LeanSteer, DegenerateTablesAndTyreTakeTheDivisionPaths) {
    Lean g;
    g.t.lean = {};
    g.r->car.p.tire_radius[0] = F{};
    g.r->car.w[0].rim_speed = fl(20.0f);
    g.st.lean = {fl(1.5707964f), F{}, F{}}; // cos near 0: k near 0
    g.r->car.t[0].slip_angle = fl(0.1f);
    for (int i = 0; i < 5; ++i) g.step();
    // The spin is the largest magnitude; L[3] 0 leaves no term; the rate limit 0 holds o at 0.
    EXPECT_EQ(g.rate().bits & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(g.r->car.steer_cmd.bits & 0x7FFFFFFFu, 0u);
}

// ---- plain form, one console operation a line in the rules' order

void plain_lean(torv::sim::exact::Car& car, kelv::sim::Extra& x, const rules::PadTables& t,
                const rules::SteerTables& st, const rules::PadFrame& frame) {
    // Subtractions are written as adding a negated value and the sums keep this order, because
    // rounding depends on it and the results are compared by bits. Old state is copied to locals
    // before it is overwritten.
    const torv::sim::Behaviour beh = rules::behaviour();
    const auto& L = t.lean;
    const F one{0x3F800000u};
    const F sf = torv::ee::from_int(frame.steer);
    // 0x39800000 is 1/4096, so ±4096 gives ±1. Larger input is not cut: -32768 gives s = 8, and
    // the arctangent below keeps that under π/2.
    const F sp = mul(sf, F{0x39800000u});
    const F s = neg(sp);
    const F lean = add(car.roll, neg(car.ground_roll));
    // 1
    const F a = torv::sim::exact::atan2(beh, s, one);
    const F sum = add(neg(a), neg(lean));
    const F tt = mul(L[8], sum);
    F v = tt;
    if (compare(v, one) > 0) v = one;
    if (compare(v, neg(one)) < 0) v = neg(one);
    // 2
    const F xc = x.body.lean_state;
    const F r = x.input.lean_rate;
    const F d1 = add(v, neg(xc));
    const F m1 = mul(d1, L[4]);
    const F m2 = mul(r, L[5]);
    F m = add(m1, neg(m2));
    // This extra pull acts when the command lies beyond its target on the side of its own sign: at
    // 0.8 with a target of 0.5 it is 0.8 × L[6], at 0.3 it is absent.
    if ((negative(xc) && compare(xc, v) < 0) || (positive(xc) && compare(xc, v) > 0)) {
        const F m3 = mul(xc, L[6]);
        m = add(m, neg(m3));
    }
    const F md = mul(m, car.dt);
    F r2 = add(r, md);
    // The order of the two cuts matters once the limit is negative, which the random tables allow:
    // with L[7] = -2 the first cut leaves at most -2 and the second then raises it to 2.
    if (compare(r2, L[7]) > 0) r2 = L[7];
    if (compare(r2, neg(L[7])) < 0) r2 = neg(L[7]);
    x.input.lean_rate = r2;
    const F rd = mul(r2, car.dt);
    const F x2 = add(xc, rd);
    x.body.lean_state = x2;
    // Both compares are strict: a command that starts on the target or lands exactly on it keeps
    // its rate, and one that passes it loses it.
    if ((compare(xc, v) < 0 && compare(v, x2) < 0) || (compare(x2, v) < 0 && compare(v, xc) < 0)) {
        x.body.lean_state = v;
        x.input.lean_rate = F{};
    }
    if (compare(x.body.lean_state, one) > 0) x.body.lean_state = one;
    if (compare(x.body.lean_state, neg(one)) < 0) x.body.lean_state = neg(one);
    // 3
    const F c = torv::ee::cos(lean);
    const F sr = torv::ee::sin(car.roll);
    const F cs = torv::ee::cos(car.steer_cmd);
    const F b1 = mul(sr, cs);
    const F b2 = mul(b1, L[0]);
    const F b = mul(b2, F{0x3FC90FDAu});
    const F f11 = mul(car.w[0].force_a, L[1]);
    const F f1 = mul(f11, c);
    const F f21 = mul(x.body.lean_term, L[2]);
    const F f2 = mul(f21, c);
    const F g1 = add(neg(b), neg(f1));
    const F g = add(g1, neg(f2));
    // 4
    const F vy = mul(car.speed, car.yaw_rate);
    // 0x411CCCCC is just under 9.8. At speed 19.6 and yaw rate 0.5 the quotient is about 1, which
    // cancels an s of 1 and leaves q near 0.
    const F vq = torv::ee::div(vy, F{0x411CCCCCu});
    const F q = add(s, neg(vq));
    const std::uint8_t row = x.steer.lean_class;
    const F caster = st.lean[row >= 3 ? 0 : row];
    const F cc = torv::ee::cos(caster);
    // 2·c: the exponent raised by one; past the top field the largest magnitude.
    const std::uint32_t field = (c.bits >> 23) & 0xFFu;
    // Adding one to the exponent turns 0.5 (0x3F000000) into 1.0 (0x3F800000). A zero field is
    // left alone, as the addition would make a number out of zero.
    const F c2 = field == 0 ? c : field == 255 ? F{(c.bits & 0x80000000u) | 0x7FFFFFFFu} : F{c.bits + 0x00800000u};
    const F k1 = add(F{0x40400000u}, neg(c2));
    const F k = mul(cc, k1);
    const F h1 = mul(neg(L[14]), q);
    const F h2 = torv::ee::div(car.t[0].slip_angle, k);
    F target = add(h1, h2);
    if (compare(target, car.p.max_lock) > 0) target = car.p.max_lock;
    if (compare(target, neg(car.p.max_lock)) < 0) target = neg(car.p.max_lock);
    // 5
    const F y = car.steer_cmd;
    const F o = x.input.lean_steer_rate;
    const F e = add(target, neg(y));
    // Error and rate of one sign mean the steering is closing on its target and takes L[10] and
    // L[12]. Error 0.1 with rate -0.2 is moving away and takes L[9] and L[11].
    const bool toward = (positive(e) && positive(o)) || (negative(e) && negative(o));
    const F p1 = toward ? L[10] : L[9];
    const F p2 = toward ? L[12] : L[11];
    const F w1 = mul(e, p1);
    const F w2 = add(g, w1);
    const F w3 = mul(o, p2);
    F w = add(w2, neg(w3));
    // A radius of 0 gives the largest magnitude here, not a host infinity, so a roll rate of 0
    // still cancels the term.
    const F spin = torv::ee::div(car.w[0].rim_speed, car.p.tire_radius[0]);
    const F ws1 = mul(car.roll_rate, spin);
    const F ws = mul(ws1, L[3]);
    w = add(w, neg(ws));
    const F wd = mul(w, car.dt);
    F o2 = add(o, wd);
    if (compare(o2, L[13]) > 0) o2 = L[13];
    if (compare(o2, neg(L[13])) < 0) o2 = neg(L[13]);
    x.input.lean_steer_rate = o2;
    const F od = mul(o2, car.dt);
    car.steer_cmd = add(y, od);
    if (compare(car.steer_cmd, car.p.max_lock) > 0) {
        car.steer_cmd = car.p.max_lock;
        x.input.lean_steer_rate = F{};
    }
    if (compare(car.steer_cmd, neg(car.p.max_lock)) < 0) {
        car.steer_cmd = neg(car.p.max_lock);
        x.input.lean_steer_rate = F{};
    }
}

// The fixed seed makes case n repeatable. Each case is a single step from a fresh record, so this
// test covers wide inputs and leaves long runs to the trace below.
TEST(LeanSteer, AgreesWithItsPlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(2230);
    auto ours = std::make_unique<kelv::sim::Record>();
    auto plain = std::make_unique<kelv::sim::Record>();
    for (int n = 0; n < 100000; ++n) {
        rules::PadTables t{};
        for (F& v : t.lean) v = rnd.f(-4.0f, 4.0f);
        rules::SteerTables st{};
        for (F& v : st.lean) v = rnd.f(-1.0f, 1.0f);
        rules::PadFrame frame{};
        frame.steer = static_cast<std::int16_t>(rnd.u(65536));
        *ours = kelv::sim::Record{};
        auto& car = ours->car;
        car.dt = rnd.f(0.0f, 0.05f);
        car.roll = rnd.f(-1.0f, 1.0f);
        car.ground_roll = rnd.f(-0.3f, 0.3f);
        car.roll_rate = rnd.f(-2.0f, 2.0f);
        car.speed = rnd.f(-5.0f, 80.0f);
        car.yaw_rate = rnd.f(-2.0f, 2.0f);
        // The start may lie past the lock drawn next, as the lean command may lie outside ±1, so
        // the final cuts are exercised.
        car.steer_cmd = rnd.f(-0.6f, 0.6f);
        car.p.max_lock = rnd.f(0.0f, 0.6f);
        car.p.tire_radius[0] = rnd.f(0.0f, 0.4f);
        car.w[0].rim_speed = rnd.f(-50.0f, 50.0f);
        car.w[0].force_a = rnd.f(-3000.0f, 3000.0f);
        car.t[0].slip_angle = rnd.f(-0.5f, 0.5f);
        ours->extra.body.lean_term = rnd.f(-100.0f, 100.0f);
        ours->extra.body.lean_state = rnd.f(-1.2f, 1.2f);
        ours->extra.input.lean_rate = rnd.f(-5.0f, 5.0f);
        ours->extra.input.lean_steer_rate = rnd.f(-2.0f, 2.0f);
        ours->extra.steer.lean_class = static_cast<std::uint8_t>(rnd.u(6));
        *plain = *ours;
        rules::lean_steer(ours->car, ours->extra, t, st, frame);
        plain_lean(plain->car, plain->extra, t, st, frame);
        ASSERT_EQ(ours->car.steer_cmd.bits, plain->car.steer_cmd.bits)
            << n << std::hex << " max " << car.p.max_lock.bits << " dt " << car.dt.bits << " rate "
            << ours->extra.input.lean_steer_rate.bits << " " << plain->extra.input.lean_steer_rate.bits;
        ASSERT_EQ(ours->extra.input.lean_steer_rate.bits, plain->extra.input.lean_steer_rate.bits) << n;
        ASSERT_EQ(ours->extra.body.lean_state.bits, plain->extra.body.lean_state.bits) << n;
        ASSERT_EQ(ours->extra.input.lean_rate.bits, plain->extra.input.lean_rate.bits) << n;
    }
}

// FNV-1a over the four bytes, low byte first, so the digest does not depend on the host's byte
// order.
std::uint64_t mix(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFFu;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The angle is worked out in host floats and the sine in console arithmetic. The rate is in
// radians a second at 60 steps a second.
F wave(float amp, int i, float rate) { return mul(fl(amp), torv::ee::sin(fl(rate * float(i) / 60.0f))); }

// State carries through the 600 steps, so an early one-bit change can grow and reach the digest.
// The digest tells that something moved but not where. The order in which the four values are
// mixed is part of it.
TEST(LeanSteer, TracePinned) {
    Lean g;
    const float L[15] = {0.8f, 0.0004f, 0.002f, 0.01f, 40.0f, 8.0f, 2.0f, 3.0f,
                         1.5f, 30.0f, 20.0f, 6.0f, 4.0f, 1.2f, 0.3f};
    for (int k = 0; k < 15; ++k) g.t.lean[k] = fl(L[k]);
    g.r->extra.steer.lean_class = 1;
    auto& car = g.r->car;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 600; ++i) {
        car.speed = fl(float(i) / 20.0f);
        car.yaw_rate = wave(0.4f, i, 1.1f);
        car.roll = wave(0.3f, i, 0.9f);
        car.ground_roll = wave(0.02f, i, 0.3f);
        car.roll_rate = wave(0.5f, i, 0.9f);
        car.w[0].rim_speed = fl(float(i) / 6.0f);
        car.w[0].force_a = wave(800.0f, i, 1.7f);
        car.t[0].slip_angle = wave(0.05f, i, 2.1f);
        g.r->extra.body.lean_term = wave(40.0f, i, 0.7f);
        g.frame.steer = static_cast<std::int16_t>(torv::ee::to_int(wave(4096.0f, i, 1.3f)));
        g.step();
        for (F v : {car.steer_cmd, g.rate(), g.cmd(), g.cmd_rate()}) h = mix(h, v.bits);
    }
    EXPECT_EQ(h, 0x574C06A0275165AEull) << std::hex;
}

} // namespace
