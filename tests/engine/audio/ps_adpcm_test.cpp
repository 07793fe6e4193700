/*
 * Checks a decoder and an encoder for ADPCM frames of 16 bytes that hold 28 samples each. Byte 0
 * of a frame has the filter in its high half and the shift in its low half, byte 1 the flags, and
 * 14 bytes of nibbles follow. Each sample is predicted from the two before it, so the decoder
 * carries s1 and s2 from frame to frame and frames must be decoded in order. The decoder is first
 * pinned to worked values; the encoder is then judged through it, and last through ffmpeg.
 */
#include "engine/audio/ps_adpcm.h"

#include "engine/base/bytes.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using kelv::test::adpcm_frame;
using torv::PsAdpcmDecoder;

// One decoder runs through all frames, because a fresh one per frame would lose the history that
// filters 1 to 4 need. 32 bytes give 56 samples; bytes after the last whole frame are ignored.
std::vector<std::int16_t> decode_all(const std::vector<std::uint8_t>& bytes) {
    PsAdpcmDecoder d;
    std::vector<std::int16_t> out(bytes.size() / 16 * 28);
    for (std::size_t f = 0; f < bytes.size() / 16; ++f) d.decode_frame(bytes.data() + 16 * f, out.data() + 28 * f);
    return out;
}

// The amplitude has to stay within 32767 for the rounded value to fit a sample.
std::vector<std::int16_t> tone(std::size_t count, double amplitude, double hz) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / 44100.0)));
    return s;
}

// Compares over the length of the reference, so the test signal must be at least as long; extra
// samples at its end are ignored. Noise power at 1/10000 of the signal gives 40 dB.
double snr_db(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& test) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double r = reference[i], e = static_cast<double>(test[i]) - r;
        signal += r * r;
        noise += e * e;
    }
    // An exact match has no noise to divide by and counts as 999 dB.
    return noise == 0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

TEST(PsAdpcmDecode, ZeroFrameGivesZerosAndKeepsZeroHistory) {
    PsAdpcmDecoder d;
    std::int16_t out[28];
    const auto f = adpcm_frame(0x00, 0, 0);
    d.decode_frame(f.data(), out);
    for (auto v : out) EXPECT_EQ(v, 0);
    EXPECT_EQ(d.s1, 0);
    EXPECT_EQ(d.s2, 0);

    // The fields are s1, the newest sample, then s2, the one before it. Values other than zero are
    // needed here, since a zero history would hide a prediction made by mistake.
    PsAdpcmDecoder busy{1234, -999};
    busy.decode_frame(f.data(), out);
    for (auto v : out) EXPECT_EQ(v, 0) << "filter 0 ignores the history";
}

// Every header in the table decodes exactly like its reference header, from the same history.
TEST(PsAdpcmDecode, OddHeadersDecodeLikeTheirEquivalents) {
    struct Case {
        std::uint8_t header, same_as;
    };
    // Two rules show in the pairs: shifts 13 to 15 act as shift 9, and filters above 4 act as
    // filter 0. 0x1D keeps filter 1 and changes only its shift, while 0xFF needs both rules and
    // becomes 0x09.
    const Case cases[] = {
        {0x0D, 0x09}, {0x0E, 0x09}, {0x0F, 0x09}, {0x1D, 0x19}, {0x50, 0x00}, {0x63, 0x03},
        {0x7C, 0x0C}, {0xA1, 0x01}, {0xF0, 0x00}, {0xFF, 0x09},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> a(16), b(16);
        for (int i = 2; i < 16; ++i) a[i] = b[i] = static_cast<std::uint8_t>(rng());
        a[0] = c.header;
        b[0] = c.same_as;
        // With an empty history a wrong filter could pass unseen at the start, so both decoders
        // begin with the same busy one.
        PsAdpcmDecoder da{3000, -2000}, db{3000, -2000};
        std::int16_t oa[28], ob[28];
        da.decode_frame(a.data(), oa);
        db.decode_frame(b.data(), ob);
        for (int i = 0; i < 28; ++i) ASSERT_EQ(oa[i], ob[i]) << std::hex << int(c.header) << " sample " << i;
        // The state has to agree as well, or the next frame would drift apart although this one
        // matched.
        EXPECT_EQ(da.s1, db.s1);
        EXPECT_EQ(da.s2, db.s2);
    }
}

