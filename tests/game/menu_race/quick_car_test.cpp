// The player car's values of the quick-menu record and the stock figures shown for a car.

#include "game/menu_race/quick_car.h"

#include "tests/game/menu_race/race_data_kit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv::test {
namespace {

struct Values {
    std::int32_t year, category, drivetrain;
};

Values values_of(const menu::QuickWork& w) {
    return {w.get("carYear"), w.get("carCategory"), w.get("driveTrainType")};
}

TEST(FillPlayerCar, TheCarsYearCategoryAndDrivetrain) {
    RaceKit k;
    k.start();
    struct Case {
        const char* car;
        Values values;
    };
    const Case cases[] = {
        {"car_a", {1999, 5, 3}},      // category byte 205 is 5; drivetrain kind 3
        {"car_b", {-1, 7, -1}},       // year bytes FF FF are signed; drivetrain kind 5 is none
        {"car_hidden", {0, 0, -1}},   // a drivetrain part that names no kind
        {"nobody", {0, -1, 0}},       // no row: the year and category stay; an empty spec's kind 0
    };
    // A new record for each car, so a value that is not filled in shows its default: year 0,
    // category -1, drivetrain -1.
    for (const Case& c : cases) {
        menu::QuickWork work;
        menu::fill_player_car(*k.rt, work, c.car);
        EXPECT_EQ(work.entry_car, c.car);
        const Values v = values_of(work);
        EXPECT_EQ(v.year, c.values.year) << c.car;
        EXPECT_EQ(v.category, c.values.category) << c.car;
        EXPECT_EQ(v.drivetrain, c.values.drivetrain) << c.car;
    }
}

// Seventeen bytes are too few for the year and category, which keep their defaults, while the
// drivetrain comes by another way and is still found.
TEST(FillPlayerCar, ARowOfSeventeenBytesStillSetsTheDrivetrain) {
    RaceKit k;
    k.db.car_row_bytes = 17;
    k.start();
    menu::QuickWork work;
    menu::fill_player_car(*k.rt, work, "car_a");
    EXPECT_EQ(work.get("carYear"), 0);
    EXPECT_EQ(work.get("carCategory"), -1);
    EXPECT_EQ(work.get("driveTrainType"), 3);
}

// Started without natives, the label is stored before anything is looked up, and the three values
// stay at their defaults.
TEST(FillPlayerCar, WithoutNativesOnlyTheLabelIsStored) {
    RaceKit k;
    k.start(false);
    menu::QuickWork work;
    menu::fill_player_car(*k.rt, work, "car_a");
    EXPECT_EQ(work.entry_car, "car_a");
    EXPECT_EQ(work.get("carYear"), 0);
    EXPECT_EQ(work.get("carCategory"), -1);
    EXPECT_EQ(work.get("driveTrainType"), -1);
}

TEST(FillPlayerCar, AReaderThatThrowsEndsItQuietlyWithTheValuesReadBefore) {
    RaceKit k;
    k.start();
    // The database is fetched while the reader still works; the failing reader is put in place
    // afterwards, so the failure falls inside fill_player_car.
    k.database();
    const auto reader = k.kit.files.reader();
    // The working reader is captured by value and still serves the paths that do not match.
    k.rt->set_read_file([reader](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path.find("DEFAULT_PARTS") != std::string::npos || path.find("DRIVETRAIN") != std::string::npos)
            throw std::runtime_error("the disc went away");
        return reader(path);
    });
    menu::QuickWork work;
    EXPECT_NO_THROW(menu::fill_player_car(*k.rt, work, "car_a"));
    EXPECT_EQ(work.get("carYear"), 1999);
    EXPECT_EQ(work.get("carCategory"), 5);
    // Year and category were read before the failure and stay. The drivetrain is checked just for
    // not being car_a's real kind 3.
    EXPECT_NE(work.get("driveTrainType"), 3);
}

// Figures come from db.stock; power is cut to a whole number, 251.9 to 251, and a car that shows
// no power gives 0 but keeps its weight.
TEST(StockFigures, TheShowroomsFiguresUnlessTheCarShowsNoPower) {
    RaceKit k;
    k.start();
    menu::Database& db = k.database();
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_a").power, 0) << "no program: no showroom";
    sim::ShowroomFigures figures;
    figures.power = torv::ee::from_host(251.9f);
    figures.weight = 1'180;
    db.stock["car_a"] = figures;
    db.stock["car_hidden"] = figures;
    // The entries stored above are copies, so changing figures here affects car_b alone.
    figures.power = torv::ee::from_host(-3.0e9f);
    db.stock["car_b"] = figures;
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_a").power, 251);
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_a").weight, 1'180);
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_hidden").power, 0);
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_hidden").weight, 1'180);
    // -3.0e9 lies below the 32-bit range and is held at its lowest value instead of wrapping.
    EXPECT_EQ(menu::stock_figures(*k.rt, "car_b").power, INT32_MIN) << "saturated";
}

} // namespace
} // namespace kelv::test
