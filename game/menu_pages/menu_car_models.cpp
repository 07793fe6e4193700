#include "game/menu_pages/menu_car_models.h"

namespace kelv {

void weigh_reflections(torv::scene::Model&) {}
std::array<FaceAnchor, kFaceAnchors> face_anchors(const race::CarSpec&, std::pair<float, float>) { return {}; }
void build_model_set(std::span<const std::uint8_t>, const std::string&, BuiltModelSet&) {}
FaceModelSet* MenuCarModels::model_set(menu::Project*, const std::string& pack, const std::string& name) {
    auto& entry = sets_[pack + ":" + name];
    if (!entry) entry = std::make_unique<FaceModelSet>();
    return entry.get();
}
const menu::SkeletonMotion* MenuCarModels::skeleton_motion(menu::Project*, const std::string&, const std::string&) {
    return nullptr;
}
void MenuCarModels::add_model_motions(std::vector<std::unique_ptr<torv::render::GpuModel>>&,
                                      const menu::CarFaceSettings&, const menu::CarMotion&, menu::Project*,
                                      const std::string&, const torv::render::Mat4&, const race::CarSpec&,
                                      std::pair<float, float>, float, std::uint64_t,
                                      std::vector<torv::render::DrawItem>&) {}

} // namespace kelv
