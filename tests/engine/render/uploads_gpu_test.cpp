/*
 * Uploads textures and buffers to a real GPU device, reads them back and compares them with the
 * CPU data. Uploads are first collected as staged blocks with one operation each, and reach the
 * GPU together in one submit. Reading back goes through a helper that opens a copy pass, lets the
 * caller record the download and then waits for the result, so the upload must be submitted before
 * the helper is used.
 */
#include "engine/render/gpu_context.h"
#include "engine/render/uploader.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;

// Copies a texture level or a buffer back to the CPU.
struct Download {
    SDL_GPUDevice* device;
    SDL_GPUTransferBuffer* transfer = nullptr;
    SDL_GPUCommandBuffer* commands = nullptr;
    SDL_GPUCopyPass* pass = nullptr;
    // Leaves the copy pass open so that the caller can record its download into it. The finish
    // call then closes the pass and must be made once, as it submits the commands and releases the
    // transfer buffer.
    Download(SDL_GPUDevice* d, std::uint32_t bytes) : device(d) {
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes, 0};
        transfer = SDL_CreateGPUTransferBuffer(device, &info);
        commands = SDL_AcquireGPUCommandBuffer(device);
        pass = SDL_BeginGPUCopyPass(commands);
    }
    std::vector<std::uint8_t> finish(std::uint32_t bytes) {
        // SDL requires the pass to be ended before its command buffer is submitted.
        SDL_EndGPUCopyPass(pass);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
        // Submitting returns before the GPU has done the copy; without this wait the mapped memory
        // could still hold old data.
        SDL_WaitForGPUFences(device, true, &fence, 1);
        SDL_ReleaseGPUFence(device, fence);
        std::vector<std::uint8_t> out(bytes);
        // The last argument turns cycling off. Cycling could hand out different memory from that
        // which the download filled.
        void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false);
        std::memcpy(out.data(), mapped, bytes);
        SDL_UnmapGPUTransferBuffer(device, transfer);
        SDL_ReleaseGPUTransferBuffer(device, transfer);
        return out;
    }
};

std::vector<std::uint32_t> download_level(SDL_GPUDevice* device, SDL_GPUTexture* texture, std::uint32_t level,
                                          std::uint32_t w, std::uint32_t h) {
    Download d(device, w * h * 4);
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.mip_level = level;
    region.w = w;
    region.h = h;
    region.d = 1;
    SDL_GPUTextureTransferInfo target{};
    target.transfer_buffer = d.transfer;
    // Rows are packed without padding, so the result is exactly w × h × 4 bytes and can be
    // compared as one list.
    target.pixels_per_row = w;
    target.rows_per_layer = h;
    SDL_DownloadFromGPUTexture(d.pass, &region, &target);
    std::vector<std::uint8_t> bytes = d.finish(w * h * 4);
    std::vector<std::uint32_t> pixels(w * h);
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

TEST(Uploads, MipmappedTextureDownloadsAsTheCpuChain) {
    // Declared before the uploader, so it is destroyed after it and the device outlives its user.
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    SDL_GPUDevice* device = setup.context->device();
    // The sizes run 24x10, 12x5, 6x2, 3x1, 1x1, which covers odd heights, odd widths and a side
    // that stays at 1.
    const std::uint32_t width = 24, height = 10;
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<std::uint32_t> pixels(width * height);
    for (std::uint32_t& p : pixels) p = rng();

    Uploader uploader(device);
    SDL_GPUTexture* texture = uploader.texture_rgba(width, height, pixels, true);
    ASSERT_NE(texture, nullptr);
    // Each mip level is its own operation, five in this case.
    ASSERT_EQ(uploader.ops().size(), mip_levels(width, height));
    for (std::size_t i = 0; i < uploader.ops().size(); ++i) EXPECT_EQ(uploader.ops()[i].offset % 512, 0u);
    ASSERT_TRUE(uploader.submit());
    // A submit empties both the list and the staging area, which lets the uploader start again at
    // offset 0.
    EXPECT_TRUE(uploader.ops().empty());
    EXPECT_EQ(uploader.staged_bytes(), 0u);

    std::vector<std::uint32_t> expected = pixels;
    std::uint32_t w = width, h = height;
    for (std::uint32_t level = 0; level < mip_levels(width, height); ++level) {
        EXPECT_EQ(download_level(device, texture, level, w, h), expected) << "level " << level;
        // The next level is made from the previous one, not from the full picture, because
        // rounding at each step would give other values.
        expected = half_size(expected, w, h);
        // A side that has reached 1 must stay there while the other shrinks; 3x1 would otherwise
        // become 1x0.
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    SDL_ReleaseGPUTexture(device, texture);
}

TEST(Uploads, BuffersAndTexturesShareOneSubmit) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    SDL_GPUDevice* device = setup.context->device();
    Uploader uploader(device);
    std::vector<std::uint8_t> first(10), second(700);
    // The pattern wraps at 256 but steps by 7, so data shifted by a few bytes would not match.
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7);
    first.assign({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    SDL_GPUBuffer* a = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, first.data(), 10);
    SDL_GPUBuffer* b = uploader.buffer(SDL_GPU_BUFFERUSAGE_INDEX, second.data(), 700);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(uploader.ops()[1].offset, 512u);
    const std::uint32_t one = 0xFF336699u;
    SDL_GPUTexture* texture = uploader.texture_rgba(1, 1, std::span(&one, 1), true);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(uploader.ops().size(), 3u);  // a 1x1 texture has one level
    // The second buffer ends at 512 + 700 = 1212, and the next multiple of 512 is 1536.
    EXPECT_EQ(uploader.ops()[2].offset, 1536u);
    ASSERT_TRUE(uploader.submit());

    Download d(device, 700);
    // Only the second buffer is read back: it starts at a nonzero staging offset, so a wrong
    // source offset would show.
    SDL_GPUBufferRegion region{b, 0, 700};
    SDL_GPUTransferBufferLocation target{d.transfer, 0};
    SDL_DownloadFromGPUBuffer(d.pass, &region, &target);
    EXPECT_EQ(d.finish(700), second);
    EXPECT_EQ(download_level(device, texture, 0, 1, 1), std::vector<std::uint32_t>{one});
    // The uploader hands over what it creates, so the test releases it while the device still
    // exists.
    SDL_ReleaseGPUBuffer(device, a);
    SDL_ReleaseGPUBuffer(device, b);
    SDL_ReleaseGPUTexture(device, texture);
}

} // namespace
