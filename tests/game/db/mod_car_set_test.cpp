/*
 * Exercises the in-memory set of things that mods add to the game data: cars, makers, rows,
 * labels, strings, paints and race entries. Most ModCars tests fill a set by hand or with car(),
 * run merge, remove or extend on it, and compare the containers or the game table afterwards. What
 * a car may take away again is decided by its entry in owned, so tests of remove depend on owned
 * agreeing with the added rows and labels. The remaining tests cover lookups that turn a menu
 * path, a maker name or a mod file's path into a picture, maker or model file.
 */
#include "game/db/mod_car_set.h"

#include "engine/base/bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace kelv::db {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A race file: count, 4 bytes, then (id, table, 8 more bytes) entries.
Bytes race_file(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    Bytes out;
    // Appends to out, so the order of the put calls below is the order in the file.
    auto put = [&](std::uint32_t v) {
        torv::put_u32(out, v);
    };
    // The count is written as given and not taken from the entries, so a test can claim more
    // entries than follow.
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

// Builds a set holding one car, with ids derived from a single number: the engine row and car file
// use id, the opponent row id + 1 and the variation id + 2. Ids passed for different cars must lie
// at least three apart, as 100 and 200 do, or their rows would collide.
ModCars car(const std::string& label, const std::string& path, std::uint32_t id) {
    ModCars set;
    set.statuses.push_back({"m1", path, label, "", "", "", {}});
    set.defs[label].label = label;
    set.defs[label].path = path;
    set.added_rows["ENGINE"].push_back({id, bytes_of("E")});
    set.added_rows["ENEMY_CARS"].push_back({id + 1, bytes_of("O")});
    set.added_labels["GENERIC_CAR"].push_back({label, id});
    set.car_files[id] = bytes_of("parts");
    // Mirrors what was added above. remove works from these lists, so a row or label missing here
    // would stay in the set after its car is gone.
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
    // A car that failed to load: it has a status with an error but no definition and nothing
    // owned.
    set.statuses.push_back({"m1", "mods/m1/cars/c.ini", "c", "", "", "no donor", {}});
    // Count 5 with three entries: the missing ones are dropped.
    set.race_files[9] = race_file(5, {{101, 38}, {201, 38}, {101, 37}});
    // Under 8 bytes: no count to read, kept as it is.
    set.race_files[4] = {101, 0, 0, 0, 38, 0, 0};
    // Takes file paths, not labels. The failed car loses its status but is not reported in
    // removed.cars, as it never had a definition.
    ModCars::Removed removed = set.remove({"mods/m1/cars/a.ini", "mods/m1/cars/c.ini"});
    EXPECT_EQ(removed.cars, std::vector<std::string>{"a"});
    EXPECT_EQ(removed.rows["ENGINE"], std::set<std::uint32_t>{100});
    // 102 is reported although the car added no VARIATION row, because it comes from
    // variation_ids.
    EXPECT_EQ(removed.rows["VARIATION"], std::set<std::uint32_t>{102});
    EXPECT_EQ(removed.labels["GENERIC_CAR"], std::set<std::string>{"a"});
    EXPECT_EQ(set.labels(), std::vector<std::string>{"b"});
    EXPECT_EQ(set.def("a"), nullptr);
    EXPECT_NE(set.def("b"), nullptr);
    EXPECT_EQ(set.car_file(100), std::nullopt);
    EXPECT_EQ(set.car_file(200), bytes_of("parts"));
    // Stops the test before element 0 of an empty list would be read.
    ASSERT_EQ(set.added_rows["ENGINE"].size(), 1u);
    EXPECT_EQ(set.added_rows["ENGINE"][0].first, 200u);
    // Entry (101, 38) goes, as 101 is the removed car's opponent id. (101, 37) has the same id but
    // another table number and stays. The count is rewritten from the claimed 5 to the 2 entries
    // left.
    EXPECT_EQ(set.race_files[9], race_file(2, {{201, 38}, {101, 37}}));
    EXPECT_EQ(set.race_files[4], (Bytes{101, 0, 0, 0, 38, 0, 0}));
    // Of three statuses, those of a.ini and c.ini are gone.
    EXPECT_EQ(set.statuses.size(), 1u);
}

TEST(ModCars, ExtendsTablesLabelsAndPoolsOfTheirSize) {
    ModCars set = car("a", "mods/m1/cars/a.ini", 100);
    set.added_rows["VARIATIONamerican"].push_back({7, bytes_of("paint")});
    set.added_strings["american_StrDB"] = {"Mod name"};
    // The number of strings the pool must have for the added ones to fit its numbering.
    set.pool_sizes["american_StrDB"] = 2;

    Table variation = Table::make(0, 3, {5, 7}, bytes_of("xxxyyy"));
    // An added row is cut to the table's row size, so "paint" becomes "pai" at 3 bytes. It is
    // appended even though id 7 is already present; the older row is not replaced.
    set.extend("VARIATIONamerican", variation);
    EXPECT_EQ(variation.ids, (std::vector<std::uint32_t>{5, 7, 7}));
    EXPECT_EQ(Bytes(variation.bytes.begin() + 6, variation.bytes.end()), bytes_of("pai"));

    Labels labels;
    labels.entries = {{"disc", 1}};
    set.extend("GENERIC_CAR", labels);
    EXPECT_EQ(labels.id("a"), 100u);

    Strings pool{{"one", "two"}};
    set.extend("american_StrDB", pool);
    // The second call changes nothing: the pool now has three strings, not the two the set was
    // made for. This keeps a pool from being extended twice.
    set.extend("american_StrDB", pool);
    EXPECT_EQ(pool.texts, (std::vector<std::string>{"one", "two", "Mod name"}));
}

float f32_at(const Bytes& row, std::size_t at) { return torv::ByteView(row).f32(at); }

// The inverse of f32_at: the float's bits, lowest byte first.
Bytes f32_bytes(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 24)};
}

