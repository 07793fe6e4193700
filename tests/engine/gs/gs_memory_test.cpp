/*
 * Checks a 4 MiB texture memory by uploading pixels in one storage mode and reading them back in
 * the same mode or another. Uploads and reads name a place by base block (256 bytes each), buffer
 * width in units of 64 texels and mode number, so two modes can look at the same bytes. The early
 * tests pin the swizzle tables and the splitting of register words, the middle ones cover
 * placement, wrapping and refused uploads, and the last ones run decode_rgba and clut_color on
 * that same memory. Tests that touch memory build their own GsMemory, because a read depends on
 * the uploads made before it.
 */
#include "engine/gs/gs_memory.h"
#include "engine/gs/gs_swizzle.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace torv;
using kelv::test::random_bytes;

// Appends the words low byte first, the order CT32 uploads take: 0x80112233 becomes 33 22 11 80,
// so the alpha is the fourth byte of each texel.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (auto w : words) put_u32(out, w);
    return out;
}

template <typename Table>
std::vector<unsigned> flatten(const Table& t) {
    // Joins the rows into one list so that the permutation check spans the whole table; a number
    // repeated in two different rows would escape a check made row by row.
    std::vector<unsigned> out;
    for (const auto& row : t) out.insert(out.end(), row.begin(), row.end());
    return out;
}

TEST(GsSwizzle, TablesHoldTheListedRowsAndArePermutations) {
    using namespace gs_swizzle;
    // Entry k of this row is the block that holds texel (8k, 0) of a CT32 page: texel 16 is entry
    // 2, block 4. TexelsLandInTheirBlocks reaches the same number through an upload.
    EXPECT_EQ(std::vector<unsigned>(kBlock32[0].begin(), kBlock32[0].end()),
              (std::vector<unsigned>{0, 1, 4, 5, 16, 17, 20, 21}));
    EXPECT_EQ(std::vector<unsigned>(kBlock16[0].begin(), kBlock16[0].end()), (std::vector<unsigned>{0, 2, 8, 10}));
    EXPECT_EQ(std::vector<unsigned>(kColumn32[0].begin(), kColumn32[0].end()),
              (std::vector<unsigned>{0, 1, 4, 5, 8, 9, 12, 13}));
    EXPECT_EQ(std::vector<unsigned>(kColumn16[0].begin(), kColumn16[0].end()),
              (std::vector<unsigned>{0, 2, 8, 10, 16, 18, 24, 26, 1, 3, 9, 11, 17, 19, 25, 27}));
    EXPECT_EQ(std::vector<unsigned>(kColumn8[0].begin(), kColumn8[0].end()),
              (std::vector<unsigned>{0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54}));
    // Row 2 is pinned as well because it does not repeat the pattern of row 0: its numbers are
    // odd, and the groups from the 32-63 half come first.
    EXPECT_EQ(std::vector<unsigned>(kColumn8[2].begin(), kColumn8[2].end()),
              (std::vector<unsigned>{33, 37, 49, 53, 1, 5, 17, 21, 35, 39, 51, 55, 3, 7, 19, 23}));
    // Compares the first ten entries; the others in this row are held only by the permutation
    // check below.
    EXPECT_EQ(std::vector<unsigned>(kColumn4[0].begin(), kColumn4[0].begin() + 10),
              (std::vector<unsigned>{0, 8, 32, 40, 64, 72, 96, 104, 2, 10}));

    // Takes its argument by value, so sorting leaves the caller's list alone. A sorted permutation
    // of 0 to n-1 has v[i] == i throughout, while a duplicate such as 0, 1, 1, 3 fails at i = 2.
    // In a swizzle table a duplicate would put two texels in one place and leave another place
    // unused.
    auto is_permutation = [](std::vector<unsigned> v) {
        std::sort(v.begin(), v.end());
        for (unsigned i = 0; i < v.size(); ++i)
            if (v[i] != i) return false;
        return true;
    };
    EXPECT_TRUE(is_permutation(flatten(kBlock32)));
    EXPECT_TRUE(is_permutation(flatten(kBlock16)));
    EXPECT_TRUE(is_permutation(flatten(kColumn32)));
    EXPECT_TRUE(is_permutation(flatten(kColumn16)));
    EXPECT_TRUE(is_permutation(flatten(kColumn8)));
    EXPECT_TRUE(is_permutation(flatten(kColumn4)));
}

