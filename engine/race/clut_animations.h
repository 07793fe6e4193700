#pragma once

// The colour-table sets of GPU models whose textures change colour over time, kept per model
// so that they are restarted, advanced and re-uploaded together. The models are not owned
// and must outlive this. Threads: the thread that owns the GPU context.

#include "engine/gs/vxm1_model.h"
#include "engine/render/gpu_model.h"

#include <vector>

namespace torv::race {

class ClutAnimations {
public:
    struct Model {
        render::GpuModel* model = nullptr;
        std::vector<vxm1::ClutSet> sets;
    };

    std::vector<Model> models;

    // A null model or an empty list changes nothing.
    void add(render::GpuModel* model, std::vector<vxm1::ClutSet>&& sets);
    void clear() { models.clear(); }
    void restart(float time);
    void animate(float time);
    // Uploads the textures whose colours changed, each at its set's base plus its index, in
    // one call a model; a model without changes makes no call.
    void upload();
    // What upload would hand the model: the changed textures of its sets.
    static std::vector<render::GpuModel::TextureUpdate> updates(std::vector<vxm1::ClutSet>& sets);
};

} // namespace torv::race
