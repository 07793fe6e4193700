// The bit-packed pad recorder: its code against hand-made bit strings, its store layouts,
// short and full stores, round trips of frame sequences, and an outside coder and decoder
// in python3.

#include "engine/base/bytes.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_pad_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using kelv::test::raw_pads;

// Builds the 16 byte frame by hand: three single bytes at 0 to 2, then six little-endian words at
// 4 to 14. Byte 3 stays zero. The word arguments after the steering default to zero, so a case
// spells out only what it sets.
RawPad raw(std::uint8_t present, std::uint8_t kind, std::uint8_t shift, std::int16_t steer, std::uint16_t word6 = 0,
           std::uint16_t cross = 0, std::uint16_t square = 0, std::uint16_t triangle = 0, std::uint16_t circle = 0) {
    RawPad r{};
    r[0] = present;
    r[1] = kind;
    r[2] = shift;
    // The cast keeps the bit pattern, so -16 is stored as F0 FF and the recorder can read it back
    // as a signed word.
    torv::put_le16_at(r, 4, static_cast<std::uint16_t>(steer));
    torv::put_le16_at(r, 6, word6);
    torv::put_le16_at(r, 8, cross);
    torv::put_le16_at(r, 10, square);
    torv::put_le16_at(r, 12, triangle);
    torv::put_le16_at(r, 14, circle);
    return r;
}

// A frame where only the steering word is set, which keeps the other eight fields out of the code.
RawPad steer(std::int16_t s) { return raw(0, 0, 0, s); }

