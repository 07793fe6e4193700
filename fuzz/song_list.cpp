// The music library's song list file ("music_songs.txt"): parsed, written back and parsed
// again, which must give the same songs.

#include "engine/audio/music_library.h"

#include "fuzz/support/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        using torv::race::MusicLibrary;
        const auto list = MusicLibrary::parse_song_list(kelv::fuzz::text(data, size));
        if (!list) return;
        // The text is built from the parsed values, not from the input, so the two may differ in
        // spelling; only the values have to survive the second parse.
        const std::string text = MusicLibrary::song_list_text(list->folder, list->songs, list->disc, list->disc_average);
        const auto again = MusicLibrary::parse_song_list(text);
        // The song counts are compared before the loop indexes both lists with one i; without
        // that, a shorter second list would be read past its end.
        if (!again || again->folder != list->folder || again->disc != list->disc ||
            again->songs.size() != list->songs.size())
            std::abort();
        for (std::size_t i = 0; i < list->songs.size(); ++i) {
            const auto &a = list->songs[i], &b = again->songs[i];
            if (a.id != b.id || a.path != b.path || a.relative_path != b.relative_path || a.title != b.title ||
                a.artist != b.artist)
                std::abort();
        }
    });
}
