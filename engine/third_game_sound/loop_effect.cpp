/*
 * Keeps one looping voice of an instrument bank in step with the levels, pitch and priority passed
 * in each frame. update, follow and restart go through send, which decides between releasing,
 * refreshing and starting; they differ in whether a new voice may start and whether the old one is
 * released first. The state between calls is the bound bank, the region index and the voice id,
 * where 0 means no voice. set has to bind a region before send has any effect, while play_once
 * uses none of that state.
 */
#include "engine/third_game_sound/loop_effect.h"

#include "engine/audio/seq_events.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace torv {
namespace {

// The product of the region volume and the level word, before the shift.
std::int64_t level_product(const sound::InstRegion& region, float level) {
    // A level of 1.0 becomes 16384, which the later shift by 14 undoes: volume 127 at level 0.5
    // gives 127 * 8192 = 1040384, and 1040384 >> 14 is 63.
    const std::int32_t v = saturate_cast<std::int32_t>(level * 16384.0f);
    return std::int64_t{region.volume} * v;
}

std::int16_t from_product(std::int64_t product) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(product >> 14, -16384, 16383));
}

// True when the shift would give exactly 0. A small negative product is not silent, since -1600 >>
// 14 rounds down to -1.
bool silent(std::int64_t product) { return product >= 0 && product <= 16383; }

} // namespace

void LoopEffect::set(std::shared_ptr<const sound::InstBank> b, int r) {
    bank = std::move(b);
    region = (r >= 0 && bank && static_cast<std::size_t>(r) < bank->regions.size()) ? r : -1;
    // The old id is lost here, so a caller that wants the old loop released calls stop first.
    voice = 0;
}

std::uint16_t LoopEffect::region_pitch(const sound::InstRegion& r, float pitch_scale) {
    const std::uint32_t p = sound::note_to_pitch(r.key_low * 256, r.root);
    // 4096 stands for a scale of 1.0. A scale of 1.5 gives 6144, so a pitch of 4096 becomes (4096
    // * 6144) >> 12 = 6144.
    const std::uint32_t s = saturate_cast<std::uint16_t>(pitch_scale * 4096.0f);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>((p * s) >> 12, 0xffff));
}

std::int16_t LoopEffect::region_level(const sound::InstRegion& r, float level) {
    return from_product(level_product(r, level));
}

VoiceParams LoopEffect::params(const sound::InstBank& b, int r, std::int16_t left, std::int16_t right,
                               float pitch_scale, int priority, SampleBytes sample) {
    VoiceParams p;
    if (r < 0 || static_cast<std::size_t>(r) >= b.regions.size()) {
        p.sample = nullptr;
        return p;
    }
    const sound::InstRegion& region = b.regions[static_cast<std::size_t>(r)];
    p.sample = std::move(sample);
    p.start = region.sample_offset;
    p.pitch = region_pitch(region, pitch_scale);
    p.volume_left = left;
    p.volume_right = right;
    p.adsr1 = region.adsr1;
    p.adsr2 = region.adsr2;
    p.reverb = (region.flags & 1) != 0;
    p.priority = priority >= 0 ? static_cast<std::uint8_t>(std::min(priority, 255)) : region.priority;
    p.bus = VoiceBus::effects;
    return p;
}

void LoopEffect::send(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority, bool start) {
    if (!bank || region < 0) return;
    const sound::InstRegion& r = bank->regions[static_cast<std::size_t>(region)];
    const std::int64_t pl = level_product(r, left);
    const std::int64_t pr = level_product(r, right);
    // Both channels must be silent; a loop panned fully to one side keeps its voice.
    if (silent(pl) && silent(pr)) {
        if (voice != 0) mixer.key_off(voice);
        voice = 0;
        return;
    }
    const std::int16_t l = from_product(pl);
    const std::int16_t rr = from_product(pr);
    if (voice != 0 && mixer.playing(voice) && !mixer.releasing(voice)) {
        // A priority below 0 leaves the live voice's priority as it is; the region's own is
        // applied only at key-on.
        if (priority >= 0) mixer.set_priority(voice, static_cast<std::uint8_t>(std::min(priority, 255)));
        mixer.set_pitch(voice, region_pitch(r, pitch_scale));
        mixer.set_volume(voice, l, rr);
        return;
    }
    // The voice is gone or already releasing. follow then gives up the id and stays idle until
    // update or restart, while update replaces it and lets the release run out.
    if (!start) {
        voice = 0;
        return;
    }
    voice = mixer.key_on(params(*bank, region, l, rr, pitch_scale, priority, bank->sample_data));
}

void LoopEffect::update(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority) {
    send(mixer, left, right, pitch_scale, priority, true);
}

void LoopEffect::follow(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority) {
    if (voice == 0) return;
    send(mixer, left, right, pitch_scale, priority, false);
}

void LoopEffect::restart(VoiceMixer& mixer, float left, float right, float pitch_scale, int priority) {
    if (voice != 0) mixer.key_off(voice);
    voice = 0;
    send(mixer, left, right, pitch_scale, priority, true);
}

void LoopEffect::stop(VoiceMixer& mixer) {
    if (voice != 0) mixer.key_off(voice);
    voice = 0;
}

VoiceId LoopEffect::play_once(VoiceMixer& mixer, const std::shared_ptr<const sound::InstBank>& b, int r, float left,
                              float right, float pitch_scale, int priority) {
    // The id is returned and not kept, so a caller that wants to end the sound early has to hold
    // it.
    if (r < 0 || !b || static_cast<std::size_t>(r) >= b->regions.size()) return 0;
    const sound::InstRegion& region = b->regions[static_cast<std::size_t>(r)];
    return mixer.key_on(params(*b, r, region_level(region, left), region_level(region, right), pitch_scale, priority,
                               b->sample_data));
}

bool LoopEffect::resolve(const std::vector<sound::SoundEffect>& effects, std::string_view name, int end, int& bank_out,
                         int& region_out) {
    for (const sound::SoundEffect& e : effects) {
        if (e.name != name) continue;
        bank_out = e.bank;
        region_out = end == 2 ? e.last : e.first;
        return true;
    }
    return false;
}

} // namespace torv
