/*
 * Checks the reading of camera and light streams, their use on a FaceView, and the clock that
 * turns ticks into motion time. Stream files are built in memory by lmov_stream, damaged or
 * patched where needed, and passed to read_model_stream, which gives an empty optional for a file
 * it refuses. A parsed stream maps seconds to a frame with frame_at, and apply writes that frame
 * and the header's lights into a view. MotionClock is tested apart from streams, with explicit
 * tick numbers, so no test depends on real time.
 */
#include "game/menu/model_stream.h"
#include "game/menu/motion_clock.h"

#include "tests/support/case_name.h"
#include "tests/support/knji_builder.h"
#include "tests/support/mot1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using kelv::menu::FaceLight;
using kelv::menu::FaceView;
using kelv::menu::model_stream_path;
using kelv::menu::ModelStream;
using kelv::menu::MotionClock;
using kelv::menu::read_model_stream;
using kelv::test::LmovStream;
using kelv::test::lmov_stream;
using kelv::test::put_u32_at;
using Bytes = std::vector<std::uint8_t>;

// Header words 1 to 40 (light 1 word k is k + 1, light 2 word k is k + 21).
LmovStream numbered(std::size_t frames) {
    LmovStream s;
    for (std::size_t i = 0; i < s.header.size(); ++i) s.header[i] = float(i + 1);
    // Word i of frame f is 100 * (f + 1) + i, so a value tells where it was read from: frame 2,
    // word 8 holds 308.
    for (std::size_t f = 0; f < frames; ++f) {
        std::array<float, 9> frame{};
        for (std::size_t i = 0; i < 9; ++i) frame[i] = float(100 * (f + 1) + i);
        s.frames.push_back(frame);
    }
    return s;
}

TEST(ModelStream, ReadsHeaderAndFrames) {
    const auto stream = read_model_stream(lmov_stream(numbered(3)));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->header[0], 1.0f);
    EXPECT_EQ(stream->header[39], 40.0f);
    ASSERT_EQ(stream->frames.size(), 3u);
    EXPECT_EQ(stream->frames[0][0], 100.0f);
    EXPECT_EQ(stream->frames[2][8], 308.0f);
}

// The frames must be found through the offset stored at byte 20, not assumed to follow the
// 192-byte header.
TEST(ModelStream, ReadsFramesFromTheirOffset) {
    Bytes file = lmov_stream(numbered(2));
    // Move the frames 20 bytes later, leaving garbage between.
    file.insert(file.begin() + 192, 20, 0x7F);
    // 192 + 20 = 212. Without this patch the offset would still point at the garbage.
    put_u32_at(file, 20, 212);
    const auto stream = read_model_stream(file);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->frames[1][0], 200.0f);
}

// A way to spoil a readable file of four frames; the note says what is wrong with it.
struct Unreadable {
    std::string note;
    std::function<void(Bytes&)> damage;
};

class ModelStreamUnreadable : public testing::TestWithParam<Unreadable> {};

TEST_P(ModelStreamUnreadable, GivesNoStream) {
    Bytes file = lmov_stream(numbered(4));
    GetParam().damage(file);
    EXPECT_FALSE(read_model_stream(file).has_value());
}

// A frame is nine floats, 36 bytes, so the undamaged file has 192 + 4 * 36 = 336 bytes. The two
// cases near 2^32 guard the range check against 32-bit wrapping: 0xFFFFFFF0 + 144 would wrap to
// 128, and 192 + 0xFFFFFFFF * 36 to 156, both of which would seem to fit.
INSTANTIATE_TEST_SUITE_P(
    ModelStream, ModelStreamUnreadable,
    testing::Values(Unreadable{"191 bytes", [](Bytes& f) { f.resize(191); }},
                    Unreadable{"empty", [](Bytes& f) { f.clear(); }},
                    Unreadable{"wrong magic", [](Bytes& f) { f[0] = 'M'; }},
                    Unreadable{"version 1", [](Bytes& f) { put_u32_at(f, 12, 1); }},
                    Unreadable{"version 3", [](Bytes& f) { put_u32_at(f, 12, 3); }},
                    Unreadable{"frame table one byte short", [](Bytes& f) { f.pop_back(); }},
                    Unreadable{"frames past the end", [](Bytes& f) { put_u32_at(f, 20, std::uint32_t(f.size() + 1)); }},
                    Unreadable{"frame offset near 2^32", [](Bytes& f) { put_u32_at(f, 20, 0xFFFFFFF0u); }},
                    Unreadable{"frame count near 2^32", [](Bytes& f) { put_u32_at(f, 16, 0xFFFFFFFFu); }},
                    Unreadable{"one frame too many", [](Bytes& f) { put_u32_at(f, 16, 5); }}),
    kelv::test::NoteName());

TEST(ModelStream, FramesEndingExactlyAtTheFileEndRead) {
    Bytes file = lmov_stream(numbered(4));
    // An offset equal to the file size is accepted as long as no frame has to be read there; the
    // count is therefore set to 0 as well.
    put_u32_at(file, 20, std::uint32_t(file.size()));
    put_u32_at(file, 16, 0);
    EXPECT_TRUE(read_model_stream(file)) << "zero frames at the very end";
    EXPECT_TRUE(read_model_stream(lmov_stream(numbered(0))));
}

