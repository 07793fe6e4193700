/*
 * Checks the arithmetic on a block of 192 sixteen-bit counters: the experience measures taken from
 * it, the cutting of one class column into a byte record, and the writing of such a record back. A
 * block is three 8 by 8 tables in a row, but cell (7, 0) of the second and third tables is a
 * running counter for knowledge values, which most special cases here come from. One test follows
 * a record on into the driver code and repeats its weighing by hand. Results are whole numbers,
 * truncated at each division, so the order of operations is part of what is tested.
 */
#include "game/session/bvex.h"
#include "game/sim/ai/bvex_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelv::test {
namespace {

namespace bvex = menu::bvex;

// Index helpers for the three tables, row times 8 plus column. Cell (7, 0) is at 56 in the first
// table, 120 in the second and 184 in the third.
constexpr std::size_t x(int r, int c) { return static_cast<std::size_t>(r * 8 + c); }
constexpr std::size_t y(int r, int c) { return 64 + x(r, c); }
constexpr std::size_t z(int r, int c) { return 128 + x(r, c); }

bvex::Block saturated() {
    bvex::Block b{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            b[x(r, c)] = 1024;
            // Deliberately above 1024, the cap applied to this table, so a measure that forgets
            // the cap gives too much.
            b[y(r, c)] = 2000;
            b[z(r, c)] = 256;
        }
    // These two cells are knowledge counters, not measurements. At zero they add nothing, so the
    // measures show the share of the tables alone.
    b[y(7, 0)] = 0;
    b[z(7, 0)] = 0;
    return b;
}

const bvex::Weights kOnes{1, 1, 1, 1, 1, 1, 1, 1};

// Ranges are half open, and the sizes fit four classes to either side, cut at 0 and 8: class 6
// would span 2 to 10 and is cut to 2 to 7, six classes.
TEST(MenuBvex, ClassRangesHaveTheirSizes) {
    const int sizes[] = {5, 6, 7, 8, 8, 7, 6, 5};
    for (int i = 0; i < 8; ++i) {
        std::int32_t lo, hi;
        bvex::class_range(i, lo, hi);
        EXPECT_EQ(hi - lo, sizes[i]) << i;
    }
    std::int32_t lo, hi;
    bvex::class_range(6, lo, hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 8);
}

TEST(MenuBvex, Measures) {
    const bvex::Block full = saturated();
    // With all weights zero the sum of weights is zero too; each measure must give 0 instead of
    // dividing by it.
    const bvex::Weights zero{};
    EXPECT_EQ(bvex::car_experience(full, zero), 0u);
    EXPECT_EQ(bvex::course_experience(full, zero), 0u);
    EXPECT_EQ(bvex::battle_experience(full, zero), 0u);
    EXPECT_EQ(bvex::total_experience(full, zero), 0u);

    EXPECT_EQ(bvex::car_experience(full, kOnes), 100u);
    // Full tables reach only 70 of 100 here; the rest comes from the two counters, as the block
    // `most` shows by reaching 100.
    EXPECT_EQ(bvex::course_experience(full, kOnes), 70u);
    EXPECT_EQ(bvex::battle_experience(full, kOnes), 70u);
    EXPECT_EQ(bvex::total_experience(full, kOnes), 7000u);

    // With nothing but one counter filled, course and battle experience are no longer zero, while
    // car experience ignores the counter.
    bvex::Block counter{};
    counter[z(7, 0)] = 59160;
    EXPECT_EQ(bvex::course_experience(counter, kOnes), 10u);
    EXPECT_EQ(bvex::battle_experience(counter, kOnes), 30u);
    EXPECT_EQ(bvex::total_experience(counter, kOnes), 1000u);
    EXPECT_EQ(bvex::car_experience(counter, kOnes), 0u);

    bvex::Block most = full;
    most[y(7, 0)] = 65535;
    most[z(7, 0)] = 65535;
    EXPECT_EQ(bvex::course_experience(most, kOnes), 100u);
    EXPECT_EQ(bvex::total_experience(most, kOnes), 10000u);
    const bvex::Weights heavy{255, 255, 255, 255, 255, 255, 255, 255};
    // Raising all weights alike changes nothing, because the weighted sum is divided by the sum of
    // the weights.
    EXPECT_EQ(bvex::total_experience(full, heavy), 7000u);
    EXPECT_EQ(bvex::battle_experience(full, heavy), 70u);
}

// Car experience reads a class's column with the row's weights, course experience its row
// with its own weight: a filled row 0 and a filled column 0 tell the two apart.
TEST(MenuBvex, CarReadsColumnsCourseReadsRows) {
    const bvex::Weights weights{8, 1, 1, 1, 1, 1, 1, 1};
    bvex::Block row{};
    bvex::Block column{};
    for (int k = 0; k < 8; ++k) {
        row[x(0, k)] = 1024;
        row[y(0, k)] = 1024;
        column[x(k, 0)] = 1024;
        column[y(k, 0)] = 1024;
    }
    // Columns 0-4 hold row 0: 125·16384 over 2048 times the range's weights 12, 13, 14, 15, 15.
    EXPECT_EQ(bvex::car_experience(row, weights), (83u + 76u + 71u + 66u + 66u) / 10);
    // Row 0 alone, full: 125, times 70 / 100.
    EXPECT_EQ(bvex::course_experience(row, weights), 125u * 70 / 100 / 10);
    // Column 0 alone, full over rows 0-4.
    EXPECT_EQ(bvex::car_experience(column, weights), 125u / 10);
    // Rows 0-4 each hold one cell of their range of 5, 6, 7, 8, 8.
    EXPECT_EQ(bvex::course_experience(column, weights), (25u + 20u + 17u + 15u + 15u) * 70 / 100 / 10);
}

TEST(MenuBvex, RecordsCarryAClassColumn) {
    bvex::Block b{};
    // Each cell gets a value of its own, 1000 to 1191, so a value in the record tells which cell
    // it was copied from.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint16_t>(1000 + i);
    const std::uint8_t knowledge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const bvex::Record zero = bvex::race_record(b, 0, knowledge);
    // Reads one 16-bit value, low byte first. Values 0 to 7 come from the first table, 8 to 15
    // from the second and 16 to 23 from the third.
    const auto value = [](const bvex::Record& r, int v) { return r[static_cast<std::size_t>(v * 2)] | r[static_cast<std::size_t>(v * 2 + 1)] << 8; };
    // For class 0, row 7 is left out and written as zero, since in the second and third tables
    // that cell is a knowledge counter and not a measurement.
    for (const int v : {7, 15, 23}) EXPECT_EQ(value(zero, v), 0) << v;
    EXPECT_EQ(value(zero, 6), b[x(6, 0)]);
    EXPECT_EQ(value(zero, 8), b[y(0, 0)]);
    EXPECT_EQ(value(zero, 22), b[z(6, 0)]);
    for (int k = 0; k < 8; ++k) {
        // After the 48 bytes of counters come eight pairs, with the knowledge value in the second
        // byte and zero in the first.
        EXPECT_EQ(zero[static_cast<std::size_t>(49 + 2 * k)], knowledge[k]);
        EXPECT_EQ(zero[static_cast<std::size_t>(48 + 2 * k)], 0);
    }
    const bvex::Record three = bvex::race_record(b, 3);
    EXPECT_EQ(value(three, 7), b[x(7, 3)]);
    EXPECT_EQ(value(three, 23), b[z(7, 3)]);
    EXPECT_EQ(three[49], 0);
    // A class outside 0 to 7 gives an empty record instead of reading beyond the table.
    EXPECT_EQ(bvex::race_record(b, 8), bvex::Record{});
    EXPECT_EQ(bvex::race_record(b, -1), bvex::Record{});
}

// A race record cut from the game state's block is the driver's record byte for byte and is
// weighed over its class's neighbours.
TEST(MenuBvex, RaceRecordIsWeighedIntoSkillFigures) {
    bvex::Block b{};
    // Column 2 of the first table becomes 207, 1007, 1807 and up, so two cells stay under the cap
    // of 1024 and the others are cut to it. The cells used from the other two tables are all above
    // their caps.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint16_t>(100 * i + 7);
    const std::uint8_t knowledge[8] = {255, 153, 51, 102, 0, 204, 0, 0};
    const bvex::Record raw = bvex::race_record(b, 2, knowledge);
    const sim::ai::BVexRecord record = sim::ai::BVexRecord::from_bytes(raw.data());
    EXPECT_EQ(record.bytes, raw);
    sim::ai::BVexTables t;
    // Bytes 1 to 8 are the class weights, followed by three pairs of limits for blend. The -30 is
    // stored as an unsigned byte and has to be read back as signed.
    t.bytes = {1, 1, 2, 3, 4, 5, 6, 7, 8, 40, 50, 60, static_cast<std::uint8_t>(-30), 20, 70, 0};
    // Class value 0.5: t = 0.15 / 0.55, class 2, classes 0 to 6 weighed.
    const int cls = sim::ai::bvex_class(torv::ee::from_host(0.5f));
    // The record was cut for class 2 and the loop below runs over that class's range, so the sums
    // mean nothing if the class differs.
    ASSERT_EQ(cls, 2);
    std::uint32_t s1 = 0, s2 = 0, s3 = 0, w = 0;
    for (int k = 0; k <= 6; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const std::uint32_t weight = t.bytes[1 + at];
        s1 += std::min<std::uint32_t>(record.counter(at), 1024) * weight;
        s2 += std::min<std::uint32_t>(record.counter(8 + at), 1024) * weight;
        s3 += std::min<std::uint32_t>(record.counter(16 + at), 256) * weight;
        w += weight;
    }
    // Knowledge values 1 and 5, scaled from 0-255 to 0-300: 153 gives 180 and 204 gives 240. The
    // counters add up to 700 more. For the first figure the sum is 207 + 2 x 1007 + 25 x 1024 =
    // 27821 over a weight of 28, which gives 679, so blend receives 859.
    const std::uint32_t o1 = raw[49 + 2] * 300u / 255u, o2 = raw[57 + 2] * 300u / 255u;
    const auto figures = sim::ai::bvex_skill(t, record, torv::ee::from_host(0.5f), true);
    ASSERT_TRUE(figures);
    EXPECT_EQ((*figures)[0].bits, sim::ai::blend(40, 50, o1 + std::min(700 * s1 / (1024 * w), 700u)).bits);
    EXPECT_EQ((*figures)[1].bits, sim::ai::blend(60, -30, o1 + std::min(700 * s2 / (1024 * w), 700u)).bits);
    EXPECT_EQ((*figures)[2].bits, sim::ai::blend(20, 70, o2 + std::min(700 * s3 / (256 * w), 700u)).bits);
}

TEST(MenuBvex, WritingBackRestoresOrBlends) {
    bvex::Block b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint16_t>(i * 7);
    const bvex::Block original = b;
    for (const int cls : {0, 5}) {
        const bvex::Record r = bvex::race_record(b, cls);
        bvex::Block changed = b;
        // Spoils one column so that write_back has something to repair; cells that keep their 1
        // show up in the comparison.
        for (int row = 0; row < 8; ++row) changed[x(row, cls)] = 1;
        bvex::write_back(changed, cls, r, false, 0);
        if (cls == 0) changed[x(7, 0)] = original[x(7, 0)]; // not in the class-0 record
        EXPECT_EQ(changed, original) << cls;
    }
    bvex::Block c{};
    c[x(0, 2)] = 100;
    c[x(1, 2)] = 10;
    bvex::Record r{};
    r[0] = 30;  // X[0][2]
    r[2] = 200; // X[1][2]
    // With blending on, a cell becomes twice the record's value minus its old one: 2 x 200 - 10 =
    // 390. A negative result is not clamped but wraps.
    bvex::write_back(c, 2, r, true, 0);
    EXPECT_EQ(c[x(0, 2)], 65496); // 2 x 30 - 100, kept in 16 bits
    EXPECT_EQ(c[x(1, 2)], 390);
}

TEST(MenuBvex, KnowledgeGroupsMoveTheirCounters) {
    bvex::Record r{};
    for (int k = 0; k < 8; ++k) r[static_cast<std::size_t>(49 + 2 * k)] = static_cast<std::uint8_t>(10 + k);
    // Group one is knowledge 0 to 3 with the counter in the second table, group two is 4 to 7 with
    // the counter in the third. A number above 2 acts like 2.
    for (const int groups : {0, 1, 2, 5}) {
        bvex::Block b{};
        b[y(7, 0)] = 500;
        b[z(7, 0)] = 600;
        std::uint8_t knowledge[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        bvex::write_back(b, 4, r, false, groups, knowledge);
        // The counter moves by the change in the group's sum and is not replaced: 46 - 4 = 42
        // takes 500 to 542, and 62 - 4 = 58 takes 600 to 658.
        const int moved_y = groups >= 1 ? (10 + 11 + 12 + 13) - 4 : 0;
        const int moved_z = groups >= 2 ? (14 + 15 + 16 + 17) - 4 : 0;
        EXPECT_EQ(b[y(7, 0)], 500 + moved_y) << groups;
        EXPECT_EQ(b[z(7, 0)], 600 + moved_z) << groups;
        EXPECT_EQ(knowledge[0], groups >= 1 ? 10 : 1);
        EXPECT_EQ(knowledge[7], groups >= 2 ? 17 : 1);
    }
    bvex::Block b{};
    b[y(7, 0)] = 100;
    std::uint8_t knowledge[8] = {200, 0, 0, 0, 0, 0, 0, 0};
    bvex::Record blend{};
    blend[49] = 250; // 2 x 250 - 200 = 300, capped at 255
    bvex::write_back(b, 1, blend, true, 1, knowledge);
    EXPECT_EQ(knowledge[0], 255);
    // The counter follows the stored value after the cap: 255 - 200 = 55, so 100 becomes 155 and
    // not 200.
    EXPECT_EQ(b[y(7, 0)], 155);
}

} // namespace
} // namespace kelv::test
