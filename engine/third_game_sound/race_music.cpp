/*
 * Chooses, plays and follows the music of a race. Each frame cues hands the state of the race to
 * decide, which compares it with the last call and returns actions; cues then carries them out on
 * the music player, restarts the markers if the piece changed and updates the volume. Race songs
 * come from the disc playlist, the player's own library or both, and pass through a history that
 * play_race_song, skip and now_playing share through current. stop ends the session, so that the
 * next decide starts from fresh state. Two small classes at the end latch the watched car's finish
 * and ease the reverb depth.
 */
#include "engine/third_game_sound/race_music.h"

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_menus/bgm_player.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace torv::race {
namespace {

using Kind = RaceMusic::ActionKind;

bool playable(const RacePlaylist& p) { return !p.none_enabled && !p.songs.empty(); }

bool library_has_songs(const MusicLibrary* library) { return library && !library->songs.empty(); }

// Whether the id is an enabled entry of the playlist.
bool enabled_in(const RacePlaylist& p, std::uint64_t id) {
    return std::any_of(p.songs.begin(), p.songs.end(), [&](const RacePlaylist::Song& s) { return s.id == id && s.enabled; });
}

std::optional<std::uint64_t> hex_id(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtoull sets errno on overflow but doesn't clear it, so an old ERANGE would reject a good
    // id. Text left after the digits is refused as well: "1f" gives 31 and "1fz" nothing.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

} // namespace

RaceMusic::RaceMusic() : random(frame_clock::random_seed()) {}

void RaceMusic::load_playlist(AudioEngine& engine, bgm::MusicOutput& out, const std::optional<std::string>& stored) {
    disc_songs.clear();
    for (const std::string& file : engine.bgm().files(out, kRaceSongs)) disc_songs.push_back(db::id_hash(file));
    if (stored && !RacePlaylist::from_text(*stored, kPlaylistLimit))
        log_message(LogLevel::Warn, "race music: the stored playlist is not valid; a new one is made");
    // The ids gathered above have to be complete by now, since the playlist is matched against
    // them and play later turns an id back into a track number through the same list.
    disc_playlist = RacePlaylist::stored_or_new(stored, disc_songs, kPlaylistLimit);
    disc_changed = false;
}

std::optional<std::string> RaceMusic::take_playlist_change() {
    if (!disc_changed) return std::nullopt;
    disc_changed = false;
    return disc_playlist.to_text();
}

void RaceMusic::set_custom(MusicLibrary* lib, MusicSource source, bool weigh) {
    library = lib;
    source_kind = source;
    weighted = weigh;
}

// A missing or empty library makes every setting act as original. take_next relies on this, as
// custom and both then imply that library is set.
MusicSource RaceMusic::source() const { return library_has_songs(library) ? source_kind : MusicSource::original; }

bool RaceMusic::has_songs() const {
    if (!library_has_songs(library)) return playable(disc_playlist);
    switch (source_kind) {
    case MusicSource::both: return playable(disc_playlist) || playable(library->playlist);
    case MusicSource::custom: return playable(library->playlist);
    case MusicSource::original: return playable(disc_playlist);
    }
    return false;
}

void RaceMusic::set_first_song(const std::string& text) {
    // Set even when the text names no song: from now on stop keeps the current song as the first
    // one of the next race.
    resume_song = true;
    first_song.reset();
    static constexpr std::string_view kYours = "yours:", kDisc = "disc:";
    bool custom = false;
    std::string rest;
    if (text.starts_with(kYours)) {
        custom = true;
        rest = text.substr(kYours.size());
    } else if (text.starts_with(kDisc)) {
        rest = text.substr(kDisc.size());
    } else {
        return;
    }
    if (const auto id = hex_id(rest)) first_song = Played{custom, *id};
}

std::optional<std::string> RaceMusic::take_song_change() {
    if (!song_changed) return std::nullopt;
    song_changed = false;
    if (current >= history.size()) return std::nullopt;
    const Played& p = history[current];
    // The same form that set_first_song reads. The longest text is "yours:" with 16 hex digits, 22
    // characters and the terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s:%llx", p.custom ? "yours" : "disc", static_cast<unsigned long long>(p.id));
    return std::string(buf);
}

std::optional<RaceMusic::Played> RaceMusic::take_next() {
    const MusicSource src = source();
    bool use_library = false;
    if (src == MusicSource::custom) {
        use_library = true;
    } else if (src == MusicSource::both) {
        const double r = std::generate_canonical<double, 53>(random);
        use_library = pick_custom(weighted, disc_playlist.remaining(), library->playlist.remaining(),
                                  playable(disc_playlist), playable(library->playlist), last_custom, r);
    }
    RacePlaylist& list = use_library ? library->playlist : disc_playlist;
    const auto index = list.next();
    if (!index) return std::nullopt;
    // Drawing from the disc list moves it on, so it has to be stored again. The library's list
    // isn't reported through this flag.
    if (!use_library) disc_changed = true;
    last_custom = use_library;
    return Played{use_library, list.songs[*index].id};
}

bool RaceMusic::play(AudioEngine& engine, bgm::MusicOutput& out, const Played& song, float lvl, bool resume) {
    bgm::Player& player = engine.bgm();
    // Cleared first, so that ease_trim leaves the stream alone after a failed start or under a
    // disc song.
    custom_id = 0;
    bool ok = false;
    const CustomSong* own = nullptr;
    if (song.custom) {
        own = library ? library->find(song.id) : nullptr;
        if (!own) {
            trim = 1;
            return false;
        }
        trim = library->gain(*own);
        ok = player.play_file(out, own->path, kRaceSongs, false, lvl, resume, trim);
        if (ok) {
            custom_id = song.id;
            // Read after the start, so it holds the change count of this very piece. Once another
            // piece raises the count, ease_trim stops adjusting.
            song_changes = player.changes;
            trim_ticks = SDL_GetTicks();
        }
    } else {
        const auto track = static_cast<int>(RacePlaylist::track_index(song.id, disc_songs));
        ok = player.play(out, kRaceSongs, track, false, lvl, resume);
    }
    if (!ok) return false;
    song_changed = true;
    started = true;
    if (library_has_songs(library) && source_kind != MusicSource::original) {
        if (const auto next = library->playlist.peek()) library->want_measured(library->playlist.songs[*next].id);
        if (own) library->want_measured(song.id);
    }
    return true;
}

// The remembered song may come from an earlier session, so it is checked against the present
// state: its source must be in use, the song must still exist and its playlist entry must be
// enabled.
bool RaceMusic::first_usable(const Played& song) const {
    const MusicSource src = source();
    if (song.custom)
        return library_has_songs(library) && src != MusicSource::original && library->find(song.id) &&
               enabled_in(library->playlist, song.id);
    return src != MusicSource::custom && std::find(disc_songs.begin(), disc_songs.end(), song.id) != disc_songs.end() &&
           enabled_in(disc_playlist, song.id);
}

void RaceMusic::remember(const Played& song) {
    history.push_back(song);
    // Dropping the oldest entries shifts the indices, which is why callers take history.size() - 1
    // after this call and not before.
    if (history.size() > kHistory) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistory));
}

