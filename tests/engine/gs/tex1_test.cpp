/*
 * Builds small Tex1 sets in memory and checks how parsing, upload into GS memory, decoding and the
 * set search treat them, sound or damaged. The bytes come from a Tex1Builder, whose Layout gives
 * the offsets of what it wrote, or are laid out by hand; tests then patch single fields. Decoding
 * needs a fixed order: parse the bytes, upload the same bytes into a GsMemory, decode from that
 * memory. Bad record counts or offsets end in a format error, bad animation data only in an empty
 * animation list.
 */
#include "engine/gs/tex1.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace torv;
using kelv::test::clamp_word;
using kelv::test::clut_entry_byte;
using kelv::test::error_of;
using kelv::test::poke_u16;
using kelv::test::poke_u32;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;

// A 16 x 16 T8 texture whose texel (x, y) is x + 16 y, with a 256-entry ramp palette.
Tex1Builder t8_set(std::uint64_t clamp = 0) { return kelv::test::ramp_t8_set(clamp); }

// One animation over entries 4-5 of the ramp set, with the given frame durations.
Tex1Builder animated_set(std::vector<float> durations, std::uint16_t mode = 0) {
    // Buffer 1 of the ramp set is its palette. Entries 4 and 5 are neighbours in the palette's
    // first row, so one run of two colours covers both. Frame k holds 0x80000000 + k and
    // 0x80000100 + k, so each word tells its frame and its entry.
    Tex1Builder b = t8_set();
    Tex1Builder::Animation a;
    a.group = 3;
    a.mode = mode;
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(clut_entry_byte(4, 16));
    a.colour_count = 2;
    for (std::size_t k = 0; k < durations.size(); ++k)
        a.frames.push_back({durations[k], {0x80000000u + std::uint32_t(k), 0x80000100u + std::uint32_t(k)}});
    b.animations.push_back(a);
    return b;
}

// 31 bytes are one short of the smallest header, so they fail like a wrong magic. A set short of
// its last byte is still recognised; parse then compares the size stored at byte 12 with the span
// and reports truncation.
TEST(Tex1, RecognisesAndRefuses) {
    auto good = t8_set().build();
    EXPECT_TRUE(Tex1::is_tex1(good));
    EXPECT_FALSE(Tex1::is_tex1(std::span(good).first(31)));
    EXPECT_EQ(error_of([&] { Tex1::parse(std::span(good).first(31)); }), "not a Tex1 texture set");
    auto wrong = good;
    wrong[3] = '2';
    EXPECT_FALSE(Tex1::is_tex1(wrong));
    EXPECT_EQ(error_of([&] { Tex1::parse(wrong); }), "not a Tex1 texture set");
    EXPECT_EQ(error_of([&] { Tex1::parse(std::span(good).first(good.size() - 1)); }), "Tex1 truncated");
}

TEST(Tex1, ReadsRecords) {
    Tex1Builder b = t8_set(clamp_word(2, 0, 1, 9, 0, 0));
    b.textures[0].aux = 0x1122334455667788ull;
    Tex1Builder::Layout l;
    auto bytes = b.build(&l);
    Tex1 t = Tex1::parse(bytes);
    ASSERT_EQ(t.textures.size(), 1u);
    EXPECT_EQ(t.textures[0].tex0.psm, kPsmT8);
    EXPECT_EQ(t.textures[0].tex0.cbp, 64u);
    EXPECT_EQ(t.textures[0].clamp.maxu, 9u);
    EXPECT_EQ(t.textures[0].aux, 0x1122334455667788ull);
    ASSERT_EQ(t.buffers.size(), 2u);
    EXPECT_EQ(t.buffers[1].offset, l.data_at[1]);
    EXPECT_EQ(t.buffers[1].bp, 64u);
    EXPECT_EQ(t.buffers[1].bw, 1u);
    EXPECT_EQ(t.buffers[1].psm, kPsmCt32);
    EXPECT_EQ(t.buffers[1].width, 16u);
    EXPECT_EQ(t.buffers[1].height, 16u);
    EXPECT_TRUE(t.clut_animations.empty());

    // A record count that runs the records past the span.
    poke_u16(bytes, 20, 2000);
    EXPECT_EQ(error_of([&] { Tex1::parse(bytes); }), "read past end of buffer");
    // The count goes back to 1 so that the next failure comes from the buffer table offset at byte
    // 28 alone. 0xFFFFFFF8 plus a 12-byte record is 4 in 32 bits, so a wrapping sum would look in
    // range.
    poke_u16(bytes, 20, 1);
    poke_u32(bytes, 28, 0xFFFFFFF8);
    EXPECT_EQ(error_of([&] { Tex1::parse(bytes); }), "read past end of buffer");
}

