/*
 * Checks the replay file format from both sides: values written and read back by the same code,
 * and files made or unpacked by Python's own zlib, so that a mistake shared by writer and reader
 * still shows. A file is a 16-byte header and one zlib stream; the body inside holds texts,
 * entries and fixed-size frames, then tagged sections. Small helpers build bodies by hand for the
 * cases the writer would not produce. The last tests cover the file names, the folder and the log
 * lines of writing.
 */
#include "game/race/flow/replay_file.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "tests/support/format_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kelv::race::CarState;
using kelv::race::ReplayFile;
using kelv::race::replay_tag;
using kelv::test::error_of;
using Bytes = std::vector<std::uint8_t>;

// Builds a state in which most values depend on k, so that a swapped step or car shows up. The
// same float bits go in and come out, which lets the tests compare with exact equality.
CarState sample_state(int k) {
    CarState c;
    const float f = static_cast<float>(k);
    c.position = {f, f + 0.5f, -f};
    c.side = {0, 0, 1};
    c.up = {0, 1, 0};
    c.forward = {1, 0, f};
    c.velocity = {3, 4, 5 + f};
    c.speed = 10 + f;
    c.engine_rpm = 6000 + f;
    // Runs from -1 to 5: k = 0 gives -1 and k = 13 gives 6 - 1 = 5, so the negative gear is stored
    // too.
    c.gear = k % 7 - 1;
    c.throttle = 0.25f;
    c.brake = 0.5f;
    c.steering = -0.75f;
    // Taken from different bits of k, so the two flags vary independently: k = 1 sets only
    // braking, k = 2 only no_gear.
    c.braking = k & 1;
    c.no_gear = (k >> 1) & 1;
    c.landed = 1;
    c.layout_wheels = 0;
    for (int w = 0; w < 4; ++w) {
        auto& wh = c.wheels[static_cast<std::size_t>(w)];
        wh.position = {f + w, 1, 2};
        wh.steer = 0.1f * w;
        wh.spin_angle = 1.5f;
        wh.spin_rate = 30;
        wh.travel = 0.01f;
        wh.slip = 0.5f;
        wh.contact = 1;
        wh.surface_flags = static_cast<std::uint8_t>(w);
        wh.surface = static_cast<std::uint8_t>(k + w);
    }
    c.distance = 123.5f + f;
    c.crossings = k % 3;
    c.road_level = 0.125f;
    c.road_kind = 2;
    c.road_index = k % 2 == 0 ? -1 : 1;
    // Differs from step to step on purpose. The file keeps one height for each car, and the round
    // trip shows which step it comes from.
    c.ride_height = 0.3f + f;
    return c;
}

ReplayFile sample() {
    ReplayFile f;
    f.course = "r01";
    f.sequence = "single_race";
    f.event = "ev-1";
    f.laps = 3;
    f.entries = {{"car_a", 2}, {"car_b", 7}};
    // The second car is ten ahead of the first, so no state repeats: steps 0 to 4 use k = 0 to 4
    // and 10 to 14.
    for (int s = 0; s < 5; ++s) f.steps.push_back({sample_state(s), sample_state(s + 10)});
    f.title = "my run";
    f.mode = "ARCADE_SINGLE_RACE";
    f.test_number = 4;
    f.run_ms = 65432;
    f.bvex = true;
    // A picture is written only at 64 x 64, which is 4096 pixels. The product wraps modulo 2^32,
    // and as the multiplier is odd all the pixels differ.
    for (std::uint32_t i = 0; i < 4096; ++i) f.picture.push_back(i * 2654435761u);
    // Sections the reader has no members for are carried as raw bytes; the last one is empty to
    // show that a size of 0 survives.
    f.sections = {{replay_tag("DETL"), {1, 2, 3}}, {ReplayFile::kRecording, {9}}, {replay_tag("ZZZZ"), {}}};
    return f;
}

