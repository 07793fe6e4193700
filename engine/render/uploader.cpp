/*
 * Collects buffer and texture contents in CPU memory and sends them to the GPU in one copy pass.
 * The buffer and texture calls copy their data into the staging bytes and queue an op holding its
 * offset; submit then uploads the bytes through one transfer buffer and replays the ops in order.
 * New resources have no contents until submit succeeds, and must stay alive until then. Submits
 * and bytes are also tallied in one shared counter, which makes the CPU wait for the GPU when a
 * limit is reached.
 */
#include "engine/render/uploader.h"

#include "engine/base/log.h"
#include "engine/render/sdl_compat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torv::render {

// Returns true when the caller has to wait, and restarts both tallies at that moment. 127 submits
// still pass and the 128th trips it; bytes trip on reaching the limit exactly.
bool PendingGpuWork::add(std::uint32_t more_submits, std::uint64_t more_bytes) {
    submits += more_submits;
    bytes += more_bytes;
    if (submits > 127 || bytes >= kByteLimit) {
        submits = 0;
        bytes = 0;
        return true;
    }
    return false;
}

PendingGpuWork& pending_gpu_work() {
    // One counter for the whole process, not one per device or uploader.
    static PendingGpuWork work;
    return work;
}

void note_gpu_submits(SDL_GPUDevice* device, std::uint32_t submits, std::uint64_t bytes) {
    // add comes first in the condition, so the tally advances even when device is null; only the
    // wait is skipped.
    if (pending_gpu_work().add(submits, bytes) && device) SDL_WaitForGPUIdle(device);
}

// Levels down to 1×1, counted from the longer side: 256 gives 9, and 5×3 gives 3 (5×3, 2×1, 1×1).
// An empty size gives 1.
std::uint32_t mip_levels(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = std::max(width, height);
    if (side <= 1) return 1;
    return static_cast<std::uint32_t>(std::bit_width(side));
}

bool pixels_cover(std::size_t count, std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits; in 32 bits 65536 × 65536 would wrap to 0 and any span would
    // pass.
    return static_cast<std::uint64_t>(count) >= static_cast<std::uint64_t>(width) * height;
}

// Averages blocks of 2×2 pixels. An odd last column or row is dropped, so width 5 gives 2 from
// columns 0 to 3, while a side of 1 stays 1 by reading the same pixel twice. When the pixels do
// not cover the size, the result is a zero-filled image of the halved size.
std::vector<std::uint32_t> half_size(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                     std::uint32_t height) {
    std::uint32_t w = std::max<std::uint32_t>(width / 2, 1);
    std::uint32_t h = std::max<std::uint32_t>(height / 2, 1);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    if (width == 0 || height == 0 || !pixels_cover(pixels.size(), width, height)) return out;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::size_t row0 = static_cast<std::size_t>(std::min(2 * y, height - 1)) * width;
        std::size_t row1 = static_cast<std::size_t>(std::min(2 * y + 1, height - 1)) * width;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t x0 = std::min(2 * x, width - 1);
            std::uint32_t x1 = std::min(2 * x + 1, width - 1);
            std::uint32_t a = pixels[row0 + x0], b = pixels[row0 + x1];
            std::uint32_t c = pixels[row1 + x0], d = pixels[row1 + x1];
            // Two channels at a time: each sum stays below 2^10, inside its 16-bit lane.
            std::uint32_t even = (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF) + 0x00020002;
            // The other two channels are shifted down first, so that their sums also have room
            // above them; added in place, the top channel would overflow bit 31.
            std::uint32_t odd = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) + ((c >> 8) & 0x00FF00FF) +
                                ((d >> 8) & 0x00FF00FF) + 0x00020002;
            // The 2 added per lane rounds to nearest: 255, 255, 0, 0 sums to 512 and gives 128.
            // The mask removes the bits that the shift moves from the upper lane into the lower
            // one.
            out[static_cast<std::size_t>(y) * w + x] = ((even >> 2) & 0x00FF00FF) | (((odd >> 2) & 0x00FF00FF) << 8);
        }
    }
    return out;
}

