/*
 * Turns each frame's driving state into trigger and wheel effects and sends them to the devices
 * through SDL. The functions in ffb compute bytes and levels from the settings and the state.
 * ForceFeedback keeps one record per device id and compares trigger blocks and wheel levels with
 * those last sent, to skip needless updates. Control enters through apply(), which leads gamepads
 * to the trigger effects and other joysticks to apply_wheel(). stop() puts the forces to rest but
 * keeps the haptic handle, and the next apply() restarts effects and easing; forget() closes the
 * handle and drops the record.
 */
#include "engine/input/force_feedback.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "engine/input/binding_text.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace bt = binding_text;

namespace {

constexpr const char* kSection = "ffb";

// A key that is present with any other text reads as false, not as the fallback: "off", "2" and a
// misspelt "yse" all switch the option off.
bool read_bool(const IniDocument& doc, const char* key, bool fallback) {
    const std::optional<std::string> value = doc.get(kSection, key);
    if (!value) return fallback;
    return bt::equals_lowered(*value, "1") || bt::equals_lowered(*value, "on") || bt::equals_lowered(*value, "yes") ||
           bt::equals_lowered(*value, "true");
}

float read_float(const IniDocument& doc, const char* key, float fallback, float low, float high) {
    return bt::settings_number_or(doc.get(kSection, key), fallback, low, high);
}

std::uint8_t byte_of(float v) { return saturate_round<std::uint8_t>(v); }

bool vx3_mode(const ForceFeedbackConfig& config) { return config.wheel_mode == "vx3"; }

// The settings must allow the wheel and the game must ask for it in this frame; otherwise both
// wheel levels become 0.
bool wheel_wanted(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    return config.enabled && config.wheel && state.wheel_on;
}

bool triggers_wanted(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    return config.enabled && config.triggers && state.triggers_on;
}

// A centring force on the steering axis. Equal coefficients and full saturation on both sides make
// the pull symmetric, and the infinite length lets apply_wheel() change the strength without
// creating the effect anew.
SDL_HapticEffect spring_effect(std::int32_t coefficient) {
    SDL_HapticEffect effect{};
    effect.type = SDL_HAPTIC_SPRING;
    effect.condition.direction.type = SDL_HAPTIC_STEERING_AXIS;
    effect.condition.length = SDL_HAPTIC_INFINITY;
    effect.condition.right_sat[0] = 0xFFFF;
    effect.condition.left_sat[0] = 0xFFFF;
    // Clamped before the cast because Sint16 holds no more: 40000 becomes 32767 instead of
    // wrapping to a negative coefficient.
    const auto c = static_cast<Sint16>(std::clamp<std::int32_t>(coefficient, -32768, 32767));
    effect.condition.right_coeff[0] = c;
    effect.condition.left_coeff[0] = c;
    return effect;
}

// A steady push whose sign picks the side; like the spring it runs without end and is only
// updated.
SDL_HapticEffect constant_effect(std::int32_t level) {
    SDL_HapticEffect effect{};
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_STEERING_AXIS;
    effect.constant.length = SDL_HAPTIC_INFINITY;
    effect.constant.level = static_cast<Sint16>(std::clamp<std::int32_t>(level, -32768, 32767));
    return effect;
}

} // namespace

ForceFeedbackConfig ForceFeedbackConfig::load(const IniDocument& doc) {
    ForceFeedbackConfig c;
    c.enabled = read_bool(doc, "enabled", c.enabled);
    c.triggers = read_bool(doc, "triggers", c.triggers);
    c.wheel = read_bool(doc, "wheel", c.wheel);
    c.invert = read_bool(doc, "invert", c.invert);
    c.strength = read_float(doc, "strength", c.strength, 0.0f, 2.0f);
    c.spring = read_float(doc, "spring", c.spring, 0.0f, 1.0f);
    c.trigger_force = read_float(doc, "trigger_force", c.trigger_force, 0.0f, 1.0f);
    c.steering = read_float(doc, "steering", c.steering, 0.0f, 1.0f);
    c.understeer = read_float(doc, "understeer", c.understeer, 0.0f, 1.0f);
    if (const std::optional<std::string> mode = doc.get(kSection, "wheel_mode")) {
        // "VX3" is taken as "vx3". Any other word, "auto" included, leaves the default "auto", so
        // a saved "auto" still reads back the same.
        const std::string lowered = to_lower(*mode);
        if (lowered == "vx3" || lowered == "modern") c.wheel_mode = lowered;
    }
    return c;
}

