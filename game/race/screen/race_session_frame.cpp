// The race screen's frame: the situation of each frame, the fixed steps, player 1's controls
// and the pause menu. What needs the race run (its steps, replays, demonstrations, results,
// B-Vex orders, photo pause) is asked through race_facts and runs once the race is built here.

#include "engine/base/log.h"
#include "engine/input/input_manager.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/input/input_hooks.h"
#include "game/race/screen/menu_sound.h"
#include "game/race/screen/race_session.h"
#include "game/race/screen/session_feel.h"
#include "game/session/game_state.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace kelv {

namespace pad = race::pad;

// Takes one snapshot that the race:: rule functions judge by, so they need no access to the
// screen. With no race built, the run fields keep their defaults. player_finished reads car 0 only
// when the car list has an entry, so an empty list reports neither a row nor a finish.
race::RaceFacts RaceScreen::race_facts() const {
    race::RaceFacts f;
    f.race = race_ != nullptr;
    f.menus_run = menus_run_;
    f.paused = paused_;
    f.demonstration = demonstration_;
    f.autodrive = setup_.autodrive;
    if (race_) {
        f.bvex_mode = race_->bvex_mode;
        f.replaying = race_->replaying;
        f.replay_from_stand = race_->replay_from_stand;
        f.demo_runs = race_->demo.run().has_value();
        f.run_finished = race_->run_finished;
        f.player_row = !race_->flow.cars.empty();
        f.player_finished = f.player_row && race_->flow.cars[0].finished;
    }
    return f;
}

bool RaceScreen::playing() const { return race::playing(race_facts()); }

bool RaceScreen::results_shown() const { return race::results_shown(race_facts()); }

bool RaceScreen::photo_pause_here() const {
    return race::photo_pause_here(sequence_, setup_.photo, online_ != nullptr, forelap_hud_ != nullptr);
}

// Any one of three states counts as done: the online race says so, its session is no longer
// active, or all players are done. Without an online race, done is false and the rule sees only
// the pressed buttons.
bool RaceScreen::leave_online_asked(const torv::MenuInput& input) const {
    const bool done = online_ && (online_->done || !online_->session_active || online_->all_done());
    return race::leave_online_asked(done, input.pressed);
}

void RaceScreen::pop(App& app) {
    ++pops_;
    app.pop();
}

// Only gathers the menu input and pad 0, with a neutral pad when there is no input manager. The
// work is in frame, which takes its input as arguments.
void RaceScreen::update(App& app, double dt) {
    const torv::PadState pad = app.input() ? app.input()->menu_pad(0) : torv::PadState{};
    frame(app, app.menu_input(), pad, dt);
}

