#pragma once

// The application's one home of the game's sounds outside a race: the sound driver, the
// stream voices, the sound library and the menu sound. It sets the voice mixer up for the
// driver (master volume 1.0, smoothing off, rear cue on) and installs the mixer's tick hook,
// which advances the engine's sequencer and then the driver every 800 samples on the audio
// thread; its end puts the engine's own settings and sequencer-only hook back.
//
// The driver, the stream voices and the library are held in shared ownership: a race that
// took their shared handles keeps them alive to its end when the application sound is
// replaced (a mod change); the replacement installs its own hook and the old driver falls
// silent.
//
// Threads: the main thread; the hook reaches only the sequencer and the driver.

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/vfs/vfs.h"
#include "game/sound/menu_sound.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_library.h"
#include "game/sound/stream_voices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {

class AppSound {
public:
    static constexpr std::uint32_t kTickPeriod = 800; // 60 ticks a second at 48,000 Hz

    AppSound(torv::AudioEngine& engine, torv::Vfs& vfs);
    ~AppSound();
    AppSound(const AppSound&) = delete;
    AppSound& operator=(const AppSound&) = delete;

    const SoundLibrary& library() const { return *library_; }
    SoundLibrary& library() { return *library_; }
    // The library, for owners that outlive a call (the race sound, the car sounds).
    const std::shared_ptr<SoundLibrary>& shared_library() const { return library_; }
    SoundDriver& driver() { return *driver_; }
    const std::shared_ptr<SoundDriver>& shared_driver() const { return driver_; }
    MenuSound& menu() { return *menu_; }
    // Stops the stream voices and every sound of the driver; forgets the preview note.
    void stop();
    // The disc streams on the mixer's spare voices, shared by the menus' and the race's players.
    StreamVoices& stream_voices() { return *stream_; }
    const std::shared_ptr<StreamVoices>& shared_stream_voices() const { return stream_; }
    // True while the engine's music stream plays a menus' recording.
    const std::shared_ptr<bool>& stream_flag() const { return stream_flag_; }

    // Plays the next sequence or sound of a ".sqt" or ".ins" file for the asset browser; the
    // text its description gets (empty for another kind of file).
    std::string preview(const std::string& path);

private:
    std::string preview_music(const std::string& bank_path);
    std::string preview_bank(const std::string& path);

    torv::AudioEngine& engine_;
    torv::Vfs& vfs_;
    std::shared_ptr<SoundDriver> driver_;
    std::shared_ptr<StreamVoices> stream_;
    std::shared_ptr<bool> stream_flag_ = std::make_shared<bool>(false);
    std::shared_ptr<SoundLibrary> library_;
    std::unique_ptr<MenuSound> menu_;
    bool saved_rear_cue_ = false;
    std::string preview_path_;
    std::int32_t preview_count_ = 0;
    std::uint32_t preview_note_ = 0;
};

// Whether the sound code writes its diagnostic lines: KELV_SOUND_LOG set (to any value) at
// the first call, kept for the run. Safe from several threads at once.
bool sound_log();

// A function that, at each call, reads the disc track at the path whole through the file
// system and opens it as a music stream; none when the file is missing. Header errors and
// reads outside the bytes ("read past the end of the piece") throw FormatError. It keeps the
// file system by reference and may be called from any one thread at a time (the library's
// measuring thread).
torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs& vfs, std::string path);

} // namespace kelv::audio
