// The race's quick menu over the standing race: its frame (the menus, the race behind them,
// the guide pages, the finished project's answer and the command words), the race values it
// hands the menus' scripts, the Quick Tune and the start of a new run.

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/race/flow/race_grid.h"
#include "game/race/screen/race_session.h"
#include "game/save/scrambler.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"
#include "game/session/quick_project.h"
#include "game/session/quick_work.h"
#include "game/sim/fittings.h"
#include "game/program/program.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace kelv {

namespace {

// The race world's entries, none without a world.
const std::vector<WorldEntry>* world_entries_of(const Race& race) {
    // The pointer refers into the race's world and is good only while that world and its entry
    // list stay in place.
    return race.world ? &race.world->setup.entries : nullptr;
}

// The world's first entry wins over the setup, which serves when there is no world or its list is
// empty.
std::string first_car_label(const Race& race) {
    const std::vector<WorldEntry>* entries = world_entries_of(race);
    return entries && !entries->empty() ? entries->front().car : race.setup.car;
}

// A host file whole, nothing when it cannot be read or is above the host replay bound.
std::optional<std::vector<std::uint8_t>> read_card_file(const std::string& path) {
    // One byte more than the bound is asked for, so a file that is too long can be told from one
    // that just fits. A file of exactly kMaxHostReplayBytes passes, and one byte more is refused.
    std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(path, kMaxHostReplayBytes + 1);
    if (bytes && bytes->size() > kMaxHostReplayBytes) return std::nullopt;
    return bytes;
}

// A loaded card lap as the race's ghost (Track A) or the logger's second lap (Track B).
bool race_ghost_from(Race& race, const replay::Demonstration& demo, bool track_b) {
    // A recording that gives no lap leaves the race's present ghost and logger source untouched.
    std::shared_ptr<const Race::GhostLap> lap = race.ghost_from(demo);
    if (!lap) return false;
    if (track_b)
        race.ghosts.set_source(std::move(lap));
    else
        race.ghosts.set_lap(std::move(lap));
    return true;
}

bool session_finished(const std::string& sequence, const menu::QuickWork& work) {
    return (sequence == "mission" || sequence == "championship" || sequence == "solo_event") &&
           work.get("IsSessionFinished") == 1;
}

} // namespace

