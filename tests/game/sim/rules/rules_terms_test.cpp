// The race rules term by term: each rule written out plainly, one console operation a line
// in the order of its formula, against the rules as built, bit for bit, over seeded inputs
// that mix ordinary values with zero-exponent patterns, the largest magnitudes, negative
// values and values one step either side of the rules' thresholds.

#include "game/sim/record/record.h"
#include "game/sim/rules/moods.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/proximity.h"
#include "game/sim/rules/speed_damp.h"
#include "game/sim/rules/speed_part.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using namespace kelv::sim::rules;
using kelv::sim::Extra;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sqrt;
using torv::ee::sub;
using torv::sim::exact::Car;

// Each test seeds its own generator with a fixed number, so a failing run number leads back to the
// same inputs when the test is repeated with the same standard library.
constexpr int kRuns = 10000;

// Comparisons go through the console's compare and not through host floats, because patterns with
// exponent 255 are ordinary large numbers here, while the host would treat them as infinities or
// NaNs.
bool lt(F a, F b) { return compare(a, b) < 0; }
bool le(F a, F b) { return compare(a, b) <= 0; }
bool gt(F a, F b) { return compare(a, b) > 0; }
bool ge(F a, F b) { return compare(a, b) >= 0; }
// Flips only the sign bit, so negating zero gives 0x80000000 and no rounding takes place.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
// The zero test comes first, so a zero with its sign bit set does not count as negative.
bool neg_nonzero(F a) { return !is_zero(a) && (a.bits >> 31) != 0; }

// Draws inputs for the comparisons. The order of the draws matters: one more or one fewer call in
// a loop changes all the inputs after it.
struct Gen {
    std::mt19937 r;
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    // Out of nine equal chances, one gives raw bits, one an exponent of 0, one the largest
    // magnitude, two a pool value with a random sign, one a pool value moved by up to a step, and
    // three an ordinary number from -60 to 60.
    F any() {
        // The pool holds thresholds and factors that the rules compare against. Random bits would
        // hardly ever land on a limit, so a new threshold in a rule is well tested only once it
        // stands here too.
        static const std::uint32_t pool[] = {
            0x00000000u, 0x3F000000u, 0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u, 0x40A00000u, 0x40C00000u,
            0x41A00000u, 0x42480000u, 0x42C80000u, 0x3F400000u, 0x3F666666u, 0x447A0000u, 0x41DE38E3u, 0x40B1C71Cu,
            0x3CE38E38u, 0x3E4CCCCCu, 0x411CCCCCu, 0x3DCCCCCCu, 0x4031C71Au, 0x3F0E38E3u, 0x3E1D89D8u, 0x47435000u,
            0x3E8E38E4u, 0x3C888888u, 0x41200000u, 0x3FC00000u};
        switch (u() % 9) {
        case 0: return u();
        case 1: return (u() & 0x807FFFFFu);                  // exponent 0
        case 2: return (u() & 0x80000000u) | 0x7FFFFFFFu;    // largest
        case 3:
        case 4: return pool[u() % std::size(pool)] | (u() & 0x80000000u);
        // Adds -1, 0 or 1 to the bits in unsigned arithmetic; for the pool's zero, one step down
        // wraps round to 0xFFFFFFFF, which is the largest negative pattern.
        case 5: return pool[u() % std::size(pool)] + (u() % 3) - 1; // a step either side
        default: {
            const float v = std::uniform_real_distribution<float>(-60.0f, 60.0f)(r);
            return torv::ee::from_host(v);
        }
        }
    }
    std::uint8_t byte(unsigned below = 256) { return static_cast<std::uint8_t>(u() % below); }
};

// Compares bits, so zeros of different sign count as different. The assertion returns from this
// helper alone; the loop that called it goes on to its next check.
void expect_same(F a, F b, const char* what, int run) { ASSERT_EQ(a.bits, b.bits) << what << " run " << run; }

// --- the fast product by powers of two ---
TEST(RuleTerms, TimesPowerOfTwoEqualsTheMultiplier) {
    std::mt19937 r(12);
    long checked = 0;
    // The shifts cover the powers from 1/512 to 512.
    for (int shift = -9; shift <= 9; ++shift) {
        // The exponent field is biased by 127 and the mantissa is left at 0: a shift of 1 gives
        // 128 << 23 = 0x40000000, which is 2.0.
        const F power = static_cast<std::uint32_t>(127 + shift) << 23;
        // Running through all 256 exponent fields includes the ones where the product leaves the
        // range at either end; there the shortcut must still agree with the multiplier.
        for (std::uint32_t field = 0; field < 256; ++field) {
            for (int k = 0; k < 64; ++k) {
                // The first two mantissas are the ends of the range, all zeros and all ones, and
                // the rest are random. Bit 1 of k sets the sign, so half of the 64 values are
                // negative.
                const std::uint32_t mantissa = k == 0 ? 0 : k == 1 ? 0x7FFFFFu : static_cast<std::uint32_t>(r()) & 0x7FFFFFu;
                const F x = (k & 2 ? 0x80000000u : 0u) | field << 23 | mantissa;
                ASSERT_EQ(times_power_of_two(x, power).bits, mul(x, power).bits) << std::hex << x.bits << " " << power.bits;
                ++checked;
            }
        }
    }
    // Not powers of two, or negative: the multiplier itself.
    for (const std::uint32_t c : {0x3F400000u, 0xBF000000u, 0x00000000u, 0x7F800000u}) {
        // A mantissa with mixed bits makes a result differ if the shortcut only added exponents
        // for these factors.
        const F x{0x41234567u};
        EXPECT_EQ(times_power_of_two(x, c).bits, mul(x, c).bits) << std::hex << c;
    }
    // 19 shifts, 256 exponents and 64 mantissas make 311296 products, so a loop that was cut short
    // would show.
    EXPECT_EQ(checked, 19 * 256 * 64);
}

