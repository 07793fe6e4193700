#include "game/sound/app_sound.h"

#include <cstdlib>

namespace kelv::sound {

int stream_group(const audio::SoundLibrary& library, const std::string& name) {
    const auto& groups = library.streams();
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace kelv::sound

namespace kelv::audio {

void SoundLibrary::set_streams(const sound::MusicIndex& index, std::string folder) {
    groups_.clear();
    groups_.reserve(index.groups.size());
    for (std::size_t g = 0; g < index.groups.size(); ++g) {
        Group group;
        group.name = sound::stream_group_name(g).value_or("");
        group.tracks.reserve(index.groups[g].size());
        for (const sound::MusicRecord& record : index.groups[g])
            group.tracks.push_back({record.text2, record.text3, record.text4});
        groups_.push_back(std::move(group));
    }
    stream_folder_ = std::move(folder);
}

std::string SoundLibrary::stream_file(int group, int track, bool) const {
    if (group < 0 || static_cast<std::size_t>(group) >= groups_.size()) return {};
    const auto& tracks = groups_[static_cast<std::size_t>(group)].tracks;
    if (track < 0 || static_cast<std::size_t>(track) >= tracks.size()) return {};
    return stream_folder_ + tracks[static_cast<std::size_t>(track)].file;
}

// The disc's sound index is read by the game sounds; until then the library is empty and
// no sound plays.
AppSound::AppSound(torv::AudioEngine& engine, torv::Vfs& vfs)
    : engine_(engine), vfs_(vfs), stream_(*engine.mixer(), vfs) {}

bool sound_log() {
    static const bool on = std::getenv("KELV_SOUND_LOG") != nullptr;
    return on;
}

torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs&, std::string) {
    return [] { return std::unique_ptr<torv::MusicStream>(); };
}

} // namespace kelv::audio
