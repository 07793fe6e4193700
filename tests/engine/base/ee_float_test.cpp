/*
 * Checks console float arithmetic on raw 32-bit patterns, where even the last bit and the sign of
 * a zero count. Table rows hold operands, expected bits and a flag mask; one dispatcher runs each
 * row with a flags record and without one, and most operations are then repeated through the
 * bit-level models. Other tests set cached results against uncached ones and cover conversions,
 * ordering and the operators. The last one tests the forms that take and return host floats, whose
 * results differ from the console's in places.
 */
#include "engine/base/ee_float.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

using namespace torv::ee;

// Flags as a bit set in the order overflow, underflow, divide_by_zero, invalid.
constexpr unsigned kNone = 0, kOv = 1, kUn = 2, kDz = 4, kInv = 8;

// Packs the record into one mask, so that a single comparison covers all four flags and a failure
// shows up as one number: 9, for example, is overflow plus invalid.
unsigned flag_bits(const Flags& f) {
    return (f.overflow ? kOv : 0u) | (f.underflow ? kUn : 0u) | (f.divide_by_zero ? kDz : 0u) | (f.invalid ? kInv : 0u);
}

// The two additions are separate entries because the rounding mode is an argument of the call, not
// a column of the table. Subtraction is run with truncation alone, and the remaining operations
// take no mode.
enum class Op { add, add_nearest, sub, mul, div, sqrt, rsqrt };

// Operands and result are patterns, not values, so rows can hold inputs that a host float would
// treat as infinity, NaN or denormal. For sqrt the second operand is ignored and written as 0.
struct Case {
    Op op;
    std::uint32_t a, b, expected;
    unsigned flags;
    const char* note;
};

// Passes the flags pointer on unchanged, null included, so one row can be run with and without a
// record. The return after the switch is reached only by a value outside the enumeration; the
// switch has no default.
F run(Op op, F a, F b, Flags* flags) {
    switch (op) {
    case Op::add: return add(a, b, Round::toward_zero, flags);
    case Op::add_nearest: return add(a, b, Round::nearest, flags);
    case Op::sub: return sub(a, b, Round::toward_zero, flags);
    case Op::mul: return mul(a, b, flags);
    case Op::div: return div(a, b, flags);
    case Op::sqrt: return sqrt(a, flags);
    case Op::rsqrt: return rsqrt(a, b, flags);
    }
    return 0u;
}

