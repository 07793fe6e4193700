/*
 * Checks decode_jpeg in two ways. Pictures encoded by cjpeg or ffmpeg are decoded here and, for
 * the main formats, compared with what djpeg makes of the same file. Others are joined from
 * hand-made segments and a JpegScanWriter, mostly with quantisation steps of 1, so that a sample
 * can be worked out as 128.5 plus the DC value over 8, rounded down. Pixels are 32-bit words with
 * red in the low byte and opaque alpha in the high one. Refused pictures are told apart by the
 * exact error text.
 */
#include "game/menu/jpeg.h"

#include "tests/support/format_error.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kelv::menu::decode_jpeg;
using kelv::menu::JpegPicture;
using kelv::test::error_of;
using kelv::test::JpegBytes;
using kelv::test::JpegComponentSpec;
using kelv::test::JpegScanWriter;
using kelv::test::TempDir;
using namespace kelv::test;

// The picture is thrown away; the error text is all that the refusal tests compare.
std::string decode_error(const JpegBytes& bytes) {
    return error_of([&] { (void)decode_jpeg(bytes); });
}

using kelv::test::read_bytes;

// A PPM (P6) or PGM (P5) file as RGBA pixels.
struct Netpbm {
    // The pixels use the decoder's layout, red lowest and alpha 255 on top, so both pictures can
    // be compared word for word.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

Netpbm read_netpbm(const std::filesystem::path& path) {
    const std::string s = kelv::test::read_file(path);
    std::istringstream in(s);
    std::string magic;
    int maxval = 0;
    Netpbm out;
    in >> magic >> out.width >> out.height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixel bytes that happen to have the value of a space or a newline.
    in.get();
    const bool grey = magic == "P5";
    EXPECT_TRUE(grey || magic == "P6");
    const std::size_t channels = grey ? 1 : 3;
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    EXPECT_EQ(s.size(), start + n * channels);
    // The second condition keeps a short file from being read past its end. The size check above
    // has already recorded the failure, and it does not stop the function.
    for (std::size_t i = 0; i < n && start + (i + 1) * channels <= s.size(); ++i) {
        // The step through an unsigned byte matters where char is signed: 0xC8 would otherwise
        // widen to 0xFFFFFFC8 and spill into the other channels.
        const auto at = [&](std::size_t c) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[start + i * channels + c])); };
        const std::uint32_t r = at(0), g = grey ? r : at(1), b = grey ? r : at(2);
        out.pixels.push_back(0xFF000000u | b << 16 | g << 8 | r);
    }
    return out;
}

// A picture with smooth gradients, edges and fine detail.
void write_ppm(const std::filesystem::path& path, int width, int height) {
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red is a ramp across the width, green a slanted wave and blue a checkerboard. The
            // board's 9 x 7 tiles do not line up with the 8 x 8 blocks, so hard edges fall inside
            // blocks.
            const double wave = 0.5 + 0.5 * std::sin(x * 0.21 + y * 0.13);
            s += static_cast<char>(x * 255 / width);
            s += static_cast<char>(static_cast<int>(wave * 255));
            s += static_cast<char>(((x / 9 + y / 7) % 2) != 0 ? 220 : 40);
        }
    kelv::test::write_file(path, s);
}

void write_flat_ppm(const std::filesystem::path& path, int width, int height, int grey) {
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Three equal bytes a pixel make the picture grey although the file is a colour one.
    s.append(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, static_cast<char>(grey));
    kelv::test::write_file(path, s);
}

void require_tools() {
    // A missing tool is a failure and not a skip, so a machine without the encoders cannot pass
    // quietly.
    for (const char* tool : {"cjpeg", "djpeg", "ffmpeg"})
        ASSERT_TRUE(kelv::test::have_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
}

// Our pixels against djpeg's: every channel within 2, at most 2% of them different.
void expect_close(const JpegPicture& ours, const Netpbm& theirs) {
    // The sizes are asserted first, since the loop below uses one index for both pictures.
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>((ours.pixels[i] >> shift) & 255);
            const int b = static_cast<int>((theirs.pixels[i] >> shift) & 255);
            if (a != b) ++differing;
            worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, 2);
    // Three channels a pixel and one in fifty allowed: 67 x 45 pixels have 9,045 channel values,
    // of which 180 may differ.
    EXPECT_LE(differing, ours.pixels.size() * 3 / 50) << "of " << ours.pixels.size() * 3 << " channel values";
}

struct Outside {
    // Becomes the end of the test's name, where letters, digits and underscores are all that is
    // allowed.
    const char* name;
    std::string encode; // with {in} and {out}
};

class JpegOutside : public testing::TestWithParam<Outside> {};

