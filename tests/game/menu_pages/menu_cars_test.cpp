// Menu cars without a GPU: the paint chosen for a colour, body lengths from the database,
// wheel droops and the loads refused without a GPU context.

#include "engine/base/error.h"
#include "game/menu_pages/menu_cars.h"
#include "game/mod_cars/mod_cars.h"
#include "game/program/program.h"
#include "tests/support/log_capture.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelv {
namespace {

using test::DbBytes;
using test::FileTree;

// The folder the car tables and the variation table share. Names are appended to it directly, so
// it must keep its trailing slash.
constexpr const char* kFolder = "specdb/DB/";

struct PaintCase {
    const char* name;
    std::vector<std::int32_t> paints;
    int colour;
    std::int32_t paint;
};

class MenuCarPaint : public testing::TestWithParam<PaintCase> {};

// A negative colour counts as 0, and one past the end wraps round instead of sticking at the last
// entry: 7 in a list of 5 is 7 mod 5 = 2, so paint 12. With an empty list the colour itself is the
// answer, which leaves 3 as it is and raises -5 to 0.
TEST_P(MenuCarPaint, ChosenByTheClampedColour) {
    EXPECT_EQ(MenuCars::paint_of(GetParam().paints, GetParam().colour), GetParam().paint);
}

INSTANTIATE_TEST_SUITE_P(Colours, MenuCarPaint,
                         testing::Values(PaintCase{"negative_takes_entry_0", {10, 11, 12, 13, 14}, -1, 10},
                                         PaintCase{"colour_7_of_5_takes_entry_2", {10, 11, 12, 13, 14}, 7, 12},
                                         PaintCase{"colour_4_of_5_takes_the_last", {10, 11, 12, 13, 14}, 4, 14},
                                         PaintCase{"no_paints_gives_the_colour", {}, 3, 3},
                                         PaintCase{"no_paints_clamps_negative", {}, -5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two lengths are raw floats at byte offsets 24 and 28 of a 52-byte row, and the other bytes
// stay zero. The sizes must agree with the 52 given to plain_table below.
DbBytes variation_row(float front, float rear) {
    DbBytes row(52, 0);
    std::memcpy(&row[24], &front, 4);
    std::memcpy(&row[28], &rear, 4);
    return row;
}

// One car "C1" whose variation row holds the two lengths.
struct LengthDb {
    // The 40 in the car's entry is also the key of the variation row, which ties "C1" to its
    // lengths. The table's file name ends in the same "american" that the database is opened with.
    explicit LengthDb(float front, float rear) {
        test::add_car_tables(tree, kFolder, {{"C1", 5, "Car One", "c1_model_01", 40, 1}});
        tree.add(std::string(kFolder) + "VARIATIONamerican.dbt", test::plain_table(52, {{40, variation_row(front, rear)}}));
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::standard_mod_builders());
    }
    // The lambda holds this, so the fixture must stay in place and outlive the MenuCars that got
    // the services.
    MenuCars::Services services() {
        MenuCars::Services s;
        s.db = [this] { return db.get(); };
        return s;
    }
    FileTree tree;
    // Declared after tree and so destroyed before it, because its reader and lister come from the
    // tree.
    std::unique_ptr<db::SpecDb> db;
};

struct LengthCase {
    const char* name;
    float front, rear;
    std::pair<float, float> expected;
};

class MenuCarLength : public testing::TestWithParam<LengthCase> {};

// Lengths come out divided by 1000, so 4999 gives 4.999. A front of 5000 or a rear of 500 is
// already out of range, and one bad value discards both: the good 501 beside a front of 5000 is
// not used.
TEST_P(MenuCarLength, TakenFromTheVariationRowInRange) {
    LengthDb fixture(GetParam().front, GetParam().rear);
    MenuCars cars(fixture.services());
    race::CarSpec spec;
    spec.wheelbase = 2.0f; // default half length 1.9
    const auto length = cars.body_length("C1", spec);
    EXPECT_FLOAT_EQ(length.first, GetParam().expected.first);
    EXPECT_FLOAT_EQ(length.second, GetParam().expected.second);
}

// A NaN compares false with every number, so a check that only rejects values found too large
// would let it through.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Rows, MenuCarLength,
                         testing::Values(LengthCase{"inside", 4999, 501, {4.999f, 0.501f}},
                                         LengthCase{"front_5000_keeps_default", 5000, 501, {1.9f, 1.9f}},
                                         LengthCase{"rear_500_keeps_default", 4999, 500, {1.9f, 1.9f}},
                                         LengthCase{"nan_keeps_default", kNan, 1000, {1.9f, 1.9f}}),
                         [](const auto& info) { return std::string(info.param.name); });

void expect_pair(std::pair<float, float> got, float front, float rear) {
    EXPECT_FLOAT_EQ(got.first, front);
    EXPECT_FLOAT_EQ(got.second, rear);
}

TEST(MenuCarLength, UnknownCarOrNoDatabaseKeepsTheDefaultAndIsCached) {
    LengthDb fixture(4000, 1000);
    MenuCars cars(fixture.services());
    race::CarSpec spec;
    // The default is half the wheelbase plus 0.9: 2 gives 1.9 and 4 gives 2.9. The 2.2 here
    // therefore belongs to a wheelbase of 2.6, the one a new CarSpec starts with.
    expect_pair(cars.body_length("C9", spec), 2.2f, 2.2f);
    expect_pair(cars.body_length("C1", spec), 4.0f, 1.0f);
    spec.wheelbase = 4;
    // Cached per code: a new spec does not change it.
    expect_pair(cars.body_length("C9", spec), 2.2f, 2.2f);

    // A separate object with its own cache and no db service, so the wheelbase of 4 now counts: 4
    // / 2 + 0.9 = 2.9.
    MenuCars without({});
    expect_pair(without.body_length("C1", spec), 2.9f, 2.9f);
}

TEST(MenuCarDroop, WithoutStockEquipmentIsZeroAndSilent) {
    LengthDb fixture(4000, 1000);
    int loads = 0;
    MenuCars::Services s = fixture.services();
    // Made before the capture: the program fixture logs its table check.
    const sim::Program program = test::spec_program({});
    // The count proves that the zero droop is remembered: two calls for one car read the program
    // once.
    s.load_program = [&loads, &program] {
        ++loads;
        return program;
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.wheel_droop("C1"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(cars.wheel_droop("C1"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(loads, 1);
    for (const auto& line : log.lines()) ADD_FAILURE() << line.text;
}

TEST(MenuCarDroop, WithoutDatabaseOrDiscIsZeroWithoutLoading) {
    int loads = 0;
    MenuCars::Services s;
    s.load_program = [&loads]() -> sim::Program {
        // Counted before the throw, so that a call would show even if the exception were
        // swallowed.
        ++loads;
        throw std::runtime_error("not here");
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.wheel_droop("C1"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(log.lines().empty());
}

// The zero result is kept per car but the failed tables are not. C1 asks twice and loads once,
// with one set of log lines; C2 then causes the second load, although the database has no such
// car.
TEST(MenuCarDroop, FailedTablesAreLoggedAndTriedAgainForTheNextCar) {
    LengthDb fixture(4000, 1000);
    int loads = 0;
    MenuCars::Services s = fixture.services();
    s.load_program = [&loads]() -> sim::Program {
        ++loads;
        throw torv::FormatError("the program is damaged");
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.wheel_droop("C1"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(cars.wheel_droop("C1"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(cars.wheel_droop("C2"), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(log.count("Menu car C1: wheel droop: the program is damaged"), 1u);
    EXPECT_EQ(log.count("Menu car C1: wheels hang 0.000 / 0.000 m on the jack"), 1u);
    EXPECT_EQ(log.count("Menu car C2: wheel droop: the program is damaged"), 1u);
}

TEST(MenuCarLoad, WithoutGpuContextFailsSilentlyOnce) {
    LengthDb fixture(4000, 1000);
    int reads = 0;
    MenuCars::Services s = fixture.services();
    s.read = [&reads](const std::string&) -> std::optional<std::vector<std::uint8_t>> {
        ++reads;
        return std::nullopt;
    };
    MenuCars cars(s);
    test::LogCapture log;
    EXPECT_EQ(cars.car("C1", 0), nullptr);
    EXPECT_EQ(cars.car("C1", 0), nullptr);
    // Records are keyed by car code, "#" and colour. The failed one stays, and no file is read or
    // load counted in either call.
    ASSERT_NE(cars.record("C1#0"), nullptr);
    EXPECT_TRUE(cars.record("C1#0")->failed);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(cars.loads_started(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace kelv
