/*
 * Gathers screen-space triangles into shared vertex and index lists and passes them on in two
 * ways: drawn at once through SDL's 2D renderer, or rewritten in the 3D vertex layout. Each
 * addition appends to the lists and lengthens the last draw record when its state matches, so
 * drawing order is kept and runs of like sprites share a record. Records point at their sprite
 * textures without owning them, so a texture must stay alive until the batch has been drawn.
 * Indices always refer to the batch's whole vertex list.
 */
#include "engine/render/screen_batch.h"

#include "engine/base/log.h"
#include "engine/render/gpu_context.h"
#include "engine/render/uploader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>

namespace torv::render {

bool SpriteTexture::create(SDL_Renderer* renderer, GpuContext* context, int width, int height,
                           const std::uint32_t* pixels) {
    // Releasing first lets one object be filled again. It comes before the argument check, so a
    // call with bad arguments also leaves the sprite empty.
    release();
    if (width <= 0 || height <= 0 || !pixels) return false;
    if (renderer) {
        sdl_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
        if (sdl_texture) {
            SDL_UpdateTexture(sdl_texture, nullptr, pixels, width * 4);
            SDL_SetTextureBlendMode(sdl_texture, SDL_BLENDMODE_ADD);
            SDL_SetTextureScaleMode(sdl_texture, SDL_SCALEMODE_LINEAR);
        }
    }
    if (context && context->device()) {
        Uploader uploader(context->device());
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        SDL_GPUTexture* texture = uploader.texture_rgba(static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height),
                                                        std::span<const std::uint32_t>(pixels, count), false);
        // submit() stands first in the test so the uploader is submitted even when no texture came
        // back. The texture and its device are stored only on success; otherwise the texture is
        // released here, since release() would not know of it.
        if (uploader.submit() && texture) {
            gpu_texture = texture;
            device = context->device();
        } else {
            if (texture) SDL_ReleaseGPUTexture(context->device(), texture);
            log_message(LogLevel::Warn, "Sprite texture %dx%d: %s", width, height, SDL_GetError());
        }
    }
    // One side is enough: when the GPU upload fails but the SDL texture exists, the result is
    // still true and gpu_texture stays null.
    return sdl_texture || gpu_texture;
}

// Clearing the pointers makes a second call harmless, as when the destructor runs after an
// explicit release. The renderer and device that made the textures must still exist at this point.
void SpriteTexture::release() {
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (gpu_texture && device) SDL_ReleaseGPUTexture(device, gpu_texture);
    sdl_texture = nullptr;
    gpu_texture = nullptr;
    device = nullptr;
}

void ScreenBatch::add(const SpriteTexture* texture, const Vertex* added, std::size_t vertex_count,
                      const std::uint32_t* added_indices, std::size_t index_count, int repeat, BlendMode mode) {
    // Rejected input leaves all three lists untouched, so no record without triangles is made
    // here.
    if (!added || !added_indices || vertex_count == 0 || index_count < 3 || repeat <= 0) return;
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), added, added + vertex_count);
    const auto last = static_cast<std::uint32_t>(vertex_count - 1);
    const std::size_t first = indices.size();
    // Drops a trailing partial triangle: 8 indices are stored as 6.
    const std::size_t whole = index_count - index_count % 3;
    indices.resize(first + whole);
    std::uint32_t* out = indices.data() + first;
    // Incoming indices count from the added vertices, so they are shifted by base. One past the
    // end is clamped to the last added vertex: with base 10 and 4 vertices, index 7 becomes 13,
    // never a vertex of another sprite.
    for (std::size_t i = 0; i < whole; ++i) out[i] = base + std::min(added_indices[i], last);
    const auto start = static_cast<std::uint32_t>(first);
    const auto count = static_cast<std::uint32_t>(whole);
    if (!draws.empty()) {
        Draw& d = draws.back();
        // Besides equal state, the index ranges must touch, because a record can describe only one
        // unbroken range.
        if (d.texture == texture && d.repeat == repeat && d.mode == mode && d.first + d.count == start) {
            d.count += count;
            return;
        }
    }
    draws.push_back({texture, start, count, repeat, mode});
}

