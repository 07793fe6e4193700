// The settings pages' sliders over complete synthetic cars (tests/support/third_car_database.h)
// whose part records are set byte by byte: the slider table's ranges, the gear bands, moving
// sliders, regenerated gear ratios and the entry check's undo.
#include "engine/third_game_saves/setting_sliders.h"

#include "engine/third_game_career/ombrel_cars.h"
#include "engine/third_game_exact/gear_generator.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_setting_cars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;
using torv::game::GarageCar;
using torv::game::SliderRange;
using torv::game::VxMode;
using kelv::test::ThirdCar;
using kelv::test::ThirdCarDatabaseBuilder;
using kelv::test::slot_bytes;

// Slot numbers serve both slot_bytes(), which edits a slot's record, and GarageCar::parts, where 0
// takes the part away.
constexpr std::size_t kGear = 18, kSuspension = 19, kLsd = 17, kTcs = 25;

// mode is made from data and the car's parts refer to records in data->db, so the three belong
// together. Members are destroyed in reverse order, which ends mode before this reference to data.
struct Built {
    std::shared_ptr<torv::game::VxData> data;
    std::unique_ptr<VxMode> mode;
    GarageCar car;
};

// The database is made from the builder here, so the tests finish their slot_bytes() edits before
// they call this.
Built build(ThirdCarDatabaseBuilder& b, const ThirdCar& car) {
    Built out;
    out.data = kelv::test::setting_data(b);
    out.mode = std::make_unique<VxMode>(out.data);
    out.car = kelv::test::setting_car(out.data->db, car.label, car.parts);
    return out;
}

// A car whose gearbox does not generate ratios: n gears, the given ratios in the settings.
Built fixed_gears(const std::vector<std::int32_t>& ratios, std::uint8_t count) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 3, false);
    // Byte 17 of the gearbox record is the gear count. It is set apart from the number of ratios,
    // so a test can let the two differ.
    slot_bytes(b, car, kGear)[17] = count;
    Built out = build(b, car);
    // ratios[0] is gear 1, so element 0 of gear_ratios keeps what the fixture put there.
    for (std::size_t k = 0; k < ratios.size(); ++k) out.car.settings.gear_ratios[k + 1] = ratios[k];
    return out;
}

