/*
 * Tests the option map of the game state: its defaults, its text form and the units derived from
 * it. An option is an int, a float or a text, and the text form has no type marks, so the reader
 * infers the kind from the characters; many cases exist to show that a written map comes back with
 * the same kinds and bits. Defaults fill the map by region, language can then replace the units,
 * and the unit getters read the result. The last test has a separate Python reader check the
 * written text, so that a mistake shared by writer and reader would still show.
 */
#include "game/session/game_state.h"

#include "engine/base/file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <span>

namespace kelv::test {
namespace {

using menu::GameState;

TEST(MenuOptions, TextsFloatsAndIntegersReadBackAsTheirKind) {
    GameState s;
    s.options.clear();
    // Holds each character that needs care: quotes and backslashes are escaped, but the line break
    // is dropped, since one option must stay on one line. The text therefore comes back as
    // "therenow".
    s.options["a_text"] = std::string("say \"hi\" \\ there\nnow");
    s.options["b_float"] = 2.0f;
    s.options["c_int"] = std::int32_t{-2};
    s.options["d_small"] = 0.1f;
    const std::string text = s.options_text();
    // The ".0" after the 2 is what makes it return as a float and not an int. Nine significant
    // digits are enough to restore the exact bits of 0.1f.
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
    // Must produce exactly one option, because the test checks the size of the map before looking
    // up the name.
    const char* text;
    const char* option;
    menu::OptionValue expected;
};

class MenuOptionLine : public ::testing::TestWithParam<Line> {};

TEST_P(MenuOptionLine, Reads) {
    GameState s;
    s.options.clear();
    s.options_from_text(GetParam().text);
    ASSERT_EQ(s.options.size(), 1u);
    EXPECT_EQ(s.options.at(GetParam().option), GetParam().expected);
}

// A quote starts a text; otherwise a "." or an "e" anywhere makes the value a float, and the rest
// are ints. So the bare word US is int 0, while Player1 contains an "e" and is float 0. A closing
// quote ends the text and what follows is ignored, and a backslash with nothing after it is kept.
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
    s.option_defaults("us");
    const auto before = s.options;
    // Lines without a name, without a value or without an equals sign. Starting from the defaults
    // rather than an empty map also shows that existing options are left alone.
    s.options_from_text("= 5\nx =\nno equals here\n\n=\n");
    EXPECT_EQ(s.options, before);
}

TEST(MenuOptions, DefaultsFollowTheRegion) {
    GameState s;
    s.option_defaults("uk");
    EXPECT_EQ(s.option_text("game_zone"), "EU");
    EXPECT_EQ(s.option_text("unit_velocity"), "MPH");
    EXPECT_EQ(s.option_text("unit_power"), "BHP");
    // Called again on the same state, so the values of the new region must replace those of the
    // old one.
    s.option_defaults("jp");
    EXPECT_EQ(s.option_text("game_zone"), "JP");
    EXPECT_EQ(s.option_text("unit_torque"), "KGFM");
    EXPECT_EQ(menu::settings_from(s.options).velocity_unit.label, "km/h");
}

TEST(MenuOptions, IntegerReaderTruncatesFloatsAndFallsBackForTexts) {
    GameState s;
    s.options["up"] = 2.9f;
    s.options["down"] = -2.9f;
    s.options["t"] = std::string("x");
    EXPECT_EQ(s.option_int("up", -1), 2);
    // Truncation is toward zero; rounding down would give -3.
    EXPECT_EQ(s.option_int("down", -1), -2);
    // A text is not parsed as a number: the caller's fallback comes back, just as for an absent
    // name.
    EXPECT_EQ(s.option_int("t", -1), -1);
    EXPECT_EQ(s.option_int("absent", 9), 9);
}

TEST(MenuOptions, TheDefaultTableAndTheUnitsByLanguage) {
    GameState s;
    s.option_defaults("uk");
    // The exact size of the default table, so adding or removing a default option means changing
    // this number too.
    EXPECT_EQ(s.options.size(), 123u);
    EXPECT_EQ(s.option_text("game_zone"), "EU");
    EXPECT_EQ(s.option_text("unit_velocity"), "MPH");
    EXPECT_EQ(s.option_text("unit_power"), "BHP");
    EXPECT_EQ(s.option_text("unit_torque"), "FTLB");
    EXPECT_EQ(s.option_int("race_bgm_volume", -1), 115);
    EXPECT_EQ(s.option_int("timeout_count_to_topmenu", -1), 600);
    EXPECT_EQ(s.option_text("race_color_correction"), "3 0 0 0");
    EXPECT_EQ(s.options.at("controllers_1p"), menu::OptionValue(std::string()));
    // Units by language are a separate table from those by region: the uk defaults chose MPH and
    // FTLB, while GB keeps BHP but switches to KMPH and KGFM.
    s.units_by_language("GB");
    EXPECT_EQ(s.option_text("unit_velocity"), "KMPH");
    EXPECT_EQ(s.option_text("unit_power"), "BHP");
    EXPECT_EQ(s.option_text("unit_torque"), "KGFM");
    // An unknown language falls back to PS.
    s.units_by_language("XX");
    EXPECT_EQ(s.option_text("unit_power"), "PS");
    // Has to be set before option_defaults, which applies it over the region: the zone is still
    // US, but the units are the French ones.
    s.unit_language = "FR";
    s.option_defaults("us");
    EXPECT_EQ(s.option_text("language_for_unit"), "FR");
    EXPECT_EQ(s.option_text("unit_power"), "CH");
    EXPECT_EQ(s.option_text("unit_velocity"), "KMPH");
    EXPECT_EQ(s.option_text("game_zone"), "US");
}

TEST(MenuOptions, LanguagesAndTheirPackedUnits) {
    EXPECT_EQ(menu::language_number("TW"), 10);
    // Codes are matched with their case, so "us" is unknown and gives -1.
    EXPECT_EQ(menu::language_number("us"), -1);
    EXPECT_EQ(menu::language_name(11), "DB");
    // 11 is the last number with a name; numbers beyond either end give an empty name instead of
    // reading outside the table.
    EXPECT_EQ(menu::language_name(12), "");
    EXPECT_EQ(menu::language_name(-1), "");
    EXPECT_EQ(menu::japan_units(1), 0x010101u);
    EXPECT_EQ(menu::japan_units(5), 0x000500u);
    EXPECT_EQ(menu::japan_units(12), 0u);
    GameState s;
    s.options["f"] = 1234567.0f;
    s.options["g"] = 0.5f;
    // option_text shows a float with six significant digits, which loses precision. Saving goes
    // through options_text, which keeps enough digits to restore the value.
    EXPECT_EQ(s.option_text("f"), "1.23457e+06");
    EXPECT_EQ(s.option_text("g"), "0.5");
    EXPECT_EQ(s.option_text("absent"), "");
}

struct UnitCase {
    const char* name;
    // The function under test, so one table covers velocity, power and torque.
    std::pair<float, std::string> (*of)(std::string_view);
    const char* unit;
    // The factor as its exact bit pattern, because a decimal literal may round to a neighbouring
    // float.
    std::uint32_t bits;
    const char* label;
};

class MenuUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(MenuUnit, FactorAndLabel) {
    const auto [factor, label] = GetParam().of(GetParam().unit);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(factor), GetParam().bits);
    EXPECT_EQ(label, GetParam().label);
}