// Runs the stages in a fixed order, and a stage that uses the frame returns, so later ones don't
// see its input. The stages that let the race move on call run_steps themselves before returning;
// an offline pause returns without it, which is what holds the race still.
void RaceScreen::frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt) {
    if (leaving_) {
        // left_ makes the pop happen once, even if further frames arrive while the screen is
        // leaving.
        if (!left_) {
            left_ = true;
            pop(app);
        }
        return;
    }
    // dt is added into running totals such as step_time_, where a single NaN would stay for good.
    // A bad or negative value becomes a frame of zero length.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // 1. Stamps.
    if (opened_ns_ != 0) since_opened_ns_ = SDL_GetTicksNS() - opened_ns_;

    // 2. Per-frame race settings; without live driving the feedback stops.
    frame_settings(app, dt);
    if (!race_ || !playing()) {
        if (torv::InputManager* manager = app.input()) feedback_.stop(*manager, 0);
    }

    // 3. The online race.
    if (online_) {
        online_->frame(dt);
        online_ui_.frame(online_.get(), dt);
        if (online_->state == net::NetRace::kOver) {
            pop(app);
            return;
        }
        if (online_waiting_) {
            // While waiting, the player's car gets neutral controls but the race keeps stepping.
            controls_ = {};
            if (race_) run_steps(app, dt);
            if (leave_online_asked(input)) pop(app);
            return;
        }
    }

    // 4. The menus over the race are the quick menu's frame.
    if (menus_run_ && race_) {
        quick_frame(app, input, pad, dt);
        return;
    }

    // 5. Watch mode.
    if (menus_ && sequence_ == "race_view" && race_) {
        // A press of any of the four buttons ends the watching, as does the finish of all cars.
        // The check for an empty list keeps a race without rows from counting as finished.
        if ((input.pressed & (pad::kStart | pad::kTriangle | pad::kCircle | pad::kCross)) ||
            (!race_->flow.cars.empty() && race_->flow.everyone_finished())) {
            leave_to_menus(app);
            return;
        }
    }

    // 6. The course-and-car picker.
    if (!race_) {
        picker_frame(app, input);
        return;
    }

    // 7. The photo pause and its save.
    if (photo_frame(app, input, pad, dt)) return;

    // 8-10. Replay and demonstration controls, the attract stop, the demonstration's end.
    if (watch_frame(app, input)) return;

    // Taken once for the decisions below, so these facts stay as they were here even if a later
    // stage changes the race. The calls to playing() further down ask afresh.
    const race::RaceFacts facts = race_facts();
    license_result_step();
    // 12.1 Before the player has finished (or in a demonstration, or once the run is over)
    // Start pauses; the results are the results menu's.
    if (!facts.replay_watched() && (facts.demo_runs || facts.run_finished || !facts.player_finished)) {
        if (!paused_ && (input.pressed & pad::kStart)) {
            open_pause(app);
            return;
        }
    }

    if (results_frame(app, input, dt)) return;

    // 13. The end of a watched replay.
    if (watched_replay_end(app, input)) return;

    // 14. The pause menu.
    if (paused_) {
        // The pressed bits are dropped, but the call still refreshes controls_ and passes them
        // through edges_ during the pause.
        read_controls(app.input(), false);
        if (online_) {
            // An online race doesn't stop for one player's menu: it steps on, with neutral
            // controls so that menu presses don't drive the car.
            controls_ = {};
            run_steps(app, dt);
        }
        update_pause(app, input, dt);
        return;
    }

    // 15. The replay save after frames runs once.
    if (setup_.save > 1 && race_->frames.size() >= static_cast<std::size_t>(setup_.save)) {
        // Cleared before saving so the save happens once. With save at 600, it runs on the first
        // frame that finds 600 or more recorded frames; values of 1 or less don't trigger it here.
        setup_.save = 0;
        save_replay(app);
    }

    // 17. B-Vex inputs (the pit menu, monitor and photo pause are not hosted here yet).
    const bool taken = update_pit_menu(app, input, dt);
    if (facts.bvex_mode && !taken) {
        if ((input.pressed & pad::kSelect) && photo_pause_here()) {
            open_photo(app);
            return;
        }
        const bool monitor_up = monitor_player != nullptr;
        bvex_speed_held_ = monitor_up && (input.held & pad::kL1);
        // Counts in sixtieths of a second and wraps at 32: at 31.5, a frame of 1/60 s gives 32.5,
        // which becomes 0.5. Pressing L1 or changing the speed restarts it at 0.
        blink_clock_ = std::fmod(blink_clock_ + 60 * dt, 32.0);
        if (monitor_up && (input.pressed & pad::kL1)) blink_clock_ = 0;
        // With the monitor up and L1 held, left and right change the running speed; otherwise they
        // post a pace command, so one press never does both.
        if (bvex_speed_held_) {
            const int speed = race::bvex_speed_after(bvex_speed_, input.pressed & pad::kLeft, input.pressed & pad::kRight);
            if (speed != bvex_speed_) blink_clock_ = 0;
            bvex_speed_ = speed;
        } else if (const int h = input.horizontal()) {
            race_->pad_recorder.post_command(race::kBvexPaceCommand, static_cast<std::uint8_t>(race::bvex_pace_argument(
                                                                         h, race_->bvex_recorder.pace())));
        }
        // Works as a toggle on the recorder's current push: 0 posts 1, while 1 or more posts 0.
        if (input.pressed & pad::kTriangle) {
            race_->pad_recorder.post_command(race::kBvexPushCommand,
                                             static_cast<std::uint8_t>(race_->bvex_recorder.push() < 1 ? 1 : 0));
        }
        if (input.pressed & pad::kCross) {
            if (monitor_up) monitor_shown_ = !monitor_shown_;
            else race_->next_view();
        }
        if (input.pressed & pad::kR2) race_->bvex_recorder.flip_mode_switch();
        if (const int v = input.vertical()) race_->select_car(v);
        if (input.pressed & pad::kCircle) race_->bvex_pit();
        if (input.pressed & pad::kR1) toggle_monitor(app);
    }

    if (facts.bvex_mode && monitor_player) {
        monitor_player->advance(static_cast<float>(dt));
        fill_monitor();
    }
    // 18. Controls.
    const std::uint64_t pressed = read_controls(app.input(), taken);
    const bool view_controls = !facts.bvex_mode && (!facts.replaying || facts.replay_from_stand);
    if (view_controls && (pressed & race::kPressedView) && !race_->demo.run()) race_->next_view();

    // 19. Live checks.
    if (playing()) {
        const std::string name = app.input() ? app.input()->device_name(0) : std::string();
        // An empty stored name means no controller has been seen yet, so the first one found
        // doesn't pause the race. The new name is stored before pausing, so the same change pauses
        // only once. Online races don't pause for it.
        const bool gone = !controller_name_.empty() && name != controller_name_ && !online_;
        controller_name_ = name;
        if (gone) {
            torv::log_message(torv::LogLevel::Info, "Drive: the player's controller is gone: paused");
            open_pause(app);
            return;
        }
        if (pressed & race::kPressedPause) {
            open_pause(app);
            return;
        }
    }

    // 20. Circle asks a refuelling car 0 to leave.
    if (!taken && !facts.replay_watched() && (input.pressed & pad::kCircle) && race_->world &&
        race_->world->refuelling(0)) {
        race_->pad_recorder.post_leave_pit();
    }

    update_panel(app, dt);
    if (monitor_player && race_->world->pit_stage(0) != 0) monitor_player.reset();

    // 21. Look values: the look-aside and the right stick turn the drive camera.
    float look_x = 0, look_y = 0;
    if (view_controls) {
        const bool watching = facts.replaying || facts.demo_runs;
        const torv::InputManager* manager = app.input();
        // The right stick turns the camera only when a person drives, and not when pad 0 steers as
        // a wheel or uses the console layout.
        const bool stick = !watching && !(manager && (manager->wheel_steering(0) ||
                                                      input::console_layout(*manager, 0, ports_[0])));
        if (stick) {
            look_x = controls_.right_x;
            look_y = controls_.right_y;
        }
        look_yaw_ = watching ? 0.0f : race::look_yaw(controls_.views);
        look_back_ = race::look_back(controls_.views);
    } else {
        // Here, in a B-Vex run or a replay not taken over from a stand, there is no look aside,
        // and L1 is read straight from the pad for looking back.
        look_yaw_ = 0;
        look_back_ = pad.is_down(torv::PadButton::L1);
    }
    // Set before run_steps so that this frame's steps already run with the new look values.
    race::DriveCamera& camera = race_->cameras.edit_drive_camera();
    camera.aside_target = look_yaw_;
    camera.look_x = look_x;
    camera.look_y = look_y;

    // 22. The song controls, then the steps.
    song_controls(app, dt);
    run_steps(app, dt);
}

