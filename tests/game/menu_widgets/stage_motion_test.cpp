/*
 * Builds Mot1 files in memory, parses them with StageMotion and checks the scene values, the
 * curves and the error messages. Mot1Program assembles the instruction bytes, stage_file wraps
 * them with one clip into a complete file, and the returned Mot1File also carries the offsets of
 * its tables, so a test can patch the bytes before parsing. A scene value is either a constant,
 * with index -1, or the number of a channel in the first clip, and at() resolves both for a given
 * time.
 */
#include "game/menu_widgets/stage_motion.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using kelv::menu::StageMotion;
using kelv::test::error_of;
using kelv::test::mot1_channel;
using kelv::test::mot1_constant;
using kelv::test::Mot1Channel;
using kelv::test::Mot1Clip;
using kelv::test::Mot1File;
using kelv::test::Mot1Object;
using kelv::test::Mot1Piece;
using kelv::test::Mot1Program;
using Bytes = std::vector<std::uint8_t>;

// Both setters overwrite bytes in place, low byte first, and leave the size of the file unchanged.
void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void set16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }

Mot1Clip one_clip(std::vector<Mot1Channel> channels) {
    Mot1Clip clip;
    clip.name = "stage";
    clip.end = 8.0f;
    clip.loop_start = 2.5f;
    clip.channels = std::move(channels);
    return clip;
}

// The default channel has a start value of 1 and no keys, so it gives 1 at any time. Tests about
// the program alone can leave it as it is.
Mot1File stage_file(const std::vector<std::uint8_t>& program, std::vector<Mot1Channel> channels = {{0, 1, {}}}) {
    Mot1Object object;
    object.clips.push_back(one_clip(std::move(channels)));
    object.program = program;
    return kelv::test::mot1_file({object});
}

// The reference curve: f0 and f1 are the end values, c1 and c2 the control values, and u the
// fraction of the way from 0 to 1.
float bezier(float f0, float c1, float c2, float f1, float u) {
    const float f = 1 - u;
    return f * f * f * f0 + 3 * f * f * u * c1 + 3 * f * u * u * c2 + u * u * u * f1;
}

TEST(StageMotion, ReadsTheSceneProgram) {
    const Bytes program = Mot1Program()
                              .op(1)
                              .node("skipped")
                              .op(10, {mot1_channel(0)})
                              .op(11, {mot1_constant(1), mot1_constant(2), mot1_constant(3), mot1_constant(4),
                                       mot1_constant(5), mot1_constant(6), mot1_constant(7), mot1_constant(8),
                                       mot1_channel(1)})
                              .light(15, 1, {mot1_constant(0.5f), mot1_channel(0), mot1_constant(-1)})
                              .light(12, 1, {mot1_constant(0.1f), mot1_constant(0.2f), mot1_constant(0.3f),
                                             mot1_constant(0.4f)})
                              .op(16, {mot1_constant(0.75f)}, "fade")
                              .end(0);
    // Neither channel has keys, so each returns its start value at whatever time it is sampled:
    // 1.5 for channel 0 and -2 for channel 1.
    const Mot1File file = stage_file(program, {{0, 1.5f, {}}, {0, -2.0f, {}}});
    const StageMotion m = StageMotion::parse(file.bytes);
    EXPECT_FLOAT_EQ(m.length(), 8.0f);
    EXPECT_FLOAT_EQ(m.loop_start, 2.5f);
    ASSERT_TRUE(m.has_view_angle);
    EXPECT_EQ(m.view_angle.index, 0);
    EXPECT_FLOAT_EQ(m.at(m.view_angle, 3), 1.5f);
    ASSERT_TRUE(m.has_camera);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(m.at(m.camera[i], 0), float(i + 1)) << i;
    EXPECT_EQ(m.camera[8].index, 1);
    EXPECT_FLOAT_EQ(m.at(m.camera[8], 0), -2.0f);
    ASSERT_EQ(m.lights.size(), 1u);
    const StageMotion::Light& light = m.lights.at(1);
    EXPECT_TRUE(light.has_position);
    EXPECT_FLOAT_EQ(m.at(light.position[0], 0), 0.5f);
    EXPECT_EQ(light.position[1].index, 0);
    EXPECT_FLOAT_EQ(m.at(light.diffuse[3], 0), 0.4f);
    // The program sets just position and diffuse for this light; the parts it leaves out must read
    // as constant zeros, not as channel 0.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(light.ambient[k].index, -1);
        EXPECT_EQ(light.ambient[k].constant, 0.0f);
        EXPECT_EQ(light.specular[k].constant, 0.0f);
    }
    EXPECT_FLOAT_EQ(m.named_at("fade", 0, 9), 0.75f);
    // Names are matched with their case, so this lookup falls back to the default in the last
    // argument.
    EXPECT_FLOAT_EQ(m.named_at("Fade", 0, 9), 9.0f);
}

