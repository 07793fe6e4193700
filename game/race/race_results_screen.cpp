// The race screen's end of a run: the result handed to the menus once per run, the quick
// work's prize, best time and grid rows, the medal level and target times, and the end-of-race
// log.

#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "game/race/race_bridges.h"
#include "game/race/race_results.h"
#include "game/race/race_session.h"
#include "game/race/race_world.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/session/race_result.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace kelv {

namespace {

// The menus' quick work; null without menus or quick work.
std::shared_ptr<menu::QuickWork> quick_of(RaceMenus* menus) {
    return menus ? menu::quick_work(menus->state()) : nullptr;
}

// Saturates instead of wrapping when a 64-bit time is narrowed to the result's 32 bits:
// 3,000,000,000 becomes 2,147,483,647.
std::int32_t clamp_ms(std::int64_t ms) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
}

} // namespace

std::int64_t RaceScreen::test_time(int kind) const {
    // Kinds outside 0..2 are pulled to the nearest end so the index stays inside both arrays: -1
    // reads gold, 7 reads bronze.
    const std::size_t at = kind < 0 ? 0 : kind > 2 ? 2 : static_cast<std::size_t>(kind);
    static const char* const keys[3] = {"goldTime", "silverTime", "bronzeTime"};
    if (const auto quick = quick_of(menus_.get())) return race::target_time(quick->get(keys[at]), test_times_[at]);
    return test_times_[at];
}

int RaceScreen::prize_level() const {
    // 3, one past the bronze index, is the answer whenever car 0 has no finished, unfailed run, so
    // medal_level only ever sees a real finishing time.
    if (!race_ || race_->flow.cars.empty() || !race_->flow.cars[0].finished || race_->test_failed) return 3;
    const std::int64_t t = race_->flow.run_ms(0);
    return race::medal_level(t, test_time(0), test_time(1), test_time(2));
}

std::string RaceScreen::championship_race() const {
    if (!menus_) return {};
    const menu::GameState& game = menus_->state();
    return race::championship_code(game.race_request.race_code, game.series.session);
}

