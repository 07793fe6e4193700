/*
 * Converts design units to screen pixels and puts the HUD's text, images and flat shapes on the
 * renderer. An entry point calls begin_hud_canvas first, because the helpers read scale and
 * position from the shared canvas. draw_text, blit and fill_screen take screen pixels, so callers
 * map their coordinates beforehand, while glyph_run, polygon_strip, draw_panel and fill take
 * design units and map them themselves. While measure runs its callback, draw_text and blit store
 * rectangles in measured_ instead of drawing.
 */
#include "engine/third_game_menus/hud_canvas.h"

#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <cmath>

namespace torv::race {

using hud_parts::bytes_of;

BlendScope::BlendScope(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_GetRenderDrawBlendMode(renderer_, &saved_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

BlendScope::~BlendScope() { SDL_SetRenderDrawBlendMode(renderer_, saved_); }

float HudCanvas::kx() const { return target.h > 0.0f ? target.h * 0.75f / 360.0f : 0.0f; }
float HudCanvas::ky() const { return target.h > 0.0f ? target.h * 0.8035714f / 360.0f : 0.0f; }

float HudCanvas::margin() const {
    if (lock_4_3 || !(target.h > 0.0f)) return 0.0f;
    // 106.667 units is the margin at exactly 16:9, and half the width beyond or short of 16:9 is
    // added to it. 1920 × 1080 gives 106.667, 1440 × 1080 gives about 0.
    const float m = (target.w - target.h * 16.0f / 9.0f) / kx() * 0.5f + 106.667f;
    // Margins under half a unit, negative ones included, snap to 0, so rounding cannot shift a 4:3
    // picture.
    return m < 0.5f || std::isnan(m) ? 0.0f : m;
}

SDL_FPoint HudCanvas::map(float x, float y) const {
    // Equals pivot + zoom * (point - pivot), with the pivot in screen pixels. The offset is added
    // after the zoom and is therefore not scaled by it.
    return {target.x + (x + margin()) * kx() * zoom + (1.0f - zoom) * (pivot.x - target.x) + offset.x,
            target.y + y * ky() * zoom + (1.0f - zoom) * (pivot.y - target.y) + offset.y};
}

SDL_FRect HudCanvas::map_rect(float x, float y, float w, float h) const {
    const SDL_FPoint p = map(x, y);
    return {p.x, p.y, w * kx() * zoom, h * ky() * zoom};
}

float HudCanvas::place(float v, float size, std::uint8_t flags) const {
    // The margin applied here comes on top of the one map adds. With margin 106.667, flags 5, v
    // 640 and size 50 give 696.667, which map moves to 803.333, so the item ends at 853.333, the
    // right edge of a 16:9 target. Centred rows ignore bit 2.
    const float e = (flags & 4) != 0 && !lock_4_3 ? margin() : 0.0f;
    switch (flags & 3) {
    case 1: return v + e - size;
    case 0: return v - e;
    default: return v - size / 2.0f;
    }
}

HudCanvas& hud_canvas() {
    static HudCanvas canvas;
    return canvas;
}

void begin_hud_canvas(const SDL_FRect& screen, const SDL_FRect* target, bool lock_4_3) {
    HudCanvas& c = hud_canvas();
    c.screen = screen;
    c.target = target ? *target : screen;
    c.lock_4_3 = lock_4_3;
    // At zoom 1 the pivot term in map is zero, so a pivot left from an earlier call has no effect
    // until a zoom is set.
    c.zoom = 1.0f;
    c.offset = {0.0f, 0.0f};
}

namespace {

text::TextStyle base_style() {
    text::TextStyle style;
    style.valign = text::VAlign::top;
    return style;
}

SDL_FColor fcolour(SDL_Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

} // namespace

void Hud::record(const SDL_FRect& rect) {
    // Empty rectangles are dropped, so a caller of measure gets only areas with a real extent.
    if (rect.w > 0.0f && rect.h > 0.0f) measured_.push_back(rect);
}

void Hud::draw_text(SDL_Renderer* renderer, float x, float y, std::string_view text, bool game_bytes,
                    std::string_view font, float scale, SDL_Color colour, text::HAlign align, bool top, float spacing) {
    const HudCanvas& c = hud_canvas();
    if (fonts_loaded_) {
        text::TextStyle style = base_style();
        text::GameFont* f = fonts_.resolve(font, style);
        // With fonts loaded, a name that does not resolve draws and records nothing; the debug
        // text below is used only when no fonts are loaded.
        if (!f) return;
        style.size = scale;
        // Multiplied, not assigned, so a stretch already held by the style is kept. x and y are
        // already in pixels; only the glyph size still needs the canvas scale.
        style.scale_x *= c.kx() * c.zoom;
        style.scale_y *= c.ky() * c.zoom;
        style.colour = colour;
        style.halign = align;
        style.spacing = spacing;
        if (top) style.valign = text::VAlign::line;
        if (measuring_) {
            const text::TextLayout l = game_bytes ? f->layout_game(x, y, bytes_of(text), style) : f->layout(x, y, text, style);
            record({l.x, l.y, l.width, l.height});
        } else if (game_bytes) {
            f->draw_game(x, y, bytes_of(text), style);
        } else {
            f->draw(x, y, text, style);
        }
        return;
    }
    // SDL's debug font has 8 × 8 pixel characters, so the width follows from the byte count, and
    // alignment has to be done by moving x.
    const float w = 8.0f * static_cast<float>(text.size());
    if (align == text::HAlign::centre) x -= w / 2.0f;
    else if (align == text::HAlign::right) x -= w;
    if (measuring_) {
        record({x, y, w, 8.0f});
        return;
    }
    // The copy provides the terminating zero that a string_view does not promise, and lets the
    // HUD's dash byte be replaced by one the debug font can show.
    std::string copy(text);
    for (char& ch : copy)
        if (ch == kHudDash) ch = '-';
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderDebugText(renderer, x, y, copy.c_str());
}

void Hud::text(SDL_Renderer* renderer, float x, float y, std::string_view s, std::string_view font, float scale,
               SDL_Color colour, text::HAlign align, bool top, float spacing) {
    draw_text(renderer, x, y, s, false, font, scale, colour, align, top, spacing);
}

void Hud::game_text(SDL_Renderer* renderer, float x, float y, std::string_view s, std::string_view font, float scale,
                    SDL_Color colour, text::HAlign align, bool top, float spacing) {
    draw_text(renderer, x, y, s, true, font, scale, colour, align, top, spacing);
}

Hud::Size Hud::width_of(std::string_view s, bool game_bytes, std::string_view font, float scale, float spacing) {
    if (!fonts_loaded_) return {static_cast<float>(s.size()) * 8.0f * scale, 8.0f};
    text::TextStyle style = base_style();
    text::GameFont* f = fonts_.resolve(font, style);
    if (!f) return {};
    // Unlike draw_text, no canvas scale goes in here, so the size is in design units and can be
    // added to coordinates before mapping.
    style.size = scale;
    style.spacing = spacing;
    const auto [w, h] = game_bytes ? f->measure_game(bytes_of(s), style) : f->measure(s, style);
    return {w, h};
}

Hud::Size Hud::text_width(std::string_view s, std::string_view font, float scale, float spacing) {
    return width_of(s, false, font, scale, spacing);
}

Hud::Size Hud::game_text_width(std::string_view s, std::string_view font, float scale, float spacing) {
    return width_of(s, true, font, scale, spacing);
}

float Hud::exact_width(std::string_view s, bool game_bytes, std::string_view font, float missing) {
    // Returns the caller's fallback both when no fonts are loaded and when the font is unknown.
    text::GameFont* f = fonts_loaded_ ? fonts_.get(font) : nullptr;
    if (!f) return missing;
    const text::TextStyle style = base_style();
    return game_bytes ? f->measure_game(bytes_of(s), style).first : f->measure(s, style).first;
}

void Hud::blit(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect& rect) {
    // Tested before the texture, so an image without a texture still counts in the measured
    // layout.
    if (measuring_) {
        record(rect);
        return;
    }
    if (texture) SDL_RenderTexture(renderer, texture, nullptr, &rect);
}

std::vector<SDL_FRect> Hud::measure(const std::function<void()>& function) {
    // Calls must not nest: an inner one would clear the outer list and end measuring early.
    measuring_ = true;
    measured_.clear();
    function();
    measuring_ = false;
    return measured_;
}

void Hud::glyph_run(SDL_Renderer* renderer, float x, float y, const std::vector<std::pair<std::string, SDL_Color>>& runs,
                    std::string_view font) {
    for (const auto& [s, colour] : runs) {
        const SDL_FPoint p = hud_canvas().map(x, y);
        draw_text(renderer, p.x, p.y, s, false, font, 1.0f, colour, text::HAlign::left, true, 0.0f);
        // x advances in design units and each run is mapped afresh, so zoom and margin apply to
        // the whole row.
        x += width_of(s, false, font, 1.0f, 0.0f).w;
    }
}

void Hud::polygon_strip(SDL_Renderer* renderer, const std::vector<SDL_FPoint>& points, SDL_Color colour) {
    std::vector<SDL_Vertex> vertices;
    const HudCanvas& c = hud_canvas();
    const SDL_FColor fc = fcolour(colour);
    // SDL_RenderGeometry takes separate triangles, so each three neighbouring points become one: 8
    // points give 6 triangles and 18 vertices. Writing i + 2 on the left avoids unsigned
    // wrap-around with fewer than two points.
    for (std::size_t i = 0; i + 2 < points.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) vertices.push_back({c.map(points[i + k].x, points[i + k].y), fc, {0.0f, 0.0f}});
    const BlendScope blend(renderer);
    SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
}

void Hud::draw_panel(SDL_Renderer* renderer, float x, float y, float w, float h) {
    // Points alternate left and right from top to bottom, as the strip needs; the 3-unit insets
    // cut the corners.
    polygon_strip(renderer,
                  {{x + 3, y}, {x + w - 3, y}, {x, y + 3}, {x + w, y + 3}, {x, y + h - 3}, {x + w, y + h - 3},
                   {x + 3, y + h}, {x + w - 3, y + h}},
                  {0, 0, 0, 128});
}

void Hud::fill_screen(SDL_Renderer* renderer, const SDL_FRect& rect, SDL_Color colour) {
    const BlendScope blend(renderer);
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRect(renderer, &rect);
}

void Hud::fill(SDL_Renderer* renderer, float x, float y, float w, float h, SDL_Color colour) {
    fill_screen(renderer, hud_canvas().map_rect(x, y, w, h), colour);
}

} // namespace torv::race
