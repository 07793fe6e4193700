#pragma once

// A photo location: its cells (camera places and marked photo spots), their shapes and the
// angle helpers of the photo modes. This form holds what the menus' photo map reads; the
// location reader fills it.
//
// Threads: a plain value.

#include <cstdint>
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
    std::vector<std::int32_t> car_shapes;
    Vec2 look;
    float eye_min = 0;
    float eye_max = 100;

    bool is_spot() const { return (flags & 1) != 0; }
};

struct HeadingRange {
    float centre = 0;
    float low = -360;
    float high = 720;
};

struct PhotoCourse {
    std::vector<Cell> cells;
    std::vector<Shape> shapes;
    Vec2 map_min;
    Vec2 map_max;
    Vec2 camera_start;
    Vec2 car_pos;
    float car_heading = 0;

    // The first cell at the point, or -1: a spot within `radius` of its shape's middle (the
    // point moves onto it), any other cell whose shape contains the point.
    std::int32_t cell_at(Vec2& point, float radius) const;
    // The first of the cell's car shapes that holds the point, or -1.
    std::int32_t car_shape_at(const Vec2& point, std::int32_t cell) const;
    // The heading range of a valid cell seen from a point.
    HeadingRange limits(std::int32_t cell, const Vec2& eye) const;
    // The same seen from the middle of the cell's shape.
    HeadingRange spot_heading(std::int32_t cell) const;
};

// Degrees: atan2(y, x) in 0..360, 0 for (0, 0).
float angle_deg(float x, float y);
float wrap360(float a);
float turn_deg(float a, float b);
// The heading from p to q.
float bearing(const Vec2& p, const Vec2& q);

} // namespace kelv::photo
