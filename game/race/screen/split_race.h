#pragma once

// The two-player split-screen battle inside the race library: its settings (SplitSetup), the
// race of two player cars over one race world (SplitRace with its two halves) and the screen
// that runs it (SplitScreen). Only make_split_screen is public; tests include this header.
//
// Building the race throws the race world's errors and torv::FormatError "There is no course
// file crs/<course>." for a course or car label that is not one path component. It logs and
// goes on without the course sections that do not read (split_race_data.h), and with WARN
// "Split: the program: %s" without the program tables (then no tyres are fitted). The screen
// logs WARN "Split: %s" for a race that could not be built and "Split: the disc has no
// reversed layout crs/%s: the course is driven forward"; INFO "Split: player %zu finishes, place %d, %.3f s",
// "Split: a player's controller is gone: paused" and, every KELV_RUN_LOG steps, kSplitRunLog.
//
// Bad input: KELV_RACE numbers saturate; race rows of any length are read within bounds;
// at most kMaxSplitFrames steps are recorded.
//
// Threads: the main thread only.

#include "engine/base/frame_pacer.h"
#include "engine/ui/menu_input.h"
#include "game/app/screen.h"
#include "game/input/port_config.h"
#include "game/input/race_feedback.h"
#include "game/input/race_input.h"
#include "game/race/flow/camera_motion.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/race_start.h"
#include "game/race/flow/replay_script.h"
#include "game/race/flow/result_board.h"
#include "game/race/flow/split_race_data.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/split_rules.h"
#include "game/race/flow/start_camera.h"
#include "game/race/hud/race_hud.h"
#include "game/race/movie/strobe_player.h"
#include "game/race/world/race_world.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

inline constexpr const char* kSplitRunLog = "Split: step %d car %zu: d %.3f at %.4f km/h gear %d lap %d place %d";
inline constexpr const char* kSplitNo3d = "3D drawing is not available on this system.";
inline constexpr std::size_t kMaxSplitFrames = 36000;
// The fixed step, 1/60 as a 32-bit float.
inline constexpr float kSplitStep = 1.0f / 60.0f;

struct SplitSetup {
    std::string course = "tsukuba";
    std::string event = "sample_entry_1";
    std::array<std::string, 2> car{};
    std::array<std::int32_t, 2> paint{};
    std::array<std::int32_t, 2> tire_choice{-1, -1};
    std::array<RaceWorld::PlayerChoice, 2> choice{};
    std::array<std::int32_t, 2> view{};
    std::array<bool, 2> autodrive{};
    std::int32_t laps = 2;
    std::int32_t tire_damage = 0;
    std::int32_t handicap = 0;
    std::int32_t boost = 1;
    bool wide = false;
    bool split = true;
    bool hud = true;
    std::int32_t skip = 0;
    std::int32_t replay = 0;
    menu::OptionMap options;
    std::shared_ptr<audio::RacePlaylist> playlist;
};

// KELV_RACE's items applied to a setup (players= and unknown keys are ignored).
void apply_split_text(SplitSetup& setup, std::string_view text);
// A view kind from an option text: "BONNET" 6, "OVERLOOK" 1, anything else 0.
std::int32_t view_of_word(std::string_view word);
// The option text of a view kind: 1 "OVERLOOK", 6 "BONNET", any other "SUBJECTIVE".
const char* word_of_view(std::int32_t view);
// The view button's next kind: 0 to 1, 1 to 6, 6 to 0, any other to 1.
std::int32_t next_split_view(std::int32_t view);
// The leading sign and digits of a text as a number, saturated to 32 bits (0 without digits).
std::int32_t leading_number(std::string_view text);
// Whether a watched player's controller is gone: a remembered device name that is not empty
// and differs from the current one (`now` is none for a player not watched; player 2 is not
// compared once player 1 was lost). The current names become the remembered ones.
bool controllers_lost(std::array<std::string, 2>& remembered, const std::array<std::optional<std::string>, 2>& now);
class SplitRace {
public:
    struct Half {
        std::int32_t view = 0;
        bool look_back = false;
        race::DriveCamera drive_camera;
        // The start camera over the countdown (and a replay's start), the replay's camera with
        // its pose and whether it has a shot, and whether that shot cut in the last step.
        race::StartCamera start_camera;
        race::ReplayCamera replay_camera;
        race::ViewPose replay_pose;
        bool shot = false;
        bool cut = false;
        // The cameras as they were before the last step, for drawing between steps.
        race::DriveCamera drive_camera_before;
        race::StartCamera start_camera_before;
        race::ViewPose replay_pose_before;
        bool shot_before = false;
        std::int32_t last_gear = 1;
        float gear_flash = 0;
        float g = 0;
        race::CarState::V3 velocity_before{};
        // Time display: timer in steps (-1 idle), lap shown (0 a sector time), sector, ms.
        std::int32_t time_timer = -1;
        std::int32_t time_lap = 0;
        std::int32_t time_sector = 0;
        std::int64_t time_ms = 0;
        // Gap display: timer (-1 idle), laps behind, gap in ms (negative when ahead).
        std::int32_t gap_timer = -1;
        std::int32_t gap_laps = 0;
        std::int64_t gap_ms = 0;
        std::int32_t finish_timer = -1;
        float last_distance = -1;
        std::int32_t last_laps = 0;