// A field of 0 reads as a zero of the pattern's sign whatever the mantissa, and field 255 is an
// ordinary exponent, so 0x7F800000 is 2^128 and 0x7FFFFFFF the largest magnitude. Results beyond
// the range clamp to that magnitude, results below it become zero, and both keep their sign. In
// the first row the exact sum 1 - 2^-23 - 2^-46 would truncate to 0x3F7FFFFD; dropping the last
// bit of the smaller operand first leaves 1 - 2^-23, which is 0x3F7FFFFE.
const Case kCases[] = {
    // Addition: pre-truncation, signs of zero sums, both ends of the range.
    {Op::add, 0x3F800000, 0xB4000001, 0x3F7FFFFE, kNone, "subtrahend loses its last bit first"},
    {Op::add, 0x3F800000, 0x33800000, 0x3F800000, kNone, "1 + 2^-24 truncates"},
    {Op::add, 0x7F7FFFFF, 0x7F7FFFFF, 0x7FFFFFFF, kNone, "field 255 is an ordinary exponent"},
    {Op::add, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, kOv, "beyond the largest magnitude"},
    {Op::add, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, kOv, "negative overflow keeps its sign"},
    {Op::add, 0x3F800000, 0xBF800000, 0x00000000, kNone, "exact cancellation is +0"},
    {Op::add, 0x80000000, 0x80000000, 0x80000000, kNone, "two negative zeros"},
    {Op::add, 0x80000000, 0x00000000, 0x00000000, kNone, "zeros of both signs"},
    {Op::add, 0x807FFFFF, 0x80400000, 0x80000000, kNone, "field-0 patterns are negative zeros"},
    {Op::add, 0x00400000, 0x3F800000, 0x3F800000, kNone, "field-0 first operand reads as zero"},
    {Op::add, 0x3F800000, 0x807FFFFF, 0x3F800000, kNone, "field-0 second operand reads as zero"},
    {Op::add, 0x7F800000, 0x7F800000, 0x7FFFFFFF, kOv, "2^128 + 2^128"},
    {Op::add, 0xFF800000, 0x7F800000, 0x00000000, kNone, "field 255 cancels to +0"},
    {Op::add, 0x7F800000, 0xBF800000, 0x7F800000, kNone, "far smaller operand vanishes"},
    {Op::add, 0x33000000, 0x3F800000, 0x3F800000, kNone, "fields 25 apart: first operand vanishes"},
    {Op::add, 0xBF800000, 0x7F800000, 0x7F800000, kNone, "field 255 second operand of a sum"},
    {Op::add, 0x00800001, 0x80800000, 0x00000000, kUn, "difference below the range"},
    {Op::add, 0x80800001, 0x00800000, 0x80000000, kUn, "negative difference below the range"},
    {Op::add_nearest, 0x3F800000, 0x33800000, 0x3F800000, kNone, "tie rounds to even"},
    {Op::add_nearest, 0x3F800001, 0x33800000, 0x3F800002, kNone, "tie rounds up to even"},
    {Op::add_nearest, 0x7FFFFFFF, 0x73800000, 0x7FFFFFFF, kOv, "rounding carries past the range"},
    {Op::add, 0x7FFFFFFF, 0x73800000, 0x7FFFFFFF, kNone, "truncation stays inside the range"},
    {Op::sub, 0x3F800000, 0x3F800000, 0x00000000, kNone, "x - x"},
    {Op::sub, 0x80000000, 0x00000000, 0x80000000, kNone, "-0 - +0"},
    {Op::sub, 0x40400000, 0x3F800000, 0x40000000, kNone, "3 - 1"},
    // Multiplication: the hardware's last bit, zeros, the range.
    {Op::mul, 0x3F8B9258, 0x3FBC1867, 0x3FCD198C, kNone, "hardware bit below truncation"},
    {Op::mul, 0x3F800000, 0x00400000, 0x00000000, kNone, "field-0 second operand"},
    {Op::mul, 0x80400000, 0x3F800000, 0x80000000, kNone, "field-0 first operand keeps the xor sign"},
    {Op::mul, 0x80000000, 0x80000000, 0x00000000, kNone, "-0 * -0"},
    {Op::mul, 0x3F800000, 0x3F800000, 0x3F800000, kNone, "1 * 1 through the hardware model"},
    {Op::mul, 0x40000000, 0x40400000, 0x40C00000, kNone, "2 * 3"},
    {Op::mul, 0x7F800000, 0x3F800000, 0x7F800000, kNone, "field 255 times one"},
    {Op::mul, 0x7F800000, 0x40000000, 0x7FFFFFFF, kOv, "exponent 256"},
    {Op::mul, 0xFF800000, 0x40000000, 0xFFFFFFFF, kOv, "negative overflow"},
    {Op::mul, 0x3F000000, 0x7F800000, 0x7F000000, kNone, "field 255 second operand"},
    {Op::mul, 0x40000000, 0xFF800000, 0xFFFFFFFF, kOv, "field 255 second operand overflows"},
    {Op::mul, 0x00800000, 0x3F000000, 0x00000000, kUn, "exponent 0"},
    {Op::mul, 0x80800000, 0x3F000000, 0x80000000, kUn, "negative underflow"},
    // Division.
    {Op::div, 0x3F800000, 0x40400000, 0x3EAAAAAB, kNone, "1/3 from the divider model"},
    {Op::div, 0x3F800000, 0x00000000, 0x7FFFFFFF, kDz, "x/0"},
    {Op::div, 0xBF800000, 0x00000000, 0xFFFFFFFF, kDz, "-x/0 keeps the sign"},
    {Op::div, 0x3F800000, 0x80400000, 0xFFFFFFFF, kDz, "field-0 divisor with a mantissa"},
    {Op::div, 0x00000000, 0x00000000, 0x7FFFFFFF, kInv, "0/0"},
    {Op::div, 0x80000000, 0x80000000, 0x7FFFFFFF, kInv, "-0/-0"},
    {Op::div, 0x80000000, 0x3F800000, 0x80000000, kNone, "-0/1"},
    {Op::div, 0x00400000, 0xBF800000, 0x80000000, kNone, "field-0 dividend"},
    {Op::div, 0x40C00000, 0x40400000, 0x40000000, kNone, "6/3"},
    {Op::div, 0x3F900000, 0x3FC00000, 0x3F400000, kNone, "exact quotient with the smaller mantissa"},
    {Op::div, 0x7F800000, 0x3F800000, 0x7F800000, kNone, "field 255 dividend"},
    {Op::div, 0x7F800000, 0x3F000000, 0x7FFFFFFF, kOv, "quotient beyond the range"},
    {Op::div, 0x00800000, 0x40000000, 0x00000000, kUn, "quotient below the range"},
    {Op::div, 0x3F800000, 0x7F800000, 0x00000000, kUn, "field 255 divisor"},
    {Op::div, 0xFF800000, 0x7F800000, 0xBF800000, kNone, "field 255 over field 255"},
    // Square root.
    {Op::sqrt, 0x40000000, 0, 0x3FB504F3, kNone, "sqrt 2"},
    {Op::sqrt, 0xC0800000, 0, 0x40000000, kInv, "negative operand: root of the magnitude"},
    {Op::sqrt, 0x80000000, 0, 0x00000000, kNone, "-0"},
    {Op::sqrt, 0x80400000, 0, 0x00000000, kNone, "negative field-0 pattern sets no flag"},
    {Op::sqrt, 0x00400000, 0, 0x00000000, kNone, "field-0 pattern"},
    {Op::sqrt, 0x40800000, 0, 0x40000000, kNone, "sqrt 4"},
    {Op::sqrt, 0x3E800000, 0, 0x3F000000, kNone, "sqrt 0.25"},
    {Op::sqrt, 0x3F800000, 0, 0x3F800000, kNone, "sqrt 1"},
    {Op::sqrt, 0x00800000, 0, 0x20000000, kNone, "smallest magnitude"},
    {Op::sqrt, 0x7F800000, 0, 0x5F800000, kNone, "field 255"},
    {Op::rsqrt, 0x3F800000, 0x40800000, 0x3F000000, kNone, "1/sqrt 4"},
    {Op::rsqrt, 0x3F800000, 0x00000000, 0x7FFFFFFF, kDz, "1/sqrt 0"},
    {Op::rsqrt, 0xBF800000, 0xC0800000, 0xBF000000, kInv, "both steps report into one record"},
};

