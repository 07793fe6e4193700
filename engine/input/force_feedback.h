#pragma once

// Force feedback of all devices: adaptive-trigger effects on DualSense pads, trigger motors
// on pads with impulse triggers, and spring and constant-force effects on haptic wheels.
// Main thread only, called from the input manager's frame step.

#include "engine/base/ini.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_joystick.h>

#include <SDL3/SDL_timer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torv {

// The "ffb" section of the settings.
struct ForceFeedbackConfig {
    bool enabled = true;
    bool triggers = true;
    bool wheel = true;
    bool invert = false;
    float strength = 1.0f;      // 0..2
    float spring = 0.6f;        // 0..1
    float trigger_force = 0.6f; // 0..1
    float steering = 1.0f;      // 0..1
    float understeer = 0.5f;    // 0..1
    std::string wheel_mode = "auto"; // "auto", "vx3" or "modern"

    static ForceFeedbackConfig load(const IniDocument& doc);
    void save(IniDocument& doc) const;
};

// What the game wants felt for one player in one frame.
struct ForceFeedbackState {
    float speed = 0.0f;            // km/h
    float brake_input = 0.0f;      // carried along, not read here
    float brake_slip = 0.0f;       // 0..1
    float torque = 0.0f;           // -1..1
    float impact = 0.0f;           // 0..1
    float wheel_spin = 0.0f;       // 0..1
    float understeer_level = 0.0f; // 0..1
    float load_loss = 0.0f;        // 0..1
    bool triggers_on = false;
    bool wheel_on = false;
};

namespace ffb {

// One DualSense trigger effect: mode byte and parameters.
using TriggerBlock = std::array<std::uint8_t, 11>;
using EffectsReport = std::array<std::uint8_t, 47>;

TriggerBlock trigger_off();
// Start and force 0..1; off when the force is not above 0.
TriggerBlock trigger_resistance(float start, float force);
// Start and amplitude 0..1, frequency in Hz up to 255; off when either is not above 0.
TriggerBlock trigger_vibration(float start, float frequency, float amplitude);
TriggerBlock brake_trigger_effect(const ForceFeedbackConfig& config, const ForceFeedbackState& state);
TriggerBlock throttle_trigger_effect(const ForceFeedbackConfig& config, const ForceFeedbackState& state);
// Trigger motor levels 0..1; the brake pulses at 10 Hz.
float impulse_brake(const ForceFeedbackState& state, double now);
float impulse_throttle(const ForceFeedbackState& state);
// 0..32767.
std::int32_t wheel_spring_coefficient(const ForceFeedbackConfig& config, const ForceFeedbackState& state);
// -32767..32767.
std::int32_t wheel_constant_level(const ForceFeedbackConfig& config, const ForceFeedbackState& state);
float eased_indicator(float previous, float target, double elapsed);
bool wheel_rerun_due(double now, double last_run);
// Small spring changes are not worth a device update.
bool spring_change_due(std::int32_t last_sent, std::int32_t next);
EffectsReport ds5_trigger_packet(const TriggerBlock& right, const TriggerBlock& left, std::uint8_t low,
                                 std::uint8_t high, bool improved);

} // namespace ffb

class ForceFeedback {
public:
    ForceFeedbackConfig config;
    // Milliseconds for the rumble windows; SDL's tick count unless a test sets another clock.
    std::function<std::uint64_t()> ticks = [] { return static_cast<std::uint64_t>(SDL_GetTicks()); };

    ForceFeedback() = default;
    ForceFeedback(const ForceFeedback&) = delete;
    ForceFeedback& operator=(const ForceFeedback&) = delete;
    ~ForceFeedback();

    // One device's frame. The axes are the gamepad trigger axes (4, 5, or -1 for none)
    // that carry the brake and the accelerator.
    void apply(unsigned id, SDL_Gamepad* gamepad, SDL_Joystick* joystick, int brake_axis, int throttle_axis,
               const ForceFeedbackState& state, double now);
    void stop(unsigned id);
    // The device is gone: its haptic handle closes and its state is dropped.
    void forget(unsigned id);
    // The ordinary rumble levels just sent to the device.
    void rumbling(unsigned id, std::uint8_t low, std::uint8_t high);
    // Its wheel effects own the device, so no ordinary rumble goes to it.
    bool drives_wheel(unsigned id) const;

    static bool has_wheel_forces(SDL_Joystick* joystick);

private:
    struct Dev {
        unsigned id = 0;
        SDL_Gamepad* gamepad = nullptr;
        bool active = false;
        bool triggers_sent = false;
        ffb::TriggerBlock left{};
        ffb::TriggerBlock right{};
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        std::uint64_t rumble_tick = 0;
        bool trigger_motors = false;
        SDL_Haptic* haptic = nullptr;
        bool haptic_tried = false;
        float eased_understeer = 0.0f;
        float eased_load_loss = 0.0f;
        double wheel_applied_at = 0.0;
        double last_run = 0.0;
        bool error_logged = false;
        int spring_effect = -1;
        int constant_effect = -1;
        std::int32_t last_spring = -1;
        std::int32_t last_constant = 2147483647;
    };

    std::vector<Dev> devs_;

    Dev& dev(unsigned id);
    void stop(Dev& d);
    void send_triggers(Dev& d, const ffb::TriggerBlock& left, const ffb::TriggerBlock& right);
    void apply_wheel(Dev& d, SDL_Joystick* joystick, const ForceFeedbackState& state, double now, bool rerun);
    void check_effect(Dev& d, bool ok, const char* action);
};

} // namespace torv