TEST(ModelStream, FrameAtTruncatesAndStaysInside) {
    const ModelStream stream = *read_model_stream(lmov_stream(numbered(30)));
    EXPECT_EQ(stream.frame_at(-1.0), 0u);
    EXPECT_EQ(stream.frame_at(0.0), 0u);
    EXPECT_EQ(stream.frame_at(0.0166), 0u);
    EXPECT_EQ(stream.frame_at(0.25), 15u);
    EXPECT_EQ(stream.frame_at(1.0), 29u);
    EXPECT_EQ(stream.frame_at(1e300), 29u);
    EXPECT_EQ(stream.frame_at(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(stream.frame_at(std::numeric_limits<double>::infinity()), 29u);
    const ModelStream empty = *read_model_stream(lmov_stream(numbered(0)));
    // With no frames the result is still 0, which is not a valid index; apply must cope with it,
    // as ApplyPastTheFramesChangesNothing checks.
    EXPECT_EQ(empty.frame_at(5.0), 0u);
}

TEST(ModelStream, PathJoinsFolderAndName) { EXPECT_EQ(model_stream_path("us", "intro"), "mpeg/us/intro.lmv"); }

TEST(ModelStream, ApplySetsCameraAndLights) {
    LmovStream s = numbered(2);
    // Words 0 to 2 are the camera position, 3 to 5 its rotation, 6 the view angle, and 7 and 8 the
    // strengths of lights 1 and 2.
    s.frames[1] = {1.5f, 2.5f, 3.5f, 10.0f, 20.0f, 30.0f, 45.0f, 2.0f, 0.5f};
    const ModelStream stream = *read_model_stream(lmov_stream(s));
    FaceView view;
    // These start away from what apply should leave, so that a field it forgets to reset shows up.
    // near is changed for the opposite reason: it must come through untouched.
    view.world_ambient = {9, 9, 9};
    view.perfect_dark = true;
    view.lights[2].enabled = true;
    view.near = 0.75f;
    stream.apply(1, view);
    EXPECT_EQ(view.camera_trans, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(view.camera_rotate, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(view.view_angle, 45.0f);
    EXPECT_EQ(view.world_ambient, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FALSE(view.perfect_dark);
    EXPECT_EQ(view.near, 0.75f) << "the clipping planes are not the stream's";

    // Light 1: words k hold k + 1, strength 2.
    const FaceLight& one = view.lights[0];
    EXPECT_TRUE(one.enabled);
    EXPECT_EQ(one.position, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(one.ambient, (std::array<float, 3>{26, 28, 30})) << "words 12 to 14";
    // Word 8 holds 9, times strength 2 gives 18. Position is not scaled by strength, colours are.
    EXPECT_EQ(one.diffuse, (std::array<float, 3>{18, 20, 22})) << "words 8 to 10";
    EXPECT_EQ(one.specular, (std::array<float, 3>{34, 36, 38})) << "words 16 to 18";
    EXPECT_EQ(one.shadow, (std::array<float, 4>{5, 6, 7, 16})) << "words 4 to 6 as stored, word 7 scaled";

    // Light 2: words k hold k + 21, strength 0.5.
    const FaceLight& two = view.lights[1];
    EXPECT_TRUE(two.enabled);
    EXPECT_EQ(two.position, (std::array<float, 4>{21, 22, 23, 24}));
    EXPECT_EQ(two.ambient, (std::array<float, 3>{16.5f, 17, 17.5f}));
    EXPECT_EQ(two.diffuse, (std::array<float, 3>{14.5f, 15, 15.5f}));
    EXPECT_EQ(two.specular, (std::array<float, 3>{18.5f, 19, 19.5f}));
    EXPECT_EQ(two.shadow, (std::array<float, 4>{25, 26, 27, 14}));

    EXPECT_FALSE(view.lights[2].enabled);
}

// An index equal to the frame count is already out of range: 0 of 0 frames, then 2 of 2. Lights
// must stay as they were too, though the header that describes them is present.
TEST(ModelStream, ApplyPastTheFramesChangesNothing) {
    const FaceView before;
    const ModelStream empty = *read_model_stream(lmov_stream(numbered(0)));
    FaceView view;
    empty.apply(0, view);
    EXPECT_EQ(view.camera_trans, before.camera_trans);
    EXPECT_EQ(view.view_angle, before.view_angle);
    EXPECT_TRUE(view.lights[0].enabled);
    EXPECT_EQ(view.lights[0].ambient, before.lights[0].ambient);
    EXPECT_FALSE(view.lights[1].enabled);

    const ModelStream two = *read_model_stream(lmov_stream(numbered(2)));
    two.apply(2, view);
    EXPECT_EQ(view.camera_trans, before.camera_trans);
}

TEST(FaceView, DefaultsAreThoseOfAFaceWithoutProperties) {
    const FaceView v;
    EXPECT_EQ(v.view_angle, 50.0f);
    EXPECT_EQ(v.near, 0.1f);
    EXPECT_EQ(v.far, 32.0f);
    EXPECT_EQ(v.camera_trans, (std::array<float, 3>{0, 0, 4}));
    EXPECT_TRUE(v.lights[0].enabled);
    EXPECT_FALSE(v.lights[1].enabled);
    EXPECT_FALSE(v.lights[2].enabled);
    EXPECT_EQ(v.lights[1].position, (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(v.lights[2].ambient, (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(v.lights[0].shadow, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_FALSE(v.perfect_dark);
}

// The clock keeps finished runs in elapsed and the start of the current run in started. Ticks are
// sixtieths of a second: played at 100 and asked at 160, it gives 1 s.
TEST(MotionClock, PlayAndStopCountTicks) {
    MotionClock clock;
    EXPECT_FALSE(clock.running);
    EXPECT_EQ(clock.elapsed, 0u);
    clock.stop(500);
    EXPECT_EQ(clock.elapsed, 0u) << "stop without play keeps elapsed";
    clock.play(100);
    clock.play(130);
    EXPECT_EQ(clock.started, 100u) << "play twice keeps the first start";
    bool running = false;
    EXPECT_EQ(clock.time(160, 100.0f, 0.0f, &running), 1.0f);
    EXPECT_TRUE(running);
    // The running argument may be left out.
    EXPECT_EQ(clock.time(90, 100.0f, 0.0f), 0.0f) << "a tick before the start counts nothing";
    clock.stop(190);
    EXPECT_EQ(clock.elapsed, 90u);
    EXPECT_FALSE(clock.running);
    clock.stop(400);
    EXPECT_EQ(clock.elapsed, 90u);
    // Stopped, the clock ignores the current tick: 90 ticks are 1.5 s even at 10000.
    EXPECT_EQ(clock.time(10000, 100.0f, 0.0f, &running), 1.5f);
    EXPECT_FALSE(running);
    clock.play(1000);
    clock.stop(999);
    EXPECT_EQ(clock.elapsed, 90u) << "a stop before the start adds nothing";
}

// 0xFFFFFFF0 + 0x20 wraps to 0x10. The run from 0 to 2^32 then counts as 0 ticks, leaving 16
// ticks, while the end of 1e9 s is too far off to interfere.
TEST(MotionClock, ElapsedTicksWrapIn32Bits) {
    MotionClock clock;
    clock.elapsed = 0xFFFFFFF0u;
    clock.play(0);
    clock.stop(0x20);
    EXPECT_EQ(clock.elapsed, 0x10u);
    clock.play(0);
    EXPECT_EQ(clock.time(0x100000000ull, 1e9f, 0.0f), float(0x10) / 60.0f);
}

TEST(MotionClock, TimePastTheEndStopsOrLoops) {
    MotionClock clock;
    clock.elapsed = 150;
    bool running = true;
    // 150 ticks are 2.5 s, past the end at 2 s. Without looping the time is held one tick beyond
    // the end, (120 + 1) / 60.
    EXPECT_EQ(clock.time(0, 2.0f, 0.0f, &running), 121.0f / 60.0f);
    EXPECT_FALSE(running);
    EXPECT_FALSE(clock.running) << "the clock itself is not stopped";
    clock.loop = true;
    // Looping carries the excess over to the loop start: 2.5 - 2 = 0.5 s past it, so 1 + 0.5.
    EXPECT_EQ(clock.time(0, 2.0f, 1.0f, &running), 1.5f);
    EXPECT_EQ(clock.time(0, 1.00005f, 1.0f), 1.00005f) << "a loop shorter than 0.0001 s stays at the end";
    EXPECT_EQ(clock.time(0, 3.0f, 1.0f), 2.5f) << "not past the end";

    clock.play(0);
    EXPECT_EQ(clock.time(30, 2.0f, 1.0f, &running), 1.0f) << "150 + 30 ticks: 3 s, one loop of 1 s past 2";
    EXPECT_TRUE(running) << "a looping clock reports itself running";
    clock.loop = false;
    EXPECT_EQ(clock.time(30, 2.0f, 1.0f, &running), 121.0f / 60.0f);
    EXPECT_FALSE(running);
    EXPECT_TRUE(clock.running);
}

// Ends and loop starts that are not finite must not trap the clock. 600 ticks are 10 s; no time
// compares as past a NaN end, so that is returned as it is. One tick beyond minus infinity is
// still minus infinity.
TEST(MotionClock, BrokenEndsGiveNumbers) {
    MotionClock clock;
    clock.elapsed = 600;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(clock.time(0, nan, 0.0f), 10.0f);
    EXPECT_EQ(clock.time(0, -inf, 0.0f), -inf);
    // With looping on, the results are discarded and the calls just have to return. In the last
    // one the loop length, 6e38, overflows a float.
    clock.loop = true;
    (void)clock.time(0, 1.0f, -inf);
    (void)clock.time(0, 1.0f, nan);
    (void)clock.time(0, 3e38f, -3e38f);
}

} // namespace
