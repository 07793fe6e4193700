#include "engine/car_visuals/livery_transfer.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace torv::livery_transfer {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 world(const scene::Mesh& mesh, const scene::Vertex& v) {
    const auto& m = mesh.transform;
    const double x = v.position[0], y = v.position[1], z = v.position[2];
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

struct Corners {
    std::array<Vec3, 3> p{};
    Vec3 n{};
    std::array<std::array<float, 2>, 3> uv{};
};

// The triangle at `first` of the mesh with its oriented unit normal; false when it is
// degenerate or its indices leave the mesh.
bool corners(const scene::Mesh& mesh, std::size_t first, Corners& out) {
    if (first + 3 > mesh.indices.size()) return false;
    Vec3 normal_sum{};
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t i = mesh.indices[first + c];
        if (i >= mesh.vertices.size()) return false;
        const scene::Vertex& v = mesh.vertices[i];
        out.p[c] = world(mesh, v);
        out.uv[c] = v.uv;
        normal_sum = add(normal_sum, {v.normal[0], v.normal[1], v.normal[2]});
    }
    Vec3 n = cross(sub(out.p[1], out.p[0]), sub(out.p[2], out.p[0]));
    const double len = std::sqrt(dot(n, n));
    if (!(len >= 1e-9) || !std::isfinite(len)) return false;
    n = mul(n, 1.0 / len);
    if (dot(n, normal_sum) < 0) n = mul(n, -1.0);
    out.n = n;
    return true;
}

struct Source {
    Corners c;
    const scene::Texture* texture = nullptr;
    std::array<std::int64_t, 3> lo{}, hi{};
};

std::int64_t cell_of(double coordinate) {
    return saturate_cast<std::int64_t>(std::floor(coordinate / kCell));
}

std::uint64_t key_of(std::int64_t x, std::int64_t y, std::int64_t z) {
    return (static_cast<std::uint64_t>(x) & 0x1FFFFF) << 42 | (static_cast<std::uint64_t>(y) & 0x1FFFFF) << 21 |
           (static_cast<std::uint64_t>(z) & 0x1FFFFF);
}

// The point of triangle abc closest to p, with its barycentric weights.
Vec3 closest(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& w) {
    const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) { w = {1, 0, 0}; return a; }
    const Vec3 bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) { w = {0, 1, 0}; return b; }
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        w = {1 - v, v, 0};
        return add(a, mul(ab, v));
    }
    const Vec3 cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) { w = {0, 0, 1}; return c; }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double v = d2 / (d2 - d6);
        w = {1 - v, 0, v};
        return add(a, mul(ac, v));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double v = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        w = {0, 1 - v, v};
        return add(b, mul(sub(c, b), v));
    }
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, u = vc * denom;
    w = {1 - v - u, v, u};
    return add(a, add(mul(ab, v), mul(ac, u)));
}

std::uint32_t channel(std::uint32_t texel, int c) { return (texel >> (8 * c)) & 0xFF; }

// The four texels around (sx, sy), clamped to the edges, and the fractions between them.
struct Taps {
    std::size_t i00, i10, i01, i11;
    double fx, fy;

    // Interpolated along x, then y: equal texels give their value exactly.
    template <class Get>
    double sum(Get&& get) const {
        const double a = get(i00), b = get(i10), c = get(i01), d = get(i11);
        const double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        return top + (bottom - top) * fy;
    }
};

Taps taps(double sx, double sy, std::uint32_t w, std::uint32_t h) {
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    auto clamp_to = [](double v, std::uint32_t size) {
        return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(size - 1)));
    };
    const std::size_t x0 = clamp_to(fx0, w), x1 = clamp_to(fx0 + 1, w), y0 = clamp_to(fy0, h), y1 = clamp_to(fy0 + 1, h);
    return {y0 * w + x0, y0 * w + x1, y1 * w + x0, y1 * w + x1, sx - fx0, sy - fy0};
}

std::uint32_t capped(double v) { return std::min<std::uint32_t>(saturate_cast<std::uint32_t>(v), 255); }

} // namespace

