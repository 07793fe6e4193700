#include "engine/course/models/course_model.h"

#include "engine/course/course_file.h"
#include "engine/course/course_mesh.h"
#include "engine/gs/vxm1_fixups.h"

#include <array>

namespace torv::course {

namespace {

struct Part {
    bool CourseModelOptions::*on;
    int section;
    const char* name;
};

constexpr std::array<Part, 9> kParts{{{&CourseModelOptions::scenery, 1, "scenery"},
                                      {&CourseModelOptions::scenery2, 5, "scenery2"},
                                      {&CourseModelOptions::course_line, 27, "course_line"},
                                      {&CourseModelOptions::reflection, 9, "reflection"},
                                      {&CourseModelOptions::reflection_mask, 13, "reflection_mask"},
                                      {&CourseModelOptions::backdrop, 22, "backdrop"},
                                      {&CourseModelOptions::sky_object, 23, "sky_object"},
                                      {&CourseModelOptions::sky, 21, "sky"},
                                      {&CourseModelOptions::sky2, 24, "sky2"}}};

constexpr int kSectionCourseLine = 27;

scene::Model vxm1_model(std::span<const std::uint8_t> section, const CourseModelOptions& options, const std::string& name,
                        std::vector<vxm1::ClutSet>* clut_sets, vxm1::AnimatedNodes* animated_nodes, bool course_line) {
    const vxm1::Vxm1 container = vxm1::Vxm1::parse(section);
    vxm1::Options build;
    build.lod = static_cast<std::int32_t>(options.build_word);
    build.reflections = options.build_flag;
    build.textures = options.build_byte_b;
    build.opaque_alpha = options.build_flag;
    build.keep_masked_draws = options.build_byte_a;
    build.carry_state = course_line ? 1 : 0;
    build.cutout_from_texels = 1;
    build.env_textures = 1;
    build.gs_state = 1;
    build.use_draw_colour = 1;
    build.clut_sets = clut_sets;
    build.animated_nodes = animated_nodes;
    build.texture_pack = options.texture_pack;
    scene::Model model = vxm1::build_model(container, build, name);
    for (scene::Mesh& mesh : model.meshes) {
        mesh.name = name + "/" + mesh.name;
        vxm1::mark_coplanar_overlays(mesh);
    }
    return model;
}

} // namespace

scene::Model build_course_model(std::span<const std::uint8_t> bytes, const CourseModelOptions& options, const std::string& name,
                                std::vector<vxm1::ClutSet>* clut_sets, std::vector<vxm1::AnimatedNodes>* animated_nodes) {
    const CourseFile file = CourseFile::parse(bytes);
    scene::Model model;
    model.name = name;
    for (const Part& part : kParts) {
        if (!(options.*part.on)) continue;
        const auto section = file.section(bytes, part.section);
        if (section.empty() || !vxm1::Vxm1::is_vxm1(section)) continue;
        const auto shift = static_cast<std::int32_t>(model.textures.size());
        std::vector<vxm1::ClutSet> sets;
        vxm1::AnimatedNodes nodes;
        scene::Model built = vxm1_model(section, options, part.name, &sets, animated_nodes != nullptr ? &nodes : nullptr,
                                        part.section == kSectionCourseLine);
        append_model(model, std::move(built));
        for (vxm1::ClutSet& set : sets) {
            if (set.first >= 0) set.first += shift;
            if (clut_sets != nullptr) clut_sets->push_back(std::move(set));
        }
        if (animated_nodes != nullptr && !nodes.nodes.empty()) {
            nodes.rebase_textures(shift);
            animated_nodes->push_back(std::move(nodes));
        }
    }
    if (options.road || options.lines) {
        const Course course = load_course(bytes);
        if (options.road) model.meshes.push_back(make_road_mesh(course.road));
        if (options.lines) {
            model.meshes.push_back(make_ribbon(course.road.centre_line(), 0.6f, 0xFFFFFF00u, 0.2f, "centre_line"));
            if (!course.ai_lines.lines.empty() && !course.ai_lines.lines.front().points.empty())
                model.meshes.push_back(make_ribbon(course.ai_lines.lines.front().sample(course.road, 2.0f), 1.2f, 0xFF0000FFu, 0.3f, "ai_line0"));
        }
    }
    model.compute_bounds();
    return model;
}

scene::Model course_line_model(std::span<const std::uint8_t> bytes, const std::string& name) {
    const CourseFile file = CourseFile::parse(bytes);
    scene::Model model;
    model.name = name;
    const auto section = file.section(bytes, kSectionCourseLine);
    if (!section.empty() && vxm1::Vxm1::is_vxm1(section)) {
        CourseModelOptions options;
        options.build_byte_a = 1;
        options.build_byte_b = 1;
        append_model(model, vxm1_model(section, options, name.empty() ? "course_line" : name, nullptr, nullptr, true));
    }
    model.compute_bounds();
    return model;
}

} // namespace torv::course
