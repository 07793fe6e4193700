/*
 * Builds course data as byte buffers and tracks offsets as each buffer grows. The road makers fill
 * a Vxrw in memory, geometry first, then gates, walls and grids that refer to it by number;
 * Vxrw::bytes turns the finished road into a block. The writers share one method: zeroed room is
 * reserved for a header or table, the data is appended, and the place of each piece is patched
 * into that room. Grid cells hold positions in the segments' triangle lists, so changes to those
 * lists have to come before the grid is made.
 */
#include "tests/support/engine_course_files.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace kelv::test {

namespace {

// Appends zero bytes up to a multiple of 4 and returns the new size, which callers use as the
// offset of what they write next: 97 becomes 100, 96 stays 96.
std::size_t pad4(CourseBytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
    return out.size();
}

// The put functions append by writing at the current end, so they rely on the setters growing the
// buffer.
void put32(CourseBytes& out, std::uint32_t v) { set_u32(out, out.size(), v); }
void put16(CourseBytes& out, std::uint16_t v) { set_u16(out, out.size(), v); }
void putf(CourseBytes& out, float v) { set_f32(out, out.size(), v); }

// Returns the grid's offset, or 0 when it has no cells; 0 can stand for "none" because a block's
// header occupies the start of the buffer.
std::size_t write_grid(CourseBytes& out, const Vxrw::Grid& grid) {
    if (grid.cells.empty()) return 0;
    const std::size_t g = pad4(out);
    out.resize(g + 8, 0);
    set_u16(out, g + 4, static_cast<std::uint16_t>(grid.xs.size()));
    set_u16(out, g + 6, static_cast<std::uint16_t>(grid.zs.size()));
    for (float x : grid.xs) putf(out, x);
    for (float z : grid.zs) putf(out, z);
    const std::size_t table = out.size();
    // The cell table follows both breakpoint lists, so its place is known only now: 5 xs and 2 zs
    // put it at g + 8 + 28 = g + 36.
    set_u32(out, g, static_cast<std::uint32_t>(table));
    out.resize(table + 4 * grid.cells.size(), 0);
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        // A cell's list starts wherever the last one ended. The lists are made of 16-bit words, so
        // they get no padding to 4 between them.
        set_u32(out, table + 4 * i, static_cast<std::uint32_t>(out.size()));
        // A group is its triangle count, its segment and the triangle numbers. A count of 0 ends
        // the list, so a group needs at least one triangle.
        for (const Vxrw::Group& group : grid.cells[i]) {
            put16(out, static_cast<std::uint16_t>(group.triangles.size()));
            put16(out, group.segment);
            for (std::uint16_t t : group.triangles) put16(out, t);
        }
        // The end mark stands where the next group's count would be; a cell without groups is this
        // word alone.
        put16(out, 0);
    }
    return g;
}

} // namespace