// Adds no state of its own; it exists to give the parameterized test its row type.
class ConsoleFloatOp : public testing::TestWithParam<Case> {};

// Runs each row up to three times: with a record, with a null pointer, and through the model where
// one is called. All must give the same bits, so asking for flags may not change a result.
TEST_P(ConsoleFloatOp, GivesTheConsoleBitsAndFlags) {
    const Case& c = GetParam();
    Flags flags;
    const F result = run(c.op, c.a, c.b, &flags);
    // The assertion prints both numbers in decimal, so the message adds the result in hex, the
    // form the table uses.
    EXPECT_EQ(result.bits, c.expected) << c.note << std::hex << ": got 0x" << result.bits;
    EXPECT_EQ(flag_bits(flags), c.flags) << c.note;
    // The same result without a flags record, and with the bit-level models.
    EXPECT_EQ(run(c.op, c.a, c.b, nullptr).bits, c.expected) << c.note;
    // A record of its own, because flags accumulate: reusing the first one would hide a flag that
    // the model fails to raise.
    Flags model_flags;
    // Starts from the result already checked, so operations without a case below pass the model
    // comparison unchanged.
    F model_result = result;
    switch (c.op) {
    case Op::add: model_result = model::add(c.a, c.b, Round::toward_zero, &model_flags); break;
    case Op::add_nearest: model_result = model::add(c.a, c.b, Round::nearest, &model_flags); break;
    case Op::mul: model_result = model::mul(c.a, c.b, &model_flags); break;
    case Op::div: model_result = model::div(c.a, c.b, &model_flags); break;
    case Op::sqrt: model_result = model::sqrt(c.a, &model_flags); break;
    // Subtraction and rsqrt land here. Copying the flags makes the two model checks repeat the
    // earlier ones instead of failing on an empty record.
    default: model_flags = flags; break;
    }
    EXPECT_EQ(model_result.bits, c.expected) << c.note << " (bit-level model)";
    EXPECT_EQ(flag_bits(model_flags), c.flags) << c.note << " (bit-level model)";
}

