/*
 * Feeds hand-built mode and detail tables to the process-wide HUD store and reads the merged rows
 * back. A mode record lists detail ids, and set_hud_tables turns each id it can resolve into a row
 * of that mode, in list order. Modes the tables don't mention keep their built-in rows. A
 * successful set replaces the store and gives it a new generation number, which its owner later
 * passes to release_hud_tables; a failed set changes nothing.
 */
#include "engine/race_hud/hud_tables.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelv::test {
namespace {

using namespace torv::race;
using torv::db::id_hash;

// This id ends a mode's list; ids behind it are not read.
const std::uint64_t kNull = id_hash("(Null)");

// Every test starts and ends on an empty store (the store is process-wide).
class HudTables : public ::testing::Test {
protected:
    void SetUp() override { clear_hud_tables(); }
    void TearDown() override { clear_hud_tables(); }
};

// Copies the rows out, so a test can compare whole lists and keep a result while the store
// changes.
std::vector<HudRow> rows(HudMode mode) {
    const auto s = hud_layout(mode);
    return {s.begin(), s.end()};
}

HudMode mode(int m) { return static_cast<HudMode>(m); }

// The record size goes into the table separately from the records, which lets tests build tables
// with other sizes; 34 is the size of a full detail record.
std::vector<std::uint8_t> details_of(const std::vector<HudDetail>& list, std::uint16_t size = 34) {
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& d : list) records.push_back(hud_detail_record(d));
    return vxdt_file(records, size);
}

std::vector<std::uint8_t> modes_of(const std::vector<std::vector<std::uint8_t>>& records, std::uint16_t size = 272) {
    return vxdt_file(records, size);
}

TEST_F(HudTables, EmptyStoreAnswersTheBuiltInRows) {
    const auto race = rows(HudMode::Race);
    ASSERT_EQ(race.size(), 12u);
    EXPECT_EQ(race[0], (HudRow{1, 0, 127, 40, 64, 100, 100, 4, 0}));
    EXPECT_EQ(race[11], (HudRow{11, 5, 127, 615, 140, 0, 0, 5, 0}));
    EXPECT_EQ(rows(HudMode::License).size(), 10u);
    EXPECT_EQ(rows(HudMode::License)[5], (HudRow{8, 0, 127, 615, 140, 8, -7, 5, 0}));
    EXPECT_EQ(rows(HudMode::MachineTime).size(), 8u);
    EXPECT_EQ(rows(HudMode::MachineSpeed).size(), 7u);
    EXPECT_EQ(rows(HudMode::Replay).size(), 17u);
    EXPECT_EQ(rows(HudMode::Replay)[16], (HudRow{3, 64, 1, 210, 436, 70, 30, 4, 1}));
    EXPECT_EQ(rows(HudMode::Demo).size(), 3u);
    // These modes have no built-in rows, so an empty store answers an empty layout for them.
    for (int m : {3, 5, 10, 16, 255}) EXPECT_TRUE(hud_layout(mode(m)).empty()) << m;
}

TEST_F(HudTables, DetailFieldsLandInTheirRowFields) {
    // High bytes in the word fields show that only the low byte is kept.
    const HudDetail d{0x1111, 0x0117, 0x0205, 2, 5, 0x037F, -12, 448, -30, 250};
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {0x1111, kNull})}), details_of({d})));
    EXPECT_EQ(rows(HudMode::Race), (std::vector<HudRow>{{0x17, 0x05, 0x7F, -12, 448, -30, 250, 5, 2}}));
}

TEST_F(HudTables, NullMarkerFirstGivesThePresentModeAnEmptyList) {
    // A listed mode with no ids hides its built-in rows; an empty list is not the same as a mode
    // that isn't listed.
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {kNull, 0x1111})}), details_of({{0x1111, 1}})));
    EXPECT_TRUE(hud_layout(HudMode::Race).empty());
    EXPECT_EQ(rows(HudMode::License).size(), 10u); // modes the disc does not list keep their built-in rows
}

// A full list has no room for the marker, so reading must stop after 32 ids by count. Each x
// equals its index, which proves the order as well.
TEST_F(HudTables, ThirtyTwoIdsWithoutMarkerGiveThirtyTwoRows) {
    std::vector<std::uint64_t> ids;
    std::vector<HudDetail> details;
    for (int i = 0; i < 32; ++i) {
        ids.push_back(0x5000 + i);
        details.push_back({0x5000u + i, 1, 0, 0, 0, 127, static_cast<std::int16_t>(i)});
    }
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(7, ids)}), details_of(details)));
    const auto got = rows(HudMode::Battle);
    ASSERT_EQ(got.size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(got[i].x, i);
}

