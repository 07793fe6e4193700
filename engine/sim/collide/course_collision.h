#pragma once

// The core form's course walls: the wall points of a VXRW road converted to console floats,
// a grid of wall segments and a grid of road triangles over course x and z, and each road
// section's neighbourhood. Built once per race by the collision adapter, which owns it; the
// bodies borrow it. Read-only after construction; any thread may query it.
//
// Sources in the road: `wall_points` (or, without them, the `walls` lines made into closed
// loops), `second_grid` as the wall grid (items are wall point indexes), `grid` as the
// triangle grid (items are triangles within their section, as the course ground reads it),
// each section's `links`, and `lead_words` as the neighbourhood of section -1.
//
// Bounds: grid entries whose item lies outside its table, and wall segments whose far end
// leaves the point table, are never answered. The constructor throws torv::FormatError
// ("collision: wall grid cells do not fit", "collision: road grid cells do not fit") when a
// grid of at least two breakpoints on both axes lacks (nx - 1) x (nz - 1) + 1 non-decreasing
// cell starts within its entries, and ("collision: triangle vertex out of range") for a road
// triangle whose corner is not among its section's vertices.

#include "engine/base/ee_float.h"
#include "engine/course/road.h"
#include "engine/sim/collide/course.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace torv::sim {

class CourseCollision final : public collide::exact::Course {
public:
    using WallPt = collide::exact::WallPt;

    struct Grid {
        std::vector<ee::F> xs;
        std::vector<ee::F> zs;
        std::vector<std::uint32_t> cells;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> entries; // road section, item
    };
    struct RoadTri {
        ee::F p[9]; // x, y, z of each corner
    };

    explicit CourseCollision(const torv::course::Road& road);

    const WallPt* walls() const override { return walls_.data(); }
    std::size_t wall_count() const override { return walls_.size(); }
    void wall_candidates(ee::F x0, ee::F z0, ee::F x1, ee::F z1, int section, std::vector<int>& out) const override;
    bool linked(int a, int b) const override;
    int road_segment(ee::F x, ee::F z, int section) const override;
    // Section a belongs to the neighbourhood of section b (or is b, or b is none).
    bool passes(int a, int b) const;

    const std::vector<WallPt>& wall_points() const { return walls_; }
    const Grid& wall_grid() const { return wall_grid_; }
    const Grid& road_grid() const { return road_grid_; }
    const std::vector<std::vector<std::int16_t>>& links() const { return links_; }
    const std::vector<std::int16_t>& links_none() const { return links_none_; }
    const std::vector<std::vector<RoadTri>>& triangles() const { return triangles_; }
    const std::vector<std::int32_t>& starts() const { return starts_; }

private:
    bool in_links(int section, std::uint16_t s) const;

    std::vector<WallPt> walls_;
    Grid wall_grid_;
    Grid road_grid_;
    std::vector<std::vector<std::int16_t>> links_;
    std::vector<std::int16_t> links_none_;
    std::vector<std::vector<RoadTri>> triangles_;
    std::vector<std::int32_t> starts_;
};

} // namespace torv::sim
