#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

// A spin-blur copy, weighted so that the copies add up to the whole item.
void main() {
    vec4 c = texture(u_tex, v_uv) * v_color;
    o_color = vec4(snap(c.rgb * v_lit.rgb), c.a * fu.wheel_blur.w) * fu.tint;
}
