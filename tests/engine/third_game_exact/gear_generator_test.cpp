/*
 * Checks how gear ratios are made from a car's parts and a slider setting. gear_generator collects
 * the inputs from the part records or refuses the car, generate_gear_ratios turns them into eight
 * shorts with reverse at index 0, and apply_gear_slider runs both and stores the result in the
 * settings. A slow step-by-step version, plain_generate, serves as the reference for random and
 * extreme inputs. The other tests fix single rules with known numbers. Results must agree exactly,
 * so the order of the float operations matters throughout.
 */
#include "engine/third_game_exact/gear_generator.h"

#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/ee_random.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

using torv::data::TableId;
using torv::ee::F;
using namespace kelv::test;

// The generator's steps as written, one console operation a line.
void plain_generate(std::int32_t gear_count, std::int32_t rev_limit, std::int32_t final_drive, std::int32_t rim,
                    std::int32_t width, std::int32_t profile, std::int32_t slider, short* out, std::int32_t drive_type,
                    std::int32_t four_wheel_system) {
    // A row holds three pairs of divisors, and a pair gives the two ends of one step value. Five
    // gears or fewer use row 0, six use row 1 and more use row 2.
    const std::uint8_t rows[3][6] = {{155, 165, 188, 190, 190, 200}, {165, 175, 190, 192, 190, 200}, {170, 180, 192, 194, 190, 200}};
    int row = 2;
    if (gear_count <= 5) row = 0;
    else if (gear_count == 6) row = 1;
    const std::uint8_t* s = rows[row];
    // The product is taken in 64 bits and then cut to 32, because the slider can be any word and
    // signed overflow would be undefined. Slider 15 gives a spread of 0 and slider 40 gives (400 -
    // 150) / 250 = 1.
    const std::int64_t spread_int = static_cast<std::int64_t>(slider) * 10 - 150;
    F spread = torv::ee::from_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(spread_int)));
    spread = torv::ee::div(spread, torv::ee::from_host(250.0f));
    // With slider 0 the speed stays at +0, and the later division by it gives the largest
    // magnitude instead of a trap.
    F speed{};
    if (slider != 0) {
        speed = torv::ee::from_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(slider) * 10)));
        speed = torv::ee::mul(speed, F{0x3E8E38E4u});
    }
    F rev{};
    if (rev_limit != 0) rev = torv::ee::from_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(rev_limit) * 100)));
    // Multiplied in double and rounded to float once, so 4100 becomes exactly 4.1f. A product in
    // float could end in other bits.
    const F final = torv::ee::from_host(static_cast<float>(static_cast<double>(final_drive) * 0.001));
    // Width counts in steps of 5 mm, so 43 gives 215. A width of 0 counts as 10 mm, except on cars
    // driven by the front tyres, where it is 0.
    std::int64_t mm = 10;
    if (width != 0) mm = static_cast<std::int64_t>(width) * 5;
    else if (drive_type == 1 || (drive_type == 2 && four_wheel_system == 0)) mm = 0;
    F w{};
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(mm)) != 0) {
        w = torv::ee::from_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(mm)));
        w = torv::ee::mul(w, F{0x3A83126Fu});
    }
    F half_rim{};
    if (rim != 0) {
        half_rim = torv::ee::from_int(rim);
        half_rim = torv::ee::mul(half_rim, F{0x3CD013A9u});
        half_rim = torv::ee::mul(half_rim, torv::ee::from_host(0.5f));
    }
    // The sidewall scales with both width and profile, so a zero in either leaves the rim alone to
    // make the radius.
    F sidewall = torv::ee::mul(w, torv::ee::from_int(profile));
    sidewall = torv::ee::mul(sidewall, F{0x3D4CCCCDu});
    const F radius = torv::ee::add(half_rim, sidewall);
    // The steps must stay in this order, since each one rounds and another grouping could change
    // the last bits.
    F top = torv::ee::mul(rev, F{0x3DD67750u});
    top = torv::ee::mul(top, radius);
    top = torv::ee::div(top, speed);
    top = torv::ee::div(top, final);
    F lambda[3];
    for (int n = 0; n < 3; ++n) {
        // The spread moves each step value between its pair's ends: 0 gives b and 1 gives a. The
        // first pair of row 0 runs from 200 / 165, about 1.21, to 200 / 155, about 1.29.
        const F a = torv::ee::div(torv::ee::from_host(200.0f), torv::ee::from_int(s[2 * n]));
        const F b = torv::ee::div(torv::ee::from_host(200.0f), torv::ee::from_int(s[2 * n + 1]));
        F x = torv::ee::sub(a, b);
        x = torv::ee::mul(x, spread);
        lambda[n] = torv::ee::add(x, b);
    }
    F r = lambda[0];
    const F u = lambda[1];
    const F t = lambda[2];
    // A count of zero or less leaves the forward gears as the caller had them.
    if (gear_count >= 1) {
        F v = top;
        const int first = gear_count < 7 ? gear_count : 7;
        // Works down from the top gear. Each lower gear is the one above times r, and r itself is
        // multiplied by u every time, so the steps change from gear to gear. Counts above seven
        // start at 7, the last index.
        for (int k = first; k >= 1; --k) {
            // First gear alone gets the third step value on top of the usual one.
            if (k == 1) v = torv::ee::mul(v, t);
            const F scaled = torv::ee::mul(v, torv::ee::from_host(1000.0f));
            // Keeps the low 16 bits of the converted number, so a saturated 0x7FFFFFFF is stored
            // as -1.
            out[k] = static_cast<short>(torv::ee::to_int(scaled) & 0xFFFF);
            v = torv::ee::mul(v, r);
            r = torv::ee::mul(r, u);
        }
    }
    // Reverse is three parts first gear to one part second. With fewer than two gears it uses what
    // the caller left in out[2], so the array must hold values beforehand.
    out[0] = static_cast<short>((3 * out[1] + out[2]) / 4);
}

