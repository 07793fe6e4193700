#include "game/sound/your_music.h"

#include <cinttypes>
#include <cstdio>

namespace kelv::audio {

SongSource parse_song_source(std::string_view text) {
    if (text == "game") return SongSource::Game;
    if (text == "both") return SongSource::Both;
    return SongSource::Yours;
}

RaceSong RaceSong::parse(std::string_view text) {
    RaceSong song;
    auto digits = [](std::string_view s, int base, std::uint64_t limit, std::uint64_t& out) {
        if (s.empty()) return false;
        std::uint64_t v = 0;
        for (char c : s) {
            int d = c >= '0' && c <= '9' ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
            if (d < 0) return false;
            if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
            v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        }
        out = v;
        return true;
    };
    std::uint64_t v = 0;
    if (text.rfind("disc:", 0) == 0) {
        std::string_view n = text.substr(5);
        if (digits(n, 10, 4095, v)) song.disc_track = static_cast<int>(v);
    } else if (text.rfind("yours:", 0) == 0) {
        std::string_view n = text.substr(6);
        if (n.size() <= 16 && digits(n, 16, UINT64_MAX, v)) song.id = v;
    }
    return song;
}

std::string RaceSong::text() const {
    char buffer[32];
    if (disc_track >= 0) {
        std::snprintf(buffer, sizeof buffer, "disc:%d", disc_track);
        return buffer;
    }
    if (id != 0) {
        std::snprintf(buffer, sizeof buffer, "yours:%" PRIx64, id);
        return buffer;
    }
    return {};
}

void YourMusic::set_files(const std::string& data_folder) {
    songs_file = data_folder + "music_songs.txt";
    playlist_file = data_folder + "music_playlist.txt";
}

} // namespace kelv::audio
