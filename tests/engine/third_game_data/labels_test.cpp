/*
 * Checks how labels, car choices and file names change with the player's language. The tests cover
 * the label of a prize car, whether a dealer shows a maker, the car and colour of a licence event,
 * the path of a demo replay and the place of a colour's name. The licence tests use a fixture that
 * builds a small database with one car not sold in the UK and one that is. The others call plain
 * functions, and the replay test passes in a stub for the file check.
 */
#include "engine/third_game_data/labels.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelv::test::ThirdCarDatabaseBuilder;
using kelv::test::ThirdCarRecord;
using kelv::test::ThirdEventRecord;
using torv::data::TableId;
using torv::text::Language;

// Raw numbers let the cases walk through the languages and also try 200, far past the others,
// which must leave the label alone.
Language lang(int n) { return static_cast<Language>(n); }

// Only whole labels match: a trailing blank, a capital S or a missing digit leaves the text as it
// is. The market letter goes in front of the year, so s2000_99_ext becomes s2000_a_99_ext for
// language 1 and s2000_e_99_ext for 6. Languages 2 to 6 share the e form, while 0 and 7 to 10 keep
// the plain label.
TEST(PrizeCarLabel, FollowsTheMarket) {
    struct Case {
        const char* label;
        int language;
        const char* expected; // nullptr: unchanged
    };
    const std::vector<Case> cases = {
        {"opel_speedster_00", 1, nullptr},
        {"opel_speedster_00", 2, "vauxhall_vx220_00"},
        {"opel_astra_race_00", 2, "vauxhall_astra_race_00"},
        {"opel_astra_race_00", 3, nullptr},
        {"opel_calibra_race_95", 2, "vauxhall_calibra_race_95"},
        {"viper_gtsr_oreca_00", 1, "dodge_viper_gtsr_oreca_00"},
        {"viper_gtsr_oreca_00", 2, nullptr},
        {"s2000_99", 0, nullptr},
        {"s2000_99", 1, "s2000_a_99"},
        {"s2000_99", 2, "s2000_e_99"},
        {"s2000_99", 3, "s2000_e_99"},
        {"s2000_99", 4, "s2000_e_99"},
        {"s2000_99", 5, "s2000_e_99"},
        {"s2000_99", 6, "s2000_e_99"},
        {"s2000_99", 7, nullptr},
        {"s2000_99", 8, nullptr},
        {"s2000_99", 9, nullptr},
        {"s2000_99", 10, nullptr},
        {"s2000_99_ext", 1, "s2000_a_99_ext"},
        {"s2000_99_ext", 6, "s2000_e_99_ext"},
        {"s2000_99_ext", 0, nullptr},
        {"S2000_99", 1, nullptr},
        {"s2000_99 ", 1, nullptr},
        {"s2000_9", 1, nullptr},
        {"", 2, nullptr},
        {"s2000_99", 200, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check below proves that the flag is
        // written in both outcomes, also when nothing is replaced.
        bool replaced = !c.expected;
        const std::string got = torv::data::prize_car_label(c.label, lang(c.language), &replaced);
        EXPECT_EQ(got, c.expected ? c.expected : c.label) << c.label << " " << c.language;
        EXPECT_EQ(replaced, c.expected != nullptr) << c.label << " " << c.language;
    }
    // The flag is optional: it can be left out or passed as null.
    EXPECT_EQ(torv::data::prize_car_label("s2000_99", Language::German), "s2000_e_99");
    EXPECT_EQ(torv::data::prize_car_label("other", Language::German, nullptr), "other");
}

// Of the two names opel and vauxhall just one is listed per language. The match keeps case, so
// Opel with a capital stays listed in the UK, and a maker outside the pair is listed as usual.
TEST(DealerItemListed, OneMakerUnderAnotherNameInTheUk) {
    EXPECT_TRUE(torv::data::dealer_item_listed("opel", Language::EnglishUs));
    EXPECT_FALSE(torv::data::dealer_item_listed("opel", Language::EnglishUk));
    EXPECT_FALSE(torv::data::dealer_item_listed("vauxhall", Language::EnglishUs));
    EXPECT_TRUE(torv::data::dealer_item_listed("vauxhall", Language::EnglishUk));
    EXPECT_FALSE(torv::data::dealer_item_listed("vauxhall", Language::Japanese));
    EXPECT_TRUE(torv::data::dealer_item_listed("Opel", Language::EnglishUk));
    EXPECT_TRUE(torv::data::dealer_item_listed("honda", Language::EnglishUk));
}

// A licence event with its first two cars; the UK does not sell "home_car" (region code 2).
class LicenseCar : public ::testing::Test {
protected:
    void SetUp() override {
        ThirdCarRecord home;
        home.label = "home_car";
        home.region = 2;
        builder.add_car_record(home);
        ThirdCarRecord sold;
        sold.label = "sold_car";
        builder.add_car_record(sold);
    }
    // Rebuilds the database from what the builder has gathered so far and returns the event held
    // in db. The next call replaces db, so a reference from an earlier call must be used before
    // then. Variants have to be added to the builder before this call to be found.
    const torv::data::Event& event(ThirdEventRecord e) {
        builder.add_event_record(e);
        db = builder.build();
        return *db.event(e.label);
    }
    ThirdCarDatabaseBuilder builder;
    torv::data::CarDatabase db;
};

TEST_F(LicenseCar, TheFirstCarWithItsColour) {
    const auto& e = event({.label = "lic_b1", .opponents = {"sold_car", "home_car"}, .colors = {7, 9}});
    for (Language l : {Language::EnglishUs, Language::EnglishUk, Language::Japanese}) {
        const auto car = torv::data::license_car(db, e, l);
        EXPECT_EQ(car.label, "sold_car");
        EXPECT_EQ(car.color, 7);
        EXPECT_EQ(car.substituted, 0);
    }
}

// The dash marks an empty slot. Label and colour then come from different slots: sold_car from the
// second, colour 4 still from the first, not the 9 beside sold_car. Filling the gap does not count
// as a substitution.
TEST_F(LicenseCar, AnEmptyFirstSlotTakesTheFirstListedCarAndKeepsItsColour) {
    const auto& e = event({.label = "lic_b2", .opponents = {"-", "sold_car"}, .colors = {4, 9}});
    const auto car = torv::data::license_car(db, e, Language::EnglishUs);
    EXPECT_EQ(car.label, "sold_car");
    EXPECT_EQ(car.color, 4);
    EXPECT_EQ(car.substituted, 0);
}

// The second slot holds a plain car without a variant record, so only its colour 5 is taken and
// the label stays.
TEST_F(LicenseCar, InTheUkACarNotSoldThereTakesTheSecondColour) {
    const auto& e = event({.label = "lic_b3", .opponents = {"home_car", "sold_car"}, .colors = {3, 5}});
    const auto uk = torv::data::license_car(db, e, Language::EnglishUk);
    EXPECT_EQ(uk.label, "home_car");
    EXPECT_EQ(uk.color, 5);
    EXPECT_EQ(uk.substituted, 0);
    // Elsewhere the car is sold: nothing changes.
    const auto us = torv::data::license_car(db, e, Language::EnglishUs);
    EXPECT_EQ(us.label, "home_car");
    EXPECT_EQ(us.color, 3);
}

// The variant record is what differs from the test before: label and colour now both come from the
// second slot, and substituted becomes 1.
TEST_F(LicenseCar, InTheUkASecondCarWithAVariantRecordReplacesIt) {
    builder.add_variant_record(TableId::car_variant, "uk_variant", "sold_car", {});
    const auto& e = event({.label = "lic_b4", .opponents = {"home_car", "uk_variant"}, .colors = {3, 5}});
    const auto uk = torv::data::license_car(db, e, Language::EnglishUk);
    EXPECT_EQ(uk.label, "uk_variant");
    EXPECT_EQ(uk.color, 5);
    EXPECT_EQ(uk.substituted, 1);
}

// The region check follows a variant to its car. home_variant counts as not sold in the UK through
// home_car; sold_variant counts as sold through sold_car and so keeps 3 although the second colour
// is 5. The second event is made only after the checks on the first, because making it replaces
// db.
TEST_F(LicenseCar, AVariantIsJudgedByItsCar) {
    builder.add_variant_record(TableId::car_variant, "home_variant", "home_car", {});
    builder.add_variant_record(TableId::car_variant, "sold_variant", "sold_car", {});
    // The second colour -1 leaves the first.
    const auto& e = event({.label = "lic_b5", .opponents = {"home_variant", "sold_car"}, .colors = {3, 0xFFFFFFFF}});
    const auto uk = torv::data::license_car(db, e, Language::EnglishUk);
    EXPECT_EQ(uk.label, "home_variant");
    EXPECT_EQ(uk.color, 3);
    EXPECT_EQ(uk.substituted, 0);
    const auto& sold = event({.label = "lic_b6", .opponents = {"sold_variant", "sold_car"}, .colors = {3, 5}});
    EXPECT_EQ(torv::data::license_car(db, sold, Language::EnglishUk).color, 3);
}

TEST_F(LicenseCar, ShortRowsReadTheirFallbacks) {
    const auto& full = event({.label = "lic_b7", .opponents = {"home_car", "sold_car"}, .colors = {3, 5}});
    struct Case {
        std::size_t size;
        const char* label;
        std::int32_t color;
    };
    // Without the first id the label is the first listed car; without the second colour the
    // first stays.
    const std::vector<Case> cases = {
        {0, "home_car", -1},  {23, "home_car", -1}, {24, "home_car", -1}, {31, "home_car", -1},
        {275, "home_car", -1}, {276, "home_car", 3}, {279, "home_car", 3}, {280, "home_car", 5},
    };
    // Only the raw record is cut; the copy keeps its parsed fields, which is why home_car is still
    // found at size 0. The colours come from the raw bytes: the first ends at byte 276 and the
    // second at 280, so 279 bytes still give 3 and 280 give 5.
    for (const Case& c : cases) {
        torv::data::Event e = full;
        e.record.resize(c.size);
        const auto car = torv::data::license_car(db, e, Language::EnglishUk);
        EXPECT_EQ(car.label, c.label) << c.size;
        EXPECT_EQ(car.color, c.color) << c.size;
    }
    torv::data::Event bare;
    const auto none = torv::data::license_car(db, bare, Language::EnglishUk);
    EXPECT_EQ(none.label, "");
    EXPECT_EQ(none.color, -1);
    EXPECT_EQ(none.substituted, 0);
}

// The file check is asked only where a variant can apply, for L0S0001 in the UK. A no falls back
// to the plain path without asking about that one, and an empty function counts as a yes.
// demo_replay_name adds the suffix without a check.
TEST(DemoReplay, TheUkVariantWhenItsFileIsThere) {
    std::vector<std::string> asked;
    const auto answer = [&](bool value) {
        // The list is captured by reference so that the calls land in the test's own asked; value
        // is copied because the parameter is gone once answer returns.
        return std::function<bool(const std::string&)>([&asked, value](const std::string& path) {
            asked.push_back(path);
            return value;
        });
    };
    EXPECT_EQ(torv::data::demo_replay_path("L0S0001", Language::EnglishUk, answer(true)), "demo/L0S0001_uk");
    EXPECT_EQ(torv::data::demo_replay_path("L0S0001", Language::EnglishUk, answer(false)), "demo/L0S0001");
    EXPECT_EQ(asked, (std::vector<std::string>{"demo/L0S0001_uk", "demo/L0S0001_uk"}));
    EXPECT_EQ(torv::data::demo_replay_path("L0S0001", Language::EnglishUk, {}), "demo/L0S0001_uk");
    asked.clear();
    EXPECT_EQ(torv::data::demo_replay_path("L0S0001", Language::EnglishUs, answer(true)), "demo/L0S0001");
    EXPECT_EQ(torv::data::demo_replay_path("L0S0002", Language::EnglishUk, answer(true)), "demo/L0S0002");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(torv::data::demo_replay_name("L0S0001", Language::EnglishUk), "L0S0001_uk");
    EXPECT_EQ(torv::data::demo_replay_name("L0S0001", Language::French), "L0S0001");
}

TEST(ColorNameField, JapaneseNamesLieFurther) {
    EXPECT_EQ(torv::data::color_name_field(Language::Japanese), 8u);
    EXPECT_EQ(torv::data::color_name_field(Language::EnglishUs), 4u);
    EXPECT_EQ(torv::data::color_name_field(Language::ChineseTraditional), 4u);
}

} // namespace
