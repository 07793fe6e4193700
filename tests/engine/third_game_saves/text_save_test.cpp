/*
 * Checks the line-based text form of a GameState in both directions. The tests fill a state by
 * hand or from shared fixtures, write it with save_to_text and compare either the lines picked out
 * by keyword or the whole text; several then hand the text to load_from_text and compare what
 * comes back. Line positions matter as well as contents, since some tests index into the split
 * text. Two references from outside the engine back this up: a stored text of a new state and a
 * Python script that reads the lines on its own.
 */
#include "engine/third_game_saves/text_save.h"

#include "engine/saves/vxmode_save.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_save_states.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::game::GameState;
using torv::game::load_from_text;
using torv::game::save_to_text;

// Every test keeps the host folders inside its own temporary folder.
class TextSave : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the folder exists before the three
    // variables below take paths inside it, and it is destroyed after them.
    kelv::test::TempDir home_;
    kelv::test::ScopedEnv data_{"TORV_DATA_DIR", (home_.path() / "data").string()};
    kelv::test::ScopedEnv home_env_{"HOME", (home_.path() / "home").string()};
    kelv::test::ScopedEnv xdg_{"XDG_DATA_HOME", (home_.path() / "xdg").string()};
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline gives no extra empty line after a final newline, so the size of the result is the
    // number of lines written.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines that begin with the keyword (and a space).
std::vector<std::string> keyed(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the very start alone. The added space keeps
    // "race" from also picking "races 0", and a key with a leading blank such as " cond" picks an
    // indented line of a car.
    for (const std::string& line : lines_of(text))
        if (line.rfind(key + " ", 0) == 0) out.push_back(line);
    return out;
}

std::string golden() { return kelv::test::read_file(KELV_TEXT_SAVE_DIR "/new_state_save.txt"); }

TEST_F(TextSave, ANewStateWritesTheHeaderTheScalarsThePlayerAndTheArcadeLineOnly) {
    const std::string text = save_to_text(GameState{});
    EXPECT_EQ(lines_of(text).size(), 15u); // the header, eleven scalars, player, arcade and end
    // The bytes must agree too, which fixes the order of the lines and the line ends that the
    // count cannot see.
    EXPECT_EQ(text, golden());
}

TEST_F(TextSave, TextsBecomeOneTokenEach) {
    struct Case {
        std::string text;
        std::string token;
    };
    // A token may hold no byte at which the reader would split, so blanks and line breaks become %
    // and two upper-case hex digits, as do % itself and the bytes of a non-ASCII letter. Control
    // bytes that do not split, such as 0x01 and 0x7F, pass unchanged. The empty text is written as
    // a dash, so a text that is just one dash has to become %2D to stay distinct, while two dashes
    // need no escape.
    const Case cases[] = {
        {"a b%", "a%20b%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"-", "%2D"},
        {"--", "--"},
        {"", "-"},
        {"tab\there", "tab%09here"},
        {"cr\rlf\n", "cr%0Dlf%0A"},
        {"vt\vff\f", "vt%0Bff%0C"}, // the reader's stream splits on these too
        {"\x01\x7F~", "\x01\x7F~"},
    };
    for (const Case& c : cases) {
        GameState state;
        state.player = c.text;
        EXPECT_EQ(keyed(save_to_text(state), "player"), std::vector<std::string>{"player " + c.token}) << c.token;
        EXPECT_EQ(load_from_text(save_to_text(state)).player, c.text) << c.token;
    }
}

TEST_F(TextSave, NumbersTakeTheGeneralFormOfTwelveDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // As with printf's %.12g, the exponent form starts at 1e12 and below 0.0001, and trailing
    // zeros go. The float 0.1 widened to double is 0.100000001490116, whose twelve digits end in a
    // zero that is dropped: 0.10000000149. Minus zero keeps its sign.
    const Case cases[] = {
        {-1.0, "-1"},
        {0.5, "0.5"},
        {static_cast<double>(0.1f), "0.10000000149"},
        {1e12, "1e+12"},
        {1e-5, "1e-05"},
        {123456789012.0, "123456789012"},
        {0.0001, "0.0001"},
        {-0.0, "-0"},
    };
    for (const Case& c : cases) {
        GameState state;
        state.distance = c.value;
        EXPECT_EQ(keyed(save_to_text(state), "distance"), std::vector<std::string>{std::string("distance ") + c.text});
    }
    // A decimal comma of the user's locale never reaches the text.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        // setlocale returns null where this locale is not installed, and then the comma check is
        // passed over.
        GameState state;
        state.distance = 0.5;
        EXPECT_EQ(keyed(save_to_text(state), "distance"), std::vector<std::string>{"distance 0.5"});
        // The locale belongs to the whole process, so it has to be put back for the tests that run
        // later. The check above is an EXPECT, which does not return, so this line is reached even
        // when it fails.
        std::setlocale(LC_ALL, "C");
    }
}

