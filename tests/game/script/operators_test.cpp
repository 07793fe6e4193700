/*
 * Runs operators through the virtual machine and compares each result with an expected text,
 * floats by bit pattern so that signed zeros and saturated values stay distinct. Small builders
 * turn operands into listing text, and evaluate() wraps that text in a function, calls it and
 * returns the shown result or the error. Most cases are rows of one parameterised table. The notes
 * test starts a separate program instead, and the remainder tests call the Vm directly, one of
 * them against Python's fmod.
 */
#include "engine/base/ee_float.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

using kelv::script::Kind;
using kelv::script::ScriptError;
using kelv::script::Value;
using kelv::script::Vm;
using kelv::test::error_of;
using kelv::test::run_listing;

std::string hex(std::uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", bits);
    return buffer;
}

// A result as "<kind> <text>", floats by their bit pattern.
std::string shown(const Value& v) {
    switch (v.kind) {
    case Kind::integer: return "int " + std::to_string(v.integer);
    case Kind::floating: return "float " + hex(v.float_bits);
    case Kind::text: return "text " + v.as_string();
    case Kind::array: return "array " + v.to_string();
    case Kind::object: return "object " + v.to_string();
    default: return v.to_string();
    }
}

// Runs the listing's instructions as the body of the function "m" (the expression's last
// instruction on line 7) and shows what it leaves, or its error.
std::string evaluate(const std::string& body) {
    Vm vm;
    // stub_everything stays off here, so the rows that need a stub get this one under the name s.
    vm.root->define("s", vm.make_stub("s"));
    // The added POP takes the expression's value off the stack, and the call still returns it: the
    // last value popped is the function's result, so earlier POPs in a body do no harm.
    run_listing(vm, "FUNCTION_DEFINE f\n.name m\n" + body + "POP\nend\n");
    std::string result;
    const std::string error = error_of<ScriptError>([&] { result = shown(vm.call(vm.lookup("f"))); });
    return error.empty() ? result : "error " + error;
}

