// Inputs, samplers and uniform block shared by the scene fragment programs (SDL's SPIR-V
// layout: fragment samplers in set 2, fragment uniforms in set 3).
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec4 v_lit;
layout(location = 2) in vec2 v_fog;
layout(location = 3) in vec3 v_world;
layout(location = 4) in vec3 v_normal;
// At the centroid: with MSAA a partly covered pixel's centre may lie far outside a nearly
// edge-on primitive, where its coordinates would extrapolate far beyond the texture.
layout(location = 5) centroid in vec2 v_uv;

layout(set = 2, binding = 0) uniform sampler2D u_tex;
layout(set = 2, binding = 1) uniform samplerCube u_env;
layout(set = 2, binding = 2) uniform sampler2D u_sphere;

layout(set = 3, binding = 0, std140) uniform FragmentUniforms {
    vec4 light_dir;
    vec4 camera_pos;
    vec4 params;
    vec4 flat_color;
    vec4 fog_color;
    vec4 fog_params;
    vec4 tint;
    vec4 view_row0;
    vec4 view_row1;
    vec4 grade;
    vec4 grade2;
    vec4 light_ambient;
    vec4 light_diffuse;
    vec4 env_sky;
    vec4 env_horizon;
    vec4 env_ground;
    vec4 light_specular;
    vec4 mat_ambient;
    vec4 mat_diffuse;
    vec4 mat_specular;
    vec4 mat_emission;
    vec4 light2_dir;
    vec4 light2_diffuse;
    vec4 light2_specular;
    vec4 light3_dir;
    vec4 light3_diffuse;
    vec4 light3_specular;
    vec4 light4_dir;
    vec4 light4_diffuse;
    vec4 light4_specular;
    vec4 env_c0;
    vec4 env_c1;
    vec4 output_mode;
    vec4 wheel_blur;
    vec4 wheel_steps;
    vec4 uv_region;
    vec4 picture;
    ivec4 indirect;  // always 0: see SELECTOR
} fu;

// A uniform that decides a branch, read at an offset known only when the program runs. A
// driver that rebuilds a program for the values of such uniforms (lavapipe rebuilds it at
// every draw) then finds none to rebuild for.
#define SELECTOR(v, c) (v)[(c) + fu.indirect.x]

layout(location = 0) out vec4 o_color;

bool flat_mode() {
    return SELECTOR(fu.params, 3) > 0.5 && SELECTOR(fu.params, 3) < 1.5;
}

// Colours reach the target in 8-bit steps, as on the console.
vec3 snap(vec3 c) {
    return min(floor(c * 255.0 + 0.001), vec3(255.0)) / 255.0;
}

// Texels reach the console's 8-bit modulation.
vec3 texel(vec3 t) {
    return floor(255.0 * t + 0.05) / 255.0;
}

// The console's fog: colour toward f by amount a, in 8-bit steps.
vec3 fogblend(vec3 c, vec3 f, float a) {
    return floor(255.0 * f + (255.0 * c - 255.0 * f) * 0.99609375 * (1.0 - a) + 0.001) / 255.0;
}

