/*
 * Turns one primitive draw into the numbers its fragment shader reads. fill_primitive_fragment
 * takes the item, the view's options and the primitive from a PrimitiveDraw, settles the shading
 * mode and alpha reference first, then writes fog, tint, lights, material, output flags and
 * picture term into the caller's block. The functions before it supply single values to it, except
 * the sheen function, which works out one vertex's bytes on the CPU. Nothing is kept between
 * calls, and components that are not written hold what the caller put there.
 */
#include "engine/render/uniform_blocks.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

bool reflection_only(const scene::Primitive& primitive, bool textured) {
    // Both bits of 0x12 must be set; one alone does not qualify. A textured primitive needs the
    // unlit flag as well.
    return (primitive.flags & 0x12u) == 0x12u && (!textured || (primitive.flags & prim::kUnlit) != 0);
}

float specular_exponent(float shininess) {
    // A NaN shininess fails both comparisons and gets 16.
    if (shininess < 6.0f) return 4.0f;
    if (shininess < 12.0f) return 8.0f;
    return 16.0f;
}

std::int32_t picture_multiplier(float brightness) {
    if (brightness == 1.0f) return 128;
    float scaled = std::floor(brightness * 128.0f);
    // NaN and values below 129 both end at 128.
    if (!(scaled >= 129.0f)) return 128;
    // The limit is tested on the float, so an infinite or huge brightness never reaches the
    // integer cast.
    return scaled >= 255.0f ? 255 : static_cast<std::int32_t>(scaled);
}

// The general first value is x × w / 16384 − 1, so 128 with 128 gives 0 and w = 0 gives −1. The
// listed pairs replace it: 128 with 127 would give about −0.008 but returns 0, with a second value
// of 1/255 unless additive. Clamping w comes first so that the pairs are compared with the limited
// value.
std::array<float, 2> picture_term(std::int32_t x, std::int32_t w, bool additive) {
    w = std::clamp(w, 0, 255);
    if (x == 255 && w == 127) return {additive ? 0.9921875f : 1.0f, additive ? 0.0f : 3.0f / 255.0f};
    if (x == 128 && w == 127) return {0.0f, additive ? 0.0f : 1.0f / 255.0f};
    if (x == 255 && w == 128 && !additive) return {1.0f, 1.0f / 255.0f};
    return {static_cast<float>(x) * static_cast<float>(w) / 16384.0f - 1.0f, 0.0f};
}

std::uint32_t sheen_vertex_bytes(const scene::Material& material, Vec3 light_dir,
                                 std::array<float, 3> light_specular, Vec3 eye, Vec3 position, Vec3 normal) {
    // The light direction is brought to unit length here, but the normal is used as passed and
    // must already be unit length. A zero light direction stays zero and gives no sheen.
    float length = std::sqrt(light_dir.x * light_dir.x + light_dir.y * light_dir.y + light_dir.z * light_dir.z);
    if (length > 0.0f) light_dir = {light_dir.x / length, light_dir.y / length, light_dir.z / length};
    Vec3 d{position.x - eye.x, position.y - eye.y, position.z - eye.z};
    float dn = d.x * normal.x + d.y * normal.y + d.z * normal.z;
    // The eye-to-vertex ray mirrored about the normal. It keeps the ray's length, which the
    // division by distance below removes; the small floor there avoids 0 / 0 when the eye sits on
    // the vertex.
    Vec3 r{d.x - 2.0f * dn * normal.x, d.y - 2.0f * dn * normal.y, d.z - 2.0f * dn * normal.z};
    float distance = std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.000001f);
    float c = std::max((light_dir.x * r.x + light_dir.y * r.y + light_dir.z * r.z) / distance, 0.0f);
    float power = std::pow(c, specular_exponent(material.shininess));
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        double v = std::floor(static_cast<double>(light_specular[i] * material.specular[i] * 128.0f *
                                                  material.lighting_scale * power));
        // Values beyond a byte wrap instead of saturating: 300 becomes 44, and −1 becomes 255
        // through the mask below. Infinity and NaN become 0 because converting them to an integer
        // is undefined.
        double wrapped = std::isfinite(v) ? std::fmod(v, 256.0) : 0.0;
        auto channel = static_cast<std::int32_t>(wrapped);
        bytes |= (static_cast<std::uint32_t>(channel) & 0xFFu) << (8 * i);
    }
    return bytes;
}

