/*
 * Checks DemoRun, which plays recorded pad records back as car inputs, one per simulation step.
 * The rate comes from the release and the recording's name; at 50 the steps are mapped onto fewer
 * records, and a step that repeats a record delivers no buttons or mail. Runs are built from bare
 * records, from a Demonstration, from a scrambled replay or from a file on a disc image, and the
 * loaders must report the reason for a failure. An input points into its run's records, so the
 * tests also check how long that memory stays valid.
 */
#include "game/race/flow/demo_run.h"

#include "game/disc/disc.h"
#include "tests/support/case_name.h"
#include "tests/support/cipher_fixtures.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace kelv::sim::ai {
namespace {

using replay::PadRecord;

// A record written byte by byte at the places a recording holds them.
PadRecord record_of(std::int8_t buttons, std::int16_t steering, std::int16_t throttle, std::int16_t brake,
                    std::uint32_t word = 0, std::uint8_t command = 0, std::uint8_t value = 0) {
    // The fields are copied to fixed offsets and the 32 bytes then laid over a PadRecord, so the
    // tests depend on the record's memory layout and not on its member names. The word and the two
    // bytes from offset 16 on are the part that DemoRun::mail packs.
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
    // The European tables are needed for 50 in both kinds, but the name is read differently. For a
    // demonstration the cases tell "uk" at the front from "uk" at the end; for a replay the names
    // ending in p give 50, and "uk_replay" stays at 60. An empty name must fall through to 60.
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
    // Values are divided by 4096 and clamped, and steering changes sign: 1024 gives -0.25, and
    // 32767 stops at -1. The pedals have no negative side, so a throttle of -100 gives 0. The
    // button byte counts by its sign alone: above zero sets aux, below zero sets shift_up, zero
    // sets neither.
    for (const Case c : {Case{0, -4096, 4096, 0, 1.0f, 1.0f, 0.0f, 0, 0}, Case{1, 4096, 2048, 1024, -1.0f, 0.5f, 0.25f, 1, 0},
                         Case{-1, 32767, -100, 32767, -1.0f, 0.0f, 1.0f, 0, 1},
                         Case{127, -32768, -32768, -1, 1.0f, 0.0f, 0.0f, 1, 0},
                         Case{-128, 1024, 8192, 4095, -0.25f, 1.0f, 4095.0f / 4096.0f, 0, 1}}) {
        const race::CarInput in = pad_input(record_of(c.buttons, c.steering, c.throttle, c.brake));
        EXPECT_EQ(in.steer, c.steer) << c.steering;
        EXPECT_EQ(in.throttle, c.gas) << c.throttle;
        EXPECT_EQ(in.brake, c.stop) << c.brake;
        EXPECT_EQ(in.aux, c.first) << int(c.buttons);
        EXPECT_EQ(in.shift_up, c.second) << int(c.buttons);
        EXPECT_EQ(in.shift_down, 0);
        EXPECT_EQ(in.reverse, 0);
        // The angle is a quiet NaN. A NaN is unequal even to itself, so the bits are compared and
        // not the float.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(in.steer_angle), 0x7FC00000u);
        EXPECT_EQ(in.computer, 0);
        EXPECT_EQ(in.shift_lockout, 0);
        // A bare pad_input has no stored record to point at; DemoRun::input fills in this pointer.
        EXPECT_EQ(in.pad_bytes, nullptr);
        EXPECT_EQ(in.control, 2);
    }
}

TEST(DemoRun, AtFiftyAStepReadsTheRecordOfItsTimeAndRepeatsDeliverNothing) {
    std::vector<PadRecord> pads;
    for (int i = 0; i < 8; ++i) pads.push_back(record_of(1, static_cast<std::int16_t>(i * 100), 0, 0, 0x1000u + i, 7, 9));
    const DemoRun run("uk", pads, 50);
    // Step s reads record s * 5 / 6, rounded down: step 6 gives 30 / 6 = 5, and step 7 gives 35 /
    // 6, which is 5 again. One step in each six therefore repeats the record before it, here steps
    // 1 and 7.
    const std::size_t want[] = {0, 0, 1, 2, 3, 4, 5, 5, 6, 7};
    for (std::size_t s = 0; s < std::size(want); ++s) {
        EXPECT_EQ(run.record_index(s), want[s]) << s;
        EXPECT_EQ(&run.record(s), &run.pads()[want[s]]) << s;
        const bool repeat = s == 1 || s == 7;
        EXPECT_EQ(run.repeat_step(s), repeat) << s;
        const race::CarInput in = run.input(s);
        // On a repeat the button is dropped, so one recorded press does not act twice, while
        // steering and the record pointer below still follow the record.
        EXPECT_EQ(in.aux, repeat ? 0 : 1) << s;
        EXPECT_EQ(in.steer, -static_cast<float>(want[s] * 100) / 4096.0f) << s;
        EXPECT_EQ(in.pad_bytes, reinterpret_cast<const std::uint8_t*>(&run.pads()[want[s]])) << s;
        // Each record's word is nonzero, so a mail of 0 can only come from the repeat rule.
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
    const DemoRun run("x", {record_of(0, 0, 0, 0, 0xFEDCBA98u, 0xA5, 0x5A)}, 60);
    EXPECT_EQ(run.mail(0), 0x5AA5FEDCBA98ull);
}

TEST(DemoRun, StepsPastTheRecordsReadZeros) {
    for (const std::vector<PadRecord>& pads : {std::vector<PadRecord>{}, std::vector<PadRecord>{record_of(1, 4096, 4096, 4096, 5, 1, 1)}}) {
        for (int rate : {50, 60}) {
            const DemoRun run("x", pads, rate);
            // Step 2 lies past a single record at both rates: at 50 it maps to record 1, while
            // step 1 would still read record 0. The two largest steps check that the mapping does
            // not wrap back into the records.
            for (std::size_t step : {std::size_t{2}, std::size_t{1000}, std::numeric_limits<std::size_t>::max(),
                                     std::numeric_limits<std::size_t>::max() - 1}) {
                EXPECT_EQ(run.record(step), PadRecord{}) << step;
                EXPECT_EQ(run.mail(step), 0u) << step;
                const race::CarInput in = run.input(step);
                EXPECT_EQ(in.steer, 0.0f);
                EXPECT_EQ(in.throttle, 0.0f);
                // Even past the end the pointer leads to 32 readable zero bytes, so a reader of
                // pad_bytes needs no check for null.
                ASSERT_NE(in.pad_bytes, nullptr);
                for (int i = 0; i < 32; ++i) EXPECT_EQ(in.pad_bytes[i], 0) << i;
            }
        }
    }
}

TEST(DemoRun, HugeStepsMapWithoutOverflow) {
    const DemoRun run("x", {}, 50);
    // Multiplying this step by 5 directly would wrap in std::size_t and give a small index that
    // might name a real record.
    const std::size_t big = std::numeric_limits<std::size_t>::max();
    // step * 5 / 6 taken exactly: 6q + r gives 5q + (5r / 6).
    EXPECT_EQ(run.record_index(big), big / 6 * 5 + big % 6 * 5 / 6);
    EXPECT_EQ(run.record_index(600), 500u);
    EXPECT_EQ(run.record_index(601), 500u);
}

TEST(DemoRun, AnInputStaysValidWhileAnyCopyOfItsRunLives) {
    auto owner = std::make_unique<DemoRun>("x", std::vector<PadRecord>{record_of(0, 0, 0, 0, 0xABCDu)}, 60);
    // The copy shares the records with the original and does not duplicate them. That is why the
    // pointer taken from the original still reads well after reset, and why both runs give the
    // same address.
    const DemoRun copy = *owner;
    const race::CarInput from_original = owner->input(0);
    owner.reset();
    // Read after the run it came from is destroyed (the sanitizers see a dangling read).
    EXPECT_EQ(from_original.pad_bytes[16], 0xCD);
    EXPECT_EQ(from_original.pad_bytes[17], 0xAB);
    EXPECT_EQ(from_original.pad_bytes, copy.input(0).pad_bytes);
}

constexpr std::uint32_t kSeed = 131;
constexpr std::uint8_t kPattern = 0x3D;
using Bytes = std::vector<std::uint8_t>;

// A mapped program whose cipher pattern is learned, on the tables of the release given.
Program cipher_program(Release release) {
    // The program is built and taught once, on first use; callers get copies in which only the
    // release differs. With the same tables in each copy, a container written under one release
    // can be read under another.
    static const Program base = [] {
        Program made = test::cipher_program(kSeed);
        test::teach_cipher(made, kSeed, kPattern);
        return made;
    }();
    Program p = base;
    p.release = release;
    return p;
}

// The numbers only have to stay the same between writing and reading: replay_file scrambles with
// them, and load_replay has to be handed equal ones to undo it.
save::ScramblerValues scrambler() {
    save::ScramblerValues v;
    v.multiplier = 1103515245u;
    v.addend = 0x3039;
    for (std::size_t k = 0; k < 5; ++k)
        v.fractions[k] = {torv::ee::F(0x3F000000u + 0x10000u * k), torv::ee::F(0x3E000000u + 0x20000u * k)};
    return v;
}

// Two entries with distinct recorded values and a stream of `count` records.
replay::Demonstration demonstration(std::size_t count) {
    replay::Demonstration d;
    for (int i = 0; i < 2; ++i) {
        replay::DemoEntry e;
        for (std::size_t b = 0; b < Equipment::kSheetSize; ++b) e.equipment.bytes[b] = static_cast<std::uint8_t>(b * 7 + i);
        for (std::size_t b = 0; b < e.block.size(); ++b) e.block[b] = static_cast<std::uint8_t>(0xA0 + b + i);
        // The two entries differ in each field that is compared later, except kind_byte, so
        // swapped entries would be noticed. A lead grid of 3 and a second of -2 also cover both
        // signs.
        e.lead_word = i == 0 ? 256 : 0;
        e.grid = i == 0 ? 3 : -2;
        e.computer = i == 0 ? 0 : 5;
        e.tail_byte = static_cast<std::uint8_t>(0x40 + i);
        e.aids = i == 0 ? std::array<std::uint8_t, 3>{0, 1, 2} : std::array<std::uint8_t, 3>{3, 0, 0};
        e.kind_byte = 2;
        d.entries.push_back(e);
    }
    replay::ControlStream stream;
    // The count includes the closing record, so it is one more than the pads.
    stream.count = static_cast<std::uint32_t>(count + 1);
    // Records alternate between the two button signs, and their words start at 1, so record 0
    // already has mail that differs from zero.
    for (std::size_t i = 0; i < count; ++i)
        stream.pads.push_back(record_of(i % 2 ? 1 : -1, static_cast<std::int16_t>(i * 64), static_cast<std::int16_t>(4096 - i),
                                        static_cast<std::int16_t>(i), static_cast<std::uint32_t>(i + 1), 3, 4));
    // A stream carries as many mail bytes as byte 3 says.
    for (PadRecord& r : stream.pads) r.mail_length = 6;
    d.recorders.push_back(stream);
    return d;
}

// Encoding needs a program whose cipher pattern is known, which cipher_program provides; without
// it the result would be empty.
Bytes container_of(const replay::Demonstration& d) { return d.encode(cipher_program(Release::us)); }

// A replay is the same container with scrambling around it, so load_replay has two layers to undo,
// and either can fail with its own message.
Bytes replay_file(const Bytes& container) { return save::scramble(container, 0, 1700000000u, save::kReplayFile, scrambler()); }

TEST(DemoRunLoadReplay, PlaysTheFirstStreamAtTheRateOfItsNameAndRelease) {
    const replay::Demonstration d = demonstration(40);
    const Bytes file = replay_file(container_of(d));
    struct Case {
        Release release;
        const char* name;
        int rate;
    };
    for (const Case c : {Case{Release::europe, "replay_p", 50}, Case{Release::europe, "uk_replay", 60},
                         Case{Release::us, "replay_p", 60}, Case{Release::japan, "p", 60}}) {
        // A load that succeeds must leave the caller's error text alone.
        std::string error = "untouched";
        const auto run = DemoRun::load_replay(file, cipher_program(c.release), c.name, scrambler(), &error);
        ASSERT_TRUE(run) << c.name << ": " << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(run->name(), c.name);
        EXPECT_EQ(run->rate(), c.rate) << c.name;
        EXPECT_EQ(run->pads(), d.recorders[0].pads);
        EXPECT_EQ(run->demonstration().entries.size(), 2u);
        EXPECT_EQ(run->mail(0), 1u | std::uint64_t{3} << 32 | std::uint64_t{4} << 40);
        // At 50, step 12 maps to 12 * 5 / 6 = 10, the record that step 10 reads at 60.
        EXPECT_EQ(run->record(c.rate == 50 ? 12 : 10), d.recorders[0].pads[10]) << c.name;
    }
}

TEST(DemoRunLoadReplay, NamesWhatFails) {
    const Bytes container = container_of(demonstration(3));
    Bytes flipped = replay_file(container);
    flipped[100] ^= 1;
    Bytes junk(128, 0x55);
    Bytes cut = replay_file(container);
    cut.pop_back();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // The first four do not descramble, so they share one message. The last two descramble
    // correctly and are refused by the container parser, whose reason is passed on: 200 bytes of 7
    // claim a header size far beyond the file, and 8 bytes are too few for a header.
    for (const Case& c : {Case{"empty", {}, "not a scrambled replay"}, Case{"junk", junk, "not a scrambled replay"},
                          Case{"a flipped bit", flipped, "not a scrambled replay"},
                          Case{"a short length", cut, "not a scrambled replay"},
                          Case{"scrambled junk", replay_file(Bytes(200, 7)), "bad Serialize header"},
                          Case{"scrambled nothing", replay_file(Bytes(8, 0)), "too small"}}) {
        std::string error;
        EXPECT_FALSE(DemoRun::load_replay(c.bytes, cipher_program(Release::us), "x", scrambler(), &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // The error pointer may be left out, and a failure must then still return quietly.
        EXPECT_FALSE(DemoRun::load_replay(c.bytes, cipher_program(Release::us), "x", scrambler())) << c.what;
    }
    // A program without the cipher's tables gives the parser's reason.
    std::string error;
    EXPECT_FALSE(DemoRun::load_replay(replay_file(container), Program{}, "x", scrambler(), &error));
    EXPECT_EQ(error, "the cipher's tables need the mapped program");
    // Without values the sets in use read it: a file of the writers' set loads, one of other
    // values does not.
    error.clear();
    EXPECT_FALSE(DemoRun::load_replay(replay_file(container), cipher_program(Release::us), "x", &error));
    EXPECT_EQ(error, "not a scrambled replay");
    const Bytes own = save::scramble(container, 0, 1700000000u, save::kReplayFile);
    const auto run = DemoRun::load_replay(own, cipher_program(Release::us), "x", &error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->entries().size(), 2u);
}

TEST(DemoRunEntries, CopyTheRecordedValuesAndNegateTheComputerByte) {
    const replay::Demonstration d = demonstration(1);
    const auto run = DemoRun::load_replay(replay_file(container_of(d)), cipher_program(Release::us), "x", scrambler());
    ASSERT_TRUE(run);
    const std::vector<Entry> entries = run->entries();
    ASSERT_EQ(entries.size(), 2u);
    // A default Entry supplies the expected values of the fields that a recording does not set.
    const Entry fresh;
    for (std::size_t i = 0; i < 2; ++i) {
        const Entry& e = entries[i];
        EXPECT_EQ(e.equipment.bytes, d.entries[i].equipment.bytes) << i;
        ASSERT_TRUE(e.condition) << i;
        EXPECT_EQ(*e.condition, d.entries[i].block) << i;
        EXPECT_EQ(e.grid_place, d.entries[i].grid) << i;
        EXPECT_EQ(e.setup_byte, d.entries[i].tail_byte) << i;
        // Every other field is a new entry's.
        EXPECT_EQ(e.pedal_choice, fresh.pedal_choice);
        EXPECT_EQ(e.pedal_style, fresh.pedal_style);
        EXPECT_EQ(e.start_speed, fresh.start_speed);
        // The default distance is NaN, so it cannot be compared with the fresh entry's value.
        EXPECT_TRUE(std::isnan(e.start_distance));
        EXPECT_FALSE(e.place);
        EXPECT_EQ(e.start_kind, fresh.start_kind);
        EXPECT_FALSE(e.line_start);
        EXPECT_FALSE(e.line_follow);
        EXPECT_EQ(e.fuel_flag, fresh.fuel_flag);
    }
    // The driver is the logical opposite of the computer byte, not its arithmetic negative: 0
    // gives 1, and 5 gives 0.
    EXPECT_EQ(entries[0].driver, 1);
    EXPECT_EQ(entries[1].driver, 0);
    // Any aid byte other than zero counts as on, so the recorded 2 becomes true just as 1 does.
    EXPECT_EQ(entries[0].aid_flags, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(entries[1].aid_flags, (std::array<bool, 3>{true, false, false}));
    // A run made from pad records alone has no entries.
    EXPECT_TRUE(DemoRun("x", std::vector<PadRecord>{}, 60).entries().empty());
}

TEST(DemoRun, ADemonstrationWithoutControlStreamsReadsZeros) {
    replay::Demonstration d = demonstration(5);
    // The entries stay while the streams go, so the run knows its cars but has no record to play.
    // It must behave like a run past its end from step 0 on.
    d.recorders.clear();
    const DemoRun run = DemoRun::from_demonstration("x", d, 50);
    EXPECT_TRUE(run.pads().empty());
    EXPECT_EQ(run.entries().size(), 2u);
    for (std::size_t step : {std::size_t{0}, std::size_t{3}}) {
        EXPECT_EQ(run.record(step), PadRecord{});
        EXPECT_EQ(run.mail(step), 0u);
        ASSERT_NE(run.input(step).pad_bytes, nullptr);
        EXPECT_EQ(run.input(step).pad_bytes[2], 0);
    }
}

TEST(DemoRun, ALoadedRunsInputsOutliveTheRunTheyCameFrom) {
    auto owner = std::make_unique<DemoRun>(DemoRun::from_demonstration("x", demonstration(4), 60));
    const DemoRun copy = *owner;
    const race::CarInput in = owner->input(2);
    owner.reset();
    // Record 2 was given the word i + 1 = 3, and its low byte lies at offset 16.
    EXPECT_EQ(in.pad_bytes[16], 3);
    EXPECT_EQ(in.pad_bytes, copy.input(2).pad_bytes);
    // Copies share one Demonstration as well, so its address is the same from each of them.
    EXPECT_EQ(&copy.demonstration(), &DemoRun(copy).demonstration());
}

TEST(DemoRunLoad, ReadsTheLicenceDemonstrationFromTheGameVolume) {
    // The disc image is built by an external program; without it the test ends here and checks
    // nothing further.
    if (!test::require_program("xorriso")) return;
    test::TempDir dir;
    const replay::Demonstration d = demonstration(12);
    const Bytes container = container_of(d);
    // Files on the volume are plain containers without the replay scrambling. The third is cut to
    // 40 bytes, fewer than the 64 of the container header, so it is found but refused as too
    // small.
    const std::vector<test::GameFile> files = {
        {"replay/license/uk_lic_a1", std::string(container.begin(), container.end()), false},
        {"replay/license/us_lic_a1", std::string(container.begin(), container.end()), false},
        {"replay/license/broken", std::string(container.begin(), container.begin() + 40), false}};
    const auto disc = Disc::open(test::make_game_iso(dir.path() / "demo.iso", test::full_disc(files)).string());
    ASSERT_TRUE(disc);
    struct Case {
        Release release;
        const char* name;
        int rate;
    };
    for (const Case c : {Case{Release::europe, "uk_lic_a1", 50}, Case{Release::europe, "us_lic_a1", 60},
                         Case{Release::us, "uk_lic_a1", 60}}) {
        std::string error;
        const auto run = DemoRun::load(*disc, cipher_program(c.release), c.name, &error);
        ASSERT_TRUE(run) << c.name << ": " << error;
        EXPECT_EQ(run->rate(), c.rate) << c.name;
        EXPECT_EQ(run->pads(), d.recorders[0].pads);
        EXPECT_EQ(run->entries().size(), 2u);
    }
    std::string error;
    EXPECT_FALSE(DemoRun::load(*disc, cipher_program(Release::us), "missing", &error));
    // The message carries the full path, which shows that load puts the directory in front of the
    // given name.
    EXPECT_EQ(error, "no demonstration replay/license/missing");
    EXPECT_FALSE(DemoRun::load(*disc, cipher_program(Release::us), "broken", &error));
    EXPECT_EQ(error, "too small");
    EXPECT_FALSE(DemoRun::load(*disc, cipher_program(Release::us), "missing"));
}

} // namespace
} // namespace kelv::sim::ai
