/*
 * Translates the video section of the settings document into a Video and back, and derives the
 * picture width, the held frame rate and the resolution menu from display figures. Loading starts
 * from the platform's defaults and lets each recognised key replace one. Saving loads the same
 * document again and touches only keys whose meaning changed, so an absent key stays absent while
 * its default still applies. The resolution menu is built as a list first, and a stored scale is
 * then mapped to an index in that same list. The functions keep no state between calls.
 */
#include "game/app/video_settings.h"

#include "engine/base/text.h"
#include "engine/platform/services.h"
#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelv::settings {

namespace {

constexpr const char* kSection = "video";



// A missing key and an unrecognised word both give the fallback, so a misspelt value acts as if
// the key were absent. Case and surrounding blanks don't matter.
bool flag(const torv::IniDocument& settings, const char* key, bool fallback) {
    auto value = settings.get(kSection, key);
    if (!value) return fallback;
    std::string v = torv::to_lower(torv::trim(*value));
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "off" || v == "no" || v == "false") return false;
    return fallback;
}

// The leading decimal integer of a text, 0 when there is none.
long leading_int(const std::string& text) {
    // Trailing text is ignored, so "8x" reads as 8, and a number too large for long is clamped by
    // strtol rather than wrapped.
    long v = std::strtol(text.c_str(), nullptr, 10);
    return v;
}

int msaa_of(long v) { return torv::render::power_level(v, 8); }

int anisotropy_of(long v) { return torv::render::power_level(v, 16); }

// flag() accepts both spellings, so a saved switch loads back as the same value.
const char* on_off(bool v) { return v ? "on" : "off"; }

// std::lround ignores the current rounding mode, so 62.5 becomes 63 under any of them.
long round_half_away(float v) { return std::lround(v); }

} // namespace

Video Video::load(const torv::IniDocument& settings) {
    Video v;
    // The platform-dependent defaults must be set before the keys are read, because flag() takes
    // the field's present value as its fallback.
    v.dynamic_resolution = torv::platform::is_mobile();
    v.msaa = torv::platform::default_msaa(torv::platform::is_mobile());
    v.fullscreen = flag(settings, "fullscreen", v.fullscreen);
    v.vsync = flag(settings, "vsync", v.vsync);
    v.limit_60fps = flag(settings, "limit_60fps", v.limit_60fps);
    v.show_fps = flag(settings, "show_fps", v.show_fps);
    v.dynamic_resolution = flag(settings, "dynamic_resolution", v.dynamic_resolution);
    v.texture_packs = flag(settings, "texture_packs", v.texture_packs);
    // Only "console" turns this off; any other text counts as "screen".
    v.screen_models = torv::to_lower(settings.get(kSection, "menu_models").value_or("screen")) != "console";
    v.quick_loading = torv::to_lower(torv::trim(settings.get(kSection, "loading_page").value_or("quick"))) != "original";
    if (auto m = settings.get(kSection, "msaa")) v.msaa = msaa_of(leading_int(*m));
    if (auto a = settings.get(kSection, "anisotropy")) v.anisotropy = anisotropy_of(leading_int(*a));
    v.render_scale = torv::platform::parse_render_scale(settings.get(kSection, "render_scale").value_or("auto"));
    v.gamma = torv::render::parse_gamma(settings.get(kSection, "gamma").value_or(""));
    if (auto a = settings.get(kSection, "aspect")) {
        std::string t = torv::to_lower(torv::trim(*a));
        // Text other than the two ratios selects Fill, which is also the default for a missing
        // key.
        v.aspect = t == "4:3" ? torv::platform::Aspect::Classic
                 : t == "16:9" ? torv::platform::Aspect::Wide
                               : torv::platform::Aspect::Fill;
    }
    std::string gpu = torv::to_lower(settings.get(kSection, "gpu").value_or("auto"));
    // Both "0" and "off" load as mode 3, and unknown words fall back to 0, the automatic choice.
    // save() writes mode 3 as "off".
    v.gpu_mode = (gpu == "0" || gpu == "off") ? 3 : gpu == "gles" ? 1 : gpu == "gles_driver" ? 2 : 0;
    return v;
}

