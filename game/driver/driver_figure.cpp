#include "game/driver/driver_figure.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/car/car_file.h"
#include "game/mdls/convert.h"

namespace kelv::race {

namespace {

constexpr const char* kNoInfo = "car file without an info block";

std::uint64_t info_of(std::span<const std::uint8_t> file) {
    const car::CarFile sections = car::CarFile::parse(file);
    if (sections.info == 0 || sections.info >= file.size()) throw torv::FormatError(kNoInfo);
    return sections.info;
}

} // namespace

CockpitBytes read_cockpit_bytes(std::span<const std::uint8_t> file) {
    const std::uint64_t info = info_of(file);
    const torv::ByteView v(file);
    CockpitBytes out;
    out.kind = v.u8(info + 2);
    out.two_seats = v.u8(info + 3) != 0;
    return out;
}

namespace posture {

int figure_class(std::uint8_t kind) {
    if (kind == 0) return 0;
    if (kind == 16 || kind == 17) return 2;
    if (kind == 32 || kind == 33) return 1;
    return 3;
}

PostureInput still_posture(const Cockpit& cockpit) {
    PostureInput p;
    p.seat = cockpit.seat;
    return p;
}

} // namespace posture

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

void DriverFigure::pose(const posture::PostureInput& input) { seat_ = input.seat; }

void DriverFigure::set_skeleton(const posture::Skeleton& skeleton) { skeleton_ = skeleton; }

void DriverFigure::add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& body) const {
    if (!models_->model()) return;
    torv::render::DrawItem item;
    item.gpu_model = models_->model().get();
    item.transform = body;
    items.push_back(item);
}

} // namespace kelv::race