TEST_P(JpegOutside, AgreesWithDjpeg) {
    require_tools();
    TempDir dir;
    // 67 x 45 is not a multiple of 8 or 16 either way, so the last column and row of blocks are
    // partly outside the picture and have to be cropped.
    write_ppm(dir / "in.ppm", 67, 45);
    std::string command = GetParam().encode;
    // Both marks must be in the command: find would otherwise give npos, and replace throws on it.
    // The lengths 5 and 4 are those of the marks themselves, and one occurrence of each is
    // replaced.
    command.replace(command.find("{out}"), 5, (dir / "pic.jpg").string());
    command.replace(command.find("{in}"), 4, (dir / "in.ppm").string());
    ASSERT_EQ(kelv::test::run_command(command), 0) << command;
    // With -nosmooth djpeg repeats chroma samples instead of blending neighbours, which is how
    // this decoder enlarges chroma. The float transform keeps djpeg's rounding close to ours.
    ASSERT_EQ(kelv::test::run_command("djpeg -dct float -nosmooth -outfile " + (dir / "out.pnm").string() + " " +
                                      (dir / "pic.jpg").string()),
              0);
    expect_close(decode_jpeg(read_bytes(dir / "pic.jpg")), read_netpbm(dir / "out.pnm"));
}

// Without -sample, cjpeg halves the chroma both ways. A plain -restart number counts rows of
// coding units, and a trailing b makes it count single units. With -rgb the file stores red, green
// and blue with no conversion, so these cases also cover the choice of colour space.
INSTANTIATE_TEST_SUITE_P(
    Encoders, JpegOutside,
    testing::Values(Outside{"Grey", "cjpeg -grayscale -outfile {out} {in}"},
                    Outside{"Sampled444", "cjpeg -sample 1x1 -outfile {out} {in}"},
                    Outside{"Sampled420", "cjpeg -outfile {out} {in}"},
                    Outside{"Sampled422", "cjpeg -sample 2x1 -quality 95 -outfile {out} {in}"},
                    Outside{"Restarts", "cjpeg -restart 1 -outfile {out} {in}"},
                    Outside{"RestartsEveryRow", "cjpeg -restart 1b -sample 1x1 -outfile {out} {in}"},
                    Outside{"Rgb", "cjpeg -rgb -outfile {out} {in}"},
                    Outside{"RgbSampled420", "cjpeg -rgb -sample 2x2,1x1,1x1 -outfile {out} {in}"},
                    Outside{"FfmpegYuv420",
                            "ffmpeg -hide_banner -loglevel error -y -i {in} -c:v mjpeg -pix_fmt yuvj420p -q:v 3 {out}"},
                    Outside{"FfmpegYuv444",
                            "ffmpeg -hide_banner -loglevel error -y -i {in} -c:v mjpeg -pix_fmt yuvj444p -q:v 3 {out}"}),
    [](const testing::TestParamInfo<Outside>& info) { return std::string(info.param.name); });

TEST(Jpeg, APictureDecodedIntoAnotherTakesItsPlaceWhole) {
    require_tools();
    TempDir dir;
    write_ppm(dir / "big.ppm", 96, 64);
    write_ppm(dir / "small.ppm", 21, 13);
    for (const char* name : {"big", "small"})
        ASSERT_EQ(kelv::test::run_command("cjpeg -outfile " + (dir / (std::string(name) + ".jpg")).string() + " " +
                                          (dir / (std::string(name) + ".ppm")).string()),
                  0);
    const JpegBytes big = read_bytes(dir / "big.jpg");
    const JpegBytes small = read_bytes(dir / "small.jpg");
    JpegPicture into;
    kelv::menu::decode_jpeg(big, into);
    EXPECT_EQ(into.pixels, decode_jpeg(big).pixels);
    // The picture goes from 6,144 pixels to 273. Anything left over from the larger one would show
    // in the size or in the comparison with a fresh decode.
    kelv::menu::decode_jpeg(small, into);
    const JpegPicture fresh = decode_jpeg(small);
    EXPECT_EQ(into.width, 21);
    EXPECT_EQ(into.height, 13);
    EXPECT_EQ(into.pixels, fresh.pixels);
    kelv::menu::decode_jpeg(big, into);
    // Gives the record a focus by hand, so that the failing decode below has one to clear. After a
    // failure the picture must be empty, not the old one or a half-made one.
    into.focus = JpegPicture::Focus{};
    EXPECT_EQ(error_of([&] { kelv::menu::decode_jpeg(JpegBytes{0xFF, 0xD8, 0xFF, 0xD9}, into); }), "JPEG: no scan");
    EXPECT_EQ(into.width, 0);
    EXPECT_EQ(into.height, 0);
    EXPECT_TRUE(into.pixels.empty());
    EXPECT_FALSE(into.focus.has_value());
}

TEST(Jpeg, AFlatGreyPictureDecodesToItsGrey) {
    require_tools();
    TempDir dir;
    // No tolerance is needed, since a flat block has nothing but its DC value and cjpeg's default
    // luma step of 8 divides that exactly: grey 37 gives (37 - 128) x 8 = -728, or -91 steps.
    for (int grey : {0, 37, 100, 128, 201, 255}) {
        write_flat_ppm(dir / "flat.ppm", 40, 24, grey);
        for (const char* options : {"-grayscale", "", "-sample 1x1"}) {
            ASSERT_EQ(kelv::test::run_command(std::string("cjpeg ") + options + " -outfile " + (dir / "flat.jpg").string() +
                                              " " + (dir / "flat.ppm").string()),
                      0);
            const JpegPicture picture = decode_jpeg(read_bytes(dir / "flat.jpg"));
            // Multiplying by 0x010101 copies the grey into three channels: 37 is 0x25 and becomes
            // 0x252525.
            const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(grey) * 0x010101u;
            EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(40 * 24, pixel)) << grey << " " << options;
        }
    }
}

