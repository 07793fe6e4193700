#include "engine/render/gpu_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::render::GpuContext;

TEST(TextureKeys, HashesMatchAnIndependentComputation) {
    // Reference values from a Python rendering of the two hashes.
    const std::vector<std::uint32_t> pixels = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x80000001, 0xDEADBEEF};
    GpuContext::TextureKey key = GpuContext::content_key(5, 1, pixels);
    EXPECT_EQ(key.hash1, 0x549dd50f6be14aecull);
    EXPECT_EQ(key.hash2, 0x8652a165463161acull);
    EXPECT_EQ(key.width, 5u);
    GpuContext::TextureKey empty = GpuContext::content_key(0, 0, {});
    EXPECT_EQ(empty.hash1, 0xcbf29ce484222325ull);
    EXPECT_EQ(empty.hash2, 0x9e3779b97f4a7c15ull);
}

TEST(TextureKeys, OrderBySizeThenHashesUnsigned) {
    using Key = GpuContext::TextureKey;
    EXPECT_LT((Key{1, 9, 9, 9}), (Key{2, 0, 0, 0}));
    EXPECT_LT((Key{2, 1, 9, 9}), (Key{2, 2, 0, 0}));
    EXPECT_LT((Key{2, 2, 1, 0xFFFFFFFFFFFFFFFFull}), (Key{2, 2, 0x8000000000000000ull, 0}));
    EXPECT_LT((Key{2, 2, 1, 1}), (Key{2, 2, 1, 0x8000000000000000ull}));
}

} // namespace
