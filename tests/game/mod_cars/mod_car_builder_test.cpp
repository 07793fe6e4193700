/*
 * Builds mod cars on a small made-up disc and checks the rows, labels, files and messages that
 * come out. A test sets entries of disc.replaced, disc.car_file or disc.drivetrain, then calls
 * disc.open(), which makes the db and the builder, and finally add() or one of the builder's
 * helpers; the results are read from disc.cars. The settings have to come before open(), and tests
 * that remove a disc file later make a new SpecDb and ModCarBuilder themselves. Expected values
 * are worked by hand, listed in case tables, or computed by two Python scripts that model the ids
 * and the part edits independently.
 */
#include "game/mod_cars/mod_car_builder.h"

#include "engine/base/bytes.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "tests/game/mod_cars/builder_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>

namespace kelv::db {
namespace {

using namespace builder_disc;


// The Python script computes the ids from the same owner, table and number, so a change in the
// hash or in how its inputs are joined shows up here even if the builder stays consistent with
// itself.
TEST(ModCarBuilder, NewIdsEqualAnOutsideFnvModel) {
    ASSERT_TRUE(test::require_program("python3"));
    // The keys include empty texts, the largest 32-bit number and 258 (0x102), whose two low bytes
    // are both non-zero. No key is listed twice, because a repeated one would be moved up to the
    // next id and no longer equal the bare hash.
    const std::vector<std::tuple<std::string, std::string, std::uint32_t>> cases = {
        {"mycar", "BRAKE", 0},          {"mycar", "BRAKE", 1},       {"mycar", "GENERIC_CAR", 0},
        {"other", "BRAKE", 0},          {"", "", 0},                 {"ts_mod_255_35r210", "TIRESIZE", 0},
        {"mycar", "ENEMY_CARS", 8},     {"x", "CHASSIS", 0xFFFFFFFF}, {"a_long_label_of_a_car", "DEFAULT_PARTS", 258},
    };
    test::TempDir dir;
    const auto input = dir.path() / "cases.txt";
    {
        // The inner scope closes and flushes the stream before the script reads the file. Fields
        // are split by tabs, so a label may be empty but must not hold a tab or a line break.
        std::ofstream out(input);
        for (const auto& [owner, table, n] : cases) out << owner << '\t' << table << '\t' << n << '\n';
    }
    const test::CommandOutput run = test::command_output("python3 " + std::string(KELV_MOD_CARS_TEST_DIR) +
                                                         "/mod_row_ids.py < " + input.string());
    ASSERT_EQ(run.status, 0);
    std::istringstream expected(run.out);
    Disc disc;
    disc.open();
    // The script answers with one hexadecimal id per input line in the same order, so the answers
    // are matched to the cases by position and the first missing line stops the test.
    for (const auto& [owner, table, n] : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line)) << owner;
        const std::uint32_t id = disc.builder->new_id(owner, table, n);
        EXPECT_EQ(id, std::stoul(line, nullptr, 16)) << owner << " " << table << " " << n;
        // The two top bits must be 01, which keeps new ids in 0x40000000 to 0x7FFFFFFF.
        EXPECT_EQ(id & 0xC0000000u, 0x40000000u);
    }
}

// new_id() records what it hands out in used_ids, one set per table, and steps up from the hashed
// candidate until it meets a free id. The step after 0x7FFFFFFF goes to 0x40000000, so the walk
// stays inside the mod range.
TEST(ModCarBuilder, AUsedIdMovesUpAndTheTopWraps) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    // The first call both returns the candidate and marks it used, which is what makes the
    // identical call below give a different id.
    const std::uint32_t first = b.new_id("mycar", "BRAKE", 0);
    // The same key again is used now: the next one up.
    EXPECT_EQ(b.new_id("mycar", "BRAKE", 0), first == 0x7FFFFFFFu ? 0x40000000u : first + 1);
    // Another table has ids of its own.
    EXPECT_EQ(b.new_id("mycar", "SUSPENSION", 0) & 0xC0000000u, 0x40000000u);


    // An owner whose first candidate lies near the top: with every id from it up to
    // 0x7FFFFFFF taken, the walk goes on at 0x40000000, then past a taken bottom.
    ModCarBuilder walk(*disc.db, disc.cars, {});
    std::uint32_t candidate = 0;
    std::string owner;
    // Candidates spread over 2^30 ids, so one in roughly 10,700 owners lands within 100,000 of the
    // top, and ten million tries find one in practice. A candidate that close keeps the set that
    // must be filled small.
    for (int i = 0; i < 10000000; ++i) {
        owner = "w" + std::to_string(i);
        candidate = walk.new_id(owner, "W", 0);
        // Clearing the used ids lets the next call return its plain candidate, not one pushed up
        // by an earlier owner. It also ensures that the chosen candidate itself is free again
        // before the range is filled.
        walk.used_ids.clear();
        if (0x7FFFFFFFu - candidate < 100000) break;
    }
    ASSERT_LT(0x7FFFFFFFu - candidate, 100000u);
    // The reference is taken after the last clear(), which would have destroyed the set it points
    // to.
    std::set<std::uint32_t>& used = walk.used_ids["W"];
    for (std::uint64_t id = candidate; id <= 0x7FFFFFFFu; ++id) used.insert(static_cast<std::uint32_t>(id));
    // With the range from the candidate to the top taken, the walk wraps to the lowest mod id.
    // That call marks the id used, so the same key then finds the bottom taken and moves on to
    // 0x40000001.
    EXPECT_EQ(walk.new_id(owner, "W", 0), 0x40000000u);
    EXPECT_EQ(walk.new_id(owner, "W", 0), 0x40000001u);
}

// relabel() puts the car's label in place of the first occurrence of the donor's. A row label that
// is empty or does not contain the donor's is replaced by the table name in lower case, the car's
// label and the number passed in.
TEST(ModCarBuilder, RelabelPutsTheCarsLabelForTheDonors) {
    ModCarDef def = mycar();
    EXPECT_EQ(ModCarBuilder::relabel("df_pt_donor", def, "DEFAULT_PARTS", 0), "df_pt_mycar");
    // The second "donor" stays: one replacement is made, not one per occurrence.
    EXPECT_EQ(ModCarBuilder::relabel("br_donor_donor", def, "BRAKE", 3), "br_mycar_donor");
    EXPECT_EQ(ModCarBuilder::relabel("", def, "BRAKE", 0), "brake_mycar_0");
    EXPECT_EQ(ModCarBuilder::relabel("other_row", def, "FRONTTIRE", 12), "fronttire_mycar_12");
    def.donor.clear();
    // An empty donor text is found at position 0 with length 0, so the car's label is put in front
    // and nothing is removed.
    EXPECT_EQ(ModCarBuilder::relabel("row", def, "BRAKE", 0), "mycarrow");
}

// pool_index() looks for the text on the disc first, then among the texts added so far, and
// appends it if neither has it. Added texts are numbered on from the end of the disc's pool.
TEST(ModCarBuilder, PoolIndexReusesDiscAndAddedTexts) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    EXPECT_EQ(b.pool_index("UnistrDB", "one"), 1u);
    EXPECT_TRUE(disc.cars.added_strings["UnistrDB"].empty());
    // The disc's pool has two texts, 0 and 1, so the first added one becomes 2 and the next 3.
    // Asking for "7,000" again must give 2 and add nothing.
    EXPECT_EQ(b.pool_index("UnistrDB", "7,000"), 2u);
    EXPECT_EQ(b.pool_index("UnistrDB", "8,000"), 3u);
    EXPECT_EQ(b.pool_index("UnistrDB", "7,000"), 2u);
    EXPECT_EQ(disc.cars.added_strings["UnistrDB"], (std::vector<std::string>{"7,000", "8,000"}));
    // pool_sizes keeps the disc's own count, not the grown one, so an added text's index is that
    // size plus its place in added_strings.
    EXPECT_EQ(disc.cars.pool_sizes["UnistrDB"], 2u);
    EXPECT_EQ(b.pool_index("NoSuchPool", "x"), 0u);
    // count() is used here since operator[] would create the very key whose absence is checked. An
    // unknown pool gives index 0 and leaves no trace in either map.
    EXPECT_FALSE(disc.cars.added_strings.count("NoSuchPool"));
    EXPECT_FALSE(disc.cars.pool_sizes.count("NoSuchPool"));
}

// A missing label, row or table gives an empty result rather than a failure: an empty text from
// label_of(), no value from id_of() and an empty row from disc_row().
TEST(ModCarBuilder, LookupsReadDiscLabelsAndCurrentRows) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    EXPECT_EQ(b.label_of("CHASSIS", 5), "ch_donor");
    EXPECT_EQ(b.label_of("CHASSIS", 6), "");
    EXPECT_EQ(b.label_of("NO_TABLE", 5), "");
    EXPECT_EQ(b.id_of("GENERIC_CAR", "body"), 2u);
    EXPECT_FALSE(b.id_of("GENERIC_CAR", "nobody"));
    EXPECT_EQ(b.disc_row("BRAKE", 11).size(), 8u);
    EXPECT_TRUE(b.disc_row("BRAKE", 13).empty());
    // The added row has the id of a disc row but another length, which shows that disc_row()
    // prefers the added one.
    disc.cars.added_rows["BRAKE"].push_back({11, DbBytes(3, 0xAB)});
    EXPECT_EQ(b.disc_row("BRAKE", 11).size(), 3u);
}

