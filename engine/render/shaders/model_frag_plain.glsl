#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

// Unlit and vertex-lit primitives: no per-pixel lights, reflections or distance fog.
void main() {
    vec2 uv = region_uv(v_uv);  // derivatives before any discard
    Interpolants i = begin_fragment();
    vec4 c = shade_general(texture(u_tex, uv), i, vec3(0.0), false);
    o_color = vec4(finish(c.rgb), c.a);
}
