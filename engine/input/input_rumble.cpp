// Rumble routing, force-feedback hand-off, the phone vibration and background reading.

#include "engine/input/input_manager.h"

#include "engine/base/saturate.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

namespace torv {

namespace {

// SDL reads this hint to decide whether joystick events still arrive while the application has no
// focus.
constexpr const char* kBackgroundHint = "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS";

// The product is capped at 255 before the cast: 100 gives 175, while 146 (255.5) and above give
// full strength.
std::uint8_t dualsense_small(std::uint8_t small) {
    return saturate_cast<std::uint8_t>(std::min(static_cast<float>(small) * 1.75f, 255.0f));
}

// A null joystick, or one without the property, counts as not having the capability.
bool has_capability(SDL_Joystick* joystick, const char* name) {
    return joystick != nullptr && SDL_GetBooleanProperty(SDL_GetJoystickProperties(joystick), name, false);
}

} // namespace

bool vx3_rumble(std::string_view mode) { return mode == "vx3"; }

// Small 100 and large 2 give 175 | 512 = 687.
std::uint16_t dualsense_rumble(PadRumble rumble) {
    return static_cast<std::uint16_t>(dualsense_small(rumble.small) | (rumble.large << 8));
}

// The two motors are reduced to one strength from 0 to 1, the stronger one winning: small 0 and
// large 51 give 0.2.
float phone_vibration_strength(PadRumble rumble) {
    return static_cast<float>(std::max(rumble.small, rumble.large)) / 255.0f;
}

bool use_phone_vibrator(bool on, int player, bool device_can_rumble) {
    return player == 0 && on && !device_can_rumble;
}

// The request is stored before any device is looked up, so resend_rumble can repeat it later even
// if no device takes it now.
void InputManager::set_rumble(int player, PadRumble rumble) {
    Player& p = player_ref(player);
    p.rumble = rumble;
    const Device* d = find_device(p.device);
    const bool can_rumble = d != nullptr && has_capability(d->joystick, SDL_PROP_JOYSTICK_CAP_RUMBLE_BOOLEAN);
    if (index(player) == 0) {
        if (use_phone_vibrator(phone_vibration_, 0, can_rumble)) {
            vibrate_phone(phone_vibration_strength(rumble));
        } else {
            // The phone no longer carries this rumble, so an effect still running on it is ended.
            // The zero strength marks it as idle.
            if (phone_haptic_ != nullptr && phone_strength_ > 0.0f) SDL_StopHapticRumble(phone_haptic_);
            phone_strength_ = 0.0f;
        }
    }
    if (d == nullptr) return;
    const std::uint8_t small = d->dualsense ? dualsense_small(rumble.small) : rumble.small;
    // A factor of 257 spreads 0..255 evenly over SDL's 16-bit range, as 255 * 257 = 65535. The
    // large motor is SDL's low-frequency one.
    const auto low = static_cast<Uint16>(rumble.large * 257);
    const auto high = static_cast<Uint16>(small * 257);
    if (d->gamepad != nullptr) {
        const bool ok = SDL_RumbleGamepad(d->gamepad, low, high, 250);
        // feedback_ is told the motor strengths really running on the pad, which is zero for both
        // when SDL refuses the command.
        if (ok) feedback_.rumbling(d->id, rumble.large, small);
        else feedback_.rumbling(d->id, 0, 0);
    } else if (!feedback_.drives_wheel(d->id)) {
        SDL_RumbleJoystick(d->joystick, low, high, 250);
    }
}

void InputManager::resend_rumble() {
    for (const Device& d : devices_) {
        if (d.wheel || d.quest || feedback_.drives_wheel(d.id)) continue;
        if (has_capability(d.joystick, SDL_PROP_JOYSTICK_CAP_RUMBLE_BOOLEAN)) {
            // SDL does not write to a device again when the strengths equal the last ones. This
            // barely nonzero command differs from them, so the one that follows reaches the
            // hardware.
            SDL_RumbleJoystick(d.joystick, 1, 0, 100);
            if (d.id == players_[0].device) set_rumble(0, players_[0].rumble);
            else if (d.id == players_[1].device) set_rumble(1, players_[1].rumble);
            else SDL_RumbleJoystick(d.joystick, 0, 0, 0);
        }
        if (has_capability(d.joystick, SDL_PROP_JOYSTICK_CAP_TRIGGER_RUMBLE_BOOLEAN)) {
            SDL_RumbleJoystickTriggers(d.joystick, 1, 0, 100);
            SDL_RumbleJoystickTriggers(d.joystick, 0, 0, 0);
        }
    }
}

void InputManager::window_focus_gained() {
    resend_rumble();
    const std::uint64_t at = feedback_.ticks() + 100;
    // Zero means that no resend is pending, so the stored time must never be 0.
    rumble_resend_at_ = at < 2 ? 1 : at;
}

// Nothing is sent here. frame_feedback passes the state on for as long as its age stays below
// 0.25.
void InputManager::set_force_feedback(int player, const ForceFeedbackState& state) {
    Player& p = player_ref(player);
    p.feedback = state;
    p.feedback_age = 0.0;
}

// Returns the SDL gamepad axis of the trigger bound to `button`, 4 for left or 5 for right, taking
// the first match, or -1. Sources tagged with a device are skipped, since the result is applied to
// the player's own pad.
int InputManager::pedal_trigger(int player, PadButton button) const {
    for (const Binding& b : race_profile(player).bindings) {
        if (b.target.kind != PadTarget::Kind::button || b.target.button != button) continue;
        if (b.source.kind != InputSource::Kind::pad_axis || !b.source.device.empty()) continue;
        if (b.source.code == 4 || b.source.code == 5) return b.source.code;
    }
    return -1;
}

void InputManager::set_phone_vibration(bool on) {
    if (!on) {
        if (phone_haptic_ != nullptr && phone_strength_ > 0.0f) SDL_StopHapticRumble(phone_haptic_);
        phone_strength_ = 0.0f;
    }
    phone_vibration_ = on;
}

void InputManager::vibrate_phone(float strength) {
    // Written as a negated comparison so that NaN also stops the vibration.
    if (!(strength > 0.0f)) {
        if (phone_haptic_ != nullptr && phone_strength_ > 0.0f) SDL_StopHapticRumble(phone_haptic_);
        phone_strength_ = 0.0f;
        return;
    }
    if (phone_haptic_ == nullptr) return;
    // An effect lasts 300 ms, so a steady strength is replayed only after more than 0.2 on clock_.
    // Within that time 0.5 to 0.55 is not sent, but 0.5 to 0.65 is.
    if (std::fabs(strength - phone_strength_) > 0.1f || clock_ - phone_played_at_ > 0.2) {
        SDL_PlayHapticRumble(phone_haptic_, strength, 300);
        phone_strength_ = strength;
        phone_played_at_ = clock_;
    }
}

void InputManager::set_background(bool on) {
    background_ = on;
    apply_background();
}

// Kept apart from background_, so ending a hold leaves the user's setting as it was.
void InputManager::hold_background(bool on) {
    background_hold_ = on;
    apply_background();
}

void InputManager::apply_background() {
    // Either flag is enough. With neither, the hint goes back to its environment value or SDL's
    // default instead of being forced off.
    if (background_ || background_hold_) SDL_SetHint(kBackgroundHint, "1");
    else SDL_ResetHint(kBackgroundHint);
}

void InputManager::frame_feedback(double dt) {
    if (rumble_resend_at_ != 0 && feedback_.ticks() >= rumble_resend_at_) {
        rumble_resend_at_ = 0;
        resend_rumble();
    }
    for (int i = 0; i < 2; ++i) {
        Player& p = players_[static_cast<std::size_t>(i)];
        const Device* wheel = tagged_steering(p);
        const Device* own = find_device(p.device);
        // A state that is no longer renewed expires, and the devices are stopped rather than left
        // holding the last force.
        const bool fresh = p.feedback_age < 0.25;
        if (own != nullptr && own != wheel) {
            if (fresh) {
                feedback_.apply(own->id, own->gamepad, own->joystick, pedal_trigger(i, PadButton::Square),
                                pedal_trigger(i, PadButton::Cross), p.feedback, clock_);
            } else {
                feedback_.stop(own->id);
            }
        }
        if (wheel != nullptr && wheel != own) {
            // A separate steering device has no pedal triggers to drive, hence -1 for both.
            if (fresh) feedback_.apply(wheel->id, wheel->gamepad, wheel->joystick, -1, -1, p.feedback, clock_);
            else feedback_.stop(wheel->id);
        }
        // Ageing comes after the test, so a newly set state is applied at least once even when dt
        // exceeds 0.25.
        p.feedback_age += dt;
    }
}

} // namespace torv
