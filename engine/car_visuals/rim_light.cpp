/*
 * Turns the triangles that draw a texture into a place on the wheel for each texel, then measures
 * or flattens the brightness around rings of equal whole radius. Corners are gathered per texture
 * over all meshes, and rasterising them in texel space gives each texel its radius and direction.
 * The correction reads the texture in separate passes: it sums each ring, fits a gradient from
 * those sums, divides it out, and only then writes texels, so no fit sees a corrected colour.
 * Texels without a clear place have radius -1 and pass through untouched. The measuring functions
 * use the same places and rings but change nothing.
 */
#include "engine/car_visuals/rim_light.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace torv {

namespace {

// Primitives with this flag bit add no corners, so a texture drawn only by them is never evened.
constexpr std::uint32_t kNoLightBit = 0x10;
// Compared with doubled areas in square texels, as area2 returns them.
constexpr double kMinArea = 0.01;
// Two triangles covering one texel may disagree by this many texels on the wheel before its place
// counts as ambiguous.
constexpr double kConflictTexels = 1.5;
// In fully opaque texels: sixteen texels at half alpha weigh about as much as eight solid ones.
constexpr double kMinRingWeight = 8;

using CornerMap = std::map<std::int32_t, std::vector<Corner>>;

// Groups triangle corners by texture index, always three at a time, so a list's length is a
// multiple of three. A triangle with an index past the vertex array is dropped whole, which keeps
// the later triples aligned.
CornerMap lit_corners(const scene::Model& model) {
    CornerMap out;
    for (const auto& mesh : model.meshes) {
        for (const auto& p : mesh.primitives) {
            if (p.texture < 0 || static_cast<std::size_t>(p.texture) >= model.textures.size() || (p.flags & kNoLightBit)) continue;
            const auto& tex = model.textures[static_cast<std::size_t>(p.texture)];
            // This creates the entry before any triangle is checked, so a list can stay empty;
            // callers test for that.
            auto& list = out[p.texture];
            for (std::uint64_t i = 0; i + 3 <= p.index_count; i += 3) {
                const std::uint64_t at = std::uint64_t{p.first_index} + i;
                if (at + 3 > mesh.indices.size()) break;
                bool valid = true;
                for (int k = 0; k < 3; ++k) valid = valid && mesh.indices[at + k] < mesh.vertices.size();
                if (!valid) continue;
                for (int k = 0; k < 3; ++k) {
                    const auto& v = mesh.vertices[mesh.indices[at + k]];
                    list.push_back({v.position[1], v.position[2], double{v.uv[0]} * tex.width, double{v.uv[1]} * tex.height});
                }
            }
        }
    }
    return out;
}

// Twice the signed area of a triangle; the sign gives its winding, and the ratio of two such areas
// gives a barycentric weight.
double area2(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
}

// A texel index range [lo, hi) for the span [a, b] of a coordinate, clipped to [0, size).
std::pair<std::int64_t, std::int64_t> clipped(double a, double b, std::uint32_t size) {
    // Clamping happens while the values are still doubles, so a huge coordinate never reaches the
    // integer conversion, and a NaN fails the comparison below and gives an empty range. The span
    // 2.3 to 4.7 becomes [2, 5).
    const double lo = std::clamp(std::floor(a), 0.0, static_cast<double>(size));
    const double hi = std::clamp(std::floor(b) + 1, 0.0, static_cast<double>(size));
    if (!(lo < hi)) return {0, 0};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
}

// The best candidate so far for one texel: best is the distance in texels by which its centre lies
// outside the triangle, 0 when covered, infinity when no triangle came near.
struct Cell {
    double best = std::numeric_limits<double>::infinity();
    double y = 0, z = 0;
    // Once set, conflict and seam are never cleared; either one leaves the texel without a place.
    bool conflict = false;
    bool seam = false;
};

// Ring moments: weight, first and second moments of the direction, and per channel.
struct Ring {
    // These sums are all the least-squares fit needs, so neighbouring rings can be combined by
    // adding them, without going back to the texels.
    double w = 0, wy = 0, wz = 0, wyy = 0, wyz = 0, wzz = 0;
    std::array<double, 3> c{}, cy{}, cz{};
    bool usable = false;
    bool fitted = false;
    // The fitted gradient relative to the mean, so a value of 0.2 means 20 percent brighter in
    // that direction. It stays 0 for a channel that could not be fitted, which leaves that channel
    // unchanged.
    std::array<double, 3> by{}, bz{};
    // Alpha-weighted channel sums before and after the division; their ratio restores the ring's
    // mean.
    std::array<double, 3> plain{}, corrected{};
};

// Solves the 3 × 3 system with partial pivoting; false when a pivot is below 1e-12.
bool solve3(std::array<std::array<double, 4>, 3> m, std::array<double, 3>& x) {
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused too.
        if (!(std::fabs(m[pivot][col]) >= 1e-12)) return false;
        std::swap(m[col], m[pivot]);
        for (int r = col + 1; r < 3; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k) m[r][k] -= f * m[col][k];
        }
    }
    for (int r = 2; r >= 0; --r) {
        double s = m[r][3];
        for (int k = r + 1; k < 3; ++k) s -= m[r][k] * x[k];
        x[r] = s / m[r][r];
    }
    return true;
}