TEST(GsMemory, PsmTable) {
    struct Case { std::uint32_t psm; const char* name; unsigned bits; };
    // The three high-bit modes have names but report 0 bits, the same as unknown numbers, so a 0
    // from psm_bits does not by itself mean that the mode cannot be read.
    const Case cases[] = {{0, "CT32", 32}, {1, "CT24", 24}, {2, "CT16", 16}, {10, "CT16S", 16}, {19, "T8", 8},
                          {20, "T4", 4},   {27, "T8H", 0},  {36, "T4HL", 0}, {44, "T4HH", 0}, {3, "?", 0},
                          {63, "?", 0}};
    for (const auto& c : cases) {
        EXPECT_STREQ(psm_name(c.psm), c.name) << c.psm;
        EXPECT_EQ(psm_bits(c.psm), c.bits) << c.psm;
    }
}

TEST(GsMemory, RegisterWordsSplitIntoTheirFields) {
    kelv::test::Tex0Fields f;
    // Here th = 15 sets all four bits of a field that crosses the 32-bit middle of the register
    // (bits 30 to 33). A decode that cut the word to 32 bits first would return 3.
    f.tbp0 = 0x3FFF; f.tbw = 0x2A; f.psm = 0x14; f.tw = 9; f.th = 15; f.tcc = true; f.tfx = 2;
    f.cbp = 0x2ABC; f.cpsm = 10; f.csm = 1; f.csa = 31; f.cld = 5;
    Tex0 t = Tex0::decode(f.word());
    EXPECT_EQ(t.tbp0, 0x3FFFu);
    EXPECT_EQ(t.tbw, 0x2Au);
    EXPECT_EQ(t.psm, 0x14u);
    EXPECT_EQ(t.tw, 9u);
    EXPECT_EQ(t.th, 15u);
    EXPECT_TRUE(t.tcc);
    EXPECT_EQ(t.tfx, 2u);
    EXPECT_EQ(t.cbp, 0x2ABCu);
    EXPECT_EQ(t.cpsm, 10u);
    EXPECT_EQ(t.csm, 1u);
    EXPECT_EQ(t.csa, 31u);
    EXPECT_EQ(t.cld, 5u);
    // Bit 34 is set by hand here, without the Tex0Fields helper, so an error shared by the helper
    // and the decoder cannot cancel out. The zero psm shows that the bit does not leak into
    // another field.
    EXPECT_TRUE(Tex0::decode(std::uint64_t{1} << 34).tcc);
    EXPECT_EQ(Tex0::decode(std::uint64_t{1} << 34).psm, 0u);

    Clamp c = Clamp::decode(kelv::test::clamp_word(2, 1, 1023, 512, 7, 900));
    EXPECT_EQ(c.wms, 2u);
    EXPECT_EQ(c.wmt, 1u);
    EXPECT_EQ(c.minu, 1023u);
    EXPECT_EQ(c.maxu, 512u);
    EXPECT_EQ(c.minv, 7u);
    EXPECT_EQ(c.maxv, 900u);
    // With all 64 bits set, the bits above maxv must be masked away for the result to stay at the
    // ten-bit maximum, 1023.
    EXPECT_EQ(Clamp::decode(~std::uint64_t{0}).maxv, 1023u);
}