bool RaceMusic::play_race_song(AudioEngine& engine, bgm::MusicOutput& out, float lvl, bool resume) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::optional<std::size_t> candidate;
        if (!started && first_song) {
            const Played song = *first_song;
            // Used up even if it turns out to be unusable, so later attempts go on to the history
            // or the playlist.
            first_song.reset();
            if (first_usable(song)) {
                // Songs ahead of the current one are dropped, so the remembered song comes
                // straight after it.
                if (current + 1 < history.size()) history.resize(current + 1);
                remember(song);
                candidate = history.size() - 1;
            }
        }
        // After a step back, the songs ahead are replayed before a new one is drawn: with A, B, C
        // in the history and A current, B comes next and no playlist moves.
        if (!candidate && current + 1 < history.size()) candidate = current + 1;
        if (!candidate) {
            const auto next = take_next();
            if (!next) {
                engine.bgm().stop(out);
                level = 1;
                return false;
            }
            remember(*next);
            candidate = history.size() - 1;
        }
        // Set before the attempt, so a song that fails to start is passed over and the next
        // attempt moves on from it.
        current = *candidate;
        if (play(engine, out, history[current], lvl, resume)) return true;
    }
    return false;
}

void RaceMusic::ease_trim(AudioEngine& engine) { ease_trim(engine, SDL_GetTicks()); }

