#pragma once

// Level rules of the extra car sounds: wind noise, the in-car rumble, gear whine and a small
// turbo model. Speeds are in metres per second, spins in radians per second; float levels
// count 1.0 as full. Pure; any thread may call.

#include <cstdint>

namespace torv::car_sound {

struct Wind {
    int rate = 2500; // the pseudo engine speed of the wind bank
    float level = 0;
};
Wind wind(float speed, float damping, float gain);

struct InCar {
    float level = 0;
    float pitch = 0.9f;
};
InCar in_car(float speed, float damping, float gain);

struct Whine {
    float level = 0;
    float pitch = 1;
};
Whine whine(bool on, int active, float load, float factor, float load_scale, float spin);

struct Turbo {
    std::uint8_t level = 0;   // 0 to 127
    std::uint16_t pitch = 0;
    bool released = false;    // a blow-off was taken; the throttle has not come back above 0.9
    float charge = 0;         // blow-off strength collected this step
    float blow_off = 0;       // waiting for the car sounds, which read and clear it

    // second_boost is not read.
    void step(bool fitted, float throttle, float boost, float second_boost, float spin, int pitch_a, int pitch_b);
    void tick();
};

} // namespace torv::car_sound