        // The start of a run, keeping the view.
        void reset();
        // The cameras' copies before a step.
        void keep_cameras();
    };

    // Builds the world from the services and the setup, begins the run and runs the setup's
    // skipped and replay steps. Throws what the world throws.
    SplitRace(const RaceWorld::Sources& sources, const SplitSetup& setup, WorldHooks hooks = {});

    void begin_run();
    void step(std::span<const input::RaceInput, 2> inputs, bool computer);
    void start_replay();
    // Begins a half's start camera on the course's first start place: the replay's start shots
    // over the recorded start, else the start's shots over the countdown left.
    void begin_start_camera(std::size_t half, bool replay);
    // The drive camera's pose of a half over the shown states.
    race::ViewPose pose_of(std::size_t half, std::span<const race::CarState> states) const;
    // The pose a half is drawn from; with `blend` between the last two steps (the race's
    // blend factor) unless the view was cut in the last step.
    race::ViewPose half_pose(std::size_t half, bool blend) const;
    // The states shown now: the replay frame or the simulation's.
    std::span<const race::CarState> shown_states() const;
    void hear(std::span<const race::CarState> states, bool live);

    // A car is done racing: it has finished (or does not exist).
    bool finished(std::size_t car) const;
    bool either_finished() const { return finished(0) || finished(1); }

    // A step's time displays, arrivals and gaps of both cars at `distances` after the flow's
    // step, with the checkpoint distances `points` (the finish line is the point after them).
    static void arrivals(const race::RaceFlow& flow, std::span<const float> distances, std::span<const float> points,
                         std::array<Half, 2>& halves, race::ArrivalBoard& board);
    // A car's time for the arrival board: its finishing time once finished, else the flow's
    // clock less the reference car's start time.
    static std::int64_t race_time(const race::RaceFlow& flow, std::size_t car);
    // The finish sound of a step: finishers this step, and not the last one alone.
    static bool finish_sound_due(std::size_t finishers_now, bool all_finished);

    SplitSetup setup;
    std::unique_ptr<RaceWorld> world;
    race::RaceFlow flow;
    race::ResultBoard results;
    race::ArrivalBoard arrival_board;
    race::SplitSections sections;
    std::array<race::CarInput, 2> inputs{};
    std::array<std::array<std::uint8_t, 32>, 2> pad_bytes{};
    std::vector<race::CarState> states_before;
    std::vector<std::vector<race::CarState>> frames;
    std::string lap_word = "Lap";
    std::string laps_word = "Laps";
    race::StartType start_kind = race::StartType::kStanding;
    std::int32_t start_value = 0;
    std::int32_t step_count = 0;
    float blend = 0;
    bool has_run = false;
    bool replay = false;
    bool replay_ended = false;
    std::size_t replay_index = 0;
    std::array<Half, 2> halves{};
    // The finish sound was due in the last step.
    bool finish_sound = false;

private:
    race::ViewPose pose_for(const Half& cameras, std::size_t half, std::span<const race::CarState> states) const;
    void step_cameras(std::size_t half, const race::CarState& state);
    void set_crossings();
    void step_half(std::size_t half, const race::CarState& state);
};

class SplitScreen final : public Screen {
public:
    SplitScreen(App& app, const RaceStart* start);
    ~SplitScreen() override;
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;

    void update(App& app, double seconds) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    bool follows_aspect() const override { return race_ != nullptr; }
    bool view_fills_narrow() const override { return race_ != nullptr; }

    RaceWorld::PlayerChoice player_choice(std::size_t player);
    void leave(App& app);
    void run_over(App& app);
    bool lost_device(App& app);
    void open_pause(App& app);
    void open_results(App& app);