// The code written so far, as 0s and 1s.
std::string code_bits(const std::vector<std::uint8_t>& store, const ControlRecorder& r) {
    // The bit count is the whole bytes between start and pos, plus the bits already used in the
    // byte at pos. Bits fill each byte from the top, so bit 0 of the code is the 0x80 bit of the
    // first byte.
    std::string s;
    const std::uint32_t total = (r.pos - r.start) * 8 + r.bits;
    for (std::uint32_t i = 0; i < total; ++i) s += ((store[r.start + i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
}

// Expected strings carry spaces to set the separate codes apart for the reader; they have to go
// before the comparison with code_bits.
std::string no_spaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

// A recorder at the start of a pool store, ready to write or read. The rewind is required, since
// bind alone moves no position and opens nothing. With the header at 0, the code starts at byte 8.
ControlRecorder pool_recorder() {
    ControlRecorder r;
    r.bind(0, kPadPoolCapacity);
    r.rewind();
    return r;
}

// Used mostly on the header: the word at its offset 0 is the frame count, the word at offset 4 the
// length in bytes.
std::uint32_t u32_at(const std::vector<std::uint8_t>& store, std::size_t at) { return torv::rd32(store, at); }

// Keeps the recorder next to its store, because pos and bits after the close tell where the code
// ended, finer than the byte length in the header.
struct Recording {
    std::vector<std::uint8_t> store;
    ControlRecorder recorder;
};

// Writes all the frames and closes, which adds the last run code, the end code and the header. A
// smaller store_bytes gives a store that cannot hold the recording; the recorder must then drop
// what does not fit.
Recording record(const std::vector<RawPad>& frames, std::size_t store_bytes = kPadPoolBytes) {
    Recording rec{std::vector<std::uint8_t>(store_bytes), pool_recorder()};
    for (const auto& f : frames) rec.recorder.write(rec.store, f);
    rec.recorder.close(rec.store);
    return rec;
}

// What a reader gives for each of `count` reads after a rewind.
std::vector<RawPad> play(const std::vector<std::uint8_t>& store, std::size_t count, std::uint32_t header = 0) {
    // A fresh recorder each time, so nothing but the store and the header position carries over
    // from the writing side.
    ControlRecorder r;
    r.bind(header, kPadPoolCapacity);
    r.rewind();
    std::vector<RawPad> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(r.read(store));
    return out;
}

// The smallest full example. The code 01010 is the bits 0101 0000 in its byte, 0x50. The length is
// 8, the header alone, because five bits have not filled a byte and a partly filled last byte is
// not counted.
TEST(ThirdPadRecorder, ThreeZeroFramesAndTheWorkedBytes) {
    auto rec = record({RawPad{}, RawPad{}, RawPad{}});
    EXPECT_EQ(u32_at(rec.store, 0), 3u);
    EXPECT_EQ(u32_at(rec.store, 4), 8u);
    EXPECT_EQ(rec.store[8], 0x50);
    EXPECT_EQ(rec.store[9], 0);
    EXPECT_EQ(code_bits(rec.store, rec.recorder), "01010");
    EXPECT_EQ(rec.recorder.header_frames(rec.store), 3u);
}

// Two codes make up every string. A count n is k ones, a zero and the low k bits of n, where 2^k
// is its top bit: 3 is 101, 5 is 11001. A difference is a 3 bit class, a sign bit and an offset;
// class c has 2c+1 offset bits, and the classes start at 0, 2, 10, 42, 170, 682, 2730 and 10922.
// So 15 is 010 0 00101.
TEST(ThirdPadRecorder, CodesAgainstHandMadeBits) {
    struct Case {
        const char* name;
        std::vector<RawPad> frames;
        const char* bits; // after the close
    };
    // A changed frame is the count code of its field mask plus one, then a difference per set bit.
    // Steering alone is mask 2, coded as 3, or 101. Before the next change comes the run, the
    // number of frames since the last one, itself included. The close adds the last run and a
    // single 0. The single-field cases fix the mask bits: word 6 is bit 0, steering 1, cross 2,
    // square 3, shift 4, circle 5, triangle 6, kind 7, present 8. The differences follow in byte
    // order, not in mask order.
    const Case cases[] = {
        {"zero frames", {RawPad{}, RawPad{}, RawPad{}}, "0 101 0"},
        {"one zero frame", {RawPad{}}, "0 0 0"},
        // 15 = class 2 + 5; 14 is a difference of -1, class 0 + 1
        {"steer 15 is not predicted", {steer(15), steer(15), steer(14)}, "101 010 0 00101  100 101 000 1 1  0 0"},
        // 100 = class 3 + 58; the prediction 200 misses 110 by -90 = -(42 + 48)
        {"a steady ramp costs nothing", {steer(100), steer(110), steer(120), steer(130)},
         "101 011 0 0111010  0 101 011 1 0110000  101 0"},
        {"steer -16 is predicted", {steer(-16), steer(-32), steer(-48)}, "101 010 1 00110  101 0"},
        {"every field in coding order", {raw(1, 2, 255, 4096, 3, 10, 42, 170, 10922)},
         "111111111 0 000000000"
         " 000 0 1  001 0 000  000 1 1  110 0 0010101010110  001 0 001  010 0 00000  011 0 0000000"
         "  100 0 000000000  111 0 000000000000000  0 0"},
        {"triangle alone", {raw(0, 0, 0, 0, 0, 0, 0, 2)}, "111111 0 000001 001 0 000  0 0"},
        {"circle alone", {raw(0, 0, 0, 0, 0, 0, 0, 0, 2)}, "11111 0 00001 001 0 000  0 0"},
        {"square alone", {raw(0, 0, 0, 0, 0, 0, 2)}, "111 0 001 001 0 000  0 0"},
        {"cross alone", {raw(0, 0, 0, 0, 0, 2)}, "11 0 01 001 0 000  0 0"},
        {"the uncarried word alone", {raw(0, 0, 0, 0, 2)}, "1 0 0 001 0 000  0 0"},
        {"shift alone", {raw(0, 0, 1, 0)}, "1111 0 0001 000 0 1  0 0"},
        {"kind alone", {raw(0, 1, 0, 0)}, "1111111 0 0000001 000 0 1  0 0"},
        // back and forth: 4096 then -4096 is -8192 = -(2730 + 5462)
        {"full lock to full lock", {raw(0, 0, 0, 4096), raw(0, 0, 0, -4096)},
         "101 110 0 0010101010110  0 101 110 1 1010101010110  0 0"},
        // shift 1 then 255 (-1): a signed byte difference of -2
        {"shift up then down", {raw(0, 0, 1, 0), raw(0, 0, 255, 0)}, "1111 0 0001 000 0 1  0 1111 0 0001 001 1 000  0 0"},
        {"present 255 back to 0", {raw(255, 0, 0, 0), raw(0, 0, 0, 0)},
         "11111111 0 00000001 100 0 001010101  0 11111111 0 00000001 100 1 001010101  0 0"},
    };
    for (const auto& c : cases) {
        auto rec = record(c.frames);
        EXPECT_EQ(code_bits(rec.store, rec.recorder), no_spaces(c.bits)) << c.name;
        EXPECT_EQ(u32_at(rec.store, 0), c.frames.size()) << c.name;
        // pos less start counts full code bytes only; the 8 is the header, which the stored length
        // includes.
        EXPECT_EQ(u32_at(rec.store, 4), rec.recorder.pos - rec.recorder.start + 8) << c.name;
    }
}

// A frame that matches its prediction only raises the run counter, and the run is coded when a
// different frame arrives or the recorder closes. The frames here leave the steering at zero,
// since a steady value of 16 or more would be predicted to go on moving and would not count as a
// repeat.
TEST(ThirdPadRecorder, RepeatsCostNothingUntilTheNextChange) {
    std::vector<std::uint8_t> store(4096);
    auto r = pool_recorder();
    // The write position in bits, so that growth inside one byte is seen too.
    const auto at = [&] { return r.pos * 8 + r.bits; };
    r.write(store, raw(2, 0, 0, 0, 0, 900));
    const auto after_first = at();
    EXPECT_GT(after_first, r.start * 8);
    for (int i = 0; i < 50; ++i) {
        r.write(store, raw(2, 0, 0, 0, 0, 900));
        ASSERT_EQ(at(), after_first);
    }
    // The run counts the frame that started it: 1 + 50 = 51.
    EXPECT_EQ(r.run, 51u);
    EXPECT_EQ(r.frames, 51u);
    r.write(store, raw(2, 0, 0, 0, 0, 900, 9));
    // G(51) is 11111 0 10011, then the frame
    EXPECT_EQ(code_bits(store, r).substr(after_first - r.start * 8, 11), "11111010011");
    // The changed frame opens a new run and is its first member.
    EXPECT_EQ(r.run, 1u);
}

// Nothing may be held back in the recorder: the 12 bits of this frame are in the store straight
// after the write, the last four in the upper half of the second byte. The run code is still owed,
// and the header is filled in by the close.
TEST(ThirdPadRecorder, StoreHoldsTheCodeAfterEveryWrite) {
    std::vector<std::uint8_t> store(4096, 0);
    auto r = pool_recorder();
    r.write(store, steer(15));
    // 101 010 0 00101: the second byte holds its first four bits already
    EXPECT_EQ(store[8], 0xA8);
    EXPECT_EQ(store[9], 0x50);
    EXPECT_EQ(u32_at(store, 0), 0u) << "the header waits for the close";
}

// The last frame of a recording is never given back. The read that reaches the stored count
// returns the zero frame and closes the reader, so N frames play as N - 1 frames and then zeros.
// With N = 1 the very first read does so, and steer(900) is not seen.
TEST(ThirdPadRecorder, OneFrameReadsTheZeroFrameAndCloses) {
    auto rec = record({steer(900)});
    auto r = pool_recorder();
    EXPECT_EQ(r.read(rec.store), RawPad{});
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.read(rec.store), RawPad{});
}

// A close with nothing recorded must not overwrite what the store already held. The 0xAB filling
// shows any stray byte, which a zeroed store would hide.
TEST(ThirdPadRecorder, CloseWithoutAFrameLeavesTheHeader) {
    std::vector<std::uint8_t> store(64, 0xAB);
    auto r = pool_recorder();
    r.close(store);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(store, std::vector<std::uint8_t>(64, 0xAB));
    r.write(store, steer(50));
    EXPECT_EQ(store, std::vector<std::uint8_t>(64, 0xAB)) << "a closed recorder writes nothing";
    EXPECT_EQ(r.ref, steer(50)) << "but keeps the frame";
}

// Closing from outside differs from running out: the reader then repeats the frame it gave last,
// here 300, instead of the zero frame, and its frame counter stands still.
TEST(ThirdPadRecorder, ClosedReaderKeepsItsLastFrame) {
    auto rec = record({steer(300), steer(-300), raw(0, 0, 1, 0), RawPad{}});
    auto r = pool_recorder();
    EXPECT_EQ(r.read(rec.store), steer(300));
    r.closed = true;
    EXPECT_EQ(r.read(rec.store), steer(300));
    EXPECT_EQ(r.frames, 1u);
}

// Without a bind there is no place to record to, so rewind leaves the recorder closed, and neither
// write, close nor seek may touch the store. A read gives back the frame last handed to write. The
// loop runs twice to show that a second rewind does not open it either.
TEST(ThirdPadRecorder, UnboundRecorderIsClosedByEveryRewind) {
    std::vector<std::uint8_t> store(256, 0x11);
    ControlRecorder r;
    for (int i = 0; i < 2; ++i) {
        r.rewind();
        EXPECT_TRUE(r.closed);
        r.write(store, steer(400));
        r.close(store);
        EXPECT_EQ(store, std::vector<std::uint8_t>(256, 0x11));
        EXPECT_EQ(r.read(store), steer(400));
        r.seek(store, 5, false);
        EXPECT_TRUE(r.closed);
    }
    // bind only sets the place. The closed flag from the earlier rewind stands until the next one,
    // which opens the recorder at 16 + 8 = 24, past the header.
    r.bind(16, 200);
    EXPECT_TRUE(r.closed) << "binding does not rewind";
    r.rewind();
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(r.pos, 24u);
}

// The span passed in may be shorter than the bound capacity. Each byte is checked against the span
// by itself, so what fits is identical to the full recording and the rest is dropped, while
// positions advance as if everything had been stored.
TEST(ThirdPadRecorder, ShortSpanDropsWritesAndReadsZeros) {
    const auto frames = raw_pads(kelv::test::third_random_pads(7, 400));
    const auto full = record(frames);
    const std::size_t length = u32_at(full.store, 4);
    ASSERT_GT(length, 100u);
    // The cuts fall before the header, inside its count word, inside its length word, after one
    // byte of code, halfway and one byte short.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{9}, length / 2, length - 1}) {
        auto rec = record(frames, cut);
        ASSERT_EQ(rec.store.size(), cut);
        EXPECT_TRUE(std::equal(rec.store.begin(), rec.store.end(), full.store.begin())) << cut;
        EXPECT_EQ(rec.recorder.pos, full.recorder.pos) << "the recorder counts on past the span";
    }
    // A reader of the cut code: the first frames come back, the rest of the bits read 0.
    std::vector<std::uint8_t> cut(full.store.begin(), full.store.begin() + static_cast<long>(length / 2));
    // The header survives this cut and still claims all 400 frames, so the reader goes on past the
    // bytes it has.
    const auto back = play(cut, frames.size() + 10);
    std::size_t same = 0;
    while (same < back.size() && back[same] == frames[same]) ++same;
    EXPECT_GT(same, 10u);
    // An uncut recording would match for frames.size() - 1 reads, so a smaller number shows that
    // the cut was felt.
    EXPECT_LT(same, frames.size() - 1);
    EXPECT_EQ(back.back(), RawPad{});
    // A span ending inside the header: the code reads as zeros.
    std::vector<std::uint8_t> two(full.store.begin(), full.store.begin() + 2);
    EXPECT_EQ(play(two, 3), std::vector<RawPad>(3, RawPad{}));
}

TEST(ThirdPadRecorder, EndlessCountCodeEndsThePlayback) {
    // All ones: a count code with no end within 32 bits. The reader stops at once, whatever
    // frame count the header claims.
    std::vector<std::uint8_t> store(kPadPoolBytes, 0xFF);
    auto r = pool_recorder();
    EXPECT_EQ(r.read(store), RawPad{});
    EXPECT_TRUE(r.closed);
    // 32 bits are 4 bytes, counted from the code start at 8.
    EXPECT_EQ(r.pos, 12u) << "it read 32 ones and no more";
    // 31 ones, a zero and 31 zeros is the longest count there is: the mask 2^31 - 1 names all
    // nine fields, each then a zero difference in 5 bits, and a run code of one bit: 109 bits.
    std::vector<std::uint8_t> longest(64, 0);
    // The header must claim more than one frame, or the first read would be the last one and would
    // close the reader.
    torv::put_le32_at(longest, 0, 100);
    for (int i = 0; i < 31; ++i) longest[8 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    auto l = pool_recorder();
    EXPECT_EQ(l.read(longest), RawPad{});
    EXPECT_FALSE(l.closed);
    // 63 bits of mask code, 9 times 5 bits of differences and 1 bit of run code.
    EXPECT_EQ((l.pos - l.start) * 8 + l.bits, 109u);
}

// A recorder that runs out of room closes itself and writes a valid header, so the part recorded
// so far can still be played. The place starts at 100 in a larger store, which makes writes beyond
// it visible.
TEST(ThirdPadRecorder, FullPlaceClosesByItself) {
    std::vector<std::uint8_t> store(1000, 0);
    ControlRecorder r;
    r.bind(100, 200);
    r.rewind();
    const auto frames = raw_pads(kelv::test::third_random_pads(3, 3000));
    std::size_t written = 0;
    while (!r.closed && written < frames.size()) r.write(store, frames[written++]);
    ASSERT_TRUE(r.closed);
    EXPECT_LT(written, frames.size());
    const std::uint32_t length = u32_at(store, 104);
    // The frame whose write caused the close is counted as well.
    EXPECT_EQ(u32_at(store, 100), written);
    // The length lies between 144 and 200: the recorder stops while up to 64 bytes are left, so
    // that a last frame and the closing codes still fit within the capacity.
    EXPECT_GE(length - 8 + 64, 200u);
    EXPECT_LE(length, 200u);
    // Capacity is counted from the header, so the place ends at 100 + 200 = 300.
    EXPECT_TRUE(std::all_of(store.begin() + 300, store.end(), [](std::uint8_t b) { return b == 0; }));
    const auto before = store;
    for (std::size_t i = written; i < frames.size(); ++i) r.write(store, frames[i]);
    r.close(store);
    EXPECT_EQ(store, before) << "writes after the close change nothing";
    const auto back = play(store, written + 3, 100);
    // As in any recording the last counted frame, index written - 1, reads as the zero frame;
    // every frame before it must come back exactly.
    for (std::size_t i = 0; i + 1 < written; ++i) ASSERT_EQ(back[i], frames[i]) << i;
    for (std::size_t i = written - 1; i < back.size(); ++i) EXPECT_EQ(back[i], RawPad{});
}

// Checks the count in the header, all frames but the last, and then zeros for the last and for the
// five reads past the end.
void expect_round_trip(const std::vector<RawPad>& frames, const char* name) {
    const auto rec = record(frames);
    ASSERT_EQ(u32_at(rec.store, 0), frames.size()) << name;
    const auto back = play(rec.store, frames.size() + 5);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(back[i], frames[i]) << name << " frame " << i;
    for (std::size_t i = frames.size() - 1; i < back.size(); ++i) ASSERT_EQ(back[i], RawPad{}) << name << " past the end " << i;
}

TEST(ThirdPadRecorder, RoundTripsFrameSequences) {
    const auto sweep = kelv::test::third_steering_sweep(3600);
    int left = 0, right = 0;
    // Makes sure that the sweep reaches hard steering on both sides; a sequence that stayed near
    // zero would pass without using the wide difference classes or the steering prediction.
    for (const auto& f : sweep) left += f.steer > 3000, right += f.steer < -3000;
    ASSERT_GT(left, 100) << "the sweep steers left";
    ASSERT_GT(right, 100) << "and right";
    expect_round_trip(raw_pads(sweep), "steering sweep");
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const auto frames = raw_pads(kelv::test::third_random_pads(seed, 50 + seed * 37));
        expect_round_trip(frames, ("random " + std::to_string(seed)).c_str());
    }
    // The fixed seed gives the same frames on every run.
    std::mt19937 rng(151);
    std::vector<RawPad> wild;
    for (int i = 0; i < 2000; ++i) {
        ThirdPadFrame f;
        f.present = static_cast<std::uint8_t>(rng());
        f.steer_kind = static_cast<std::uint8_t>(rng());
        f.shift = static_cast<std::uint8_t>(rng());
        // Steering runs from -4096 to 4096 and the button words from 0 to 4096. The largest miss
        // is then 8192, for steering, which the code can hold, so no clamping disturbs an exact
        // round trip.
        f.steer = static_cast<std::int16_t>(static_cast<int>(rng() % 8193) - 4096);
        f.cross = static_cast<std::uint16_t>(rng() % 4097);
        f.square = static_cast<std::uint16_t>(rng() % 4097);
        f.triangle = static_cast<std::uint16_t>(rng() % 4097);
        f.circle = static_cast<std::uint16_t>(rng() % 4097);
        wild.push_back(raw_pad(f));
    }
    expect_round_trip(wild, "every field at random");
}

// With the last argument false, seek starts over from the beginning; with true it goes on from
// where the reader is. After skipping n frames the next read must equal read number n + 1 of a
// plain playback.
TEST(ThirdPadRecorder, SeekEqualsReading) {
    const auto frames = raw_pads(kelv::test::third_random_pads(99, 600));
    const auto rec = record(frames);
    // Of 600 frames, index 598 is the last that comes back, 599 is the counted one that reads as
    // zeros, and 700 lies past the end.
    for (const std::uint32_t n : {0u, 1u, 5u, 137u, 598u, 599u, 700u}) {
        ControlRecorder r;
        r.bind(0, kPadPoolCapacity);
        r.rewind();
        // This read moves the reader off the start, so the seek below passes only if it really
        // starts over.
        r.read(rec.store);
        r.seek(rec.store, n, false);
        const RawPad got = r.read(rec.store);
        EXPECT_EQ(got, play(rec.store, n + 1).back()) << n;
        ControlRecorder kept;
        kept.bind(0, kPadPoolCapacity);
        kept.rewind();
        kept.seek(rec.store, 10, true);
        // The two kept seeks add up: 10 + n frames are skipped, and the read is number n + 11.
        kept.seek(rec.store, n, true);
        EXPECT_EQ(kept.read(rec.store), play(rec.store, n + 11).back()) << n << " kept";
    }
}

// A count from a saved snapshot can be any word: past the end the seek stops at once.
TEST(ThirdPadRecorder, SeekPastTheEndStopsWhereTheRecordingCloses) {
    const auto frames = raw_pads(kelv::test::third_random_pads(7, 60));
    const auto rec = record(frames);
    ControlRecorder far;
    far.bind(0, kPadPoolCapacity);
    // No rewind comes before this, as a seek with false does its own. Both seeks go past the 60
    // recorded frames, so they must end in the same state; a loop that ran the full count would
    // take over four billion steps.
    far.seek(rec.store, 0xFFFFFFFFu, false);
    ControlRecorder near;
    near.bind(0, kPadPoolCapacity);
    near.seek(rec.store, 100, false);
    EXPECT_TRUE(far.closed);
    EXPECT_EQ(far.frames, near.frames);
    EXPECT_EQ(far.read(rec.store), near.read(rec.store));
}

TEST(ThirdPadRecorder, OverlargeDifferencesAreClamped) {
    // Cross from 30000 to -30000 (as signed words) is a difference of -60000.
    const std::vector<RawPad> frames = {raw(0, 0, 0, 0, 0, 30000), raw(0, 0, 0, 0, 0, 35536), raw(0, 0, 0, 0, 0, 35536),
                                        raw(0, 0, 0, 0, 0xFFFF, 0), RawPad{}};
    // The zero frame at the end of the list is only there to be the last one, which playback does
    // not return.
    const auto rec = record(frames);
    const auto back = play(rec.store, 4);
    EXPECT_EQ(back[0], frames[0]);
    // 35536 is -30000 as a signed word. The widest class starts at 10922 and has 15 offset bits,
    // so a difference ends at 43689 and the reader arrives at 30000 - 43689 = -13689. The writer
    // must keep that same value as its reference: the third frame then needs only -16311, which
    // fits, and both sides agree again.
    EXPECT_EQ(back[1], raw(0, 0, 0, 0, 0, static_cast<std::uint16_t>(30000 - kPadLargestDifference)));
    EXPECT_EQ(back[2], frames[2]) << "the next frame is coded against the clamped one";
    EXPECT_EQ(back[3], frames[3]);
    // The uncarried word from 32767 to -32768 is -65535. (Steering cannot get there: its
    // prediction stays within 4096 and the word within -32768.)
    const auto word_rec = record({raw(0, 0, 0, 0, 0x7FFF), raw(0, 0, 0, 0, 0x8000), raw(0, 0, 0, 0, 0x8000), RawPad{}});
    const auto word_back = play(word_rec.store, 3);
    EXPECT_EQ(word_back[0], raw(0, 0, 0, 0, 0x7FFF));
    // The same in word 6: 32767 - 43689 = -10922, and the next frame covers the remaining -21846.
    EXPECT_EQ(word_back[1], raw(0, 0, 0, 0, static_cast<std::uint16_t>(32767 - kPadLargestDifference)));
    EXPECT_EQ(word_back[2], raw(0, 0, 0, 0, 0x8000));
}

// Slots are 32768 bytes apart. The header sits 6912 bytes into its slot, or 6916 in the later
// layout, and the capacity shrinks by the same 4 bytes: 32768 - 8 - 6912 = 25848 against 25844.
TEST(ThirdPadRecorder, StoreLayouts) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        bool later;
        bool pool;
        std::uint32_t slot;
        std::uint32_t base, header, capacity;
    };
    // The pool cases show that the mode decides, not the call alone: in mode 0 bind_pool uses the
    // whole pool from offset 0 and leaves base at 1234, while in a slot mode it sets up slot 0 as
    // bind_store would.
    const Case cases[] = {
        {"slot 2, later", 2, true, false, 2, 65536, 72452, 25844},
        {"slot 2", 2, false, false, 2, 65536, 72448, 25848},
        {"slot 0", 1, false, false, 0, 0, 6912, 25848},
        {"slot 3, later", 3, true, false, 3, 98304, 105220, 25844},
        {"pool", 0, false, true, 0, 1234, 0, 131064},
        {"pool, later", 0, true, true, 0, 1234, 0, 131064},
        {"pool in a slot mode", 2, false, true, 0, 0, 6912, 25848},
        {"pool in a slot mode, later", 1, true, true, 0, 0, 6916, 25844},
    };
    for (const auto& c : cases) {
        ControlManager m;
        m.mode = c.mode;
        m.later = c.later;
        m.base = 1234;
        // A marker value that has to survive the binding.
        m.recorder.pos = 77;
        if (c.pool) m.bind_pool(5);
        else m.bind_store(c.slot);
        EXPECT_EQ(m.base, c.base) << c.name;
        EXPECT_EQ(m.recorder.header, c.header) << c.name;
        EXPECT_EQ(m.recorder.start, c.header + 8) << c.name;
        EXPECT_EQ(m.recorder.capacity, c.capacity) << c.name;
        EXPECT_TRUE(m.recorder.bound) << c.name;
        EXPECT_EQ(m.recorder.pos, 77u) << c.name << ": binding does not rewind";
        EXPECT_EQ(m.pool, c.pool ? 5 : 0) << c.name;
        // Capacity is measured from the header, so header + capacity is the end of the place in
        // either layout.
        const std::uint32_t end = c.pool && c.mode == 0 ? kPadPoolBytes - 8 : c.base + kPadSlotBytes - 8;
        EXPECT_EQ(c.header + c.capacity, end) << c.name << ": the place ends 8 bytes before its store";
    }
}

