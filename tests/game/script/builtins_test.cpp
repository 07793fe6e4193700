/*
 * Checks what the built-in members of texts, numbers, arrays and modules answer to a script. A
 * table holds the short cases: small helpers glue an assembly listing together, evaluate runs it
 * as a function in a fresh Vm, and the result or script error becomes one text to compare.
 * Behaviour that needs more than one answer, such as stable sorting, failing or waiting
 * comparisons, module members, loading and locales, is tested by calling the Vm from C++. The last
 * test formats seeded random numbers and compares the answers with Python's percent operator.
 */
#include "game/script/module.h"
#include "game/script/vm.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

using kelv::script::Kind;
using kelv::script::Module;
using kelv::script::ScriptError;
using kelv::script::Value;
using kelv::script::Vm;
using kelv::test::error_of;
using kelv::test::run_listing;

// Puts the kind in front of the value, so that an integer 1 and a text 1 can't pass for each
// other. Kinds without a case here, nil among them, appear as to_string gives them.
std::string shown(const Value& v) {
    switch (v.kind) {
    case Kind::integer: return "int " + std::to_string(v.integer);
    case Kind::floating: {
        // Ten characters and the closing zero take 11 of the 16 bytes. Comparing bit patterns
        // makes a result that is one bit off fail: 1.5 has to come out as 0x3fc00000.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%08x", v.float_bits);
        return std::string("float ") + buffer;
    }
    case Kind::text: return "text " + v.as_string();
    case Kind::array: return "array " + v.to_string();
    default: return v.to_string();
    }
}

// Runs the body as the function "m" and shows what it leaves, or its error.
std::string evaluate(const std::string& body) {
    Vm vm;
    // The body must end with its answer on top of the stack, because the POP added here turns that
    // value into the function's result. The .name line is where the m in located messages such as
    // "m:7:" comes from.
    run_listing(vm, "FUNCTION_DEFINE f\n.name m\n" + body + "POP\nend\n");
    std::string result;
    // A ScriptError comes back as its message, and an empty message means that the call went
    // through. Errors raised while f is being defined are outside this guard, as run_listing is
    // called before it.
    const std::string error = error_of<ScriptError>([&] { result = shown(vm.call(vm.lookup("f"))); });
    return error.empty() ? result : "error " + error;
}

// These helpers end their text with a newline, so pieces can be joined with + in the order in
// which they have to be pushed.
std::string I(std::int64_t n) { return "INT_CONST " + std::to_string(n) + "\n"; }
std::string F(const std::string& x) { return "FLOAT_CONST " + x + "\n"; }
// The text goes between the quotes as it is, so an escape has to reach the assembler still
// escaped. The Upcase row passes a backslash followed by xe9 and expects the single byte 0xe9
// back.
std::string S(const std::string& t) { return "STRING_CONST \"" + t + "\"\n"; }
// The items must leave count values on the stack for ARRAY_PUSH to gather. A(I(1) + I(2), 2) gives
// [1, 2], and an empty text with 0 gives an empty array.
std::string A(const std::string& items, int count) { return items + "ARRAY_PUSH " + std::to_string(count) + "\n"; }
const std::string N = "NIL_CONST\n";

