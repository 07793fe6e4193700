#pragma once

// The kinds the car record's bytes take where the step chooses by them: who drives the car
// (`driver_kind`), the gearbox (`DriveCopy::kind`) and the course (the session's
// `course_kind`).

#include <cstdint>

namespace kelv::sim::rules {

namespace driver_kind {
inline constexpr std::uint8_t kPad = 0;      // the pad or the race's own input drives
inline constexpr std::uint8_t kComputer = 1; // a computer driver drives
inline constexpr std::uint8_t kPaced = 5;    // a computer driver holds it to a pace speed
inline constexpr std::uint8_t kStopped = 8;  // stopped by its computer driver, on the handbrake
} // namespace driver_kind

namespace gearbox_kind {
inline constexpr std::uint8_t kHybrid = 3;
} // namespace gearbox_kind

namespace course_kind {
// Kinds 2 and 3 are the dirt courses: the dirt rules, the rough steering force.
inline constexpr bool dirt(std::uint8_t kind) { return kind == 2 || kind == 3; }
} // namespace course_kind

} // namespace kelv::sim::rules
