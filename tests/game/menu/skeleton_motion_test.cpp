/*
 * Builds motion files in memory, reads them back with SkeletonMotion and compares the result with
 * the values that went in. Helpers describe an object as plain structs, mot1_file turns it into
 * bytes and records where its tables landed, and many tests then overwrite chosen counts or
 * offsets at those positions before parsing. Well-formed input is checked part by part, damaged
 * input by the text of the error it raises. The later tests hold the reader to its limits on
 * counts and total work, and to entering no names when a read fails.
 */
#include "game/driver/skeleton_motion.h"
#include "game/race/flow/camera_motion.h"

#include "engine/base/bytes.h"

#include "tests/support/case_name.h"
#include "tests/support/format_error.h"
#include "tests/support/knji_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using kelv::race::SkeletonMotion;
using kelv::test::error_of;
using kelv::test::mot1_channel;
using kelv::test::mot1_constant;
using kelv::test::Mot1Channel;
using kelv::test::Mot1Clip;
using kelv::test::Mot1Entry;
using kelv::test::Mot1Event;
using kelv::test::Mot1File;
using kelv::test::mot1_file;
using kelv::test::Mot1Object;
using kelv::test::Mot1Program;
using kelv::test::Mot1Sequence;
using kelv::test::put_u16_at;
using kelv::test::put_u32_at;
using Bytes = std::vector<std::uint8_t>;

// c.words keeps its default here; Mot1Words sets it afterwards to state a length of its own.
Mot1Channel curve(float start_time, float start_value, std::vector<kelv::test::Mot1Piece> pieces) {
    Mot1Channel c;
    c.start_time = start_time;
    c.start_value = start_value;
    c.pieces = std::move(pieces);
    return c;
}

// Two clips with channels and events, two sequences and a program of every operand layout.
Mot1Object sample_object() {
    Mot1Object object;
    Mot1Clip walk;
    walk.name = "walk";
    walk.end = 4.0f;
    walk.loop_start = 1.0f;
    // A piece lists control1, control2, time and value in that order, so {3, 4, 5, 6} ends at time
    // 5 with value 6.
    walk.channels = {curve(0, 1, {{1, 1, 2, 3}}), curve(0.5f, -2, {{0, 1, 1, 2}, {3, 4, 5, 6}})};
    walk.events = {{"step", {{0.5f, 1.0f}, {1.5f, 2.0f}}}, {"land", {}}};
    Mot1Clip run;
    run.name = "run";
    run.end = 2.0f;
    run.channels = {curve(0, 7, {})};
    object.clips = {walk, run};

    Mot1Entry first;
    first.clips = {0, 1, 1};
    first.start = 0.5f;
    first.offset = 0.25f;
    first.duration = 3.0f;
    first.reverse = true;
    first.skip = 2;
    first.hold = true;
    first.name = "intro";
    first.stage = -3;
    Mot1Entry second;
    // Only clips 0 and 1 exist, so 65535 also shows that parsing does not match an entry's clip
    // numbers against the clip table. Read as a signed 16-bit number it would come back as -1.
    second.clips = {65535};
    second.start = 3.5f;
    object.sequences = {{{first, second}, 10.0f}, {{}, 0.0f}};

    Mot1Program p;
    p.push().node("body").pop();
    p.op(5, {mot1_channel(1), mot1_constant(2.5f), mot1_channel(0)});
    p.op(6, {mot1_constant(0.5f)}).op(7, {mot1_channel(3)}).op(8, {mot1_constant(-1)});
    p.op(9, {mot1_constant(1), mot1_constant(2), mot1_constant(3)});
    p.op(10, {mot1_constant(45)});
    std::vector<kelv::test::Mot1Value> nine;
    // Only the ninth operand is a channel, so its flag is bit 8 of the mask. A reader taking just
    // the low eight bits would treat it as a constant.
    for (int i = 0; i < 9; ++i) nine.push_back(i == 8 ? mot1_channel(700) : mot1_constant(float(i)));
    p.op(11, nine);
    p.op(12, {mot1_constant(1), mot1_constant(2), mot1_constant(3), mot1_channel(4)});
    p.op(15, {mot1_constant(1), mot1_constant(2), mot1_channel(3)});
    p.op(16, {mot1_constant(0.75f)}, "gain");
    p.op(17, {mot1_constant(1), mot1_channel(2)}, "pair", "dropped");
    p.op(18, {mot1_constant(1), mot1_constant(2), mot1_constant(3)}, "triple", "dropped");
    p.op(19, {mot1_constant(0.1f), mot1_constant(0.2f), mot1_constant(0.3f)});
    // The end code adds no operation: the code list expected in ReadsEveryPartOfAnObject stops at
    // 19.
    object.program = p.end(1);
    return object;
}

