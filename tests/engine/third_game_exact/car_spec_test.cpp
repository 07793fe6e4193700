/*
 * Builds small car databases out of raw record bytes and checks what build_car_spec makes of them.
 * CarRecords supplies a valid chassis, engine and gearbox; a test overwrites single bytes, add_car
 * stores the records and collects their ids by part slot, and the built database goes to
 * build_car_spec with a label or with explicit parts. Most failures come back as an empty result
 * with a message in err, while an engine record cut short throws. fill_ratios and
 * build_torque_curve are also called directly. Expected floats repeat the order of operations,
 * because most comparisons are exact.
 */
#include "engine/third_game_exact/car_spec.h"

#include "engine/base/error.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kelv::test::put16;
using kelv::test::put_float;
using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::CarVariant;
using torv::data::Parts;
using torv::data::TableId;
using torv::sim::CarSettings;
using torv::sim::CarSpec;
using torv::sim::TurboSpec;

// The bytes of a whole car: chassis, engine with a torque curve, and gearbox.
struct CarRecords {
    std::vector<std::uint8_t> chassis = std::vector<std::uint8_t>(32, 0);
    // Byte 87, the last one, holds the number of curve points, so a record one byte shorter lacks
    // it.
    std::vector<std::uint8_t> engine = std::vector<std::uint8_t>(88, 0);
    std::vector<std::uint8_t> gear = std::vector<std::uint8_t>(48, 0);
    CarRecords() {
        chassis[16] = 55;
        // Lengths are in millimetres: 4400 becomes 4.4 and the 2500 at byte 24 a wheelbase of 2.5.
        // The 1200 at byte 26 is the weight, which gives a mass of 1320.
        put16(chassis, 20, 4400);
        put16(chassis, 22, 1300);
        put16(chassis, 24, 2500);
        put16(chassis, 26, 1200);
        engine[87] = 4;
        engine[68] = 80; // idle 800
        engine[69] = 75; // rev limit 7500
        engine[70] = 70;
        // Speeds are single bytes in hundreds of rpm, so 20 means 2000. Torques are 16-bit values
        // starting at byte 24, one for each speed byte from 71 on.
        const std::uint8_t speeds[] = {20, 40, 60, 70};
        const std::uint16_t torques[] = {200, 300, 320, 280};
        for (int i = 0; i < 4; ++i) {
            engine[71 + i] = speeds[i];
            put16(engine, 24 + 2 * i, torques[i]);
        }
        // The scale works out at 0.01, so a stored torque of 300 becomes 0.01 × (300 × 9.8) =
        // 29.4.
        engine[66] = 100; // scale 1000 × 1e-5
        gear[17] = 5;
    }
};

Parts add_car(ThirdCarDatabaseBuilder& b, const std::string& label, const CarRecords& r) {
    // Slots not filled here stay 0, meaning no part. The ids returned are the ones stored with the
    // car, so a caller can replace one slot and leave the rest valid.
    Parts parts{};
    parts[3] = b.add(TableId::chassis, label + "_chassis", r.chassis);
    parts[6] = b.add(TableId::engine, label + "_engine", r.engine);
    parts[18] = b.add(TableId::gear, label + "_gear", r.gear);
    parts[0] = b.add(TableId::brake, label + "_brake", std::vector<std::uint8_t>(24, 1));
    b.add_car(label, label + " name", parts);
    return parts;
}

CarSpec build_whole(const CarRecords& r, const CarSettings& settings = {}) {
    ThirdCarDatabaseBuilder b;
    Parts parts = add_car(b, "car", r);
    auto db = b.build();
    std::string err;
    auto spec = torv::sim::build_car_spec(db, "car", parts, settings, &err);
    EXPECT_TRUE(spec) << err;
    // A failed build is reported by the expectation above, and the default spec lets the calling
    // test go on without reading an empty optional.
    return spec ? *spec : CarSpec{};
}