// Restart also rewinds. In mode 1 it first goes back to slot 0 and clears the restart words; in
// mode 2 the bound slot and the words stay as they are. The owner word is left alone.
TEST(ThirdPadRecorder, RestartReturnsToSlotZeroInModeOne) {
    ControlManager m;
    m.mode = 1;
    m.later = true;
    m.owner_word = 9;
    m.bind_store(3);
    m.restart_words[0] = 4;
    m.restart_words[1] = 5;
    m.recorder.closed = true;
    m.restart();
    EXPECT_EQ(m.base, 0u);
    EXPECT_EQ(m.restart_words[0], 0u);
    EXPECT_EQ(m.restart_words[1], 0u);
    EXPECT_EQ(m.owner_word, 9u);
    EXPECT_EQ(m.recorder.header, 6916u);
    // The later header at 6916 plus its 8 bytes.
    EXPECT_EQ(m.recorder.pos, 6924u);
    EXPECT_FALSE(m.recorder.closed);

    ControlManager other;
    other.mode = 2;
    other.bind_store(3);
    other.restart_words[0] = 4;
    other.restart();
    EXPECT_EQ(other.base, 98304u);
    EXPECT_EQ(other.restart_words[0], 4u);
    EXPECT_EQ(other.recorder.pos, 98304u + 6912 + 8);
    EXPECT_FALSE(other.recorder.closed);

    ControlManager unbound;
    unbound.mode = 0;
    // Restart binds nothing in mode 0, so its rewind leaves the recorder closed.
    unbound.restart();
    EXPECT_TRUE(unbound.recorder.closed);
}

