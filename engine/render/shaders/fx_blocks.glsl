// The fx programs' texture reads, the post mode's composition and the copies' slots.

// The turn of (x, y) by a radians.
vec2 turned(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(p.x * c - p.y * s, p.x * s + p.y * c);
}

vec4 wheel_texture(vec2 uv) {
    if (SELECTOR(fu.output_mode, 2) > 0.5) return gs_bilinear(uv);
    if (SELECTOR(fu.wheel_blur, 0) < 0.5) return texture(u_tex, uv);
    vec4 sum = vec4(0.0);
    if (SELECTOR(fu.wheel_blur, 0) < 1.5) {
        // Shifted sideways by every sum of the three steps.
        for (int k = 0; k < 8; ++k) {
            float s = ((k & 1) != 0 ? fu.wheel_steps.x : 0.0) + ((k & 2) != 0 ? fu.wheel_steps.y : 0.0) +
                      ((k & 4) != 0 ? fu.wheel_steps.z : 0.0);
            sum += texture(u_tex, vec2(uv.x + s, uv.y));
        }
        return sum / 8.0;
    }
    // Turned about the picture's centre by every sum of the four angles.
    vec2 d = uv - vec2(0.5);
    for (int k = 0; k < 16; ++k) {
        vec2 r = vec2(1.0, 0.0);
        if ((k & 1) != 0) r = turned(r, fu.wheel_steps.x);
        if ((k & 2) != 0) r = turned(r, fu.wheel_steps.y);
        if ((k & 4) != 0) r = turned(r, fu.wheel_steps.z);
        if ((k & 8) != 0) r = turned(r, fu.wheel_steps.w);
        vec2 p = vec2(0.5 + d.x * r.x + d.y * r.y, 0.5 + d.y * r.x - d.x * r.y);
        sum += textureLod(u_tex, p, fu.wheel_blur.y);
    }
    return sum * 0.0625;
}

// The displaced coarse picture with the fine detail of the pixel's own position: u_tex is the
// frame copy, u_sphere the half-resolution layer.
vec3 composed_picture() {
    vec2 frame_uv = gl_FragCoord.xy / vec2(textureSize(u_tex, 0));
    vec2 s = frame_uv / max(fu.view_row0.xy, vec2(1e-6));
    vec3 coarse = texture(u_sphere, v_uv * fu.view_row1.xy).rgb;
    return coarse + texture(u_tex, frame_uv).rgb - texture(u_sphere, s * fu.view_row0.zw).rgb;
}

#ifdef COPY_PROGRAM
layout(location = 6) flat in int v_copy;

// Copy k lands only in the pixels of its cell class and in sample k / cells.
void copy_slot() {
    int cells = int(round(SELECTOR(fu.wheel_blur, 3)));
    if (cells <= 0) {
        gl_SampleMask[0] = -1;
        return;
    }
    const int table[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
    ivec2 at = ivec2(floor(gl_FragCoord.xy)) & 3;
    if (table[4 * at.y + at.x] * cells / 16 != v_copy % cells) discard;
    gl_SampleMask[0] = 1 << (v_copy / cells);
}
#endif
