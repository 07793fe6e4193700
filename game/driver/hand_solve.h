#pragma once

// Where each hand goes in a frame and how it turns: on the rim at a grip angle, on a fixed
// grip, in the lap, beside the wheel centre, or along the path from the rim to the gear lever
// and back while a shift runs. Places in figure space, directions in the skeleton frame;
// console floats one operation at a time.
//
// Pure; any thread. Nothing allocates or fails.

#include "game/driver/driving_posture.h"

#include <cstdint>

namespace kelv::race::posture {

// One hand's inputs and results; the caller zeroes all but side.
struct HandSolve {
    std::int32_t side = 0; // 0 the left hand, 1 the right
    V3 place;
    V3 axis;
    V3 normal;
    F twist{};
    F rim_weight{};
    F lever_weight{};
    V3 lever_offset;
    F lever_twist{};
    F lever_extra{};
    F rim_offset{};
    F rim_depth{};
    F lever_hold{};
    std::int32_t grip_kind = 0; // 0 by angle, 1 and 2 fixed poses
    std::int32_t crossed = 0;
};

// The hand on side works the lever (side 0 with lever_hand 1, another side with 2).
bool shifts(const Places& places, int side);
// Beside the wheel centre at the rim's radius, crossed.
void easy_hand(HandSolve& hs, const Places& places);
// On the fixed grip of its side.
void fixed_hand(HandSolve& hs, const Places& places);
// In the lap in front of the seat.
void free_hand(HandSolve& hs, const Places& places);
// On the rim between the grip angles from and to by blend, or for the shifting hand while
// 0 < |phase| <= 1 along the way to the lever and back. True once the grip angle passes a
// quarter turn on the hand's own side.
bool single_hand(HandSolve& hs, F from, F to, const Places& places, F blend, F phase);

// The rim geometry the hand solves share, open to tests and benchmarks.
namespace rim {
// The point of the lever path at the places' lever_travel (0 to 3; below 0 extrapolates along
// the second segment).
V3 lever_at(const Places& places);
// The point of the circle of radius r at the angle whose sine and cosine are s and c, moved d
// along the column.
V3 rim_point(const Places& places, F s, F c, F r, F d);
// The outward rim direction at that angle, tilted about the tangent, in the skeleton frame.
V3 rim_tangent(const Places& places, F tilt, F s, F c);
V3 between_grips(const HandSolve& hs, F a1, F a2, const Places& places, F t);
// Sets axis and normal for a rim grip at angle.
void grip(HandSolve& hs, F angle, const Places& places);
// The lift along the column that keeps a hand clear of the rim, w from 1 at the rim to 0 at the
// lever; false (out untouched) for a lever on the centre or within the rim.
bool clear_rim(V3& out, const Places& places, F angle, F w);
} // namespace rim

} // namespace kelv::race::posture
