#pragma once

#include "engine/scene/scene.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Flat sprites drawn over (or under) a 3D picture: screen-space triangles with colour,
// texture coordinates and a depth, grouped into draw records.
namespace torv::render {

class GpuContext;

// The blend numbers of PipelineKey: 1 alpha blending, 2 additive; others reach the GPU as given.
enum class BlendMode : std::uint8_t { none = 0, alpha = 1, additive = 2 };

// A sprite picture for the 2D renderer, the GPU or both; owns its textures.
struct SpriteTexture {
    SDL_Texture* sdl_texture = nullptr;
    SDL_GPUTexture* gpu_texture = nullptr;
    SDL_GPUDevice* device = nullptr;

    SpriteTexture() = default;
    SpriteTexture(const SpriteTexture&) = delete;
    SpriteTexture& operator=(const SpriteTexture&) = delete;
    ~SpriteTexture() { release(); }

    // Pixels are words whose bytes are red, green, blue, alpha. True when a texture exists.
    bool create(SDL_Renderer* renderer, GpuContext* context, int width, int height, const std::uint32_t* pixels);
    void release();
};

class ScreenBatch {
public:
    // The first eight floats have the layout of SDL_Vertex.
    struct Vertex {
        float x = 0.0f, y = 0.0f;
        float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
        float u = 0.0f, v = 0.0f;
        float depth = 1.0f;  // reversed: 1 nearest
    };
    struct Draw {
        const SpriteTexture* texture = nullptr;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::int32_t repeat = 1;
        BlendMode mode = BlendMode::alpha;
    };

    float origin[2]{0.0f, 0.0f};
    float size[2]{1.0f, 1.0f};
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<Draw> draws;

    void add(const SpriteTexture* texture, const Vertex* vertices, std::size_t vertex_count,
             const std::uint32_t* indices, std::size_t index_count, int repeat, BlendMode mode);
    // An additive textured rectangle.
    void add_rect(const SpriteTexture* texture, const SDL_FRect& rect, const float color[4]);
};
static_assert(sizeof(ScreenBatch::Vertex) == 36);

// Draws the batch with SDL's 2D renderer (positions are renderer coordinates).
void submit_2d(SDL_Renderer* renderer, const ScreenBatch& batch);

// One batch in the GPU vertex layout, appended to out. under: the screen_under batch, whose
// texture coordinates are frame positions mapped into the copy target.
void convert_screen_vertices(const ScreenBatch& batch, bool under, std::int32_t frame_width,
                             std::int32_t frame_height, std::int32_t target_width, std::int32_t target_height,
                             std::vector<scene::Vertex>& out);

// A colour channel as a byte: clamped, rounded; NaN gives 0.
std::uint8_t color_byte(float value);

} // namespace torv::render
