/*
 * Checks the PNG encoder, decoder and header reader, both against an independent Python script and
 * against hand-built files. Random images cross over in both directions: our encoder's output is
 * decoded by the script, and the script's files are decoded by our decoder, with raw R, G, B, A
 * files as the common ground. The remaining tests assemble a file chunk by chunk with correct
 * lengths and CRCs, so a refusal comes from the one thing the test changed. Pixels are held as
 * 32-bit values with red in the lowest byte. Refusals are compared by their exact message text, so
 * rewording an error in the decoder breaks these tests.
 */
#include "engine/base/bytes.h"
#include "engine/base/png.h"

#include "engine/base/compress.h"
#include "engine/base/error.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using kelv::test::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG writer and reader independent of ours, run by python3 for cross-checks.
const char* kPythonTool = R"py("""A PNG writer and reader independent of the engine's, for cross-checking it.

  png_tool.py write OUT.png OUT.rgba WIDTH HEIGHT COLOUR DEPTH SEED
      writes a PNG of random samples that uses every row filter, several IDAT chunks, an
      ancillary chunk and (for palettes) a short tRNS table; OUT.rgba gets its pixels as
      R, G, B, A bytes.
  png_tool.py read IN.png OUT.rgba
      checks every CRC and the zlib stream of an 8-bit PNG and writes its pixels as RGBA.
