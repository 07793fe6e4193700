/*
 * Draws the touch controls over the game and sorts SDL events into touches for them and signs of
 * other input. event passes fingers to controls, update advances them and copies their pad to the
 * input manager, and render measures the window, hands that geometry to controls and draws.
 * Controls may lie outside the game's logical area, so drawing goes through with_whole_window,
 * which suspends logical presentation and supplies the offset of the game area. The draw functions
 * for single widgets get copies already shifted by that offset.
 */
#include "engine/ui/touch_overlay.h"

#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_touch.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

using Kind = TouchControls::Kind;

constexpr std::uint8_t kLight[3] = {225, 230, 240};
constexpr std::uint8_t kDark[3] = {14, 16, 22};
constexpr std::uint8_t kAccentRgb[3] = {255, 196, 40};
constexpr std::uint8_t kGlyphIdle[3] = {240, 242, 246};
constexpr std::uint8_t kActiveBody[3] = {110, 86, 20};
constexpr std::uint8_t kGasTint[3] = {90, 210, 120};
constexpr std::uint8_t kBrakeTint[3] = {240, 90, 80};
constexpr std::uint8_t kTriangleSymbol[3] = {80, 214, 172};
constexpr std::uint8_t kCircleSymbol[3] = {250, 104, 104};
constexpr std::uint8_t kCrossSymbol[3] = {124, 178, 240};
constexpr std::uint8_t kSquareSymbol[3] = {236, 140, 214};
constexpr std::uint8_t kHot[3] = {255, 196, 40};
constexpr std::uint8_t kRim[3] = {225, 230, 240};

// Alpha bytes come from finite values only.
std::uint8_t alpha_byte(float x) {
    if (!std::isfinite(x)) x = 0.0f;
    return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
}

Color colour(const std::uint8_t (&rgb)[3], float alpha) { return rgba(rgb[0], rgb[1], rgb[2], alpha_byte(alpha)); }

SDL_FColor fcolour(Color c) {
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f};
}

void triangle(SDL_Renderer* r, float x0, float y0, float x1, float y1, float x2, float y2, Color c) {
    const SDL_FColor f = fcolour(c);
    const SDL_Vertex v[3] = {{{x0, y0}, f, {0, 0}}, {{x1, y1}, f, {0, 0}}, {{x2, y2}, f, {0, 0}}};
    SDL_RenderGeometry(r, nullptr, v, 3, nullptr, 0);
}

// Draws a line as two triangles, widened by half the thickness to both sides. extend also
// lengthens each end by that half, which closes the corners where strokes meet. From (0, 0) to
// (10, 0) with thickness 2, the extended line covers x from -1 to 11 and y from -1 to 1.
void thick_line(SDL_Renderer* r, float x0, float y0, float x1, float y1, float thickness, Color c, bool extend) {
    float dx = x1 - x0;
    float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Prevents a division by zero; written this way round, the test rejects NaN as well.
    if (!(length >= 0.0001f)) return;
    dx /= length;
    dy /= length;
    const float h = thickness / 2.0f;
    if (extend) {
        x0 -= dx * h;
        y0 -= dy * h;
        x1 += dx * h;
        y1 += dy * h;
    }
    const float nx = -dy * h;
    const float ny = dx * h;
    const SDL_FColor f = fcolour(c);
    const SDL_Vertex v[4] = {{{x0 + nx, y0 + ny}, f, {0, 0}}, {{x1 + nx, y1 + ny}, f, {0, 0}},
                             {{x1 - nx, y1 - ny}, f, {0, 0}}, {{x0 - nx, y0 - ny}, f, {0, 0}}};
    const int index[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, nullptr, v, 4, index, 6);
}

void text_centred(Ui& ui, float x, float y, std::string_view text, Color c) {
    const float w = Ui::text_width(text, 1);
    ui.text(std::round(x - w / 2.0f), std::round(y - 4.0f), text, c);
}

// Draws the shared background: fill, a light sheen near the top, then the frame. A round widget
// keeps its centre in x and y and its radius in w, so it is turned into a square box first and the
// radius argument is replaced. Other widgets keep their top left corner and size.
void body(Ui& ui, const TouchControls::Widget& w, float e, float radius) {
    float x = w.x, y = w.y, width = w.w, height = w.h;
    if (w.round) {
        x = w.x - w.w;
        y = w.y - w.w;
        width = height = 2.0f * w.w;
        radius = w.w;
    }
    ui.fill_round(x, y, width, height, radius, w.active ? colour(kActiveBody, 0.8f * e) : colour(kDark, 0.55f * e));
    ui.fill_round(x + 0.12f * width, y + 1.5f, 0.76f * width, 0.38f * height, std::min(0.19f * height, radius),
                  colour(kLight, 0.08f * e));
    ui.frame_round(x, y, width, height, radius, 1.2f, w.active ? colour(kAccentRgb, e) : colour(kLight, 0.7f * e));
}

