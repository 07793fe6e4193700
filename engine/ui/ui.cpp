#include "engine/ui/ui.h"

#include <string>

namespace torv {

namespace {

void set_color(SDL_Renderer* r, Color c) {
    SDL_SetRenderDrawColor(r, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c),
                           static_cast<Uint8>(c >> 24));
}

} // namespace

Ui::Ui(SDL_Renderer* renderer) : renderer_(renderer) {}

void Ui::set_screen(float width, float height) {
    width_ = width;
    height_ = height;
    if (renderer_)
        SDL_SetRenderLogicalPresentation(renderer_, static_cast<int>(width), static_cast<int>(height),
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

void Ui::clear() {
    if (!renderer_) return;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

float Ui::text_width(std::string_view text, int size) {
    // The debug font: 8 units a character at size 8.
    std::size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    return static_cast<float>(chars) * 8.0f * static_cast<float>(size) / 8.0f;
}

void Ui::fill_round(float x, float y, float w, float h, float radius, Color color) {
    if (!renderer_) return;
    set_color(renderer_, color);
    SDL_FRect rect{x, y, w, h};
    SDL_RenderFillRect(renderer_, &rect);
}

void Ui::text(float x, float y, std::string_view text, Color color) {
    if (!renderer_) return;
    set_color(renderer_, color);
    SDL_RenderDebugText(renderer_, x, y, std::string(text).c_str());
}

} // namespace torv
