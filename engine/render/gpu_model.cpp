/*
 * Turns a scene model into the GPU buffers, textures and draw records that a renderer reads.
 * Meshes are first packed on the CPU into one shared vertex list and one index list, with
 * out-of-range data dropped, bounding spheres measured and an optional list of unique edges placed
 * behind each mesh's triangles. A model built from a scene uploads at once, or queues its upload
 * when a deferred list is installed on the calling thread; until that task runs it has records but
 * no buffers. Later updates go through one reused transfer buffer, and texture updates respect
 * sharing through the context's pool. Each change of the mesh records must be followed by a
 * rebuild of the node lookup.
 */
#include "engine/render/gpu_model.h"

#include "engine/base/log.h"
#include "engine/render/gpu_context.h"
#include "engine/render/uploader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace torv::render {

namespace {

// Box middle and largest distance over the positions that index() names; no traps on NaN.
template <typename Index>
Sphere bounding_sphere(const std::vector<scene::Vertex>& vertices, std::size_t base, std::size_t count, Index index) {
    // For (0,0,0), (4,0,0) and (0,2,0) the box middle is (2,1,0) and the radius is the square root
    // of 5. The sphere encloses the points but is not always the smallest one that would.
    Sphere sphere;
    if (count == 0) return sphere;
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 3> low{inf, inf, inf}, high{-inf, -inf, -inf};
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = vertices[base + index(i)].position;
        for (std::size_t a = 0; a < 3; ++a) {
            // A comparison with NaN is false, so a NaN coordinate keeps the bound found so far and
            // the other vertices still decide the box. std::min or std::max would make that depend
            // on argument order.
            low[a] = p[a] < low[a] ? p[a] : low[a];
            high[a] = p[a] > high[a] ? p[a] : high[a];
        }
    }
    for (std::size_t a = 0; a < 3; ++a) sphere.center[a] = (low[a] + high[a]) * 0.5f;
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = vertices[base + index(i)].position;
        float dx = p[0] - sphere.center[0], dy = p[1] - sphere.center[1], dz = p[2] - sphere.center[2];
        float d = dx * dx + dy * dy + dz * dz;
        if (d > largest) largest = d;
    }
    sphere.radius = std::sqrt(largest);
    return sphere;
}

// Appends each distinct edge of the mesh's triangles as an index pair, found with an
// open-addressing hash set. Expects indices already checked against the vertex count: the all-ones
// key marks an empty slot, so it must not occur as an edge.
void append_edges(std::vector<std::uint32_t>& indices, std::size_t first, std::uint32_t count, MeshInfo& info) {
    const std::uint64_t size = edge_table_size(count);
    // The hash keeps its top bits, as many as the table size has: 128 slots give a shift of 57 and
    // slots 0 to 127. This and the mask below need a power of two.
    const int shift = 64 - std::countr_zero(size);
    const std::uint64_t mask = size - 1;
    // One table a thread, kept between meshes: fresh pages for each large mesh cost more
    // than the probing.
    thread_local std::vector<std::uint64_t> seen;
    seen.assign(static_cast<std::size_t>(size), ~0ull);
    // Gives memory back after an unusually large mesh. With 128 slots in use, a capacity above
    // 1536 entries is trimmed.
    if (seen.capacity() > 4 * seen.size() + 1024) seen.shrink_to_fit();
    // Room for every edge up front: the triangles are read from the same list.
    const std::size_t before = indices.size();
    // Without this, a push_back below could reallocate the list and leave tri dangling. Two per
    // triangle index is the worst case, reached when no triangles share an edge.
    indices.reserve(before + 2 * static_cast<std::size_t>(count));
    const std::uint32_t* tri = indices.data() + first;
    // The smaller index goes in the high half, so 3 to 7 and 7 to 3 give the same key and an edge
    // shared by two triangles is stored once.
    auto key_of = [](std::uint32_t a, std::uint32_t b) {
        return a < b ? (static_cast<std::uint64_t>(a) << 32) | b : (static_cast<std::uint64_t>(b) << 32) | a;
    };
    auto slot_of = [shift](std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> shift; };
    // The table is large and its slots scattered: fetch a few triangles ahead.
    constexpr std::uint32_t kAhead = 3 * 8;
    for (std::uint32_t t = 0; t + 3 <= count; t += 3) {
        // The last triangles have nothing that far ahead, and reading past count would take edge
        // pairs or unused memory for indices.
        if (t + kAhead + 3 <= count) {
            const std::uint32_t* next = tri + t + kAhead;
            __builtin_prefetch(&seen[slot_of(key_of(next[0], next[1]))]);
            __builtin_prefetch(&seen[slot_of(key_of(next[1], next[2]))]);
            __builtin_prefetch(&seen[slot_of(key_of(next[2], next[0]))]);
        }
        for (int e = 0; e < 3; ++e) {
            // Edges run 0-1, 1-2 and 2-0; the remainder closes the triangle. The probe that
            // follows ends because the table holds more slots than there can be edges.
            const std::uint64_t key = key_of(tri[t + e], tri[t + (e + 1) % 3]);
            std::uint64_t slot = slot_of(key);
            while (seen[slot] != ~0ull && seen[slot] != key) slot = (slot + 1) & mask;
            if (seen[slot] == key) continue;
            seen[slot] = key;
            indices.push_back(static_cast<std::uint32_t>(key >> 32));
            indices.push_back(static_cast<std::uint32_t>(key));
        }
    }
    // Counts indices, not lines: a lone triangle gives 6. The pairs start right behind the
    // triangles, at first_index + index_count.
    info.edge_count = static_cast<std::uint32_t>(indices.size() - before);
}

} // namespace

