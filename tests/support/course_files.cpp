#include "tests/support/course_files.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace kelv::test {

void put_u32_at(CourseBytes& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u16_at(CourseBytes& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put_f32_at(CourseBytes& bytes, std::size_t at, float value) { put_u32_at(bytes, at, std::bit_cast<std::uint32_t>(value)); }
std::uint32_t get_u32_at(const CourseBytes& bytes, std::size_t at) {
    if (bytes.size() < at + 4) throw std::runtime_error("get_u32_at past the end");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}
CourseBytes bytes_of(const std::string& text) { return CourseBytes(text.begin(), text.end()); }

namespace {

void append(CourseBytes& out, const CourseBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

CourseBytes table_file(const std::map<int, CourseBytes>& sections, int entries) {
    CourseBytes out(static_cast<std::size_t>(entries) * 4, 0);
    for (const auto& [number, bytes] : sections) {
        if (number < 0 || number >= entries) throw std::runtime_error("section number outside the table");
        put_u32_at(out, static_cast<std::size_t>(number) * 4, static_cast<std::uint32_t>(out.size()));
        append(out, bytes);
    }
    return out;
}

std::size_t align4(CourseBytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
    return out.size();
}

} // namespace

CourseBytes course_file(const std::map<int, CourseBytes>& sections, int entries) { return table_file(sections, entries); }

CourseBytes env0_block(float color_scale, float multiply) {
    CourseBytes b = bytes_of("Env0");
    put_f32_at(b, 56, color_scale);
    put_f32_at(b, 60, multiply);
    return b;
}

CourseBytes Rnw4::bytes() const {
    using namespace rnw4;
    CourseBytes out = bytes_of("RNW4");
    out.resize(160, 0);
    for (std::size_t i = 0; i < header.size(); ++i) put_u32_at(out, 12 + 4 * i, header[i]);
    for (std::size_t i = 0; i < 3; ++i) {
        put_f32_at(out, 32 + 4 * i, bounds_min[i]);
        put_f32_at(out, 44 + 4 * i, bounds_max[i]);
    }
    put_u16_at(out, kPlaceCount, static_cast<std::uint16_t>(places.size()));
    put_u16_at(out, kCheckpointCount, static_cast<std::uint16_t>(checkpoints.size()));
    put_u16_at(out, kIndexCount, static_cast<std::uint16_t>(index_list_1.size()));
    put_u16_at(out, kLampCount, static_cast<std::uint16_t>(lamps.size()));
    put_u16_at(out, kLampRefCount, static_cast<std::uint16_t>(lamp_refs.size()));
    put_u16_at(out, kVertexCount, static_cast<std::uint16_t>(vertices.size()));
    put_u16_at(out, kTriangleCount, static_cast<std::uint16_t>(triangles.size()));
    put_u16_at(out, kClusterCount, static_cast<std::uint16_t>(clusters.size()));
    put_u16_at(out, kDepth, depth);
    put_u16_at(out, kWallCount, static_cast<std::uint16_t>(walls.size()));
    put_u16_at(out, kLampsPerVertex, lamps_per_vertex);
    put_u16_at(out, kSecondPlaceCount, static_cast<std::uint16_t>(second_places.size()));
    put_u32_at(out, kWallListCount, static_cast<std::uint32_t>(wall_list.size()));

    const auto start = [&](std::size_t field) { put_u32_at(out, field, static_cast<std::uint32_t>(align4(out))); };
    const auto places_at = [&](std::size_t field, const std::vector<std::array<float, 4>>& list) {
        start(field);
        for (const auto& p : list)
            for (float f : p) put_f32_at(out, out.size(), f);
    };
    places_at(kPlaces, places);
    start(kCheckpoints);
    for (const auto& c : checkpoints)
        for (float f : c) put_f32_at(out, out.size(), f);
    start(kIndexList);
    for (std::uint16_t v : index_list_1) put_u16_at(out, out.size(), v);
    start(kLamps);
    for (const Lamp& l : lamps) {
        put_u32_at(out, out.size(), l.kind);
        for (float f : l.direction) put_f32_at(out, out.size(), f);
        for (float f : l.position) put_f32_at(out, out.size(), f);
        put_f32_at(out, out.size(), l.positional);
    }
    start(kLampRefs);
    for (std::int16_t v : lamp_refs) put_u16_at(out, out.size(), static_cast<std::uint16_t>(v));
    start(kVertices);
    for (const Vertex& v : vertices) {
        std::size_t at = out.size();
        put_f32_at(out, at, v.x);
        put_f32_at(out, at + 4, v.y);
        put_f32_at(out, at + 8, v.z);
        put_u16_at(out, at + 12, static_cast<std::uint16_t>(v.lamp_start));
        out.push_back(v.light);
        out.push_back(v.second_light);
    }
    start(kTriangles);
    for (const Triangle& t : triangles) {
        std::size_t at = out.size();
        put_u16_at(out, at, t.a);
        put_u16_at(out, at + 2, t.b);
        put_u16_at(out, at + 4, t.c);
        out.push_back(t.surface);
        out.push_back(t.flags);
        put_u32_at(out, at + 8, t.wall_refs);
    }
    start(kClusters);
    const std::size_t cluster_table = out.size();
    out.resize(out.size() + 16 * clusters.size(), 0);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t at = cluster_table + 16 * i;
        put_u16_at(out, at, static_cast<std::uint16_t>(clusters[i].triangles.size()));
        put_u16_at(out, at + 2, clusters[i].value_at_2);
        put_u16_at(out, at + 4, clusters[i].value_at_4);
        put_u32_at(out, at + 8, static_cast<std::uint32_t>(align4(out)));
        for (std::uint16_t t : clusters[i].triangles) put_u16_at(out, out.size(), t);
    }
    if (!tree.empty()) {
        start(kTree);
        out.insert(out.end(), tree.begin(), tree.end());
    }
    start(kWalls);
    for (const Wall& w : walls) {
        std::size_t at = out.size();
        put_f32_at(out, at, w.x);
        put_f32_at(out, at + 4, w.y);
        put_f32_at(out, at + 8, w.z);
        put_u16_at(out, at + 12, static_cast<std::uint16_t>(w.link));
        out.push_back(w.kept0);
        out.push_back(w.kept1);
    }
    start(kWallList);
    for (std::int16_t v : wall_list) put_u16_at(out, out.size(), static_cast<std::uint16_t>(v));
    places_at(kSecondPlaces, second_places);
    return out;
}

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
            road.triangles.push_back({at(c, r), at(c + 1, r), at(c, r + 1)});
            road.triangles.push_back({at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    road.bounds_min = {x0, base, z0};
    road.bounds_max = {x0 + static_cast<float>(columns) * size, base, z0 + static_cast<float>(rows) * size};
    return road;
}

CourseBytes adln_lines(const std::vector<std::vector<AiPoint>>& lines, std::uint32_t line_count) {
    CourseBytes out = bytes_of("ADLN");
    out.resize(28, 0);
    put_u32_at(out, 20, line_count);
    put_u32_at(out, 24, 28);
    out.resize(28 + 4ull * line_count, 0);
    for (std::size_t i = 0; i < lines.size() && i < line_count; ++i) {
        if (lines[i].empty()) continue;
        const std::size_t h = out.size();
        put_u32_at(out, 28 + 4 * i, static_cast<std::uint32_t>(h));
        out.resize(h + 64, 0);
        put_u32_at(out, h, static_cast<std::uint32_t>(lines[i].size()));
        for (const AiPoint& p : lines[i]) {
            const std::size_t at = out.size();
            out.resize(at + 64, 0);
            out[at] = p.flag0;
            out[at + 1] = p.flag1;
            out[at + 2] = p.flag2;
            put_f32_at(out, at + 4, p.x);
            put_f32_at(out, at + 8, p.z);
            put_u16_at(out, at + 16, static_cast<std::uint16_t>(p.aux));
            put_f32_at(out, at + 24, p.radius);
            put_f32_at(out, at + 36, p.heading);
        }
    }
    return out;
}

CourseBytes fixed_lines(const std::vector<std::vector<AiPoint>>& lines) {
    CourseBytes out(40, 0);
    put_u32_at(out, 4, 8);
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        if (lines[i].empty()) continue;
        const std::size_t h = out.size();
        put_u32_at(out, 8 + 4 * i, static_cast<std::uint32_t>(h));
        put_u32_at(out, h, static_cast<std::uint32_t>(lines[i].size()));
        for (const AiPoint& p : lines[i]) {
            const std::size_t at = out.size();
            out.resize(at + 40, 0);
            out[at] = p.flag0;
            out[at + 1] = p.flag1;
            out[at + 2] = p.flag2;
            put_u32_at(out, at + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.x * 4096.0f))));
            put_u32_at(out, at + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.z * 4096.0f))));
            put_u32_at(out, at + 16, p.aux);
            put_u32_at(out, at + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(p.radius * 4096.0f))));
            put_u16_at(out, at + 36, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(p.heading))));
        }
    }
    put_u32_at(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

CourseBytes drivers_file(const std::map<int, CourseBytes>& sections) {
    CourseBytes out = table_file(sections, 32);
    put_u32_at(out, 4, 128);  // word 1 is 128 even when section 1 is absent
    return out;
}

} // namespace kelv::test
