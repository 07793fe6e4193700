/*
 * Turns an engine speed, a volume and a direction into at most two looping voices per bank. Each
 * step makes left and right levels from volume and pan, optionally inverts channels for the rear
 * cue, and passes them to run_player, which picks layers, reuses their voices and ramps their
 * volumes. EngineSound runs two banks through this path on a fixed clock with a shared pan and
 * shared phase bits, while EngineUnit runs one bank once per call. Voice ids live in the player
 * slots, so stop has to run before banks are replaced, or the sounding voices can no longer be
 * reached.
 */
#include "engine/third_game_sound/engine_sound.h"

#include "engine/base/file.h"
#include "engine/base/saturate.h"
#include "engine/third_game_menus/crossfade.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace torv {
namespace engine_sound {
namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kHalfPi = 1.5707964f;

float nan0(float v) { return std::isnan(v) ? 0.0f : v; }

// Keeps a level inside the signed range the mixer volumes are sent in; negative values are
// channels inverted by the rear cue.
int clamp_level(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -16384, 16383)); }

struct Choice {
    int count = 0;
    std::array<int, 2> layers{-1, -1};
};

// Expects layers in rising speed order. With layers covering 1000 to 3000 and 4000 to 6000, a
// speed of 5000 picks layer 1 alone, 3500 picks both, and 500 or 7000 picks none. Range ends are
// inclusive, so only a speed strictly inside a gap gives a pair.
Choice choose(const std::vector<sound::EngineLayer>& layers, int speed) {
    auto covers = [&](const sound::EngineLayer& l) { return l.rpm_low <= speed && speed <= l.rpm_high; };
    if (layers.empty()) return {};
    if (covers(layers[0])) return {1, {0, -1}};
    for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
        const int a = static_cast<int>(j);
        if (speed < layers[j + 1].rpm_low && speed > layers[j].rpm_high) return {2, {a, a + 1}};
        if (covers(layers[j + 1])) return {1, {a + 1, -1}};
    }
    return {};
}

// Scales the layer's pitch by speed over base_rpm, then by the word, where 4096 means unchanged. A
// pitch of 4096 with base 2000 at speed 3000 gives 6144.
std::uint16_t layer_pitch(const sound::EngineLayer& l, int speed, std::uint16_t word, const Slot& slot) {
    std::uint32_t scaled = static_cast<std::uint32_t>(l.pitch) * static_cast<std::uint32_t>(speed);
    scaled /= std::max<std::uint32_t>(l.base_rpm, 1);
    const std::uint32_t product = scaled * word;
    // The floor of 1 matters for later steps: a stored pitch of 0 would make the doubling limit
    // below 0 as well, and the voice could never rise again.
    std::uint32_t pitch = product < 4096 ? 1 : product / 4096;
    if (slot.voice != 0) {
        const std::uint32_t last = slot.pitch;
        // A sounding voice moves at most an octave per step. From a last pitch of 2000, a wanted
        // 6144 is held to 4000 for this step.
        pitch = std::clamp<std::uint32_t>(pitch, last / 2, last * 2);
    }
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(pitch, 16383));
}

// Weight of l against its neighbour q, 16384 being full. In a gap from 3000 to 4000, speed 3250
// gives the upper layer 250 * 16384 / 1000 = 4096 and the lower one 12288. The divisor is held to
// at least 1 so that touching ranges cannot divide by zero.
std::int64_t fade_weight(const sound::EngineLayer& l, const sound::EngineLayer& q, std::int64_t speed) {
    std::int64_t w = 16384;
    if (speed < l.rpm_low)
        w = (speed - q.rpm_high) * 16384 / std::max<std::int64_t>(l.rpm_low - q.rpm_high, 1);
    else if (speed > l.rpm_high)
        w = (q.rpm_low - speed) * 16384 / std::max<std::int64_t>(q.rpm_low - l.rpm_high, 1);
    return std::clamp<std::int64_t>(w, 0, 16384);
}

// Limits a volume change to 4096 per step, so silence to full takes four steps. A channel whose
// sign flips also ramps through zero instead of jumping.
int toward(int last, int target) { return last + std::clamp(target - last, -4096, 4096); }