int apply(scene::Model& target, const scene::Model& source) {
    std::vector<Source> sources;
    for (const scene::Mesh& mesh : source.meshes) {
        if (mesh.lod != 0 || mesh.name.starts_with("wheel_")) continue;
        for (const scene::Primitive& prim : mesh.primitives) {
            if (prim.texture < 0 || static_cast<std::size_t>(prim.texture) >= source.textures.size()) continue;
            const scene::Texture& tex = source.textures[static_cast<std::size_t>(prim.texture)];
            const std::uint64_t pixels = std::uint64_t{tex.width} * tex.height;
            if (!tex.overlay_mask || tex.overlay_mask->size() != pixels || tex.texels.size() != pixels || pixels == 0) continue;
            if (prim.index_count <= 2) continue;
            for (std::uint64_t k = 0; k + 3 <= prim.index_count; k += 3) {
                Source s;
                if (!corners(mesh, prim.first_index + k, s.c)) continue;
                s.texture = &tex;
                sources.push_back(s);
            }
        }
    }
    if (sources.empty()) return 0;

    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
    std::vector<std::uint32_t> large;
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        std::uint64_t count = 1;
        for (int a = 0; a < 3; ++a) {
            const double lo = std::min({s.c.p[0][a], s.c.p[1][a], s.c.p[2][a]});
            const double hi = std::max({s.c.p[0][a], s.c.p[1][a], s.c.p[2][a]});
            s.lo[a] = cell_of(lo - kCell);
            s.hi[a] = cell_of(hi + kCell);
            const std::uint64_t span = static_cast<std::uint64_t>(s.hi[a] - s.lo[a]) + 1;
            count = span > kMaxCellsPerTriangle ? kMaxCellsPerTriangle + 1 : std::min(count * span, kMaxCellsPerTriangle + 1);
        }
        if (count > kMaxCellsPerTriangle) {
            large.push_back(i);
            continue;
        }
        for (std::int64_t x = s.lo[0]; x <= s.hi[0]; ++x)
            for (std::int64_t y = s.lo[1]; y <= s.hi[1]; ++y)
                for (std::int64_t z = s.lo[2]; z <= s.hi[2]; ++z) cells[key_of(x, y, z)].push_back(i);
    }

    struct TargetTriangle {
        const scene::Mesh* mesh;
        std::size_t first;
    };
    std::unordered_map<std::int32_t, std::vector<TargetTriangle>> lists;
    for (const scene::Mesh& mesh : target.meshes) {
        if (mesh.lod < 1 || mesh.name.starts_with("wheel_")) continue;
        for (const scene::Primitive& prim : mesh.primitives) {
            if (prim.texture < 0 || static_cast<std::size_t>(prim.texture) >= target.textures.size()) continue;
            if (target.textures[static_cast<std::size_t>(prim.texture)].overlay_mask || prim.index_count <= 2) continue;
            for (std::uint64_t k = 0; k + 3 <= prim.index_count; k += 3)
                lists[prim.texture].push_back({&mesh, prim.first_index + k});
        }
    }

    int changed = 0;
    for (const auto& [index, triangles] : lists) {
        scene::Texture& tex = target.textures[static_cast<std::size_t>(index)];
        const std::uint32_t w = tex.width, h = tex.height;
        if (w == 0 || h == 0 || tex.texels.size() != std::uint64_t{w} * h) continue;
        if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) continue;
        const std::uint32_t W = 2 * w, H = 2 * h;
        std::vector<std::uint32_t> colour(std::size_t{W} * H);
        std::vector<std::uint8_t> coverage(std::size_t{W} * H);
        bool stored = false;
        for (const TargetTriangle& tt : triangles) {
            Corners t;
            if (tt.first + 3 > tt.mesh->indices.size()) continue;
            std::array<std::array<double, 2>, 3> q{};
            bool in_mesh = true;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t vi = tt.mesh->indices[tt.first + c];
                if (vi >= tt.mesh->vertices.size()) { in_mesh = false; break; }
                q[c] = {double{tt.mesh->vertices[vi].uv[0]} * W, double{tt.mesh->vertices[vi].uv[1]} * H};
            }
            if (!in_mesh) continue;
            const double A = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) - (q[2][0] - q[0][0]) * (q[1][1] - q[0][1]);
            if (!(std::abs(A) >= 1e-6) || !std::isfinite(A)) continue;
            if (!corners(*tt.mesh, tt.first, t)) continue;
            const double min_u = std::min({q[0][0], q[1][0], q[2][0]}), max_u = std::max({q[0][0], q[1][0], q[2][0]});
            const double min_v = std::min({q[0][1], q[1][1], q[2][1]}), max_v = std::max({q[0][1], q[1][1], q[2][1]});
            const double x0 = std::max(0.0, std::floor(min_u)), x1 = std::min(double(W - 1), std::ceil(max_u));
            const double y0 = std::max(0.0, std::floor(min_v)), y1 = std::min(double(H - 1), std::ceil(max_v));
            if (!(x0 <= x1) || !(y0 <= y1)) continue;
            const double tolerance = -1.0 / std::sqrt(std::abs(A));
            for (std::uint32_t y = static_cast<std::uint32_t>(y0); y <= static_cast<std::uint32_t>(y1); ++y)
                for (std::uint32_t x = static_cast<std::uint32_t>(x0); x <= static_cast<std::uint32_t>(x1); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    auto edge = [&](int i, int j) {
                        return ((q[i][0] - px) * (q[j][1] - py) - (q[j][0] - px) * (q[i][1] - py)) / A;
                    };
                    const double l0 = edge(1, 2), l1 = edge(2, 0), l2 = edge(0, 1);
                    if (l0 < tolerance || l1 < tolerance || l2 < tolerance) continue;
                    const Vec3 P = add(add(mul(t.p[0], l0), mul(t.p[1], l1)), mul(t.p[2], l2));
                    const std::int64_t cx = cell_of(P[0]), cy = cell_of(P[1]), cz = cell_of(P[2]);
                    double best = 0.0036;
                    std::uint32_t best_index = std::numeric_limits<std::uint32_t>::max();
                    Vec3 best_w{};
                    auto consider = [&](std::uint32_t i) {
                        const Source& s = sources[i];
                        if (dot(s.c.n, t.n) < 0.5) return;
                        Vec3 wts;
                        const Vec3 c = closest(P, s.c.p[0], s.c.p[1], s.c.p[2], wts);
                        const Vec3 d = sub(P, c);
                        const double dist = dot(d, d);
                        if (dist < best || (dist == best && best_index != std::numeric_limits<std::uint32_t>::max() && i < best_index)) {
                            best = dist;
                            best_index = i;
                            best_w = wts;
                        }
                    };
                    if (auto it = cells.find(key_of(cx, cy, cz)); it != cells.end())
                        for (std::uint32_t i : it->second) consider(i);
                    for (std::uint32_t i : large) {
                        const Source& s = sources[i];
                        if (cx >= s.lo[0] && cx <= s.hi[0] && cy >= s.lo[1] && cy <= s.hi[1] && cz >= s.lo[2] && cz <= s.hi[2])
                            consider(i);
                    }
                    if (best_index == std::numeric_limits<std::uint32_t>::max()) continue;
                    const Source& s = sources[best_index];
                    const double u = best_w[0] * s.c.uv[0][0] + best_w[1] * s.c.uv[1][0] + best_w[2] * s.c.uv[2][0];
                    const double v = best_w[0] * s.c.uv[0][1] + best_w[1] * s.c.uv[1][1] + best_w[2] * s.c.uv[2][1];
                    const scene::Texture& st = *s.texture;
                    const Taps tp = taps(u * st.width - 0.5, v * st.height - 0.5, st.width, st.height);
                    const auto& mask = *st.overlay_mask;
                    const std::uint32_t cov = capped(tp.sum([&](std::size_t i) { return double{mask[i]}; }));
                    const std::size_t at = std::size_t{y} * W + x;
                    if (cov <= coverage[at]) continue;
                    coverage[at] = static_cast<std::uint8_t>(cov);
                    std::uint32_t out = 0;
                    for (int ch = 0; ch < 3; ++ch)
                        out |= capped(tp.sum([&](std::size_t i) { return double(channel(st.texels[i], ch)); })) << (8 * ch);
                    colour[at] = out;
                    stored = true;
                }
        }
        if (!stored) continue;
        std::vector<std::uint32_t> texels(std::size_t{W} * H);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                const std::uint32_t old = tex.texels[std::size_t{std::min(y / 2, h - 1)} * w + std::min(x / 2, w - 1)];
                std::uint32_t o = old;
                if (!tex.nearest) {
                    const Taps tp = taps((x + 0.5) * 0.5 - 0.5, (y + 0.5) * 0.5 - 0.5, w, h);
                    o = 0;
                    for (int ch = 0; ch < 3; ++ch)
                        o |= capped(tp.sum([&](std::size_t i) { return double(channel(tex.texels[i], ch)); })) << (8 * ch);
                }
                const std::size_t at = std::size_t{y} * W + x;
                const std::uint32_t c = coverage[at];
                std::uint32_t out = old & 0xFF000000u;
                for (int ch = 0; ch < 3; ++ch)
                    out |= ((channel(colour[at], ch) * c + channel(o, ch) * (255 - c) + 127) / 255) << (8 * ch);
                texels[at] = out;
            }
        tex.width = W;
        tex.height = H;
        tex.texels = std::move(texels);
        tex.base_level_only = 0;
        tex.nearest = 0;
        tex.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(std::move(coverage));
        ++changed;
    }
    return changed;
}

} // namespace torv::livery_transfer