TEST(ThirdPadRecorder, SlotRecordingRoundTripsInItsSlot) {
    std::vector<std::uint8_t> store(4 * kPadSlotBytes, 0);
    const auto frames = raw_pads(kelv::test::third_steering_sweep(2400));
    ControlManager m;
    m.mode = 2;
    m.later = true;
    m.bind_store(1);
    // Needed before the first write, as bind_store does not set the position.
    m.restart();
    for (const auto& f : frames) m.recorder.write(store, f);
    m.recorder.close(store);
    EXPECT_EQ(torv::rd32(store, 32768 + 6916), frames.size());
    for (std::size_t i = 0; i < store.size(); ++i) {
        // Slot 1 starts at 32768, so its place runs from 39684 to 65528. Every other byte of the
        // four slots, including the 6916 bytes ahead of the header, must still be zero.
        if (i < 32768 + 6916 || i >= 65536 - 8) {
            ASSERT_EQ(store[i], 0) << "outside the slot's place: " << i;
        }
    }
    // The same recorder now reads: the restart puts it back at the start of slot 1, since mode 2
    // keeps the slot.
    m.restart();
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(m.recorder.read(store), frames[i]) << i;
    EXPECT_EQ(m.recorder.read(store), RawPad{});
}

// The later layout applies from release 3 on. An override of the pad recorder rule takes the place
// of the release and is held to the same limit, so 3 gives the later layout and 2 does not.
TEST(ThirdPadRecorder, LaterStoreFollowsTheRule) {
    for (int release = 0; release < 8; ++release) {
        const auto b = torv::sim::own_behaviour(static_cast<torv::sim::Program>(release));
        EXPECT_EQ(later_store(b), release >= 3) << release;
    }
    auto b = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    b.overrides[static_cast<std::size_t>(torv::sim::Rule::pad_recorder)] = 3;
    EXPECT_TRUE(later_store(b));
    b = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
    b.overrides[static_cast<std::size_t>(torv::sim::Rule::pad_recorder)] = 2;
    EXPECT_FALSE(later_store(b));
    // The pad recorder override is still 2 here, so only a mix-up of the two rules could turn the
    // answer.
    b.overrides[static_cast<std::size_t>(torv::sim::Rule::soft_doubles)] = 7;
    EXPECT_FALSE(later_store(b)) << "another rule's override does not count";
}

