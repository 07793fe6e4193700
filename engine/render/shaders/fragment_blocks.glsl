// Inputs, samplers and uniform block shared by the scene fragment programs (SDL's SPIR-V
// layout: fragment samplers in set 2, fragment uniforms in set 3).
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec4 v_lit;
layout(location = 2) in vec2 v_fog;
layout(location = 3) in vec3 v_world;
layout(location = 4) in vec3 v_normal;
layout(location = 5) in vec2 v_uv;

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
} fu;

layout(location = 0) out vec4 o_color;

bool flat_mode() {
    return fu.params.w > 0.5 && fu.params.w < 1.5;
}

// Colours reach the target in 8-bit steps, as on the console.
vec3 snap(vec3 c) {
    return min(floor(c * 255.0 + 0.001), vec3(255.0)) / 255.0;
}