"""
import random
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def predictor(kind, line, prev, i, bpp):
    left = line[i - bpp] if i >= bpp else 0
    up = prev[i]
    upper_left = prev[i - bpp] if i >= bpp else 0
    return [0, left, up, (left + up) // 2, paeth(left, up, upper_left)][kind]


def write(png_path, rgba_path, width, height, colour, depth, seed):
    rng = random.Random(seed)
    channels = CHANNELS[colour]
    bpp = max(1, depth * channels // 8)
    row_bytes = (width * depth * channels + 7) // 8
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(1 << min(depth, 8))]
    trns = bytes(rng.randrange(256) for _ in range(len(palette) // 2)) if colour == 3 else b""
    raw, pixels = bytearray(), bytearray()
    prev = bytearray(row_bytes)
    for y in range(height):
        if colour == 3:
            indexes = [rng.randrange(len(palette)) for _ in range(width)]
            line = bytearray(row_bytes)
            for x, index in enumerate(indexes):
                bit = x * depth
                line[bit // 8] |= index << (8 - depth - bit % 8)
                r, g, b = palette[index]
                pixels += bytes((r, g, b, trns[index] if index < len(trns) else 255))
        else:
            # Smooth samples so that the predictors have something to do.
            line = bytearray((x * 3 + y * 5 + rng.randrange(8)) & 255 for x in range(row_bytes))
            for x in range(width):
                s = line[x * channels:(x + 1) * channels]
                if colour == 0:
                    pixels += bytes((s[0], s[0], s[0], 255))
                elif colour == 4:
                    pixels += bytes((s[0], s[0], s[0], s[1]))
                elif colour == 2:
                    pixels += bytes((s[0], s[1], s[2], 255))
                else:
                    pixels += bytes(s)
        kind = y % 5
        raw.append(kind)
        raw += bytes((line[i] - predictor(kind, line, prev, i, bpp)) & 255 for i in range(row_bytes))
        prev = line
    stream = zlib.compress(bytes(raw), 9)
    out = SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    out += chunk(b"tEXt", b"Comment\x00made for a test")
    if colour == 3:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
        out += chunk(b"tRNS", trns)
    third = max(1, len(stream) // 3)
    for start in range(0, len(stream), third):
        out += chunk(b"IDAT", stream[start:start + third])
    out += chunk(b"IEND", b"")
    open(png_path, "wb").write(out)
    open(rgba_path, "wb").write(bytes(pixels))


def read(png_path, rgba_path):
    data = open(png_path, "rb").read()
    assert data[:8] == SIGNATURE, "signature"
    pos, idat, header = 8, b"", None
    while True:
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, "crc of " + kind.decode()
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    assert pos == len(data), "bytes after IEND"
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour in (2, 6), "unexpected header"
    channels = CHANNELS[colour]
    row_bytes = width * channels
    raw = zlib.decompress(idat)
    assert len(raw) == height * (row_bytes + 1), "image data size"
    prev, pixels = bytearray(row_bytes), bytearray()
    for y in range(height):
        kind = raw[y * (row_bytes + 1)]
        line = bytearray(raw[y * (row_bytes + 1) + 1:(y + 1) * (row_bytes + 1)])
        for i in range(row_bytes):
            line[i] = (line[i] + predictor(kind, line, prev, i, channels)) & 255
        for x in range(width):
            s = line[x * channels:(x + 1) * channels]
            pixels += bytes(s) if channels == 4 else bytes(s) + b"\xff"
        prev = line
    open(rgba_path, "wb").write(bytes(pixels))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], *(int(a) for a in sys.argv[4:9]))
    else:
        read(sys.argv[2], sys.argv[3])
)py";

// Puts the script into the test's own directory and returns the start of a command line; the
// caller appends " read ..." or " write ..." with the script's arguments. The directory has to
// outlive each command that is run with it.
std::string write_tool(const TempDir& dir) {
    const auto path = dir / "png_tool.py";
    kelv::test::write_file(path, kPythonTool);
    return "python3 " + path.string();
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Appends the high byte first, as PNG stores its integers: 300 becomes 00 00 01 2C. The shift is a
// signed int because the loop ends when it drops from 0 to -8.
void put_be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A PNG file assembled chunk by chunk, so that tests can break any part of it.
struct PngBuilder {
    // The fixed eight-byte PNG signature, so a fresh builder is already a valid start and chunks
    // can follow at once.
    Bytes bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

    // The length field counts only the data, while the CRC covers the type and the data. That is
    // why start is taken after the length has been written. The type must have at least four
    // characters, since exactly four are copied. Returning the builder lets calls be chained, and
    // nothing checks the order or number of chunks, so a test can leave one out or repeat it.
    PngBuilder& chunk(const char* type, const Bytes& data) {
        put_be(bytes, static_cast<std::uint32_t>(data.size()));
        const std::size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        put_be(bytes, static_cast<std::uint32_t>(crc32(0, bytes.data() + start, static_cast<uInt>(bytes.size() - start))));
        return *this;
    }
    // Builds the 13 bytes of IHDR: two sizes of four bytes, then depth, colour type, compression
    // method 0, filter method 0 and the interlace flag. The values are not checked, which lets
    // tests write a zero width or an unknown colour type under a correct CRC.
    PngBuilder& header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                       std::uint8_t interlace = 0) {
        Bytes h;
        put_be(h, width);
        put_be(h, height);
        h.insert(h.end(), {depth, colour, 0, 0, interlace});
        return chunk("IHDR", h);
    }
    // `rows` is the filtered image data (each row led by its filter byte).
    PngBuilder& image(const Bytes& rows) { return chunk("IDAT", torv::deflate_zlib(rows)); }
    PngBuilder& end() { return chunk("IEND", {}); }
};

// Turns a decode into a string, so that refusals and successes can go through the same comparison.
// Only FormatError is caught; another exception type escapes and fails the test, which also pins
// down the type the decoder throws.
std::string error_of(const Bytes& png, std::uint32_t max_side = 2048) {
    try {
        torv::decode_png(png, max_side);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    // Not the text of any error expected here, so an image that decodes by mistake shows up as a
    // mismatch.
    return "(decoded)";
}

// Packs red into the lowest byte and alpha into the highest: rgba(1, 2, 3, 4) is 0x04030201. Each
// channel is widened before its shift, because an alpha of 128 or more shifted by 24 as a plain
// int would reach the sign bit.
std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return r | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
}

// Flattens pixels into the byte order of the script's .rgba files, R, G, B, A, so the two can be
// compared directly.
Bytes rgba_bytes(const std::vector<std::uint32_t>& pixels) {
    Bytes out;
    for (std::uint32_t p : pixels)
        torv::put_u32(out, p);
    return out;
}

// A 2 × 2 grey image: rows of filter 0.
const Bytes kGrey2x2 = {0, 10, 20, 0, 30, 40};

} // namespace

TEST(Png, OurFilesDecodeInPython) {
    // Without python3 the test returns here and checks nothing further.
    if (!kelv::test::require_program("python3")) return;
    TempDir dir;
    // The fixed seed gives the same pixels on each run, so a failure can be repeated. Alpha is
    // random too, so a channel that was dropped or forced to 255 would be noticed.
    std::mt19937 rng(11);
    const std::uint32_t width = 37, height = 23;
    std::vector<std::uint32_t> pixels(width * height);
    for (auto& p : pixels) p = static_cast<std::uint32_t>(rng());
    const Bytes png = torv::encode_png(width, height, pixels);
    kelv::test::write_file(dir / "ours.png", std::string(png.begin(), png.end()));
    // An assertion rather than an expectation, because the next step reads the file that only a
    // successful run writes. The script exits with an error on a wrong CRC, a wrong data size or
    // bytes after IEND.
    ASSERT_EQ(kelv::test::run_command(write_tool(dir) + " read " + (dir / "ours.png").string() + " " +
                                      (dir / "ours.rgba").string()),
              0);
    EXPECT_EQ(to_bytes(kelv::test::read_file(dir / "ours.rgba")), rgba_bytes(pixels));
    // Our own decoder must agree as well; its limit of 64 is above both sides of the 37 × 23
    // image.
    EXPECT_EQ(torv::decode_png(png, 64).pixels, pixels);
}

TEST(Png, DecodesFilesWrittenByPython) {
    if (!kelv::test::require_program("python3")) return;
    struct Case {
        const char* name;
        int colour, depth;
        std::uint32_t width, height;
    };
    // The narrow palettes have rows that end inside a byte: 13 pixels of 4 bits are 52 bits in 7
    // bytes, 11 of 2 bits are 22 bits in 3 bytes, and 27 of 1 bit take 4 bytes. The script picks
    // the filter as row number modulo 5, so a case needs at least five rows to meet all of them;
    // only the one-pixel case has fewer.
    const Case cases[] = {
        {"grey", 0, 8, 19, 11},       {"grey alpha", 4, 8, 17, 9}, {"rgb", 2, 8, 31, 12},
        {"rgba", 6, 8, 29, 14},        {"palette 8", 3, 8, 21, 10}, {"palette 4", 3, 4, 13, 7},
        {"palette 2", 3, 2, 11, 6},    {"palette 1", 3, 1, 27, 5},  {"one pixel", 6, 8, 1, 1},
    };
    TempDir dir;
    const std::string tool = write_tool(dir);
    int seed = 1;
    for (const Case& c : cases) {
        // The two file names are reused, and the script overwrites both files for each case, so
        // nothing from the case before is compared.
        const std::string png = (dir / "in.png").string(), raw = (dir / "in.rgba").string();
        // Each case gets the next seed, so inserting a case in the middle changes the random
        // samples of those behind it.
        ASSERT_EQ(kelv::test::run_command(tool + " write " + png + " " + raw + " " + std::to_string(c.width) +
                                          " " + std::to_string(c.height) + " " + std::to_string(c.colour) + " " +
                                          std::to_string(c.depth) + " " + std::to_string(seed++)),
                  0)
            << c.name;
        const torv::PngImage image = torv::decode_png(to_bytes(kelv::test::read_file(png)), 64);
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        EXPECT_EQ(rgba_bytes(image.pixels), to_bytes(kelv::test::read_file(raw))) << c.name;
    }
}

TEST(Png, EncoderRoundTripAndFraming) {
    const std::vector<std::uint32_t> one = {rgba(1, 2, 3, 4)};
    const Bytes png = torv::encode_png(1, 1, one);
    // The limit of 1 equals the image's side, the smallest limit that can accept it.
    const torv::PngImage image = torv::decode_png(png, 1);
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.pixels, one);
    // Guards the iterator arithmetic below, which would step before the start of a shorter file.
    ASSERT_GE(png.size(), 12u);
    // The closing chunk has no data, so its twelve bytes are constant: length 0, the type and the
    // CRC of the type alone.
    EXPECT_EQ(Bytes(png.end() - 12, png.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    // Signature, then IHDR first: 8-bit RGBA, not interlaced.
    EXPECT_EQ(Bytes(png.begin() + 12, png.begin() + 16), to_bytes("IHDR"));
    // The signature, length and type take 16 bytes and the two sizes 8 more, so depth is at 24,
    // colour type at 25, compression and filter method at 26 and 27, and interlace at 28.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
    // A 2 × 2 image needs four pixels and gets one. That is a caller's mistake, so it is an
    // invalid_argument and not the FormatError used for bad files.
    EXPECT_THROW(torv::encode_png(2, 2, one), std::invalid_argument);
}

TEST(Png, SizeFromTheHeader) {
    const Bytes png = torv::encode_png(300, 2, std::vector<std::uint32_t>(600));
    // 24 bytes reach exactly to the end of the height field: 8 of signature, 8 of chunk length and
    // type, 8 of sizes. One byte less, tried below, gives no size.
    auto size = torv::png_size(std::span(png).first(24));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->first, 300u);
    EXPECT_EQ(size->second, 2u);
    EXPECT_FALSE(torv::png_size(std::span(png).first(23)).has_value());
    // Long enough and correctly signed, but IHDR comes second. The size is read only when IHDR is
    // the first chunk.
    Bytes not_first = PngBuilder().chunk("tEXt", to_bytes("a")).header(3, 3, 8, 6).bytes;
    EXPECT_FALSE(torv::png_size(not_first).has_value());
    Bytes bad = png;
    bad[1] = 'Q';
    EXPECT_FALSE(torv::png_size(bad).has_value());
}

TEST(Png, SubBytePalettesAndTransparency) {
    // 2-bit palette, width 5: two bytes a row; the fifth pixel is the top two bits of byte 2.
    const Bytes plte = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    // The first data byte, 00 01 10 11, gives indexes 0, 1, 2, 3. The second starts with 10, index
    // 2, and its other six bits are padding, set to ones here to show that they are ignored. The
    // tRNS chunk covers only entries 0 and 1, so entries 2 and 3 stay opaque.
    const Bytes png = PngBuilder()
                          .header(5, 1, 2, 3)
                          .chunk("PLTE", plte)
                          .chunk("tRNS", {100, 101})
                          .image({0, 0b00011011, 0b10111111})
                          .end()
                          .bytes;
    const torv::PngImage image = torv::decode_png(png, 16);
    const std::vector<std::uint32_t> expected = {rgba(10, 11, 12, 100), rgba(20, 21, 22, 101), rgba(30, 31, 32, 255),
                                                 rgba(40, 41, 42, 255), rgba(30, 31, 32, 255)};
    EXPECT_EQ(image.pixels, expected);

    // tRNS means nothing to an RGB image.
    const Bytes rgb = PngBuilder().header(1, 1, 8, 2).chunk("tRNS", {0, 1, 0, 2, 0, 3}).image({0, 1, 2, 3}).end().bytes;
    // The tRNS data spells the 16-bit samples 1, 2, 3, the very colour of the pixel, and the
    // expected alpha is still 255.
    EXPECT_EQ(torv::decode_png(rgb, 16).pixels, std::vector<std::uint32_t>{rgba(1, 2, 3, 255)});
}

TEST(Png, ChunkWalk) {
    const std::vector<std::uint32_t> grey = {rgba(10, 10, 10, 255), rgba(20, 20, 20, 255), rgba(30, 30, 30, 255),
                                             rgba(40, 40, 40, 255)};
    // The stream split over several IDAT chunks, with unknown chunks between them.
    const Bytes z = torv::deflate_zlib(kGrey2x2);
    PngBuilder split;
    split.header(2, 2, 8, 0);
    // The zlib header is cut between the first two chunks; one chunk is empty.
    split.chunk("IDAT", Bytes(z.begin(), z.begin() + 1)).chunk("IDAT", {});
    // Starts at 1 because the first byte has already gone into its own chunk. The pieces are three
    // bytes long, and the minimum keeps the last one inside the stream.
    for (std::size_t i = 1; i < z.size(); i += 3) {
        split.chunk("IDAT", Bytes(z.begin() + i, z.begin() + std::min(z.size(), i + 3)));
        split.chunk("zzZz", {1, 2});
    }
    EXPECT_EQ(torv::decode_png(split.end().bytes, 2).pixels, grey);

    // Nothing behind IEND is read, not even a broken chunk.
    Bytes after_end = PngBuilder().header(2, 2, 8, 0).image(kGrey2x2).end().bytes;
    // A length that cannot fit in the file. Ahead of IEND it would be refused as a truncated
    // chunk, so decoding shows that the walk has stopped.
    put_be(after_end, 0xFFFFFFF0);
    after_end.insert(after_end.end(), {'I', 'D', 'A', 'T', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(torv::decode_png(after_end, 2).pixels, grey);

    // Fewer than 12 bytes left end the walk quietly; without IEND the image still decodes.
    Bytes short_tail = PngBuilder().header(2, 2, 8, 0).image(kGrey2x2).bytes;
    // Seven bytes, a zero length and three letters of a type: too few for the 12 that even an
    // empty chunk takes.
    short_tail.insert(short_tail.end(), {0, 0, 0, 0, 'I', 'E', 'N'});
    EXPECT_EQ(torv::decode_png(short_tail, 2).pixels, grey);

    // A later IHDR overrides an earlier one; a short IHDR is skipped.
    const Bytes later = PngBuilder()
                            .header(9, 9, 8, 6)
                            .header(2, 2, 8, 0)
                            .chunk("IHDR", {0, 0, 0, 5})
                            .image(kGrey2x2)
                            .end()
                            .bytes;
    // The limit of 2 would refuse the 9 × 9 header, so passing also shows that the size is judged
    // after the walk, by the header that finally counts. The four-byte IHDR would otherwise have
    // set a width of 5.
    EXPECT_EQ(torv::decode_png(later, 2).pixels, grey);
}

TEST(Png, EveryFilterType) {
    // One RGB row of two pixels a filter; each row's expected bytes are 1..6 plus 10 × row.
    Bytes rows;
    // The row above the first one counts as zeros, which is what the Up, Average and Paeth filters
    // rely on.
    std::vector<std::uint8_t> prev(6, 0);
    std::vector<std::uint32_t> expected;
    for (std::uint8_t f = 0; f < 5; ++f) {
        std::vector<std::uint8_t> line(6);
        // The term with i % 3 sets the three channels far apart, so mixing them up would show. Row
        // 1 is 11, 52, 93, 14, 55, 96, and the largest value, in row 4, is 126.
        for (int i = 0; i < 6; ++i) line[i] = static_cast<std::uint8_t>(10 * f + i + 1 + (i % 3) * 40);
        rows.push_back(f);
        for (int i = 0; i < 6; ++i) {
            // The neighbours to the left, above and upper left. Left means the same channel of the
            // previous pixel, three bytes back, and it is 0 for the first pixel of a row.
            const int a = i >= 3 ? line[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties go to the left neighbour first, then to the one above. In row 4 at i = 3, a =
            // 41, b = 34 and c = 31 give p = 44, whose nearest neighbour is a, so 44 - 41 = 3 is
            // stored.
            const int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            const int predict[5] = {0, a, b, (a + b) / 2, paeth};
            // Predictions come from the unfiltered values, and the cast keeps the difference
            // modulo 256. The average is taken in int, so the sum of two bytes does not wrap
            // before it is halved.
            rows.push_back(static_cast<std::uint8_t>(line[i] - predict[f]));
        }
        expected.push_back(rgba(line[0], line[1], line[2], 255));
        expected.push_back(rgba(line[3], line[4], line[5], 255));
        prev = line;
    }
    const Bytes png = PngBuilder().header(2, 5, 8, 2).image(rows).end().bytes;
    EXPECT_EQ(torv::decode_png(png, 8).pixels, expected);
}

TEST(Png, EveryRefusal) {
    const Bytes good = PngBuilder().header(2, 2, 8, 0).image(kGrey2x2).end().bytes;
    Bytes bad_signature = good;
    bad_signature[3] = 'X';
    // Claims 1000 bytes with only 12 behind the type. Enough is left for the walk to take it as a
    // chunk, so it is an error and not a quiet end.
    Bytes overlong = PngBuilder().header(2, 2, 8, 0).bytes;
    put_be(overlong, 1000);
    overlong.insert(overlong.end(), {'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Bytes huge_length = PngBuilder().header(2, 2, 8, 0).bytes;
    // In 32 bits this length plus the 12 bytes of framing would wrap to 11 and seem to fit in the
    // 16 bytes that are left.
    put_be(huge_length, 0xFFFFFFFF);
    huge_length.insert(huge_length.end(), {'I', 'D', 'A', 'T', 0, 0, 0, 0, 0, 0, 0, 0});
    // IEND dropped and two bytes of the IDAT chunk's CRC cut.
    const Bytes truncated_crc(good.begin(), good.end() - 14);

    // One row of filter 0 with indexes 0 and 2. The palette it is used with has two entries, so 2
    // is the first index past its end.
    const Bytes palette_rows = {0, 0, 2};
    struct Case {
        const char* name;
        Bytes png;
        const char* error;
        // Cases that leave this out use the same limit as error_of; two cases set their own.
        std::uint32_t max_side = 2048;
    };
    // Details that matter here: 32 bytes is one short of signature plus IHDR chunk, 8 + 25. A side
    // of 65536 gives 2^32 pixels, which would wrap to 0 in 32 bits, and its limit is raised so
    // that only the buffer cap can refuse it. Colour type 7 with the interlace flag fixes the
    // order of those two checks. A 2 × 2 grey image unpacks to 2 × (1 + 2) = 6 bytes, so 5 and 7
    // are both refused.
    const Case cases[] = {
        {"32 bytes", Bytes(good.begin(), good.begin() + 32), "PNG: bad signature"},
        {"signature", bad_signature, "PNG: bad signature"},
        {"overlong chunk", overlong, "PNG: truncated chunk"},
        {"length near 4 GiB", huge_length, "PNG: truncated chunk"},
        {"crc cut", truncated_crc, "PNG: truncated chunk"},
        {"no header", PngBuilder().image(kGrey2x2).end().bytes, "PNG: bad size"},
        {"zero width", PngBuilder().header(0, 2, 8, 0).image(kGrey2x2).end().bytes, "PNG: bad size"},
        {"over max side", PngBuilder().header(2, 3, 8, 0).image(kGrey2x2).end().bytes, "PNG: bad size", 2},
        {"pixel buffer cap", PngBuilder().header(65536, 65536, 8, 6).image(kGrey2x2).end().bytes, "PNG: bad size",
         0xFFFFFFFF},
        {"interlaced", PngBuilder().header(2, 2, 8, 0, 1).image(kGrey2x2).end().bytes,
         "PNG: interlaced images are not supported"},
        {"interlaced before colour", PngBuilder().header(2, 2, 8, 7, 1).image(kGrey2x2).end().bytes,
         "PNG: interlaced images are not supported"},
        {"colour type", PngBuilder().header(2, 2, 8, 5).image(kGrey2x2).end().bytes, "PNG: unknown colour type"},
        {"16-bit", PngBuilder().header(2, 2, 16, 2).image(kGrey2x2).end().bytes,
         "PNG: only 8-bit images (and 1/2/4-bit palettes) are supported"},
        {"4-bit grey", PngBuilder().header(2, 2, 4, 0).image(kGrey2x2).end().bytes,
         "PNG: only 8-bit images (and 1/2/4-bit palettes) are supported"},
        {"no IDAT", PngBuilder().header(2, 2, 8, 0).chunk("tEXt", {1, 2, 3}).end().bytes, "PNG: no image data"},
        {"one byte", PngBuilder().header(2, 2, 8, 0).chunk("IDAT", {0x78}).end().bytes, "PNG: no image data"},
        {"one byte short", PngBuilder().header(2, 2, 8, 0).image({0, 10, 20, 0, 30}).end().bytes,
         "inflate failed or size mismatch"},
        {"one byte long", PngBuilder().header(2, 2, 8, 0).image({0, 10, 20, 0, 30, 40, 50}).end().bytes,
         "inflate failed or size mismatch"},
        {"bad filter", PngBuilder().header(2, 2, 8, 0).image({0, 10, 20, 5, 30, 40}).end().bytes, "PNG: bad filter"},
        {"palette index", PngBuilder().header(2, 1, 8, 3).chunk("PLTE", {1, 2, 3, 4, 5, 6}).image(palette_rows).end().bytes,
         "PNG: palette index out of range"},
        {"no palette", PngBuilder().header(1, 1, 8, 3).image({0, 0}).end().bytes, "PNG: palette index out of range"},
        {"short palette", PngBuilder().header(1, 1, 8, 3).chunk("PLTE", {1, 2}).image({0, 0}).end().bytes,
         "PNG: palette index out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.png, c.max_side), c.error) << c.name;
    // The unchanged base file decodes, so the cases made from it fail because of their own change.
    EXPECT_EQ(error_of(good), "(decoded)");
}

TEST(Png, MaxSideIsInclusive) {
    const Bytes wide = torv::encode_png(16, 1, std::vector<std::uint32_t>(16, rgba(1, 2, 3, 4)));
    EXPECT_EQ(torv::decode_png(wide, 16).pixels.size(), 16u);
    EXPECT_EQ(error_of(wide, 15), "PNG: bad size");
}
