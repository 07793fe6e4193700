/*
 * Turns named effects into groups of mixer voices, one for each region of the effect. load must
 * come first, since it fills the banks and the name table that play and hold search. Both start
 * voices through key_on; play files the ids under shots, while hold keeps them under a key and on
 * later calls uses set to adjust the voices already sounding. key_on and set both take their
 * levels from region_voice, so a held sound is scaled as a new one is.
 */
#include "engine/third_game_sound/race_sfx.h"

#include "engine/audio/seq_events.h"
#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace torv::race {
namespace {

struct RegionVoice {
    std::uint16_t pitch = 1;
    std::int16_t left = 0;
    std::int16_t right = 0;
};

// NaN has to go before the clamp in region_voice, because std::clamp would hand it on.
float audible(float volume) { return std::isnan(volume) ? 0.0f : volume; }

RegionVoice region_voice(const sound::InstRegion& r, float volume, float pitch, float pan) {
    volume = std::clamp(audible(volume), 0.0f, 4.0f);
    // The shift is bounded before it is added, so a huge pan cannot overflow the sum. With r.pan
    // 100 and pan 1 the sum 163 is held at 127.
    const int shift = std::clamp(saturate_cast<int>(pan * 63.0f), -127, 127);
    const int p = std::clamp(r.pan + shift, 0, 127);
    int gl = 0, gr = 0;
    sound::pan_gains(p, gl, gr);
    RegionVoice out;
    // A NaN pitch becomes 0 here and 1 through the clamp below, so the word is never 0.
    const float word = static_cast<float>(sound::note_to_pitch(r.key_low * 256, r.root)) * (std::isnan(pitch) ? 0.0f : pitch);
    out.pitch = saturate_cast<std::uint16_t>(std::clamp(word, 1.0f, 16383.0f));
    // The integer product is shifted down before the float factor applies. With gl 16384, r.volume
    // 12288 and volume 4 it goes from 12288 to 49152, and the clamp below holds it at 16383, which
    // fits the 16-bit field.
    const int left = saturate_cast<int>(volume * static_cast<float>((gl * r.volume) >> 14));
    const int right = saturate_cast<int>(volume * static_cast<float>((gr * r.volume) >> 14));
    out.left = static_cast<std::int16_t>(std::clamp(left, -0x4000, 0x3fff));
    out.right = static_cast<std::int16_t>(std::clamp(right, -0x4000, 0x3fff));
    return out;
}

// The negated comparison makes NaN count as quiet too.
bool quiet(float volume) { return !(volume > 0.01f); }

} // namespace

bool RaceSfx::load(const Vfs& vfs) {
    banks.clear();
    effects.clear();
    index.clear();
    for (std::uint8_t n = 0; n < kBanks; ++n) {
        const char* path = sound::se_bank_path(n);
        std::shared_ptr<const sound::InstBank> bank;
        try {
            const auto bytes = vfs.read(path);
            if (bytes) bank = std::make_shared<const sound::InstBank>(sound::InstBank::parse(*bytes));
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Race sfx: %s: %s", path, e.what());
        }
        // A bank that failed is still pushed, as null, so that a position in banks stays equal to
        // the bank number.
        banks.push_back(std::move(bank));
    }
    try {
        const auto bytes = vfs.read("sound/se.inf");
        if (bytes) index = sound::parse_se_index(*bytes);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Race sfx: se.inf: %s", e.what());
        index.clear();
    }
    for (const sound::SoundEffect& e : index) {
        if (e.bank >= kBanks) continue;
        const auto& bank = banks[e.bank];
        if (!bank || e.last >= bank->regions.size()) continue;
        // Unusable entries were passed over above, so a later entry can take a name whose earlier
        // entry had no bank.
        effects.try_emplace(e.name, Effect{e.bank, e.first, e.last});
    }
    log_message(LogLevel::Info, "Race sfx: %zu named effects", effects.size());
    return !effects.empty();
}

// The pointer leads into the effects map and holds until load clears it.
const RaceSfx::Effect* RaceSfx::find(std::string_view name) const {
    auto found = effects.find(name);
    return found == effects.end() ? nullptr : &found->second;
}

