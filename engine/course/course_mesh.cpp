/*
 * Turns a parsed road or a polyline into coloured triangles and joins finished models. Both mesh
 * builders fill vertices and indices first and call close_mesh last, because its single primitive
 * takes the index count at that moment. Nothing is shared between calls.
 */
#include "engine/course/course_mesh.h"

#include <cmath>
#include <iterator>

namespace torv::course {

namespace {

scene::Vertex vertex(float x, float y, float z, std::uint32_t colour) {
    scene::Vertex v;
    v.position = {x, y, z};
    v.normal = {0.0f, 1.0f, 0.0f};
    v.uv = {0.0f, 0.0f};
    v.color = colour;
    return v;
}

void close_mesh(scene::Mesh& mesh) {
    scene::Primitive primitive;
    primitive.first_index = 0;
    primitive.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    primitive.texture = -1;
    primitive.flags = kDebugPrimitiveFlags;
    mesh.primitives.push_back(primitive);
}

} // namespace

void append_model(scene::Model& destination, scene::Model&& source) {
    // Taken before the insertion below, which changes the size: with 3 textures already present, a
    // source primitive using texture 1 ends up at 4.
    const auto shift = static_cast<std::int32_t>(destination.textures.size());
    destination.textures.insert(destination.textures.end(), std::make_move_iterator(source.textures.begin()),
                                std::make_move_iterator(source.textures.end()));
    for (scene::Mesh& mesh : source.meshes) {
        for (scene::Primitive& p : mesh.primitives)
            if (p.texture >= 0) p.texture += shift;
        destination.meshes.push_back(std::move(mesh));
    }
    source.textures.clear();
    source.meshes.clear();
}

std::uint32_t road_flags_colour(std::uint32_t flags) {
    // The whole word is matched, not single bits, so 9 gets the default colour although 1 and 8
    // have their own.
    switch (flags) {
    case 0: return 0xFF808080u;
    case 1: return 0xFF4060C0u;
    case 8: return 0xFF3030C0u;
    case 16: return 0xFF30A0E0u;
    case 17: return 0xFF2080F0u;
    case 24: return 0xFF40B040u;
    default: return 0xFFC000C0u;
    }
}

scene::Mesh make_road_mesh(const Road& road) {
    scene::Mesh mesh;
    mesh.name = "road";
    const std::uint64_t triangles = road.triangle_count();
    mesh.vertices.reserve(3 * triangles);
    mesh.indices.reserve(3 * triangles);
    for (const RoadSegment& seg : road.segments) {
        for (const RoadTriangle& t : seg.triangles) {
            const std::uint32_t colour = road_flags_colour(t.flags);
            // Colour belongs to the triangle, so corners are not shared: the second triangle uses
            // vertices 3, 4 and 5.
            const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
            for (std::uint16_t index : {t.i0, t.i1, t.i2}) {
                const Vec3& p = seg.vertices[index];
                mesh.vertices.push_back(vertex(p.x, p.y + 0.05f, p.z, colour));
            }
            mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2});
        }
    }
    close_mesh(mesh);
    return mesh;
}

scene::Mesh make_ribbon(const std::vector<Vec3>& points, float width, std::uint32_t colour, float lift, const std::string& name) {
    scene::Mesh mesh;
    mesh.name = name;
    const std::size_t n = points.size();
    mesh.vertices.reserve(2 * n);
    // Without the test, n - 1 would wrap for an empty list.
    mesh.indices.reserve(n > 0 ? 6 * (n - 1) : 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& p = points[i];
        // Interior points take their direction from both neighbours; the two ends fall back to the
        // one segment they have.
        const Vec3& next = points[i + 1 < n ? i + 1 : i];
        const Vec3& previous = points[i > 0 ? i - 1 : i];
        const float dx = next.x - previous.x, dz = next.z - previous.z;
        const float length = std::hypot(dx, dz);
        // Used where the neighbours coincide in plan: the same sideways offset as for a band
        // running along +x.
        float side_x = -0.0f * (width * 0.5f), side_z = 1.0f * (width * 0.5f);
        if (!(length < 1e-6f)) {
            side_x = ((-dz / length) * width) * 0.5f;
            side_z = ((dx / length) * width) * 0.5f;
        }
        mesh.vertices.push_back(vertex(p.x - side_x, p.y + lift, p.z - side_z, colour));
        mesh.vertices.push_back(vertex(p.x + side_x, p.y + lift, p.z + side_z, colour));
        if (i > 0) {
            // First vertex of this point's pair; for i = 1, k is 2 and the triangles are 0, 1, 2
            // and 1, 3, 2.
            const auto k = static_cast<std::uint32_t>(2 * i);
            mesh.indices.insert(mesh.indices.end(), {k - 2, k - 1, k, k - 1, k + 1, k});
        }
    }
    close_mesh(mesh);
    return mesh;
}

} // namespace torv::course