void RaceScreen::picker_frame(App& app, const torv::MenuInput& input) {
    if (input.pressed & pad::kTriangle) {
        pop(app);
        return;
    }
    const int h = input.horizontal();
    if (h > 0) picker_column_ = 1;
    if (h < 0) picker_column_ = 0;
    // Bound after the column change, so a frame with both left or right and up or down moves the
    // row in the newly chosen column.
    std::size_t& row = picker_column_ == 0 ? course_row_ : car_row_;
    const std::size_t count = picker_column_ == 0 ? course_rows_.size() : car_rows_.size();
    row = race::picker_row(row, count, input.vertical(), input.pressed & pad::kL1, input.pressed & pad::kR1);

    for (const RowPointer::Hit& hit : picker_pointer_.read(app))
        if (hit.id == 0 || hit.id == 1) picker_column_ = hit.id;
    int course = static_cast<int>(course_row_);
    int car = static_cast<int>(car_row_);
    const bool course_pick = picker_pointer_.pick(app, 0, course, static_cast<int>(course_rows_.size()));
    const bool car_pick = picker_pointer_.pick(app, 1, car, static_cast<int>(car_rows_.size()));
    // The pointer works on ints, so a negative result is raised to 0 before it becomes an unsigned
    // index.
    course_row_ = static_cast<std::size_t>(std::max(course, 0));
    car_row_ = static_cast<std::size_t>(std::max(car, 0));

    if ((input.pressed & pad::kCross) || course_pick || car_pick) {
        // In an empty list row 0 is already out of range, so the setup keeps its earlier course or
        // car and the start still goes ahead.
        if (course_row_ < course_rows_.size()) setup_.course = course_rows_[course_row_].label;
        if (car_row_ < car_rows_.size()) setup_.car = car_rows_[car_row_].label;
        start(app);
    }
}

