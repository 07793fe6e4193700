#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

void main() {
    vec4 c = texture(u_tex, v_uv);
    o_color = vec4(c.rgb, c.a * fu.tint.w);
}
