// Texel and mesh fix-ups of built models.

#include "engine/gs/vxm1_fixups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace torv::vxm1 {

namespace {

// Fills, tests and flags data of models already built, working in place on textures and meshes.
// One part spreads colour into fully transparent texels. Another flags primitives whose texture
// coordinates stay within 0 to 1, and compares the texels on both sides of a used rectangle's
// border to decide whether to store that rectangle. The last finds primitives lying flat on an
// earlier primitive, using a sweep over triangle boxes, an exact overlap test, and then a pass
// that matches repeated triangles. Indices and texel counts are checked before use, so mismatched
// input is skipped.
bool texels_match(const scene::Texture& t) {
    return t.width >= 1 && t.height >= 1 && t.texels.size() == std::uint64_t{t.width} * t.height;
}

// Channel 0 is the lowest byte and channel 3 the alpha byte. For 0x80402010, c = 1 gives 0x20.
std::uint32_t channel(std::uint32_t texel, int c) { return (texel >> (8 * c)) & 0xFF; }

} // namespace

// Grows colour outwards from the texels with non-zero alpha, one ring per pass, until the
// reachable transparent texels have a colour. Alpha is kept, so the cut-out shape does not change;
// only the red, green and blue bytes under it do. The wrap flags say whether opposite borders
// count as neighbours.
void colour_cut_texels(scene::Texture& texture, bool wrap_u, bool wrap_v) {
    if (!texels_match(texture)) return;
    const std::int64_t w = texture.width, h = texture.height;
    const std::size_t n = texture.texels.size();
    std::vector<std::uint8_t> coloured(n);
    std::size_t uncoloured = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Must be exactly 0 or 1: the averaging below turns it into a bit mask and adds it up as a
        // count.
        coloured[i] = (texture.texels[i] >> 24) != 0;
        uncoloured += !coloured[i];
    }
    // With no transparent texel there is nothing to fill, and with no visible one there is no
    // colour to start from.
    if (uncoloured == 0 || uncoloured == n) return;

    // Calls f for the texels of the 3x3 block around (x, y), with the wrapping rules.
    const std::int64_t offsets[9] = {-w - 1, -w, -w + 1, -1, 0, 1, w - 1, w, w + 1};
    auto for_neighbours = [&](std::int64_t x, std::int64_t y, auto&& f) {
        const std::int64_t i = y * w + x;
        // Away from the borders no wrapping can occur, so precomputed index offsets do. k = 5
        // gives offset 1, which is column x + 1 in the same row.
        if (x >= 1 && x + 1 < w && y >= 1 && y + 1 < h) {
            for (int k = 0; k < 9; ++k) f(i + offsets[k], x + k % 3 - 1, y + k / 3 - 1);
            return;
        }
        // On a border, columns and rows are gathered separately: one outside is wrapped or
        // dropped. A wrapped texture under three texels wide lists a column more than once: with w
        // = 2 and x = 0 the columns are 1, 0, 1, so that neighbour weighs double in the mean.
        std::int64_t cols[3], rows[3];
        int nc = 0, nr = 0;
        for (int d = -1; d <= 1; ++d) {
            const std::int64_t cx = x + d, ry = y + d;
            if (cx >= 0 && cx < w) cols[nc++] = cx;
            else if (wrap_u) cols[nc++] = (cx + w) % w;
            if (ry >= 0 && ry < h) rows[nr++] = ry;
            else if (wrap_v) rows[nr++] = (ry + h) % h;
        }
        // The whole 3x3 block: the texel itself is uncoloured whenever this matters.
        for (int r = 0; r < nr; ++r)
            for (int c = 0; c < nc; ++c) f(rows[r] * w + cols[c], cols[c], rows[r]);
    };
    // (sum + count / 2) / count for the counts a block can have, with constant divisors.
    auto mean = [](std::uint32_t sum, std::uint32_t count) {
        // Adding half the count rounds to nearest: channel values 10 and 11 give (21 + 1) / 2 =
        // 11.
        const std::uint32_t v = sum + count / 2;
        switch (count) {
        case 1: return v;
        case 2: return v / 2;
        case 3: return v / 3;
        case 4: return v / 4;
        case 5: return v / 5;
        case 6: return v / 6;
        case 7: return v / 7;
        case 8: return v / 8;
        case 9: return v / 9;
        default: return v / count;
        }
    };

    // Only texels next to a coloured one can fill in a pass: the pass visits that frontier,
    // and the next frontier is the uncoloured neighbourhood of what it filled.
    struct Spot {
        std::int64_t i, x, y;
    };
    // Entries are never cleared, so a texel enters the frontier at most once, even when wrapping
    // reports it several times. This also bounds the loop below.
    std::vector<std::uint8_t> queued(n);
    std::vector<Spot> frontier;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t i = y * w + x;
            if (coloured[static_cast<std::size_t>(i)]) continue;
            bool near = false;
            for_neighbours(x, y, [&](std::int64_t k, std::int64_t, std::int64_t) { near |= coloured[static_cast<std::size_t>(k)] != 0; });
            if (near) {
                frontier.push_back({i, x, y});
                queued[static_cast<std::size_t>(i)] = 1;
            }
        }
    // New colours are held back until the whole frontier is computed. Writing them at once would
    // let a texel average neighbours filled in the same pass, and the result would depend on scan
    // order.
    std::vector<std::pair<Spot, std::uint32_t>> filled;
    while (!frontier.empty()) {
        filled.clear();
        for (const Spot& spot : frontier) {
            std::uint32_t sum[3] = {0, 0, 0};
            std::uint32_t count = 0;
            // Without branches: the front mixes coloured and uncoloured texels unpredictably.
            for_neighbours(spot.x, spot.y, [&](std::int64_t k, std::int64_t, std::int64_t) {
                const std::uint32_t in = coloured[static_cast<std::size_t>(k)];
                // 0u - in is all ones for a coloured texel and zero otherwise, so uncoloured
                // neighbours add nothing to the sums.
                const std::uint32_t t = texture.texels[static_cast<std::size_t>(k)] & (0u - in);
                sum[0] += t & 0xFF;
                sum[1] += (t >> 8) & 0xFF;
                sum[2] += (t >> 16) & 0xFF;
                count += in;
            });
            if (count == 0) continue; // the neighbour relation is symmetric: not reached
            const std::uint32_t colour = (texture.texels[static_cast<std::size_t>(spot.i)] & 0xFF000000u) | mean(sum[0], count) |
                                         mean(sum[1], count) << 8 | mean(sum[2], count) << 16;
            filled.emplace_back(spot, colour);
        }
        frontier.clear();
        for (const auto& [spot, colour] : filled) {
            texture.texels[static_cast<std::size_t>(spot.i)] = colour;
            coloured[static_cast<std::size_t>(spot.i)] = 1;
        }
        // Runs after all of the pass's texels are marked as coloured, so the next frontier takes
        // in only those still empty.
        for (const auto& [spot, colour] : filled)
            for_neighbours(spot.x, spot.y, [&](std::int64_t k, std::int64_t kx, std::int64_t ky) {
                const auto u = static_cast<std::size_t>(k);
                if (coloured[u] || queued[u]) return;
                queued[u] = 1;
                frontier.push_back({k, kx, ky});
            });
    }
}

