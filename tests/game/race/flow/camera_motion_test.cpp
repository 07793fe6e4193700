/*
 * Checks how CameraMotion::parse turns Mot1 bytes into clips, names, channels and curves, and how
 * those are sampled into values and a camera pose. Most tests describe clips as Mot1Object and
 * Mot1Clip values and let mot1_file lay them out; some then overwrite offsets in the finished
 * bytes, at table positions the builder reports, to reach damaged input. Refusals are compared by
 * message through error_of, which gives an empty string when nothing is thrown.
 */
#include "game/race/flow/camera_motion.h"

#include "engine/base/bytes.h"
#include "tests/support/format_error.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kelv::race::CameraMotion;
using kelv::test::error_of;
using kelv::test::Mot1Clip;
using kelv::test::Mot1Object;
using Bytes = std::vector<std::uint8_t>;

void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

// The first clip has one keyed channel: start value 1 and a key whose last two numbers are time 1
// and value 4. The second clip's channels have no keys, so they hold 7 and 8 at whatever time is
// asked.
kelv::test::Mot1File two_clips() {
    Mot1Object object;
    Mot1Clip a;
    a.name = "first";
    a.end = 4;
    a.channels = {{0, 1, {{2, 3, 1, 4}}}};
    Mot1Clip b;
    b.name = "second";
    b.channels = {{0, 7, {}}, {0, 8, {}}};
    object.clips = {a, b};
    return kelv::test::mot1_file({object});
}

TEST(CameraMotion, ReadsClipsNamesAndChannels) {
    const CameraMotion m = CameraMotion::parse(two_clips().bytes);
    ASSERT_EQ(m.clips.size(), 2u);
    EXPECT_EQ(m.clips[0].name, "first");
    EXPECT_EQ(m.clips[1].name, "second");
    EXPECT_FLOAT_EQ(m.clips[0].length, 4);
    EXPECT_FLOAT_EQ(m.clips[1].channels[1].at(3), 8);
    EXPECT_FLOAT_EQ(m.clips[0].channels[0].at(1), 4);
    EXPECT_EQ(m.extra, 0u); // switch off
}

TEST(CameraMotion, NamesOutsideOrUnterminated) {
    auto file = two_clips();
    // The name offset is the word 16 bytes into a 32-byte clip entry. An offset outside the file
    // gives an empty name; it does not refuse the motion.
    set32(file.bytes, file.objects[0].clip_table + 16, 0xFFFFFF00u);
    file.bytes.insert(file.bytes.end(), {'e', 'n', 'd'});
    // No zero follows these letters, so the name has to stop at the end of the file. The offset
    // counts back from the size after the insert.
    set32(file.bytes, file.objects[0].clip_table + 32 + 16, static_cast<std::uint32_t>(file.bytes.size() - 3));
    const CameraMotion m = CameraMotion::parse(file.bytes);
    EXPECT_EQ(m.clips[0].name, "");
    EXPECT_EQ(m.clips[1].name, "end");
}

TEST(CameraMotion, ExtraBlockWordAndItsBounds) {
    auto file = two_clips();
    const std::uint32_t root = file.objects[0].header;
    // Byte 2 of the header switches the extra block on; while it is 0, extra reads as 0.
    file.bytes[root + 2] = 1;
    const auto extra = static_cast<std::uint32_t>(file.bytes.size());
    file.bytes.resize(file.bytes.size() + 16);
    set32(file.bytes, extra + 8, 0x12345678u);
    set32(file.bytes, root + 8, extra);
    EXPECT_EQ(CameraMotion::parse(file.bytes).extra, 0x12345678u);
    // The 16-byte block ends exactly at the end of the file, so one byte further puts its last
    // byte outside.
    set32(file.bytes, root + 8, extra + 1);
    EXPECT_EQ(error_of([&] { CameraMotion::parse(file.bytes); }), "Mot1: a table is outside the block");
}

TEST(CameraMotion, OddTimesGiveFiniteValues) {
    const CameraMotion m = CameraMotion::parse(two_clips().bytes);
    const auto& c = m.clips[0].channels[0];
    // NaN compares false with each key time, so only a finite result is asked for. The infinities
    // have exact answers: the last key's value 4 and the start value 1.
    EXPECT_TRUE(std::isfinite(c.at(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FLOAT_EQ(c.at(std::numeric_limits<float>::infinity()), 4);
    EXPECT_FLOAT_EQ(c.at(-std::numeric_limits<float>::infinity()), 1);
    EXPECT_EQ(kelv::race::MotionChannel{}.at(1), 0.0f);
}

TEST(CameraMotion, EveryCutOfTheFileFailsCleanly) {
    const Bytes good = two_clips().bytes;
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            // A cut may parse or throw FormatError; an exception of another type passes the catch
            // and fails the test.
            CameraMotion::parse(cut);
        } catch (const torv::FormatError&) {
        }
    }
    EXPECT_EQ(error_of([&] { CameraMotion::parse(Bytes(good.begin(), good.begin() + 40)); }),
              "Mot1: a table is outside the block");
}

} // namespace

