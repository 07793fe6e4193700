/*
 * Generates tyre geometry around the x axis from a shape and a level of detail. Cross-section
 * edges are swept into strips for the tread, shoulders and sidewalls, which form one textured
 * primitive; black discs and inward-facing copies follow as a second one in the same mesh.
 * Triangles take their winding from vertex normals, so vertices must be complete before they are
 * joined. A one-sided tyre may also get a separate translucent band mesh over its upper half.
 */
#include "engine/car_visuals/tyre.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace torv {

namespace {

using scene::Mesh;
using scene::Vertex;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

// One point of the cross-section: position along and away from the axle, the normal in those two
// directions, and the texture v.
struct Edge {
    float x, r, nx, nr, v;
};

// Flipping the normal is enough to make a back face, since add_triangle then winds the triangle
// the other way.
Edge negated(Edge e) {
    e.nx = -e.nx;
    e.nr = -e.nr;
    return e;
}

float angle_of(int index, int n) {
    return static_cast<float>(index) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(n);
}

Vertex ring_vertex(const Edge& e, float theta, float u, std::uint32_t colour) {
    Vertex v;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    v.position = {e.x, e.r * s, e.r * c};
    v.normal = {e.nx, e.nr * s, e.nr * c};
    v.uv = {u, e.v};
    v.color = colour;
    return v;
}

// Appends a triangle, swapping its last two indices when its face points against the sum of
// its vertex normals.
void add_triangle(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const auto& pa = mesh.vertices[a];
    const auto& pb = mesh.vertices[b];
    const auto& pc = mesh.vertices[c];
    const std::array<float, 3> e1{pb.position[0] - pa.position[0], pb.position[1] - pa.position[1], pb.position[2] - pa.position[2]};
    const std::array<float, 3> e2{pc.position[0] - pa.position[0], pc.position[1] - pa.position[1], pc.position[2] - pa.position[2]};
    const std::array<float, 3> face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float dot = 0;
    for (int i = 0; i < 3; ++i) dot += face[i] * (pa.normal[i] + pb.normal[i] + pc.normal[i]);
    if (dot < 0) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

enum class URule { Tread, Sidewall, Zero };

struct StripParams {
    int n;
    float tread_count;
    float phase;
    bool mirrored;
};

// Sweeps two edges around the axle. It writes n + 1 pairs of vertices: the last pair repeats the
// first position with a different u, so the texture can run tread_count times around without
// jumping back.
void add_strip(Mesh& mesh, const Edge& first, const Edge& second, bool reversed, URule rule, const StripParams& p,
               std::uint32_t colour) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int i = 0; i <= p.n; ++i) {
        // The remainder brings the closing pair to exactly the starting angle, so no rounding gap
        // opens at the seam.
        const int index = (reversed ? p.n - i : i) % p.n;
        const float theta = angle_of(index, p.n);
        const float step = p.tread_count * static_cast<float>(i) / static_cast<float>(p.n);
        float u = 0;
        if (rule == URule::Tread) u = p.mirrored ? p.phase + step : p.phase + p.tread_count - step;
        else if (rule == URule::Sidewall) u = p.phase + p.tread_count - step;
        mesh.vertices.push_back(ring_vertex(first, theta, u, colour));
        mesh.vertices.push_back(ring_vertex(second, theta, u, colour));
    }
    for (int i = 0; i < p.n; ++i) {
        const std::uint32_t a = base + 2 * static_cast<std::uint32_t>(i);
        add_triangle(mesh, a, a + 1, a + 2);
        add_triangle(mesh, a + 2, a + 1, a + 3);
    }
}

// A fan from the first rim vertex, with n - 2 triangles and no centre vertex.
void add_disc(Mesh& mesh, float x, float r, float nx, int n) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int i = 0; i < n; ++i) {
        const float theta = angle_of(i, n);
        Vertex v;
        v.position = {x, r * std::sin(theta), r * std::cos(theta)};
        v.normal = {nx, 0, 0};
        v.uv = {0, 0};
        v.color = kBlack;
        mesh.vertices.push_back(v);
    }
    for (int i = 1; i + 1 < n; ++i)
        add_triangle(mesh, base, base + static_cast<std::uint32_t>(i), base + static_cast<std::uint32_t>(i) + 1);
}

