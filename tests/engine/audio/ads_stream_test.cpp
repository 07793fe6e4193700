/*
 * Tests the ADS header checks, the block-by-block stream and the music object opened over a read
 * function, all on files built in memory. The stream tests wrap such a file in MemoryAds, whose
 * read function counts its calls and can fail on demand, and check decoded frames against known
 * values, an unlooped pass or a separate decoding. Expected counts follow from the layout: a
 * 16-byte ADPCM frame holds 28 samples of one channel, and a full block holds `interleave` bytes
 * for each channel in turn.
 */
#include "engine/audio/ads_stream.h"

#include "engine/base/error.h"

#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace torv {
namespace {

using kelv::test::Bytes;

// An empty result means that nothing was thrown, so this also serves to check accepted headers.
std::string parse_error(const Bytes& b) { return kelv::test::error_of([&] { AdsHeader::parse(b); }); }

TEST(AdsHeader, Refusals) {
    Bytes good = kelv::test::ads_file(16, 48000, 2, 16, Bytes(64, 0));
    EXPECT_EQ(parse_error(good), "");
    // One byte short of the 40 that come before the body.
    EXPECT_EQ(parse_error(Bytes(good.begin(), good.begin() + 39)), "not an ADS stream");
    // An interleave of 24 is not a whole number of 16-byte ADPCM frames. 1024 * 1024 + 16 is one,
    // but it is the first above the largest size accepted.
    struct Case {
        std::size_t at;
        std::uint32_t value;
        const char* message;
    } cases[] = {
        {0, 0x64685353 ^ 1, "not an ADS stream"},
        {32, 0, "ADS: missing SSbd"},
        {16, 9, "ADS: bad format"},
        {16, 0, "ADS: bad format"},
        {12, 0, "ADS: bad format"},
        {8, 2, "ADS: unsupported codec"},
        {20, 0, "ADS: bad interleave"},
        {20, 24, "ADS: bad interleave"},
        {20, 0x80000000u, "ADS: bad interleave"}, // gigabytes: one block would not fit in memory
        {20, 1024 * 1024 + 16, "ADS: bad interleave"},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that just one 32-bit field differs from a good file. The
        // field is copied in host byte order, which has to be little-endian.
        Bytes b = good;
        std::memcpy(b.data() + c.at, &c.value, 4);
        EXPECT_EQ(parse_error(b), c.message) << c.at << " " << c.value;
    }
    // The limit itself is accepted, even though the 64-byte body is far smaller than one such
    // block.
    Bytes big = good;
    std::uint32_t mib = 1024 * 1024;
    std::memcpy(big.data() + 20, &mib, 4);
    EXPECT_EQ(parse_error(big), "");
}

// An AdsStream over bytes held in memory, counting the reads.
struct MemoryAds {
    explicit MemoryAds(Bytes file, bool loop) : bytes(std::make_shared<Bytes>(std::move(file))) {
        // A bad header throws out of the constructor, which the test of cut files relies on.
        header = AdsHeader::parse(*bytes);
        // The read function holds `this`, so a MemoryAds has to stay where it was built; after a
        // move, its stream would still read through the old address.
        stream = std::make_unique<AdsStream>(header, [this](std::uint64_t offset, void* dst, std::size_t n) {
            // Counted before the checks, so failed reads count as well.
            ++reads;
            if (fail) throw std::runtime_error("disc error");
            if (offset + n > bytes->size()) throw std::runtime_error("past the end");
            std::memcpy(dst, bytes->data() + offset, n);
        }, loop);
    }
    std::shared_ptr<Bytes> bytes;
    AdsHeader header;
    std::unique_ptr<AdsStream> stream;
    int reads = 0;
    bool fail = false;
};

TEST(AdsStream, StereoAdpcmBlocks) {
    // Two blocks with 16 bytes a channel are two ADPCM frames a channel, hence 2 x 28 = 56 sample
    // frames.
    MemoryAds ads(kelv::test::ads_file(16, 44100, 2, 16, kelv::test::adpcm_body(2, 16, 2, 1)), false);
    EXPECT_EQ(ads.header.total_frames(), 56u);
    std::vector<std::int16_t> out(2 * 100);
    EXPECT_EQ(ads.stream->read(out.data(), 100), 56u);
    // One read for each block; parsing the header does not go through the read function.
    EXPECT_EQ(ads.reads, 2);
    // Reading on at the end keeps giving 0 and must not move the position checked below.
    EXPECT_EQ(ads.stream->read(out.data(), 100), 0u);
    EXPECT_EQ(ads.stream->read(out.data(), 100), 0u);
    EXPECT_DOUBLE_EQ(ads.stream->position_seconds(), 56.0 / 44100);
}

TEST(AdsStream, InterleavesChannelsFrameByFrame) {
    // Channel 0 holds a constant 0x1000, channel 1 a constant -0x1000 (filter 0, shift 0).
    Bytes body;
    for (std::uint8_t nibble : {0x11, 0xFF}) {
        // An ADPCM frame is a filter and shift byte, a flag byte and 14 bytes of two samples each.
        // At shift 0 a nibble lands in the top four bits, so 1 becomes 0x1000 and 0xF, which is
        // -1, becomes -0x1000.
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), 14, nibble);
    }
    MemoryAds ads(kelv::test::ads_file(16, 22050, 2, 16, body), false);
    std::vector<std::int16_t> out(56);
    ASSERT_EQ(ads.stream->read(out.data(), 28), 28u);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(out[2 * i], 0x1000);
        EXPECT_EQ(out[2 * i + 1], -0x1000);
    }
}

