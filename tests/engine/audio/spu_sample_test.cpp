/*
 * Checks how console ADPCM samples are decoded once and how their loops are played out. A frame is
 * 16 bytes and gives 28 samples; bit 1 of its flags ends the sample, bit 2 asks for a repeat and
 * bit 4 marks the loop start. Most cases use frames that ignore the decoder's history, so the
 * expected output is a list of frame numbers turned into known waves. Encoded sines cover the
 * history instead, first against a single decoder run and at the end against ffmpeg and a separate
 * decoder.
 */
#include "engine/audio/spu_sample.h"

#include "engine/audio/inst_bank.h"
#include "engine/audio/ps_adpcm.h"

#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace torv::sound {
namespace {

using kelv::test::Bytes;
using Pcm = std::vector<std::int16_t>;

// Frames of filter 0 and shift 0, whose samples are their nibbles × 4096 whatever came
// before: frame k's sample i has the nibble (3k + i) mod 16.
Bytes wave_frames(const std::vector<std::uint8_t>& flags) {
    Bytes out;
    for (std::size_t k = 0; k < flags.size(); ++k) {
        std::uint8_t nibbles[28];
        // 3 and 16 share no factor, so the first 16 frames start on different nibbles and a wrong,
        // missing or repeated frame changes the output.
        for (int i = 0; i < 28; ++i) nibbles[i] = static_cast<std::uint8_t>((3 * k + i) % 16);
        const Bytes f = kelv::test::adpcm_frame_of(flags[k], nibbles);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The known wave of wave_frames' frame k.
Pcm wave_of(std::size_t k) {
    Pcm out;
    for (int i = 0; i < 28; ++i) {
        // Nibbles 8 to 15 stand for -8 to -1: 9 becomes -7 and gives -28672.
        int nibble = static_cast<int>((3 * k + i) % 16);
        out.push_back(static_cast<std::int16_t>((nibble >= 8 ? nibble - 16 : nibble) * 4096));
    }
    return out;
}

// The known waves of frames in the order given.
Pcm waves(const std::vector<std::size_t>& frames) {
    // Joining the waves is correct only because filter 0 takes nothing from the frame before.
    // Frames with other filters need decoded_in_order.
    Pcm out;
    for (std::size_t k : frames) {
        Pcm w = wave_of(k);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

// The amplitude must stay within 32767, since the rounded value is cast to 16 bits without a
// clamp.
Pcm sine(std::size_t count, double period, double amplitude = 12000) {
    Pcm s(count);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * 3.141592653589793 * i / period)));
    return s;
}

// One decoder run through the frames in the order given: the history carries on.
Pcm decoded_in_order(const Bytes& data, const std::vector<std::size_t>& frames) {
    // The decoder is created once, outside the loop. When a frame is listed again, it therefore
    // starts from the history of the frame listed before it, not from the history it had the first
    // time.
    PsAdpcmDecoder d;
    Pcm out;
    for (std::size_t k : frames) {
        std::int16_t s[28];
        d.decode_frame(data.data() + 16 * k, s);
        out.insert(out.end(), s, s + 28);
    }
    return out;
}

TEST(DecodeSpuSample, FollowsTheFlags) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> flags;
        std::size_t tail; // bytes after the frames
        std::uint64_t offset;
        std::vector<std::size_t> frames; // what decodes
        // Counted in samples from the start offset, not from the start of the data: frame 3 from
        // offset 0 gives 3 * 28 = 84, while frame 2 from offset 16 is the second one decoded and
        // gives 28. Without a loop start it is 0. It is reported even when no end frame follows,
        // but `looped` needs the end and repeat bits in the same frame.
        std::uint64_t loop_start;
        bool looped;
    } cases[] = {
        {"no end flag", {0, 0, 0, 0, 0}, 0, 0, {0, 1, 2, 3, 4}, 0, false},
        {"a trailing part is ignored", {0, 0, 0}, 15, 0, {0, 1, 2}, 0, false},
        {"end without repeat", {0, 1, 0, 0}, 0, 0, {0, 1}, 0, false},
        {"end with repeat", {4, 0, 3, 0, 0}, 0, 0, {0, 1, 2}, 0, true},
        {"the last loop start counts", {0, 4, 0, 4, 0, 1}, 0, 0, {0, 1, 2, 3, 4, 5}, 84, false},
        {"a loop start without an end", {0, 0, 4}, 8, 0, {0, 1, 2}, 56, false},
        {"from an offset", {4, 0, 4, 2 | 1}, 0, 16, {1, 2, 3}, 28, true},
        {"the repeat bit alone does not end", {2, 2, 0}, 0, 0, {0, 1, 2}, 0, false},
        {"the end frame is the first", {1, 0}, 0, 0, {0}, 0, false},
    };
    for (const Case& c : cases) {
        Bytes data = wave_frames(c.flags);
        // 0x77 has the end, repeat and loop start bits set, so a partial frame read by mistake
        // would change the loop results as well as the samples.
        data.insert(data.end(), c.tail, 0x77);
        const DecodedSample got = decode_spu_sample(data, c.offset);
        EXPECT_EQ(got.samples, waves(c.frames)) << c.what;
        EXPECT_EQ(got.frames, c.frames.size()) << c.what;
        EXPECT_EQ(got.loop_start, c.loop_start) << c.what;
        EXPECT_EQ(got.looped, c.looped) << c.what;
    }
}

