// The settings screen's Audio page: output device and volumes through App::set_sound, the
// player's music folder with its scan, and the list of the player's songs.

#include "game/screens/settings/settings_screen.h"

#include "engine/audio/audio_engine.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/sound/app_sound.h"
#include "game/sound/menu_sound.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using audio::SongSource;

// The song source of each Race songs choice.
constexpr SongSource kSources[] = {SongSource::Game, SongSource::Yours, SongSource::Both};

} // namespace

// Strips separators from the end, so "/home/music//" becomes "/home/music". The size check keeps a
// lone "/" as it is, and it also keeps back() from being called on an empty string.
std::string music_folder_text(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

void SettingsScreen::audio(App& app) {
    // A copy taken as the page is built. Each row below changes one field of a copy of it and
    // hands the whole record to set_sound, so the other fields go back as they were at that
    // moment.
    const App::Sound sound = app.sound_settings();
    App* a = &app;
    const auto set = edit_copy(sound, [a](const App::Sound& copy) { a->set_sound(copy); });

    Pairs devices{{"", "The system's"}};
    // Captures the list by reference, so it also sees the names added while the loop below runs. A
    // device name reported twice therefore gets one row.
    auto listed = [&devices](const std::string& key) {
        return std::any_of(devices.begin(), devices.end(), [&key](const auto& d) { return d.first == key; });
    };
    // Without an audio engine the list holds just the system's device and, if one is saved, the
    // saved device.
    if (torv::AudioEngine* engine = app.audio())
        for (std::string& name : engine->playback_devices())
            if (!listed(name)) devices.emplace_back(name, name);
    // A saved device that is unplugged keeps a row, so the current value still has a choice that
    // matches it and the player can see why it is silent. An empty saved name matches the first
    // row and adds nothing.
    if (!listed(sound.device)) devices.emplace_back(sound.device, sound.device + " (not connected)");
    rows_.pick("Output device", devices, sound.device,
               set([](App::Sound& s, const std::string& key) { s.device = key; }));

    // The first change also starts music, so that the new volume can be heard. preview_playing_ is
    // set only when start_music succeeds: later changes then leave the music running, while a
    // failed start is tried again on the next change.
    rows_.slider("Music volume", sound.music_volume, 0.0f, 1.0f, 0.05f, settings::percent,
                 [this, a, sound](float v) {
                     App::Sound copy = sound;
                     copy.music_volume = v;
                     a->set_sound(copy);
                     if (preview_playing_) return;
                     if (audio::AppSound* s = a->sound())
                         if (s->menu().start_music("arcade")) preview_playing_ = true;
                 });
    // The volume is applied before "ok" is played, so the sound is heard at the level just chosen.
    rows_.slider("Effects volume", sound.effects_volume, 0.0f, 1.0f, 0.05f, settings::percent, [a, sound](float v) {
        App::Sound copy = sound;
        copy.effects_volume = v;
        a->set_sound(copy);
        if (audio::AppSound* s = a->sound()) s->menu().play("ok");
    });
    rows_.choice("Sounds behind you", {"Plain stereo", "As the console sends them, for a surround decoder"},
                 sound.rear_cue ? 1 : 0, set([](App::Sound& s, std::size_t i) { s.rear_cue = i == 1; }));
}

void SettingsScreen::your_music(App& app) {
    audio::YourMusic& music = app.music();
    App* a = &app;
    rows_.heading("Your music: MP3, FLAC, WAV and Ogg files play as race songs");

    // The index has to follow the order of kSources, which turns it back into a source on a press.
    // Any source other than Game or Yours shows as the third choice.
    const std::size_t source = music.source == SongSource::Game ? 0 : music.source == SongSource::Yours ? 1 : 2;
    rows_.choice("Race songs", {"The game's music list", "Your songs", "Both, mixed"}, source, [a](std::size_t i) {
        // The index is capped at 2, so a larger one would select Both rather than read past the
        // table.
        const SongSource s = kSources[std::min<std::size_t>(i, 2)];
        a->music().source = s;
        // The live value is changed first, then its name is put in the settings, then the settings
        // are saved. Without the last two steps the choice would be lost with the session.
        a->settings().set("music", "source", audio::song_source_name(s));
        a->save_config();
    });
    // A plain line, not a boxed tag, which would read as a focus frame.
    if (music.source != SongSource::Game && music.songs.empty())
        rows_.info("Until songs are found", "the game's music plays");

    rows_.choice("Next race starts with", {"The next song", "The same song"}, music.keep_song ? 1 : 0,
                 [a](std::size_t i) {
                     a->music().keep_song = i == 1;
                     a->settings().set("music", "next_race", i == 1 ? "same" : "next");
                     a->save_config();
                 });

    const bool chosen = app.music_folder_chosen();
    // The player's own path is shown without its trailing separators. The default folder is
    // described in words instead.
    PageRow& folder = rows_.action("Music folder",
                                   chosen ? music_folder_text(app.music_folder()) : std::string("music, in the data folder"),
                                   "choose another", [this, a] { music_folder_pressed(*a); });
    if (chosen) {
        // An empty path stands for the game's own folder. The button is offered only while another
        // folder is chosen, as there is nothing to undo otherwise.
        folder.on_square = [a] { a->set_music_folder(""); };
        folder.square_hint = "the game's music folder";
    }
    rows_.action("Open the music folder", "", "copy songs in", [this, a] { show(*a, a->music_folder()); });

    std::string value;
    // While a scan runs, the counts and the folder state are left out, because they may still
    // change.
    if (music.scan_running()) {
        value = "looking for songs...";
    } else {
        value = music.songs.empty() ? std::string("none yet") : count_text(music.songs.size(), "song", "songs");
        // A missing folder replaces the count only when no songs are held, so a list that still
        // has songs keeps its count. This case also leaves out the note about the first ones kept.
        if (!music.info.found && !app.music_folder().empty() && music.songs.empty()) value = "folder not found";
        else if (music.info.capped) value += " (the first ones kept)";
        // Both kinds of skipped file are added up, but a single unopenable one switches to the
        // wider reason. With 2 unplayable and 1 unopenable, the row counts 3 files and says
        // "damaged, or not MP3, FLAC, WAV or Ogg".
        const std::uint64_t skipped = music.info.unplayable + music.info.unopenable;
        if (skipped > 0)
            value += ", " + count_text(skipped, "file", "files") + " skipped (" +
                     (music.info.unopenable == 0 ? "not MP3, FLAC, WAV or Ogg)" : "damaged, or not MP3, FLAC, WAV or Ogg)");
    }
    rows_.action("Songs", std::move(value), "look for new songs", [a] { a->music().rescan(); });

    if (!music.songs.empty())
        rows_.action("Your songs' list",
                     std::to_string(music.your_playlist().checked_count()) + " of " +
                         std::to_string(music.songs.size()) + " on the list",
                     "check or uncheck songs", [this] {
                         showing_songs_ = true;
                         first_row_ = true;
                     });

    rows_.choice("Song on the race's pause", {"Not shown", "Its title, and {L1} {R1} to skip"},
                 app.show_song() ? 1 : 0, [a](std::size_t i) {
                     a->settings().set("music", "show_song", i == 1 ? "on" : "off");
                     a->save_config();
                 });
}

// Allows one folder picker at a time: presses are ignored while picking_folder_ is set.
void SettingsScreen::music_folder_pressed(App& app) {
    if (picking_folder_) return;
    // A scripted run takes the folder from the environment in place of a window that nobody would
    // answer. If the variable is unset, the folder stays as it was.
    if (scripted_) {
        if (const char* answer = SDL_getenv("KELV_DIALOG")) app.set_music_folder(answer);
        return;
    }
    // The flag is raised only once the picker has started, so after a failure the next press tries
    // again.
    if (torv::platform::start_folder_pick(app.window(), app.music_folder())) picking_folder_ = true;
    else say("A folder picker could not be shown", true);
}

void SettingsScreen::song_list(App& app) {
    audio::YourMusic& music = app.music();
    const audio::YourPlaylist& playlist = music.your_playlist();
    App* a = &app;
    rows_.heading("Your songs: checked songs play (in the game's list's order, or shuffled as it is)");
    rows_.rows.reserve(music.songs.size() + 1);
    // The shorter of the two lengths, so an index below it is valid in both ids and entries.
    const std::size_t in_step = std::min(playlist.ids.size(), playlist.entries.size());
    // The playlist follows the library row for row; songs out of step are looked up in its
    // rows sorted by id (the first row of an id counts, as YourPlaylist::checked has it).
    std::vector<std::pair<std::uint64_t, std::size_t>> by_id;
    // The sorted index is built on the first song found out of step, so a list that is fully in
    // step never pays for it. Later lookups are binary searches instead of a walk through the
    // whole playlist for each song.
    auto checked_out_of_step = [&](std::uint64_t id) {
        if (by_id.empty() && in_step > 0) {
            by_id.reserve(in_step);
            for (std::size_t r = 0; r < in_step; ++r) by_id.emplace_back(playlist.ids[r], r);
            // The sort must be stable for the first row of a repeated id to win. Ids 7, 5, 7
            // become (5,1), (7,0), (7,2), and the search for 7 lands on row 0.
            std::stable_sort(by_id.begin(), by_id.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        }
        const auto it = std::lower_bound(by_id.begin(), by_id.end(), id,
                                         [](const auto& x, std::uint64_t v) { return x.first < v; });
        // A song whose id is not in the playlist counts as unchecked.
        return it != by_id.end() && it->first == id && playlist.entries[it->second].enabled;
    };
    std::string label;
    for (std::size_t i = 0; i < music.songs.size(); ++i) {
        const torv::race::CustomSong& song = music.songs[i];
        const bool checked = i < in_step && playlist.ids[i] == song.id ? playlist.entries[i].enabled
                                                                      : checked_out_of_step(song.id);
        // A song without a title shows its relative path, so no row has a blank name.
        label = song.title.empty() ? song.relative_path : song.title;
        if (!song.artist.empty()) label += " / " + song.artist;
        // The action keeps the id rather than a reference to the song, since a new scan can change
        // the list while the row still exists.
        const std::uint64_t id = song.id;
        PageRow& row = rows_.action(torv::Ui::elide(label, 420), checked ? "on the list" : "off",
                                    checked ? "take it off" : "put it on",
                                    [a, id] {
                                        audio::YourMusic& m = a->music();
                                        // The state is read again at the press and then reversed,
                                        // so the action does not depend on the value the row was
                                        // drawn with.
                                        m.set_checked(id, !m.your_playlist().checked(id));
                                    });
        row.warn = !checked;
    }
}

} // namespace kelv
