#pragma once

// A renderable car from its CAR4 file: the painted body, then for the front and the rear axle
// each side's tyre and wheel, scaled and placed from the database's wheel sizes. Errors are the
// car file's, the paint's and the model build's torv::FormatError; no partial model.

#include "engine/scene/scene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace torv::texture_pack {
class Pack;
}

namespace kelv::car {

// Metres, in the database's wheel layout order.
struct Wheels {
    float wheelbase = 0.0f;
    float front_track = 0.0f;
    float rear_track = 0.0f;
    float front_diameter = 0.0f;
    float rear_diameter = 0.0f;
    float front_width = 0.0f;
    float rear_width = 0.0f;
};

struct Options {
    std::uint32_t paint = 0;
    bool wheels = true;
    bool textures = true;
    std::uint32_t lod = 0;
    // The pictures that replace the body's, tyres' and wheels' textures; none unless set.
    std::shared_ptr<const torv::texture_pack::Pack> texture_pack;
};

// `paints` may be empty; a paint block inside the car file takes its place.
torv::scene::Model build_car(std::span<const std::uint8_t> car_file, std::span<const std::uint8_t> paints,
                             const std::optional<Wheels>& wheels, const Options& options, const std::string& name);

} // namespace kelv::car