// --- slipstream ---
F plain_slipstream(const Car& leader, F fwd, F lat) {
    const F speed = leader.speed;
    if (lt(speed, F{0x41DE38E3u})) return 0u;
    // The wake reaches 1.5 times the speed back, built as the speed plus its half, because one
    // multiplication by 1.5 is a different operation and could round differently.
    const F half = mul(speed, F{0x3F000000u});
    const F s = add(speed, half);
    // A negative fwd means behind the leader. All limits are exclusive: level with it, exactly at
    // the end of the wake, or exactly one body width to the side gives 0.
    if (!lt(fwd, 0u)) return 0u;
    if (!gt(fwd, neg(s))) return 0u;
    const F width = leader.p.body_width;
    if (!lt(neg(width), lat)) return 0u;
    if (!lt(lat, width)) return 0u;
    // The share falls in a straight line with the distance: at speed 40 the reach is 60, and 45
    // behind gives (60 - 45) / 60 = 0.25.
    const F num = add(s, fwd);
    const F share = div(num, s);
    return share;
}

TEST(RuleTerms, Slipstream) {
    Gen g(1);
    auto car = std::make_unique<Car>();
    for (int i = 0; i < kRuns; ++i) {
        car->speed = g.any();
        car->p.body_width = g.any();
        const F fwd = g.any(), lat = g.any();
        expect_same(slipstream(*car, fwd, lat), plain_slipstream(*car, fwd, lat), "slipstream", i);
    }
}

// --- position_code ---
std::uint8_t plain_position_code(F dist, F fwd, F lat, F lf, F lr, F w) {
    // Beyond 50 the code is 0, which the two nibbles cannot form because both are at least 1.
    if (gt(dist, F{0x42480000u})) return 0;
    const F four_lf = mul(F{0x40800000u}, lf);
    const F neg_lr = neg(lr);
    const F far_back = mul(neg_lr, F{0x40800000u});
    int low;
    // The first test that holds decides, so the order matters once random lengths are negative or
    // out of proportion. With front 2 and rear 3, fwd 5 gives 5, fwd 1 gives 4, fwd -3 gives 3 and
    // fwd -4 gives 2.
    if (gt(fwd, four_lf)) low = 6;
    else if (lt(lf, fwd)) low = 5;
    else if (le(fwd, 0u) && lt(fwd, neg_lr)) low = lt(fwd, far_back) ? 1 : 2;
    else if (le(fwd, 0u)) low = 3;
    else low = 4;
    // The sign is flipped before scaling, on the negative side only, to keep the operations in the
    // order of the formula.
    const F neg_w = neg(w);
    const F neg_w4 = mul(neg_w, F{0x40800000u});
    const F neg_half = mul(neg_w, F{0x3F000000u});
    const F half = mul(w, F{0x3F000000u});
    const F w4 = mul(w, F{0x40800000u});
    int high;
    // The middle band includes both its ends: for a width of 1, lat -0.5 and 0.5 both give 4. An
    // offset of exactly four widths is still 2 or 6.
    if (lt(lat, neg_w4)) high = 1;
    else if (lt(lat, neg_w)) high = 2;
    else if (lt(lat, neg_half)) high = 3;
    else if (le(lat, half)) high = 4;
    else if (le(lat, w)) high = 5;
    else if (gt(lat, w4)) high = 7;
    else high = 6;
    return static_cast<std::uint8_t>(high * 16 + low);
}

TEST(RuleTerms, PositionCode) {
    Gen g(2);
    for (int i = 0; i < kRuns; ++i) {
        // The lengths and the width are drawn without any check that they make sense, so the rule
        // must agree with the plain form even for a negative width.
        const F d = g.any(), f = g.any(), l = g.any(), a = g.any(), b = g.any(), w = g.any();
        ASSERT_EQ(position_code(d, f, l, a, b, w), plain_position_code(d, f, l, a, b, w)) << i;
    }
}

// --- zones ---
void up(std::uint8_t& z, int level) {
    // Levels are only raised, so a car further away that is looked at later cannot weaken a zone
    // that a nearer one has already marked.
    if (z < level) z = static_cast<std::uint8_t>(level);
}

