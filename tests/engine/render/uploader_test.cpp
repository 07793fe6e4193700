/*
 * Tests the parts of uploading that need no GPU: mip level counts, the box filter that makes each
 * smaller level, staging offsets, refusal of bad sizes and the limits on pending work. The
 * uploader is given a null device, so the calls made here must finish before they would use one.
 */
#include "engine/render/uploader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::render;

TEST(Uploads, MipLevelCounts) {
    // The count follows the longer side, halved and rounded down until it is 1: 5, 2, 1 gives
    // three levels for 3x5. A size of 0 still counts as one level.
    struct Case {
        std::uint32_t w, h, levels;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {1, 0, 1}, {2, 1, 2}, {256, 4, 9}, {3, 5, 3}, {1024, 1024, 11}, {4096, 1, 13}};
    for (const Case& c : cases) EXPECT_EQ(mip_levels(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

TEST(Uploads, HalfSizeAveragesTheTopLeftOfAnOddImage) {
    // 3x3: only the top-left 2x2 block feeds the single output pixel.
    std::vector<std::uint32_t> pixels = {0x01020304, 0x05060708, 0xFFFFFFFF, 0x090A0B0C, 0x0D0E0F10, 0xFFFFFFFF,
                                         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<std::uint32_t> half = half_size(pixels, 3, 3);
    ASSERT_EQ(half.size(), 1u);
    // Per channel, lowest byte first: (4+8+12+16+2)/4 = 10, 9, 8, and (1+5+9+13+2)/4 = 7.
    EXPECT_EQ(half[0], 0x0708090Au);
}

TEST(Uploads, HalfSizeOfAColumnUsesEachPixelTwice) {
    std::vector<std::uint32_t> pixels = {0x000000FF, 0x00000000};
    std::vector<std::uint32_t> half = half_size(pixels, 1, 2);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0], 0x00000080u);  // (255 + 255 + 0 + 0 + 2) / 4 = 128
    std::vector<std::uint32_t> rounding = {0x03030303, 0x00000000};
    EXPECT_EQ(half_size(rounding, 2, 1)[0], 0x02020202u);  // (3 + 0 + 3 + 0 + 2) / 4 = 2
}

TEST(Uploads, HalfSizeKeepsChannelsApart) {
    std::vector<std::uint32_t> pixels(4, 0xFFFFFFFF);
    // (4 × 255 + 2) / 4 = 255, so the rounding term neither overflows a channel nor carries into
    // the next.
    EXPECT_EQ(half_size(pixels, 2, 2)[0], 0xFFFFFFFFu);
    pixels = {0xFF00FF00, 0x00FF00FF, 0xFF00FF00, 0x00FF00FF};
    EXPECT_EQ(half_size(pixels, 2, 2)[0], 0x80808080u);
}

TEST(Uploads, StagedBlocksStartAtMultiplesOf512) {
    Uploader uploader(nullptr);
    const char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(uploader.stage(ten, 10), 0u);
    EXPECT_EQ(uploader.stage(ten, 10), 512u);
    // The total ends with the last block's data, 512 + 10; padding is added only when another
    // block starts. Staging 0 bytes still returns the next aligned offset.
    EXPECT_EQ(uploader.staged_bytes(), 522u);
    EXPECT_EQ(uploader.stage(ten, 0), 1024u);
}

TEST(Uploads, EmptySizesAndShortPixelListsMakeNothing) {
    Uploader uploader(nullptr);
    std::vector<std::uint32_t> pixels(15);
    EXPECT_EQ(uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, pixels.data(), 0), nullptr);
    EXPECT_EQ(uploader.texture_rgba(0, 4, pixels, true), nullptr);
    // A 4x4 texture needs 16 pixels and the list has 15, so reading it would run past the end.
    EXPECT_EQ(uploader.texture_rgba(4, 4, pixels, true), nullptr);
    EXPECT_FALSE(uploader.update_rgba(nullptr, 4, 4, pixels, true, false));
    EXPECT_TRUE(uploader.ops().empty());
    EXPECT_TRUE(uploader.submit());  // nothing to send
    // 0x10000 × 0x10000 is 2^32, which is 0 in 32 bits and would then seem covered by 15 pixels.
    EXPECT_FALSE(pixels_cover(15, 0x10000, 0x10000));
    EXPECT_TRUE(pixels_cover(16, 4, 4));
}

TEST(Uploads, PendingWorkWaitsAt128SubmitsOr64MiB) {
    PendingGpuWork work;
    // The 128th submit reaches the limit. When add returns true, both counters start again from 0.
    for (int i = 0; i < 127; ++i) EXPECT_FALSE(work.add(1, 0));
    EXPECT_TRUE(work.add(1, 0));
    EXPECT_EQ(work.submits, 0u);
    // One byte below 64 MiB does not reach the limit; the next single byte does, even with no
    // submit added.
    EXPECT_FALSE(work.add(1, 0x4000000 - 1));
    EXPECT_TRUE(work.add(0, 1));
    EXPECT_EQ(work.bytes, 0u);
    EXPECT_TRUE(work.add(0, 0x4000000));
}

} // namespace