TEST(Jpeg, AFileCutInsideTheScanStillDecodes) {
    require_tools();
    TempDir dir;
    write_ppm(dir / "in.ppm", 64, 64);
    ASSERT_EQ(kelv::test::run_command("cjpeg -outfile " + (dir / "pic.jpg").string() + " " + (dir / "in.ppm").string()), 0);
    const JpegBytes whole = read_bytes(dir / "pic.jpg");
    const JpegPicture full = decode_jpeg(whole);
    // The cuts take off just the end marker, a quarter of the file, and nearly half of it. The
    // headers have to survive, or there would be no picture size to decode to.
    for (std::size_t keep : {whole.size() - 2, whole.size() * 3 / 4, whole.size() / 2 + 1}) {
        const JpegPicture cut = decode_jpeg(JpegBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
        EXPECT_EQ(cut.width, 64);
        EXPECT_EQ(cut.height, 64);
        ASSERT_EQ(cut.pixels.size(), 64u * 64u);
        // The first block is coded before all of these cuts, so its pixel must not change. Later
        // blocks may differ and are not compared.
        EXPECT_EQ(cut.pixels[0], full.pixels[0]);
    }
}

TEST(Jpeg, EveryCutOfAFileDecodesOrFailsCleanly) {
    require_tools();
    TempDir dir;
    write_ppm(dir / "in.ppm", 20, 12);
    // The restart option adds a restart interval segment, so the cuts go through that as well. The
    // picture is tiny because the file is decoded once for each of its bytes.
    ASSERT_EQ(kelv::test::run_command("cjpeg -restart 1 -outfile " + (dir / "pic.jpg").string() + " " + (dir / "in.ppm").string()), 0);
    const JpegBytes whole = read_bytes(dir / "pic.jpg");
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const JpegBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            const JpegPicture picture = decode_jpeg(cut);
            // A cut that decodes still has to give the full 20 x 12 pixels, however little of the
            // scan is left.
            EXPECT_EQ(picture.pixels.size(), 20u * 12u);
        } catch (const torv::FormatError& e) {
            // rfind from position 0 tests for a prefix. An exception of another type is not caught
            // here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind("JPEG: ", 0), 0u) << e.what();
        }
    }
}

TEST(Jpeg, AProgressivePictureIsRefused) {
    require_tools();
    TempDir dir;
    write_ppm(dir / "in.ppm", 16, 16);
    // Progressive files spread the coefficients over several scans. The decoder turns them down by
    // their frame header rather than decoding the first scan alone.
    ASSERT_EQ(kelv::test::run_command("cjpeg -progressive -outfile " + (dir / "pic.jpg").string() + " " +
                                      (dir / "in.ppm").string()),
              0);
    EXPECT_EQ(decode_error(read_bytes(dir / "pic.jpg")), "JPEG: not a baseline picture");
}

// A grey picture of `width` x `height` whose blocks have the DC differences given (q = 1).
JpegBytes grey_picture(int width, int height, const std::vector<int>& dc, std::uint8_t sampling = 0x11) {
    JpegScanWriter scan;
    // Values are coded as differences from the block before, in reading order, so the list needs
    // one entry for each 8 x 8 block: {40, -100} makes blocks of 40 and -60.
    for (int d : dc) scan.block(d);
    return jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_block_tables(), jpeg_frame(width, height, {{1, sampling, 0}}),
                      jpeg_scan({{1, 0x00}}), scan.finish(), jpeg_eoi()});
}

// A valid start for hand-made pictures: quantisation table 0 filled with ones, so coefficients
// keep the values written, and the Huffman tables that JpegScanWriter's blocks are read with.
const JpegBytes kHeaders = jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_block_tables()});

struct Bad {
    const char* name;
    // Called inside the test, so a case's bytes are built when that case runs.
    std::function<JpegBytes()> make;
    const char* message;
};

class JpegRefuses : public testing::TestWithParam<Bad> {};

TEST_P(JpegRefuses, WithItsMessage) { EXPECT_EQ(decode_error(GetParam().make()), GetParam().message); }

JpegBytes with_frame(const JpegBytes& frame) {
    // Everything around the frame is well formed and the scan names component 1, so a refusal
    // comes from the frame. No coded data is needed, as decoding must not get that far.
    return jpeg_join({kHeaders, frame, jpeg_scan({{1, 0x00}}), jpeg_eoi()});
}

