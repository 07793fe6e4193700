#pragma once

// The core form's wall sweep: the earliest meeting of a body's outline with the walls of its
// course in one pass. Host-float filters skip the console tests that clearly fail: EndPoints
// classifies the corners' ends against a segment's line, and the sweep's own pass (which
// includes that test) also rejects clear misses of the other side tests of corners and
// edges. Neither ever changes a result; values below 2^-40 or of 2^60 and more are left to
// the console tests. Each thread keeps its own candidate list, which grows once and is
// reused.

#include "engine/base/ee_float.h"
#include "engine/sim/collide/body.h"
#include "engine/sim/collide/course.h"

namespace torv::sim::collide::exact {

// The corners' end positions for the side filter; invalid when any is 2^60 or larger.
struct EndPoints {
    static constexpr std::uint32_t kLarge = 187; // 2^60
    F end_x[8]{};
    F end_y[8]{};
    bool valid = false;

    void load(const Body& body) { load_corners(body); }
    // The same from either form's body.
    template <class AnyBody>
    void load_corners(const AnyBody& body) {
        valid = true;
        for (int k = 0; k < 8; ++k) {
            const auto& p = body.points[k];
            end_x[k] = ee::is_zero(p.to_x) ? F{} : p.to_x;
            if (ee::exponent_field(p.to_x) >= kLarge) {
                valid = false;
                continue;
            }
            end_y[k] = ee::is_zero(p.to_y) ? F{} : p.to_y;
            if (ee::exponent_field(p.to_y) >= kLarge) valid = false;
        }
    }
    // Bit k of open (closed) is set when corner k's end lies clearly on the open (closed)
    // side of the line through (px, py) along (dx, dy); both are empty when invalid.
    void sides(F dx, F dy, F px, F py, unsigned& open, unsigned& closed) const;
};

// Tests wall segment index (inside the table at both ends) against the body.
void sweep_segment(Body& body, const WallPt* walls, int index, const EndPoints& ends);
// The same without the side filter.
void sweep_segment_unfiltered(Body& body, const WallPt* walls, int index);

namespace fn {

// True when a wall hit was found; a body without a course only gets its records reset.
bool wall_sweep(Body& body);
// The same sweep with the side filter off.
bool wall_sweep_unfiltered(Body& body);

} // namespace fn

} // namespace torv::sim::collide::exact
