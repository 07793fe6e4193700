#pragma once

// The race's sound: every car's engine, tyres and effects, the course's ambience with its
// tunnels, the refuelling loop, the countdown calls and the music of one race. Held notes and
// effects play through the sound driver it shares with the application (kept alive to the
// race's end, also across a mod change); without a driver or a library they are worked out
// (see the monitors and `calls()`) but not played. Its music goes to the stream player it was
// given; the player's own songs come from the application's `YourMusic`.
//
// Threads: the thread that steps the race; the driver and the mixer lock inside.

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sound/car_sound.h"
#include "game/sound/course_sound.h"
#include "game/sound/race_music_kind.h"
#include "game/sound/race_playlist.h"
#include "game/sound/race_sound_tables.h"
#include "game/sound/sound_driver.h"
#include "game/sound/stream_player.h"
#include "game/sound/your_music.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
struct Equipment;
}
namespace kelv::course {
struct Runway;
}
namespace kelv::race {
struct CarState;
}
namespace kelv::sim {
class Session;
class RoadGround;
}

namespace kelv::audio {

using SoundOption = std::variant<std::int64_t, double, std::string>;

// The player's race and replay sound options; a raw volume of 128 is unity.
struct RaceSoundOptions {
    float engine_volume = 1.0f;
    float effects_volume = 1.0f;
    float music_volume = 1.0f;
    bool race_se = true;
    bool race_bgm = true;
    int race_se_volume_raw = 115;
    int race_bgm_volume_raw = 115;
    bool replay_se = true;
    bool replay_bgm = true;
    int replay_se_volume_raw = 115;
    int replay_bgm_volume_raw = 115;
    // 0 "MONOPHONIC", 2 "PROLOGIC2", 1 any other text or none.
    std::uint8_t sound_type = 1;
};

// Each numeric key: missing or a text gives its default, an int itself, a float its
// truncation toward zero (saturated); switches are on when non-zero.
RaceSoundOptions race_sound_options(const std::map<std::string, SoundOption>& options);

class RaceSound {
public:
    RaceSound(torv::Vfs& vfs, torv::AudioEngine& mixer, std::shared_ptr<SoundDriver> driver,
              std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables, StreamPlayer music);
    // Without a driver: only the cars' engine layers sound.
    RaceSound(torv::Vfs& vfs, torv::AudioEngine& mixer, std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables,
              StreamPlayer music);
    // Over a mixer directly (no audio device): the engine forms call this one.
    RaceSound(torv::Vfs& vfs, torv::VoiceMixer& mixer, std::shared_ptr<SoundDriver> driver,
              std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables, StreamPlayer music);

    // False when the car has no engine sound (it still gets a car sound); `equipment` null
    // for the stock car, else its fitted parts first, then the car's own.
    bool add_car(db::SpecDb& db, const std::string& car, const sim::Equipment* equipment);
    // The same over the car database opened on the race's file system.
    bool add_car(const std::string& car, const sim::Equipment* equipment);
    void set_course(std::span<const std::uint8_t> sounds, std::shared_ptr<const course::Runway> runway);
    void set_options(const RaceSoundOptions& options) {
        options_ = options;
        mix_->sound_type = options.sound_type;
    }
    // The disc songs' playlist of the race; null plays the racing group in order.
    void share_playlist(std::shared_ptr<RacePlaylist> playlist) { playlist_ = std::move(playlist); }
    // The player's own music (null for none; it must outlive the race sound) and whether the
    // song that starts becomes its remembered `race_song`.
    void set_your_music(YourMusic* music, bool remember_song) {
        your_music_ = music;
        remember_song_ = remember_song;
    }
    // One frame of sound from the session's cars (recorded for the replay, at most
    // kRecordedFrames) or from the states (in a replay the recorded frame when it has as many
    // cars): the fade, each car's sound, the course's ambience on its held notes, the tunnels,
    // the refuelling loop and the mixer's reverb; a warm session frame allocates nothing.
    // Nothing runs while paused. Every call is also recorded in `calls()` ("update session 0", "update 3 states 0", "effect
    // jackdown 0.80", "refueling 1", "extra 2", "stop"; the latest 512 to 1,024).
    void update(const sim::Session& session, const SoundListener& listener, int view_car);
    void update(std::span<const race::CarState> states, const SoundListener& listener, int view_car);
    // Listeners heard beside the main one for the next update only.
    void set_extra_listeners(std::span<const SoundListener> listeners);
    // An effect of the effect index at a level: a sequence through the driver's effect players
    // at the top priority, a program as a single note. False at a level of 0 or less, without
    // a driver or a library, or when the effect, its bank or a voice is missing.
    bool play_effect(const std::string& name, float volume);
    void refueling(bool on);
    // Stops every car sound and releases the held notes; also ends the racing music.
    void stop();
    // A car's contact of a kind with an impulse ("contact 0 2 1.50"), pausing or resuming
    // ("pause 1"; pausing stops every car sound and releases the held notes) and the licence result sound of a prize level ("license 2"): the race fades
    // out over 60 frames and the result's jingle plays ("license_failed" outside 0 to 2,
    // "coffee_goal" in a coffee run, else "license_goal", "license_silver", "license_bronze").
    void contact(int car, int kind, float impulse);
    void pause(bool on);
    void license_result(int level);
    const std::vector<std::string>& calls() const { return calls_; }

