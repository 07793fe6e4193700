// The reduced HUD of one view of a two-player race, with its own scaling.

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
// Indexed by number: entries 0 to 11 are positions 1 to 12, and 12 to 14 label the three time
// lines in the order of the times array. Adding an entry in between would shift those labels.
constexpr const char* kRank[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th", "11th", "12th",
                                 "Fastest", "Last", "Lap"};

// The numbers are matched to SplitLayout's fields by position, so both tables must follow any
// change in the order of those fields.
constexpr SplitLayout kSplit43{640, 224, 640, 180, 24, 48, 615, 36, 615, {64, 88, 112}, 16, 52, 438, 208,
                               596, 206, 48, 18, 524, 210, 320, 120, 200};
constexpr SplitLayout kSplit169{426.667f, 448, 320, 360, 16, 60, 416.667f, 60, 413, {96, 120, 144}, 10, 105, 220, 435,
                                413, 435, 65, 25, 313, 422, 213, 210, 384};

} // namespace

// Starts from the fixed table for the screen shape and adds the difference between the row in use
// and its built-in counterpart. If a row has x 600 where the built-in one has 590, the element
// moves 10 to the right in the split view too. Rows equal to the built-in ones leave the table
// unchanged.
SplitLayout split_layout(bool four_three, float& event_width) {
    const HudMode mode = four_three ? HudMode::Battle : HudMode::BattleWide;
    SplitLayout l = four_three ? kSplit43 : kSplit169;
    struct Diff {
        float x = 0, y = 0, w = 0, h = 0;
    };
    const auto diff = [&](HudPart part, int type) {
        const HudRow* disc = hud_row(mode, part, type, 1);
        const HudRow* own = hud_builtin_row(mode, part, type, 1);
        // Without both rows there is nothing to compare, so the element keeps its place from the
        // table.
        if (!disc || !own) return Diff{};
        return Diff{static_cast<float>(disc->x - own->x), static_cast<float>(disc->y - own->y),
                    static_cast<float>(disc->w - own->w), static_cast<float>(disc->h - own->h)};
    };
    Diff d = diff(HudPart::Position, -1);
    l.position_x += d.x, l.position_y += d.y;
    d = diff(HudPart::LapCounter, -1);
    l.lap_x += d.x, l.lap_y += d.y;
    d = diff(HudPart::TimeLine, 13);
    l.time_x += d.x, l.time_y[0] += d.y;
    // The second and third time lines take only a vertical change; all three share time_x, which
    // follows the first line.
    l.time_y[1] += diff(HudPart::TimeLine, 4).y;
    l.time_y[2] += diff(HudPart::TimeLine, 5).y;
    d = diff(HudPart::CourseMap, -1);
    l.map_x += d.x, l.map_y += d.y;
    d = diff(HudPart::Speed, -1);
    l.speed_x += d.x, l.speed_y += d.y;
    d = diff(HudPart::RevBar, -1);
    l.rev_x += d.x, l.rev_y += d.y, l.rev_w += d.w, l.rev_h += d.h;
    d = diff(HudPart::Gear, -1);
    l.gear_x += d.x, l.gear_y += d.y;
    d = diff(HudPart::Title, -1);
    l.title_x += d.x, l.title_y += d.y;
    l.centre_y += diff(HudPart::CentreLine, -1).y;
    const HudRow* events = hud_row(mode, HudPart::EventLines, -1, 1);
    // A missing row or a width of zero or less falls back to a fixed limit, so the width handed
    // out is above zero and can serve as the squeeze target.
    event_width = events && events->w > 0 ? static_cast<float>(events->w) : (four_three ? 320.0f : 384.0f);
    return l;
}