bool usable_for(const RimTexelPlaces& places, const scene::Texture& t) {
    // The product is taken in 64 bits so that large dimensions cannot wrap and let a short texel
    // array pass.
    return !t.texels.empty() && t.texels.size() >= std::uint64_t{t.width} * t.height && places.width == t.width &&
           places.height == t.height && places.places.size() == std::uint64_t{t.width} * t.height;
}

std::uint32_t channel(std::uint32_t texel, int c) { return (texel >> (8 * c)) & 0xFF; }

// Ring number of each texel (-1 for none) and the sorted distinct ring numbers.
struct RingIndex {
    std::vector<std::int64_t> of_texel;  // index into `ids`, -1 for none
    std::vector<std::int64_t> ids;

    std::int64_t find(std::int64_t id) const {
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? it - ids.begin() : -1;
    }
};

// Numbers rings by the whole part of the radius and gives each texel its position in the sorted
// list. Radii 3.7, 5.2 and 3.1 give ids {3, 5} and positions 0, 1, 0. Both branches below yield
// the same result; they differ only in memory and speed.
RingIndex ring_index(const RimTexelPlaces& places, double min_radius) {
    RingIndex out;
    out.of_texel.assign(places.places.size(), -1);
    std::vector<std::int64_t> raw(places.places.size(), -1);
    std::int64_t top = -1;
    for (std::size_t i = 0; i < places.places.size(); ++i) {
        const double r = places.places[i].radius;
        // Drops NaN and the -1 of unplaced texels, and keeps the radius far inside the range of
        // the integer cast.
        if (!(r >= min_radius) || !(r < 9.0e15)) continue;
        raw[i] = static_cast<std::int64_t>(std::floor(r));
        top = std::max(top, raw[i]);
    }
    // Rings of a real rim lie within the texture's diagonal: a table by ring number; far
    // places (a model much larger than its texture) take the sorted list.
    const auto table_limit = 4 * (std::int64_t{places.width} + places.height) + 64;
    if (top < table_limit) {
        // In this table -1 means unused and 0 means seen, until the ascending loop replaces each 0
        // with the ring's final position. With no placed texel top is -1 and the table is empty.
        std::vector<std::int64_t> slot(static_cast<std::size_t>(top + 1), -1);
        for (std::int64_t id : raw)
            if (id >= 0) slot[static_cast<std::size_t>(id)] = 0;
        for (std::int64_t id = 0; id <= top; ++id)
            if (slot[static_cast<std::size_t>(id)] == 0) {
                slot[static_cast<std::size_t>(id)] = static_cast<std::int64_t>(out.ids.size());
                out.ids.push_back(id);
            }
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] >= 0) out.of_texel[i] = slot[static_cast<std::size_t>(raw[i])];
        return out;
    }
    for (std::int64_t id : raw)
        if (id >= 0) out.ids.push_back(id);
    std::sort(out.ids.begin(), out.ids.end());
    out.ids.erase(std::unique(out.ids.begin(), out.ids.end()), out.ids.end());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] >= 0) out.of_texel[i] = out.find(raw[i]);
    return out;
}

} // namespace

