/*
 * Checks how a finished race becomes a recording and comes back. A block of details for each car
 * at each step is written and applied to decoded states again. Setup, entries and pad records are
 * turned into a recording structure, which is encoded with a program, scrambled into a file, then
 * unscrambled and parsed to the same pads. Small builders supply the inputs, and the tests that
 * encode share one cipher program, made on first use.
 */
#include "game/race/flow/recording.h"

#include "game/sim/session.h"
#include "tests/support/cipher_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelv::race::CarState;
using kelv::race::RecordingSetup;
using kelv::replay::PadRecord;
using Bytes = std::vector<std::uint8_t>;
using Steps = std::vector<std::vector<CarState>>;

// Brake heat encodes its place: step 2, car 1, wheel 3 gives 2 * 10 + 1 + 0.75 = 21.75. This is
// unique up to ten cars, and quarters are exact in a float. The flag bytes follow different
// patterns, so one taken for another shows.
Steps race_steps(std::size_t cars, std::size_t steps) {
    Steps s(steps, std::vector<CarState>(cars));
    for (std::size_t t = 0; t < steps; ++t)
        for (std::size_t c = 0; c < cars; ++c) {
            CarState& state = s[t][c];
            for (std::size_t w = 0; w < 4; ++w) state.wheels[w].brake_heat = static_cast<float>(t * 10 + c) + 0.25f * w;
            state.clutch_engaged = (t + c) % 2;
            state.computer_driven = (t % 3 == 0) ? 1 : 0;
            state.flags = (t % 2 == 0) ? 1 : 0; // not carried
        }
    return s;
}

// A state is four little-endian floats and one byte: bit 0 is the clutch, bit 1 computer_driven,
// so both set give 3. The NaN's low bit has to survive, so the floats must be carried as raw bits.
TEST(RecordingDetails, SeventeenBytesAState) {
    Steps s = race_steps(1, 1);
    s[0][0].wheels[0].brake_heat = 1.0f;                     // 0x3F800000
    s[0][0].wheels[1].brake_heat = -2.0f;                    // 0xC0000000
    s[0][0].wheels[2].brake_heat = std::bit_cast<float>(0x7FC00001u);
    s[0][0].wheels[3].brake_heat = 0.0f;
    s[0][0].clutch_engaged = 1;
    s[0][0].computer_driven = 1;
    EXPECT_EQ(kelv::race::replay_details(s), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x00, 0xC0,
                                                    0x7F, 0x00, 0x00, 0x00, 0x00, 0x03}));
    // Bit 1 is the held byte alone: the position flags are not carried.
    s[0][0].clutch_engaged = 0;
    s[0][0].computer_driven = 0;
    s[0][0].flags = 1;
    EXPECT_EQ(kelv::race::replay_details(s).back(), 0);
    EXPECT_TRUE(kelv::race::replay_details({}).empty());
}

TEST(RecordingDetails, ThreeCarsOverSixHundredStepsRoundTrip) {
    const Steps source = race_steps(3, 600);
    const Bytes block = kelv::race::replay_details(source);
    ASSERT_EQ(block.size(), 30600u);
    // What decoding leaves: default states with the first flag byte 1.
    const Steps decoded(600, std::vector<CarState>(3));
    Steps applied = decoded;
    kelv::race::apply_details(applied, block);
    for (std::size_t t = 0; t < 600; ++t)
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t w = 0; w < 4; ++w)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(applied[t][c].wheels[w].brake_heat),
                          std::bit_cast<std::uint32_t>(source[t][c].wheels[w].brake_heat));
            EXPECT_EQ(applied[t][c].clutch_engaged, source[t][c].clutch_engaged);
            EXPECT_EQ(applied[t][c].computer_driven, source[t][c].computer_driven);
            EXPECT_EQ(applied[t][c].flags, 0);
        }
    // One byte short, one byte over and empty: a block whose size does not fit the states is
    // ignored whole, without writing the part that would fit. The defaults left in place are
    // clutch 1, computer_driven 0 and a brake heat of 0.
    for (const std::size_t n : {30599u, 30601u, 0u}) {
        Bytes other = block;
        other.resize(n, 0xFF);
        Steps untouched = decoded;
        kelv::race::apply_details(untouched, other);
        for (const auto& step : untouched)
            for (const CarState& c : step) {
                EXPECT_EQ(c.clutch_engaged, 1) << n;
                EXPECT_EQ(c.computer_driven, 0) << n;
                EXPECT_EQ(c.wheels[3].brake_heat, 0.0f) << n;
            }
    }
}

