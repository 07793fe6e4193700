#pragma once

// SDL virtual joysticks for the input manager's tests: gamepads (optionally with an
// accelerometer), a DualSense by its USB ids, and a wheel-type joystick. Their rumble,
// trigger rumble and effect callbacks record what was sent. SDL runs headless.

#include "engine/input/input_manager.h"
#include "tests/support/log_capture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

struct VirtualLog {
    std::vector<std::pair<Uint16, Uint16>> rumble;   // low, high
    std::vector<std::pair<Uint16, Uint16>> triggers; // left, right
    std::vector<std::vector<std::uint8_t>> effects;
};

inline bool SDLCALL record_rumble(void* user, Uint16 low, Uint16 high) {
    static_cast<VirtualLog*>(user)->rumble.emplace_back(low, high);
    return true;
}

inline bool SDLCALL record_triggers(void* user, Uint16 left, Uint16 right) {
    static_cast<VirtualLog*>(user)->triggers.emplace_back(left, right);
    return true;
}

inline bool SDLCALL record_effect(void* user, const void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    static_cast<VirtualLog*>(user)->effects.emplace_back(bytes, bytes + size);
    return true;
}

// One attached virtual device with the test's own handle for setting its controls.
struct VirtualDevice {
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;
    std::unique_ptr<VirtualLog> log = std::make_unique<VirtualLog>();

    void axis(int axis, Sint16 value) const { SDL_SetJoystickVirtualAxis(joystick, axis, value); }
    void button(int button, bool down) const { SDL_SetJoystickVirtualButton(joystick, button, down); }
    void hat(int hat, Uint8 value) const { SDL_SetJoystickVirtualHat(joystick, hat, value); }
    void accel(float x, float y, float z) const {
        const float data[3] = {x, y, z};
        SDL_SendJoystickVirtualSensorData(joystick, SDL_SENSOR_ACCEL, SDL_GetTicksNS(), data, 3);
    }
};

struct VirtualOptions {
    const char* name = "Test Pad";
    Uint16 type = SDL_JOYSTICK_TYPE_GAMEPAD;
    Uint16 vendor = 0;
    Uint16 product = 0;
    Uint16 axes = 6;
    Uint16 buttons = 15;
    Uint16 hats = 0;
    bool accelerometer = false;
};

inline VirtualDevice attach_virtual(const VirtualOptions& o) {
    VirtualDevice d;
    static const SDL_VirtualJoystickSensorDesc kAccel{SDL_SENSOR_ACCEL, 100.0f};
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = o.type;
    desc.vendor_id = o.vendor;
    desc.product_id = o.product;
    desc.naxes = o.axes;
    desc.nbuttons = o.buttons;
    desc.nhats = o.hats;
    desc.name = o.name;
    if (o.accelerometer) {
        desc.nsensors = 1;
        desc.sensors = &kAccel;
    }
    desc.userdata = d.log.get();
    desc.Rumble = record_rumble;
    desc.RumbleTriggers = record_triggers;
    desc.SendEffect = record_effect;
    d.id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(d.id, 0u) << SDL_GetError();
    d.joystick = SDL_OpenJoystick(d.id);
    EXPECT_NE(d.joystick, nullptr) << SDL_GetError();
    // Every axis reports its rest value once, so that SDL knows each axis's initial state.
    if (o.axes > 0 && o.type != SDL_JOYSTICK_TYPE_GAMEPAD) d.axis(0, 0);
    SDL_UpdateJoysticks();
    return d;
}

inline VirtualOptions gamepad(const char* name) {
    VirtualOptions o;
    o.name = name;
    o.vendor = 0x045E; // an Xbox 360 pad
    o.product = 0x028E;
    return o;
}

inline VirtualOptions dualsense_pad(const char* name = "Test DualSense") {
    VirtualOptions o;
    o.name = name;
    o.vendor = 0x054C;
    o.product = 0x0CE6;
    return o;
}

inline VirtualOptions wheel(const char* name = "Test Wheel") {
    VirtualOptions o;
    o.name = name;
    o.type = SDL_JOYSTICK_TYPE_WHEEL;
    o.axes = 3;
    o.buttons = 12;
    o.hats = 1;
    return o;
}

// Hands every pending SDL event to the manager.
inline void pump(torv::InputManager& input) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input.handle_event(e);
}

// Any integer as the scancode, also beyond SDL's range as a hostile event may carry.
inline SDL_Event key_event(int code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    std::memcpy(&e.key.scancode, &code, sizeof code);
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

// SDL with gamepads, sensors and the offscreen video driver for every test; log lines
// collected.
class SdlInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
        log_.emplace();
    }

    void TearDown() override {
        log_.reset();
        for (VirtualDevice& d : devices_) {
            if (d.joystick != nullptr) SDL_CloseJoystick(d.joystick);
            SDL_DetachVirtualJoystick(d.id);
        }
        devices_.clear();
        SDL_Quit();
    }

    VirtualDevice& attach(const VirtualOptions& o) { return devices_.emplace_back(attach_virtual(o)); }

    void detach(VirtualDevice& d) {
        SDL_CloseJoystick(d.joystick);
        d.joystick = nullptr;
        SDL_DetachVirtualJoystick(d.id);
    }

    bool logged_line(const std::string& text) { return log_ && log_->has(text); }

private:
    std::optional<LogCapture> log_;
    std::deque<VirtualDevice> devices_;
};

} // namespace kelv::test