TEST(AdsStream, MonoPcmAndShortLastBlock) {
    Bytes body;
    for (int i = 0; i < 5; ++i) {
        // Low byte first, so sample i is 0x8000 + i, a negative value that also tests the sign.
        body.push_back(static_cast<std::uint8_t>(i));
        body.push_back(0x80);
    }
    // The body's 10 bytes do not fill a 16-byte block, so the only block is a short one.
    MemoryAds mono(kelv::test::ads_file(1, 8000, 1, 16, body), false);
    EXPECT_EQ(mono.header.total_frames(), 5u);
    std::vector<std::int16_t> out(16);
    EXPECT_EQ(mono.stream->read(out.data(), 16), 5u);
    EXPECT_EQ(out[4], static_cast<std::int16_t>(0x8004));

    // 2.5 blocks of stereo PCM at interleave 16: the last half block gives each channel 8 bytes.
    Bytes pcm;
    for (int block = 0; block < 2; ++block)
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 8; ++j) {
                // Channel 0 counts up from 0 and channel 1 from 100 across the blocks, so a sample
                // taken from the wrong chunk shows by its value. The largest, 119, fits in the low
                // byte.
                pcm.push_back(static_cast<std::uint8_t>(100 * c + 8 * block + j));
                pcm.push_back(0);
            }
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j) {
            pcm.push_back(static_cast<std::uint8_t>(100 * c + 16 + j));
            pcm.push_back(0);
        }
    MemoryAds stereo(kelv::test::ads_file(1, 8000, 2, 16, pcm), false);
    std::vector<std::int16_t> all(2 * 40);
    // 8 + 8 + 4 frames: the last 16 bytes have to be split between the channels, not given to
    // channel 0 as a full chunk.
    ASSERT_EQ(stereo.stream->read(all.data(), 40), 20u);
    for (int j = 0; j < 20; ++j) {
        EXPECT_EQ(all[2 * j], j);
        EXPECT_EQ(all[2 * j + 1], 100 + j);
    }
}

