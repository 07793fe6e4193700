// The race's effect bank over an in-memory disc whose "sound/se.inf" and four effect banks
// come from the input: five files, each a little-endian u16 length (0xFFFF: missing) and its
// bytes, then control bytes. Every registered effect must lie inside its bank; every name is
// played and held (alive, changed, silenced) on a device-less mixer that then renders.

#include "engine/audio/se_index.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/log.h"
#include "engine/third_game_sound/race_sfx.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::FieldInput in{data, size};
    std::vector<kelv::test::VolumeFile> files;
    const char* paths[5] = {"sound/se.inf", torv::sound::se_bank_path(0), torv::sound::se_bank_path(1),
                            torv::sound::se_bank_path(2), torv::sound::se_bank_path(3)};
    for (const char* path : paths) {
        const std::uint32_t length = in.un(2);
        if (length == 0xFFFF) continue;
        const auto bytes = in.bytes(length);
        files.push_back({path, std::string(bytes.begin(), bytes.end())});
    }
    const kelv::test::MemoryVolume disc(files);
    torv::Vfs vfs(disc.volume.get());
    torv::VoiceMixer mixer;
    torv::race::RaceSfx sfx;
    const bool any = sfx.load(vfs);
    if (any != !sfx.effects.empty() || sfx.banks.size() != 4) __builtin_trap();
    for (const auto& [name, e] : sfx.effects) {
        const auto& bank = sfx.banks.at(static_cast<std::size_t>(e.bank));
        if (!bank || e.first > e.last || static_cast<std::size_t>(e.last) >= bank->regions.size()) __builtin_trap();
    }
    const float volume = std::bit_cast<float>(in.un(4));
    const float pitch = std::bit_cast<float>(in.un(4));
    const float pan = std::bit_cast<float>(in.un(4));
    std::vector<std::int16_t> out(256 * 2);
    for (const auto& [name, e] : sfx.effects) {
        sfx.play(mixer, name, volume, pitch, pan);
        sfx.play(mixer, name, 1, 1, 0);
        sfx.hold(mixer, "k", name, volume, pitch, pan);
        sfx.hold(mixer, "k", name, 2, 0.5f, -1);
        sfx.hold(mixer, name, name, 1, pitch, pan);
        mixer.mix(out.data(), 256);
        sfx.hold(mixer, name, name, 4, 2, 1);
        sfx.hold(mixer, name, name, 0, 1, 0);
    }
    sfx.hold(mixer, "k", "no such effect", 1, 1, 0);
    mixer.mix(out.data(), 256);
    sfx.stop_all(mixer);
    if (!sfx.held.empty() || !sfx.shots.empty()) __builtin_trap();
    (void)sfx.load(vfs);
    return 0;
}
