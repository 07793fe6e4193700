#pragma once

// MDLS model sets, the fourth game's scenery and car model form, and their conversion into
// VXM1 models. This holds what the course models use: the test for the form and the
// conversion scene. The conversion itself is not written yet: build_model refuses every set.
//
// Errors (torv::FormatError): "MDLS: model set conversion not available".

#include "engine/course/scene.h"
#include "engine/gs/vxm1_model.h"

#include <cstdint>
#include <span>
#include <string>

namespace kelv::mdls {

inline constexpr std::size_t kModelSetHeaderBytes = 128;

// What a conversion takes from its surroundings.
struct Scene {
    float scenery_color_scale = 1.0f;
};

// At least 128 bytes beginning with "MDLS".
bool is_mdls(std::span<const std::uint8_t> bytes);

// Converts a model set into a VXM1 model and builds it; for now refuses every set.
torv::scene::Model build_model(std::span<const std::uint8_t> bytes, const torv::vxm1::Options& options, const Scene& scene,
                               const std::string& name);

} // namespace kelv::mdls
