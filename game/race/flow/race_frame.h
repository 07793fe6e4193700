#pragma once

// The rules of the race screen's frame that need no App: counting the fixed steps of a frame,
// the edges of player 1's input words, the race situation's predicates, the picker's and the
// B-Vex controls' moves, the photo's race-mode byte, the pause menu's flags and host, and
// the pause movie's loading with its fallback. The race screen calls them each frame.
//
// The pause movie logs at WARN "Pause: %s" when the movie that was found does not parse.
//
// Threads: the main thread only (the pause host writes the picture settings it is given).

#include "game/input/race_input.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/flow/race_start.h"
#include "game/race/movie/strobe_movie.h"
#include "game/race/movie/strobe_player.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::race {

// The race's fixed step: 1/60 as a 32-bit float, widened.
inline constexpr double kFixedStep = static_cast<double>(1.0f / 60.0f);
// The force-feedback step.
inline constexpr float kFeedbackStep = 1.0f / 60.0f;
// At most this many fixed steps run in one frame offline; a longer backlog is dropped.
inline constexpr int kMaxStepsAFrame = 4;
// The most steps an online frame asks of the online race.
inline constexpr int kMaxOnlineSteps = 30;

// Console pad bits as the menu input reports them.
namespace pad {
inline constexpr std::uint16_t kSelect = 0x0001, kL3 = 0x0002, kR3 = 0x0004, kStart = 0x0008, kUp = 0x0010,
                               kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080, kL2 = 0x0100, kR2 = 0x0200,
                               kL1 = 0x0400, kR1 = 0x0800, kTriangle = 0x1000, kCircle = 0x2000,
                               kCross = 0x4000, kSquare = 0x8000;
}

// The steps of an offline frame: `step_time` holds the accumulated time; the answer is the
// number of fixed steps to run, at most kMaxStepsAFrame (then `step_time` is emptied).
int offline_steps(double& step_time);
// The race steps a fixed step runs: 4 in an accelerated replay or demonstration, else 1;
// `bvex_speed` with the monitor up in B-Vex mode (0 below 1), else 1.
int sub_steps(bool replay_or_demo, bool accelerated, bool bvex_monitor_up, int bvex_speed);
// The drawing fraction between steps, clamped to 0..1 (0 for NaN).
float step_fraction(double value);

// Reading modes of `input::read_player`.
inline constexpr int kReadLive = 0, kReadWatched = 1, kReadMenu = 2;
int reading_mode(bool bvex_mode, bool replay_watched, bool menu_took);

// The edges of player 1's input words between frames.
struct ControlEdges {
    std::uint32_t prev_toggles = 0;
    std::uint32_t prev_buttons = 0;
    std::uint32_t prev_buttons2 = 0;

    struct Read {
        std::uint64_t pressed = 0; // the button word's new bits low, the second word's high
        bool ghost_flip = false;   // the ghost toggle became set and is honoured
    };
    // Takes this frame's words (button word `views`, second word `commands`, toggles
    // `extras`) and answers what became set since the last call.
    Read take(const input::RaceInput& controls, int mode);
};
// Bits of the pressed word the frame reads.
inline constexpr std::uint64_t kPressedView = 0x2;
inline constexpr std::uint64_t kPressedPause = std::uint64_t{0x40} << 32;

// What the predicates ask of the screen and its race.
struct RaceFacts {
    bool race = false;
    bool menus_run = false;
    bool paused = false;
    bool demonstration = false; // the screen only watches
    bool autodrive = false;
    bool bvex_mode = false;
    bool replaying = false;
    bool replay_from_stand = false;
    bool demo_runs = false;
    bool run_finished = false;
    bool player_row = false;      // the flow has the player's row
    bool player_finished = false; // and it is finished

    bool replay_watched() const { return replaying && !replay_from_stand; }
};
bool playing(const RaceFacts& facts);
bool results_shown(const RaceFacts& facts);
bool photo_pause_here(std::string_view sequence, bool setup_photo, bool online, bool forelap_hud);
// Cross leaves once the online race is done (its done flag, an inactive session or everyone
// finished), else Square.
bool leave_online_asked(bool done, std::uint16_t pressed);

