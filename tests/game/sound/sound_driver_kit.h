#pragma once

// The sound driver's tests: access to its tables, a bank of looping, one-shot and silent tones
// with effect programs, and ticking on a real voice mixer offline (the driver's update as the
// mixer's tick hook every 800 frames).

#include "engine/audio/voice_mixer.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/vx4_bank.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelv::audio {

struct SoundDriverTestAccess {
    static auto& slots(SoundDriver& d) { return d.slots_; }
    static auto& voices(SoundDriver& d) { return d.voices_; }
    static auto& free_slots(SoundDriver& d) { return d.free_slots_; }
    static auto& notes(SoundDriver& d) { return d.notes_; }
    static SoundDriver::Music& music(SoundDriver& d) { return d.music_; }
    static auto& effects(SoundDriver& d) { return d.effect_players_; }
    static std::int32_t& next_serial(SoundDriver& d) { return d.next_serial_; }
    static std::uint32_t& next_handle(SoundDriver& d) { return d.next_handle_; }
    static std::uint64_t& key_ons(SoundDriver& d) { return d.key_ons_; }
    static auto& volumes(SoundDriver& d) { return d.volumes_; }
    static bool mono(SoundDriver& d) { return d.mono_; }
    static int claim(SoundDriver& d, const SoundDriver::Claim& c) { return d.claim(c); }
    // The driver's voices of a kind that the mixer reports as sounding, taken under the
    // driver's lock, so a test may ask while the audio thread ticks the driver.
    static int sounding(SoundDriver& d, SoundDriver::Kind kind) {
        std::lock_guard lock(d.mutex_);
        int n = 0;
        for (const SoundDriver::Voice& v : d.voices_) n += v.kind == kind && d.mixer_.playing(v.id) ? 1 : 0;
        return n;
    }
};

} // namespace kelv::audio

namespace kelv::test {

using Access = audio::SoundDriverTestAccess;

// Program 0: one looping tone (sounds until keyed off). Program 1: a first tone without a
// sample, then a looping one. Program 2: one tone that ends by itself after 84 samples.
// Effect program 0: "by key" from key 48 to 84, looping tones of group `group` and priority 10;
// effect program 1: the same keys, one-shot tones.
inline ShdBank driver_shd_bank(std::vector<std::optional<std::vector<Bytes>>> effects = {}, std::uint8_t group = 0) {
    ShdBank b;
    const auto loop = looping_constant(2, 3);
    b.samples.assign(loop->begin(), loop->end());
    for (int i = 0; i < 3; ++i) {
        const auto frame = adpcm_frame(0x00, i == 2 ? 1 : 0, 4);
        b.samples.insert(b.samples.end(), frame.begin(), frame.end());
    }
    ShdTone looping;
    ShdTone once;
    once.address = 2;
    ShdTone none;
    none.address = 0xFFFFFF;
    b.programs.push_back(ShdProgram{first_match_layout(1), 127, 0, 0, 2, 0, 127, {looping}});
    b.programs.push_back(ShdProgram{first_match_layout(2), 127, 0, 0, 2, 0, 127, {none, looping}});
    b.programs.push_back(ShdProgram{first_match_layout(1), 127, 0, 0, 2, 0, 127, {once}});
    ShdProgram keyed{0xFF, 127, 0, 0, 2, 48, 84, {}};
    ShdTone effect_tone = looping;
    effect_tone.low = group;
    effect_tone.high = 10;
    keyed.tones.assign(37, effect_tone);
    b.effect_programs.push_back(keyed);
    effect_tone.address = 2;
    keyed.tones.assign(37, effect_tone);
    b.effect_programs.push_back(keyed);
    b.effects = std::move(effects);
    return b;
}
inline Bytes driver_bank_file(std::vector<std::optional<std::vector<Bytes>>> effects = {}, std::uint8_t group = 0) {
    return shd_bank(driver_shd_bank(std::move(effects), group));
}
inline std::shared_ptr<const sound::InstBank> driver_bank(std::vector<std::optional<std::vector<Bytes>>> effects = {},
                                                          std::uint8_t group = 0) {
    return std::make_shared<const sound::InstBank>(sound::InstBank::parse(driver_bank_file(std::move(effects), group)));
}

inline std::shared_ptr<const sound::SqtBank> music_bank(const std::vector<SsqtSequence>& sequences) {
    return std::make_shared<const sound::SqtBank>(sound::SqtBank::parse(ssqt_bank(sequences)));
}

// A mixer with the driver's update as its tick hook; tick(n) renders n ticks of output.
struct DriverRig {
    torv::VoiceMixer mixer;
    audio::SoundDriver driver{mixer};
    std::vector<std::int16_t> out;

    DriverRig() { mixer.set_tick_hook([this] { driver.update(); }, 800); }
    ~DriverRig() { mixer.set_tick_hook({}, 0); }
    void tick(int n = 1) {
        out.assign(static_cast<std::size_t>(n) * 1600, 0);
        mixer.mix(out.data(), static_cast<std::size_t>(n) * 800);
    }
};

// Effect events: note on/off ("A" status), control ("B" status), end.
inline Bytes fx_note(std::uint8_t key, std::uint8_t velocity, std::uint8_t program) { return {0xA0, key, velocity, program}; }
inline Bytes fx_end() { return {0xFF, 0x2F, 0x00}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

} // namespace kelv::test