// Runs one frame of the menus with the race moving behind them. Once the menus' project has
// finished, flags left by earlier calls decide what that project was, tested in this order: a
// ghost being picked, the open logger, another project opened from the quick menu, and last the
// quick menu itself. The order matters because menus_return_ can be set together with
// ghost_pending, and that ghost must be loaded before the quick menu returns.
void RaceScreen::quick_frame(App& app, const torv::MenuInput& input, const torv::PadState& pad, double dt) {
    // 1. The menus.
    std::optional<std::string> error;
    // A returned error and a thrown exception end alike: the text is noted and the race is left
    // for the menus.
    try {
        error = menus_->frame(input, pad);
    } catch (const std::exception& e) {
        error = std::string(e.what());
    }
    if (error) {
        menus_->note("stopped: " + *error);
        leave_to_menus(app);
        return;
    }
    // 2. The race behind the menus, the computer driving.
    if (std::isfinite(dt) && dt > 0) step_time_ += dt;
    const input::RaceInput empty;
    // At most four fixed steps run in a frame, so a slow frame cannot demand ever more work from
    // the next one.
    for (int i = 0; i < 4 && step_time_ >= race::kFixedStep; ++i) {
        step_time_ -= race::kFixedStep;
        ++fixed_steps_;
        race_->step(empty, true);
    }
    // Time beyond one step is thrown away. If a stall leaves ten steps due, four run, six remain
    // and are cut to one, so the race does not rush to catch up.
    step_time_ = std::min(step_time_, race::kFixedStep);
    // 3. The guide pages.
    if (guide_shown_ && !guide_ended_) {
        hide_guide_buttons();
        // The guide ends when its page reports that it is done, or at once on Start. When
        // end_guide returns false, guide_ended_ stays false and the next frame tests again.
        if ((race_->license.page_state() != 0 && race_->license.page_done()) || (input.pressed & race::pad::kStart)) {
            if (end_guide()) guide_ended_ = true;
        }
    }
    // 4.
    if (!menus_->project_finished()) return;

    menu::GameState& state = menus_->state();
    const std::shared_ptr<menu::QuickWork> work_ptr = menu::quick_work(state);
    menu::QuickWork fallback;
    menu::QuickWork& work = work_ptr ? *work_ptr : fallback;

    // The best-lap ghost or logger track of a card file into the race; true when loaded, with
    // the recording's time in `ms`.
    std::int64_t ms = 0;
    // The file goes through read, unscramble, parse and ghost conversion, and a failure at any
    // stage returns false. Only the parser fills `why`, so an earlier failure is logged without a
    // reason. `ms` is cleared first, so a failed load does not keep the time of the previous one.
    const auto ghost_load = [&](const std::string& path, bool track_b) -> bool {
        ms = 0;
        try {
            std::string why;
            bool loaded = false;
            const std::optional<std::vector<std::uint8_t>> file = read_card_file(path);
            std::optional<std::vector<std::uint8_t>> plain;
            if (file) plain = save::unscramble(*file, 0, save::kReplayFile);
            if (plain && app.disc()) {
                const sim::Program program = sim::Program::load(*app.disc());
                if (const std::optional<replay::Demonstration> demo = replay::Demonstration::parse(*plain, program, &why)) {
                    loaded = race_ghost_from(*race_, *demo, track_b);
                    ms = demo->run_ms;
                }
            }
            if (!loaded) {
                torv::log_message(torv::LogLevel::Warn, "Drive: the best lap replay %s does not load%s%s", path.c_str(),
                                  why.empty() ? "" : ": ", why.c_str());
                return false;
            }
            // While the logger is open its own branch logs the load with the track letter, so this
            // message is skipped.
            if (!logger_open)
                torv::log_message(torv::LogLevel::Info, "Drive: the ghost loaded from %s (%d ms)", path.c_str(),
                                  static_cast<int>(ms));
            return true;
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Drive: the best lap replay %s: %s", path.c_str(), e.what());
            return false;
        }
    };

    // 5. A ghost chosen on the card.
    if (menus_return_ && ghost_pending) {
        // A failed load is only logged. menus_return_ is still set, so control goes on to the
        // branch that brings the quick menu back.
        ghost_pending = false;
        if (!state.chosen_card_path.empty()) ghost_load(state.chosen_card_path, false);
        state.chosen_card_path.clear();
    }
    // 6. The data logger.
    if (logger_open) {
        // A slot of 0 or more means the card project opened for a track has just ended. Slot 0 is
        // Track A and any other is Track B. An empty path means nothing was chosen, and the logger
        // reopens either way.
        if (logger_slot >= 0) {
            const std::int32_t slot = logger_slot;
            logger_slot = -1;
            if (!state.chosen_card_path.empty() && ghost_load(state.chosen_card_path, slot != 0)) {
                work.set("CanLogger", 1);
                if (slot == 0) logger_track_a = true;
                torv::log_message(torv::LogLevel::Info, "Drive: the Analyzer's Track %c loaded from %s (%d ms)",
                                  slot == 0 ? 'A' : 'B', state.chosen_card_path.c_str(), static_cast<int>(ms));
            }
            state.chosen_card_path.clear();
            open_logger();
            return;
        }
        // The logger's page ended because it wants a track. logger_open stays true while the card
        // project runs, so its end arrives at the branch above with logger_slot telling which
        // track to fill.
        if (state.logger_track_request >= 0) {
            logger_slot = state.logger_track_request;
            state.chosen_card_path.clear();
            state.card_course = setup_.course;
            state.card_car = first_car_label(*race_);
            state.menu_mode = "MODE_LOAD_BESTLAP_REPLAY";
            try {
                menus_->start_project("labomode");
            } catch (const std::exception& e) {
                menus_->note(std::string("stopped: ") + e.what());
                leave_to_menus(app);
            }
            return;
        }
        // The logger was closed for good. CanLogger gets back the value saved when it was opened,
        // because loading a track may have set it to 1.
        logger_open = false;
        state.logger_track_request = -1;
        work.set("CanLogger", logger_can);
        // A loaded Track A took the place of the race's ghost, so the world's ghost is dropped and
        // the values are cleared. canReplay must be 0 before the enter_quick call below, which
        // reads it back.
        if (logger_track_a) {
            logger_track_a = false;
            if (race_->world) race_->world->ghost.reset();
            work.set("canSaveGhost", 0);
            work.set("CanLogger", 0);
            work.set("canReplay", 0);
        }
        enter_quick(work.get("canReplay"), false, false);
        return;
    }
    // 7. A project the quick menu opened has finished.
    if (menus_return_) {
        // A call still waiting for the finished project is dropped so that it cannot run later.
        // The rows are not filled again, as the race has not changed.
        state.pending_menu_call.reset();
        enter_quick(work.get("canReplay"), false, false);
        return;
    }
    // 8. The quick menu's command.
    const std::string command = work_ptr ? work_ptr->take_command() : std::string("COMMAND_NOTHING");
    // With no shared work the command is COMMAND_NOTHING, which quick_command treats as leaving.
    // The mark cleared here is set again by enter_quick if the quick menu comes back.
    state.during_quick_menu = 0;
    quick_command(app, command);
}