TEST(GearRatios, MatchThePlainStepsOverSeededInputs) {
    // The fixed seed makes a failing case come up again under the same number.
    EeRandom rng(285);
    for (int n = 0; n < 10000; ++n) {
        // The span is one more than hi - lo so that hi itself can be drawn.
        const auto pick = [&](std::int32_t lo, std::int32_t hi) { return lo + static_cast<std::int32_t>(rng.u(static_cast<std::uint32_t>(hi - lo + 1))); };
        // Mostly plausible cars, sometimes any 32-bit words (settings from saves).
        const bool wild = rng.u(8) == 0;
        const auto any = [&] { return static_cast<std::int32_t>(rng.u(0xFFFFFFFFu) ^ (rng.u(2) << 31)); };
        const std::int32_t gears = wild ? pick(-2, 10) : pick(0, 8);
        const std::int32_t rev = wild ? any() : pick(0, 120);
        const std::int32_t final = wild ? any() : pick(0, 6000);
        const std::int32_t rim = pick(0, 20), width = pick(0, 60), profile = pick(0, 12);
        const std::int32_t slider = wild ? any() : pick(0, 40);
        const std::int32_t type = pick(0, 4), system = pick(0, 3);
        std::array<short, 8> fast{}, plain{};
        // Both arrays start with the same random contents. This compares the entries that must
        // stay untouched, and also a reverse gear worked out from old values.
        for (int i = 0; i < 8; ++i) fast[i] = plain[i] = static_cast<short>(rng.u(65536));
        torv::sim::generate_gear_ratios(gears, rev, final, rim, width, profile, slider, fast.data(), type, system);
        plain_generate(gears, rev, final, rim, width, profile, slider, plain.data(), type, system);
        ASSERT_EQ(fast, plain) << "case " << n << " gears " << gears << " slider " << slider;
    }
}

