#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

// The plain program with the console's bilinear texture filter in place of the sampler's.
void main() {
    vec2 uv = region_uv(v_uv);
    Interpolants i = begin_fragment();
    vec4 c = shade_general(gs_bilinear(uv), i, vec3(0.0), false);
    o_color = vec4(finish(c.rgb), c.a);
}
