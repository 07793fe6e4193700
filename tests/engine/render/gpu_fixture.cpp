/*
 * Brings up one Xvfb server with SDL video for the whole test program and gives the tests hidden
 * windows, GPU contexts and readback of pixels, buffers and textures. Two file-scope initialisers
 * at the end register the environment and a listener with GoogleTest. start() leaves its failure
 * text in environment_error(), which the listener reads whenever a test starts. running_server()
 * is the other shared state, set by start() and cleared by TearDown(). Both download functions go
 * through one template that records a copy, waits for the device and maps the result.
 */
#include "tests/engine/render/gpu_fixture.h"

#include <SDL3/SDL_vulkan.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kelv::test {

namespace {

// Why the environment could not start; empty when it did.
std::string& environment_error() {
    // Built on first use, so it does not depend on the order in which file-scope objects are
    // initialised.
    static std::string error;
    return error;
}

// The environment's server while it runs, for the tests that check it.
const Xvfb*& running_server() {
    static const Xvfb* server = nullptr;
    return server;
}

// A failed start fails every test (a fatal failure in a global set-up would only skip them).
class FailWhenEnvironmentDown : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!environment_error().empty()) FAIL() << "the GPU test environment did not start: " << environment_error();
    }
};

} // namespace

void XvfbEnvironment::SetUp() {
    start();
    // ADD_FAILURE is non-fatal, so the run goes on to the tests and the listener can fail them
    // with the reason.
    if (!environment_error().empty()) ADD_FAILURE() << "the GPU test environment did not start: " << environment_error();
}

void XvfbEnvironment::start() {
    // Mesa's software Vulkan also when the program runs outside CTest.
    const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    // The last argument 0 keeps a value that is already set, so a driver chosen by the caller's
    // environment stays.
    setenv("VK_ICD_FILENAMES", lavapipe, 0);
    setenv("VK_DRIVER_FILES", lavapipe, 0);
    std::string& error = environment_error();
    if (access(lavapipe, R_OK) != 0) {
        error = std::string("no Vulkan driver at ") + lavapipe + " (scripts/setup.sh installs mesa-vulkan-drivers)";
        return;
    }
    server_ = std::make_unique<Xvfb>("320x240x24");
    if (server_->display().empty()) {
        error = "Xvfb gave no display number (is it installed? scripts/setup.sh installs xvfb)";
        return;
    }
    // A borrowed pointer, published once the server has a display number; server_ stays the owner.
    running_server() = server_.get();
    // Replaces any DISPLAY already set, so SDL connects to the private server and not to a
    // desktop. It has to come before SDL_Init, which opens the display.
    setenv("DISPLAY", server_->display().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        error = std::string("SDL video on Xvfb: ") + SDL_GetError();
        return;
    }
    // Only a check that the loader can be found; the unload below balances it.
    if (!SDL_Vulkan_LoadLibrary(nullptr)) {
        error = std::string("the Vulkan loader: ") + SDL_GetError();
        return;
    }
    SDL_Vulkan_UnloadLibrary();
}

void XvfbEnvironment::TearDown() {
    // SDL closes its X connections while the server still runs, and the shared pointer is cleared
    // before the server is freed.
    SDL_Quit();
    running_server() = nullptr;
    server_.reset();
}

const Xvfb* gpu_test_server() { return running_server(); }

HiddenWindow::HiddenWindow(int width, int height) {
    window = SDL_CreateWindow("render test", width, height, SDL_WINDOW_HIDDEN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
}

HiddenWindow::~HiddenWindow() {
    if (window) SDL_DestroyWindow(window);
}

std::vector<std::uint8_t> read_rgba(SDL_Renderer* renderer, int& width, int& height) {
    std::vector<std::uint8_t> bytes;
    SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    // A failed read returns an empty list and leaves `width` and `height` as the caller set them.
    if (!surface) return bytes;
    // RGBA32 names a byte order, not a word layout, so red is the first byte on any machine,
    // whatever format the renderer handed back.
    SDL_Surface* rgba = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(surface);
    EXPECT_NE(rgba, nullptr) << SDL_GetError();
    if (!rgba) return bytes;
    width = rgba->w;
    height = rgba->h;
    bytes.resize(static_cast<std::size_t>(width) * height * 4);
    // Copied row by row because a surface's pitch may exceed width * 4; the result has no padding
    // between rows.
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * width * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                    static_cast<std::size_t>(width) * 4);
    SDL_DestroySurface(rgba);
    return bytes;
}

