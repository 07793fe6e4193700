#pragma once

// A course's gadgets (cones, boards and the like that cars knock over): the kinds from the
// GDGT block (course section 47), the kinds' embedded MDLS model set, and the placements of
// the course's road (the RNW4 road of section 55, else the VXRW road of section 28) and of one
// optional layout. Little-endian throughout.
//
//   GDGT: "GDGT"; u32 offset of the embedded "MDLS" set at 16 (above 31 and inside the block);
//   u32 kind count at 28, at most 64; 160-byte kind records from 32: u8 type 0, u8 flags 2, u8
//   part count 3 (above 8 counts as 8), f32 inertia x, y, z at 4, parts at 16 + 16 i (x, y, z),
//   f32 radius 144, f32 mass 148.
//   placement 32: i32 kind index 0, f32 position 8, f32 angles a0, a1, a2 20.
//   RNW4 (116 bytes or more): u16 count at 68, u32 first record at 112; layout n (n below the
//   u16 at 84, the road at least 160 bytes and (n + 1) x 32 + T long, T the u32 at 156): u16
//   count at T + 32 n + 12, u32 first record at T + 32 n + 28. VXRW (96 bytes or more): u32
//   count at 80, u32 first record at 84.
//
// Errors (torv::FormatError, nothing partial returned): "GDGT: kinds outside the block", "the
// road's gadgets outside the block", "read past end of buffer". Missing or unknown GDGT or
// road bytes are no error: their lists stay empty. A placement whose kind index is outside the
// kinds stays in the list (its body is retired). Pure; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

inline constexpr std::uint32_t kMaxGadgetKinds = 64;
inline constexpr std::uint32_t kMaxGadgetParts = 8;
inline constexpr std::uint64_t kGadgetKindBytes = 160;
inline constexpr std::uint64_t kGadgetPlacementBytes = 32;
inline constexpr const char* kGadgetKindsOutside = "GDGT: kinds outside the block";
inline constexpr const char* kGadgetPlacementsOutside = "the road's gadgets outside the block";

struct Gadgets {
    using V3 = std::array<float, 3>;

    struct Kind {
        std::int32_t type = 0;
        // Bit 0: retired 1.7 s after a car hit and bounces harder off cars; bit 1: fixed.
        std::uint8_t flags = 0;
        std::int32_t part_count = 0;
        V3 inertia{};
        std::vector<V3> parts;  // contact points in the kind's own axes
        float radius = 0;
        float mass = 0;
    };
    struct Placement {
        std::int32_t kind = -1;
        V3 position{};
        V3 angles{};  // a0, a1, a2 in radians
    };

    std::vector<Kind> kinds;
    // The road's own placements first, then the layout's.
    std::vector<Placement> placements;
    std::uint64_t road_placement_count = 0;
    // The embedded MDLS set inside the caller's GDGT bytes, which must outlive this; empty
    // when absent.
    std::span<const std::uint8_t> models;

    // `layout` -1 for none.
    static Gadgets parse(std::span<const std::uint8_t> gdgt, std::span<const std::uint8_t> road, std::int32_t layout);
    // The row-major 3x3 rotation of a placement or body: world = R p + position.
    static std::array<float, 9> rotation(const V3& angles);
};

} // namespace kelv::race