TEST(SettingSliders, EveryTableSliderReadsItsOffsetsAndField) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 1);
    // Byte k holds k from 16 on, so a range names the offsets it read.
    for (const std::size_t slot : {std::size_t{1}, std::size_t{5}, std::size_t{13}, kLsd, kGear, kSuspension, std::size_t{24}, kTcs}) {
        auto& r = slot_bytes(b, car, slot);
        for (std::size_t k = 16; k < r.size(); ++k) r[k] = static_cast<std::uint8_t>(k);
    }
    Built built = build(b, car);
    torv::sim::CarSettings settings{};
    // Field i holds 1000 + i, so the value a slider returns names the field it came from: 1027 is
    // field 27.
    for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) settings.at(i) = 1000 + static_cast<std::int32_t>(i);
    // Two neighbouring bytes read low byte first. With byte k holding k, u16(80) is 80 + 81 × 256
    // = 20816.
    const auto u16 = [](int a) { return a | (a + 1) << 8; };

    // high is one past the last position. slider_rate_f reads bytes 33 and 34, which gives 33 to
    // 35. Level sliders start at 1 and read just a count: slider_damper_f finds 43 in byte 43 and
    // runs from 1 to 44.
    struct Case {
        const char* name;
        std::int32_t low, high, field;
    };
    const Case cases[] = {
        {"slider_rate_f", 33, 35, 27},          {"slider_rate_r", 36, 38, 28},
        {"slider_height_f", u16(80), u16(82) + 1, 23}, {"slider_height_r", u16(86), u16(88) + 1, 24},
        {"slider_damper_f", 1, 44, 31},         {"slider_bound_f", 1, 44, 31},
        {"slider_rebound_f", 1, 51, 33},        {"slider_damper_r", 1, 58, 35},
        {"slider_bound_r", 1, 58, 35},          {"slider_rebound_r", 1, 65, 37},
        {"slider_camber_f", 17, 19, 21},        {"slider_camber_r", 20, 22, 22},
        {"slider_toe_f", 23, 25, 25},           {"slider_toe_r", 26, 28, 26},
        {"slider_stabilizer_f", 1, 72, 39},     {"slider_stabilizer_r", 1, 76, 40},
        {"slider_brake_f", 1, 18, 11},          {"slider_brake_r", 1, 22, 12},
        {"slider_lsd_init_f", 19, 21, 41},      {"slider_lsd_init_r", 29, 31, 42},
        {"slider_elec_aycc", 29, 31, 42},       {"slider_lsd_accl_f", 22, 24, 43},
        {"slider_lsd_accl_r", 32, 34, 44},      {"slider_lsd_decl_f", 25, 27, 45},
        {"slider_lsd_decl_r", 35, 37, 46},      {"slider_gear_ratio_final", u16(38), u16(38) + 1, 8},
        {"slider_gear_auto_level", 42, 44, 9},  {"slider_aero_f", 17, 19, 13},
        {"slider_aero_r", 58, 60, 14},          {"slider_elec_ascc", 1, 18, 48},
        {"slider_elec_vcdc", 17, 19, 10},
    };
    // part_slider_range takes the database, parts and settings directly, without a VxMode. The two
    // limits stay 0 for these sliders; the gear ratio sliders of slider_range are the ones that
    // fill them.
    for (const Case& c : cases) {
        const SliderRange r = torv::game::part_slider_range(built.data->db, car.parts, settings, c.name);
        EXPECT_TRUE(r.valid) << c.name;
        EXPECT_EQ(r.low, c.low) << c.name;
        EXPECT_EQ(r.high, c.high) << c.name;
        EXPECT_EQ(r.value, 1000 + c.field) << c.name;
        EXPECT_EQ(r.limit_low, 0) << c.name;
        EXPECT_EQ(r.limit_high, 0) << c.name;
    }
    // TCS: 18 levels; the slider runs against field 47.
    const SliderRange tcs = torv::game::part_slider_range(built.data->db, car.parts, settings, "slider_elec_tcsc");
    // Byte 18 holds 18, so high is 19 and the value is high less the field: 19 - 1047 = -1028. The
    // value is not pulled into the range.
    EXPECT_EQ(tcs.low, 1);
    EXPECT_EQ(tcs.high, 19);
    EXPECT_EQ(tcs.value, 19 - 1047);
    // The tyre sliders have no row in the table and come back invalid, like an unknown name.
    // slider_range answers them by another route, as the tyre test below shows.
    EXPECT_FALSE(torv::game::part_slider_range(built.data->db, car.parts, settings, "slider_tire_f").valid);
    EXPECT_FALSE(torv::game::part_slider_range(built.data->db, car.parts, settings, "slider_nothing").valid);
}

TEST(SettingSliders, MissingAndShortRecordsGiveTheSmallestRanges) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 2);
    auto& suspension = slot_bytes(b, car, kSuspension);
    // The record now ends after byte 33: the low end is still there and reads 7, while byte 34 is
    // gone and counts as 0, so high is 0 + 1. Callers must expect low above high in a range that
    // is still marked valid.
    suspension.resize(34);
    suspension[33] = 7;
    Built built = build(b, car);
    const SliderRange cut = torv::game::slider_range(*built.mode, built.car, built.car, "slider_rate_f");
    EXPECT_EQ(cut.low, 7);
    EXPECT_EQ(cut.high, 1);
    EXPECT_TRUE(cut.valid);

    GarageCar bare = built.car;
    // Part 0 has no record, so both ends read as 0 and the range is the single position 0 to 1.
    bare.parts[kSuspension] = 0;
    const SliderRange none = torv::game::slider_range(*built.mode, bare, bare, "slider_rate_f");
    EXPECT_EQ(none.low, 0);
    EXPECT_EQ(none.high, 1);
    EXPECT_TRUE(none.valid);
    // A level slider without a record still offers one level, 1 to 2, where the plain rule of
    // count plus one would give 1 to 1.
    const SliderRange levels = torv::game::slider_range(*built.mode, bare, bare, "slider_bound_f");
    EXPECT_EQ(levels.low, 1);
    EXPECT_EQ(levels.high, 2);
    bare.parts[kTcs] = 0;
    bare.settings.traction_level = 1;
    const SliderRange tcs = torv::game::slider_range(*built.mode, bare, bare, "slider_elec_tcsc");
    EXPECT_EQ(tcs.high, 2);
    // The missing unit counts as one level, so high is 2 and a traction_level of 1 gives 2 - 1 =
    // 1.
    EXPECT_EQ(tcs.value, 1);
}

