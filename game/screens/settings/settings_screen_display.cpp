// The settings screen's Display page (the App's video settings, each change applied through
// set_video) and its Views & replays page (single keys of the settings document).

#include "game/screens/settings/settings_screen.h"

#include "engine/base/text.h"
#include "engine/platform/display.h"
#include "engine/render/gpu_context.h"
#include "game/app/app.h"
#include "game/race/flow/replay_view.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using torv::platform::Aspect;

// The aspect of each Aspect ratio choice, in choice order.
constexpr Aspect kShapes[] = {Aspect::Fill, Aspect::Wide, Aspect::Classic};
// The anisotropy of each Anisotropic filtering choice.
constexpr int kAniso[] = {1, 2, 4, 8, 16};

// Rounded half away from zero, as whole frames per second.
std::string fps_text(double rate) { return std::to_string(std::lround(rate)) + " fps"; }

// A value within 0.001 of 1 counts as unchanged, since slider steps of 0.05 need not land on 1
// exactly. So 1.0 gives "1.00, unchanged" and 1.05 gives "1.05".
std::string gamma_text(float v) {
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(v - 1.0f) > 0.001f ? "%.2f" : "%.2f, unchanged", static_cast<double>(v));
    return text;
}

// The choice that shows an anisotropy level.
std::size_t aniso_index(int level) {
    // The number of trailing zero bits of a power of two is its exponent, which is also its index
    // in kAniso: 1 gives 0, 8 gives 3 and 16 gives 4. This relies on power_level returning a power
    // of two no higher than 16.
    return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(torv::render::power_level(level, 16))));
}

std::string driver_name(const char* name) {
    // SDL returns null when it has no name to give, and a std::string must not be built from null.
    if (!name) return {};
    const std::string n = name;
    if (n == "metal") return "Metal";
    if (n == "vulkan") return "Vulkan";
    if (n == "direct3d12") return "Direct3D 12";
    // A driver without a name of its own here is shown as SDL spells it.
    return n;
}

// Turns SDL's enumerator into a plain count that can be compared with the levels on the page.
// Single sampling falls under the default.
int samples_of(SDL_GPUSampleCount count) {
    switch (count) {
    case SDL_GPU_SAMPLECOUNT_2: return 2;
    case SDL_GPU_SAMPLECOUNT_4: return 4;
    case SDL_GPU_SAMPLECOUNT_8: return 8;
    default: return 1;
    }
}

} // namespace