TEST(GearRatios, SliderOf15GivesNoSpread) {
    // spread 0 leaves the step values R = 200/165, U = 200/190 and T = 200/200 = 1 (five
    // gears): the top gear takes the top ratio and every lower gear R, R × U, ... more.
    std::array<short, 8> out{};
    // The inputs become 8000 rpm, a final drive of 4.1, a 215 mm width and a slider product of
    // 150, which are the numbers used below.
    torv::sim::generate_gear_ratios(5, 80, 4100, 15, 43, 9, 15, out.data(), 0, 0);
    const F rev = torv::ee::from_int(8000);
    const F w = torv::ee::mul(torv::ee::from_int(215), F{0x3A83126Fu});
    const F half_rim = torv::ee::mul(torv::ee::mul(torv::ee::from_int(15), F{0x3CD013A9u}), torv::ee::from_host(0.5f));
    const F radius = torv::ee::add(half_rim, torv::ee::mul(torv::ee::mul(w, torv::ee::from_int(9)), F{0x3D4CCCCDu}));
    const F speed = torv::ee::mul(torv::ee::from_int(150), F{0x3E8E38E4u});
    F gear = torv::ee::div(torv::ee::div(torv::ee::mul(torv::ee::mul(rev, F{0x3DD67750u}), radius), speed),
                           torv::ee::from_host(4.1f));
    F r = torv::ee::div(torv::ee::from_host(200.0f), torv::ee::from_int(165));
    const F u = torv::ee::div(torv::ee::from_host(200.0f), torv::ee::from_int(190));
    std::array<short, 8> expected{};
    // T is 1 here, so this loop needs no extra multiplication for first gear.
    for (int k = 5; k >= 1; --k) {
        expected[k] = static_cast<short>(torv::ee::to_int(torv::ee::mul(gear, torv::ee::from_host(1000.0f))));
        gear = torv::ee::mul(gear, r);
        r = torv::ee::mul(r, u);
    }
    expected[0] = static_cast<short>((3 * expected[1] + expected[2]) / 4);
    EXPECT_EQ(out, expected);
    // These bounds rule out a match between two arrays of zeros or of wrapped values.
    EXPECT_GT(out[5], 500);
    EXPECT_GT(out[1], out[2]);
    EXPECT_GT(out[4], out[5]);
}

TEST(GearRatios, ReverseIsRoundedTowardZero) {
    // gear count 0 writes only out[0], from what out[1] and out[2] held.
    std::array<short, 8> out = {7, 3001, 2000, 11, 12, 13, 14, 15};
    // (3 × 3001 + 2000) / 4 is 2750.75, which is cut to 2750.
    torv::sim::generate_gear_ratios(0, 80, 4100, 15, 43, 9, 20, out.data(), 0, 0);
    EXPECT_EQ(out, (std::array<short, 8>{2750, 3001, 2000, 11, 12, 13, 14, 15}));
    out = {7, -3001, -2000, 0, 0, 0, 0, 0};
    // A negative count behaves like 0. The exact value is -2750.75, so rounding down would give
    // -2751 instead.
    torv::sim::generate_gear_ratios(-4, 80, 4100, 15, 43, 9, 20, out.data(), 0, 0);
    EXPECT_EQ(out[0], -2750);
}

TEST(GearRatios, GearCountsAboveSevenFillSevenGearsFromTheLastRow) {
    std::array<short, 8> eight{}, seven{};
    // Neither filler value should survive, as seven gears and reverse fill the whole array.
    eight.fill(-9);
    seven.fill(-9);
    torv::sim::generate_gear_ratios(8, 90, 3900, 17, 45, 8, 28, eight.data(), 0, 0);
    torv::sim::generate_gear_ratios(7, 90, 3900, 17, 45, 8, 28, seven.data(), 0, 0);
    EXPECT_EQ(eight, seven);
    std::array<short, 8> six{};
    torv::sim::generate_gear_ratios(6, 90, 3900, 17, 45, 8, 28, six.data(), 0, 0);
    EXPECT_NE(six[1], seven[1]) << "six gears step by row 1, seven by row 2";
    for (int k = 1; k < 7; ++k) EXPECT_GT(seven[k], seven[k + 1]) << k;
}

TEST(GearRatios, FewerGearsLeaveTheHigherOnesAlone) {
    // Three gears write indexes 0 to 3, so 5 at index 4 and 8 at index 7 have to remain.
    std::array<short, 8> out = {1, 2, 3, 4, 5, 6, 7, 8};
    torv::sim::generate_gear_ratios(3, 90, 3900, 17, 45, 8, 28, out.data(), 0, 0);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(out[7], 8);
    EXPECT_GT(out[1], out[3]);
}

