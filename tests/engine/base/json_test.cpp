/*
 * Pins down the JSON parser and writer: what Value::parse accepts, which message and byte offset
 * it gives on failure, and the exact text dump produces. Failure cases go through parse_error,
 * which turns an exception into a string to compare. The other tests parse a text or build a
 * Value, then look at it through its fields, lookups and dump.
 */
#include "engine/base/json.h"

#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using torv::json::Value;
using Kind = torv::json::Value::Kind;

namespace {

// Gives the message of the FormatError, or "(parsed)" when nothing is thrown, so a text accepted
// by mistake shows up as a plain mismatch. Other exception types pass through and fail the test.
std::string parse_error(std::string_view text) {
    try {
        Value::parse(text);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "(parsed)";
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

TEST(Json, ErrorsNameTheByteOffset) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"[1,]", "JSON: unexpected character at byte 3"},
        {"1 x", "JSON: trailing data at byte 2"},
        {"", "JSON: unexpected end at byte 0"},
        {"  \t\r\n", "JSON: unexpected end at byte 5"},
        {"truex", "JSON: trailing data at byte 4"},
        {"tru", "JSON: unexpected character at byte 0"},
        {"[1", "JSON: unexpected character at byte 2"},
        {"[1 2]", "JSON: unexpected character at byte 3"},
        {"{\"a\" 1}", "JSON: unexpected character at byte 5"},
        {"{\"a\":1", "JSON: unexpected character at byte 6"},
        {"{\"a\":1]", "JSON: unexpected character at byte 6"},
        {"{a:1}", "JSON: unexpected character at byte 1"},
        {"{\"a\":}", "JSON: unexpected character at byte 5"},
        {"-", "JSON: bad number at byte 1"},
        {"1e", "JSON: bad number at byte 2"},
        {"1.2.3", "JSON: bad number at byte 5"},
        {std::string("1\0", 2), "JSON: bad number at byte 2"},
        {"\"abc", "JSON: unterminated string at byte 4"},
        {"\"abc\\", "JSON: unterminated string at byte 5"},
        {"\"\\x\"", "JSON: bad escape at byte 3"},
        {"\"\\u12\"", "JSON: bad \\u escape at byte 3"},
        {"\"\\u12g4\"", "JSON: bad \\u escape at byte 3"},
        {"\"\\ud83d\\u12\"", "JSON: bad \\u escape at byte 9"},
        {"+1", "JSON: unexpected character at byte 0"},
        {"@", "JSON: unexpected character at byte 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << "text: " << c.text;
}

TEST(Json, NestingLimitIs256Values) {
    EXPECT_NO_THROW(Value::parse(nested_arrays(256)));
    EXPECT_EQ(parse_error(nested_arrays(257)), "JSON: nested too deeply at byte 256");
    // The object counts as a level too. Its opening text is 5 bytes, so the 256th array, which is
    // the 257th value deep, opens at 5 + 255 = 260.
    EXPECT_EQ(parse_error("{\"a\":" + nested_arrays(256) + "}"), "JSON: nested too deeply at byte 260");
}

TEST(Json, ReadsEveryKind) {
    // A leading zero and a bare trailing point are accepted, so 01 and 1. both read as 1.
    const Value v = Value::parse(" {\"n\": -1.5e2, \"t\": true, \"f\": false, \"z\": null, \"s\": \"x\\ty\","
                                 " \"a\": [1, [], {}], \"lead\": 01, \"point\": 1.} ");
    ASSERT_EQ(v.kind, Kind::Object);
    EXPECT_EQ(v["n"].kind, Kind::Number);
    EXPECT_EQ(v["n"].number, -150.0);
    EXPECT_EQ(v["t"].kind, Kind::Boolean);
    EXPECT_TRUE(v["t"].boolean);
    EXPECT_EQ(v["f"].kind, Kind::Boolean);
    EXPECT_FALSE(v["f"].boolean);
    EXPECT_EQ(v["z"].kind, Kind::Null);
    // Indexing gives a Null value for an absent key as well; the pointer from member tells a held
    // null from a missing key.
    EXPECT_NE(v.member("z"), nullptr);
    EXPECT_EQ(v["s"].string, "x\ty");
    ASSERT_EQ(v["a"].items.size(), 3u);
    EXPECT_EQ(v["a"][0].number, 1.0);
    EXPECT_EQ(v["a"][1].kind, Kind::Array);
    EXPECT_EQ(v["a"][2].kind, Kind::Object);
    EXPECT_EQ(v["lead"].number, 1.0);
    EXPECT_EQ(v["point"].number, 1.0);
}

TEST(Json, HasOnlyObjectKeysAndSizeCountsItemsOrMembers) {
    const Value v = Value::parse(R"({"z":null,"a":[1,{"k":2}],"s":"abc","o":{}})");
    EXPECT_TRUE(v.has("z"));  // a null member is still held
    EXPECT_FALSE(v.has("k"));
    EXPECT_FALSE(v["a"].has("k"));
    EXPECT_FALSE(v["s"].has("abc"));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v["a"].size(), 2u);
    EXPECT_EQ(v["o"].size(), 0u);
    EXPECT_EQ(v["s"].size(), 0u);
    EXPECT_EQ(v["missing"].size(), 0u);
}

TEST(Json, EscapesAndSurrogates) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // A pair gives 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00), so d83d de00 becomes
    // U+1F600. With 0041 as the low half the same sum gives U+2441, the three bytes expected last.
    // The "A" stands in its own literal because it would otherwise be read as part of the hex
    // escape before it.
    const Case cases[] = {
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ud83dx")", "\xED\xA0\xBD" "x"},
        {R"("\u00e9\u20AC\u0041")", "\xC3\xA9\xE2\x82\xAC" "A"},
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {"\"raw\x01\xff\"", "raw\x01\xff"},
        // An unchecked second value still combines with the high surrogate.
        {R"("\ud800\u0041")", "\xE2\x91\x81"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value::parse(c.text).string, c.bytes) << c.text;
}

