// The split-screen battle's in-race menus: the disc's pause and result movies, their players,
// the calls they make to their host, the menu keys they take and the result menu's car icons.

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/flow/race_frame.h"
#include "game/race/flow/split_menu_calls.h"
#include "game/race/screen/menu_sound.h"
#include "game/race/screen/split_race.h"
#include "game/sound/app_sound.h"

#include <optional>

namespace kelv {

namespace {

using torv::LogLevel;
using Value = race::StrobePlayer::Value;

constexpr const char* kPauseMovie = "menu/common/pause.strb";
constexpr const char* kResultMovie = "menu/common/result.strb";

} // namespace

// Returns the first path that holds a strobe file and parses. A missing file or one of another
// kind is passed over silently; an exception is logged and the next path tried. The result is null
// without a file system or when no path serves.
std::shared_ptr<const race::StrobeMovie> SplitScreen::load_movie(App& app, const std::vector<std::string>& paths) {
    torv::Vfs* vfs = app.vfs();
    if (!vfs) return nullptr;
    for (const std::string& path : paths) {
        try {
            const std::optional<std::vector<std::uint8_t>> bytes = vfs->read(path);
            if (!bytes || !race::strobe_file(*bytes)) continue;
            return std::make_shared<const race::StrobeMovie>(race::StrobeMovie::parse(*bytes));
        } catch (const std::exception& e) {
            torv::log_message(LogLevel::Warn, "Split: %s: %s", path.c_str(), e.what());
        }
    }
    return nullptr;
}

// The read flag is set before loading, so a movie that cannot be had is looked for once and later
// calls return null straight away. The parsed movie is kept and shared, while each opening gets a
// new player that starts afresh.
std::unique_ptr<race::StrobePlayer> SplitScreen::menu_player(App& app, const char* path, bool& read,
                                                          std::shared_ptr<const race::StrobeMovie>& movie,
                                                          race::StrobePlayer::Host host) {
    if (!read) {
        read = true;
        movie = load_movie(app, {path});
    }
    if (!movie) return nullptr;
    return std::make_unique<race::StrobePlayer>(movie, std::move(host));
}

void SplitScreen::open_pause(App& app) {
    paused_ = true;
    pause_choice_.clear();
    stop_feedback(app);
    if (race_)
        if (audio::RaceSound* sound = race_->world->sound()) sound->pause(true);
    // With the member empty, a call made while the new player is being built finds null through
    // host.player and not the old player.
    pause_player_.reset();
    pause_player_ = menu_player(app, kPauseMovie, pause_movie_read_, pause_movie_,
                                [this](const std::string& name, const std::vector<Value>& args) { return pause_call(name, args); });
}

void SplitScreen::open_results(App& app) {
    results_opened_ = true;
    result_exit_ = false;
    result_player_.reset();
    result_player_ = menu_player(app, kResultMovie, result_movie_read_, result_movie_,
                                 [this](const std::string& name, const std::vector<Value>& args) { return result_call(name, args); });
}

// The host only gets a place to note the choice. take_pause_choice acts on it later, because it
// destroys the player, and that player is still running while it makes this call.
Value SplitScreen::pause_call(const std::string& name, const std::vector<Value>& args) {
    race::SplitPauseHost host;
    host.choice = &pause_choice_;
    host.player = [this] { return pause_player_.get(); };
    host.play_sound = race::menu_sound(app_);
    return race::split_pause_call(host, name, args);
}

Value SplitScreen::result_call(const std::string& name, const std::vector<Value>& args) {
    race::SplitResultHost host;
    host.board = race_ ? &race_->results : nullptr;
    host.car_names = race_ ? &race_->world->car_names : nullptr;
    host.exit_requested = &result_exit_;
    host.player = [this] { return result_player_.get(); };
    host.play_sound = race::menu_sound(app_);
    return race::split_result_call(host, name, args);
}

std::vector<RaceWorld::Icon> SplitScreen::result_icons(const std::vector<RaceHud::MovieExternal>& places) const {
    std::vector<RaceWorld::Icon> icons;
    if (!race_) return icons;
    const std::vector<race::ResultBoard::Row>& rows = race_->results.rows;
    for (const RaceHud::MovieExternal& place : places) {
        const std::optional<std::size_t> row = race::car_icon_row(place.name, rows.size());
        // A place whose name gives no row gets no icon, and neither does a row with a negative
        // car, which the unsigned cast below would turn into a huge index.
        if (!row || rows[*row].car < 0) continue;
        icons.push_back({static_cast<std::uint64_t>(rows[*row].car), place.x, place.y, place.alpha, false});
    }
    return icons;
}

void SplitScreen::keys_to(App& app, race::StrobePlayer& player, const torv::MenuInput& menu, bool sideways) {
    race::split_menu_keys(player, menu.pressed, sideways);
    if (sideways && hud_) hud_->point_movie(app.pointer_actions(), player);
}

void SplitScreen::take_pause_choice(App& app) {
    if (pause_choice_.empty()) return;
    // A moved string has no promised content, so the clear that follows is what keeps the same
    // choice from being taken twice.
    const std::string choice = std::move(pause_choice_);
    pause_choice_.clear();
    // Every choice closes the pause and lets the sound go on; "exit" and "retry" then do more, and
    // any other word just resumes the race.
    paused_ = false;
    pause_player_.reset();
    if (audio::RaceSound* sound = race_->world->sound()) sound->pause(false);
    if (choice == "exit") {
        if (race_->replay) leave(app);
        else run_over(app);
    } else if (choice == "retry") {
        // The result menu of the old run is dropped so that it can open again for the new one. As
        // in the constructor of SplitRace, the world gets the players' choices before begin_run.
        result_player_.reset();
        results_opened_ = false;
        result_exit_ = false;
        if (menus_)
            for (std::size_t p = 0; p < 2; ++p) race_->world->set_player(player_choice(p), p);
        race_->begin_run();
        accumulator_ = 0;
    }
}

} // namespace kelv
