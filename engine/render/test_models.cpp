/*
 * Builds small models in memory: a ground grid fitted to a box, and three test scenes chosen by
 * number. Shape helpers append vertices and indices to a mesh, and add_primitive then claims the
 * indices from a given start to the current end, so it has to run right after the shape it
 * describes. Primitives name their textures by position in the model's list, which ties them to
 * the order of the pushes. Bounds are computed last, once the meshes are in the model.
 */
#include "engine/render/test_models.h"

#include <cmath>
#include <numbers>

namespace torv::render {

namespace {

// Red is the lowest byte. Arguments must be at most 255, since a larger one would spill into the
// next channel: rgba(150, 160, 180, 200) is 0xC8B4A096.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Maps each component from -1..1 to 0..254, so a zero component gives 127. The components must be
// within that range for the byte conversion to hold.
std::uint32_t normal_color(float nx, float ny, float nz) {
    auto byte = [](float n) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(n * 127.0f + 127.0f)); };
    return rgba(byte(nx), byte(ny), byte(nz), 255);
}

// The second remainder handles negative numbers, for which C++ gives a negative remainder: -1
// becomes 2.
int wrap3(int index) { return ((index % 3) + 3) % 3; }

} // namespace

// Makes a single textured quad at the box's lowest y, centred on the box in x and z. The grid
// lines come from repeating one 64 by 64 tile, not from geometry.
scene::Model make_ground_grid(const float min[3], const float max[3]) {
    scene::Model model;
    model.name = "grid";
    scene::Texture texture;
    texture.name = "grid";
    texture.width = 64;
    texture.height = 64;
    // Texels off the lines stay zero, including their alpha.
    texture.texels.assign(64 * 64, 0);
    const std::uint32_t line = rgba(150, 160, 180, 200);
    // Marks texels 0, 1 and 63 on each axis, so the line is three texels wide where two tiles
    // meet.
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            if (y <= 1 || y == 63 || x <= 1 || x == 63) texture.texels[y * 64 + x] = line;
    model.textures.push_back(std::move(texture));

    // In double, so boxes near the float range do not overflow; NaN sides are ignored.
    double s = 0.001;
    // Finds the longest side. The starting value of 0.001 keeps the logarithm below finite for an
    // empty or inverted box.
    for (int axis = 0; axis < 3; ++axis) {
        double side = static_cast<double>(max[axis]) - static_cast<double>(min[axis]);
        if (side > s) s = side;
    }
    // The cell is the power of ten at or below half the longest side. A side of 30 gives 15, so
    // cell 10; the half extent is then 10 × ceil(4.5) = 50.
    const double cell = std::pow(10.0, std::floor(std::log10(s * 0.5)));
    const double extent = cell * std::ceil(s * 1.5 / cell);
    const double mx = (static_cast<double>(min[0]) + max[0]) * 0.5;
    const double mz = (static_cast<double>(min[2]) + max[2]) * 0.5;
    const auto e = static_cast<float>(extent);
    // Tiles across the whole quad: 2 × 50 / 10 = 10 in that example. The extent is a multiple of
    // the cell, so the quad ends on a tile edge.
    const auto n = static_cast<float>(2.0 * extent / cell);
    const auto x = static_cast<float>(mx), z = static_cast<float>(mz);
    const float y = min[1];

    scene::Mesh mesh;
    mesh.name = "grid";
    // The corners run counter-clockwise seen from above, so the front faces match the upward
    // normal.
    add_vertex(mesh, x - e, y, z + e, 0, 1, 0, 0, n, 0xFFFFFFFFu);
    add_vertex(mesh, x + e, y, z + e, 0, 1, 0, n, n, 0xFFFFFFFFu);
    add_vertex(mesh, x + e, y, z - e, 0, 1, 0, n, 0, 0xFFFFFFFFu);
    add_vertex(mesh, x - e, y, z - e, 0, 1, 0, 0, 0, 0xFFFFFFFFu);
    mesh.indices = {0, 1, 2, 0, 2, 3};
    add_primitive(mesh, 0, 0, 0x69);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// Adds the vertex alone; the caller appends the indices, and must note the vertex count beforehand
// to know where its shape begins.
void add_vertex(scene::Mesh& mesh, float px, float py, float pz, float nx, float ny, float nz, float u, float v,
                std::uint32_t color) {
    scene::Vertex vertex;
    vertex.position = {px, py, pz};
    vertex.normal = {nx, ny, nz};
    vertex.uv = {u, v};
    vertex.color = color;
    mesh.vertices.push_back(vertex);
}

void add_primitive(scene::Mesh& mesh, std::uint32_t first, int texture, std::uint32_t flags) {
    // An empty range adds no primitive, which also keeps the subtraction below from wrapping.
    if (first >= mesh.indices.size()) return;
    scene::Primitive primitive;  // every other field at the record's defaults
    primitive.first_index = first;
    primitive.index_count = static_cast<std::uint32_t>(mesh.indices.size() - first);
    primitive.texture = texture;
    primitive.flags = flags;
    mesh.primitives.push_back(primitive);
}

// Builds a grid of (rings + 1) × (segments + 1) vertices: 24 segments and 12 rings give 325
// vertices and 1728 indices. The last column repeats the first one's positions because its u is 4
// instead of 0. A colour of 0 means each vertex is coloured from its normal.
void append_sphere(scene::Mesh& mesh, float cx, float cy, float cz, float radius, int segments, int rings,
                   std::uint32_t color) {
    // Both counts are divisors below, so zero must not get through.
    if (segments < 1 || rings < 1) return;
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const double pi = std::numbers::pi;
    for (int i = 0; i <= rings; ++i) {
        const double t = static_cast<double>(i) / rings;
        for (int j = 0; j <= segments; ++j) {
            const double s = static_cast<double>(j) / segments;
            // Theta runs from the +y pole down to the -y pole; phi starts at +z and turns towards
            // +x.
            const double theta = t * pi, phi = 2.0 * pi * s;
            const auto nx = static_cast<float>(std::sin(theta) * std::sin(phi));
            const auto ny = static_cast<float>(std::cos(theta));
            const auto nz = static_cast<float>(std::sin(theta) * std::cos(phi));
            add_vertex(mesh, cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz,
                       static_cast<float>(4.0 * s), static_cast<float>(2.0 * t),
                       color ? color : normal_color(nx, ny, nz));
        }
    }
    // The row stride counts the repeated seam column too.
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(rings); ++i) {
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(segments); ++j) {
            // a lies one ring above b, and both triangles wind counter-clockwise seen from
            // outside. At the poles one triangle of each cell has no area, because a whole row
            // shares one point.
            const std::uint32_t a = base + i * row + j, b = base + (i + 1) * row + j;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
}

// hx, hy and hz are half sizes. Faces share no vertices, since each needs its own normal and
// texture corners: 24 vertices and 36 indices in all.
void append_box(scene::Mesh& mesh, float cx, float cy, float cz, float hx, float hy, float hz, std::uint32_t color) {
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& n : normals) {
        // Side is up × normal, which keeps the corner order counter-clockwise from outside on
        // every face.
        float up[3] = {0, 1, 0}, side[3] = {n[2], 0, -n[0]};
        if (n[1] != 0) {
            // Up is -z for both: with -n.y the bottom face would wind inwards and be culled.
            up[0] = 0, up[1] = 0, up[2] = -1;
            side[0] = n[1], side[1] = 0, side[2] = 0;
        }
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const auto& c : corners) {
            const float w = c[0], a = c[1];
            // The normal moves the point onto the face, while side and up move it to the corner.
            // On the +x face, w = -1 and a = -1 give (1, -1, 1) before scaling by the half sizes,
            // with texture coordinates (0, 1).
            add_vertex(mesh, cx + hx * (n[0] + w * side[0] + a * up[0]), cy + hy * (n[1] + w * side[1] + a * up[1]),
                       cz + hz * (n[2] + w * side[2] + a * up[2]), n[0], n[1], n[2], (w + 1) / 2, (1 - a) / 2, color);
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

// The quad faces +z. Texture coordinates run to tiles on both axes whatever the aspect, with v = 0
// at the top edge.
void append_quad(scene::Mesh& mesh, float cx, float cy, float z, float width, float height, float tiles,
                 std::uint32_t color) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const float x0 = cx - width / 2, x1 = cx + width / 2, y0 = cy - height / 2, y1 = cy + height / 2;
    add_vertex(mesh, x0, y0, z, 0, 0, 1, 0, tiles, color);
    add_vertex(mesh, x1, y0, z, 0, 0, 1, tiles, tiles, color);
    add_vertex(mesh, x1, y1, z, 0, 0, 1, tiles, 0, color);
    add_vertex(mesh, x0, y1, z, 0, 0, 1, 0, 0, color);
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

scene::Texture checker(const std::string& name, std::uint32_t size, std::uint32_t cells, std::uint32_t color_a,
                       std::uint32_t color_b, bool clamp) {
    scene::Texture texture;
    texture.name = name;
    texture.width = size;
    texture.height = size;
    texture.clamp_u = clamp;
    texture.clamp_v = clamp;
    texture.texels.resize(static_cast<std::size_t>(size) * size);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Scales the texel to its cell in 64 bits, so the product cannot overflow. With size
            // 64 and 8 cells, x = 20 is in column 2 and y = 9 in row 1; the sum is odd, so color_b
            // is used.
            const std::uint64_t cx = static_cast<std::uint64_t>(x) * cells / size;
            const std::uint64_t cy = static_cast<std::uint64_t>(y) * cells / size;
            std::uint32_t pixel = (cx + cy) % 2 ? color_b : color_a;
            // The red outer texels replace the pattern, making the edge of each tile visible.
            if (x == 0 || y == 0 || x + 1 == size || y + 1 == size) pixel = rgba(220, 40, 40, 255);
            texture.texels[static_cast<std::size_t>(y) * size + x] = pixel;
        }
    }
    return texture;
}