// An axis that is not clamped repeats, so its opposite borders are treated as adjacent.
void colour_cut_texels(scene::Texture& texture) { colour_cut_texels(texture, !texture.clamp_u, !texture.clamp_v); }

// Tells whether the texels just inside a bound differ visibly from those just outside it. Axis 0
// takes bound as a u coordinate and compares two columns; axis 1 takes it as v and compares two
// rows. high_side means the used area lies below the bound. The across range limits the comparison
// to the used stretch of that line.
bool edge_differs(const scene::Texture& texture, int axis, float bound, bool high_side, float across_min, float across_max) {
    if (!texels_match(texture)) return false;
    const std::int64_t n = axis == 0 ? texture.width : texture.height;
    const std::int64_t m = axis == 0 ? texture.height : texture.width;
    const double p = static_cast<double>(n) * bound;
    // The bound must fall within 1/16 texel of a line between texels; one that cuts through a
    // texel has no clear inside and outside.
    if (!std::isfinite(p) || std::fabs(p - std::nearbyint(p)) > 0.0625) return false;
    // The 0.001 absorbs rounding in the coordinate. With n = 64 and bound 0.5, p is 32: the high
    // side has 31 inside and 32 outside, the low side 32 inside and 31 outside.
    double inside_d = high_side ? std::ceil(p - 0.001) - 1 : std::floor(p + 0.001);
    inside_d = std::clamp(inside_d, 0.0, static_cast<double>(n - 1));
    const std::int64_t inside = static_cast<std::int64_t>(inside_d);
    const std::int64_t outside = high_side ? inside + 1 : inside - 1;
    // A bound on the texture's own border has no texel beyond it to compare.
    if (outside < 0 || outside >= n) return false;

    std::int64_t first = 0, last = m - 1;
    // A range that leaves 0 to 1 keeps the full line. Otherwise it is widened to whole texels: m =
    // 64 with 0.25 to 0.5 gives 16 to 31.
    if (across_min >= 0 && across_max <= 1) {
        first = static_cast<std::int64_t>(std::clamp(std::floor(static_cast<double>(m) * across_min), 0.0, static_cast<double>(m - 1)));
        const auto c = static_cast<std::int64_t>(std::ceil(static_cast<double>(m) * across_max));
        last = first < c ? std::min(c, m) - 1 : first;
    }
    if (last < first) return false;

    const std::int64_t w = texture.width;
    std::uint64_t sum = 0;
    for (std::int64_t k = first; k <= last; ++k) {
        const std::size_t a = static_cast<std::size_t>(axis == 0 ? k * w + inside : inside * w + k);
        const std::size_t b = static_cast<std::size_t>(axis == 0 ? k * w + outside : outside * w + k);
        for (int c = 0; c < 4; ++c) {
            const auto x = static_cast<std::int32_t>(channel(texture.texels[a], c));
            const auto y = static_cast<std::int32_t>(channel(texture.texels[b], c));
            sum += static_cast<std::uint64_t>(std::abs(x - y));
        }
    }
    // The limit is an average difference above 24 per texel pair, summed over the four channels,
    // so about 6 per channel.
    return sum > 24 * static_cast<std::uint64_t>(last - first + 1);
}