// Turns frame time into whole fixed steps, then derives the fraction of a step left over for
// drawing. Offline the time is carried in step_time_; online the race's own pacer decides the
// count.
void RaceScreen::run_steps(App& app, double dt) {
    const std::uint64_t t0 = SDL_GetTicksNS();
    const double adv = pacer_.step(dt);
    int n = 0;
    bool recording_online = false;
    if (online_) {
        n = online_->steps(adv, race::kMaxOnlineSteps);
        // While a running online race is recorded, each frame makes exactly one step whatever the
        // pacer says, and the fraction below is set to 1 to match.
        if (app.recorder() && online_->state == net::NetRace::kRunning) {
            n = 1;
            recording_online = true;
        }
    } else {
        step_time_ += adv;
        n = race::offline_steps(step_time_);
    }
    for (int i = 0; i < std::max(n, 0); ++i) {
        ++fixed_steps_;
        if (!race_) continue;
        // Read again for every step, because an earlier step in this loop may have changed the
        // state of the run.
        const race::RaceFacts f = race_facts();
        const int k = race::sub_steps(f.replaying || f.demo_runs, race_->director.replay_view().fast,
                                      f.bvex_mode && monitor_player != nullptr, bvex_speed_);
        // auto_after hands the car to the computer partway: at 300 it takes over once 300 frames
        // are recorded, and at 0 or less never.
        const bool computer_drives =
            setup_.autodrive || bvex_run_ ||
            (setup_.auto_after >= 1 && race_->frames.size() >= static_cast<std::size_t>(setup_.auto_after));
        for (int j = 0; j < k; ++j) race_->step(controls_, computer_drives);
        // Asked after the sub-steps, so a step that ends live driving adds no more feedback. It
        // runs once per fixed step, however many sub-steps were made.
        if (race_->world && race_->world->session && playing())
            feedback_.step(session_car_feel(*race_->world->session, 0), race::kFeedbackStep);
    }
    if (torv::InputManager* manager = app.input()) {
        if (playing()) {
            feedback_.frame(*manager, 0, input::FeedbackOptions::from(ports_[0], static_cast<std::uint8_t>(wheel_.kind)),
                            dt);
        } else {
            feedback_.stop(*manager, 0);
        }
    }
    // For example, 0.004 s left of a 0.016 s step gives 0.25. The online branch guards against a
    // period of 0.
    double f = 0;
    if (recording_online) f = 1;
    else if (online_) f = online_->pacer.period > 0 ? online_->pacer.remainder / online_->pacer.period : 0;
    else f = step_time_ / race::kFixedStep;
    step_fraction_ = race::step_fraction(f);
    if (race_) race_->drawing.set_step_fraction(step_fraction_);
    steps_ns_ += SDL_GetTicksNS() - t0;
}

// Without a manager, controls_ keeps its last value and still goes through edges_. The ghost flip
// is handled here, so it works for each caller, the pause included.
std::uint64_t RaceScreen::read_controls(const torv::InputManager* manager, bool menu_took) {
    const race::RaceFacts f = race_facts();
    const int mode = race::reading_mode(f.bvex_mode, f.replay_watched(), menu_took);
    if (manager) controls_ = input::read_player(*manager, 0, ports_[0], wheel_, static_cast<input::Mode>(mode));
    const race::ControlEdges::Read read = edges_.take(controls_, mode);
    if (read.ghost_flip && race_) race_->ghosts.flip_shown();
    return read.pressed;
}

void RaceScreen::on_event(App& app, const SDL_Event& event) {
    if (event.type != SDL_EVENT_WINDOW_FOCUS_LOST || !playing() || online_) return;
    if (SDL_Window* window = SDL_GetWindowFromID(event.window.windowID)) {
        // A window that can't take the focus doesn't pause the race when it reports losing it.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_NOT_FOCUSABLE) return;
    }
    torv::InputManager* manager = app.input();
    // If the pad is still read in the background, the player can go on driving, so the race isn't
    // paused.
    if (manager && manager->reads_background()) return;
    torv::log_message(torv::LogLevel::Info, "Drive: paused, the window lost the focus");
    if (manager) feedback_.stop(*manager, 0);
    open_pause(app);
}

