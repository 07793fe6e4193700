// The race HUD's frame: layout choice, touch avoidance, split halves, the top group, the
// words and overlays, the meter panels, the course map and the gauges.

#include "engine/base/saturate.h"
#include "game/display/display_layout.h"
#include "game/race/hud/race_hud_impl.h"
#include "game/session/lap_time.h"

#include "engine/base/log.h"
#include "game/formats/menu_text.h"

#include <SDL3/SDL_version.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace kelv {

namespace {

using race::DisplayPlace;
using race::DisplayRect;
using Picture = RaceHud::Picture;
using hud_detail::Mapping;
using hud_detail::make_texture;
using hud_detail::unit_clamp;

// Horizontal anchors (place flag bits 0-1) and vertical ones.
constexpr int kLeft = 0, kRight = 1, kCentre = 2;
constexpr int kTop = 0, kBottom = 1, kMiddle = 2;
// Anchored to the left side of the screen, or to its right side.
constexpr int kSide = 4, kRightSide = 12;

// The colours are packed with red in the low byte, then green, blue and a top byte whose full
// strength is 0x80 rather than 0xff. In kRed, 0x800000c8, the low byte gives red 200, green and
// blue are 0, and draw_box would turn the top byte into 128 / 128 = 1.
constexpr std::uint32_t kGrey = 0x80c8c8c8, kNeutral = 0x80808080, kRed = 0x800000c8, kRedOne = 0x800000e6,
                        kLightBlue = 0x80e3b896, kOrange = 0x805ea8f2, kPointsOrange = 0x800086e6, kBlack = 0x80000000,
                        kWhite = 0x80ffffff, kPlate = 0x80004373, kTyre = 0x80877b80, kBrake = 0x800000f0,
                        kDialFace = 0x80999999, kPause = 0x80a7a5a5, kHighlight = 0x800080ff;

// Builds a place in code for elements that have no layout entry. Negative sizes become 0 before
// the cast to unsigned, where -1 would otherwise turn into a width of about four billion. The
// anchor fills the two low flag bits, so flags may hold just the side bits above them, as kSide
// and kRightSide do.
DisplayPlace place(int x, int y, int w, int h, int h_anchor, int v_anchor, int flags = 0) {
    DisplayPlace p;
    p.x = x;
    p.y = y;
    p.width = static_cast<std::uint32_t>(std::max(w, 0));
    p.height = static_cast<std::uint32_t>(std::max(h, 0));
    p.flags = static_cast<std::uint8_t>(h_anchor | flags);
    p.v_align = static_cast<std::uint8_t>(v_anchor);
    return p;
}

// A NaN fails the first comparison and comes out as lo, so the result always lies within the
// range. std::clamp would hand the NaN on to the integer casts and sizes that callers derive from
// it.
float clamp(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// The App's push of the side elements for the game area's width.
float standard_push() { return settings::wide_push(game_area::g_width); }

// The format must take exactly one long long. The widest 64-bit value needs 20 characters with its
// sign, so the formats used here, with widths up to six, fit the buffer.
std::string number(const char* format, long long a) {
    char text[32];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Untextured triangles blended by their vertex alphas.
void blended_geometry(SDL_Renderer* renderer, const SDL_Vertex* vertices, int count) {
    // Geometry without a texture takes its blend mode from the renderer's draw state, so the mode
    // is switched to blending for this one call and then put back. If the query fails, before
    // keeps its initial value and the renderer is left without blending.
    SDL_BlendMode before = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &before);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, nullptr, vertices, count, nullptr, 0);
    SDL_SetRenderDrawBlendMode(renderer, before);
}

// Everything draw changes of the process-wide state, put back when it leaves.
struct StateScope {
    // Each member reads the current value as the scope is built, so the scope has to exist before
    // the first change. The destructor then runs on whichever path leaves draw, which lets the
    // halves and panels return early without undoing lift, push or frame.
    hud::Shrink shrink = hud::shrink();
    float lift = hud::canvas_lift();
    hud::Push push = hud::canvas_push();
    std::optional<race::DisplayFrame> frame = hud::hud_frame();
    float wide = race::wide_push();
    float half = race::half_extra();
    float right = race::touch_shift(true);
    float left = race::touch_shift(false);
    ~StateScope() {
        hud::set_shrink(shrink);
        hud::set_canvas_lift(lift);
        hud::set_canvas_push(push);
        hud::set_hud_frame(frame);
        race::set_wide_push(wide);
        race::set_half_extra(half);
        // The right value goes back negated because set_touch_shift takes both shifts as positive
        // distances, as avoid_touches passes them, while touch_shift(true) is treated here as
        // already carrying the sign of a move to the left.
        race::set_touch_shift(-right, left);
    }
};

} // namespace

// The drawing of one call, over the HUD's primitives.
struct RaceHud::Painter {
    RaceHud& hud;
    Impl& m;
    // Held by reference, so the state must outlive the painter. Changes made to it after
    // construction are seen by later calls, which draw_monitor_tires relies on when it switches
    // its copy from tyres to fuel.
    const HudState& s;
    hud::CanvasScale c = hud::canvas_scale(game_area::g_width);
    // Mode 1 stacks the halves and mode 2 puts them side by side. Other values count as a single
    // full view, so neither of the two flags below can be set while this one is false.
    bool split = s.split_mode == 1 || s.split_mode == 2;
    bool stacked = s.split_mode == 1;
    bool side_by_side = s.split_mode == 2;
    // Any nonzero value means the second player, which keeps the lamp memory index at 0 or 1.
    int player = s.split_player != 0 ? 1 : 0;

    // Null means that no layout is chosen or that the layout has no such element. Callers treat
    // this as an element that is not shown, or fall back to a fixed position, so a layout can drop
    // parts without code changes.
    const DisplayPlace* find(std::uint32_t id) const { return m.layout ? m.layout->find(id) : nullptr; }

    DisplayRect rect_of(const DisplayPlace& p, const Picture& pic) const {
        return race::place_rect(p, static_cast<float>(pic.width), static_cast<float>(pic.height), true);
    }

    // A picture at its place, its own size where the place has none.
    DisplayRect picture_at(const std::string& name, const DisplayPlace& p, std::uint32_t colour, float alpha,
                           bool raw = false) {
        // The rectangle is returned even when nothing visible is drawn, because callers hang
        // further parts on it: the place digit, the tyre bars, the pedal bars and the g meter's
        // point are positioned from the result.
        const Picture& pic = hud.picture(name);
        const DisplayRect r = rect_of(p, pic);
        hud.draw_picture(pic, r, colour, alpha, 1, raw);
        return r;
    }
    void picture_at_id(const std::string& name, std::uint32_t id, float alpha) {
        if (const DisplayPlace* p = find(id)) picture_at(name, *p, kNeutral, alpha);
    }

    void text_at(const FontSpec& f, const DisplayPlace& p, int align, std::uint32_t colour, float alpha,
                 std::string_view text) {
        // Just x goes through the anchoring. The y is taken from the place as it stands, so the
        // place's vertical anchor has no effect on text and p.y is handed on as the text's own
        // reference height.
        hud.draw_text(f, race::place_x(p, true), static_cast<float>(p.y), align, colour, alpha, text);
    }

    // Measures by laying the text out with the font's spacing and scales, without drawing. The
    // result is in canvas units before any squeeze, and 0 when the font is missing.
    float text_width(const FontSpec& f, std::string_view text) const {
        if (!f.font) return 0;
        menu::TextStyle style;
        style.font = f.font;
        menu::apply_spacing(style, m.spacing_of(*f.font));
        style.scale_x = f.scale_x;
        style.scale_y = f.scale_y;
        return menu::layout_menu_text(text, style, 0, 0).width;
    }

