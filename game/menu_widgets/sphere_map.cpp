/*
 * Draws the reflection picture by brute force. collect flattens the model into one list of
 * triangles placed relative to the viewing point; sphere_map turns each pixel on the disc into a
 * ray with sphere_map_direction, tests it against the list and lets shade blend each accepted hit
 * straight into the pixel. Nothing is sorted by depth, so the model's own order decides how
 * see-through surfaces combine. The triangles point into the model, which must stay unchanged
 * until the picture is returned.
 */
#include "game/menu_widgets/sphere_map.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

namespace {

using V3 = std::array<float, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float channel(std::uint32_t word, int k) { return static_cast<float>((word >> (8 * k)) & 0xFF); }

struct Triangle {
    V3 corner; // first corner, relative to the origin
    V3 edge1;
    V3 edge2;
    const torv::scene::Vertex* v[3];
    const torv::scene::Texture* texture;
    std::uint32_t flags;
};

std::vector<Triangle> collect(const torv::scene::Model& model, const V3& origin) {
    std::vector<Triangle> out;
    for (const auto& mesh : model.meshes) {
        for (const auto& range : mesh.primitives) {
            const torv::scene::Texture* texture = nullptr;
            if (range.texture >= 0 && static_cast<std::size_t>(range.texture) < model.textures.size()) {
                const auto& t = model.textures[static_cast<std::size_t>(range.texture)];
                // The product is taken in 64 bits so it cannot wrap. texel indexes without
                // comparing against the array's size and relies on this test; a texture that fails
                // it leaves the triangles with vertex colours alone.
                if (t.width != 0 && t.height != 0 && t.texels.size() >= std::uint64_t(t.width) * t.height)
                    texture = &t;
            }
            // Summed in 64 bits and cut to the index buffer. With first_index 6 and index_count 8
            // the end is 14: triangles start at 6 and 9, and the last two indices are dropped.
            const std::uint64_t end =
                std::min<std::uint64_t>(std::uint64_t(range.first_index) + range.index_count, mesh.indices.size());
            for (std::uint64_t i = range.first_index; i + 3 <= end; i += 3) {
                if (out.size() >= kMaxSphereTriangles) return out;
                const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
                if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size()) continue;
                Triangle t;
                t.v[0] = &mesh.vertices[a];
                t.v[1] = &mesh.vertices[b];
                t.v[2] = &mesh.vertices[c];
                // Moving the corner by the origin lets the rays start at zero; in the edges, being
                // differences, the origin cancels out.
                t.corner = sub(t.v[0]->position, origin);
                t.edge1 = sub(t.v[1]->position, t.v[0]->position);
                t.edge2 = sub(t.v[2]->position, t.v[0]->position);
                t.texture = texture;
                t.flags = range.flags;
                out.push_back(t);
            }
        }
    }
    return out;
}

std::uint32_t texel(const torv::scene::Texture& t, std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, std::int64_t(t.width) - 1);
    y = std::clamp<std::int64_t>(y, 0, std::int64_t(t.height) - 1);
    return t.texels[static_cast<std::size_t>(y * t.width + x)];
}

// Bilinear, clamped at the edges; the four channels.
std::array<float, 4> sample(const torv::scene::Texture& t, float u, float v) {
    // The half texel puts texel centres on whole numbers: at width 4, u 0.375 gives x 1.0, exactly
    // texel 1.
    float x = u * static_cast<float>(t.width) - 0.5f;
    float y = v * static_cast<float>(t.height) - 0.5f;
    // Clamping would let a NaN through, and casting one to an integer is undefined.
    if (!std::isfinite(x)) x = 0;
    if (!std::isfinite(y)) y = 0;
    x = std::clamp(x, -1.0f, static_cast<float>(t.width));
    y = std::clamp(y, -1.0f, static_cast<float>(t.height));
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const std::uint32_t w00 = texel(t, x0, y0), w10 = texel(t, x0 + 1, y0);
    const std::uint32_t w01 = texel(t, x0, y0 + 1), w11 = texel(t, x0 + 1, y0 + 1);
    std::array<float, 4> out{};
    for (int k = 0; k < 4; ++k) {
        const float top = channel(w00, k) * (1 - ax) + channel(w10, k) * ax;
        const float bottom = channel(w01, k) * (1 - ax) + channel(w11, k) * ax;
        out[static_cast<std::size_t>(k)] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

void shade(const Triangle& tri, float u, float v, V3& pixel) {
    const float w0 = 1 - u - v;
    std::array<float, 4> c{};
    for (int k = 0; k < 4; ++k)
        c[static_cast<std::size_t>(k)] =
            w0 * channel(tri.v[0]->color, k) + u * channel(tri.v[1]->color, k) + v * channel(tri.v[2]->color, k);
    if (tri.texture) {
        const float tu = w0 * tri.v[0]->uv[0] + u * tri.v[1]->uv[0] + v * tri.v[2]->uv[0];
        const float tv = w0 * tri.v[0]->uv[1] + u * tri.v[1]->uv[1] + v * tri.v[2]->uv[1];
        const std::array<float, 4> t = sample(*tri.texture, tu, tv);
        // A texel channel of 128 leaves the vertex colour as it is and 255 nearly doubles it, so c
        // may pass 255 here; alpha is neutral at 255 instead.
        for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)] * t[static_cast<std::size_t>(k)] / 128.0f;
        c[3] = c[3] * t[3] / 255.0f;
    }
    const float blend = (tri.flags & 3) ? std::clamp(c[3] / 255.0f, 0.0f, 1.0f) : 1.0f;
    for (int k = 0; k < 3; ++k) {
        float& old = pixel[static_cast<std::size_t>(k)];
        const float colour = c[static_cast<std::size_t>(k)];
        // Bit 1 adds, anything else mixes. From old 100, colour 300 and blend 0.5, adding gives
        // 250, while mixing first caps the colour at 255 and gives 177.5.
        const float next = (tri.flags & 2) ? old + colour * blend : old + (std::min(colour, 255.0f) - old) * blend;
        old = std::isnan(next) ? old : std::clamp(next, 0.0f, 255.0f);
    }
}

} // namespace