void ForceFeedbackConfig::save(IniDocument& doc) const {
    doc.set(kSection, "enabled", enabled ? "on" : "off");
    doc.set(kSection, "triggers", triggers ? "on" : "off");
    doc.set(kSection, "wheel", wheel ? "on" : "off");
    doc.set(kSection, "wheel_mode", wheel_mode);
    doc.set(kSection, "strength", bt::format_2f(strength));
    doc.set(kSection, "steering", bt::format_2f(steering));
    doc.set(kSection, "spring", bt::format_2f(spring));
    doc.set(kSection, "understeer", bt::format_2f(understeer));
    doc.set(kSection, "trigger_force", bt::format_2f(trigger_force));
    doc.set(kSection, "invert", invert ? "on" : "off");
}

namespace ffb {

// The other ten bytes stay zero, so two off blocks compare equal and apply() does not send the
// second one.
TriggerBlock trigger_off() {
    TriggerBlock block{};
    block[0] = 5;
    return block;
}

TriggerBlock trigger_resistance(float start, float force) {
    // The negated comparison also turns NaN into off.
    if (!(force > 0.0f)) return trigger_off();
    TriggerBlock block{};
    block[0] = 1;
    block[1] = byte_of(clamp01(start) * 255.0f);
    block[2] = byte_of(clamp01(force) * 255.0f);
    return block;
}

TriggerBlock trigger_vibration(float start, float frequency, float amplitude) {
    if (!(frequency > 0.0f) || !(amplitude > 0.0f)) return trigger_off();
    TriggerBlock block{};
    block[0] = 6;
    block[1] = byte_of(std::min(frequency, 255.0f));
    // Amplitude scales to 0..63, not to the 0..255 of the start position.
    block[2] = byte_of(clamp01(amplitude) * 63.0f);
    block[3] = byte_of(clamp01(start) * 255.0f);
    return block;
}

// Slip takes priority: any brake_slip above 0 replaces the resistance with a vibration that grows
// with it. Otherwise the resistance follows the speed, from 30 percent of trigger_force up to all
// of it at 60 km/h. With trigger_force 0.6 that is 0.18 at a standstill (byte 46) and 0.6 from 60
// km/h on (byte 153).
TriggerBlock brake_trigger_effect(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    if (!triggers_wanted(config, state)) return trigger_off();
    if (state.brake_slip > 0.0f) return trigger_vibration(0.1f, 18.0f, std::min(state.brake_slip, 1.0f));
    const float f = config.trigger_force * std::clamp(state.speed / 60.0f, 0.3f, 1.0f);
    if (!(f > 0.0f)) return trigger_off();
    return trigger_resistance(0.2f, std::min(f, 1.0f));
}

TriggerBlock throttle_trigger_effect(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    if (!triggers_wanted(config, state)) return trigger_off();
    if (state.wheel_spin > 0.0f) return trigger_vibration(0.1f, 35.0f, std::min(state.wheel_spin, 1.0f));
    return trigger_off();
}

// Does not look at the settings; apply() checks them first. The position within the current tenth
// of a second picks the half of the pulse: brake_slip 0.5 gives 0.3 + 0.7 * 0.5 = 0.65 for 50 ms,
// then 0.26 for 50 ms.
float impulse_brake(const ForceFeedbackState& state, double now) {
    if (!state.triggers_on || !(state.brake_slip > 0.0f)) return 0.0f;
    const float b = 0.3f + 0.7f * std::min(state.brake_slip, 1.0f);
    const double tenths = now * 10.0;
    const double fraction = tenths - std::floor(tenths);
    return fraction < 0.5 ? b : b * 0.4f;
}

float impulse_throttle(const ForceFeedbackState& state) {
    if (!state.triggers_on || !(state.wheel_spin > 0.0f)) return 0.0f;
    return 0.3f + 0.7f * std::min(state.wheel_spin, 1.0f);
}

// Outside "vx3" the spring weakens at low speed, on understeer and with lost load; of the last two
// only the stronger loss counts, through min(g, u). With spring 0.6, strength 1, understeer 0.5 at
// level 0.5, no load loss and 60 km/h, u is 0.75, speed 0.575 and k 0.25875, which gives 8478.
// "vx3" ignores the driving values and gives 19660 for the same settings.
std::int32_t wheel_spring_coefficient(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    if (!wheel_wanted(config, state)) return 0;
    float k = 0.0f;
    if (vx3_mode(config)) {
        k = config.spring * config.strength;
    } else {
        const float g = state.load_loss < 0.0f ? 1.0f : 1.0f - std::min(state.load_loss, 1.0f);
        const float u = 1.0f - config.understeer * clamp01(state.understeer_level);
        const float speed = 0.15f + 0.85f * clamp01(state.speed / 120.0f);
        k = config.spring * speed * std::min(g, u) * config.strength;
    }
    return saturate_round<std::int32_t>(clamp01(k) * 32767.0f);
}

std::int32_t wheel_constant_level(const ForceFeedbackConfig& config, const ForceFeedbackState& state) {
    if (!wheel_wanted(config, state)) return 0;
    float c = std::clamp(state.torque, -1.0f, 1.0f);
    if (!vx3_mode(config)) {
        // The kick pushes the way the torque points, or to the positive side at zero torque, and
        // understeer does not weaken it. Torque 0.4, understeer 0.5 at level 0.5 and impact 0.2
        // give 0.4 * 0.75 + 0.5 * 0.2 = 0.4, or 13107 with strength and steering at 1.
        const float kick = state.torque < 0.0f ? -0.5f : 0.5f;
        c = c * (1.0f - config.understeer * clamp01(state.understeer_level)) + kick * clamp01(state.impact);
    }
    float e = config.strength * config.steering * c;
    if (config.invert) e = -e;
    return saturate_round<std::int32_t>(std::clamp(e, -1.0f, 1.0f) * 32767.0f);
}

// Covers four times the elapsed seconds as a share of the remaining way: from 0 towards 1, 0.05 s
// gives 0.2, and 0.25 s or more lands on the target. A clock that steps back holds the value. A
// non-finite result becomes 0, since it would otherwise return as the next previous value and
// stay.
float eased_indicator(float previous, float target, double elapsed) {
    const float k = std::clamp(static_cast<float>(elapsed * 4.0), 0.0f, 1.0f);
    const float value = previous + (clamp01(target) - previous) * k;
    return std::isfinite(value) ? value : 0.0f;
}

bool wheel_rerun_due(double now, double last_run) { return now - last_run >= 5.0; }

// The 64-bit difference cannot overflow. A change of 300 is held back and 301 is sent; last_sent
// stays put meanwhile, so a slow drift adds up and still gets through.
bool spring_change_due(std::int32_t last_sent, std::int32_t next) {
    const std::int64_t change = static_cast<std::int64_t>(next) - last_sent;
    return change > 300 || change < -300;
}

// One report carries both triggers and the rumble: the right block fills bytes 10 to 20, the left
// 21 to 31. Without improved the rumble levels are halved, so 200 goes out as 100.
EffectsReport ds5_trigger_packet(const TriggerBlock& right, const TriggerBlock& left, std::uint8_t low,
                                 std::uint8_t high, bool improved) {
    EffectsReport r{};
    const bool rumble = low != 0 || high != 0;
    r[0] = !rumble ? 0x0C : improved ? 0x0E : 0x0F;
    if (rumble) {
        r[2] = improved ? high : static_cast<std::uint8_t>(high >> 1);
        r[3] = improved ? low : static_cast<std::uint8_t>(low >> 1);
    }
    std::copy(right.begin(), right.end(), r.begin() + 10);
    std::copy(left.begin(), left.end(), r.begin() + 21);
    r[38] = improved && rumble ? 0x04 : 0x00;
    return r;
}

} // namespace ffb