void plain_zones(NearExtra& n, F dist, F fwd, F lat, F lf, F lr, F w) {
    if (gt(dist, F{0x41A00000u})) return;
    // The sideways reach is the width plus 3.0; a car further out changes nothing at all.
    const F reach = add(w, F{0x40400000u});
    if (lt(lat, neg(reach))) return;
    if (gt(lat, reach)) return;
    // Ahead starts at 0.9 of the front length, so bodies that overlap slightly lengthwise still
    // count as ahead. For a length of 2 and fwd 1.9 the gap is -0.1, which falls under the limit
    // of 5 and gives level 2.
    const F ahead_at = mul(lf, F{0x3F666666u});
    const F behind_at = mul(lr, F{0x3F666666u});
    auto& z = n.zone_flags;
    if (gt(fwd, ahead_at)) {
        const F gap = sub(fwd, lf);
        // The level belongs to the side zones: 2 for a gap under 5, 1 under 20, otherwise 0, which
        // raises nothing.
        int level = 0;
        if (lt(gap, F{0x40A00000u})) level = 2;
        else if (lt(gap, F{0x41A00000u})) level = 1;
        const F wide = mul(w, F{0x3F400000u});
        const F half = mul(w, F{0x3F000000u});
        // Within three quarters of the width the zone straight ahead goes to 2 for any gap under
        // 20, whatever the level is. The side zones join in only past half the width, so one car
        // can mark two zones.
        if (ge(lat, neg(wide)) && le(lat, wide)) {
            if (lt(gap, F{0x41A00000u}) && z[0] < 2) z[0] = 2;
            if (lt(lat, neg(half))) up(z[1], level);
            if (gt(lat, half)) up(z[2], level);
        } else if (gt(lat, wide)) {
            up(z[2], level);
        } else if (lt(lat, neg(wide))) {
            up(z[1], level);
        }
        // Ahead, behind and alongside exclude each other; returning here keeps the side distances
        // for cars that are alongside.
        return;
    }
    if (lt(fwd, neg(behind_at))) {
        // No gap is tested behind the car; the distance check of 20 at the top is the only limit
        // lengthwise.
        if (lt(lat, neg(w))) up(z[5], 2);
        else if (gt(lat, w)) up(z[6], 2);
        else {
            up(z[7], 2);
            // A car exactly in the middle counts to the negative side here, while the alongside
            // branch below gives zero to the positive side.
            if (le(lat, 0u)) up(z[5], 1);
            else up(z[6], 1);
        }
        return;
    }
    const F front_half = mul(lf, F{0x3F000000u});
    const F rear_half = mul(lr, F{0x3F000000u});
    if (lt(lat, 0u)) {
        // The distance between the sides turns negative when the widths overlap: lat -1 with a
        // width of 1.8 gives -0.8, and the smaller value still wins.
        const F side = sub(neg(lat), w);
        if (lt(side, n.zone_distance[0])) n.zone_distance[0] = side;
        up(z[3], 2);
        // A car alongside but past the middle of the front or rear length also marks the corner
        // zone, with the weaker level 1.
        if (gt(fwd, front_half)) up(z[1], 1);
        if (lt(fwd, neg(rear_half))) up(z[5], 1);
    } else {
        const F side = sub(lat, w);
        if (lt(side, n.zone_distance[1])) n.zone_distance[1] = side;
        up(z[4], 2);
        if (gt(fwd, front_half)) up(z[2], 1);
        if (lt(fwd, neg(rear_half))) up(z[6], 1);
    }
}

TEST(RuleTerms, Zones) {
    Gen g(3);
    for (int i = 0; i < kRuns; ++i) {
        NearExtra a;
        // Starting levels from 0 to 3 test the raising: a 3 must survive when the rule asks for 2.
        for (auto& z : a.zone_flags) z = g.byte(4);
        a.zone_distance = {g.any(), g.any()};
        // The copy is taken after the random fill, so both versions start from the same state.
        NearExtra b = a;
        F v[6];
        for (F& x : v) x = g.any();
        // 0x41000000 is 8.0, inside the limit of 20; without it many runs would end at the first
        // check.
        if (i % 2) v[0] = F{0x41000000u}; // in range half the time
        zones(a, v[0], v[1], v[2], v[3], v[4], v[5]);
        plain_zones(b, v[0], v[1], v[2], v[3], v[4], v[5]);
        ASSERT_EQ(a.zone_flags, b.zone_flags) << i;
        expect_same(a.zone_distance[0], b.zone_distance[0], "gap_neg", i);
        expect_same(a.zone_distance[1], b.zone_distance[1], "gap_pos", i);
    }
}

