#pragma once

// The course walls of the collision harnesses, built field by field from the input: a runway
// (wall points, cell lists, triangles) for the full form and a road (wall points and lines,
// sections with links and triangles, two grids) for the core form, in shapes the parsers never
// yield. Missing bytes read as 0.

#include "engine/course/road.h"
#include "game/course/runway.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::fuzz {

struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
    float f32() { return std::bit_cast<float>(u32()); }
    torv::course::Vec3 vec() { return {f32(), f32(), f32()}; }
    std::span<const std::uint8_t> blob() {
        const std::size_t n = std::min<std::size_t>(u16(), bytes.size() - std::min(at, bytes.size()));
        const auto out = bytes.subspan(std::min(at, bytes.size()), n);
        at += n;
        return out;
    }
};

inline kelv::course::Runway build_runway(Take& in) {
    kelv::course::Runway r;
    const int walls = in.u8() % 65, list = in.u8(), vertices = in.u8() % 17, triangles = in.u8() % 33;
    for (int i = 0; i < walls; ++i) {
        const auto p = in.vec();
        r.walls.push_back({p.x, p.y, p.z, static_cast<std::int16_t>(in.u16()), {in.u8(), in.u8()}});
    }
    for (int i = 0; i < list; ++i) r.wall_list.push_back(static_cast<std::int16_t>(in.u16()));
    for (int i = 0; i < vertices; ++i) {
        const auto p = in.vec();
        r.vertices.push_back({p.x, p.y, p.z, -1, 0, 0});
    }
    for (int i = 0; i < triangles; ++i) {
        kelv::course::Runway::Triangle t;
        t.a = in.u8() % (vertices + 1);
        t.b = in.u8() % (vertices + 1);
        t.c = in.u8() % (vertices + 1);
        t.wall_refs = in.u32();
        r.triangles.push_back(t);
    }
    kelv::course::Runway::Cluster c;
    for (int i = 0; i < triangles; ++i) c.triangles.push_back(static_cast<std::uint16_t>(i));
    r.clusters.push_back(c);
    r.bounds_min = {in.f32(), in.f32(), in.f32()};
    r.bounds_max = {in.f32(), in.f32(), in.f32()};
    return r;
}

inline torv::course::RoadGrid build_grid(Take& in) {
    torv::course::RoadGrid g;
    const int nx = in.u8() % 6, nz = in.u8() % 6, cells = in.u8() % 40, refs = in.u8() % 40;
    for (int i = 0; i < nx; ++i) g.xs.push_back(in.f32());
    for (int i = 0; i < nz; ++i) g.zs.push_back(in.f32());
    for (int i = 0; i < cells; ++i) g.cell_refs.push_back(in.u8());
    for (int i = 0; i < refs; ++i) g.refs.push_back({in.u8(), in.u16()});
    return g;
}

inline torv::course::Road build_road(Take& in) {
    torv::course::Road road;
    const int points = in.u8() % 65, lines = in.u8() % 5, sections = in.u8() % 9, lead = in.u8() % 5;
    for (int i = 0; i < points; ++i) road.wall_points.push_back({in.vec(), in.u32()});
    for (int i = 0; i < lines; ++i) {
        std::vector<torv::course::Vec3> line(in.u8() % 9);
        for (auto& p : line) p = in.vec();
        road.walls.push_back(std::move(line));
    }
    for (int s = 0; s < sections; ++s) {
        torv::course::RoadSegment seg;
        const int links = in.u8() % 5, vertices = in.u8() % 9, triangles = in.u8() % 9;
        for (int i = 0; i < links; ++i) seg.links.push_back(in.u16());
        for (int i = 0; i < vertices; ++i) seg.vertices.push_back(in.vec());
        for (int i = 0; i < triangles; ++i) {
            torv::course::RoadTriangle t;
            t.i0 = in.u8() % (vertices + 1);
            t.i1 = in.u8() % (vertices + 1);
            t.i2 = in.u8() % (vertices + 1);
            seg.triangles.push_back(t);
        }
        road.segments.push_back(std::move(seg));
    }
    road.grid = build_grid(in);
    road.second_grid = build_grid(in);
    for (int i = 0; i < lead; ++i) road.lead_words.push_back(in.u16());
    return road;
}

} // namespace kelv::fuzz