// The stored members of a frame compared; the rest must be what decoding sets.
void expect_read_back(const CarState& got, const CarState& want, float ride) {
    EXPECT_EQ(got.position, want.position);
    EXPECT_EQ(got.side, want.side);
    EXPECT_EQ(got.up, want.up);
    EXPECT_EQ(got.forward, want.forward);
    EXPECT_EQ(got.velocity, want.velocity);
    EXPECT_EQ(got.speed, want.speed);
    EXPECT_EQ(got.engine_rpm, want.engine_rpm);
    EXPECT_EQ(got.gear, want.gear);
    // The clutch is not in the frame; decoding sets it to engaged, whatever the state held when it
    // was written.
    EXPECT_EQ(got.clutch_engaged, 1);
    EXPECT_EQ(got.throttle, want.throttle);
    EXPECT_EQ(got.brake, want.brake);
    EXPECT_EQ(got.steering, want.steering);
    // The four flags share one byte in the file, a bit each, so any value other than 0 reads back
    // as 1.
    EXPECT_EQ(got.braking, want.braking != 0);
    EXPECT_EQ(got.no_gear, want.no_gear != 0);
    EXPECT_EQ(got.landed, want.landed != 0);
    EXPECT_EQ(got.layout_wheels, want.layout_wheels != 0);
    for (std::size_t w = 0; w < 4; ++w) {
        const auto& a = got.wheels[w];
        const auto& b = want.wheels[w];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.steer, b.steer);
        EXPECT_EQ(a.spin_angle, b.spin_angle);
        EXPECT_EQ(a.spin_rate, b.spin_rate);
        EXPECT_EQ(a.travel, b.travel);
        EXPECT_EQ(a.slip, b.slip);
        // These three wheel values are not stored and come back as 0.
        EXPECT_EQ(a.tyre_value, 0);
        EXPECT_EQ(a.wheel_value, 0);
        EXPECT_EQ(a.brake_heat, 0);
        EXPECT_EQ(a.contact, b.contact);
        EXPECT_EQ(a.surface_flags, b.surface_flags);
        EXPECT_EQ(a.surface, b.surface);
    }
    EXPECT_EQ(got.distance, want.distance);
    EXPECT_EQ(got.crossings, want.crossings);
    EXPECT_EQ(got.road_level, want.road_level);
    EXPECT_EQ(got.road_kind, want.road_kind);
    EXPECT_EQ(got.road_index, want.road_index);
    EXPECT_EQ(got.road_extra, (std::array<std::uint8_t, 8>{}));
    // The height is passed in separately because it lies outside the frames, in the FIGS section.
    EXPECT_EQ(got.ride_height, ride);
}

// Walks the sections as the file lays them out: a tag, a size, then that many bytes. The sizes are
// not checked against the end, since an overlong one only moves p past it and ends the loop. The
// four-byte copies expect a little-endian machine, as in file_of.
std::vector<std::uint32_t> tags_of(const Bytes& body, std::size_t sections_at) {
    std::vector<std::uint32_t> tags;
    for (std::size_t p = sections_at; p + 8 <= body.size();) {
        std::uint32_t tag, size;
        std::memcpy(&tag, &body[p], 4);
        std::memcpy(&size, &body[p + 4], 4);
        tags.push_back(tag);
        p += 8 + size;
    }
    return tags;
}

// Where the sections begin in a body of the sample's texts and entries.
std::size_t sections_at(const ReplayFile& f) {
    // The 12 is the three text lengths, the 8 the laps and the car count. Each entry adds 8 for
    // its text length and paint, and the last 4 is the step count. For the sample that is 12 + 18
    // + 8 + 26 + 4 = 68 bytes before the 10 frames. Steps count in full even when they hold fewer
    // states than there are entries, because the writer fills them up.
    std::size_t n = 12 + f.course.size() + f.sequence.size() + f.event.size() + 8;
    for (const auto& e : f.entries) n += 8 + e.car.size();
    return n + 4 + f.steps.size() * f.entries.size() * ReplayFile::kFrameBytes;
}

