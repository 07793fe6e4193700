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
#include "engine/render/render_math.h"
#include "game/mdls/script.h"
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

    // Parts of the body that the model script moves: rigid parts placed by a matrix from the
    // script's registers, and bands of vertices that registers deform.
    struct Moving {
        struct Band {
            std::vector<torv::scene::Mesh> meshes; // cut out of the body, one per mesh that moves
            // Per weight register, per band mesh: its vertices with that register alone at 1.
            std::vector<std::vector<std::vector<torv::scene::Vertex>>> targets;
            std::unique_ptr<torv::render::GpuModel> model;
        };
        struct Part {
            std::uint8_t kind = 0;               // 'D', 'E', 'F', 'H', 'I', 'J', 'K'; others place nothing
            std::uint16_t register_number = 0;   // the first register the command reads
            torv::render::Mat4 rest;             // [i][j] is element 4i + j; row 3 the translation
            torv::render::Mat4 rest_inverse;
            std::array<std::unique_ptr<torv::render::GpuModel>, 2> models;
            // The inverse of an affine rest placement; the identity when its determinant is
            // below 1e-12 in size.
            static torv::render::Mat4 inverse(const torv::render::Mat4& rest);
        };
        mdls::Script script;
        std::int32_t time = -1, engine_rpm = -1, pedal_left = -1, pedal_right = -1, brake = -1, taillamp = -1,
                     timezone = -1;
        std::vector<std::uint16_t> registers;
        std::array<Band, 2> bands;
        std::vector<Part> parts;
        std::vector<torv::render::Mat4> part_matrices;
    };
    // Moves the body's triangles that touch a vertex some variant moves into the band, with
    // each variant's vertices for them; variants are in `registers` order.
    static void split_band(torv::scene::Model& body, const std::vector<torv::scene::Model>& variants,
                           Moving::Band& band);
    // Per part, the matrix that undoes its rest placement, applies its register placement and
    // places it again (for row vectors); registers past the state's read 0. Empty without parts.
    std::vector<torv::render::Mat4> part_matrices(const mdls::ScriptState& state) const;
    std::unique_ptr<Moving> moving;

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
