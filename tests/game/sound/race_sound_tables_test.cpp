// The race sound's tables found in program bytes built here: each of the four searches finds
// its block, refuses near misses, and leaves the neutral values where it finds nothing.

#include "game/sound/race_sound_tables.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace kelv::audio {
namespace {

using test::Bytes;
using test::SoundProgram;

// Five rows of 24 gains numbered 3 * i, so the value read back tells which entry it came from: row
// 1, entry 3 is number 27 and holds 81. The 16 afterfire bytes are eight pairs, the first of each
// below its second.
SoundProgram integer_program() {
    SoundProgram p;
    p.afterfire = {10, 20, 12, 24, 14, 28, 16, 32, 18, 36, 20, 40, 22, 44, 24, 48};
    for (int i = 0; i < 120; ++i) p.gains.push_back(static_cast<std::int16_t>(3 * i));
    return p;
}

// Five rows of 16 floats, each holding 0.25 plus its own index, except where the search expects
// fixed values: 1 in the last entry of each row, and 0 at entries 2, 3 and 7 of rows 1 and 3 and
// at entry 7 of rows 2 and 4.
SoundProgram float_program() {
    SoundProgram p;
    p.float_gains.assign(80, 0.5f);
    for (int i = 0; i < 80; ++i) p.float_gains[static_cast<std::size_t>(i)] = 0.25f + static_cast<float>(i);
    for (int i : {15, 31, 47, 63, 79}) p.float_gains[static_cast<std::size_t>(i)] = 1.0f;
    for (int i : {18, 19, 23, 39, 50, 51, 55, 71}) p.float_gains[static_cast<std::size_t>(i)] = 0.0f;
    return p;
}

// Nine pairs of falloff and near, three to a row, so the falloff of row r, column c is float 2 *
// (3 * r + c); row 2, column 2 is float 16, which is 3.0.
std::vector<float> mic_floats() {
    // Rows 0, 1 and 2 start with the same pair; every near is 2.0.
    return {0.5f, 2.0f, 0.25f, 2.0f, 1.0f, 2.0f, 0.5f, 2.0f, 0.3f, 2.0f, 1.5f, 2.0f, 0.5f, 2.0f, 0.2f, 2.0f, 3.0f, 2.0f};
}

std::vector<std::uint8_t> tuning_bytes() {
    std::vector<std::uint8_t> q(42, 0);
    const std::pair<int, int> set[] = {{0, 20}, {1, 80}, {2, 5},   {3, 30},  {4, 10},  {6, 40},  {7, 90},  {8, 50},
                                       {9, 20}, {10, 80}, {11, 60}, {12, 140}, {13, 9}, {14, 12}, {15, 30}, {16, 10},
                                       {17, 60}, {18, 15}, {19, 40}, {20, 8},  {22, 25}, {23, 30}, {24, 90}, {25, 80},
                                       {26, 120}, {27, 7}, {28, 64}, {29, 32}, {30, 97}, {31, 9}, {38, 150}};
    // Bytes not listed stay 0 (5, 21, 32 to 37 and 39 to 41), and the block is still accepted with
    // them.
    for (auto [i, v] : set) q[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    return q;
}

void expect_flat_gains(const RaceSoundTables& t) {
    for (const auto& row : t.gains)
        for (float g : row) EXPECT_EQ(g, 1.0f);
}

TEST(RaceSoundTables, EmptyBytesGiveTheNeutralTables) {
    const RaceSoundTables t = RaceSoundTables::find({});
    expect_flat_gains(t);
    for (const auto& row : t.mics)
        for (const auto& mic : row) {
            EXPECT_EQ(mic.falloff, 0.0f);
            EXPECT_EQ(mic.near, 0.0f);
        }
    EXPECT_EQ(t.road_gain, 0.0f);
    EXPECT_EQ(t.road_pitch_low, 2500.0f);
    EXPECT_EQ(t.road_pitch_high, 2500.0f);
    EXPECT_EQ(t.whine_speed, 1.0f);
    // The bits are compared instead of a decimal figure, so the neutral scale must match exactly
    // and not just to a rounding.
    std::uint32_t bits;
    std::memcpy(&bits, &t.engine_scale, 4);
    EXPECT_EQ(bits, 0x3F010204u);
    EXPECT_EQ(t.exhaust_scale, t.engine_scale);
    EXPECT_FALSE(t.gains_found || t.mics_found || t.tuning_found || t.afterfire_found || t.float_layout);
    EXPECT_FALSE(t.spool_decay || t.blow_off_decay) << "no neutral spool or blow-off figure";
    EXPECT_TRUE(t.option_levels);
    EXPECT_EQ(t.layer_adsr1, 3);
    EXPECT_EQ(RaceSoundTables::from_program({}).layer_adsr1, 3);
    // Filler that is no core must still return normally with nothing found; an exception here
    // would fail the test.
    const Bytes junk(5000, 0xEE);
    EXPECT_FALSE(RaceSoundTables::from_core(junk).gains_found);
}

TEST(RaceSoundTables, IntegerGainsAndTheirAfterfirePairs) {
    test::SoundProgramPlaces at;
    const Bytes program = test::sound_program(integer_program(), &at);
    const RaceSoundTables t = RaceSoundTables::find(program);
    ASSERT_TRUE(t.gains_found);
    EXPECT_FALSE(t.float_layout);
    EXPECT_EQ(t.gains[0][0], 0.0f);
    // The expected value repeats the scaling by 0.01f in float arithmetic, which is why an exact
    // comparison holds.
    EXPECT_EQ(t.gains[1][3], static_cast<float>(3 * 27) * 0.01f);
    EXPECT_EQ(t.gains[4][16], static_cast<float>(3 * 112) * 0.01f);
    // Entry 68 of the list passed in was 204, so the 1.0 shows that the built program carries the
    // marker's 100 there instead.
    EXPECT_EQ(t.gains[2][20], 1.0f); // a 100 of the marker
    ASSERT_TRUE(t.afterfire_found);
    EXPECT_EQ(t.afterfire_steps[0], 10);
    EXPECT_EQ(t.afterfire_steps[15], 48);

    // The pair used is 2 * class + turbo, with the class clamped to 0 to 3, and its bytes count
    // tens of power. Class 0 without turbo has the pair 10 and 20: nothing below 100, 0.25 at 100,
    // 0.5 at 150, and 0.75 from 200 upwards. Class 9 with turbo falls back to class 3, pair 7,
    // which is 24 and 48, so 239 gives 0 and 480 gives 0.75.
    struct Case {
        int power_class;
        bool turbo;
        float power;
        float chance;
    } cases[] = {
        {0, false, 99.0f, 0.0f},   {0, false, 100.0f, 0.25f}, {0, false, 150.0f, 0.5f}, {0, false, 200.0f, 0.75f},
        {0, false, 999.0f, 0.75f}, {-4, false, 100.0f, 0.25f}, {0, true, 120.0f, 0.25f}, {0, true, 240.0f, 0.75f},
        {3, false, 220.0f, 0.25f}, {9, true, 480.0f, 0.75f},  {9, true, 239.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.afterfire_chance(c.power_class, c.turbo, c.power), c.chance) << c.power_class << " " << c.power;
    // NaN compares false with everything, so it has to end at no chance and not slip through to a
    // higher step.
    EXPECT_EQ(t.afterfire_chance(1, false, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(RaceSoundTables, NearMissesOfTheIntegerGainsAreRefused) {
    // Each call builds its own program, so changes never add up. The tables are read after the
    // bytes are gone, so they must hold their own values.
    const auto found = [](const std::function<void(Bytes&, std::size_t)>& change) {
        test::SoundProgramPlaces at;
        Bytes b = test::sound_program(integer_program(), &at);
        change(b, at.gains);
        return RaceSoundTables::find(b);
    };
    // Row 4's last marker value is 99.
    EXPECT_FALSE(found([](Bytes& b, std::size_t g) { b[g + 48 * 4 + 2 * 23] = 99; }).gains_found);
    // One negative value in the 120.
    EXPECT_FALSE(found([](Bytes& b, std::size_t g) { b[g + 11] = 0x80; }).gains_found);
    // An afterfire pair whose first is not below its second keeps the gains only.
    const RaceSoundTables t = found([](Bytes& b, std::size_t g) { b[g - 16 + 6] = 32; });
    EXPECT_TRUE(t.gains_found);
    EXPECT_FALSE(t.afterfire_found);
    EXPECT_EQ(t.afterfire_chance(2, true, 10000.0f), 0.0f);
    // A first value of 0 is refused although it is below its partner, 20.
    const RaceSoundTables zero = found([](Bytes& b, std::size_t g) { b[g - 16] = 0; });
    EXPECT_FALSE(zero.afterfire_found);
    // Moved to an odd place the table is not taken.
    Bytes odd = test::sound_program(integer_program());
    odd.insert(odd.begin(), 0);
    EXPECT_FALSE(RaceSoundTables::find(odd).gains_found);
}

TEST(RaceSoundTables, FloatGainsAreTheFallbackAndSwitchTheLayout) {
    const RaceSoundTables t = RaceSoundTables::find(test::sound_program(float_program()));
    ASSERT_TRUE(t.gains_found);
    EXPECT_TRUE(t.float_layout);
    EXPECT_FALSE(t.option_levels);
    EXPECT_EQ(t.layer_adsr1, 0x1003);
    EXPECT_EQ(t.gains[0][0], 0.25f);
    EXPECT_EQ(t.gains[1][4], 20.25f);
    EXPECT_EQ(t.gains[4][15], 1.0f);
    EXPECT_EQ(t.gains[2][20], 1.0f); // entries 16 to 23 stay 1

    SoundProgram both = float_program();
    // Only the gains are copied, not the afterfire bytes. With both kinds of table present the
    // integer one wins.
    both.gains = integer_program().gains;
    EXPECT_FALSE(RaceSoundTables::find(test::sound_program(both)).float_layout);

    // One broken rule each: a fixed 0 changed, a fixed 1 changed, a gain above the limit, and a 0
    // in row 0, where none is allowed.
    for (const auto& [index, value] : std::vector<std::pair<int, float>>{{18, 0.5f}, {31, 0.5f}, {44, 101.0f}, {7, 0.0f}}) {
        SoundProgram p = float_program();
        p.float_gains[static_cast<std::size_t>(index)] = value;
        EXPECT_FALSE(RaceSoundTables::find(test::sound_program(p)).gains_found) << index;
    }
}

TEST(RaceSoundTables, MicrophonesNeedOneNearAndSomeDifference) {
    SoundProgram p;
    p.mics = mic_floats();
    const RaceSoundTables t = RaceSoundTables::find(test::sound_program(p));
    ASSERT_TRUE(t.mics_found);
    EXPECT_EQ(t.mics[0][1].falloff, 0.25f);
    EXPECT_EQ(t.mics[2][2].falloff, 3.0f);
    EXPECT_EQ(t.mics[1][0].near, 2.0f);

    SoundProgram same = p;
    // Even indices are the falloffs. With all nine equal the block has no difference left and is
    // refused, though its nears still agree.
    for (std::size_t i = 0; i < 18; i += 2) same.mics[i] = 0.5f;
    EXPECT_FALSE(RaceSoundTables::find(test::sound_program(same)).mics_found);
    SoundProgram nears = p;
    nears.mics[9] = 2.5f;
    EXPECT_FALSE(RaceSoundTables::find(test::sound_program(nears)).mics_found);
    SoundProgram loud = p;
    // Float 14 is the falloff of row 2, column 1. The 3.0 in float 16 passes, so the upper limit
    // lies between 3.0 and 4.5.
    loud.mics[14] = 4.5f;
    EXPECT_FALSE(RaceSoundTables::find(test::sound_program(loud)).mics_found);
}

TEST(RaceSoundTables, TuningBytesAfterARunOfRecords) {
    SoundProgram p;
    p.tuning = tuning_bytes();
    const RaceSoundTables t = RaceSoundTables::find(test::sound_program(p));
    ASSERT_TRUE(t.tuning_found);
    EXPECT_FLOAT_EQ(t.road_gain, 1.2f * 0.03f * 0.03f);
    EXPECT_FLOAT_EQ(t.road_speed_low, 10 / 0.36f);
    EXPECT_FLOAT_EQ(t.road_speed_high, 60 / 0.36f);
    EXPECT_EQ(t.road_pitch_low, 1500.0f);
    EXPECT_EQ(t.road_pitch_high, 4000.0f);
    EXPECT_FLOAT_EQ(t.road_cap, 0.8f);
    EXPECT_FLOAT_EQ(t.cabin_gain, 1.2f * 0.025f * 0.025f);
    EXPECT_FLOAT_EQ(t.cabin_pitch_low, 0.8f);
    EXPECT_FLOAT_EQ(t.cabin_pitch_high, 1.2f);
    EXPECT_FLOAT_EQ(t.cabin_cap, 0.7f);
    EXPECT_FLOAT_EQ(t.skid_level_low, 0.4f);
    EXPECT_FLOAT_EQ(t.skid_level_high, 0.9f);
    EXPECT_FLOAT_EQ(t.skid_scale, 0.5f);
    EXPECT_FLOAT_EQ(t.skid_pitch_high, 1.4f);
    EXPECT_FLOAT_EQ(t.skid_cap, 0.9f);
    EXPECT_FLOAT_EQ(t.whine_level_high, 0.8f);
    EXPECT_FLOAT_EQ(t.whine_speed, 49.0f);
    EXPECT_FLOAT_EQ(t.whine_pitch_base, 1.0f);
    EXPECT_FLOAT_EQ(t.whine_pitch_slope, 2.0f * 30 / (10000 * 3.14159265f));
    EXPECT_FLOAT_EQ(t.engine_scale, 0.64f);
    EXPECT_FLOAT_EQ(t.exhaust_scale, 0.32f);
    EXPECT_FLOAT_EQ(t.clash_scale, 1.5f);
    // This must stop the test on failure, because the next two checks dereference both values.
    ASSERT_TRUE(t.spool_decay && t.blow_off_decay);
    EXPECT_EQ(*t.spool_decay, 97 / 100.0f);
    EXPECT_EQ(*t.blow_off_decay, 9 / 10.0f);

    // Byte 2 may not be 0. The others break the order of a low and high pair: byte 16 reaches byte
    // 17's 60, byte 19 drops below byte 18's 15, byte 23 reaches byte 24's 90, and byte 9 reaches
    // byte 10's 80.
    const std::pair<int, int> refusals[] = {{2, 0}, {16, 60}, {19, 14}, {23, 90}, {9, 80}};
    for (auto [index, value] : refusals) {
        SoundProgram bad = p;
        bad.tuning[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        EXPECT_FALSE(RaceSoundTables::find(test::sound_program(bad)).tuning_found) << index;
    }
    // Breaking the first record leaves a run of eight: too short.
    test::SoundProgramPlaces at;
    Bytes b = test::sound_program(p, &at);
    // Records are 40 bytes long and nine of them stand directly before the tuning bytes, so this
    // offset falls in the first one.
    b[at.tuning - 9 * 40 + 1] = 5;
    EXPECT_FALSE(RaceSoundTables::find(b).tuning_found);
    // A run followed by 41 bytes holds no tuning values, and no spool or blow-off figure.
    Bytes cut = test::sound_program(p, &at);
    cut.resize(at.tuning + 41);
    const RaceSoundTables short_tail = RaceSoundTables::find(cut);
    EXPECT_FALSE(short_tail.tuning_found);
    EXPECT_FALSE(short_tail.spool_decay || short_tail.blow_off_decay);
    EXPECT_EQ(short_tail.road_pitch_low, 2500.0f);
    // The last tuning byte was 0 anyway, so this restores the block exactly, and length alone
    // decided the refusal above.
    cut.push_back(0);
    EXPECT_TRUE(RaceSoundTables::find(cut).tuning_found) << "42 bytes are enough";
}

TEST(RaceSoundTables, TheFourSearchesAreIndependent) {
    SoundProgram p = integer_program();
    p.mics = mic_floats();
    p.tuning = tuning_bytes();
    // All the blocks share one program here, so no search may stop at, or be misled by, another's
    // block.
    const RaceSoundTables t = RaceSoundTables::from_program(test::sound_program(p));
    EXPECT_TRUE(t.gains_found && t.afterfire_found && t.mics_found && t.tuning_found);
    SoundProgram only_mics;
    only_mics.mics = mic_floats();
    const RaceSoundTables m = RaceSoundTables::find(test::sound_program(only_mics));
    EXPECT_TRUE(m.mics_found);
    EXPECT_FALSE(m.gains_found || m.tuning_found);
    expect_flat_gains(m);
}

} // namespace
} // namespace kelv::audio
