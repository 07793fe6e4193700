/*
 * Follows the engine speed with one or two looping layers of an engine bank, each held by a slot.
 * step runs the whole chain: choose names the layers, layer_pitch and layer_levels work out a
 * slot's values, and voice_levels scales them for the mixer. A slot remembers its last pitch and
 * levels, which bound how far the next step may move them, while a freshly keyed voice starts
 * without such bounds.
 */
#include "game/sound/layer_player.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/sound_driver.h"
#include "game/sound/voice_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

namespace kelv::audio {

namespace {

using torv::sound::EngineBank;
using torv::sound::EngineLayer;

// The rows of one layer table.
std::int32_t magnitude_limit(std::int32_t value, std::int32_t previous) {
    // Only the size is limited, to 4096 a call, and the sign follows the new value at once: from
    // 1000 towards -9000 gives -5096.
    const std::int32_t was = std::abs(previous);
    const std::int32_t now = std::clamp(std::abs(value), std::max(was - 4096, 0), was + 4096);
    return value < 0 ? -now : now;
}

bool inside(std::int32_t e, const EngineLayer& layer) { return e >= layer.rpm_low && e <= layer.rpm_high; }

} // namespace

EngineBank parse_engine_bank(std::span<const std::uint8_t> bytes) { return EngineBank::parse(bytes, true); }

std::int16_t LayerPlayer::crossfade(std::int32_t index) {
    static const std::array<std::int16_t, 1025> table = [] {
        std::array<std::int16_t, 1025> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::int16_t>(std::round(std::sin(static_cast<double>(i) / 1024.0 * std::numbers::pi * 0.5) * 4096.0));
        return t;
    }();
    return table[static_cast<std::size_t>(std::clamp(index, 0, 1024))];
}

// With layers 1000 to 2000 and 3000 to 4000, a speed of 1500 picks the first alone and 2500 picks
// both. Outside the whole table it returns false and leaves first and second untouched.
bool LayerPlayer::choose(std::span<const EngineLayer> layers, std::int32_t rpm, std::int32_t& first,
                         std::int32_t& second) {
    if (layers.empty()) return false;
    const std::int32_t e = std::max(rpm, 200);
    if (inside(e, layers[0])) {
        first = 0, second = -1;
        return true;
    }
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
        if (inside(e, layers[i + 1])) {
            first = static_cast<std::int32_t>(i + 1), second = -1;
            return true;
        }
        if (e > layers[i].rpm_high && e < layers[i + 1].rpm_low) {
            first = static_cast<std::int32_t>(i), second = static_cast<std::int32_t>(i + 1);
            return true;
        }
    }
    return false;
}

std::uint32_t LayerPlayer::layer_pitch(const EngineLayer& layer, std::int32_t rpm, std::uint32_t previous) {
    const std::uint32_t e = static_cast<std::uint32_t>(std::max(rpm, 200));
    // The pitch grows with speed over the layer's base speed: pitch 4096 at base 2000 gives 6144
    // at 3000. A previous pitch holds the result between its half and its double; 0 means there is
    // none.
    std::uint32_t p = e * static_cast<std::uint32_t>(layer.pitch) / std::max<std::uint32_t>(layer.base_rpm, 1);
    if (p < 2) p = 1;
    if (previous > 0) p = std::clamp(p, previous / 2, previous * 2);
    return p;
}

void LayerPlayer::layer_levels(const EngineLayer& layer, const EngineLayer* partner, std::int32_t rpm,
                               std::int16_t left, std::int16_t right, std::int16_t& left_out, std::int16_t& right_out,
                               const Slot* previous) {
    const std::int32_t e = std::max(rpm, 200);
    std::int32_t f = 1024;
    // Inside the gap between two layers, x is the distance left to the partner's edge and d the
    // gap's width. With a gap from 2000 to 3000 and a speed of 2250, the lower layer gets 750 of
    // 1000, index 768 and gain 3784, and the upper one index 256 and gain 1567. Sine and cosine
    // shares keep the summed power steady across the gap.
    if (partner) {
        std::int32_t d = 0, x = 0;
        if (e < layer.rpm_low) {
            d = layer.rpm_low - partner->rpm_high;
            x = e - partner->rpm_high;
        } else if (e > layer.rpm_high) {
            d = partner->rpm_low - layer.rpm_high;
            x = partner->rpm_low - e;
        }
        if (d != 0) f = std::max(x * 16384 / d, 0) >> 4;
    }
    const std::int32_t g = crossfade(f);
    // A gain of 4096 becomes 16383; from here on 16384 stands for one.
    const std::int32_t level = ((g * 16383) >> 12) * layer.level >> 14;
    std::int32_t l = static_cast<std::int16_t>((left * level) >> 14);
    std::int32_t r = static_cast<std::int16_t>((right * level) >> 14);
    if (previous) {
        l = magnitude_limit(l, previous->left);
        r = magnitude_limit(r, previous->right);
    }
    left_out = static_cast<std::int16_t>(l);
    right_out = static_cast<std::int16_t>(r);
}

