#include "engine/course/visibility.h"

#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using torv::course::Visibility;
using kelv::test::CourseBytes;
using kelv::test::VisibilityTable;
using Items = std::vector<std::uint16_t>;

// Three columns by two rows of 10 x 10 from (-5, 100): the scales are 1 / (10 x count).
VisibilityTable three_by_two() {
    VisibilityTable t;
    t.columns = 3;
    t.rows = 2;
    t.x0 = -5;
    t.z0 = 100;
    t.sx = 1.0f / 30.0f;
    t.sz = 1.0f / 20.0f;
    t.sets = {{1, 2, 3}, {}, {9}};
    t.samples = {{0, 0, 105, 0}, {20, 0, 105, 2}, {20, 0, 105, 1}, {4, 0, 115, 0}};
    t.cells = {{0}, {1, 2}, {}, {3, 0}, {1}, {2}};
    return t;
}

void expect_empty(const Visibility& v) {
    EXPECT_EQ(v.columns, 0u);
    EXPECT_EQ(v.rows, 0u);
    EXPECT_EQ(v.sx, 0.0f);
    EXPECT_TRUE(v.cells.empty());
    EXPECT_TRUE(v.samples.empty());
    EXPECT_TRUE(v.sets.empty());
    EXPECT_EQ(v.visible(0, 0, 105), nullptr);
}

TEST(Visibility, ShortForeignOrZeroSizedBlocksAreEmpty) {
    CourseBytes bytes = three_by_two().bytes();
    expect_empty(Visibility::parse(CourseBytes(bytes.begin(), bytes.begin() + 47)));
    CourseBytes b = bytes;
    b[3] = '1';
    expect_empty(Visibility::parse(b));
    b = bytes;
    kelv::test::set_u16(b, 16, 0);
    expect_empty(Visibility::parse(b));
    b = bytes;
    kelv::test::set_u16(b, 18, 0);
    expect_empty(Visibility::parse(b));
}

TEST(Visibility, SharedSamplesAndSetsAreStoredOnce) {
    const Visibility v = Visibility::parse(three_by_two().bytes());
    EXPECT_EQ(v.columns, 3u);
    EXPECT_EQ(v.rows, 2u);
    EXPECT_EQ(v.x0, -5.0f);
    ASSERT_EQ(v.cells.size(), 6u);
    ASSERT_EQ(v.samples.size(), 4u);
    // Samples and sets numbered by first appearance.
    EXPECT_EQ(v.cells[1], (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(v.cells[3], (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(v.cells[4], (std::vector<std::uint32_t>{1}));
    ASSERT_EQ(v.sets.size(), 3u);
    EXPECT_EQ(v.sets[0], (Items{1, 2, 3}));
    EXPECT_EQ(v.sets[1], (Items{9}));
    EXPECT_EQ(v.sets[2], (Items{}));
    EXPECT_EQ(v.samples[3].set, 0u);
    EXPECT_EQ(v.samples[3].z, 115.0f);
}

TEST(Visibility, NearestSampleOfThePointsCell) {
    const Visibility v = Visibility::parse(three_by_two().bytes());
    ASSERT_NE(v.visible(0, 0, 104), nullptr);
    EXPECT_EQ(*v.visible(0, 0, 104), (Items{1, 2, 3}));
    EXPECT_EQ(*v.visible(-1000, 0, 104), (Items{1, 2, 3}));  // left of the origin: column 0
    EXPECT_EQ(*v.visible(14, 0, 104), (Items{9}));           // column 1: the first of two at one distance
    EXPECT_EQ(v.visible(16, 0, 104), nullptr);               // column 2 of row 0 lists nothing
    EXPECT_EQ(*v.visible(2, 0, 1e9f), (Items{1, 2, 3}));     // beyond the last row: row 1
    EXPECT_EQ(*v.visible(1e30f, 0, 1e30f), (Items{}));       // the last cell: an empty set, not none
    EXPECT_NE(v.visible(std::nanf(""), 0, std::nanf("")), nullptr);
}

TEST(Visibility, ReadsOffTheBlockEmptyTheTable) {
    CourseBytes bytes = three_by_two().bytes();
    // The last list's zero word cut off.
    expect_empty(Visibility::parse(CourseBytes(bytes.begin(), bytes.end() - 2)));
    CourseBytes b = bytes;
    kelv::test::set_u32(b, 20, static_cast<std::uint32_t>(b.size() - 20));  // cell table past the end
    expect_empty(Visibility::parse(b));
    b = bytes;
    kelv::test::set_u16(b, 16, 0xFFFF);  // 131,070 cells from a small block
    kelv::test::set_u16(b, 18, 0xFFFF);
    expect_empty(Visibility::parse(b));
    b = bytes;
    kelv::test::set_u16(b, 48, 0x7FFF);  // the first set's count runs off the block
    expect_empty(Visibility::parse(b));
}

TEST(Visibility, ListsSharedPastTheBudgetEmptyTheTable) {
    VisibilityTable t;
    t.columns = 200;
    t.rows = 200;
    t.sets = {{}};
    for (int i = 0; i < 200; ++i) t.samples.push_back({static_cast<float>(i), 0, 0, 0});
    t.cells.assign(40000, {});
    t.cells[0].resize(200);
    for (std::uint32_t i = 0; i < 200; ++i) t.cells[0][i] = i;
    CourseBytes bytes = t.bytes();
    const std::uint32_t table = kelv::test::get_u32(bytes, 20);
    const std::uint32_t list = kelv::test::get_u32(bytes, table);
    // Within the budget a list named by many cells is read for each.
    for (std::size_t i = 0; i < 100; ++i) kelv::test::set_u32(bytes, table + 4 * i, list);
    Visibility v = Visibility::parse(bytes);
    EXPECT_EQ(v.cells[99].size(), 200u);
    EXPECT_EQ(v.samples.size(), 200u);
    // Every cell naming it asks for 8 million entries of a 330 KB block.
    for (std::size_t i = 0; i < 40000; ++i) kelv::test::set_u32(bytes, table + 4 * i, list);
    expect_empty(Visibility::parse(bytes));
}

} // namespace

namespace {

TEST(Visibility, EveryCutIsEmptyOrWhole) {
    const CourseBytes bytes = three_by_two().bytes();
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const Visibility v = Visibility::parse(CourseBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        // The cell lists lie at the end: any cut loses one.
        EXPECT_TRUE(v.cells.empty()) << cut;
    }
    EXPECT_EQ(Visibility::parse(bytes).cells.size(), 6u);
}

} // namespace
