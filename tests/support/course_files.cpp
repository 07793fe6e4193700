/*
 * Builds course, environment, road and drivers' files as byte vectors, and generates small
 * synthetic roads to fill them. All writing goes through setters that grow the buffer with zeros,
 * so a write at the current size appends, and offsets are taken from the size just before a table
 * is added. The road makers start from one flat grid, then flip, reshape or cut its triangles and
 * add gates, and some add a cluster tree. That tree must come after the last change to the
 * triangle list, because clusters hold triangle numbers. Nothing is shared between calls: each
 * builder returns its own value.
 */
#include "tests/support/course_files.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kelv::test {

// Bytes between the old end and `at` become zero: a write at 56 into the four bytes "Env0" leaves
// 60 bytes. A write inside the buffer changes no size.
void set_u32(CourseBytes& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
    torv::put_le32_at(bytes, at, value);
}
void set_u16(CourseBytes& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
    torv::put_le16_at(bytes, at, value);
}
void set_f32(CourseBytes& bytes, std::size_t at, float value) { set_u32(bytes, at, std::bit_cast<std::uint32_t>(value)); }
std::uint32_t get_u32(const CourseBytes& bytes, std::size_t at) {
    return torv::ByteView(bytes).u32(at);
}
CourseBytes bytes_of(const std::string& text) { return CourseBytes(text.begin(), text.end()); }

