/*
 * Turns a binary course block into cells and shapes and answers the photo camera's questions about
 * them. parse checks counts and ranges before it sizes a vector, then copies the values out, so
 * the result keeps no view of the block. Cells refer to shapes by index, and the queries check
 * such an index again before using it. Point tests go through Shape::contains, headings through
 * bearing. move is the one query with memory: the caller's BorderTrack carries the touched ring,
 * edge or vertex from call to call, and slide does the arithmetic for first contact and later
 * steps alike.
 */
#include "game/race/photo/photo_course.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/race/photo/photo_shots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv::photo {
namespace {

// Checked before either table is measured or sized, so the cell table spans at most 4096 * 64 =
// 262144 bytes.
constexpr std::uint32_t kMostEntries = 4096;

[[noreturn]] void fail(const char* what) { throw torv::FormatError(what); }

// Whether count records of size bytes fit after offset.
bool fits(const torv::ByteView& in, std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // The product is taken in 64 bits: the largest caller passes a 32-bit count and a size of 8,
    // which cannot wrap.
    return in.has(offset, count * size);
}

// What the block's records may expand into: shared offsets can name the same bytes many times,
// so each kind is held to four times what the block could hold unshared.
struct Budget {
    std::uint64_t left;
    // Called before the matching resize, so a block that claims too much fails before memory is
    // reserved. Nothing is given back, since the sum runs over the whole block.
    void take(std::uint64_t n) {
        if (n > left) fail("photo location: bad counts");
        left -= n;
    }
};

Vec2 vec_at(const torv::ByteView& in, std::uint64_t offset) { return {in.f32(offset), in.f32(offset + 4)}; }

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// The cosine between two vectors, 0 when either has zero length.
float cosine(Vec2 a, Vec2 b) {
    const float la = length(a), lb = length(b);
    if (la == 0 || lb == 0) return 0;
    return dot(a, b) / (la * lb);
}

float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Zero counts as neither sign, so a line that merely touches an end point is no crossing.
bool opposite(float a, float b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Arc cosine as a quarter turn less the arc sine, in degrees: c = 1 gives 0, 0.5 gives 60, 0 gives
// 90. Rounding can lift c slightly above 1, where asin would return NaN, hence the min.
float hit_angle_of(float c) { return (1.5707964f - std::asin(std::min(c, 1.0f))) * 57.29578f; }

// Slides from h towards t along the edge a-b (vertex indices ia, ib); returns the leftover.
float slide(BorderTrack& track, Vec2 a, Vec2 b, std::int32_t ia, std::int32_t ib, Vec2 h, Vec2 t, float c) {
    const Vec2 r = sub(t, h);
    // The end lying more nearly in the direction of the remaining movement is the one to slide to;
    // a tie goes to b.
    const bool b_ahead = cosine(r, sub(b, h)) >= cosine(r, sub(a, h));
    const Vec2 ahead = b_ahead ? b : a;
    const Vec2 other = b_ahead ? a : b;
    const Vec2 along = sub(ahead, other);
    const float edge_length = length(along);
    Vec2 step{};
    if (edge_length != 0) {
        // Makes the step c times the remaining length. Edge (0,0)-(10,0), h (4,0), t (7,4): r is 5
        // long, c is 0.6, k is 0.3, so the step is (3,0) and the point lands on (7,0).
        const float k = c * length(r) / edge_length;
        step = {along.x * k, along.y * k};
    }
    track.pos = {h.x + step.x, h.y + step.y};
    track.state = 1;
    track.corner = -1;
    const Vec2 to_end = sub(ahead, h);
    const float step2 = dot(step, step);
    const float end2 = dot(to_end, to_end);
    // The step reaches or passes the vertex, so the point stops there. With the vertex 1 away and
    // a step of 3, the leftover is (9 - 1) / 9, about 0.89; it is taken from squared lengths. A
    // zero step that already stands on the vertex returns 0 instead of dividing by zero.
    if (end2 <= step2) {
        track.state = 2;
        track.pos = ahead;
        track.corner = b_ahead ? ib : ia;
        return step2 == 0 ? 0.0f : (step2 - end2) / step2;
    }
    return 0;
}

// The crossing of the lines through a-b and p-q, false for parallel lines.
bool line_cross(Vec2 a, Vec2 b, Vec2 p, Vec2 q, Vec2& out) {
    const bool edge_vertical = a.x == b.x;
    const bool move_vertical = p.x == q.x;
    if (edge_vertical && move_vertical) return false;
    // A vertical line has no slope, so its x is put into the other line, which cannot be vertical
    // here.
    if (edge_vertical || move_vertical) {
        const Vec2 v0 = edge_vertical ? p : a, v1 = edge_vertical ? q : b;
        const float x = edge_vertical ? a.x : p.x;
        out = {x, v0.y + (x - v0.x) * (v1.y - v0.y) / (v1.x - v0.x)};
        return true;
    }
    // Slope form for two lines that both have one. a (0,0), b (2,2), p (0,2), q (2,0) give slopes
    // -1 and 1 and the crossing (1,1).
    const float m1 = (q.y - p.y) / (q.x - p.x);
    const float m2 = (b.y - a.y) / (b.x - a.x);
    if (m1 == m2) return false;
    const float x = (a.y - p.y + m1 * p.x - m2 * a.x) / (m1 - m2);
    out = {x, p.y + m1 * (x - p.x)};
    return true;
}

// Even-odd test that counts the edges to the left of p. Each edge covers its lower y but not its
// upper one, so a vertex shared by two edges is not counted twice. In the square (0,0)-(4,4), a
// point on the left side is outside and one on the right side inside. An empty ring holds nothing.
bool ring_contains(const std::vector<Vec2>& ring, const Vec2& p) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2& a = ring[j == 0 ? n - 1 : j - 1];
        const Vec2& b = ring[j];
        if (a.y == b.y) continue;
        const Vec2& lo = a.y < b.y ? a : b;
        const Vec2& hi = a.y < b.y ? b : a;
        if (lo.y <= p.y && p.y < hi.y && (p.x - lo.x) * (hi.y - lo.y) - (p.y - lo.y) * (hi.x - lo.x) > 0)
            inside = !inside;
    }
    return inside;
}

} // namespace

