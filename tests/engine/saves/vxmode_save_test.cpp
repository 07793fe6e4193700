/*
 * Feeds small text saves to load_from_text and checks the GameState or the failure it gives. A
 * save is a "TORV-VXMODE 1" line, then one record per line led by a keyword, then "end"; save()
 * adds the first and last lines around a test's body. Lines act in order: parts, owned, cond and
 * settings lines fill the latest car, and their counterparts starting with "s" the latest setfile.
 * Failures come in two kinds, FormatError with the offending line, which refusal() returns as
 * text, and standard exceptions from malformed hex digits.
 */
#include "engine/saves/vxmode_save.h"

#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace torv::game {
namespace {

// A non-empty body must end with a newline, otherwise "end" would join its last line and the save
// would count as truncated. An empty body is valid and yields the default state.
std::string save(const std::string& body) { return "TORV-VXMODE 1\n" + body + "end\n"; }

// Only FormatError becomes text; std::invalid_argument and std::out_of_range pass through and need
// EXPECT_THROW. The brackets keep "(read)" apart from any real message.
std::string refusal(const std::string& text) {
    try {
        load_from_text(text);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "(read)";
}

// Each number brings its own leading space, so the result can be put straight after a keyword or
// another list: line_of(3, 5) gives " 5 6 7".
std::string line_of(int count, int first) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + std::to_string(first + i);
    return out;
}

struct Refused {
    const char* text;
    const char* message;
};

// The first line is checked before the body: a missing version number counts as 0, and an empty
// line ahead of the header isn't skipped. "ending" doesn't close a save, because the closing word
// must match in full.
TEST(VxModeSave, RefusesEachBrokenSaveWithItsWords) {
    // Lines such as "settings 1" or "owned ff" are well formed but have no car before them to
    // fill. The licence cases step one past each limit: licences run from 0 to 5, tests from 0 to
    // 7 and results from -1 to 2. The day value doesn't fit in 32 bits, and the last cond line has
    // three of its four numbers.
    const Refused cases[] = {
        {"", "vxmode save: empty"},
        {"TORV-VXMODE\nend\n", "vxmode save: unsupported version 0"},
        {"TORV-VXMODE 0\nend\n", "vxmode save: unsupported version 0"},
        {"TORV-VXMODE -3\nend\n", "vxmode save: unsupported version -3"},
        {"TORV-VXMODE 2\nend\n", "vxmode save: from a newer version (2)"},
        {"TORV-VXMODEX 1\nend\n", "vxmode save: not a VX mode save"},
        {"torv-vxmode 1\nend\n", "vxmode save: not a VX mode save"},
        {"\nTORV-VXMODE 1\nend\n", "vxmode save: not a VX mode save"},
        {"TORV-VXMODE 1\ncredits 5\n", "vxmode save: truncated"},
        {"TORV-VXMODE 1\n", "vxmode save: truncated"},
        {"TORV-VXMODE 1\nending\n", "vxmode save: truncated"},
        {"TORV-VXMODE 1\nparts 1 2 3\nend\n", "vxmode save: bad line: parts 1 2 3"},
        {"TORV-VXMODE 1\nsinfo 1 2 x\nend\n", "vxmode save: bad line: sinfo 1 2 x"},
        {"TORV-VXMODE 1\nowned ff\nend\n", "vxmode save: bad line: owned ff"},
        {"TORV-VXMODE 1\nsettings 1\nend\n", "vxmode save: bad line: settings 1"},
        {"TORV-VXMODE 1\nlicense 6 0 0 1.5\nend\n", "vxmode save: bad line: license 6 0 0 1.5"},
        {"TORV-VXMODE 1\nlicense 0 8 0 1.5\nend\n", "vxmode save: bad line: license 0 8 0 1.5"},
        {"TORV-VXMODE 1\nlicense 0 0 3 1.5\nend\n", "vxmode save: bad line: license 0 0 3 1.5"},
        {"TORV-VXMODE 1\nlicense 0 0 -2 1.5\nend\n", "vxmode save: bad line: license 0 0 -2 1.5"},
        {"TORV-VXMODE 1\nlicense 0 0 0\nend\n", "vxmode save: bad line: license 0 0 0"},
        {"TORV-VXMODE 1\ncredits lots\nend\n", "vxmode save: bad line: credits lots"},
        {"TORV-VXMODE 1\nday 99999999999\nend\n", "vxmode save: bad line: day 99999999999"},
        {"TORV-VXMODE 1\ncar 1 L x\nend\n", "vxmode save: bad line: car 1 L x"},
        {"TORV-VXMODE 1\nps2opt abc\nend\n", "vxmode save: bad line: ps2opt abc"},
        {"TORV-VXMODE 1\nclicense -1 0 1\nend\n", "vxmode save: bad line: clicense -1 0 1"},
        {"TORV-VXMODE 1\nclicense 0 3 1\nend\n", "vxmode save: bad line: clicense 0 3 1"},
        {"TORV-VXMODE 1\ncplace 3 0 0\nend\n", "vxmode save: bad line: cplace 3 0 0"},
        {"TORV-VXMODE 1\ncplace 0 -1 0\nend\n", "vxmode save: bad line: cplace 0 -1 0"},
        {"TORV-VXMODE 1\ncplace 0 0 -1\nend\n", "vxmode save: bad line: cplace 0 0 -1"},
        {"TORV-VXMODE 1\nsetfile S 1 2\nssettings 1 2 q\nend\n", "vxmode save: bad line: ssettings 1 2 q"},
        {"TORV-VXMODE 1\ncar 1 L 2 a b\ncond 1 2 3\nend\n", "vxmode save: bad line: cond 1 2 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(VxModeSave, ReadsAWholeCareer) {
    // Several records are repeated on purpose, to show whether a later line replaces, adds to or
    // merges with an earlier one.
    const GameState state = load_from_text(save(
        "credits -5000000000\nday 12\nraces 30\nwins 7\nprize_money 9000000000\ndistance 1234.5\n"
        "next_serial 4\ntrophies 3\nprize_cars 2\ntrophyflags 65\nrng 17\n"
        "car 3 Coupe 450 t3 t2\ncar 9 Wagon -1 - %2D\nride 1\nwheel W1\nwheel -\n"
        "race R1 3\nrace R1 5\nrace R2 -1\nprize P\nprize P\nprize Q\n"
        "fcomment My%20save\nplayer Ann\narcade -7 8193 11\nabest 143 2\nabest 144 3\natrank 0 4\natrank 10 5\n"
        "endings 0 9\nombreltransfer 2\nclicense 4 2 8.5\nclicense 4 1 9.5\ncplace 2 7 3\ncplace 2 7 4\n"
        "cpresent A\ncpresent A\nps2opt 00fFa1\nmtest 400 9.5 Car4\nmtest 1000 19.5 Car10\nmtest max 300 CarM\n"
        "mtest 200 1 X\n"));
    // Credits and prize money lie outside the 32-bit range here, so storing them in a narrower
    // type on the way would change the values.
    EXPECT_EQ(state.credits, -5000000000);
    EXPECT_EQ(state.day, 12u);
    EXPECT_EQ(state.races, 30u);
    EXPECT_EQ(state.wins, 7u);
    EXPECT_EQ(state.prize_money, 9000000000);
    EXPECT_EQ(state.distance, 1234.5);
    EXPECT_EQ(state.next_serial, 4u);
    EXPECT_EQ(state.trophies, 3u);
    EXPECT_EQ(state.prize_cars, 2u);
    EXPECT_EQ(state.trophy_flags, 65u);
    EXPECT_EQ(state.rng, 17u);
    ASSERT_EQ(state.garage.size(), 2u);
    EXPECT_EQ(state.garage[0].serial, 3u);
    EXPECT_EQ(state.garage[0].label, "Coupe");
    EXPECT_EQ(state.garage[0].value, 450);
    EXPECT_EQ(state.garage[0].text3, "t3");
    EXPECT_EQ(state.garage[0].text2, "t2");
    EXPECT_EQ(state.garage[1].value, -1);
    // The two texts at the end of a car line come as text3, then text2. A lone "-" means empty,
    // while an encoded "%2D" is a real dash.
    EXPECT_EQ(state.garage[1].text3, "");
    EXPECT_EQ(state.garage[1].text2, "-");
    EXPECT_EQ(state.ride, 1);
    EXPECT_EQ(state.wheels, (std::vector<std::string>{"W1", ""}));
    // The second R1 line overwrites 3 with 5, whereas the repeated prize P collapses into one
    // member of the set.
    EXPECT_EQ(state.race_results, (std::map<std::string, std::int32_t>{{"R1", 5}, {"R2", -1}}));
    EXPECT_EQ(state.prizes, (std::set<std::string>{"P", "Q"}));
    EXPECT_EQ(state.comment, "My save");
    EXPECT_EQ(state.player, "Ann");
    EXPECT_EQ(state.arcade_value, -7);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(state.arcade_flags[i], i == 0) << i; // bit 13 lies outside
    EXPECT_EQ(state.arcade_extra, 11u);
    // The lines for abest 144 and atrank 10 don't make the load fail, unlike a licence index
    // outside its range. Entries without a line keep the no-position value.
    EXPECT_EQ(state.arcade_best[143], 2);
    EXPECT_EQ(state.arcade_best[0], kArcadeNoPosition);
    EXPECT_EQ(state.arcade_rank[0], 4);
    EXPECT_EQ(state.arcade_rank[9], kArcadeNoPosition);
    EXPECT_FALSE(state.endings[0]);
    // The 9 shows that a nonzero number counts as true; the transfer flag is given as 2 for the
    // same reason.
    EXPECT_TRUE(state.endings[1]);
    EXPECT_TRUE(state.ombrel_transfer);
    ASSERT_EQ(state.ombrel_licenses.size(), 1u);
    // The last line wins without any comparison: result 1 at 9.5 replaces the earlier result 2 at
    // 8.5. The place for the pair 2, 7 likewise ends as 4.
    EXPECT_EQ(state.ombrel_licenses.at(4).result, 1);
    EXPECT_EQ(state.ombrel_licenses.at(4).time, 9.5);
    EXPECT_EQ(state.ombrel_places, (std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>{{{2, 7}, 4}}));
    EXPECT_EQ(state.ombrel_presents, (std::set<std::string>{"A"}));
    EXPECT_EQ(state.ps2_options, (std::vector<std::uint8_t>{0x00, 0xff, 0xa1}));
    // The word after mtest picks the record: 400, 1000 or max. The line for 200 matches none of
    // them and is passed over without an error.
    EXPECT_EQ(state.machine_records.time_400, 9.5);
    EXPECT_EQ(state.machine_records.car_400, "Car4");
    EXPECT_EQ(state.machine_records.time_1000, 19.5);
    EXPECT_EQ(state.machine_records.car_1000, "Car10");
    EXPECT_EQ(state.machine_records.time_max, 300.0);
    EXPECT_EQ(state.machine_records.car_max, "CarM");
}

TEST(VxModeSave, AFreshStateHoldsTheDefaults) {
    // These values are what a save lacking the matching lines ends up with, so changing a default
    // also changes how such saves load.
    const GameState state = load_from_text(save(""));
    EXPECT_EQ(state.credits, 0);
    EXPECT_EQ(state.day, 1u);
    EXPECT_EQ(state.rng, 0x87654321u);
    EXPECT_EQ(state.ride, -1);
    for (const auto& licence : state.licenses)
        for (const auto& test : licence) {
            EXPECT_EQ(test.result, -1);
            EXPECT_EQ(test.time, -1.0);
        }
    // The plain 8 fixes the number behind kArcadeNoPosition, so a change of that constant is
    // noticed here.
    for (auto value : state.arcade_best) EXPECT_EQ(value, 8);
    for (auto value : state.arcade_rank) EXPECT_EQ(value, 8);
    EXPECT_EQ(state.machine_records.time_400, -1.0);
    EXPECT_EQ(state.machine_records.time_max, -1.0);
    EXPECT_EQ(state.championship.round, 0);
}

TEST(VxModeSave, LicenceEdgesAndBlankAndUnknownLines) {
    // Both licence lines sit on the edges of the accepted ranges. Blank lines and unknown keywords
    // are skipped, with or without values, so a save can carry extra records and still load.
    const GameState state = load_from_text(save("\n   \nlicense 0 7 -1 12.25\nlicense 5 0 2 3\nmystery 1 2 3\nfuture\n"));
    EXPECT_EQ(state.licenses[0][7].result, -1);
    EXPECT_EQ(state.licenses[0][7].time, 12.25);
    EXPECT_EQ(state.licenses[5][0].result, 2);
    EXPECT_EQ(state.licenses[5][0].time, 3.0);
}

TEST(VxModeSave, StopsAtEndAndReadsNothingAfter) {
    // After "end" neither the second credits line nor the licence line, whose indexes would be
    // refused, has an effect. The next check shows that words after the version are ignored and
    // that a carriage return is accepted before the newline.
    const GameState state = load_from_text("TORV-VXMODE 1\ncredits 5\nend\ncredits 9\n\x01\xff garbage\nlicense 9 9 9 9\n");
    EXPECT_EQ(state.credits, 5);
    EXPECT_EQ(refusal("TORV-VXMODE 1 extra words\r\nend\r\n"), "(read)");
}

// The three cars get too few, too many and almost no values. Ten values fill places 0 to 9; of 53
// values the last, 252, is dropped because there are 52 places; and the bare "settings" line
// doesn't undo the 5 set by the line before it.
TEST(VxModeSave, SettingsLinesFillFromTheStartAndKeepTheRest) {
    const GameState state = load_from_text(save("car 1 A 0 - -\nsettings" + line_of(10, 100) + "\n"
                                                 "car 2 B 0 - -\nsettings" + line_of(53, 200) + "\n"
                                                 "car 3 C 0 - -\nsettings 5\nsettings\n"));
    ASSERT_EQ(state.garage.size(), 3u);
    for (std::size_t i = 0; i < 52; ++i) {
        // Places 11 and 12 default to 1 and the others to 0, so a partly filled line must not
        // clear the rest.
        const std::int32_t untouched = i == 11 || i == 12 ? 1 : 0;
        EXPECT_EQ(state.garage[0].settings.at(i), i < 10 ? 100 + static_cast<std::int32_t>(i) : untouched) << i;
        EXPECT_EQ(state.garage[1].settings.at(i), 200 + static_cast<std::int32_t>(i)) << i;
        EXPECT_EQ(state.garage[2].settings.at(i), i == 0 ? 5 : untouched) << i;
    }
    EXPECT_EQ(state.garage[2].cond_a, -300000.0f);
}

TEST(VxModeSave, SettingValuesLieInTheirNamedPlacesInOrder) {
    // Each value equals its position in the line, so a named field directly shows its place:
    // camber.front reads 21 because it is the 22nd number. Reordering the fields would change the
    // meaning of stored saves.
    const GameState state = load_from_text(save("car 1 A 0 - -\nsettings" + line_of(52, 0) + "\n"));
    const auto& s = state.garage[0].settings;
    EXPECT_EQ(s.gear_ratios[7], 7);
    EXPECT_EQ(s.final_drive, 8);
    EXPECT_EQ(s.turbo[1].rate, 20);
    EXPECT_EQ(s.camber.front, 21);
    EXPECT_EQ(s.camber.rear, 22);
    EXPECT_EQ(s.lever_ratio.rear, 30);
    EXPECT_EQ(s.front_bump.point1, 31);
    EXPECT_EQ(s.stability_levels[3], 51);
}

// The index counts from 0, so two cars allow 0 and 1. The value 2, equal to the number of cars,
// already falls outside and becomes -1 without an error, and in an empty garage even 0 does.
TEST(VxModeSave, RideOutsideTheGarageNamesNoCar) {
    EXPECT_EQ(load_from_text(save("car 1 A 0 - -\ncar 2 B 0 - -\nride 3\n")).ride, -1);
    EXPECT_EQ(load_from_text(save("car 1 A 0 - -\ncar 2 B 0 - -\nride 2\n")).ride, -1);
    EXPECT_EQ(load_from_text(save("car 1 A 0 - -\ncar 2 B 0 - -\nride -4\n")).ride, -1);
    EXPECT_EQ(load_from_text(save("car 1 A 0 - -\ncar 2 B 0 - -\nride 1\n")).ride, 1);
    EXPECT_EQ(load_from_text(save("ride 0\n")).ride, -1);
}

TEST(VxModeSave, TextTokensDecode) {
    struct Case {
        const char* token;
        std::string text;
    };
    // A percent sign takes exactly two characters, so "%41B" is "A" followed by "B". With fewer
    // than two left it stays as written. "%e9" gives the single byte 0xE9, with no conversion to
    // another encoding.
    const Case cases[] = {
        {"-", ""},
        {"%2D", "-"},
        {"%41B", "AB"},
        {"A%4", "A%4"},
        {"%", "%"},
        {"%7", "%7"},
        {"%20%25", " %"},
        {"%e9", "\xe9"},
        {"--", "--"},
        {"a-b", "a-b"},
    };
    for (const auto& c : cases) EXPECT_EQ(load_from_text(save(std::string("player ") + c.token + "\n")).player, c.text) << c.token;
}

TEST(VxModeSave, CarAndSettingFileContinuationLines) {
    // Part numbers are hexadecimal: the tokens 0 to 19 give the values 0 to 25, matching their
    // positions. A "0x" prefix is accepted, so 0x2A reads as 42, and the word after the 27th part
    // is ignored.
    const GameState state = load_from_text(save(
        "car 1 A 0 - -\nparts 0 1 2 3 4 5 6 7 8 9 a b c d e f 10 11 12 13 14 15 16 17 18 19 ffffffffffffffff\n"
        "owned 1f" + std::string(14, '0') + "A23456789\nref_final -9\ncond 2.5 -1.5 0.25 8\n"
        "setfile Tune 4000000000 -3\nsparts 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0x2A extra\n"
        "ssettings 7 8\nsinfo -99 6 Note%21\n"));
    const auto& car = state.garage[0];
    for (std::size_t i = 0; i < 26; ++i) EXPECT_EQ(car.parts[i], i);
    EXPECT_EQ(car.parts[26], ~0ull);
    // Character i gives bits 4i to 4i + 3; the first 22 characters count.
    EXPECT_EQ(car.owned[0], 0x00000000000000f1ull);
    // Sixteen characters fill owned[0], so "A" at position 16 begins owned[1]. The characters A,
    // 2, 3, 4, 5, 6 go in from the lowest four bits up and give 0x65432a; 7, 8 and 9 are past the
    // limit.
    EXPECT_EQ(car.owned[1], 0x65432aull);
    EXPECT_EQ(car.ref_final, -9);
    EXPECT_EQ(car.cond_value, 2.5);
    EXPECT_EQ(car.cond_a, -1.5f);
    EXPECT_EQ(car.cond_b, 0.25f);
    EXPECT_EQ(car.cond_c, 8.0f);
    ASSERT_EQ(state.setting_files.size(), 1u);
    const auto& file = state.setting_files[0];
    EXPECT_EQ(file.name, "Tune");
    // The setfile line gives value_b before value_a, and 4,000,000,000 would not fit in a signed
    // 32-bit number.
    EXPECT_EQ(file.value_b, 4000000000u);
    EXPECT_EQ(file.value_a, -3);
    EXPECT_EQ(file.parts[0], 1u);
    EXPECT_EQ(file.parts[26], 42u);
    EXPECT_EQ(file.settings.at(0), 7);
    EXPECT_EQ(file.settings.at(1), 8);
    EXPECT_EQ(file.settings.at(11), 1);
    EXPECT_EQ(file.settings.at(12), 1);
    EXPECT_EQ(file.info_value, -99);
    EXPECT_EQ(file.info_int, 6);
    EXPECT_EQ(file.info_text, "Note!");
}

TEST(VxModeSave, ChampionshipKeepsPlacesOnlyWhenAllRead) {
    // After the name and round come a counted list of events and a counted list of entrants, then
    // one more point value than there are entrants, then one place per entrant. Three entrants
    // therefore need four points and three places.
    const GameState whole = load_from_text(save("champ Cup 3 2 E1 E2 3 A B C 10 20 30 40 1 2 3\n"));
    EXPECT_EQ(whole.championship.name, "Cup");
    EXPECT_EQ(whole.championship.round, 3);
    EXPECT_EQ(whole.championship.events, (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(whole.championship.entrants, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(whole.championship.points, (std::vector<std::int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(whole.championship.places, (std::vector<std::int32_t>{1, 2, 3}));
    // The second champ line replaces the first entirely. Two places for three entrants aren't
    // enough, so both are dropped, but the points stay and the line is accepted.
    const GameState part = load_from_text(save("champ Old 1 0 0 9\nchamp Cup 3 0 3 A B C 10 20 30 40 1 2\n"));
    EXPECT_EQ(part.championship.name, "Cup");
    EXPECT_TRUE(part.championship.places.empty());
    EXPECT_EQ(part.championship.points.size(), 4u);
    // Two entrants need three point values. Missing points refuse the line, unlike missing places.
    EXPECT_EQ(refusal(save("champ Cup 3 0 2 A B 10 20\n")), "vxmode save: bad line: champ Cup 3 0 2 A B 10 20");
    EXPECT_EQ(refusal(save("champ Cup 3 0 64\n")), "vxmode save: bad line: champ Cup 3 0 64");
    // This line is complete apart from its count: 64 events, no entrants and the one point value
    // then needed. The refusal thus comes from the count itself, and 63 of each is accepted below.
    const std::string events = "champ C 1 64" + line_of(64, 0) + " 0 0";
    EXPECT_EQ(refusal(save(events + "\n")), "vxmode save: bad line: " + events);
    EXPECT_EQ(load_from_text(save("champ Cup 3 63" + line_of(63, 0) + " 63" + line_of(63, 0) + line_of(64, 0) + "\n"))
                  .championship.entrants.size(),
              63u);
}

// These failures aren't turned into FormatError, so a caller of load_from_text that catches that
// type alone would let them through. The 26 zeros put the bad token in the last part, and 1
// followed by 16 zeros is 2 to the power 64, one more than 64 bits hold.
TEST(VxModeSave, HexTokensWithoutDigitsOrOver64BitsRaiseStandardErrors) {
    const std::string parts26 = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    EXPECT_THROW(load_from_text(save("car 1 A 0 - -\nparts" + parts26 + " zz\n")), std::invalid_argument);
    EXPECT_THROW(load_from_text(save("car 1 A 0 - -\nparts" + parts26 + " 10000000000000000\n")), std::out_of_range);
    EXPECT_THROW(load_from_text(save("player %zz\n")), std::invalid_argument);
    EXPECT_THROW(load_from_text(save("car 1 A 0 - -\nowned 12g\n")), std::invalid_argument);
    EXPECT_THROW(load_from_text(save("ps2opt g0\n")), std::invalid_argument);
}

TEST(VxModeSave, ArcadeRankingsMarkUnnamedTimeTrialEntries) {
    // For an unnamed entry the marker byte is -(3 * index + earlier unnamed entries, at most 2, +
    // 1), so index 2 uses -7, -8 and -9. A text2 that is already one of the three is kept, as is
    // ordinary text; an empty text, a dash or another negative byte is replaced. Unnamed entries
    // count towards the next marker even when their own text is kept.
    const GameState state = load_from_text(save(
        "rank at:AT03ABCD 10 - 1\n"      // index 2: -(6 + 0 + 1) = -7
        "rank at:AT03ABCD 11 - 1 %2D 5\n" // one unnamed already: -8
        "rank at:AT03ABCD 12 Bob 1 -\n"  // named: kept
        "rank at:AT03ABCD 13 - 1 %80\n"  // two unnamed: -9
        "rank at:AT03ABCD 14 - 1 %F9\n"  // already -7: kept
        "rank at:AT03ABCD 15 - 1 %F6\n"  // -10 is no marker of index 2: three unnamed, capped at -9
        "rank at:AT03ABCD 16 - 1 X\n"    // a plain text: kept
        "rank at:tt10 1 - 2\n"           // index 9: -28
        "rank at:tt11 1 - 2\n"           // index 10: no time trial
        "rank AT03ABCD 1 - 2\n"          // no "at:"
        "rank at:AT03ABC 1 - 2 - 7 T3\n"));
    const auto& ranking = state.rankings.at("at:AT03ABCD");
    ASSERT_EQ(ranking.size(), 7u);
    // Going through signed char gives the same byte whether or not plain char is signed: -7
    // becomes 0xF9.
    const auto byte = [](int v) { return std::string(1, static_cast<char>(static_cast<signed char>(v))); };
    EXPECT_EQ(ranking[0].text2, byte(-7));
    EXPECT_EQ(ranking[1].text2, byte(-8));
    EXPECT_EQ(ranking[1].value2, 5u);
    EXPECT_EQ(ranking[2].text2, "");
    EXPECT_EQ(ranking[3].text2, byte(-9));
    EXPECT_EQ(ranking[4].text2, byte(-7));
    EXPECT_EQ(ranking[5].text2, byte(-9));
    EXPECT_EQ(ranking[6].text2, "X");
    EXPECT_EQ(state.rankings.at("at:tt10")[0].text2, byte(-28));
    EXPECT_EQ(state.rankings.at("at:tt11")[0].text2, "");
    EXPECT_EQ(state.rankings.at("AT03ABCD")[0].text2, "");
    // "AT03ABC" is one character short of a time trial name, so its "-" simply decodes to an empty
    // text.
    const auto& loose = state.rankings.at("at:AT03ABC")[0];
    EXPECT_EQ(loose.text2, "");
    EXPECT_EQ(loose.value2, 7u);
    EXPECT_EQ(loose.text3, "T3");
    EXPECT_EQ(refusal(save("rank k 1 - 2 t x\n")), "vxmode save: bad line: rank k 1 - 2 t x");
}

TEST(VxModeSave, LongLinesAndBinaryJunk) {
    const std::string long_name(10 * 1024 * 1024, 'x');
    EXPECT_EQ(load_from_text(save("player " + long_name + "\nunknown " + long_name + "\n")).player.size(), long_name.size());
    std::string junk = "TORV-VXMODE 1\n";
    // Value 10 would be a newline, so it is swapped for 11 and the junk stays one long line. That
    // line has no known keyword and is skipped, which leaves the missing "end" as the error.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 37) % 251 == 10 ? 11 : (i * 37) % 251));
    EXPECT_EQ(refusal(junk), "vxmode save: truncated");
    // The length of 25 is needed because the text contains a zero byte, where a plain C string
    // would stop. The rfind from position 0 tests for a prefix, leaving the junk bytes out of the
    // comparison.
    EXPECT_EQ(refusal(std::string("TORV-VXMODE 1\ncredits \0\x01\n", 25) + "end\n").rfind("vxmode save: bad line: credits ", 0), 0u);
}

TEST(VxModeSave, TimeTrialIndexOfNames) {
    struct Case {
        const char* name;
        std::int32_t index;
    };
    // Two forms are recognised: "AT", two digits and exactly four more characters, or "tt" and
    // exactly two digits. The digits 01 to 10 map to 0 to 9. Letter case matters, and anything
    // else gives -1.
    const Case cases[] = {
        {"AT01ABCD", 0}, {"AT10xxxx", 9}, {"AT00ABCD", -1}, {"AT11ABCD", -1}, {"AT01ABC", -1},
        {"AT01ABCDE", -1}, {"at01ABCD", -1}, {"ATx1ABCD", -1}, {"tt01", 0}, {"tt05", 4},
        {"tt10", 9}, {"tt00", -1}, {"tt1a", -1}, {"tt011", -1}, {"TT01", -1}, {"", -1}, {"tt", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(time_trial_index(c.name), c.index) << c.name;
}

} // namespace
} // namespace torv::game
