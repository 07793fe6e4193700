/*
 * Builds small menu flows in memory and checks what the catalogue reads out of them: dealer cars,
 * race series, licences and focus items. A page spec is a page name with items, and an item spec
 * is a label, an action and a target page, so links between pages are written as target names. The
 * first tests call Catalog::from_mbl directly, with or without a car database. The later ones go
 * through the loading functions, which take their files from an in-memory reader, run the shared
 * menu patch hook and write the maker countries into the database. Tests that set the hook clear
 * it again before they check results.
 */
#include "engine/third_game_career/catalog.h"

#include "engine/third_game_menus/menu_patches.h"
#include "tests/support/log_capture.h"
#include "tests/support/third_career_disc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelv::test::MblPageSpec;
using kelv::test::mbl_file;
using torv::game::Catalog;
using torv::menu::MblFile;

// The specs are written out as file bytes and parsed back, so the tests work on a file that has
// been through the real parser.
MblFile flow(const std::vector<MblPageSpec>& pages) { return MblFile::parse(mbl_file(pages)); }

// A database of the cars with their makers.
torv::data::CarDatabase cars(const std::vector<std::pair<std::string, std::uint16_t>>& list) {
    kelv::test::ThirdCarDatabaseBuilder b;
    // Seeds count up from 1, one per car, so no two cars of a list are built from the same seed.
    std::uint32_t seed = 1;
    for (const auto& [label, maker] : list) {
        kelv::test::ThirdCarRecord record;
        record.label = label;
        record.maker = maker;
        // Only the parts of the built car are kept; label and maker come from the list, which is
        // what the lookups in these tests depend on.
        record.parts = kelv::test::add_full_third_car(b, seed++).parts;
        b.add_car_record(record);
    }
    return b.build();
}

TEST(Catalog, DealerLabelsLoseTheirUnderscoreOnlyForACarTheDatabaseKnows) {
    // The database holds skyline but not unknown, so _skyline loses its underscore and _unknown
    // keeps it. The item x has another action and gives no dealer car, hence two entries.
    const auto db = cars({{"skyline", 1}});
    const Catalog c = Catalog::from_mbl(
        flow({{"cd/dealer", {{"_skyline", "set_car_code", ""}, {"_unknown", "set_car_code", ""}, {"x", "other", ""}}}}), &db);
    ASSERT_EQ(c.dealer_cars.size(), 2u);
    EXPECT_EQ(c.dealer_cars[0].item, "_skyline");
    EXPECT_EQ(c.dealer_cars[0].car, "skyline");
    EXPECT_EQ(c.dealer_cars[0].page, "cd/dealer");
    EXPECT_EQ(c.dealer_cars[1].car, "_unknown");
    // A lookup accepts the item label as well as the car label. The addresses are compared, so the
    // result must point into dealer_cars and not at a copy.
    EXPECT_EQ(c.dealer_car("_skyline"), &c.dealer_cars[0]);
    EXPECT_EQ(c.dealer_car("skyline"), &c.dealer_cars[0]);
    // The second entry has _unknown both as item and as car, so the bare name matches neither.
    EXPECT_EQ(c.dealer_car("unknown"), nullptr);

    // Without a database every leading underscore goes.
    const Catalog bare = Catalog::from_mbl(flow({{"cd/dealer", {{"_unknown", "set_car_code", ""}}}}), nullptr);
    ASSERT_EQ(bare.dealer_cars.size(), 1u);
    EXPECT_EQ(bare.dealer_cars[0].car, "unknown");
}

TEST(Catalog, DealerPagesTakeTheCountryOfTheItemLeadingToThem) {
    // The country travels two links down: the item Japan leads to cd/jp, whose item A leads to
    // cd/maker_a, so a1 gets Japan. Nowhere points at a page that is not in the flow and must do
    // no harm.
    const Catalog c = Catalog::from_mbl(flow({{"cd/cd", {{"Japan", "", "cd/jp"}, {"Italy", "", "cd/it"}, {"Nowhere", "", "cd/none"}}},
                                              {"cd/jp", {{"A", "", "cd/maker_a"}}},
                                              {"cd/it", {{"B", "", "cd/maker_b"}}},
                                              {"cd/maker_a", {{"a1", "set_car_code", ""}}},
                                              {"cd/maker_b", {{"b1", "set_car_code", ""}}},
                                              {"cd/used", {{"u1", "set_car_code", ""}}}}),
                                        nullptr);
    ASSERT_EQ(c.dealer_cars.size(), 3u);
    EXPECT_EQ(c.dealer_cars[0].country, "Japan");
    EXPECT_EQ(c.dealer_cars[1].country, "Italy");
    // No item leads to cd/used, so its car is still listed but with an empty country.
    EXPECT_EQ(c.dealer_cars[2].country, "");
}

