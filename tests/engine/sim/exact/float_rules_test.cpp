// The float rules pick each release's console float variant.

#include "engine/sim/exact/float_rules.h"

#include "engine/base/ee_math.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::D;
using torv::ee::F;
using torv::ee::Fp;
using torv::sim::Behaviour;
using torv::sim::Program;

// Checks how a release, with overrides of rules 24, 25 and 55, selects the float mode, and what
// the widening, narrowing, arithmetic and atan2 that take a behaviour then return. Inputs come
// from behaviour(), and numeric results are compared as bit patterns, so the sign of a zero and
// the fraction under exponent 255 both count. Expected values are written out or computed with the
// torv::ee functions. The mode table comes first because the double-width test takes its mode from
// fp_rules and would not notice a wrong choice there.
constexpr std::uint32_t kOne = 0x3F800000u;
constexpr std::uint32_t kMinusOne = 0xBF800000u;

// Starts from the release's own behaviour and replaces single rules by number, so a case can put
// one rule at another release's value: behaviour(0, {{25, 3}}) is release 0 with rule 25 as at
// release 3.
Behaviour behaviour(int release, std::initializer_list<std::pair<int, std::uint8_t>> overrides = {}) {
    Behaviour b = torv::sim::own_behaviour(static_cast<Program>(release));
    for (auto [rule, value] : overrides) b.overrides[rule] = value;
    return b;
}

struct ModeCase {
    const char* note;
    Behaviour b;
    Fp mode;
};

class PrecisionMode : public testing::TestWithParam<ModeCase> {};

TEST_P(PrecisionMode, FollowsRules25And55) { EXPECT_EQ(fp_rules(GetParam().b), GetParam().mode); }

// The cases bracket both thresholds. Rule 25 at 2 gives ieee even with rule 55 at 7, while at 3 it
// gives a finite mode. Rule 55 then picks the rounding: 5 gives finite_nearest and 6 gives
// finite_chop. Rule 55 at 3 on release 0 changes nothing, because rule 25 is still below 3.
INSTANTIATE_TEST_SUITE_P(Cases, PrecisionMode,
                         testing::Values(ModeCase{"fourth game", behaviour(7), Fp::finite_chop},
                                         ModeCase{"release 7 rule 25 at 0", behaviour(7, {{25, 0}}), Fp::ieee},
                                         ModeCase{"release 7 rule 25 at 2 rule 55 at 7", behaviour(7, {{25, 2}, {55, 7}}), Fp::ieee},
                                         ModeCase{"release 7 rule 55 at 5", behaviour(7, {{55, 5}}), Fp::finite_nearest},
                                         ModeCase{"release 0", behaviour(0), Fp::ieee},
                                         ModeCase{"release 0 rule 55 at 3", behaviour(0, {{55, 3}}), Fp::ieee},
                                         ModeCase{"release 0 rules 25 and 55 at 3", behaviour(0, {{25, 3}, {55, 3}}),
                                                  Fp::finite_nearest},
                                         ModeCase{"release 0 rule 25 at 3", behaviour(0, {{25, 3}}), Fp::finite_nearest},
                                         ModeCase{"release 0 rule 25 at 3 rule 55 at 6", behaviour(0, {{25, 3}, {55, 6}}),
                                                  Fp::finite_chop},
                                         ModeCase{"release 3", behaviour(3), Fp::finite_nearest},
                                         ModeCase{"release 5", behaviour(5), Fp::finite_nearest},
                                         ModeCase{"release 6", behaviour(6), Fp::finite_chop},
                                         ModeCase{"release 2", behaviour(2), Fp::ieee}),
                         kelv::test::NoteName());

