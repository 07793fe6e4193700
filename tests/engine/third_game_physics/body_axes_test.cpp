// The body axes against their plain transcription on random and edge angles, the sign-flipped
// sine in the lateral axis, the heading's reach, and the product grouping and sine forms that
// the console's bits depend on (with an outside check by python3).

#include "engine/third_game_physics/body_axes.h"

#include "engine/base/ee_math.h"
#include "tests/engine/third_game_physics/body_plain.h"
#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/body_cars.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
namespace plain = kelv::test::body_plain;

constexpr std::uint32_t kPi = 0x40490FDBu;

void expect_same(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_EQ(a.x.bits, b.x.bits) << what << ".x";
    EXPECT_EQ(a.y.bits, b.y.bits) << what << ".y";
    EXPECT_EQ(a.z.bits, b.z.bits) << what << ".z";
}

// Ordinary angles over several turns, the zeros, ±π and its neighbours, and patterns that are
// not numbers, infinite, of zero exponent or far beyond any turn.
std::vector<F> angle_table() {
    std::vector<F> angles{0u,          0x80000000u, kPi,         kPi | 0x80000000u, kPi + 1,     kPi - 1,
                          0x3FC90FDBu, 0xBFC90FDBu, 0x40C90FDBu, 0x00000001u,       0x807FFFFFu, 0x7F800000u,
                          0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu, 0x7F7FFFFFu,       0xFF7FFFFFu, 0x4F000000u,
                          0xCB000001u, 0x49742400u, 0x3F800000u, 0xBF800000u};
    for (int k = -400; k <= 400; ++k) angles.push_back(from_host(0.0173f * static_cast<float>(k)));
    return angles;
}

