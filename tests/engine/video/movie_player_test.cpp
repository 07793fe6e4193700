/*
 * Plays short movies built in memory through a MoviePlayer and checks which picture is up, when it
 * changes, where it is drawn, and how sound, looping, pausing, stopping and failures affect that.
 * Playback follows a hand-moved nanosecond counter that the fixture installs as the player's
 * clock, while decoding and audio run in real time beside it. A test therefore starts a movie,
 * waits until enough is decoded, and then moves time and calls update() through step(). What is on
 * screen is judged from a pixel read back from the canvas, or from the rectangles the player would
 * draw with.
 */
#include "engine/video/movie_player.h"

#include "tests/support/log_capture.h"
#include "tests/support/mpeg2_writer.h"
#include "tests/support/pss_builder.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

using kelv::test::Bytes;
using kelv::test::LogCapture;
using kelv::test::PssMovie;
using torv::video::Movie;
using torv::video::MoviePlayer;

namespace {

// The bytes sit behind a shared_ptr, so copies of the returned function share one buffer and keep
// it alive for the decoding thread. A read ending past fail_from throws, which plays a disc
// failing partway; the default limit is so high that ordinary movies do not meet it.
torv::ByteReadFn reader(Bytes bytes, std::uint64_t fail_from = UINT64_MAX) {
    auto b = std::make_shared<Bytes>(std::move(bytes));
    return [b, fail_from](std::uint64_t offset, void* dst, std::size_t n) {
        if (offset + n > fail_from) throw std::runtime_error("disc removed");
        std::memcpy(dst, b->data() + offset, n);
    };
}

std::unique_ptr<Movie> open(const Bytes& bytes) { return std::make_unique<Movie>(reader(bytes), bytes.size()); }

// Each inner vector lists the luma bands of one picture, so a single value makes a flat one. With
// the defaults, three frames have lumas 40, 60 and 80, far enough apart to tell from one screen
// pixel which frame is up.
std::vector<std::vector<int>> flat_frames(int count, int first = 40, int step = 20) {
    std::vector<std::vector<int>> f;
    for (int i = 0; i < count; ++i) f.push_back({first + step * i});
    return f;
}

// A block is 512 bytes of ADPCM, which decodes to 896 samples. 60 blocks give 53760 samples, or
// 1.12 s at 48 kHz.
Bytes mono_sound(std::uint32_t blocks) {
    return kelv::test::ads_file(torv::kAdsCodecAdpcm, 48000, 1, 512, kelv::test::adpcm_body(1, 512, blocks, 3));
}

// Polls about every 5 ms for at least ten seconds, then asks one last time. The condition runs
// many times, so it may also do work, such as stepping the player.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The red of a grey picture of this luma: MPEG-2 pictures use BT.601's video range, luma 16
// black and 235 white.
int grey(int luma) { return std::clamp(static_cast<int>(std::lround((luma - 16) * 255.0 / 219.0)), 0, 255); }

class MoviePlayerTest : public kelv::test::UiCanvas {
protected:
    // Declared before the player, so it is destroyed after it: the player's clock function reads
    // this value through the fixture.
    std::uint64_t now_ns = 1'000'000'000;
    MoviePlayer player;