TEST(Widen, Exponent255IsFiniteFromRelease3) {
    const Behaviour fourth = behaviour(7);
    const D d = widen(fourth, F(0x7FFFFFFFu));
    EXPECT_EQ(d.bits, 0x47FFFFFFE0000000ull); // 1151 << 52 | 0x7FFFFF << 29
    // The sign moves to bit 63 and the zero fraction stays zero, so this is -2^128 and not an
    // infinity.
    EXPECT_EQ(widen(fourth, F(0xFF800000u)).bits, 0xC7F0000000000000ull);
    // The lowest fraction bit moves up 29 places and becomes 0x20000000.
    EXPECT_EQ(widen(fourth, F(0x7F800001u)).bits, 0x47F0000020000000ull);
    // Magnitude at least 2^128: exponent field 1151, not the host's 2047.
    EXPECT_EQ((d.bits >> 52) & 0x7FF, 1151u);
    EXPECT_EQ(widen(behaviour(3), F(0x7F800000u)).bits, 0x47F0000000000000ull);
    // Other patterns, and every pattern below release 3, as torv::ee::widen.
    for (std::uint32_t bits : {0u, 0x80000000u, 0x00000001u, kOne, 0xC2F6E979u, 0x7F7FFFFFu, 0x7F800000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(widen(behaviour(0), F(bits)).bits, torv::ee::widen(F(bits)).bits) << std::hex << bits;
        // Rule 25 at 0 takes release 7 back to the plain widening, for exponent 255 patterns too.
        EXPECT_EQ(widen(behaviour(7, {{25, 0}, {55, 7}}), F(bits)).bits, torv::ee::widen(F(bits)).bits) << std::hex << bits;
        // Leaves out 0x7F800000 and 0xFFFFFFFF, whose exponent of 255 release 7 widens as a finite
        // number.
        if ((bits & 0x7F800000u) != 0x7F800000u) {
            EXPECT_EQ(widen(fourth, F(bits)).bits, torv::ee::widen(F(bits)).bits) << std::hex << bits;
        }
    }
    // Rule 25 alone decides, whatever rule 55 follows.
    EXPECT_EQ(widen(behaviour(0, {{25, 3}}), F(0x7F800000u)).bits, 0x47F0000000000000ull);
    EXPECT_EQ(widen(behaviour(0, {{55, 7}}), F(0x7F800000u)).bits, torv::ee::widen(F(0x7F800000u)).bits);
}

TEST(DoubleWidth, RulesCallTheSelectedMode) {
    // Both zeros, denormals, the largest double, infinity and NaN patterns, then the edges of the
    // single range: 0x47EFFFFFE0000000 is the largest finite single, 0x3810000000000000 the
    // smallest normal one, and 0x380FFFFFFFFFFFFF lies just below it.
    const std::vector<std::uint64_t> operands = {
        0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
        0x3FF0000000000000ull, 0xBFF8000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
        0xFFF0000000000001ull, 0x7FF8000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x47EFFFFFE0000000ull,
        0x3810000000000000ull, 0x380FFFFFFFFFFFFFull, 0x4005BF0A8B145769ull, 0xC00921FB54442D18ull,
    };
    // Covers all three modes: chop, ieee and nearest by release alone, then ieee and chop again
    // through overrides.
    for (const Behaviour& b : {behaviour(7), behaviour(0), behaviour(3), behaviour(7, {{25, 0}}), behaviour(0, {{25, 4}, {55, 6}})}) {
        const Fp mode = fp_rules(b);
        for (std::uint64_t x : operands) {
            EXPECT_EQ(narrow(b, D(x)).bits, torv::ee::narrow(D(x), mode).bits) << std::hex << x;
            for (std::uint64_t y : operands) {
                EXPECT_EQ(add(b, D(x), D(y)).bits, torv::ee::add(D(x), D(y), mode).bits) << std::hex << x << " " << y;
                EXPECT_EQ(sub(b, D(x), D(y)).bits, torv::ee::sub(D(x), D(y), mode).bits) << std::hex << x << " " << y;
                EXPECT_EQ(mul(b, D(x), D(y)).bits, torv::ee::mul(D(x), D(y), mode).bits) << std::hex << x << " " << y;
            }
        }
    }
    // The modes really differ on these operands, so a wrong selection shows.
    const D nan(0x7FF0000000000001ull);
    EXPECT_NE(narrow(behaviour(7), nan).bits, narrow(behaviour(0), nan).bits);
    // The 29 dropped bits are more than half a unit, so chopping gives 0x3EAAAAAA and nearest
    // gives 0x3EAAAAAB.
    const D third(0x3FD5555555555555ull);
    EXPECT_NE(narrow(behaviour(7), third).bits, narrow(behaviour(3), third).bits);
}

struct Atan2Case {
    const char* note;
    Behaviour b;
    // Bit patterns, in the order atan2 takes them.
    std::uint32_t y, x;
    std::uint32_t want;
};

class Atan2 : public testing::TestWithParam<Atan2Case> {};

TEST_P(Atan2, GivesTheReleasesAngle) {
    const auto& c = GetParam();
    EXPECT_EQ(atan2(c.b, F(c.y), F(c.x)).bits, c.want) << std::hex << atan2(c.b, F(c.y), F(c.x)).bits;
}

// Expected angles written from the console operations of each branch.
std::uint32_t atan_of(std::uint32_t v) { return torv::ee::atan(F(v)).bits; }
std::uint32_t minus(std::uint32_t a, std::uint32_t b) { return torv::ee::sub(F(a), F(b)).bits; }

// The cases walk the branches. With y below x, 0.5 over 1 goes straight to atan(y/x); with y equal
// to x the angle is pi/2 - atan(x/y). A negative x subtracts the angle from pi, and a negative y
// flips the sign last: -0.5 over -1 gives -(pi - atan(0.5)). A zero exponent counts as zero, and a
// y of -0 does not make the result negative. Release 7 uses pi ending in DA, releases 4 and 5 the
// one ending in DB.
INSTANTIATE_TEST_SUITE_P(
    Cases, Atan2,
    testing::Values(
        // pi - (pi/2 - atan(1)) on pi = 0x40490FDA.
        Atan2Case{"fourth game plus 1 minus 1", behaviour(7), kOne, kMinusOne,
                  minus(0x40490FDAu, minus(0x3FC90FDAu, atan_of(kOne)))},
        Atan2Case{"release 5 plus 1 minus 1", behaviour(5), kOne, kMinusOne,
                  minus(0x40490FDBu, minus(0x3FC90FDBu, atan_of(kOne)))},
        Atan2Case{"release 0 rule 24 at 4", behaviour(0, {{24, 4}}), kOne, kMinusOne,
                  minus(0x40490FDBu, minus(0x3FC90FDBu, atan_of(kOne)))},
        Atan2Case{"release 0 plus 1 minus 1 is plus 0", behaviour(0), kOne, kMinusOne, 0u},
        Atan2Case{"release 7 rule 24 at 2 hands over", behaviour(7, {{24, 2}}), kOne, kMinusOne, 0u},
        Atan2Case{"plus 0 plus 0", behaviour(7), 0u, 0u, 0u},
        Atan2Case{"minus 0 minus 0", behaviour(7), 0x80000000u, 0x80000000u, 0u},
        Atan2Case{"denormals both", behaviour(7), 0x807FFFFFu, 0x00000001u, 0u},
        Atan2Case{"minus 0 minus 1 is pi", behaviour(7), 0x80000000u, kMinusOne, 0x40490FDAu},
        Atan2Case{"plus 0 plus 1 is 0", behaviour(7), 0u, kOne, 0u},
        Atan2Case{"denormal x plus y is half pi", behaviour(7), 0x40000000u, 0x00000005u, 0x3FC90FDAu},
        Atan2Case{"negative denormal x minus y is minus half pi", behaviour(7), 0xC0000000u, 0x80000005u, 0xBFC90FDAu},
        Atan2Case{"zero x release 4 minus y", behaviour(4), 0xBF800000u, 0u, 0xBFC90FDBu},
        Atan2Case{"one one takes the second branch", behaviour(7), kOne, kOne, minus(0x3FC90FDAu, atan_of(kOne))},
        Atan2Case{"small y first branch", behaviour(7), 0x3F000000u, kOne,
                  atan_of(torv::ee::div(F(0x3F000000u), F(kOne)).bits)},
        Atan2Case{"minus y minus x third quadrant", behaviour(7), 0xBF000000u, kMinusOne,
                  minus(0x40490FDAu, atan_of(0x3F000000u)) ^ 0x80000000u},
        Atan2Case{"exponent 255 operands", behaviour(7), 0x7FFFFFFFu, 0xFF800000u,
                  minus(0x40490FDAu, minus(0x3FC90FDAu, atan_of(torv::ee::div(F(0x7F800000u), F(0x7FFFFFFFu)).bits)))}),
    kelv::test::NoteName());

TEST(Atan2, EarlyReleasesAreTheLandedFunction) {
    const std::uint32_t values[] = {0u, 0x80000000u, 0x00000003u, kOne, kMinusOne, 0x3F000000u, 0xC2F6E979u, 0x7FFFFFFFu, 0xFF800000u};
    // Compares all 81 pairs for each release, with zeros, a denormal and exponent 255 on either
    // side.
    for (int release : {0, 1, 2})
        for (std::uint32_t y : values)
            for (std::uint32_t x : values)
                EXPECT_EQ(atan2(behaviour(release), F(y), F(x)).bits, torv::ee::atan2(F(y), F(x)).bits)
                    << release << " " << std::hex << y << " " << x;
}

// Steps of 15 reach both 0 and 255 exactly, giving 18 exponents a side and, with four sign pairs,
// 1296 calls.
TEST(Atan2, EveryExponentGivesAResult) {
    // A sweep over sign and exponent fields, 0 and 255 included: nothing traps or goes wrong
    // under the sanitizers, and the result keeps the quadrant's sign.
    for (std::uint32_t ey = 0; ey < 256; ey += 15)
        for (std::uint32_t ex = 0; ex < 256; ex += 15)
            for (std::uint32_t signs = 0; signs < 4; ++signs) {
                const F y((signs & 1) << 31 | ey << 23 | 0x1234u);
                // Bit 1 of signs moves up 30 places to the sign bit, as bit 0 moves up 31 for y.
                const F x((signs & 2) << 30 | ex << 23 | 0x4321u);
                const F r = atan2(behaviour(7), y, x);
                // A y with a zero exponent is a zero whose sign is dropped, as in the case of -0
                // over -1 giving plus pi, so the sign is compared only for other y and for results
                // that are not zero.
                if (ey != 0 && !torv::ee::is_zero(r)) {
                    EXPECT_EQ(r.bits >> 31, signs & 1) << ey << " " << ex;
                }
            }
}

} // namespace