void face_symbol(Ui& ui, const TouchControls::Widget& w, float g) {
    SDL_Renderer* r = ui.renderer;
    const float f = 0.42f * w.w;
    // The stroke scales with the button but stays at least 1.2 thick on small ones: at a radius of
    // 22, f is 9.24 and t about 2.2.
    const float t = std::max(0.24f * f, 1.2f);
    const float cx = w.x, cy = w.y;
    switch (w.button) {
    case PadButton::Triangle: {
        const Color c = colour(kTriangleSymbol, g);
        const float px[3] = {cx, cx + 0.98f * f, cx - 0.98f * f};
        const float py[3] = {cy - 0.95f * f, cy + 0.7f * f, cy + 0.7f * f};
        for (int i = 0; i < 3; ++i) thick_line(r, px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3], t, c, true);
        break;
    }
    case PadButton::Circle:
        ui.frame_round(cx - f, cy - f, 2 * f, 2 * f, f, t, colour(kCircleSymbol, g));
        break;
    case PadButton::Cross: {
        const Color c = colour(kCrossSymbol, g);
        const float q = 0.8f * f;
        thick_line(r, cx - q, cy - q, cx + q, cy + q, t, c, false);
        thick_line(r, cx + q, cy - q, cx - q, cy + q, t, c, false);
        break;
    }
    case PadButton::Square: {
        const float q = 0.82f * f;
        ui.frame_round(cx - q, cy - q, 2 * q, 2 * q, 0.4f * t, t, colour(kSquareSymbol, g));
        break;
    }
    default: break;
    }
}

void draw_dpad(Ui& ui, const TouchControls::Widget& w, float e, float g) {
    SDL_Renderer* r = ui.renderer;
    const float cx = w.x + w.w / 2.0f, cy = w.y + w.h / 2.0f;
    const float hw = w.w / 2.0f, hh = w.h / 2.0f;
    const float a = 0.18f * w.w;
    const Color dark = colour(kDark, 0.55f * e);
    ui.fill(w.x, cy - a, w.w, 2 * a, dark);
    // The vertical arms stop at the horizontal bar, because overlapping translucent fills would
    // blend twice and darken the middle.
    ui.fill(cx - a, w.y, 2 * a, hh - a, dark);
    ui.fill(cx - a, cy + a, 2 * a, hh - a, dark);
    const float ox[12] = {cx - a, cx + a, cx + a, cx + hw, cx + hw, cx + a, cx + a, cx - a, cx - a, cx - hw, cx - hw, cx - a};
    const float oy[12] = {cy - hh, cy - hh, cy - a, cy - a, cy + a, cy + a, cy + hh, cy + hh, cy + a, cy + a, cy - a, cy - a};
    const Color line = colour(kLight, 0.7f * e);
    for (int i = 0; i < 12; ++i) thick_line(r, ox[i], oy[i], ox[(i + 1) % 12], oy[(i + 1) % 12], 1.2f, line, false);
    const struct {
        PadButton button;
        float dx, dy;
    } arrows[4] = {{PadButton::Up, 0, -1}, {PadButton::Down, 0, 1}, {PadButton::Left, -1, 0}, {PadButton::Right, 1, 0}};
    for (const auto& arrow : arrows) {
        const float ax = cx + 0.62f * hw * arrow.dx;
        const float ay = cy + 0.62f * hw * arrow.dy;
        Color c = colour(kRim, 1.1f * e);
        if (w.active && w.button == arrow.button) {
            ui.fill_round(ax - a, ay - a, 2 * a, 2 * a, 0.35f * a, colour(kAccentRgb, 0.45f * e));
            c = colour(kHot, g);
        }
        const float s = 0.55f * a;
        // The tip lies s ahead of the arrow's centre and the base 0.6 s behind it. The base
        // corners are s to either side along (-dy, dx), the direction turned by 90 degrees, so one
        // formula serves all four arrows.
        const float bx = ax - 0.6f * s * arrow.dx, by = ay - 0.6f * s * arrow.dy;
        triangle(r, ax + s * arrow.dx, ay + s * arrow.dy, bx - s * arrow.dy, by + s * arrow.dx, bx + s * arrow.dy,
                 by - s * arrow.dx, c);
    }
}