// Rounds the start up to a multiple of kAlignment and returns it as an offset, because a later
// resize may move the storage and leave a pointer dangling. An offset too large for 32 bits is not
// used, since submit refuses staging above UINT32_MAX bytes.
std::uint32_t Uploader::stage(const void* data, std::size_t size) {
    std::size_t offset = (staging_.size() + kAlignment - 1) / kAlignment * kAlignment;
    staging_.resize(offset + size);
    // Skipped for size 0, where data may be null.
    if (size) std::memcpy(staging_.data() + offset, data, size);
    return static_cast<std::uint32_t>(offset);
}

SDL_GPUBuffer* Uploader::buffer(SDL_GPUBufferUsageFlags usage, const void* data, std::uint32_t size) {
    // A zero size returns null, the same result as a failed creation, so callers cannot tell the
    // two apart.
    if (size == 0) return nullptr;
    SDL_GPUBufferCreateInfo info{};
    info.usage = usage;
    info.size = size;
    SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(device_, &info);
    if (!buffer) return nullptr;
    Op op;
    op.buffer = buffer;
    // The data is copied here, so the caller may free it as soon as this returns.
    op.offset = stage(data, size);
    op.size = size;
    ops_.push_back(op);
    return buffer;
}

SDL_GPUTexture* Uploader::texture_rgba(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint32_t> pixels, bool mipmaps) {
    if (width == 0 || height == 0 || !pixels_cover(pixels.size(), width, height)) return nullptr;
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    // Must agree with the number of levels update_rgba queues, which comes from the same function.
    info.num_levels = mipmaps ? mip_levels(width, height) : 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device_, &info);
    if (!texture) return nullptr;
    // Creating a texture counts as one submit of no bytes. If this triggers the wait, the queued
    // ops are unaffected, as they have not been sent yet.
    note_gpu_submits(device_, 1, 0);
    // The result can be ignored: the only check that fails there has already passed here with the
    // same arguments.
    update_rgba(texture, width, height, pixels, mipmaps, false);
    return texture;
}

