/*
 * Checks MPEG-2 slice decoding from hand-written bits: macroblock syntax, coefficient
 * reconstruction, motion prediction and the bit window. SliceBench sets up a picture state without
 * headers, so a test can call decode_slice, a block parser or predict directly and then inspect
 * the stores or the coefficient block. The error table is used twice, once on the bench for the
 * exact message and once through push, flush and pop for recovery. Expected values are worked out
 * in the tests from the format's arithmetic. Writers and decoder keep separate DC predictors,
 * which must start equal for a block to decode to the intended value.
 */
#include "engine/video/mpeg2_decoder.h"
#include "engine/video/mpeg2_impl.h"
#include "tests/support/format_error.h"
#include "tests/support/mpeg2_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using kelv::test::BitWriter;
using kelv::test::error_of;
using kelv::test::Mpeg2DcState;
using kelv::test::Mpeg2PictureCoding;
using kelv::test::Mpeg2Writer;
using torv::video::Frame;
using torv::video::Mpeg2Decoder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An intra macroblock of flat luma in slice syntax: increment, type, blocks.
void put_flat_intra(BitWriter& b, int type, int luma, Mpeg2DcState& dc, bool dct_type = false,
                    int increment = 1) {
    kelv::test::put_address_increment(b, increment);
    b.put_code(type == 1 ? "1" : "00011");
    // The flag says whether the DCT type bit is present, not its value: the bit written is 0,
    // frame DCT. It must be present exactly when the picture has frame_pred_frame_dct off, or the
    // bits after it are read out of step.
    if (dct_type) b.put(0, 1);
    kelv::test::Mpeg2Block block;
    block.dc = luma;
    // DC is coded as a difference from dc, which the writer updates. For flat luma the first block
    // carries the whole change and the next three carry zero.
    for (int k = 0; k < 4; ++k) kelv::test::put_intra_block(b, 0, block, dc, false);
    block.dc = 128;
    // Blocks 4 and 5 map to components 1 and 2, Cb and Cr, each with its own DC predictor.
    for (int k = 4; k < 6; ++k) kelv::test::put_intra_block(b, k - 3, block, dc, false);
}

// The slice layer on its own: a picture state set directly, slices decoded into store 0
// with stores 1 (latest) and 2 (older) as references.
class SliceBench {
public:
    // Store 0 is made current last, so it is the one that slices and predictions write to, while 1
    // and 2 stay as references. The f_code value goes into every entry, so one number covers both
    // directions and both axes.
    SliceBench(int width, int height, int type, bool frame_pred = true, int f_code = 1) : m(d.internals()) {
        m.set_size(width, height, true);
        m.picture_coding_type = type;
        for (auto& row : m.f_code)
            for (int& f : row) f = f_code;
        m.frame_pred_frame_dct = frame_pred;
        m.make_current(2);
        m.make_current(1);
        m.make_current(0);
        m.latest = 1;
        m.older = 2;
    }
    // The payload is followed by kPayloadMargin zero bytes, but the size passed excludes them. The
    // reader can then look ahead past the end inside the buffer while still knowing where the
    // slice stops. Code 1 is the top macroblock row.
    void decode(int code, const BitWriter& body) {
        Bytes bytes = body.bytes();
        const std::size_t size = bytes.size();
        bytes.resize(size + torv::video::kPayloadMargin, 0);
        m.decode_slice(code, bytes.data(), size);
    }
    // Returns the message of the format error that decoding raises.
    std::string error(int code, const BitWriter& body) {
        return error_of([&] { decode(code, body); });
    }
    int luma(int x, int y, int store = 0) const {
        const auto& s = m.stores[static_cast<std::size_t>(store)];
        return s.y[static_cast<std::size_t>(y * s.width + x)];
    }

    // The decoder must be declared before the reference: members are initialised in declaration
    // order, and m is bound to the decoder's internals.
    Mpeg2Decoder d;
    Mpeg2Decoder::Impl& m;
};

struct ErrorCase {
    const char* name;
    int type;
    bool frame_pred;
    int f_code;
    int slice_code;
    std::function<void(BitWriter&)> body;
    const char* error;
    bool wrote_first; // the slice's first macroblock (luma 150) was decoded before the error
};

