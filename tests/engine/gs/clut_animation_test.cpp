/*
 * Checks colour table animation in two layers. ClutPlayer keeps a frame, a time and a hold state
 * per animation and mixes the colours of the current and next frame. ClutTextures decodes the
 * textures that read animated entries and owns such a player. Moving its player changes no texels
 * by itself: refresh() has to follow, and it returns the records it decoded again. The sets are
 * built in memory, with still and animated colours kept in different channels.
 */
#include "engine/gs/clut_animation.h"

#include "engine/base/error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv;
using kelv::test::clamp_word;
using kelv::test::clut_entry_byte;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;

Tex1::ClutAnimation animation(std::vector<float> durations, std::uint16_t mode = 0, std::uint16_t group = 0) {
    Tex1::ClutAnimation a;
    a.group = group;
    a.mode = mode;
    a.colour_count = 1;
    for (std::size_t k = 0; k < durations.size(); ++k) {
        a.frames.push_back({durations[k], 0});
        // Frame k gets colour k, so a colour read back tells which frames it came from.
        a.colours.push_back(static_cast<std::uint32_t>(k));
    }
    return a;
}

TEST(ClutPlayer, LoopTimingAndBlend) {
    ClutPlayer one({animation({1.0f})});
    one.update(0.25f, -1);
    EXPECT_EQ(one.state(0).frame, 0u);
    EXPECT_EQ(one.state(0).next, 0u);
    EXPECT_FLOAT_EQ(one.state(0).time, 0.25f);
    // The blend is the weight of the current frame, not of the next: 1 - 0.25 / 1.0 = 0.75.
    EXPECT_FLOAT_EQ(one.state(0).blend, 0.75f);

    ClutPlayer two({animation({1.0f, 1.0f})});
    EXPECT_EQ(two.state(0).next, 1u);
    // The first frame uses up 1.0 of the step and the remaining 0.5 carries into the second, whose
    // next frame wraps to 0.
    two.update(1.5f, -1);
    EXPECT_EQ(two.state(0).frame, 1u);
    EXPECT_EQ(two.state(0).next, 0u);
    EXPECT_FLOAT_EQ(two.state(0).time, 0.5f);
}

TEST(ClutPlayer, PlayModesVisitTheirFrames) {
    struct Case { std::uint16_t mode; std::vector<std::uint32_t> frames; };
    // Seen at one-second steps over one-second frames: mode 0 wraps, mode 1 turns round at both
    // ends without showing an end frame twice, and mode 2 stays on the last frame.
    const Case cases[] = {
        {0, {0, 1, 2, 0, 1, 2, 0}},
        {1, {0, 1, 2, 1, 0, 1, 2}},
        {2, {0, 1, 2, 2, 2, 2, 2}},
        {7, {0, 1, 1, 1, 1, 1, 1}}, // other modes keep their next frame
    };
    for (const auto& c : cases) {
        ClutPlayer p({animation({1.0f, 1.0f, 1.0f}, c.mode)});
        std::vector<std::uint32_t> seen{p.state(0).frame};
        for (int i = 0; i < 6; ++i) {
            p.update(1.0f, -1);
            seen.push_back(p.state(0).frame);
        }
        EXPECT_EQ(seen, c.frames) << c.mode;
    }

    ClutPlayer once({animation({1.0f, 1.0f}, 2)});
    // The step outlasts both frames. Current and next end up the same, so nothing is left to blend
    // towards.
    once.update(5.0f, -1);
    EXPECT_EQ(once.state(0).frame, 1u);
    EXPECT_EQ(once.state(0).next, 1u);
}

TEST(ClutPlayer, WaitMarksHoldUntilReleased) {
    // A negative duration marks a wait, and its magnitude is the frame's length once released:
    // half a second into -1.0 gives the blend of 0.5 checked below.
    ClutPlayer p({animation({-1.0f, 1.0f}), animation({1.0f, 1.0f}, 0, 2)});
    EXPECT_EQ(p.state(0).hold, 1);
    p.update(0.5f, -1);
    EXPECT_EQ(p.state(0).time, 0.0f);
    EXPECT_EQ(p.state(1).time, 0.5f);
    p.release(2); // another group's release leaves it standing
    p.update(0.5f, -1);
    EXPECT_EQ(p.state(0).time, 0.0f);
    // Group -1 reaches every animation, as it does in update() and reset().
    p.release(-1);
    EXPECT_EQ(p.state(0).hold, 0);
    p.update(0.5f, -1);
    EXPECT_FLOAT_EQ(p.state(0).time, 0.5f);
    EXPECT_FLOAT_EQ(p.state(0).blend, 0.5f);

    // Entering a wait mark stops at its start.
    ClutPlayer q({animation({1.0f, -2.0f, 1.0f})});
    // The half second left after the first frame is dropped at the mark, not saved up for the
    // release.
    q.update(1.5f, -1);
    EXPECT_EQ(q.state(0).frame, 1u);
    EXPECT_EQ(q.state(0).time, 0.0f);
    EXPECT_EQ(q.state(0).hold, 1);
    EXPECT_EQ(q.state(0).blend, 1.0f);
}

