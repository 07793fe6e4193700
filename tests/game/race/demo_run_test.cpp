/*
 * Pins how recorded pad records become a car's input, one simulation step at a time. Records are
 * put together from raw bytes and given to a run with a rate of 50 or 60. The run maps a step to a
 * record index, and the input, the mail and the repeat check follow from that index. At 50, six
 * steps share five records, so one step in six sees its predecessor's record again and delivers no
 * button or mail. Steps past the end read zeros, and inputs point into storage that copies of the
 * run share.
 */
#include "game/race/demo_run.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelv::sim::ai {
namespace {

using replay::PadRecord;

// A record written byte by byte at the places a recording holds them.
PadRecord record_of(std::int8_t buttons, std::int16_t steering, std::int16_t throttle, std::int16_t brake,
                    std::uint32_t word = 0, std::uint8_t command = 0, std::uint8_t value = 0) {
    // Starts from zeros, so the bytes that no parameter covers are known. The final copy of 32
    // bytes relies on PadRecord having that size and being trivially copyable.
    std::array<std::uint8_t, 32> bytes{};
    bytes[2] = static_cast<std::uint8_t>(buttons);
    std::memcpy(&bytes[4], &steering, 2);
    std::memcpy(&bytes[8], &throttle, 2);
    std::memcpy(&bytes[10], &brake, 2);
    std::memcpy(&bytes[16], &word, 4);
    bytes[20] = command;
    bytes[21] = value;
    PadRecord r;
    std::memcpy(&r, bytes.data(), 32);
    return r;
}

TEST(DemoRate, FiftyOnlyForEuropeanRecordingsOnTheEuropeanTables) {
    struct Case {
        Release release;
        const char* name;
        bool replay;
        int rate;
    };
    // A licence name must begin with "uk", so "lic_uk" gives 60. With the replay flag set,
    // "replayp" gives 50 but "uk_replay" does not. Outside the European release even the matching
    // names give 60.
    for (const Case c : {Case{Release::europe, "uk_lic_a1", false, 50}, Case{Release::europe, "us_lic_a1", false, 60},
                         Case{Release::europe, "lic_uk", false, 60}, Case{Release::us, "uk_lic_a1", false, 60},
                         Case{Release::japan, "uk_lic_a1", false, 60}, Case{Release::europe, "replayp", true, 50},
                         Case{Release::europe, "uk_replay", true, 60}, Case{Release::europe, "", true, 60},
                         Case{Release::europe, "", false, 60}, Case{Release::us, "replayp", true, 60}})
        EXPECT_EQ(demo_rate(c.release, c.name, c.replay), c.rate) << c.name << " " << int(c.release) << " " << c.replay;
}

TEST(PadInput, ScalesClampsAndSetsTheButtons) {
    struct Case {
        std::int8_t buttons;
        std::int16_t steering, throttle, brake;
        float steer, gas, stop;
        std::uint8_t first, second;
    };
    // Steering is divided by -4096 and clamped to -1 to 1, so 1024 gives -0.25. Pedals are divided
    // by 4096 and clamped to 0 to 1, so 2048 gives 0.5 and -100 gives 0. A positive button byte
    // sets aux, a negative one shift_up, and zero neither.
    for (const Case c : {Case{0, -4096, 4096, 0, 1.0f, 1.0f, 0.0f, 0, 0}, Case{1, 4096, 2048, 1024, -1.0f, 0.5f, 0.25f, 1, 0},
                         Case{-1, 32767, -100, 32767, -1.0f, 0.0f, 1.0f, 0, 1},
                         Case{127, -32768, -32768, -1, 1.0f, 0.0f, 0.0f, 1, 0},
                         Case{-128, 1024, 8192, 4095, -0.25f, 1.0f, 4095.0f / 4096.0f, 0, 1}}) {
        const race::CarInput in = pad_input(record_of(c.buttons, c.steering, c.throttle, c.brake));
        // Exact comparison works because dividing these values by 4096, a power of two, loses no
        // bits in a float.
        EXPECT_EQ(in.steer, c.steer) << c.steering;
        EXPECT_EQ(in.throttle, c.gas) << c.throttle;
        EXPECT_EQ(in.brake, c.stop) << c.brake;
        EXPECT_EQ(in.aux, c.first) << int(c.buttons);
        EXPECT_EQ(in.shift_up, c.second) << int(c.buttons);
        EXPECT_EQ(in.shift_down, 0);
        EXPECT_EQ(in.reverse, 0);
        // The expected angle is a quiet NaN, which compares unequal even to itself, so its bits
        // are compared instead.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(in.steer_angle), 0x7FC00000u);
        EXPECT_EQ(in.computer, 0);
        EXPECT_EQ(in.shift_lockout, 0);
        EXPECT_EQ(in.pad_bytes, nullptr);
        EXPECT_EQ(in.control, 2);
    }
}

TEST(DemoRun, AtFiftyAStepReadsTheRecordOfItsTimeAndRepeatsDeliverNothing) {
    std::vector<PadRecord> pads;
    // Steering and word differ from record to record, so each result below reveals which record it
    // came from.
    for (int i = 0; i < 8; ++i) pads.push_back(record_of(1, static_cast<std::int16_t>(i * 100), 0, 0, 0x1000u + i, 7, 9));
    const DemoRun run("uk", pads, 50);
    // The index is step * 5 / 6 rounded down: step 6 gives 30 / 6 = 5 and step 7 gives 35 / 6,
    // again 5.
    const std::size_t want[] = {0, 0, 1, 2, 3, 4, 5, 5, 6, 7};
    for (std::size_t s = 0; s < std::size(want); ++s) {
        EXPECT_EQ(run.record_index(s), want[s]) << s;
        EXPECT_EQ(&run.record(s), &run.pads()[want[s]]) << s;
        const bool repeat = s == 1 || s == 7;
        EXPECT_EQ(run.repeat_step(s), repeat) << s;
        const race::CarInput in = run.input(s);
        // A repeat drops the button but keeps the steering, so one recorded press is not delivered
        // twice while the wheel holds its position.
        EXPECT_EQ(in.aux, repeat ? 0 : 1) << s;
        EXPECT_EQ(in.steer, -static_cast<float>(want[s] * 100) / 4096.0f) << s;
        EXPECT_EQ(in.pad_bytes, reinterpret_cast<const std::uint8_t*>(&run.pads()[want[s]])) << s;
        EXPECT_EQ(run.mail(s), repeat ? 0 : (0x1000u + want[s]) | std::uint64_t{7} << 32 | std::uint64_t{9} << 40) << s;
    }
    const DemoRun sixty("x", pads, 60);
    for (std::size_t s = 0; s < 8; ++s) {
        EXPECT_EQ(sixty.record_index(s), s);
        EXPECT_FALSE(sixty.repeat_step(s));
        EXPECT_NE(sixty.mail(s), 0u);
    }
}

TEST(DemoRun, MailPacksTheWordAndTwoBytes) {
    // The word's top bit is set, so widening it with its sign would spoil the two bytes above. The
    // command lands in bits 32 to 39 and the value in bits 40 to 47.
    const DemoRun run("x", {record_of(0, 0, 0, 0, 0xFEDCBA98u, 0xA5, 0x5A)}, 60);
    EXPECT_EQ(run.mail(0), 0x5AA5FEDCBA98ull);
}

TEST(DemoRun, StepsPastTheRecordsReadZeros) {
    for (const std::vector<PadRecord>& pads : {std::vector<PadRecord>{}, std::vector<PadRecord>{record_of(1, 4096, 4096, 4096, 5, 1, 1)}}) {
        for (int rate : {50, 60}) {
            const DemoRun run("x", pads, rate);
            // Step 2 is the first to lie past a single record at both rates, since at 50 step 1
            // still maps to record 0.
            for (std::size_t step : {std::size_t{2}, std::size_t{1000}, std::numeric_limits<std::size_t>::max(),
                                     std::numeric_limits<std::size_t>::max() - 1}) {
                EXPECT_EQ(run.record(step), PadRecord{}) << step;
                EXPECT_EQ(run.mail(step), 0u) << step;
                const race::CarInput in = run.input(step);
                EXPECT_EQ(in.steer, 0.0f);
                EXPECT_EQ(in.throttle, 0.0f);
                // Even past the end the pointer leads to 32 readable zero bytes, so code that
                // reads an input from a run needs no null check here.
                ASSERT_NE(in.pad_bytes, nullptr);
                for (int i = 0; i < 32; ++i) EXPECT_EQ(in.pad_bytes[i], 0) << i;
            }
        }
    }
}

TEST(DemoRun, HugeStepsMapWithoutOverflow) {
    const DemoRun run("x", {}, 50);
    const std::size_t big = std::numeric_limits<std::size_t>::max();
    // step * 5 / 6 taken exactly: 6q + r gives 5q + (5r / 6).
    EXPECT_EQ(run.record_index(big), big / 6 * 5 + big % 6 * 5 / 6);
    EXPECT_EQ(run.record_index(600), 500u);
    EXPECT_EQ(run.record_index(601), 500u);
}

TEST(DemoRun, AnInputStaysValidWhileAnyCopyOfItsRunLives) {
    // Held by pointer so that the original can be destroyed while its copy lives on.
    auto owner = std::make_unique<DemoRun>("x", std::vector<PadRecord>{record_of(0, 0, 0, 0, 0xABCDu)}, 60);
    const DemoRun copy = *owner;
    const race::CarInput from_original = owner->input(0);
    owner.reset();
    // Read after the run it came from is destroyed (the sanitizers see a dangling read).
    EXPECT_EQ(from_original.pad_bytes[16], 0xCD);
    // The word 0xABCD begins at byte 16 with its low byte first, as on a little-endian machine.
    EXPECT_EQ(from_original.pad_bytes[17], 0xAB);
    // Equal addresses show that copying a run shares its records instead of duplicating them,
    // which is what keeps the earlier input valid.
    EXPECT_EQ(from_original.pad_bytes, copy.input(0).pad_bytes);
}

} // namespace
} // namespace kelv::sim::ai