    // The racing music. A disc song (a track of 0 or more) is a track of the stream index's
    // "racing" group; one of the player's own (no track, a non-zero id) a song of the player's
    // music set by set_your_music. New songs come from the player's music for the playlist
    // (a remembered song first when it keeps one and may play it), else from the playlist, else
    // the track after the last. A history keeps the songs played (at most kSongHistory).
    static constexpr std::size_t kSongHistory = 200;
    // True when the song is known (then it becomes the current song, with its file's path).
    bool play_song(const RaceSong& song);
    // While the racing music runs and a song plays: +1 plays the next song as the racing
    // music does (the next of the history, else a new one, up to eight tries); -1 plays the
    // previous song of the history again (the first again at its start). True when a song
    // started.
    bool skip_song(int step);
    // The title and artist of a disc song or of one of the player's own songs, both cleared
    // first; false when the song is unknown.
    bool song_info(const RaceSong& song, std::string& title, std::string& artist) const;
    const std::optional<RaceSong>& current_song() const { return current_song_; }
    // The path of the playing music file, empty when none plays.
    const std::string& music_path() const { return music_path_; }

    const RaceSoundTables& tables() const { return tables_; }
    const RaceSoundOptions& options() const { return options_; }
    std::size_t car_count() const { return cars_.size(); }
    const std::shared_ptr<RacePlaylist>& playlist() const { return playlist_; }
    YourMusic* your_music() const { return your_music_; }
    bool remember_song() const { return remember_song_; }
    const std::shared_ptr<SoundDriver>& driver() const { return driver_; }

    // ---- The run: countdown calls, jingles and racing music (race_sound_run.cpp) ----
    // Recorded as "begin_run <kind> <mode>", "count <n>", "start", "start_signal", "rolling",
    // "finish", "replay", "music <0|1>", "jingle <group>" for a jingle that starts. A song or
    // jingle starts when its file is known, its music level is above 0 and the stream player
    // takes it. Each frame, while the racing music runs and music is on, a stream that stopped
    // playing is followed by the next song.
    //
    // Begins a run: start mode 1 or 2 plays the start jingle, -1 starts the racing music,
    // others wait for the countdown.
    void begin_run(RaceMusic kind, int start_mode);
    // Every countdown step: "count_d" at 180, 120 and 60 frames left; at 0 or below the start
    // call "count_s" once, then the racing music (not for license and coffee).
    void count(int frames_left);
    // The start: the start call unless it sounded, then the racing music (not for license
    // and coffee) unless it started.
    void start();
    // The start call only, once.
    void start_signal();
    // A rolling start: the racing music unless it started.
    void rolling();
    // Ends the racing music and plays the finish jingle.
    void finish();
    // Enters replay mode: the fade from 0 over three seconds, the first song of the run at
    // once (with the float layout and a recorded start, the start jingle, and the first song
    // when the replay reaches the frame of the race's start call).
    void replay();
    // The music switch: off pauses the stream.
    void set_music_on(bool on);
    // Up to eight tries to start the next song of the history or a new one; false when none.
    bool play_racing();
    // Drops the recorded sound frames and sets the replay's frame counter to 0.
    void drop_recorded();
    static constexpr std::size_t kRecordedFrames = 36000;