// Wraps a body in a correct header: the magic, the body's size at byte 8, the stored size at byte
// 12, then the zlib stream. Errors from such a file therefore come from the body and not from the
// wrapping.
Bytes file_of(const Bytes& body) {
    const Bytes stored = torv::deflate_zlib(body);
    Bytes out(16);
    std::memcpy(out.data(), "KELVRPL1", 8);
    const auto b = static_cast<std::uint32_t>(body.size());
    const auto s = static_cast<std::uint32_t>(stored.size());
    std::memcpy(&out[8], &b, 4);
    std::memcpy(&out[12], &s, 4);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

void put32(Bytes& b, std::uint32_t v) { torv::put_u32(b, v); }
// The length comes first and no terminating zero follows.
void put_text(Bytes& b, const std::string& s) {
    put32(b, static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// Three empty texts, laps 1, the car count and per car a text and paint.
Bytes head(std::uint32_t cars) {
    // Takes 20 bytes without cars and 9 more for each car. The step count comes next in a body,
    // and the callers append it themselves.
    Bytes b;
    for (int i = 0; i < 3; ++i) put_text(b, "");
    put32(b, 1);
    put32(b, cars);
    for (std::uint32_t i = 0; i < cars; ++i) {
        put_text(b, "c");
        put32(b, 0);
    }
    return b;
}

TEST(ReplayFile, RoundTripKeepsTheBodyAndEveryStoredMember) {
    const ReplayFile f = sample();
    const Bytes file = f.encode();
    const ReplayFile g = ReplayFile::decode(file);
    EXPECT_EQ(g.course, f.course);
    EXPECT_EQ(g.sequence, f.sequence);
    EXPECT_EQ(g.event, f.event);
    EXPECT_EQ(g.laps, 3u);
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(g.entries[1].car, "car_b");
    EXPECT_EQ(g.entries[1].paint, 7u);
    ASSERT_EQ(g.steps.size(), 5u);
    for (std::size_t s = 0; s < 5; ++s) {
        ASSERT_EQ(g.steps[s].size(), 2u);
        // The body height comes from the first step for every step.
        for (std::size_t i = 0; i < 2; ++i) expect_read_back(g.steps[s][i], f.steps[s][i], f.steps[0][i].ride_height);
    }
    EXPECT_EQ(g.title, f.title);
    EXPECT_EQ(g.mode, f.mode);
    EXPECT_EQ(g.test_number, 4);
    EXPECT_EQ(g.run_ms, 65432u);
    EXPECT_TRUE(g.bvex);
    EXPECT_EQ(g.picture, f.picture);
    ASSERT_EQ(g.sections.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.sections[i].tag, f.sections[i].tag);
        EXPECT_EQ(g.sections[i].bytes, f.sections[i].bytes);
    }
    // Encoding again gives the same body even though the later heights were changed by decoding,
    // because only the first step's heights are written.
    EXPECT_EQ(g.encode_body(), f.encode_body());
    // The writer puts its own sections first, in the order INFO, PICT, FIGS, and the carried ones
    // after them in the order they were held. kRecording is the tag RPLD.
    EXPECT_EQ(tags_of(f.encode_body(), sections_at(f)),
              (std::vector<std::uint32_t>{replay_tag("INFO"), replay_tag("PICT"), replay_tag("FIGS"), replay_tag("DETL"),
                                          replay_tag("RPLD"), replay_tag("ZZZZ")}));
}

TEST(ReplayFile, PythonInflatesTheStoredBytesToTheBody) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const ReplayFile f = sample();
    const Bytes file = f.encode();
    const Bytes body = f.encode_body();
    kelv::test::write_file(dir / "a.kelvrep", std::string(file.begin(), file.end()));
    // The script checks the header as well: the magic, that the stored size is the rest of the
    // file after 16 bytes, and that the inflated length is the size given.
    const std::string script = "import struct,sys,zlib\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert d[:8]==b'KELVRPL1'\n"
                               "b,s=struct.unpack('<II',d[8:16])\n"
                               "assert s==len(d)-16\n"
                               "body=zlib.decompress(d[16:16+s])\n"
                               "assert len(body)==b\n"
                               "open(sys.argv[2],'wb').write(body)\n";
    kelv::test::write_file(dir / "inflate.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "inflate.py").string() + " " + (dir / "a.kelvrep").string() +
                                      " " + (dir / "body").string()),
              0);
    EXPECT_EQ(kelv::test::read_bytes(dir / "body"), body);
}

