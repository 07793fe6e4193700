/*
 * Checks the loudness measurement against signals whose result can be worked out by hand, then
 * against ffmpeg. Most tests build a stream that computes its samples on demand, pass it to
 * measure_loudness and compare the loudness and peak that come back; an empty result means there
 * was nothing to measure. The stream's read position also shows how far the measurement went,
 * which is how early stops are proved. The last test writes real files with sox and reads them
 * through open_music_file.
 */
#include "engine/audio/loudness.h"

#include "engine/audio/music_stream.h"

#include "tests/support/ebur128.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace torv {
namespace {

// Frames made by a function of (frame, channel), for as long as asked.
class GeneratedStream final : public MusicStream {
public:
    // The sample function gets the frame number counted from the start of the stream, so a signal
    // runs on without a jump however the reader splits its reads.
    GeneratedStream(std::uint32_t rate, std::uint32_t channels, std::uint64_t frames,
                    std::function<short(std::uint64_t, std::uint32_t)> sample)
        : rate_(rate), channels_(channels), frames_(frames), sample_(std::move(sample)) {}
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }
    std::uint64_t total_frames() const override { return frames_; }
    // Writes interleaved samples and returns the number of frames, which is 0 at the end. The
    // subtraction cannot wrap, because at_ moves only by n and so never passes frames_.
    std::size_t read(short* out, std::size_t frames) override {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_ - at_));
        for (std::size_t f = 0; f < n; ++f, ++at_)
            for (std::uint32_t c = 0; c < channels_; ++c) *out++ = sample_(at_, c);
        return n;
    }
    double position_seconds() const override { return static_cast<double>(at_) / rate_; }
    // Frames handed out so far; the tests use it to see where the measurement stopped reading.
    std::uint64_t at() const { return at_; }

private:
    std::uint32_t rate_, channels_;
    std::uint64_t frames_, at_ = 0;
    std::function<short(std::uint64_t, std::uint32_t)> sample_;
};

// The amplitude is in sample units and must not go above 32767, or the rounded value would no
// longer fit a short.
short sine(std::uint64_t frame, std::uint32_t rate, double amplitude = 32767.0, double hz = 1000.0) {
    return static_cast<short>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate)));
}

TEST(Loudness, FullScaleSineIsZeroLufsOnBothChannels) {
    GeneratedStream both(48000, 2, 48000 * 5, [](std::uint64_t f, std::uint32_t) { return sine(f, 48000); });
    auto l = measure_loudness(both, nullptr);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->lufs, 0.0, 0.01);
    // Samples are scaled by 32768, so the highest positive sample stays just under 1.
    EXPECT_NEAR(l->peak, 32767.0f / 32768.0f, 1e-6f);

    GeneratedStream left(48000, 2, 48000 * 5, [](std::uint64_t f, std::uint32_t c) { return c == 0 ? sine(f, 48000) : short(0); });
    auto ll = measure_loudness(left, nullptr);
    ASSERT_TRUE(ll);
    // The powers of the channels are added. With one of two equal channels silent, half is left:
    // 10 * log10(0.5) = -3.01.
    EXPECT_NEAR(ll->lufs, -3.0, 0.01);

    GeneratedStream mono(48000, 1, 48000 * 5, [](std::uint64_t f, std::uint32_t) { return sine(f, 48000); });
    auto lm = measure_loudness(mono, nullptr);
    ASSERT_TRUE(lm);
    // A single channel counts as if it played on both sides, so mono matches the stereo case and
    // not the one-sided one.
    EXPECT_NEAR(lm->lufs, l->lufs, 1e-9);
}

TEST(Loudness, NothingToMeasure) {
    // 48000 * 39 / 100 = 18,720 frames, which is 390 ms and too short for one 400 ms block.
    GeneratedStream short_one(48000, 2, 48000 * 39 / 100, [](std::uint64_t f, std::uint32_t) { return sine(f, 48000); });
    EXPECT_FALSE(measure_loudness(short_one, nullptr)) << "under 400 ms";
    GeneratedStream silence(48000, 2, 48000 * 2, [](std::uint64_t, std::uint32_t) { return short(0); });
    EXPECT_FALSE(measure_loudness(silence, nullptr));
    // A rate or a channel count of zero gives no result, although the stream claims to have
    // frames.
    GeneratedStream no_rate(0, 2, 48000, [](std::uint64_t, std::uint32_t) { return short(100); });
    EXPECT_FALSE(measure_loudness(no_rate, nullptr));
    GeneratedStream no_channels(48000, 0, 48000, [](std::uint64_t, std::uint32_t) { return short(100); });
    EXPECT_FALSE(measure_loudness(no_channels, nullptr));
    std::atomic<bool> cancel{true};
    GeneratedStream loud(48000, 2, 48000 * 2, [](std::uint64_t f, std::uint32_t) { return sine(f, 48000); });
    EXPECT_FALSE(measure_loudness(loud, &cancel));
    EXPECT_EQ(loud.at(), 0u) << "a set flag stops before the first read";
}