namespace {

// Keys out of time order are searched in file order; ordered ones by bisection, same answers.
TEST(CameraMotion, UnorderedKeysKeepTheFileOrderScan) {
    kelv::race::MotionCurve ordered{0, {{0, 0, 1, 10}, {0, 0, 2, 20}, {0, 0, 3, 30}}, true};
    kelv::race::MotionCurve shuffled{0, {{0, 0, 3, 30}, {0, 0, 1, 10}, {0, 0, 2, 20}}, false};
    for (float t : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f}) {
        kelv::race::MotionCurve scanned = ordered;
        // Only the flag changes, so both searches see the same keys, at times before, on, between
        // and after them.
        scanned.ordered = false;
        EXPECT_EQ(kelv::race::curve_at(ordered, t), kelv::race::curve_at(scanned, t)) << t;
    }
    // The first key not below 2 in file order is the one at 3: its segment starts at time 0.
    EXPECT_FLOAT_EQ(kelv::race::curve_at(shuffled, 1.5f), kelv::race::curve_at({0, {{0, 0, 3, 30}}, true}, 1.5f));
}

TEST(CameraMotion, ParsedCurvesKnowTheirOrder) {
    Mot1Object object;
    Mot1Clip clip;
    // Time is the third number of a key: 1 then 2 is in order, 2 then 1 is not.
    clip.channels = {{0, 1, {{0, 0, 1, 1}, {0, 0, 2, 2}}}, {0, 1, {{0, 0, 2, 1}, {0, 0, 1, 2}}}};
    object.clips = {clip};
    const CameraMotion m = CameraMotion::parse(kelv::test::mot1_file({object}).bytes);
    EXPECT_TRUE(m.clips[0].channels[0].curve->ordered);
    EXPECT_FALSE(m.clips[0].channels[1].curve->ordered);
}

} // namespace

namespace {

TEST(CameraMotion, PoseTakesChannelsInOrderAndDefaultsTheRest) {
    Mot1Object object;
    Mot1Clip clip;
    clip.channels = {{0, 1, {}}, {0, 2, {}}, {0, 3, {}}};
    Mot1Clip full;
    // Channel k holds k + 10, so index 8 gives up_z 18 and index 9 gives fov 19.
    for (int k = 0; k < 12; ++k) full.channels.push_back({0, static_cast<float>(k + 10), {}});
    object.clips = {clip, full};
    const CameraMotion m = CameraMotion::parse(kelv::test::mot1_file({object}).bytes);
    const auto p = kelv::race::motion_pose(m.clips[0], 0.5f);
    EXPECT_EQ(p.eye_x, 1);
    EXPECT_EQ(p.eye_y, 2);
    EXPECT_EQ(p.eye_z, 3);
    EXPECT_EQ(p.target_x, 0);
    EXPECT_EQ(p.target_y, 0);
    EXPECT_EQ(p.target_z, 1);
    EXPECT_EQ(p.up_x, 0);
    EXPECT_EQ(p.up_y, 1);
    EXPECT_EQ(p.up_z, 0);
    EXPECT_FLOAT_EQ(p.fov, 0.7f);
    const auto q = kelv::race::motion_pose(m.clips[1], 0);
    EXPECT_EQ(q.up_z, 18);
    EXPECT_EQ(q.fov, 19); // channels 10 and 11 ignored
}

} // namespace

namespace {

std::string motion_error(const std::vector<Mot1Clip>& clips) {
    Mot1Object object;
    object.clips = clips;
    const auto file = kelv::test::mot1_file({object});
    return error_of([&] { CameraMotion::parse(file.bytes); });
}

TEST(CameraMotion, LimitsOfClipsChannelsAndKeys) {
    EXPECT_EQ(motion_error(std::vector<Mot1Clip>(64)), "");
    EXPECT_EQ(motion_error(std::vector<Mot1Clip>(65)), "Mot1: too many clips");
    Mot1Clip wide;
    wide.channels.assign(65, {0, 1, {}});
    EXPECT_EQ(motion_error({wide}), "Mot1: too many channels");
    wide.channels.resize(64);
    EXPECT_EQ(motion_error({wide}), "");
    // 4097 words claim 1023 pieces that the file does not hold: the count is refused first.
    Mot1Clip keys;
    keys.channels = {{0, 1, {}, 4097}};
    EXPECT_EQ(motion_error({keys}), "Mot1: too many keys");
    // 4096 words pass the limit, so this claim gets as far as the bounds check and fails there
    // instead.
    keys.channels = {{0, 1, {}, 4096}};
    EXPECT_EQ(motion_error({keys}), "Mot1: a table is outside the block");
    EXPECT_EQ(error_of([] { CameraMotion::parse(Bytes(31, 0)); }), "not a Mot1 motion");
}

} // namespace