TEST(GearRatios, SliderZeroSaturatesWithoutATrap) {
    std::array<short, 8> out{};
    // Every forward gear saturates, and the low 16 bits of 0x7FFFFFFF are 0xFFFF, which is -1 as a
    // short.
    torv::sim::generate_gear_ratios(5, 80, 4100, 15, 43, 9, 0, out.data(), 0, 0);
    // top = x ÷ +0 is the largest magnitude; × 1000 saturates; to_int gives 0x7FFFFFFF.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(out[k], -1) << k;
    EXPECT_EQ(out[0], (3 * -1 + -1) / 4);
}

TEST(GearRatios, RearDriveWithoutTyreSizeHasZeroRadius) {
    // width 0 gives 10 mm on a rear-driven car, but rim and profile 0 leave the radius 0.
    std::array<short, 8> out{};
    // Starting from 5 proves that the zeros are written and not left over.
    out.fill(5);
    torv::sim::generate_gear_ratios(5, 80, 4100, 0, 0, 0, 25, out.data(), 0, 254);
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(out[k], 0) << k;
}

TEST(GearRatios, SettingsWordsOfAnyValueWrap) {
    std::array<short, 8> out{}, plain{};
    // The seeded test keeps the width within 0 to 60, so this covers a width that wraps. INT32_MIN
    // × 10 wraps to 0, which gives a zero speed although the slider is not 0, and INT32_MAX × 100
    // wraps to -100.
    torv::sim::generate_gear_ratios(5, INT32_MAX, INT32_MIN, 15, INT32_MAX, 9, INT32_MIN, out.data(), 0, 0);
    plain_generate(5, INT32_MAX, INT32_MIN, 15, INT32_MAX, 9, INT32_MIN, plain.data(), 0, 0);
    EXPECT_EQ(out, plain);
}

// A car that generates its ratios, built with its own database.
struct GeneratorCar {
    // The builder must be declared before parts, whose initialiser adds records to it. It is left
    // unbuilt so that a test can swap parts first.
    ThirdCarDatabaseBuilder b;
    torv::data::Parts parts{};
    GeneratorCar(std::uint8_t drive_type, std::uint8_t system) : parts(add_gear_car(b, 5, 1, drive_type, system).parts) {}
};

TEST(GearGenerator, TakesTheDrivenTyresAndTheTuningPartsRevs) {
    struct Case {
        std::uint8_t type, system;
        bool front;
    };
    // Type 1 uses the front tyres, and so does type 2 with system 0. Type 2 with system 1 goes by
    // the rear.
    for (const Case c : {Case{0, 0, false}, Case{1, 3, true}, Case{2, 0, true}, Case{2, 1, false}, Case{4, 0, false}}) {
        GeneratorCar car(c.type, c.system);
        auto balance = third_record_bytes(19, 6);
        // Byte 18 is the last of this 19-byte record and adds 4 to the engine's 80. The turbo
        // kit's byte 24 adds 9, for 93 in all. The 18-byte record between them ends just before a
        // byte 18.
        balance[18] = 4;
        car.parts[8] = car.b.add(TableId::engine_balance, "balance", balance);
        auto na = third_record_bytes(18, 7); // too short: counts nothing
        car.parts[11] = car.b.add(TableId::na_tune, "na", na);
        auto turbo = third_record_bytes(25, 8);
        turbo[24] = 9;
        car.parts[12] = car.b.add(TableId::turbine_kit, "turbo", turbo);
        const auto db = car.b.build();
        const auto g = torv::sim::gear_generator(db, car.parts);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->gear_count, 5);
        EXPECT_EQ(g->rev_limit, 80 + 4 + 9);
        EXPECT_EQ(g->drive_type, c.type);
        EXPECT_EQ(g->four_wheel_system, c.system);
        // The two axles differ in rim, profile and width, so a value taken from the wrong tyre
        // shows up.
        EXPECT_EQ(g->rim, c.front ? 15 : 17);
        EXPECT_EQ(g->profile, c.front ? 11 : 8);
        EXPECT_EQ(g->width, c.front ? 39 : 49);
    }
}

