/*
 * Runs the video recorder against shell scripts that take the place of ffmpeg, and compares the
 * bytes that reach them with the frames handed in. A frame goes through frame or frame_pixels into
 * a bounded queue, from which a writer sends it down a pipe to ffmpeg, while the sound goes to a
 * .sfx.wav file beside the video. The first frame fixes the picture size. Calling finish, or
 * destroying the recorder, writes what is queued and closes the outputs, so the tests read the
 * files only after that. The helpers for paths, headers and commands are tested without a process.
 */
#include "game/app/video_recorder.h"

#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using kelv::VideoRecorder;
namespace fs = std::filesystem;

namespace {

// Only an extension in the last part of the path is replaced. The dots in "takes.d" and "b.c"
// belong to folders and stay, and a backslash separates folders just as a slash does.
TEST(VideoRecorder, StemPath) {
    EXPECT_EQ(VideoRecorder::stem_path("run/clip.mp4", "sfx"), "run/clip.sfx.wav");
    EXPECT_EQ(VideoRecorder::stem_path("takes.d/out", "sfx"), "takes.d/out.sfx.wav");
    EXPECT_EQ(VideoRecorder::stem_path("out.mov", "sfx"), "out.sfx.wav");
    EXPECT_EQ(VideoRecorder::stem_path("a\\b.c\\out", "sfx"), "a\\b.c\\out.sfx.wav");
}

TEST(VideoRecorder, WavHeader) {
    // The explicit length of 44 is needed because the text holds zero bytes, at which the
    // constructor would otherwise stop. The literal is split before "data" because the letters d
    // and a are hex digits and would be read as part of the \x00 before them. The size near the
    // front is 36 + 32000 = 32036, or 0x7d24, stored low byte first as 24 7d 00 00.
    const std::string want("RIFF\x24\x7d\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00"
                           "\x00\xee\x02\x00\x04\x00\x10\x00" "data\x00\x7d\x00\x00",
                           44);
    EXPECT_EQ(VideoRecorder::wav_header(32000), want);
}

TEST(VideoRecorder, FfmpegCommand) {
    // The double blank must not produce an empty argument, which ffmpeg would receive as a word of
    // its own.
    auto c = VideoRecorder::ffmpeg_command(1280, 720, "out.mkv", "-c:v  libx264");
    EXPECT_EQ(c.program, "ffmpeg");
    EXPECT_EQ(c.arguments, (std::vector<std::string>{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                                     "-s", "1280x720", "-framerate", "60", "-i", "-", "-c:v", "libx264",
                                                     "out.mkv"}));
    // A name that starts with a dash would be read as an option, so it gets "./" in front. An
    // empty codec text selects the default codec and colour options.
    auto d = VideoRecorder::ffmpeg_command(2, 2, "-x.mkv", "");
    // The first 13 arguments, up to "-i" and "-", describe the input and are covered by the case
    // above.
    std::vector<std::string> tail(d.arguments.begin() + 13, d.arguments.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-c:v", "libx264", "-g", "60", "-vf",
                                              "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p",
                                              "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                                              "bt709", "./-x.mkv"}));
    // Shell characters stay plain words.
    auto e = VideoRecorder::ffmpeg_command(2, 2, "o.mkv", "-c:v x;rm -rf $HOME");
    // Index 13 is "-c:v" and index 14 the word after it. The text is split at blanks only, so the
    // semicolon stays inside its word.
    EXPECT_EQ(e.arguments[14], "x;rm");
}

// A folder first on PATH holding a fake ffmpeg.
class FakeEncoder : public testing::Test {
protected:
    // The fake folder goes in front of the old PATH instead of replacing it, since the scripts
    // need cat and sleep from there. Both recording variables are cleared so that neither the
    // developer's environment nor an earlier test changes the command or the pacing.
    void SetUp() override {
        const char* p = std::getenv("PATH");
        // Copied into a string before setenv runs, because the pointer from getenv may not survive
        // a change of the variable.
        old_path_ = p ? p : "";
        ::setenv("PATH", (dir_.path() / "bin").string().append(":").append(old_path_).c_str(), 1);
        ::unsetenv("KELV_RECORD_CODEC");
        ::unsetenv("KELV_RECORD_REALTIME");
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    // Call this before the recorder gets its first frame. The script replaces ffmpeg for one test
    // only, as each test has its own folder.
    void fake(const std::string& body) {
        auto script = dir_.path() / "bin" / "ffmpeg";
        kelv::test::write_file(script, "#!/bin/sh\n" + body + "\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(script, fs::perms::owner_all);
    }

    // Four bytes a pixel without padding, so the row length to pass along is w * 4. The cast comes
    // first so that the product is computed in size_t and not in int.
    std::vector<std::uint8_t> frame_of(int w, int h) { return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x7f); }

    kelv::test::TempDir dir_;
    kelv::test::LogCapture log_;
    std::string old_path_;
};

TEST_F(FakeEncoder, ArgumentsArriveWholeAndSoundIsSilence) {
    // Writes each argument on its own line, so an argument that was split or joined shows in the
    // file. The cat reads all frames to the end; without it the script would exit early and the
    // recorder would meet a closed pipe.
    fake("printf '%s\\n' \"$@\" > \"" + (dir_.path() / "args").string() + "\"\ncat > /dev/null");
    ::setenv("KELV_RECORD_CODEC", "-c:v libx264", 1);
    // Blanks and both kinds of quotes would break this name if the command went through a shell as
    // one string.
    std::string video = (dir_.path() / "my take \"one\" 'b'.mkv").string();
    {
        VideoRecorder r(video);
        auto px = frame_of(5, 3);
        // The width and height are odd, so the picture is cut to the even size 4x2. The 20 is the
        // row length in bytes, 5 * 4, which still counts the column that is cut off. The null at
        // the end means no sound is supplied.
        for (int i = 0; i < 10; ++i) r.frame_pixels(px.data(), 5, 3, 20, nullptr);
        EXPECT_EQ(r.width, 4);
        EXPECT_EQ(r.height, 2);
        EXPECT_EQ(r.frames, 10);
        EXPECT_FALSE(r.failed);
    }
    std::string args = kelv::test::read_file(dir_.path() / "args");
    EXPECT_EQ(args, "-loglevel\nerror\n-y\n-f\nrawvideo\n-pix_fmt\nrgba\n-s\n4x2\n-framerate\n60\n-i\n-\n-c:v\nlibx264\n" +
                        video + "\n");
    auto wav = kelv::test::read_bytes(dir_.path() / "my take \"one\" 'b'.sfx.wav");
    // Each frame adds 3200 bytes of sound even when none is given, so 10 frames make 32000. The
    // silence keeps the sound as long as the picture.
    ASSERT_EQ(wav.size(), 44u + 32000u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 44), VideoRecorder::wav_header(32000));
    EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(log_.has("Recording 4x2 at 60 frames a second to " + video));
    // 10 frames at 60 a second last 0.1667 s, shown as 0.17.
    EXPECT_TRUE(log_.has("Recording finished: 10 frames (0.17 s), ffmpeg exit 0"));
}

TEST_F(FakeEncoder, CropsAndPadsWhenTheWindowChanges) {
    auto out = (dir_.path() / "raw").string();
    fake("cat > \"" + out + "\"");
    {
        VideoRecorder r((dir_.path() / "v.mkv").string());
        // The fill values 1, 2 and 3 tell the frames apart. The first fixes the size at 4x2, or 32
        // bytes a frame; the second is larger both ways and must be cropped, the third smaller and
        // must be padded.
        std::vector<std::uint8_t> first(4 * 2 * 4, 1), big(6 * 3 * 4, 2), small(2 * 1 * 4, 3);
        r.frame_pixels(first.data(), 4, 2, 16, nullptr);
        r.frame_pixels(big.data(), 6, 3, 24, nullptr);
        r.frame_pixels(small.data(), 2, 1, 8, nullptr);
    }
    auto raw = kelv::test::read_bytes(out);
    ASSERT_EQ(raw.size(), 3u * 32u);
    EXPECT_TRUE(std::all_of(raw.begin(), raw.begin() + 32, [](std::uint8_t b) { return b == 1; }));
    std::vector<std::uint8_t> want_small(32, 0);
    // The small frame is one row of two pixels, so 8 bytes hold 3. The other 24, the rest of that
    // row and the whole second row, must be zero and not left over from the larger frame.
    std::fill(want_small.begin(), want_small.begin() + 8, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin() + 64, raw.end()), want_small);
    EXPECT_TRUE(std::all_of(raw.begin() + 32, raw.begin() + 64, [](std::uint8_t b) { return b == 2; }));
}

TEST_F(FakeEncoder, EncoderThatEndsAtOnce) {
    fake("exit 3");
    VideoRecorder r((dir_.path() / "v.mkv").string());
    auto px = frame_of(640, 480); // more than a pipe holds
    // The frame after a full queue waits for the writer, which by then has met the closed pipe.
    for (int i = 0; i <= VideoRecorder::queue_length; ++i) r.frame_pixels(px.data(), 640, 480, 640 * 4, nullptr);
    EXPECT_TRUE(r.failed);
    // After a failure further frames are dropped quietly: the message must appear once, not once a
    // frame.
    r.frame_pixels(px.data(), 640, 480, 640 * 4, nullptr);
    EXPECT_EQ(log_.count("Recording: ffmpeg stopped taking frames (is it installed? KELV_RECORD_CODEC?)"), 1u);
    r.finish();
    // No frame got through whole, so the count after finish is 0 and the sound file holds just its
    // 44 byte header. Sound and picture stay equally long even when the encoder fails.
    EXPECT_EQ(r.frames, 0);
    // This is the raw wait status, which keeps the exit code in the next higher byte: 3 * 256 =
    // 768.
    EXPECT_TRUE(log_.has("Recording finished: 0 frames (0.00 s), ffmpeg exit 768"));
    EXPECT_EQ(kelv::test::read_bytes(dir_.path() / "v.sfx.wav").size(), 44u);
}

// Each frame of `raw` (frame_bytes long) holds the same four bytes in every pixel, the ones
// `pixel(k)` gives for frame k.
template <class Pixel>
void expect_frames(const std::vector<std::uint8_t>& raw, std::size_t frame_bytes, int count, Pixel pixel) {
    // Has to be fatal: with a shorter file the pointers below would run past its end.
    ASSERT_EQ(raw.size(), frame_bytes * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const std::array<std::uint8_t, 4> want = pixel(k);
        const std::uint8_t* f = raw.data() + frame_bytes * static_cast<std::size_t>(k);
        // Wrong pixels are counted and reported once a frame; an expectation for each pixel could
        // print hundreds of thousands of messages.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < frame_bytes; i += 4)
            if (!std::equal(want.begin(), want.end(), f + i)) ++wrong;
        EXPECT_EQ(wrong, 0u) << "frame " << k;
    }
}

TEST_F(FakeEncoder, EveryRenderedFrameArrivesWholeAndInOrder) {
    auto out = dir_.path() / "raw";
    fake("exec cat > \"" + out.string() + "\"");
    constexpr int count = 24;
    // Every channel stays within a byte for k up to 23: 10 * 23 = 230, 250 - 23 = 227 and 3 * 23 +
    // 1 = 70. No two frames share a colour, so a lost, repeated or swapped frame shows.
    auto colour = [](int k) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(250 - k),
                                           static_cast<std::uint8_t>(3 * k + 1), 255};
    };
    // Tall enough for the writer to convert and send it in several bands.
    SDL_Surface* target = SDL_CreateSurface(65, 2101, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    {
        VideoRecorder r((dir_.path() / "v.mkv").string());
        for (int k = 0; k < count; ++k) {
            auto c = colour(k);
            SDL_SetRenderDrawColor(renderer, c[0], c[1], c[2], 255);
            SDL_RenderClear(renderer);
            // The picture has to be taken before this returns, because the next round clears the
            // same target with another colour.
            r.frame(renderer, nullptr);
        }
        // Frames count as soon as they are handed over, even if some still wait in the queue.
        EXPECT_EQ(r.frames, count);
        r.finish();
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.frames, count);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(target);
    expect_frames(kelv::test::read_bytes(out), 64u * 2100u * 4u, count, colour);
    // The sound is 44 + 24 * 3200 = 76844 bytes long.
    EXPECT_EQ(kelv::test::read_bytes(dir_.path() / "v.sfx.wav").size(), 44u + count * 3200u);
    EXPECT_TRUE(log_.has("Recording finished: 24 frames (0.40 s), ffmpeg exit 0"));
}

