// Scene models as the GPU model assembles them: meshes from disc files, mod cars and imports
// with arbitrary index lists, primitive ranges, texture numbers and node numbers. Checks that
// whatever is kept stays inside the given lists.

#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"
#include "fuzz/support/fuzz_input.h"

#include <cstring>

namespace {

// Builds a model from the input bytes, assembles it without and with edges, and traps if a kept
// index, range, texture or node list leaves its bounds. The cursor hands out fields in order, so
// the order of the reads is the input format. Counts are reduced to keep a run small, while node,
// lod, texture and range values stay raw so that the assembler meets bad ones.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    template <class T>
    T take() {
        T value{};
        std::uint8_t raw[sizeof(T)] = {};
        // Bytes past the end stay zero, so a short input still yields a complete model instead of
        // failing.
        for (std::size_t i = 0; i < sizeof(T) && at < bytes.size(); ++i) raw[i] = bytes[at++];
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in{kelv::fuzz::bytes(data, size)};
    torv::scene::Model model;
    const std::size_t mesh_count = in.take<std::uint8_t>() % 8;
    model.textures.resize(in.take<std::uint8_t>() % 8);
    for (std::size_t m = 0; m < mesh_count; ++m) {
        torv::scene::Mesh mesh;
        const std::size_t vertices = in.take<std::uint16_t>() % 512;
        const std::size_t indices = in.take<std::uint16_t>() % 2048;
        const std::size_t primitives = in.take<std::uint8_t>() % 16;
        mesh.node = in.take<std::int32_t>();
        mesh.lod = in.take<std::int32_t>();
        for (std::size_t v = 0; v < vertices; ++v) {
            torv::scene::Vertex vertex;
            // Braces evaluate left to right, which fixes x, y, z order. Raw bits may give NaN or
            // infinity.
            vertex.position = {in.take<float>(), in.take<float>(), in.take<float>()};
            mesh.vertices.push_back(vertex);
        }
        // Indices reach 1023 but a mesh has at most 511 vertices, so some point past the vertex
        // list.
        for (std::size_t i = 0; i < indices; ++i) mesh.indices.push_back(in.take<std::uint32_t>() % 1024);
        for (std::size_t p = 0; p < primitives; ++p) {
            torv::scene::Primitive primitive;
            primitive.first_index = in.take<std::uint32_t>();
            primitive.index_count = in.take<std::uint32_t>();
            primitive.texture = in.take<std::int32_t>();
            mesh.primitives.push_back(primitive);
        }
        model.meshes.push_back(std::move(mesh));
    }

    for (bool edges : {false, true}) {
        const torv::render::Assembly a = torv::render::assemble(model.meshes, model.textures.size(), edges);
        check(a.meshes.size() == model.meshes.size());
        for (std::size_t m = 0; m < a.meshes.size(); ++m) {
            const auto& info = a.meshes[m];
            const auto& mesh = model.meshes[m];
            check(info.index_count % 3 == 0 && info.edge_count % 2 == 0);
            // Summed in 64 bits, as a 32-bit sum could wrap and pass. It also bounds the reads in
            // the loop below.
            check(static_cast<std::uint64_t>(info.first_index) + info.index_count + info.edge_count <= a.indices.size());
            for (std::uint32_t i = 0; i < info.index_count + info.edge_count; ++i)
                check(a.indices[info.first_index + i] < mesh.vertices.size());
            check(info.primitive_spheres.size() == info.primitives.size());
            for (const auto& p : info.primitives) {
                check(p.index_count > 0 && p.index_count % 3 == 0);
                // Compared with the mesh's own index count, so a primitive can't reach into the
                // edge indices.
                check(static_cast<std::uint64_t>(p.first_index) + p.index_count <= info.index_count);
                // -1 stands for no texture; other values must name an existing one.
                check(p.texture == -1 || (p.texture >= 0 && static_cast<std::size_t>(p.texture) < model.textures.size()));
            }
        }
        std::vector<std::int32_t> first, list;
        torv::render::index_nodes(a.meshes, first, list);
        // Nodes 0 to the maximum need one start each, plus a closing end.
        check(first.size() <= static_cast<std::size_t>(torv::render::kMaxIndexedNode) + 2);
        // Starts may repeat but not fall: 0, 2, 2, 5 leaves the middle node empty and needs a list
        // of 5.
        for (std::size_t i = 1; i < first.size(); ++i) check(first[i - 1] <= first[i]);
        check(first.empty() || static_cast<std::size_t>(first.back()) == list.size());
    }
    (void)torv::render::model_stats(model, in.take<std::int32_t>());
    // Must precede the grid, which is sized from these bounds.
    model.compute_bounds();
    const torv::scene::Model grid = torv::render::make_ground_grid(model.bounds_min.data(), model.bounds_max.data());
    check(grid.meshes.size() == 1 && grid.meshes[0].indices.size() == 6);
    return 0;
}