// googletest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Writes a valid first macroblock of luma 150. A test can then tell from that value whether
// decoding got past it before the error.
void good_start(BitWriter& b, int type, bool dct_type = false) {
    kelv::test::put_slice_header(b, 4);
    Mpeg2DcState dc;
    put_flat_intra(b, type, 150, dc, dct_type);
}

// Spaces in the code strings separate syntax elements. In "1 1 100 10" they are address increment
// 1, intra type, luma DC size 0 and end of block. An increment of 011 means 2, which skips one
// macroblock. Slice code 3 names row 2, while a 32-line picture has rows 0 and 1.
const std::vector<ErrorCase>& error_cases() {
    static const std::vector<ErrorCase> cases = {
        {"invalid_vlc", 1, true, 15, 1, [](BitWriter& b) { good_start(b, 1); b.put_code("1 00 1111"); },
         "MPEG-2: invalid VLC", true},
        {"slice_below_picture", 1, true, 15, 3, [](BitWriter& b) { good_start(b, 1); },
         "MPEG-2: slice below picture", false},
        {"zero_quantiser_in_slice", 1, true, 15, 1,
         [](BitWriter& b) { b.put(0, 5); b.put(0, 1); b.put_code("1 1 100 10"); },
         "MPEG-2: zero quantiser_scale_code", false},
        {"zero_quantiser_in_macroblock", 1, true, 15, 1,
         [](BitWriter& b) { good_start(b, 1); b.put_code("1 01 00000 1111"); },
         "MPEG-2: zero quantiser_scale_code", true},
        {"slice_overrun", 1, true, 15, 1,
         [](BitWriter& b) {
             good_start(b, 1);
             // Macroblock stuffing is 11 bits long, so repeating it reaches a byte boundary within
             // eight rounds. With 5 bits over, one code is enough. The payload then ends right
             // after stuffing, with no zero padding to mark the slice's end, and the decoder runs
             // out of data looking for an increment.
             do b.put_code("00000001111"); while (b.bits() % 8);
         },
         "MPEG-2: slice overrun", true},
        {"macroblock_past_row_end", 1, true, 15, 1,
         [](BitWriter& b) {
             good_start(b, 1);
             Mpeg2DcState dc;
             // good_start keeps its DC state to itself, so this state is set to the 150 that the
             // decoder's predictor holds after the first macroblock. The second macroblock fills
             // the 32-pixel row and the third has no column left.
             dc.pred[0] = 150;
             put_flat_intra(b, 1, 150, dc);
             b.put_code("1 1 100 10 1111");
         },
         "MPEG-2: macroblock past row end", true},
        {"skipped_b_after_intra", 3, true, 1, 1, [](BitWriter& b) { good_start(b, 3); b.put_code("011 10 1111"); },
         "MPEG-2: skipped B macroblock after intra", true},
        {"skipped_in_i_picture", 1, true, 15, 1, [](BitWriter& b) { good_start(b, 1); b.put_code("011 1 1111"); },
         "MPEG-2: skipped macroblock in I picture", true},
        {"bad_f_code", 2, true, 10, 1, [](BitWriter& b) { good_start(b, 2); b.put_code("1 001 1 1 1111"); },
         "MPEG-2: bad f_code", true},
        {"coefficient_index_overflow", 1, true, 15, 1,
         [](BitWriter& b) {
             good_start(b, 1);
             b.put_code("1 1 100 000001");
             // After the DC at index 0, an escape with run 63 lands on 0 + 63 + 1 = 64, one past
             // the last coefficient.
             b.put(63, 6);
             b.put(1, 12);
             b.put_code("10 1111");
         },
         "MPEG-2: coefficient index overflow", true},
        {"invalid_dct_code", 1, true, 15, 1,
         [](BitWriter& b) { good_start(b, 1); b.put_code("1 1 100 0000 0000 0000 0000 1111"); },
         "MPEG-2: invalid DCT code", true},
        {"escape_level_zero", 1, true, 15, 1,
         [](BitWriter& b) {
             good_start(b, 1);
             // The escape code is followed by a 6-bit run of 0 and a 12-bit level of 0, a level
             // that the syntax forbids.
             b.put_code("1 1 100 000001 000000 000000000000 10 1111");
         },
         "MPEG-2: invalid escape level", true},
        {"field_prediction", 2, false, 1, 1,
         [](BitWriter& b) { good_start(b, 2, true); b.put_code("1 001 01 1 1 1111"); },
         "MPEG-2: field/dual-prime prediction not supported", true},
    };
    return cases;
}

