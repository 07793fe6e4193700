#pragma once

// Movies whose two fields are coded one above the other (top half the first field, bottom
// half the second): detection from the luma seam at the middle row, and a motion-adaptive
// deinterlacer (the temporal and spatial checks of YADIF, without its edge search) that
// turns each such frame into two full-height pictures, one per field.
//
// Threads: free functions with no shared state; a detector serves one thread.

#include "engine/video/frame.h"

#include <cstdint>

namespace torv::video {

// Frames measured before the verdict is fixed.
inline constexpr std::int32_t kFieldLayoutFrames = 16;
// A seam ratio above this counts as a seam.
inline constexpr double kSeamRatio = 3.0;

// 0 when the picture cannot tell (too flat or too small), else the luma step across the
// middle row over the steps inside each half.
double seam_ratio(const Frame& frame);

struct FieldLayoutDetector {
    std::int32_t seams = 0;
    std::int32_t samples = 0;

    void add(const Frame& frame);
    // More than half of the measured frames show a seam.
    bool stacked() const { return samples < 2 * seams; }
    void reset() { seams = samples = 0; }
};

// Width > 0, height >= 8 and a multiple of 4, planes of their full size.
bool can_deinterlace(const Frame& frame);

// out = picture 1 (first field's time) over picture 2 (second field's), each of cur's full
// height; out.height = 2 x cur.height, out.deinterlaced = true. prev and next stand in for
// the frames around cur; one of another size (or not deinterlaceable) is replaced by cur.
// Requires can_deinterlace(cur).
void deinterlace_fields(const Frame& prev, const Frame& cur, const Frame& next, Frame& out);

} // namespace torv::video