std::vector<std::uint8_t> black_frame(SDL_Renderer* renderer, int width, int height, const std::function<void()>& draw,
                                      int* read_width, int* read_height) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    draw();
    int rw = 0, rh = 0;
    std::vector<std::uint8_t> pixels = read_rgba(renderer, rw, rh);
    if (read_width) *read_width = rw;
    if (read_height) *read_height = rh;
    // Resized as one flat list, so rows line up only when the width read equals `width`. After a
    // failed read all bytes are zero, alpha too, while a cleared pixel has alpha 255.
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return pixels;
}

namespace {

// Records one download into a fresh transfer buffer, submits, waits and reads it back.
template <class Record>
std::vector<std::uint8_t> download(SDL_GPUDevice* device, std::uint32_t bytes, Record record) {
    std::vector<std::uint8_t> out;
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes, 0};
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &info);
    EXPECT_NE(transfer, nullptr) << SDL_GetError();
    if (!transfer) return out;
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    // Runs once, inside the open copy pass and before this function returns, so the callers'
    // lambdas may capture by reference.
    record(pass, transfer);
    SDL_EndGPUCopyPass(pass);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    // The transfer buffer holds the data only after the fence has signalled; mapping it earlier
    // could read unfinished contents.
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    out.resize(bytes);
    // `false` means no cycling: the mapping must be of the very buffer the copy wrote.
    void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false);
    std::memcpy(out.data(), mapped, bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUTransferBuffer(device, transfer);
    return out;
}

} // namespace

std::vector<std::uint8_t> download_buffer(SDL_GPUDevice* device, SDL_GPUBuffer* buffer, std::uint32_t bytes) {
    return download(device, bytes, [&](SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* transfer) {
        SDL_GPUBufferRegion region{buffer, 0, bytes};
        SDL_GPUTransferBufferLocation target{transfer, 0};
        SDL_DownloadFromGPUBuffer(pass, &region, &target);
    });
}

std::vector<std::uint32_t> download_texture(SDL_GPUDevice* device, SDL_GPUTexture* texture, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t level) {
    // Width and height are those of the level itself, at 4 bytes a texel: 8x8 takes 256 bytes, and
    // its level 3, 1x1, takes 4.
    std::vector<std::uint8_t> bytes = download(device, width * height * 4, [&](SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* transfer) {
        SDL_GPUTextureRegion region{};
        region.texture = texture;
        region.mip_level = level;
        region.w = width;
        region.h = height;
        region.d = 1;
        SDL_GPUTextureTransferInfo target{};
        target.transfer_buffer = transfer;
        target.pixels_per_row = width;
        target.rows_per_layer = height;
        SDL_DownloadFromGPUTexture(pass, &region, &target);
    });
    std::vector<std::uint32_t> pixels(bytes.size() / 4);
    // After a failed download both lists are empty and the copy is skipped.
    if (!bytes.empty()) std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

ContextOnWindow::ContextOnWindow(const torv::render::GpuOptions& options, int width, int height)
    : window(width, height) {
    // `window` is declared before `context` and so exists by now. Without a window the context
    // stays null, which tests check before use.
    if (window.window) context = torv::render::GpuContext::create(window.window, options);
}

// The context goes while its window still exists.
ContextOnWindow::~ContextOnWindow() { context.reset(); }

} // namespace kelv::test

namespace {
// Every GPU test program gets the X server before its first test.
[[maybe_unused]] ::testing::Environment* const xvfb =
    ::testing::AddGlobalTestEnvironment(new kelv::test::XvfbEnvironment);
// The comma expression appends the listener and yields true, which lets a static initialiser do
// the registration. GoogleTest takes ownership of the listener and of the environment above.
[[maybe_unused]] const bool fail_when_down =
    (::testing::UnitTest::GetInstance()->listeners().Append(new kelv::test::FailWhenEnvironmentDown), true);
} // namespace
