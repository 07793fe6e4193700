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

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec4 v_lit;
layout(location = 2) out vec2 v_fog;
layout(location = 3) out vec3 v_world;
layout(location = 4) out vec3 v_normal;
layout(location = 5) out vec2 v_uv;

vec4 scaled_color(vec4 c) {
    if (vl.vertex_color.x > 0.5) c.rgb *= 1.9921875;
    return c;
}
