// VXRW road blocks converted into Runways: the tree and clusters, then position queries over
// the road's own vertices.

#include "fuzz/support/fuzz_input.h"
#include "game/course/runway_vxrw.h"

// Converts the input into a road, then checks the structure before querying it. The cluster count,
// tree size and triangle numbers are tested first, and the height queries afterwards must name a
// triangle that exists.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const auto runway = kelv::course::runway_from_vxrw(bytes);
        if (runway.triangles.empty() != runway.clusters.empty()) __builtin_trap();
        // A full binary tree: depth 3 means 8 clusters as leaves and 7 inner nodes. A road without
        // clusters is exempt, since the shift gives at least 1.
        if (!runway.clusters.empty() &&
            (runway.clusters.size() != (std::size_t{1} << runway.depth) || runway.tree.size() != runway.clusters.size() - 1))
            __builtin_trap();
        for (const auto& cluster : runway.clusters)
            for (std::uint16_t t : cluster.triangles)
                if (t >= runway.triangles.size()) __builtin_trap();
        for (std::size_t i = 0; i < runway.vertices.size() && i < 128; ++i) {
            const auto& v = runway.vertices[i];
            float h = 0;
            int t = -1;
            (void)runway.cluster_at(v.x, v.z);
            if (runway.height_at(v.x, v.z, 1e30f, h, &t) && (t < 0 || static_cast<std::size_t>(t) >= runway.triangles.size()))
                __builtin_trap();
        }
    });
}