class Mpeg2SliceErrors : public testing::TestWithParam<ErrorCase> {};

// Sample (8, 8) lies inside the first macroblock. It reads 150 if that macroblock was decoded
// before the error, and otherwise the 16 of a fresh store.
TEST_P(Mpeg2SliceErrors, CraftedSliceReachesItsError) {
    const ErrorCase& c = GetParam();
    SliceBench bench(32, 32, c.type, c.frame_pred, c.f_code);
    BitWriter body;
    c.body(body);
    EXPECT_EQ(bench.error(c.slice_code, body), c.error);
    EXPECT_EQ(bench.luma(8, 8), c.wrote_first ? 150 : 16);
}

// Through the stream: the bad slice (row 0) is abandoned with what it wrote, the next slice
// (row 1) decodes, and the picture is output.
TEST_P(Mpeg2SliceErrors, StreamKeepsWhatTheSliceWroteAndGoesOn) {
    const ErrorCase& c = GetParam();
    Mpeg2Writer w;
    kelv::test::put_sequence(w, 32, 32);
    w.group(true, false);
    if (c.type >= 2) kelv::test::put_flat_picture(w, 32, 32, 1, 40);
    if (c.type == 3) kelv::test::put_flat_picture(w, 32, 32, 2, 60);
    Mpeg2PictureCoding coding;
    coding.type = c.type;
    for (auto& row : coding.f_code)
        for (int& f : row) f = c.f_code;
    coding.frame_pred_frame_dct = c.frame_pred;
    w.picture(c.type);
    w.picture_coding_extension(coding);
    BitWriter bad;
    c.body(bad);
    w.slice(c.slice_code == 3 ? 3 : 1, bad);
    BitWriter good;
    // The second slice starts with a fresh DC state because the decoder resets its predictors at
    // each slice. Both macroblocks share that state, so the second one is coded as no change.
    kelv::test::put_slice_header(good, 4);
    Mpeg2DcState dc;
    put_flat_intra(good, c.type, 90, dc, !c.frame_pred);
    put_flat_intra(good, c.type, 90, dc, !c.frame_pred);
    w.slice(2, good);

    Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    d.flush();
    std::vector<Frame> frames;
    Frame f;
    while (d.pop(f)) frames.push_back(f);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.type));
    const Frame& target = frames[c.type == 1 ? 0 : 1];
    // A fresh store holds 16; a reused one (the B picture's) too, for nothing wrote it yet.
    EXPECT_EQ(target.y[8 * 32 + 8], c.wrote_first ? 150 : 16);
    EXPECT_EQ(target.y[24 * 32 + 8], 90);
    EXPECT_EQ(target.y[24 * 32 + 24], 90);
}

// The name becomes part of the test name, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Mpeg2SliceErrors, testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The escape level is 12-bit two's complement: 0x801 is 2049 - 4096 = -2047. Both 0x000 and 0x800,
// which would be -2048, are refused.
TEST(Mpeg2Slice, EscapeLevelsOfZeroLowBitsAreRefused) {
    struct Case {
        std::uint32_t bits;
        const char* error;
        int value;
    };
    const Case cases[] = {{0x000, "MPEG-2: invalid escape level", 0},
                          {0x800, "MPEG-2: invalid escape level", 0},
                          {0x7FF, "", 2047},
                          {0x801, "", -2047}};
    for (const Case& c : cases) {
        SliceBench bench(16, 16, 2);
        // With these settings level 2047 gives 4095 x 16 = 65520, far outside the range, so the
        // stored value shows the clamp: 2047 at the top and -2048 at the bottom.
        bench.m.quantiser_scale = 32;
        bench.m.non_intra_matrix.fill(16);
        BitWriter b;
        b.put_code("000001 000000");
        b.put(c.bits, 12);
        b.put_code("10");
        auto bytes = b.bytes();
        // Sixteen spare zero bytes let the reader load beyond the data, while its third argument
        // limits the payload to the real bits. Here 26 bits take 4 bytes, so the limit is 32 bits
        // in a 20-byte buffer.
        bytes.resize(bytes.size() + 16, 0);
        torv::video::BitReader r(bytes.data(), bytes.size(), (bytes.size() - 16) * 8);
        EXPECT_EQ(error_of([&] { bench.m.nonintra_block(r); }), c.error) << c.bits;
        // (2 level + 1) 16 x 32 / 32 saturates to the coefficient range.
        if (c.value != 0) {
            EXPECT_EQ(bench.m.block[0], c.value > 0 ? 2047 : -2048);
        }
    }
}

