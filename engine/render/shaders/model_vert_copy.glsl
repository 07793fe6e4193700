#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

#include "vertex_blocks.glsl"

// One spin-blur copy: the mesh turned about the item's axis by its share of the spin.
void main() {
    vec3 axis = vu.spin_axis.xyz;
    float angle = -vu.spin_axis.w * float(gl_InstanceIndex);
    vec3 q = a_pos - vu.spin_pivot.xyz;
    float c = cos(angle);
    float s = sin(angle);
    vec3 turned = q * c + cross(axis, q) * s + axis * dot(axis, q) * (1.0 - c);
    vec4 p = vec4(turned + vu.spin_pivot.xyz, 1.0);
    gl_Position = vu.mvp * p;
    v_world = (vu.model * p).xyz;
    v_normal = mat3(vu.normal_mat) * a_normal;
    v_uv = a_uv;
    v_color = scaled_color(a_color);
    v_lit = vec4(1.0);
    v_fog = vec2(0.0);
}
