// Lap counter, time lines, course map, position and title.

#include "engine/base/saturate.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torv::race {

using hud_parts::kOrange;
using hud_parts::bytes_of;

namespace {

// Upper bound for the number of rows lap_list draws; the lower bound is 1.
constexpr std::int32_t kMaxLapListLines = 20;
// Indexed by rank minus one. draw_times limits the index to 2, so a change in the number of
// entries needs that limit changed as well.
constexpr std::string_view kMarks[] = {"mark_1st", "mark_2nd", "mark_3rd"};

// A row tagged kHudAnyPlayer passes for every variant; other rows pass only for their own.
bool row_matches(const HudRow& row, std::int32_t variant) { return row.variant == kHudAnyPlayer || row.variant == variant; }

} // namespace

// The last two digits decide first: 11, 12 and 13 take "th" whatever the last digit says, so 111
// gives "111th" while 121 gives "121st".
std::string rank_ordinal(std::int32_t n) {
    const std::int64_t v = n;
    const std::int64_t tens = v % 100, last = v % 10;
    const char* suffix = "th";
    if (tens != 11 && tens != 12 && tens != 13) {
        if (last == 1) suffix = "st";
        else if (last == 2) suffix = "nd";
        else if (last == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// The time ends at x and the label ends 10 units left of the time's column, which is at least 90
// wide. A time 70 wide puts the label's right edge at x - 100, one 110 wide at x - 120. The column
// width is returned so that the caller can place something else in the label's spot.
float Hud::time_line(SDL_Renderer* renderer, std::string_view label, float x, float y, double value) {
    const HudCanvas& c = hud_canvas();
    const std::string t = format_time(value);
    SDL_FPoint p = c.map(x, y);
    draw_text(renderer, p.x, p.y, t, true, "sw_16", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
    const float column = std::max(exact_width(t, true, "sw_16", 90.0f), 90.0f);
    if (!label.empty()) {
        p = c.map(x - column - 10.0f, y);
        draw_text(renderer, p.x, p.y, label, false, "sw_12", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
    }
    return column;
}

// Laid out from right to left: the unit ends at x, the number ends where the unit starts, and the
// label follows. Both widths therefore have to be known before the number and label are placed.
void Hud::speed_line(SDL_Renderer* renderer, std::string_view label, float x, float y, float value, bool mph) {
    const HudCanvas& c = hud_canvas();
    const std::string s = speed_text(value, mph);
    const std::string unit = mph ? "mph" : "km/h";
    const float f = exact_width(unit, false, "sw_12", 30.0f);
    const float g = exact_width(s, true, "sw_16", 60.0f);
    SDL_FPoint p = c.map(x, y);
    draw_text(renderer, p.x, p.y, unit, false, "sw_12", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
    p = c.map(x - f, y);
    draw_text(renderer, p.x, p.y, s, true, "sw_16", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
    // The same minimum of 90 and gap of 10 as in time_line keep the labels of speed and time rows
    // in line. With a unit of 30 and a number of 50 the label ends at x - 100.
    p = c.map(x - std::max(f + g, 90.0f) - 10.0f, y);
    draw_text(renderer, p.x, p.y, label, false, "sw_12", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
}

// Works in two passes because the lap numbers stand left of the widest time, which is known only
// once every row has been measured.
void Hud::lap_list(SDL_Renderer* renderer, const HudData& data, float x, float y) {
    const HudCanvas& c = hud_canvas();
    // More lines than the canvas holds would only cost time; hostile counts are cut there.
    const std::int32_t lines = std::clamp(data.lap_list_lines, 1, kMaxLapListLines);
    const std::int64_t count = static_cast<std::int64_t>(data.lap_times.size());
    // Shows the newest times: with 7 times and 5 lines the list starts at index 2. With 3 times it
    // starts at 0 and the last two rows have no time.
    const std::int64_t first = std::max<std::int64_t>(count - lines, 0);
    // Row spacing without a loaded font; otherwise it is 80% of the font's line height.
    float lh = 24.0f;
    if (fonts_loaded_)
        if (text::GameFont* f = fonts_.get("sw_16")) lh = 0.8f * static_cast<float>(f->font().line_height);
    float column = 90.0f;
    for (std::int32_t l = 0; l < lines; ++l) {
        const std::int64_t i = first + l;
        // Rows past the end of lap_times format -1 instead of reading the vector.
        const std::string t = format_time(i < count ? data.lap_times[static_cast<std::size_t>(i)] : -1.0);
        const SDL_FPoint p = c.map(x, y + lh * static_cast<float>(l));
        draw_text(renderer, p.x, p.y, t, true, "sw_16", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
        column = std::max(column, exact_width(t, true, "sw_16", 90.0f));
    }
    // Numbers come from laps_listed, not from the size of lap_times. With 8 laps listed and 5
    // lines the rows read 4 to 8; with 3 listed, from is -2 and they read 1 to 5. The 64-bit type
    // keeps the subtraction from overflowing.
    const std::int64_t from = static_cast<std::int64_t>(data.laps_listed) - lines;
    const std::int64_t number = from < 0 ? 1 : from + 1;
    for (std::int32_t l = 0; l < lines; ++l) {
        const SDL_FPoint p = c.map(x - column - 10.0f, y + lh * static_cast<float>(l));
        draw_text(renderer, p.x, p.y, std::to_string(number + l), false, "sw_12", 1.0f, kOrange, text::HAlign::right, true,
                  0.0f);
    }
}

// The lap counter is looked up as a single row, while time lines and best times come from a walk
// over the mode's layout. There row.sub selects the value to show, and a number without a case
// draws nothing.
void Hud::draw_times(SDL_Renderer* renderer, const HudData& data, std::int32_t variant) {
    const HudCanvas& c = hud_canvas();
    if (const HudRow* row = hud_row(data.mode, HudPart::LapCounter, -1, variant)) {
        const std::int32_t lap = std::clamp(data.lap, 1, 9999);
        char t[32];
        // A total below 1 means there is none to show. Otherwise the lap is held at the total, so
        // lap 6 of 5 reads "5/5".
        if (data.total_laps < 1) std::snprintf(t, sizeof t, "%d", lap);
        else std::snprintf(t, sizeof t, "%d/%d", std::min(lap, data.total_laps), data.total_laps);
        const float x = c.right(row->x);
        SDL_FPoint p = c.map(x, row->y);
        draw_text(renderer, p.x, p.y, t, false, "sw_20", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
        const float r = exact_width(t, false, "sw_20", 30.0f);
        p = c.map(x - r - 10.0f, row->y);
        draw_text(renderer, p.x, p.y, "Lap", false, "sw_16", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
    }
    // The running lap time of row 5 is left out only if this variant also has the lap list (1) or
    // the last lap (4). Row 10 shows the same value and ignores this flag.
    const bool hide = data.hide_lap_line == 1 && (hud_row(data.mode, HudPart::TimeLine, 1, variant) ||
                                                  hud_row(data.mode, HudPart::TimeLine, 4, variant));
    for (const HudRow& row : hud_layout(data.mode)) {
        if (!row_matches(row, variant)) continue;
        const float x = c.anchor(row.x, row.anchor);
        const float y = row.y;
        if (row.part == static_cast<std::uint8_t>(HudPart::TimeLine)) {
            const std::string_view label = time_line_label(static_cast<TimeLine>(row.sub));
            switch (row.sub) {
            case 1: lap_list(renderer, data, x, y); break;
            case 2:
            case 14: time_line(renderer, label, x, y, data.total_time); break;
            case 3:
            case 6: time_line(renderer, label, x, y, data.best_lap); break;
            case 4: time_line(renderer, label, x, y, data.last_lap); break;
            case 5:
                if (!hide) time_line(renderer, label, x, y, data.lap_time);
                break;
            case 7:
            case 8:
            case 13: time_line(renderer, label, x, y, data.record_time); break;
            case 9: {
                // With a record mark the label is dropped, since the mark takes its place; the
                // returned width tells where that is.
                const float column = time_line(renderer, data.record_mark ? std::string_view{} : label, x, y, data.record_time);
                if (data.record_mark == 1) {
                    // The slot is 64 by 32 units and centred vertically on row.y + row.h. With x
                    // 600, a column of 90 and row.w 0 it spans 436 to 500.
                    mark_rect_ = c.map_rect(x - column - 10.0f + row.w - 64.0f, row.y + row.h - 16.0f, 64.0f, 32.0f);
                    // The mark is not drawn here, so a measuring pass has to be given its
                    // rectangle explicitly.
                    if (measuring_) record(mark_rect_);
                }
                break;
            }
            case 10: time_line(renderer, label, x, y, data.lap_time); break;
            case 11: speed_line(renderer, label, x, y, -1.0f, data.mph != 0); break;
            case 12: speed_line(renderer, label, x, y, data.best_speed, data.mph != 0); break;
            default: break;
            }
        } else if (row.part == static_cast<std::uint8_t>(HudPart::BestTimes)) {
            // Values above 2 share the third entry, which keeps the index within kMarks.
            const std::size_t i = std::min<std::size_t>(row.sub, 2);
            const std::string t = format_time(data.best_times[i]);
            const SDL_FPoint p = c.map(x, y);
            draw_text(renderer, p.x, p.y, t, true, "sw_16", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
            const float k = exact_width(t, true, "sw_16", 90.0f);
            // Without the picture the time stands alone. The offset is cut to whole units: a time
            // 95.4 wide gives 105, so the medal's right edge lies at x - 105 + row.w.
            if (const Image* medal = image(kMarks[i]))
                blit(renderer, medal->texture,
                     c.map_rect(x - std::trunc(std::max(k, 90.0f) + 10.0f) + row.w - medal->w, y + row.h - medal->h / 2.0f,
                                medal->w, medal->h));
        }
    }
}

void Hud::draw_map(SDL_Renderer* renderer, const HudData& data, std::int32_t variant) {
    const HudRow* row = hud_row(data.mode, HudPart::CourseMap, -1, variant);
    if (!row || (data.show & 0x08) == 0 || !course_map_) return;
    const HudCanvas& c = hud_canvas();
    // The row's width is a percentage: 50 draws the map at half size. The dots use the same
    // factor, which keeps them on the course.
    const float k = row->w / 100.0f;
    const float pw = course_map_size_.w * k, ph = course_map_size_.h * k;
    const float px = c.place(row->x, pw, row->anchor), py = c.place(row->y, ph, row->valign);
    blit(renderer, course_map_, c.map_rect(px, py, pw, ph));
    // Measuring ends with the map's rectangle, so the moving dots do not affect the result.
    if (measuring_) return;
    const float s = std::sin(map_rotation_), co = std::cos(map_rotation_);
    // Takes a course position relative to the map origin, rotates and scales it, and counts it
    // from the picture's centre. With no rotation, map_scale_ 0.1, a picture 200 wide and dx 300,
    // mx is 130; at k 0.5 the dot sits 65 units right of px.
    const auto dot = [&](SDL_FPoint pos, const Image* picture) {
        const float dx = pos.x - map_origin_.x, dy = pos.y - map_origin_.y;
        const float mx = course_map_size_.w / 2.0f + map_scale_ * (co * dx - s * dy);
        const float my = course_map_size_.h / 2.0f + map_scale_ * (s * dx + co * dy);
        const float x = px + mx * k, y = py + my * k;
        // A NaN or infinite position drops that dot only.
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (picture && picture->texture) {
            // The picture grows with the map, while the plain square below stays at 4 screen
            // units.
            const float side = 7.0f * k;
            const SDL_FRect r = c.map_rect(x - side / 2.0f, y - side / 2.0f, side, side);
            SDL_RenderTexture(renderer, picture->texture, nullptr, &r);
        } else {
            const SDL_FPoint p = c.map(x, y);
            fill_screen(renderer, {p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f}, kOrange);
        }
    };
    const Image* enemy = image("ecar_dot");
    for (const SDL_FPoint& o : data.opponents) dot(o, enemy);
    // Drawn last so that the player's dot stays on top where cars overlap.
    dot(data.player_pos, image("1pcar_dot"));
}

void Hud::draw_rank(SDL_Renderer* renderer, const HudData& data, std::int32_t variant) {
    const HudRow* row = hud_row(data.mode, HudPart::Position, -1, variant);
    // A position is shown only during a race with at least two cars, and only from 1 to 99.
    if (!row || data.racing != 1 || data.cars <= 1 || data.position < 1 || data.position > 99) return;
    const HudCanvas& c = hud_canvas();
    const std::string t = rank_ordinal(data.position);
    const float scale = row->w / 100.0f;
    const float x = c.left(row->x);
    // The translucent shadow, 4 units right and down, has to come before the orange text or it
    // would cover it.
    SDL_FPoint p = c.map(x + 4.0f, row->y + 4.0f);
    draw_text(renderer, p.x, p.y, t, false, "rank#1", scale, {0, 0, 0, 192}, text::HAlign::left, true, 3.0f);
    p = c.map(x, row->y);
    draw_text(renderer, p.x, p.y, t, false, "rank#1", scale, kOrange, text::HAlign::left, true, 3.0f);
}

// Sets up the canvas itself, whereas the other draw methods here use the one already in place.
void Hud::draw_title(SDL_Renderer* renderer, const HudData& data, const SDL_FRect* target) {
    begin_hud_canvas(screen_, target, data.lock_4_3 != 0);
    const HudCanvas& c = hud_canvas();
    if (!c.drawable()) return;
    // The exclusive or swaps the two variants: twin_dials 0 looks up variant 1, and 1 looks up
    // variant 0.
    const HudRow* row = hud_row(data.mode, HudPart::Title, 0, data.twin_dials ^ 1);
    // Written as a negated comparison so that a NaN alpha is rejected too.
    if (!row || data.title.empty() || !(data.title_alpha > 0.0f) || !fonts_loaded_) return;
    text::TextStyle style;
    text::GameFont* f = fonts_.resolve("sw_20", style);
    if (!f) return;
    style.size = 1.6f;
    const float g = f->measure_game(bytes_of(data.title), style).first;
    // Only a title wider than its row is squeezed, and only horizontally: 400 units in a row of
    // 320 give 1.28 instead of 1.6. A row width of 0 sets no limit.
    const float q = row->w > 0 && g > row->w ? row->w / g * 1.6f : 1.6f;
    // Back to 1 because scale_x and scale_y now carry the enlargement.
    style.size = 1.0f;
    style.scale_x = q * c.kx() * c.zoom;
    style.scale_y = 1.6f * c.ky() * c.zoom;
    // Capping alpha at 1 keeps the result within 8 bits; 0.5 becomes 128.
    style.colour = {208, 208, 208, static_cast<Uint8>(std::lround(std::min(data.title_alpha, 1.0f) * 255.0f))};
    style.halign = text::HAlign::centre;
    style.valign = text::VAlign::line;
    const SDL_FPoint p = c.map(row->x, row->y);
    f->draw_game(p.x, p.y, bytes_of(data.title), style);
}

} // namespace torv::race
