/*
 * Checks software double arithmetic and its conversions to and from single precision, bit for bit.
 * A table pins the special cases of add, sub and mul, and random operands are then compared with
 * the host's own arithmetic. Results are compared as bit patterns because a NaN is unequal to
 * itself and -0 equals +0 as doubles. The variants differ in rounding and in how they treat values
 * at the ends of the range, so expectations are given per variant. The random ranges are kept to
 * normal numbers, where the host is a valid reference.
 */
#include "engine/base/ee_double.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace torv::ee;

// bit_cast carries the pattern over unchanged, so signed zeros and NaN fractions survive the trip
// in both directions.
D d_of(double x) { return D(std::bit_cast<std::uint64_t>(x)); }
double host_of(D d) { return std::bit_cast<double>(d.bits); }

constexpr std::uint64_t kPlusInf = 0x7FF0000000000000u;
constexpr std::uint64_t kMinusInf = 0xFFF0000000000000u;
constexpr std::uint64_t kDefaultNan = 0x7FF8000000000000u;

enum class Op { add, sub, mul };

// Operands and result are raw bit patterns, since NaN fractions and denormals are awkward to write
// as double literals.
struct Case {
    Op op;
    Fp fp;
    std::uint64_t a, b, expected;
    const char* note;
};

D run(Op op, D a, D b, Fp fp) {
    switch (op) {
    case Op::add: return add(a, b, fp);
    case Op::sub: return sub(a, b, fp);
    case Op::mul: return mul(a, b, fp);
    }
    // Reached only for a value outside the enumerators; it gives the function a result on that
    // path.
    return D();
}

const std::uint64_t kOne = 0x3FF0000000000000u;
const std::uint64_t kOnePlusUlp = 0x3FF0000000000001u;
// Half of the last place of 1.0, so adding it to 1 or to kOnePlusUlp gives an exact tie, where the
// rounding variants part.
const std::uint64_t kHalfUlp = 0x3CA0000000000000u;     // 2^-53
// Times kOnePlusUlp this is 1.5 plus one and a half last places, again a tie: nearest goes to the
// even fraction ending in 2, chop to the one ending in 1.
const std::uint64_t kOneAndHalf = 0x3FF8000000000000u;  // 1.5

