/*
 * Decodes one course's numbered sections into models, visibility lists, lighting and gadgets, then
 * turns them into draw items view by view. The constructor does the decoding: section_model
 * converts a section, build uploads it, and the kept CPU copies feed the colour measurements and
 * the occluder. Without a GPU context the same decoding runs but no GPU models are made. For
 * moving models the order is animate, then upload_animations, then add_items, since the drawn form
 * has nothing to show before its first upload. Draw items hold pointers into the scene, so it must
 * stay in place while they are in use.
 */
#include "game/race/scenery/course_scene.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/vxm1.h"
#include "engine/gs/vxm1_fixups.h"
#include "game/course/runway_vxrw.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/race/scenery/gadget_bodies.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <exception>

namespace kelv::race {

namespace {

// Assembles the float from little-endian bytes, so alignment and host byte order don't matter.
// There is no bounds check: the caller must ensure that at + 4 bytes exist.
float float_at(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= std::uint32_t(b[at + std::size_t(k)]) << (8 * k);
    return std::bit_cast<float>(w);
}

// Splits a packed colour, lowest byte first, into channels still in 0..255: 0x80402010 gives {16,
// 32, 64, 128}. Callers do the scaling.
std::array<float, 4> rgba(std::uint32_t c) {
    return {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF), float(c >> 24)};
}

} // namespace