// --- closing ---
bool plain_closing(const Car& j, const NearExtra& nj, const Car& k, const NearExtra& nk, F lap, F lat, F& gap, F& speed,
                   bool japan) {
    // The outputs are cleared first, so a caller that gets false reads zeros and not the values of
    // the pair before.
    gap = 0u;
    speed = 0u;
    F d = sub(k.f3e4, j.f3e4);
    const F three_q = mul(lap, F{0x3F400000u});
    const F one_q = mul(lap, F{0x3E800000u});
    // The lap line is crossed only when j is past three quarters and k before one quarter of the
    // lap. For 900 and 20 on a lap of 1000 that gives 1020 - 900 = 120, not -880.
    if (gt(j.f3e4, three_q) && lt(k.f3e4, one_q)) {
        const F ahead = add(k.f3e4, lap);
        d = sub(ahead, j.f3e4);
    }
    // The two lengths are taken off one after the other; adding them up first could change the
    // last bit of the gap.
    const F past_rear = sub(d, k.p.body_rear);
    const F f = sub(past_rear, j.p.body_front);
    if (!gt(f, 0u)) return false;
    // The difference is k's rate minus j's and is negated on the way out, so a positive closing
    // speed means that j is catching up: rates of 20 for j and 10 for k give 10.
    const F g = sub(nk.course_rate, nj.course_rate);
    if (ge(f, F{0x41A00000u}) && !japan) {
        gap = f;
        speed = neg(g);
        return true;
    }
    const F widths = add(j.p.body_width, k.p.body_width);
    const F h = mul(widths, F{0x3F000000u});
    // Both ends of the lane belong to it. With the japan flag this check also applies to gaps of
    // 20 and more.
    if (le(neg(h), lat) && le(lat, h)) {
        gap = f;
        speed = neg(g);
        return true;
    }
    return false;
}

TEST(RuleTerms, Closing) {
    Gen g(4);
    auto j = std::make_unique<Car>();
    auto k = std::make_unique<Car>();
    NearExtra nj, nk;
    for (int i = 0; i < kRuns; ++i) {
        j->f3e4 = g.any();
        k->f3e4 = g.any();
        j->p.body_front = g.any();
        k->p.body_rear = g.any();
        j->p.body_width = g.any();
        k->p.body_width = g.any();
        nj.course_rate = g.any();
        nk.course_rate = g.any();
        const F lap = g.any(), lat = g.any();
        const bool japan = g.byte(2);
        // gap and speed are compared even when both versions return false, which holds the rule to
        // clearing them.
        F g1, s1, g2, s2;
        const bool a = closing(*j, nj, *k, nk, lap, lat, g1, s1, japan);
        const bool b = plain_closing(*j, nj, *k, nk, lap, lat, g2, s2, japan);
        ASSERT_EQ(a, b) << i;
        expect_same(g1, g2, "gap", i);
        expect_same(s1, s2, "closing speed", i);
    }
}

// --- threat and contact ---
void plain_threat(NearExtra& n, std::uint8_t index, F gap, F speed) {
    bool take;
    // A car that is not closing can only replace a record that is not closing either, and then by
    // having the smaller gap.
    if (le(speed, 0u)) {
        take = le(n.threat_closing, 0u) && lt(gap, n.threat_gap);
    } else if (le(n.threat_closing, 0u)) {
        take = true;
    } else {
        // Both speeds are above zero at this point, so the two catch times can be compared. On a
        // tie the car recorded first stays.
        const F mine = div(gap, speed);
        const F kept = div(n.threat_gap, n.threat_closing);
        take = lt(mine, kept);
    }
    if (take) {
        n.threat_gap = gap;
        n.threat_closing = speed;
        n.threat_car = index;
    }
}

void plain_contact(NearExtra& n, std::uint8_t index, F gap, F speed) {
    // The threat record is brought up to date first and does not depend on the following logic
    // below.
    plain_threat(n, index, gap, speed);
    bool to_step_4 = false;
    if (n.contact_car == index) {
        // A followed car is let go above 6. It cannot be taken up again in the same call, since
        // that needs a gap under 5.
        if (gt(gap, F{0x40C00000u})) n.contact_car = 255;
        else to_step_4 = true;
    }
    int candidate = -1;
    F level = 0u;
    if (!to_step_4 && n.contact_car != index && gt(speed, 0u) && lt(gap, F{0x40A00000u})) {
        candidate = index;
        // The level 2.0 only serves the comparison below: it beats a stored caution of up to 1.0,
        // so a new car can take over the link even at full caution. What is stored then is 1.0.
        level = F{0x40000000u};
    } else {
        level = F{0x3F800000u};
        if (lt(speed, F{0x40B1C71Cu})) {
            bool slow = lt(speed, F{0x3CE38E38u});
            // Below about 0.028 the pair is slow without a division, which also keeps a speed of
            // zero out of the divisor. Otherwise 5 s or more to the catch is slow: a gap of 15 at
            // speed 2 takes 7.5 s.
            if (!slow) {
                const F t = div(gap, speed);
                slow = ge(t, F{0x40A00000u});
            }
            if (slow) {
                if (lt(gap, F{0x3F000000u})) level = F{0x3D4CCCCCu};
                else if (lt(gap, F{0x40800000u})) level = F{0x3DCCCCCCu};
                else level = 0u;
            } else {
                level = F{0x3F000000u};
            }
        }
    }
    // Caution only goes up during a step, and the link changes only together with it.
    if (lt(n.contact_level, level)) {
        if (candidate >= 0) {
            n.contact_car = static_cast<std::uint8_t>(candidate);
            n.contact_level = F{0x3F800000u};
        } else {
            n.contact_level = level;
        }
    }
}