std::array<float, 3> sphere_map_direction(float u, float v, const SphereBasis& basis, bool& inside) {
    // The picture's edges sit at 0.9 of the disc's radius, so the middles of the sides are inside
    // (0.81) and the corners fall off (1.62).
    const float x = (2 * u - 1) * 0.9f;
    const float y = (1 - 2 * v) * 0.9f;
    inside = x * x + y * y <= 1.0f;
    const float z = std::sqrt(std::max(1 - x * x - y * y, 0.0f));
    // Mirrors the viewing axis (0, 0, 1) about the sphere's normal (x, y, z). The next lines tilt
    // the result by 15 degrees: the centre, (0, 0, 1), becomes about (0, -0.26, 0.97) before the
    // basis turns it into world space.
    const float rx = 2 * z * x, ry = 2 * z * y, rz = 2 * z * z - 1;
    constexpr float kCos = 0.9659258f, kSin = 0.258819f;
    const float ty = ry * kCos - rz * kSin;
    const float tz = rz * kCos + ry * kSin;
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k)
        out[static_cast<std::size_t>(k)] = rx * basis[0][static_cast<std::size_t>(k)] +
                                           ty * basis[1][static_cast<std::size_t>(k)] +
                                           tz * basis[2][static_cast<std::size_t>(k)];
    return out;
}

std::vector<std::array<float, 3>> sphere_map(const torv::scene::Model& model, const std::array<float, 3>& origin,
                                             const SphereBasis& basis, int size, const std::atomic<bool>* stop) {
    if (size <= 0) return {};
    const auto n = static_cast<std::size_t>(size);
    std::vector<std::array<float, 3>> picture(n * n, std::array<float, 3>{0, 0, 0});
    const std::vector<Triangle> triangles = collect(model, origin);
    if (triangles.empty()) return picture;
    for (std::size_t row = 0; row < n; ++row) {
        if (stop && stop->load(std::memory_order_relaxed)) return picture;
        for (std::size_t column = 0; column < n; ++column) {
            bool inside = false;
            const V3 d = sphere_map_direction((static_cast<float>(column) + 0.5f) / static_cast<float>(size),
                                              (static_cast<float>(row) + 0.5f) / static_cast<float>(size), basis,
                                              inside);
            if (!inside) continue;
            V3& pixel = picture[row * n + column];
            // The starting value doubles as the ray's reach, a true distance as long as the basis
            // is orthonormal, since d then has unit length.
            float nearest = 200.0f;
            for (const Triangle& tri : triangles) {
                const V3 p = cross(d, tri.edge2);
                const float det = dot(tri.edge1, p);
                // The negated comparisons, here and below, reject NaN too. The absolute value lets
                // a triangle be hit from either side.
                if (!(std::fabs(det) >= 1e-12f)) continue;
                const float inv = 1.0f / det;
                const V3 s{-tri.corner[0], -tri.corner[1], -tri.corner[2]};
                const float u = dot(s, p) * inv;
                if (!(u >= 0.0f && u <= 1.0f)) continue;
                const V3 q = cross(s, tri.edge1);
                const float v = dot(d, q) * inv;
                if (!(v >= 0.0f) || !(u + v <= 1.0f)) continue;
                const float t = dot(tri.edge2, q) * inv;
                // The equality lets a later triangle at the same distance draw over an earlier
                // one, such as one lying flat on another.
                if (!(t >= 0.005f) || !(t <= nearest)) continue;
                shade(tri, u, v, pixel);
                // Triangles with bit 0x40 colour the pixel without hiding anything: a farther one
                // later in the list is still drawn over them.
                if (!(tri.flags & 0x40)) nearest = t;
            }
        }
    }
    return picture;
}

} // namespace kelv::menu
