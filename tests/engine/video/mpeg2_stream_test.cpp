/*
 * Builds small MPEG-2 streams in memory, feeds them to Mpeg2Decoder and checks which frames come
 * out, in what order and with which time stamps. An Mpeg2Writer collects the bytes, push() hands
 * them over with a stamp or -1 for none, and pop() takes finished frames from a queue. A picture
 * is complete only when a later start code or flush() closes it, and a reference picture is held
 * back until the next one is decoded, so most tests flush before they drain. Pictures are flat, so
 * one luma sample is enough to tell which picture a frame came from.
 */
#include "engine/video/mpeg2_decoder.h"
#include "engine/video/mpeg2_impl.h"
#include "tests/support/mpeg2_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using kelv::test::Mpeg2Writer;
using kelv::test::put_flat_picture;
using kelv::test::put_sequence;
using torv::video::Frame;
using torv::video::Mpeg2Decoder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The luma of a flat picture (mismatch control may move single samples by one).
int luma_of(const Frame& f) { return f.y.at(static_cast<std::size_t>(8 * f.width + 8)); }

// Pops until the queue is empty, keeping the output order. Frame f goes back into pop() each time
// and gives its buffers to the decoder's pool, so the frames are copied into out and not moved.
std::vector<Frame> drain(Mpeg2Decoder& d) {
    std::vector<Frame> out;
    Frame f;
    while (d.pop(f)) out.push_back(f);
    return out;
}

std::vector<int> lumas(const std::vector<Frame>& frames) {
    std::vector<int> v;
    for (const Frame& f : frames) v.push_back(luma_of(f));
    return v;
}

std::vector<Frame> decode_all(const Bytes& stream, std::size_t chunk = 0) {
    Mpeg2Decoder d;
    // Zero means the whole stream in one push. For an empty stream chunk stays 0, but the loop
    // below ends before its first step, so it cannot spin.
    if (chunk == 0) chunk = stream.size();
    for (std::size_t i = 0; i < stream.size(); i += chunk)
        d.push(stream.data() + i, std::min(chunk, stream.size() - i), -1);
    // Without the flush the last picture would stay open and the last reference would never leave
    // the decoder, so every expected list would be short.
    d.flush();
    return drain(d);
}

// Pictures are identified by their luma: I 40, P1 80, B 120, B 160, P2 200.
TEST(Mpeg2Stream, DisplayOrderFollowsTheReferences) {
    // One writer per picture lets the test push them one at a time and see what each arrival
    // releases. The numbers 1, 2 and 3 passed to put_flat_picture are the I, P and B picture
    // types.
    Mpeg2Writer head, p1, b1, b2, p2;
    put_sequence(head, 32, 32);
    head.group(false, false);
    put_flat_picture(head, 32, 32, 1, 40);
    put_flat_picture(p1, 32, 32, 2, 80);
    put_flat_picture(b1, 32, 32, 3, 120);
    put_flat_picture(b2, 32, 32, 3, 160);
    put_flat_picture(p2, 32, 32, 2, 200);

    Mpeg2Decoder d;
    auto push = [&](const Bytes& b) { d.push(b.data(), b.size(), -1); };
    push(head.bytes);
    push(p1.bytes);
    EXPECT_TRUE(drain(d).empty());
    push(b1.bytes); // P1 completes: I goes out
    EXPECT_EQ(lumas(drain(d)), (std::vector<int>{40}));
    push(b2.bytes);
    EXPECT_EQ(lumas(drain(d)), (std::vector<int>{120}));
    push(p2.bytes);
    EXPECT_EQ(lumas(drain(d)), (std::vector<int>{160}));
    d.flush();
    // The flush completes P2, which releases P1 (80). P2 itself then has nothing left to wait for
    // and follows as 200.
    EXPECT_EQ(lumas(drain(d)), (std::vector<int>{80, 200}));
}

// No flush here: the sequence end code alone has to release the held reference. I 50 goes out once
// P 60 is decoded, and 60 goes out when the end code is handled.
TEST(Mpeg2Stream, SequenceEndOutputsTheLastReference) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    put_flat_picture(w, 16, 16, 1, 50);
    put_flat_picture(w, 16, 16, 2, 60);
    w.sequence_end();
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    // The end code's unit stays open until another start code follows.
    Mpeg2Writer tail;
    tail.sequence_end();
    d.push(tail.bytes.data(), tail.bytes.size(), -1);
    EXPECT_EQ(lumas(drain(d)), (std::vector<int>{50, 60}));
}

