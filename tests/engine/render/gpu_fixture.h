#pragma once

#include "engine/render/gpu_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/xvfb.h"

#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelv::test {

// A private X server (Xvfb) for the whole test program, with SDL's video on it: the 2D
// renderer needs a window it can present to, and Mesa's software Vulkan has no headless
// surfaces. Registered from the test program's main through ::testing::AddGlobalTestEnvironment.
// When the server, SDL's video or the Vulkan driver cannot start, every test fails with the reason.
// The server outlives each App: an App's shutdown ends SDL and with it every connection the
// program had, and the next App connects to the same server.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    void start();
    std::unique_ptr<Xvfb> server_;
};

// The environment's X server while it runs; null before it started or when it could not.
const Xvfb* gpu_test_server();

// A hidden window of the size asked, destroyed with the object.
struct HiddenWindow {
    explicit HiddenWindow(int width = 64, int height = 64);
    ~HiddenWindow();
    SDL_Window* window = nullptr;
};

// Pixels of the renderer's current target as RGBA bytes (red first), row by row.
std::vector<std::uint8_t> read_rgba(SDL_Renderer* renderer, int& width, int& height);

// The renderer's target cleared to black, `draw` run and read back as read_rgba does, cut or
// padded to `width` by `height`; the size read goes to `read_width` and `read_height`.
std::vector<std::uint8_t> black_frame(SDL_Renderer* renderer, int width, int height, const std::function<void()>& draw,
                                      int* read_width = nullptr, int* read_height = nullptr);

// A context on a fresh hidden window, with the window kept beside it.
struct ContextOnWindow {
    explicit ContextOnWindow(const torv::render::GpuOptions& options = {}, int width = 64, int height = 64);
    ~ContextOnWindow();
    HiddenWindow window;
    std::unique_ptr<torv::render::GpuContext> context;
};

// The first bytes of a GPU buffer, copied back after the device finished its work.
std::vector<std::uint8_t> download_buffer(SDL_GPUDevice* device, SDL_GPUBuffer* buffer, std::uint32_t bytes);
// One level of an RGBA texture as words, red lowest.
std::vector<std::uint32_t> download_texture(SDL_GPUDevice* device, SDL_GPUTexture* texture, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t level = 0);

} // namespace kelv::test
