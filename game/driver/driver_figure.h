#pragma once

// The driver of a car visual: the figure class of a cockpit's figure number, the still
// posture, the driver's models and one figure of them. This form builds the driver's model
// set's first model, unskinned, and places every figure at its seat with the body; postures
// and skeletons are carried but do not move it yet.
//
// Errors are torv::FormatError: the model conversion's (the cockpit readers' are in
// cockpit.h). Readers are pure (any thread); DriverModels queues its GPU models on the pending
// list it is given, else makes them on the calling thread, which then owns the context.

#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/driver/cockpit.h"
#include "game/driver/skeleton.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::race {

namespace posture {

// 0 for kind 0 (no driver), 2 for 16 and 17, 1 for 32 and 33, 3 for any other.
int figure_class(std::uint8_t kind);

// What a posture is made from; the parked driver's.
struct PostureInput {
    std::int32_t seat = 0;
};
PostureInput still_posture(const Cockpit& cockpit);

} // namespace posture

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
    std::int32_t seat() const { return seat_; }

private:
    const DriverModels* models_;
    posture::Skeleton skeleton_;
    std::int32_t seat_ = 0;
};

} // namespace kelv::race
