#include "engine/third_game_menus/bgm_player.h"

#include <cmath>

namespace torv::bgm {

int sequence_volume(float level) {
    if (!(level > 0.0f)) return 0; // NaN too
    float v = std::trunc(level * 16384.0f);
    return v >= 16383.0f ? 16383 : static_cast<int>(v);
}

float stream_gain(float level, float volume) { return (level < 0.0f ? 0.0f : level) * volume; }

bool Player::play_if_different(AudioEngine&, AudioFiles&, int, int, bool, float) { return false; }

} // namespace torv::bgm
