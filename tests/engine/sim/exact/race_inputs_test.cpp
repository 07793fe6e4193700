/*
 * Checks how the inputs of a race are put together from the program's tables and the race
 * configuration. race_inputs is compared member by member with the separate readers, which shows
 * that each record reaches its place; the mood, gear and wear tests then check the decoding itself
 * against known bytes. Records are compared as raw memory and wear values as float bits, so a
 * result that is merely close does not pass.
 */
#include "engine/sim/exact/race_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace torv::sim::exact {
namespace {

using Table = ProgramData::Table;

// Every common table seeded, a valid rolling-resistance count and a mood table whose three
// rows differ, so that a member read from the wrong place or left zero shows.
ProgramData seeded_data() {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // The fixed seed gives the same bytes on every run, and one sequence runs through all tables,
    // so they do not repeat each other.
    std::mt19937 random(93);
    for (int t = 0; t < ProgramData::kCommonTables; ++t)
        for (auto& b : pd.tables[static_cast<std::size_t>(t)].bytes) b = static_cast<std::uint8_t>(random());
    // The random byte here could be an invalid count, which makes race_inputs throw; 4 is
    // accepted.
    pd.poke(Table::static_block, 11, 4);
    auto& moods = pd.tables[static_cast<std::size_t>(Table::special1_moods)].bytes;
    // A synthetic set leaves this table empty, so it is sized here for three rows of 16.
    moods.resize(48);
    // Runs from 200 down to 59, so all 48 values differ and none wraps below zero.
    for (std::size_t i = 0; i < 48; ++i) moods[i] = static_cast<std::uint8_t>(200 - 3 * i);
    return pd;
}

// Compares the whole object, padding included, so T must be a plain record. Unlike ==, it tells -0
// from 0 and accepts identical NaNs.
template <typename T>
bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool all_zero(const T& a) {
    return same_bytes(a, T{});
}

TEST(RaceInputs, TheSessionsCallHoldsEachReadersRecordAndZeroWear) {
    const ProgramData pd = seeded_data();
    const RaceConfig config{};
    // Two course values, so that a constant aid_class could not pass.
    for (const std::uint8_t course : {0, 2}) {
        SCOPED_TRACE(int{course});
        const RaceInputs r = race_inputs(pd, Conductor::none, config, false, course);
        EXPECT_EQ(r.hold_input, 0);
        EXPECT_TRUE(all_zero(r.wear));
        EXPECT_EQ(r.conductor_on, 0);
        EXPECT_EQ(r.conductor_rules, 0);
        EXPECT_EQ(r.conductor_road, 0);
        EXPECT_EQ(r.config_word, 0);
        // The race's own entries stay zero.
        EXPECT_EQ(r.start_count, 0);
        EXPECT_EQ(r.ground, nullptr);
        EXPECT_EQ(r.course_out, CourseOut{});
        EXPECT_EQ(r.pass_by, nullptr);
        EXPECT_EQ(r.gaps, nullptr);
        EXPECT_EQ(r.lap_length.bits, 0u);
        EXPECT_TRUE(same_bytes(r.slipstream, slipstream(pd)));
        EXPECT_TRUE(same_bytes(r.condition, condition(pd)));
        EXPECT_TRUE(same_bytes(r.aid_inputs, aid_tunables(pd, course)));
        EXPECT_EQ(r.aid_inputs.aid_class, course);
        EXPECT_TRUE(same_bytes(r.statics, statics(pd)));
        EXPECT_TRUE(same_bytes(r.brake_heat, brake_heat_consts(pd)));
        EXPECT_TRUE(same_bytes(r.bumps, surface_bumps(pd)));
        EXPECT_TRUE(same_bytes(r.steer_feel, steer_feel(pd)));
        EXPECT_TRUE(same_bytes(r.effects, effect_tables(pd)));
        EXPECT_TRUE(same_bytes(r.sound_scales, sound_scales(pd)));
        EXPECT_TRUE(same_bytes(r.pad, pad_constants(pd)));
        EXPECT_TRUE(same_bytes(r.kind7_ride, kind7_ride(pd)));
        EXPECT_TRUE(same_bytes(r.moods, mood_tables(pd)));
        // Table 2 bytes 20 to 23, byte 20 lowest.
        const std::uint32_t word = pd.b(Table::controller_settings, 20) | pd.b(Table::controller_settings, 21) << 8 |
                                   pd.b(Table::controller_settings, 22) << 16 |
                                   std::uint32_t{pd.b(Table::controller_settings, 23)} << 24;
        // The top byte was widened before its shift by 24, because a byte of 0x80 or more would
        // otherwise reach the sign bit of an int.
        EXPECT_EQ(r.controller_word, word);
        const GearSettings gears = gear_settings(r.controller_word);
        EXPECT_EQ(gears.shift_mode, pd.b(Table::controller_settings, 20));
        EXPECT_EQ(gears.upshift_earlier, pd.b(Table::controller_settings, 21));
        EXPECT_EQ(gears.coast_downshift, pd.b(Table::controller_settings, 22));
        EXPECT_EQ(gears.brake_downshift, pd.b(Table::controller_settings, 23));
        // The seeded tables give records that are not all zero, so a member left out shows.
        EXPECT_FALSE(all_zero(r.slipstream));
        EXPECT_FALSE(all_zero(r.statics));
        EXPECT_FALSE(all_zero(r.pad));
        EXPECT_FALSE(all_zero(r.effects));
    }
}

TEST(RaceInputs, TheConfigurationWordIsTakenAsGiven) {
    RaceConfig config{};
    // The 0xEE bytes on either side would show up in the word if it were read one byte too early
    // or too late.
    config[23] = 0xEE;
    config[24] = 0x01;
    config[25] = 0x02;
    config[26] = 0x03;
    config[27] = 0x84;
    config[28] = 0xEE;
    const RaceInputs r = race_inputs(seeded_data(), Conductor::none, config, false, 0);
    // Byte 24 is lowest and 27 highest. The last byte sets the top bit, and the cast keeps the
    // comparison unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(r.config_word), 0x84030201u);
}

TEST(RaceInputs, WearIsZeroWhenOff) {
    RaceConfig config;
    // With every byte set, the zeros can come only from the flag.
    config.fill(0x5A);
    EXPECT_TRUE(all_zero(wear_params(config, seeded_data(), false)));
}

TEST(RaceInputs, TheReadersErrorsPassThrough) {
    ProgramData pd = seeded_data();
    // A count of 0 is refused by a reader, and race_inputs lets the exception out instead of
    // returning a half-filled record.
    pd.poke(Table::static_block, 11, 0);
    EXPECT_THROW(race_inputs(pd, Conductor::none, RaceConfig{}, false, 0), std::runtime_error);
}

TEST(MoodTables, TakeTable22InRowOrder) {
    const MoodTables m = mood_tables(seeded_data());
    // The rows start at 0, 16 and 32: index 5 gives 185, 137 and 89.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(m.mood_timers[i], 200 - 3 * i) << i;
        // The cast compares the stored byte, as the first value, 152, would not fit a signed one.
        EXPECT_EQ(static_cast<std::uint8_t>(m.mood_kinds[i]), 200 - 3 * (16 + i)) << i;
        EXPECT_EQ(m.delay_flags[i], 200 - 3 * (32 + i)) << i;
    }
}

