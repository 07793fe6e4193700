#pragma once

// Small pieces the two photo modes share: the exposure samples and the lens shift with which
// a photo is exposed many times (depth of field and anti-aliasing), the automatic focus, the
// colour correction and vignette of a developed photo, the weight of each new exposure and
// the JPEG quality of the options. Host single-precision floats throughout; the correction's
// values come from the race grades' console arithmetic.
//
// Threads: plain functions, no shared state.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::photo {

struct Sample {
    float x = 0.0f, y = 0.0f;  // a point of the unit disc: the lens position
    float u = 0.0f, v = 0.0f;  // the position inside the pixel
};

// The photo settings of the menus.
struct Filters {
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t white_step = 0;  // colour temperature steps of 400 K
    std::int32_t filter = 0;      // a ColorFilter
    float vignette = 0.0f;        // percent
};

struct Correction {
    float gamma_r = 1.0f, gamma_g = 1.0f, gamma_b = 1.0f;
    float black = 0.0f, white = 1.0f;
    float saturation = 1.0f;

    bool plain() const;
    // r' | g' << 8 | b' << 16.
    std::uint32_t apply(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
};

struct Vignette {
    float strength = 0.0f;  // 0 to 1
    float inner = 200.0f;   // radii in the units of a 640 × 448 picture about its centre
    float outer = 420.0f;

    // The darkening at (x, y) in half-picture units (-1 to 1 from the centre).
    float alpha(float x, float y) const;
};

// The same n samples on every call (a fixed-seed generator); empty for n ≤ 0.
std::vector<Sample> samples(int n);
// The eye offset (x, y, metres) and the projection offset (x, y, device units) of one
// exposure; a focus distance below 0.1 focuses at 10000.
std::array<float, 4> lens_shift(const Sample& s, float focus_distance, float f_number, float film_diagonal_mm,
                                float aspect, float scale_x, float scale_y, int width, int height);
// Never less than distance; scale is 1 / tan(half the field of view).
float auto_focus(float distance, float f_number, float scale);

Correction correction(const Filters& f);
Vignette vignette(const Filters& f);
// The weight out of 128 of the previous exposures when exposure n is added; 0 for n < 1.
int exposure_weight(int n);
// "SUPER_FINE" 95, "STANDARD" 50, any other text 80.
int jpeg_quality(const std::string& name);

} // namespace kelv::photo