// Coefficients are pairs of zero run and level. The fields first and last are the expected block
// entries 0 and 63 after mismatch control.
struct MismatchCase {
    const char* name;
    int weight;
    std::vector<std::pair<int, int>> coefficients;
    int first, last;
};

void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class Mpeg2Mismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(Mpeg2Mismatch, EvenSumsToggleTheLastCoefficient) {
    const MismatchCase& c = GetParam();
    SliceBench bench(16, 16, 2);
    // At scale 2 a level of 1 becomes 3 x weight x 2 / 32, rounded down: weight 11 gives 2 and
    // weight 16 gives 3.
    bench.m.quantiser_scale = 2;
    bench.m.non_intra_matrix.fill(static_cast<std::uint8_t>(c.weight));
    BitWriter b;
    kelv::test::put_nonintra_block(b, c.coefficients);
    auto bytes = b.bytes();
    bytes.resize(bytes.size() + 16, 0);
    torv::video::BitReader r(bytes.data(), bytes.size(), (bytes.size() - 16) * 8);
    bench.m.nonintra_block(r);
    EXPECT_EQ(bench.m.block[0], c.first);
    EXPECT_EQ(bench.m.block[63], c.last);
}

// Run 62 after index 0 lands on index 63. Sums of 2, 3 + 3 and 3 - 3 are even, so the lowest bit
// of the last coefficient flips: 0 to 1, 3 to 2, and -3 to -4 in two's complement. The lone 3 is
// already odd and leaves it at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mpeg2Mismatch,
    testing::Values(MismatchCase{"lone_two", 11, {{0, 1}}, 2, 1},
                    MismatchCase{"odd_last_three", 16, {{0, 1}, {62, 1}}, 3, 2},
                    MismatchCase{"odd_last_minus_three", 16, {{0, 1}, {62, -1}}, 3, -4},
                    MismatchCase{"odd_sum", 16, {{0, 1}}, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mpeg2Slice, IntraDcAndQuantisation) {
    SliceBench bench(16, 16, 1);
    bench.m.quantiser_scale = 6;
    bench.m.intra_dc_precision = 1;
    // The decoder's predictor and the writer's must both be 256, because the stream carries just
    // the difference, 300 - 256 = 44.
    bench.m.dc_pred[0] = 256;
    BitWriter b;
    Mpeg2DcState dc;
    dc.pred[0] = 256;
    kelv::test::Mpeg2Block block;
    block.dc = 300;
    block.ac = {{0, 5}, {2, -3}};
    kelv::test::put_intra_block(b, 0, block, dc, false);
    auto bytes = b.bytes();
    bytes.resize(bytes.size() + 16, 0);
    torv::video::BitReader r(bytes.data(), bytes.size(), (bytes.size() - 16) * 8);
    bench.m.intra_block(r, 0);
    // DC precision 1 means 9-bit values, which are scaled by 4: 300 becomes 1200. The quantiser
    // scale has no part in it.
    EXPECT_EQ(bench.m.block[0], 300 << 2);
    // Scan positions 1 and 4 of the zigzag are natural 1 and 9; weights 16 and 16.
    EXPECT_EQ(bench.m.block[1], 5 * 16 * 6 * 2 / 32);
    EXPECT_EQ(bench.m.block[9], -3 * 16 * 6 * 2 / 32);
    // 1200 + 30 - 18 is even: the last coefficient is toggled.
    EXPECT_EQ(bench.m.block[63], 1);
}

// An increment above 33 is written as an escape worth 33 plus a normal code, here 33 + 1 = 34.
// Counting starts just before the row, so the macroblock lands in column 33 and column 32 keeps
// the fresh value 16.
TEST(Mpeg2Slice, MacroblockEscapeAddsThirtyThree) {
    SliceBench bench(35 * 16, 16, 1);
    BitWriter b;
    kelv::test::put_slice_header(b, 4);
    Mpeg2DcState dc;
    put_flat_intra(b, 1, 150, dc, false, 34);
    bench.decode(1, b);
    EXPECT_EQ(bench.luma(33 * 16 + 8, 8), 150);
    EXPECT_EQ(bench.luma(32 * 16 + 8, 8), 16);
}

// Pictures taller than 2800 lines carry three more bits of slice position, each step worth 128
// rows. The second half uses exactly 2800 lines, where those bits are absent and code 2 is plain
// row 1. Reading them there would shift the whole slice header.
TEST(Mpeg2Slice, TallPicturesReadTheRowExtension) {
    SliceBench bench(16, 2816, 1);
    BitWriter b;
    b.put(1, 3); // slice_vertical_position_extension
    kelv::test::put_slice_header(b, 4);
    Mpeg2DcState dc;
    put_flat_intra(b, 1, 150, dc);
    bench.decode(2, b); // row 128 + 2 - 1
    EXPECT_EQ(bench.luma(8, 129 * 16 + 8), 150);

    SliceBench shorter(16, 2800, 1);
    BitWriter c;
    kelv::test::put_slice_header(c, 4);
    Mpeg2DcState dc2;
    put_flat_intra(c, 1, 150, dc2);
    shorter.decode(2, c);
    EXPECT_EQ(shorter.luma(8, 16 + 8), 150);
}

// The DCT type bit is in the stream because the bench has frame_pred_frame_dct off. With field
// DCT, luma blocks 0 and 1 fill the even lines and blocks 2 and 3 the odd ones, so lines alternate
// between 50 and 200.
TEST(Mpeg2Slice, FieldDctInterleavesLumaLines) {
    SliceBench bench(16, 16, 1, false);
    BitWriter b;
    kelv::test::put_slice_header(b, 4);
    b.put_code("1 1"); // increment, intra
    b.put(1, 1);       // field DCT
    Mpeg2DcState dc;
    const int values[6] = {50, 50, 200, 200, 128, 128};
    for (int k = 0; k < 6; ++k) {
        kelv::test::Mpeg2Block block;
        block.dc = values[k];
        kelv::test::put_intra_block(b, k < 4 ? 0 : k - 3, block, dc, false);
    }
    bench.decode(1, b);
    for (int y = 0; y < 16; ++y) EXPECT_NEAR(bench.luma(4, y), y % 2 ? 200 : 50, 1) << y;
}

// A luma ramp in x (value 4 x column) and in y (value 2 x row) in the reference stores.
void fill_ramps(Mpeg2Decoder::Impl& m) {
    // Both references get the same content: luma is 2x + y, Cb follows x alone and Cr follows y
    // alone, so each chroma plane isolates one axis. At 48x48 the largest values are 141 and 230,
    // which fit in a byte. Larger stores would wrap.
    for (int store : {1, 2}) {
        auto& s = m.stores[static_cast<std::size_t>(store)];
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) s.y[static_cast<std::size_t>(y * s.width + x)] = static_cast<std::uint8_t>(2 * x + y);
        const int cw = s.width / 2;
        for (int y = 0; y < s.height / 2; ++y)
            for (int x = 0; x < cw; ++x) {
                s.cb[static_cast<std::size_t>(y * cw + x)] = static_cast<std::uint8_t>(10 * x);
                s.cr[static_cast<std::size_t>(y * cw + x)] = static_cast<std::uint8_t>(10 * y);
            }
    }
}

