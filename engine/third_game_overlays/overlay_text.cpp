/*
 * Draws overlay texts and filled rectangles, scaling text positions and font sizes from the page
 * to the viewport, each axis on its own.
 */
#include "engine/third_game_overlays/overlay_text.h"

#include "engine/gs/game_fonts.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <span>

namespace torv::race {

void draw_overlay_texts(text::GameFonts& fonts, const std::vector<OverlayText>& texts, const SDL_FRect& viewport) {
    const float sx = viewport.w / 640.0f, sy = viewport.h / 448.0f;
    for (const OverlayText& t : texts) {
        if (t.colour.a == 0) continue;
        text::TextStyle style;
        text::GameFont* font = fonts.resolve(t.font, style);
        if (!font) continue;
        // The style already holds the font's own scales, so they are multiplied, not replaced. A
        // 1280 x 896 viewport doubles both.
        style.scale_x *= t.stretch_x * sx;
        style.scale_y *= t.stretch_y * sy;
        style.colour = t.colour;
        // Out-of-range values become 0 before the cast, so no number beyond the accepted range
        // reaches the enum.
        style.halign = static_cast<text::HAlign>(t.halign > 2 ? 0 : t.halign);
        style.valign = static_cast<text::VAlign>(t.valign > 3 ? 0 : t.valign);
        const float x = viewport.x + t.x * sx, y = viewport.y + t.y * sy;
        if (t.game)
            font->draw_game(x, y, hud_parts::bytes_of(t.text), style);
        else
            font->draw(x, y, t.text, style);
    }
}

void fill_blended(SDL_Renderer* renderer, const SDL_FRect& rect, SDL_Color colour) {
    if (!renderer || colour.a == 0) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRect(renderer, &rect);
}

} // namespace torv::race
