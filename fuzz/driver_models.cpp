// A driver set from the bytes, built without a GPU context, its deferred models put into their
// slots as records-only stand-ins; one figure posed still, then with its own skeleton again, and
// its items collected. Only torv::FormatError may come out, and every item names a filled slot.
#include "game/driver/driver_figure.h"

#include "engine/base/error.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::race;
    try {
        DriverModels::Pending pending;
        const DriverModels models(nullptr, std::span<const std::uint8_t>(data, size), "fuzz", &pending);
        check(models.gpu_models().size() == models.parts().size());
        for (auto& [slot, model] : pending)
            *slot = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
        DriverFigure figure(models);
        figure.pose(posture::still_posture(posture::Cockpit{}));
        check(figure.palette().size() <= kMaxPalette);
        figure.set_skeleton(figure.skeleton());
        std::vector<torv::render::DrawItem> items;
        figure.add_items(items, torv::render::Mat4{});
        check(items.size() <= models.parts().size());
        for (const auto& item : items) check(item.gpu_model != nullptr);
    } catch (const torv::FormatError&) {
        return 0;
    }
    return 0;
}