// Unknown names, including a lower-case "mph", fall back to km/h, PS or kgf.m, each with factor 1,
// which is 0x3F800000. BHP and HP share a factor and differ only in their label.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuUnit,
    ::testing::Values(UnitCase{"mph", menu::velocity_unit_of, "MPH", 0x3F1F122B, "mph"},
                      UnitCase{"kmph", menu::velocity_unit_of, "KMPH", 0x3F800000, "km/h"},
                      UnitCase{"velocity_unknown", menu::velocity_unit_of, "mph", 0x3F800000, "km/h"},
                      UnitCase{"bhp", menu::power_unit_of, "BHP", 0x3F7C76F2, "BHP"},
                      UnitCase{"hp", menu::power_unit_of, "HP", 0x3F7C76F2, "HP"},
                      UnitCase{"kw", menu::power_unit_of, "KW", 0x3F3C49BA, "kW"},
                      UnitCase{"ch", menu::power_unit_of, "CH", 0x3F800000, "ch"},
                      UnitCase{"power_unknown", menu::power_unit_of, "", 0x3F800000, "PS"},
                      UnitCase{"nm", menu::torque_unit_of, "NM", 0x411CCCCC, "N.m"},
                      UnitCase{"ftlb", menu::torque_unit_of, "FTLB", 0x40E773EA, "ft.lb"},
                      UnitCase{"torque_unknown", menu::torque_unit_of, "X", 0x3F800000, "kgf.m"}),
    [](const auto& info) { return std::string(info.param.name); });

// The getters look up the unit option first and then convert it, so with the us defaults they must
// agree with the names set there.
TEST(MenuOptions, TheGameStateUnitsFollowItsOptions) {
    GameState s;
    s.option_defaults("us");
    EXPECT_EQ(s.velocity_unit().second, "mph");
    EXPECT_EQ(s.power_unit().second, "HP");
    EXPECT_EQ(s.torque_unit().second, "ft.lb");
}

