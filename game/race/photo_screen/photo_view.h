#pragma once

// The photo-shoot screen's geometry and 2D drawing: the projection scales of the picture, the
// car-in-view test, the subject distance, the car's focus rectangle, vignettes and scanline
// shape fills drawn with SDL's 2D renderer, and the map's colours.
//
// Threads: plain functions; drawing on the renderer's thread.

#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shoot.h"
#include "game/race/photo/picture_helpers.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

struct SDL_Renderer;

namespace torv::race {
class Occluder;
}

namespace kelv::photo_view {

// Clips drawing to a rectangle while it lives, then gives the renderer its clip back.
class RectClip {
public:
    RectClip(SDL_Renderer* renderer, const SDL_FRect& rect);
    ~RectClip();
    RectClip(const RectClip&) = delete;
    RectClip& operator=(const RectClip&) = delete;

private:
    SDL_Renderer* renderer_;
    SDL_Rect saved_{};
    bool clipped_;
};

// The picture's aspect a (inverted when portrait) and the scales sx, sy of the projection.
struct Scales {
    float a = 1;
    float sx = 1;
    float sy = 1;
};
Scales scales(const menu::PhotoShoot& shoot);

// Corner i of the car box: bit 0 the + side, bit 1 the upper height, i >= 4 the front, grown
// by the factors (lateral share of width, low and high share of height, rear and front
// factors).
photo::Vec3 box_corner(const photo::CarBox& box, int i, float lateral, float low, float high, float rear,
                       float front);

// Whether any of the car box shows in the camera's view; `nearest` the smallest depth of its
// corners (1e9 to start).
bool car_in_view(const menu::PhotoShoot& shoot, float& nearest);

// The distance to what the picture centre shows: the first occluder hit within 500 found by
// halving (none: 500), then the car box's entry when the ray meets it (at least 0.1).
float subject_distance(const menu::PhotoShoot& shoot, const torv::race::Occluder* occluder);

// The car's grown box in picture coordinates -1..1 as low x, low y, high x, high y, centre x,
// centre y (float bits); none when it lies outside the picture or wholly behind the camera.
std::optional<photo::JpegFocus> focus_rect(const menu::PhotoShoot& shoot);

// Darkens the rectangle by the vignette on a 17 x 13 grid; nothing when its strength is 0 or
// less.
void draw_vignette(SDL_Renderer* renderer, const SDL_FRect& rect, const photo::Vignette& vignette);

// The rows that fill a shape (rings combined by crossings) mapped into window pixels, within
// the clip's rows.
using MapPoint = std::function<SDL_FPoint(const photo::Vec2&)>;
void shape_rows(const photo::Shape& shape, const MapPoint& mapping, const SDL_Rect& clip,
                std::vector<SDL_FRect>& rows);
// Fills them in one call; the number of rectangles.
std::size_t fill_shape(SDL_Renderer* renderer, const photo::Shape& shape, const MapPoint& mapping,
                       const SDL_Rect& clip, SDL_FColor colour);

// A location point in the map window's rectangle.
SDL_FPoint map_point(const photo::PhotoCamera& camera, const SDL_FRect& rect, const photo::Vec2& p);

inline constexpr SDL_FColor kCellColour{0.196f, 0.392f, 0.831f, 0.3f};
inline constexpr SDL_FColor kLitCellColour{0.392f, 0.549f, 0.784f, 0.3f};
inline constexpr SDL_FColor kCarShapeColour{0.845f, 0.196f, 0.1333f, 0.43f};
inline constexpr SDL_FColor kCarFlashColour{0.155f, 0.804f, 0.8667f, 0.57f};
inline constexpr SDL_FColor kConeColour{1.0f, 1.0f, 1.0f, 0.2734375f};
inline constexpr std::array<std::uint8_t, 4> kLimitLineBytes{255, 255, 255, 159};
inline constexpr std::array<std::uint8_t, 4> kBoxLineBytes{204, 204, 128, 255};

// The car shape's colour at a blink phase in car mode.
SDL_FColor flashing_car_colour(float blink_phase);

// Draws the map window's cells, car shapes, view cone and heading limits (the model is drawn
// by the caller first); in camera mode the cell under the pointer is the highlighted one and
// no cone is drawn.
void draw_map_marks(SDL_Renderer* renderer, const menu::PhotoShoot& shoot, const SDL_FRect& rect);

// The twelve edges of the car box on the live view, additive, clipped to the rectangle.
void draw_box_lines(SDL_Renderer* renderer, const menu::PhotoShoot& shoot, const SDL_FRect& rect);

} // namespace kelv::photo_view
