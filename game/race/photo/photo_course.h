#pragma once

// A photo location: its cells (camera places and marked photo spots), their shapes, the
// camera's and the car's start, the map rectangle, and the queries of the photo camera: the
// cell at a point, moves that slide along a cell's border and the heading range of a cell.
// `parse` reads the CRPM block of a course file.
//
// The CRPM block, little-endian, offsets from its first byte, at least 96 bytes:
//   0x00 "CRPM"; 0x14 u32 map model offset (0 none; 4 bytes must follow); 0x18 u32 cell count,
//   0x1C u32 cell table (64-byte records); 0x20 u32 shape count, 0x24 u32 shape table (16-byte
//   records), both counts at most 4096; then f32 pairs: 0x28 drag min, 0x30 drag max, 0x38
//   camera start, 0x40 car place, 0x48 f32 car heading, 0x4C map min, 0x54 map max.
//   Shape: 0x02 u16 ring count, 0x04 u32 ring table (u32 offsets; a ring is a u32 vertex count
//   and that many f32 x, y pairs).
//   Cell: 0x00 u8 flags (bit 0 spot), 0x04 u16 shape (below the shape count), 0x06 u16 target
//   count, 0x08 u16 car shape count, 0x10 u32 targets (f32 pairs), 0x14 u32 car shapes (u16),
//   0x18 look point, 0x20 extra value, 0x24 eye minimum, 0x28 eye maximum (f32).
// Shared offsets may name the same bytes many times: the rings, vertices, targets and car shapes
// read over the whole block are each held to four times what the block holds unshared.
//
// Threads: a plain value; every query is const.

#include <cstdint>
#include <span>
#include <vector>

namespace kelv::photo {

struct Vec2 {
    float x = 0;
    float y = 0;
};

// Polygons combined by exclusive or.
struct Shape {
    std::vector<std::vector<Vec2>> rings;

    bool contains(const Vec2& point) const;
    // The mean of ring i's vertices; (0, 0) for a missing or empty ring.
    Vec2 middle(std::size_t ring) const;
};

struct Cell {
    std::uint8_t flags = 0; // bit 0: a photo spot that gets a map marker
    std::int32_t shape = 0;
    std::vector<Vec2> targets;
    std::vector<std::int32_t> car_shapes; // shape indices, not checked when read
    Vec2 look;
    float extra_value = 0; // carried, unused
    float eye_min = 0;
    float eye_max = 100;

    bool is_spot() const { return (flags & 1) != 0; }
};

struct HeadingRange {
    float centre = 0;
    float low = -360;
    float high = 720;
};

// A movement along the border of a cell's shape, kept by its owner from frame to frame.
struct BorderTrack {
    std::int32_t state = 0; // 0 free, 1 sliding along an edge, 2 standing on a vertex
    Vec2 pos;
    std::int32_t hit = 0; // 1 when the last movement touched the border
    std::int32_t ring = -1;
    std::int32_t edge = -1; // edge e joins vertex e-1 (the last for 0) to vertex e
    std::int32_t corner = -1;
    float hit_distance = -1;
    float hit_angle = 0; // degrees between the movement and the edge, 0 to 90

    void reset(const Vec2& p);
};

struct PhotoCourse {
    std::vector<Cell> cells;
    std::vector<Shape> shapes;
    Vec2 drag_min;
    Vec2 drag_max;
    Vec2 camera_start;
    Vec2 car_pos;
    float car_heading = 0;
    Vec2 map_min;
    Vec2 map_max;
    std::uint32_t map_offset = 0; // of the map model in the block, 0 for none

    // Reads a CRPM block. Throws torv::FormatError "photo location: no CRPM block", "photo
    // location: bad counts" (more than 4096 cells or shapes, or rings, vertices, targets or car
    // shapes beyond four times what the block's size could hold unshared), "photo location: bad
    // offset", "photo location: bad shape" or "read past end of buffer".
    static PhotoCourse parse(std::span<const std::uint8_t> block);

    // The first cell at the point, or -1: a spot within `radius` of its shape's middle (the
    // point moves onto it), any other cell whose shape contains the point.
    std::int32_t cell_at(Vec2& point, float radius) const;
    // The first of the cell's car shapes that holds the point, or -1.
    std::int32_t car_shape_at(const Vec2& point, std::int32_t cell) const;
    // The heading range of a valid cell seen from a point.
    HeadingRange limits(std::int32_t cell, const Vec2& eye) const;
    // The same seen from the middle of the cell's shape.
    HeadingRange spot_heading(std::int32_t cell) const;
    // Moves a point within a cell's shape, sliding along its border; returns track.pos. A
    // cell out of range, or ends that are not finite, leave track.pos unchanged.
    Vec2 move(std::int32_t cell, const Vec2& from, const Vec2& to, BorderTrack& track) const;
};

// Degrees: atan2(y, x) in 0..360, 0 for (0, 0).
float angle_deg(float x, float y);
float wrap360(float a);
float turn_deg(float a, float b);
// The heading from p to q.
float bearing(const Vec2& p, const Vec2& q);

} // namespace kelv::photo