TEST(SettingSliders, AnAycUnitEmptiesTheRearInitialTorqueSlider) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 4);
    auto& lsd = slot_bytes(b, car, kLsd);
    // Byte 16 at 5 marks the AYC unit. The rear initial torque slider and the AYC slider share
    // bytes 29 and 30 and the field lsd_initial.rear, so the kind decides which of them is live:
    // one is emptied to 0 to 1, the other runs from 3 to 10 at value 6.
    lsd[16] = 5, lsd[29] = 3, lsd[30] = 9;
    Built built = build(b, car);
    built.car.settings.lsd_initial.rear = 6;
    EXPECT_EQ(torv::game::slider_range(*built.mode, built.car, built.car, "slider_lsd_init_r"),
              (SliderRange{0, 1, 0, 0, 0, true}));
    EXPECT_EQ(torv::game::slider_range(*built.mode, built.car, built.car, "slider_elec_aycc"),
              (SliderRange{3, 10, 6, 0, 0, true}));
}

TEST(SettingSliders, FourGearBandsMeetAtTheThirds) {
    Built built = fixed_gears({3000, 2000, 1500, 1200}, 4);
    const auto range = [&](int k) {
        return torv::game::slider_range(*built.mode, built.car, built.car, "slider_gear_ratio_" + std::to_string(k));
    };
    // A border lies a third of the way from one ratio to the next. Gear 1 ends at (2 × 3000 +
    // 2000) / 3 = 2666 and gear 2 starts at (3000 + 2 × 2000) / 3 = 2333. The outer edges are 3000
    // × 9 / 8 = 3375 and 1200 × 7 / 8 = 1050. Divisions drop the remainder.
    const std::int32_t bands[4][2] = {{2666, 3375}, {1833, 2333}, {1400, 1666}, {1050, 1300}};
    for (int k = 1; k <= 4; ++k) {
        const SliderRange r = range(k);
        // All gears share one track, 1050 to 3376, so their sliders can be drawn on the same
        // scale; the limits narrow it for each gear.
        EXPECT_EQ(r.low, 1050) << k;
        EXPECT_EQ(r.high, 3376) << k;
        EXPECT_EQ(r.limit_low, bands[k - 1][0]) << k;
        EXPECT_EQ(r.limit_high, bands[k - 1][1] + 1) << k;
        EXPECT_EQ(r.value, built.car.settings.gear_ratios[static_cast<std::size_t>(k)]) << k;
    }
    // Gear 0, a gear past the count of 4, a missing or unreadable number, a negative one and one
    // too long to hold all give the empty range, still marked valid.
    for (const char* name : {"slider_gear_ratio_0", "slider_gear_ratio_5", "slider_gear_ratio_8", "slider_gear_ratio_",
                             "slider_gear_ratio_x", "slider_gear_ratio_-1", "slider_gear_ratio_99999999999999999999"}) {
        EXPECT_EQ(torv::game::slider_range(*built.mode, built.car, built.car, name), (SliderRange{0, 1, 0, 0, 0, true}))
            << name;
    }
}

