/*
 * Touches are matched against a list of widgets laid out from the config, screen and insets, and
 * update turns the fingers held into pad buttons, axes and action bits. Fingers refer to widgets
 * by index, so a new layout or config releases them before the rebuild, while a resize can keep
 * them because widget count and order stay the same. Positions are worked out for the right-handed
 * arrangement and mirrored last.
 */
#include "engine/input/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace torv {

namespace {

// The middle of the range when it is empty; non-finite values fall to the middle too.
float clamp_mid(float v, float lo, float hi) {
    // A range is empty when a group is larger than its space: lo 10 and hi 4 give 7, so it
    // overhangs both sides equally. std::clamp itself is undefined for hi below lo.
    if (hi < lo || !std::isfinite(v)) return (lo + hi) / 2.0f;
    return std::clamp(v, lo, hi);
}

float clamp_finite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

// A round widget's box comes from the radius in w alone and leaves out the wider touch reach used
// by hits.
TouchRect bounds_of(const TouchControls::Widget& w) {
    if (w.round) return {w.x - w.w, w.y - w.w, 2.0f * w.w, 2.0f * w.w};
    return {w.x, w.y, w.w, w.h};
}

TouchRect unite(const TouchRect& a, const TouchRect& b) {
    const float l = std::min(a.x, b.x);
    const float t = std::min(a.y, b.y);
    const float r = std::max(a.x + a.w, b.x + b.w);
    const float bt = std::max(a.y + a.h, b.y + b.h);
    return {l, t, r - l, bt - t};
}

// Round widgets respond out to 1.2 times their radius, so a radius of 19 reaches 22.8 units before
// grow is added. A NaN coordinate fails the comparisons and misses.
bool hits(const TouchControls::Widget& w, float x, float y, float grow) {
    if (w.round) {
        const float dx = x - w.x;
        const float dy = y - w.y;
        const float reach = 1.2f * w.w + grow;
        return dx * dx + dy * dy <= reach * reach;
    }
    return x >= w.x - grow && x < w.x + w.w + grow && y >= w.y - grow && y < w.y + w.h + grow;
}

TouchControls::Widget make(TouchControls::Kind kind, bool round, float x, float y, float w, float h,
                           std::string_view key, PadButton button, std::string label = {}) {
    TouchControls::Widget widget;
    widget.kind = kind;
    widget.round = round;
    widget.x = x;
    widget.y = y;
    widget.w = w;
    widget.h = h;
    widget.key = key;
    widget.button = button;
    widget.label = std::move(label);
    return widget;
}

// The test is negated so that a NaN difference counts as a change.
bool changed(float a, float b) { return !(std::fabs(a - b) < 0.5f); }

} // namespace

// Fingers go before the rebuild because another steering mode changes the widget list, and their
// stored indices would then point at other controls.
void TouchControls::configure(const TouchConfig& c) {
    config = c;
    release_all();
    build_layout();
}

void TouchControls::set_layout(TouchLayout l) {
    if (l == layout) return;
    layout = l;
    release_all();
    build_layout();
}

// Edges are pushed out where needed so the screen contains the game area, and a non-finite edge
// falls back to the game area's own. Held fingers stay valid across this rebuild.
void TouchControls::set_screen(float left, float top, float right, float bottom) {
    const float l = std::isfinite(left) ? std::min(left, 0.0f) : 0.0f;
    const float t = std::isfinite(top) ? std::min(top, 0.0f) : 0.0f;
    const float r = std::isfinite(right) ? std::max(right, game_w) : game_w;
    const float b = std::isfinite(bottom) ? std::max(bottom, game_h) : game_h;
    if (!changed(l, screen[0]) && !changed(t, screen[1]) && !changed(r, screen[2]) && !changed(b, screen[3])) return;
    screen[0] = l;
    screen[1] = t;
    screen[2] = r;
    screen[3] = b;
    build_layout();
}

void TouchControls::set_game_area(float width, float height) {
    if (!(width > 0.0f && height > 0.0f) || !std::isfinite(width) || !std::isfinite(height)) return;
    if (width == game_w && height == game_h) return;
    game_w = width;
    game_h = height;
    // The screen must still hold the new game area.
    set_screen(screen[0], screen[1], screen[2], screen[3]);
}

