/*
 * Decodes two byte blocks into one Gadgets value: the kinds and the model span come from the
 * first, the placements from the second. parse treats the blocks independently, so either may be
 * absent while the other still fills its lists. Both placement sources go through read_list, which
 * checks a whole record range before reading and appends, so the order of the calls is the order
 * of the list. rotation stands apart and depends only on its angles.
 */
#include "game/race/scenery/gadgets.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv::race {
namespace {

// A count of 0 returns before the range check, so an empty list may carry any offset. Three
// records from 200 need 296 bytes. The 64-bit sum cannot wrap, as callers pass values of at most
// 32 bits.
void read_list(torv::ByteView road, std::uint64_t count, std::uint64_t first, std::vector<Gadgets::Placement>& out) {
    if (count == 0) return;
    if (count * kGadgetPlacementBytes + first > road.size()) throw torv::FormatError(kGadgetPlacementsOutside);
    out.reserve(out.size() + count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = first + i * kGadgetPlacementBytes;
        Gadgets::Placement p;
        p.kind = road.i32(at);
        for (std::uint64_t k = 0; k < 3; ++k) {
            p.position[k] = road.f32(at + 8 + 4 * k);
            p.angles[k] = road.f32(at + 20 + 4 * k);
        }
        out.push_back(p);
    }
}

} // namespace

Gadgets Gadgets::parse(std::span<const std::uint8_t> gdgt_bytes, std::span<const std::uint8_t> road_bytes,
                       std::int32_t layout) {
    Gadgets g;
    const torv::ByteView gdgt(gdgt_bytes);
    if (gdgt.size() >= 32 && torv::has_magic(gdgt_bytes, "GDGT")) {
        const std::uint64_t count = gdgt.u32(28);
        if (count > kMaxGadgetKinds || gdgt.size() < 32 + kGadgetKindBytes * count)
            throw torv::FormatError(kGadgetKindsOutside);
        g.kinds.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = 32 + i * kGadgetKindBytes;
            Kind k;
            k.type = gdgt.u8(at);
            k.flags = gdgt.u8(at + 2);
            // Eight 16-byte parts from offset 16 end at 144, where the radius starts; without the
            // cap, further parts would be read from radius and mass.
            k.part_count = std::min<std::int32_t>(gdgt.u8(at + 3), kMaxGadgetParts);
            for (std::uint64_t a = 0; a < 3; ++a) k.inertia[a] = gdgt.f32(at + 4 + 4 * a);
            for (std::int32_t p = 0; p < k.part_count; ++p) {
                const std::uint64_t pa = at + 16 + 16 * static_cast<std::uint64_t>(p);
                k.parts.push_back({gdgt.f32(pa), gdgt.f32(pa + 4), gdgt.f32(pa + 8)});
            }
            k.radius = gdgt.f32(at + 144);
            k.mass = gdgt.f32(at + 148);
            g.kinds.push_back(std::move(k));
        }
        const std::uint64_t models = gdgt.u32(16);
        // A bad offset leaves the span empty instead of throwing. The span runs to the end of the
        // block.
        if (models > 31 && models + 4 < gdgt.size() && std::memcmp(gdgt.data() + models, "MDLS", 4) == 0)
            g.models = gdgt_bytes.subspan(models);
    }

    const torv::ByteView road(road_bytes);
    if (road.size() >= 116 && torv::has_magic(road_bytes, "RNW4")) {
        read_list(road, road.u16(68), road.u32(112), g.placements);
        // Taken before the layout's records are appended, so it is also the index of the first of
        // them.
        g.road_placement_count = g.placements.size();
        if (layout >= 0 && road.size() >= 160) {
            const std::uint64_t n = static_cast<std::uint64_t>(layout);
            const std::uint64_t table = road.u32(156);
            // An unusable layout is skipped without an error. With n = 1 and a table at 200, the
            // road needs 264 bytes.
            if (n < road.u16(84) && road.size() >= (n + 1) * 32 + table) {
                const std::uint64_t entry = table + 32 * n;
                read_list(road, road.u16(entry + 12), road.u32(entry + 28), g.placements);
            }
        }
    } else if (road.size() >= 96 && torv::has_magic(road_bytes, "VXRW")) {
        read_list(road, road.u32(80), road.u32(84), g.placements);
        g.road_placement_count = g.placements.size();
    }
    return g;
}

// Zero angles give the identity; a0 = pi/2 alone turns the body's +z to world +y.
std::array<float, 9> Gadgets::rotation(const V3& angles) {
    const float sa = std::sin(angles[0]), ca = std::cos(angles[0]);
    const float sb = std::sin(angles[1]), cb = std::cos(angles[1]);
    const float sc = std::sin(angles[2]), cc = std::cos(angles[2]);
    return {std::fma(cb, cc, -(sa * sb * sc)), std::fma(cb, sc, sa * sb * cc), -ca * sb,
            -ca * sc, ca * cc, sa,
            std::fma(sb, cc, cb * sa * sc), std::fma(sb, sc, -(sa * cc * cb)), ca * cb};
}

} // namespace kelv::race
