#pragma once

// The menu sound's tests: a disc of the sound files the menus use (region "us"), with
//   effects "ok" (program 0, looping), "once" (program 2), "seq" (effect 0 sequence 0),
//   "lost" (bank 1, absent) and "dead" (program 1, a first tone without a sample);
//   the volume table with group 1 = 0.75 (streams), 0.5 (music), 1.0, 0.8 (effects);
//   music groups "midi" (pieces 0, 1, 2 recorded as "a.wav", "b", "") and "nobank";
//   streams "start" (three records) and "racing" (two).
// A fake stream player and music recordings that record what they are asked, and an audio
// engine's device list without devices (offline mixes alone run the tick hook).

#include "engine/audio/audio_devices.h"
#include "engine/vfs/vfs.h"
#include "game/sound/music_recordings.h"
#include "game/sound/stream_player.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/sound_fixtures.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr float kStreamLevel = 0.75f;
inline constexpr float kMusicLevel = 0.5f;
inline constexpr float kEffectLevel = 0.8f;

inline std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Three sequences of one long note; a channel sounds only after a program change.
inline Bytes menu_music_bank() {
    std::vector<SsqtSequence> list(3);
    for (auto& s : list)
        s.events = SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(100000).note_off(0, 60).delta(0).end().bytes();
    return ssqt_bank(list);
}

inline std::vector<VolumeFile> menu_sound_files() {
    auto record = [](const std::string& name, const std::string& file, std::uint32_t number) {
        return StreamIndexRecord{name, file, "", "", "", number, std::nullopt};
    };
    const Bytes bank = driver_bank_file({std::vector<Bytes>{cat({fx_note(60, 100, 0), fx_end()})}});
    return {{"sound/vx4se.inf", as_text(vxse_index({{"ok", 0, 0, 0, 0},
                                                     {"once", 0, 2, 0, 0},
                                                     {"seq", 0, 0, 1, 0},
                                                     {"lost", 0, 0, 0, 1},
                                                     {"dead", 0, 1, 0, 0}}))},
            {"sound/vx4sys.ins", as_text(bank)},
            {"sound/sdvol.dat", as_text(sdvl_table(3, 4, {1, 1, 1, 1, kStreamLevel, kMusicLevel, 1.0f, kEffectLevel,
                                                           1, 1, 1, 1}))},
            {"music/us/mid.inf", as_text(stream_index("MSEQ", 2,
                                                      {{record("midi", "a.wav", 0), record("midi", "b", 1),
                                                        record("midi", "", 2)},
                                                       {record("nobank", "n.wav", 0)}}))},
            {"music/us/midi.ins", as_text(bank)},
            {"music/us/midi.sqt", as_text(menu_music_bank())},
            {"bgm/us/ads.inf", as_text(stream_index("MADS", 2,
                                                    {{record("s0", "s0.ads", 0), record("s1", "s1.ads", 0),
                                                      record("s2", "s2.ads", 0)},
                                                     {},
                                                     {record("r0", "r0.ads", 0), record("r1", "r1.ads", 0)}}))}};
}

// The menus' disc in memory and its file system.
struct MenuSoundDisc {
    explicit MenuSoundDisc(std::vector<VolumeFile> files = menu_sound_files())
        : volume(files), vfs(volume.volume.get()) {}
    MemoryVolume volume;
    torv::Vfs vfs;
};

// What a fake stream player was asked.
struct PlayerLog {
    std::string path;
    bool loop = false;
    float level = -1.0f;
    int plays = 0;
    int stops = 0;
    bool playing = false;
};

inline audio::StreamPlayer fake_player(const std::shared_ptr<PlayerLog>& log) {
    audio::StreamPlayer p;
    p.play_stream = [log](const std::string& path, bool loop, float level) {
        log->path = path, log->loop = loop, log->level = level, ++log->plays, log->playing = true;
        return true;
    };
    p.stop = [log] { ++log->stops, log->playing = false; };
    p.pause = [](bool) {};
    p.playing = [log] { return log->playing; };
    return p;
}

// What fake music recordings were asked; `found` maps a piece's name to a host path.
struct RecordingLog {
    std::vector<std::string> asked;
    std::string found_for;
    std::string path = "/mods/a.ogg";
    bool plays = true;
    bool playing = false;
    float level = -1.0f;
    float set_level = -1.0f;
    int stops = 0;
};

inline audio::MusicRecordings fake_recordings(const std::shared_ptr<RecordingLog>& log) {
    audio::MusicRecordings r;
    r.find = [log](const std::string& name) {
        log->asked.push_back(name);
        return name == log->found_for ? log->path : std::string();
    };
    r.play = [log](const std::string&, float level) {
        log->level = level;
        log->playing = log->plays;
        return log->plays;
    };
    r.stop = [log] { ++log->stops, log->playing = false; };
    r.playing = [log] { return log->playing; };
    r.set_level = [log](float level) { log->set_level = level; };
    return r;
}

} // namespace kelv::test
