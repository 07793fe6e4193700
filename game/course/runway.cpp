/*
 * Reads an RNW4 road section into a Runway, builds a grid over its triangles in the x-z plane, and
 * works out a lap length from the checkpoints. Runway::parse reads the header, checks the tables,
 * then copies the records, rejecting triangle and cluster indices that point past their tables. It
 * finishes with index_triangles, which needs the vertices and triangles in place and leaves the
 * grid empty when one cannot be built within its limits. course_length works on the parsed runway
 * alone.
 */
#include "game/course/runway.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace kelv::course {

namespace {

using torv::ByteView;
using torv::FormatError;

std::array<float, 3> vec(const ByteView& view, std::uint64_t at) {
    view.need(at, 12);
    return {view.f32(at), view.f32(at + 4), view.f32(at + 8)};
}

// An offset and a record count, both widened to 64 bits so that count times record size cannot
// wrap before the range check.
struct Table {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// Checks that count records of `record` bytes lie at the offset, in 64-bit arithmetic.
void check_table(const ByteView& view, const Table& table, std::uint64_t record) {
    if (!view.has(table.offset, table.count * record)) throw FormatError("RNW4: table out of range");
}

// Does no check of its own for the record as a whole; parse has run check_table over the places
// before read_places gets here.
Runway::Place read_place(const ByteView& view, std::uint64_t at) {
    return {view.f32(at), view.f32(at + 4), view.f32(at + 8), view.f32(at + 12)};
}

std::vector<Runway::Place> read_places(const ByteView& view, const Table& table) {
    std::vector<Runway::Place> places;
    places.reserve(table.count);
    for (std::uint64_t i = 0; i < table.count; ++i) places.push_back(read_place(view, table.offset + 16 * i));
    return places;
}

// The cell of a grid coordinate, clamped to the grid; NaN and huge values land in a border cell.
std::int32_t cell_of(float coordinate, std::int32_t cells) {
    // The cast drops the fraction, so 3.9 falls in cell 3. cells must be at least 1, or the upper
    // bound would lie below the lower one; index_triangles ensures this by adding 1 to its column
    // and row counts.
    return std::clamp(torv::saturate_cast<std::int32_t>(coordinate), std::int32_t{0}, cells - 1);
}

} // namespace

Runway Runway::parse(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (view.size() < kRunwayHeaderBytes || !torv::has_magic(bytes, "RNW4")) throw FormatError("not an RNW4 road");

    Runway runway;
    for (std::size_t i = 0; i < runway.header.size(); ++i) runway.header[i] = view.u32(12 + 4 * i);
    runway.bounds_min = vec(view, 32);
    runway.bounds_max = vec(view, 44);
    runway.depth = view.u16(76);

    // Each table pairs a 32-bit offset with a 16-bit count from elsewhere in the header, except
    // wall_list, whose count is a full 32-bit word.
    const Table places{view.u32(92), view.u16(58)};
    const Table checkpoints{view.u32(96), view.u16(60)};
    const Table index_list{view.u32(100), view.u16(62)};
    const Table vertices{view.u32(116), view.u16(70)};
    const Table triangles{view.u32(120), view.u16(72)};
    const Table clusters{view.u32(124), view.u16(74)};
    const Table walls{view.u32(132), view.u16(78)};
    const Table wall_list{view.u32(140), view.u32(136)};
    const Table second_places{view.u32(144), view.u16(82)};
    // These checks come before the vectors are reserved, so a count that the section cannot hold
    // fails before it costs memory.
    check_table(view, places, 16);
    check_table(view, checkpoints, 40);
    check_table(view, index_list, 2);
    check_table(view, vertices, 16);
    check_table(view, triangles, 12);
    check_table(view, clusters, 16);
    check_table(view, walls, 16);
    check_table(view, wall_list, 2);
    check_table(view, second_places, 16);

    const Table lamps{view.u32(104), view.u16(64)};
    // With no lamps, neither the lamp table nor the reference table is checked or read, and
    // lamps_per_vertex keeps its default, so stray offsets there do no harm to the parse.
    if (lamps.count != 0) {
        check_table(view, lamps, 32);
        runway.lamps.reserve(lamps.count);
        for (std::uint64_t i = 0; i < lamps.count; ++i) {
            const std::uint64_t at = lamps.offset + 32 * i;
            Lamp lamp;
            lamp.kind = view.u32(at);
            lamp.direction = vec(view, at + 4);
            lamp.position = vec(view, at + 16);
            lamp.positional = view.f32(at + 28) != 0.0f;
            runway.lamps.push_back(lamp);
        }
        // Capped at kMaxLampsPerVertex, whatever the file says.
        runway.lamps_per_vertex = std::min<int>(view.u16(80), kMaxLampsPerVertex);
        const Table refs{view.u32(108), view.u16(66)};
        check_table(view, refs, 2);
        runway.lamp_refs.reserve(refs.count);
        for (std::uint64_t i = 0; i < refs.count; ++i) runway.lamp_refs.push_back(view.i16(refs.offset + 2 * i));
    }

    runway.places = read_places(view, places);
    runway.second_places = read_places(view, second_places);
    runway.checkpoints.reserve(checkpoints.count);
    for (std::uint64_t i = 0; i < checkpoints.count; ++i) {
        const std::uint64_t at = checkpoints.offset + 40 * i;
        runway.checkpoints.push_back({vec(view, at), vec(view, at + 12), vec(view, at + 24), view.f32(at + 36)});
    }
    runway.index_list_1.reserve(index_list.count);
    for (std::uint64_t i = 0; i < index_list.count; ++i) runway.index_list_1.push_back(view.u16(index_list.offset + 2 * i));
    runway.vertices.reserve(vertices.count);
    for (std::uint64_t i = 0; i < vertices.count; ++i) {
        const std::uint64_t at = vertices.offset + 16 * i;
        runway.vertices.push_back(
            {view.f32(at), view.f32(at + 4), view.f32(at + 8), view.i16(at + 12), view.u8(at + 14), view.u8(at + 15)});
    }
    runway.triangles.reserve(triangles.count);
    for (std::uint64_t i = 0; i < triangles.count; ++i) {
        const std::uint64_t at = triangles.offset + 12 * i;
        Triangle t{view.u16(at), view.u16(at + 2), view.u16(at + 4), view.u8(at + 6), view.u8(at + 7), view.u32(at + 8)};
        // Later code relies on this: index_triangles and the road mesh look vertices up by these
        // indices. With an empty vertex table any triangle is rejected.
        if (t.a >= vertices.count || t.b >= vertices.count || t.c >= vertices.count)
            throw FormatError("RNW4: triangle vertex out of range");
        runway.triangles.push_back(t);
    }

    // Clusters may share list bytes, so a small file could name billions of entries; one
    // entry per byte of the section is twice what unshared lists can hold.
    std::uint64_t cluster_entries = 0;
    runway.clusters.reserve(clusters.count);
    for (std::uint64_t i = 0; i < clusters.count; ++i) {
        const std::uint64_t at = clusters.offset + 16 * i;
        const Table list{view.u32(at + 8), view.u16(at)};
        check_table(view, list, 2);
        // Summed over all clusters, because each list can pass its own range check while sharing
        // bytes with others. In a 1000-byte section, ten clusters that name the same 200 entries
        // pass one by one, but the sixth brings the sum to 1200 and stops the parse.
        cluster_entries += list.count;
        if (cluster_entries > view.size()) throw FormatError("RNW4: cluster lists longer than the section");
        Cluster cluster;
        cluster.value_at_4 = view.u16(at + 4);
        cluster.value_at_2 = view.u16(at + 2);
        cluster.triangles.reserve(list.count);
        for (std::uint64_t k = 0; k < list.count; ++k) {
            const std::uint16_t triangle = view.u16(list.offset + 2 * k);
            // Keeps each cluster entry a valid index into triangles.
            if (triangle >= triangles.count) throw FormatError("RNW4: cluster triangle out of range");
            cluster.triangles.push_back(triangle);
        }
        runway.clusters.push_back(std::move(cluster));
    }

    // Must come before the shift below, which is undefined for a 64-bit value once the depth
    // reaches 64; the header field can hold up to 65535.
    if (runway.depth > kMaxTreeDepth) throw FormatError("RNW4: tree too deep");
    const std::uint32_t tree_offset = view.u32(128);
    if (!runway.clusters.empty() && tree_offset != 0) {
        // One byte for each node of a full binary tree with depth levels: depth 3 gives 7 bytes,
        // and depth 0 gives none. Without clusters or an offset the tree stays empty, which is not
        // an error.
        const Table tree{tree_offset, (std::uint64_t{1} << runway.depth) - 1};
        check_table(view, tree, 1);
        const auto tree_bytes = view.sub(tree.offset, tree.count);
        runway.tree.assign(tree_bytes.begin(), tree_bytes.end());
    }

    runway.walls.reserve(walls.count);
    for (std::uint64_t i = 0; i < walls.count; ++i) {
        const std::uint64_t at = walls.offset + 16 * i;
        runway.walls.push_back(
            {view.f32(at), view.f32(at + 4), view.f32(at + 8), view.i16(at + 12), {view.u8(at + 14), view.u8(at + 15)}});
    }
    runway.wall_list.reserve(wall_list.count);
    for (std::uint64_t i = 0; i < wall_list.count; ++i) runway.wall_list.push_back(view.i16(wall_list.offset + 2 * i));

    runway.index_triangles();
    return runway;
}

void Runway::index_triangles() {
    // Clears the old grid first, so that each early return leaves an empty one. The new grid is
    // built in a local and moved in at the end; cells is therefore never half filled. Call this
    // again after changing vertices or triangles, as nothing here refreshes the grid by itself.
    cells = Cells{};
    const std::size_t count = triangles.size();
    if (count == 0 || count > kMaxGridTriangles) return;

    // Starting values that any ordinary coordinate replaces. If no coordinate is a number they
    // stay crossed over, the extents come out negative, and the grid ends up as a single cell of
    // size 8.
    float min_x = 1e30f, min_z = 1e30f, max_x = -1e30f, max_z = -1e30f;
    for (const Triangle& t : triangles) {
        for (std::uint16_t index : {t.a, t.b, t.c}) {
            if (index >= vertices.size()) return;  // only a hand-built runway can hold such an index
            const Vertex& v = vertices[index];
            // Comparisons with NaN are false, so such coordinates take no part.
            if (v.x < min_x) min_x = v.x;
            if (v.x > max_x) max_x = v.x;
            if (v.z < min_z) min_z = v.z;
            if (v.z > max_z) max_z = v.z;
        }
    }
    Cells grid;
    grid.origin_x = min_x - 1.0f;
    grid.origin_z = min_z - 1.0f;
    // Cells are 8 units wide unless the road is too long for that. An extent of 1000 keeps 8 and
    // gives 126 columns; an extent of 4094 gives 4096 / 256 = 16 and the full 257 columns. The 2.0
    // is the one-unit border on both sides.
    grid.cell_size = std::max({8.0f, (max_x - min_x + 2.0f) / 256.0f, (max_z - min_z + 2.0f) / 256.0f});
    // An infinite coordinate makes the extent infinite, and no grid can be laid over that.
    if (!std::isfinite(grid.cell_size)) return;
    // At most 257 a side: the cell size covers the extent in 256 cells. At least one, for
    // roads whose every coordinate is not a number.
    grid.columns = std::clamp(torv::saturate_cast<std::int32_t>((max_x - grid.origin_x + 1.0f) / grid.cell_size), 0, 256) + 1;
    grid.rows = std::clamp(torv::saturate_cast<std::int32_t>((max_z - grid.origin_z + 1.0f) / grid.cell_size), 0, 256) + 1;

    // Inclusive cell bounds. A range with x1 below x0 is empty, and the loops further down then
    // skip it without a special case.
    struct Range {
        std::int32_t x0, x1, z0, z1;
    };
    std::vector<Range> ranges(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Triangle& t = triangles[i];
        const Vertex& a = vertices[t.a];
        const Vertex& b = vertices[t.b];
        const Vertex& c = vertices[t.c];
        const float lo_x = std::min({a.x, b.x, c.x}), hi_x = std::max({a.x, b.x, c.x});
        const float lo_z = std::min({a.z, b.z, c.z}), hi_z = std::max({a.z, b.z, c.z});
        const float extent = std::max(hi_x - lo_x, hi_z - lo_z);
        // Twice the triangle's area seen from above, so a vertical triangle comes out near zero
        // whatever its height.
        const float area2 = std::fabs((b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z));
        // Triangles this thin go to the always list instead of into cells. The limit grows with
        // size: for an extent of 10 it is 0.01, which a sliver 10 long and under 0.001 wide falls
        // below.
        if (area2 < std::max(extent, 1.0f) * 0.001f) {
            grid.always.push_back(static_cast<std::uint16_t>(i));
            ranges[i] = {0, -1, 0, -1};
            continue;
        }
        // Widens the box a little, so a triangle that ends right at a cell border is listed in the
        // neighbouring cell too. An extent of 20 gives a margin of 0.03.
        const float margin = extent * 0.001f + 0.01f;
        Range& r = ranges[i];
        r.x0 = cell_of((lo_x - margin - grid.origin_x) / grid.cell_size, grid.columns);
        r.x1 = cell_of((hi_x + margin - grid.origin_x) / grid.cell_size, grid.columns);
        r.z0 = cell_of((lo_z - margin - grid.origin_z) / grid.cell_size, grid.rows);
        r.z1 = cell_of((hi_z + margin - grid.origin_z) / grid.cell_size, grid.rows);
        // Counts only ranges the fill loops will visit, because total sets the size of
        // cell_triangles and has to match the entries written there.
        if (r.x1 >= r.x0 && r.z1 >= r.z0)
            total += static_cast<std::uint64_t>(r.x1 - r.x0 + 1) * static_cast<std::uint64_t>(r.z1 - r.z0 + 1);
    }
    // Large triangles can each cover thousands of cells. The limit is tested before the lists are
    // allocated, and a road over it goes without a grid.
    if (total > std::max<std::uint64_t>(kGridEntriesPerTriangle * count, kGridEntriesFloor)) return;

    const std::size_t cell_count = static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
    // A counting sort by cell, rows of x one after another. The extra slot lets the count for cell
    // k go to k + 1, so that after the running sum cell k owns the entries from starts[k] up to
    // starts[k + 1]. Counts of 2, 0 and 3 become starts 0, 2, 2, 5.
    grid.starts.assign(cell_count + 1, 0);
    for (const Range& r : ranges)
        for (std::int32_t z = r.z0; z <= r.z1; ++z)
            for (std::int32_t x = r.x0; x <= r.x1; ++x) ++grid.starts[static_cast<std::size_t>(z) * grid.columns + x + 1];
    for (std::size_t k = 1; k <= cell_count; ++k) grid.starts[k] += grid.starts[k - 1];
    grid.cell_triangles.resize(total);
    // A moving write position for each cell, copied so that starts itself stays intact. Triangles
    // are placed in ascending order, which leaves every cell's list ascending as well.
    std::vector<std::uint32_t> next(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const Range& r = ranges[i];
        for (std::int32_t z = r.z0; z <= r.z1; ++z)
            for (std::int32_t x = r.x0; x <= r.x1; ++x)
                grid.cell_triangles[next[static_cast<std::size_t>(z) * grid.columns + x]++] = static_cast<std::uint16_t>(i);
    }
    grid.triangle_count = count;
    cells = std::move(grid);
}

// Prefers a positive, finite lap_length already stored in the runway. Otherwise it looks for the
// step between neighbouring checkpoints where the distance drops, which marks the lap's wrap.
// Returns 0 when there are fewer than two checkpoints or no such drop.
float course_length(const Runway& runway) {
    if (runway.lap_length > 0 && std::isfinite(runway.lap_length)) return runway.lap_length;
    const auto& gates = runway.checkpoints;
    const std::size_t n = gates.size();
    if (n < 2) return 0;
    for (std::size_t g = 0; g < n; ++g) {
        const Runway::Checkpoint& a = gates[g];
        // The modulo pairs the last checkpoint with the first, where the drop falls if the list
        // starts at the beginning of the lap.
        const Runway::Checkpoint& b = gates[(g + 1) % n];
        // Written as a negation so that a NaN distance is passed over too.
        if (!(b.distance < a.distance)) continue;
        const float dx = b.centre[0] - a.centre[0];
        const float dy = b.centre[1] - a.centre[1];
        const float dz = b.centre[2] - a.centre[2];
        // The gap across the wrap is taken as a straight line between the centres. With distances
        // 900 and 10 and centres 50 apart, the lap is 900 + 50 - 10 = 940. The first drop decides;
        // if its result is unusable the answer is 0 and later ones are not tried.
        const float lap = a.distance + std::sqrt(dx * dx + dy * dy + dz * dz) - b.distance;
        return std::isfinite(lap) && lap > 0 ? lap : 0;
    }
    return 0;
}

} // namespace kelv::course
