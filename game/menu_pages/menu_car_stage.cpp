#include "game/menu_pages/menu_car_stage.h"

namespace kelv {

struct MenuCarStage::ReflectionJob {
    std::atomic<bool> stop{false};
    std::thread thread;
};

torv::render::DrawOptions car_face_options(bool forelap) {
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 0};
    options.no_supersample = 1;
    options.alpha_cut = 1;
    options.sort_translucent = 1;
    if (!forelap) options.sheen_lift = 0;
    return options;
}

MenuCarStage::MenuCarStage(Services services) : services_(std::move(services)) {}
MenuCarStage::~MenuCarStage() = default;
void MenuCarStage::load_stage() { tried_ = true; }
void MenuCarStage::step_stage() {}
bool MenuCarStage::stage_camera(torv::render::Mat4&, torv::render::Mat4&, torv::render::Vec3&) const { return false; }
SDL_GPUTexture* MenuCarStage::stage_environment() { return nullptr; }
std::vector<torv::render::DrawItem> MenuCarStage::backdrops() const { return {}; }
void MenuCarStage::draw_backdrops(const std::vector<torv::render::DrawItem>&, const torv::render::Mat4&,
                                  const torv::render::Mat4&, const torv::render::Vec3&, const SDL_FRect&, float) {}
const menu::StageMotion* MenuCarStage::option_motion(menu::Project*, const std::string&, const std::string&) {
    return nullptr;
}
float MenuCarStage::weight(std::size_t i) const { return i == 0 ? 1.0f : 0.0f; }
void MenuCarStage::blend_maps(std::span<const StageMap>, std::span<const float>, std::span<std::uint32_t>) {}
std::vector<StageMap> MenuCarStage::environment_maps(std::span<const std::uint8_t>, const menu::SphereBasis&, int,
                                                     const std::atomic<bool>*) {
    return {};
}
std::size_t MenuCarStage::model_count(std::span<const std::uint8_t>) { return 0; }

} // namespace kelv