// A window of the first size, then render targets that grew and shrank. The writer converts
// a quarter of a megabyte of rows at a time: the tall case spans several such bands.
struct SizeCase {
    const char* note;
    // In both cases the grown size exceeds w and h in each direction and the shrunk size is below
    // them, so one test covers cropping and padding of rows and columns.
    int w, h, grown_w, grown_h, shrunk_w, shrunk_h;
};

// FakeEncoder already derives from testing::Test. WithParamInterface adds just the parameter,
// while TestWithParam would bring in a second Test base.
class RenderedSizes : public FakeEncoder, public testing::WithParamInterface<SizeCase> {};

TEST_P(RenderedSizes, FramesKeepTheFirstSize) {
    const SizeCase& c = GetParam();
    auto out = dir_.path() / "raw";
    fake("exec cat > \"" + out.string() + "\"");
    SDL_Surface* window = SDL_CreateSurface(c.w, c.h, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(window);
    ASSERT_NE(renderer, nullptr);
    SDL_Texture* grown =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, c.grown_w, c.grown_h);
    SDL_Texture* shrunk =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, c.shrunk_w, c.shrunk_h);
    ASSERT_TRUE(grown && shrunk);
    {
        VideoRecorder r((dir_.path() / "v.mkv").string());
        // Each row its own colour, so a row taken from the wrong place shows.
        auto draw = [&](SDL_Texture* target, int rows, Uint8 level) {
            SDL_SetRenderTarget(renderer, target);
            for (int y = 0; y < rows; ++y) {
                // Red and green hold the low and high byte of the row number and blue the frame.
                // Row 300 is 256 + 44, so it gets red 44 and green 1; with red alone, rows 256
                // apart would look the same.
                SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(y & 0xFF), static_cast<Uint8>(y >> 8), level, 255);
                // Wider than all the targets used here; the renderer clips the rest.
                SDL_FRect line{0, static_cast<float>(y), 4096, 1};
                SDL_RenderFillRect(renderer, &line);
            }
            r.frame(renderer, nullptr);
        };
        // The window goes first because this frame fixes the size for the two after it.
        draw(nullptr, c.h, 1);
        draw(grown, c.grown_h, 2);
        draw(shrunk, c.shrunk_h, 3); // after a full frame, so borders left over from it would show
        // The renderer goes back to the window before the textures it was drawing to are
        // destroyed.
        SDL_SetRenderTarget(renderer, nullptr);
    }
    SDL_DestroyTexture(grown);
    SDL_DestroyTexture(shrunk);
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(window);
    const std::size_t frame_bytes = std::size_t(c.w) * c.h * 4;
    auto raw = kelv::test::read_bytes(out);
    ASSERT_EQ(raw.size(), 3 * frame_bytes);
    for (int k = 0; k < 3; ++k) {
        std::size_t wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The first two frames cover the whole picture. In the third only the area of the
                // shrunk target was drawn, and everything right of it or below it must be zero,
                // alpha included.
                const bool drawn = k < 2 || (x < c.shrunk_w && y < c.shrunk_h);
                const std::array<std::uint8_t, 4> want =
                    drawn ? std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(y & 0xFF),
                                                        static_cast<std::uint8_t>(y >> 8),
                                                        static_cast<std::uint8_t>(k + 1), 255}
                          : std::array<std::uint8_t, 4>{0, 0, 0, 0};
                const std::uint8_t* p = raw.data() + k * frame_bytes + (std::size_t(y) * c.w + x) * 4;
                if (!std::equal(want.begin(), want.end(), p)) ++wrong;
            }
        EXPECT_EQ(wrong, 0u) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderedSizes,
                         testing::Values(SizeCase{"small", 4, 2, 6, 3, 2, 1},
                                         SizeCase{"tall over several bands", 64, 2100, 80, 2200, 32, 1500}),
                         kelv::test::NoteName());