void draw_pedal(Ui& ui, const TouchControls::Widget& w, float e, Color glyph) {
    const float c = std::min(0.18f * w.w, 10.0f);
    const auto& tint = w.button == PadButton::Cross ? kGasTint : kBrakeTint;
    ui.fill_round(w.x, w.y, w.w, w.h, c, colour(kDark, 0.55f * e));
    ui.fill_round(w.x, w.y, w.w, w.h, c, colour(tint, 0.12f * e));
    if (w.active) {
        const float value = std::isfinite(w.value) ? w.value : 0.0f;
        // The level grows from the bottom and is raised to two corner radii, room for its rounded
        // ends, but kept within the pedal. With c = 10, h = 150 and value 0.05, 7.5 becomes 20, so
        // an active pedal shows some fill even at 0.
        const float fill = std::min(std::max(2 * c, w.h * value), w.h);
        ui.fill_round(w.x, w.y + w.h - fill, w.w, fill, c, colour(tint, 0.75f * e));
    }
    for (const float k : {0.18f, 0.29f, 0.40f, 0.51f, 0.62f})
        ui.fill_round(w.x + 0.22f * w.w, w.y + w.h * k, 0.56f * w.w, 2.5f, 1.25f, colour(kLight, 0.35f * e));
    // These ticks lie at 20, 40 and 60 percent of the height, counted from the bottom.
    for (int k = 1; k <= 3; ++k)
        ui.fill(w.x + 3, w.y + w.h - 0.8f * w.h * static_cast<float>(k) / 4.0f, 5, 1, colour(kLight, 0.5f * e));
    ui.frame_round(w.x, w.y, w.w, w.h, c, 1.4f,
                   w.active ? colour(kAccentRgb, std::min(e * 1.6f, 1.0f)) : colour(tint, std::min(e * 1.2f, 1.0f)));
    text_centred(ui, w.x + w.w / 2.0f, w.y + w.h - 13, w.label, glyph);
}

void draw_steer_zone(Ui& ui, const TouchControls& controls, const TouchControls::Widget& w, float e, float g) {
    SDL_Renderer* r = ui.renderer;
    // Half the length of the drawn track: a steer_range of 0.1 gives 64 units to each side of the
    // centre.
    const float o = controls.config.steer_range * 640.0f;
    const float value = std::isfinite(w.value) ? w.value : 0.0f;
    if (controls.config.steering == TouchSteering::Tilt) {
        const float v = w.x + w.w / 2.0f;
        const float b = w.y + w.h - 26;
        ui.fill_round(v - o, b, 2 * o, 6, 3, colour(kDark, 0.6f * e));
        const float end = v + value * o;
        const float left = std::min(v, end);
        ui.fill_round(left, b, std::max(std::fabs(end - v), 6.0f), 6, 3, colour(kAccentRgb, e));
        ui.fill(v - 0.5f, b - 3, 1, 12, colour(kLight, e));
        text_centred(ui, v, b - 10, "TILT", colour(kLight, g));
    } else if (controls.config.steering == TouchSteering::Drag) {
        if (w.active) {
            // The track is centred on drag_origin, and the knob takes its height from there, so it
            // moves only sideways.
            const float ox = w.drag_origin[0], oy = w.drag_origin[1];
            ui.fill_round(ox - o, oy - 4, 2 * o, 8, 4, colour(kDark, 0.6f * e));
            ui.frame_round(ox - o, oy - 4, 2 * o, 8, 4, 1.0f, colour(kLight, 0.6f * e));
            ui.fill_round(std::min(ox, w.knob_x), oy - 2, std::fabs(w.knob_x - ox), 4, 2, colour(kAccentRgb, 0.8f * e));
            ui.fill(ox - 0.75f, oy - 9, 1.5f, 18, colour(kLight, g));
            ui.fill_circle(w.knob_x, oy, 15, colour(kDark, 0.7f * e));
            ui.frame_round(w.knob_x - 15, oy - 15, 30, 30, 15, 1.6f, colour(kAccentRgb, g));
            ui.fill_circle(w.knob_x, oy, 5, colour(kAccentRgb, g));
        } else {
            const float v = w.x + w.w / 2.0f;
            const float y = w.y + 0.66f * w.h;
            const Color c = colour(kLight, 0.7f * e);
            thick_line(r, v - 38, y, v + 38, y, 1.4f, c, false);
            triangle(r, v - 44, y, v - 35, y - 5, v - 35, y + 5, c);
            triangle(r, v + 44, y, v + 35, y - 5, v + 35, y + 5, c);
            text_centred(ui, v, y + 12, "STEER", c);
        }
    }
}