// Counts go into the header first, and each offset is patched in once its table's start is known.
// Places are kept as offsets rather than pointers, so they stay valid when the growing buffer
// moves in memory.
CourseBytes Vxrw::bytes(Layout* layout) const {
    Layout l;
    CourseBytes out = bytes_of("VXRW");
    out.resize(96, 0);
    set_u32(out, 4, base);
    set_u32(out, 20, static_cast<std::uint32_t>(head_int));
    set_f32(out, 24, head_real);
    set_f32(out, 28, head_real2);
    set_u16(out, 32, closed);
    set_u16(out, 34, static_cast<std::uint16_t>(markers.size()));
    set_u32(out, 40, static_cast<std::uint32_t>(grid_slots.size()));
    set_u32(out, 48, static_cast<std::uint32_t>(segments.size()));
    set_u32(out, 56, static_cast<std::uint32_t>(wall_points.size()));
    set_u32(out, 64, static_cast<std::uint32_t>(checkpoints.size()));
    // These four words fill bytes 80 to 95, the end of the 96-byte header; the markers start right
    // behind them.
    for (std::size_t i = 0; i < counts_80.size(); ++i) set_u32(out, 80 + 4 * i, counts_80[i]);

    l.markers = out.size();
    set_u32(out, 36, static_cast<std::uint32_t>(l.markers));
    for (const auto& [code, distance] : markers) {
        put32(out, code);
        putf(out, distance);
    }
    l.grid_slots = out.size();
    set_u32(out, 44, static_cast<std::uint32_t>(l.grid_slots));
    for (const auto& slot : grid_slots)
        for (float f : slot) putf(out, f);
    if (!lead_words.empty()) {
        // 42 bytes before the segment table: the count, then 20 values.
        const std::size_t at = pad4(out) + 2;
        out.resize(at + 42, 0);
        // The full count is written even above 20, though only the first 20 values are stored.
        set_u16(out, at, static_cast<std::uint16_t>(lead_words.size()));
        for (std::size_t j = 0; j < lead_words.size() && j < 20; ++j) set_u16(out, at + 2 + 2 * j, lead_words[j]);
    }
    l.segments = pad4(out);
    set_u32(out, 52, static_cast<std::uint32_t>(l.segments));
    // Room for all the 64-byte records is taken before any vertex is written, since the records
    // form one unbroken array and the segments' own data comes after it.
    out.resize(l.segments + 64 * segments.size(), 0);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        const std::size_t rec = l.segments + 64 * k;
        set_u16(out, rec, static_cast<std::uint16_t>(seg.vertices.size()));
        set_u16(out, rec + 2, static_cast<std::uint16_t>(seg.triangles.size()));
        set_u16(out, rec + 20, static_cast<std::uint16_t>(seg.checkpoint_list.size()));
        set_u16(out, rec + 22, static_cast<std::uint16_t>(seg.link_count >= 0 ? seg.link_count : static_cast<std::int32_t>(seg.links.size())));
        // Twenty 16-bit links from byte 24 end exactly at byte 64; one more would land in the next
        // segment's record.
        for (std::size_t j = 0; j < seg.links.size() && j < 20; ++j) set_u16(out, rec + 24 + 2 * j, seg.links[j]);
        // The previous segment's checkpoint list may have an odd number of 16-bit entries, so the
        // end has to be aligned again. Vertices and triangles take 16 bytes each, so the triangle
        // table needs no padding.
        const std::size_t vertices = pad4(out);
        set_u32(out, rec + 4, static_cast<std::uint32_t>(vertices));
        for (const Vertex& v : seg.vertices) {
            putf(out, v.x);
            putf(out, v.y);
            putf(out, v.z);
            put32(out, v.word);
        }
        const std::size_t triangles = out.size();
        set_u32(out, rec + 8, static_cast<std::uint32_t>(triangles));
        for (const Triangle& t : seg.triangles) {
            put16(out, t.i0);
            put16(out, t.i1);
            put16(out, t.i2);
            put16(out, 0);
            put32(out, t.surface);
            put32(out, t.flags);
        }
        // Stays 0 for an empty list, matching the zero already in the record.
        std::size_t list = 0;
        if (!seg.checkpoint_list.empty()) {
            list = out.size();
            set_u32(out, rec + 16, static_cast<std::uint32_t>(list));
            for (std::uint16_t c : seg.checkpoint_list) put16(out, c);
        }
        // One entry is added per segment, even for an empty checkpoint list, so the three layout
        // lists can be indexed by segment number.
        l.vertex_tables.push_back(vertices);
        l.triangle_tables.push_back(triangles);
        l.checkpoint_lists.push_back(list);
    }
    l.wall_points = pad4(out);
    set_u32(out, 60, static_cast<std::uint32_t>(l.wall_points));
    for (const auto& [p, run] : wall_points) {
        for (float f : p) putf(out, f);
        put32(out, run);
    }
    l.checkpoints = out.size();
    set_u32(out, 68, static_cast<std::uint32_t>(l.checkpoints));
    for (const auto& c : checkpoints)
        for (float f : c) putf(out, f);
    // With no cells the result is 0, and that 0 goes into the header as the grid's offset.
    l.grid = write_grid(out, grid);
    set_u32(out, 72, static_cast<std::uint32_t>(l.grid));
    l.second_grid = write_grid(out, second_grid);
    set_u32(out, 76, static_cast<std::uint32_t>(l.second_grid));
    pad4(out);
    if (layout != nullptr) *layout = std::move(l);
    return out;
}