void TouchControls::set_insets(float left, float top, float right, float bottom) {
    const float v[4] = {left, top, right, bottom};
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
        const float n = std::isfinite(v[i]) ? std::max(v[i], 0.0f) : 0.0f;
        if (changed(n, insets[i])) moved = true;
        insets[i] = n;
    }
    if (moved) build_layout();
}

// Both switches start again at full opacity. With fading off, update leaves alpha alone, so a
// half-faded value would otherwise stay.
void TouchControls::set_fade(bool f) {
    if (f == fade) return;
    fade = f;
    idle = 0.0;
    alpha = 1.0f;
}

// Clearing actions also forgets what was held, so the next update reports a pressed action as new.
void TouchControls::release_all() {
    fingers.clear();
    pad = PadState{};
    actions = 0;
    actions_pressed = 0;
}

// In Auto mode this hides the controls until another finger lands. In On mode they stay, but held
// fingers are still released.
void TouchControls::note_other_input() {
    if (!touched) return;
    touched = false;
    release_all();
}

bool TouchControls::visible() const {
    if (layout == TouchLayout::None) return false;
    return config.mode == TouchMode::On || (config.mode == TouchMode::Auto && touched);
}

// Margins are the inset plus 4, but at least 14: an inset of 5 gives 14, one of 30 gives 34. For
// left-handed play the side insets are exchanged, because build_layout mirrors the result and the
// insets must end up on their real sides.
TouchControls::Area TouchControls::area() const {
    Area a{};
    a.left = screen[0];
    a.top = screen[1];
    a.right = screen[2];
    a.bottom = screen[3];
    const float inset_left = config.left_handed ? insets[2] : insets[0];
    const float inset_right = config.left_handed ? insets[0] : insets[2];
    a.safe_left = a.left + std::max(inset_left + 4.0f, 14.0f);
    a.safe_right = a.right - std::max(inset_right + 4.0f, 14.0f);
    a.safe_top = a.top + std::max(insets[1] + 4.0f, 14.0f);
    a.safe_bottom = a.bottom - std::max(insets[3] + 4.0f, 14.0f);
    a.center_x = (a.left + a.right) / 2.0f;
    return a;
}

