#pragma once

// One race run: the race screen's copy of the setup, the race world it builds, every car's
// input of the step, the race flow with its result board, the start and drive cameras with
// the course's shot lists, and the records of the run. The race screen makes one from its
// setup and the database's car list and calls `step` once a fixed step of 1/60 s.
//
// Construction logs at WARN, and goes on without the list, "Replay cameras: %s", "Scenic
// shots: %s" or "Start shots: %s" for a shot section that does not parse; the world's own
// errors pass through. `step` logs at INFO: with KELV_RUN_LOG a whole number N of 1 or more,
// every N-th step one line a car, kRunLogFormat.
//
// Bad input: an empty car list gives every car the setup's car label; sections shorter than
// their magic are skipped; at most kMaxFrames steps of car states are kept.
//
// Threads: the main thread only.

#include "game/course/runway.h"
#include "game/db/spec_db.h"
#include "game/input/race_input.h"
#include "game/net/net_race.h"
#include "game/race/flow/camera_motion.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/dive_clock.h"
#include "game/race/flow/dive_director.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/forelap_cameras.h"
#include "game/race/flow/license_rules.h"
#include "game/race/screen/race_draw.h"
#include "game/race/screen/bvex_recorder.h"
#include "game/race/screen/demo_playback.h"
#include "game/race/screen/ghost_laps.h"
#include "game/race/screen/hud_facts.h"
#include "game/race/screen/license_run.h"
#include "game/race/screen/pad_recorder.h"
#include "game/race/screen/race_cameras.h"
#include "game/race/screen/race_drawing.h"
#include "game/race/screen/replay_director.h"
#include "game/race/screen/run_results.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/race_setup.h"
#include "game/race/world/race_world.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/replay_script.h"
#include "game/race/flow/replay_view.h"
#include "game/race/flow/result_board.h"
#include "game/race/flow/split_rules.h"
#include "game/race/flow/start_camera.h"
#include "game/race/flow/replay_file.h"
#include "game/session/game_state.h"
#include "game/sim/rules/pad_frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv {

class App;
class Disc;
class RaceHud;
struct HudState;

inline constexpr const char* kRunLogFormat = "Drive: run step %zu car %zu: d %.3f at %.4f km/h (%.3f, %.3f) gear %d lap %d";
// Steps of car states a race keeps for its replay.
inline constexpr std::size_t kMaxFrames = 36000;
// The Forelap finish camera's three words in the Forelap program.
inline constexpr std::uint32_t kForelapFinishCamera = 0x504674;

// The course's shot lists as the race reads them from sections 44 to 53.
struct ShotLists {
    race::ReplayScript replay;                 // section 44
    race::ReplayScript scenic;                 // section 48
    race::CameraMotion start_clips;            // section 52
    race::CameraMotion start_clips_more;       // section 53
    std::array<race::ReplayScript, 2> start_scripts; // sections 45 and 46, only without start clips
};
// Reads the lists from a course's sections: a "REP4" section of at least 64 bytes (44) or
// holding its magic (45, 46, 48), a "Mot1" section of at least 32 bytes (52, 53). A list
// that does not parse is logged at WARN and left empty.
ShotLists read_shot_lists(const std::function<std::span<const std::uint8_t>(int)>& section);

