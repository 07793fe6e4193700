// The tool's offline sound: WAV files read back by python3 and sox, the level measurement and
// its report, the tuning estimate on chords from sox, and music rendered until its loops end.

#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/temp_dir.h"
#include "tool/offline_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

// Reads four bytes as a little-endian number. The top byte is widened first: a uint8_t is promoted
// to int, and a byte of 0x80 or more shifted by 24 would reach its sign bit. The index is not
// range-checked, so the caller confirms the size beforehand.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(WavFile, AnEmptyBufferIsTheHeaderAlone) {
    const std::vector<std::uint8_t> file = audio::wav_file({}, 48000);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, itself included: 44 - 8 = 36.
    EXPECT_EQ(u32_at(file, 4), 36u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(file, 24), 48000u);
    EXPECT_EQ(u32_at(file, 28), 192000u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(u32_at(file, 40), 0u);
}

TEST(WavFile, OutsideReadersAgreeOnRateChannelsAndLength) {
    if (!require_program("sox") || !require_program("python3")) return;
    TempDir dir;
    std::vector<std::int16_t> samples(2 * 12345);
    // The values run through the 16-bit range and wrap. Sample 1 is 37 - 20000 = -19963, negative
    // so that a reader losing the sign is noticed.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37 - 20000);
    // The folder "deep" is not made here, so the writer has to create it.
    const std::string path = (dir / "deep" / "a.wav").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(write_sound_wav(path, samples));
    testing::internal::GetCapturedStdout();
    // Bytes 2 and 3 of the first frame are its right channel, which is samples[1] in the
    // interleaved buffer; swapped channels would show up here.
    const CommandOutput py = command_output("python3 -c \"import wave; w = wave.open('" + path +
                                            "'); f = w.readframes(3); print(w.getframerate(), w.getnchannels(), "
                                            "w.getsampwidth(), w.getnframes(), int.from_bytes(f[2:4], 'little', "
                                            "signed=True))\"");
    EXPECT_EQ(py.out, "48000 2 2 12345 " + std::to_string(samples[1]) + "\n");
    const CommandOutput sox = command_output("sox --i -r '" + path + "'; sox --i -c '" + path + "'; sox --i -b '" + path +
                                             "'; sox --i -s '" + path + "'");
    EXPECT_EQ(sox.out, "48000\n2\n16\n12345\n");
}

TEST(WavFile, AnUnwritablePathIsReportedAndFalse) {
    TempDir dir;
    const std::string path = (long_folder(dir, 4095) / "x.wav").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_sound_wav(path, std::vector<std::int16_t>(8)));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "error: cannot write " + path + "\n"; // after the file layer's warning
    // Without this the subtraction below would wrap on a short text and substr would throw.
    ASSERT_GE(err.size(), line.size());
    EXPECT_EQ(err.substr(err.size() - line.size()), line);
}

TEST(Measure, SilenceIsMinus99AndNeverSounds) {
    const audio::Measurement m = audio::measure(std::vector<std::int16_t>(96000, 0));
    EXPECT_EQ(m.peak, 0);
    EXPECT_EQ(m.rms, 0.0);
    EXPECT_EQ(m.clipped, 0u);
    EXPECT_EQ(m.seconds, 1.0);
    EXPECT_EQ(m.sounding_until, 0.0);
    TempDir dir;
    const std::string path = (dir / "quiet.wav").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(write_sound_wav(path, std::vector<std::int16_t>(96000, 0)));
    // Zero has no finite level in decibels, so the report prints -99.0 for it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              path + ": 1.00 s, peak -99.0 dBFS, rms -99.0 dBFS, 0 clipped, sounding until 0.00 s\n");
}

