/*
 * Turns each frame's pad presses into the replay's view state and reports what changed. step() is
 * meant to run once a frame, because the zoom advances by a sixtieth of a second per call.
 * mount(), look_back() and zoom() then derive the camera from that state, with a held side view
 * ahead of a look aside, and that ahead of the chosen place. The settings loader at the end is
 * independent of this state.
 */
#include "game/race/flow/replay_view.h"

#include "engine/base/ini.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kelv::race {

void ReplayView::begin(ReplayStyle s, bool on) {
    *this = {};
    style = s;
    onboard = on;
}

ReplayViewResult ReplayView::step(const ReplayPad& pad) {
    ReplayViewResult out;
    const bool dive = style == ReplayStyle::dive;
    // Circle and cross go by the style the frame began with; a square press in the same frame
    // changes the style only afterwards.
    out.music_toggled = pad.circle && !dive;
    if (pad.l3) {
        fast = !fast;
        out.fast_toggled = true;
    }
    bool changed = false;
    if (pad.cross) {
        if (!dive) {
            onboard = !onboard;
            out.view_changed = changed = true;
        } else {
            out.dive_cue = true;
        }
    }
    if (pad.square) {
        const ReplayStyle old = style;
        style = static_cast<ReplayStyle>((static_cast<int>(style) + 1) % 3);
        out.style_changed = changed = true;
        // Styles cycle 0, 1, 2, 0. The step from 0 to 1 does not by itself count as a view change.
        if (old != ReplayStyle::normal_display) out.view_changed = true;
    }
    const bool now_dive = style == ReplayStyle::dive;
    float target = 0;
    if (!now_dive) {
        out.car_step = pad.up ? -1 : pad.down ? 1 : 0;
        target = pad.triangle_held && !onboard ? 20.0f : 0.0f;
    }
    if (zoom_amount < target) {
        // A damped spring pulls the zoom up: from rest towards 20 the first frame gives a rate of
        // 800 / 60 = 13.3 and an amount of 0.22.
        zoom_rate = std::clamp(zoom_rate + (40 * (target - zoom_amount) - 10 * zoom_rate) / 60, -900.0f, 900.0f);
        zoom_amount += zoom_rate / 60;
    } else {
        // Handles both release and overshoot. Towards 0 the amount loses a fifth each frame, 20,
        // 16, 12.8; at or just above a target of 20 it settles on 20.
        zoom_amount = std::max(0.8f * zoom_amount, target);
    }
    // A frame that already switched camera or style ignores the look and place buttons.
    if (onboard && !now_dive && !changed) {
        const bool one_look = pad.l2 != pad.r2;
        const int pressed = (pad.r2 ? 1 : 0) - (pad.l2 ? 1 : 0);
        // While a side view is held, presses for look, place and row have no effect.
        if (side == 0) {
            if (look != 0) {
                if (one_look) {
                    // Pressing the side already looked at returns to looking ahead; the other side
                    // switches straight over.
                    look = pressed == look ? 0 : pressed;
                    out.view_changed = true;
                } else if (pad.r1 || pad.l1) {
                    look = 0;
                    out.view_changed = true;
                }
            } else if (one_look) {
                look = pressed;
                out.view_changed = true;
            } else if (pad.r1) {
                place = (place + 1) % 5;
                out.view_changed = true;
            } else if (pad.l1) {
                row ^= 1;
                out.view_changed = true;
            }
        }
        // Left and right held together cancel to 0.
        const int held = (pad.right_held ? 1 : 0) - (pad.left_held ? 1 : 0);
        if (held != side) {
            side = held;
            out.view_changed = true;
        }
    }
    return out;
}

int ReplayView::mount() const {
    if (side != 0) return side > 0 ? 11 : 10;
    if (look != 0) return look > 0 ? 4 : 3;
    return kPlaces[static_cast<std::size_t>(row)][static_cast<std::size_t>(place)].mount;
}

bool ReplayView::look_back() const {
    // The aside views have mounts of their own, so a place's backward flag counts only without
    // them.
    if (side != 0 || look != 0) return false;
    return kPlaces[static_cast<std::size_t>(row)][static_cast<std::size_t>(place)].back;
}

// Amounts 0, 10 and 20 give 1, 2.5 and 4; the clamp hides the spring's brief overshoot.
float ReplayView::zoom() const { return std::clamp(1 + 3 * zoom_amount / 20, 1.0f, 4.0f); }

ReplayEffectSettings ReplayEffectSettings::load(const torv::IniDocument& doc) {
    const auto value = [&](const char* key, const char* fallback) {
        std::string v = doc.get("video", key).value_or(fallback);
        // The unsigned char parameter matters: tolower is undefined for negative values other than
        // EOF.
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return v;
    };
    // Each fallback is the default's own word, so a missing key keeps the default. An unknown word
    // turns heat haze off, leaves vignette and trail on and selects high depth of field.
    ReplayEffectSettings s;
    const auto word = [](bool on) { return on ? "on" : "off"; };
    s.heat_haze = value("heat_haze", word(s.heat_haze)) == "on";
    s.vignette = value("replay_vignette", word(s.vignette)) != "off";
    s.trail = value("replay_trail", word(s.trail)) != "off";
    const std::string dof = value("depth_of_field", s.depth_of_field == 0 ? "off" : s.depth_of_field == 1 ? "standard" : "high");
    s.depth_of_field = dof == "off" ? 0 : dof == "standard" ? 1 : 2;
    return s;
}

} // namespace kelv::race