// List order matters: hit tests scan from the end, so a later widget wins where two overlap.
// Placements come before mirroring because they are stored in unmirrored coordinates.
void TouchControls::build_layout() {
    widgets.clear();
    const float s = config.size;
    const Area a = area();
    using K = Kind;
    using B = PadButton;
    if (layout == TouchLayout::Menu) {
        const float bx = a.safe_right - 54 * s;
        const float by = a.safe_bottom - 54 * s;
        widgets.push_back(make(K::DPad, false, a.safe_left, a.safe_bottom - 108 * s, 108 * s, 108 * s, "menu.dpad", B::Cross));
        widgets.push_back(make(K::Button, true, bx, by + 34 * s, 19 * s, 19 * s, "menu.buttons", B::Cross));
        widgets.push_back(make(K::Button, true, bx + 34 * s, by, 19 * s, 19 * s, "menu.buttons", B::Circle));
        widgets.push_back(make(K::Button, true, bx - 34 * s, by, 19 * s, 19 * s, "menu.buttons", B::Square));
        widgets.push_back(make(K::Button, true, bx, by - 34 * s, 19 * s, 19 * s, "menu.buttons", B::Triangle));
        widgets.push_back(make(K::Button, false, a.safe_left, a.safe_top, 40 * s, 20 * s, "menu.l1", B::L1, "L1"));
        widgets.push_back(make(K::Button, false, a.safe_right - 40 * s, a.safe_top, 40 * s, 20 * s, "menu.r1", B::R1, "R1"));
        widgets.push_back(make(K::Button, false, a.center_x - 40 * s - 4, a.safe_top, 40 * s, 20 * s, "menu.select", B::Select, "SEL"));
        widgets.push_back(make(K::Button, false, a.center_x + 4, a.safe_top, 40 * s, 20 * s, "menu.start", B::Start, "START"));
    } else if (layout == TouchLayout::Drive) {
        if (config.steering == TouchSteering::Buttons) {
            widgets.push_back(make(K::Button, false, a.safe_left, a.safe_bottom - 96 * s, 84 * s, 96 * s, "drive.steer", B::Left));
            widgets.push_back(make(K::Button, false, a.safe_left + 84 * s + 10, a.safe_bottom - 96 * s, 84 * s, 96 * s, "drive.steer", B::Right));
        } else {
            // Being first in the list, the zone is found after the controls lying over it. Its
            // empty key keeps it out of placement and hiding. Tilt steering gets it too, to carry
            // the tilt value.
            widgets.push_back(make(K::SteerZone, false, a.left, 79.2f, a.center_x - a.left, a.bottom - 79.2f, "", B::Cross));
        }
        const float gx = a.safe_right - 62 * s;
        const float gy = a.safe_bottom - 132 * s;
        const float rx = gx - 10 - 62 * s;
        widgets.push_back(make(K::Pedal, false, gx, gy, 62 * s, 132 * s, "drive.gas", B::Cross, "GAS"));
        widgets.push_back(make(K::Pedal, false, rx, gy, 62 * s, 132 * s, "drive.brake", B::Square, "BRAKE"));
        const float up_y = gy - 10 - 22 * s;
        widgets.push_back(make(K::Button, true, gx + 31 * s, up_y, 22 * s, 22 * s, "drive.up", B::R2, "UP"));
        widgets.push_back(make(K::Button, true, rx + 31 * s, up_y, 22 * s, 22 * s, "drive.down", B::L2, "DOWN"));
        const float hb_x = rx - 10 - 18 * s;
        const float hb_y = a.safe_bottom - 18 * s;
        widgets.push_back(make(K::Button, true, hb_x, hb_y, 18 * s, 18 * s, "drive.handbrake", B::Circle, "HB"));
        float rev_x = gx + 31 * s;
        float rev_y = up_y - (1.2f * (22 * s + 18 * s) + 5);
        // When the column above the gas pedal runs out of room, the button goes above the
        // handbrake instead. On a 360-unit-high screen without insets at size 1.5, up_y is 105 and
        // rev_y 28; the button's top edge at 1 lies above safe_top at 14, so rev_y becomes 249.2.
        if (rev_y - 18 * s < a.safe_top) {
            rev_x = hb_x;
            rev_y = hb_y - (1.2f * 36 * s + 5);
        }
        Widget reverse = make(K::Button, true, rev_x, rev_y, 18 * s, 18 * s, "drive.reverse", B::Triangle, "REV");
        // finger_move skips this button as a target, so a finger sliding across the controls
        // cannot land on it.
        reverse.tap_only = true;
        widgets.push_back(std::move(reverse));
        const float top_y = a.safe_top + 15 * s;
        widgets.push_back(make(K::Button, true, a.center_x, top_y, 15 * s, 15 * s, "drive.pause", B::Start, "||"));
        widgets.push_back(make(K::Button, true, a.center_x + 2.6f * 15 * s, top_y, 15 * s, 15 * s, "drive.camera", B::R1, "CAM"));
        Widget previous = make(K::Action, true, a.center_x - 5.4f * 15 * s, top_y, 15 * s, 15 * s, "drive.music", B::Start);
        // Selects a bit in actions; update ignores the pad button of an Action widget.
        previous.action = 1;
        widgets.push_back(std::move(previous));
        Widget next = make(K::Action, true, a.center_x - 2.8f * 15 * s, top_y, 15 * s, 15 * s, "drive.music", B::Start);
        next.action = 2;
        widgets.push_back(std::move(next));
    }
    if (widgets.empty()) return;
    apply_placements(a);
    for (Widget& w : widgets) {
        if (!w.key.empty()) w.hidden = config.hidden(w.key);
    }
    if (config.left_handed) {
        // A rectangle's x is its left edge, which mirrors into the right edge, hence the extra
        // width: on a screen from 0 to 640, x 14 with width 84 becomes 542.
        for (Widget& w : widgets) w.x = w.round ? a.left + a.right - w.x : a.left + a.right - w.x - w.w;
        Widget* left = nullptr;
        Widget* right = nullptr;
        Widget* previous = nullptr;
        Widget* next = nullptr;
        for (Widget& w : widgets) {
            if (w.key == "drive.steer" && w.button == PadButton::Left) left = &w;
            if (w.key == "drive.steer" && w.button == PadButton::Right) right = &w;
            if (w.kind == Kind::Action && w.action == 1) previous = &w;
            else if (w.kind == Kind::Action) next = &w;
        }
        // Mirroring reverses the pairs, so their positions are exchanged again to keep Left on the
        // left and action 1 before action 2. Moving x alone is enough because the two members of a
        // pair have the same width.
        if (left && right) std::swap(left->x, right->x);
        if (previous && next) std::swap(previous->x, next->x);
    }
}

