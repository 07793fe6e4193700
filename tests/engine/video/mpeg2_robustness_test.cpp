// Hostile and broken streams: nothing escapes push or flush, nothing crashes, every frame has
// the stream's size, and memory stays within the decoder's caps.

#include "engine/base/error.h"
#include "engine/video/ipu.h"
#include "engine/video/mpeg2_decoder.h"
#include "engine/video/mpeg2_impl.h"
#include "tests/support/mpeg2_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

using torv::video::Frame;
using torv::video::Mpeg2Decoder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A short stream of I, P and B pictures from ffmpeg, made once.
const Bytes& small_stream() {
    // The static local runs the lambda on the first call, so later tests share one ffmpeg run. The
    // lambda returns a value, which rules out ASSERT macros here, so a failed command is recorded
    // by EXPECT and execution goes on to read the file.
    static const Bytes stream = [] {
        kelv::test::TempDir dir;
        const std::string path = (dir / "s.m2v").string();
        EXPECT_EQ(kelv::test::run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=48x32:rate=25 -frames:v 7 "
                                          "-c:v mpeg2video -pix_fmt yuv420p -bf 2 -g 4 -f mpeg2video " + path),
                  0);
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    return stream;
}

// A failed ASSERT returns from this function alone, so the caller's loop goes on popping frames. A
// width of 0 skips the exact comparison and leaves the range and plane size checks.
void check_frame(const Frame& f, int width, int height) {
    if (width > 0) {
        ASSERT_EQ(f.width, width);
        ASSERT_EQ(f.height, height);
    }
    ASSERT_GE(f.width, 1);
    ASSERT_LE(f.width, torv::video::kMaxPictureSide);
    ASSERT_GE(f.height, 1);
    ASSERT_LE(f.height, torv::video::kMaxPictureSide);
    // Chroma sides round up, so a 47x31 frame needs 24 x 16 = 384 samples per chroma plane, the
    // same as 48x32.
    const auto chroma = static_cast<std::size_t>((f.width + 1) / 2 * ((f.height + 1) / 2));
    ASSERT_EQ(f.y.size(), static_cast<std::size_t>(f.width * f.height));
    ASSERT_EQ(f.cb.size(), chroma);
    ASSERT_EQ(f.cr.size(), chroma);
}

// Pushes the bytes in chunks and flushes; every frame has the given size (any consistent
// size when width is 0). Returns the number of frames.
std::size_t decode_checked(const Bytes& bytes, std::size_t length, std::size_t chunk, int width = 0, int height = 0) {
    Mpeg2Decoder d;
    std::size_t frames = 0;
    Frame f;
    for (std::size_t at = 0; at < length; at += chunk) {
        // The last chunk is shortened to what remains. The byte offset serves as the stamp, so
        // stamps rise with each push. With length 0 the loop is skipped and flush meets a decoder
        // that was given nothing.
        d.push(bytes.data() + at, std::min(chunk, length - at), static_cast<std::int64_t>(at));
        for (; d.pop(f); ++frames) check_frame(f, width, height);
    }
    d.flush();
    // Frames still held back for reordering come out after flush, so the queue is drained once
    // more before the count is final.
    for (; d.pop(f); ++frames) check_frame(f, width, height);
    return frames;
}

// The prefix runs check frame sizes but not counts, since a cut stream may lose pictures. Chunks
// of 3 bytes split start codes across pushes. Feeding single bytes is slow, so it is done at every
// 61st length.
TEST(Mpeg2Robustness, EveryTruncationInEveryChunking) {
    ASSERT_TRUE(kelv::test::have_program("ffmpeg"));
    const Bytes& s = small_stream();
    ASSERT_GT(s.size(), 500u);
    EXPECT_EQ(decode_checked(s, s.size(), 65536, 48, 32), 7u);
    for (std::size_t length = 0; length <= s.size(); ++length) {
        decode_checked(s, length, 65536, 48, 32);
        decode_checked(s, length, 3, 48, 32);
        if (length % 61 == 0) decode_checked(s, length, 1, 48, 32);
    }
}

// The fixed seed makes a failing trial repeatable. No size is passed to decode_checked, because
// random or flipped header bits can announce another valid size.
TEST(Mpeg2Robustness, RandomBytesAndFlippedBits) {
    ASSERT_TRUE(kelv::test::have_program("ffmpeg"));
    std::mt19937 rng(40);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes noise(1 + rng() % 20000);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        // Start codes sprinkled in, so that the units are handled at all.
        for (int i = 0; i < 40 && noise.size() > 8; ++i) {
            // The highest position is size - 5, so the prefix and the code byte after it stay
            // inside the buffer. The size check in the loop condition also keeps the modulus above
            // zero.
            const std::size_t at = rng() % (noise.size() - 4);
            noise[at] = 0;
            noise[at + 1] = 0;
            noise[at + 2] = 1;
        }
        decode_checked(noise, noise.size(), 1 + rng() % 5000);
    }
    Bytes s = small_stream();
    for (int trial = 0; trial < 300; ++trial) {
        Bytes t = s;
        // Trial 0 flips one bit and trial 7 flips eight, then the count starts over. Each trial
        // begins from a fresh copy, so damage does not build up.
        for (int i = 0; i < 1 + trial % 8; ++i) t[rng() % t.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        decode_checked(t, t.size(), 1 + rng() % 700);
    }
}