// The first branch whose command and condition both match acts and returns. A command whose
// condition fails drops through to the last line, which shows the quick menu again: COMMAND_REPLAY
// with no recorded frames does so. The work is read after quick_frame has taken the command out of
// it.
void RaceScreen::quick_command(App& app, const std::string& command) {
    if (!menus_ || !race_) return;
    menu::GameState& state = menus_->state();
    const std::shared_ptr<menu::QuickWork> work_ptr = menu::quick_work(state);
    menu::QuickWork fallback;
    const menu::QuickWork& work = work_ptr ? *work_ptr : fallback;
    const bool finished = session_finished(sequence_, work);
    const bool forelap_hud = forelap_hud_ != nullptr;
    const bool recorded = !race_->frames.empty();
    // A project that cannot start is noted and the menus are told to finish, so the screen does
    // not wait for a project that never ran.
    const auto start = [&](const std::string& project) {
        try {
            menus_->start_project(project);
        } catch (const std::exception& e) {
            menus_->note(std::string("stopped: ") + e.what());
            menus_->finish();
        }
    };
    // The recording is prepared first, then goes one of two ways. Forelap menus are answered
    // through the pending call and the quick menu returns at once, while the others open a card
    // project and menus_return_ brings the quick menu back when it ends.
    const auto save_replay = [&] {
        pend_replay(app, false);
        if (menus_->is_forelap()) {
            // The call is copied and cleared before it runs, so a new one set from inside it is
            // not wiped.
            if (const auto call = state.pending_menu_call) {
                state.pending_menu_call.reset();
                if (*call) (*call)("", "");
            }
            enter_quick(work.get("canReplay"), !finished, false);
            return;
        }
        menus_return_ = true;
        state.menu_mode = "MODE_SAVE_FULL_REPLAY";
        start("labomode");
    };

    if (command == "COMMAND_SPECTATOR" || command == "COMMAND_START") {
        // A finished session cannot be run again: the quick menu returns with canReplay at 0 and
        // its rows filled afresh.
        if (finished) {
            enter_quick(0, true, false);
            return;
        }
        // The tune must come before start_run, since it changes the equipment and marks the race
        // for a restart.
        apply_quick_tune();
        start_run(command == "COMMAND_SPECTATOR" || (setup_.configured && setup_.bvex), false);
        return;
    }
    if (command == "COMMAND_CONTINUE" && guide_shown_) {
        // quick_page holds the canReplay value of the last enter_quick, so leaving the guide shows
        // the same quick menu as before.
        enter_quick(quick_page, false, false);
        return;
    }
    if (command == "COMMAND_DEMONSTRATION") {
        if (forelap_hud && is_license(sequence_)) {
            enter_quick(quick_page, false, true);
            return;
        }
        // The request's race code names the demonstration, with the setup's event as the fallback.
        // These flags are set by hand because begin_demo does not pass through start_run. When it
        // returns false, start_run lets the B-Vex driver show the run instead.
        const std::string label = !state.race_request.race_code.empty() ? state.race_request.race_code : setup_.event;
        menus_run_ = false;
        bvex_run_ = false;
        demonstration_ = true;
        result_reported_ = false;
        step_time_ = 0;
        if (!race_->begin_demo(app, label)) start_run(true, true);
        return;
    }
    if (command == "COMMAND_REPLAY" && recorded) {
        menus_run_ = false;
        race_->start_replay(false);
        return;
    }
    if ((command == "COMMAND_SAVE_REPLAY" && recorded) || (command == "COMMAND_SAVE_GHOST" && forelap_hud && recorded)) {
        save_replay();
        return;
    }
    if (command == "COMMAND_SAVE_GHOST" && !forelap_hud && race_->ghosts.lap()) {
        pend_replay(app, true);
        menus_return_ = true;
        state.menu_mode = "MODE_SAVE_BESTLAP_REPLAY";
        start("labomode");
        return;
    }
    if (command == "COMMAND_LOAD_GHOST") {
        menus_return_ = true;
        // ghost_pending makes quick_frame load the chosen file when the project ends. With the
        // forelap HUD it stays false, so quick_frame does not load the file itself.
        ghost_pending = !forelap_hud;
        state.chosen_card_path.clear();
        state.card_course = setup_.course;
        state.card_car = first_car_label(*race_);
        state.menu_mode = "MODE_LOAD_BESTLAP_REPLAY";
        start(forelap_hud ? "memcard" : "labomode");
        return;
    }
    if (command == "COMMAND_LOGGER" && !forelap_hud) {
        logger_open = true;
        logger_slot = -1;
        // Kept so that quick_frame can put the value back when the logger closes.
        logger_can = work.get("CanLogger");
        logger_track_a = false;
        open_logger();
        return;
    }
    if (command == "COMMAND_OPTION" || command == "COMMAND_SETTINGS") {
        menus_return_ = true;
        start(command == "COMMAND_OPTION" ? "option" : "setting");
        return;
    }
    if (command == "COMMAND_FREE_QUALIFY" && sequence_ == "championship" && !setup_.qualify) {
        free_qualify(app);
        return;
    }
    // When next_race returns false, the command is also in the list below, so the screen leaves
    // for the menus.
    if (command == "COMMAND_NEXT_RACE" && next_race(app)) return;
    if (command == "COMMAND_EXIT" || command == "COMMAND_NOTHING" || command == "COMMAND_RETIRE_CHAMPIONSHIP" ||
        command == "COMMAND_NEXT_RACE" || command == "COMMAND_RETURN_MENU") {
        if (sequence_ == "championship") {
            // A series with every session run is closed whatever the command: count 5 and session
            // 5 gives suspend_series(false) even for COMMAND_EXIT. Before that, retiring passes
            // false and a plain exit passes true, while the other commands leave the series as it
            // is.
            if (state.series.count >= 1 && state.series.session >= state.series.count) state.suspend_series(false);
            else if (command == "COMMAND_RETIRE_CHAMPIONSHIP") state.suspend_series(false);
            else if (command == "COMMAND_EXIT") state.suspend_series(true);
        }
        leave_to_menus(app);
        return;
    }
    enter_quick(work.get("canReplay"), !finished, false);
}

