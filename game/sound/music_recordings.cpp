/*
 * Finds a mod's recording for a music piece and wraps the audio engine's music stream in the
 * operations of MusicRecordings. Play stores the engine's answer in a shared flag; stop, playing
 * and set_level turn to the engine only while that flag is set, so they do not touch its stream
 * otherwise.
 */
#include "game/sound/music_recordings.h"

#include "engine/audio/music_stream.h"
#include "engine/base/log.h"
#include "engine/base/text.h"

namespace kelv::audio {

namespace {

std::string find_recording(const torv::Vfs& vfs, const std::string& region, const std::string& name) {
    const std::shared_ptr<const std::vector<torv::ModInfo>> mods = vfs.mods();
    if (!mods || mods->empty()) return {};
    const std::string wanted = torv::to_lower(name);
    // The region's folder is searched first. A matching file whose source is not an active mod is
    // passed over and the search goes on.
    for (const std::string& folder : {"music/" + region + "/", std::string("music/")}) {
        for (const std::string& entry : vfs.list_dir(folder)) {
            if (entry.empty() || entry.back() == '/' || torv::music_file_type(entry) == torv::MusicFileType::none) continue;
            const std::size_t point = entry.rfind('.');
            if (torv::to_lower(std::string_view(entry).substr(0, point)) != wanted) continue;
            const std::string source = vfs.source_of(folder + entry);
            for (const torv::ModInfo& mod : *mods)
                if (mod.id == source && mod.active()) return mod.folder + "/files/" + folder + entry;
        }
    }
    return {};
}

} // namespace

MusicRecordings music_recordings(torv::AudioEngine& engine, torv::Vfs& vfs, std::string region,
                                 std::shared_ptr<bool> recording_on) {
    // A null flag is replaced here, so the operations below can read it without a check.
    if (!recording_on) recording_on = std::make_shared<bool>(false);
    MusicRecordings r;
    r.find = [&vfs, region](const std::string& name) { return find_recording(vfs, region, name); };
    // The level is doubled for the engine here and in set_level, so both must keep the same
    // factor: 0.45 goes out as 0.9.
    r.play = [&engine, recording_on](const std::string& path, float level) {
        *recording_on = engine.play_music_file(path, true, level * 2.0f, true, 1.0f);
        torv::log_message(torv::LogLevel::Info, "Sound: the menus' music from %s at %.4f%s", path.c_str(),
                          static_cast<double>(level), *recording_on ? "" : ": not played");
        return *recording_on;
    };
    r.stop = [&engine, recording_on] {
        if (*recording_on) engine.stop_music();
        *recording_on = false;
    };
    r.playing = [&engine, recording_on] { return *recording_on && engine.music_playing(); };
    r.set_level = [&engine, recording_on](float level) {
        if (*recording_on) engine.set_stream_level(level * 2.0f);
    };
    return r;
}

} // namespace kelv::audio