// A ring drawn inside another cuts a hole, because a point in both flips twice. The order of a
// ring's vertices does not matter here.
bool Shape::contains(const Vec2& point) const {
    bool inside = false;
    for (const auto& ring : rings) inside ^= ring_contains(ring, point);
    return inside;
}

Vec2 Shape::middle(std::size_t ring) const {
    if (ring >= rings.size() || rings[ring].empty()) return {};
    // Summed in double so that long rings lose little to rounding.
    double x = 0, y = 0;
    for (const Vec2& v : rings[ring]) {
        x += v.x;
        y += v.y;
    }
    const double n = static_cast<double>(rings[ring].size());
    return {static_cast<float>(x / n), static_cast<float>(y / n)};
}

// Frees the track: no ring, edge or vertex is named, and hit_distance -1 stands for no contact.
// move also uses it to set a position before it looks for a crossing.
void BorderTrack::reset(const Vec2& p) {
    state = 0;
    pos = p;
    hit = 0;
    ring = edge = corner = -1;
    hit_distance = -1;
    hit_angle = 0;
}

PhotoCourse PhotoCourse::parse(std::span<const std::uint8_t> block) {
    const torv::ByteView in(block);
    // The size test comes first, so the memcmp and the fixed fields below, which end at 0x5C, stay
    // within the block.
    if (in.size() < 96 || std::memcmp(in.data(), "CRPM", 4) != 0) fail("photo location: no CRPM block");
    PhotoCourse out;
    out.map_offset = in.u32(0x14);
    const std::uint32_t cell_count = in.u32(0x18);
    const std::uint32_t cell_table = in.u32(0x1C);
    const std::uint32_t shape_count = in.u32(0x20);
    const std::uint32_t shape_table = in.u32(0x24);
    out.drag_min = vec_at(in, 0x28);
    out.drag_max = vec_at(in, 0x30);
    out.camera_start = vec_at(in, 0x38);
    out.car_pos = vec_at(in, 0x40);
    out.car_heading = in.f32(0x48);
    out.map_min = vec_at(in, 0x4C);
    out.map_max = vec_at(in, 0x54);
    if (cell_count > kMostEntries || shape_count > kMostEntries) fail("photo location: bad counts");
    if (!fits(in, cell_table, cell_count, 64) || !fits(in, shape_table, shape_count, 16) ||
        (out.map_offset != 0 && !in.has(out.map_offset, 4)))
        fail("photo location: bad offset");

    const std::uint64_t size = in.size();
    // One budget per kind, by its stored size: 4 bytes for a ring offset, 8 for a vertex or
    // target, 2 for a car shape. A block of 800 bytes allows 800 rings, 400 vertices, 400 targets
    // and 1600 car shapes.
    Budget rings{4 * (size / 4)}, vertices{4 * (size / 8)}, targets{4 * (size / 8)}, car_shapes{4 * (size / 2)};
    out.shapes.resize(shape_count);
    for (std::uint32_t i = 0; i < shape_count; ++i) {
        // Widened to 64 bits before adding, so an offset near the 32-bit limit cannot wrap back to
        // the front.
        const std::uint64_t record = shape_table + std::uint64_t{16} * i;
        const std::uint16_t ring_count = in.u16(record + 2);
        const std::uint32_t ring_table = in.u32(record + 4);
        if (!fits(in, ring_table, ring_count, 4)) fail("photo location: bad offset");
        rings.take(ring_count);
        Shape& shape = out.shapes[i];
        shape.rings.resize(ring_count);
        for (std::uint32_t r = 0; r < ring_count; ++r) {
            const std::uint32_t at = in.u32(ring_table + std::uint64_t{4} * r);
            // The vertex count itself must be readable before it can be used to measure the
            // vertices behind it.
            if (!in.has(at, 4)) fail("photo location: bad offset");
            const std::uint32_t n = in.u32(at);
            if (!fits(in, std::uint64_t{at} + 4, n, 8)) fail("photo location: bad offset");
            vertices.take(n);
            auto& ring = shape.rings[r];
            ring.resize(n);
            for (std::uint32_t v = 0; v < n; ++v) ring[v] = vec_at(in, std::uint64_t{at} + 4 + std::uint64_t{8} * v);
        }
    }
    out.cells.resize(cell_count);
    for (std::uint32_t i = 0; i < cell_count; ++i) {
        const std::uint64_t record = cell_table + std::uint64_t{64} * i;
        Cell& cell = out.cells[i];
        cell.flags = in.u8(record) & 1;
        const std::uint16_t shape = in.u16(record + 4);
        // Also rejects every cell when the block has no shapes.
        if (shape >= shape_count) fail("photo location: bad shape");
        cell.shape = shape;
        const std::uint16_t target_count = in.u16(record + 6);
        const std::uint32_t target_at = in.u32(record + 0x10);
        if (!fits(in, target_at, target_count, 8)) fail("photo location: bad offset");
        targets.take(target_count);
        cell.targets.resize(target_count);
        // target_count is 16 bits wide, so 8 * t cannot overflow before it is added to the 64-bit
        // offset.
        for (std::uint32_t t = 0; t < target_count; ++t) cell.targets[t] = vec_at(in, std::uint64_t{target_at} + 8 * t);
        const std::uint16_t car_count = in.u16(record + 8);
        const std::uint32_t car_at = in.u32(record + 0x14);
        if (!fits(in, car_at, car_count, 2)) fail("photo location: bad offset");
        car_shapes.take(car_count);
        cell.car_shapes.resize(car_count);
        for (std::uint32_t k = 0; k < car_count; ++k) cell.car_shapes[k] = in.u16(std::uint64_t{car_at} + 2 * k);
        cell.look = vec_at(in, record + 0x18);
        cell.extra_value = in.f32(record + 0x20);
        cell.eye_min = in.f32(record + 0x24);
        cell.eye_max = in.f32(record + 0x28);
    }
    return out;
}

