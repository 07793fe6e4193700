/*
 * Checks the text forms in which touch settings are stored, from one control group's placement up
 * to the whole [touch] section. A placement goes from text through TouchPlacement::parse, which
 * clamps or drops bad values, and back through to_string. TouchConfig::load reads a parsed
 * IniDocument, set_placement and reset_placements edit the map of placements, and save writes the
 * result into a document. The tests run this path in both directions, so a change to a written
 * form, a limit or a default has to be made here too. The last test has Python's own INI reader
 * compare the saved file.
 */
#include "engine/input/touch_config.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace torv {
namespace {

struct ParseCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* text;
    TouchPlacement expected;
};

// Sets each field except shown, which keeps its default. The cases below write a placement without
// a position as anchor 0, from_bottom true and zero offsets.
TouchPlacement with(std::uint8_t anchor, bool from_bottom, float x, float y, float size = 1.0f,
                    bool hidden = false) {
    TouchPlacement p;
    p.anchor = anchor;
    p.from_bottom = from_bottom;
    p.x = x;
    p.y = y;
    p.size = size;
    p.hidden = hidden;
    return p;
}

class PlacementParse : public testing::TestWithParam<ParseCase> {};

// Fields are compared one at a time so that a failure names the field that differs.
TEST_P(PlacementParse, ReadsTheTextForm) {
    const TouchPlacement got = TouchPlacement::parse(GetParam().text);
    const TouchPlacement& want = GetParam().expected;
    EXPECT_EQ(got.anchor, want.anchor);
    EXPECT_EQ(got.from_bottom, want.from_bottom);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.size, want.size);
    EXPECT_EQ(got.hidden, want.hidden);
    EXPECT_EQ(got.shown, want.shown);
}

// A position counts when it has both a horizontal and a vertical part with readable numbers.
// Otherwise the anchor and offsets are dropped together, while size and hidden are kept: "left 20
// size 1.5" gives no anchor but size 1.5. A number is read as far as it converts, so "12.5px" is
// 12.5, while "abc", "nan" and "inf" count as missing. Offsets are clamped to 4000 either way and
// size to at least 0.5.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlacementParse,
    testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"SizeAlone", "size", {}},
        ParseCase{"NoVerticalOffset", "left 20", {}},
        ParseCase{"SizeKeptWithoutPosition", "left 20 size 1.5", with(0, true, 0, 0, 1.5f)},
        ParseCase{"HiddenWithoutAnchor", "top 30 hidden", with(0, true, 0, 0, 1.0f, true)},
        ParseCase{"CommasAndCase", "Right,12,BOTTOM,8", with(TouchPlacement::Right, true, 12, 8)},
        ParseCase{"UnconvertedNumber", "left abc top 10", {}},
        ParseCase{"PartlyConverted", "left 12.5px top 3", with(TouchPlacement::Left, false, 12.5f, 3)},
        ParseCase{"HugeNumbersClamped", "center 9999 top -9999 size 0.1",
                  with(TouchPlacement::Center, false, 4000, -4000, 0.5f)},
        ParseCase{"NanSize", "size nan", {}},
        ParseCase{"InfiniteOffset", "left inf top 1e999", {}},
        ParseCase{"KeywordsAlone", "left right top bottom size hidden",
                  with(0, true, 0, 0, 1.0f, true)}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Offsets drop a zero decimal (12, but 92.5), and size is written with two decimals and left out
// at 1. A default placement gives empty text, which save relies on to tell that no key is needed.
TEST(TouchPlacement, WritesOffsetsWholeOrWithOneDecimal) {
    EXPECT_EQ(with(TouchPlacement::Left, false, 12, 3).to_string(), "left 12 top 3");
    EXPECT_EQ(with(TouchPlacement::Left, false, 12.5f, 3).to_string(), "left 12.5 top 3");
    EXPECT_EQ(with(TouchPlacement::Right, true, 40, 92.5f, 1.2f).to_string(), "right 40 bottom 92.5 size 1.20");
    EXPECT_EQ(TouchPlacement{}.to_string(), "");
    TouchPlacement shown;
    shown.shown = true;
    EXPECT_EQ(shown.to_string(), "shown");
    EXPECT_EQ(with(0, true, 0, 0, 1.0f, true).to_string(), "hidden");
}