// Draws one player's view with its own mapping instead of begin_hud_canvas, so it first clears the
// lock, offset and zoom that another draw may have left on the shared canvas. The later steps all
// rest on sx, sy and extra, worked out from the view's size. It reads frame_counter_ for blinking
// but does not advance it.
void Hud::draw_split(SDL_Renderer* renderer, const HudData& data, const SDL_FRect& view, bool four_three) {
    HudCanvas& canvas = hud_canvas();
    canvas.lock_4_3 = false;
    canvas.offset = {0.0f, 0.0f};
    canvas.zoom = 1.0f;
    mark_rect_ = {};
    // Rejects empty and NaN sizes before the scales are computed from them.
    if (!(view.w > 0.0f) || !(view.h > 0.0f)) return;
    float event_width = 0.0f;
    const SplitLayout L = split_layout(four_three, event_width);
    const float sy = view.h / L.view_h;
    // Takes the smaller of two scales, so a wide view does not stretch the elements. With view_w
    // and ref_w of 640 and ref_h of 180, a view of 1600 by 360 gives min(2.5, 2) = 2, and extra
    // below becomes 1600 - 1280 = 320.
    const float sx = std::min(view.w / L.view_w, view.h * (L.ref_w / L.view_w) / L.ref_h);
    const float extra = std::max(view.w - sx * L.view_w, 0.0f);
    const float s = four_three ? 0.7f : 1.0f;
    enum class At { left, right, centre };
    const auto map = [&](float x, float y, At at) {
        // Hands out the spare width by anchor: with 320 spare, left elements stay, centred ones
        // move by 160 and right ones by the full 320. All right-hand elements therefore keep their
        // distances to each other.
        const float e = at == At::right ? extra : (at == At::centre ? extra / 2.0f : 0.0f);
        return SDL_FPoint{view.x + x * sx + e, view.y + y * sy};
    };
    // Straight through the font; nothing without fonts.
    const auto put = [&](float x, float y, At at, std::string_view t, bool game, std::string_view spec, float size,
                         float scale_x, float scale_y, SDL_Color colour, text::HAlign align, bool top, float spacing) {
        if (!fonts_loaded_) return;
        text::TextStyle style;
        style.valign = text::VAlign::top;
        text::GameFont* f = fonts_.resolve(spec, style);
        if (!f) return;
        style.size = size;
        // Multiplied rather than assigned, so that a scale already present in the resolved style
        // is kept.
        style.scale_x *= scale_x * sx;
        style.scale_y *= scale_y * sy;
        style.colour = colour;
        style.halign = align;
        style.spacing = spacing;
        // Set after resolve, so this choice has the last word on the vertical alignment.
        if (top) style.valign = text::VAlign::line;
        const SDL_FPoint p = map(x, y, at);
        if (game) f->draw_game(p.x, p.y, bytes_of(t), style);
        else f->draw(p.x, p.y, t, style);
    };
    // A width in layout units, before sx is applied, so it can be subtracted from layout
    // positions. Missing fonts give 0.
    const auto unscaled = [&](std::string_view t, std::string_view spec) {
        if (!fonts_loaded_) return 0.0f;
        text::TextStyle style;
        text::GameFont* f = fonts_.resolve(spec, style);
        return f ? f->measure(t, style).first : 0.0f;
    };

    // Course map.
    if (course_map_) {
        const SDL_FPoint p = map(L.map_x, L.map_y, At::left);
        const SDL_FRect r{p.x, p.y, 0.7f * course_map_size_.w * sx, 0.7f * course_map_size_.h * sy};
        SDL_RenderTexture(renderer, course_map_, nullptr, &r);
        const float sn = std::sin(map_rotation_), cs = std::cos(map_rotation_);
        const auto dot = [&](SDL_FPoint pos, const Image* picture) {
            if (!picture || !picture->texture) return;
            const float dx = pos.x - map_origin_.x, dy = pos.y - map_origin_.y;
            // Takes the position relative to the map's origin, rotates and scales it, and counts
            // from the picture's middle. Without rotation, a scale of 0.1 and dx of 100 on a map
            // 128 wide give 64 + 10 = 74.
            const float mx = course_map_size_.w / 2.0f + map_scale_ * (cs * dx - sn * dy);
            const float my = course_map_size_.h / 2.0f + map_scale_ * (sn * dx + cs * dy);
            // The map is drawn at 0.7 of its size, so the point is reduced alike. 2.45 is half the
            // dot's 4.9, which centres the dot on the point.
            const SDL_FPoint q = map(L.map_x + 0.7f * mx - 2.45f, L.map_y + 0.7f * my - 2.45f, At::left);
            // A broken position is skipped for this dot alone; the others are still drawn.
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
            const SDL_FRect d{q.x, q.y, 4.9f * sx, 4.9f * sy};
            SDL_RenderTexture(renderer, picture->texture, nullptr, &d);
        };
        const Image* enemy = image("ecar_dot");
        // Opponents come first so that the player's dot stays visible where they overlap.
        for (const SDL_FPoint& o : data.opponents) dot(o, enemy);
        dot(data.player_pos, image("1pcar_dot"));
    }

    // Position.
    if (data.cars > 1 && data.position >= 1 && data.position <= 12 && fonts_loaded_ && fonts_.get("rank")) {
        const char* t = kRank[data.position - 1];
        // A dark copy 4 units to the right and below serves as a shadow, so it must be drawn
        // before the coloured text.
        put(L.position_x + 4, L.position_y + 4, At::left, t, false, "rank#1", 1.0f, 0.8f, 0.8f, {0, 0, 0, 192},
            text::HAlign::left, true, 3.0f);
        put(L.position_x, L.position_y, At::left, t, false, "rank#1", 1.0f, 0.8f, 0.8f, kOrange, text::HAlign::left, true, 3.0f);
    }

    if (four_three) {
        // The points alternate left and right from top to bottom, so each run of three neighbours
        // is one triangle: 0-1-2, 1-2-3 and so on, six in all. Together they make a
        // half-transparent box whose corners are cut by 3 units.
        const SDL_FPoint pts[8] = {{487, 181}, {607, 181}, {484, 184}, {610, 184}, {484, 207}, {610, 207}, {487, 210}, {607, 210}};
        SDL_Vertex v[18];
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 3; ++k) v[i * 3 + k] = {map(pts[i + k].x, pts[i + k].y, At::right), {0, 0, 0, 0.5f}, {0, 0}};
        const BlendScope blend(renderer);
        SDL_RenderGeometry(renderer, nullptr, v, 18, nullptr, 0);
    }

    // Lap counter.
    if (data.lap > 0) {
        char t[48];
        const bool total = data.total_laps >= 1;
        // Holds the display at the last lap once the race is over: lap 4 of 3 shows as 3/3.
        // Without a total the lap is shown as it is.
        const std::int32_t shown = total ? std::min(data.total_laps, data.lap) : data.lap;
        if (four_three) {
            if (total) std::snprintf(t, sizeof t, "Lap %d/%d", shown, data.total_laps);
            else std::snprintf(t, sizeof t, "Lap %d", shown);
            put(L.lap_x, L.lap_y, At::right, t, false, "sw_20", 0.7f, 1, 1, kOrange, text::HAlign::right, false, 0);
        } else {
            if (total) std::snprintf(t, sizeof t, "%d/%d", shown, data.total_laps);
            else std::snprintf(t, sizeof t, "%d", shown);
            put(L.lap_x, L.lap_y, At::right, t, false, "sw_20", 1, 1, 1, kOrange, text::HAlign::right, true, 0);
            // The word ends 10 units left of the number, so it moves as the number gets wider.
            put(L.lap_x - unscaled(t, "sw_20") - 10, L.lap_y, At::right, "Lap", false, "sw_16", 1, 1, 1, kOrange,
                text::HAlign::right, true, 0);
        }
    }

    // Time lines.
    const double times[3] = {data.record_time, data.last_lap, data.lap < 1 ? -1.0 : data.lap_time};
    for (int i = 0; i < 3; ++i) {
        // The shapes read the flag differently: a value of 2 hides the running lap in the 4:3
        // layout but not in the wide one.
        if (i == 2 && (four_three ? data.hide_lap_line != 0 : (data.hide_lap_line & 1) != 0)) continue;
        const std::string t = format_time(times[i]);
        const char* label = kRank[12 + i];
        if (four_three) {
            put(L.time_x, L.time_y[i] - 12, At::right, t, true, "sw_16", 1.015f, 1, 1, kOrange, text::HAlign::right, false, 0);
            put(L.time_x - 104, L.time_y[i] - 8, At::right, label, false, "sw_12", 1.015f, 1, 1, kOrange, text::HAlign::right,
                false, 0);
        } else {
            put(L.time_x, L.time_y[i], At::right, t, true, "sw_16", 1, 1, 1, kOrange, text::HAlign::right, true, 0);
            float width = 0.0f;
            if (fonts_loaded_) {
                text::TextStyle style;
                if (text::GameFont* f = fonts_.resolve("sw_16", style)) width = f->measure_game(bytes_of(t), style).first;
            }
            // At least 90 units are reserved for the time, so the labels line up for shorter
            // times. A time 80 wide puts the label 100 left of time_x, one 110 wide puts it 120
            // left.
            put(L.time_x - std::max(width, 90.0f) - 10, L.time_y[i], At::right, label, false, "sw_12", 1, 1, 1, kOrange,
                text::HAlign::right, true, 0);
        }
    }

    // Rev bar.
    const std::string glyph(1, data.transmission_flag ? '\x3E' : '\x3D');
    if (image("meter_mini")) {
        // rev_x and rev_y name the bar's lower right corner. The size is scaled separately, since
        // map would add the view's origin and the spare width to it.
        const SDL_FPoint p = map(L.rev_x - L.rev_w, L.rev_y - L.rev_h, At::right);
        draw_rev_bar(renderer, data, {p.x, p.y, L.rev_w * sx, L.rev_h * sy});
        const SDL_Color tc{136, 160, 160, 255};
        if (four_three) {
            put(L.rev_x - L.rev_w / 2, L.rev_y - L.rev_h - 3, At::right, glyph, true, "meter#1", 0.7f, 1, 1, tc,
                text::HAlign::centre, false, 0);
            // Above the redline the lamp changes every three counts of frame_counter_: lit for 0
            // to 2, dark for 3 to 5. A redline of zero or less keeps it dark.
            const bool on = data.redline > 0.0f && data.redline < data.rpm && (frame_counter_ / 3) % 2 == 0;
            const SDL_FPoint q = map(L.rev_x + 3, L.rev_y - L.rev_h - 4, At::right);
            // This rectangle is already in output coordinates, so its size carries sx and sy.
            fill_screen(renderer, {q.x, q.y, 3 * sx, 3 * sy}, on ? kRed : SDL_Color{60, 0, 0, 200});
        } else {
            put(L.rev_x - L.rev_w, L.rev_y - L.rev_h + 5, At::right, glyph, true, "meter#1", 1, 1, 1, tc, text::HAlign::left,
                true, 0);
        }
    }

    // Digital speed.
    {
        const float v = finite_or_zero(data.mph ? data.speed / 1.609344f : data.speed);
        char t[16];
        std::snprintf(t, sizeof t, "%3d", saturate_cast<std::int32_t>(v));
        const char* unit = data.mph ? "mph" : "km/h";
        if (four_three) {
            put(L.speed_x, L.speed_y - 21, At::right, t, false, "speed", 0.791f, 1, 1, kOrange, text::HAlign::right, false, 0);
            put(L.speed_x + 3, L.speed_y - 9, At::right, unit, false, "sw_12", 0.805f, 1, 1, kOrange, text::HAlign::left, false, 0);
        } else {
            put(L.speed_x, L.speed_y - 28, At::right, t, false, "speed", 1, 1, 1, kOrange, text::HAlign::right, false, 0);
            put(L.speed_x + 3, L.speed_y - 14, At::right, unit, false, "sw_12", 1, 1, 1, kOrange, text::HAlign::left, false, 0);
        }
    }

    // Gear.
    {
        const SDL_Color colour = data.gear < 0 ? kRed : kOrange;
        const float gy = four_three ? L.gear_y - 30 : L.gear_y - 22;
        if (data.gear == 0) {
            put(L.gear_x - 30, gy, At::right, "N", false, "sw_20", s * 1.3f, 1, 1, colour, text::HAlign::left, false, 0);
        } else {
            // Reverse is R in red, and forward gears stop at 9 so the text stays one character
            // wide. Neutral is handled above with another font and size.
            const std::string g = data.gear < 0 ? "R" : std::to_string(std::min(data.gear, 9));
            put(L.gear_x - 30, gy, At::right, g, false, "gearr#1", s * (four_three ? 1.15f : 0.8f), 1, 1, colour,
                text::HAlign::left, false, 0);
        }
    }

    if (four_three) {
        put(L.gear_x - 8, L.gear_y - 20, At::right, ">8", false, "gearr#1", 0.385f, 1, 1, {0, 0, 0, 110}, text::HAlign::left,
            false, 0);
        if (data.auto_drive)
            put(L.speed_x - 78, L.speed_y - 20, At::right, "AUTO DRIVE", false, "sw_16", 0.91f, 1, 1, kOrange,
                text::HAlign::right, false, 0);
    } else if (data.countdown >= 0.0) {
        // In this method only the wide layout shows the countdown. 2.4 picks count3 and 0 picks
        // start; without the picture nothing takes its place.
        const int n = data.countdown > 0.0 ? static_cast<int>(std::clamp(std::ceil(data.countdown), 1.0, 3.0)) : 0;
        if (const Image* picture = image(n > 0 ? "count" + std::to_string(n) : "start"); picture && picture->texture) {
            const float w = picture->w * sx, h = picture->h * sy;
            const SDL_FPoint p = map(L.title_x, L.title_y, At::centre);
            const SDL_FRect r{p.x - w / 2, p.y - h / 2, w, h};
            SDL_RenderTexture(renderer, picture->texture, nullptr, &r);
        }
    }

    // Centre line.
    if (data.wrong_way == 1)
        put(L.title_x, L.centre_y - 8, At::centre, "WRONG WAY", false, "sw_16", s, 1, 1, kRed, text::HAlign::centre, false, 0);
    else if (!data.message.empty())
        put(L.title_x, L.centre_y - 8, At::centre, data.message, true, "sw_16", s, 1, 1, data.message_alert ? kRed : kOrange,
            text::HAlign::centre, false, 0);

    // Event lines.
    icon_rect_ = {};
    // Reads the row in use directly, so its position needs no difference added; only the width
    // limit comes from split_layout.
    const HudMode mode = four_three ? HudMode::Battle : HudMode::BattleWide;
    const HudRow* row = hud_row(mode, HudPart::EventLines, -1, 1);
    const float ex = row ? static_cast<float>(row->x) : (four_three ? 320.0f : 213.0f);
    const float ey = row ? static_cast<float>(row->y) : (four_three ? 75.0f : 165.0f);
    for (const HudEventLine& line : data.events) {
        const std::string_view font = line.large ? "sw_20" : "sw_16";
        float squeeze = 1.0f;
        if (fonts_loaded_) {
            text::TextStyle style;
            if (text::GameFont* f = fonts_.resolve(font, style)) {
                style.size = s;
                const float w = f->measure_game(bytes_of(line.text), style).first;
                if (w > event_width) squeeze = event_width / w;
            }
        }
        put(ex + finite_or_zero(line.dx), ey + finite_or_zero(line.dy), At::centre, line.text, true, font, s, squeeze, 1,
            {line.r, line.g, line.b, 255}, text::HAlign::centre, true, 0);
    }
    // Only the place is stored. It follows the centred mapping, with half the spare width added,
    // and the half sizes 32 and 16 centre it on the offset. In the 4:3 layout s is 0.7, so the box
    // is 44.8 by 22.4 units before scaling.
    if (data.event_icon == 1)
        icon_rect_ = {view.x + (ex + finite_or_zero(data.icon_offset.x) - 32 * s) * sx + extra / 2,
                      view.y + (ey + finite_or_zero(data.icon_offset.y) - 16 * s) * sy, 64 * s * sx, 32 * s * sy};
}

} // namespace torv::race
