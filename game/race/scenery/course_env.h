#pragma once

// What a race reads of the course's environment section (section 32) for its cars:
//   u32 at 16, bit 15: the cars' lamps are lit (20 bytes or more; else unlit);
//   f32 at 52 the lamp level and f32 at 48 times it the lamp gain (56 bytes or more; else
//     -1 and 0);
//   f32 at 6036, 6040, 6044 the lamp strengths, f32 at 6048 the lamp type factor, and f76 /
//     f56 the brake glow factor (0 when f56 is not above 0), all from 6,052 bytes on.
//   byte 19 bit 0: split views draw the road reflection too (20 bytes or more);
//   f32 at 48 the road reflection strength clamped to 0..1 (56 bytes or more; else 0.8).
// A value that is not finite counts as absent: the short section's value for the level and
// gain, none for the others. The copy for the lit variant has bit 7 of byte 17 set.
//
// Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

inline constexpr std::size_t kEnvLampsBytes = 20;
inline constexpr std::size_t kEnvLevelBytes = 56;
inline constexpr std::size_t kEnvStrengthBytes = 6052;

struct CourseEnv {
    bool lamps_lit = false;
    float lamp_level = -1.0f;
    float lamp_gain = 0.0f;
    std::optional<std::array<float, 3>> lamp_strengths;
    std::optional<float> lamp_type_factor;
    std::optional<float> brake_glow;
    bool split_reflection = false;
    float reflection = 0.8f;
};

CourseEnv read_course_env(std::span<const std::uint8_t> env);

// A copy of the section with the lamps-lit bit set; an unchanged copy under 20 bytes.
std::vector<std::uint8_t> lit_env(std::span<const std::uint8_t> env);

} // namespace kelv::race
