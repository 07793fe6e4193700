/*
 * Pins down the small text helpers: trimming, folding to one line, splitting, lower case, hex
 * digits, device labels and digit grouping. Most tests are tables of input and expected output,
 * chosen around the characters just inside and just outside each rule. Bytes above 0x7F count as
 * ordinary text throughout, which keeps UTF-8 intact. Literals with a NUL inside carry the s
 * suffix, since a plain C string would end at the first one.
 */
#include "engine/base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

TEST(Text, TrimDropsOnlyTheSixAsciiSpaces) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\r\nkey\r\n", "key"},
        // NUL, 0x85 and 0xA0 are not white space here.
        {"\0a\0"s, "\0a\0"s},
        {"\xA0x\x85", "\xA0x\x85"},
        {"x", "x"},
    };
    // The size is printed instead of the text because several inputs are blanks or unprintable
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(torv::trim(c.in), c.out) << "input size " << c.in.size();
}

// The result points into the input, here two bytes in, so it is valid just as long as the string
// it came from.
TEST(Text, TrimReturnsAViewIntoTheInput) {
    std::string text = "  abc ";
    std::string_view t = torv::trim(text);
    EXPECT_EQ(t.data(), text.data() + 2);
}

// A run of blanks and control bytes becomes one space, and runs at either end vanish. In the row
// with the escape byte, NUL and 0x1B each turn into a space, "[31m" stays because it is printable,
// and the final 0x7F is dropped.
TEST(Text, OneLineFoldsBreaksAndControlBytesIntoSingleSpaces) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"cannot find srv", "cannot find srv"},
        {"line one\nline two", "line one line two"},
        {"\r\n a \t\t b\r\n", "a b"},
        {"a\0b\x1b[31mc\x7f"s, "a b [31mc"},
        // Bytes of UTF-8 characters are kept.
        {"\xC3\xA9t\xC3\xA9\n\xE2\x80\xA6", "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6"},
    };
    for (const auto& c : cases) EXPECT_EQ(torv::one_line(c.in), c.out) << "input size " << c.in.size();
}

// The number of pieces is the number of separators plus one: "a,b,c," has three commas and gives
// four pieces, and an empty input gives one empty piece.
TEST(Text, SplitKeepsEmptyPieces) {
    struct Case {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {""}},
        {",", {"", ""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"abc", {"abc"}},
        {"a,b,c,", {"a", "b", "c", ""}},
    };
    for (const auto& c : cases) {
        auto pieces = torv::split(c.in, ',');
        std::vector<std::string> got(pieces.begin(), pieces.end());
        EXPECT_EQ(got, c.out) << "input '" << c.in << "'";
    }
}

// The signs @ [ ` { are the ASCII neighbours of A, Z, a and z, so a range check that is off by one
// shows up here. In the umlaut case the literal is split before the B because B is a hex digit and
// would be read as part of the escape.
TEST(Text, ToLowerTouchesOnlyAsciiCapitals) {
    EXPECT_EQ(torv::to_lower("ABC xyz @[`{ 09"), "abc xyz @[`{ 09");
    // UTF-8 "ÄB": the two bytes of the capital umlaut stay as they are.
    EXPECT_EQ(torv::to_lower("\xC3\x84" "B"), "\xC3\x84" "b");
    EXPECT_EQ(torv::to_lower(""), "");
}

// The rejected characters are the direct neighbours of the three digit ranges. 0xB0 is '0' with
// the top bit set, which a lookup that masks the byte to seven bits would accept.
TEST(Text, HexDigitReadsBothCasesAndNothingBeside) {
    const std::pair<char, int> cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {'\0', -1}, {'\xB0', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(torv::hex_digit(c), value) << int(static_cast<unsigned char>(c));
}

TEST(Text, DeviceLabelNamesTheNamelessOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "unnamed device"},       {"  \t", "unnamed device"}, {"?", "unnamed device"},
        {"Unknown", "unnamed device"}, {" unknown ", "unnamed device"}, {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"Unknown Speakers", "Unknown Speakers"}, {"??", "??"},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(torv::device_label(name), label) << '"' << name << '"';
}

TEST(Text, ToHexWritesTwoLowerCaseDigitsAByte) {
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
    EXPECT_EQ(torv::to_hex(bytes), "000fa5ff10");
    EXPECT_EQ(torv::to_hex({}), "");
}

// The sign must not count as a digit, or -999 would come out as "-,999". The smallest value is
// listed because its magnitude does not fit in int64_t, so simply negating it would overflow.
TEST(Text, GroupedDigitsPutCommasBetweenThreesAndKeepTheSignInFront) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {-1000, "-1,000"},
        {-999, "-999"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {-1234567, "-1,234,567"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(torv::grouped_digits(c.value), c.text) << c.value;
}
