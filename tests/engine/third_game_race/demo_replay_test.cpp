/*
 * Checks the reading of recorded demonstration files and their conversion into a race record. Most
 * tests describe a file with Vx2kDemo or a list of channel values, let the encoder write it, parse
 * it and compare the frames and fields. Later tests hand the parsed replay to demo_record with an
 * event and a database and check start type, entry, pads and length. Limits are tried on both
 * sides, and a separate Python writer checks that reader and encoder do not merely share one
 * mistake.
 */
#include "engine/third_game_race/demo_replay.h"

#include "engine/base/fnv1a.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_race/exact_setup.h"
#include "tests/support/new_counter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vx2k_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

namespace {

using kelv::test::DemoChannels;
using kelv::test::Vx2kDemo;
using torv::race::DemoReplay;

// Puts a frame into the order of the encoder's nine channels. Steering is at index 3, accel at 5
// and brake at 6; the tests that fill DemoChannels by position rely on this order.
std::vector<std::int32_t> channels_of(const torv::race::DemoFrame& f) {
    return {f.flags(), f.kind(), f.shift(), f.steer(), f.unused(), f.accel(), f.brake(), f.reverse(), f.handbrake()};
}

std::vector<std::int32_t> as_vector(const DemoChannels& c) { return {c.begin(), c.end()}; }

DemoChannels steer_only(std::int32_t steer) { return {0, 0, 0, steer, 0, 0, 0, 0, 0}; }

// The file is kept as a function, so it is built when its case runs, under the trace that names
// the case.
struct Refusal {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    const char* message;
};

// A small valid file from which the refusal cases start. Each case spoils one thing, so the
// message can be tied to that part.
Vx2kDemo two_frames() {
    Vx2kDemo d;
    d.stream = kelv::test::encode_demo_frames({steer_only(100), steer_only(200)}).bytes();
    d.frames = 2;
    return d;
}

// Applies the change before the file is written, so the altered field goes through the same
// encoding as the rest. Damage to the finished bytes, such as the offset case, is done on the
// result instead.
std::vector<std::uint8_t> with(std::function<void(Vx2kDemo&)> change) {
    Vx2kDemo d = two_frames();
    change(d);
    return kelv::test::vx2k_file(d);
}

// The numbers sit close to the limits: offset 15 where the body starts at 16, a body of 6443 bytes
// where 6444 is the least, and a length of 6445 for a body of 6444. The messages are compared in
// full, so the order of the checks matters too: a file failing an early check must not get a later
// check's message.
TEST(DemoReplay, RefusesEachBrokenPartWithItsMessage) {
    const std::vector<Refusal> cases{
        {"63 bytes", [] { return std::vector<std::uint8_t>(63, 0xFF); }, "too small"},
        {"offset 15", [] { return with([](Vx2kDemo& d) { d.body_offset = 15; }); }, "bad envelope"},
        {"body past the end", [] { return with([](Vx2kDemo& d) { d.body_length = 6445; }); }, "bad envelope"},
        {"offset past the file",
         [] {
             auto f = kelv::test::vx2k_file(two_frames());
             f[0] = 0xFF;
             f[1] = 0xFF;
             return f;
         },
         "bad envelope"},
        {"not complemented", [] { return with([](Vx2kDemo& d) { d.complement = false; }); }, "not a version-3 VX2K replay"},
        {"6443-byte body", [] { return with([](Vx2kDemo& d) { d.body_size = 6443; }); }, "not a version-3 VX2K replay"},
        {"version 2", [] { return with([](Vx2kDemo& d) { d.version = 2; }); }, "not a version-3 VX2K replay"},
        {"other magic", [] { return with([](Vx2kDemo& d) { d.magic = "VX2J"; }); }, "not a version-3 VX2K replay"},
        {"recorder mode 1", [] { return with([](Vx2kDemo& d) { d.recorder_mode = 1; }); },
         "recorder mode is not a single input stream"},
        {"L 7", [] { return with([](Vx2kDemo& d) { d.stream_length = 7; }); }, "bad stream length"},
        {"L rounded up past the body",
         [] {
             return with([](Vx2kDemo& d) {
                 d.body_size = 6444;
                 d.stream = {};
                 d.stream_length = 13; // 6432 + 16 > 6444
             });
         },
         "bad stream length"},
        {"1,048,578 frames", [] { return with([](Vx2kDemo& d) { d.frame_count = 1048578; }); }, "too many frames"},
        {"4,294,967,295 frames", [] { return with([](Vx2kDemo& d) { d.frame_count = 0xFFFFFFFFu; }); },
         "too many frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(DemoReplay::parse(c.file(), &error).has_value());
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(DemoReplay::parse(c.file()).has_value()); // no message asked for
    }
}

TEST(DemoReplay, AHugeFrameCountAllocatesNothing) {
    const auto file = with([](Vx2kDemo& d) { d.frame_count = 0xFFFFFFFFu; });
    std::string error;
    // Room for the message is reserved before counting, so that writing it does not show up as an
    // allocation. The file is also built beforehand.
    error.reserve(64);
    const long long before = kelv::test::new_count();
    EXPECT_FALSE(DemoReplay::parse(file, &error).has_value());
    // The frame count comes from the file and could ask for over four thousand million frames. It
    // has to be refused before storage is sized from it.
    EXPECT_EQ(kelv::test::new_count(), before);
    EXPECT_EQ(error, "too many frames");
}

TEST(DemoReplay, StreamLengthExactlyAtTheBodyEndIsAccepted) {
    const auto file = with([](Vx2kDemo& d) {
        // Four bytes more than the refused case with the same length 13: the rounded stream now
        // ends exactly with the body, and the comparison must let equality through.
        d.body_size = 6448;
        d.stream_length = 13; // rounds up to 16: 6432 + 16 == 6448
    });
    std::string error;
    const auto replay = DemoReplay::parse(file, &error);
    ASSERT_TRUE(replay.has_value()) << error;
    EXPECT_EQ(replay->frames.size(), 2u);
}

TEST(DemoReplay, ReadsTheRecordedCarsFields) {
    Vx2kDemo d = two_frames();
    d.header_value = 0x11223344;
    // Multiples of 7 wrap within a byte and give 256 different values before they repeat, so a
    // shifted or swapped part of the record would be noticed.
    for (std::size_t i = 0; i < d.car_record.size(); ++i) d.car_record[i] = static_cast<std::uint8_t>(i * 7);
    d.condition = {1, 2, 3, 4, 5, 6, 7, 0xC0000000u};
    d.value_a = 99;
    d.grid_slot = 5;
    d.pedal_style = 2;
    d.spec_option = 9;
    d.wheel_type = -3;
    d.entry_flag_a = 7;
    d.entry_flag_b = 0;
    const auto r = DemoReplay::parse(kelv::test::vx2k_file(d));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->header_value, 0x11223344u);
    EXPECT_EQ(r->car_record, d.car_record);
    EXPECT_EQ(r->condition, d.condition);
    EXPECT_EQ(r->value_a, 99u);
    EXPECT_EQ(r->grid_slot, 5u);
    EXPECT_EQ(r->pedal_style, 2);
    EXPECT_FALSE(r->alt_pedals);
    EXPECT_EQ(r->spec_option, 9);
    EXPECT_EQ(r->wheel_type, -3);
    // The file holds 7 and 0 here; the replay keeps the flags as truth values, so a nonzero byte
    // reads as true.
    EXPECT_TRUE(r->entry_flag_a);
    EXPECT_FALSE(r->entry_flag_b);

    d.pedal_style = 0;
    // Style 0 selects the alternative pedals, while style 2 above does not.
    EXPECT_TRUE(DemoReplay::parse(kelv::test::vx2k_file(d))->alt_pedals);
}

TEST(DemoReplay, SteeringIsPredictedBeforeAnyChangeSet) {
    struct Case {
        std::int32_t first, second, predicted;
    };
    // The prediction goes on by the last change: after 2000 and 3000 comes 4000. It is held to
    // 4096 either way, so 1500 and 3500 give 4096 and not 5500. Steering of 15 or less is simply
    // repeated, which is why 10 and 15 give 15 and not 20.
    for (const Case c : {Case{2000, 3000, 4000}, Case{1500, 3500, 4096}, Case{-1500, -3500, -4096}, Case{10, 15, 15}}) {
        SCOPED_TRACE(c.second);
        // Two change sets, the second with a run of 2: the third frame is the prediction alone.
        kelv::test::Vx2kBits bits;
        bits.change_set(2, steer_only(c.first), 1);
        // A change set stores the distance from the prediction, not from the last frame. After a
        // first value of 2000 the prediction is 4000, so 3000 is written as -1000; after 10 it is
        // 10, so 15 is written as 5.
        bits.change_set(2, steer_only(c.second - (std::abs(c.first) > 15 ? 2 * c.first : c.first)), 2);
        Vx2kDemo d;
        d.stream = bits.bytes();
        d.frames = 3;
        const auto r = DemoReplay::parse(kelv::test::vx2k_file(d));
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->frames.size(), 3u);
        EXPECT_EQ(r->frames[0].steer(), c.first);
        EXPECT_EQ(r->frames[1].steer(), c.second);
        EXPECT_EQ(r->frames[2].steer(), c.predicted);
    }
}