TEST(ClutPlayer, UpdateAndResetSelectByGroup) {
    ClutPlayer p({animation({1.0f, 1.0f}, 0, 1), animation({1.0f, 1.0f}, 0, 2)});
    p.update(0.5f, 2);
    EXPECT_EQ(p.state(0).time, 0.0f);
    EXPECT_EQ(p.state(1).time, 0.5f);
    p.update(0.25f, -1);
    EXPECT_EQ(p.state(0).time, 0.25f);
    p.reset(2);
    EXPECT_EQ(p.state(0).time, 0.25f);
    EXPECT_EQ(p.state(1).time, 0.0f);
    p.reset(-1);
    EXPECT_EQ(p.state(0).time, 0.0f);
}

TEST(ClutPlayer, ZeroLengthFramesAndHugeSteps) {
    ClutPlayer zero({animation({0.0f, 0.0f})});
    // Frames of no length never use up the step, so only a step limit ends the loop. The blend
    // must also be set without dividing by the zero duration.
    zero.update(1e30f, -1); // ends after its step limit
    EXPECT_EQ(zero.state(0).blend, 1.0f);

    ClutPlayer big({animation({1.0f, 1.0f})});
    // Near 1e9 neighbouring floats lie 64 apart, so taking off one second at a time would change
    // nothing and never finish.
    big.update(1e9f, -1);
    // 99 is no frame's colour, so the check also fails if colours() writes nothing.
    std::uint32_t c = 99;
    big.colours(0, &c);
    EXPECT_LE(c, 1u);

    ClutPlayer nan({animation({1.0f, 1.0f})});
    // Every ordered comparison with NaN is false, so a loop test or range check can let it
    // through; the frame must still be a valid one afterwards.
    nan.update(std::nanf(""), -1);
    nan.colours(0, &c);
    EXPECT_LE(c, 1u);

    // An animation without frames has nothing to index, and both calls have to cope with that.
    ClutPlayer empty({Tex1::ClutAnimation{}});
    empty.update(1.0f, -1);
    empty.start_signal(1.0f);
}

TEST(ClutPlayer, ColoursBlendTowardsTheNextFrame) {
    Tex1::ClutAnimation a;
    a.colour_count = 1;
    a.frames = {{1.0f, 0}, {1.0f, 0}};
    a.colours = {0x80000000u | 200 | 10 << 8, 0x40000000u | 100 | 30 << 8};
    ClutPlayer p({a});
    std::uint32_t c = 0;
    p.colours(0, &c);
    EXPECT_EQ(c, a.colours[0]);
    // Halfway, each channel is the mean of the two frames: red (200 + 100) / 2 = 150, green (10 +
    // 30) / 2 = 20, alpha (0x80 + 0x40) / 2 = 0x60.
    p.update(0.5f, -1);
    p.colours(0, &c);
    EXPECT_EQ(c & 0xFF, 150u);
    EXPECT_EQ(c >> 8 & 0xFF, 20u);
    EXPECT_EQ(c >> 24, 0x60u);
}

TEST(ClutPlayer, StartSignalStandsBeforeTheWaitMarkReleased) {
    ClutPlayer p({animation({1.0f, 1.0f, -1.0f, 1.0f}, 0, ClutPlayer::kStartSignalGroup), animation({1.0f, 1.0f})});
    // The two frames before the mark last 2.0 together. Standing 1.5 before the mark therefore
    // means 0.5 into frame 0.
    p.start_signal(1.5f);
    EXPECT_EQ(p.state(0).frame, 0u);
    EXPECT_EQ(p.state(0).next, 1u);
    EXPECT_FLOAT_EQ(p.state(0).time, 0.5f);
    // -1 says that the coming mark is released in advance; 1 would mean waiting now.
    EXPECT_EQ(p.state(0).hold, -1);
    EXPECT_EQ(p.state(1).time, 0.0f); // other groups are untouched
    // 0.5 + 1.5 lands exactly on the mark. The early release is used up there, so hold turns 0
    // instead of 1 and the next update runs on.
    p.update(1.5f, -1);
    EXPECT_EQ(p.state(0).frame, 2u);
    EXPECT_EQ(p.state(0).time, 0.0f);
    EXPECT_EQ(p.state(0).hold, 0);
    p.update(0.5f, -1);
    EXPECT_FLOAT_EQ(p.state(0).time, 0.5f);
}

