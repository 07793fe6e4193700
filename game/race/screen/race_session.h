#pragma once

// The race screen inside the race library: the screen object the two make_race_screen
// factories build, shared by its files and by tests. Not for other libraries.
//
// Construction logs and goes on without the part that failed: WARN "Drive: the disc has no
// reversed layout crs/%s: the course is driven forward", "Drive: the race's menus: %s",
// "Drive: the saved replay: %s" (also "cannot open " and the path, and a host file above
// kMaxHostReplayBytes), "Drive: the recorded race: %s", "Drive: the event's laps: %s" (also
// an event label the disc has no row for), "Drive: the LAN race's row: %s" (also a disc
// without kOnlineEvent), "Drive: the test's cars: %s", "Drive: the photo drive's start: %s";
// it throws torv::FormatError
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
#include "game/race/hud/forelap_hud.h"
#include "game/race/scenery/license_trophy.h"
#include "game/net/net_race.h"
#include "game/net/online_race_ui.h"
#include "game/race/photo/film.h"
#include "game/race/flow/race_frame.h"
#include "game/race/flow/race_grid.h"
#include "game/race/hud/race_hud.h"
#include "game/race/screen/pit_menu.h"
#include "game/race/screen/race_monitor.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/results_view.h"
#include "game/race/flow/race_setup.h"
#include "game/race/flow/race_start.h"
#include "game/race/flow/replay_file.h"
#include "game/app/row_pointer.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::audio {
class RaceSound;
}

namespace kelv {

// Photo pause.
class RacePhotoPause;
// In-race photo hosting: the film a photo is developed from.
namespace photo::film {
struct Film;
}

inline constexpr const char* kNoCarsAndCourses = "This disc's cars and courses are not read yet.";
// The event row an online race takes its rules from.
inline constexpr std::string_view kOnlineEvent = "sample_entry_1";
// Saved replays and recorded races on the host are refused above this size.
inline constexpr std::uint64_t kMaxHostReplayBytes = 256ull << 20;

// The wheel's feedback power (clamped to 0..2) and power assist of a port into the choice.
void wheel_power(const input::PortConfig& port, PlayerChoice& choice);

class RaceScreen final : public Screen {
public:
    // `start` null for a scripted race; `own_menus` makes its menus when the scripted race's
    // sequence has a quick menu (none: it races without menus). Every race the screen makes
    // gets `hooks` (tests: the routines a fixture's Forelap program is recognised by).
    RaceScreen(App& app, const RaceStart* start, OwnMenusFactory own_menus = {}, WorldHooks hooks = {});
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
    // Player 1's force feedback, for tests.
    const input::RaceFeedback& feedback() const { return feedback_; }
    int bvex_speed() const { return bvex_speed_; }
    double blink_clock() const { return blink_clock_; }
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
    // The controller ports the race reads player 1's pad and force feedback through.
    const std::array<input::PortConfig, 2>& ports() const { return ports_; }