// ---- the outside coder and decoder ----

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

// Takes the digits in pairs; an odd digit at the end is left out.
std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives an empty string when the environment variable is not set, which the callers assert against
// before they build a command.
std::string script(const char* name) {
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    return here ? (std::filesystem::path(here) / name).string() : std::string();
}

// Both outside checks use the same recordings: long ones for breadth, a short ramp for the
// steering prediction and its limit at 16, and a lone frame, where the last frame is also the
// first.
std::vector<std::pair<std::string, std::vector<RawPad>>> outside_recordings() {
    std::vector<std::pair<std::string, std::vector<RawPad>>> out;
    out.emplace_back("sweep", raw_pads(kelv::test::third_steering_sweep(1500)));
    out.emplace_back("random", raw_pads(kelv::test::third_random_pads(5, 900)));
    out.emplace_back("ramp", std::vector<RawPad>{steer(100), steer(110), steer(120), steer(130), steer(15), steer(15), steer(14)});
    out.emplace_back("one", std::vector<RawPad>{steer(-4096)});
    return out;
}

TEST(ThirdPadRecorder, OutsideDecoderAgrees) {
    if (!kelv::test::require_program("python3")) return;
    ASSERT_FALSE(script("pad_decode_check.py").empty());
    kelv::test::TempDir dir;
    std::ostringstream out;
    for (const auto& [name, frames] : outside_recordings()) {
        const auto rec = record(frames);
        ASSERT_EQ(u32_at(rec.store, 0), frames.size());
        // One byte more than the stored length, because the length leaves out a partly filled last
        // byte and the end code may sit there.
        out << "recording " << name << " " << hex(std::span(rec.store).first(u32_at(rec.store, 4) + 1)) << "\n";
        // All frames are listed, including the last one, which a playback would not return.
        for (const auto& f : frames) out << "frame " << hex(f) << "\n";
    }
    kelv::test::write_file(dir / "recordings.txt", out.str());
    EXPECT_EQ(kelv::test::run_command("python3 '" + script("pad_decode_check.py") + "' '" + (dir / "recordings.txt").string() + "'"), 0);
}