    // A band of the whole game area in window units, as two triangles (so that the bottom
    // row is covered as a fill of canvas units is).
    void fill_window(float y, float h, float alpha) {
        SDL_Renderer* r = m.renderer;
        // The negated comparisons also turn away NaN, which an ordinary test for alpha <= 0 would
        // let through to the vertices.
        if (!r || !(alpha > 0) || !(h > 0)) return;
        const SDL_FColor black{0, 0, 0, unit_clamp(alpha)};
        const float w = game_area::g_width;
        const SDL_FPoint corners[4] = {{0, y}, {w, y}, {w, y + h}, {0, y + h}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        SDL_Vertex v[6];
        for (int i = 0; i < 6; ++i) v[i] = SDL_Vertex{corners[order[i]], black, {0, 0}};
        blended_geometry(r, v, 6);
    }

    void frame();
    void one_player();
    void split_race();
    void avoid_touches();
    void top_group();
    void words(float b);
    void message();
    // Map, gauges and overlays.
    void draw_map();
    void tires(const DisplayPlace& p);
    void fuel(const DisplayPlace& p);
    void targets();
    void tooltip(std::string_view text, float alpha);
    // Instruments.
    void gear(const DisplayRect& r);
    void suggested_gear(const DisplayRect& r);
    void dial(const DisplayRect& r, const std::string& face, float x_offset, float value, float lo, float hi,
              float start, float end, float red_start, float& previous, float alpha);
    void driver_panel();
    void chase_panel();
    void bvex(std::string_view help);
    void small_parts(bool driver);
    void bars(float x, float y);
    void bar(const std::string& name, float x, float top, float bottom, float w, std::uint32_t colour, bool flip);
};

// Falls through from the special layouts to the single one, so the result is never null. The bvex
// layout comes first but is ignored in a replay, and a special layout without places counts as
// absent. A long race that is also in bvex mode therefore gets the bvex layout when that has
// places.
const race::DisplayLayout* RaceHud::pick_layout(const HudState& s) const {
    const Impl& m = *impl_;
    if (s.bvex && !s.replay && !m.mode1_layout.places.empty()) return &m.mode1_layout;
    if (s.long_race && !m.total_layout.places.empty()) return &m.total_layout;
    return &m.single_layout;
}

void RaceHud::draw(const HudState& s, float wide_push) {
    if (!ready()) return;
    if (s.replay && !(s.opacity > 0)) return;
    // Must be built before set_wide_push below, or it would save the new push instead of the
    // caller's.
    const StateScope scope;
    race::set_wide_push(wide_push);
    Painter p{*this, *impl_, s};
    p.frame();
}

void RaceHud::Painter::frame() {
    // Cleared here because avoid_touches sets the shrinks only when a control is in the way, and
    // split halves do not call it at all. Without the reset, the panels of a later frame would
    // keep the shrink of an earlier one.
    m.left_shrink = m.right_shrink = {};
    m.layout = hud.pick_layout(s);
    if (split) {
        split_race();
        return;
    }
    avoid_touches();
    one_player();
}

void RaceHud::Painter::avoid_touches() {
    // Both boxes are taken ahead of the early return, so this happens once in each single-view
    // frame whether or not there are touch controls.
    const DisplayRect boxes[2] = {race::take_lower_box(false), race::take_lower_box(true)};
    if (s.touch_boxes.empty()) return;
    float shift[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const DisplayRect& box = boxes[side];
        if (!(box.w > 0)) continue;
        // Canvas units become window units by adding the free margins and multiplying by k. The
        // vertical margin counts twice: once for the space above the canvas and once for the lift
        // of c.vfree that one_player gives the bottom panels.
        const float wx = c.k * (c.hfree + box.x), wy = c.k * (c.vfree + c.vfree + box.y);
        const float ww = c.k * box.w, wh = c.k * box.h;
        float b = 0;
        // Each change moves the box strictly further, past one more control: at most one
        // pass a control, and one to see nothing changes.
        for (std::size_t pass = 0; pass <= s.touch_boxes.size(); ++pass) {
            bool changed = false;
            for (const HudState::Box& t : s.touch_boxes) {
                // A control that starts within the lowest 24 units of the box, or below it, is not
                // avoided.
                if (!(t.y < wy + wh - 24)) continue;
                const float mx = side == 1 ? wx - b : wx + b;
                const bool overlap = t.x < mx + ww + 4 && t.x + t.w > mx - 4 && t.y < wy + wh + 4 && t.y + t.h > wy - 4;
                if (!overlap) continue;
                // The candidate is a total shift from the box's original position, not a step from
                // the present one. For a right box with its right edge at 630 and a control
                // starting at 600, next is 630 - 596 = 34. The moved edge then lies at 596, and
                // the overlap test with its margin of 4 no longer holds.
                const float next = side == 1 ? (wx + ww) - (t.x - 4) : (t.x + t.w + 4) - wx;
                // Accepting nothing but larger finite shifts makes b grow strictly, so two
                // controls cannot push the box back and forth between them.
                if (std::isfinite(next) && next > b) {
                    b = next;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        // Touch boxes are in window units while the HUD's shift is in canvas units, hence the
        // division by k.
        shift[side] = b / c.k;
    }
    race::set_touch_shift(shift[1], shift[0]);
    // The driver view and the bvex view use the shift alone. Their panels do not read the two
    // shrinks, which stay at the defaults set in frame.
    if (s.driver_view || s.bvex) return;
    // The panel keeps its outer bottom corner and shrinks towards it, down to 0.7; what
    // still does not fit is lifted above 434.
    auto shrink_of = [](const DisplayRect& r, float edge, float room) {
        // The division relies on a nonzero width, which holds because a side whose box has no
        // width keeps a shift of 0 and is not passed here. A panel 200 wide with room for 150 is
        // scaled to 0.75. With room for 120 the wanted 0.6 is held at 0.7.
        const float scale = clamp(room / r.w, 0.7f, 1.0f);
        const float bottom = r.y + r.h;
        // The panel is raised when it still exceeds its room at the smallest scale: 200 * 0.7 =
        // 140 does not fit 120, so a bottom of 464 gives a lift of 434 - 464 = -30. The half unit
        // of tolerance keeps rounding from lifting a panel that was scaled to fit exactly.
        const float lift = bottom > 434 && r.w * scale > room + 0.5f ? 434 - bottom : 0;
        return hud::Shrink{scale, edge, bottom, lift};
    };
    if (shift[1] > 0) {
        const DisplayRect& r = boxes[1];
        // The right panel may reach inwards to 433 and the left one to 207, which mirror each
        // other on the 640-wide canvas. The band between them stays free for the g meter, which is
        // 214 wide about 320 and so spans 213 to 427.
        const float edge = r.x + r.w - shift[1];
        m.right_shrink = shrink_of(r, edge, edge - 433);
    }
    if (shift[0] > 0) {
        const DisplayRect& r = boxes[0];
        const float edge = r.x + shift[0];
        m.left_shrink = shrink_of(r, edge, 207 - edge);
    }
}

void RaceHud::Painter::one_player() {
    const float opacity = s.opacity;
    // A hidden HUD still shows its event, centre and points words at their own strength, which is
    // why words gets 1 here rather than the opacity.
    if (!(opacity > 0)) {
        words(1);
        return;
    }
    if (s.replay) {
        // The strength is rounded to one of 256 levels before it is used: 0.25 gives 63.75, then
        // 64, and an alpha of 64 / 255.
        if (s.fade_black > 0)
            fill_window(0, 360,
                        static_cast<float>(torv::saturate_round<int>(std::min(s.fade_black, 1.0f) * 255)) / 255);
        if (s.caption_alpha > 0) {
            const float a = std::min(s.caption_alpha, 1.0f) * opacity;
            hud.draw_text(hud.font("hb_24", 100, 1), 320, 220, 3, kGrey, a, s.caption_title);
            hud.draw_text(hud.font("hm_16", 100, 1), 320, 260, 3, kGrey, a, s.caption_info);
        }
    }
    // From here to the end of the method the lift selects the screen edge: c.vfree moves what
    // follows to the bottom of the window and -c.vfree to its top. A block that needs the other
    // edge has to switch it and put it back.
    hud::set_canvas_lift(c.vfree);
    if (s.replay) {
        if (s.logo_alpha > 0 && m.logo.texture)
            hud.draw_picture(m.logo, rect_of(place(604, 441, 0, 0, kRight, kBottom), m.logo), kNeutral,
                             opacity * unit_clamp(s.logo_alpha), 1, false);
        if (s.music_alpha > 0 && !s.music_title.empty()) {
            // A place of size 1 by 1 is resolved just for its x, so both music lines share the
            // same anchored left edge while their heights stay fixed.
            const float x = race::place_rect(place(42, 432, 0, 0, kLeft, kTop, kSide), 1, 1, true).x;
            const float a = opacity * std::min(s.music_alpha, 1.0f);
            hud.draw_text(hud.font("hm_16", 90, 1), x, 432, 0, kGrey, a, s.music_title);
            if (!s.music_artist.empty()) hud.draw_text(hud.font("hm_16", 70, 1), x, 449, 0, kGrey, a, s.music_artist);
        }
        if (s.plate_alpha > 0 && !s.plate_text.empty()) {
            // The plate belongs to the top edge although the surrounding replay parts belong to
            // the bottom one, so the lift is flipped for this block and restored at its end.
            hud::set_canvas_lift(-c.vfree);
            const DisplayPlace* found = m.single_layout.find(11196);
            const DisplayRect r =
                race::place_rect(found ? *found : place(20, 22, 132, 20, kLeft, kTop, kSide), 132, 20, true);
            hud.draw_picture(hud.picture("replay_plate"), r, kPlate, s.plate_alpha, 1, false);
            std::string_view text = s.plate_text;
            const char* font_name = "hm_16";
            // The prefix selects the symbol font and is 8 characters long including its space. It
            // is cut off so that it does not reach the text drawing along with the symbols.
            if (text.starts_with("%FGaiji ")) {
                text.remove_prefix(8);
                font_name = "Gaiji";
            }
            hud.draw_menu_text(font_name, 1, r.x + r.w / 2, r.y + 13, torv::text::HAlign::centre, kBlack, s.plate_alpha,
                               text, 0.9f * r.w, 0.8f, 0.8f);
            hud::set_canvas_lift(c.vfree);
        }
    }
    if (s.simple_pause) {
        const Mapping map;
        // The band starts at canvas height 438 and runs to the lower end of the game area at 360
        // window units, so no strip of the picture shows below the message whatever the margin is.
        const float top = map.y(438);
        fill_window(top, 360 - top, 1);
        hud.draw_menu_text("hn_14", 1, 320, 461, torv::text::HAlign::centre, kPause, 1, hud.word("SimplePauseMessage"),
                           0, 1.07f, 1);
    }
    if (s.replay && s.event_alpha > 0 && !s.event_text.empty())
        if (const DisplayPlace* p = find(6076))
            text_at(hud.font("hn_20R", 100, 0), *p, 3, kGrey, s.event_alpha, s.event_text);
    // A replay without its HUD ends here with a small logo at 0.6 of the fade, and a different
    // fade applies while a music title is set.
    if (s.replay && !s.replay_hud) {
        const Picture& logo = hud.picture("JP/vx_logo_mini");
        const float a = (s.music_title.empty() ? s.replay_fade : s.replay_fade_music) * opacity * 0.6f;
        if (logo.width > 0 && a > 0)
            hud.draw_picture(logo, rect_of(place(604, 441, 0, 0, kRight, kBottom), logo), kNeutral, a, 1, false);
        return;
    }
    if (s.replay && !(s.replay_fade > 0)) return;
    hud::set_canvas_lift(-c.vfree);
    if (s.replay) {
        // The replay sign gives way to the name plate drawn above, as both belong to the top edge.
        if (!(s.plate_alpha > 0))
            if (const DisplayPlace* p = m.single_layout.find(10860)) picture_at("JP/replay", *p, kNeutral, opacity);
    } else {
        draw_map();
        top_group();
    }
    hud::set_canvas_lift(c.vfree);
    // The bvex view replaces both the tooltip strip and the meter panels. It draws its own help
    // strip, so the tooltip text is handed to it, or a standard word when there is none.
    if (!s.bvex || s.replay) {
        if (!s.tooltip.empty() && !s.replay) tooltip(s.tooltip, opacity);
        if (s.show_meters) {
            if (s.driver_view)
                driver_panel();
            else
                chase_panel();
        }
    } else {
        bvex(s.tooltip.empty() ? hud.word("Tool Tip1") : s.tooltip);
    }
}

// Draws one half per call. The push moves the canvas to that half, the frame sets the area its
// anchors refer to, and both stay in force until StateScope restores them. Map and top group come
// first, since they may need a wider push than the meter panel.
void RaceHud::Painter::split_race() {
    if (!hud.split_ready() || (s.replay && !s.replay_hud)) return;
    if (stacked) {
        hud::set_canvas_push({0, player ? 240.0f : 10.0f});
        hud::set_hud_frame(race::stacked_frame(player, c.hfree));
    } else {
        hud::set_canvas_push({player ? 320 + c.hfree : 0.0f, 0});
        hud::set_hud_frame(race::side_by_side_frame(c.hfree));
    }
    // Converts the game area's width to canvas units, 480 / 360 = 1.3333 per window unit, and
    // takes the free space on one side. A width of 640 gives 853.33 and a margin of 106.667, just
    // under the limit, so half stays false. A width of 840 gives 1120 and a margin of 240, so it
    // becomes true.
    const float raw_free = (game_area::g_width * 1.3333334f - 640.0f) / 2.0f;
    const bool half = side_by_side && raw_free > 106.67667f;
    // Undoes the wide-screen adjustment made for the map and the top group. It has to run before
    // chase_panel, which computes its side-by-side positions from standard_push() itself.
    auto put_back = [&] {
        race::set_wide_push(standard_push());
        race::set_half_extra(0);
    };
    if (half) {
        race::set_wide_push(96);
        race::set_half_extra(c.hfree - 106.666664f);
    }
    m.layout = &m.split_layouts[stacked ? 0 : 1];
    if (!(s.opacity > 0)) {
        // With b at 0 the event and points lines vanish with the HUD, unlike in the single view.
        // The centre text does not depend on b and is still drawn.
        words(s.opacity);
        if (half) put_back();
        return;
    }
    if (s.replay)
        if (const DisplayPlace* p = find(10860)) picture_at("JP/replay", *p, kNeutral, s.opacity);
    const float lift = hud::canvas_lift();
    // The upper half's top group goes to the window's top edge, and the lower half's meters go to
    // the bottom edge further down. The inner edges, where the halves meet, keep the caller's
    // lift.
    if (stacked && player == 0) hud::set_canvas_lift(-c.vfree);
    draw_map();
    top_group();
    hud::set_canvas_lift(stacked && player == 1 ? c.vfree : lift);
    if (half) put_back();
    if (s.show_meters) chase_panel();
}

void RaceHud::Painter::top_group() {
    const float a = s.opacity;
    if (s.show_place && !s.license) {
        picture_at_id("JP/position", 5736, a);
        if (const DisplayPlace* p = find(5016)) {
            const DisplayRect r = picture_at("position_base", *p, kNeutral, a);
            // A single digit is drawn, so the place is held within 0 to 9 and a tenth place would
            // show as 9. The digit 1 is also nudged 4 units to the right.
            const int digit = std::clamp(s.place, 0, 9);
            hud.draw_text(hud.font("FC_26", 100, 0), r.x + r.w / 2 - 1 + (s.place == 1 ? 4 : 0), r.y + r.h - 19, 15,
                          kGrey, a, std::string(1, static_cast<char>('0' + digit)));
        }
    }
    if (s.show_lap && !s.hide_lap) {
        picture_at_id("JP/lap", 5764, a);
        if (const DisplayPlace* p = find(4864)) {
            const long long lap = std::clamp(s.lap, 0, 999);
            const std::string text =
                s.laps >= 1 ? number("%lld", lap) + "/" + number("%lld", s.laps) : number("%lld", lap);
            const FontSpec f = hud.font("FC_26", 80, 0);
            const float width = text_width(f, text);
            // A text wider than its place is compressed horizontally rather than cut: a place 60
            // wide and a text 80 wide give 0.75. A place without a width sets no limit, which also
            // keeps the factor from becoming 0.
            const float squeeze = p->width > 0 && static_cast<float>(p->width) < width ? p->width / width : 1.0f;
            const DisplayRect r = race::place_rect(*p, width, 0, true);
            hud.draw_text(f, r.x, static_cast<float>(p->y), 0, kGrey, a, text, squeeze);
        }
    }
    if (s.show_times) {
        const FontSpec f = hud.font("hn_20R", 100, 0);
        if (const DisplayPlace* found = find(5624)) {
            DisplayPlace p = *found;
            // Keeps the horizontal anchor in the two low bits and replaces the remaining flags, so
            // in a stacked half the lap time hangs on the right side of the screen whatever the
            // layout says.
            if (stacked) p.flags = static_cast<std::uint8_t>((p.flags & 3) | kRightSide);
            const bool right = (p.flags & 3) == kRight;
            // The result of draw_text is used as the left edge of the drawn time. The icon ends 8
            // units before it and so follows the text as its width changes, with its lower edge 7
            // units below the place's y.
            const float left = hud.draw_text(f, race::place_x(p, true), static_cast<float>(p.y), right ? 0x102 : 0x103,
                                             kGrey, a, race::format_lap_time(s.lap_ms));
            const Picture& icon = hud.picture("VX4_meter_texture_laptime");
            hud.draw_picture(icon,
                             {left - 8 - icon.width, static_cast<float>(p.y) + 7 - icon.height,
                              static_cast<float>(icon.width), static_cast<float>(icon.height)},
                             kNeutral, a, 1, false);
        }
        // Compared by address, so split halves, which have layouts of their own, do not count as
        // total. In the total layout the row labelled best time elsewhere becomes the total time,
        // and the last-time row takes the best-time label.
        const bool total = m.layout == &m.total_layout;
        picture_at_id(total || s.bvex ? "JP/total_time" : "JP/best_time", 5792, a);
        if (s.total_ms >= 0)
            if (const DisplayPlace* p = find(5176))
                text_at(f, *p, 0x103, kGrey, a, race::format_total_time(s.total_ms));
        if (const DisplayPlace* p = find(5288)) text_at(f, *p, 0x103, kGrey, a, race::format_lap_time(s.best_lap_ms));
        // The medal targets replace the last-lap row. The race place is left out as well, by the
        // test at the head of this method.
        if (s.license) {
            targets();
        } else {
            picture_at_id(total ? "JP/best_time" : "JP/last_time", 5820, a);
            if (const DisplayPlace* p = find(5512))
                text_at(f, *p, 0x103, kGrey, a, race::format_lap_time(s.last_lap_ms));
        }
    }
    // The words are drawn without the top group's lift, so they keep their height on the canvas
    // instead of moving to the window's edge. The lift is put back for the refuelling gauge and
    // for message, which saves it again.
    const float lift = hud::canvas_lift();
    hud::set_canvas_lift(0);
    words(split ? s.opacity : 1);
    hud::set_canvas_lift(lift);
    if (s.refuelling && s.refuel_tank > 0) {
        hud.draw_picture(hud.picture("refuel_bg"), {192, 45, 256, 26}, kNeutral, a, 1, false);
        // The enclosing test for a positive tank protects this division. With 30 of 60 in the tank
        // the share is 0.5 and the bar is 77.5 wide out of 155.
        const float share = unit_clamp(s.refuel_fuel / s.refuel_tank);
        if (share > 0) hud.draw_picture(hud.picture("refuel_bar"), {207, 45, 155 * share, 26}, kOrange, a, 1, true);
        hud.draw_picture(hud.picture("refuel_scale"), {206, 52, 157, 12}, kNeutral, a, 1, false);
        const std::string text = number("%lld", torv::saturate_round<long long>(s.refuel_fuel)) + "/" +
                                 number("%lld", torv::saturate_round<long long>(s.refuel_tank));
        hud.draw_text(hud.font("hn_20R", 100, 0), 433, 63, 2, kOrange, a, text);
    }
    message();
}

void RaceHud::Painter::message() {
    if (s.message.empty() || !(s.message_alpha > 0)) return;
    const FontSpec f = hud.font("hn_20R", 100, 0);
    const std::uint32_t colour = s.message_warning ? kRed : kGrey;
    const float a = s.opacity * s.message_alpha;
    const float lift = hud::canvas_lift();
    // The message sits at the bottom edge, except in the upper stacked half, whose lower edge is
    // the middle of the screen and must not move with the margin.
    if (!(stacked && player == 0)) hud::set_canvas_lift(c.vfree);
    if (stacked) {
        // The frame may be empty, so the previous value is kept as an optional and put back
        // exactly. Just the copy gets the vertical shift of 240, and without the restore
        // everything drawn later in this half would move with it.
        const auto frame = hud::hud_frame();
        race::DisplayFrame shifted = frame.value_or(race::stacked_frame(player, c.hfree));
        shifted.y_shift = 240;
        hud::set_hud_frame(shifted);
        hud.draw_text(f, 320, 190, 3, colour, a, s.message);
        hud::set_hud_frame(frame);
    } else if (side_by_side) {
        hud.draw_text(f, 203 - standard_push(), 380, 3, colour, a, s.message);
    } else {
        hud.draw_text(f, 320, s.driver_view ? 348.0f : 430.0f, 3, colour, a, s.message);
    }
    hud::set_canvas_lift(lift);
}

// The factor b scales the event and points lines, so callers decide whether these fade with the
// HUD. The centre text follows its own alpha alone. Points fall back to fixed positions when the
// layout lacks them, while event and centre text are then left out.
void RaceHud::Painter::words(float b) {
    const FontSpec f = hud.font("hn_20R", 100, 0);
    if (const DisplayPlace* p = find(6076)) {
        const float x = race::place_x(*p, true), y = static_cast<float>(p->y);
        hud.draw_text(f, x, y, 3, kGrey, b * s.event_alpha, s.event_text);
        if (!s.event_detail.empty() && s.event_detail_alpha > 0) {
            const std::uint32_t colour = s.detail_blue ? kLightBlue : split ? kRed : kRedOne;
            hud.draw_text(f, x + 32, y + 25, 3, colour, b * s.event_detail_alpha, s.event_detail);
        }
    }
    if (const DisplayPlace* p = find(9516))
        text_at(hud.font("FC_48", split ? 75.0f : 100.0f, 0), *p, 3, kGrey, s.center_alpha, s.center_text);
    if (s.points_alpha > 0) {
        const FontSpec title = hud.font("hb_24", 100, 1), text = hud.font("hb_24", 130, 1);
        if (const DisplayPlace* p = find(9852))
            text_at(title, *p, 3, kGrey, b * s.points_alpha, s.points_title);
        else
            hud.draw_text(title, 320, 264, 3, kGrey, b * s.points_alpha, s.points_title);
        if (const DisplayPlace* p = find(10188))
            text_at(text, *p, 3, kPointsOrange, b * s.points_alpha, s.points_text);
        else
            hud.draw_text(text, 320, 304, 3, kPointsOrange, b * s.points_alpha, s.points_text);
    }
}

// Gives callers the spot where words puts the event line, using the same element and anchoring. It
// fails for split views and for layouts without the element, and x and y are then left untouched.
bool RaceHud::event_line_at(const HudState& s, float& x, float& y) const {
    if (s.split_mode == 1 || s.split_mode == 2) return false;
    const DisplayPlace* p = pick_layout(s)->find(6076);
    if (!p) return false;
    x = race::place_x(*p, true);
    y = static_cast<float>(p->y);
    return true;
}

// ---- Map, gauges and overlays.

void RaceHud::Painter::draw_map() {
    // Drawing order matters here: a black mark under the outline when there are no colours, then
    // the outline, then the rivals, and the first point last so that it stays on top. Point 0 is
    // therefore the highlighted car, and the list has to keep it in front.
    const DisplayPlace* p = find(4360);
    if (!p || !m.course_map_texture || !s.show_map) return;
    const float e = split ? 0.75f : 1.0f;
    const float mw = static_cast<float>(m.course_map.picture.width),
                mh = static_cast<float>(m.course_map.picture.height);
    const DisplayRect r = race::place_rect(*p, e * mw, e * mh, true);
    auto mark = [&](const HudState::MapPoint& point, const std::string& name, std::uint32_t colour, float alpha) {
        float mx = 0, my = 0;
        // The course map turns world x and z into picture pixels. Those are scaled by the same e
        // as the outline, so the marks stay on the track in the smaller split map.
        m.course_map.map(point.x, point.z, mx, my);
        const Picture& pic = hud.picture(name);
        const float w = e * pic.width, h = e * pic.height;
        const float x = r.x + e * mx, y = r.y + e * my;
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        hud.draw_picture(pic, {x - w / 2, y - h / 2, w, h}, colour, alpha, 1, false);
    };
    // Colours are used when there is exactly one for each point. With differing counts the plain
    // marks are drawn instead, so index cannot read past the colour list.
    const bool coloured = !s.map_points.empty() && s.map_colors.size() == s.map_points.size();
    // The value is made signed and limited to 0 to 5, since it becomes part of a picture name. A 9
    // uses carptr_5, and a value that is negative after the cast uses carptr_0.
    auto index = [&](std::size_t i) {
        return "carptr_" + std::to_string(std::clamp(static_cast<std::int32_t>(s.map_colors[i]), 0, 5));
    };
    if (!coloured && !s.map_points.empty()) mark(s.map_points[0], "point_target", kBlack, s.opacity);
    const Picture outline{m.course_map_texture, static_cast<std::int32_t>(mw), static_cast<std::int32_t>(mh)};
    hud.draw_picture(outline, r, 0x80ffffff, unit_clamp(s.opacity), 1, true);
    for (std::size_t i = 1; i < s.map_points.size(); ++i)
        mark(s.map_points[i], coloured ? index(i) : "point_rival", kNeutral, s.opacity);
    if (s.map_points.empty()) return;
    if (coloured) {
        mark(s.map_points[0], index(0), kOrange, s.opacity);
    } else {
        // The mark pulses twice a second: it rises for 0.1 s, holds until 0.25 s and then falls.
        // At t = 0.05 v is 0.5 and the alpha factor 0.3 + 0.35 = 0.65, and at t = 0.4 v is again
        // 0.5. The base of 0.3 keeps the mark visible at its weakest.
        const float t = static_cast<float>(std::fmod(s.clock_s, 0.5));
        const float v = t < 0.25f ? std::min(t / 0.1f, 1.0f) : std::max(1 - (t - 0.25f) / 0.3f, 0.0f);
        mark(s.map_points[0], "point_target", kNeutral, (0.3f + 0.7f * v) * s.opacity);
    }
}

void RaceHud::Painter::tires(const DisplayPlace& p) {
    if (!s.show_tires) return;
    const DisplayRect r = picture_at("tire_wear", p, kTyre, s.opacity, true);
    if (!(r.w > 0 && r.h > 0)) return;
    // The wheel positions are given on a 40 by 68 grid and scaled to the rectangle drawn, so the
    // coloured bars follow the picture when its size differs. At a width of 20 each bar is 3 wide
    // instead of 6.
    const float ux = r.w / 40, uy = r.h / 68;
    const float at[4][2] = {{4, 8}, {30, 8}, {4, 50}, {30, 50}};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t colour = s.tire_colors[i];
        hud.fill({r.x + at[i][0] * ux, r.y + at[i][1] * uy, 6 * ux, 11 * uy}, colour & 0xFF, (colour >> 8) & 0xFF,
                 (colour >> 16) & 0xFF, s.opacity);
    }
}

void RaceHud::Painter::fuel(const DisplayPlace& p) {
    if (!s.show_fuel) return;
    picture_at("fuel_b0", p, kNeutral, s.opacity);
    // The gauge moves in tenths. The visible share is 15 units plus 5.2 a step out of 86, with 4
    // more from step 6 on: step 0 shows 15 / 86, step 5 shows 41 / 86 and step 10 shows 71 / 86.
    // The bars method uses the same step sizes for its upright gauge.
    const int n = torv::saturate_round<int>(unit_clamp(s.fuel_share) * 10);
    const float share = (5.2f * n + 15 + (n >= 6 ? 4 : 0)) / 86;
    const Picture& pic = hud.picture("fuel_b1");
    hud.draw_picture(pic, rect_of(p, pic), kLightBlue, s.opacity, share, true);
}

void RaceHud::Painter::targets() {
    const std::int64_t times[3] = {s.gold_ms, s.silver_ms, s.bronze_ms};
    const char* marks[3] = {"mark_1st", "mark_2nd", "mark_3rd"};
    const FontSpec f = hud.font("hn_20R", 100, 0);
    for (int i = 0; i < 3; ++i) {
        // A target that is not set leaves its row empty. The row depends on the index, so gold
        // stays at 100, silver at 128 and bronze at 156.
        if (times[i] <= 0) continue;
        const Picture& pic = hud.picture(marks[i]);
        const float y = 100.0f + 28 * i;
        hud.draw_picture(pic,
                         {485 - pic.width / 2.0f, y - pic.height / 2.0f, static_cast<float>(pic.width),
                          static_cast<float>(pic.height)},
                         kNeutral, s.opacity, 1, false);
        hud.draw_text(f, 608, y + 8, 0x102, kGrey, s.opacity, race::format_lap_time(times[i]));
    }
}

void RaceHud::Painter::tooltip(std::string_view text, float alpha) {
    // Widened by the free margin on both sides so that the strip covers the full width of the
    // window and not just the 640 units of the canvas.
    hud.fill({-c.hfree, 438, 640 + 2 * c.hfree, 42}, 0, 0, 0, alpha);
    hud.draw_menu_text("hm_16", 1, 320, 460, torv::text::HAlign::centre, kGrey, alpha, text, 600, 1, 1);
}

// Usable outside draw: no StateScope is made, and the targets are drawn under whatever lift, push
// and frame are set at the time of the call.
void RaceHud::draw_license_targets(const HudState& s) {
    if (!ready() || !(s.opacity > 0)) return;
    impl_->layout = &impl_->single_layout;
    Painter p{*this, *impl_, s};
    p.targets();
}

void RaceHud::draw_monitor_tires(float x, float y, float alpha, const HudState& s) {
    if (!ready() || !(alpha > 0)) return;
    // A copy is changed instead of the caller's state, because tires and fuel read their switches,
    // colours and opacity from the state the painter refers to. Without tyre data the four bars
    // are drawn black rather than left out.
    HudState copy = s;
    copy.opacity = alpha;
    copy.show_tires = true;
    if (!s.show_tires) std::fill(std::begin(copy.tire_colors), std::end(copy.tire_colors), 0u);
    Painter p{*this, *impl_, copy};
    // Truncated, and kept where the place arithmetic cannot overflow.
    const int ix = std::clamp(torv::saturate_cast<int>(x), -1000000, 1000000);
    const int iy = std::clamp(torv::saturate_cast<int>(y), -1000000, 1000000);
    p.tires(place(ix + 12, iy + 10, 40, 68, kLeft, kTop));
    // The painter refers to this copy, so the changes take effect for the fuel call alone, after
    // the tyres have been drawn. Missing fuel data shows as an empty gauge at a quarter of the
    // opacity.
    copy.show_fuel = true;
    if (!s.show_fuel) {
        copy.opacity *= 0.25f;
        copy.fuel_share = 0;
    }
    p.fuel(place(ix + 60, iy + 44, 86, 11, kLeft, kTop));
}

// Works directly in the renderer's coordinates, without the canvas mapping, lift or push. The
// point x, y is the map's upper left corner, and scale applies to the outline, the marks' offsets
// and the marks' sizes alike.
void RaceHud::draw_map_on_screen(float x, float y, float scale, std::span<const Mark> marks, float alpha) {
    Impl& m = *impl_;
    if (!(alpha > 0) || !m.course_map_texture) return;
    const std::uint8_t a = torv::saturate_cast<std::uint8_t>(unit_clamp(alpha) * 255);
    auto put = [&](SDL_Texture* texture, const SDL_FRect& to) {
        if (!texture || !hud_detail::drawable(to)) return;
        // The mark pictures are shared with the HUD, whose drawing may have left a tint on them,
        // so the colour is reset on each use.
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, a);
        SDL_RenderTexture(m.renderer, texture, nullptr, &to);
    };
    put(m.course_map_texture, {x, y, m.course_map.picture.width * scale, m.course_map.picture.height * scale});
    for (const Mark& mark : marks) {
        float mx = 0, my = 0;
        m.course_map.map(mark.x, mark.z, mx, my);
        const Picture& pic = picture(mark.rival ? "point_rival" : "point_target");
        const float w = pic.width * scale, h = pic.height * scale;
        put(pic.texture, {x + scale * mx - w / 2, y + scale * my - h / 2, w, h});
    }
}

void RaceHud::draw_map_box(float x, float y, float size, std::span<const Letter> letters, int highlight) {
    Impl& m = *impl_;
    const float mw = static_cast<float>(m.course_map.picture.width),
                mh = static_cast<float>(m.course_map.picture.height);
    if (!m.course_map_texture || mw == 0 || mh == 0) return;
    // The longer side is fitted to size and the map is centred on x, y. A map of 200 by 100 with
    // size 50 gets a scale of 0.25 and covers 50 by 25.
    const float s = size / std::max(mw, mh);
    const float left = x - s * mw / 2, top = y - s * mh / 2;
    const Picture outline{m.course_map_texture, static_cast<std::int32_t>(mw), static_cast<std::int32_t>(mh)};
    draw_picture(outline, {left, top, s * mw, s * mh}, 0x80ffffff, 1, 1, true);
    const FontSpec f = font("hn_20R", 100, 1);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        float mx = 0, my = 0;
        m.course_map.map(letters[i].x, letters[i].z, mx, my);
        // The comparison is made in signed 64 bits, so a negative highlight such as -1 matches no
        // letter instead of turning into a large index.
        const std::uint32_t colour = static_cast<std::int64_t>(i) == highlight ? kHighlight : kWhite;
        draw_text(f, left + s * mx, top + s * my, 15, colour, 1, std::string(1, letters[i].letter));
    }
}

void RaceHud::draw_chip(float x, float y, float w, float h, const std::array<std::uint32_t, 4>& colours) {
    // Bit 0x01000000 marks a colour as in use. The bands below take the first n entries, so the
    // used colours have to stand at the front of the array.
    const int n = static_cast<int>(
        std::count_if(colours.begin(), colours.end(), [](std::uint32_t c) { return (c & 0x01000000) != 0; }));
    if (n == 0) return;
    // Row n - 1 holds the lower limits of n bands as shares of the height. The first of several
    // colours gets half, and the last two get equal parts. With a height of 16, three colours take
    // 8, 4 and 4.
    static constexpr float kEnds[4][4] = {{1}, {0.5f, 1}, {0.5f, 0.75f, 1}, {0.5f, 0.75f, 0.875f, 1}};
    const bool from_bottom = (colours[0] & 0x08000000) != 0;
    float start = 0;
    for (int i = 0; i < n; ++i) {
        const float end = kEnds[n - 1][i];
        // Measured from the bottom, a band's top edge lies at its end share: with a height of 16
        // and two colours, the first covers y + 8 to y + 16. The direction and the overlay picture
        // are both decided by flags of the first colour alone.
        const float top = from_bottom ? y + h - h * end : y + h * start;
        const std::uint32_t c = colours[i];
        fill({x, top, w, h * (end - start)}, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 1);
        start = end;
    }
    draw_picture(picture((colours[0] & 0x02000000) ? "chip_metalic" : "chip_solid"), {x, y, w, h}, kNeutral, 1, 1,
                 false);
}

void RaceHud::draw_box(float x, float y, float w, float h, std::uint32_t colour, float alpha) {
    // The colour's top byte counts 128 as full strength and anything above it is capped, so 0x80
    // and 0xff give the same alpha.
    fill({x, y, w, h}, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF,
         std::min(static_cast<float>(colour >> 24) / 128, 1.0f) * alpha);
}

void RaceHud::draw_strip(std::string_view text) {
    // A default state is enough, because tooltip reads just the text, the alpha and the canvas
    // scale.
    HudState none;
    Painter p{*this, *impl_, none};
    p.tooltip(text, 1);
}

// ---- Instruments.

void RaceHud::Painter::gear(const DisplayRect& r) {
    hud.draw_picture(hud.picture("gear_base"), r, kWhite, s.opacity, 1, false);
    // One character is drawn, so the cases are ordered: reverse and neutral win over the c mark,
    // which replaces the number in forward gears alone. Gears above 9 show as 9.
    char ch = 0;
    if (s.gear < 0)
        ch = 0x52;
    else if (s.gear == 0)
        ch = 0x4B;
    else if (s.gear_c_mark)
        ch = 0x43;
    else
        ch = static_cast<char>('0' + std::min(s.gear, 9));
    const float f = s.gear_flash;
    // Each channel is scaled by the flash and limited to 255 before packing, so it cannot spill
    // into its neighbour. At a flash of 1 the result is 225, 255, 255, as two factors exceed the
    // range. At 0.5 it is 112, 138, 170, so the glyph turns bluer as it dims.
    auto channel = [f](float k) {
        return static_cast<std::uint32_t>(torv::saturate_cast<std::uint8_t>(clamp(k * f, 0, 255)));
    };
    const std::uint32_t colour = channel(225) | channel(276) << 8 | channel(340.5f) << 16 | 0x80000000u;
    hud.draw_text(hud.font("VX4meter", 100, 1), r.x + r.w / 2, r.y + r.h - 12, 15, colour,
                  s.opacity * (s.gear_engaged ? 1.0f : 0.5f), std::string(1, ch));
}

void RaceHud::Painter::suggested_gear(const DisplayRect& r) {
    // The digit is built by adding to '0', which holds for 1 to 9 alone. Values outside that range
    // mean no suggestion.
    if (s.suggested_gear < 1 || s.suggested_gear > 9) return;
    hud.draw_text(hud.font("VX4meter", 100, 1), r.x + r.w / 2, r.y + r.h / 2, 15, kRed, s.opacity,
                  std::string(1, static_cast<char>('0' + s.suggested_gear)));
}

// Paints the red band first, then the face over it, then the needle on top. The needle's angle is
// kept in previous between calls, so each dial needs a variable of its own.
void RaceHud::Painter::dial(const DisplayRect& r, const std::string& face, float x_offset, float value, float lo,
                            float hi, float start, float end, float red_start, float& previous, float alpha) {
    const Mapping map;
    const float cx = r.x + r.w / 2 + x_offset, cy = r.y + r.h / 2 + 15;
    // Angles are in degrees from the right-hand side and grow clockwise, because y runs downwards.
    // The point is computed on the canvas and then mapped, so the geometry agrees with the face
    // picture.
    auto point = [&](float degrees, float radius, SDL_FColor colour) {
        const float rad = degrees * 3.14159265f / 180;
        return SDL_Vertex{{map.x(cx + radius * std::cos(rad)), map.y(cy + radius * std::sin(rad))}, colour, {0, 0}};
    };
    // A dial without a red zone passes a start beyond its scale, as driver_panel does with 1e30
    // for the speed.
    if (hi > red_start) {
        const float a0 = race::needle_angle(std::max(red_start, lo), lo, hi, start, end), a1 = end + 90;
        const float steps = std::round((a1 - a0) / 10);
        // Tested before the cast, since converting a non-finite float to int is undefined. One
        // segment is used for about 10 degrees: from 300 to 394 degrees, 9.4 rounds to 9. The
        // limits of 2 and 72 bound the vertex count.
        if (std::isfinite(a0) && std::isfinite(steps)) {
            const int n = static_cast<int>(clamp(steps, 2, 72));
            const SDL_FColor red{0.6f, 0, 0, unit_clamp(2 * alpha / 3)};
            std::vector<SDL_Vertex> v;
            for (int i = 0; i < n; ++i) {
                const float a = a0 + (a1 - a0) * i / n, b = a0 + (a1 - a0) * (i + 1) / n;
                // Two triangles per segment fill the ring between the radii 40.998 and 59.652.
                v.insert(v.end(), {point(a, 40.998f, red), point(a, 59.652f, red), point(b, 59.652f, red),
                                   point(a, 40.998f, red), point(b, 59.652f, red), point(b, 40.998f, red)});
            }
            blended_geometry(m.renderer, v.data(), static_cast<int>(v.size()));
        }
    }
    hud.draw_picture(hud.picture(face), r, kDialFace, alpha, 1, false);
    const float a = race::needle_angle(value, lo, hi, start, end);
    if (!std::isfinite(a)) return;
    // On the first frame, or after a non-finite angle, the needle starts where it is, so no smear
    // is drawn from a meaningless old position.
    if (!m.angles_valid || !std::isfinite(previous)) previous = a;
    const float ghost = unit_clamp(0.3f * alpha);
    const SDL_FColor middle{200.0f / 255, 0, 0, ghost}, edge{64.0f / 255, 0, 0, ghost};
    SDL_Vertex v[60];
    // Five faint needles are spread from the previous angle to the present one, which gives motion
    // blur: from 100 to 110 degrees they lie at 102, 104, 106, 108 and 110. When the needle rests
    // they coincide, and five layers of 0.3 cover 1 - 0.7^5, about 83 percent, at full alpha.
    for (int i = 1; i <= 5; ++i) {
        const float angle = (previous + (a - previous) * static_cast<float>(i) / 5) * 3.14159265f / 180;
        const float dx = std::cos(angle), dy = std::sin(angle), nx = -dy, ny = dx;
        auto at = [&](float along, float across, SDL_FColor colour) {
            return SDL_Vertex{
                {map.x(cx + dx * along + nx * across), map.y(cy + dy * along + ny * across)}, colour, {0, 0}};
        };
        // The needle reaches 18.582 units behind the pivot and 57.678 ahead, and is wider at the
        // tail. The middle line is brighter than the edges, so the vertex colours shade it across
        // its width.
        const SDL_Vertex tail = at(-18.582f, 0, middle), tip = at(57.678f, 0, middle);
        const SDL_Vertex tail_l = at(-18.582f, -1.3536f, edge), tip_l = at(57.678f, -0.7728f, edge);
        const SDL_Vertex tail_r = at(-18.582f, 1.3536f, edge), tip_r = at(57.678f, 0.7728f, edge);
        // Four triangles fan out from the tail. Their 12 vertices for each of the five needles
        // account for the array of 60.
        const SDL_Vertex quad[12] = {tail, tail_l, tip_l, tail, tip_l, tip, tail, tip, tip_r, tail, tip_r, tail_r};
        std::copy(std::begin(quad), std::end(quad), v + (i - 1) * 12);
    }
    blended_geometry(m.renderer, v, 60);
    previous = a;
}

void RaceHud::Painter::driver_panel() {
    const float a = s.opacity;
    picture_at("panel_base", place(320, 452, 336, 102, kCentre, kBottom), kNeutral, a);
    // The speed is in metres per second, and the factor turns it into miles or kilometres per
    // hour.
    const float factor = m.mph ? 2.2369363f : 3.6f;
    // Picks the scale's end in steps of 80 km/h or 50 mph, since 22.2222 m/s is 80 km/h. A top
    // speed of 60 m/s gives 66 / 22.2222 = 2.97, cut to 2, and so three steps: 240 km/h or 150
    // mph. Slow cars get two steps and fast ones at most four.
    const int e = torv::saturate_cast<int>(s.top_speed * 1.1f / 22.2222f);
    const float top = (m.mph ? 50.0f : 80.0f) * (e < 1 ? 2 : e <= 2 ? e + 1 : 4);
    if (const race::DialFace* face = race::pick_face(m.speed_faces, top))
        dial(race::place_rect(place(152, 352, 130, 100, kLeft, kTop), 130, 100, true), face->picture, 1,
             std::fabs(s.speed) * factor, face->scale_min, face->scale_max, 56, 276, 1e30f, m.speed_angle, a);
    if (const race::DialFace* face = race::pick_face(m.rev_faces, race::rev_dial_maximum(s.max_rpm)))
        dial(race::place_rect(place(488, 352, 130, 100, kRight, kTop), 130, 100, true), face->picture, -1, s.rpm,
             face->scale_min, face->scale_max, 84, 304, s.redline_rpm, m.rev_angle, a);
    // Set after both dials. Setting it between them would make the second dial draw its first
    // needle from an angle that was not yet stored.
    m.angles_valid = true;
    gear(race::place_rect(place(320, 388, 24, 26, kCentre, kBottom), 24, 26, true));
    suggested_gear(race::place_rect(place(320, 341, 44, 34, kCentre, kMiddle), 44, 34, true));
    const FontSpec meter = hud.font("VX4meter", 100, 1);
    // The anchor lies half the width of three zeros to the right of 318, where a three-digit block
    // centred on 318 would end. This keeps the reading in place as its digits change.
    hud.draw_text(meter, 318 + text_width(meter, "000") / 2, 411, 2, kLightBlue, a,
                  number("%3lld", torv::saturate_round<long long>(std::fabs(s.speed) * factor)));
    picture_at(m.mph ? "mph" : "kmph", place(320, 428, 28, 9, kCentre, kBottom), kNeutral, a);
    small_parts(true);
    bars(152, 352);
}

void RaceHud::Painter::bar(const std::string& name, float x, float top, float bottom, float w, std::uint32_t colour,
                           bool flip) {
    // Shows the lowest h rows of the picture at their own height, so a growing bar uncovers the
    // picture from below instead of stretching it. For a picture 64 high and a bar of 29, the
    // source starts at row 35.
    const Picture& pic = hud.picture(name);
    const float h = bottom - top;
    if (!pic.texture || !(h > 0) || !(w > 0)) return;
    const std::uint32_t c = race::gs_color(colour, s.opacity);
    SDL_SetTextureColorMod(pic.texture, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(pic.texture, c >> 24);
    const SDL_FRect source{0, pic.height - h, static_cast<float>(pic.width), h};
    const Mapping map;
    const SDL_FRect target = map.rect(x, top, w, h);
    if (!hud_detail::drawable(target)) return;
    SDL_RenderTextureRotated(m.renderer, pic.texture, &source, &target, 0, nullptr,
                             flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

void RaceHud::Painter::bars(float x, float y) {
    // The common foot of both pedal bars, 79.5 units below y. Half brake puts the top 29 units
    // higher. The throttle uses the same picture mirrored.
    const float g = y + 23 - 1.5f + 58;
    bar("pedal_bar", x + 121, g - 58 * unit_clamp(s.brake), g, 20, kBrake, false);
    bar("pedal_bar", x + 195, g - 58 * unit_clamp(s.throttle), g, 20, kLightBlue, true);
    if (!s.show_fuel) return;
    hud.draw_picture(hud.picture("fuel_a0"), {x - 22, y + 19, 38, 64}, kNeutral, s.opacity, 1, false);
    // The gauge rises in tenths with the same 5.2 and 4 as in fuel. One step is 9.2 high and ten
    // steps are 60 high. At 0 no bar is drawn, and below three steps it turns red.
    const int n = torv::saturate_round<int>(unit_clamp(s.fuel_share) * 10);
    if (n >= 1)
        bar("fuel_a1", x - 22, y + 19 + 60 - 5.2f * n - (n >= 6 ? 4 : 0), y + 19 + 64, 38, n < 3 ? kRed : kLightBlue,
            false);
}

// Draws the warning lamps, the timing lamp and the g meter for both views. The driver view then
// adds the odometer and leaves, as bars draws its pedals and fuel, while the chase view goes on to
// pedals, tyres and fuel.
void RaceHud::Painter::small_parts(bool driver) {
    const float a = s.opacity;
    // In the side-by-side view the push is subtracted by hand from the coordinates, and the places
    // carry no side flag that would ask for it. In the full and stacked views the side flags do
    // this instead.
    const int q = torv::saturate_round<int>(standard_push());
    const int base = driver ? 452 : stacked ? 224 : 464;
    const int right_edge = side_by_side ? 426 - q : 640;
    const int centre = driver ? 320 : side_by_side ? 213 - q : 320;
    DisplayPlace lamps[3];
    if (driver) {
        lamps[0] = place(121, 452, 24, 24, kRight, kMiddle);
        lamps[1] = place(154, 452, 24, 24, kRight, kMiddle);
        lamps[2] = place(486, 452, 24, 24, kLeft, kMiddle);
    } else {
        for (int i = 0; i < 3; ++i)
            lamps[i] = side_by_side ? place(92 + 28 * i - q, base, 24, 24, kCentre, kBottom)
                                    : place(119 + 28 * i, base, 24, 24, kCentre, kBottom, kSide);
    }
    static const char* const kNames[3] = {"sign_asm", "sign_brake", "sign_oil"};
    static constexpr std::uint32_t kTints[3] = {kLightBlue, kRed, kRed};
    const hud::Shrink before = hud::shrink();
    // The touch shrink applies to the chase view. The driver view resets it, since its lamps
    // belong to the centre panel.
    hud::set_shrink(driver ? hud::Shrink{} : m.left_shrink);
    const float t = static_cast<float>(std::fmod(s.clock_s, 0.2));
    for (int i = 0; i < 3; ++i) {
        const int state = s.signs[i];
        // States 0, 1 and 2 give dark, half and full light. State 3 blinks every 0.2 s: full for
        // 0.1 s, fading over the next 0.07 s and dark for the rest, so t = 0.135 gives 0.5.
        const float v = state == 3 ? (t < 0.1f ? 1.0f : std::max(1 - (t - 0.1f) / 0.07f, 0.0f)) : state / 2.0f;
        float& last = m.lamps[player][i];
        // A lamp that goes down is held at its former level for one more draw, which softens short
        // flickers. The memory is kept for each player and lamp, so one half does not disturb the
        // other, and a second draw of the same half would use up the held step.
        const float lit = std::max(v, last);
        last = v;
        auto channel = [lit](std::uint32_t byte) {
            return static_cast<std::uint32_t>(torv::saturate_cast<std::uint8_t>(static_cast<float>(byte) * lit));
        };
        const std::uint32_t tint = kTints[i];
        const std::uint32_t colour =
            channel(tint & 0xFF) | channel((tint >> 8) & 0xFF) << 8 | channel((tint >> 16) & 0xFF) << 16 | 0x80000000u;
        picture_at(kNames[i], lamps[i], colour, a, true);
    }
    hud::set_shrink(before);
    // Lights from 97 percent of the redline, at 7760 for a redline of 8000. Without a redline it
    // stays dark, where the comparison alone would be true even at 0 rpm.
    const bool lamp_on = s.redline_rpm > 0 && s.rpm >= 0.97f * s.redline_rpm;
    if (driver) {
        picture_at("timing_lamp", place(423, 390, 8, 8, kCentre, kMiddle), lamp_on ? kNeutral : kBlack, a);
    } else {
        hud::set_shrink(m.right_shrink);
        picture_at("timing_lamp", place(right_edge - 142, base - 28, 8, 8, kRight, kTop, side_by_side ? 0 : kRightSide),
                   lamp_on ? kNeutral : kBlack, a);
        hud::set_shrink(before);
    }
    if (!side_by_side) {
        const DisplayRect r =
            picture_at("g_meter_base", place(centre, base, 214, 24, kCentre, driver ? kMiddle : kBottom), kNeutral, a);
        const float g = clamp(s.lateral_g, -2, 2);
        // The original value is tested because clamp has already turned a NaN into -2, which would
        // put the point at the far left.
        if (r.w > 0 && std::isfinite(s.lateral_g)) {
            const Picture& point = hud.picture("g_meter_point");
            // Full deflection at 2 g is 0.9439 of half the base, so on a base 214 wide the point's
            // centre moves 101 units from the middle and stays on the picture.
            hud.draw_picture(point,
                             {r.x + r.w / 2 + (g / 2) * (r.w / 2) * 0.9439f - point.width / 2.0f,
                              r.y + r.h / 3 - point.height / 2.0f, static_cast<float>(point.width),
                              static_cast<float>(point.height)},
                             kNeutral, a, 1, false);
        }
    }
    if (driver) {
        const double unit = m.mph ? 1609.344 : 1000.0;
        // Whole miles or kilometres, capped at six digits to match the format: 1234567 m shows as
        // 001234 in kilometres.
        const long long distance =
            std::clamp<long long>(torv::saturate_cast<long long>(s.odometer_m / unit), 0, 999999);
        hud.draw_text(hud.font("VX4meter", 60, 1), 217, 407, 3, kLightBlue, a, number("%06lld", distance));
        return;
    }
    hud::set_shrink(m.left_shrink);
    const int x0 = side_by_side ? -q : 0;
    const int offsets[3] = {side_by_side ? 0 : 26, side_by_side ? 32 : 58, side_by_side ? 80 : 107};
    const int side = side_by_side ? 0 : kSide;
    const DisplayRect pedals =
        picture_at("pedals", place(x0 + offsets[0], base, 22, 66, kLeft, kBottom, side), kNeutral, a);
    // The pedal bars grow upwards from a foot 60 units below the picture's top, up to 56 high.
    // Brake is on the left and throttle on the right, and half a pedal gives 28.
    const float bottom = pedals.y + 60;
    const float brake = unit_clamp(s.brake) * 56, throttle = unit_clamp(s.throttle) * 56;
    hud.fill({pedals.x + 1, bottom - brake, 4, brake}, kBrake & 0xFF, (kBrake >> 8) & 0xFF, (kBrake >> 16) & 0xFF,
             unit_clamp(a));
    hud.fill({pedals.x + pedals.w - 5, bottom - throttle, 4, throttle}, kLightBlue & 0xFF, (kLightBlue >> 8) & 0xFF,
             (kLightBlue >> 16) & 0xFF, unit_clamp(a));
    tires(place(x0 + offsets[1], base, 40, 68, kLeft, kBottom, side));
    fuel(place(x0 + offsets[2], base - 30, 86, 11, kLeft, kBottom, side));
    hud::set_shrink(before);
}

// Draws the speed, gear and rev bar on the right under the right-hand shrink, then restores the
// shrink and lets small_parts add the rest. The shrink is put back first because small_parts saves
// the one it finds and returns to it between its own parts.
void RaceHud::Painter::chase_panel() {
    const float a = s.opacity;
    const hud::Shrink before = hud::shrink();
    hud::set_shrink(m.right_shrink);
    const int q = torv::saturate_round<int>(standard_push());
    // The right edge of this half's content: 426 units less the push in the side-by-side view, and
    // the full canvas width otherwise.
    const int R = side_by_side ? 426 - q : 640;
    const int base = stacked ? 224 : 464;
    const int side = side_by_side ? 0 : kRightSide;
    const float factor = m.mph ? 2.2369363f : 3.6f;
    picture_at(m.mph ? "remote_speed_mph" : "remote_speed_kmph", place(R - 26, base - 44, 82, 26, kRight, kTop, side),
               kNeutral, a);
    const auto frame = hud::hud_frame();
    if (stacked) {
        // Speed and gear in a stacked half are drawn with a frame shifted by 240, as in message.
        // The original frame, which may be empty, is put back before the rev bar.
        race::DisplayFrame shifted = frame.value_or(race::stacked_frame(player, c.hfree));
        shifted.y_shift = 240;
        hud::set_hud_frame(shifted);
    }
    hud.draw_text(hud.font("VX4meter", 100, 1),
                  race::place_x(place(R - 59, base - 26, 0, 0, kRight, kBottom, side), true),
                  static_cast<float>(base - 26), 2, kLightBlue, a,
                  number("%3lld", torv::saturate_round<long long>(std::fabs(s.speed) * factor)));
    gear(race::place_rect(place(R - 114, base - 44, 24, 26, kRight, kTop, side), 24, 26, true));
    suggested_gear(race::place_rect(place(R - 143, base - 45, 44, 32, kRight, kTop, side), 44, 32, true));
    hud::set_hud_frame(frame);
    const Picture& rev = hud.picture("rev_bar");
    const DisplayRect bar = race::place_rect(place(R - 26, base, 160, 10, kRight, kBottom, side), 160, 10, true);
    // The full bar is drawn first in black at half strength, and the white one covers it as far as
    // the revs reach, so the unused part stays visible.
    hud.draw_picture(rev, bar, kBlack, a / 2, 1, false);
    hud.draw_picture(rev, bar, kWhite, a, race::rev_bar_fraction(s.rpm, s.redline_rpm), false);
    // A thin red line above the bar marks the upper rev range. On a bar 160 wide it runs from 113
    // to 159.
    const float x0 = bar.x + 0.70625f * bar.w, x1 = bar.x + bar.w - 1;
    hud.fill({x0, bar.y - 3, x1 - x0, 2}, 153, 0, 0, clamp(a * 112 / 128, 0, 1));
    hud::set_shrink(before);
    small_parts(false);
}

void RaceHud::Painter::bvex(std::string_view help) {
    const float a = s.opacity;
    tires(place(26, 431, 40, 68, kLeft, kBottom, kSide));
    fuel(place(74, 427, 86, 11, kLeft, kBottom, kSide));
    const float factor = m.mph ? 2.2369363f : 3.6f;
    picture_at(m.mph ? "remote_speed_mph" : "remote_speed_kmph", place(614, 431, 82, 28, kRight, kBottom, kRightSide),
               kNeutral, a);
    hud.draw_text(hud.font("VX4meter", 100, 1), race::place_x(place(581, 423, 0, 0, kRight, kBottom, kRightSide), true),
                  423, 2, kLightBlue, a, number("%3lld", torv::saturate_round<long long>(std::fabs(s.speed) * factor)));
    // Without help the strip is left out, and the meters above have already been drawn.
    if (!s.bvex_help) return;
    hud.fill({-c.hfree, 438, 640 + 2 * c.hfree, 42}, 0, 0, 0, a);
    if (!(s.bvex_text_alpha > 0)) {
        hud.draw_menu_text("hm_16", 1, 320, 460, torv::text::HAlign::centre, kGrey, a, help, 600, 1, 1);
    } else {
        // The two texts cross-fade with weights that add up to the HUD's opacity: at a text alpha
        // of 0.25 the help keeps 0.75 of it.
        hud.draw_menu_text("hm_16", 1, 320, 460, torv::text::HAlign::centre, kGrey, a * (1 - s.bvex_text_alpha), help,
                           600, 1, 1);
        hud.draw_menu_text("hm_16", 1, 320, 460, torv::text::HAlign::centre, kGrey, a * s.bvex_text_alpha, s.bvex_text,
                           600, 1, 1);
    }
}


// Vector movies on the canvas.

std::array<std::uint32_t, 256> hud::gradient_ramp(const race::StrobeMovie::Gradient& gradient) {
    // Samples the gradient at 256 even steps from 0 to 1 for use as a one-row texture. Without
    // stops the ramp is fully transparent. Positions outside the stops take the nearest end,
    // because t is limited to their range.
    std::array<std::uint32_t, 256> ramp{};
    const auto& stops = gradient.stops;
    if (stops.empty()) return ramp;
    const float first = stops.front().position;
    const float last = stops.back().position;
    const float lo = std::min(first, last);
    const float hi = std::max(first, last);
    for (int j = 0; j < 256; ++j) {
        float t = static_cast<float>(j) / 255.0f;
        if (t < lo) t = lo;
        if (t > hi) t = hi;
        // Stands when no pair of neighbouring stops encloses t, which includes a gradient with a
        // single stop.
        std::uint32_t colour = stops.front().colour;
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            const float p0 = stops[i].position;
            const float p1 = stops[i + 1].position;
            if (!(p0 <= t && t <= p1)) continue;
            // Two stops at the same position form a hard edge. The test avoids a division by zero
            // and takes the first one's colour.
            const float f = p1 == p0 ? 0.0f : (t - p0) / (p1 - p0);
            colour = 0;
            // The four bytes are mixed separately, alpha included. Mixing the packed value as one
            // number would carry from one channel into the next.
            for (int shift = 0; shift < 32; shift += 8) {
                const float c0 = static_cast<float>((stops[i].colour >> shift) & 0xFF);
                const float c1 = static_cast<float>((stops[i + 1].colour >> shift) & 0xFF);
                const float mixed = std::round(c0 + (c1 - c0) * f);
                colour |= std::uint32_t{torv::saturate_cast<std::uint8_t>(mixed)} << shift;
            }
            // The first enclosing pair decides, so a t exactly on a shared stop is settled by the
            // earlier pair.
            break;
        }
        const std::uint32_t a = colour >> 24;
        // Movie colours count alpha 0x80 as full while the texture needs 255: 0x40 becomes 64 *
        // 255 / 128 = 127, and values from 0x80 up become 255.
        const std::uint32_t alpha = a >= 0x80 ? 255 : a * 255 / 128;
        ramp[j] = (colour & 0x00FFFFFFu) | alpha << 24;
    }
    return ramp;
}

namespace {

using race::StrobeMovie;
using race::StrobePlayer;

// SDL 3.4 sets clamped texture addressing; before it, gradients are cut on the CPU.
#if SDL_VERSION_ATLEAST(3, 4, 0)
constexpr bool kClampCall = true;
#else
constexpr bool kClampCall = false;
#endif

// Removes the record's clip rectangle when it goes.
class ClipScope {
public:
    // One is made for each draw record, so the many early continues in draw_movie cannot leave a
    // clip behind for the next record. It restores no clipping rather than an earlier rectangle,
    // and touches the renderer only if set was called.
    explicit ClipScope(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~ClipScope() {
        if (set_) SDL_SetRenderClipRect(renderer_, nullptr);
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    void set(const SDL_Rect& rect) {
        SDL_SetRenderClipRect(renderer_, &rect);
        set_ = true;
    }

private:
    SDL_Renderer* renderer_;
    bool set_ = false;
};

bool finite_all(std::span<const float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

std::uint8_t channel(std::uint32_t colour, int shift) { return static_cast<std::uint8_t>((colour >> shift) & 0xFF); }

// A font string's name, variant (after '#') and size in percent (after '*', "x" or "x,y").
struct MovieFont {
    std::string name;
    std::int32_t variant = 1;
    bool has_variant = false;
    bool has_size = false;
    float size_x = 100;
    float size_y = 100;
};

// The number at `at` (digits with an optional point); advances `at`.
float read_number(std::string_view s, std::size_t& at) {
    // Without a digit or point it returns 0 and leaves `at` where it was, so the caller reads the
    // same character next. The piece is copied into a string because strtof needs a terminator
    // that a view does not promise.
    const std::size_t start = at;
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.')) ++at;
    if (at == start) return 0;
    return std::strtof(std::string(s.substr(start, at - start)).c_str(), nullptr);
}

MovieFont parse_movie_font(std::string_view s) {
    MovieFont f;
    // The name "hm_16#2*80,90" gives hm_16, variant 2 and sizes 80 and 90, while "*80" sets both
    // sizes to 80. Without a mark cut is npos, so the whole string is the name and the loop does
    // not run.
    const std::size_t cut = s.find_first_of("#*");
    f.name = std::string(s.substr(0, cut));
    for (std::size_t at = cut; at < s.size();) {
        const char c = s[at++];
        if (c == '#') {
            f.has_variant = true;
            // Limited while still a float, because a long run of digits would not fit the integer
            // and the cast would be undefined.
            f.variant = static_cast<std::int32_t>(std::min(read_number(s, at), 1e6f));
        } else if (c == '*') {
            f.has_size = true;
            f.size_x = f.size_y = read_number(s, at);
            if (at < s.size() && s[at] == ',') {
                ++at;
                f.size_y = read_number(s, at);
            }
        }
    }
    return f;
}

// A vertex of the stage with its texture point before the window mapping.
struct MovieVertex {
    float x = 0, y = 0, u = 0, v = 0;
};

// Position and texture point are interpolated by the same factor. This is exact along an edge
// because both depend linearly on the shape's coordinates.
MovieVertex mix(const MovieVertex& a, const MovieVertex& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.u + (b.u - a.u) * f, a.v + (b.v - a.v) * f};
}

// Splits a convex polygon at u = c into the part at or below and the part at or above.
void split_at(const std::vector<MovieVertex>& poly, float c, std::vector<MovieVertex>& below,
              std::vector<MovieVertex>& above) {
    // The outputs are cleared before the polygon is read, so neither may be the input itself.
    below.clear();
    above.clear();
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const MovieVertex& p = poly[i];
        const MovieVertex& q = poly[(i + 1) % n];
        if (p.u <= c) below.push_back(p);
        if (p.u >= c) above.push_back(p);
        // Strict comparisons on both sides keep the divisor from being 0, and vertices lying on c
        // go to both parts above. A triangle with u at -1, 1 and 1 cut at 0 yields a triangle
        // below and a quadrilateral above.
        if ((p.u < c && q.u > c) || (p.u > c && q.u < c)) {
            const MovieVertex m = mix(p, q, (c - p.u) / (q.u - p.u));
            below.push_back(m);
            above.push_back(m);
        }
    }
    // A part with fewer than three vertices merely touches the cut and has no area.
    if (below.size() < 3) below.clear();
    if (above.size() < 3) above.clear();
}

} // namespace

// Walks the player's draw list in order, so later records cover earlier ones. After the clip is
// set, a record is handed to the caller as an external, drawn as a group of filled triangles, or
// laid out as text. A record that cannot be drawn is skipped and the movie goes on.
void RaceHud::draw_movie(const race::StrobeMovie& movie, const race::StrobePlayer& player,
                         std::vector<MovieExternal>* externals) {
    Impl& m = *impl_;
    const Mapping map;
    const bool race_fonts = !m.race_fonts.fonts.empty();
    const float hfree = map.scale.hfree;
    const float vfree = map.scale.vfree;
    // How far a shape must reach to count as a background. With race fonts loaded that is the
    // 640-wide canvas itself, otherwise a stage about 106 units wider on each side.
    const float left_edge = race_fonts ? 0.5f : -106.0f;
    const float right_edge = race_fonts ? 639.5f : 746.0f;
    std::vector<MovieVertex> stage;
    std::vector<SDL_Vertex> window;
    std::vector<MovieVertex> poly, lo, rest, mid, hi, pieces;
    static const std::string kDefaultFont = "hm_16";

    for (const StrobePlayer::Draw& d : player.draw_list()) {
        const auto& mx = d.matrix;
        if (!finite_all(mx)) continue;
        // Written as negated comparisons so that a clip with a NaN edge is dropped along with an
        // inverted one.
        if (d.clipped && (!(d.clip[0] <= d.clip[2]) || !(d.clip[1] <= d.clip[3]))) continue;
        ClipScope scope(m.renderer);
        if (d.clipped) {
            const float x0 = map.x(d.clip[0]), y0 = map.y(d.clip[1]);
            const float x1 = map.x(d.clip[2]), y1 = map.y(d.clip[3]);
            const SDL_FRect probe{x0, y0, x1 - x0, y1 - y0};
            // The rectangle is checked before the casts to int, which are undefined for values out
            // of range. A clip that cannot be drawn hides the whole record.
            if (!hud_detail::drawable(probe)) continue;
            scope.set({static_cast<int>(std::floor(std::min(x0, x1))),
                       static_cast<int>(std::floor(std::min(y0, y1))),
                       static_cast<int>(std::ceil(std::fabs(x1 - x0))),
                       static_cast<int>(std::ceil(std::fabs(y1 - y0)))});
        }
        if (!d.external.empty()) {
            // Externals are not drawn here. The caller gets the position in stage units, the
            // length of the matrix's x axis as the scale and the alpha, and a null list drops
            // them.
            if (externals)
                externals->push_back({d.external, mx[4], mx[5], std::sqrt(mx[0] * mx[0] + mx[1] * mx[1]),
                                      unit_clamp(d.multiply[3])});
            continue;
        }
        if (d.group) {
            const StrobeMovie::Shape::Group& g = *d.group;
            if (g.triangles.size() < 3 || g.fill >= movie.fills.size()) continue;
            const StrobeMovie::Fill& fill = movie.fills[g.fill];
            // For a plain colour, value holds the colour itself, so a matrix found under that
            // number has no meaning. It does no harm, because without a texture the coordinates it
            // yields are not sampled.
            const StrobeMovie::FillMatrix* fm =
                fill.value < movie.fill_matrices.size() ? &movie.fill_matrices[fill.value] : nullptr;
            SDL_Texture* texture = nullptr;
            const bool gradient = fill.kind == 1;
            // Picture and gradient numbers are unique within one movie only, so the caches are
            // keyed by the movie's address as well.
            const std::pair<const void*, std::size_t> key{&movie, fill.ref};
            if (fill.kind == 4) {
                auto it = m.movie_pictures.find(key);
                // An entry without a texture does not count as found, so a failed picture is tried
                // again on the next draw. This is why insert_or_assign is used below: emplace
                // would keep the empty entry.
                if (it == m.movie_pictures.end() || !it->second.texture) {
                    Picture picture;
                    try {
                        if (auto image = hud_detail::first_texture(movie.texture_set(fill.ref))) {
                            const StrobeMovie::Texture& entry = movie.textures[fill.ref];
                            const std::uint32_t w = entry.width, h = entry.height;
                            if (w >= 1 && w <= 4096 && h >= 1 && h <= 4096 &&
                                (w != image->width || h != image->height)) {
                                // When the decoded size differs from the movie's entry, the pixels
                                // are copied to the upper left of an image of the entry's size.
                                // Missing parts stay transparent and surplus is cut, so texture
                                // coordinates span the size the movie states.
                                std::vector<std::uint32_t> placed(std::size_t{w} * h, 0);
                                for (std::uint32_t y = 0; y < std::min(h, image->height); ++y)
                                    for (std::uint32_t x = 0; x < std::min(w, image->width); ++x)
                                        placed[std::size_t{y} * w + x] =
                                            image->pixels[std::size_t{y} * image->width + x];
                                image->width = w;
                                image->height = h;
                                image->pixels = std::move(placed);
                            }
                            picture.texture = make_texture(m.renderer, image->width, image->height, image->pixels);
                            picture.width = static_cast<std::int32_t>(image->width);
                            picture.height = static_cast<std::int32_t>(image->height);
                        }
                    } catch (const std::exception& e) {
                        torv::log_message(torv::LogLevel::Warn, "Race movie: picture %zu: %s",
                                          static_cast<std::size_t>(fill.ref), e.what());
                    }
                    it = m.movie_pictures.insert_or_assign(key, picture).first;
                }
                texture = it->second.texture;
            } else if (gradient) {
                auto it = m.movie_ramps.find(key);
                // The ramp is built once for each gradient. One without stops, or with a number
                // outside the movie's list, gets no texture and no cache entry.
                if (it == m.movie_ramps.end() && fill.ref < movie.gradients.size() &&
                    !movie.gradients[fill.ref].stops.empty()) {
                    const auto ramp = hud::gradient_ramp(movie.gradients[fill.ref]);
                    it = m.movie_ramps.emplace(key, make_texture(m.renderer, 256, 1, {ramp.begin(), ramp.end()})).first;
                }
                if (it != m.movie_ramps.end()) texture = it->second;
            }
            SDL_FColor colour;
            if (fill.kind == 0) {
                // The record's multiply and offset apply to the fill's own colour, whose alpha
                // counts 128 as full. A red of 255 with a multiply of 0.5 and an offset of 0.1
                // gives 0.6. Textured fills use white instead, so the same values tint the
                // texture.
                const std::uint32_t c = fill.value;
                colour = {unit_clamp(channel(c, 0) / 255.0f * d.multiply[0] + d.offset[0]),
                          unit_clamp(channel(c, 8) / 255.0f * d.multiply[1] + d.offset[1]),
                          unit_clamp(channel(c, 16) / 255.0f * d.multiply[2] + d.offset[2]),
                          unit_clamp(channel(c, 24) / 128.0f * d.multiply[3] + d.offset[3])};
            } else {
                colour = {unit_clamp(d.multiply[0] + d.offset[0]), unit_clamp(d.multiply[1] + d.offset[1]),
                          unit_clamp(d.multiply[2] + d.offset[2]), unit_clamp(d.multiply[3] + d.offset[3])};
            }
            stage.clear();
            float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
            // Incomplete triangles at the end are dropped: 8 points give 6. The cutting loop
            // further down steps by three and depends on this.
            const std::size_t count = g.triangles.size() / 3 * 3;
            for (std::size_t i = 0; i < count; ++i) {
                const StrobeMovie::Point& p = g.triangles[i];
                MovieVertex v{mx[0] * p.x + mx[2] * p.y + mx[4], mx[1] * p.x + mx[3] * p.y + mx[5], 0, 0};
                if (fm) {
                    const auto& f = *fm;
                    // The fill matrix is applied to the shape's own coordinates, not the stage
                    // ones, so the texture moves and turns with the shape.
                    v.u = f[12] + f[0] * p.x + f[4] * p.y;
                    v.v = f[13] + f[1] * p.x + f[5] * p.y;
                }
                min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
                min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
                stage.push_back(v);
            }
            // Edge bleed: backgrounds reaching the canvas edges fill the free sides too.
            if (min_x <= left_edge && max_x >= right_edge && (race_fonts || hfree > 107))
                for (MovieVertex& v : stage) {
                    // Vertices on or beyond the edge move out past the free margin while inner
                    // ones stay. With a margin of 106.5, a vertex at 0 goes to -107. The texture
                    // points are already set and do not change, so the outer part of the fill is
                    // stretched.
                    if (v.x <= left_edge)
                        v.x = std::min(v.x, -0.5f - hfree);
                    else if (right_edge <= v.x && v.x < hfree + 640.5f)
                        v.x = hfree + 640.5f;
                }
            if (vfree > 0 && min_y <= 0.5f && max_y >= 479.5f)
                for (MovieVertex& v : stage) {
                    if (v.y <= 0.5f)
                        v.y = std::min(v.y, -0.5f - vfree);
                    else if (v.y >= 479.5f)
                        v.y = std::max(v.y, vfree + 480.5f);
                }
            // Without clamped addressing (SDL 3.2 has no call for it and wraps), a gradient's
            // triangles are cut at u = 0 and 1 and the outer pieces take the ramp's end colours.
            // The ends are the end texels' centres: clamped linear sampling gives those colours
            // anywhere beyond them, and the software renderer reads no texel past the ramp.
            if (!kClampCall && gradient && texture) {
                constexpr float kFirst = 0.5f / 256, kLast = 1 - 0.5f / 256;
                pieces.clear();
                // Turns a convex piece into triangles around its first vertex. A pin of 0 or 1
                // gives the whole piece that end's colour, and -1 keeps each vertex's own u. An
                // empty piece from split_at adds nothing.
                auto fan = [&](const std::vector<MovieVertex>& pl, float pin) {
                    for (std::size_t i = 1; i + 1 < pl.size(); ++i)
                        for (const MovieVertex* q : {&pl[0], &pl[i], &pl[i + 1]}) {
                            MovieVertex v = *q;
                            v.u = std::clamp(pin >= 0 ? pin : v.u, kFirst, kLast);
                            v.v = 0.5f;
                            pieces.push_back(v);
                        }
                };
                for (std::size_t i = 0; i < stage.size(); i += 3) {
                    poly.assign(stage.begin() + static_cast<std::ptrdiff_t>(i),
                                stage.begin() + static_cast<std::ptrdiff_t>(i + 3));
                    // A NaN would fail the comparisons in split_at and the triangle would
                    // disappear. With u set to 0 it takes the ramp's first colour.
                    if (!finite_all({&poly[0].u, 1}) || !finite_all({&poly[1].u, 1}) || !finite_all({&poly[2].u, 1})) {
                        for (MovieVertex& v : poly) v.u = 0;
                    }
                    split_at(poly, 0, lo, rest);
                    split_at(rest, 1, mid, hi);
                    fan(lo, 0);
                    fan(mid, -1);
                    fan(hi, 1);
                }
                std::swap(stage, pieces);
            }
            window.clear();
            bool bad = false;
            for (const MovieVertex& v : stage) {
                const SDL_FRect probe{map.x(v.x), map.y(v.y), 0, 0};
                // One bad vertex drops the whole group, since leaving out a single vertex would
                // shift the grouping into threes for the rest.
                if (!hud_detail::drawable(probe) || !std::isfinite(v.u) || !std::isfinite(v.v)) {
                    bad = true;
                    break;
                }
                window.push_back({{probe.x, probe.y}, colour, {v.u, v.v}});
            }
            if (bad || window.empty()) continue;
#if SDL_VERSION_ATLEAST(3, 4, 0)
            if (gradient && texture)
                SDL_SetRenderTextureAddressMode(m.renderer, SDL_TEXTURE_ADDRESS_CLAMP, SDL_TEXTURE_ADDRESS_CLAMP);
#endif
            SDL_RenderGeometry(m.renderer, texture, window.data(), static_cast<int>(window.size()), nullptr, 0);
#if SDL_VERSION_ATLEAST(3, 4, 0)
            if (gradient && texture)
                SDL_SetRenderTextureAddressMode(m.renderer, SDL_TEXTURE_ADDRESS_AUTO, SDL_TEXTURE_ADDRESS_AUTO);
#endif
            continue;
        }
        if (d.field && !d.text.empty()) {
            const StrobeMovie::TextField& field = *d.field;
            const std::string& font_string = field.font >= 0 &&
                                                     static_cast<std::size_t>(field.font) < movie.fonts.size()
                                                 ? movie.fonts[static_cast<std::size_t>(field.font)]
                                                 : kDefaultFont;
            const MovieFont mf = parse_movie_font(font_string);
            FontSpec spec = font(mf.name, 100, mf.variant);
            if (!spec.font) {
                // A font string that asks for a variant or size is skipped when its font is
                // missing. Just a plain name falls back to the standard font.
                if (mf.has_variant || mf.has_size) continue;
                spec = font("hb_24", 100, 1);
                if (!spec.font) continue;
            } else if (mf.has_size) {
                spec.scale_x = mf.size_x / 100.0f;
                spec.scale_y = mf.size_y / 100.0f;
            }
            const std::string text = word(d.text);
            // The lengths of the matrix's two axes give the text's scale, so a rotation changes
            // the text's position but does not turn the glyphs. An x axis of 0.6, 0.8 gives a
            // scale of 1.
            const float sx = std::sqrt(mx[0] * mx[0] + mx[1] * mx[1]);
            const float sy = std::sqrt(mx[2] * mx[2] + mx[3] * mx[3]);
            const auto& box = field.box;
            // The text area lies 2 units inside the box on each side, hence the 4 taken off the
            // width and height. A box smaller than that gets a size of 0 instead of a negative
            // one.
            const float bx = box[0] + 2, by = box[1] + 2;
            const float ox = mx[0] * bx + mx[2] * by + mx[4];
            const float oy = mx[1] * bx + mx[3] * by + mx[5];
            const float bw = sx * std::max(box[2] - box[0] - 4, 0.0f);
            const float bh = sy * std::max(box[3] - box[1] - 4, 0.0f);
            if (!finite_all(std::array{ox, oy, bw, bh, sx * spec.scale_x, sy * spec.scale_y})) continue;
            menu::TextStyle style;
            style.font = spec.font;
            menu::apply_spacing(style, m.spacing_of(*spec.font));
            style.button_font = font("Gaiji", 100, 1).font;
            style.button_colors = m.button_colors;
            style.scale_x = sx * spec.scale_x;
            style.scale_y = sy * spec.scale_y;
            // Kept as a number besides the style's colour, because glyphs from another font need
            // it again when they are drawn.
            const float field_alpha = unit_clamp(channel(field.colour, 24) / 128.0f * d.multiply[3] + d.offset[3]);
            auto byte = [](float v) { return torv::saturate_cast<std::uint8_t>(unit_clamp(v) * 255); };
            style.color = {byte(channel(field.colour, 0) / 255.0f * d.multiply[0] + d.offset[0]),
                           byte(channel(field.colour, 8) / 255.0f * d.multiply[1] + d.offset[1]),
                           byte(channel(field.colour, 16) / 255.0f * d.multiply[2] + d.offset[2]),
                           byte(field_alpha)};
            // The movie and the menu layout number their columns differently: 1 and 2 change
            // places, and other values mean 0.
            const int column = field.align == 1 ? 2 : field.align == 2 ? 1 : 0;
            const menu::LaidText laid = menu::layout_menu_text_in(text, style, ox, oy, bw, bh, column);
            for (const menu::LaidGlyph& gl : laid.glyphs) {
                if (!gl.font || gl.picture_width == 0 || gl.picture_height == 0) continue;
                // Text can contain symbols from the button font. Those use variant 1, and their
                // alpha is multiplied by the field's here, as 200 at 0.5 becomes 100. The field's
                // own glyphs already carry that alpha through the style.
                const bool own = gl.font == spec.font;
                SDL_Texture* glyphs = m.glyph_texture(gl.font, own ? spec.variant : 1);
                if (!glyphs) continue;
                const SDL_FRect target = map.rect(gl.x, gl.y, gl.width, gl.height);
                if (!hud_detail::drawable(target)) continue;
                SDL_SetTextureColorMod(glyphs, gl.color.r, gl.color.g, gl.color.b);
                SDL_SetTextureAlphaMod(glyphs,
                                       own ? gl.color.a : torv::saturate_cast<std::uint8_t>(gl.color.a * field_alpha));
                const SDL_FRect source{static_cast<float>(gl.picture_x), static_cast<float>(gl.picture_y),
                                       static_cast<float>(gl.picture_width), static_cast<float>(gl.picture_height)};
                SDL_RenderTexture(m.renderer, glyphs, &source, &target);
            }
        }
    }
}

// Hover and tap actions are passed to the player in order, and the loop does not stop at a hit, so
// later actions still update what the pointer is over. The result is true when at least one tap
// landed on something, while hovering alone gives false.
bool RaceHud::point_movie(std::span<const torv::PointerInput::Action> actions, race::StrobePlayer& player) {
    const race::DisplayRect r = canvas(0);
    if (!(r.w > 0) || !(r.h > 0)) return false;
    bool hit = false;
    for (const torv::PointerInput::Action& a : actions) {
        if (a.kind != torv::PointerInput::Action::Hover && a.kind != torv::PointerInput::Action::Tap) continue;
        const bool pressed = a.kind == torv::PointerInput::Action::Tap;
        // Converts to the 640 by 480 stage: with the canvas starting at x = 100 and 1280 wide, a
        // pointer at 740 lands on stage x 320. The check for an empty canvas above protects both
        // divisions.
        const bool over = player.point((a.x - r.x) * 640 / r.w, (a.y - r.y) * 480 / r.h, pressed);
        if (pressed && over) hit = true;
    }
    return hit;
}

} // namespace kelv
