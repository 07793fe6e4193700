/*
 * Turns the race screen's per-frame facts into decisions: how many fixed steps to run, which
 * buttons are new, what the pause menu allows and where a photo save goes. What lasts between
 * frames is held by the caller: the step time passed by reference, the ControlEdges words, the
 * picture settings and the menus' game state. The pause movie calls back by name through the
 * function that pause_host returns. A photo save is begun once, then driven a frame at a time
 * until it answers kResume or kLeave.
 */
#include "game/race/flow/race_frame.h"

#include "engine/base/log.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kelv::race {

int offline_steps(double& step_time) {
    if (std::isnan(step_time)) {
        step_time = 0;
        return 0;
    }
    const double steps = step_time / kFixedStep;
    // A backlog of four steps or more is dropped whole, fraction included, so a slow frame leaves
    // no debt for the next.
    if (steps >= kMaxStepsAFrame) {
        step_time = 0;
        return kMaxStepsAFrame;
    }
    // The floor of -1 keeps a hugely negative time from overflowing the int cast. A negative time
    // stays in step_time and has to be made up before a step runs. With 0.04 s there are 2.4
    // steps: 2 run and about 0.0067 s stays for the next frame.
    const int n = static_cast<int>(std::trunc(std::max(steps, -1.0)));
    if (n <= 0) return 0;
    step_time -= n * kFixedStep;
    return n;
}

int sub_steps(bool replay_or_demo, bool accelerated, bool bvex_monitor_up, int bvex_speed) {
    if (replay_or_demo) return accelerated ? 4 : 1;
    if (bvex_monitor_up) return std::max(bvex_speed, 0);
    return 1;
}

float step_fraction(double value) {
    // std::clamp would pass NaN through, since its comparisons with NaN are false.
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

int reading_mode(bool bvex_mode, bool replay_watched, bool menu_took) {
    if (bvex_mode || replay_watched) return kReadWatched;
    return menu_took ? kReadMenu : kReadLive;
}

ControlEdges::Read ControlEdges::take(const input::RaceInput& controls, int mode) {
    Read read;
    read.ghost_flip = mode != kReadWatched && (controls.extras & ~prev_toggles & input::kExtraGhost) != 0;
    read.pressed = (std::uint64_t{controls.commands & ~prev_buttons2} << 32) | (controls.views & ~prev_buttons);
    // The words are stored in each mode, also when the ghost flip is refused, so a toggle set
    // while watching does not turn up later as a new edge.
    prev_buttons = controls.views;
    prev_buttons2 = controls.commands;
    prev_toggles = controls.extras;
    return read;
}

bool playing(const RaceFacts& f) {
    return f.race && !f.menus_run && !f.paused && !f.demonstration && !f.autodrive && !f.bvex_mode &&
           !f.replay_watched() && !f.demo_runs && !f.run_finished && !(f.player_row && f.player_finished);
}

bool results_shown(const RaceFacts& f) {
    return f.race && !f.replay_watched() && !f.demo_runs && !f.run_finished && f.player_row && f.player_finished;
}

bool photo_pause_here(std::string_view sequence, bool setup_photo, bool online, bool forelap_hud) {
    const bool asked = sequence == "photo_drive" || sequence == "replay" || setup_photo;
    return asked && !online && !forelap_hud;
}

bool leave_online_asked(bool done, std::uint16_t pressed) {
    return (pressed & (done ? pad::kCross : pad::kSquare)) != 0;
}

std::size_t picker_row(std::size_t row, std::size_t count, int vertical, bool l1, bool r1) {
    if (count == 0) return 0;
    // The row is brought into the list first, in case the list is now shorter. The moves then
    // apply in turn: from row 20 of 25, L1 gives 8, while R1 stops at 24.
    const std::size_t last = count - 1;
    row = std::min(row, last);
    if (vertical < 0 && row > 0) row -= 1;
    if (vertical > 0 && row < last) row += 1;
    if (l1) row = row < 13 ? 0 : row - 12;
    if (r1) row = std::min(row + 12, last);
    return row;
}

int bvex_speed_after(int speed, bool left, bool right) {
    if (left && speed > 1) speed -= 1;
    if (right && speed <= 2) speed += 1;
    return speed;
}

// The result stays within 0 to 4: a press of +1 at pace 5 gives 4, and -1 at pace 1 gives 0.
int bvex_pace_argument(int h, int pace) { return std::max(std::min(h + pace, 5) - 1, 0); }

float look_yaw(std::uint32_t views) {
    if (views & input::kViewRight) return 60.0f;
    if (views & input::kViewLeft) return -60.0f;
    return 0.0f;
}

bool look_back(std::uint32_t views) { return (views & (input::kViewBack | input::kViewRear)) != 0; }

std::uint8_t photo_race_mode(std::string_view sequence, std::string_view setup_sequence) {
    if (sequence == "photo_drive") return 13;
    // The setup's word counts only when the sequence is empty; an unknown sequence gives 0 without
    // trying it.
    const std::string_view word = sequence.empty() ? setup_sequence : sequence;
    if (word == "single_race") return 1;
    if (word == "time_trial") return 2;
    if (word == "solo_event") return 13;
    if (word == "championship") return 14;
    if (word == "freerun") return 11;
    if (word == "practice") return 12;
    return 0;
}

PauseFlags pause_flags(std::string_view s) {
    PauseFlags flags;
    flags.retry_allowed = s == "license" || s == "license_race" || s == "mission" || s == "machinetest";
    flags.confirm_exit = s == "solo_event" || s == "championship" || s == "photo_drive";
    return flags;
}

std::int32_t pause_setting_value(double value) {
    // An infinity would otherwise clamp to 5 or -5, and casting NaN to an integer is undefined.
    // 2.9 stores 2 and -7.3 stores -5.
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -5.0, 5.0));
}

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The returned function keeps the context by value, but `choice` stays a bare pointer, so the
// string it points to must outlive the host. Names match in any letter case; an unknown name does
// nothing and answers a default Value.
StrobePlayer::Host pause_host(PauseHostContext c) {
    return [c = std::move(c)](const std::string& name, const std::vector<StrobePlayer::Value>& args) {
        using Value = StrobePlayer::Value;
        const std::string key = upper(name);
        if (key == "EXIT_MENU") {
            if (c.choice) *c.choice = args.empty() ? std::string() : args[0].to_string();
            return Value();
        }
        if (key == "PLAY_SOUND") {
            if (c.play_sound && !args.empty()) c.play_sound(args[0].to_string());
            return Value();
        }
        if (key == "RETRYENABLE") return Value::of(c.flags.retry_allowed ? 1.0 : 0.0);
        if (key == "CONFIRMEXIT") return Value::of(c.flags.confirm_exit ? 1.0 : 0.0);
        if (key == "SCREENSETTINGENABLE") return Value::of(1.0);
        if (key == "NAVIGATEALL" || key == "NAVIGATEVERTICAL") {
            if (StrobePlayer* player = c.player ? c.player() : nullptr) {
                player->vertical = true;
                player->horizontal = key == "NAVIGATEALL";
            }
            return Value();
        }
        if (key == "SETVAL") {
            if (args.size() >= 2 && c.settings) {
                PictureSettings& settings = c.settings();
                const std::int32_t value = pause_setting_value(args[1].to_number());
                (args[0].to_string() == "BRIGHTNESS" ? settings.brightness : settings.contrast) = value;
            }
            return Value();
        }
        if (key == "DEFAULTVAL") {
            if (!c.settings) return Value::of(0.0);
            const PictureSettings& settings = c.settings();
            const bool brightness = !args.empty() && args[0].to_string() == "BRIGHTNESS";
            return Value::of(static_cast<double>(brightness ? settings.brightness : settings.contrast));
        }
        return Value();
    };
}

