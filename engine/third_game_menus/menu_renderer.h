#pragma once

// Draws menu scenes on SDL's 2D renderer: scene pictures become textures, element rectangles
// textured or coloured quads, effects (flash, glow band, fill, ring, free quad) plain
// geometry, and texts go to a pluggable text drawer (SDL's debug font unless replaced).
// A viewport V maps page units to pixels by V.w / 640 and V.h / 448. Runs on the thread that
// owns the SDL renderer. Texture caches are keyed by scene address: a holder that frees or
// replaces a scene drawn through a request calls clear_cache first.

#include "engine/third_game_menus/menu_scene.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::text {
class GameFonts;
}

namespace torv::menu {

struct RenderOptions {
    bool outline_all = false;
    bool outline_texts = false;
    bool pictures = true;
    bool texts = true;
};

struct TextDrawRequest {
    const Element::TextBlock* record = nullptr; // alignment in the low four bits of value1
    float x = 0, y = 0;
    float w = 0, h = 0;
    float scale_x = 1, scale_y = 1;
    std::array<float, 4> color{1, 1, 1, 1};
    bool pad = false;
};

using TextDrawer = std::function<void(SDL_Renderer*, const TextDrawRequest&)>;
using ElementHook = std::function<void(SDL_Renderer*, const Element&, const SDL_FRect&, float)>;

class MenuRenderer {
public:
    explicit MenuRenderer(SDL_Renderer* renderer);
    ~MenuRenderer();
    MenuRenderer(const MenuRenderer&) = delete;
    MenuRenderer& operator=(const MenuRenderer&) = delete;

    void set_scene(const MenuScene* scene);
    std::vector<SDL_Texture*> upload(const MenuScene& scene);
    const std::vector<SDL_Texture*>& textures_for(const MenuScene* scene);
    void release();
    void clear_cache();
    void set_text_drawer(TextDrawer drawer);

    void draw(int page, const SceneOptions& scene_options, const RenderOptions& render_options, const SDL_FRect& viewport);
    void draw_elements(const std::vector<ElementDraw>& requests, const RenderOptions& render_options,
                       const SDL_FRect& viewport);
    void draw_element(const Element& element, bool text, const RenderOptions& render_options, const SDL_FRect& viewport);
    void draw_element(const Element& element, const std::vector<SDL_Texture*>& textures, const ElementDraw& request,
                      const RenderOptions& render_options, const SDL_FRect& viewport);
    void draw_effect(const ElementDraw& request, const SDL_FRect& viewport);

    SDL_Renderer* renderer = nullptr;
    const MenuScene* scene = nullptr;
    std::vector<SDL_Texture*> textures;
    std::map<const MenuScene*, std::vector<SDL_Texture*>> cache;
    TextDrawer text_drawer;
    std::optional<ElementHook> before_text;
    std::optional<ElementHook> after_element;
};

void draw_text_debug_font(SDL_Renderer* renderer, const TextDrawRequest& request);
// Draws with the disc's fonts, or the debug font when none are loaded; `fonts` outlives it.
TextDrawer make_game_font_drawer(text::GameFonts& fonts);
// Column 0 texts move 12 right, column 2 texts 12 left; effects and alignments above 8 stay.
void apply_text_inset(std::vector<ElementDraw>& requests);
// One page drawn off screen, pixels R, G, B, A in memory, rows top to bottom; empty when the
// size is 0, above 8192 x 8192, or the surface cannot be made. `vfs`: the disc for its fonts.
std::vector<std::uint32_t> render_page_rgba(const MenuScene& scene, int page, const SceneOptions& scene_options,
                                            const RenderOptions& render_options, int width, int height,
                                            const Vfs* vfs, const texture_pack::Pack* pack = nullptr);

} // namespace torv::menu