// The IEEE variant reads denormal operands as zero yet can return denormal results, so the two
// directions need separate rows. For example, exponent fields 0x017 and 0x3CD stand for 2^-1000
// and 2^-50; the product 2^-1050 is 2^24 units of 2^-1074, hence 0x1000000. The finite variants
// give zero there, but they still overflow to infinity.
const Case kCases[] = {
    {Op::add, Fp::ieee, kOne, kOne, 0x4000000000000000u, "1 + 1"},
    {Op::add, Fp::ieee, kPlusInf, kMinusInf, kDefaultNan, "inf - inf is a NaN with zero fields"},
    {Op::add, Fp::ieee, kPlusInf, kOne, kPlusInf, "inf + 1"},
    {Op::add, Fp::ieee, 0x8000000000000000u, 0x8000000000000000u, 0x8000000000000000u, "-0 + -0"},
    {Op::add, Fp::ieee, 0x0000000000000000u, 0x8000000000000000u, 0x0000000000000000u, "+0 + -0"},
    {Op::add, Fp::ieee, kOne, 0xBFF0000000000000u, 0x0000000000000000u, "1 - 1 is +0"},
    {Op::add, Fp::ieee, 0x7FF0000000000001u, 0x7FF0000000000002u, 0x7FF8000000000001u, "first NaN wins, quieted"},
    {Op::add, Fp::ieee, kOne, 0x7FF4000000000000u, 0x7FFC000000000000u, "NaN second operand"},
    {Op::add, Fp::ieee, kOne, 0x0000000000000001u, kOne, "denormal operands read as zero"},
    {Op::add, Fp::ieee, 0x0000000000000001u, 0x0000000000000001u, 0x0000000000000000u, "two denormals"},
    {Op::add, Fp::ieee, kOne, kHalfUlp, kOne, "tie rounds to even"},
    {Op::add, Fp::ieee, kOnePlusUlp, kHalfUlp, 0x3FF0000000000002u, "tie rounds up to even"},
    {Op::add, Fp::finite_nearest, kOnePlusUlp, kHalfUlp, 0x3FF0000000000002u, "tie, finite nearest"},
    {Op::add, Fp::finite_chop, kOnePlusUlp, kHalfUlp, kOnePlusUlp, "chop drops the half"},
    {Op::add, Fp::ieee, kOne, 0x3960000000000000u, kOne, "exponents 105 apart"},
    {Op::add, Fp::ieee, 0x7FEFFFFFFFFFFFFFu, 0x7FEFFFFFFFFFFFFFu, kPlusInf, "overflow to infinity"},
    {Op::add, Fp::finite_chop, 0x7FEFFFFFFFFFFFFFu, 0x7FEFFFFFFFFFFFFFu, kPlusInf, "overflow, finite chop"},
    {Op::sub, Fp::ieee, kOne, kOne, 0x0000000000000000u, "1 - 1"},
    {Op::sub, Fp::ieee, 0x4008000000000000u, kOne, 0x4000000000000000u, "3 - 1"},
    {Op::sub, Fp::ieee, 0x0010000000000001u, 0x0010000000000000u, 0x0000000000000001u, "difference below normal gives a denormal"},
    {Op::sub, Fp::finite_nearest, 0x0010000000000001u, 0x0010000000000000u, 0x0000000000000000u, "no denormals in the finite variants"},
    {Op::mul, Fp::ieee, kOneAndHalf, kOnePlusUlp, 0x3FF8000000000002u, "1.5 ulp rounds up"},
    {Op::mul, Fp::finite_nearest, kOneAndHalf, kOnePlusUlp, 0x3FF8000000000002u, "finite nearest"},
    {Op::mul, Fp::finite_chop, kOneAndHalf, kOnePlusUlp, 0x3FF8000000000001u, "chop"},
    {Op::mul, Fp::ieee, kPlusInf, 0x0000000000000000u, kDefaultNan, "inf * 0"},
    {Op::mul, Fp::ieee, 0x8000000000000000u, kPlusInf, 0xFFF8000000000000u, "-0 * inf takes the xor sign"},
    {Op::mul, Fp::ieee, kMinusInf, kOne, kMinusInf, "-inf * 1"},
    {Op::mul, Fp::ieee, 0x8000000000000000u, kOne, 0x8000000000000000u, "-0 * 1"},
    {Op::mul, Fp::ieee, 0x7FF0000000000001u, 0xBFF0000000000000u, 0xFFF8000000000001u, "NaN takes the xor sign"},
    {Op::mul, Fp::ieee, 0x0170000000000000u, 0x0130000000000000u, 0x0000000000000000u, "2^-1000 * 2^-1004 is far below denormals"},
    {Op::mul, Fp::ieee, 0x0170000000000000u, 0x3CD0000000000000u, 0x0000000001000000u, "2^-1000 * 2^-50 is a denormal"},
    {Op::mul, Fp::finite_nearest, 0x0170000000000000u, 0x3CD0000000000000u, 0x0000000000000000u, "finite variants flush"},
    {Op::mul, Fp::ieee, 0x6570000000000000u, 0x6570000000000000u, kPlusInf, "overflow"},
    {Op::mul, Fp::finite_chop, 0xE570000000000000u, 0x6570000000000000u, kMinusInf, "negative overflow"},
    {Op::add, Fp::finite_nearest, kPlusInf, kOne, kPlusInf, "infinities pass through the finite variants"},
};

// The table cases register under the instantiation prefix, as Table/SoftDouble, and so stay apart
// from the plain SoftDouble tests below.
class SoftDouble : public testing::TestWithParam<Case> {};

TEST_P(SoftDouble, GivesTheRoutineBits) {
    const Case& c = GetParam();
    EXPECT_EQ(run(c.op, D(c.a), D(c.b), c.fp).bits, c.expected) << c.note << std::hex << ": got 0x" << run(c.op, D(c.a), D(c.b), c.fp).bits;
}

INSTANTIATE_TEST_SUITE_P(Table, SoftDouble, testing::ValuesIn(kCases), kelv::test::NoteName());