void draw_action(Ui& ui, const TouchControls::Widget& w, float e, Color glyph) {
    body(ui, w, e, w.w);
    const float r = w.w;
    const float len = 0.36f * r, half = 0.3f * r, bar = std::max(0.1f * r, 1.4f);
    const float total = 2 * len + bar;
    const float dir = w.action == 1 ? -1.0f : 1.0f;
    // Laid out pointing right from the left end, then mirrored for the previous song.
    const auto px = [&](float offset) { return w.x + dir * (offset - total / 2.0f); };
    for (int i = 0; i < 2; ++i) {
        const float base = static_cast<float>(i) * len;
        triangle(ui.renderer, px(base), w.y - half, px(base), w.y + half, px(base + len), w.y, glyph);
    }
    const float bx0 = px(2 * len), bx1 = px(total);
    // Mirroring swaps the two ends of the bar, and fill needs the left one. At r = 20 the symbol
    // is 2 * 7.2 + 2 = 16.4 wide, so the bar lies 6.2 to 8.2 from the centre on either side.
    ui.fill(std::min(bx0, bx1), w.y - 0.3f * r, bar, 0.6f * r, glyph);
}

// Chooses the picture by shape, button and label. Round widgets get a chevron for UP and DOWN, two
// bars for ||, a face symbol for an empty label and plain text otherwise, so changing a label can
// change the whole drawing.
void draw_button(Ui& ui, const TouchControls::Widget& w, float e, float g, Color glyph) {
    SDL_Renderer* r = ui.renderer;
    if (!w.round) {
        const float cx = w.x + w.w / 2.0f, cy = w.y + w.h / 2.0f;
        if (w.button == PadButton::Left || w.button == PadButton::Right) {
            body(ui, w, e, std::min(0.18f * w.w, 10.0f));
            const float s = 0.2f * std::min(w.w, w.h);
            const float sign = w.button == PadButton::Left ? -1.0f : 1.0f;
            triangle(r, cx + sign * s, cy, cx - sign * 0.7f * s, cy - s, cx - sign * 0.7f * s, cy + s, glyph);
        } else {
            body(ui, w, e, std::min(w.w, w.h) / 2.0f);
            text_centred(ui, cx, cy, w.label, glyph);
        }
        return;
    }
    body(ui, w, e, w.w);
    const float cx = w.x, cy = w.y, rad = w.w;
    if (w.label == "UP" || w.label == "DOWN") {
        const bool up = w.label == "UP";
        const float a = 0.32f * rad;
        // Offsets scale with the radius: at 22 the chevron is centred 4 units from the middle and
        // the sign 7 units away on the other side, with DOWN as the mirror image of UP.
        const float m = up ? cy - 4 * rad / 22 : cy + 4 * rad / 22;
        const float tip = up ? m - 0.45f * a : m + 0.45f * a;
        const float arm = up ? m + 0.45f * a : m - 0.45f * a;
        const float t = std::max(0.32f * a, 1.5f);
        thick_line(r, cx - a, arm, cx, tip, t, glyph, true);
        thick_line(r, cx, tip, cx + a, arm, t, glyph, true);
        text_centred(ui, cx, up ? cy + 7 * rad / 22 : cy - 7 * rad / 22, up ? "+" : "-", glyph);
    } else if (w.label == "||") {
        const float d = std::max(0.16f * rad, 1.6f);
        const float h = 0.42f * rad;
        ui.fill_round(cx - 1.6f * d, cy - h / 2, d, h, d / 3, glyph);
        ui.fill_round(cx + 0.6f * d, cy - h / 2, d, h, d / 3, glyph);
    } else if (w.label.empty()) {
        face_symbol(ui, w, g);
    } else {
        text_centred(ui, cx, cy, w.label, glyph);
    }
}

} // namespace

