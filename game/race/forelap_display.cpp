/*
 * Maps run and play state to a HUD mode, and computes a snapped x and a fade opacity. The three
 * functions are independent and keep no state.
 */
#include "game/race/forelap_display.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"

#include <algorithm>

namespace kelv::race {

using torv::race::HudMode;
using torv::race::HudPlay;
using torv::race::HudRun;

// Play state is tested before the run, so a replayed licence test shows Replay, not License.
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

// For 320 the steps give 1, 0, 0, 2048, then n = 32768, and (32768 - 27648) / 16 = 320. Each
// narrowing to a console float can round, so the steps must not be merged.
float forelap_screen_x(float x) {
    namespace ee = torv::ee;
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
    // From base 0.5, frame 1 gives about 0.39, frame 5 about 0.83 and frame 7 reaches 1. The rise
    // stops counting at 480, so frame 481 gives about 0.89.
    o = std::min(o + static_cast<float>(std::min(frames, 480) - 1) * kStep, 1.0f);
    if (frames <= 480) return o;
    return std::max(o - static_cast<float>(frames - 480) * kStep, 0.0f);
}

} // namespace kelv::race