void random_near(Gen& g, NearExtra& n) {
    n.threat_gap = g.any();
    n.threat_closing = g.any();
    n.threat_car = g.byte();
    n.contact_level = g.any();
    // Three times in four the link lands on 0 to 3, the range of other.index, so the branch for a
    // car already followed is often taken.
    n.contact_car = g.byte(4) == 0 ? 255 : g.byte(4);
}

void expect_same_near(const NearExtra& a, const NearExtra& b, int run) {
    ASSERT_EQ(a.threat_car, b.threat_car) << run;
    ASSERT_EQ(a.contact_car, b.contact_car) << run;
    expect_same(a.threat_gap, b.threat_gap, "threat gap", run);
    expect_same(a.threat_closing, b.threat_closing, "threat closing", run);
    expect_same(a.contact_level, b.contact_level, "caution", run);
}

TEST(RuleTerms, ThreatAndContact) {
    Gen g(5);
    Car other;
    for (int i = 0; i < kRuns; ++i) {
        NearExtra a;
        random_near(g, a);
        // Four equal copies let both rules run from the same start; contact updates the threat
        // record itself and must not see what threat did to the first copy.
        NearExtra b = a, c = a, d = a;
        other.index = g.byte(4);
        const F gap = g.any(), speed = g.any();
        threat(a, other, gap, speed);
        plain_threat(b, other.index, gap, speed);
        expect_same_near(a, b, i);
        contact(c, other, gap, speed);
        plain_contact(d, other.index, gap, speed);
        expect_same_near(c, d, i);
    }
}

// --- speed_part ---
struct PartIn {
    F speed, brake, a_y, dt, level, level2, retract, deploy, rate;
    std::uint8_t s1, s2, kind;
};

// Doubles by adding one to the exponent: 0x3F800000 becomes 0x40000000. An exponent of 0 is
// returned as it is, and 255 goes to the largest magnitude with the sign kept, because adding one
// would spill into the sign bit.
F plain_twice(F r) {
    const std::uint32_t e = (r.bits >> 23) & 0xFF;
    if (e == 0) return r;
    if (e == 255) return (r.bits & 0x80000000u) | 0x7FFFFFFFu;
    return r.bits + 0x00800000u;
}

// Moves one step of r * dt towards the target and stops there. From 0.9 towards 1 at rate 10 and a
// sixtieth of a second the step of 0.167 would pass the target, so the result is 1. At the target
// nothing is computed.
void plain_move(F& out, F target, F r, F dt) {
    if (lt(out, target)) {
        const F step = mul(r, dt);
        const F next = add(out, step);
        out = lt(target, next) ? target : next;
    } else if (lt(target, out)) {
        const F step = mul(r, dt);
        const F next = sub(out, step);
        out = lt(next, target) ? target : next;
    }
}

