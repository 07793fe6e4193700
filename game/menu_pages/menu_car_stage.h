#pragma once

// The showroom stage of the menus' car faces, one per car-face drawer and shared by its faces:
// backdrop models that cross-fade by the light motion's "Alpha<i>" values, a black tyre-contact
// model, a camera that runs along the camera motion, a reflection blended from sphere maps of
// the stage's environment models (computed once on a thread of its own) and a soft glow over the
// backdrop. The page motions whose camera a face chooses by name are cached here too.
//
// Files (all under "menu/select/"): "bg.mdl", "tire.mdl", "camera.mot", "light.mot", "env.mdl".
// A missing file leaves its part out. A file that fails to build or parse ends the loading there
// with "Car stage: %s"; a failed reflection task logs "Car stage's reflection: %s" and a page
// motion that fails "Car face motion %s: %s". Nothing is retried.
//
// Threads: the drawing thread only; the reflection task reads its own copies. Destruction raises
// the task's stop flag and then waits for it.

#include "engine/gs/texture_pack.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/render/view3d.h"
#include "game/menu_widgets/sphere_map.h"
#include "game/menu_widgets/stage_motion.h"

#include <SDL3/SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelv {

class App;

namespace menu {
class Project;
}

// The draw options that car faces and the stage's backdrop pass share: transparent black
// clear, supersampling off, alpha cut and translucent sorting on, and no sheen lift except on
// the Forelap edition's database.
torv::render::DrawOptions car_face_options(bool forelap);

// Marks the items that stand on the stage's floor or make it: backdrop layers, shadow layers
// and tyre contacts.
inline void mark_stage_layer(torv::render::DrawItem& item) { item.pinned = 1; }

// One environment map: 128 x 128 RGB triples (0 to 255), rows from the top.
using StageMap = std::vector<std::array<float, 3>>;

class MenuCarStage {
public:
    static constexpr int kMapSize = 128;
    static constexpr std::size_t kMaxBackdrops = 8;
    static constexpr std::uint64_t kReflectionFrames = 4;
    static constexpr int kGlowWidth = 320;
    static constexpr int kGlowHeight = 224;

    // What the stage takes of its owner; tests hand these in directly.
    struct Services {
        torv::render::GpuContext* gpu = nullptr;
        SDL_Renderer* renderer = nullptr;
        // Reads a file of the virtual file system; none when it is missing.
        std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> read;
        // Whether the database is the Forelap edition's; false when empty.
        std::function<bool()> forelap;
        // Starts the reflection thread; std::thread when empty (tests make it fail).
        std::function<std::thread(std::function<void()>)> start_thread;
        // The pictures that replace the stage models' textures, asked when the stage loads;
        // none when empty.
        torv::texture_pack::PackSource texture_pack;
    };

    // The App's GPU context, 2D renderer, file system, database and texture pack, asked on
    // each use.
    static Services services_of(App& app);

    explicit MenuCarStage(Services services);
    ~MenuCarStage();
    MenuCarStage(const MenuCarStage&) = delete;
    MenuCarStage& operator=(const MenuCarStage&) = delete;

    // The menu Runtime's frame number, before any face draws.
    void begin_frame(std::uint64_t frame) { frame_ = frame; }
    std::uint64_t frame() const { return frame_; }

    // Loads the stage once; later calls do nothing.
    void load_stage();
    // Advances the stage clock to the current frame, at most 10 frames at once.
    void step_stage();
    // False without a camera motion that has a camera.
    bool stage_camera(torv::render::Mat4& view, torv::render::Mat4& projection, torv::render::Vec3& eye) const;
    // The reflection blended for this frame (recomputed at most every 4 frames); null without
    // maps or light motion.
    SDL_GPUTexture* stage_environment();
    // The backdrop layers of this frame: each drawn "over" the ones before, they give the
    // weighted average of the backdrop models.
    std::vector<torv::render::DrawItem> backdrops() const;
    // Draws the backdrop with its glow into `screen` of the current render target.
    void draw_backdrops(const std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& view,
                        const torv::render::Mat4& projection, const torv::render::Vec3& eye, const SDL_FRect& screen,
                        float alpha);
    // A page's motion by pack and name, when it has a camera; loaded on the first request only.
    const menu::StageMotion* option_motion(menu::Project* project, const std::string& pack, const std::string& name);