TEST(DemoReplay, RandomFramesComeBackAsEncoded) {
    std::mt19937 rng(322);
    std::vector<DemoChannels> frames;
    DemoChannels c{};
    for (int j = 0; j < 3000; ++j) {
        // One channel changes in about a third of the rounds and the others carry on, so the
        // stream contains both runs of equal frames and separate changes.
        if (rng() % 3 == 0) {
            const auto k = rng() % 9;
            // Channels 0 and 1 are unsigned bytes and channel 2 a signed byte, so their draws stay
            // in 0 to 255 and -128 to 127. The remaining ones are wider and are drawn up to 20000
            // either way.
            std::uniform_int_distribution<std::int32_t> value(k <= 1 ? 0 : k == 2 ? -128 : -20000,
                                                              k <= 1 ? 255 : k == 2 ? 127 : 20000);
            c[k] = value(rng);
        }
        // Steering gets extra draws within 4096, the range of the prediction, so that its linear
        // part is used often and not just its limits.
        if (rng() % 5 == 0) c[3] = std::uniform_int_distribution<std::int32_t>(-4096, 4096)(rng);
        frames.push_back(c);
    }
    const auto r = DemoReplay::parse(kelv::test::vx2k_file(frames));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->frames.size(), frames.size());
    for (std::size_t j = 0; j < frames.size(); ++j) ASSERT_EQ(channels_of(r->frames[j]), as_vector(frames[j])) << j;
}