Vxrw flat_vxrw(int columns, int rows, float size, int segment_count, float x0, float z0, float slope_x, float slope_z,
               float base_height) {
    // More segments than columns would leave some strip without a column, and the split below
    // divides by the segment count.
    if (columns < 1 || rows < 1 || segment_count < 1 || segment_count > columns) throw std::runtime_error("flat_vxrw: bad shape");
    Vxrw road;
    std::uint32_t flags = 0;
    const auto height = [&](float x, float z) { return slope_x * x + slope_z * z + base_height; };
    for (int s = 0; s < segment_count; ++s) {
        // Integer division spreads the columns without gaps or overlaps: 10 columns in 3 segments
        // give 0 to 3, 3 to 6 and 6 to 10. Neighbouring strips each hold their own copy of the
        // vertices on the shared border.
        const int c0 = columns * s / segment_count, c1 = columns * (s + 1) / segment_count;
        Vxrw::Segment seg;
        // Counted in vertices, one more than the strip's columns; it is the row stride of the
        // vertex numbers below.
        const int width = c1 - c0 + 1;
        for (int r = 0; r <= rows; ++r)
            for (int c = c0; c <= c1; ++c) {
                const float x = x0 + size * static_cast<float>(c), z = z0 + size * static_cast<float>(r);
                seg.vertices.push_back({x, height(x, z), z, 0});
            }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < c1 - c0; ++c) {
                const auto v = [&](int rr, int cc) { return static_cast<std::uint16_t>(rr * width + cc); };
                // Both triangles are wound so that (second - first) x (third - first) points up.
                // Squares go row by row with two triangles each, an order gridded_road relies on
                // to work out triangle numbers.
                seg.triangles.push_back({v(r, c), v(r + 1, c), v(r, c + 1), 0, flags++});
                seg.triangles.push_back({v(r, c + 1), v(r + 1, c), v(r + 1, c + 1), 0, flags++});
            }
        if (s > 0) seg.links.push_back(static_cast<std::uint16_t>(s - 1));
        if (s + 1 < segment_count) seg.links.push_back(static_cast<std::uint16_t>(s + 1));
        road.segments.push_back(std::move(seg));
    }
    return road;
}

Vxrw strip_vxrw(int segments, float depth, float height, int start) {
    Vxrw v;
    for (int s = 0; s < segments; ++s) {
        const float x0 = 10.0f * static_cast<float>(s);
        Vxrw::Segment seg;
        // Vertices 0 and 1 are the strip's start at z 0 and at `depth`, 2 and 3 its end; the two
        // triangles share the diagonal from 1 to 2.
        seg.vertices = {{x0, height, 0, 0}, {x0, height, depth, 0}, {x0 + 10, height, 0, 0}, {x0 + 10, height, depth, 0}};
        seg.triangles = {{0, 1, 2, 3, 0}, {2, 1, 3, 3, 0}};
        if (s > 0) seg.links.push_back(static_cast<std::uint16_t>(s - 1));
        if (s + 1 < segments) seg.links.push_back(static_cast<std::uint16_t>(s + 1));
        seg.checkpoint_list = {static_cast<std::uint16_t>(s)};
        v.segments.push_back(seg);
    }
    const float lap = 10.0f * static_cast<float>(segments);
    v.head_real = lap;
    v.closed = 1;
    for (int i = 0; i < segments; ++i) {
        // Gate 0 lies at the far end of the lap, not at x 0: with 4 segments the gates are at 40,
        // 10, 20 and 30.
        const float x = i == 0 ? lap : 10.0f * static_cast<float>(i);
        // The remainder of a negative number is negative in C++, so the count is added and reduced
        // again: i 0 with start 1 of 4 gives -1, then 3, a distance of 30.
        const int from_start = ((i - start) % segments + segments) % segments;
        // The last three values describe the gate's plane: nx * x + nz * z + d is positive before
        // the gate, zero on it and negative beyond.
        v.checkpoints.push_back({x, 0, x, depth, 10.0f * static_cast<float>(from_start), -1, 0, x});
    }
    for (int i = 0; i <= segments; ++i) v.grid.xs.push_back(10.0f * static_cast<float>(i));
    v.grid.zs = {0, depth};
    for (int s = 0; s < segments; ++s) v.grid.cells.push_back({{static_cast<std::uint16_t>(s), {0, 1}}});
    return v;
}

