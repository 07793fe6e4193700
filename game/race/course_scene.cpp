/*
 * Turns the sections of a course file into GPU models, lights, visibility tables and a few
 * measured colours. The constructor drives everything: section_model converts a section to a scene
 * model and splits off its animated meshes, and build uploads the result and can hand the CPU copy
 * back for measuring and occlusion. The environment section is read first, because the sun, the
 * colour scale and the model builds take it. Scenery is required and its absence throws. Gadgets
 * and the road reflection are optional: an exception there is logged, their data is cleared and
 * loading goes on.
 */
#include "game/race/course_scene.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/vxm1.h"
#include "engine/gs/vxm1_fixups.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <exception>

namespace kelv::race {

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. The caller must make sure that
// at + 4 bytes exist, as nothing is checked here.
float float_at(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= std::uint32_t(b[at + std::size_t(k)]) << (8 * k);
    return std::bit_cast<float>(w);
}

// Red sits in the lowest byte and the channels stay in 0 to 255: 0x80402010 gives 16, 32, 64, 128.
std::array<float, 4> rgba(std::uint32_t c) {
    return {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF), float(c >> 24)};
}

} // namespace

// Packs sections 9, 10, 13 and 14 into a small file of their own, with the two model sections
// converted to VXM1. The first 192 bytes are a table of 48 little-endian offsets indexed by
// section number; an offset of 0 means the section is absent. The result is empty unless section 9
// is an MDLS model.
std::vector<std::uint8_t> road_reflection_file(const course::CourseFile& file, std::span<const std::uint8_t> bytes) {
    const auto road = file.section(bytes, 9);
    if (!mdls::is_mdls(road)) return {};
    std::vector<std::uint8_t> out(192, 0);
    const auto add = [&out](int number, std::span<const std::uint8_t> part) {
        if (part.empty()) return;
        // Parts start on 16-byte boundaries. A 100-byte part at 192 ends at 292, so the next one
        // starts at 304.
        out.resize((out.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(out.size());
        for (int k = 0; k < 4; ++k) out[std::size_t(4 * number + k)] = std::uint8_t(at >> (8 * k));
        out.insert(out.end(), part.begin(), part.end());
    };
    add(9, mdls::to_vxm1(road, nullptr, mdls::Scene{}));
    add(10, file.section(bytes, 10));
    const auto thirteen = file.section(bytes, 13);
    // A section 13 in another format is left out, and its offset stays 0.
    if (mdls::is_mdls(thirteen)) add(13, mdls::to_vxm1(thirteen, nullptr, mdls::Scene{}));
    add(14, file.section(bytes, 14));
    return out;
}

// The factor at 3100 times the mean of the three floats before it: 0.5 with 0.6, 0.9 and 1.5 gives
// 0.5. A short block, a result outside 0 to 4, a zero or not a number all give 1.
float road_reflection_strength(std::span<const std::uint8_t> env0) {
    if (env0.size() < 3104) return 1.0f;
    const float v = float_at(env0, 3100) * (float_at(env0, 3088) + float_at(env0, 3092) + float_at(env0, 3096)) / 3.0f;
    return v > 0.0f && v <= 4.0f ? v : 1.0f;
}

// Averages the texels of the upper and lower half of every sky texture, each texel counting once,
// so larger textures weigh more. An output with no texels behind it keeps the caller's value.
void measure_sky(const torv::scene::Model& sky, std::array<float, 3>& lower, std::array<float, 3>& upper) {
    std::array<double, 3> lo{}, up{};
    std::uint64_t lo_n = 0, up_n = 0;
    for (const auto& t : sky.textures) {
        const std::uint64_t h = t.height, w = t.width;
        // A texture with fewer texels than its size promises is skipped, since the loops below
        // would read past its end.
        if (std::uint64_t(t.texels.size()) < w * h) continue;
        for (std::uint64_t y = 0; y < h; ++y) {
            // The middle row of an odd height belongs to the lower half: of 5 rows, 0 and 1 are
            // upper and 2 to 4 lower.
            const bool low = y >= h / 2;
            auto& sum = low ? lo : up;
            for (std::uint64_t x = 0; x < w; ++x) {
                const auto c = rgba(t.texels[std::size_t(y * w + x)]);
                for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += c[std::size_t(k)] / 255.0;
            }
            (low ? lo_n : up_n) += w;
        }
    }
    if (lo_n > 0)
        for (int k = 0; k < 3; ++k) lower[std::size_t(k)] = float(lo[std::size_t(k)] / double(lo_n));
    if (up_n > 0)
        for (int k = 0; k < 3; ++k) upper[std::size_t(k)] = float(up[std::size_t(k)] / double(up_n));
}

// Estimates the scenery's mean colour from one sample per primitive, its texture's middle texel
// times the colour of its first vertex, weighted by index count. Primitives with a bad texture,
// index or vertex reference are skipped; if none remain, the colour is left as it was.
void measure_scenery(const torv::scene::Model& scenery, std::array<float, 3>& colour) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (const auto& mesh : scenery.meshes)
        for (const auto& p : mesh.primitives) {
            if (p.texture < 0 || std::size_t(p.texture) >= scenery.textures.size() || p.index_count == 0) continue;
            const auto& t = scenery.textures[std::size_t(p.texture)];
            if (t.texels.empty() || p.first_index >= mesh.indices.size()) continue;
            const std::uint32_t vi = mesh.indices[p.first_index];
            if (vi >= mesh.vertices.size()) continue;
            const auto texel = rgba(t.texels[t.texels.size() / 2]);
            const auto vertex = rgba(mesh.vertices[vi].color);
            // With flag bit 13 a vertex channel of 128 is full brightness, otherwise 255 is. The
            // product is capped at 1, so 200 / 128 counts as 1.
            const float factor = (p.flags & (1u << 13)) ? 1.0f / 128.0f : 1.0f / 255.0f;
            const double n = p.index_count;
            for (int k = 0; k < 3; ++k)
                sum[std::size_t(k)] += double(texel[std::size_t(k)] / 255.0f *
                                              std::min(factor * vertex[std::size_t(k)], 1.0f)) * n;
            weight += n;
        }
    if (weight > 0)
        for (int k = 0; k < 3; ++k) colour[std::size_t(k)] = float(sum[std::size_t(k)] / weight);
}

// Only values between -0.001 and 0 are changed; larger negative speculars pass through.
void clear_tiny_speculars(torv::render::ItemLights& lights) {
    for (auto& s : lights.specular)
        for (auto& c : s)
            if (c > -0.001f && c < 0.0f) c = 0.0f;
}

torv::vxm1::Options CourseScene::build_options(bool scenery_build) {
    torv::vxm1::Options o;
    const std::uint8_t on = scenery_build ? 1 : 0;
    o.reflections = on;
    o.opaque_alpha = on;
    o.keep_masked_draws = on;
    return o;
}

// Accepts VXM1 bytes as they are and converts MDLS first; anything else, an empty section
// included, gives nullopt. With a set given, an MDLS section's animated meshes go to the set and
// are removed from the returned model.
std::optional<torv::scene::Model> CourseScene::section_model(std::span<const std::uint8_t> section,
                                                             std::span<const std::uint8_t> env0,
                                                             const std::string& name, const std::string& course,
                                                             bool scenery_build, AnimatedModels* set) {
    const bool vxm1 = section.size() >= 4 && std::memcmp(section.data(), "VXM1", 4) == 0;
    const bool mdls = !vxm1 && mdls::is_mdls(section);
    if (!vxm1 && !mdls) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (mdls)
        bytes = mdls::to_vxm1(section, nullptr, mdls::Scene{});
    else
        bytes.assign(section.begin(), section.end());
    const torv::vxm1::Options options = build_options(scenery_build);
    const torv::vxm1::Vxm1 container = torv::vxm1::Vxm1::parse(bytes);
    torv::scene::Model model = torv::vxm1::build_model(container, options, name);
    // No VXM1 build rule marks primitives for the environment block's reflection colours, so
    // the block's values at 48 and 52 have nothing to go to here.
    (void)env0;
    for (auto& mesh : model.meshes) torv::vxm1::mark_coplanar_overlays(mesh);
    if (set && mdls) {
        // Built in a local, so an exception leaves it as default-made and the set still receives a
        // valid value.
        AnimatedModels animated;
        try {
            animated = AnimatedModels(section, 1.0f, options);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Course %s: its animated models stay still (%s)", course.c_str(),
                              e.what());
        }
        *set = std::move(animated);
        const auto records = set->models();
        // These meshes are drawn from the animated set, so keeping them here would draw them
        // twice. The binary search needs the set's model numbers in ascending order. Meshes with a
        // negative node stay.
        std::erase_if(model.meshes, [&records](const torv::scene::Mesh& m) {
            return m.node >= 0 && std::binary_search(records.begin(), records.end(), std::uint32_t(m.node));
        });
    }
    return model;
}