TEST(CarSpecBuilder, AWholeCarIsBuiltFromItsRecords) {
    CarRecords r;
    CarSpec s = build_whole(r);
    EXPECT_EQ(s.label, "car");
    EXPECT_EQ(s.name, "car name");
    EXPECT_EQ(s.weight, 1200);
    // The mass is the weight plus 120.
    EXPECT_EQ(s.mass, 1320.0F);
    EXPECT_FLOAT_EQ(s.wheelbase, 2.5F);
    EXPECT_FLOAT_EQ(s.length, 4.4F);
    EXPECT_FLOAT_EQ(s.front_length, 2.2F); // no body: half the length
    ASSERT_EQ(s.curve_speeds.size(), 4u);
    EXPECT_EQ(s.curve_speeds[0], 2000.0F);
    EXPECT_EQ(s.curve_speeds[3], 7000.0F);
    EXPECT_EQ(s.curve_torques[1], 1.0F * (0.01F * (300.0F * 9.8F)));
    EXPECT_EQ(s.idle, 800.0F);
    EXPECT_EQ(s.max_rpm, 7500.0F);
    // The shift speed comes from engine byte 70 in hundreds of rpm, separately from the rev limit
    // in byte 69.
    EXPECT_EQ(s.shift_rpm, 7000.0F);
    EXPECT_EQ(s.ratios.size(), 5u);
    EXPECT_GT(s.drag, 0.0F);
}

TEST(CarSpecBuilder, ByLabelFindsCarsVariantsAndArcadeCars) {
    ThirdCarDatabaseBuilder b;
    CarRecords r;
    Parts base = add_car(b, "base", r);
    CarRecords light = r;
    // Only the chassis differs from the base car: a weight of 800 gives a mass of 920, which shows
    // whose chassis was used.
    put16(light.chassis, 26, 800);
    std::uint64_t light_chassis = b.add(TableId::chassis, "light_chassis", light.chassis);
    CarVariant variant;
    variant.label = "variant";
    variant.base_label = "base";
    variant.parts[3] = light_chassis; // brake slot 0: the base car's brake
    b.add_variant(variant);
    CarVariant arcade = variant;
    arcade.label = "arcade";
    // With the chassis slot at 0 as well, the arcade car falls back to the base car's chassis and
    // its mass of 1320.
    arcade.parts[3] = 0;
    b.add_arcade_car(arcade);
    CarVariant orphan = variant;
    orphan.label = "orphan";
    orphan.base_label = "nobody";
    b.add_variant(orphan);
    auto db = b.build();

    // A preset text shows that successful builds leave err alone; it is checked after the three
    // lookups.
    std::string err = "unchanged";
    auto car = torv::sim::build_car_spec(db, "base", &err);
    ASSERT_TRUE(car);
    EXPECT_EQ(car->mass, 1320.0F);
    auto v = torv::sim::build_car_spec(db, "variant", &err);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->label, "variant");
    EXPECT_EQ(v->name, "base name");
    EXPECT_EQ(v->mass, 920.0F);
    auto a = torv::sim::build_car_spec(db, "arcade", &err);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->label, "arcade");
    EXPECT_EQ(a->mass, 1320.0F);
    EXPECT_EQ(err, "unchanged");

    // The error pointer may be null, and the failure still comes back as an empty result.
    EXPECT_FALSE(torv::sim::build_car_spec(db, "nothing", nullptr));
    EXPECT_FALSE(torv::sim::build_car_spec(db, "nothing", &err));
    EXPECT_EQ(err, "unknown car label nothing");
    EXPECT_FALSE(torv::sim::build_car_spec(db, "orphan", &err));
    EXPECT_EQ(err, "variant orphan: base car nobody not found");
    // The parts are valid ones from the base car, so the label alone causes this failure. The form
    // that takes parts accepts labels of the car table only, not variants.
    EXPECT_FALSE(torv::sim::build_car_spec(db, "variant", base, &err));
    EXPECT_EQ(err, "variant: not in the car table");
}