TEST_F(TextSave, ACarWritesItsSixLines) {
    torv::game::VxMode mode(kelv::test::vx_mode_data());
    GameState state;
    torv::game::GarageCar car = kelv::test::save_fixture_car(mode, "road");
    car.serial = 7;
    car.value = -1;
    car.parts = {};
    car.parts[1] = 255;
    car.parts[26] = 0x1234567890ABCDEFull;
    car.owned = {0, 0};
    car.ref_final = 4100;
    car.auto_final = 3999;
    car.cond_value = 2.5;
    car.cond_a = 0.1f;
    car.cond_b = -1.0f;
    car.cond_c = 0.0f;
    state.garage.push_back(car);
    // The header and eleven scalars fill indices 0 to 11, so the car begins at 12, ahead of the
    // player line, and its six lines end at 17.
    const std::vector<std::string> lines = lines_of(save_to_text(state));
    ASSERT_GT(lines.size(), 18u);
    std::string parts = " parts 0 ff";
    // Slots 0 and 1 are spelled out before the loop and slot 26 after it: 2 + 24 + 1 = 27 values,
    // in lower-case hex without leading zeros.
    for (int i = 2; i < 26; ++i) parts += " 0";
    parts += " 1234567890abcdef";
    std::string settings = " settings";
    for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) settings += " " + std::to_string(car.settings.at(i));
    EXPECT_EQ(lines[12], "car 7 road -1 - -");
    EXPECT_EQ(lines[13], parts);
    EXPECT_EQ(lines[14], " owned " + std::string(22, '0'));
    EXPECT_EQ(lines[15], settings);
    EXPECT_EQ(lines[16], " ref_final 4100");
    EXPECT_EQ(lines[17], " cond 2.5 0.10000000149 -1 0");
    EXPECT_NE(car.settings.final_drive, 0); // the fixture's stock settings, not an empty record

    // Goods n is bit n: the first digit holds goods 0 to 3, the 22nd goods 84 to 87.
    state.garage[0].owned = {(1ull << 0) | (1ull << 5) | (1ull << 63), (1ull << 22)};
    // Bit 0 makes the first digit 1 and bit 5 makes the second 2. Bit 63 is the top bit of digit
    // 15, hence 8, and bit 22 of the second word is goods 86, the third bit of the last digit,
    // hence 4.
    EXPECT_EQ(keyed(save_to_text(state), " owned")[0], " owned 1200000000000008000004");
    // It was set to 3999 above, but the text does not carry it, so the car read back has 0.
    EXPECT_EQ(load_from_text(save_to_text(state)).garage[0].auto_final, 0);
}

TEST_F(TextSave, LicenceSlotsAreSkippedOnlyWithNoMedalAndANegativeTime) {
    struct Case {
        std::int32_t medal;
        double time;
        const char* line;
    };
    // A null line marks a slot that must leave no trace. A time of 0 is already enough to be
    // written without a medal, and a medal is enough with a negative time.
    const Case cases[] = {
        {-1, -1.0, nullptr},
        {-1, -0.5, nullptr},
        {-1, 0.0, "license 2 5 -1 0"},
        {2, -1.0, "license 2 5 2 -1"},
        {0, 61.25, "license 2 5 0 61.25"},
    };
    for (const Case& c : cases) {
        GameState state;
        state.licenses[2][5] = {c.medal, c.time};
        const auto lines = keyed(save_to_text(state), "license");
        // A std::string cannot be built from a null pointer, so the skipped cases have to take the
        // other branch.
        if (c.line) EXPECT_EQ(lines, std::vector<std::string>{c.line});
        else EXPECT_TRUE(lines.empty()) << c.medal << " " << c.time;
    }
}