void plain_speed_part(PartIn& p) {
    // Kind 0 returns before any movement, so its level stays as it was and does not sink to 0.
    if (p.kind == 0) return;
    F t1 = 0u, t2 = 0u;
    const F one{0x3F800000u};
    // Two pairs of limits stop the part from flapping: it starts at the deploy speed with the
    // brake at 0.5 or more, and holds until the speed falls below retract or the brake below 0.1.
    // A state other than 0 and 1 is held as well, but gives no target.
    auto brake_rule = [&] {
        if (p.s1 != 0) {
            if (ge(p.speed, p.retract) && ge(p.brake, F{0x3DCCCCCCu})) {
                if (p.s1 == 1) t1 = one;
            } else {
                p.s1 = 0;
            }
        }
        // The state is tested again after a possible release above, so a part may let go and start
        // anew in the same call when the random limits allow it.
        if (p.s1 == 0 && ge(p.speed, p.deploy) && ge(p.brake, F{0x3F000000u})) {
            p.s1 = 1;
            t1 = one;
        }
    };
    if (p.kind == 1) {
        // The same scheme as the brake rule, but driven by speed alone.
        if (p.s1 != 0) {
            if (ge(p.speed, p.retract)) {
                if (p.s1 == 1) t1 = one;
            } else {
                p.s1 = 0;
            }
        }
        if (p.s1 == 0 && ge(p.speed, p.deploy)) {
            p.s1 = 1;
            t1 = one;
        }
    } else if (p.kind == 2) {
        if (le(p.speed, p.retract)) t1 = 0u;
        else if (ge(p.speed, p.deploy)) t1 = one;
        else {
            // Reached only between retract and deploy, so the span is above zero. With limits 20
            // and 40 a speed of 30 gives 10 / 20 = 0.5. This kind keeps no state.
            const F above = sub(p.speed, p.retract);
            const F span = sub(p.deploy, p.retract);
            t1 = div(above, span);
        }
    } else if (p.kind == 5) {
        brake_rule();
    } else if (p.kind == 4) {
        brake_rule();
        // a_y is divided by about 9.8, so the limits are in multiples of gravity: 0.5 to start on
        // either side and 0.2 to end.
        const F g = div(p.a_y, F{0x411CCCCCu});
        // State 1 is the positive side and state 2 the negative. A change of side goes through 0
        // and so takes two calls, the first of which has a target of 0.
        if (p.s2 == 0) {
            if (ge(g, F{0x3F000000u})) {
                p.s2 = 1;
                t2 = one;
            } else if (le(g, F{0xBF000000u})) {
                p.s2 = 2;
                t2 = F{0xBF800000u};
            }
        } else if (p.s2 == 1) {
            if (lt(g, F{0x3E4CCCCCu})) p.s2 = 0;
            else t2 = one;
        } else if (p.s2 == 2) {
            // Clearing the sign bit gives the magnitude; the sign is tested on its own, so a
            // switch to the positive side ends the state at any size.
            const F magnitude = g.bits & 0x7FFFFFFFu;
            if (is_zero(g) || (g.bits >> 31) == 0 || lt(magnitude, F{0x3E4CCCCCu})) p.s2 = 0;
            else t2 = F{0xBF800000u};
        }
    } else if (p.kind == 6) {
        const bool hard = gt(p.speed, F{0x4031C71Au}) && ge(p.brake, F{0x3F000000u});
        const F rest{0x3E1D89D8u};
        // State 1 holds the part at the small rest level of about 0.154 and state 2 at full. Hard
        // braking wins over the speed limits, so it is tested first in both lower states.
        if (p.s1 == 0) {
            if (hard) { p.s1 = 2; t1 = one; }
            else if (ge(p.speed, p.deploy)) { p.s1 = 1; t1 = rest; }
        } else if (p.s1 == 1) {
            if (hard) { p.s1 = 2; t1 = one; }
            else if (lt(p.speed, p.retract)) p.s1 = 0;
            else t1 = rest;
        } else if (p.s1 == 2) {
            // Full level needs far less to hold than to start: a brake of 0.1 and a speed of about
            // 0.56, against 0.5 and about 2.78. When the brake is let go, the speed decides
            // whether the part goes back to rest or to 0.
            if (ge(p.brake, F{0x3DCCCCCCu})) {
                if (ge(p.speed, F{0x3F0E38E3u})) t1 = one;
                else p.s1 = 0;
            } else {
                p.s1 = ge(p.speed, p.retract) ? 1 : 0;
                t1 = p.s1 == 1 ? rest : F{0u};
            }
        }
    }
    // Kinds without a branch above keep a target of 0, so their level sinks at the normal rate.
    plain_move(p.level, t1, p.rate, p.dt);
    if (p.kind == 4) {
        // The second level belongs to kind 4 alone and moves at twice the rate.
        const F r2 = plain_twice(p.rate);
        plain_move(p.level2, t2, r2, p.dt);
    }
}

TEST(RuleTerms, SpeedPart) {
    Gen g(6);
    auto car = std::make_unique<Car>();
    for (int i = 0; i < kRuns; ++i) {
        // Braces evaluate their items from left to right, so each field gets the same draw on
        // every compiler; function arguments would not promise that. The bounds include states and
        // kinds that have no branch of their own.
        PartIn p{g.any(), g.any(), g.any(), g.any(), g.any(), g.any(), g.any(), g.any(), g.any(), g.byte(4), g.byte(4),
                 g.byte(9)};
        // Every third run uses a step of a sixtieth of a second, since random time steps mostly
        // jump straight to the target.
        if (i % 3 == 0) p.dt = F{0x3C888888u};
        car->speed = p.speed;
        car->brake_pedal = p.brake;
        car->a_y = p.a_y;
        car->dt = p.dt;
        NearExtra n;
        // The order is retract, deploy, rate; the plain version reads the same three by name.
        n.x1078 = {p.retract, p.deploy, p.rate};
        n.speed_part_state = {p.s1, p.s2};
        n.level2 = p.level2;
        F level = p.level;
        speed_part(*car, n, p.kind, level);
        // The plain version overwrites p, so car, near part and level had to be filled from it
        // before.
        plain_speed_part(p);
        expect_same(level, p.level, "level", i);
        expect_same(n.level2, p.level2, "level2", i);
        ASSERT_EQ(n.speed_part_state[0], p.s1) << i;
        ASSERT_EQ(n.speed_part_state[1], p.s2) << i;
    }
}