void TouchOverlay::load(const IniDocument& settings) {
    controls.configure(TouchConfig::load(settings));
    // A value starting with 1 marks the controls as touched from the start, before any finger has
    // landed.
    const char* show_now = SDL_getenv("TORV_TOUCH_SHOW");
    if (show_now && show_now[0] == '1') controls.touched = true;
}

// True means the touch controls took the event. False does not mean it had no effect: finger
// motion and release change the controls and still return false.
bool TouchOverlay::event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_EVENT_WILL_ENTER_BACKGROUND:
    case SDL_EVENT_DID_ENTER_BACKGROUND:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        // Finger releases may not arrive once the window has lost focus, so everything held is let
        // go here; otherwise a control could stay pressed.
        controls.release_all();
        mouse_captured = false;
        return false;
    case SDL_EVENT_KEY_DOWN:
        if (e.key.repeat) return false;
        if (e.key.scancode == 127 || e.key.scancode == 128 || e.key.scancode == 129 || e.key.scancode == 282)
            return false;
        controls.note_other_input();
        return false;
    case SDL_EVENT_MOUSE_MOTION:
        return e.motion.which == SDL_TOUCH_MOUSEID && mouse_captured;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID) return false;
        // SDL also makes mouse events from touches. A press that hits a control is captured, and
        // its motion and release are reported as taken too, so a caller that honours the result
        // does not also click what lies beneath.
        mouse_captured = controls.hit(e.button.x, e.button.y);
        return mouse_captured;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (e.button.which != SDL_TOUCH_MOUSEID || !mouse_captured) return false;
        mouse_captured = false;
        return true;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        controls.note_other_input();
        return false;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // Slight deflections, such as a stick that does not rest exactly at zero, stay under this
        // threshold and do not count as other input.
        if (std::abs(static_cast<int>(e.gaxis.value)) > 20000) controls.note_other_input();
        return false;
    case SDL_EVENT_FINGER_DOWN:
        // Touch events that SDL makes from the mouse are ignored here and in the cases below, so a
        // mouse does not operate the controls as a finger.
        if (e.tfinger.touchID == SDL_MOUSE_TOUCHID) return false;
        return controls.finger_down(e.tfinger.fingerID, e.tfinger.x, e.tfinger.y, e.tfinger.pressure);
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
        if (e.tfinger.touchID != SDL_MOUSE_TOUCHID) controls.finger_up(e.tfinger.fingerID);
        return false;
    case SDL_EVENT_FINGER_MOTION:
        if (e.tfinger.touchID != SDL_MOUSE_TOUCHID)
            controls.finger_move(e.tfinger.fingerID, e.tfinger.x, e.tfinger.y, e.tfinger.pressure);
        return false;
    default: return false;
    }
}

// Layout and fading are set before the controls advance, and the pad is copied last, so the input
// manager receives the state of this frame. Both tilt and pad use index 0.
void TouchOverlay::update(double dt, TouchLayout layout, bool fades, InputManager& input) {
    controls.set_layout(layout);
    controls.set_fade(fades);
    controls.update(dt, input.tilt_angle(0));
    input.touch_pad(0) = controls.pad;
}

// Relates game units, output pixels and the window. The result is filled in stages and returned as
// soon as a query fails. The flags tell which parts are usable: has_insets implies has_screen,
// which implies logical.
WindowSpace window_space(SDL_Renderer* renderer, const SDL_FRect& safe) {
    WindowSpace s;
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode) || mode == SDL_LOGICAL_PRESENTATION_DISABLED || w <= 0)
        return s;
    SDL_FRect rect{};
    if (!SDL_GetRenderLogicalPresentationRect(renderer, &rect) || !(rect.w > 0.0f)) return s;
    s.logical = true;
    s.logical_w = w;
    s.logical_h = h;
    s.logical_mode = mode;
    // A game 640 wide, shown at x = 160 with a width of 1280 pixels, gives scale 2 and origin_x =
    // 80 in game units.
    s.scale = rect.w / static_cast<float>(w);
    s.origin_x = rect.x / s.scale;
    s.origin_y = rect.y / s.scale;
    SDL_Window* window = SDL_GetRenderWindow(renderer);
    int ww = 0, wh = 0;
    if (!window || !SDL_GetWindowSize(window, &ww, &wh)) return s;
    float l = 0, t = 0, r = 0, b = 0;
    // Converts the window's corners to game units. Bars beside the picture lie outside the game
    // area: in the same example, with a window 1600 wide and one pixel per window unit, left is
    // -80 and right is 720.
    if (!SDL_RenderCoordinatesFromWindow(renderer, 0, 0, &l, &t) ||
        !SDL_RenderCoordinatesFromWindow(renderer, static_cast<float>(ww), static_cast<float>(wh), &r, &b))
        return s;
    s.has_screen = true;
    s.screen[0] = l;
    s.screen[1] = t;
    s.screen[2] = r;
    s.screen[3] = b;
    if (safe.w > 0.0f && safe.h > 0.0f) {
        float sl = 0, st = 0, sr = 0, sb = 0;
        if (SDL_RenderCoordinatesFromWindow(renderer, safe.x, safe.y, &sl, &st) &&
            SDL_RenderCoordinatesFromWindow(renderer, safe.x + safe.w, safe.y + safe.h, &sr, &sb)) {
            s.has_insets = true;
            // Insets are distances inward from the window's edges, not positions. A safe area
            // starting at window x = 40 maps to -60 there, and -60 - (-80) = 20.
            s.insets[0] = sl - l;
            s.insets[1] = st - t;
            s.insets[2] = r - sr;
            s.insets[3] = b - sb;
        }
    }
    return s;
}