    // The race start's side: the note of the last start that failed (empty when none), the
    // mode word and number of the menus' sequence (menus needed), the licence test's title
    // ("License" without menus), the driving choices of the coming run (`initial` only while
    // the screen is made), the Forelap test value and the test's medal times.
    const std::string& start_note() const { return start_note_; }
    std::pair<std::string, std::int32_t> race_mode() const;
    std::string license_title() const;
    PlayerChoice player_choice(bool initial) const;
    // Hands the race's player car the later choice (`player_choice(false)`); a change asks a restart.
    void apply_player_choice(Race& race) const;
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
    // ---- Results (race_results_screen.cpp) ----
    // Hands the finished run's result to the menus and writes the quick work, once per run.
    void report_result();
    // The run's medal level: 0 gold, 1 silver, 2 bronze, 3 none.
    int prize_level() const;
    // The target time in ms of kind 0 gold, 1 silver, 2 bronze (others clamp to them).
    std::int64_t test_time(int kind) const;
    // The code of the current championship race (empty without menus).
    std::string championship_race() const;
    bool result_reported() const { return result_reported_; }
    // The end-of-race log of `report`: the menus' failed notes, the race sound's counts and
    // levels, and the frame timing.
    void log_report();
    // Per-frame times in ms: the work of each frame and the interval between frames.
    std::vector<float> work_ms;
    std::vector<float> frame_ms;
    // What leaving to the menus writes back: the play list, the picture settings, the
    // sequence and project; then the menus finish (once) and the report is logged.
    void hand_back_to_menus(App& app);
    // Ends the run after its results: back to the menus or the next step of the sequence;
    // without menus the screen leaves (the report, then the pop).
    void finish_run(App& app);
    // Books a finished run: a pending Free Qualify sets the grid and starts the race again;
    // otherwise the report is made and the quick menu is asked for (`quick_asked`).
    void run_over();
    // Starts a Free Qualify run (no lap limit, no start) before the race.
    void free_qualify(App& app);
    // The setup's race values kept while a Free Qualify runs.
    std::int32_t kept_laps = 0;
    race::StartType kept_start_type = race::StartType::kStandingTimed;
    std::int32_t kept_countdown = 0;
    bool kept_start_given = false;
    // The quick menu last asked for after a run: its replay value and fill flag.
    std::optional<std::pair<int, bool>> quick_asked;
    // The results movies and their hosts (race_results_menus.cpp). Opens the results of the
    // finished run: the licence movie for a licence sequence when it is loaded, else the
    // ordinary one; none without a movie.
    void open_results(App& app);
    // The hosts' answers to a movie call (names compared in upper case); 0 when no rule
    // answers.
    race::StrobePlayer::Value results_call(const std::string& name, const std::vector<race::StrobePlayer::Value>& args);
    race::StrobePlayer::Value license_results_call(const std::string& name,
                                                   const std::vector<race::StrobePlayer::Value>& args);
    // A method of the licence test's script unit with an integer; -1 without menus or an
    // answer.
    std::int32_t license_call(const char* method, int value);
    // The licence results page is up.
    bool license_page() const;
    // Starts the next licence test or championship race on this screen; false when there is
    // none.
    bool next_race(App& app);
    // The standing order of the result board's rows before this race (`after`: with this
    // race's points).
    std::vector<std::uint64_t> standing_order(bool after);
    bool results_opened() const { return results_opened_; }
    // The frame of the results once the player has finished (keys to the movie, its end, the
    // licence retry); true when the frame ends here.
    bool results_frame(App& app, const torv::MenuInput& input, double dt);
    // The results layer of the race frame: the results movie with its externals, or the
    // plain table without a results player or HUD.
    void draw_results(App& app, torv::Ui& ui);
    // The race monitor layer: the monitor movie over black with its sector bars and chips.
    void draw_monitor(App& app, torv::Ui& ui);
    using ResultIcon = ResultsView::ResultIcon;
    // The results movie's externals: the screen external's place, the trophy's calls and the
    // car icons of the frame (`result_icons`).
    void take_result_externals(const std::vector<RaceHud::MovieExternal>& externals);
    // The licence trophy at a movie external: read, built and uploaded when the trophy kind
    // changes (a failure logs "Trophy: %s" and is not tried again for that kind), drawn
    // through the race world and stepped by the frame clock.
    void draw_trophy(App& app, torv::Ui& ui, const RaceHud::MovieExternal& place);
    // The frame's `result_icons` through the race world, on the HUD's canvas.
    void draw_result_icons(torv::Ui& ui);
    // The monitor map's letters: one a car of the shown moment at its x and z, 'A' plus its
    // entry's letter number (the grid slot, else the index) within 0..25, 'A' past the entries.
    static std::vector<RaceHud::Letter> map_letters(const Race& race);
    // The licence result scene's frame step: the staff scene shows the verdict once the
    // player has finished a licence test that failed no rule.
    void license_result_step();
    // The results movies, licence pages and trophy of the finished run.
    ResultsView results_view;
    // ---- end of the results block ----

