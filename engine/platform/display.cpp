/*
 * Turns window sizes and settings text into picture shapes and 3D render scales. Text is trimmed
 * and parsed into an Aspect or an optional scale, and the size functions then apply their own
 * limits. The functions keep no state, so they can be called in any order.
 */
#include "engine/platform/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace torv::platform {

namespace {

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

} // namespace

const char* aspect_value(Aspect aspect) {
    switch (aspect) {
    case Aspect::Classic: return "4:3";
    case Aspect::Fill: return "fill";
    default: return "16:9";
    }
}

Aspect parse_aspect(std::string_view text) {
    text = trim_spaces(text);
    if (text == "fill") return Aspect::Fill;
    if (text == "4:3") return Aspect::Classic;
    return Aspect::Wide;
}

int game_width(Aspect aspect, int width, int height) {
    if (aspect == Aspect::Classic) return 480;
    if (aspect == Aspect::Fill && width > 0 && height > 0) {
        // Dividing in double avoids integer overflow and truncation: 2560x1080 gives 853.33, so
        // 853.
        double v = std::round(static_cast<double>(width) * 360.0 / height);
        return static_cast<int>(std::clamp(v, 480.0, 1440.0));
    }
    return 640;
}

std::optional<float> parse_render_scale(std::string_view text) {
    text = trim_spaces(text);
    if (text.empty() || text == "auto") return std::nullopt;
    std::string s(text);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it can't use, so "1.5x" gives 1.5. It also accepts "nan"
    // and "inf", which must go before the clamp.
    if (end == s.c_str() || !std::isfinite(v)) return std::nullopt;
    return static_cast<float>(std::clamp(v, 0.5, 4.0));
}

float supersample_limit(float width, float height) {
    // The negated comparisons also catch NaN.
    if (!(width > 0) || !(height > 0)) return 1.0f;
    return std::clamp(16384.0f / std::max(width, height), 1.0f, 4.0f);
}

float auto_render_scale(int width, int height, bool enabled) {
    if (!enabled || width < 1 || height < 1) return 1.0f;
    // 1920x1080 gives 900 / 1080 = 0.83. A tall 1080x1920 window counts as 607.5 high, so it stays
    // at 1.
    float s = 900.0f / std::min(static_cast<float>(width) * 9.0f / 16.0f, static_cast<float>(height));
    return std::clamp(s, 0.5f, 1.0f);
}

float dynamic_ceiling(int width, int height) {
    if (width < 1 || height < 1) return 1.0f;
    float s = 1440.0f / std::min(static_cast<float>(width) * 9.0f / 16.0f, static_cast<float>(height));
    return std::clamp(s, 0.5f, 1.0f);
}

int default_msaa(bool mobile) { return mobile ? 2 : 4; }

} // namespace torv::platform
