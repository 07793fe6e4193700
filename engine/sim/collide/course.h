#pragma once

// The course walls as both collision forms read them: the wall point record, the rule that
// closes wall lines, and the core form's abstract course that a body borrows through its
// `course` field. Wall segment i runs from point i to point wall_next(i); the plane position
// of a point is (x, -z). Read-only once built; any thread.

#include "engine/base/ee_float.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::exact {

using torv::ee::F;

inline constexpr std::int16_t kWallCorner = 1; // the outline edges are tested against the point
inline constexpr std::int16_t kWallSensor = 2; // the segment starting here only records a time

struct WallPt {
    F x{}, y{}, z{}; // course coordinates; y is the height
    std::int16_t link = 0; // 0 inside a line; +n on a line's first point, -n on its last
    std::int16_t flags = 0;
};

static_assert(sizeof(WallPt) == 16);
static_assert(offsetof(WallPt, link) == 12 && offsetof(WallPt, flags) == 14);

inline int wall_next(const WallPt* pts, int i) {
    const int link = pts[i].link;
    return i + (link < 0 ? link : 0) + 1;
}

inline int wall_prev(const WallPt* pts, int i) {
    const int link = pts[i].link;
    return i + (link > 0 ? link : 0) - 1;
}

// Whether segment i of a table of n points stays inside the table at both ends.
inline bool wall_segment_in(const WallPt* pts, std::size_t n, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= n) return false;
    const int next = wall_next(pts, i);
    return next >= 0 && static_cast<std::size_t>(next) < n;
}

class Course {
public:
    virtual ~Course() = default;
    virtual const WallPt* walls() const = 0;
    // The number of points in walls().
    virtual std::size_t wall_count() const = 0;
    // Appends the wall segments that may meet [x0, x1] x [z0, z1] for a body on road section
    // `section`; every index appended is a segment inside the wall table.
    virtual void wall_candidates(F x0, F z0, F x1, F z1, int section, std::vector<int>& out) const = 0;
    // Road section b belongs to the neighbourhood of road section a.
    virtual bool linked(int a, int b) const = 0;
    // The road section under the course point (x, z), or -1.
    virtual int road_segment(F x, F z, int section) const = 0;
};

} // namespace torv::sim::collide::exact