// The zero test looks at the whole part word, before it is cut to a byte: 0x0100 passes and
// becomes part 0, while a word of 0 drops the row. Of the two 0x1111 records the later one, x 30,
// is used.
TEST_F(HudTables, SlotsSkippedAndTheLaterOfTwoRecordsWins) {
    auto short_record = hud_detail_record({0x3333, 1});
    short_record.resize(33);
    std::vector<std::vector<std::uint8_t>> records = {
        hud_detail_record({0x1111, 2, 0, 0, 0, 127, 10}),  hud_detail_record({0x2222, 0, 0, 0, 0, 127, 20}),
        hud_detail_record({0x1111, 2, 0, 0, 0, 127, 30}),  hud_detail_record({0x4444, 0x0100, 0, 0, 0, 127, 40}),
    };
    const auto details = vxdt_file(records, 34);
    // Missing id 0x9999, part 0 (0x2222), then the row, the word 0x0100 (not 0: kept, part byte 0).
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(2, {0x9999, 0x2222, 0x1111, 0x4444, kNull, 0x1111})}),
                               details));
    const auto got = rows(HudMode::License);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].x, 30);
    EXPECT_EQ(got[1].part, 0);
    EXPECT_EQ(got[1].x, 40);

    // A detail table of 33-byte records gives no row at all.
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(2, {0x3333})}), vxdt_file({short_record}, 33)));
    EXPECT_TRUE(hud_layout(HudMode::License).empty());
}

TEST_F(HudTables, TwoRecordsOfOneModeAppendAndModesAboveFifteenAreKept) {
    const auto details = details_of({{1, 1, 0, 0, 0, 127, 1}, {2, 2, 0, 0, 0, 127, 2}, {3, 3, 0, 0, 0, 127, 3}});
    // Lists of one mode join in file order, even with another mode's record between them. The
    // marker ends only its own record, so {1} and {2, 1} give x 1, 2, 1, and a repeated id gives a
    // repeated row.
    ASSERT_TRUE(set_hud_tables(
        modes_of({hud_mode_record(4, {1, kNull}), hud_mode_record(200, {3}), hud_mode_record(4, {2, 1})}), details));
    const auto got = rows(HudMode::MachineTime);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].x, 1);
    EXPECT_EQ(got[1].x, 2);
    EXPECT_EQ(got[2].x, 1);
    ASSERT_EQ(rows(mode(200)).size(), 1u);
    EXPECT_TRUE(hud_layout(mode(16)).empty());
}

TEST_F(HudTables, FailedSetKeepsTheEarlierStore) {
    const auto details = details_of({{1, 9, 0, 0, 0, 127, 77}});
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {1})}), details));
    const std::uint64_t generation = hud_tables_generation();

    // Its list ends at once, so only the record's length can fail it.
    auto short_mode = hud_mode_record(0, {kNull});
    short_mode.resize(271);
    // A record one byte short, an empty file, and a header announcing one record with nothing
    // behind it.
    const std::vector<std::uint8_t> bad_modes[] = {vxdt_file({short_mode}, 271), {}, vxdt_header(1, 272)};
    for (const auto& bad : bad_modes) {
        EXPECT_FALSE(set_hud_tables(bad, details));
        ASSERT_EQ(rows(HudMode::Race).size(), 1u);
        EXPECT_EQ(rows(HudMode::Race)[0].x, 77);
        EXPECT_EQ(hud_tables_generation(), generation);
    }
    // A detail table that can't be read fails the set too, even when the mode table is good.
    EXPECT_FALSE(set_hud_tables(modes_of({hud_mode_record(0, {})}), vxdt_header(0, 7)));
    EXPECT_EQ(rows(HudMode::Race)[0].x, 77);
}

// Generation 0 means that nothing is set, so it can never release anything. A release works only
// with the current number, and only once; afterwards the built-in rows are back and the generation
// is 0 again.
TEST_F(HudTables, AnOwnerReleasesOnlyItsOwnStore) {
    EXPECT_EQ(hud_tables_generation(), 0u);
    EXPECT_FALSE(release_hud_tables(0));
    const auto details = details_of({{1, 9, 0, 0, 0, 127, 1}, {2, 9, 0, 0, 0, 127, 2}});
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {1})}), details));
    const std::uint64_t old_race = hud_tables_generation();
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {2})}), details));
    const std::uint64_t new_race = hud_tables_generation();
    EXPECT_NE(old_race, new_race);
    EXPECT_NE(new_race, 0u);

    // Without the number check, this late release would wipe the rows the new race is already
    // using.
    EXPECT_FALSE(release_hud_tables(old_race)); // the old race's HUD goes after the new one was made
    ASSERT_EQ(rows(HudMode::Race).size(), 1u);
    EXPECT_EQ(rows(HudMode::Race)[0].x, 2);

    EXPECT_TRUE(release_hud_tables(new_race));
    EXPECT_EQ(rows(HudMode::Race).size(), 12u);
    EXPECT_EQ(hud_tables_generation(), 0u);
    EXPECT_FALSE(release_hud_tables(new_race));
}

TEST_F(HudTables, ResetClearsWhoeverSetTheStore) {
    ASSERT_TRUE(set_hud_tables(modes_of({hud_mode_record(0, {kNull})}), details_of({})));
    EXPECT_TRUE(hud_layout(HudMode::Race).empty());
    // Unlike a release this needs no generation number, so it also clears a store whose owner is
    // gone.
    clear_hud_tables();
    EXPECT_EQ(rows(HudMode::Race).size(), 12u);
}

} // namespace
} // namespace kelv::test