namespace {

void append(CourseBytes& out, const CourseBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The map's order puts the sections in ascending number, back to back without padding. Absent
// numbers keep offset 0, while a present but empty section gets the offset where the next one
// starts.
CourseBytes table_file(const std::map<int, CourseBytes>& sections, int entries) {
    CourseBytes out(static_cast<std::size_t>(entries) * 4, 0);
    for (const auto& [number, bytes] : sections) {
        if (number < 0 || number >= entries) throw std::runtime_error("section number outside the table");
        set_u32(out, static_cast<std::size_t>(number) * 4, static_cast<std::uint32_t>(out.size()));
        append(out, bytes);
    }
    return out;
}

// Returns the padded size, which is the offset of whatever is appended next.
std::size_t align4(CourseBytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
    return out.size();
}

} // namespace

CourseBytes course_file(const std::map<int, CourseBytes>& sections, int entries) { return table_file(sections, entries); }

CourseBytes env0_block(float color_scale, float multiply) {
    CourseBytes b = bytes_of("Env0");
    set_f32(b, 56, color_scale);
    set_f32(b, 60, multiply);
    return b;
}

// Later writes win: `words` over `floats`, and both over the defaults and the flags word. The
// setters may grow the block past `size`, so the last resize cuts it back; a size of 0 gives an
// empty result.
CourseBytes Env0::bytes() const {
    CourseBytes b = bytes_of("Env0");
    b.resize(size < 4 ? 4 : size, 0);
    set_u32(b, 0x10, flags);
    // A neutral course unless `floats` says otherwise: multiply fix 1 (128), and no fog (fog
    // factor 1) in the renderer's default clear colour with an opaque fog alpha.
    if (b.size() >= 64) set_f32(b, 60, 1.0f);
    // The fog defaults need the block to reach the end of the float at 0x74, so a size from 64 to
    // 119 gets only the multiply default.
    if (b.size() >= 0x78) {
        set_f32(b, 0x60, 0.1f);
        set_f32(b, 0x64, 0.11f);
        set_f32(b, 0x68, 0.14f);
        set_f32(b, 0x70, 1.0f);
        set_f32(b, 0x74, 1.0f);
    }
    for (const auto& [at, value] : floats) set_f32(b, at, value);
    for (const auto& [at, value] : words) set_u32(b, at, value);
    b.resize(size, 0);
    return b;
}

// The 160-byte header is reserved first, so filling in its fields never moves a table. Counts are
// cut to 16 bits, except the wall list's, which has a whole word.
CourseBytes Rnw4::bytes() const {
    using namespace rnw4;
    CourseBytes out = bytes_of("RNW4");
    out.resize(160, 0);
    for (std::size_t i = 0; i < header.size(); ++i) set_u32(out, 12 + 4 * i, header[i]);
    for (std::size_t i = 0; i < 3; ++i) {
        set_f32(out, 32 + 4 * i, bounds_min[i]);
        set_f32(out, 44 + 4 * i, bounds_max[i]);
    }
    set_u16(out, kPlaceCount, static_cast<std::uint16_t>(places.size()));
    set_u16(out, kCheckpointCount, static_cast<std::uint16_t>(checkpoints.size()));
    set_u16(out, kIndexCount, static_cast<std::uint16_t>(index_list_1.size()));
    set_u16(out, kLampCount, static_cast<std::uint16_t>(lamps.size()));
    set_u16(out, kLampRefCount, static_cast<std::uint16_t>(lamp_refs.size()));
    set_u16(out, kVertexCount, static_cast<std::uint16_t>(vertices.size()));
    set_u16(out, kTriangleCount, static_cast<std::uint16_t>(triangles.size()));
    set_u16(out, kClusterCount, static_cast<std::uint16_t>(clusters.size()));
    set_u16(out, kDepth, depth);
    set_u16(out, kWallCount, static_cast<std::uint16_t>(walls.size()));
    set_u16(out, kLampsPerVertex, lamps_per_vertex);
    set_u16(out, kSecondPlaceCount, static_cast<std::uint16_t>(second_places.size()));
    set_u32(out, kWallListCount, static_cast<std::uint32_t>(wall_list.size()));

    // The padding is done before the offset is stored, so the stored value is where the table
    // really begins. A table with no entries still gets an offset, the same one as the table after
    // it.
    const auto start = [&](std::size_t field) { set_u32(out, field, static_cast<std::uint32_t>(align4(out))); };
    const auto places_at = [&](std::size_t field, const std::vector<std::array<float, 4>>& list) {
        start(field);
        for (const auto& p : list)
            for (float f : p) set_f32(out, out.size(), f);
    };
    places_at(kPlaces, places);
    start(kCheckpoints);
    for (const auto& c : checkpoints)
        for (float f : c) set_f32(out, out.size(), f);
    start(kIndexList);
    for (std::uint16_t v : index_list_1) set_u16(out, out.size(), v);
    start(kLamps);
    for (const Lamp& l : lamps) {
        set_u32(out, out.size(), l.kind);
        for (float f : l.direction) set_f32(out, out.size(), f);
        for (float f : l.position) set_f32(out, out.size(), f);
        set_f32(out, out.size(), l.positional);
    }
    start(kLampRefs);
    for (std::int16_t v : lamp_refs) set_u16(out, out.size(), static_cast<std::uint16_t>(v));
    start(kVertices);
    // A vertex takes 16 bytes. Writing the 16-bit value at 12 leaves the size at 14, so the two
    // pushes land on bytes 14 and 15; reordering these lines would shift them.
    for (const Vertex& v : vertices) {
        std::size_t at = out.size();
        set_f32(out, at, v.x);
        set_f32(out, at + 4, v.y);
        set_f32(out, at + 8, v.z);
        set_u16(out, at + 12, static_cast<std::uint16_t>(v.lamp_start));
        out.push_back(v.light);
        out.push_back(v.second_light);
    }
    start(kTriangles);
    // A triangle takes 12 bytes: three indices up to byte 6, two pushed bytes at 6 and 7, then the
    // word at 8.
    for (const Triangle& t : triangles) {
        std::size_t at = out.size();
        set_u16(out, at, t.a);
        set_u16(out, at + 2, t.b);
        set_u16(out, at + 4, t.c);
        out.push_back(t.surface);
        out.push_back(t.flags);
        set_u32(out, at + 8, t.wall_refs);
    }
    start(kClusters);
    const std::size_t cluster_table = out.size();
    // All 16-byte records are reserved before any list is written, since the lists go behind the
    // whole table and their offsets are filled in afterwards.
    out.resize(out.size() + 16 * clusters.size(), 0);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t at = cluster_table + 16 * i;
        set_u16(out, at, static_cast<std::uint16_t>(clusters[i].triangles.size()));
        set_u16(out, at + 2, clusters[i].value_at_2);
        set_u16(out, at + 4, clusters[i].value_at_4);
        // Each list starts on a multiple of four: after a list of three triangles (6 bytes) the
        // next begins 8 bytes on.
        set_u32(out, at + 8, static_cast<std::uint32_t>(align4(out)));
        for (std::uint16_t t : clusters[i].triangles) set_u16(out, out.size(), t);
    }
    if (!tree.empty()) {
        start(kTree);
        out.insert(out.end(), tree.begin(), tree.end());
    }
    start(kWalls);
    for (const Wall& w : walls) {
        std::size_t at = out.size();
        set_f32(out, at, w.x);
        set_f32(out, at + 4, w.y);
        set_f32(out, at + 8, w.z);
        set_u16(out, at + 12, static_cast<std::uint16_t>(w.link));
        out.push_back(w.kept0);
        out.push_back(w.kept1);
    }
    start(kWallList);
    for (std::int16_t v : wall_list) set_u16(out, out.size(), static_cast<std::uint16_t>(v));
    places_at(kSecondPlaces, second_places);
    return out;
}