TEST(GearGenerator, RefusesCarsThatCannotGenerate) {
    {
        GeneratorCar car(0, 0);
        // Byte 40 says that ratios can be generated, but a record of 41 bytes is too short to be
        // accepted.
        auto gear = third_record_bytes(41, 1);
        gear[40] = 1;
        car.parts[18] = car.b.add(TableId::gear, "short gear", gear);
        EXPECT_FALSE(torv::sim::gear_generator(car.b.build(), car.parts));
    }
    {
        GeneratorCar car(0, 0);
        auto gear = third_record_bytes(44, 1);
        // This record is long enough, and the zero in byte 40 alone makes the generator refuse.
        gear[40] = 0;
        car.parts[18] = car.b.add(TableId::gear, "fixed gear", gear);
        EXPECT_FALSE(torv::sim::gear_generator(car.b.build(), car.parts));
    }
    {
        GeneratorCar car(0, 0);
        car.parts[6] = car.b.add(TableId::engine, "short engine", third_record_bytes(87, 2));
        EXPECT_FALSE(torv::sim::gear_generator(car.b.build(), car.parts));
    }
    {
        GeneratorCar car(0, 0);
        // Part id 0 means no engine is fitted, which is refused like a record that is too short.
        car.parts[6] = 0;
        EXPECT_FALSE(torv::sim::gear_generator(car.b.build(), car.parts));
    }
}

TEST(GearGenerator, WithoutDrivetrainUsesRearTyresAndSystem254) {
    GeneratorCar car(1, 0);
    // With its drivetrain the car is type 1 and would use the front tyres' 15-inch rim. Without it
    // the type falls back to 0 and the rear rim, 17, is reported.
    car.parts[13] = 0;
    const auto g = torv::sim::gear_generator(car.b.build(), car.parts);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->drive_type, 0);
    EXPECT_EQ(g->four_wheel_system, 254);
    EXPECT_EQ(g->rim, 17);
}

TEST(GearGenerator, ShortTyreSizeRecordGivesZeros) {
    GeneratorCar car(0, 0);
    // The tyre record itself is whole and just the size it points to is short. The car is still
    // accepted, with zeros for all three dimensions. It is the rear tyre because type 0 takes its
    // size from there.
    const std::uint64_t size = car.b.add(TableId::tire_size, "short size", third_record_bytes(10, 9));
    car.parts[23] = car.b.add(TableId::rear_tire, "rt2", third_tyre_record(1, 2, 0, size, {0, 0, 0}, {0, 0, 0}));
    const auto g = torv::sim::gear_generator(car.b.build(), car.parts);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rim, 0);
    EXPECT_EQ(g->width, 0);
    EXPECT_EQ(g->profile, 0);
}

TEST(GearGenerator, ShortDrivetrainRecordThrowsThroughTheDatabase) {
    GeneratorCar car(0, 0);
    car.parts[13] = car.b.add(TableId::drivetrain, "short drive", third_record_bytes(21, 3));
    // Unlike a short gear or engine record, which gives an empty result, a short drivetrain record
    // raises an error that callers must be ready for.
    EXPECT_THROW(torv::sim::gear_generator(car.b.build(), car.parts), torv::FormatError);
}

TEST(ApplyGearSlider, RegeneratesIntoAClearedArray) {
    GeneratorCar car(0, 0);
    const auto db = car.b.build();
    torv::sim::CarSettings settings{};
    // Distinct old values show which entries are replaced. The car has five gears, so indexes 0 to
    // 5 change while 17 and 18 stay.
    settings.gear_ratios = {11, 12, 13, 14, 15, 16, 17, 18};
    settings.final_drive = 4000;
    settings.gear_slider = 24;
    ASSERT_TRUE(torv::sim::apply_gear_slider(db, car.parts, settings));
    std::array<short, 8> expected{};
    // The final drive and slider come from the settings, and the remaining inputs from the parts.
    torv::sim::generate_gear_ratios(*torv::sim::gear_generator(db, car.parts), 4000, 24, expected.data());
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(settings.gear_ratios[k], expected[k]) << k;
    EXPECT_EQ(settings.gear_ratios[6], 17);
    EXPECT_EQ(settings.gear_ratios[7], 18);

    torv::sim::CarSettings untouched = settings;
    // Removing the engine id is enough, since the database is already built. A refusal must leave
    // the settings exactly as they were.
    car.parts[6] = 0;
    EXPECT_FALSE(torv::sim::apply_gear_slider(db, car.parts, untouched));
    EXPECT_EQ(untouched, settings);
}

} // namespace