TEST(AdsStream, LoopingRepeatsTheBodyAndEmptyBodyEnds) {
    MemoryAds ads(kelv::test::ads_file(16, 100, 1, 16, kelv::test::adpcm_body(1, 16, 2, 7)), true);
    std::vector<std::int16_t> first(56), loop(200);
    {
        // A single pass without looping supplies the expected frames.
        MemoryAds once(kelv::test::ads_file(16, 100, 1, 16, kelv::test::adpcm_body(1, 16, 2, 7)), false);
        once.stream->read(first.data(), 56);
    }
    // 200 frames are three passes of 56 and 32 more. Frame 56 can equal frame 0 only if the
    // prediction history starts over with the pass.
    ASSERT_EQ(ads.stream->read(loop.data(), 200), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(loop[static_cast<std::size_t>(i)], first[static_cast<std::size_t>(i % 56)]) << i;
    // The position counts within the current pass: 32 frames at 100 Hz, or 0.32 seconds.
    EXPECT_DOUBLE_EQ(ads.stream->position_seconds(), (200 - 3 * 56) / 100.0);

    MemoryAds empty(kelv::test::ads_file(16, 100, 1, 16, {}), true);
    // A looping stream that has no frames must end, since going back to the start would never
    // produce any.
    EXPECT_EQ(empty.stream->read(loop.data(), 200), 0u);
    MemoryAds frameless(kelv::test::ads_file(1, 100, 2, 16, Bytes(2, 0)), true); // one byte a channel
    EXPECT_EQ(frameless.stream->read(loop.data(), 100), 0u);
}

TEST(AdsStream, ReadErrorPassesOutAndTheSameBlockIsTriedAgain) {
    MemoryAds ads(kelv::test::ads_file(16, 100, 1, 16, kelv::test::adpcm_body(1, 16, 3, 3)), false);
    std::vector<std::int16_t> expected(84), got(84);
    {
        MemoryAds ref(kelv::test::ads_file(16, 100, 1, 16, kelv::test::adpcm_body(1, 16, 3, 3)), false);
        ASSERT_EQ(ref.stream->read(expected.data(), 84), 84u);
    }
    ASSERT_EQ(ads.stream->read(got.data(), 28), 28u);
    ads.fail = true;
    // Two failures in a row, to show that neither skips the block nor disturbs the history. Frames
    // 28 to 83 must then follow as if nothing had happened.
    EXPECT_THROW(ads.stream->read(got.data() + 28, 28), std::runtime_error);
    EXPECT_THROW(ads.stream->read(got.data() + 28, 28), std::runtime_error);
    ads.fail = false;
    ASSERT_EQ(ads.stream->read(got.data() + 28, 56), 56u);
    EXPECT_EQ(got, expected);
}

TEST(AdsStream, DeclaredBodyBeyondTheFileMeetsTheReader) {
    // The header declares 160 bytes, ten blocks or 280 frames, but the file holds a single block.
    // Parsing accepts that, and the error comes from the read function.
    MemoryAds ads(kelv::test::ads_file(16, 100, 1, 16, kelv::test::adpcm_body(1, 16, 1, 3), 160), false);
    std::vector<std::int16_t> out(300);
    EXPECT_THROW(ads.stream->read(out.data(), 300), std::runtime_error);
}

TEST(AdsMusic, OpensOverTheReadFunction) {
    // Each 32-byte chunk holds two ADPCM frames, so three blocks give 3 x 56 = 168 frames.
    auto file = std::make_shared<Bytes>(kelv::test::ads_file(16, 32000, 2, 32, kelv::test::adpcm_body(2, 32, 3, 5)));
    auto music = open_ads_music([file](std::uint64_t offset, void* dst, std::size_t n) {
        if (offset + n > file->size()) throw FormatError("short");
        std::memcpy(dst, file->data() + offset, n);
    });
    ASSERT_TRUE(music);
    EXPECT_EQ(music->sample_rate(), 32000u);
    EXPECT_EQ(music->channels(), 2u);
    EXPECT_EQ(music->total_frames(), 3u * 56);
    std::vector<short> out(2 * 1000);
    EXPECT_EQ(music->read(out.data(), 1000), 168u);
    EXPECT_EQ(music->read(out.data(), 1000), 0u); // never loops

    // Twenty bytes cannot hold the header, and the caller has to get a FormatError rather than an
    // empty music object.
    auto small = std::make_shared<Bytes>(Bytes(20, 0));
    EXPECT_THROW(open_ads_music([small](std::uint64_t offset, void* dst, std::size_t n) {
        if (offset + n > small->size()) throw FormatError("short");
        std::memcpy(dst, small->data() + offset, n);
    }), FormatError);
}

TEST(AdsStream, CutFilesEndCleanly) {
    // Four blocks of 2 x 56 frames: a looping read of 500 frames must pass the cut.
    Bytes whole = kelv::test::ads_file(16, 100, 2, 32, kelv::test::adpcm_body(2, 32, 4, 9));
    // Tries each length from nothing to the whole file, so cuts fall in the header, between blocks
    // and inside chunks.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        std::size_t got = 0;
        bool failed = false;
        try {
            // Built inside the try because a cut in the header already throws here.
            MemoryAds ads(part, true);
            std::vector<std::int16_t> out(2 * 500);
            // One pass is 224 frames, so the uncut file has to loop twice and give 52 frames more.
            got = ads.stream->read(out.data(), 500);
        } catch (const std::exception&) {
            failed = true;
        }
        if (cut < whole.size())
            EXPECT_TRUE(failed) << "cut at " << cut << " gave " << got << " frames";
        else
            EXPECT_EQ(got, 500u);
    }
}

