/*
 * Parses a car's CAR4 data and throws torv::FormatError when it has no info block.
 */
#include "game/race/pit_scene.h"

#include "engine/base/error.h"
#include "game/car/car_file.h"

namespace kelv::race {

void PitScene::read_car_file(std::span<const std::uint8_t> car4, CarSizes&) {
    const auto file = car::CarFile::parse(car4);
    if (file.info == 0) throw torv::FormatError("car file without an info block");
}

} // namespace kelv::race
