/*
 * Reads an STRB vector movie into plain vectors and turns its curved shapes into triangles ready
 * for filling. StrobeMovie::parse walks the header's tables through one Reader, which charges
 * decoded sizes to a shared table check and holds a separate work budget for cutting shapes. Each
 * shape's paths are flattened to polygons, nested into outlines and holes by strobe_fill_region,
 * joined into single outlines and cut by strobe_triangulate. When the budget runs out, false
 * travels back up to read_groups, which throws. Texture sets stay undecoded in the movie's copy of
 * the file and are handed out as views.
 */
#include "game/race/movie/strobe_movie.h"

#include "engine/base/error.h"
#include "game/formats/strb_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv::race {

using Point = StrobeMovie::Point;
using formats::kStrbTooLong;

// One shared default key, so that key_at can return a reference even for a track without keys.
const StrobeMovie::Key StrobeMovie::Track::none{};

namespace {

constexpr std::uint64_t kLimit = 65536;
constexpr std::uint64_t kSprites = 4096;
constexpr std::uint64_t kStops = 64;
constexpr int kEarPasses = 10000;

// Folds ASCII letters only, independent of the locale; other bytes compare as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_lowered(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Twice the signed area. The square (0,0), (1,0), (1,1), (0,1) gives 2, and the reverse order
// gives -2. The index wraps, so the closing edge need not be stored.
double area_sum(const std::vector<Point>& p) {
    double s = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const Point& a = p[k];
        const Point& b = p[(k + 1) % p.size()];
        s += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return s;
}

// The polygon functions close the outline themselves; a repeated first point would add an edge of
// no length.
void drop_closing_point(std::vector<Point>& p) {
    if (p.size() >= 2 && std::fabs(p.back().x - p.front().x) <= 0.0001f &&
        std::fabs(p.back().y - p.front().y) <= 0.0001f)
        p.pop_back();
}

// Positive when o, a, b turn the same way as an outline of positive area_sum, 0 when they lie on
// one line. The coordinates are widened before subtracting to keep precision.
double cross(const Point& o, const Point& a, const Point& b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

// A refused charge also empties the budget, so later charges above 0 fail too.
bool spend(std::uint64_t& work, std::uint64_t n) {
    if (n > work) {
        work = 0;
        return false;
    }
    work -= n;
    return true;
}

// Whether the point lies inside the polygon by the even-odd ray rule.
bool contains(const std::vector<Point>& poly, const Point& q) {
    bool in = false;
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Point& a = poly[k];
        const Point& b = poly[(k + 1) % poly.size()];
        // One end counts as above and the other as not, so a vertex level with the point is not
        // counted twice. It also rules out level edges, which keeps the division below from
        // dividing by 0.
        if ((a.y > q.y) != (b.y > q.y)) {
            const float x = b.x + (q.y - b.y) * (a.x - b.x) / (a.y - b.y);
            if (x > q.x) in = !in;
        }
    }
    return in;
}

// True only when each segment's ends lie clearly on opposite sides of the other. Segments that
// merely touch or share an end do not count, which lets a bridge start and end on vertices of the
// polygons it is tested against.
bool properly_cross(const Point& a, const Point& b, const Point& c, const Point& d) {
    constexpr double e = 0.000001;
    const double d1 = cross(a, b, c), d2 = cross(a, b, d);
    const double d3 = cross(c, d, a), d4 = cross(c, d, b);
    const bool ab = (d1 > e && d2 < -e) || (d1 < -e && d2 > e);
    const bool cd = (d3 > e && d4 < -e) || (d3 < -e && d4 > e);
    return ab && cd;
}

bool crosses_any(const Point& m, const Point& v, const std::vector<Point>& poly) {
    for (std::size_t k = 0; k < poly.size(); ++k)
        if (properly_cross(m, v, poly[k], poly[(k + 1) % poly.size()])) return true;
    return false;
}

bool near(const Point& a, const Point& b) {
    return std::fabs(a.x - b.x) <= 0.00001f && std::fabs(a.y - b.y) <= 0.00001f;
}

// The reader's state: the shared table check and the work left for cutting shapes.
struct Reader {
    // `v` is bound to this member's view, so `t` has to be declared before it.
    formats::StrbTables t;
    const torv::ByteView& v;
    // Grows with the file's size above a fixed floor, and all shapes of the movie draw on it.
    std::uint64_t work;