// First finds one scale for the whole texture, then rasterises every triangle to find where each
// texel centre sits on the wheel. A texel keeps radius -1 when no triangle comes within one texel,
// when triangles disagree, or when it touches the corner of a triangle with next to no texture
// area.
RimTexelPlaces places_from_corners(std::uint32_t width, std::uint32_t height, const std::vector<Corner>& corners) {
    RimTexelPlaces out;
    out.width = width;
    out.height = height;
    out.places.assign(std::size_t{width} * height, RimTexelPlace{});
    if (corners.size() < 3) return out;
    const std::size_t triangles = corners.size() / 3;
    double sum_t = 0, sum_w = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const Corner& a = corners[3 * t];
        const Corner& b = corners[3 * t + 1];
        const Corner& c = corners[3 * t + 2];
        const double aw = area2(a.y, a.z, b.y, b.z, c.y, c.z);
        const double at = std::fabs(area2(a.u, a.v, b.u, b.v, c.u, c.v));
        // Triangles that are edge-on to the wheel plane or collapsed in the texture say nothing
        // about scale and are left out of both sums.
        if (aw != 0 && at >= kMinArea) {
            sum_t += at;
            sum_w += std::fabs(aw);
        }
    }
    if (width == 0 || height == 0 || !(sum_w > 0)) return out;
    // Texels per model length, from the ratio of areas: 400 square texels over 4 square units
    // gives 10. Radii are in texels because of it, so a ring is about one texel wide.
    const double k = std::sqrt(sum_t / sum_w);

    std::vector<Cell> cells(std::size_t{width} * height);
    auto seam_at = [&](double u, double v) {
        // Picks the four texels whose centres surround the point. For u = 10.2 these are columns 9
        // and 10, with centres 9.5 and 10.5.
        const double col = std::floor(u - 0.5), row = std::floor(v - 0.5);
        for (int dr = 0; dr < 2; ++dr)
            for (int dc = 0; dc < 2; ++dc) {
                const double cc = col + dc, rr = row + dr;
                if (cc >= 0 && cc < width && rr >= 0 && rr < height)
                    cells[static_cast<std::size_t>(rr) * width + static_cast<std::size_t>(cc)].seam = true;
            }
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const Corner* p[3] = {&corners[3 * t], &corners[3 * t + 1], &corners[3 * t + 2]};
        const double D = area2(p[0]->u, p[0]->v, p[1]->u, p[1]->v, p[2]->u, p[2]->v);
        // Such a triangle spreads a piece of the wheel over almost no texels, so the texels at its
        // corners have no single place. Skipping it also keeps the division by D sound.
        if (!(std::fabs(D) >= kMinArea)) {
            for (const Corner* c : p) seam_at(c->u, c->v);
            continue;
        }
        const double inv_d = 1.0 / D;
        // Each entry is the length of the side opposite that corner, which turns a negative weight
        // into a distance in texels below.
        const double edge[3] = {std::hypot(p[2]->u - p[1]->u, p[2]->v - p[1]->v), std::hypot(p[0]->u - p[2]->u, p[0]->v - p[2]->v),
                                std::hypot(p[1]->u - p[0]->u, p[1]->v - p[0]->v)};
        // The box is one texel wider on each side because centres up to one texel outside the
        // triangle are accepted.
        const auto [c0, c1] = clipped(std::min({p[0]->u, p[1]->u, p[2]->u}) - 1, std::max({p[0]->u, p[1]->u, p[2]->u}) + 1, width);
        const auto [r0, r1] = clipped(std::min({p[0]->v, p[1]->v, p[2]->v}) - 1, std::max({p[0]->v, p[1]->v, p[2]->v}) + 1, height);
        for (std::int64_t row = r0; row < r1; ++row) {
            for (std::int64_t col = c0; col < c1; ++col) {
                const double x = static_cast<double>(col) + 0.5, y = static_cast<double>(row) + 0.5;
                const double w[3] = {area2(x, y, p[1]->u, p[1]->v, p[2]->u, p[2]->v) * inv_d,
                                     area2(p[0]->u, p[0]->v, x, y, p[2]->u, p[2]->v) * inv_d,
                                     area2(p[0]->u, p[0]->v, p[1]->u, p[1]->v, x, y) * inv_d};
                // The greatest distance by which the centre lies beyond one of the side lines, or
                // 0 inside. Places just outside are extrapolated from the same weights, so texels
                // along the border of a drawn area are evened as well.
                double P = 0;
                for (int i = 0; i < 3; ++i)
                    if (w[i] < 0) P = std::max(P, -w[i] * std::fabs(D) / edge[i]);
                if (!(P <= 1)) continue;
                const double py = w[0] * p[0]->y + w[1] * p[1]->y + w[2] * p[2]->y;
                const double pz = w[0] * p[0]->z + w[1] * p[1]->z + w[2] * p[2]->z;
                Cell& cell = cells[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(col)];
                // The first covering triangle keeps the texel and later ones only check against
                // it. Covering beats any triangle that merely comes near, and among those the
                // nearest wins.
                if (P == 0 && cell.best == 0) {
                    if (k * std::hypot(py - cell.y, pz - cell.z) > kConflictTexels) cell.conflict = true;
                } else if (P < cell.best) {
                    cell.best = P;
                    cell.y = py;
                    cell.z = pz;
                }
            }
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        if (c.conflict || c.seam || !std::isfinite(c.best)) continue;
        const double len = std::hypot(c.y, c.z);
        RimTexelPlace& place = out.places[i];
        place.radius = static_cast<float>(k * len);
        // A texel exactly on the axle has radius 0 and keeps the default direction, avoiding a
        // division by zero.
        if (len > 0) {
            place.dir_y = static_cast<float>(c.y / len);
            place.dir_z = static_cast<float>(c.z / len);
        }
    }
    return out;
}