// The extension supplies the bits above the header's twelve: 3 x 4096 + 4095 = 16383. That size is
// refused, the width stays at the header's 4095, and the picture that follows yields no frame.
TEST(Mpeg2Robustness, HugeSizesAreRefusedBeforeAllocating) {
    kelv::test::Mpeg2Writer w;
    w.sequence_header(4095, 4095, 3);
    w.sequence_extension(1, 3, 3); // 16383 x 16383
    kelv::test::put_flat_picture(w, 32, 32, 1, 40);
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    Frame f;
    EXPECT_FALSE(d.pop(f));
    EXPECT_EQ(d.width, 4095);
    for (const auto& s : d.internals().stores) EXPECT_LE(s.y.size(), 4096u * 4096u);

    // With the extension the width would be 1 x 4096 + 0 = 4096, but a zero in the header is
    // refused before the extension can complete it.
    kelv::test::Mpeg2Writer largest;
    largest.sequence_header(0, 4095, 3);
    largest.sequence_extension(1, 1, 0); // 4096 wide
    Mpeg2Decoder e;
    e.push(largest.bytes.data(), largest.bytes.size(), -1);
    e.flush();
    EXPECT_EQ(e.width, 0); // the header alone said zero
}

// The four start bytes open a slice, and 0x55 filler can't form a start code, so the unit has no
// end. The peak may exceed the cap by one chunk plus the start code, because a push can append its
// data before the unit is dropped.
TEST(Mpeg2Robustness, EndlessUnitIsDroppedAndTheScanGoesOn) {
    Mpeg2Decoder d;
    const Bytes start{0, 0, 1, 0x01};
    d.push(start.data(), start.size(), -1);
    const Bytes chunk(1 << 20, 0x55);
    std::size_t largest = 0;
    for (int i = 0; i < 40; ++i) {
        d.push(chunk.data(), chunk.size(), -1);
        largest = std::max(largest, d.internals().buffer.size());
    }
    EXPECT_LE(largest, torv::video::kMaxUnitBytes + chunk.size() + 4);
    EXPECT_LT(d.internals().buffer.size(), chunk.size() + 4);

    // A complete sequence and picture after the dropped unit must still decode, which shows that
    // the decoder finds the next start code.
    kelv::test::Mpeg2Writer w;
    kelv::test::put_sequence(w, 16, 16);
    kelv::test::put_flat_picture(w, 16, 16, 1, 60);
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    Frame f;
    ASSERT_TRUE(d.pop(f));
    EXPECT_EQ(f.width, 16);
}

// The filler holds no start code, so no picture uses up the stamps and the list fills to its cap.
// The final push passes -1, which adds no stamp, so the picture takes 9999. Discarding must
// therefore hit older marks and not the newest.
TEST(Mpeg2Robustness, StampsWithoutPicturesStayBounded) {
    Mpeg2Decoder d;
    const Bytes noise(16, 0x77);
    for (int i = 0; i < 10000; ++i) d.push(noise.data(), noise.size(), i);
    EXPECT_EQ(d.internals().marks.size(), torv::video::kMaxPtsMarks);
    kelv::test::Mpeg2Writer w;
    kelv::test::put_sequence(w, 16, 16);
    kelv::test::put_flat_picture(w, 16, 16, 1, 60);
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    Frame f;
    ASSERT_TRUE(d.pop(f));
    EXPECT_EQ(f.pts, 9999); // the newest stamp before the picture
}

TEST(Mpeg2Robustness, IpuPicturesCutAtEveryLength) {
    // Six macroblocks cover 48x32 as 3 columns by 2 rows. Each gets its own quantiser code, 1 to
    // 6.
    std::vector<kelv::test::Mpeg2IntraMacroblock> mbs(6);
    for (std::size_t i = 0; i < mbs.size(); ++i) {
        mbs[i].quantiser_code = static_cast<int>(i + 1);
        for (auto& b : mbs[i].blocks) b.ac = {{0, 3}, {5, -7}};
    }
    const Bytes file = kelv::test::ipum_file(48, 32, kelv::test::ipu_data(0x24, mbs));
    for (std::size_t length = 0; length <= file.size(); ++length) {
        // Each prefix must either decode to the full width or throw FormatError. An exception of
        // another type leaves the loop and fails the test.
        try {
            const Frame f = torv::video::decode_ipum(std::span(file).first(length));
            EXPECT_EQ(f.width, 48);
        } catch (const torv::FormatError&) {
        }
    }
}

} // namespace