// The 64-bit parameter takes -2147483648 as written, whose digits alone do not fit a 32-bit int.
std::string I(std::int64_t n) { return "INT_CONST " + std::to_string(n) + "\n"; }
// Taken as text so that a row can give a decimal or raw bits: "0x7f000000" is 2^127, which
// overflows when multiplied by 4.
std::string F(const std::string& x) { return "FLOAT_CONST " + x + "\n"; }
std::string S(const std::string& t) { return "STRING_CONST \"" + t + "\"\n"; }
const std::string N = "NIL_CONST\n";
// EVAL turns the pushed variable into its value, so the operator sees the stub itself.
std::string Stub(int slot) { return "VARIABLE_PUSH main s " + std::to_string(slot) + "\nEVAL\n"; }
std::string A(const std::string& items, int count) { return items + "ARRAY_PUSH " + std::to_string(count) + "\n"; }

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
struct Case {
    std::string name;
    std::string body;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the
// whole struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The left operand is pushed first and so lies below the right one; swapping them would turn 1 -
// 0.25 into 0.25 - 1.
std::string bin(const std::string& l, const std::string& op, const std::string& r) {
    return l + r + "@7 BINARY_OPERATOR " + op + "\n";
}
std::string un(const std::string& op, const std::string& v) { return v + "@7 UNARY_OPERATOR " + op + "\n"; }

class Operators : public testing::TestWithParam<Case> {};

// evaluate() folds both outcomes into one string, so a row that expects a ScriptError just starts
// its text with "error ".
TEST_P(Operators, GiveTheConsolesResults) { EXPECT_EQ(evaluate(GetParam().body), GetParam().expected); }

// For two numbers the left operand's kind chooses the arithmetic: 1 + 2.5 cuts 2.5 to 2 and gives
// int 3, while 2.5 + 1 gives the float 3.5, 0x40600000. For the same reason 1 == 1.5 holds. Shift
// counts use their low five bits, so 1 << 33 is 1 << 1. Integer products wrap, but powers
// saturate: 65536 * 65536 is 0 and 2 ** 40 is 2147483647. A stub on either side of an arithmetic
// operator is the result.
INSTANTIATE_TEST_SUITE_P(
    Script, Operators,
    testing::ValuesIn(std::vector<Case>{
        // ints: 32-bit wrapping, truncating division
        {"IntDivide", bin(I(7), "/", I(2)), "int 3"},
        {"IntDivideNegative", bin(I(-7), "/", I(2)), "int -3"},
        {"IntRemainderNegative", bin(I(-7), "%", I(2)), "int -1"},
        {"IntDivideByZero", bin(I(5), "/", I(0)), "error division by zero"},
        {"IntRemainderByZero", bin(I(5), "%", I(0)), "error division by zero"},
        {"IntMinDivideMinusOne", bin(I(-2147483648), "/", I(-1)), "int -2147483648"},
        {"IntMinRemainderMinusOne", bin(I(-2147483648), "%", I(-1)), "int 0"},
        {"IntAddWraps", bin(I(2147483647), "+", I(1)), "int -2147483648"},
        {"IntSubWraps", bin(I(-2147483648), "-", I(1)), "int 2147483647"},
        {"IntMulWraps", bin(I(65536), "*", I(65536)), "int 0"},
        {"ShiftLeftMasked", bin(I(1), "<<", I(33)), "int 2"},
        {"ShiftRightSigned", bin(I(-8), ">>", I(1)), "int -4"},
        {"And", bin(I(12), "&", I(10)), "int 8"},
        {"Or", bin(I(12), "|", I(10)), "int 14"},
        {"Xor", bin(I(12), "^", I(10)), "int 6"},
        {"Power", bin(I(2), "**", I(10)), "int 1024"},
        {"PowerNegative", bin(I(2), "**", I(-1)), "int 0"},
        {"PowerSaturates", bin(I(2), "**", I(40)), "int 2147483647"},
        {"PowerSaturatesNegative", bin(I(-2), "**", I(41)), "int -2147483648"},
        {"IntLess", bin(I(-1), "<", I(0)), "int 1"},
        {"IntGreaterEqual", bin(I(3), ">=", I(4)), "int 0"},
        {"IntNotEqual", bin(I(3), "!=", I(4)), "int 1"},
        {"IntPlusFloatTruncates", bin(I(1), "+", F("2.5")), "int 3"},
        {"IntEqualsFloat", bin(I(1), "==", F("1.5")), "int 1"},
        {"IntUnknownOperator", bin(I(1), "<=>", I(2)), "error no operator <=> for 1 and 2"},
        // floats: the console's unit
        {"FloatPlusInt", bin(F("2.5"), "+", I(1)), "float 0x40600000"},
        {"FloatMinus", bin(F("1"), "-", F("0.25")), "float 0x3f400000"},
        {"FloatTimes", bin(F("1.5"), "*", F("3")), "float 0x40900000"},
        {"FloatDivide", bin(F("1"), "/", F("4")), "float 0x3e800000"},
        {"FloatDivideByZero", bin(F("1"), "/", F("0")), "float 0x7fffffff"},
        {"FloatDivideNegativeByZero", bin(F("-1"), "/", F("0")), "float 0xffffffff"},
        {"FloatRemainder", bin(F("5.5"), "%", I(2)), "float 0x3fc00000"},
        {"FloatPower", bin(F("2"), "**", F("0.5")), "float 0x3fb504f3"},
        {"FloatOverflowSaturates", bin(F("0x7f000000"), "*", F("4")), "float 0x7fffffff"},
        {"FloatEqualsInt", bin(F("1.0"), "==", I(1)), "int 1"},
        {"FloatZerosEqual", bin(F("-0.0"), "==", F("0.0")), "int 1"},
        {"FloatZeroExponentPatternsEqual", bin(F("0x00000005"), "==", F("0x80000000")), "int 1"},
        {"FloatOrderNegative", bin(F("-2"), "<", F("-1")), "int 1"},
        {"FloatOrderGreater", bin(F("3"), ">", F("2.5")), "int 1"},
        {"FloatNoBitwise", bin(F("1"), "&", I(1)), "error no operator & for 1.000000 and 1"},
        // texts
        {"TextPlusInt", bin(S("a"), "+", I(12)), "text a12"},
        {"TextPlusText", bin(S("ab"), "+", S("cd")), "text abcd"},
        {"TextMinusFirstOnly", bin(S("abcabc"), "-", S("bc")), "text aabc"},
        {"TextMinusMissing", bin(S("abc"), "-", S("x")), "text abc"},
        {"TextMinusEmpty", bin(S("abc"), "-", S("")), "text abc"},
        {"TextIndex", bin(S("abc"), "[]", I(1)), "text b"},
        {"TextIndexPastEnd", bin(S("abc"), "[]", I(3)), "error index outside a string"},
        {"TextIndexNegative", bin(S("abc"), "[]", I(-1)), "error index outside a string"},
        {"TextLess", bin(S("abc"), "<", S("abd")), "int 1"},
        {"TextPrefixFirst", bin(S("ab"), "<", S("abc")), "int 1"},
        {"TextEqual", bin(S("abc"), "==", S("abc")), "int 1"},
        {"TextEqualsInt", bin(S("5"), "==", I(5)), "int 1"},
        {"IntEqualsText", bin(I(5), "==", S("5")), "int 1"},
        {"ZeroEqualsWordlessText", bin(I(0), "==", S("abc")), "int 1"},
        {"TextTimes", bin(S("ab"), "*", I(2)), "error no operator * for ab and 2"},
        // nil
        {"NilEqualsNil", bin(N, "==", N), "int 1"},
        {"NilEqualsZero", bin(N, "==", I(0)), "int 0"},
        {"ZeroNotNil", bin(I(0), "!=", N), "int 1"},
        {"NilPlus", bin(N, "+", I(1)), "error no nil + 1"},
        {"PlusNil", bin(S("a"), "+", N), "error no a + nil"},
        // arrays and other heap values
        {"ArrayPlusArray", bin(A(I(1), 1), "+", A(I(2), 1)), "array [1, 2]"},
        {"ArrayTimes", bin(A(I(1), 1), "*", I(2)), "error no operator * for [1] and 2"},
        {"ArraysEqualByIdentity", bin(A(I(1), 1), "==", A(I(1), 1)), "int 0"},
        {"ArrayIndex", A(I(4) + I(5), 2) + I(1) + "@7 BINARY_OPERATOR []\nEVAL\n", "int 5"},
        {"ArrayIndexText", bin(A(I(1), 1), "[]", S("nothing")), "error no [nothing] in [1]"},
        {"IntIndex", bin(I(1), "[]", I(0)), "error no [0] in 1"},
        // stubs
        {"StubPlus", bin(Stub(1), "+", I(1)), "object <stub s>"},
        {"PlusStub", bin(I(1), "*", Stub(1)), "object <stub s>"},
        {"StubLess", bin(Stub(1), "<", I(1)), "int 0"},
        {"GreaterStub", bin(I(1), ">=", Stub(1)), "int 0"},
        {"StubEqualsItself", bin(Stub(1), "==", Stub(2)), "int 1"},
        {"StubNotEqualsInt", bin(Stub(1), "!=", I(1)), "int 1"},
        {"StubIndex", bin(Stub(1), "[]", I(0)) + "EVAL\n", "object <stub s.[]>"},
        // unary
        {"NegateIntMin", un("-@", I(-2147483648)), "int -2147483648"},
        {"NegateFloatZero", un("-@", F("0")), "float 0x80000000"},
        {"PlusFloat", un("+@", F("1.5")), "float 0x3fc00000"},
        {"ComplementZero", un("~", I(0)), "int -1"},
        {"NotTextZero", un("!", S("0")), "int 1"},
        {"NotStub", un("!", Stub(1)), "int 0"},
        {"NegateStub", un("-@", Stub(1)), "object <stub s>"},
        {"NegateText", un("-@", S("abc")), "error no operator -@ for abc"},
        {"ComplementFloat", un("~", F("1")), "error no operator ~ for 1.000000"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(Operators, PostfixIncrementPushesTheOldValue) {
    const std::string setup = "LOCAL_DEFINE v 0\nVARIABLE_PUSH v 0\nINT_CONST 5\nASSIGN\nPOP\n";
    // The setup leaves 5 in v. "@++" pushes that 5 and stores 6, as the next line shows by reading
    // v again; "++" pushes the 6.
    EXPECT_EQ(evaluate(setup + "VARIABLE_PUSH v 0\nUNARY_ASSIGN_OPERATOR @++\n"), "int 5");
    EXPECT_EQ(evaluate(setup + "VARIABLE_PUSH v 0\nUNARY_ASSIGN_OPERATOR @++\nPOP\nVARIABLE_PUSH v 0\nEVAL\n"), "int 6");
    EXPECT_EQ(evaluate(setup + "VARIABLE_PUSH v 0\nUNARY_ASSIGN_OPERATOR ++\n"), "int 6");
}

// The text starts at 2 bytes and doubles on each pass: 23 passes reach 16777216, and the 24th
// would make 33554432 and fails. The loop has no other way out, so without the limit the test
// would not end.
TEST(Operators, ATextDoubledWithoutEndStopsAtTheTextLimit) {
    const std::string body = "LOCAL_DEFINE t 0\nVARIABLE_PUSH t 0\nSTRING_CONST \"ab\"\nASSIGN\nPOP\n"
                             "loop:\nVARIABLE_PUSH t 0\nVARIABLE_PUSH t 0\nEVAL\n@9 BINARY_ASSIGN_OPERATOR +\nPOP\nJUMP loop\n";
    EXPECT_EQ(evaluate(body), "error a text longer than 16777216 bytes");
}

TEST(Notes, AreAppendedToTheNotesFileAtExit) {
    kelv::test::TempDir dir;
    const auto file = dir / "notes.txt";
    kelv::test::write_file(file, "7\told line\n");
    ASSERT_EQ(kelv::test::run_command("KELV_VM_NOTES=" + file.string() + " " + KELV_NOTES_PROBE), 0);
    EXPECT_EQ(kelv::test::read_file(file), "7\told line\n1\tm:12 int + float\n1\tm:14 test of a text\n");
}

// The float remainder, through "%" of two floats.
std::uint32_t fmod_bits(std::uint32_t x, std::uint32_t y) {
    Vm vm;
    // of_float takes the bit pattern, so operands reach the operator without a detour through
    // decimal text.
    return vm.binary("%", Value::of_float(x), Value::of_float(y)).float_bits;
}

TEST(FloatRemainder, KeepsTheSignOfTheDividend) {
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(5.5f), std::bit_cast<std::uint32_t>(2.0f))), hex(std::bit_cast<std::uint32_t>(1.5f)));
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(-5.5f), std::bit_cast<std::uint32_t>(2.0f))), hex(std::bit_cast<std::uint32_t>(-1.5f)));
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(1.0f), 0)), hex(0));
    // A zero divisor gives a zero with the dividend's sign. Comparing hex texts matters here,
    // since -0.0 equals 0.0 as floats and a lost sign would pass.
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(-1.0f), 0)), hex(0x80000000u));
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(3.0f))), hex(std::bit_cast<std::uint32_t>(1.0f)));
    EXPECT_EQ(hex(fmod_bits(std::bit_cast<std::uint32_t>(6.0f), std::bit_cast<std::uint32_t>(3.0f))), hex(0));
    // 2^-126 + 2^-149·k taken modulo 2^-126 would be subnormal: a zero of x's sign.
    EXPECT_EQ(hex(fmod_bits(0x80800001u, 0x00800000u)), hex(0x80000000u));
}

