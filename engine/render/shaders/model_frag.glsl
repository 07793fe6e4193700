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
    if (fu.params.z > 0.0) {
        vec3 env = fu.env_ground.w > 2.5 ? texture(u_sphere, v_uv).rgb : texture(u_env, v_normal).rgb;
        c.rgb = mix(c.rgb, env, fu.params.z);
    }
    c.rgb = snap(c.rgb * v_lit.rgb);
    o_color = c * fu.tint;
}