// One file read by the race cameras' rule and by this one: the same clips and curves, a
// clip's counts word read whole by the cameras and as channels and events here.
TEST(SkeletonMotion, TheRaceCamerasReadTheSameRecordsByTheirOwnRule) {
    Mot1Object object;
    Mot1Clip clip;
    clip.name = "turn";
    clip.end = 4.0f;
    // The first curve runs from value 1 at time 0 to value 4 at time 1, so the sampled times 0, 1
    // and 2 fall on its two keys and beyond the last. The second has no pieces, only a start
    // value.
    clip.channels = {Mot1Channel{0.0f, 1.0f, {{2.0f, 3.0f, 1.0f, 4.0f}}}, Mot1Channel{0.0f, 7.0f, {}}};
    object.clips = {clip};
    const Mot1File plain = mot1_file({object});
    const SkeletonMotion skeleton = SkeletonMotion::parse(plain.bytes);
    const kelv::race::CameraMotion camera = kelv::race::CameraMotion::parse(plain.bytes);
    ASSERT_EQ(skeleton.clips.size(), 1u);
    ASSERT_EQ(camera.clips.size(), 1u);
    EXPECT_EQ(camera.clips[0].name, skeleton.clips[0].name);
    EXPECT_EQ(camera.clips[0].length, skeleton.clips[0].end);
    ASSERT_EQ(camera.clips[0].channels.size(), 2u);
    ASSERT_EQ(skeleton.clips[0].channels.size(), 2u);
    // At the keys and past them, where the two evaluations agree exactly.
    for (float t : {0.0f, 1.0f, 2.0f})
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(camera.clips[0].channels[k].at(t), skeleton.clips[0].channels[k].at(t)) << k << " " << t;

    // An event: counts 0x00010002, one event and two channels here, 65,538 channels for the
    // cameras, which take at most 64.
    clip.events = {Mot1Event{"step", {{1.0f, 2.0f}}}};
    // object.clips holds a copy made earlier, so the changed clip has to be assigned again before
    // the second file is built.
    object.clips = {clip};
    const Mot1File with_event = mot1_file({object});
    const SkeletonMotion read = SkeletonMotion::parse(with_event.bytes);
    EXPECT_EQ(read.clips[0].channels.size(), 2u);
    EXPECT_EQ(read.clips[0].events.size(), 1u);
    EXPECT_EQ(error_of([&] { kelv::race::CameraMotion::parse(with_event.bytes); }), "Mot1: too many channels");
}