// The IEEE variant on normal operands and results is ordinary binary64 arithmetic: the host's
// is an outside implementation of it.
TEST(SoftDouble, IeeeVariantMatchesHostArithmetic) {
    std::mt19937_64 rng(3);
    auto operand = [&rng]() {
        const std::uint64_t sign = (rng() & 1) << 63;
        // Exponents span -200 to 199, so sums, differences and products stay clear of overflow and
        // of denormals, where this arithmetic and the host's may differ.
        const std::uint64_t field = 1023 - 200 + rng() % 400;
        std::uint64_t fraction = rng() & ((std::uint64_t{1} << 52) - 1);
        // One operand in four loses a random run of low fraction bits, which makes exact results
        // and rounding ties far more common than with fully random fractions.
        if (rng() % 4 == 0) fraction &= ~((std::uint64_t{1} << (rng() % 52)) - 1);
        return D(sign | field << 52 | fraction);
    };
    for (int i = 0; i < 200000; ++i) {
        D a = operand(), b = operand();
        // Independent exponents are usually too far apart for the fractions to overlap. Here b
        // keeps its sign and fraction but gets an exponent within -30 to +29 of a's, which
        // exercises alignment and cancellation. The field of a is at least 823, so subtracting 30
        // cannot wrap.
        if (i % 3 == 0) b = D((b.bits & 0x800FFFFFFFFFFFFFu) | ((a.bits >> 52 & 0x7FF) + rng() % 60 - 30) << 52);
        ASSERT_EQ(add(a, b, Fp::ieee).bits, d_of(host_of(a) + host_of(b)).bits) << std::hex << a.bits << " " << b.bits;
        ASSERT_EQ(sub(a, b, Fp::ieee).bits, d_of(host_of(a) - host_of(b)).bits) << std::hex << a.bits << " " << b.bits;
        ASSERT_EQ(mul(a, b, Fp::ieee).bits, d_of(host_of(a) * host_of(b)).bits) << std::hex << a.bits << " " << b.bits;
        // The operators must give the same bits as the named functions with Fp::ieee.
        ASSERT_EQ((a + b).bits, add(a, b, Fp::ieee).bits);
        ASSERT_EQ((a - b).bits, sub(a, b, Fp::ieee).bits);
        ASSERT_EQ((a * b).bits, mul(a, b, Fp::ieee).bits);
        // The finite variants round the same way on ordinary values; chop never rounds up.
        ASSERT_EQ(mul(a, b, Fp::finite_nearest).bits, mul(a, b, Fp::ieee).bits);
        const double chopped = host_of(mul(a, b, Fp::finite_chop));
        // The host rounds to nearest, which yields either the truncated magnitude or the next one
        // up, so the chopped product may equal it but not exceed it.
        ASSERT_LE(std::abs(chopped), std::abs(host_of(a) * host_of(b)));
    }
}