ForceFeedback::~ForceFeedback() {
    for (Dev& d : devs_) {
        // Must come before closing, because it still writes zero levels through the haptic handle.
        // It also sends to the gamepad last given to apply(), so that handle should still be open
        // here.
        stop(d);
        if (d.haptic != nullptr) {
            SDL_CloseHaptic(d.haptic);
            d.haptic = nullptr;
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        }
    }
}

ForceFeedback::Dev& ForceFeedback::dev(unsigned id) {
    for (Dev& d : devs_) {
        if (d.id == id) return d;
    }
    // Growing devs_ can move the records, so a reference from an earlier call must not be used
    // after a new id is added.
    Dev& d = devs_.emplace_back();
    d.id = id;
    return d;
}

void ForceFeedback::apply(unsigned id, SDL_Gamepad* gamepad, SDL_Joystick* joystick, int brake_axis,
                          int throttle_axis, const ForceFeedbackState& state, double now) {
    Dev& d = dev(id);
    // Read before active is set, as it tells the wheel path below that this is the first frame
    // after a stop. active is set even with force feedback off, because stop() returns at once for
    // an inactive record.
    const bool was_active = d.active;
    d.gamepad = gamepad;
    d.active = true;
    if (!config.enabled) {
        stop(d);
        return;
    }

    if (gamepad != nullptr) {
        if (brake_axis == -1 && throttle_axis == -1) return;
        if (SDL_GetGamepadType(gamepad) == SDL_GAMEPAD_TYPE_PS5) {
            // With both pedals on one trigger the brake wins, as it is tested first.
            auto block_for = [&](int axis) {
                if (brake_axis == axis) return ffb::brake_trigger_effect(config, state);
                if (throttle_axis == axis) return ffb::throttle_trigger_effect(config, state);
                return ffb::trigger_off();
            };
            const ffb::TriggerBlock left = block_for(SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
            const ffb::TriggerBlock right = block_for(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
            if (!d.triggers_sent || left != d.left || right != d.right) {
                send_triggers(d, left, right);
                d.left = left;
                d.right = right;
                d.triggers_sent = true;
            }
        } else if (config.triggers) {
            auto motor_for = [&](int axis) {
                if (brake_axis == axis) return ffb::impulse_brake(state, now);
                if (throttle_axis == axis) return ffb::impulse_throttle(state);
                return 0.0f;
            };
            const float left = motor_for(SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
            const float right = motor_for(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
            const bool running = left > 0.0f || right > 0.0f;
            // The old trigger_motors flag allows one more call after both levels reach 0, which
            // silences the motors. Each call lasts 100 ms, so a level that is no longer renewed
            // dies out by itself.
            if (running || d.trigger_motors) {
                SDL_RumbleGamepadTriggers(gamepad, saturate_cast<Uint16>(left * 65535.0f),
                                          saturate_cast<Uint16>(right * 65535.0f), 100);
                d.trigger_motors = running;
            }
        }
        return;
    }

    if (joystick == nullptr || !config.wheel) return;
    // Without this the pause would count as elapsed time and the first frame would jump to the
    // target; now elapsed is 0 and both indicators start from 0.
    if (!was_active) {
        d.eased_understeer = 0.0f;
        d.eased_load_loss = 0.0f;
        d.wheel_applied_at = now;
    }
    const double elapsed = now - d.wheel_applied_at;
    d.eased_understeer = ffb::eased_indicator(d.eased_understeer, state.understeer_level, elapsed);
    d.eased_load_loss = ffb::eased_indicator(d.eased_load_loss, state.load_loss, elapsed);
    d.wheel_applied_at = now;
    // Only these two indicators are smoothed; torque and impact reach the wheel undelayed.
    ForceFeedbackState eased = state;
    eased.understeer_level = d.eased_understeer;
    eased.load_loss = d.eased_load_loss;
    apply_wheel(d, joystick, eased, now, !was_active);
}

void ForceFeedback::stop(unsigned id) {
    for (Dev& d : devs_) {
        if (d.id == id) stop(d);
    }
}

void ForceFeedback::stop(Dev& d) {
    if (!d.active) return;
    d.active = false;
    if (d.gamepad != nullptr) {
        if (d.triggers_sent) send_triggers(d, ffb::trigger_off(), ffb::trigger_off());
        if (d.trigger_motors) SDL_RumbleGamepadTriggers(d.gamepad, 0, 0, 0);
    }
    d.triggers_sent = false;
    d.trigger_motors = false;
    if (d.haptic != nullptr) {
        // Lies outside the range of both levels, so the zeros below pass the change checks, even
        // the 300-step threshold of the spring.
        d.last_spring = 8388607;
        d.last_constant = 8388607;
        if (d.spring_effect >= 0 || d.constant_effect >= 0) {
            ForceFeedbackState zero;
            zero.triggers_on = true;
            zero.wheel_on = true;
            // A zero state alone would not release the spring, which keeps 15 percent at
            // standstill and ignores the state in "vx3". The setting is therefore zeroed for one
            // call and must be restored after it.
            const float spring = config.spring;
            config.spring = 0.0f;
            // With no joystick nothing new is opened, and passing last_run as the time keeps the
            // effects from being run again.
            apply_wheel(d, nullptr, zero, d.last_run, false);
            config.spring = spring;
        }
    }
}

// Sends nothing to the device. Erasing the record also clears haptic_tried, so the same id may
// open its haptic side again later.
void ForceFeedback::forget(unsigned id) {
    for (Dev& d : devs_) {
        if (d.id != id || d.haptic == nullptr) continue;
        SDL_CloseHaptic(d.haptic);
        d.haptic = nullptr;
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    std::erase_if(devs_, [&](const Dev& d) { return d.id == id; });
}

void ForceFeedback::rumbling(unsigned id, std::uint8_t low, std::uint8_t high) {
    Dev& d = dev(id);
    d.low = low;
    d.high = high;
    d.rumble_tick = ticks();
}

bool ForceFeedback::drives_wheel(unsigned id) const {
    for (const Dev& d : devs_) {
        // An open handle without a created effect does not count, so such a device can still get
        // ordinary rumble.
        if (d.id == id && d.haptic != nullptr && (d.spring_effect >= 0 || d.constant_effect >= 0)) return true;
    }
    return false;
}

// Asks for both forces, while apply_wheel() makes do with either. The handle is opened only for
// the query, and the subsystem call is paired on each path where it succeeded.
bool ForceFeedback::has_wheel_forces(SDL_Joystick* joystick) {
    if (joystick == nullptr || !SDL_InitSubSystem(SDL_INIT_HAPTIC)) return false;
    bool forces = false;
    if (SDL_IsJoystickHaptic(joystick)) {
        if (SDL_Haptic* haptic = SDL_OpenHapticFromJoystick(joystick)) {
            const Uint32 features = SDL_GetHapticFeatures(haptic);
            forces = (features & SDL_HAPTIC_SPRING) != 0 && (features & SDL_HAPTIC_CONSTANT) != 0;
            SDL_CloseHaptic(haptic);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    return forces;
}

void ForceFeedback::send_triggers(Dev& d, const ffb::TriggerBlock& left, const ffb::TriggerBlock& right) {
    if (d.gamepad == nullptr) return;
    const Uint16 vendor = SDL_GetGamepadVendor(d.gamepad);
    const Uint16 product = SDL_GetGamepadProduct(d.gamepad);
    const bool improved = vendor == 0x054C && (product == 0x0DF2 || SDL_GetGamepadFirmwareVersion(d.gamepad) >= 0x0224);
    // Trigger reports include the rumble levels, so levels noted less than 200 ms ago are sent
    // along: noted at tick 1000, they count up to 1199.
    const bool recent = ticks() - d.rumble_tick < 200;
    const std::uint8_t low = recent ? d.low : 0;
    const std::uint8_t high = recent ? d.high : 0;
    const ffb::EffectsReport report = ffb::ds5_trigger_packet(right, left, low, high, improved);
    SDL_SendGamepadEffect(d.gamepad, report.data(), static_cast<int>(report.size()));
}

// Logs one failure per device, then stays quiet until a restart after stop() clears the flag; a
// lasting fault would otherwise fill the log each frame.
void ForceFeedback::check_effect(Dev& d, bool ok, const char* action) {
    if (ok || d.error_logged) return;
    d.error_logged = true;
    log_message(LogLevel::Warn, "Force feedback: could not %s an effect: %s", action, SDL_GetError());
}

void ForceFeedback::apply_wheel(Dev& d, SDL_Joystick* joystick, const ForceFeedbackState& state, double now,
                                bool rerun) {
    if (d.haptic != nullptr) {
        if (rerun) d.error_logged = false;
        // Effects are started again on the first frame after a stop and then every 5 seconds.
        if (rerun || ffb::wheel_rerun_due(now, d.last_run)) {
            for (const int effect : {d.spring_effect, d.constant_effect}) {
                if (effect >= 0) check_effect(d, SDL_RunHapticEffect(d.haptic, effect, 1), "play");
            }
            d.last_run = now;
        }
    } else if (!d.haptic_tried && joystick != nullptr) {
        // Set before anything can fail, so a joystick without usable haptics is tried once and not
        // again each frame.
        d.haptic_tried = true;
        if (!SDL_InitSubSystem(SDL_INIT_HAPTIC)) return;
        if (SDL_IsJoystickHaptic(joystick)) d.haptic = SDL_OpenHapticFromJoystick(joystick);
        if (d.haptic == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
            return;
        }
        const Uint32 features = SDL_GetHapticFeatures(d.haptic);
        const bool spring = (features & SDL_HAPTIC_SPRING) != 0;
        const bool constant = (features & SDL_HAPTIC_CONSTANT) != 0;
        const char* name = SDL_GetHapticName(d.haptic);
        log_message(LogLevel::Info, "Force feedback: %s (spring %s, constant %s)", name ? name : "",
                    spring ? "yes" : "no", constant ? "yes" : "no");
        // The device's own centring would otherwise add to the spring effect.
        if ((features & SDL_HAPTIC_AUTOCENTER) != 0) SDL_SetHapticAutocenter(d.haptic, 0);
        auto create = [&](const SDL_HapticEffect& effect, const char* what) {
            const int id = SDL_CreateHapticEffect(d.haptic, &effect);
            if (id < 0 || !SDL_RunHapticEffect(d.haptic, id, 1)) {
                log_message(LogLevel::Warn, "Force feedback: no %s effect: %s", what, SDL_GetError());
            }
            // An effect that was created but did not start keeps its id, so a later rerun can
            // still start it; a negative id leaves that force unused.
            return id;
        };
        if (spring) d.spring_effect = create(spring_effect(0), "spring");
        if (constant) d.constant_effect = create(constant_effect(0), "constant force");
        d.last_run = now;
    }
    if (d.haptic == nullptr) return;

    const std::int32_t coefficient = ffb::wheel_spring_coefficient(config, state);
    if (d.spring_effect >= 0 && ffb::spring_change_due(d.last_spring, coefficient)) {
        SDL_HapticEffect effect = spring_effect(coefficient);
        check_effect(d, SDL_UpdateHapticEffect(d.haptic, d.spring_effect, &effect), "change");
        d.last_spring = coefficient;
    }
    const std::int32_t level = ffb::wheel_constant_level(config, state);
    // Any change is sent here, without the threshold of the spring.
    if (d.constant_effect >= 0 && level != d.last_constant) {
        SDL_HapticEffect effect = constant_effect(level);
        check_effect(d, SDL_UpdateHapticEffect(d.haptic, d.constant_effect, &effect), "change");
        d.last_constant = level;
    }
}

} // namespace torv
