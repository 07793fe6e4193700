#pragma once

// Picture shape and 3D render scale rules shared by the video settings and the settings screen.

#include <optional>
#include <string_view>

namespace torv::platform {

enum class Aspect : int { Wide = 0, Classic = 1, Fill = 2 }; // 16:9, 4:3, the window's shape

// "4:3", "fill", or "16:9" for everything else.
const char* aspect_value(Aspect aspect);
// Leading and trailing spaces skipped; "fill", "4:3", else 16:9 (case-sensitive).
Aspect parse_aspect(std::string_view text);
// 480 for 4:3; for fill round(w * 360 / h) within 480..1440; else 640.
int game_width(Aspect aspect, int width, int height);

// "auto" or spaces give no value; else the leading number clamped to 0.5..4.
std::optional<float> parse_render_scale(std::string_view text);
// The highest scale that keeps both sides within 16,384 pixels, 1..4.
float supersample_limit(float width, float height);
// The scale that keeps the 16:9 height of the window at or below 900 pixels, 0.5..1.
float auto_render_scale(int width, int height, bool enabled);
// The highest scale dynamic resolution may use: 16:9 height at most 1440 pixels, 0.5..1.
float dynamic_ceiling(int width, int height);
int default_msaa(bool mobile);

} // namespace torv::platform