    explicit Reader(std::span<const std::uint8_t> bytes)
        : t(bytes, kStrbTooLong), v(t.view()), work(std::uint64_t{bytes.size()} * kStrobeWorkPerByte + kStrobeWorkFloor) {}

    formats::StrbList table(std::uint64_t at, std::uint64_t record, std::uint64_t limit, std::uint64_t decoded) {
        return t.table_at(at, record, limit, decoded);
    }
    std::string chars(formats::StrbList list) {
        const auto bytes = t.blob(list);
        t.charge(bytes.size());
        // Zero bytes at the end are dropped; a zero inside the text is kept.
        std::size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == 0) --n;
        return std::string(reinterpret_cast<const char*>(bytes.data()), n);
    }
    std::string chars_at(std::uint64_t at) { return chars(t.list_at(at)); }
};

// Appends one shape's groups. Curves become points here and triangles before the group is stored,
// so the paths themselves are not kept.
void read_groups(Reader& r, std::uint64_t list_at, StrobeMovie::Shape& shape) {
    const auto groups = r.table(list_at, 12, kLimit, sizeof(StrobeMovie::Shape::Group));
    for (std::uint64_t g = 0; g < groups.count; ++g) {
        const std::uint64_t at = groups.offset + g * 12;
        StrobeMovie::Shape::Group group;
        group.fill = r.v.u16(at);
        group.extra = r.v.u16(at + 2);
        const auto paths = r.table(at + 4, 20, kLimit, sizeof(std::vector<Point>));
        std::vector<std::vector<Point>> polygons;
        polygons.reserve(paths.count);
        for (std::uint64_t p = 0; p < paths.count; ++p) {
            const std::uint64_t path = paths.offset + p * 20;
            std::vector<Point> poly;
            poly.push_back({r.v.f32(path + 4), r.v.f32(path + 8)});
            // Passes a decoded size of 0 because the points are charged one by one below: one for
            // the start, one for a line, four for a curve.
            const auto segments = r.table(path + 12, 20, kLimit, 0);
            r.t.charge(sizeof(Point));
            for (std::uint64_t s = 0; s < segments.count; ++s) {
                const std::uint64_t seg = segments.offset + s * 20;
                const Point k{r.v.f32(seg + 4), r.v.f32(seg + 8)};
                const Point e{r.v.f32(seg + 12), r.v.f32(seg + 16)};
                // Copied, since the pushes below may move the vector's storage.
                const Point st = poly.back();
                // A control point within 0.01 of the middle between start and end makes the
                // segment a straight line, which needs only its end point.
                if (std::fabs(k.x - (st.x + e.x) / 2) < 0.01f && std::fabs(k.y - (st.y + e.y) / 2) < 0.01f) {
                    r.t.charge(sizeof(Point));
                } else {
                    r.t.charge(4 * sizeof(Point));
                    // The quadratic curve at t = 1/4, 1/2 and 3/4, weighted (1-t)^2, 2t(1-t) and
                    // t^2. From (0,0) by (10,0) to (10,10), the middle point is (7.5, 2.5).
                    poly.push_back({0.5625f * st.x + 0.375f * k.x + 0.0625f * e.x,
                                    0.5625f * st.y + 0.375f * k.y + 0.0625f * e.y});
                    poly.push_back({0.25f * st.x + 0.5f * k.x + 0.25f * e.x, 0.25f * st.y + 0.5f * k.y + 0.25f * e.y});
                    poly.push_back({0.0625f * st.x + 0.375f * k.x + 0.5625f * e.x,
                                    0.0625f * st.y + 0.375f * k.y + 0.5625f * e.y});
                }
                poly.push_back(e);
            }
            polygons.push_back(std::move(poly));
        }
        const std::uint64_t before = group.triangles.size();
        // False means only that the work budget is spent; the whole movie is then refused rather
        // than kept with a shape half filled.
        if (!strobe_fill_region(std::move(polygons), group.triangles, r.work))
            throw torv::FormatError(kStrbTooLong);
        r.t.charge((group.triangles.size() - before) * sizeof(Point));
        shape.groups.push_back(std::move(group));
    }
}

} // namespace