// Follows one unedited car through add(): its car row, both part sets, the cloned parts, the car
// file, names, variations, the arcade opponent and the tuner row. The checks start at the labels
// and go on through the ids stored in the rows, so a clone that nothing points to would not pass.
TEST(ModCarBuilder, AddClonesTheDonorsRowsUnderNewIds) {
    Disc disc;
    disc.open();
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(mycar(), status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    const ModCars& cars = disc.cars;

    const auto car_id = label_id(cars, "GENERIC_CAR", "mycar");
    ASSERT_TRUE(car_id);
    const auto set = label_id(cars, "DEFAULT_PARTS", "df_pt_mycar");
    const auto sim = label_id(cars, "DEFAULT_PARTS", "df_pt_sim_mycar");
    ASSERT_TRUE(set && sim);
    const auto* car = row_of(cars, "GENERIC_CAR", *car_id);
    ASSERT_TRUE(car);
    // The car row starts with the id of its first part set, which must be the new set and not the
    // donor's.
    EXPECT_EQ(u32(*car, 0), *set);

    // BRAKE 10 is named by the set and the car file: one clone, labelled from the disc.
    const auto& brakes = cars.added_rows.at("BRAKE");
    // Three clones come from more than three references: a disc row named again by another set or
    // by the car file reuses the clone made for it.
    ASSERT_EQ(brakes.size(), 3u);
    const auto brake_front = label_id(cars, "BRAKE", "br_mycar_front");
    ASSERT_TRUE(brake_front);
    // These two disc rows have no label to rewrite, so they get the made-up form. The number is
    // the clone's position in the table, counted with the labelled one at 0.
    EXPECT_EQ(label_id(cars, "BRAKE", "brake_mycar_1"), brakes[1].first);
    EXPECT_EQ(label_id(cars, "BRAKE", "brake_mycar_2"), brakes[2].first);
    const auto* set_row = row_of(cars, "DEFAULT_PARTS", *set);
    ASSERT_TRUE(set_row);
    // A set row is a run of 8-byte slots, the part's row id first and its table number four bytes
    // later. Cloning rewrites the id and leaves the table number, here 1 for BRAKE.
    EXPECT_EQ(u32(*set_row, 0), *brake_front);
    EXPECT_EQ(u32(*set_row, 4), 1u);
    // NATUNE is not a car's own part: the slot keeps the disc row.
    EXPECT_EQ(u32(*set_row, 72), 99u);
    EXPECT_FALSE(cars.added_rows.count("NATUNE"));
    // CHASSIS 5 is shared by both sets: cloned once.
    EXPECT_EQ(cars.added_rows.at("CHASSIS").size(), 1u);
    const auto* sim_row = row_of(cars, "DEFAULT_PARTS", *sim);
    ASSERT_TRUE(sim_row);
    // The second set's chassis slot at 8 has to follow the shared clone as well; leaving the disc
    // id there would tie this set to the donor's chassis.
    EXPECT_EQ(u32(*sim_row, 8), cars.added_rows.at("CHASSIS")[0].first);

    // The car file: brakes replaced, the engine entry kept with its carried bytes.
    const auto& file = cars.car_files.at(*car_id);
    // A car file is an 8-byte count followed by 16-byte entries, so three entries make 56 bytes,
    // with entries at 8, 24 and 40.
    ASSERT_EQ(file.size(), 8u + 3 * 16);
    EXPECT_EQ(u32(file, 0), 3u);
    EXPECT_EQ(u32(file, 8), *brake_front);
    EXPECT_EQ(u32(file, 24), brakes[2].first);
    EXPECT_EQ(u32(file, 40), 31u);
    // The third entry begins at 40, so this is its thirteenth byte. Replacing an entry's id must
    // not disturb the bytes behind it.
    EXPECT_EQ(file[52], 0xCD);

    // Names in both languages, variation rows, the arcade opponent and the tuner row.
    for (const char* language : {"american", "british"}) {
        const auto* name = row_of(cars, std::string("CAR_NAME_") + language, *car_id);
        ASSERT_TRUE(name);
        ASSERT_EQ(name->size(), 16u);
        // The fields at 0 and 12 hold the same text index.
        EXPECT_EQ(u32(*name, 0), 4u);
        EXPECT_EQ(u32(*name, 12), 4u);
        const auto* variation = row_of(cars, std::string("CAR_VARIATION_") + language, *car_id);
        ASSERT_TRUE(variation);
        EXPECT_EQ(u32(*variation, 4), 42u);
        // The variation row goes through the label table of its own language, so the id is looked
        // up per language and not assumed to be shared.
        EXPECT_EQ(label_id(cars, std::string("VARIATION") + language, "donor_var"), u32(*variation, 0));
    }
    EXPECT_EQ(cars.added_strings.at("american_StrDB"), std::vector<std::string>{"My Car"});
    ASSERT_EQ(cars.paint_groups.size(), 1u);
    EXPECT_EQ(cars.paint_groups[0].variation_index, 300u);

    const auto enemy = label_id(cars, "ENEMY_CARS", "en_mycar");
    ASSERT_TRUE(enemy);
    const auto* opponent = row_of(cars, "ENEMY_CARS", *enemy);
    ASSERT_TRUE(opponent);
    EXPECT_EQ(u32(*opponent, 0), *car_id);
    // The opponent is driven with the second set, df_pt_sim_mycar, and not with the set the car
    // row names.
    EXPECT_EQ(u32(*opponent, 8), *sim);
    const auto arcade = label_id(cars, "ARCADEINFO_NORMAL", "mycar");
    ASSERT_TRUE(arcade);
    // The arcade row names the opponent row at 48, not the car, so the chain runs from arcade
    // entry to opponent to car and set.
    EXPECT_EQ(u32(*row_of(cars, "ARCADEINFO_NORMAL", *arcade), 48), *enemy);
    const auto tuner = label_id(cars, "TUNER_LIST", "mycar");
    ASSERT_TRUE(tuner);
    EXPECT_EQ(*row_of(cars, "TUNER_LIST", *tuner), DbBytes(12, 0x90));

    // Every emitted id is a mod id.
    for (const auto& [table, rows] : cars.added_rows)
        for (const auto& [id, bytes] : rows) EXPECT_EQ(id & 0xC0000000u, 0x40000000u) << table;
}

// Ids come from the car's label, so two cars of one donor must not collide within a table, and the
// same labels in the same order must give the same rows in a later build.
TEST(ModCarBuilder, TwoCarsOfOneDonorShareNoIdAndRebuildsRepeat) {
    // Each call starts from a new Disc, so nothing carries over between the two builds. EXPECT is
    // used inside because ASSERT returns without a value, which a lambda with a result can't do.
    auto build = [](std::vector<std::string> labels) {
        Disc disc;
        disc.open();
        for (const std::string& label : labels) {
            ModCarDef def = mycar();
            def.label = label;
            ModCarStatus status;
            EXPECT_TRUE(disc.builder->add(def, status)) << status.error;
        }
        return std::make_pair(disc.cars.added_rows, disc.builder->used_ids);
    };
    const auto [rows, used] = build({"car_a", "car_b"});
    for (const auto& [table, list] : rows) {
        // The set is made anew for each table because ids need to be unique within a table; two
        // tables may share one.
        std::set<std::uint32_t> ids;
        for (const auto& [id, bytes] : list) EXPECT_TRUE(ids.insert(id).second) << table << " " << id;
    }
    const auto [again, used_again] = build({"car_a", "car_b"});
    EXPECT_EQ(rows, again);
    // Comparing the used ids also catches an id that was reserved but written to no row.
    EXPECT_EQ(used, used_again);
}

// Shows where the definition's figures land in the car row: the price as 32 bits at 8, the year as
// 16 bits at 12, the country, maker and tuner at 14 to 16, the category at 17 and a flag at 18.
TEST(ModCarBuilder, CarRowTakesTheDefinitionsFigures) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.price = 123456;
    def.year = 2004;
    def.category = 3;
    def.for_sale = false;
    // Maker names are matched without regard to case and punctuation, in the same way that
    // zeta.works finds Zeta Works below.
    def.maker = "APEX-motor";
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    ASSERT_TRUE(car);
    EXPECT_EQ(u32(*car, 8), 123456u);
    EXPECT_EQ((*car)[12] | (*car)[13] << 8, 2004);
    // The donor's hundreds are kept and the category replaces the rest, which gives 100 + 3.
    EXPECT_EQ((*car)[17], 103);
    // Bit 0 is set for a car that is not for sale, so its sense is opposite to that of for_sale.
    EXPECT_EQ((*car)[18] & 1, 1);
    EXPECT_EQ((*car)[15], 5);
    EXPECT_EQ((*car)[14], 3);
    // Tuners 8 and 7 once each: the smaller.
    EXPECT_EQ((*car)[16], 7);
}

TEST(ModCarBuilder, CategoryKeepsItsHundredsInEightBits) {
    Disc disc;
    // Byte 17 is patched after db_row() has laid out the row. The row has 24 bytes, the shortest
    // length that add() accepts, as the failure case with 23 bytes shows.
    disc.replaced["GENERIC_CAR.dbt"] = plain_table(24, {{1, [] {
                                                             DbBytes row = db_row(24, {{0, 100}});
                                                             row[17] = 250;
                                                             return row;
                                                         }()}});
    disc.open();
    ModCarDef def = mycar();
    def.category = 99;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    // 250 - 50 + 99 = 299, kept in 8 bits.
    EXPECT_EQ((*car)[17], 299 & 0xFF);
    // The overflow of byte 17 must not carry into byte 18: 299 is stored as 43 and the flag stays
    // clear.
    EXPECT_EQ((*car)[18] & 1, 0);
}