// A 16 x 16 T8 texture over a 256-entry CLUT; the animation drives entries 4 and 5 with
// colours whose red channel is 100 + frame and 150 + frame.
struct AnimatedSet {
    Tex1Builder builder;
    AnimatedSet(std::vector<float> durations, bool tcc = true, std::uint8_t alpha = 0x80) {
        Tex0Fields f;
        f.tbw = 1;
        f.psm = kPsmT8;
        f.tw = 4;
        f.th = 4;
        f.cbp = 64;
        f.tcc = tcc;
        // The horizontal clamp to texels 0-7 makes the region decode 8 wide, while the full
        // texture stays 16 wide.
        builder.texture(f, clamp_word(2, 0, 0, 7, 0, 0));
        std::vector<std::uint8_t> texels(256);
        // Indices 0-7 repeat, so every row shows entries 4 and 5 beside still ones, and texel x of
        // the first eight shows entry x.
        for (std::size_t i = 0; i < 256; ++i) texels[i] = static_cast<std::uint8_t>(i % 8);
        builder.buffer(0, 1, kPsmT8, 16, 16, texels);
        std::vector<std::uint32_t> colours(256);
        // Still entries carry their index in green, animated ones use red only, so a texel tells
        // which kind it was read from.
        for (std::uint32_t i = 0; i < 256; ++i) colours[i] = 0x80000000u | i << 8;
        builder.clut(64, colours);
        Tex1Builder::Animation a;
        // Buffer 1 is the colour table, added after the texel buffer 0.
        a.buffer = 1;
        a.byte_in_buffer = static_cast<std::uint32_t>(clut_entry_byte(4, 16));
        a.colour_count = 2;
        for (std::size_t k = 0; k < durations.size(); ++k)
            a.frames.push_back({durations[k], {std::uint32_t(alpha) << 24 | std::uint32_t(100 + k),
                                               std::uint32_t(alpha) << 24 | std::uint32_t(150 + k)}});
        builder.animations.push_back(a);
    }
};