TEST(ReplayFile, AFileWrittenByPythonDecodesToItsValues) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // One car, two steps; the first frame holds counting floats, the second is all zero bytes
    // but for its flags; an INFO, a FIGS and one unknown block.
    const std::string script =
        "import struct,sys,zlib\n"
        "def t(s): return struct.pack('<I',len(s))+s\n"
        "b=t(b'r02')+t(b'time_trial')+t(b'e9')+struct.pack('<I',2)+struct.pack('<I',1)+t(b'xcar')+struct.pack('<I',5)\n"
        "b+=struct.pack('<I',2)\n"
        "f=struct.pack('<17f',*[float(i) for i in range(17)])+struct.pack('<i',-1)+struct.pack('<3f',.5,.25,-1)\n"
        "f+=bytes([0b1001])\n"
        "for w in range(4): f+=struct.pack('<8f',*[w*10+i for i in range(8)])+bytes([1,w,7])\n"
        "f+=struct.pack('<fIf',500.5,2,0.75)+bytes([3])+struct.pack('<i',-1)\n"
        "assert len(f)==242\n"
        "g=bytearray(242); g[84]=0b0110\n"
        "b+=f+bytes(g)\n"
        "info=t(b'name')+t(b'VXMODE_FREE_RUN')+struct.pack('<iI',-1,777)+bytes([5])\n"
        "b+=b'INFO'+struct.pack('<I',len(info))+info\n"
        "b+=b'FIGS'+struct.pack('<I',4)+struct.pack('<f',1.5)\n"
        "b+=b'ABCD'+struct.pack('<I',2)+b'hi'\n"
        "z=zlib.compress(b,6)\n"
        "open(sys.argv[1],'wb').write(b'KELVRPL1'+struct.pack('<II',len(b),len(z))+z)\n";
    kelv::test::write_file(dir / "write.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "write.py").string() + " " + (dir / "p.kelvrep").string()), 0);
    const ReplayFile f = ReplayFile::decode(kelv::test::read_bytes(dir / "p.kelvrep"));
    EXPECT_EQ(f.course, "r02");
    EXPECT_EQ(f.sequence, "time_trial");
    EXPECT_EQ(f.event, "e9");
    EXPECT_EQ(f.laps, 2u);
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(f.entries[0].car, "xcar");
    EXPECT_EQ(f.entries[0].paint, 5u);
    ASSERT_EQ(f.steps.size(), 2u);
    // The first 17 floats count up from 0, so each vector shows its place in the frame: position 0
    // to 2, side 3 to 5, up 6 to 8, forward 9 to 11 and velocity 12 to 14.
    const CarState& a = f.steps[0][0];
    EXPECT_EQ(a.position, (CarState::V3{0, 1, 2}));
    EXPECT_EQ(a.side, (CarState::V3{3, 4, 5}));
    EXPECT_EQ(a.forward, (CarState::V3{9, 10, 11}));
    EXPECT_EQ(a.velocity, (CarState::V3{12, 13, 14}));
    EXPECT_EQ(a.gear, -1);
    EXPECT_EQ(a.steering, -1);
    // The flag byte 0b1001 sets bit 0, braking, and bit 3, layout_wheels; bits 1 and 2 are no_gear
    // and landed.
    EXPECT_EQ(a.braking, 1);
    EXPECT_EQ(a.no_gear, 0);
    EXPECT_EQ(a.landed, 0);
    EXPECT_EQ(a.layout_wheels, 1);
    // Wheel w holds the floats 10w to 10w + 7, so wheel 3 starts at 30 and its slip, the last of
    // the eight, is 37.
    EXPECT_EQ(a.wheels[3].position, (CarState::V3{30, 31, 32}));
    EXPECT_EQ(a.wheels[3].slip, 37);
    EXPECT_EQ(a.wheels[2].surface_flags, 2);
    EXPECT_EQ(a.wheels[2].surface, 7);
    EXPECT_EQ(a.distance, 500.5f);
    EXPECT_EQ(a.crossings, 2);
    EXPECT_EQ(a.road_level, 0.75f);
    EXPECT_EQ(a.road_kind, 3);
    EXPECT_EQ(a.road_index, -1);
    EXPECT_EQ(a.ride_height, 1.5f);
    // The second frame has the opposite flags, 0b0110 at byte 84. That offset is 17 floats, the
    // gear and 3 more floats: 68 + 4 + 12.
    const CarState& b = f.steps[1][0];
    EXPECT_EQ(b.braking, 0);
    EXPECT_EQ(b.no_gear, 1);
    EXPECT_EQ(b.landed, 1);
    EXPECT_EQ(b.up, (CarState::V3{0, 0, 0}));
    // The one height in FIGS serves this step as well, although its frame is all zeros.
    EXPECT_EQ(b.ride_height, 1.5f);
    EXPECT_EQ(f.title, "name");
    EXPECT_EQ(f.mode, "VXMODE_FREE_RUN");
    EXPECT_EQ(f.test_number, -1);
    EXPECT_EQ(f.run_ms, 777u);
    // The byte in the file is 5; it need not be 1 to count as true.
    EXPECT_TRUE(f.bvex);
    // INFO and FIGS were taken into members, so only the unknown block is left here.
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].tag, replay_tag("ABCD"));
    EXPECT_EQ(f.sections[0].bytes, (Bytes{'h', 'i'}));
}

