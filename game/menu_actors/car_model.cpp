/*
 * Moves a showroom car toward targets set by scripts, one step a frame, and builds the script
 * object that sets them. Script writes change the targets, speeds and mode in `CarMotion`, and
 * `step` later brings the live values after them. The playback of model motions runs apart from
 * this, on a clock fed with frame counts.
 */
#include "game/menu_actors/car_model.h"

#include "game/menu/script_args.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

void CarMotion::set_car(const float p[3], const float r[3]) {
    position = {p[0], p[1], p[2]};
    rotation_x = r[0];
    yaw = r[1];
    rotation_z = r[2];
    spin_push = spin_speed = 0;
    alpha_target = 1;
    alpha = 0;
    alpha_ease = 0;
    alpha_step = 1.0f / 120.0f;
}

// Alpha is left alone, so a running fade goes on.
void CarMotion::warp() {
    position = target_position;
    rotation_x = target_rotation[0];
    yaw = target_rotation[1];
    rotation_z = target_rotation[2];
    spin_push = spin_speed = 0;
}

void CarMotion::fadein(bool on) {
    alpha_target = on ? 1.0f : 0.0f;
    alpha_step = on ? 1.0f / 120.0f : -1.0f / 120.0f;
    // With no easing part, alpha changes by the fixed step alone and takes 120 frames from end to
    // end.
    alpha_ease = 0;
}

void CarMotion::transparent_ratio(float ratio) { alpha_target = alpha = ratio; }

void CarMotion::step() {
    const float next = alpha + (alpha_target - alpha) * alpha_ease + alpha_step;
    // The clamp, not the target, ends a fixed-step fade. NaN is caught first because `clamp` would
    // let it through.
    alpha = std::isnan(next) ? 0.0f : std::clamp(next, 0.0f, 1.0f);
    // A still car fades but does not follow its targets.
    if (mode == 0) return;
    if (mode == 2) yaw += (target_rotation[1] - yaw) * 0.2f;
    if (mode == 1) {
        // A constant push of 80 against a drag of 4 a second: the spin settles near 18.7 degrees a
        // second. `spin_push` counts for one step only.
        spin_speed += (spin_push + 80.0f) / 60.0f;
        spin_push = 0;
        spin_speed -= spin_speed * 4.0f / 60.0f;
        yaw = std::fmod(yaw + spin_speed / 60.0f, 360.0f);
        // `fmod` keeps the sign, so a backward spin is brought back into 0 to 360 here.
        if (yaw < 0) yaw += 360.0f;
    }
    for (int i = 0; i < 3; ++i) position[i] += (target_position[i] - position[i]) * position_ease;
    rotation_x += (target_rotation[0] - rotation_x) * rotation_ease;
    rotation_z += (target_rotation[2] - rotation_z) * rotation_ease;
}

std::shared_ptr<CarModelObject> make_car_model_object(std::function<std::uint64_t()> clock) {
    using script::Value;
    using Args = std::span<const Value>;
    auto object = std::make_shared<CarModelObject>(std::move(clock));
    // The members point into the object they belong to, so they never outlive it.
    CarModelObject* self = object.get();
    CarMotion& m = self->motion;
    // Without a clock, time stands at frame 0.
    const auto now = [self]() -> std::uint64_t { return self->clock ? self->clock() : 0; };

    object->property(
        "motion", [&m] { return Value::of_int(m.mode); },
        [&m](const Value& v) {
            if (const auto i = args::integer_of(v)) m.mode = *i;
        });
    // These names write the targets and speeds, so "alpha" sets where the fade goes, not the
    // opacity of the moment.
    const std::pair<const char*, float*> numbers[] = {
        {"tx", &m.target_position[0]}, {"ty", &m.target_position[1]}, {"tz", &m.target_position[2]},
        {"rx", &m.target_rotation[0]}, {"ry", &m.target_rotation[1]}, {"rz", &m.target_rotation[2]},
        {"alpha", &m.alpha_target},    {"posInterpolateSpeed", &m.position_ease},
        {"additionalModelScale", &m.model_scale}, {"rotInterpolateSpeed", &m.rotation_ease}};
    for (const auto& [name, field] : numbers) number_field<float>(*object, name, field);
    object->property(
        "alphaInterpolateSpeed", [&m] { return args::of_float(m.alpha_ease); },
        [&m](const Value& v) {
            if (const auto f = args::number_of(v)) m.alpha_ease = *f;
            // Choosing an easing speed ends the fixed-step fade; from then on alpha covers a share
            // of the distance each frame, 0.5 to 0.55 at speed 0.1 toward 1.
            m.alpha_step = 0;
        });
    flag_field(*object, "independent", &m.independent);
    object->property("fadein", {}, [&m](const Value& v) { m.fadein(v.truthy()); });
    object->property("transparentRatio", {},
                     [&m](const Value& v) { m.transparent_ratio(args::number_of(v).value_or(1.0f)); });
    object->method("warp", [&m](script::Vm&, const Value&, Args) {
        m.warp();
        return Value{};
    });
    object->method("playModelMotion", [&m, now](script::Vm&, const Value&, Args) {
        m.motion_clock.play(now());
        return Value{};
    });
    object->method("stopModelMotion", [&m, now](script::Vm&, const Value&, Args) {
        m.motion_clock.stop(now());
        return Value{};
    });
    object->method("setModelMotionLoop", [&m](script::Vm&, const Value&, Args a) {
        m.motion_clock.loop = args::truth(a, 0, false);
        return Value{};
    });
    object->method("isPlayingModelMotion", [&m, now](script::Vm&, const Value&, Args) {
        if (!m.has_model_motion) return Value::of_int(0);
        bool running = false;
        m.motion_clock.time(now(), m.motion_end, m.motion_loop_start, &running);
        return args::of_bool(running);
    });
    return object;
}

} // namespace kelv::menu