TEST(ClutTextures, RecordsFollowTheAnimatedEntries) {
    auto bytes = AnimatedSet({1.0f, 1.0f}).builder.build();
    ClutTextures full(bytes, false);
    EXPECT_EQ(full.records(), (std::vector<std::uint32_t>{0}));
    const auto* px = full.rgba(0);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(px->size(), 256u);
    // The GS counts alpha 0x80 as full, so it decodes to 0xFF.
    EXPECT_EQ((*px)[3], 0xFF000000u | 3 << 8);  // still entry
    EXPECT_EQ((*px)[4], 0xFF000000u | 100);     // animated
    EXPECT_EQ((*px)[5], 0xFF000000u | 150);
    EXPECT_EQ(full.rgba(1), nullptr);
    // The constructor has already decoded the first frame, so there is nothing to do until the
    // player moves.
    EXPECT_TRUE(full.refresh().empty());

    ClutTextures region(bytes, true);
    ASSERT_EQ(region.rgba(0)->size(), 8u * 16u);

    full.player().update(1.0f, -1);
    EXPECT_EQ(full.refresh(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ((*full.rgba(0))[4], 0xFF000000u | 101);
    // A texel of the second row, to show that the refresh reaches beyond the first.
    EXPECT_EQ((*full.rgba(0))[16 + 5], 0xFF000000u | 151);
    EXPECT_TRUE(full.refresh().empty());

    full.erase(0);
    EXPECT_TRUE(full.records().empty());
    EXPECT_EQ(full.rgba(0), nullptr);
}

TEST(ClutTextures, FourBitTexturesUseTheirCsaBlock) {
    // A T4 texture with csa 2 reads CLUT indices 32-47; the animation drives index 33.
    Tex1Builder b;
    Tex0Fields f;
    f.tbw = 1;
    f.psm = kPsmT4;
    f.tw = 3;
    f.th = 0;
    f.cbp = 64;
    f.csa = 2;
    b.texture(f);
    // The low four bits come first, so each byte 0x10 gives index 0, then 1. With csa 2 adding 32,
    // the odd texels read entry 33, the animated one.
    b.buffer(0, 1, kPsmT4, 8, 1, {0x10, 0x10, 0x10, 0x10});
    std::vector<std::uint32_t> colours(256, 0x80000000u);
    b.clut(64, colours);
    Tex1Builder::Animation a;
    a.buffer = 1;
    a.byte_in_buffer = static_cast<std::uint32_t>(clut_entry_byte(33, 16));
    a.colour_count = 1;
    a.frames = {{1.0f, {0x80000042u}}};
    b.animations.push_back(a);
    auto bytes = b.build();
    ClutTextures t(bytes, false);
    ASSERT_EQ(t.records(), (std::vector<std::uint32_t>{0}));
    const auto& px = *t.rgba(0);
    ASSERT_EQ(px.size(), 8u);
    EXPECT_EQ(px[0], 0xFF000000u);
    EXPECT_EQ(px[1], 0xFF000042u);

    // csa 1 covers indices 16-31: the animated entry is out of its reach.
    f.csa = 1;
    // The set stored a packed word when the texture was added, so a changed field has to be packed
    // and written again.
    b.textures[0].tex0 = f.word();
    auto other = b.build();
    EXPECT_TRUE(ClutTextures(other, false).records().empty());
}

TEST(ClutTextures, ColoursOutsideCt32BuffersGiveNoRecords) {
    AnimatedSet s({1.0f});
    s.builder.buffers[1].psm = kPsmCt16;
    // 32 x 16 texels of 2 bytes and 16 x 16 of 4 bytes are both 1,024 bytes, so only the format
    // can be what rules the buffer out.
    s.builder.buffers[1].width = 32; // same byte size as a 16 x 16 CT32 buffer
    EXPECT_TRUE(ClutTextures(s.builder.build(), false).records().empty());

    AnimatedSet far({1.0f});
    // Offset 1,020 leaves 4 of the 1,024 bytes: room for one colour where the animation has two.
    far.builder.animations[0].byte_in_buffer = 16 * 16 * 4 - 4; // block runs past the buffer
    EXPECT_TRUE(ClutTextures(far.builder.build(), false).records().empty());

    // Without animations nothing is recorded.
    AnimatedSet none({1.0f});
    none.builder.animations.clear();
    ClutTextures empty(none.builder.build(), false);
    EXPECT_TRUE(empty.records().empty());
    EXPECT_TRUE(empty.refresh().empty());
}

TEST(ClutTextures, MinAlphaOverStillAndAnimatedColours) {
    AnimatedSet s({1.0f, 1.0f}, true, 0x80);
    // 0x20 of 0x80 is a quarter: 32 x 255 / 128 = 63.75, rounded to 64. It stands in the frame not
    // yet shown, so the minimum has to look at all frames.
    s.builder.animations[0].frames[1].colours[1] = 0x20000000u; // entry 5 fades to alpha 64
    auto bytes = s.builder.build();
    ClutTextures t(bytes, false);
    EXPECT_EQ(t.min_alpha(0), 64u);
    // A texture without a record answers 255, the same as an opaque one.
    EXPECT_EQ(t.min_alpha(9), 255u);

    // With tcc off the GS ignores the table's alpha, so 0x10 has no effect and the texels are
    // opaque.
    AnimatedSet opaque({1.0f, 1.0f}, false, 0x10);
    ClutTextures o(opaque.builder.build(), false);
    EXPECT_EQ(o.min_alpha(0), 255u);
    EXPECT_EQ((*o.rgba(0))[4] >> 24, 255u);
}

TEST(ClutTextures, MovesKeepTheRecords) {
    auto bytes = AnimatedSet({1.0f, 1.0f}).builder.build();
    ClutTextures t;
    // The records have to survive being moved out of a temporary into an object that was built
    // empty.
    t = ClutTextures(bytes, false);
    EXPECT_EQ(t.records().size(), 1u);
    EXPECT_THROW(ClutTextures(std::span(bytes).first(20), false), FormatError);
}

TEST(ClutTextures, ManyAnimatedTexturesStayBounded) {
    // Thousands of 1,024 x 1,024 textures on one animated colour table would ask for
    // gigabytes of texels from a small set.
    AnimatedSet s({1.0f});
    Tex0Fields f;
    f.tbw = 1;
    f.psm = kPsmT8;
    f.tw = 15;
    f.th = 15;
    f.cbp = 64;
    // Each texture takes 4 MB once decoded, so 4,000 would need about 16 GB. The total has to be
    // refused with an error, not left to run out of memory.
    s.builder.textures.assign(4000, {f.word(), 0, 0});
    auto bytes = s.builder.build();
    EXPECT_THROW(ClutTextures(bytes, false), FormatError);
}

} // namespace
