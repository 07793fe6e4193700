// The race setup: its defaults, the scripted race text item by item, and the grid file (built
// by python3's struct, the outside check of its layout).

#include "game/race/flow/race_setup.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

// Both picture settings back at the menus' defaults, so that cases do not see each other's.
void reset_pictures() {
    // These settings live outside the Setup, behind a reference, so a picture item in one case
    // would still be in force in the next.
    picture_settings(false) = race::PictureSettings::of(menu::GameSettings{}.race_pictures);
    picture_settings(true) = race::PictureSettings::of(menu::GameSettings{}.replay_pictures);
}

// One scripted text and what the Setup must hold after it. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits and underscores.
struct TextCase {
    const char* name;
    const char* text;
    std::function<void(const Setup&)> check;
};

// The table runs under the name Items/RaceText, so the plain RaceText tests further down form a
// suite of their own.
class RaceText : public ::testing::TestWithParam<TextCase> {};

// Each text goes onto a fresh Setup, so a check on a field the text leaves alone reads its
// default. The configured flag must be set even when every item in the text is skipped.
TEST_P(RaceText, SetsWhatTheItemsSay) {
    reset_pictures();
    kelv::Setup setup;
    apply_race_text(setup, GetParam().text);
    EXPECT_TRUE(setup.configured);
    GetParam().check(setup);
}

// One picture item has to reach both the race settings and the replay settings, so both are
// compared. The values come in the item's order: brightness, contrast, saturation, white step.
void expect_pictures(const std::array<std::int32_t, 4>& want) {
    for (bool replay : {false, true}) {
        const race::PictureSettings& p = picture_settings(replay);
        EXPECT_EQ(p.brightness, want[0]) << replay;
        EXPECT_EQ(p.contrast, want[1]) << replay;
        EXPECT_EQ(p.saturation, want[2]) << replay;
        EXPECT_EQ(p.white_step, want[3]) << replay;
    }
}