// The cases follow the file's order: markers and lengths, tables, frame, then scan. A segment's
// length counts its own two bytes, so 1 is impossible, and 9 asks for 7 bytes where 3 are left.
// Sizes run from 1 to 8,192, so 0 and 8,193 sit just outside. The sampling cases put a 0 or a 5 in
// one half of the byte.
INSTANTIATE_TEST_SUITE_P(
    HandMade, JpegRefuses,
    testing::Values(
        Bad{"ThreeBytes", [] { return JpegBytes{0xFF, 0xD8, 0xFF}; }, "JPEG: no picture"},
        Bad{"NoStart", [] { return JpegBytes{0xFF, 0xD9, 0xFF, 0xD8}; }, "JPEG: no picture"},
        Bad{"StartAndEndOnly", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0xD9}; }, "JPEG: no scan"},
        Bad{"EndsAmongFillBytes", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF}; }, "JPEG: no scan"},
        Bad{"NoMarkerLeft", [] { return JpegBytes{0xFF, 0xD8, 0x00, 0x00, 0x12}; }, "JPEG: no scan"},
        Bad{"LengthCut", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00}; }, "JPEG: cut short"},
        Bad{"LengthUnderTwo", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0, 0}; }, "JPEG: cut short"},
        Bad{"SegmentPastEnd", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, 1, 2, 3}; }, "JPEG: cut short"},
        Bad{"SegmentOfMarkerZero", [] { return JpegBytes{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xFF}; }, "JPEG: cut short"},
        Bad{"QuantizationCut",
            [] { JpegBytes q = jpeg_flat_quant(0, 1); q.pop_back(); q[3] -= 1; return jpeg_join({jpeg_soi(), q}); },
            "JPEG: quantization table cut short"},
        Bad{"WideQuantizationCut",
            [] { return jpeg_join({jpeg_soi(), jpeg_segment(0xDB, JpegBytes(100, 0x10))}); },
            "JPEG: quantization table cut short"},
        Bad{"HuffmanOver256Symbols",
            [] {
                // counts[i] is the number of codes of i + 1 bits. One count is a byte and stops at
                // 255, so it takes two lengths to reach 257 symbols, one more than a table may
                // have. All 257 are supplied, so the total itself is what is refused.
                std::array<std::uint8_t, 16> counts{};
                counts[15] = 255;
                counts[14] = 2;
                return jpeg_join({jpeg_soi(), jpeg_huffman(0, counts, JpegBytes(257, 1))});
            },
            "JPEG: Huffman table cut short"},
        Bad{"HuffmanSymbolsCut",
            [] {
                std::array<std::uint8_t, 16> counts{};
                // Ten codes of 8 bits are announced and nine symbols follow.
                counts[7] = 10;
                return jpeg_join({jpeg_soi(), jpeg_huffman(0, counts, JpegBytes(9, 1))});
            },
            "JPEG: Huffman table cut short"},
        Bad{"HuffmanOverSubscribed",
            [] {
                std::array<std::uint8_t, 16> counts{};
                // One bit gives two codes, 0 and 1, so a third has no value left.
                counts[0] = 3; // three codes of one bit
                return jpeg_join({jpeg_soi(), jpeg_huffman(0, counts, JpegBytes{1, 2, 3})});
            },
            "JPEG: Huffman table cut short"},
        Bad{"HuffmanOverSubscribedLong",
            [] {
                std::array<std::uint8_t, 16> counts{};
                counts[8] = 200;
                counts[9] = 255; // 200 x 2 + 255 codes of 10 bits: past 1,024
                counts[9] = 255;
                counts[10] = 0;
                counts[1] = 4; // all two-bit codes first
                return jpeg_join({jpeg_soi(), jpeg_huffman(0x10, counts, JpegBytes(459, 1))});
            },
            "JPEG: Huffman table cut short"},
        Bad{"TwelveBits", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}}, 12)); }, "JPEG: not 8 bits"},
        Bad{"ShortFrame", [] { return with_frame(jpeg_segment(0xC0, {8, 0, 8, 0, 8})); }, "JPEG: not 8 bits"},
        Bad{"TwoComponents", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}, {2, 0x11, 0}})); },
            "JPEG: unknown components"},
        Bad{"FourComponents",
            [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}})); },
            "JPEG: unknown components"},
        Bad{"ComponentsCut",
            [] { JpegBytes f = jpeg_frame(8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}); f[3] -= 1; f.pop_back(); return with_frame(f); },
            "JPEG: unknown components"},
        Bad{"WidthZero", [] { return with_frame(jpeg_frame(0, 8, {{1, 0x11, 0}})); }, "JPEG: unknown size"},
        Bad{"Width8193", [] { return with_frame(jpeg_frame(8193, 8, {{1, 0x11, 0}})); }, "JPEG: unknown size"},
        Bad{"HeightZero", [] { return with_frame(jpeg_frame(8, 0, {{1, 0x11, 0}})); }, "JPEG: unknown size"},
        Bad{"Height8193", [] { return with_frame(jpeg_frame(8, 8193, {{1, 0x11, 0}})); }, "JPEG: unknown size"},
        Bad{"SamplingZero", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x01, 0}})); }, "JPEG: unknown sampling"},
        Bad{"SamplingFive", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x15, 0}})); }, "JPEG: unknown sampling"},
        Bad{"Progressive", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}}, 8, 0xC2)); },
            "JPEG: not a baseline picture"},
        Bad{"Lossless", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}}, 8, 0xC3)); },
            "JPEG: not a baseline picture"},
        Bad{"Arithmetic", [] { return with_frame(jpeg_frame(8, 8, {{1, 0x11, 0}}, 8, 0xC9)); },
            "JPEG: not a baseline picture"},
        Bad{"ScanWithoutFrame", [] { return jpeg_join({kHeaders, jpeg_scan({{1, 0x00}})}); }, "JPEG: unknown scan"},
        Bad{"OneComponentScanOfThree",
            [] {
                // A scan has to name all the components of the frame; this one leaves out 2 and 3.
                return jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                                  jpeg_scan({{1, 0x00}})});
            },
            "JPEG: unknown scan"},
        Bad{"ScanCut", [] { return jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_segment(0xDA, {1, 1})}); },
            "JPEG: unknown scan"},
        Bad{"EmptyScan", [] { return jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_segment(0xDA, {})}); },
            "JPEG: unknown scan"},
        Bad{"SecondFrameAddsComponents",
            [] {
                // A second frame header adds its component to the first one's instead of replacing
                // it. The picture then has components 1 and 2, and a scan of component 1 alone is
                // incomplete.
                return jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_frame(8, 8, {{2, 0x11, 0}}),
                                  jpeg_scan({{1, 0x00}})});
            },
            "JPEG: unknown scan"},
        Bad{"NoHuffmanTable",
            [] { return jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x11}})}); },
            "JPEG: no Huffman table"},
        Bad{"NoTablesAtAll",
            [] { return jpeg_join({jpeg_soi(), jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}})}); },
            "JPEG: no Huffman table"},
        Bad{"PlanesPastTheBudget",
            [] {
                // Repeated frame headers of 8192 x 8192 pictures: 5 x 64 MiB of planes.
                std::vector<JpegBytes> parts = {kHeaders};
                std::vector<std::pair<std::uint8_t, std::uint8_t>> scan;
                // New identifiers make the components add up from header to header. The size is
                // within the limit for each frame, so it is the total that must be stopped. The
                // scan names all five, so it gives no other ground for refusal.
                for (std::uint8_t id = 1; id <= 5; ++id) {
                    parts.push_back(jpeg_frame(8192, 8192, {{id, 0x11, 0}}));
                    scan.emplace_back(id, 0x00);
                }
                parts.push_back(jpeg_scan(scan));
                return jpeg_join(parts);
            },
            "JPEG: unknown size"},
        Bad{"BadCode",
            [] {
                std::array<std::uint8_t, 16> counts{};
                counts[0] = 1; // one code, "0"
                // The data is made of stuffed 0xFF bytes, each followed by a 0x00 that is dropped,
                // so the decoder sees nothing but one bits. The sole code is a zero bit, and no
                // length of ones ever matches it.
                return jpeg_join({jpeg_soi(), jpeg_flat_quant(0, 1), jpeg_huffman(0x00, counts, {0}),
                                  jpeg_huffman(0x10, counts, {0}), jpeg_frame(8, 8, {{1, 0x11, 0}}),
                                  jpeg_scan({{1, 0x00}}), JpegBytes{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}});
            },
            "JPEG: bad code"}),
    [](const testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

struct ColourCase {
    const char* name;
    std::vector<JpegBytes> segments; // before the frame
    // The identifiers decide the colour space when no usable Adobe segment is present.
    std::array<std::uint8_t, 3> ids;
    std::uint32_t pixel;
};

class JpegColours : public testing::TestWithParam<ColourCase> {};

// One 8 x 8 block a component, DC differences 400, -400 and 80 (q = 1): samples 178, 78
// and 138. As Y, Cb and Cr: red 178 + 1.402 x 10, green 178 + 0.344136 x 50 - 0.714136 x
// 10, blue 178 - 1.772 x 50, each rounded.
TEST_P(JpegColours, FollowTheAdobeTransformOrTheIdentifiers) {
    const ColourCase& c = GetParam();
    JpegScanWriter scan;
    // Each component has its own predictor, so the three values stand alone and are not added up.
    // 400 / 8 + 128.5 = 178.5 is stored as 178, and the other two give 78 and 138 in the same way.
    for (int dc : {400, -400, 80}) scan.block(dc);
    std::vector<JpegBytes> parts = {kHeaders};
    parts.insert(parts.end(), c.segments.begin(), c.segments.end());
    parts.push_back(jpeg_frame(8, 8, {{c.ids[0], 0x11, 0}, {c.ids[1], 0x11, 0}, {c.ids[2], 0x11, 0}}));
    parts.push_back(jpeg_scan({{c.ids[0], 0x00}, {c.ids[1], 0x00}, {c.ids[2], 0x00}}));
    parts.push_back(scan.finish());
    // All 64 pixels must be equal, as none of the blocks has anything but a DC value.
    EXPECT_EQ(decode_jpeg(jpeg_join(parts)).pixels, std::vector<std::uint32_t>(64, c.pixel));
}

// The samples unchanged, with the first component as red in the low byte.
constexpr std::uint32_t kAsRgb = 0xFF000000u | 138u << 16 | 78u << 8 | 178u;
// Red is 192.02, green 188.07 and blue 89.4 before rounding.
constexpr std::uint32_t kAsYcc = 0xFF000000u | 89u << 16 | 188u << 8 | 192u;

// Without an Adobe segment the letters R, G, B in that order mean RGB, and other identifiers mean
// YCbCr. An Adobe segment overrules them, and the last one counts. The short segment has 11 bytes
// and ends before the transform byte; the other has a wrong tag and a 1 that would give YCbCr if
// it were believed. Both are ignored, and the letters decide.
INSTANTIATE_TEST_SUITE_P(
    HandMade, JpegColours,
    testing::Values(ColourCase{"Numbered", {}, {1, 2, 3}, kAsYcc},
                    ColourCase{"LetteredRgb", {}, {'R', 'G', 'B'}, kAsRgb},
                    ColourCase{"LetteredOtherwise", {}, {'B', 'G', 'R'}, kAsYcc},
                    ColourCase{"AdobeTransform0", {jpeg_adobe(0)}, {1, 2, 3}, kAsRgb},
                    ColourCase{"AdobeTransform1", {jpeg_adobe(1)}, {'R', 'G', 'B'}, kAsYcc},
                    ColourCase{"LastAdobeCounts", {jpeg_adobe(1), jpeg_adobe(0)}, {1, 2, 3}, kAsRgb},
                    ColourCase{"AdobeTooShort", {jpeg_segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 0x64, 0, 0, 0, 0})},
                               {'R', 'G', 'B'}, kAsRgb},
                    ColourCase{"OtherApp14", {jpeg_segment(0xEE, {'A', 'd', 'o', 'b', 'x', 0, 0x64, 0, 0, 0, 0, 1})},
                               {'R', 'G', 'B'}, kAsRgb}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// Reads the low byte, red, which in a grey picture is the sample itself. x and y must lie inside
// the picture.
std::uint8_t sample(const JpegPicture& p, int x, int y) {
    return static_cast<std::uint8_t>(p.pixels[static_cast<std::size_t>(y * p.width + x)]);
}

TEST(Jpeg, AGreyPictureGivesEqualChannelsAndOpaqueAlpha) {
    // Two blocks side by side. The second holds 40 - 100 = -60, which is -7.5 after the division
    // by 8, and 128.5 - 7.5 is exactly 121.
    const JpegPicture p = decode_jpeg(grey_picture(16, 8, {40, -100}));
    ASSERT_EQ(p.pixels.size(), 128u);
    for (std::uint32_t px : p.pixels) {
        EXPECT_EQ(px >> 24, 0xFFu);
        EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF);
        EXPECT_EQ(px & 0xFF, (px >> 16) & 0xFF);
    }
    EXPECT_EQ(sample(p, 0, 0), 133); // 128.5 + 40 / 8
    EXPECT_EQ(sample(p, 8, 0), 121); // predictor 40 - 100
}

