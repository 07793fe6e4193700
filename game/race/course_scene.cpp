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

float float_at(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= std::uint32_t(b[at + std::size_t(k)]) << (8 * k);
    return std::bit_cast<float>(w);
}

std::array<float, 4> rgba(std::uint32_t c) {
    return {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF), float(c >> 24)};
}

} // namespace

std::vector<std::uint8_t> road_reflection_file(const course::CourseFile& file, std::span<const std::uint8_t> bytes) {
    const auto road = file.section(bytes, 9);
    if (!mdls::is_mdls(road)) return {};
    std::vector<std::uint8_t> out(192, 0);
    const auto add = [&out](int number, std::span<const std::uint8_t> part) {
        if (part.empty()) return;
        out.resize((out.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(out.size());
        for (int k = 0; k < 4; ++k) out[std::size_t(4 * number + k)] = std::uint8_t(at >> (8 * k));
        out.insert(out.end(), part.begin(), part.end());
    };
    add(9, mdls::to_vxm1(road, nullptr, mdls::Scene{}));
    add(10, file.section(bytes, 10));
    const auto thirteen = file.section(bytes, 13);
    if (mdls::is_mdls(thirteen)) add(13, mdls::to_vxm1(thirteen, nullptr, mdls::Scene{}));
    add(14, file.section(bytes, 14));
    return out;
}

float road_reflection_strength(std::span<const std::uint8_t> env0) {
    if (env0.size() < 3104) return 1.0f;
    const float v = float_at(env0, 3100) * (float_at(env0, 3088) + float_at(env0, 3092) + float_at(env0, 3096)) / 3.0f;
    return v > 0.0f && v <= 4.0f ? v : 1.0f;
}

void measure_sky(const torv::scene::Model& sky, std::array<float, 3>& lower, std::array<float, 3>& upper) {
    std::array<double, 3> lo{}, up{};
    std::uint64_t lo_n = 0, up_n = 0;
    for (const auto& t : sky.textures) {
        const std::uint64_t h = t.height, w = t.width;
        if (std::uint64_t(t.texels.size()) < w * h) continue;
        for (std::uint64_t y = 0; y < h; ++y) {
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

torv::vxm1::Options CourseScene::build_options(bool scenery_build) {
    torv::vxm1::Options o;
    const std::uint8_t on = scenery_build ? 1 : 0;
    o.reflections = on;
    o.opaque_alpha = on;
    o.keep_masked_draws = on;
    return o;
}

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
        AnimatedModels animated;
        try {
            animated = AnimatedModels(section, 1.0f, options);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Course %s: its animated models stay still (%s)", course.c_str(),
                              e.what());
        }
        *set = std::move(animated);
        const auto records = set->models();
        std::erase_if(model.meshes, [&records](const torv::scene::Mesh& m) {
            return m.node >= 0 && std::binary_search(records.begin(), records.end(), std::uint32_t(m.node));
        });
    }
    return model;
}

CourseScene::CourseScene(torv::render::GpuContext*, std::span<const std::uint8_t> course, const std::string& code,
                         std::int32_t place_index)
    : bytes_(course.begin(), course.end()), file_(course::CourseFile::parse(bytes_)), code_(code),
      place_index_(place_index) {
    const auto env = section(course::kSectionEnvironment);
    sun = torv::race::SunParams::from_env0(env);
    color_scale = course::scenery_color_scale(env);
    multiply_fix = static_cast<std::uint32_t>(course::scenery_multiply_fix(env));
    const auto road = section(course::kSectionRunway);
    if (!road.empty()) runway = course::Runway::parse(road);

    if (mdls::is_mdls(section(9))) {
        try {
            reflection = road_reflection_file(file_, bytes_);
            reflection_strength = road_reflection_strength(env);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Course %s: no road reflection (%s)", code_.c_str(), e.what());
            reflection.clear();
        }
    }
    reflection_data = reflection;

    if (sun.valid) {
        sun.course_lights(lights);
        clear_tiny_speculars(lights);
        lit = true;
    }
}

std::span<const std::uint8_t> CourseScene::section(int number) const { return file_.section(bytes_, number); }

} // namespace kelv::race