TEST(DemoReplay, OneFrameCountGivesNoFramesAndNeutralSteps) {
    Vx2kDemo d;
    // The stored count is one more than the number of frames, so a count of 1 is a valid file with
    // nothing in it.
    d.frames = 0; // frame count 1
    const auto r = DemoReplay::parse(kelv::test::vx2k_file(d));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->frames.empty());
    // Frame 0 is already past the end here. Reading there gives an empty pad and neutral inputs
    // instead of an error, so a caller may step beyond the recording.
    EXPECT_TRUE(r->pad_frame(0).empty());
    EXPECT_EQ(r->inputs(0).steer_kind, 3);
    std::array<std::uint8_t, 16> raw;
    // Filled with a pattern first, so the zeros prove that pad_bytes writes all 16 bytes even
    // without a frame.
    raw.fill(0xAA);
    r->pad_bytes(0, raw);
    EXPECT_EQ(raw, (std::array<std::uint8_t, 16>{}));
}

TEST(DemoReplay, GammaCutByTheBodyEndReadsZeros) {
    // One change set (accel +300, brake +10) whose run code is cut after its three ones by the
    // body's end: the missing bits read as 0 and make it 8.
    kelv::test::Vx2kBits bits;
    // The pieces add up to exactly 32 bits: 7 for this code, then 3 + 1 + 9 for accel, 3 + 1 + 5
    // for brake and the 3 ones. Accel 300 is written as 130 above the base 170 in nine bits; brake
    // 10 is the base of its class, so its five bits are zero.
    bits.gamma(4 + 8 + 1);
    bits.bits(3, 4);
    bits.bit(0);
    bits.bits(9, 300 - 170);
    bits.bits(3, 2);
    bits.bit(0);
    bits.bits(5, 0);
    bits.bits(3, 0b111);
    ASSERT_EQ(bits.bit_count(), 32u);
    Vx2kDemo d;
    d.stream = bits.bytes();
    // The run of 8 is longer than the five frames asked for. It must end with the frame count, and
    // the same pedals then fill all five.
    d.frames = 5;
    const auto file = kelv::test::vx2k_file(d);
    ASSERT_EQ(file.size(), 16u + 6444u); // the stream's last bit is the body's last
    const auto r = DemoReplay::parse(file);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->frames.size(), 5u);
    for (const auto& f : r->frames) {
        EXPECT_EQ(f.accel(), 300);
        EXPECT_EQ(f.brake(), 10);
        EXPECT_EQ(f.steer(), 0);
    }
}