TEST(SoftDouble, WidenReadsTheIeeeSingle) {
    struct Case {
        std::uint32_t f;
        std::uint64_t expected;
    };
    // Single denormals widen to a signed zero: 0x80400000 becomes -0. A NaN gains the quiet bit,
    // and its fraction moves up 30 places, not the 29 used for ordinary numbers, so the low bit of
    // 0x7F800001 appears as 0x40000000.
    const Case cases[] = {
        {0x3F800000, 0x3FF0000000000000u}, {0x80400000, 0x8000000000000000u}, {0x00000000, 0x0000000000000000u},
        {0x7F800000, kPlusInf},            {0xFF800000, kMinusInf},            {0x7F800001, 0x7FF8000040000000u},
        {0x7FC00000, 0x7FF8000000000000u}, {0x3DCCCCCD, 0x3FB99999A0000000u}, {0x00800000, 0x3810000000000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(widen(c.f).bits, c.expected) << std::hex << c.f;
    // Ordinary patterns widen to the host's own widening.
    std::mt19937 rng(5);
    for (int i = 0; i < 100000; ++i) {
        // The exponent field is 1 to 254, which leaves out zeros and denormals (0) as well as
        // infinities and NaNs (255), the patterns where the host may differ.
        const std::uint32_t u = (rng() & 0x807FFFFFu) | (1 + rng() % 254) << 23;
        ASSERT_EQ(widen(u).bits, d_of(static_cast<double>(std::bit_cast<float>(u))).bits);
        // Widening is exact, so narrowing has nothing to round and the three variants must return
        // the original bits.
        ASSERT_EQ(narrow(widen(u)).bits, u);
        ASSERT_EQ(narrow(widen(u), Fp::finite_chop).bits, u);
        ASSERT_EQ(narrow(widen(u), Fp::finite_nearest).bits, u);
    }
}

TEST(SoftDouble, NarrowByVariant) {
    // The first power of two beyond the largest finite single, used to probe the top of the range.
    const double two128 = std::ldexp(1.0, 128);
    struct Case {
        double x;
        Fp fp;
        std::uint32_t expected;
    };
    // With finite_chop, exponent field 255 serves as an ordinary exponent: 1.5 × 2^128 becomes
    // 0x7FC00000, where the IEEE variant gives infinity. At the low end, IEEE turns 2^-127 into
    // the denormal 0x00400000, while finite_nearest gives zero. Adding 2^-50 to the tie 1 + 2^-24
    // must tip it upward, so the discarded low bits have to count. 2 - 2^-25 rounds up to 2,
    // carrying from the fraction into the exponent.
    const Case cases[] = {
        {1.0, Fp::ieee, 0x3F800000},
        {0.1, Fp::ieee, 0x3DCCCCCD},
        {0.1, Fp::finite_nearest, 0x3DCCCCCD},
        {0.1, Fp::finite_chop, 0x3DCCCCCC},
        {1e300, Fp::ieee, 0x7F800000},
        {-1e300, Fp::finite_nearest, 0xFF800000},
        {two128, Fp::finite_nearest, 0x7F800000},
        {two128 * (2.0 - std::ldexp(1.0, -30)), Fp::finite_nearest, 0x7F800000},
        {two128 * (2.0 - std::ldexp(1.0, -30)), Fp::finite_chop, 0x7FFFFFFF},
        {two128 * 1.5, Fp::finite_chop, 0x7FC00000},
        {two128 * 1.5, Fp::ieee, 0x7F800000},
        {1e-300, Fp::ieee, 0x00000000},
        {-1e-300, Fp::finite_chop, 0x80000000},
        {std::ldexp(1.0, -127), Fp::ieee, 0x00400000},
        {std::ldexp(1.0, -149), Fp::ieee, 0x00000001},
        {std::ldexp(1.0, -150), Fp::ieee, 0x00000000},
        {std::ldexp(1.0, -127), Fp::finite_nearest, 0x00000000},
        {std::ldexp(1.0, -126), Fp::finite_chop, 0x00800000},
        {1.0 + std::ldexp(1.0, -24), Fp::ieee, 0x3F800000},
        {1.0 + 3 * std::ldexp(1.0, -24), Fp::ieee, 0x3F800002},
        {1.0 + 3 * std::ldexp(1.0, -24), Fp::finite_nearest, 0x3F800002},
        {1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -50), Fp::ieee, 0x3F800001},
        {1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -50), Fp::finite_nearest, 0x3F800001},
        {2.0 - std::ldexp(1.0, -25), Fp::ieee, 0x40000000},
        {std::numeric_limits<double>::infinity(), Fp::finite_chop, 0x7F800000},
        {-std::numeric_limits<double>::infinity(), Fp::ieee, 0xFF800000},
    };
    for (const auto& c : cases) EXPECT_EQ(narrow(d_of(c.x), c.fp).bits, c.expected) << c.x << " " << static_cast<int>(c.fp);
    // In the expected NaN words, fraction bit 51 lands at bit 21 and bit 20 is set as well, giving
    // 0x7FB00000. A lone lowest bit is not lost but shows up as bit 0 in 0xFF900001. The
    // finite_nearest variant turns the same NaN into infinity.
    EXPECT_EQ(narrow(D(0x7FF8000000000000u)).bits, 0x7FB00000u);
    EXPECT_EQ(narrow(D(0xFFF0000000000001u)).bits, 0xFF900001u);
    EXPECT_EQ(narrow(D(0x7FF8000000000000u), Fp::finite_nearest).bits, 0x7F800000u);

    // In the normal range the IEEE variant is the host's conversion.
    std::mt19937_64 rng(8);
    for (int i = 0; i < 100000; ++i) {
        // Exponents from -120 to 119 lie well inside the single range of -126 to 127, so even a
        // rounding carry cannot reach infinity and no result is denormal.
        const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFu) | (1023 - 120 + rng() % 240) << 52;
        ASSERT_EQ(narrow(D(bits)).bits, std::bit_cast<std::uint32_t>(static_cast<float>(std::bit_cast<double>(bits)))) << std::hex << bits;
    }
}

} // namespace
