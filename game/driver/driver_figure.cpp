#include "game/driver/driver_figure.h"

#include "game/mdls/convert.h"

namespace kelv::race {

DriverModels::DriverModels(torv::render::GpuContext* context, std::span<const std::uint8_t> set,
                           const std::string& name, Pending* pending) {
    mdls::Options options;
    options.model = 0;
    torv::scene::Model model = mdls::build_model(set, options, name);
    if (pending) {
        pending->emplace_back(model_.get(), std::move(model));
    } else if (context) {
        *model_ = std::make_unique<torv::render::GpuModel>(*context, model, false);
    }
}

DriverFigure::DriverFigure(const DriverModels& models) : models_(&models), skeleton_(models.skeleton()) {}

void DriverFigure::pose(const posture::PostureInput& input) { posture_ = input; }

void DriverFigure::set_skeleton(const posture::Skeleton& skeleton) { skeleton_ = skeleton; }

void DriverFigure::add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& body) const {
    if (!models_->model()) return;
    torv::render::DrawItem item;
    item.gpu_model = models_->model().get();
    item.transform = body;
    items.push_back(item);
}

} // namespace kelv::race