TEST(DemoReplay, FramesReadAsPadFramesRawBytesAndInputs) {
    // The values are picked to show the conversions: negative numbers, a steering value at its
    // limit, a brake beyond 4096 and a marked unused word.
    const DemoChannels c{0x1F, 4, -1, -4096, 0x1234, 2048, 6000, 77, -5};
    const auto r = DemoReplay::parse(kelv::test::vx2k_file(std::vector<DemoChannels>{c}));
    ASSERT_TRUE(r.has_value());
    const auto p = r->pad_frame(0);
    EXPECT_EQ(p.present, 0x1F);
    EXPECT_EQ(p.steer_kind, 4);
    // The signed shift -1 becomes the byte 255, and the handbrake value -5 below becomes the
    // 16-bit 0xFFFB. The pad frame keeps the bits and drops the sign.
    EXPECT_EQ(p.shift, 255);
    EXPECT_EQ(p.steer, -4096);
    EXPECT_EQ(p.cross, 2048);
    EXPECT_EQ(p.square, 6000);
    EXPECT_EQ(p.triangle, 77);
    EXPECT_EQ(p.circle, 0xFFFB);

    std::array<std::uint8_t, 16> raw{};
    r->pad_bytes(0, raw);
    // Words are stored low byte first: steering -4096 is 0xF000 and gives 00 F0, accel 2048 is
    // 0x0800 and gives 00 08, brake 6000 is 0x1770 and gives 70 17. Byte 3 stays zero.
    EXPECT_EQ(raw, (std::array<std::uint8_t, 16>{0x1F, 4, 0xFF, 0, 0x00, 0xF0, 0x34, 0x12, 0x00, 0x08, 0x70, 0x17, 77, 0,
                                                 0xFB, 0xFF}));
    // The raw bytes and the pad frame agree on everything but the unused word.
    raw[6] = raw[7] = 0;
    EXPECT_EQ(torv::sim::exact::pad_of(raw), p);

    const auto in = r->inputs(0);
    EXPECT_EQ(in.steer_kind, 4);
    EXPECT_FLOAT_EQ(in.steer, -1.0f);
    EXPECT_FLOAT_EQ(in.throttle, 0.5f);
    // 6000 / 4096 is about 1.46 and is cut to 1. The negative handbrake value counts as released.
    EXPECT_FLOAT_EQ(in.brake, 1.0f);
    EXPECT_FALSE(in.shift_up);
    EXPECT_TRUE(in.shift_down);
    EXPECT_FALSE(in.handbrake);
    EXPECT_EQ(in.alt_pedals, 1);
}

TEST(DemoReplay, InputsClampAndKeepTheRecordedSign) {
    struct Case {
        std::int32_t steer, accel, brake, shift;
        float want_steer, want_throttle, want_brake;
        bool up, down;
    };
    // Values are divided by 4096 and then limited: steering to -1 to 1, pedals to 0 to 1. So -8192
    // gives -1, accel -100 gives 0, and 3072 gives 0.75. For the shift the sign decides, so -3 is
    // one shift down. The quotients are exact in binary, which allows EXPECT_EQ on floats.
    for (const Case c : {Case{-8192, -100, 0, 1, -1.0f, 0.0f, 0.0f, true, false},
                         Case{8192, 8192, -8192, 0, 1.0f, 1.0f, 0.0f, false, false},
                         Case{1024, 1024, 3072, -3, 0.25f, 0.25f, 0.75f, false, true}}) {
        SCOPED_TRACE(c.steer);
        const DemoChannels ch{0, 2, c.shift, c.steer, 0, c.accel, c.brake, 0, 0};
        // Steering beyond 4096 is out of the prediction's range: put it in the first frame.
        const auto r = DemoReplay::parse(kelv::test::vx2k_file(std::vector<DemoChannels>{ch}));
        ASSERT_TRUE(r.has_value());
        const auto in = r->inputs(0);
        EXPECT_EQ(in.steer, c.want_steer);
        EXPECT_EQ(in.throttle, c.want_throttle);
        EXPECT_EQ(in.brake, c.want_brake);
        EXPECT_EQ(in.shift_up, c.up);
        EXPECT_EQ(in.shift_down, c.down);
    }
}

