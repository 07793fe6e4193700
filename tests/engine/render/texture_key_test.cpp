/*
 * Compares the two 64-bit hashes of a texture key with those a separate Python script computes,
 * then checks how keys are ordered. Pixels travel to the script as hexadecimal arguments and the
 * hashes come back on its standard output. Fixed goldens tie down both sides, so a change made to
 * the script and the C++ code alike still shows.
 */
#include "engine/render/gpu_context.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using torv::render::GpuContext;

using Hashes = std::pair<std::uint64_t, std::uint64_t>;

// The hashes of a pixel list by texture_key_reference.py, beside this file.
Hashes reference_keys(const std::vector<std::uint32_t>& pixels) {
    // The macro must expand to a string literal, as it is joined to its neighbours at compile
    // time.
    std::string command = "python3 " KELV_RENDER_TEST_DIR "/texture_key_reference.py";
    for (std::uint32_t p : pixels) {
        // A space, eight hexadecimal digits and the terminator take 10 of the 12 bytes.
        char word[12];
        std::snprintf(word, sizeof word, " %08X", p);
        command += word;
    }
    Hashes out{0, 0};
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // EXPECT does not stop the function, so a failed popen has to leave here before the stream is
    // read.
    if (!pipe) return out;
    unsigned long long h1 = 0, h2 = 0;
    EXPECT_EQ(std::fscanf(pipe, "%llx %llx", &h1, &h2), 2) << command;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return {h1, h2};
}

TEST(TextureKeys, HashesMatchAnIndependentComputation) {
    if (!kelv::test::require_program("python3")) return;
    // The goldens come from texture_key_reference.py, which the test runs again.
    const std::vector<std::uint32_t> pixels = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x80000001, 0xDEADBEEF};
    EXPECT_EQ(reference_keys(pixels), Hashes(0x549dd50f6be14aecull, 0x8652a165463161acull));
    EXPECT_EQ(reference_keys({}), Hashes(0xcbf29ce484222325ull, 0x9e3779b97f4a7c15ull));
    // The script sees pixels but no size, so equal hashes show that width and height stay outside
    // them and are held in the key separately.
    GpuContext::TextureKey key = GpuContext::content_key(5, 1, pixels);
    EXPECT_EQ(key.hash1, 0x549dd50f6be14aecull);
    EXPECT_EQ(key.hash2, 0x8652a165463161acull);
    EXPECT_EQ(key.width, 5u);
    GpuContext::TextureKey empty = GpuContext::content_key(0, 0, {});
    EXPECT_EQ(empty.hash1, 0xcbf29ce484222325ull);
    EXPECT_EQ(empty.hash2, 0x9e3779b97f4a7c15ull);

    // A longer picture straight against the script.
    std::vector<std::uint32_t> picture(64);
    // A xorshift generator with a fixed seed gives the same picture on each run. The seed must not
    // be 0, which would yield zeros for ever.
    std::uint32_t x = 2463534242u;
    for (std::uint32_t& p : picture) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x;
    }
    const GpuContext::TextureKey long_key = GpuContext::content_key(8, 8, picture);
    EXPECT_EQ(Hashes(long_key.hash1, long_key.hash2), reference_keys(picture));
}

TEST(TextureKeys, OrderBySizeThenHashesUnsigned) {
    using Key = GpuContext::TextureKey;
    EXPECT_LT((Key{1, 9, 9, 9}), (Key{2, 0, 0, 0}));
    EXPECT_LT((Key{2, 1, 9, 9}), (Key{2, 2, 0, 0}));
    // Read as signed, 0x8000000000000000 would be negative and sort before 1.
    EXPECT_LT((Key{2, 2, 1, 0xFFFFFFFFFFFFFFFFull}), (Key{2, 2, 0x8000000000000000ull, 0}));
    EXPECT_LT((Key{2, 2, 1, 1}), (Key{2, 2, 1, 0x8000000000000000ull}));
}

} // namespace
