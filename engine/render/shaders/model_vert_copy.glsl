#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

#include "vertex_blocks.glsl"

layout(location = 6) flat out int v_copy;

// Rodrigues' turn of d about the unit axis a.
vec3 turn(vec3 d, vec3 a, float t) {
    float c = cos(t);
    float s = sin(t);
    return d * c + cross(a, d) * s + a * dot(a, d) * (1.0 - c);
}

// One spin-blur copy: the model vertex program on the mesh turned about the item's axis by
// instance k times its share of the spin, backwards.
void main() {
    vec3 axis = vu.spin_axis.xyz;
    float angle = -vu.spin_axis.w * float(gl_InstanceIndex);
    vec4 p = vec4(turn(a_pos - vu.spin_pivot.xyz, axis, angle) + vu.spin_pivot.xyz, 1.0);
    model_vertex(p, turn(a_normal, axis, angle), a_uv, a_color);
    v_copy = gl_InstanceIndex;
}