// Both pictures arrive in one push, so there is one stamp for two frames. The first takes 1000 and
// the second is counted on from it by one frame: 90000 / 25 = 3600 ticks, giving 4600.
TEST(Mpeg2Stream, TimeStampsGoToTheFirstPictureOfAChunk) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16, 3); // 25 frames a second: 3600 ticks
    put_flat_picture(w, 16, 16, 1, 50);
    put_flat_picture(w, 16, 16, 1, 60);
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), 1000);
    d.flush();
    auto frames = drain(d);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pts, 1000);
    EXPECT_EQ(frames[1].pts, 4600);
}

// One frame rate and the step expected between frames, in ticks of 90 kHz. rate_code goes into the
// sequence header, while rate_n and rate_d go into the extension and scale the coded rate by
// (rate_n + 1) / (rate_d + 1).
struct StampCase {
    const char* name;
    int rate_code;
    int rate_n, rate_d;
    std::int64_t step;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of StampCase. A
// failure then prints the case's name and not its raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class Mpeg2StampSteps : public testing::TestWithParam<StampCase> {};

TEST_P(Mpeg2StampSteps, UnstampedFramesStartAtZeroAndStepByOneFrame) {
    const StampCase& c = GetParam();
    Mpeg2Writer w;
    w.sequence_header(16, 16, c.rate_code);
    w.sequence_extension(1, 0, 0, c.rate_n, c.rate_d);
    for (int i = 0; i < 3; ++i) put_flat_picture(w, 16, 16, 1, 50);
    auto frames = decode_all(w.bytes);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].pts, 0);
    EXPECT_EQ(frames[1].pts, c.step);
    EXPECT_EQ(frames[2].pts, 2 * c.step);
}

// The steps are 90000 divided by the rate: 30000/1001 gives 3003, 25 gives 3600, and 24000/1001
// gives 3753.75, rounded to 3754. Codes 0 and 12 name no rate and fall back to 3003. The extended
// case doubles 25 to 50 frames a second, hence 1800.
INSTANTIATE_TEST_SUITE_P(Rates, Mpeg2StampSteps,
                         testing::Values(StampCase{"ntsc", 4, 0, 0, 3003}, StampCase{"pal", 3, 0, 0, 3600},
                                         StampCase{"film", 1, 0, 0, 3754}, StampCase{"unknown", 0, 0, 0, 3003},
                                         StampCase{"reserved", 12, 0, 0, 3003},
                                         StampCase{"extended", 3, 1, 0, 1800}),
                         [](const auto& info) { return std::string(info.param.name); });

// P 70 and B 90 have no reference to predict from and give no frame at all. Decoding begins at I
// 110, and P 130 can then build on it.
TEST(Mpeg2Stream, StartingMidGroupWaitsForAnIntraPicture) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    put_flat_picture(w, 16, 16, 2, 70);
    put_flat_picture(w, 16, 16, 3, 90);
    put_flat_picture(w, 16, 16, 1, 110);
    put_flat_picture(w, 16, 16, 2, 130);
    EXPECT_EQ(lumas(decode_all(w.bytes)), (std::vector<int>{110, 130}));
}

TEST(Mpeg2Stream, BrokenLinkSkipsLeadingBPictures) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    put_flat_picture(w, 16, 16, 1, 20);
    put_flat_picture(w, 16, 16, 2, 30);
    w.group(false, true);
    put_flat_picture(w, 16, 16, 1, 40);
    put_flat_picture(w, 16, 16, 3, 50); // leading B: skipped
    put_flat_picture(w, 16, 16, 2, 60);
    put_flat_picture(w, 16, 16, 3, 70); // after a P: decoded
    put_flat_picture(w, 16, 16, 2, 80);
    // B 50 would need a picture from before the broken link. Once P 60 is decoded both references
    // belong to the new group, so B 70 is decoded and shown between 40 and 60.
    EXPECT_EQ(lumas(decode_all(w.bytes)), (std::vector<int>{20, 30, 40, 70, 60, 80}));
}

