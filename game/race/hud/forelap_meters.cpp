/*
 * Turns car readings into dial limits, needle angles, shares, letters and colours without touching
 * the screen. The free functions keep no state, so the caller carries what lasts between frames: a
 * ForelapNeedle for each needle, and the phase that forelap_flow_phase() returns and
 * forelap_flow_palette() reads.
 */
#include "game/race/hud/forelap_meters.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelv::race {

float forelap_rev_face_limit(float rev_mark) { return std::trunc((rev_mark + 1500.0f) / 1000.0f) * 1000.0f; }

float forelap_speed_face_limit(float top_speed) {
    const int c = torv::saturate_cast<int>(top_speed * 1.1f / 22.2222f);
    return c < 1 ? 160.0f : static_cast<float>(std::min(c, 3) * 80 + 80);
}

// The first match is the tightest fit only if the faces are in rising order of limit. The result
// points into the vector and dies with its storage.
const ForelapFace* pick_forelap_face(const std::vector<ForelapFace>& faces, float wanted) {
    for (const ForelapFace& f : faces)
        if (f.limit >= wanted) return &f;
    return faces.empty() ? nullptr : &faces.back();
}

float forelap_needle_angle(float value, float min, float max, float a0, float a1) {
    const float g = a0 + (value - min) * (a1 - a0) / (max - min);
    // Tested before the clamp, because std::clamp would pass NaN through.
    if (std::isnan(g)) return a0;
    return std::clamp(g, a0, a1 + 2.0f);
}

float ForelapNeedle::advance(float target) {
    // Worked out before angle is overwritten: moving from 40 to 56 returns 2, yet 56 is stored,
    // not 42.
    const float step = has_angle ? (target - angle) * 0.125f : 0.0f;
    angle = target;
    has_angle = true;
    return step;
}

char forelap_gear_letter(int gear) {
    if (gear < 1) return 'I';
    // 0x40 is the code just before 'A', so gear 3 gives 'C'.
    if (gear <= 7) return static_cast<char>(0x40 + gear);
    return 'H';
}

std::uint32_t forelap_gear_colour(int gear) { return gear < 1 ? 0x800000C8u : 0x805EA8F2u; }

float forelap_aid_lamp(const std::array<std::uint8_t, 2>& aid_levels, double total) {
    const int m = std::max(aid_levels[0], aid_levels[1]);
    if (m == 0) return 0.0f;
    if (m == 1) return 0.5f;
    return std::fmod(total, 0.2) < 0.1 ? 1.0f : 0.0f;
}

float forelap_rev_bar_share(float length) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(length >= 4.0f)) return 0.0625f;
    return std::min(length, 64.0f) / 64.0f;
}

float forelap_flow_phase(float phase, double step) {
    const double p = static_cast<double>(phase) + 3.0 * step;
    // Keeps the fraction: 0.9 with a step of 0.05 gives 1.05, then 0.05. An infinite or NaN p
    // makes f NaN, and the phase restarts at 0.
    const double f = p - std::floor(p);
    return std::isfinite(f) ? static_cast<float>(f) : 0.0f;
}

namespace {

struct Rgb {
    double r, g, b;
};
constexpr Rgb kOrange{0.99, 0.39, 0.01};
constexpr Rgb kGreen{0.2, 0.93, 0.11};
constexpr Rgb kYellow{0.98, 0.89, 0};
constexpr Rgb kBlack{0, 0, 0};

// c counts cycles: 0 gives 127.5, 0.25 gives 255 and 0.75 gives 0.
double wave(double c) { return (0.5 + 0.5 * std::sin(2 * std::numbers::pi * c)) * 255; }

std::uint32_t entry(double w, const Rgb& colour) {
    auto channel = [&](double v) { return static_cast<std::uint32_t>(torv::saturate_cast<std::uint8_t>(w * v)); };
    return channel(colour.r) | channel(colour.g) << 8 | channel(colour.b) << 16 | 0xFF000000u;
}

} // namespace

std::array<std::uint32_t, 256> forelap_flow_palette(const std::array<std::uint32_t, 256>& stored, std::uint8_t flow_flags,
                                                    float battery, float phase) {
    std::array<std::uint32_t, 256> out = stored;
    const double p = std::isfinite(phase) ? phase : 0.0;
    for (int j = 0; j < 8; ++j) {
        // Eight entries span one cycle. Subtracting p moves the crest to higher j as the phase
        // grows; adding it, as for green below, moves it to lower j.
        const double down = wave(j / 8.0 - p);
        out[208 + j] = entry(down, flow_flags & 1 ? kOrange : kBlack);
        out[176 + j] = entry(down, flow_flags & 8 ? kOrange : kBlack);
        // Bits 1 and 2 as a number: flags of 4 give 2, yellow; 0 and 3 give black.
        const int v = flow_flags >> 1 & 3;
        out[192 + j] = v == 1 ? entry(wave(j / 8.0 + p), kGreen) : v == 2 ? entry(down, kYellow) : entry(down, kBlack);
    }
    const int u = flow_flags >> 4 & 3;
    const double still = wave(-p);
    out[160] = entry(still, u == 2 ? kYellow : kBlack);
    out[161] = entry(still, u == 1 ? kGreen : u == 3 ? kYellow : kBlack);
    // A battery of 0.5 lights the first four entries; NaN lights none.
    for (int k = 0; k < 8; ++k)
        out[144 + k] = battery >= static_cast<float>(k + 1) / 8.0f ? 0xFF00E3FAu : 0xFF202020u;
    return out;
}

} // namespace kelv::race