TEST(FloatRemainder, MatchesPythonsFmodOnSinglePrecisionOperands) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::mt19937 random(52);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Builds a float from a random sign, exponent field and fraction. Callers keep the field
    // within 1 to 254, because 0 means zero or subnormal and 255 means infinity or NaN to Python.
    const auto normal = [&](int low, int high) {
        const std::uint32_t exponent = std::uniform_int_distribution<std::uint32_t>(low, high)(random);
        return (random() & 0x80000000u) | exponent << 23 | (random() & 0x7FFFFFu);
    };
    for (int i = 0; i < 3000; ++i) {
        // Mostly nearby exponents, so that the remainders are not just x.
        const std::uint32_t y = normal(1, 254);
        const int ey = static_cast<int>((y >> 23) & 0xFF);
        // The clamps keep the field valid at both ends: for ey 1 the range is 1 to 31, for ey 254
        // it is 251 to 254.
        pairs.emplace_back(normal(std::max(1, ey - 3), std::min(254, ey + 30)), y);
    }
    for (int i = 0; i < 500; ++i) {
        // The same fraction as y at y's exponent or above: x is y times a power of two.
        const std::uint32_t y = normal(1, 224);
        const std::uint32_t up = std::uniform_int_distribution<std::uint32_t>(0, 30)(random);
        // Adding to the exponent field multiplies by a power of two: 3.0 (0x40400000) with up 1
        // becomes 6.0 (0x40c00000), remainder zero. The field reaches 224 + 30 = 254 at most, so
        // it neither becomes infinity nor carries into the sign, which the mask clears for a
        // random one.
        pairs.emplace_back((random() & 0x80000000u) | ((y + (up << 23)) & 0x7FFFFFFFu), y);
        // A whole multiple of y: a fraction whose low eight bits are clear times k below 256 is exact.
        const std::uint32_t fy = normal(1, 200) & ~0xFFu;
        const std::uint32_t k = std::uniform_int_distribution<std::uint32_t>(1, 255)(random);
        // fy keeps 16 significant bits and k adds at most 8, which makes the 24 a float holds. The
        // exponent field rises from at most 200 to at most 208, so x stays finite.
        const float x = static_cast<float>(static_cast<double>(std::bit_cast<float>(fy)) * k);
        pairs.emplace_back(std::bit_cast<std::uint32_t>(x), fy);
    }
    {
        // The enclosing block closes the stream, so the pairs are written out before Python opens
        // the file.
        std::ofstream in(dir / "pairs.txt");
        for (const auto& [x, y] : pairs) in << x << ' ' << y << '\n';
    }
    // Python computes in doubles, which hold both operands exactly. Results below 2^-126 are
    // replaced by a zero of x's sign, because the Vm gives no subnormal remainders; the rest go
    // back to single precision bits.
    const std::string script = R"(
import math, struct, sys
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    x, y = (struct.unpack('<f', struct.pack('<I', int(v)))[0] for v in line.split())
    r = math.fmod(x, y)
    if abs(r) < 2.0 ** -126:
        r = math.copysign(0.0, x)
    out.write('%d\n' % struct.unpack('<I', struct.pack('<f', r))[0])
)";
    kelv::test::write_file(dir / "fmod.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "fmod.py").string() + " " + (dir / "pairs.txt").string() + " " +
                                      (dir / "out.txt").string()),
              0);
    std::ifstream out(dir / "out.txt");
    std::size_t checked = 0;
    for (const auto& [x, y] : pairs) {
        std::uint32_t expected = 0;
        // Results are matched to pairs by order alone. A short or unreadable output stops the test
        // here, before a leftover zero could be taken for an expected value.
        ASSERT_TRUE(out >> expected);
        EXPECT_EQ(hex(fmod_bits(x, y)), hex(expected)) << "fmod(" << hex(x) << ", " << hex(y) << ")";
        ++checked;
    }
    EXPECT_EQ(checked, pairs.size());
}

} // namespace