// Frames outside the keys hold the nearest one. With first = 10 and five keys, frame 3 gives key
// 0, frame 12 key 2 and frame 40 key 4.
const StrobeMovie::Key& StrobeMovie::Track::key_at(int frame) const {
    if (keys.empty()) return none;
    // The subtraction is done in 64 bits so that extreme frames cannot overflow.
    const std::int64_t i = std::clamp<std::int64_t>(std::int64_t{frame} - first, 0,
                                                    static_cast<std::int64_t>(keys.size()) - 1);
    return keys[static_cast<std::size_t>(i)];
}

// The first label that matches wins, whatever the case of its ASCII letters; -1 means there is
// none.
int StrobeMovie::Sprite::label(const std::string& name) const {
    for (const Label& l : labels)
        if (same_lowered(l.name, name)) return l.frame;
    return -1;
}

// The view points into the movie's own data and is valid only as long as that is. A bad index or a
// range past the end gives an empty span.
std::span<const std::uint8_t> StrobeMovie::texture_set(std::size_t i) const {
    if (i >= textures.size()) return {};
    const Texture& t = textures[i];
    // Widened first, so offset plus length cannot wrap around.
    if (std::uint64_t{t.offset} + t.length > data.size()) return {};
    return std::span<const std::uint8_t>(data).subspan(t.offset, t.length);
}

// Cuts ears off a simple polygon and appends each triangle to `out` as three points. False means
// only that the budget ran out, and `out` may then hold part of the result. Fewer than three
// points is success with nothing added.
bool strobe_triangulate(std::vector<Point> p, std::vector<Point>& out, std::uint64_t& work) {
    drop_closing_point(p);
    if (p.size() < 3) return true;
    // The ear test below takes a positive turn as convex, so the outline needs positive area.
    if (area_sum(p) < 0) std::reverse(p.begin(), p.end());
    // The remaining points in order; cutting an ear removes one.
    std::vector<Point> q = std::move(p);
    int passes = 0;
    while (q.size() > 3) {
        // After 10,000 cut ears the triangles found so far are kept and the rest is left.
        if (passes++ >= kEarPasses) return true;
        const std::size_t n = q.size();
        bool cut = false;
        for (std::size_t k = 0; k < n && !cut; ++k) {
            if (!spend(work, 1)) return false;
            const std::size_t ku = k == 0 ? n - 1 : k - 1, kw = k + 1 == n ? 0 : k + 1;
            const Point u = q[ku], v = q[k], w = q[kw];
            // Skips reflex and flat corners; the negated form also skips corners with NaN
            // coordinates.
            if (!(cross(u, v, w) > 0.000001)) continue;
            // The scan below visits up to n points, so it is paid for before it starts.
            if (!spend(work, n)) return false;
            bool refused = false;
            for (std::size_t j = 0; j < n; ++j) {
                if (j == k || j == ku || j == kw) continue;
                const Point& r = q[j];
                // A negative turn against one side puts the point outside the triangle. Points
                // exactly on a side go on and can refuse the ear.
                if (cross(u, v, r) < 0 || cross(v, w, r) < 0 || cross(w, u, r) < 0) continue;
                // Joining a hole to its outline repeats the bridge's two ends. Without this line
                // such a copy, lying on the ear's own corner, would refuse the ear.
                if (near(r, u) || near(r, v) || near(r, w)) continue;
                refused = true;
                break;
            }
            if (refused) continue;
            out.push_back(u);
            out.push_back(v);
            out.push_back(w);
            q.erase(q.begin() + static_cast<std::ptrdiff_t>(k));
            // Ends the scan, so the next pass starts again at the first point with the new size.
            cut = true;
        }
        // No corner qualified, as can happen with outlines that cross themselves. The rest is
        // covered by a fan around its first point: five points left give three triangles.
        if (!cut) {
            for (std::size_t j = 1; j + 1 < q.size(); ++j) {
                out.push_back(q[0]);
                out.push_back(q[j]);
                out.push_back(q[j + 1]);
            }
            return true;
        }
    }
    if (q.size() == 3) {
        out.push_back(q[0]);
        out.push_back(q[1]);
        out.push_back(q[2]);
    }
    return true;
}