// SDL applies the render scale to the clip rectangle, so the output size is divided by it and the
// scale must be set beforehand. Rounding up keeps the last partial unit: 1601 pixels at scale 2
// give 801.
void clip_to_whole_window(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    float sx = 1.0f, sy = 1.0f;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    SDL_GetRenderScale(renderer, &sx, &sy);
    if (!(sx > 0.0f) || !(sy > 0.0f)) sx = sy = 1.0f;
    const SDL_Rect clip{0, 0, static_cast<int>(std::ceil(static_cast<float>(w) / sx)),
                        static_cast<int>(std::ceil(static_cast<float>(h) / sy))};
    SDL_SetRenderClipRect(renderer, &clip);
}

// Runs f with the whole window open to drawing. Units keep their game size, but the origin is the
// window's top left corner, so f must add the two offsets it receives to game positions.
// Afterwards the logical presentation and blend mode are back, while the clip is off, whatever it
// was before.
void with_whole_window(SDL_Renderer* renderer, const WindowSpace& space, const WholeWindowDrawing& f) {
    if (space.logical) {
        SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
        SDL_SetRenderScale(renderer, space.scale, space.scale);
    }
    clip_to_whole_window(renderer);
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    f(space.origin_x, space.origin_y);
    SDL_SetRenderDrawBlendMode(renderer, blend);
    SDL_SetRenderClipRect(renderer, nullptr);
    if (space.logical) {
        SDL_SetRenderScale(renderer, 1.0f, 1.0f);
        SDL_SetRenderLogicalPresentation(renderer, space.logical_w, space.logical_h, space.logical_mode);
    }
}

namespace {

// Passes on only what window_space could measure; for the rest, controls keep the values they
// have.
void feed(TouchControls& controls, const WindowSpace& s) {
    if (s.logical) controls.set_game_area(static_cast<float>(s.logical_w), static_cast<float>(s.logical_h));
    if (s.has_screen) controls.set_screen(s.screen[0], s.screen[1], s.screen[2], s.screen[3]);
    if (s.has_insets) controls.set_insets(s.insets[0], s.insets[1], s.insets[2], s.insets[3]);
}

} // namespace

void TouchOverlay::render(Ui& ui) {
    if (controls.layout == TouchLayout::None) return;
    const WindowSpace space = window_space(ui.renderer, safe_rect);
    // Comes before the visibility check, so the controls learn the window's geometry even while
    // nothing is drawn.
    feed(controls, space);
    if (!controls.visible() || !(controls.alpha > 0.0f)) return;
    with_whole_window(ui.renderer, space, [&](float ox, float oy) { draw_touch_controls(ui, controls, ox, oy); });
}

// Feeds the geometry to the given controls first, so draw can use positions that match the window.
// The other overload touches no controls.
void TouchOverlay::draw_whole_window(Ui& ui, TouchControls& fed, const WholeWindowDrawing& draw) const {
    const WindowSpace space = window_space(ui.renderer, safe_rect);
    feed(fed, space);
    with_whole_window(ui.renderer, space, draw);
}

void TouchOverlay::draw_whole_window(Ui& ui, const WholeWindowDrawing& draw) const {
    with_whole_window(ui.renderer, window_space(ui.renderer, safe_rect), draw);
}

