#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

void main() {
    if (v_fog.y > 0.0) discard;
    if (flat_mode()) {
        o_color = fu.flat_color;
        return;
    }
    vec4 t = texture(u_tex, v_uv);
    vec4 c = vec4(snap(t.rgb), t.a) * v_color;
    if (fu.params.y < 0.5) c.rgb *= v_lit.rgb;
    o_color = vec4(snap(c.rgb), c.a) * fu.tint;
}
