#pragma once

// A car of the races and the menus built from its CAR4 car file and paint file: its figures
// (CarSpec, car_figures.h), the pose it is given (CarState of game/sim/state/simulation.h), the mod
// body it may wear (mod_car_body.h) and its visual (CarVisual): the body of both lamp bands
// with its levels of detail, the rear wing, the brakes and their glows, the still and turning
// wheels, the shadow sources, the lamps. A mod body's fit reshapes the body and the shadow
// sources. Every GPU model is built through to_gpu: while make_unuploaded runs on a thread its
// models wait in `pending`, in building order, until upload_one or upload. Per frame its lamps
// flash and its display motions (one per owner) run the car's model script; drawing picks a
// level, adds wing, drivers, body, band, parts, brakes, glows and wheels, the loose wheel and
// the car mirrored in a wet road; flat shadows lie under it.
//
// Threads: make_unuploaded may run on any thread (it makes no GPU call); everything else on the
// drawing thread. The const drawing calls keep no state and may serve many views in turn.

#include "engine/scene/scene.h"
#include "engine/render/gpu_context.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/race/car_lamp_set.h"
#include "game/driver/driver_figure.h"
#include "game/mdls/script.h"
#include "game/race/visuals/car_figures.h"
#include "game/race/visuals/mod_car_body.h"
#include "game/race/visuals/view_pose.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::texture_pack {
class Pack;
}

namespace kelv::race {

struct CarLight;
namespace car_build {
struct MergedSet;
}

// What a view tells the level choice: its forward axis and its projection scale (the on-screen
// size of one unit at depth one; 0 or less gives no scale).
struct LodView {
    std::array<float, 3> forward{};
    float scale = 0;
};

// One owner's copy of a car's model script with what it moves: the part matrices, the band's
// morph weights and the morphed band models. It refers to the visual's script and models and
// must not outlive the visual.
struct DisplayMotion {
    explicit DisplayMotion(const mdls::Script& script) : state(script) {}
    mdls::ScriptState state;
    std::uint32_t time_ms = 0; // wraps
    std::vector<torv::render::Mat4> matrices;
    std::vector<float> weights; // each 0 to 1, in register order
    std::array<std::unique_ptr<torv::render::GpuModel>, 2> band_models;
};

// The first present level from `wanted` (clamped to 0 to count - 1) upward below min(limit,
// count), else the nearest below it, else the clamped wish.
int shown_level(int wanted, int count, const bool* present, int limit);

// A lamp's facing power: (factor, 0 counting as 1) x power, rounded half up, 0 to 32; 0 for NaN.
int lamp_power(float power, float factor);

class CarVisual {
public:
    struct Options {
        std::int32_t paint = 0; // clamped to the car's last paint, compared unsigned
        std::int32_t timezone = 0; // the lit flag: 1 lights the lamp parts the model script switches
        std::span<const std::uint8_t> wing;        // a rear wing's model set, may be empty
        std::span<const std::uint8_t> driver;      // the driver's model set when the car has none
        bool env_off = false;
        float env_base = -1.0f; // below 0 keeps the built reflections
        float env_falloff = 0.0f;
        bool with_driver = false;
        // The pictures that replace the body's, wing's, wheels', tyres' and brakes' textures.
        std::shared_ptr<const torv::texture_pack::Pack> texture_pack;
        std::span<const std::uint8_t> brake_parts; // for the earlier game's car files
        std::shared_ptr<const CarBody> body;
    };
    using LodView = race::LodView;
    using Motion = DisplayMotion;
    struct MotionInput {
        float brake = 0;
        float engine_rpm = 0;
        float pedal_left = 0;
        float pedal_right = 0;
        bool tail_lamps = false;
    };
    struct Shadow {
        bool on = false;
        std::array<float, 3> colour{};
        float strength = 0.5f; // opacity of shadows 0 and 1
        float factor = 1.0f;   // further factor of the cast shadow 0
        float under = 0;       // opacity of shadow 2; 0 or less leaves it out
        std::array<float, 3> direction{}; // the cast direction without a light; set_shadow copies it to slant
        float length = 0; // the course's shadow size over its scale
        float lamp = 0;   // the course's shadow lamp value on a lit course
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
    // Past this many weight registers or rigid parts a body makes no moving parts. Only a
    // hostile body reaches it: every weight register keeps its own copy of the band's vertices,
    // and a body's program could name all 65,536 registers.
    static constexpr std::size_t kMaxMoving = 1024;

    // A car model file of the earlier game, also one whose info block reads "CIF0".
    static bool is_vx3_car(std::span<const std::uint8_t> bytes);
    // Builds such a car: bodies, still wheels, brakes and glows, shadow sources, lamps, camera
    // mounts, box and levels. Throws the errors of the file and of its assembly, and "The
    // car's body has nothing to draw.".
    void build_vx3(std::span<const std::uint8_t> file, const Options& options, const std::string& name);
    // An earlier-game car's brakes of one wheel are drawn: not when the view shows the wheel
    // smaller than 0.03; `outer` tells whether the eye is on the wheel's outer side.
    bool vx3_brakes_shown(const CarState& state, int wheel, const torv::render::Vec3& eye, const LodView* view,
                          bool& outer) const;

