#pragma once

// The full edition's course walls as the collision reads them: the Runway's wall points in
// console floats, its cell wall lists and one packed word per road cell (first list entry in
// bits 0-23, entry count in bits 24-31); the road cells are the Runway's triangles. Built once
// per race and shared by the Session and its one-car copies; read-only afterwards, any thread.
//
// The road ground is reached through one seam, `Ground::cell_at`: a course point in, the road
// cell under it and its attribute word out. Bit 15 of the attribute word (kNoWalls) marks
// ground without walls. The RoadGround binding gives the hit's triangle as the cell and an
// attribute word of 0, as its hits carry no such word.
//
// Bounds: a cell beyond the table, list entries past the lists, negative entries, and
// segments leaving the point table at either end give no candidate.

#include "engine/base/ee_float.h"
#include "engine/sim/collide/course.h"
#include "game/course/runway.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelv::sim {
class RoadGround;
}

namespace kelv::sim::collide {

using torv::ee::F;
using torv::sim::collide::exact::WallPt;

inline constexpr std::uint16_t kNoWalls = 0x8000;
// The triangle half of a reference that names no triangle (a runway holds at most 0xFFFF).
inline constexpr std::uint16_t kNoTriangle = 0xFFFF;

struct RoadCell {
    std::uint16_t cell = 0;
    std::uint16_t attributes = 0;
};

class Ground {
public:
    virtual ~Ground() = default;
    // The road cell under the point (x, height, z) cast straight down; none off the road.
    virtual std::optional<RoadCell> cell_at(const F* point) const = 0;
};

class Walls {
public:
    // The ground is borrowed and must outlive the walls.
    Walls(const course::Runway& runway, const RoadGround& ground);
    Walls(const course::Runway& runway, std::shared_ptr<const Ground> ground);

    // Appends (never empties) the wall segments of one road cell that may meet
    // [x0, x1] x [z0, z1]. `cell` is a packed ground reference (`ground_ref`: cluster in the
    // upper half, triangle in the lower) or a plain triangle; its lower half is the road cell,
    // and a lower half of 0xFFFF (-1, a fresh hit's) names none: the cell is then found from
    // the ground under the box's middle.
    void each(int cell, F x0, F z0, F x1, F z1, std::vector<int>& out) const;

    std::vector<WallPt> points;
    std::vector<std::int16_t> lists;
    std::vector<std::uint32_t> cells;
    std::shared_ptr<const Ground> ground;
};

} // namespace kelv::sim::collide