Vxrw walled_strip_vxrw(int segments, float depth, float height, int start) {
    Vxrw v = strip_vxrw(segments, depth, height, start);
    const float end = 10.0f * static_cast<float>(segments);
    // A closed polyline facing inward: the first point links forward over the four, the last back.
    const std::array<std::array<float, 3>, 4> corners{{{0, height, 0}, {0, height, depth}, {end, height, depth}, {end, height, 0}}};
    const std::array<std::int16_t, 4> links{4, 0, 0, -4};
    // Passing through 16 bits keeps the upper half of the stored word zero: -4 becomes 65532, not
    // a sign-extended 32-bit value.
    for (std::size_t i = 0; i < 4; ++i) v.wall_points.push_back({corners[i], static_cast<std::uint16_t>(links[i])});
    // The second grid is the wall grid, with a cell a strip naming all four walls.
    v.second_grid = v.grid;
    // The copied cells keep their breakpoints and segment numbers; only the number lists change,
    // now naming walls instead of triangles.
    for (auto& cell : v.second_grid.cells) cell[0].triangles = {0, 1, 2, 3};
    return v;
}

Vxrw ring_vxrw(int segments, float width, float height, int start, int places) {
    Vxrw v;
    const double step = 2.0 * 3.14159265358979323846 / segments;
    // A chord is 2 * radius * sin(step / 2), so this radius makes it 10: 40 segments give about
    // 63.7 m. Half the width should stay below the radius, or the inner edge crosses the centre.
    const double radius = 5.0 / std::sin(step / 2.0); // a 10 m side
    // The centre line's point at lap position u (in sides) with the unit way ahead and the unit
    // right (way x up) there.
    struct Frame {
        double x, z, ax, az, rx, rz;
    };
    // The whole part of u picks the side and the fraction the place along it, so points lie on the
    // straight side, not on the circle. Dividing by the side's length of 10 gives the unit way.
    const auto at = [&](double u) {
        const int k = static_cast<int>(std::floor(u));
        const double a0 = step * k, a1 = step * (k + 1), t = u - k;
        const double x0 = radius * std::cos(a0), z0 = radius * std::sin(a0);
        const double x1 = radius * std::cos(a1), z1 = radius * std::sin(a1);
        const double ax = (x1 - x0) / 10.0, az = (z1 - z0) / 10.0;
        return Frame{x0 + (x1 - x0) * t, z0 + (z1 - z0) * t, ax, az, -az, ax};
    };
    // Moves corner i outwards along its radius by `side`, or inwards when negative. Neighbouring
    // quads ask for the same corner, so they meet; the last meets the first to within rounding.
    const auto edge = [&](int i, double side) {
        const double a = step * i, r = radius + side;
        return std::array<float, 2>{static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))};
    };
    const double half = width / 2.0;
    for (int s = 0; s < segments; ++s) {
        Vxrw::Segment seg;
        // Right of the way (the angle growing) is the circle's inside.
        const auto l0 = edge(s, half), r0 = edge(s, -half), l1 = edge(s + 1, half), r1 = edge(s + 1, -half);
        seg.vertices = {{l0[0], height, l0[1], 0}, {r0[0], height, r0[1], 0}, {l1[0], height, l1[1], 0}, {r1[0], height, r1[1], 0}};
        // Each triangle's (second - first) x (third - first) points up, as strip_vxrw's do.
        for (std::array<std::uint16_t, 3> t : {std::array<std::uint16_t, 3>{0, 1, 2}, {2, 1, 3}}) {
            const auto& a = seg.vertices[t[0]];
            const auto& b = seg.vertices[t[1]];
            const auto& c = seg.vertices[t[2]];
            // This is the upward part of the cross product; when it is negative, swapping the last
            // two corners turns the triangle over.
            if ((b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z) < 0) std::swap(t[1], t[2]);
            seg.triangles.push_back({t[0], t[1], t[2], 3, 0});
        }
        // Previous then next, wrapping at the ends: of 40 segments, segment 0 links to 39 and 1,
        // and segment 39 to 38 and 0.
        seg.links = {static_cast<std::uint16_t>((s + segments - 1) % segments), static_cast<std::uint16_t>((s + 1) % segments)};
        seg.checkpoint_list = {static_cast<std::uint16_t>(s)};
        v.segments.push_back(seg);
    }
    v.head_real = 10.0f * static_cast<float>(segments);
    v.closed = 1;
    for (int i = 0; i < segments; ++i) {
        const Frame f = at(i);
        const auto l = edge(i, half), r = edge(i, -half);
        const int from_start = ((i - start) % segments + segments) % segments;
        // The half-plane before the line, as strip_vxrw's gates face.
        const float nx = static_cast<float>(-f.ax), nz = static_cast<float>(-f.az);
        const float d = static_cast<float>(f.ax * f.x + f.az * f.z);
        v.checkpoints.push_back({l[0], l[1], r[0], r[1], 10.0f * static_cast<float>(from_start), nx, nz, d});
    }
    for (int k = 0; k < places; ++k) {
        // Slot k is 8 + 8k metres behind the line, in sides of 10 m. Slot 0 with start 0 gives
        // -0.8, wrapped to 39.2 of 40: 2 m into the last side, 8 m short of the line.
        double u = start - (8.0 + 8.0 * k) / 10.0;
        while (u < 0) u += segments;
        const Frame f = at(u);
        // The offset is along the right vector, so even slots stand left of the centre line and
        // odd ones right.
        const double side = k % 2 == 0 ? -2.0 : 2.0;
        // The heading is 0 along +z and a quarter turn along +x, because x is the first argument
        // of atan2.
        v.grid_slots.push_back({static_cast<float>(f.x + f.rx * side), height, static_cast<float>(f.z + f.rz * side),
                                static_cast<float>(std::atan2(f.ax, f.az))});
    }
    // The outer corners are the farthest points, at radius + half; one metre more keeps the whole
    // ring inside the single cell.
    const float reach = static_cast<float>(radius + half + 1.0);
    cover_every_triangle(v, {-reach, reach}, {-reach, reach});
    return v;
}