// A nibble is signed and stands for its value times 4096, shifted right by the shift: 7 gives
// 28672 and 8 gives -32768. The rounded prediction is added and the sum clamped to 16 bits. Only
// the first sample is compared, since the later ones already build on decoded output.
TEST(PsAdpcmDecode, FirstSampleTable) {
    struct Case {
        std::uint8_t header, nibble;
        std::int32_t s1, s2;
        int first;
    };
    const Case cases[] = {
        {0x00, 0x8, 0, 0, -32768},        // nibble 8, shift 0: -32768 + no prediction
        {0x10, 0x8, 1000, 0, -31830},     // -32768 + 938
        {0x10, 0x0, 1000, 0, 938},        // (1000 * 60 + 32) >> 6
        {0x00, 0x7, 0, 0, 28672},
        {0x10, 0x7, 32767, 0, 32767},     // 28672 + 30720 clamps high
        {0x10, 0x8, -32768, 0, -32768},   // -32768 - 30720 clamps low
        {0x20, 0x0, 1000, 500, 1391},     // (1000 * 115 - 500 * 52 + 32) >> 6
        {0x04, 0x1, 0, 0, 256},           // 4096 >> 4
        {0x0C, 0xF, 0, 0, -1},            // -4096 >> 12
    };
    for (const Case& c : cases) {
        PsAdpcmDecoder d{c.s1, c.s2};
        std::int16_t out[28];
        const auto f = adpcm_frame(c.header, 0, c.nibble);
        d.decode_frame(f.data(), out);
        EXPECT_EQ(out[0], c.first) << std::hex << int(c.header) << " nibble " << int(c.nibble);
    }
}

TEST(PsAdpcmDecode, NibbleOrderIsLowFirst) {
    // The header stays 0, so there is no prediction and no shift, and each sample is its nibble
    // times 4096.
    std::vector<std::uint8_t> f(16, 0);
    f[2] = 0x21; // sample 0 = 1, sample 1 = 2
    f[15] = 0x70; // sample 26 = 0, sample 27 = 7
    PsAdpcmDecoder d;
    std::int16_t out[28];
    d.decode_frame(f.data(), out);
    EXPECT_EQ(out[0], 4096);
    EXPECT_EQ(out[1], 8192);
    EXPECT_EQ(out[26], 0);
    EXPECT_EQ(out[27], 28672);
    // After a frame s1 holds sample 27 and s2 sample 26.
    EXPECT_EQ(d.s1, 28672);
    EXPECT_EQ(d.s2, 0);
}

// The flags are handed back as the return value for the caller to act on. Values that ask for
// nothing known, such as 0x7F, pass through as well, whatever the header.
TEST(PsAdpcmDecode, FlagsByteComesBackUnchanged) {
    for (int flags : {0x00, 0x01, 0x03, 0x04, 0x06, 0x7F, 0xFF}) {
        for (std::uint8_t header : {0x00, 0x4C, 0xFF}) {
            PsAdpcmDecoder d;
            std::int16_t out[28];
            const auto f = adpcm_frame(header, static_cast<std::uint8_t>(flags), 0x5);
            EXPECT_EQ(d.decode_frame(f.data(), out), flags);
        }
    }
}

TEST(PsAdpcmEncode, FrameCounts) {
    const std::vector<std::int16_t> s(29, 100);
    // A started frame counts as a whole one: 29 samples need two frames, and no samples give no
    // bytes.
    for (auto [count, frames] : {std::pair{0, 0}, {1, 1}, {28, 1}, {29, 2}}) {
        const auto bytes = torv::ps_adpcm_encode(s.data(), static_cast<std::size_t>(count), nullptr);
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(frames) * 16) << count << " samples";
    }
}

TEST(PsAdpcmEncode, SilenceUsesFilterZeroShiftZero) {
    const std::vector<std::int16_t> s(28 * 5, 0);
    const auto bytes = torv::ps_adpcm_encode(s.data(), s.size(), nullptr);
    ASSERT_EQ(bytes.size(), 80u);
    // This covers the flags too, which stay 0 without a callback. Silence fits every filter and
    // shift without error, so the choice among equals has to fall on filter 0 with shift 0.
    for (std::uint8_t b : bytes) EXPECT_EQ(b, 0);
}

TEST(PsAdpcmEncode, FlagsCallbackFillsEachFrame) {
    // 85 samples make four frames, the last with a single real sample.
    const std::vector<std::int16_t> s(28 * 3 + 1, 500);
    const auto bytes = torv::ps_adpcm_encode(s.data(), s.size(), [](std::size_t frame, std::size_t frames) {
        // The middle frames put the total into their flags, 0x40 + 4 = 0x44, which shows that the
        // callback gets the frame count as well as the index.
        return static_cast<std::uint8_t>(frame == 0 ? 4 : (frame + 1 == frames ? 3 : 0x40 + frames));
    });
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[1], 4);
    EXPECT_EQ(bytes[16 + 1], 0x44);
    EXPECT_EQ(bytes[32 + 1], 0x44);
    EXPECT_EQ(bytes[48 + 1], 3);
}