TEST(Tex1, DecodesIndexedTexturesAndRegions) {
    auto bytes = t8_set().build();
    Tex1 t = Tex1::parse(bytes);
    GsMemory m;
    t.upload(bytes, m);
    auto image = t.decode(m, 0);
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 16u);
    // The ramp gives entry i red i, green i ^ 0xFF and full alpha: i = 5 must decode to
    // 0xFF00FA05. All 256 colours differ, so a misplaced texel or palette entry shows.
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(image.pixels[i], 0xFF000000u | i | (i ^ 0xFF) << 8) << i;

    // Mode 2 on both axes keeps u 4-7 and v 2-2, a picture of 4 x 1 texels. Its first texel has
    // index 4 + 32 = 36, its last 39.
    auto clamped = t8_set(clamp_word(2, 2, 4, 7, 2, 2)).build();
    Tex1 c = Tex1::parse(clamped);
    GsMemory m2;
    c.upload(clamped, m2);
    auto part = c.decode(m2, 0);
    ASSERT_EQ(part.width, 4u);
    ASSERT_EQ(part.height, 1u);
    EXPECT_EQ(part.pixels[0] & 0xFF, 4u + 16 * 2);
    EXPECT_EQ(part.pixels[3] & 0xFF, 7u + 16 * 2);
    EXPECT_THROW(c.decode(m2, 1), std::out_of_range);
    EXPECT_THROW(c.region(1), std::out_of_range);
}