// Rounds to the nearest unit: x 1.5 is stored as -6144. The aux word and the heading keep their
// zero defaults.
AiLinePoint ai_point(float x, float z, float radius, bool arc) {
    AiLinePoint p;
    p.flags = arc ? 1u : 0u;
    p.x = static_cast<std::int32_t>(std::lround(-x * 4096.0));
    p.z = static_cast<std::int32_t>(std::lround(z * 4096.0));
    p.radius = static_cast<std::int32_t>(std::lround(radius * 4096.0));
    return p;
}

CourseBytes ai_lines_section(const std::vector<std::vector<AiLinePoint>>& lines, std::uint32_t version, const std::string& name) {
    // Seven 4-byte offsets from byte 12 end at byte 40, where the name or the first line begins;
    // an eighth would overwrite it.
    if (lines.size() > 7) throw std::runtime_error("ai_lines_section: more than seven lines");
    CourseBytes out(version == 8 ? 72 : 40, 0);
    set_u32(out, 4, version);
    // The name is stored for version 8 only, cut at 32 bytes; a name of 32 or more leaves no zero
    // at its end.
    for (std::size_t i = 0; i < name.size() && i < 32 && version == 8; ++i) out[40 + i] = static_cast<std::uint8_t>(name[i]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Skipping leaves the offset 0 but keeps the numbering: a line after an empty one still
        // uses the slot of its own index.
        if (lines[i].empty()) continue;
        set_u32(out, 12 + 4 * i, static_cast<std::uint32_t>(out.size()));
        put32(out, static_cast<std::uint32_t>(lines[i].size()));
        for (const AiLinePoint& p : lines[i]) {
            const std::size_t at = out.size();
            out.resize(at + 40, 0);
            set_u32(out, at, p.flags);
            set_u32(out, at + 4, static_cast<std::uint32_t>(p.x));
            set_u32(out, at + 8, static_cast<std::uint32_t>(p.z));
            set_u32(out, at + 16, p.aux);
            set_u32(out, at + 24, static_cast<std::uint32_t>(p.radius));
            set_u32(out, at + 36, static_cast<std::uint32_t>(p.heading));
        }
    }
    // Written last, when the section has its final length.
    set_u32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Sets are written first, then samples, then cells, because each refers to the one before by byte
// offset and that offset must already be known.
CourseBytes VisibilityTable::bytes() const {
    CourseBytes out = bytes_of("Vls0");
    out.resize(48, 0);
    set_u16(out, 16, columns);
    set_u16(out, 18, rows);
    set_f32(out, 24, x0);
    set_f32(out, 28, z0);
    set_f32(out, 40, sx);
    set_f32(out, 44, sz);
    std::vector<std::size_t> set_at;
    for (const auto& set : sets) {
        set_at.push_back(pad4(out));
        put16(out, static_cast<std::uint16_t>(set.size()));
        for (std::uint16_t item : set) put16(out, item);
    }
    std::vector<std::size_t> sample_at;
    for (const Sample& s : samples) {
        sample_at.push_back(pad4(out));
        // The set's index becomes its byte offset; an index outside `sets` makes at() throw
        // std::out_of_range.
        put32(out, static_cast<std::uint32_t>(set_at.at(s.set)));
        putf(out, s.x);
        putf(out, s.y);
        putf(out, s.z);
    }
    const std::size_t table = pad4(out);
    set_u32(out, 20, static_cast<std::uint32_t>(table));
    out.resize(table + 4 * cells.size(), 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        set_u32(out, table + 4 * i, static_cast<std::uint32_t>(out.size()));
        // Sample offsets lie beyond the 48-byte header, so none can be mistaken for the 0 that
        // ends a cell's list.
        for (std::uint32_t s : cells[i]) put32(out, static_cast<std::uint32_t>(sample_at.at(s)));
        put32(out, 0);
    }
    return out;
}

CourseBytes gridded_road(int columns, int rows, int segments) {
    Vxrw road = flat_vxrw(columns, rows, 4.0f, segments, -300.0f, -200.0f, 0.01f, 0.02f, 5.0f);
    road.head_real = 4.0f * static_cast<float>(columns);
    road.closed = 1;
    // Real roads have full mantissas; grid-aligned products would take the slow exact paths.
    std::mt19937 jitter(7);
    std::uniform_real_distribution<float> j(-0.003f, 0.003f);
    for (auto& seg : road.segments)
        for (auto& v : seg.vertices) {
            v.x += j(jitter);
            v.y += j(jitter) * 10.0f;
            v.z += j(jitter);
        }
    for (int i = 0; i <= columns; ++i) road.grid.xs.push_back(-300.0f + 4.0f * static_cast<float>(i));
    // Breakpoints fall on every second row, so `rows` must be even for the grid to reach the far
    // edge: 5 rows give lines at rows 0, 2 and 4 only.
    for (int i = 0; i <= rows; i += 2) road.grid.zs.push_back(-200.0f + 4.0f * static_cast<float>(i));
    // Cells one column wide and two rows deep keep each cell inside one strip.
    for (int r = 0; r + 1 < static_cast<int>(road.grid.zs.size()); ++r)
        for (int c = 0; c < columns; ++c) {
            // Finds the strip holding column c by the same division flat_vxrw splits with: of 10
            // columns in 3 strips, column 6 passes the ends 3 and 6 and lands in strip 2.
            int s = 0;
            while (columns * (s + 1) / segments <= c) ++s;
            // Here the width counts columns, not vertices as in flat_vxrw.
            const int c0 = columns * s / segments, width = columns * (s + 1) / segments - c0;
            Vxrw::Group group{static_cast<std::uint16_t>(s), {}};
            // Rebuilds the numbers from flat_vxrw's order, two per square and row by row. In a
            // strip 4 columns wide, grid row 1 and the strip's second column give 18, 19, 26 and
            // 27.
            for (int rr = 2 * r; rr < 2 * r + 2 && rr < rows; ++rr)
                for (int k = 0; k < 2; ++k) group.triangles.push_back(static_cast<std::uint16_t>((rr * width + (c - c0)) * 2 + k));
            road.grid.cells.push_back({group});
        }
    // One gate per column, each strip listing the gates of its columns.
    for (int c = 0; c < columns; ++c) {
        const float x = -300.0f + 4.0f * static_cast<float>(c);
        road.checkpoints.push_back({x, -200.0f, x, 200.0f, 4.0f * static_cast<float>(c), -1, 0, x});
        int s = 0;
        while (columns * (s + 1) / segments <= c) ++s;
        road.segments[static_cast<std::size_t>(s)].checkpoint_list.push_back(static_cast<std::uint16_t>(c));
    }
    return road.bytes();
}


// Only triangles are dropped; the vertices stay, so the remaining indices hold. Later triangles
// move down in their list, which would make an existing grid name the wrong ones.
void cut_hole(Vxrw& road, float x0, float z0, float x1, float z1) {
    for (auto& seg : road.segments) {
        std::vector<Vxrw::Triangle> kept;
        for (const auto& t : seg.triangles) {
            const auto& a = seg.vertices.at(t.i0);
            const auto& b = seg.vertices.at(t.i1);
            const auto& c = seg.vertices.at(t.i2);
            const float x = (a.x + b.x + c.x) / 3, z = (a.z + b.z + c.z) / 3;
            // The box includes its edges, and only the centre counts: a triangle that reaches into
            // the box stays if its centre is outside.
            if (!(x >= x0 && x <= x1 && z >= z0 && z <= z1)) kept.push_back(t);
        }
        seg.triangles = std::move(kept);
    }
}

void cover_every_triangle(Vxrw& road, std::vector<float> xs, std::vector<float> zs) {
    road.grid.xs = std::move(xs);
    road.grid.zs = std::move(zs);
    // Both lists need at least two breakpoints to make a cell; an empty list would wrap the
    // unsigned subtraction to a huge count. Any earlier cells are replaced.
    road.grid.cells.assign((road.grid.xs.size() - 1) * (road.grid.zs.size() - 1), {});
    for (auto& cell : road.grid.cells)
        for (std::size_t s = 0; s < road.segments.size(); ++s) {
            Vxrw::Group group{static_cast<std::uint16_t>(s), {}};
            // Numbers are taken from the triangle lists as they stand now, so triangles added
            // afterwards are not in the grid.
            for (std::size_t t = 0; t < road.segments[s].triangles.size(); ++t) group.triangles.push_back(static_cast<std::uint16_t>(t));
            cell.push_back(group);
        }
}

} // namespace kelv::test