std::uint64_t edge_table_size(std::uint64_t triangle_indices) {
    // Keeps the table at most about two thirds full even if no edge is shared. For 36 indices, 36
    // + 18 + 16 = 70 rounds up to 128 slots.
    return std::max<std::uint64_t>(16, std::bit_ceil(triangle_indices + triangle_indices / 2 + 16));
}

// Packs the meshes that fit. Indices stay relative to their own mesh, so a draw must add
// base_vertex, and a primitive's first_index is relative to the mesh's first_index. Meshes over
// the limit are skipped, so a position in the result need not match the position in the input.
Assembly assemble(std::span<const scene::Mesh> meshes, std::size_t texture_count, bool build_edges) {
    Assembly out;
    // Reserve what the kept ranges can hold at most (edges: two per triangle index).
    std::uint64_t vertex_total = 0, index_total = 0;
    for (const scene::Mesh& mesh : meshes) {
        vertex_total += mesh.vertices.size();
        std::uint64_t mesh_total = 0;
        for (const scene::Primitive& p : mesh.primitives) {
            // Both ends are clamped to the list, and the sum is taken in 64 bits so that a huge
            // first_index cannot wrap around. With 15 indices, a range from 10 of length 8 becomes
            // 10 to 15, of which one whole triangle counts.
            std::uint64_t begin = std::min<std::uint64_t>(p.first_index, mesh.indices.size());
            std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(p.first_index) + p.index_count,
                                                        mesh.indices.size());
            mesh_total += (end - begin) / 3 * 3;
        }
        // The same repeat limit as in the copying loop below, so that many overlapping ranges
        // cannot inflate the reservation.
        index_total += std::min<std::uint64_t>(mesh_total, kMaxIndexRepeats * mesh.indices.size());
    }
    if (build_edges) index_total *= 3;
    out.vertices.reserve(static_cast<std::size_t>(std::min(vertex_total, kMaxModelVertices)));
    out.indices.reserve(static_cast<std::size_t>(std::min(index_total, kMaxModelIndices)));
    out.meshes.reserve(meshes.size());
    for (const scene::Mesh& mesh : meshes) {
        // Skips this mesh alone; a smaller one later in the list may still fit.
        if (out.vertices.size() + static_cast<std::uint64_t>(mesh.vertices.size()) > kMaxModelVertices) continue;
        MeshInfo info;
        std::copy(mesh.transform.begin(), mesh.transform.end(), info.node_matrix.m.begin());
        info.lod = mesh.lod;
        info.node = mesh.node;
        info.base_vertex = static_cast<std::uint32_t>(out.vertices.size());
        info.vertex_count = static_cast<std::uint32_t>(mesh.vertices.size());
        info.first_index = static_cast<std::uint32_t>(out.indices.size());
        out.vertices.insert(out.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
        // Covers all of the mesh's vertices, including ones no triangle uses, while the primitive
        // spheres below cover just the vertices their kept triangles name.
        info.sphere = bounding_sphere(mesh.vertices, 0, mesh.vertices.size(), [](std::size_t i) { return i; });

        const std::uint64_t index_count = mesh.indices.size();
        const std::uint64_t vertex_count = mesh.vertices.size();
        for (const scene::Primitive& primitive : mesh.primitives) {
            std::uint64_t begin = std::min<std::uint64_t>(primitive.first_index, index_count);
            std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(primitive.first_index) +
                                                            primitive.index_count,
                                                        index_count);
            std::uint64_t whole = (end - begin) / 3 * 3;
            // Leave room for this mesh's edges too (at most two per triangle index), and let
            // overlapping ranges repeat a mesh's indices only so often.
            const std::uint64_t mesh_kept = out.indices.size() - info.first_index;
            // Edges are appended after the last primitive, so the room must cover those of the
            // primitives already kept as well. With 30 indices kept and 12 more to come, 84 are
            // set aside.
            const std::uint64_t edges = build_edges ? 2 * (mesh_kept + whole) : 0;
            if (out.indices.size() + whole + edges > kMaxModelIndices) continue;
            if (mesh_kept + whole > kMaxIndexRepeats * index_count) continue;
            std::size_t kept_from = out.indices.size();
            const std::uint32_t* read = mesh.indices.data() + begin;
            for (std::uint64_t i = 0; i < whole; i += 3) {
                const std::uint32_t a = read[i], b = read[i + 1], c = read[i + 2];
                // A bad index drops its triangle, not the whole primitive. This is also what
                // append_edges relies on for its empty marker.
                if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
                out.indices.push_back(a);
                out.indices.push_back(b);
                out.indices.push_back(c);
            }
            std::size_t kept = out.indices.size() - kept_from;
            // Primitives with nothing left are dropped, so primitives can be shorter than the
            // scene's list. The sphere list gets one entry for each one kept and stays parallel to
            // it.
            if (kept == 0) continue;
            scene::Primitive copy = primitive;
            copy.first_index = static_cast<std::uint32_t>(kept_from - info.first_index);
            copy.index_count = static_cast<std::uint32_t>(kept);
            // Negative or out-of-range texture numbers become -1, so later lookups have one value
            // to test for.
            if (primitive.texture < 0 || static_cast<std::uint64_t>(primitive.texture) >= texture_count) copy.texture = -1;
            info.primitives.push_back(copy);
            const std::uint32_t* used = out.indices.data() + kept_from;
            info.primitive_spheres.push_back(
                bounding_sphere(mesh.vertices, 0, kept, [used](std::size_t i) { return used[i]; }));
        }
        // Must be taken before the edges are appended, or they would be counted and drawn as
        // triangles.
        info.index_count = static_cast<std::uint32_t>(out.indices.size() - info.first_index);
        if (build_edges) append_edges(out.indices, info.first_index, info.index_count, info);
        out.meshes.push_back(std::move(info));
    }
    return out;
}