// --- speed_damp ---
F plain_damp_term(const Car& car, const SpeedDampTables& t, std::uint8_t index, int wheel) {
    // Five entries exist, 0 to 4; a higher index gives 0 before the table is touched.
    if (index > 4) return 0u;
    const SpeedDampEntry& e = t.entries[index];
    if (e.damp_kind == 3) {
        const std::uint8_t s = car.w[wheel].surface;
        // Surface numbers above 23 lie outside the exempt table and are treated like any surface
        // that is not exempt: the full offset applies.
        if (s > 23) return e.ride_offset;
        if (t.exempt_surfaces[s] == 0) return e.ride_offset;
        return 0u;
    }
    if (e.damp_kind == 2) {
        const F v = car.speed;
        if (ge(v, e.high_speed)) return e.ride_offset;
        // Between the two speeds the offset grows in a straight line, multiplied before it is
        // divided. An offset of 0.04 with limits 20 and 40 gives 0.04 * 10 / 20 = 0.02 at speed
        // 30. At or below the low speed the result falls through to 0.
        if (lt(e.low_speed, v)) {
            const F above = sub(v, e.low_speed);
            const F scaled = mul(e.ride_offset, above);
            const F span = sub(e.high_speed, e.low_speed);
            return div(scaled, span);
        }
    }
    return 0u;
}

F plain_damp(const Car& car, const SpeedDampTables& t, std::uint8_t index, F load, int wheel, F travel) {
    if (index > 4) return 0u;
    const SpeedDampEntry& e = t.entries[index];
    // Kind 0 switches off the whole sum, while kind 1 still gets the knee and reach parts with an
    // offset of 0.
    if (e.damp_kind == 0) return 0u;
    // Wheels 0 and 1 share the first suspension entry, 2 and 3 the second; the same split chooses
    // the divisor further down.
    const int a = wheel / 2;
    const auto& s = car.p.susp[a];
    const F b = sub(travel, s.knee);
    F c = 0u;
    // Acts only below the knee and grows with the square: 0.1 below it with k2 at 1000 gives -0.01
    // * 1000 = -10.
    if (neg_nonzero(b)) {
        const F bb = mul(b, b);
        const F bbk = mul(bb, s.k2);
        c = neg(bbk);
    }
    const F d = plain_damp_term(car, t, index, wheel);
    const F from_static = sub(travel, s.x_static);
    const F m = add(from_static, d);
    F n = 0u;
    if (neg_nonzero(m)) {
        F p = div(e.load_factor, a == 0 ? e.front_divisor : e.rear_divisor);
        // Short of the full reach the factor is scaled by m over -reach, so half the reach gives
        // half the factor. Further down it stays whole.
        if (gt(m, neg(e.reach))) {
            const F pm = mul(p, m);
            p = div(pm, neg(e.reach));
        }
        const F pl = mul(p, load);
        n = mul(pl, F{0x3F000000u});
    }
    // The offset was added to the travel above; its share of the spring force, k times d, is taken
    // off again here.
    const F kd = mul(s.k, d);
    const F nk = sub(n, kd);
    return add(nk, c);
}

TEST(RuleTerms, SpeedDamp) {
    Gen g(7);
    auto car = std::make_unique<Car>();
    SpeedDampTables t;
    for (int i = 0; i < kRuns; ++i) {
        for (auto& e : t.entries)
            e = {g.byte(5), g.any(), g.any(), g.any(), g.any(), g.any(), g.any(), g.any()};
        for (auto& x : t.exempt_surfaces) x = g.byte(2);
        for (auto& s : car->p.susp) {
            s.knee = g.any();
            s.x_static = g.any();
            s.k = g.any();
            s.k2 = g.any();
        }
        car->speed = g.any();
        const int wheel = g.byte(4);
        // Surfaces go up to 29 and indexes up to 6, past the limits of 23 and 4, so the paths that
        // must not read the tables are tried too.
        car->w[wheel].surface = g.byte(30);
        const std::uint8_t index = g.byte(7);
        const F load = g.any(), travel = g.any();
        expect_same(speed_damp_term(*car, t, index, wheel), plain_damp_term(*car, t, index, wheel), "term", i);
        expect_same(speed_damp(*car, t, index, load, wheel, travel), plain_damp(*car, t, index, load, wheel, travel),
                    "damp", i);
    }
}

// --- hit_record and past_limit ---
void plain_hit_record(PhaseExtra& p, std::uint8_t cone_rule, int kind, int part, F s) {
    // The smallest level that counts is about 0.2; weaker hits of kinds 0 and 1 become 0, while
    // kind 2 is raised to this floor.
    const F floor{0x3E4CCCCCu};
    F level = 0u;
    F e = 0u;
    bool from_e = false;
    if (kind == 0) {
        // Kind 0 is scaled by 50000: 20000 gives 0.4, 5000 gives 0.1 and so drops to 0, and 60000
        // is held at 1.
        e = div(s, F{0x47435000u});
        from_e = true;
    } else if (kind == 1) {
        e = plain_twice(s);
        from_e = true;
    } else if (kind == 2) {
        // With the cone rule off, a hit of this kind leaves the record alone, whatever it held.
        if (cone_rule == 0) return;
        const F g = div(s, F{0x42480000u});
        // The sign of s does not matter for this kind: -25 gives 0.5, just as 25 does.
        const F magnitude = g.bits & 0x7FFFFFFFu;
        if (is_zero(g) || lt(magnitude, floor)) {
            level = floor;
        } else {
            e = magnitude;
            from_e = true;
        }
    } else if (kind == -1) {
        return;
    }
    if (from_e) {
        if (gt(e, F{0x3F800000u})) level = F{0x3F800000u};
        else if (ge(e, floor)) level = e;
        else level = 0u;
    }
    // Only a stronger hit replaces the record, and value, strength and kind change together. Kinds
    // without a branch reach this with level 0, which can beat only a negative strength from the
    // random fill.
    if (lt(p.hit_strength, level)) {
        p.hit_value = static_cast<std::uint8_t>(part);
        p.hit_strength = level;
        p.hit_kind = static_cast<std::uint8_t>(kind);
    }
}