std::string property(const std::string& receiver, const std::string& name) {
    return receiver + "ATTRIBUTE_PUSH " + name + "\nEVAL\n";
}
// The receiver comes first and the arguments go on top of the attribute, which is the order CALL
// takes them in. The count has to match the number of values that args leaves. @7 fixes the line
// of the CALL for located errors, however long the text before it is.
std::string method(const std::string& receiver, const std::string& name, const std::string& args = "", int count = 0) {
    return receiver + "ATTRIBUTE_PUSH " + name + "\n" + args + "@7 CALL " + std::to_string(count) + "\n";
}
// Calls the method on an array kept in a local, then leaves the array.
std::string on_array(const std::string& array, const std::string& name, const std::string& args, int count) {
    // The first POP after the call drops the method's own answer, and the POP that evaluate
    // appends then makes the array the result. Pushing 2 and 3 onto [1] is therefore expected to
    // show [1, 2, 3], read again from the variable, and not what push returns.
    return "LOCAL_DEFINE a 0\nVARIABLE_PUSH a 0\n" + array + "ASSIGN\nPOP\n" +
           method("VARIABLE_PUSH a 0\nEVAL\n", name, args, count) + "POP\nVARIABLE_PUSH a 0\nEVAL\n";
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. The body leaves one value, and expected includes the kind or the "error " prefix
// that evaluate puts in front.
struct Case {
    std::string name;
    std::string body;
    std::string expected;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Builtins : public testing::TestWithParam<Case> {};

TEST_P(Builtins, Answer) { EXPECT_EQ(evaluate(GetParam().body), GetParam().expected); }

// The index rows on this text cover both ends: index 1 gives 98, the code of b, while 5 and -1
// give 0. Without an index, at reads the first character and gives 97.
const std::string kAbc = S("abc");
// Holds 4 twice, at indexes 2 and 3, so the Bsearch row settles which one counts: the first. A
// search for 5 falls between 4 and 9 and one for 10 runs past the end; both expect -1.
const std::string kSorted = A(I(1) + I(3) + I(4) + I(4) + I(9), 5);

// Some rows rest on rules that their names don't tell. A float index is truncated, so 2.9 reads
// index 2, the c with code 99. The output of one conversion is cut to 127 characters but the
// literal text after it stays, so HugeWidthLeft shows 1, 126 blanks and the bar. FormatIntAsFloat
// goes through a 32-bit float, which can't hold 16777217 and gives 16777216.0. The t conversion
// places a decimal point: 1234 at precision 2 gives 12.34, and -50 gives -0.50, where the sign
// must survive a whole part of zero.
INSTANTIATE_TEST_SUITE_P(
    Script, Builtins,
    testing::ValuesIn(std::vector<Case>{
        {"TextSize", property(kAbc, "size"), "int 3"},
        {"TextValue", property(kAbc, "value"), "text abc"},
        {"At", method(kAbc, "at", I(1), 1), "int 98"},
        {"AtPastEnd", method(kAbc, "at", I(5), 1), "int 0"},
        {"AtNegative", method(kAbc, "at", I(-1), 1), "int 0"},
        {"AtWithoutIndex", method(kAbc, "at"), "int 97"},
        {"AtFloatIndex", method(kAbc, "at", F("2.9"), 1), "int 99"},
        {"AtHugeFloatIndex", method(kAbc, "at", F("0x7f800000"), 1), "int 0"},
        {"AtNanPatternIndex", method(kAbc, "at", F("0x7fc00000"), 1), "int 97"},
        {"Substr", method(kAbc, "substr", I(1), 1), "text bc"},
        {"SubstrCount", method(kAbc, "substr", I(1) + I(1), 2), "text b"},
        {"SubstrPastEnd", method(kAbc, "substr", I(5), 1), "text "},
        {"SubstrNegative", method(kAbc, "substr", I(-4) + I(-1), 2), "text "},
        {"SubstrWhole", method(kAbc, "substr"), "text abc"},
        {"Upcase", method(S("abc-\\xe9"), "upcase"), "text ABC-\xe9"},
        {"Downcase", method(S("ABC"), "downcase"), "text abc"},
        {"Split", method(S("a,,b"), "split", S(","), 1), "array [a, , b]"},
        {"SplitByBlank", method(S("x y"), "split"), "array [x, y]"},
        {"SplitEmptySeparator", method(S("x y"), "split", S(""), 1), "array [x y]"},
        {"SplitEmptyText", property(method(S(""), "split", S(","), 1), "size"), "int 1"},
        {"FormatPercent", method(S("%d%%"), "format", I(5), 1), "text 5%"},
        {"FormatFloat", method(S("%05.1f"), "format", F("2.5"), 1), "text 002.5"},
        {"FormatIntAsFloat", method(S("%.1f"), "format", I(16777217), 1), "text 16777216.0"},
        {"FormatLong", method(S("%ld"), "format", I(7), 1), "text 7"},
        {"FormatFloatAsInt", method(S("%d"), "format", F("-2.9"), 1), "text -2"},
        {"FormatArray", method(S("%s"), "format", A(I(1) + I(2), 2), 1), "text [1, 2]"},
        {"FormatLongTextCut", property(method(S("%s"), "format", S(std::string(200, 'x')), 1), "size"), "int 127"},
        {"FormatMissingArgument", method(S("%s-%d"), "format", I(1), 1), "text 1-0"},
        {"FixedPoint", method(S("%.2t"), "format", I(1234), 1), "text 12.34"},
        {"FixedPointSmall", method(S("%.2t"), "format", I(5), 1), "text 0.05"},
        {"FixedPointNegative", method(S("%.2t"), "format", I(-50), 1), "text -0.50"},
        {"FixedPointNoPrecision", method(S("%8t"), "format", I(-7), 1), "text -7"},
        {"FixedPointIntMin", method(S("%.1t"), "format", I(-2147483648), 1), "text -214748364.8"},
        {"FixedPointFloat", method(S("%.1t"), "format", F("0x5368d4a5"), 1), "text 99999999590.4"},
        {"UnknownConversion", method(S("%q"), "format", I(1), 1), "text %q"},
        {"LonePercentDropped", method(S("ab%"), "format"), "text ab"},
        {"OpenDirectiveDropped", method(S("ab%-5"), "format"), "text ab"},
        {"StarCopied", method(S("%*d|%d"), "format", I(3), 1), "text %*d|3"},
        {"CountCopied", method(S("%n|%d"), "format", I(3), 1), "text %n|3"},
        {"HugePrecisionCut", property(method(S("%.999999999f"), "format", F("1"), 1), "size"), "int 127"},
        {"HugeWidthCut", property(method(S("%999999999d"), "format", I(1), 1), "size"), "int 127"},
        {"HugeWidthLeft", method(S("%-999999999d|"), "format", I(1), 1), "text 1" + std::string(126, ' ') + "|"},
        {"HugeFixedPoint", method(S("%.999999999t"), "format", I(1), 1), "error a text longer than 16777216 bytes"},
        {"Build", method(S("{0}-{1}-{0}"), "build", S("a") + S("b"), 2), "text a-b-a"},
        {"BuildOutOfRange", method(S("{2}"), "build", S("a"), 1), "text {2}"},
        {"BuildNotANumber", method(S("{x}{}"), "build", S("a"), 1), "text {x}{}"},
        {"BuildUnclosed", method(S("a{0"), "build", S("a"), 1), "text a{0"},
        {"BuildNested", method(S("{{0}"), "build", S("a"), 1), "text {{0}"},
        {"ArraySize", property(kSorted, "size"), "int 5"},
        {"Bsearch", method(kSorted, "bsearch", I(4), 1), "int 2"},
        {"BsearchMissing", method(kSorted, "bsearch", I(5), 1), "int -1"},
        {"BsearchPastEnd", method(kSorted, "bsearch", I(10), 1), "int -1"},
        {"BsearchWithoutValue", method(kSorted, "bsearch"), "int -1"},
        {"Join", method(kSorted, "join", S("+"), 1), "text 1+3+4+4+9"},
        {"JoinWithoutSeparator", method(A(I(1) + S("x"), 2), "join"), "text 1x"},
        {"Push", on_array(A(I(1), 1), "push", I(2) + I(3), 2), "array [1, 2, 3]"},
        {"Pop", method(A(I(1) + I(2), 2), "pop"), "int 2"},
        {"PopEmpty", method(A("", 0), "pop"), "nil"},
        {"ShiftEmpty", method(A("", 0), "shift"), "nil"},
        {"Shift", on_array(A(I(1) + I(2), 2), "shift", "", 0), "array [2]"},
        {"Unshift", on_array(A(I(3), 1), "unshift", I(1) + I(2), 2), "array [1, 2, 3]"},
        {"Erase", on_array(A(I(1) + I(2) + I(3), 3), "erase", I(1), 1), "array [1, 3]"},
        {"ErasePastEnd", on_array(A(I(1) + I(2) + I(3), 3), "erase", I(7), 1), "array [1, 2, 3]"},
        {"Sort", on_array(A(I(3) + I(1) + I(2), 3), "sort", "", 0), "array [1, 2, 3]"},
        {"SortTexts", on_array(A(S("b") + S("a") + S("c"), 3), "sort", "", 0), "array [a, b, c]"},
        {"TextToInt", method(S("42abc"), "toInt"), "int 42"},
        {"TextToFloat", method(S("1.5"), "toFloat"), "float 0x3fc00000"},
        {"FloatToString", method(F("1.5"), "toString"), "text 1.500000"},
        {"ArrayToString", method(A(I(1), 1), "toString"), "text [1]"},
        {"NilHasNoConversions", N + "@7 ATTRIBUTE_PUSH toFloat\n", "error m:7: no \"toFloat\" in nil"},
        {"IntHasNoSize", I(1) + "@7 ATTRIBUTE_PUSH size\n", "error m:7: no \"size\" in 1"},
        {"MethodDescribes", S("") + kAbc + "ATTRIBUTE_PUSH upcase\nEVAL\nBINARY_OPERATOR +\n",
         "text <function upcase>"},
    }),
    [](const auto& info) { return info.param.name; });

// 2 to the 64th is one more than an unsigned 64-bit number can hold. The exception expected is
// std::out_of_range, whereas evaluate asks for a ScriptError, so this case is not a row of the
// table.
TEST(Builtins, BuildWithAPlaceholderPastTwoToTheSixtyFourFailsOutOfRange) {
    Vm vm;
    const Value text = Value::string("{18446744073709551616}");
    const Value args[] = {Value::of_int(1)};
    EXPECT_THROW(vm.call(vm.attribute(text, "build"), args), std::out_of_range);
}

TEST(Builtins, SortKeepsTheOrderOfEqualKeys) {
    Vm vm;
    // The comparison is strict: for two pairs with the same key it answers false both ways round,
    // which gives the sort no reason to reorder them.
    run_listing(vm, R"(
FUNCTION_DEFINE first(a, b)     # a[0] < b[0]
  VARIABLE_PUSH a 0
  EVAL
  INT_CONST 0
  BINARY_OPERATOR []
  VARIABLE_PUSH b 1
  EVAL
  INT_CONST 0
  BINARY_OPERATOR []
  BINARY_OPERATOR <
  POP
end
)");
    std::vector<Value> pairs;
    // The second number is the pair's position in the input. Key 1 stands at positions 1, 3 and 6,
    // so its tags must still rise after the sort, while the keys alone could not show a swap of
    // equals.
    for (const auto& [key, tag] : std::vector<std::pair<int, int>>{{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}, {1, 6}})
        pairs.push_back(Value::array({Value::of_int(key), Value::of_int(tag)}));
    // This Value is a handle to the list, so the sort's changes to the elements show through it
    // although it is const.
    const Value array = Value::array(pairs);
    const Value args[] = {vm.lookup("first")};
    vm.call(vm.attribute(array, "sort"), args);
    EXPECT_EQ(array.to_string(), "[[0, 4], [1, 1], [1, 3], [1, 6], [2, 0], [2, 2], [2, 5]]");
}

// Random answers are no order at all: they may put a before b and b before a. The sort has to
// finish and keep its elements even so, which std::sort does not promise for a comparison without
// a strict weak order.
TEST(Builtins, SortEndsWhateverTheComparisonAnswers) {
    Vm vm;
    // The fixed seed repeats the same sequence of answers on the next run.
    std::mt19937 random(7);
    const Value chaos = vm.native("chaos", [&](Vm&, const Value&, std::span<const Value>) { return Value::of_int(random() & 1); });
    std::vector<Value> items;
    for (int i = 0; i < 1000; ++i) items.push_back(Value::of_int(i));
    const Value array = Value::array(items);
    const Value args[] = {chaos};
    vm.call(vm.attribute(array, "sort"), args);
    std::vector<int> seen;
    for (const Value& v : *array.items()) seen.push_back(v.integer);
    // The order that the sort leaves is arbitrary, so the values are put in order here and must
    // read 0 to 999 again. A value lost and another stored twice would break that sequence.
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(Builtins, AComparisonThatFailsLeavesTheArray) {
    Vm vm;
    // The return type is written out because a body that does nothing but throw would be deduced
    // to return void.
    const Value thrower = vm.native("no", [](Vm&, const Value&, std::span<const Value>) -> Value { throw ScriptError("no order"); });
    const Value array = Value::array({Value::of_int(2), Value::of_int(1)});
    const Value args[] = {thrower};
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(vm.attribute(array, "sort"), args); }), "no order");
    // The array starts out of order, so a swap made before the failure would show as [1, 2].
    EXPECT_EQ(array.to_string(), "[2, 1]");
    // A value that can't be called gets the wording that CALL uses, but without a script name and
    // line, as the call comes from C++ and not from an instruction.
    const Value not_callable[] = {Value::string("x")};
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(vm.attribute(array, "sort"), not_callable); }), "not a function: x");
}

