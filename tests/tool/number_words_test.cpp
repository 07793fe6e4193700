// The numbers in a place of a command's words: what reads as a number, and the refusal of
// every other word with its place's name.

#include "tool/number_words.h"

#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using kelvtool::Args;

// Comparing optionals keeps a refusal apart from a zero: std::nullopt equals no number, so "0"
// must read as 0 and "" as nothing.
TEST(NumberWords, AWholeWordIsAFiniteNumberOrNothing) {
    struct Case {
        const char* word;
        std::optional<double> number;
    };
    // The whole word has to be used up, so "20s" and "1,5" fail on what follows the digits, and
    // blanks on either side fail too. Hexadecimal is accepted, while 1e400 overflows a double and
    // counts as no number.
    const Case cases[] = {
        {"60", 60},          {"-2.5", -2.5},       {"+3", 3},          {"1e3", 1000},     {".5", 0.5},
        {"0x10", 16},        {"1e300", 1e300},     {"0", 0},           {"", std::nullopt}, {"seconds=20", std::nullopt},
        {"20s", std::nullopt}, {" 20", std::nullopt}, {"20 ", std::nullopt}, {"\t1", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt}, {"1e400", std::nullopt},
        {"1,5", std::nullopt}, {"-", std::nullopt},
    };
    // The quotes make empty and blank-edged words visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(kelvtool::read_number(c.word), c.number) << '"' << c.word << '"';
}

TEST(NumberWords, WholeNumbersReadInTheirBase) {
    struct Case {
        const char* word;
        int base;
        std::optional<std::int64_t> number;
    };
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Base 0 takes the base from the prefix: "020" is octal and gives 2 * 8 = 16, and "0x10" gives
    // 16, which base 10 refuses because of the x. Too many digits are no refusal: the value is
    // held at the largest 64-bit number.
    const Case cases[] = {
        {"16", 10, 16},          {"-5", 10, -5},          {"0x10", 0, 16},       {"020", 0, 16},
        {"16", 0, 16},           {"0x10", 10, std::nullopt}, {"ff", 16, 255},     {"0xFF", 16, 255},
        {"2.5", 10, std::nullopt}, {"1e3", 10, std::nullopt}, {"x", 0, std::nullopt}, {"", 10, std::nullopt},
        {"0x", 0, std::nullopt}, {" 7", 10, std::nullopt},  {"7 ", 10, std::nullopt},
        {"99999999999999999999999", 10, most},
    };
    for (const Case& c : cases) EXPECT_EQ(kelvtool::read_whole(c.word, c.base), c.number) << c.word << " base " << c.base;
    // A seed keeps the low 32 bits of the number it reads.
    EXPECT_EQ(static_cast<std::uint32_t>(*kelvtool::read_whole("0x100000010", 0)), 16u);
}

TEST(NumberWords, AWordInTheWrongFormIsRefusedWithItsPlacesName) {
    const Args args = {"ring", "2", "seconds=20", "7", "x7"};
    EXPECT_EQ(kelvtool::number_word(args, 1, "cars", 0), 2);
    EXPECT_EQ(kelvtool::number_word(args, 9, "every", 10), 10) << "no word: the default";
    EXPECT_EQ(kelvtool::whole_word(args, 3, "frames", 1), 7);
    // 99999999999 fits 64 bits but not an int, so the value is clamped to the nearest int limit
    // instead of being cut to its low bits.
    EXPECT_EQ(kelvtool::int_word({"99999999999"}, 0, "laps", 3), std::numeric_limits<int>::max());
    EXPECT_EQ(kelvtool::int_word({"-99999999999"}, 0, "laps", 3), std::numeric_limits<int>::min());
    // The reads go in as lambdas because word_refusal has to make the call itself to collect the
    // message.
    const auto refusal = [](auto read) { return kelv::test::word_refusal(read); };
    EXPECT_EQ(refusal([&] { kelvtool::number_word(args, 2, "seconds", 60); }),
              "seconds must be a number, got \"seconds=20\"");
    EXPECT_EQ(refusal([&] { kelvtool::whole_word(args, 4, "seed", 1, 0); }), "seed must be a whole number, got \"x7\"");
    EXPECT_EQ(refusal([&] { kelvtool::int_word({"2.5"}, 0, "laps", 3); }), "laps must be a whole number, got \"2.5\"");
    // An empty word that is present is refused, unlike a missing one, which takes the default.
    EXPECT_EQ(refusal([&] { kelvtool::number_word({""}, 0, "level", 1); }), "level must be a number, got \"\"");
    // A piece of a word ("6000:high") is read and refused as a word of its own.
    EXPECT_EQ(kelvtool::number_of(std::string_view("6000:high").substr(0, 4), "rpm"), 6000);
    EXPECT_EQ(refusal([&] { kelvtool::number_of(std::string_view("6000:high").substr(5), "rpm"); }),
              "rpm must be a number, got \"high\"");
}

} // namespace