bool strobe_file(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 192 && bytes[0] == 'S' && bytes[1] == 'T' && bytes[2] == 'R' && bytes[3] == 'B';
}

std::shared_ptr<const StrobeMovie> load_pause_movie(const FileReader& read) {
    std::optional<std::vector<std::uint8_t>> bytes = read(kPauseMovie);
    // The fallback depends on presence, size and mark alone: a first file that passes these but
    // fails to parse gives no movie, and the second is not tried.
    if (!bytes || !strobe_file(*bytes)) bytes = read(kPauseMovieFallback);
    if (!bytes || !strobe_file(*bytes)) return nullptr;
    try {
        return std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Pause: %s", e.what());
        return nullptr;
    }
}

bool begin_photo_save(RaceMenus& menus, std::shared_ptr<const FilmRequest> request, bool developing) {
    menus.set_film_request(std::move(request));
    menus.state().next_menu_arg = developing ? "" : kPhotoSaveMode;
    try {
        menus.start_project(kPhotoSaveProject);
    } catch (const std::exception& e) {
        menus.note(std::string("stopped: ") + e.what());
        return false;
    }
    return true;
}

PhotoSave photo_save_frame(RaceMenus& menus, const torv::MenuInput& input, const torv::PadState& pad,
                           bool pause_leaves) {
    if (std::optional<std::string> error = menus.frame(input, pad)) {
        // An error does not return early: the menus are finished and the check below decides, so
        // the film request is dropped on this path too once the project counts as finished.
        menus.note("stopped: " + *error);
        menus.finish();
    }
    if (!menus.project_finished()) return PhotoSave::kRunning;
    menus.drop_film_request();
    if (!pause_leaves) return PhotoSave::kResume;
    menu::GameState& game = menus.state();
    game.next_menu_project = kPhotoLeaveProject;
    game.next_menu_arg.clear();
    game.menu_result.clear();
    return PhotoSave::kLeave;
}

} // namespace kelv::race