TEST(Mpeg2Slice, ChromaVectorsHalveTowardZero) {
    SliceBench bench(48, 48, 2);
    fill_ramps(bench.m);
    // Vectors are ordered forward x, forward y, backward x, backward y, in half samples. Rounding
    // the chroma halving down would give -2, a whole step to sample 7 and the value 70, whereas
    // halving toward zero gives 75.
    const int v[4] = {-3, -3, 0, 0};
    bench.m.predict(1, 1, torv::video::kMbForward, v);
    const auto& dst = bench.m.stores[0];
    // Luma: -3 half-pels is -2 whole and a half step: columns 14 and 15 averaged.
    EXPECT_EQ(dst.y[16 * 48 + 16], (2 * 14 + 14 + 2 * 15 + 14 + 2 * 14 + 15 + 2 * 15 + 15 + 2) / 4);
    // Chroma: -3 / 2 = -1 (toward zero): integer part -1, half flag set, from 7 and 8.
    EXPECT_EQ(dst.cb[8 * 24 + 8], (70 + 80 + 1) / 2);
    EXPECT_EQ(dst.cr[8 * 24 + 8], (70 + 80 + 1) / 2);
}

// Column 2 plus 20 pixels points at x = 52, and the last place for a 16-wide block in 48 is 32. A
// half step reads a 17th column, so the limit drops to 31, and the half step itself is kept after
// clamping.
TEST(Mpeg2Slice, VectorsOutsideTakeTheWholeBlockFromTheClampedPosition) {
    struct Case {
        int column, row, x, y;
        int src_x, src_y; // expected luma source
    };
    const Case cases[] = {
        {0, 0, -40, -40, 0, 0},   // left of and above the picture
        {2, 2, 40, 40, 32, 32},   // right and below
        {2, 0, 9, 0, 31, 0},      // half step at the right edge: last position keeping the neighbour
    };
    for (const Case& c : cases) {
        SliceBench bench(48, 48, 2);
        fill_ramps(bench.m);
        const int v[4] = {c.x, c.y, 0, 0};
        bench.m.predict(c.column, c.row, torv::video::kMbForward, v);
        const auto& dst = bench.m.stores[0];
        const int half = c.x & 1;
        for (int yy = 0; yy < 16; ++yy)
            for (int xx = 0; xx < 16; ++xx) {
                const int a = 2 * (c.src_x + xx) + c.src_y + yy;
                const int expect = half ? (a + a + 2 + 1) / 2 : a;
                ASSERT_EQ(dst.y[static_cast<std::size_t>((16 * c.row + yy) * 48 + 16 * c.column + xx)], expect)
                    << c.x << " " << xx << "," << yy;
            }
    }
}