// Each channel decoded on its own from its chunks, with a fresh history.
std::vector<std::int16_t> decode_channels_apart(const Bytes& body, std::uint32_t channels, std::uint32_t interleave) {
    std::vector<std::vector<std::int16_t>> per(channels);
    // A decoder predicts from the samples it decoded before, so each channel needs its own.
    std::vector<PsAdpcmDecoder> decoders(channels);
    // The body must consist of whole blocks, as the offsets below are not checked against its
    // size.
    for (std::size_t block = 0; block < body.size(); block += std::size_t{channels} * interleave)
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t f = 0; f < interleave / 16; ++f) {
                std::int16_t out[28];
                // For stereo at interleave 32, the second frame of channel 1 in the first block
                // starts at 0 + 32 + 16 = 48.
                decoders[c].decode_frame(body.data() + block + c * interleave + 16 * f, out);
                per[c].insert(per[c].end(), out, out + 28);
            }
    std::vector<std::int16_t> frames;
    for (std::size_t i = 0; i < per[0].size(); ++i)
        for (std::uint32_t c = 0; c < channels; ++c) frames.push_back(per[c][i]);
    return frames;
}

TEST(AdsStream, EachChannelKeepsItsOwnHistory) {
    // A channel has two ADPCM frames in a row before the other takes its turn, so a history shared
    // between channels or reset at a chunk would change the samples.
    const Bytes body = kelv::test::adpcm_body(2, 32, 3, 4);
    MemoryAds ads(kelv::test::ads_file(16, 100, 2, 32, body), false);
    std::vector<std::int16_t> got(2 * 168);
    ASSERT_EQ(ads.stream->read(got.data(), 168), 168u);
    EXPECT_EQ(got, decode_channels_apart(body, 2, 32));
}

TEST(AdsStream, StereoLoopStartsEachChannelAfresh) {
    const Bytes body = kelv::test::adpcm_body(2, 16, 3, 8);
    const std::vector<std::int16_t> once = decode_channels_apart(body, 2, 16);
    ASSERT_EQ(once.size(), 2u * 84);
    MemoryAds ads(kelv::test::ads_file(16, 100, 2, 16, body), true);
    // Across the loop point in reads that straddle it.
    std::vector<std::int16_t> got(2 * 250);
    // Stops inside the third block, 14 frames before the loop point at 84. The next read crosses
    // the loop points at 84 and 168.
    ASSERT_EQ(ads.stream->read(got.data(), 70), 70u);
    ASSERT_EQ(ads.stream->read(got.data() + 2 * 70, 180), 180u);
    // `once` holds a whole number of stereo frames, so the remainder never mixes up the channels.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], once[i % once.size()]) << "sample " << i;
}