    // ---- Quick menu over the race (race_quick_menu.cpp) ----
    // The frame of the menus over the standing race (while `menus_run` and a race).
    void quick_frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt);
    // Stands the race, writes the race's values into the quick work and starts the quick
    // menu's project; false when the start threw (noted "stopped: ", the menus finished).
    bool enter_quick(std::int32_t can_replay, bool fill, bool guide);
    // The pending Quick Tune of the quick work, applied once to the player's car.
    void apply_quick_tune();
    // A new run of the race; `bvex`: the computer drives the player's car.
    void start_run(bool bvex, bool demonstration);
    // The game state's B-Vex experience record with its 8 parameter bytes, and the garage car's
    // condition when it changed (which marks the race for a restart), into the race.
    void take_state_records(Race& race);
    // The guide pages' upkeep and end, through the menus.
    void hide_guide_buttons();
    bool end_guide();
    // Carries out a quick-menu command word.
    void quick_command(App& app, const std::string& command);
    // Tests give the screen its menus and sequence directly.
    void use_menus(std::shared_ptr<RaceMenus> menus, std::string sequence) {
        menus_ = std::move(menus);
        sequence_ = std::move(sequence);
    }
    Setup& edit_setup() { return setup_; }
    bool menus_run() const { return menus_run_; }
    bool menus_return() const { return menus_return_; }
    bool guide_shown() const { return guide_shown_; }
    bool guide_ended() const { return guide_ended_; }
    bool demonstration() const { return demonstration_; }
    std::int32_t can_replay() const { return quick_page; }
    // Set by the quick menu's ghost and logger commands: what the finished project answers.
    bool ghost_pending = false;
    bool logger_open = false;
    std::int32_t logger_slot = -1;
    std::int32_t logger_can = 0;
    bool logger_track_a = false;
    // The last `can_replay` of `enter_quick`, which "COMMAND_CONTINUE" and "COMMAND_DEMONSTRATION"
    // reopen the quick menu with.
    std::int32_t quick_page = 0;
    // ---- end of the quick menu block ----

    // ---- Replay saves and the data logger (race_replay_save.cpp) ----
    // Writes the replay file (its steps, or the race's frames when it has none) into
    // save_dir() + "/replays" under `path`, a bare file name (empty: the course and the
    // local time, "-2", "-3" ... added while that name exists). Logs "Drive: the replay saved
    // to %s (%zu bytes)", or "Drive: cannot write %s" for a bad name, a folder that cannot be
    // made or a failed write; true only after a complete write.
    bool write_replay(App& app, const race::ReplayFile& file, const std::string& path);
    // The race's replay file written at once.
    void save_replay(App& app);
    // Hands the menus' game state the replay the save page offers (a best-lap replay with
    // `best_lap`), replacing the earlier one.
    void pend_replay(App& app, bool best_lap);
    // Gives the menus' game state the data logger's source and starts "logger"; false when
    // the start threw (noted "stopped: ", the menus finished).
    bool open_logger();
    // Drops the game state's callbacks that refer to this screen (the destructor's).
    void drop_race_callbacks();
    // The thumbnail of a pending replay (64 x 64 pixels), empty until the drawing takes it.
    std::vector<std::uint32_t> replay_shot;
    // The replay file written last.
    std::string replay_path;
    // ---- end of the replay saves block ----

    // ---- Pit stop menu (race_pit_menu.cpp) ----
    using PitChoice = race::PitChoice;
    // One frame of the pit stop menu; true while it is active.
    bool update_pit_menu(App& app, const torv::MenuInput& input, double dt);
    // Ends the menu: posts the pit request and, when offered, switches the driving mode.
    void end_pit_menu();
    std::shared_ptr<const race::StrobeMovie> pit_movie;
    bool pit_movie_read = false;
    std::unique_ptr<race::StrobePlayer> pit_player;
    PitChoice pit_choice;
    bool pit_menu_active = false;
    bool pit_car_waiting = false;
    // ---- end of the pit stop menu block ----

    // ---- Race monitor (race_monitor_screen.cpp) ----
    // Loads "menu/common/racemonitor.strb" once; whether the movie is loaded.
    bool load_monitor_movie(App& app);
    // Drops the monitor when it is up, else shows it; true when it is now up.
    bool toggle_monitor(App& app);
    void fill_monitor();
    void fill_pace(race::StrobePlayer& player);
    // One frame of the small pace panel: 0 when it ran or was dropped, else dt.
    double update_panel(App& app, double dt);
    std::shared_ptr<const race::StrobeMovie> monitor_movie;
    bool monitor_movie_read = false;
    std::unique_ptr<race::StrobePlayer> monitor_player;
    std::unique_ptr<race::StrobePlayer> panel_player;
    race::MonitorLists monitor_lists;
    // The values of the last fill.
    race::MonitorFrame monitor_values;
    // ---- end of the race monitor block ----