TEST(Builtins, AComparisonThatWaitsRunsOn) {
    Vm vm;
    vm.root->define("pause", vm.native("pause", [](Vm& m, const Value&, std::span<const Value>) {
        // The condition answers false however often it is asked, so a sort that held out for true
        // would not return. The comparison is expected to run on past the wait and still give its
        // answer.
        m.wait([] { return false; });
        return Value{};
    }));
    // The name pause takes slot 2 because the parameters hold 0 and 1. The first POP takes pause's
    // nil, and the last one replaces it as the result, so the sort sees the answer of a < b.
    run_listing(vm, R"(
FUNCTION_DEFINE less(a, b)
  VARIABLE_PUSH main pause 2
  EVAL
  CALL 0
  POP
  VARIABLE_PUSH a 0
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  BINARY_OPERATOR <
  POP
end
)");
    const Value array = Value::array({Value::of_int(3), Value::of_int(1), Value::of_int(2)});
    const Value args[] = {vm.lookup("less")};
    vm.call(vm.attribute(array, "sort"), args);
    EXPECT_EQ(array.to_string(), "[1, 2, 3]");
}

TEST(Builtins, ModuleMembers) {
    Vm vm;
    auto base = std::make_shared<Module>("B", vm.root, true);
    auto derived = std::make_shared<Module>("D", vm.root, true);
    // D has x through its base alone, which lets the checks below tell a module's own members from
    // inherited ones.
    derived->base = base;
    vm.root->define("B", base->as_value());
    vm.root->define("D", derived->as_value());
    base->define("x", Value::of_int(1));
    const Value d = derived->as_value();
    const auto call = [&](const std::string& name, std::vector<Value> args) {
        return vm.call(vm.attribute(d, name), args);
    };
    EXPECT_EQ(vm.attribute(d, "name").as_string(), "D");
    EXPECT_EQ(call("defined", {Value::string("x")}).integer, 1);
    EXPECT_EQ(call("defined", {}).integer, 0);
    call("removeStatic", {Value::string("x")});
    // Removing x from D does not reach into B, so the name is still found through the base.
    EXPECT_EQ(call("defined", {Value::string("x")}).integer, 1);
    call("defineStatic", {Value::string("y"), Value::of_int(5)});
    // Leaving the value out still defines the name, as the check of z below shows.
    call("defineStatic", {Value::string("z")});
    call("defineStatic", {Value::string("f"), vm.native("f", {})});
    EXPECT_EQ(vm.lookup("D::y").integer, 5);
    EXPECT_EQ(call("defined", {Value::string("z")}).integer, 1);
    // Clearing removes the data member y but keeps the function f, and the inherited x stays
    // visible as well.
    call("clearStatic", {});
    EXPECT_EQ(call("defined", {Value::string("y")}).integer, 0);
    EXPECT_EQ(call("defined", {Value::string("f")}).integer, 1);
    EXPECT_EQ(call("defined", {Value::string("x")}).integer, 1);
    EXPECT_EQ(vm.attribute(vm.attribute(d, "toString"), "name").kind, Kind::nil);
}