TEST(TouchPlacement, HundredsOfWordsStayBounded) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "left 1e30 top -1e30 size 99 , ";
    const TouchPlacement p = TouchPlacement::parse(text);
    EXPECT_EQ(p.anchor, TouchPlacement::Left);
    EXPECT_FLOAT_EQ(p.x, 4000);
    EXPECT_FLOAT_EQ(p.y, -4000);
    EXPECT_FLOAT_EQ(p.size, 2.0f);
    // The clamped values must survive being written and read again, or a saved file would drift
    // from the settings in memory.
    EXPECT_EQ(TouchPlacement::parse(p.to_string()), p);
}

// Two kinds of bad number end differently. A finite one out of range is clamped, so opacity 0
// becomes 0.05 and size 3 becomes 1.6. Text that gives no finite number (abc, nan, inf, 1e999)
// leaves the field at its default. Words are matched without regard to case.
TEST(TouchConfig, LoadClampsAndKeepsDefaultsForUnreadableNumbers) {
    const IniDocument doc = IniDocument::parse(
        "[touch]\nopacity = 0\nsize = 3\ntilt_range = abc\npedal_min = nan\nsteer_range = inf\n"
        "tilt_deadzone = 1e999\nmode = ON\nsteering = Tilt\npedals = full\nlook = OFF\nleft_handed = 1\n");
    const TouchConfig c = TouchConfig::load(doc);
    EXPECT_FLOAT_EQ(c.opacity, 0.05f);
    EXPECT_FLOAT_EQ(c.size, 1.6f);
    EXPECT_FLOAT_EQ(c.tilt_range, 45.0f);
    EXPECT_FLOAT_EQ(c.pedal_min, 0.35f);
    EXPECT_FLOAT_EQ(c.steer_range, 0.14f);
    EXPECT_FLOAT_EQ(c.tilt_deadzone, 0.04f);
    EXPECT_EQ(c.mode, TouchMode::On);
    EXPECT_EQ(c.steering, TouchSteering::Tilt);
    EXPECT_EQ(c.pedals, TouchPedals::Full);
    EXPECT_FALSE(c.look);
    EXPECT_TRUE(c.left_handed);
}

// An unknown or empty word leaves the choice at its default. The switches do not read "yes" and
// "no": look stays on and left_handed stays off, although "OFF" and "1" work in the test above.
TEST(TouchConfig, BooleanAndChoiceGrammars) {
    const TouchConfig odd = TouchConfig::load(IniDocument::parse(
        "[touch]\nmode = maybe\nsteering = wheel\npedals = \nlook = no\nleft_handed = yes\n"));
    EXPECT_EQ(odd.mode, TouchMode::Auto);
    EXPECT_EQ(odd.steering, TouchSteering::Drag);
    EXPECT_EQ(odd.pedals, TouchPedals::Position);
    EXPECT_TRUE(odd.look);
    EXPECT_FALSE(odd.left_handed);
}

TEST(TouchConfig, DefaultPlacementRemovesItsKeyOnSave) {
    IniDocument doc = IniDocument::parse("[touch]\ndrive.gas = left 10 top 20\nmenu.dpad = size 1.5\n");
    TouchConfig c = TouchConfig::load(doc);
    ASSERT_EQ(c.placements.size(), 2u);
    // Setting a default placement erases the map entry. The document still holds the old key at
    // this point, so save has to remove it, or the next load would bring the placement back.
    c.set_placement("drive.gas", TouchPlacement{});
    EXPECT_EQ(c.placements.count("drive.gas"), 0u);
    c.save(doc);
    EXPECT_FALSE(doc.get("touch", "drive.gas"));
    EXPECT_EQ(doc.get("touch", "menu.dpad").value_or(""), "size 1.50");
    // look is written as a word, "drag" when on, not as 1 or true.
    EXPECT_EQ(doc.get("touch", "look").value_or(""), "drag");
    EXPECT_EQ(doc.get("touch", "opacity").value_or(""), "0.50");
}

