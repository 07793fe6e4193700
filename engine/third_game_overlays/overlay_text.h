#pragma once

// A text of an overlay as a plain value, placed in page units of a 640 x 448 page (y downward),
// and its drawing with the game fonts onto a viewport. The overlays build their texts as
// lists so that what a frame shows can be looked at without fonts.

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace torv::text {
class GameFonts;
}

namespace torv::race {

struct OverlayText {
    std::string font;
    std::string text;
    bool game = false; // game text bytes, else UTF-8
    float x = 0, y = 0;
    std::uint8_t halign = 0; // 0 left, 1 centre, 2 right
    std::uint8_t valign = 1; // 1 top, 2 middle
    float stretch_x = 1, stretch_y = 1;
    SDL_Color colour{255, 255, 255, 255};
};

// Each text with its font resolved at size 1 and stretch 1 x 1, the font's scales times the
// stretch times (V.w / 640, V.h / 448); a font that does not resolve skips its text.
void draw_overlay_texts(text::GameFonts& fonts, const std::vector<OverlayText>& texts, const SDL_FRect& viewport);

// A rectangle filled with one colour, blended.
void fill_blended(SDL_Renderer* renderer, const SDL_FRect& rect, SDL_Color colour);

} // namespace torv::race