std::string test_model_name(int index) {
    switch (wrap3(index)) {
    case 0: return "Materials (cube, sphere, blend modes)";
    case 1: return "Environment map + unlit pyramid";
    default: return "LOD spheres";
    }
}

// Wraps the index just as test_model_name() does, so name and content agree for any number: 4 and
// -2 both give case 1.
scene::Model make_test_model(int index) {
    scene::Model model;
    model.name = test_model_name(index);
    switch (wrap3(index)) {
    case 0: {
        // This becomes texture 0, followed by glow 1, stripes 2 and the wrapping checker 3. The
        // primitives below use these numbers, so reordering the pushes would change their
        // pictures.
        model.textures.push_back(checker("checker_clamp", 64, 8, rgba(235, 235, 235, 255), rgba(40, 40, 48, 255), true));
        scene::Texture glow;
        glow.name = "glow";
        glow.width = glow.height = 64;
        glow.texels.resize(64 * 64);
        for (std::uint32_t y = 0; y < 64; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                // 31.5 is the middle of 64 texels, so the offsets run from -1 to 1. Alpha falls
                // linearly with distance and is held at 0 in the corners, where the distance
                // exceeds 1; texel (31, 31) gets 249.
                const float dx = (static_cast<float>(x) - 31.5f) / 31.5f, dy = (static_cast<float>(y) - 31.5f) / 31.5f;
                const float fall = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                glow.texels[y * 64 + x] = rgba(255, 200, 120, static_cast<std::uint32_t>(fall * 255.0f));
            }
        }
        model.textures.push_back(std::move(glow));
        scene::Texture stripes;
        stripes.name = "stripes";
        stripes.width = stripes.height = 32;
        stripes.texels.resize(32 * 32);
        // Columns four texels wide alternate between opaque white and blue with alpha 160.
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x)
                stripes.texels[y * 32 + x] = (x / 4) % 2 ? rgba(40, 90, 220, 160) : rgba(250, 250, 250, 255);
        model.textures.push_back(std::move(stripes));
        model.textures.push_back(checker("checker_wrap", 32, 4, rgba(200, 60, 60, 255), rgba(60, 200, 60, 255), false));

        scene::Mesh cube;
        cube.name = "cube";
        append_box(cube, -1.5f, 0.75f, 0, 0.75f, 0.75f, 0.75f, 0xFFFFFFFFu);
        add_primitive(cube, 0, 0, 0);
        model.meshes.push_back(std::move(cube));
        scene::Mesh sphere;
        sphere.name = "sphere";
        // The centre height equals the radius, so the sphere rests on y = 0 as the cube does.
        append_sphere(sphere, 1.5f, 0.8f, 0, 0.8f, 24, 12, 0);
        add_primitive(sphere, 0, -1, 0);
        model.meshes.push_back(std::move(sphere));
        scene::Mesh effects;
        effects.name = "effects";
        // Entry q of both lists belongs to quad q. The quads are centred 1.5 apart from x = -2.25
        // to 2.25 and are 1.2 wide, leaving gaps of 0.3.
        const int textures[4] = {1, 2, 3, 1};
        const std::uint32_t flags[4] = {0x1, 0x2, 0x4, 0x200};
        for (int q = 0; q < 4; ++q) {
            // Taken before the quad is appended, so each primitive covers only its own six
            // indices: the starts are 0, 6, 12 and 18.
            const auto first = static_cast<std::uint32_t>(effects.indices.size());
            append_quad(effects, -2.25f + 1.5f * static_cast<float>(q), 0.6f, 1.8f, 1.2f, 1.2f, 1, 0xFFFFFFFFu);
            add_primitive(effects, first, textures[q], flags[q]);
        }
        model.meshes.push_back(std::move(effects));
        break;
    }
    case 1: {
        scene::Mesh chrome;
        chrome.name = "chrome sphere";
        append_sphere(chrome, -1.2f, 1.0f, 0, 1.0f, 32, 16, rgba(200, 200, 210, 255));
        add_primitive(chrome, 0, -1, 0x10);
        model.meshes.push_back(std::move(chrome));
        scene::Mesh pyramid;
        pyramid.name = "unlit pyramid";
        const float apex[3] = {1.4f, 1.6f, 0};
        const float base[4][2] = {{0.6f, 0.8f}, {2.2f, 0.8f}, {2.2f, -0.8f}, {0.6f, -0.8f}};
        const std::uint32_t colors[4] = {rgba(255, 60, 60, 255), rgba(60, 255, 60, 255), rgba(60, 60, 255, 255),
                                         rgba(255, 255, 60, 255)};
        for (int side = 0; side < 4; ++side) {
            const auto first = static_cast<std::uint32_t>(pyramid.vertices.size());
            const auto& a = base[side];
            const auto& b = base[(side + 1) % 4];
            // Every side has its own three vertices, but a base corner gets the same colour on
            // both sides that meet there, so the blend runs on across the edge. There is no bottom
            // face.
            add_vertex(pyramid, a[0], 0, a[1], 0, 0.5f, 0, 0, 1, colors[side]);
            add_vertex(pyramid, b[0], 0, b[1], 0, 0.5f, 0, 1, 1, colors[(side + 1) % 4]);
            add_vertex(pyramid, apex[0], apex[1], apex[2], 0, 1, 0, 0.5f, 0, 0xFFFFFFFFu);
            pyramid.indices.insert(pyramid.indices.end(), {first, first + 1, first + 2});
        }
        add_primitive(pyramid, 0, -1, 0x20);
        model.meshes.push_back(std::move(pyramid));
        break;
    }
    default: {
        // Segments and rings halve at each level, giving 1024, 256 and 64 triangles. The spheres
        // have equal radius and stand at x = -2.4, 0 and 2.4, so they do not overlap when drawn
        // together.
        const int tessellation[3][2] = {{32, 16}, {16, 8}, {8, 4}};
        for (int level = 0; level < 3; ++level) {
            scene::Mesh sphere;
            sphere.name = "sphere lod" + std::to_string(level);
            sphere.lod = level;
            append_sphere(sphere, 2.4f * static_cast<float>(level - 1), 1.0f, 0, 1.0f, tessellation[level][0],
                          tessellation[level][1], 0);
            add_primitive(sphere, 0, -1, 0);
            model.meshes.push_back(std::move(sphere));
        }
        break;
    }
    }
    model.compute_bounds();
    return model;
}

} // namespace torv::render
