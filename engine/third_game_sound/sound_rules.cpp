/*
 * Works out how loud, how high and how far to one side the race's sounds play, from the view, the
 * surface, speeds, forces and distances. The functions keep no state between calls and share one
 * constant table, kGains, read through sfx_gain. wheel_loops joins the parts for one wheel:
 * surface_loop picks the loop and its gain column, and road_noise adds the rolling sound. The
 * numeric inputs are screened for NaN, so a bad value mostly ends as silence or a zero factor.
 */
#include "engine/third_game_sound/sound_rules.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace torv::race {
namespace {

float nan0(float v) { return std::isnan(v) ? 0.0f : v; }

struct SurfaceLoop {
    int loop;             // -1 for none
    SfxChannel channel;
};

// Surfaces not listed give -1, and wheel_loops then leaves the skid part out.
SurfaceLoop surface_loop(int surface) {
    switch (surface) {
    case 0: case 7: case 8: case 9: return {static_cast<int>(TyreLoop::on_skid), SfxChannel::skid};
    case 1: case 13: return {static_cast<int>(TyreLoop::rumble), SfxChannel::rumble};
    case 2: case 3: case 4: return {static_cast<int>(TyreLoop::off_skid), SfxChannel::off_skid};
    case 5: return {static_cast<int>(TyreLoop::off_road), SfxChannel::off_road};
    case 6: case 12: case 14: return {static_cast<int>(TyreLoop::rain), SfxChannel::rain};
    default: return {-1, SfxChannel::spare};
    }
}

// These are the same four surfaces that surface_loop gives on_skid, so one wheel can drive a skid
// loop and the road loop together.
bool road_surface(int surface) { return surface == 0 || surface == 7 || surface == 8 || surface == 9; }

} // namespace

// Rows follow the values of SoundView and columns those of SfxChannel, so a change of order in
// either enum must be made here too. A 0 mutes the channel in that view.
const std::array<std::array<float, kSfxChannels>, kSoundViews> kGains = {{
    {3.0f, 2.5f, 0.5f, 0.2f, 0.8f, 0.3f, 1.4f, 0.6f, 0.0f, 0.9f, 0.9f, 0.6f, 1.0f, 0.8f, 1.4f},
    {0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.3f, 0.2f, 0.0f, 0.3f, 0.3f, 0.6f, 0.3f, 1.0f, 0.6f, 1.0f},
    {1.0f, 3.0f, 0.0f, 0.0f, 0.3f, 0.5f, 1.0f, 0.0f, 1.4f, 0.6f, 0.9f, 0.6f, 1.2f, 0.6f, 1.0f},
    {0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.3f, 0.3f, 0.6f, 0.3f, 0.6f, 0.6f, 1.0f},
    {0.5f, 3.3f, 0.0f, 0.0f, 0.2f, 0.5f, 0.2f, 0.0f, 0.8f, 0.9f, 1.0f, 0.5f, 1.0f, 0.3f, 1.0f},
}};

