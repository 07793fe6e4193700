#pragma once

// The background-music player's output over the audio engine and the game's files: a path
// exists when some source serves it.

#include "engine/third_game_menus/bgm_player.h"

namespace torv {

class AudioEngine;
class AudioFiles;

class BgmOutput final : public bgm::MusicOutput {
public:
    BgmOutput(AudioEngine& engine, AudioFiles& files) : engine_(engine), files_(files) {}

    bool play_sequence(const std::string& name, float level) override;
    bool play_music(const std::string& path, bool loop, float level, bool resume) override;
    bool play_music_file(const std::string& path, bool loop, float level, bool resume, float trim) override;
    void stop_music() override;
    bool music_playing() const override;
    const std::vector<sound::MusicEntry>& music_index() override;
    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override;
    bool exists(const std::string& path) override;

private:
    AudioEngine& engine_;
    AudioFiles& files_;
};

} // namespace torv
