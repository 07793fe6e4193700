/*
 * Checks how a packed program file is unpacked into one block of memory. The helpers build such a
 * file from the inside out: segments go into an unpacked image, the image is compressed as a raw
 * deflate stream, and a two-byte mark and the unpacked size go in front. The segment count, a
 * segment's size and the unpacked size can each be stated apart from the real data, which is how
 * the broken files are made. The tests then look at the layout, the limits at their exact edges
 * and the message of each refusal.
 */
#include "engine/base/program_image.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/format_error.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using torv::CoreImage;
using torv::FormatError;

struct Segment {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    // 0xFFFFFFFF stands for "use the real size", so a test cannot state that value itself; the
    // case near 4 GiB uses 0xFFFFFFF0.
    std::uint32_t stated_size = 0xFFFFFFFF; // the size field; all of bytes unless set
};

// The negative window bits make zlib leave out its header and checksum, so the output is a bare
// deflate stream.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // With room for the worst case, a single call with Z_FINISH completes the stream; the buffer
    // is cut to the bytes written afterwards.
    std::vector<std::uint8_t> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// After 260 filler bytes come the count and the entry address, then for each segment its address,
// its size and its contents. The count is passed separately so that it can disagree with the
// segments present. One 16-byte segment makes 260 + 8 + 8 + 16 = 292 bytes.
std::vector<std::uint8_t> unpacked_image(std::uint32_t entry, const std::vector<Segment>& segments,
                                         std::uint32_t count, std::size_t trailing = 0) {
    std::vector<std::uint8_t> image(260, 0xCC); // the part the decoder never reads
    torv::put_u32(image, count);
    torv::put_u32(image, entry);
    for (const Segment& s : segments) {
        torv::put_u32(image, s.address);
        torv::put_u32(image, s.stated_size != 0xFFFFFFFF ? s.stated_size : static_cast<std::uint32_t>(s.bytes.size()));
        image.insert(image.end(), s.bytes.begin(), s.bytes.end());
    }
    image.insert(image.end(), trailing, 0xEE);
    return image;
}

