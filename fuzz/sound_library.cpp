// The sound library over an in-memory disc whose sound files are the input's windows: every
// operation is asked once (and the loaded members a second time), so each lazy load meets the
// hostile file. A broken music index may throw to its first caller only; the loaded members
// stay put when asked again.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/sound_library_input.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size < 1) return 0;
    std::vector<kelv::test::VolumeFile> files;
    for (auto& [path, bytes] : kelv::fuzz::sound_files(kelv::fuzz::bytes(data, size))) files.push_back({path, bytes});
    const kelv::test::MemoryVolume disc(files);
    torv::Vfs vfs(disc.volume.get());
    kelv::audio::SoundLibrary library(vfs, (data[0] & 1) ? "us" : "");
    if (data[0] & 2) library.set_shutter("Film");

    const kelv::sound::EffectIndex& effects = library.effects();
    for (const auto& entry : effects.entries) (void)library.effects().find(entry.name);
    for (int n = -1; n <= 5; ++n)
        if (library.effect_bank(n) != library.effect_bank(n)) __builtin_trap();
    if (&library.effects() != &effects) __builtin_trap();
    (void)library.levels().level(1, 3);

    bool threw = false;
    try {
        (void)library.music_groups();
    } catch (const torv::FormatError&) {
        threw = true;
    }
    const std::vector<std::string>& groups = library.music_groups(); // never throws again
    if (threw && !groups.empty()) __builtin_trap();
    (void)library.music_group("title");
    for (int g = -1; g <= static_cast<int>(groups.size()); ++g) {
        for (const auto& piece : library.music_pieces(g)) (void)library.music_bank(piece.path);
        (void)library.music_bank(g);
    }
    (void)library.music_bank("music/us/m");

    const auto& streams = library.streams();
    for (int g = -1; g <= static_cast<int>(streams.size()); ++g)
        for (int i : {-1, 0, 1, 7, INT_MAX}) {
            const std::string path = library.stream_file(g, i, (i & 1) != 0);
            if (i < 0 && !path.empty()) __builtin_trap();
        }
    (void)library.read(library.narration_file("a"));
    if (&library.streams() != &streams) __builtin_trap();
    return 0;
}
