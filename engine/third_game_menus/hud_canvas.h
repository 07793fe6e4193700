#pragma once

// The race HUD's design canvas: 640 × 448 units drawn into a target rectangle, with the wide
// margin that keeps the 640-unit width centred on wider targets, a zoom towards a pivot and a
// screen offset. One canvas serves the whole process: every HUD entry point sets it at its
// start, so HUD objects never draw concurrently and always on the renderer's thread.

#include <SDL3/SDL.h>

#include <cstdint>

namespace torv::race {

inline constexpr float kHudDesignW = 640.0f;
inline constexpr float kHudDesignH = 448.0f;

struct HudCanvas {
    SDL_FRect screen{0.0f, 0.0f, 0.0f, 0.0f};
    SDL_FRect target{0.0f, 0.0f, 0.0f, 0.0f};
    bool lock_4_3 = false;
    float zoom = 1.0f;
    SDL_FPoint pivot{0.0f, 0.0f};
    SDL_FPoint offset{0.0f, 0.0f};

    // Screen pixels per design unit; 0 for a target of height 0 or below.
    float kx() const;
    float ky() const;
    // Design units the canvas moves right; 0 when locked, on 4:3 and narrower targets.
    float margin() const;
    // A design point to the screen with the centre anchor (the margin added once).
    SDL_FPoint map(float x, float y) const;
    SDL_FRect map_rect(float x, float y, float w, float h) const;
    // Row placement: alignment 1 gives the far edge, 0 the near one, 2 and 3 the centre; bit 2
    // of the flags follows the side edge by the wide margin.
    float place(float v, float size, std::uint8_t flags) const;
    float anchor(float v, std::uint8_t flags) const { return place(v, 0.0f, flags); }
    // Design x that keeps its distance to the left or the right edge of the target.
    float left(float x) const { return x - margin(); }
    float right(float x) const { return x + margin(); }
    // False for targets that draw nothing.
    bool drawable() const { return target.w > 0.0f && target.h > 0.0f; }
};

// Translucent HUD colours blend over what lies beneath: the renderer's draw blend mode is
// BLEND while the scope lives and restored after it.
class BlendScope {
public:
    explicit BlendScope(SDL_Renderer* renderer);
    ~BlendScope();
    BlendScope(const BlendScope&) = delete;
    BlendScope& operator=(const BlendScope&) = delete;

private:
    SDL_Renderer* renderer_;
    SDL_BlendMode saved_ = SDL_BLENDMODE_NONE;
};

// The process-wide canvas.
HudCanvas& hud_canvas();
// The start of an entry point: screen, target (the screen when null), lock, zoom 1, offset 0;
// the pivot keeps its value.
void begin_hud_canvas(const SDL_FRect& screen, const SDL_FRect* target, bool lock_4_3);

} // namespace torv::race
