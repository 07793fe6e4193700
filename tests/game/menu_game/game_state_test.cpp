/*
 * Checks the options of a GameState without a runtime or a script: written as text, read back,
 * filled from a region and read by type. The kind of a value has to survive the trip through text,
 * so the tests compare the stored kind as well as the number or text.
 */
#include "game/menu_game/game_state.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::GameState;

TEST(MenuOptions, TextsFloatsAndIntegersReadBackAsTheirKind) {
    GameState s;
    s.options.clear();
    s.options["a_text"] = std::string("say \"hi\" \\ there\nnow");
    s.options["b_float"] = 2.0f;
    s.options["c_int"] = std::int32_t{-2};
    s.options["d_small"] = 0.1f;
    const std::string text = s.options_text();
    // Quotes and backslashes are escaped, and the line break is dropped because each option takes
    // one line. 2.0 keeps its point so that it reads back as a float, and 0.1f needs nine digits
    // to return as the same float.
    EXPECT_EQ(text, "a_text = \"say \\\"hi\\\" \\\\ therenow\"\nb_float = 2.0\nc_int = -2\nd_small = 0.100000001\n");
    GameState back;
    back.options_from_text(text);
    EXPECT_EQ(std::get<std::string>(back.options.at("a_text")), "say \"hi\" \\ therenow");
    EXPECT_EQ(std::get<float>(back.options.at("b_float")), 2.0f);
    EXPECT_EQ(std::get<std::int32_t>(back.options.at("c_int")), -2);
    EXPECT_EQ(std::get<float>(back.options.at("d_small")), 0.1f);
}

struct Line {
    const char* name;
    const char* text;
    const char* option;
    menu::OptionValue expected;
};

class MenuOptionLine : public ::testing::TestWithParam<Line> {};

TEST_P(MenuOptionLine, Reads) {
    GameState s;
    // Emptied so that the size of 1 below counts the parsed line and no default.
    s.options.clear();
    s.options_from_text(GetParam().text);
    ASSERT_EQ(s.options.size(), 1u);
    EXPECT_EQ(s.options.at(GetParam().option), GetParam().expected);
}

// A quote makes a text; otherwise a point or an e makes a float, and anything else an integer. So
// US becomes the integer 0, but Player1, which contains an e, becomes 0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuOptionLine,
    ::testing::Values(Line{"no_spaces", "wide_mode=1", "wide_mode", std::int32_t{1}},
                      Line{"spaces_and_tabs", " \t wide_mode \t=\t 4 \r\n", "wide_mode", std::int32_t{4}},
                      Line{"unquoted_word_is_zero", "language = US", "language", std::int32_t{0}},
                      Line{"unquoted_word_with_e_is_a_float", "LAN_machine_name = Player1", "LAN_machine_name", 0.0f},
                      Line{"nan_is_no_number", "x = nan", "x", std::int32_t{0}},
                      Line{"nan_float_is_no_number", "x = nan.", "x", 0.0f},
                      Line{"infinity_is_no_number", "x = inf.e", "x", 0.0f},
                      Line{"huge_integer_saturates", "x = 99999999999", "x", std::int32_t{2147483647}},
                      Line{"trailing_backslash_stays", "x = \"tail\\", "x", std::string("tail\\")},
                      Line{"escaped_quote", "x = \"a\\\"b\" rest", "x", std::string("a\"b")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuOptions, MalformedLinesChangeNothing) {
    GameState s;
    // Starting from filled options shows that bad lines neither add an entry nor remove one.
    s.option_defaults("us");
    const auto before = s.options;
    s.options_from_text("= 5\nx =\nno equals here\n\n=\n");
    EXPECT_EQ(s.options, before);
}

TEST(MenuOptions, DefaultsFollowTheRegion) {
    GameState s;
    // The uk region gives the zone EU, not UK. The jp call below then replaces these values in the
    // same object.
    s.option_defaults("uk");
    EXPECT_EQ(s.option_text("game_zone"), "EU");
    EXPECT_EQ(s.option_text("unit_velocity"), "MPH");
    EXPECT_EQ(s.option_text("unit_power"), "BHP");
    s.option_defaults("jp");
    EXPECT_EQ(s.option_text("game_zone"), "JP");
    EXPECT_EQ(s.option_text("unit_torque"), "KGFM");
    EXPECT_EQ(menu::settings_from(s.options).unit_velocity, "KMPH");
}

TEST(MenuOptions, IntegerReaderTruncatesFloatsAndFallsBackForTexts) {
    GameState s;
    s.options["up"] = 2.9f;
    s.options["down"] = -2.9f;
    s.options["t"] = std::string("x");
    // The fallback of -1 differs from both cut values, 2 and -2, so a wrong fallback would be
    // seen.
    EXPECT_EQ(s.option_int("up", -1), 2);
    EXPECT_EQ(s.option_int("down", -1), -2);
    EXPECT_EQ(s.option_int("t", -1), -1);
    EXPECT_EQ(s.option_int("absent", 9), 9);
}

} // namespace
} // namespace kelv::test
