#pragma once

// The race's named effect bank: "sound/se.inf" (the effect index) and the four effect banks
// it names, played on the voice mixer as one-shots and as held sounds. An effect sounds all
// its regions, first to last, at once. volume is a factor on the regions' own volumes (0 to
// 4), pitch a factor on their pitch, pan a shift of their pan from -1 (63 steps left) to +1.
//
// Loading logs WARN "Race sfx: <path>: <error>" for a broken bank (it stays empty),
// "Race sfx: se.inf: <error>" for a broken index (nothing registers), and INFO "Race sfx: <n>
// named effects". A missing bank is silent; an effect is registered only when its bank and
// last region exist, so a voice never reads outside a bank. Of two entries with one name the
// first holds.
//
// Threads: one caller thread; the voice mixer guards itself, and voices may end on the audio
// thread at any time, so liveness is asked of the mixer.

#include "engine/audio/inst_bank.h"
#include "engine/audio/se_index.h"
#include "engine/audio/voice_mixer.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
}

namespace torv::race {

class RaceSfx {
public:
    static constexpr int kBanks = 4;

    struct Effect {
        int bank = 0;
        int first = 0;
        int last = 0;
    };
    struct Held {
        std::vector<VoiceId> voices;
        std::string effect;
    };

    std::vector<std::shared_ptr<const sound::InstBank>> banks;
    std::map<std::string, Effect, std::less<>> effects;
    std::vector<sound::SoundEffect> index;
    std::map<std::string, Held, std::less<>> held;
    std::vector<VoiceId> shots;

    // True when at least one named effect can sound.
    bool load(const Vfs& vfs);

    std::vector<VoiceId> key_on(VoiceMixer& mixer, const Effect& effect, float volume, float pitch, float pan) const;
    void set(VoiceMixer& mixer, const Effect& effect, const std::vector<VoiceId>& voices, float volume, float pitch,
             float pan) const;
    void play(VoiceMixer& mixer, std::string_view name, float volume, float pitch, float pan);
    // Keeps `name` sounding under `key`; called every step while wanted. A changed name or a
    // voice that ended restarts the whole effect; a volume of 0.01 or less releases it.
    void hold(VoiceMixer& mixer, std::string_view key, std::string_view name, float volume, float pitch, float pan);
    void stop_all(VoiceMixer& mixer);

private:
    const Effect* find(std::string_view name) const;
};

} // namespace torv::race
