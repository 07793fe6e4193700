#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The one in-memory form of a built 3D model before upload: plain values, copied, moved and
// appended by their owners. Cross references are indices (primitive to texture, mesh to
// node), never pointers. A model belongs to one thread at a time; builders hand finished
// models over by move.
namespace torv::scene {

// 36 bytes, the GPU vertex layout. Colour packs red in bits 0-7 up to alpha in bits 24-31.
struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    std::uint32_t color = 0xFFFFFFFFu;
};
static_assert(sizeof(Vertex) == 36);

struct Material {
    std::array<float, 3> ambient{0.2f, 0.2f, 0.2f};
    std::array<float, 3> diffuse{0.8f, 0.8f, 0.8f};
    std::array<float, 3> specular{};
    std::array<float, 3> emission{};
    std::array<float, 3> emission2{};  // weighted by a draw item's glow
    float shininess = 0.0f;            // below 6 gives exponent 4, below 12 gives 8, else 16
    float lighting_scale = 1.0f;
    std::uint8_t material_lighting = 0;
    std::uint8_t sheen = 0;
};

// One run of a mesh's indices drawn as a triangle list with one texture and render state.
// The fields after `material` are the renderer's drawing state.
struct Primitive {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::int32_t texture = -1;  // an index at or beyond the model's texture count draws untextured
    std::uint32_t flags = 0;    // bits as the renderer's draw items list them
    float alpha_ref = -1.0f;    // below 0: the view's reference
    Material material;
    std::uint8_t view_angle = 0;  // weights reflections by the view angle
    std::array<float, 3> reflection_color1{1.0f, 1.0f, 1.0f};
    std::array<float, 3> reflection_color2{};
    std::uint8_t reflection_mode = 0;  // vertex stage: 2 view rows, 3 panorama, other non-zero a fixed rotation
    std::uint8_t has_reflection_point = 0;
    std::array<float, 3> reflection_point{};
    std::array<float, 2> reflection_values{1.0f, 0.0f};
    float reflection_alpha_ref = -1.0f;
    float reflection_alpha = 0.0f;
    std::array<float, 4> uv_region{};  // smallest u, smallest v, largest u, largest v
    std::uint8_t has_fog_color = 0;
    std::array<float, 3> fog_color{};
};

struct Mesh {
    std::string name;
    std::int32_t lod = 0;
    std::int32_t node = -1;
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle, local to the mesh
    std::vector<Primitive> primitives;
};

struct Texture {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> texels;  // RGBA words, red lowest, rows from the top
    std::uint8_t clamp_u = 0;
    std::uint8_t clamp_v = 0;
    std::uint8_t base_level_only = 0;
    std::uint8_t nearest = 0;  // magnify without filtering
    std::shared_ptr<const std::vector<std::uint8_t>> overlay_mask;  // shared by copies
};

struct Model {
    std::string name;
    std::vector<Mesh> meshes;  // in draw order
    std::vector<Texture> textures;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};

    Model() = default;
    Model(const Model&) = default;
    Model(Model&&) = default;
    Model& operator=(const Model&) = default;
    // The source keeps its bounds and ends with an empty name and no meshes or textures.
    Model& operator=(Model&& other) noexcept;
    ~Model() = default;

    // The box of every vertex position of every mesh. Coordinates that are not numbers change
    // nothing; with no vertices at all the bounds keep their values.
    void compute_bounds();
};

} // namespace torv::scene
