// Streams made by ffmpeg's MPEG-2 encoder decode like ffmpeg's own decoder with its integer
// transform ("-idct int"): the same frames in the same order, every sample within 1 and at
// most one in a thousand samples off at all. The parsing, inverse quantisation and motion
// compensation are exact; ffmpeg's integer transform takes shortcuts for sparse rows and
// columns that round a few results the other way than the general islow formula ours
// computes, and such a difference may carry into the pictures predicted from it.

#include "engine/video/mpeg2_decoder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using torv::video::Frame;
using torv::video::Mpeg2Decoder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame's Y, Cb and Cr planes one after the other, as ffmpeg's rawvideo yuv420p writes them.
Bytes planes_of(const Frame& frame) {
    Bytes bytes = frame.y;
    bytes.insert(bytes.end(), frame.cb.begin(), frame.cb.end());
    bytes.insert(bytes.end(), frame.cr.begin(), frame.cr.end());
    return bytes;
}

struct EncodeCase {
    const char* name;
    int width, height;
    std::string options;
    bool expect_match = true; // false: only the frame count is compared
    bool expect_frames = true;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

using kelv::test::read_bytes;

std::string matrix(int base, int step) {
    std::string s;
    for (int i = 0; i < 64; ++i) s += (i ? "," : "") + std::to_string(base + (i * step) % 37);
    return s;
}

class Mpeg2Ffmpeg : public testing::TestWithParam<EncodeCase> {};

TEST_P(Mpeg2Ffmpeg, DecodesLikeFfmpeg) {
    const EncodeCase& c = GetParam();
    ASSERT_TRUE(kelv::test::have_program("ffmpeg")) << "ffmpeg is part of the setup";
    kelv::test::TempDir dir;
    const std::string m2v = (dir / "s.m2v").string(), raw = (dir / "s.yuv").string();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                                      ":rate=25 -frames:v 14 -threads 1 -c:v mpeg2video " + c.options + " -f mpeg2video " + m2v),
              0);
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -y -threads 1 -idct int -flags +bitexact -i " + m2v +
                                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw),
              0);
    const Bytes stream = read_bytes(m2v), reference = read_bytes(raw);
    const std::size_t cw = static_cast<std::size_t>(c.width + 1) / 2, ch = static_cast<std::size_t>(c.height + 1) / 2;
    const std::size_t frame_bytes = static_cast<std::size_t>(c.width * c.height) + 2 * cw * ch;
    ASSERT_EQ(reference.size() % frame_bytes, 0u);

    // Pushed in chunks of assorted sizes, start codes split across pushes.
    Mpeg2Decoder d;
    std::mt19937 rng(7);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 3000, stream.size() - at);
        d.push(stream.data() + at, n, -1);
        at += n;
    }
    d.flush();
    std::vector<Frame> frames;
    Frame f;
    while (d.pop(f)) frames.push_back(f);

    if (!c.expect_frames) {
        EXPECT_TRUE(frames.empty());
        return;
    }
    ASSERT_EQ(frames.size(), reference.size() / frame_bytes);
    if (!c.expect_match) return;
    std::size_t differing = 0, total = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& fr = frames[i];
        ASSERT_EQ(fr.width, c.width);
        ASSERT_EQ(fr.height, c.height);
        const Bytes ours = planes_of(fr);
        const Bytes theirs(reference.begin() + static_cast<std::ptrdiff_t>(i * frame_bytes),
                           reference.begin() + static_cast<std::ptrdiff_t>((i + 1) * frame_bytes));
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            const int diff = std::abs(ours[k] - theirs[k]);
            differing += diff != 0;
            worst = std::max(worst, diff);
        }
        EXPECT_LE(worst, 1) << "frame " << i;
        total += ours.size();
    }
    EXPECT_LE(differing * 1000, total) << differing << " of " << total << " samples differ";
}

const std::string kMatrices = "-intra_matrix " + matrix(8, 5) + " -inter_matrix " + matrix(16, 3);