    void SetUp() override {
        UiCanvas::SetUp();
        player.clock = [this] { return now_ns; };
    }
    // The player lets go of its movie while the canvas still exists, because its texture was made
    // with the canvas's renderer.
    void TearDown() override {
        player.stop();
        UiCanvas::TearDown();
    }
    // SDL's dummy driver consumes sound at real-time speed without needing a sound card, so
    // streams drain as they would on a device.
    void start_audio() {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    }
    // Rounded rather than cut off, so that a step such as 0.0035 s cannot lose a nanosecond to its
    // binary fraction.
    void advance(double seconds) { now_ns += static_cast<std::uint64_t>(std::llround(seconds * 1e9)); }
    // Passes on update()'s answer: true when this call put up a new picture, false when the old
    // one stays.
    bool step(double seconds) {
        advance(seconds);
        return player.update(renderer);
    }
    // Suits movies short enough to be decoded with no update() taking frames. A longer one fills
    // the queue first, and its test has to wait on queued_frames() or keep stepping.
    void wait_decoded() { ASSERT_TRUE(eventually([&] { return player.decoding_finished(); })); }
    // Wipes the canvas first, so the pixel comes from this draw and not from an earlier one. The
    // pictures are grey, so red stands for the other channels too.
    int shown_red() {
        wipe();
        player.draw(renderer, {0, 0, 640, 360});
        return at(320, 180).r;
    }
};

TEST_F(MoviePlayerTest, FirstFrameShowsAtOnceThenFramesWhenDue) {
    PssMovie spec;
    spec.frames = flat_frames(5);
    spec.header_pts = 90000;
    spec.first_pts = 90000 + 7200; // the first picture lies 0.08 s ahead
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    wait_decoded();
    EXPECT_TRUE(player.update(renderer));
    EXPECT_DOUBLE_EQ(player.shown_frame_time(), 0.08);
    EXPECT_NEAR(shown_red(), grey(40), 2);
    EXPECT_FALSE(step(0.05)); // 0.12 is not due at 0.05
    // The clock is now at 0.10, still short of 0.12.
    EXPECT_FALSE(step(0.05));
    // 0.05 + 0.05 + 0.02 reaches 0.12, so the second frame falls due.
    EXPECT_TRUE(step(0.02));
    EXPECT_DOUBLE_EQ(player.shown_frame_time(), 0.12);
    EXPECT_NEAR(shown_red(), grey(60), 2);
}

TEST_F(MoviePlayerTest, PicturesUseTheVideoRangeOfLuma) {
    // Read as full-range JPEG colours, 16 would show as 16 and 235 as 235: washed out.
    for (const auto& [luma, red] : {std::pair{16, 0}, std::pair{235, 255}, std::pair{126, 128}}) {
        PssMovie spec;
        spec.frames = flat_frames(1, luma);
        // Starts over a player that still holds the movie of the previous round; no stop() is
        // needed between them.
        player.start(open(kelv::test::pss_movie(spec)), 1.0f);
        wait_decoded();
        EXPECT_TRUE(player.update(renderer)) << luma;
        EXPECT_NEAR(shown_red(), red, 2) << luma;
    }
}

// The six frames lie at 0, 0.04, 0.08, 0.12, 0.16 and 0.20 s. With the clock at 0.1 both 0.04 and
// 0.08 are due, and the later one wins.
TEST_F(MoviePlayerTest, AfterAStallTheLatestDueFrameShowsAndWallTimeIsCapped) {
    PssMovie spec;
    spec.frames = flat_frames(6);
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    wait_decoded();
    ASSERT_TRUE(step(0));
    EXPECT_EQ(player.queued_frames(), 5u);
    ASSERT_TRUE(step(3.0)); // a long stall moves the clock 0.1 s only
    EXPECT_DOUBLE_EQ(player.playback_clock(), 0.1);
    EXPECT_DOUBLE_EQ(player.shown_frame_time(), 0.08);
    EXPECT_EQ(player.frames_shown(), 2u);
    EXPECT_EQ(player.queued_frames(), 3u); // 0.04 went back unshown
    EXPECT_NEAR(shown_red(), grey(80), 2);
    EXPECT_FALSE(step(0.01));
    EXPECT_DOUBLE_EQ(player.playback_clock(), 0.11);
    EXPECT_FALSE(player.finished());
    // The clock passes 0.15, 0.19 and 0.23, which brings up 0.12, 0.16 and 0.20 one by one.
    // Together with the two shown before that makes five of six, as a skipped frame is not counted
    // as shown.
    for (int i = 0; i < 10; ++i) step(0.04);
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.frames_shown(), 5u);
}