TEST(Jpeg, OneComponentDeclaring2x2DecodesAs1x1) {
    const std::vector<int> dc = {40, -100, 24, 80};
    // A scan of one component has no other to be sampled against, so a declared 2 x 2 must neither
    // enlarge the picture's samples nor change the order of its blocks.
    const JpegPicture declared = decode_jpeg(grey_picture(16, 16, dc, 0x22));
    const JpegPicture plain = decode_jpeg(grey_picture(16, 16, dc, 0x11));
    EXPECT_EQ(declared.pixels, plain.pixels);
    EXPECT_EQ(sample(plain, 8, 0), 121);
    // The third block starts the second row: 40 - 100 + 24 = -36, and 128.5 - 4.5 = 124.
    EXPECT_EQ(sample(plain, 0, 8), 124);
}

TEST(Jpeg, TransformSumsBeyondTheRangeStoreItsEnds) {
    // A DC coefficient of -1,028 sums to exactly -128.5.
    EXPECT_EQ(decode_jpeg(grey_picture(8, 8, {-1028})).pixels, std::vector<std::uint32_t>(64, 0xFF000000u));
    // DC 501 with -511 at natural (4, 0) sums to exactly 126.5 on rows 1, 2, 5 and 6.
    JpegScanWriter scan;
    std::array<int, 64> ac{};
    // The array is in zigzag order, where entry 10 is row 4, column 0. That wave is worth 1/8
    // either way, so -511 adds 63.875 on the rows named and takes it off on the others. With 501 /
    // 8 = 62.625 the sum is 126.5, and 128.5 on top makes exactly 255.
    ac[10] = -511;
    scan.block(501, ac);
    const JpegPicture p = decode_jpeg(jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}}),
                                                  scan.finish()}));
    for (int y : {1, 2, 5, 6}) EXPECT_EQ(sample(p, 3, y), 255) << y;
    // On row 0 the wave has the other sign: 62.625 - 63.875 + 128.5 = 127.25. This shows that the
    // rows above are bright because of the wave and not because the whole block is.
    EXPECT_LT(sample(p, 3, 0), 255);
}

