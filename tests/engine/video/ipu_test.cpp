/*
 * Checks the decoding of IPU still pictures and the listing of ipua archives. The tests describe
 * macroblocks, have the support writer code them as bits, wrap them in a file and compare the
 * decoded frame or the error text, where an empty text means no error. One parameterised test
 * codes the same macroblocks a second time as an MPEG-2 stream, so that the still path and the
 * stream path must agree sample for sample.
 */
#include "engine/base/bytes.h"
#include "engine/video/ipu.h"
#include "engine/video/mpeg2_impl.h"
#include "engine/video/mpeg2_decoder.h"
#include "tests/support/format_error.h"
#include "tests/support/mpeg2_writer.h"

#include <gtest/gtest.h>

#include <random>

using kelv::test::error_of;
using kelv::test::ipu_data;
using kelv::test::ipum_file;
using kelv::test::Mpeg2IntraMacroblock;
using torv::video::decode_ipum;
using torv::video::Frame;
using torv::video::Mpeg2Decoder;
using torv::video::parse_ipua;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets the DC of the first four blocks only, the luma ones. At precision 0 the DC is the sample
// level itself, so flat(77) decodes to about 77. A quantiser code of 0 means the macroblock
// carries none.
Mpeg2IntraMacroblock flat(int luma, int quantiser_code = 0) {
    Mpeg2IntraMacroblock mb;
    mb.quantiser_code = quantiser_code;
    for (int k = 0; k < 4; ++k) mb.blocks[k].dc = luma;
    return mb;
}

// Macroblocks with random DCs and coefficients, some quantised, some field-coded.
std::vector<Mpeg2IntraMacroblock> random_macroblocks(int count, unsigned seed, int precision) {
    // The fixed seed makes a failing case repeatable.
    std::mt19937 rng(seed);
    std::vector<Mpeg2IntraMacroblock> mbs(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < mbs.size(); ++i) {
        auto& mb = mbs[i];
        // The first macroblock always names a code of 1..31, so both paths set their scale at once
        // and do not depend on a starting value. Of the others about one in three does.
        mb.quantiser_code = (i == 0 || rng() % 3 == 0) ? 1 + static_cast<int>(rng() % 31) : 0;
        mb.field_dct = rng() % 2;
        for (auto& b : mb.blocks) {
            // The DC range grows with precision: 0..255 at 0, 0..2047 at 3.
            b.dc = static_cast<int>(rng() % (256u << precision));
            const int n = static_cast<int>(rng() % 6);
            for (int j = 0; j < n; ++j) {
                // Levels run from -30 to 30. A run and level pair cannot carry level 0, so it
                // becomes 1.
                int level = static_cast<int>(rng() % 61) - 30;
                if (level == 0) level = 1;
                // At most 5 pairs with runs up to 7 take 5 x 8 = 40 positions, which fits in the
                // 63 after the DC.
                b.ac.push_back({static_cast<int>(rng() % 8), level});
            }
        }
    }
    return mbs;
}

// One macroblock whose data end just before the final zero bit of its last end-of-block
// code: the zeros read past the end still decode, and the position passes the end.
Bytes cut_before_last_zero() {
    // The DC code changes length with its value, so luma values are tried until the total is one
    // bit more than whole bytes. The last byte then holds just that final bit and can be dropped.
    for (int luma = 0; luma < 256; ++luma) {
        kelv::test::BitWriter w;
        // The flags byte that opens the picture data, with no flag set.
        w.put(0, 8);
        kelv::test::Mpeg2DcState dc;
        dc.reset(0);
        kelv::test::put_intra_macroblock(w, flat(luma), dc, false, false);
        if (w.bits() % 8 == 1) {
            Bytes b = w.bytes();
            b.pop_back();
            return b;
        }
    }
    // Makes a failed search visible, since an empty result would be truncated data for another
    // reason.
    ADD_FAILURE() << "no macroblock of the wanted length";
    return {};
}