TEST(Builtins, LoadRunsAScriptIntoTheModule) {
    const std::string image = kelv::test::assemble_adch("FUNCTION_DEFINE g\nend\n", "loaded");
    // The Vm asks this function for a script by its path, and nullopt leads to the "no script"
    // error checked at the end. The image is captured by reference, so it has to be declared
    // before the Vm to outlive it.
    Vm vm([&](const std::string& path) -> std::optional<std::string> {
        if (path == "/s.adc") return image;
        return std::nullopt;
    });
    auto module = std::make_shared<Module>("D", vm.root);
    vm.root->define("D", module->as_value());
    const Value path[] = {Value::string("/s.adc")};
    // The script's top level runs with the module as its scope, so the g it defines is reached as
    // D::g.
    vm.call(vm.attribute(module->as_value(), "load"), path);
    EXPECT_EQ(vm.lookup("D::g").kind, Kind::function);
    const Value missing[] = {Value::string("/none.adc")};
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(vm.attribute(module->as_value(), "load"), missing); }),
              "no script \"/none.adc\" to load");
}

TEST(Builtins, NumbersUseTheCLocaleWhateverTheProcessLocale) {
    // A locale with a decimal comma, compiled for this test: the system may have none installed.
    kelv::test::TempDir dir;
    ASSERT_TRUE(kelv::test::require_program("localedef"));
    const std::filesystem::path locales = dir / "locales";
    std::filesystem::create_directories(locales);
    ASSERT_EQ(kelv::test::run_command("localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "'"), 0);
    ::setenv("LOCPATH", locales.c_str(), 1);
    // LOCPATH tells glibc where to look for locales and is set just around this call, so it is
    // gone again before an assertion can leave the test. With this locale the C library itself
    // would write 2.5 as "2,5" and stop reading "1.5" at the point.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
    // A setlocale that fails leaves the locale as it was, so returning here needs no restoring.
    ASSERT_TRUE(comma) << "the compiled locale did not load";
    Vm vm;
    const Value args[] = {Value::of_float(std::bit_cast<std::uint32_t>(2.5f))};
    // Both answers are taken while the comma locale is active, and they are checked after "C" is
    // back. A failed check then can't leave the locale behind for later tests.
    const std::string formatted = vm.call(vm.attribute(Value::string("%.1f"), "format"), args).as_string();
    const std::uint32_t read = kelv::script::value_float(Value::string("1.5"));
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(formatted, "2.5");
    EXPECT_EQ(read, std::bit_cast<std::uint32_t>(1.5f));
}

// Directive, argument kind ('i' or 'f') and argument (an int, or a float's bit pattern).
struct FormatCase {
    std::string directive;
    char kind;
    // Wide enough for a negative int and for an unsigned 32-bit pattern alike; the kind tells
    // which one it is.
    std::int64_t argument;
};

// Combines flags, width, precision and conversion, skips the mixes where C and Python differ by
// their own rules, and pairs each directive with a random number. The seed is fixed so that a
// failing directive turns up again.
std::vector<FormatCase> format_cases() {
    std::mt19937 random(52);
    std::vector<FormatCase> cases;
    const std::vector<std::string> widths = {"", "1", "7", "30", "127"};
    const std::vector<std::string> precisions = {"", ".", ".0", ".2", ".9", ".40", ".127"};
    const std::vector<std::string> int_flags = {"", "-", "+", " ", "0", "-0", "+0", "- +"};
    const std::vector<std::string> float_flags = {"", "-", "+", " ", "0", "#", "-#", "+0", "#0 "};
    // Uniform 32-bit numbers would hardly ever hit zero or the smallest int, so each of these gets
    // a quarter of the draws. The branches return one type because a lambda's deduced return type
    // must be the same in all of them.
    const auto random_int = [&] {
        switch (random() % 4) {
        case 0: return static_cast<std::int64_t>(static_cast<std::int32_t>(random()));
        // The remainder becomes an int before 1000 is taken off; in the generator's unsigned type,
        // 0 - 1000 would wrap round to a huge number.
        case 1: return static_cast<std::int64_t>(static_cast<int>(random() % 2001) - 1000);
        case 2: return std::int64_t{-2147483648};
        default: return std::int64_t{0};
        }
    };
    const auto random_float = [&] {
        // Exponents 1 to 254 give normal finite floats. 0 would mean zero or a subnormal, and 255
        // an infinity or NaN.
        const std::uint32_t exponent = 1 + random() % 254;
        // The sign goes into bit 31, the exponent into bits 30 to 23 and the fraction into the
        // rest. Exponent 127 with no sign and a zero fraction gives 0x3f800000, which is 1.0.
        return static_cast<std::int64_t>((random() & 0x80000000u) | exponent << 23 | (random() & 0x7FFFFFu));
    };
    for (const auto& w : widths)
        for (const auto& p : precisions) {
            for (const char c : std::string("diuxX"))
                for (const auto& f : int_flags) {
                    // C ignores "0" with a precision and prints nothing for 0 at precision 0;
                    // Python does neither.
                    if (!p.empty() && f.find('0') != std::string::npos) continue;
                    // C gives unsigned conversions no sign; Python does.
                    if (std::string("uxX").find(c) != std::string::npos && f.find_first_of("+ ") != std::string::npos) continue;
                    for (int k = 0; k < 2; ++k) {
                        std::int64_t v = random_int();
                        // A bare "." means precision zero just as ".0" does, so both swap a zero
                        // for 1.
                        if ((p == "." || p == ".0") && v == 0) v = 1;
                        cases.push_back({"%" + f + w + p + c, 'i', v});
                    }
                }
            for (const char c : std::string("eEfgG"))
                for (const auto& f : float_flags) cases.push_back({"%" + f + w + p + c, 'f', random_float()});
            for (const auto& f : {"", "-"}) cases.push_back({"%" + std::string(f) + w + p + "s", 'i', random_int()});
        }
    // Past the precision that snprintf is given: the first 127 characters stay those of the
    // directive as written.
    for (const std::string wp : {"400.300", "300.256", "130.999", "900.1000", ".700"}) {
        for (const std::string f : {"", "-", "+"}) {
            // The x conversion drops the flag, since "+" would make Python print a sign where C
            // prints none. Its three rounds differ in the number alone.
            for (const char c : std::string("dx")) cases.push_back({"%" + (c == 'x' ? "" : f) + wp + c, 'i', random_int()});
            cases.push_back({"%" + f + wp + "s", 'i', random_int()});
        }
        for (const std::string f : {"", "-", "0", "#", "#0", "+"})
            for (const char c : std::string("feEgG")) cases.push_back({"%" + f + wp + c, 'f', random_float()});
    }
    return cases;
}

TEST(Format, MatchesPythonsPercentOperator) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto cases = format_cases();
    {
        // The block closes the stream, which writes out its buffer, before Python opens the file.
        // Tabs part the fields because a directive may contain a blank as a flag.
        std::ofstream in(dir / "cases.txt");
        for (const auto& c : cases) in << c.directive << '\t' << c.kind << '\t' << c.argument << '\n';
    }
    // Python unpacks the bit pattern as a 32-bit float, so both sides format the same value. The
    // remainder by 2**32 gives a negative number the value that C's unsigned conversions see: -1
    // becomes 4294967295. The cut to 127 characters mirrors the limit of format.
    const std::string script = R"(
import struct, sys
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    directive, kind, argument = line.rstrip('\n').split('\t')
    n = int(argument)
    if kind == 'f':
        value = struct.unpack('<f', struct.pack('<I', n))[0]
    elif directive[-1] in 'uxX':
        value = n % 2**32
    elif directive[-1] == 's':
        value = str(n)
    else:
        value = n
    out.write((directive % value)[:127] + '\n')
)";
    kelv::test::write_file(dir / "format.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "format.py").string() + " " + (dir / "cases.txt").string() + " " +
                                      (dir / "out.txt").string()),
              0);
    std::ifstream out(dir / "out.txt");
    Vm vm;
    int failures = 0;
    for (const auto& c : cases) {
        std::string expected;
        // Lines and cases are paired by position, so output that ends early has to stop the test.
        ASSERT_TRUE(std::getline(out, expected));
        // Makes the same choice as the Python script: bits for f, a decimal text for s, an int
        // otherwise. The int stays signed even for u, x and X, so format has to do the unsigned
        // reading itself.
        const Value arg = c.kind == 'f' ? Value::of_float(static_cast<std::uint32_t>(c.argument))
                                        : c.directive.back() == 's' ? Value::string(std::to_string(c.argument))
                                                                    : Value::of_int(static_cast<std::int32_t>(c.argument));
        const Value args[] = {arg};
        const std::string got = vm.call(vm.attribute(Value::string(c.directive), "format"), args).as_string();
        // The counter rises on mismatches alone, because && skips it when the texts agree. Past 20
        // the mismatches are still counted but no longer printed, and the total is checked at the
        // end.
        if (got != expected && ++failures <= 20) ADD_FAILURE() << c.directive << " of " << c.argument << ": " << got << " != " << expected;
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size();
}

} // namespace
