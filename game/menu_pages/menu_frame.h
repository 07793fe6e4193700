#pragma once

// The menu viewer's frame picture. While a page transition needs it (a trail of the previous
// frame, a mosaic dissolve) or the loading page captures the frame, the pages are drawn into
// a texture at the window's own resolution and that texture is shown 4:3 in the UI; otherwise
// the pages go straight into the UI and the three textures (the frame, the mosaic copy and
// the kept previous frame) stay released. Also the drawing timing lines.
//
// Threads: the main thread, with the renderer that made the textures.

#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"

#include <SDL3/SDL_render.h>

#include <string>
#include <utility>

namespace kelv {

class MenuFrame {
public:
    MenuFrame() = default;
    ~MenuFrame() { release(); }
    MenuFrame(const MenuFrame&) = delete;
    MenuFrame& operator=(const MenuFrame&) = delete;

    // Where the pages of this frame are drawn: page offset and scale, into the texture or not.
    struct Pass {
        bool through_texture = false;
        float offset = 0;
        float scale = 0.75f;
    };

    static bool wants_texture(const menu::TransitionPicture& picture, bool capturing);
    // ⌊480 k + 0.5⌋ × ⌊360 k + 0.5⌋ with k the logical presentation's width / 640 (1 without one).
    static std::pair<int, int> texture_size(SDL_Renderer* renderer);

    // Starts a frame; with the texture it becomes the render target, cleared to opaque black.
    // Straight when the texture cannot be made.
    Pass begin(SDL_Renderer* renderer, const menu::TransitionPicture& picture, bool capturing, float x0);
    // Back to the UI: the kept frame's trail and the darkening go into the texture, then the
    // texture is drawn opaque at (x0, 0, 480, 360). Nothing for a straight frame.
    void present(SDL_Renderer* renderer, const menu::TransitionPicture& picture, float x0);
    // The mosaic dissolve's 32 × 24 cells of the copied frame over the page area.
    void mosaic(SDL_Renderer* renderer, const menu::TransitionPicture& picture, float x0);
    // Keeps this frame for the next one's trail; releases what is no longer needed.
    void end(const menu::TransitionPicture& picture);
    void release();

    SDL_Texture* frame() const { return frame_; }
    SDL_Texture* copy() const { return copy_; }
    SDL_Texture* kept() const { return kept_; }

private:
    SDL_Texture* frame_ = nullptr;
    SDL_Texture* copy_ = nullptr;
    SDL_Texture* kept_ = nullptr;
    SDL_Texture* outer_target_ = nullptr;
    bool through_ = false;
};

// The "timing" switch's lines: a slow frame at once, and means every 300 frames. Times in
// milliseconds from the caller's clock.
class MenuTiming {
public:
    void frame(double now_ms, double draw_ms, const std::string& page);

private:
    int frames_ = 0;
    double draw_total_ = 0;
    double interval_total_ = 0;
    double interval_max_ = 0;
    double last_tick_ = -1;
};

} // namespace kelv