TEST(Mot1, ReadsEveryPartOfAnObject) {
    const Mot1File file = mot1_file({sample_object()});
    ASSERT_TRUE(SkeletonMotion::is_motion(file.bytes));
    const SkeletonMotion m = SkeletonMotion::parse(file.bytes);

    // Sizes are asserted before elements are indexed, so a short read ends the test instead of
    // reaching past a vector.
    ASSERT_EQ(m.clips.size(), 2u);
    const SkeletonMotion::Clip& walk = m.clips[0];
    EXPECT_EQ(walk.name, "walk");
    EXPECT_EQ(walk.end, 4.0f);
    EXPECT_EQ(walk.loop_start, 1.0f);
    ASSERT_EQ(walk.channels.size(), 2u);
    EXPECT_EQ(walk.channels[1].start_time, 0.5f);
    EXPECT_EQ(walk.channels[1].start_value, -2.0f);
    ASSERT_EQ(walk.channels[1].pieces.size(), 2u);
    const SkeletonMotion::Channel::Piece& piece = walk.channels[1].pieces[1];
    EXPECT_EQ(piece.control1, 3.0f);
    EXPECT_EQ(piece.control2, 4.0f);
    EXPECT_EQ(piece.time, 5.0f);
    EXPECT_EQ(piece.value, 6.0f);
    ASSERT_EQ(walk.events.size(), 2u);
    EXPECT_EQ(walk.events[0].name, "step");
    ASSERT_EQ(walk.events[0].points.size(), 2u);
    EXPECT_EQ(walk.events[0].points[1], std::make_pair(1.5f, 2.0f));
    EXPECT_EQ(walk.events[1].name, "land");
    EXPECT_TRUE(walk.events[1].points.empty());
    EXPECT_EQ(m.clips[1].name, "run");
    ASSERT_EQ(m.clips[1].channels.size(), 1u);
    EXPECT_TRUE(m.clips[1].channels[0].pieces.empty());

    ASSERT_EQ(m.sequences.size(), 2u);
    EXPECT_EQ(m.sequences[0].length, 10.0f);
    ASSERT_EQ(m.sequences[0].entries.size(), 2u);
    const SkeletonMotion::Sequence::Entry& e = m.sequences[0].entries[0];
    EXPECT_EQ(e.clips, (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_EQ(e.start, 0.5f);
    EXPECT_EQ(e.offset, 0.25f);
    EXPECT_EQ(e.duration, 3.0f);
    EXPECT_TRUE(e.reverse);
    EXPECT_EQ(e.skip, 2);
    EXPECT_TRUE(e.hold);
    EXPECT_EQ(e.name, "intro");
    EXPECT_EQ(e.stage, -3);
    EXPECT_EQ(m.sequences[0].entries[1].clips, (std::vector<std::int32_t>{65535})) << "clip numbers are unsigned";
    EXPECT_EQ(m.sequences[0].entries[1].name, "");
    EXPECT_TRUE(m.sequences[1].entries.empty());

    // push, node and pop come out as codes 2, 4 and 3, followed by the op calls in the order they
    // were made.
    const std::vector<std::uint8_t> codes{2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19};
    ASSERT_EQ(m.ops.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(m.ops[i].code, codes[i]) << i;
    EXPECT_EQ(m.ops[1].name, "body");
    EXPECT_TRUE(m.ops[0].values.empty());
    const auto& v5 = m.ops[3].values;
    ASSERT_EQ(v5.size(), 3u);
    // Operand 0 was written as channel 1, so its constant stays 0; operand 1 was written as a
    // constant, so its channel is -1. Channel 0 is a real channel, which is why a constant is
    // marked by -1 and not by 0.
    EXPECT_EQ(v5[0].channel, 1);
    EXPECT_EQ(v5[0].constant, 0.0f);
    EXPECT_EQ(v5[1].channel, -1);
    EXPECT_EQ(v5[1].constant, 2.5f);
    EXPECT_EQ(v5[2].channel, 0);
    ASSERT_EQ(m.ops[9].values.size(), 9u);
    EXPECT_EQ(m.ops[9].values[7].constant, 7.0f);
    EXPECT_EQ(m.ops[9].values[8].channel, 700) << "code 11's mask is 16 bits";
    ASSERT_EQ(m.ops[10].values.size(), 4u);
    EXPECT_EQ(m.ops[10].values[2].constant, 3.0f);
    EXPECT_EQ(m.ops[10].values[3].channel, 4);
    ASSERT_EQ(m.ops[11].values.size(), 3u);
    EXPECT_EQ(m.ops[11].values[2].channel, 3);
    EXPECT_EQ(m.ops[12].name, "gain");
    ASSERT_EQ(m.ops[12].values.size(), 1u);
    EXPECT_EQ(m.ops[12].values[0].constant, 0.75f);
    EXPECT_EQ(m.ops[13].name, "pair") << "the second name is dropped";
    ASSERT_EQ(m.ops[13].values.size(), 2u);
    EXPECT_EQ(m.ops[13].values[1].channel, 2);
    EXPECT_EQ(m.ops[14].name, "triple");
    ASSERT_EQ(m.ops[14].values.size(), 3u);
    EXPECT_EQ(m.ops[15].values[2].constant, 0.3f);
}

TEST(Mot1, MaskBitsChooseChannelsAndConstantsAndCode12SkipsAByte) {
    Mot1Object object;
    // Code 5, mask 0b101: u16 7, f32 2.5, u16 9 (8 bytes); code 12: a skipped byte, mask 0,
    // four constants; code 8 after them reads only if both were measured right.
    object.program = {5, 0b101, 7, 0, 0, 0, 0x20, 0x40, 9, 0, 12, 0xFF, 0b0000, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40,
                      0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40, 8, 0, 0, 0, 0xC0, 0x3F, 0};
    const SkeletonMotion m = SkeletonMotion::parse(mot1_file({object}).bytes);
    ASSERT_EQ(m.ops.size(), 3u);
    ASSERT_EQ(m.ops[0].values.size(), 3u);
    // Bit i of the mask decides operand i: set means a two-byte channel number, clear a four-byte
    // float, both little-endian. With 0b101, operands 0 and 2 are channels 7 and 9, and the bytes
    // 00 00 20 40 between them are 2.5.
    EXPECT_EQ(m.ops[0].values[0].channel, 7);
    EXPECT_EQ(m.ops[0].values[1].channel, -1);
    EXPECT_EQ(m.ops[0].values[1].constant, 2.5f);
    EXPECT_EQ(m.ops[0].values[2].channel, 9);
    // The skipped byte is 0xFF; taken for the mask it would turn all four operands into channels.
    ASSERT_EQ(m.ops[1].values.size(), 4u);
    EXPECT_EQ(m.ops[1].values[0].constant, 1.0f);
    EXPECT_EQ(m.ops[1].values[3].constant, 4.0f);
    EXPECT_EQ(m.ops[2].code, 8);
    ASSERT_EQ(m.ops[2].values.size(), 1u);
    EXPECT_EQ(m.ops[2].values[0].constant, 1.5f);
}

// words is the length stated in the file and pieces what the reader should make of it. Two words
// go to the start time and value and four to each piece, so the result is (words - 2) / 4 rounded
// down, and 0 below 2 words: 9 gives 1 and 10 gives 2.
struct WordCase {
    std::string note;
    std::int64_t words;
    std::size_t pieces;
};

class Mot1Words : public testing::TestWithParam<WordCase> {};

TEST_P(Mot1Words, GiveWholePiecesOnly) {
    Mot1Object object;
    Mot1Clip clip;
    Mot1Channel c = curve(0, 0, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Two full pieces are given in each case, so it is the stated length that limits what is read,
    // not the pieces present.
    c.words = GetParam().words;
    clip.channels = {c};
    object.clips = {clip};
    const SkeletonMotion m = SkeletonMotion::parse(mot1_file({object}).bytes);
    EXPECT_EQ(m.clips[0].channels[0].pieces.size(), GetParam().pieces);
}

// The lengths sit on both sides of the two piece boundaries, 5 and 6, then 9 and 10, while 0 and 1
// are too short even for the start point.
INSTANTIATE_TEST_SUITE_P(Mot1, Mot1Words,
                         testing::Values(WordCase{"0 words", 0, 0}, WordCase{"1 word", 1, 0},
                                         WordCase{"2 words", 2, 0}, WordCase{"5 words", 5, 0},
                                         WordCase{"6 words", 6, 1}, WordCase{"9 words", 9, 1},
                                         WordCase{"10 words", 10, 2}),
                         kelv::test::NoteName());

// Extra events and sequences are dropped without an error, unlike extra clips or channels, which
// Mot1Broken expects to be refused. Numbered names and lengths show that the first ones are kept:
// index 63 is e63 and index 255 has length 255.
TEST(Mot1, KeepsTheFirst64EventsAnd256Sequences) {
    Mot1Object object;
    Mot1Clip clip;
    for (int i = 0; i < 70; ++i) clip.events.push_back({"e" + std::to_string(i), {{float(i), 1.0f}}});
    object.clips = {clip};
    object.sequences.resize(300);
    for (int i = 0; i < 300; ++i) object.sequences[std::size_t(i)].length = float(i);
    const SkeletonMotion m = SkeletonMotion::parse(mot1_file({object}).bytes);
    ASSERT_EQ(m.clips[0].events.size(), 64u);
    EXPECT_EQ(m.clips[0].events[63].name, "e63");
    ASSERT_EQ(m.sequences.size(), 256u);
    EXPECT_EQ(m.sequences[255].length, 255.0f);
}

TEST(Mot1, EventsAndSequencesPastTheLimitsAreNotChecked) {
    Mot1Object object;
    Mot1Clip clip;
    clip.events.resize(65);
    object.clips = {clip};
    object.sequences.resize(257);
    Mot1File file = mot1_file({object});
    // The 65th event's points and the 257th sequence's entries lie far past the end.
    const std::uint32_t events = torv::rd32(file.bytes, file.objects[0].clip_table + 28);
    // An event record takes 16 bytes, with its point count at 4 and the offset of its points at 8.
    // Index 64 is the 65th event, the first past the limit; for an event within the limit,
    // Mot1Broken expects points past the end to raise an error.
    put_u16_at(file.bytes, events + 64 * 16 + 4, 1);
    put_u32_at(file.bytes, events + 64 * 16 + 8, 0xFFFFFFF0u);
    // Sequence records are 32 bytes, with the entry count at 0 and the offset of the entries at 4,
    // so 256 * 32 is where the 257th starts.
    put_u16_at(file.bytes, file.objects[0].sequence_table + 256 * 32, 1);
    put_u32_at(file.bytes, file.objects[0].sequence_table + 256 * 32 + 4, 0xFFFFFFF0u);
    const SkeletonMotion m = SkeletonMotion::parse(file.bytes);
    EXPECT_EQ(m.clips[0].events.size(), 64u);
    EXPECT_EQ(m.sequences.size(), 256u);
}

TEST(Mot1, ParseAllReadsAtMost64ObjectsAndTheNames) {
    std::vector<Mot1Object> objects(70);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Mot1Clip clip;
        clip.name = "c" + std::to_string(i);
        objects[i].clips = {clip};
    }
    // "pit" occurs twice and one name is empty, so the four records yield three names; the entry
    // already in the map makes the four expected below.
    const Mot1File file = mot1_file(objects, {{"pit", 3, -2, 1}, {"crew", 1, 2, 3}, {"pit", 5, 6, 7}, {"", 9, 9, 9}});
    std::map<std::string, SkeletonMotion::Name> names;
    // parse_all adds to the caller's map and does not clear it first, so this entry has to
    // survive.
    names["kept"] = {1, 1, 1};
    const std::vector<SkeletonMotion> motions = SkeletonMotion::parse_all(file.bytes, names);
    ASSERT_EQ(motions.size(), 64u);
    EXPECT_EQ(motions[63].clips[0].name, "c63");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names["pit"].motion, 5) << "the later record of a name wins";
    EXPECT_EQ(names["pit"].tag, 6);
    EXPECT_EQ(names["pit"].row, 7);
    EXPECT_EQ(names["crew"].tag, 2);
    EXPECT_EQ(names[""].row, 9);
    EXPECT_EQ(names["kept"].motion, 1);

    // parse returns a single object, the first, even when the file holds more.
    EXPECT_EQ(SkeletonMotion::parse(file.bytes).clips[0].name, "c0");
}

TEST(Mot1, ParseAllEntersNoNamesWhenAnObjectFails) {
    std::vector<Mot1Object> objects(3);
    // Code 20 is unknown, but the first two objects and the name record are intact. An empty map
    // therefore shows that names wait until the objects have been read.
    objects[2].program = {20};
    const Mot1File file = mot1_file(objects, {{"pit", 1, 2, 3}});
    std::map<std::string, SkeletonMotion::Name> names;
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse_all(file.bytes, names); }), "Mot1: unknown scene operation");
    EXPECT_TRUE(names.empty());

    Mot1File cut = mot1_file({Mot1Object{}}, {{"pit", 1, 2, 3}, {"crew", 4, 5, 6}});
    // Byte 22 holds the number of name records. With 1000 stated and two written, those two could
    // be read, yet neither may be entered.
    put_u16_at(cut.bytes, 22, 1000);
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse_all(cut.bytes, names); }), "Mot1: data out of range");
    EXPECT_TRUE(names.empty());
}

