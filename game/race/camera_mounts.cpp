/*
 * Turns the mount table of a car file's info block into a list, in file order.
 */
#include "game/race/camera_mounts.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <cstring>

namespace kelv::race {

std::vector<CameraMount> read_camera_mounts(std::span<const std::uint8_t> file) {
    std::vector<CameraMount> mounts;
    // At least 64 bytes are needed, so the read at 16 below stays inside.
    if (file.size() < 64 || std::memcmp(file.data(), "CAR4", 4) != 0) return mounts;
    const torv::ByteView v(file);
    const std::uint64_t info = v.u32(16);
    if (info == 0) return mounts;
    // Held in 64 bits: the largest u32 count times 32 cannot wrap and slip past the range check.
    const std::uint64_t count = v.u32(info + 64);
    const std::uint64_t offset = v.u32(info + 68);
    // Checked whole before anything is allocated.
    v.need(offset, count * kCameraMountBytes);
    mounts.reserve(count);
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::uint64_t at = offset + n * kCameraMountBytes;
        CameraMount mount;
        mount.position = {v.f32(at), -v.f32(at + 4), -v.f32(at + 8)};
        for (std::uint64_t k = 0; k < 5; ++k) mount.rest[k] = v.f32(at + 12 + 4 * k);
        mounts.push_back(mount);
    }
    return mounts;
}

} // namespace kelv::race
