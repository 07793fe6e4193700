#pragma once

// Builds billboard sections ("BLBd") in memory for tests: sprite types with their corner
// texture coordinates and colours, lists of placed sprites, and an optional Tex1 set at the end.

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

struct BlbdType {
    float half_width = 1.0f;
    float height = 2.0f;
    std::array<float, 4> u{0.0f, 1.0f, 1.0f, 0.0f};
    std::array<float, 4> v{0.0f, 0.0f, 1.0f, 1.0f};
    std::array<std::uint32_t, 4> colors{0x80808080u, 0x80808080u, 0x80808080u, 0x80808080u};
};

struct BlbdEntry {
    std::uint16_t type = 0;
    std::uint16_t texture = 0;  // 1-based, 0 none
    std::array<float, 3> position{};
};

// Where bytes() put things (section offsets).
struct BlbdLayout {
    std::uint32_t list_table = 0;
    std::uint32_t type_table = 0;
    std::uint32_t textures_at = 0;
    std::vector<std::uint32_t> lists_at;
    std::vector<std::uint32_t> uv_at;
    std::vector<std::uint32_t> colors_at;
    std::uint32_t size = 0;
};

struct Blbd {
    std::vector<BlbdType> types;
    std::vector<std::vector<BlbdEntry>> lists;
    std::vector<std::uint8_t> textures;  // a Tex1 set on a 16-byte boundary at the end; none when empty

    // Header, list table, type table, each type's corners, the lists, then the set. Without a
    // set the texture offset is 0 (the header, which is no Tex1 set).
    std::vector<std::uint8_t> bytes(BlbdLayout* layout = nullptr) const;
};

} // namespace kelv::test