float sfx_gain(SoundView view, SfxChannel channel) {
    const int v = static_cast<int>(view);
    const int c = static_cast<int>(channel);
    if (v < 0 || v >= kSoundViews || c < 0 || c >= kSfxChannels) return 0;
    return kGains[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
}

float distance_gain(float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return 0;
    // Full gain up to a distance of 32, then falling with distance: 64 gives 0.5. The floor of
    // 0.25 only avoids a division by zero.
    return std::min(1.0f, 32.0f / std::max(std::hypot(x, z), 0.25f));
}

VoicePlace place_voice(float x, float z, float gain) {
    if (!std::isfinite(x) || !std::isfinite(z)) return {};
    gain = nan0(gain);
    float d = std::sqrt(x * x + z * z);
    // Very close to the listener z is moved back, so a voice at the origin lands at z -0.25 with a
    // clear direction and a centred pan.
    if (d < 0.25f) {
        z = z - 0.25f + d;
        d = std::sqrt(x * x + z * z);
    }
    // The move above can itself end at zero: x 0 and z 0.125 give z 0, and the division below
    // needs a positive d.
    d = std::max(d, 0.000001f);
    VoicePlace out;
    out.dir_x = x / d;
    out.dir_z = z / d;
    const float g = std::min(32.0f / d, 1.0f) * gain;
    // The angle runs from 0 (left) over pi/4 (centre) to pi/2 (right), so the squares of left and
    // right add up to g squared.
    const float angle = std::clamp((x / d + 1.0f) * 0.7853982f, 0.0f, 1.5707964f);
    out.left = g * std::cos(angle);
    out.right = g * std::sin(angle);
    const float a = std::fabs(g);
    // Louder voices get lower numbers: 0 from a gain of 1 upwards, 255 for silence.
    out.priority = a >= 1 ? 0 : std::min(255, saturate_cast<int>((1 - a) * 255.0f));
    return out;
}

RoadNoise road_noise(float roughness, float speed) {
    const float s = std::fabs(nan0(speed));
    roughness = nan0(roughness);
    float r = 0;
    if (roughness < 0.135f)
        r = 0.5f;
    else if (roughness > 0.355f)
        r = 1.0f;
    else
        r = 0.5f + (roughness - 0.135f) * 0.5f / 0.22f;
    RoadNoise out;
    if (s < 8.333333f)
        out.pitch = 0.5f;
    else if (s > 41.666668f)
        out.pitch = 1.0f;
    else
        out.pitch = 0.5f + (s - 8.333333f) * 0.5f / 33.333336f;
    const float q = s / 100.0f;
    out.volume = std::min(0.3f, q * q * 2.55f * r);
    return out;
}

// A force of 25000 gives 0.5; below 10000 the result drops straight to 0, so light touches stay
// silent.
float wall_strength(float force) {
    const float s = std::min(1.0f, std::fabs(nan0(force)) / 50000.0f);
    return s < 0.2f ? 0.0f : s;
}

// The same curve as wall_strength on a smaller scale: full at 7500, silent below 1500.
float car_strength(float force) {
    const float s = std::min(1.0f, std::fabs(nan0(force)) / 7500.0f);
    return s < 0.2f ? 0.0f : s;
}

float clash_volume(SoundView view, float strength, float distance) {
    if (std::isnan(distance)) return 0;
    const float v = sfx_gain(view, SfxChannel::clash) * nan0(strength) * 0.6f * 32.0f / std::max(distance, 0.25f);
    // An infinite strength times a zero gain is NaN, which is caught here.
    return std::isnan(v) ? 0.0f : std::min(1.0f, v);
}

const char* tyre_loop_effect(TyreLoop loop) {
    switch (loop) {
    case TyreLoop::on_skid: return "on_skill";
    case TyreLoop::off_skid: return "off_skill";
    case TyreLoop::off_road: return "off_roadnoiz";
    case TyreLoop::rumble: return "rumble";
    case TyreLoop::on_road: return "on_road";
    case TyreLoop::rain: return "rain_noiz";
    }
    return "";
}

// Moods count from 1, so mood 1 reads names[0]; callers must expect null outside 1 to 10.
const char* mood_effect(int mood) {
    static const char* const names[10] = {"pod_wink",  "pod_genki",    "pod_kyoro", "pod_okoru", "pod_odoroku",
                                          "pod_iya",   "pod_sabishii", "pod_kowai1", "pod_naku", "pod_nemui"};
    if (mood < 1 || mood > 10) return nullptr;
    return names[mood - 1];
}

std::array<LoopLevel, kTyreLoops> wheel_loops(SoundView view, const WheelSound& wheel, float pitch_scale) {
    std::array<LoopLevel, kTyreLoops> out{};
    pitch_scale = nan0(pitch_scale);
    const SurfaceLoop loop = surface_loop(wheel.surface);
    if (loop.loop >= 0) {
        LoopLevel& l = out[static_cast<std::size_t>(loop.loop)];
        l.volume = sfx_gain(view, loop.channel) * nan0(wheel.skid_level);
        l.pitch = nan0(wheel.skid_pitch) * pitch_scale;
    }
    if (wheel.surface == 5) return out;
    // Only the road loop asks for contact; the skid loop above depends on skid_level alone.
    if (wheel.touching && road_surface(wheel.surface)) {
        const RoadNoise road = road_noise(wheel.roughness, wheel.speed);
        LoopLevel& l = out[static_cast<std::size_t>(TyreLoop::on_road)];
        l.volume = road.volume * sfx_gain(view, SfxChannel::road);
        l.pitch = road.pitch * pitch_scale;
    }
    return out;
}

} // namespace torv::race
