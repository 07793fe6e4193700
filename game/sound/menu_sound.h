#pragma once

// The menus' sounds on the sound driver: effects by name, music groups that go on with the
// piece after the one played last, mod recordings standing in for pieces, fades, the menus'
// streams and narration, and the player's music and effect volume options.
//
// Sound never fails a menu: a music index that does not parse logs one warning ("%s: %s"
// with the index path) and every group then counts as unknown; nothing here throws.
//
// Threads: the main thread. The driver, the library and the player take their own locks.

#include "engine/vfs/vfs.h"
#include "game/sound/music_recordings.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_library.h"
#include "game/sound/stream_player.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {

class MenuSound {
public:
    static constexpr float kDefaultOption = 0.8984375f; // 230 / 256
    static constexpr std::uint32_t kRandomSeed = 0x2545F491u;

    MenuSound(std::shared_ptr<SoundLibrary> library, SoundDriver& driver, StreamPlayer player);
    // A library of its own over the file system in the region.
    MenuSound(torv::Vfs& vfs, SoundDriver& driver, std::string region, StreamPlayer player);

    // Recordings that stand in for music pieces; none at first.
    void set_recordings(MusicRecordings recordings) { recordings_ = std::move(recordings); }

    // A menu effect; true when the driver started it. Every name asked is listed in played().
    bool play(const std::string& name);

    void load(const std::string& name);
    void unload() { stop(true); }
    void stop_music() { stop(true); }
    void stop(bool remember);
    bool start(int group, int number, bool restart);
    bool start_music(const std::string& name);
    bool keep_music(const std::string& name);
    bool fade_in_music(const std::string& name, float seconds);
    void fade_out_music(float seconds);

    // The current group's name and sequence number while music plays (empty, -1 otherwise).
    std::string music_group() const;
    int music_number() const;

    // One xorshift step; its value modulo n, 0 when n is not positive.
    int draw(int n);

    std::string stream_file(const std::string& kind, const std::string& name, int index) const;
    bool start_stream(const std::string& kind, const std::string& name, int index, bool loop, float level);
    void stop_stream();
    void pause_stream(bool paused);
    bool is_playing_stream() const;

    void set_music_option(float level);
    void set_effect_option(float level);
    float recording_level() const;

    // Every effect name asked, in order, sounded or not.
    const std::vector<std::string>& played() const { return played_; }
    // The playing group's name, empty when no music plays.
    std::string music() const { return music_group(); }
    // The current (loaded or last started) group's name, empty before any.
    std::string bank() const;
    float music_option() const { return music_option_; }
    float effect_option() const { return effect_option_; }
    const std::string& recording() const { return recording_; }
    std::uint32_t random_state() const { return random_state_; }
    const std::shared_ptr<SoundLibrary>& library() const { return library_; }

private:
    bool music_playing() const;
    bool recording_playing() const; // recording set and its playing check absent or true
    void remember_place();
    // The library's music answers, an unparsable index taken as no groups.
    int find_group(const std::string& name) const;
    std::vector<MusicPiece> pieces(int group) const;
    SoundLibrary::Banks banks(int group) const;
    std::string group_name(int group) const;
    void index_failed(const std::exception& error) const;
    // read(), or the fallback after logging an index that does not parse.
    template <class T, class F>
    T guarded(T fallback, F&& read) const;
    float level(int entry) const;
    static std::uint32_t step(std::uint32_t state);

    std::shared_ptr<SoundLibrary> library_;
    SoundDriver& driver_;
    StreamPlayer player_;
    MusicRecordings recordings_;
    std::string recording_;
    std::int32_t recording_number_ = 0;
    std::int32_t group_ = -1;
    std::vector<std::uint32_t> resume_;
    float music_option_ = kDefaultOption;
    float effect_option_ = kDefaultOption;
    std::uint32_t random_state_ = kRandomSeed;
    std::vector<std::string> played_;
    mutable bool index_warned_ = false;
};

} // namespace kelv::audio