TEST(DemoReplay, ConductorOfALabel) {
    using torv::sim::exact::Conductor;
    EXPECT_EQ(torv::race::demo_conductor("L05"), Conductor::licence);
    // Pins the enumerator's number as well, so that reordering the enumeration is noticed here.
    EXPECT_EQ(static_cast<int>(torv::race::demo_conductor("L05")), 2);
    // The test for the licence letter minds the case: a small l, another letter or an empty label
    // all give a time trial.
    EXPECT_EQ(torv::race::demo_conductor("l05"), Conductor::time_trial);
    EXPECT_EQ(torv::race::demo_conductor("R01"), Conductor::time_trial);
    EXPECT_EQ(torv::race::demo_conductor(""), Conductor::time_trial);
}

torv::data::Event demo_event(std::size_t size, std::uint8_t config0, std::uint8_t byte499) {
    torv::data::Event e;
    e.label = "L05";
    e.course = "c_test";
    // Bytes that lie beyond the asked size are left out instead of growing the record, so the
    // short-record tests get records that are really short.
    e.record.assign(size, 0);
    if (size > 408) e.record[408] = config0; // configuration byte 0
    if (size > 499) e.record[499] = byte499;
    return e;
}

TEST(DemoReplay, StartTypeOfADemonstrationRace) {
    using torv::sim::exact::Conductor;
    struct Case {
        const char* name;
        std::size_t size;
        std::uint8_t config0;
        Conductor conductor;
        std::int32_t want;
    };
    // The time trial and free run rows give the rolling start 3, and free practice gives -1. A
    // licence takes the type from byte 499, here 4, unless configuration byte 0 is set, which
    // gives -1. Licence records too short for byte 499 fall back to 2; the 451-byte one does so
    // although its configuration byte is present and set, so the length is tested first.
    const std::vector<Case> cases{
        {"time trial", 512, 1, Conductor::time_trial, 3},
        {"free run", 512, 1, Conductor::free_run, 3},
        {"free practice", 512, 0, Conductor::free_practice, -1},
        {"configured licence", 512, 1, Conductor::licence, -1},
        {"unconfigured licence", 512, 0, Conductor::licence, 4},
        {"short record", 480, 0, Conductor::licence, 2},
        {"record under 452 bytes", 451, 1, Conductor::licence, 2},
        {"empty record", 0, 0, Conductor::battle_link, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(torv::race::demo_start_type(demo_event(c.size, c.config0, 4), c.conductor), c.want);
    }
}

DemoReplay parsed(const std::vector<DemoChannels>& frames) {
    auto r = DemoReplay::parse(kelv::test::vx2k_file(frames));
    EXPECT_TRUE(r.has_value());
    // A failed parse is reported above and then replaced by an empty replay, so that the caller
    // does not read an empty optional.
    return r.value_or(DemoReplay{});
}

TEST(DemoReplay, RecordOfADemonstration) {
    Vx2kDemo d;
    std::vector<DemoChannels> frames{{1, 2, 0, 300, 0, 4000, 0, 0, 0}, {0, 2, 1, 600, 0, 4000, 9, 0, 0}};
    d.stream = kelv::test::encode_demo_frames(frames).bytes();
    d.frames = 2;
    for (std::size_t i = 0; i < 8; ++i) d.car_record[i] = static_cast<std::uint8_t>(0x10 + i);
    d.condition = {0x3F800000u, 2, 3, 4, 5, 6, 7, 8};
    d.grid_slot = 3;
    d.pedal_style = 1;
    d.spec_option = 5;
    d.wheel_type = -2;
    d.entry_flag_a = 1;
    const auto replay = DemoReplay::parse(kelv::test::vx2k_file(d));
    ASSERT_TRUE(replay.has_value());

    auto event = demo_event(512, 0, 2);
    event.record[498] = 7;
    // Minutes, seconds and milliseconds of the three limits. 1:02.345 becomes 60000 + 2000 + 345 =
    // 62345, and ten minutes become 600000.
    const std::array<std::array<int, 3>, 3> times{{{1, 2, 345}, {0, 59, 999}, {10, 0, 0}}};
    for (std::size_t i = 0; i < 3; ++i) {
        event.record[452 + 4 * i] = static_cast<std::uint8_t>(times[i][0]);
        event.record[453 + 4 * i] = static_cast<std::uint8_t>(times[i][1]);
        // The milliseconds take two bytes, low one first: 345 is 0x159, stored as 0x59 and 0x01.
        event.record[454 + 4 * i] = static_cast<std::uint8_t>(times[i][2]);
        event.record[455 + 4 * i] = static_cast<std::uint8_t>(times[i][2] >> 8);
    }
    torv::data::CarDatabase database;
    std::string error;
    // The 120 asks for that many frames after the recording. The database is empty, so the course
    // is not found; the record must still be made, with category 0.
    const auto rec = torv::race::demo_record(*replay, event, database, 0xABCDEF, 120, &error);
    ASSERT_TRUE(rec.has_value()) << error;

    EXPECT_EQ(rec->licence_limits, (std::array<std::uint32_t, 3>{62345, 59999, 600000}));
    EXPECT_EQ(rec->mode, torv::sim::exact::Conductor::licence);
    EXPECT_EQ(rec->start_type, 2);
    EXPECT_EQ(rec->start_seconds, 7);
    EXPECT_EQ(rec->laps, -1);
    EXPECT_EQ(rec->course_category, 0); // no course row
    EXPECT_EQ(rec->name, "c_test");
    EXPECT_EQ(rec->program_fingerprint, 0xABCDEFu);
    EXPECT_EQ(rec->behaviour, torv::sim::own_behaviour(torv::sim::Program::ntsc_u));
    EXPECT_EQ(rec->effects, 1);
    EXPECT_EQ(rec->ghost_car, -1);

    ASSERT_EQ(rec->entries.size(), 1u);
    const auto& e = rec->entries[0];
    // The car's id is the first eight bytes of the car record read low byte first, so 0x10 to 0x17
    // come out with 0x17 at the top.
    EXPECT_EQ(e.equipment.car, 0x1716151413121110ull);
    EXPECT_EQ(e.record_tag, 1u);
    EXPECT_EQ(e.player, 1);
    EXPECT_EQ(e.grid_slot, 3u);
    EXPECT_EQ(e.pedal_style, 1);
    // The option 5 from the file is reduced to 1 in the entry, although the replay itself keeps
    // the number.
    EXPECT_EQ(e.spec_option, 1);
    EXPECT_EQ(e.wheel_type, -2);
    EXPECT_EQ(e.entry_flag_a, 1);
    EXPECT_EQ(e.entry_flag_b, 0);
    // The condition words are passed on as bit patterns. Converting them as numbers would turn
    // 0x3F800000 into something other than 1.0.
    EXPECT_EQ(e.condition[0].bits, 0x3F800000u);
    EXPECT_EQ(e.condition[7].bits, 8u);
    EXPECT_EQ(e.best_lap, torv::sim::exact::kNoTime);
    EXPECT_EQ(e.driver_address, 0);

    ASSERT_EQ(rec->changes.size(), 1u);
    EXPECT_EQ(rec->changes[0], (torv::sim::exact::RaceChange{.frame = 0, .kind = 5, .car = 0}));
    // Two recorded frames and 120 added ones. The loop below checks that the added ones hold an
    // empty pad and do not repeat the last recorded input.
    EXPECT_EQ(rec->frames, 2u + 120u);
    EXPECT_EQ(rec->pad(0, 0), replay->pad_frame(0));
    EXPECT_EQ(rec->pad(0, 1), replay->pad_frame(1));
    EXPECT_EQ(rec->pad(0, 1).square, 9);
    for (std::uint32_t f = 2; f < rec->frames; ++f) EXPECT_TRUE(rec->pad(0, f).empty()) << f;

    // A race label: a rolling start whatever the configuration says.
    event.label = "R01";
    event.record[408] = 1;
    const auto race = torv::race::demo_record(*replay, event, database, 0, 0);
    ASSERT_TRUE(race.has_value());
    EXPECT_EQ(race->mode, torv::sim::exact::Conductor::time_trial);
    EXPECT_EQ(race->start_type, 3);
    EXPECT_EQ(race->frames, 2u);
}

TEST(DemoReplay, RecordTakesTheCourseCategoryFromTheDatabase) {
    torv::data::CarDatabase database;
    std::vector<std::uint8_t> row(64, 0);
    const std::uint64_t id = torv::db::id_hash("c_test");
    // The row begins with the hash of the course label, low byte first, which is what the lookup
    // by the event's course has to match.
    for (int i = 0; i < 8; ++i) row[i] = static_cast<std::uint8_t>(id >> (8 * i));
    row[8] = 2;
    database.put_record(torv::data::TableId::course, row);
    const auto replay = parsed({steer_only(0)});
    const auto rec = torv::race::demo_record(replay, demo_event(512, 0, 2), database, 0, 0);
    ASSERT_TRUE(rec.has_value());
    // The expected value comes from the same function on the same row, so this test checks that
    // the right row is found, not what the categories mean.
    EXPECT_EQ(rec->course_category, torv::sim::exact::race_course_category(row));
}

TEST(DemoReplay, RecordRefusesShortRecordsAndKeepsUnderTheFrameLimit) {
    torv::data::CarDatabase database;
    auto replay = parsed({steer_only(0)});
    struct Case {
        const char* name;
        std::size_t car, event;
    };
    // Each case is one byte too short on one side: the car record needs 464 bytes, and the event
    // record must reach byte 499, so 500. The other record is long enough, so the shared message
    // can be traced to one of them.
    for (const Case c : {Case{"463-byte car record", 463, 512}, Case{"499-byte event record", 464, 499}}) {
        SCOPED_TRACE(c.name);
        DemoReplay r = replay;
        r.car_record.resize(c.car);
        std::string error;
        EXPECT_FALSE(torv::race::demo_record(r, demo_event(c.event, 0, 2), database, 0, 0, &error).has_value());
        EXPECT_EQ(error, "the demo's car record or its event record is short");
    }
    // One frame plus 0xFFFFFFFF would wrap to 0 in 32 bits. The result has to be the limit, so the
    // sum must not be formed in 32 bits before it is capped.
    const auto rec = torv::race::demo_record(replay, demo_event(512, 0, 2), database, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->frames, torv::race::kMaxDemoFrames);
}

TEST(DemoReplay, MostFramesTheLimitAllows) {
    Vx2kDemo d;
    // The stored count is one more than the frames, so this is the largest that passes; the
    // refusal cases above start from 1,048,578.
    d.frame_count = torv::race::kMaxDemoFrames + 1;
    const auto r = DemoReplay::parse(kelv::test::vx2k_file(d));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->frames.size(), torv::race::kMaxDemoFrames);
}