std::vector<VoiceId> RaceSfx::key_on(VoiceMixer& mixer, const Effect& effect, float volume, float pitch,
                                     float pan) const {
    std::vector<VoiceId> out;
    if (effect.first > effect.last || effect.bank < 0 || effect.bank >= static_cast<int>(banks.size())) return out;
    const auto& bank = banks[static_cast<std::size_t>(effect.bank)];
    if (!bank || effect.first < 0 || static_cast<std::size_t>(effect.last) >= bank->regions.size()) return out;
    for (int i = effect.first; i <= effect.last; ++i) {
        const sound::InstRegion& r = bank->regions[static_cast<std::size_t>(i)];
        const RegionVoice v = region_voice(r, volume, pitch, pan);
        VoiceParams params;
        params.sample = bank->sample_data;
        params.start = r.sample_offset;
        params.pitch = v.pitch;
        params.volume_left = v.left;
        params.volume_right = v.right;
        params.adsr1 = r.adsr1;
        params.adsr2 = r.adsr2;
        params.reverb = (r.flags & 1) != 0;
        params.priority = r.priority;
        params.bus = VoiceBus::effects;
        const VoiceId id = mixer.key_on(params);
        // An id of 0 is left out. If no voice starts, hold finds its list empty and tries again on
        // its next call.
        if (id != 0) out.push_back(id);
    }
    return out;
}

void RaceSfx::set(VoiceMixer& mixer, const Effect& effect, const std::vector<VoiceId>& voices, float volume, float pitch,
                  float pan) const {
    if (voices.empty() || effect.bank < 0 || effect.bank >= static_cast<int>(banks.size())) return;
    const auto& bank = banks[static_cast<std::size_t>(effect.bank)];
    if (!bank || effect.first < 0 || effect.first > effect.last ||
        static_cast<std::size_t>(effect.last) >= bank->regions.size())
        return;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // With first 4 and last 6, four voices would read regions 4, 5, 6 and 6; the cap keeps the
        // index inside the effect.
        const std::int64_t at = std::min<std::int64_t>(effect.last, std::int64_t{effect.first} + static_cast<std::int64_t>(i));
        const RegionVoice v = region_voice(bank->regions[static_cast<std::size_t>(at)], volume, pitch, pan);
        mixer.set_volume(voices[i], v.left, v.right);
        mixer.set_pitch(voices[i], v.pitch);
    }
}

void RaceSfx::play(VoiceMixer& mixer, std::string_view name, float volume, float pitch, float pan) {
    if (quiet(volume)) return;
    const Effect* effect = find(name);
    if (!effect) return;
    // Ended one-shots are dropped before new ones are added, or the list would grow with every
    // effect played.
    std::erase_if(shots, [&](VoiceId id) { return !mixer.playing(id); });
    const auto voices = key_on(mixer, *effect, volume, pitch, pan);
    shots.insert(shots.end(), voices.begin(), voices.end());
}

void RaceSfx::hold(VoiceMixer& mixer, std::string_view key, std::string_view name, float volume, float pitch,
                   float pan) {
    const Effect* effect = find(name);
    auto entry = held.find(key);
    if (entry == held.end()) entry = held.emplace(std::string(key), Held{}).first;
    Held& h = entry->second;
    // std::all_of is true for an empty list, hence the separate test for voices.
    const bool alive = !h.voices.empty() && h.effect == name &&
                       std::all_of(h.voices.begin(), h.voices.end(), [&](VoiceId id) { return mixer.playing(id); });
    if (quiet(volume) || !effect) {
        for (VoiceId id : h.voices) mixer.key_off(id);
        h.voices.clear();
        return;
    }
    if (alive) {
        set(mixer, *effect, h.voices, volume, pitch, pan);
        return;
    }
    // Voices still sounding must be released before their ids are overwritten, or nothing here
    // could stop them later.
    for (VoiceId id : h.voices) mixer.key_off(id);
    h.voices = key_on(mixer, *effect, volume, pitch, pan);
    h.effect = std::string(name);
}

void RaceSfx::stop_all(VoiceMixer& mixer) {
    for (auto& [key, h] : held)
        for (VoiceId id : h.voices) mixer.key_off(id);
    held.clear();
    for (VoiceId id : shots) mixer.key_off(id);
    shots.clear();
}

} // namespace torv::race
