/*
 * Pins down how script values convert, print, compare and share storage, then how array elements
 * and stubs behave on top of them. Four tables feed one parameterised test each; a row is a name,
 * a Value and the exact expected result, so a new conversion rule is usually a new row. The later
 * tests build their own arrays or their own Vm, so no state passes from one to the next. Arrays
 * and stubs live in shared heap objects, which is why copies see each other's changes and an array
 * holding itself has to be emptied by hand.
 */
#include "game/script/value.h"
#include "game/script/vm.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>

namespace {

using kelv::script::Array;
using kelv::script::Element;
using kelv::script::Instance;
using kelv::script::Kind;
using kelv::script::ScriptError;
using kelv::script::Stub;
using kelv::script::Value;
using kelv::script::Vm;

// Value::of_float takes the raw 32-bit pattern, not a float. Tests with ordinary numbers go
// through this helper, while patterns a host float would not carry reliably, such as 0x7FFFFFFF,
// are passed to of_float directly.
Value f(float v) { return Value::of_float(std::bit_cast<std::uint32_t>(v)); }
Value text(const std::string& t) { return Value::string(t); }
Value stub(const std::string& name) { return Value::holding(Kind::object, std::make_shared<Stub>(name)); }
// An instance with a null class, so truth and printing are tested without a machine or a class
// definition. Both must cope with the null pointer.
Value bare_instance() { return Value::holding(Kind::object, std::make_shared<Instance>(nullptr)); }

template <typename T>
struct Case {
    // Becomes the suffix of the test's name, so googletest needs it to be unique within its table
    // and made of letters, digits and underscores.
    std::string name;
    Value value;
    T expected;
};
// Passed to googletest with the type spelled out, as in case_name<bool>, because a macro argument
// gives the compiler nothing to deduce T from.
template <typename T>
std::string case_name(const testing::TestParamInfo<Case<T>>& info) {
    return info.param.name;
}

using TruthCase = Case<bool>;
class Truth : public testing::TestWithParam<TruthCase> {};
TEST_P(Truth, FollowsTheKindRules) { EXPECT_EQ(GetParam().value.truthy(), GetParam().expected); }
// Numbers and texts are judged by their whole part: 0.999 truncates to 0 and is false, -1.0 is
// true. The text 4294967296 is 2 to the 32nd, whose low 32 bits are zero, so it is false although
// it has a non-zero digit. Arrays are false even when filled, and a stub is true while a bare
// instance is not.
INSTANTIATE_TEST_SUITE_P(Values, Truth,
                         testing::ValuesIn(std::vector<TruthCase>{
                             {"Nil", Value{}, false},
                             {"IntZero", Value::of_int(0), false},
                             {"IntMinusOne", Value::of_int(-1), true},
                             {"FloatBelowOne", f(0.999f), false},
                             {"FloatHalf", f(0.5f), false},
                             {"FloatMinusOne", f(-1.0f), true},
                             {"FloatTopExponent", Value::of_float(0x7FFFFFFF), true},
                             {"TextLow32BitsZero", text("4294967296"), false},
                             {"TextLeadingBlank", text(" 12"), true},
                             {"TextDigitsThenLetters", text(" 7x"), true},
                             {"TextLetters", text("abc"), false},
                             {"TextEmpty", text(""), false},
                             {"EmptyArray", Value::array({}), false},
                             {"FullArray", Value::array({Value::of_int(1)}), false},
                             {"Stub", stub("s"), true},
                             {"Instance", bare_instance(), false},
                         }),
                         case_name<bool>);

using IntCase = Case<std::int32_t>;
class ToInt : public testing::TestWithParam<IntCase> {};
TEST_P(ToInt, TruncatesAndSaturates) { EXPECT_EQ(kelv::script::value_int(GetParam().value), GetParam().expected); }
// Floats and texts overflow differently: 3.0e10 stops at INT_MAX, but the text 4294967297 wraps
// modulo 2 to the 32nd and gives 1. A pattern with the top exponent counts as a huge number rather
// than as NaN, so 0xFFFFFFFF, with its sign bit set, gives INT_MIN.
INSTANTIATE_TEST_SUITE_P(Values, ToInt,
                         testing::ValuesIn(std::vector<IntCase>{
                             {"Float3_9", f(3.9f), 3},
                             {"FloatMinus3_9", f(-3.9f), -3},
                             {"FloatHuge", f(3.0e10f), INT_MAX},
                             {"FloatHugeNegative", f(-3.0e10f), INT_MIN},
                             {"FloatTopExponent", Value::of_float(0xFFFFFFFF), INT_MIN},
                             {"TextWithTail", text("12abc"), 12},
                             {"TextBlankSign", text("  -42"), -42},
                             {"TextWraps", text("4294967297"), 1},
                             {"TextNoDigits", text("x1"), 0},
                             {"Array", Value::array({}), 0},
                         }),
                         case_name<std::int32_t>);

using FloatCase = Case<std::uint32_t>;
class ToFloat : public testing::TestWithParam<FloatCase> {};
// value_float returns a bit pattern, so the comparison is exact: a result off by one in the last
// bit fails, and so would a negative zero where 0 is expected.
TEST_P(ToFloat, GivesTheConsolePattern) {
    EXPECT_EQ(kelv::script::value_float(GetParam().value), GetParam().expected);
}
// An exponent mark must be followed by digits or the whole text gives 0, so "1e" is not read as 1,
// while other trailing letters merely end the number: " -3.25e2xyz" is -325. Hex, nan and inf are
// not numbers here. Too large a text gives 0x7FFFFFFF, not the host's infinity 0x7F800000. INT_MIN
// is a power of two and converts exactly, but has no positive int32 counterpart, which a
// conversion that negates first has to allow for.
INSTANTIATE_TEST_SUITE_P(Values, ToFloat,
                         testing::ValuesIn(std::vector<FloatCase>{
                             {"TextExponentWithoutDigits", text("1e"), 0},
                             {"TextExponentSignOnly", text("1e+"), 0},
                             {"TextExponentLetters", text("2.5ex"), 0},
                             {"TextExponent", text("1e5"), std::bit_cast<std::uint32_t>(100000.0f)},
                             {"TextHex", text("0x10"), 0},
                             {"TextNan", text("nan"), 0},
                             {"TextInf", text("inf"), 0},
                             {"TextSignedPoint", text("  +.5"), std::bit_cast<std::uint32_t>(0.5f)},
                             {"TextTrailingPoint", text("5."), std::bit_cast<std::uint32_t>(5.0f)},
                             {"TextLonePoint", text("."), 0},
                             {"TextLoneMinus", text("-"), 0},
                             {"TextWithTail", text(" -3.25e2xyz"), std::bit_cast<std::uint32_t>(-325.0f)},
                             // Truncated toward zero, unlike the host's nearest rounding.
                             {"TextTruncates", text("0.1"), 0x3DCCCCCC},
                             {"TextBeyondRange", text("1e39"), 0x7FFFFFFF},
                             {"IntTruncates", Value::of_int(16777217), std::bit_cast<std::uint32_t>(16777216.0f)},
                             {"IntFive", Value::of_int(5), std::bit_cast<std::uint32_t>(5.0f)},
                             {"IntMinimum", Value::of_int(INT_MIN), 0xCF000000},
                             {"Nil", Value{}, 0},
                         }),
                         case_name<std::uint32_t>);

using TextCase = Case<std::string>;
class ToText : public testing::TestWithParam<TextCase> {};
TEST_P(ToText, PrintsTheValue) { EXPECT_EQ(GetParam().value.to_string(), GetParam().expected); }
// Floats print with six decimals. The pattern 0x80000001 is a tiny negative number, so its digits
// are all zero but the minus sign stays. A value whose kind is text but whose heap pointer is null
// prints as nil, so printing must check the pointer and not trust the kind alone.
INSTANTIATE_TEST_SUITE_P(Values, ToText,
                         testing::ValuesIn(std::vector<TextCase>{
                             {"Nil", Value{}, "nil"},
                             {"Int", Value::of_int(-17), "-17"},
                             {"Float", f(1.5f), "1.500000"},
                             {"FloatNegativeZero", Value::of_float(0x80000001), "-0.000000"},
                             {"Array", Value::array({Value::of_int(1), text("a"), Value{}}), "[1, a, nil]"},
                             {"EmptyArray", Value::array({}), "[]"},
                             {"InstanceWithoutClass", bare_instance(), "<? object>"},
                             {"Stub", stub("x"), "<stub x>"},
                             {"MovedFrom", Value::holding(Kind::text, nullptr), "nil"},
                         }),
                         case_name<std::string>);

// An int and a float compare by number, so 1 equals 1.0 and the two zeros are equal although their
// bits differ. A text is not converted for comparison with a number, even where value_int would
// read the same number out of it.
TEST(Values, EqualityComparesNumbersAcrossKindsButNotTexts) {
    EXPECT_TRUE(equal(Value::of_int(1), f(1.0f)));
    EXPECT_TRUE(equal(f(-0.0f), f(0.0f)));
    EXPECT_FALSE(equal(Value::of_int(1), text("1")));
    EXPECT_TRUE(equal(text("abc"), text("abc")));
    EXPECT_TRUE(equal(Value{}, Value{}));
    const Value nan = Value::of_float(0x7FC00000);
    // NaN differs even from itself, so equality cannot take a shortcut for two values with
    // identical bits.
    EXPECT_FALSE(equal(nan, nan));
}

TEST(Values, ArraysCompareByIdentity) {
    const Value a = Value::array({Value::of_int(1)});
    const Value b = Value::array({Value::of_int(1)});
    EXPECT_FALSE(equal(a, b));
    const Value copy = a;
    EXPECT_TRUE(equal(a, copy));
    // The copy refers to the same array, so the push shows through `a` as well: one element
    // becomes two. The constness of the Value does not extend to the array it points at.
    copy.items()->push_back(Value::of_int(2));
    EXPECT_EQ(a.items()->size(), 2u);
}

// Asking for the wrong kind is not an error: the string accessor gives an empty text and items()
// gives null, so code that is unsure of the kind must test items() before using it.
TEST(Values, AccessorsOfOtherKindsAreEmpty) {
    EXPECT_EQ(Value::of_int(3).as_string(), "");
    EXPECT_EQ(text("x").items(), nullptr);
}

TEST(Values, ArrayHoldingItselfPrintsBounded) {
    const Value a = Value::array({Value::of_int(1)});
    // The array now owns itself through its second element. Printing has to notice that it is
    // already inside this array and write [...] in its place.
    a.items()->push_back(a);
    EXPECT_EQ(a.to_string(), "[1, [...]]");
    // Until this line the array keeps its own reference count above zero, so it would stay
    // allocated after `a` is gone.
    a.items()->clear(); // cut the loop
}

TEST(Values, DeeplyNestedArraysPrintAndReleaseWithoutRecursion) {
    Value chain = Value::array({});
    // Each round wraps the previous chain in a new one-element array, so both printing and
    // releasing meet 300,000 levels.
    for (int i = 0; i < 300'000; ++i) chain = Value::array({chain});
    // The printed text has to be cut off: one pair of brackets for each level alone would come to
    // 600,000 characters.
    EXPECT_LT(chain.to_string().size(), 1000u);
    chain = Value{}; // 300,000 nested arrays go without overflowing the stack
}

TEST(Elements, SettingPastTheEndGrowsWithNil) {
    Vm vm;
    auto array = std::make_shared<Array>();
    // Index 5 in an empty array needs six elements: the new value goes last and slots 0 to 4 are
    // filled with nil.
    Element(array, 5).set(vm, Value::of_int(7));
    ASSERT_EQ(array->items.size(), 6u);
    EXPECT_EQ(array->items[0].kind, Kind::nil);
    EXPECT_EQ(array->items[5].integer, 7);
}

// Reading and writing have different bounds. A read needs an index below the size, so 5 fails on
// five elements, while a write may go past the end and fails only for a negative index or one that
// would make the array longer than 16,777,216 elements.
TEST(Elements, OutOfRangeFailsAndChangesNothing) {
    Vm vm;
    auto array = std::make_shared<Array>(std::vector<Value>(5));
    using kelv::test::error_of;
    EXPECT_EQ(error_of<ScriptError>([&] { Element(array, 5).get(vm); }), "index 5 outside an array of 5");
    EXPECT_EQ(error_of<ScriptError>([&] { Element(array, -1).get(vm); }), "index -1 outside an array of 5");
    EXPECT_EQ(error_of<ScriptError>([&] { Element(array, -1).set(vm, Value{}); }), "index -1 outside an array");
    EXPECT_EQ(error_of<ScriptError>([&] { Element(array, 16'777'216).set(vm, Value{}); }),
              "index 16777216 makes an array longer than 16777216");
    // The refused writes must be rejected before the array grows, so it still has its five
    // elements.
    EXPECT_EQ(array->items.size(), 5u);
    // The last index allowed: 16,777,215 gives exactly the maximum size.
    Element(array, 16'777'215).set(vm, Value::of_int(1));
    EXPECT_EQ(array->items.size(), 16'777'216u);
}

// Asking twice for the same member gives the same element, so whatever is stored through one is
// seen through the other. The value read from a member is itself a stub, named by joining the
// names with dots, which lets a log show the whole path a script took.
TEST(Stubs, MembersAreKeptAndNamedByTheChain) {
    Vm vm;
    const Value s = vm.make_stub("s");
    auto& object = *s.heap;
    const auto m1 = object.member(vm, s, "m");
    const auto m2 = object.member(vm, s, "m");
    EXPECT_EQ(m1, m2);
    const Value inner = m1->get(vm);
    EXPECT_EQ(inner.to_string(), "<stub s.m>");
    EXPECT_EQ(inner.heap->member(vm, inner, "n")->get(vm).to_string(), "<stub s.m.n>");
}

TEST(Stubs, CallsReturnOneResultAndCountEachUse) {
    Vm vm;
    const Value s = vm.make_stub("s");
    const Value r1 = s.heap->call(vm, {});
    const Value r2 = s.heap->call(vm, {});
    EXPECT_EQ(r1.heap, r2.heap);
    EXPECT_EQ(r1.to_string(), "<stub s()>");
    // The count is kept under the result's name, "s()", without the brackets and the word stub
    // that printing adds.
    EXPECT_EQ(vm.stub_counts["s()"], 3u);
}

// Each step adds three characters, ".bb", to the name. The limit exists so that a script looping
// over members of a stub reaches nil instead of making ever longer names.
TEST(Stubs, ChainsEndInNilPastTheNameLimit) {
    Vm vm;
    Value v = vm.make_stub(std::string(150, 'a'));
    int reads = 0;
    // The bound of 100 reads only makes a chain without an end fail the test instead of hanging
    // it.
    while (v.kind != Kind::nil && reads < 100) {
        v = v.heap->member(vm, v, "bb")->get(vm);
        ++reads;
    }
    // Names of 153, 156, 159 and 162 characters are made; the 162-character stub ends it.
    EXPECT_EQ(reads, 5);
}

} // namespace
