#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

#include "vertex_blocks.glsl"

void main() {
    vec4 p = vec4(a_pos, 1.0);
    gl_Position = vu.mvp * p;
    v_world = (vu.model * p).xyz;
    v_normal = mat3(vu.normal_mat) * a_normal;
    v_uv = a_uv;
    v_color = scaled_color(a_color);
    v_lit = vec4(1.0);
    v_fog = vec2(0.0);
}
