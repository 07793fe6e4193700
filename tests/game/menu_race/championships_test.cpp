// Championship rules: points by place from the program's table, the race count of a code,
// a race's wear on a garage car (against a term-by-term transcription) and the grid places.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/championships.h"
#include "game/menu_race/license_order.h"
#include "game/session/game_state.h"
#include "game/sim/engine_figures.h"
#include "tests/game/menu_race/race_data_kit.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kelv::test {
namespace {

// One signed byte per place is read from here on, so place 2 lies at kPoints + 2.
constexpr std::uint32_t kPoints = 0x6A6EF0;
// The wear limit bytes c, x, e, f and the 16-bit body limit L.
constexpr std::uint32_t kC = 0x620DA8, kX = 0x620DAB, kE = 0x620DAD, kF = 0x620DAF, kL = 0x620AF6;

// With these defaults the caps come to (150 - 3) x 100,000 = 14,700,000 for the engine, 30 x
// 100,000 = 3,000,000 for the oil and 500 x 1,000 = 500,000 for the body. The exact numbers in the
// AddDistance tests rest on them, so a changed default changes those expectations too.
struct Limits {
    std::uint8_t c = 3, x = 150, e = 40, f = 30;
    std::int16_t l = 500;
    // The old oil's effect (0x620DAE) and where its loss starts (0x620DB0), for the menus'
    // engine condition.
    std::uint8_t oil_effect = 0, old_oil_start = 0;
};

// A database whose program holds the points 10, 6, -1 (0xFF), 3, 2, 1 and the wear limits.
menu::Database database_with(const Limits& limits = {}) {
    FakeProgram fake;
    const std::uint8_t points[8] = {10, 6, 0xFF, 3, 2, 1, 0, 0};
    fake.put(kPoints, points);
    fake.put8(kC, limits.c).put8(kX, limits.x).put8(kE, limits.e).put8(kF, limits.f);
    fake.put8(kF - 1, limits.oil_effect).put8(kF + 1, limits.old_oil_start);
    // The body limit is stored low byte first: 500 = 0x01F4 puts F4 at kL and 01 at kL + 1. Going
    // through an unsigned 16-bit value keeps the sign bits of a negative limit, which the
    // randomised test does draw.
    fake.put8(kL, static_cast<std::uint8_t>(limits.l & 0xFF));
    fake.put8(kL + 1, static_cast<std::uint8_t>(static_cast<std::uint16_t>(limits.l) >> 8));
    menu::Database database;
    // The image bounds must take in both groups of bytes: 0x620AD8 lies below kL, the lowest
    // address put here, and the upper bound leaves room for the eight point bytes.
    database.program = test_program(fake.image(0x620AD8, kPoints + 8));
    return database;
}

menu::CarRecord record_with(std::uint32_t odometer, float engine, float oil, float body, bool exempt = false) {
    menu::CarRecord record;
    // The odometer is raw 32-bit data in the first four bytes of the block, so it is copied in,
    // not set as a condition. Slots 1, 2 and 4 are engine, oil and body, and a nonzero byte 20
    // exempts the car from wear.
    std::memcpy(record.condition_block.data(), &odometer, 4);
    record.set_condition(1, engine);
    record.set_condition(2, oil);
    record.set_condition(4, body);
    record.condition_block[20] = exempt ? 1 : 0;
    return record;
}

TEST(ChampionshipPoints, TheTablesSignedByteForPlacesZeroToFive) {
    menu::Database database = database_with();
    // The image's own bytes: the catalogue keeps its copy of a points table it knows.
    database.program.built_in = false;
    // Besides the table's own places, the list takes the first place past each end and both
    // extremes of the integer, where an index checked carelessly would read outside the table or
    // overflow. All of these must give 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 10}, {1, 6}, {2, -1}, {3, 3}, {5, 1},
                                                          {6, 0},  {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& [place, points] : cases) EXPECT_EQ(menu::championship_points(database, place), points) << place;
    menu::Database without;
    EXPECT_EQ(menu::championship_points(without, 0), 0) << "no program tables";
}

TEST(ChampionshipPoints, TheRuntimesPointsForPlaceAnswersThroughTheSameTable) {
    RaceKit k;
    k.start();
    EXPECT_EQ(k.rt->points_for_place(0), 0) << "no program tables";
    FakeProgram program;
    put_reference_tables(program, 219);
    k.database().program = test_program(program.image());
    // The loop runs one place past each end of the table, so the runtime and the free function
    // must agree on the refused places as well.
    for (std::int32_t place = -1; place <= 6; ++place)
        EXPECT_EQ(k.rt->points_for_place(place), menu::championship_points(k.database(), place)) << place;
    // Fixed values at both ends of the table: the loop above would also pass if both sides
    // answered 0 throughout.
    EXPECT_EQ(k.rt->points_for_place(0), 10);
    EXPECT_EQ(k.rt->points_for_place(5), 1);
}

TEST(SeriesRaceCount, TheTwoDigitsFourBeforeTheEnd) {
    // The two characters are read like a C integer: leading white space and one sign are taken,
    // and reading stops at the first other character. In "cup7x04" they are "7x", giving 7; in
    // "cup-304" they are "-3", giving -3; " x" and "--" hold no number and give 0. The five
    // characters of "c0804" are too few, while the six of "cx0804" are enough.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 0},          {"c", 0},          {"c0804", 0},        {"cx0804", 8},     {"cup_1204", 12},
        {"cupab04", 0},   {"cup7x04", 7},    {"cup x04", 0},      {"cup 704", 7},    {"cup-304", -3},
        {"cup+304", 3},   {"cup--04", 0},    {"cup\t904", 9},     {"cup0004", 0},    {"us99xx", 99}};
    for (const auto& [code, count] : cases) EXPECT_EQ(menu::series_race_count(code), count) << code;
}