// Only the bit on the side away from the pan is rewritten, so the louder channel keeps its sign
// when a source passes from front to back. A depth of exactly 0 counts as behind.
void update_phase(float pan, float depth, std::uint8_t& phase_left, std::uint8_t& phase_right) {
    if (depth > 0) {
        if (pan < 0)
            phase_right = phase_left;
        else
            phase_left = phase_right;
    } else {
        if (pan < 0)
            phase_right = phase_left ? 0 : 1;
        else
            phase_left = phase_right ? 0 : 1;
    }
}

void apply_phase(std::uint8_t phase_left, std::uint8_t phase_right, int& left, int& right) {
    if (phase_left) left = -left;
    if (phase_right) right = -right;
}

// A scale of 1 becomes 4096. The cap of 16383 keeps the factor just under 4, and NaN becomes 0,
// which layer_pitch turns into the lowest pitch.
std::uint16_t pitch_word(float pitch_scale) {
    return saturate_cast<std::uint16_t>(std::clamp(nan0(pitch_scale) * 4096.0f, 0.0f, 16383.0f));
}

int engine_speed(float rpm) { return std::max(saturate_cast<int>(rpm), 200); }

struct Offset {
    float pan = 0;
    float depth = 0;
};

// The distance floor of 0.25 draws close sources towards the centre: x = 0.1 with z = 0 pans to
// 0.4 instead of hard right, and a source at the listener gives 0 for both parts without dividing
// by zero.
Offset offset_of(float x, float z) {
    const float d = std::max(std::hypot(x, z), 0.25f);
    return {std::clamp(nan0(x / d), -1.0f, 1.0f), nan0(z / d)};
}

} // namespace

// Pan -1 to 1 maps to an angle from 0 to a quarter turn, so the squares of the two gains sum to
// the squared volume at each pan. Volume 1 in the centre gives about 11585 on both sides; at pan
// -1 left would be 16384 and is clamped to 16383. A negative volume gives silence.
UnitParts unit_volume(float volume, float pan, int& left, int& right) {
    volume = nan0(volume);
    pan = nan0(pan);
    float angle = pan < -1 ? 0.0f : (std::min(pan, 1.0f) + 1) * kQuarterPi;
    angle = std::clamp(angle, 0.0f, kHalfPi);
    const float c = std::cos(angle) * volume;
    const float s = std::sin(angle) * volume;
    left = std::clamp(saturate_cast<int>(c * 16384.0f), 0, 0x3fff);
    right = std::clamp(saturate_cast<int>(s * 16384.0f), 0, 0x3fff);
    return {s, c};
}

void rear_cue(float pan, float depth, std::uint8_t& phase_left, std::uint8_t& phase_right, int& left, int& right) {
    update_phase(pan, depth, phase_left, phase_right);
    apply_phase(phase_left, phase_right, left, right);
}