void TouchControls::apply_placements(const Area& a) {
    // Names are gathered first so that a group is scaled and moved once, however many widgets
    // share its key.
    std::vector<std::string_view> seen;
    for (const Widget& w : widgets) {
        if (w.key.empty() || std::find(seen.begin(), seen.end(), w.key) != seen.end()) continue;
        seen.push_back(w.key);
    }
    for (const std::string_view name : seen) {
        const auto it = config.placements.find(name);
        if (it == config.placements.end()) continue;
        const TouchPlacement& p = it->second;
        const TouchRect b = group_bounds(name);
        const float mx = b.x + b.w / 2.0f;
        const float my = b.y + b.h / 2.0f;
        const float k = std::isfinite(p.size) ? std::clamp(p.size, 0.5f, 2.0f) : 1.0f;
        const float hw = b.w * k / 2.0f;
        const float hh = b.h * k / 2.0f;
        float tx = 0.0f;
        float ty = 0.0f;
        // An anchored group may go as far as the screen edge, past the insets. One without an
        // anchor keeps its place but is pulled into the safe area, which matters when scaling has
        // enlarged it.
        if (p.anchor != TouchPlacement::None) {
            tx = p.anchor == TouchPlacement::Left ? a.safe_left + p.x
               : p.anchor == TouchPlacement::Right ? a.safe_right - p.x
                                                   : a.center_x + p.x;
            ty = p.from_bottom ? a.safe_bottom - p.y : a.safe_top + p.y;
            tx = clamp_mid(tx, a.left + hw, a.right - hw);
            ty = clamp_mid(ty, a.top + hh, a.bottom - hh);
        } else {
            tx = clamp_mid(mx, a.safe_left + hw, a.safe_right - hw);
            ty = clamp_mid(my, a.safe_top + hh, a.safe_bottom - hh);
        }
        for (Widget& w : widgets) {
            if (w.key != name) continue;
            if (w.round) {
                // Offsets from the group centre scale with the widgets, so the arrangement keeps
                // its shape: at k 2, a button 34 units below the centre with radius 19 ends 68
                // below with radius 38.
                w.x = (w.x - mx) * k + tx;
                w.y = (w.y - my) * k + ty;
                w.w *= k;
                w.h *= k;
            } else {
                const float cx = (w.x + w.w / 2.0f - mx) * k + tx;
                const float cy = (w.y + w.h / 2.0f - my) * k + ty;
                w.w *= k;
                w.h *= k;
                w.x = cx - w.w / 2.0f;
                w.y = cy - w.h / 2.0f;
            }
        }
    }
}

// The 20-unit border keeps a slightly missed press from starting a look drag. The steer zone
// counts just for Drag steering, which leaves its area free for looking in Tilt mode.
bool TouchControls::near_control(float x, float y) const {
    for (const Widget& w : widgets) {
        if (w.hidden) continue;
        if (w.kind == Kind::SteerZone && config.steering != TouchSteering::Drag) continue;
        if (hits(w, x, y, 20.0f)) return true;
    }
    return false;
}

bool TouchControls::opens_look(float x, float y) const {
    if (layout != TouchLayout::Drive || !config.look) return false;
    return !near_control(x, y);
}

