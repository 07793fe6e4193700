#pragma once

// A course as a race draws and queries it: the course file's sections, its runway, its
// gadgets, sun, fog and shadow settings, the environment values (colour scale, multiply fix,
// environment turn, course lights), the pit places and the road-reflection course file with
// its strength.
//
// Errors: the course file's and the runway's torv::FormatError. The road reflection fails
// softly: "Course %s: no road reflection (%s)" at WARN, no reflection file. Built and used on
// one thread; the runway may be read by other threads while nothing changes it.

#include "engine/course/visibility.h"
#include "engine/race/occluder.h"
#include "engine/race/scenery_fade.h"
#include "engine/race/sun_params.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/scene/scene.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/race/scenery/animated_models.h"
#include "game/race/scenery/gadgets.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

class GadgetBodies;

// The road-reflection course file in the engine layer's section-table layout: 192 bytes of
// 48 offsets, then sections 9 (MDLS converted to VXM1), 10 (raw), 13 (converted when MDLS,
// else left out) and 14 (raw), each at a 16-byte boundary. Empty when section 9 is not an MDLS
// set. Throws the conversion's torv::FormatError.
std::vector<std::uint8_t> road_reflection_file(const course::CourseFile& file, std::span<const std::uint8_t> bytes);
// (float at 3100) x (sum of the floats at 3088, 3092, 3096) / 3 when in (0, 4]; else 1.0, also
// for a block under 3,104 bytes.
float road_reflection_strength(std::span<const std::uint8_t> env0);
// Mean colours of the lower (rows h/2 .. h-1) and upper halves of the textures; a colour keeps
// its value when no texel counts toward it.
void measure_sky(const torv::scene::Model& sky, std::array<float, 3>& lower, std::array<float, 3>& upper);
// The scenery's surface colour: middle texel times the first vertex's colour, weighted by index
// counts; `colour` keeps its value when nothing counts.
void measure_scenery(const torv::scene::Model& scenery, std::array<float, 3>& colour);
// Specular components in (-0.001, 0) become 0.
void clear_tiny_speculars(torv::render::ItemLights& lights);

class CourseScene {
public:
    // The scene's shadow setting: on, colour and the value after it, two sun angles in degrees,
    // a length, a size and a lamp value.
    struct ShadowSetting {
        bool on = false;
        std::array<float, 3> colour{};
        float fourth = 0;
        std::array<float, 2> sun_degrees{};
        float length = 0;
        float size = 0;
        float lamp = 0;
    };
    // A gadget's cached road light and ground plane (n . p + d = 0 on it), for `position`.
    struct GadgetLight {
        bool valid = false;
        std::array<float, 3> position{};
        float light = 1.0f;
        float light2 = 1.0f;
        std::array<float, 4> plane{0, 1, 0, 0};
        // The placement's rotation, for `angles`, while `turned`.
        bool turned = false;
        std::array<float, 3> angles{};
        std::array<float, 9> rotation{};
    };
    struct CrewSpot {
        std::array<float, 3> position{};
        float heading = 0;
    };
    // The course's fog settings.
    struct Fog {
        float value = 0; // 1 - density
        std::array<float, 4> colour{};
        std::array<float, 2> range{};
        float draw_distance = 0; // metres; 0 or below keeps the default
    };

    // From the environment block's sun parameters; none without a valid block. The fog takes
    // the fog colour with the fog alpha as its fourth value, the fog factor as its value, the
    // view distance, and a range from the eye to the draw distance (750 m without a view
    // distance). The shadow takes the colour row and the value after it, the shadow's sun
    // elevation and azimuth and its length; the block gives no size or lamp value (0). A value
    // that is not finite counts as its default; nothing is drawn from it.
    static std::optional<Fog> fog_of(const torv::race::SunParams& sun);
    static std::optional<ShadowSetting> shadow_of(const torv::race::SunParams& sun);
    // The environment's turn in degrees, about x (the pitch) then y (the yaw).
    static std::array<float, 2> env_angles_of(const torv::race::SunParams& sun);

    // The VXM1 build options of a section that is VXM1 as it stands: textures decoded, cut-outs
    // from texels, environment textures, the draws' GS state and colour; `scenery_build` turns on
    // the three switches of the scenery and backdrop (environment-mapped packets, opaque alpha,
    // masked draws).
    static torv::vxm1::Options build_options(bool scenery_build);
    // The build options of the models converted from MDLS sets (sections and the cones and
    // boards): environment-mapped packets kept, textures decoded, cut-outs from texels, the
    // draws' GS state and colour.
    static torv::vxm1::Options converted_options();

    // A section's animated models with their GPU models: `uploaded` from the meshes as loaded,
    // `drawn` sharing its textures with geometry replaced each frame. Empty without models.
    struct AnimatedSet {
        AnimatedModels models;
        std::unique_ptr<torv::render::GpuModel> uploaded;
        std::unique_ptr<torv::render::GpuModel> drawn;
    };
    // A section's static scene model, without the upload: VXM1 as it stands, MDLS converted
    // (its marked primitives take the environment block's reflection colours, and `set`, when
    // given, receives its animated models, whose meshes leave the static model); coplanar
    // overlays marked. Nothing when the section is neither.
    // `pack` replaces the textures of the model and its animated models (none when null).
    static std::optional<torv::scene::Model> section_model(std::span<const std::uint8_t> section,
                                                           std::span<const std::uint8_t> env0,
                                                           const std::string& name, const std::string& course,
                                                           bool scenery_build, AnimatedModels* set,
                                                           const torv::texture_pack::Pack* pack = nullptr);

