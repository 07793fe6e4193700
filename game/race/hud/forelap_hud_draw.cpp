/*
 * Draws one frame of the HUD by walking the rows of a layout table. draw first advances the clock
 * and sets the mapping, works out the common opacities, then sends each row through draw_row to
 * the method for its part. Several values carry over from one frame to the next, among them the
 * rolling place, the last pedal positions, the needles and the wrong-way level, so these methods
 * should run once per frame. The round meters share draw_dial, which builds the red zone and the
 * needle from plain triangles.
 */
#include "game/race/hud/forelap_hud_impl.h"

#include "game/display/game_area.h"
#include "game/race/hud/race_hud_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kelv {

namespace {

using torv::race::HudRow;

float clamp01(double v) { return static_cast<float>(v > 0 ? (v < 1 ? v : 1.0) : 0.0); }

// The text with its first "%d" replaced by the number.
std::string with_number(const std::string& text, int n) {
    std::string out = text;
    if (const auto at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
    return out;
}

std::string number_text(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}
std::string int_text(const char* format, long long v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}
// Rounds toward zero. NaN becomes 0 and huge values are limited to 1e15 either way, because
// converting a double outside the range of long long is undefined behaviour.
long long trunc_ll(double v) {
    if (!(v == v)) return 0;
    return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

constexpr const char* kMarks[3] = {"mark_1st", "mark_2nd", "mark_3rd"};

} // namespace

// The value 4 in the anchor ties a row to a side of the screen, and the low two bits choose it: 4
// moves left by edge, 5 moves right, and 6 or an anchor without the 4 stays put.
float ForelapHud::Impl::row_x(const HudRow& row) const {
    float x = row.x;
    if (row.anchor & 4) {
        if ((row.anchor & 3) == 0) x -= edge;
        else if ((row.anchor & 3) == 1) x += edge;
    }
    return x;
}

void ForelapHud::Impl::draw(const HudState& state, const Extra& extra) {
    // Advanced before any drawing, since the blinking, the fades and the flow animation read
    // clock.total or clock.step.
    clock.advance(now_ns ? now_ns() : 0);
    set_mapping(game_area::g_width);
    const float g = game_area::g_width;
    float margin = 0;
    // For a width of 400 the scale is 0.625 and 360 / 0.625 is 576; half of the 96 beyond 480 is
    // 48, which scales to a margin of 30. At a width of 480 the formula gives 0, so the margin
    // sets in without a jump.
    if (g < 480) {
        const float s = std::max(g, 1.0f) / 640.0f;
        margin = s * std::max((360.0f / s - 480.0f) / 2.0f, 0.0f);
    }
    // The mapping's offset holds the margin already; the push moves elements to an edge.
    const float before = push;
    push = margin;
    // Outside live play the small logo is drawn in the lower right corner, and nothing else unless
    // replay_hud is set. push is put back on this early way out as well.
    if (!extra.live) {
        const Picture* p = picture("vx_logo_mini");
        if (p)
            draw_picture(p, {604 + edge - p->width, 423.0f - p->height, float(p->width), float(p->height)}, 0x80808080,
                         static_cast<float>(0.5 * race::forelap_logo_fade(clock.total)), 1);
        if (!state.replay_hud) {
            push = before;
            return;
        }
    }
    const auto mode = race::forelap_display_mode(static_cast<torv::race::HudRun>(extra.run),
                                                 extra.live ? torv::race::HudPlay::Live : torv::race::HudPlay::Replay);
    float base = clamp01(state.opacity);
    if (extra.live && extra.countdown >= 0 && extra.countdown_length > 0) {
        // t counts up from the start of the countdown. With a length of 6 the course logo shows
        // from 0.5 to 1.5 and the rest of the HUD fades in from 1.5 to 2, so the two do not
        // overlap.
        const double t = extra.countdown_length - extra.countdown;
        base *= clamp01((t - std::max(extra.countdown_length - 4.5, 0.0)) * 2);
        const double window = std::clamp(extra.countdown_length - 5, 0.0, 5.0);
        const double s = t - 0.5;
        if (s > 0 && s < window && logo.texture)
            draw_picture(&logo, {604 + edge - logo.width, 412.0f - logo.height, float(logo.width), float(logo.height)},
                         0x80808080, static_cast<float>(std::min(window - s, std::min(2 * s, 1.0))), 1);
    }
    // k also fades out within a quarter of a second after a test ends, while base does not; the
    // target times use base when keep_targets is set.
    const float k = extra.since_test_end >= 0 ? base * clamp01(1 - 4 * extra.since_test_end) : base;
    push = before;
    const auto rows = torv::race::hud_layout(mode);
    for (const HudRow& row : rows) {
        // Variant 127 belongs to both layouts, 0 to the one with dials and 1 to the one without.
        if (row.variant != 127 && row.variant != (extra.dials ? 0 : 1)) continue;
        const bool no_push = row.part == 6 || row.part == 7 || row.part == 26;
        const bool bottom = row.part == 3 || row.part == 13 || row.part == 23 || row.y >= 225;
        // Lower rows shift toward the bottom edge and the others toward the top. Messages, event
        // text and the signal (parts 6, 7 and 26) get no shift. push is restored after each row so
        // that the next one starts from the same value.
        push = no_push ? 0 : (bottom ? margin : -margin);
        draw_row(row, state, extra, mode, base, k);
        push = before;
    }
}

void ForelapHud::Impl::draw_row(const HudRow& row, const HudState& state, const Extra& extra,
                                torv::race::HudMode mode, float base, float k) {
    const bool license = mode == torv::race::HudMode::License;
    switch (row.part) {
    case 1:
        if (state.show_place && !license) draw_rank(row, state.place, k);
        break;
    case 2:
        if (state.show_lap && state.lap >= 1) draw_lap(row, state.lap, state.laps, k);
        break;
    case 3:
        if (!state.show_meters) break;
        // A hybrid replaces both meter styles. The sub test still follows the current style, so of
        // two rows with sub 0 and sub 1 just one draws the hybrid meters.
        if (extra.hybrid) {
            if (row.sub == (extra.dials ? 0 : 1)) {
                draw_hybrid(state, extra, k);
                draw_flows(extra, k);
            }
        } else if (row.sub == 0 && extra.dials) {
            draw_onboard(state, extra, k);
        } else if (row.sub == 1 && !extra.dials) {
            draw_simple(state, extra, k);
        }
        break;
    case 6:
        draw_messages(row, extra, k);
        break;
    case 7: {
        const FontSpec f = font("FC_16", 90);
        if (!state.event_text.empty())
            text_centred(f, row.x, row.y, 0x802BCC49, k * state.event_alpha, state.event_text);
        if (!state.event_detail.empty())
            text_centred(f, row.x, row.y + 20.0f, 0x802BCC49, k * state.event_detail_alpha, state.event_detail);
        break;
    }
    case 8:
        // Guards the index into the three target times and kMarks. A time of 0 counts as unset and
        // is passed on as -1.
        if (row.sub <= 2) {
            const std::int64_t t = extra.target_times[row.sub] > 0 ? extra.target_times[row.sub] : -1;
            draw_time(row.x, row.y, row.anchor, t, "", picture(kMarks[row.sub]), 2, 8, extra.keep_targets ? base : k);
        }
        break;
    case 9:
        if (state.show_map) draw_map(row, state, k);
        break;
    case 11: {
        if (!state.show_times) break;
        const float t = license ? k : k * race::forelap_times_opacity(extra.times_frame, extra.times_base);
        switch (row.sub) {
        case 2: draw_time(row.x, row.y, row.anchor, state.total_ms, "Total", nullptr, 0, 0, k); break;
        case 3:
        case 6: draw_time(row.x, row.y, row.anchor, state.best_lap_ms, "Best", nullptr, 0, 0, t); break;
        case 4: draw_time(row.x, row.y, row.anchor, state.last_lap_ms, "Last", nullptr, 0, 0, t); break;
        case 5:
        case 10:
            draw_time(row.x, row.y, row.anchor, std::max<std::int64_t>(state.lap_ms, 0), "",
                      picture("VX4_meter_texture_laptime"), -2, 4, k);
            break;
        case 13: draw_time(row.x, row.y, row.anchor, state.best_lap_ms, "Best", nullptr, 0, 0, k); break;
        case 15: draw_cones(row, extra, k); break;
        default: break;
        }
        break;
    }
    case 13:
        if (row.sub == 0 && !extra.live) draw_pedals(row, extra, k);
        break;
    case 23:
        if (!extra.live) draw_car_name(row, extra, k);
        break;
    case 26:
        if (row.sub == 0 && extra.live) draw_signal(row, extra);
        break;
    default: break;
    }
}

// Builds the row from right to left. v is the distance already used from the right end, at least
// 80 because the time counts as 70 wide or more, plus a gap of 10. With a time 62 wide and a
// picture 20 wide, the label ends 100 left of the time's right end.
void ForelapHud::Impl::draw_time(float x, float y, int anchor, std::int64_t ms, std::string_view label,
                                 const Picture* pic, float dx, float dy, float opacity) {
    const float side = anchor == 4 ? -edge : anchor == 5 ? edge : 0;
    const float sx_ = race::forelap_screen_x(x);
    const FontSpec f = font("FC_16", 90);
    const std::string t = race::forelap_time_text(ms);
    text(f, side + std::trunc(sx_), y, 0x805EA8F2, opacity, t, true);
    float v = std::max(width(f, t), 70.0f) + 10;
    if (pic) {
        const float w = float(pic->width), h = float(pic->height);
        draw_picture(pic, {side + sx_ - v + dx - w, y + dy - h, w, h}, 0x80FFFFFF, opacity, 0.502f);
        v += w;
    }
    if (!label.empty()) text(font("DC_12", 100), side + sx_ - v, y, 0x80B3B3B3, opacity, label, true);
}

void ForelapHud::Impl::draw_rank(const HudRow& row, int place, float opacity) {
    const FontSpec f = font("FC_48", row.w);
    const float a = static_cast<float>(row.w) / 100.0f * (f.font ? f.font->line_height : 0);
    const float x = row_x(row), y = row.y;
    // Moves the stored place toward the real one, so the digits roll. At 2.25 the 2 sits a quarter
    // of a line higher and the 3 three quarters of a line below, and the clip hides what leaves
    // the slot. The suffix uses the real place at once.
    rank_shown = race::forelap_roll_place(rank_shown, place);
    const float r = rank_shown;
    const float n = std::trunc(r), frac = r - n;
    const Clip clip{y - a + 1, y + 7};
    text(f, x, y - a * frac, 0x805EA8F2, opacity, std::to_string(static_cast<long long>(n)), false, clip);
    if (frac > 0)
        text(f, x, y + a - a * frac, 0x805EA8F2, opacity, std::to_string(static_cast<long long>(n) + 1), false, clip);
    const std::string suffix = race::forelap_place_suffix(place);
    if (!suffix.empty()) text(f, x + std::trunc(width(f, "0") * 0.9f), y, 0x80B3B3B3, opacity, suffix);
}

void ForelapHud::Impl::draw_lap(const HudRow& row, int lap, int laps, float opacity) {
    const float x = row_x(row), y = row.y;
    const FontSpec small = font("DC_12", 100);
    const FontSpec big = font("FC_26", 100);
    text(small, x, y, 0x80B3B3B3, opacity, "Lap");
    const float x2 = x + width(small, "Lap") + 10;
    const float h26 = line_height(big), h12 = line_height(small);
    const std::string number = std::to_string(lap);
    text(big, x2, y + (h26 - h12) * 0.3f, 0x805EA8F2, opacity, number);
    if (laps < 1) return;
    const float w = width(big, number);
    // Fixed by the first lap number drawn with a total, so the total keeps its place when later
    // numbers are wider; the slash follows the current number.
    if (lap_width < 0) lap_width = w;
    const FontSpec smaller = font("FC_26", 77);
    text(smaller, x2 + w, y + (h26 - h12) * 0.3f, 0x80B3B3B3, opacity, "/");
    text(smaller, x2 + lap_width + std::trunc(15 / 0.77f), y + (0.77f * h26 - h12) * 0.3f, 0x805EA8F2, opacity,
         std::to_string(laps));
}

void ForelapHud::Impl::draw_map(const HudRow& row, const HudState& state, float opacity) {
    if (!course_map_texture) return;
    const float msx = row.w != 0 ? row.w / 100.0f : 1, msy = row.h != 0 ? row.h / 100.0f : 1;
    const float x = row_x(row), y = row.y;
    const Picture map_picture{course_map_texture, course_map.picture.width, course_map.picture.height};
    draw_picture(&map_picture, {x, y, course_map.picture.width * msx, course_map.picture.height * msy}, 0x80808080,
                 clamp01(opacity), 1.0f);
    const Picture* dot = picture("VX4_meter_texture_point");
    if (!dot || state.map_points.empty()) return;
    const float w = float(dot->width), h = float(dot->height);
    // Point 0 is left for last so that its dot lies on top, larger and blinking. The other dots
    // have 0.66 of the picture's size and are offset by 0.33 to stay centred.
    for (std::size_t i = 1; i < state.map_points.size(); ++i) {
        float u = 0, v = 0;
        course_map.map(state.map_points[i].x, state.map_points[i].z, u, v);
        draw_picture(dot, {u * msx + x - 0.33f * w, v * msy + y - 0.33f * h, 0.66f * w, 0.66f * h}, 0x805EA8F2, opacity,
                     1);
    }
    // Each half second the level rises to 1 within 0.1, holds until 0.25 and then falls: 0.4 gives
    // 0.5, and just before the restart about 0.17 is left.
    const double f = std::fmod(clock.total, 0.5);
    const double level = f < 0.25 ? std::min(f / 0.1, 1.0) : std::max(1 - (f - 0.25) / 0.3, 0.0);
    float u = 0, v = 0;
    course_map.map(state.map_points[0].x, state.map_points[0].z, u, v);
    draw_picture(dot, {u * msx + x - w / 2, v * msy + y - h / 2, w, h}, 0x809CB246, static_cast<float>(level) * opacity,
                 1);
}

void ForelapHud::Impl::draw_messages(const HudRow& row, const Extra& extra, float opacity) {
    const FontSpec f = font("sw_16", 100);
    const float x = row.x, y = row.y;
    auto penalty = [&] {
        text_centred(f, x, y, 0x800000C8, opacity, with_number(word("Penalty", "%d"), extra.penalty));
    };
    // The branches set the priority: the wrong-way sign gives way to the seconds left and to a
    // penalty, and does not appear at all when there are cones. The auto-drive text comes last.
    if (extra.seconds_left >= 1) {
        text_centred(f, x, y, 0x805EA8F2, opacity, with_number(word("KeepLeader", "%d"), extra.seconds_left));
        if (extra.penalty >= 1) penalty();
    } else if (extra.penalty >= 1) {
        penalty();
    } else if (extra.wrong_way && extra.cones < 1) {
        // Out of every 0.2 seconds the level climbs at 20 per second for 0.06 and drops at 10 per
        // second for the rest, so from 0 it is full after 0.05 and gone 0.1 into the fall. Scaling
        // by the step ties the speed to time and not to the number of frames.
        wrong_way_level += static_cast<float>((std::fmod(clock.total, 0.2) < 0.06 ? 20 : -10) * clock.step);
        wrong_way_level = clamp01(wrong_way_level);
        if (const Picture* p = picture("VX4_meter_texture_wrongway"))
            draw_picture(p, {x - p->width / 2.0f, y - p->height / 2.0f, float(p->width), float(p->height)}, 0x80FFFFFF,
                         opacity * wrong_way_level, 1);
    } else if (extra.auto_drive) {
        text_centred(f, x, y, 0x805EA8F2, opacity, word("AutoDrive", "AUTO DRIVE"));
    }
}

void ForelapHud::Impl::draw_car_name(const HudRow& row, const Extra& extra, float opacity) {
    const auto it = car_names.find(extra.car_label);
    if (it == car_names.end() || it->second.empty()) return;
    const FontSpec f = font("sw_20", 75, 1);
    // The row's point is an edge or the middle of a box: valign 1 puts the box above it, 2 or 3
    // centres the box on it, and the anchor does the same sideways.
    float y = row.y;
    if ((row.valign & 3) == 1) y -= row.h;
    else if ((row.valign & 3) >= 2) y -= row.h / 2.0f;
    const float e = (row.anchor & 4) ? edge : 0;
    float x = 0;
    if ((row.anchor & 3) == 0) x = row.x - e;
    else if ((row.anchor & 3) == 1) x = row.x + e - row.w;
    else x = row.x - row.w / 2.0f;
    text_wide(f, x, y + 16 * 0.75f, 0x80C0C0C0, opacity, it->second);
}

void ForelapHud::Impl::draw_signal(const HudRow& row, const Extra& extra) {
    const race::ForelapSignal s = race::forelap_signal(extra.since_finish, extra.countdown, extra.since_start);
    if (s.text.empty()) return;
    text_centred(font("FC_48", 100), row.x, row.y, 0x805EA8F2, static_cast<float>(s.opacity), s.text);
}

void ForelapHud::Impl::draw_pedals(const HudRow& row, const Extra& extra, float opacity) {
    const float w = row.w, hb = row.h;
    const float whole = 2 * w + 4;
    float d = 0;
    if ((row.anchor & 3) == 1) d = row.x + edge - whole;
    else if ((row.anchor & 3) >= 2) d = row.x - whole / 2;
    else d = row.x - edge;
    const float a = row.y - ((row.valign & 3) == 1 ? hb : 0);
    // The sign is 16 high for every 22 of width. With w 22 and a row height of 60 it is 13 high,
    // which leaves 39 for the bar; the row has to be taller than the sign plus 8.
    const float hs = std::trunc(std::trunc(w - 4) * 16 / 22);
    const float g = hb - hs - 8;
    const float yb = a + 2 + g;
    const float now[2] = {clamp01(extra.brake), clamp01(extra.throttle)};
    const char* signs[2] = {"replay_sign_brake", "replay_sign_accel"};
    const std::uint32_t colours[2] = {0x800000F0, 0x802BCC49};
    for (int i = 0; i < 2; ++i, d += w + 4) {
        cut_box({d, a, w, hb}, 0, 0x80000000, opacity * 0.5f);
        cut_box({d + 2, a + 2, w - 4, g}, 0, 0x80202020, opacity);
        draw_picture(picture(signs[i]), {d + 2, a + hb - hs - 4, w - 4, hs}, 0x80FFFFFF, opacity, 1);
        // The solid bar reaches the lower of this frame's and the last frame's value, and the
        // difference fades out above it. Going from 0.4 to 0.6 is solid up to 0.4 and fades to
        // nothing at 0.6, which softens quick movements.
        const float lo = std::min(pedal_last[i], now[i]), hi = std::max(pedal_last[i], now[i]);
        cut_box({d + 2, yb - g * lo, w - 4, g * lo}, 0, colours[i], opacity);
        if (hi > lo) {
            const std::uint32_t c = colours[i];
            const SDL_FColor low{(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
                                 hud_detail::text_alpha(c, opacity) / 255.0f};
            SDL_FColor high = low;
            high.a = 0;
            const float y0 = yb - g * lo, y1 = yb - g * hi;
            triangles({{{d + 2, y0}, low, {}}, {{d + w - 2, y0}, low, {}}, {{d + w - 2, y1}, high, {}},
                       {{d + 2, y0}, low, {}}, {{d + w - 2, y1}, high, {}}, {{d + 2, y1}, high, {}}});
        }
    }
    pedal_last[0] = now[0];
    pedal_last[1] = now[1];
}

void ForelapHud::Impl::draw_cones(const HudRow& row, const Extra& extra, float opacity) {
    if (extra.cones < 1) return;
    const std::string t = std::to_string(extra.cones_hit) + "/" + std::to_string(extra.cones);
    const float x = row_x(row);
    float w = 0;
    if (const Picture* p = picture("pylon")) {
        w = float(p->width);
        draw_picture(p, {x, row.y - float(p->height) + 4, w, float(p->height)}, 0x80FFFFFF, opacity, 0.502f);
    }
    text(font("FC_16", 90), x + w + 10, row.y, 0x805EA8F2, opacity, t);
}

// The meters.

namespace {
// Radius and centre offset are in pixels of the face picture and are scaled with it in draw_dial.
// Tail and tip are shares of the radius, and the tail is negative because it lies behind the
// centre.
constexpr ForelapHud::Impl::DialShape kMainDial{"VX4_meter_texture_sprv_base", 16.5f, 77.5f, -0.3097f, 0.9613f};
constexpr ForelapHud::Impl::DialShape kBoostDial{"VX4_meter_texture_trb_base", 0, 32, -0.53125f, 0.90625f};
// Converts a vertical position from 480 lines to 448 and moves it down by 32: 339 becomes 348.4.
// Heights take the scale without the shift.
float dial_y(float y) { return y * 448.0f / 480.0f + 32; }
float dial_h(float h) { return h * 448.0f / 480.0f; }
constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
} // namespace

// Draws from back to front: a black base, the red zone, the face over it and then the needle.
// Angles are in degrees and grow clockwise, because y points down. Without a face the scale falls
// back to 1, so nothing is divided by 0.
void ForelapHud::Impl::draw_dial(const Box& console_box, const Picture* face, float value, float min, float max,
                                 float a0, float a1, float red, race::ForelapNeedle& needle, float opacity,
                                 const DialShape& shape) {
    const Box box{console_box.x, dial_y(console_box.y), console_box.w, dial_h(console_box.h)};
    draw_picture(picture(shape.base), box, 0x80000000, opacity, 1);
    const float fw = face ? float(face->width) : 0, fh = face ? float(face->height) : 0;
    const float rx = (fw > 0 ? box.w / fw : 1) * shape.radius;
    const float ey = fh > 0 ? box.h / fh : 1;
    const float ry = ey * shape.radius;
    const float cx = box.x + static_cast<float>(static_cast<long long>(std::trunc(box.w)) / 2);
    const float cy = box.y + static_cast<float>(static_cast<long long>(std::trunc(box.h)) / 2) + shape.centre_offset * ey;
    auto point = [&](float ox, float oy, float t, float k) {
        return SDL_FPoint{cx + ox + std::cos(t * kRadians) * k * rx, cy + oy + std::sin(t * kRadians) * k * ry};
    };
    if (red > 0 && max != min) {
        // The angle where red begins. For 1000 to 9000 over 174 to 394 degrees, a red value of
        // 6500 lies at 325.25; the remaining 68.75 degrees give 6 strips at one per 10 degrees,
        // and small zones get 2. Equal ends are excluded above, as they would divide by 0.
        const float b = a0 + (a1 - a0) * (red - min) / (max - min);
        if (a1 > b) {
            long long n = static_cast<long long>(std::trunc((a1 - b) * 36 / 360));
            if (n < 3) n = 2;
            n = std::min(n, 360LL);
            const SDL_FColor c{0.6f, 0, 0, std::trunc(opacity / 3 * 255) / 255};
            for (float shift : {0.0f, 0.5f}) {
                std::vector<SDL_Vertex> v;
                for (long long i = 0; i < n; ++i) {
                    const float t0 = b + (a1 - b) * float(i) / float(n), t1 = b + (a1 - b) * float(i + 1) / float(n);
                    for (auto [t, k] : {std::pair{t0, 0.73548f}, {t0, 0.99998f}, {t1, 0.73548f}, {t1, 0.73548f},
                                        {t0, 0.99998f}, {t1, 0.99998f}})
                        v.push_back({point(shift, shift, t, k), c, {}});
                }
                triangles(v);
            }
        }
    }
    draw_picture(face, box, 0x80909090, opacity, 1);
    const float g = race::forelap_needle_angle(value, min, max, a0, a1);
    // The result is the angle between the eight needle copies, which blurs a moving needle. When
    // it is 0 the copies pile up, and eight layers at a sixth of the opacity cover about three
    // quarters of what lies below.
    const float s = needle.advance(g);
    const SDL_FColor c{200 / 255.0f, 0, 0, std::trunc(opacity / 6 * 255) / 255};
    const float shifts[8][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0, 0.25f}, {0.5f, 0.25f}, {0, 0.75f},
                                {0.5f, 0.75f}};
    const float m = shape.tip - shape.tail;
    std::vector<SDL_Vertex> v;
    for (int k = 1; k <= 8; ++k) {
        const float t = (g + float(k) * s) * kRadians;
        const float co = std::cos(t), si = std::sin(t);
        auto at = [&](float along, float across) {
            return SDL_FPoint{cx + shifts[k - 1][0] + (co * along - si * across) * rx,
                              cy + shifts[k - 1][1] + (si * along + co * across) * ry};
        };
        const SDL_FPoint tip_p = at(shape.tip, 0.01288f * m), tail_p = at(shape.tail, 0.02256f * m),
                         tip_m = at(shape.tip, -0.01288f * m), tail_m = at(shape.tail, -0.02256f * m);
        for (SDL_FPoint p : {tip_p, tail_p, tip_m, tip_m, tail_p, tail_m}) v.push_back({p, c, {}});
    }
    triangles(v);
}

void ForelapHud::Impl::draw_boost(const Extra& extra, float opacity) {
    if (!extra.boost_shown) return;
    draw_dial({508, 354, 64, 64}, picture("VX4_meter_texture_trb_scale"), std::min(extra.boost, 2.0f), 0, 2, 90, 270, 0,
              boost_needle, opacity, kBoostDial);
}

// The faint J goes first so that the gear letter lies over it; the same position and font keep the
// two aligned.
void ForelapHud::Impl::draw_gear(const FontSpec& spec, float x, float y, int gear, float opacity) {
    text(spec, x, y, 0x40000000, opacity, "J");
    text(spec, x, y, race::forelap_gear_colour(gear), opacity, std::string(1, race::forelap_gear_letter(gear)));
}

void ForelapHud::Impl::draw_onboard(const HudState& state, const Extra& extra, float opacity) {
    const race::ForelapFace* rev = race::pick_forelap_face(rev_faces, race::forelap_rev_face_limit(extra.rev_mark));
    const race::ForelapFace* speed =
        race::pick_forelap_face(speed_faces, race::forelap_speed_face_limit(state.top_speed));
    draw_boost(extra, opacity);
    // Metres per second to km/h, without the sign: reversing at 5 shows 18.
    const float kmh = std::fabs(state.speed) * 3.6f;
    if (rev)
        draw_dial({345, 309, 155, 122}, picture(rev->picture), state.rpm, 1000, rev->top, 174, 394, extra.red_rpm,
                  rev_needle, opacity, kMainDial);
    if (speed)
        draw_dial({140, 309, 155, 122}, picture(speed->picture), kmh, 0, speed->top, 146, 366, 0, speed_needle, opacity,
                  kMainDial);
    const float lamp_h = 448.0f / 480.0f;
    const float lit = race::forelap_aid_lamp(extra.aid_levels, clock.total);
    // The second number is draw_picture's colour scale: 0 paints three of the lamps black, and
    // only the aid lamp can light up.
    const std::pair<const char*, std::pair<std::uint32_t, float>> lamps[4] = {
        {"VX4_meter_texture_wrng_gas", {0x800000C8, 0}},
        {"VX4_meter_texture_asmtcs", {0x809CB246, lit}},
        {"VX4_meter_texture_wrng_oil", {0x800000C8, 0}},
        {"VX4_meter_texture_wrng_brk", {0x800000C8, 0}}};
    for (const auto& [name, look] : lamps)
        if (const Picture* p = picture(name))
            draw_picture(p, {378, 348.4f, float(p->width), float(p->height) * lamp_h}, look.first, opacity, look.second);
    const FontSpec digits = font("DC_24_5", 100);
    // Right-aligned digits are centred by their full width: if 000 is 45 wide, the right end is
    // 217 - 22 + 45 = 240. 217 is also the dial's centre, 140 + 77.
    const long long w = static_cast<long long>(std::trunc(width(digits, "000")));
    text(digits, std::trunc(race::forelap_screen_x(static_cast<float>(217 - w / 2 + w))), dial_y(309 + 61 - 2),
         0x805EA8F2, opacity, int_text("%3lld", trunc_ll(kmh + 0.5)), true);
    // The vertical values are dial_y(322) and dial_h(65), already worked out.
    draw_picture(picture("VX4_meter_texture_sgtg_base"), {284, 332.53333f, 72, 60.666668f}, 0x60000000, opacity, 1);
    const FontSpec gear = font("DC_24_5", 90, 1);
    const float h = line_height(gear);
    draw_gear(gear, 308, dial_y(h + 322 + 3), std::max(state.gear, 0), opacity);
    const FontSpec hint = font("DC_24_5", 81, 1);
    const float hy = dial_y(h + 322 + 32);
    text(hint, 311, hy, 0x40000000, opacity, "J");
    if (state.suggested_gear >= 1 && state.suggested_gear != state.gear && std::fmod(clock.total, 0.5) < 0.25)
        text(hint, 311, hy, 0x800000C8, opacity, std::string(1, race::forelap_gear_letter(state.suggested_gear)));
}

void ForelapHud::Impl::draw_simple(const HudState& state, const Extra& extra, float opacity) {
    const float r = 615 + edge;
    cut_box({r - 121, 396, 126, 35}, 3, 0x50000000, opacity);
    draw_gear(font("DC_24_5", 90, 1), r - 116, 425, state.gear, opacity);
    const FontSpec hint = font("DC_24_5", 81, 1);
    text(hint, r - 90, 425, 0x40000000, opacity, "J");
    if (state.suggested_gear >= 1 && state.suggested_gear != state.gear && std::fmod(clock.total, 0.5) < 0.25)
        text(hint, r - 90, 425, 0x800000C8, opacity, std::string(1, race::forelap_gear_letter(state.suggested_gear)));
    text(font("DC_24_5", 100), edge + std::trunc(race::forelap_screen_x(457)), 424, 0x805EA8F2, opacity,
         int_text("%3lld", trunc_ll(std::fabs(state.speed) * 3.6 + 0.5)), true);
    text(font("sw_12", 75), r - 158, 423, 0x80B3B3B3, opacity, "km/h");
    const Picture* bar = picture("meter_mini");
    const Box box{r - 64, 401, 64, 24};
    draw_picture(bar, box, 0x80000000, opacity * 0.5f, 1);
    const float f = extra.red_rpm > 0 ? state.rpm / extra.red_rpm : 0;
    // The red bar may pass the red line, while the orange one stops at it. Drawn second, orange
    // covers the red up to that point: at 1.1 times red_rpm the shares are taken at 61.6 and 56,
    // and just the excess stays red.
    draw_picture_part(bar, box, 0x800000C8, opacity, race::forelap_rev_bar_share(f * 56));
    draw_picture_part(bar, box, 0x801972FF, opacity, race::forelap_rev_bar_share(std::min(f, 1.0f) * 56));
}

void ForelapHud::Impl::draw_hybrid(const HudState& state, const Extra& extra, float opacity) {
    const float r = 617 + edge;
    if (const Picture* p = picture("meter_prius_base"))
        draw_picture(p, {r - p->width, 428.0f - p->height, float(p->width), float(p->height)}, 0x80FFFFFF, opacity, 1);
    const float kmh = std::fabs(state.speed) * 3.6f;
    text(font("DC_24_5", 100), edge + std::trunc(race::forelap_screen_x(317)), 416, 0x809CB246, opacity,
         int_text("%3lld", trunc_ll(kmh + 0.5)), true);
    const FontSpec small = font("FC_16", 90);
    // Rounded to one decimal before formatting: 12.36 becomes 12.41, then 124, then 12.4.
    text(small, edge + std::trunc(race::forelap_screen_x(479)), 416, 0x80B58F43, opacity,
         number_text("%2.1f", std::floor((double(extra.mileage) + 0.05) * 10) / 10), true);
    // Shown in thousandths and held at 9999 so that it stays within four digits: 0.25 becomes 250.
    text(small, edge + std::trunc(race::forelap_screen_x(575)), 416, 0x800363FD, opacity,
         int_text("%4lld", std::min<long long>(trunc_ll(double(extra.fuel_used) * 1000 + 0.0005), 9999)), true);
    if (const Picture* p = picture("meter_prius_vsc"))
        draw_picture(p, {r - p->width, 428.0f - p->height, float(p->width), float(p->height)}, 0x800099FF,
                     opacity * race::forelap_aid_lamp(extra.aid_levels, clock.total), 1);
}

// Animates the monitor by moving the phase, building a palette from the flags and the battery and
// rewriting the whole texture before it is drawn. The pitch is the width times 4 because a pixel
// takes four bytes.
void ForelapHud::Impl::draw_flows(const Extra& extra, float opacity) {
    if (!monitor_picture.texture || monitor.empty()) return;
    flow_phase = race::forelap_flow_phase(flow_phase, clock.step);
    const auto palette = race::forelap_flow_palette(monitor.palette, extra.flow_flags, extra.battery, flow_phase);
    race::forelap_monitor_words(monitor, palette, monitor_words);
    SDL_UpdateTexture(monitor_picture.texture, nullptr, monitor_words.data(), static_cast<int>(monitor.width * 4));
    const float w = float(monitor_picture.width), h = float(monitor_picture.height);
    draw_picture(&monitor_picture, {26 - edge, 425 - h, w, h}, 0x80FFFFFF, opacity, 1);
}

} // namespace kelv
