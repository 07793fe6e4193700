#pragma once

#include "engine/scene/scene.h"
#include "engine/render/render_math.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// A scene model made ready for drawing: one vertex and one index buffer for all meshes, a
// record per mesh (index ranges, kept primitives, bounding spheres, wireframe edges), an
// index from scene nodes to meshes, and textures from the context's shared pool. A light
// copy draws with another model's textures and may get geometry of its own.
//
// Threads: models are built, updated, drawn and destroyed on the main thread.
namespace torv::render {

class GpuContext;

struct Sphere {
    std::array<float, 3> center{};
    float radius = 0.0f;
};

struct ModelStats {
    std::uint64_t meshes = 0;
    std::uint64_t primitives = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    std::uint64_t textures = 0;
    std::int32_t max_lod = 0;
};

// Counts over the meshes of one level (every level when lod is negative); max_lod over all.
ModelStats model_stats(const scene::Model& model, std::int32_t lod);

struct MeshInfo {
    Mat4 node_matrix;
    std::int32_t lod = 0;
    std::int32_t node = -1;
    std::uint32_t base_vertex = 0;  // first vertex in the vertex buffer; indices are mesh-local
    std::uint32_t vertex_count = 0; // the mesh's vertices from base_vertex; 0 when not known
    std::uint32_t first_index = 0;  // first index in the index buffer
    std::uint32_t index_count = 0;  // triangle indices, a multiple of 3
    std::uint32_t edge_count = 0;   // edge indices after the triangle indices, 2 an edge
    std::vector<scene::Primitive> primitives;  // first_index relative to the mesh's first_index
    Sphere sphere;
    std::vector<Sphere> primitive_spheres;  // one per kept primitive
};

struct Assembly {
    std::vector<scene::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<MeshInfo> meshes;
};

// The buffer limits: both buffers' byte sizes stay within 32 bits. Geometry past them is
// left out (a mesh whose vertices do not fit, a primitive whose indices do not fit).
inline constexpr std::uint64_t kMaxModelVertices = 0xFFFFFFFFull / sizeof(scene::Vertex);
inline constexpr std::uint64_t kMaxModelIndices = 0xFFFFFFFFull / 4;
// Primitives may draw the same indices again (several passes), but a mesh keeps at most this
// many times its own index count: a few bytes of hostile ranges cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxIndexRepeats = 16;

// Slots of the open-addressing table that finds a mesh's unique edges: the smallest power of
// two, at least 16, not below count + count / 2 + 16 (count = the mesh's triangle indices).
std::uint64_t edge_table_size(std::uint64_t triangle_indices);

// Clamps every primitive to its mesh's indices and whole triangles, drops triangles that
// name a vertex beyond the mesh and primitives left empty, turns texture numbers at or
// beyond texture_count into -1, and appends each mesh's unique edges when asked.
Assembly assemble(std::span<const scene::Mesh> meshes, std::size_t texture_count, bool build_edges);

// Meshes whose node lies above this are left out of the node index: DrawItem::parts names
// nodes by 16-bit numbers, and hostile node numbers must not size the table.
inline constexpr std::int32_t kMaxIndexedNode = 65535;

// node_first gets (largest node + 2) running totals; node_meshes the mesh numbers by node.
void index_nodes(std::span<const MeshInfo> meshes, std::vector<std::int32_t>& node_first,
                 std::vector<std::int32_t>& node_meshes);

// A per-thread list of upload tasks. While one is installed on a thread, models built there
// queue their upload instead of sending it.
class DeferredUploads {
public:
    std::vector<std::function<void()>> tasks;

    // The calling thread's list, or null.
    static DeferredUploads* current();
    // Installs the list for the calling thread (null removes it); returns the previous one.
    static DeferredUploads* install(DeferredUploads* list);
    // Runs the queued tasks in order and empties the list.
    void run();
};

class GpuModel {
public:
    struct TextureSlot {
        SDL_GPUTexture* texture = nullptr;
        bool clamp_u = false;
        bool clamp_v = false;
        bool base_only = false;
        std::uint32_t width = 0;
        std::uint32_t height = 0;

        // Index of the context's sampler that draws this slot.
        int sampler_index() const { return (clamp_u ? 1 : 0) + (clamp_v ? 2 : 0) + (base_only ? 4 : 0); }
    };

    struct Upload {
        SDL_GPUBuffer* buffer = nullptr;
        const void* data = nullptr;
        std::uint32_t size = 0;
    };

    struct TextureUpdate {
        std::uint64_t index = 0;
        const std::vector<std::uint32_t>* pixels = nullptr;  // none when null
    };

    GpuModel(GpuContext& context, const scene::Model& model, bool keep_cpu_copies = false);
    // Mesh records only, without GPU objects or a context: for encoding on the CPU.
    explicit GpuModel(std::vector<MeshInfo> mesh_records);
    // Draws with other's textures; no geometry until update_geometry. other must outlive it.
    GpuModel(GpuContext& context, const GpuModel& other);
    ~GpuModel();
    GpuModel(const GpuModel&) = delete;
    GpuModel& operator=(const GpuModel&) = delete;

    void upload(std::span<const scene::Vertex> vertices, std::span<const std::uint32_t> indices,
                std::span<const scene::Texture> model_textures);
    bool update_vertices(std::span<const scene::Vertex> vertices);
    bool update_textures(std::span<const TextureUpdate> updates);
    bool update_geometry(std::span<const scene::Mesh> new_meshes);
    bool stage(const Upload* uploads, std::size_t count);
    void index_nodes();

    // The mesh numbers of node n, in mesh order; none beyond the table.
    std::span<const std::int32_t> node_mesh_list(std::int64_t node) const;
    // The slots this model draws with: its source's for a copy.
    const std::vector<TextureSlot>& draw_textures() const { return source ? source->textures : textures; }

    GpuContext* context = nullptr;
    SDL_GPUDevice* device = nullptr;
    SDL_GPUBuffer* vertex_buffer = nullptr;
    SDL_GPUBuffer* index_buffer = nullptr;
    std::vector<MeshInfo> meshes;
    std::vector<std::int32_t> node_first;
    std::vector<std::int32_t> node_meshes;
    std::vector<TextureSlot> textures;
    const GpuModel* source = nullptr;
    std::uint32_t vertex_capacity = 0;
    std::uint32_t index_capacity = 0;
    std::uint64_t vertex_count = 0;
    SDL_GPUTransferBuffer* stream_buffer = nullptr;
    std::uint32_t stream_capacity = 0;
    std::vector<std::uint32_t> last_indices;
    bool keep_cpu_copies = false;
    std::vector<scene::Vertex> cpu_vertices;
    std::vector<std::uint32_t> cpu_indices;
    std::shared_ptr<int> pending_upload;
};

} // namespace torv::render