// width and height describe level 0, and with mipmaps the texture must have been created with the
// full chain. Returns false, with nothing queued, when the pixels do not cover the size; true
// means queued, not uploaded.
bool Uploader::update_rgba(SDL_GPUTexture* texture, std::uint32_t width, std::uint32_t height,
                           std::span<const std::uint32_t> pixels, bool mipmaps, bool cycle) {
    if (width == 0 || height == 0 || !pixels_cover(pixels.size(), width, height)) return false;
    std::size_t count = static_cast<std::size_t>(width) * height;
    Op op;
    op.texture = texture;
    op.offset = stage(pixels.data(), count * 4);
    op.width = width;
    op.height = height;
    // Set for the base level alone. Cycling again on a later level could switch the texture to
    // other memory, without the levels already copied.
    op.cycle = cycle;
    ops_.push_back(op);
    if (!mipmaps || std::max(width, height) <= 1) return true;

    std::vector<std::uint32_t> level(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
    std::uint32_t levels = mip_levels(width, height);
    for (std::uint32_t i = 1; i < levels; ++i) {
        // Each level is made from the one before it. half_size takes the source's dimensions, so
        // it must run before width and height are halved.
        level = half_size(level, width, height);
        width = std::max<std::uint32_t>(width / 2, 1);
        height = std::max<std::uint32_t>(height / 2, 1);
        Op mip;
        mip.texture = texture;
        mip.offset = stage(level.data(), level.size() * 4);
        mip.width = width;
        mip.height = height;
        mip.level = i;
        ops_.push_back(mip);
    }
    return true;
}

// True for an empty queue, without touching the GPU. A failure at any step returns false and still
// discards the queue, so the caller has to queue the data again to retry.
bool Uploader::submit() {
    if (ops_.empty()) return true;
    bool ok = false;
    // Read now because staging is emptied before the tally is updated.
    std::uint64_t bytes = staging_.size();
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size = static_cast<std::uint32_t>(staging_.size());
    // The size is checked before info is used, so a value cut to 32 bits above does not reach SDL.
    SDL_GPUTransferBuffer* transfer = staging_.size() <= UINT32_MAX ? SDL_CreateGPUTransferBuffer(device_, &info) : nullptr;
    if (transfer) {
        void* mapped = SDL_MapGPUTransferBuffer(device_, transfer, false);
        if (mapped) {
            std::memcpy(mapped, staging_.data(), staging_.size());
            SDL_UnmapGPUTransferBuffer(device_, transfer);
        }
        SDL_GPUCommandBuffer* commands = mapped ? SDL_AcquireGPUCommandBuffer(device_) : nullptr;
        if (commands) {
            SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
            for (const Op& op : ops_) {
                // A set buffer pointer marks a buffer op; the rest are texture ops, one mip level
                // each.
                if (op.buffer) {
                    SDL_GPUTransferBufferLocation source{transfer, op.offset};
                    SDL_GPUBufferRegion target{op.buffer, 0, op.size};
                    SDL_UploadToGPUBuffer(pass, &source, &target, false);
                } else {
                    SDL_GPUTextureTransferInfo source{};
                    source.transfer_buffer = transfer;
                    source.offset = op.offset;
                    // Rows are packed without padding, as stage copied them.
                    source.pixels_per_row = op.width;
                    source.rows_per_layer = op.height;
                    SDL_GPUTextureRegion target{};
                    target.texture = op.texture;
                    target.mip_level = op.level;
                    target.w = op.width;
                    target.h = op.height;
                    target.d = 1;
                    SDL_UploadToGPUTexture(pass, &source, &target, op.cycle);
                }
            }
            SDL_EndGPUCopyPass(pass);
            ok = SDL_SubmitGPUCommandBuffer(commands);
        }
        // This may follow the submit directly, since SDL defers the actual release until the
        // commands using the buffer have finished.
        SDL_ReleaseGPUTransferBuffer(device_, transfer);
    }
    ops_.clear();
    staging_.clear();
    // clear keeps the capacity, so this asks for the memory of a large upload to be given back.
    staging_.shrink_to_fit();
    if (ok) note_gpu_submits(device_, 1, bytes);
    return ok;
}

// Gives the 2D renderer a texture that draws from an existing GPU texture, without copying pixels.
// width and height have to match that texture. Returns null after logging a warning when SDL
// refuses.
SDL_Texture* wrap_texture(SDL_Renderer* renderer, SDL_GPUTexture* texture, int width, int height,
                          SDL_TextureAccess access) {
    SDL_PropertiesID props = SDL_CreateProperties();
    // On a little-endian machine ABGR8888 is stored as the bytes R, G, B, A, which matches the
    // R8G8B8A8 textures created above.
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_FORMAT_NUMBER, SDL_PIXELFORMAT_ABGR8888);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_ACCESS_NUMBER, access);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTURE_CREATE_HEIGHT_NUMBER, height);
    SDL_SetPointerProperty(props, SDL_PROP_TEXTURE_CREATE_GPU_TEXTURE_POINTER, texture);
    SDL_Texture* wrapped = SDL_CreateTextureWithProperties(renderer, props);
    SDL_DestroyProperties(props);
    if (!wrapped) {
        log_message(LogLevel::Warn, "Could not wrap a %dx%d GPU texture for the 2D renderer: %s", width, height,
                    SDL_GetError());
        return nullptr;
    }
    // Without blending the picture replaces what lies beneath it, whatever its alpha holds.
    SDL_SetTextureBlendMode(wrapped, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(wrapped, SDL_SCALEMODE_LINEAR);
    return wrapped;
}

} // namespace torv::render
