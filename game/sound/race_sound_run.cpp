// The race sound's run: the countdown calls, the start and finish jingles, the racing music
// with its history, replay mode, the music switch and the race-wide fade.

#include "game/sound/race_sound.h"

#include <algorithm>
#include <cmath>

namespace kelv::audio {

namespace {

// Bounds the retries in play_racing when one player's song after another fails to start.
constexpr int kSongTries = 8;
// A full fade in from 0 to 1 takes 18 unpaused frames.
constexpr float kRunFadeStep = 1.0f / 18.0f;
constexpr float kReplayFadeStep = 0.0055555557f;
// A player's song's loudness gain moves by this factor a frame.
constexpr float kGainStep = 1.0115795f;

// For these kinds count() and start() sound the call without music; rolling() brings the racing
// song in later.
bool no_racing_on_start(RaceMusic kind) { return kind == RaceMusic::license || kind == RaceMusic::coffee; }

// Track 0 is a real disc song, so the test is >= 0, while an id of 0 means no player's song.
bool is_song(const RaceSong& song) { return song.disc_track >= 0 || song.id != 0; }

} // namespace

bool RaceSound::music_switch() const { return replaying_ ? options_.replay_bgm : options_.race_bgm; }

// A result of 0 means "do not play": play_stream and play_run_song refuse to start at it. With the
// float layout a racing song gets 0 outside a replay, so it starts in replays alone, while jingles
// play at full level.
float RaceSound::stream_level(bool racing_song) const {
    if (!music_switch()) return 0;
    if (tables_.float_layout) return racing_song ? (replaying_ ? 0.9f : 0.0f) : 1.0f;
    float level = library_ ? library_->levels().level(options_.sound_type, 0) : 1.0f;
    // A raw volume of 128 keeps the library's level and 64 halves it; jingles skip this factor.
    if (racing_song)
        level *= static_cast<float>(replaying_ ? options_.replay_bgm_volume_raw : options_.race_bgm_volume_raw) / 128.0f;
    return level;
}

void RaceSound::stop_stream() {
    if (music_.stop) music_.stop();
}

void RaceSound::pause_stream() {
    // Either flag holds the stream, so clearing one does not resume it while the other is set.
    if (music_.pause) music_.pause(paused_ || music_off_);
}

// All checks come before music_path_ changes, so a refused stream leaves the path of the present
// one in place for frame() to compare.
bool RaceSound::play_stream(const std::string& group, int index, bool racing_song) {
    if (!library_) return false;
    const int number = sound::stream_group(*library_, group);
    if (number < 0) return false;
    std::string path = library_->stream_file(number, index, false);
    if (path.empty()) return false;
    const float level = stream_level(racing_song);
    if (!(level > 0)) return false;
    music_path_ = std::move(path);
    return music_.play_stream && music_.play_stream(music_path_, false, level);
}

// A disc track wins over an id when a song has both. The present song, the log and the player's
// library change only after the stream has started, so a failed try leaves them as they were.
bool RaceSound::play_run_song(const RaceSong& song) {
    bool started = false;
    if (song.disc_track >= 0) {
        started = play_stream("racing", song.disc_track, true);
    } else if (song.id != 0 && your_music_) {
        const torv::race::CustomSong* own = your_music_->find(song.id);
        const bool allowed = music_switch() && (replaying_ || !tables_.float_layout);
        const float level = replaying_ && tables_.float_layout ? 0.9f : stream_level(true);
        if (own && !own->path.empty() && allowed && level > 0) {
            music_path_ = own->path;
            song_gain_ = your_music_->gain(song.id);
            started = music_.play_file && music_.play_file(music_path_, level, song_gain_);
            if (started && music_.set_trim) music_.set_trim(song_gain_);
        }
    }
    if (!started) return false;
    record("play_song " + song.text());
    current_song_ = song;
    // A stream that starts during a pause or with the music off must be held at once, or it would
    // be heard.
    if (paused_ || music_off_) pause_stream();
    if (your_music_) {
        your_music_->started(song);
        if (remember_song_) your_music_->race_song = song;
    }
    return true;
}

// The next song when the history holds none after the present one.
std::optional<RaceSong> RaceSound::new_song() {
    RaceSong song;
    // The disc song played last, -1 for none.
    int last_disc = -1;
    // Walks back from the present position to the oldest entry. The start is one past the
    // position, clamped to the size, so an empty history gives 0 and the loop does not run.
    for (std::size_t i = std::min(position_ + 1, history_.size()); i-- > 0;)
        if (history_[i].disc_track >= 0) {
            last_disc = history_[i].disc_track;
            break;
        }
    if (your_music_) {
        // The kept song can open a run only, while the history is still empty; later songs come
        // from next().
        if (history_.empty() && your_music_->keep_song && your_music_->can_play(your_music_->race_song, playlist_.get()))
            return your_music_->race_song;
        song = your_music_->next(playlist_.get(), last_disc);
        return is_song(song) ? std::optional(song) : std::nullopt;
    }
    if (playlist_) {
        const int next = playlist_->next();
        if (next < 0) return std::nullopt;
        song.disc_track = next;
        return song;
    }
    // Without a playlist the disc tracks play in order and wrap: with 5 tracks, 4 is followed by
    // (4 + 1) % 5 = 0. No present song, or a player's song, leads to track 0.
    const int current = current_song_ ? current_song_->disc_track : -1;
    const SoundLibrary::Group* racing = racing_group();
    if (!racing || racing->tracks.empty()) return std::nullopt;
    song.disc_track = current >= 0 ? static_cast<int>((static_cast<std::size_t>(current) + 1) % racing->tracks.size()) : 0;
    return song;
}

// Steps forward through the history while entries lie ahead of the position, and asks new_song()
// for a fresh song at its end.
bool RaceSound::play_racing() {
    for (int tries = 0; tries < kSongTries; ++tries) {
        RaceSong song;
        if (position_ + 1 < history_.size()) {
            song = history_[++position_];
        } else {
            const std::optional<RaceSong> fresh = new_song();
            if (!fresh) return false;
            song = *fresh;
            history_.push_back(song);
            // The oldest songs go first; position_ is set afterwards because the erase shifts the
            // indexes.
            if (history_.size() > kSongHistory) history_.erase(history_.begin(), history_.end() - kSongHistory);
            position_ = history_.size() - 1;
        }
        // Noted before the song is tried: with the float layout no racing song starts during the
        // race, yet replay() needs to know which one opened it.
        if (!is_song(first_song_)) first_song_ = song;
        if (play_run_song(song)) return true;
        if (song.disc_track >= 0) return false;
        // These tests end the loop when another song would fail for the same reason: switch off,
        // float layout outside a replay, or level 0.
        if (!music_switch()) return false;
        if (!replaying_ && tables_.float_layout) return false;
        if (!(replaying_ && tables_.float_layout) && !(stream_level(true) > 0)) return false;
    }
    return false;
}

// count(), start() and rolling() may all ask for music in one run; racing_ makes the later
// requests do nothing.
void RaceSound::start_racing() {
    if (racing_) return;
    racing_ = true;
    play_racing();
}

// signalled_ lets the call sound once a run, whichever of count(), start() or start_signal() comes
// first.
void RaceSound::start_call() {
    if (signalled_) return;
    signalled_ = true;
    ++starts_;
    play_effect("count_s", effect_level_);
}

// The run's state is reset before any stream starts, because stream_level() picks race or replay
// options by replaying_. Modes 1 and 2 play the start jingle, -1 goes straight to the racing
// music, and other modes wait for the later calls.
void RaceSound::begin_run(RaceMusic kind, int start_mode) {
    record("begin_run " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(start_mode));
    kind_ = kind;
    replaying_ = false;
    racing_ = signalled_ = false;
    first_song_ = RaceSong{};
    start_frame_ = replay_start_ = -1;
    history_.clear();
    position_ = 0;
    stop_stream();
    intro();
    if (start_mode == 1 || start_mode == 2) {
        const std::string group = race_start_group(kind);
        if (play_stream(group, 0, false)) record("jingle " + group);
    } else if (start_mode == -1) {
        start_racing();
    }
}

void RaceSound::count(int frames_left) {
    record("count " + std::to_string(frames_left));
    if (signalled_) return;
    if (frames_left <= 0) {
        // The number of frames recorded so far is the index of the next one, which marks the start
        // for the replay.
        if (!replaying_) start_frame_ = static_cast<std::int64_t>(recorded_.size());
        start_call();
        if (!no_racing_on_start(kind_)) start_racing();
    } else if (frames_left < 240 && frames_left % 60 == 0) {
        ++count_beeps_;
        play_effect("count_d", effect_level_);
    }
}

void RaceSound::start() {
    record("start");
    // Must run before start_call() sets signalled_; a start that count() has already marked keeps
    // its frame.
    if (!replaying_ && !signalled_) start_frame_ = static_cast<std::int64_t>(recorded_.size());
    start_call();
    if (!no_racing_on_start(kind_)) start_racing();
}

void RaceSound::start_signal() {
    record("start_signal");
    start_call();
}

void RaceSound::rolling() {
    record("rolling");
    start_racing();
}

void RaceSound::finish() {
    record("finish");
    // Cleared first, so that frame() does not follow the ended goal jingle with another racing
    // song.
    racing_ = false;
    stop_stream();
    const std::string group = race_goal_group(kind_);
    if (play_stream(group, 0, false)) record("jingle " + group);
}

// replaying_ is set before any stream starts, since levels and switches depend on it, and
// signalled_ keeps the countdown silent. The opening song plays at once, except with the float
// layout and a known start frame: then the jingle plays and replay_start_ takes that frame.
void RaceSound::replay() {
    record("replay");
    replaying_ = true;
    music_off_ = false;
    signalled_ = true;
    fade_level_ = 0;
    fade_target_ = 1;
    fade_step_ = kReplayFadeStep;
    stop_cars();
    replay_frame_ = 0;
    racing_ = false;
    stop_stream();
    replay_start_ = -1;
    if (!tables_.float_layout || start_frame_ < 0 || !is_song(first_song_)) {
        if (is_song(first_song_)) play_run_song(first_song_);
        return;
    }
    const std::string group = race_start_group(kind_);
    if (play_stream(group, 0, false)) record("jingle " + group);
    replay_start_ = start_frame_;
}

void RaceSound::set_music_on(bool on) {
    record(on ? "music 1" : "music 0");
    music_off_ = !on;
    pause_stream();
}

// Spreads the distance over the time at 60 frames a second: from 1 to 0.4 in 2 seconds is 0.6 /
// 120 = 0.005 a frame. Times under a frame count as one frame. In a replay frame() sets its own
// target and step instead.
void RaceSound::fade(float target, float seconds) {
    fade_target_ = target;
    fade_step_ = std::fabs(target - fade_level_) / std::max(seconds * 60.0f, 1.0f);
    if (!(fade_step_ > 0)) fade_step_ = 1;
}

void RaceSound::intro() {
    fade_level_ = 0;
    fade_target_ = 1;
    fade_step_ = kRunFadeStep;
}

// The frames are moved to the spare list rather than destroyed, and the replay index returns to 0
// because it would point past the emptied list.
void RaceSound::drop_recorded() {
    for (auto& frame : recorded_) spare_frames_.push_back(std::move(frame));
    recorded_.clear();
    replay_frame_ = 0;
}

// The fade, the effect level and a player's song's gain of one frame; nothing while paused.
void RaceSound::frame() {
    if (paused_) return;
    if (replaying_) {
        // The step is a sixtieth of the distance left, worked out anew each frame, so the level
        // eases in: from 1 towards 0.45 the first step is about 0.009 and later ones shrink.
        fade_target_ = replay_duck_ ? 0.45f : free_run_duck_ ? 0.2f : 1.0f;
        fade_step_ = std::fabs(fade_target_ - fade_level_) / 60.0f;
        if (fade_step_ == 0) fade_step_ = 1;
    }
    // This duck lasts one frame, so it must be requested again each frame to hold.
    replay_duck_ = false;
    if (tables_.float_layout) {
        fade_level_ = fade_target_ = 1;
    } else if (fade_level_ < fade_target_) {
        fade_level_ = std::min(fade_level_ + fade_step_, fade_target_);
    } else if (fade_level_ > fade_target_) {
        fade_level_ = std::max(fade_level_ - fade_step_, fade_target_);
    }
    const bool on = replaying_ ? options_.replay_se : options_.race_se;
    float e = 0;
    if (on)
        e = tables_.option_levels
                ? static_cast<float>(replaying_ ? options_.replay_se_volume_raw : options_.race_se_volume_raw) / 128.0f
                : 1.0f;
    effect_level_ = (library_ ? library_->levels().level(options_.sound_type, 2) : 1.0f) * e * fade_level_;
    // A song that ended is followed by the next one.
    if (racing_ && !music_off_ && music_.playing && !music_.playing()) play_racing();
    if (!your_music_) return;
    // A jingle replaces music_path_ but leaves current_song_, so the path check keeps the song's
    // trim off the jingle.
    if (current_song_ && current_song_->disc_track < 0 && current_song_->id != 0 && music_.set_trim)
        if (const torv::race::CustomSong* own = your_music_->find(current_song_->id);
            own && own->path == music_path_) {
            // The gain follows its target by about 0.1 dB a frame, and min and max stop it from
            // overshooting.
            const float target = your_music_->gain(current_song_->id);
            if (song_gain_ < target)
                song_gain_ = std::min(song_gain_ * kGainStep, target);
            else if (song_gain_ > target)
                song_gain_ = std::max(song_gain_ / kGainStep, target);
            music_.set_trim(song_gain_);
        }
    // A race runs: the library's loudness measuring waits.
    your_music_->racing();
}

} // namespace kelv::audio
