/*
 * Runs the JPEG encoder, its quantisation and colour helpers and the icon reduction on generated
 * pictures, then checks the results from several independent sides. Some tests hand the file to
 * djpeg, ffmpeg, python3, stb_image or the menus' decoder and compare sizes or pixels. Others cut
 * the file into segments with parse and compare headers, tables or entropy bytes with expected
 * values. The finest ones turn the entropy data into a string of bits and follow the Huffman codes
 * symbol by symbol. The pictures come from fixed formulas, so a failure repeats with the same
 * bytes.
 */
#include "game/race/photo/jpeg_writer.h"

#include "game/menu/jpeg.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#include <bit>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

namespace {

using kelv::photo::encode_jpeg;
using kelv::photo::icon_pixels;
using kelv::photo::JpegFocus;
using Bytes = std::vector<std::uint8_t>;

// Red rises with x, green with y and blue with their sum, each from 0 to 255 over the picture. The
// divisors are held at 1 or more, so a side of one pixel gives 0 instead of dividing by zero.
Bytes gradient(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            rgb[at] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            rgb[at + 1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            rgb[at + 2] = static_cast<std::uint8_t>((x + y) * 255 / std::max(width + height - 2, 1));
        }
    return rgb;
}

// A picture with edges and noise-like detail, so that many AC coefficients are coded.
Bytes busy(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // The fixed start value makes the bytes the same on each run, and unsigned arithmetic wraps
    // without undefined behaviour.
    std::uint32_t s = 12345;
    for (auto& b : rgb) {
        s = s * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return rgb;
}

struct Segment {
    std::uint8_t marker;
    std::size_t at;  // of the marker's FF
    Bytes payload;   // after the length
};

// The segments up to and with SOS, then the entropy data up to EOI.
struct Parsed {
    std::vector<Segment> segments;
    Bytes entropy;
    bool ends_with_eoi = false;
};

// Walks the segments by their length fields. A length counts its own two bytes but not the two
// marker bytes, so the next segment starts at at + 2 + length and the payload has length - 2
// bytes. For example, an APP0 at 2 with length 16 has 14 payload bytes and is followed by the next
// marker at 20. Problems are recorded as test failures, and what was read so far is returned.
Parsed parse(const Bytes& f) {
    Parsed p;
    if (f.size() < 4) {
        ADD_FAILURE() << "a file of " << f.size() << " bytes";
        return p;
    }
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    std::size_t at = 2;
    while (at + 4 <= f.size()) {
        EXPECT_EQ(f[at], 0xFF);
        const std::uint8_t marker = f[at + 1];
        const std::size_t length = static_cast<std::size_t>(f[at + 2]) << 8 | f[at + 3];
        if (at + 2 + length > f.size()) {
            ADD_FAILURE() << "segment past the end";
            return p;
        }
        p.segments.push_back({marker, at, Bytes(f.begin() + static_cast<long>(at + 4), f.begin() + static_cast<long>(at + 2 + length))});
        at += 2 + length;
        // Coded data follows SOS without a length of its own, so the walk by lengths has to stop
        // here.
        if (marker == 0xDA) break;
    }
    if (f.size() >= at + 2) {
        // The last two bytes are left out of the entropy data whatever they hold; ends_with_eoi
        // tells whether they really were the end marker.
        p.entropy.assign(f.begin() + static_cast<long>(at), f.end() - 2);
        p.ends_with_eoi = f[f.size() - 2] == 0xFF && f[f.size() - 1] == 0xD9;
    }
    return p;
}

std::vector<std::uint8_t> markers(const Parsed& p) {
    std::vector<std::uint8_t> out;
    for (const auto& s : p.segments) out.push_back(s.marker);
    return out;
}

// Finds the nth segment with this marker, counting from 0. The count goes down on a matching
// marker only, since the && skips nth-- for the others. The pointer leads into p.segments, so p
// must outlive it; null means there are too few matches.
const Segment* find(const Parsed& p, std::uint8_t marker, int nth = 0) {
    for (const auto& s : p.segments)
        if (s.marker == marker && nth-- == 0) return &s;
    return nullptr;
}

struct Netpbm {
    int width = 0, height = 0;
    Bytes rgb;
};

// Reads the binary form of PPM: a text header, then raw RGB bytes up to the end of the file.
Netpbm read_ppm(const std::filesystem::path& path) {
    const std::string s = kelv::test::read_file(path);
    std::istringstream in(s);
    std::string magic;
    int maxval = 0;
    Netpbm out;
    in >> magic >> out.width >> out.height >> maxval;
    // Exactly one whitespace byte separates the maximum value from the pixels. Skipping whitespace
    // in general here could swallow pixel bytes such as 10 or 32.
    in.get();
    EXPECT_EQ(magic, "P6");
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    out.rgb.assign(s.begin() + static_cast<long>(start), s.end());
    return out;
}

// ---- Outside decoders. ----

class OutsideDecoders : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(OutsideDecoders, ReadThePictureAtItsSize) {
    for (const char* tool : {"djpeg", "ffprobe"})
        if (!kelv::test::require_program(tool)) return;
    const auto [w, h] = GetParam();
    // The noise picture exercises many different codes, so a wrong code or bit count is likely to
    // upset a decoder.
    const Bytes jpeg = encode_jpeg(busy(w, h), w, h, 80, std::nullopt);
    ASSERT_FALSE(jpeg.empty());
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "p.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_EQ(kelv::test::run_command("djpeg -outfile " + (dir / "p.ppm").string() + " " + (dir / "p.jpg").string()), 0);
    const Netpbm d = read_ppm(dir / "p.ppm");
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.rgb.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // ffmpeg decodes every frame to raw pixels and says nothing on its error stream.
    ASSERT_EQ(kelv::test::run_command("ffmpeg -v error -xerror -i " + (dir / "p.jpg").string() + " -f rawvideo -pix_fmt rgb24 -y " +
                                      (dir / "f.rgb").string() + " 2> " + (dir / "f.err").string()),
              0);
    EXPECT_EQ(kelv::test::read_file(dir / "f.err"), "");
    EXPECT_EQ(kelv::test::read_bytes(dir / "f.rgb").size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    ASSERT_EQ(kelv::test::run_command("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                      (dir / "p.jpg").string() + " > " + (dir / "size.txt").string()),
              0);
    EXPECT_EQ(kelv::test::read_file(dir / "size.txt"), std::to_string(w) + "," + std::to_string(h) + "\n");
    int sw = 0, sh = 0, channels = 0;
    // Decoding goes through memory because STBI_NO_STDIO leaves out the library's file functions.
    // The last argument asks for three output channels, while channels receives the number the
    // file itself declares.
    stbi_uc* pixels = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &sw, &sh, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    stbi_image_free(pixels);
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(channels, 3);
}

// The coded unit is 16 × 16 pixels. 640 × 480 and 1280 × 960 fill whole units, while 1 × 1, 17 ×
// 17 and 33 × 7 need padding on both sides.
INSTANTIATE_TEST_SUITE_P(Sizes, OutsideDecoders,
                         testing::Values(std::pair{1, 1}, std::pair{17, 17}, std::pair{640, 480}, std::pair{1280, 960},
                                         std::pair{33, 7}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, hence the x between the sides.
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// Peak signal-to-noise ratio in decibels over all channel bytes together. The demanded 35 dB is a
// mean squared error of about 20.6, or roughly 4.5 levels of typical error. a must not be empty,
// because its size is the divisor.
double psnr(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    // The floor on the error keeps identical pictures finite, at about 168 dB, instead of dividing
    // by zero.
    return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

// A smooth picture loses little at high quality, so a low ratio points to a wrong transform, table
// or colour step and not to ordinary loss. The ratio is worked out twice, from djpeg's output and
// from the menus' decoder.
TEST(EncodeJpeg, ASmoothGradientAtNinetyFiveKeepsThirtyFiveDecibels) {
    if (!kelv::test::require_program("djpeg") || !kelv::test::require_program("python3")) return;
    const int w = 160, h = 120;
    const Bytes rgb = gradient(w, h);
    const Bytes jpeg = encode_jpeg(rgb, w, h, 95, std::nullopt);
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "p.jpg", std::string(jpeg.begin(), jpeg.end()));
    kelv::test::write_file(dir / "src.rgb", std::string(rgb.begin(), rgb.end()));
    ASSERT_EQ(kelv::test::run_command("djpeg -outfile " + (dir / "p.ppm").string() + " " + (dir / "p.jpg").string()), 0);
    // python3 reads djpeg's picture and works out the ratio against the source.
    const std::string script =
        "import math,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "parts=d.split(maxsplit=4)\n"
        "assert parts[0]==b'P6' and int(parts[1])==160 and int(parts[2])==120 and int(parts[3])==255\n"
        "px=parts[4]\n"
        "src=open(sys.argv[2],'rb').read()\n"
        "assert len(px)==len(src)\n"
        "mse=sum((a-b)**2 for a,b in zip(px,src))/len(src)\n"
        "open(sys.argv[3],'w').write('%.3f' % (10*math.log10(255*255/max(mse,1e-12))))\n";
    // The script takes the decoded picture, the source pixels and the result path in that order.
    // Its asserts make python3 exit with a nonzero status, which fails the run_command check
    // below.
    kelv::test::write_file(dir / "psnr.py", script);
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "psnr.py").string() + " " + (dir / "p.ppm").string() + " " +
                                      (dir / "src.rgb").string() + " " + (dir / "db.txt").string()),
              0);
    EXPECT_GE(std::stod(kelv::test::read_file(dir / "db.txt")), 35.0);
    // The menus' decoder agrees.
    const auto back = kelv::menu::decode_jpeg(jpeg);
    // A decoded pixel holds red in its lowest byte, then green, then blue. Taking shifts 0, 8 and
    // 16 restores the byte order of rgb and drops the top byte.
    Bytes ours;
    for (std::uint32_t p : back.pixels)
        for (int s = 0; s < 24; s += 8) ours.push_back(static_cast<std::uint8_t>(p >> s));
    EXPECT_GE(psnr(ours, rgb), 35.0);
}

// ---- Tables against the reference encoder's. ----

TEST(EncodeJpeg, QualityFiftyWritesTheTablesTheReferenceEncoderWrites) {
    if (!kelv::test::require_program("cjpeg")) return;
    const int w = 24, h = 16;
    const Bytes rgb = busy(w, h);
    kelv::test::TempDir dir;
    // The header repeats w and h as text, so the three have to change together.
    std::string ppm = "P6\n24 16\n255\n";
    ppm.append(rgb.begin(), rgb.end());
    kelv::test::write_file(dir / "in.ppm", ppm);
    // cjpeg at quality 50 writes the Annex K tables unscaled, and the typical Huffman tables.
    ASSERT_EQ(kelv::test::run_command("cjpeg -quality 50 -baseline -outfile " + (dir / "ref.jpg").string() + " " +
                                      (dir / "in.ppm").string()),
              0);
    const Parsed ref = parse(kelv::test::read_bytes(dir / "ref.jpg"));
    const Parsed ours = parse(encode_jpeg(rgb, w, h, 50, std::nullopt));
    // Their DQT holds both tables in one segment; ours one each.
    Bytes ref_tables, our_tables;
    // Each table's payload is an id byte and 64 steps. Joining the payloads gives the same 130
    // bytes whether the tables share a segment or not.
    for (const auto& s : ref.segments)
        if (s.marker == 0xDB) ref_tables.insert(ref_tables.end(), s.payload.begin(), s.payload.end());
    for (const auto& s : ours.segments)
        if (s.marker == 0xDB) our_tables.insert(our_tables.end(), s.payload.begin(), s.payload.end());
    EXPECT_EQ(our_tables, ref_tables);
    std::map<std::uint8_t, Bytes> ref_huffman, our_huffman;
    // Cuts DHT payloads into single tables keyed by their class and id byte, so that the grouping
    // into segments and the order do not matter. A table is one id byte, 16 counts of codes per
    // length and as many symbols as the counts add up to. With 12 symbols, for instance, it takes
    // 17 + 12 = 29 bytes.
    const auto split = [](const Parsed& p, std::map<std::uint8_t, Bytes>& out) {
        for (const auto& s : p.segments) {
            if (s.marker != 0xC4) continue;
            std::size_t at = 0;
            while (at + 17 <= s.payload.size()) {
                std::size_t n = 0;
                for (int i = 1; i <= 16; ++i) n += s.payload[at + static_cast<std::size_t>(i)];
                out[s.payload[at]] = Bytes(s.payload.begin() + static_cast<long>(at), s.payload.begin() + static_cast<long>(at + 17 + n));
                at += 17 + n;
            }
        }
    };
    split(ref, ref_huffman);
    split(ours, our_huffman);
    EXPECT_EQ(our_huffman, ref_huffman);
    // One DC and one AC table for luminance, and the same for chrominance. The fixed count also
    // keeps two empty maps from passing as equal.
    EXPECT_EQ(our_huffman.size(), 4u);
}

// Reads the two AC tables. A symbol holds the run of zeros in its high four bits and the size of
// the next value in its low four, so 16 runs times 10 sizes plus end of block and the run of
// sixteen zeros make 162 symbols. Comparing sorted lists shows both missing and repeated ones.
TEST(EncodeJpeg, TheHuffmanTablesCodeEveryBaselineSymbolOnce) {
    const Parsed p = parse(encode_jpeg(busy(8, 8), 8, 8, 75, std::nullopt));
    for (int table : {0x10, 0x11}) {
        const Segment* s = nullptr;
        for (const auto& seg : p.segments)
            if (seg.marker == 0xC4 && seg.payload[0] == table) s = &seg;
        ASSERT_NE(s, nullptr);
        std::vector<int> symbols(s->payload.begin() + 17, s->payload.end());
        std::sort(symbols.begin(), symbols.end());
        std::vector<int> expected{0x00, 0xF0};
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size) expected.push_back(run * 16 + size);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(symbols, expected) << table;
    }
}

struct QualityCase {
    const char* name;
    int quality;
    int scale;  // the expected percentage of the base tables
};

class Quantisation : public testing::TestWithParam<QualityCase> {};

// Annex K's first luminance row and first chrominance row.
constexpr int kLumaRow[8] = {16, 11, 10, 16, 24, 40, 51, 61};
// Both rows are in natural order, left to right, as the tables returned by quantisation are.
constexpr int kChromaRow[8] = {17, 18, 24, 47, 99, 99, 99, 99};

TEST_P(Quantisation, ScalesTheBaseTables) {
    const auto q = kelv::photo::detail::quantisation(GetParam().quality);
    for (int i = 0; i < 8; ++i) {
        // Rounds to the nearest whole step and keeps it within 1 to 255. Base 16 at scale 10 gives
        // (160 + 50) / 100 = 2, and at scale 5000 it gives 800, cut to 255. Products below 50
        // would round to 0, which cannot be a divisor, so they become 1.
        const auto scaled = [&](int base) {
            const int v = base * GetParam().scale;
            return v < 50 ? 1 : std::min((v + 50) / 100, 255);
        };
        EXPECT_EQ(q[0][static_cast<std::size_t>(i)], scaled(kLumaRow[i])) << i;
        EXPECT_EQ(q[1][static_cast<std::size_t>(i)], scaled(kChromaRow[i])) << i;
    }
}

// Below 50 the scale is 5000 / quality, from 50 on it is 200 - 2 · quality: 25 gives 200 and 95
// gives 10. Qualities of 0 and less count as 1, those above 100 as 100.
INSTANTIATE_TEST_SUITE_P(Qualities, Quantisation,
                         testing::Values(QualityCase{"zero", 0, 5000}, QualityCase{"negative", -40, 5000}, QualityCase{"one", 1, 5000},
                                         QualityCase{"twenty_five", 25, 200}, QualityCase{"fifty", 50, 100},
                                         QualityCase{"seventy_five", 75, 50}, QualityCase{"ninety_five", 95, 10},
                                         QualityCase{"hundred", 100, 0}, QualityCase{"above", 400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the whole tables just outside the quality range, where the row test above sees only the
// first eight entries of each.
TEST(Quantisation, TheEndsAreAllTwoFiftyFiveAndAllOne) {
    for (const auto& table : kelv::photo::detail::quantisation(0))
        for (std::uint8_t v : table) EXPECT_EQ(v, 255);
    for (const auto& table : kelv::photo::detail::quantisation(101))
        for (std::uint8_t v : table) EXPECT_EQ(v, 1);
}

TEST(EncodeJpeg, QuantisationTablesAreWrittenInZigZagOrder) {
    const Parsed p = parse(encode_jpeg(busy(8, 8), 8, 8, 50, std::nullopt));
    const Segment* luma = find(p, 0xDB, 0);
    const Segment* chroma = find(p, 0xDB, 1);
    ASSERT_TRUE(luma && chroma);
    // One id byte and 64 one-byte steps. The size is asserted before the loop indexes up to 64.
    ASSERT_EQ(luma->payload.size(), 65u);
    EXPECT_EQ(luma->payload[0], 0);
    EXPECT_EQ(chroma->payload[0], 1);
    // Zig-zag walked by its diagonals: entry k of the segment is the table at that place.
    const auto natural = kelv::photo::detail::quantisation(50);
    int k = 0;
    for (int d = 0; d < 15; ++d)
        for (int i = 0; i <= d; ++i) {
            // Even diagonals run upwards from the left edge, odd ones downwards from the top.
            // Diagonal 1 gives row 0, column 1 and then row 1, column 0, so k = 1 is natural entry
            // 1 and k = 2 is natural entry 8.
            const int row = d % 2 == 0 ? d - i : i;
            const int col = d - row;
            // From diagonal 8 on, part of each diagonal lies outside the block. Those places must
            // not advance k.
            if (row > 7 || col > 7) continue;
            EXPECT_EQ(luma->payload[static_cast<std::size_t>(1 + k)], natural[0][static_cast<std::size_t>(row * 8 + col)]) << k;
            EXPECT_EQ(chroma->payload[static_cast<std::size_t>(1 + k)], natural[1][static_cast<std::size_t>(row * 8 + col)]) << k;
            ++k;
        }
    EXPECT_EQ(k, 64);
}

// ---- The file's segments. ----

TEST(EncodeJpeg, WithoutAFocusRecordThereIsNoApp8) {
    const Bytes f = encode_jpeg(busy(20, 10), 20, 10, 80, std::nullopt);
    const Parsed p = parse(f);
    // The order matters to a decoder: the quantisation and Huffman tables come before the scan
    // that uses them.
    EXPECT_EQ(markers(p), (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xC0, 0xDA}));
    EXPECT_TRUE(p.ends_with_eoi);
    EXPECT_EQ(p.segments[0].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 16, 0, 16, 0, 0}));
    // The frame header stores the height before the width, and 20 × 10 is not square, so a swap
    // would show. Component 0 has sampling 2 × 2 against 1 × 1 for the others, which makes the
    // coded unit 16 × 16 pixels.
    EXPECT_EQ(find(p, 0xC0)->payload, (Bytes{8, 0, 10, 0, 20, 3, 0, 0x22, 0, 1, 0x11, 1, 2, 0x11, 1}));
    // Component 0 uses DC and AC tables 0, components 1 and 2 use tables 1. The closing 0, 63, 0
    // is the full coefficient range of a baseline scan.
    EXPECT_EQ(find(p, 0xDA)->payload, (Bytes{3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0}));
    EXPECT_FALSE(kelv::menu::decode_jpeg(f).focus.has_value());
}

TEST(EncodeJpeg, AFocusRecordFollowsApp0AndTheMenusReadItBack) {
    // The values differ from one another and include 0 and all ones, so a swapped order, a wrong
    // byte order or a sign error changes the result.
    const JpegFocus focus{{0x3F800000u, 0xDEADBEEFu, 0, 7, 0xFFFFFFFFu, 0x01020304u}};
    const Bytes f = encode_jpeg(busy(20, 10), 20, 10, 80, focus);
    const Parsed p = parse(f);
    ASSERT_GE(p.segments.size(), 2u);
    EXPECT_EQ(p.segments[1].marker, 0xE8);
    EXPECT_EQ(f[p.segments[1].at + 2], 0);
    // The length is 2 for itself, 17 for the fixed bytes below and 6 · 4 for the values, 43 in
    // all.
    EXPECT_EQ(f[p.segments[1].at + 3], 43);
    Bytes expected{'V', '4', 'P', 'I', ' ', 'Z', 'T', 'V', 0, 1, 0, 0, 0, 3, 0, 0, 0};
    // Values are stored lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (std::uint32_t v : focus.values)
        for (int s = 0; s < 32; s += 8) expected.push_back(static_cast<std::uint8_t>(v >> s));
    EXPECT_EQ(p.segments[1].payload, expected);
    const auto back = kelv::menu::decode_jpeg(f);
    EXPECT_EQ(back.width, 20);
    EXPECT_EQ(back.height, 10);
    ASSERT_TRUE(back.focus.has_value());
    EXPECT_EQ(*back.focus, focus);
}

TEST(EncodeJpeg, EveryFfInTheEntropyDataIsFollowedByZeroAndTheLastByteIsPaddedWithOnes) {
    // Large coefficients of a busy picture at full quality make many FF bytes.
    const Bytes f = encode_jpeg(busy(64, 48), 64, 48, 100, std::nullopt);
    const Parsed p = parse(f);
    ASSERT_TRUE(p.ends_with_eoi);
    int ff = 0;
    // A bare FF in the coded data would read as the start of a marker, so each one needs a zero
    // after it.
    for (std::size_t i = 0; i < p.entropy.size(); ++i)
        if (p.entropy[i] == 0xFF) {
            ++ff;
            ASSERT_LT(i + 1, p.entropy.size());
            EXPECT_EQ(p.entropy[i + 1], 0x00) << i;
            // Steps over the zero just checked, so the loop goes on with the next coded byte.
            ++i;
        }
    // Makes sure the loop had enough FF bytes to check; without them it would pass on nothing.
    EXPECT_GT(ff, 10);
}

// The entropy data as a bit string, stuffing removed.
std::string bit_string(const Bytes& entropy) {
    std::string s;
    for (std::size_t i = 0; i < entropy.size(); ++i) {
        for (int b = 7; b >= 0; --b) s += ((entropy[i] >> b) & 1) ? '1' : '0';
        if (entropy[i] == 0xFF) ++i;
    }
    return s;
}

// Codes of the typical tables worked out by hand from their BITS: luminance DC size 0 "00",
// size 1 "010"; luminance EOB "1010"; chrominance DC size 0 "00" and EOB "00".

TEST(EncodeJpeg, AFlatPictureCodesOnlyDcAndEndOfBlockAndPadsWithOnes) {
    // Grey 130 at quality 50: the first luminance block's DC is 2 · 8 / 16 = 1, every other
    // coefficient and difference 0.
    const Bytes rgb(16 * 16 * 3, 130);
    // The picture is one unit: four luminance blocks, then one block for each chrominance
    // component. A DC is coded as the difference from the previous block of the same component, so
    // only the first luminance block carries the 1.
    const Parsed p = parse(encode_jpeg(rgb, 16, 16, 50, std::nullopt));
    std::string expected = "010" "1" "1010";
    for (int i = 0; i < 3; ++i) expected += "00" "1010";
    for (int i = 0; i < 2; ++i) expected += "00" "00";
    // 34 bits, then six one-bits.
    expected += "111111";
    EXPECT_EQ(bit_string(p.entropy), expected);
}

// A picture smaller than a unit is filled up by repeating its edge pixels, which for one pixel
// means a flat unit. Only the entropy data is compared, because the frame headers hold different
// sizes.
TEST(EncodeJpeg, APictureOfOnePixelIsOneUnitOfThatPixel) {
    const Bytes one{200, 30, 90};
    const Bytes many = [] {
        Bytes b(16 * 16 * 3);
        for (std::size_t i = 0; i < b.size(); i += 3) {
            b[i] = 200;
            b[i + 1] = 30;
            b[i + 2] = 90;
        }
        return b;
    }();
    // Same entropy data as a 16 × 16 picture of the same colour.
    EXPECT_EQ(parse(encode_jpeg(one, 1, 1, 90, std::nullopt)).entropy, parse(encode_jpeg(many, 16, 16, 90, std::nullopt)).entropy);
    const auto back = kelv::menu::decode_jpeg(encode_jpeg(one, 1, 1, 90, std::nullopt));
    ASSERT_EQ(back.pixels.size(), 1u);
    // Lossy coding and colour conversion may move each channel a little, hence the tolerance of 3.
    EXPECT_NEAR(static_cast<int>(back.pixels[0] & 0xFF), 200, 3);
    EXPECT_NEAR(static_cast<int>((back.pixels[0] >> 8) & 0xFF), 30, 3);
    EXPECT_NEAR(static_cast<int>((back.pixels[0] >> 16) & 0xFF), 90, 3);
}

// 17 pixels need two units per side, so 15 of the 32 columns and rows are padding. Zeros or the
// wrong edge pixel there would change the coefficients of the outer units and with them the
// entropy data.
TEST(EncodeJpeg, SeventeenSquareRepeatsTheLastRowAndColumnIntoThePadding) {
    // A 17 × 17 picture against the 32 × 32 one whose padding repeats column and row 16.
    const Bytes small = busy(17, 17);
    Bytes big(32 * 32 * 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c)
                big[static_cast<std::size_t>((y * 32 + x) * 3 + c)] = small[static_cast<std::size_t>((std::min(y, 16) * 17 + std::min(x, 16)) * 3 + c)];
    EXPECT_EQ(parse(encode_jpeg(small, 17, 17, 80, std::nullopt)).entropy, parse(encode_jpeg(big, 32, 32, 80, std::nullopt)).entropy);
}

// A grey unit whose first luminance block has the transform asked: the cosine basis functions
// of the given zig-zag positions times their amounts, rounded to whole pixels. At quality 50
// the steps (10 and more) hide the rounding.
Bytes pattern_unit(const std::vector<std::pair<int, double>>& coefficients) {
    // Maps a zig-zag position to its natural index, row · 8 + column.
    static const int zig[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    Bytes rgb(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            double v = 128.0;
            // Only the top left block gets the pattern; the other three stay at 128, which the
            // level shift turns into 0.
            if (y < 8 && x < 8)
                for (const auto& [k, amount] : coefficients) {
                    const int u = zig[k] / 8, w = zig[k] % 8;
                    const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cw = w == 0 ? std::sqrt(0.5) : 1.0;
                    // This is one term of the inverse 8 × 8 cosine transform, with u as the
                    // vertical and w as the horizontal frequency, so amount is the coefficient
                    // before quantisation.
                    v += 0.25 * cu * cw * amount * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * w * M_PI / 16);
                }
            // Equal channels keep the chrominance at zero. The cast does not clamp, so the amounts
            // must keep v within 0 to 255; 33 and 198 together move it by at most about 55 from
            // 128.
            for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>((y * 16 + x) * 3 + c)] = static_cast<std::uint8_t>(std::lround(v));
        }
    return rgb;
}

// The AC symbols of the first block, read back by the Huffman tables the file carries.
std::vector<int> first_block_ac_symbols(const Bytes& file) {
    const Parsed p = parse(file);
    const Segment* dc = nullptr;
    const Segment* ac = nullptr;
    for (const auto& s : p.segments)
        if (s.marker == 0xC4) {
            if (s.payload[0] == 0x00) dc = &s;
            if (s.payload[0] == 0x10) ac = &s;
        }
    // Rebuilds the codes from the counts per length: codes of one length are consecutive, and
    // moving to the next length appends a zero bit. With no code of length 1 and one of length 2,
    // that one is 00; code is then 1, doubled to 2, so the first code of length 3 is 010.
    const auto table = [](const Segment& s) {
        std::map<std::string, int> codes;
        unsigned code = 0;
        std::size_t k = 17;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < s.payload[static_cast<std::size_t>(len)]; ++i, ++k) {
                std::string bits;
                for (int b = len - 1; b >= 0; --b) bits += ((code >> b) & 1) ? '1' : '0';
                codes[bits] = s.payload[k];
                ++code;
            }
            code <<= 1;
        }
        return codes;
    };
    const auto dc_codes = table(*dc);
    const auto ac_codes = table(*ac);
    const std::string bits = bit_string(p.entropy);
    std::size_t at = 0;
    // Adds bits until they match a code. No Huffman code is the beginning of another, so the first
    // match is the right one. Returns -1 when the bits run out.
    const auto next = [&](const std::map<std::string, int>& codes) {
        std::string cur;
        while (at < bits.size()) {
            cur += bits[at++];
            if (auto it = codes.find(cur); it != codes.end()) return it->second;
        }
        return -1;
    };
    const int dc_size = next(dc_codes);
    // The size symbol is followed by that many bits of the DC value, which are skipped unread.
    at += static_cast<std::size_t>(dc_size);
    std::vector<int> symbols;
    int k = 1;
    while (k < 64) {
        const int s = next(ac_codes);
        if (s < 0) break;
        symbols.push_back(s);
        if (s == 0x00) break;
        at += static_cast<std::size_t>(s & 15);
        // A symbol covers its run of zeros and the coefficient after it. In the test that ends at
        // position 63, k goes from 1 to 2, then by three runs of sixteen to 50, then by 13 + 1 to
        // 64, which ends the loop without an end of block.
        k += s == 0xF0 ? 16 : (s >> 4) + 1;
    }
    return symbols;
}

