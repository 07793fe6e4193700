#pragma once

// CAR4 car files, MDLS model-set stand-ins and Pat0 paint blocks built byte by byte.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

// A model set of `size` bytes ("MDLS", its size at 16), the rest filled with `fill`.
std::string model_set(std::uint32_t size, char fill = 'm');

struct Patch {
    std::uint32_t target;
    std::string bytes;
};
// A paint block: paint p is paints[p]; every paint needs the same number of patches.
std::string paint_block(const std::vector<std::vector<Patch>>& paints);

// A car file: the 64-byte header with the given offsets (by header slot 0..9: info, extra1,
// body, paint, wheel, extra2, extra3, front_tire, rear_tire, driver), then `tail` from byte 64.
std::string car_file(const std::map<int, std::uint32_t>& offsets, const std::string& tail);

// One camera mount as the file stores it (y and z as written, the reader negates them).
struct MountEntry {
    float x = 0, y = 0, z = 0, pitch = 0, yaw = 0, roll = 0, focal = 0;
    std::uint32_t flags = 0;
};
// A car file whose information block (at 64, 72 bytes) names `count` mounts (the entries'
// number unless given) at a table laid right after the block (at 136).
std::string car_file_with_mounts(const std::vector<MountEntry>& mounts, std::uint32_t count = 0xFFFFFFFF);

} // namespace kelv::test