// Claims every index from first to the current end, so it must be called after a group's strips
// are added and before the next group begins.
void close_primitive(Mesh& mesh, std::uint32_t first, std::int32_t texture, std::uint32_t flags, const scene::Material& m) {
    scene::Primitive prim;
    prim.first_index = first;
    prim.index_count = static_cast<std::uint32_t>(mesh.indices.size()) - first;
    prim.texture = texture;
    prim.flags = flags;
    prim.material = m;
    mesh.primitives.push_back(prim);
}

// Colours (0.2, 0.2, 0.2) and (0.8, 0.8, 0.8), factor 1, lighting off.
scene::Material plain_material() { return scene::Material{}; }

} // namespace

TyreDetail menu_tyre_detail() { return TyreDetail{30, true, true, true, 0.001f}; }

// Levels below 0 count as 0, and all levels from 2 up share the last set.
TyreDetail race_tyre_detail(int level) {
    if (level <= 0) return TyreDetail{18, true, true, true, -0.004f};
    if (level == 1) return TyreDetail{12, true, true, false, -0.004f};
    return TyreDetail{8, false, false, false, -0.004f};
}

scene::Material tyre_material(float specular_exponent) {
    scene::Material m;
    m.ambient = {0.3f, 0.3f, 0.3f};
    m.diffuse = {0.15f, 0.15f, 0.15f};
    m.specular = {0.9f, 0.9f, 0.9f};
    m.emission = {};
    m.emission2 = {};
    m.shininess = specular_exponent;
    m.lighting_scale = 1.0f;
    m.material_lighting = 1;
    m.sheen = 0;
    return m;
}