// Steps 3 to 5 of the wear, term by term in host single precision.
void plain_wear(const Limits& m, float& engine, float& oil, float& body, float d) {
    const float c = static_cast<float>(m.c);
    const float x = static_cast<float>(m.x);
    const float e = static_cast<float>(m.e);
    const float f = static_cast<float>(m.f);
    const float l = static_cast<float>(m.l);
    const float c_part = c * 100000.0f;
    // The cap is (x - c) x 100,000, with the product and the subtraction rounded once. When c is
    // larger than x, as random limits allow, the cap is negative and replaces the sum.
    const float engine_cap = std::fmaf(x, 100000.0f, -c_part);
    const float engine_sum = engine + d;
    engine = engine_sum < engine_cap ? engine_sum : engine_cap;
    const float w = oil + d;
    // Negative oil counts up towards zero and is renewed on reaching it. Negative zero is not
    // below zero, so it takes the capped branch.
    if (oil < 0.0f) {
        if (w < 0.0f) {
            oil = w;
        } else {
            // The overshoot is kept on renewal: -10 + 25 leaves w = 15, and with e = 40 the oil
            // becomes 15 + 6,000,000. This step does not hold the result to the oil cap.
            const float renew = 150000.0f * e;
            oil = w + renew;
        }
    } else {
        const float oil_cap = f * 100000.0f;
        oil = w < oil_cap ? w : oil_cap;
    }
    // The body limit is signed and scales by 1,000, not 100,000, so a negative limit gives a
    // negative cap.
    const float body_cap = l * 1000.0f;
    const float body_sum = body + d;
    body = body_sum < body_cap ? body_sum : body_cap;
}

TEST(AddDistance, OdometerCapAndWearExemptCars) {
    menu::Database database = database_with();
    menu::CarRecord record = record_with(99'999'990, 1.0f, 2.0f, 4.0f, true);
    // 99,999,990 + 25 would be 100,000,015, so the cap must act. The exemption stops the three
    // wear values but not the odometer.
    menu::add_distance(database, record, 25.0f);
    EXPECT_EQ(menu::record_odometer(record), 100'000'000u);
    EXPECT_EQ(record.condition(1), 1.0f);
    EXPECT_EQ(record.condition(2), 2.0f);
    EXPECT_EQ(record.condition(4), 4.0f);
    // This distance is beyond the range of a signed 32-bit integer, so a conversion through one
    // would show here.
    menu::add_distance(database, record, 3.0e9f);
    EXPECT_EQ(menu::record_odometer(record), 100'000'000u) << "stays at the cap";

    menu::Database without;
    menu::CarRecord plain = record_with(10, 1.0f, 2.0f, 4.0f);
    // The odometer needs no program tables: 7.9 is cut to 7 and 10 + 7 = 17 is booked.
    menu::add_distance(without, plain, 7.9f);
    EXPECT_EQ(menu::record_odometer(plain), 17u) << "truncated";
    EXPECT_EQ(plain.condition(1), 1.0f) << "no program tables: no wear";
}

