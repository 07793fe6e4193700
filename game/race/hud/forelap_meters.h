#pragma once

// Screen-free values of the shorter edition's meters: which dial face fits the car, where a
// needle points and how it trails, the gear letters, the lamps' and the rev bar's shares, and
// the hybrid monitor's animated palette.

#include "game/race/hud/forelap_faces.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

// The least tachometer limit wanted for a first rev mark: the mark plus 1,500 in whole
// thousands (7,000 wants 8,000, 6,400 wants 7,000).
float forelap_rev_face_limit(float rev_mark);
// The least speedometer limit wanted for a top speed in m/s: 160, 240, 320 or 400 km/h.
float forelap_speed_face_limit(float top_speed);
// The first face whose limit reaches `wanted`, else the last; null for no faces.
const ForelapFace* pick_forelap_face(const std::vector<ForelapFace>& faces, float wanted);

// A dial's needle angle in degrees for a value, clamped to a0 … a1 + 2; a value that gives
// no angle (NaN, or an empty range) points at a0.
float forelap_needle_angle(float value, float min, float max, float a0, float a1);

// A needle's angle kept between frames: each frame's trail step is an eighth of the way from
// the last angle to the new one, 0 on the first frame.
struct ForelapNeedle {
    float angle = 0;
    bool has_angle = false;

    float advance(float target); // the trail step
};

// The gear letter of the meter font: "I" below 1, "A" to "G" for 1 to 7, "H" from 8.
char forelap_gear_letter(int gear);
// Red below 1, else the meter blue (console colour words).
std::uint32_t forelap_gear_colour(int gear);

// The share a driving-aid lamp is lit for the larger of the two aid levels: 0, 0.5, or from 2
// blinking five times a second by the clock's total.
float forelap_aid_lamp(const std::array<std::uint8_t, 2>& aid_levels, double total);

// The visible share of the rev bar picture for a bar length in 64ths: 1/16 below 4, else the
// length (at most 64) / 64; NaN shows as the least share.
float forelap_rev_bar_share(float length);

// The flow phase after a frame's step: three cycles a second, kept in 0 … 1.
float forelap_flow_phase(float phase, double step);

// The hybrid monitor's palette for one frame: the stored palette with the flow runs (160-161,
// 176-183, 192-199, 208-215) waved by the flow bits and phase and the battery gauge (144-151)
// lit in eighths.
std::array<std::uint32_t, 256> forelap_flow_palette(const std::array<std::uint32_t, 256>& stored, std::uint8_t flow_flags,
                                                    float battery, float phase);

} // namespace kelv::race
