// The menu sound and the application sound's previews over an in-memory disc whose sound files
// are the input's windows: every menu operation runs once on the real driver (a broken music
// index must never throw out of the menu sound) and every bank and sequence file is previewed
// twice; each preview gives one of its texts.

#include "engine/audio/audio_engine.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/sound_library_input.h"
#include "game/sound/app_sound.h"
#include "game/sound/menu_sound.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/menu_sound_kit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

bool known(const std::string& text) {
    return text.empty() || text == ", could not read this bank" || text == ", a bank without sounds" ||
           text == ", could not read this sequence bank" || text.find(", playing") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    if (size < 1) return 0;
    std::vector<kelv::test::VolumeFile> files;
    for (auto& [path, bytes] : kelv::fuzz::sound_files(kelv::fuzz::bytes(data, size))) files.push_back({path, bytes});
    const kelv::test::MemoryVolume disc(files);
    torv::Vfs vfs(disc.volume.get());
    kelv::audio::AppSound sound(engine, vfs);
    kelv::audio::MenuSound& menu = sound.menu();
    (void)menu.play("se_ok");
    menu.load("title");
    (void)menu.start_music("title");
    (void)menu.keep_music("m");
    (void)menu.fade_in_music("title", 1);
    menu.fade_out_music(0.5f);
    (void)menu.start(0, -1, false);
    (void)menu.music_group();
    (void)menu.bank();
    menu.stop_music();
    for (int index : {-1, 0, 0x1001})
        (void)menu.start_stream("pcm", "racing", index, false, 1);
    std::vector<std::int16_t> out(1600 * 2);
    engine.mixer()->mix(out.data(), 1600);
    for (const char* path : {"sound/vx4sys.ins", "sound/vx4race.ins", "music/us/m.ins", "music/us/m.sqt"})
        for (int round = 0; round < 2; ++round) {
            const std::string text = sound.preview(path);
            if (!known(text) || text.size() > 159) __builtin_trap();
        }
    sound.stop();
    return 0;
}