TEST(ReplayFile, OptionalSectionsAreWrittenOnlyWhenDue) {
    ReplayFile f;
    f.entries = {{"a", 0}};
    f.picture.assign(100, 5); // not 64 x 64: not written
    // A carried block may bear a tag the writer also uses; it is written as it stands, in the
    // place of the carried sections.
    f.sections = {{replay_tag("PICT"), {1, 2, 3, 4}}};
    EXPECT_EQ(tags_of(f.encode_body(), sections_at(f)), (std::vector<std::uint32_t>{replay_tag("PICT")}));
    // One step without any states is enough to make FIGS due, and its frame is still written for
    // the one entry.
    f.steps = {{}};
    EXPECT_EQ(tags_of(f.encode_body(), sections_at(f)),
              (std::vector<std::uint32_t>{replay_tag("FIGS"), replay_tag("PICT")}));
    // Any one of title, mode and run time brings INFO.
    for (int k = 0; k < 3; ++k) {
        ReplayFile g = f;
        if (k == 0) g.title = "t";
        if (k == 1) g.mode = "NOTHING";
        if (k == 2) g.run_ms = 1;
        EXPECT_EQ(tags_of(g.encode_body(), sections_at(g)).front(), replay_tag("INFO")) << k;
    }
    // The odd-sized PICT read back is an unknown block, written again after FIGS.
    const ReplayFile g = ReplayFile::decode(f.encode());
    EXPECT_TRUE(g.picture.empty());
    ASSERT_EQ(g.sections.size(), 1u);
    EXPECT_EQ(g.sections[0].bytes, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(g.encode_body(), f.encode_body());
}

TEST(ReplayFile, AShortStepReadsBackAsDefaultStates) {
    ReplayFile f;
    f.entries = {{"a", 0}, {"b", 0}, {"c", 0}};
    // The first step has one state more than there are entries, and the fourth is dropped. The
    // second has two fewer, and those frames are written from default states.
    f.steps = {{sample_state(1), sample_state(2), sample_state(3), sample_state(4)}, {sample_state(5)}};
    const ReplayFile g = ReplayFile::decode(f.encode());
    ASSERT_EQ(g.steps.size(), 2u);
    ASSERT_EQ(g.steps[0].size(), 3u);
    ASSERT_EQ(g.steps[1].size(), 3u);
    expect_read_back(g.steps[1][0], f.steps[1][0], f.steps[0][0].ride_height);
    const CarState blank;
    // The filled-in cars still take their height from the first step, where they had states.
    for (std::size_t i = 1; i < 3; ++i) expect_read_back(g.steps[1][i], blank, f.steps[0][i].ride_height);
    EXPECT_EQ(g.encode_body(), f.encode_body());
}

// Many empty steps would outnumber the body's bytes, which the reader refuses.
TEST(ReplayFile, AReplayWithoutCarsIsWrittenWithoutSteps) {
    ReplayFile f;
    f.course = "r0";
    f.steps.assign(100, {});
    f.title = "t";
    const ReplayFile g = ReplayFile::decode(f.encode());
    EXPECT_TRUE(g.steps.empty());
    EXPECT_EQ(g.title, "t");
    EXPECT_TRUE(g.sections.empty());
    // The first encoding is made from 100 steps and the decoded replay has none, so stability is
    // checked on the decoded one.
    EXPECT_EQ(ReplayFile::decode(g.encode()).encode_body(), g.encode_body());
}

// A section whose size runs past the body ends the reading without an error: the sections before
// it are kept, and its 3 bytes are dropped.
TEST(ReplayFile, ASectionPastTheEndStopsQuietly) {
    Bytes body = head(0);
    put32(body, 0);
    put32(body, replay_tag("AAAA"));
    put32(body, 1);
    body.push_back(9);
    put32(body, replay_tag("BBBB"));
    put32(body, 100); // runs past the end
    body.insert(body.end(), {1, 2, 3});
    const ReplayFile f = ReplayFile::decode(file_of(body));
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].tag, replay_tag("AAAA"));
}