void run_player(VoiceMixer& mixer, Player& player, int speed, std::uint16_t word, int left, int right, BankState& state) {
    if (!player.bank) return;
    const auto& layers = player.bank->layers;
    const Choice choice = choose(layers, speed);
    // When no layer answers the speed, the step ends here with the slots unchanged, so voices
    // already sounding keep their last pitch and volume.
    if (choice.count == 0) return;

    Slot* old[2] = {&player.first, &player.second};
    bool taken[2] = {false, false};
    Slot next[2];
    // Matches the wanted layers to voices that still play them, whichever slot they sit in. Going
    // from layers 0 and 1 to layer 1 alone moves the second slot to the first, and its loop, pitch
    // and volume history carry on. A voice that has ended is not matched and is started anew.
    for (int k = 0; k < choice.count; ++k)
        for (int s = 0; s < 2; ++s) {
            if (taken[s] || old[s]->layer != choice.layers[k] || old[s]->voice == 0 || !mixer.playing(old[s]->voice))
                continue;
            next[k] = *old[s];
            taken[s] = true;
            break;
        }
    // Unmatched voices have to be keyed off now, because the slots holding their ids are
    // overwritten at the end.
    for (int s = 0; s < 2; ++s)
        if (!taken[s] && old[s]->voice != 0) mixer.key_off(old[s]->voice);

    for (int k = 0; k < choice.count; ++k) {
        const sound::EngineLayer& l = layers[static_cast<std::size_t>(choice.layers[k])];
        Slot& slot = next[k];
        const std::uint16_t pitch = layer_pitch(l, speed, word, slot);
        std::int64_t w = 16384;
        if (choice.count == 2) w = fade_weight(l, layers[static_cast<std::size_t>(choice.layers[1 - k])], speed);
        // The weight, 0 to 16384, is reduced to the 0 to 1024 range passed to the cross-fade
        // curve; a lone layer passes 1024.
        const std::uint16_t gain = sound::crossfade_gain(static_cast<int>(w / 16));
        // Both the gain and the layer level are folded into a 14-bit scale: a gain of 4096 and a
        // level of 8192 give 8191. The 64-bit type leaves room for the products.
        const std::int64_t s = ((std::int64_t{gain} * 16383) >> 12) * l.level >> 14;
        const int target_left = clamp_level((s * left) >> 14);
        const int target_right = clamp_level((s * right) >> 14);
        if (slot.voice != 0) {
            slot.left = toward(slot.left, target_left);
            slot.right = toward(slot.right, target_right);
            mixer.set_pitch(slot.voice, pitch);
            mixer.set_volume(slot.voice, static_cast<std::int16_t>(slot.left), static_cast<std::int16_t>(slot.right));
        } else {
            VoiceParams params;
            params.sample = player.bank->samples;
            params.start = l.offset;
            params.pitch = pitch;
            params.volume_left = static_cast<std::int16_t>(target_left);
            params.volume_right = static_cast<std::int16_t>(target_right);
            params.adsr1 = 0x000f;
            params.adsr2 = 0x0003;
            params.reverb = true;
            params.priority = 0;
            params.bus = VoiceBus::effects;
            slot.layer = choice.layers[k];
            // A voice of 0, from a missing sample or a refused key-on, cannot be matched in the
            // next step, so the start is then tried again.
            slot.voice = params.sample ? mixer.key_on(params) : 0;
            slot.left = target_left;
            slot.right = target_right;
        }
        slot.pitch = pitch;
        state.layers[static_cast<std::size_t>(k)] = choice.layers[k];
        state.weights[static_cast<std::size_t>(k)] = static_cast<float>(gain) / 4096.0f;
        state.pitches[static_cast<std::size_t>(k)] = pitch;
    }
    // Clears the second entry of the reported state, which would otherwise still show the last
    // cross-fade.
    if (choice.count == 1) {
        next[1] = Slot{};
        state.layers[1] = -1;
        state.weights[1] = 0;
        state.pitches[1] = 0;
    }
    player.first = next[0];
    player.second = next[1];
}

// Only parsed banks enter the cache. A missing file is looked up again on the next call, and a
// parse error leaves through the exception before anything is stored.
EngineBankPtr load_bank(const Vfs& vfs, const std::string& path, EngineBankCache* cache) {
    if (cache) {
        auto found = cache->find(path);
        if (found != cache->end()) return found->second;
    }
    const auto bytes = vfs.read(path);
    if (!bytes) return nullptr;
    auto bank = std::make_shared<const sound::EngineBank>(sound::EngineBank::parse(*bytes));
    if (cache) (*cache)[path] = bank;
    return bank;
}

namespace {

// Empties the slots but keeps the bank, so a later step can start the sound again.
void stop_player(VoiceMixer& mixer, Player& player, BankState& state) {
    for (Slot* slot : {&player.first, &player.second}) {
        if (slot->voice != 0) mixer.key_off(slot->voice);
        *slot = Slot{};
    }
    state = BankState{};
}

} // namespace
} // namespace engine_sound

namespace {

// Rows follow the numeric values of View, so reordering that enum means reordering this table.
constexpr float kViewGain[5][2] = {{3.0f, 2.5f}, {0.3f, 1.3f}, {1.0f, 3.0f}, {0.3f, 1.3f}, {0.5f, 3.3f}};

float nan0(float v) { return std::isnan(v) ? 0.0f : v; }

} // namespace

float EngineSound::view_gain(View view, int bank) {
    const int v = static_cast<int>(view);
    if (v < 0 || v > 4 || bank < 0 || bank > 1) return 0;
    return kViewGain[v][bank];
}

