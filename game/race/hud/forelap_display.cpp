/*
 * Works out the numbers and texts of a race HUD frame from run state, times and frame counts. The
 * free functions keep nothing between calls; ForelapClock alone holds state, and
 * forelap_roll_place relies on the caller passing its last result back in.
 */
#include "game/race/hud/forelap_display.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kelv::race {

using torv::race::HudMode;
using torv::race::HudPlay;
using torv::race::HudRun;

// The play kind is tested first, so a replayed licence test shows the Replay mode.
HudMode forelap_display_mode(HudRun run, HudPlay play) {
    if (play == HudPlay::Replay) return HudMode::Replay;
    if (play == HudPlay::Demo) return HudMode::Demo;
    switch (run) {
    case HudRun::License: return HudMode::License;
    case HudRun::MachineTime: return HudMode::MachineTime;
    case HudRun::MachineSpeed: return HudMode::MachineSpeed;
    default: return HudMode::Race;
    }
}

float forelap_screen_x(float x) {
    namespace ee = torv::ee;
    // 0.003125 is 1 / 320: x passes through a -1..1 range and back to 320 units around 2048. For x
    // 100.03, n is 29,248; taking off 27,648, which is (2048 - 320) x 16, leaves 100.
    const ee::F a = ee::from_double(ee::to_double(ee::from_host(x)) * ee::to_double(ee::from_host(0.003125f)));
    const ee::F b = ee::sub(a, ee::from_host(1.0f));
    const ee::F c = ee::from_double(ee::to_double(b) * ee::to_double(ee::from_host(320.0f)));
    const ee::F d = ee::add(ee::from_host(2048.0f), c);
    const auto n = torv::saturate_cast<std::int64_t>(ee::to_double(d) * 16.0);
    // In double: n saturates at the int64 range for huge console values.
    return static_cast<float>((static_cast<double>(n) - 27648.0) / 16.0);
}

float forelap_times_opacity(int frames, float base) {
    constexpr float kStep = 0.11111111f;
    if (frames < 1) return base;
    float o = std::max(base - kStep, 0.0f);
    if (frames == 1) return o;
    // The cap at 480 freezes the rise, so the fall starts from full opacity. From base 0, frame 4
    // gives 3 / 9; frame 484 gives 5 / 9.
    o = std::min(o + static_cast<float>(std::min(frames, 480) - 1) * kStep, 1.0f);
    if (frames <= 480) return o;
    return std::max(o - static_cast<float>(frames - 480) * kStep, 0.0f);
}

void ForelapClock::advance(std::uint64_t now_ns) {
    // The order test precedes the unsigned subtraction, which would wrap to a huge step. A last_ns
    // of 0 means no frame yet.
    step = last_ns == 0 || now_ns <= last_ns ? 0.0 : std::min(static_cast<double>(now_ns - last_ns) / 1e9, 0.1);
    total += step;
    last_ns = now_ns;
}

float forelap_roll_place(float shown, int place) {
    const float target = static_cast<float>(place);
    if (!(shown > 0) || !std::isfinite(shown)) return target;
    // From 5 towards 3 the first step gives 4.6. Near the end the 0.01 minimum takes over, so the
    // figure reaches the place instead of creeping towards it.
    const float d = (target - shown) * 0.2f;
    if (d > 0) return std::min(shown + std::max(d, 0.01f), target);
    if (d < 0) return std::max(shown + std::min(d, -0.01f), target);
    return shown;
}

std::string forelap_place_suffix(int place) {
    if (place < 1 || place > 9) return {};
    switch (place) {
    case 1: return "s";
    case 2: return "n";
    case 3: return "r";
    default: return "t";
    }
}

std::string forelap_time_text(std::int64_t ms) {
    if (ms < 0) return "\x7F'\x7F\x7F.\x7F\x7F\x7F";
    char text[48];
    // Minutes are not folded into hours: 83,456 ms gives 1'23.456 and 3,600,000 ms gives
    // 60'00.000.
    std::snprintf(text, sizeof text, "%" PRId64 "'%02" PRId64 ".%03" PRId64, ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

ForelapSignal forelap_signal(double since_finish, double countdown, double since_start) {
    // The finish outranks the countdown, and a negative value means not finished.
    if (since_finish >= 0) {
        const double t = since_finish;
        return {"FINISH", t <= 2 ? 1.0 : t <= 3 ? 3 - t : 0.0};
    }
    if (countdown >= 0 && countdown <= 3) {
        const double n = std::ceil(countdown);
        if (n < 1) return {std::to_string(static_cast<int>(n)), 0.0};
        // At countdown 2.3 the figure is 3 and d is 0.7, so the opacity is 0.1 / 0.15, about 0.67.
        const double d = n - countdown;
        return {std::to_string(static_cast<int>(n)), d <= 0.65 ? 1.0 : d <= 0.8 ? (0.8 - d) / 0.15 : 0.0};
    }
    if (countdown < 0) {
        const double t = since_start;
        if (!(t >= 0 && t <= 1)) return {"START", 0.0};
        return {"START", t > 0.85 ? (1 - t) / 0.15 : 1.0};
    }
    return {};
}

double forelap_logo_fade(double total) {
    // The offset of 54 delays the first fade-in to total 6; the logo is full from 9 to 36 and gone
    // at 39.
    const double u = std::fmod(total + 54, 60);
    const double a = (u < 30 ? u : 33 - u) / 3;
    // An infinite total makes fmod return NaN, which clamp would pass on.
    return std::isnan(a) ? 0.0 : std::clamp(a, 0.0, 1.0);
}

} // namespace kelv::race