TEST(GsMemory, TextureSideStopsAtTheChipsLimit) {
    // The side is 2 to the power of the argument up to 10. Arguments 11 to 15 still fit the
    // four-bit tw and th fields, and without the limit 15 would give 32,768.
    EXPECT_EQ(texture_side(0), 1u);
    EXPECT_EQ(texture_side(8), 256u);
    EXPECT_EQ(texture_side(10), 1024u);
    EXPECT_EQ(texture_side(11), 1024u);
    EXPECT_EQ(texture_side(15), 1024u);
}

TEST(GsMemory, FreshMemoryReadsZeroEverywhereInEveryMode) {
    GsMemory m;
    // Each rectangle covers the whole 4 MiB in its mode (width 1,024 texels).
    struct Case { std::uint32_t psm; std::uint32_t height; };
    // The height is 4 MiB divided by the bytes in a row of 1,024 texels: a T4 row takes 512 bytes,
    // hence 8,192 rows, and a CT32 row 4,096 bytes, hence 1,024. Mode 7 is unknown and has no such
    // size; its small rectangle shows that the output is still filled with zeros.
    const Case cases[] = {{kPsmCt32, 1024}, {kPsmCt24, 1024}, {kPsmCt16, 2048}, {kPsmCt16S, 2048}, {kPsmT8, 4096},
                          {kPsmT4, 8192},   {kPsmT8H, 1024},  {kPsmT4HL, 1024}, {kPsmT4HH, 1024}, {7, 16}};
    for (const auto& c : cases) {
        // The filler is not zero, so a texel that read_texels failed to write would show up.
        std::vector<std::uint32_t> texels(std::size_t(1024) * c.height, 0xDEADBEEF);
        m.read_texels(0, 16, c.psm, 0, 0, 1024, c.height, texels.data());
        EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](std::uint32_t t) { return t == 0; })) << c.psm;
    }
    for (std::uint32_t cpsm : {0u, 1u, 2u, 10u})
        for (std::uint32_t i = 0; i < 256; ++i) {
            Tex0 t;
            t.psm = kPsmT8;
            t.cpsm = cpsm;
            t.cbp = 100;
            ASSERT_EQ(m.clut_color(t, i), 0u);
        }
}

TEST(GsMemory, FirstWriteClearsTheRestOfItsBlock) {
    GsMemory m;
    m.upload(0, 1, kPsmT4, 1, 1, std::vector<std::uint8_t>{0x0F});
    // 32 x 16 texels of 4 bits are exactly one 256-byte block: one texel was written and the other
    // 511 must read 0.
    std::vector<std::uint32_t> nibbles(32 * 16);
    m.read_texels(0, 1, kPsmT4, 0, 0, 32, 16, nibbles.data());
    EXPECT_EQ(nibbles[0], 15u);
    EXPECT_EQ(std::count(nibbles.begin(), nibbles.end(), 0u), 511);

    // A second T4 texel in the same byte keeps the first one.
    m.upload(0, 1, kPsmT4, 2, 1, std::vector<std::uint8_t>{0xAF});
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4, 0, 0), 0xFu);
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4, 1, 0), 0xAu);
}

TEST(GsMemory, Ct24KeepsTheAlphaByteOfTheWordBelow) {
    GsMemory m;
    m.upload(0, 1, kPsmCt32, 1, 1, le32({0xAABBCCDD}));
    // The source has three bytes a texel, low byte first, so 11 22 33 replaces the lower bytes
    // with 0x332211 and leaves 0xAA in place. Reading as CT24 returns the whole word, old top byte
    // included, so a caller who wants 24 bits has to mask the result.
    m.upload(0, 1, kPsmCt24, 1, 1, std::vector<std::uint8_t>{0x11, 0x22, 0x33});
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt32, 0, 0), 0xAA332211u);
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt24, 0, 0), 0xAA332211u);
}

