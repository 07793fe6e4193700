#pragma once

// Builds VXFX lamp files and the Env0 lamp styles for tests. Pure code, so benchmarks and the
// seed maker can build it too.

#include "tests/support/course_files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelv::test {

struct LampEntry {
    std::uint32_t style_word = 0;
    std::array<float, 3> position{};
    std::array<float, 3> direction{0.0f, 0.0f, 1.0f};
    float phase = 0.0f;
};

// "VXFX", the lamps word at 16 and the list table right after the header; a list that is
// nullopt gets offset 0.
std::vector<std::uint8_t> lamp_file(const std::vector<std::optional<std::vector<LampEntry>>>& lists,
                                    std::uint32_t has_lamps = 1);

// One style record as the Env0 block stores it (glow size and extra before their scaling).
struct LampStyleRecord {
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float glow_size = 0.1f;
    float halo_radius = 0.0f;
    float halo_strength = 0.0f;
    float facing_power = 0.0f;
    std::array<float, 3> falloff{1.0f, 0.0f, 0.0f};
    float max_distance = 1000.0f;
    float extra = 0.0f;
    float blink_period = 0.0f;
};

// An Env0 block of 3,680 bytes with bit 21 (lamps) as given and style records 0 to 7.
Env0 lamp_env(const std::array<LampStyleRecord, 8>& styles, bool lamps_on = true);

} // namespace kelv::test