void RaceScreen::open_pause(App& app) {
    paused_ = true;
    pause_choice_.clear();
    song_holds[1] = {};
    // Online, only the flags are set: the sound and the race go on, and no pause movie is opened.
    if (online_) {
        online_leave_asked_ = false;
        return;
    }
    if (race_ && race_->world) race_->pause_sound(true);
    if (!pause_movie_read_) {
        // Set before loading, so a failed read isn't tried again at each pause. Without a movie,
        // update_pause falls back to Start to continue and Triangle to exit.
        pause_movie_read_ = true;
        torv::Vfs* vfs = app.vfs();
        pause_movie_ = race::load_pause_movie([vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        });
    }
    if (pause_movie_) {
        race::PauseHostContext c;
        c.flags = race::pause_flags(sequence_);
        c.choice = &pause_choice_;
        // Looks the player up when called, because it is created only after this context has been
        // filled.
        c.player = [this] { return pause_player_.get(); };
        // A B-Vex run's pause sets the replays' picture settings.
        c.settings = [this]() -> race::PictureSettings& { return picture_settings(race_ && race_->bvex_mode); };
        c.play_sound = race::menu_sound(app);
        pause_player_ = std::make_unique<race::StrobePlayer>(pause_movie_, race::pause_host(std::move(c)));
    }
}

// The choice is taken by value because update_pause passes pause_choice_ itself, which is cleared
// here before the comparisons. This only records what was asked; update_pause acts on it
// afterwards. "continue" leaves both flags false.
void RaceScreen::close_pause(std::string choice) {
    paused_ = false;
    pause_player_.reset();
    pause_choice_.clear();
    if (race_ && race_->world) race_->pause_sound(false);
    exit_asked_ = choice == "exit";
    retry_asked_ = choice == "retry";
}

void RaceScreen::update_pause(App& app, const torv::MenuInput& input, double dt) {
    if (online_) {
        // Leaving online takes two steps: Square raises the question, then Cross confirms, while
        // Triangle or Circle returns to the pause.
        if (!online_leave_asked_) {
            if (input.pressed & (pad::kStart | pad::kTriangle)) close_pause("continue");
            else if (input.pressed & pad::kSquare) online_leave_asked_ = true;
            return;
        }
        if (input.pressed & pad::kCross) {
            close_pause("continue");
            online_leave_asked_ = false;
            online_->retire();
            // A host stays on the screen in the waiting state after retiring, unless the
            // connection is lost; a guest leaves at once.
            if (online_->hosting) {
                if (online_->connection_lost) pop(app);
                else online_waiting_ = true;
            } else {
                online_waiting_ = false;
                pop(app);
            }
        } else if (input.pressed & (pad::kTriangle | pad::kCircle)) {
            online_leave_asked_ = false;
        }
        return;
    }

    pause_song_controls(app, input.pressed, input.held, dt);
    if (pause_player_) {
        if (input.pressed & pad::kTriangle) {
            pause_choice_ = "continue";
        } else {
            const int v = input.vertical();
            const int h = input.horizontal();
            if (v < 0) pause_player_->key(38);
            if (v > 0) pause_player_->key(40);
            if (h < 0) pause_player_->key(37);
            if (h > 0) pause_player_->key(39);
            if (input.pressed & pad::kCross) pause_player_->key(32);
            if (hud_) hud_->point_movie(app.pointer_actions(), *pause_player_);
            pause_player_->advance(static_cast<float>(dt));
        }
        // Checked after the movie has advanced, so a choice it makes in this frame closes the
        // pause in the same frame.
        if (!pause_choice_.empty()) close_pause(pause_choice_);
    } else {
        if (input.pressed & pad::kStart) close_pause("continue");
        else if (input.pressed & pad::kTriangle) close_pause("exit");
    }
    if (paused_) return;
    if (retry_asked_) pause_retry(app);
    if (exit_asked_) pause_exit(app);
}

// Begins a new run in the existing Race instead of building another. The records and the player's
// choice are applied first, so the new run starts with them.
void RaceScreen::pause_retry(App&) {
    retry_asked_ = false;
    if (race_ && race_->world) {
        Race& race = *race_;
        if (menus_ && !sequence_.empty()) take_state_records(race);
        apply_player_choice(race);
        race.begin_run(bvex_run_, false);
    }
    results_opened_ = false;
    results_view.results_player_.reset();
    result_reported_ = false;
    // Drops time left over from the old run, so it isn't stepped in the new one.
    step_time_ = 0;
}

void RaceScreen::pause_exit(App& app) {
    exit_asked_ = false;
    if (menus_) {
        // A run left from the pause ends as after its finish.
        if (race_ && !leaving_) run_over();
        else leave_to_menus(app);
        return;
    }
    // Reported while the race still exists. Once race_ is empty, later frames show the picker,
    // unless the screen was started already configured, in which case it closes.
    report(app);
    forelap_hud_.reset();
    hud_.reset();
    race_.reset();
    if (setup_.configured) pop(app);
}

} // namespace kelv