TEST(EncodeJpeg, ABlockEndingAtTheLastPositionWritesNoEndOfBlock) {
    const auto symbols = first_block_ac_symbols(encode_jpeg(pattern_unit({{1, 33}, {63, 198}}), 16, 16, 50, std::nullopt));
    // 3 at position 1 (step 11), then 61 zeros (three ZRLs and run 13) and 2 at position 63
    // (step 99): no EOB after it.
    EXPECT_EQ(symbols, (std::vector<int>{0x02, 0xF0, 0xF0, 0xF0, 0xD2}));
}

// Positions 2 to 21 are the twenty zeros, coded as 16 + 4. The value 70 / 35 = 2 needs two bits,
// which makes the symbol 0x42, and the end of block follows because positions remain after 22.
TEST(EncodeJpeg, ARunOfTwentyZerosWritesOneZrlAndThenRunFour) {
    const auto symbols = first_block_ac_symbols(encode_jpeg(pattern_unit({{1, 33}, {22, 70}}), 16, 16, 50, std::nullopt));
    // Position 22 is natural 41, step 35.
    EXPECT_EQ(symbols, (std::vector<int>{0x02, 0xF0, 0x42, 0x00}));
}

// At quality 100 each step is 1, so even a small error in the transform of a flat block could
// leave a nonzero AC coefficient and an extra symbol.
TEST(EncodeJpeg, ABlockWithOnlyItsDcWritesTheDcAndEndOfBlock) {
    const auto symbols = first_block_ac_symbols(encode_jpeg(Bytes(16 * 16 * 3, 200), 16, 16, 100, std::nullopt));
    EXPECT_EQ(symbols, (std::vector<int>{0x00}));
}