    // Photo pause (race_photo_frame.cpp): the frame's photo situation, true when it took the
    // frame (a photo pause exists). Tests hand the screen a pause directly.
    bool photo_frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt);
    void take_photo(std::shared_ptr<RacePhotoPause> photo) { photo_ = std::move(photo); }
    const RacePhotoPause* photo() const { return photo_.get(); }
    bool photo_saving() const { return photo_saving_; }
    // ---- In-race photo hosting (race_photo_frame.cpp) ----
    // Opens the photo pause on the moment shown; "disable" or the pit notice instead where a
    // photo may not be taken.
    void open_photo(App& app);
    // Rebuilds the race moment of a film and opens the photo pause on it.
    void open_develop(App& app, const photo::film::Film& film);
    // ---- end of the in-race photo hosting block ----

    // ---- Watched replays, demonstrations and the frame's settings (race_watch_frame.cpp) ----
    // The frame's "cameras" settings and the race's per-frame values (HUD notice clock, replay
    // effect settings, replay view mode).
    void frame_settings(App& app, double dt);
    // The replay and demonstration controls, the attract stop and the demonstration's end;
    // true when the frame ends here.
    bool watch_frame(App& app, const torv::MenuInput& input);
    // The end of a watched replay (attract button, Start, the replay over); true when the
    // frame ends here.
    bool watched_replay_end(App& app, const torv::MenuInput& input);
    // The film of a "photo_develop" session, decoded from the menus' game state.
    std::optional<photo::film::Film> film;
    // Takes the menus' film into `film` (emptied in the game state) and the setup races its
    // course and cars; WARN "Photo: the film does not read" for one that does not decode or
    // holds no car.
    void read_film();
    bool replay_paused() const { return replay_paused_; }
    bool attract() const { return attract_; }
    // Tests mark a demonstration as an attract run without a start.
    void set_attract(bool attract) { attract_ = attract; }
    bool start_exit() const { return start_exit_; }
    // ---- end of the watched replays block ----

    // ---- Drawing the race screen (race_screen_draw.cpp) ----
    // The picker before a race; then the race view, the HUD or the driving readout, the pause
    // screen and the song caption, and the frame's times.
    void draw_picker(torv::Ui& ui);
    void draw_readout(torv::Ui& ui);
    void draw_plain_pause(torv::Ui& ui);
    // The HUD's record of this frame.
    HudState hud_state;
    // When the last frame ended (0: the next frame is not logged), and frames logged as slow.
    std::uint64_t last_frame_ns = 0;
    // Drawing over the race (race_screen_overlays.cpp): the Forelap HUD's extra record, the
    // licence-end view, the menus' pages with their fade cover, the HUD's screen fields, the
    // event line's car icon and the online overlays.
    ForelapHud::Extra forelap_extra() const;
    void draw_license_end(torv::Ui& ui);
    void draw_menus_over(torv::Ui& ui);
    void draw_menu_pages(torv::Ui& ui);
    void fill_screen_hud_fields(App& app);
    void draw_event_icon(torv::Ui& ui);
    void draw_online(torv::Ui& ui);
    // The world cars' places handed to the online overlays, kept between frames.
    std::vector<int> online_places;
    // Tests give the screen its HUDs and its test rule directly.
    void take_forelap_hud(std::unique_ptr<ForelapHud> hud) { forelap_hud_ = std::move(hud); }
    void take_hud(std::unique_ptr<RaceHud> hud) { hud_ = std::move(hud); }
    void set_test_rule(std::int32_t rule) { test_rule_ = rule; }
    void set_menus_run(bool run) { menus_run_ = run; }
    // ---- end of the drawing block ----

private:
    void from_start(App& app, const RaceStart& start);
    void take_online_race(const RaceStart& start);
    // The laps of the event `label` (1 to 99) into the setup; false when it gives none.
    bool event_laps(const RaceData& data, const std::string& label);
    // The online race's event row into the setup.
    void online_event_row(const RaceData& data);
    // A Forelap licence test's car count from its event (more than one); false when none.
    bool forelap_license_cars(const RaceData& data);
    // A "photo_drive" run's moving start from the event of that name, when its row gives one.
    void photo_drive_start(const RaceData& data);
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
    WorldHooks world_hooks_;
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
    // A photo drive's run is being replayed before its quick menu.
    bool drive_replay_started_ = false;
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
    // Quick menu over the race.
    bool menus_return_ = false;
    bool guide_shown_ = false;
    bool guide_ended_ = false;
    bool quick_guide_hook_ = false;
    bool quick_defaults_written_ = false;
    std::string replay_shot_;
    // Photo pause (last, so that it goes before the HUD and the race it draws).
    std::shared_ptr<RacePhotoPause> photo_;
};

} // namespace kelv