TEST(Tex1, RegionsFromClampWords) {
    struct Case { std::uint32_t wms, wmt, minu, maxu, minv, maxv; Tex1::Region want; };
    // The textures are 64 x 64, and only mode 2 cuts an axis, with both ends included: 16-47 gives
    // x 16 and width 32, 5-5 gives width 1. Modes 0, 1 and 3 keep the whole axis whatever the
    // limits say. So does mode 2 when the minimum lies above the maximum, as in 47-16 or 9-8.
    const Case cases[] = {
        {2, 0, 16, 47, 3, 9, {16, 0, 32, 64}},
        {2, 0, 47, 16, 0, 0, {0, 0, 64, 64}},
        {1, 2, 16, 47, 3, 9, {0, 3, 64, 7}},
        {2, 2, 5, 5, 9, 8, {5, 0, 1, 64}},
        {3, 3, 16, 47, 3, 9, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        Tex1Builder b;
        Tex0Fields f;
        f.tw = 6;
        f.th = 6;
        b.texture(f, clamp_word(c.wms, c.wmt, c.minu, c.maxu, c.minv, c.maxv));
        auto bytes = b.build();
        auto r = Tex1::parse(bytes).region(0);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }

    Tex1Builder b;
    Tex0Fields f;
    f.tw = 6;
    f.th = 6;
    b.texture(f, clamp_word(2, 0, 16, 47, 0, 0));
    auto bytes = b.build();
    // region_uv turns whole-texture coordinates into region ones. The region starts at x 16 and is
    // 32 wide: u 0.5 is texel 32, and (32 - 16) / 32 = 0.5; u 0.25 is texel 16, the region's left
    // edge, so 0.
    auto uv = Tex1::parse(bytes).region_uv(0, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(uv.first, 0.5f);
    EXPECT_FLOAT_EQ(uv.second, 0.5f);
    uv = Tex1::parse(bytes).region_uv(0, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(uv.first, 0.0f);
}

// Size exponents of 15 declare 32768 x 32768 texels. Both region and decode must hold each side to
// 1024, or the picture would take 4 GiB.
TEST(Tex1, HugeTextureSizesCountAsTheChipsLimit) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = kPsmT8;
    f.tw = 15;
    f.th = 15;
    b.texture(f);
    auto bytes = b.build();
    Tex1 t = Tex1::parse(bytes);
    auto r = t.region(0);
    EXPECT_EQ(r.width, 1024u);
    EXPECT_EQ(r.height, 1024u);
    GsMemory m;
    EXPECT_EQ(t.decode(m, 0).pixels.size(), 1024u * 1024u);
}

TEST(Tex1, ReadsClutAnimations) {
    Tex1Builder::Layout l;
    auto bytes = animated_set({1.0f, -0.5f}, 1).build(&l);
    Tex1 t = Tex1::parse(bytes);
    ASSERT_EQ(t.clut_animations.size(), 1u);
    const auto& a = t.clut_animations[0];
    EXPECT_EQ(a.group, 3u);
    EXPECT_EQ(a.mode, 1u);
    EXPECT_EQ(a.colour_count, 2u);
    EXPECT_EQ(a.colour_offset, l.data_at[1] + clut_entry_byte(4, 16));
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[0].duration, 1.0f);
    EXPECT_EQ(a.frames[1].duration, -0.5f);
    EXPECT_EQ(a.frames[1].colours_offset, l.colours_at[0][1]);
    // The colours of all frames lie in one list, frame after frame, so frame k starts at k *
    // colour_count; here frame 1 starts at index 2.
    EXPECT_EQ(a.colours, (std::vector<std::uint32_t>{0x80000000, 0x80000100, 0x80000001, 0x80000101}));

    // Copies are deep.
    Tex1 copy = t;
    copy.clut_animations[0].colours[0] = 7;
    EXPECT_EQ(t.clut_animations[0].colours[0], 0x80000000u);
}

TEST(Tex1, AnimationTableIsReadOnlyWhenTheHeaderHoldsIt) {
    // 40-byte header, offset 0: no animations.
    Tex1Builder b;
    b.animation_field = true;
    auto bytes = b.build();
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_TRUE(Tex1::parse(bytes).clut_animations.empty());

    // Size 39: the offset field is not there and is never read.
    std::vector<std::uint8_t> short_set(bytes.begin(), bytes.begin() + 39);
    // The offset field takes bytes 36-39, so 39 bytes cut off its last one. The stored size must
    // shrink too, or parse would report truncation first.
    poke_u32(short_set, 12, 39);
    EXPECT_TRUE(Tex1::parse(short_set).clut_animations.empty());
}

TEST(Tex1, AnyBadAnimationRecordDropsThemAll) {
    Tex1Builder two = animated_set({1.0f, 1.0f});
    two.animations.push_back(two.animations[0]);
    Tex1Builder::Layout l;
    auto good = two.build(&l);
    ASSERT_EQ(Tex1::parse(good).clut_animations.size(), 2u);

    // Animation records are 32 bytes long, so this is the second one. The patches leave the first
    // record sound, yet both must go while the texture stays. An offset of size - 4 leaves room
    // for one 4-byte colour where two are declared, and size - 8 for one 8-byte frame of two.
    const std::uint32_t second = l.animations_at + 32;
    struct Patch { const char* what; std::uint32_t at; std::uint32_t value; bool u16; };
    const Patch patches[] = {
        {"no frames", second + 6, 0, true},
        {"no colours", second + 4, 0, true},
        {"colour block past the set", second + 8, l.size - 4, false},
        {"frames past the set", second + 12, l.size - 8, false},
        {"frame colours past the set", l.frames_at[1] + 4, l.size - 4, false},
        {"huge frame count", second + 6, 0xFFFF, true},
        {"record offset near 2^32", l.animation_table_at + 4, 0xFFFFFFF0u, false},
        {"count beyond the records", l.animation_table_at, 0xFFFF, true},
        {"no count", l.animation_table_at, 0, true},
        {"table offset near 2^32", 36, 0xFFFFFFFCu, false},
        {"table offset past size - 8", 36, l.size - 7, false},
    };
    for (const auto& p : patches) {
        auto bytes = good;
        // Colour count and frame count are neighbouring 16-bit fields, at 4 and 6 in the record; a
        // 32-bit write to one would change the other.
        if (p.u16) poke_u16(bytes, p.at, static_cast<std::uint16_t>(p.value));
        else poke_u32(bytes, p.at, p.value);
        Tex1 t;
        ASSERT_NO_THROW(t = Tex1::parse(bytes)) << p.what;
        EXPECT_TRUE(t.clut_animations.empty()) << p.what;
        EXPECT_EQ(t.textures.size(), 1u) << p.what;
    }

    // Frames may share one colour block.
    auto shared = good;
    // A frame is a duration and then a colour offset, 8 bytes in all, so + 12 is the colour offset
    // of frame 1.
    poke_u32(shared, l.frames_at[0] + 12, l.colours_at[0][0]);
    EXPECT_EQ(Tex1::parse(shared).clut_animations.size(), 2u);
}

TEST(Tex1, SharedBlocksCannotInflateTheAnimations) {
    // 65,535 frames of 65,535 colours, all frames on one colour block: billions of words
    // declared by under a megabyte.
    const std::uint32_t frames = 65535, colours = 65535;
    std::vector<std::uint8_t> set(40 + 8 + 32 + frames * 8 + colours * 4, 0);
    std::memcpy(set.data(), "Tex1", 4);
    poke_u32(set, 12, static_cast<std::uint32_t>(set.size()));
    poke_u32(set, 36, 40);
    poke_u16(set, 40, 1);
    poke_u32(set, 44, 48);
    poke_u16(set, 48 + 4, colours);
    poke_u16(set, 48 + 6, frames);
    const std::uint32_t colour_block = 80 + frames * 8;
    poke_u32(set, 48 + 8, colour_block);
    poke_u32(set, 48 + 12, 80);
    for (std::uint32_t f = 0; f < frames; ++f) {
        poke_u32(set, 80 + 8 * f, 0x3F800000);
        poke_u32(set, 80 + 8 * f + 4, colour_block);
    }
    // Each offset is in range: frames run from 80 to 524360, colours from there to the end at
    // 786500. Only the total of 65535 x 65535 copied words gives a reason to refuse, so parse has
    // to bound that before it copies.
    EXPECT_TRUE(Tex1::parse(set).clut_animations.empty());
}

TEST(Tex1, UploadStopsAtTheFirstBufferOutOfRange) {
    Tex1Builder b;
    b.buffer(0, 1, kPsmCt32, 1, 1, {1, 2, 3, 4});
    b.buffer(8, 1, kPsmT8, 16, 1, std::vector<std::uint8_t>(16, 9));
    Tex1Builder::Layout l;
    auto bytes = b.build(&l);
    ASSERT_EQ(l.data_at[1] + 16, bytes.size());
    Tex1 t = Tex1::parse(bytes);
    // The record is changed after parsing, so upload must check ranges itself. It works buffer by
    // buffer: the first stays in memory as 0x04030201, while the second writes nothing.
    t.buffers[1].width = 17; // one byte past the span
    GsMemory m;
    EXPECT_EQ(error_of([&] { t.upload(bytes, m); }), "Tex1 buffer out of range");
    EXPECT_EQ(m.read_texel(0, 1, kPsmCt32, 0, 0), 0x04030201u);
    EXPECT_EQ(m.read_texel(8, 1, kPsmT8, 0, 0), 0u);

    // Width x height x bits beyond 32 bits.
    t.buffers[1] = {l.data_at[1], 8, 1, kPsmCt32, 65535, 65535};
    EXPECT_EQ(error_of([&] { t.upload(bytes, m); }), "Tex1 buffer out of range");
    // One byte from offset 0xFFFFFFFF ends at 2^32, which is 0 in 32 bits.
    t.buffers[1] = {0xFFFFFFFF, 8, 1, kPsmT8, 1, 1};
    EXPECT_EQ(error_of([&] { t.upload(bytes, m); }), "Tex1 buffer out of range");
    t.buffers[1] = {l.data_at[1], 8, 1, kPsmT8H, 1, 1};
    EXPECT_EQ(error_of([&] { t.upload(bytes, m); }), "unsupported upload PSM");
}

TEST(Tex1, FindsSetsOnTheSixteenByteGrid) {
    Tex1Builder empty;
    auto set = empty.build(); // 32 bytes
    std::vector<std::uint8_t> block(128, 0);
    std::copy(set.begin(), set.end(), block.begin() + 32);
    std::copy(set.begin(), set.end(), block.begin() + 72); // off the grid
    EXPECT_EQ(find_tex1_sets(block), (std::vector<std::size_t>{32}));

    // A set at 16 inside a set at 0 that spans both.
    std::vector<std::uint8_t> nested(64, 0);
    std::copy(set.begin(), set.end(), nested.begin());
    poke_u32(nested, 12, 64);
    // A hit does not move the search past the end of the set; it goes on at the next 16 bytes, so
    // the inner set is found as well.
    std::copy(set.begin(), set.end(), nested.begin() + 16);
    EXPECT_EQ(find_tex1_sets(nested), (std::vector<std::size_t>{0, 16}));

    // Sizes below 32 or beyond the block do not count.
    auto bad = block;
    // The set starts at 32 of 128 bytes, so sizes from 32 to 96 fit, and 31 and 97 are the first
    // values outside.
    poke_u32(bad, 32 + 12, 31);
    EXPECT_TRUE(find_tex1_sets(bad).empty());
    poke_u32(bad, 32 + 12, 97);
    EXPECT_TRUE(find_tex1_sets(bad).empty());
    poke_u32(bad, 32 + 12, 96);
    EXPECT_EQ(find_tex1_sets(bad).size(), 1u);
    EXPECT_TRUE(find_tex1_sets(std::span(set).first(31)).empty());
}

TEST(Tex1, ClutFunctions) {
    // With 0 as second argument, alpha becomes a * 255 / 128, rounded and held to 255: 0x40 gives
    // 127.5 and so 0x80, 0x7F gives 253.01 and so 0xFD, not the 0xFE of plain doubling. With 1,
    // alpha is full whatever the entry holds.
    EXPECT_EQ(clut_rgba(0x40010203, 0), 0x80010203u);
    EXPECT_EQ(clut_rgba(0x7F010203, 0), 0xFD010203u);
    EXPECT_EQ(clut_rgba(0x80010203, 0), 0xFF010203u);
    EXPECT_EQ(clut_rgba(0xFF010203, 0), 0xFF010203u);
    EXPECT_EQ(clut_rgba(0x00010203, 0), 0x00010203u);
    for (std::uint32_t a : {0u, 0x40u, 0x7Fu, 0xFFu}) EXPECT_EQ(clut_rgba(a << 24 | 0x010203, 1), 0xFF010203u);

    struct Pos { std::uint32_t i; unsigned x, y; };
    // The palette is stored in blocks of 8 x 2 entries, two side by side: entry 8 starts the
    // second row, 16 jumps to the right-hand block, and 32 returns to the left, two rows down.
    for (auto p : {Pos{0, 0, 0}, Pos{7, 7, 0}, Pos{8, 0, 1}, Pos{16, 8, 0}, Pos{24, 8, 1}, Pos{32, 0, 2}, Pos{255, 15, 15}}) {
        unsigned x = 99, y = 99;
        csm1_position(p.i, x, y);
        EXPECT_EQ(x, p.x) << p.i;
        EXPECT_EQ(y, p.y) << p.i;
    }

    struct Idx { std::uint32_t psm, cpsm, csm; bool want; };
    for (auto c : {Idx{kPsmT8, 0, 0, true}, Idx{kPsmT4, 1, 0, true}, Idx{kPsmT8H, 0, 0, true}, Idx{kPsmT4HL, 0, 0, true},
                   Idx{kPsmT4HH, 1, 0, true}, Idx{kPsmT8, 2, 0, false}, Idx{kPsmT8, 0, 1, false},
                   Idx{kPsmCt32, 0, 0, false}}) {
        Tex0 t;
        t.psm = c.psm;
        t.cpsm = c.cpsm;
        t.csm = c.csm;
        EXPECT_EQ(indexed_ct32(t), c.want) << c.psm << " " << c.cpsm << " " << c.csm;
    }
}

// Every prefix of a set with textures, buffers and animations is refused with a format error.
TEST(Tex1, EveryCutIsRefused) {
    auto bytes = animated_set({1.0f, 2.0f}).build();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // The stored size is checked against the span before records are read, so no cut gets as
        // far as "read past end of buffer".
        std::string e = error_of([&] { Tex1::parse(std::span(bytes).first(n)); });
        EXPECT_TRUE(e == "not a Tex1 texture set" || e == "Tex1 truncated") << n << ": " << e;
    }
}

// Hostile values in every header field: parse throws a format error or gives a result whose
// lists stay within what the set holds.
TEST(Tex1, HostileHeaderFields) {
    Tex1Builder::Layout l;
    auto good = animated_set({1.0f, 2.0f}).build(&l);
    const std::uint32_t values[] = {0, 1, 31, 32, 0x7FFF, 0xFFFF, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    // Steps of 2 let the 32-bit values also straddle two fields, which matters for 16-bit counts.
    // The loop starts after the magic and ends with the animation table offset at 36.
    for (std::size_t at = 12; at + 4 <= 40; at += 2) {
        for (std::uint32_t v : values) {
            auto bytes = good;
            poke_u32(bytes, at, v);
            try {
                Tex1 t = Tex1::parse(bytes);
                EXPECT_LE(t.textures.size() * 40 + t.buffers.size() * 12, bytes.size());
                std::size_t words = 0;
                for (const auto& a : t.clut_animations) words += a.colours.size();
                // Frames may share colour blocks, so the words can outgrow the bytes that hold
                // them; the limit is one word for each byte of the set.
                EXPECT_LE(words, bytes.size());
            } catch (const FormatError&) {
            }
        }
    }
}

} // namespace
