#version 450

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;

// One triangle that covers the screen, from the vertex number alone.
void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
    v_uv = p;
    v_color = vec4(1.0);
}