TEST(Measure, TheLowestSampleIsFullScaleAndClipped) {
    std::vector<std::int16_t> samples(48000 * 2, 0);
    // The right channel of frame 24000, at 24000 / 48000 = 0.5 s. Its magnitude 32768 does not fit
    // an int16_t, so the peak needs a wider type.
    samples[2 * 24000 + 1] = -32768;
    samples[2 * 30000] = 32; // below the sounding threshold
    const audio::Measurement m = audio::measure(samples);
    EXPECT_EQ(m.peak, 32768);
    EXPECT_EQ(m.clipped, 1u);
    // The mean runs over both channels' 96000 samples. With one full-scale sample it is about 1 /
    // 96000, and 10 * log10(1 / 96000) gives the -49.8 dBFS of the report.
    EXPECT_DOUBLE_EQ(m.rms, std::sqrt((32768.0 * 32768.0 + 32.0 * 32.0) / 96000.0) / 32768.0);
    EXPECT_DOUBLE_EQ(m.sounding_until, 0.5);
    TempDir dir;
    const std::string path = (dir / "click.wav").string();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(write_sound_wav(path, samples));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(": 1.00 s, peak 0.0 dBFS, rms -49.8 dBFS, 1 clipped, "
                                                          "sounding until 0.50 s\n"),
              std::string::npos);
}

// A stereo chord from sox: A, C sharp and E above A440 shifted by `cents`.
std::vector<std::int16_t> sox_chord(const TempDir& dir, double cents, double seconds) {
    const std::string path = (dir / "chord.raw").string();
    std::string tones;
    for (const int semitone : {0, 4, 7}) {
        char hz[32];
        // A semitone is a twelfth of an octave and a cent a 1200th: 20 cents move A from 440 to
        // about 445.11 Hz.
        std::snprintf(hz, sizeof hz, " sine %.4f", 440.0 * std::pow(2.0, semitone / 12.0 + cents / 1200.0));
        tones += hz;
    }
    // Each tone is made on its own channel, then remix puts the three into both output channels.
    // The gain step normalises the peak to -3 dB, which leaves the mix some headroom.
    const std::string command = "sox -r 48000 -c 3 -n -c 2 -b 16 -e signed -t raw '" + path + "' synth " +
                                std::to_string(seconds) + tones + " remix 1,2,3 1,2,3 gain -n -3";
    EXPECT_EQ(run_command(command), 0) << command;
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators take the bytes as they are; formatted reading would drop those
    // that look like white space.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(Tuning, ChordsFromSoxLandOnTheirOffset) {
    if (!require_program("sox")) return;
    TempDir dir;
    struct Case {
        double cents;
        int expected;
    };
    for (const Case c : {Case{20, 20}, Case{0, 0}, Case{-30, -30}, Case{40, 40}}) {
        const std::vector<std::int16_t> chord = sox_chord(dir, c.cents, 1.5);
        // 1.5 s * 48000 frames, two samples each; a failed sox run stops here instead of feeding
        // an empty chord to the estimate.
        ASSERT_EQ(chord.size(), 2u * 72000);
        double contrast = -1;
        EXPECT_EQ(audio::tuning_offset_cents(chord, 0, 1u << 30, &contrast), c.expected) << c.cents;
        EXPECT_GT(contrast, 1.5) << c.cents;
        // The same chord later in a longer buffer, through the range's start.
        std::vector<std::int16_t> later(2 * 10000, 0);
        later.insert(later.end(), chord.begin(), chord.end());
        EXPECT_EQ(audio::tuning_offset_cents(later, 10000, 72000, nullptr), c.expected) << c.cents;
    }
}