TEST(Jpeg, SumsPastTheIntegerRangeStoreTheTopSample) {
    // Two-byte quantisation entries of 65,535: from the 9th block of +32,767 on the sum
    // passes 2^31.
    JpegBytes wide = {0x10};
    // One byte for precision and table number, then 64 entries of two bytes: 1 + 128 = 129.
    wide.resize(129, 0xFF);
    JpegScanWriter scan;
    // The 8th block holds 262,136, which times 65,535 over 8 is 2,147,385,345, just under 2^31.
    // The 9th goes over. A float that large has no defined conversion to int, so the limit has to
    // be applied before the conversion.
    for (int i = 0; i < 12; ++i) scan.block(32767);
    const JpegPicture p = decode_jpeg(jpeg_join({jpeg_soi(), jpeg_segment(0xDB, wide), jpeg_block_tables(),
                                                  jpeg_frame(96, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}}), scan.finish()}));
    EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(96 * 8, 0xFFFFFFFFu));
}

TEST(Jpeg, ChromaOf420RepeatsOver2x2Pixels) {
    JpegScanWriter scan;
    // One coding unit has four luma blocks, then one for each chroma component. Flat luma means
    // that the first chroma block, written below, is the sole source of variation.
    for (int i = 0; i < 4; ++i) scan.block(0);
    std::array<int, 64> ac{};
    ac[1] = 40; // horizontal variation
    ac[2] = -25; // vertical variation
    scan.block(0, ac);
    scan.block(0);
    const JpegPicture p = decode_jpeg(jpeg_join({kHeaders, jpeg_frame(16, 16, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                                                  jpeg_scan({{1, 0x00}, {2, 0x00}, {3, 0x00}}), scan.finish()}));
    ASSERT_EQ(p.pixels.size(), 256u);
    std::set<std::uint32_t> colours;
    // Steps of two visit the top left pixel of each 2 x 2 group; the other three must have the
    // very same colour, with no blending across groups.
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 16; x += 2) {
            const std::uint32_t c = p.pixels[static_cast<std::size_t>(y * 16 + x)];
            EXPECT_EQ(p.pixels[static_cast<std::size_t>(y * 16 + x + 1)], c);
            EXPECT_EQ(p.pixels[static_cast<std::size_t>((y + 1) * 16 + x)], c);
            EXPECT_EQ(p.pixels[static_cast<std::size_t>((y + 1) * 16 + x + 1)], c);
            colours.insert(c);
        }
    // Variation in one direction alone could give at most 8 colours, one for each column or row of
    // the chroma block. More than 8 proves that both directions arrive.
    EXPECT_GT(colours.size(), 8u) << "the chroma varies";
}

