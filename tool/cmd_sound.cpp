// The sound command: renders the game's sound into WAV files without an audio device. Of its
// sub-commands only "se-wav <name> <out.wav>" (a menu sound effect) is built so far.

#include "engine/vfs/vfs.h"
#include "game/sound/menu_sound.h"
#include "game/sound/stream_player.h"
#include "tool/commands.h"
#include "tool/offline_sound.h"

#include <cstdio>

namespace kelvtool {

namespace {

constexpr int kFirstTicks = 15;
constexpr int kMoreTicks = 6;
constexpr std::size_t kMostFrames = 960000; // 20 s
constexpr int kTailTicks = 60;

// The effect through a menu sound of the tool's own, until its voices end (at most 20 s),
// and a second of tail.
int se_wav(Disc& disc, const Args& args) {
    torv::Vfs vfs(disc.volume.get());
    audio::OfflineSound sound(true);
    audio::MenuSound menu(vfs, sound.driver, disc.disc_info.game == Game::forelap ? "jp" : "us", audio::StreamPlayer{});
    if (!menu.play(args[1])) {
        std::fprintf(stderr, "error: no effect named %s\n", args[1].c_str());
        return 1;
    }
    sound.advance(kFirstTicks);
    while (sound.driver.voices() > 0 && sound.samples.size() / 2 < kMostFrames) sound.advance(kMoreTicks);
    sound.advance(kTailTicks);
    return audio::write_wav(args[2], sound.samples) ? 0 : 1;
}

} // namespace

int cmd_sound(Disc& disc, const Args& args) {
    if (args.size() >= 3 && args[0] == "se-wav") return se_wav(disc, args);
    return not_built("sound");
}

} // namespace kelvtool