TEST(Ipu, HeaderErrors) {
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    Bytes short_file = ipum_file(16, 16, {0});
    short_file.resize(15);
    Bytes wrong = ipum_file(16, 16, {0});
    wrong[3] = 'a';
    // In the type case the bits after the flags byte are 00, which is no macroblock type. In the
    // quantiser case 0x40 begins with 01, a quantised macroblock, and the five code bits after it
    // are 0.
    const Case cases[] = {
        {"short", short_file, "not an IPU picture (ipum)"},
        {"magic", wrong, "not an IPU picture (ipum)"},
        {"width 0", ipum_file(0, 16, {0}), "IPU: bad size"},
        {"width 4097", ipum_file(4097, 16, {0}), "IPU: bad size"},
        {"height 4097", ipum_file(16, 4097, {0}), "IPU: bad size"},
        {"mpeg-1 blocks", ipum_file(16, 16, {0x80}), "IPU: MPEG-1 style blocks are not supported"},
        {"macroblock type", ipum_file(16, 16, {0x00, 0x00, 0xFF}), "IPU: bad macroblock type"},
        {"zero quantiser", ipum_file(16, 16, {0x00, 0x40, 0x00}), "MPEG-2: zero quantiser_scale_code"},
        {"truncated", ipum_file(16, 16, cut_before_last_zero(), 64), "IPU: picture data truncated"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { decode_ipum(c.file); }), c.error) << c.name;
    // 4096 is the largest size allowed. Parsing the header alone needs no picture data.
    EXPECT_EQ(error_of([&] { torv::video::IpuHeader::parse(ipum_file(4096, 4096, {})); }), "");
}

TEST(Ipu, MacroblocksAfterTheFirstNeedAnIncrementBitOfOne) {
    // Two macroblocks; the bit before the second is cleared.
    kelv::test::BitWriter w;
    w.put(0, 8);
    kelv::test::Mpeg2DcState dc;
    dc.reset(0);
    kelv::test::put_intra_macroblock(w, flat(90), dc, false, false);
    w.put(0, 1);
    kelv::test::put_intra_macroblock(w, flat(90), dc, false, false);
    EXPECT_EQ(error_of([&] { decode_ipum(ipum_file(32, 16, w.bytes())); }), "IPU: bad macroblock address increment");
}

TEST(Ipu, OnePixelPicture) {
    // Even one pixel is coded as a whole 16 x 16 macroblock, and the frame is cut down to size.
    // Chroma rounds up to one sample.
    const Frame f = decode_ipum(ipum_file(1, 1, ipu_data(0, {flat(77)})));
    EXPECT_EQ(f.width, 1);
    EXPECT_EQ(f.height, 1);
    ASSERT_EQ(f.y.size(), 1u);
    EXPECT_EQ(f.cb.size(), 1u);
    EXPECT_EQ(f.cr.size(), 1u);
    EXPECT_NEAR(f.y[0], 77, 1);
    EXPECT_EQ(f.pts, 0);
    EXPECT_FALSE(f.deinterlaced);
}

TEST(Ipu, FullScreenStillReadsFortyByTwentyEightMacroblocks) {
    std::vector<Mpeg2IntraMacroblock> mbs;
    // Levels run from 20 to 219 and differ between neighbours, so a macroblock in the wrong place
    // is noticed.
    for (int i = 0; i < 40 * 28; ++i) mbs.push_back(flat(i % 200 + 20));
    const Bytes data = ipu_data(0, mbs);
    const Frame f = decode_ipum(ipum_file(640, 448, data));
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 448);
    // The ends of the first row, the start of the second and the very last macroblock. Each is
    // sampled inside its area: number 40 at x = 8, y = 24.
    for (int i : {0, 39, 40, 1119}) {
        const int x = (i % 40) * 16 + 8, y = (i / 40) * 16 + 8;
        EXPECT_NEAR(f.y[static_cast<std::size_t>(y * 640 + x)], i % 200 + 20, 1) << i;
    }
}