TEST(Mot1, NamesRunToTheirZeroByteOrTheEnd) {
    Mot1Object object;
    Mot1Clip clip;
    clip.name = "x";
    Mot1Entry entry;
    entry.clips = {0};
    object.clips = {clip, clip, clip};
    object.sequences = {{{entry}, 1.0f}};
    Mot1File file = mot1_file({object});
    // Taken before the two letters are appended, so tail is the position of z, tail + 1 that of q
    // and tail + 2 the end of the file.
    const std::uint32_t tail = static_cast<std::uint32_t>(file.bytes.size());
    file.bytes.push_back('z');
    file.bytes.push_back('q');
    const std::uint32_t clips = file.objects[0].clip_table;
    put_u32_at(file.bytes, clips + 16, tail);
    put_u32_at(file.bytes, clips + 32 + 16, tail + 2);
    // A clip name offset at or past the end gives an empty name and no error. A name inside the
    // program is held to more: Mot1Broken expects a missing zero byte there to be refused.
    put_u32_at(file.bytes, clips + 64 + 16, 0xFFFFFFFFu);
    put_u32_at(file.bytes, file.objects[0].entries[0] + 24, tail + 1);
    const SkeletonMotion m = SkeletonMotion::parse(file.bytes);
    EXPECT_EQ(m.clips[0].name, "zq") << "a name without its zero byte runs to the end";
    EXPECT_EQ(m.clips[1].name, "");
    EXPECT_EQ(m.clips[2].name, "");
    EXPECT_EQ(m.sequences[0].entries[0].name, "q");
}

