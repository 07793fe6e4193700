/*
 * Turns a race's car states into one frame of sound per update call and carries songs, contacts
 * and the call record between frames. Both update forms fill states_, run frame() for the fade and
 * levels, then sound_cars(), which reads those levels, and finally drop the extra listeners.
 * contact() and refueling() store what the next sound_cars() picks up. Songs start through
 * start_song(), while history_ and position_ let skip_song() step back.
 */
#include "game/sound/race_sound.h"

#include "engine/base/log.h"
#include "game/sim/state/simulation.h"
#include "game/sim/session.h"
#include "game/sound/app_sound.h"
#include "game/sound/voice_levels.h"

#include <cstdio>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelv::audio {

namespace {

// Both numeric kinds are clamped in their wide type before the cast, because casting a double
// outside int's range is undefined. So 3e9 gives 2147483647 and -2.7 gives -2.
int option_number(const std::map<std::string, SoundOption>& options, const char* key, int fallback) {
    const auto it = options.find(key);
    if (it == options.end()) return fallback;
    if (const auto* whole = std::get_if<std::int64_t>(&it->second))
        return static_cast<int>(std::clamp<std::int64_t>(*whole, INT32_MIN, INT32_MAX));
    if (const auto* real = std::get_if<double>(&it->second)) {
        // std::clamp passes a NaN through and casting it to int is undefined, so it becomes 0: a
        // switch reads as off, a volume as 0.
        if (std::isnan(*real)) return 0;
        return static_cast<int>(std::clamp(std::trunc(*real), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    }
    return fallback;
}

} // namespace

RaceSoundOptions race_sound_options(const std::map<std::string, SoundOption>& options) {
    RaceSoundOptions o;
    // The fallback of 1 turns a missing switch on. A float is truncated before the test, so 0.5
    // counts as off.
    o.race_se = option_number(options, "race_se", 1) != 0;
    o.race_bgm = option_number(options, "race_bgm", 1) != 0;
    o.race_se_volume_raw = option_number(options, "race_se_volume_raw", o.race_se_volume_raw);
    o.race_bgm_volume_raw = option_number(options, "race_bgm_volume_raw", o.race_bgm_volume_raw);
    o.replay_se = option_number(options, "replay_se", 1) != 0;
    o.replay_bgm = option_number(options, "replay_bgm", 1) != 0;
    o.replay_se_volume_raw = option_number(options, "replay_se_volume_raw", o.replay_se_volume_raw);
    o.replay_bgm_volume_raw = option_number(options, "replay_bgm_volume_raw", o.replay_bgm_volume_raw);
    if (const auto it = options.find("sound_type"); it != options.end())
        if (const auto* text = std::get_if<std::string>(&it->second))
            o.sound_type = *text == "MONOPHONIC" ? 0 : *text == "PROLOGIC2" ? 2 : 1;
    return o;
}

RaceSound::RaceSound(torv::Vfs& vfs, torv::AudioEngine& engine, std::shared_ptr<SoundDriver> driver,
                     std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables, StreamPlayer music)
    : RaceSound(vfs, *engine.mixer(), std::move(driver), std::move(library), std::move(tables), std::move(music)) {}

// Only references to the file system and the mixer are kept, so both must outlive this object; the
// destructor still writes to the mixer.
RaceSound::RaceSound(torv::Vfs& vfs, torv::VoiceMixer& mixer, std::shared_ptr<SoundDriver> driver,
                     std::shared_ptr<const SoundLibrary> library, RaceSoundTables tables, StreamPlayer music)
    : driver_(std::move(driver)), library_(std::move(library)), tables_(std::move(tables)), music_(std::move(music)),
      vfs_(vfs), mixer_(mixer) {
    mix_->tables = tables_;
    mix_->sound_type = 1;
    mix_->effect_level = 1;
    saved_reverb_ = mixer_.reverb_depth();
    course_.float_layout = tables_.float_layout;
    if (!library_) return;
    // A kind without a name in this layout keeps its empty slot. The cast assigns just the effect
    // part of Held, leaving its note handle at 0.
    for (int k = 0; k < CourseSound::kKinds; ++k)
        if (const char* name = CourseSound::effect_name(k, tables_.float_layout))
            static_cast<CarSound::Effect&>(held_[static_cast<std::size_t>(k)]) = single_effect(*library_, name);
    // The order is fixed by sound_cars(), which addresses these slots by position: with five
    // course kinds, "tunnel1_l" lands in slot 5 and "refueling" in slot 9, kRefuelingNote.
    const char* const kOthers[] = {"tunnel1_l", "tunnel1_r", "tunnel2_l", "tunnel2_r", "refueling"};
    for (std::size_t i = 0; i < std::size(kOthers); ++i)
        static_cast<CarSound::Effect&>(held_[kTunnelNotes + i]) = single_effect(*library_, kOthers[i]);
}

RaceSound::RaceSound(torv::Vfs& vfs, torv::AudioEngine& engine, std::shared_ptr<const SoundLibrary> library,
                     RaceSoundTables tables, StreamPlayer music)
    : RaceSound(vfs, engine, nullptr, std::move(library), std::move(tables), std::move(music)) {}

const SoundLibrary::Group* RaceSound::racing_group() const {
    if (!library_) return nullptr;
    const int group = sound::stream_group(*library_, "racing");
    return group < 0 ? nullptr : &library_->streams()[static_cast<std::size_t>(group)];
}

std::string RaceSound::song_path(const RaceSong& song) const {
    if (song.disc_track >= 0) {
        if (!library_) return {};
        return library_->stream_file(sound::stream_group(*library_, "racing"), song.disc_track, false);
    }
    if (song.id == 0 || !your_music_) return {};
    const torv::race::CustomSong* own = your_music_->find(song.id);
    return own ? own->path : std::string();
}

bool RaceSound::start_song(const RaceSong& song) { return play_run_song(song); }

// The song is appended only after it has started. At 201 entries the oldest goes, leaving 200 and
// position_ at 199, the newest.
bool RaceSound::play_song(const RaceSong& song) {
    if (!start_song(song)) return false;
    history_.push_back(song);
    if (history_.size() > kSongHistory) history_.erase(history_.begin(), history_.end() - kSongHistory);
    position_ = history_.size() - 1;
    return true;
}

// A step of 0 or less goes back. From position 3 it replays entry 2; at position 0 it replays
// entry 0, since position_ is unsigned and must not be decremented below zero.
bool RaceSound::skip_song(int step) {
    if (!racing_ || !current_song_) return false;
    record("skip_song " + std::to_string(step));
    if (step > 0) return play_racing();
    if (history_.empty()) return false;
    if (position_ > 0) --position_;
    return start_song(history_[position_]);
}

bool RaceSound::song_info(const RaceSong& song, std::string& title, std::string& artist) const {
    title.clear();
    artist.clear();
    if (song.disc_track >= 0) {
        const SoundLibrary::Group* racing = racing_group();
        if (!racing || static_cast<std::size_t>(song.disc_track) >= racing->tracks.size()) return false;
        const SoundLibrary::Track& track = racing->tracks[static_cast<std::size_t>(song.disc_track)];
        title = track.title;
        artist = track.artist;
        return true;
    }
    if (song.id == 0 || !your_music_) return false;
    const torv::race::CustomSong* own = your_music_->find(song.id);
    if (!own) return false;
    title = own->title;
    artist = own->artist;
    return true;
}

// The record keeps the latest calls only, so a long race does not grow it; the strings it
// drops are kept to hold later calls, so a warm record allocates nothing.
void RaceSound::record(std::string_view call) {
    constexpr std::size_t kKept = 1024;
    // At 1,024 entries the older 512 move to the spares, and the next 512 calls use those up
    // before another drop, so neither list keeps growing. Dropping half at once also avoids
    // shifting the vector on each call.
    if (calls_.size() >= kKept) {
        for (std::size_t i = 0; i < kKept / 2; ++i) spare_calls_.push_back(std::move(calls_[i]));
        calls_.erase(calls_.begin(), calls_.begin() + kKept / 2);
    }
    std::string text;
    if (!spare_calls_.empty()) {
        text = std::move(spare_calls_.back());
        spare_calls_.pop_back();
    }
    text.assign(call);
    calls_.push_back(std::move(text));
}

void RaceSound::record_frame(std::size_t frame_size) {
    std::vector<CarSoundState> frame;
    if (!spare_frames_.empty()) {
        frame = std::move(spare_frames_.back());
        spare_frames_.pop_back();
    }
    frame.assign(states_.begin(), states_.begin() + static_cast<std::ptrdiff_t>(frame_size));
    recorded_.push_back(std::move(frame));
}

void RaceSound::update(const sim::Session& session, const SoundListener& listener, int view_car) {
    char text[48];
    std::snprintf(text, sizeof text, "update session %d", view_car);
    record(text);
    const std::size_t cars = session.cars().size();
    states_.resize(cars);
    for (std::size_t i = 0; i < cars; ++i) states_[i] = sound_state(session, i, &tables_);
    // The copy is taken before sound_cars() merges reported contacts into states_, so the
    // recording holds the states as derived from the session. Recording stops at 36,000 frames,
    // ten minutes at 60 frames a second, and is off in a replay, which reads the same list.
    if (!replaying_ && recorded_.size() < kRecordedFrames) record_frame(cars);
    frame();
    sound_cars(listener, view_car);
    extra_.clear();
}

// In a replay the recorded states are used as long as their car count matches; otherwise, and
// outside a replay, each sound state is worked out from its CarState alone.
void RaceSound::update(std::span<const race::CarState> states, const SoundListener& listener, int view_car) {
    char text[64];
    std::snprintf(text, sizeof text, "update %zu states %d", states.size(), view_car);
    record(text);
    bool replayed = false;
    if (replaying_) {
        // The check looks one frame ahead: with replay_start_ at 100 the song starts in the update
        // where replay_frame_ is 99. Setting replay_start_ to -1 makes this happen once, and the
        // running stream is stopped before the first song takes over.
        if (replay_start_ >= 0 && static_cast<std::int64_t>(replay_frame_) + 1 >= replay_start_) {
            replay_start_ = -1;
            stop_stream();
            if (first_song_.disc_track >= 0 || first_song_.id != 0) start_song(first_song_);
        }
        if (replay_frame_ < recorded_.size() && recorded_[replay_frame_].size() == states.size()) {
            states_.assign(recorded_[replay_frame_].begin(), recorded_[replay_frame_].end());
            replayed = true;
        }
        // The counter advances even when no recorded frame was used, so later frames stay lined up
        // with the replay.
        ++replay_frame_;
    }
    if (!replayed) {
        states_.resize(states.size());
        for (std::size_t i = 0; i < states.size(); ++i) states_[i] = sound_state(states[i]);
    }
    frame();
    sound_cars(listener, view_car);
    extra_.clear();
}

// Replaces any earlier list. In sound_cars() entry 0 belongs to car 1, entry 1 to car 2 and so on.
void RaceSound::set_extra_listeners(std::span<const SoundListener> listeners) {
    extra_.assign(listeners.begin(), listeners.end());
    char text[32];
    std::snprintf(text, sizeof text, "extra %zu", listeners.size());
    record(text);
}

bool RaceSound::play_effect(const std::string& name, float volume) {
    if (!(volume > 0)) return false;
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", static_cast<double>(volume));
    record("effect " + name + " " + value);
    if (!library_) return false;
    const sound::EffectEntry* entry = library_->effects().find(name);
    if (!entry) return false;
    std::shared_ptr<const sound::InstBank> bank = library_->effect_bank(entry->bank);
    if (!bank) return false;
    if (sound_log()) torv::log_message(torv::LogLevel::Info, "Sound: %s at %.4f", name.c_str(), static_cast<double>(volume));
    if (!driver_) return false;
    SoundParams params;
    params.left = params.right = volume;
    params.pitch = 1.0f;
    params.pan = 64;
    if (entry->kind == 1) {
        params.priority = 0x7FFFFFFF;
        return driver_->play_effect(std::move(bank), entry->first, entry->second, params) != 0;
    }
    // The priority is unsigned; capping it at the largest int32 keeps the cast from turning a high
    // priority negative.
    params.priority = static_cast<std::int32_t>(std::min<std::uint32_t>(level_priority(volume), 0x7FFFFFFFu));
    return driver_->note_on(std::move(bank), entry->first, params) != 0;
}

void RaceSound::refueling(bool on) {
    record(on ? "refueling 1" : "refueling 0");
    if (on != refueling_on_ && sound_log())
        torv::log_message(torv::LogLevel::Info, "Sound: refueling %s at %.4f", on ? "on" : "off",
                          static_cast<double>(effect_level_));
    refueling_on_ = on;
}

void RaceSound::stop() {
    record("stop");
    stop_cars();
    quiet_course();
    // With racing_ still set, the next frame would take the stopped stream for a finished song and
    // start another.
    racing_ = false;
    stop_stream();
}

// Between two sound steps just the strongest contact of a car survives, together with its kind:
// strengths 0.3, 0.5, 0.4 leave 0.5, and on a tie the later one wins.
void RaceSound::contact(int car, int kind, float impulse) {
    char text[64];
    std::snprintf(text, sizeof text, "contact %d %d %.2f", car, kind, static_cast<double>(impulse));
    record(text);
    if (car < 0 || static_cast<std::size_t>(car) >= contacts_.size()) return;
    const float s = contact_strength(kind, impulse);
    if (s > 0 && s >= contacts_[static_cast<std::size_t>(car)]) {
        contacts_[static_cast<std::size_t>(car)] = s;
        contact_kinds_[static_cast<std::size_t>(car)] = kind;
    }
}

// Resuming restarts no note here: the cars and held notes come back with the next update, once
// sound_cars() no longer returns early.
void RaceSound::pause(bool on) {
    record(on ? "pause 1" : "pause 0");
    if (on == paused_) return;
    paused_ = on;
    pause_stream();
    if (!on) return;
    stop_cars();
    quiet_course();
}

void RaceSound::license_result(int level) {
    record("license " + std::to_string(level));
    // The race fades out over 60 frames under the result's jingle.
    fade(0, 1);
    static const char* const kLevels[] = {"license_goal", "license_silver", "license_bronze"};
    // The range test comes first, so kLevels is indexed with 0 to 2 only and a failed coffee run
    // still gives "license_failed". Level 1 gives "license_silver", or "coffee_goal" in a coffee
    // run.
    const std::string group = level < 0 || level > 2   ? "license_failed"
                              : kind_ == RaceMusic::coffee ? "coffee_goal"
                                                           : kLevels[level];
    if (play_stream(group, 0, false)) record("jingle " + group);
}

} // namespace kelv::audio