void RaceMusic::ease_trim(AudioEngine& engine, std::uint64_t now_ms) {
    // A clock that went back counts as no time.
    const double elapsed = now_ms >= trim_ticks ? static_cast<double>(now_ms - trim_ticks) / 1000.0 : 0.0;
    // The cap keeps a long gap between calls from turning into one audible jump.
    const float dt = static_cast<float>(std::min(elapsed, 0.1));
    trim_ticks = now_ms;
    if (custom_id == 0 || !library || engine.bgm().changes != song_changes) return;
    const CustomSong* song = library->find(custom_id);
    if (!song) return;
    const float target = library->gain(*song);
    if (trim == target || std::isnan(target)) return;
    // 6 dB a second: the longest step of 0.1 s multiplies or divides by 10^0.03, about 1.07, so
    // going from 0.5 to 1.0 takes about a second.
    const float step = std::pow(10.0f, dt * 6.0f / 20.0f);
    trim = trim < target ? std::min(trim * step, target) : std::max(trim / step, target);
    engine.set_stream_trim(trim);
}

void RaceMusic::follow_piece(AudioEngine& engine) {
    const bgm::Player& player = engine.bgm();
    if (player.changes == seen_changes) return;
    seen_changes = player.changes;
    if (race_piece && player.selection == kRaceSongs && (!player.track || !player.track->markers.any())) {
        const std::uint64_t id = current < history.size() ? history[current].id : 0;
        // The song's id is the seed, so a song of the same length gets the same accents each time
        // it plays.
        fallback = fallback_markers(engine.music_length(), id);
        markers.start(fallback);
    } else if (race_piece && player.track) {
        markers.start(player.track->markers);
    } else {
        markers.start(std::nullopt);
    }
}

void RaceMusic::step_markers(AudioEngine& engine) {
    // Comes before the step, so that a new piece isn't measured against the old piece's markers.
    follow_piece(engine);
    markers.step(engine.music_audible_position());
}