// Puts the quick menu, or the guide page when `guide` is set, over the standing race. `fill`
// rebuilds the rows and race values and suits a changed race; without it just canReplay is renewed
// and the rest of the work is kept. Returns false without menus or when the project cannot start.
bool RaceScreen::enter_quick(std::int32_t can_replay, bool fill, bool guide) {
    if (!menus_) return false;
    // 1. The race stands under the menus.
    if (race_ && race_->world) race_->stand(guide);
    quick_guide_hook_ = guide;
    menus_run_ = true;
    menus_return_ = false;
    bvex_run_ = false;
    paused_ = false;
    pause_player_.reset();
    pause_choice_.clear();
    guide_shown_ = guide;
    guide_ended_ = false;

    menu::GameState& state = menus_->state();
    std::shared_ptr<menu::QuickWork> work_ptr = menu::quick_work(state);
    // The new work is stored in the game state, so later quick_frame and quick_command calls find
    // the same object.
    if (!work_ptr) {
        work_ptr = std::make_shared<menu::QuickWork>();
        state.quick_work = work_ptr;
    }
    menu::QuickWork& work = *work_ptr;
    const menu::RaceRequest& request = state.race_request;

    // 2. The race's values.
    if (fill) {
        const std::vector<WorldEntry>* entries = race_ ? world_entries_of(*race_) : nullptr;
        // There is at least one row, even without a world, and the setup's car then fills it.
        const std::size_t cars = std::max<std::size_t>(entries ? entries->size() : 0, 1);
        std::vector<std::size_t> places(cars, 0);
        for (std::size_t i = 0; i < cars; ++i) {
            // A car without a grid slot takes its own index. For three cars with slots 2, -1 and 0
            // the places are 2, 1 and 0, and a slot of 7 would be clamped to 2. The clamp keeps
            // each place inside the rows.
            const std::int64_t slot = entries && i < entries->size() && (*entries)[i].grid_slot >= 0
                                          ? (*entries)[i].grid_slot
                                          : static_cast<std::int64_t>(i);
            places[i] = static_cast<std::size_t>(std::clamp<std::int64_t>(slot, 0, static_cast<std::int64_t>(cars) - 1));
        }
        work.rows.assign(cars, menu::QuickRow{});
        for (std::size_t i = 0; i < cars; ++i) {
            // Rows are in grid order while entries are in car order, and `places` leads from one
            // to the other. Car 0 is the player, hence places[0] as the grid number.
            menu::QuickRow& row = work.rows[places[i]];
            if (entries && i < entries->size()) {
                row.name = (*entries)[i].car;
                row.paint = (*entries)[i].colour;
            } else {
                row.name = setup_.car;
                row.paint = setup_.paint;
            }
            row.tire = request.tire_idx;
        }
        work.set("numberOfEntries", static_cast<std::int32_t>(cars));
        work.set("playerGridNumber", static_cast<std::int32_t>(places[0]));
        work.set("canReplay", can_replay);
        work.set("Laps", setup_.laps);
        work.course = setup_.course;
        work.event = request.race_code;
        work.entry_car = request.car_code;
        menus_->fill_player_car(work, race_ ? first_car_label(*race_) : setup_.car);

        if (sequence_ == "championship") {
            const std::int32_t session = state.series.session;
            const std::int32_t count = state.series.count;
            work.set("SessionNumber", session);
            // Session counts from 0: session 4 of 5 gives 4 + 1 >= 5 and is the final one. The sum
            // is made in 64 bits so that it cannot overflow, and a count of 0 is never final.
            work.set("IsFinalSession", count > 0 && static_cast<std::int64_t>(session) + 1 >= count ? 1 : 0);
            work.event = championship_race();
            for (std::size_t i = 0; i < cars; ++i)
                work.rows[places[i]].standing = i < state.series.results.size() ? state.series.results[i].first : 0;
        }
        // The tune's starting values are written once. A later fill would otherwise overwrite what
        // the player has set.
        if ((sequence_ == "time_trial" || sequence_ == "single_race") && !quick_defaults_written_) {
            quick_defaults_written_ = true;
            menu::start_quick_tune(work, setup_.course_surface, request);
            sim::QuickTuneGears gears;
            try {
                db::SpecDb* db = app_.db();
                if (db && !db->forelap() && app_.disc()) {
                    sim::Equipment equipment{};
                    // The setup's equipment counts before the stock car. If the stock car cannot
                    // be found, empty equipment is used, so the slider still gets its range from
                    // quick_tune_gears.
                    if (setup_.equipment) {
                        equipment = *setup_.equipment;
                    } else {
                        const sim::Program program = sim::Program::load(*app_.disc());
                        if (!sim::stock_car(*db, program, setup_.car, equipment)) equipment = sim::Equipment{};
                    }
                    gears = sim::quick_tune_gears(*db, equipment);
                }
            } catch (const std::exception& e) {
                gears = {};
                torv::log_message(torv::LogLevel::Warn, "Drive: the Quick Tune's gears: %s", e.what());
            }
            work.set("QuickTuneGearMaxSpeed", gears.position);
            work.set("QuickTuneGearMaxSpeedMin", gears.lowest);
            work.set("QuickTuneGearMaxSpeedMax", gears.highest);
        }
        if (sequence_ != "single_race") {
            work.set("prize", 0);
            work.set("IsSessionFinished", 0);
            const float length = race_ && race_->world ? race_->world->lap_length() : 0.0f;
            // Converting a NaN or an out-of-range double to a 32-bit integer is undefined in C++,
            // so the length is tested and clamped first. 5123.7 becomes 5123, as the fraction is
            // cut.
            const double metres = std::isfinite(length) ? std::clamp<double>(length, -2147483648.0, 2147483647.0) : 0.0;
            work.set("CourseLength", static_cast<std::int32_t>(metres));
        }
    } else {
        // 3.
        work.set("canReplay", can_replay);
    }
    // 4.
    work.set("dispGuidePage", guide ? 1 : 0);
    // 5. Ghosts and the logger.
    if (forelap_hud_) {
        // With the forelap HUD, saving a ghost in the licences depends on canReplay alone. Without
        // it, a recorded run and a ghost lap are both needed. That second case just raises the
        // values to 1 and does not clear them.
        if (sequence_ == "license" || sequence_ == "license_race") work.set("canSaveGhost", can_replay != 0 ? 1 : 0);
    } else if ((sequence_ == "freerun" || sequence_ == "license" || sequence_ == "time_trial") && race_ &&
               !race_->frames.empty() && race_->ghosts.lap()) {
        work.set("canSaveGhost", 1);
        work.set("CanLogger", 1);
    }
    // 6. The quick menu's project.
    quick_page = can_replay;
    // Set before the project starts; quick_frame clears it once the quick menu's command is taken.
    state.during_quick_menu = 1;
    try {
        menus_->start_project(menu::quick_project(sequence_));
    } catch (const std::exception& e) {
        menus_->note(std::string("stopped: ") + e.what());
        menus_->finish();
        return false;
    }
    return true;
}