TEST_F(FakeEncoder, SlowEncoderHoldsTheDrawingThreadAndFinishWritesTheRest) {
    auto out = dir_.path() / "raw";
    auto go = dir_.path() / "go";
    // Reads nothing until the test lets it.
    fake("while [ ! -e \"" + go.string() + "\" ]; do sleep 0.01; done\nexec cat > \"" + out.string() + "\"");
    constexpr int w = 800, h = 450, count = 10; // a frame is more than a pipe holds (1 MiB at most)
    // One frame is 800 * 450 * 4 = 1440000 bytes against the 1048576 of 1 MiB, so the writer
    // cannot finish even the first one while the script is not reading.
    VideoRecorder r((dir_.path() / "v.mkv").string());
    std::atomic<int> handed{0};
    std::thread drawing([&] {
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        for (int k = 0; k < count; ++k) {
            // The same buffer is refilled for each frame, so the recorder must have its own copy
            // when frame_pixels returns. Starting at 1 keeps a real frame apart from one of zeros.
            std::fill(px.begin(), px.end(), static_cast<std::uint8_t>(k + 1));
            r.frame_pixels(px.data(), w, h, w * 4, nullptr);
            // Counted after the call returns, so a frame that is being held does not count yet.
            handed += 1;
        }
    });
    // One frame stuck in the pipe and the rest of the queue waiting: the next frame holds.
    for (int i = 0; i < 30'000 && handed < VideoRecorder::queue_length; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(handed, VideoRecorder::queue_length);
    // Time for a queue without a bound to run past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handed, VideoRecorder::queue_length);
    // Lets the script start reading. This must come before the join: the drawing thread is held
    // until the writer frees a place, and the join would never return.
    kelv::test::write_file(go, "");
    drawing.join();
    EXPECT_EQ(handed, count);
    r.finish(); // frames still queued are written before ffmpeg's input closes
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.frames, count);
    EXPECT_TRUE(log_.has("Recording finished: 10 frames (0.17 s), ffmpeg exit 0"));
    expect_frames(kelv::test::read_bytes(out), std::size_t(w) * h * 4, count, [](int k) {
        auto b = static_cast<std::uint8_t>(k + 1);
        return std::array<std::uint8_t, 4>{b, b, b, b};
    });
    EXPECT_EQ(kelv::test::read_bytes(dir_.path() / "v.sfx.wav").size(), 44u + count * 3200u);
}

