#pragma once

#include "engine/base/ini.h"
#include "engine/platform/display.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelv::settings {

// The [video] section of config.ini: the application's display keys. The replay effect keys of
// the same section (heat_haze, replay_vignette, replay_trail, depth_of_field) are the race's own,
// read by race::ReplayEffectSettings.
struct Video {
    bool fullscreen = false;
    bool vsync = true;
    bool limit_60fps = false;
    bool show_fps = false;
    bool dynamic_resolution = false;
    bool screen_models = true;
    bool texture_packs = true;
    bool quick_loading = true;
    int msaa = 4;
    int anisotropy = 4;
    std::optional<float> render_scale;
    float gamma = 1.0f;
    torv::platform::Aspect aspect = torv::platform::Aspect::Fill;
    int gpu_mode = 0; // 0 auto, 1 gles, 2 gles_driver, 3 off

    // Never fails: absent or unreadable values keep their defaults.
    static Video load(const torv::IniDocument& settings);
    // Writes only the keys whose value differs from what load() gives for the document.
    void save(torv::IniDocument& settings) const;
};

struct Resolution {
    std::optional<float> scale; // none: the automatic entry
    std::string label;
};

inline constexpr float kVideoScales[] = {0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.9f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 4.0f};

// The 2D picture width for an output size (the picture is 360 units high).
int picture_width(torv::platform::Aspect aspect, int width, int height, bool narrow);
// The frame rate to hold under the 60 fps limit, 0 for none.
double limited_rate(double refresh_hz, bool limit);
// «85%» for 0.85.
std::string percent(float factor);
std::vector<Resolution> resolutions(float auto_scale, float ceiling, float limit);
std::size_t resolution_index(const std::vector<Resolution>& list, std::optional<float> stored);

} // namespace kelv::settings