TEST(ThirdPadRecorder, OutsideCoderReadsBack) {
    if (!kelv::test::require_program("python3")) return;
    ASSERT_FALSE(script("pad_encode.py").empty());
    kelv::test::TempDir dir;
    for (const auto& [name, frames] : outside_recordings()) {
        std::ostringstream in;
        for (const auto& f : frames) in << hex(f) << "\n";
        kelv::test::write_file(dir / "frames.txt", in.str());
        ASSERT_EQ(kelv::test::run_command("python3 '" + script("pad_encode.py") + "' '" + (dir / "frames.txt").string() + "' '" +
                                          (dir / "code.txt").string() + "'"),
                  0)
            << name;
        std::ifstream code(dir / "code.txt");
        std::string text;
        code >> text;
        const auto bytes = unhex(text);
        auto store = bytes;
        // The outside code is only as long as it needs to be; growing it to the pool size adds
        // zeros behind it.
        store.resize(kPadPoolBytes);
        const auto back = play(store, frames.size() + 2);
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(back[i], frames[i]) << name << " frame " << i;
        EXPECT_EQ(back[frames.size()], RawPad{}) << name;
        // The two coders agree byte for byte on the counted code.
        const auto ours = record(frames);
        // The counted part is the header and the full code bytes. The outside coder may give more,
        // such as the partly filled last byte, so its size is only checked to be at least this.
        const std::size_t counted = u32_at(ours.store, 4);
        ASSERT_GE(bytes.size(), counted) << name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(counted), ours.store.begin())) << name;
    }
}

} // namespace
