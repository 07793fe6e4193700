#include "engine/course/road.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace torv::course {

namespace {

void check_table(const ByteView& view, std::uint64_t offset, std::uint64_t count, std::uint64_t record, const char* name) {
    if (!view.has(offset, count * record)) throw FormatError(std::string("VXRW: ") + name + " table out of range");
}

Vec3 rdv(const ByteView& view, std::uint64_t at) {
    view.need(at, 12);
    return {view.f32(at), view.f32(at + 4), view.f32(at + 8)};
}

// What the block lets the parse allocate in all, counted down as tables are read.
struct Budget {
    std::uint64_t records = 0;  // vertex and triangle records of all segments
    std::uint64_t words = 0;    // checkpoint words and lists of all segments
};

// `walls`: the wall point count when the grid's items are wall points (the wall grid); none
// when each item is a triangle of its segment.
RoadGrid read_grid(const ByteView& view, std::uint64_t g, const std::vector<RoadSegment>& segments,
                   std::optional<std::uint64_t> walls) {
    RoadGrid grid;
    if (g == 0 || !view.has(g, 8)) return grid;
    const std::uint32_t table = view.u32(g);
    const std::int16_t nx = view.i16(g + 4);
    const std::int16_t nz = view.i16(g + 6);
    if (nx < 2 || nz < 2) return grid;
    check_table(view, g + 8, static_cast<std::uint64_t>(nx) + static_cast<std::uint64_t>(nz), 4, "grid breakpoint");
    grid.xs.reserve(static_cast<std::size_t>(nx));
    grid.zs.reserve(static_cast<std::size_t>(nz));
    for (std::int64_t i = 0; i < nx; ++i) grid.xs.push_back(view.f32(g + 8 + 4 * static_cast<std::uint64_t>(i)));
    for (std::int64_t i = 0; i < nz; ++i) grid.zs.push_back(view.f32(g + 8 + 4 * static_cast<std::uint64_t>(nx + i)));
    const std::uint64_t cells = static_cast<std::uint64_t>(nx - 1) * static_cast<std::uint64_t>(nz - 1);
    check_table(view, table, cells, 4, "grid cell");

    // Cells may share group lists, so a small block could name billions of references.
    const std::uint64_t budget = kRoadWordsPer2Bytes * (view.size() / 2);
    grid.cell_refs.reserve(cells + 1);
    grid.cell_groups.reserve(cells + 1);
    for (std::uint64_t i = 0; i < cells; ++i) {
        grid.cell_refs.push_back(static_cast<std::uint32_t>(grid.refs.size()));
        grid.cell_groups.push_back(static_cast<std::uint32_t>(grid.groups.size()));
        std::uint64_t at = view.u32(table + 4 * i);
        for (std::uint32_t group = 0; group < kRoadMaxGroupsPerCell; ++group) {
            const std::uint16_t n = view.u16(at);
            if (n == 0) break;
            const std::uint16_t s = view.u16(at + 2);
            if (s >= segments.size()) throw FormatError("VXRW: grid segment out of range");
            if (grid.refs.size() + n > budget) throw FormatError("VXRW: grid reference budget spent");
            view.need(at + 4, 2 * std::uint64_t{n});
            const std::uint32_t first = static_cast<std::uint32_t>(grid.refs.size());
            grid.groups.push_back({s, first, first + n});
            const std::uint64_t items = walls ? *walls : segments[s].triangles.size();
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint16_t t = view.u16(at + 4 + 2 * k);
                if (t >= items) throw FormatError("VXRW: grid reference out of range");
                grid.refs.push_back({s, t});
            }
            at += 4 + 2 * std::uint64_t{n};
        }
    }
    grid.cell_refs.push_back(static_cast<std::uint32_t>(grid.refs.size()));
    grid.cell_groups.push_back(static_cast<std::uint32_t>(grid.groups.size()));
    return grid;
}

RoadGrid read_grid_or_empty(const ByteView& view, std::uint64_t g, const std::vector<RoadSegment>& segments,
                            std::optional<std::uint64_t> walls) {
    try {
        return read_grid(view, g, segments, walls);
    } catch (const FormatError&) {
        return {};
    }
}

