/*
 * Checks how a texture set is decoded: colour tables, alpha, sampling flags, animated colours,
 * stored paint variants, computed paint and pack pictures, plus the bounds on damaged sets. Most
 * sets come from t4_textures or animated_set, whose colour table stores each entry's own number as
 * its red, so a decoded texel tells which entry it was read through. with_paint_variants adds a
 * variant table to a built set, and decode runs the decoder with its optional inputs off, giving
 * the plain result that others are compared with.
 */
#include "engine/gs/texture_set.h"

#include "engine/base/png.h"
#include "engine/scene/scene.h"
#include "tests/support/format_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace torv::vxm1 {
namespace {

using kelv::test::paint_entry;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;
using kelv::test::with_paint_variants;
using Bytes = std::vector<std::uint8_t>;
using Textures = std::vector<scene::Texture>;

// Block address of the colour table. t4_textures puts texture i at block 8 * i, so up to 64
// textures start below it.
constexpr std::uint32_t kClut = 512;

// Colour-table entry k is red k with the given alpha.
std::vector<std::uint32_t> entry_colours(std::uint32_t alpha = 0x80) {
    std::vector<std::uint32_t> c(256);
    for (std::uint32_t k = 0; k < 256; ++k) c[k] = alpha << 24 | k;
    return c;
}

// `count` 8 x 8 4-bit textures, texture i reading nibbles i, i + 1, ... from colour-table offset 0.
Tex1Builder t4_textures(std::size_t count) {
    Tex1Builder b;
    b.animation_field = true;
    for (std::size_t i = 0; i < count; ++i) {
        Tex0Fields f;
        f.psm = kPsmT4;
        f.tw = 3;
        f.th = 3;
        f.tbp0 = static_cast<std::uint32_t>(8 * i);
        f.cbp = kClut;
        b.texture(f);
        Bytes nibbles(32);
        // Two texels a byte, low nibble first: texture 1 starts with 1 | 2 << 4 = 0x21. The 32
        // bytes hold 64 texels, so each texture uses all sixteen entries, in an order shifted by
        // i.
        for (std::size_t k = 0; k < nibbles.size(); ++k) nibbles[k] = static_cast<std::uint8_t>((i + 2 * k) % 16 | ((i + 2 * k + 1) % 16) << 4);
        b.buffer(static_cast<std::uint16_t>(8 * i), 1, kPsmT4, 8, 8, nibbles);
    }
    b.clut(kClut, entry_colours());
    return b;
}

Textures decode(const Bytes& set, int variant = 0) {
    Textures out;
    decode_texture_set(set, out, "t", variant, nullptr, nullptr, nullptr, nullptr, false);
    return out;
}

std::set<std::uint32_t> reds(const scene::Texture& t) {
    std::set<std::uint32_t> out;
    for (std::uint32_t texel : t.texels) out.insert(texel & 0xFF);
    return out;
}

TEST(TextureSet, ASetWithoutVariantsDecodesAsStoredForAnyVariant) {
    const Bytes set = t4_textures(3).build();
    const Textures stored = decode(set);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].name, "t1");
    EXPECT_EQ(stored[1].width, 8u);
    // With no variant table in the set, the variant number is ignored rather than refused.
    const Textures third = decode(set, 3);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(third[i].texels, stored[i].texels);
    EXPECT_TRUE(paint_variants(set).empty());
}

TEST(TextureSet, AVariantChangesOnlyTheTexturesItNamesTheLastEntryWinning) {
    const Bytes plain = t4_textures(6).build();
    // Variant 0 means the stored look. Its record here names texture 0 with offset 9, yet
    // stored[0] must equal painted[0], which variant 1 does not name, so that record is not
    // applied.
    const Bytes set = with_paint_variants(plain, {{paint_entry(0, kClut, 9)},
                                                  {paint_entry(2, kClut, 1), paint_entry(5, kClut, 4), paint_entry(5, kClut, 3)}});
    const std::vector<PaintVariant> variants = paint_variants(set);
    ASSERT_EQ(variants.size(), 2u);
    ASSERT_EQ(variants[1].size(), 3u);
    // paint_variants keeps both entries for texture 5 in stored order; the last one is chosen
    // while decoding.
    EXPECT_EQ(variants[1][1].texture, 5u);
    EXPECT_EQ(variants[1][1].cbp, kClut);
    EXPECT_EQ(variants[1][1].csa, 4u);
    const Textures stored = decode(set, 0);
    const Textures painted = decode(set, 1);
    ASSERT_EQ(painted.size(), 6u);
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(painted[i].texels, stored[i].texels) << i;
    // An offset step is sixteen entries, so offset 1 adds 16 to each red and the winning offset 3
    // adds 48. Reds stay below 64, so the sum cannot carry into another channel.
    for (std::size_t k = 0; k < stored[2].texels.size(); ++k) {
        EXPECT_EQ(painted[2].texels[k], stored[2].texels[k] + 16);
        EXPECT_EQ(painted[5].texels[k], stored[5].texels[k] + 48);
    }
    EXPECT_EQ(decode(set, 2)[0].texels, stored[0].texels); // out of range: as stored
}

