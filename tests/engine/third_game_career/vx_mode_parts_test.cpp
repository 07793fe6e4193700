/*
 * Checks what VxMode does with the parts, wheels, tyres and condition of garage cars, and the
 * power and tuned state that follow from them. Tests either use the buying calls, which work on
 * the ride and its credits, or call fit() on a car directly, which asks for neither ownership nor
 * money. Many of them plant odd marker values in the settings first, so that a later comparison
 * shows exactly which fields a fitting rewrote. A car's parts array holds row ids by slot,
 * compared here with hashes of row labels. The condition tests follow the wear from the garage car
 * into a run and back.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/game_random.h"
#include "engine/third_game_exact/engine_condition.h"
#include "tests/support/third_career_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::game::Check;
using torv::game::GarageCar;
using torv::game::VxMode;
using torv::data::TableId;

std::uint32_t fixed_hardware() { return 3u; }

// The fixed source is needed only while the career is constructed and is removed afterwards, so
// global state is as the next test expects it.
VxMode fresh() {
    torv::set_hardware_random_source(&fixed_hardware);
    VxMode m(kelv::test::vx_mode_data());
    torv::set_hardware_random_source(nullptr);
    return m;
}

// A career whose ride is a road car bought with the starting credits.
VxMode with_road() {
    // EXPECT is used because gtest's ASSERT macros leave with a plain return, which does not
    // compile in a function that returns a value. The bought car sits at garage index 0 and is the
    // ride.
    VxMode m = fresh();
    EXPECT_EQ(m.buy_car("road", 0), 0);
    return m;
}

std::uint64_t id(const std::string& label) { return torv::db::id_hash(label); }

TEST(VxModeParts, BuyingChecksInTheirOrder) {
    VxMode m = fresh();
    EXPECT_EQ(m.can_buy_part(3), Check::ride_car);
    EXPECT_FALSE(m.buy_part(3));
    ASSERT_EQ(m.buy_car("road", 0), 0);
    // With no credits at all, an owned part still answers already_have and a nonexistent one
    // not_exist, which shows that money is checked last.
    m.state.credits = 0;
    EXPECT_TRUE(m.owns(56)); // the stock front tyre
    EXPECT_EQ(m.can_buy_part(56), Check::already_have);
    // Part 28 is a lightweight grade for which this car has no row; the other three numbers name
    // no part.
    for (const std::int32_t bad : {87, -1, std::numeric_limits<std::int32_t>::min(), 28}) {
        EXPECT_EQ(m.can_buy_part(bad), Check::not_exist) << bad;
        EXPECT_FALSE(m.buy_part(bad)) << bad;
        EXPECT_FALSE(m.owns(bad)) << bad;
    }
    // The price is 500, and having exactly that much is enough. A refused purchase leaves the
    // credits alone.
    m.state.credits = 499;
    EXPECT_EQ(m.can_buy_part(3), Check::no_money);
    EXPECT_FALSE(m.buy_part(3));
    EXPECT_EQ(m.state.credits, 499);
    m.state.credits = 500;
    EXPECT_EQ(m.can_buy_part(3), Check::allowed);
    const auto offer = m.part_offer(3);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->row_id, id("road_bc1"));
    EXPECT_EQ(offer->price, 500);
    EXPECT_TRUE(m.buy_part(3));
    EXPECT_EQ(m.state.credits, 0);
    EXPECT_TRUE(m.owns(3));
    EXPECT_EQ(m.state.garage[0].parts[1], id("road_s1")); // bought, not fitted
}

TEST(VxModeParts, FrontTyresBringTheirRearsButDirtTyresDoNot) {
    VxMode m = with_road();
    const std::int64_t credits = m.state.credits;
    ASSERT_TRUE(m.buy_part(60));
    EXPECT_TRUE(m.owns(60));
    // The rear tyre of a front grade has the number 11 higher: 60 brings 71. Dirt tyre 66 does not
    // bring 77.
    EXPECT_TRUE(m.owns(71));
    ASSERT_TRUE(m.buy_part(66));
    EXPECT_TRUE(m.owns(66));
    EXPECT_FALSE(m.owns(77));
    // The 150 is the price of the two fronts; the rear that came along cost nothing.
    EXPECT_EQ(m.state.credits, credits - 150);
    EXPECT_TRUE(m.fit_part(60));
    // Fitting the front grade fills both tyre slots, 22 and 23, so the axles carry the same grade.
    EXPECT_EQ(m.state.garage[0].parts[22], id("road_ft4"));
    EXPECT_EQ(m.state.garage[0].parts[23], id("road_rt4"));
    EXPECT_FALSE(m.fit_part(61)); // not owned
    EXPECT_FALSE(m.fit_part(87));
}

TEST(VxModeParts, FittingTheStockGradeWithoutARowPutsTheStockRowBack) {
    VxMode m = with_road();
    GarageCar& car = m.state.garage[0];
    // The slot is emptied first, so the stock id found afterwards must have been written by the
    // fit and not left from the purchase.
    car.parts[4] = 0;
    EXPECT_TRUE(m.fit(car, 26)); // lightweight grade 0: the car's stock row is no car's row
    EXPECT_EQ(car.parts[4], id("road_s4"));
    const torv::data::Parts before = car.parts;
    const torv::sim::CarSettings settings = car.settings;
    // A failed fit must not leave the car half changed, so both parts and settings are compared
    // with copies taken before.
    EXPECT_FALSE(m.fit(car, 28)); // grade 2: no row
    EXPECT_EQ(car.parts, before);
    EXPECT_EQ(car.settings, settings);
    GarageCar unknown = car;
    unknown.label = "ghost";
    EXPECT_FALSE(m.fit(unknown, 3));
    EXPECT_FALSE(m.fit(car, -1));
    EXPECT_FALSE(m.fit(car, 87));
}

TEST(VxModeParts, ATurbineKitPutsTheStockTuneBackAndRefreshesOnlyTheTurboSettings) {
    VxMode m = with_road();
    GarageCar& car = m.state.garage[0];
    // Slot 11 holds the tune and slot 12 the turbo, and they exclude each other: fitting one puts
    // the other back to its stock row.
    ASSERT_TRUE(m.fit(car, 41)); // NA tune 1
    EXPECT_EQ(car.parts[11], id("road_na1"));
    // Markers inside and outside the turbo group, which is settings 15 to 20. The 77 at 15 has to
    // be overwritten, and the others, including the 55 just past the group's end, have to survive.
    car.settings.at(0) = 1234;
    car.settings.at(15) = 77;
    car.settings.at(21) = 55;
    car.settings.at(47) = 9;
    ASSERT_TRUE(m.fit(car, 79)); // turbine kit 1
    EXPECT_EQ(car.parts[12], id("road_tk1"));
    EXPECT_EQ(car.parts[11], id("road_s11"));
    // The kit's row gives values of i - 4, so 11 to 16. The stock turbo below gives i - 14, so 1
    // to 6, and the two cannot be mistaken for each other.
    for (std::size_t i = 15; i <= 20; ++i) EXPECT_EQ(car.settings.at(i), static_cast<std::int32_t>(i - 4)) << i;
    EXPECT_EQ(car.settings.at(0), 1234);
    EXPECT_EQ(car.settings.at(21), 55);
    EXPECT_EQ(car.settings.at(47), 9);
    // And back: the tune puts the stock turbo in again.
    ASSERT_TRUE(m.fit(car, 41));
    EXPECT_EQ(car.parts[12], id("road_s12"));
    for (std::size_t i = 15; i <= 20; ++i) EXPECT_EQ(car.settings.at(i), static_cast<std::int32_t>(i - 14)) << i;
}

TEST(VxModeParts, AGearboxMovesTheReferenceFinalDriveABrakeControllerDoesNot) {
    VxMode m = with_road();
    GarageCar& car = m.state.garage[0];
    // The 999 is a marker in the gear group; it must be gone after the gearbox is fitted.
    car.settings.at(3) = 999;
    ASSERT_TRUE(m.fit(car, 20));
    EXPECT_EQ(car.ref_final, 4500);
    EXPECT_EQ(car.settings.final_drive, 4500);
    EXPECT_EQ(car.settings.at(3), 0); // the gear group comes from the new stock settings
    // An impossible reference and a distinct final drive show that the brake controller leaves the
    // gear values alone and sets just its own pair.
    car.ref_final = -5;
    car.settings.final_drive = 1111;
    ASSERT_TRUE(m.fit(car, 3));
    EXPECT_EQ(car.ref_final, -5);
    EXPECT_EQ(car.settings.final_drive, 1111);
    EXPECT_EQ(car.settings.brake_controller.front, 7);
    EXPECT_EQ(car.settings.brake_controller.rear, 7);
}

TEST(VxModeParts, TheRacingTyreSet) {
    VxMode m = fresh();
    EXPECT_EQ(m.can_buy_all_tires(), Check::ride_car);
    EXPECT_EQ(m.all_tires_price(), 0);
    ASSERT_EQ(m.buy_car("road", 0), 0);
    // The sports tyre is bought first to show that it does not lower the price: the set is grades
    // 58 to 64, seven fronts for 700. A grade already owned is left out of the price, as the zero
    // after the purchase shows.
    ASSERT_TRUE(m.buy_part(57)); // sports tyres are not in the set
    EXPECT_EQ(m.all_tires_price(), 700);
    m.state.credits = 699;
    EXPECT_EQ(m.can_buy_all_tires(), Check::no_money);
    EXPECT_FALSE(m.buy_all_tires());
    EXPECT_FALSE(m.owns(58));
    m.state.credits = 700;
    EXPECT_EQ(m.can_buy_all_tires(), Check::allowed);
    ASSERT_TRUE(m.buy_all_tires());
    EXPECT_EQ(m.state.credits, 0);
    for (std::int32_t g = 58; g <= 64; ++g) {
        EXPECT_TRUE(m.owns(g)) << g;
        // The rears 69 to 75 come with the fronts, while 65 and 66 are outside the set.
        EXPECT_TRUE(m.owns(g + 11)) << g;
    }
    EXPECT_FALSE(m.owns(65));
    EXPECT_FALSE(m.owns(66));
    EXPECT_EQ(m.all_tires_price(), 0);
    EXPECT_EQ(m.can_buy_all_tires(), Check::already_have_all_tires);
    EXPECT_FALSE(m.buy_all_tires());
}

TEST(VxModeParts, Wheels) {
    VxMode m = fresh();
    EXPECT_EQ(m.can_buy_wheel("w"), Check::ride_car);
    ASSERT_EQ(m.add_car("fixed", 0), 0);
    ASSERT_EQ(m.add_car("road", 0), 0); // the ride stays on the fixed car, now at 1
    EXPECT_EQ(m.state.ride, 1);
    EXPECT_EQ(m.can_buy_wheel("w"), Check::not_for_change_wheel);
    // The shop wheel goes on the ride even though this car refuses bought wheels. fit_wheel turns
    // the car down even for the empty name.
    EXPECT_TRUE(m.fit_shop_wheel("shop_rim"));
    EXPECT_EQ(m.state.garage[1].text3, "shop_rim");
    EXPECT_FALSE(m.fit_wheel(1, ""));
    // The ride moves to the road car, which accepts wheels, so the purchases below are checked
    // against it.
    m.ride(0);
    m.state.credits = 1000000;
    for (int i = 0; i < 199; ++i) ASSERT_TRUE(m.buy_wheel("w" + std::to_string(i))) << i;
    EXPECT_EQ(m.state.credits, 1000000 - 199 * 1000);
    EXPECT_EQ(m.can_buy_wheel("w5"), Check::already_have);
    EXPECT_EQ(m.can_buy_wheel("w199"), Check::allowed);
    // The limit of 199 wheels is applied by buy_wheel itself; can_buy_wheel still answers allowed.
    EXPECT_FALSE(m.buy_wheel("w199"));
    EXPECT_EQ(m.state.wheels.size(), 199u);
    EXPECT_TRUE(m.fit_wheel(0, "w7"));
    EXPECT_EQ(m.state.garage[0].text3, "w7");
    EXPECT_FALSE(m.fit_wheel(0, "W7")); // names are byte-exact
    EXPECT_FALSE(m.fit_wheel(0, "never_bought"));
    EXPECT_EQ(m.state.garage[0].text3, "w7");
    // The empty name needs no purchase and clears the wheel.
    EXPECT_TRUE(m.fit_wheel(0, ""));
    EXPECT_EQ(m.state.garage[0].text3, "");
    m.state.credits = 999;
    EXPECT_EQ(m.can_buy_wheel("w199"), Check::no_money);
}

TEST(VxModeParts, WashAndOilChange) {
    VxMode m = with_road();
    GarageCar& car = m.state.garage[0];
    // cond_c is what a wash sets to 0 and cond_b what an oil change sets to -300000. The 300
    // credits pay for exactly one of each, 50 and 250.
    car.cond_c = 4.0f;
    car.cond_b = 1000.0f;
    m.state.credits = 49;
    EXPECT_EQ(m.can_wash(), Check::no_money);
    EXPECT_FALSE(m.wash());
    EXPECT_EQ(car.cond_c, 4.0f);
    m.state.credits = 300;
    EXPECT_TRUE(m.wash());
    EXPECT_EQ(car.cond_c, 0.0f);
    EXPECT_EQ(m.state.credits, 250);
    EXPECT_EQ(m.can_change_oil(), Check::allowed);
    EXPECT_TRUE(m.change_oil());
    EXPECT_EQ(car.cond_b, -300000.0f);
    EXPECT_EQ(m.state.credits, 0);
    EXPECT_EQ(m.can_change_oil(), Check::no_money);
}

TEST(VxModeParts, OilAge) {
    // Below zero the age is (oil + 300000) / 300000, and from zero on it is oil / 300000 capped at
    // 1. So -150000 and 150000 both give 0.5, and -450000 gives -0.5.
    const std::vector<std::pair<float, float>> cases = {
        {-150000.0f, 0.5f}, {150000.0f, 0.5f}, {450000.0f, 1.0f}, {-300000.0f, 0.0f}, {0.0f, 0.0f},
        {300000.0f, 1.0f},  {-450000.0f, -0.5f}, // no lower clamp
    };
    for (const auto& [oil, age] : cases) EXPECT_EQ(VxMode::oil_age(oil), age) << oil;
}

TEST(VxModeParts, RunConditions) {
    struct Case {
        double odometer;
        std::uint32_t units;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The garage keeps metres and a run counts units of two metres, rounded down: 1001 gives 500.
    // Large and infinite values stop at 3999999910; negative values and NaN give 0, so the
    // conversion to an unsigned integer stays in range.
    for (const Case c : {Case{9000000000.0, 3999999910u}, Case{-5.0, 0u}, Case{1001.0, 500u},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0u}, Case{inf, 3999999910u}, Case{-inf, 0u}}) {
        GarageCar car;
        car.cond_value = c.odometer;
        car.cond_a = 12.0f;
        car.cond_b = -7.0f;
        const torv::sim::EngineCondition e = VxMode::run_condition(car);
        EXPECT_EQ(e.odometer, c.units) << c.odometer;
        EXPECT_EQ(e.engine, 12.0f);
        EXPECT_EQ(e.oil, -7.0f);
    }
    // The kinds are matched byte for byte: upper case or a trailing space makes a different kind.
    for (const char* kind : {"go_race", "free_run", "go_free_run", "single_race", "go_machine_test"})
        EXPECT_TRUE(VxMode::carries_engine_condition(kind)) << kind;
    for (const char* kind : {"GO_RACE", "license", "", "go_race "})
        EXPECT_FALSE(VxMode::carries_engine_condition(kind)) << kind;
}

TEST(VxModeParts, DrivingAdvancesTheConditionOnlyForAPositiveDistance) {
    const torv::sim::EngineCondition start{1000u, -300000.0f, -300000.0f};
    // NaN and infinity count as no distance, so a bad figure from a run cannot spread into the
    // stored wear.
    for (const float metres : {0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()}) {
        const torv::sim::EngineCondition e = VxMode::driven(start, metres);
        EXPECT_EQ(e.odometer, start.odometer) << metres;
        EXPECT_EQ(e.engine, start.engine) << metres;
        EXPECT_EQ(e.oil, start.oil) << metres;
    }
    const torv::sim::EngineCondition e = VxMode::driven(start, 5000.0f);
    EXPECT_GT(e.odometer, start.odometer);
    EXPECT_NE(e.engine, start.engine);
}

TEST(VxModeParts, EndingARunStoresTheCondition) {
    VxMode m = with_road();
    m.end_run(0, {1234u, 5.0f, 6.0f}, 100u);
    EXPECT_EQ(m.state.distance, 200.0);
    EXPECT_EQ(m.state.garage[0].cond_value, 2468.0);
    EXPECT_EQ(m.state.garage[0].cond_a, 5.0f);
    EXPECT_EQ(m.state.garage[0].cond_b, 6.0f);
    // There is no car at index 7, yet the career's distance still grows. Doubling the largest
    // 32-bit count must not wrap, so the sum is checked with the full 8589934590 metres added.
    m.end_run(7, {1u, 1.0f, 1.0f}, 0xFFFFFFFFu);
    EXPECT_EQ(m.state.distance, 200.0 + 2.0 * 4294967295.0);
    EXPECT_EQ(m.state.garage[0].cond_value, 2468.0);
}

TEST(VxModeParts, TunedCars) {
    VxMode m = fresh();
    const torv::data::CarDatabase& db = m.data->db;
    const torv::data::Parts road = db.car("road")->parts;
    EXPECT_FALSE(VxMode::tuned(db, "road", road));
    EXPECT_FALSE(VxMode::tuned(db, "rally", db.car("rally")->parts));
    // A car the database does not know has no stock parts to compare with and counts as tuned.
    EXPECT_TRUE(VxMode::tuned(db, "ghost", road));
    // A stock real turbo with a graded stock intercooler counts as tuned.
    EXPECT_TRUE(VxMode::tuned(db, "turbo", db.car("turbo")->parts));
    torv::data::Parts changed = road;
    // This is a real id but belongs to another slot; differing from the stock row is enough to
    // count as tuned.
    changed[0] = id("road_s1");
    EXPECT_TRUE(VxMode::tuned(db, "road", changed));
    // The wheel slot is not compared.
    changed = road;
    changed[26] = 12345;
    EXPECT_FALSE(VxMode::tuned(db, "road", changed));
    ASSERT_EQ(m.add_car("road", 0), 0);
    EXPECT_FALSE(m.tuned(m.state.garage[0]));
    ASSERT_TRUE(m.fit(m.state.garage[0], 20));
    EXPECT_TRUE(m.tuned(m.state.garage[0]));
}

TEST(VxModeParts, PowerFollowsTheSpecificationAndTheEngineCondition) {
    VxMode m = fresh();
    ASSERT_EQ(m.add_car("car1", 0), 0);
    ASSERT_EQ(m.add_car("car2", 0), 0);
    // Cars are added at the front, so car1 is at index 1 and car2 at index 0.
    const float p1 = m.power_peak(m.state.garage[1]);
    const float p2 = m.power_peak(m.state.garage[0]);
    ASSERT_GT(p1, 0.0f);
    ASSERT_GT(p2, 0.0f);
    ASSERT_NE(p1, p2);
    const std::vector<std::int32_t> order = m.garage_order(6);
    // The expected first entry is worked out from the two powers, so the test holds whichever of
    // the cars is stronger, provided they differ.
    EXPECT_EQ(order[0], p2 > p1 ? 0 : 1);
    EXPECT_EQ(m.ride_power_ps(), m.power_ps(m.state.garage[m.state.ride]));
    // A run-in engine on fresh oil gives 1.05 where a new one gives 0.97.
    GarageCar run_in = m.state.garage[0];
    // Added cars start as new, so p2 already contains the 0.97. Dividing by it removes the car's
    // own power and leaves 1.05 / 0.97, about 1.082.
    run_in.cond_a = 0.0f;
    run_in.cond_b = -300000.0f;
    EXPECT_NEAR(m.power_peak(run_in) / p2, 1.05 / 0.97, 1e-4);
    // Conditions that are not numbers, as a damaged save may hold, still give finite figures.
    GarageCar broken = m.state.garage[0];
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        broken.cond_a = bad;
        broken.cond_b = bad;
        EXPECT_TRUE(std::isfinite(m.power_peak(broken))) << bad;
        EXPECT_GT(m.power_peak(broken), 0.0f) << bad;
    }
    // Without a fitting part the power is the ride's own.
    EXPECT_EQ(m.power_with(87), m.ride_power_ps());
    EXPECT_TRUE(m.car_spec(m.state.garage[0], nullptr).has_value());
    GarageCar unknown;
    unknown.label = "ghost";
    std::string error;
    EXPECT_FALSE(m.car_spec(unknown, &error).has_value());
    EXPECT_FALSE(error.empty());
}

} // namespace
