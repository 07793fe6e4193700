// The model fragment program's body, shared by its fx and copy forms (FX_PROGRAM,
// COPY_PROGRAM select their parts); included after fragment_blocks.glsl.

vec3 surface_normal() {
    float len = length(v_normal);
    vec3 n = len > 0.0 ? v_normal / len : vec3(0.0);
    return gl_FrontFacing ? n : -n;
}

// Direction r in the frame of the orienting view's rows.
vec3 in_view_frame(vec3 r) {
    vec3 row2 = cross(fu.view_row0.xyz, fu.view_row1.xyz);
    return vec3(dot(fu.view_row0.xyz, r), dot(fu.view_row1.xyz, r), dot(row2, r));
}

vec2 sphere_uv(vec3 r, float floor_m) {
    float m = max(length(r + vec3(0.0, 0.0, 1.0)), floor_m);
    return vec2(0.5 + 0.5 * r.x / m, 0.5 - 0.5 * r.y / m);
}

// The bent reflection of environment mode 2: the polar angle squeezed, then tilted.
vec3 bent(vec3 r) {
    vec3 row2 = cross(fu.view_row0.xyz, fu.view_row1.xyz);
    vec3 v = in_view_frame(r);
    float len = length(v);
    if (len <= 0.0) return r;
    float th = acos(clamp(v.z / len, -1.0, 1.0));
    float ph = atan(v.y, v.x);
    th = 2.0 * asin(0.9 * sin(th / 2.0));
    v = len * vec3(sin(th) * cos(ph), sin(th) * sin(ph), cos(th));
    v = vec3(v.x, 0.966 * v.y + 0.259 * v.z, -0.259 * v.y + 0.966 * v.z);
    return fu.view_row0.xyz * v.x + fu.view_row1.xyz * v.y + row2 * v.z;
}

// The texture read of the textured path: the fx programs blur or filter it.
vec4 surface_texel(vec2 uv) {
#ifdef FX_PROGRAM
    return wheel_texture(uv);
#else
    return texture(u_tex, uv);
#endif
}

// The post mode's picture: the source, or for the fx programs a displaced picture composed
// with the half-resolution layer.
vec3 post_picture() {
#if defined(FX_PROGRAM) && !defined(COPY_PROGRAM)
    if (SELECTOR(fu.flat_color, 3) > 0.5) return composed_picture();  // copies never draw in post mode
#endif
    return texture(u_tex, v_uv).rgb;
}

void main() {
    vec2 uv = region_uv(v_uv);  // derivatives before any discard
#ifdef COPY_PROGRAM
    copy_slot();
#endif
    Interpolants i = begin_fragment();
    float mode = SELECTOR(fu.params, 3);
    if (mode > 0.5 && mode < 1.5) {
        o_color = fu.flat_color;
        return;
    }
    vec3 n = surface_normal();
    vec3 view = normalize(v_world - fu.camera_pos.xyz);
    vec4 c;
    if (mode > 4.5) {
        vec3 rgb = post_picture();
        if (SELECTOR(fu.grade2, 2) > 0.5) rgb = vx3_grade(rgb);
        c = vec4(rgb, fu.tint.w);
    } else if (mode > 3.5) {
        vec4 t = texture(u_tex, sphere_uv(in_view_frame(reflect(view, n)), 0.0001));
        vec3 vc = min(i.color.rgb * angle_weight(view, n), vec3(1.9921875));
        float alpha = SELECTOR(fu.params, 2) > 0.5 ? i.color.a * fu.tint.w : t.a * i.color.a * fu.tint.w;
        c = vec4(snap(texel(t.rgb) * vc) * fu.tint.rgb, SELECTOR(fu.grade2, 3) > 0.5 ? 1.0 : alpha);
    } else if (mode > 2.5) {
        float a = texture(u_tex, uv).a;
        float ref = SELECTOR(fu.params, 0) >= 2.0 ? fu.params.x - 2.0 : SELECTOR(fu.params, 0);
        if (ref >= 0.0 && a <= ref) a = fu.env_c1.w;
        else if (SELECTOR(fu.params, 0) >= 2.0) discard;
        float coverage = i.color.a * a;
        if (SELECTOR(fu.output_mode, 3) > 0.5 && coverage > 0.996078431) discard;
        vec3 r = reflect(view, n);
        float env_mode = SELECTOR(fu.env_ground, 3);
        vec3 env;
        if (env_mode > 2.5) env = texture(u_sphere, sphere_uv(in_view_frame(r), 0.0001)).rgb;
        else if (env_mode > 1.5) env = texture(u_env, bent(r)).rgb;
        else if (env_mode > 0.5) env = texture(u_env, r).rgb;
        else env = gradient(r);
        vec3 rgb = snap(texel(env) * min(i.color.rgb * angle_weight(view, n), vec3(1.9921875)) * fu.params.z);
        if (SELECTOR(fu.fog_color, 3) > 0.0) rgb = fogblend(rgb, vec3(0.0), fog_amount(i.fog));
        c = vec4(rgb, coverage * fu.tint.w);
    } else {
        c = shade_general(surface_texel(uv), i, n, true);
    }
    o_color = vec4(finish(c.rgb), c.a);
}
