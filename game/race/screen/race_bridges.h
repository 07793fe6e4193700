#pragma once

// Between the menus' saved state and a race: the two process-wide picture settings and the
// option map's "race_color_correction" and "replay_color_correction" texts ("%d %d %d %d"),
// the game state's stored play list and the race music's play list, and the play list of a
// freshly started game for a race without menus.
//
// Stored play list as read and written here: count, position, shuffle, seed, then at most
// 128 songs (played, enabled, signed order); a race play list holds min(count, 128) songs.
//
// Threads: the main thread (the picture settings are the process's).

#include "game/race/flow/race_start.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"
#include "game/sound/race_playlist.h"

#include <memory>

namespace kelv {

class App;

// Both picture settings from the options (missing or unreadable texts give 3 0 0 0 and
// 0 0 0 0).
void pictures_from_options(const menu::OptionMap& options);
// Both picture settings as texts into the options; a number option becomes a text one.
void pictures_to_options(menu::OptionMap& options);

// Empty for a count of 0.
std::shared_ptr<audio::RacePlaylist> playlist_from(const menu::GameState::PlayList& list);
// The position (0 when negative) and the played flags of the first min(songs, 128) songs.
void playlist_to(const audio::RacePlaylist& playlist, menu::GameState::PlayList& list);
// The races' play list of a new game, from menus the factory boots; empty without a file
// system or factory, or when the boot fails (WARN "Drive: the races' play list: %s").
std::shared_ptr<audio::RacePlaylist> new_game_playlist(App& app, const OwnMenusFactory& own_menus);

} // namespace kelv