// Builds the result from the flow, the setup and the world, passes it to the menus, then writes
// the quick work. run_over calls it before enter_quick, so the prize, best time and grid rows are
// already in place by then.
void RaceScreen::report_result() {
    // The flag is set only after these checks pass, so a call before the first frame does not use
    // up the run's one report. The paths that begin another run clear it again.
    if (result_reported_ || demonstration_ || !menus_ || !race_ || race_->frames.empty()) return;
    result_reported_ = true;
    menu::GameState& game = menus_->state();
    const std::shared_ptr<menu::QuickWork> quick = menu::quick_work(game);
    const race::RaceFlow& flow = race_->flow;
    const bool has_player = !flow.cars.empty();
    const bool finished = has_player && flow.cars[0].finished;

    menu::RaceResult result;
    result.race_label = game.race_request.race_code;
    result.course_label = game.race_request.course_code.empty() ? setup_.course : game.race_request.course_code;
    result.bvex_mode = bvex_run_;
    result.garage_slot = game.current_car;
    result.finished = finished;
    if (has_player) {
        // The flow counts places from 1 and the result from 0: first becomes 0, third becomes 2. A
        // place of 0 or less also becomes 0.
        const int place = flow.place(0);
        result.place = place > 0 ? place - 1 : 0;
    }
    result.time_ms = finished ? clamp_ms(flow.run_ms(0)) : 0;
    result.distance = race_->distance_run;
    result.bvex_distance = race_->distance_bvex;

    // -1 stands for no player; the tests for at least 1 below treat it, like 0, as no lap.
    const std::int64_t best_lap = has_player ? flow.cars[0].best_lap_ms : -1;
    result.kind = race::result_kind(sequence_);
    result.run_kind = race::result_run_kind(sequence_);
    if (race::is_licence_sequence(sequence_)) {
        result.medal = race::medal_name(prize_level());
    } else if (result.kind == 4) {
        // The series label takes the plain race code, while the race label set above is replaced
        // by the code that also depends on the series' session.
        result.series_label = game.race_request.race_code;
        result.race_label = championship_race();
    } else if (result.kind == 3 && best_lap >= 1) {
        // Here the best lap replaces the run's time, even for an unfinished run: laps of 33000,
        // 31000 and 32000 ms report 31000, not 96000.
        result.time_ms = clamp_ms(best_lap);
    }
    if (best_lap >= 1) result.best_lap_ms = clamp_ms(best_lap);

    const RaceWorld* world = race_->world.get();
    if (world && !world->setup.entries.empty() && world->setup.entries[0].has_equipment)
        result.equipment = world->setup.entries[0].equipment;
    // top_speed_bits holds a float's bit pattern, so it has to be converted; a plain numeric cast
    // would give a meaningless speed.
    if (setup_.machine_test == 3 && finished)
        result.top_speed = torv::ee::to_host(static_cast<std::uint32_t>(race_->top_speed_bits));
    if (world) {
        if (const auto record = world->bvex_record(0)) {
            result.bvex_record = *record;
            result.bvex_class = world->bvex_class(0);
            result.bvex_course = setup_.bvex_book_word_taken;
            std::array<std::uint8_t, 384> book{};
            for (std::size_t i = 0; i < setup_.bvex_book.size(); ++i) {
                // Each word is stored low byte first: 0x1234 at i = 5 gives book[10] = 0x34 and
                // book[11] = 0x12. The 384 bytes take at most 192 words.
                book[2 * i] = static_cast<std::uint8_t>(setup_.bvex_book[i] & 0xFF);
                book[2 * i + 1] = static_cast<std::uint8_t>(setup_.bvex_book[i] >> 8);
            }
            result.bvex_book = book;
            result.bvex_book_word = setup_.bvex_book_word;
        }
    }
    const std::vector<race::RaceFlow::ResultRow> rows = flow.results();
    std::vector<race::GridCar> grid;
    for (const race::RaceFlow::ResultRow& row : rows) {
        menu::RaceResult::Finisher finisher;
        finisher.entry = static_cast<std::int32_t>(row.car);
        // A row whose car has no setup entry is still listed, with its label and paint left at
        // their defaults.
        if (world && row.car < world->setup.entries.size()) {
            finisher.car_label = world->setup.entries[row.car].car;
            finisher.paint = world->setup.entries[row.car].colour;
        }
        finisher.finished = row.finished;
        finisher.time_ms = row.finished ? clamp_ms(row.time_ms) : race::kResultNoTime;
        // This must come before the push below, which moves the finisher and its label away. The
        // grid keeps the flow's unclamped time even for cars that did not finish.
        grid.push_back({row.car, finisher.car_label, finisher.paint, row.finished, row.time_ms});
        result.finishers.push_back(std::move(finisher));
    }

    std::optional<std::int64_t> prize;
    // A failure in the menus costs only the prize: it stays empty, and the best time and grid rows
    // are still written.
    try {
        prize = menus_->race_finished(result);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race result: %s", e.what());
    }
    if (!quick) return;
    if (prize && (sequence_ == "mission" || sequence_ == "championship" || sequence_ == "solo_event"))
        quick->set("prize", race::clamp_prize(*prize));

    if (sequence_ == "machinetest" && setup_.machine_test == 3) {
        if (finished) {
            const std::int32_t speed =
                race::top_speed_hundredths(static_cast<std::uint32_t>(race_->top_speed_bits));
            // Only a finished run that is strictly faster replaces the stored speed; an equal one
            // leaves it alone.
            if (speed > quick->get("BestMaxSpeed")) quick->set("BestMaxSpeed", speed);
        }
    } else if (race::keeps_best_time(sequence_, setup_.machine_test, forelap_hud_ != nullptr)) {
        const bool licence = race::is_licence_sequence(sequence_);
        // A licence test competes with its whole run, and only when finished with a medal; the
        // other sequences compete with their best lap. -1 means there is no time to offer.
        const std::int64_t candidate = licence ? (finished && result.medal != "failed" ? result.time_ms : -1) : best_lap;
        std::int64_t stored = quick->get("BestTime");
        // A stored 0 means no licence time yet. It is swapped for the no-time value first, so that
        // 0 does not enter the comparison as a time.
        if (licence && stored == 0) {
            quick->set("BestTime", race::kResultNoTime);
            stored = race::kResultNoTime;
        }
        const std::int32_t after = race::best_time_after(candidate, stored);
        if (after != stored) quick->set("BestTime", after);
    }

    // A mission must be finished to write its rows; the other two sequences write them either way.
    // The player's row stays -1 unless grid_rows sets it.
    if (sequence_ == "championship" || sequence_ == "solo_event" || (sequence_ == "mission" && finished)) {
        std::int32_t player_row = -1;
        quick->rows = race::grid_rows(quick->rows, grid, player_row);
        quick->set("playerGridNumber", player_row);
        quick->set("IsSessionFinished", 1);
    }
}