// damage edits the bytes of a freshly built file, mostly through the positions stored in Mot1File,
// and message is the exact error text expected.
struct Broken {
    std::string note;
    std::function<void(Mot1File&)> damage;
    std::string message;
};

Mot1Object one_of_each() {
    Mot1Object object;
    Mot1Clip clip;
    clip.channels = {curve(0, 0, {{1, 2, 3, 4}})};
    clip.events = {{"ev", {{1.0f, 2.0f}}}};
    object.clips = {clip};
    Mot1Entry entry;
    entry.clips = {0, 0};
    entry.name = "n";
    object.sequences = {{{entry}, 1.0f}};
    // The cases that cut the tail rely on this program being the last part of the file: its final
    // byte is the end code, and the byte before it is the zero that ends the node name.
    object.program = Mot1Program().node("a").end();
    return object;
}

class Mot1Broken : public testing::TestWithParam<Broken> {};

TEST_P(Mot1Broken, IsRefused) {
    Mot1File file = mot1_file({one_of_each()});
    GetParam().damage(file);
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse(file.bytes); }), GetParam().message);
    // Both entry points must give the same message, so the same bytes are read a second time
    // through parse_all.
    std::map<std::string, SkeletonMotion::Name> names;
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse_all(file.bytes, names); }), GetParam().message);
}