TEST(CarSpecBuilder, BrokenRecordsFailWithTheirMessages) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*spoil)(CarRecords&);
        const char* message;
    };
    // A record that exists but holds a zero weight, wheelbase or point count is reported with the
    // same message as an absent one.
    const Case cases[] = {
        {"zero weight", [](CarRecords& r) { put16(r.chassis, 26, 0); }, "car: missing chassis record"},
        {"zero wheelbase", [](CarRecords& r) { put16(r.chassis, 24, 0); }, "car: missing chassis record"},
        {"no torque points", [](CarRecords& r) { r.engine[87] = 0; }, "car: missing engine record"},
    };
    for (const Case& c : cases) {
        CarRecords r;
        c.spoil(r);
        // A new builder for each case keeps a spoiled record and the label "car" from meeting
        // those of the case before.
        ThirdCarDatabaseBuilder b;
        Parts parts = add_car(b, "car", r);
        auto db = b.build();
        std::string err;
        EXPECT_FALSE(torv::sim::build_car_spec(db, "car", parts, CarSettings{}, &err)) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
    }
    // Missing records, and a short one.
    ThirdCarDatabaseBuilder b;
    Parts parts = add_car(b, "car", CarRecords{});
    std::vector<std::uint8_t> short_engine(88, 0);
    short_engine[87] = 1;
    short_engine.resize(87);
    auto db = b.build();
    std::string err;
    Parts no_chassis = parts;
    // The id only has to be one the builder did not hand out, so that the lookup finds no record.
    no_chassis[3] = 12345;
    EXPECT_FALSE(torv::sim::build_car_spec(db, "car", no_chassis, CarSettings{}, &err));
    EXPECT_EQ(err, "car: missing chassis record");
    Parts no_engine = parts;
    no_engine[6] = 12345;
    EXPECT_FALSE(torv::sim::build_car_spec(db, "car", no_engine, CarSettings{}, &err));
    EXPECT_EQ(err, "car: missing engine record");
    // A short engine record: the database's reader meets its end first.
    ThirdCarDatabaseBuilder b2;
    Parts p2 = add_car(b2, "car", CarRecords{});
    // With 87 bytes the point count at index 87 lies past the end. That raises FormatError, unlike
    // a missing record, which returns an empty result and a message.
    std::vector<std::uint8_t> e(87, 0);
    p2[6] = b2.add(TableId::engine, "short", e);
    auto db2 = b2.build();
    EXPECT_THROW(torv::sim::build_car_spec(db2, "car", p2, CarSettings{}, &err), torv::FormatError);
    // A missing gearbox is no failure: the default ratios stay.
    Parts no_gear = parts;
    no_gear[18] = 0;
    auto spec = torv::sim::build_car_spec(db, "car", no_gear, CarSettings{}, &err);
    ASSERT_TRUE(spec);
    // These five ratios are the defaults that a spec keeps when no gearbox record replaces them.
    EXPECT_EQ(spec->ratios, (std::vector<float>{3.2F, 2.0F, 1.4F, 1.05F, 0.82F}));
}

TEST(CarSpecBuilder, MassFloorIdleAndRevLimits) {
    struct Case {
        std::uint16_t weight;
        std::uint8_t idle_byte, rev, shift;
        float mass, idle, min_max_rpm;
    };
    // Mass is weight plus 120 with a floor of 300. The idle byte counts tens of rpm and is held
    // between 500 and 2500: 40 gives 400 and is raised to 500, 255 gives 2550 and is cut to 2500.
    // A zero byte means 900.
    const Case cases[] = {
        {90, 80, 75, 70, 300.0F, 800.0F, 7500.0F},  // floor, not 210
        {1000, 40, 75, 70, 1120.0F, 500.0F, 7500.0F},
        {1000, 0, 75, 70, 1120.0F, 900.0F, 7500.0F},
        {1000, 255, 90, 0, 1120.0F, 2500.0F, 9000.0F},
        {1000, 80, 0, 70, 1120.0F, 800.0F, 7200.0F}, // no rev value: at least shift + 200
    };
    for (const Case& c : cases) {
        CarRecords r;
        put16(r.chassis, 26, c.weight);
        r.engine[68] = c.idle_byte;
        r.engine[69] = c.rev;
        r.engine[70] = c.shift;
        CarSpec s = build_whole(r);
        EXPECT_EQ(s.mass, c.mass) << c.weight;
        EXPECT_EQ(s.idle, c.idle) << int(c.idle_byte);
        // Only a lower bound is checked. In the last row the rev byte is 0 and the shift speed
        // 7000, so the limit has to reach at least 7200.
        EXPECT_GE(s.max_rpm, c.min_max_rpm) << int(c.rev);
    }
}