// Builds a lookup from node to meshes with a counting sort. The meshes of node n are node_meshes
// from node_first[n] up to node_first[n + 1], in mesh order. For mesh nodes 2, 0, 2 the offsets
// are 0, 1, 1, 3 and the list is 1, 0, 2, so node 2 owns meshes 0 and 2.
void index_nodes(std::span<const MeshInfo> meshes, std::vector<std::int32_t>& node_first,
                 std::vector<std::int32_t>& node_meshes) {
    node_first.clear();
    node_meshes.clear();
    std::int32_t largest = -1;
    for (const MeshInfo& mesh : meshes)
        if (mesh.node <= kMaxIndexedNode) largest = std::max(largest, mesh.node);
    // No mesh has a node that can be indexed; both lists stay empty, which node_mesh_list answers
    // with an empty span.
    if (largest < 0) return;
    // One slot per node plus a closing one, so the last node has an end too. Counts go one slot to
    // the right, and the running sum then turns them into start offsets.
    node_first.assign(static_cast<std::size_t>(largest) + 2, 0);
    for (const MeshInfo& mesh : meshes)
        if (mesh.node >= 0 && mesh.node <= kMaxIndexedNode) ++node_first[static_cast<std::size_t>(mesh.node) + 1];
    for (std::size_t i = 1; i < node_first.size(); ++i) node_first[i] += node_first[i - 1];
    node_meshes.assign(static_cast<std::size_t>(node_first.back()), 0);
    // The fill advances a copy, because node_first must keep the starts.
    std::vector<std::int32_t> cursor(node_first.begin(), node_first.end() - 1);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        std::int32_t node = meshes[m].node;
        if (node < 0 || node > kMaxIndexedNode) continue;
        node_meshes[static_cast<std::size_t>(cursor[static_cast<std::size_t>(node)]++)] = static_cast<std::int32_t>(m);
    }
}