// The disc's makers are tried first and then the mod makers. An unknown maker is a warning and not
// an error, so the car is still built with the donor's bytes.
TEST(ModCarBuilder, MakersFallBackToModMakersThenWarn) {
    Disc disc;
    disc.open();
    ModMakers mods;
    mods.defs.push_back({.key = "zeta", .name = "Zeta Works", .maker_number = 70, .second_number = 71,
                         .country_number = 4});
    // The builder gets a plain pointer, so the list has to live until the last add() that looks up
    // a maker.
    disc.builder->mod_makers = &mods;
    ModCarDef def = mycar();
    def.maker = "zeta.works";
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status));
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    EXPECT_EQ((*car)[15], 70);
    EXPECT_EQ((*car)[16], 71);
    EXPECT_EQ((*car)[14], 4);
    EXPECT_TRUE(status.warnings.empty());

    def.label = "second";
    def.maker = "Nobody";
    // A separate status keeps the first car's outcome out of the warnings compared here.
    ModCarStatus unknown;
    ASSERT_TRUE(disc.builder->add(def, unknown));
    EXPECT_EQ(unknown.warnings,
              std::vector<std::string>{"[car] maker 'Nobody' is not a maker of this game: the donor's is kept"});
    const auto* kept = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "second"));
    EXPECT_EQ((*kept)[15], 9);
}

// A pattern in def.races adds the car's opponent to the pool of each race that it matches. The new
// file holds the whole entries of the old one plus the new entry, whatever count the old file
// claims.
TEST(ModCarBuilder, RacesTakeTheOpponentWithCountsCappedByTheirBytes) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.races = {"gt*"};
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    // This opponent is a row of its own, apart from the arcade one labelled en_mycar.
    const auto opponent = label_id(disc.cars, "ENEMY_CARS", "vx4mod_mycar");
    ASSERT_TRUE(opponent);
    const auto* row = row_of(disc.cars, "ENEMY_CARS", *opponent);
    EXPECT_EQ(u32(*row, 4), 0u);
    EXPECT_EQ(u32(*row, 12), 36u);
    EXPECT_EQ(u32(*row, 16), kNoRow);
    const auto& a = disc.cars.race_files.at(200);
    // Race 200 had one opponent, 1234 at offset 8. The new entry goes behind it at 24 and the
    // count rises from 1 to 2.
    ASSERT_EQ(a.size(), 8u + 2 * 16);
    EXPECT_EQ(u32(a, 0), 2u);
    EXPECT_EQ(u32(a, 8), 1234u);
    EXPECT_EQ(u32(a, 24), *opponent);
    EXPECT_EQ(u32(a, 28), 38u);
    EXPECT_EQ(u32(a, 32), kNoRow);
    // A count of 1000 over no entries: the file holds the new entry alone.
    const auto& b = disc.cars.race_files.at(201);
    // Capping 1000 by the bytes present gives 0 old entries, so the size is 8 + 16 and the count
    // is 1. Trusting the count would mean reading far past the file's end.
    ASSERT_EQ(b.size(), 8u + 16);
    EXPECT_EQ(u32(b, 0), 1u);
    EXPECT_FALSE(disc.cars.race_files.count(202));

    def.label = "other";
    // Neither pattern finds a race with a pool of opponents. The car is still added, and one
    // warning covers both patterns.
    def.races = {"gt_c", "ral"};
    ModCarStatus none;
    ASSERT_TRUE(disc.builder->add(def, none));
    EXPECT_EQ(none.warnings,
              std::vector<std::string>{"[opponent] races: no race of this disc with a pool of opponents matches"});
    // A second car goes after the first in the set's race file.
    def.label = "third_car";
    def.races = {"gt_a"};
    ModCarStatus third;
    ASSERT_TRUE(disc.builder->add(def, third));
    // The third car extends the file already rewritten for the first: the old opponent, mycar's
    // and its own make 3. Starting again from the disc's file would drop mycar and give 2.
    EXPECT_EQ(u32(disc.cars.race_files.at(200), 0), 3u);
}

// The setup gets the Disc before it is opened, together with the definition, and may change
// either; error is the full message expected from add().
struct FailureCase {
    const char* name;
    std::function<void(Disc&, ModCarDef&)> setup;
    std::string error;
};

class ModCarBuilderFailure : public testing::TestWithParam<FailureCase> {};

// Most setups leave opening to the test. Those that need another folder or must remove a file
// after opening do it themselves, which the test sees from disc.db being set.
TEST_P(ModCarBuilderFailure, EndsWithItsMessage) {
    Disc disc;
    ModCarDef def = mycar();
    GetParam().setup(disc, def);
    if (!disc.db) disc.open();
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, GetParam().error);
}