RoadSegment read_segment(const ByteView& view, std::uint64_t s, std::uint64_t k, std::uint64_t segment_count, Budget& budget) {
    const std::uint64_t at = s + 64 * k;
    RoadSegment seg;
    const std::uint16_t vertex_count = view.u16(at);
    const std::uint16_t triangle_count = view.u16(at + 2);
    const std::uint32_t vertex_table = view.u32(at + 4);
    const std::uint32_t triangle_table = view.u32(at + 8);
    const std::uint32_t list = view.u32(at + 16);
    seg.checkpoint_count = view.u16(at + 20);
    seg.link_count = view.u16(at + 22);
    seg.link_a = view.u16(at + 24);
    seg.link_b = view.u16(at + 26);

    check_table(view, vertex_table, vertex_count, 16, "vertex");
    check_table(view, triangle_table, triangle_count, 16, "triangle");
    // Segments may share tables; past the block's budget the tables count as out of range.
    if (vertex_count > budget.records) throw FormatError("VXRW: vertex table out of range");
    budget.records -= vertex_count;
    if (triangle_count > budget.records) throw FormatError("VXRW: triangle table out of range");
    budget.records -= triangle_count;

    seg.vertices.reserve(vertex_count);
    seg.vertex_words.reserve(vertex_count);
    for (std::uint64_t i = 0; i < vertex_count; ++i) {
        const std::uint64_t v = vertex_table + 16 * i;
        seg.vertices.push_back(rdv(view, v));
        seg.vertex_words.push_back(view.u32(v + 12));
    }

    const std::uint32_t links = std::min<std::uint32_t>(seg.link_count, kRoadMaxLinks);
    for (std::uint64_t i = 0; i < links; ++i) {
        const std::uint16_t link = view.u16(at + 24 + 2 * i);
        if (link < segment_count) seg.links.push_back(link);
    }

    seg.triangles.reserve(triangle_count);
    for (std::uint64_t i = 0; i < triangle_count; ++i) {
        const std::uint64_t t = triangle_table + 16 * i;
        RoadTriangle tri;
        tri.i0 = view.u16(t);
        tri.i1 = view.u16(t + 2);
        tri.i2 = view.u16(t + 4);
        tri.surface = view.u32(t + 8);
        tri.flags = view.u32(t + 12);
        tri.surface16 = static_cast<std::uint16_t>(tri.surface);
        tri.flags16 = static_cast<std::uint16_t>(tri.flags);
        if (tri.i0 >= vertex_count || tri.i1 >= vertex_count || tri.i2 >= vertex_count)
            throw FormatError("VXRW: triangle index out of range");
        seg.triangles.push_back(tri);
    }

    if (list != 0) {
        const std::uint64_t end = k + 1 < segment_count ? view.u32(at + 64 + 4) : std::uint64_t{list} + 16;
        if (list < end && end <= view.size()) {
            const std::uint64_t words = (end - list) / 2;
            if (words <= budget.words) {
                budget.words -= words;
                seg.checkpoint_words.reserve(words);
                for (std::uint64_t i = 0; i < words; ++i) seg.checkpoint_words.push_back(view.u16(list + 2 * i));
            }
        }
        if (view.has(list, 2 * std::uint64_t{seg.checkpoint_count}) && seg.checkpoint_count <= budget.words) {
            budget.words -= seg.checkpoint_count;
            seg.checkpoints.reserve(seg.checkpoint_count);
            for (std::uint64_t i = 0; i < seg.checkpoint_count; ++i) seg.checkpoints.push_back(view.u16(list + 2 * i));
        }
    }

    if (!seg.vertices.empty()) {
        seg.min = seg.max = seg.vertices.front();
        for (const Vec3& v : seg.vertices) {
            seg.min = {std::min(seg.min.x, v.x), std::min(seg.min.y, v.y), std::min(seg.min.z, v.z)};
            seg.max = {std::max(seg.max.x, v.x), std::max(seg.max.y, v.y), std::max(seg.max.z, v.z)};
        }
    }
    return seg;
}

