// The stored race playlist text: read, written back (which must read the same), and played.

#include "engine/audio/race_playlist.h"

#include "fuzz/support/fuzz_input.h"

#include <cstdlib>

// Compares the two written texts with each other, not with the raw input, which need not match
// them byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        using torv::race::RacePlaylist;
        auto p = RacePlaylist::from_text(kelv::fuzz::text(data, size), 64);
        if (!p) return;
        const std::string text = p->to_text();
        auto again = RacePlaylist::from_text(text, 64);
        if (!again || again->to_text() != text) std::abort();
        for (int i = 0; i < 8; ++i) {
            // The peek must come before next(), which may move the list on. When both are empty
            // the round passes.
            const auto peeked = p->peek();
            if (peeked != p->next()) std::abort();
            if (peeked && *peeked >= p->songs.size()) std::abort();
        }
        (void)p->remaining();
        p->sync({1, 2, 3});
    });
}
