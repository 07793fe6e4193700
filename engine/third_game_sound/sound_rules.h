#pragma once

// The race's shared sound rules: the gain table by listener view and sound channel, the
// distance gain, stereo placement, road noise, impact strengths, the clash volume, and the
// six looping effects of a wheel with the names of the loop and mood effects. Offsets are in
// the listener's frame (x to the right, z forwards). Pure; any thread may call. A NaN or
// infinite offset places a sound silent; NaN gains and levels count as 0.

#include <array>
#include <cstdint>

namespace torv::race {

enum class SoundView : std::uint8_t { onboard_own = 0, onboard_other = 1, chase_own = 2, chase_other = 3, tv = 4 };

enum class SfxChannel : int {
    engine = 0, variant = 1, turbo = 2, blow_off = 3, whine = 4, clash = 5, rumble = 6, in_car = 7, wind = 8,
    road = 9, rain = 10, skid = 11, spare = 12, off_skid = 13, off_road = 14,
};

inline constexpr int kSoundViews = 5;
inline constexpr int kSfxChannels = 15;
extern const std::array<std::array<float, kSfxChannels>, kSoundViews> kGains;

// 0 for a view or channel outside the table.
float sfx_gain(SoundView view, SfxChannel channel);
// Full up to 32 units, then 1 / distance.
float distance_gain(float x, float z);

struct VoicePlace {
    float left = 0;
    float right = 0;
    int priority = 255; // 0 for the loudest sounds, 255 for the faintest
    float dir_x = 0;
    float dir_z = 1;
};
VoicePlace place_voice(float x, float z, float gain);

struct RoadNoise {
    float volume = 0;
    float pitch = 0.5f;
};
RoadNoise road_noise(float roughness, float speed);

float wall_strength(float force);
float car_strength(float force);
float clash_volume(SoundView view, float strength, float distance);

enum class TyreLoop : int { on_skid = 0, off_skid = 1, off_road = 2, rumble = 3, on_road = 4, rain = 5 };
inline constexpr int kTyreLoops = 6;

// The effect names of the disc's index; empty outside 0 to 5.
const char* tyre_loop_effect(TyreLoop loop);
// Moods 1 to 10; null otherwise.
const char* mood_effect(int mood);

struct LoopLevel {
    float volume = 0;
    float pitch = 1;
};

struct WheelSound {
    int surface = 0;         // 0 to 15
    bool touching = false;   // touched the ground within the last steps
    float skid_level = 0;
    float skid_pitch = 1;
    float speed = 0;         // rolling speed, metres per second
    float roughness = 0;
};

// Indexed by TyreLoop.
std::array<LoopLevel, kTyreLoops> wheel_loops(SoundView view, const WheelSound& wheel, float pitch_scale);

} // namespace torv::race
