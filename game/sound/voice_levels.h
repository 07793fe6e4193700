#pragma once

// The voice priority of a level and the game pitch of a chip pitch: the two conversions the
// layer players, the stream voices and the driver's notes share.

#include <cstdint>

namespace kelv::audio {

// A level's voice priority: |x| as a console float times 2,147,483,520 (console product),
// truncated, 2,147,483,646 from 1.0 up, 0 for zero and denormals. The scale is the first
// operand of the console product (0.5 gives 1,073,741,760).
std::uint32_t level_priority(float level);

} // namespace kelv::audio

namespace kelv::sound {

// The smallest game pitch (4096 plays at 44,100 Hz) that the voice mixer turns into at least
// the chip pitch p (4096 plays at 48,000 Hz), capped at 65,535.
std::uint16_t game_pitch_for_spu(std::uint16_t pitch);

} // namespace kelv::sound
