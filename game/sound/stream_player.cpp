#include "game/sound/stream_player.h"

namespace kelv::audio {

StreamPlayer stream_player(torv::AudioEngine&, torv::Vfs&, std::shared_ptr<bool>, bool) {
    StreamPlayer player;
    player.play_stream = [](const std::string&, bool, int) { return false; };
    player.stop = [] {};
    player.pause = [](bool) {};
    player.playing = [] { return false; };
    player.play_file = [](const std::string&, double, float) { return false; };
    player.set_trim = [](float) {};
    return player;
}

} // namespace kelv::audio