// Makes (columns + 1) x (rows + 1) vertices, row by row along z. Triangles hold 16-bit indices, so
// a grid must stay within 65536 vertices.
Rnw4 flat_road(int columns, int rows, float size, float x0, float z0, float slope_x, float slope_z, float base) {
    Rnw4 road;
    const auto height = [&](float x, float z) { return slope_x * x + slope_z * z + base; };
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            Rnw4::Vertex v;
            v.x = x0 + static_cast<float>(c) * size;
            v.z = z0 + static_cast<float>(r) * size;
            v.y = height(v.x, v.z);
            road.vertices.push_back(v);
        }
    const auto at = [&](int c, int r) { return static_cast<std::uint16_t>(r * (columns + 1) + c); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The two triangles share the diagonal from (c + 1, r) to (c, r + 1), and both touch
            // the row's lower z edge, which line_road relies on to tell rows apart.
            road.triangles.push_back({at(c, r), at(c + 1, r), at(c, r + 1)});
            road.triangles.push_back({at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    road.bounds_min = {x0, base, z0};
    road.bounds_max = {x0 + static_cast<float>(columns) * size, base, z0 + static_cast<float>(rows) * size};
    return road;
}

void mark_stop_box(Rnw4& road, const std::array<float, 4>& box) {
    // Written as a negation so that a box with a NaN limit also marks nothing.
    if (!(box[2] > box[0] && box[3] > box[1])) return;
    const auto inside = [&](std::uint16_t v) {
        const Rnw4::Vertex& p = road.vertices[v];
        return p.x >= box[0] && p.x <= box[2] && p.z >= box[1] && p.z <= box[3];
    };
    // Edges count as inside: on 8-unit squares from the origin, the box {0, 0, 8, 8} marks both
    // triangles of the first square. Other flag bits are kept.
    for (Rnw4::Triangle& t : road.triangles)
        if (inside(t.a) && inside(t.b) && inside(t.c)) t.flags |= 4;
}

Rnw4 start_road(const std::vector<std::array<float, 4>>& places) {
    Rnw4 road = flat_road(8, 40, 8.0f);
    face_up(road);
    add_clusters(road, 2);
    // Nine gates, at z 0, 40 and so on to 320, each running from x 64 through the middle at 32 to
    // x 0.
    for (int k = 0; k <= 8; ++k) {
        const float z = 40.0f * static_cast<float>(k);
        road.checkpoints.push_back({64, 0, z, 32, 0, z, 0, 0, z, z});
    }
    road.places = places;
    return road;
}

Rnw4 ring_road(float radius, int gates, float half_width) {
    // Eight units of road are left beyond the outer edge. With radius 100 and half width 8 the
    // reach is 116, which gives 58 squares a side.
    const float reach = radius + half_width + 8.0f;
    const int squares = static_cast<int>(std::ceil(2.0f * reach / 4.0f));
    Rnw4 road = flat_road(squares, squares, 4.0f, -reach, -reach);
    face_up(road);
    for (int k = 0; k < gates; ++k) {
        const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(gates);
        const float c = std::cos(angle), s = std::sin(angle);
        const float inner = radius - half_width, outer = radius + half_width;
        // z is negated so that a growing angle leads from +x towards -z. The last gate stops one
        // step short of the full circle: four gates on radius 100 lie at about 0, 157, 314 and
        // 471.
        road.checkpoints.push_back({inner * c, 0, -inner * s, radius * c, 0, -radius * s, outer * c, 0, -outer * s,
                                    radius * angle});
    }
    return road;
}

double stadium_lap(float radius, float straight) {
    return 2.0 * straight + 2.0 * 3.14159265358979323846 * radius;
}

StadiumPoint stadium_point(float radius, float straight, double along) {
    const double pi = 3.14159265358979323846, r = radius, l = straight;
    const double lap = stadium_lap(radius, straight);
    double s = std::fmod(along, lap);
    // fmod keeps the sign of `along`, so a place before the start needs one lap added.
    if (s < 0) s += lap;
    const auto round_about = [&](double centre_z, double angle) {
        const double c = std::cos(angle), n = -std::sin(angle);
        return StadiumPoint{static_cast<float>(r * c), static_cast<float>(centre_z + r * n), static_cast<float>(c),
                            static_cast<float>(n)};
    };
    // Each piece is tested, then its length taken off `s`. For radius 50 and straight 100 the
    // pieces end at 50, 207.08, 307.08, 464.16 and 514.16. An `along` of -10 becomes 504.16,
    // passes four pieces with 40 left over, and gives (50, 10).
    if (s < l / 2) return {radius, static_cast<float>(-s), 1, 0};
    s -= l / 2;
    if (s < pi * r) return round_about(-l / 2, s / r);
    s -= pi * r;
    if (s < l) return {-radius, static_cast<float>(-l / 2 + s), -1, 0};
    s -= l;
    if (s < pi * r) return round_about(l / 2, pi + s / r);
    s -= pi * r;
    return {radius, static_cast<float>(l / 2 - s), 1, 0};
}

float off_stadium_line(float radius, float straight, float x, float z) {
    const float half = straight / 2;
    if (std::fabs(z) <= half) return std::fabs(x) - radius;
    // Beyond the straights the distance is measured from the nearer bend's centre: with radius 50
    // and straight 100, (30, 90) is hypot(30, 40) - 50 = 0 off the line.
    return std::hypot(x, z - (z > 0 ? half : -half)) - radius;
}

Rnw4 stadium_road(float radius, float straight, int gates, float half_width) {
    const float reach = radius + half_width + 8.0f;
    const int columns = static_cast<int>(std::ceil(2.0f * reach / 4.0f));
    const int rows = static_cast<int>(std::ceil((2.0f * reach + straight) / 4.0f));
    // The grid is longer than wide by the straight, and starts half a straight further back so
    // that it stays centred on the origin.
    Rnw4 road = flat_road(columns, rows, 4.0f, -reach, -reach - straight / 2);
    face_up(road);
    const double lap = stadium_lap(radius, straight);
    for (int k = 0; k < gates; ++k) {
        const double along = lap * k / gates;
        const StadiumPoint p = stadium_point(radius, straight, along);
        const float ix = p.x - half_width * p.out_x, iz = p.z - half_width * p.out_z;
        const float ox = p.x + half_width * p.out_x, oz = p.z + half_width * p.out_z;
        road.checkpoints.push_back({ix, 0, iz, p.x, 0, p.z, ox, 0, oz, static_cast<float>(along)});
    }
    return road;
}

Rnw4 line_road() {
    Rnw4 road = flat_road(16, 80, 4.0f);
    const auto height = [](float x, float z) {
        if (z > 80.0f && z <= 160.0f) return (z - 80.0f) * 0.1f;
        if (z > 160.0f && z < 240.0f) return (240.0f - z) * 0.1f;
        // The bank includes the vertex rows at z 240 and 280, so the squares from 236 to 240 and
        // from 280 to 284 join it to the level parts.
        if (z >= 240.0f && z <= 280.0f) return (x - 32.0f) * 0.1f;
        return 0.0f;
    };
    for (Rnw4::Vertex& v : road.vertices) v.y = height(v.x, v.z);
    std::vector<Rnw4::Triangle> kept;
    for (Rnw4::Triangle t : road.triangles) {
        // The lowest z names the triangle's row of squares. The rows at 296 and 300 are dropped,
        // 64 triangles in all; their vertices stay, so the remaining indices still hold.
        const float z = std::min({road.vertices[t.a].z, road.vertices[t.b].z, road.vertices[t.c].z});
        if (z >= 296.0f && z < 304.0f) continue;
        if (z >= 240.0f && z < 280.0f) {
            t.surface = 3;
            t.flags = 3;
        }
        kept.push_back(t);
    }
    road.triangles = kept;
    // The lowest point is the bank at x 0, (0 - 32) x 0.1 = -3.2; the highest is the hill's crest,
    // 80 x 0.1 = 8.
    road.bounds_min[1] = -3.2f;
    road.bounds_max[1] = 8.0f;
    face_up(road);
    add_clusters(road, 2);
    for (int k = 0; k <= 8; ++k) {
        const float z = 40.0f * static_cast<float>(k);
        road.checkpoints.push_back({64, 0, z, 32, 0, z, 0, 0, z, z});
    }
    // Every cluster lists every pair of gates for the distance along the course.
    for (std::uint16_t k = 0; k < 8; ++k) road.index_list_1.push_back(k);
    // Nine gates make eight pairs, so each cluster takes 8 entries of the index list from entry 0.
    // This has to follow add_clusters, which replaces the clusters.
    for (Rnw4::Cluster& cluster : road.clusters) {
        cluster.value_at_4 = 0;
        cluster.value_at_2 = 8;
    }
    road.second_places = {{56, 0, 200, 0.5f}, {56, 0, 212, -0.5f}};
    return road;
}

// A second call undoes the first, so a road is to be flipped once.
void face_up(Rnw4& road) {
    for (Rnw4::Triangle& t : road.triangles) std::swap(t.b, t.c);
}

// Splits only in x and z, using the road's bounds, and replaces an existing tree and clusters.
// Depth 0 gives an empty tree and one cluster.
void add_clusters(Rnw4& road, int depth) {
    struct Box {
        double lo_x, hi_x, lo_z, hi_z;
    };
    road.depth = static_cast<std::uint16_t>(depth);
    road.tree.assign((std::size_t{1} << depth) - 1, 0);
    road.clusters.assign(std::size_t{1} << depth, {});
    std::vector<Box> leaves(road.clusters.size());
    // Pre-order: a node at `position` with r levels below has its right child 2^r bytes on.
    const auto build = [&](auto&& self, std::size_t position, int level, Box box, std::size_t bits) -> void {
        if (level == depth) {
            leaves[bits] = box;
            return;
        }
        const bool on_x = level % 2 == 0;
        // The high bit marks a split along z, so the codes are 31 for x and 159 for z.
        road.tree[position] = static_cast<std::uint8_t>(on_x ? 31 : 128 + 31);
        Box left = box, right = box;
        if (on_x) {
            // Code 31 stands for 31.5 sixty-fourths, just under half: a box from 0 to 64 splits at
            // 31.5.
            const double split = box.lo_x + 31.5 * (box.hi_x - box.lo_x) / 64.0;
            left.hi_x = right.lo_x = split;
        } else {
            const double split = box.lo_z + 31.5 * (box.hi_z - box.lo_z) / 64.0;
            left.hi_z = right.lo_z = split;
        }
        // The left subtree has 2^r - 1 nodes, so the right child follows them. `bits` collects the
        // path, 0 for left and 1 for right: at depth 2, leaf 2 is the upper x half and the lower z
        // half.
        const int r = depth - 1 - level;
        self(self, position + 1, level + 1, left, bits * 2);
        self(self, position + (std::size_t{1} << r), level + 1, right, bits * 2 + 1);
    };
    build(build, 0, 0, {road.bounds_min[0], road.bounds_max[0], road.bounds_min[2], road.bounds_max[2]}, 0);
    for (std::size_t t = 0; t < road.triangles.size(); ++t) {
        const Rnw4::Triangle& tri = road.triangles[t];
        double lo_x = 1e300, hi_x = -1e300, lo_z = 1e300, hi_z = -1e300;
        for (std::uint16_t k : {tri.a, tri.b, tri.c}) {
            lo_x = std::min<double>(lo_x, road.vertices[k].x);
            hi_x = std::max<double>(hi_x, road.vertices[k].x);
            lo_z = std::min<double>(lo_z, road.vertices[k].z);
            hi_z = std::max<double>(hi_z, road.vertices[k].z);
        }
        for (std::size_t c = 0; c < leaves.size(); ++c) {
            const Box& b = leaves[c];
            // Compares bounding boxes, so a triangle can be listed in several clusters. With a
            // split at x 31.5, one starting at x 32 still joins the left side, as 32 <= 31.5 +
            // 0.5.
            if (lo_x <= b.hi_x + 0.5 && hi_x >= b.lo_x - 0.5 && lo_z <= b.hi_z + 0.5 && hi_z >= b.lo_z - 0.5)
                road.clusters[c].triangles.push_back(static_cast<std::uint16_t>(t));
        }
    }
}

// Lines past `line_count` are dropped, and entries without a line keep offset 0. A line is a
// 64-byte head with its point count, then 64 bytes a point: with two entries, a first line of
// three points starts at 36 and the next at 292.
CourseBytes adln_lines(const std::vector<std::vector<AiPoint>>& lines, std::uint32_t line_count) {
    CourseBytes out = bytes_of("ADLN");
    out.resize(28, 0);
    set_u32(out, 20, line_count);
    set_u32(out, 24, 28);
    out.resize(28 + 4ull * line_count, 0);
    for (std::size_t i = 0; i < lines.size() && i < line_count; ++i) {
        if (lines[i].empty()) continue;
        const std::size_t h = out.size();
        set_u32(out, 28 + 4 * i, static_cast<std::uint32_t>(h));
        out.resize(h + 64, 0);
        set_u32(out, h, static_cast<std::uint32_t>(lines[i].size()));
        for (const AiPoint& p : lines[i]) {
            const std::size_t at = out.size();
            // The record is grown first because the flag bytes are stored by plain indexing, which
            // does not extend the buffer.
            out.resize(at + 64, 0);
            out[at] = p.flag0;
            out[at + 1] = p.flag1;
            out[at + 2] = p.flag2;
            set_f32(out, at + 4, p.x);
            set_f32(out, at + 8, p.z);
            set_u16(out, at + 16, static_cast<std::uint16_t>(p.aux));
            set_f32(out, at + 24, p.radius);
            set_f32(out, at + 36, p.heading);
        }
    }
    return out;
}

// The 40 bytes at the front are two words and eight offsets. Unlike the ADLN layout, a line's head
// is only its count word, points take 40 bytes, and `aux` keeps all 32 bits.
CourseBytes fixed_lines(const std::vector<std::vector<AiPoint>>& lines) {
    CourseBytes out(40, 0);
    set_u32(out, 4, 8);
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        if (lines[i].empty()) continue;
        const std::size_t h = out.size();
        set_u32(out, 8 + 4 * i, static_cast<std::uint32_t>(h));
        set_u32(out, h, static_cast<std::uint32_t>(lines[i].size()));
        for (const AiPoint& p : lines[i]) {
            const std::size_t at = out.size();
            out.resize(at + 40, 0);
            out[at] = p.flag0;
            out[at + 1] = p.flag1;
            out[at + 2] = p.flag2;
            // Rounds to the nearest 1/4096 and keeps the sign in two's complement: 1.5 becomes
            // 6144, and -1.5 becomes 0xFFFFE800.
            set_u32(out, at + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.x * 4096.0f))));
            set_u32(out, at + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.z * 4096.0f))));
            set_u32(out, at + 16, p.aux);
            set_u32(out, at + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.radius * 4096.0f))));
            set_u16(out, at + 36, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(p.heading))));
        }
    }
    // Written last, since the length is known only once every line is in.
    set_u32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

CourseBytes drivers_file(const std::map<int, CourseBytes>& sections) {
    CourseBytes out = table_file(sections, 32);
    set_u32(out, 4, 128);  // word 1 is 128 even when section 1 is absent
    return out;
}

} // namespace kelv::test
