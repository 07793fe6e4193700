/*
 * Lays small databases out in memory and checks what RaceEvents makes of them: event rows, the
 * narrow grid read and the pool of opponents. Files go into a FileTree, a SpecDb is opened over
 * its reader and lister, and RaceEvents gets that database for the tables plus a reader of its own
 * for the race files. Most cases start from events_tree, where race 5 has a label, a row and a
 * race file, and replace a file before opening. Event row bytes mostly equal their own offset, so
 * an expected value shows which byte was read.
 */
#include "game/db/race_events.h"

#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::db_row;
using test::FileTree;
using test::label_list;
using test::plain_table;

constexpr const char* kFolder = "specdb/DB/";
constexpr const char* kForelap = "specdb/VX4_FORELAP/";

std::unique_ptr<SpecDb> open(FileTree& tree) {
    return std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", ModBuilders{});
}

// A race file: its stored count and (row id, table number, paint + 1) entries, then
// `tail` stray bytes.
DbBytes race_file(std::uint32_t count, std::initializer_list<std::array<std::uint32_t, 3>> entries,
                  std::size_t tail = 0) {
    // The header is 8 bytes with the count in the first four. The count is stored as given,
    // whatever the number of entries, so a test can make the two disagree.
    DbBytes file = db_row(8, {{0, count}});
    for (const auto& e : entries) {
        // An entry is 16 bytes: row id at 0, table number at 4, paint plus one at 8. The 0xEE
        // filler keeps the unused last four bytes from looking like zeros.
        DbBytes entry = db_row(16, {{0, e[0]}, {4, e[1]}, {8, e[2]}}, 0xEE);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    file.resize(file.size() + tail, 0x38);
    return file;
}

// Fills each byte with its own offset, then overwrites the fields that need chosen values. A
// reader that is off by one byte therefore gives a number off by one. The sizes used here stay
// below 256, so no offset wraps.
DbBytes event_row(std::size_t size) {
    DbBytes row(size, 0);
    for (std::size_t i = 0; i < size; ++i) row[i] = static_cast<std::uint8_t>(i);
    test::poke32(row, 0, 7);
    // Targets: 1:23.456, none, 0:00.001.
    row[118] = 1;
    // Minutes and seconds sit at 118 and 119, thousandths at 26 and 27: 1 * 60000 + 23 * 1000 +
    // 456 = 83456.
    row[119] = 23;
    // Thousandths are 16 bits, low byte first: 456 becomes 200 here and 1 in the next byte.
    row[26] = 456 & 0xFF;
    row[27] = 456 >> 8;
    row[120] = row[121] = row[28] = row[29] = 0;
    row[122] = row[123] = row[31] = 0;
    row[30] = 1;
    // 0xFFFE is -2 only when read as a signed 16-bit number; an unsigned read would give 65534.
    row[44] = 0xFE;
    row[45] = 0xFF;
    return row;
}

FileTree events_tree(std::size_t row_size = 151) {
    FileTree tree;
    const std::string f = kFolder;
    // race_b has a label but no row in RACE.dbt, which separates a known name from a readable
    // event.
    tree.add(f + "RACE.idi", label_list({{"race_a", 5}, {"race_b", 6}}, 35));
    tree.add(f + "RACE.dbt", plain_table(static_cast<std::uint32_t>(row_size), {{5, event_row(row_size)}}));
    tree.add(f + "COURSE.idi", label_list({{"course_x", 7}}));
    tree.add(f + "ENEMY_CARS.idi", label_list({{"enemy_10", 10}, {"enemy_12", 12}}));
    // Opponent rows hold the car id at 0, the parts id at 8 and the param id at 16. Row 12 points
    // at ids that have no label, row 13 has no label of its own, and there is no row 11.
    tree.add(f + "ENEMY_CARS.dbt",
             plain_table(24, {{10, db_row(24, {{0, 1}, {8, 100}, {16, 200}})},
                              {12, db_row(24, {{0, 999}, {8, 101}, {16, 201}})},
                              {13, db_row(24, {{0, 1}})}}));
    tree.add(f + "GENERIC_CAR.idi", label_list({{"car_a", 1}}));
    tree.add(f + "DEFAULT_PARTS.idi", label_list({{"df_pt_car_a", 100}}));
    tree.add(f + "DEFAULT_PARAM.idi", label_list({{"df_pa_car_a", 200}}));
    // Count 9 over four whole entries and half of a fifth.
    tree.add(f + "RACES/0000002300000005",
             race_file(9, {{10, 38, 3}, {11, 35, 1}, {12, 38, 0}, {13, 38, 0xFFFFFFFF}}, 8));
    return tree;
}

TEST(RaceEvents, ReadsTheEventRow) {
    FileTree tree = events_tree();
    auto db = open(tree);
    RaceEvents events(*db, tree.reader());
    EXPECT_EQ(events.labels(), (std::vector<std::string>{"race_a", "race_b"}));
    auto e = events.event("race_a");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, 5u);
    EXPECT_EQ(e->label, "race_a");
    EXPECT_EQ(e->course, 7u);
    EXPECT_EQ(e->course_label, "course_x");
    EXPECT_EQ(e->targets, (std::array<std::uint32_t, 3>{83456, 0, 1}));
    // Single-byte fields come back as their offset, so laps is byte 67 and grid is byte 62.
    EXPECT_EQ(e->laps, 67u);
    EXPECT_EQ(e->grid, 62u);
    // The names x44 and x2c are hexadecimal offsets: 0x44 is 68, and 0x2c is 44, where the row
    // holds -2.
    EXPECT_EQ(e->x44, 68);
    EXPECT_EQ(e->time_limit, 24u | 25u << 8);
    EXPECT_EQ(e->prizes[0], 32 | 33 << 8);
    // Prizes are consecutive 16-bit values from offset 32, so prize 5 starts at 32 + 5 * 2 = 42.
    EXPECT_EQ(e->prizes[5], 42 | 43 << 8);
    EXPECT_EQ(e->x2c, -2);
    EXPECT_EQ(e->license, 69);
    EXPECT_EQ(e->drivetrain, 70);
    EXPECT_EQ(e->aspiration, 72);
    EXPECT_EQ(e->category, 73);
    EXPECT_EQ(e->tires, 74);
    // Power is the one scaled byte: offset 146 times 10 gives 1460.
    EXPECT_EQ(e->power, 1460u);
    EXPECT_EQ(e->price, 147);
    EXPECT_EQ(e->weight, 148);
    EXPECT_EQ(e->length, 149);
    EXPECT_EQ(e->country, 150);
    EXPECT_EQ(e->year_from, 56 | 57 << 8);
    EXPECT_EQ(e->year_to, 58 | 59 << 8);
    EXPECT_EQ(e->arcs, (std::array<std::uint8_t, 4>{87, 88, 89, 90}));
    EXPECT_EQ(e->braking, (std::array<std::uint8_t, 4>{91, 92, 93, 94}));
    EXPECT_EQ(e->throttle, (std::array<std::uint8_t, 4>{95, 96, 97, 98}));
    EXPECT_EQ(e->band, 99);
    EXPECT_EQ(e->mode, 100);
    EXPECT_EQ(e->slow_pct, 101);
    EXPECT_EQ(e->slow_from, 102);
    EXPECT_EQ(e->slow_to, 103);
    EXPECT_EQ(e->fast_pct, 104);
    EXPECT_EQ(e->fast_from, 105);
    EXPECT_EQ(e->fast_to, 106);
    EXPECT_EQ(e->row, event_row(151));

    EXPECT_FALSE(events.event("race_b")); // labelled, no row
    EXPECT_FALSE(events.event("race_z"));
}

