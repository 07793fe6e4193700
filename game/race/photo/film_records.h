#pragma once

// The records inside a film's chunks and their conversions from and to the race's data: a
// car state to its CPRM parameters and back, a driver figure's skeleton to its 952-byte DRVR or
// NAVI payload and back, the course gadgets to the GDGT payload, and the rotation helpers
// they share. Angles are degrees in the records and radians in car states; body axes are
// right, up and forward. Host floats throughout, except skeleton values and gadget angle
// bytes, which are console floats.
//
// figure_of answers nothing for a payload under kFigureBytes or of another version; the
// others do not fail. All are pure.

#include "game/driver/skeleton.h"
#include "game/race/photo/film.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::photo::film {

inline constexpr float kDegrees = 57.29578f; // degrees a radian
inline constexpr float kTurn = 6.2831855f;
inline constexpr std::size_t kFigureBytes = 952;
// The race fills this many gadget slots for a film.
inline constexpr std::size_t kGadgetSlots = 160;

// One course gadget as a film keeps it.
struct GadgetSlot {
    std::uint8_t present = 0; // bit 0: the gadget is shown
    std::uint8_t moved = 0;   // 1: the gadget is loose
    std::uint8_t kind = 0;
    V3 rotation{}; // radians
    V3 position{};
};

// (pitch, yaw, roll) in degrees of the axes.
V3 angles_of(const V3& right, const V3& up, const V3& forward);
// The axes of (pitch, yaw, roll) in degrees.
void axes_of(const V3& angles, V3& right, V3& up, V3& forward);
// The quaternion (x, y, z, w) of the rotation whose matrix has the columns a, b, c.
std::array<float, 4> quat_of(const V3& a, const V3& b, const V3& c);

// `previous` is the car's state one frame earlier, or null.
Params params_of(const race::CarState& state, const race::CarState* previous);
race::CarState state_of(const Params& params);

std::vector<std::uint8_t> figure_payload(const race::posture::Skeleton& skeleton, const V3& position, const V3& right,
                                         const V3& up, const V3& forward);
// The skeleton of a payload placed by the car's position and axes; values the payload does not
// carry come from `model`.
std::optional<race::posture::Skeleton> figure_of(std::span<const std::uint8_t> bytes, const V3& position,
                                                 const V3& right, const V3& up, const V3& forward,
                                                 const race::posture::Skeleton& model);

// The gadget angle byte: the angle in units of pi/128, modulo 256.
std::uint8_t gadget_angle_byte(float radians);
std::vector<std::uint8_t> gadgets_payload(std::span<const GadgetSlot> slots);
std::vector<std::uint8_t> no_particles();

} // namespace kelv::photo::film
