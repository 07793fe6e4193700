#pragma once

// The application's menu and effect sounds over the disc's files.

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/vfs/vfs.h"
#include "game/sound/menu_sound.h"
#include "game/sound/music_index.h"
#include "game/sound/sound_indexes.h"
#include "game/sound/stream_voices.h"

#include <memory>

#include <string>
#include <vector>

namespace kelv::audio {

// The disc's sound index: stream groups of tracks and the volume table.
class SoundLibrary {
public:
    // One streamed piece: its file name in the stream folder and the title and artist the
    // race music shows for it.
    struct Track {
        std::string file;
        std::string title;
        std::string artist;
    };
    struct Group {
        std::string name;
        std::vector<Track> tracks;
    };

    const std::vector<Group>& streams() const { return groups_; }
    // Takes the stream index's groups, named as the stream groups by number (beyond them
    // unnamed): each record's second text is the file, the third the title, the fourth the
    // artist. `folder` is put before file names by stream_file.
    void set_streams(const sound::MusicIndex& index, std::string folder);
    // The disc path of a track, empty when the group or track does not exist.
    std::string stream_file(int group, int track, bool variant) const;
    const sound::VolumeTable& levels() const { return levels_; }
    // Chooses the photo shutter sound.
    void set_shutter(const std::string& name) { shutter_ = name; }
    const std::string& shutter() const { return shutter_; }

private:
    std::vector<Group> groups_;
    std::string stream_folder_;
    std::string shutter_;
    sound::VolumeTable levels_;
};

class AppSound {
public:
    AppSound(torv::AudioEngine& engine, torv::Vfs& vfs);

    const SoundLibrary& library() const { return library_; }
    SoundLibrary& library() { return library_; }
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
    SoundLibrary library_;
    MenuSound menu_;
};

// Whether the sound code writes its diagnostic lines: KELV_SOUND_LOG set (to any value) at
// the first call, kept for the run. Safe from several threads at once.
bool sound_log();

// A function that opens the disc track at the path as a music stream when called.
torv::race::MusicLibrary::Opener disc_piece_opener(torv::Vfs& vfs, std::string path);

} // namespace kelv::audio

namespace kelv::sound {

// The index of a named stream group ("racing" for race music), negative when unknown.
int stream_group(const audio::SoundLibrary& library, const std::string& name);

} // namespace kelv::sound