namespace {

// The four corners of a rectangle as a forward range, so the vertex list builds them in
// place after one capacity check (no temporary to copy in).
class RectCorners {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ScreenBatch::Vertex;
    using difference_type = std::ptrdiff_t;
    using pointer = const ScreenBatch::Vertex*;
    using reference = ScreenBatch::Vertex;

    RectCorners(const float* edges, const float* color, int corner)
        : edges_{edges[0], edges[1], edges[2], edges[3]}, color_{color[0], color[1], color[2], color[3]},
          corner_(corner) {}
    // Corner k: x from bit 0, y from bit 1 (the texture coordinates likewise).
    ScreenBatch::Vertex operator*() const {
        const int right = corner_ & 1;
        const int down = corner_ >> 1;
        // Edges are x0, y0, x1, y1, so corner 2 (right 0, down 1) reads edges 0 and 3: the left x
        // and the bottom y, with texture coordinates (0, 1). Depth is fixed at 1.
        return {edges_[2 * right], edges_[2 * down + 1], color_[0], color_[1], color_[2], color_[3],
                static_cast<float>(right), static_cast<float>(down), 1.0f};
    }
    RectCorners& operator++() {
        ++corner_;
        return *this;
    }
    RectCorners operator++(int) {
        RectCorners old = *this;
        ++corner_;
        return old;
    }
    // Compares the position only, so both ends of a range must be built from the same rectangle.
    bool operator==(const RectCorners& other) const { return corner_ == other.corner_; }
    difference_type operator-(const RectCorners& other) const { return corner_ - other.corner_; }

private:
    // Copies, so writing a vertex cannot change what the next one reads.
    float edges_[4];
    float color_[4];
    int corner_;
};

// The six indices of a rectangle's two triangles (0, 1, 2, 1, 3, 2 after base) as a forward
// range; a temporary array would be written in halves and read whole, which stalls.
class RectIndices {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = std::uint32_t;

    RectIndices(std::uint32_t base, int at) : base_(base), at_(at) {}
    // Each hex digit is one corner number, read from the lowest digit up. At position 3 the shift
    // is 12 bits, leaving 0x231, whose low digit is 1.
    std::uint32_t operator*() const { return base_ + ((0x231210u >> (4 * at_)) & 0xFu); }
    RectIndices& operator++() {
        ++at_;
        return *this;
    }
    RectIndices operator++(int) {
        RectIndices old = *this;
        ++at_;
        return old;
    }
    bool operator==(const RectIndices& other) const { return at_ == other.at_; }
    difference_type operator-(const RectIndices& other) const { return at_ - other.at_; }

private:
    std::uint32_t base_;
    int at_;
};

} // namespace

void ScreenBatch::add_rect(const SpriteTexture* texture, const SDL_FRect& rect, const float color[4]) {
    // The same as add() of four corners and two triangles.
    const float edges[4] = {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};  // x0, y0, x1, y1
    // Must be read before the insertion, while the size is still the number of the rectangle's
    // first vertex.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), RectCorners(edges, color, 0), RectCorners(edges, color, 4));
    const auto start = static_cast<std::uint32_t>(indices.size());
    indices.insert(indices.end(), RectIndices(base, 0), RectIndices(base, 6));
    if (!draws.empty()) {
        Draw& d = draws.back();
        // Rectangles have repeat 1 and additive blending, so they can also extend a matching
        // record made by add(). Ten in a row with one texture give one record of 60 indices.
        if (d.texture == texture && d.repeat == 1 && d.mode == BlendMode::additive && d.first + d.count == start) {
            d.count += 6;
            return;
        }
    }
    draws.push_back({texture, start, 6, 1, BlendMode::additive});
}

