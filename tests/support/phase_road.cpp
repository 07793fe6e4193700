/*
 * Builds the road as an editable mesh, then paints its surfaces and fills the lookup grid;
 * phase_road turns the result into course bytes. Both loops must number triangles alike, or cells
 * would list the wrong ones.
 */
#include "tests/support/phase_road.h"

namespace kelv::test {

namespace {

// Columns and rows times the size must span the header's bounds: 60 x 5 = 300 m and 6 x 5 = 30 m.
constexpr int kColumns = 60, kRows = 6, kSegments = 3;
constexpr float kSize = 5.0f;

} // namespace

Vxrw phase_road_vxrw() {
    Vxrw road = flat_vxrw(kColumns, kRows, kSize, kSegments, kPhaseRoadX0, kPhaseRoadZ0, 0.01f, 0.0f, 1.0f);
    road.head_real = kPhaseRoadX1 - kPhaseRoadX0;
    for (int s = 0; s < kSegments; ++s) {
        const int c0 = kColumns * s / kSegments, width = kColumns * (s + 1) / kSegments - c0;
        auto& tris = road.segments[static_cast<std::size_t>(s)].triangles;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < 2; ++k) {
                    auto& t = tris[static_cast<std::size_t>((r * width + c) * 2 + k)];
                    // Counts columns over the whole road, so bands run on across segments: column
                    // 20 opens segment 1 in band 5, material 0x13.
                    switch (((c0 + c) / 4) % 3) {
                    case 0: t.surface = 3, t.flags = 1; break;
                    case 1: t.surface = 7, t.flags = 2; break;
                    default: t.surface = 0x13, t.flags = 0; break;
                    }
                }
    }
    for (int c = 0; c <= kColumns; ++c) road.grid.xs.push_back(kPhaseRoadX0 + kSize * static_cast<float>(c));
    road.grid.zs = {kPhaseRoadZ0, kPhaseRoadZ1};
    for (int c = 0; c < kColumns; ++c) {
        int s = 0;
        while (kColumns * (s + 1) / kSegments <= c) ++s;
        // Triangle numbers restart in each segment: column 25 is local column 5 of segment 1, so
        // row 0 gives 10 and 11.
        const int c0 = kColumns * s / kSegments, width = kColumns * (s + 1) / kSegments - c0;
        Vxrw::Group group{static_cast<std::uint16_t>(s), {}};
        for (int r = 0; r < kRows; ++r)
            for (int k = 0; k < 2; ++k) group.triangles.push_back(static_cast<std::uint16_t>((r * width + (c - c0)) * 2 + k));
        road.grid.cells.push_back({group});
    }
    return road;
}

CourseBytes phase_road() { return phase_road_vxrw().bytes(); }

} // namespace kelv::test