// Goes through all 16,777,216 colours. A fused multiply-add rounds once where separate operations
// round twice, so the order of the terms and the fusing decide the last bit of the result.
TEST(EncodeJpeg, ColourConversionIsTheFusedOneForEveryColour) {
    std::size_t differing = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const float R = static_cast<float>(r), G = static_cast<float>(g), B = static_cast<float>(b);
                const std::array<float, 3> fused{std::fma(B, 0.114f, std::fma(R, 0.299f, G * 0.587f)) - 128.0f,
                                                 std::fma(B, 0.5f, std::fma(R, -0.168736f, G * -0.331264f)),
                                                 std::fma(B, -0.081312f, std::fma(R, 0.5f, G * -0.418688f))};
                const auto ours = kelv::photo::detail::ycbcr(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                             static_cast<std::uint8_t>(b));
                // Comparing bit patterns finds differences in the last bit and between 0 and -0.
                // Counting them gives one failure at the end instead of one per colour.
                for (std::size_t c = 0; c < 3; ++c)
                    if (std::bit_cast<std::uint32_t>(ours[c]) != std::bit_cast<std::uint32_t>(fused[c])) ++differing;
            }
    EXPECT_EQ(differing, 0u);
}

// ---- Bad input. ----

TEST(EncodeJpeg, BadSizesAndShortPixelsGiveNothing) {
    // Exactly the 10 · 10 · 3 bytes of a 10 × 10 picture, so the 299 bytes used below are one too
    // few.
    const Bytes rgb(300, 7);
    EXPECT_TRUE(encode_jpeg(rgb, 0, 10, 80, std::nullopt).empty());
    EXPECT_TRUE(encode_jpeg(rgb, 10, 0, 80, std::nullopt).empty());
    // Two negative sides multiply to a positive 100 that fits the buffer, so the sides have to be
    // checked one by one and not through their product.
    EXPECT_TRUE(encode_jpeg(rgb, -10, -10, 80, std::nullopt).empty());
    EXPECT_TRUE(encode_jpeg(rgb, 10, 10, 80, std::nullopt).size() > 0);
    EXPECT_TRUE(encode_jpeg(Bytes(299, 7), 10, 10, 80, std::nullopt).empty());
    // width × height × 3 beyond 32 bits, and in 32-bit arithmetic a small number.
    EXPECT_TRUE(encode_jpeg(rgb, 65536, 65536, 80, std::nullopt).empty());
    // 46341 squared is 2,147,488,281, just above the largest signed 32-bit value of 2,147,483,647.
    EXPECT_TRUE(encode_jpeg(rgb, 46341, 46341, 80, std::nullopt).empty());
    // A side the frame header cannot hold.
    EXPECT_TRUE(encode_jpeg(Bytes(65536 * 3, 7), 65536, 1, 80, std::nullopt).empty());
    // 65535 is the largest side that fits the header's 16-bit field, so it still has to be
    // encoded.
    EXPECT_FALSE(encode_jpeg(Bytes(65535 * 3, 7), 65535, 1, 80, std::nullopt).empty());
    EXPECT_TRUE(icon_pixels(Bytes(299, 7), 10, 10).empty());
    EXPECT_TRUE(icon_pixels(rgb, 0, 10).empty());
    EXPECT_TRUE(icon_pixels(rgb, 65536, 65536).empty());
}