TEST(ReplayFile, BadFilesGiveTheirMessages) {
    const Bytes good = sample().encode();
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    // One byte short of the 16-byte header.
    cases.push_back({"short", Bytes(good.begin(), good.begin() + 15), "not a replay of this game"});
    Bytes magic = good;
    magic[7] = '2';
    cases.push_back({"magic", magic, "not a replay of this game"});
    auto with_sizes = [&](std::uint32_t body, std::uint32_t stored) {
        Bytes b = good;
        std::memcpy(&b[8], &body, 4);
        std::memcpy(&b[12], &stored, 4);
        return b;
    };
    const auto stored = static_cast<std::uint32_t>(good.size() - 16);
    cases.push_back({"body above 1 GiB", with_sizes(0x40000001, stored), "replay: bad sizes"});
    // The stored size is refused on its own here, before anything is inflated; a zlib stream
    // already needs 6 bytes for its header and checksum.
    cases.push_back({"stored 5", with_sizes(100, 5), "replay: bad sizes"});
    cases.push_back({"stored past the end", with_sizes(100, stored + 1), "replay: bad sizes"});
    // Deflate expands at most about 1032 to 1, so 6 bytes can never give 1 GiB. The message shows
    // that the sizes are refused rather than the inflating.
    cases.push_back({"1 GiB from 6 bytes", with_sizes(0x40000000, 6), "replay: bad sizes"});
    cases.push_back({"size mismatch", with_sizes(static_cast<std::uint32_t>(sample().encode_body().size() + 1), stored),
                     "inflate failed or size mismatch"});
    Bytes adler = good;
    // The last byte of the file belongs to the Adler-32 checksum that ends a zlib stream, so the
    // data inflates but the check fails.
    adler.back() ^= 1;
    cases.push_back({"adler", adler, "inflate failed or size mismatch"});
    cases.push_back({"65 cars", file_of(head(65)), "replay: too many cars"});
    Bytes steps = head(1);
    put32(steps, 2);
    // Two steps of one car need 2 x 242 = 484 bytes, and only 328 follow the count.
    steps.resize(steps.size() + 2 * 64 + 200); // room for 64-byte frames, not 242
    cases.push_back({"steps", file_of(steps), "replay: the steps do not fit"});
    Bytes no_cars = head(0);
    // Without cars a step takes no bytes, so a check on frame bytes alone would let any count
    // through; the count itself is held against the body's size.
    put32(no_cars, 0xfffffff0u);
    cases.push_back({"no cars, many steps", file_of(no_cars), "replay: the steps do not fit"});
    Bytes text;
    put32(text, 4097);
    // All 4097 bytes are present, so it is the limit on a text's length that refuses it and not
    // the end of the body.
    text.resize(4 + 4097);
    cases.push_back({"text", file_of(text), "replay: a bad text"});
    Bytes text_short;
    put32(text_short, 10);
    text_short.resize(4 + 9);
    cases.push_back({"text past the end", file_of(text_short), "replay: the file ends early"});
    Bytes frame = head(1);
    put32(frame, 1);
    frame.resize(frame.size() + 241); // the body holds 242 bytes, the frame is still cut
    cases.push_back({"cut frame", file_of(frame), "replay: the file ends early"});
    // An empty body still makes a valid zlib stream, so the header and the inflating pass and the
    // first text's length is what cannot be read.
    cases.push_back({"empty body", file_of({}), "replay: the file ends early"});
    // This section fits in the body but holds only two empty texts. Unlike a section that runs
    // past the end, a known one that is too short is an error.
    Bytes info = head(0);
    put32(info, 0);
    put32(info, replay_tag("INFO"));
    put32(info, 8);
    put32(info, 0);
    put32(info, 0); // no test number, run time or B-Vex byte
    cases.push_back({"short INFO", file_of(info), "replay: the file ends early"});
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { ReplayFile::decode(c.file); }), c.message) << c.name;
}

