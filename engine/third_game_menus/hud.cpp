#include "engine/third_game_menus/hud.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace torv::race {
namespace {

constexpr std::int64_t kDashMs = 359999999;
constexpr std::int64_t kCapMs = 59999999;

constexpr std::string_view kKmhFace[] = {"speed_180km", "speed_240km", "speed_320km"};
constexpr std::string_view kMphFace[] = {"speed_120mp", "speed_160mp", "speed_200mp"};

float zero_if_nan(float v) { return std::isnan(v) ? 0.0f : v; }

} // namespace

std::string Hud::format_time(double seconds) {
    if (std::isnan(seconds) || seconds < 0.0) return {kHudDash, '\'', kHudDash, kHudDash, '.', kHudDash, kHudDash, kHudDash};
    const double scaled = seconds * 1000.0;
    // Far above the dash value every time is capped; this also keeps the rounding in range.
    std::int64_t ms = scaled >= 1e12 ? kCapMs : static_cast<std::int64_t>(std::round(scaled));
    if (ms == kDashMs) return format_time(-1.0);
    if (ms > kCapMs) ms = kCapMs;
    char text[32];
    std::snprintf(text, sizeof text, "%lld'%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>((ms / 1000) % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::string Hud::speed_text(float kmh, bool mph) {
    const float v = mph ? kmh * 0.62139f : kmh;
    if (!(v > 0.0f)) return {kHudDash, kHudDash, kHudDash, '.', kHudDash};
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v > 999.9f ? 999.9f : v));
    return text;
}

SDL_Color Hud::tire_color(std::int32_t level) {
    auto c = [](int r, int g, int b) {
        return SDL_Color{static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b), 255};
    };
    if (level < -63) return c(0, 0, 0);
    if (level < 0) return c(0, 4 * level + 252, -4 * level);
    if (level < 32) return c(8 * level, 252, 0);
    if (level < 64) return c(252, 380 - 4 * level, 0);
    if (level < 127) return c(252, 254 - 2 * level, 0);
    return c(252, 0, 0);
}

std::int32_t Hud::tach_scale(float rev_limit) {
    const float steps = std::floor((zero_if_nan(rev_limit) + 1500.0f) / 1000.0f);
    constexpr float kMaxSteps = static_cast<float>(std::numeric_limits<std::int32_t>::max() / 1000);
    if (steps >= kMaxSteps) return std::numeric_limits<std::int32_t>::max() / 1000 * 1000;
    if (steps <= -kMaxSteps) return -(std::numeric_limits<std::int32_t>::max() / 1000 * 1000);
    return static_cast<std::int32_t>(steps) * 1000;
}

SpeedScale Hud::speed_scale(float top_speed_kmh, bool mph) {
    const float k = std::trunc(zero_if_nan(top_speed_kmh) / 3.6f * 1.1f / 22.2222f);
    SpeedScale s;
    s.steps = k <= 1.0f ? 2 : (k < 3.0f ? 3 : 4);
    s.full_scale = static_cast<float>(s.steps) * (mph ? 50.0f : 80.0f);
    if (mph) {
        s.face = s.full_scale < 121.0f ? kMphFace[0] : (s.full_scale <= 160.0f ? kMphFace[1] : kMphFace[2]);
        s.minor = 5.0f;
    } else {
        s.face = s.full_scale <= 180.0f ? kKmhFace[0] : (s.full_scale <= 240.0f ? kKmhFace[1] : kKmhFace[2]);
        s.minor = 10.0f;
    }
    return s;
}

const HudRow* Hud::event_row(HudMode mode, std::uint8_t show, std::int32_t variant) {
    if ((show & 0x04) == 0) return nullptr;
    return hud_row(mode, HudPart::EventLines, -1, variant);
}

} // namespace torv::race