const TextCase kTextCases[] = {
    {"clamps_and_words", "cars=40,laps=250,view=back,start=75,picture=9:-9",
     [](const Setup& s) {
         // Counts above the range are cut to its end and not refused: 40 cars become 16 and 250
         // laps become 99. In the same way a start of 75 gives a countdown of 60, and the
         // picture's 9:-9 gives 5 and -5 with the two missing parts at 0.
         EXPECT_EQ(s.cars, 16);
         EXPECT_EQ(s.laps, 99);
         // "back" is not a view number of its own: it picks view 1 and sets the look-back flag
         // beside it.
         EXPECT_EQ(s.view, 1);
         EXPECT_TRUE(s.look_back);
         EXPECT_EQ(s.start_type, race::StartType::kStandingTimed);
         EXPECT_EQ(s.countdown, 60);
         EXPECT_TRUE(s.start_given);
         expect_pictures({5, -5, 0, 0});
     }},
    {"zero_counts", "cars=0,laps=0",
     [](const Setup& s) {
         // An explicit zero is raised to one. A lap count of 0 comes from the qualify item
         // instead.
         EXPECT_EQ(s.cars, 1);
         EXPECT_EQ(s.laps, 1);
     }},
    {"view_number", "view=10", [](const Setup& s) { EXPECT_EQ(s.view, 10); }},
    {"view_tv", "view=tv", [](const Setup& s) { EXPECT_EQ(s.view, -1); }},
    {"view_in", "view=in", [](const Setup& s) { EXPECT_EQ(s.view, 0); }},
    {"view_roof", "view=roof", [](const Setup& s) {
         // Words map to numbers, as here roof to 6, tv to -1 and in to 0. A signed number or an
         // unknown word ends at view 1, so "-2" does not reach the tv view's negative range.
         EXPECT_EQ(s.view, 6);
         EXPECT_FALSE(s.look_back);
     }},
    {"view_signed", "view=-2", [](const Setup& s) { EXPECT_EQ(s.view, 1); }},
    {"view_five_letters", "view=0roof", [](const Setup& s) { EXPECT_EQ(s.view, 0); }},
    {"view_word", "view=under", [](const Setup& s) { EXPECT_EQ(s.view, 1); }},
    {"drive_capitals", "ai=1,drive=AUTO", [](const Setup& s) { EXPECT_FALSE(s.autodrive); }},
    {"drive_auto", "drive=auto", [](const Setup& s) { EXPECT_TRUE(s.autodrive); }},
    {"ai_empty", "ai=", [](const Setup& s) { EXPECT_TRUE(s.autodrive); }},
    {"mt_one", "mt=1", [](const Setup& s) { EXPECT_FALSE(s.choice.automatic); }},
    {"mt_zero", "mt=1,mt=0", [](const Setup& s) { EXPECT_TRUE(s.choice.automatic); }},
    {"qualify_zero", "laps=5,qualify=0",
     [](const Setup& s) {
         // The item takes effect by being present: even "qualify=0" overrides the earlier laps=5
         // and starts at once. Its value decides only the qualify flag.
         EXPECT_EQ(s.laps, 0);
         EXPECT_EQ(s.start_type, race::StartType::kAtOnce);
         EXPECT_TRUE(s.start_given);
         EXPECT_FALSE(s.qualify);
     }},
    {"start_course", "start=course",
     [](const Setup& s) {
         // "course" is a standing start with a flag beside it, so the start type alone does not
         // tell it from an ordinary standing start.
         EXPECT_EQ(s.start_type, race::StartType::kStanding);
         EXPECT_TRUE(s.start_on_course);
         EXPECT_TRUE(s.start_given);
     }},
    {"start_rolling", "start=rolling",
     [](const Setup& s) {
         EXPECT_EQ(s.start_type, race::StartType::kOnTheMove);
         EXPECT_EQ(s.rolling_speed, 22.222223f);
     }},
    {"start_words", "start=8", [](const Setup& s) { EXPECT_EQ(s.start_type, race::StartType::kStandingShort); }},
    {"start_ten", "start=10", [](const Setup& s) { EXPECT_EQ(s.start_type, race::StartType::kStanding); }},
    {"start_none", "start=none", [](const Setup& s) { EXPECT_EQ(s.start_type, race::StartType::kAtOnce); }},
    {"start_negative", "start=-4", [](const Setup& s) {
         // A number without a meaning of its own is a countdown, held to 0..60, so -4 gives 0. The
         // numbers 8 and 10 are taken first and select the short and the plain standing start.
         EXPECT_EQ(s.start_type, race::StartType::kStandingTimed);
         EXPECT_EQ(s.countdown, 0);
     }},
    {"replay_then_ai_off", "replay=5,ai=0", [](const Setup& s) { EXPECT_TRUE(s.autodrive); }},
    {"ai_off_then_replay", "ai=0,replay=5", [](const Setup& s) {
         // A replay needs the computer at the wheel, so autodrive ends up on whichever of the two
         // items comes first.
         EXPECT_TRUE(s.autodrive);
         EXPECT_EQ(s.replay, 5);
     }},
    {"eye_seven_parts", "eye=1:2:3:4:5:6:7", [](const Setup& s) { EXPECT_FALSE(s.eye); }},
    {"eye_twelve_parts", "eye=1:2:3:4:5:6:7:8:9:10:11:12",
     [](const Setup& s) {
         // The check for a value has to stop the case, since reading an empty optional below is
         // undefined. Parts after the ninth are ignored.
         ASSERT_TRUE(s.eye);
         EXPECT_EQ(*s.eye, (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
     }},
    {"eye_six_parts", "eye=1.5:2:3:4:5:-6.25",
     [](const Setup& s) {
         // With six parts the last three become 0, 1, 0. Seven parts are neither the short form
         // nor the full one, and the eye stays unset.
         ASSERT_TRUE(s.eye);
         EXPECT_EQ(*s.eye, (std::array<float, 9>{1.5f, 2, 3, 4, 5, -6.25f, 0, 1, 0}));
     }},
    {"opponents_append", "opponents= a / b ,car=x,opponents=c/ d",
     [](const Setup& s) {
         // Names are split at the slash and trimmed. A second opponents item adds to the list
         // instead of replacing it, while the car item between them does not end it.
         EXPECT_EQ(s.opponents, (std::vector<std::string>{"a", "b", "c", "d"}));
         EXPECT_EQ(s.car, "x");
     }},
    {"trimmed_keys", "  course = r_c1 ,menus=time_trial,race=e1",
     [](const Setup& s) {
         // Blanks around key and value are dropped. Two keys differ from the fields they fill:
         // menus sets the sequence and race sets the event.
         EXPECT_EQ(s.course, "r_c1");
         EXPECT_EQ(s.sequence, "time_trial");
         EXPECT_EQ(s.event, "e1");
     }},
    {"skipped_items", "laps,Laps=9,=4,laps5,unknown=1,,",
     [](const Setup& s) {
         // Items with no equals sign, an empty key, an unknown key or a capital in the key change
         // nothing, so "Laps=9" leaves the default of 3.
         EXPECT_EQ(s.laps, 3);
         EXPECT_EQ(s.cars, 6);
     }},
    {"huge_numbers", "cars=1e99,laps=999999999999999999999999999999,paint=-999999999999999999999,save=-99999999999",
     [](const Setup& s) {
         // Reading stops at the first character that is not a digit, so 1e99 is 1 and not a huge
         // number.
         EXPECT_EQ(s.cars, 1);
         EXPECT_EQ(s.laps, 99);
         EXPECT_EQ(s.paint, 0);
         // A number too large for 32 bits stops at the end of the range. Wrapping would turn
         // -99999999999 into -1215752191 instead.
         EXPECT_EQ(s.save, INT32_MIN);
     }},
    {"atoi_reading", "laps= \t+12abc,skip=-5,limit=7x,auto_after=-1,penalty=7",
     [](const Setup& s) {
         // Blanks and a plus sign may lead, and the text after the digits is ignored, so this
         // reads 12. The items beside it have limits of their own: skip and auto_after do not go
         // below 0, and penalty does not go above 2.
         EXPECT_EQ(s.laps, 12);
         EXPECT_EQ(s.skip, 0);
         EXPECT_EQ(s.limit, 7);
         EXPECT_EQ(s.auto_after, 0);
         EXPECT_EQ(s.penalty, 2);
         EXPECT_TRUE(s.penalty_given);
     }},
    {"switches", "pit=,asm=0,tcs=no,bvex=1,hud=0,photo=x,smoke=0,driver=0,reflection=0,sim=rail",
     [](const Setup& s) {
         // Switches do not need a "1": "tcs=no" and "photo=x" both turn theirs on, while "0" turns
         // one off.
         EXPECT_TRUE(s.pit);
         EXPECT_FALSE(s.choice.asm_on);
         EXPECT_TRUE(s.choice.tcs_on);
         EXPECT_TRUE(s.bvex);
         EXPECT_FALSE(s.hud);
         EXPECT_TRUE(s.photo);
         EXPECT_FALSE(s.smoke);
         EXPECT_FALSE(s.driver_figure);
         EXPECT_FALSE(s.reflection);
         EXPECT_TRUE(s.rail);
     }},
    {"texts", "wing=w1,entries=/tmp/g,replay_file=/tmp/r,sim=Rail",
     [](const Setup& s) {
         EXPECT_EQ(s.wing, "w1");
         EXPECT_EQ(s.entries, "/tmp/g");
         EXPECT_EQ(s.replay_file, "/tmp/r");
         // The value must be "rail" in small letters; "Rail" leaves the switch off.
         EXPECT_FALSE(s.rail);
     }},
    {"picture_four_and_more", "picture=1:-2:3:-4:5", [](const Setup&) { expect_pictures({1, -2, 3, -4}); }},
    {"non_ascii", "car=\xc3\xa9\xff,cars=\xff" "3,\xe2\x80\x83laps=4",
     [](const Setup& s) {
         // Bytes outside ASCII pass through untouched in a text value. In the cars item the stray
         // byte comes before the digit, so no number is read and the count is raised to 1. The
         // wide blank before laps is not trimmed, so that key is unknown and 3 stays. The split
         // literal keeps the 3 from joining the hex escape.
         EXPECT_EQ(s.car, "\xc3\xa9\xff");
         EXPECT_EQ(s.cars, 1);
         EXPECT_EQ(s.laps, 3);
     }},
};

INSTANTIATE_TEST_SUITE_P(Items, RaceText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceText, ThousandsOfItemsKeepEveryClamp) {
    std::string text;
    // The values run from below the range to far above it: cars from -300 to 34693 and laps from 0
    // to 154969. Each item overwrites the one before, so the last pair decides, and the bare x is
    // skipped every time.
    for (int i = 0; i < 5000; ++i) text += "cars=" + std::to_string(i * 7 - 300) + ",laps=" + std::to_string(i * 31) + ",x,";
    kelv::Setup setup;
    apply_race_text(setup, text);
    EXPECT_EQ(setup.cars, 16);
    EXPECT_EQ(setup.laps, 99);
}

// Other cases lean on these values, for example the skipped items, which expect 3 laps and 6 cars
// to stay.
TEST(RaceText, DefaultsAreTheSetupsOwn) {
    const kelv::Setup s;
    EXPECT_EQ(s.course, "tsukuba");
    EXPECT_EQ(s.cars, 6);
    EXPECT_EQ(s.view, 1);
    EXPECT_EQ(s.laps, 3);
    EXPECT_EQ(s.start_type, race::StartType::kStanding);
    EXPECT_EQ(s.rolling_distance, 400.0f);
    EXPECT_EQ(s.rolling_gap, 20.0f);
    EXPECT_TRUE(s.hud && s.smoke && s.driver_figure && s.reflection);
    EXPECT_FALSE(s.configured || s.autodrive || s.rail || s.eye);
    EXPECT_EQ(s.license_rules.extra, -1);
    EXPECT_EQ(s.medal_times, (std::array<std::int64_t, 3>{-1, -1, -1}));
    EXPECT_TRUE(s.choice.automatic && s.choice.asm_on && s.choice.tcs_on);
    EXPECT_FALSE(s.choice.active_steering);
    EXPECT_EQ(s.choice.feedback_power, 1);
    EXPECT_EQ(s.choice.power_assist, 1);
}

// The environment is SDL's copy of the process's: each reading runs in a child.
TEST(RaceText, TheEnvironmentIsReadOnlyWhenSet) {
    test::in_child([] {
        // The variable is set up inside the child before the first reading, so neither this
        // process nor the next child sees it.
        const test::ScopedEnv env("KELV_RACE", std::nullopt);
        const kelv::Setup s = setup_from_env();
        EXPECT_FALSE(s.configured);
        EXPECT_EQ(s.cars, 6);
    });
    test::in_child([] {
        const test::ScopedEnv env("KELV_RACE", "");
        EXPECT_TRUE(setup_from_env().configured);
    });
    test::in_child([] {
        const test::ScopedEnv env("KELV_RACE", "cars=3,laps=7");
        const kelv::Setup s = setup_from_env();
        EXPECT_TRUE(s.configured);
        EXPECT_EQ(s.cars, 3);
        EXPECT_EQ(s.laps, 7);
    });
}

// KELV_AUTODRIVE gives the scripted race's player car to the computer as "ai=1" does; it only
// ever switches the computer on, and only with a "1" first.
TEST(RaceText, AutodriveFromTheEnvironmentJoinsTheScriptedRace) {
    // The optional tells a variable that is not set from one that is set to some text.
    struct Case {
        std::optional<std::string> autodrive;
        const char* text;
        bool want;
    };
    // "1x" counts as on because only the first character is looked at. "0" beside ai=1 still ends
    // on, so the variable cannot take back what the text has switched on.
    for (const Case& c : {Case{"1", "cars=2,laps=1", true}, Case{"1x", "cars=2", true}, Case{"0", "cars=2", false},
                          Case{"", "cars=2", false}, Case{std::nullopt, "cars=2", false},
                          Case{"0", "cars=2,ai=1", true}, Case{"1", "", true}}) {
        test::in_child([&c] {
            const test::ScopedEnv race("KELV_RACE", std::string(c.text));
            const test::ScopedEnv autodrive("KELV_AUTODRIVE", c.autodrive);
            EXPECT_EQ(setup_from_env().autodrive, c.want) << c.autodrive.value_or("(unset)") << " " << c.text;
        });
    }
}

// This check compares whole items between commas and trims nothing, so the trailing blank in
// "players=2 " is enough to miss, although apply_race_text trims its own items.
TEST(RaceText, TwoPlayersOnlyForTheWholeItem) {
    EXPECT_TRUE(race_text_asks_two_players("players=2"));
    EXPECT_TRUE(race_text_asks_two_players("cars=4,players=2"));
    EXPECT_FALSE(race_text_asks_two_players("xplayers=2"));
    EXPECT_FALSE(race_text_asks_two_players("players=20"));
    EXPECT_FALSE(race_text_asks_two_players("players=2 "));
    EXPECT_FALSE(race_text_asks_two_players(""));
}

// Grid files written by python3's struct module.
std::vector<std::uint8_t> python_grid(const std::string& script) {
    // The directory has to outlive the run and the reading. The bytes are read into the result
    // before it is destroyed on return.
    test::TempDir dir;
    const std::string out = (dir / "grid.bin").string();
    const std::string program = "import struct,sys\nf=open(sys.argv[1],'wb')\n" + script + "\nf.close()\n";
    const std::string py = (dir / "make.py").string();
    // The unnamed stream closes at the end of this statement, so the script is fully on disk
    // before python3 starts.
    std::ofstream(py) << program;
    EXPECT_EQ(std::system(("python3 " + py + " " + out).c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record k: its id, bytes 4..23 the value 0x40 + k, its paint at 24, the rest 0x11, then its place.
const char* kRecord =
    "def car(i, paint, place):\n"
    "    body = struct.pack('<I', i) + bytes([0x40 + i]) * 20 + bytes([paint]) + bytes([0x11]) * 351\n"
    "    assert len(body) == 376\n"
    "    return body + struct.pack('<i', place)\n";

// Stands in for the car table: ids 1 to 3 have a label, and others, such as the 9 below, give an
// empty one.
std::string label_of(std::uint32_t id) { return id == 1 ? "car_a" : id == 2 ? "car_b" : id == 3 ? "car_c" : ""; }

// Both the count and the records stop at 16, although the file says 40 and holds 20. The last one
// read has k = 15, so its place is 100 - 15 = 85 and its paint byte is 30 + 15 = 45.
TEST(GridFile, ACountOf40ReadsSixteenRecordsAtMost) {
    ASSERT_TRUE(test::require_program("python3"));
    const auto bytes = python_grid(std::string(kRecord) +
                                   "f.write(struct.pack('<I', 40))\n"
                                   "for k in range(20): f.write(car(k % 4, 30 + k, 100 - k))\n");
    const GridFile grid = read_grid_file(bytes);
    EXPECT_EQ(grid.cars, 16);
    ASSERT_EQ(grid.records.size(), 16u);
    EXPECT_EQ(grid.records[15].place, 85);
    EXPECT_EQ(grid.records[15].equipment.u8(24), 45);
}

TEST(GridFile, FourBytesGiveTheCountAndNoCars) {
    ASSERT_TRUE(test::require_program("python3"));
    const GridFile grid = read_grid_file(python_grid("f.write(struct.pack('<I', 5))"));
    EXPECT_EQ(grid.cars, 5);
    EXPECT_TRUE(grid.records.empty());
    kelv::Setup setup;
    // Values put in beforehand show that applying a grid replaces the lists, even when it brings
    // no records to fill them.
    setup.opponents = {"x"};
    setup.paints = {3};
    apply_grid_file(setup, grid, label_of);
    EXPECT_EQ(setup.cars, 5);
    EXPECT_TRUE(setup.opponents.empty());
    EXPECT_TRUE(setup.paints.empty());
    EXPECT_FALSE(setup.equipment);
}

// A record takes 380 bytes, 376 for the car and 4 for its place. The third is cut to 379 and is
// dropped whole, while the count of 20 is held to 16 without regard to the two records found.
TEST(GridFile, AShortFileKeepsItsWholeRecordsAndTheCount) {
    ASSERT_TRUE(test::require_program("python3"));
    const auto bytes = python_grid(std::string(kRecord) +
                                   "f.write(struct.pack('<I', 20))\n"
                                   "f.write(car(2, 7, 3) + car(9, 250, -1) + car(1, 5, 2)[:379])\n");
    const GridFile grid = read_grid_file(bytes);
    ASSERT_EQ(grid.records.size(), 2u);
    kelv::Setup setup;
    setup.opponents = {"old"};
    setup.opponent_equipment = {std::nullopt};
    apply_grid_file(setup, grid, label_of);
    EXPECT_EQ(setup.cars, 16);
    EXPECT_EQ(setup.car, "car_b");
    // The first record is the player's car, so the opponents start from the second. Id 9 has no
    // label but still takes an entry, which keeps this list in step with opponent_equipment.
    EXPECT_EQ(setup.opponents, (std::vector<std::string>{""}));
    // Paints and places do include the player, so their index is one ahead of the opponents'
    // index. The paint is an unsigned byte, so 250 stays 250, while the place is signed and keeps
    // its -1.
    EXPECT_EQ(setup.paints, (std::vector<std::int32_t>{7, 250}));
    EXPECT_EQ(setup.grid_places, (std::vector<std::int32_t>{3, -1}));
    ASSERT_TRUE(setup.equipment);
    EXPECT_EQ(setup.equipment->bytes[0], 2);
    EXPECT_EQ(setup.equipment->bytes[4], 0x42);
    EXPECT_EQ(setup.equipment->bytes[375], 0x11);
    // Past the record's 376 bytes the creation values stay.
    EXPECT_EQ(setup.equipment->bytes[376], sim::Equipment().bytes[376]);
    ASSERT_EQ(setup.opponent_equipment.size(), 1u);
    // The second record has id 9, so its filler is 0x40 + 9 = 0x49; finding it at opponent index 0
    // shows that the player's record was left out.
    EXPECT_EQ(setup.opponent_equipment[0]->bytes[4], 0x49);
}

// Fewer than four bytes hold no count and are treated like a zero, which is raised to one car. The
// count is unsigned: four 0xff bytes are a huge number cut to 16, where a signed reading would be
// -1.
TEST(GridFile, ACountOfZeroOrNoneRacesOneCar) {
    EXPECT_EQ(read_grid_file(std::vector<std::uint8_t>{0, 0, 0, 0}).cars, 1);
    EXPECT_EQ(read_grid_file(std::vector<std::uint8_t>{7, 0}).cars, 1);
    EXPECT_EQ(read_grid_file(std::vector<std::uint8_t>{}).cars, 1);
    EXPECT_EQ(read_grid_file(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}).cars, 16);
}

} // namespace
} // namespace kelv