TEST(ReplayFile, NamesStayInTheReplaysFolder) {
    std::tm t{};
    // Years in std::tm count from 1900 and months from 0, so 126 and 11 give December 2026.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 2;
    t.tm_min = 3;
    t.tm_sec = 4;
    EXPECT_EQ(kelv::race::replay_file_name("r01_b-x", t), "r01_b-x-20261220-020304.kelvrep");
    // Dots and slashes each become an underscore, so a course name cannot lead out of the folder;
    // letters, digits, underscores and hyphens stay as they are. An empty name becomes "replay".
    EXPECT_EQ(kelv::race::replay_file_name("../a/b.c", t), "___a_b_c-20261220-020304.kelvrep");
    EXPECT_EQ(kelv::race::replay_file_name("", t), "replay-20261220-020304.kelvrep");
}

TEST(ReplayFile, WritingLogsAndReadsBack) {
    kelv::test::TempDir dir;
    kelv::test::LogCapture log;
    ReplayFile f = sample();
    // A course name that would climb a folder if it were used as it stands; the file must still
    // land in replays.
    f.course = "../x";
    const std::string path = kelv::race::write_replay(f, dir.path().string());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir / "replays");
    EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 5), "___x-");
    const Bytes bytes = kelv::test::read_bytes(path);
    EXPECT_EQ(bytes, f.encode());
    EXPECT_TRUE(log.has("Drive: the replay saved to " + path + " (" + std::to_string(bytes.size()) + " bytes)"));
    // Nothing but the replay is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "replays"), {}), 1);
    const std::string named = (dir / "given.kelvrep").string();
    // A path given by the caller is used as it is and the folder is ignored, so a folder that does
    // not exist does no harm.
    EXPECT_EQ(kelv::race::write_replay(f, "/nonexistent", named), named);
    const std::string bad = (dir / "no" / "such" / "x.kelvrep").string();
    // Parent folders of a given path are not created, so the write fails; the caller learns of it
    // from the empty string, and the log names the path.
    EXPECT_EQ(kelv::race::write_replay(f, dir.path().string(), bad), "");
    EXPECT_TRUE(log.has("Drive: cannot write " + bad));
}

} // namespace