// Makes one test per row. The last argument generates the test names, which GoogleTest requires to
// be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleFloatOp, testing::ValuesIn(kCases), kelv::test::NoteName());

// Flags are sticky: an operation may set them but leaves those already set alone, so one record
// can gather a whole calculation.
TEST(ConsoleFloat, FlagsAreNeverCleared) {
    Flags flags;
    // Set by hand, so that no later call in this test is the source of the bit.
    flags.invalid = 1;
    // 2^128 * 2 exceeds the range and adds overflow to the record.
    mul(0x7F800000u, 0x40000000u, &flags);
    // 1 + 1 raises nothing, so the mask can change here only if the call clears something. The
    // expected 9 is overflow plus invalid.
    add(0x3F800000u, 0x3F800000u, Round::toward_zero, &flags);
    EXPECT_EQ(flag_bits(flags), kOv | kInv);
}

TEST(ConsoleFloat, RepeatedMantissasWithOtherExponentsMatchUncachedResults) {
    // The caches key on mantissas only; the exponent is applied afterwards.
    const std::uint32_t mantissas[][2] = {{0x000000, 0x400000}, {0x0B9258, 0x3C1867}, {0x7FFFFF, 0x000001}};
    // Each mantissa pair comes back with 20 exponent combinations, so later rounds can be answered
    // from a cache entry made under other exponents.
    for (const auto& m : mantissas) {
        // The ends of the range force each kind of outcome from the same mantissas: field 254 over
        // field 1 overflows, 1 over 254 underflows, and equal fields stay in range. Odd and even
        // fields both appear because a root's mantissa depends on the exponent's parity: sqrt 1 is
        // 1, but sqrt 2 is 1.414.
        for (std::uint32_t ea : {1u, 100u, 127u, 200u, 254u}) {
            for (std::uint32_t eb : {1u, 127u, 128u, 254u}) {
                // The shift binds tighter than the or, so this places the field above the 23
                // mantissa bits. No field is 0 or 255 here, so neither operand reads as zero.
                const F a = ea << 23 | m[0], b = eb << 23 | m[1];
                // Two records, so that a flag raised by one path can't stand in for one missing
                // from the other.
                Flags f1, f2;
                EXPECT_EQ(div(a, b, &f1).bits, model::div_uncached(a, b, &f2).bits);
                EXPECT_EQ(flag_bits(f1), flag_bits(f2));
                EXPECT_EQ(div(a, b).bits, model::div(a, b).bits);
                // The root does not depend on the inner loop's exponent, so each argument is asked
                // for four times in a row and the repeats exercise the cached path.
                EXPECT_EQ(sqrt(a).bits, model::sqrt_uncached(a).bits);
                EXPECT_EQ(sqrt(a).bits, model::sqrt(a).bits);
            }
        }
    }
}

