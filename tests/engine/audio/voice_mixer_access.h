#pragma once

// Reaches the voice mixer's block steps and private state, so that tests can make control
// calls at a chosen point while a block renders.

#include "engine/audio/voice_mixer.h"

namespace torv {

struct VoiceMixerTestAccess {
    static VoiceMixer::BlockParams begin_block(VoiceMixer& m) { return m.begin_block(); }
    static void render(VoiceMixer& m, std::int16_t* out, std::size_t frames, const VoiceMixer::BlockParams& p) {
        m.render(out, frames, p);
    }
    static void end_block(VoiceMixer& m) { m.end_block(); }
    static const SpuReverb& reverb(VoiceMixer& m) { return m.reverb_; }
    static std::uint32_t tick_countdown(VoiceMixer& m) { return m.tick_countdown_; }
    static std::uint32_t tick_period(VoiceMixer& m) {
        std::lock_guard lock(m.hook_mutex_);
        return m.tick_period_;
    }
    static float master_volume(VoiceMixer& m) { return m.master_volume_; }
    static const VoiceMixer::Voice& voice(VoiceMixer& m, int index) { return m.voices_[static_cast<std::size_t>(index)]; }
};

} // namespace torv
