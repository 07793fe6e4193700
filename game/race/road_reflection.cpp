/*
 * Loading ignores its arguments and answers false, so loaded() stays false after it.
 */
#include "game/race/road_reflection.h"

namespace kelv::race {

bool RoadReflection::load(torv::render::GpuContext*, const torv::Vfs&, std::span<const std::uint8_t>,
                          std::span<const std::uint8_t>, bool) {
    loaded_ = false;
    return loaded_;
}

} // namespace kelv::race
