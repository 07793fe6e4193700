// One frame of the race HUD: the elements by the mode's rows, groups moved off obstacles.

#include "engine/base/saturate.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torv::race {

using hud_parts::kOrange;
using hud_parts::finite_or_zero;
using hud_parts::bytes_of;

namespace {

constexpr SDL_Color kRed{240, 0, 0, 255};

// How far a measured group moves to clear the obstacles: to the left for the times, to the
// right for the position and the map.
float obstacle_shift(const std::vector<SDL_FRect>& group, const std::vector<SDL_FRect>& obstacles, bool leftwards) {
    // An element that drew nothing has no rectangles and needs no shift.
    if (group.empty()) return 0.0f;
    float bottom = 0.0f;
    for (const SDL_FRect& r : group) bottom = std::max(bottom, r.y + r.h);
    // Obstacles that start less than 24 above the group's lowest edge, or below it, are ignored.
    // With a bottom of 100, an obstacle at y 76 no longer counts.
    const float limit = bottom - 24.0f;
    float s = 0.0f;
    // Every change moves the group past one more obstacle; the cap only guards odd floats.
    const std::size_t cap = obstacles.size() * group.size() + 2;
    // One pass is not enough, because a shift that clears one obstacle can push the group into
    // another. The overlap test holds only while s is below the new value, so s grows until a
    // whole pass changes nothing.
    for (std::size_t pass = 0; pass < cap; ++pass) {
        bool changed = false;
        for (const SDL_FRect& q : obstacles) {
            if (!(q.y < limit)) continue;
            for (const SDL_FRect& r : group) {
                if (!(r.y - 4 < q.y + q.h && q.y < r.y + r.h + 4)) continue;
                if (leftwards) {
                    if (r.x - s - 4 < q.x + q.w && q.x < r.x + r.w - s + 4) {
                        // Leaves a gap of exactly 4. A rectangle at x 500, 100 wide, against an
                        // obstacle at x 560 gives 500 + 100 + 4 - 560 = 44, so its right edge
                        // lands on 556. The strict comparison above then reads 560 < 560 and the
                        // pair counts as clear.
                        const float n = r.x + r.w + 4 - q.x;
                        if (n != s) changed = true;
                        s = n;
                    }
                } else if (r.x + s - 4 < q.x + q.w && q.x < r.x + r.w + s + 4) {
                    // The mirror case: an obstacle covering 0 to 50 and a rectangle at x 20 give
                    // 50 + 4 - 20 = 34, which puts the left edge on 54.
                    const float n = q.x + q.w + 4 - r.x;
                    if (n != s) changed = true;
                    s = n;
                }
            }
        }
        if (!changed) break;
    }
    // The result is a distance without direction, zero or more; the caller negates it for a move
    // to the left.
    return s;
}

} // namespace

// Sets up the shared canvas before anything reads it, then hands over to draw_frame_body. The
// frame counter advances and mark_rect_ is cleared even when the frame is then skipped. The width
// must exceed 80 because draw_frame_body divides by the width less 80; the negated test also turns
// away a NaN width.
void Hud::draw(SDL_Renderer* renderer, const HudData& data, const SDL_FRect* target) {
    begin_hud_canvas(screen_, target, data.lock_4_3 != 0);
    ++frame_counter_;
    mark_rect_ = {};
    HudCanvas& c = hud_canvas();
    if (!c.drawable() || !(screen_.w > 80.0f)) return;
    draw_frame_body(renderer, data);
}

