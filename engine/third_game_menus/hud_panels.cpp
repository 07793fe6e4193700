// Pause strips, the replay logo and the data logger with steering, pedals and capacity.

#include "engine/base/saturate.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torv::race {

using hud_parts::kOrange;

namespace {

constexpr SDL_Color kRed{240, 0, 0, 255};
constexpr SDL_Color kGreen{73, 204, 43, 255};

// NaN has to be caught first, because std::clamp would return it unchanged.
float level_of(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

} // namespace

// Needs a canvas that has already been begun, and at least count entries in both spans and labels.
// Spans hold left and right edges in canvas units. The bar is filled from those units directly,
// while the label's point is mapped first because draw_text takes output coordinates. A selected
// index outside the range highlights no button.
void Hud::draw_buttons(SDL_Renderer* renderer, std::int32_t selected, float y, float h, float label_y,
                       const float (*spans)[2], const char* const* labels, int count) {
    const HudCanvas& c = hud_canvas();
    for (int i = 0; i < count; ++i) {
        const float x0 = spans[i][0], x1 = spans[i][1];
        fill(renderer, x0, y, x1 - x0, h, selected == i ? SDL_Color{253, 168, 112, 255} : SDL_Color{253, 101, 0, 255});
        const SDL_FPoint p = c.map((x0 + x1) / 2.0f, label_y);
        draw_text(renderer, p.x, p.y, labels[i], false, "sw_16#1", 1.0f, {40, 24, 10, 255}, text::HAlign::centre, true, 0.0f);
    }
}

// An entry point of its own: it begins the canvas from the given target, and stops if that leaves
// nothing to draw on. Index 0 is CONTINUE and 1 is EXIT, so the two tables must keep the same
// order as the caller's selection.
void Hud::draw_pause(SDL_Renderer* renderer, std::int32_t selected, const SDL_FRect* target, bool lock_4_3) {
    begin_hud_canvas(screen_, target, lock_4_3);
    if (!hud_canvas().drawable()) return;
    static constexpr float kSpans[2][2] = {{204, 318}, {324, 436}};
    static constexpr const char* kLabel[2] = {"CONTINUE", "EXIT"};
    draw_buttons(renderer, selected, 199, 25, 220, kSpans, kLabel, 2);
}

void Hud::draw_replay_pause(SDL_Renderer* renderer, std::int32_t selected, const SDL_FRect* target, bool lock_4_3) {
    begin_hud_canvas(screen_, target, lock_4_3);
    if (!hud_canvas().drawable()) return;
    // Painting order matters here: the screen is dimmed first, then the strip behind the buttons,
    // then the buttons. The strip runs from y 183 to 240 and so encloses the buttons at 192 to
    // 216.
    fill_screen(renderer, screen_, {0, 0, 0, 110});
    fill(renderer, 96, 183, 440, 57, {0, 0, 0, 90});
    static constexpr float kSpans[3][2] = {{124, 236}, {244, 356}, {364, 508}};
    static constexpr const char* kLabel[3] = {"CONTINUE", "EXIT", "REPLAY OPTIONS"};
    draw_buttons(renderer, selected, 192, 24, 212, kSpans, kLabel, 3);
}

void Hud::draw_replay_mark(SDL_Renderer* renderer, float opacity, const SDL_FRect* target, bool lock_4_3) {
    begin_hud_canvas(screen_, target, lock_4_3);
    const HudCanvas& c = hud_canvas();
    const Image* logo = image("vx_logo_mini");
    // Written as a negated comparison so that a NaN opacity draws nothing, just like zero or less.
    if (!c.drawable() || !(opacity > 0.0f) || !logo || !logo->texture) return;
    // The logo's own size is subtracted, so its lower right corner stays put whatever picture is
    // loaded.
    const SDL_FRect r = c.map_rect(c.right(620.0f) - logo->w, 420.0f - logo->h, logo->w, logo->h);
    SDL_SetTextureAlphaModFloat(logo->texture, std::min(opacity, 1.0f));
    SDL_RenderTexture(renderer, logo->texture, nullptr, &r);
    // The alpha setting stays on the texture after the draw, so it is put back for any later use
    // of the same picture.
    SDL_SetTextureAlphaModFloat(logo->texture, 1.0f);
}

// Turns -1 to 1 into -90 to 90 degrees: 0.5 gives 45, while -2 and 3 stop at -90 and 90. NaN
// counts as centred.
float Hud::steering_angle(float steering) {
    if (std::isnan(steering)) return 0.0f;
    if (steering < -1.0f) return -90.0f;
    return std::min(steering, 1.0f) * 90.0f;
}

// Splits a pedal box into a bar above an icon that keeps a 22 to 16 shape. A box of 26 by 90 gives
// an inner width of 22, an icon height of 16 and a bar of 90 - 16 - 8 = 66. Those 8 units are the
// 2 unit margins at top and bottom plus a gap of 4 between bar and icon.
Hud::BoxMetrics Hud::pedal_box_metrics(float w, float h) {
    BoxMetrics b;
    b.iw = saturate_cast<std::int32_t>(w - 4.0f);
    // The product is formed in 64 bits because the saturated width can be as large as a 32-bit
    // integer allows.
    b.icon = static_cast<std::int32_t>(static_cast<std::int64_t>(b.iw) * 16 / 22);
    b.bar = h - static_cast<float>(b.icon) - 8.0f;
    return b;
}

// Works like pedal_box_metrics with a 28 to 20 icon, but the bar spans the whole inner height: a
// width of 32 gives an inner width of 28 and an icon height of 20.
Hud::BoxMetrics Hud::capacity_metrics(float w, float h) {
    BoxMetrics b;
    b.iw = saturate_cast<std::int32_t>(w - 4.0f);
    b.icon = static_cast<std::int32_t>(static_cast<std::int64_t>(b.iw) * 20 / 28);
    b.bar = h - 4.0f;
    return b;
}

// The row's x is the wheel's middle and its y the height of the turning point. Without the wheel
// picture a sign is turned in the row's box instead, and without both nothing is drawn.
void Hud::draw_steering_row(SDL_Renderer* renderer, const HudData& data, const HudRow& row, float x_offset) {
    const HudCanvas& c = hud_canvas();
    const float x = c.anchor(row.x, row.anchor) + x_offset;
    const float y = row.y;
    const float angle = steering_angle(data.steering);
    if (const Image* wheel = image("steering"); wheel && wheel->texture) {
        // A thin mark, one unit wide, at the wheel's top centre. It does not turn, so it shows the
        // straight-ahead position, and the wheel is painted over it.
        polygon_strip(renderer, {{x - 0.5f, y - 43}, {x + 0.5f, y - 43}, {x - 0.5f, y - 24}, {x + 0.5f, y - 24}},
                      {208, 208, 208, 255});
        const SDL_FRect r = c.map_rect(x - wheel->w / 2.0f, y - 43.0f, wheel->w, wheel->h);
        // SDL takes the turning point relative to the destination rectangle and in its units,
        // hence the same scale and zoom. The picture's top is at y - 43 and the point 43 below
        // that, so the wheel turns about the row's y.
        const SDL_FPoint centre{wheel->w / 2.0f * c.kx() * c.zoom, 43.0f * c.ky() * c.zoom};
        SDL_RenderTextureRotated(renderer, wheel->texture, nullptr, &r, angle, &centre, SDL_FLIP_NONE);
    } else if (const Image* sign = image("replay_sign_vxforce"); sign && sign->texture) {
        const SDL_FRect r = c.map_rect(x - row.w / 2.0f, y - row.h / 2.0f, row.w, row.h);
        SDL_SetTextureColorMod(sign->texture, 208, 208, 208);
        // With no centre given, SDL turns the picture about the middle of its rectangle.
        SDL_RenderTextureRotated(renderer, sign->texture, nullptr, &r, angle, nullptr, SDL_FLIP_NONE);
        SDL_SetTextureColorMod(sign->texture, 255, 255, 255);
    }
}

// Draws the background, an icon at the foot and a bar that shows two levels at once: solid up to
// the lower one, then fading out up to the higher one. With a bar of 100, levels 0.8 and 0.5 give
// 50 solid units and 30 fading ones, whichever of the two is larger.
void Hud::draw_box(SDL_Renderer* renderer, float bx, float y, float w, float h, const Image* icon, SDL_Color colour,
                   float level, float second) {
    const HudCanvas& c = hud_canvas();
    const BoxMetrics m = pedal_box_metrics(w, h);
    const float iw = static_cast<float>(m.iw), ic = static_cast<float>(m.icon), bar = m.bar;
    fill(renderer, bx, y, w, h, {0, 0, 0, 128});
    fill(renderer, bx + 2, y + 2, iw, bar, {32, 32, 32, 255});
    if (icon && icon->texture) {
        const SDL_FRect r = c.map_rect(bx + 2, y + h - ic - 2, iw, ic);
        SDL_RenderTexture(renderer, icon->texture, nullptr, &r);
    }
    const float a = level_of(level);
    // A negative or NaN second level means there is none; it then equals the first and the fading
    // part has no height.
    const float b = std::isnan(second) ? a : (second < 0.0f ? a : std::clamp(second, 0.0f, 1.0f));
    const float hi = std::max(a, b), lo = std::min(a, b);
    const float base = y + 2 + bar;
    const SDL_FColor solid{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
    // Keeps the bar's red, green and blue and drops only alpha, so the fade does not drift towards
    // another colour.
    const SDL_FColor clear{solid.r, solid.g, solid.b, 0.0f};
    const SDL_Vertex v[6] = {{c.map(bx + 2, base - bar * hi), clear, {0, 0}},
                             {c.map(bx + 2 + iw, base - bar * hi), clear, {0, 0}},
                             {c.map(bx + 2, base - bar * lo), solid, {0, 0}},
                             {c.map(bx + 2 + iw, base - bar * lo), solid, {0, 0}},
                             {c.map(bx + 2, base), solid, {0, 0}},
                             {c.map(bx + 2 + iw, base), solid, {0, 0}}};
    // The first two triangles form the fading part from vertices 0 to 3, the last two the solid
    // part from 2 to 5. Vertices 2 and 3 are shared, so the parts meet without a seam.
    static constexpr int kIndices[12] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
    // Stays alive until the method returns, so it covers the geometry call below.
    const BlendScope blend(renderer);
    SDL_RenderGeometry(renderer, nullptr, v, 6, kIndices, 12);
}

void Hud::draw_pedal_boxes(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h) {
    draw_box(renderer, x, y, w, h, image("replay_sign_brake"), kRed, data.brake, data.brake_ref);
    draw_box(renderer, x + w + 4, y, w, h, image("replay_sign_accel"), kGreen, data.throttle, data.throttle_ref);
}

// The brake picture decides the style for both pedals. Without it the row is a placed box handed
// to draw_pedal_boxes; with it the row's y is the gauges' bottom edge and its width the distance
// between their left edges.
void Hud::draw_pedals_row(SDL_Renderer* renderer, const HudData& data, const HudRow& row, float x_offset) {
    const HudCanvas& c = hud_canvas();
    const Image* brake = image("brake_gage");
    if (!brake || !brake->texture) {
        const float x = c.place(row.x, row.w, row.anchor) + x_offset;
        const float y = c.place(row.y, row.h, row.valign);
        draw_pedal_boxes(renderer, data, x, y, row.w, row.h);
        return;
    }
    const auto gauge = [&](float gx, const Image* picture, SDL_Color colour, float level) {
        // The accelerator picture may be missing even when the brake's is there; a plain bar of 8
        // by 64 then stands in for it.
        const float iw = picture ? picture->w : 8.0f, ih = picture ? picture->h : 64.0f;
        const float x = c.anchor(gx, row.anchor) + x_offset, y = row.y;
        fill(renderer, x, y - ih, iw, ih, {32, 32, 32, 255});
        // Rounds down so the bar moves in whole units: a level of 0.33 on a height of 64 is 21.12
        // and fills 21. The picture is drawn afterwards, over the bar.
        const float filled = std::floor(level_of(level) * ih);
        fill(renderer, x, y - filled, iw, filled, colour);
        if (picture && picture->texture) {
            const SDL_FRect r = c.map_rect(x, y - ih, iw, ih);
            SDL_RenderTexture(renderer, picture->texture, nullptr, &r);
        }
    };
    gauge(row.x, brake, kRed, data.brake);
    gauge(static_cast<float>(row.x) + row.w, image("accel_gage"), kGreen, data.throttle);
}

void Hud::draw_capacity(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h) {
    const HudCanvas& c = hud_canvas();
    const BoxMetrics m = capacity_metrics(w, h);
    const float iw = static_cast<float>(m.iw), ic = static_cast<float>(m.icon);
    const float t = y + h - ic - 2;
    fill(renderer, x, y, w, h, {0, 0, 0, 128});
    fill(renderer, x + 2, y + 2, iw, h - 4, {32, 32, 32, 255});
    if (const Image* sign = image("meter_sign_dualnote"); sign && sign->texture) {
        const SDL_FRect r = c.map_rect(x + 2, t, iw, ic);
        SDL_SetTextureColorMod(sign->texture, 0, 70, 204);
        SDL_RenderTexture(renderer, sign->texture, nullptr, &r);
        SDL_SetTextureColorMod(sign->texture, 255, 255, 255);
    }
    // The bar may use the space between the top margin and 2 units above the icon. With y 0, a
    // width of 32 and a height of 100, the icon is 20 high and starts at 78, leaving 74; a level
    // of 0.5 fills 37 of them, from 39 to 76.
    const float height = std::trunc((t - 2 - (y + 2)) * level_of(data.capacity_level));
    fill(renderer, x + 2, t - 2 - height, iw, height,
         data.capacity_active ? SDL_Color{0, 69, 204, 255} : SDL_Color{140, 25, 63, 255});
}

// Draws the whole picture faintly and then its left part at full strength over it. The destination
// must already be in output coordinates, which lets both the logger and the split view use this
// with their own mapping.
void Hud::draw_rev_bar(SDL_Renderer* renderer, const HudData& data, const SDL_FRect& dest) {
    const Image* bar = image("meter_mini");
    if (!bar || !bar->texture) return;
    const float scale = static_cast<float>(tach_scale(data.rev_limit));
    // A scale of zero or a NaN rpm gives an empty bar. If the scale is 8000, an rpm of 6000 gives
    // 0.75, and anything above 8000 stays at 1.
    const float ratio = scale != 0.0f && !std::isnan(data.rpm) ? std::clamp(data.rpm / scale, 0.0f, 1.0f) : 0.0f;
    SDL_SetTextureAlphaMod(bar->texture, 70);
    SDL_RenderTexture(renderer, bar->texture, nullptr, &dest);
    SDL_SetTextureAlphaMod(bar->texture, 255);
    float tw = 0, th = 0;
    SDL_GetTextureSize(bar->texture, &tw, &th);
    // Source and destination are cut by the same ratio, so the picture is uncovered from the left
    // rather than stretched.
    const SDL_FRect src{0, 0, ratio * tw, th};
    const SDL_FRect dst{dest.x, dest.y, ratio * dest.w, dest.h};
    if (ratio > 0.0f) SDL_RenderTexture(renderer, bar->texture, &src, &dst);
}

// Begins its own canvas and draws the logger's rows in layout order, so later rows lie over
// earlier ones. x_offset moves everything sideways in canvas units and has to reach each row
// exactly once: it is already in x and y below, whereas the row methods add it themselves.
void Hud::draw_logger(SDL_Renderer* renderer, const HudData& data, float x_offset, const SDL_FRect* target) {
    begin_hud_canvas(screen_, target, data.lock_4_3 != 0);
    const HudCanvas& c = hud_canvas();
    if (!c.drawable()) return;
    const bool mph = data.mph != 0;
    for (const HudRow& row : hud_layout(HudMode::Logger)) {
        const float x = c.place(row.x, row.w, row.anchor) + x_offset;
        const float y = c.place(row.y, row.h, row.valign);
        switch (static_cast<HudPart>(row.part)) {
        case HudPart::Steering: draw_steering_row(renderer, data, row, x_offset); break;
        case HudPart::Pedals:
            // Pedal rows with sub 1 hold the capacity box, which appears only while capacity_shown
            // is 1; other values mean the pedals.
            if (row.sub == 1) {
                if (data.capacity_shown == 1) draw_capacity(renderer, data, x, y, row.w, row.h);
            } else {
                draw_pedals_row(renderer, data, row, x_offset);
            }
            break;
        case HudPart::RevBar:
            if (image("meter_mini")) {
                draw_rev_bar(renderer, data, c.map_rect(x, y, row.w, row.h));
                const SDL_FPoint p = c.map(x, y + 5);
                // The flag selects one of two character codes in the meter font, passed on as a
                // single byte of game text.
                draw_text(renderer, p.x, p.y, std::string(1, data.transmission_flag ? '\x3E' : '\x3D'), true, "meter#1", 1.0f,
                          {136, 160, 160, 255}, text::HAlign::left, true, 0.0f);
            }
            break;
        case HudPart::Speed: {
            const float v = std::isnan(data.speed) ? 0.0f : (mph ? data.speed / 1.609344f : data.speed);
            char t[16];
            std::snprintf(t, sizeof t, "%3d", saturate_cast<std::int32_t>(v));
            const float ax = c.anchor(row.x, row.anchor) + x_offset;
            SDL_FPoint p = c.map(ax, row.y);
            draw_text(renderer, p.x, p.y, t, false, "speed", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
            p = c.map(ax + row.w, static_cast<float>(row.y) + row.h);
            draw_text(renderer, p.x, p.y, mph ? "mph" : "km/h", false, "sw_12", 1.0f, kOrange, text::HAlign::left, true, 0.0f);
            break;
        }
        case HudPart::Gear:
            draw_gear(renderer, data, x, y, row.w, row.h, row.sub % 2 ? -4.0f : -35.0f, row.sub % 2 ? -12.0f : 0.0f);
            break;
        default: break;
        }
    }
}

} // namespace torv::race