const std::string kElectric = "[powertrain] type = electric: this game has no electric drive (a hybrid donor keeps "
                              "its own motor; one gear and a curve of your own come closest)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ModCarBuilderFailure,
    testing::Values(
        FailureCase{"forelap", [](Disc& d, ModCarDef&) { d.open("specdb/VX4_FORELAP/"); },
                    "Pistaro 4 Forelap takes no mod cars"},
        FailureCase{"no_car_table",
                    [](Disc& d, ModCarDef&) {
                        // The file is removed after open(), so the existing db may already have
                        // read it. A new SpecDb is made over the changed tree, and then a new
                        // builder, which has to come second because it is built from that db.
                        d.open();
                        d.tree.remove(std::string(kFolder) + "GENERIC_CAR.dbt");
                        d.db = std::make_unique<SpecDb>(d.tree.reader(), d.tree.lister(), "american", ModBuilders{});
                        d.builder = std::make_unique<ModCarBuilder>(*d.db, d.cars, std::map<int, std::string>{});
                    },
                    "the disc's car table is not read"},
        FailureCase{"disc_car", [](Disc&, ModCarDef& def) { def.label = "body"; }, "'body' is a car of the disc already"},
        FailureCase{"no_donor", [](Disc&, ModCarDef& def) { def.donor = "x"; },
                    "the donor 'x' is not a car of this disc"},
        FailureCase{"records", [](Disc&, ModCarDef& def) {
                        // When a records file is named, the same missing donor gives a longer
                        // message that also mentions the file.
                        def.donor = "x";
                        def.records = "x.rec";
                    },
                    "the donor 'x' is not a car of this disc, and its records file x.rec is not read"},
        FailureCase{"short_car_row",
                    [](Disc& d, ModCarDef&) { d.replaced["GENERIC_CAR.dbt"] = plain_table(23, {{1, DbBytes(23, 0)}}); },
                    "the donor's car row is not read"},
        FailureCase{"model", [](Disc&, ModCarDef& def) { def.model = "x"; },
                    "[car] model 'x' is not a car of this disc"},
        FailureCase{"electric", [](Disc&, ModCarDef& def) { def.electric = true; }, kElectric},
        FailureCase{"short_set",
                    [](Disc& d, ModCarDef&) {
                        // One byte short of 208, which is 26 slots of 8 bytes. The key ending in
                        // .dbt replaces the whole table, while the bare DEFAULT_PARTS used below
                        // replaces the first set's row.
                        d.replaced["DEFAULT_PARTS.dbt"] = plain_table(207, {{100, DbBytes(207, 0xFF)}});
                    },
                    "the donor's parts are not read"},
        FailureCase{"no_engine_as_sold",
                    [](Disc& d, ModCarDef&) {
                        // The slots name a chassis, drivetrain, gearbox and both tires, but none
                        // has table number 12, so the set has no engine.
                        d.replaced["DEFAULT_PARTS"] = slots_row(208, {{5, 6}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
                    },
                    "the donor has no chassis, engine, drivetrain, gearbox or tires as sold"},
        FailureCase{"engine_row_missing",
                    [](Disc& d, ModCarDef&) {
                        // Here the engine slot exists but names row 33, which the table lacks. The
                        // outcome is the same as with no slot at all, so a slot counts once its
                        // row is found.
                        d.replaced["DEFAULT_PARTS"] =
                            slots_row(208, {{5, 6}, {33, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
                    },
                    "the donor has no chassis, engine, drivetrain, gearbox or tires as sold"},
        FailureCase{"no_races",
                    [](Disc& d, ModCarDef& def) {
                        // def.races is set here because the missing race labels matter when races
                        // are asked for; they are removed after opening, as above.
                        def.races = {"gt*"};
                        d.open();
                        d.tree.remove(std::string(kFolder) + "RACE.idi");
                        d.db = std::make_unique<SpecDb>(d.tree.reader(), d.tree.lister(), "american", ModBuilders{});
                        d.builder = std::make_unique<ModCarBuilder>(*d.db, d.cars, std::map<int, std::string>{});
                    },
                    "[opponent] races: the disc's races are not read"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The lower bound of the set's length, next to the case of 207 bytes that fails. The slots are the
// five required kinds of part, with both tires named, so brakes, suspension and racing
// modification may be absent.
TEST(ModCarBuilder, ASetRowOfExactly208BytesPasses) {
    Disc disc;
    disc.replaced["DEFAULT_PARTS"] =
        slots_row(208, {{5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
    disc.open();
    ModCarStatus status;
    EXPECT_TRUE(disc.builder->add(mycar(), status)) << status.error;
    // No racing modification as sold is allowed.
    EXPECT_FALSE(disc.cars.added_rows.count("RACINGMODIFY"));
}

// The as-sold clone of a part table: the one the new first set names.
const std::vector<std::uint8_t>& as_sold(const ModCars& cars, std::uint32_t table) {
    // The label is fixed, so this helper serves definitions that keep the label mycar; tests with
    // another label find the set themselves. A missing set makes value() throw, which fails the
    // test.
    const auto set = label_id(cars, "DEFAULT_PARTS", "df_pt_mycar");
    const auto* row = row_of(cars, "DEFAULT_PARTS", set.value());
    // The walk compares table numbers and then looks for a clone, so a slot still naming a disc
    // row is passed over. The returned reference points into cars and must not be kept across a
    // later add().
    for (std::size_t at = 0; at + 8 <= row->size(); at += 8)
        if (u32(*row, at + 4) == table)
            if (const auto* part = row_of(cars, part_table_name(table), u32(*row, at))) return *part;
    // A reference must be returned even after a failure, so the empty row has static storage.
    static const std::vector<std::uint8_t> none;
    ADD_FAILURE() << "no clone of table " << table;
    return none;
}

// One edit of the definition and the bytes it should leave in the as-sold clone of the given part
// table. Bytes that are not listed are not checked.
struct EditCase {
    const char* name;
    std::function<void(ModCarDef&)> edit;
    std::uint32_t table;
    // Expected bytes at offsets of the as-sold clone.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    // Replaces the donor's drivetrain row where the donor has to be all-wheel drive.
    std::optional<DbBytes> drivetrain = std::nullopt;
};

class ModCarBuilderEdit : public testing::TestWithParam<EditCase> {};

TEST_P(ModCarBuilderEdit, WritesTheFields) {
    Disc disc;
    disc.drivetrain = GetParam().drivetrain;
    disc.open();
    ModCarDef def = mycar();
    GetParam().edit(def);
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& row = as_sold(disc.cars, GetParam().table);
    // at() throws for an offset past the row, so a clone that is too short fails instead of being
    // read out of bounds.
    for (const auto& [at, value] : GetParam().bytes) EXPECT_EQ(row.at(at), value) << "byte " << at;
}

// A donor row with drive layout 2 in byte 16 and kind 7 in byte 17. Bytes 18, 19 and 20 are the
// lower bound, the upper bound and the value of the front torque share; they differ so that a
// write to the wrong one shows.
DbBytes awd_drive() {
    DbBytes row(24, 0);
    row[16] = 2;
    row[17] = 7;
    row[18] = 30;
    row[19] = 60;
    row[20] = 45;
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModCarBuilderEdit,
    testing::Values(
        EditCase{"awd_on_rear_drive", [](ModCarDef& d) { d.drive = 2; }, 10,
                 {{16, 2}, {17, 3}, {18, 50}, {19, 50}, {20, 50}}},
        EditCase{"awd_with_split", [](ModCarDef& d) {
                     d.drive = 2;
                     d.front_torque_pct = 70;
                 },
                 10, {{16, 2}, {17, 3}, {18, 30}, {19, 70}, {20, 70}}},
        EditCase{"two_wheel_on_awd", [](ModCarDef& d) { d.drive = 0; }, 10, {{16, 0}, {17, 254}, {18, 30}}, awd_drive()},
        EditCase{"awd_on_awd", [](ModCarDef& d) { d.drive = 2; }, 10, {{16, 2}, {17, 7}, {18, 30}, {20, 45}}, awd_drive()},
        EditCase{"split_zero", [](ModCarDef& d) { d.front_torque_pct = 0; }, 10, {{18, 1}, {19, 60}, {20, 1}},
                 awd_drive()},
        EditCase{"split_150", [](ModCarDef& d) { d.front_torque_pct = 150; }, 10, {{18, 30}, {19, 99}, {20, 99}},
                 awd_drive()},
        EditCase{"split_on_rear_drive", [](ModCarDef& d) { d.front_torque_pct = 20; }, 10, {{18, 30}, {20, 45}}},
        EditCase{"gears", [](ModCarDef& d) { d.gears = {3.5f, 2.1f}; }, 11,
                 {{0, 0xAC}, {1, 0x0D}, {2, 0x34}, {3, 0x08}, {4, 0}, {5, 0}, {20, 0}, {21, 0}, {35, 0}, {36, 2}, {37, 0}}},
        EditCase{"reverse", [](ModCarDef& d) { d.reverse = 3.2f; }, 11, {{22, 0x80}, {23, 0x0C}, {0, 0x50}}},
        EditCase{"final_drive_low", [](ModCarDef& d) { d.final_drive = 3.0f; }, 11,
                 {{24, 0xB8}, {25, 0x0B}, {26, 0xA0}, {27, 0x0F}, {28, 0xB8}, {29, 0x0B}}},
        EditCase{"final_drive_inside", [](ModCarDef& d) { d.final_drive = 3.8f; }, 11,
                 {{24, 0x10}, {25, 0x0E}, {26, 0xA0}, {27, 0x0F}, {28, 0xD8}, {29, 0x0E}}},
        EditCase{"raw_byte_rounds", [](ModCarDef& d) { d.pokes = {{"GEAR", 5, 'b', 2.5}}; }, 11, {{5, 3}, {6, 0x50}}},
        EditCase{"raw_byte_clamps", [](ModCarDef& d) { d.pokes = {{"GEAR", 5, 'b', 300}}; }, 11, {{5, 255}}},
        EditCase{"raw_half", [](ModCarDef& d) { d.pokes = {{"GEAR", 38, 'h', 0x1234}}; }, 11, {{38, 0x34}, {39, 0x12}}},
        EditCase{"raw_int_negative", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', -5}}; }, 11,
                 {{4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        EditCase{"raw_int_cut", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', 258.9}}; }, 11,
                 {{4, 2}, {5, 1}, {6, 0}, {7, 0}}},
        EditCase{"raw_int_big", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', 1e12}}; }, 11,
                 {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}}},
        EditCase{"raw_float", [](ModCarDef& d) { d.pokes = {{"GEAR", 8, 'f', 1.5}}; }, 11,
                 {{8, 0}, {9, 0}, {10, 0xC0}, {11, 0x3F}}}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Curve points are stored in steps of 100 rpm, and points on the same step count as one. The row
// has room for 24 points, and those beyond it are dropped without an error.
TEST(ModCarBuilder, CurvesNeedTwoStepsAndHoldTwentyFour) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    // 1000 and 1040 rpm both round to step 10, which leaves a single point.
    def.curve = {{1000, 200}, {1040, 250}};
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, "[powertrain] the curve needs two points 100 rpm apart or more");

    def.label = "long";
    def.curve.clear();
    // The points run from 1000 to 7000 rpm. The last is number 25 and doesn't fit, so the curve
    // ends at 6750.
    for (int i = 0; i < 25; ++i) def.curve.emplace_back(1000.0f + 250.0f * static_cast<float>(i), 300.0f);
    ModCarStatus ok;
    ASSERT_TRUE(disc.builder->add(def, ok)) << ok.error;
    const auto set = label_id(disc.cars, "DEFAULT_PARTS", "df_pt_long");
    const auto* set_row = row_of(disc.cars, "DEFAULT_PARTS", *set);
    // The engine is slot 6 of the set, so its row id is at byte 48. The label is "long" here, so
    // as_sold() can't be used.
    const auto* engine = row_of(disc.cars, "ENGINE", u32(*set_row, 6 * 8 + 0));
    ASSERT_TRUE(engine);
    // Byte 84 is the number of points, and their steps follow from 85.
    EXPECT_EQ((*engine)[84], 24);
    // 1000 + 250 x 23 = 6750 rpm: step 68 (half away from zero) is the last written.
    EXPECT_EQ((*engine)[85 + 23], 68);
    EXPECT_EQ((*engine)[111], 100);
    // 300 N m is 30.59 kgf.m.
    EXPECT_EQ((*engine)[30] | (*engine)[31] << 8, 3059);
    // The donor's gaps below its last point (70): limit 72 and kept 68 follow the new last point.
    EXPECT_EQ((*engine)[81], 70);
    // Worked out: the last point moves from 70 to 68, so 72 becomes 70 and 68 becomes 66.
    EXPECT_EQ((*engine)[80], 66);
}

// 7250 rpm is 72.5 steps and rounds to 73. Byte 80 was 4 below the donor's limit, 68 against 72,
// and keeps that distance at 69.
TEST(ModCarBuilder, MaxRpmKeepsTheDonorsGap) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.max_rpm = 7250;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& engine = as_sold(disc.cars, 12);
    EXPECT_EQ(engine[81], 73);
    EXPECT_EQ(engine[80], 69);
}

// With a power and no curve, the donor's torques are multiplied by one factor while its rpm steps
// stay. The rounding to whole stored units is why the power and the ratio are compared with a
// tolerance.
TEST(ModCarBuilder, PowerAloneScalesTheDonorsCurve) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.power_kw = 200;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& engine = as_sold(disc.cars, 12);
    EXPECT_EQ(engine[111], 100);
    EXPECT_EQ(engine[84], 3);
    // 200 kW is 271.9 PS.
    EXPECT_NEAR(engine[26] | engine[27] << 8, 272, 1);
    // The shape stays: the torques keep their ratios 20 : 30 : 25.
    const double t0 = engine[30] | engine[31] << 8, t1 = engine[32] | engine[33] << 8;
    EXPECT_NEAR(t1 / t0, 1.5, 0.01);
    EXPECT_EQ(engine[85], 10);
    EXPECT_EQ(engine[87], 70);
}

// A size is stored as width and aspect ratio divided by 5 and the rim in tenths of an inch: 45, 9
// and 170 stand for 225/45R17. A size on the disc is used by its id; another is added once and
// shared.
TEST(ModCarBuilder, TyreSizesReuseDiscAndSetRows) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    // 225/45R17 is the disc's row 9.
    def.front_tire = TireCode{45, 9, 170};
    def.rear_tire = TireCode{51, 7, 210};
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_EQ(u32(as_sold(disc.cars, 25), 0), 9u);
    // 51 x 5 is 255, 7 x 5 is 35 and the rim is 21.0 inches, which together give the label of the
    // new row.
    const auto made = label_id(disc.cars, "TIRESIZE", "ts_mod_255_35r210");
    ASSERT_TRUE(made);
    EXPECT_EQ(u32(as_sold(disc.cars, 26), 0), *made);
    EXPECT_EQ(*row_of(disc.cars, "TIRESIZE", *made), (DbBytes{7, 0, 210, 51}));
    // The id is hashed from the size's own label and not from the car's, so the same size gets the
    // same id in another build or for another car. A new builder is used because this one has the
    // id marked as used.
    EXPECT_EQ(*made, ModCarBuilder(*disc.db, disc.cars, {}).new_id("ts_mod_255_35r210", "TIRESIZE", 0));

    def.label = "second";
    // The second car asks for the added size at both ends, yet the table must still hold one row.
    def.front_tire = def.rear_tire;
    ModCarStatus again;
    ASSERT_TRUE(disc.builder->add(def, again)) << again.error;
    EXPECT_EQ(disc.cars.added_rows.at("TIRESIZE").size(), 1u);
}

// With no size row on the disc the edit can't be made, and add() fails instead of keeping the
// donor's tires.
TEST(ModCarBuilder, ATyreSizeNeedsTheDiscsSizes) {
    Disc disc;
    disc.replaced["TIRESIZE.dbt"] = plain_table(4, {});
    disc.open();
    ModCarDef def = mycar();
    def.rear_tire = TireCode{51, 7, 210};
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, "[tires] the disc has no tire sizes");
}

TEST(ModCarBuilder, GripCopiesEachCompoundOnce) {
    // 100.005 is close enough to 100 to count as unchanged: no compound is copied and the tire
    // keeps disc row 7.
    for (const float grip : {100.0f, 100.005f}) {
        Disc disc;
        disc.open();
        ModCarDef def = mycar();
        def.grip_pct = grip;
        ModCarStatus status;
        ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
        EXPECT_FALSE(disc.cars.added_rows.count("TIRECOMPOUND")) << grip;
        EXPECT_EQ(u32(as_sold(disc.cars, 25), 8), 7u);
    }
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.grip_pct = 110.7f;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& compounds = disc.cars.added_rows.at("TIRECOMPOUND");
    // Both tires use the same disc compound, so there is one copy and both rows point to it.
    // Copying per tire would make two rows with equal content.
    ASSERT_EQ(compounds.size(), 1u);
    // 110.7 x 80 / 100 = 88.56.
    EXPECT_EQ(compounds[0].second, (DbBytes{0, 89, 0, 0}));
    EXPECT_EQ(label_id(disc.cars, "TIRECOMPOUND", "mycar_"), compounds[0].first);
    EXPECT_EQ(u32(as_sold(disc.cars, 25), 8), compounds[0].first);
    EXPECT_EQ(u32(as_sold(disc.cars, 26), 8), compounds[0].first);
}

TEST(ModCarBuilder, RawOverridesOutsideTheRowFail) {
    // The row has 40 bytes and 'h' writes two. 40 starts past the end, 39 would spill over by one
    // byte, and 2^64 - 2 plus 2 wraps to 0, so a bounds check by plain addition would let it
    // through.
    for (const std::uint64_t offset : {std::uint64_t{40}, std::uint64_t{39}, ~std::uint64_t{0} - 1}) {
        Disc disc;
        disc.open();
        ModCarDef def = mycar();
        def.pokes = {{"GEAR", offset, 'h', 1}};
        ModCarStatus status;
        EXPECT_FALSE(disc.builder->add(def, status));
        EXPECT_EQ(status.error, "[raw.GEAR] " + std::to_string(offset) + " is past the row's 40 bytes");
    }
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    // Offset 39 is the last byte, and a one-byte write there still fits.
    def.pokes = {{"GEAR", 39, 'b', 1}};
    ModCarStatus status;
    EXPECT_TRUE(disc.builder->add(def, status)) << status.error;
}

// Rows with every figure the body, weight and engine edits read, in four shapes: whole rows,
// rows too short for many fields, a chassis of zero figures, and a first set without racing
// body or suspension. The car file adds a second chassis, racing body and suspension.
enum class Body { whole, short_rows, zero, no_racing };

void set16(DbBytes& row, std::size_t at, std::uint32_t value) {
    torv::put_le16_at(row, at, static_cast<std::uint16_t>(value));
}

// Stores the float's bit pattern unchanged, low byte first.
void set_float(DbBytes& row, std::size_t at, float value) { poke32(row, at, std::bit_cast<std::uint32_t>(value)); }

// Fills disc.replaced and disc.car_file, so it must run before disc.open(). The bytes between
// known fields get a fixed filler, which makes a write to the wrong offset visible in the compared
// rows.
void body_rows(Disc& disc, Body body) {
    const bool cut = body == Body::short_rows;
    // Resizes the rows to the table's row length, so the short shape is made by cutting the same
    // figures and not by a second set of data.
    auto table = [&](std::size_t size, std::size_t short_size, std::vector<test::DbRow> rows) {
        const std::size_t n = cut ? short_size : size;
        for (auto& r : rows) r.bytes.resize(n);
        return plain_table(static_cast<std::uint32_t>(n), rows);
    };
    auto chassis = [](std::vector<std::pair<std::size_t, std::uint32_t>> halves, std::uint8_t front, std::uint8_t yaw,
                      std::uint8_t high) {
        DbBytes row(32, 0x11);
        for (const auto& [at, v] : halves) set16(row, at, v);
        row[28] = front, row[29] = yaw, row[30] = high;
        return row;
    };
    DbBytes donor_chassis = chassis({{0, 4500}, {2, 1300}, {4, 2600}, {6, 1400}, {8, 4500}, {10, 1250}, {12, 1400},
                                     {18, 1500}, {20, 1480}, {22, 640}, {24, 650}},
                                    55, 120, 80);
    // The zero figures are ones that edits divide by when they form a ratio to the donor, so this
    // shape checks that a zero divisor is handled.
    if (body == Body::zero)
        for (std::size_t at : {0u, 2u, 6u}) set16(donor_chassis, at, 0);
    if (body == Body::zero) donor_chassis[28] = 0;
    // The short length of 21 cuts the 16-bit figure at 20 in half. A field counts as present when
    // its last byte is, not its first.
    disc.replaced["CHASSIS.dbt"] =
        table(32, 21,
              {{5, donor_chassis},
               {6, chassis({{0, 4400}, {2, 1300}, {4, 2550}, {6, 1350}, {8, 4500}, {10, 1300}, {12, 1300},
                            {18, 1510}, {20, 1490}, {22, 630}, {24, 640}},
                           52, 200, 250)}});
    auto racing = [](std::uint32_t front, std::uint32_t rear, std::uint8_t drag, std::int8_t wide_front,
                     std::int8_t wide_rear) {
        DbBytes row(24, 0x22);
        set16(row, 2, front);
        set16(row, 4, rear);
        row[12] = drag;
        // The two widths are signed and stored as two's complement, so -10 becomes 0xF6.
        row[19] = static_cast<std::uint8_t>(wide_front);
        row[20] = static_cast<std::uint8_t>(wide_rear);
        return row;
    };
    // 13 bytes keep the drag at 12 but lose the signed widths at 19 and 20, so one edit finds some
    // of its fields and misses others.
    disc.replaced["RACINGMODIFY.dbt"] = table(24, 13, {{60, racing(1540, 1520, 32, 20, -10)}, {61, racing(1600, 1580, 30, -5, 5)}});
    auto suspension = [](std::uint32_t ride, std::uint8_t load) {
        DbBytes row(60, 0x33);
        // Six 16-bit ride figures lie at 0 to 10 and six one-byte loads at 52 to 57, each 10 above
        // the one before. Cut to 54 bytes, the row keeps two of the loads.
        for (std::size_t i = 0; i < 6; ++i) set16(row, 2 * i, ride + 10 * static_cast<std::uint32_t>(i));
        for (std::size_t i = 0; i < 6; ++i) row[52 + i] = static_cast<std::uint8_t>(load + 10 * i);
        return row;
    };
    disc.replaced["SUSPENSION.dbt"] = table(60, 54, {{15, suspension(120, 100)}, {16, suspension(125, 200)}});
    auto brake = [](std::uint8_t a, std::uint8_t b, std::uint8_t c) { return DbBytes{1, 2, 3, a, b, c, 7, 8}; };
    disc.replaced["BRAKE.dbt"] = table(8, 4, {{10, brake(100, 150, 200)}, {11, brake(50, 60, 70)}, {12, brake(250, 251, 252)}});
    DbBytes front = slots_row(32, {{9, 31}, {7, 32}, {6, 32}});
    // The third slot has table number 31 although its id, 5, is also a compound's. A scan for
    // compounds must go by the table number 32 and not by the id or the position.
    DbBytes rear = slots_row(32, {{10, 31}, {7, 32}, {5, 31}, {6, 32}});
    if (cut) {
        // 12 bytes end after the second slot's id and before its table number, and 3 bytes don't
        // even hold the first id.
        front.resize(12);
        rear.resize(3);
    }
    disc.replaced["FRONTTIRE.dbt"] = plain_table(cut ? 12 : 32, {{20, front}});
    disc.replaced["REARTIRE.dbt"] = plain_table(cut ? 3 : 32, {{21, rear}});
    // 245/40R18 in whole inches, 225/45R17.0 and 255/35R19.9 in tenths.
    disc.replaced["TIRESIZE.dbt"] = plain_table(4, {{8, {8, 0, 18, 49}}, {9, {9, 0, 170, 45}}, {10, {7, 0, 199, 51}}});
    disc.replaced["TIRECOMPOUND.dbt"] =
        plain_table(4, {{5, {0, 90, 0, 0}}, {6, {0, 85, 1, 1}}, {7, {0, 80, 2, 2}}});
    // One compound has a label and the others don't, so both forms of a copied compound's label
    // come up.
    disc.replaced["TIRECOMPOUND.idi"] = label_list({{"tc_sport", 7}});
    DbBytes engine(113, 0);
    engine[84] = 3;
    engine[85] = 10, engine[86] = 40, engine[87] = 70;
    set16(engine, 30, 2000), set16(engine, 32, 3000), set16(engine, 34, 2500);
    engine[80] = 68, engine[81] = 72, engine[82] = 80, engine[111] = 90;
    // 81 bytes keep byte 80 but drop the limit at 81 and the curve from 84 on.
    disc.replaced["ENGINE.dbt"] = table(113, 81, {{30, engine}});
    auto drive = [](std::uint8_t layout, std::uint8_t kind) {
        DbBytes row(24, 0x40);
        row[16] = layout, row[17] = kind, row[18] = 30, row[19] = 60, row[20] = 45;
        return row;
    };
    // The rows with layout 2 have kinds 3, 5 and 5, so picking the first one and picking the most
    // frequent one give different results.
    disc.replaced["DRIVETRAIN.dbt"] =
        table(24, 19, {{40, drive(0, 254)}, {41, drive(2, 3)}, {42, drive(2, 5)}, {43, drive(2, 5)}});
    DbBytes gear(40, 0x50);
    set16(gear, 24, 3600), set16(gear, 26, 4000), set16(gear, 28, 3900);
    disc.replaced["GEAR.dbt"] = table(40, 27, {{50, gear}});
    auto variation = [&](std::uint32_t id, float width, float area) {
        DbBytes row(52, 0);
        row[0] = static_cast<std::uint8_t>(id);
        // In the zero shape the width and area stay 0.0, so no ratio can be formed from them.
        if (body != Body::zero) set_float(row, 20, width), set_float(row, 32, area);
        return test::DbRow{id, row};
    };
    // Id 300 occurs twice with different widths; the first row, 1780, is the one that counts.
    disc.replaced["VARIATIONamerican.dbt"] =
        table(52, 24, {variation(300, 1780, 2.05f), variation(300, 1900, 3), variation(301, 1822.5f, 2.2f),
                       variation(302, 1700, 1.9f), variation(303, 1750, 2)});
    disc.replaced["UnistrDB.sdb"] = string_pool({"zero", "one", "4000", "2.0 L"});
    // The last three entries name a second chassis, racing body and suspension that the first set
    // doesn't have, so the edits also meet clones that are not the as-sold part.
    disc.car_file = entries_file(8, 6, {{10, 1}, {12, 1}, {31, 12}, {6, 6}, {61, 7}, {16, 3}});
    // This first set has no slot for tables 3 and 7, so its only suspension and racing body come
    // from elsewhere, the car file among them.
    if (body == Body::no_racing)
        disc.replaced["DEFAULT_PARTS"] =
            slots_row(208, {{10, 1}, {5, 6}, {40, 10}, {50, 11}, {30, 12}, {20, 25}, {21, 26}, {99, 13}});
}

// The rows are written in this order both for the model and for the comparison, and the texts are
// compared whole, so a change of order here affects both.
constexpr std::array<const char*, 9> kClonedTables = {"BRAKE",      "SUSPENSION", "CHASSIS",   "RACINGMODIFY", "DRIVETRAIN",
                                                      "GEAR",       "ENGINE",     "FRONTTIRE", "REARTIRE"};

// Searches part_table_name() in reverse. A name that isn't found also gives 0, so pass names of
// part tables.
std::uint32_t table_number(const std::string& name) {
    for (std::uint32_t k = 0; k < 34; ++k)
        if (name == part_table_name(k)) return k;
    return 0;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Two digits and the closing zero.
    char b[3];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

// Texts go out as hex so that spaces in them can't be taken for the separators of the line format.
std::string text_hex(const std::string& text) {
    return hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string hex32(std::uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Nine significant digits are enough to read a float back exactly; 17 do the same for a double and
// are used for the raw overrides.
std::string number(double v, int digits = 9) {
    char b[40];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    return b;
}

std::string definition_lines(const ModCarDef& def) {
    std::ostringstream out;
    // The test is for a value being present, not for it being non-zero, so a drive or a split of 0
    // is still passed on.
    auto put = [&](const char* key, const auto& value) {
        if (value) out << "def " << key << " " << number(static_cast<double>(*value)) << "\n";
    };
    out << "def label " << def.label << "\n";
    put("length", def.length_mm), put("width", def.width_mm), put("height", def.height_mm);
    put("wheelbase", def.wheelbase_mm), put("weight", def.weight_kg), put("front_pct", def.front_weight_pct);
    put("front_track", def.front_track_mm), put("rear_track", def.rear_track_mm), put("ride", def.ride_height_mm);
    put("cd", def.cd), put("frontal_area", def.frontal_area_m2), put("power_kw", def.power_kw);
    put("torque_nm", def.torque_nm), put("max_rpm", def.max_rpm), put("idle_rpm", def.idle_rpm);
    put("rated_kw", def.rated_kw), put("output_pct", def.output_pct), put("sound_id", def.sound_id);
    put("drive", def.drive), put("split", def.front_torque_pct), put("final_drive", def.final_drive);
    put("reverse", def.reverse), put("grip", def.grip_pct);
    out << "def scale_suspension " << def.scale_suspension << "\ndef scale_brakes " << def.scale_brakes << "\n";
    for (const auto& [key, text] : {std::pair{"layout", &def.layout}, std::pair{"aspiration", &def.aspiration},
                                    std::pair{"displacement", &def.displacement}})
        if (!text->empty()) out << "def " << key << " " << text_hex(*text) << "\n";
    if (!def.curve.empty()) {
        out << "def curve";
        for (const auto& [rpm, nm] : def.curve) out << " " << number(rpm) << " " << number(nm);
        out << "\n";
    }
    if (!def.gears.empty()) {
        out << "def gears";
        for (float g : def.gears) out << " " << number(g);
        out << "\n";
    }
    for (const auto& [key, tire] : {std::pair{"front_tire", &def.front_tire}, std::pair{"rear_tire", &def.rear_tire}})
        if (*tire) out << "def " << key << " " << int((*tire)->width) << " " << int((*tire)->aspect) << " " << int((*tire)->rim) << "\n";
    // The overrides keep their order, since a later one may write over an earlier one.
    for (const ModCarDef::Poke& p : def.pokes)
        out << "def poke " << p.table << " " << p.offset << " " << p.type << " " << number(p.value, 17) << "\n";
    return out.str();
}

struct ModelCase {
    const char* name;
    Body body;
    std::function<void(ModCarDef&)> edit;
};

// Starts from a new mycar(), so no case sees another's edits.
ModCarDef model_def(const ModelCase& c) {
    ModCarDef def = mycar();
    c.edit(def);
    return def;
}

// What the model is given: the definition, the car's clones as a build without edits makes
// them, and the disc rows the edits read.
std::string model_input(const ModelCase& c) {
    // The car is built here without the case's edits, so the script receives the rows as they are
    // before editing and has to work out the changes itself. Passing def to add() would hand it
    // the answer.
    Disc disc;
    body_rows(disc, c.body);
    disc.open();
    const ModCarDef def = model_def(c);
    ModCarStatus status;
    EXPECT_TRUE(disc.builder->add(mycar(), status)) << status.error;
    std::ostringstream out;
    out << "case " << c.name << "\n" << definition_lines(def);
    const auto& sets = disc.cars.added_rows.at("DEFAULT_PARTS");
    for (const char* name : kClonedTables) {
        const std::uint32_t table = table_number(name);
        auto it = disc.cars.added_rows.find(name);
        if (it == disc.cars.added_rows.end()) continue;
        for (const auto& [id, row] : it->second) {
            // sold marks the clone named by the first slot for this table in the first set; in_set
            // marks one named by either set. A clone with neither comes from the car file alone.
            bool in_set = false, first = false, sold = false;
            for (std::size_t s = 0; s < sets.size(); ++s)
                for (std::size_t at = 0; at + 8 <= sets[s].second.size(); at += 8) {
                    if (u32(sets[s].second, at + 4) != table) continue;
                    // first has to be set after the comparison, so that a later slot for the same
                    // table can't replace the answer.
                    if (s == 0 && !first) sold = u32(sets[s].second, at) == id, first = true;
                    in_set = in_set || u32(sets[s].second, at) == id;
                }
            out << "clone " << name << " " << sold << " " << in_set << " " << hex(row) << "\n";
        }
    }
    const Table* sizes = disc.db->table("TIRESIZE");
    for (std::size_t i = 0; i < sizes->size(); ++i) out << "tiresize " << sizes->ids[i] << " " << hex(sizes->at(i)) << "\n";
    const Table* compounds = disc.db->table("TIRECOMPOUND");
    for (std::size_t i = 0; i < compounds->size(); ++i) {
        // An empty label is written as "-", which keeps the number of fields in the line constant.
        const std::string label = disc.builder->label_of("TIRECOMPOUND", compounds->ids[i]);
        out << "compound " << compounds->ids[i] << " " << (label.empty() ? "-" : label) << " " << hex(compounds->at(i))
            << "\n";
    }
    const Table* drives = disc.db->table("DRIVETRAIN");
    for (std::size_t i = 0; i < drives->size(); ++i) out << "drivetrain " << hex(drives->at(i)) << "\n";
    for (const std::string& text : disc.db->strings("UnistrDB")->texts) out << "text " << text_hex(text) << "\n";
    // The body figures come from the model's car if one is named and from the donor otherwise.
    const std::uint32_t body = *disc.builder->id_of("GENERIC_CAR", def.model.empty() ? def.donor : def.model);
    const auto names = disc.db->table("CAR_VARIATION_american")->row(body);
    // A missing or short name row falls back to index 0 instead of reading past its end.
    const std::uint32_t index = names.size() >= 4 ? u32(DbBytes(names.begin(), names.end()), 0) : 0;
    out << "variation " << hex(disc.db->table("VARIATIONamerican")->row(index)) << "\nend\n";
    return out.str();
}

// The build's rows in the model's form.
std::string built_rows(const ModelCase& c, const ModCarDef& def) {
    Disc disc;
    body_rows(disc, c.body);
    disc.open();
    std::ostringstream out;
    out << "case " << c.name << "\n";
    ModCarStatus status;
    // A failure is written as a line of its own, so the message is compared with the model's in
    // the same way as rows are.
    if (!disc.builder->add(def, status)) {
        out << "error " << status.error << "\n";
        return out.str();
    }
    for (const char* name : kClonedTables)
        if (auto it = disc.cars.added_rows.find(name); it != disc.cars.added_rows.end())
            for (const auto& [id, row] : it->second) out << "row " << name << " " << hex(row) << "\n";
    for (const char* name : {"TIRESIZE", "TIRECOMPOUND"})
        if (auto it = disc.cars.added_rows.find(name); it != disc.cars.added_rows.end())
            for (const auto& [id, row] : it->second) out << "added " << name << " " << hex32(id) << " " << hex(row) << "\n";
    const ModCars::PaintGroup& group = disc.cars.paint_groups.back();
    out << "scale";
    // The scales are compared by their bits, so the model has to match the float arithmetic
    // exactly and not just closely.
    for (float f : group.scale) out << " " << hex32(std::bit_cast<std::uint32_t>(f));
    out << " " << (group.has_frontal_area ? hex32(std::bit_cast<std::uint32_t>(group.frontal_area)) : "-") << "\n";
    return out.str();
}

// Splits a dump at its "case" lines, so a difference is reported for one case and not for the
// whole text.
std::map<std::string, std::string> by_case(const std::string& text) {
    std::map<std::string, std::string> cases;
    std::istringstream in(text);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.starts_with("case ")) name = line.substr(5);
        cases[name] += line + "\n";
    }
    return cases;
}

const std::vector<ModelCase>& model_cases() {
    // Built on the first call and kept, so the references and iterators of different callers point
    // into the same list.
    static const std::vector<ModelCase> cases = {
        {"nothing", Body::whole, [](ModCarDef&) {}},
        {"dimensions", Body::whole,
         [](ModCarDef& d) {
             d.length_mm = 4700, d.width_mm = 1850, d.height_mm = 1250, d.wheelbase_mm = 2700;
         }},
        {"weight_and_split", Body::whole, [](ModCarDef& d) { d.weight_kg = 1250, d.front_weight_pct = 60; }},
        {"weight_unscaled_ride", Body::whole,
         [](ModCarDef& d) {
             // With scaling turned off, a heavier car must leave springs and brakes at the donor's
             // figures, while the given ride height still applies.
             d.weight_kg = 1650, d.scale_suspension = false, d.scale_brakes = false, d.ride_height_mm = 100;
         }},
        {"ride_alone", Body::whole, [](ModCarDef& d) { d.ride_height_mm = 165; }},
        {"tracks_drag_area", Body::whole,
         [](ModCarDef& d) { d.front_track_mm = 1561, d.rear_track_mm = 1495, d.cd = 0.29f, d.frontal_area_m2 = 2.1f; }},
        {"new_tyres", Body::whole,
         [](ModCarDef& d) {
             // Disc row 10 has the same width and aspect as the front size but a rim of 199, not
             // 190.
             d.front_tire = TireCode{51, 7, 190};
             d.rear_tire = TireCode{55, 6, 200};
         }},
        {"disc_tyres_and_tracks", Body::whole,
         [](ModCarDef& d) {
             // Row 8 stores its rim as 18 whole inches and the definition says 180 tenths, so the
             // two units have to be brought together before the sizes are compared.
             d.front_tire = TireCode{49, 8, 180};
             d.rear_tire = TireCode{45, 9, 170};
             d.front_track_mm = 1530;
         }},
        {"grip", Body::whole,
         [](ModCarDef& d) {
             d.grip_pct = 92.5f;
             d.rear_tire = TireCode{51, 7, 190};
         }},
        {"body_car", Body::whole,
         [](ModCarDef& d) {
             d.model = "body";
             d.width_mm = 1800, d.length_mm = 4300;
         }},
        {"own_curve", Body::whole,
         [](ModCarDef& d) {
             // The points are out of order, and 4049 and 4000 rpm fall on the same step 40, so
             // this covers sorting and merging as well as the conversion.
             d.curve = {{6000, 380}, {2000, 300}, {4049, 420}, {4000, 410}, {7600, 330.5f}, {1000, 200}};
             d.idle_rpm = 855, d.sound_id = 513;
             d.displacement = "2.0 L", d.layout = "V6", d.aspiration = "turbo";
         }},
        {"power_and_max_rpm", Body::whole, [](ModCarDef& d) { d.power_kw = 250, d.max_rpm = 7250; }},
        {"torque_output_rated", Body::whole,
         [](ModCarDef& d) { d.torque_nm = 420, d.output_pct = 95, d.rated_kw = 260.4f; }},
        {"drive_and_gears", Body::whole,
         [](ModCarDef& d) {
             d.drive = 2, d.front_torque_pct = 35;
             d.gears = {3.587f, 2.022f, 1.384f, 1.0f, 0.8125f};
             d.reverse = 3.25f, d.final_drive = 4.111f;
         }},
        {"raw_overrides", Body::whole,
         [](ModCarDef& d) {
             // 1234.5 and 2.5 lie exactly between two whole numbers, which is where the two ways
             // of rounding part. The last override names no cloned table.
             d.weight_kg = 1300;
             d.pokes = {{"CHASSIS", 14, 'h', 1234.5}, {"BRAKE", 3, 'b', 2.5}, {"SUSPENSION", 20, 'f', 1.25},
                        {"ENGINE", 108, 'i', -5}, {"NOSUCH", 0, 'b', 1}};
         }},
        {"raw_past_the_row", Body::whole, [](ModCarDef& d) { d.pokes = {{"CHASSIS", 31, 'h', 1}}; }},
        {"curve_too_close", Body::whole, [](ModCarDef& d) { d.curve = {{1000, 200}, {1040, 250}, {-60, 100}}; }},
        {"short_rows", Body::short_rows,
         [](ModCarDef& d) {
             // Touches nearly every section of the definition so that each edit meets a cut row.
             // The test of one-byte rows below finds this case by its name.
             d.length_mm = 4100, d.width_mm = 1700, d.height_mm = 1400, d.weight_kg = 1100, d.front_weight_pct = 48;
             d.front_track_mm = 1490, d.rear_track_mm = 1470, d.ride_height_mm = 140, d.cd = 0.35f;
             d.front_tire = TireCode{49, 8, 180}, d.rear_tire = TireCode{51, 7, 190}, d.grip_pct = 120;
             d.curve = {{1000, 150}, {5000, 300}}, d.max_rpm = 6549.9f, d.idle_rpm = 900;
             d.drive = 2, d.front_torque_pct = 0, d.final_drive = 3.7f, d.reverse = 3.1f, d.gears = {3, 2};
         }},
        {"zero_donor", Body::zero,
         [](ModCarDef& d) {
             // Length and height are scaled against donor figures of 0 here.
             d.length_mm = 4000, d.height_mm = 1200, d.weight_kg = 1000, d.ride_height_mm = 130;
             d.front_tire = TireCode{45, 9, 170};
             d.power_kw = 150;
         }},
        {"no_racing_body", Body::no_racing,
         [](ModCarDef& d) {
             // The tracks and the drag belong to the racing body and the ride height to the
             // suspension, neither of which the first set has.
             d.front_track_mm = 1560, d.rear_track_mm = 1500, d.cd = 0.3f, d.ride_height_mm = 150, d.weight_kg = 1500;
             d.front_weight_pct = 52;
         }},
    };
    return cases;
}

TEST(ModCarBuilder, PartEditsEqualAnOutsideModel) {
    ASSERT_TRUE(test::require_program("python3"));
    std::string input, built, bare;
    // Three texts are collected per case: the model's input, the build with the edits and the
    // build without them. The last shows whether an edit did anything.
    for (const ModelCase& c : model_cases()) {
        input += model_input(c);
        built += built_rows(c, model_def(c));
        bare += built_rows(c, mycar());
    }
    test::TempDir dir;
    const auto path = dir.path() / "cases.txt";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the script opens it.
    std::ofstream(path) << input;
    auto model = [&](const char* flags) {
        const test::CommandOutput run = test::command_output("python3 " + std::string(KELV_MOD_CARS_TEST_DIR) +
                                                             "/mod_part_edits.py " + flags + " < " + path.string());
        EXPECT_EQ(run.status, 0) << run.out;
        return by_case(run.out);
    };
    const auto expected = model("");
    const auto actual = by_case(built);
    const auto unedited = by_case(bare);
    // A repeated case name would merge two cases in the map, and a case dropped by the script
    // would be missing; both show up as a different size.
    ASSERT_EQ(expected.size(), model_cases().size());
    for (const ModelCase& c : model_cases()) {
        EXPECT_EQ(actual.at(c.name), expected.at(c.name)) << c.name;
        // Every case but the first changes something.
        if (std::string(c.name) != "nothing") {
            // Guards against a case that agrees with the model just because neither side changed a
            // row.
            EXPECT_NE(actual.at(c.name), unedited.at(c.name)) << c.name;
        }
    }
    EXPECT_EQ(actual.at("nothing"), unedited.at("nothing"));
    // Halves rounded to even in the model: the builder's rows no longer all agree.
    const auto wrong = model("--bankers");
    std::size_t differ = 0;
    for (const ModelCase& c : model_cases()) differ += wrong.at(c.name) != actual.at(c.name);
    EXPECT_GE(differ, 1u);
}

TEST(ModCarBuilder, BodyFiguresGiveThePaintGroupScale) {
    Disc disc;
    body_rows(disc, Body::whole);
    disc.open();
    ModCarDef def = mycar();
    // The figures give round ratios: 1430 / 1300 and 4950 / 4500 are 1.1, and 1869 / 1780 is 1.05.
    def.height_mm = 1430;
    def.length_mm = 4950;
    def.width_mm = 1869;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const ModCars::PaintGroup& group = disc.cars.paint_groups.back();
    // The donor's 1300 x 4500 chassis and the first of its variation rows, 1780 mm wide.
    EXPECT_EQ(group.scale, (std::array<float, 4>{1.1f, 1.05f, 1.1f, 1.1f}));
    ASSERT_TRUE(group.has_frontal_area);
    // The frontal area grows with height and width but not with length, and no area was given in
    // the definition.
    EXPECT_FLOAT_EQ(group.frontal_area, 2.05f * 1.1f * 1.05f);

    // A body car without a variation row: the width ratio stays 1 and no area follows.
    Disc bare;
    body_rows(bare, Body::whole);
    // Replaces the variation table with one row of zeros under id 300.
    bare.replaced["VARIATIONamerican.dbt"] = plain_table(52, {{300, DbBytes(52, 0)}});
    bare.open();
    def.model = "body";
    ModCarStatus built;
    ASSERT_TRUE(bare.builder->add(def, built)) << built.error;
    const ModCars::PaintGroup& plain = bare.cars.paint_groups.back();
    EXPECT_EQ(plain.scale[1], 1.0f);
    EXPECT_FLOAT_EQ(plain.scale[0], 1.1f);
    EXPECT_FALSE(plain.has_frontal_area);
}

// One-byte rows are too short for even the first field, so the edits must skip every write without
// failing or warning. The ids listed cover the rows that the sets and the car file name.
TEST(ModCarBuilder, RowsTooShortForEveryFieldStayAsTheyAre) {
    Disc disc;
    body_rows(disc, Body::whole);
    for (const char* table : {"CHASSIS", "RACINGMODIFY", "SUSPENSION", "BRAKE", "ENGINE", "DRIVETRAIN", "GEAR",
                              "FRONTTIRE", "REARTIRE"})
        disc.replaced[std::string(table) + ".dbt"] =
            plain_table(1, {{5, {0x5A}}, {6, {0x5A}}, {10, {0x5A}}, {11, {0x5A}}, {12, {0x5A}}, {15, {0x5A}},
                            {16, {0x5A}}, {20, {0x5A}}, {21, {0x5A}}, {30, {0x5A}}, {40, {0x5A}}, {50, {0x5A}},
                            {60, {0x5A}}, {61, {0x5A}}});
    disc.open();
    // Every section of the definition.
    const auto every = std::find_if(model_cases().begin(), model_cases().end(),
                                    [](const ModelCase& c) { return std::string(c.name) == "short_rows"; });
    ASSERT_NE(every, model_cases().end());
    ModCarDef def = model_def(*every);
    // Adds the sections that the reused case leaves unset.
    def.power_kw = 100;
    def.sound_id = 7;
    def.displacement = "3.0 L";
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    std::size_t clones = 0;
    for (const char* table : kClonedTables)
        for (const auto& [id, row] : disc.cars.added_rows.at(table)) {
            EXPECT_EQ(row, DbBytes{0x5A}) << table;
            ++clones;
        }
    // Three brakes, two each of suspension, chassis and racing body, and one each of the other
    // five tables. The count makes sure that the loop above compared something.
    EXPECT_EQ(clones, 14u);
    // The tyres' sizes were not readable: no change follows, but the new sizes are made.
    EXPECT_EQ(disc.cars.added_rows.at("TIRESIZE").size(), 1u);
    EXPECT_FALSE(disc.cars.added_rows.count("TIRECOMPOUND"));
}

// A slot that can't be followed keeps its disc id and is left out of the later edits; the car is
// built all the same.
TEST(ModCarBuilder, SlotsNamingMissingTablesOrRowsCloneNothing) {
    Disc disc;
    // BRAKE 77 has no row; SUSPENSION has no table; table 34 is no part table.
    disc.replaced["DEFAULT_PARTS"] =
        slots_row(208, {{77, 1}, {15, 3}, {5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}, {3, 34}});
    disc.open();
    // The table goes after opening, so the db and the builder are made again over the reduced
    // tree.
    disc.tree.remove(std::string(kFolder) + "SUSPENSION.dbt");
    disc.db = std::make_unique<SpecDb>(disc.tree.reader(), disc.tree.lister(), "american", ModBuilders{});
    disc.builder = std::make_unique<ModCarBuilder>(*disc.db, disc.cars, std::map<int, std::string>{});
    ModCarDef def = mycar();
    // These two edits would change suspension and brakes, so they run where the first set has
    // neither part.
    def.ride_height_mm = 200;
    def.weight_kg = 900;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_FALSE(disc.cars.added_rows.count("SUSPENSION"));
    const auto* set = row_of(disc.cars, "DEFAULT_PARTS", *label_id(disc.cars, "DEFAULT_PARTS", "df_pt_mycar"));
    ASSERT_TRUE(set);
    // The slots keep their place and their disc ids 77, 15 and 3; slot 8 starts at byte 64.
    EXPECT_EQ(u32(*set, 0), 77u);
    EXPECT_EQ(u32(*set, 8), 15u);
    EXPECT_EQ(u32(*set, 64), 3u);
    // Only the second set's and the car file's brakes are cloned.
    EXPECT_EQ(disc.cars.added_rows.at("BRAKE").size(), 3u);
}

// The number of entries kept is the smaller of the 64-bit count and the whole 16-byte entries
// present. The new file is written with the corrected count, so a bad header isn't passed on.
TEST(ModCarBuilder, CarFilesShortOrOvercountedGiveTheirWholeEntries) {
    struct Case {
        DbBytes file;
        std::size_t entries;
    };
    DbBytes over = entries_file(8, 10, {{10, 1}, {12, 1}});
    // 15 extra bytes are one short of a third entry, so two entries remain although the header
    // says 10.
    over.resize(over.size() + 15, 0x23);
    DbBytes high = entries_file(8, 1, {{10, 1}});
    high[4] = 1;  // a count above 2^32
    // The first two files are shorter than the 8-byte header and give no entries. A count of 0
    // hides the entry that follows it. The last count is 2^32 + 1, which 1 entry caps.
    for (const Case& c : {Case{DbBytes(7, 1), 0}, Case{DbBytes{}, 0}, Case{over, 2}, Case{entries_file(8, 0, {{10, 1}}), 0},
                          Case{high, 1}}) {
        Disc disc;
        disc.car_file = c.file;
        disc.open();
        ModCarStatus status;
        ASSERT_TRUE(disc.builder->add(mycar(), status)) << status.error;
        const auto& file = disc.cars.car_files.at(*label_id(disc.cars, "GENERIC_CAR", "mycar"));
        ASSERT_EQ(file.size(), 8 + 16 * c.entries);
        EXPECT_EQ(u32(file, 0), c.entries);
        EXPECT_EQ(u32(file, 4), 0u);
    }
}

TEST(ModCarBuilder, ThousandsOfPokesApplyInOrder) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    // Each of the 40 offsets is written 125 times with values that don't repeat for that offset,
    // so a lost or reordered last write would leave a wrong byte.
    for (int i = 0; i < 5000; ++i) def.pokes.push_back({"GEAR", static_cast<std::uint64_t>(i % 40), 'b', double(i % 251)});
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& gear = as_sold(disc.cars, 11);
    // The last poke of offset 0 is number 4960.
    EXPECT_EQ(gear[0], 4960 % 251);
    // Byte 0 ends as 191 and byte 39, from the very last override, as 230.
    EXPECT_EQ(gear[39], 4999 % 251);
}

// With an empty maker list there is nothing to check the name against, so the donor's maker stays
// without a warning. The unknown maker above warns because that disc does have makers.
TEST(ModCarBuilder, NoDiscMakersKeepTheDonorsMakerSilently) {
    Disc disc;
    disc.open();
    // A second builder over the same db and cars, made without makers in place of the one from
    // open().
    ModCarBuilder builder(*disc.db, disc.cars, {});
    ModCarDef def = mycar();
    def.maker = "Apex Motor";
    ModCarStatus status;
    ASSERT_TRUE(builder.add(def, status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    // Country, maker and tuner are the donor's 1, 9 and 2, so the three bytes stay together as a
    // group.
    EXPECT_EQ((*car)[14], 1);
    EXPECT_EQ((*car)[15], 9);
    EXPECT_EQ((*car)[16], 2);
}

} // namespace
} // namespace kelv::db