// The part of the key before the dot decides which layout a placement belongs to. Resetting Menu
// therefore removes menu.l1 and leaves the two drive entries, and None matches no entry.
TEST(TouchConfig, ResetMenuKeepsDrivePlacementsAndShownUnhides) {
    TouchConfig c;
    c.set_placement("drive.gas", TouchPlacement::parse("left 10 top 20"));
    c.set_placement("drive.brake", TouchPlacement::parse("size 1.5"));
    c.set_placement("menu.l1", TouchPlacement::parse("hidden"));
    EXPECT_TRUE(c.customized(TouchLayout::Menu));
    c.reset_placements(TouchLayout::Menu);
    EXPECT_FALSE(c.customized(TouchLayout::Menu));
    EXPECT_TRUE(c.customized(TouchLayout::Drive));
    EXPECT_EQ(c.placements.size(), 2u);
    c.reset_placements(TouchLayout::None);
    EXPECT_EQ(c.placements.size(), 2u);

    EXPECT_TRUE(c.default_hidden("drive.music"));
    EXPECT_TRUE(c.hidden("drive.music"));
    // "shown" is stored as a placement of its own because drive.music is hidden by default: it
    // overrides hidden() while default_hidden() keeps its answer.
    c.set_placement("drive.music", TouchPlacement::parse("shown"));
    EXPECT_FALSE(c.hidden("drive.music"));
    EXPECT_TRUE(c.default_hidden("drive.music"));
}

TEST(TouchConfig, SaveAndLoadRoundTrip) {
    TouchConfig c;
    c.mode = TouchMode::Off;
    c.steering = TouchSteering::Drag;
    c.pedals = TouchPedals::Area;
    c.pedal_min = 0.5f;
    c.tilt_range = 30.0f;
    c.left_handed = true;
    c.look = false;
    // The values fit the written precision, one decimal for offsets and two for size, so the
    // placements can be compared for exact equality after loading.
    c.set_placement("drive.camera", TouchPlacement::parse("center -12.5 top 4 size 0.75"));
    IniDocument doc;
    c.save(doc);
    const TouchConfig back = TouchConfig::load(doc);
    EXPECT_EQ(back.mode, c.mode);
    EXPECT_EQ(back.steering, c.steering);
    EXPECT_EQ(back.pedals, c.pedals);
    EXPECT_FLOAT_EQ(back.pedal_min, 0.5f);
    EXPECT_FLOAT_EQ(back.tilt_range, 30.0f);
    EXPECT_TRUE(back.left_handed);
    EXPECT_FALSE(back.look);
    EXPECT_EQ(back.placements, c.placements);
}

} // namespace
} // namespace torv

namespace torv {
namespace {

// Outside check: Python's configparser (keys kept in their case) reads the written section
// and finds every key in its written form.
TEST(TouchConfig, PythonConfigparserReadsTheWrittenSection) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    TouchConfig c;
    c.pedal_min = 0.5f;
    for (const std::string_view name : kTouchGroupNames)
        c.set_placement(name, TouchPlacement::parse("right 40 bottom 92.5 size 1.2"));
    IniDocument doc;
    c.save(doc);
    ASSERT_TRUE(doc.save((dir / "config.ini").string()));
    std::string expected;
    // The expected text follows the order of the entries in the document, so the comparison covers
    // the order of the keys as well as their values.
    for (const auto& [key, value] : doc.find("touch")->entries) expected += key + "=" + value + "\n";
    kelv::test::write_file(dir / "expected.txt", expected);
    // The script turns off interpolation, which would give % a meaning, and replaces optionxform,
    // which would put keys in lower case. A failed assert also ends Python with a nonzero status,
    // so a missing key and a differing value both fail the check below.
    kelv::test::write_file(dir / "check.py",
                           "import configparser, sys\n"
                           "p = configparser.ConfigParser(interpolation=None)\n"
                           "p.optionxform = str\n"
                           "p.read(sys.argv[1])\n"
                           "got = ''.join(k + '=' + v + '\\n' for k, v in p['touch'].items())\n"
                           "want = open(sys.argv[2]).read()\n"
                           "keys = ['mode', 'steering', 'pedals', 'pedal_min', 'steer_range', 'look', 'tilt_range',\n"
                           "        'tilt_deadzone', 'opacity', 'size', 'left_handed']\n"
                           "assert all(k in p['touch'] for k in keys), got\n"
                           "assert p['touch']['drive.music'] == 'right 40 bottom 92.5 size 1.20', got\n"
                           "sys.exit(0 if got == want else 1)\n");
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" +
                                      (dir / "config.ini").string() + "' '" + (dir / "expected.txt").string() + "'"),
              0);
}

} // namespace
} // namespace torv
