#pragma once

// A car's engine sound: which ENGN banks belong to it (from its engine, muffler, turbo kit
// and gearbox parts), the bank reader, and the layer player that keeps at most two layer
// voices sounding and crossfades between neighbouring layers as the engine speed moves,
// retuning the sounding voices every frame instead of restarting them. All level and pitch
// arithmetic is in 32-bit integers in the console's fixed-point scales.
//
// Threads: the player runs on the race sound's thread; its voice calls lock inside the
// mixer. The crossfade table is built once, thread-safely.

#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace torv {
class Vfs;
}
namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
struct Equipment;
}

namespace kelv::audio {

class SoundDriver;

// The sound files of one car; an empty engine_file means no engine sound.
struct CarSoundFiles {
    std::uint32_t engine = 0;
    std::uint32_t muffler = 0; // 0 to 3
    bool turbo = false;
    bool whine = false;
    std::string variant;      // "normal" or "turbo" and the muffler digit
    std::string engine_file;  // "sound/engine/%05d"
    std::string variant_file; // "sound/<variant>/%05d"

    // "normal" for 0 to 3, "turbo" for 4 to 7, then the low two bits (clamped to 0..7 first).
    static std::string variant_name(int variant);
};

// By the car's default parts (else the "<prefix><label>_a" rows).
CarSoundFiles car_sound_files(db::SpecDb& db, const std::string& car_label);
// By the fitted parts.
CarSoundFiles car_sound_files(db::SpecDb& db, const sim::Equipment& equipment);
// Over the car database opened on the file system (region "american"); any error gives
// empty files.
CarSoundFiles car_sound_files(torv::Vfs& vfs, const std::string& car_label);
CarSoundFiles car_sound_files(torv::Vfs& vfs, const sim::Equipment& equipment);
// A race entrant's files: by the fitted parts of `equipment` (null for the stock car), by the
// label when those give no engine file. The database form lets its errors through; the file
// system form opens the database once and gives empty files on any error.
CarSoundFiles entrant_sound_files(db::SpecDb& db, const std::string& car_label, const sim::Equipment* equipment);
CarSoundFiles entrant_sound_files(torv::Vfs& vfs, const std::string& car_label, const sim::Equipment* equipment);
// The files of an engine number and a variant (0 to 7: bit 2 turbo, bits 0..1 muffler).
CarSoundFiles car_sound_files(std::uint32_t engine, int variant);

// An engine bank whose layers may lie in any order (each one's length runs to the next larger
// offset), through the engine layer's reader; a bank in order reads as that reader reads it.
// Throws FormatError
// "not an ENGN bank", "ENGN: data out of range", "ENGN: bad layer table", "ENGN: bad layer
// offset".
torv::sound::EngineBank parse_engine_bank(std::span<const std::uint8_t> bytes);

class LayerPlayer {
public:
    struct Slot {
        std::int32_t layer = -1;   // wanted now
        std::int32_t started = -1; // the voice's layer
        std::int16_t left = 0, right = 0;
        std::uint32_t pitch = 0; // before the pitch scale
        torv::VoiceId voice = 0;
        bool active = false;
    };

    // Written by the owner before each step.
    std::int32_t rpm = 200;
    std::int16_t left = 0, right = 0; // 16,383 is full
    std::int32_t pitch_scale = 4096;  // 1/4096 (Doppler)
    std::uint32_t priority = 0;       // level_priority
    std::uint16_t adsr1 = 3;

    const std::shared_ptr<const torv::sound::EngineBank>& bank() const { return bank_; }
    const std::array<Slot, 2>& slots() const { return slots_; }

    // Takes the bank and resets every member without keying off (stop first).
    void set_bank(std::shared_ptr<const torv::sound::EngineBank> bank);
    void stop(torv::VoiceMixer& mixer);
    // One frame; without a mixer no voice is touched and every processed slot counts as
    // sounding. `driver` is the sound driver's layer-voice path (none: the mixer directly).
    void step(torv::VoiceMixer* mixer, bool mono, SoundDriver* driver);

    // The pieces of step.
    static bool choose(std::span<const torv::sound::EngineLayer> layers, std::int32_t rpm, std::int32_t& first,
                       std::int32_t& second);
    static std::uint32_t layer_pitch(const torv::sound::EngineLayer& layer, std::int32_t rpm, std::uint32_t previous);
    static void layer_levels(const torv::sound::EngineLayer& layer, const torv::sound::EngineLayer* partner,
                             std::int32_t rpm, std::int16_t left, std::int16_t right, std::int16_t& left_out,
                             std::int16_t& right_out, const Slot* previous);
    static void voice_levels(std::int16_t left, std::int16_t right, bool mono, std::int16_t& left_out,
                             std::int16_t& right_out);
    // sin(i / 1024 x pi / 2) x 4096, rounded half away from zero; i clamped to 0..1024.
    static std::int16_t crossfade(std::int32_t index);

private:
    std::shared_ptr<const torv::sound::EngineBank> bank_;
    std::array<Slot, 2> slots_{};
    std::int32_t first_ = -1, second_ = -1;
};

} // namespace kelv::audio