TEST(StageMotion, OpcodeZeroFirstKeepsTheClipsAndSetsNothing) {
    const Mot1File file = stage_file(Mot1Program().end(0));
    const StageMotion m = StageMotion::parse(file.bytes);
    EXPECT_FALSE(m.has_camera);
    EXPECT_FALSE(m.has_view_angle);
    EXPECT_TRUE(m.lights.empty());
    EXPECT_TRUE(m.named.empty());
    ASSERT_EQ(m.motion.clips.size(), 1u);
    EXPECT_EQ(m.motion.clips[0].name, "stage");
}

TEST(StageMotion, ALastInstructionAtTheEndFailsAtTheNextFetch) {
    // The program is 1 + 1 + 6 bytes long and has no opcode 0 to end it. The last instruction
    // itself fits, so the error comes from looking for another one after it.
    Mot1File file = stage_file(Mot1Program().op(1).op(1).op(10, {mot1_constant(1)}).bytes());
    ASSERT_EQ(file.bytes.size(), file.objects[0].program + 8); // the program is the file's tail
    EXPECT_EQ(error_of([&] { StageMotion::parse(file.bytes); }), "Mot1: the scene program runs past the file");
}

TEST(StageMotion, CameraWithOneChannelTakesThirtyFourOperandBytes) {
    // The flag bytes mark operand 0 as a channel, which takes 2 bytes; the other eight are floats,
    // and 2 + 8 * 4 = 34. The ninth operand's flag is in the second byte. If the reader stepped a
    // wrong distance, the named value that follows would not be found.
    Bytes program{11, 0x01, 0x00};
    program.push_back(0); // channel 0
    program.push_back(0);
    for (int i = 0; i < 8; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(float(i + 10));
        torv::put_u32(program, bits);
    }
    program.push_back(16); // then a named value right after the 34 bytes
    program.push_back(0);
    for (char c : std::string("lift")) program.push_back(static_cast<std::uint8_t>(c));
    program.push_back(0);
    const auto half = std::bit_cast<std::uint32_t>(0.5f);
    torv::put_u32(program, half);
    program.push_back(0);
    const StageMotion m = StageMotion::parse(stage_file(program).bytes);
    EXPECT_EQ(m.camera[0].index, 0);
    EXPECT_FLOAT_EQ(m.at(m.camera[8], 0), 17.0f);
    EXPECT_FLOAT_EQ(m.named_at("lift", 0, 0), 0.5f);
}

TEST(StageMotion, ChannelSampling) {
    // Each key is two control values, a time and a value. Time 1 is halfway from 0 to 2 and gives
    // 25; time 3 is halfway from 2 to 4 and starts from the previous key's value, 40, giving 55.
    // After the last key its value of 70 holds.
    Mot1Channel c{0, 10, {{20, 30, 2, 40}, {50, 60, 4, 70}}};
    const StageMotion m = StageMotion::parse(stage_file(Mot1Program().end(0), {c}).bytes);
    const StageMotion::Value v{0, 0};
    EXPECT_FLOAT_EQ(m.at(v, 0), 10.0f);
    EXPECT_FLOAT_EQ(m.at(v, 1), bezier(10, 20, 30, 40, 0.5f));
    EXPECT_FLOAT_EQ(m.at(v, 3), bezier(40, 50, 60, 70, 0.5f));
    EXPECT_FLOAT_EQ(m.at(v, 9), 70.0f);
    // Index 1 is the first one past the single channel; it reads as zero instead of failing.
    EXPECT_EQ(m.at({0, 1}, 1), 0.0f); // the channel count
    EXPECT_EQ(m.at({4.5f, -1}, 1), 4.5f);
}

TEST(StageMotion, WithoutClipsEveryChannelIsZero) {
    Mot1Object object;
    // The program still names channel 0, so parsing has to accept a channel number that no clip
    // backs.
    object.program = Mot1Program().op(10, {mot1_channel(0)}).end(0);
    const StageMotion m = StageMotion::parse(kelv::test::mot1_file({object}).bytes);
    EXPECT_EQ(m.length(), 0.0f);
    EXPECT_EQ(m.loop_start, 0.0f);
    EXPECT_EQ(m.at(m.view_angle, 1), 0.0f);
}

// A curve's stored float count and the whole keys it yields: two floats are the start pair, then
// four make a key. So 5 gives none, 6 gives one and 10 gives two. Counts below 2 must give none
// instead of wrapping below zero.
struct KeyCount {
    std::int64_t floats;
    std::size_t keys;
};
class StageMotionKeys : public testing::TestWithParam<KeyCount> {};

TEST_P(StageMotionKeys, FloatCountGivesKeys) {
    Mot1Channel c{0, 1, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}};
    // Replaces the count written to the file while the three keys stay in it, so the result
    // depends on the count alone.
    c.words = GetParam().floats;
    const StageMotion m = StageMotion::parse(stage_file(Mot1Program().end(0), {c}).bytes);
    EXPECT_EQ(m.motion.clips[0].channels[0].keys().size(), GetParam().keys);
}
INSTANTIATE_TEST_SUITE_P(Counts, StageMotionKeys,
                         testing::Values(KeyCount{0, 0}, KeyCount{1, 0}, KeyCount{5, 0}, KeyCount{6, 1},
                                         KeyCount{10, 2}),
                         [](const auto& info) { return "floats_" + std::to_string(info.param.floats); });