TEST(Ipu, QuantiserScaleStaysOneUntilAQuantisedMacroblock) {
    auto with_ac = [](int quantiser_code) {
        Mpeg2IntraMacroblock mb = flat(128, quantiser_code);
        // Run 0 puts level 64 on the first coefficient after the DC.
        mb.blocks[0].ac = {{0, 64}};
        return mb;
    };
    // Coefficient 1 of the first block: 64 x 16 x scale x 2 / 32 = 64 x scale.
    Mpeg2Decoder d;
    const Bytes data = ipu_data(0, {with_ac(0), with_ac(3)});
    d.decode_ipu_picture(data.data(), data.size(), 32, 16);
    const auto& m = d.internals();
    // Code 3 on the linear scale is 3 x 2 = 6.
    EXPECT_EQ(m.quantiser_scale, 6);
    Frame f;
    ASSERT_TRUE(d.pop(f));
    // A horizontal cosine of amplitude 64 x scale: the first is six times flatter.
    EXPECT_NEAR(f.y[0] - f.y[7], 22, 1);
    // Scale 1 gives 64 x 0.707 / 4 x cos(pi / 16) = 11.1 on either side of the mean, so 22.2
    // across the block. Scale 6 gives 133.1.
    EXPECT_NEAR(f.y[16] - f.y[23], 133, 2);
}

class IpuMatchesSlices : public testing::TestWithParam<int> {};

// The same macroblocks as an IPU picture and as an MPEG-2 I picture decode alike, which
// ties the still path to the stream path that is checked against ffmpeg.
TEST_P(IpuMatchesSlices, SameMacroblocksSameFrame) {
    // The flags byte holds the options a stream keeps in its picture coding extension: bits 0-1
    // the DC precision, 0x04 a DCT type per macroblock, 0x10 the alternate scan, 0x20 the second
    // intra code table, 0x40 the non-linear quantiser scale.
    const int flags = GetParam();
    const int precision = flags & 3;
    const int width = 48, height = 32, columns = 3, rows = 2;
    auto mbs = random_macroblocks(columns * rows, static_cast<unsigned>(flags) + 7, precision);
    const bool field = (flags & 4) != 0;
    // Without flag 0x04 the data have no bit for the DCT type, so the random choices are cleared
    // before either form is written.
    if (!field)
        for (auto& mb : mbs) mb.field_dct = false;
    const Frame still = decode_ipum(ipum_file(width, height, ipu_data(flags, mbs)));

    kelv::test::Mpeg2Writer w;
    kelv::test::put_sequence(w, width, height);
    kelv::test::Mpeg2PictureCoding coding;
    coding.intra_dc_precision = precision;
    coding.frame_pred_frame_dct = !field;
    coding.q_scale_type = (flags & 0x40) != 0;
    coding.intra_vlc_format = (flags & 0x20) != 0;
    coding.alternate_scan = (flags & 0x10) != 0;
    w.picture(1);
    w.picture_coding_extension(coding);
    // IPU predictors run on across rows; a slice starts from 128 << precision, so each row's
    // first DC difference is written against that.
    int running_code = 0; // the first macroblock is always quantised
    for (int row = 0; row < rows; ++row) {
        kelv::test::BitWriter b;
        // A slice header must name a scale code, while an IPU picture just keeps its last one.
        // Carrying that code over lets an unquantised macroblock at the start of row 2 use the
        // same scale in both. The 1 for the first row is replaced at once by the quantised first
        // macroblock.
        kelv::test::put_slice_header(b, running_code ? running_code : 1);
        kelv::test::Mpeg2DcState slice_dc;
        slice_dc.reset(precision);
        for (int column = 0; column < columns; ++column) {
            auto mb = mbs[static_cast<std::size_t>(row * columns + column)];
            if (mb.quantiser_code) running_code = mb.quantiser_code;
            kelv::test::put_address_increment(b, 1);
            kelv::test::put_intra_macroblock(b, mb, slice_dc, field, coding.intra_vlc_format);
        }
        w.slice(row + 1, b);
    }
    torv::video::Mpeg2Decoder d;
    d.push(w.bytes.data(), w.bytes.size(), -1);
    // Ends the stream, so that its only picture can be popped.
    d.flush();
    Frame f;
    ASSERT_TRUE(d.pop(f));
    EXPECT_EQ(f.y, still.y);
    EXPECT_EQ(f.cb, still.cb);
    EXPECT_EQ(f.cr, still.cr);
}

// 0x01 and 0x03 vary the precision, the next four set one option each, and 0x76 joins precision 2
// with all four options.
INSTANTIATE_TEST_SUITE_P(Flags, IpuMatchesSlices, testing::Values(0x00, 0x01, 0x03, 0x04, 0x10, 0x20, 0x40, 0x76),
                         [](const auto& info) { return "flags_" + std::to_string(info.param); });