// The last field read is the byte at offset 150, so 151 bytes is the shortest row that gives an
// event.
TEST(RaceEvents, RowOf150BytesGivesNoEvent) {
    FileTree tree = events_tree(150);
    auto db = open(tree);
    EXPECT_FALSE(RaceEvents(*db, tree.reader()).event(5u));
}

TEST(RaceEvents, MissingTablesGiveNothing) {
    FileTree tree;
    // Opening a database needs a sub-folder of specdb, so an empty one is added to get as far as
    // the missing tables.
    tree.add_folder("specdb/DB/");
    auto db = open(tree);
    RaceEvents events(*db, tree.reader());
    EXPECT_TRUE(events.labels().empty());
    EXPECT_FALSE(events.event("race_a"));
    EXPECT_FALSE(events.event(5u));
    EXPECT_FALSE(events.opponent(10));
    EXPECT_TRUE(events.pool(RaceEvent{}).empty());
    EXPECT_TRUE(events.pool(5u).empty());
}

// The grid's narrow read finds exactly the events `event` finds, with their id and entrant count.
TEST(RaceEvents, EventGridFindsWhatEventFinds) {
    // 151 is the shortest accepted row, 150 is one byte short and 200 is longer than needed. Both
    // reads must draw the line at the same length.
    for (const std::size_t row_size : {151u, 150u, 200u}) {
        FileTree tree = events_tree(row_size);
        auto db = open(tree);
        RaceEvents events(*db, tree.reader());
        for (const char* label : {"race_a", "race_b", "race_z", ""}) {
            const auto full = events.event(label);
            const auto grid = events.event_grid(label);
            ASSERT_EQ(grid.has_value(), full.has_value()) << label << " " << row_size;
            // Neither optional may be read when there is no event; the assertion above has already
            // shown that both agree.
            if (!full) continue;
            EXPECT_EQ(grid->id, full->id);
            EXPECT_EQ(grid->grid, full->grid);
            EXPECT_EQ(grid->grid, 62u);
        }
    }
    FileTree empty;
    empty.add_folder("specdb/DB/");
    auto db = open(empty);
    EXPECT_FALSE(RaceEvents(*db, empty.reader()).event_grid("race_a"));
    // Labels without the table.
    FileTree labels_only;
    labels_only.add(std::string(kFolder) + "RACE.idi", label_list({{"race_a", 5}}, 35));
    auto db2 = open(labels_only);
    EXPECT_FALSE(RaceEvents(*db2, labels_only.reader()).event_grid("race_a"));
}

