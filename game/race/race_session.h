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

#include "engine/base/frame_pacer.h"
#include "engine/ui/menu_input.h"
#include "engine/audio/song_skip_hold.h"
#include "game/app/screen.h"
#include "game/db/spec_db.h"
#include "game/input/port_config.h"
#include "game/input/race_feedback.h"
#include "game/input/race_input.h"
#include "game/race/forelap_hud.h"
#include "game/net/net_race.h"
#include "game/net/online_race_ui.h"
#include "game/race/race_frame.h"
#include "game/race/race_hud.h"
#include "game/race/race_run.h"
#include "game/race/race_setup.h"
#include "game/race/race_start.h"
#include "game/race/replay_file.h"
#include "game/screens/row_pointer.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::audio {
class RaceSound;
}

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
    bool playing() const;
    // The player's results are up.
    bool results_shown() const;
    // The in-race photo pause may open here.
    bool photo_pause_here() const;
    // Leaving the online race was asked this frame.
    bool leave_online_asked(const torv::MenuInput& input) const;

    // One frame with the given menu input and pad (update passes the App's).
    void frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt);
    // This frame's race steps, force feedback and drawing fraction.
    void run_steps(App& app, double dt);
    // Reads player 1's race input into the controls; answers the bits that became set (the
    // button word low, the second word high).
    std::uint64_t read_controls(const torv::InputManager* manager, bool menu_took);

    // The pause menu.
    void open_pause(App& app);
    void update_pause(App& app, const torv::MenuInput& input, double dt);
    void close_pause(std::string choice);
    // The online race, attached by the race start.
    void attach_online(std::unique_ptr<net::NetRace> race) { online_ = std::move(race); }

    // Read-outs of the frame.
    bool paused() const { return paused_; }
    const std::string& pause_choice() const { return pause_choice_; }
    const race::StrobePlayer* pause_player() const { return pause_player_.get(); }
    bool online_waiting() const { return online_waiting_; }
    bool online_leave_asked() const { return online_leave_asked_; }
    int picker_column() const { return picker_column_; }
    double step_time() const { return step_time_; }
    void set_step_time(double t) { step_time_ = t; }
    // Fixed steps run since the screen was made.
    std::uint64_t fixed_steps() const { return fixed_steps_; }
    float step_fraction() const { return step_fraction_; }
    const torv::race::FramePacer& pacer() const { return pacer_; }
    const input::RaceInput& controls() const { return controls_; }
    bool look_back() const { return look_back_; }
    float look_yaw() const { return look_yaw_; }
    // Hands the screen a race run (the race start's; tests give one directly).
    void take_race(std::unique_ptr<Race> race) { race_ = std::move(race); }
    int bvex_speed() const { return bvex_speed_; }
    // Pops asked of the App by this screen.
    int pops() const { return pops_; }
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

    // The race start's side: the note of the last start that failed (empty when none), the
    // mode word and number of the menus' sequence (menus needed), the licence test's title
    // ("License" without menus), the driving choices of the coming run (`initial` only while
    // the screen is made), the Forelap test value and the test's medal times.
    const std::string& start_note() const { return start_note_; }
    std::pair<std::string, std::int32_t> race_mode() const;
    std::string license_title() const;
    PlayerChoice player_choice(bool initial) const;
    std::int32_t test_rule() const { return test_rule_; }
    const std::array<std::int64_t, 3>& test_times() const { return test_times_; }
    const ForelapHud* forelap_hud() const { return forelap_hud_.get(); }
    const RaceHud* hud() const { return hud_.get(); }
    bool bvex_run() const { return bvex_run_; }

    // The page hook's marks of a course map, drawn on the race HUD when it is ready.
    void draw_page_map(const std::vector<MapMark>& marks, const MapRect& rect, float scale, float opacity);

    // ---- Race music controls (race_screen_music.cpp) ----
    // One driving frame of the song controls (both players' pad actions, the touch buttons);
    // a song change sets `caption_clock`, which then counts down by dt.
    void song_controls(App& app, double dt);
    // The pause menu's frame of the songs: R1 and L1 pressed and held this frame drive the
    // second hold, only while song titles are shown.
    void pause_song_controls(App& app, std::uint16_t pressed, std::uint16_t held, double dt);
    // Fills `song_texts` for the playing song (watched replays).
    void music_caption(App& app);
    // The song panel: the pause's with its prompts, or the driving one after a change.
    void draw_song(App& app, torv::Ui& ui, bool paused);
    // The race world's sound, null without a race or sound.
    audio::RaceSound* race_sound() const;
    // The driving screen's hold and the pause menu's.
    std::array<torv::race::SongSkipHold, 2> song_holds{};
    // Seconds the song panel still shows.
    double caption_clock = 0;
    // The song's name and its two info texts.
    std::array<std::string, 3> song_texts;
    // ---- end of the race music block ----

    // ---- Drawing the race screen (race_screen_draw.cpp) ----
    // The picker before a race; then the race view, the HUD or the driving readout, the pause
    // screen and the song caption, and the frame's times.
    void draw_picker(torv::Ui& ui);
    void draw_readout(torv::Ui& ui);
    void draw_plain_pause(torv::Ui& ui);
    // The HUD's record of this frame.
    HudState hud_state;
    // Per logged frame: the race's work and the whole frame, in ms.
    std::vector<double> work_ms;
    std::vector<double> frame_ms;
    // When the last frame ended (0: the next frame is not logged), and frames logged as slow.
    std::uint64_t last_frame_ns = 0;
    std::size_t hitches_logged = 0;
    // ---- end of the drawing block ----