std::vector<RaceMusic::Action> RaceMusic::decide(const Cues& c, bool playing) {
    std::vector<Action> out;
    const bool had_begun = begun;
    if (!begun) {
        last_paused = false;
        medal_played = false;
        last_finished = c.finished;
        held = last_interlude = interlude_started = end_played = false;
        begun = true;
    }

    // On the first call after a stop, a scene other than 0 counts as changed even if it equals the
    // last one, so its music starts again.
    const bool unchanged = c.scene == last_scene && (had_begun || c.scene == 0);
    if (unchanged && c.scene != 0) return out;
    if (!unchanged) {
        if (c.scene != 0 && c.scene_music)
            out.push_back({Kind::play_if_different, c.scene == 2 ? 22 : 21, true, 0.8f});
        else
            out.push_back({Kind::stop, -1, false, 1});
        last_scene = c.scene;
        interlude_started = held = last_interlude = false;
        last_finished = c.finished;
        last_paused = c.paused;
        medal_played = false;
        // Back in scene 0 without an interlude, only the stop is queued. The race song follows in
        // a later call, once the player no longer reports playing.
        if (c.scene != 0 || !c.interlude) return out;
        playing = false;
    }

    if (c.paused != last_paused) {
        out.push_back({c.paused ? Kind::pause : Kind::resume, -1, false, 1});
        last_paused = c.paused;
    }
    // Leaves before last_interlude and last_finished are updated, so a finish that arrives during
    // the pause is still seen as new after it.
    if (c.paused) return out;

    const bool race_ok = c.race_music == 1 && c.race_kind != 2 && c.race_kind != 4;
    const Action race_song{Kind::play, kRaceSongs, false, c.loud ? 0.7f : 0.5f};

    if (c.interlude) {
        if (!last_interlude && c.race_kind != 3 && (c.interlude_piece == 1 || c.interlude_piece == 2)) {
            out.push_back({Kind::play, c.interlude_piece == 1 ? 27 : 18, false, 1});
            // held keeps the race song from starting at the bottom of this function when the piece
            // runs out.
            interlude_started = held = true;
        }
    } else if (last_interlude && interlude_started) {
        held = interlude_started = false;
        if (race_ok) {
            out.push_back(race_song);
            // Stands for the song just queued; otherwise the check further down could queue a
            // second one in the same call.
            playing = true;
        } else {
            out.push_back({Kind::stop, -1, false, 1});
        }
    }
    last_interlude = c.interlude;

    if (c.finished && !last_finished) {
        interlude_started = false;
        if (c.special_finish) {
            out.push_back({Kind::play, 32, false, 1});
            held = true;
        } else {
            // Kind 2 only holds the race song back here and gets its medal piece later. Kind 3,
            // and kind 1 with another finish_piece, leave the music as it is.
            switch (c.race_kind) {
            case 1:
                if (c.finish_piece == 1) {
                    out.push_back({Kind::play, 19, false, 1});
                    held = true;
                }
                break;
            case 3: break;
            case 2: held = true; break;
            default:
                out.push_back({Kind::play, 19, false, 1});
                held = true;
            }
        }
        // Reset on each new finish, so that a medal piece can play again after finished has gone
        // back to false.
        medal_played = false;
    } else if (!c.finished && last_finished) {
        held = medal_played = false;
    }
    last_finished = c.finished;

    // Medals 0, 1 and 2 choose pieces 29, 30 and 31, and higher values also take 31. A negative
    // medal plays nothing.
    if (c.race_kind == 2 && c.finished && !c.special_finish && c.medal >= 0 && !medal_played &&
        c.since_finish >= kMedalDelay) {
        static constexpr std::int32_t kMedal[3] = {29, 30, 31};
        out.push_back({Kind::play, kMedal[std::min(c.medal, 2)], false, 1});
        medal_played = true;
    }

    // Reaching past this line means silence with nothing holding it, which is also how one race
    // song follows another: when a song ends, the next call queues a new one.
    if (playing || held || c.interlude) return out;
    if (c.race_kind == 3) {
        // A scene change doesn't clear end_played, so the piece plays once until stop starts a new
        // session.
        if (!end_played) {
            out.push_back({Kind::play, 34, false, 1});
            end_played = true;
        }
        return out;
    }
    if (race_ok) out.push_back(race_song);
    return out;
}

std::vector<RaceMusic::Action> RaceMusic::cues(AudioEngine& engine, bgm::MusicOutput& out, const Cues& c) {
    bgm::Player& player = engine.bgm();
    active = true;
    last_cues = c;
    std::vector<Action> actions = decide(c, player.playing(out));
    for (const Action& a : actions) {
        switch (a.kind) {
        case Kind::play:
            // A level of 0 sticks: a piece started with the music off stays mute, and so do the
            // later ones, until a stop sets the level back to 1.
            level = c.music_on == 1 && level != 0 ? a.level : 0.0f;
            own_piece = true;
            if (a.selection == kRaceSongs) {
                // Set before the start, because follow_piece reads it to choose between the
                // piece's markers, fallback markers and none.
                race_piece = true;
                play_race_song(engine, out, level, true);
            } else {
                race_piece = a.selection == 34 && c.race_kind == 3;
                player.play(out, a.selection, -1, a.loop, level, true);
            }
            break;
        case Kind::play_if_different:
            own_piece = race_piece = false;
            player.play_if_different(out, a.selection, 0, a.loop, a.level);
            break;
        case Kind::stop:
            own_piece = race_piece = false;
            player.stop(out);
            level = 1;
            break;
        case Kind::pause: engine.pause_music(); break;
        case Kind::resume: engine.resume_music(); break;
        }
    }
    follow_piece(engine);
    // Applied in every call, so switching the music off mutes the piece at once while level keeps
    // the value to return to. Scene music is left out, as own_piece is false for it.
    if (own_piece && c.scene == 0) engine.set_stream_level(c.music_on == 1 ? level : 0.0f);
    ease_trim(engine);
    return actions;
}

