/*
 * Builds small label tables in memory, opens a database on them and checks the translation between
 * labels and 64-bit codes in both directions. A code carries the kind in its upper 32 bits and the
 * table's id in the lower 32. The Codes object is made once from the database and then queried,
 * also after mod cars have been added or removed, so its answers have to follow the database's
 * current lists.
 */
#include "game/save/save_codes.h"

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::save {
namespace {

using test::FileTree;
using test::label_list;

TEST(SaveCodes, LabelsOfTheKindsWithTables) {
    FileTree tree;
    tree.add("specdb/DB/GENERIC_CAR.idi", label_list({{"CAR_A", 7}, {"CAR_B", 0x12345678}}));
    tree.add("specdb/DB/COURSE.idi", label_list({{"TRACK", 3}}));
    tree.add("specdb/DB/WHEEL.idi", test::DbBytes{1, 2, 3}); // does not read
    auto db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    const Codes codes = database_codes(*db);

    // Kind 0 adds nothing to the upper half, so a car's code equals its id; the course below has
    // kind 34 and id 3, which gives 0x2200000003.
    EXPECT_EQ(codes.code_of(0, "CAR_B"), 0x12345678u);
    EXPECT_EQ(codes.code_of(34, "TRACK"), (std::uint64_t{34} << 32) | 3);
    EXPECT_EQ(codes.label_of((std::uint64_t{34} << 32) | 3), "TRACK");
    EXPECT_EQ(codes.label_of(7), "CAR_A");
    // In turn: an empty label, an unknown one, two known labels asked under the wrong kind, and a
    // kind for which this tree gives no labels. Each answers kNoCode.
    for (const auto& [kind, label] : std::vector<std::pair<std::uint32_t, std::string>>{
             {0, ""}, {0, "CAR_C"}, {1, "CAR_A"}, {35, "TRACK"}, {29, "ANY"}})
        EXPECT_EQ(codes.code_of(kind, label), kNoCode) << kind << " " << label;
    // The way back fails with an empty string. The third code has the id of CAR_A but kind 1, so
    // the upper half must be compared as well.
    for (std::uint64_t code : {kNoCode, std::uint64_t{8}, std::uint64_t{1} << 32 | 7, std::uint64_t{29} << 32})
        EXPECT_EQ(codes.label_of(code), "") << code;
}

// CAR_A appears with ids 7 and 8, and id 9 belongs to both CAR_B and CAR_C. The earlier entry wins
// in each direction, so the two directions are not exact inverses: CAR_C gives 9, but 9 gives
// CAR_B.
TEST(SaveCodes, TheFirstEntryInOrderAnswersForRepeatedLabelsAndIds) {
    FileTree tree;
    tree.add("specdb/DB/GENERIC_CAR.idi",
             label_list({{"CAR_A", 7}, {"CAR_B", 9}, {"CAR_A", 8}, {"CAR_C", 9}, {"CAR_D", 10}}));
    auto db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    const Codes codes = database_codes(*db);
    const db::Labels* labels = db->labels("GENERIC_CAR");
    ASSERT_NE(labels, nullptr);
    // The answers are compared with the database's own lookup, so the index has to settle
    // duplicates the way the table does.
    for (const char* label : {"CAR_A", "CAR_B", "CAR_C", "CAR_D"}) EXPECT_EQ(codes.code_of(0, label), *labels->id(label)) << label;
    for (std::uint32_t id : {7u, 8u, 9u, 10u}) EXPECT_EQ(codes.label_of(id), *labels->label(id)) << id;
    EXPECT_EQ(codes.code_of(0, "CAR_A"), 7u);
    EXPECT_EQ(codes.label_of(9), "CAR_B");
    // A copy shares the index and answers the same.
    const Codes copy = codes;
    EXPECT_EQ(copy.code_of(0, "CAR_D"), 10u);
}

// A mod car laid over the car list and taken off again, as the database's mod calls do.
db::ModCars mod_car(const std::string& label, const std::string& path, std::uint32_t id) {
    db::ModCars set;
    set.statuses.push_back({"m1", path, label, "", "", "", {}});
    set.added_labels["GENERIC_CAR"].push_back({label, id});
    set.owned[label].labels["GENERIC_CAR"] = {label};
    set.defs[label].label = label;
    return set;
}

TEST(SaveCodes, TheIndexFollowsTheListsAfterModsChangeThem) {
    FileTree tree;
    tree.add("specdb/DB/GENERIC_CAR.idi", label_list({{"CAR_A", 1}}));
    tree.add("mods/.cars", "m1\tmods/m1/cars/first.ini\nm2\tmods/m2/cars/other.ini\n");
    const db::ModCars first = mod_car("first", "mods/m1/cars/first.ini", 500);
    const db::ModCars more = mod_car("other", "mods/m2/cars/other.ini", 600);
    // The builders hold first and more by reference. Both are declared before the database, so
    // they are still alive whenever it calls a builder.
    db::ModBuilders builders{[&](db::SpecDb&, std::string_view, const std::map<int, std::string>&) { return first; },
                             [&](db::SpecDb&, std::string_view, const std::map<int, std::string>&,
                                 const db::ModCars&) { return more; },
                             {}};
    auto db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", builders);
    // Taken once, before the lists change. The later checks use this same object, so an index kept
    // from the first query would give stale answers.
    const Codes codes = database_codes(*db);
    EXPECT_EQ(codes.code_of(0, "CAR_A"), 1u);
    EXPECT_EQ(codes.code_of(0, "first"), 500u);
    EXPECT_EQ(codes.code_of(0, "other"), kNoCode);
    // Both cars are listed in the mods file, but the first builder returned just one, so the other
    // is what remains to be added.
    ASSERT_EQ(db->add_mod_cars(), std::vector<std::string>{"other"});
    EXPECT_EQ(codes.code_of(0, "other"), 600u);
    EXPECT_EQ(codes.label_of(600), "other");
    tree.remove("mods/.cars");
    // Two cars go: the one present from the start and the one added later. The disc's own car
    // keeps its code.
    ASSERT_EQ(db->remove_mod_cars().size(), 2u);
    EXPECT_EQ(codes.code_of(0, "other"), kNoCode);
    EXPECT_EQ(codes.label_of(500), "");
    EXPECT_EQ(codes.code_of(0, "CAR_A"), 1u);
}

} // namespace
} // namespace kelv::save