void draw_touch_controls(Ui& ui, const TouchControls& controls, float dx, float dy) {
    const float opacity = controls.config.opacity;
    const float e = controls.alpha * opacity;
    // Symbols are drawn stronger than bodies: with alpha 1 and opacity 0.5, e is 0.5 and g is
    // 0.85.
    const float g = controls.alpha * std::min(opacity * 1.7f, 1.0f);
    // Widgets are copied, so the shift affects the drawing only and the positions in controls stay
    // as they are. knob_x has no partner in y, because the knob is drawn at the height of
    // drag_origin.
    for (TouchControls::Widget w : controls.widgets) {
        if (w.hidden) continue;
        w.x += dx;
        w.y += dy;
        w.drag_origin[0] += dx;
        w.drag_origin[1] += dy;
        w.knob_x += dx;
        const Color glyph = w.active ? colour(kAccentRgb, g) : colour(kGlyphIdle, g);
        switch (w.kind) {
        case Kind::Button: draw_button(ui, w, e, g, glyph); break;
        case Kind::DPad: draw_dpad(ui, w, e, g); break;
        case Kind::Pedal: draw_pedal(ui, w, e, glyph); break;
        case Kind::SteerZone: draw_steer_zone(ui, controls, w, e, g); break;
        case Kind::Action: draw_action(ui, w, e, glyph); break;
        }
    }
}

// Draws a small driving scene into rect and, on request, a separate set of controls with the
// current settings. The overlay's own controls are only read; the mode is forced to On in the
// copy.
void TouchOverlay::draw_preview(Ui& ui, UiRect rect, bool with_controls) const {
    TouchControls preview;
    TouchConfig config = controls.config;
    config.mode = TouchMode::On;
    preview.configure(config);
    // The scene is 780 wide: a game area of 640 with 70 more on either side.
    preview.set_screen(-70, 0, 710, 360);
    preview.set_layout(TouchLayout::Drive);
    // The tighter side decides the scale: a rect of 390 by 360 gives min(1, 0.5) = 0.5 and a
    // centred picture of 390 by 180.
    const float k = std::min(rect.h / 360.0f, rect.w / 780.0f);
    if (!(k > 0.0f) || !std::isfinite(k)) return;
    const float w = 780 * k, h = 360 * k;
    const float px = rect.x + (rect.w - w) / 2.0f, py = rect.y + (rect.h - h) / 2.0f;
    ui.fill_round(px - 3, py - 3, w + 6, h + 6, 8, rgba(6, 7, 10, 255));
    ui.fill(px, py, w, h * 0.45f, rgba(58, 78, 104, 255));
    ui.fill(px, py + h * 0.45f, w, h * 0.55f, rgba(52, 60, 48, 255));
    const SDL_FColor road{0.24f, 0.25f, 0.27f, 1.0f};
    const float cx = px + w / 2.0f, horizon = py + h * 0.45f, bottom = py + h;
    const SDL_Vertex v[4] = {{{cx - 4, horizon}, road, {0, 0}}, {{cx + 4, horizon}, road, {0, 0}},
                             {{cx + 0.3f * w, bottom}, road, {0, 0}}, {{cx - 0.3f * w, bottom}, road, {0, 0}}};
    const int index[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(ui.renderer, nullptr, v, 4, index, 6);
    ui.frame(px + 70 * k, py, 640 * k, 360 * k, rgba(255, 255, 255, 40));
    if (!with_controls) return;
    // The clip counts in scaled units, so it is read before the scale changes and put back only
    // after the old scale has returned.
    SDL_Rect clip{};
    const bool clipped = SDL_RenderClipEnabled(ui.renderer) && SDL_GetRenderClipRect(ui.renderer, &clip);
    float sx = 1.0f, sy = 1.0f;
    SDL_GetRenderScale(ui.renderer, &sx, &sy);
    SDL_SetRenderClipRect(ui.renderer, nullptr);
    SDL_SetRenderScale(ui.renderer, sx * k, sy * k);
    // The scale also multiplies the offset, so px is divided by k first. With k = 0.5 and px =
    // 100, 200 + 70 = 270 units land at 135, which is px + 70 * k, the left edge of the framed
    // game area.
    draw_touch_controls(ui, preview, px / k + 70, py / k);
    SDL_SetRenderScale(ui.renderer, sx, sy);
    if (clipped) SDL_SetRenderClipRect(ui.renderer, &clip);
}

} // namespace torv
