// Uniform blocks of the scene vertex programs (SDL's SPIR-V layout: vertex uniforms in set 1).
layout(set = 1, binding = 0, std140) uniform VertexUniforms {
    mat4 mvp;
    mat4 model;
    mat4 normal_mat;
    vec4 view_z;
    vec4 fog;
    vec4 far_clip;
    vec4 spin_axis;
    vec4 spin_pivot;
    ivec4 indirect;  // always 0: see SELECTOR
} vu;

layout(set = 1, binding = 1, std140) uniform VertexLighting {
    vec4 eye_dir;
    vec4 light_dir[4];
    vec4 light_diffuse[4];
    vec4 light_specular[4];
    vec4 light_ambient;
    vec4 mat_ambient;
    vec4 mat_diffuse;
    vec4 mat_specular;
    vec4 mat_emission;
    vec4 env_rows[3];
    vec4 env_c0;
    vec4 env_c1;
    vec4 env_pano;
    vec4 vertex_color;
} vl;

// A uniform that decides a branch, read at an offset known only when the program runs. A
// driver that rebuilds a program for the values of such uniforms (lavapipe rebuilds it at
// every draw) then finds none to rebuild for.
#define SELECTOR(v, c) (v)[(c) + vu.indirect.x]

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec4 v_lit;
layout(location = 2) out vec2 v_fog;
layout(location = 3) out vec3 v_world;
layout(location = 4) out vec3 v_normal;
layout(location = 5) centroid out vec2 v_uv;

vec4 scaled_color(vec4 c) {
    if (SELECTOR(vl.vertex_color, 0) > 0.5) c.rgb *= 1.9921875;
    return c;
}

// Steps shared by the scene vertex programs: the reflection, sheen and vertex-lighting work
// chosen by eye_dir.w, the drop value and the console's per-vertex fog.
void shade_vertex(vec3 world, vec3 n, inout vec2 uv, inout vec4 color, out vec3 lit) {
    lit = vec3(1.0);
    float mode = SELECTOR(vl.eye_dir, 3);
    if (mode > 2.5) {
        vec3 d = world - vl.eye_dir.xyz;
        float p = 1.0 / max(length(d), 0.000001);
        vec3 r = d - 2.0 * dot(d, n) * n;
        if (mode < 3.5) {
            vec3 e = vec3(dot(vl.env_rows[0].xyz, r), dot(vl.env_rows[1].xyz, r), dot(vl.env_rows[2].xyz, r)) * p;
            float m = max(length(e + vec3(0.0, 0.0, 1.0)), 0.000001);
            uv = vec2(0.5 + 0.5 * e.x / m, 0.5 - 0.5 * e.y / m);
        } else {
            vec3 q = vl.env_rows[0].xyz * r.x + vl.env_rows[1].xyz * r.y + vl.env_rows[2].xyz * r.z;
            float a = q.x - q.z;
            float b = q.x + q.z;
            float u;
            if (a >= 0.0 && b >= 0.0) u = q.z / q.x;
            else if (a < 0.0 && b >= 0.0) u = 2.0 - q.x / q.z;
            else if (a < 0.0) u = 4.0 + q.z / q.x;
            else u = 6.0 - q.x / q.z;
            float y = q.y * p;
            uv = vec2(vl.env_pano.x - u / 8.0, vl.env_pano.z - vl.env_pano.y * (y * y * y + 2.0 * y));
        }
        color *= vl.env_c0 + vl.env_c1 * min(dot(d, n) * p, 0.0);
    } else if (mode > 1.5) {
        vec3 d = world - vl.eye_dir.xyz;
        vec3 r = d - 2.0 * dot(d, n) * n;
        vec3 l = vec3(SELECTOR(vl.light_dir[0], 0), SELECTOR(vl.light_dir[0], 1), SELECTOR(vl.light_dir[0], 2));
        float ll = length(l);
        if (ll > 0.0) l /= ll;
        float c = max(dot(l, r) / max(length(d), 0.000001), 0.0);
        vec3 v = floor(vl.light_specular[0].rgb * vl.mat_specular.rgb * 128.0 * vl.mat_diffuse.w * pow(c, vl.mat_specular.w));
        // Values wrap at 256 as on the console: part of the look.
        lit = mod(v, 256.0) / 128.0 * vl.mat_emission.w;
    } else if (mode > 0.5) {
        vec3 nn = normalize(n);
        vec3 e = normalize(vl.eye_dir.xyz);
        vec3 l = vl.mat_emission.rgb + vl.light_ambient.rgb * vl.mat_ambient.rgb;
        for (int i = 0; i < 4; ++i) {
            if (SELECTOR(vl.light_dir[i], 3) < 0.5) continue;
            vec3 dir = normalize(vl.light_dir[i].xyz);
            l += vl.light_diffuse[i].rgb * vl.mat_diffuse.rgb * max(dot(nn, dir), 0.0);
            if (SELECTOR(vl.mat_specular, 3) > 0.0)
                l += vl.light_specular[i].rgb * vl.mat_specular.rgb * pow(max(dot(nn, normalize(dir + e)), 0.0), vl.mat_specular.w);
        }
        lit = clamp(l * vl.mat_diffuse.w, 0.0, 1.9921875) * vl.mat_emission.w;
    }
}

// Outside the guard band, before the near guard distance or beyond the far distance.
bool outside_guard(vec4 clip) {
    return clip.w < SELECTOR(vu.fog, 3) || abs(clip.x) > 2.0 * clip.w || abs(clip.y) > 2.0 * clip.w ||
           (SELECTOR(vu.far_clip, 0) > 0.0 && clip.w > vu.far_clip.x);
}

float drop_value(vec4 clip) {
    if (SELECTOR(vu.fog, 3) > 0.0) return outside_guard(clip) ? 1.0 : 0.0;
    return SELECTOR(vu.far_clip, 0) > 0.0 ? clip.w - vu.far_clip.x : 0.0;
}

float vertex_fog(vec3 world) {
    if (SELECTOR(vu.fog, 2) < 0.5) return 0.0;
    float w = max(-(dot(vu.view_z.xyz, world) + vu.view_z.w), 0.0001);
    float b = clamp(255.0 * (1.0 - vu.fog.y), 0.0, 255.0);
    float f = floor(b + 0.1 + (255.0 - b) * min(w, vu.fog.x) / w);
    return 1.0 - min(f, 255.0) / 255.0;
}

// Colours interpolate linearly in screen space for guard-band items; lit and fog always do.
void emit(vec4 clip, vec4 color, vec3 lit, float drop, vec3 world, vec3 normal, vec2 uv) {
    float w = clip.w;
    gl_Position = clip;
    v_color = SELECTOR(vu.fog, 3) > 0.0 ? color * w : color;
    v_lit = vec4(lit * w, w);
    v_fog = vec2(vertex_fog(world) * w, drop);
    v_world = world;
    v_normal = normal;
    v_uv = uv;
}

// The model vertex program on a model-space position and normal.
void model_vertex(vec4 p, vec3 model_normal, vec2 uv, vec4 vertex_color) {
    vec4 clip = vu.mvp * p;
    vec3 world = (vu.model * p).xyz;
    vec3 normal = mat3(vu.normal_mat) * model_normal;
    vec4 color = scaled_color(vertex_color);
    vec3 lit;
    shade_vertex(world, normal, uv, color, lit);
    emit(clip, color, lit, drop_value(clip), world, normal, uv);
}
