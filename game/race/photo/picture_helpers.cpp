/*
 * Works out the numbers for a photo built from many exposures. The samples supply a lens point and
 * a pixel point for each exposure, and lens_shift turns one of them into an eye offset and a
 * matching projection offset. The menu settings become a Correction and a Vignette, which are then
 * evaluated per pixel or per position. Nothing is kept between calls, so equal arguments give
 * equal results.
 */
#include "game/race/photo/picture_helpers.h"

#include "engine/base/saturate.h"
#include "game/race/flow/picture_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace kelv::photo {
namespace {

// A 32-bit draw times 2^-32, rounded once.
float unit(std::uint32_t draw) { return static_cast<float>(static_cast<double>(draw) * 0x1p-32); }

float clamp_byte(float v) { return std::clamp(v, 0.0f, 255.0f); }

} // namespace

bool Correction::plain() const {
    return gamma_r == 1.0f && gamma_g == 1.0f && gamma_b == 1.0f && black == 0.0f && white == 1.0f && saturation == 1.0f;
}

// Levels come first, then gamma, then saturation, each cut to a whole byte value before the next.
// With gamma 2, an input of 64 is 0.251, its root 0.501, and the result 127.
std::uint32_t Correction::apply(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    const std::array<std::uint8_t, 3> in{r, g, b};
    const std::array<float, 3> gamma{gamma_r, gamma_g, gamma_b};
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const float x = static_cast<float>(in[c]) / 255.0f;
        // Out of range below black, the channel keeps its initial 0; equal black and white would
        // divide by zero.
        if (x <= black || white == black) continue;
        const float t = std::min((x - black) / (white - black), 1.0f);
        const float exponent = 1.0f / std::max(gamma[c], 0.001f);
        out[c] = std::trunc(clamp_byte(std::pow(t, exponent) * 255.0f));
    }
    if (saturation != 1.0f) {
        // The weights add up to 1, and the grey is taken before the loop overwrites the channels.
        // A saturation above 1 pushes channels away from grey, hence the second clamp.
        const float grey = std::fma(out[2], 0.11f, std::fma(out[0], 0.3f, out[1] * 0.59f));
        for (float& c : out) c = std::trunc(clamp_byte(std::fma(saturation, c, (1.0f - saturation) * grey)));
    }
    const auto byte = [](float v) { return torv::saturate_cast<std::uint32_t>(v); };
    return byte(out[0]) | byte(out[1]) << 8 | byte(out[2]) << 16;
}

// With the radii 200 and 420, the middle of the right edge lies at 320 and gets 120/220, about
// 0.55 of the strength.
float Vignette::alpha(float x, float y) const {
    const float px = 320.0f * x;
    const float py = 224.0f * y;
    const float r = std::sqrt(std::fma(px, px, py * py));
    const float t = (r - inner) / std::max(outer - inner, 1.0f);
    return strength * std::clamp(t, 0.0f, 1.0f);
}

std::vector<Sample> samples(int n) {
    std::vector<Sample> out;
    if (n <= 0) return out;
    out.reserve(static_cast<std::size_t>(n));
    std::mt19937 twister(0x12345678u);
    while (out.size() < static_cast<std::size_t>(n)) {
        const float x = std::fma(unit(static_cast<std::uint32_t>(twister())), 2.0f, -1.0f);
        const float y = std::fma(unit(static_cast<std::uint32_t>(twister())), 2.0f, -1.0f);
        // Points outside the disc are dropped before u and v are drawn, so changing the order of
        // the draws changes the whole sequence.
        if (std::fma(x, x, y * y) > 1.0f) continue;
        const float u = unit(static_cast<std::uint32_t>(twister()));
        const float v = unit(static_cast<std::uint32_t>(twister()));
        out.push_back({x, y, u, v});
    }
    return out;
}

std::array<float, 4> lens_shift(const Sample& s, float focus_distance, float f_number, float film_diagonal_mm,
                                float aspect, float scale_x, float scale_y, int width, int height) {
    // Diagonal over sqrt(aspect² + 1) is the film height; half of it times scale_y is the focal
    // length in metres. For 32 mm, 4:3 and scale 2 that is 19.2 mm, and f/2.8 gives a lens radius
    // of 3.43 mm.
    const float focal = film_diagonal_mm * 0.001f / std::sqrt(std::fma(aspect, aspect, 1.0f)) * 0.5f * scale_y;
    const float radius = focal / (f_number + f_number);
    float dx = radius * s.x;
    float dy = radius * s.y;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float o = (w / h) / aspect;
    if (o > 1.0f) dx = dx / o;
    else dy = o * dy;
    const float focus = focus_distance < 0.1f ? 10000.0f : focus_distance;
    // dx / focus × scale_x is how far the eye shift moves a point at the focus depth in the
    // picture; u and v add at most half a pixel either way.
    return {dx, dy, std::fma(dx / focus, scale_x, (s.u - 0.5f) * 2.0f / w), std::fma(dy / focus, scale_y, (s.v - 0.5f) * -2.0f / h)};
}

float auto_focus(float distance, float f_number, float scale) {
    const float k = std::bit_cast<float>(0x38378035u);  // 4.3750002e-5
    const float c = scale * std::bit_cast<float>(0x3C2C0831u);  // 0.0105
    const float den = std::fma(distance * k, f_number, -(c * c));
    if (den == 0.0f) return distance;
    const float r = std::fma(f_number * k, c, -(c * c)) * distance / den;
    // At f/2.8 and scale 2, a distance of 3 gives about 17.9; at 4 the denominator has changed
    // sign, the quotient is negative and the distance itself is returned.
    return r >= distance ? r : distance;
}

Correction correction(const Filters& f) {
    const race::PictureSettings::Correction c = race::photo_filter(
        race::screen_correction(static_cast<float>(f.brightness) * 0.125f, static_cast<float>(f.contrast), 1.0f,
                                std::fma(static_cast<float>(f.white_step), 400.0f, 5500.0f)),
        f.filter);
    Correction out;
    out.gamma_r = c.gamma_r;
    out.gamma_g = c.gamma_g;
    out.gamma_b = c.gamma_b;
    out.black = 0.0f;
    out.white = c.white;
    out.saturation = c.saturation;
    return out;
}

Vignette vignette(const Filters& f) {
    Vignette v;
    // 100 percent gives a strength of 0.7; the cap of 1 is reached near 143.
    v.strength = std::min(f.vignette * 0.7f * 0.01f, 1.0f);
    v.inner = 200.0f;
    v.outer = 420.0f;
    return v;
}

int exposure_weight(int n) {
    if (n < 1) return 0;
    // The earlier share is n / (n + 1), which keeps a running mean with equal parts: n = 1 gives
    // 64, n = 3 gives 96, n = 31 gives 124.
    return torv::saturate_cast<int>((1.0f - 1.0f / (static_cast<float>(n) + 1.0f)) * 128.0f);
}

int jpeg_quality(const std::string& name) {
    if (name == "SUPER_FINE") return 95;
    if (name == "STANDARD") return 50;
    return 80;
}

} // namespace kelv::photo
