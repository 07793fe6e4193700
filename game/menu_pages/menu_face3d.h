#pragma once

// The camera, projection and lights of the menus' 3D faces, from a face's view settings.
// Stateless.

#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"
#include "game/menu/face_view.h"
#include "game/menu/layout.h"

#include <SDL3/SDL_rect.h>

namespace kelv::menu_face3d {

// Where a rectangle of the page lands when the page rectangle is shown in `screen`.
SDL_FRect on_screen(const menu::Rect& rect, const menu::Rect& page, const SDL_FRect& screen);

// The inverse of a camera placed by translate(camera_trans) · rotate_z · rotate_x · rotate_y.
torv::render::Mat4 view_of(const menu::FaceView& view);

// Sets only the lighting members of the options: the first enabled light is the main light,
// the next two the extra lights; the ambient is the world ambient plus every enabled light's.
void light(const menu::FaceView& view, torv::render::DrawOptions& options);

} // namespace kelv::menu_face3d