// Returns null when the section holds no model, when there is no GPU, or when no mesh is left
// after the animated ones were taken out. keep_model is filled in the last two cases as well, so a
// caller that must tell them apart looks there.
std::unique_ptr<torv::render::GpuModel> CourseScene::build(torv::render::GpuContext* gpu,
                                                           std::span<const std::uint8_t> section,
                                                           std::span<const std::uint8_t> env0, const std::string& name,
                                                           const std::string& course, bool keep_copies,
                                                           bool scenery_build, torv::scene::Model* keep_model,
                                                           AnimatedSet* set) {
    auto model = section_model(section, env0, name, course, scenery_build, set ? &set->models : nullptr);
    if (!model) return nullptr;
    if (set && !set->models.models().empty() && gpu) {
        // The set's textures and its meshes in their first pose form one model for the upload; the
        // set is restarted once that pose has been copied.
        torv::scene::Model loaded = set->models.textures();
        loaded.name = name + "/animated";
        const auto posed = set->models.meshes({});
        loaded.meshes.assign(posed.begin(), posed.end());
        set->models.restart();
        loaded.compute_bounds();
        set->uploaded = std::make_unique<torv::render::GpuModel>(*gpu, loaded, false);
        set->drawn = std::make_unique<torv::render::GpuModel>(*gpu, *set->uploaded);
    }
    std::unique_ptr<torv::render::GpuModel> out;
    if (gpu && !model->meshes.empty()) out = std::make_unique<torv::render::GpuModel>(*gpu, *model, keep_copies);
    // This moves the model away, so it must follow the upload above.
    if (keep_model) *keep_model = std::move(*model);
    return out;
}