INSTANTIATE_TEST_SUITE_P(
    Streams, Mpeg2Ffmpeg,
    testing::Values(EncodeCase{"full_screen_open_gop", 640, 448, "-pix_fmt yuv420p -bf 2 -g 6 -b:v 4M"},
                    EncodeCase{"odd_size", 97, 61, "-pix_fmt yuv420p -bf 2 -g 6"},
                    EncodeCase{"closed_gop", 176, 144,
                               "-pix_fmt yuv420p -bf 2 -g 6 -flags +cgop -sc_threshold 1000000000"},
                    EncodeCase{"interlaced_dct", 176, 144, "-pix_fmt yuv420p -bf 2 -flags +ildct"},
                    EncodeCase{"intra_vlc_alternate_scan", 176, 144,
                               "-pix_fmt yuv420p -bf 2 -intra_vlc 1 -alternate_scan 1"},
                    EncodeCase{"non_linear_quant", 176, 144, "-pix_fmt yuv420p -bf 2 -non_linear_quant 1 -qmax 28"},
                    EncodeCase{"finest_quantiser", 176, 144, "-pix_fmt yuv420p -bf 2 -q:v 1"},
                    EncodeCase{"coarsest_quantiser", 176, 144, "-pix_fmt yuv420p -bf 2 -q:v 31"},
                    EncodeCase{"loaded_matrices", 176, 144, "-pix_fmt yuv420p -bf 2 " + kMatrices},
                    EncodeCase{"chroma_422", 176, 144, "-pix_fmt yuv422p", true, false},
                    EncodeCase{"interlaced_motion", 176, 144, "-pix_fmt yuv420p -bf 2 -flags +ilme+ildct", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An interlaced sequence codes its rows in pairs of field macroblock rows: a height of an odd
// number of 16-line rows has one more coded row than a progressive one, cropped from the frames
// but predicted from (the picture scrolls). Each frame is held to ffmpeg's plain decode within
// the transforms' rounding.
struct RowsCase {
    const char* name;
    int width, height;
    std::string options; // either of these makes ffmpeg code an interlaced sequence
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class Mpeg2FfmpegRows : public testing::TestWithParam<RowsCase> {};

TEST_P(Mpeg2FfmpegRows, EveryFrameWithin50DbOfFfmpeg) {
    const RowsCase& c = GetParam();
    ASSERT_TRUE(kelv::test::require_program("ffmpeg"));
    kelv::test::TempDir dir;
    const std::string m2v = (dir / "s.m2v").string(), raw = (dir / "s.yuv").string();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                      ":rate=25,scroll=vertical=0.03:horizontal=0.02 -frames:v 14 -threads 1 -c:v mpeg2video -pix_fmt yuv420p -bf 2 -g 7 "
                                      "-b:v 1M " +
                                      c.options + " -f mpeg2video " + m2v),
              0);
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -y -threads 1 -i " + m2v +
                                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw),
              0);
    const Bytes stream = read_bytes(m2v), reference = read_bytes(raw);
    // The stream says what it is: progressive_sequence is bit 3 of the sequence extension's
    // second byte.
    bool progressive = true;
    for (std::size_t i = 0; i + 5 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB5 &&
            (stream[i + 4] >> 4) == 1) {
            progressive = (stream[i + 5] & 0x08) != 0;
            break;
        }
    }
    ASSERT_EQ(progressive, c.options.empty());

    const std::size_t cw = static_cast<std::size_t>(c.width + 1) / 2, ch = static_cast<std::size_t>(c.height + 1) / 2;
    const std::size_t frame_bytes = static_cast<std::size_t>(c.width * c.height) + 2 * cw * ch;
    ASSERT_EQ(reference.size(), 14 * frame_bytes);

    Mpeg2Decoder d;
    d.push(stream.data(), stream.size(), -1);
    d.flush();
    std::vector<Frame> frames;
    Frame f;
    while (d.pop(f)) frames.push_back(f);
    ASSERT_EQ(frames.size(), 14u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& fr = frames[i];
        ASSERT_EQ(fr.width, c.width);
        ASSERT_EQ(fr.height, c.height);
        const Bytes ours = planes_of(fr);
        ASSERT_EQ(ours.size(), frame_bytes);
        double squares = 0;
        for (std::size_t k = 0; k < frame_bytes; ++k) {
            const double diff = static_cast<double>(ours[k]) - reference[i * frame_bytes + k];
            squares += diff * diff;
        }
        const double mse = squares / static_cast<double>(frame_bytes);
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 50.0) << "frame " << i << " at " << psnr << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, Mpeg2FfmpegRows,
                         testing::Values(RowsCase{"progressive_240", 320, 240, ""},
                                         RowsCase{"interlaced_dct_240", 320, 240, "-flags +ildct"},
                                         RowsCase{"alternate_scan_240", 320, 240, "-alternate_scan 1"},
                                         RowsCase{"progressive_144", 176, 144, ""},
                                         RowsCase{"interlaced_dct_144", 176, 144, "-flags +ildct"},
                                         RowsCase{"alternate_scan_144", 176, 144, "-alternate_scan 1"},
                                         RowsCase{"progressive_16", 32, 16, ""},
                                         RowsCase{"interlaced_dct_16", 32, 16, "-flags +ildct"},
                                         RowsCase{"alternate_scan_16", 32, 16, "-alternate_scan 1"},
                                         RowsCase{"progressive_448", 640, 448, ""},
                                         RowsCase{"interlaced_dct_448", 640, 448, "-flags +ildct"},
                                         RowsCase{"alternate_scan_448", 640, 448, "-alternate_scan 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