TEST(CarSpecBuilder, AnElectricModCarHasNoIdle) {
    ThirdCarDatabaseBuilder b;
    // The engine record still has an idle byte of 80, so the zero idle must come from the electric
    // entry added next under the same label.
    Parts parts = add_car(b, "volt", CarRecords{});
    b.add_mod_car("volt", torv::data::Powertrain::electric);
    auto db = b.build();
    auto s = torv::sim::build_car_spec(db, "volt", parts, CarSettings{}, nullptr);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->electric);
    EXPECT_EQ(s->idle, 0.0F);
}

TEST(CarSpecBuilder, RepeatedCurveSpeedsAreDropped) {
    CarRecords r;
    // The second 20 repeats a speed, so that point goes together with its torque of 320. The first
    // 20 keeps 300, and index 2 then holds the 280 that belonged to 3000 rpm.
    const std::uint8_t speeds[] = {10, 20, 20, 30};
    for (int i = 0; i < 4; ++i) r.engine[71 + i] = speeds[i];
    CarSpec s = build_whole(r);
    EXPECT_EQ(s.curve_speeds, (std::vector<float>{1000.0F, 2000.0F, 3000.0F}));
    ASSERT_EQ(s.curve_torques.size(), 3u);
    EXPECT_EQ(s.curve_torques[2], 0.01F * (280.0F * 9.8F));
}

TEST(CarSpecBuilder, GearsAfterTheGivenOnesAreFilledGeometrically) {
    CarRecords r;
    r.gear[17] = 6;
    CarSettings settings;
    // Values are in thousandths: reverse first, then the forward gears, with 0 for a gear that is
    // not given. Six gears come from the record, so four remain to be filled.
    settings.gear_ratios = {3500, 3000, 2000, 0, 0, 0, 0, 0};
    settings.final_drive = 4100;
    CarSpec s = build_whole(r, settings);
    ASSERT_EQ(s.ratios.size(), 6u);
    const float first = 3000.0F * 0.001F;
    const float second = 2000.0F * 0.001F;
    EXPECT_EQ(s.ratios[0], first);
    EXPECT_EQ(s.ratios[1], second);
    // Top gear is the last given ratio times 0.85 for each missing gear: 2 × 0.85^4 = 1.044.
    float top = second * std::pow(0.85F, 4.0F);
    float q = top / first;
    // The curve runs from first gear to top, not from the last given gear, so the exponent is i /
    // 5. With q = 0.348 the third gear is 3 × 0.348^0.4 = 1.967, only just below the second gear's
    // 2.0.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(s.ratios[i], first * std::pow(q, float(i) / 5.0F)) << i;
    // A tolerance is needed because pow and the written-out product may round differently.
    EXPECT_NEAR(s.ratios[5], 0.85F * 0.85F * 0.85F * 0.85F * 2.0F, 1e-6F);
    EXPECT_LT(s.ratios[5], s.ratios[4]);
    EXPECT_EQ(s.final_drive, 4100.0F * 0.001F);
    EXPECT_EQ(s.reverse, 3500.0F * 0.001F);
}

TEST(CarSpecBuilder, FillRatiosTable) {
    using R = std::array<float, 7>;
    // A single gear comes back as given; there is nothing to spread over further gears.
    EXPECT_EQ(torv::sim::fill_ratios(R{2.5F}, 1), (std::vector<float>{2.5F}));
    // No positive ratio after the first: toward 0.8.
    auto none = torv::sim::fill_ratios(R{0, 0, 0, 0, 0, 0, 0}, 3);
    ASSERT_EQ(none.size(), 3u);
    // With no ratio at all, first gear defaults to 3.2 and the last becomes 3.2 × 0.25 = 0.8.
    EXPECT_EQ(none[0], 3.2F);
    EXPECT_EQ(none[2], 3.2F * std::pow(0.8F / 3.2F, 1.0F));
    // Count limited to 7; given ratios stay.
    auto many = torv::sim::fill_ratios(R{3, 2, 1.5F, 1.2F, 1, 0.9F, 0.8F}, 12);
    EXPECT_EQ(many, (std::vector<float>{3, 2, 1.5F, 1.2F, 1, 0.9F, 0.8F}));
}

