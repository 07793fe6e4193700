#pragma once

// Small flat meshes with per-vertex colours that the light effects draw into a view's screen
// batch: the course's flare meshes (a table of VIF packet streams) and a built-in disc that
// fades from an opaque white centre to a transparent rim.
//
// Flare file (little-endian): +10 mesh count (u16); per mesh k at 16 + 8k its byte offset
// (u32) and at 20 + 8k its size in 16-byte units (u16). Each mesh's stream gives positions
// (V3-32 UNPACK at address 0), a strip table (S-8 at 64: count, then sizes) and colours
// (V4-8 at 128).
//
// Threads: parse and add_mesh are pure; disc_mesh builds once, thread-safe.

#include "engine/render/render_math.h"
#include "engine/render/screen_batch.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::race {

class Flare {
public:
    struct Vertex {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
    };
    struct Mesh {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices; // three per triangle
    };

    std::vector<Mesh> meshes;

    // The meshes of a flare file; a malformed file logs a WARN line and gives none.
    static std::vector<Mesh> parse(std::span<const std::uint8_t> bytes);
    // Parses and replaces the meshes.
    void load(std::span<const std::uint8_t> bytes) { meshes = parse(bytes); }

    // Red in the low byte, then green, blue, alpha.
    static std::uint32_t gs_color(const Vertex& vertex, const std::array<float, 3>& rgb, float alpha);

    // The mesh placed at view-space (x, y, z), z its distance in front of the eye, scaled.
    static void add_mesh(const Mesh& mesh, render::ScreenBatch& batch, const render::Frustum& frustum,
                         const SDL_FRect& view, float x, float y, float z, float scale_x, float scale_y,
                         const std::array<float, 3>& rgb, float alpha, float depth);
    // The same with a 2 x 2 matrix in place of the scale; depth is not scaled.
    static void add_mesh(const Mesh& mesh, render::ScreenBatch& batch, const render::Frustum& frustum,
                         const SDL_FRect& view, float x, float y, float z, const std::array<float, 4>& m,
                         const std::array<float, 3>& rgb, float alpha, float depth);
    // Every mesh, scale on both axes, depth 1.
    void add(render::ScreenBatch& batch, const render::Frustum& frustum, const SDL_FRect& view, float x, float y,
             float z, float scale, const std::array<float, 3>& rgb, float alpha) const;

    // The disc of radius 1: 28 vertices, 14 triangles.
    static const Mesh& disc_mesh();
};

} // namespace torv::race
