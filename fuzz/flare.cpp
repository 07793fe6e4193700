// The flare mesh reader over the input, then every mesh added both ways: each mesh has
// vertices and whole triangles inside them, and the batch takes every vertex of a mesh with
// triangles.
#include "engine/race/flare.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto meshes = torv::race::Flare::parse(std::span<const std::uint8_t>(data, size));
    torv::render::ScreenBatch batch;
    const torv::render::Frustum frustum{-0.5f, 0.5f, -0.4f, 0.4f};
    const SDL_FRect view{0.0f, 0.0f, 640.0f, 448.0f};
    std::size_t vertices = 0;
    for (const auto& mesh : meshes) {
        if (mesh.vertices.empty() || mesh.indices.size() % 3 != 0) __builtin_trap();
        for (std::uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size()) __builtin_trap();
        torv::race::Flare::add_mesh(mesh, batch, frustum, view, 0.5f, -0.25f, 4.0f, 1.5f, 0.75f, {2.0f, 1.0f, 0.5f},
                                    0.6f, 1.0f);
        torv::race::Flare::add_mesh(mesh, batch, frustum, view, 0.5f, -0.25f, 4.0f, {1.0f, 0.5f, -0.5f, 1.0f},
                                    {1.0f, 1.0f, 1.0f}, 1.0f, 0.5f);
        if (!mesh.indices.empty()) vertices += 2 * mesh.vertices.size(); // a batch drops meshes without triangles
    }
    if (batch.vertices.size() != vertices) __builtin_trap();
    return 0;
}
