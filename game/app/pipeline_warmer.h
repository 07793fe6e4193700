#pragma once

// Builds the game's own 3D pipelines on a thread of its own right after the GPU context is
// made, so the first race or menu model does not stall on them.

#include "engine/render/gpu_context.h"
#include "engine/render/pipeline.h"

#include <atomic>
#include <thread>
#include <vector>

namespace kelv {

// The three scene pipelines the game draws first, in warming order.
std::vector<torv::render::PipelineKey> vx4_warm_keys();

class PipelineWarmer {
public:
    PipelineWarmer() = default;
    ~PipelineWarmer() { stop(); }
    PipelineWarmer(const PipelineWarmer&) = delete;
    PipelineWarmer& operator=(const PipelineWarmer&) = delete;

    // Ends a running warm first; nothing more on a context that refuses warming. Throws
    // std::system_error when the thread cannot be made.
    void start(torv::render::GpuContext& ctx);
    // Waits for the pipeline being built, at most one.
    void stop();
    // Waits until every pipeline of the list is built.
    void finish();

    bool running() const { return thread_.joinable(); }
    bool stop_requested() const { return stop_requested_.load(std::memory_order_acquire); }

private:
    void warm(torv::render::GpuContext* ctx, std::vector<torv::render::PipelineKey> keys);

    std::thread thread_;
    std::atomic<bool> stop_requested_{false};
};

} // namespace kelv