TEST(TextureSet, FourBitTexturesReadSixteenEntriesFromTheirOffset) {
    Tex1Builder b = t4_textures(1);
    Tex0Fields f;
    f.psm = kPsmT4;
    f.tw = 3;
    f.th = 3;
    f.cbp = kClut;
    f.csa = 2;
    b.textures[0].tex0 = f.word();
    const Textures out = decode(b.build());
    std::set<std::uint32_t> expected;
    for (std::uint32_t k = 32; k < 48; ++k) expected.insert(k);
    EXPECT_EQ(reds(out[0]), expected);
}

TEST(TextureSet, PaletteAlphaFollowsTheColourTableFormatAndTcc) {
    struct Case {
        const char* name;
        std::uint32_t cpsm;
        bool tcc;
        std::uint32_t alpha_of[4]; // for stored alphas 0x40, 0x80, 0xff, 0
    };
    // A stored alpha of 0x80 already means opaque: 0x40 becomes 128, while 0x80 and 0xff both
    // become 255. A CT24 table has no alpha, and with tcc off it is ignored, so even a stored 0
    // comes out as 255.
    const Case cases[] = {{"ct32", kPsmCt32, true, {128, 255, 255, 0}},
                          {"ct24", kPsmCt24, true, {255, 255, 255, 255}},
                          {"tcc0", kPsmCt32, false, {255, 255, 255, 255}}};
    for (const Case& c : cases) {
        Tex1Builder b;
        Tex0Fields f;
        f.psm = kPsmT8;
        f.tw = 4;
        f.th = 4;
        f.cbp = kClut;
        f.cpsm = c.cpsm;
        f.tcc = c.tcc;
        b.texture(f);
        // Each index occurs once, so a texel's red names its entry; entries from 4 up keep the
        // default alpha and are skipped in the check.
        Bytes indices(256);
        std::iota(indices.begin(), indices.end(), 0);
        b.buffer(0, 1, kPsmT8, 16, 16, indices);
        std::vector<std::uint32_t> colours = entry_colours();
        const std::uint32_t stored[4] = {0x40, 0x80, 0xff, 0};
        for (std::uint32_t k = 0; k < 4; ++k) colours[k] = stored[k] << 24 | k;
        b.clut(kClut, colours);
        const Textures out = decode(b.build());
        for (std::uint32_t texel : out[0].texels) {
            const std::uint32_t red = texel & 0xFF;
            if (red < 4) { EXPECT_EQ(texel >> 24, c.alpha_of[red]) << c.name << " entry " << red; }
        }
    }
}

TEST(TextureSet, ClampAndTex1WordsSetTheSamplingFlags) {
    Tex1Builder b = t4_textures(4);
    // Wrap modes 1 (clamp) and 2 (region clamp) set the clamp flag, while 0 (repeat) and 3 (region
    // repeat) leave it off; the first argument is for u, the second for v.
    b.textures[0].clamp = kelv::test::clamp_word(0, 1, 0, 0, 0, 0);
    b.textures[1].clamp = kelv::test::clamp_word(2, 3, 0, 7, 0, 7);
    b.textures[2].clamp = kelv::test::clamp_word(1, 2, 0, 7, 0, 7);
    b.textures[0].aux = 0x20;            // MMAG linear, no mip levels
    b.textures[1].aux = 0x20 | 2u << 2;  // mip levels
    b.textures[2].aux = 0;               // MMAG nearest
    b.textures[3].aux = 0x20 | 7u << 2;
    const Bytes set = b.build();
    for (bool base : {false, true}) {
        Textures out;
        decode_texture_set(set, out, "", 0, nullptr, nullptr, nullptr, nullptr, base);
        // base_level_only needs both the caller's flag and a texture without mip levels: textures
        // 0 and 2 follow base, 1 and 3 stay 0.
        const int expect[4][4] = {{0, 1, 0, base}, {1, 0, 0, 0}, {1, 1, 1, base}, {0, 0, 0, 0}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i].clamp_u, expect[i][0]) << i;
            EXPECT_EQ(out[i].clamp_v, expect[i][1]) << i;
            EXPECT_EQ(out[i].nearest, expect[i][2]) << i;
            EXPECT_EQ(out[i].base_level_only, expect[i][3]) << i;
        }
    }
}