// Sets the clamp flags for primitives whose coordinates need no repeat, and stores a uv region
// where neighbouring texels could show at the border of the used rectangle. Both pointers may be
// null: without extra_vertices only the mesh's own coordinates count, and without textures no
// region is written. Returns how many primitives had their flags changed; a region written alone
// is not counted.
int mark_inside_uvs(scene::Mesh& mesh, const std::vector<scene::Vertex>* extra_vertices,
                    const std::vector<scene::Texture>* textures) {
    int changed = 0;
    for (scene::Primitive& p : mesh.primitives) {
        if (p.texture < 0 || p.reflection_mode != 0 || (p.flags & kFlagEnvMap) || p.index_count == 0) continue;
        // The start values cannot hide a stray coordinate: u from 1.2 to 2 leaves u_min at 1 but
        // takes u_max to 2, which fails the test below.
        float u_min = 1, v_min = 1, u_max = 0, v_max = 0;
        auto take = [&](const scene::Vertex& v) {
            u_min = std::min(u_min, v.uv[0]);
            u_max = std::max(u_max, v.uv[0]);
            v_min = std::min(v_min, v.uv[1]);
            v_max = std::max(v_max, v.uv[1]);
        };
        // The sum is taken in 64 bits so that it cannot wrap before being cut to the index list.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{p.first_index} + p.index_count, mesh.indices.size());
        for (std::uint64_t k = p.first_index; k < end; ++k) {
            const std::uint32_t i = mesh.indices[k];
            if (i < mesh.vertices.size()) take(mesh.vertices[i]);
            // The same index is looked up in the second vertex list, so the range covers both sets
            // of coordinates.
            if (extra_vertices && i < extra_vertices->size()) take((*extra_vertices)[i]);
        }
        const std::uint32_t before = p.flags;
        if (u_min >= -0.0001f && u_max <= 1.0001f) p.flags |= kFlagClampU;
        if (v_min >= -0.0001f && v_max <= 1.0001f) p.flags |= kFlagClampV;
        // Read back from the flags, so an axis clamped before this call counts too.
        const bool in_u = p.flags & kFlagClampU, in_v = p.flags & kFlagClampV;

        if (textures && static_cast<std::size_t>(p.texture) < textures->size()) {
            const scene::Texture& t = (*textures)[static_cast<std::size_t>(p.texture)];
            bool border = false;
            // A range of zero width has no area to protect. A bound within 0.0001 of 0 or 1 is the
            // texture's own border and needs no comparison.
            if (in_u && u_max > u_min) {
                border = (u_min > 0.0001f && edge_differs(t, 0, u_min, false, v_min, v_max)) ||
                         (u_max < 0.9999f && edge_differs(t, 0, u_max, true, v_min, v_max));
            }
            if (!border && in_v && v_max > v_min) {
                border = (v_min > 0.0001f && edge_differs(t, 1, v_min, false, u_min, u_max)) ||
                         (v_max < 0.9999f && edge_differs(t, 1, v_max, true, u_min, u_max));
            }
            if (border) {
                // One differing border is enough to store both axes, as long as each is clamped
                // and uses less than the full span. The layout is u min, v min, u max, v max, cut
                // to 0 to 1 because the tests above tolerate a slight overshoot.
                if (in_u && u_max > u_min && (u_max < 0.9999f || u_min > 0.0001f)) {
                    p.uv_region[0] = std::max(u_min, 0.0f);
                    p.uv_region[2] = std::min(u_max, 1.0f);
                }
                if (in_v && v_max > v_min && (v_max < 0.9999f || v_min > 0.0001f)) {
                    p.uv_region[1] = std::max(v_min, 0.0f);
                    p.uv_region[3] = std::min(v_max, 1.0f);
                }
            }
        }
        if (p.flags != before) ++changed;
    }
    return changed;
}

