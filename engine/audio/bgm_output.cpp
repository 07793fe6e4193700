#include "engine/audio/bgm_output.h"

#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_files.h"

namespace torv {

// The player asks only for its own sequence names, none of them a "bgm:" name, so this never
// comes back to the player.
bool BgmOutput::play_sequence(const std::string& name, float level) {
    return engine_.play_sequence(files_, name, level);
}

bool BgmOutput::play_music(const std::string& path, bool loop, float level, bool resume) {
    return engine_.play_music(files_, path, loop, level, resume);
}

bool BgmOutput::play_music_file(const std::string& path, bool loop, float level, bool resume, float trim) {
    return engine_.play_music_file(path, loop, level, resume, trim);
}

void BgmOutput::stop_music() { engine_.stop_music(); }

bool BgmOutput::music_playing() const { return engine_.music_playing(); }

const std::vector<sound::MusicEntry>& BgmOutput::music_index() { return engine_.music_index(files_); }

std::optional<std::vector<std::uint8_t>> BgmOutput::read(const std::string& path) { return files_.read(path); }

bool BgmOutput::exists(const std::string& path) { return !files_.source_of(path).empty(); }

} // namespace torv