// B pictures of a closed group before any older reference predict both ways from the I.
TEST(Mpeg2Stream, ClosedGroupBPicturesPredictFromTheLatestReference) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    w.group(true, false);
    put_flat_picture(w, 16, 16, 1, 77);
    kelv::test::Mpeg2PictureCoding coding;
    // This B picture is written by hand because its macroblock has to predict, not carry its own
    // samples. At 16x16 a single macroblock fills the picture, so one slice with an address
    // increment of 1 covers it.
    coding.type = 3;
    coding.f_code[0][0] = coding.f_code[0][1] = coding.f_code[1][0] = coding.f_code[1][1] = 1;
    w.picture(3);
    w.picture_coding_extension(coding);
    kelv::test::BitWriter b;
    kelv::test::put_slice_header(b, 4);
    kelv::test::put_address_increment(b, 1);
    b.put_code("10"); // interpolated, no coded blocks
    // Four zero deltas: horizontal and vertical for the forward vector, then the same for the
    // backward one. The f_code of 1 passed here must match the values set in the coding extension.
    for (int i = 0; i < 4; ++i) kelv::test::put_motion_delta(b, 0, 1);
    w.slice(1, b);
    auto frames = decode_all(w.bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].y, frames[1].y);
    EXPECT_EQ(luma_of(frames[0]), 77);
}

TEST(Mpeg2Stream, OpenGroupBPicturesWithoutOlderReferenceAreSkipped) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    w.group(false, false);
    put_flat_picture(w, 16, 16, 1, 77);
    put_flat_picture(w, 16, 16, 3, 99);
    EXPECT_EQ(lumas(decode_all(w.bytes)), (std::vector<int>{77}));
}

TEST(Mpeg2Stream, NewSizeRefillsTheStoresAndDropsTheReferences) {
    Mpeg2Writer w;
    put_sequence(w, 32, 32);
    put_flat_picture(w, 32, 32, 1, 40);
    put_flat_picture(w, 32, 32, 1, 50);
    put_flat_picture(w, 32, 32, 1, 60);
    put_sequence(w, 48, 32);
    put_flat_picture(w, 48, 32, 2, 70); // no reference after the change: skipped
    // An I picture of which only the first row arrives: the second shows the fill.
    Mpeg2Writer partial;
    // The height of 16 only makes the writer emit one row of macroblocks. The sequence still says
    // 48x32, so rows 16 to 31 receive no data.
    put_flat_picture(partial, 48, 16, 1, 80);
    w.raw(partial.bytes);
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    // The picture waiting for display goes with the references.
    auto frames = drain(d);
    ASSERT_EQ(lumas(frames), (std::vector<int>{40, 50, 80}));
    const Frame& last = frames.back();
    ASSERT_EQ(last.width, 48);
    // Row 8, column 40 lies in the received row and beyond the old width of 32, so it also shows
    // that the new width is in use.
    EXPECT_EQ(last.y[8 * 48 + 40], 80);
    for (int x = 0; x < 48; ++x) EXPECT_EQ(last.y[24 * 48 + x], 16) << x;
    // Chroma is 24 samples wide here and the received macroblock row covers 8 chroma rows, so the
    // untouched part starts at 8 * 24.
    for (std::size_t i = 8 * 24; i < last.cb.size(); ++i) {
        EXPECT_EQ(last.cb[i], 128);
        EXPECT_EQ(last.cr[i], 128);
    }
    EXPECT_EQ(d.width, 48);
}

// A sequence header with no sequence extension after it describes MPEG-1. Such a stream counts as
// valid but its pictures are not decoded.
TEST(Mpeg2Stream, Mpeg1StreamGivesNoFrames) {
    Mpeg2Writer w;
    w.sequence_header(16, 16, 3);
    put_flat_picture(w, 16, 16, 1, 40);
    put_flat_picture(w, 16, 16, 1, 40);
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    EXPECT_TRUE(d.valid);
    EXPECT_TRUE(drain(d).empty());
}