    // A section's GPU model (null when it builds none). `gpu` null builds the CPU side only
    // and uploads nothing; the result is then null, and `keep_model` and `set` are filled as
    // with a context.
    static std::unique_ptr<torv::render::GpuModel> build(torv::render::GpuContext* gpu,
                                                         std::span<const std::uint8_t> section,
                                                         std::span<const std::uint8_t> env0, const std::string& name,
                                                         const std::string& course, bool keep_copies,
                                                         bool scenery_build, torv::scene::Model* keep_model,
                                                         AnimatedSet* set, const torv::texture_pack::Pack* pack = nullptr);

    // Throws torv::FormatError "The course has no scenery." when section 1 builds no static
    // model. `gpu` null: headless, no GPU models. `pack` replaces the sections' textures.
    CourseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> course, const std::string& code,
                std::int32_t place_index, const torv::texture_pack::Pack* pack = nullptr);

    // Views 0 to 4, each with its visibility table; 1 and 3 are the mirror views. Appends sky,
    // backdrop, scenery, animated scenery, cones and boards, then faded scenery. Refreshes the
    // gadget light cache.
    void add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye, int view,
                   const torv::race::SceneryFade* fade) const;
    void add_after_items(std::vector<torv::render::DrawItem>& items) const;
    // One item for each model of every view (sky, mirror sky, backdrop, scenery, animated
    // scenery and sky, gadgets, after items) as the views draw it, whatever the eye sees: the
    // list whose pipelines a race builds before it starts.
    void add_model_items(std::vector<torv::render::DrawItem>& items) const;
    // The environment sky (`matrix` first, then the move to `eye`) and the environment model;
    // false when neither exists.
    bool add_env_items(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye,
                       const torv::render::Mat4& matrix) const;
    void add_reflection_sky_items(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye) const;
    void animate(float seconds, std::span<const CarState> cars);
    void upload_animations(std::span<const CarState> cars);
    void restart_animations();

    // The section's bytes; empty when absent.
    std::span<const std::uint8_t> section(int number) const;

    const std::string& code() const { return code_; }
    std::int32_t place_index() const { return place_index_; }

    course::Runway runway;
    Gadgets gadgets;
    torv::race::SunParams sun;
    std::optional<ShadowSetting> shadow;
    std::span<const std::uint8_t> reflection_data; // empty: no road reflection
    std::vector<CrewSpot> crew_spots; // the runway's pit places
    GadgetBodies* gadget_bodies = nullptr; // the race world's, set by it
    float scale = 1.0f;

    float color_scale = 1.0f;
    // The course items' colour multiplier in 1/128 units; 128 leaves them as they are.
    std::uint32_t multiply_fix = 128;
    std::vector<std::uint8_t> reflection; // the road-reflection course file; empty: none
    float reflection_strength = 1.0f;
    torv::render::ItemLights lights;
    bool lit = false;
    std::array<float, 3> sky_lower_color{0.62f, 0.70f, 0.80f};
    std::array<float, 3> sky_upper_color{0.35f, 0.55f, 0.85f};
    std::array<float, 3> scenery_color{0.18f, 0.17f, 0.16f};

    AnimatedSet scenery_set;
    AnimatedSet sky_set;
    std::unique_ptr<torv::render::GpuModel> reflection_sky, scenery, after, backdrop, sky, mirror_sky, env, env_sky;
    std::unique_ptr<torv::render::GpuModel> gadget_model;
    std::vector<std::vector<std::uint16_t>> gadget_meshes;  // per kind, in kind order
    std::vector<std::vector<std::uint16_t>> gadget_shadows; // per kind, in kind order
    std::string gadget_shapes; // " n" per mesh of the gadget model, as logged
    std::array<torv::course::Visibility, 5> visibility;
    torv::course::Visibility env_visibility;
    torv::race::Occluder occluder;
    std::size_t scenery_meshes = 0, scenery_triangles = 0, scenery_textures = 0;
    mutable std::vector<GadgetLight> gadget_lights; // one per placement once drawn
    std::optional<Fog> fog;            // none: no fog
    std::array<float, 2> env_angles{}; // degrees, about x then y

private:
    torv::render::DrawItem item_of(const torv::render::GpuModel* model) const;
    // The sky at the eye, the backdrop, a scenery model and the gadget model as drawn.
    torv::render::DrawItem sky_item(const torv::render::GpuModel* model, const torv::render::Vec3& eye) const;
    torv::render::DrawItem backdrop_item() const;
    torv::render::DrawItem scenery_item(const torv::render::GpuModel* model) const;
    torv::render::DrawItem gadget_item() const;
    void add_gadgets(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye) const;

    std::vector<std::uint8_t> bytes_;
    course::CourseFile file_;
    std::string code_;
    std::int32_t place_index_ = 0;
};

} // namespace kelv::race
