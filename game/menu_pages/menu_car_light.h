#pragma once

// The lighting, shadows and floor mirror of a car face. On the showroom stage the stage's
// light motion replaces the face's lights and casts a soft shadow of up to 20 slightly
// displaced layers, each with black tyre contacts under the wheels; off the stage the car
// casts its plain shadow and, when the face asks for it, a faint mirror image on the floor.
//
// Threads: the drawing thread.

#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/view3d.h"
#include "game/menu/face_view.h"
#include "game/race/visuals/car_visual.h"

#include <SDL3/SDL.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kelv {

namespace menu {
struct StageMotion;
}

// What the stage's light gives one draw.
struct CarFaceLight {
    std::array<float, 3> light{}; // light 0's position, normalised
    std::array<float, 3> slant{};
    bool soft = false;
    float strength = 0; // of each soft layer, a multiple of 1/64
    float darkness = 0;
    float blur = 0;
};

// With a light motion that has lights, writes them into the working view at the stage time
// (world ambient black) and reads the stage's shadow values; otherwise no slant and no soft
// shadow. Values that are not numbers keep their defaults.
CarFaceLight stage_light(menu::FaceView& view, const menu::StageMotion* light_motion, float time);

// The strength of a soft layer for the stage's "bottomShadow".
float soft_layer_strength(float bottom);

// The car's shadow settings: a soft shadow is black at the layer strength; a plain one takes
// light 0's shadow colour and the option motion's opacity when it has one.
race::CarVisual::Shadow car_face_shadow(const menu::FaceView& view, const CarFaceLight& light,
                                        std::optional<float> shadow_opacity);

// Hands the visual its shadow settings only when they differ from the ones it was given last.
void give_shadow(race::CarVisual& visual, const race::CarVisual::Shadow& shadow,
                 race::CarVisual::Shadow& last, bool& given);

// Sets the options' environment texture at the stage's or the turntable's strength.
void set_reflection(torv::render::DrawOptions& options, SDL_GPUTexture* texture, bool stage);

// The car's shadow items into `items`: the plain ones, or with soft shadows the layers (and
// tyre contacts when there is a tyre model) in place of the body's shadow. `scratch` is
// reused between calls. Leaves the visual's slant at the last layer's.
void add_car_shadows(std::vector<torv::render::DrawItem>& items, race::CarVisual& visual,
                     const race::CarState& state, const CarFaceLight& light, const torv::render::GpuModel* tyre,
                     std::vector<torv::render::DrawItem>& scratch);

// The floor mirror of the turntable: the car drawn upside down into a target of the page's
// size, laid over the page additively at 0.3 of the face's opacity.
class CarMirror {
public:
    CarMirror(torv::render::GpuContext* gpu, SDL_Renderer* renderer) : gpu_(gpu), renderer_(renderer) {}
    ~CarMirror();
    CarMirror(const CarMirror&) = delete;
    CarMirror& operator=(const CarMirror&) = delete;

    // Draws the items (model items and car) mirrored; false when the target could not be made
    // or selected, which skips the image for this frame.
    bool draw(const SDL_FRect& page, const std::vector<torv::render::DrawItem>& items,
              const torv::render::Mat4& view, const torv::render::Mat4& projection, const torv::render::Vec3& eye,
              const torv::render::DrawOptions& options);

    SDL_Texture* target() const { return target_; }

private:
    torv::render::GpuContext* gpu_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<torv::render::View3D> view_;
};

} // namespace kelv