namespace {

using V3 = std::array<float, 3>;
using Key = std::array<float, 9>;

// A triangle prepared for the plane tests: corners, unit normal n, plane distance d along n, and a
// key of the corners in sorted order. Equal keys mean the same three positions, whatever the
// starting corner or winding.
struct Tri {
    V3 p[3];
    V3 n;
    float d = 0;
    Key key;
};

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the overlay triangle lies on the base triangle's face (the exact tests after the sweep).
bool lies_on(const Tri& base, const Tri& over) {
    // Allows about 1.8 degrees between the normals. Triangles facing opposite ways have a negative
    // product and fail.
    if (dot(base.n, over.n) < 0.9995f) return false;
    for (const V3& v : over.p)
        if (std::fabs(dot(base.n, v) - base.d) > 0.005f) return false;
    // Drops the axis where the base normal is largest, which keeps the flat projection from
    // collapsing. A normal near (0, 1, 0) keeps x and z.
    const float ax = std::fabs(base.n[0]), ay = std::fabs(base.n[1]), az = std::fabs(base.n[2]);
    const int candidate = ay > ax ? 1 : 0;
    int k0 = 0, k1 = 1;
    if (!(az > (candidate == 1 ? ay : ax))) {
        if (candidate == 0) k0 = 1, k1 = 2;
        else k0 = 0, k1 = 2;
    }
    // Separating axis test in 2D: two triangles overlap only if their projections overlap across
    // all six edge directions.
    const Tri* tris[2] = {&base, &over};
    for (const Tri* edges : tris)
        for (int e = 0; e < 3; ++e) {
            const V3& a = edges->p[e];
            const V3& b = edges->p[(e + 1) % 3];
            const float x0 = a[k0], y0 = a[k1], x1 = b[k0], y1 = b[k1];
            const float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
            // Written as a negation so that a NaN length is rejected as well.
            if (!(len >= 1e-6f)) return false;
            const float axis_x = (y0 - y1) / len, axis_y = (x1 - x0) / len;
            float lo[2], hi[2];
            for (int t = 0; t < 2; ++t) {
                lo[t] = hi[t] = tris[t]->p[0][k0] * axis_x + tris[t]->p[0][k1] * axis_y;
                for (int c = 1; c < 3; ++c) {
                    const float s = tris[t]->p[c][k0] * axis_x + tris[t]->p[c][k1] * axis_y;
                    lo[t] = std::min(lo[t], s);
                    hi[t] = std::max(hi[t], s);
                }
            }
            // Requires more than 0.001 of overlap, so triangles that merely share an edge or
            // corner do not count. The axis has unit length, which makes this a distance in
            // position units.
            if (!(std::min(hi[0], hi[1]) - std::max(lo[0], lo[1]) > 0.001f)) return false;
        }
    return true;
}

} // namespace

