#pragma once

// The disc's game sound files, each found and loaded on first demand and then kept:
//   effects()           "sound/vx4se.inf"
//   effect_bank(0..4)   "sound/vx4sys.ins", "vx4race.ins", "vx4count.ins", "vx4race2.ins"
//                       (else "sound/vx4pod.ins"), "vx4shutter" + the shutter name + ".ins"
//   levels()            "sound/sdvol.dat"
//   music_*             "music/<region>/mid.inf" (else "bgmmid.inf") and its banks ".ins" + ".sqt"
//   streams()           "bgm/<region>/ads.inf" (else "bgmads.inf")
// Region files lie under the folder sound_region picks ("us", "jp", ...; empty when none).
//
// A member is marked tried before it is read, so a missing or broken file is tried once and
// then stays empty or null. Broken files log at WARN ("sound/vx4se.inf: %s", "sound/sdvol.dat:
// %s", "<bank path>: %s", "<music bank path>: %s", "bgm/<region>/: %s") and are not thrown,
// except the music index's parse error, which reaches the first caller that needed it.
//
// Threads: every operation may run on any thread at once; the lazy loads run under one
// (non-recursive) mutex. The references effects, levels, music_groups and streams return stay
// valid for the library's life. The library only reads through the file system, which keeps
// any script-given name (a shutter or narration name such as "../x") inside its own namespace.

#include "engine/vfs/vfs.h"
#include "game/sound/music_index.h"
#include "game/sound/sound_indexes.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/vx4_bank.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::audio {

// One menu music piece: its index record's name, the bank path (the banks' disc path without
// ".ins" / ".sqt"), its sequence number in that bank and the name a recording may replace it by.
struct MusicPiece {
    std::string name;
    std::string path;
    std::int32_t number = 0;
    std::string file;
};

// The folders probed for a region, in order.
inline constexpr std::array<const char*, 7> kSoundRegions{"us", "jp", "uk", "eu", "kr", "tw", "cn"};
// Music and stream indexes shorter than this do not count.
inline constexpr std::size_t kMinSoundIndexBytes = 20;

// The first region whose "music/<region>/mid.inf" or "bgmmid.inf" holds 20 bytes or more, else
// empty text.
std::string sound_region(const torv::Vfs& vfs);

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
    using Banks = std::pair<std::shared_ptr<const sound::InstBank>, std::shared_ptr<const sound::SqtBank>>;

    // Over no file system: every file is missing (tests preset the streams).
    SoundLibrary();
    // An empty region is chosen by sound_region. The file system must outlive the library.
    SoundLibrary(const torv::Vfs& vfs, std::string region);
    SoundLibrary(const SoundLibrary&) = delete;
    SoundLibrary& operator=(const SoundLibrary&) = delete;

    const std::string& region() const { return region_; }

    // Empty when the index could not be loaded.
    const sound::EffectIndex& effects() const;
    // Null outside 0 to 4 (without a read) or for a bank that could not be loaded.
    std::shared_ptr<const sound::InstBank> effect_bank(int number) const;
    // Chooses the photo shutter bank (lower-cased); bank 4 reloads on its next use when the
    // name changed.
    void set_shutter(const std::string& name);
    std::string shutter() const;
    const sound::VolumeTable& levels() const;

    // The music index's groups by number. The first of these calls throws the index's
    // torv::FormatError; it then stays empty.
    const std::vector<std::string>& music_groups() const;
    // The group stored under the lower-cased name, or -1.
    int music_group(const std::string& name) const;
    std::vector<MusicPiece> music_pieces(int group) const;
    // Both banks of a bank path, the last complete pair kept; two nulls when either is missing
    // or broken (the kept pair stays).
    Banks music_bank(const std::string& path) const;
    // The banks of the group's first piece; two nulls for a group without pieces.
    Banks music_bank(int group) const;

    // The stream index's groups, named as the stream groups by number (beyond them unnamed):
    // each record's second text is the file, the third the title, the fourth the artist.
    const std::vector<Group>& streams() const;
    // Presets the stream index (it counts as loaded); `folder` is put before file names. Not
    // while other threads use the library.
    void set_streams(const sound::MusicIndex& index, std::string folder);
    // The disc path of a group's record (the index wraps over the group's records; "i_" before
    // the name for the intro), empty for a negative index or a group without records.
    std::string stream_file(int group, int index, bool intro) const;
    // "narration/<region>/<name>.ads", not looked for.
    std::string narration_file(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> read(const std::string& path) const;

private:
    void load_music() const;         // under mutex_
    Banks load_music_bank(const std::string& path) const; // under mutex_
    std::shared_ptr<const sound::InstBank> load_bank(const std::string& path) const;

    const torv::Vfs* vfs_ = nullptr;
    std::string region_;
    std::string stream_folder_;
    mutable std::mutex mutex_;
    mutable std::optional<sound::EffectIndex> effect_index_;
    mutable std::array<std::shared_ptr<const sound::InstBank>, 5> effect_banks_;
    mutable std::array<bool, 5> bank_loaded_{};
    std::string shutter_;
    mutable std::optional<sound::VolumeTable> volume_table_;
    mutable bool music_loaded_ = false;
    mutable std::vector<std::string> group_names_;
    mutable std::vector<std::vector<MusicPiece>> groups_;
    mutable std::string bank_cache_path_;
    mutable Banks bank_cache_;
    mutable std::optional<std::vector<Group>> stream_index_;
};

} // namespace kelv::audio

namespace kelv::sound {

// The index of a named stream group ("racing" for race music), negative when unknown.
int stream_group(const audio::SoundLibrary& library, const std::string& name);

} // namespace kelv::sound
