// RNW4 road sections: parse, then the position queries over points taken from the road's own
// vertices and boxes, and the wall segments.

#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"

// Parses the input into one road and traps when a query's answer contradicts that road's own
// lists. The x and z pairs are gathered first, then each goes through the cluster, height and
// light queries. Wall segments and the cell table are checked once afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto runway = kelv::course::Runway::parse(bytes);
        std::vector<std::pair<float, float>> points{
            {runway.bounds_min[0], runway.bounds_min[2]},
            {runway.bounds_max[0], runway.bounds_max[2]},
            {(runway.bounds_min[0] + runway.bounds_max[0]) * 0.5f, (runway.bounds_min[2] + runway.bounds_max[2]) * 0.5f}};
        for (std::size_t i = 0; i < runway.vertices.size() && i < 64; ++i) points.emplace_back(runway.vertices[i].x, runway.vertices[i].z);
        // Steps by three, so i = 0, 3, ... 63 adds at most 22 centroids of consecutive vertex
        // triples.
        for (std::size_t i = 0; i + 2 < runway.vertices.size() && i < 64; i += 3)
            points.emplace_back((runway.vertices[i].x + runway.vertices[i + 1].x + runway.vertices[i + 2].x) / 3.0f,
                                (runway.vertices[i].z + runway.vertices[i + 1].z + runway.vertices[i + 2].z) / 3.0f);
        for (const auto& [x, z] : points) {
            (void)runway.cluster_at(x, z);
            float h = 0, light = 0, second = 0;
            // Starts at -1, so a height reported without setting a triangle traps too.
            int t = -1;
            if (runway.height_at(x, z, 1e30f, h, &t) && (t < 0 || static_cast<std::size_t>(t) >= runway.triangles.size()))
                __builtin_trap();
            (void)runway.light_at(x, z, 1e30f, light, second);
            // Written as a negated range test so that NaN, which fails every comparison, also
            // traps.
            if (!(light >= 0.0f && light <= 1.0f && second >= 0.0f && second <= 1.0f)) __builtin_trap();
        }
        for (const auto& [a, b] : runway.wall_segments())
            if (a >= runway.walls.size() || b >= runway.walls.size()) __builtin_trap();
        const std::uint64_t cells = static_cast<std::uint64_t>(runway.cells.columns) * static_cast<std::uint64_t>(runway.cells.rows);
        if (runway.cells.columns > 257 || runway.cells.rows > 257) __builtin_trap();
        // One entry more than there are cells: 4 columns by 3 rows need 13 starts.
        if (!runway.cells.starts.empty() && runway.cells.starts.size() != cells + 1) __builtin_trap();
    });
}