std::vector<std::int16_t> raw_samples(const std::string& bytes) {
    // An odd last byte is dropped.
    std::vector<std::int16_t> out(bytes.size() / 2);
    // The bytes are taken over as they are, so little-endian samples need a little-endian host.
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// ffmpeg's ADS reader gives the same PCM as ours for PCM bodies. For ADPCM its rounding differs
// (prediction truncated, history unclamped) and the difference grows through the prediction,
// so an independent decoder in python3 stands between: with ffmpeg's rounding it must match
// ffmpeg bit for bit, and with the console's it must match ours bit for bit, across two loops.
TEST(AdsStream, MatchesFfmpegAndAnIndependentDecoder) {
    // Without both programs there is nothing to compare with.
    if (!kelv::test::require_program("ffmpeg") || !kelv::test::require_program("python3")) return;
    const std::string reference = std::string(KELV_AUDIO_TEST_DIR) + "/ads_reference.py";
    kelv::test::TempDir dir;
    struct Case {
        std::uint32_t codec, channels, interleave, blocks;
    } cases[] = {{16, 1, 0x800, 2}, {16, 2, 0x400, 3}, {16, 2, 16, 9}, {1, 1, 0x100, 3}, {1, 2, 0x200, 4}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        Bytes body;
        if (c.codec == 16) {
            // The case number goes into the seed, so that the cases differ in their data but
            // repeat from run to run.
            body = kelv::test::adpcm_body(c.channels, c.interleave, c.blocks, static_cast<std::uint32_t>(n + 11));
        } else {
            // Any bytes are valid PCM, so a fixed generator fills the body; it uses bits 16 to 23
            // of its state.
            std::uint32_t x = 12345u + static_cast<std::uint32_t>(n);
            for (std::size_t i = 0; i < static_cast<std::size_t>(c.channels) * c.interleave * c.blocks; ++i) {
                x = x * 1103515245u + 12345u;
                body.push_back(static_cast<std::uint8_t>(x >> 16));
            }
        }
        Bytes file = kelv::test::ads_file(c.codec, 48000, c.channels, c.interleave, body);
        const std::string stem = (dir / ("f" + std::to_string(n))).string();
        kelv::test::write_file(stem + ".ads", std::string(file.begin(), file.end()));
        ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -f ads -i " + stem + ".ads -f s16le -y " + stem + ".raw"), 0);
        const std::vector<std::int16_t> ffmpeg = raw_samples(kelv::test::read_file(stem + ".raw"));
        const std::uint64_t total = MemoryAds(file, false).header.total_frames();
        // Must hold before the comparisons below, which walk `ours` by the length of ffmpeg's
        // output.
        ASSERT_EQ(ffmpeg.size(), total * c.channels);

        MemoryAds looping(file, true);
        std::vector<std::int16_t> ours(2 * total * c.channels);
        ASSERT_EQ(looping.stream->read(ours.data(), 2 * total), 2 * total);
        if (c.codec == 1) {
            EXPECT_TRUE(std::equal(ffmpeg.begin(), ffmpeg.end(), ours.begin()));
            // The second pass has to repeat the first exactly.
            EXPECT_TRUE(std::equal(ffmpeg.begin(), ffmpeg.end(), ours.begin() + static_cast<std::ptrdiff_t>(ffmpeg.size())));
        } else {
            // The script writes one pass with ffmpeg's rounding and two with the console's,
            // matching the lengths of `ffmpeg` and `ours`.
            ASSERT_EQ(kelv::test::run_command("python3 " + reference + " " + stem + ".ads ffmpeg 1 " + stem +
                                              ".ff console 2 " + stem + ".ps"),
                      0);
            EXPECT_EQ(raw_samples(kelv::test::read_file(stem + ".ff")), ffmpeg);
            EXPECT_EQ(raw_samples(kelv::test::read_file(stem + ".ps")), ours);
        }
        ++n;
    }
}

} // namespace
} // namespace torv