TEST(GsMemory, Ct16SReadsBackThroughCt16) {
    GsMemory m;
    auto src = random_bytes(64 * 64 * 2, 7);
    // Both 16-bit modes must send a texel to the same bytes here. Base 40 lies inside a page of 32
    // blocks, so the 64 x 64 rectangle also crosses into the next page.
    m.upload(40, 1, kPsmCt16S, 64, 64, src);
    std::vector<std::uint32_t> out(64 * 64);
    m.read_texels(40, 1, kPsmCt16, 0, 0, 64, 64, out.data());
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], std::uint32_t(src[2 * k]) | std::uint32_t(src[2 * k + 1]) << 8) << k;
}

TEST(GsMemory, UploadsReadBackInEveryMode) {
    struct Case { std::uint32_t psm; std::uint32_t bp, bw, w, h; };
    // No width exceeds bw * 64; a wider rectangle would run into the pages of the next row and
    // overwrite its own texels. The T4 case has an odd width, so its rows can start in the middle
    // of a byte. The last case fills 32 blocks from 16380 and so wraps to block 0 after four of
    // them.
    const Case cases[] = {{kPsmCt32, 0, 2, 100, 37},  {kPsmCt24, 300, 1, 20, 70}, {kPsmCt16, 17, 3, 150, 9},
                          {kPsmT8, 1000, 4, 256, 90}, {kPsmT4, 64, 4, 131, 140}, {kPsmT8, 16380, 2, 128, 64}};
    for (const auto& c : cases) {
        GsMemory m;
        unsigned bits = psm_bits(c.psm);
        auto src = random_bytes((std::size_t(c.w) * c.h * bits + 7) / 8, c.psm);
        m.upload(c.bp, c.bw, c.psm, c.w, c.h, src);
        std::vector<std::uint32_t> out(std::size_t(c.w) * c.h);
        m.read_texels(c.bp, c.bw, c.psm, 0, 0, c.w, c.h, out.data());
        for (std::size_t k = 0; k < out.size(); ++k) {
            std::uint32_t want = 0;
            // T4 source texels are packed without padding at row ends, low nibble first. At width
            // 131, the first texel of row 1 is k = 131, the high nibble of byte 65.
            if (bits == 4) want = (src[k / 2] >> (k % 2 * 4)) & 15;
            else
                for (unsigned b = 0; b < bits / 8; ++b) want |= std::uint32_t(src[k * (bits / 8) + b]) << (8 * b);
            if (c.psm == kPsmCt24) want &= 0xFFFFFF; // byte 3 of a fresh word is 0
            ASSERT_EQ(out[k], want) << psm_name(c.psm) << " texel " << k;
        }
        // A sub-rectangle reads the same texels.
        std::vector<std::uint32_t> part(5 * 3);
        m.read_texels(c.bp, c.bw, c.psm, 3, 2, 5, 3, part.data());
        for (std::uint32_t j = 0; j < 3; ++j)
            for (std::uint32_t i = 0; i < 5; ++i) ASSERT_EQ(part[j * 5 + i], out[(j + 2) * c.w + i + 3]);
    }
}