TEST(DecodeSpuSample, OffsetsNearTheEndGiveNothing) {
    const Bytes data = wave_frames({0, 0, 0, 0});
    // The data is 64 bytes, so 48 is the last offset with a whole frame behind it and 49 leaves
    // only 15 bytes.
    EXPECT_EQ(decode_spu_sample(data, 48).frames, 1u);
    // The two largest offsets catch a range check that adds the frame size first: max - 8 + 16
    // wraps to 7 and would seem to fit.
    const std::uint64_t offsets[] = {49, 63, 64, 1000, std::numeric_limits<std::uint64_t>::max() - 8,
                                     std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t offset : offsets) {
        const DecodedSample got = decode_spu_sample(data, offset);
        EXPECT_TRUE(got.samples.empty()) << offset;
        EXPECT_EQ(got.frames, 0u) << offset;
        EXPECT_FALSE(got.looped) << offset;
        EXPECT_TRUE(render_spu_loops(data, offset, 2).empty()) << offset;
    }
    EXPECT_TRUE(decode_spu_sample({}, 0).samples.empty());
    EXPECT_TRUE(render_spu_loops({}, 0, 1).empty());
}

TEST(DecodeSpuSample, EncodedFramesKeepTheirHistory) {
    // Frames of all the encoder's filters: the history carries from frame to frame, and the
    // first frame starts from silence.
    const Pcm pcm = sine(28 * 12, 40.5);
    // The end flag on frame 9 leaves the last two of the twelve frames undecoded.
    Bytes data = kelv::test::encoded_sample(pcm, {0, 0, 0, 4, 0, 0, 0, 0, 0, 3, 0, 0});
    const DecodedSample got = decode_spu_sample(data, 0);
    EXPECT_EQ(got.samples, decoded_in_order(data, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(got.loop_start, 3u * 28);
    EXPECT_TRUE(got.looped);
    // The encoder follows the wave closely.
    for (std::size_t i = 0; i < got.samples.size(); ++i) ASSERT_NEAR(got.samples[i], pcm[i], 1200) << i;
}

TEST(RenderSpuLoops, PlaysTheLoopAgain) {
    // `loops` counts the extra passes after the first one. With the loop start on frame 2, the end
    // on frame 4 and loops 2, the output is frames 0 to 4 and then 2 to 4 twice, 11 frames in all.
    // Zero or a negative count plays through once, and so does an end frame without the repeat
    // bit, whatever the count. Flag 7 makes one frame both loop start and end, so it repeats by
    // itself.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> flags;
        std::uint64_t offset;
        int loops;
        std::vector<std::size_t> frames;
    } cases[] = {
        {"loops 2", {0, 0, 4, 0, 3, 0}, 0, 2, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4}},
        {"no loop start: from the start offset", {0, 0, 3}, 0, 1, {0, 1, 2, 0, 1, 2}},
        {"no loop start, from an offset", {0, 0, 3}, 16, 2, {1, 2, 1, 2, 1, 2}},
        {"loops 0 stops at the end frame", {0, 4, 3, 0}, 0, 0, {0, 1, 2}},
        {"negative loops stop too", {0, 4, 3, 0}, 0, -5, {0, 1, 2}},
        {"a clear repeat bit stops", {0, 4, 1, 0}, 0, 3, {0, 1, 2}},
        {"the last loop start before the end", {4, 0, 4, 0, 3}, 0, 1, {0, 1, 2, 3, 4, 2, 3, 4}},
        {"the end frame as the loop start", {0, 7}, 0, 2, {0, 1, 1, 1}},
        {"no end frame", {0, 4, 0}, 0, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(render_spu_loops(wave_frames(c.flags), c.offset, c.loops), waves(c.frames)) << c.what;
}

TEST(RenderSpuLoops, TheHistoryRunsOnThroughTheRepeats) {
    const Bytes data = kelv::test::encoded_sample(sine(28 * 6, 33.0), {0, 0, 4, 0, 0, 3});
    // On the second pass frame 2 follows frame 5, so it is decoded with frame 5's history.
    // Resetting the decoder, or copying the samples of the first pass, would not give this result.
    EXPECT_EQ(render_spu_loops(data, 0, 1), decoded_in_order(data, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5}));
    // Once through, it is what decode_spu_sample gives.
    EXPECT_EQ(render_spu_loops(data, 0, 0), decode_spu_sample(data, 0).samples);
}

TEST(SpuSample, ABanksSampleDecodesToItsWave) {
    // Two frames of another sample, then the region's own three at 32 (address 4 in 8-byte units).
    Bytes samples = wave_frames({0, 0});
    const Bytes sample = wave_frames({4, 0, 3});
    samples.insert(samples.end(), sample.begin(), sample.end());
    Bytes file = kelv::test::inst_bank_one_region(samples);
    // Sets the region's sample address to 4, and 4 * 8 = 32 is the byte just after the two leading
    // frames.
    file[40] = 4;
    const InstBank bank = InstBank::parse(file);
    ASSERT_EQ(bank.regions.at(0).sample_offset, 32u);
    const DecodedSample got = decode_spu_sample(*bank.sample_data, bank.regions[0].sample_offset);
    EXPECT_EQ(got.samples, waves({0, 1, 2}));
    EXPECT_TRUE(got.looped);
    // The loop start is 0 although the sample lies at byte 32, because it counts from the region's
    // own start.
    EXPECT_EQ(got.loop_start, 0u);
}

Pcm raw_samples(const std::string& bytes) {
    // An odd last byte is dropped. The bytes are copied as they are, which suits the s16le files
    // on a little-endian host.
    Pcm out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// ffmpeg's ADPCM rounding differs from the console's, so the independent decoder in python3
// stands between, as for the ADS streams: with ffmpeg's rounding it must equal ffmpeg, and
// with the console's it must equal ours, sample for sample.
TEST(DecodeSpuSample, MatchesFfmpegThroughAnIndependentDecoder) {
    // Returns early when either program is unavailable, so the comparison below needs both.
    if (!kelv::test::require_program("ffmpeg") || !kelv::test::require_program("python3")) return;
    const std::string reference = std::string(KELV_AUDIO_TEST_DIR) + "/ads_reference.py";
    kelv::test::TempDir dir;
    struct Case {
        double period, amplitude;
        std::size_t frames;
    } cases[] = {{40.5, 12000, 30}, {7.3, 30000, 24}, {300.0, 2000, 40}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        std::vector<std::uint8_t> flags(c.frames, 0);
        flags[c.frames / 3] = 4;
        // The end flag sits on the last frame without the repeat bit, so our decoder goes through
        // all the frames, as ffmpeg is expected to.
        flags.back() = 1;
        const Bytes frames = kelv::test::encoded_sample(sine(28 * c.frames, c.period, c.amplitude), flags);
        const DecodedSample ours = decode_spu_sample(frames, 0);
        ASSERT_EQ(ours.frames, c.frames);
        const Bytes file = kelv::test::ads_file(16, 44100, 1, 16, frames);
        const std::string stem = (dir / ("s" + std::to_string(n))).string();
        kelv::test::write_file(stem + ".ads", std::string(file.begin(), file.end()));
        ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -f ads -i " + stem + ".ads -f s16le -y " + stem + ".raw"), 0);
        // One run of the script writes both versions: .ff with ffmpeg's rounding and .ps with the
        // console's.
        ASSERT_EQ(kelv::test::run_command("python3 " + reference + " " + stem + ".ads ffmpeg 1 " + stem +
                                          ".ff console 1 " + stem + ".ps"),
                  0);
        const Pcm ffmpeg = raw_samples(kelv::test::read_file(stem + ".raw"));
        // Checking the length first separates a file that ffmpeg read only in part from a
        // difference in the samples.
        ASSERT_EQ(ffmpeg.size(), 28 * c.frames);
        EXPECT_EQ(raw_samples(kelv::test::read_file(stem + ".ff")), ffmpeg);
        EXPECT_EQ(raw_samples(kelv::test::read_file(stem + ".ps")), ours.samples);
        // The number goes into the file names, so a case never reads the output of an earlier one.
        ++n;
    }
}

} // namespace
} // namespace torv::sound
