#pragma once

// The replay pad's view state: style, on-board places, looking aside and back, the television
// cameras' zoom, fast play and the music; and the replay effect switches of the settings.
//
// Main thread.

#include <array>
#include <cstdint>

namespace torv {
class IniDocument;
}

namespace kelv::race {

enum class ReplayStyle : std::uint8_t { normal_display = 0, normal = 1, dive = 2 };

// One frame of the pad: presses, then held buttons.
struct ReplayPad {
    bool up = false, down = false, cross = false, square = false, circle = false;
    bool l1 = false, r1 = false, l2 = false, r2 = false, l3 = false;
    bool left_held = false, right_held = false, triangle_held = false;
};

struct ReplayViewResult {
    int car_step = 0; // -1 previous car, +1 next
    bool style_changed = false;
    bool view_changed = false;
    bool music_toggled = false;
    bool fast_toggled = false;
    bool dive_cue = false;
};

struct ReplayPlace {
    int mount = 0;
    bool back = false;
};

// Two rows of five on-board places.
inline constexpr std::array<std::array<ReplayPlace, 5>, 2> kPlaces{{
    {{{0, false}, {1, false}, {20, false}, {7, false}, {5, false}}},
    {{{0, true}, {1, true}, {20, true}, {8, false}, {9, false}}},
}};

struct ReplayView {
    ReplayStyle style = ReplayStyle::normal_display;
    bool onboard = false;
    bool fast = false;
    int place = 0; // 0..4
    int side = 0;  // -1, 0, 1: held left or right
    int look = 0;  // -1, 0, 1: L2 or R2
    int row = 0;   // 0, 1
    float zoom_amount = 0; // 0..20
    float zoom_rate = 0;

    void begin(ReplayStyle style, bool onboard);
    ReplayViewResult step(const ReplayPad& pad);
    int mount() const;
    bool look_back() const;
    float zoom() const; // 1..4
};

// Section "video" of the settings.
struct ReplayEffectSettings {
    bool heat_haze = false;
    bool vignette = true;
    bool trail = true;
    int depth_of_field = 2; // 0 off, 1 standard, 2 high

    static ReplayEffectSettings load(const torv::IniDocument& doc);
};

} // namespace kelv::race