// A signal the format can hold exactly (decoded from frames with filters 0-4 and shifts
// 0-12) encodes without loss: a fresh decoder gives back every sample, which it can only do
// if the encoder's running state matched the decoder's at every frame.
TEST(PsAdpcmEncode, RepresentableSignalRoundTripsExactly) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> source;
    for (int f = 0; f < 200; ++f) {
        std::vector<std::uint8_t> frame(16);
        // Filter 0 to 4 goes in the high half, shift 7 to 12 in the low half. At shift 7 a nibble
        // adds at most 256 in size to the prediction.
        frame[0] = static_cast<std::uint8_t>((rng() % 5) << 4 | (7 + rng() % 6));
        for (int i = 2; i < 16; ++i) frame[i] = static_cast<std::uint8_t>(rng());
        source.insert(source.end(), frame.begin(), frame.end());
    }
    const auto pcm = decode_all(source);
    const auto encoded = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    // 200 whole frames make 5600 samples, so no padding is added and the two vectors can be
    // compared outright.
    EXPECT_EQ(decode_all(encoded), pcm);
    for (std::size_t f = 0; f < encoded.size() / 16; ++f) {
        // The encoder may write only the plain headers, none of the odd ones that merely decode
        // like another.
        EXPECT_LE(encoded[16 * f] >> 4, 4);
        EXPECT_LE(encoded[16 * f] & 15, 12);
    }
}

// A lossy signal, decoded frame by frame. The encoder's choice is never worse than filter 0
// with shift 0, which ignores the history and lands within 2,048 of every sample here; the
// decoder sees that same error only if its history is the one the encoder chose with.
TEST(PsAdpcmEncode, DecoderFollowsTheEncoderFrameByFrame) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<std::int16_t> pcm(28 * 300);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::clamp(9000 * std::sin(i / 9.0) + noise(rng), -32768.0, 32767.0));
    const auto encoded = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    // Declared outside the loop on purpose: its history must run on from frame to frame.
    PsAdpcmDecoder d;
    for (std::size_t f = 0; f < pcm.size() / 28; ++f) {
        std::int16_t out[28];
        d.decode_frame(encoded.data() + 16 * f, out);
        double error = 0;
        for (int i = 0; i < 28; ++i) {
            const double e = out[i] - pcm[28 * f + i];
            error += e * e;
        }
        // Filter 0 with shift 0 has steps of 4096, so rounding is off by 2048 at most. The bound
        // is that error squared over 28 samples, 117,440,512 for one frame.
        ASSERT_LE(error, 28.0 * 2048 * 2048) << "frame " << f;
    }
    EXPECT_GT(snr_db(pcm, decode_all(encoded)), 15.0);
}

TEST(PsAdpcmEncode, ToneSurvivesOwnRoundTrip) {
    // 44100 samples are exactly 1575 frames, so the decoded signal is as long as the tone.
    const auto pcm = tone(44100, 12000, 440);
    const auto encoded = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    // 40 dB lets the typical error reach one hundredth of the tone's own level, about 85 for this
    // amplitude.
    EXPECT_GT(snr_db(pcm, decode_all(encoded)), 40.0);
}

// An outside decoder reads our frames: ffmpeg's ADS reader with its own ADPCM decoder.
TEST(PsAdpcmEncode, FfmpegDecodesOurTone) {
    if (!kelv::test::require_program("ffmpeg")) return;
    const auto pcm = tone(44100, 12000, 440);
    const auto body = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);

    std::string file = "SShd";
    // The size of the header fields that follow, 24 bytes for six values of four bytes.
    torv::put_u32(file, 0x18);
    torv::put_u32(file, 16); // console ADPCM
    torv::put_u32(file, 44100);
    torv::put_u32(file, 1);
    torv::put_u32(file, 16); // interleave
    torv::put_u32(file, 0);
    torv::put_u32(file, 0);
    file += "SSbd";
    torv::put_u32(file, static_cast<std::uint32_t>(body.size()));
    // 8 + 24 + 8 = 40: the frames have to start right here, because a shift by even one byte would
    // turn nibbles into headers.
    ASSERT_EQ(file.size(), 40u);
    file.append(reinterpret_cast<const char*>(body.data()), body.size());

    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "tone.ads", file);
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f ads -i '" + (dir / "tone.ads").string() +
                                "' -f s16le - > '" + (dir / "tone.raw").string() + "'";
    ASSERT_EQ(kelv::test::run_command(command), 0);
    const std::string raw = kelv::test::read_file(dir / "tone.raw");
    // The output may come up to a tenth short: 79380 of the 88200 bytes are enough.
    ASSERT_GE(raw.size(), pcm.size() * 2 * 9 / 10) << "ffmpeg decoded too little";
    std::vector<std::int16_t> decoded(std::min(raw.size() / 2, pcm.size()));
    // The raw output is little endian, so copying it straight into samples relies on a little
    // endian host.
    std::memcpy(decoded.data(), raw.data(), decoded.size() * 2);
    // Cut to the decoded length, because snr_db walks the whole reference and would read past a
    // shorter result.
    const std::vector<std::int16_t> reference(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(decoded.size()));
    EXPECT_GE(snr_db(reference, decoded), 35.0);
}

} // namespace
