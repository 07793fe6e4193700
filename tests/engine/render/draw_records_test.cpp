/*
 * Pins the default value of the draw records' fields, so that a changed initialiser shows up as a
 * named test failure. The v helpers flatten a field of any supported shape into a list of doubles,
 * which lets scalars, pointers, arrays and matrices share one table. Each table row pairs that
 * list with the expected numbers, and one loop compares them all. A second test fixes which
 * primitive flags count as translucent.
 */
#include "engine/render/draw_item.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace torv::render;

// Both sides are already flattened to doubles, so a single comparison serves fields of every type.
// The field text is used only in the failure message.
struct Default {
    std::string field;
    std::vector<double> got;
    std::vector<double> want;
};

// The branches must be if constexpr: only the chosen one is compiled for a given T, otherwise the
// loop over value would be an error for a plain float. The argument is taken by reference so that
// a C array keeps its length instead of decaying to a pointer.
template <class T>
std::vector<double> v(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        // A pointer becomes 0 for null and 1 for anything else, as an address itself could not be
        // written into the table.
        return {value == nullptr ? 0.0 : 1.0};
    } else if constexpr (std::is_arithmetic_v<T>) {
        // bool is arithmetic too, so false gives 0 and true gives 1. An enum is not and would end
        // up in the loop below, which can't compile for it; such a field needs a cast first.
        return {static_cast<double>(value)};
    } else {
        std::vector<double> out;
        for (const auto& x : value) {
            // The call recurses for nested arrays: three directions of three floats come out as
            // nine numbers in a row. The grouping is lost, so three by four and four by three look
            // alike.
            std::vector<double> part = v(x);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
}

// An exact non-template match wins over the template, so matrices come here and hand on their
// element array. It is declared after the template, so the recursive call there would not find it
// for an array of matrices.
std::vector<double> v(const Mat4& m) { return v(m.m); }
// Comparisons are exact, and 0.1f widened to double is not the double 0.1. Expected values that
// binary can't hold exactly therefore have to pass through float here, while 0.5, 0.25 and whole
// numbers can be written directly.
std::vector<double> f(std::initializer_list<float> values) { return {values.begin(), values.end()}; }
// The parentheses choose the constructor taking a count and a value; braces would ask for a list
// made of those two numbers.
std::vector<double> repeat(double value, std::size_t count) { return std::vector<double>(count, value); }

const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Matches the 0 that v gives for a null pointer.
const std::vector<double> kNull = {0};

// Nothing here finds fields by itself, so a new field in one of these records is checked only once
// it has its own row.
TEST(DrawRecords, EveryDefaultAsTheTablesGiveIt) {
    // A const object without an initialiser compiles only if its members have defaults of their
    // own or a constructor is written for the type, so this declaration already rejects a plain
    // field left unset.
    const DrawItem i;
    const DrawOptions o;
    const ItemLights l;
    // Lists compare by length as well as by value, so a resized array fails even if it is all
    // zeros: lights.dir must flatten to 12 numbers and grade.table to 768. Fields with the same
    // name in two records need not agree: cull_distance is -1 in an item but 0 in the options, and
    // each has its own row.
    const std::vector<Default> table = {
        {"item.gpu_model", v(i.gpu_model), kNull},
        {"item.transform", v(i.transform), kIdentity},
        {"item.lod", v(i.lod), {0}},
        {"item.pinned", v(i.pinned), {0}},
        {"item.backdrop", v(i.backdrop), {0}},
        {"item.cull_distance", v(i.cull_distance), {-1}},
        {"item.opacity", v(i.opacity), {1}},
        {"item.brightness", v(i.brightness), {1}},
        {"item.sphere_env", v(i.sphere_env), {0}},
        {"item.ambient_scale", v(i.ambient_scale), {1}},
        {"item.diffuse_scale", v(i.diffuse_scale), {1}},
        {"item.specular_scale", v(i.specular_scale), {1}},
        {"item.reflection_scale", v(i.reflection_scale), {1}},
        {"item.lights", v(i.lights), kNull},
        {"item.group", v(i.group), {0}},
        {"item.group_continues", v(i.group_continues), {0}},
        {"item.reset_depth", v(i.reset_depth), {0}},
        {"item.dest_alpha", v(i.dest_alpha), {0}},
        {"item.size_scale", v(i.size_scale), {1}},
        {"item.extra_scale", v(i.extra_scale), {1}},
        {"item.glow", v(i.glow), {0}},
        {"item.texture_override", v(i.texture_override), kNull},
        {"item.fx_program", v(i.fx_program), {0}},
        {"item.alpha_blend", v(i.alpha_blend), {0}},
        {"item.cull_back", v(i.cull_back), {0}},
        {"item.hide_marked", v(i.hide_marked), {0}},
        {"item.after_scene", v(i.after_scene), {0}},
        {"item.color_scale", v(i.color_scale), {128}},
        {"item.wheel_blur", v(i.wheel_blur), {0}},
        {"item.wheel_blur_amount", v(i.wheel_blur_amount), {0}},
        {"item.alpha_ref_override", v(i.alpha_ref_override), {-1}},
        {"item.wheel_steps", v(i.wheel_steps), {0, 0, 0, 0}},
        {"item.spin", v(i.spin), {0}},
        {"item.spin_mask", v(i.spin_mask), {0}},
        {"item.no_fog", v(i.no_fog), {0}},
        {"item.drop_far", v(i.drop_far), {0}},
        {"item.guard_clip", v(i.guard_clip), {0}},
        {"item.parts", v(i.parts), kNull},
        {"item.fade", v(i.fade), {1}},
        {"lights.count", v(l.count), {0}},
        {"lights.ambient", v(l.ambient), repeat(0, 3)},
        {"lights.dir", v(l.dir), repeat(0, 12)},
        {"lights.diffuse", v(l.diffuse), repeat(0, 12)},
        {"lights.specular", v(l.specular), repeat(0, 12)},
        {"options.wireframe", v(o.wireframe), {0}},
        {"options.lod", v(o.lod), {0}},
        {"options.cull_value", v(o.cull_value), {0}},
        {"options.cull_forced", v(o.cull_forced), {0}},
        {"options.clear_color", v(o.clear_color), f({0.1f, 0.11f, 0.14f, 1})},
        {"options.view_alpha", v(o.view_alpha), {1}},
        {"options.alpha_cut", v(o.alpha_cut), {0}},
        {"options.light_dir", v(o.light_dir), f({0.45f, 0.8f, 0.4f})},
        {"options.ambient_level", v(o.ambient_level), f({0.35f})},
        {"options.alpha_ref", v(o.alpha_ref), {0.5}},
        {"options.alpha_ref_blended", v(o.alpha_ref_blended), f({0.02f})},
        {"options.env_amount", v(o.env_amount), f({0.35f})},
        {"options.reflection_amount", v(o.reflection_amount), f({0.4f})},
        {"options.lighting", v(o.lighting), {0}},
        {"options.sheen_lift", v(o.sheen_lift), {2}},
        {"options.ambient", v(o.ambient), f({0.3f, 0.3f, 0.3f})},
        {"options.diffuse", v(o.diffuse), {1, 1, 1}},
        {"options.specular", v(o.specular), f({0.7f, 0.7f, 0.7f})},
        {"options.extra_lights", v(o.extra_lights), {0}},
        {"options.extra_dir", v(o.extra_dir), repeat(0, 9)},
        {"options.extra_diffuse", v(o.extra_diffuse), repeat(0, 9)},
        {"options.extra_specular", v(o.extra_specular), repeat(0, 9)},
        {"options.env_sky", v(o.env_sky), f({0.35f, 0.55f, 0.85f})},
        {"options.env_horizon", v(o.env_horizon), f({0.75f, 0.78f, 0.82f})},
        {"options.env_ground", v(o.env_ground), f({0.18f, 0.17f, 0.16f})},
        {"options.fresnel", v(o.fresnel), {0}},
        {"options.env_cube", v(o.env_cube), kNull},
        {"options.env_cube_bent", v(o.env_cube_bent), {0}},
        {"options.pano_scale", v(o.pano_scale), {4}},
        {"options.pano_offset", v(o.pano_offset), {0.25}},
        {"options.env_sphere", v(o.env_sphere), kNull},
        {"options.sphere_view", v(o.sphere_view), repeat(0, 16)},
        {"options.use_sphere_view", v(o.use_sphere_view), {0}},
        {"options.color16", v(o.color16), {0}},
        {"options.brightness", v(o.brightness), {1}},
        {"options.mirror", v(o.mirror), {0}},
        {"options.near_guard", v(o.near_guard), {0}},
        {"options.far", v(o.far), {0}},
        {"options.flat_color", v(o.flat_color), f({0.55f, 0.95f, 0.55f, 1})},
        {"options.frustum_cull", v(o.frustum_cull), {0}},
        {"options.cull_distance", v(o.cull_distance), {0}},
        {"options.sort_translucent", v(o.sort_translucent), {0}},
        {"options.fog_on", v(o.fog_on), {0}},
        {"options.fog_color", v(o.fog_color), f({0.7f, 0.75f, 0.8f})},
        {"options.fog_start", v(o.fog_start), {300}},
        {"options.fog_end", v(o.fog_end), {2000}},
        {"options.fog_amount", v(o.fog_amount), {1}},
        {"options.vertex_fog", v(o.vertex_fog), {0}},
        {"options.trail_shift", v(o.trail_shift), {0}},
        {"options.trail_older", v(o.trail_older), {0}},
        {"options.trail_previous", v(o.trail_previous), {0}},
        {"options.trail_keep", v(o.trail_keep), {0}},
        {"options.streak", v(o.streak), {0}},
        {"options.streak_symmetric", v(o.streak_symmetric), {0}},
        {"options.streak_threshold", v(o.streak_threshold), {0}},
        {"options.streak_length", v(o.streak_length), {0}},
        {"options.streak_gain", v(o.streak_gain), {1}},
        {"options.streak_weight", v(o.streak_weight), {0}},
        {"options.streak_dir", v(o.streak_dir), {0, 0}},
        {"options.streak_taps", v(o.streak_taps), {1}},
        {"options.screen_under", v(o.screen_under), kNull},
        {"options.screen_after", v(o.screen_after), kNull},
        {"options.screen_post", v(o.screen_post), kNull},
        {"options.fixed_width", v(o.fixed_width), {0}},
        {"options.fixed_height", v(o.fixed_height), {0}},
        {"options.nearest", v(o.nearest), {0}},
        {"options.no_supersample", v(o.no_supersample), {0}},
        {"grade.enabled", v(o.grade.enabled), {0}},
        {"grade.black", v(o.grade.black), {0}},
        {"grade.white", v(o.grade.white), {1}},
        {"grade.curve", v(o.grade.curve), {0.5, 0.5, 0.5}},
        {"grade.saturation", v(o.grade.saturation), {1}},
        {"grade.table_enabled", v(o.grade.table_enabled), {0}},
        {"grade.table", v(o.grade.table), repeat(0, 768)},
        {"dof.enabled", v(o.dof.enabled), {0}},
        {"dof.console_levels", v(o.dof.console_levels), {0}},
        {"dof.f_number", v(o.dof.f_number), {10}},
        {"dof.film_height", v(o.dof.film_height), {35}},
        {"dof.focus", v(o.dof.focus), {10}},
        {"dof.far", v(o.dof.far), {1000}},
    };
    // EXPECT rather than ASSERT, so one run reports every field that differs, each by name.
    for (const Default& d : table) EXPECT_EQ(d.got, d.want) << d.field;
}

// The mask must equal these five flags exactly, so both adding a flag and dropping one fails. A
// change to the set has to be made here too.
TEST(DrawRecords, TranslucentMaskIsTheFiveOrderingFlags) {
    EXPECT_EQ(prim::kTranslucentMask, prim::kAlphaBlend | prim::kAdditive | prim::kMultiply | prim::kAlphaOnly |
                                          prim::kDepthOnly);
}

} // namespace