TEST(CarSpecBuilder, TurboScalesTorqueOnlyAboveItsLimit) {
    std::array<std::uint16_t, 16> torques{};
    std::array<std::uint8_t, 16> speeds{};
    // Four points at 2000, 3000, 4000 and 5000 rpm with equal torque, so a difference between the
    // curves comes from the turbo alone.
    for (int i = 0; i < 4; ++i) torques[i] = 300, speeds[i] = static_cast<std::uint8_t>(20 + 10 * i);
    std::array<float, 16> plain_speeds{}, plain{}, out_speeds{}, boosted{};
    // A null turbo gives the unscaled curve, which serves as the reference for both runs below.
    // The return value is the number of points kept.
    ASSERT_EQ(torv::sim::build_torque_curve(torques, speeds, 4, 1000, 1000, 100, plain_speeds, plain, nullptr), 4);
    TurboSpec turbo;
    turbo.active = true;
    turbo.stage0_present = true;
    turbo.stage0_peak = 0.5F;
    turbo.stage0_peak_rpm = 4000;
    // Boost is 1 plus the stage's share, at most 1.5 here, so a limit of 2 must leave the torques
    // bit for bit the same.
    turbo.limit = 2.0F; // boost at most 1.5: under the limit
    torv::sim::build_torque_curve(torques, speeds, 4, 1000, 1000, 100, out_speeds, boosted, &turbo);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(boosted[i], plain[i]) << i;
    // Now the limit cuts in. At the 4000 rpm peak the factor is 1.2 / 1.5 = 0.8, and 3000 rpm is
    // reduced too. The turbo never raises torque above the plain curve; it only scales down where
    // boost passes the limit.
    turbo.limit = 1.2F;
    torv::sim::build_torque_curve(torques, speeds, 4, 1000, 1000, 100, out_speeds, boosted, &turbo);
    // At 4000 rpm the boost is 1.5: scaled by 1.2 / 1.5.
    EXPECT_EQ(boosted[2], plain[2] * (1.2F / 1.5F));
    for (int i = 0; i < 4; ++i) EXPECT_LE(boosted[i], plain[i]) << i;
    EXPECT_LT(boosted[1], plain[1]);
}

TEST(CarSpecBuilder, HostileFloatsInABodyRecordGiveASpec) {
    ThirdCarDatabaseBuilder b;
    Parts parts = add_car(b, "car", CarRecords{});
    std::vector<std::uint8_t> body(72, 0);
    // A NaN front length must be treated like a missing one, so half the chassis length, 4400 / 2
    // = 2200 mm, is used instead.
    put_float(body, 32, std::nanf(""));
    put_float(body, 36, 1e30F);
    put_float(body, 40, -1e30F);
    // The infinity must not carry through into drag, which is checked to be finite.
    put_float(body, 68, std::numeric_limits<float>::infinity());
    parts[5] = b.add(TableId::racing_modify, "body", body);
    auto db = b.build();
    auto s = torv::sim::build_car_spec(db, "car", parts, CarSettings{}, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->front_length, 2.2F);
    EXPECT_TRUE(std::isfinite(s->drag));
}

