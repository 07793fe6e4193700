#pragma once

// The application's menu and effect sounds over the disc's files.

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/vfs/vfs.h"
#include "game/sound/menu_sound.h"
#include "game/sound/sound_library.h"
#include "game/sound/stream_voices.h"

#include <memory>

#include <string>
#include <vector>

namespace kelv::audio {

class AppSound {
public:
    AppSound(torv::AudioEngine& engine, torv::Vfs& vfs);

    const SoundLibrary& library() const { return *library_; }
    SoundLibrary& library() { return *library_; }
    // The library, for owners that outlive a call (the race sound, the car sounds).
    const std::shared_ptr<SoundLibrary>& shared_library() const { return library_; }
    MenuSound& menu() { return menu_; }
    // Stops what the application sound plays.
    void stop() { stream_.stop(), menu_.stop_music(), menu_.stop_stream(); }
    // The disc streams on the mixer's spare voices, shared by the menus' and the race's players.
    StreamVoices& stream_voices() { return stream_; }
    // True while the engine's music stream plays a menus' recording.
    const std::shared_ptr<bool>& stream_flag() const { return stream_flag_; }

private:
    torv::AudioEngine& engine_;
    torv::Vfs& vfs_;
    StreamVoices stream_;
    std::shared_ptr<bool> stream_flag_ = std::make_shared<bool>(false);
    std::shared_ptr<SoundLibrary> library_;
    MenuSound menu_;
};

// Whether the sound code writes its diagnostic lines: KELV_SOUND_LOG set (to any value) at
// the first call, kept for the run. Safe from several threads at once.
bool sound_log();

// A function that opens the disc track at the path as a music stream when called.
torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs& vfs, std::string path);

} // namespace kelv::audio
