/*
 * Turns a face's view settings into a screen rectangle, a view matrix and lighting options for the
 * renderer. The three functions share no state and don't call each other, so their order is free.
 */
#include "game/menu_pages/menu_face3d.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu_face3d {

namespace {

constexpr float kDegrees = 0.017453292f;

} // namespace

SDL_FRect on_screen(const menu::Rect& rect, const menu::Rect& page, const SDL_FRect& screen) {
    // One scale serves both axes, so the picture keeps its shape. A 640 unit page on a 480 wide
    // screen gives 0.75; a page without width falls back to the heights, with at least 1 as
    // divisor.
    const float s = page.width > 0 ? screen.w / page.width : screen.h / std::max(page.height, 1.0f);
    return SDL_FRect{screen.x + (rect.x - page.x) * s, screen.y + (rect.y - page.y) * s, rect.width * s,
                     rect.height * s};
}

torv::render::Mat4 view_of(const menu::FaceView& view) {
    using namespace torv::render;
    const auto& r = view.camera_rotate;
    const auto& t = view.camera_trans;
    // Inverting a product reverses its order as well as negating each part, so the translation
    // stands last here.
    return rotate_y(-r[1] * kDegrees) * rotate_x(-r[0] * kDegrees) * rotate_z(-r[2] * kDegrees) *
           translate(Vec3{-t[0], -t[1], -t[2]});
}

void light(const menu::FaceView& view, torv::render::DrawOptions& options) {
    options.lighting = 1;
    options.diffuse = {0, 0, 0};
    options.specular = {0, 0, 0};
    options.extra_lights = 0;
    if (view.perfect_dark) {
        options.ambient = {0, 0, 0};
        return;
    }
    options.ambient = view.world_ambient;
    bool main_taken = false;
    int slots = 0;
    for (const menu::FaceLight& l : view.lights) {
        if (!l.enabled) continue;
        // Added before a slot is chosen, so a fourth enabled light still contributes its ambient
        // although its direction and other colours are dropped.
        for (int k = 0; k < 3; ++k) options.ambient[k] += l.ambient[k];
        std::array<float, 3> direction{l.position[0], l.position[1], l.position[2]};
        const float length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        // A light at the origin has no direction; skipping the division keeps zeros instead of
        // NaN.
        if (length > 0)
            for (float& d : direction) d /= length;
        if (!main_taken) {
            main_taken = true;
            options.light_dir = direction;
            options.diffuse = l.diffuse;
            options.specular = l.specular;
        } else if (slots < 2) {
            options.extra_dir[slots] = direction;
            options.extra_diffuse[slots] = l.diffuse;
            options.extra_specular[slots] = l.specular;
            options.extra_lights = ++slots;
        }
    }
}

} // namespace kelv::menu_face3d