using Summary = std::vector<std::tuple<std::uint32_t, std::string, std::string, std::string, std::string, std::int32_t>>;

// Flattens opponents to tuples so that a whole pool, with its order, is compared at once.
Summary summary(const std::vector<Opponent>& pool) {
    Summary out;
    for (const Opponent& o : pool) out.emplace_back(o.id, o.label, o.car_label, o.parts_label, o.param_label, o.paint);
    return out;
}

TEST(RaceEvents, PoolTakesWholeOpponentEntriesWithTheirPaints) {
    FileTree tree = events_tree();
    auto db = open(tree);
    RaceEvents events(*db, tree.reader());
    // The stored count of 9 exceeds the data, so reading stops after the four whole entries.
    // Stored paint 3 becomes 2, and both 0 and 0xFFFFFFFF become -1, although plain subtraction
    // would turn the latter into -2.
    auto pool = events.pool(*events.event(5u));
    // Table 35 is skipped; car 999 has no label; paints 3, 0 and all bits set.
    EXPECT_EQ(summary(pool), (Summary{{10, "enemy_10", "car_a", "df_pt_car_a", "df_pa_car_a", 2},
                                      {12, "enemy_12", "", "", "", -1},
                                      {13, "", "car_a", "", "", -1}}));
    // An id without a label is still kept, so the caller can tell an unlabelled car from no car.
    EXPECT_EQ(pool[1].car, 999u);
    EXPECT_EQ(pool[1].parts, 101u);
    EXPECT_EQ(pool[1].param, 201u);
    // The entries without copies point at the same labels, null where there is none.
    const auto entries = events.pool_entries(5u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].car, 999u);
    EXPECT_EQ(entries[1].parts, 101u);
    EXPECT_EQ(entries[1].param, 201u);
    EXPECT_EQ(entries[0].paint, 2);
    EXPECT_EQ(*entries[0].label, "enemy_10");
    EXPECT_EQ(*entries[0].param_label, "df_pa_car_a");
    EXPECT_EQ(entries[1].car_label, nullptr);
    EXPECT_EQ(entries[2].label, nullptr);
    EXPECT_EQ(*entries[2].car_label, "car_a");
    EXPECT_EQ(entries[2].parts_label, nullptr);
}