// Cells are tried in table order, so an earlier cell wins where two overlap. The point is changed
// only when a spot matches.
std::int32_t PhotoCourse::cell_at(Vec2& point, float radius) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const bool has_shape = c.shape >= 0 && static_cast<std::size_t>(c.shape) < shapes.size();
        if (c.is_spot()) {
            // Only ring 0 gives the middle. A spot without a valid shape is measured from (0, 0).
            const Vec2 m = has_shape ? shapes[static_cast<std::size_t>(c.shape)].middle(0) : Vec2{};
            const float dx = m.x - point.x, dy = m.y - point.y;
            // Squared distances avoid a root; the strict comparison means a radius of 0 matches
            // nothing.
            if (dx * dx + dy * dy < radius * radius) {
                point = m;
                return static_cast<std::int32_t>(i);
            }
        } else if (has_shape && shapes[static_cast<std::size_t>(c.shape)].contains(point)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t PhotoCourse::car_shape_at(const Vec2& point, std::int32_t cell) const {
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return -1;
    for (const std::int32_t s : cells[static_cast<std::size_t>(cell)].car_shapes) {
        // An index out of range ends the search, so car shapes listed after it are not tried.
        if (s < 0 || static_cast<std::size_t>(s) >= shapes.size()) return -1;
        if (shapes[static_cast<std::size_t>(s)].contains(point)) return s;
    }
    return -1;
}

// Starts from the widest range, -360 to 720, and lets each target narrow it on both sides of the
// centre. Without targets, or with a cell out of range, the defaults come back. low and high may
// lie outside 0..360, so that low, centre and high stay in rising order.
HeadingRange PhotoCourse::limits(std::int32_t cell, const Vec2& eye) const {
    HeadingRange out;
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return out;
    const Cell& c = cells[static_cast<std::size_t>(cell)];
    // An eye on the look point has no direction to it, so the centre is fixed at 90.
    out.centre = (c.look.x == eye.x && c.look.y == eye.y) ? 90.0f : bearing(eye, c.look);
    for (const Vec2& t : c.targets) {
        const float a = bearing(eye, t);
        // Each target gives one angle at or below the centre and one at or above it. Centre 90
        // with targets at 30 and 200: the first gives 30 and 390, the second -160 and 200, leaving
        // 30 to 200.
        const float low = out.centre < a ? a - 360 : a;
        const float high = a < out.centre ? a + 360 : a;
        if (low > out.low) out.low = low;
        if (high < out.high) out.high = high;
    }
    return out;
}

HeadingRange PhotoCourse::spot_heading(std::int32_t cell) const {
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return {};
    const std::int32_t s = cells[static_cast<std::size_t>(cell)].shape;
    const Vec2 m = s >= 0 && static_cast<std::size_t>(s) < shapes.size() ? shapes[static_cast<std::size_t>(s)].middle(0)
                                                                          : Vec2{};
    return limits(cell, m);
}

// In state 0 the move is tested against the border for a first contact; in the other states it
// continues along the ring stored in the track. That track must stay with the same cell, since its
// indices mean nothing in another shape.
Vec2 PhotoCourse::move(std::int32_t cell, const Vec2& from, const Vec2& to, BorderTrack& track) const {
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return track.pos;
    // Keeps NaN and infinity out of the track, where they would persist into later calls.
    if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) || !std::isfinite(to.y))
        return track.pos;
    const std::int32_t s = cells[static_cast<std::size_t>(cell)].shape;
    // Stands in for an invalid shape index: it has no rings and contains nothing, so the code
    // below needs no null checks.
    static const Shape kNone;
    const Shape& shape = s >= 0 && static_cast<std::size_t>(s) < shapes.size() ? shapes[static_cast<std::size_t>(s)] : kNone;

    if (track.state == 0) {
        const bool inside = shape.contains(to);
        // Assumes the move succeeds; a crossing found below overwrites the position through slide.
        track.reset(to);
        const Vec2 d = sub(to, from);
        const float move_length = length(d);
        const float min_x = std::min(from.x, to.x), max_x = std::max(from.x, to.x);
        const float min_y = std::min(from.y, to.y), max_y = std::max(from.y, to.y);
        bool taken = false;
        float nearest = 0;
        for (std::size_t r = 0; r < shape.rings.size(); ++r) {
            const auto& ring = shape.rings[r];
            const std::size_t n = ring.size();
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t ia = j == 0 ? n - 1 : j - 1;
                const Vec2 a = ring[ia], b = ring[j];
                // Cheap rejection of edges that lie wholly to one side of the movement's bounding
                // box.
                if ((a.x < min_x && b.x < min_x) || (a.x > max_x && b.x > max_x) || (a.y < min_y && b.y < min_y) ||
                    (a.y > max_y && b.y > max_y))
                    continue;
                const Vec2 e = sub(b, a);
                // The segments cross only if the edge's ends lie on opposite sides of the movement
                // and the movement's ends on opposite sides of the edge.
                if (!opposite(cross(d, sub(a, from)), cross(d, sub(b, from))) ||
                    !opposite(cross(e, sub(from, a)), cross(e, sub(to, a))))
                    continue;
                Vec2 h;
                if (!line_cross(a, b, from, to, h)) continue;
                const float dist = length(sub(h, from));
                const float edge_length = length(e);
                // Keeps the crossing nearest to from; at equal distance the later edge wins. The
                // zero lengths are excluded because both divide below.
                if ((taken && dist > nearest) || edge_length == 0 || move_length == 0) continue;
                taken = true;
                nearest = dist;
                const float c = std::fabs(dot(e, d)) / (edge_length * move_length);
                // The leftover is dropped on first contact. The fields slide leaves alone, ring,
                // edge and the hit values, are filled in after it.
                slide(track, a, b, static_cast<std::int32_t>(ia), static_cast<std::int32_t>(j), h, to, c);
                track.ring = static_cast<std::int32_t>(r);
                track.edge = static_cast<std::int32_t>(j);
                track.hit = 1;
                track.hit_distance = dist;
                track.hit_angle = hit_angle_of(c);
            }
        }
        // With neither a crossing nor an end inside the shape, the point goes back to from and the
        // track stays free.
        if (taken || inside) return track.pos;
        track.reset(from);
        return from;
    }

    const bool ring_ok = track.ring >= 0 && static_cast<std::size_t>(track.ring) < shape.rings.size();
    const auto* ring = ring_ok ? &shape.rings[static_cast<std::size_t>(track.ring)] : nullptr;
    const auto n = ring ? static_cast<std::int32_t>(ring->size()) : 0;
    // A track whose ring, edge or corner no longer names a vertex of the shape counts as lost.
    const bool edge_ok = track.state == 2 ? track.corner >= 0 && track.corner < n : track.edge < n;
    // A lost track is freed once the target lies inside the shape; until then the position stays
    // where it was.
    if (!ring || n == 0 || !edge_ok) {
        if (shape.contains(to)) {
            track.reset(to);
            return to;
        }
        return track.pos;
    }
    const Vec2 call = sub(to, from);
    Vec2 pass_from = from, pass_to = to;
    // Each pass follows one edge; one that reaches a vertex hands its leftover to the next.
    // Whatever remains after four passes is dropped.
    for (int pass = 0; pass < 4; ++pass) {
        const bool inside = shape.contains(pass_to);
        if (track.state == 2) {
            const std::int32_t k = track.corner;
            const Vec2 v = (*ring)[static_cast<std::size_t>(k)];
            const Vec2 p = (*ring)[static_cast<std::size_t>(k == 0 ? n - 1 : k - 1)];
            const std::int32_t next = k + 1 < n ? k + 1 : 0;
            const Vec2 w = sub(pass_to, v);
            // At a vertex, edge k leads back to the previous vertex and edge next to the following
            // one. The movement takes the edge it points along more closely, k on a tie.
            track.edge = cosine(w, sub(p, v)) < cosine(w, sub((*ring)[static_cast<std::size_t>(next)], v)) ? next : k;
        } else if (track.state != 1) {
            return track.pos;
        }
        const std::int32_t ia = track.edge <= 0 ? n - 1 : track.edge - 1;
        const std::int32_t ib = std::max(track.edge, 0);
        const Vec2 a = (*ring)[static_cast<std::size_t>(ia)], b = (*ring)[static_cast<std::size_t>(ib)];
        float leftover = 0;
        // Side test of the target against the edge from a to b: a (0,0), b (4,0), target (2,-1)
        // gives 4, so it has left the edge. It becomes free if inside the shape, otherwise the
        // track stays put. Unlike contains, this depends on the order of the ring's vertices.
        if ((pass_to.x - a.x) * (b.y - pass_to.y) - (pass_to.y - a.y) * (b.x - pass_to.x) > 0) {
            if (inside) track.reset(pass_to);
        } else {
            const Vec2 e = sub(b, a), d = sub(pass_to, pass_from);
            const float le = length(e), ld = length(d);
            if (le != 0 && ld != 0) {
                const float c = std::fabs(dot(e, d)) / (le * ld);
                // A movement steeper than about 72.5 degrees to the edge does not slide.
                if (c >= 0.3f) {
                    // The first pass starts at the caller's from, not at track.pos, so a continued
                    // slide needs the last returned point as from to stay on the edge.
                    leftover = slide(track, a, b, ia, ib, pass_from, pass_to, c);
                    track.hit = 1;
                    track.hit_distance = 0;
                    track.hit_angle = hit_angle_of(c);
                }
            }
        }
        // Written as a negation so that a NaN leftover also ends the loop.
        if (!(leftover > 0)) return track.pos;
        pass_from = track.pos;
        pass_to = {track.pos.x + call.x * leftover, track.pos.y + call.y * leftover};
    }
    return track.pos;
}

float angle_deg(float x, float y) {
    if (x == 0 && y == 0) return 0;
    // atan2 gives negative angles for negative y: (0, -1) is -90 and becomes 270.
    float a = std::atan2(y, x) * (180.0f / 3.1415927f);
    if (a < 0) a += 360;
    return a;
}

// The qualified name is needed; a plain wrap360 here would call itself.
float wrap360(float a) { return race::photo::wrap360(a); }

float turn_deg(float a, float b) { return race::photo::difference(a, b); }

// Headings run a quarter turn ahead of angle_deg: before the wrap, +x gives 90, +y gives 180 and
// -y gives 360.
float bearing(const Vec2& p, const Vec2& q) { return wrap360(angle_deg(q.x - p.x, q.y - p.y) + 90); }

} // namespace kelv::photo