TEST(Ipua, ListsEntriesWithSizesUpToTheNextLargerOffset) {
    const Bytes a = ipum_file(16, 16, ipu_data(0, {flat(10)}));
    const Bytes b = ipum_file(16, 16, ipu_data(0, {flat(200)}));
    // Fills the 28-byte name field completely, so no zero byte ends the name.
    const std::string long_name(28, 'n');
    Bytes file = kelv::test::ipua_file({{"first", a}, {long_name, b}});
    const auto entries = parse_ipua(file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "first");
    // The data start after the 8-byte head and two entries of 32 bytes: 8 + 2 x 32 = 72.
    EXPECT_EQ(entries[0].offset, 72u);
    EXPECT_EQ(entries[0].size, a.size());
    EXPECT_EQ(entries[1].name, long_name);
    EXPECT_EQ(entries[1].size, b.size());
    const Frame f = decode_ipum(std::span(file).subspan(entries[1].offset, entries[1].size));
    EXPECT_NEAR(f.y[0], 200, 1);
}

TEST(Ipua, UnsortedAndEqualOffsets) {
    Bytes file{'i', 'p', 'u', 'a', 4, 0, 0, 0};
    // The table of four entries ends at 8 + 4 x 32 = 136, the lowest offset. An entry ends at the
    // next strictly larger offset, or at the end of the file: 136 up to 200 is 64 bytes, 200 up to
    // 300 is 100, and both entries at 300 run to 400.
    const std::uint32_t offsets[4] = {300, 200, 300, 136};
    for (std::uint32_t o : offsets) {
        torv::put_u32(file, o);
        file.insert(file.end(), 28, 0);
    }
    file.resize(400, 0);
    const auto entries = parse_ipua(file);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].size, 100u);
    EXPECT_EQ(entries[1].size, 100u);
    EXPECT_EQ(entries[2].size, 100u);
    EXPECT_EQ(entries[3].size, 64u);
}

TEST(Ipua, Errors) {
    auto with_count = [](std::uint32_t count, std::size_t size) {
        Bytes f{'i', 'p', 'u', 'a'};
        torv::put_u32(f, count);
        f.resize(size, 0);
        return f;
    };
    Bytes past = with_count(1, 40);
    // Low byte of the first entry's offset. 40 is the length of the file, so an offset exactly at
    // the end is already refused.
    past[8] = 40;
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The file with 4097 entries holds its whole table, so only the limit on the count can reject
    // it. The table with two entries is a single byte short.
    const Case cases[] = {
        {"empty", {}, "not an IPU archive (ipua)"},
        {"magic", {'i', 'p', 'u', 'm', 0, 0, 0, 0}, "not an IPU archive (ipua)"},
        {"4 bytes", {'i', 'p', 'u', 'a'}, "read past end of buffer"},
        {"7 bytes", {'i', 'p', 'u', 'a', 0, 0, 0}, "read past end of buffer"},
        {"4097 entries", with_count(4097, 8 + 32 * 4097), "ipua: bad entry count"},
        {"table past the end", with_count(2, 8 + 32 * 2 - 1), "ipua: bad entry count"},
        {"offset past end", past, "ipua: entry offset past end"},
        {"count 0", with_count(0, 8), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse_ipua(c.file); }), c.error) << c.name;
    EXPECT_TRUE(parse_ipua(with_count(0, 8)).empty());
}

TEST(Ipua, FourThousandEntriesAtOneOffset) {
    Bytes f{'i', 'p', 'u', 'a'};
    torv::put_u32(f, 4096);
    for (int i = 0; i < 4096; ++i) {
        // All entries point just past the table, so none has a larger offset after it and the end
        // of the file bounds them all.
        torv::put_u32(f, 8 + 32 * 4096);
        f.insert(f.end(), 28, 'x');
    }
    f.resize(f.size() + 10, 0);
    const auto entries = parse_ipua(f);
    ASSERT_EQ(entries.size(), 4096u);
    for (const auto& e : entries) ASSERT_EQ(e.size, 10u);
}

} // namespace