// A negative lod counts every mesh. max_lod and the texture count cover the whole model whatever
// lod is asked for, and triangles come from the ranges as declared, before assemble clamps or
// drops any.
ModelStats model_stats(const scene::Model& model, std::int32_t lod) {
    ModelStats stats;
    stats.textures = model.textures.size();
    for (const scene::Mesh& mesh : model.meshes) {
        stats.max_lod = std::max(stats.max_lod, mesh.lod);
        if (lod >= 0 && mesh.lod != lod) continue;
        ++stats.meshes;
        stats.primitives += mesh.primitives.size();
        stats.vertices += mesh.vertices.size();
        for (const scene::Primitive& primitive : mesh.primitives) stats.triangles += primitive.index_count / 3;
    }
    return stats;
}

namespace {
thread_local DeferredUploads* current_deferred = nullptr;
}

DeferredUploads* DeferredUploads::current() { return current_deferred; }

// Returns the list that was installed before, so a caller can put it back and nest installs.
// Applies to the calling thread only.
DeferredUploads* DeferredUploads::install(DeferredUploads* list) { return std::exchange(current_deferred, list); }

void DeferredUploads::run() {
    // The queue is moved out first, so a task that queues more work does not disturb the loop;
    // what it adds waits for the next run.
    std::vector<std::function<void()>> queued = std::move(tasks);
    tasks.clear();
    for (auto& task : queued) task();
}

GpuModel::GpuModel(GpuContext& context_, const scene::Model& model, bool keep_cpu_copies_)
    : context(&context_), device(context_.device()), keep_cpu_copies(keep_cpu_copies_) {
    // Records, node lookup and texture slots are ready when the constructor returns, even if the
    // upload is deferred.
    Assembly assembly = assemble(model.meshes, model.textures.size(), true);
    meshes = std::move(assembly.meshes);
    index_nodes();
    vertex_count = assembly.vertices.size();
    textures.reserve(model.textures.size());
    for (const scene::Texture& texture : model.textures) {
        TextureSlot slot;
        slot.clamp_u = texture.clamp_u != 0;
        slot.clamp_v = texture.clamp_v != 0;
        slot.base_only = texture.base_level_only != 0;
        textures.push_back(slot);
    }
    if (DeferredUploads* deferred = DeferredUploads::current()) {
        // The copies have to be made before the lists are moved into the task below.
        if (keep_cpu_copies) {
            cpu_vertices = assembly.vertices;
            cpu_indices = assembly.indices;
        }
        pending_upload = std::make_shared<int>(0);
        // The task holds this, so the model must stay at its address until the task has run. The
        // weak token tells the task when the model was destroyed first, and it then returns
        // without using it.
        std::weak_ptr<int> token = pending_upload;
        // The task owns its geometry and a copy of the textures, since the scene model may be gone
        // by the time it runs.
        deferred->tasks.push_back([this, token, vertices = std::move(assembly.vertices),
                                   indices = std::move(assembly.indices), copies = model.textures] {
            if (token.expired()) return;
            pending_upload.reset();
            upload(vertices, indices, copies);
        });
        return;
    }
    upload(assembly.vertices, assembly.indices, model.textures);
    if (keep_cpu_copies) {
        cpu_vertices = std::move(assembly.vertices);
        cpu_indices = std::move(assembly.indices);
    }
}