TEST_F(FakeEncoder, NoEncoderOnThePath) {
    ::setenv("PATH", (dir_.path() / "none").c_str(), 1);
    // PATH now names only a folder without ffmpeg, so an installed encoder cannot be found by
    // accident.
    VideoRecorder r("o.mkv");
    auto px = frame_of(2, 2);
    r.frame_pixels(px.data(), 2, 2, 8, nullptr);
    EXPECT_TRUE(r.failed);
    std::string line = "Recording: cannot start ffmpeg (ffmpeg";
    // The log line repeats the whole command, so it is rebuilt from the same helper, with the size
    // of the first frame and an empty codec text for the defaults.
    for (auto& a : VideoRecorder::ffmpeg_command(2, 2, "o.mkv", "").arguments) line += " " + a;
    EXPECT_TRUE(log_.has(line + ")"));
}

TEST_F(FakeEncoder, UnwritableSoundFolder) {
    fake("cat > /dev/null");
    // The folder does not exist, so the sound file cannot be created. That alone fails the
    // recording on its first frame, although the encoder could be started.
    std::string video = (dir_.path() / "missing" / "v.mkv").string();
    VideoRecorder r(video);
    auto px = frame_of(2, 2);
    r.frame_pixels(px.data(), 2, 2, 8, nullptr);
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(log_.has("Recording: cannot write the sound beside " + video));
}