TEST(MoodTables, AnEmptyTable22GivesZeros) {
    // A synthetic set has no table 22.
    ProgramData pd = seeded_data();
    // An empty mood table is allowed and does not throw, unlike a missing static block in the wear
    // test below.
    pd.tables[static_cast<std::size_t>(Table::special1_moods)].bytes.clear();
    EXPECT_TRUE(all_zero(mood_tables(pd)));
    EXPECT_TRUE(all_zero(race_inputs(pd, Conductor::none, RaceConfig{}, false, 0).moods));
}

TEST(DirtCourse, OnlyKindTwo) {
    EXPECT_TRUE(dirt_course(2));
    // 3 and 255 also contain the bit for 2, so this must be an equality test.
    EXPECT_FALSE(dirt_course(3));
    EXPECT_FALSE(dirt_course(0));
    EXPECT_FALSE(dirt_course(255));
}

// The tyre wear block a battle takes (bytes 44..52 = 21, 30, 9, 2, 6, 4, 0, 15, 5) with program
// byte 142 of 7: exact values in hex, the others one console operation each.
TEST(WearParams, ABattlesListGivesTheTenValuesBitForBit) {
    RaceConfig config{};
    const std::uint8_t list[] = {21, 30, 9, 2, 6, 4, 0, 15, 5};
    for (std::size_t i = 0; i < 9; ++i) config[44 + i] = list[i];
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    pd.poke(Table::static_block, 142, 7);
    const WearParams w = wear_params(config, pd, true);
    // A wrong operand order, constant or byte shows; the console's own rounding is ee's.
    const std::uint32_t expected[10] = {
        0xC69C4000u, // -2 x 10000
        ee::mul(ee::from_int(6), F{0x3C23D70Au}).bits,
        0x471C4000u, // 4 x 10000
        0x00000000u, // 0 x 0.01
        0x48127C00u, // 15 x 10000
        ee::mul(ee::from_int(5), F{0x3C23D70Au}).bits,
        0x484D1400u, // 21 x 10000
        ee::mul(ee::from_int(30), F{0x3C23D70Au}).bits,
        ee::mul(ee::from_int(-91), F{0x3C23D70Au}).bits,
        ee::div(ee::from_int(7), F{0x42C80000u}).bits,
    };
    // Must stay in the order of the expected values. Bytes 47 and 48 give the start pair, 49 and
    // 50 the a pair, 51 and 52 the b pair, 44 and 45 the limits. Byte 46 gives grip_keep, where 9
    // - 100 is the -91 above, and program byte 142 gives wear_scale as 7 / 100.
    const F got[10] = {w.start_wear, w.start_grip_loss, w.wear_a, w.grip_a, w.wear_b,
                       w.grip_b, w.wear_limit, w.grip_limit, w.grip_keep, w.wear_scale};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i].bits, expected[i]) << "value " << i;
}

TEST(WearParams, OffGivesZerosAndReadsNoTable) {
    RaceConfig config{};
    config.fill(77);
    // Has no table bytes at all, so reading the static block throws. The call with wear off must
    // return before it gets that far.
    ProgramData none;
    EXPECT_TRUE(same_bytes(wear_params(config, none, false), WearParams{}));
    EXPECT_THROW(wear_params(config, none, true), std::out_of_range);
}

TEST(Conductor, NoneIsSinglePlayer) {
    // Two names for one value, so a switch cannot have a case for both.
    EXPECT_EQ(Conductor::none, Conductor::single_player);
    EXPECT_EQ(static_cast<int>(Conductor::licence_pace_car), 8);
    EXPECT_EQ(static_cast<int>(Conductor::free_run), 3);
}

} // namespace
} // namespace torv::sim::exact