// The picker's row after a frame's moves in the focused list: `vertical` -1, 0 or +1 (down is
// +1), L1 back 12 rows (row 0 below 13), R1 on 12 rows (the last at most).
std::size_t picker_row(std::size_t row, std::size_t count, int vertical, bool l1, bool r1);

// B-Vex: the speed after Left or Right with L1 held (1..3); the pace command's argument for a
// horizontal press `h` at pace level `pace`.
int bvex_speed_after(int speed, bool left, bool right);
int bvex_pace_argument(int h, int pace);
inline constexpr std::uint8_t kBvexPaceCommand = 4;
inline constexpr std::uint8_t kBvexPushCommand = 5;
// The mail word that asks the refuelling car 0 to leave.
inline constexpr std::uint32_t kRefuelLeaveMail = 0xFFFF02;

// Look yaw of the button word: +60 with 0x8000, -60 with only 0x4000, else 0.
float look_yaw(std::uint32_t views);
bool look_back(std::uint32_t views);

// The race-mode byte of a photo: "photo_drive" 13; else by `sequence`, else by the setup's.
std::uint8_t photo_race_mode(std::string_view sequence, std::string_view setup_sequence);

// The pause menu's flags of a sequence.
struct PauseFlags {
    bool retry_allowed = false;
    bool confirm_exit = false;
};
PauseFlags pause_flags(std::string_view sequence);
// "SETVAL"'s stored value: truncated, clamped to -5..5; NaN or infinite stores 0.
std::int32_t pause_setting_value(double value);

// The pause host's world: the choice it writes, the player whose focus moves it switches, the
// picture settings it reads and sets (asked at each call: B-Vex runs use the replays'), and
// the menu sound it plays.
struct PauseHostContext {
    PauseFlags flags;
    std::string* choice = nullptr;
    std::function<StrobePlayer*()> player;
    std::function<PictureSettings&()> settings;
    std::function<void(const std::string&)> play_sound;
};
StrobePlayer::Host pause_host(PauseHostContext context);

// The pause movie, read through `read` (nothing when a file is missing): "menu/common/pause.strb",
// else "menu/pause.strb" when the first is missing, under 192 bytes or lacks "STRB"; only a
// file that counts as a movie is parsed. A parse error logs "Pause: %s" and gives no movie.
inline constexpr const char* kPauseMovie = "menu/common/pause.strb";
inline constexpr const char* kPauseMovieFallback = "menu/pause.strb";
using FileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;
std::shared_ptr<const StrobeMovie> load_pause_movie(const FileReader& read);
// Whether bytes count as an STRB movie file: 192 bytes or more beginning "STRB".
bool strobe_file(const std::vector<std::uint8_t>& bytes);

// The photo pause's save through the menus. Begin: the film slot takes the request, the mode
// word (the game state's next menu argument) becomes "filmphoto" (empty while a film is
// developed) and the "photo_save" project starts; a start that throws is noted as "stopped: "
// and its text and answers false (the pause resumes).
inline constexpr const char* kPhotoSaveProject = "photo_save";
inline constexpr const char* kPhotoSaveMode = "filmphoto";
inline constexpr const char* kPhotoLeaveProject = "labomode";
bool begin_photo_save(RaceMenus& menus, std::shared_ptr<const FilmRequest> request, bool developing);
// One frame of the save: the menus' frame (an error is noted as "stopped: " and its text and
// the menus are finished); once their project has finished the film slot is dropped and the
// answer is kResume, or, when the pause asks to leave, the next project becomes "labomode",
// the mode word and the command text (menu_result) are emptied and the answer is kLeave.
enum class PhotoSave { kRunning, kResume, kLeave };
PhotoSave photo_save_frame(RaceMenus& menus, const torv::MenuInput& input, const torv::PadState& pad,
                           bool pause_leaves);

} // namespace kelv::race