// Covers conversions in both directions, plain and with a binary scale. Results that don't fit
// clamp to the nearest end of the target range.
TEST(ConsoleFloat, IntegerConversions) {
    struct ToInt {
        std::uint32_t a;
        std::int32_t expected;
    };
    // Conversion drops the fraction, so -1.5 gives -1. 0x4EFFFFFF is 2^31 - 128, the last pattern
    // below the limit; 0x4F000000 is 2^31 and clamps. -2^31 fits exactly, and the next larger
    // magnitude clamps to the same integer. Field 255 clamps by sign instead of being treated as
    // infinity or NaN.
    const ToInt to_int_cases[] = {
        {0x4F000000, INT32_MAX}, {0xBFC00000, -1},        {0xCF000000, INT32_MIN}, {0xCF000001, INT32_MIN},
        {0x4EFFFFFF, 2147483520}, {0x3F7FFFFF, 0},        {0x7FFFFFFF, INT32_MAX}, {0xFFFFFFFF, INT32_MIN},
        {0x00400000, 0},          {0x80000000, 0},        {0x4B000001, 8388609},   {0xC0400000, -3},
        {0x3F800000, 1},          {0xBF7FFFFF, 0},
    };
    for (const auto& c : to_int_cases) EXPECT_EQ(to_int(c.a), c.expected) << std::hex << c.a;

    struct FromInt {
        std::int32_t v;
        Round round;
        std::uint32_t expected;
    };
    // Above 2^24 not every integer has a pattern. 16777219 lies halfway between 16777218 and
    // 16777220: truncation gives 0x4B800001, and the tie goes to the even 0x4B800002. INT32_MAX
    // rounds up to 2^31 under nearest but stays at 0x4EFFFFFF when truncated.
    const FromInt from_int_cases[] = {
        {0, Round::toward_zero, 0x00000000},          {1, Round::toward_zero, 0x3F800000},
        {-1, Round::toward_zero, 0xBF800000},         {16777217, Round::toward_zero, 0x4B800000},
        {16777217, Round::nearest, 0x4B800000},       {16777219, Round::toward_zero, 0x4B800001},
        {16777219, Round::nearest, 0x4B800002},       {INT32_MAX, Round::toward_zero, 0x4EFFFFFF},
        {INT32_MAX, Round::nearest, 0x4F000000},      {INT32_MIN, Round::toward_zero, 0xCF000000},
        {-16777219, Round::toward_zero, 0xCB800001},  {8388607, Round::toward_zero, 0x4AFFFFFE},
    };
    for (const auto& c : from_int_cases)
        EXPECT_EQ(from_int(c.v, c.round).bits, c.expected) << c.v << " " << static_cast<int>(c.round);

    struct Fixed {
        std::uint32_t a;
        int power;
        std::int32_t expected;
    };
    // The result is the value times 2^power, truncated and then clamped: 1.5 * 2^4 is 24, while 1
    // * 2^31 clamps to INT32_MAX. The extreme powers require that adding the power to the exponent
    // does not wrap, and a zero of either sign stays 0 at whatever power is listed.
    const Fixed to_fixed_cases[] = {
        {0x3FC00000, 4, 24},       {0xBFC00000, 1, -3},           {0x3F800000, 31, INT32_MAX},
        {0xBF800000, 31, INT32_MIN}, {0x3F800000, -1, 0},         {0x7FFFFFFF, INT32_MAX, INT32_MAX},
        {0x3F800000, INT32_MIN, 0}, {0x00000000, 1000, 0},        {0x80400000, 40, 0},
        {0xC0000000, 30, INT32_MIN}, {0xC0000000, 29, -1073741824},
    };
    for (const auto& c : to_fixed_cases) EXPECT_EQ(to_fixed(c.a, c.power), c.expected) << std::hex << c.a << " " << c.power;

    struct FromFixed {
        std::int32_t x;
        int power;
        std::uint32_t expected;
    };
    // The inverse scale, x / 2^power: 24 / 2^4 is 1.5. Too small a result becomes a zero with the
    // sign of x, too large a one the largest magnitude. 3 / 2^127 is 1.5 * 2^-126 and still fits,
    // whereas 1 / 2^127 falls below the range. INT32_MIN is listed because it can't be negated
    // within an int.
    const FromFixed from_fixed_cases[] = {
        {24, 4, 0x3FC00000},        {-3, 1, 0xBFC00000},         {1, 200, 0x00000000},
        {-1, 200, 0x80000000},      {1, -200, 0x7FFFFFFF},       {-1, INT32_MIN, 0xFFFFFFFF},
        {INT32_MAX, 0, 0x4EFFFFFF}, {0, 5, 0x00000000},          {1, INT32_MAX, 0x00000000},
        {3, 127, 0x00C00000},       {1, 127, 0x00000000},
    };
    for (const auto& c : from_fixed_cases) EXPECT_EQ(from_fixed(c.x, c.power).bits, c.expected) << c.x << " " << c.power;
}

