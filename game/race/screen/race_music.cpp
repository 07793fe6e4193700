/*
 * Turns button bits into a song direction, finds the texts that name the playing song, and lays
 * out and draws the panel that shows them. The direction functions only answer +1, -1 or 0, and
 * changing the song is left to their caller. The panel is made in two steps: song_panel measures
 * the texts and fixes the rectangle, then draw_song_panel draws from that result and must be given
 * the same paused flag. No state is kept between calls.
 */
#include "game/race/screen/race_music.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

int direction_of(std::uint8_t bits, std::uint8_t next, std::uint8_t previous) {
    if (bits & next) return 1;
    if (bits & previous) return -1;
    return 0;
}

} // namespace

// A later source is asked only when the earlier ones gave 0, so player 1's "previous" wins over
// player 2's "next" in the same frame.
int song_direction(std::uint8_t player1, std::uint8_t player2, bool touch_on, std::uint8_t touch) {
    if (const int d = direction_of(player1, kNextSongAction, kPreviousSongAction)) return d;
    if (const int d = direction_of(player2, kNextSongAction, kPreviousSongAction)) return d;
    if (touch_on) return direction_of(touch, kNextSongTouch, kPreviousSongTouch);
    return 0;
}

int pause_song_direction(std::uint16_t buttons) {
    if (buttons & 0x800) return 1;
    if (buttons & 0x400) return -1;
    return 0;
}

double changed_song_clock(bool paused) { return paused ? 0.0 : kSongCaptionSeconds; }

std::string_view music_base_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::array<std::string, 3> music_caption_texts(const audio::RaceSound* sound, const audio::SoundLibrary* library) {
    std::array<std::string, 3> texts;
    if (sound) texts[0] = sound->music_path();
    if (texts[0].empty()) texts[0] = "-";
    if (!sound) return texts;
    // A negative disc track with a nonzero id marks one of the player's own songs. Its texts come
    // from the sound itself, so the library is not searched and may be null.
    if (const auto& song = sound->current_song(); song && song->disc_track < 0 && song->id != 0) {
        sound->song_info(*song, texts[1], texts[2]);
        return texts;
    }
    if (!library) return texts;
    const std::string_view base = music_base_name(sound->music_path());
    if (base.empty()) return texts;
    // The index is searched in order and the first match ends it. The entry's name need only begin
    // the base name, so "song01" matches "song01_a.bin" and the ending does not matter.
    for (const auto& group : library->streams())
        for (const auto& track : group.tracks)
            if (base.starts_with(track.file)) {
                texts[1] = track.title;
                texts[2] = track.artist;
                return texts;
            }
    return texts;
}

std::optional<SongPanel> song_panel(const audio::RaceSound* sound, bool show_song, bool paused, float ui_width) {
    if (!show_song || !sound) return std::nullopt;
    const auto& song = sound->current_song();
    if (!song || (song->disc_track < 0 && song->id == 0)) return std::nullopt;
    SongPanel panel;
    if (!sound->song_info(*song, panel.title, panel.artist)) return std::nullopt;
    // A song with only an artist shows it as the title, so the one-line layout below applies.
    if (panel.title.empty()) std::swap(panel.title, panel.artist);
    if (paused) {
        panel.left_prompt = torv::Ui::expand_prompts(kPreviousSongPrompt);
        panel.right_prompt = torv::Ui::expand_prompts(kNextSongPrompt);
        panel.g = std::ceil(std::max(torv::Ui::text_width(panel.left_prompt, 1), torv::Ui::text_width(panel.right_prompt, 1))) +
                  14;
    }
    // The wider text sets the width, with a prompt column on both sides. Paused, with g 84 and a
    // text of 100, this gives 100 + 168 + 32 = 300.
    float w = std::ceil(std::max(torv::Ui::text_width(panel.title, 1), torv::Ui::text_width(panel.artist, 1))) +
              2 * panel.g + 32;
    w = std::max(w, paused ? 300.0f : 160.0f);
    // The UI limit comes after the minimum width, so on a narrow UI it wins over the 300 or 160.
    w = std::min(w, ui_width - 24);
    panel.w = w;
    panel.x = std::floor((ui_width - w) / 2);
    panel.y = paused ? 280 : 72;
    panel.h = panel.artist.empty() ? 22 : 32;
    return panel;
}

void draw_song_panel(torv::Ui& ui, const SongPanel& p, bool paused) {
    const torv::Color light = torv::rgba(230, 230, 235, 255);
    const torv::Color grey = torv::rgba(140, 140, 150, 255);
    ui.fill_round(p.x, p.y, p.w, p.h, 6, torv::rgba(12, 14, 20, 215));
    ui.frame_round(p.x, p.y, p.w, p.h, 6, 1, torv::rgba(255, 255, 255, 40));
    const float y_mid = std::floor(p.y + p.h / 2 - 4);
    if (paused) {
        ui.text(p.x + 10, y_mid, p.left_prompt, grey);
        ui.text_right(p.x + p.w - 10, y_mid, p.right_prompt, grey);
    }
    // The text column is what the prompts leave: a width of 300 with g 84 gives 300 - 168 - 16 =
    // 116. Longer texts are cut to it, which matters when the UI limit made the panel narrower
    // than its text.
    const float column = p.w - 2 * p.g - 16;
    const float left = p.x + p.g + 8;
    if (!p.artist.empty()) {
        ui.text_center_in(left, column, p.y + 5, torv::Ui::elide(p.title, column), light);
        ui.text_center_in(left, column, p.y + 18, torv::Ui::elide(p.artist, column), grey);
    } else {
        ui.text_center_in(left, column, y_mid, torv::Ui::elide(p.title, column), light);
    }
}

} // namespace kelv::race
