#pragma once

// The race screen inside the race library: the screen object the two make_race_screen
// factories build, shared by its files and by tests. Not for other libraries.
//
// Construction logs and goes on without the part that failed: WARN "Drive: the disc has no
// reversed layout crs/%s: the course is driven forward", "Drive: the race's menus: %s",
// "Drive: the saved replay: %s" (also "cannot open " and the path, and a host file above
// kMaxHostReplayBytes), "Drive: the recorded race: %s"; it throws torv::FormatError
// kNoCarsAndCourses without cars or courses.
//
// Threads: the main thread only.

#include "game/app/screen.h"
#include "game/db/spec_db.h"
#include "game/input/race_feedback.h"
#include "game/input/race_input.h"
#include "game/race/race_hud.h"
#include "game/race/race_run.h"
#include "game/race/race_setup.h"
#include "game/race/race_start.h"
#include "game/race/replay_file.h"
#include "game/session/game_settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv {

inline constexpr const char* kNoCarsAndCourses = "This disc's cars and courses are not read yet.";
// Saved replays and recorded races on the host are refused above this size.
inline constexpr std::uint64_t kMaxHostReplayBytes = 256ull << 20;

class RaceScreen final : public Screen {
public:
    // `start` null for a scripted race; `own_menus` makes its menus when the scripted race's
    // sequence has a quick menu (none: it races without menus).
    RaceScreen(App& app, const RaceStart* start, OwnMenusFactory own_menus = {});
    ~RaceScreen() override;
    RaceScreen(const RaceScreen&) = delete;
    RaceScreen& operator=(const RaceScreen&) = delete;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    bool follows_aspect() const override { return race_ != nullptr; }
    bool touch_top_row() const override { return race_ != nullptr; }
    bool view_fills_narrow() const override { return race_ != nullptr && !menus_run_; }
    bool presence(App& app, net::PresenceText& text) override;
    torv::TouchLayout touch_layout() const override;
    bool touch_fades() const override;
    bool back_is_start() const override { return playing(); }

    // Whether the race is driven live.
    bool playing() const { return false; }
    // Makes the race of the setup.
    void start(App& app);
    // Finishes the menus and pops the screen at its next update.
    void leave_to_menus(App& app);
    // The end-of-race report.
    void report(App& app);

    const Setup& setup() const { return setup_; }
    const Race* race() const { return race_.get(); }
    const std::vector<db::CarEntry>& car_rows() const { return car_rows_; }
    const std::vector<db::CourseEntry>& course_rows() const { return course_rows_; }
    std::size_t car_row() const { return car_row_; }
    std::size_t course_row() const { return course_row_; }
    RaceMenus* menus() const { return menus_.get(); }
    bool owns_menus() const { return own_menus_; }
    bool recorded_loaded() const { return recorded_loaded_; }
    bool leaving() const { return leaving_; }
    const std::string& sequence() const { return sequence_; }
    const menu::GameSettings& settings() const { return settings_; }
    const input::WheelSettings& wheel() const { return wheel_; }

    // The page hook's marks of a course map, drawn on the race HUD when it is ready.
    void draw_page_map(const std::vector<MapMark>& marks, const MapRect& rect, float scale, float opacity);

private:
    void from_start(App& app, const RaceStart& start);
    void take_online_race(const RaceStart& start);
    void fill_picker(App& app);
    void make_own_menus(App& app, const OwnMenusFactory& factory);
    void read_grid(App& app);
    void read_replay(App& app);

    App& app_;
    Setup setup_;
    std::unique_ptr<RaceHud> hud_;
    input::RaceFeedback feedback_;
    std::unique_ptr<Race> race_;
    bool from_menus_ = false;
    bool attract_ = false;
    bool recorded_loaded_ = false;
    std::optional<race::ReplayFile> saved_replay_;
    menu::GameSettings settings_;
    input::WheelSettings wheel_;
    std::vector<db::CarEntry> car_rows_;
    std::vector<db::CourseEntry> course_rows_;
    std::size_t car_row_ = 0;
    std::size_t course_row_ = 0;
    std::shared_ptr<RaceMenus> menus_;
    bool own_menus_ = false;
    std::string sequence_;
    bool menus_run_ = false;
    bool leaving_ = false;
    bool left_ = false;
};

} // namespace kelv