// file_ is parsed from bytes_, the scene's own copy, so bytes_ must stay declared before file_ in
// the class.
CourseScene::CourseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> course, const std::string& code,
                         std::int32_t place_index)
    : bytes_(course.begin(), course.end()), file_(course::CourseFile::parse(bytes_)), code_(code),
      place_index_(place_index) {
    const auto env0 = section(course::kSectionEnvironment);
    sun = torv::race::SunParams::from_env0(env0);
    color_scale = course::scenery_color_scale(env0);
    multiply_fix = static_cast<std::uint32_t>(course::scenery_multiply_fix(env0));
    const auto road = section(course::kSectionRunway);
    if (!road.empty()) runway = course::Runway::parse(road);

    torv::scene::Model kept;
    const auto sections_model = [&](int number, const char* suffix, bool keep_copies, bool scenery_build,
                                    torv::scene::Model* keep_model, AnimatedSet* set) {
        return build(gpu, section(number), env0, code_ + suffix, code_, keep_copies, scenery_build, keep_model, set);
    };
    scenery = sections_model(1, "/scenery", true, true, &kept, &scenery_set);
    // With a GPU the uploaded model is the test; without one build returns null, so the kept
    // meshes are tested instead.
    if (gpu ? !scenery : kept.meshes.empty()) throw torv::FormatError("The course has no scenery.");
    scenery_meshes = kept.meshes.size();
    for (const auto& mesh : kept.meshes)
        for (const auto& p : mesh.primitives) scenery_triangles += p.index_count / 3;
    scenery_textures = kept.textures.size();
    measure_scenery(kept, scenery_color);
    occluder.add(kept.meshes);

    torv::scene::Model kept_backdrop;
    backdrop = sections_model(22, "/backdrop", true, true, &kept_backdrop, nullptr);
    occluder.add(kept_backdrop.meshes);
    // The occluder is built once, after both the scenery and the backdrop have been added.
    occluder.build();

    torv::scene::Model kept_sky;
    sky = sections_model(21, "/sky", false, false, &kept_sky, &sky_set);
    // The sky may be wholly animated. Its meshes have then moved to the set, but its textures are
    // still in kept_sky and can be measured.
    if (!kept_sky.meshes.empty() || !sky_set.models.models().empty())
        measure_sky(kept_sky, sky_lower_color, sky_upper_color);

    mirror_sky = sections_model(24, "/mirror_sky", false, false, nullptr, nullptr);
    after = sections_model(17, "/after", false, false, nullptr, nullptr);

    try {
        const auto road55 = section(55);
        // Section 55 is preferred for the road data, and section 28 stands in when it is empty.
        gadgets = Gadgets::parse(section(47), road55.empty() ? section(28) : road55, place_index_);
        if (!gadgets.models.empty() && !gadgets.placements.empty() && mdls::is_mdls(gadgets.models)) {
            const auto converted = mdls::to_vxm1(gadgets.models, nullptr, mdls::Scene{});
            const auto container = torv::vxm1::Vxm1::parse(converted);
            const torv::scene::Model shapes =
                torv::vxm1::build_model(container, build_options(false), code_ + "/gadgets");
            gadget_shapes.clear();
            for (const auto& mesh : shapes.meshes) gadget_shapes += " " + std::to_string(mesh.node);
            torv::log_message(torv::LogLevel::Info,
                              "Course %s: %zu cones and boards of %zu kinds (%zu the section's); shapes of models%s",
                              code_.c_str(), gadgets.placements.size(), gadgets.kinds.size(),
                              std::size_t(gadgets.placements.size() - gadgets.road_placement_count),
                              gadget_shapes.c_str());
            if (gpu && !shapes.meshes.empty())
                gadget_model = std::make_unique<torv::render::GpuModel>(*gpu, shapes, false);
            // Every kind owns two model numbers, its shape at twice its type and its shadow one
            // above: type 3 uses 6 and 7. Both lists run parallel to gadgets.kinds.
            for (const auto& kind : gadgets.kinds) {
                gadget_meshes.push_back({std::uint16_t(2 * kind.type)});
                gadget_shadows.push_back({std::uint16_t(2 * kind.type + 1)});
            }
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Course %s: no cones and boards (%s)", code_.c_str(), e.what());
        // The exception may come after some of these were filled, so all are reset together.
        gadgets = Gadgets{};
        gadget_model.reset();
        gadget_meshes.clear();
        gadget_shadows.clear();
        gadget_shapes.clear();
    }

    env = sections_model(5, "/env", false, false, nullptr, nullptr);
    env_sky = sections_model(23, "/env_sky", false, false, nullptr, nullptr);

    const auto or_else = [this](int number, int fallback) {
        const auto own = section(number);
        return own.empty() ? section(fallback) : own;
    };
    // Slots 2 and 3 fall back to the sections of slots 0 and 1 when their own section is empty.
    visibility[0] = torv::course::Visibility::parse(section(2));
    visibility[1] = torv::course::Visibility::parse(section(3));
    visibility[2] = torv::course::Visibility::parse(or_else(4, 2));
    visibility[3] = torv::course::Visibility::parse(or_else(7, 3));
    visibility[4] = torv::course::Visibility::parse(section(8));
    env_visibility = torv::course::Visibility::parse(section(6));

    if (mdls::is_mdls(section(9))) {
        try {
            reflection = road_reflection_file(file_, bytes_);
            reflection_sky = sections_model(50, "/reflection_sky", false, false, nullptr, nullptr);
            // Assigned last, so a failure above leaves the strength at its earlier value.
            reflection_strength = road_reflection_strength(env0);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Course %s: no road reflection (%s)", code_.c_str(), e.what());
            reflection.clear();
            reflection_sky.reset();
        }
    }
    // This is a view of reflection's bytes, so it is set once they are final; changing reflection
    // later would leave it dangling.
    reflection_data = reflection;

    if (sun.valid) {
        sun.course_lights(lights);
        clear_tiny_speculars(lights);
        lit = true;
    }
    torv::log_message(torv::LogLevel::Info,
                      "Course %s: %zu scenery models, %zu triangles, %zu textures; far %.0f m, fog %.0f / %.2f, color "
                      "scale %.2f",
                      code_.c_str(), scenery_meshes, scenery_triangles, scenery_textures, double(sun.view_distance),
                      double(sun.fog_alpha), double(sun.fog_factor), double(color_scale));
}

std::span<const std::uint8_t> CourseScene::section(int number) const { return file_.section(bytes_, number); }

} // namespace kelv::race