TEST_F(MoviePlayerTest, AudioThatCannotOpenPlaysSilently) {
    LogCapture log; // SDL's audio subsystem is not started, so no device opens
    PssMovie spec;
    spec.frames = flat_frames(3);
    spec.sound = mono_sound(20);
    player.device = 12345;
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    // This tells what the file carries, not whether it can be heard, so it holds without a device.
    ASSERT_TRUE(player.info().has_audio);
    const auto lines = log.starting("Movie audio unavailable: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_ERROR);
    // Some reason must follow the fixed prefix.
    EXPECT_GT(lines[0].text.size(), std::string("Movie audio unavailable: ").size());
    EXPECT_EQ(player.sound_stream(), nullptr);
    wait_decoded();
    step(0);
    step(0.04);
    step(0.04);
    EXPECT_EQ(player.frames_shown(), 3u);
    EXPECT_EQ(player.sound_frames_sent(), 0u);
    // The 20 blocks of sound would last 0.37 s, far beyond the pictures, so sound without a device
    // does not hold back the end.
    EXPECT_TRUE(player.finished());
}

TEST_F(MoviePlayerTest, StartPositionSkipsSoundAndEarlyFrames) {
    start_audio();
    PssMovie spec;
    spec.width = 32;
    spec.height = 16;
    spec.frames = flat_frames(80, 20, 2); // 3.2 s at 25 fps
    spec.sound = mono_sound(180);         // 3.36 s at 48 kHz
    player.start(open(kelv::test::pss_movie(spec)), 0.5f, 2.5);
    ASSERT_NE(player.sound_stream(), nullptr);
    // 120000 is 2.5 s at 48 kHz. The whole sound is 180 * 896 = 161280 frames, of which just 41280
    // lie after the start position, so the count can get this far only because skipped frames are
    // included in it.
    ASSERT_TRUE(eventually([&] { return player.sound_frames_sent() >= 120000 && player.queued_frames() > 0; }));
    // Skipped sound was never put: the stream holds at most 0.25 s and one read.
    EXPECT_LE(SDL_GetAudioStreamQueued(player.sound_stream()), 2 * (12000 + 2048 + 2048));
    ASSERT_TRUE(player.update(renderer));
    // The limit is 2.5 - 0.02 = 2.48 s, exactly the time of frame 62 (62 * 0.04), so the frame on
    // the limit is kept.
    EXPECT_NEAR(player.shown_frame_time(), 2.48, 1e-9); // at or after 2.5 s less half a frame
    EXPECT_NEAR(shown_red(), grey(20 + 2 * 62), 2);
}

TEST_F(MoviePlayerTest, StartPastTheEndShowsNothing) {
    PssMovie spec;
    spec.frames = flat_frames(3);
    player.start(open(kelv::test::pss_movie(spec)), 1.0f, 60.0);
    // No update() runs here: once decoding has dropped the three early frames and nothing is
    // queued, the player counts as finished by itself.
    ASSERT_TRUE(eventually([&] { return player.finished(); }));
    EXPECT_FALSE(step(0.04));
    EXPECT_EQ(player.frames_shown(), 0u);
    EXPECT_EQ(player.texture(), nullptr);
}

struct CorrectionCase {
    const char* name;
    // The error is how far the sound is ahead of the clock and d the time since the last update,
    // both in seconds; want_move is how far the clock should go towards the sound.
    double error, d, want_move;
};
// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }

class AudioClockCorrection : public testing::TestWithParam<CorrectionCase> {};

TEST_P(AudioClockCorrection, Moves) {
    const CorrectionCase& c = GetParam();
    // The function returns the corrected clock, so taking off 10.0 leaves the move. The next line
    // checks that a sound behind the clock pulls it back by the same amount.
    EXPECT_NEAR(torv::video::audio_clock_correction(10.0, 10.0 + c.error, c.d) - 10.0, c.want_move, 1e-12);
    EXPECT_NEAR(torv::video::audio_clock_correction(10.0, 10.0 - c.error, c.d) - 10.0, -c.want_move, 1e-12);
}

// Up to 30 ms the move is error * d / 2, beyond that error * d / 0.25, and it may not overshoot
// the error: 0.05 * 0.3 / 0.25 would be 0.06, so 0.05 is expected. An error of 0.1 is still
// smoothed (0.1 * 0.025 / 0.25 = 0.01), while one of 0.2 is taken in one jump.
INSTANTIATE_TEST_SUITE_P(
    Errors, AudioClockCorrection,
    testing::Values(CorrectionCase{"slow_within_30ms", 0.02, 1.0 / 60, 0.02 * (1.0 / 60) / 2.0},
                    CorrectionCase{"slow_at_30ms", 0.03, 0.1, 0.03 * 0.05},
                    CorrectionCase{"fast_beyond_30ms", 0.05, 1.0 / 60, 0.05 * (1.0 / 60) / 0.25},
                    CorrectionCase{"fast_capped_at_the_error", 0.05, 0.1 * 3, 0.05},
                    CorrectionCase{"no_jump_at_100ms", 0.1, 0.025, 0.01},
                    CorrectionCase{"jump", 0.2, 1.0 / 60, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoviePlayerTest, SoundPullsTheClock) {
    start_audio();
    PssMovie spec;
    spec.width = 32;
    spec.height = 16;
    spec.frames = flat_frames(40, 20, 2);
    spec.sound = mono_sound(60);
    player.start(open(kelv::test::pss_movie(spec)), 0.0f);
    ASSERT_TRUE(eventually([&] { return player.sound_frames_sent() > 20000; }));
    // Wall time stands still while the sound has been played for a while: the clock jumps to it.
    step(0);
    // The queue is measured in bytes, two to a mono 16-bit frame. SDL returns -1 on failure, which
    // counts as empty here.
    const int queued = std::max(0, SDL_GetAudioStreamQueued(player.sound_stream()));
    EXPECT_GT(player.playback_clock(), 0.1);
    // Sent less still queued is what the device has taken, and the clock may not be ahead of it.
    // Both are read after the update, so the device can only have moved on since and the bound
    // stays valid.
    EXPECT_LE(player.playback_clock(), (player.sound_frames_sent() - queued / 2) / 48000.0 + 1e-9);
}

TEST_F(MoviePlayerTest, LoopsAfterTheLastFrameAndStopsWhenTheFactoryFails) {
    LogCapture log;
    PssMovie spec;
    spec.frames = flat_frames(3);
    const Bytes file = kelv::test::pss_movie(spec);
    int calls = 0;
    player.start_loop(
        [&]() -> std::unique_ptr<Movie> {
            // The first call comes from start_loop() itself and the second from the first restart,
            // so the failure hits the second restart.
            if (++calls == 3) throw std::runtime_error("file gone");
            return open(file);
        },
        0.7f);
    EXPECT_FLOAT_EQ(player.volume, 0.7f);
    for (int round = 1; round <= 2; ++round) {
        wait_decoded();
        // The first frame shows now, or already in the update that restarted the movie when
        // the new decoder was quick enough.
        step(0);
        // The count starts again with each restart, so it is 1 in both rounds.
        ASSERT_EQ(player.frames_shown(), 1u) << round;
        ASSERT_TRUE(step(0.04));
        EXPECT_EQ(calls, round);
        ASSERT_TRUE(step(0.04)) << round; // the last frame
        EXPECT_EQ(calls, round);
        // The end is visible for one update: the last frame goes up, finished() turns true, and
        // the next update() calls the factory.
        EXPECT_TRUE(player.finished());
        step(0); // restarts now
        EXPECT_EQ(calls, round + 1);
    }
    EXPECT_TRUE(log.has("Cannot restart looping movie: file gone"));
    EXPECT_EQ(log.starting("Cannot restart looping movie: ")[0].priority, SDL_LOG_PRIORITY_ERROR);
    EXPECT_TRUE(player.finished());
    step(0.04);
    // A failed restart is not tried again; the player stays finished and later updates leave the
    // factory alone.
    EXPECT_EQ(calls, 3);
    // In start_loop() the factory's exception reaches the caller, unlike a failed restart, which
    // is logged. An empty std::function throws this type when called.
    EXPECT_THROW(player.start_loop(MoviePlayer::Factory{}, 1.0f), std::bad_function_call);
}

TEST_F(MoviePlayerTest, ALoopPausedAtItsEndRestartsPaused) {
    PssMovie spec;
    spec.frames = flat_frames(2);
    const Bytes file = kelv::test::pss_movie(spec);
    int calls = 0;
    player.start_loop([&] { return ++calls, open(file); }, 0.0f);
    wait_decoded();
    step(0);
    ASSERT_TRUE(step(0.04)); // the last frame
    ASSERT_TRUE(player.finished());
    player.set_paused(true);
    step(0.04); // restarts now, paused
    EXPECT_EQ(calls, 2);
    // Read after the restart, since the new movie has its own clock. The five steps below add 0.2
    // s of wall time and must not move it at all.
    const double clock = player.playback_clock();
    for (int i = 0; i < 5; ++i) step(0.04);
    EXPECT_EQ(player.playback_clock(), clock);
    player.set_paused(false);
    step(0.04);
    EXPECT_GT(player.playback_clock(), clock);
}

TEST_F(MoviePlayerTest, LoopWaitsForTheSoundToDrain) {
    start_audio();
    PssMovie spec;
    spec.width = 32;
    spec.height = 16;
    spec.frames = flat_frames(2);
    spec.sound = mono_sound(60); // 1.1 s of sound under 0.08 s of pictures
    int calls = 0;
    player.start_loop([&] { return ++calls, open(kelv::test::pss_movie(spec)); }, 0.0f);
    // The frames are shown long before the sound has played out on the device's real time.
    bool restarted_when_finished = false;
    int updates = 0;
    for (; updates < 2000 && calls == 1; ++updates) {
        // Both states are sampled before the step, because a restart inside update() replaces the
        // movie and its sound stream and the old state is gone afterwards.
        const bool was_finished = player.finished();
        const bool sound_queued = SDL_GetAudioStreamQueued(player.sound_stream()) > 0;
        step(0.01);
        if (calls == 2) restarted_when_finished = was_finished && !sound_queued;
        // Gives the dummy device real time to play. 2000 rounds of at least 2 ms are 4 s, enough
        // for the sound.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(restarted_when_finished);
    EXPECT_GT(updates, 20); // not at the last frame (after 2 updates)
}

TEST_F(MoviePlayerTest, Fit43) {
    EXPECT_EQ(player.fit_4_3(0, 0, 640, 480).w, 640.0f); // no movie: 4:3
    PssMovie spec;
    spec.width = 512;
    spec.height = 448;
    spec.rate_code = 4; // 29.97
    spec.frames = flat_frames(1);
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    SDL_FRect r = player.fit_4_3(0, 0, 640, 480);
    // The picture is 480 high and 512 wide, which means pixels 14/15 as wide as high: 480 * 512 /
    // 448 * 14 / 15 = 512. The 128 left over are split into 64 on each side.
    EXPECT_FLOAT_EQ(r.x, 64);
    EXPECT_FLOAT_EQ(r.y, 0);
    EXPECT_FLOAT_EQ(r.w, 512);
    EXPECT_FLOAT_EQ(r.h, 480);
    spec.rate_code = 3; // 25: pixels 16/15 wide
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    r = player.fit_4_3(10, 20, 640, 480);
    EXPECT_NEAR(r.w, 480 * 512.0 / 448 * 16 / 15, 1e-3);
    EXPECT_NEAR(r.x, 10 + (640 - r.w) / 2, 1e-3);
    // At full height the picture would be far wider than 300, so the width limits it. The height
    // follows from the same shape, about 246, and the rest is split above and below.
    r = player.fit_4_3(0, 0, 300, 1000); // narrow: full width
    EXPECT_FLOAT_EQ(r.w, 300);
    EXPECT_NEAR(r.y, (1000 - r.h) / 2, 1e-3);
}

// Two flat frames, then frames whose halves differ: the first is shown as stacked fields,
// the later ones deinterlaced.
TEST_F(MoviePlayerTest, StackedFieldsShowFieldByField) {
    PssMovie spec;
    spec.frames = {{100}, {100}, {50, 200}, {50, 200}, {50, 200}};
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    wait_decoded();
    // The verdict belongs to the movie, not to the frame on screen: all five frames are decoded by
    // now, so it already holds before the first flat one is shown.
    ASSERT_TRUE(player.layout_stacked());
    ASSERT_TRUE(step(0));
    const SDL_FRect area{0, 0, 640, 320};
    SDL_FRect src, dst;
    player.picture_rects(area, src, dst);
    EXPECT_FALSE(player.second_field());
    // The upper field fills rows 0 to 16 of the texture. Taking 0.25 to 15.75 keeps a quarter row
    // away from both edges, so filtering does not mix in the other field.
    EXPECT_EQ(src.y, 0.25f);
    EXPECT_EQ(src.h, 15.5f);
    EXPECT_EQ(src.w, 64.0f);
    EXPECT_EQ(dst.y, 0.0f);
    // Each of the 16 field rows covers 20 of the 320 pixels, so 15.5 rows cover 310.
    EXPECT_EQ(dst.h, 310.0f);
    EXPECT_FALSE(step(0.015));
    EXPECT_FALSE(player.second_field());
    EXPECT_FALSE(step(0.0035)); // 0.0185 + 0.002 passes half a frame (0.02)
    EXPECT_TRUE(player.second_field());
    player.picture_rects(area, src, dst);
    EXPECT_EQ(src.y, 16.25f);
    // The second field sits half a field row lower, 20 / 2 = 10 pixels, which is one row of the
    // full 32-row picture.
    EXPECT_EQ(dst.y, 10.0f);
    EXPECT_EQ(dst.h, 310.0f);

    ASSERT_TRUE(step(0.0215)); // 0.04: the second flat frame, made before the verdict turned
    ASSERT_TRUE(step(0.04));   // 0.08: deinterlaced, two pictures stacked
    player.picture_rects(area, src, dst);
    EXPECT_EQ(src.h, 32.0f);
    EXPECT_EQ(src.y, 0.0f);
    EXPECT_EQ(dst.h, 320.0f);
    const int first = shown_red();
    // No new frame is due at 0.10; half a frame has passed, so the drawing moves to the second
    // picture in the same texture.
    EXPECT_FALSE(step(0.02));
    player.picture_rects(area, src, dst);
    EXPECT_EQ(src.y, 32.0f);
    const int second = shown_red();
    EXPECT_LT(first + 40, second); // the bright lower field is the later picture
}

TEST_F(MoviePlayerTest, TinyTextureIsDrawnWhole) {
    // A stacked-field movie whose pictures change to 3 rows mid-stream.
    kelv::test::Mpeg2Writer w;
    kelv::test::put_sequence(w, 64, 32);
    for (int i = 0; i < 3; ++i) kelv::test::put_banded_picture(w, 64, 32, 1, {50, 200});
    kelv::test::put_sequence(w, 32, 3);
    kelv::test::put_flat_picture(w, 32, 3, 1, 90);
    w.sequence_end();
    Bytes file;
    kelv::test::pss_video(file, w.bytes, 0);
    player.start(open(file), 1.0f);
    wait_decoded();
    // The decoder gives the first two pictures and the small one.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(step(i ? 0.04 : 0)) << i;
    ASSERT_EQ(player.texture_height(), 3);
    // The movie still counts as stacked, so drawing the picture whole must come from its 3 rows,
    // too few to split into fields.
    ASSERT_TRUE(player.layout_stacked());
    SDL_FRect src, dst;
    player.picture_rects({5, 6, 70, 80}, src, dst);
    EXPECT_EQ(src.y, 0.0f);
    EXPECT_EQ(src.w, 32.0f);
    EXPECT_EQ(src.h, 3.0f);
    EXPECT_EQ(dst.x, 5.0f);
    EXPECT_EQ(dst.h, 80.0f);
}

TEST_F(MoviePlayerTest, TextureFailureIsLoggedAndRetried) {
    LogCapture log;
    PssMovie spec;
    spec.frames = flat_frames(3);
    player.start(open(kelv::test::pss_movie(spec)), 1.0f);
    wait_decoded();
    EXPECT_FALSE(player.update(nullptr)); // no renderer: no texture
    const auto lines = log.starting("Cannot create movie texture: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_ERROR);
    EXPECT_EQ(player.texture(), nullptr);
    // The retry comes at 0.04, so the picture that appears is the second one, luma 60, and not the
    // one whose texture failed.
    EXPECT_TRUE(step(0.04));
    EXPECT_NE(player.texture(), nullptr);
    EXPECT_NEAR(shown_red(), grey(60), 2);
}

TEST_F(MoviePlayerTest, DecodeFailureEndsDecodingAndSound) {
    LogCapture log;
    PssMovie spec;
    spec.frames = flat_frames(60);
    spec.sound = mono_sound(300);
    const Bytes file = kelv::test::pss_movie(spec);
    // Makes sure the failure at byte 100000 lies well inside the file, with data left after it.
    ASSERT_GT(file.size(), 140000u);
    player.start(std::make_unique<Movie>(reader(file, 100000), file.size()), 1.0f);
    // Stepping inside the wait takes frames out of the queue; with a full queue the decoder would
    // not get as far as the failing read.
    ASSERT_TRUE(eventually([&] {
        step(0.04);
        return player.decoding_finished();
    }));
    ASSERT_TRUE(log.has("Movie decode failed: disc removed"));
    EXPECT_EQ(log.starting("Movie decode failed: ")[0].priority, SDL_LOG_PRIORITY_ERROR);
    for (int i = 0; i < 10; ++i) step(0.04);
    // A decode error ends playback like the end of the file does: what was queued is shown, then
    // the player is finished.
    EXPECT_TRUE(player.finished());
    EXPECT_LT(player.frames_shown(), 60u);
}

TEST_F(MoviePlayerTest, StopAndDestroyJoinARunningThread) {
    start_audio();
    PssMovie spec;
    spec.width = 32;
    spec.height = 16;
    spec.frames = flat_frames(100, 20, 1);
    spec.sound = mono_sound(200);
    const Bytes file = kelv::test::pss_movie(spec);
    player.start(open(file), 0.0f);
    // With the queue full and most of the 100 frames still to come, the thread is alive and held
    // up, so stop() has to wake it before joining.
    ASSERT_TRUE(eventually([&] { return player.queued_frames() == torv::video::kMaxQueuedFrames; }));
    player.stop();
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.queued_frames(), 0u);
    {
        // Destroyed while paused and without stop(), right after starting, so the destructor has
        // to end the thread itself.
        MoviePlayer other;
        other.start(open(file), 0.0f);
        other.set_paused(true);
    }
    // Getting here is the check: an unjoined thread would end the process and a stuck one would
    // hang the test.
    SUCCEED();
}

} // namespace
