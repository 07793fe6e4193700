// The player's playlist file: read, written back and read again, which must give the same
// rows and the same text; then played a little.

#include "game/sound/your_music.h"

#include "fuzz/support/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        using kelv::audio::YourPlaylist;
        YourPlaylist p = YourPlaylist::parse(kelv::fuzz::text(data, size));
        if (p.ids.size() != p.entries.size() || p.ids.size() > YourPlaylist::kRowLimit) std::abort();
        const std::string text = p.to_text();
        const YourPlaylist again = YourPlaylist::parse(text);
        if (again.ids != p.ids || again.entries.size() != p.entries.size()) std::abort();
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const auto &a = p.entries[i], &b = again.entries[i];
            if (a.enabled != b.enabled || a.played != b.played || a.order != b.order) std::abort();
        }
        if (again.to_text() != text) std::abort();
        for (int i = 0; i < 8; ++i) {
            const int row = p.next();
            if (row >= static_cast<int>(p.ids.size())) std::abort();
        }
    });
}
