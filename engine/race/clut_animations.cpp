/*
 * Keeps groups of animated colour tables in step with a time given by the caller and passes
 * recoloured textures to their models. restart and animate touch just the players; new colours
 * reach a model when upload next runs, so it belongs after animate in a frame.
 */
#include "engine/race/clut_animations.h"

namespace torv::race {

void ClutAnimations::add(render::GpuModel* model, std::vector<vxm1::ClutSet>&& sets) {
    if (!model || sets.empty()) return;
    models.push_back(Model{model, std::move(sets)});
}

void ClutAnimations::restart(float time) {
    for (Model& m : models)
        for (vxm1::ClutSet& set : m.sets) {
            set.clut.player().reset();
            set.clut.player().start_signal(time);
        }
}

void ClutAnimations::animate(float time) {
    for (Model& m : models)
        for (vxm1::ClutSet& set : m.sets) set.clut.player().update(time, -1);
}

std::vector<render::GpuModel::TextureUpdate> ClutAnimations::updates(std::vector<vxm1::ClutSet>& sets) {
    std::vector<render::GpuModel::TextureUpdate> out;
    for (vxm1::ClutSet& set : sets)
        for (const std::uint32_t index : set.clut.refresh()) {
            const std::int64_t texture = std::int64_t{set.first} + index;
            // A sum below zero is dropped here because the cast to unsigned would turn it into a
            // huge texture index.
            if (texture < 0) continue;
            out.push_back({static_cast<std::uint64_t>(texture), set.clut.rgba(index)});
        }
    return out;
}

void ClutAnimations::upload() {
    for (Model& m : models) {
        const std::vector<render::GpuModel::TextureUpdate> list = updates(m.sets);
        if (!list.empty()) m.model->update_textures(list);
    }
}

} // namespace torv::race
