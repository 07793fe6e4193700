#pragma once

// The player's own music as the race music sees it: the songs of the music folder (each with a
// stable id, its path, title, artist and measured loudness), the disc's race songs with their
// loudness, and the race playlist over the songs. A scan thread walks the folder and reads the
// tags; a measuring thread of low priority measures loudness, one song at a time (the player's
// asked-for songs first, at most four waiting, then the disc songs, never those during a race).
// Between runs the songs live in the song list file, so a start shows them before the scan ends.
//
// Threads: the main thread calls every member function; the scan thread hands its result over
// under the scan mutex, the measuring thread its results under the measuring mutex. `paused`
// may be written from any thread. The library is neither copied nor moved.

#include "engine/audio/loudness.h"
#include "engine/audio/race_playlist.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace torv {
class MusicStream;
}

namespace torv::race {

struct CustomSong {
    std::uint64_t id = 0; // never 0 for a kept song
    std::string path;
    std::string relative_path;
    std::string title;
    std::string artist;
    bool measured = false; // the measure ran (successfully or not)
    float lufs = 0.0f;     // 0 when not measured or failed
    float peak = 0.0f;     // 1.0 = full scale; 0 when not measured or failed
};

inline constexpr std::size_t kMusicSongLimit = 10000;
inline constexpr std::size_t kMusicScanDepth = 32;
inline constexpr std::size_t kMusicWaitingSongs = 4;
inline constexpr std::uint64_t kMusicRacingHoldMs = 1500;
inline constexpr char kSongListHeader[] = "VX3R music songs 1";

class MusicLibrary {
public:
    using Opener = std::function<std::unique_ptr<MusicStream>()>;

    struct ScanInfo {
        std::uint64_t unplayable = 0; // files in formats that cannot be played
        std::uint64_t unopenable = 0; // music files their decoder refused
        bool found = false;           // the folder exists and can be listed
        bool capped = false;          // the scan stopped at its song limit
    };

    struct SongList {
        std::string folder;
        std::vector<CustomSong> songs;
        std::string disc;
        std::optional<float> disc_average;
    };

    struct Measured {
        bool disc = false;
        std::size_t index = 0;
        std::uint64_t id = 0;
        std::string path;
        std::optional<Loudness> loudness;
    };

    MusicLibrary() = default;
    // Stops and joins both threads without saving.
    virtual ~MusicLibrary();
    MusicLibrary(const MusicLibrary&) = delete;
    MusicLibrary& operator=(const MusicLibrary&) = delete;

    // Switches to the folder ('/' appended when it ends in no separator) and starts a scan;
    // false when it already shows or scans that folder.
    bool set_folder(std::string folder);
    const std::string& folder() const { return folder_; }
    void rescan();
    // A scan of the folder runs now.
    bool scan_running() const { return scanning; }
    // Main-thread step: takes measurements and a finished scan; true when the songs changed.
    bool poll();
    // Stops both threads, takes and saves the pending measurements, forgets an untaken scan.
    void cancel();
    // Stops and joins the scan thread only.
    void join();
    const CustomSong* find(std::uint64_t id) const;
    const CustomSong* find_path(const std::string& path) const;
    void save_playlist() const;

    // The disc's race songs under a key (built from their paths and sizes); those not yet known
    // are measured. The same key again does nothing while known or being measured.
    void set_disc_songs(std::string key, std::vector<Opener> openers);
    const std::string& disc_songs_id() const { return disc_key; }
    std::size_t disc_song_count() const { return disc_openers.size(); }
    // Asks for a player's song to be measured soon (it goes in front of the others waiting).
    void want_measured(std::uint64_t id);
    // Disc songs wait until 1.5 s after the last call.
    void racing();
    // The song's playback gain against the disc average, keeping its peak at 0.7 of full scale.
    float gain(const CustomSong& song) const;
    bool measuring() const;
    std::size_t measured() const;
    // Stops and joins the measuring thread, keeping its queues.
    void stop_measuring();

    // The whole scan of a folder, sorted by relative path; `info` is reset first.
    static std::vector<CustomSong> scan(const std::string& folder, ScanInfo& info, const std::atomic<bool>* cancel,
                                        std::size_t limit);
    static std::string song_list_text(const std::string& folder, const std::vector<CustomSong>& songs,
                                      const std::string& disc, std::optional<float> disc_average);
    // Empty when the text is not a song list.
    static std::optional<SongList> parse_song_list(std::string_view text);

    std::string playlist_file;
    std::string songs_file;
    std::vector<CustomSong> songs;
    ScanInfo info;
    std::uint32_t generation = 0;
    RacePlaylist playlist;
    std::vector<std::optional<float>> disc_lufs; // NaN: measuring failed
    std::optional<float> disc_average;
    std::atomic<bool> paused{false};
    // The tick counter in milliseconds that the racing pause is measured on.
    std::function<std::uint64_t()> ticks_ms;

protected:
    void start_scan();
    bool take(std::vector<CustomSong> new_songs, const ScanInfo& counts, bool from_list);
    void read_song_list();
    void save_song_list();
    void ensure_measuring();
    void measure_loop();
    bool take_measured();
    std::uint64_t now_ms() const;

    std::string folder_;
    bool playlist_loaded = false;
    std::thread scan_thread;
    std::atomic<bool> scan_cancel{false};
    bool scanning = false;
    bool rescan_requested = false;
    std::mutex scan_mutex;
    std::optional<std::vector<CustomSong>> scan_result;
    ScanInfo scan_info;
    bool list_read = false;
    std::optional<SongList> stored;
    bool folder_set = false;
    bool list_taken = false;
    bool dirty = false;

    std::string disc_key;
    std::vector<Opener> disc_openers;
    std::thread measure_thread;
    std::atomic<bool> measure_stop{false};
    std::atomic<std::uint64_t> racing_until{0};
    mutable std::mutex measure_mutex;
    bool measuring_active = false;
    std::vector<std::size_t> disc_queue;
    std::deque<std::pair<std::uint64_t, std::string>> song_queue;
    std::uint64_t measuring_id = 0;
    std::vector<Measured> results;
};

// Whether both paths name the same existing file-system object (false when either is
// empty or cannot be examined).
bool same_folder(const std::string& a, const std::string& b);
// FNV-1a over the text lowered to ASCII, a zero byte and the number's decimal digits.
std::uint64_t custom_song_id(std::string_view text, std::uint64_t number);

// Song list fields: TAB, LF, CR and backslash escaped with a backslash.
void put_field(std::string& out, std::string_view field);
std::string field_text(std::string_view field);
// A finite number that the whole field spells, read without regard to the locale.
std::optional<float> number(std::string_view field);

} // namespace torv::race
