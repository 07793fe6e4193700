#pragma once

// The player's own music as the race music sees it: the songs of the music folder and the
// disc's race songs with their loudness. Main thread, except `paused`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class MusicStream;
}

namespace torv::race {

class MusicLibrary {
public:
    using Opener = std::function<std::unique_ptr<MusicStream>()>;

    MusicLibrary() = default;
    virtual ~MusicLibrary();
    MusicLibrary(const MusicLibrary&) = delete;
    MusicLibrary& operator=(const MusicLibrary&) = delete;

    // Takes the folder ("/" appended to a non-empty folder without a trailing separator)
    // and scans it, unless it is the folder already held and scanned.
    void set_folder(std::string folder);
    const std::string& folder() const { return folder_; }
    void rescan();
    // Stops the background scanning and measuring work.
    void cancel();
    // The disc's race-music tracks under an id; an empty id with no openers withdraws them.
    void set_disc_songs(std::string id, std::vector<Opener> openers);
    const std::string& disc_songs_id() const { return disc_id_; }
    std::size_t disc_song_count() const { return disc_openers_.size(); }
    // Takes the results of the background work.
    void poll() {}

    std::string songs_file;
    std::string playlist_file;
    std::atomic<bool> paused{false};

protected:
    std::string folder_;
    bool scanned_ = false;
    std::string disc_id_;
    std::vector<Opener> disc_openers_;
};

// Whether both paths name the same existing file-system object (false when either is
// empty or cannot be examined).
bool same_folder(const std::string& a, const std::string& b);
// FNV-1a over the text lowered to ASCII, a zero byte and the number's decimal digits.
std::uint64_t custom_song_id(std::string_view text, std::uint64_t number);

} // namespace torv::race