TEST(ConsoleFloat, HostConversions) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct FromHost {
        float f;
        std::uint32_t expected;
    };
    // Infinities become the largest magnitude with their sign, but a NaN of either sign becomes
    // the positive one. Host denormals turn into zeros that keep their sign, and normal values
    // keep their bits.
    const FromHost from_host_cases[] = {
        {inf, 0x7FFFFFFF},        {-inf, 0xFFFFFFFF},       {nan, 0x7FFFFFFF},       {-nan, 0x7FFFFFFF},
        {1e-45f, 0x00000000},     {-1e-45f, 0x80000000},    {-0.0f, 0x80000000},     {1.5f, 0x3FC00000},
        {FLT_MAX, 0x7F7FFFFF},    {FLT_MIN, 0x00800000},    {-2.0f, 0xC0000000},
    };
    for (const auto& c : from_host_cases) EXPECT_EQ(from_host(c.f).bits, c.expected) << c.f;

    struct ToHost {
        std::uint32_t a;
        float expected;
    };
    // Going back, magnitudes above FLT_MAX clamp to it with their sign, so field 255 does not
    // reach the host as infinity or NaN.
    const ToHost to_host_cases[] = {
        {0xFFFFFFFF, -3.4028235e38f}, {0x7F800000, FLT_MAX}, {0x00400000, 0.0f}, {0x80400000, -0.0f},
        {0x3F800000, 1.0f},           {0x7F7FFFFF, FLT_MAX}, {0x00800000, FLT_MIN},
    };
    // Compares bits because 0.0f == -0.0f holds, and a lost sign on zero would go unnoticed.
    for (const auto& c : to_host_cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(to_host(c.a)), std::bit_cast<std::uint32_t>(c.expected)) << std::hex << c.a;

    // Exact doubles, including field 255 (the largest magnitude is 2^129 - 2^105).
    EXPECT_EQ(to_double(0x7FFFFFFFu), std::ldexp(1.0, 129) - std::ldexp(1.0, 105));
    EXPECT_EQ(to_double(0x7F800000u), std::ldexp(1.0, 128));
    // Compared as bits for the same reason: a field-0 pattern with a mantissa must become exactly
    // -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(to_double(0x807FFFFFu)), 0x8000000000000000u);
    EXPECT_EQ(to_double(0x3DCCCCCDu), static_cast<double>(0.1f));
}

TEST(ConsoleFloat, FromDoublePacksAndFlags) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        Round round;
        std::uint32_t expected;
        unsigned flags;
    };
    // The range is judged after rounding. 2^129 - 2^103 lies between the largest magnitude, 2^129
    // - 2^105, and 2^129: nearest rounds it up and overflows, truncation stays at the largest
    // magnitude and raises nothing. At the low end, 2^-126 - 2^-151 rounds up to the smallest
    // magnitude without a flag, but underflows to zero when truncated. An infinity counts as
    // overflow, a NaN as invalid.
    const Case cases[] = {
        {1e300, Round::toward_zero, 0x7FFFFFFF, kOv},
        {-inf, Round::toward_zero, 0xFFFFFFFF, kOv},
        {std::numeric_limits<double>::quiet_NaN(), Round::toward_zero, 0x7FFFFFFF, kInv},
        {-std::numeric_limits<double>::quiet_NaN(), Round::nearest, 0x7FFFFFFF, kInv},
        {1e-300, Round::toward_zero, 0x00000000, kUn},
        {-1e-300, Round::toward_zero, 0x80000000, kUn},
        {5e-324, Round::toward_zero, 0x00000000, kUn},
        {0.0, Round::toward_zero, 0x00000000, kNone},
        {-0.0, Round::nearest, 0x80000000, kNone},
        {std::ldexp(1.0, 128), Round::toward_zero, 0x7F800000, kNone},
        {std::ldexp(1.0, 129), Round::toward_zero, 0x7FFFFFFF, kOv},
        {0.1, Round::toward_zero, 0x3DCCCCCC, kNone},
        {0.1, Round::nearest, 0x3DCCCCCD, kNone},
        {2.0 - std::ldexp(1.0, -25), Round::nearest, 0x40000000, kNone},
        {2.0 - std::ldexp(1.0, -25), Round::toward_zero, 0x3FFFFFFF, kNone},
        {std::ldexp(1.0, 129) - std::ldexp(1.0, 103), Round::nearest, 0x7FFFFFFF, kOv},
        {std::ldexp(1.0, 129) - std::ldexp(1.0, 103), Round::toward_zero, 0x7FFFFFFF, kNone},
        {std::ldexp(1.0, -126) - std::ldexp(1.0, -151), Round::nearest, 0x00800000, kNone},
        {std::ldexp(1.0, -126) - std::ldexp(1.0, -151), Round::toward_zero, 0x00000000, kUn},
    };
    for (const auto& c : cases) {
        // A fresh record per row; a shared one would carry flags over from earlier rows.
        Flags flags;
        EXPECT_EQ(from_double(c.x, c.round, &flags).bits, c.expected) << c.x;
        EXPECT_EQ(flag_bits(flags), c.flags) << c.x;
    }
}