TEST_F(FakeEncoder, RealtimeStallIsPassedOver) {
    fake("cat > /dev/null");
    VideoRecorder r((dir_.path() / "v.mkv").string());
    r.realtime = true;
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> waits;
    // The clock and the wait are both replaced, so the test takes no real time and its numbers are
    // exact. Waiting moves the clock to the time asked for, as a perfect sleep would. Both must be
    // in place before the first frame sets the base.
    r.ticks_ns = [&] { return now; };
    r.wait_until_ns = [&](std::int64_t t) {
        waits.push_back(t);
        now = t;
    };
    auto px = frame_of(2, 2);
    r.frame_pixels(px.data(), 2, 2, 8, nullptr); // sets the base
    r.frame_pixels(px.data(), 2, 2, 8, nullptr); // early: waits
    ASSERT_EQ(waits.size(), 1u);
    // The third frame is due one period after the second, so it comes about 283 ms late. That
    // counts as a stall: the schedule starts again from here and the delay is left out of the
    // lateness figures.
    now += 300'000'000;
    r.frame_pixels(px.data(), 2, 2, 8, nullptr); // a stall
    EXPECT_EQ(r.stalls, 1);
    // One period after the stall plus 1000 ns is slightly late, but within the period allowed. If
    // the schedule had not moved with the stall, this frame would be about 283 ms behind too.
    now += VideoRecorder::period_ns + 1000;
    r.frame_pixels(px.data(), 2, 2, 8, nullptr); // on time after the stall
    EXPECT_EQ(r.late_frames, 0);
    // Two periods and 5 ns later, on top of the 1000 ns from before, puts this frame 1005 ns more
    // than a period behind its time. That is just over the limit, so it counts as late and gives
    // the 16.7 ms in the log.
    now += 2 * VideoRecorder::period_ns + 5;
    r.frame_pixels(px.data(), 2, 2, 8, nullptr);
    EXPECT_EQ(r.late_frames, 1);
    r.finish();
    EXPECT_EQ(log_.starting("Recording held to the clock: the latest frame ").size(), 1u);
    EXPECT_TRUE(log_.has(
        "Recording held to the clock: the latest frame 16.7 ms behind, 1 frames over a 60th of a second late, 1 stalls passed over"));
}

TEST(VideoRecorderWav, SizeLimitKeepsTheHeaderValid) {
    kelv::test::TempDir dir;
    kelv::test::LogCapture log;
    VideoRecorder::Wav wav;
    ASSERT_TRUE(wav.open((dir.path() / "a.wav").string()));
    // The size field in the header has 32 bits and holds 36 plus the data, so the data may reach
    // 0xFFFFFFFF - 36 bytes. Setting the counter leaves room for 2 more without writing four
    // gigabytes.
    wav.data_bytes = 0xFFFFFFFFu - 36 - 2;
    std::int16_t s[2] = {1, -2};
    // Two samples of 16 bits take 4 bytes, which is more than the 2 left. The write is refused
    // whole, so the counter does not move, and the second attempt must not log again.
    wav.write(s, 2);
    wav.write(s, 2);
    EXPECT_EQ(wav.data_bytes, 0xFFFFFFFFu - 36 - 2);
    EXPECT_EQ(log.count("Recording: the sound file is full; no more sound is added"), 1u);
    // The folder is missing; open reports this by returning false.
    EXPECT_FALSE(wav.open((dir.path() / "no" / "b.wav").string()));
}

} // namespace
