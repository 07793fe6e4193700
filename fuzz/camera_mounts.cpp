// The CAR4 camera mount reader: any bytes give at most 64 mounts, each wholly inside the file,
// and never an error.

#include "game/race/visuals/view_pose.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto mounts = kelv::race::read_camera_mounts(std::span(data, size));
    if (mounts.size() > kelv::race::kMaxCameraMounts || 32 * mounts.size() > size) std::abort();
    return 0;
}
