/*
 * Walks the disc volume's entries under a path prefix, parses the road section of the course files
 * found there and prints a line of figures for each road, then totals over the roads that read.
 * check_road tests the road's own lookups: it asks height_at about the grid places and cluster_at
 * about sampled triangles, and compares the answers with the stored data. A road that throws while
 * its section is parsed or checked is printed with the error and counted as failed, and the walk
 * goes on. One failed road is enough to make the exit status a failure.
 */
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/disc/disc.h"
#include "tool/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvtool {

namespace {

// The figures of one road: how many grid places lie on it and how many sampled triangles
// the cluster tree finds again.
struct RoadChecks {
    std::size_t grid_on_road = 0;
    std::size_t tree_hits = 0;
    std::size_t sampled = 0;
};

RoadChecks check_road(const kelv::course::Runway& road) {
    RoadChecks checks;
    for (const kelv::course::Runway::Place& place : road.places) {
        float height = 0;
        // height_at is given 2 more than the stored height, and the place counts when the height
        // it finds is within 1 of the stored one: for a place at 10.0 an answer of 10.8 counts and
        // 11.5 does not.
        if (road.height_at(place.x, place.z, place.y + 2.0f, height) && std::abs(height - place.y) <= 1.0f)
            ++checks.grid_on_road;
    }
    const std::size_t count = road.vertices.size();
    // One triangle in seven is tested: a road of 20 triangles samples 0, 7 and 14.
    for (std::size_t t = 0; t < road.triangles.size(); t += 7) {
        ++checks.sampled;
        const kelv::course::Runway::Triangle& triangle = road.triangles[t];
        // Must come before the three reads below, which index without a bounds check. The throw
        // ends in cmd_runway_survey, where the road counts as failed and adds nothing to the
        // totals.
        if (triangle.a >= count || triangle.b >= count || triangle.c >= count)
            throw std::runtime_error("a triangle names a vertex past the end");
        const auto& a = road.vertices[triangle.a];
        const auto& b = road.vertices[triangle.b];
        const auto& c = road.vertices[triangle.c];
        const int cluster = road.cluster_at((a.x + b.x + c.x) / 3.0f, (a.z + b.z + c.z) / 3.0f);
        // A cluster index outside the list is a miss and not an error: the triangle is already in
        // sampled, so the miss shows as tree_hits falling behind.
        if (cluster < 0 || static_cast<std::size_t>(cluster) >= road.clusters.size()) continue;
        const std::vector<std::uint16_t>& listed = road.clusters[static_cast<std::size_t>(cluster)].triangles;
        if (std::find(listed.begin(), listed.end(), t) != listed.end()) ++checks.tree_hits;
    }
    return checks;
}

} // namespace

int cmd_runway_survey(kelv::Disc& disc, const Args& args) {
    const std::string prefix = args.empty() ? std::string("crs/") : args[0];
    std::size_t read = 0;
    std::size_t failed = 0;
    std::map<unsigned, std::size_t> kinds;
    std::map<unsigned, std::size_t> bits;
    std::set<unsigned> tags;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        if (!kelv::course::CourseFile::looks_like_course(bytes)) continue;
        const kelv::course::CourseFile file = kelv::course::CourseFile::parse(bytes);
        kelv::course::Runway road;
        RoadChecks checks;
        try {
            road = kelv::course::Runway::parse(file.section(bytes, kelv::course::kSectionRunway));
            checks = check_road(road);
        } catch (const std::exception& error) {
            std::printf("%-28s %s\n", entry.path.c_str(), error.what());
            ++failed;
            continue;
        }
        ++read;
        for (const kelv::course::Runway::Triangle& triangle : road.triangles) {
            ++kinds[triangle.surface];
            // Flags of 5 add one to bit 0 and one to bit 2. The unsigned cast keeps the shift from
            // copying a sign bit downwards.
            for (unsigned bit = 0; bit < 32; ++bit)
                if ((static_cast<std::uint32_t>(triangle.flags) >> bit) & 1u) ++bits[bit];
        }
        for (const kelv::course::Runway::WallVertex& wall : road.walls) {
            tags.insert(wall.kept[0]);
            tags.insert(wall.kept[1]);
        }
        std::printf("%-28s v%u %8.1f m  %5zu verts %5zu tris %4zu clusters depth %u  %4zu checkpoints  grid %zu (%zu on "
                    "road)  pits %zu  walls %zu  tree %zu/%zu\n",
                    entry.path.c_str(), 4u, static_cast<double>(kelv::course::course_length(road)), road.vertices.size(),
                    road.triangles.size(), road.clusters.size(), road.depth, road.checkpoints.size(), road.places.size(),
                    checks.grid_on_road, road.second_places.size(), road.walls.size(), checks.tree_hits, checks.sampled);
    }
    std::printf("%zu roads read, %zu failed\n  triangle kinds:", read, failed);
    for (const auto& [kind, count] : kinds) std::printf(" %u:%zu", kind, count);
    std::printf("\n  triangle flag bits:");
    for (const auto& [bit, count] : bits) std::printf(" %u:%zu", bit, count);
    std::printf("\n  wall tags: %zu distinct\n", tags.size());
    return failed == 0 ? 0 : fail(std::to_string(failed) + " roads do not read");
}

} // namespace kelvtool
