#pragma once

// Builds the map section of a course file ("VXCM") for tests: the header and, at its offset,
// a Tex1 set whose texture 0 is the outline.

#include <cstdint>
#include <functional>
#include <vector>

namespace kelv::test {

struct VxcmSection {
    float origin_x = 0;
    float origin_y = 0;
    float scale = 1;
    float rotation = 0;
    std::vector<std::uint8_t> set;   // the outline's Tex1 set; empty: none
    std::uint32_t set_offset = 48;   // stored as given; the set is placed there (padded with zeros)
};

// A CT32 Tex1 set of one 2^tw x 2^th texture holding texel(x, y) (console alpha, 0x80 opaque).
std::vector<std::uint8_t> outline_set(std::uint32_t tw, std::uint32_t th,
                                      const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& texel);

std::vector<std::uint8_t> vxcm_section(const VxcmSection& section);

} // namespace kelv::test
