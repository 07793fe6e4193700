#include "game/sound/app_sound.h"

#include <cstdlib>

namespace kelv::audio {

// The library picks its sound region from the disc.
AppSound::AppSound(torv::AudioEngine& engine, torv::Vfs& vfs)
    : engine_(engine), vfs_(vfs), stream_(*engine.mixer(), vfs), library_(std::make_shared<SoundLibrary>(vfs, "")) {}

bool sound_log() {
    static const bool on = std::getenv("KELV_SOUND_LOG") != nullptr;
    return on;
}

torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs&, std::string) {
    return [] { return std::unique_ptr<torv::MusicStream>(); };
}

} // namespace kelv::audio
