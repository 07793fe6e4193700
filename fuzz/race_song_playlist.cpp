// The race playlist from the fuzzer's entries, shuffle and seed, as a stored play list may
// hold them: built or taken as they are, then 64 songs chosen, each an entry in the list.

#include "game/sound/race_playlist.h"

#include "fuzz/support/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        using kelv::audio::RacePlaylist;
        if (size < 4) return;
        // Two bytes of flags and seed, then two bytes an entry: in the list, played, place.
        const std::uint8_t flags = data[0];
        RacePlaylist p((size - 3) / 2);
        p.shuffle = flags & 1;
        p.done = flags & 4;
        p.seed = static_cast<std::uint16_t>(data[1] | data[2] << 8);
        p.position = static_cast<std::int8_t>(flags) >> 3;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const std::uint8_t a = data[3 + 2 * i], b = data[4 + 2 * i];
            p.entries[i].enabled = a & 1;
            p.entries[i].played = a & 2;
            p.entries[i].order = static_cast<std::int8_t>(b);
        }
        const bool built = flags & 2;
        if (built) p.build();
        const bool any = kelv::audio::has_songs(p);
        for (int call = 0; call < 64; ++call) {
            const int got = p.next();
            if (got < -1 || got >= static_cast<int>(p.size())) std::abort();
            if (built && got >= 0 && !p.entries[static_cast<std::size_t>(got)].enabled) std::abort();
            // A built playlist always finds its next song.
            if (built && any && got < 0) std::abort();
        }
        if (p.done == any && built) std::abort();
        (void)kelv::audio::songs_left(p);
    });
}
