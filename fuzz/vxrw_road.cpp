// VXRW road blocks: parse, then the grids' references, heights over the segments' own
// vertices and the centre line.

#include "engine/course/road.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto road = torv::course::Road::parse(bytes);
        // The first grid's items are triangles of their segment, the second's wall points.
        for (const auto* grid : {&road.grid, &road.second_grid}) {
            const bool walls = grid == &road.second_grid;
            if (grid->cell_refs.empty()) {
                if (!grid->refs.empty() || !grid->groups.empty() || !grid->xs.empty()) __builtin_trap();
                continue;
            }
            if (grid->cell_refs.size() != (grid->xs.size() - 1) * (grid->zs.size() - 1) + 1) __builtin_trap();
            if (grid->cell_refs.back() != grid->refs.size() || grid->cell_groups.back() != grid->groups.size()) __builtin_trap();
            // Each grid is held to 16 references per 2 bytes of block.
            if (grid->refs.size() > 8 * size) __builtin_trap();
            for (const auto& ref : grid->refs)
                if (ref.segment >= road.segments.size() ||
                    ref.triangle >= (walls ? road.wall_points.size() : road.segments[ref.segment].triangles.size()))
                    __builtin_trap();
        }
        std::size_t points = 0;
        for (const auto& seg : road.segments) {
            if (seg.links.size() > 20 || seg.vertex_words.size() != seg.vertices.size()) __builtin_trap();
            for (const auto& v : seg.vertices) {
                if (++points > 256) break;
                std::uint32_t flags = 0;
                (void)road.height_at(v.x, v.z, 1e30f, &flags);
                (void)road.height_at(v.x + 0.25f, v.z + 0.25f, v.y, &flags);
            }
        }
        std::size_t wall_total = 0;
        for (const auto& wall : road.walls) wall_total += wall.size();
        if (wall_total != road.wall_points.size()) __builtin_trap();
        if (road.centre_line().size() != road.checkpoints.size()) __builtin_trap();
        (void)road.triangle_count();
    });
}