TEST(RecordingDetails, UnevenStepsCountEveryState) {
    Steps s = race_steps(2, 3);
    s[1].resize(1);
    const Bytes block = kelv::race::replay_details(s);
    // 2 + 1 + 2 = 5 states. Nothing in the block says how they are split over the steps, so the
    // target must already have the same shape.
    ASSERT_EQ(block.size(), 5u * 17);
    Steps target(3, std::vector<CarState>(2));
    target[1].resize(1);
    kelv::race::apply_details(target, block);
    EXPECT_EQ(target[2][1].wheels[0].brake_heat, s[2][1].wheels[0].brake_heat);
    // Two cars in each of three steps need 6 * 17 = 102 bytes, so the block of 85 is refused and
    // the heat stays 0 instead of becoming 21.
    Steps even(3, std::vector<CarState>(2));
    kelv::race::apply_details(even, block);
    EXPECT_EQ(even[2][1].wheels[0].brake_heat, 0.0f);
}

// A grid place of -1 means none given. The equipment and setup bytes are derived from it, 99 and
// 49 for -1, 104 and 54 for 4, so that they can be followed into the recording.
kelv::sim::Entry entry(std::int32_t grid, std::int8_t driver) {
    kelv::sim::Entry e;
    e.grid_place = grid;
    e.driver = driver;
    e.equipment.bytes[0] = static_cast<std::uint8_t>(grid + 100);
    e.setup_byte = static_cast<std::uint8_t>(grid + 50);
    e.aid_flags = {false, true, true};
    return e;
}

RecordingSetup setup() {
    RecordingSetup s;
    s.kind = "RaceLicense";
    s.event_key = 0x0000000A00000003ull;
    s.course_key = 0x0000000B00000004ull;
    s.mode = 1;
    s.laps = 3;
    s.arcade_type = 2;
    s.tire_damage = 0;
    s.bvex_record[0].fill(0x11);
    s.bvex_record[1].fill(0x22);
    // More rules than the header takes: 2064 of these 3000 bytes fit. The run time below is also
    // too large for its field; only the low 32 bits are kept, so 0x100000005 becomes 5.
    s.rules.assign(3000, 0x77);
    s.rules[0] = 0x01;
    s.run_ms = 0x100000005ll;
    s.best_lap_ms = -1;
    return s;
}

