/*
 * Frees the HUD's textures and works out the scales and offsets that map() and map_point() apply
 * to console units.
 */
#include "game/race/hud/forelap_hud_impl.h"

#include <algorithm>

namespace kelv {

ForelapHud::Impl::~Impl() {
    for (auto& [name, p] : pictures)
        if (p.texture) SDL_DestroyTexture(p.texture);
    for (auto& [key, t] : glyph_pages)
        if (t) SDL_DestroyTexture(t);
    for (auto& [key, t] : kanji_cells)
        if (t) SDL_DestroyTexture(t);
    for (SDL_Texture* t : {logo.texture, monitor_picture.texture, course_map_texture})
        if (t) SDL_DestroyTexture(t);
}

void ForelapHud::Impl::set_mapping(float g) {
    edge = (g * 4.0f / 3.0f - 640.0f) / 2.0f;
    if (!(edge >= 0.01f)) edge = 0;
    if (g >= 480) {
        sx = 0.75f;
        sy = 0.8035714f;
        oy = 0;
    } else {
        // A width of 320 gives sx 0.5, sy about 0.536 and oy 0.5 * 120 = 60; at 480 both branches
        // would agree.
        sx = std::max(g, 1.0f) / 640.0f;
        sy = sx * 1.0714285f;
        oy = sx * std::max((360.0f / sx - 480.0f) / 2.0f, 0.0f);
    }
}

} // namespace kelv