// Returns whether the controls take the touch, trying ordinary controls, then a look drag, then
// the steer zone. In Auto mode the first touch both reveals the controls and can press one,
// because widgets are laid out even while unseen.
bool TouchControls::finger_down(std::uint64_t id, float x, float y, float pressure) {
    touched = true;
    if (layout == TouchLayout::None || config.mode == TouchMode::Off) return false;
    // A touch on faded-out controls just wakes them: resetting idle lets the next update raise
    // alpha, and the finger is not stored, so nothing unseen is pressed.
    if (fade && alpha <= 0.0f) {
        idle = 0.0;
        return true;
    }
    idle = 0.0;
    // A repeated down with a known id replaces the old finger, so find has one match per id.
    std::erase_if(fingers, [id](const Finger& f) { return f.id == id; });
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    int control = -1;
    int steer_zone = -1;
    for (int i = static_cast<int>(widgets.size()) - 1; i >= 0; --i) {
        const Widget& w = widgets[static_cast<std::size_t>(i)];
        if (w.hidden || !hits(w, x, y, 0.0f)) continue;
        if (w.kind == Kind::SteerZone) {
            if (steer_zone < 0) steer_zone = i;
        } else {
            control = i;
            break;
        }
    }
    Finger f;
    f.id = id;
    f.x = f.start_x = x;
    f.y = f.start_y = y;
    f.pressure = pressure;
    if (control >= 0) {
        f.widget = control;
        fingers.push_back(f);
        return true;
    }
    if (opens_look(x, y)) {
        f.look = true;
        fingers.push_back(f);
        return true;
    }
    if (steer_zone >= 0) {
        f.widget = steer_zone;
        fingers.push_back(f);
        return true;
    }
    return false;
}

// A finger may slide between buttons, pedals and the direction pad, and over empty space it keeps
// the last one. Look, steer and action fingers stay bound to what they first touched.
void TouchControls::finger_move(std::uint64_t id, float x, float y, float pressure) {
    Finger* f = find(id);
    if (!f) return;
    f->x = x;
    f->y = y;
    f->pressure = pressure;
    if (f->look || f->widget < 0 || f->widget >= static_cast<int>(widgets.size())) return;
    const Kind kind = widgets[static_cast<std::size_t>(f->widget)].kind;
    if (kind == Kind::SteerZone || kind == Kind::Action) return;
    const int under = widget_at(x, y, false);
    if (under < 0) return;
    const Widget& w = widgets[static_cast<std::size_t>(under)];
    if (w.kind != Kind::SteerZone && w.kind != Kind::Action && !w.tap_only) f->widget = under;
}

void TouchControls::finger_up(std::uint64_t id) {
    Finger* f = find(id);
    if (!f) return;
    // A tap that begins and ends between two updates has not been read yet, so it is kept and
    // marked; update then reports it once before removing it.
    if (f->seen) {
        std::erase_if(fingers, [id](const Finger& g) { return g.id == id; });
    } else {
        f->released = true;
    }
}

