/*
 * Copies settings and play lists field by field between the menus' types and the race's, so
 * neither side holds a pointer into the other. Pictures go through the two process-wide settings,
 * picked by a flag that is false for the race and true for the replay. A play list goes in whole
 * through playlist_from, but only the listening progress comes back through playlist_to.
 */
#include "game/race/screen/race_bridges.h"

#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/race/flow/race_setup.h"

#include <algorithm>

namespace kelv {

namespace {

// Bounds both copy directions: a stored count of 200 gives a play list of 128 songs.
constexpr std::size_t kStoredSongs = 128;

menu::PictureNumbers numbers_of(const race::PictureSettings& p) {
    return {p.brightness, p.contrast, p.saturation, p.white_step};
}

} // namespace

void pictures_from_options(const menu::OptionMap& options) {
    const menu::GameSettings settings = menu::settings_from(options);
    picture_settings(false) = race::PictureSettings::of(settings.race_pictures);
    picture_settings(true) = race::PictureSettings::of(settings.replay_pictures);
}

void pictures_to_options(menu::OptionMap& options) {
    options["race_color_correction"] = menu::picture_text(numbers_of(picture_settings(false)));
    options["replay_color_correction"] = menu::picture_text(numbers_of(picture_settings(true)));
}

std::shared_ptr<audio::RacePlaylist> playlist_from(const menu::GameState::PlayList& list) {
    if (list.count == 0) return nullptr;
    const std::size_t songs = std::min<std::size_t>(list.count, kStoredSongs);
    auto playlist = std::make_shared<audio::RacePlaylist>(songs);
    for (std::size_t i = 0; i < songs; ++i) {
        const menu::GameState::PlayList::Entry& song = list.entries[i];
        audio::RacePlaylist::Entry& entry = playlist->entries[i];
        entry.enabled = song.on != 0;
        entry.played = song.played != 0;
        entry.order = song.order;
    }
    playlist->position = list.position;
    playlist->shuffle = list.shuffle != 0;
    // Keeps the low 16 bits of the stored seed: 0x12345 becomes 0x2345.
    playlist->seed = static_cast<std::uint16_t>(list.seed);
    return playlist;
}

// Count, shuffle, seed, order and the enabled flags stay as stored, and so do the played flags of
// songs past the copied range.
void playlist_to(const audio::RacePlaylist& playlist, menu::GameState::PlayList& list) {
    list.position = static_cast<std::uint16_t>(std::max(playlist.position, 0));
    const std::size_t songs = std::min(playlist.size(), kStoredSongs);
    for (std::size_t i = 0; i < songs; ++i) list.entries[i].played = playlist.entries[i].played;
}

std::shared_ptr<audio::RacePlaylist> new_game_playlist(App& app, const OwnMenusFactory& own_menus) {
    if (!app.vfs() || !own_menus) return nullptr;
    // A failed boot costs only the music list: the exception ends here and the caller gets an
    // empty pointer.
    try {
        const std::shared_ptr<RaceMenus> menus = own_menus(app);
        if (!menus) return nullptr;
        return playlist_from(menus->state().play_lists[0]);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the races' play list: %s", e.what());
        return nullptr;
    }
}

} // namespace kelv