RimTexelPlaces rim_texel_places(const scene::Model& model, std::int32_t texture) {
    if (texture < 0 || static_cast<std::size_t>(texture) >= model.textures.size()) return {};
    const auto corners = lit_corners(model);
    const auto it = corners.find(texture);
    const auto& tex = model.textures[static_cast<std::size_t>(texture)];
    // A texture that exists but is drawn by no lit triangle still gets places of its full size,
    // all with radius -1.
    return places_from_corners(tex.width, tex.height, it == corners.end() ? std::vector<Corner>{} : it->second);
}

// Models each channel of a ring as mean + a * dir_y + b * dir_z, weighted by alpha, and divides by
// that shape relative to the mean. If the fit gives 100, 20 and 0, a texel of 120 at dir_y = 1 and
// one of 80 at dir_y = -1 both become 100.
void even_ring_light(scene::Texture& texture, const RimTexelPlaces& places) {
    if (!usable_for(places, texture)) return;
    const RingIndex index = ring_index(places, 0);
    std::vector<Ring> rings(index.ids.size());
    const std::size_t n = places.places.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (index.of_texel[i] < 0) continue;
        const double w = static_cast<double>(texture.texels[i] >> 24) / 255.0;
        if (!(w > 0)) continue;
        Ring& r = rings[static_cast<std::size_t>(index.of_texel[i])];
        const double dy = places.places[i].dir_y, dz = places.places[i].dir_z;
        r.w += w;
        r.wy += w * dy;
        r.wz += w * dz;
        r.wyy += w * dy * dy;
        r.wyz += w * dy * dz;
        r.wzz += w * dz * dz;
        for (int c = 0; c < 3; ++c) {
            const double v = channel(texture.texels[i], c);
            r.c[c] += w * v;
            r.cy[c] += w * dy * v;
            r.cz[c] += w * dz * v;
        }
    }
    // The second test asks that directions spread around the axle. A full ring has a mean
    // direction near 0, while a half ring's is about 0.64 long and is refused, since a gradient
    // could not be told from the paint on that arc.
    for (Ring& r : rings) r.usable = r.w >= kMinRingWeight && std::hypot(r.wy, r.wz) <= 0.5 * r.w;

    for (std::size_t ri = 0; ri < rings.size(); ++ri) {
        Ring& ring = rings[ri];
        const std::int64_t id = index.ids[ri];
        // The innermost two rings are not corrected themselves, but they can still support the
        // fits of rings 2 and 3.
        if (id < 2 || !ring.usable) continue;
        for (int c = 0; c < 3; ++c) {
            // A channel whose mean is below 1 is too dark to give a meaningful ratio.
            if (!(ring.c[c] >= ring.w)) continue;
            std::array<std::array<double, 4>, 3> m{};
            // Up to five neighbouring rings share one fit, which steadies it against detail in a
            // single ring.
            for (std::int64_t j = id - 2; j <= id + 2; ++j) {
                const std::int64_t at = index.find(j);
                if (at < 0) continue;
                const Ring& o = rings[static_cast<std::size_t>(at)];
                if (!o.usable || !(o.c[c] > 0)) continue;
                // Scales a brighter neighbour down so that it cannot outweigh the ring being
                // fitted: sums of 1000 here and 2000 there give 0.5. Dimmer neighbours count in
                // full.
                const double s = std::min(ring.c[c] / o.c[c], 1.0);
                m[0][0] += s * o.w;
                m[0][1] += s * o.wy;
                m[0][2] += s * o.wz;
                m[1][1] += s * o.wyy;
                m[1][2] += s * o.wyz;
                m[2][2] += s * o.wzz;
                m[0][3] += s * o.c[c];
                m[1][3] += s * o.cy[c];
                m[2][3] += s * o.cz[c];
            }
            // Only the upper triangle was summed; the matrix is symmetric, and the solver needs
            // all of it.
            m[1][0] = m[0][1];
            m[2][0] = m[0][2];
            m[2][1] = m[1][2];
            std::array<double, 3> x{};
            if (!solve3(m, x) || !(x[0] >= 1)) continue;
            ring.by[c] = x[1] / x[0];
            ring.bz[c] = x[2] / x[0];
            ring.fitted = true;
        }
    }

    // Corrected values wait here unrounded, because the rescaling needs the sums of the whole ring
    // first.
    std::vector<std::array<double, 3>> corrected(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (index.of_texel[i] < 0) continue;
        Ring& r = rings[static_cast<std::size_t>(index.of_texel[i])];
        if (!r.fitted) continue;
        const double w = static_cast<double>(texture.texels[i] >> 24) / 255.0;
        const double dy = places.places[i].dir_y, dz = places.places[i].dir_z;
        for (int c = 0; c < 3; ++c) {
            const double v = channel(texture.texels[i], c);
            // The lower limit caps brightening at four times and keeps the divisor positive where
            // the fitted line falls to zero or below.
            const double cv = v / std::max(1 + r.by[c] * dy + r.bz[c] * dz, 0.25);
            corrected[i][c] = cv;
            r.plain[c] += w * v;
            r.corrected[c] += w * cv;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (index.of_texel[i] < 0) continue;
        const Ring& r = rings[static_cast<std::size_t>(index.of_texel[i])];
        if (!r.fitted) continue;
        std::uint32_t out = texture.texels[i] & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            double v = corrected[i][c];
            // Sums of 900 before and 1000 after scale the ring by 0.9. A zero sum, from a black or
            // fully transparent ring, skips this.
            if (r.corrected[c] > 0) v *= r.plain[c] / r.corrected[c];
            const double rounded = std::clamp(std::nearbyint(v), 0.0, 255.0);
            // Converting a NaN to an integer is undefined, and the clamp lets NaN through, so it
            // is replaced here.
            out |= static_cast<std::uint32_t>(std::isnan(rounded) ? 0.0 : rounded) << (8 * c);
        }
        texture.texels[i] = out;
    }
}