// This is 16 below 2^32. An offset plus a 16-byte record added in 32 bits would wrap to 0 and look
// in range, so the bounds check has to hold without that wrap.
const std::uint32_t kFar = 0xFFFFFFF0u;

// Counts are tried one above their limit, 257 clips, 4097 channels and 65537 words, while most bad
// offsets are kFar. The cut object header begins 15 bytes before the end, one fewer than its 16. A
// length of 65536 words is allowed, so that case gets past the count check and fails on the
// missing bytes.
INSTANTIATE_TEST_SUITE_P(
    Mot1, Mot1Broken,
    testing::Values(
        Broken{"31 bytes", [](Mot1File& f) { f.bytes.erase(f.bytes.begin() + 31, f.bytes.end()); }, "not a Mot1 motion"},
        Broken{"wrong magic", [](Mot1File& f) { f.bytes[3] = '2'; }, "not a Mot1 motion"},
        Broken{"object header past the end", [](Mot1File& f) { put_u32_at(f.bytes, 16, kFar); },
               "Mot1: data out of range"},
        Broken{"object header cut", [](Mot1File& f) { put_u32_at(f.bytes, 16, std::uint32_t(f.bytes.size() - 15)); },
               "Mot1: data out of range"},
        Broken{"257 clips", [](Mot1File& f) { put_u16_at(f.bytes, f.objects[0].header, 257); }, "Mot1: too many clips"},
        Broken{"clip table past the end", [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].header + 4, kFar); },
               "Mot1: data out of range"},
        Broken{"4097 channels", [](Mot1File& f) { put_u16_at(f.bytes, f.objects[0].clip_table + 20, 4097); },
               "Mot1: too many channels"},
        Broken{"channel table past the end",
               [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].clip_table + 24, kFar); }, "Mot1: data out of range"},
        Broken{"event table past the end",
               [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].clip_table + 28, kFar); }, "Mot1: data out of range"},
        Broken{"event points past the end",
               [](Mot1File& f) {
                   // The event table itself stays readable; only the first event's point count
                   // grows beyond what the file can hold.
                   const std::uint32_t table = torv::rd32(f.bytes, f.objects[0].clip_table + 28);
                   put_u16_at(f.bytes, table + 4, 60000);
               },
               "Mot1: data out of range"},
        Broken{"curve past the end",
               [](Mot1File& f) {
                   // A channel is reached in two steps: the table holds offsets of headers, and a
                   // header keeps the offset of its curve at 12. The damage goes into the header,
                   // so the table still reads.
                   const std::uint32_t table = torv::rd32(f.bytes, f.objects[0].clip_table + 24);
                   const std::uint32_t header = torv::rd32(f.bytes, table);
                   put_u32_at(f.bytes, header + 12, kFar);
               },
               "Mot1: data out of range"},
        Broken{"65537 words", [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].curves[0], 65537); },
               "Mot1: too many keys"},
        Broken{"pieces past the end", [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].curves[0], 65536); },
               "Mot1: data out of range"},
        Broken{"sequence table past the end",
               [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].header + 8, kFar); }, "Mot1: data out of range"},
        Broken{"entries past the end",
               [](Mot1File& f) { put_u16_at(f.bytes, f.objects[0].sequence_table, 0xFFFF); }, "Mot1: data out of range"},
        Broken{"clip list past the end", [](Mot1File& f) { put_u16_at(f.bytes, f.objects[0].entries[0] + 16, 0xFFFF); },
               "Mot1: data out of range"},
        Broken{"program past the end", [](Mot1File& f) { put_u32_at(f.bytes, f.objects[0].header + 12, kFar); },
               "Mot1: data out of range"},
        Broken{"program without its end code", [](Mot1File& f) { f.bytes.pop_back(); }, "Mot1: data out of range"},
        Broken{"name without its zero byte", [](Mot1File& f) { f.bytes.erase(f.bytes.end() - 2, f.bytes.end()); },
               "Mot1: data out of range"},
        Broken{"code 20", [](Mot1File& f) { f.bytes[f.objects[0].program] = 20; }, "Mot1: unknown scene operation"},
        Broken{"code 255", [](Mot1File& f) { f.bytes[f.objects[0].program] = 255; }, "Mot1: unknown scene operation"},
        Broken{"operand past the end",
               [](Mot1File& f) {
                   // The program is replaced by code 5 with mask 0, which calls for three floats,
                   // 12 bytes. Only six follow: 1.0 and half of the second float.
                   f.bytes.erase(f.bytes.begin() + f.objects[0].program, f.bytes.end());
                   f.bytes.insert(f.bytes.end(), {5, 0, 0, 0, 0x80, 0x3F, 0, 0});
               },
               "Mot1: data out of range"}),
    kelv::test::NoteName());

