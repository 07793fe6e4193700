/*
 * Decides from arguments and environment whether a run is scripted or windowless, how fast frames
 * are paced, and which events count as a person's input. windowless_run falls back on scripted_run
 * when nothing states a choice, and pace_from_args leaves each value to parse_pace. The
 * environment is read through the caller's getenv function, and no state is kept between calls.
 */
#include "engine/platform/run_modes.h"

#include "engine/base/log.h"

#include <SDL3/SDL_events.h>

#include <cstdlib>

namespace torv::platform {

void run_without_dock_icon() {}

bool scripted_run(const std::vector<std::string>& args, const Getenv& getenv) {
    // Stopping one short means a trailing "--shot" without a value doesn't count.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--shot") return true;
    static const char* const kVariables[] = {
        "TORV_POINTER_SCRIPT", "TORV_VX3MENU_SCRIPT", "TORV_VX3MENU_OPEN", "TORV_VXSETTING_SCRIPT",
        "TORV_VXMODE_FAKE_RACE", "TORV_RACE", "TORV_QUICKRACE", "TORV_ONLINE", "TORV_MENU", "TORV_VIEWER",
        "TORV_MOD_ZIP", "TORV_SAVE_TEXTURES",
    };
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool windowless_run(const std::vector<std::string>& args, const Getenv& getenv) {
    std::optional<bool> chosen;
    for (const std::string& arg : args) {
        if (arg == "--headless") chosen = true;
        else if (arg == "--visible") chosen = false;
    }
    if (chosen) return *chosen;
    const char* visible = getenv("TORV_VISIBLE");
    // TORV_VISIBLE is tested first, so it wins when both variables are "1".
    if (visible != nullptr && std::string_view(visible) == "1") return false;
    const char* headless = getenv("TORV_HEADLESS");
    if (headless != nullptr && std::string_view(headless) == "1") return true;
    return scripted_run(args, getenv);
}

std::optional<Pace> parse_pace(std::string_view text) {
    if (text == "off") return Pace{Pace::Mode::Off, 0.0};
    if (text == "display") return Pace{Pace::Mode::Display, 0.0};
    if (text.empty() || text.size() > 15) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double rate = std::strtod(copy.c_str(), &end);
    // The number must use up the whole text, so "60fps" is refused; the negated range also refuses
    // NaN.
    if (end != copy.c_str() + copy.size() || !(rate >= 1.0 && rate <= 1000.0)) return std::nullopt;
    return Pace{Pace::Mode::Fixed, rate};
}

Pace pace_from_args(const std::vector<std::string>& args) {
    Pace pace;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--pace") continue;
        // The value is consumed even when it looks like an option: in "--pace --pace 30" the
        // second "--pace" is the bad value and 30 is never read.
        const std::string& value = args[++i];
        // A bad value keeps the earlier pace: "30" then "x" stays at 30.
        if (auto parsed = parse_pace(value)) pace = *parsed;
        else log_message(LogLevel::Warn, "--pace %s: expected frames a second (1 to 1000), display or off", value.c_str());
    }
    return pace;
}

bool is_real_input(std::uint32_t type) {
    const auto in = [type](std::uint32_t first, std::uint32_t last) { return type >= first && type <= last; };
    // Window events lie outside these ranges, so the four below are named one by one and a resize
    // doesn't count as input.
    if (in(0x300, 0x4FF) || in(0x600, 0x7FF) || in(0x900, 0x9FF) || in(0x1000, 0x10FF) || in(0x1200, 0x13FF)) return true;
    return type == SDL_EVENT_WINDOW_MOUSE_ENTER || type == SDL_EVENT_WINDOW_MOUSE_LEAVE ||
           type == SDL_EVENT_WINDOW_FOCUS_GAINED || type == SDL_EVENT_WINDOW_FOCUS_LOST;
}

} // namespace torv::platform