// Turns the quick menu's sliders into equipment for the next run. The work is done on a local
// copy, so a failure on the way leaves the setup and the race with the equipment they had.
void RaceScreen::apply_quick_tune() {
    // 1.
    if (!menus_ || (sequence_ != "time_trial" && sequence_ != "single_race")) return;
    // 2.
    db::SpecDb* db = app_.db();
    const std::shared_ptr<menu::QuickWork> work = menu::quick_work(menus_->state());
    if (!db || !work || db->forelap() || !app_.disc()) return;
    // 3.
    if (work->get("IsQuickTuned") == 0) return;
    // Cleared before the work, so a tune that fails is not tried again at the next start unless
    // the menu sets the mark once more.
    work->set("IsQuickTuned", 0);
    try {
        // 4.
        const sim::Program program = sim::Program::load(*app_.disc());
        // 5.
        sim::Equipment equipment{};
        // An earlier tune or the setup's own equipment is the base. The stock car serves when
        // there is none, and without either the tune is dropped.
        if (setup_.equipment) equipment = *setup_.equipment;
        else if (!sim::stock_car(*db, program, setup_.car, equipment)) return;
        // 6.
        sim::QuickTune tune;
        tune.power = work->get("QuickTunePowerLevel");
        tune.weight = work->get("QuickTuneWeightLevel");
        tune.front_tire = work->get("QuickTuneFrontTireType");
        tune.rear_tire = work->get("QuickTuneRearTireType");
        tune.gear_max_speed = work->get("QuickTuneGearMaxSpeed");
        torv::Vfs* vfs = app_.vfs();
        const sim::FileRead read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        };
        sim::apply_quick_tune(*db, program, read, equipment, tune, setup_.course_surface);
        // 7.
        setup_.equipment = equipment;
        // The equipment is held in the screen's setup, the race's setup and the world's first
        // entry. All three must agree, and restart_pending marks the race so that the change is
        // taken up.
        if (race_) {
            race_->setup.equipment = equipment;
            if (race_->world && !race_->world->setup.entries.empty()) {
                race_->world->setup.entries.front().equipment = equipment;
                race_->world->setup.entries.front().has_equipment = true;
            }
            race_->restart_pending = true;
        }
        // 8.
        torv::log_message(torv::LogLevel::Info,
                          "Drive: the Quick Tune: power %d%%, weight %d%%, tire kinds %d / %d, gearbox slider %d",
                          int{equipment.u8(sim::place::power_level)}, int{equipment.u8(sim::place::weight_level)},
                          int{sim::tire_kind(*db, equipment, 0)}, int{sim::tire_kind(*db, equipment, 1)},
                          int{equipment.u8(sim::place::gear_slider)});
    } catch (const std::exception& e) {
        // 9.
        torv::log_message(torv::LogLevel::Warn, "Drive: the Quick Tune: %s", e.what());
    }
}

