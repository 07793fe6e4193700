#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

void main() {
    if (flat_mode()) {
        o_color = fu.flat_color;
        return;
    }
    vec4 t = texture(u_tex, v_uv);
    vec4 s = texture(u_sphere, v_uv);
    vec4 c = mix(t, s, clamp(fu.output_mode.z, 0.0, 1.0)) * v_color;
    o_color = c * fu.tint;
}