    bool tried() const { return tried_; }
    bool has_backdrops() const { return !backdrop_models_.empty(); }
    float time() const { return time_; }
    const menu::StageMotion* light_motion() const { return light_motion_.get(); }
    const menu::StageMotion* camera_motion() const { return camera_motion_.get(); }
    const torv::render::GpuModel* tyre_model() const { return tyre_model_.get(); }
    // True while the reflection task has not been collected.
    bool reflection_pending() const { return reflection_job_.valid(); }

    // The light motion's "Alpha<i>" weight at the stage time: 1 for backdrop 0 and 0 for the
    // others without that name, limited to 0..1.
    float weight(std::size_t i) const;
    // Sums the maps by weight into 128 x 128 RGBA words (alpha opaque), truncated to 0..255.
    static void blend_maps(std::span<const StageMap> maps, std::span<const float> weights,
                           std::span<std::uint32_t> pixels);
    // The reflection task's work: the sphere maps of the first eight models of `bytes` (their
    // textures replaced from `pack` when given) seen from (0, 0.8, 0) with the camera's rows;
    // empty for a file shorter than 25 bytes or of no models.
    static std::vector<StageMap> environment_maps(std::span<const std::uint8_t> bytes,
                                                  const std::shared_ptr<const torv::texture_pack::Pack>& pack,
                                                  const menu::SphereBasis& rows, int size,
                                                  const std::atomic<bool>* stop = nullptr);
    // The model count of a stage file (the 16-bit word at byte 22); 0 below 25 bytes.
    static std::size_t model_count(std::span<const std::uint8_t> bytes);
    // The backdrop layers of these weights in order: (model index, opacity) for each layer
    // drawn, and the strength, the weights' sum limited to 1.
    static std::vector<std::pair<std::size_t, float>> layers(std::span<const float> weights, float& strength);

    // The glow blur's shifted copies in order: (shift in pixels, alpha), after the unshifted one.
    static constexpr std::array<std::pair<int, float>, 6> kGlowTaps{{{1, 0.4765625f},
                                                                     {2, 0.2734375f},
                                                                     {3, 0.1484375f},
                                                                     {-1, 29.0f / 128},
                                                                     {-2, 19.0f / 128},
                                                                     {-3, 11.0f / 128}}};
    // Copies `source` scaled into the first glow target and blurs it there, horizontally then
    // vertically; the renderer's target is kept. False when a target cannot be made.
    bool glow_from(SDL_Texture* source);

    // For tests.
    const std::vector<StageMap>& environment() const { return maps_; }
    std::size_t backdrop_count() const { return backdrop_models_.size(); }
    std::uint64_t reflection_frame() const { return reflection_frame_; }
    SDL_Texture* glow_target() const { return glow_[0]; }
    void set_time(float seconds) { time_ = seconds; }

private:
    struct ReflectionJob;

    bool forelap() const { return services_.forelap && services_.forelap(); }
    bool ensure_target(SDL_Texture*& texture, int width, int height);
    void blur_pass(SDL_Texture* from, SDL_Texture* to, bool horizontal);
    void stop_reflection();

    Services services_;
    std::unique_ptr<torv::render::View3D> backdrop_view_;
    std::shared_ptr<ReflectionJob> reflection_task_;
    std::future<std::vector<StageMap>> reflection_job_;
    std::vector<StageMap> maps_;
    SDL_GPUTexture* reflection_ = nullptr;
    std::uint64_t reflection_frame_ = 0;
    SDL_Texture* backdrop_target_ = nullptr;
    std::array<SDL_Texture*, 2> glow_{};
    std::vector<std::unique_ptr<torv::render::GpuModel>> backdrop_models_;
    std::unique_ptr<menu::StageMotion> camera_motion_;
    std::unique_ptr<menu::StageMotion> light_motion_;
    std::unique_ptr<torv::render::GpuModel> tyre_model_;
    float time_ = 0;
    std::uint64_t stage_frame_ = 0;
    std::uint64_t frame_ = 0;
    bool tried_ = false;
    std::map<std::string, std::unique_ptr<menu::StageMotion>> option_motions_;
    std::vector<std::uint32_t> pixels_;
};

} // namespace kelv