TEST(Loudness, SubBlocksDropTheFraction) {
    EXPECT_EQ(loudness_sub_block(44100), 4410u);
    EXPECT_EQ(loudness_sub_block(22050), 2205u);
    // A tenth of 11,025 is 1,102.5, and the half frame is dropped.
    EXPECT_EQ(loudness_sub_block(11025), 1102u);
    // A tenth of 5 would round down to 0; the length is held at 1 or more, so a sub-block is never
    // empty.
    EXPECT_EQ(loudness_sub_block(5), 1u);
    // Four whole sub-blocks of 1,102 frames measure; one frame fewer does not.
    GeneratedStream four(11025, 1, 4 * 1102, [](std::uint64_t f, std::uint32_t) { return sine(f, 11025); });
    EXPECT_TRUE(measure_loudness(four, nullptr));
    // 4,407 frames hold only three whole sub-blocks, and the rest of 1,101 frames does not count
    // as a fourth.
    GeneratedStream less(11025, 1, 4 * 1102 - 1, [](std::uint64_t f, std::uint32_t) { return sine(f, 11025); });
    EXPECT_FALSE(measure_loudness(less, nullptr));
}

TEST(Loudness, PeakOfMostNegativeSampleIsOne) {
    // One sample of -32768 in a quiet tone. Its magnitude does not fit a short, so the peak has to
    // be taken in a wider type; 32768 / 32768 then gives exactly 1.
    GeneratedStream s(8000, 1, 8000, [](std::uint64_t f, std::uint32_t) {
        return f == 4000 ? std::numeric_limits<short>::min() : sine(f, 8000, 1000.0, 440.0);
    });
    auto l = measure_loudness(s, nullptr);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->peak, 1.0f);
}

TEST(Loudness, OnlyTheFirstTwentyMinutesCount) {
    // Quiet for 20 minutes, then loud: the loud part is never read.
    const std::uint32_t rate = 8000;
    // 8000 * 1200 = 9,600,000 frames. The stream goes on for another minute, so stopping here is
    // the measurement's doing and not the end of the data.
    const std::uint64_t limit = std::uint64_t{rate} * 1200;
    GeneratedStream s(rate, 1, limit + rate * 60, [&](std::uint64_t f, std::uint32_t) {
        return sine(f, rate, f < limit ? 1000.0 : 32767.0, 440.0);
    });
    auto l = measure_loudness(s, nullptr);
    ASSERT_TRUE(l);
    EXPECT_EQ(s.at(), limit);
    // The quiet tone peaks at 1000 / 32768, about 0.031. A single block from the loud part would
    // lift this close to 1.
    EXPECT_LT(l->peak, 0.05f);
    // Ten seconds of the same quiet tone serve as the reference, as the length of a steady tone
    // hardly changes its loudness.
    GeneratedStream quiet(rate, 1, rate * 10, [&](std::uint64_t f, std::uint32_t) { return sine(f, rate, 1000.0, 440.0); });
    EXPECT_NEAR(l->lufs, measure_loudness(quiet, nullptr)->lufs, 0.01);
}

TEST(Loudness, RelativeGateLeavesQuietPartsOut) {
    // Half the song 30 dB down: the gate drops it, so the loudness is that of the loud half
    // (less a little for the three blocks across the change); ungated it would be -3.
    GeneratedStream s(48000, 2, 48000 * 10, [](std::uint64_t f, std::uint32_t) {
        // 1036 / 32767 is about 0.0316, which is 30 dB down.
        return sine(f, 48000, f < 48000 * 5 ? 32767.0 : 1036.0);
    });
    auto l = measure_loudness(s, nullptr);
    ASSERT_TRUE(l);
    // With 400 ms blocks every 100 ms, 47 blocks are fully loud and three hold 3/4, 1/2 and 1/4 of
    // the power. That makes 48.5 / 50 = 0.97, or -0.13 dB.
    EXPECT_NEAR(l->lufs, -0.13, 0.02);
}

// ffmpeg's integrated loudness on files made by sox; a mono channel counts twice here and once
// there, 3.01 LU apart.
TEST(Loudness, AgreesWithFfmpegOnSoxFiles) {
    if (!kelv::test::require_program("sox") || !kelv::test::require_program("ffmpeg")) return;
    kelv::test::TempDir dir;
    for (int rate : {22050, 44100, 48000}) {
        for (const char* kind : {"sine 997 vol 0.5", "pinknoise vol 0.3"}) {
            for (int channels : {1, 2}) {
                // Rate, channel count and the first letter of the kind make the name, as in
                // f22050_1_s.wav, so the twelve files do not overwrite one another.
                const std::string path =
                    (dir / ("f" + std::to_string(rate) + "_" + std::to_string(channels) + "_" + kind[0] + ".wav")).string();
                // Cuts the kind at " vol": "sine 997 vol 0.5" becomes the synth part "sine 997"
                // and the volume "0.5". They are split because the length goes in front of the one
                // and the volume effect comes after it.
                const std::string synth = std::string(kind).substr(0, std::string(kind).find(" vol"));
                const std::string vol = std::string(kind).substr(std::string(kind).find("vol ") + 4);
                // The -R option makes sox repeat its random numbers, so the pink noise is the same
                // on each run.
                ASSERT_EQ(kelv::test::run_command("sox -n -R -b 16 -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                                  " '" + path + "' synth 6 " + synth + " vol " + vol),
                          0);
                auto stream = open_music_file(path, false);
                ASSERT_TRUE(stream) << path;
                auto ours = measure_loudness(*stream, nullptr);
                ASSERT_TRUE(ours) << path;
                const double theirs = kelv::test::ffmpeg_integrated_loudness(path);
                ASSERT_FALSE(std::isnan(theirs)) << path;
                EXPECT_NEAR(ours->lufs, theirs + (channels == 1 ? 3.01 : 0.0), 0.15) << path;
            }
        }
    }
}

} // namespace
} // namespace torv
