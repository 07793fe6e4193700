#include "game/db/mod_car_set.h"

#include <gtest/gtest.h>

namespace kelv::db {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A race file: count, 4 bytes, then (id, table, 8 more bytes) entries.
Bytes race_file(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    Bytes out;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(count);
    put(0xAABBCCDD);
    for (auto [id, table] : entries) {
        put(id);
        put(table);
        put(0);
        put(1);
    }
    return out;
}

ModCars car(const std::string& label, const std::string& path, std::uint32_t id) {
    ModCars set;
    set.statuses.push_back({"m1", path, label, "", "", "", {}});
    set.defs[label].label = label;
    set.defs[label].path = path;
    set.added_rows["ENGINE"].push_back({id, bytes_of("E")});
    set.added_rows["ENEMY_CARS"].push_back({id + 1, bytes_of("O")});
    set.added_labels["GENERIC_CAR"].push_back({label, id});
    set.car_files[id] = bytes_of("parts");
    auto& owned = set.owned[label];
    owned.rows["ENGINE"] = {id};
    owned.rows["ENEMY_CARS"] = {id + 1};
    owned.labels["GENERIC_CAR"] = {label};
    owned.variation_ids = {id + 2};
    owned.car_ids = {id};
    owned.opponent_ids = {id + 1};
    return set;
}

TEST(ModCars, RemoveTakesOutWhatTheCarsAdded) {
    ModCars set = car("a", "mods/m1/cars/a.ini", 100);
    set.merge(car("b", "mods/m1/cars/b.ini", 200));
    set.statuses.push_back({"m1", "mods/m1/cars/c.ini", "c", "", "", "no donor", {}});
    // Count 5 with three entries: the missing ones are dropped.
    set.race_files[9] = race_file(5, {{101, 38}, {201, 38}, {101, 37}});
    ModCars::Removed removed = set.remove({"mods/m1/cars/a.ini", "mods/m1/cars/c.ini"});
    EXPECT_EQ(removed.cars, std::vector<std::string>{"a"});
    EXPECT_EQ(removed.rows["ENGINE"], std::set<std::uint32_t>{100});
    EXPECT_EQ(removed.rows["VARIATION"], std::set<std::uint32_t>{102});
    EXPECT_EQ(removed.labels["GENERIC_CAR"], std::set<std::string>{"a"});
    EXPECT_EQ(set.labels(), std::vector<std::string>{"b"});
    EXPECT_EQ(set.def("a"), nullptr);
    EXPECT_NE(set.def("b"), nullptr);
    EXPECT_EQ(set.car_file(100), std::nullopt);
    EXPECT_EQ(set.car_file(200), bytes_of("parts"));
    ASSERT_EQ(set.added_rows["ENGINE"].size(), 1u);
    EXPECT_EQ(set.added_rows["ENGINE"][0].first, 200u);
    EXPECT_EQ(set.race_files[9], race_file(2, {{201, 38}, {101, 37}}));
    EXPECT_EQ(set.statuses.size(), 1u);
}

TEST(ModCars, ExtendsTablesLabelsAndPoolsOfTheirSize) {
    ModCars set = car("a", "mods/m1/cars/a.ini", 100);
    set.added_rows["VARIATION"].push_back({7, bytes_of("paint")});
    set.added_strings["american_StrDB"] = {"Mod name"};
    set.pool_sizes["american_StrDB"] = 2;

    Table variation = Table::make(0, 3, {5, 7}, bytes_of("xxxyyy"));
    set.extend("VARIATIONamerican", variation);
    EXPECT_EQ(variation.ids, (std::vector<std::uint32_t>{5, 7, 7}));
    EXPECT_EQ(Bytes(variation.bytes.begin() + 6, variation.bytes.end()), bytes_of("pai"));

    Labels labels;
    labels.entries = {{"disc", 1}};
    set.extend("GENERIC_CAR", labels);
    EXPECT_EQ(labels.id("a"), 100u);

    Strings pool{{"one", "two"}};
    set.extend("american_StrDB", pool);
    set.extend("american_StrDB", pool);
    EXPECT_EQ(pool.texts, (std::vector<std::string>{"one", "two", "Mod name"}));
}

TEST(ModCars, MergeKeepsPoolNumberingConsistent) {
    ModCars set;
    set.added_strings["p"] = {"a"};
    set.pool_sizes["p"] = 10;
    ModCars fits;
    fits.added_strings["p"] = {"b"};
    fits.pool_sizes["p"] = 11;
    set.merge(std::move(fits));
    ModCars stale;
    stale.added_strings["p"] = {"c"};
    stale.pool_sizes["p"] = 10;
    set.merge(std::move(stale));
    EXPECT_EQ(set.added_strings["p"], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(set.pool_sizes["p"], 10u);
}

TEST(ModCars, PicturesOfModCars) {
    ModCars set;
    ModCarDef& d = set.defs["mycar"];
    d.label = "mycar";
    d.path = "mods/m1/cars/mycar.ini";
    d.donor = "donor_car";
    d.picture = "pict.png";
    d.logo = "/abs/logo.png";
    EXPECT_EQ(set.picture("image/piece/car_pict/mycar.png"),
              (ModPicture{"image/piece/car_pict/donor_car.png", "mods/m1/pict.png"}));
    EXPECT_EQ(set.picture("//piece/car_mini/mycar.img"), (ModPicture{"piece/car_mini/donor_car.img", ""}));
    EXPECT_EQ(set.picture("piece/car_logo/mycar.img"), (ModPicture{"", "/abs/logo.png"}));
    d.model = "model_car";
    EXPECT_EQ(set.picture("piece/car_pict/mycar.img")->first, "piece/car_pict/model_car.img");
    d.imported = true;
    EXPECT_EQ(set.picture("piece/car_pict/mycar.img")->first, "piece/car_pict/mycar.img");
    EXPECT_EQ(set.picture("piece/car_pict/mycar.png"), std::nullopt);
    EXPECT_EQ(set.picture("piece/other/mycar.img"), std::nullopt);
    EXPECT_EQ(set.picture("piece/car_pict/nobody.img"), std::nullopt);
}

TEST(ModMakers, PicturesStayInTheModFolder) {
    ModMakers makers;
    makers.defs.push_back({.key = "acme", .name = "Acme", .icon = "../icon.png", .logo = "logo.png", .mod = "m1", .path = "mods/m1/makers/acme.ini"});
    EXPECT_EQ(makers.picture("piece/tuneshop_logo/acme.img"), (ModPicture{"", "mods/m1/logo.png"}));
    EXPECT_EQ(makers.picture("image/piece/tuner_logo2/acme.png"), (ModPicture{"", ""}));
    EXPECT_EQ(makers.picture("piece/car_pict/acme.img"), std::nullopt);
    EXPECT_EQ(makers.picture("piece/tuner_logo/other.img"), std::nullopt);
}

TEST(ModMakers, PicturesByTheMenusPaths) {
    ModMakers makers;
    makers.defs.push_back({.key = "abc", .name = "Abc", .icon = "icon.png", .logo = "logo.png", .path = "mods/m1/makers/abc.ini"});
    makers.defs.push_back({.key = "nologo", .name = "No Logo", .path = "mods/m2\\makers\\nologo.ini"});
    struct Case {
        const char* path;
        std::optional<ModPicture> picture;
    };
    for (const Case& c : {Case{"image/piece/tuner_logo/abc.png", ModPicture{"", "mods/m1/logo.png"}},
                          Case{"piece/tuner_logo/abc.img", ModPicture{"", "mods/m1/logo.png"}},
                          Case{"piece/tuner_logo2/abc.img", ModPicture{"", "mods/m1/icon.png"}},
                          Case{"image/piece/tuner_logo/abc.img", std::nullopt},
                          Case{"piece/tuner_logo/abc.png", std::nullopt},
                          Case{"piece/tuner_logo/ABC.img", std::nullopt},
                          Case{"piece/tuner_logo/nologo.img", ModPicture{"", ""}},
                          Case{"piece/tuner_logo", std::nullopt}, Case{"piece/.img", std::nullopt}})
        EXPECT_EQ(makers.picture(c.path), c.picture) << c.path;
}

TEST(ModMakers, LooseNames) {
    ModMakers makers;
    makers.defs.push_back({.key = "first", .name = "Apex-Motor", .maker_number = 121});
    makers.defs.push_back({.key = "apex_tuned", .name = "Tuned House", .maker_number = 122});
    makers.defs.push_back({.key = "again", .name = "apex motor", .maker_number = 123});
    EXPECT_EQ(maker_match_key("  APEX_Motor.Co \t"), "apexmotorco");
    EXPECT_EQ(makers.named("Apex Motor"), &makers.defs[0]);
    EXPECT_EQ(makers.named("\tAPEX_MOTOR "), &makers.defs[0]);
    EXPECT_EQ(makers.named("Apex Tuned"), &makers.defs[1]);
    EXPECT_EQ(makers.named("tuned-house"), &makers.defs[1]);
    EXPECT_EQ(makers.named("Apex Moto"), nullptr);
    EXPECT_EQ(makers.named("Apex Motors"), nullptr);
    EXPECT_EQ(makers.named(" - "), nullptr);
    EXPECT_EQ(makers.named(""), nullptr);
    EXPECT_EQ(makers.by_maker(123), &makers.defs[2]);
    EXPECT_EQ(makers.by_maker(-1), nullptr);
    EXPECT_EQ(makers.by_key("apex_tuned"), &makers.defs[1]);
    EXPECT_EQ(makers.by_key("Apex_Tuned"), nullptr);
}

TEST(ModCars, ADefaultSetIsEmptyAndCopiesStandAlone) {
    const ModCars empty;
    EXPECT_TRUE(empty.statuses.empty() && empty.defs.empty() && empty.added_rows.empty() && empty.added_labels.empty() &&
                empty.added_strings.empty() && empty.pool_sizes.empty() && empty.paint_groups.empty() &&
                empty.car_files.empty() && empty.race_files.empty() && empty.owned.empty());
    ModCars set = car("mycar", "mods/m1/cars/mycar.ini", 100);
    set.paint_groups.push_back({.variation_index = 4, .variation_id = 100, .colours = {1, 2, 3}});
    ModCars copy = set;
    copy.added_rows["ENGINE"].push_back({7, bytes_of("X")});
    copy.paint_groups.push_back({.variation_id = 8});
    copy.paint_groups[0].colours.push_back(4);
    EXPECT_EQ(set.added_rows["ENGINE"].size(), 1u);
    ASSERT_EQ(set.paint_groups.size(), 1u);
    EXPECT_EQ(set.paint_groups[0].colours, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ModCars, PaintGroupsFollowMergeAndRemove) {
    ModCars set = car("one", "mods/m1/cars/one.ini", 100);
    set.owned["one"].variation_ids = {100};
    set.paint_groups.push_back({.variation_id = 100});
    ModCars more = car("two", "mods/m1/cars/two.ini", 200);
    more.owned["two"].variation_ids = {200};
    more.paint_groups.push_back({.variation_id = 200});
    set.merge(std::move(more));
    ASSERT_EQ(set.paint_groups.size(), 2u);
    set.remove({"mods/m1/cars/one.ini"});
    ASSERT_EQ(set.paint_groups.size(), 1u);
    EXPECT_EQ(set.paint_groups[0].variation_id, 200u);
}

TEST(ModCarDef, FolderDropsALastCarsFolder) {
    for (const auto& [path, folder] : std::vector<std::pair<std::string, std::string>>{
             {"mods/m1/cars/a.ini", "mods/m1/"}, {"mods\\m1\\cars\\a.ini", "mods\\m1\\"},
             {"mods/m1/cars\\a.ini", "mods/m1/"}, {"mods/m1/a.ini", "mods/m1/"}, {"mods/cars/m1/a.ini", "mods/cars/m1/"},
             {"a.ini", ""}}) {
        ModCarDef d;
        d.path = path;
        EXPECT_EQ(d.folder(), folder) << path;
    }
}

TEST(ModCarDef, ModelPathTakesTheFirstNamedFileOfItsUse) {
    ModCarDef d;
    d.path = "mods/m1/cars/mycar.ini";
    EXPECT_EQ(d.model_path(true, 0), "");
    EXPECT_EQ(d.model_path(false, 0), "");
    d.model_times[2] = "night.glb";
    EXPECT_EQ(d.model_path(false, 7), "mods/m1/night.glb");
    EXPECT_EQ(d.model_path(true, 0), "mods/m1/night.glb");
    d.model_race = "race.glb";
    EXPECT_EQ(d.model_path(false, 7), "mods/m1/night.glb");
    EXPECT_EQ(d.model_path(false, 0), "mods/m1/race.glb");
    EXPECT_EQ(d.model_path(false, -3), "mods/m1/race.glb");
    EXPECT_EQ(d.model_path(true, 2), "mods/m1/race.glb");
    d.model_file = "all.glb";
    EXPECT_EQ(d.model_path(true, 0), "mods/m1/all.glb");
    d.model_menu = "menu.glb";
    EXPECT_EQ(d.model_path(true, 0), "mods/m1/menu.glb");
    EXPECT_EQ(d.model_path(false, 1), "mods/m1/race.glb");
    // Only the menu file left for a race: it is the last choice.
    ModCarDef menu_only;
    menu_only.path = d.path;
    menu_only.model_menu = "menu.glb";
    EXPECT_EQ(menu_only.model_path(false, 0), "mods/m1/menu.glb");
}

TEST(ModCarDef, AFirstFileThatLeavesTheFolderGivesNoPath) {
    ModCarDef d;
    d.path = "mods/m1/cars/mycar.ini";
    d.model_file = "good.glb";
    for (const char* bad : {"../x.glb", "/abs/x.glb", "sub/../../x.glb", "a..b.glb"}) {
        d.model_menu = bad;
        EXPECT_EQ(d.model_path(true, 0), "") << bad;
        EXPECT_EQ(d.model_path(false, 0), "mods/m1/good.glb") << bad;
    }
}

} // namespace
} // namespace kelv::db