// Averages each texel's brightness difference from its ring mean times its direction, then divides
// the length of that vector by the mean brightness. Since differences are taken within a ring,
// evenly lit rings add nothing however much they differ from each other. A ring running as 100 +
// 20 * dir_y gives 10 / 100 = 0.1, half the relative gradient.
double ring_light_one_sidedness(const scene::Texture& texture, const RimTexelPlaces& places) {
    if (!usable_for(places, texture)) return 0;
    const RingIndex index = ring_index(places, 2);
    struct Sums {
        double count = 0, l = 0, dy = 0, dz = 0;
    };
    std::vector<Sums> rings(index.ids.size());
    const std::size_t n = places.places.size();
    auto luma = [&](std::uint32_t t) { return 0.299 * channel(t, 0) + 0.587 * channel(t, 1) + 0.114 * channel(t, 2); };
    // Here alpha is only a threshold; every counted texel weighs the same, unlike in
    // even_ring_light.
    auto counted = [&](std::size_t i) { return index.of_texel[i] >= 0 && (texture.texels[i] >> 24) >= 64; };
    for (std::size_t i = 0; i < n; ++i) {
        if (!counted(i)) continue;
        Sums& s = rings[static_cast<std::size_t>(index.of_texel[i])];
        s.count += 1;
        s.l += luma(texture.texels[i]);
        s.dy += places.places[i].dir_y;
        s.dz += places.places[i].dir_z;
    }
    double sdy = 0, sdz = 0, sl = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!counted(i)) continue;
        const Sums& s = rings[static_cast<std::size_t>(index.of_texel[i])];
        // Sparse or one-sided rings are left out, because their mean would already contain the
        // light to be measured.
        if (s.count < 8 || std::hypot(s.dy, s.dz) > 0.5 * s.count) continue;
        const double l = luma(texture.texels[i]);
        const double d = l - s.l / s.count;
        sdy += d * places.places[i].dir_y;
        sdz += d * places.places[i].dir_z;
        sl += l;
        count += 1;
    }
    if (!(sl > 0) || count == 0) return 0;
    return std::hypot(sdy, sdz) / count / (sl / count);
}

int even_rim_light(scene::Model& model) {
    const CornerMap corners = lit_corners(model);
    int changed = 0;
    for (const auto& [index, list] : corners) {
        if (list.empty()) continue;
        scene::Texture& tex = model.textures[static_cast<std::size_t>(index)];
        const RimTexelPlaces places = places_from_corners(tex.width, tex.height, list);
        // The copy lets the count include only textures whose texels really differ afterwards, not
        // every one processed.
        const std::vector<std::uint32_t> before = tex.texels;
        even_ring_light(tex, places);
        if (tex.texels != before) ++changed;
    }
    return changed;
}

std::optional<double> rim_light_one_sidedness(const scene::Model& model) {
    const CornerMap corners = lit_corners(model);
    const std::pair<const std::int32_t, std::vector<Corner>>* best = nullptr;
    // The strict comparison over an ordered map means that the lowest texture index wins a tie.
    for (const auto& entry : corners)
        if (!entry.second.empty() && (!best || entry.second.size() > best->second.size())) best = &entry;
    if (!best) return std::nullopt;
    const auto& tex = model.textures[static_cast<std::size_t>(best->first)];
    return ring_light_one_sidedness(tex, places_from_corners(tex.width, tex.height, best->second));
}

} // namespace torv
