#pragma once

// The colour look of race pictures, replays and photos: four small picture settings become a
// five-value correction, and a correction becomes the renderer's colour grade with a 768-byte
// level table. Every value that reaches a correction or a table is worked in the console float
// (torv::ee), so the tables come out byte for byte as the console's; host floats only carry
// console patterns unchanged and decide the on/off tests and the grade's clamps.
//
// Threads: everything may run on any thread at once. correction_levels keeps the last four
// distinct tables in a cache guarded by one mutex, held only while looking up and storing, so
// two threads missing together both compute the table and both store it.

#include "engine/render/draw_item.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::race {

using PostGrade = torv::render::DrawOptions::PostGrade;
// Entry i (input level i) at bytes 3i, 3i + 1, 3i + 2: red, green, blue output levels.
using LevelTable = std::array<std::uint8_t, 768>;

struct PictureSettings {
    struct Correction {
        float gamma_r = 1.0f;  // a level x becomes x^(1 / gamma)
        float gamma_g = 1.0f;
        float gamma_b = 1.0f;
        float white = 1.0f;    // the input level of full output
        float saturation = 1.0f;

        std::array<float, 3> gammas() const { return {gamma_r, gamma_g, gamma_b}; }
    };

    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t saturation = 0;
    std::int32_t white_step = 0;

    // From the menus' four numbers, in the same order.
    static PictureSettings of(const menu::PictureNumbers& numbers);

    // Contrast and white step act within -5..5; brightness and saturation are not clamped.
    Correction correction() const;
    // correction_grade of the correction with black 0 and an out_max of 255.
    PostGrade grade() const;
};

// exposure in stops (console 2^exposure), kelvin a colour temperature (5500 neutral);
// saturation passes through unchanged.
PictureSettings::Correction screen_correction(float exposure, float contrast, float saturation, float kelvin);
// Filter 1 scales the saturation by 0.6, 2 sets it to 0, 4 tints the gammas and scales the
// saturation by 0.3; any other number changes nothing.
PictureSettings::Correction photo_filter(const PictureSettings::Correction& c, int filter);
// Enabled when out_max < 255, saturation != 1, white != 1, black != 0 or a gamma != 1; the
// saturation is stored within [-1, 1].
PostGrade correction_grade(const std::array<float, 3>& gammas, float black, float white, float saturation, float out_max);
// Each entry trunc(min(255 · ((v − black) / (white − black))^(1 / gamma), out_max)) for
// v = i / 255, in console arithmetic; 0 0 0 where v ≤ black.
LevelTable correction_levels(const std::array<float, 3>& gammas, float black, float white, float out_max);

namespace detail {

// The console logarithm and exponential of the level tables (exp with the terms summed as
// correction_levels sums them), on console patterns.
std::uint32_t console_ln(std::uint32_t x);
std::uint32_t console_exp_levels(std::uint32_t y);

// The cache's filled slots in slot order: the six inputs' bit patterns (three gammas, black,
// white, out_max) of each.
std::vector<std::array<std::uint32_t, 6>> level_cache_inputs();

} // namespace detail

} // namespace kelv::race
