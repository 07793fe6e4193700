#pragma once

// A 3D viewer of named models: a list of the names beside an orbit view of the chosen one,
// solid or as wireframe, over a ground grid, with its counts per detail level. The selection
// loads through the loader once it has rested 0.25 s; a failure shows the loader's text in red
// and logs "Viewer: could not load '%s': %s". Cross views it full size, Triangle leaves.
// KELV_VIEWER (read once by make_model_viewer) presets it for scripted pictures. Main thread.

#include "engine/scene/scene.h"
#include "game/app/screen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

class App;

// Builds item `index`; may throw torv::FormatError or another standard exception.
using ModelLoader = std::function<torv::scene::Model(App& app, unsigned long index)>;

// What KELV_VIEWER asks for: entries "key=value" separated by commas; values read as strtof
// reads them, a text or a value that is not finite as 0; unknown keys and entries without "="
// are skipped.
struct ViewerPreset {
    int selected = 0;
    bool full = false;
    bool grid = true;
    bool clean = false;
    bool spin = true;
    std::uint8_t wireframe = 0;
    std::int32_t lod = -2; // -2: not preset
    bool has_yaw = false, has_pitch = false, has_zoom = false;
    float yaw = 0.0f, pitch = 0.0f, zoom = 1.0f;
};
ViewerPreset parse_viewer_preset(std::string_view text, std::size_t count);

ScreenPtr make_model_viewer(std::string title, std::vector<std::string> names, ModelLoader loader);

} // namespace kelv
