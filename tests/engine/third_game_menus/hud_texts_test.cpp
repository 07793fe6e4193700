/*
 * Checks the HUD's pure helpers, which turn numbers into texts, colours, dial scales and layout
 * rows without drawing anything. Fixed tables cover the limits, NaN, infinities and rounding. The
 * last test then feeds 20000 random values to both the C++ formatters and a Python script and
 * compares the results line by line, so input and expected values must be written in the same
 * order.
 */
#include "engine/third_game_menus/hud.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using torv::race::Hud;
using torv::race::HudMode;

// Byte 0x7F stands in each digit's place when there is no value. A hex escape takes in all hex
// digits after it, so these strings work only because a quote, a dot, a backslash or the end
// follows each 7F.
const std::string kTimeDash = "\x7F'\x7F\x7F.\x7F\x7F\x7F";
const std::string kSpeedDash = "\x7F\x7F\x7F.\x7F";

TEST(HudTexts, FormatTime) {
    const double inf = std::numeric_limits<double>::infinity();
    // Negative times and NaN give dashes, but -0.0 is not below zero and prints as zero. Exactly
    // 359999.999 also means no time, while other values too large to show, even infinity, stop at
    // 999'59.999. Thousandths are rounded: 83.4567 is 1 minute and 23.457 seconds.
    const std::pair<double, std::string> cases[] = {
        {-0.001, kTimeDash},
        {-0.0, "0'00.000"},
        {359999.999, kTimeDash},
        {0.0005, "0'00.001"},
        {0.0004, "0'00.000"},
        {0.0, "0'00.000"},
        {83.4567, "1'23.457"},
        {3600.0, "60'00.000"},
        {359999.998, "999'59.999"},
        {100000.0, "999'59.999"},
        {1e300, "999'59.999"},
        {inf, "999'59.999"},
        {-inf, kTimeDash},
        {std::nan(""), kTimeDash},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(Hud::format_time(seconds), want) << seconds;
}

TEST(HudTexts, SpeedText) {
    // Zero, negative and NaN speeds give dashes, while 0.04 is above zero and prints as 0.0.
    // Speeds come in as km/h, so 100 with mph set gives 62.1. As a float, 123.45 is slightly below
    // that value, hence 123.4.
    const struct {
        float kmh;
        bool mph;
        std::string want;
    } cases[] = {
        {0.0f, false, kSpeedDash},       {-5.0f, true, kSpeedDash},   {std::nanf(""), false, kSpeedDash},
        {1500.0f, false, "999.9"},       {100.0f, true, "62.1"},      {0.04f, false, "0.0"},
        {std::numeric_limits<float>::infinity(), true, "999.9"},       {123.45f, false, "123.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hud::speed_text(c.kmh, c.mph), c.want) << c.kmh << " " << c.mph;
}

TEST(HudTexts, TireColour) {
    // Below zero blue falls by 4 a level as green rises, and -64 or less is black. From 0 red
    // rises by 8 a level up to 252 at 32. Green then drops to 128 at 63, 4 a level, and to 0 at
    // 127, 2 a level. The extreme ints check that limiting comes before any arithmetic that could
    // overflow.
    const struct {
        int level;
        int r, g, b;
    } cases[] = {
        {-64, 0, 0, 0},   {-63, 0, 0, 252},  {-1, 0, 248, 4},   {0, 0, 252, 0},      {31, 248, 252, 0},
        {32, 252, 252, 0}, {63, 252, 128, 0}, {64, 252, 126, 0}, {126, 252, 2, 0},    {127, 252, 0, 0},
        {200, 252, 0, 0}, {std::numeric_limits<int>::min(), 0, 0, 0}, {std::numeric_limits<int>::max(), 252, 0, 0},
    };
    for (const auto& c : cases) {
        const SDL_Color got = Hud::tire_color(c.level);
        EXPECT_EQ((std::array<int, 4>{got.r, got.g, got.b, got.a}), (std::array<int, 4>{c.r, c.g, c.b, 255})) << c.level;
    }
}

TEST(HudTexts, Scales) {
    // The scale is the limit rounded to whole thousands plus one thousand: 7499 gives 7 + 1 = 8
    // and 7500 gives 8 + 1 = 9. NaN counts as 0, and huge limits stop at the largest whole
    // thousand an int can hold.
    const std::pair<float, int> tach[] = {
        {7999.0f, 9000}, {7499.0f, 8000}, {7500.0f, 9000}, {std::nanf(""), 1000}, {-1600.0f, -1000},
        {1e30f, 2147483000}, {-1e30f, -2147483000},
    };
    for (const auto& [limit, want] : tach) EXPECT_EQ(Hud::tach_scale(limit), want) << limit;

    // Full scale is steps × 80 for km/h and steps × 50 for mph, with 2 to 4 steps, so 3 steps give
    // 240 or 150. The number in the face name can differ from full_scale, as with 160 on
    // speed_180km. NaN takes the smallest dial and infinity the largest.
    const struct {
        float top;
        bool mph;
        int steps;
        float full;
        std::string_view face;
        float minor;
    } speed[] = {
        {200.0f, false, 3, 240.0f, "speed_240km", 10.0f}, {350.0f, true, 4, 200.0f, "speed_200mp", 5.0f},
        {50.0f, false, 2, 160.0f, "speed_180km", 10.0f},  {350.0f, false, 4, 320.0f, "speed_320km", 10.0f},
        {50.0f, true, 2, 100.0f, "speed_120mp", 5.0f},    {200.0f, true, 3, 150.0f, "speed_160mp", 5.0f},
        {std::nanf(""), false, 2, 160.0f, "speed_180km", 10.0f},
        {std::numeric_limits<float>::infinity(), false, 4, 320.0f, "speed_320km", 10.0f},
    };
    for (const auto& c : speed) {
        const auto got = Hud::speed_scale(c.top, c.mph);
        EXPECT_EQ(got.steps, c.steps) << c.top;
        EXPECT_EQ(got.full_scale, c.full) << c.top;
        EXPECT_EQ(got.face, c.face) << c.top;
        EXPECT_EQ(got.minor, c.minor) << c.top;
    }
}

TEST(HudTexts, EventRowNeedsItsShowBit) {
    // Compares pointers, so event_row must return the very row that hud_row finds and not a copy.
    // The next line rules out that both were null.
    EXPECT_EQ(Hud::event_row(HudMode::Race, 0x04, 0), torv::race::hud_row(HudMode::Race, torv::race::HudPart::EventLines, -1, 0));
    EXPECT_NE(Hud::event_row(HudMode::Race, 0xFF, 0), nullptr);
    // 0xFB is every show bit except 0x04.
    EXPECT_EQ(Hud::event_row(HudMode::Race, 0xFB, 0), nullptr);
    // The demo's event row is for variant 0 only.
    EXPECT_EQ(Hud::event_row(HudMode::Demo, 0x04, 1), nullptr);
}

std::string hex_of(const std::string& s) {
    std::string out;
    char b[3];
    // With a plain signed char, bytes from 0x80 up would be sign-extended and print as eight
    // digits; unsigned char keeps each byte at two.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string hex_float(double v) {
    char b[64];
    // The %a form holds the exact binary value, so both sides format the same number and a
    // mismatch cannot come from decimal conversion.
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

TEST(HudTexts, TimeAndSpeedAgreeWithAnIndependentScript) {
    ASSERT_TRUE(require_program("python3"));
    // The fixed seed repeats the same values on each run with a given standard library; the
    // distributions' algorithms are left to the implementation.
    std::mt19937_64 rng(337);
    std::uniform_real_distribution<double> seconds(-10.0, 400000.0);
    std::uniform_real_distribution<double> small(-0.01, 100.0);
    std::uniform_real_distribution<float> kmh(-50.0f, 2000.0f);
    std::ostringstream input;
    std::vector<std::string> ours;
    for (int i = 0; i < 10000; ++i) {
        double t = i % 2 == 0 ? seconds(rng) : small(rng);
        // Every seventh time lands on a multiple of half a millisecond, such as 0.0005, where a
        // different rounding rule would show up.
        if (i % 7 == 0) t = std::round(t * 2000.0) / 2000.0; // half milliseconds
        input << "T " << hex_float(t) << "\n";
        ours.push_back(hex_of(Hud::format_time(t)));
    }
    for (int i = 0; i < 10000; ++i) {
        const float v = kmh(rng);
        const bool mph = i % 2 == 1;
        input << "S " << hex_float(v) << " " << (mph ? 1 : 0) << "\n";
        ours.push_back(hex_of(Hud::speed_text(v, mph)));
    }
    TempDir dir;
    write_file(dir / "in.txt", input.str());
    const CommandOutput got =
        command_output("python3 " KELV_HUD_TEST_DIR "/hud_texts_check.py " + (dir / "in.txt").string());
    ASSERT_EQ(got.status, 0);
    std::istringstream lines(got.out);
    std::string line;
    std::size_t i = 0;
    int dashes = 0;
    for (; std::getline(lines, line) && i < ours.size(); ++i) {
        ASSERT_EQ(line, ours[i]) << i;
        // A leading 7f is the placeholder byte; real numbers start with a digit, which is 3x in
        // hex.
        if (line.starts_with("7f")) ++dashes;
    }
    EXPECT_EQ(i, ours.size());
    // Guards the sample itself: both dashes and numbers must occur. Negative speeds take up 50 of
    // the 2050 km/h range, so about 240 of the 10000 speeds give dashes, far below the limit.
    EXPECT_GT(dashes, 0);
    EXPECT_LT(dashes, 4000);
}

} // namespace
} // namespace kelv::test
