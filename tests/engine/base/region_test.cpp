/*
 * Checks the rules that follow from a game's region: its text form, languages, file paths, units
 * and serial. Most tests fill a small region record, or read one from text, and compare what is
 * derived from it; tables of cases cover the edges. Two rules run through the tests: an optional
 * field that is set but empty differs from one that is not set, and the short edition takes its
 * language from the ending of its gcf name instead of its region. The speed unit override is state
 * shared by the whole process, so its test has to put it back.
 */
#include "engine/base/region.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using torv::GameKind;
using torv::Region;
using torv::RegionData;
using torv::text::Language;

// Languages are written as their numeric values here, so renumbering the enum would change what
// these lists mean.
std::vector<Language> langs(std::initializer_list<int> numbers) {
    std::vector<Language> out;
    for (int n : numbers) out.push_back(static_cast<Language>(n));
    return out;
}

// A null pointer leaves gcf unset, which is not the same as setting it to an empty string.
RegionData ombrel(const char* gcf) {
    RegionData data;
    data.game = GameKind::Ombrel;
    if (gcf) data.gcf = gcf;
    return data;
}

TEST(Region, KeysNamesAndTheirReverse) {
    // The last row is a value outside the enum; it falls back to the American key and name.
    struct Case {
        Region region;
        const char* key;
        const char* name;
    } cases[] = {{Region::Japan, "jp", "NTSC-J"}, {Region::America, "us", "NTSC-U"}, {Region::Europe, "eu", "PAL"},
                 {static_cast<Region>(7), "us", "NTSC-U"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(torv::region_key(c.region), c.key);
        EXPECT_STREQ(torv::region_name(c.region), c.name);
    }
    EXPECT_EQ(torv::region_from_key("jp"), Region::Japan);
    EXPECT_EQ(torv::region_from_key("us"), Region::America);
    EXPECT_EQ(torv::region_from_key("eu"), Region::Europe);
    // Keys match whole and in lower case: a prefix, a longer word or a display name gives no
    // region.
    for (const char* key : {"", "US", "usa", "u", "pal"}) EXPECT_FALSE(torv::region_from_key(key)) << key;
}

TEST(Region, TextFormWritesOnlyWhatIsSet) {
    RegionData japan;
    japan.region = Region::Japan;
    // Set but empty, so the line "db=" is written; an unset db writes no line at all.
    japan.db = "";
    RegionData full = ombrel("gameconf/product_tw.gcf");
    full.region = Region::Europe;
    full.db = "_x";
    full.gcfs_per_language = true;
    RegionData odd;
    odd.region = static_cast<Region>(9);
    struct Case {
        RegionData data;
        const char* text;
    } cases[] = {
        {RegionData{}, "us"},
        {japan, "jp\ndb="},
        {full, "eu\ngame=ombrel\ndb=_x\ngcf=gameconf/product_tw.gcf\ngcfs=per-language"},
        {odd, "us"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.data.to_text(), c.text);
    for (const Case& c : cases) {
        // Compared as text and not field by field, because the out-of-range region is written as
        // "us" and comes back as America.
        auto back = RegionData::from_text(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(back->to_text(), c.text == std::string("us") ? "us" : c.text);
    }
}

TEST(Region, ReadsTheTextForm) {
    auto plain = RegionData::from_text("us\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->region, Region::America);
    EXPECT_EQ(plain->game, GameKind::Full);
    EXPECT_FALSE(plain->db);
    EXPECT_FALSE(plain->gcf);
    EXPECT_FALSE(plain->gcfs_per_language);

    // The first line has to be exactly a region key. A trailing space or a blank line ahead of it
    // refuses the whole text, and valid lines further down do not rescue an unknown region.
    for (const char* bad : {"", "US", "\nus", "us \n", "xx\ngame=ombrel"}) EXPECT_FALSE(RegionData::from_text(bad)) << bad;

    // After the region, lines may come in a different order than they are written. A repeated key
    // takes its last value, so db is "b"; an unknown game leaves Full; a line without "=" is
    // skipped; and "gcf=" sets an empty string.
    auto data = RegionData::from_text("eu\ngcf=\ndb=a\ndb=b\ngame=other\nnoise\ngcfs=per-language\n");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->region, Region::Europe);
    EXPECT_EQ(data->gcf, "");
    EXPECT_EQ(data->db, "b");
    EXPECT_EQ(data->game, GameKind::Full);
    EXPECT_TRUE(data->gcfs_per_language);
}

TEST(Region, DefaultLanguageAndOmbrelEndings) {
    RegionData japan;
    japan.region = Region::Japan;
    RegionData europe;
    europe.region = Region::Europe;
    EXPECT_EQ(japan.default_language(), Language::Japanese);
    EXPECT_EQ(europe.default_language(), Language::EnglishUk);
    EXPECT_EQ(RegionData{}.default_language(), Language::EnglishUs);
    // The ending is matched with its underscore and in lower case, so "eu.gcf" and
    // "product_US.gcf" do not count. Those, an unknown ending and a missing name all give
    // Japanese.
    struct Case {
        const char* gcf;
        Language language;
    } cases[] = {
        {nullptr, Language::Japanese},       {"_eu.gcf", Language::EnglishUk},
        {"x/product_kr.gcf", Language::Korean}, {"product_tw.gcf", Language::ChineseTraditional},
        {"product_cn.gcf", Language::ChineseSimplified}, {"product_us.gcf", Language::EnglishUs},
        {"eu.gcf", Language::Japanese},      {"product_US.gcf", Language::Japanese},
        {"product_fr.gcf", Language::Japanese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gcf ? c.gcf : "(none)");
        EXPECT_EQ(ombrel(c.gcf).default_language(), c.language);
        RegionData europe_short = ombrel(c.gcf);
        europe_short.region = Region::Europe; // the short edition goes by its file, not its region
        EXPECT_EQ(europe_short.default_language(), c.language);
    }
}

TEST(Region, LanguagesPagesFilesAndCourses) {
    RegionData japan;
    japan.region = Region::Japan;
    RegionData europe;
    europe.region = Region::Europe;
    EXPECT_EQ(RegionData{}.languages(), langs({1}));
    EXPECT_EQ(japan.languages(), langs({0}));
    EXPECT_EQ(europe.languages(), langs({2, 3, 4, 5, 6}));
    // The short edition's list also follows the file ending, and its first entry need not be the
    // lowest number: here 10 comes before 1.
    EXPECT_EQ(ombrel("p_tw.gcf").languages(), langs({10, 1}));
    EXPECT_EQ(ombrel("p_eu.gcf").languages(), langs({2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ombrel("p_kr.gcf").languages(), langs({8}));
    EXPECT_EQ(ombrel(nullptr).languages(), langs({0}));

    EXPECT_EQ(ombrel("p_tw.gcf").language_page(), "root_tw");
    EXPECT_EQ(ombrel("p_cn.gcf").language_page(), "root");
    EXPECT_EQ(RegionData{}.language_page(), "root");

    EXPECT_EQ(RegionData{}.db_suffix(), "_us");
    EXPECT_EQ(japan.db_suffix(), "");
    EXPECT_EQ(europe.db_suffix(), "_eu");
    RegionData custom = europe;
    // An empty db overrides the region's "_eu", so the suffix is empty instead of falling back.
    custom.db = "";
    custom.gcf = "g.gcf";
    EXPECT_EQ(custom.db_suffix(), "");
    EXPECT_EQ(custom.gcf_path(), "g.gcf");
    EXPECT_EQ(europe.gcf_path(), "gameconf/product_eu.gcf");
    EXPECT_EQ(japan.gcf_path(), "gameconf/product.gcf");
    EXPECT_EQ(RegionData{}.gcf_path(), "gameconf/product.gcf");

    // The full Japanese game has no language folder, whatever language is asked for, while the
    // short edition in the same region uses JP. Elsewhere the language picks the folder: US and UK
    // have their own, and the others tried here share EU.
    EXPECT_EQ(japan.course_path("tokyo", Language::EnglishUs), "courses/tokyo");
    RegionData japan_short = ombrel(nullptr);
    japan_short.region = Region::Japan;
    EXPECT_EQ(japan_short.course_path("tokyo", Language::Japanese), "courses/JP/tokyo");
    EXPECT_EQ(europe.course_path("a", Language::EnglishUs), "courses/US/a");
    EXPECT_EQ(europe.course_path("a", Language::EnglishUk), "courses/UK/a");
    EXPECT_EQ(europe.course_path("a", Language::French), "courses/EU/a");
    EXPECT_EQ(RegionData{}.course_path("a", Language::ChineseTraditional), "courses/EU/a");
}

TEST(Region, PlayableAndChosenLanguages) {
    RegionData europe;
    europe.region = Region::Europe;
    auto only = [](std::vector<Language> set) {
        // The set is captured by value, so the predicate stays valid after the temporary list it
        // was made from is gone.
        return [set](Language l) { return std::find(set.begin(), set.end(), l) != set.end(); };
    };
    // The region's own languages, 2 to 6 here, come first: of 6, 4 and 9 only 4 and 6 are
    // returned, in the region's order. When none of its own is available, as in the next check,
    // the others are offered instead, with 1 ahead of 0, 8 and 10.
    EXPECT_EQ(torv::playable_languages(europe, only(langs({6, 4, 9}))), langs({4, 6}));
    EXPECT_EQ(torv::playable_languages(europe, only(langs({10, 0, 8, 1}))), langs({1, 0, 8, 10}));
    EXPECT_TRUE(torv::playable_languages(europe, only({})).empty());

    auto available = langs({3, 4});
    // The wanted language wins if it is available, then the region's default if that is, then the
    // first in the list. With nothing available the default is returned anyway, so the result is
    // always a language but not always an available one.
    EXPECT_EQ(torv::choose_language(europe, available, Language::German), Language::German);
    EXPECT_EQ(torv::choose_language(europe, available, Language::Italian), Language::French);
    EXPECT_EQ(torv::choose_language(europe, langs({4, 2}), std::nullopt), Language::EnglishUk);
    EXPECT_EQ(torv::choose_language(europe, {}, Language::German), Language::EnglishUk);
}

TEST(Region, UnitsMoneyAndEurope) {
    // Only language 1 uses mph and foot-pounds, and power is scaled exactly where the label is not
    // PS.
    struct Case {
        int language;
        bool mph;
        const char* label;
        bool scaled;
        bool ft_lb;
    } cases[] = {
        {0, false, "PS", false, false}, {1, true, "HP", true, true},   {2, false, "BHP", true, false},
        {3, false, "CV", true, false},  {4, false, "PS", false, false}, {5, false, "BHP", true, false},
        {6, false, "BHP", true, false}, {7, false, "CV", true, false},  {8, false, "PS", false, false},
        {9, false, "PS", false, false}, {10, false, "PS", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        auto units = torv::language_units(static_cast<Language>(c.language));
        EXPECT_EQ(units.mph, c.mph);
        EXPECT_EQ(units.power_label, c.label);
        EXPECT_EQ(units.power_scaled, c.scaled);
        EXPECT_EQ(units.torque_ft_lb, c.ft_lb);
        EXPECT_EQ(torv::money_scale(static_cast<Language>(c.language)), c.language == 0 ? 100 : 1);
        // Everything above 1 counts as European, including 8, 9 and 10, so this is not a test for
        // the European region's own list.
        EXPECT_EQ(torv::is_european(static_cast<Language>(c.language)), c.language > 1);
    }
}

TEST(Region, SpeedUnitOverride) {
    // True means mph and false km/h; no value means the text was not understood. Case and
    // surrounding spaces are ignored, but a tab or a space inside the unit is not.
    struct Case {
        const char* text;
        std::optional<bool> unit;
    } cases[] = {
        {" MPH ", true}, {"mph", true}, {"km/h", false}, {"KMH", false}, {"  km/h", false},
        {"km / h", std::nullopt}, {"\tmph", std::nullopt}, {"", std::nullopt}, {"kph", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::parse_speed_unit(c.text), c.unit) << '"' << c.text << '"';
    // Expects that nothing earlier in the process has set the override.
    EXPECT_FALSE(torv::speed_unit());
    torv::set_speed_unit(true);
    EXPECT_EQ(torv::speed_unit(), true);
    torv::set_speed_unit(false);
    EXPECT_EQ(torv::speed_unit(), false);
    // Clears the override again, so tests that run later in the same process do not inherit it.
    torv::set_speed_unit(std::nullopt);
    EXPECT_FALSE(torv::speed_unit());
}

TEST(Region, ShortSerial) {
    // Each underscore becomes a hyphen and each full stop is dropped, wherever they stand, so
    // "._._" becomes "--".
    struct Case {
        const char* serial;
        const char* shortened;
    } cases[] = {{"ABCD_123.45", "ABCD-12345"}, {"ABCD12345", "ABCD12345"}, {"", ""}, {"._._", "--"},
                 {"a.b_c", "ab-c"}};
    for (const Case& c : cases) EXPECT_EQ(torv::short_serial(c.serial), c.shortened);
}

} // namespace