TouchControls::Finger* TouchControls::find(std::uint64_t id) {
    for (Finger& f : fingers) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

// Gives one direction at a time: the larger offset wins and a tie goes to vertical. The centre is
// dead within 12% of the width on both axes, 12.96 units for a 108-unit pad.
std::optional<PadButton> TouchControls::dpad_direction(int widget, float x, float y) const {
    if (widget < 0 || widget >= static_cast<int>(widgets.size())) return std::nullopt;
    const Widget& w = widgets[static_cast<std::size_t>(widget)];
    const float dx = x - (w.x + w.w / 2.0f);
    const float dy = y - (w.y + w.h / 2.0f);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    const float dead = 0.12f * w.w;
    if (std::fabs(dx) < dead && std::fabs(dy) < dead) return std::nullopt;
    if (std::fabs(dx) > std::fabs(dy)) return dx > 0 ? PadButton::Right : PadButton::Left;
    return dy > 0 ? PadButton::Down : PadButton::Up;
}

float TouchControls::pedal_value(int widget, const Finger& finger) const {
    if (widget < 0 || widget >= static_cast<int>(widgets.size())) return 0.0f;
    const Widget& w = widgets[static_cast<std::size_t>(widget)];
    const float least = config.pedal_min;
    switch (config.pedals) {
    case TouchPedals::Full: return 1.0f;
    case TouchPedals::Area:
        // A pressure that is non-finite or not strictly between 0 and 1 counts as a full press.
        if (!std::isfinite(finger.pressure) || finger.pressure <= 0.0f || finger.pressure >= 1.0f) return 1.0f;
        return std::max(least, finger.pressure);
    default: {
        // Full travel is reached at 80% of the height, measured from the bottom edge. On a
        // 132-unit pedal, a finger 52.8 units up gives 0.5; with a minimum of 0.2 the result is
        // 0.2 + 0.8 * 0.5 = 0.6.
        const float travel = w.h > 0.0f ? (w.y + w.h - finger.y) / (0.8f * w.h) : 1.0f;
        return least + (1.0f - least) * clamp_finite(travel, 0.0f, 1.0f, 0.0f);
    }
    }
}

void TouchControls::update(double dt, float tilt) {
    if (fade) {
        if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
        // Seconds for a full change of alpha: 0.15 to appear, 0.6 to vanish after 3 idle seconds.
        // The negative rate turns the step downward, so 0.06 s of fading out takes off 0.1.
        double rate = 0.15;
        if (fingers.empty()) {
            idle += dt;
            if (idle >= 3.0) rate = -0.6;
        } else {
            idle = 0.0;
        }
        alpha = std::clamp(static_cast<float>(alpha + dt / rate), 0.0f, 1.0f);
    }
    // Saved before the reset, since newly pressed actions are found by comparing with the previous
    // update.
    const std::uint8_t old_actions = actions;
    pad = PadState{};
    actions = 0;
    actions_pressed = 0;
    for (Widget& w : widgets) {
        w.active = false;
        w.value = 0.0f;
    }
    // Fingers are dropped as well, so one held while the controls vanish presses nothing when they
    // return.
    if (!visible()) {
        fingers.clear();
        return;
    }
    pad.active = true;
    float steer = 0.0f;
    bool looked = false;
    float angle = 0.0f;
    // Several fingers may hold one button, so the strongest level stays. Buttons up to Start in
    // enum order report full pressure whatever level is passed.
    const auto press = [this](PadButton button, std::uint8_t level) {
        const auto i = static_cast<std::size_t>(button);
        if (i <= static_cast<std::size_t>(PadButton::Start)) level = 255;
        pad.buttons = static_cast<std::uint16_t>(pad.buttons | pad_bit(button));
        pad.pressure[i] = std::max(pad.pressure[i], level);
    };
    for (const Finger& f : fingers) {
        if (f.look) {
            if (!looked) {
                looked = true;
                // A drag of 96 units is a quarter turn, limited to half a turn either way, and the
                // first look finger in the list decides. 48 units to the right give pi/4, so RX is
                // about 0.71 and RY about -0.71.
                angle = clamp_finite((f.x - f.start_x) / 96.0f, -2.0f, 2.0f, 0.0f) * std::numbers::pi_v<float> / 2.0f;
            }
            continue;
        }
        if (f.widget < 0 || f.widget >= static_cast<int>(widgets.size())) continue;
        Widget& w = widgets[static_cast<std::size_t>(f.widget)];
        switch (w.kind) {
        case Kind::Button:
            press(w.button, 255);
            w.active = true;
            break;
        case Kind::DPad:
            if (const auto direction = dpad_direction(f.widget, f.x, f.y)) {
                press(*direction, 255);
                w.active = true;
                w.button = *direction;
            }
            break;
        case Kind::Pedal: {
            const float t = pedal_value(f.widget, f);
            const long byte = std::lround(t * 255.0f);
            // The lower limit of 1 keeps a held pedal from reporting zero pressure.
            press(w.button, static_cast<std::uint8_t>(std::clamp(byte, 1L, 255L)));
            w.active = true;
            w.value = std::max(w.value, t);
            break;
        }
        case Kind::SteerZone:
            if (config.steering == TouchSteering::Drag) {
                // With steer_range 0.1 the range is 64 units, so a 32-unit drag steers 0.5. A zero
                // range yields infinity or NaN, which clamp_finite turns into 0.
                const float range = config.steer_range * 640.0f;
                steer = clamp_finite((f.x - f.start_x) / range, -1.0f, 1.0f, 0.0f);
                w.active = true;
                w.value = steer;
                w.drag_origin[0] = f.start_x;
                w.drag_origin[1] = f.start_y;
                w.knob_x = f.start_x + steer * range;
            }
            break;
        case Kind::Action:
            if (w.action < 8) actions = static_cast<std::uint8_t>(actions | (1u << w.action));
            w.active = true;
            break;
        }
    }
    if (layout == TouchLayout::Drive && config.steering == TouchSteering::Tilt) {
        // tilt is in radians, tilt_range in degrees. The part beyond the dead zone is stretched to
        // 0 to 1, so steering starts without a jump: t 0.55 with a dead zone of 0.1 gives 0.45 /
        // 0.9 = 0.5.
        const float t = std::isfinite(tilt) ? tilt / (config.tilt_range * std::numbers::pi_v<float> / 180.0f) : 0.0f;
        const float m = std::min(std::fabs(t), 1.0f);
        const float dead = config.tilt_deadzone;
        float value = m <= dead ? 0.0f : std::min((m - dead) / (1.0f - dead), 1.0f);
        if (!std::isfinite(value)) value = 0.0f;
        steer = t < 0 ? -value : value;
        for (Widget& w : widgets) {
            if (w.kind == Kind::SteerZone) w.value = steer;
        }
    }
    pad.set_axis(PadAxis::LX, steer);
    if (looked) {
        pad.set_axis(PadAxis::RX, std::sin(angle));
        pad.set_axis(PadAxis::RY, -std::cos(angle));
    }
    // With 2 before and 6 now this gives 4, so an action still held is not repeated.
    actions_pressed = static_cast<std::uint8_t>(actions & ~old_actions);
    // Released fingers have been counted once by now. Marking the rest seen lets finger_up remove
    // them at once.
    std::erase_if(fingers, [](const Finger& f) { return f.released; });
    for (Finger& f : fingers) f.seen = true;
}

// Tells without changing state whether a point belongs to the controls. Faded-out controls claim
// the whole screen, because finger_down uses up that touch to wake them.
bool TouchControls::hit(float x, float y) const {
    if (fade && alpha <= 0.0f && layout != TouchLayout::None && config.mode != TouchMode::Off) return true;
    if (!visible()) return false;
    if (widget_at(x, y, false) >= 0) return true;
    if (layout == TouchLayout::Drive && config.look) return !near_control(x, y);
    return false;
}

int TouchControls::widget_at(float x, float y, bool include_hidden) const {
    for (int i = static_cast<int>(widgets.size()) - 1; i >= 0; --i) {
        const Widget& w = widgets[static_cast<std::size_t>(i)];
        if ((include_hidden || !w.hidden) && hits(w, x, y, 0.0f)) return i;
    }
    return -1;
}

// Hidden controls are included, so their group can still be picked. The steer zone has no key and
// gives the same empty string as a miss.
std::string TouchControls::key_at(float x, float y) const {
    const int i = widget_at(x, y, true);
    return i < 0 ? std::string() : std::string(widgets[static_cast<std::size_t>(i)].key);
}

TouchRect TouchControls::group_bounds(std::string_view name) const {
    // An empty name would otherwise match the steer zone.
    if (name.empty()) return {};
    std::optional<TouchRect> bounds;
    for (const Widget& w : widgets) {
        if (w.key != name) continue;
        bounds = bounds ? unite(*bounds, bounds_of(w)) : bounds_of(w);
    }
    return bounds.value_or(TouchRect{});
}

// The reverse of apply_placements: turns a wanted group centre into an anchor and offsets and
// keeps the other stored settings. A group without extent or a non-finite point returns the stored
// placement.
TouchPlacement TouchControls::placement_at(std::string_view name, float px, float py) const {
    TouchPlacement p = config.placement(name);
    const TouchRect b = group_bounds(name);
    if (!(b.w > 0.0f) || !(b.h > 0.0f) || !std::isfinite(px) || !std::isfinite(py)) return p;
    const Area a = area();
    // Undoes the left-handed mirroring, since placements are stored unmirrored.
    if (config.left_handed) px = a.left + a.right - px;
    const float cx = clamp_mid(px, a.left + b.w / 2.0f, a.right - b.w / 2.0f);
    const float cy = clamp_mid(py, a.top + b.h / 2.0f, a.bottom - b.h / 2.0f);
    // With safe edges at 14 and 626 a third is 204 units: cx 100 is below 218 and gives Left with
    // x 86, cx 600 is above 422 and gives Right with x 26, and cx 320 gives Center with x 0.
    const float third = (a.safe_right - a.safe_left) / 3.0f;
    if (cx < a.safe_left + third) {
        p.anchor = TouchPlacement::Left;
        p.x = cx - a.safe_left;
    } else if (cx > a.safe_right - third) {
        p.anchor = TouchPlacement::Right;
        p.x = a.safe_right - cx;
    } else {
        p.anchor = TouchPlacement::Center;
        p.x = cx - a.center_x;
    }
    if (cy < (a.safe_top + a.safe_bottom) / 2.0f) {
        p.from_bottom = false;
        p.y = cy - a.safe_top;
    } else {
        p.from_bottom = true;
        p.y = a.safe_bottom - cy;
    }
    p.x = std::round(p.x);
    p.y = std::round(p.y);
    return p;
}

std::vector<TouchRect> TouchControls::control_bounds() const {
    std::vector<TouchRect> out;
    if (!visible()) return out;
    for (const Widget& w : widgets) {
        if (!w.hidden && w.kind != Kind::SteerZone) out.push_back(bounds_of(w));
    }
    return out;
}

TouchRect TouchControls::safe_area() const {
    if (!visible()) return {0.0f, 0.0f, game_w, game_h};
    float left = 0.0f;
    float top = 0.0f;
    float right = game_w;
    // A control centred in the top quarter lowers the top edge; others push in the side they are
    // centred on. In a right-handed 640 by 360 drive layout with drag steering, size 1, nothing
    // hidden and no insets or placements, the pause row gives top 44 and the handbrake right 446.
    for (const TouchRect& r : control_bounds()) {
        if (r.y + r.h / 2.0f < game_h / 4.0f) {
            top = std::max(top, r.y + r.h);
        } else if (r.x + r.w / 2.0f < game_w / 2.0f) {
            left = std::max(left, r.x + r.w);
        } else {
            right = std::min(right, r.x);
        }
    }
    // The sides stop at the middle, so the width cannot become negative however large the controls
    // are.
    left = std::clamp(left, 0.0f, game_w / 2.0f);
    top = std::clamp(top, 0.0f, game_h / 2.0f);
    right = std::clamp(right, game_w / 2.0f, game_w);
    return {left, top, right - left, game_h - top};
}

// Changes just y, and upward, so r can end above the top of the screen. Round controls count with
// their 1.2 touch reach. A gap of 10 is left: a control top at 200 and a height of 20 give y 170.
TouchRect TouchControls::clear_above(TouchRect r) const {
    if (!visible()) return r;
    // Every move puts r above one more control for good, so the passes are bounded.
    for (std::size_t pass = 0; pass <= widgets.size(); ++pass) {
        // A move can bring r over a control checked earlier in the pass, so passes repeat until
        // one moves nothing.
        bool moved = false;
        for (const Widget& w : widgets) {
            if (w.hidden || w.kind == Kind::SteerZone) continue;
            TouchRect c = bounds_of(w);
            if (w.round) c = {w.x - 1.2f * w.w, w.y - 1.2f * w.w, 2.4f * w.w, 2.4f * w.w};
            const bool overlap = r.x < c.x + c.w && c.x < r.x + r.w && r.y < c.y + c.h && c.y < r.y + r.h;
            if (overlap) {
                r.y = c.y - 10.0f - r.h;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return r;
}

} // namespace torv
