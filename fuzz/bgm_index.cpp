// The MADS music index in the simple form the third game's data loader reads.

#include "engine/audio/bgm_index.h"
#include "fuzz/support/fuzz_input.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto tracks = torv::parse_bgm_index(kelv::fuzz::bytes(data, size));
        // Each track is a 20-byte record of its own with a name seen once, and its texts stay bounded.
        if (tracks.size() * 20 > size) __builtin_trap();
        std::set<std::string> names;
        for (const torv::BgmTrack& t : tracks) {
            if (!names.insert(t.name).second || !t.file.ends_with(".ads") || !t.file.starts_with(t.name)) __builtin_trap();
            if (t.file.size() > 255 || t.text3.size() > 256 || t.text4.size() > 256) __builtin_trap();
        }
    });
}
