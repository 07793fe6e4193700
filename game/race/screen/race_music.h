#pragma once

// The race screen's song controls that need no App: the song direction of a frame from both
// players' pad actions and the touch buttons, the pause menu's shoulder buttons, the caption
// texts of the playing song for watched replays, and the song panel's layout and drawing.
//
// Bad input: no race sound gives the caption "-" and no panel; titles of any length are
// elided to the panel's column; the panel never grows past the UI less 24 units.
//
// Threads: the main thread only.

#include "engine/ui/ui.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelv::race {

// Pad action bits (by action number) and touch action bits of the song controls.
inline constexpr std::uint8_t kNextSongAction = 1u << 0;
inline constexpr std::uint8_t kPreviousSongAction = 1u << 1;
inline constexpr std::uint8_t kNextSongTouch = 1u << 2;
inline constexpr std::uint8_t kPreviousSongTouch = 1u << 1;
// Seconds the song panel shows after a change while driving.
inline constexpr double kSongCaptionSeconds = 4.0;

// The direction of one frame (+1 next, -1 previous, 0): player 1's actions, else player 2's,
// else (only while the touch controls are on) the touch buttons; next wins within a source.
int song_direction(std::uint8_t player1, std::uint8_t player2, bool touch_on, std::uint8_t touch);
// The pause menu's direction from console pad bits: R1 (0x800) +1, else L1 (0x400) -1.
int pause_song_direction(std::uint16_t buttons);
// The caption clock after a song change: 0 while paused (the pause shows its own panel), else 4 s.
double changed_song_clock(bool paused);

// The part of a path after its last '/' or '\', the whole path without either.
std::string_view music_base_name(std::string_view path);
// The song's name, first and second info texts: the playing file's path ("-" when none); for
// one of the player's own songs its title and artist; for another the texts of the first
// stream index entry whose file name begins the path's base name.
std::array<std::string, 3> music_caption_texts(const audio::RaceSound* sound, const audio::SoundLibrary* library);

// The song panel: its rectangle, the prompt column width g, the texts and the prompts.
struct SongPanel {
    float x = 0, y = 0, w = 0, h = 0;
    float g = 0;
    std::string title;
    std::string artist;
    std::string left_prompt;  // expanded, paused only
    std::string right_prompt;
};
inline constexpr const char* kPreviousSongPrompt = "{L1}  Previous";
inline constexpr const char* kNextSongPrompt = "Next  {R1}";
// The panel of the race sound's current song on a UI `ui_width` wide; none without titles
// shown, a race sound, a known current song, or its texts.
std::optional<SongPanel> song_panel(const audio::RaceSound* sound, bool show_song, bool paused, float ui_width);
void draw_song_panel(torv::Ui& ui, const SongPanel& panel, bool paused);

} // namespace kelv::race