TEST(Mot1, ProgramEdges) {
    Mot1Object object;
    // Codes 0 and 1 both end a program, and neither is stored as an operation.
    object.program = {0};
    EXPECT_TRUE(SkeletonMotion::parse(mot1_file({object}).bytes).ops.empty());
    object.program = {1};
    EXPECT_TRUE(SkeletonMotion::parse(mot1_file({object}).bytes).ops.empty());

    // 65,536 pushes end the program without an end code.
    object.program.assign(65536, 2);
    EXPECT_EQ(SkeletonMotion::parse(mot1_file({object}).bytes).ops.size(), 65536u);
    // Code 20 would raise an error if it were read, so an unchanged count of operations proves
    // that reading stopped before it.
    object.program.push_back(20);
    EXPECT_EQ(SkeletonMotion::parse(mot1_file({object}).bytes).ops.size(), 65536u)
        << "nothing past the 65,536th operation is read";
}

TEST(Mot1, SharedPartsReadMoreThanSixteenTimesTheFileAreRefused) {
    // One clip table row of 4,096 channels that all share one header and a curve of 16,383
    // pieces: a 280 KB file asking for a gigabyte of pieces.
    Mot1Object object;
    Mot1Clip clip;
    // 16,383 pieces need 2 + 4 * 16383 = 65,534 words, the most whole pieces that fit the limit of
    // 65,536 words.
    std::vector<kelv::test::Mot1Piece> pieces(16383);
    for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].time = float(i);
    clip.channels = {curve(0, 0, pieces)};
    object.clips = {clip};
    Mot1File file = mot1_file({object});
    const std::uint32_t table = file.objects[0].clip_table;
    const std::uint32_t channels = torv::rd32(file.bytes, table + 24);
    const std::uint32_t header = torv::rd32(file.bytes, channels);
    const std::uint32_t shared_table = static_cast<std::uint32_t>(file.bytes.size());
    // Each row is a four-byte offset of the same channel header. 4096 rows are still an allowed
    // channel count, so the refusal comes from the budget and not from the count check.
    for (int i = 0; i < 4096; ++i) {
        torv::put_u32(file.bytes, header);
    }
    put_u32_at(file.bytes, table + 24, shared_table);
    put_u16_at(file.bytes, table + 20, 4096);
    // The program still ends: point it at a zero byte in the header.
    put_u32_at(file.bytes, file.objects[0].header + 12, 4);
    file.bytes[4] = 0;
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse(file.bytes); }), "Mot1: data out of range");

    // A little sharing is read: 8 channels on the one curve.
    put_u16_at(file.bytes, table + 20, 8);
    // Eight readings of 16,383 pieces at 16 bytes each come to about 2.1 million bytes, below
    // sixteen times the file's 280,000 or so, which is about 4.5 million.
    const SkeletonMotion m = SkeletonMotion::parse(file.bytes);
    ASSERT_EQ(m.clips[0].channels.size(), 8u);
    EXPECT_EQ(m.clips[0].channels[7].pieces.size(), 16383u);
}