TEST(ConsoleFloat, CompareMaxMinGoByValue) {
    struct Case {
        std::uint32_t a, b;
        int order;
        std::uint32_t max, min;
    };
    // Zeros of both signs and field-0 patterns compare equal. On such a tie max and min both
    // return the first operand, with its pattern untouched, so 0x00400000 comes back with its
    // mantissa. Among negatives the larger pattern is the smaller value: -2 is below -1.
    const Case cases[] = {
        {0x80000000, 0x00000000, 0, 0x80000000, 0x80000000},
        {0x00000000, 0x80000000, 0, 0x00000000, 0x00000000},
        {0x00400000, 0x80000000, 0, 0x00400000, 0x00400000},
        {0xBF800000, 0x3F800000, -1, 0x3F800000, 0xBF800000},
        {0x7FFFFFFF, 0x7F800000, 1, 0x7FFFFFFF, 0x7F800000},
        {0xFF800000, 0xBF800000, -1, 0xBF800000, 0xFF800000},
        {0xC0000000, 0xBF800000, -1, 0xBF800000, 0xC0000000},
        {0x00800000, 0x807FFFFF, 1, 0x00800000, 0x807FFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.order) << std::hex << c.a << " " << c.b;
        // Swapping the operands must negate the order, so compare has to return exactly -1, 0 or
        // 1. Max and min are not swapped here, since a tie would then return the other pattern.
        EXPECT_EQ(compare(c.b, c.a), -c.order);
        EXPECT_EQ(max(c.a, c.b).bits, c.max);
        EXPECT_EQ(min(c.a, c.b).bits, c.min);
    }
}

// Turns the question whether a / b compiles into a constant, so that a missing operator can be
// asserted instead of breaking the build.
template <typename T>
concept Divisible = requires(T a, T b) { a / b; };

TEST(ConsoleFloat, OperatorsAreTheConsoleOperations) {
    const F one = 0x3F800000u, two = 0x40000000u;
    EXPECT_EQ((one + two).bits, 0x40400000u);
    EXPECT_EQ((one - one).bits, 0x00000000u);
    // Negation flips the sign bit. Computing it as 0 - x would give +0 here.
    EXPECT_EQ((-F(0u)).bits, 0x80000000u);
    EXPECT_EQ((F(0x3F8B9258u) * F(0x3FBC1867u)).bits, 0x3FCD198Cu);
    EXPECT_EQ((F(0x3F800000u) + F(0xB4000001u)).bits, 0x3F7FFFFEu);
    // Runs 1 + 2 = 3, then 3 * 2 = 6, then 6 - 1 = 5, which is 0x40A00000.
    F acc = one;
    acc += two;
    acc *= two;
    acc -= one;
    EXPECT_EQ(acc.bits, 0x40A00000u);
    EXPECT_TRUE(F(0x80000000u) == F(0u));
    EXPECT_TRUE(F(0x00400000u) == F(0x80000000u));
    // An unsigned comparison of the patterns would call 0xBF800000 the larger one, so this holds
    // only if the operator goes by value.
    EXPECT_TRUE(F(0xBF800000u) < F(0u));
    EXPECT_FALSE(F(0x80000000u) < F(0u));
    EXPECT_TRUE(F(0x7FFFFFFFu) > F(0x7F800000u));
    EXPECT_TRUE(one != two);

    // Patterns pass for F and back; host floats never convert silently.
    static_assert(std::is_convertible_v<std::uint32_t, F>);
    static_assert(std::is_convertible_v<F, std::uint32_t>);
    static_assert(!std::is_convertible_v<float, F>);
    static_assert(!std::is_convertible_v<double, F>);
    static_assert(!std::is_convertible_v<F, float>);
    static_assert(!std::is_convertible_v<F, double>);
    // The implicit conversion to std::uint32_t asserted above could otherwise let a / b compile as
    // an integer division of the two patterns. Division has to be written as a call to div.
    static_assert(!Divisible<F>);
    static_assert(sizeof(F) == 4 && std::is_trivially_copyable_v<F>);
}