// The solo flag of a race: free runs, time trials, machine tests, and licence tests that are
// no race (an event whose last four characters read 5, 10 or 15; in the Forelap edition one
// without moving starts).
bool solo_race(const Setup& setup, bool forelap);
// The player's entry: the last whose label or name is the setup's car; 0 when none.
std::size_t player_entry(std::span<const db::CarEntry> cars, const std::string& car);
// Car i's label: the player's entry for car 0, the opponents round for the others, else the
// entry 37 places on (mod the list) from the player's for each car; the setup's car for an
// empty list.
std::string grid_car(const Setup& setup, std::span<const db::CarEntry> cars, std::size_t player, std::size_t i);
// A 32-byte condition block as a world entry's condition: two rows of four little-endian
// words, flagged.
WorldEntry::Condition entry_condition(const std::array<std::uint8_t, 32>& block);
// The world's entries of the setup (grid places, labels, paints, starts, choices, equipment);
// an opponent takes its equipment's paint byte (not 255) when the paint list has none for it,
// and in an online race every other player's car that player's checked choices, condition
// and wing, driven from outside.
std::vector<WorldEntry> world_entries(const Setup& setup, std::span<const db::CarEntry> cars);
// The race's pit rule: in the Forelap edition off with mode 0 in free runs, practice and time
// trials and off with mode 3 in licence tests; otherwise the session's own (on, mode 0).
sim::forelap::PitRule race_pit_rule(const Setup& setup, bool forelap);
// The world's setup: the course, switches, conductor, test section, pace (bit 0 of its solo
// byte set for a solo race), event row, B-Vex records, laps, options, playlist and entries;
// the cars settle held at the start unless the race skips steps or holds them for no step,
// and the pit rule is `race_pit_rule`'s.
// The player's own music chooses every race's songs; the song that starts becomes its
// remembered song when the player keeps the song for the next race (`keep_song`), unless the
// race plays a demonstration or a recorded or saved run.
WorldSetup world_setup(const Setup& setup, std::span<const db::CarEntry> cars, bool forelap, bool keep_song);
// A licence goal along the course: the distance when it lies strictly between 0 and the
// runway's length - 1, else -1.
float license_goal(float goal, float runway_length);
// Whether the course has a stop box: some road triangle carries the stop-box mark.
bool has_stop_box(const course::Runway& runway);
// The lap clock of a resumed recording: (second - first + 99) / 3, truncated, as int16.
std::int16_t resume_lap_clock(std::uint8_t first, std::uint8_t second);
// The Forelap finish camera's distance, elevation and third value: three little-endian words
// of the program at kForelapFinishCamera, as float bits.
race::ForelapFinishCamera forelap_finish_camera(const sim::Program& program);
// KELV_RUN_LOG's period: a whole positive number, else 0 (nothing logged).
std::uint64_t run_log_period(const char* text);
// The pad frame's car input (the player's own buttons; pad bytes not set).
race::CarInput frame_input(const sim::rules::PadFrame& frame);
// The empty car input: nothing pressed, no steering angle, control kind 2.
race::CarInput empty_input();
// The start course's part of a flow set-up, the race's and the split race's: crossings counted
// from where the cars stand and the course's line point; with a session and a start course
// also its marks and start distance and, for each of the first `cars` cars, its start
// crossings, its backward crossings and, with `line_bytes`, its start line byte (else 0).
// Without a session or a start course the marks are `marks`.
void put_course_start(race::FlowSetup& f, const RaceWorld& world, std::size_t cars, std::span<const float> marks,
                      bool line_bytes);

class Race {
public:
    Race(App& app, const Setup& setup, const std::vector<db::CarEntry>& cars);
    // With the world's hooks (tests and benchmarks).
    Race(App& app, const Setup& setup, const std::vector<db::CarEntry>& cars, WorldHooks hooks);
    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    void begin_run(bool bvex, bool resume);
    race::FlowSetup flow_setup() const;
    void begin_start_camera(bool replay, int steps);
    void stand(bool show);
    void step(const input::RaceInput& input, bool computer_drives);

    // The licence test's recorded run, read once; a test may set the licence run's page record before.
    const RecordedRun* recorded_run();
    std::vector<std::optional<WorldEntry>> recorded_entry() const;

    App& app;
    Setup setup;
    std::unique_ptr<RaceWorld> world;
    std::vector<race::CarInput> inputs;
    Disc* disc = nullptr;
    db::SpecDb* db = nullptr;
    std::vector<std::uint8_t> replay_bytes;
    race::RaceFlow flow;
    bool pit_start_pending = false;
    std::int32_t step_count = 0;
    bool run_started = false;
    bool restart_pending = false;
    std::uint8_t release = 0;
    std::vector<std::vector<race::CarState>> frames;
    std::vector<std::vector<std::uint8_t>> pit_frames;
    std::vector<std::vector<float>> progress_history;
    bool replaying = false;
    bool run_finished = false;
    bool run_begun = false;
    bool standing = false;
    bool bvex_mode = false;
    bool replay_from_stand = false;
    std::int32_t view = 1;
    // The names the in-race menus show for the cars, by car (an online race's players); a car
    // without one shows its world entry's name.
    std::vector<std::string> menu_texts;
    std::string display_name(std::size_t car) const;

    // The race's parts, stepped by the race in its step's order.
    RaceCameras cameras;
    ReplayDirector director;
    LicenseRun license;
    BvexRecorder bvex_recorder;
    PadRecorder pad_recorder;
    DemoPlayback demo;
    RunResults results;
    GhostLaps ghosts;
    HudFacts hud_facts;
    RaceDrawing drawing;

