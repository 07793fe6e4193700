#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Batched uploads to the GPU: buffers and textures are created at once, their contents go
// into one staging block, and submit() sends everything through one transfer buffer and one
// copy pass. An Uploader belongs to the thread that made it (the main thread here).
namespace torv::render {

// GPU work submitted since the last present. The uploading thread waits for the GPU to go
// idle after 128 submits or 64 MiB, so queued uploads cannot pile up while a course loads.
struct PendingGpuWork {
    std::uint32_t submits = 0;
    std::uint64_t bytes = 0;

    static constexpr std::uint64_t kByteLimit = 0x4000000;

    // True (and both counts start afresh) when the caller must wait for the GPU now.
    bool add(std::uint32_t submits, std::uint64_t bytes);
};

// The process-wide counter; only the main thread touches it.
PendingGpuWork& pending_gpu_work();
// add() on the process-wide counter, waiting for the device to go idle when it says so.
void note_gpu_submits(SDL_GPUDevice* device, std::uint32_t submits, std::uint64_t bytes);

// floor(log2(max(width, height))) + 1; 1 when both are at most 1.
std::uint32_t mip_levels(std::uint32_t width, std::uint32_t height);

// The next mip level by 2x2 box filtering (edges clamped), rounding each channel down
// from (sum + 2) / 4. Pixels are RGBA words, red in the lowest byte.
std::vector<std::uint32_t> half_size(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height);

class Uploader {
public:
    struct Op {
        SDL_GPUBuffer* buffer = nullptr;
        SDL_GPUTexture* texture = nullptr;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t level = 0;
        bool cycle = false;
    };

    static constexpr std::size_t kAlignment = 512;

    explicit Uploader(SDL_GPUDevice* device) : device_(device) {}
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // Copies bytes to the end of the staging block at the next multiple of 512.
    std::uint32_t stage(const void* data, std::size_t size);

    // A new buffer holding the bytes once submitted; null for size 0 or on failure.
    SDL_GPUBuffer* buffer(SDL_GPUBufferUsageFlags usage, const void* data, std::uint32_t size);

    // A new RGBA texture (with the whole mip chain when asked); null for a size of 0, for too
    // few pixels, or on failure. The caller owns it and must submit.
    SDL_GPUTexture* texture_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t> pixels,
                                 bool mipmaps);

    // Stages width × height pixels to level 0 (cycled when asked) and, with mipmaps, every
    // further level. False when the list is too short.
    bool update_rgba(SDL_GPUTexture* texture, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint32_t> pixels, bool mipmaps, bool cycle);

    // Sends every staged copy; true also when there was nothing to send. Empty afterwards.
    bool submit();

    const std::vector<Op>& ops() const { return ops_; }
    std::size_t staged_bytes() const { return staging_.size(); }

private:
    SDL_GPUDevice* device_;
    std::vector<Op> ops_;
    std::vector<std::uint8_t> staging_;
};

// True when a list of pixels covers width × height (computed in 64 bits).
bool pixels_cover(std::size_t count, std::uint32_t width, std::uint32_t height);

// A texture of the 2D renderer that draws from the GPU texture; it does not own it.
SDL_Texture* wrap_texture(SDL_Renderer* renderer, SDL_GPUTexture* texture, int width, int height,
                          SDL_TextureAccess access);

} // namespace torv::render