// Starts with no geometry; update_geometry supplies it. The other model is only pointed to, and
// its texture count decides which texture numbers are valid, so it must outlive this one.
GpuModel::GpuModel(GpuContext& context_, const GpuModel& other)
    : context(&context_), device(context_.device()), source(&other) {}

// Records only, with no context or device: the vertex and index buffers stay null and the
// destructor has no textures to release.
GpuModel::GpuModel(std::vector<MeshInfo> mesh_records) : meshes(std::move(mesh_records)) { index_nodes(); }

GpuModel::~GpuModel() {
    if (stream_buffer) SDL_ReleaseGPUTransferBuffer(device, stream_buffer);
    if (vertex_buffer) SDL_ReleaseGPUBuffer(device, vertex_buffer);
    if (index_buffer) SDL_ReleaseGPUBuffer(device, index_buffer);
    if (context) {
        for (TextureSlot& slot : textures) context->release_texture(slot.texture);
    }
    pending_upload.reset();
}

// Records buffers and textures into one uploader and submits them together. Failures are logged
// rather than returned, and a texture that could not be made leaves its slot null with the others
// unaffected.
void GpuModel::upload(std::span<const scene::Vertex> vertices, std::span<const std::uint32_t> indices,
                      std::span<const scene::Texture> model_textures) {
    Uploader uploader(device);
    const std::uint64_t vertex_bytes = vertices.size_bytes();
    const std::uint64_t index_bytes = indices.size_bytes();
    // Buffer sizes are 32-bit in SDL, so larger byte counts are turned away before the casts.
    // Textures are still uploaded when the geometry is not.
    if (!vertices.empty() && !indices.empty() && vertex_bytes <= 0xFFFFFFFFull && index_bytes <= 0xFFFFFFFFull) {
        vertex_buffer = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, vertices.data(), static_cast<std::uint32_t>(vertex_bytes));
        index_buffer = uploader.buffer(SDL_GPU_BUFFERUSAGE_INDEX, indices.data(), static_cast<std::uint32_t>(index_bytes));
    }
    for (std::size_t i = 0; i < textures.size() && i < model_textures.size(); ++i) {
        const scene::Texture& texture = model_textures[i];
        TextureSlot& slot = textures[i];
        if (texture.width != 0 && texture.height != 0 && pixels_cover(texture.texels.size(), texture.width, texture.height))
            slot.texture = context->acquire_texture(uploader, texture.width, texture.height, texture.texels);
        if (slot.texture) {
            slot.width = texture.width;
            slot.height = texture.height;
        } else {
            log_message(LogLevel::Warn, "Texture '%s' (%ux%u) not uploaded", texture.name.c_str(), texture.width,
                        texture.height);
        }
    }
    if (!uploader.submit()) log_message(LogLevel::Warn, "Model upload failed: %s", SDL_GetError());
}

bool GpuModel::update_vertices(std::span<const scene::Vertex> vertices) {
    // The count must match because the index buffer stays as it is. This also refuses the call
    // while a deferred upload is pending, since there is no buffer yet.
    if (!vertex_buffer || vertices.size() != vertex_count) return false;
    Upload upload{vertex_buffer, vertices.data(), static_cast<std::uint32_t>(vertices.size_bytes())};
    if (!stage(&upload, 1)) return false;
    // A caller may edit cpu_vertices in place and pass it back; assigning a vector from its own
    // range is not allowed, and the data is already there.
    if (keep_cpu_copies && vertices.data() != cpu_vertices.data()) cpu_vertices.assign(vertices.begin(), vertices.end());
    return true;
}