TEST(Tuning, ARangeShorterThanABlockIsMinus50WithoutContrast) {
    const std::vector<std::int16_t> noise = [] {
        std::vector<std::int16_t> s(2 * 40000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        return s;
    }();
    // One frame short of a 16384-frame block, a start that leaves 10000 of the 40000 frames, and a
    // start past the end.
    for (const auto& [first, frames] : {std::pair<std::size_t, std::size_t>{0, 16383}, {30000, 100000}, {50000, 16384}}) {
        // The -1 shows that the contrast is written as 0 even when nothing is measured.
        double contrast = -1;
        EXPECT_EQ(audio::tuning_offset_cents(noise, first, frames, &contrast), -50) << first;
        EXPECT_EQ(contrast, 0.0) << first;
    }
}

// Program 0 sounds one looping tone; the loop of `loop_ticks` (16 sequence ticks a driver tick
// at the default tempo) repeats forever.
std::shared_ptr<const sound::SqtBank> looping_music(std::uint32_t loop_ticks) {
    // Controller 99 with value 20 opens the loop and with 30 closes it, so its length is the delta
    // before the note-off.
    return music_bank({{480, SssqWriter().program(0, 0).delta(0).control(0, 99, 20).delta(0).note_on(0, 60, 100)
                                 .delta(loop_ticks).note_off(0, 60).delta(0).control(0, 99, 30).delta(0).end().bytes()}});
}

TEST(RenderMusic, StopsAtTheLoopEndAskedForThenAddsTheTail) {
    const auto bank = driver_bank();
    const auto music = looping_music(960); // 60 driver ticks a loop
    const audio::MusicRender once = audio::render_music(bank, music, 0, 1, 600, 0.26, 1.0f);
    ASSERT_EQ(once.loop_ends.size(), 1u);
    EXPECT_EQ(once.loop_ends[0], once.stopped_at);
    // A driver tick is 48000 / 60 = 800 frames. The bound leaves ten ticks of room below the
    // loop's 60.
    EXPECT_GT(once.stopped_at, 50u * 800);
    EXPECT_EQ(once.samples.size(), 2 * (once.stopped_at + 16 * 800)); // (int)(0.26 * 60 + 0.5) ticks of tail
    EXPECT_GE(once.most_voices, 1);
    EXPECT_GT(audio::measure(once.samples).peak, 0);

    const audio::MusicRender twice = audio::render_music(bank, music, 0, 2, 600, 0.26, 1.0f);
    ASSERT_EQ(twice.loop_ends.size(), 2u);
    EXPECT_EQ(twice.loop_ends[0], once.stopped_at);
    EXPECT_EQ(twice.loop_ends[1], twice.stopped_at);
    EXPECT_NEAR(static_cast<double>(twice.stopped_at - once.stopped_at), 60.0 * 800, 800.0); // one loop
}

TEST(RenderMusic, TheLongestRenderAndAOneShotStopEarly) {
    const auto bank = driver_bank();
    // 1.5 s are 90 ticks: the first loop ends near tick 60 and the second would near 120, so the
    // time limit stops the render with one loop counted and no tail.
    const audio::MusicRender capped = audio::render_music(bank, looping_music(960), 0, 5, 1.5, 0, 1.0f);
    EXPECT_EQ(capped.stopped_at, 90u * 800);
    EXPECT_EQ(capped.loop_ends.size(), 1u);
    EXPECT_EQ(capped.samples.size(), 2 * capped.stopped_at);

    const auto shot = music_bank({{480, SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(160)
                                            .note_off(0, 60).delta(0).end().bytes()}});
    // With no loop to count, the render stops when the music ends: the note lasts 160 / 16 = 10
    // ticks, and the one-second tail adds 60.
    const audio::MusicRender ended = audio::render_music(bank, shot, 0, 1, 600, 1, 1.0f);
    EXPECT_TRUE(ended.loop_ends.empty());
    EXPECT_GT(ended.stopped_at, 0u);
    EXPECT_LT(ended.stopped_at, 20u * 800);
    EXPECT_EQ(ended.samples.size(), 2 * (ended.stopped_at + 60 * 800));
}

TEST(RenderMusic, MusicThatNeverPlaysIsTheTailAlone) {
    // Without instruments the driver never starts the music.
    const audio::MusicRender none = audio::render_music(nullptr, looping_music(960), 0, 1, 600, 0.5, 1.0f);
    EXPECT_EQ(none.stopped_at, 0u);
    EXPECT_TRUE(none.loop_ends.empty());
    EXPECT_EQ(none.samples.size(), 2u * 30 * 800);
    EXPECT_EQ(audio::measure(none.samples).peak, 0);
}

TEST(RenderMusic, TheMusicVolumeScalesTheLevel) {
    const auto bank = driver_bank();
    const auto music = looping_music(960);
    const audio::MusicRender full = audio::render_music(bank, music, 0, 1, 600, 0, 1.0f);
    const audio::MusicRender half = audio::render_music(bank, music, 0, 1, 600, 0, 0.25f);
    // The variable half is rendered at 0.25. The bound fits a linear scale (0.25) as well as a
    // square-root one (0.5); the next line rules out plain silence.
    EXPECT_LT(audio::measure(half.samples).rms, 0.6 * audio::measure(full.samples).rms);
    EXPECT_GT(audio::measure(half.samples).rms, 0.0);
}

} // namespace
} // namespace kelv::test
