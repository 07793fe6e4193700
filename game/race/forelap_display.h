#pragma once

// Screen-free values of the shorter edition's race HUD: which HUD mode a run shows, the
// console's snapping of an x to its drawing grid, and the fade of the time lines.

#include "engine/race_hud/hud_tables.h"

namespace kelv::race {

// Replays show the Replay rows and demonstrations the Demo rows; a live licence test, machine
// time or machine speed run its own rows; every other live run (8 and above too) the Race rows.
torv::race::HudMode forelap_display_mode(torv::race::HudRun run, torv::race::HudPlay play);

// A console x snapped to the console's drawing grid of 1/16 unit, in console floats; 615 and
// 320 stay as they are.
float forelap_screen_x(float x);

// The opacity of the time lines after `frames` frames of their fade from `base`: below 1 the
// base, then one step of 1/9 down, back up 1/9 a frame to at most 1 until frame 480, and
// down 1/9 a frame after it to 0.
float forelap_times_opacity(int frames, float base);

} // namespace kelv::race