    using Slot = std::unique_ptr<torv::render::GpuModel>;
    // Models built while uploads wait, in building order.
    std::vector<std::pair<Slot*, torv::scene::Model>> pending;
    std::array<Slot, 2> bodies;      // lamp band 0 (off) and 1 (on), every level in one model
    std::array<Slot, 4> brakes;      // front left, front right, rear left, rear right
    std::array<Slot, 4> brake_glows;
    float glow_scale = 0;
    std::array<std::array<Slot, 2>, 4> wheels; // [0] still, [1] turning
    std::array<torv::scene::Model, 3> shadow_sources; // stay on the CPU
    std::array<Slot, 3> shadows; // cast, flat and under shadow, made by set_shadow
    torv::race::CarLampSet lamps;
    std::array<std::vector<std::array<float, 3>>, 3> lamp_colours;
    std::array<std::vector<float>, 3> lamp_powers;
    bool env_off = false;
    float env_base = -1.0f;
    float env_falloff = 0.0f;
    std::vector<CameraMount> camera_mounts; // moved by the mod body's fit
    std::array<float, 6> box{};
    std::array<float, 3> lod_centre{};
    float lod_size = 0;
    std::array<bool, 4> present{true, true, true, true};
    bool wheels_in_body = true;
    std::unique_ptr<DriverModels> driver_models;
    std::vector<std::unique_ptr<DriverFigure>> drivers;
    std::vector<posture::Cockpit> cockpits; // the first driving position first
    bool no_figures = false;
    Slot wing;
    std::array<float, 3> wing_place{};
    float wing_scale = 1.0f;
    std::int32_t wing_levels = 1;
    std::int32_t select_count = 0;
    std::int32_t levels = 1;
    bool vx3 = false;
    std::int32_t timezone = 0;
    std::vector<std::pair<std::int32_t, float>> flashers;
    std::array<float, 2> flash_clocks{};

    // Lamp groups 0, 1, 2: the glowing, the halo-only and the switched lamps.
    std::vector<torv::race::CarLampRecord>& lamp_group(std::size_t group);
    // Tints of groups 0, 2 and 1 from their base colours times a, b and c.
    void set_lamp_strengths(float a, float b, float c);
    // Every record's facing power from its base power and the factor (0 counts as 1).
    void set_lamp_type_factor(float factor);
    // The course's brake glow factor, for torv::brake_glow_fix.
    float brake_glow_factor = 0;
    void restart_animation() { flash_clocks = {0.0f, 0.0f}; }
    // Steps the flashing lamps of group 0 by dt seconds.
    void animate(float dt);
    // kelv::race::body_matrix with this car's spec.
    torv::render::Mat4 body_matrix(const CarState& state) const;

    // Empty for a car without moving parts; otherwise a motion restarted.
    std::unique_ptr<Motion> make_motion() const;
    // A fresh script state run through its initial entries, the still part matrices, weights 0,
    // no band models.
    void restart_motion(Motion& motion) const;
    // Runs the script one frame of dt seconds with the input; re-morphs and re-uploads the band
    // only when a weight changed.
    void step_motion(Motion& motion, float dt, const MotionInput& input) const;
    // The band's meshes with each non-zero weight's targets blended in, in register order.
    std::vector<torv::scene::Mesh> morphed_band(std::size_t band, std::span<const float> weights) const;
    // Hands the skeleton to driver figure `driver`; nothing past the drivers.
    void set_still_skeleton(std::size_t driver, const posture::Skeleton& skeleton);

    // Unless `prepared`, weighs the model's reflections and shares its textures; then queues it
    // while make_unuploaded runs on this thread, else makes the GPU model into the slot.
    void to_gpu(Slot& slot, torv::scene::Model model, bool prepared);
    // Makes every pending model.
    void upload();
    // The driver's cockpits, models and figures; a failure is logged ("Car %s: driver: %s") and
    // leaves no models or figures, keeping the cockpits read.
    void build_driver(std::span<const std::uint8_t> file, const Options& options, const std::string& name);

    // Throws torv::FormatError for a spec that is not finite or not positive, for a file that
    // is not a car file ("not a CAR4 car file") and the readers' errors; "The car's body has
    // nothing to draw." for a body without meshes.
    static std::unique_ptr<CarVisual> make_unuploaded(torv::render::GpuContext* context,
                                                      std::span<const std::uint8_t> model,
                                                      std::span<const std::uint8_t> paint, const CarSpec& spec,
                                                      const Options& options, const std::string& code);
    ~CarVisual();
    CarVisual(const CarVisual&) = delete;
    CarVisual& operator=(const CarVisual&) = delete;

    // Uploads the first pending model; true while models remain after it.
    bool upload_one();
    // Models built, and of them those made on the GPU.
    std::size_t parts() const { return uploaded_ + pending.size(); }
    std::size_t uploaded() const { return uploaded_; }