std::vector<scene::Mesh> build_tyre(const TyreShape& shape, const TyreDetail& detail, std::int32_t texture, bool mirrored,
                                    float phase) {
    const float R = shape.radius;
    const float W = shape.width;
    // The sidewall reaches inwards over only three quarters of its nominal height.
    const float Rr = R - 0.75f * shape.sidewall;
    const float xo = detail.inset - W / 2;
    const float xi = W / 2;
    const bool two_sided = (shape.flags & kTyreTwoSided) != 0;
    const bool sh = detail.shoulders;
    // The share of that height taken by the shoulder bevel; h is used both across and inwards, so
    // the bevel runs at 45 degrees.
    const float p = two_sided ? 0.3f : 0.25f;
    const float h = (R - Rr) * p;
    const float h0 = sh ? h : 0.0f;
    // With shoulders, the sidewall covers v from 1 to 0.625 over 1 - p of the height. Without
    // them, the same texture scale is carried on up to the full radius: p = 0.25 gives 1 - 0.5 =
    // 0.5.
    const float vt = sh ? 0.5f : 1.0f - 0.375f / (1.0f - p);
    const float vs = sh ? 0.625f : vt;
    const int n = detail.segments < 4 ? 3 : detail.segments;

    // Where two strips meet, both edges carry the same normal, 22.5 or 45 degrees off an axis, so
    // shading runs smoothly over the join.
    const Edge tread_outer = sh ? Edge{xo + h, R, -0.3827f, 0.9239f, 0.5f} : Edge{xo, R, -0.7071f, 0.7071f, vt};
    const Edge tread_inner = two_sided ? (sh ? Edge{xi - h, R, 0.3827f, 0.9239f, 0} : Edge{xi, R, 0.7071f, 0.7071f, 0})
                                       : Edge{xi, R, 0, 1, 0};
    const Edge outer_shoulder_a{xo, R - h, -0.9239f, 0.3827f, 0.625f};
    const Edge outer_shoulder_b{xo + h, R, -0.3827f, 0.9239f, 0.5f};
    const Edge outer_side_a{xo, Rr, -0.7071f, -0.7071f, 1.0f};
    const Edge outer_side_b = sh ? Edge{xo, R - h0, -0.9239f, 0.3827f, vs} : Edge{xo, R - h0, -0.7071f, 0.7071f, vs};
    const Edge inner_shoulder_a{xi, R - h, 0.9239f, 0.3827f, 0.625f};
    const Edge inner_shoulder_b{xi - h, R, 0.3827f, 0.9239f, 0.5f};
    const Edge inner_side_a{xi, Rr, 0.7071f, -0.7071f, 1.0f};
    const Edge inner_side_b = sh ? Edge{xi, R - h0, 0.9239f, 0.3827f, vs} : Edge{xi, R - h0, 0.7071f, 0.7071f, vs};

    const StripParams sp{n, shape.tread_count, phase, mirrored};
    Mesh tyre;
    tyre.name = "tyre";
    add_strip(tyre, tread_outer, tread_inner, false, URule::Tread, sp, kWhite);
    if (sh) add_strip(tyre, outer_shoulder_a, outer_shoulder_b, false, URule::Tread, sp, kWhite);
    add_strip(tyre, outer_side_a, outer_side_b, false, URule::Sidewall, sp, kWhite);
    if (two_sided) {
        // The inner side is swept in the opposite direction, so its image reads the same way round
        // as the outer one instead of mirrored.
        if (sh) add_strip(tyre, inner_shoulder_a, inner_shoulder_b, true, URule::Tread, sp, kWhite);
        add_strip(tyre, inner_side_a, inner_side_b, true, URule::Sidewall, sp, kWhite);
    }
    close_primitive(tyre, 0, texture, 0, tyre_material(shape.specular_exponent));

    const auto black_first = static_cast<std::uint32_t>(tyre.indices.size());
    // Without an inner sidewall the disc must reach the tread itself; with one, it only fills the
    // opening.
    add_disc(tyre, xi, two_sided ? Rr : R, 1.0f, n);
    if (detail.back_faces) {
        add_disc(tyre, xi, two_sided ? Rr : R, -1.0f, n);
        add_strip(tyre, negated(tread_outer), negated(tread_inner), false, URule::Zero, sp, kBlack);
        if (two_sided) {
            if (sh) {
                Edge a = negated(inner_shoulder_a);
                Edge b = negated(inner_shoulder_b);
                a.v = 0;
                b.v = 0;
                add_strip(tyre, a, b, true, URule::Zero, sp, kBlack);
            }
            add_strip(tyre, negated(inner_side_a), negated(inner_side_b), true, URule::Zero, sp, kBlack);
        }
    }
    close_primitive(tyre, black_first, -1, kTyreBlackFlags, plain_material());

    std::vector<Mesh> meshes;
    meshes.push_back(std::move(tyre));
    if (!detail.band || two_sided) return meshes;

    Mesh band;
    band.name = "band";
    // The distance from the wheel centre to the edge of the tread, used as the band's reach along
    // z.
    const float Rb = std::sqrt(R * R + W * W / 4);
    const float xa = -W / 2 + 0.02f;
    const float xb = W / 2 + 0.02f;
    const int quarter = n / 4 + 1;
    // Scales the parabola below so that it falls from 256 near the top to about 0 at the ends.
    // With n = 30, quarter is 8 and q is 4: i = 4 gives 256 - 64 = 192, and i = 8 gives 255.
    const int q = 256 / (quarter * quarter);
    for (int i = 0; i <= n / 2; ++i) {
        int w = 0;
        if (i != 0 && i != n / 2) {
            const int d = i - n / 4 - 1;
            const int Q = q * d * d;
            w = Q > 256 ? 0 : std::min(256 - Q, 255);
        }
        const float theta = angle_of(i, n);
        const float y = R * std::sin(theta) + 0.003f;
        const float z = Rb * std::cos(theta);
        // Opacity rises across the width towards w but is capped at 128, and xm is where it meets
        // the cap. For w = 192 that is two thirds across, with full opacity from there on; at 128
        // or less the ramp takes the whole width, which also avoids dividing by zero.
        const float xm = xa + (xb - xa) * (w <= 128 ? 1.0f : 128.0f / static_cast<float>(w));
        const auto alpha = static_cast<std::uint32_t>(std::lround(static_cast<float>(std::min(w, 128)) / 128.0f * 255.0f));
        for (int k = 0; k < 3; ++k) {
            Vertex v;
            v.position = {k == 0 ? xa : (k == 1 ? xm : xb), y, z};
            v.normal = {0, 1, 0};
            v.uv = {0, 0};
            v.color = k == 0 ? 0u : (alpha << 24);
            band.vertices.push_back(v);
        }
        // Each rib has three vertices, so four triangles join it to the previous one; the first
        // rib has nothing to join.
        if (i > 0) {
            const auto b = static_cast<std::uint32_t>(3 * (i - 1));
            band.indices.insert(band.indices.end(), {b, b + 1, b + 3, b + 3, b + 1, b + 4, b + 1, b + 2, b + 4, b + 4, b + 2, b + 5});
        }
    }
    close_primitive(band, 0, -1, kTyreBandFlags, plain_material());
    meshes.push_back(std::move(band));
    return meshes;
}

} // namespace torv