    // ---- Tests and driving modes (license_judge.cpp, driving_modes.cpp) ----
    // Judging of licence and machine tests in a live step, after the start logs: the rules,
    // the goal line, the test's end, the machine test's goal and the failed-test orbit.
    void judge_step(const race::RaceFlow::Events& events);
    // The Forelap licence end and stop, early in a live step: true when car 0 brakes to a
    // stop this step (its input is then the empty input with full brake).
    bool forelap_end_step();
    // The Forelap finish camera's orbit, later in the step.
    void forelap_camera_step();
    // Switches to B-Vex (true) or A-Vex; nothing with `autodrive` or when already in that mode.
    void set_driving_mode(bool bvex);
    // Posts the B-Vex pit command (6) into the pad recorder's mail, toggling the player's pit request.
    void bvex_pit();
    bool avex_race() const;
    int avex_taken() const;
    // Presses are kept until the next replay step clears them; held flags are replaced.
    void view_input(const race::ReplayPad& pad);
    void pause_sound(bool pause);
    // The licence result sound, once a run.
    void license_sound(int level);
    // A session takes a person's mail from its own mailbox of the car: the player's pending
    // mail goes there too, before the step posts it into the pad frame.
    void post_session_mail();
    // ---- end of the tests and driving modes block ----

    // ---- Online race (race_run_online.cpp) ----
    // Attaches the online race (null detaches): the world's pit-service switch and list, the
    // tyre-change prediction, the session. Every run start attaches it again.
    void attach_online(net::NetRace* race);
    // The attached online race, not owned (the race screen owns it).
    net::NetRace* online = nullptr;
    // The online clock of this step in flow ticks, negative before the start.
    std::int64_t online_clock = 0;
    // ---- end of the online race block ----
    // ---- Quick menu over the race ----
    // The song of the next run (1: the championship's last race).
    std::int32_t music_choice = 0;
    // ---- end of the quick menu block ----

    // ---- Replays, standing runs and demonstrations (race_replay.cpp) ----
    // Plays the kept frames back; nothing without frames or while a replay not begun from the
    // stand runs. A saved replay's recording (`replay_bytes`) is simulated beside it.
    void start_replay(bool from_stand);
    // Steps the saved replay's recording once and drops it where it leaves the frames.
    void step_behind();
    // Loads the demonstration under the first three labels of its name and enters it.
    bool begin_demo(App& app, const std::string& name);
    void enter_demo(bool autodrive);
    // One demonstration step's pit order and B-Vex command bytes.
    void demo_commands(const std::array<std::uint8_t, 6>& command);
    bool replay_over = false;
    std::size_t frame_index = 0;
    // Leaves the demonstration: the recording goes and the world's cars are its own again.
    void end_demo();
    // A step's mail word (DemoRun::mail): its six low bytes, least significant first.
    void demo_commands(std::uint64_t mail);
    // ---- end of the replays block ----
    // ---- In-race photo hosting (race_photo_frame.cpp) ----
    // The moment (blended toward the next frame by `blend`) through the photo pause's lens and
    // grade; the world's lens is off again afterwards.
    void draw_photo(torv::Ui& ui, const SDL_FRect& rect, const race::ViewPose& pose, const RaceWorld::Lens* lens,
                    const torv::render::DrawOptions::PostGrade& grade, float blend);
    // ---- end of the in-race photo hosting block ----

    // ---- Views and cameras (race_views.cpp) ----
    // The view button: the next kind of the view cycle (B-Vex mode: TV and back to 0).
    void next_view();
    // The watched car of B-Vex mode: the next (direction >= 1) or previous car of the running order.
    void select_car(int direction);
    // The car shown by a replay: the next or previous car by race progress, the leader first.
    void select_replay_car(std::span<const race::CarState> cars, int direction);
    // The car the cameras follow, and the B-Vex panel's car; indices past the cars give car 0.
    std::size_t focus() const;
    std::size_t display_car() const;
    // The pose to draw from the cameras in their order, with the lens adjusted.
    race::ViewPose current_pose(std::span<const race::CarState> cars, bool look_back) const;
    // One step of the TV camera on a car, with its fade and the lens log.
    void step_tv(const race::CarState& car, std::size_t car_index);
    // One replay step of the replay controls: captions, car switch, zoom, music clock.
    void step_view(std::span<const race::CarState> cars);
    // The live step's cameras: the TV camera while it shows, the listener.
    void step_cameras(std::span<const race::CarState> cars);
    // A replay step's TV or music-cut camera on the shown car, then the sound unless the replay
    // plays from the stand.
    void replay_cameras(std::span<const race::CarState> frame, std::size_t car);
    // Places the sound listener at the drawn pose and presents the frame's sound.
    void hear(std::span<const race::CarState> cars, bool flag);
    bool opening_tv() const;
    bool finish_view() const;
    // The seat of a stereo view: 0 in-car, 2 chase, 1 other; none where no seat applies.
    std::optional<int> stereo_seat() const;
    // Entering dive style: the director's tables once, a reset with the clock's seed, a cut.
    void begin_dive();
    // A replay's or demonstration's start of the replay view: its starting style without the
    // on-board view (dive style entered), car 0 shown, the pad, music switch and caption
    // cleared, the replay's seconds 0 and the TV zoom 1.
    void begin_replay_view();
    // One replay step of the dive director on the music clock.
    void step_dive(std::span<const race::CarState> cars);
    // ---- end of the views block ----

