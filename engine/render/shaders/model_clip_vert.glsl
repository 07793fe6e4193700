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

void main() {
    vec3 w = a_weights;
    vec4 p = vec4(a_pos0 * w.x + a_pos1 * w.y + a_pos2 * w.z, 1.0);
    gl_Position = vu.mvp * p;
    v_world = (vu.model * p).xyz;
    v_normal = mat3(vu.normal_mat) * (a_normal0 * w.x + a_normal1 * w.y + a_normal2 * w.z);
    v_uv = a_uv0 * w.x + a_uv1 * w.y + a_uv2 * w.z;
    v_color = scaled_color(a_color0) * w.x + scaled_color(a_color1) * w.y + scaled_color(a_color2) * w.z;
    v_lit = vec4(1.0);
    v_fog = vec2(0.0, 1.0);
}
