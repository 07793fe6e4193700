#pragma once

// A whole change of an assembled car model: its body reshaped to other dimensions and
// replaced by a binary glTF body on every level of detail. Meshes named "wheel_..." or
// "node..." survive a replacement. Any thread, on a model it alone holds.

#include "engine/car_visuals/body_fit.h"
#include "engine/gs/texture_pack.h"
#include "engine/scene/scene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torv {

struct CarBodyMod {
    std::optional<BodyFit> fit;
    std::shared_ptr<const std::vector<std::uint8_t>> glb;  // a binary glTF body
    float lift = 0;  // metres taken off the height of every glTF vertex
    std::optional<std::array<float, 3>> paint_colour;
    std::string name;  // asked of the paint resolver while the change is active
    std::shared_ptr<const texture_pack::Pack> livery_pack;
    std::optional<std::array<float, 3>> livery_base;
    std::string label;

    bool active() const { return fit.has_value() || glb != nullptr; }
};

// Applies the change in place; the glTF loader's FormatError passes to the caller, leaving
// the model reshaped but with its old body.
void apply_body_mod(scene::Model& model, const CarBodyMod& mod, const std::string& car_name);

} // namespace torv
