/*
 * Builds a car body once per level of detail and measures the resulting models. The draw program
 * is walked first, because its first switch at depth 0 decides how many levels there are to build.
 * Each model is measured as it is built, and the triangle counts are then judged against level 0.
 */
#include "game/race/visuals/body_lods.h"

#include "game/car/car_file.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"

#include <algorithm>
#include <limits>

namespace kelv::race {

namespace {

// The span runs to the end of the file, not of the section; offset 0 or one at or past the end
// gives an empty span.
std::span<const std::uint8_t> section(std::span<const std::uint8_t> file, std::uint32_t offset) {
    if (offset == 0 || offset >= file.size()) return {};
    return file.subspan(offset);
}

BodyLods::Level measure(const torv::scene::Model& model, std::int32_t level) {
    BodyLods::Level out;
    out.level = level;
    std::uint64_t triangles = 0;
    bool any = false;
    std::array<float, 3> lo{}, hi{};
    for (const auto& mesh : model.meshes) {
        triangles += mesh.indices.size() / 3;
        // Only vertices that an index uses widen the box. An index beyond the vertex list is
        // skipped here, though its triangle is still counted.
        for (const std::uint32_t i : mesh.indices) {
            if (i >= mesh.vertices.size()) continue;
            const auto& p = mesh.vertices[i].position;
            if (!any) {
                lo = hi = p;
                any = true;
            }
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    out.triangles = static_cast<std::int32_t>(
        std::min<std::uint64_t>(triangles, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
    if (any) {
        out.size_x = hi[0] - lo[0];
        out.size_y = hi[1] - lo[1];
        out.size_z = hi[2] - lo[2];
    }
    return out;
}

} // namespace

BodyLods body_lods(std::span<const std::uint8_t> car_file) {
    namespace cb = car_build;
    const car::CarFile sections = car::CarFile::parse(car_file);
    const auto body = section(car_file, sections.body);

    BodyLods out;
    const cb::ProgramWalk walk = cb::walk_program(body);
    out.selects = walk.switches;
    out.wheels_in_body = walk.reads46;
    const auto top = std::find_if(walk.switches.begin(), walk.switches.end(),
                                  [](const cb::Switch& s) { return s.depth == 0; });
    // When the first switch at depth 0 lies at position 0 there is no select, and later switches
    // are not tried.
    if (top != walk.switches.end() && top->position != 0) {
        out.has_select = true;
        out.centre = {top->words[0], top->words[1], top->words[2]};
        out.size = top->words[3];
        out.branches = static_cast<std::int32_t>(std::min<std::uint32_t>(top->branches, 0x7FFFFFFF));
    }

    // At most three levels are built: five branches give levels 0 to 2, no select gives level 0
    // alone, and a select with no branches gives none.
    const std::int32_t levels = out.has_select ? std::clamp(out.branches, 0, 3) : 1;
    for (std::int32_t i = 0; i < levels; ++i) {
        mdls::Options options;
        options.lod = i;
        options.scene = cb::body_scene(false, 0, 0);
        out.level_stats.push_back(measure(mdls::build_model(body, options, "lods"), i));
    }
    const std::uint64_t t0 = out.level_stats.empty() ? 0 : static_cast<std::uint64_t>(out.level_stats.front().triangles);
    for (auto& level : out.level_stats) level.thin = !draws_body(static_cast<std::uint64_t>(level.triangles), t0);
    return out;
}

} // namespace kelv::race