// Carries over what may have changed in the game state since the race was built, and is called
// before a run begins.
void RaceScreen::take_state_records(Race& race) {
    if (!menus_) return;
    const menu::GameState& state = menus_->state();
    // The B-Vex driver's experience record and its 8 parameter bytes.
    if (race.world) {
        race.world->setup.bvex_values = state.bvex_driver;
        const auto word = static_cast<std::uint64_t>(state.race_request.course_unit_value);
        // The lowest byte goes first: a word of 0x0102 gives 02, 01 and then zeros. The 64-bit
        // word covers at most eight bytes, since a wider shift would be undefined.
        for (std::size_t i = 0; i < race.world->setup.bvex_extra.size(); ++i)
            race.world->setup.bvex_extra[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    // The garage car's condition, when it changed since the race was set up.
    const std::optional<std::array<std::uint8_t, 32>> now = menu::race_condition(state, state.race_request.garage_slot);
    // Both conditions must exist and differ. An unchanged condition leaves restart_pending alone,
    // so it causes no needless restart.
    if (race.setup.condition && now && *race.setup.condition != *now) {
        race.setup.condition = *now;
        if (race.world && !race.world->setup.entries.empty())
            race.world->setup.entries.front().condition = entry_condition(*now);
        race.restart_pending = true;
    }
}

// Everything the run depends on is handed over before begin_run: the state's records, the song,
// the player's choice and the ghost setting. Some of these set restart_pending, which has to
// happen before the run begins. The run flags are set even when there is no race.
void RaceScreen::start_run(bool bvex, bool demonstration) {
    // 1.
    menus_run_ = false;
    bvex_run_ = bvex;
    demonstration_ = demonstration;
    result_reported_ = false;
    replay_shot_.clear();
    replay_shot.clear();
    if (!race_) return;
    Race& race = *race_;
    if (menus_ && !sequence_.empty()) {
        menu::GameState& state = menus_->state();
        // 2, 3.
        take_state_records(race);
        // 4. The championship's last race plays its own song.
        if (sequence_ == "championship") {
            const std::int64_t count = state.series.count;
            // Session 4 of 5 gives 4 + 1 >= 5 and so choice 1, by the same test as IsFinalSession
            // in enter_quick.
            race.music_choice = count > 0 && static_cast<std::int64_t>(state.series.session) + 1 >= count ? 1 : 0;
        }
    }
    // 5.
    apply_player_choice(race);
    // 6.
    if (menus_) race.ghosts.set_wanted(menu::settings_from(menus_->state().options).automatic_ghost);
    // 7.
    race.begin_run(bvex, false);
    // 8.
    step_time_ = 0;
}

void RaceScreen::hide_guide_buttons() {
    if (menus_) menus_->hide_guide_buttons();
}

// Without menus this is false, which quick_frame takes as a guide that has not ended yet.
bool RaceScreen::end_guide() { return menus_ && menus_->end_guide(); }

void RaceScreen::apply_player_choice(Race& race) const {
    if (!race.world) return;
    const PlayerChoice given = player_choice(false);
    RaceWorld::PlayerChoice choice;
    // The order of the bytes and of the two values below is the layout set_player receives, so a
    // new setting must not be slipped in between.
    choice.bytes = {static_cast<std::uint8_t>(given.automatic), static_cast<std::uint8_t>(given.asm_on),
                    static_cast<std::uint8_t>(given.tcs_on), static_cast<std::uint8_t>(given.active_steering),
                    given.steering_assist};
    choice.values = {given.feedback_power, given.power_assist};
    // Index 0 is the player's car. The mark is raised when set_player returns true and is not
    // cleared otherwise, so a restart asked for earlier by the tune or the car's condition
    // survives.
    if (race.world->set_player(choice, 0)) race.restart_pending = true;
}

} // namespace kelv
