#pragma once

// The third game's race HUD: the text forms and scales its elements share.

#include "engine/race_hud/hud_tables.h"

#include <SDL3/SDL_pixels.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace torv::race {

// One event text line under the event row.
struct HudEventLine {
    std::string text;          // game bytes
    std::uint8_t large = 0;    // non-zero: the larger font
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    float dx = 0.0f;           // offset from the event row, design units
    float dy = 0.0f;
};

struct SpeedScale {
    std::int32_t steps = 2;    // 2, 3 or 4
    float full_scale = 0.0f;   // steps × 80 km/h, or × 50 mph
    std::string_view face;     // speedometer face image
    float minor = 10.0f;       // 10 for km/h, 5 for mph
};

// The game fonts' dash glyph.
inline constexpr char kHudDash = 0x7F;

class Hud {
public:
    // minutes'seconds.milliseconds; negative or NaN seconds give the 8-byte dash form, as does a
    // time of exactly 359999.999 s; longer times are capped at 999'59.999.
    static std::string format_time(double seconds);
    // "%.1f" of the speed (converted to mph when asked) capped at 999.9; not above 0: the dash form.
    static std::string speed_text(float kmh, bool mph);
    static SDL_Color tire_color(std::int32_t level);
    // A NaN rev limit counts as 0.
    static std::int32_t tach_scale(float rev_limit);
    // A NaN top speed counts as 0.
    static SpeedScale speed_scale(float top_speed_kmh, bool mph);
    // The event-lines row of the mode when bit 0x04 of show is set, else null.
    static const HudRow* event_row(HudMode mode, std::uint8_t show, std::int32_t variant);
};

} // namespace torv::race