// ---- The icon. ----

TEST(IconPixels, SixFortyByFourEightyAveragesBoxesOfTenBySevenOrEight) {
    const int w = 640, h = 480;
    Bytes rgb(static_cast<std::size_t>(w * h * 3));
    // Red is the row, green the column modulo 256, blue constant.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * w + x) * 3);
            // Halving the row brings the largest, 479, to 239, which fits a byte.
            rgb[at] = static_cast<std::uint8_t>(y / 2);
            // 250 is a multiple of the box width of 10, so no box mixes values from both sides of
            // the wrap.
            rgb[at + 1] = static_cast<std::uint8_t>(x % 250);
            rgb[at + 2] = 200;
        }
    const auto icon = icon_pixels(rgb, w, h);
    ASSERT_EQ(icon.size(), 4096u);
    for (int i = 0; i < 64; ++i) {
        // A box is 7.5 rows high on average, so the cut bounds alternate between 7 and 8 rows: 0
        // to 7, then 7 to 15. The last box has rows 472 to 479, whose red values add up to 1900;
        // divided by 8 that is 237, stored as 29.
        const int r0 = h * i / 64, r1 = h * (i + 1) / 64;
        EXPECT_TRUE(r1 - r0 == 7 || r1 - r0 == 8);
        int red = 0;
        for (int y = r0; y < r1; ++y) red += y / 2;
        red /= r1 - r0;
        for (int j = 0; j < 64; ++j) {
            int green = 0;
            for (int x = 10 * j; x < 10 * j + 10; ++x) green += x % 250;
            green /= 10;
            const std::uint16_t px = icon[static_cast<std::size_t>(i * 64 + j)];
            // An icon pixel has five bits per channel, red lowest, then green, then blue, and its
            // top bit stays clear.
            EXPECT_EQ(px & 0x1F, red >> 3) << i << " " << j;
            EXPECT_EQ((px >> 5) & 0x1F, green >> 3) << i << " " << j;
            EXPECT_EQ((px >> 10) & 0x1F, 200 >> 3);
            EXPECT_EQ(px & 0x8000, 0);
        }
    }
}

// A picture smaller than the icon has to be enlarged. The bounds of the test above would give an
// empty box for even i here, such as 0 to 0 for i = 0, with nothing to average. What is expected
// is source pixel i / 2, j / 2, so each one fills a 2 × 2 group.
TEST(IconPixels, ThirtyTwoSquareFillsTwoByTwoGroups) {
    const Bytes rgb = busy(32, 32);
    const auto icon = icon_pixels(rgb, 32, 32);
    ASSERT_EQ(icon.size(), 4096u);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const std::size_t at = static_cast<std::size_t>(((i / 2) * 32 + j / 2) * 3);
            const int expected = rgb[at] >> 3 | (rgb[at + 1] >> 3) << 5 | (rgb[at + 2] >> 3) << 10;
            EXPECT_EQ(icon[static_cast<std::size_t>(i * 64 + j)], expected) << i << " " << j;
        }
}

} // namespace
