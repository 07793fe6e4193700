/*
 * Exercises the career garage on a small fixture database: buying, prizes, guest cars, selling,
 * sort orders, stock goods and the texts shown for a car. Modes come from fresh(), which pins the
 * hardware random source while the mode is built, so the starting seed is known. New cars enter at
 * the front, so index 0 is the newest car and the ride index has to shift with insertions and
 * removals. The can_ calls give the reason for a refusal, while the acting calls report only
 * failure and must leave credits, garage and counters as they were.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/game_random.h"
#include "tests/support/log_capture.h"
#include "tests/support/third_career_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::game::Check;
using torv::game::GarageCar;
using torv::game::VxMode;

std::uint32_t fixed_hardware() { return 7u; }

// Pins the process-wide hardware random source for one scope. The destructor clears it instead of
// putting back an earlier one, so when two of these overlap, the first to end unpins both.
struct HardwareSource {
    HardwareSource() { torv::set_hardware_random_source(&fixed_hardware); }
    ~HardwareSource() { torv::set_hardware_random_source(nullptr); }
};

VxMode fresh(const kelv::test::VxModeFixtureOptions& options = {}) {
    // Alive only until the return, which covers the constructor's seeding; a test that needs the
    // fixed value later must make its own source.
    HardwareSource source;
    return VxMode(kelv::test::vx_mode_data(options));
}

TEST(VxModeGarage, ANewCareerTakesTheStartingCreditsAndASeededRandom) {
    VxMode m = fresh();
    EXPECT_EQ(m.state.credits, 100000);
    EXPECT_EQ(m.state.day, 1u);
    EXPECT_TRUE(m.state.garage.empty());
    EXPECT_EQ(m.state.ride, -1);
    std::uint32_t expected = 7u;
    // The seed is the hardware value 7 stepped once, not 7 itself.
    torv::GameRandom::next(expected);
    EXPECT_EQ(m.state.rng, expected);
    EXPECT_TRUE(m.prizes_enabled);
    EXPECT_EQ(m.prizes_missed, 0);

    // A new game keeps the random state and resets the rest.
    m.state.credits = 5;
    // Puts a car in the garage so that the reset has something to clear.
    m.add_car("road", 0);
    m.new_game();
    EXPECT_EQ(m.state.rng, expected);
    EXPECT_EQ(m.state.credits, 100000);
    EXPECT_TRUE(m.state.garage.empty());
}

TEST(VxModeGarage, StirringUsesTheHardwareAndSharedRandoms) {
    VxMode m = fresh();
    // Must come after fresh(), whose own source clears the hook when it ends.
    HardwareSource source;
    const std::uint32_t shared_before = torv::shared_random().state;
    std::uint32_t state = m.state.rng;
    std::uint32_t other = shared_before;
    // The reference runs on copies taken before the mode stirs, so both start from the same pair
    // of states.
    torv::GameRandom::stir(state, 7u, other);
    m.stir_random();
    EXPECT_EQ(m.state.rng, state);
    EXPECT_EQ(torv::shared_random().state, other);
    // Stirring has to move the shared generator as well as the career's own.
    EXPECT_NE(torv::shared_random().state, shared_before);
}

TEST(VxModeGarage, BuyingTakesExactlyThePrice) {
    VxMode m = fresh();
    // One credit short of the price of 10000.
    m.state.credits = 9999;
    EXPECT_EQ(m.can_buy_car("road"), Check::no_money);
    EXPECT_EQ(m.buy_car("road", 0), -1);
    EXPECT_EQ(m.state.credits, 9999);
    EXPECT_TRUE(m.state.garage.empty());
    // Credits equal to the price are enough and leave exactly 0.
    m.state.credits = 10000;
    EXPECT_EQ(m.can_buy_car("road"), Check::allowed);
    EXPECT_EQ(m.buy_car("road", 0), 0);
    EXPECT_EQ(m.state.credits, 0);
    ASSERT_EQ(m.state.garage.size(), 1u);
    const GarageCar& car = m.state.garage[0];
    EXPECT_EQ(car.label, "road");
    // The serial is taken from next_serial, which then moves on to 1.
    EXPECT_EQ(car.serial, 0u);
    EXPECT_EQ(m.state.next_serial, 1u);
    EXPECT_EQ(car.cond_a, -300000.0f);
    EXPECT_EQ(car.cond_b, 0.0f);
    // A new car's reference final drive and its current setting start out equal.
    EXPECT_EQ(car.ref_final, 4100);
    EXPECT_EQ(car.settings.final_drive, 4100);
    EXPECT_EQ(car.parts[26], 0u);
    EXPECT_EQ(car.auto_final, 0);
}

TEST(VxModeGarage, CheckCodesOfBuyingInTheirOrder) {
    VxMode m = fresh();
    EXPECT_EQ(m.can_buy_car("nosuch"), Check::unknown);
    EXPECT_EQ(m.can_buy_car("hidden"), Check::not_for_buy);
    // With no credits both refusals would apply, so the code returned shows which check runs
    // first.
    m.state.credits = 0;
    EXPECT_EQ(m.can_buy_car("hidden"), Check::not_for_buy); // the flag comes before the money
    // Every refusal comes back as -1 here; only can_buy_car tells them apart.
    EXPECT_EQ(m.buy_car("hidden", 0), -1);
    EXPECT_EQ(m.buy_car("nosuch", 0), -1);
    EXPECT_TRUE(m.state.garage.empty());
}

TEST(VxModeGarage, TheGarageHoldsTwoHundredCars) {
    VxMode m = fresh();
    m.state.credits = 1000000;
    const GarageCar car = *m.make_car("pricy7");
    // place_in_garage takes no credits, so 199 cars go in at no cost and leave room for exactly
    // one.
    for (int i = 0; i < 199; ++i) ASSERT_EQ(m.place_in_garage(car), 0);
    EXPECT_EQ(m.can_buy_car("road"), Check::allowed);
    EXPECT_EQ(m.buy_car("road", 0), 0);
    EXPECT_EQ(m.state.garage.size(), 200u);
    const std::int64_t credits = m.state.credits;
    // Plenty of credits remain after one purchase, so the refusal can only be about the limit.
    EXPECT_EQ(m.can_buy_car("road"), Check::max_car);
    EXPECT_EQ(m.buy_car("road", 0), -1);
    EXPECT_EQ(m.state.credits, credits);
    // Each way into the garage is tried, since each has to respect the limit.
    EXPECT_EQ(m.add_car("road", 0), -1);
    EXPECT_EQ(m.add_prize_car_paint("road", 0, "P"), -1);
    EXPECT_EQ(m.buy_guest_car(car), -1);
    EXPECT_EQ(m.place_in_garage(car), -1);
    EXPECT_EQ(m.state.prize_cars, 0u);
    // The 200 cars hold serials 0 to 199; the refused attempts used up none and counted no prize.
    EXPECT_EQ(m.state.next_serial, 200u);

    // A loaded garage past the limit takes no car either.
    m.state.garage.push_back(car);
    // With 201 cars a check for exactly 200 would let another one in, so the limit has to hold for
    // larger sizes too.
    EXPECT_EQ(m.add_car("road", 0), -1);
    EXPECT_EQ(m.can_buy_car("road"), Check::max_car);
    EXPECT_EQ(m.state.garage.size(), 201u);
}

TEST(VxModeGarage, TheFirstCarBecomesTheRide) {
    // One way of adding a car, with the ride index expected after the first car: 0 where that car
    // becomes the ride, -1 where it does not.
    struct Case {
        const char* name;
        std::function<int(VxMode&)> add;
        int ride_after_first;
    };
    const std::vector<Case> cases = {
        {"buy_car", [](VxMode& m) { return m.buy_car("road", 0); }, 0},
        {"add_car", [](VxMode& m) { return m.add_car("road", 0); }, 0},
        {"add_prize_car_paint", [](VxMode& m) { return m.add_prize_car_paint("road", 0, "P"); }, 0},
        {"buy_guest_car", [](VxMode& m) { return m.buy_guest_car(*m.make_car("road")); }, 0},
        {"place_in_garage", [](VxMode& m) { return m.place_in_garage(*m.make_car("road")); }, -1},
    };
    for (const Case& c : cases) {
        VxMode m = fresh();
        ASSERT_EQ(c.add(m), 0) << c.name;
        EXPECT_EQ(m.state.ride, c.ride_after_first) << c.name;
        // Set by hand so that place_in_garage, which picks no ride, also enters the second half
        // with one.
        m.state.ride = 0;
        const std::uint32_t serial = m.state.garage[0].serial;
        ASSERT_EQ(c.add(m), 0) << c.name;
        // The second car goes in front, so the ridden car moves from index 0 to 1 and the ride
        // index must follow it.
        EXPECT_EQ(m.state.ride, 1) << c.name;
        EXPECT_EQ(m.state.garage[1].serial, serial) << c.name;
        EXPECT_EQ(m.state.garage[0].serial, serial + 1) << c.name;
    }
}

TEST(VxModeGarage, SellingMovesTheRide) {
    VxMode m = fresh();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.add_car("road", 0), 0);
    // The middle car of three, so there is one car to sell on either side of it.
    m.ride(1);
    const std::int64_t credits = m.state.credits;
    // A quarter of the price of 10000. Removing a car behind the ride leaves its index alone.
    EXPECT_EQ(m.sell_car(2), 2500); // behind the ride
    EXPECT_EQ(m.state.ride, 1);
    // Removing a car in front moves the ridden car down from index 1 to 0.
    EXPECT_EQ(m.sell_car(0), 2500); // in front of it
    EXPECT_EQ(m.state.ride, 0);
    EXPECT_EQ(m.state.credits, credits + 5000);
    // Once the ridden car is gone no car is ridden, which is -1.
    EXPECT_EQ(m.sell_car(0), 2500); // the ride itself
    EXPECT_EQ(m.state.ride, -1);
    EXPECT_TRUE(m.state.garage.empty());
}

TEST(VxModeGarage, BadIndexesAndCarsThatCannotBeSold) {
    VxMode m = fresh();
    // As the first car it becomes the ride, which is why index 0 must survive the bad calls below.
    ASSERT_EQ(m.add_car("fixed", 0), 0);
    const std::int64_t credits = m.state.credits;
    EXPECT_EQ(m.can_sell(0), Check::not_for_sell);
    EXPECT_EQ(m.sell_car(0), 0);
    // Just below the range, one past the single car, and both ends of the integer range.
    for (const std::int32_t bad : {-1, 1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(m.can_sell(bad), Check::unknown) << bad;
        EXPECT_EQ(m.sell_car(bad), 0) << bad;
        EXPECT_FALSE(m.remove_car(bad)) << bad;
        EXPECT_FALSE(m.fit_wheel(bad, "")) << bad;
        // A bad index is ignored and the earlier ride stays.
        m.ride(bad);
        EXPECT_EQ(m.state.ride, 0) << bad;
    }
    EXPECT_EQ(m.state.credits, credits);
    EXPECT_EQ(m.state.garage.size(), 1u);

    // A ride past the garage, as a loaded save may hold, names no car.
    m.state.ride = 5;
    EXPECT_EQ(m.ride_car(), nullptr);
    EXPECT_EQ(m.can_buy_part(3), Check::ride_car);
    EXPECT_EQ(m.can_enter("EV_REG"), Check::ride_car);
    EXPECT_FALSE(m.wash());
    EXPECT_TRUE(m.remove_car(0));
    // The shift applies to an index past the garage as well: removing car 0 takes it from 5 to 4,
    // which still names no car.
    EXPECT_EQ(m.state.ride, 4);
}

TEST(VxModeGarage, SellPrices) {
    VxMode m = fresh();
    struct Case {
        const char* label;
        std::int64_t price;
    };
    // The sale is a quarter of the price, cut towards zero: -7 / 4 is -1.75 and gives -1, where a
    // shift would give -2. An unknown label is worth 0.
    for (const Case c : {Case{"pricy7", 1}, Case{"wrapped", -1}, Case{"road", 2500}, Case{"nosuch", 0}}) {
        GarageCar car;
        car.label = c.label;
        EXPECT_EQ(m.sell_price(car), c.price) << c.label;
    }
    EXPECT_EQ(m.car_price("wrapped"), -7);
    EXPECT_EQ(m.car_price("nosuch"), 0);
}

TEST(VxModeGarage, PricesPassingThirtyTwoBitsWrapWithoutOverflow) {
    VxMode m = fresh({.money_scale = 100});
    // 10000 × 100 fits; 0xFFFFFFF9 × 100 wraps to -700.
    EXPECT_EQ(m.car_price("road"), 1000000);
    // 0xFFFFFFF9 read as a signed 32-bit number is -7, hence -700 after scaling.
    EXPECT_EQ(m.car_price("wrapped"), -700);
    GarageCar car;
    car.label = "wrapped";
    // A quarter of the wrapped price, -700 / 4.
    EXPECT_EQ(m.sell_price(car), -175);
}

TEST(VxModeGarage, ARowShorterThanTheFlagsIsForSaleSellableAndTakesWheels) {
    VxMode m = fresh();
    // Columns the row does not have read as 0, so no flag bit forbids buying, selling or changing
    // wheels.
    EXPECT_EQ(m.car_flags("shortrow"), 0);
    EXPECT_EQ(m.car_category("shortrow"), 0);
    EXPECT_EQ(m.can_buy_car("shortrow"), Check::allowed);
    ASSERT_EQ(m.buy_car("shortrow", 0), 0);
    EXPECT_EQ(m.can_sell(0), Check::allowed);
    EXPECT_EQ(m.can_buy_wheel("rim"), Check::allowed);
    // The wheel has to be bought before it is fitted; fitting then stores its label in text3.
    ASSERT_TRUE(m.buy_wheel("rim"));
    EXPECT_TRUE(m.fit_wheel(0, "rim"));
    EXPECT_EQ(m.state.garage[0].text3, "rim");
}

TEST(VxModeGarage, ColoursAreClampedWhenBoughtAndKeptForPrizes) {
    VxMode m = fresh();
    // The car has colours 0 to 2, so 5 comes down to 2 and -1 goes up to 0. The newest car is at
    // index 0, so each check reads the car just added.
    ASSERT_EQ(m.buy_car("road", 5), 0);
    EXPECT_EQ(m.state.garage[0].value, 2);
    ASSERT_EQ(m.buy_car("road", -1), 0);
    EXPECT_EQ(m.state.garage[0].value, 0);
    ASSERT_EQ(m.add_car("road", 9), 0);
    EXPECT_EQ(m.state.garage[0].value, 2);
    // The prize form stores the colour index as given, even though 9 is past the last colour.
    ASSERT_EQ(m.add_prize_car_paint("road", 9, "L0B0000"), 0);
    EXPECT_EQ(m.state.garage[0].value, 9);
    EXPECT_EQ(m.state.garage[0].text2, "L0B0000");
    EXPECT_EQ(m.state.prize_cars, 1u);
    // A car without colours keeps the colour as given.
    ASSERT_EQ(m.buy_car("rally", 4), 0);
    EXPECT_EQ(m.state.garage[0].value, 4);
    // The prize form turns the paint id into its index.
    ASSERT_EQ(m.add_prize_car("mod_p", static_cast<std::int32_t>(kelv::test::kPoolPaint), "X"), 0);
    EXPECT_EQ(m.state.garage[0].value, 0); // the colour table knows no mod paint ids: index 0
    EXPECT_EQ(m.state.prize_cars, 2u);
    // An unknown car is refused before the prize counter moves.
    EXPECT_EQ(m.add_prize_car_paint("nosuch", 0, "P"), -1);
    EXPECT_EQ(m.state.prize_cars, 2u);
}

TEST(VxModeGarage, GarageOrders) {
    VxMode m = fresh();
    ASSERT_EQ(m.add_car("road", 1), 0);    // serial 0
    ASSERT_EQ(m.add_car("pricy7", 2), 0);  // serial 1
    ASSERT_EQ(m.add_car("turbo", 0), 0);   // serial 2
    ASSERT_EQ(m.add_car("rally", 0), 0);   // serial 3
    // Garage now: rally, turbo, pricy7, road. Two cars the database does not know, at the front.
    GarageCar unknown_a;
    unknown_a.label = "ghost_a";
    GarageCar unknown_b;
    unknown_b.label = "ghost_b";
    ASSERT_EQ(m.place_in_garage(unknown_b), 0); // serial 4
    ASSERT_EQ(m.place_in_garage(unknown_a), 0); // serial 5
    // Garage: ghost_a(5), ghost_b(4), rally(3), turbo(2), pricy7(1), road(0).
    using Order = std::vector<std::int32_t>;
    // Orders list garage indexes, best sale price first: turbo leads, pricy7 sells for 1, and the
    // two unknown cars are worth 0 and keep their garage order at the end.
    EXPECT_EQ(m.garage_order(4), (Order{3, 5, 2, 4, 0, 1}));
    EXPECT_EQ(m.garage_order(0), (Order{0, 1, 2, 3, 4, 5}));
    // Loading may leave the cars in any order; newest first still follows the serials.
    std::swap(m.state.garage[0], m.state.garage[5]);
    // After the swap index 5 holds serial 5 and index 0 holds serial 0, so the two ends trade
    // places.
    EXPECT_EQ(m.garage_order(0), (Order{5, 1, 2, 3, 4, 0}));
    // A sort number that is not known falls back to newest first.
    EXPECT_EQ(m.garage_order(99), m.garage_order(0));
    // Puts the garage back, since the orders below are written for the first arrangement.
    std::swap(m.state.garage[0], m.state.garage[5]);
    // By name in byte order ('N' before 'g'); an unknown car by its label.
    EXPECT_EQ(m.garage_order(1), (Order{4, 2, 5, 3, 0, 1}));
    EXPECT_EQ(m.garage_order(3), (Order{0, 1, 2, 3, 5, 4}));
    // Turbo cars last; drive layout codes ascending, no drivetrain counts 9.
    EXPECT_EQ(m.garage_order(8), (Order{0, 1, 2, 4, 5, 3}));
    EXPECT_EQ(m.garage_order(7), (Order{3, 4, 5, 2, 0, 1}));
    m.state.garage[5].cond_value = 10.0;
    // A NaN compares false with everything, which breaks the strict ordering a sort relies on, so
    // it needs a fixed place: last.
    m.state.garage[2].cond_value = std::numeric_limits<double>::quiet_NaN();
    m.state.garage[1].cond_value = 50.0;
    // Highest reading first: 50 at index 1, then 10 at index 5. Of the places after them only the
    // last is checked.
    const Order by_odometer = m.garage_order(5);
    EXPECT_EQ(by_odometer[0], 1);
    EXPECT_EQ(by_odometer[1], 5);
    EXPECT_EQ(by_odometer.back(), 2);
}

TEST(VxModeGarage, SortTexts) {
    VxMode m = fresh();
    ASSERT_EQ(m.add_car("turbo", 0), 0);
    ASSERT_EQ(m.add_car("fixed", 0), 0);
    // Added last, so road is index 0, fixed 1 and turbo 2.
    ASSERT_EQ(m.add_car("road", 0), 0);
    m.state.garage[0].cond_value = 12345.0;
    const GarageCar& road = m.state.garage[0];
    EXPECT_EQ(m.sort_value(road, 4), "2,500");
    // A car that cannot be sold shows a dash instead of an amount.
    EXPECT_EQ(m.sort_value(m.state.garage[1], 4), "-");
    // The reading is in metres: 12345 is shown as 12.3 km.
    EXPECT_EQ(m.sort_value(road, 5), "12.3 km");
    EXPECT_EQ(m.sort_value(road, 7), "FR");
    EXPECT_EQ(m.sort_value(road, 8), "NA");
    EXPECT_EQ(m.sort_value(m.state.garage[2], 8), "TURBO");
    // Sorting by newest has no value to show beside the car.
    EXPECT_EQ(m.sort_value(road, 0), "");
    GarageCar unknown;
    unknown.label = "ghost";
    EXPECT_EQ(m.sort_value(unknown, 7), "");
    EXPECT_EQ(m.sort_value(unknown, 2), "");
}

TEST(VxModeGarage, GuestCarsArriveWithoutTheirWheel) {
    VxMode m = fresh();
    GarageCar guest = *m.make_car("road");
    // These fields are set to recognisable values to show which ones survive the purchase.
    guest.text3 = "their_rim";
    guest.text2 = "L0A0000";
    guest.value = 2;
    guest.serial = 77;
    guest.cond_value = 5000.0;
    EXPECT_EQ(m.can_buy_guest_car(guest), Check::allowed);
    ASSERT_EQ(m.buy_guest_car(guest), 0);
    const GarageCar& car = m.state.garage[0];
    EXPECT_EQ(car.text3, "");
    EXPECT_EQ(car.text2, "L0A0000");
    EXPECT_EQ(car.value, 2);
    EXPECT_EQ(car.cond_value, 5000.0);
    // The guest's serial 77 is replaced by the next one of this garage.
    EXPECT_EQ(car.serial, 0u);
    // A guest car costs the full price: 100000 - 10000.
    EXPECT_EQ(m.state.credits, 90000);
    EXPECT_EQ(m.state.ride, 0);

    GarageCar fixed = *m.make_car("fixed");
    EXPECT_EQ(m.can_buy_guest_car(fixed), Check::not_for_buy);
    EXPECT_EQ(m.buy_guest_car(fixed), -1);
    GarageCar hidden = *m.make_car("hidden");
    EXPECT_EQ(m.can_buy_guest_car(hidden), Check::allowed); // only bit 1 stops a guest car
    GarageCar unknown;
    unknown.label = "ghost";
    EXPECT_EQ(m.can_buy_guest_car(unknown), Check::unknown);
    EXPECT_EQ(m.state.garage.size(), 1u);
}

TEST(VxModeGarage, StockGoods) {
    // The goods set is two 64-bit words, so goods 66 is bit 2 of the second word and goods 77 is
    // bit 13.
    const std::uint64_t dirt = std::uint64_t{1} << (66 - 64);
    const std::uint64_t dirt_rear = std::uint64_t{1} << (77 - 64);
    {
        VxMode m = fresh();
        const auto rally = m.stock_ownership("rally");
        // Compared with both bits together, so having only one of the pair fails.
        EXPECT_EQ(rally[1] & (dirt | dirt_rear), dirt | dirt_rear);
        const auto road = m.stock_ownership("road");
        EXPECT_EQ(road[1] & (dirt | dirt_rear), 0u);
        // The stock front tyre (goods 56) brings its rear (67).
        EXPECT_NE(road[0] & (std::uint64_t{1} << 56), 0u);
        EXPECT_NE(road[1] & (std::uint64_t{1} << (67 - 64)), 0u);
        EXPECT_EQ(m.stock_ownership("nosuch"), (torv::game::GoodsSet{}));

        // A separate game state, because own_stock_goods fills the state it is handed and not the
        // mode's own.
        torv::game::GameState game;
        GarageCar car;
        car.label = "rally";
        game.garage.push_back(car);
        car.label = "nosuch";
        game.garage.push_back(car);
        m.own_stock_goods(game);
        EXPECT_EQ(game.garage[0].owned, rally);
        // An unknown car does not stop the pass; it simply ends up with no goods.
        EXPECT_EQ(game.garage[1].owned, (torv::game::GoodsSet{}));
    }
    {
        VxMode m = fresh({.edition = 1});
        torv::game::GameState game;
        GarageCar car;
        car.label = "rally";
        car.owned = {5, 0};
        game.garage.push_back(car);
        m.own_stock_goods(game);
        // In this edition the call leaves ownership alone: the set {5, 0} stays, without the stock
        // goods of the rally car.
        EXPECT_EQ(game.garage[0].owned, (torv::game::GoodsSet{5, 0}));
    }
}

TEST(VxModeGarage, ModelAndPowerTexts) {
    VxMode m = fresh();
    GarageCar unknown;
    unknown.label = "ghost";
    EXPECT_EQ(m.model_of(unknown), "");
    EXPECT_EQ(m.power_peak(unknown), 0.0f);
    EXPECT_EQ(m.power_text(250.9f, " "), "247 HP"); // the US shows horsepower
    // The second argument stands between number and unit, and the fraction is cut, not rounded:
    // 250.9 gives 250.
    EXPECT_EQ(fresh({.language = torv::text::Language::Japanese}).power_text(250.9f, "/"), "250/PS");
    EXPECT_EQ(m.garage_index(unknown), -1);
    ASSERT_EQ(m.add_car("road", 0), 0);
    EXPECT_EQ(m.garage_index(m.state.garage[0]), 0);
    const GarageCar copy = m.state.garage[0];
    // The lookup goes by the object's address, so a copy with the same contents and serial is not
    // found.
    EXPECT_EQ(m.garage_index(copy), -1);
}

TEST(VxModeGarage, DatabaseErrorsCountAsMissingRowsAndAreLogged) {
    VxMode m = fresh();
    // Capturing has to start before the purchase, which is what logs the colour error.
    kelv::test::LogCapture log;
    // Unreadable colour data does not block the sale; the car only goes without clamping.
    ASSERT_EQ(m.buy_car("brokenbody", 5), 0);
    EXPECT_EQ(m.state.garage[0].value, 5); // no colours known: kept as given
    EXPECT_EQ(m.model_of(m.state.garage[0]), "");
    EXPECT_EQ(m.sort_value(m.state.garage[0], 3), "");
    EXPECT_TRUE(log.contains("vx mode: colours of 'brokenbody': read past end of buffer"));
    EXPECT_TRUE(log.contains("vx mode: model of 'brokenbody'"));
}

TEST(VxModeGarage, TimeTrialIndexForwardsToTheSaveReader) {
    EXPECT_EQ(VxMode::time_trial_index("tt03"), torv::game::time_trial_index("tt03"));
    // The number after the prefix counts from 1 and the index from 0, so 05 gives 4; the letters
    // after it do not matter.
    EXPECT_EQ(VxMode::time_trial_index("AT05abcd"), 4);
    EXPECT_EQ(VxMode::time_trial_index("xx"), -1);
}

} // namespace