TEST(SettingSliders, ATransmissionOfNineGearsCountsSeven) {
    Built built = fixed_gears({3500, 3000, 2500, 2000, 1600, 1300, 1100, 900}, 9);
    const SliderRange seventh = torv::game::slider_range(*built.mode, built.car, built.car, "slider_gear_ratio_7");
    // Gear 7 counts as the last one although the record says 9, so its low end is the outer edge
    // 1100 × 7 / 8 = 962. The upper limit is (1300 + 2200) / 3 + 1 = 1167.
    EXPECT_EQ(seventh.low, 1100 * 7 / 8);
    EXPECT_EQ(seventh.limit_low, 1100 * 7 / 8);
    EXPECT_EQ(seventh.limit_high, (1300 + 2 * 1100) / 3 + 1);
    // Slider 8 gets the empty range, whose high end is 1.
    EXPECT_EQ(torv::game::slider_range(*built.mode, built.car, built.car, "slider_gear_ratio_8").high, 1);
}

TEST(SettingSliders, ANarrowTrackHasNoInnerBand) {
    Built built = fixed_gears({1}, 1);
    const SliderRange r = torv::game::slider_range(*built.mode, built.car, built.car, "slider_gear_ratio_1");
    EXPECT_EQ(r.low, 0);  // 1 × 7 / 8
    EXPECT_EQ(r.high, 2); // 1 × 9 / 8 + 1
    EXPECT_EQ(r.limit_low, r.limit_high - 2);
    // A ratio of 0 leaves a track of one position, 0 to 1, and both limits are then reported as 0.
    // The track of two positions above still has limits 2 apart.
    Built single = fixed_gears({0}, 1);
    const SliderRange flat = torv::game::slider_range(*single.mode, single.car, single.car, "slider_gear_ratio_1");
    EXPECT_EQ(flat.high - flat.low, 1);
    EXPECT_EQ(flat.limit_low, 0);
    EXPECT_EQ(flat.limit_high, 0);
}

TEST(SettingSliders, ExtremeRatiosSaturate) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // The products need 64 bits: kMax × 9 / 8 is past the 32-bit range and ends at kMax. The lower
    // limit fits again after the division, (2 × 2147483647 - 2147483648) / 3 = 715827882, but its
    // sum would overflow on the way.
    Built built = fixed_gears({kMax, kMin}, 2);
    const SliderRange r = torv::game::slider_range(*built.mode, built.car, built.car, "slider_gear_ratio_1");
    EXPECT_EQ(r.high, kMax);                                       // kMax × 9 / 8 + 1
    EXPECT_EQ(r.low, static_cast<std::int32_t>(std::int64_t{kMin} * 7 / 8));
    EXPECT_EQ(r.limit_low, static_cast<std::int32_t>((2 * std::int64_t{kMax} + kMin) / 3));
}

TEST(SettingSliders, MovingASliderWritesItsFields) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 5);
    Built built = build(b, car);
    struct Case {
        const char* name;
        std::set<std::size_t> fields;
    };
    // One slider can write several fields. Bound and rebound write two each and the damper slider
    // all four of its axle, though the range table above reads the damper's value from the first
    // field alone.
    const Case cases[] = {
        {"slider_bound_f", {31, 32}},         {"slider_rebound_f", {33, 34}},      {"slider_damper_f", {31, 32, 33, 34}},
        {"slider_bound_r", {35, 36}},         {"slider_rebound_r", {37, 38}},      {"slider_damper_r", {35, 36, 37, 38}},
        {"slider_rate_f", {27}},              {"slider_rate_r", {28}},             {"slider_height_f", {23}},
        {"slider_height_r", {24}},            {"slider_camber_f", {21}},           {"slider_camber_r", {22}},
        {"slider_toe_f", {25}},               {"slider_toe_r", {26}},              {"slider_stabilizer_f", {39}},
        {"slider_stabilizer_r", {40}},        {"slider_brake_f", {11}},            {"slider_brake_r", {12}},
        {"slider_lsd_init_f", {41}},          {"slider_lsd_init_r", {42}},         {"slider_elec_aycc", {42}},
        {"slider_lsd_accl_f", {43}},          {"slider_lsd_accl_r", {44}},         {"slider_lsd_decl_f", {45}},
        {"slider_lsd_decl_r", {46}},          {"slider_aero_f", {13}},             {"slider_aero_r", {14}},
        {"slider_elec_ascc", {48}},           {"slider_elec_vcdc", {10}},          {"slider_gear_ratio_final", {8}},
        {"slider_gear_ratio_1", {1}},         {"slider_gear_ratio_7", {7}},
    };
    for (const Case& c : cases) {
        GarageCar edited = built.car;
        // Filling the fields with -1 makes a stray write and a skipped field both visible.
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) edited.settings.at(i) = -1;
        ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, c.name, 3, "")) << c.name;
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i)
            EXPECT_EQ(edited.settings.at(i), c.fields.count(i) ? 3 : -1) << c.name << " field " << i;
    }
    // The number in a gear ratio slider has to be 1 to 7. A refused name returns false and must
    // leave the car as it was.
    for (const char* name : {"slider_gear_ratio_0", "slider_gear_ratio_8", "slider_gear_ratio_", "slider_unknown", ""}) {
        GarageCar edited = built.car;
        EXPECT_FALSE(torv::game::slider_set(*built.mode, built.car, edited, name, 3, "")) << name;
        EXPECT_EQ(edited, built.car) << name;
    }
}