// Every half-sample form, alone and averaged with the other direction, on samples near both
// ends of the range, against the rules worked per sample: (a + b + 1) / 2 for one half step,
// (a + b + c + d + 2) / 4 for two, (forward + backward + 1) / 2 for both directions.
TEST(Mpeg2Slice, PredictionsRoundEverySampleByTheRules) {
    struct Case {
        const char* name;
        int v[4];
        int type;
    };
    const int kF = torv::video::kMbForward, kB = torv::video::kMbBackward;
    const Case cases[] = {
        {"whole", {4, -2, 0, 0}, kF},          {"half_x", {3, 2, 0, 0}, kF},
        {"half_y", {-2, 5, 0, 0}, kF},         {"half_both", {-3, -5, 0, 0}, kF},
        {"whole_average", {2, 2, -4, 0}, kF | kB}, {"half_x_average", {1, 0, 5, 2}, kF | kB},
        {"half_y_average", {0, 3, 2, -1}, kF | kB}, {"half_both_average", {7, -3, -5, 5}, kF | kB},
    };
    // About half of the samples are between 250 and 255, where sums overflow eight bits. A
    // predictor that adds in bytes would show up at once.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        // The block sits at macroblock (1, 1) of a 64x64 picture and the vectors reach at most a
        // few pixels, so no clamping happens and the reference formula can index the planes
        // directly.
        SliceBench bench(64, 64, 3);
        for (int store : {1, 2}) {
            auto& s = bench.m.stores[static_cast<std::size_t>(store)];
            for (auto* plane : {&s.y, &s.cb, &s.cr})
                for (auto& b : *plane) b = static_cast<std::uint8_t>(rng() % 2 ? 250 + rng() % 6 : rng() % 256);
        }
        bench.m.predict(1, 1, c.type, c.v);
        // One sample of a plane predicted from a store with a vector in half samples.
        auto sample = [](const std::vector<std::uint8_t>& plane, int stride, int x, int y, int vx, int vy) {
            // The shift rounds down, so the whole part and the half flag agree for negative
            // vectors: -3 becomes -2 plus a half, which is -1.5 pixels.
            const int px = x + (vx >> 1), py = y + (vy >> 1);
            auto at = [&](int dx, int dy) { return static_cast<int>(plane[static_cast<std::size_t>((py + dy) * stride + px + dx)]); };
            if ((vx & 1) && (vy & 1)) return (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4;
            if (vx & 1) return (at(0, 0) + at(1, 0) + 1) / 2;
            if (vy & 1) return (at(0, 0) + at(0, 1) + 1) / 2;
            return at(0, 0);
        };
        const auto& forward = bench.m.stores[2];
        const auto& backward = bench.m.stores[1];
        const auto& dst = bench.m.stores[0];
        for (int plane = 0; plane < 3; ++plane) {
            const int size = plane == 0 ? 16 : 8, stride = plane == 0 ? 64 : 32;
            // The explicit return type keeps this a reference. Without it the lambda would return
            // a copy of the whole plane for every sample.
            auto pick = [&](const torv::video::FrameStore& st) -> const std::vector<std::uint8_t>& {
                return plane == 0 ? st.y : plane == 1 ? st.cb : st.cr;
            };
            // Chroma vectors are the luma vectors halved toward zero.
            const int vx0 = plane == 0 ? c.v[0] : c.v[0] / 2, vy0 = plane == 0 ? c.v[1] : c.v[1] / 2;
            const int vx1 = plane == 0 ? c.v[2] : c.v[2] / 2, vy1 = plane == 0 ? c.v[3] : c.v[3] / 2;
            for (int yy = 0; yy < size; ++yy)
                for (int xx = 0; xx < size; ++xx) {
                    const int x = size + xx, y = size + yy;
                    int expect = sample(pick(forward), stride, x, y, vx0, vy0);
                    // Each direction is rounded before the two are averaged, and that order shows
                    // in the result. Forward 50 and 51 give 51, and with backward 52 the answer is
                    // 52, while a single exact average of 51.25 would give 51.
                    if (c.type & kB) expect = (expect + sample(pick(backward), stride, x, y, vx1, vy1) + 1) / 2;
                    ASSERT_EQ(pick(dst)[static_cast<std::size_t>(y * stride + x)], expect)
                        << c.name << " plane " << plane << " at " << xx << "," << yy;
                }
        }
    }
}