// Packs the road sections into one block: a 192-byte table of little-endian u32 offsets, with the
// slot for part n at byte 4 * n, followed by the parts. A slot left at 0 means the part is absent,
// which can't be confused with a real offset because parts start at 192 or later. Returns an empty
// block when section 9 is not an MDLS set.
std::vector<std::uint8_t> road_reflection_file(const course::CourseFile& file, std::span<const std::uint8_t> bytes) {
    const auto road = file.section(bytes, 9);
    if (!mdls::is_mdls(road)) return {};
    std::vector<std::uint8_t> out(192, 0);
    const auto add = [&out](int number, std::span<const std::uint8_t> part) {
        if (part.empty()) return;
        // Rounds the end up to 16 bytes before the offset is taken, so the slot points at the part
        // and not at its padding. A 100-byte first part ends at 292, and the next one starts at
        // 304.
        out.resize((out.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(out.size());
        for (int k = 0; k < 4; ++k) out[std::size_t(4 * number + k)] = std::uint8_t(at >> (8 * k));
        out.insert(out.end(), part.begin(), part.end());
    };
    add(9, mdls::to_vxm1(road, nullptr, mdls::Scene{}));
    add(10, file.section(bytes, 10));
    // Sections 10 and 14 are copied as they are, but 13 goes in only if it is an MDLS set that can
    // be converted; otherwise its slot stays 0.
    const auto thirteen = file.section(bytes, 13);
    if (mdls::is_mdls(thirteen)) add(13, mdls::to_vxm1(thirteen, nullptr, mdls::Scene{}));
    add(14, file.section(bytes, 14));
    return out;
}

float road_reflection_strength(std::span<const std::uint8_t> env0) {
    if (env0.size() < 3104) return 1.0f;
    const float v = float_at(env0, 3100) * (float_at(env0, 3088) + float_at(env0, 3092) + float_at(env0, 3096)) / 3.0f;
    // Written so that NaN fails the first comparison and falls back to 1, as do zero, negative
    // values and values above 4.
    return v > 0.0f && v <= 4.0f ? v : 1.0f;
}

// Averages the texels of all the sky's textures into two colours in 0..1, rows from the middle
// down going to lower and the rest to upper. Each texel weighs the same, so big textures count for
// more.
void measure_sky(const torv::scene::Model& sky, std::array<float, 3>& lower, std::array<float, 3>& upper) {
    std::array<double, 3> lo{}, up{};
    std::uint64_t lo_n = 0, up_n = 0;
    for (const auto& t : sky.textures) {
        const std::uint64_t h = t.height, w = t.width;
        // A texture with fewer texels than its size claims would be read past its end, so it is
        // left out. The 64-bit product keeps large sizes from wrapping.
        if (std::uint64_t(t.texels.size()) < w * h) continue;
        for (std::uint64_t y = 0; y < h; ++y) {
            // With an odd height the middle row counts as lower: of 5 rows, 0 and 1 are upper and
            // 2 to 4 lower. A single row is lower.
            const bool low = y >= h / 2;
            auto& sum = low ? lo : up;
            for (std::uint64_t x = 0; x < w; ++x) {
                const auto c = rgba(t.texels[std::size_t(y * w + x)]);
                for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += c[std::size_t(k)] / 255.0;
            }
            (low ? lo_n : up_n) += w;
        }
    }
    // A half that received no texels leaves the caller's colour untouched, which also avoids
    // dividing by zero.
    if (lo_n > 0)
        for (int k = 0; k < 3; ++k) lower[std::size_t(k)] = float(lo[std::size_t(k)] / double(lo_n));
    if (up_n > 0)
        for (int k = 0; k < 3; ++k) upper[std::size_t(k)] = float(up[std::size_t(k)] / double(up_n));
}

// Estimates the scenery's mean colour cheaply: each primitive contributes one texel from the
// middle of its texture times the colour of its first vertex, weighted by its index count. If no
// primitive qualifies, colour keeps its old value.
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
            // Primitives with flag bit 13 treat a vertex channel of 128 as full strength, the
            // others 255. With the flag, texel 102 and vertex 64 give 0.4 * 0.5 = 0.2; vertex
            // values above 128 are capped at 1 by the min below.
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

void clear_tiny_speculars(torv::render::ItemLights& lights) {
    for (auto& s : lights.specular)
        for (auto& c : s)
            if (c > -0.001f && c < 0.0f) c = 0.0f;
}

namespace {

// What every course section's build decodes: textures, cut-outs from their texels, the draws'
// GS state and their colour.
torv::vxm1::Options textured_options() {
    torv::vxm1::Options o;
    o.textures = 1;
    o.cutout_from_texels = 1;
    o.gs_state = 1;
    o.use_draw_colour = 1;
    return o;
}

} // namespace

// Options for sections that are already VXM1. The scenery switch turns on reflections, opaque
// alpha and masked draws together; environment textures are on either way.
torv::vxm1::Options CourseScene::build_options(bool scenery_build) {
    torv::vxm1::Options o = textured_options();
    const std::uint8_t on = scenery_build ? 1 : 0;
    o.reflections = on;
    o.opaque_alpha = on;
    o.keep_masked_draws = on;
    o.env_textures = 1;
    return o;
}

// Options for sections converted from MDLS. Reflections are on whatever the section is for, so
// section_model's scenery_build has no effect on converted sections.
torv::vxm1::Options CourseScene::converted_options() {
    torv::vxm1::Options o = textured_options();
    o.reflections = 1;
    return o;
}

// Decodes a section in either format to a CPU model. An empty or unrecognised section gives
// nullopt, while errors from conversion, parsing or building go on to the caller. When a set is
// passed and the section is MDLS, the models that move are handed to the set and taken out of the
// returned model.
std::optional<torv::scene::Model> CourseScene::section_model(std::span<const std::uint8_t> section,
                                                             std::span<const std::uint8_t> env0,
                                                             const std::string& name, const std::string& course,
                                                             bool scenery_build, AnimatedModels* set,
                                                             const torv::texture_pack::Pack* pack) {
    // The size is tested first so that memcmp never reads beyond a section shorter than four
    // bytes.
    const bool vxm1 = section.size() >= 4 && std::memcmp(section.data(), "VXM1", 4) == 0;
    const bool mdls = !vxm1 && mdls::is_mdls(section);
    if (!vxm1 && !mdls) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (mdls)
        bytes = mdls::to_vxm1(section, nullptr, mdls::Scene{});
    else
        bytes.assign(section.begin(), section.end());
    torv::vxm1::Options options = mdls ? converted_options() : build_options(scenery_build);
    options.texture_pack = pack;
    const torv::vxm1::Vxm1 container = torv::vxm1::Vxm1::parse(bytes);
    torv::scene::Model model = torv::vxm1::build_model(container, options, name);
    // No VXM1 build rule marks primitives for the environment block's reflection colours, so
    // the block's values at 48 and 52 have nothing to go to here.
    (void)env0;
    for (auto& mesh : model.meshes) torv::vxm1::mark_coplanar_overlays(mesh);
    if (set && mdls) {
        AnimatedModels animated;
        try {
            animated = AnimatedModels(section, 1.0f, options);
        } catch (const std::exception& e) {
            // After a failure animated is still default-built, so the set ends up without models,
            // the erase below removes nothing, and the meshes are drawn as still scenery.
            torv::log_message(torv::LogLevel::Warn, "Course %s: its animated models stay still (%s)", course.c_str(),
                              e.what());
        }
        *set = std::move(animated);
        const auto records = set->models();
        // Drops the still mesh of each record that now animates, which would otherwise be drawn
        // twice. The binary search relies on models() giving the records in ascending order; a
        // negative node belongs to no record and is kept.
        std::erase_if(model.meshes, [&records](const torv::scene::Mesh& m) {
            return m.node >= 0 && std::binary_search(records.begin(), records.end(), std::uint32_t(m.node));
        });
    }
    return model;
}

// Returns null when the section holds no model, when there is no GPU context, or when no still
// meshes remain. The last two cases still fill keep_model and set, so a null result alone does not
// mean that the section was absent.
std::unique_ptr<torv::render::GpuModel> CourseScene::build(torv::render::GpuContext* gpu,
                                                           std::span<const std::uint8_t> section,
                                                           std::span<const std::uint8_t> env0, const std::string& name,
                                                           const std::string& course, bool keep_copies,
                                                           bool scenery_build, torv::scene::Model* keep_model,
                                                           AnimatedSet* set, const torv::texture_pack::Pack* pack) {
    auto model = section_model(section, env0, name, course, scenery_build, set ? &set->models : nullptr, pack);
    if (!model) return nullptr;
    if (set && !set->models.models().empty() && gpu) {
        torv::scene::Model loaded = set->models.textures();
        loaded.name = name + "/animated";
        // Poses the models once, with no cars, to have geometry for the upload. The meshes are
        // copied straight away because the span lasts only until the next meshes call.
        const auto posed = set->models.meshes({});
        loaded.meshes.assign(posed.begin(), posed.end());
        set->models.restart();
        loaded.compute_bounds();
        set->uploaded = std::make_unique<torv::render::GpuModel>(*gpu, loaded, false);
        set->drawn = std::make_unique<torv::render::GpuModel>(*gpu, *set->uploaded);
    }
    std::unique_ptr<torv::render::GpuModel> out;
    if (gpu && !model->meshes.empty()) out = std::make_unique<torv::render::GpuModel>(*gpu, *model, keep_copies);
    // Moves the model away, so this has to come after the upload above.
    if (keep_model) *keep_model = std::move(*model);
    return out;
}

namespace {

float finite_or(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

} // namespace

// Turns the sun parameters into fog settings, or nullopt when they are not valid. A view distance
// that is not positive and finite gives draw_distance 0, but the range then still ends at 750; a
// distance of 1200 gives 1200 for both.
std::optional<CourseScene::Fog> CourseScene::fog_of(const torv::race::SunParams& sun) {
    if (!sun.valid) return std::nullopt;
    Fog fog;
    fog.value = finite_or(sun.fog_factor, 1.0f);
    fog.colour = {finite_or(sun.fog_color.x, 0.0f), finite_or(sun.fog_color.y, 0.0f), finite_or(sun.fog_color.z, 0.0f),
                  finite_or(sun.fog_alpha, 0.0f)};
    fog.draw_distance = sun.view_distance > 0.0f && std::isfinite(sun.view_distance) ? sun.view_distance : 0.0f;
    fog.range = {0.0f, fog.draw_distance > 0.0f ? fog.draw_distance : 750.0f};
    return fog;
}

// Depends on shadow_valid, not on the valid flag fog_of uses, so a course can have either without
// the other. Values that are not finite get neutral fallbacks, 0.5 for the fourth component.
std::optional<CourseScene::ShadowSetting> CourseScene::shadow_of(const torv::race::SunParams& sun) {
    if (!sun.shadow_valid) return std::nullopt;
    ShadowSetting s;
    s.on = true;
    for (std::size_t i = 0; i < 3; ++i) s.colour[i] = finite_or(sun.env_a60[i], 0.0f);
    s.fourth = finite_or(sun.env_a60[3], 0.5f);
    s.sun_degrees = {finite_or(sun.shadow_elevation, 0.0f), finite_or(sun.shadow_azimuth, 0.0f)};
    s.length = finite_or(sun.shadow_length, 1.0f);
    return s;
}

std::array<float, 2> CourseScene::env_angles_of(const torv::race::SunParams& sun) {
    return {finite_or(sun.env_rotation_pitch, 0.0f), finite_or(sun.env_rotation_yaw, 0.0f)};
}

// Loads everything the course needs. Missing scenery is fatal, and so are most decoding errors;
// gadgets and the road reflection are optional and are dropped with a warning if they fail.
// Members initialise in declaration order, so bytes_ must be declared before file_, whose parse
// reads it.
CourseScene::CourseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> course, const std::string& code,
                         std::int32_t place_index, const torv::texture_pack::Pack* pack)
    : bytes_(course.begin(), course.end()), file_(course::CourseFile::parse(bytes_)), code_(code),
      place_index_(place_index) {
    const auto env0 = section(course::kSectionEnvironment);
    sun = torv::race::SunParams::from_env0(env0);
    color_scale = course::scenery_color_scale(env0);
    multiply_fix = static_cast<std::uint32_t>(course::scenery_multiply_fix(env0));
    fog = fog_of(sun);
    shadow = shadow_of(sun);
    env_angles = env_angles_of(sun);
    if (std::optional<course::Runway> road = course::course_road(file_, bytes_)) runway = std::move(*road);
    for (const course::Runway::Place& place : runway.second_places)
        crew_spots.push_back({{place.x, place.y, place.z}, place.heading});

    torv::scene::Model kept;
    const auto sections_model = [&](int number, const char* suffix, bool keep_copies, bool scenery_build,
                                    torv::scene::Model* keep_model, AnimatedSet* set) {
        return build(gpu, section(number), env0, code_ + suffix, code_, keep_copies, scenery_build, keep_model, set,
                     pack);
    };
    scenery = sections_model(1, "/scenery", true, true, &kept, &scenery_set);
    // Without a GPU context scenery is always null, so the kept CPU model has to answer whether
    // there is any.
    if (gpu ? !scenery : kept.meshes.empty()) throw torv::FormatError("The course has no scenery.");
    scenery_meshes = kept.meshes.size();
    for (const auto& mesh : kept.meshes)
        for (const auto& p : mesh.primitives) scenery_triangles += p.index_count / 3;
    scenery_textures = kept.textures.size();
    measure_scenery(kept, scenery_color);
    // The occluder takes the scenery here and the backdrop below, and is built once both are in.
    // Models that animate were already removed from kept, so they neither occlude nor count in the
    // totals above.
    occluder.add(kept.meshes);

    torv::scene::Model kept_backdrop;
    backdrop = sections_model(22, "/backdrop", true, true, &kept_backdrop, nullptr);
    occluder.add(kept_backdrop.meshes);
    occluder.build();

    torv::scene::Model kept_sky;
    sky = sections_model(21, "/sky", false, false, &kept_sky, &sky_set);
    // A sky made only of animated models keeps no still meshes, yet its textures are still in
    // kept_sky to be measured, hence the second test.
    if (!kept_sky.meshes.empty() || !sky_set.models.models().empty())
        measure_sky(kept_sky, sky_lower_color, sky_upper_color);

    mirror_sky = sections_model(24, "/mirror_sky", false, false, nullptr, nullptr);
    after = sections_model(17, "/after", false, false, nullptr, nullptr);

    try {
        const auto road55 = section(55);
        // Section 55 is used for the road when present, and section 28 otherwise.
        gadgets = Gadgets::parse(section(47), road55.empty() ? section(28) : road55, place_index_);
        if (!gadgets.models.empty() && !gadgets.placements.empty() && mdls::is_mdls(gadgets.models)) {
            const auto converted = mdls::to_vxm1(gadgets.models, nullptr, mdls::Scene{});
            const auto container = torv::vxm1::Vxm1::parse(converted);
            torv::vxm1::Options shape_options = converted_options();
            shape_options.texture_pack = pack;
            // The shapes are built even without a GPU context, because their node numbers go into
            // gadget_shapes and the log line.
            const torv::scene::Model shapes = torv::vxm1::build_model(container, shape_options, code_ + "/gadgets");
            gadget_shapes.clear();
            for (const auto& mesh : shapes.meshes) gadget_shapes += " " + std::to_string(mesh.node);
            torv::log_message(torv::LogLevel::Info,
                              "Course %s: %zu cones and boards of %zu kinds (%zu the section's); shapes of models%s",
                              code_.c_str(), gadgets.placements.size(), gadgets.kinds.size(),
                              std::size_t(gadgets.placements.size() - gadgets.road_placement_count),
                              gadget_shapes.c_str());
            if (gpu && !shapes.meshes.empty())
                gadget_model = std::make_unique<torv::render::GpuModel>(*gpu, shapes, false);
            for (const auto& kind : gadgets.kinds) {
                // Kind type t uses node 2t for its body and 2t + 1 for its shadow, so type 3 draws
                // nodes 6 and 7. Both lists run parallel to gadgets.kinds, and add_gadgets indexes
                // them with placement.kind.
                gadget_meshes.push_back({std::uint16_t(2 * kind.type)});
                gadget_shadows.push_back({std::uint16_t(2 * kind.type + 1)});
            }
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Course %s: no cones and boards (%s)", code_.c_str(), e.what());
        // The failure may come halfway through, so all the gadget state is cleared together and
        // add_gadgets finds no model to draw.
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
    // One list per view number, as add_items indexes them. Views 2 and 3 borrow the sections of
    // views 0 and 1 when their own are empty; view 4 has no fallback.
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
            // Assigned last, so a failure in the two steps above leaves the strength at its
            // earlier value.
            reflection_strength = road_reflection_strength(env0);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Course %s: no road reflection (%s)", code_.c_str(), e.what());
            reflection.clear();
            reflection_sky.reset();
        }
    }
    reflection_data = reflection;

    if (sun.valid) {
        // Lights are filled only from valid sun parameters, and lit records that; item_of passes
        // no lights while it is false.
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

namespace {

// A model can exist without buffers, as the drawn form of an animated set does before its first
// upload, so testing the pointer alone is not enough.
bool has_geometry(const torv::render::GpuModel* m) { return m && m->vertex_buffer && m->index_buffer; }
bool mirror_view(int view) { return view == 1 || view == 3; }

// Row-major rotation R and position t as a transform p -> R p + t.
torv::render::Mat4 placed(const std::array<float, 9>& r, const std::array<float, 3>& t) {
    torv::render::Mat4 m;
    // The source is row-major and Mat4 is column-major, so indices are swapped: row 0, column 2
    // moves from r[2] to m[8]. The translation fills 12 to 14.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m.m[std::size_t(4 * col + row)] = r[std::size_t(3 * row + col)];
    m.m[12] = t[0];
    m.m[13] = t[1];
    m.m[14] = t[2];
    return m;
}

} // namespace

// The common starting point for the scene's items; the other builders change what differs. The
// item points at the scene's own lights rather than copying them.
torv::render::DrawItem CourseScene::item_of(const torv::render::GpuModel* model) const {
    torv::render::DrawItem item;
    item.gpu_model = model;
    item.sphere_env = 1;
    item.lights = lit ? &lights : nullptr;
    return item;
}

// Moves the sky with the eye, so that driving never brings it closer, and turns off distance
// culling, fog and the sphere environment. The caller decides on reset_depth, because only the
// last sky layer should carry it.
torv::render::DrawItem CourseScene::sky_item(const torv::render::GpuModel* model, const torv::render::Vec3& eye) const {
    auto item = item_of(model);
    item.transform = torv::render::translate(eye);
    item.cull_distance = 0;
    item.sphere_env = 0;
    item.group = 1;
    item.no_fog = 1;
    return item;
}

torv::render::DrawItem CourseScene::backdrop_item() const {
    auto item = item_of(backdrop.get());
    item.cull_distance = 0;
    item.group = 1;
    item.reset_depth = 1;
    item.dest_alpha = 1;
    item.extra_scale = 0.01f;
    item.guard_clip = 1;
    return item;
}

torv::render::DrawItem CourseScene::scenery_item(const torv::render::GpuModel* model) const {
    auto item = item_of(model);
    item.group = 1;
    item.dest_alpha = 1;
    item.guard_clip = 1;
    return item;
}

torv::render::DrawItem CourseScene::gadget_item() const {
    auto item = item_of(gadget_model.get());
    item.sphere_env = 0;
    return item;
}

// Appends one view's items in drawing order: sky, backdrop, still scenery, animated scenery,
// gadgets and finally the fading pieces. Mirror views (1 and 3) leave out the backdrop and
// gadgets.
void CourseScene::add_items(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye, int view,
                            const torv::race::SceneryFade* fade) const {
    // A mirror view on a course without a mirror sky falls through to the ordinary one.
    if (mirror_view(view) && mirror_sky) {
        auto item = sky_item(mirror_sky.get(), eye);
        item.reset_depth = 1;
        items.push_back(item);
    } else {
        // The sky may have a still layer, an animated layer or both. The depth reset goes on
        // whichever comes last, and the animated layer continues the still one's group if there is
        // one.
        const auto* animated = has_geometry(sky_set.drawn.get()) ? sky_set.drawn.get() : nullptr;
        if (sky) {
            auto item = sky_item(sky.get(), eye);
            item.reset_depth = animated ? 0 : 1;
            items.push_back(item);
        }
        if (animated) {
            auto item = sky_item(animated, eye);
            item.group_continues = sky ? 1 : 0;
            item.reset_depth = 1;
            items.push_back(item);
        }
    }
    if (!mirror_view(view) && backdrop) items.push_back(backdrop_item());
    const std::vector<std::uint16_t>* list = nullptr;
    // When a fade is given it decides which pieces are solid and the visibility lists are not
    // consulted. A null list, from a cleared fade or a view number outside the table, selects no
    // particular parts.
    if (fade)
        list = fade->cleared() ? nullptr : &fade->opaque();
    else if (view >= 0 && view < int(visibility.size()))
        list = visibility[std::size_t(view)].visible(eye.x, eye.y, eye.z);
    if (scenery) {
        auto item = scenery_item(scenery.get());
        item.parts = list;
        items.push_back(item);
    }
    if (has_geometry(scenery_set.drawn.get())) {
        auto item = scenery_item(scenery_set.drawn.get());
        item.parts = list;
        item.group_continues = 1;
        items.push_back(item);
    }
    if (!mirror_view(view)) add_gadgets(items, eye);
    // Pieces in transition are drawn again from the still scenery model, one item per group at
    // that group's level. They come last so that they blend over what is already drawn.
    if (fade && scenery)
        for (const auto& group : fade->groups()) {
            if (group.pieces.empty()) continue;
            auto item = scenery_item(scenery.get());
            item.group_continues = 1;
            item.parts = &group.pieces;
            item.fade = group.level;
            items.push_back(item);
        }
}

// Lists the loaded models without regard to a view: the skies sit at the origin, mirror and
// ordinary sky both appear, and no part lists or fades apply. The env and reflection sky models
// are not included.
void CourseScene::add_model_items(std::vector<torv::render::DrawItem>& items) const {
    const torv::render::Vec3 origin{};
    // The animated models' loaded forms: their drawn forms share the textures and take
    // geometry only once animated.
    for (const torv::render::GpuModel* model : {sky.get(), sky_set.uploaded.get(), mirror_sky.get()})
        if (has_geometry(model)) {
            auto item = sky_item(model, origin);
            item.reset_depth = 1;
            items.push_back(item);
        }
    if (has_geometry(backdrop.get())) items.push_back(backdrop_item());
    for (const torv::render::GpuModel* model : {scenery.get(), scenery_set.uploaded.get()})
        if (has_geometry(model)) items.push_back(scenery_item(model));
    if (has_geometry(gadget_model.get())) items.push_back(gadget_item());
    add_after_items(items);
}

// Adds a body, and where possible a flattened shadow, for each gadget near the eye. Light, ground
// plane and rotation are cached per placement in gadget_lights; the cache is written although the
// method is const, so two threads must not call this on one scene at once.
void CourseScene::add_gadgets(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye) const {
    if (!gadget_model || gadgets.placements.empty()) return;
    const auto& placements = gadgets.placements;
    // The shadow direction (dx, -1, dz), the same for every gadget.
    const float e = sun.shadow_elevation * -0.017453292f;
    // The angles are in degrees and are negated on conversion to radians. Elevation 60, azimuth 90
    // and length 1 give dx = 0.5 * -1 = -0.5 and dz close to 0.
    const float a = sun.shadow_azimuth * -0.017453292f;
    const float dx = sun.shadow_length * std::cos(e) * std::sin(a);
    const float dz = sun.shadow_length * std::cos(e) * std::cos(a);
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& placement = placements[i];
        const std::int32_t k = placement.kind;
        if (k < 0 || std::size_t(k) >= gadget_meshes.size()) continue;
        std::array<float, 3> position = placement.position;
        const std::array<float, 9>* body_rotation = nullptr;
        // Bodies match placements by index. A simulated body replaces the placement's position and
        // rotation, and a retired one hides the gadget altogether.
        if (gadget_bodies && i < gadget_bodies->bodies.size()) {
            const auto& body = gadget_bodies->bodies[i];
            if (body.retired) continue;
            position = body.position;
            body_rotation = &body.rotation;
        }
        const float ex = position[0] - eye.x, ey = position[1] - eye.y, ez = position[2] - eye.z;
        // Compares squared distances to avoid a square root: 160000 is 400 squared.
        if (ex * ex + ey * ey + ez * ez > 160000.0f) continue;
        // A changed placement count discards the whole cache, and fresh entries start out not
        // valid.
        if (gadget_lights.size() != placements.size()) gadget_lights.assign(placements.size(), GadgetLight{});
        auto& cache = gadget_lights[i];
        const float x = position[0], y = position[1], z = position[2];
        // Light and ground are looked up again only when the position changes, so a gadget at rest
        // costs no runway queries after its first frame.
        if (!cache.valid || cache.position != position) {
            cache.valid = true;
            cache.position = position;
            // Full light and a level plane through the gadget's position are set first, so that
            // they stand if the runway lookups find nothing.
            cache.light = 1.0f;
            cache.light2 = 1.0f;
            runway.light_at(x, z, y + 1, cache.light, cache.light2);
            cache.plane = {0, 1, 0, -y};
            float height = 0;
            int triangle = -1;
            if (runway.height_at(x, z, y + 1, height, &triangle) && triangle >= 0 &&
                std::size_t(triangle) < runway.triangles.size()) {
                const auto& t = runway.triangles[std::size_t(triangle)];
                const auto& vs = runway.vertices;
                if (t.a < vs.size() && t.b < vs.size() && t.c < vs.size()) {
                    const auto& t0 = vs[t.a];
                    const auto& t1 = vs[t.b];
                    const auto& t2 = vs[t.c];
                    const float ax = t1.x - t0.x, ay = t1.y - t0.y, az = t1.z - t0.z;
                    const float bx = t2.x - t0.x, by = t2.y - t0.y, bz = t2.z - t0.z;
                    // The cross product of two edges is the triangle's normal. A triangle with no
                    // area gives length 0, stays undivided and then fails the slope test below,
                    // which keeps the level plane.
                    float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    if (length > 0)
                        for (float& c : n) c /= length;
                    // Normals with |y| of 0.2 or less, slopes steeper than about 78 degrees, are
                    // not accepted as ground. The rest are turned to point up, as the height test
                    // and the sign of q below expect.
                    if (std::fabs(n[1]) > 0.2f) {
                        if (n[1] < 0)
                            for (float& c : n) c = -c;
                        cache.plane = {n[0], n[1], n[2], -(n[0] * t0.x + n[1] * t0.y + n[2] * t0.z)};
                    }
                }
            }
            float lowest = 0;
            for (const auto& kind : gadgets.kinds)
                if (kind.type == k)
                    for (const auto& part : kind.parts) lowest = std::min(lowest, part[1]);
            const auto& pl = cache.plane;
            // If the gadget's lowest point is more than 0.3 above the plane found, the shadow goes
            // on a level plane at that point instead. With ground at 0, y = 2 and lowest = -0.5,
            // the point is 1.5 up, so the plane moves to height 1.5.
            if (pl[0] * x + pl[1] * (y + lowest) + pl[2] * z + pl[3] > 0.3f) cache.plane = {0, 1, 0, -(y + lowest)};
        }
        // The rotation is cached apart from the light, keyed by the angles, and is not needed when
        // a body supplies its own.
        if (!body_rotation && (!cache.turned || cache.angles != placement.angles)) {
            cache.turned = true;
            cache.angles = placement.angles;
            cache.rotation = Gadgets::rotation(placement.angles);
        }
        const auto own = placed(body_rotation ? *body_rotation : cache.rotation, position);
        if (sun.shadow_valid && std::size_t(k) < gadget_shadows.size()) {
            const auto& pl = cache.plane;
            const float q = pl[0] * dx - pl[1] + pl[2] * dz;
            // q is the plane normal times the shadow direction, -1 on level ground. Requiring it
            // to be below -0.05 avoids dividing by nearly zero, which would stretch the shadow
            // without limit, and rejects directions leaving the ground.
            if (q < -0.05f) {
                // p' = p - v (n . p + d) / q with v = (dx, -1, dz), then 0.005 up.
                const float v[3] = {dx, -1.0f, dz};
                torv::render::Mat4 project;
                // Example: on level ground at height 2 with v = (0.5, -1, 0), the point (0, 5, 0)
                // is 3 above the plane and q is -1, so it moves by 3v to (1.5, 2, 0).
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col)
                        project.m[std::size_t(4 * col + row)] = (row == col ? 1.0f : 0.0f) - v[row] * pl[std::size_t(col)] / q;
                    project.m[std::size_t(12 + row)] = -v[row] * pl[3] / q;
                }
                // The small lift keeps the flattened shadow from lying exactly in the road
                // surface, where the two would fight in the depth test.
                project.m[13] += 0.005f;
                auto item = gadget_item();
                // The gadget's own transform applies first and the projection second, since the
                // plane is in world coordinates.
                item.transform = project * own;
                const float s0 = sun.shadow_level_0, s1 = sun.shadow_level_1;
                // Blends from shadow level 0 to level 1 by the light value, then scales by light2
                // and divides by the colour scale, taken as at least 1. Levels 0.2 and 0.6 at
                // light 0.5, with light2 1 and scale 2, give 0.4 / 2 = 0.2.
                item.opacity = std::min(cache.light2 * (s0 + (s1 - s0) * cache.light) / std::max(color_scale, 1.0f), 1.0f);
                item.lights = nullptr;
                item.parts = &gadget_shadows[std::size_t(k)];
                items.push_back(item);
            }
        }
        auto body = gadget_item();
        body.transform = own;
        // With a zero mask the body keeps the item's default tint; otherwise it is tinted by the
        // light cached for its position.
        if (sun.car_light_mask != 0) {
            const auto rgb = sun.light_scale(cache.light, cache.light2);
            body.tint = {rgb[0], rgb[1], rgb[2], 1.0f};
        }
        body.parts = &gadget_meshes[std::size_t(k)];
        items.push_back(body);
    }
}

void CourseScene::add_after_items(std::vector<torv::render::DrawItem>& items) const {
    if (after) items.push_back(item_of(after.get()));
}

// Adds the surroundings for an environment view, unlit, and returns whether there was anything to
// add. The sky is turned by matrix first and then moved to the eye; the env model stays in place
// and is limited by its own visibility list.
bool CourseScene::add_env_items(std::vector<torv::render::DrawItem>& items, const torv::render::Vec3& eye,
                                const torv::render::Mat4& matrix) const {
    if (env_sky) {
        auto item = item_of(env_sky.get());
        item.transform = torv::render::translate(eye) * matrix;
        item.backdrop = 1;
        item.sphere_env = 0;
        item.lights = nullptr;
        items.push_back(item);
    }
    if (env) {
        auto item = item_of(env.get());
        item.lights = nullptr;
        item.group = 1;
        item.parts = env_visibility.visible(eye.x, eye.y, eye.z);
        items.push_back(item);
    }
    return env_sky || env;
}

// Adds the reflection's sky, centred on the eye and unlit. It adds nothing when the course has no
// road reflection or its loading failed.
void CourseScene::add_reflection_sky_items(std::vector<torv::render::DrawItem>& items,
                                           const torv::render::Vec3& eye) const {
    if (!reflection_sky) return;
    auto item = item_of(reflection_sky.get());
    item.transform = torv::render::translate(eye);
    item.backdrop = 1;
    item.sphere_env = 0;
    item.lights = nullptr;
    items.push_back(item);
}

// Advances the scripts only; the GPU geometry stays as it was until upload_animations runs.
void CourseScene::animate(float seconds, std::span<const CarState> cars) {
    scenery_set.models.tick(seconds, cars);
    sky_set.models.tick(seconds, cars);
}

void CourseScene::upload_animations(std::span<const CarState> cars) {
    // A set has a drawn form only if it holds animated models and a GPU context was given, so
    // other sets are skipped. Each set's poses go to the GPU before its next meshes call can reuse
    // the buffers.
    for (AnimatedSet* set : {&scenery_set, &sky_set})
        if (set->drawn) set->drawn->update_geometry(set->models.meshes(cars));
}

// Restarts both scripts but uploads nothing, so the last uploaded pose stays on show until the
// next upload_animations.
void CourseScene::restart_animations() {
    scenery_set.models.restart();
    sky_set.models.restart();
}

std::span<const std::uint8_t> CourseScene::section(int number) const { return file_.section(bytes_, number); }

} // namespace kelv::race