TEST(RaceEvents, PoolSkipsOpponentsWithoutRowsBetweenFoundOnes) {
    FileTree tree = events_tree();
    // Rows 11 and 14 do not exist; each found opponent keeps its own paint and labels.
    tree.add(std::string(kFolder) + "RACES/0000002300000005",
             race_file(5, {{11, 38, 7}, {10, 38, 3}, {14, 38, 9}, {12, 38, 2}, {11, 38, 4}}));
    auto db = open(tree);
    // Only the id is set: pool needs nothing else from the event to find its race file.
    RaceEvent e;
    e.id = 5;
    EXPECT_EQ(summary(RaceEvents(*db, tree.reader()).pool(e)),
              (Summary{{10, "enemy_10", "car_a", "df_pt_car_a", "df_pa_car_a", 2}, {12, "enemy_12", "", "", "", 1}}));
}

TEST(RaceEvents, RaceFilesTooShortOrEmptyGiveNoPool) {
    // Seven bytes cannot hold the header, a count of 0 hides the entry behind it, and a huge count
    // over no entries must not lead to a read past the end.
    for (const DbBytes& file : {DbBytes(7, 1), race_file(0, {{10, 38, 3}}), race_file(0xFFFFFFFF, {})}) {
        FileTree tree = events_tree();
        tree.add(std::string(kFolder) + "RACES/0000002300000005", file);
        auto db = open(tree);
        RaceEvent e;
        e.id = 5;
        EXPECT_TRUE(RaceEvents(*db, tree.reader()).pool(e).empty());
    }
}

TEST(RaceEvents, ForelapPoolReadsItsOwnRaceFileAndTableNumbers) {
    FileTree tree;
    const std::string f = kForelap;
    // The edition's ENEMY_CARS rows keep their layout; its table numbers are converted.
    tree.add(f + "ENEMY_CARS.dbt", plain_table(24, {{10, db_row(24, {{0, 1}})}, {11, db_row(24, {{0, 2}})}}));
    tree.add(f + "GENERIC_CAR.idi", label_list({{"car_a", 1}, {"car_b", 2}}));
    // The race file only reaches the events through their own reader.
    FileTree races;
    // In this edition races are table 31 (0x1F in the file name) and opponents table 34, which
    // convert to 35 and 38. Only the first entry is an opponent; a raw 38 or 35 means another
    // table here.
    races.add(f + "RACES/0000001F00000005", race_file(3, {{10, 34, 1}, {11, 38, 2}, {10, 35, 5}}));
    auto db = open(tree);
    ASSERT_TRUE(db->forelap());
    RaceEvents events(*db, races.reader());
    RaceEvent e;
    e.id = 5;
    EXPECT_EQ(summary(events.pool(e)), (Summary{{10, "", "car_a", "", "", 0}}));
    // The usual file name is not tried through the database's reader either.
    EXPECT_EQ(tree.reads(f + "RACES/0000002300000005"), 0u);
}

} // namespace
} // namespace kelv::db