TEST(SettingSliders, TheTcsSliderRunsAgainstItsField) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 6);
    // Five levels give a high end of 6. Position 1 stores 6 - 1 = 5, and reading that back gives 6
    // - 5 = 1, so both directions must use the same high end.
    slot_bytes(b, car, kTcs)[18] = 5;
    Built built = build(b, car);
    GarageCar edited = built.car;
    ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_elec_tcsc", 1, ""));
    EXPECT_EQ(edited.settings.traction_level, 5);
    EXPECT_EQ(torv::game::slider_range(*built.mode, built.car, edited, "slider_elec_tcsc").value, 1);
    // slider_set does not clamp the position to the range. 6 less the smallest value is past the
    // 32-bit range, so the field stops at the largest one instead of wrapping to a negative
    // number.
    ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_elec_tcsc",
                                       std::numeric_limits<std::int32_t>::min(), ""));
    EXPECT_EQ(edited.settings.traction_level, std::numeric_limits<std::int32_t>::max());
}

TEST(SettingSliders, AChangeTheEventRefusesIsUndone) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 7);
    Built built = build(b, car);
    GarageCar edited = built.car;
    EXPECT_FALSE(torv::game::slider_set(*built.mode, built.car, edited, "slider_rate_f", 77, "EV_REGX"));
    EXPECT_EQ(edited, built.car);
    // The damper slider writes fields 35 to 38 before the refusal shows, so the undo has to bring
    // back all four. Comparing whole cars catches a partial one.
    EXPECT_FALSE(torv::game::slider_set(*built.mode, built.car, edited, "slider_damper_r", 2, "EV_REGX"));
    EXPECT_EQ(edited, built.car);
    EXPECT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_rate_f", 77, "EV_OPEN"));
    EXPECT_EQ(edited.settings.spring_rate.front, 77);
    EXPECT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_rate_r", 78, ""));
    EXPECT_EQ(edited.settings.spring_rate.rear, 78);
    // Gear sliders never go through the entry check.
    EXPECT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_gear_ratio_final", 4321, "EV_REGX"));
    EXPECT_EQ(edited.settings.final_drive, 4321);
}

// The generator's bands computed here from the rules, at a final drive and level.
torv::game::GearRanges plain_bands(const torv::sim::GearGenerator& g, std::int32_t final_drive, std::int32_t level) {
    // Layout of the result: element 0 is the gear count, 1 + k the low end of gear k and 9 + k its
    // high end. Each turn of the loop fills the low end of gear k and the high end of gear k + 1.
    // The high ends are the last allowed ratios, without the extra 1 that SliderRange adds.
    short out[8] = {};
    torv::sim::generate_gear_ratios(g, final_drive, level, out);
    torv::game::GearRanges r{};
    // out has room for gears 1 to 7, so the cap keeps the indexes below inside it.
    const std::int32_t n = std::min(g.gear_count, 7);
    r[0] = n;
    r[10] = out[1] * 9 / 8;
    r[1 + n] = out[n] * 7 / 8;
    for (int k = 1; k < n; ++k) {
        r[1 + k] = (2 * out[k] + out[k + 1]) / 3;
        r[9 + k + 1] = (out[k] + 2 * out[k + 1]) / 3;
    }
    return r;
}