TEST(MakeRecording, TheHeaderAndTheEntries) {
    std::vector<kelv::sim::Entry> entries = {entry(-1, 0), entry(4, 1), entry(-1, 1)};
    std::array<std::uint8_t, 32> block{};
    block[3] = 9;
    entries[1].condition = block;
    const auto d = kelv::race::make_recording(setup(), entries, {});
    EXPECT_EQ(d.key, 0u);
    EXPECT_EQ(d.version, 0x00040000u);
    EXPECT_EQ(d.mode, 1u);
    EXPECT_EQ(d.kind, "RaceLicense");
    ASSERT_EQ(d.header.size(), 6820u);
    EXPECT_EQ(d.header[327], 0);
    EXPECT_EQ(d.header[328], 0x01);
    EXPECT_EQ(d.header[328 + 2063], 0x77);
    // The rules fill header bytes 328 to 2391; the zeros on both sides show that the copy neither
    // starts early nor runs on with the rest of the 3000.
    EXPECT_EQ(d.header[328 + 2064], 0);
    const Bytes race(d.race.begin(), d.race.end());
    // Index 0 is offset 80 of the recording's layout, so 84, 92 and 108 are indexes 4, 12 and 28;
    // the two B-Vex records follow at indexes 32 and 64.
    Bytes expected(96, 0);
    expected[0] = 3;       // laps at 80
    expected[4] = 2;       // arcade type at 84
    expected[12] = 2;      // the word 2 at 92
    expected[28] = 1;      // the word 1 at 108
    std::fill(expected.begin() + 32, expected.begin() + 64, 0x11);
    std::fill(expected.begin() + 64, expected.begin() + 96, 0x22);
    EXPECT_EQ(race, expected);
    EXPECT_EQ(d.event_key, 0x0000000A00000003ull);
    EXPECT_EQ(d.course_key, 0x0000000B00000004ull);
    EXPECT_EQ(d.run_ms, 5);
    EXPECT_EQ(d.best_lap_ms, -1);
    ASSERT_EQ(d.entries.size(), 3u);
    // Entries without a grid place take their own index, 0 and 2; the 4 given for entry 1 is kept,
    // even though it leaves a gap.
    EXPECT_EQ(d.entries[0].grid, 0);
    EXPECT_EQ(d.entries[1].grid, 4);
    EXPECT_EQ(d.entries[2].grid, 2);
    EXPECT_EQ(d.entries[0].lead_word, 256u);
    EXPECT_EQ(d.entries[1].lead_word, 0u);
    EXPECT_EQ(d.entries[2].lead_word, 0u);
    EXPECT_EQ(d.entries[0].kind_byte, 0);
    EXPECT_EQ(d.entries[1].kind_byte, 2);
    EXPECT_EQ(d.entries[2].kind_byte, 2);
    EXPECT_EQ(d.entries[0].computer, 1);
    EXPECT_EQ(d.entries[1].computer, 0);
    std::array<std::uint8_t, 32> absent{};
    // An entry without a condition gets a block that is zero except for byte 20; a given condition
    // is copied as it is.
    absent[20] = 1;
    EXPECT_EQ(d.entries[0].block, absent);
    EXPECT_EQ(d.entries[1].block, block);
    EXPECT_EQ(d.entries[2].equipment.bytes, entries[2].equipment.bytes);
    EXPECT_EQ(d.entries[2].tail_byte, entries[2].setup_byte);
    EXPECT_EQ(d.entries[2].aids, (std::array<std::uint8_t, 3>{0, 1, 1}));
    ASSERT_EQ(d.recorders.size(), 1u);
    // The count is one more than the number of pads, so a recording without pads still has one
    // recorder with count 1, and 5 pads give 6.
    EXPECT_EQ(d.recorders[0].count, 1u);
    EXPECT_TRUE(d.recorders[0].pads.empty());
    EXPECT_FALSE(d.recorders[0].final);
    EXPECT_TRUE(d.recorders[0].recorder_state.empty());
    EXPECT_EQ(d.tail_word, 0u);
}

TEST(MakeRecording, ArcadeRacesGiveEveryCarKindByteTwo) {
    RecordingSetup s = setup();
    s.kind = "RaceArcadeSingle";
    const std::vector<kelv::sim::Entry> entries = {entry(0, 0), entry(1, 1)};
    const auto d = kelv::race::make_recording(s, entries, {});
    EXPECT_EQ(d.entries[0].kind_byte, 2);
    EXPECT_EQ(d.entries[1].kind_byte, 2);
}

TEST(MakeRecording, PadRecordsBecomeOneRecorder) {
    std::vector<PadRecord> pads(5);
    for (std::size_t i = 0; i < pads.size(); ++i) pads[i].steering = static_cast<std::int16_t>(i * 100);
    const auto d = kelv::race::make_recording(setup(), std::vector<kelv::sim::Entry>{entry(0, 0)}, pads);
    ASSERT_EQ(d.recorders.size(), 1u);
    EXPECT_EQ(d.recorders[0].count, 6u);
    EXPECT_EQ(d.recorders[0].pads, pads);
}