bool plain_past_limit(std::uint8_t limit, F v) {
    // 0 and 255 are not ordinary limits: 0 is passed at once and 255 not at all, whatever the
    // value. In between, the value is turned into a whole number before the comparison.
    if (limit == 0) return true;
    if (limit == 255) return false;
    const std::int32_t whole = torv::ee::to_int(v);
    return whole >= limit;
}

TEST(RuleTerms, HitRecordAndPastLimit) {
    Gen g(8);
    for (int i = 0; i < kRuns; ++i) {
        PhaseExtra a;
        a.hit_strength = g.any();
        a.hit_kind = g.byte();
        a.hit_value = g.byte();
        PhaseExtra b = a;
        const std::uint8_t cone = g.byte(2);
        // Kinds run from -1 to 4, so the one that returns at once and two without a rule are
        // included.
        const int kind = static_cast<int>(g.byte(6)) - 1;
        const int part = g.byte(20);
        const F s = g.any();
        hit_record(a, HitRules{cone, 0, 0, 0}, kind, part, s);
        plain_hit_record(b, cone, kind, part, s);
        expect_same(a.hit_strength, b.hit_strength, "hit level", i);
        ASSERT_EQ(a.hit_kind, b.hit_kind) << i;
        ASSERT_EQ(a.hit_value, b.hit_value) << i;
        // One time in three the limit is 0 or 255, half each; plain random bytes would give one of
        // them only in 2 of 256 draws.
        const std::uint8_t limit = g.byte(3) == 0 ? g.byte(2) * 255 : g.byte();
        ASSERT_EQ(past_limit(limit, s), plain_past_limit(limit, s)) << i;
    }
}

// --- fresh_tires ---
TEST(RuleTerms, FreshTires) {
    Gen g(9);
    auto car = std::make_unique<Car>();
    auto extra = std::make_unique<Extra>();
    for (int i = 0; i < kRuns; ++i) {
        WearRules rules;
        rules.copy.event_on = g.byte(2);
        rules.copy.heat_on = g.byte(2);
        rules.copy.new_wear = g.any();
        rules.copy.new_loss = g.any();
        rules.copy.heat_min = g.any();
        rules.copy.cold_loss = g.any();
        // One time in three the category is 4, the one that overrides all the other results.
        extra->wear.car_category = g.byte(3) == 0 ? 4 : g.byte();
        extra->aid.car_category = g.byte(3) == 0 ? 4 : g.byte(); // not the wear rules' mode byte
        const int w = g.byte(4);
        fresh_tires(*car, *extra, w, rules);

        const WearBlock& r = rules.copy;
        // With both rules off a new tire has full grip and no wear, figure or level.
        F grip{0x3F800000u}, wear = 0u, figure = 0u;
        std::int8_t level = 0;
        if (r.event_on) {
            wear = r.new_wear;
            // The level comes from the wear only while heat is off; with heat on, the heat branch
            // sets it. A negative start value gives -63, and zero or more gives 0.
            if (!r.heat_on) level = neg_nonzero(r.new_wear) ? -63 : 0;
            grip = sub(F{0x3F800000u}, r.new_loss);
        }
        if (r.heat_on) {
            figure = r.heat_min;
            level = neg_nonzero(r.heat_min) ? -63 : 0;
            const F keep = sub(F{0x3F800000u}, r.cold_loss);
            // The two losses multiply: a new loss of 0.1 and a cold loss of 0.2 leave 0.9 * 0.8 =
            // 0.72.
            grip = mul(grip, keep);
        }
        // This comes last because category 4 sets aside whatever the two rules worked out.
        if (extra->wear.car_category == 4) {
            figure = 0u;
            grip = F{0x3F800000u};
            wear = 0u;
            level = 0;
        }
        const auto& wheel = car->w[static_cast<std::size_t>(w)];
        expect_same(wheel.wear_grip, grip, "grip", i);
        expect_same(wheel.wear, wear, "wear", i);
        expect_same(extra->wear.wear[static_cast<std::size_t>(w)], figure, "figure", i);
        ASSERT_EQ(wheel.wear_level, level) << i;
        // The level in the extra part and the brake heat are 0 in all cases, even when the wheel's
        // own level is -63.
        ASSERT_EQ(extra->wear.wear_level[static_cast<std::size_t>(w)], 0) << i;
        ASSERT_EQ(wheel.brake_heat.bits, 0u) << i;
    }
}

} // namespace