const char* EngineSound::view_name(View view) {
    switch (view) {
    case View::onboard_own: return "onboard (own car)";
    case View::onboard_other: return "onboard (other car)";
    case View::chase_own: return "chase (own car)";
    case View::chase_other: return "chase (other car)";
    case View::tv: return "replay / TV";
    }
    return "?";
}

// Variants 0 to 3 give normal0 to normal3 and 4 to 7 give turbo0 to turbo3, so 6 is turbo2. Values
// outside are clamped: 9 becomes turbo3.
std::string EngineSound::variant_dir(int variant) {
    const int v = std::clamp(variant, 0, 7);
    return std::string(v < 4 ? "normal" : "turbo") + static_cast<char>('0' + (v & 3));
}

float EngineSound::pan_for_offset(float x, float z) {
    const float d = std::max(std::hypot(x, z), 0.25f);
    return std::clamp(nan0(x / d), -1.0f, 1.0f);
}

// One bank is enough to succeed, but a parse error in either fails the whole load. The banks in
// use are replaced only after both have been tried, so a failed load leaves them as they were.
bool EngineSound::load(const Vfs& vfs, int car, int variant, std::string* error, const std::string& folder,
                       EngineBankCache* cache) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", car);
    const std::string paths[2] = {"sound/engine/" + std::string(number),
                                  "sound/" + variant_dir(variant) + "/" + number};
    EngineBankPtr banks[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& path = paths[i];
        try {
            if (!folder.empty()) {
                // Both paths begin with "sound/", and substr(6) drops it, so the folder itself
                // stands for that directory. Banks read this way bypass the cache.
                const auto bytes = read_host_file(folder + "/" + path.substr(6));
                if (bytes) banks[i] = std::make_shared<const sound::EngineBank>(sound::EngineBank::parse(*bytes));
            } else {
                banks[i] = engine_sound::load_bank(vfs, path, cache);
            }
        } catch (const std::exception& e) {
            if (error) *error = path + ": " + e.what();
            return false;
        }
    }
    if (!banks[0] && !banks[1]) {
        if (error) *error = std::string("no engine sound ") + number;
        return false;
    }
    set_banks(banks[0], banks[1]);
    return true;
}

// The fresh players hold no voice ids, so call stop first if anything is sounding. View, gain,
// position and phase bits are kept.
void EngineSound::set_banks(EngineBankPtr engine, EngineBankPtr variant) {
    engine_bank = std::move(engine);
    variant_bank = std::move(variant);
    engine_player = Player{engine_bank, {}, {}};
    variant_player = Player{variant_bank, {}, {}};
    smooth = {};
    engine_state = BankState{};
    variant_state = BankState{};
    // A full step is preloaded so that the first update sounds at once, even with a dt of 0.
    clock = kStep;
}

void EngineSound::set_position(float x, float z) {
    const float d = std::max(std::hypot(x, z), 0.25f);
    pan = std::clamp(nan0(x / d), -1.0f, 1.0f);
    depth = nan0(z / d);
}

void EngineSound::update(VoiceMixer& mixer, float rpm, float throttle, double dt, float pitch_scale, bool full) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    clock += dt;
    for (int n = 0; clock >= kStep && n < kMaxSteps; ++n) {
        clock -= kStep;
        tick(mixer, rpm, throttle, pitch_scale, full);
    }
    // Drops the backlog after a long frame. From an empty clock, a dt of 0.1 holds about six
    // steps; four run and the rest is discarded, so it cannot build up over later updates.
    if (clock > kStep) clock = 0;
}