TEST(MenuOptions, BadTextsAreSkippedAndNumbersSaturate) {
    GameState s;
    s.options.clear();
    std::string text = "a = 12345678901234567890\nb = -12345678901234567890\nc = 1e999\nd = -1e999\n"
                       "e = 1e-999\nf = \"unterminated\ng = \"nul";
    // Appended as a single character because a string literal would end at the zero byte. The
    // reader must go by the length of the text and keep the byte inside the value.
    text += '\0';
    text += "byte\"\r\nh = 3\r\n";
    text += std::string(3 << 20, 'x'); // a last line of several MiB without "="
    s.options_from_text(text);
    EXPECT_EQ(s.options.at("a"), menu::OptionValue(std::int32_t{2147483647}));
    EXPECT_EQ(s.options.at("b"), menu::OptionValue(std::int32_t{-2147483647 - 1}));
    // A float out of range stops at the largest finite value, not at infinity, so it can be
    // written out and read again. One that is too small becomes 0.
    EXPECT_EQ(s.options.at("c"), menu::OptionValue(std::numeric_limits<float>::max()));
    EXPECT_EQ(s.options.at("d"), menu::OptionValue(-std::numeric_limits<float>::max()));
    EXPECT_EQ(s.options.at("e"), menu::OptionValue(0.0f));
    // Without a closing quote the text ends with its line, so the next option is still read.
    EXPECT_EQ(s.options.at("f"), menu::OptionValue(std::string("unterminated")));
    EXPECT_EQ(s.options.at("g"), menu::OptionValue(std::string("nul") + '\0' + "byte"));
    EXPECT_EQ(s.options.at("h"), menu::OptionValue(std::int32_t{3}));
    // Eight options from a to h: the huge last line has no equals sign and must add nothing.
    EXPECT_EQ(s.options.size(), 8u);
    GameState back;
    back.options.clear();
    // Even these extreme values, and the text with a zero byte, have to survive being written and
    // read back.
    back.options_from_text(s.options_text());
    EXPECT_EQ(back.options, s.options);
}

TEST(MenuOptions, APythonReaderSeesTheBitsAndTextsTheMapHolds) {
    // Without Python on the machine the test ends here and counts as passed.
    if (!require_program("python3")) return;
    GameState s;
    s.option_defaults("us");
    // Chosen to strain the number format: a third needs all nine digits, 1.4e-45 is the smallest
    // positive float, and 16777216 is whole and so needs its ".0" to stay a float.
    s.options["f_third"] = 1.0f / 3.0f;
    s.options["f_big"] = 3.4e38f;
    s.options["f_tiny"] = 1.4e-45f;
    s.options["f_negative"] = -2.5f;
    s.options["f_whole"] = 16777216.0f;
    s.options["t_quoted"] = std::string("say \"hi\" \\ ok");
    // Contains " = " itself, so a reader must split a line only at the first one.
    s.options["t_bytes"] = std::string("tab\there = 5");
    const std::string text = s.options_text();
    TempDir dir;
    const auto file = (dir / "kelv-options.txt").string();
    ASSERT_TRUE(torv::write_host_file(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    std::string expected;
    // Lists what Python should find: floats as the integer value of their bits, texts as a list of
    // byte values. Comparing these avoids any difference in how the two languages print numbers.
    // Ints are listed by neither side.
    for (const auto& [name, value] : s.options) {
        if (const auto* f = std::get_if<float>(&value)) expected += name + " f " + std::to_string(std::bit_cast<std::uint32_t>(*f)) + "\n";
        if (const auto* t = std::get_if<std::string>(&value)) {
            expected += name + " t ";
            // Read as unsigned so that a byte above 127 is written as a positive number, matching
            // what the script gets from its latin-1 text.
            for (const unsigned char c : *t) expected += std::to_string(c) + ",";
            expected += "\n";
        }
    }
    write_file(dir / "expected.txt", expected);
    // Applies the same rule for kinds as the C++ reader and undoes the escapes by dropping each
    // backslash and keeping the character after it. It also checks that names are in byte order,
    // which keeps the written text the same for the same map.
    write_file(dir / "check.py", R"(import struct, sys
names = []
got = {}
for line in open(sys.argv[1], 'rb').read().decode('latin-1').split('\n'):
    if not line:
        continue
    name, value = line.split(' = ', 1)
    names.append(name)
    if value.startswith('"'):
        body = value[1:-1]
        out, i = [], 0
        while i < len(body):
            if body[i] == '\\':
                i += 1
            out.append(ord(body[i]))
            i += 1
        got[name] = 't ' + ''.join('%d,' % c for c in out)
    elif '.' in value or 'e' in value:
        got[name] = 'f %d' % struct.unpack('<I', struct.pack('<f', float(value)))[0]
assert names == sorted(names, key=lambda n: n.encode('latin-1')), 'names out of order'
for line in open(sys.argv[2]).read().splitlines():
    name, rest = line.split(' ', 1)
    assert got.get(name) == rest, (name, got.get(name), rest)
print('checked', len(got))
)");
    // A failed assert makes Python exit with a non-zero code, which is how a mismatch reaches this
    // test.
    EXPECT_EQ(run_command("python3 " + (dir / "check.py").string() + " " + file + " " + (dir / "expected.txt").string()), 0);
}

} // namespace
} // namespace kelv::test