private:
    void from_start(App& app, const RaceStart& start);
    void take_online_race(const RaceStart& start);
    void fill_picker(App& app);
    void make_own_menus(App& app, const OwnMenusFactory& factory);
    void read_grid(App& app);
    void read_replay(App& app);
    race::RaceFacts race_facts() const;
    void picker_frame(App& app, const torv::MenuInput& input);
    void pause_exit(App& app);
    void pause_retry(App& app);
    void pop(App& app);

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
    std::array<input::PortConfig, 2> ports_{};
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

    // The race start's side.
    std::string start_note_;
    std::int32_t test_rule_ = 0;
    std::array<std::int64_t, 3> test_times_{-1, -1, -1};
    std::unique_ptr<ForelapHud> forelap_hud_;
    bool bvex_run_ = false;
    mutable std::array<input::PortConfig, 2> controllers_{};
    // The frame.
    std::unique_ptr<net::NetRace> online_;
    net::OnlineRaceUi online_ui_;
    bool online_waiting_ = false;
    bool online_leave_asked_ = false;
    int picker_column_ = 0;
    RowPointer picker_pointer_;
    bool paused_ = false;
    bool look_back_ = false;
    float look_yaw_ = 0;
    bool replay_paused_ = false;
    bool demonstration_ = false;
    bool photo_saving_ = false;
    std::shared_ptr<const race::StrobeMovie> pause_movie_;
    bool pause_movie_read_ = false;
    std::unique_ptr<race::StrobePlayer> pause_player_;
    std::string pause_choice_;
    bool exit_asked_ = false;
    bool retry_asked_ = false;
    int bvex_speed_ = 1;
    bool monitor_shown_ = true;
    bool bvex_speed_held_ = false;
    double blink_clock_ = 0;
    bool start_exit_ = false;
    bool results_opened_ = false;
    bool result_reported_ = false;
    input::RaceInput controls_;
    race::ControlEdges edges_;
    std::string controller_name_;
    double step_time_ = 0;
    torv::race::FramePacer pacer_;
    std::uint64_t steps_ns_ = 0;
    std::uint64_t opened_ns_ = 0;
    std::uint64_t since_opened_ns_ = 0;
    std::uint64_t fixed_steps_ = 0;
    float step_fraction_ = 0;
    int pops_ = 0;
};

} // namespace kelv
