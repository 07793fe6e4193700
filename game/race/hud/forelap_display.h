#pragma once

// Screen-free values of the shorter edition's race HUD: which HUD mode a run shows, the
// console's snapping of an x to its drawing grid, the fade of the time lines, the HUD's clock,
// the rolling place figure, the time texts and the start and finish signal.

#include "engine/race_hud/hud_tables.h"

#include <cstdint>
#include <string>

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

// The HUD's clock: each frame steps by the time since the last, at most 0.1 s (a stall), 0 on
// the first frame and when the time stamp goes back.
struct ForelapClock {
    double total = 0;
    double step = 0;
    std::uint64_t last_ns = 0;

    void advance(std::uint64_t now_ns);
};

// One frame of the rolling place figure from `shown` towards `place`: a fifth of the way, at
// least 0.01, never past it; a figure at or below 0 (or not finite) jumps to the place.
float forelap_roll_place(float shown, int place);

// The place's suffix key ("s", "n", "r", "t" for 1 to 9); empty for other places.
std::string forelap_place_suffix(int place);

// "%lld'%02lld.%03lld" of minutes, seconds and milliseconds; a time below 0 gives the eight
// placeholder characters 0x7F ' 0x7F 0x7F . 0x7F 0x7F 0x7F.
std::string forelap_time_text(std::int64_t ms);

// The start and finish signal: "FINISH" for 3 s after the finish (fading in its last), the
// countdown's figures (each fading after 0.65 s of its second), "START" for 1 s after the
// start (fading in its last 0.15 s); an empty text when none shows.
struct ForelapSignal {
    std::string text;
    double opacity = 0;
};
ForelapSignal forelap_signal(double since_finish, double countdown, double since_start);

// The replay logo's opacity share at the clock's total: in over 3 s, 27 s shown, out over
// 3 s and away for 27 s of each minute.
double forelap_logo_fade(double total);

} // namespace kelv::race
