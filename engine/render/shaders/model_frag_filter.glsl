#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

// The console's output filter: colours quantised to 16-bit steps when asked.
void main() {
    if (flat_mode()) {
        o_color = fu.flat_color;
        return;
    }
    vec4 c = texture(u_tex, v_uv) * v_color;
    if (fu.output_mode.x > 0.5) c.rgb = floor(clamp(c.rgb, 0.0, 1.0) * 31.875 + 0.0001) * (8.0 / 255.0);
    o_color = c * fu.tint;
}