// Plays the records in order, with the batch's origin, size and vertex depths unused. The
// renderer's blend mode is saved first and restored at the end.
void submit_2d(SDL_Renderer* renderer, const ScreenBatch& batch) {
    if (!renderer || batch.draws.empty()) return;
    SDL_BlendMode saved = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &saved);
    std::vector<SDL_Vertex> geometry;
    std::vector<int> order;
    for (const ScreenBatch::Draw& d : batch.draws) {
        geometry.clear();
        order.clear();
        // The sum is made in size_t so it cannot wrap at 32 bits, then limited to the indices that
        // exist.
        const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(d.first) + d.count, batch.indices.size());
        // Whole triangles only; one naming a vertex that does not exist is left out.
        for (std::size_t i = d.first; i + 3 <= end; i += 3) {
            const std::uint32_t* tri = batch.indices.data() + i;
            if (tri[0] >= batch.vertices.size() || tri[1] >= batch.vertices.size() || tri[2] >= batch.vertices.size())
                continue;
            for (int k = 0; k < 3; ++k) {
                const ScreenBatch::Vertex& v = batch.vertices[tri[k]];
                // Corners are copied out unshared, so the order list simply counts 0, 1, 2 and so
                // on, and skipped triangles leave no gaps.
                order.push_back(static_cast<int>(geometry.size()));
                geometry.push_back({{v.x, v.y}, {v.r, v.g, v.b, v.a}, {v.u, v.v}});
            }
        }
        if (geometry.empty()) continue;
        SDL_Texture* texture = d.texture ? d.texture->sdl_texture : nullptr;
        const SDL_BlendMode mode = d.mode == BlendMode::alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD;
        // SDL takes the blend mode from the texture for textured geometry and from the renderer
        // for untextured geometry, so both are set.
        if (texture) SDL_SetTextureBlendMode(texture, mode);
        SDL_SetRenderDrawBlendMode(renderer, mode);
        // Repeating an additive draw adds its light again: three passes give three times the
        // brightness until the channel saturates.
        for (std::int32_t r = 0; r < d.repeat; ++r)
            SDL_RenderGeometry(renderer, texture, geometry.data(), static_cast<int>(geometry.size()), order.data(),
                               static_cast<int>(order.size()));
        // Returns the texture to the additive mode that create() gave it.
        if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
    }
    SDL_SetRenderDrawBlendMode(renderer, saved);
}

namespace {

// Branch-free, so the conversion loop keeps it inline: NaN fails the first test and gives 0.
inline std::uint8_t to_byte(float value) {
    float c = value > 0.0f ? value : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    // The added half turns truncation into rounding: 0.5 gives 127.5, then 128.
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);  // non-negative: rounds to nearest
}

} // namespace

std::uint8_t color_byte(float value) { return to_byte(value); }

// Appends one output vertex for each batch vertex in the same order, so the batch's indices stay
// valid once shifted by the size out had before the call.
void convert_screen_vertices(const ScreenBatch& batch, bool under, std::int32_t frame_width,
                             std::int32_t frame_height, std::int32_t target_width, std::int32_t target_height,
                             std::vector<scene::Vertex>& out) {
    // The lower limit keeps a zero or negative size from dividing by zero or mirroring the
    // picture.
    const float sx = 1.0f / std::max(batch.size[0], 0.000001f);
    const float sy = 1.0f / std::max(batch.size[1], 0.000001f);
    const float ox = batch.origin[0];
    const float oy = batch.origin[1];
    // The part of the target that the frame fills: a frame 800 wide in a target 1024 wide gives
    // 0.78125.
    const float fx = static_cast<float>(frame_width) / static_cast<float>(std::max(target_width, 1));
    const float fy = static_cast<float>(frame_height) / static_cast<float>(std::max(target_height, 1));
    const std::size_t start = out.size();
    out.resize(start + batch.vertices.size());
    scene::Vertex* dst = out.data() + start;
    for (const ScreenBatch::Vertex& v : batch.vertices) {
        const float gx = (v.x - ox) * sx;
        const float gy = (v.y - oy) * sy;
        // Maps the batch area to -1..1 and turns y upwards. With origin 0 and width 200, x = 50
        // gives gx 0.25 and then -0.5.
        dst->position = {2.0f * gx - 1.0f, 1.0f - 2.0f * gy, under ? 1.0f : v.depth};
        dst->normal = {0.0f, 0.0f, 1.0f};
        if (under)
            dst->uv = {(v.u - ox) * sx * fx, (v.v - oy) * sy * fy};
        else
            dst->uv = {v.u, v.v};
        // Red goes into the lowest byte and alpha into the highest.
        dst->color = static_cast<std::uint32_t>(to_byte(v.r)) | (static_cast<std::uint32_t>(to_byte(v.g)) << 8) |
                     (static_cast<std::uint32_t>(to_byte(v.b)) << 16) |
                     (static_cast<std::uint32_t>(to_byte(v.a)) << 24);
        ++dst;
    }
}

} // namespace torv::render