TEST(Jpeg, RestartMarkersMayComeOutOfSequence) {
    // An interval of 1 asks for a marker between all blocks, so three numbers make the four blocks
    // of a 32 x 8 picture.
    const auto picture = [](std::vector<int> numbers) {
        JpegScanWriter scan;
        scan.block(40);
        for (int n : numbers) {
            scan.restart(n);
            scan.block(-16);
        }
        return jpeg_join({kHeaders, jpeg_restart_interval(1), jpeg_frame(32, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}}),
                          scan.finish(), jpeg_eoi()});
    };
    const JpegPicture in_order = decode_jpeg(picture({0, 1, 2}));
    // The number in a marker is not checked against the expected one: 5, 2, 7 reads like 0, 1, 2.
    EXPECT_EQ(decode_jpeg(picture({5, 2, 7})).pixels, in_order.pixels);
    // Each restart sets the predictor back to 0.
    EXPECT_EQ(sample(in_order, 0, 0), 133);
    // -16 / 8 + 128.5 = 126.5 is stored as 126. Had the 40 been carried over, the sample would be
    // 131.
    EXPECT_EQ(sample(in_order, 8, 0), 126);
    EXPECT_EQ(sample(in_order, 24, 0), 126);
}

TEST(Jpeg, AMissingRestartMarkerLeavesTheRestFromZeroBits) {
    JpegScanWriter scan;
    scan.block(40);
    scan.block(40); // no marker before it
    scan.block(40);
    const JpegPicture p = decode_jpeg(jpeg_join({kHeaders, jpeg_restart_interval(1), jpeg_frame(24, 8, {{1, 0x11, 0}}),
                                                  jpeg_scan({{1, 0x00}}), scan.finish(), jpeg_eoi()}));
    EXPECT_EQ(sample(p, 0, 0), 133);
    // Zero bits here stand for a difference of 0, and the predictor has been reset, so the rest is
    // plain mid grey. Reading on into the unmarked data would give 133 after a reset, or 138
    // without one.
    EXPECT_EQ(sample(p, 8, 0), 128);
    EXPECT_EQ(sample(p, 16, 0), 128);
}