// Takes the unpacked size as given, so it can differ from what the stream really yields; the
// overload below states the true size and count.
std::vector<std::uint8_t> program_file(const std::vector<std::uint8_t>& unpacked, std::uint32_t stated_size) {
    std::vector<std::uint8_t> file = {0x01, 0x01};
    torv::put_u32(file, stated_size);
    auto packed = raw_deflate(unpacked);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

std::vector<std::uint8_t> program_file(std::uint32_t entry, const std::vector<Segment>& segments,
                                       std::size_t trailing = 0) {
    auto unpacked = unpacked_image(entry, segments, static_cast<std::uint32_t>(segments.size()), trailing);
    return program_file(unpacked, static_cast<std::uint32_t>(unpacked.size()));
}

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

std::string decode_error(const std::vector<std::uint8_t>& file) { return kelv::test::error_of([&] { CoreImage::decode(file); }); }

TEST(CoreImage, LaysSegmentsOutByAddress) {
    auto file = program_file(0x100008, {{0x100000, filled(16, 0x11)}, {0x200000, filled(16, 0x22)}});
    CoreImage image = CoreImage::decode(file);
    EXPECT_EQ(image.entry, 0x100008u);
    EXPECT_EQ(image.load, 0x100000u);
    // The block runs from the lowest segment start to the highest end: 0x200010 - 0x100000 =
    // 0x100010. A byte at address A is at A - load, and the gap between the segments reads as
    // zero.
    EXPECT_EQ(image.size, 0x100010u);
    ASSERT_EQ(image.memory.size(), 0x100010u);
    EXPECT_EQ(image.memory[0], 0x11);
    EXPECT_EQ(image.memory[15], 0x11);
    EXPECT_EQ(image.memory[16], 0x00);
    EXPECT_EQ(image.memory[0xFFFFF], 0x00);
    EXPECT_EQ(image.memory[0x100000], 0x22);
    EXPECT_EQ(image.memory[0x10000F], 0x22);
}

TEST(CoreImage, LaterSegmentsWinAndTrailingBytesDoNotMatter) {
    // The second segment overwrites the last four bytes of the first, so file order decides. The
    // empty one at 0x0FFC moves the start down by four, and the span is 0x100C - 0x0FFC = 16.
    auto file = program_file(0, {{0x1000, filled(8, 0xAA)}, {0x1004, filled(8, 0xBB)}, {0x0FFC, {}}}, 100);
    CoreImage image = CoreImage::decode(file);
    EXPECT_EQ(image.load, 0x0FFCu); // an empty segment still counts for the span
    EXPECT_EQ(image.size, 16u);
    EXPECT_EQ(image.memory, (std::vector<std::uint8_t>{0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB,
                                                       0xBB, 0xBB, 0xBB, 0xBB}));
}

TEST(CoreImage, SpanUpTo32MiBIsAccepted) {
    const std::uint32_t cap = 32u * 1024 * 1024;
    // The second segment ends exactly 32 MiB after the first begins. Moved up by one byte, as
    // below, the span is one byte too long.
    auto exact = program_file(0, {{0x400000, filled(4, 1)}, {0x400000 + cap - 4, filled(4, 2)}});
    CoreImage image = CoreImage::decode(exact);
    EXPECT_EQ(image.size, cap);
    EXPECT_EQ(image.memory[cap - 1], 2);
    auto over = program_file(0, {{0x400000, filled(4, 1)}, {0x400000 + cap - 3, filled(4, 2)}});
    EXPECT_EQ(decode_error(over), "CORE.VX3: segments out of range");
}

TEST(CoreImage, SixtyFourSegmentsAreAccepted) {
    std::vector<Segment> segments;
    for (std::uint32_t i = 0; i < 64; ++i) segments.push_back({0x2000 + 4 * i, filled(4, static_cast<std::uint8_t>(i))});
    CoreImage image = CoreImage::decode(program_file(0, segments));
    // The 64 segments of four bytes lie end to end, so the span is 256 and its last byte comes
    // from segment 63.
    EXPECT_EQ(image.size, 256u);
    EXPECT_EQ(image.memory[255], 63);
}

TEST(CoreImage, SegmentsNearTheTopOfTheAddressSpaceDoNotWrap) {
    // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and look like a tiny span.
    auto wraps = program_file(0, {{0x00000000, filled(4, 1)}, {0xFFFFFFF0, filled(0x20, 2)}});
    EXPECT_EQ(decode_error(wraps), "CORE.VX3: segments out of range");
    // The end, 0x100000010, lies past 32 bits, but the span is only 0x20 bytes, and the span is
    // what is limited.
    CoreImage top = CoreImage::decode(program_file(0, {{0xFFFFFFF0, filled(0x20, 3)}}));
    EXPECT_EQ(top.load, 0xFFFFFFF0u);
    EXPECT_EQ(top.size, 0x20u);
}

TEST(CoreImage, RefusesBrokenFiles) {
    auto good = unpacked_image(0, {{0x1000, filled(16, 1)}}, 1);
    // Takes the file by value, so the changed mark stays in the copy.
    auto with_header = [](std::vector<std::uint8_t> file, std::uint8_t a, std::uint8_t b) {
        file[0] = a;
        file[1] = b;
        return file;
    };
    auto truncated_stream = program_file(good, static_cast<std::uint32_t>(good.size()));
    truncated_stream.resize(truncated_stream.size() / 2);
    // Limits met here: the mark and size take 6 bytes, so 5 are too few. 276 bytes hold the
    // filler, count, entry and one segment header, so 275 are too small. Seven trailing bytes are
    // one short of a second segment header. A stated 17 is one more than the 16 bytes left, and
    // 276 + 0xFFFFFFF0 would wrap to 260 in 32 bits. A lone empty segment gives a span of zero,
    // which is refused, though an empty one beside others is accepted.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"5 bytes", {0x01, 0x01, 0, 0, 0}, "CORE.VX3: bad header"},
        {"empty", {}, "CORE.VX3: bad header"},
        {"01 02", with_header(program_file(good, static_cast<std::uint32_t>(good.size())), 0x01, 0x02),
         "CORE.VX3: bad header"},
        {"stated size one short", program_file(good, static_cast<std::uint32_t>(good.size() - 1)),
         "inflate failed or size mismatch"},
        {"stated size one long", program_file(good, static_cast<std::uint32_t>(good.size() + 1)),
         "inflate failed or size mismatch"},
        {"stream cut", truncated_stream, "inflate failed or size mismatch"},
        {"not deflate", {0x01, 0x01, 16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "inflate failed or size mismatch"},
        {"stated 4 GiB", {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00}, "CORE.VX3: unpacked size too large"},
        {"275 bytes", program_file(filled(275, 1), 275), "CORE.VX3: too small"},
        {"0 segments", program_file(unpacked_image(0, {{0x1000, filled(16, 1)}}, 0), static_cast<std::uint32_t>(good.size())),
         "CORE.VX3: bad segment count"},
        {"65 segments", program_file(unpacked_image(0, {{0x1000, filled(16, 1)}}, 65), static_cast<std::uint32_t>(good.size())),
         "CORE.VX3: bad segment count"},
        {"second header missing", program_file(unpacked_image(0, {{0x1000, filled(16, 1)}}, 2, 7),
                                               static_cast<std::uint32_t>(good.size() + 7)),
         "CORE.VX3: segment table past the end"},
        {"contents cut", program_file(unpacked_image(0, {{0x1000, filled(16, 1), 17}}, 1), static_cast<std::uint32_t>(good.size())),
         "CORE.VX3: segment past the end"},
        {"size near 4 GiB", program_file(unpacked_image(0, {{0x1000, filled(16, 1), 0xFFFFFFF0}}, 1),
                                         static_cast<std::uint32_t>(good.size())),
         "CORE.VX3: segment past the end"},
        {"single empty segment", program_file(0, {{0x1000, {}}}), "CORE.VX3: segments out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.file), c.message) << c.name;
}

} // namespace