std::vector<std::vector<Vec3>> wall_polylines(const std::vector<WallPoint>& points) {
    std::vector<std::vector<Vec3>> walls;
    const std::uint64_t count = points.size();
    std::uint64_t i = 0;
    while (i < count) {
        std::uint64_t n = points[i].run & 0xFFFFu;
        if (n == 0 || i + n > count) n = count - i;
        std::vector<Vec3> line;
        line.reserve(n);
        for (std::uint64_t k = i; k < i + n; ++k) line.push_back(points[k].position);
        walls.push_back(std::move(line));
        i += n;
    }
    return walls;
}

// The cell table entries of a grid that fall inside the slot table's 128 bytes, found directly
// rather than by walking a table of up to a billion entries.
void mark_cell_entries(std::uint32_t& mask, std::uint64_t p, std::uint64_t t, std::uint64_t count) {
    if (count == 0) return;
    for (std::uint64_t k = 0; k < 32; ++k) {
        const std::uint64_t f = p + 4 * k;
        if (f < t || (f - t) % 4 != 0) continue;
        if ((f - t) / 4 < count) mask |= std::uint32_t{1} << k;
    }
}

void pointer_mask(Road& road, const ByteView& view, std::uint64_t s) {
    const std::uint64_t p = view.u32(44);
    std::uint32_t mask = 0;
    const auto mark = [&](std::uint64_t f) {
        if (f >= p && f < p + 128 && (f - p) % 4 == 0) mask |= std::uint32_t{1} << ((f - p) / 4);
    };
    for (std::uint64_t f : {36, 44, 52, 60, 68, 72, 76}) mark(f);
    if (view.u32(80) != 0) mark(84);
    if (view.u32(88) != 0) mark(92);
    for (std::uint64_t k = 0; k < road.segments.size(); ++k) {
        mark(s + 64 * k + 4);
        mark(s + 64 * k + 8);
        mark(s + 64 * k + 16);
    }
    for (std::uint64_t header : {72, 76}) {
        const std::uint64_t g = view.u32(header);
        if (!view.has(g, 8)) continue;
        mark(g);
        const std::int16_t nx = view.i16(g + 4);
        const std::int16_t nz = view.i16(g + 6);
        if (nx > 1 && nz > 1) {
            const std::uint64_t cells = static_cast<std::uint64_t>((nz - 1) & 0xFFFF) * static_cast<std::uint64_t>((nx - 1) & 0xFFFF);
            mark_cell_entries(mask, p, view.u32(g), cells);
        }
    }
    road.slot_pointer_mask = mask;
}

} // namespace

Road Road::parse(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (view.size() < kRoadHeaderBytes || !has_magic(bytes, "VXRW")) throw FormatError("VXRW: bad header");

    Road road;
    road.head_int = view.i32(20);
    road.head_real = view.f32(24);

    const std::uint64_t marker_table = view.u32(36), marker_count = view.u16(34);
    check_table(view, marker_table, marker_count, 8, "marker");
    road.markers.reserve(marker_count);
    for (std::uint64_t i = 0; i < marker_count; ++i)
        road.markers.push_back({view.u32(marker_table + 8 * i), view.f32(marker_table + 8 * i + 4)});

    const std::uint64_t slot_table = view.u32(44), slot_count = view.u32(40);
    check_table(view, slot_table, slot_count, 16, "grid");
    road.grid_slots.reserve(slot_count);
    for (std::uint64_t i = 0; i < slot_count; ++i)
        road.grid_slots.push_back({rdv(view, slot_table + 16 * i), view.f32(slot_table + 16 * i + 12)});

    const std::uint64_t s = view.u32(52), segment_count = view.u32(48);
    const std::uint64_t wall_table = view.u32(60), wall_count = view.u32(56);
    check_table(view, s, segment_count, 64, "segment");
    check_table(view, wall_table, wall_count, 16, "wall point");

    Budget budget{kRoadRecordsPer16Bytes * (view.size() / 16), kRoadWordsPer2Bytes * (view.size() / 2)};
    road.segments.reserve(segment_count);
    for (std::uint64_t k = 0; k < segment_count; ++k) road.segments.push_back(read_segment(view, s, k, segment_count, budget));

    road.wall_points.reserve(wall_count);
    for (std::uint64_t i = 0; i < wall_count; ++i)
        road.wall_points.push_back({rdv(view, wall_table + 16 * i), view.u32(wall_table + 16 * i + 12)});
    road.walls = wall_polylines(road.wall_points);

    road.head_real2 = view.f32(28);
    road.closed = view.u16(32);

    road.grid = read_grid_or_empty(view, view.u32(72), road.segments, std::nullopt);
    road.second_grid = read_grid_or_empty(view, view.u32(76), road.segments, road.wall_points.size());

    if (s >= 42) {
        const std::uint16_t count = view.u16(s - 42);
        road.lead_words.reserve(count);
        for (std::uint64_t j = 0; j < count && view.has(s - 40 + 2 * j, 2); ++j) road.lead_words.push_back(view.u16(s - 40 + 2 * j));
    }

    road.base = view.u32(4);
    for (std::uint64_t k = 0; k < 32; ++k)
        if (view.has(slot_table + 4 * k, 4)) road.slot_words[k] = view.u32(slot_table + 4 * k);
    pointer_mask(road, view, s);

    const std::uint64_t checkpoint_table = view.u32(68), checkpoint_count = view.u32(64);
    check_table(view, checkpoint_table, checkpoint_count, 32, "checkpoint");
    road.checkpoints.reserve(checkpoint_count);
    for (std::uint64_t i = 0; i < checkpoint_count; ++i) {
        const std::uint64_t at = checkpoint_table + 32 * i;
        road.checkpoints.push_back({view.f32(at), view.f32(at + 4), view.f32(at + 8), view.f32(at + 12), view.f32(at + 16),
                                    view.f32(at + 20), view.f32(at + 24), view.f32(at + 28)});
    }
    return road;
}