    RaceMusic music_kind() const { return kind_; }
    bool replaying() const { return replaying_; }
    bool racing() const { return racing_; }
    bool signalled() const { return signalled_; }
    bool music_off() const { return music_off_; }
    bool paused() const { return paused_; }
    // None: no track and id 0.
    const RaceSong& first_song() const { return first_song_; }
    std::int64_t start_frame() const { return start_frame_; }
    std::int64_t replay_start() const { return replay_start_; }
    float fade_level() const { return fade_level_; }
    float fade_target() const { return fade_target_; }
    float fade_step() const { return fade_step_; }
    // The effect level of the last frame (1 before the first).
    float effect_level() const { return effect_level_; }
    // The loudness gain of the player's song playing, moving toward its measured gain.
    float song_gain() const { return song_gain_; }
    std::size_t recorded_frames() const { return recorded_.size(); }
    // Over the race sound's life: the countdown beeps due ("count_d") and the start calls
    // ("count_s"), sounded or not.
    int count_beeps() const { return count_beeps_; }
    int starts() const { return starts_; }
    std::size_t replay_frame() const { return replay_frame_; }
    const std::vector<RaceSong>& history() const { return history_; }
    std::size_t history_position() const { return position_; }
    // The music level of a jingle or racing song in the present mode; 0 when its switch is off.
    float stream_level(bool racing_song) const;

    // The race-wide fade of every race sound: towards the target over the seconds (a step of
    // |target - level| / (60 x seconds), at least one frame); `intro` starts a run's fade from 0
    // to 1 over 18 frames. In replay mode each frame aims at 0.45 when `duck` was called since
    // the last frame, else at 0.2 while the free-run duck is on, else at 1, a sixtieth of the
    // way a frame. The float layout holds the fade at 1.
    void fade(float target, float seconds);
    void intro();
    void duck() { replay_duck_ = true; }
    // The replay camera's flag, set by the race every replay frame: on while a replay
    // camera's shot is shown (and no start shot runs), the next frame aims at 0.45.
    void set_replay_duck(bool on) { replay_duck_ = on; }
    void set_free_run_duck(bool on) { free_run_duck_ = on; }
    bool free_run_duck() const { return free_run_duck_; }
    // ---- end of the run block ----

