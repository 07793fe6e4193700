#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"

// A grid of bilinear taps with box, tent or Gaussian weights, an optional threshold, a tint
// and an optional mask (its red channel 1 keeps a tap out). grade2.xy shears the grid so a
// row of taps can run along any direction.
float tap_weight(float k, float s) {
    if (s > 0.0) return exp(-0.5 * k * k / (s * s));
    if (s < 0.0) return max(1.0 + abs(k) / s, 0.0);
    return 1.0;
}

void main() {
    vec2 uv = v_uv * fu.view_row0.xy + fu.view_row0.zw;
    vec2 n = max(vec2(SELECTOR(fu.grade, 0), SELECTOR(fu.grade, 1)), vec2(1.0));
    vec2 spread = vec2(SELECTOR(fu.flat_color, 0), SELECTOR(fu.flat_color, 1));
    bool masked = SELECTOR(fu.flat_color, 2) > 0.5;
    vec2 lo = fu.view_row1.xy;
    vec2 hi = fu.view_row1.zw;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (float j = 0.0; j < n.y; j += 1.0) {
        for (float i = 0.0; i < n.x; i += 1.0) {
            vec2 k = vec2(i, j) - (n - 1.0) * 0.5;
            float w = tap_weight(k.x, spread.x) * tap_weight(k.y, spread.y);
            vec2 t = clamp(uv + k * fu.grade.zw + k.yx * fu.grade2.xy, lo, hi);
            if (masked) w *= 1.0 - texture(u_sphere, t).r;
            vec3 c = texture(u_tex, t).rgb;
            if (SELECTOR(fu.flat_color, 3) > 0.0) c = max(c - fu.flat_color.w, vec3(0.0));
            sum += c * w;
            total += w;
        }
    }
    if (!masked) {
        o_color = vec4(sum / max(total, 1e-20) * fu.tint.xyz, fu.tint.w);
        return;
    }
    float own = 1.0 - texture(u_sphere, clamp(uv, lo, hi)).r;
    if (own <= 0.0 || total <= 0.0) {
        o_color = vec4(0.0);
        return;
    }
    o_color = vec4(sum / total * fu.tint.xyz, fu.tint.w * own);
}
