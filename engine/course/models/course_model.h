#pragma once

// One scene model of an engine course file: its VXM1 parts in a fixed order (sections 1, 5,
// 27, 9, 13, 22, 23, 21, 24), optionally with debug meshes of the VXRW road, its centre line
// and its first AI line. Parts that are absent or not VXM1 containers add nothing; errors of
// the course file, the containers, their builds and the road pass out.

#include "engine/scene/scene.h"
#include "engine/gs/vxm1_animation.h"
#include "engine/gs/vxm1_model.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::course {

struct CourseModelOptions {
    bool scenery = false;
    bool scenery2 = false;
    bool backdrop = false;
    bool sky = false;
    bool sky2 = false;
    bool sky_object = false;
    bool course_line = false;
    bool reflection = false;
    bool reflection_mask = false;
    std::uint8_t build_flag = 0;  // reflections and opaque alpha
    std::uint8_t build_byte_a = 0;  // keep masked draws
    std::uint8_t build_byte_b = 0;  // decode textures
    std::uint32_t build_word = 0;  // level of detail
    bool road = false;
    bool lines = false;
    const texture_pack::Pack* texture_pack = nullptr; // the pictures that replace textures
};

// Colour-table sets and animated nodes of the parts are appended to the outputs when given,
// their texture indices moved to the model's.
scene::Model build_course_model(std::span<const std::uint8_t> bytes, const CourseModelOptions& options, const std::string& name,
                                std::vector<vxm1::ClutSet>* clut_sets = nullptr,
                                std::vector<vxm1::AnimatedNodes>* animated_nodes = nullptr);

// The course-line part (section 27) alone, named `name` or "course_line".
scene::Model course_line_model(std::span<const std::uint8_t> bytes, const std::string& name);

} // namespace torv::course
