#pragma once

// Brake pictures of cars of the third game's format: a disc quad and a caliper quad behind
// each rim and a glowing disc quad, from a shared brake parts file and the car's two brake
// records.
//
// Brake parts file (little-endian, offsets from the start, at least 40 bytes): "VXBR",
// 12 unread bytes, u32 texture set offset at 16 (the set runs to the end), i32 first disc
// texture at 20, first caliper texture at 24, glow texture at 28, u32 disc table offset at 32,
// u32 caliper table offset at 36. Disc entries are 16 bytes (word 0: flags, bit 0 the disc can
// glow) up to the caliper table; caliper entries 32 bytes (four floats: half extents and centre
// along the two axes, in disc radii) up to the texture set.
// Brake records in the info block: front at 20, rear at 40: caliper number, disc number,
// radius, offset, caliper angle in degrees.
//
// Errors (FormatError): "not a VXBR brake file", "VXBR tables out of order",
// "read past end of buffer" and the texture-set decoder's. Pure functions; any thread.

#include "engine/scene/scene.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace torv {

namespace texture_pack {
class Pack;
}

inline constexpr std::size_t kBrakeFileMinBytes = 40;
inline constexpr std::size_t kBrakeDiscEntryBytes = 16;
inline constexpr std::size_t kBrakeCaliperEntryBytes = 32;
inline constexpr std::size_t kBrakeRecordsMinBytes = 60;

inline constexpr std::uint32_t kBrakeDiscFlags = 0x4;
inline constexpr std::uint32_t kBrakeCaliperFlags = 0x105;
inline constexpr std::uint32_t kBrakeGlowFlags = 0x62;
inline constexpr std::uint32_t kBrakeQuadFlag = 0x8;  // added to every quad's flags

struct BrakeParts {
    std::vector<scene::Texture> textures;  // named "brake_" and their index
    std::int32_t disc_texture_base = 0;
    std::int32_t caliper_texture_base = 0;
    std::int32_t glow_texture = 0;
    std::vector<std::uint32_t> disc_flags;
    std::vector<std::array<float, 4>> calipers;  // half extent 1, half extent 2, centre 1, centre 2

    static bool is_brake_bin(std::span<const std::uint8_t> bytes);
    // `pack`: the pictures that replace the brake textures (none when null).
    static BrakeParts parse(std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack = nullptr);
};

struct BrakeRecord {
    std::int32_t caliper = -1;  // -1: none
    std::int32_t disc = -1;     // -1: none
    float radius = 0;           // half the disc quad's size
    float offset = 0;           // from the wheel centre along the axle
    float caliper_angle = 0;    // radians
};

// Front and rear; both empty records for a block shorter than 60 bytes or not "VXCI".
std::pair<BrakeRecord, BrakeRecord> parse_brake_records(std::span<const std::uint8_t> info);

// Model "brake": mesh "brake" with the disc quad and the caliper quad; no mesh without a
// usable disc.
scene::Model build_brake_parts(const BrakeParts& parts, const BrakeRecord& record, bool right, float specular_exponent);
// Model "brake_glow" with at most the mesh "brake_glow".
scene::Model build_brake_glow(const BrakeParts& parts, const BrakeRecord& record, bool right);

// The glow's colour factor: trunc(clamp(glow² × scale × 128, 0, 255)) / 128.
float brake_glow_fix(float glow, float scale);

// The record with its disc moved outward so that it clears rim A as it clears rim B, never
// past `limit` unless it already is.
BrakeRecord brake_record_behind_rim(const BrakeParts& parts, const BrakeRecord& record, const scene::Model& rim_a,
                                    const scene::Model& rim_b, bool right, float limit);

} // namespace torv