    // ---- Records of the live step (race_records.cpp) ----
    // The records after the flow's step: lap leaders and popup, wrong way, split points,
    // sector times, the pit log, the g meter and the demonstration logs.
    void keep_records(const race::RaceFlow::Events& events, std::int32_t countdown, bool computer);
    // The run start's part: the leaders and the sector progress emptied.
    void clear_records();
    using Leader = RunResults::Leader;
    // ---- end of the records block ----

    // ---- Ghost laps, replay files and the data logger's laps (race_ghost.cpp, race_replay_save.cpp) ----
    using GhostLap = kelv::GhostLap;
    using LapClock = kelv::LapClock;
    // The ghost lap of the live step (race_ghost_step.cpp).
    // The run start's part: decides whether the run keeps a ghost and drops the lap and the ghost.
    void begin_ghost(bool bvex, bool resume);
    // One live step's pad record, lap boundary, snapshot, ghost step and the world's ghost car.
    void step_ghost(const race::RaceFlow::Events& events, std::int32_t countdown);
    // Keeps the lap just run as the kept ghost lap when it is whole, timed, not empty and faster
    // than the kept one; takes the lap's start and pads. Logs "Drive: the ghost: ...".
    void keep_ghost(std::int64_t lap_ms);
    // A ghost lap of a best-lap recording: one control stream with its start state, a
    // recorded time above 0 and a session in the world; null otherwise.
    std::shared_ptr<const GhostLap> ghost_from(const replay::Demonstration& demonstration) const;
    // The data logger's lap of a track (0 the kept lap, other the loaded one): a run over its
    // own copy of the lap start; none without that lap or its start.
    std::optional<menu::LoggerLap> logger_run(int track) const;
    // The replay file of the run: its texts, cars, "DETL" and, with kept pads, "RPLD". The
    // steps are not copied: encode it with `frames` (ReplayFile::encode(frames)).
    race::ReplayFile replay_file(const std::string& sequence, const std::string& event) const;
    // ---- end of the ghost laps block ----

    // ---- Drawing the race (race_draw.cpp) ----
    // Draws the race into the rectangle: the states smoothed between the last two steps, the
    // pose, the world, the licence scene's dimming, the online labels and the mirror.
    void render(torv::Ui& ui, const SDL_FRect& rect, bool look_back, bool stereo);
    // Writes the HUD's values of this frame from the race as it stands (reads only the race).
    void fill(HudState& state, const RaceHud& hud) const;
    // ---- end of the drawing block ----

    // Race sound.
    // The run start's part: the recorded sound frames dropped and, after the constructor's own
    // run or without a sequence, the race sound's run begun with the run's music kind.
    void begin_run_sound();
    // A live step's countdown calls, the start call and the finish jingle.
    void sound_step(const race::RaceFlow::Events& events, std::int32_t countdown);
    // A decoded saved replay: its steps become the frames (details applied, each resized to the
    // world's cars), its recording the replay bytes; the run counts as begun, the race sound's
    // rolling start plays and the replay starts.
    void play_saved_replay(const race::ReplayFile& replay);

private:
    void online_before_world();
    void online_after_flow(const race::RaceFlow::Events& events);
    void construct(const std::vector<db::CarEntry>& cars, WorldHooks hooks);
    void live_step(const input::RaceInput& input, bool computer_drives);
    void set_flow_crossings(const race::RaceFlow& rows);
    void release_moving_starts();
    bool player_finished() const;
    std::int64_t player_clock_ms() const;
    bool in_rolling_start() const;
    // The race runs its session with no rail line: its cars are not the rail simulation's, which
    // follow the road's line. The opening shots, the rolling start and the fuel gauge ask it.
    bool without_rail() const;
    // Replays and standing runs.
    void still_step();
    void scenic_step();
    void page_run_step();
    void replay_step();
    void keep_drawn(std::span<const race::CarState> cars);

    std::uint64_t run_log_steps = 0;
};

// The lap clock of a lap start: t = clock (ticks) - 3 × lap clock (ms), clamped to 0..50.
Race::LapClock lap_clock_at(std::int64_t clock, std::int64_t lap_clock_ms);
// The lap clock's 48 bytes: ticks and remainder as a byte each, two zero bytes, the word,
// the share as a float, the further bytes.
std::array<std::uint8_t, 48> lap_clock_bytes(const Race::LapClock& clock);
// A lap's course distance counted on across the line: a drop of more than half the lap
// length adds a lap, a rise of more than half takes one off (not on the first call, nor
// without a length).
struct LapDistance {
    float offset = 0;
    float last = 0;
    bool first = true;
    float next(float distance, float lap_length);
};

} // namespace kelv
