// The car faces' readers of model files over arbitrary bytes: a page's model set (its tables,
// at most 16 models, reflection weighing and texture alphas of skinned sets) and the stage's
// environment maps (at most eight models, ray-cast at 8 x 8 to stay quick).

#include "engine/base/error.h"
#include "game/menu_pages/menu_car_models.h"
#include "game/menu_pages/menu_car_stage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        kelv::BuiltModelSet built;
        kelv::build_model_set(bytes, "fuzz", nullptr, built);
        for (auto& model : built.models) kelv::weigh_reflections(model);
    } catch (const torv::FormatError&) {
    }
    try {
        const kelv::menu::SphereBasis rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        volatile float sink = 0;
        for (const auto& map : kelv::MenuCarStage::environment_maps(bytes, nullptr, rows, 8))
            for (const auto& texel : map) sink = sink + texel[0];
    } catch (const torv::FormatError&) {
    }
    return 0;
}
