#version 450
#extension GL_GOOGLE_include_directive : require

layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;

#include "vertex_blocks.glsl"

void main() { model_vertex(vec4(a_pos, 1.0), a_normal, a_uv, a_color); }
