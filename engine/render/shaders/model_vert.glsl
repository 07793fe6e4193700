#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

#include "vertex_blocks.glsl"

void main() {
    vec4 p = vec4(a_pos, 1.0);
    vec4 clip = vu.mvp * p;
    vec3 world = (vu.model * p).xyz;
    vec3 normal = mat3(vu.normal_mat) * a_normal;
    vec2 uv = a_uv;
    vec4 color = scaled_color(a_color);
    vec3 lit;
    shade_vertex(world, normal, uv, color, lit);
    emit(clip, color, lit, drop_value(clip), world, normal, uv);
}