// Fills by nesting depth: polygons inside an even number of others are outlines, the rest are
// holes in their parent. Each outline is joined with its holes into one polygon, because the ear
// cutting takes a single outline.
bool strobe_fill_region(std::vector<std::vector<Point>> polygons, std::vector<Point>& out, std::uint64_t& work) {
    std::vector<std::vector<Point>> polys;
    for (auto& p : polygons) {
        drop_closing_point(p);
        if (p.size() >= 3) polys.push_back(std::move(p));
    }
    if (polys.empty()) return true;
    // A lone polygon cannot have holes, so the nesting work is skipped.
    if (polys.size() == 1) return strobe_triangulate(std::move(polys[0]), out, work);

    const std::size_t n = polys.size();
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = area_sum(polys[i]);
    std::vector<int> depth(n, 0);
    std::vector<std::ptrdiff_t> parent(n, -1);
    // Depth counts the polygons around i, and the parent is the smallest of them by area. For a
    // ring with an island in its hole, the depths are 0, 1 and 2, and the island is filled as an
    // outline of its own.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            if (!spend(work, polys[j].size())) return false;
            // Only the first point is tested, which stands for the whole polygon as long as the
            // polygons do not cross each other.
            if (!contains(polys[j], polys[i][0])) continue;
            ++depth[i];
            if (parent[i] < 0 || std::fabs(area[j]) < std::fabs(area[static_cast<std::size_t>(parent[i])]))
                parent[i] = static_cast<std::ptrdiff_t>(j);
        }
    }
    for (std::size_t o = 0; o < n; ++o) {
        if (depth[o] % 2 != 0) continue;
        std::vector<Point> outline = polys[o];
        if (area[o] < 0) std::reverse(outline.begin(), outline.end());
        std::vector<std::vector<Point>> holes;
        for (std::size_t h = 0; h < n; ++h) {
            if (depth[h] % 2 == 0 || parent[h] != static_cast<std::ptrdiff_t>(o)) continue;
            std::vector<Point> hole = polys[h];
            // Holes run against the outline, so the joined polygon keeps its filled side on the
            // same hand all the way round.
            if (area[h] > 0) std::reverse(hole.begin(), hole.end());
            holes.push_back(std::move(hole));
        }
        auto greatest_x = [](const std::vector<Point>& p) {
            std::size_t m = 0;
            for (std::size_t k = 1; k < p.size(); ++k)
                if (p[k].x > p[m].x) m = k;
            return m;
        };
        // NaN coordinates sort last, so the order stays a strict weak one.
        std::vector<std::pair<float, std::size_t>> order;
        for (std::size_t h = 0; h < holes.size(); ++h) {
            const float x = holes[h][greatest_x(holes[h])].x;
            order.push_back({std::isnan(x) ? -INFINITY : x, h});
        }
        // The hole reaching farthest in x is joined first; equal ones keep their file order.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::vector<Point>> sorted;
        sorted.reserve(holes.size());
        for (const auto& [x, h] : order) sorted.push_back(std::move(holes[h]));
        holes = std::move(sorted);
        for (std::size_t h = 0; h < holes.size(); ++h) {
            const std::vector<Point>& hole = holes[h];
            const std::size_t m = greatest_x(hole);
            const Point mp = hole[m];
            std::uint64_t edges = outline.size();
            // Counts the edges one bridge test may visit: the outline, this hole and the holes not
            // yet joined. Holes joined earlier are already part of the outline.
            for (std::size_t later = h; later < holes.size(); ++later) edges += holes[later].size();
            bool found = false;
            double best = 0;
            std::size_t b = 0;
            for (std::size_t k = 0; k < outline.size(); ++k) {
                const double dx = static_cast<double>(outline[k].x) - mp.x, dy = static_cast<double>(outline[k].y) - mp.y;
                const double d = dx * dx + dy * dy;
                // Vertices no nearer than the best are skipped before the costly crossing test,
                // and the first of equals wins.
                if (found && !(d < best)) continue;
                if (!spend(work, edges)) return false;
                bool blocked = crosses_any(mp, outline[k], outline);
                for (std::size_t later = h; later < holes.size() && !blocked; ++later)
                    blocked = crosses_any(mp, outline[k], holes[later]);
                if (blocked) continue;
                found = true;
                best = d;
                b = k;
            }
            // With no clear vertex the hole is left out, and its area is filled with the outline.
            if (!found) continue;
            std::vector<Point> merged;
            merged.reserve(outline.size() + hole.size() + 2);
            merged.insert(merged.end(), outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(b) + 1);
            // Goes once round the hole and repeats its starting point, then the outline resumes at
            // b, repeated too. The bridge is thus walked both ways and encloses no area: four
            // outline points and four hole points give ten.
            for (std::size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(m + k) % hole.size()]);
            merged.insert(merged.end(), outline.begin() + static_cast<std::ptrdiff_t>(b), outline.end());
            // The next hole may bridge to this hole's points, since they now belong to the
            // outline.
            outline = std::move(merged);
        }
        if (!strobe_triangulate(std::move(outline), out, work)) return false;
    }
    return true;
}

