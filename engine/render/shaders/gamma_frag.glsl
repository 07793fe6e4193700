#version 450

// Inputs as the 2D renderer's textured vertex program writes them.
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;

layout(set = 2, binding = 0) uniform sampler2D u_frame;

layout(set = 3, binding = 0, std140) uniform GammaUniforms {
    vec4 gamma;
};

layout(location = 0) out vec4 o_color;

void main() {
    vec4 c = texture(u_frame, v_uv) * v_color;
    float g = gamma.x;
    o_color = vec4(pow(c.r, g), pow(c.g, g), pow(c.b, g), 1.0);
}