TEST(DemoReplay, CutOrFlippedFilesGiveAMessage) {
    std::vector<DemoChannels> frames;
    for (int j = 0; j < 40; ++j) frames.push_back({j % 3, 2, 0, 50 * j, 0, 100 * j, 0, 0, 0});
    const auto file = kelv::test::vx2k_file(frames);
    // Cuts the file at every 97th length from zero up, through the envelope, the header and the
    // end. As no proper beginning of the file is a valid replay, each cut must be refused with a
    // message.
    for (std::size_t cut = 0; cut < file.size(); cut += 97) {
        std::string error;
        const auto r = DemoReplay::parse(std::span(file).first(cut), &error);
        EXPECT_FALSE(r.has_value()) << cut;
        EXPECT_FALSE(error.empty()) << cut;
    }
    // The places cover the envelope, the body's header and the region around the stream's start. A
    // flipped bit may still leave a readable file, so the test asks for either a replay or a
    // message and not for a refusal.
    for (std::size_t at : {0, 1, 4, 7, 16 + 4, 16 + 10, 16 + 6428, 16 + 6432, 16 + 6435, 16 + 6436}) {
        auto flipped = file;
        flipped[at] ^= 0x80;
        std::string error;
        const auto r = DemoReplay::parse(flipped, &error);
        EXPECT_TRUE(r.has_value() || !error.empty()) << at;
    }
}