// A texel that falls at the start of a column lies at the start of its block, so it reads back
// as texel (0, 0) of a buffer based at that block: this pins the block arrangement and the
// page strides of every mode.
TEST(GsMemory, TexelsLandInTheirBlocks) {
    struct Case { std::uint32_t psm, bw, x, y, block; };
    // A page holds 32 blocks, and its size in texels depends on the mode. CT32 pages are 64 wide,
    // so with bw 2 the texel (0, 32) lies two pages on, at block 64. T8 pages are 128 wide, so bw
    // 4 also gives two pages a row and (0, 64) starts at block 64.
    const Case cases[] = {
        {kPsmCt32, 1, 8, 0, 1},    {kPsmCt32, 1, 0, 8, 2},    {kPsmCt32, 1, 16, 0, 4},   {kPsmCt32, 1, 56, 24, 31},
        {kPsmCt32, 2, 64, 0, 32},  {kPsmCt32, 2, 0, 32, 64},  {kPsmCt16, 1, 16, 0, 2},   {kPsmCt16, 1, 0, 8, 1},
        {kPsmCt16, 1, 0, 56, 21},  {kPsmCt16, 3, 0, 64, 96},  {kPsmT8, 1, 16, 0, 1},     {kPsmT8, 1, 0, 16, 2},
        {kPsmT8, 4, 128, 0, 32},   {kPsmT8, 4, 0, 64, 64},    {kPsmT4, 1, 32, 0, 2},     {kPsmT4, 1, 0, 16, 1},
        {kPsmT4, 4, 128, 0, 32},   {kPsmT4, 4, 0, 128, 64},
    };
    for (const auto& c : cases) {
        GsMemory m;
        unsigned bits = psm_bits(c.psm);
        std::vector<std::uint8_t> src((std::size_t(c.x + 1) * (c.y + 1) * bits + 7) / 8, 0);
        // The upload ends at the texel under test, so k is the last index in the source: CT32 (56,
        // 24) has a width of 57 and k = 24 * 57 + 56 = 1424. The other texels are 0, so a 9 can
        // come from this one alone.
        std::size_t k = std::size_t(c.y) * (c.x + 1) + c.x;
        if (bits == 4) src[k / 2] = static_cast<std::uint8_t>(k % 2 ? 0x90 : 0x09);
        else src[k * bits / 8] = 9;
        m.upload(0, c.bw, c.psm, c.x + 1, c.y + 1, src);
        EXPECT_EQ(m.read_texel(c.block, c.bw, c.psm, 0, 0), 9u)
            << psm_name(c.psm) << " (" << c.x << ", " << c.y << ") bw " << c.bw;
    }
}

TEST(GsMemory, BlockNumbersWrapAtTheEnd) {
    GsMemory m;
    // Texel (8, 0) of a CT32 buffer based at the last block lies in block 16,384: block 0.
    std::vector<std::uint8_t> src(9 * 4, 0);
    src[8 * 4] = 0x5A;
    m.upload(16383, 1, kPsmCt32, 9, 1, src);
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt32, 0, 0), 0x5Au);
    // A base past the end counts modulo 16,384: 32,767 names block 16,383 again, and texel (8, 0)
    // then wraps on to block 0.
    EXPECT_EQ(m.read_texel(16383 + 16384, 1, kPsmCt32, 8, 0), 0x5Au);
}

TEST(GsMemory, HighBitModesReadTheTopByteOfCt32) {
    GsMemory m;
    m.upload(0, 1, kPsmCt32, 2, 1, le32({0xA7123456, 0x0C000000}));
    // These modes use the CT32 arrangement and pick bits out of the top byte: for 0xA7 T8H gives
    // the whole byte, T4HL the low nibble 7 and T4HH the high nibble 0xA.
    EXPECT_EQ(m.read_texel(0, 1, kPsmT8H, 0, 0), 0xA7u);
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4HL, 0, 0), 0x7u);
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4HH, 0, 0), 0xAu);
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4HL, 1, 0), 0xCu);
    EXPECT_EQ(m.read_texel(0, 1, kPsmT4HH, 1, 0), 0x0u);
}

TEST(GsMemory, UploadErrorsWriteNothing) {
    GsMemory m;
    try {
        // Four CT32 texels need 16 bytes, so 15 is the largest source that must be refused. The
        // 0xFF filler makes a partial write visible in the read further down.
        m.upload(0, 1, kPsmCt32, 2, 2, std::vector<std::uint8_t>(15, 0xFF));
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "texture upload larger than source data");
    }
    for (std::uint32_t psm : {kPsmT8H, kPsmT4HL, kPsmT4HH, 5u, 63u}) {
        try {
            // 64 bytes are plenty for four texels in any mode, so the error has to come from the
            // mode and not from the size.
            m.upload(0, 1, psm, 2, 2, std::vector<std::uint8_t>(64, 0xFF));
            FAIL() << psm;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), "unsupported upload PSM");
        }
    }
    // A T4 upload of 3 texels needs 2 bytes.
    EXPECT_THROW(m.upload(0, 1, kPsmT4, 3, 1, std::vector<std::uint8_t>{0xFF}), FormatError);
    // A hostile size asks for far more than any source holds.
    EXPECT_THROW(m.upload(0, 1, kPsmCt32, 0xFFFFFFFF, 0xFFFFFFFF, std::vector<std::uint8_t>(16)), FormatError);
    // Reads the first CT32 page, where the refused uploads were aimed. The huge one depends on
    // wide arithmetic: in 32 bits its texel count would wrap to 1, which needs just 4 bytes, and
    // the 16-byte source would pass.
    std::vector<std::uint32_t> out(64 * 32);
    m.read_texels(0, 1, kPsmCt32, 0, 0, 64, 32, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint32_t t) { return t == 0; }));
    // Extra source bytes are ignored.
    m.upload(0, 1, kPsmCt32, 1, 1, le32({1, 2, 3}));
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt32, 0, 0), 1u);
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt32, 1, 0), 0u);
}

