/*
 * Checks how a race time becomes menu text, given as whole milliseconds or as seconds. Two tables
 * pin the fixed cases: where the hours appear, which inputs give the blank text and where large
 * values end. The last test feeds random times to a Python script and compares its lines, in
 * order, with the texts computed here.
 */
#include "engine/race/menu_time_text.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

using torv::race::menu_time_text;
using namespace kelv::test;

// Seven 0x7f bytes stand in the digit places, with ' and . kept between them.
const std::string kBlank = "\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f";

TEST(MenuTimeText, FromMilliseconds) {
    struct Case { unsigned int ms; const char* text; };
    for (const Case c : {Case{0, "0'00.000"}, Case{61'234, "1'01.234"}, Case{3'599'999, "59'59.999"},
                         Case{3'600'000, "1:00'00.000"}, Case{359'999'998, "99:59'59.998"},
                         Case{360'000'000, "100:00'00.000"}, Case{4'294'967'295u, "1193:02'47.295"}}) {
        EXPECT_EQ(menu_time_text(c.ms), c.text) << c.ms;
    }
    // This one count is blank, while its neighbours in the table, one below and one above, print
    // as times.
    EXPECT_EQ(menu_time_text(359'999'999u), kBlank);
    EXPECT_EQ(kBlank.size(), 9u);
}

TEST(MenuTimeText, FromSeconds) {
    struct Case { double s; std::string text; };
    // 0.0625 s is 62.5 ms and rounds up to 63. 5'000'000 s is more milliseconds than 32 bits hold,
    // so it ends at the text of the largest count, as infinity does.
    for (const Case& c : {Case{0.0625, "0'00.063"}, Case{0.0, "0'00.000"}, Case{61.234, "1'01.234"},
                          Case{0.0004999, "0'00.000"}, Case{5'000'000.0, "1193:02'47.295"},
                          Case{std::numeric_limits<double>::infinity(), "1193:02'47.295"},
                          Case{359'999.999, kBlank}, Case{-0.001, kBlank},
                          Case{-std::numeric_limits<double>::infinity(), kBlank},
                          Case{std::nan(""), kBlank}}) {
        EXPECT_EQ(menu_time_text(c.s), c.text) << c.s;
    }
}

// Ten thousand random times against python's plain integer divisions of both forms.
TEST(MenuTimeText, MatchesAnOutsideFormatter) {
    if (!require_program("python3")) return;
    TempDir dir;
    std::mt19937_64 rng(176);
    std::ostringstream input;
    std::vector<std::string> ours;
    char hex[64];
    for (int i = 0; i < 10'000; ++i) {
        if (i % 2 == 0) {
            unsigned int ms = static_cast<unsigned int>(rng());
            if (i % 6 == 0) ms %= 3'600'000u;
            if (i % 10 == 0) ms %= 400'000'000u;
            input << "ms " << ms << "\n";
            ours.push_back(menu_time_text(ms));
        } else {
            // The top 53 bits times 2^-53 give a double in [0, 1). The larger factor reaches past
            // 4'294'967.295 s, where the 32-bit count ends.
            double s = std::ldexp(static_cast<double>(rng() >> 11), -53) * (i % 3 == 0 ? 7'000'000.0 : 4'000.0);
            if (i % 7 == 0) s = -s;
            // Half a millisecond past a whole one, where the direction of rounding shows.
            if (i % 11 == 0) s = std::round(s * 1000) / 1000 + 0.0005;
            // %a writes the double in hexadecimal without loss, so both sides format the same
            // value.
            std::snprintf(hex, sizeof hex, "%a", s);
            input << "s " << hex << "\n";
            ours.push_back(menu_time_text(s));
        }
    }
    const auto in = dir / "times.txt";
    const auto out = dir / "texts.txt";
    std::ofstream(in) << input.str();
    const std::string script = std::string(KELV_RACE_EFFECTS_TEST_DIR) + "/menu_time_text.py";
    ASSERT_EQ(run_command("python3 " + script + " < " + in.string() + " > " + out.string()), 0);
    std::istringstream theirs(read_file(out));
    std::string line;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_TRUE(std::getline(theirs, line)) << i;
        std::string text;
        // Two hex digits make one byte of text, so the 0x7f bytes of a blank time can be compared
        // too.
        for (std::size_t k = 0; k + 1 < line.size(); k += 2)
            text.push_back(static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16)));
        ASSERT_EQ(ours[i], text) << "line " << i;
    }
}

} // namespace
