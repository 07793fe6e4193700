#pragma once

// How far the race HUD moves its side elements outward, in console pixels; the App sets it
// each frame from the picture width (main thread). Header-only so the App, which the race
// library builds on, can set it without linking back.
namespace kelv::race {

inline float g_wide_push = 0.0f;

inline void set_wide_push(float push) { g_wide_push = push; }
inline float wide_push() { return g_wide_push; }

} // namespace kelv::race
