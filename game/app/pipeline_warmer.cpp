/*
 * Builds a short fixed list of pipelines on a worker thread. start ends an earlier run, then gives
 * the worker a pointer to the context and its own copy of the keys, so the context must outlive
 * the thread. stop and finish both join; of the two only stop raises the atomic flag, which warm
 * reads before each build.
 */
#include "game/app/pipeline_warmer.h"

#include "engine/base/log.h"

#include <SDL3/SDL_timer.h>

namespace kelv {

std::vector<torv::render::PipelineKey> vx4_warm_keys() {
    std::vector<torv::render::PipelineKey> keys;
    for (std::uint8_t cull : {1, 0, 2}) {
        torv::render::PipelineKey key;
        key.blend = 4;
        key.cull = cull;
        key.clipped = 1;
        key.depth_bias = 1;
        keys.push_back(key);
    }
    return keys;
}

void PipelineWarmer::start(torv::render::GpuContext& ctx) {
    // Assigning to a std::thread that is still joinable would end the process, so the old one is
    // joined first. The flag raised here is lowered again before the new thread can read it.
    stop();
    if (ctx.gles()) return;
    stop_requested_.store(false, std::memory_order_release);
    thread_ = std::thread(&PipelineWarmer::warm, this, &ctx, vx4_warm_keys());
}

void PipelineWarmer::stop() {
    stop_requested_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

void PipelineWarmer::finish() {
    if (thread_.joinable()) thread_.join();
}

void PipelineWarmer::warm(torv::render::GpuContext* ctx, std::vector<torv::render::PipelineKey> keys) {
    torv::log_message(torv::LogLevel::Info,
                      "VX4's 3D pipelines: building %zu (the next lines \"built on first use\" until \"VX4's 3D "
                      "pipelines warmed\" are these)",
                      keys.size());
    const std::uint64_t begin = SDL_GetTicksNS();
    for (const torv::render::PipelineKey& key : keys) {
        if (stop_requested_.load(std::memory_order_acquire)) return;
        ctx->pipeline(key);
    }
    torv::log_message(torv::LogLevel::Info, "VX4's 3D pipelines warmed: %zu in %.0f ms", keys.size(),
                      static_cast<double>(SDL_GetTicksNS() - begin) / 1e6);
}

} // namespace kelv
