#pragma once

// Run-mode rules of the engine layer for programs built on it that keep no run-mode logic
// of their own. Pure functions apart from run_without_dock_icon.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::platform {

using Getenv = std::function<const char*(const char*)>;

// Runs the application without a dock icon; there is no dock on this platform.
void run_without_dock_icon();

// A scripted run: "--shot" with a value, or one of the engine's scripted-run variables set.
bool scripted_run(const std::vector<std::string>& args, const Getenv& getenv);
// "--headless" / "--visible" (the later wins), else TORV_VISIBLE / TORV_HEADLESS exactly
// "1", else a scripted run.
bool windowless_run(const std::vector<std::string>& args, const Getenv& getenv);

struct Pace {
    enum class Mode { Off, Display, Fixed };
    Mode mode = Mode::Fixed;
    double rate = 60.0; // frames a second, for Fixed
};
// "off", "display", or a number of frames a second from 1 to 1000.
std::optional<Pace> parse_pace(std::string_view text);
// The last valid "--pace" value (default 60 frames a second); bad values are logged.
Pace pace_from_args(const std::vector<std::string>& args);

// Events that come from a person: keys, text, mouse, pads, touch, clipboard, drops,
// sensors, pens, and the window's pointer and focus changes.
bool is_real_input(std::uint32_t event_type);

} // namespace torv::platform