    // The in-race menus: the first of the paths that reads as a movie ("STRB" and at least
    // 192 bytes), parsed; none when no path gives one. A read or parse error logs WARN
    // "Split: %s: %s" with the path and goes on with the next path.
    static std::shared_ptr<const race::StrobeMovie> load_movie(App& app, const std::vector<std::string>& paths);
    // The movies' calls to their host, by name in any letter case.
    race::StrobePlayer::Value pause_call(const std::string& name, const std::vector<race::StrobePlayer::Value>& args);
    race::StrobePlayer::Value result_call(const std::string& name, const std::vector<race::StrobePlayer::Value>& args);
    // The car icons of the result menu's places "_EXT_CARICON<n>" (row n - 1's car).
    std::vector<RaceWorld::Icon> result_icons(const std::vector<RaceHud::MovieExternal>& places) const;

    // Read-outs for tests.
    const SplitSetup& setup() const { return setup_; }
    SplitRace* race() const { return race_.get(); }
    const std::string& error() const { return error_; }
    bool paused() const { return paused_; }
    bool left() const { return left_; }
    bool results_opened() const { return results_opened_; }
    bool switched_keyboard() const { return switched_keyboard_; }
    race::StrobePlayer* pause_player() const { return pause_player_.get(); }
    race::StrobePlayer* result_player() const { return result_player_.get(); }
    const std::string& pause_choice() const { return pause_choice_; }
    bool result_exit_requested() const { return result_exit_; }
    RaceHud* hud() const { return hud_.get(); }
    const std::array<HudState, 2>& hud_states() const { return hud_states_; }
    double accumulator() const { return accumulator_; }
    void set_accumulator(double seconds) { accumulator_ = seconds; }
    const std::array<input::RaceInput, 2>& inputs() const { return inputs_; }
    // Tests hand the screen the players' input and the menu input instead of the App's, and
    // a race built without a GPU.
    std::optional<std::array<input::RaceInput, 2>> given_inputs;
    std::optional<torv::MenuInput> given_menu;
    void take_race(std::unique_ptr<SplitRace> race) { race_ = std::move(race); }
    void use_menus(std::shared_ptr<RaceMenus> menus) { menus_ = std::move(menus); }

private:
    bool player_done(std::size_t player) const;
    bool both_done() const { return player_done(0) && player_done(1); }
    void stop_feedback(App& app);
    void read_inputs(App& app);
    void run_steps(App& app, double seconds);
    // The menu input of a frame to a movie player: up and down always, left, right and the
    // pointer with `sideways`.
    void keys_to(App& app, race::StrobePlayer& player, const torv::MenuInput& menu, bool sideways);
    // A pending pause choice ends the pause.
    void take_pause_choice(App& app);
    // A player on a menu movie read (once) from `path`; none without the movie.
    std::unique_ptr<race::StrobePlayer> menu_player(App& app, const char* path, bool& read,
                                                    std::shared_ptr<const race::StrobeMovie>& movie,
                                                    race::StrobePlayer::Host host);
    void draw_results(torv::Ui& ui);
    void draw_pause(torv::Ui& ui);

    App& app_;
    SplitSetup setup_;
    std::shared_ptr<RaceMenus> menus_;
    menu::GameSettings settings_;
    std::unique_ptr<SplitRace> race_;
    std::string error_;
    std::array<input::PortConfig, 2> ports_{};
    input::WheelSettings wheel_;
    std::array<input::RaceInput, 2> inputs_{};
    std::array<std::array<std::uint32_t, 2>, 2> previous_words_{};
    std::array<input::RaceFeedback, 2> feedback_{};
    bool switched_keyboard_ = false;
    std::array<std::string, 2> device_names_{};
    std::string pause_choice_;
    std::unique_ptr<RaceHud> hud_;
    std::array<HudState, 2> hud_states_{};
    std::vector<race::CarState> drawn_states_;
    std::shared_ptr<const race::StrobeMovie> pause_movie_, result_movie_;
    bool pause_movie_read_ = false, result_movie_read_ = false;
    std::unique_ptr<race::StrobePlayer> pause_player_, result_player_;
    bool result_exit_ = false;
    torv::race::FramePacer pacer_;
    double accumulator_ = 0;
    bool paused_ = false;
    bool results_opened_ = false;
    bool left_ = false;
    bool popped_ = false;
};

} // namespace kelv