    // ---- The cars and the course (race_sound_cars.cpp) ----
    ~RaceSound();
    RaceSound(const RaceSound&) = delete;
    RaceSound& operator=(const RaceSound&) = delete;
    bool add_car(const std::string& car, const CarSoundFiles& files);
    bool add_car(int engine, int variant);
    // The held notes: the five course kinds, "tunnel1_l", "tunnel1_r", "tunnel2_l",
    // "tunnel2_r" and "refueling". Made from the effect index's single programs; empty (no
    // bank, program -1) for a missing effect, a sequence, or without a library.
    struct Held : CarSound::Effect {
        std::uint32_t note = 0; // the driver's note, 0 none
    };
    static constexpr std::size_t kHeldNotes = 10;
    static constexpr std::size_t kTunnelNotes = CourseSound::kKinds;
    static constexpr std::size_t kRefuelingNote = kHeldNotes - 1;
    const Held& held(std::size_t i) const { return held_[i]; }
    struct CourseMonitor {
        std::array<CourseSound::Output, CourseSound::kKinds> kinds{};
        float tunnel1 = 0, tunnel2 = 0, reverb = 0.125f;
        bool refueling = false;
    };
    const CourseMonitor& course_monitor() const { return course_monitor_; }
    const CourseSound& course() const { return course_; }
    const RaceMix& mix() const { return *mix_; }
    // Null past the cars.
    const CarSound* car_sound(std::size_t car) const { return car < car_sounds_.size() ? car_sounds_[car].get() : nullptr; }
    // The recorded car sound states, one list a frame.
    const std::vector<std::vector<CarSoundState>>& recorded() const { return recorded_; }
    float reported_contact(std::size_t car) const { return car < contacts_.size() ? contacts_[car] : 0.0f; }
    // ---- end of the cars block ----

private:
    // Before the car sounds, which release their notes on it as they go.
    std::shared_ptr<SoundDriver> driver_;
    std::shared_ptr<const SoundLibrary> library_;
    RaceSoundTables tables_;
    StreamPlayer music_;
    RaceSoundOptions options_;
    std::vector<std::string> cars_;
    std::vector<std::uint8_t> course_sounds_;
    std::shared_ptr<const course::Runway> runway_;
    std::shared_ptr<RacePlaylist> playlist_;
    YourMusic* your_music_ = nullptr;
    bool remember_song_ = false;
    std::optional<RaceSong> current_song_;
    std::string music_path_;
    std::vector<RaceSong> history_;
    std::size_t position_ = 0;
    bool start_song(const RaceSong& song);
    // The path of a song's file, empty when it is unknown.
    std::string song_path(const RaceSong& song) const;
    const SoundLibrary::Group* racing_group() const;
    void record(std::string_view call);
    std::vector<std::string> calls_;
    std::vector<std::string> spare_calls_;
    std::vector<SoundListener> extra_;

    // The run.
    RaceMusic kind_ = RaceMusic::normal;
    bool replaying_ = false;
    bool racing_ = false;
    bool signalled_ = false;
    bool music_off_ = false;
    bool paused_ = false;
    RaceSong first_song_;
    std::int64_t start_frame_ = -1;
    std::int64_t replay_start_ = -1;
    float fade_level_ = 0;
    float fade_target_ = 1;
    float fade_step_ = 1.0f / 18.0f;
    float effect_level_ = 1;
    float song_gain_ = 1;
    bool replay_duck_ = false;
    int count_beeps_ = 0;
    int starts_ = 0;
    bool free_run_duck_ = false;
    std::size_t replay_frame_ = 0;
    bool music_switch() const;
    bool play_stream(const std::string& group, int index, bool racing_song);
    bool play_run_song(const RaceSong& song);
    std::optional<RaceSong> new_song();
    void start_racing();
    void start_call();
    void stop_stream();
    void pause_stream();
    void frame();

    // The cars and the course.
    torv::Vfs& vfs_;
    torv::VoiceMixer& mixer_;
    std::shared_ptr<EngineBankCache> bank_cache_ = std::make_shared<EngineBankCache>();
    std::shared_ptr<RaceMix> mix_ = std::make_shared<RaceMix>();
    std::vector<std::unique_ptr<CarSound>> car_sounds_;
    std::vector<float> contacts_;
    std::vector<std::int32_t> contact_kinds_;
    CourseSound course_;
    std::shared_ptr<const course::Runway> course_runway_;
    std::shared_ptr<const sim::RoadGround> ground_;
    std::vector<std::vector<CarSoundState>> recorded_;
    // Frames dropped from the recording, whose storage later frames take.
    std::vector<std::vector<CarSoundState>> spare_frames_;
    // This frame's car sound states.
    std::vector<CarSoundState> states_;
    void record_frame(std::size_t frame_size);
    int saved_reverb_ = 0;
    bool refueling_on_ = false;
    CourseMonitor course_monitor_;
    // The course step's lists, kept between frames so that they are not allocated each frame.
    std::vector<std::size_t> order_scratch_;
    std::vector<float> positions_scratch_;
    std::vector<CourseSound::Listener> ears_scratch_;
    std::array<Held, kHeldNotes> held_{};
    void send(Held& note, float left, float right, float pitch);
    void release(Held& note);
    void quiet_course();
    bool append_car(const std::string& car, const CarSoundFiles& files);
    void sound_cars(const SoundListener& listener, int own_car);
    void stop_cars();
};

} // namespace kelv::audio