TEST(Json, DuplicateKeysKeepTheLastAndDumpSortsKeys) {
    const Value v = Value::parse(R"({"b":1,"a":1,"a":2})");
    EXPECT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v["a"].number, 2.0);
    EXPECT_EQ(v.dump(), R"({"a":2,"b":1})");
}

TEST(Json, DumpsNumbersInTheirShortestExactForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Shortest means the fewest significant digits that read back exactly, not the fewest
    // characters: 100 needs one digit and takes the exponent form, 123 needs three and stays
    // plain. Infinity and NaN have no JSON form and come out as 0.
    const Case cases[] = {
        {0.1, "0.1"},
        {123, "123"},
        {100, "1e+02"},
        {1e21, "1e+21"},
        {-0.0, "-0"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::nan(""), "0"},
        {-2.5, "-2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value::of_number(c.value).dump(), c.text);
}

TEST(Json, DumpsStringsWithMinimalEscapes) {
    EXPECT_EQ(Value::of_string("a\nb").dump(), R"("a\u000ab")");
    EXPECT_EQ(Value::of_string("a/b").dump(), R"("a/b")");
    EXPECT_EQ(Value::of_string("q\"\\\x1f\x7f\xc3\xa9").dump(), "\"q\\\"\\\\\\u001f\x7f\xc3\xa9\"");
}

TEST(Json, RoundTripKeepsValues) {
    // The text must already be as dump writes it: no spaces, keys in order, numbers in their
    // shortest form. The last key starts with byte 0xc3, which sorts after "b" because bytes
    // compare as unsigned.
    const std::string text =
        R"({"a":[1,2.5,-0.001,"s\u0001",true,false,null,{}],"b":{"c":[]},")" "\xc3\xbf" R"(":1e+300})";
    const Value v = Value::parse(text);
    EXPECT_EQ(v.dump(), text);
    EXPECT_EQ(Value::parse(v.dump()).dump(), text);
}

TEST(Json, WrongKindLookupsGiveNull) {
    // The key "0" and the index 0 are kept apart, so neither kind of lookup finds the other's
    // value.
    const Value object = Value::parse(R"({"0":1})");
    const Value array = Value::parse("[5]");
    EXPECT_EQ(object[0].kind, Kind::Null);
    EXPECT_EQ(array["0"].kind, Kind::Null);
    EXPECT_EQ(array[1].kind, Kind::Null);
    EXPECT_EQ(object["1"].kind, Kind::Null);
    EXPECT_EQ(array.item(1), nullptr);
    EXPECT_EQ(array.member("x"), nullptr);
    EXPECT_EQ(object.item(0), nullptr);
    EXPECT_EQ(array[0].number, 5.0);
}

TEST(Json, BuildersReplaceTheWrongKind) {
    Value v = Value::parse("[1,2]");
    v.set("k", Value::of_string("v"));
    EXPECT_EQ(v.kind, Kind::Object);
    EXPECT_TRUE(v.items.empty());
    EXPECT_EQ(v.dump(), R"({"k":"v"})");
    v.set("k", Value::of_number(3));
    v.set("a", Value::empty_object());
    EXPECT_EQ(v.dump(), R"({"a":{},"k":3})");
    v.erase("k");
    v.erase("missing");
    EXPECT_EQ(v.dump(), R"({"a":{}})");

    // The pointer leads to the stored element, not to a copy, so the write through it shows in the
    // dump.
    Value* pushed = v.push(Value::of_number(7));
    EXPECT_EQ(v.kind, Kind::Array);
    EXPECT_TRUE(v.members.empty());
    ASSERT_NE(pushed, nullptr);
    pushed->number = 8;
    EXPECT_EQ(v.dump(), "[8]");

    Value copy = v;
    copy.push(Value());
    EXPECT_EQ(v.dump(), "[8]");
    EXPECT_EQ(copy.dump(), "[8,null]");
}