// Builds the whole movie or throws FormatError on a bad signature, a movie without a timeline or a
// spent work budget. Tables are read through the Reader, so their sizes add up across the movie.
StrobeMovie StrobeMovie::parse(std::span<const std::uint8_t> bytes) {
    // The last list in the header starts at 0xB8 and takes eight bytes, which makes 192 the
    // smallest size that holds them all.
    if (bytes.size() < 192 || std::memcmp(bytes.data(), "STRB", 4) != 0) throw torv::FormatError("not an STRB movie");
    Reader r(bytes);
    const torv::ByteView& v = r.v;
    StrobeMovie m;
    m.width = v.f32(0x10);
    m.height = v.f32(0x14);
    const float fps = v.f32(0x1C);
    // A rate out of range or NaN leaves the member's default in place.
    if (fps > 0 && fps < 1000) m.fps = fps;

    const auto sprites = r.table(0x30, 36, kSprites, sizeof(Sprite));
    if (sprites.count == 0) throw torv::FormatError("STRB: no timeline");
    m.sprites.reserve(sprites.count);
    for (std::uint64_t i = 0; i < sprites.count; ++i) {
        const std::uint64_t at = sprites.offset + i * 36;
        Sprite s;
        // Nested lists are found by their position within the sprite's own 36-byte record: tracks
        // at 0, actions at 8, labels at 16.
        const auto tracks = r.table(at, 40, kLimit, sizeof(Track));
        s.tracks.reserve(tracks.count);
        for (std::uint64_t k = 0; k < tracks.count; ++k) {
            const std::uint64_t t = tracks.offset + k * 40;
            Track track;
            track.kind = v.u16(t);
            track.first = v.i16(t + 2);
            track.end = v.i16(t + 4);
            track.index = v.u16(t + 6);
            track.depth = v.u16(t + 8);
            track.mask_depth = v.u16(t + 10);
            const auto events = r.table(t + 16, 8, kLimit, sizeof(Event));
            track.events.reserve(events.count);
            for (std::uint64_t e = 0; e < events.count; ++e)
                track.events.push_back({v.u32(events.offset + e * 8), v.i16(events.offset + e * 8 + 4)});
            const auto keys = r.table(t + 24, 36, kLimit, sizeof(Key));
            track.keys.reserve(keys.count);
            for (std::uint64_t e = 0; e < keys.count; ++e) {
                const std::uint64_t key = keys.offset + e * 36;
                track.keys.push_back({v.f32(key), v.u32(key + 4), v.f32(key + 8), v.f32(key + 12), v.f32(key + 16),
                                      v.f32(key + 20), v.u32(key + 24), v.u32(key + 28)});
            }
            track.name = r.chars_at(t + 32);
            s.tracks.push_back(std::move(track));
        }
        // Tracks end up in rising depth, and those of equal depth keep their file order. The
        // file's track positions are therefore not indices into this vector.
        std::stable_sort(s.tracks.begin(), s.tracks.end(),
                         [](const Track& a, const Track& b) { return a.depth < b.depth; });
        const auto actions = r.table(at + 8, 4, kLimit, sizeof(FrameAction));
        s.frame_actions.reserve(actions.count);
        for (std::uint64_t k = 0; k < actions.count; ++k)
            s.frame_actions.push_back({v.u16(actions.offset + k * 4), v.u16(actions.offset + k * 4 + 2)});
        const auto labels = r.table(at + 16, 12, kLimit, sizeof(Label));
        s.labels.reserve(labels.count);
        for (std::uint64_t k = 0; k < labels.count; ++k) {
            const std::uint64_t l = labels.offset + k * 12;
            s.labels.push_back({static_cast<std::int32_t>(v.u32(l)), r.chars_at(l + 4)});
        }
        // A count of 0 or below becomes 1, so every sprite has at least one frame.
        s.frames = std::max(v.i32(at + 32), 1);
        m.sprites.push_back(std::move(s));
    }

    const auto fills = r.table(0x68, 8, kLimit, sizeof(Fill));
    m.fills.reserve(fills.count);
    for (std::uint64_t i = 0; i < fills.count; ++i) {
        const std::uint64_t at = fills.offset + i * 8;
        m.fills.push_back({v.u16(at), v.u16(at + 2), v.u32(at + 4)});
    }
    const auto gradients = r.table(0x78, 12, kLimit, sizeof(Gradient));
    m.gradients.reserve(gradients.count);
    for (std::uint64_t i = 0; i < gradients.count; ++i) {
        // Stops have a much lower limit than the other tables, 64 for each gradient.
        const auto stops = r.table(gradients.offset + i * 12, 8, kStops, sizeof(Stop));
        Gradient g;
        for (std::uint64_t k = 0; k < stops.count; ++k)
            g.stops.push_back({v.f32(stops.offset + k * 8), v.u32(stops.offset + k * 8 + 4)});
        m.gradients.push_back(std::move(g));
    }
    const auto matrices = r.table(0x98, 64, kLimit, sizeof(FillMatrix));
    m.fill_matrices.reserve(matrices.count);
    for (std::uint64_t i = 0; i < matrices.count; ++i) {
        FillMatrix f;
        for (std::size_t k = 0; k < 16; ++k) f[k] = v.f32(matrices.offset + i * 64 + k * 4);
        m.fill_matrices.push_back(f);
    }
    const auto shapes = r.table(0x38, 24, kLimit, sizeof(Shape));
    m.shapes.reserve(shapes.count);
    for (std::uint64_t i = 0; i < shapes.count; ++i) {
        const std::uint64_t at = shapes.offset + i * 24;
        Shape s;
        for (std::size_t k = 0; k < 4; ++k) s.bounds[k] = v.f32(at + k * 4);
        const auto lists = r.table(at + 16, 8, kLimit, 8);
        // A shape may hold several lists of groups; they are appended to one vector in file order.
        for (std::uint64_t k = 0; k < lists.count; ++k) read_groups(r, lists.offset + k * 8, s);
        m.shapes.push_back(std::move(s));
    }
    const auto fonts = r.table(0x50, 24, kLimit, sizeof(std::string));
    m.fonts.reserve(fonts.count);
    // Of each 24-byte font record only the name at offset 8 is kept.
    for (std::uint64_t i = 0; i < fonts.count; ++i) m.fonts.push_back(r.chars_at(fonts.offset + i * 24 + 8));
    const auto texts = r.table(0x60, 52, kLimit, sizeof(TextField));
    m.text_fields.reserve(texts.count);
    for (std::uint64_t i = 0; i < texts.count; ++i) {
        const std::uint64_t at = texts.offset + i * 52;
        TextField f;
        for (std::size_t k = 0; k < 4; ++k) f.box[k] = v.f32(at + k * 4);
        f.colour = v.u32(at + 16);
        f.font = v.i16(at + 20);
        // The file stores the height in twentieths: 240 gives 12.
        f.height = static_cast<float>(v.u16(at + 22)) / 20.0f;
        f.align = v.u8(at + 27);
        f.text = r.chars_at(at + 44);
        m.text_fields.push_back(std::move(f));
    }
    const auto buttons = r.table(0xA0, 20, kLimit, sizeof(Button));
    m.buttons.reserve(buttons.count);
    for (std::uint64_t i = 0; i < buttons.count; ++i) {
        const std::uint64_t at = buttons.offset + i * 20;
        Button b{v.u16(at), v.u16(at + 2), v.u16(at + 4), v.u16(at + 6), {}};
        const auto conditions = r.table(at + 12, 4, kLimit, sizeof(Condition));
        for (std::uint64_t k = 0; k < conditions.count; ++k)
            b.conditions.push_back({v.u16(conditions.offset + k * 4), v.u16(conditions.offset + k * 4 + 2)});
        m.buttons.push_back(std::move(b));
    }
    const auto actions = r.table(0xA8, 8, kLimit, sizeof(std::vector<std::uint8_t>));
    m.actions.reserve(actions.count);
    for (std::uint64_t i = 0; i < actions.count; ++i) {
        // The action code is copied as raw bytes and not interpreted here.
        const auto code = r.t.blob(r.t.list_at(actions.offset + i * 8));
        r.t.charge(code.size());
        m.actions.emplace_back(code.begin(), code.end());
    }
    const auto textures = r.table(0xB0, 16, kLimit, sizeof(Texture));
    m.textures.reserve(textures.count);
    for (std::uint64_t i = 0; i < textures.count; ++i) {
        const std::uint64_t at = textures.offset + i * 16;
        // Offset and length are stored as read; texture_set checks them against the data when a
        // set is asked for.
        m.textures.push_back({v.u32(at), v.u32(at + 4), v.u16(at + 8), v.u16(at + 10)});
    }
    const auto externals = r.table(0xB8, 24, kLimit, sizeof(External));
    m.externals.reserve(externals.count);
    for (std::uint64_t i = 0; i < externals.count; ++i) {
        const std::uint64_t at = externals.offset + i * 24;
        External e;
        for (std::size_t k = 0; k < 4; ++k) e.box[k] = v.f32(at + k * 4);
        e.name = r.chars_at(at + 16);
        m.externals.push_back(std::move(e));
    }
    // The texture offsets count from the start of the file, so all of it is kept. The copy also
    // frees the movie from the caller's buffer.
    m.data.assign(bytes.begin(), bytes.end());
    return m;
}

} // namespace kelv::race
