#pragma once

// One looping sound effect on the voice mixer: a region of an instrument bank played at the
// region's lowest key, its levels, pitch and priority refreshed each frame. It starts when it
// becomes audible and is released when both levels fall silent. Levels are floats where 1.0
// is the region's own volume (negative inverts the phase), the pitch scale a factor on the
// region's pitch, and a priority below 0 asks for the region's own.
//
// A region out of range binds nothing (every call then does nothing); stale voice ids are
// ignored by the mixer. NaN levels and pitch scales count as 0.
//
// Threads: one caller thread an object; the voice mixer guards itself.

#include "engine/audio/inst_bank.h"
#include "engine/audio/se_index.h"
#include "engine/audio/voice_mixer.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace torv {

class LoopEffect {
public:
    std::shared_ptr<const sound::InstBank> bank;
    std::int32_t region = -1;
    VoiceId voice = 0;

    // Binds the region when it lies in the bank, else -1; forgets the voice without releasing it.
    void set(std::shared_ptr<const sound::InstBank> bank, int region);

    // The region's voice parameters; an empty sample (no voice) for a region out of range.
    static VoiceParams params(const sound::InstBank& bank, int region, std::int16_t left, std::int16_t right,
                              float pitch_scale, int priority, SampleBytes sample);
    // The region's pitch word at a pitch scale, and a channel's level at a float level.
    static std::uint16_t region_pitch(const sound::InstRegion& region, float pitch_scale);
    static std::int16_t region_level(const sound::InstRegion& region, float level);

    void update(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority);
    void follow(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority);
    void restart(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority);
    void stop(VoiceMixer& mixer);
    void send(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority, bool start);

    static VoiceId play_once(VoiceMixer& mixer, const std::shared_ptr<const sound::InstBank>& bank, int region,
                             float left, float right, float pitch_scale, int priority);

    // The first effect named exactly `name`: its bank, and its last region when end is 2,
    // else its first. Outputs untouched and false without a match.
    static bool resolve(const std::vector<sound::SoundEffect>& effects, std::string_view name, int end, int& bank,
                        int& region);
};

} // namespace torv