TEST(AddDistance, NegativeOilRenewsOnceItReachesZero) {
    const Limits limits;
    menu::Database database = database_with(limits);
    menu::CarRecord record = record_with(0, 0.0f, -10.0f, 0.0f);
    menu::add_distance(database, record, 25.0f);
    // -10 + 25 crosses zero and leaves 15, to which the renewal adds 150,000 x 40. The same start
    // with a distance of 4 stays at -6, and 2,999,990 + 25 runs into the cap.
    EXPECT_EQ(record.condition(2), 15.0f + 150000.0f * static_cast<float>(limits.e));
    record = record_with(0, 0.0f, -10.0f, 0.0f);
    menu::add_distance(database, record, 4.0f);
    EXPECT_EQ(record.condition(2), -6.0f) << "still negative";
    record = record_with(0, 0.0f, 2'999'990.0f, 0.0f);
    menu::add_distance(database, record, 25.0f);
    EXPECT_EQ(record.condition(2), 3'000'000.0f) << "f x 100,000";
}

// Races wear a car's oil up to the cap f x 100,000, where the menus' engine condition gives
// old oil's full loss: the cap is where the loss is full, the second oil byte where it starts.
TEST(AddDistance, OilRacedToTheCapCostsTheMenusFullOldOilLoss) {
    Limits limits;
    limits.oil_effect = 40;   // 40 thousandths
    limits.old_oil_start = 10; // 1,000,000, below the cap of 3,000,000
    menu::Database database = database_with(limits);
    menu::CarRecord record = record_with(0, 0.0f, 0.0f, 0.0f);
    int races = 0;
    // At 40,000 a race the oil needs 75 races to reach 3,000,000. The bound of 100 ends the loop
    // if the oil stops growing, and the assertion after it then fails.
    while (record.condition(2) < 3'000'000.0f && races < 100) {
        menu::add_distance(database, record, 40'000.0f); // 400 km a race
        ++races;
    }
    ASSERT_EQ(record.condition(2), 3'000'000.0f);
    using torv::ee::F;
    const F mileage = torv::ee::from_host(record.condition(1));
    const F oil = torv::ee::from_host(record.condition(2));
    // Oil of zero takes no loss, so this is the engine's share alone, the factor that both
    // expected products below start from.
    const F engine_only = sim::engine_condition(database.program, mileage, F{}, false);
    const F effect = torv::ee::mul(torv::ee::from_int(40), F{0x3A83126Eu});
    // Flipping the top bit negates the effect, so this is 1 - 0.04, about 0.96. The sums use the
    // torv::ee operations because the results are compared bit for bit, and host arithmetic could
    // round differently.
    const F full_loss = torv::ee::add(F{0x3F800000u}, F{effect.bits ^ 0x80000000u});
    EXPECT_EQ(sim::engine_condition(database.program, mileage, oil, false).bits,
              torv::ee::mul(engine_only, full_loss).bits);
    // Half way from the start to the cap, half the loss.
    const F half_way = torv::ee::from_host(2'000'000.0f);
    // The loss starts at 1,000,000 and is full at 3,000,000, so 2,000,000 takes half of it: 1 -
    // 0.02, about 0.98.
    const F half = torv::ee::add(F{0x3F800000u}, F{torv::ee::mul(effect, F{0x3F000000u}).bits ^ 0x80000000u});
    EXPECT_EQ(sim::engine_condition(database.program, mileage, half_way, false).bits,
              torv::ee::mul(engine_only, half).bits);
    EXPECT_EQ(sim::condition_limits(database.program).old_oil_full.bits, oil.bits) << "the menus' cap is the races'";
}

TEST(AddDistance, BadDistancesAddNothing) {
    menu::Database database = database_with();
    for (const float d : {-5.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), -INFINITY}) {
        menu::CarRecord record = record_with(40, 1.0f, -3.0f, 4.0f);
        const menu::CarRecord before = record;
        menu::add_distance(database, record, d);
        // The whole record is compared, so a stray write to the odometer or to another byte of the
        // block fails too.
        EXPECT_EQ(record, before) << d;
    }
    menu::CarRecord record = record_with(40, 1.0f, 2.0f, 4.0f);
    // Positive infinity, unlike its negative, is accepted and drives each value to its cap: 147 is
    // x - c = 150 - 3.
    menu::add_distance(database, record, INFINITY);
    EXPECT_EQ(menu::record_odometer(record), 100'000'000u);
    EXPECT_EQ(record.condition(1), 147.0f * 100000.0f) << "capped";
    EXPECT_EQ(record.condition(4), 500'000.0f);
}

TEST(AddDistance, AgreesWithThePlainStepsBitForBit) {
    // The seed is fixed, so a failing round number printed by the assertions can be reached again.
    std::mt19937 rng(219);
    const auto any_float = [&] {
        switch (rng() % 5) {
        // The mask clears the lowest exponent bit, so the exponent is never all ones and neither
        // infinity nor NaN is drawn. The sign bit is put in separately.
        case 0: return std::bit_cast<float>(static_cast<std::uint32_t>((rng() & 0x7F7FFFFFu) | (rng() & 1u) << 31));
        case 1: return static_cast<float>(static_cast<std::int32_t>(rng() % 2'000'000) - 1'000'000);
        case 2: return std::ldexp(static_cast<float>(rng() % 1000), static_cast<int>(rng() % 40) - 10);
        case 3: return -0.0f;
        default: return static_cast<float>(rng() % 20'000'000) / 7.0f;
        }
    };
    int renewed = 0;
    for (int i = 0; i < 2000; ++i) {
        Limits limits{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                      static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                      static_cast<std::int16_t>(rng())};
        menu::Database database = database_with(limits);
        float engine = any_float(), oil = any_float(), body = any_float();
        // Negative distances are refused and have their own test, so the sign is dropped here.
        const float d = std::fabs(any_float());
        menu::CarRecord record = record_with(0, engine, oil, body);
        menu::add_distance(database, record, d);
        // This must come before plain_wear, which overwrites oil through its reference.
        if (oil < 0.0f && oil + d >= 0.0f) ++renewed;
        plain_wear(limits, engine, oil, body, d);
        // Bits are compared because == would accept +0 for -0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(record.condition(1)), std::bit_cast<std::uint32_t>(engine)) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(record.condition(2)), std::bit_cast<std::uint32_t>(oil)) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(record.condition(4)), std::bit_cast<std::uint32_t>(body)) << i;
    }
    EXPECT_GT(renewed, 10) << "the renewal branch ran";
}

TEST(ChampionshipGrid, PlacesFromFigures) {
    struct Case {
        std::vector<std::int32_t> weights, powers, places;
    };
    // Element 0 is the player, who takes the last place whatever the ratio. The others line up
    // from the front by rising weight / power, and equal ratios keep their list order: 9, 7, 7, 3
    // become places 3, 1, 2, 0.
    const Case cases[] = {
        // ratios [player 5, 9, 7, 7, 3]
        {{50, 90, 70, 70, 30}, {10, 10, 10, 10, 10}, {4, 3, 1, 2, 0}},
        {{1000}, {100}, {0}},
        {{}, {}, {}},
        // no figures (power 0) give ratio 0 and the front places
        {{1000, 1200, 900, 1500}, {100, 0, 100, 0}, {3, 0, 2, 1}},
        // the shorter list decides the count; division truncates toward zero
        {{10, -7, 7, 99}, {1, 2, 2}, {2, 0, 1}},
        {{5, 5, 5, 5}, {1, 1, 1, 1}, {3, 0, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(menu::championship_grid_places(c.weights, c.powers), c.places);
}

TEST(ChampionshipGrid, EntrantsByTheirStockFigures) {
    RaceKit k;
    k.start();
    using Entrants = std::vector<std::pair<std::string, std::optional<sim::Equipment>>>;
    const Entrants entrants = {{"car_a", {}}, {"car_b", {}}, {"car_c", {}}, {"car_none", {}}};
    EXPECT_TRUE(menu::championship_grid_places(*k.rt, entrants).empty()) << "no showroom";
    FakeProgram program;
    put_reference_tables(program, 219);
    menu::Database& db = k.database();
    db.program = test_program(program.image());
    ASSERT_NE(db.showroom(), nullptr);
    const auto figures = [](float power, std::int16_t weight) {
        sim::ShowroomFigures f;
        f.power = torv::ee::from_host(power);
        f.weight = weight;
        return f;
    };
    db.stock["car_a"] = figures(100.9f, 1000);
    db.stock["car_b"] = figures(300.0f, 1200);
    db.stock["car_c"] = figures(200.0f, 1000);
    db.stock["car_none"] = std::nullopt;
    // The ratios are 1200 / 300 = 4 for car_b and 1000 / 200 = 5 for car_c. The car without
    // figures counts as 0 and stands in front of both, and car_a is last as the player.
    EXPECT_EQ(menu::championship_grid_places(*k.rt, entrants), (std::vector<std::int32_t>{3, 1, 2, 0}));
    EXPECT_TRUE(menu::championship_grid_places(*k.rt, {}).empty());
}

} // namespace
} // namespace kelv::test