const kelv::sim::Program& program() {
    static const kelv::sim::Program p = [] {
        auto made = kelv::test::cipher_program(1611);
        kelv::test::teach_cipher(made, 1611, 0x3E);
        return made;
    }();
    return p;
}

kelv::save::ScramblerValues scrambler() {
    kelv::save::ScramblerValues v;
    v.multiplier = 1103515245u;
    v.addend = 0x3039;
    for (std::size_t k = 0; k < 5; ++k) v.fractions[k] = {torv::ee::F(0x3F000000u + 0x10000u * k), torv::ee::F(0x3E000000u + 0x20000u * k)};
    return v;
}

TEST(RecordingFile, UnscramblesAsAReplayToTheEncodedRecording) {
    std::vector<PadRecord> pads(300);
    for (std::size_t i = 0; i < pads.size(); ++i) pads[i].throttle = static_cast<std::int16_t>(i < 100 ? 4096 : 0);
    const auto d = kelv::race::make_recording(setup(), std::vector<kelv::sim::Entry>{entry(-1, 0), entry(-1, 1)}, pads);
    const Bytes encoded = d.encode(program());
    ASSERT_FALSE(encoded.empty());
    const Bytes file = kelv::race::recording_file(d, program(), 1700000000u, scrambler());
    // Eight bytes are added and the total is rounded up to a multiple of 64: 100 encoded bytes
    // would give (108 + 63) / 64 * 64 = 128. The unscrambled bytes therefore outnumber the encoded
    // ones, and the padding is cut off before parsing.
    ASSERT_EQ(file.size(), (encoded.size() + 8 + 63) / 64 * 64);
    const auto plain = kelv::save::unscramble(file, 0, 1, scrambler());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), plain->begin()));
    EXPECT_TRUE(std::all_of(plain->begin() + static_cast<std::ptrdiff_t>(encoded.size()), plain->end(),
                            [](std::uint8_t b) { return b == 0; }));
    // The salt is the time given.
    EXPECT_NE(kelv::race::recording_file(d, program(), 1700000001u, scrambler()), file);
    // And it reads back as the recording.
    const auto back = kelv::replay::Demonstration::parse(Bytes(plain->begin(), plain->begin() + static_cast<std::ptrdiff_t>(encoded.size())), program());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recorders[0].pads, pads);
    EXPECT_EQ(back->entries[1].grid, 1);
}

TEST(RecordingFile, EmptyWithoutAMappedProgram) {
    const auto d = kelv::race::make_recording(setup(), std::vector<kelv::sim::Entry>{entry(0, 0)}, {});
    // An empty program gives an empty file, with or without scrambler values, so a caller has to
    // check for emptiness before using the result.
    EXPECT_TRUE(kelv::race::recording_file(d, kelv::sim::Program{}, 5, scrambler()).empty());
    EXPECT_TRUE(kelv::race::recording_file(d, kelv::sim::Program{}, 5).empty());
}

TEST(RecordingFile, WithoutValuesTheWritersSetCodesIt) {
    const auto d = kelv::race::make_recording(setup(), std::vector<kelv::sim::Entry>{entry(-1, 0)}, {});
    const Bytes encoded = d.encode(program());
    ASSERT_FALSE(encoded.empty());
    const Bytes file = kelv::race::recording_file(d, program(), 5);
    const auto plain = kelv::save::unscramble(file, kelv::race::kRecordingCheck, kelv::save::kReplayFile);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), plain->begin()));
    // Byte equality also fixes the salt 5, the check value and the console's values as the
    // defaults, which reading back alone would leave open.
    EXPECT_EQ(file, kelv::save::scramble(encoded, kelv::race::kRecordingCheck, 5, kelv::save::kReplayFile,
                                         kelv::save::console_scrambler_values()));
}

} // namespace