TEST(GsMemory, DecodeDoublesAlphaAndHonoursTcc) {
    GsMemory m;
    m.upload(0, 1, kPsmCt32, 4, 1, le32({0x80112233, 0x40112233, 0x7F112233, 0xFF112233}));
    Tex0 t;
    t.tbw = 1;
    t.psm = kPsmCt32;
    t.tcc = true;
    auto px = m.decode_rgba(t, 4, 1, 0, 0);
    // Stored alpha 0x80 stands for opaque: values below it are doubled (0x40 to 0x80, 0x7F to
    // 0xFE) and values from 0x80 up become 0xFF. The colour bytes pass through unchanged.
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF112233, 0x80112233, 0xFE112233, 0xFF112233}));

    t.psm = kPsmCt24;
    // The word in memory still has alpha 0x40, but CT24 decodes as opaque even with tcc set.
    EXPECT_EQ(m.decode_rgba(t, 4, 1, 0, 0)[1], 0xFF112233u);

    t.psm = kPsmCt32;
    t.tcc = false;
    EXPECT_EQ(m.decode_rgba(t, 4, 1, 0, 0)[1], 0xFF112233u);

    // An unknown mode decodes to zero pixels, opaque black without tcc.
    t.psm = 7;
    EXPECT_EQ(m.decode_rgba(t, 2, 1, 0, 0), (std::vector<std::uint32_t>{0xFF000000, 0xFF000000}));
    t.tcc = true;
    EXPECT_EQ(m.decode_rgba(t, 2, 1, 0, 0), (std::vector<std::uint32_t>{0, 0}));
}

TEST(GsMemory, DecodeCt16Channels) {
    GsMemory m;
    // red 31, green 1, blue 16, alpha bit; then the same without the alpha bit
    std::uint16_t a = 31 | 1 << 5 | 16 << 10 | 0x8000, b = a & 0x7FFF;
    m.upload(0, 1, kPsmCt16, 2, 1, std::vector<std::uint8_t>{std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(b), std::uint8_t(b >> 8)});
    Tex0 t;
    t.tbw = 1;
    t.psm = kPsmCt16;
    t.tcc = true;
    // Each five-bit channel is shifted left by three with no filling of the low bits, so 31
    // becomes 0xF8 and not 0xFF. The alpha bit gives 0xFF or 0.
    EXPECT_EQ(m.decode_rgba(t, 2, 1, 0, 0), (std::vector<std::uint32_t>{0xFF8008F8, 0x008008F8}));
}

// A 16 x 16 CT32 colour table whose entry i holds the raw word i | 0x80 << 24 (so decodes as
// opaque, red = i) placed as the CSM1 arrangement reads it.
std::vector<std::uint8_t> ramp_clut() {
    std::vector<std::uint8_t> src(16 * 16 * 4);
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Entries do not lie in plain order: entry 8 sits at (0, 1), byte 64 of this source, where
        // i * 4 would give 32.
        std::size_t at = kelv::test::clut_entry_byte(i, 16);
        src[at] = static_cast<std::uint8_t>(i);
        src[at + 3] = 0x80;
    }
    return src;
}