void Video::save(torv::IniDocument& settings) const {
    // The snapshot is taken before the first put, so every comparison is against the document as
    // it was handed in. An msaa equal to the platform default, for example, isn't written into a
    // document that lacks the key.
    const Video old = load(settings);
    auto put = [&](const char* key, const std::string& value) { settings.set(kSection, key, value); };
    if (fullscreen != old.fullscreen) put("fullscreen", on_off(fullscreen));
    if (vsync != old.vsync) put("vsync", on_off(vsync));
    if (limit_60fps != old.limit_60fps) put("limit_60fps", on_off(limit_60fps));
    if (show_fps != old.show_fps) put("show_fps", on_off(show_fps));
    if (dynamic_resolution != old.dynamic_resolution) put("dynamic_resolution", on_off(dynamic_resolution));
    if (texture_packs != old.texture_packs) put("texture_packs", on_off(texture_packs));
    if (screen_models != old.screen_models) put("menu_models", screen_models ? "screen" : "console");
    if (quick_loading != old.quick_loading) put("loading_page", quick_loading ? "quick" : "original");
    if (msaa != old.msaa) put("msaa", std::to_string(msaa));
    if (anisotropy != old.anisotropy) put("anisotropy", std::to_string(anisotropy));
    // The values are dereferenced only when both sides agree on having one and this side has it,
    // so neither optional is read while empty.
    if (render_scale.has_value() != old.render_scale.has_value() ||
        (render_scale && *render_scale != *old.render_scale)) {
        char text[32] = "auto";
        if (render_scale) std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*render_scale));
        put("render_scale", text);
    }
    if (gamma != old.gamma) {
        // A gamma within 0.001 of 1 is expressed by removing the key, not by writing "1.00".
        if (std::fabs(gamma - 1.0f) > 0.001f) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(gamma));
            put("gamma", text);
        } else {
            settings.remove(kSection, "gamma");
        }
    }
    if (aspect != old.aspect) put("aspect", torv::platform::aspect_value(aspect));
    if (gpu_mode != old.gpu_mode)
        put("gpu", gpu_mode == 1 ? "gles" : gpu_mode == 2 ? "gles_driver" : gpu_mode == 3 ? "off" : "auto");
}

int picture_width(torv::platform::Aspect aspect, int width, int height, bool narrow) {
    if (aspect == torv::platform::Aspect::Classic) return 480;
    if (aspect == torv::platform::Aspect::Fill && width > 0 && height > 0) {
        // Keeps the output's proportions at a height of 360: 1920x1080 gives 640 and 2400x1080
        // gives 800. Working in double also keeps the product from overflowing an int.
        double v = std::round(static_cast<double>(width) * 360.0 / height);
        double bound = narrow ? 360.0 : 480.0;
        v = v < bound ? bound : std::min(v, 1440.0);
        // Clears the lowest bit so the width is even: 2532x1170 rounds to 779 and becomes 778. The
        // bounds 360, 480 and 1440 are even themselves, so this can't push the result below the
        // minimum.
        return static_cast<int>(v) & ~1;
    }
    // Reached for Wide, and for Fill while the output has no usable size yet.
    return 640;
}

double limited_rate(double refresh_hz, bool limit) {
    // Written as a negated comparison so that a NaN rate is turned away together with zero and
    // negative ones.
    if (!(refresh_hz > 0) || !limit) return 0;
    // Picks the whole number of refreshes each frame stays up, so the held rate divides the
    // refresh rate evenly. 144 Hz gives floor(2.65) = 2 and 72 fps, 165 Hz gives 3 and 55 fps.
    // Below 105 Hz the divisor is under 2 and no rate is held, so 60 Hz and 100 Hz both return 0.
    double m = std::floor(refresh_hz / 60.0 + 0.25);
    return m >= 2 ? refresh_hz / m : 0;
}

std::string percent(float factor) { return std::to_string(round_half_away(factor * 100.0f)) + "%"; }

// Lists the fixed scales up to the limit in ascending order, with exactly one automatic entry
// sorted in by its scale. With auto_scale 0.85 and limit 1.0 the automatic entry stands between
// 80% and 90%.
std::vector<Resolution> resolutions(float auto_scale, float ceiling, float limit) {
    Resolution automatic;
    if (ceiling > auto_scale + 0.001f)
        automatic.label = "Automatic (up to " + percent(ceiling) + ")";
    else
        automatic.label = "Automatic (" + percent(auto_scale) + ")";
    std::vector<Resolution> list;
    bool placed = false;
    for (float s : kVideoScales) {
        // Stopping here relies on kVideoScales being ascending; the tolerance keeps a scale that
        // equals the limit except for float error.
        if (s > limit + 0.001f) break;
        if (!placed && !(s < auto_scale)) {
            list.push_back(automatic);
            placed = true;
        }
        list.push_back({s, percent(s)});
    }
    // Happens when every listed scale is below auto_scale, or the limit ended the loop before
    // reaching it.
    if (!placed) list.push_back(automatic);
    return list;
}

// With no stored scale this finds the automatic entry, otherwise the fixed entry nearest to it. A
// stored 4.0 in a list that ends at 200% therefore selects 200%. An empty list gives 0, so the
// caller must check for that before indexing.
std::size_t resolution_index(const std::vector<Resolution>& list, std::optional<float> stored) {
    if (list.empty()) return 0;
    if (!stored) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].scale) return i;
        return 0;
    }
    std::size_t best = 0;
    bool found = false;
    float best_diff = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].scale) continue;
        float d = std::fabs(*list[i].scale - *stored);
        // The strict comparison lets the earlier entry win a tie: 1.125 lies 0.125 from both 1.0
        // and 1.25 and selects 1.0.
        if (!found || d < best_diff) {
            best = i;
            best_diff = d;
            found = true;
        }
    }
    return found ? best : 0;
}

} // namespace kelv::settings