// A VARIATION table of 52-byte rows: the body's two paints under id 20 (bytes 0..3 its row
// number, floats 10.5, 2.5, 3.0, 4.0 at 16..28, colour bytes 36..51 of 0xEE), one other row.
Table variation_table() {
    Bytes bytes;
    std::vector<std::uint32_t> ids;
    // Id 20 appears twice in a row, which gives the body two paints at row indexes 1 and 2.
    for (std::uint32_t id : {10u, 20u, 20u, 30u}) {
        Bytes row(52, 0xEE);
        // ids has not grown yet, so its size is the index of the row being built; the push_back
        // has to come after this.
        row[0] = static_cast<std::uint8_t>(ids.size());
        // Bytes 1 to 15 hold their own offset, which makes a shifted copy visible.
        for (std::size_t k = 1; k < 16; ++k) row[k] = static_cast<std::uint8_t>(k);
        std::size_t at = 16;
        for (float v : {10.5f, 2.5f, 3.0f, 4.0f}) {
            const Bytes f = f32_bytes(v);
            std::copy(f.begin(), f.end(), row.begin() + static_cast<std::ptrdiff_t>(at));
            at += 4;
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
        ids.push_back(id);
    }
    return Table::make(0, 52, ids, bytes);
}

TEST(ModCars, ACarWithoutPaintsTakesEveryBodyRowScaled) {
    ModCars set;
    // No colours are given, so the group copies the body's rows instead of making painted ones.
    // The scales belong to the four floats from offset 16 in order.
    set.paint_groups.push_back({.variation_index = 20, .variation_id = 700, .scale = {1.0f, 3.0f, 0.5f, 1.25f},
                                .frontal_area = 2.25f, .has_frontal_area = true});
    Table table = variation_table();
    // A copy taken before extend, to compare the new rows with their sources.
    const Table disc = table;
    set.extend("VARIATIONbritish", table);
    ASSERT_EQ(table.ids, (std::vector<std::uint32_t>{10, 20, 20, 30, 700, 700}));
    for (std::size_t k = 0; k < 2; ++k) {
        // Rows 1 and 2 are the body's and rows 4 and 5 the copies made from them, in the same
        // order.
        const auto source = disc.at(1 + k);
        const auto made = table.at(4 + k);
        Bytes row(made.begin(), made.end());
        // The body row's own bytes, but for the scaled floats (halves away from zero) and the area.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 16), Bytes(source.begin(), source.begin() + 16)) << k;
        // The products are 10.5, 7.5, 1.5 and 5. The first one tells the rounding rules apart:
        // halves away from zero give 11, halves to even would give 10.
        EXPECT_EQ(f32_at(row, 16), 11.0f);
        EXPECT_EQ(f32_at(row, 20), 8.0f);
        EXPECT_EQ(f32_at(row, 24), 2.0f);
        EXPECT_EQ(f32_at(row, 28), 5.0f);
        EXPECT_EQ(f32_at(row, 32), 2.25f);
        EXPECT_EQ(Bytes(row.begin() + 36, row.end()), Bytes(source.begin() + 36, source.end())) << k;
    }
    // Other tables gain nothing from the group.
    Table engine = variation_table();
    // The same rows, with id 20 among them, under a name that does not begin with VARIATION.
    set.extend("ENGINE", engine);
    EXPECT_EQ(engine.size(), 4u);
}

TEST(ModCars, ACarWithThreePaintsGetsThreeNumberedColouredRows) {
    ModCars set;
    // Colours come in threes, so nine bytes make three paints. Only two names are given for this
    // language, which leaves the third paint without one.
    set.paint_groups.push_back({.variation_index = 20, .variation_id = 700, .scale = {1.0f, 1.0f, 1.0f, 1.0f},
                                .colours = {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                .paint_names = {{"VARIATIONamerican", {40, 41}}}});
    // A group whose body has no rows in the table makes none.
    set.paint_groups.push_back({.variation_index = 99, .variation_id = 800, .colours = {1, 2, 3}});
    Table table = variation_table();
    const Table disc = table;
    set.extend("VARIATIONamerican", table);
    ASSERT_EQ(table.ids, (std::vector<std::uint32_t>{10, 20, 20, 30, 700, 700, 700}));
    // Each painted row starts from the body's first row; the second row of id 20 is not used.
    const auto first = disc.at(1);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto made = table.at(4 + k);
        Bytes row(made.begin(), made.end());
        Bytes expected(first.begin(), first.end());
        // Bytes 4 to 7 are the paint's number, counted from 1.
        expected[4] = static_cast<std::uint8_t>(k + 1);
        expected[5] = expected[6] = expected[7] = 0;
        // Bytes 12 to 15 take the paint's name number, 40 or 41. The third paint has none, so it
        // keeps the body's bytes there.
        if (k < 2) {
            expected[12] = static_cast<std::uint8_t>(40 + k);
            expected[13] = expected[14] = expected[15] = 0;
        }
        // The floats are rounded even at a scale of 1.
        std::size_t at = 16;
        for (float v : {11.0f, 3.0f, 3.0f, 4.0f}) {
            const Bytes f = f32_bytes(v);
            std::copy(f.begin(), f.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
            at += 4;
        }
        // The 16 bytes from offset 36 are cleared and then hold the paint's three colour bytes and
        // a 1; the second paint gets 4, 5, 6, 1. Bytes 32 to 35 stay 0xEE, as this group sets no
        // frontal area.
        std::fill(expected.begin() + 36, expected.end(), 0);
        expected[36] = static_cast<std::uint8_t>(3 * k + 1);
        expected[37] = static_cast<std::uint8_t>(3 * k + 2);
        expected[38] = static_cast<std::uint8_t>(3 * k + 3);
        expected[39] = 1;
        EXPECT_EQ(row, expected) << k;
    }
}

TEST(ModCars, PaintRowsFitShortRows) {
    ModCars set;
    set.paint_groups.push_back({.variation_index = 5, .variation_id = 9, .scale = {2.0f, 2.0f, 2.0f, 2.0f},
                                .frontal_area = 1.0f, .has_frontal_area = true, .colours = {7, 8, 9}});
    // The sizes end a row before, inside or just after a field: 18 cuts the first float, 35 the
    // frontal area, 37 leaves room for one colour byte and 39 for three without the 1 that follows
    // them. A row is added at any of these sizes.
    for (std::size_t size : {1u, 4u, 18u, 22u, 35u, 37u, 39u}) {
        Table table = Table::make(0, size, {5}, Bytes(size, 0x11));
        set.extend("VARIATIONx", table);
        ASSERT_EQ(table.size(), 2u) << size;
        const auto row = table.at(1);
        // Colour bytes are written one by one as far as the row reaches, unlike the floats, which
        // need all four bytes.
        if (size > 36) {
            EXPECT_EQ(row[36], 7) << size;
        }
        if (size > 38) {
            EXPECT_EQ(row[38], 9) << size;
        }
        if (size >= 8) {
            EXPECT_EQ(row[4], 1) << size;
        }
        // The float made of four 0x11 bytes is about 1e-28, so doubled and rounded it is 0.
        // Finding 0 shows the field was written; an untouched copy would still hold the tiny
        // value.
        if (size >= 20) {
            EXPECT_EQ(f32_at(Bytes(row.begin(), row.end()), 16), std::round(f32_at(Bytes(20, 0x11), 16) * 2.0f));
        }
    }
}

TEST(ModCars, RemoveKeepsOtherCarsLabelsOfTheSameText) {
    // Two cars wearing one body both name its variation label under their own ids.
    ModCars set = car("a", "mods/m1/cars/a.ini", 100);
    set.merge(car("b", "mods/m1/cars/b.ini", 200));
    // Both entries have the same text, and only the ids 102 and 202, one in each car's
    // variation_ids, tell whose they are.
    set.added_labels["VARIATIONamerican"] = {{"body_var", 102}, {"body_var", 202}};
    set.owned["a"].labels["VARIATIONamerican"] = {"body_var"};
    set.owned["b"].labels["VARIATIONamerican"] = {"body_var"};
    const ModCars::Removed removed = set.remove({"mods/m1/cars/a.ini"});
    // Removing by text alone would have taken out car b's entry too.
    EXPECT_EQ(set.added_labels["VARIATIONamerican"], (std::vector<std::pair<std::string, std::uint32_t>>{{"body_var", 202}}));
    // holds needs the label to be among those removed from that table and the id to be one that
    // went with it. 300 belongs to no car and 202 to the car that stays.
    EXPECT_TRUE(removed.holds("VARIATIONamerican", "body_var", 102));
    EXPECT_FALSE(removed.holds("VARIATIONamerican", "body_var", 300));
    EXPECT_FALSE(removed.holds("VARIATIONamerican", "body_var", 202));
    EXPECT_TRUE(removed.holds("GENERIC_CAR", "a", 100));
    EXPECT_FALSE(removed.holds("GENERIC_CAR", "b", 200));
    // Car a had an ENGINE row 100 but no label in that table.
    EXPECT_FALSE(removed.holds("ENGINE", "a", 100));
}

TEST(ModCars, MergeKeepsPoolNumberingConsistent) {
    ModCars set;
    set.added_strings["p"] = {"a"};
    // The pool had 10 strings when "a" was added, so the next one must have been made for a pool
    // of 11.
    set.pool_sizes["p"] = 10;
    ModCars fits;
    fits.added_strings["p"] = {"b"};
    fits.pool_sizes["p"] = 11;
    set.merge(std::move(fits));
    // Made for a pool of 10, while 10 + 2 strings are now taken. Its text would land on a
    // different number than its rows refer to, so merge drops it.
    ModCars stale;
    stale.added_strings["p"] = {"c"};
    stale.pool_sizes["p"] = 10;
    set.merge(std::move(stale));
    EXPECT_EQ(set.added_strings["p"], (std::vector<std::string>{"a", "b"}));
    // The size stays that of the pool before any additions, the figure extend compares with.
    EXPECT_EQ(set.pool_sizes["p"], 10u);
}

TEST(ModCars, PicturesOfModCars) {
    ModCars set;
    // A reference into the set, so the changes made to d further down reach the later picture
    // calls.
    ModCarDef& d = set.defs["mycar"];
    d.label = "mycar";
    d.path = "mods/m1/cars/mycar.ini";
    d.donor = "donor_car";
    d.picture = "pict.png";
    d.logo = "/abs/logo.png";
    // The first part of the result is a game picture to use in its place, the second the mod's own
    // file. Here the car's name in the path is replaced by the donor's, and pict.png is resolved
    // from the mod folder, without cars.
    EXPECT_EQ(set.picture("image/piece/car_pict/mycar.png"),
              (ModPicture{"image/piece/car_pict/donor_car.png", "mods/m1/pict.png"}));
    // Leading slashes are dropped, and with no file of the mod's own for this folder the second
    // part is empty.
    EXPECT_EQ(set.picture("//piece/car_mini/mycar.img"), (ModPicture{"piece/car_mini/donor_car.img", ""}));
    // A logo gets no replacement from the donor, and an absolute path is passed on unchanged.
    EXPECT_EQ(set.picture("piece/car_logo/mycar.img"), (ModPicture{"", "/abs/logo.png"}));
    d.model = "model_car";
    // A model car takes precedence over the donor; an imported car, below, keeps its own name in
    // the path.
    EXPECT_EQ(set.picture("piece/car_pict/mycar.img")->first, "piece/car_pict/model_car.img");
    d.imported = true;
    EXPECT_EQ(set.picture("piece/car_pict/mycar.img")->first, "piece/car_pict/mycar.img");
    // A .png path needs the image/ in front. This, an unknown folder and an unknown car give no
    // result at all, which differs from a pair of empty strings.
    EXPECT_EQ(set.picture("piece/car_pict/mycar.png"), std::nullopt);
    EXPECT_EQ(set.picture("piece/other/mycar.img"), std::nullopt);
    EXPECT_EQ(set.picture("piece/car_pict/nobody.img"), std::nullopt);
}

TEST(ModMakers, PicturesStayInTheModFolder) {
    ModMakers makers;
    makers.defs.push_back({.key = "acme", .name = "Acme", .icon = "../icon.png", .logo = "logo.png", .mod = "m1", .path = "mods/m1/makers/acme.ini"});
    // The tuneshop_logo folder takes the maker's logo and tuner_logo2 the icon. The icon's name
    // leads out of the folder, so the maker is found but its file part stays empty.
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
    // Accepted paths are image/ with .png or no prefix with .img; the two mixed forms give
    // nothing. Keys are compared with their case. A maker without a logo gives two empty strings,
    // while a path without a file name gives no result.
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
    // The defs are complete before any lookup, as the tests compare addresses of elements and a
    // later push_back could move them.
    makers.defs.push_back({.key = "first", .name = "Apex-Motor", .maker_number = 121});
    makers.defs.push_back({.key = "apex_tuned", .name = "Tuned House", .maker_number = 122});
    makers.defs.push_back({.key = "again", .name = "apex motor", .maker_number = 123});
    // The comparison form is lower case with spaces, tabs, underscores, dots and hyphens removed.
    EXPECT_EQ(maker_match_key("  APEX_Motor.Co \t"), "apexmotorco");
    // The first and third makers both reduce to "apexmotor"; the earlier one wins.
    EXPECT_EQ(makers.named("Apex Motor"), &makers.defs[0]);
    EXPECT_EQ(makers.named("\tAPEX_MOTOR "), &makers.defs[0]);
    // The key is matched as well as the name: "Apex Tuned" reduces to the same form as apex_tuned.
    EXPECT_EQ(makers.named("Apex Tuned"), &makers.defs[1]);
    EXPECT_EQ(makers.named("tuned-house"), &makers.defs[1]);
    // The whole form must agree, so one letter fewer or more finds nobody.
    EXPECT_EQ(makers.named("Apex Moto"), nullptr);
    EXPECT_EQ(makers.named("Apex Motors"), nullptr);
    // Nothing is left of " - " once separators are dropped, and that matches no maker.
    EXPECT_EQ(makers.named(" - "), nullptr);
    EXPECT_EQ(makers.named(""), nullptr);
    // Lookup by number is exact and reaches the third maker, which its name cannot.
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
    // The copy is changed at two depths, in its lists and in a paint group's colours. If either
    // were shared with the original, the checks below would see it.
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
    // Replaces the id + 2 set by car() so that the owned id equals the group's variation_id, which
    // is how remove recognises the group as the car's.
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
    // The file name goes first, then a cars folder directly before it, with either kind of slash
    // and with the slashes kept as written. A cars folder higher up stays, and a bare file name
    // gives an empty folder.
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
    // The first argument asks for the menu's model, the second is the time of day for a race. With
    // no file named the path is empty.
    EXPECT_EQ(d.model_path(true, 0), "");
    EXPECT_EQ(d.model_path(false, 0), "");
    d.model_times[2] = "night.glb";
    // With a single file named, a race and the menu both fall back to it.
    EXPECT_EQ(d.model_path(false, 7), "mods/m1/night.glb");
    EXPECT_EQ(d.model_path(true, 0), "mods/m1/night.glb");
    d.model_race = "race.glb";
    // Time 7 takes the night file ahead of the race file, while 0 and -3 have no file of their own
    // and go to the race file.
    EXPECT_EQ(d.model_path(false, 7), "mods/m1/night.glb");
    EXPECT_EQ(d.model_path(false, 0), "mods/m1/race.glb");
    EXPECT_EQ(d.model_path(false, -3), "mods/m1/race.glb");
    // The menu prefers the race file to those for a time of day, whatever time is passed. As the
    // next steps show, model_file comes before it and model_menu before that.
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
    // The last name stays inside the folder but is refused too: two dots in a row are enough.
    for (const char* bad : {"../x.glb", "/abs/x.glb", "sub/../../x.glb", "a..b.glb"}) {
        d.model_menu = bad;
        // The first named file decides. A refused name gives an empty path and does not fall
        // through to good.glb; a race asks for model_file before the menu file and is not
        // affected.
        EXPECT_EQ(d.model_path(true, 0), "") << bad;
        EXPECT_EQ(d.model_path(false, 0), "mods/m1/good.glb") << bad;
    }
}

} // namespace
} // namespace kelv::db