TEST(Mot1, SharedObjectsCountAgainstOneBudget) {
    // 64 objects share one header whose program is 60,000 pushes: 3.8 million operations from
    // a 60 KB file.
    Mot1Object object;
    object.program.assign(60000, 2);
    object.program.push_back(0);
    Mot1File file = mot1_file({object});
    // The object count is at byte 20 and the offset of the object headers at byte 16. One object's
    // 60,000 operations fit the budget, so only a total kept across objects can refuse this file.
    put_u16_at(file.bytes, 20, 64);
    // The header is copied out first because the inserts below can reallocate file.bytes, and
    // iterators into the vector itself would then dangle.
    const Bytes header(file.bytes.begin() + file.objects[0].header, file.bytes.begin() + file.objects[0].header + 16);
    const std::uint32_t shared = static_cast<std::uint32_t>(file.bytes.size());
    for (int i = 0; i < 64; ++i) file.bytes.insert(file.bytes.end(), header.begin(), header.end());
    // Every object header in the new table is a copy of the first.
    put_u32_at(file.bytes, 16, shared);
    std::map<std::string, SkeletonMotion::Name> names;
    EXPECT_EQ(error_of([&] { SkeletonMotion::parse_all(file.bytes, names); }), "Mot1: data out of range");
    // Eight objects make 480,000 operations, under sixteen times the 61 KB file, while 64 make
    // 3,840,000, well over it.
    put_u16_at(file.bytes, 20, 8);
    EXPECT_EQ(SkeletonMotion::parse_all(file.bytes, names).size(), 8u);
}

TEST(Mot1, EveryCutOfAFileIsReadOrRefused) {
    const Mot1File file = mot1_file({sample_object(), one_of_each()}, {{"a", 0, 0, 0}, {"b", 1, 0, 0}});
    // The loop stops one byte short of the full size, so each input has lost at least its last
    // byte.
    for (std::size_t size = 0; size < file.bytes.size(); ++size) {
        const Bytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        std::map<std::string, SkeletonMotion::Name> names;
        // Either outcome is accepted, but only FormatError is caught; an exception of another type
        // fails the test.
        try {
            const auto motions = SkeletonMotion::parse_all(cut, names);
            // Two objects were written, and an operation takes at least one byte of its program,
            // which gives the two upper bounds used here.
            ASSERT_LE(motions.size(), 2u);
            for (const SkeletonMotion& m : motions) ASSERT_LE(m.ops.size(), size);
        } catch (const torv::FormatError&) {
            EXPECT_TRUE(names.empty()) << size;
        }
    }
}

} // namespace