bool RaceMusic::skip(AudioEngine& engine, bgm::MusicOutput& out, int direction) {
    if (direction == 0 || !now_playing(engine, out)) return false;
    level = last_cues.music_on == 1 && level != 0 ? (last_cues.loud ? 0.7f : 0.5f) : 0.0f;
    own_piece = race_piece = true;
    const bool resume = !last_cues.paused;
    if (direction < 0) {
        // At the oldest entry this starts the same song again. If the earlier song can't be
        // played, the code falls through to the forward path.
        if (current > 0) --current;
        if (current < history.size() && play(engine, out, history[current], level, resume)) {
            follow_piece(engine);
            return true;
        }
    }
    play_race_song(engine, out, level, resume);
    follow_piece(engine);
    return true;
}

std::optional<RaceMusic::SongInfo> RaceMusic::now_playing(AudioEngine& engine, const bgm::MusicOutput& out) const {
    const bgm::Player& player = engine.bgm();
    if (!active || !own_piece || !race_piece || player.selection != kRaceSongs || last_cues.music_on != 1 ||
        level == 0 || history.empty() || !player.playing(out))
        return std::nullopt;
    const Played& p = history[std::min(current, history.size() - 1)];
    if (p.custom) {
        const CustomSong* song = library ? library->find(p.id) : nullptr;
        if (!song) return std::nullopt;
        return SongInfo{song->title, song->artist, true};
    }
    // A disc song without track data still counts as playing, with empty texts, so skip works on
    // it.
    if (!player.track) return SongInfo{};
    return SongInfo{player.track->title, player.track->artist, false};
}

bool RaceMusic::can_play(const Played& song) const { return first_usable(song); }

void RaceMusic::stop(AudioEngine& engine, bgm::MusicOutput& out) {
    if (active) {
        engine.bgm().stop(out);
        level = 1;
    }
    // Cleared before follow_piece, which then drops the markers of the stopped piece.
    active = begun = own_piece = race_piece = false;
    follow_piece(engine);
    // Has to come before started is cleared. The next race then opens with the song that was
    // playing here, provided it is still usable.
    if (resume_song && started && current < history.size()) first_song = history[current];
    started = false;
}

bool FinishCue::update(const std::vector<bool>& finished, std::size_t watched) {
    const bool now = watched < finished.size() && finished[watched];
    // The whole previous list is kept, so switching to a car that had already finished doesn't
    // count as a new finish.
    const bool before = watched < previous.size() && previous[watched];
    // Latched: update doesn't clear it, so it goes on returning true afterwards.
    if (now && !before) fired = true;
    previous = finished;
    return fired;
}

float ReverbAmbience::target_for(std::uint32_t place) {
    static constexpr float kDepth[4] = {0.125f, 0.5f, 0.25f, 0.25f};
    // Bits 3 and 4 of place pick the depth: 8 gives entry 1, which is 0.5, and 24 gives entry 3,
    // which is 0.25.
    return kDepth[(place >> 3) & 3];
}

void ReverbAmbience::tick(VoiceMixer& mixer, std::uint32_t place) {
    const float target = target_for(place);
    const float step = 1.0f / 36.0f;
    // A NaN level would pass through the comparisons below unchanged and never recover, so it
    // jumps to the target.
    if (std::isnan(level)) level = target;
    // Moves by at most 1/36 a tick and stops on the target: from 0.125 to 0.5 takes 14 ticks.
    level = level < target ? std::min(level + step, target) : std::max(level - step, target);
    const auto d = static_cast<std::int16_t>(std::clamp(saturate_cast<int>(std::round(level * 32767.0f)), 0, 32767));
    mixer.set_reverb_depth(d, d);
}

void ReverbAmbience::reset(VoiceMixer& mixer) {
    level = 0.125f;
    mixer.set_reverb_depth(4095, 4095);
}

} // namespace torv::race