TEST(DemoReplay, OutsideWriterAgrees) {
    // The check needs an interpreter, so it is skipped and not failed on machines without one.
    if (kelv::test::run_command("python3 -c 'import struct' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    kelv::test::TempDir dir;
    const auto file = dir / "demo.vx2k";
    const auto out = dir / "out.txt";
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/vx2k_reference.py";
    // The script writes the demo to the path it is given and prints what it put in; the output is
    // caught in a file and read back below.
    ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' '" + file.string() + "' > '" + out.string() + "'"), 0);

    std::string error;
    const auto r = DemoReplay::parse(kelv::test::read_bytes(file), &error);
    ASSERT_TRUE(r.has_value()) << error;
    EXPECT_EQ(r->grid_slot, 3u);
    std::istringstream lines(kelv::test::read_file(out));
    std::string word;
    std::size_t frame = 0;
    std::vector<std::uint64_t> digests;
    std::vector<std::uint64_t> keys;
    // The output is a row of words, where "frame" is followed by nine numbers and "fnv" and "key"
    // by one hexadecimal number. The order within a kind matters, because digests and keys are
    // compared by position.
    while (lines >> word) {
        if (word == "frame") {
            std::vector<std::int32_t> want(9);
            for (auto& v : want) lines >> v;
            // Stops the test before the access below if the script lists more frames than the
            // reader found.
            ASSERT_LT(frame, r->frames.size());
            EXPECT_EQ(channels_of(r->frames[frame]), want) << frame;
            ++frame;
        } else if (word == "fnv") {
            std::string hex;
            lines >> hex;
            digests.push_back(std::stoull(hex, nullptr, 16));
        } else if (word == "key") {
            std::string hex;
            lines >> hex;
            keys.push_back(std::stoull(hex, nullptr, 16));
        }
    }
    EXPECT_EQ(frame, 5u);
    // Without this a reader that returned extra frames at the end would pass, since the loop looks
    // only at the frames the script printed.
    EXPECT_EQ(frame, r->frames.size());

    std::vector<std::uint8_t> kib(1024);
    // A period of 251 does not divide the usual block sizes, so the bytes differ from one block to
    // the next and a skipped or repeated block changes the digest.
    for (std::size_t i = 0; i < kib.size(); ++i) kib[i] = static_cast<std::uint8_t>(i % 251);
    const std::uint8_t a = 'a';
    constexpr std::uint64_t start = 0x14650fb0739d0383ull;
    ASSERT_EQ(digests.size(), 3u);
    EXPECT_EQ(digests[0], torv::fnv1a64({}, start));
    EXPECT_EQ(digests[1], torv::fnv1a64(std::span(&a, 1), start));
    EXPECT_EQ(digests[2], torv::fnv1a64(kib, start));
    // The digests of no bytes and of one byte must differ, which rules out a function that returns
    // the start value whatever it is given.
    EXPECT_NE(digests[0], digests[1]);

    // The course keys: no bytes, seven bytes (only the padded rest word) and 1,000 bytes.
    std::vector<std::uint8_t> seven, thousand;
    for (std::uint8_t i = 1; i < 8; ++i) seven.push_back(i);
    // 37 is odd, so the formula goes through all 256 byte values before it repeats. The script has
    // to build the same bytes for the keys to agree.
    for (int i = 0; i < 1000; ++i) thousand.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 256));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], torv::race::exact_course_key({}, ""));
    EXPECT_EQ(keys[1], torv::race::exact_course_key(seven, "road"));
    EXPECT_EQ(keys[2], torv::race::exact_course_key(thousand, "fx_strip"));
}

} // namespace
