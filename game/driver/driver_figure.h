#pragma once

// The driver of a car visual: the driver's models and one figure of them. This form builds the
// driver's model set's first model, unskinned, and places every figure at its seat with the
// body; postures and skeletons are carried but do not move it yet.
//
// Errors are torv::FormatError: the model conversion's (the cockpit readers' are in
// cockpit.h). Readers are pure (any thread); DriverModels queues its GPU models on the pending
// list it is given, else makes them on the calling thread, which then owns the context.

#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/driver/driving_posture.h"
#include "game/driver/skeleton.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

class DriverModels {
public:
    using Slot = std::unique_ptr<torv::render::GpuModel>;
    using Pending = std::vector<std::pair<Slot*, torv::scene::Model>>;
    // `context` may be null only while `pending` is given (or for a build that is never drawn).
    DriverModels(torv::render::GpuContext* context, std::span<const std::uint8_t> set, const std::string& name,
                 Pending* pending);
    DriverModels(const DriverModels&) = delete;
    DriverModels& operator=(const DriverModels&) = delete;

    const posture::Skeleton& skeleton() const { return skeleton_; }
    const Slot& model() const { return *model_; }

private:
    posture::Skeleton skeleton_;
    std::unique_ptr<Slot> model_ = std::make_unique<Slot>();
};

class DriverFigure {
public:
    explicit DriverFigure(const DriverModels& models);
    void pose(const posture::PostureInput& input);
    void set_skeleton(const posture::Skeleton& skeleton);
    // The driver placed on the body's matrix.
    void add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& body) const;

    const posture::Skeleton& skeleton() const { return skeleton_; }
    const posture::PostureInput& posture() const { return posture_; }

private:
    const DriverModels* models_;
    posture::Skeleton skeleton_;
    posture::PostureInput posture_;
};

} // namespace kelv::race