void LayerPlayer::voice_levels(std::int16_t left, std::int16_t right, bool mono, std::int16_t& left_out,
                               std::int16_t& right_out) {
    // Comes to 15478, so a full 16383 reaches the mixer as 15477.
    constexpr std::int32_t kCentre = 120 * 16381 / 127;
    std::int32_t l = std::clamp((kCentre * left) >> 14, -16384, 16383);
    std::int32_t r = std::clamp((kCentre * right) >> 14, -16384, 16383);
    // Averages the sizes, so sides of opposite sign do not cancel: 8000 and -4000 give 6000.
    if (mono) l = r = (std::abs(l) + std::abs(r)) >> 1;
    left_out = static_cast<std::int16_t>(l);
    right_out = static_cast<std::int16_t>(r);
}

void LayerPlayer::set_bank(std::shared_ptr<const EngineBank> bank) {
    bank_ = std::move(bank);
    rpm = 200;
    left = right = 0;
    pitch_scale = 4096;
    priority = 0;
    adsr1 = 3;
    slots_ = {};
    first_ = second_ = -1;
}

// The bank stays, so a later step starts new voices from it.
void LayerPlayer::stop(torv::VoiceMixer& mixer) {
    for (Slot& slot : slots_)
        if (slot.active) mixer.key_off(slot.voice);
    slots_ = {};
    first_ = second_ = -1;
}

void LayerPlayer::step(torv::VoiceMixer* mixer, bool mono, SoundDriver* driver) {
    if (!bank_ || bank_->layers.empty()) return;
    const std::span<const EngineLayer> layers(bank_->layers);
    // The result can be ignored: when no layer fits, first_ and second_ keep the last choice and
    // those layers sound on.
    choose(layers, rpm, first_, second_);
    std::int32_t wanted[2] = {first_, second_};
    // Keeps a sounding layer in its slot. If slots 0 and 1 hold layers 0 and 1 and the speed rises
    // into layer 1 alone, the choice is 1 and none; swapped, slot 1 plays on and slot 0 is
    // released. Without the swap layer 1 would be keyed off and restarted.
    if ((wanted[0] >= 0 && wanted[0] == slots_[1].started) || (wanted[1] >= 0 && wanted[1] == slots_[0].started))
        std::swap(wanted[0], wanted[1]);
    // The mixer's byte runs the other way from the number: 0 gives 255, 0x3F800000 gives 128, and
    // 0x7F800000 or more gives 0.
    const std::uint8_t priority_byte =
        priority < 0x7F800000u ? static_cast<std::uint8_t>(255u ^ (priority >> 23)) : std::uint8_t{0};
    const std::uint32_t scale = static_cast<std::uint32_t>(std::clamp(pitch_scale, 0, 16383));
    const int driver_priority = static_cast<int>(std::min<std::uint32_t>(priority, 0x7FFFFFFFu));
    for (int s = 0; s < 2; ++s) {
        Slot& slot = slots_[static_cast<std::size_t>(s)];
        slot.layer = wanted[s];
        // A voice that ended by itself leaves the slot fresh, so the same layer is keyed again
        // below.
        if (slot.active && mixer && !mixer->playing(slot.voice)) slot.active = false;
        if (slot.layer != slot.started) {
            if (slot.active && mixer) mixer->key_off(slot.voice);
            slot.active = false;
            slot.voice = 0;
            slot.started = -1;
        }
        if (slot.layer < 0 || static_cast<std::size_t>(slot.layer) >= layers.size()) continue;
        const EngineLayer& layer = layers[static_cast<std::size_t>(slot.layer)];
        const std::int32_t other = wanted[1 - s];
        const EngineLayer* partner =
            other >= 0 && static_cast<std::size_t>(other) < layers.size() ? &layers[static_cast<std::size_t>(other)] : nullptr;
        const bool fresh = !slot.active;
        const std::uint32_t pitch = layer_pitch(layer, rpm, fresh ? 0 : slot.pitch);
        std::int16_t l = 0, r = 0;
        layer_levels(layer, partner, rpm, left, right, l, r, fresh ? nullptr : &slot);
        slot.pitch = pitch;
        slot.left = l;
        slot.right = r;
        if (!mixer) {
            slot.started = slot.layer;
            slot.active = true;
            continue;
        }
        const std::uint16_t voice_pitch = sound::game_pitch_for_spu(
            static_cast<std::uint16_t>(std::min<std::uint32_t>(((scale * pitch) >> 12) & 0xFFFF, 16383)));
        std::int16_t vl = 0, vr = 0;
        voice_levels(l, r, mono, vl, vr);
        if (fresh) {
            torv::VoiceParams params;
            params.sample = bank_->samples;
            params.start = layer.offset;
            params.pitch = voice_pitch;
            params.volume_left = vl;
            params.volume_right = vr;
            params.adsr1 = adsr1;
            params.adsr2 = 10;
            params.reverb = true;
            params.priority = priority_byte;
            slot.voice = driver ? driver->key_layer(params, driver_priority) : mixer->key_on(params);
            slot.started = slot.layer;
            slot.active = slot.voice != 0;
            // Voice 0 means no voice was given. With started back at -1, the swap above does not
            // take this slot for one that holds the layer, and the next step tries again.
            if (!slot.active) slot.started = -1;
        } else {
            mixer->set_pitch(slot.voice, voice_pitch);
            mixer->set_volume(slot.voice, vl, vr);
            if (driver) driver->set_layer_priority(slot.voice, driver_priority);
            else mixer->set_priority(slot.voice, priority_byte);
        }
    }
}

} // namespace kelv::audio