namespace {

Vec4 v4(const std::array<float, 3>& v, float w) { return {v[0], v[1], v[2], w}; }

// w is passed through unscaled, since callers use it for switches.
Vec4 scaled(const std::array<float, 3>& v, float s, float w = 0.0f) { return {v[0] * s, v[1] * s, v[2] * s, w}; }

// Unit length when it has a length; a zero direction is kept.
std::array<float, 3> normalised(const std::array<float, 3>& v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN length also returns the input unchanged.
    if (!(length > 0.0f)) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

} // namespace

// item, options and primitive must be set, as they are dereferenced at once. item.lights may be
// null, which selects the view's lights.
void fill_primitive_fragment(FragmentUniforms& fu, const PrimitiveDraw& draw) {
    const DrawItem& item = *draw.item;
    const DrawOptions& options = *draw.options;
    const scene::Primitive& p = *draw.primitive;
    const scene::Material& m = p.material;
    const std::uint32_t flags = p.flags;
    const bool unlit = (flags & prim::kUnlit) != 0;
    const bool env_mapped = (flags & prim::kEnvMapped) != 0;
    const bool additive_flag = (flags & prim::kAdditive) != 0;
    const bool reflects_only = reflection_only(p, draw.textured);
    const bool sheen = m.material_lighting && m.sheen && !unlit;

    // The reference stays −1 when neither reflection nor alpha test applies. Adding 2 marks a pass
    // within the same number, 0.5 becoming 2.5; reflection marks its first pass this way, alpha
    // test its second.
    float reference = -1.0f;
    if (reflects_only) {
        reference = p.reflection_alpha_ref;
        if (draw.kind == DrawKind::ReflectionFirstPass) reference += 2.0f;
    } else if (flags & prim::kAlphaTest) {
        // A primitive's own reference of 0 or more wins. Otherwise the options give one by blend,
        // and the item's override can replace that value only while wheel blur is on.
        reference = p.alpha_ref >= 0.0f ? p.alpha_ref : draw.blend != 0 ? options.alpha_ref_blended : options.alpha_ref;
        if (item.wheel_blur && item.alpha_ref_override >= 0.0f && p.alpha_ref < 0.0f) reference = item.alpha_ref_override;
        if (draw.kind == DrawKind::AlphaSecondPass) reference += 2.0f;
    }
    if (reflects_only) {
        fu.params = {reference, unlit ? 1.0f : 0.0f, options.reflection_amount * item.reflection_scale, kShadeReflection};
    } else {
        fu.params = {reference, unlit ? 1.0f : 0.0f, env_mapped ? options.env_amount : 0.0f,
                     sheen ? kShadeSheen : kShadeGeneral};
        // Sphere mapping replaces the parameters chosen above, sheen mode included. With a
        // non-zero reflection mode the draw becomes unlit in the general mode with no reflection
        // amount.
        if (item.sphere_env && draw.textured && env_mapped) {
            if (p.reflection_mode != 0) fu.params = {reference, 1.0f, 0.0f, 0.0f};
            else fu.params = {reference, fu.params[1], additive_flag ? 1.0f : 0.0f, kShadeSphere};
        }
    }

    const bool fog = options.fog_on && !item.backdrop && !item.pinned && !item.no_fog;
    // The colour is written even without fog; w is the switch.
    fu.fog_color = v4(p.has_fog_color ? p.fog_color : options.fog_color, fog ? 1.0f : 0.0f);
    // Brightness scales the colour but not the alpha.
    fu.tint = {item.brightness * item.tint[0], item.brightness * item.tint[1], item.brightness * item.tint[2],
               std::max(item.opacity, 0.0f) * item.tint[3]};
    fu.grade2[3] = draw.blend == 0 && options.clear_color[3] < 1.0f ? 1.0f : 0.0f;

    // These pointers let one loop fill the three extra lights, which are separate fields in the
    // block.
    Vec4* extra_dir[3] = {&fu.light2_dir, &fu.light3_dir, &fu.light4_dir};
    Vec4* extra_diffuse[3] = {&fu.light2_diffuse, &fu.light3_diffuse, &fu.light4_diffuse};
    Vec4* extra_specular[3] = {&fu.light2_specular, &fu.light3_specular, &fu.light4_specular};
    if (const ItemLights* lights = item.lights) {
        // The item's lights replace the view's and are not added to them. The lighting switch in w
        // and the ambient level still come from the options.
        fu.light_ambient = scaled(lights->ambient, item.ambient_scale, options.lighting ? 1.0f : 0.0f);
        if (lights->count >= 1) {
            fu.light_dir = v4(normalised(lights->dir[0]), options.ambient_level);
            fu.light_diffuse = scaled(lights->diffuse[0], item.diffuse_scale);
            fu.light_specular = scaled(lights->specular[0], item.specular_scale);
        } else {
            // Ambient only: the main light straight up, with no colour.
            fu.light_dir = {0.0f, 1.0f, 0.0f, options.ambient_level};
            fu.light_diffuse = {};
            fu.light_specular = {};
        }
        for (std::size_t k = 0; k < 3; ++k) {
            // lights->count includes the main light, so a count of 3 switches on k = 0 and 1.
            // Entries 1 to 3 are read even when unused, and w = 0 marks those. Unlike the main
            // direction, these are not normalised.
            const bool used = static_cast<std::int64_t>(k) + 1 < lights->count;
            *extra_dir[k] = v4(lights->dir[k + 1], used ? 1.0f : 0.0f);
            *extra_diffuse[k] = scaled(lights->diffuse[k + 1], item.diffuse_scale);
            *extra_specular[k] = scaled(lights->specular[k + 1], item.specular_scale);
        }
    } else {
        fu.light_ambient = scaled(options.ambient, item.ambient_scale, options.lighting ? 1.0f : 0.0f);
        fu.light_dir = v4(normalised(options.light_dir), options.ambient_level);
        fu.light_diffuse = scaled(options.diffuse, item.diffuse_scale);
        fu.light_specular = scaled(options.specular, item.specular_scale);
        for (std::size_t k = 0; k < 3; ++k) {
            // extra_lights leaves out the main light, so it is compared with k directly: 2
            // switches on k = 0 and 1.
            const bool used = static_cast<std::int64_t>(k) < options.extra_lights;
            *extra_dir[k] = v4(options.extra_dir[k], used ? 1.0f : 0.0f);
            *extra_diffuse[k] = scaled(options.extra_diffuse[k], item.diffuse_scale);
            *extra_specular[k] = scaled(options.extra_specular[k], item.specular_scale);
        }
    }

    const bool has_specular = m.specular[0] != 0.0f || m.specular[1] != 0.0f || m.specular[2] != 0.0f;
    fu.mat_ambient = v4(m.ambient, m.material_lighting ? 1.0f : 0.0f);
    fu.mat_diffuse = v4(m.diffuse, m.lighting_scale);
    // An exponent of 0 marks a material with neither specular colour nor sheen.
    fu.mat_specular = v4(m.specular, has_specular || m.sheen ? specular_exponent(m.shininess) : 0.0f);
    fu.mat_emission = {m.emission[0] + item.glow * m.emission2[0], m.emission[1] + item.glow * m.emission2[1],
                       m.emission[2] + item.glow * m.emission2[2], draw.textured ? 1.0f : 128.0f / 255.0f};
    fu.env_c0 = v4(p.reflection_color1, p.view_angle ? 1.0f : 0.0f);
    fu.env_c1 = v4(p.reflection_color2,
                   reflects_only && draw.kind != DrawKind::ReflectionSecondPass ? p.reflection_alpha : 0.0f);

    fu.output_mode[1] = draw.clip_stream_ready && item.guard_clip ? 1.0f : 0.0f;
    fu.output_mode[2] = item.texture_override ? static_cast<float>(item.fx_program) : 0.0f;
    fu.output_mode[3] = (flags & prim::kOpaqueDiscard) ? 1.0f : 0.0f;
    // A fade of 1 or more is stored as 0, meaning none, so a real fade is held at 0.001 or above
    // to stay distinct from it.
    fu.wheel_blur = {draw.textured ? static_cast<float>(item.wheel_blur) : 0.0f, item.wheel_blur_amount,
                     item.fade < 1.0f ? std::max(item.fade, 0.001f) : 0.0f, draw.spin_mask_pass ? 0.0f : draw.spin_weight};
    fu.wheel_steps = item.wheel_steps;
    // The region belongs to the primitive's own texture, so it is zeroed when the item overrides
    // the texture or blurs the wheel.
    fu.uv_region = draw.textured && !item.texture_override && !item.wheel_blur ? p.uv_region : Vec4{};

    std::int32_t x = draw.spin_mask_pass ? 128 : picture_multiplier(options.brightness);
    std::int32_t w = item.color_scale;
    // 128 with 128 makes both picture values 0, so these items ignore brightness and colour scale.
    if (item.after_scene) x = w = 128;
    const auto term = picture_term(x, w, draw.blend == 2 || draw.blend == 4);
    fu.picture = {term[0], term[1], 0.0f, 0.0f};
}

} // namespace torv::render
