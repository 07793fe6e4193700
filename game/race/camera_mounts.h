#pragma once

// The camera mounts of a CAR4 car file: at info + 64 the u32 count, at info + 68 the u32 offset
// (from the file's start) of 32-byte records of eight floats, the second and third negated on
// reading. Other files have none. Errors: torv::FormatError "read past end of buffer" (a short
// info block, records past the end). Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

inline constexpr std::uint64_t kCameraMountBytes = 32;

struct CameraMount {
    std::array<float, 3> position{}; // body space
    std::array<float, 5> rest{};     // the record's remaining floats
    bool operator==(const CameraMount&) const = default;
};

std::vector<CameraMount> read_camera_mounts(std::span<const std::uint8_t> file);

} // namespace kelv::race