// Applies the updates it can and returns false if any was refused or failed; one bad entry does
// not stop the rest.
bool GpuModel::update_textures(std::span<const TextureUpdate> updates) {
    Uploader uploader(device);
    bool all = true;
    for (const TextureUpdate& update : updates) {
        if (update.index >= textures.size()) {
            all = false;
            continue;
        }
        TextureSlot& slot = textures[static_cast<std::size_t>(update.index)];
        if (!slot.texture || !update.pixels ||
            update.pixels->size() != static_cast<std::uint64_t>(slot.width) * slot.height) {
            all = false;
            continue;
        }
        // Pixels are overwritten in place only when no other user shares the texture. Otherwise
        // this slot gets a new texture and gives up its share, so the other users keep the old
        // image.
        if (context->take_texture(slot.texture)) {
            if (!uploader.update_rgba(slot.texture, slot.width, slot.height, *update.pixels, true, true)) all = false;
            continue;
        }
        SDL_GPUTexture* fresh = uploader.texture_rgba(slot.width, slot.height, *update.pixels, true);
        if (!fresh) {
            all = false;
            continue;
        }
        context->release_texture(slot.texture);
        slot.texture = fresh;
    }
    // submit comes first so that it runs even when an entry failed; with the operands swapped, the
    // good updates would be skipped.
    return uploader.submit() && all;
}

// Replaces the geometry, keeping buffers while they are large enough. Edges are not built here,
// and indices are sent only when they differ from the last ones sent, which saves the copy for
// meshes that merely move.
bool GpuModel::update_geometry(std::span<const scene::Mesh> new_meshes) {
    meshes.clear();
    const std::size_t texture_count = source ? source->textures.size() : textures.size();
    Assembly assembly = assemble(new_meshes, texture_count, false);
    meshes = std::move(assembly.meshes);
    index_nodes();
    vertex_count = assembly.vertices.size();
    if (assembly.vertices.empty() || assembly.indices.empty()) return true;

    // Both sizes fit 32 bits (assemble keeps them within the limits).
    const auto vertex_bytes = static_cast<std::uint32_t>(assembly.vertices.size() * sizeof(scene::Vertex));
    const auto index_bytes = static_cast<std::uint32_t>(assembly.indices.size() * sizeof(std::uint32_t));
    // Returns true when the buffer was replaced, even if creating the new one failed. Growth at
    // least doubles: a capacity of 1000 asked for 1200 becomes 2000, asked for 5000 becomes 5000.
    auto grow = [&](SDL_GPUBuffer*& buffer, std::uint32_t& capacity, std::uint32_t bytes, SDL_GPUBufferUsageFlags usage) {
        if (buffer && capacity >= bytes) return false;
        // SDL frees the buffer once submitted work no longer needs it, so frames in flight can
        // still finish with it.
        if (buffer) SDL_ReleaseGPUBuffer(device, buffer);
        SDL_GPUBufferCreateInfo info{};
        info.usage = usage;
        info.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(bytes, 2ull * capacity), 0xFFFFFFFFull));
        buffer = SDL_CreateGPUBuffer(device, &info);
        capacity = buffer ? info.size : 0;
        return true;
    };
    grow(vertex_buffer, vertex_capacity, vertex_bytes, SDL_GPU_BUFFERUSAGE_VERTEX);
    // A new buffer holds no indices yet; forgetting the last ones forces a send even if the list
    // is unchanged.
    if (grow(index_buffer, index_capacity, index_bytes, SDL_GPU_BUFFERUSAGE_INDEX)) last_indices.clear();

    bool sent_indices = false;
    bool ok = vertex_buffer && index_buffer;
    if (ok) {
        Upload uploads[2] = {{vertex_buffer, assembly.vertices.data(), vertex_bytes}, {}};
        std::size_t count = 1;
        if (assembly.indices != last_indices) {
            uploads[count++] = {index_buffer, assembly.indices.data(), index_bytes};
            sent_indices = true;
        }
        ok = stage(uploads, count);
    }
    if (!ok) {
        // After a failure the buffers may not match the new records, so these are emptied to leave
        // nothing to draw. Clearing last_indices makes the next call send its indices again.
        meshes.clear();
        node_first.clear();
        node_meshes.clear();
        last_indices.clear();
        cpu_vertices.clear();
        cpu_indices.clear();
        return false;
    }
    if (keep_cpu_copies) {
        cpu_vertices = assembly.vertices;
        cpu_indices = assembly.indices;
    }
    // Moved last, after the CPU copy was taken, and only when the indices really went out, so
    // last_indices describes what the index buffer holds.
    if (sent_indices) last_indices = std::move(assembly.indices);
    return true;
}