TEST_F(TextSave, AChampionshipIsWrittenOnlyWhileARoundIsLeft) {
    GameState state;
    auto& champ = state.championship;
    champ.name = "SERIES_S";
    champ.events = {"EV_NA", "EV_4WD"};
    champ.entrants = {"road", "rally"};
    champ.points = {9, 5, 1};
    champ.round = 2;
    // Two events with round 2 leave nothing to drive; round 1 below leaves one.
    EXPECT_TRUE(keyed(save_to_text(state), "champ").empty());
    champ.round = 1;
    // Events and entrants carry their count in front, but the points do not: here three points
    // follow two entrants.
    EXPECT_EQ(keyed(save_to_text(state), "champ"), std::vector<std::string>{"champ SERIES_S 1 2 EV_NA EV_4WD 2 road rally 9 5 1"});
    champ.places = {3, -4};
    EXPECT_EQ(keyed(save_to_text(state), "champ"),
              std::vector<std::string>{"champ SERIES_S 1 2 EV_NA EV_4WD 2 road rally 9 5 1 3 -4"});
    champ.places = {3}; // not one a car: left out
    EXPECT_EQ(keyed(save_to_text(state), "champ"), std::vector<std::string>{"champ SERIES_S 1 2 EV_NA EV_4WD 2 road rally 9 5 1"});
    champ.name.clear();
    // A round is still left here, so the empty name alone holds the line back.
    EXPECT_TRUE(keyed(save_to_text(state), "champ").empty());
}

TEST_F(TextSave, OptionalLinesFollowTheirConditions) {
    GameState state;
    state.trophy_flags = 3;
    state.comment = "c";
    state.ps2_options = {0x00, 0xAB, 0x0F};
    state.arcade_value = -2;
    // Flag n is bit n of one number: 1 + 2048 gives the 2049 in the arcade line.
    state.arcade_flags[0] = state.arcade_flags[11] = true;
    state.arcade_extra = 9;
    // A best of 0 is a real entry and is written, unlike the machine time of 0.0 below, which
    // counts as none.
    state.arcade_best[143] = 0;
    state.arcade_rank[9] = 7;
    state.endings = {false, true};
    state.ombrel_transfer = true;
    state.machine_records.time_400 = 0.0;
    state.machine_records.time_1000 = 20.5;
    state.machine_records.car_1000 = "";
    state.race_results = {{"b", 1}, {"\xC3\xA9", 2}, {"a", -1}};
    state.prizes = {"\x80z", "P"};
    state.ombrel_licenses[4] = {1, 9.5};
    state.ombrel_places[{2, 0}] = 3;
    state.ombrel_places[{0, 9}] = 1;
    state.ombrel_presents = {"A"};
    // Names are sorted by their raw bytes before they are escaped: P (0x50) comes before 0x80,
    // although the token %80z would sort ahead of P. Places are sorted by their pair of numbers.
    const std::vector<std::string> expected = {
        "TORV-VXMODE 1", "credits 0", "day 1", "races 0", "wins 0", "prize_money 0", "distance 0", "next_serial 0",
        "trophies 0", "prize_cars 0", "rng 2271560481", "ride -1", "mtest 1000 20.5 -", "trophyflags 3", "player -",
        "fcomment c", "ps2opt 00ab0f", "arcade -2 2049 9", "abest 143 0", "atrank 9 7", "endings 0 1",
        "ombreltransfer 1", "race a -1", "race b 1", "race %C3%A9 2", "prize P", "prize %80z", "clicense 4 1 9.5",
        "cplace 0 9 1", "cplace 2 0 3", "cpresent A", "end"};
    EXPECT_EQ(lines_of(save_to_text(state)), expected);
}