TEST(Mpeg2Slice, InterpolatedPredictionAveragesBothDirections) {
    SliceBench bench(16, 16, 3);
    bench.m.stores[1].y.assign(256, 100); // latest: backward
    bench.m.stores[2].y.assign(256, 51);  // older: forward
    const int v[4] = {0, 0, 0, 0};
    bench.m.predict(0, 0, torv::video::kMbForward | torv::video::kMbBackward, v);
    // (51 + 100 + 1) / 2 = 76, where dropping the rounding term would give 75.
    EXPECT_EQ(bench.m.stores[0].y[0], 76);
}

} // namespace

namespace {

// Reads of random widths up to the window's reach, each after a top-up, as the coefficient
// loop makes them: the window sees the reader's bits, including the zeros past the payload
// and across reloads, and leaves the reader where the reads ended.
TEST(Mpeg2Slice, BitWindowReadsTheReadersBits) {
    std::mt19937 random(9);
    Bytes bytes(40);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (int start : {0, 3, 7, 100, 250}) {
        // The buffer holds 320 bits but the payload limit is 300, so the last 20 random bits must
        // read as zeros. Starts 3, 7, 100 and 250 are not byte aligned, and 250 leaves just 50
        // bits before the limit.
        torv::video::BitReader reader(bytes.data(), bytes.size(), 300), windowed(bytes.data(), bytes.size(), 300);
        reader.seek(static_cast<std::uint64_t>(start));
        windowed.seek(static_cast<std::uint64_t>(start));
        torv::video::BitWindow window(windowed);
        for (int step = 0; step < 40; ++step) {
            // A top-up covers reads of up to kReach bits in total, so one is needed before each
            // read. The peek consumes nothing, and the read that follows must return the same
            // bits.
            window.top_up();
            const int n = 1 + static_cast<int>(random() % torv::video::BitWindow::kReach);
            ASSERT_EQ(window.peek(n), reader.peek(n)) << start << " step " << step;
            ASSERT_EQ(window.read(n), reader.read(n)) << start << " step " << step;
        }
        // The window keeps its own position while it reads. The underlying reader is compared
        // after commit has handed that position back.
        window.commit();
        EXPECT_EQ(windowed.position(), reader.position());
    }
}

} // namespace
