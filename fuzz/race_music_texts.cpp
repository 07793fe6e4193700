// The race music's stored texts, as the owner hands them back: the input up to its first line
// feed is the first song ("disc:" or "yours:" and an id), the rest (when there is a line feed)
// the stored disc playlist. The music then plays, skips and stops over a disc of three race
// songs; nothing may throw, and every text it hands out must read back.

#include "engine/audio/audio_engine.h"
#include "engine/audio/race_playlist.h"
#include "engine/base/log.h"
#include "engine/third_game_menus/bgm_player.h"
#include "engine/third_game_sound/race_music.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/sound_fixtures.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Serves the music index of three race songs and takes every play.
class Output final : public torv::bgm::MusicOutput {
public:
    Output()
        : index_(kelv::test::mads_index({{}, {}, {{"a", "a.ads", "A", "", {}}, {"b", "b.ads", "B", "", {}},
                                                  {"c", "c.ads", "C", "", {}}}})) {}
    bool play_sequence(const std::string&, float) override { return sounding_ = true; }
    bool play_music(const std::string&, bool, float, bool) override { return sounding_ = true; }
    bool play_music_file(const std::string&, bool, float, bool, float) override { return sounding_ = true; }
    void stop_music() override { sounding_ = false; }
    bool music_playing() const override { return sounding_; }
    const std::vector<torv::sound::MusicEntry>& music_index() override { return entries_; }
    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override {
        if (path == "bgm/ads.inf") return index_;
        return std::nullopt;
    }
    bool exists(const std::string& path) override { return path.starts_with("bgm/"); }

private:
    std::vector<std::uint8_t> index_;
    std::vector<torv::sound::MusicEntry> entries_;
    bool sounding_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    static Output out;

    const std::string_view input = kelv::fuzz::text(data, size);
    const auto cut = input.find('\n');
    const std::string first(input.substr(0, cut));
    std::optional<std::string> stored;
    if (cut != std::string_view::npos) stored = std::string(input.substr(cut + 1));

    torv::race::RaceMusic music(1);
    music.set_first_song(first);
    music.load_playlist(engine, out, stored);
    torv::race::RaceMusic::Cues cues;
    cues.music_on = 1;
    cues.race_music = 1;
    music.cues(engine, out, cues);
    music.skip(engine, out, 1);
    music.skip(engine, out, -1);
    out.stop_music();
    music.cues(engine, out, cues);

    if (const auto song = music.take_song_change()) {
        torv::race::RaceMusic again(1);
        again.set_first_song(*song);
        if (!again.first_song) std::abort();
    }
    if (const auto text = music.take_playlist_change()) {
        if (!torv::race::RacePlaylist::from_text(*text, torv::race::RaceMusic::kPlaylistLimit)) std::abort();
    }
    music.stop(engine, out);
    return 0;
}