void RaceScreen::log_report() {
    if (menus_) {
        // Only notes containing one of these two words reach the log; the others are dropped
        // silently.
        for (const std::string& note : menus_->notes())
            if (note.find("error") != std::string::npos || note.find("stopped") != std::string::npos)
                torv::log_message(torv::LogLevel::Warn, "Race menus: %s", note.c_str());
    }
    for (const std::string& line : race::timing_lines(work_ms, frame_ms))
        torv::log_message(torv::LogLevel::Info, "%s", line.c_str());
}

void RaceScreen::hand_back_to_menus(App& app) {
    menus_run_ = false;
    if (menus_) {
        menu::GameState& game = menus_->state();
        if (setup_.playlist) playlist_to(*setup_.playlist, game.play_lists[0]);
        pictures_to_options(game.options);
        game.during_quick_menu = 0;
        game.next_sequence.clear();
        game.last_sequence = sequence_;
        if (sequence_ == "replay") menus_->play_list_next(false, start_exit_ || !recorded_loaded_);
        // A project already chosen as the next one is kept; the last one is only the fallback.
        if (game.next_menu_project.empty()) game.next_menu_project = game.last_menu_project;
        if (!menus_->finished()) menus_->finish();
    }
    report(app);
}

// With menus, a recorded race leaves and a live one goes through run_over. Without them, a live
// scripted race begins again on the same Race object, and anything else reports and pops.
void RaceScreen::finish_run(App& app) {
    results_opened_ = false;
    if (menus_) {
        if (recorded_loaded_) leave_to_menus(app);
        else run_over();
        return;
    }
    if (!from_menus_ && !recorded_loaded_) {
        if (race_) race_->begin_run(false, false);
        result_reported_ = false;
        return;
    }
    report(app);
    pop(app);
}

void RaceScreen::run_over() {
    if (setup_.qualify) {
        std::vector<std::int64_t> best;
        // Laps are gathered in car order, so best[i] belongs to car i when the grid is worked out.
        if (race_)
            for (const race::RaceFlow::CarRecord& car : race_->flow.cars) best.push_back(car.best_lap_ms);
        setup_.qualify = false;
        // The values kept by free_qualify must be back before start, which makes the coming race
        // from this setup.
        setup_.laps = kept_laps;
        setup_.start_type = kept_start_type;
        setup_.countdown = kept_countdown;
        setup_.start_given = kept_start_given;
        // Without a grid from the laps, the setup's earlier places stay as they were.
        if (const std::optional<std::vector<int>> grid = race::qualify_grid(best)) {
            setup_.grid_places.assign(grid->begin(), grid->end());
            torv::log_message(torv::LogLevel::Info, "Drive: Free Qualify's grid by best laps (ms -> place):%s",
                              race::qualify_grid_line(best, *grid).c_str());
        }
        results_opened_ = false;
        result_reported_ = false;
        hud_.reset();
        race_.reset();
        start(app_);
        if (race_) {
            quick_asked = std::pair{0, true};
            enter_quick(0, true, false);
        }
        return;
    }
    const bool demo_playing = race_ && race_->demo.has_value();
    const std::int64_t clock = race_ ? race_->flow.clock : 0;
    const int replay = race::quick_replay_value(sequence_, bvex_run_, demo_playing, clock);
    report_result();
    quick_asked = std::pair{replay, race::quick_fills(sequence_, demonstration_)};
    enter_quick(quick_asked->first, quick_asked->second, false);
}

void RaceScreen::free_qualify(App& app) {
    // Call this only outside a qualifying run: a second call would keep the qualifying values,
    // such as 0 laps, and run_over would restore those for the race.
    kept_laps = setup_.laps;
    kept_start_type = setup_.start_type;
    kept_countdown = setup_.countdown;
    kept_start_given = setup_.start_given;
    setup_.qualify = true;
    setup_.laps = 0;
    setup_.start_type = 3;
    setup_.start_given = true;
    results_opened_ = false;
    result_reported_ = false;
    hud_.reset();
    race_.reset();
    start(app);
    if (race_) start_run(false, false);
}

} // namespace kelv