void SettingsScreen::display(App& app) {
    const settings::Video video = app.video();
    torv::render::GpuContext* gpu = app.gpu();
    // Without a GPU context the rows that need one are still listed with a value, but disabled.
    const bool has_gpu = gpu != nullptr;
    App* a = &app;
    // A row action: a copy of the record in force with one field changed, applied and saved.
    const auto set = edit_copy(video, [a](const settings::Video& copy) { a->set_video(copy); });
    using V = settings::Video;

    rows_.choice("Screen", {"Window", "Full screen"}, video.fullscreen ? 1 : 0,
                 set([](V& v, std::size_t i) { v.fullscreen = i == 1; }));
    // The index must match the order of kShapes, which maps it back on a press. Any other aspect
    // shows as the first choice, filling the screen.
    const std::size_t shape = video.aspect == Aspect::Wide ? 1 : video.aspect == Aspect::Classic ? 2 : 0;
    rows_.choice("Aspect ratio", {"Fill the screen", "16:9", "4:3"}, shape,
                 set([](V& v, std::size_t i) { v.aspect = kShapes[std::min<std::size_t>(i, 2)]; }));
    rows_.choice("VSync", {"Lowest input delay", "No tearing"}, video.vsync ? 1 : 0,
                 set([](V& v, std::size_t i) { v.vsync = i == 1; }));

    const double rate = app.refresh_rate();
    const double limited = settings::limited_rate(rate, true);
    const std::string first = rate > 0 ? "The display's, " + fps_text(rate) : std::string("The display's");
    // A usable limit shows its own rate. If there is none, a known display rate repeats the first
    // text, and an unknown one falls back to 60 fps.
    const std::string second = limited > 0 ? fps_text(limited) : rate > 0 ? first : std::string("60 fps");
    PageRow& frame_rate = rows_.choice("Frame rate", {first, second}, video.limit_60fps ? 1 : 0,
                                       set([](V& v, std::size_t i) { v.limit_60fps = i == 1; }));
    // The display's rate is known but there is nothing to limit, so both choices would mean the
    // same and the row is switched off.
    if (rate > 0 && limited <= 0) {
        frame_rate.enabled = false;
        frame_rate.value = first;
    }
    rows_.choice("Frame rate counter", {"Hidden", "Shown"}, video.show_fps ? 1 : 0,
                 set([](V& v, std::size_t i) { v.show_fps = i == 1; }));

    // A value next to 1 is stored as exactly 1, so rounding in the slider's steps does not leave a
    // tiny correction in force.
    PageRow& gamma = rows_.slider("Gamma", video.gamma, 0.5f, 2.0f, 0.05f, gamma_text, set([](V& v, float g) {
        v.gamma = std::fabs(g - 1.0f) <= 0.001f ? 1.0f : g;
    }));
    gamma.enabled = has_gpu;
    // The action built by set expects a value from a row, but a button has none. The int is a
    // filler that the edit ignores.
    gamma.on_square = [unchanged = set([](V& v, int) { v.gamma = 1.0f; })] { unchanged(0); };
    gamma.square_hint = "unchanged";

    // Without a GPU a fixed list stands in, so the saved level can still be shown.
    const std::vector<std::uint32_t> levels =
        gpu ? gpu->msaa_levels() : std::vector<std::uint32_t>{1, 2, 4, 8};
    std::vector<std::string> level_texts;
    // The count the GPU really uses, which may differ from the saved one. The saved value is shown
    // only when there is no GPU to ask.
    const int samples = gpu ? samples_of(gpu->sample_count()) : video.msaa;
    std::size_t level_index = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        level_texts.push_back(levels[i] < 2 ? std::string("None") : std::to_string(levels[i]) + "x MSAA");
        // Ends on the last level that does not exceed the count in use, which is the nearest one
        // below as long as the levels ascend. With levels 1, 2, 4 and a count of 8, the row shows
        // 4x MSAA.
        if (static_cast<int>(levels[i]) <= samples) level_index = i;
    }
    // The levels are captured by value, because the action runs after this function has returned.
    rows_.choice("Anti-aliasing", level_texts, level_index, set([levels](V& v, std::size_t i) {
                     if (i < levels.size()) v.msaa = static_cast<int>(levels[i]);
                 })).enabled = has_gpu;

    const bool aniso_ok = gpu && gpu->anisotropy_available();
    // A GPU that cannot filter this way shows None whatever is saved. Without a GPU the saved
    // level is shown, and the row is disabled in both cases.
    const int aniso = gpu ? (aniso_ok ? gpu->anisotropy() : 1) : video.anisotropy;
    rows_.choice("Anisotropic filtering", {"None", "2x", "4x", "8x", "16x"},
                 aniso_index(aniso),
                 set([](V& v, std::size_t i) { v.anisotropy = kAniso[std::min<std::size_t>(i, 4)]; }))
        .enabled = aniso_ok;

    // The size stays 0 by 0 when there is no window, and the scale functions below are then called
    // with zeros.
    int w = 0, h = 0;
    if (app.window()) SDL_GetWindowSizeInPixels(app.window(), &w, &h);
    const float automatic = torv::platform::auto_render_scale(w, h, false);
    // Dynamic resolution can raise the upper end of the list but not lower it, as the larger of
    // the two scales is taken.
    const float top =
        video.dynamic_resolution ? std::max(automatic, torv::platform::dynamic_ceiling(w, h)) : automatic;
    // Shared by the page and the row's action, which outlives this function. The labels come from
    // the same list in the same order, so the chosen index fits both.
    auto list = std::make_shared<const std::vector<settings::Resolution>>(settings::resolutions(
        automatic, top, torv::platform::supersample_limit(static_cast<float>(w), static_cast<float>(h))));
    std::vector<std::string> labels;
    labels.reserve(list->size());
    for (const settings::Resolution& r : *list) labels.push_back(r.label);
    rows_.choice("3D resolution", labels, settings::resolution_index(*list, video.render_scale),
                 set([list](V& v, std::size_t i) {
                     if (i < list->size()) v.render_scale = (*list)[i].scale;
                 })).enabled = has_gpu;

    std::string lowered = "Lowered when the GPU is too slow";
    // The current scale is added only when it is more than 0.001 below the ceiling, so float noise
    // at full resolution is not reported as lowered.
    if (gpu && app.dynamic_on() && gpu->render_scale() < gpu->render_ceiling() - 0.001f)
        lowered += " (now " + settings::percent(gpu->render_scale()) + ")";
    rows_.choice("Dynamic resolution", {"Never lowered", lowered}, video.dynamic_resolution ? 1 : 0,
                 set([](V& v, std::size_t i) { v.dynamic_resolution = i == 1; }))
        .enabled = has_gpu;
    rows_.choice("Cars and prizes in menus", {"640x448, as the console's", "The screen's resolution"},
                 video.screen_models ? 1 : 0, set([](V& v, std::size_t i) { v.screen_models = i == 1; }))
        .enabled = has_gpu;
    // The index runs the other way from the rows around it: choice 0 is quick_loading on.
    rows_.choice("Loading pages", {"Quick", "Original"}, video.quick_loading ? 0 : 1,
                 set([](V& v, std::size_t i) { v.quick_loading = i == 0; }));
    // Chosen by key rather than by index, because the stored modes are 0 and 3. A press writes one
    // of these two and nothing else.
    PageRow& renderer = rows_.pick("3D renderer", {{"0", "Automatic"}, {"3", "None: the 2D pages only"}},
                                   std::to_string(video.gpu_mode),
                                   set([](V& v, const std::string& key) { v.gpu_mode = key == "3" ? 3 : 0; }));
    // Compared with the mode the app started with, not the one last saved, so going back to that
    // mode removes the tag again.
    if (video.gpu_mode != app.gpu_at_start()) renderer.tag = "after a restart";
    // Names the GPU's driver if there is one, or else that of SDL's 2D renderer. With neither, the
    // value is empty.
    rows_.info("Graphics driver", gpu ? driver_name(SDL_GetGPUDeviceDriver(gpu->device()))
                                      : driver_name(app.renderer() ? SDL_GetRendererName(app.renderer()) : nullptr));
}

