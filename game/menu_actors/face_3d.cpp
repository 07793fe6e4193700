/*
 * Turns widget properties into plain settings records and does the projection and turning
 * arithmetic for 3D faces. Both settings readers start with `face_view` and fill a record whose
 * initialisers are the defaults; the helpers write only what the layout holds. A projection has to
 * come from `FaceProjection::of` before `tangents` is asked, because its default focal lengths are
 * 0. `ModelSpin` alone keeps state between frames: `reset` places it, then `step` moves it once a
 * frame, with easing taking precedence over the speeds.
 */
#include "game/menu_actors/face_3d.h"

#include "engine/base/saturate.h"

#include <cmath>
#include <numbers>

namespace kelv::menu {

namespace {

void read_color(const Widget& layout, const std::string& name, float* out, int channels) {
    const auto rgba = layout.color(name);
    if (!rgba) return;
    for (int k = 0; k < channels; ++k) out[k] = static_cast<float>((*rgba >> (8 * k)) & 0xFF) / 255.0f;
}

bool switch_of(const Widget& layout, std::string_view name, bool fallback) {
    return layout.number(name, fallback ? 1 : 0) != 0;
}

float wrap_half_turn(float d) {
    // Gives the shorter way round: 350 becomes -10 and -190 becomes 170.
    d = std::fmod(d, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    else if (d < -180.0f) d += 360.0f;
    return d;
}

} // namespace

std::int32_t face_floats(const Widget& layout, const char* name, float* out, int count) {
    const Property* p = layout.find(name);
    if (!p || count <= 0) return 0;
    int n = 0;
    if (!p->values.empty()) {
        for (const std::string& v : p->values) {
            if (n >= count) break;
            out[n++] = static_cast<float>(leading_number(v));
        }
        return n;
    }
    for (const Property& item : p->items) {
        if (n >= count) break;
        // A skipped item takes no slot, so later numbers move up: 1, empty, 3 fills out[0] and
        // out[1].
        if (item.values.empty()) continue;
        out[n++] = static_cast<float>(leading_number(item.values[0]));
    }
    return n;
}

FaceView face_view(const Widget& layout) {
    FaceView v;
    v.view_angle = static_cast<float>(layout.number("view_angle", v.view_angle));
    v.near = static_cast<float>(layout.number("near", v.near));
    v.far = static_cast<float>(layout.number("far", v.far));
    face_floats(layout, "camera_trans", v.camera_trans.data(), 3);
    face_floats(layout, "camera_rotate", v.camera_rotate.data(), 3);
    read_color(layout, "world_ambient", v.world_ambient.data(), 3);
    for (int i = 0; i < 3; ++i) {
        FaceLight& light = v.lights[i];
        const std::string prefix = "l" + std::to_string(i) + "_";
        light.enabled = switch_of(layout, prefix + "enable", i == 0);
        face_floats(layout, (prefix + "pos").c_str(), light.position.data(), 4);
        read_color(layout, prefix + "amb", light.ambient.data(), 3);
        read_color(layout, prefix + "dif", light.diffuse.data(), 3);
        read_color(layout, prefix + "spe", light.specular.data(), 3);
        read_color(layout, prefix + "sdw", light.shadow.data(), 4);
    }
    v.perfect_dark = switch_of(layout, "perfect_dark", false);
    return v;
}

FaceProjection FaceProjection::of(float view_angle, const Rect& rect) {
    FaceProjection p;
    p.cx = rect.x + rect.width * 0.5f;
    p.cy = rect.y + rect.height * 0.5f;
    // Dividing by 360 and not 180 halves the angle while turning it into radians. A face 480 high
    // seen at 90 degrees gives f = 240 / tan 45° = 240, hence fx = 224. The angle must lie between
    // 0 and 180, both excluded.
    const float f = (rect.height * 0.5f) / std::tan(view_angle * std::numbers::pi_v<float> / 360.0f);
    p.fx = f * 448.0f / 480.0f;
    p.fy = f / 1.098f;
    return p;
}

void FaceProjection::tangents(float& left, float& right, float& bottom, float& top) const {
    // Measures the page edges from the face's centre, so an off-centre face gets a lopsided
    // frustum. Page y runs downward, which is why `bottom` is the negative one for a centre on the
    // page.
    left = -cx / fx;
    right = (640.0f - cx) / fx;
    bottom = (cy - 480.0f) / fy;
    top = cy / fy;
}

CarFaceSettings car_face_settings(const Widget& layout) {
    CarFaceSettings s;
    s.view = face_view(layout);
    s.image_path = layout.text("image_path");
    // Cut toward zero before the cast, so 2.9 is level 2 however the cast itself rounds.
    s.quality_level = torv::saturate_cast<std::int32_t>(std::trunc(layout.number("quality_level", 1)));
    face_floats(layout, "trans", s.trans.data(), 3);
    face_floats(layout, "rotate", s.rotate.data(), 3);
    s.mirror = switch_of(layout, "mirror", true);
    const std::string action = layout.text("action_type");
    if (action == "normal") s.advanced = false;
    else if (action == "advanced") s.advanced = true;
    else s.advanced = switch_of(layout, "action_type", true);
    s.car_code = layout.text("car_code");
    s.car_color = torv::saturate_cast<std::int32_t>(std::trunc(layout.number("car_color", -1)));
    s.option_motion = layout.text("option_motion");
    s.option_motion_frame = torv::saturate_cast<std::int64_t>(std::trunc(layout.number("option_motion_frame", 0)));
    const std::string sets = layout.text("model_sets");
    std::size_t start = 0;
    while (start <= sets.size()) {
        // Empty pieces are dropped: "a||b" gives two names. Without a further bar the piece runs
        // to the end, and `start` then passes the size, which ends the loop.
        const std::size_t bar = std::min(sets.find('|', start), sets.size());
        if (bar > start) s.model_sets.push_back(sets.substr(start, bar - start));
        start = bar + 1;
    }
    return s;
}

ModelFaceSettings model_face_settings(const Widget& layout) {
    ModelFaceSettings s;
    s.view = face_view(layout);
    s.model_set_path = layout.text("model_set_path");
    s.model_set_from_disk = switch_of(layout, "model_set_from_disk", false);
    s.env_image_path = layout.text("env_image_path");
    face_floats(layout, "model_translate", s.model_translate.data(), 3);
    face_floats(layout, "model_rotate", s.model_rotate.data(), 3);
    face_floats(layout, "model_rotate_v", s.model_rotate_v.data(), 3);
    return s;
}

void ModelSpin::reset(const float r[3]) {
    // Target equals rotation, so easing stands still until a new target is set. The speeds and
    // flags are left alone.
    for (int i = 0; i < 3; ++i) rotation[i] = target[i] = r[i];
}

void ModelSpin::step() {
    if (easing) {
        // Covers 5% of the shorter arc: from 350 toward 10 the first step goes to 351, not back
        // down.
        for (int i = 0; i < 3; ++i) rotation[i] += wrap_half_turn(target[i] - rotation[i]) * 0.05f;
        return;
    }
    bool all_near = true;
    for (int i = 0; i < 3; ++i) {
        if (speed[i] == 0) continue;
        rotation[i] += speed[i];
        // A NaN stays NaN; a huge angle is cut first so the loops end.
        if (std::isfinite(rotation[i])) {
            if (std::fabs(rotation[i]) >= 1e6f) rotation[i] = std::fmod(rotation[i], 360.0f);
            while (rotation[i] < 0) rotation[i] += 360.0f;
            while (rotation[i] > 360.0f) rotation[i] -= 360.0f;
        }
        // The plain difference is compared, without wrapping, so targets belong in the same 0..360
        // range as the rotation. The negated test makes NaN count as not near. Axes without speed
        // are left out of the check.
        if (!(std::fabs(target[i] - rotation[i]) <= 1.0f)) all_near = false;
    }
    if (settle && all_near) {
        for (int i = 0; i < 3; ++i) {
            if (speed[i] == 0) continue;
            rotation[i] = target[i];
            speed[i] = 0;
        }
        settle = false;
    }
}

} // namespace kelv::menu