    void set_shadow(const Shadow& shadow);
    const Shadow& shadow() const { return shadow_; }
    int shadow_calls() const { return shadow_calls_; }
    // The shadow falls along (slant x, -1, slant z): a point at height y lands slant * y away.
    // Kept apart from the settings so that the menus' soft shadow turns it per layer.
    std::array<float, 3> slant{};
    // An in-car view of this car leaves its shadow out.
    bool own_shadow_hidden = false;

    // The body level to draw for this eye and view.
    int level(const CarState& state, const torv::render::Vec3& eye, const LodView* view) const;
    // Whether the driver figures are near enough to draw.
    bool driver_shows(const CarState& state, const torv::render::Vec3& eye, const LodView* view) const;
    // Wing, drivers, body, band, parts, then per wheel its brake, glow and wheel; `frame_time`
    // picks the turning wheels, `with_wheels` false leaves the wheels out.
    void add_items(std::vector<torv::render::DrawItem>& items, const CarState& state, const torv::render::Vec3& eye,
                   float frame_time, const LodView* view, bool with_wheels, const Motion* motion) const;
    // One item for each model the car can draw (every level, lamp band, moving part, brake,
    // glow, still and turning wheel, shadow and driver figure), at the origin: the list whose
    // pipelines a race builds before it starts.
    void add_model_items(std::vector<torv::render::DrawItem>& items) const;
    // The still wheel `wheel & 3` at the frame of its centre, drawn as a left wheel.
    void add_loose_wheel(std::vector<torv::render::DrawItem>& items, int wheel, const torv::render::Mat4& place) const;
    // The reflection in the road plane under the wheels; false (out untouched) for a wheel
    // layout without a usable road plane.
    bool road_mirror(const CarState& state, torv::render::Mat4& out) const;
    // The car's items reflected in the road; false and nothing added without a road plane.
    bool add_mirror_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                          const torv::render::Vec3& eye, const Motion* motion) const;
    // The cast shadow once per cast (along the slant without a light or in sun mode, along the
    // lamps' casts in lamp mode), then the flat and the under shadow, on the road plane under the
    // wheels; nothing for a wheel layout without a usable road plane.
    void add_shadow_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                          const CarLight* light) const;
    // Height of the shadows above the road, along its normal.
    static constexpr float kShadowHeight = 0.02f;
    // Shadow i (0 cast, 1 flat, 2 under) of a source under these settings: the flat ones take
    // the settings' colour, every one its alpha scaled and its primitives' low flag bits set.
    static torv::scene::Model shadow_model(const torv::scene::Model& source, int i, const Shadow& settings);
    // Whether set_shadow built shadow i (without a GPU context its slot stays empty and its
    // items carry no model).
    bool shadow_built(int i) const { return shadow_built_[static_cast<std::size_t>(i) & 3]; }

    const CarSpec& spec() const { return spec_; }
    std::int32_t paint() const { return paint_; }
    const std::string& code() const { return code_; }

private:
    CarVisual() = default;
    void build(std::span<const std::uint8_t> file, std::span<const std::uint8_t> paint, const Options& options);
    // The steps of `build`; `still` holds the still registers of lamp bands 0 and 1.
    using Still = std::array<std::vector<std::uint32_t>, 2>;
    void read_level_switch(std::span<const std::uint8_t> body);
    void build_wing(std::span<const std::uint8_t> file, std::uint32_t info, const Options& options);
    void read_moving_parts(std::span<const std::uint8_t> body, const mdls::Script& script);
    std::optional<torv::scene::Model> own_body();
    void build_bodies(std::span<const std::uint8_t> body, std::int32_t level_count, const car_build::MergedSet* merged,
                      const Still& still, const std::optional<torv::scene::Model>& own, std::int32_t wing_preset,
                      bool fit);
    void build_brakes(std::span<const std::uint8_t> body, std::int32_t level_count);
    void build_wheels(std::span<const std::uint8_t> wheel_set, std::span<const std::uint8_t> front_tyres,
                      std::span<const std::uint8_t> rear_tyres);
    void build_shadow_sources(std::span<const std::uint8_t> body, std::uint32_t models, bool fit);
    void read_cameras(std::span<const std::uint8_t> file, bool fit);
    void read_lamp_set(std::span<const std::uint8_t> file, std::uint32_t info, const Options& options, bool fit);

    torv::render::GpuContext* context_ = nullptr;
    CarSpec spec_;
    std::int32_t paint_ = 0;
    std::string code_;
    std::shared_ptr<const CarBody> body_;
    std::shared_ptr<const torv::texture_pack::Pack> pack_;
    std::size_t uploaded_ = 0;
    std::array<bool, 4> shadow_built_{};
    Shadow shadow_;
    int shadow_calls_ = 0;
};

// The shorter edition's wheel detail 0 (most) to 3 from v = a x b / c: 0 above 0.09, 1 above
// 0.03, 2 above 0.001, else 3; 0 when c is not above 0.
int forelap_wheel_detail(float a, float b, float c);

} // namespace kelv::race
