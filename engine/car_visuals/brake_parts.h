#pragma once

// Brake parts of the earlier game's cars: how bright a hot brake's glowing disc is drawn.
// Pure; any thread.

namespace torv {

// trunc(clamp(glow x glow x scale x 128, 0, 255)) / 128: 0 to 255/128; 0 for a negative
// product or one that is not a number.
float brake_glow_fix(float glow, float scale);

} // namespace torv
