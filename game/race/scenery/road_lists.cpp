/*
 * Turns two kinds of table in a road's raw bytes into vectors that own their values, so results
 * outlive the buffer. Both public readers go the same way: test size and magic, read a count and a
 * table offset from the header, prove that the whole table fits, then walk it. road_list accepts
 * either road format, while road_sections accepts one and leaves its place lists to places.
 */
#include "game/race/scenery/road_lists.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>

namespace kelv::race {
namespace {

// Tests each place by itself rather than the whole list, so a list cut off by the end of the data
// keeps its leading places.
std::vector<kelv::course::Runway::Place> places(torv::ByteView road, std::uint64_t count, std::uint64_t offset) {
    std::vector<kelv::course::Runway::Place> out;
    count = std::min<std::uint64_t>(count, kMaxSectionPlaces);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + 16 * i;
        if (!road.has(at, 16)) break;
        out.push_back({road.f32(at), road.f32(at + 4), road.f32(at + 8), road.f32(at + 12)});
    }
    return out;
}

} // namespace

std::vector<std::uint32_t> road_list(std::span<const std::uint8_t> bytes, std::size_t number) {
    const torv::ByteView road(bytes);
    std::vector<std::uint32_t> out;
    if (road.size() < 92) return out;
    if (road.size() >= 96 && torv::has_magic(bytes, "VXRW")) {
        const std::uint64_t count = road.u16(34);
        const std::uint64_t table = road.u32(36);
        if (count == 0 || !road.has(table, 8 * count)) return out;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = table + 8 * i;
            if (road.u16(at) == 2 && road.u16(at + 2) == number) out.push_back(road.u32(at + 4));
        }
        return out;
    }
    if (!torv::has_magic(bytes, "RNW4")) return out;
    const std::uint64_t lists = road.u16(56);
    const std::uint64_t table = road.u32(88);
    // The test of number must come first: with number below lists, the check of the whole table
    // also covers the entry read next.
    if (number >= lists || !road.has(table, 8 * lists)) return out;
    const std::uint64_t entry = table + 8 * static_cast<std::uint64_t>(number);
    const std::uint64_t count = road.u32(entry);
    const std::uint64_t values = road.u32(entry + 4);
    // The counts are held in 64 bits, so 4 * count cannot wrap, and the limit bounds the memory
    // reserved below.
    if (count < 1 || count > kMaxRoadListValues || !road.has(values, 4 * count)) return out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(road.u32(values + 4 * i));
    return out;
}

std::vector<RoadSection> road_sections(std::span<const std::uint8_t> bytes) {
    const torv::ByteView road(bytes);
    std::vector<RoadSection> out;
    if (road.size() < 160 || !torv::has_magic(bytes, "RNW4")) return out;
    const std::uint64_t count = road.u16(84);
    const std::uint64_t table = road.u32(156);
    if (count < 1 || count > kMaxRoadSections || !road.has(table, 32 * count)) return out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + 32 * i;
        RoadSection s;
        s.first = road.f32(at);
        s.second = road.f32(at + 4);
        s.first_places = places(road, road.u16(at + 10), road.u32(at + 24));
        s.second_places = places(road, road.u16(at + 14), road.u32(at + 16));
        // A section without places is still added, so result indices match table indices.
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace kelv::race
