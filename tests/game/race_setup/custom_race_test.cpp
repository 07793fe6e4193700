// Custom races and the quick race settings as texts: the decimal reading, car entries, the
// section form read back by python3's configparser, and the numbered saved sections.

#include "engine/base/ini.h"
#include "game/race_setup/quick_race_screen.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

namespace kelv {
namespace {

TEST(QuickRaceText, LeadingDecimalIntegers) {
    // Leading blanks are skipped, one sign may follow, and digits count up to the first other
    // character: "  12x" gives 12. The sign must touch its digit, so " - 3" and "--2" give 0.
    // Values out of range stop at the limit: 2147483648 becomes 2147483647 instead of wrapping to
    // a negative number.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"12", 12},        {"  12x", 12},          {"\t-3", -3},          {"+4", 4},          {"-0", 0},
        {"", 0},           {"abc", 0},             {" - 3", 0},           {"7 8", 7},         {"--2", 0},
        {"99999999999999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(leading_int(text), value) << '"' << text << '"';
}

TEST(QuickRaceText, CarEntries) {
    struct Case {
        const char* text;
        const char* label;
        std::int32_t paint;
    };
    // The name ends at the first colon and the paint is the leading integer after it. So "a:b:3"
    // reads "b:3" and gives 0, while "a:3:4" reads "3:4" and gives 3. Blanks stay part of the
    // name, and a negative paint becomes 0.
    const Case cases[] = {
        {"car_a:3", "car_a", 3}, {"x:-3", "x", 0},   {"x", "x", 0},     {"a:b:3", "a", 0},
        {"a:3:4", "a", 3},       {":5", "", 5},      {"", "", 0},       {" a :2", " a ", 2},
        {"a: 7", "a", 7},        {"a:", "a", 0},
    };
    for (const Case& c : cases) {
        const PickedCar car = CustomRace::parse(c.text);
        EXPECT_EQ(car.car, c.label) << c.text;
        EXPECT_EQ(car.paint, c.paint) << c.text;
    }
}

// Starts from a fresh race, so a number whose key is absent shows its default: 2 laps and place
// -1.
CustomRace read_from(const std::string& text) {
    CustomRace race;
    race.read(torv::IniDocument::parse(text), "s");
    return race;
}

TEST(QuickRaceText, OpponentCounts) {
    // The count is held to 0 through 63, and text that is no number counts as 0.
    const std::pair<const char*, std::size_t> cases[] = {
        {"100", 63}, {"63", 63}, {"0", 0}, {"-1", 0}, {"many", 0}, {"", 0}, {"2", 2},
    };
    for (const auto& [count, expected] : cases) {
        std::string text = "[s]\nopponents = " + std::string(count) + "\n";
        // Seventy entries are more than the limit, so a size of 63 can only come from the cap and
        // not from running out of keys. The keys count from 1 while the vector counts from 0:
        // opponent63 is opponents[62].
        for (int k = 1; k <= 70; ++k) text += "opponent" + std::to_string(k) + " = car" + std::to_string(k) + ":1\n";
        const CustomRace race = read_from(text);
        ASSERT_EQ(race.opponents.size(), expected) << count;
        // With no opponents, back() would be undefined, so the last entry is looked at only when
        // one is expected.
        if (expected) {
            EXPECT_EQ(race.opponents.back().car, "car" + std::to_string(expected));
            EXPECT_EQ(race.opponents.back().paint, 1);
        }
    }
}

TEST(QuickRaceText, MissingOpponentKeysGiveEmptyEntries) {
    // The count alone sets the size. Keys 2 and 3 are missing and leave empty entries, which keeps
    // every opponent at its own index, and opponent4 lies beyond the count and is ignored.
    const CustomRace race = read_from("[s]\nopponents = 3\nopponent1 = a:2\nopponent4 = d:1\n");
    ASSERT_EQ(race.opponents.size(), 3u);
    EXPECT_EQ(race.opponents[0].car, "a");
    EXPECT_EQ(race.opponents[0].paint, 2);
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(race.opponents[k].car, "");
        EXPECT_EQ(race.opponents[k].paint, 0);
    }
}

TEST(QuickRaceText, LapsAndPlace) {
    struct Case {
        const char* text;
        std::int32_t laps;
        std::int32_t place;
    };
    // An empty value is treated like an absent key and keeps the default of 2 laps, but "x" is
    // read as 0 and then raised to the minimum of 1. Laps are held to 1 through 99; the place is
    // taken as written, even -9 or 999999.
    const Case cases[] = {
        {"[s]\nlaps = 0\n", 1, -1},         {"[s]\nlaps = 250\n", 99, -1},     {"[s]\nlaps =\n", 2, -1},
        {"[s]\nlaps = x\n", 1, -1},         {"[s]\nlaps = -4\n", 1, -1},       {"[s]\n", 2, -1},
        {"[s]\nplace = 7\n", 2, 7},         {"[s]\nplace = -9\n", 2, -9},      {"[s]\nplace =\n", 2, -1},
        {"[s]\nplace = 999999\n", 2, 999999},
    };
    for (const Case& c : cases) {
        const CustomRace race = read_from(c.text);
        EXPECT_EQ(race.laps, c.laps) << c.text;
        EXPECT_EQ(race.place, c.place) << c.text;
    }
}

TEST(QuickRaceText, AbsentKeysEmptyTheTextsAndKeepTheNumbers) {
    CustomRace race;
    race.name = "old";
    race.course = "c";
    // Both numbers differ from the defaults, so the checks can tell a value that was kept from one
    // that was reset to 2 or -1.
    race.laps = 9;
    race.place = 4;
    race.car = {"x", 3};
    race.opponents = {{"y", 1}};
    race.read(torv::IniDocument{}, "nowhere");
    EXPECT_EQ(race.name, "");
    EXPECT_EQ(race.course, "");
    EXPECT_EQ(race.laps, 9);
    EXPECT_EQ(race.place, 4);
    EXPECT_EQ(race.car.car, "");
    EXPECT_EQ(race.car.paint, 0);
    EXPECT_TRUE(race.opponents.empty());
}

TEST(QuickRaceText, WrittenSectionsReadBackAlikeAndKeepHigherOpponentKeys) {
    // The section already holds a key above the count that is about to be written. Writing leaves
    // it alone, and reading never reaches it because the count is 2.
    torv::IniDocument doc = torv::IniDocument::parse("[s]\nopponent5 = stale:1\n");
    CustomRace race;
    race.name = "Evening = 100% ; #1";
    race.course = "course_a";
    race.laps = 12;
    race.place = 2;
    race.car = {"car_a", 4};
    race.opponents = {{"b", 0}, {"c", 7}};
    race.write(doc, "s");
    CustomRace back;
    back.read(doc, "s");
    EXPECT_EQ(back.name, race.name);
    EXPECT_EQ(back.course, race.course);
    EXPECT_EQ(back.laps, 12);
    EXPECT_EQ(back.place, 2);
    EXPECT_EQ(back.car.car, "car_a");
    EXPECT_EQ(back.car.paint, 4);
    ASSERT_EQ(back.opponents.size(), 2u);
    EXPECT_EQ(back.opponents[1].car, "c");
    EXPECT_EQ(back.opponents[1].paint, 7);
    EXPECT_EQ(doc.get("s", "opponent5"), "stale:1");
    // The key that was there first keeps its position, and the new ones follow in the order they
    // are written.
    const std::vector<std::string> order = {"opponent5", "name", "course", "laps", "place", "car", "opponents",
                                            "opponent1", "opponent2"};
    ASSERT_EQ(doc.find("s")->entries.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(doc.find("s")->entries[i].first, order[i]);
}

TEST(QuickRaceText, ALineBreakInAValueAddsNoLine) {
    torv::IniDocument doc;
    CustomRace race;
    // A raw line break would end the value early and let the rest pass for a line of its own, even
    // a section header such as "[x]".
    race.name = "two\nlines";
    race.car = {"car\r[x]", 1};
    race.write(doc, "s");
    const std::string text = doc.serialize();
    EXPECT_EQ(text.find("lines"), std::string::npos) << text;
    EXPECT_EQ(text.find("[x]"), std::string::npos) << text;
    // The name is not cut at the break: its key is missing altogether, so reading the section back
    // would give an empty name.
    EXPECT_EQ(doc.get("s", "name"), std::nullopt);
}

TEST(QuickRaceText, SavedSectionsStopAtTheFirstGapAndSkipNamelessOnes) {
    // Section 2 exists but has no name, so it is passed over without ending the search; section 4
    // does not exist, so 5 is never reached. A position in the result is therefore not the
    // section's number: races[1] comes from section 3.
    const torv::IniDocument doc = torv::IniDocument::parse(
        "[quickrace_race1]\nname = one\n[quickrace_race2]\ncourse = c\n[quickrace_race3]\nname = three\n"
        "[quickrace_race5]\nname = five\n");
    const std::vector<CustomRace> races = read_saved_races(doc);
    ASSERT_EQ(races.size(), 2u);
    EXPECT_EQ(races[0].name, "one");
    EXPECT_EQ(races[1].name, "three");
    EXPECT_EQ(races[0].laps, 2);
    EXPECT_EQ(races[0].place, -1);
}

TEST(QuickRaceText, NineHundredNinetyNineSavedSectionsAtMost) {
    std::string text;
    // The numbers run without a gap, so only the cap can end the reading before 1005.
    for (int n = 1; n <= 1005; ++n) text += "[quickrace_race" + std::to_string(n) + "]\nname = r" + std::to_string(n) + "\n";
    const std::vector<CustomRace> races = read_saved_races(torv::IniDocument::parse(text));
    ASSERT_EQ(races.size(), 999u);
    EXPECT_EQ(races.back().name, "r999");
}

// Every section written here, read by python3's configparser: "section|key|value" lines.
std::string configparser_dump(const std::string& ini) {
    test::TempDir dir;
    const std::string path = (dir / "config.ini").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(path, std::ios::binary) << ini;
    // Three parser defaults would change the data: interpolation gives "%" a meaning, optionxform
    // lowercases the keys, and a stricter encoding could reject bytes. Latin-1 maps every byte to
    // a character.
    const std::string command =
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
        "c.optionxform=str; c.read(sys.argv[1], encoding='latin-1'); "
        "[print(s+'|'+k+'|'+v) for s in c.sections() for k,v in c[s].items()]\" " + path;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        // A failed run leaves its mark in the text, so the comparison fails with a visible reason.
        // If the pipe cannot be opened the result is empty, which cannot match either.
        if (pclose(pipe) != 0) out += "<python3 failed>";
    }
    return out;
}

TEST(QuickRaceText, PythonsConfigparserReadsTheSectionsBack) {
    torv::IniDocument doc;
    CustomRace race;
    // The colon, percent sign and brackets all mean something to configparser and must come back
    // as plain text.
    race.name = "Night cup: 5% [wet]";
    race.course = "course_a";
    race.car = {"car_a", 3};
    race.opponents = {{"b:x", 1}, {"", 0}};
    race.write(doc, "quickrace_custom");
    race.name = "Saved";
    race.write(doc, "quickrace_race1");
    // The expected lines come from the document in memory, in its own order, so the test compares
    // the serialized text with the entries it was made from.
    std::string expected;
    for (const auto& section : doc.sections)
        for (const auto& [key, value] : section.entries) expected += section.name + "|" + key + "|" + value + "\n";
    EXPECT_EQ(configparser_dump(doc.serialize()), expected);
}

} // namespace
} // namespace kelv