TEST_F(TextSave, NonFiniteFloatsWriteTheirFieldsNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    torv::game::VxMode mode(kelv::test::vx_mode_data());
    GameState state;
    state.distance = inf;
    state.garage.push_back(kelv::test::save_fixture_car(mode, "rally"));
    state.garage[0].cond_value = nan;
    state.garage[0].cond_a = static_cast<float>(-inf);
    state.machine_records.time_400 = inf; // none: not written
    state.machine_records.time_max = 300.5;
    state.licenses[0][1] = {1, nan};
    // The infinite time is replaced by -1 before the skip rule is applied; tested in the other
    // order, this slot would be written.
    state.licenses[0][2] = {-1, inf}; // none after all: skipped
    state.ombrel_licenses[3] = {0, -inf};
    state.rankings["K"] = {{nan, "rally", 1, "", 0, ""}};
    const std::string text = save_to_text(state);
    EXPECT_EQ(keyed(text, "distance"), std::vector<std::string>{"distance 0"});
    EXPECT_EQ(keyed(text, " cond"), std::vector<std::string>{" cond 0 0 0 0"});
    EXPECT_EQ(keyed(text, "mtest"), std::vector<std::string>{"mtest max 300.5 -"});
    EXPECT_EQ(keyed(text, "license"), std::vector<std::string>{"license 0 1 1 -1"});
    EXPECT_EQ(keyed(text, "clicense"), std::vector<std::string>{"clicense 3 0 -1"});
    EXPECT_EQ(keyed(text, "rank"), std::vector<std::string>{"rank K 0 rally 1 - 0 -"});
    const GameState read = load_from_text(text);
    EXPECT_EQ(read.licenses[0][1].time, -1.0);
    EXPECT_EQ(read.garage.size(), 1u);
}

TEST_F(TextSave, AFullStateReadsBackEqual) {
    // Doubles are written with twelve digits, so this state can read back equal only if its
    // doubles survive that rounding.
    const GameState state = kelv::test::full_vx_state(200);
    ASSERT_EQ(state.garage.size(), 200u);
    ASSERT_NE(state.garage[0].parts, state.garage[7].parts); // road with its gearbox against stock road
    const std::string text = save_to_text(state);
    const GameState read = load_from_text(text);
    EXPECT_EQ(read.garage, state.garage);
    EXPECT_EQ(read.setting_files, state.setting_files);
    EXPECT_EQ(read.rankings, state.rankings);
    EXPECT_EQ(read.championship, state.championship);
    EXPECT_EQ(read.licenses, state.licenses);
    EXPECT_TRUE(read == state);
    // Comparing the bytes of a second writing does not depend on what GameState's own comparison
    // covers.
    EXPECT_EQ(save_to_text(read), text);
}

TEST_F(TextSave, NamesOfAnyBytesReadBack) {
    torv::game::VxMode mode(kelv::test::vx_mode_data());
    // The name %2D has to be written as %252D, or it would read back as a dash. Bytes that are not
    // valid UTF-8 survive because they are escaped one by one.
    const std::string names[] = {"two words", "new\nline", "100%", "-", "%2D", "\xFF\xFE bad utf8 \xC3", " ", "\t-\t"};
    GameState state;
    for (const std::string& name : names) {
        torv::game::GarageCar car = kelv::test::save_fixture_car(mode, "road");
        car.label = name;
        car.text2 = name;
        car.text3 = name;
        state.garage.push_back(car);
        state.wheels.push_back(name);
        state.prizes.insert(name);
        state.race_results[name] = 3;
        state.rankings[name].push_back({1.5, name, 2, name, 3, name});
    }
    state.player = names[5];
    state.comment = names[1];
    const GameState read = load_from_text(save_to_text(state));
    EXPECT_TRUE(read == state);
}

TEST_F(TextSave, Python3ReadsTheLinesAsTheTableSays) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    const auto full = home_.path() / "full.sav";
    kelv::test::write_file(full, save_to_text(kelv::test::full_vx_state(200)));
    // The single quotes keep a path with blanks together as one argument. The macro must be a
    // string literal, since it is joined to its neighbours at compile time.
    const auto out = kelv::test::command_output("python3 '" KELV_TEXT_SAVE_DIR "/text_save_check.py' '" KELV_TEXT_SAVE_DIR
                                                "/new_state_save.txt' '" + full.string() + "'");
    EXPECT_EQ(out.status, 0) << out.out;
    // The script's own count of what it checked: every line of both texts.
    const std::size_t lines = lines_of(golden()).size() + lines_of(kelv::test::read_file(full)).size();
    // A script that stopped early but still ended with status 0 would be caught by this count.
    EXPECT_EQ(out.out, "checked " + std::to_string(lines) + " lines\n");
}

} // namespace