TEST(Jpeg, ThePredictorWrapsAt32Bits) {
    // 65,792 blocks of +32,767: the predictor passes 2^31 and wraps to negative values.
    constexpr int kBlocks = 257 * 256;
    const JpegPicture p = decode_jpeg(grey_picture(257 * 8, 256 * 8, std::vector<int>(kBlocks, 32767)));
    EXPECT_EQ(sample(p, 0, 0), 255);
    // The wrapped value is far below the range, so the last sample is black where an unwrapped sum
    // would have made it white.
    EXPECT_EQ(sample(p, p.width - 1, p.height - 1), 0);
}

// The payload must have at least 14 bytes, as byte 13 is written whatever the length.
JpegBytes app8(std::uint8_t byte13, std::size_t length = 41) {
    JpegBytes payload(length, 0);
    const std::string tag = "V4PI ZTV";
    std::copy(tag.begin(), tag.end(), payload.begin());
    payload[13] = byte13;
    // Bytes 17 to 40 hold their own index, so a value shows where it was read: bytes 17 to 20 are
    // 0x11 to 0x14 and make 0x14131211 with the lowest byte first. Six words of 4 bytes end at 41,
    // the default length.
    for (std::size_t i = 17; i < std::min<std::size_t>(41, length); ++i) payload[i] = static_cast<std::uint8_t>(i);
    return jpeg_segment(0xE8, payload);
}

TEST(Jpeg, TheFocusSegmentFillsTheFocusRecord) {
    // The scan has no coded data. The picture still decodes, and the focus depends on the header
    // segment alone.
    const auto decode_with = [](const JpegBytes& segment) {
        return decode_jpeg(jpeg_join({kHeaders, segment, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_scan({{1, 0x00}})}));
    };
    const JpegPicture photo = decode_with(app8(3));
    ASSERT_TRUE(photo.focus.has_value());
    EXPECT_EQ(photo.focus->values,
              (std::array<std::uint32_t, 6>{0x14131211u, 0x18171615u, 0x1C1B1A19u, 0x201F1E1Du, 0x24232221u, 0x28272625u}));
    // Each of these changes one thing in the accepted segment: byte 13, the length, which at 40
    // cuts the sixth word short, and the tag. A segment that does not fit is ignored, not refused.
    EXPECT_FALSE(decode_with(app8(2)).focus.has_value());
    EXPECT_FALSE(decode_with(app8(3, 40)).focus.has_value());
    JpegBytes other = app8(3);
    // The marker and the length take the first four bytes, so this is the tag's fourth character.
    other[4 + 3] = 'X';
    EXPECT_FALSE(decode_with(other).focus.has_value());
}

TEST(Jpeg, TwoFrameHeadersOfOneComponentMakeAPicture) {
    JpegScanWriter scan;
    scan.block(40);
    // This block belongs to the second component, which stands in the place of Cb. It changes
    // green and blue but not red, so the check below looks at the low byte. One frame header with
    // two components would be refused.
    scan.block(-16);
    const JpegPicture p = decode_jpeg(jpeg_join({kHeaders, jpeg_frame(8, 8, {{1, 0x11, 0}}), jpeg_frame(8, 8, {{2, 0x11, 0}}),
                                                  jpeg_scan({{1, 0x00}, {2, 0x00}}), scan.finish()}));
    ASSERT_EQ(p.pixels.size(), 64u);
    EXPECT_EQ(p.pixels[0] >> 24, 0xFFu);
    EXPECT_EQ(p.pixels[0] & 0xFF, 133u) << "no colour difference from the missing component";
}

TEST(Jpeg, DecodesTheSamePixelsOnEightThreads) {
    require_tools();
    TempDir dir;
    write_ppm(dir / "in.ppm", 200, 120);
    ASSERT_EQ(kelv::test::run_command("cjpeg -outfile " + (dir / "a.jpg").string() + " " + (dir / "in.ppm").string()), 0);
    ASSERT_EQ(kelv::test::run_command("cjpeg -grayscale -restart 2 -outfile " + (dir / "b.jpg").string() + " " +
                                      (dir / "in.ppm").string()),
              0);
    // The order matters below: even results belong to the first file and odd ones to the second.
    const std::vector<JpegBytes> files = {read_bytes(dir / "a.jpg"), read_bytes(dir / "b.jpg")};
    std::vector<std::vector<std::uint32_t>> expected;
    // One list a thread, all made before the threads start. No two threads touch the same list and
    // the outer one never moves, so no lock is needed.
    std::vector<std::vector<std::vector<std::uint32_t>>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (const JpegBytes& f : files) results[t].push_back(decode_jpeg(f).pixels);
        });
    for (std::thread& t : threads) t.join();
    // Decoded after the threads have finished, so the first decodes of these files are the
    // concurrent ones and nothing has been set up for them by an earlier decode of the same data.
    for (const JpegBytes& f : files) expected.push_back(decode_jpeg(f).pixels);
    for (const auto& r : results) {
        // Three rounds of two files make six results a thread.
        ASSERT_EQ(r.size(), 6u);
        for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i % 2]);
    }
}

} // namespace
