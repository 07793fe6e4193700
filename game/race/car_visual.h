#pragma once

// A car as the menus show it: its figures (CarSpec, car_figures.h), the pose the faces give it
// (CarState of game/race/simulation.h), the mod body it may wear (mod_car_body.h) and its
// visual (CarVisual). This form builds a plain body box with four wheels and flat shadows: no
// lamps, levels of detail or moving parts, and the car files are not read yet; a mod body's
// fit reshapes the box, its own body file is not drawn yet.
//
// Threads: make_unuploaded may run on any thread (it makes no GPU call); everything else on the
// drawing thread.

#include "engine/scene/scene.h"
#include "engine/render/gpu_context.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "game/race/car_figures.h"
#include "game/race/mod_car_body.h"
#include "game/race/simulation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

// What the full visual takes for its levels of detail, lamps and moving parts; this form takes
// none of them and is always passed null.
struct LodView;
struct DisplayMotion;
struct ShadowLight;

class CarVisual {
public:
    struct Options {
        std::int32_t paint = 0;
        std::shared_ptr<const CarBody> body;
    };
    struct Shadow {
        bool on = false;
        std::array<float, 3> colour{};
        float strength = 0;
        float factor = 0;
        bool operator==(const Shadow&) const = default;
    };

    // The earlier game's car model form; this form knows none.
    static bool is_vx3_car(std::span<const std::uint8_t> bytes);
    // Throws torv::FormatError for a spec that is not finite or not positive.
    static std::unique_ptr<CarVisual> make_unuploaded(torv::render::GpuContext* context,
                                                      std::span<const std::uint8_t> model,
                                                      std::span<const std::uint8_t> paint, const CarSpec& spec,
                                                      const Options& options, const std::string& code);
    ~CarVisual();
    CarVisual(const CarVisual&) = delete;
    CarVisual& operator=(const CarVisual&) = delete;

    // Uploads the next part; true while parts remain after it.
    bool upload_one();
    std::size_t parts() const { return models_.size(); }
    std::size_t uploaded() const { return gpu_.size(); }

    void set_shadow(const Shadow& shadow);
    const Shadow& shadow() const { return shadow_; }
    int shadow_calls() const { return shadow_calls_; }
    // The shadow falls along (slant x, -1, slant z): a point at height y lands slant * y away.
    std::array<float, 3> slant{};

    // The body, then the wheels (front left, front right, rear left, rear right).
    void add_items(std::vector<torv::render::DrawItem>& items, const CarState& state, const torv::render::Vec3& eye,
                   float seconds, const LodView* lod_view, bool menu, const DisplayMotion* motion) const;
    // The body's shadow first, then one under each wheel, flattened onto a plane just above
    // y = 0 along the slant; none while the shadow is off.
    void add_shadow_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                          const ShadowLight* light) const;
    // Height of the plane the shadows lie on.
    static constexpr float kShadowHeight = 0.02f;

    const CarSpec& spec() const { return spec_; }
    std::int32_t paint() const { return paint_; }
    const std::string& code() const { return code_; }

private:
    CarVisual() = default;

    torv::render::GpuContext* context_ = nullptr;
    CarSpec spec_;
    std::int32_t paint_ = 0;
    std::string code_;
    std::shared_ptr<const CarBody> body_;
    // Body, wheels, body shadow: uploaded in that order.
    std::vector<torv::scene::Model> models_;
    std::vector<std::unique_ptr<torv::render::GpuModel>> gpu_;
    std::array<float, 2> half_size_{}; // the body's half width and half length
    Shadow shadow_;
    int shadow_calls_ = 0;
};

} // namespace kelv::race