std::uint64_t Road::triangle_count() const {
    std::uint64_t total = 0;
    for (const RoadSegment& seg : segments) total += seg.triangles.size();
    return total;
}

std::optional<float> Road::height_at(float x, float z, float ceiling, std::uint32_t* flags) const {
    std::optional<float> result;
    for (const RoadSegment& seg : segments) {
        if (!(seg.min.x <= x && x <= seg.max.x && seg.min.z <= z && z <= seg.max.z)) continue;
        for (const RoadTriangle& t : seg.triangles) {
            const Vec3& p0 = seg.vertices[t.i0];
            const Vec3& p1 = seg.vertices[t.i1];
            const Vec3& p2 = seg.vertices[t.i2];
            const float det = (p1.z - p2.z) * (p0.x - p2.x) + (p2.x - p1.x) * (p0.z - p2.z);
            if (std::fabs(det) < 1e-12f) continue;
            // Written so that a weight that is not a number (such coordinates) counts as outside;
            // most triangles fail on the first weight.
            const float a = ((p1.z - p2.z) * (x - p2.x) + (z - p2.z) * (p2.x - p1.x)) / det;
            if (!(a >= -1e-5f)) continue;
            const float b = ((p2.z - p0.z) * (x - p2.x) + (z - p2.z) * (p0.x - p2.x)) / det;
            const float c = (1.0f - a) - b;
            if (!(b >= -1e-5f && c >= -1e-5f)) continue;
            const float h = a * p0.y + b * p1.y + c * p2.y;
            if (!(h <= ceiling)) continue;
            if (result && !(h > *result)) continue;
            result = h;
            if (flags != nullptr) *flags = t.flags;
        }
    }
    return result;
}

std::vector<Vec3> Road::centre_line() const {
    std::vector<const Checkpoint*> order;
    order.reserve(checkpoints.size());
    for (const Checkpoint& c : checkpoints) order.push_back(&c);
    // Distances that are not numbers sort last, keeping the ordering strict and weak.
    std::sort(order.begin(), order.end(), [](const Checkpoint* a, const Checkpoint* b) {
        if (std::isnan(a->distance)) return false;
        if (std::isnan(b->distance)) return true;
        return a->distance < b->distance;
    });
    std::vector<Vec3> line;
    line.reserve(order.size());
    for (const Checkpoint* c : order) {
        const float mx = (c->ax + c->bx) * 0.5f;
        const float mz = (c->az + c->bz) * 0.5f;
        line.push_back({mx, height_at(mx, mz, 1e30f).value_or(0.0f), mz});
    }
    return line;
}

} // namespace torv::course