TEST(StageMotion, DamagedFilesReachEachMessage) {
    const Mot1File good = stage_file(Mot1Program().op(10, {mot1_constant(1)}).end(0), {{0, 1, {{1, 2, 3, 4}}}});
    const auto& o = good.objects[0];
    struct Case {
        const char* message;
        std::function<void(Bytes&)> damage;
    };
    // Byte 16 of the file holds the offset of the object header. In that header the clip count is
    // at 0, the clip table offset at 4 and the program offset at 12; a clip keeps its channel
    // count at 20. A curve count of 4094 is within the limit but reaches past the end of the file,
    // while 4097 breaks the limit itself, so the two give different messages. Offsets close to
    // 2^32 catch a bounds check whose sum wraps around.
    const std::vector<Case> cases{
        {"not a Mot1 motion", [](Bytes& b) { b.resize(31); }},
        {"not a Mot1 motion", [](Bytes& b) { b[3] = '2'; }},
        {"Mot1: a table is outside the block", [](Bytes& b) { set32(b, 16, static_cast<std::uint32_t>(b.size() - 8)); }},
        {"Mot1: a table is outside the block", [&](Bytes& b) { set32(b, o.header + 4, 0xFFFFFFF0u); }},
        {"Mot1: a table is outside the block", [&](Bytes& b) { set32(b, o.curves[0], 4094); }},
        {"Mot1: too many clips", [&](Bytes& b) { set16(b, o.header, 65); }},
        {"Mot1: too many channels", [&](Bytes& b) { set32(b, o.clip_table + 20, 65); }},
        {"Mot1: too many keys", [&](Bytes& b) { set32(b, o.curves[0], 4097); }},
        {"Mot1: the scene program runs past the file", [&](Bytes& b) { b.resize(o.program + 3); }},
        {"Mot1: the scene program runs past the file", [&](Bytes& b) { set32(b, o.header + 12, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        Bytes b = good.bytes;
        c.damage(b);
        EXPECT_EQ(error_of([&] { StageMotion::parse(b); }), c.message);
    }
    // The undamaged file has to parse, otherwise the cases above could fail for a reason of their
    // own.
    EXPECT_EQ(error_of([&] { StageMotion::parse(good.bytes); }), "");
}

TEST(StageMotion, LimitsAreInclusive) {
    Mot1Object object;
    for (int i = 0; i < 64; ++i) object.clips.push_back(one_clip(std::vector<Mot1Channel>(64, Mot1Channel{0, 1, {}})));
    object.clips[0].channels[0].pieces.resize(1023);
    // 4096 floats hold (4096 - 2) / 4 = 1023 whole keys, with two floats left over that are
    // ignored.
    object.clips[0].channels[0].words = 4096;
    object.program = Mot1Program().end(0);
    const StageMotion m = StageMotion::parse(kelv::test::mot1_file({object}).bytes);
    ASSERT_EQ(m.motion.clips.size(), 64u);
    ASSERT_EQ(m.motion.clips[0].channels.size(), 64u);
    EXPECT_EQ(m.motion.clips[0].channels[0].keys().size(), 1023u);
}

TEST(StageMotion, ChannelsPointingAtOneCurveShareIt) {
    Mot1File file = stage_file(Mot1Program().end(0), std::vector<Mot1Channel>(4, Mot1Channel{0, 3, {{1, 1, 1, 1}}}));
    // Every channel header of the clip points at the first curve.
    const std::uint32_t table = file.bytes[file.objects[0].clip_table + 24] |
                                file.bytes[file.objects[0].clip_table + 25] << 8;
    // Two bytes of each offset are enough because this file is far smaller than 64 KiB. The curve
    // offset is at byte 12 of a channel header.
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t header = file.bytes[table + 4 * k] | file.bytes[table + 4 * k + 1] << 8;
        set32(file.bytes, header + 12, file.objects[0].curves[0]);
    }
    const StageMotion m = StageMotion::parse(file.bytes);
    const auto& channels = m.motion.clips[0].channels;
    // Compares the curve members themselves, since the four channels were built with equal keys
    // and sampling them could not show the sharing.
    for (const auto& c : channels) EXPECT_EQ(c.curve, channels[0].curve);
}

TEST(StageMotion, ProgramsEndAfter4096Instructions) {
    Mot1Program p;
    for (int i = 0; i < 4096; ++i) p.op(1);
    p.op(10, {mot1_constant(1)});
    // Cut inside the 4097th instruction: never read.
    Bytes program = p.bytes();
    // The cut leaves four of the instruction's six bytes. Reading it would raise the error for a
    // program past the file, so a parse that succeeds shows that the reader stopped after 4096.
    program.resize(program.size() - 2);
    const StageMotion m = StageMotion::parse(stage_file(program).bytes);
    EXPECT_FALSE(m.has_view_angle);
}

} // namespace