Tex1Builder animated_set() {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = kPsmT8;
    f.tw = 4;
    f.th = 4;
    f.cbp = kClut;
    b.texture(f);
    Bytes indices(256);
    std::iota(indices.begin(), indices.end(), 0);
    b.buffer(0, 1, kPsmT8, 16, 16, indices);
    b.clut(kClut, entry_colours());
    Tex1Builder::Animation a;
    // Buffer 1 is the colour table, added after the indices. The animation rewrites two entries,
    // from entry 4 on.
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(kelv::test::clut_entry_byte(4, 16));
    a.colour_count = 2;
    a.frames.push_back({1.0f, {0x8000AA00u, 0x8000BB00u}});
    a.frames.push_back({1.0f, {0x8000CC00u, 0x8000DD00u}});
    b.animations.push_back(a);
    return b;
}

TEST(TextureSet, AnimatedTexturesCarryTheirFirstState) {
    const Bytes set = animated_set().build();
    Textures out;
    ClutTextures animations;
    decode_texture_set(set, out, "", 0, &animations, nullptr, nullptr, nullptr, false);
    ASSERT_EQ(animations.records(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(out[0].texels, *animations.rgba(0));
    const std::set<std::uint32_t> texels(out[0].texels.begin(), out[0].texels.end());
    EXPECT_TRUE(texels.count(0xff00AA00u) && texels.count(0xff00BB00u));
    // 0xff000004 is entry 4's own colour, which the first frame has replaced; 0xff00CC00 belongs
    // to the second frame.
    EXPECT_FALSE(texels.count(0xff000004u) || texels.count(0xff00CC00u));
}

TEST(TextureSet, APackPictureReplacesTheTextureAndItsAnimation) {
    kelv::test::TempDir dir;
    const Bytes set = animated_set().build();
    Textures plain;
    decode_texture_set(set, plain, "", 0, nullptr, nullptr, nullptr, nullptr, false);
    const std::uint64_t key = texture_pack::key_of(16, 16, plain[0].texels.data());
    const std::vector<std::uint32_t> picture(32 * 32, 0xff00ff00u);
    const auto png = encode_png(32, 32, picture);
    kelv::test::write_file(dir / "p.png", std::string(png.begin(), png.end()));
    auto pack = std::make_shared<texture_pack::Pack>();
    pack->add_file(key, (dir / "p.png").string(), "m");

    Tex1Builder b = animated_set();
    // These settings would give nearest = 1 and, with the last argument true, base_level_only = 1,
    // so the zeros below show that the picture turns both off. The picture is still found, as aux
    // is not part of the key.
    b.textures[0].aux = 0; // nearest, no mip levels
    Textures out;
    ClutTextures animations;
    decode_texture_set(b.build(), out, "", 0, &animations, pack.get(), nullptr, nullptr, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, 32u);
    EXPECT_EQ(out[0].texels, picture);
    EXPECT_EQ(out[0].nearest, 0);
    EXPECT_EQ(out[0].base_level_only, 0);
    // A record left here would keep the 16 x 16 texture's animated texels listed for what is now a
    // 32 x 32 picture.
    EXPECT_TRUE(animations.records().empty());
}

TEST(TextureSet, AComputedPaintThatDoesNotFitDecodesAsItsFallbackVariant) {
    const Bytes set = with_paint_variants(t4_textures(2).build(), {{}, {paint_entry(1, kClut, 3)}});
    ComputedPaint paint;
    paint.colour = 0x00ff00;
    // The call passes variant 0, so getting variant 1 back shows that the fallback comes from
    // paint.variant.
    paint.variant = 1;
    paint.variant_colours = {0x0000ff, 0x00ff00, 0xff0000}; // three colours for two variants
    Textures out;
    decode_texture_set(set, out, "", 0, nullptr, nullptr, &paint, nullptr, false);
    EXPECT_EQ(out[1].texels, decode(set, 1)[1].texels);
    EXPECT_NE(out[1].texels, decode(set, 0)[1].texels);
}

TEST(TextureSet, AComputedPaintFitsTheChangingTexels) {
    // Variant k shows texture 1 through entries 16k.. : its red follows the body colour.
    const Bytes set = with_paint_variants(t4_textures(2).build(), {{}, {paint_entry(1, kClut, 1)}, {paint_entry(1, kClut, 2)}});
    const Textures v0 = decode(set, 0), v2 = decode(set, 2);
    ComputedPaint paint;
    // The fallback is variant 0 while the target colour is variant 2's, so a result near v2 cannot
    // be the fallback.
    paint.variant = 0;
    paint.variant_colours = paint_body_colours({{v0[1].texels, decode(set, 1)[1].texels, v2[1].texels}});
    paint.colour = paint.variant_colours[2];
    Textures out;
    decode_texture_set(set, out, "", 0, nullptr, nullptr, &paint, nullptr, false);
    EXPECT_EQ(out[0].texels, v0[0].texels); // untouched by every variant
    auto distance = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        std::int64_t d = 0;
        for (std::size_t i = 0; i < a.size(); ++i) d += std::abs(int(a[i] & 0xFF) - int(b[i] & 0xFF));
        return d;
    };
    // v2's reds are 32 above v0's in 64 texels, 2048 in total, so the fitted result has to lie
    // more than 1024 away from v0.
    EXPECT_LT(distance(out[1].texels, v2[1].texels), distance(out[1].texels, v0[1].texels));
    for (std::uint32_t texel : out[1].texels) EXPECT_EQ(texel >> 24, 0xFFu); // alpha of the fallback variant
}

TEST(TextureSet, SidesAreCappedAndCutSetsRefusedCleanly) {
    Tex1Builder b = t4_textures(1);
    Tex0Fields f;
    f.psm = kPsmCt32;
    // 2^15 = 32768 texels a side is cut to 1024, and the decode succeeds though the buffer holds
    // far less.
    f.tw = 15;
    f.th = 15;
    b.textures[0].tex0 = f.word();
    const Textures big = decode(b.build());
    EXPECT_EQ(big[0].width, 1024u);
    EXPECT_EQ(big[0].texels.size(), 1024u * 1024u);

    const Bytes set = with_paint_variants(t4_textures(2).build(), {{}, {paint_entry(1, kClut, 3)}});
    // Tries each shorter length. A cut set may still decode or may throw FormatError; another
    // exception fails the test, and after a throw out must be empty, so a caller does not get part
    // of a set.
    for (std::size_t n = 0; n < set.size(); ++n) {
        const Bytes cut(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(n));
        for (int variant : {0, 1}) {
            Textures out;
            try {
                decode_texture_set(cut, out, "", variant, nullptr, nullptr, nullptr, nullptr, false);
            } catch (const FormatError&) {
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

TEST(TextureSet, PaintVariantTablesAreBounded) {
    const Bytes set = t4_textures(1).build();
    // Byte 32 holds the offset of the variant table; 34 bytes end in the middle of that word.
    EXPECT_EQ(kelv::test::error_of([&] { paint_variants(Bytes(set.begin(), set.begin() + 34)); }), "read past end of buffer");
    Bytes far = set;
    // Points the table at the very end of the set, where its count cannot be read.
    kelv::test::poke_u32(far, 32, static_cast<std::uint32_t>(far.size()));
    EXPECT_EQ(kelv::test::error_of([&] { paint_variants(far); }), "read past end of buffer");

    // Thousands of variants sharing one long record: more entries than the set has words.
    Bytes shared = set;
    while (shared.size() % 4 != 0) shared.push_back(0);
    // The table is a count followed by one offset per variant. All 3000 offsets name the same
    // 200-entry record, so 12808 added bytes describe 600000 entries. The bound has to be on the
    // sum, since the record by itself fits.
    const std::size_t table = shared.size(), count = 3000, record = table + 4 + 4 * count;
    shared.resize(record + 4 + 4 * 200, 0);
    kelv::test::poke_u32(shared, table, count);
    for (std::size_t k = 0; k < count; ++k) kelv::test::poke_u32(shared, table + 4 + 4 * k, static_cast<std::uint32_t>(record));
    kelv::test::poke_u16(shared, record, 200);
    kelv::test::poke_u32(shared, 32, static_cast<std::uint32_t>(table));
    // Byte 12 holds the set's size, updated here to the grown length.
    kelv::test::poke_u32(shared, 12, static_cast<std::uint32_t>(shared.size()));
    EXPECT_EQ(kelv::test::error_of([&] { paint_variants(shared); }), "read past end of buffer");

    // A record whose entries run past the set ends its list without an error.
    Bytes cut_record = with_paint_variants(set, {{paint_entry(0, 1, 1), paint_entry(0, 2, 2)}});
    // The record is the last 12 bytes: 4 with the count, then two 4-byte entries. Claiming 60
    // still yields the two that are there.
    kelv::test::poke_u16(cut_record, cut_record.size() - 12, 60);
    const auto variants = paint_variants(cut_record);
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0].size(), 2u);
}

} // namespace
} // namespace torv::vxm1