void SettingsScreen::views(App& app) {
    const Pairs drawn = {{"off", "Not drawn"}, {"on", "As the game draws it"}};
    rows_.heading("Races");
    config_row(app, "Views", "cameras", "race_views", {{"original", "The game's three"}, {"all", "All"}}, "original");
    config_row(app, "In-car camera", "cameras", "in_car_shake", {{"off", "Steady"}, {"on", "Shakes as the game's"}},
               "on");
    rows_.heading("Replays");
    // The race reads these keys; its defaults are the rows' defaults.
    const race::ReplayEffectSettings defaults;
    const auto on_off = [](bool on) { return on ? "on" : "off"; };
    const Pairs depth = {{"off", "Not drawn"}, {"standard", "Standard"}, {"high", "High"}};
    config_row(app, "Heat haze", "video", "heat_haze", drawn, on_off(defaults.heat_haze));
    config_row(app, "Vignette", "video", "replay_vignette", drawn, on_off(defaults.vignette));
    config_row(app, "Motion trail", "video", "replay_trail", drawn, on_off(defaults.trail));
    // The clamp keeps the default inside the three choices before it is used as an index: 1 gives
    // "standard", and 5 would give "high".
    config_row(app, "Depth of field", "video", "depth_of_field", depth,
               depth[static_cast<std::size_t>(std::clamp(defaults.depth_of_field, 0, 2))].first);
    // Runs after all rows have been added, as it disables just those already in the list. Without
    // a GPU this covers the race rows as well as the replay ones.
    if (!app.gpu())
        for (PageRow& row : rows_.rows) row.enabled = false;
}

// One row for one key of the settings document. The stored text is looked up among the choices,
// and a pick writes the new key and saves at once.
void SettingsScreen::config_row(App& app, std::string label, const std::string& section, const std::string& key,
                                const Pairs& choices, const std::string& fallback) {
    // Lower-cased before the comparison, so a hand-written "High" in the file still matches the
    // choice "high".
    std::string value = torv::to_lower(app.settings().get(section, key).value_or(fallback));
    // A value that is not among the choices is shown as the fallback. The file keeps its own text
    // until the player picks something.
    if (std::none_of(choices.begin(), choices.end(), [&value](const auto& c) { return c.first == value; }))
        value = fallback;
    App* a = &app;
    // section and key are captured by value: callers pass literals, and the temporary strings made
    // from them are gone once this function returns.
    rows_.pick(std::move(label), choices, value, [a, section, key](const std::string& picked) {
        a->settings().set(section, key, picked);
        a->save_config();
    });
}

} // namespace kelv
