// The mod car set built from car lists over files in temporary folders, against the builder
// tests' synthetic disc: build order, replacement, failures and their undo, build_more, the
// import of records files exported from a second disc, pictures, and the database's use.

#include "game/mod_cars/mod_cars.h"

#include "engine/base/error.h"
#include "game/db/car_export.h"
#include "game/db/car_records.h"
#include "game/mod_cars/mod_files.h"
#include "tests/game/db/car_fixture.h"
#include "tests/game/mod_cars/builder_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace kelv::db {
namespace {

using namespace builder_disc;
namespace fs = std::filesystem;
using test::TempDir;

// `more` lands straight after the donor line, still inside `[car]`, so bare keys such as `price =
// 777` belong to that section until the text opens another one, as `[tires]` or `[opponent]` does.
std::string car_text(const std::string& label, const std::string& donor, const std::string& more = "") {
    return "[car]\nlabel = " + label + "\nname = Car " + label + "\ndonor = " + donor + "\n" + more;
}

// Writes the car file and gives its list line.
std::string car_file(const TempDir& dir, const std::string& mod, const std::string& name, const std::string& text) {
    // The builder takes cars from files lying in a folder named `cars`, so every file goes to
    // `mods/<mod>/cars/<name>` below the temporary folder. A list line is the mod's name, a tab,
    // the path and a newline; tests join such lines to make a list.
    const fs::path path = dir / "mods" / mod / "cars" / name;
    test::write_file(path, text);
    return mod + "\t" + path.string() + "\n";
}

// Gives the same line as car_file but writes nothing, so the list can name a file that is missing,
// or one that is written later.
std::string line_of(const TempDir& dir, const std::string& mod, const std::string& name) {
    return mod + "\t" + (dir / "mods" / mod / "cars" / name).string() + "\n";
}

// Every member of a set but its statuses, as text: equal texts are equal sets.
std::string digest(const ModCars& s) {
    // Rows, texts and paint groups are written in the order the set holds them, so two sets match
    // only if their cars were added in the same order and got the same ids. Statuses stay out
    // because a failed car has one even though it must add nothing else.
    std::ostringstream out;
    // The length goes before the bytes, and each byte is printed as a number through int, since a
    // uint8_t streamed directly would come out as a raw character.
    auto bytes = [&](const std::vector<std::uint8_t>& b) {
        out << b.size() << ':';
        for (std::uint8_t v : b) out << int(v) << ',';
        out << ';';
    };
    for (const auto& [label, def] : s.defs)
        out << "def " << label << ' ' << def.path << ' ' << def.imported << ' ' << def.donor << '\n';
    for (const auto& [name, rows] : s.added_rows) {
        out << "rows " << name << '\n';
        // The comma operators make this one statement, so the loop needs no braces: the id, then
        // the bytes through the lambda, then the line end.
        for (const auto& [id, b] : rows) out << id << '=', bytes(b), out << '\n';
    }
    for (const auto& [name, labels] : s.added_labels)
        for (const auto& [label, id] : labels) out << "label " << name << ' ' << label << ' ' << id << '\n';
    for (const auto& [name, texts] : s.added_strings)
        for (const auto& t : texts) out << "text " << name << ' ' << t << '\n';
    for (const auto& [name, size] : s.pool_sizes) out << "pool " << name << ' ' << size << '\n';
    for (const auto& g : s.paint_groups) {
        out << "paint " << g.variation_index << ' ' << g.variation_id << ' ' << g.scale[0] << ' ' << g.scale[1] << ' '
            << g.scale[2] << ' ' << g.scale[3] << ' ' << g.frontal_area << ' ' << g.has_frontal_area << ' ';
        bytes(g.colours);
        for (const auto& [name, ids] : g.paint_names)
            for (auto id : ids) out << name << id << ',';
        out << '\n';
    }
    for (const auto& [id, b] : s.car_files) out << "car " << id << ' ', bytes(b), out << '\n';
    for (const auto& [id, b] : s.race_files) out << "race " << id << ' ', bytes(b), out << '\n';
    for (const auto& [label, o] : s.owned) {
        out << "owned " << label;
        for (const auto& [name, ids] : o.rows)
            for (auto id : ids) out << ' ' << name << id;
        for (const auto& [name, labels] : o.labels)
            for (const auto& l : labels) out << ' ' << name << '/' << l;
        for (auto id : o.variation_ids) out << " v" << id;
        for (auto id : o.car_ids) out << " c" << id;
        for (auto id : o.opponent_ids) out << " o" << id;
        out << '\n';
    }
    return out.str();
}

// The part of a status most tests compare. The defaulted equality lets a whole vector of these be
// checked at once, which fixes the number and order of the statuses as well as their texts.
struct Built {
    std::string mod, label, error;
    bool operator==(const Built&) const = default;
};
// Keeps the set's own status order, which isn't the list's: replaced lines come first, then the
// cars handed to the builder in build order, failed or not, and last the files that gave no car or
// whose label was already taken.
std::vector<Built> summary(const ModCars& s) {
    std::vector<Built> out;
    for (const ModCarStatus& st : s.statuses) out.push_back({st.mod, st.label, st.error});
    return out;
}

// The makers a car file's `maker` key is matched against. A name outside this map, such as 'Nobody
// Motors' below, gives a warning and the donor's maker is kept.
const std::map<int, std::string> kMakers = {{5, "Apex Motor"}, {9, "Nine"}};

// Two mods bring the label `same`. The later line must supply the definition and take the build
// place, while the earlier one keeps a status that names the path that replaced it.
TEST(ModCarsBuild, ALaterLineOfALabelWinsAndTheEarlierSaysSo) {
    Disc disc;
    disc.open();
    TempDir dir;
    std::string list = car_file(dir, "m1", "same.ini", car_text("same", "donor"));
    const std::string later = car_file(dir, "m2", "same.ini", car_text("same", "donor", "price = 777\n"));
    list += later + car_file(dir, "m2", "other.ini", car_text("other", "donor"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    const std::string later_path = (dir / "mods/m2/cars/same.ini").string();
    EXPECT_EQ(summary(set), (std::vector<Built>{{"m1", "same", "replaced by " + later_path},
                                                {"m2", "same", ""},
                                                {"m2", "other", ""}}));
    EXPECT_EQ(set.labels(), (std::vector<std::string>{"same", "other"}));
    ASSERT_NE(set.def("same"), nullptr);
    EXPECT_EQ(set.def("same")->path, later_path);
    EXPECT_EQ(set.def("same")->mod, "m2");
    // The price is written in the second file alone, so 777 proves that the definition's content,
    // and not just its path, came from there.
    EXPECT_EQ(set.def("same")->price, 777u);
    // One car row each.
    ASSERT_EQ(set.added_rows.at("GENERIC_CAR").size(), 2u);
    // Index 1 is the winning car, because the replaced line holds index 0. A car that was built
    // carries its name and donor in its status.
    EXPECT_EQ(set.statuses[1].name, "Car same");
    EXPECT_EQ(set.statuses[1].donor, "donor");
}

// With no definition to take a label from, the file name less one `.ini` serves: `b.ini.ini` gives
// `b.ini`, and `plain` has no ending to lose. The good car is last in the list but first in the
// statuses, because files that gave no car are reported after the built ones.
TEST(ModCarsBuild, FilesThatGiveNoCarKeepTheirFileNamesAsLabels) {
    Disc disc;
    disc.open();
    TempDir dir;
    std::string list = line_of(dir, "m1", "b.ini.ini") + line_of(dir, "m1", "plain");
    // Lacks a donor, which is the error, and has an unknown key, which is a warning, so one file
    // shows that both reach the status.
    list += car_file(dir, "m1", "bad.ini", "[car]\nlabel = bad\nname = Bad\ncolour = red\n");
    // The car text is valid; the padding of 1024 * 1024 semicolons is what takes the file past 1
    // MiB. The refusal has the same text as a missing file.
    list += car_file(dir, "m1", "huge.ini", car_text("huge", "donor") + std::string(1024 * 1024, ';'));
    list += car_file(dir, "m1", "good.ini", car_text("good", "donor"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    EXPECT_EQ(summary(set),
              (std::vector<Built>{{"m1", "good", ""},
                                  {"m1", "b.ini", "the file is not read"},
                                  {"m1", "plain", "the file is not read"},
                                  {"m1", "bad", "[car] donor is needed (a car of the disc its other parts are taken from)"},
                                  {"m1", "huge", "the file is not read"}}));
    // The reader's warning stays with the file that gave no car.
    EXPECT_EQ(set.statuses[3].warnings, std::vector<std::string>{"[car] unknown key 'colour'"});
    // The file did say `name = Bad`, but a file that gave no car leaves the name in its status
    // empty.
    EXPECT_EQ(set.statuses[3].name, "");
}

// Such lines are passed over without a status, unlike a missing file inside a `cars` folder, which
// gets one. The folder name must match whole: `carsx` doesn't count.
TEST(ModCarsBuild, LinesOutsideCarsFoldersOrWithoutATabGiveNoStatus) {
    Disc disc;
    disc.open();
    TempDir dir;
    test::write_file(dir / "mods/m1/makers/acme.ini", "[maker]\nkey = acme\nname = Acme\n");
    test::write_file(dir / "mods/m1/carsx/x.ini", car_text("x", "donor"));
    const std::string good = car_file(dir, "m1", "good.ini", car_text("good", "donor"));
    std::string list = "m1\t" + (dir / "mods/m1/makers/acme.ini").string() + "\n";
    list += "m1\t" + (dir / "mods/m1/carsx/x.ini").string() + "\n";
    // Three lines in one: the good car's path with no mod and no tab, an empty line, and a lone
    // tab with nothing on either side. The good car's proper line comes after them, so its single
    // status also shows that the lines before it didn't stop the reading.
    list += (dir / "mods/m1/cars/good.ini").string() + "\n\n\t\n";
    list += good;
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    EXPECT_EQ(summary(set), (std::vector<Built>{{"m1", "good", ""}}));
}

// Builds the same two good cars with and without a failing car between them and expects equal
// sets. Anything the failing car left behind, be it a row, a text, a race entry or a used-up id,
// would show in the digest.
TEST(ModCarsBuild, AFailedCarLeavesTheSetAsWithoutIt) {
    TempDir dir;
    const std::string first = car_file(dir, "m1", "a.ini", car_text("alpha", "donor", "[opponent]\nraces = gt_a\n"));
    // Fails on its raw override after making a tyre size and a text of its own.
    const std::string bad = car_file(dir, "m1", "b.ini",
                                     car_text("bad", "donor") +
                                         "[tires]\nfront = 255/35R21\n[powertrain]\ndisplacement = 9.9 L\n"
                                         "[opponent]\nraces = gt_b\n[raw.ENGINE]\n5000:u8 = 1\n");
    // Gamma asks for the same tyre size as the failing car and enters the races of both others. If
    // the undo missed that size, gamma could find the leftover row instead of making its own, and
    // the two sets would differ.
    const std::string last =
        car_file(dir, "m1", "c.ini", car_text("gamma", "donor", "[tires]\nfront = 255/35R21\n[opponent]\nraces = gt_*\n"));
    Disc with;
    with.open();
    const ModCars failed = build_mod_cars(*with.db, first + bad + last, kMakers);
    // A second disc of its own, so that nothing done to the first one's database can reach this
    // build.
    Disc without;
    without.open();
    const ModCars clean = build_mod_cars(*without.db, first + last, kMakers);
    // The failing car was read and handed to the builder, so its status stays in build order at
    // index 1, between the two good cars, and doesn't move to the end.
    ASSERT_EQ(failed.statuses.size(), 3u);
    EXPECT_EQ(failed.statuses[1].error, "[raw.ENGINE] 5000 is past the row's 113 bytes");
    EXPECT_TRUE(failed.statuses[0].error.empty() && failed.statuses[2].error.empty());
    EXPECT_EQ(failed.labels(), clean.labels());
    // The set holds tyre sizes, texts and race files of the others, so the digest has them.
    ASSERT_TRUE(clean.added_rows.count("TIRESIZE") && clean.race_files.size() >= 2);
    EXPECT_EQ(digest(failed), digest(clean));
}

// `owned` records by label what each car put into the set. The records of all cars are added up
// and compared with the set itself, so an addition that no car owns, or that two cars own, makes
// the sums differ.
TEST(ModCarsBuild, WhatEachCarAddedIsItsOwn) {
    Disc disc;
    disc.open();
    TempDir dir;
    const std::string list = car_file(dir, "m1", "a.ini", car_text("alpha", "donor", "[opponent]\nraces = gt_a\n")) +
                             car_file(dir, "m1", "b.ini", car_text("beta", "donor"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(set.owned.size(), 2u);
    // Together the owned records name every added row, label, paint group and car file once.
    std::map<std::string, std::multiset<std::uint32_t>> rows, owned_rows;
    // The ids go into multisets because one id can stand for several rows of a table, as with the
    // two variation rows of a body. A plain set would hide a row that was counted once too often
    // or too seldom.
    for (const auto& [name, list_of] : set.added_rows)
        for (const auto& r : list_of) rows[name].insert(r.first);
    std::vector<std::uint32_t> variations;
    std::set<std::uint64_t> car_ids;
    for (const auto& [label, o] : set.owned) {
        for (const auto& [name, ids] : o.rows) owned_rows[name].insert(ids.begin(), ids.end());
        variations.insert(variations.end(), o.variation_ids.begin(), o.variation_ids.end());
        car_ids.insert(o.car_ids.begin(), o.car_ids.end());
    }
    EXPECT_EQ(rows, owned_rows);
    ASSERT_EQ(variations.size(), set.paint_groups.size());
    // Comparing index by index needs the walk over `owned` to give the cars in build order. It
    // does here, as alpha comes before beta in both; new labels in this test should keep that.
    for (std::size_t i = 0; i < variations.size(); ++i) EXPECT_EQ(variations[i], set.paint_groups[i].variation_id);
    EXPECT_EQ(car_ids.size(), set.car_files.size());
    const ModCars::Owned& alpha = set.owned.at("alpha");
    // A car's opponent ids are the very ids of its ENEMY_CARS rows, so the two lists must agree in
    // content and order.
    EXPECT_EQ(alpha.opponent_ids, alpha.rows.at("ENEMY_CARS"));
    EXPECT_TRUE(alpha.labels.at("GENERIC_CAR") == std::vector<std::string>{"alpha"});
    // The car file is stored under the id the car's GENERIC_CAR label gives. Beta therefore owns
    // one car id, and it is that one.
    EXPECT_EQ(set.owned.at("beta").car_ids, std::vector<std::uint64_t>{*label_id(set, "GENERIC_CAR", "beta")});
}

// Checks the built bytes with a separate Python script, so a mistake shared by the builder and the
// C++ helpers can't cancel itself out. Each car and race file is written to disk, and the script
// prints one line per file.
TEST(ModCarsBuild, CarAndRaceFilesReadByAnOutsideReader) {
    ASSERT_TRUE(test::require_program("python3"));
    Disc disc;
    disc.open();
    TempDir dir;
    const std::string list = car_file(dir, "m1", "a.ini", car_text("alpha", "donor", "[opponent]\nraces = gt_a gt_b\n"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(set.labels(), std::vector<std::string>{"alpha"});
    std::string files;
    for (const auto& [id, bytes] : set.car_files) {
        const fs::path path = dir / ("car_" + std::to_string(id) + ".bin");
        test::write_file(path, std::string(bytes.begin(), bytes.end()));
        // The paths go to the command unquoted and parted by spaces, so the temporary folder's own
        // path must contain none.
        files += " " + path.string();
    }
    for (const auto& [id, bytes] : set.race_files) {
        const fs::path path = dir / ("race_" + std::to_string(id) + ".bin");
        test::write_file(path, std::string(bytes.begin(), bytes.end()));
        files += " " + path.string();
    }
    const test::CommandOutput run =
        test::command_output("python3 " + std::string(KELV_MOD_CARS_TEST_DIR) + "/mod_car_files.py" + files);
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::map<std::string, std::vector<std::string>> seen;
    // A line is a kind, an id and then the file's contents as words. The first two become the key,
    // such as `race 200`; the rest are the entry count followed by one `id:number` word for each
    // entry.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, id;
        words >> kind >> id;
        auto& entry = seen[kind + " " + id];
        for (std::string w; words >> w;) entry.push_back(w);
    }
    const std::uint32_t car = *label_id(set, "GENERIC_CAR", "alpha");
    std::set<std::uint32_t> brakes;
    for (const auto& r : set.added_rows.at("BRAKE")) brakes.insert(r.first);
    const std::vector<std::string>& parts = seen.at("car " + std::to_string(car));
    // The donor's three entries: its two brakes cloned, its engine entry kept.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "3");
    for (std::size_t i : {1u, 2u}) {
        // Takes the id before the colon. It must be one of the BRAKE rows this set added, which
        // shows that the entry points at the clone and not at the donor's brake.
        const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(parts[i].substr(0, parts[i].find(':'))));
        EXPECT_TRUE(brakes.count(id)) << parts[i];
        EXPECT_EQ(parts[i].substr(parts[i].find(':')), ":1");
    }
    EXPECT_EQ(parts[3], "31:12");
    const std::string opponent = std::to_string(set.owned.at("alpha").opponent_ids.back()) + ":38";
    // The race already had the entry 1234:38. The new opponent goes after it and the count rises
    // to 2, so the disc's own opponents stay in their places.
    EXPECT_EQ(seen.at("race 200"), (std::vector<std::string>{"2", "1234:38", opponent}));
    // A count of 1000 over no entries becomes the one entry added.
    EXPECT_EQ(seen.at("race 201"), (std::vector<std::string>{"1", opponent}));
    // One car file and two race files: a race the car didn't name gets no file in the set.
    EXPECT_EQ(seen.size(), 3u);
}

// In the file the maker line stands before the unknown key, yet the key's warning comes first. The
// order follows the two stages, reading and then building, and not the lines of the file.
TEST(ModCarsBuild, TheReadersWarningsComeBeforeTheBuilders) {
    Disc disc;
    disc.open();
    TempDir dir;
    const std::string list =
        car_file(dir, "m1", "a.ini", car_text("alpha", "donor", "maker = Nobody Motors\nshape = round\n"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(set.statuses.size(), 1u);
    EXPECT_EQ(set.statuses[0].error, "");
    EXPECT_EQ(set.statuses[0].warnings,
              (std::vector<std::string>{"[car] unknown key 'shape'",
                                        "[car] maker 'Nobody Motors' is not a maker of this game: the donor's is kept"}));
}

// build_more_mod_cars takes the whole list again together with the set built before, and gives
// back a set holding just the additions. A path that already has a status in the earlier set is
// skipped, whether its car was built or failed.
TEST(ModCarsBuild, BuildMoreTakesOnlyNewFilesAndKnownLabelsFail) {
    Disc disc;
    disc.open();
    TempDir dir;
    std::string list = car_file(dir, "m1", "a.ini", car_text("alpha", "donor")) + line_of(dir, "m1", "later.ini");
    const ModCars first = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(summary(first), (std::vector<Built>{{"m1", "alpha", ""}, {"m1", "later", "the file is not read"}}));
    // The failed file appears now, but it was considered: it is not read again.
    car_file(dir, "m1", "later.ini", car_text("later", "donor"));
    const ModCars same = build_more_mod_cars(*disc.db, list, kMakers, first);
    EXPECT_TRUE(same.statuses.empty());
    EXPECT_EQ(digest(same), digest(ModCars()));

    // The first new file repeats a label of the earlier set. Within one build the later line would
    // win, but here the car is already in use, so the newcomer fails and the existing car stays.
    // Its status follows that of the car that was built.
    list += car_file(dir, "m2", "again.ini", car_text("alpha", "donor")) +
            car_file(dir, "m2", "new.ini", car_text("fresh", "donor"));
    const ModCars more = build_more_mod_cars(*disc.db, list, kMakers, first);
    EXPECT_EQ(summary(more),
              (std::vector<Built>{
                  {"m2", "fresh", ""},
                  {"m2", "alpha",
                   "a car of that label is in the game already (the menus read the mods' cars again when they start)"}}));
    EXPECT_EQ(more.statuses[1].name, "Car alpha");
    EXPECT_EQ(more.statuses[1].donor, "donor");
    // Ids stay clear of the existing set's.
    for (const auto& [name, rows] : more.added_rows) {
        const auto it = first.added_rows.find(name);
        // A table the first set added nothing to has no ids that could clash.
        if (it == first.added_rows.end()) continue;
        for (const auto& r : rows)
            for (const auto& old : it->second) EXPECT_NE(r.first, old.first) << name;
    }
}

// The list has 10000 missing files, one path with backslashes, one with a carriage return and the
// good line twice, 10004 lines in all, and each gets a status.
TEST(ModCarsBuild, ListsOfManyLinesCarriageReturnsAndBackslashes) {
    Disc disc;
    disc.open();
    TempDir dir;
    const std::string good = car_file(dir, "m1", "good.ini", car_text("good", "donor"));
    std::string list;
    for (int i = 0; i < 10000; ++i) list += "m1\tmods/m1/cars/missing" + std::to_string(i) + ".ini\n";
    list += "m1\tmods\\m1\\cars\\back.ini\n";
    // Drops the line's newline and ends it with a carriage return and a newline. The return isn't
    // trimmed: it stays part of the path, so this line names a file that doesn't exist.
    list += good.substr(0, good.size() - 1) + "\r\n";
    // The same path twice counts as a label given twice: the first line is reported as replaced by
    // its own path and the second one is built.
    list += good + good;
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(set.statuses.size(), 10004u);
    const std::string path = (dir / "mods/m1/cars/good.ini").string();
    EXPECT_EQ(set.statuses[0].error, "replaced by " + path);
    // Index 0 is the replaced line and index 1 the built car, so the files that weren't read start
    // at 2: `missing0` at 2, `missing9999` at 10001, the backslash path at 10002 and the one with
    // the carriage return at 10003.
    EXPECT_EQ(set.statuses[1].error, "");
    EXPECT_EQ(set.statuses[2].label, "missing0");
    // The label shows that backslashes part folders too: the line counts as lying in `cars`, and
    // its file name is cut down to `back`.
    EXPECT_EQ(set.statuses[10002].label, "back");
    EXPECT_EQ(set.statuses[10003].path, path + "\r");
    EXPECT_EQ(set.statuses[10003].error, "the file is not read");
    EXPECT_EQ(set.labels(), std::vector<std::string>{"good"});
}

// A records file exported from the car database fixture's disc (its car "my_car"), with a
// tuner entry added there first.
struct Exported {
    // The folder lives as long as this object, so a test has to keep its Exported for as long as
    // it imports from the files.
    TempDir dir;
    fs::path mod;
    std::string ini;
    std::string records = "my_car_ab12x.records";

    Exported() {
        test::FileTree tree = test::car_db_tree();
        // The tuner entry has to be in the tree before the database is opened on it. Its row is
        // twelve bytes of 0x99, a pattern the import test can recognise in the copy.
        tree.add("specdb/DB/TUNER_LIST.idi", test::label_list({{"my_car", 90}}));
        tree.add("specdb/DB/TUNER_LIST.dbt", test::plain_table(12, {{90, DbBytes(12, 0x99)}}));
        auto db = test::open_car_db(tree);
        test::FileTree files;
        mod = dir / "mods" / "cars_ab12x";
        std::string error;
        // The name `Ab-12 x` ends up in the file names as `ab12x`, in lower case with the dash and
        // the space gone. The paths in this struct rely on that. The file reader given here stands
        // on an empty tree.
        const auto done = export_car(*db, files.reader(), "my_car", mod.string(), "Ab-12 x", "Test", &error);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and can't be used in a constructor.
        EXPECT_TRUE(done) << error;
        ini = (mod / "cars" / "my_car_ab12x.ini").string();
    }
    fs::path records_path() const { return mod / "cars" / records; }
};

// Makes the definition by hand so that a test can choose the label. `path` must point at the
// exported car file, since the records file is looked for beside it; the donor `my_car` isn't a
// car of the builder's disc, which is what makes the records necessary.
ModCarDef imported(const Exported& e, const std::string& label) {
    ModCarDef def;
    def.label = label;
    def.name = "Mine";
    def.donor = "my_car";
    def.records = e.records;
    def.path = e.ini;
    return def;
}

// This disc knows the exported car's chassis label (at another id), its race and its arcade
// and tuner labels.
void know_some_labels(Disc& disc) {
    // These replacements have to be in place before `disc.open()`. The chassis label keeps its
    // name but has id 7 here, so a reference that was copied instead of looked up by label would
    // show a different number.
    disc.replaced["CHASSIS.idi"] = label_list({{"ch_donor", 5}, {"ch_my_car_a", 7}});
    disc.replaced["CHASSIS.dbt"] = plain_table(32, {{5, DbBytes(32, 0x05)}, {7, DbBytes(32, 0x07)}});
    disc.replaced["RACE.idi"] = label_list({{"gt_a", 200}, {"gt_b", 201}, {"rally", 202}, {"race_x", 203}});
    disc.replaced["ARCADEINFO_NORMAL.idi"] = label_list({{"donor", 80}, {"my_car", 81}});
    disc.replaced["TUNER_LIST.idi"] = label_list({{"donor", 90}, {"my_car", 91}});
}

// Follows the references from the new car row through its parts to the leaves. Rows this disc
// lacks must be copied under new ids, from 0x40000000 upwards, while a label this disc knows must
// lead to the disc's own row.
TEST(ModCarImport, CopiesTheRowsUnderNewIdsAndPointsAtThisDiscsOwn) {
    Exported e;
    Disc disc;
    know_some_labels(disc);
    disc.open();
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->import(imported(e, "mine"), status)) << status.error;
    EXPECT_EQ(status.warnings, std::vector<std::string>{"made from its records (this disc has no my_car)"});
    const ModCars& set = disc.cars;
    const std::uint32_t car = *label_id(set, "GENERIC_CAR", "mine");
    EXPECT_GE(car, 0x40000000u);
    // The chassis this disc has is not copied; the parts list and the tyre point at it.
    EXPECT_EQ(set.added_rows.count("CHASSIS"), 0u);
    const auto* car_row = row_of(set, "GENERIC_CAR", car);
    ASSERT_NE(car_row, nullptr);
    // The car row's first number is the id of its parts list. That list has slots of 8 bytes which
    // begin with a row id: the chassis at 0, the front tyre at 8, the engine at 24.
    const auto* parts = row_of(set, "DEFAULT_PARTS", u32(*car_row, 0));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(u32(*parts, 0), 7u);
    EXPECT_EQ(u32(*parts, 4), 6u);
    const auto* front = row_of(set, "FRONTTIRE", u32(*parts, 8));
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(u32(*front, 8), 7u);
    const auto* size = row_of(set, "TIRESIZE", u32(*front, 0));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ((*size)[0], 11);
    // Arcade and tuner rows are copied although this disc knows their label.
    const auto arcade = label_id(set, "ARCADEINFO_NORMAL", "mine");
    ASSERT_TRUE(arcade);
    EXPECT_GE(*arcade, 0x40000000u);
    ASSERT_NE(row_of(set, "ARCADEINFO_NORMAL", *arcade), nullptr);
    EXPECT_EQ(u32(*row_of(set, "ARCADEINFO_NORMAL", *arcade), 0), 7u);
    const auto tuner = label_id(set, "TUNER_LIST", "mine");
    ASSERT_TRUE(tuner);
    EXPECT_EQ(*row_of(set, "TUNER_LIST", *tuner), DbBytes(12, 0x99));
    // The car file: the race goes to this disc's race, the opponents to their copies.
    const DbBytes& file = set.car_files.at(car);
    // The car file has 8 bytes before its entries, and an entry takes 16. The first one's id is
    // therefore at 8, here the race, which became this disc's 203, and the second one's is at 8 +
    // 16 = 24, here an opponent.
    EXPECT_EQ(u32(file, 8), 203u);
    const std::uint32_t opponent = u32(file, 24);
    const auto* enemy = row_of(set, "ENEMY_CARS", opponent);
    ASSERT_NE(enemy, nullptr);
    // The copied opponent points back at the new car, so the car's id has to be settled before
    // this row can be completed.
    EXPECT_EQ(u32(*enemy, 0), car);
    // This disc has no DEFAULT_PARAM table: nothing is copied there, but the id is the new one.
    EXPECT_EQ(set.added_rows.count("DEFAULT_PARAM"), 0u);
    EXPECT_GE(u32(*enemy, 16), 0x40000000u);
    // Entries the count does not hold whole keep their bytes.
    EXPECT_EQ(file.size(), 8u + 3 * 16 + 8);
    // The engine's texts are this disc's: "zero" and "one" at their indices, "two" added.
    const auto* engine = row_of(set, "ENGINE", u32(*parts, 3 * 8 + 0));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(u32(*engine, 0), 0u);
    EXPECT_EQ(u32(*engine, 4), 1u);
    // The disc's pool holds two texts, at indices 0 and 1, so the first added text gets index 2.
    // Added texts are numbered on from the end of the disc's own.
    EXPECT_EQ(u32(*engine, 12), 2u);
    EXPECT_EQ(set.added_strings.at("UnistrDB").front(), "two");
}

// The records' names must reach both the american and the british tables of this disc. The
// definition's name goes before the one in the records; with an empty name the exported car's own
// text, `My\nCar`, is used.
TEST(ModCarImport, OneLanguageFillsEveryNameTableAndTheNameWinsFirst) {
    Exported e;
    for (const std::string name : {"Mine", ""}) {
        // A new disc for each name, because both rounds import under the label `mine`.
        Disc disc;
        disc.open();
        ModCarStatus status;
        ModCarDef def = imported(e, "mine");
        def.name = name;
        // The model name sets the label of the body's variation: `minebody` gives `minebody_01`,
        // looked up below.
        def.model_name = "minebody";
        ASSERT_TRUE(disc.builder->import(def, status)) << status.error;
        const std::uint32_t car = *label_id(disc.cars, "GENERIC_CAR", "mine");
        for (const std::string language : {"american", "british"}) {
            const auto* names = row_of(disc.cars, "CAR_NAME_" + language, car);
            ASSERT_NE(names, nullptr) << language;
            const Strings* pool = disc.db->strings(language + "_StrDB");
            const std::vector<std::string>& added = disc.cars.added_strings.at(language + "_StrDB");
            const std::uint32_t index = u32(*names, 0);
            // An index below the size of the disc's pool means one of its own texts, and a higher
            // one counts on into the added texts. With a pool of 2, index 3 would be the added
            // text at 1.
            const std::string text = index < pool->texts.size() ? pool->texts[index] : added.at(index - pool->texts.size());
            EXPECT_EQ(text, name.empty() ? "My\nCar" : name) << language;
            const auto* link = row_of(disc.cars, "CAR_VARIATION_" + language, car);
            ASSERT_NE(link, nullptr);
            const std::uint32_t variation = u32(*link, 0);
            EXPECT_EQ(label_id(disc.cars, "VARIATION" + language, "minebody_01"), variation);
            std::size_t rows = 0;
            // Adds 1 for each row under the variation's id. Two are expected, since one variation
            // id covers several rows.
            for (const auto& [id, bytes] : disc.cars.added_rows.at("VARIATION" + language)) rows += id == variation;
            EXPECT_EQ(rows, 2u) << language;
        }
        // One label entry for the two rows under one id.
        EXPECT_EQ(disc.cars.added_labels.at("VARIATIONbritish").size(), 1u);
    }
}

// Imports the same records twice into one set. Reusing an id would make the second car's row stand
// under the first car's references.
TEST(ModCarImport, TwoCarsFromOneFileShareNoId) {
    Exported e;
    Disc disc;
    disc.open();
    ModCarStatus a, b;
    ASSERT_TRUE(disc.builder->import(imported(e, "first"), a)) << a.error;
    const ModCars after_first = disc.cars;
    ASSERT_TRUE(disc.builder->import(imported(e, "second"), b)) << b.error;
    for (const auto& [name, rows] : disc.cars.added_rows) {
        std::set<std::uint32_t> old;
        if (auto it = after_first.added_rows.find(name); it != after_first.added_rows.end())
            for (const auto& r : it->second) old.insert(r.first);
        // Rows are appended, so those past the earlier size belong to the second car. They are
        // compared with the first car's ids and not with each other, because rows of one car may
        // share an id on purpose.
        const std::size_t from = after_first.added_rows.count(name) ? after_first.added_rows.at(name).size() : 0;
        for (std::size_t i = from; i < rows.size(); ++i) EXPECT_FALSE(old.count(rows[i].first)) << name;
    }
}

// Each case gives a different records name and expects the exact error. It goes through `add`,
// which turns to the records when the donor isn't on the disc, so the text about the missing donor
// is covered too.
TEST(ModCarImport, EveryFailureEndsInItsText) {
    Exported e;
    const DbBytes whole = test::read_bytes(e.records_path());
    std::string error;
    CarRecords other = *CarRecords::parse(whole, &error);
    // No car row in the file has the id 999, so the file parses but the import finds no car in it.
    other.id = 999;
    // Both temporary results of serialize() live until the end of the statement, so the string has
    // copied the bytes before they are freed.
    test::write_file(e.mod / "cars" / "other.records", std::string(reinterpret_cast<const char*>(other.serialize().data()), other.serialize().size()));
    test::write_file(e.mod / "cars" / "cut.records", std::string(whole.begin(), whole.begin() + 20));
    DbBytes huge = whole;
    // A row count far above the bytes.
    const std::size_t count_at = 8 + 4 + std::string("my_car").size() + 4;
    // The offset is 8 + 4 + 6 + 4 = 22, where 6 is the length of `my_car`. A different exported
    // label would move the count. The parser must reject it for lack of bytes rather than try to
    // read or reserve that many rows.
    poke32(huge, count_at, 0xFFFFFFF0u);
    test::write_file(e.mod / "cars" / "huge.records", std::string(huge.begin(), huge.end()));
    struct Case {
        std::string records, error;
    };
    // The first three are refused by their names alone, before any file is looked for. `sub/../x`
    // would end in the right folder, yet it is refused as well: the name has to be a plain file
    // name.
    for (const Case& c : {Case{"../x.records", "[car] records: a file beside the car file"},
                          Case{"/x.records", "[car] records: a file beside the car file"},
                          Case{"sub/../x", "[car] records: a file beside the car file"},
                          Case{"absent.records",
                               "the donor 'my_car' is not a car of this disc, and its records file absent.records is not read"},
                          Case{"cut.records", "cut.records: the records file is cut short"},
                          Case{"huge.records", "huge.records: the records file is cut short"},
                          Case{"other.records", "other.records: no car row"}}) {
        Disc disc;
        disc.open();
        ModCarDef def = imported(e, "mine");
        def.records = c.records;
        ModCarStatus status;
        EXPECT_FALSE(disc.builder->add(def, status)) << c.records;
        EXPECT_EQ(status.error, c.error);
    }
}

TEST(ModCarImport, RecordsCutAtEveryLengthFailWithTheParsersText) {
    Exported e;
    const DbBytes whole = test::read_bytes(e.records_path());
    Disc disc;
    disc.open();
    // Tries each length up to 64, where the start of the file is read, and then every seventh,
    // which keeps the number of imports down. The whole file was read into memory first because
    // each round overwrites it.
    for (std::size_t n = 0; n < whole.size(); n += n < 64 ? 1 : 7) {
        test::write_file(e.records_path(), std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        ModCarStatus status;
        ASSERT_FALSE(disc.builder->import(imported(e, "mine"), status)) << n;
        // Below 8 bytes the opening mark isn't complete, so the file isn't recognised at all; from
        // 8 on it is known as a records file that ends too soon.
        EXPECT_EQ(status.error, e.records + (n < 8 ? ": not a records file" : ": the records file is cut short")) << n;
    }
}

// Covers both ways a car can be made through one list. The first car's donor is missing, so its
// records are used; the second has its donor on the disc, so its records name, which points at no
// file, does no harm.
TEST(ModCarImport, TheSetMarksARecordsCarImportedAndItsPicturesAreItsOwn) {
    Exported e;
    Disc disc;
    disc.open();
    std::string list = "m1\t" + e.ini + "\n";
    TempDir dir;
    // A records file beside a car whose donor is on the disc is not used.
    list += car_file(dir, "m2", "plain.ini", car_text("plain", "donor", "records = none.records\n"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(summary(set), (std::vector<Built>{{"m1", "my_car_ab12x", ""}, {"m2", "plain", ""}}));
    EXPECT_EQ(set.statuses[0].warnings, std::vector<std::string>{"made from its records (this disc has no my_car)"});
    EXPECT_TRUE(set.def("my_car_ab12x")->imported);
    EXPECT_FALSE(set.def("plain")->imported);
    // With no donor on the disc there is no donor's picture to show, so the car's own label stays
    // in the path. The second car, built from a donor, is sent to the donor's picture.
    EXPECT_EQ(set.picture("piece/car_pict/my_car_ab12x.img")->first, "piece/car_pict/my_car_ab12x.img");
    EXPECT_EQ(set.picture("piece/car_mini/plain.img")->first, "piece/car_mini/donor.img");
}

// `picture` turns the path the game asks for into a pair: the disc's picture to use, and the mod's
// own file, empty if the car has none. It gives nothing for a path that isn't a picture of a mod
// car.
TEST(ModCarPictures, OwnFilesFollowTheDefinitionAndReadsStayInTheModsFolder) {
    Disc disc;
    disc.open();
    TempDir dir;
    test::write_file(dir / "mods/m1/pict.png", "PNG");
    const std::string list = car_file(dir, "m1", "mycar.ini",
                                      car_text("mycar", "donor", "[dealer]\npicture = pict.png\nlogo = logo.png\n")) +
                             car_file(dir, "m1", "stray.ini", car_text("stray", "donor", "[dealer]\npicture = /etc/passwd\n"));
    const ModCars set = build_mod_cars(*disc.db, list, kMakers);
    ASSERT_EQ(set.labels(), (std::vector<std::string>{"mycar", "stray"}));
    const std::string folder = (dir / "mods/m1").string() + "/";
    EXPECT_EQ(set.picture("image/piece/car_pict/mycar.png"),
              (ModPicture{"image/piece/car_pict/donor.png", folder + "pict.png"}));
    EXPECT_EQ(set.picture("piece/car_mini/mycar.img"), (ModPicture{"piece/car_mini/donor.img", ""}));
    // Logos have no donor's picture to fall back on, so the first part is empty. Both logo folders
    // lead to the mod's one logo file.
    EXPECT_EQ(set.picture("piece/car_logo/mycar.img"), (ModPicture{"", folder + "logo.png"}));
    EXPECT_EQ(set.picture("piece/car_logo2/mycar.img"), (ModPicture{"", folder + "logo.png"}));
    // The ending must fit the folder: `.png` goes with `image/piece` and `.img` with `piece`, and
    // the mixed forms give nothing. The two checks after these use a label that isn't a mod car
    // and a folder that isn't a picture folder.
    EXPECT_EQ(set.picture("piece/car_pict/mycar.png"), std::nullopt);
    EXPECT_EQ(set.picture("image/piece/car_pict/mycar.img"), std::nullopt);
    EXPECT_EQ(set.picture("piece/car_pict/donor.img"), std::nullopt);
    EXPECT_EQ(set.picture("piece/car_side/mycar.img"), std::nullopt);
    EXPECT_EQ(read_mod_file((dir / "mods").string(), set.picture("piece/car_pict/mycar.img")->second), DbBytes({'P', 'N', 'G'}));
    // An absolute path is passed on as written; the menus' reader refuses it.
    const auto stray = set.picture("piece/car_pict/stray.img");
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->second, "/etc/passwd");
    EXPECT_THROW(read_mod_file((dir / "mods").string(), stray->second), torv::FormatError);
}

// Runs the mod cars through the database itself: the list is read from `mods/.cars`, the set is
// built at first use, and cars are then added and removed while the tables are open.
TEST(ModCarsInTheDatabase, FirstUseLogsFailuresThenCarsComeAndGo) {
    TempDir dir;
    const std::string a = car_file(dir, "m1", "a.ini", car_text("alpha", "donor"));
    const std::string bad = car_file(dir, "m1", "bad.ini", car_text("bad", "nobody"));
    Disc disc;
    // The builders and the list must both be set before `open`, as the database gets them there.
    disc.builders = standard_mod_builders();
    disc.tree.add("mods/.cars", a + bad);
    disc.open();
    // The capture has to start before the labels are asked for, because that first request builds
    // the cars and logs the failure.
    test::LogCapture log;
    Labels* cars = disc.db->labels("GENERIC_CAR");
    ASSERT_NE(cars, nullptr);
    EXPECT_TRUE(log.has("Mod car bad (m1): the donor 'nobody' is not a car of this disc")) << log.texts().size();
    const std::uint32_t alpha = *cars->id("alpha");
    Table* generic = disc.db->table("GENERIC_CAR");
    EXPECT_FALSE(generic->row(alpha).empty());
    Table* variation = disc.db->table("VARIATIONamerican");
    std::size_t first = 0;
    // Counted with alpha already in, so it includes alpha's two rows. If the disc has D rows, this
    // is D + 2; beta makes it D + 4, and removing alpha brings it back to D + 2, the same number
    // as here.
    const std::size_t disc_rows = variation->size();
    ASSERT_EQ(variation->rows(disc.db->mod_cars()->paint_groups.at(0).variation_id, first), 2u);

    const std::string b = car_file(dir, "m2", "b.ini", car_text("beta", "donor"));
    disc.tree.add("mods/.cars", a + bad + b);
    EXPECT_EQ(disc.db->add_mod_cars(), std::vector<std::string>{"beta"});
    // Looked up through the pointer taken before beta was added: the label list and tables are
    // changed in place, so pointers that callers hold must stay valid through adding and removing.
    const std::uint32_t beta = *cars->id("beta");
    EXPECT_FALSE(generic->row(beta).empty());
    EXPECT_EQ(variation->size(), disc_rows + 2);

    // The list now lacks alpha, and that is what makes it go. The failed car is still listed, but
    // it has nothing in the tables to remove.
    disc.tree.add("mods/.cars", bad + b);
    EXPECT_EQ(disc.db->remove_mod_cars(), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(generic->row(alpha).empty());
    EXPECT_FALSE(generic->row(beta).empty());
    EXPECT_EQ(cars->id("alpha"), std::nullopt);
    EXPECT_EQ(variation->size(), disc_rows);
    // The body's own variation label stays, and so does the other mod car's.
    Labels* variation_labels = disc.db->labels("VARIATIONamerican");
    EXPECT_EQ(variation_labels->id("donor_var"), 300u);
    // Several cars made from one body bring the same label text, so removal can't go by the text
    // alone. Two entries must be left, the disc's and beta's, and the lookup above must still give
    // the disc's id 300.
    std::size_t donor_var = 0;
    for (const auto& [label, id] : variation_labels->entries) donor_var += label == "donor_var";
    EXPECT_EQ(donor_var, 2u);
}

} // namespace
} // namespace kelv::db