TEST(HostFormsOfTheConsole, MulAddToInt) {
    // Results are compared as bits because 0x7FFFFFFF is a NaN to the host and would not equal
    // even itself as a float.
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    auto flt = [](std::uint32_t u) { return std::bit_cast<float>(u); };
    const float inf = std::numeric_limits<float>::infinity();
    // Plain truncation of the exact product, where the console multiplier gives one bit less.
    EXPECT_EQ(bits(torv::ps2::mul(flt(0x3F8B9258), flt(0x3FBC1867))), 0x3FCD198Du);
    EXPECT_EQ(bits(torv::ps2::mul(1.5f, 2.0f)), bits(3.0f));
    EXPECT_EQ(bits(torv::ps2::mul(1e-40f, 1.0f)), 0x00000000u);
    EXPECT_EQ(bits(torv::ps2::mul(-1e-40f, 1.0f)), 0x80000000u);
    EXPECT_EQ(bits(torv::ps2::mul(FLT_MAX, 4.0f)), 0x7FFFFFFFu);
    EXPECT_EQ(bits(torv::ps2::mul(-FLT_MAX, 4.0f)), 0xFFFFFFFFu);
    // Infinity is read as 2^128 and passes through multiplication by one unchanged, whereas
    // from_host turns it into the largest magnitude.
    EXPECT_EQ(bits(torv::ps2::mul(inf, 1.0f)), 0x7F800000u);
    EXPECT_EQ(bits(torv::ps2::mul(1e-30f, 1e-30f)), 0x00000000u);
    // Here the sum of two negative zeros is +0, unlike the console addition in the table above,
    // which keeps the sign.
    EXPECT_EQ(bits(torv::ps2::add(-0.0f, -0.0f)), 0x00000000u);
    EXPECT_EQ(bits(torv::ps2::add(-1e-40f, -0.0f)), 0x00000000u);
    EXPECT_EQ(bits(torv::ps2::add(1.0f, flt(0xB4000001))), 0x3F7FFFFEu);
    EXPECT_EQ(bits(torv::ps2::add(FLT_MAX, FLT_MAX)), 0x7FFFFFFFu);
    EXPECT_EQ(bits(torv::ps2::add(flt(0x7FFFFFFF), flt(0x7FFFFFFF))), 0x7FFFFFFFu);
    EXPECT_EQ(bits(torv::ps2::add(1.0f, -1.0f)), 0x00000000u);
    // A positive NaN has field 255 and so reads as a huge positive number, which clamps like any
    // other value too large for the integer.
    EXPECT_EQ(torv::ps2::to_int(std::numeric_limits<float>::quiet_NaN()), INT32_MAX);
    EXPECT_EQ(torv::ps2::to_int(-inf), INT32_MIN);
    EXPECT_EQ(torv::ps2::to_int(2.9f), 2);
    EXPECT_EQ(torv::ps2::to_int(-2.9f), -2);
    EXPECT_EQ(torv::ps2::to_int(1e-40f), 0);
    EXPECT_EQ(torv::ps2::to_int(3e9f), INT32_MAX);
    // A draw below one times n never reaches n.
    EXPECT_EQ(torv::ps2::to_int(torv::ps2::mul(flt(0x3F7FFFFF), 7.0f)), 6);
}

} // namespace