TEST(SettingSliders, ANewAutoLevelRegeneratesAndClampsIntoTheBands) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 8);
    Built built = build(b, car);
    const auto g = torv::sim::gear_generator(built.data->db, car.parts);
    ASSERT_TRUE(g.has_value());
    ASSERT_GE(g->gear_count, 4);

    // Two levels give two sets of ratios.
    GarageCar low = built.car, high = built.car;
    ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, low, "slider_gear_auto_level", 18, "EV_REGX"));
    ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, high, "slider_gear_auto_level", 30, "EV_REGX"));
    EXPECT_NE(low.settings.gear_ratios, high.settings.gear_ratios);

    // The bands come from the old reference final, the ratios from field 8.
    GarageCar edited = built.car;
    // The two finals are set far apart so that swapping their roles would change the expected
    // ratios.
    edited.ref_final = 3000;
    edited.settings.final_drive = 5000;
    const std::array<std::int32_t, 8> before = edited.settings.gear_ratios;
    ASSERT_TRUE(torv::game::slider_set(*built.mode, built.car, edited, "slider_gear_auto_level", 25, ""));
    // The old reference moves to auto_final before ref_final takes the final drive. The bands
    // depend on that old value, so they cannot be worked out from ref_final once the call is over.
    EXPECT_EQ(edited.auto_final, 3000);
    EXPECT_EQ(edited.ref_final, 5000);
    EXPECT_EQ(edited.settings.gear_slider, 25);
    EXPECT_EQ(edited.settings.gear_ratios[0], before[0]);

    short generated[8] = {};
    torv::sim::generate_gear_ratios(*g, 5000, 25, generated);
    const torv::game::GearRanges bands = plain_bands(*g, 3000, 25);
    int clamped = 0;
    for (int k = 1; k <= bands[0]; ++k) {
        const std::int32_t lo = bands[static_cast<std::size_t>(1 + k)];
        // std::clamp has undefined behaviour when the upper bound is below the lower one, so the
        // high end is raised to at least lo.
        const std::int32_t hi = std::max(lo, bands[static_cast<std::size_t>(9 + k)]);
        const std::int32_t expected = std::clamp<std::int32_t>(generated[k], lo, hi);
        EXPECT_EQ(edited.settings.gear_ratios[static_cast<std::size_t>(k)], expected) << k;
        clamped += expected != generated[k];
    }
    EXPECT_GT(clamped, 0); // the finals lie far enough apart to need the bands
}

TEST(SettingSliders, TyreSlidersAskTheShortEditionsTyres) {
    ThirdCarDatabaseBuilder b;
    ThirdCar car = kelv::test::add_full_third_car(b, 9);
    Built built = build(b, car);
    for (const bool rear : {false, true}) {
        // The range does not depend on the car: 0 to 3 leaves positions 0, 1 and 2. Only the value
        // is looked up, for one axle at a time.
        const SliderRange r =
            torv::game::slider_range(*built.mode, built.car, built.car, rear ? "slider_tire_r" : "slider_tire_f");
        EXPECT_EQ(r, (SliderRange{0, 3, torv::game::ombrel_tire_position(*built.mode, built.car, rear), 0, 0, true}));
    }
}

TEST(SettingSliders, GearNumbersReadLikeAtoiWithinBounds) {
    struct Case {
        const char* text;
        std::int32_t gear;
    };
    // As with atoi, leading blanks, a sign and trailing letters are accepted, and text without
    // digits gives 0. Past 999 the answer is -1, so a long run of digits cannot overflow into a
    // real gear. Both 0 and -1 lie outside the gears, which makes such slider names fail.
    const Case cases[] = {{"3", 3}, {"03", 3}, {" 4", 4}, {"+2", 2}, {"-2", -2}, {"7x", 7}, {"", 0}, {"x", 0},
                          {"999", 999}, {"1000", -1}, {"99999999999999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(torv::game::gear_number(c.text), c.gear) << c.text;
}

} // namespace
