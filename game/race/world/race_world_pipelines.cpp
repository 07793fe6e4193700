// The pipelines a race draws with, listed from the world's models and built while the race
// loads, so that no frame of the race waits for one.

#include "game/race/world/race_world.h"

#include "engine/base/log.h"
#include "engine/render/pipeline.h"
#include "engine/render/scene_encoding.h"
#include "game/db/spec_db.h"

#include <SDL3/SDL_timer.h>

namespace kelv {
namespace {

using torv::render::DrawItem;
using torv::render::DrawOptions;
using torv::render::PipelineKeySet;

constexpr float kListDistance = 750.0f;

} // namespace

PipelineKeySet RaceWorld::pipeline_keys() const {
    PipelineKeySet keys;
    torv::render::GpuContext* gpu = sources.gpu;
    if (!gpu || !scene) return keys;
    const Impl& in = *impl;
    const bool fx = gpu->shader(torv::render::ShaderStage::ModelVertCopy) &&
                    gpu->shader(torv::render::ShaderStage::ModelFragCopy);
    const bool full_edition = !sources.db || !sources.db->forelap();
    const torv::render::Vec3 origin{};

    std::vector<DrawItem> cars_items;
    for (const race::CarVisual* car : cars)
        if (car) car->add_model_items(cars_items);

    // The main and split views: scenery fades in and out, cars fade and ghosts are see-through.
    std::vector<DrawItem> items;
    scene->add_model_items(items);
    if (in.sun_disc.model) {
        DrawItem sun;
        sun.gpu_model = in.sun_disc.model.get();
        sun.backdrop = 1;
        items.push_back(sun);
    }
    if (in.billboards.model) {
        DrawItem boards;
        boards.gpu_model = in.billboards.model.get();
        items.push_back(boards);
    }
    in.tyre_smoke.add_model_items(items);
    items.insert(items.end(), cars_items.begin(), cars_items.end());
    const DrawOptions main = draw_options(*scene, kListDistance, full_edition);
    torv::render::add_draw_keys(items, main, fx, true, keys);

    // The road reflection: its sky and the cars' images drawn mirrored.
    if (!scene->reflection_data.empty() && setup.reflections) {
        std::vector<DrawItem> reflected;
        scene->add_reflection_sky_items(reflected, origin);
        reflected.insert(reflected.end(), cars_items.begin(), cars_items.end());
        DrawOptions mirrored = main;
        mirrored.mirror = 1;
        torv::render::add_draw_keys(reflected, mirrored, fx, true, keys);
    }

    // The environment cube: its sky and model without fog, opaque.
    std::vector<DrawItem> env;
    if (scene->add_env_items(env, origin, torv::render::Mat4{})) {
        DrawOptions options = draw_options(*scene, kListDistance, true);
        options.fog_on = 0;
        options.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
        torv::render::add_draw_keys(env, options, fx, false, keys);
    }

    // The HUD's car icons: the cars on a see-through view without fog.
    DrawOptions icons;
    icons.fog_on = 0;
    icons.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
    torv::render::add_draw_keys(cars_items, icons, fx, false, keys);

    for (const torv::render::PipelineKey& key : torv::render::view_pass_keys()) keys.insert(key);
    return keys;
}

std::size_t RaceWorld::build_pipelines() {
    if (!sources.gpu) return 0;
    const std::uint64_t begin = SDL_GetTicksNS();
    sources.gpu->finish_warming();
    const PipelineKeySet keys = pipeline_keys();
    std::size_t built = 0;
    for (const torv::render::PipelineKey& key : keys)
        if (sources.gpu->build_pipeline(key)) ++built;
    torv::log_message(torv::LogLevel::Info, "Drive: the race's 3D pipelines: %zu, %zu of them built; ready after %.0f ms",
                      keys.size(), built, static_cast<double>(SDL_GetTicksNS() - begin) / 1e6);
    return built;
}

} // namespace kelv