// Flags primitives that lie on the face of a lower-numbered one and returns how many it flagged.
// Triangles are collected, swept in x order to find close pairs, and tested with lies_on; a last
// pass carries the flag to primitives that repeat a flagged triangle.
int mark_coplanar_overlays(scene::Mesh& mesh) {
    std::vector<Tri> tris;
    std::vector<Box> boxes;
    std::vector<std::vector<std::uint32_t>> prim_tris(mesh.primitives.size());
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        const scene::Primitive& p = mesh.primitives[pi];
        const std::uint64_t first = p.first_index, end = first + p.index_count;
        for (std::uint64_t k = first; k + 2 < end; k += 3) {
            if (k + 2 >= mesh.indices.size()) break;
            Tri t;
            bool ok = true;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t i = mesh.indices[k + c];
                if (i >= mesh.vertices.size()) {
                    ok = false;
                    break;
                }
                t.p[c] = mesh.vertices[i].position;
            }
            if (!ok) continue;
            const V3 e1 = sub(t.p[1], t.p[0]), e2 = sub(t.p[2], t.p[0]);
            const V3 n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(dot(n, n));
            // Skips triangles without usable area. It also keeps NaN and infinite positions out of
            // the sorts and keys below, which need a consistent order.
            if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
            t.n = {n[0] / len, n[1] / len, n[2] / len};
            // Against the unit normal, so the plane tests measure distances.
            t.d = dot(t.n, t.p[0]);
            V3 sorted[3] = {t.p[0], t.p[1], t.p[2]};
            std::sort(std::begin(sorted), std::end(sorted));
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) t.key[3 * c + a] = sorted[c][a];
            Box b;
            // The padding gives flat, axis-aligned triangles some thickness, so surfaces within
            // the plane tolerance of lies_on still have touching boxes.
            b.min_x = std::min({t.p[0][0], t.p[1][0], t.p[2][0]}) - 0.005f;
            b.min_y = std::min({t.p[0][1], t.p[1][1], t.p[2][1]}) - 0.005f;
            b.min_z = std::min({t.p[0][2], t.p[1][2], t.p[2][2]}) - 0.005f;
            b.max_x = std::max({t.p[0][0], t.p[1][0], t.p[2][0]}) + 0.005f;
            b.max_y = std::max({t.p[0][1], t.p[1][1], t.p[2][1]}) + 0.005f;
            b.max_z = std::max({t.p[0][2], t.p[1][2], t.p[2][2]}) + 0.005f;
            b.nx = t.n[0], b.ny = t.n[1], b.nz = t.n[2];
            b.primitive = static_cast<std::uint32_t>(pi);
            // Refers to tris, which keeps its order, so it stays valid once the boxes are sorted.
            b.triangle = static_cast<std::uint32_t>(tris.size());
            prim_tris[pi].push_back(b.triangle);
            tris.push_back(t);
            boxes.push_back(b);
        }
    }

    std::vector<std::uint8_t> marked(mesh.primitives.size());
    // Must come before any bucket is filled: the buckets hold pointers into this vector. The x
    // order is also what allows a box to be dropped for good once it ends before r begins.
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.min_x < b.min_x; });
    // The active records sit in buckets by box minimum y, so only those whose y range can reach
    // r's are visited: the buckets from r.min_y minus the tallest box up to r.max_y. Records
    // whose box ends before r's minimum x leave their bucket when a scan meets them. Which
    // pairs meet does not depend on the order they are tested in.
    double tallest = 0, low = 0, high = 0;
    for (const Box& b : boxes) tallest = std::max<double>(tallest, double{b.max_y} - b.min_y);
    if (!boxes.empty()) {
        low = high = boxes[0].min_y;
        for (const Box& b : boxes) low = std::min<double>(low, b.min_y), high = std::max<double>(high, b.min_y);
    }
    std::size_t bucket_count = 1;
    double cell = 1;
    if (std::isfinite(high - low) && std::isfinite(tallest) && high > low) {
        // A cell is never smaller than the tallest box, so a scan spans about three buckets, and
        // the 4096 caps their number. A y range of 100 with tallest 2 gives cells of 2 and 51
        // buckets.
        cell = std::max(tallest, (high - low) / 4096);
        if (cell > 0) bucket_count = static_cast<std::size_t>((high - low) / cell) + 1;
    }
    auto bucket_of = [&](double y) {
        if (bucket_count == 1) return std::size_t{0};
        const double b = std::floor((y - low) / cell);
        return static_cast<std::size_t>(std::clamp(b, 0.0, static_cast<double>(bucket_count - 1)));
    };
    std::vector<std::vector<const Box*>> buckets(bucket_count);
    for (const Box& r : boxes) {
        const std::size_t first = bucket_of(double{r.min_y} - tallest), last = bucket_of(r.max_y);
        for (std::size_t bi = first; bi <= last; ++bi) {
            std::vector<const Box*>& bucket = buckets[bi];
            for (std::size_t k = 0; k < bucket.size();) {
                const Box* q = bucket[k];
                if (q->max_x < r.min_x) {
                    // The last entry takes the freed place, so k stays put to examine it next.
                    bucket[k] = bucket.back();
                    bucket.pop_back();
                    continue;
                }
                ++k;
                if (q->primitive == r.primitive) continue;
                // Repeats the first test of lies_on on values stored in the box, to discard most
                // unrelated pairs cheaply.
                if (r.nx * q->nx + r.ny * q->ny + r.nz * q->nz < 0.9995f) continue;
                if (r.max_y < q->min_y || q->max_y < r.min_y || r.max_z < q->min_z || q->max_z < r.min_z) continue;
                // The lower primitive index is the base whichever box the sweep met first, so the
                // higher one receives the mark.
                const Box& base = q->primitive < r.primitive ? *q : r;
                const Box& over = q->primitive < r.primitive ? r : *q;
                // A primitive needs only one mark, and one that writes no depth does not serve as
                // a base.
                if (marked[over.primitive] || (mesh.primitives[base.primitive].flags & kFlagNoDepthWrite)) continue;
                const Tri& tb = tris[base.triangle];
                const Tri& to = tris[over.triangle];
                // An exact repeat of a triangle is not an overlay by itself; the key pass below
                // decides on it.
                if (tb.key == to.key) continue;
                if (lies_on(tb, to)) marked[over.primitive] = 1;
            }
        }
        // Added after its own scan, so a box is not paired with itself and a pair is met once.
        buckets[bucket_of(r.min_y)].push_back(&r);
    }

    int count = 0;
    // Holds the triangles of primitives flagged so far. Going in index order passes the flag along
    // chains: if 1 is marked and 2 repeats one of its triangles, 2 is flagged too, even with the
    // winding reversed, which the normal test would reject.
    std::set<Key> keys;
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        bool flag = marked[pi];
        if (!flag)
            for (std::uint32_t t : prim_tris[pi])
                if (keys.count(tris[t].key)) {
                    flag = true;
                    break;
                }
        if (!flag) continue;
        mesh.primitives[pi].flags |= kFlagCoplanarOverlay;
        ++count;
        for (std::uint32_t t : prim_tris[pi]) keys.insert(tris[t].key);
    }
    return count;
}

} // namespace torv::vxm1
