#pragma once

// Reshaping a car body to other dimensions: the part between the axles scales with the
// wheelbase, the overhangs by the ratio of the overhang totals (by the wheelbase ratio when
// either total is 1 mm or less), width and height by their ratios. Meshes named "wheel_..."
// are wheel parts and keep their shape. Pure; any thread on a model it alone holds.

#include "engine/scene/scene.h"

namespace torv {

// Millimetres: the body's present dimensions, then the wanted ones.
struct BodyFit {
    float length = 0;
    float wheelbase = 0;
    float width = 0;
    float height = 0;
    float wanted_length = 0;
    float wanted_wheelbase = 0;
    float wanted_width = 0;
    float wanted_height = 0;
    bool operator==(const BodyFit&) const = default;
};

// Reshapes the model in place (positions and normals, renormalised) and recomputes its
// bounds. Changes nothing unless the present wheelbase, width and height and the wanted
// wheelbase are above 0 and all eight figures are finite.
void fit_body(scene::Model& model, const BodyFit& fit);

} // namespace torv