TEST(BodyAxes, EqualThePlainRulesOnRandomAndEdgeAngles) {
    kelv::test::BodyRandom random(282u);
    const std::vector<F> table = angle_table();
    for (int n = 0; n < 20000; ++n) {
        const F pitch = n % 4 == 0 ? table[random.u(table.size())] : random.angle();
        const F roll = n % 4 == 1 ? table[random.u(table.size())] : random.angle();
        const F heading = n % 4 == 2 ? table[random.u(table.size())] : random.angle();
        Vec3 f, l, u, pf, pl, pu;
        euler_axes(pitch, roll, heading, f, l, u);
        plain::euler_axes(pitch, roll, heading, pf, pl, pu);
        SCOPED_TRACE(n);
        expect_same(f, pf, "fwd");
        expect_same(l, pl, "lat");
        expect_same(u, pu, "up");
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(BodyAxes, CarAxesComeFromItsAnglesAndNothingElseChanges) {
    kelv::test::BodyRandom random(2821u);
    for (int n = 0; n < 300; ++n) {
        const Car base = random.car(static_cast<torv::sim::Program>(n % 8), n % 2 ? 50 : 60);
        Car fast = base, slow = base;
        body_axes(fast);
        plain::body_axes(slow);
        ASSERT_EQ(first_difference(fast, slow), "") << n;
        slow.fwd = base.fwd, slow.lat = base.lat, slow.up = base.up;
        ASSERT_EQ(first_difference(slow, base), "") << n;
    }
}

TEST(BodyAxes, LateralZIsTheSineOfTheRollWithItsSignFlipped) {
    for (const F roll : angle_table()) {
        Vec3 f, l, u;
        euler_axes(from_host(0.3f), roll, from_host(-1.1f), f, l, u);
        EXPECT_EQ(l.z.bits, torv::ee::sin(roll).bits ^ 0x80000000u) << std::hex << roll.bits;
    }
}

TEST(BodyAxes, AHeadingChangeAloneLeavesTheZComponents) {
    kelv::test::BodyRandom random(2822u);
    const std::vector<F> table = angle_table();
    for (int n = 0; n < 2000; ++n) {
        const F pitch = random.angle(), roll = random.angle();
        Vec3 f0, l0, u0;
        euler_axes(pitch, roll, table[static_cast<std::size_t>(n) % table.size()], f0, l0, u0);
        Vec3 f1, l1, u1;
        euler_axes(pitch, roll, random.angle(), f1, l1, u1);
        ASSERT_EQ(f0.z.bits, f1.z.bits) << n;
        ASSERT_EQ(l0.z.bits, l1.z.bits) << n;
        ASSERT_EQ(u0.z.bits, u1.z.bits) << n;
    }
}

TEST(BodyAxes, LevelAxesPointAlongTheFrame) {
    Vec3 f, l, u;
    euler_axes(F{}, F{}, F{}, f, l, u);
    EXPECT_EQ(f.x.bits, 0u);
    EXPECT_EQ(f.y.bits, 0x3F800000u);
    EXPECT_EQ(f.z.bits, 0u);
    EXPECT_EQ(l.x.bits, 0x3F800000u);
    EXPECT_EQ(l.z.bits, 0x80000000u); // -sin(+0)
    EXPECT_EQ(u.z.bits, 0x3F800000u);
}

// The first angle of the sweep at which (ch x sr) x sp and ch x (sr x sp) differ in the console
// multiply, also after sh x cp is taken off them, with pitch and roll both that angle and the
// heading 0.7 of it.
struct Grouping {
    F angle, ch, sr, sp, kept, split, p;
};

std::optional<Grouping> differing_grouping() {
    using torv::ee::mul;
    for (int k = 1; k < 2000; ++k) {
        const F a = from_host(0.00137f * static_cast<float>(k));
        const F h = mul(a, from_host(0.7f));
        const F ch = torv::ee::cos(h), sr = torv::ee::sin(a), sp = torv::ee::sin(a);
        const F kept = mul(mul(ch, sr), sp);
        const F split = mul(ch, mul(sr, sp));
        const F p = mul(torv::ee::sin(h), torv::ee::cos(a));
        if (kept.bits != split.bits && torv::ee::sub(kept, p).bits != torv::ee::sub(split, p).bits)
            return Grouping{a, ch, sr, sp, kept, split, p};
    }
    return std::nullopt;
}

TEST(BodyAxes, ForwardXKeepsTheHeadingTimesRollProduct) {
    const auto g = differing_grouping();
    ASSERT_TRUE(g.has_value()) << "no angle of the sweep separates the two groupings";
    Vec3 f, l, u;
    euler_axes(g->angle, g->angle, torv::ee::mul(g->angle, from_host(0.7f)), f, l, u);
    EXPECT_EQ(f.x.bits, torv::ee::sub(g->kept, g->p).bits);
    EXPECT_NE(f.x.bits, torv::ee::sub(g->split, g->p).bits);
}

TEST(BodyAxes, SinesAndCosinesAreTheSeparateForms) {
    // An angle at which sincos differs in the last bit from sin or cos.
    std::optional<F> found;
    for (int k = 1; k < 5000 && !found; ++k) {
        const F a = from_host(0.000731f * static_cast<float>(k));
        F s, c;
        torv::ee::sincos(a, s, c);
        if (s.bits != torv::ee::sin(a).bits || c.bits != torv::ee::cos(a).bits) found = a;
    }
    ASSERT_TRUE(found.has_value()) << "sincos agrees with sin and cos over the whole sweep";
    const F a = *found;
    F s, c;
    torv::ee::sincos(a, s, c);
    Vec3 f, l, u;
    euler_axes(a, a, F{}, f, l, u);
    // With the heading 0, fwd.z = cr x sp and up.z = cr x cp.
    EXPECT_EQ(f.z.bits, torv::ee::mul(torv::ee::cos(a), torv::ee::sin(a)).bits);
    EXPECT_EQ(u.z.bits, torv::ee::mul(torv::ee::cos(a), torv::ee::cos(a)).bits);
    EXPECT_EQ(l.z.bits, torv::ee::sin(a).bits ^ 0x80000000u);
    const bool sincos_gives_same = f.z.bits == torv::ee::mul(c, s).bits && u.z.bits == torv::ee::mul(c, c).bits &&
                                   l.z.bits == (s.bits ^ 0x80000000u);
    EXPECT_FALSE(sincos_gives_same);
}

std::map<std::string, std::uint32_t> outside_grouping(const Grouping& g) {
    char words[64];
    std::snprintf(words, sizeof words, " %08X %08X %08X", g.ch.bits, g.sr.bits, g.sp.bits);
    return kelv::test::script_values("body_grouping.py", words);
}

TEST(BodyAxes, SinglePrecisionOutsideShowsTheGroupingsDiffer) {
    if (!kelv::test::require_program("python3")) return;
    const auto g = differing_grouping();
    ASSERT_TRUE(g.has_value());
    const auto values = outside_grouping(*g);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_NE(values.at("truncated_kept"), values.at("truncated_split"));
    EXPECT_EQ(values.at("truncated_kept"), g->kept.bits);
    EXPECT_EQ(values.at("truncated_split"), g->split.bits);
}

} // namespace