TEST(Catalog, SeriesPagesFollowTheNamingRules) {
    struct Case {
        const char* page;
        std::vector<kelv::test::MblItemSpec> items;
        bool series;
    };
    // Each case is a flow of a single page. Nine give no series, through their name or, for
    // r/beginner/champ, through holding just a championship item. The q page has the shape of the
    // accepted last one, but another first letter.
    const std::vector<Case> cases = {
        {"r/beginner/beginner", {{"E1", "set_race_code", ""}}, false},
        {"r/amateur/pro", {{"E1", "set_race_code", ""}}, false},
        {"r/pro_entry", {{"E1", "set_race_code", ""}}, false},
        {"r/pro/x_entry", {{"E1", "set_race_code", ""}}, false},
        {"r/x", {{"E1", "set_race_code", ""}}, false},
        {"r/beginner/dirt", {{"E1", "set_race_code", ""}}, false},
        {"r/beginner/endurance", {{"E1", "set_race_code", ""}}, false},
        {"r/beginner/champ", {{"C1", "set_race_code_champ", ""}}, false},
        {"q/beginner/sunday", {{"E1", "set_race_code", ""}}, false},
        {"r/beginner/sunday", {{"E1", "set_race_code", ""}, {"E2", "set_race_code", ""}}, true},
    };
    for (const Case& k : cases) {
        const Catalog c = Catalog::from_mbl(flow({{k.page, k.items}}), nullptr);
        EXPECT_EQ(c.series.size(), k.series ? 1u : 0u) << k.page;
    }
    // The title comes from the item that leads to the series page and has no action. Ignored leads
    // to the same page and comes later, but its action go keeps it from replacing Sunday Cup.
    const Catalog c = Catalog::from_mbl(
        flow({{"r/beginner/beginner", {{"Sunday Cup", "", "r/beginner/sunday"}, {"Ignored", "go", "r/beginner/sunday"}}},
              {"r/beginner/sunday",
               {{"E1", "set_race_code", ""}, {"C0", "set_race_code_champ", ""}, {"E2", "set_race_code", ""}, {"C1", "set_race_code_champ", ""}}}}),
        nullptr);
    ASSERT_EQ(c.series.size(), 1u);
    const auto& s = c.series[0];
    EXPECT_EQ(s.league, "beginner");
    EXPECT_EQ(s.page, "r/beginner/sunday");
    EXPECT_EQ(s.title, "Sunday Cup");
    // Events keep their page order with the championship items left out, and of two championship
    // items the later one stays: C1 replaces C0.
    EXPECT_EQ(s.events, (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(s.championship, "C1");
    EXPECT_EQ(c.series_for("E2"), &s);
    // The lookup goes by event code; a championship code finds no series.
    EXPECT_EQ(c.series_for("C1"), nullptr);
}

TEST(Catalog, AnEventOfTwoSeriesBelongsToTheLater) {
    // E2 stands on both pages. The lookup must return the second series for it, while E1, which is
    // on the first page alone, still finds the first.
    const Catalog c = Catalog::from_mbl(flow({{"r/pro/one", {{"E1", "set_race_code", ""}, {"E2", "set_race_code", ""}}},
                                              {"r/pro/two", {{"E2", "set_race_code", ""}}}}),
                                        nullptr);
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_EQ(c.series_for("E1"), &c.series[0]);
    EXPECT_EQ(c.series_for("E2"), &c.series[1]);
}

TEST(Catalog, LicencePagesAndFocusItems) {
    // The licence name is what follows lc/lc_, so lc/lcb is no licence page, and lc/lc_a gives
    // none because it has no tests. The item x between t2 and t3 is skipped without ending the
    // list.
    const Catalog c = Catalog::from_mbl(
        flow({{"lc/lc_b", {{"t1", "go_license", ""}, {"t2", "go_license", ""}, {"x", "other", ""}, {"t3", "go_license", ""}}},
              {"lc/lcb", {{"t1", "go_license", ""}}},
              {"lc/lc_a", {}},
              {"any/page", {{"first", "set_focus_parts", ""}, {"last", "set_focus_parts", ""}}}}),
        nullptr);
    ASSERT_EQ(c.licenses.size(), 1u);
    EXPECT_EQ(c.licenses[0].name, "b");
    EXPECT_EQ(c.licenses[0].tests, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(c.license("b"), &c.licenses[0]);
    EXPECT_EQ(c.license("a"), nullptr);
    // Focus items are read on any page, whatever its name. With two on one page the later one
    // overwrites the earlier.
    EXPECT_EQ(c.focus_parts.at("any/page"), "last");
}

TEST(Catalog, AMakerKeepsTheCountryOfItsFirstDealerCar) {
    // Maker 3 has a car under each country: a1 on the Japanese page and a2 on the German one. The
    // first listed, a1, decides.
    const auto db = cars({{"a1", 3}, {"a2", 3}, {"b1", 4}});
    // The car ghost is not in the database, so it has no maker to give a country to and must add
    // nothing to the map.
    const Catalog c = Catalog::from_mbl(flow({{"cd/cd", {{"Japan", "", "cd/jp"}, {"Germany", "", "cd/de"}}},
                                              {"cd/jp", {{"A", "", "cd/a"}}},
                                              {"cd/de", {{"B", "", "cd/b"}}},
                                              {"cd/a", {{"a1", "set_car_code", ""}, {"ghost", "set_car_code", ""}}},
                                              {"cd/b", {{"a2", "set_car_code", ""}, {"b1", "set_car_code", ""}}}}),
                                        &db);
    const auto map = torv::game::maker_countries(c, db);
    EXPECT_EQ(map, (std::map<std::uint16_t, std::string>{{3, "Japan"}, {4, "Germany"}}));
}

TEST(Catalog, LoadingMakerCountriesRunsThePatchHookAndKeepsTheMapOnFailure) {
    auto db = cars({{"a1", 3}});
    // A marker entry no load here could produce, so that a kept map and a replaced one can be told
    // apart.
    db.maker_countries() = {{9, "Old"}};
    kelv::test::ThirdFiles files;
    // The reader has no files yet, so the flow cannot be read at all. That is reported as false,
    // not thrown.
    EXPECT_FALSE(torv::game::load_maker_countries(kelv::test::third_files_reader(files), db));
    EXPECT_EQ(db.maker_countries().size(), 1u);

    // Forty bytes of filler are present but do not parse, which is a different failure from a
    // missing file and must leave a log line.
    files["menu/vx_mode.mbl"] = std::vector<std::uint8_t>(40, 0xEE);
    {
        kelv::test::LogCapture log;
        EXPECT_FALSE(torv::game::load_maker_countries(kelv::test::third_files_reader(files), db));
        EXPECT_TRUE(log.contains("vx mode: menu/vx_mode.mbl: not an mbl menu flow file"));
    }
    EXPECT_EQ(db.maker_countries(), (std::map<std::uint16_t, std::string>{{9, "Old"}}));

    // The page cd/a is empty in the file. The hook adds its car, so maker 3 can get Japan only if
    // the patch runs before the catalogue is built.
    files["menu/vx_mode.mbl"] = mbl_file({{"cd/cd", {{"Japan", "", "cd/jp"}}}, {"cd/jp", {{"A", "", "cd/a"}}}, {"cd/a", {}}});
    std::string seen;
    // A reference to the shared hook, not a copy: assigning to it changes what the loader calls.
    auto& hook = torv::menu::flow::menu_patches().mbl_patch;
    hook = [&](const std::string& name, const torv::VfsReadFn&, MblFile& file) {
        seen = name;
        file.pages.back().items.push_back({"a1", "", "", "set_car_code", "", 0, 0, {}});
    };
    const bool loaded = torv::game::load_maker_countries(kelv::test::third_files_reader(files), db);
    // Cleared before the checks, because the lambda refers to the local seen and must not outlive
    // this test.
    hook = nullptr;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(seen, "vx_mode");
    // The new map replaces the old one instead of being merged into it: maker 9 is gone.
    EXPECT_EQ(db.maker_countries(), (std::map<std::uint16_t, std::string>{{3, "Japan"}}));
}

// The career data's catalogue and the maker countries come from one pass over the flow's bytes:
// the hook's patched file gives both; bytes that do not parse throw and keep the map.
TEST(Catalog, TheCareerCatalogueGivesTheDatabaseItsMakerCountries) {
    auto db = cars({{"a1", 3}, {"b1", 4}});
    db.maker_countries() = {{9, "Old"}};
    const std::vector<std::uint8_t> bytes =
        mbl_file({{"cd/cd", {{"Japan", "", "cd/jp"}}}, {"cd/jp", {{"A", "", "cd/a"}}}, {"cd/a", {{"a1", "set_car_code", ""}}}});
    // Left empty on purpose: the flow has to come from the bytes passed in, not from the reader.
    kelv::test::ThirdFiles files;
    auto& hook = torv::menu::flow::menu_patches().mbl_patch;
    int calls = 0;
    hook = [&](const std::string&, const torv::VfsReadFn&, MblFile& file) {
        ++calls;
        // Goes onto the last page, cd/a, so b1 inherits Japan from the link to that page just as
        // a1 does.
        file.pages.back().items.push_back({"b1", "", "", "set_car_code", "", 0, 0, {}});
    };
    const Catalog c = torv::game::load_career_catalog(kelv::test::third_files_reader(files), bytes, db);
    hook = nullptr;
    // One call for both results: a second pass over the flow would run the hook again and count 2.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(c.dealer_cars.size(), 2u);
    EXPECT_EQ(c.dealer_cars[1].car, "b1");
    EXPECT_EQ(db.maker_countries(), (std::map<std::uint16_t, std::string>{{3, "Japan"}, {4, "Japan"}}));

    // The marker is put back because the successful load above replaced the map. Unlike
    // load_maker_countries, which returns false on the same bytes, this function throws.
    db.maker_countries() = {{9, "Old"}};
    EXPECT_THROW(torv::game::load_career_catalog(kelv::test::third_files_reader(files),
                                                 std::vector<std::uint8_t>(40, 0xEE), db),
                 std::exception);
    EXPECT_EQ(db.maker_countries(), (std::map<std::uint16_t, std::string>{{9, "Old"}}));
}

} // namespace