void EngineSound::tick(VoiceMixer& mixer, float rpm, float throttle, float pitch_scale, bool full) {
    const float t = std::min(nan0(throttle), 1.0f);
    // The engine level is V-shaped over throttle: 0.75 when closed, lowest at 0.375 for a throttle
    // of 0.375, and 1 when fully open. The variant level below rises steadily instead, fourfold
    // from closed to open.
    float e = (full ? 1.0f : 0.5f) * (std::fabs(t - 0.375f) + 0.375f);
    e = e * 127.0f;
    e = e * 0.13f;
    float v = 3.0f * t + 1.0f;
    v = v * 32.0f;
    v = v * 0.13f;
    const int targets[2] = {std::min(saturate_cast<int>(e), 127), std::min(saturate_cast<int>(v), 127)};
    for (int i = 0; i < 2; ++i) {
        // Averages the last level with the target. From 0 towards 16 it runs 8, 12, 14, 15 and
        // then rests at 15, as the integer division drops the half.
        const std::int64_t sum = std::int64_t{smooth[static_cast<std::size_t>(i)]} + targets[i];
        smooth[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum / 2);
    }
    levels = smooth;

    const std::uint16_t word = engine_sound::pitch_word(pitch_scale);
    const int speed = engine_sound::engine_speed(rpm);
    // Read once, so that both banks follow the same switch setting within a step.
    const bool cue = mixer.rear_cue.load();
    const float g = nan0(gain);
    if (engine_player.bank) {
        // Switching the engine off only sets its volume to 0; the voices keep looping and fade
        // back in when it is switched on. A smoothed 16 in the chase_own view at gain 1 gives
        // 0.25.
        const float volume = static_cast<float>(smooth[0]) / 64.0f * view_gain(view, 0) * g * (engine_on ? 1.0f : 0.0f);
        int left = 0, right = 0;
        engine_sound::unit_volume(volume, pan, left, right);
        if (cue) engine_sound::rear_cue(pan, depth, phase_left, phase_right, left, right);
        engine_sound::run_player(mixer, engine_player, speed, word, left, right, engine_state);
    }
    if (variant_player.bank) {
        const float volume = static_cast<float>(smooth[1]) / 64.0f * view_gain(view, 1) * g * (variant_on ? 1.0f : 0.0f);
        int left = 0, right = 0;
        engine_sound::unit_volume(volume, pan, left, right);
        // Uses the phase bits as the engine bank's step left them, so both banks of the car share
        // one set of signs.
        if (cue) engine_sound::apply_phase(phase_left, phase_right, left, right);
        engine_sound::run_player(mixer, variant_player, speed, word, left, right, variant_state);
    }
}

void EngineSound::stop(VoiceMixer& mixer) {
    engine_sound::stop_player(mixer, engine_player, engine_state);
    engine_sound::stop_player(mixer, variant_player, variant_state);
}

bool EngineUnit::load(const Vfs& vfs, const std::string& path, std::string* error, EngineBankCache* cache) {
    EngineBankPtr bank;
    try {
        bank = engine_sound::load_bank(vfs, path, cache);
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return false;
    }
    if (!bank) {
        if (error) *error = path + " not found";
        return false;
    }
    set_bank(std::move(bank));
    return true;
}

// As with EngineSound, the old voice ids are dropped here, so stop comes first when the unit is
// sounding.
void EngineUnit::set_bank(EngineBankPtr bank) {
    player = Player{std::move(bank), {}, {}};
    state = BankState{};
}

// There is no clock here: each call is one step, so the volume ramp and the octave limit run at
// the caller's rate.
void EngineUnit::update(VoiceMixer& mixer, float rpm, float volume, float pan, float pitch_scale) {
    if (!player.bank) return;
    int left = 0, right = 0;
    engine_sound::unit_volume(volume, pan, left, right);
    engine_sound::run_player(mixer, player, engine_sound::engine_speed(rpm), engine_sound::pitch_word(pitch_scale),
                             left, right, state);
}

// Derives pan and depth from the offset and applies the rear cue with the unit's own phase bits,
// which the plain update does not touch.
void EngineUnit::update_at(VoiceMixer& mixer, float rpm, float volume, float x, float z, float pitch_scale) {
    if (!player.bank) return;
    const engine_sound::Offset at = engine_sound::offset_of(x, z);
    int left = 0, right = 0;
    engine_sound::unit_volume(volume, at.pan, left, right);
    if (mixer.rear_cue.load()) engine_sound::rear_cue(at.pan, at.depth, phase_left, phase_right, left, right);
    engine_sound::run_player(mixer, player, engine_sound::engine_speed(rpm), engine_sound::pitch_word(pitch_scale),
                             left, right, state);
}

void EngineUnit::stop(VoiceMixer& mixer) { engine_sound::stop_player(mixer, player, state); }

} // namespace torv