TEST(Mpeg2Stream, HeaderErrorsDropTheUnitAndKeepTheDescription) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one writes
        // the faulty headers between I 40 and I 60, so the expected list tells whether 60 could
        // still be decoded.
        void (*tail)(Mpeg2Writer&);
        std::vector<int> lumas;
    };
    // A dropped header leaves the earlier sequence in force; a dropped extension leaves the
    // new header without one, so nothing decodes until the next good sequence.
    const Case cases[] = {
        {"4:2:2", [](Mpeg2Writer& w) { w.sequence_header(32, 32, 3); w.sequence_extension(2); }, {40}},
        {"zero width", [](Mpeg2Writer& w) { w.sequence_header(0, 32, 3); w.sequence_extension(); }, {40, 60}},
        {"too large", [](Mpeg2Writer& w) { w.sequence_header(32, 32, 3); w.sequence_extension(1, 1, 0); }, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mpeg2Writer w;
        put_sequence(w, 32, 32);
        put_flat_picture(w, 32, 32, 1, 40);
        c.tail(w);
        put_flat_picture(w, 32, 32, 1, 60);
        Mpeg2Decoder d;
        d.push(w.bytes.data(), w.bytes.size(), -1);
        d.flush();
        auto frames = drain(d);
        EXPECT_EQ(lumas(frames), c.lumas);
        // The size has to stay that of the first, good sequence in each case, even where the new
        // header itself was accepted.
        EXPECT_EQ(d.width, 32);
        EXPECT_EQ(d.height, 32);
    }
}

// Chroma halves each side rounding up: (33 + 1) / 2 = 17 and (17 + 1) / 2 = 9. The planes hold
// just the picture, without the padding to whole macroblocks that the coded picture has.
TEST(Mpeg2Stream, OddSizesGiveRoundedUpChroma) {
    Mpeg2Writer w;
    put_sequence(w, 33, 17);
    put_flat_picture(w, 33, 17, 1, 90);
    auto frames = decode_all(w.bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 33);
    EXPECT_EQ(frames[0].height, 17);
    EXPECT_EQ(frames[0].y.size(), 33u * 17);
    EXPECT_EQ(frames[0].cb.size(), 17u * 9);
    EXPECT_EQ(frames[0].cr.size(), 17u * 9);
    EXPECT_FALSE(frames[0].deinterlaced);
}

TEST(Mpeg2Stream, PopOnAnEmptyQueueLeavesTheFrame) {
    Mpeg2Decoder d;
    Frame f;
    f.width = 7;
    f.y = {1, 2, 3};
    f.pts = 99;
    EXPECT_FALSE(d.pop(f));
    EXPECT_EQ(f.width, 7);
    EXPECT_EQ(f.y, (Bytes{1, 2, 3}));
    EXPECT_EQ(f.pts, 99);
}

TEST(Mpeg2Stream, PoppedFramesAreRecycledUpToFour) {
    Mpeg2Writer w;
    put_sequence(w, 16, 16);
    for (int i = 0; i < 3; ++i) put_flat_picture(w, 16, 16, 1, 20 + 10 * i);
    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    Frame f;
    // A buffer far larger than a 16x16 frame needs. Shrinking a vector keeps its storage, so the
    // same address can be recognised after the decoder has reused it for 256 samples.
    f.y.assign(1 << 16, 5);
    const std::uint8_t* buffer = f.y.data();
    ASSERT_TRUE(d.pop(f));
    EXPECT_EQ(d.pooled_frames(), 1u);
    d.flush();
    Frame g;
    ASSERT_TRUE(d.pop(g));
    // The flush outputs picture 30, which takes the pooled buffer. The pop of g then hands that
    // buffer back to the test.
    EXPECT_EQ(g.y.data(), buffer);
    EXPECT_EQ(g.y.size(), 256u);

    Mpeg2Writer many;
    put_sequence(many, 16, 16);
    for (int i = 0; i < 8; ++i) put_flat_picture(many, 16, 16, 1, 20 + 10 * i);
    Mpeg2Decoder e;
    e.push(many.bytes.data(), many.bytes.size(), -1);
    e.flush();
    // The flush has already queued all eight frames, so nothing draws from the pool during these
    // pops. The count runs 1, 2, 3, 4 and then stays at 4.
    for (int i = 0; i < 6; ++i) {
        Frame h;
        h.y.assign(8, 1);
        ASSERT_TRUE(e.pop(h));
        EXPECT_EQ(e.pooled_frames(), std::min<std::size_t>(i + 1, 4));
    }
}

} // namespace