TEST(GsMemory, ClutEntriesSitInTheCsm1Arrangement) {
    GsMemory m;
    std::vector<std::uint8_t> src(16 * 4 * 4, 0);
    auto at = [](unsigned x, unsigned y) { return (y * 16 + x) * 4; };
    // The positions are written out by hand, without clut_entry_byte, so this test pins the
    // arrangement on its own. Entries 8 to 15 start the second row, 16 to 23 take the right half
    // of the first, and 32 begins the next pair of rows.
    src[at(0, 1)] = 8;
    src[at(8, 0)] = 16;
    src[at(0, 2)] = 32;
    m.upload(200, 1, kPsmCt32, 16, 4, src);
    Tex0 t;
    t.psm = kPsmT8;
    t.cbp = 200;
    EXPECT_EQ(m.clut_color(t, 8) & 0xFF, 8u);
    EXPECT_EQ(m.clut_color(t, 16) & 0xFF, 16u);
    EXPECT_EQ(m.clut_color(t, 32) & 0xFF, 32u);
}

TEST(GsMemory, IndexedTexturesTakeTheirPalette) {
    GsMemory m;
    m.upload(200, 1, kPsmCt32, 16, 16, ramp_clut());
    // Byte 0x51 holds index 1 and then index 5, which csa 3 moves to entries 49 and 53. The two
    // textures and the palette have separate blocks, so no upload here overwrites another.
    m.upload(0, 1, kPsmT4, 2, 1, std::vector<std::uint8_t>{0x51});
    m.upload(10, 1, kPsmT8, 2, 1, std::vector<std::uint8_t>{5, 200});

    Tex0 t4;
    t4.tbp0 = 0;
    t4.tbw = 1;
    t4.psm = kPsmT4;
    t4.cbp = 200;
    t4.csa = 3;
    t4.tcc = true;
    // csa 3 takes entries 48-63.
    EXPECT_EQ(m.decode_rgba(t4, 2, 1, 0, 0), (std::vector<std::uint32_t>{0xFF000000 | 49, 0xFF000000 | 53}));
    EXPECT_EQ(m.clut_color(t4, 15) & 0xFF, 63u);
    // csa counts modulo 16 here.
    t4.csa = 19;
    EXPECT_EQ(m.clut_color(t4, 0) & 0xFF, 48u);

    Tex0 t8 = t4;
    t8.tbp0 = 10;
    t8.psm = kPsmT8;
    t8.csa = 3;
    // An 8-bit index reaches all 256 entries by itself, so csa is not added: 5 stays 5 although
    // csa is still 3.
    EXPECT_EQ(m.decode_rgba(t8, 2, 1, 0, 0), (std::vector<std::uint32_t>{0xFF000000 | 5, 0xFF000000 | 200}));
}

TEST(GsMemory, ClutAlphaDoublesAndCt16ClutsExpand) {
    GsMemory m;
    m.upload(0, 1, kPsmCt32, 3, 1, le32({0x80000001, 0x40000002, 0x7F000003}));
    Tex0 t;
    t.psm = kPsmT8;
    t.cpsm = kPsmCt32;
    EXPECT_EQ(m.clut_color(t, 0), 0xFF000001u);
    EXPECT_EQ(m.clut_color(t, 1), 0x80000002u);
    EXPECT_EQ(m.clut_color(t, 2), 0xFE000003u);

    GsMemory m16;
    std::uint16_t v = 1 | 2 << 5 | 3 << 10 | 0x8000;
    m16.upload(0, 1, kPsmCt16, 1, 1, std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)});
    t.cpsm = kPsmCt16;
    // The channels 1, 2 and 3 become 0x08, 0x10 and 0x18, and the alpha bit gives 0xFF, just as
    // for CT16 texels.
    EXPECT_EQ(m16.clut_color(t, 0), 0xFF181008u);
}

} // namespace