// The 4x4 ordered dither that fades items away.
bool dithered_away(float fade) {
    const float table[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
    ivec2 at = ivec2(floor(gl_FragCoord.xy)) & 3;
    return fade > 0.0 && (table[4 * at.y + at.x] + 0.5) / 16.0 >= fade;
}

// Steps 1 and 2 of every model program: discards, then the interpolants back from their
// screen-linear form (colour only for guard-band items).
struct Interpolants {
    vec4 color;
    vec3 lit;
    float fog;
};

Interpolants begin_fragment() {
    if (v_fog.y > 0.0 || dithered_away(SELECTOR(fu.wheel_blur, 2))) discard;
    Interpolants i;
    float inv_w = gl_FragCoord.w;
    i.color = SELECTOR(fu.output_mode, 1) > 0.5 ? v_color * inv_w : v_color;
    i.lit = v_lit.rgb * inv_w;
    i.fog = v_fog.x * inv_w;
    return i;
}

float fog_amount(float vertex_fog_amount) {
    if (SELECTOR(fu.fog_params, 3) < 0.5)
        return clamp((distance(v_world, fu.camera_pos.xyz) - fu.fog_params.x) * fu.fog_params.y, 0.0, 1.0) * fu.fog_params.z;
    return vertex_fog_amount;
}

vec3 gradient(vec3 d) {
    float t = clamp(d.y / 2.0 + 0.5, 0.0, 1.0);
    return t < 0.5 ? mix(fu.env_ground.rgb, fu.env_horizon.rgb, 2.0 * t) : mix(fu.env_horizon.rgb, fu.env_sky.rgb, 2.0 * t - 1.0);
}

vec3 angle_weight(vec3 view, vec3 n) {
    float vn = min(dot(view, n), 0.0);
    return SELECTOR(fu.env_c0, 3) > 0.5 ? fu.env_c0.xyz + fu.env_c1.xyz * vn : vec3(1.0 + fu.env_sky.w * vn);
}

// Sampling kept inside the texture region, half a mip footprint in from its edges.
vec2 region_uv(vec2 uv) {
    vec4 r = vec4(SELECTOR(fu.uv_region, 0), SELECTOR(fu.uv_region, 1), SELECTOR(fu.uv_region, 2), SELECTOR(fu.uv_region, 3));
    vec2 size = vec2(textureSize(u_tex, 0));
    float step_texels = max(length(dFdx(uv) * size), length(dFdy(uv) * size));
    float footprint = exp2(ceil(log2(max(step_texels, 1.0))));
    vec2 inset = 0.5 * footprint / max(size, vec2(1.0));
    vec2 lo = r.xy + inset;
    vec2 hi = r.zw - inset;
    vec2 middle = 0.5 * (r.xy + r.zw);
    if (r.z > r.x) uv.x = lo.x <= hi.x ? clamp(uv.x, lo.x, hi.x) : middle.x;
    if (r.w > r.y) uv.y = lo.y <= hi.y ? clamp(uv.y, lo.y, hi.y) : middle.y;
    return uv;
}

// Steps 6 and 7: the picture term, then the 16-bit output mapping (1.0 lands below 1.0).
vec3 finish(vec3 rgb) {
    rgb = rgb + rgb * fu.picture.x - fu.picture.y;
    if (SELECTOR(fu.output_mode, 0) > 0.5) rgb = floor(clamp(rgb, 0.0, 1.0) * 31.875 + 0.0001) * (8.0 / 255.0);
    return rgb;
}

// The console's 4-bit bilinear texture filter; the texture size is wheel_steps.xy.
vec4 gs_bilinear(vec2 uv) {
    ivec2 size = max(ivec2(fu.wheel_steps.xy), ivec2(1));
    vec2 t = uv * vec2(size) - 0.5;
    vec2 i = floor(t);
    vec2 f = min(floor((t - i) * 16.0 + 0.001), vec2(15.0));
    ivec2 p0 = clamp(ivec2(i), ivec2(0), size - 1);
    ivec2 p1 = clamp(ivec2(i) + 1, ivec2(0), size - 1);
    vec3 a = floor(texelFetch(u_tex, p0, 0).rgb * 255.0 + 0.5);
    vec3 b = floor(texelFetch(u_tex, ivec2(p1.x, p0.y), 0).rgb * 255.0 + 0.5);
    vec3 c = floor(texelFetch(u_tex, ivec2(p0.x, p1.y), 0).rgb * 255.0 + 0.5);
    vec3 d = floor(texelFetch(u_tex, p1, 0).rgb * 255.0 + 0.5);
    vec3 top = a + floor((b - a) * f.x / 16.0);
    vec3 bottom = c + floor((d - c) * f.x / 16.0);
    return vec4((top + floor((bottom - top) * f.y / 16.0)) / 255.0, 1.0);
}

// The post pass's colour grade in 8-bit steps: tone curves (or the table in u_sphere) and
// the saturation matrix.
float grade_curve(float level, int channel) {
    if (SELECTOR(fu.grade2, 2) > 1.5) return floor(texelFetch(u_sphere, ivec2(int(level), 0), 0)[channel] * 255.0 + 0.5);
    float span = SELECTOR(fu.grade2, 1) - SELECTOR(fu.grade2, 0);
    float inv = span != 0.0 ? 1.0 / span : 0.0;
    float t = (level / 255.0 - fu.grade2.x) * inv;
    if (level > 0.0) t = clamp(t, 0.0, 1.0);
    float g = clamp(fu.grade[channel], 0.0, 1.0);
    return floor(clamp((t * t + 2.0 * g * t * (1.0 - t)) * 255.0, 0.0, 255.0));
}

vec3 vx3_grade(vec3 c) {
    vec3 b = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
    float sp = min(128.0 * fu.grade.w, 255.0);
    float m = max(128.0 - sp, 0.0);
    vec3 weight = vec3(0.3, 0.59, 0.11);
    vec3 off = floor(weight * m);
    vec3 diag = floor(clamp(sp + weight * m, 0.0, 255.0));
    vec3 out_c;
    for (int x = 0; x < 3; ++x) {
        float sum = 0.0;
        for (int y = 0; y < 3; ++y) {
            float factor = x == y ? diag[x] : off[y];
            sum += floor(grade_curve(b[y], x) * factor / 128.0);
        }
        out_c[x] = min(sum, 255.0) / 255.0;
    }
    return out_c;
}

// The general shading of textured and vertex-coloured primitives (the "otherwise" branch),
// shared by both programs; full selects the distance fog and lighting models of model_frag.
vec4 shade_general(vec4 t, Interpolants i, vec3 n, bool full) {
    vec4 c = vec4(texel(t.rgb), t.a) * i.color;
    float mode = SELECTOR(fu.params, 3);
    if (mode > 1.5 && mode < 2.5) {
        c.rgb = snap(texel(t.rgb) * i.lit);
        if (SELECTOR(fu.fog_color, 3) > 0.0) c.rgb = fogblend(c.rgb, vec3(0.0), full ? fog_amount(i.fog) : i.fog);
        return c;
    }
    float ref = SELECTOR(fu.params, 0);
    if (ref >= 0.0 && ((ref < 2.0 && c.a <= ref) || (ref >= 2.0 && c.a > ref - 2.0))) discard;
    if (SELECTOR(fu.params, 1) < 0.5) {
        if (!full || SELECTOR(fu.mat_ambient, 3) > 0.5) {
            c.rgb *= i.lit;
        } else {
            vec3 l = normalize(fu.light_dir.xyz);
            if (SELECTOR(fu.light_ambient, 3) > 0.5) {
                vec3 light = fu.light_ambient.rgb + fu.light_diffuse.rgb * max(dot(n, l), 0.0);
                if (SELECTOR(fu.light2_dir, 3) > 0.5) light += fu.light2_diffuse.rgb * max(dot(n, normalize(fu.light2_dir.xyz)), 0.0);
                if (SELECTOR(fu.light3_dir, 3) > 0.5) light += fu.light3_diffuse.rgb * max(dot(n, normalize(fu.light3_dir.xyz)), 0.0);
                if (SELECTOR(fu.light4_dir, 3) > 0.5) light += fu.light4_diffuse.rgb * max(dot(n, normalize(fu.light4_dir.xyz)), 0.0);
                c.rgb *= min(light, vec3(2.0));
            } else {
                c.rgb *= fu.light_dir.w + (1.0 - fu.light_dir.w) * max(dot(n, l), 0.0);
            }
        }
        if (full && SELECTOR(fu.params, 2) > 0.0) {
            vec3 view = normalize(v_world - fu.camera_pos.xyz);
            c.rgb = mix(c.rgb, gradient(reflect(view, n)), fu.params.z);
        }
    }
    c.rgb = snap(c.rgb);
    if (SELECTOR(fu.fog_color, 3) > 0.0) c.rgb = fogblend(c.rgb, fu.fog_color.rgb, full ? fog_amount(i.fog) : i.fog);
    c *= fu.tint;
    if (SELECTOR(fu.grade2, 3) > 0.5) c.a = 1.0;
    return c;
}
