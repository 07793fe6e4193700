// A disc stream played on the voice mixer's two spare voices: the input's first byte chooses
// looping, the rest is the stream file. A play the voices take is read whole, mixed for a
// moment and stopped; every block the reader counts lies within the play's blocks.

#include "engine/audio/voice_mixer.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sound/stream_voices.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    if (size < 1) return 0;
    return kelv::fuzz::guarded([&] {
        const kelv::test::MemoryVolume disc(
            {{"s.ads", std::string(reinterpret_cast<const char*>(data + 1), size - 1)}});
        torv::Vfs vfs(disc.volume.get());
        torv::VoiceMixer mixer;
        kelv::audio::StreamVoices voices(mixer, vfs);
        if (!voices.play("s.ads", (data[0] & 1) != 0, 1.0f)) return;
        voices.join();
        if (voices.loaded_blocks() > voices.blocks()) __builtin_trap();
        std::vector<std::int16_t> out(2 * 512);
        mixer.mix(out.data(), 512);
        voices.stop();
    });
}