// Copies all the uploads in one pass through the stream buffer. Each one starts at the beginning
// of its target and must carry everything the target needs, since cycling discards the old
// contents.
bool GpuModel::stage(const Upload* uploads, std::size_t count) {
    std::uint64_t total = 0;
    // Sizes are rounded up to 16 bytes, so 20 takes 32. The copy into the mapping and the
    // recording of the pass must use the same rounding, or their offsets would drift apart.
    for (std::size_t i = 0; i < count; ++i) total += (static_cast<std::uint64_t>(uploads[i].size) + 15) / 16 * 16;
    if (count == 0 || total == 0) return true;
    if (total > 0xFFFFFFFFull) return false;
    if (!stream_buffer || stream_capacity < total) {
        if (stream_buffer) SDL_ReleaseGPUTransferBuffer(device, stream_buffer);
        SDL_GPUTransferBufferCreateInfo info{};
        info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        info.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(total, 2ull * stream_capacity), 0xFFFFFFFFull));
        stream_buffer = SDL_CreateGPUTransferBuffer(device, &info);
        // A capacity of 0 after a failure makes the next call try again from the size it needs.
        stream_capacity = stream_buffer ? info.size : 0;
        if (!stream_buffer) return false;
    }
    // Cycling lets SDL hand out fresh memory if an earlier upload from this buffer is still in
    // flight, so the write neither waits nor changes that upload's data.
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, stream_buffer, true));
    if (!mapped) return false;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (uploads[i].size) std::memcpy(mapped + offset, uploads[i].data, uploads[i].size);
        offset += (static_cast<std::uint64_t>(uploads[i].size) + 15) / 16 * 16;
    }
    SDL_UnmapGPUTransferBuffer(device, stream_buffer);
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return false;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    if (!pass) {
        // A command buffer that was acquired has to be submitted or cancelled; just returning
        // would leak it.
        SDL_CancelGPUCommandBuffer(commands);
        return false;
    }
    offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (uploads[i].size && uploads[i].buffer) {
            SDL_GPUTransferBufferLocation from{stream_buffer, static_cast<std::uint32_t>(offset)};
            SDL_GPUBufferRegion to{uploads[i].buffer, 0, uploads[i].size};
            // Cycling the target as well leaves draws already submitted reading the old data.
            SDL_UploadToGPUBuffer(pass, &from, &to, true);
        }
        offset += (static_cast<std::uint64_t>(uploads[i].size) + 15) / 16 * 16;
    }
    SDL_EndGPUCopyPass(pass);
    if (!SDL_SubmitGPUCommandBuffer(commands)) return false;
    note_gpu_submits(device, 1, total);
    return true;
}

void GpuModel::index_nodes() { render::index_nodes(meshes, node_first, node_meshes); }

// The span looks into node_meshes, so it is valid until the next rebuild of the lookup. Negative
// nodes and nodes beyond the largest indexed one give an empty span.
std::span<const std::int32_t> GpuModel::node_mesh_list(std::int64_t node) const {
    if (node < 0 || node_first.empty() || node + 1 >= static_cast<std::int64_t>(node_first.size())) return {};
    auto begin = static_cast<std::size_t>(node_first[static_cast<std::size_t>(node)]);
    auto end = static_cast<std::size_t>(node_first[static_cast<std::size_t>(node) + 1]);
    return std::span<const std::int32_t>(node_meshes).subspan(begin, end - begin);
}

} // namespace torv::render
