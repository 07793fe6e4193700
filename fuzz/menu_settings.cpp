// The race side's settings from an options file, the colour-correction texts and the music
// index's track count: any bytes give bounded values.

#include "game/menu_game/option_object.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// Both ends belong to the range: -5 and 5 pass, while 6 ends the run.
bool bounded(const kelv::menu::PictureNumbers& p) {
    for (const std::int32_t n : p)
        if (n < -5 || n > 5) return false;
    return true;
}

// A NaN fails both comparisons, so it is rejected just as 1.5 is.
bool volume(float v) { return v >= 0.0f && v <= 1.0f; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::menu::GameState state;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The state is static and outlives one input, so the options of the previous run must go
    // first; otherwise a result could depend on earlier inputs and not repeat from its own bytes.
    state.options.clear();
    state.options_from_text(text);
    const kelv::menu::GameSettings s = kelv::menu::settings_from(state.options);
    if (!bounded(s.race_pictures) || !bounded(s.replay_pictures) || s.race_laps < 1) std::abort();
    for (const float v : {s.menu_bgm, s.menu_se, s.race_bgm, s.race_se, s.replay_bgm, s.replay_se, s.slide_bgm})
        if (!volume(v)) std::abort();
    if (!bounded(kelv::menu::picture_from_text(text, {0, 0, 0, 0}))) std::abort();
    const auto count = kelv::menu::ads_track_count(std::span<const std::uint8_t>(data, size));
    // An empty result is accepted. A count of 128 passes and 129 aborts.
    if (count && *count > 128) std::abort();
    return 0;
}
