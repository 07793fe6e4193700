/*
 * Sends long sounds to one of two outputs, the stream voices first and the audio engine's music
 * stream when they refuse, through a struct of lambdas built once for each player. The lambdas
 * share the recording flag by pointer, so a change made through one player is seen by the others
 * holding the same flag. A small predicate over that flag decides, at each call, whether the music
 * stream may be touched. An adapter lets the engine read its files through the virtual file
 * system.
 */
#include "game/sound/stream_player.h"

#include "engine/audio/audio_files.h"
#include "engine/base/log.h"
#include "game/sound/app_sound.h"
#include "game/sound/stream_voices.h"

namespace kelv::audio {

namespace {

class VfsFiles final : public torv::AudioFiles {
public:
    explicit VfsFiles(torv::Vfs& vfs) : vfs_(vfs) {}
    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override { return vfs_.read(path); }
    std::string source_of(const std::string& path) override { return vfs_.source_of(path); }
    std::optional<Stream> open_stream(const std::string& path) override {
        std::optional<torv::Vfs::Stream> stream = vfs_.open_stream(path);
        if (!stream) return std::nullopt;
        // The read function is moved out of the local stream, so the result carries it after this
        // function returns.
        return Stream{stream->size, std::move(stream->read)};
    }
    std::vector<std::string> list_dir(const std::string& folder) override { return vfs_.list_dir(folder); }
    // The file system does not own its volume: the pointer does not either.
    std::shared_ptr<const torv::Volume> volume() override {
        return std::shared_ptr<const torv::Volume>(std::shared_ptr<const torv::Volume>(), vfs_.volume());
    }

private:
    torv::Vfs& vfs_;
};

} // namespace

std::shared_ptr<torv::AudioFiles> audio_files(torv::Vfs& vfs) { return std::make_shared<VfsFiles>(vfs); }

// A null pointer stays null through the wrapping, so the tests for voices in the other overload
// still send such a player to the music stream.
StreamPlayer stream_player(torv::AudioEngine& engine, torv::Vfs& vfs, StreamVoices* voices,
                           std::shared_ptr<bool> recording_on, bool keep_recording) {
    // Not owned: the caller keeps the voices alive.
    return stream_player(engine, vfs, std::shared_ptr<StreamVoices>(std::shared_ptr<StreamVoices>(), voices),
                         std::move(recording_on), keep_recording);
}

StreamPlayer stream_player(torv::AudioEngine& engine, torv::Vfs& vfs, std::shared_ptr<StreamVoices> voices,
                           std::shared_ptr<bool> recording_on, bool keep_recording) {
    // The operations dereference the flag without a test, so a null one has to be replaced before
    // they capture it.
    if (!recording_on) recording_on = std::make_shared<bool>(false);
    std::shared_ptr<torv::AudioFiles> files = audio_files(vfs);
    // Evaluated anew at each call, because the flag changes during the player's life while
    // keep_recording is fixed. Without keep_recording the result is false whatever the flag says.
    auto kept = [recording_on, keep_recording] { return keep_recording && *recording_on; };
    StreamPlayer player;
    player.play_stream = [&engine, files, voices, recording_on, kept](const std::string& path, bool loop, float level) {
        const char* repeat = loop ? ", repeating" : "";
        if (voices) {
            voices->stop();
            if (voices->play(path, loop, level)) {
                // A kept recording goes on under the stream on the voices, and its flag has to
                // stay true for later calls to leave it alone.
                if (!kept()) {
                    engine.stop_music();
                    *recording_on = false;
                }
                if (sound_log())
                    torv::log_message(torv::LogLevel::Info, "Sound: stream %s%s at %.4f on two voices", path.c_str(), repeat,
                                      static_cast<double>(level));
                return true;
            }
        }
        // The fallback needs the music stream itself, so it replaces even a kept recording, and
        // the flag is cleared whether or not the stream started. The engine gets twice the level:
        // 0.25 goes in as 0.5.
        const bool played = engine.play_music(*files, path, loop, level * 2.0f, true);
        *recording_on = false;
        if (sound_log())
            torv::log_message(torv::LogLevel::Info, "Sound: stream %s%s at %.4f%s", path.c_str(), repeat,
                              static_cast<double>(level), played ? "" : ": not played");
        return played;
    };
    player.stop = [&engine, voices, recording_on, kept] {
        // Tested before anything is stopped, since afterwards neither output would report that it
        // was playing.
        if (sound_log() && (engine.music_playing() || (voices && voices->playing())))
            torv::log_message(torv::LogLevel::Info, "Sound: stream stopped");
        if (voices) voices->stop();
        if (!kept()) {
            engine.stop_music();
            *recording_on = false;
        }
    };
    player.pause = [&engine, voices, kept](bool paused) {
        if (sound_log()) torv::log_message(torv::LogLevel::Info, "Sound: stream %s", paused ? "paused" : "on");
        if (voices) voices->pause(paused);
        if (kept()) return;
        if (paused)
            engine.pause_music();
        else
            engine.resume_music();
    };
    player.playing = [&engine, voices, kept] {
        if (voices && voices->playing()) return true;
        // The music stream may well be sounding here, but it is the recording and not a sound this
        // player started.
        if (kept()) return false;
        return engine.music_playing();
    };
    player.play_file = [&engine, voices, recording_on](const std::string& path, float level, float gain) {
        // A song uses the music stream only, so a stream left on the voices would sound along with
        // it. With the flag cleared as well, stop, pause and playing then act on the song even in
        // a player that keeps recordings.
        if (voices) voices->stop();
        *recording_on = false;
        const bool played = engine.play_music_file(path, false, level * 2.0f, true, gain);
        if (sound_log())
            torv::log_message(torv::LogLevel::Info, "Sound: song %s at %.4f, gain %.3f%s", path.c_str(),
                              static_cast<double>(level), static_cast<double>(gain), played ? "" : ": not played");
        return played;
    };
    player.set_trim = [&engine](float trim) { engine.set_stream_trim(trim); };
    return player;
}

} // namespace kelv::audio