TEST(CarSpecBuilder, TyresAndRacingBodyShapeTheSpec) {
    ThirdCarDatabaseBuilder b;
    Parts parts = add_car(b, "car", CarRecords{});
    std::vector<std::uint8_t> size(11, 0);
    size[8] = 15;  // rim, inches
    size[9] = 9;   // × 5: aspect
    size[10] = 45; // × 5: width mm
    const std::uint64_t size_id = b.add(TableId::tire_size, "size15", size);
    const std::uint64_t none[3] = {0, 0, 0};
    // Only the rear tyre slot is filled, so the front radius has to stay at its default of 0.32.
    parts[23] = b.add(TableId::rear_tire, "rear", kelv::test::third_tyre_record(1, 2, 0, size_id, none, none));
    std::vector<std::uint8_t> body(72, 0);
    put_float(body, 32, 1100.0F);
    put_float(body, 40, 1780.0F);
    // The body's value is in thousandths of the chassis weight: 1200 × 0.9 = 1080.
    put16(body, 48, 900);  // weight × 0.9
    put16(body, 52, 1520); // rear track
    body[57] = 30;         // Cd 0.30
    // The cast stores the negative value as byte 246.
    body[62] = static_cast<std::uint8_t>(-10);
    put_float(body, 68, 2.0F);
    parts[5] = b.add(TableId::racing_modify, "body", body);
    auto db = b.build();
    CarSettings settings;
    settings.wing = {10, 20};
    auto s = torv::sim::build_car_spec(db, "car", parts, settings, nullptr);
    ASSERT_TRUE(s);
    // The rear tyre from its size record; the front keeps the defaults.
    const float width = (45.0F * 5.0F) * 0.001F;
    EXPECT_EQ(s->rear_tire_width, width);
    // Half the rim diameter in metres plus the sidewall height: 0.1905 + 0.225 × 45 × 0.01 =
    // 0.29175. The fma matters because the comparison is exact.
    EXPECT_EQ(s->rear_tire_radius, std::fma(15.0F * 0.0254F, 0.5F, (width * (9.0F * 5.0F)) * 0.01F));
    EXPECT_EQ(s->front_tire_radius, 0.32F);
    EXPECT_EQ(s->weight, 1080);
    EXPECT_EQ(s->front_length, 1100.0F * 0.001F);
    EXPECT_EQ(s->rear_length, 2200.0F * 0.001F); // 0 in the body: half the chassis length
    EXPECT_EQ(s->width, 1780.0F * 0.001F);
    EXPECT_EQ(s->rear_track, static_cast<float>(1520 + 20) * 0.001F);
    EXPECT_EQ(s->front_track, 1.5F);
    // With a = 1.2 the wing values 10 and 20 give downforces of 0.12 and 0.24. Drag is 1.2 × 0.30
    // plus a tenth of their sum, 0.36 + 0.036 = 0.396, so more wing also costs speed.
    const float a = (20000.0F / 10000.0F) * 0.6F;
    const float front = (10.0F * a) * 0.01F;
    const float rear = (20.0F * a) * 0.01F;
    EXPECT_EQ(s->front_downforce, front);
    EXPECT_EQ(s->rear_downforce, rear);
    EXPECT_EQ(s->drag, std::fma(a, 30.0F * 0.01F, (front + rear) * 0.1F));
}

TEST(CarSpecBuilder, ATurbineKitRaisesRevsAndShapesTheBoost) {
    ThirdCarDatabaseBuilder b;
    Parts parts = add_car(b, "car", CarRecords{});
    std::vector<std::uint8_t> kit(30, 0);
    kit[17] = 5; // limit 1.5
    // The kit's bytes are added to the engine's before scaling to rpm: 75 + 5 gives 8000 and 70 +
    // 3 gives 7300.
    kit[24] = 5; // rev value + 5
    kit[25] = 3; // shift value + 3
    parts[12] = b.add(TableId::turbine_kit, "kit", kit);
    auto db = b.build();
    CarSettings settings;
    // The first value is the boost share in tenths, 0.8, and the second the peak speed in hundreds
    // of rpm. The second stage is left unset, hence stage1_present is false.
    settings.turbo[0] = {8, 40, 5};
    auto s = torv::sim::build_car_spec(db, "car", parts, settings, nullptr);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->turbo.active);
    EXPECT_FALSE(s->turbo.stage1_present);
    EXPECT_EQ(s->turbo.limit, std::fma(5.0F, 0.1F, 1.0F));
    EXPECT_EQ(s->turbo.stage0_peak_rpm, 4000.0F);
    EXPECT_EQ(s->max_rpm, 8000.0F);
    EXPECT_EQ(s->shift_rpm, 7300.0F);
    // The same records without the kit give the reference torques. The curve sizes are checked
    // first because the lines below index both lists.
    CarSpec plain = build_whole(CarRecords{});
    ASSERT_EQ(s->curve_torques.size(), plain.curve_torques.size());
    // At 6000 rpm the boost is 1.75, above the limit: scaled by 1.5 / 1.75. At 2000 rpm it is
    // 1 + (1 - 0.5²) × 0.8 = 1.6, also above.
    const float x = (6000.0F - 4000.0F) / 4000.0F;
    const float y = (std::fma(x * (0.8F * -0.25F), x, 0.8F) + 1.0F) + 0.0F;
    EXPECT_EQ(s->curve_torques[2], plain.curve_torques[2] * (s->turbo.limit / y));
    EXPECT_LT(s->curve_torques[0], plain.curve_torques[0]);
}

} // namespace
