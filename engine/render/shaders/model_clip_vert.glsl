#version 450
#extension GL_GOOGLE_include_directive : require

// A vertex of a guard-band piece: the three corners of its source triangle and weights.
layout(location = 0) in vec3 a_pos0;
layout(location = 1) in vec3 a_normal0;
layout(location = 2) in vec2 a_uv0;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec3 a_pos1;
layout(location = 5) in vec3 a_normal1;
layout(location = 6) in vec2 a_uv1;
layout(location = 7) in vec4 a_color1;
layout(location = 8) in vec3 a_pos2;
layout(location = 9) in vec3 a_normal2;
layout(location = 10) in vec2 a_uv2;
layout(location = 11) in vec4 a_color2;
layout(location = 12) in vec3 a_weights;

#include "vertex_blocks.glsl"

struct Corner {
    vec4 clip;
    vec3 world;
    vec3 normal;
    vec2 uv;
    vec4 color;
    vec3 lit;
};

Corner corner(vec3 pos, vec3 normal_in, vec2 uv_in, vec4 color_in) {
    Corner c;
    vec4 p = vec4(pos, 1.0);
    c.clip = vu.mvp * p;
    c.world = (vu.model * p).xyz;
    c.normal = mat3(vu.normal_mat) * normal_in;
    c.uv = uv_in;
    c.color = scaled_color(color_in);
    shade_vertex(c.world, c.normal, c.uv, c.color, c.lit);
    return c;
}

void main() {
    vec3 w = a_weights;
    Corner c0 = corner(a_pos0, a_normal0, a_uv0, a_color0);
    Corner c1 = corner(a_pos1, a_normal1, a_uv1, a_color1);
    Corner c2 = corner(a_pos2, a_normal2, a_uv2, a_color2);
    vec4 clip = c0.clip * w.x + c1.clip * w.y + c2.clip * w.z;
    vec3 world = c0.world * w.x + c1.world * w.y + c2.world * w.z;
    vec3 normal = c0.normal * w.x + c1.normal * w.y + c2.normal * w.z;
    vec2 uv = c0.uv * w.x + c1.uv * w.y + c2.uv * w.z;
    vec4 color = c0.color * w.x + c1.color * w.y + c2.color * w.z;
    vec3 lit = c0.lit * w.x + c1.lit * w.y + c2.lit * w.z;
    if (max(w.x, max(w.y, w.z)) < 1.0) {
        // A generated corner: the console steps colours in 1/128.
        float e = SELECTOR(vl.mat_emission, 3) > 0.0 ? vl.mat_emission.w : 1.0;
        color = floor(color * 128.0 + 0.5) / 128.0;
        lit = floor(lit / e * 128.0 + 0.5) / 128.0 * e;
    }
    // Pieces of triangles the ordinary pass drew whole are dropped.
    bool any_outside = outside_guard(c0.clip) || outside_guard(c1.clip) || outside_guard(c2.clip);
    emit(clip, color, lit, any_outside ? 0.0 : 1.0, world, normal, uv);
}
