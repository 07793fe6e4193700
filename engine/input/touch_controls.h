/*
 * Keeps what must outlive a frame: settings, laid-out widgets and the fingers still down. Callers
 * set it up through configure and the set_ methods, pass finger events as they arrive, then call
 * update and read pad and the action bits. Fingers store widget indices, so reordering or
 * shortening the list while some are held would bind them to other controls.
 */
#pragma once

// The model of the on-screen touch controls: lays out the menu and drive controls in the
// window's logical units, applies the player's placements, follows fingers and turns them
// into a pad state once a frame. No drawing and no platform access.

#include "engine/input/pad_state.h"
#include "engine/input/touch_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

struct TouchRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    bool operator==(const TouchRect&) const = default;
};

class TouchControls {
public:
    enum class Kind : std::uint8_t { Button = 0, DPad, Pedal, SteerZone, Action };

    struct Widget {
        Kind kind = Kind::Button;
        bool round = false; // x, y centre and w, h radius; else top-left corner and size
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        // The view does not own its text, which must outlive the widget; the layouts use string
        // literals.
        std::string_view key; // group name, empty for none
        bool hidden = false;
        bool tap_only = false;
        PadButton button = PadButton::Cross;
        // Bit number in actions, used by widgets of kind Action.
        std::uint8_t action = 0;
        std::string label;
        bool active = false;
        // Pedal travel from 0 to 1, or steering from -1 to 1; reset at the start of an update.
        float value = 0.0f;
        float drag_origin[2] = {0.0f, 0.0f};
        float knob_x = 0.0f;
    };

    struct Finger {
        std::uint64_t id = 0;
        // Index into widgets, or -1 for a look finger.
        int widget = -1;
        float x = 0.0f, y = 0.0f;
        float pressure = 0.0f;
        float start_x = 0.0f, start_y = 0.0f;
        bool look = false;
        // Set once update has read the finger. One lifted earlier is marked released and kept
        // until the next update.
        bool seen = false;
        bool released = false;
    };

    // Measured before left-handed mirroring, so for left-handed play safe_left uses the right
    // inset.
    struct Area {
        float left, right, top, bottom;
        float safe_left, safe_right, safe_top, safe_bottom;
        float center_x;
    };

    TouchConfig config;
    // Left, top, right, bottom, the same order as insets.
    float screen[4] = {0.0f, 0.0f, 640.0f, 360.0f};
    float game_w = 640.0f;
    float game_h = 360.0f;
    float insets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TouchLayout layout = TouchLayout::None;
    bool touched = false;
    bool fade = false;
    float alpha = 1.0f;
    double idle = 0.0;
    std::vector<Widget> widgets;
    std::vector<Finger> fingers;
    PadState pad;
    std::uint8_t actions = 0;
    // Bits set in the latest update that were clear before it.
    std::uint8_t actions_pressed = 0;

    void configure(const TouchConfig& config);
    void set_layout(TouchLayout layout);
    void set_screen(float left, float top, float right, float bottom);
    void set_game_area(float width, float height);
    void set_insets(float left, float top, float right, float bottom);
    void set_fade(bool fade);
    void release_all();
    void note_other_input();
    bool visible() const;
    Area area() const;
    void build_layout();
    void apply_placements(const Area& a);

    bool finger_down(std::uint64_t id, float x, float y, float pressure);
    void finger_move(std::uint64_t id, float x, float y, float pressure);
    void finger_up(std::uint64_t id);
    void update(double dt, float tilt);

    bool hit(float x, float y) const;
    std::string key_at(float x, float y) const;
    int widget_at(float x, float y, bool include_hidden) const;
    TouchRect group_bounds(std::string_view name) const;
    TouchPlacement placement_at(std::string_view name, float x, float y) const;
    std::vector<TouchRect> control_bounds() const;
    TouchRect safe_area() const;
    TouchRect clear_above(TouchRect r) const;

    bool opens_look(float x, float y) const;
    std::optional<PadButton> dpad_direction(int widget, float x, float y) const;
    float pedal_value(int widget, const Finger& finger) const;
    Finger* find(std::uint64_t id);

private:
    bool near_control(float x, float y) const;
};

} // namespace torv