void Hud::draw_frame_body(SDL_Renderer* renderer, const HudData& data) {
    HudCanvas& c = hud_canvas();
    // Flips the lowest bit, so twin_dials 1 selects the rows of variant 0 and twin_dials 0 those
    // of variant 1.
    const std::int32_t variant = data.twin_dials ^ 1;
    const HudMode mode = data.mode;
    const SDL_FRect& safe = data.safe_rect;
    const float right = screen_.x + screen_.w, bottom = screen_.y + screen_.h;
    // How far the safe area's right edge lies inside the screen's, as a negative number: a screen
    // edge at 640 and a safe edge at 600 give -40. A safe area reaching past the screen gives 0,
    // so nothing is pushed outwards.
    const float dx0 = std::min(finite_or_zero(safe.x + safe.w - right), 0.0f);
    const float dy0 = std::min(finite_or_zero(safe.y + safe.h - bottom), 0.0f);
    // The safe width relative to at most 560 units, kept within 0.7 and 1. On a 640 wide screen a
    // safe width of 504 gives 504 / 560 = 0.9. The negated comparison below sends NaN to 0.7 as
    // well.
    float zoom = safe.w / std::min(screen_.w - 80.0f, 560.0f);
    if (!(zoom > 0.7f)) zoom = 0.7f;
    if (zoom > 1.0f) zoom = 1.0f;
    // Puts back full size with a given offset. The pivot is left as the dials set it, so only zoom
    // and offset may be relied on after this.
    const auto reset = [&](float ox, float oy) {
        c.zoom = 1.0f;
        c.offset = {ox, oy};
    };

    // Dials, under the safe area's zoom and offset.
    c.zoom = zoom;
    c.offset = {dx0, dy0};
    c.pivot = {right, bottom};
    if (data.show & 0x01) {
        // A row for this variant means full meters. Otherwise a row of type 64 gives the compact
        // panel, with speed and gear drawn on top of it, and without either row nothing is drawn
        // here.
        if (hud_row(mode, HudPart::Dials, variant, variant)) {
            draw_meters(renderer, data);
        } else if (const HudRow* panel = hud_row(mode, HudPart::Dials, 64, variant)) {
            draw_panel(renderer, c.place(panel->x, panel->w, panel->anchor), c.place(panel->y, panel->h, panel->valign),
                       panel->w, panel->h);
            if (const HudRow* row = hud_row(mode, HudPart::Speed, -1, variant)) {
                const bool mph = data.mph != 0;
                // The speed arrives in km/h: 160.9344 becomes 100 mph. The filter runs after the
                // division, and the saturating cast below keeps huge values within the integer's
                // range.
                const float v = finite_or_zero(mph ? data.speed / 1.609344f : data.speed);
                char t[16];
                std::snprintf(t, sizeof t, "%3d", saturate_cast<std::int32_t>(v));
                const float ax = c.anchor(row->x, row->anchor);
                SDL_FPoint p = c.map(ax, row->y);
                draw_text(renderer, p.x, p.y, t, false, "speed", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
                // The number ends at the row's x and the unit starts at the opposite corner of the
                // row's box, so the row's width and height set the gap between them.
                p = c.map(ax + row->w, static_cast<float>(row->y) + row->h);
                draw_text(renderer, p.x, p.y, mph ? "mph" : "km/h", false, "sw_12", 1.0f, kOrange, text::HAlign::left, true,
                          0.0f);
            }
            if (const HudRow* row = hud_row(mode, HudPart::Gear, -1, variant))
                draw_gear(renderer, data, c.place(row->x, row->w, row->anchor), c.place(row->y, row->h, row->valign), row->w,
                          row->h, row->sub % 2 ? -4.0f : -35.0f, row->sub % 2 ? -12.0f : 0.0f);
        }
    }

    // Lap counter and time lines.
    if (data.show & 0x04) {
        reset(0.0f, 0.0f);
        if (data.obstacles.empty()) {
            draw_times(renderer, data, variant);
        } else {
            // Measuring runs the real drawing method, which may touch mark_rect_, so the value is
            // put back before the pass that counts.
            const SDL_FRect kept = mark_rect_;
            const float s = obstacle_shift(measure([&] { draw_times(renderer, data, variant); }), data.obstacles, true);
            mark_rect_ = kept;
            // A shift that fits in the right margin is used as it is. A larger one is replaced by
            // the safe area's corner: with dx0 at -40, s = 30 moves the times left by 30, while s
            // = 44 moves them left by 40 and down by the top margin.
            if (s <= -dx0) reset(-s, 0.0f);
            else reset(dx0, std::max(finite_or_zero(safe.y), 0.0f));
            draw_times(renderer, data, variant);
        }
    }

    // Course map and position.
    reset(0.0f, 0.0f);
    if (data.obstacles.empty()) {
        draw_map(renderer, data, variant);
        draw_rank(renderer, data, variant);
    } else {
        // Both groups are measured at zero offset, before either is drawn, since the map's place
        // depends on both results.
        const float r = obstacle_shift(measure([&] { draw_rank(renderer, data, variant); }), data.obstacles, false);
        const float p = obstacle_shift(measure([&] { draw_map(renderer, data, variant); }), data.obstacles, false);
        const float l = std::max(finite_or_zero(safe.x), 0.0f), t = std::max(finite_or_zero(safe.y), 0.0f);
        // The map goes to the safe corner if either group needs more than the left margin, but the
        // position only if its own shift does. With l = 40, r = 10 and p = 50, the map goes to
        // (40, t) and the position to (10, 0).
        if (r > l || p > l) reset(l, t);
        else reset(p, 0.0f);
        draw_map(renderer, data, variant);
        if (r > l) reset(l, t);
        else reset(r, 0.0f);
        draw_rank(renderer, data, variant);
    }

    reset(0.0f, 0.0f);
    const SDL_FRect target = c.target;
    draw_title(renderer, data, &target);

    // Countdown and start pictures.
    if (data.countdown >= 0.0) {
        // Rounds up, so 2.4 shows 3 and exactly 0 shows the start picture; a negative countdown
        // shows nothing. The picture number stops at 3, but the text used when that picture is
        // missing prints the full value: 5.2 looks for count3 and falls back to "6".
        const double up = std::ceil(data.countdown);
        const int n = data.countdown > 0.0 ? static_cast<int>(std::clamp(up, 1.0, 3.0)) : 0;
        const std::string name = n > 0 ? "count" + std::to_string(n) : "start";
        if (const Image* picture = image(name); picture && picture->texture) {
            blit(renderer, picture->texture, c.map_rect(320.0f - picture->w / 2.0f, 170.0f - picture->h / 2.0f, picture->w, picture->h));
        } else if (n > 0) {
            draw_text(renderer, 320.0f, 120.0f, std::to_string(saturate_cast<std::int64_t>(up)), false, "speed", 2.5f, kOrange,
                      text::HAlign::centre, false, 0.0f);
        }
    }

    // Finish.
    if (data.finish_time >= 0.0 && data.finish_time < 4.0) {
        // A two-player race names the winner instead of showing the finish picture, and a winner
        // of 0 leaves the place empty.
        if (data.two_player == 1) {
            if (data.winner > 0) {
                const SDL_FPoint p = c.map(320, 105);
                draw_text(renderer, p.x, p.y, "PLAYER " + std::to_string(data.winner) + " WIN!", false, "sw_20", 1.5f, kOrange,
                          text::HAlign::centre, false, 0.0f);
            }
        } else if (const HudRow* row = hud_row(mode, HudPart::Title, 0, variant)) {
            if (const Image* picture = image("finish"); picture && picture->texture)
                blit(renderer, picture->texture,
                     c.map_rect(c.place(row->x, picture->w, row->anchor), c.place(row->y, picture->h, row->valign), picture->w,
                                picture->h));
        }
    }

    // Centre line.
    if (const HudRow* row = hud_row(mode, HudPart::CentreLine, -1, variant); row && data.racing == 1) {
        const float y = (data.two_player & 1) ? 200.0f : static_cast<float>(row->y);
        SDL_FPoint p = c.map(row->x, y);
        // Subtracted after mapping, so these 6 are output units and do not grow with the canvas
        // scale.
        p.y -= 6.0f;
        if (data.wrong_way == 1)
            draw_text(renderer, p.x, p.y, "WRONG WAY", false, "sw_16", 1.0f, kRed, text::HAlign::centre, false, 0.0f);
        else if (!data.message.empty())
            draw_text(renderer, p.x, p.y, data.message, true, "sw_16", 1.0f, data.message_alert ? kRed : kOrange,
                      text::HAlign::centre, false, 0.0f);
        else if (data.auto_drive == 1)
            draw_text(renderer, p.x, p.y, "AUTO DRIVE", false, "sw_16", 1.0f, kOrange, text::HAlign::centre, false, 0.0f);
    }

    // Cleared ahead of the row test, so no rectangle from an earlier frame remains when the event
    // lines are off.
    icon_rect_ = {};

    // Event lines.
    if (const HudRow* row = hud_row(mode, HudPart::EventLines, -1, variant); row && (data.show & 0x04)) {
        for (const HudEventLine& line : data.events) {
            const std::string_view font = line.large ? "sw_20" : "sw_16";
            const float width = width_of(line.text, true, font, 1.0f, 0.0f).w;
            const SDL_Color colour{line.r, line.g, line.b, 255};
            const SDL_FPoint p = c.map(row->x + finite_or_zero(line.dx), row->y + finite_or_zero(line.dy));
            // Lines wider than the row are squeezed sideways only: 400 units in a row of 320 get a
            // factor of 0.8 at full height. This needs separate scales for the two axes, so it
            // draws through the font directly and has to check measuring_ itself. A row width
            // below 1 means no limit.
            if (row->w >= 1 && width > row->w && fonts_loaded_) {
                text::TextStyle style;
                text::GameFont* f = fonts_.resolve(font, style);
                if (!f) continue;
                style.size = 1.0f;
                style.scale_x = row->w / width * c.kx() * c.zoom;
                style.scale_y = c.ky() * c.zoom;
                style.colour = colour;
                style.halign = text::HAlign::centre;
                style.valign = text::VAlign::line;
                if (measuring_) continue;
                f->draw_game(p.x, p.y, bytes_of(line.text), style);
            } else {
                draw_text(renderer, p.x, p.y, line.text, true, font, 1.0f, colour, text::HAlign::centre, true, 0.0f);
            }
        }
        if (data.event_icon & 1)
            icon_rect_ = c.map_rect(row->x + finite_or_zero(data.icon_offset.x) - 32.0f,
                                    row->y + finite_or_zero(data.icon_offset.y) - 16.0f, 64.0f, 32.0f);
    }

    // Tyre gauge.
    if (const HudRow* row = hud_row(mode, HudPart::TyreGauge, -1, variant);
        row && (data.show & 0x20) && data.tyre_gauge == 1 && tyre_outline_.texture) {
        // Only the bottom margin matters to the gauge; dy0 is zero or negative, so it can only
        // move up. The offset is cleared again afterwards for the rows that follow.
        reset(0.0f, dy0);
        const float w = tyre_outline_.w, h = tyre_outline_.h;
        const SDL_FRect r = c.map_rect(c.anchor(row->x, row->anchor), row->y - h, w, h);
        // The four masks and the outline share one rectangle, so their pictures must have the same
        // framing. The outline comes last and lies over the tinted masks.
        for (std::size_t i = 0; i < 4; ++i) {
            if (!tyre_masks_[i].texture) continue;
            const SDL_Color t = tire_color(data.tyre_levels[i]);
            SDL_SetTextureColorMod(tyre_masks_[i].texture, t.r, t.g, t.b);
            SDL_RenderTexture(renderer, tyre_masks_[i].texture, nullptr, &r);
        }
        SDL_SetTextureColorMod(tyre_outline_.texture, 32, 32, 32);
        SDL_RenderTexture(renderer, tyre_outline_.texture, nullptr, &r);
        reset(0.0f, 0.0f);
    }

    // Info line.
    if (const HudRow* row = hud_row(mode, HudPart::InfoLine, -1, variant);
        row && (data.show & 0x02) && !data.info_text.empty() && fonts_loaded_) {
        text::TextStyle style;
        if (text::GameFont* f = fonts_.get("sw_16") ? fonts_.resolve("sw_16", style) : nullptr) {
            const float width = f->measure_game(bytes_of(data.info_text), style).first;
            // Shrinks only text that is too wide: 500 units in a row of 400 give 0.8. The placing
            // below uses the shrunken width, 400, so the anchor still fits.
            const float h = row->w >= 1 && width > row->w ? row->w / width : 1.0f;
            style.size = 1.0f;
            style.scale_x = h * c.kx() * c.zoom;
            style.scale_y = c.ky() * c.zoom;
            style.colour = {208, 208, 208, 255};
            style.halign = text::HAlign::left;
            style.valign = text::VAlign::line;
            const SDL_FPoint p = c.map(c.place(row->x, width * h, row->anchor), row->y);
            if (!measuring_) f->draw_game(p.x, p.y, bytes_of(data.info_text), style);
        }
    }

    if (const HudRow* row = hud_row(mode, HudPart::Steering, -1, variant); row && (data.show & 0x10))
        draw_steering_row(renderer, data, *row, 0.0f);
    if (const HudRow* row = hud_row(mode, HudPart::Pedals, 0, variant); row && (data.show & 0x40))
        draw_pedals_row(renderer, data, *row, 0.0f);
}

} // namespace torv::race
