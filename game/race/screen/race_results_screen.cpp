// The race screen's end of a run: the result handed to the menus once per run, the quick
// work's prize, best time and grid rows, the medal level and target times, and the end-of-race
// log; the results movies with their hosts and frame, the licence script's calls, the next
// licence test or championship race on the same screen, and the results and race monitor
// layers of the race frame.

#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "engine/gs/vxm1.h"
#include "engine/gs/vxm1_model.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/race_events.h"
#include "game/mdls/convert.h"
#include "game/mdls/model_set.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/screen/forelap_hybrid.h"
#include "game/race/screen/race_bridges.h"
#include "game/race/flow/race_grid.h"
#include "game/race/sources/world_sources.h"
#include "game/race/flow/race_results.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "game/race/flow/split_rules.h"
#include "game/race/movie/strobe_movie.h"
#include "game/session/game_state.h"
#include "game/session/lap_time.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"
#include "game/session/quick_work.h"
#include "game/session/race_result.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {

namespace {

// The menus' quick work; null without menus or quick work.
std::shared_ptr<menu::QuickWork> quick_of(RaceMenus* menus) {
    return menus ? menu::quick_work(menus->state()) : nullptr;
}

// Race times are 64-bit and the menus' are 32-bit; a value out of range stops at the nearest limit
// instead of wrapping round to a wrong sign.
std::int32_t clamp_ms(std::int64_t ms) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
}

} // namespace

// Kinds 0, 1 and 2 are gold, silver and bronze; a kind outside that range is pulled to the nearest
// end. With quick work, its stored value and the screen's own time both go to race::target_time;
// without it the screen's own time stands.
std::int64_t RaceScreen::test_time(int kind) const {
    const std::size_t at = kind < 0 ? 0 : kind > 2 ? 2 : static_cast<std::size_t>(kind);
    static const char* const keys[3] = {"goldTime", "silverTime", "bronzeTime"};
    if (const auto quick = quick_of(menus_.get())) return race::target_time(quick->get(keys[at]), test_times_[at]);
    return test_times_[at];
}

// A lower level is better: 0 to 2 are medals and 3 is none. Callers depend on this order, for
// example `level <= 2` in report_result and the choice of target in GETTIMEDIF.
int RaceScreen::prize_level() const {
    if (!race_ || race_->flow.cars.empty() || !race_->flow.cars[0].finished || race_->license.test_failed()) return 3;
    const std::int64_t t = race_->flow.run_ms(0);
    if (forelap_hud_) {
        // Mileage stays 0 when the world has no session or the player's car has no such part, and
        // grading goes ahead with that.
        std::int32_t mileage = 0;
        if (const RaceWorld* w = race_->world.get(); w && w->session)
            if (const sim::forelap::CarPart* part = race::player_forelap_part(*w->session))
                mileage = race::run_mileage(w->session->sim_cars[0], *part);
        return race::forelap::grade({clamp_ms(test_time(0)), clamp_ms(test_time(1)), clamp_ms(test_time(2))},
                                    clamp_ms(t), race_->license.judge().rules(), race_->license.player_place(),
                                    mileage, test_rule_);
    }
    return race::medal_level(t, test_time(0), test_time(1), test_time(2));
}

// Joins the request's championship code with the current session number. The answer therefore
// changes as the series moves on, and must be read while the session is still the wanted one.
std::string RaceScreen::championship_race() const {
    if (!menus_) return {};
    const menu::GameState& game = menus_->state();
    return race::championship_code(game.race_request.race_code, game.series.session);
}

// Hands one run's outcome to the menus, then updates the quick work from it. Several paths call
// this at the end of a run, and result_reported_ makes all but the first do nothing. Whoever
// starts another run on this screen has to clear that flag, as run_over, free_qualify, next_race
// and the licence retry do. A demonstration, or a race with no frames, is not reported.
void RaceScreen::report_result() {
    if (result_reported_ || demonstration_ || !menus_ || !race_ || race_->frames.empty()) return;
    // Raised before anything is handed over, so that a failure in the menus can't lead to the same
    // run being reported twice.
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
        // The flow counts places from 1 and the menus from 0, so third place is passed on as 2. A
        // place of 0 or less also becomes 0.
        const int place = flow.place(0);
        result.place = place > 0 ? place - 1 : 0;
    }
    result.time_ms = finished ? clamp_ms(flow.run_ms(0)) : 0;
    result.distance = race_->results.distance_run();
    // The condition is passed back only when the run was set up with one and the car has a garage
    // slot; in other cases the field keeps its default.
    if (race_->world && race_->world->session && race_->db && !race_->db->forelap() && setup_.condition &&
        result.garage_slot >= 0)
        result.condition = race_->world->session->condition(0);
    result.bvex_distance = race_->bvex_recorder.distance();
    if (race_->world && !bvex_run_ && race_->avex_race()) result.avex_points = race_->avex_taken();

    const std::int64_t best_lap = has_player ? flow.cars[0].best_lap_ms : -1;
    result.kind = race::result_kind(sequence_);
    result.run_kind = race::result_run_kind(sequence_);
    if (race::is_licence_sequence(sequence_)) {
        const int level = prize_level();
        result.medal = race::medal_name(level);
        result.licence_name = results_view.license_holder_;
        // The ghost is replaced only by a finished run that won a medal, so a failed attempt
        // leaves the earlier ghost in place.
        if (finished && level <= 2 && race_->ghosts.on() && race_->ghosts.lap_restart())
            race_->keep_ghost(result.time_ms);
    } else if (result.kind == 4) {
        // For this kind the request's code names the whole series. It moves to series_label, and
        // race_label becomes the single race just driven.
        result.series_label = game.race_request.race_code;
        result.race_label = championship_race();
    } else if (result.kind == 3 && best_lap >= 1) {
        // This kind is measured by its best lap, which replaces the run time even when the run was
        // not finished.
        result.time_ms = clamp_ms(best_lap);
    }
    if (best_lap >= 1) result.best_lap_ms = clamp_ms(best_lap);

    const RaceWorld* world = race_->world.get();
    // The player's parts as raced: a stock car's are the ones the session was built with.
    if (world && !world->session_entries.empty()) result.equipment = world->session_entries[0].equipment;
    else if (world && !world->setup.entries.empty() && world->setup.entries[0].has_equipment)
        result.equipment = world->setup.entries[0].equipment;
    // The recorded top speed is a raw bit pattern in the console's float format, so it is
    // converted to a host float before it leaves the race.
    if (setup_.machine_test == 3 && finished)
        result.top_speed = torv::ee::to_host(static_cast<std::uint32_t>(race_->results.top_speed_bits()));
    if (world) {
        if (const auto record = world->bvex_record(0)) {
            result.bvex_record = *record;
            result.bvex_class = world->bvex_class(0);
            result.bvex_course = setup_.bvex_book_word_taken;
            // Each 16-bit word is stored low byte first, so 0x1234 becomes 34 12. The 384 bytes
            // have room for 192 words.
            std::array<std::uint8_t, 384> book{};
            for (std::size_t i = 0; i < setup_.bvex_book.size(); ++i) {
                book[2 * i] = static_cast<std::uint8_t>(setup_.bvex_book[i] & 0xFF);
                book[2 * i + 1] = static_cast<std::uint8_t>(setup_.bvex_book[i] >> 8);
            }
            result.bvex_book = book;
            result.bvex_book_word = setup_.bvex_book_word;
        }
    }
    const std::vector<race::RaceFlow::ResultRow> rows = flow.results();
    std::vector<race::GridCar> grid;
    // One pass over the ordered rows fills two lists: the finishers for the menus' result and the
    // grid for the quick work's rows.
    for (const race::RaceFlow::ResultRow& row : rows) {
        menu::RaceResult::Finisher finisher;
        finisher.entry = static_cast<std::int32_t>(row.car);
        if (world && row.car < world->setup.entries.size()) {
            finisher.car_label = world->setup.entries[row.car].car;
            finisher.paint = world->setup.entries[row.car].colour;
        }
        finisher.finished = row.finished;
        // The menus see a car that didn't finish with the no-time value, while the grid keeps the
        // row's raw time beside its finished flag.
        finisher.time_ms = row.finished ? clamp_ms(row.time_ms) : race::kResultNoTime;
        // Must come before the push below, which moves the finisher away together with its car
        // label.
        grid.push_back({row.car, finisher.car_label, finisher.paint, row.finished, row.time_ms});
        result.finishers.push_back(std::move(finisher));
    }

    std::optional<std::int64_t> prize;
    try {
        // An exception here leaves the prize empty, but the quick work is still brought up to date
        // below.
        prize = menus_->race_finished(result);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race result: %s", e.what());
    }
    if (!quick) return;
    if (prize && (sequence_ == "mission" || sequence_ == "championship" || sequence_ == "solo_event"))
        quick->set("prize", race::clamp_prize(*prize));

    if (sequence_ == "machinetest" && setup_.machine_test == 3) {
        if (finished) {
            // Compared after conversion to the stored whole-number unit, so a gain too small to
            // show there doesn't count as a record. Here the larger number wins, unlike the best
            // time below.
            const std::int32_t speed =
                race::top_speed_hundredths(static_cast<std::uint32_t>(race_->results.top_speed_bits()));
            if (speed > quick->get("BestMaxSpeed")) quick->set("BestMaxSpeed", speed);
        }
    } else if (race::keeps_best_time(sequence_, setup_.machine_test, forelap_hud_ != nullptr)) {
        const bool licence = race::is_licence_sequence(sequence_);
        // A licence test offers its whole run time, and only when it earned a medal; other
        // sequences offer their best lap. -1 means there is no candidate.
        const std::int64_t candidate = licence ? (finished && result.medal != "failed" ? result.time_ms : -1) : best_lap;
        std::int64_t stored = quick->get("BestTime");
        // For licence tests a stored 0 means that no time has been set. It is replaced by the
        // no-time value first, since a real time could never beat zero.
        if (licence && stored == 0) {
            quick->set("BestTime", race::kResultNoTime);
            stored = race::kResultNoTime;
        }
        const std::int32_t after = race::best_time_after(candidate, stored);
        if (after != stored) quick->set("BestTime", after);
    }

    // A mission fills the grid only when finished; the other two also do so after an abandoned
    // run.
    if (sequence_ == "championship" || sequence_ == "solo_event" || (sequence_ == "mission" && finished)) {
        std::int32_t player_row = -1;
        quick->rows = race::grid_rows(quick->rows, grid, player_row);
        quick->set("playerGridNumber", player_row);
        quick->set("IsSessionFinished", 1);
    }
}

void RaceScreen::log_report() {
    if (menus_) {
        // Only notes that speak of trouble are logged. "stopped" is the word open_logger starts
        // its note with when the logger project fails.
        for (const std::string& note : menus_->notes())
            if (note.find("error") != std::string::npos || note.find("stopped") != std::string::npos)
                torv::log_message(torv::LogLevel::Warn, "Race menus: %s", note.c_str());
    }
    if (const audio::RaceSound* sound = race_sound())
        torv::log_message(torv::LogLevel::Info, "Drive: the race's sound: %d count beeps, %d starts, music \"%s\", master %.2f",
                          sound->count_beeps(), sound->starts(), sound->music_path().c_str(),
                          static_cast<double>(sound->fade_level()));
    for (const std::string& line : race::timing_lines(work_ms, frame_ms))
        torv::log_message(torv::LogLevel::Info, "%s", line.c_str());
}

// Copies the screen's settings back into the menu state, names what ran last and lets the menus
// carry on. The state is filled in before finish(), so the menus leave the race with it complete.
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
        // A next project that is already chosen is kept; only an empty one falls back to the
        // project the menus came from.
        if (game.next_menu_project.empty()) game.next_menu_project = game.last_menu_project;
        if (!menus_->finished()) menus_->finish();
    }
    report(app);
}

// Ends the results and picks the way out: a loaded recording returns to the menus, an ordinary run
// goes to run_over, and without menus the screen removes itself.
void RaceScreen::finish_run(App& app) {
    results_opened_ = false;
    results_view.results_player_.reset();
    if (menus_) {
        if (recorded_loaded_) leave_to_menus(app);
        else run_over();
        return;
    }
    // No menus to hand the run back to: the screen leaves, a scripted race too.
    report(app);
    pop(app);
}

// Takes one of three ways after a run. A qualifying run turns into the real race on a new grid, a
// first photo drive plays its own replay, and anything else is reported and followed by the quick
// menu.
void RaceScreen::run_over() {
    if (setup_.qualify) {
        // The best laps are copied now, because the records holding them go away with
        // race_.reset() below.
        std::vector<std::int64_t> best;
        if (race_)
            for (const race::RaceFlow::CarRecord& car : race_->flow.cars) best.push_back(car.best_lap_ms);
        // The settings free_qualify put aside go back before start() runs, as it builds the next
        // race from setup_.
        setup_.qualify = false;
        setup_.laps = kept_laps;
        setup_.start_type = kept_start_type;
        setup_.countdown = kept_countdown;
        setup_.start_given = kept_start_given;
        // With no grid to be had from the laps, the earlier grid places stay as they were.
        if (const std::optional<std::vector<int>> grid = race::qualify_grid(best)) {
            setup_.grid_places.assign(grid->begin(), grid->end());
            torv::log_message(torv::LogLevel::Info, "Drive: Free Qualify's grid by best laps (ms -> place):%s",
                              race::qualify_grid_line(best, *grid).c_str());
        }
        results_view.results_player_.reset();
        results_opened_ = false;
        result_reported_ = false;
        hud_.reset();
        race_.reset();
        start(app_);
        // start() may leave no race behind, so the quick menu is entered only when there is one.
        if (race_) {
            quick_asked = std::pair{0, true};
            enter_quick(0, true, false);
        }
        return;
    }
    // A photo drive replays itself once before its quick menu.
    if (sequence_ == "photo_drive" && !bvex_run_ && !demonstration_ && !drive_replay_started_ && race_ &&
        !race_->frames.empty()) {
        report_result();
        // Marks the replay as shown. When it ends and this method runs again, the test above fails
        // and control goes on to the quick menu; the report_result call there then does nothing,
        // as the run is already reported.
        drive_replay_started_ = true;
        menus_run_ = false;
        race_->start_replay(false);
        return;
    }
    drive_replay_started_ = false;
    // Both values are read before end_demo() below, so that the quick menu is chosen from the
    // state in which the run ended.
    const bool demo_playing = race_ && race_->demo.run().has_value();
    const std::int64_t clock = race_ ? race_->flow.clock : 0;
    const int replay = race::quick_replay_value(sequence_, bvex_run_, demo_playing, clock);
    if (sequence_ == "license" && demo_playing) race_->end_demo();
    report_result();
    quick_asked = std::pair{replay, race::quick_fills(sequence_, demonstration_)};
    enter_quick(quick_asked->first, quick_asked->second, false);
}

// Rebuilds the race as a qualifying run with a lap count of 0 and an immediate start. The real
// race's laps, start type and countdown are put aside first, and run_over restores them when this
// run ends.
void RaceScreen::free_qualify(App& app) {
    kept_laps = setup_.laps;
    kept_start_type = setup_.start_type;
    kept_countdown = setup_.countdown;
    kept_start_given = setup_.start_given;
    setup_.qualify = true;
    setup_.laps = 0;
    setup_.start_type = race::StartType::kAtOnce;
    setup_.start_given = true;
    results_view.results_player_.reset();
    results_opened_ = false;
    result_reported_ = false;
    hud_.reset();
    race_.reset();
    start(app);
    // Driving begins directly here, while the race that follows qualifying goes through the quick
    // menu first.
    if (race_) start_run(false, false);
}

namespace {

using Value = race::StrobePlayer::Value;

// Changes ASCII letters only and ignores the locale, so the movies' call names compare the same on
// any system.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The first argument as an integer row index, when there is one and it is a finite number.
std::optional<std::int64_t> index_of(const std::vector<Value>& args) {
    if (args.empty()) return std::nullopt;
    const double n = args[0].to_number();
    // The bound keeps the cast inside the 64-bit range, since converting a larger double is
    // undefined. Such numbers, NaN and infinity give -1, which results_call rejects like any
    // negative index. Other values lose their fraction: 2.9 gives 2.
    if (!std::isfinite(n) || n < -9.0e18 || n > 9.0e18) return std::int64_t{-1};
    return static_cast<std::int64_t>(n);
}

// The place number n of a "GETPOINT" argument: "R" or "r" and digits, 1 or more; none for
// anything else.
std::optional<std::int64_t> point_place(const std::string& text) {
    // At most 12 characters leave 11 digits, so the sum below can't overflow 64 bits. "R3" gives
    // 3; "R", "R0" and "R2x" give nothing.
    if (text.size() < 2 || (text[0] != 'R' && text[0] != 'r') || text.size() > 12) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    if (n < 1) return std::nullopt;
    return n;
}

// The words both results hosts answer alike: "NAVIGATEALL" frees the player's pointer in both
// directions; "PLAY_SOUND" plays the menu sound its first argument names (an empty name
// without one); they and any other word answer 0.
Value shared_results_word(const std::string& name, const std::vector<Value>& args, race::StrobePlayer* player,
                          App& app) {
    if (name == "NAVIGATEALL" && player) {
        player->vertical = true;
        player->horizontal = true;
    }
    if (name == "PLAY_SOUND")
        if (audio::AppSound* sound = app.sound()) sound->menu().play(args.empty() ? std::string() : args[0].to_string());
    return Value::of(0.0);
}

// The car states of the shown moment: the replay frame while replaying, else the live states.
std::span<const race::CarState> shown_states(const Race& race) {
    // The span points into the race's own storage and must not be kept past the current frame. A
    // frame index beyond the last frame gives an empty span.
    if (race.replaying) {
        if (race.frame_index < race.frames.size()) return race.frames[race.frame_index];
        return {};
    }
    if (!race.world || !race.world->simulation) return {};
    return race.world->simulation->cars();
}

} // namespace

// Gives each car a letter at its position on the ground plane, taken from coordinates 0 and 2. The
// letter follows the car's grid slot, or its index when the slot is negative, so it stays the same
// while places change.
std::vector<RaceHud::Letter> RaceScreen::map_letters(const Race& race) {
    std::vector<RaceHud::Letter> letters;
    const std::span<const race::CarState> states = shown_states(race);
    for (std::size_t c = 0; c < states.size(); ++c) {
        std::int64_t number = 0;
        if (race.world && c < race.world->setup.entries.size()) {
            const std::int32_t slot = race.world->setup.entries[c].grid_slot;
            number = slot >= 0 ? slot : static_cast<std::int64_t>(c);
        }
        // Slot 2 becomes 'C'. The clamp keeps later numbers inside the alphabet, so slot 25 and
        // anything above it share 'Z'.
        const char letter = static_cast<char>('A' + std::clamp<std::int64_t>(number, 0, 25));
        letters.push_back({states[c].position[0], states[c].position[2], letter});
    }
    return letters;
}

// Clears what the last results left behind, then starts a player on the licence movie or the
// common one. Without either, no player exists: draw_results shows a plain panel and results_frame
// waits for Cross.
void RaceScreen::open_results(App& app) {
    // Set even when no movie loads, because results_frame would otherwise open the results again
    // on each frame.
    results_opened_ = true;
    results_view.results_closed_ = false;
    results_view.results_phase_ = 0;
    results_view.shown_order_.clear();
    results_view.trophy_kind_ = -1;
    results_view.hud_canvas_set_ = true;
    results_view.license_holder_.clear();
    torv::Vfs* vfs = app.vfs();
    const race::MovieReader read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    if (!results_view.results_movie_ && !results_view.results_movie_read_) {
        // The attempt is remembered apart from its outcome, so a missing movie is looked for once
        // and not after every run.
        results_view.results_movie_read_ = true;
        results_view.results_movie_ = race::load_results_movie(read);
    }
    const bool licence = race::is_licence_sequence(sequence_);
    if (licence && !results_view.license_results_movie_ && !results_view.license_movie_read_) {
        results_view.license_movie_read_ = true;
        race::LicenseMovie found = race::load_license_results_movie(read);
        results_view.license_results_movie_ = std::move(found.movie);
        results_view.license_pages_ = results_view.license_results_movie_ && found.pages;
    }
    if (licence && results_view.license_results_movie_) {
        // The current view is put aside in the cameras and -1 takes its place. A view that is
        // already -1 is skipped, as it would overwrite the one put aside earlier.
        if (results_view.license_pages_ && race_ && !race_->cameras.replay_script().records.empty() &&
            race_->view != -1) {
            race_->cameras.set_view_pending(race_->view);
            race_->view = -1;
        }
        // The movie is kept beside its player because draw_results needs both, and has to draw the
        // same movie the player was made for.
        results_view.results_player_movie_ = results_view.license_results_movie_;
        results_view.results_player_ = std::make_unique<race::StrobePlayer>(
            results_view.license_results_movie_, [this](const std::string& name, const std::vector<Value>& args) {
                return license_results_call(name, args);
            });
        return;
    }
    // A licence test whose own movie could not be loaded also arrives here and uses the common
    // results movie.
    if (!results_view.results_movie_) return;
    results_view.results_player_movie_ = results_view.results_movie_;
    results_view.results_player_ = std::make_unique<race::StrobePlayer>(
        results_view.results_movie_,
        [this](const std::string& name, const std::vector<Value>& args) { return results_call(name, args); });
}

// Returns board row numbers sorted by series points, highest first; `after` adds what this race
// earns. With 10, 12 and 9 points on rows 0, 1 and 2 the order is 1, 0, 2. If the places earn 6, 3
// and 1, the totals are 16, 15 and 10 and the order becomes 0, 1, 2.
std::vector<std::uint64_t> RaceScreen::standing_order(bool after) {
    std::vector<std::uint64_t> order;
    if (!race_) return order;
    const std::vector<race::ResultBoard::Row>& rows = race_->results.board().rows;
    // A car the series table doesn't list keeps 0 points.
    std::vector<std::int64_t> keys(rows.size(), 0);
    const std::vector<menu::SeriesState::Result>* table = menus_ ? &menus_->state().series.results : nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t entry = rows[i].car;
        if (table && entry >= 0 && static_cast<std::size_t>(entry) < table->size())
            keys[i] = (*table)[static_cast<std::size_t>(entry)].first;
        // The row number serves as the finishing place, counted from 0, so this relies on the
        // board being in finishing order.
        if (after && menus_) keys[i] += menus_->points_for_place(static_cast<std::int32_t>(i));
        order.push_back(i);
    }
    // The sort is stable, so cars level on points stay in the order of the board.
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) { return keys[a] > keys[b]; });
    return order;
}

// Answers the results movie's questions. In a championship the same callbacks change meaning as
// the movie moves through its phases: 0 and 1 show the race's own order, 2 the standings before
// this race with the points being added, and 3 the final standings. What the championship part
// doesn't answer falls through to the plain answers, and from there to the shared words.
Value RaceScreen::results_call(const std::string& raw_name, const std::vector<Value>& args) {
    const std::string name = upper(raw_name);
    const race::ResultBoard* board = race_ ? &race_->results.board() : nullptr;
    const std::size_t row_count = board ? board->rows.size() : 0;
    const std::optional<std::int64_t> index = index_of(args);
    const bool indexed = index && *index >= 0;
    std::optional<std::size_t> row;
    // Left empty for a missing, negative or too large index; the answers below test it instead of
    // checking the range again.
    if (indexed && static_cast<std::uint64_t>(*index) < row_count) row = static_cast<std::size_t>(*index);

    // The display name of a board row's car: empty for a negative entry or one the world lacks.
    const auto car_name = [this, board](std::size_t r) -> std::string {
        const std::int32_t entry = board->rows[r].car;
        return entry < 0 ? std::string() : race_->display_name(static_cast<std::size_t>(entry));
    };
    const auto series_points = [this, board](std::size_t r) -> std::int64_t {
        const std::int32_t entry = board->rows[r].car;
        const std::vector<menu::SeriesState::Result>& table = menus_->state().series.results;
        return entry >= 0 && static_cast<std::size_t>(entry) < table.size() ? table[static_cast<std::size_t>(entry)].first
                                                                            : 0;
    };
    const auto points_text = [this](char sign, std::int64_t points) {
        return race::point_text(hud_ ? hud_->word("ChampionShipPointFormat") : std::string(), sign, points);
    };

    if (sequence_ == "championship" && menus_) {
        if (name == "ISSTAGE1") return Value::boolean(menus_->state().series.session == 0);
        if (name == "ISCHAMPIONSHIP") return Value::boolean(true);
        // The phase words don't return here. They run on to the end of the method, where the
        // shared words answer 0.
        if (name == "TOPOINTDISP") results_view.results_phase_ = 1;
        if (name == "TOPOINTADDPHASE" || name == "TOPOINTRANKINGPHASE") {
            results_view.results_phase_ = name == "TOPOINTADDPHASE" ? 2 : 3;
            // From here on the lines stand for other cars than before, so the board is touched for
            // the movie to read them anew.
            if (race_) race_->results.edit_board().touch();
        }
        if (name == "GETPOINT") {
            // Places count from 1 in the text, so "R1" is the leader; a place beyond the last row
            // gives an empty text.
            const std::optional<std::int64_t> n = args.empty() ? std::nullopt : point_place(args[0].to_string());
            if (!n || static_cast<std::uint64_t>(*n) > row_count) return Value::of(std::string());
            const std::int32_t place = static_cast<std::int32_t>(*n - 1);
            if (results_view.results_phase_ < 2) return Value::of(points_text('+', menus_->points_for_place(place)));
            // From phase 2 on, the place is looked up in the standings before this race and the
            // total including this race's points is shown. With the order 1, 0, 2, "R1" finds row
            // 1: its 12 earlier points plus 3 make 15.
            const std::vector<std::uint64_t> before = standing_order(false);
            const std::size_t r = static_cast<std::size_t>(before[static_cast<std::size_t>(place)]);
            return Value::of(points_text(' ', series_points(r) + menus_->points_for_place(static_cast<std::int32_t>(r))));
        }
        if (results_view.results_phase_ >= 2) {
            // Phase 2 lists the cars by their old standings and phase 3 by the new ones. From here
            // on, row is the car's row on the board and no longer the line on screen.
            const std::vector<std::uint64_t> order = standing_order(results_view.results_phase_ == 3);
            if (row) row = static_cast<std::size_t>(order[*row]);
            if (name == "CB_GETNAME" && row) {
                const std::size_t at = static_cast<std::size_t>(*index);
                // Notes which board row each line shows, so that take_result_externals can put the
                // matching car icon beside the name. The list is first filled with each line
                // showing its own row, which gives lines not yet asked for a sensible entry.
                while (results_view.shown_order_.size() < row_count)
                    results_view.shown_order_.push_back(results_view.shown_order_.size());
                results_view.shown_order_[at] = *row;
                return Value::of(car_name(*row));
            }
            if (name == "CB_GETTIME" && row) {
                // The final phase shows one total. The phase before it shows both parts, such as
                // 12 earlier points followed by the 3 just won.
                const std::int64_t won = menus_->points_for_place(static_cast<std::int32_t>(*row));
                if (results_view.results_phase_ == 3) return Value::of(points_text(' ', series_points(*row) + won));
                return Value::of(std::to_string(series_points(*row)) + " +" + points_text(' ', won));
            }
            if (name == "CB_PLAYERRANK" && board) {
                // The answer is the line on which the player now stands. If no row matches, the
                // plain answer further down is used.
                for (std::size_t i = 0; i < order.size(); ++i)
                    if (static_cast<std::int64_t>(order[i]) == board->player_row) return Value::of(static_cast<double>(i));
            }
        }
    }

    if (name == "CB_ISVISIBLE") return Value::boolean(row.has_value());
    if (name == "CB_STABLE") return Value::boolean(row && race_->results.edit_board().take_changed(*row));
    if (name == "CB_GETNAME") return Value::of(row ? car_name(*row) : std::string());
    if (name == "CB_GETTIME") return Value::of(row ? board->rows[*row].text : std::string());
    if (name == "CB_PLAYERRANK") return Value::of(board ? static_cast<double>(board->player_row) : 0.0);
    if (name == "CB_ENABLEEXIT") return Value::of(1.0);
    if (name == "CB_RACEEXIT") {
        // Only a flag is set: the movie's player is in the middle of this call and must not be
        // destroyed here. results_frame sees the flag after the player has returned.
        results_view.results_closed_ = true;
        return Value::of(0.0);
    }
    return shared_results_word(name, args, results_view.results_player_.get(), app_);
}

// Answers the licence results movie. The version with pages takes a name and shows a rank, and its
// words are tested first; "GETTIME" exists in both versions but is written differently in each. A
// failed or unfinished test gives an empty or no-time answer.
Value RaceScreen::license_results_call(const std::string& raw_name, const std::vector<Value>& args) {
    const std::string name = upper(raw_name);
    const bool finished = race_ && !race_->flow.cars.empty() && race_->flow.cars[0].finished;
    std::int64_t t = 0;
    if (race_ && !race_->flow.cars.empty()) {
        const race::RaceFlow& flow = race_->flow;
        if (finished) {
            t = flow.run_ms(0);
        } else {
            // Dividing by 3 brings the clock to milliseconds, the unit of start_ms. A clock of
            // 90000 gives 30000, and a car that started at 5000 has been running for 25000.
            t = flow.clock / 3;
            if (flow.setup().own_start_times) t -= flow.cars[0].start_ms;
        }
    }
    const bool done = finished && !race_->license.test_failed();

    if (name == "PRIZELEVEL") return Value::of(static_cast<double>(prize_level()));
    if (results_view.license_pages_) {
        if (name == "GETDEFAULTNAME") return Value::of(menus_ ? menus_->license_default_name() : std::string());
        if (name == "NAMEENTRY" && !args.empty()) {
            // Kept for report_result, which passes it on as the licence's name, and given to the
            // menus as the next default.
            results_view.license_holder_ = args[0].to_string();
            if (menus_) menus_->set_license_default_name(results_view.license_holder_);
            return Value::of(1.0);
        }
        if (name == "GETTIME") return Value::of(race::format_lap_time(done ? t : -1));
        // A rank is asked for only with a medal; otherwise the movie receives -1, which
        // license_call also gives without menus.
        if (name == "GETRANK")
            return Value::of(finished && prize_level() <= 2 ? static_cast<double>(license_call("getRankOf", static_cast<int>(t)))
                                                            : -1.0);
    }
    if (name == "GETTIME") return Value::of(done ? race::seconds_text(t) : race::format_lap_time(-1));
    if (name == "GETTITLE") return Value::of(license_title());
    if (name == "EXIT_MENU") {
        results_view.results_closed_ = true;
        // Any argument other than "retry", or none at all, closes the results in the ordinary way.
        // results_frame acts on both flags.
        results_view.license_retry_ = !args.empty() && args[0].to_string() == "retry";
        return Value::of(0.0);
    }
    if (name == "GETTIMEDIF") {
        if (!done) return Value::of(std::string());
        const int level = prize_level();
        // Compares with the next better medal: level 3 against bronze, 2 against silver, 1 against
        // gold. Level 0 has nothing above it and is measured against gold itself.
        const std::int64_t target = test_time(level <= 1 ? 0 : level == 2 ? 1 : 2);
        return Value::of(race::time_difference_text(t, target));
    }
    return shared_results_word(name, args, results_view.results_player_.get(), app_);
}

std::int32_t RaceScreen::license_call(const char* method, int value) {
    if (!menus_) return -1;
    return menus_->license_rank(method, value);
}

// True while the licence results are up after a live, finished run. It turns false once the run is
// marked finished, its replay starts or the player is released.
bool RaceScreen::license_page() const {
    return race::is_licence_sequence(sequence_) && race_ && !race_->replaying && !race_->demo.run().has_value() &&
           !race_->run_finished && !race_->flow.cars.empty() && race_->flow.cars[0].finished &&
           results_view.results_player_;
}

// Moves the screen on to the next licence test or championship race. The request is worked out on
// a copy first, so most failures return false with the current race untouched. Once the copy is
// stored, the setup is rewritten and the race rebuilt; false after that point means start() left
// no race.
bool RaceScreen::next_race(App& app) {
    if (!menus_) return false;
    menu::GameState& game = menus_->state();
    menu::RaceRequest request = game.race_request;
    if (sequence_ == "license") {
        const std::string next = menus_->next_license_test(request.race_code);
        if (next.empty()) return false;
        request.race_code = next;
        // The old course and car are emptied so that complete_race_request has to supply the new
        // test's. If either is still empty afterwards, the test can't be run.
        request.course_code.clear();
        request.car_code.clear();
        request.garage_slot = -1;
        menus_->complete_race_request(request);
        if (request.course_code.empty() || request.car_code.empty()) return false;
        request.sequence = sequence_;
        // The finished sequence is closed and its pending results are reset before the new quick
        // work starts, so that the next test doesn't inherit them.
        game.end_race_sequence();
        game.best_rank = 15;
        game.sequence_name = sequence_;
        game.pending_event = {};
        game.pending_best_time = race::kResultNoTime;
        game.pending_trial = 0;
        game.pending_trial_course = 0;
        game.pending_day = 1;
        menus_->start_quick_work(request);
    } else if (sequence_ == "championship") {
        // The session number must already point at the next race; once it reaches the count, the
        // series is over.
        if (game.series.count < 1 || game.series.session >= game.series.count || !app.db()) return false;
        try {
            const RaceData data = race_data(app, &world_hooks_);
            const db::RaceEvents events(*app.db(), data.read);
            const std::optional<db::RaceEvent> event = events.event(championship_race());
            if (!event || event->course_label.empty()) return false;
            request.course_code = event->course_label;
            // The stored request keeps the event's own laps; only the setup's are capped below.
            if (event->laps >= 1)
                request.laps = static_cast<std::int32_t>(
                    std::min<std::uint32_t>(event->laps, std::numeric_limits<std::int32_t>::max()));
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Drive: the next race: %s", e.what());
            return false;
        }
    } else {
        return false;
    }

    game.race_request = request;
    // Runs while setup_ and race_ still describe the race that has just ended.
    report(app);
    setup_.course = request.course_code;
    setup_.event = request.race_code;
    if (request.laps >= 1) setup_.laps = race::next_race_laps(request.laps, setup_.laps);
    if (sequence_ == "license") {
        setup_.car = request.car_code;
        // A negative colour in the request becomes paint 0.
        setup_.paint = std::max(request.car_color, 0);
        // The last test's parts and condition are dropped before test_car prepares the new car, so
        // they can't carry over to it.
        setup_.equipment.reset();
        setup_.condition.reset();
        test_car(race_data(app, &world_hooks_), setup_, request);
    } else {
        // The player comes first and the opponents follow in setup order. An opponent with no
        // equipment entry of its own is passed without one.
        std::vector<std::pair<std::string, std::optional<sim::Equipment>>> entries;
        entries.emplace_back(setup_.car, setup_.equipment);
        for (std::size_t i = 0; i < setup_.opponents.size(); ++i)
            entries.emplace_back(setup_.opponents[i],
                                 i < setup_.opponent_equipment.size() ? setup_.opponent_equipment[i] : std::nullopt);
        // The first race has no standings to order the grid by, so any places left from earlier
        // are cleared.
        if (game.series.session > 0) setup_.grid_places = menus_->championship_grid_places(entries);
        else setup_.grid_places.clear();
    }
    torv::Vfs* vfs = app.vfs();
    // The "r_" prefix is dropped unless course data exists under the full name: without
    // "crs/r_abc", "r_abc" becomes "abc". This has to happen before the course's start settings
    // are applied.
    if (setup_.course.rfind("r_", 0) == 0 && !(vfs && vfs->exists("crs/" + setup_.course)))
        setup_.course.erase(0, 2);
    apply_course_start(race_data(app, &world_hooks_), setup_, true);

    // The flags are cleared together with the old race. If they stayed set, the next run's results
    // would neither open nor be reported.
    results_view.results_player_.reset();
    results_opened_ = false;
    result_reported_ = false;
    hud_.reset();
    race_.reset();
    start(app);
    if (!race_) return false;
    enter_quick(0, true, false);
    return true;
}

// Runs the results for one frame after the player's car has finished: feeds the pad to the movie,
// waits for it to close, then starts a retry, a replay or the end of the run. Returns true when
// the run has moved on or the screen is leaving, and false while the results are still up or don't
// apply.
bool RaceScreen::results_frame(App& app, const torv::MenuInput& input, double dt) {
    const race::RaceFacts facts = race_facts();
    if (!race_ || facts.replay_watched() || facts.demo_runs || facts.run_finished || !facts.player_finished || paused_)
        return false;
    const bool licence = race::is_licence_sequence(sequence_);
    if (licence) race_->license_sound(prize_level());
    if (!results_view.results_player_ && !results_opened_) open_results(app);
    bool done = false;
    if (results_view.results_player_) {
        // The board is brought up to date before the movie advances, so that its callbacks read
        // this frame's finishers.
        race_->results.edit_board().follow(race_->flow);
        const int v = input.vertical();
        // The movie listens for keyboard codes, so the pad is translated: 38 and 40 for the
        // vertical axis, 37 and 39 for the horizontal, 27 for Triangle and 32 for Cross. The
        // horizontal axis and Triangle are passed only to the licence movie with pages.
        if (v < 0) results_view.results_player_->key(38);
        if (v > 0) results_view.results_player_->key(40);
        if (results_view.license_pages_ && license_page()) {
            const int h = input.horizontal();
            if (h < 0) results_view.results_player_->key(37);
            if (h > 0) results_view.results_player_->key(39);
            if (input.pressed & race::pad::kTriangle) results_view.results_player_->key(27);
        }
        if (!online_ && (input.pressed & race::pad::kCross)) results_view.results_player_->key(32);
        if (results_view.results_player_) results_view.results_player_->advance(static_cast<float>(dt));
        // Online, closing the results only restarts the movie, as the screen is left by its own
        // request below. The board is touched so that the restarted movie fills its rows again.
        if (online_ && results_view.results_closed_) {
            results_view.results_closed_ = false;
            if (results_view.results_player_) results_view.results_player_->restart();
            race_->results.edit_board().touch();
        }
        done = results_view.results_closed_;
    } else {
        done = !online_ && (input.pressed & race::pad::kCross);
    }
    if (online_ && leave_online_asked(input)) {
        results_view.results_player_.reset();
        pop(app);
        return true;
    }
    if (!done) return false;
    if (licence && results_view.license_retry_) {
        results_view.license_retry_ = false;
        results_opened_ = false;
        results_view.results_player_.reset();
        // The attempt is reported before begin_run() replaces its state. The flag is then cleared
        // further down, so that the new attempt can be reported in its turn.
        report_result();
        apply_player_choice(*race_);
        race_->begin_run(false, false);
        result_reported_ = false;
        step_time_ = 0;
        return true;
    }
    results_view.results_player_.reset();
    report_result();
    // Marks the run as over, so the test at the top keeps later frames from opening the results
    // again.
    race_->run_finished = true;
    if (demonstration_) return true;
    const bool replays = sequence_.empty() || sequence_ == "single_race" || sequence_ == "solo_event" ||
                         sequence_ == "championship";
    // Only these kinds of race replay on their own, and only after the player has crossed the line
    // more than once.
    if (replays && !race_->bvex_mode && !race_->flow.cars.empty() && race_->flow.cars[0].crossings > 1)
        race_->start_replay(false);
    // While a replay started here is running, the end of the run waits for it; otherwise it
    // follows at once.
    if (!(race_->replaying && !race_->replay_from_stand)) finish_run(app);
    return true;
}

// Sorts the named places the movie leaves open for the game to fill: the screen area, the trophy
// and the car icons. The lists are emptied first, so they hold only what the latest drawing of the
// movie asked for.
void RaceScreen::take_result_externals(const std::vector<RaceHud::MovieExternal>& externals) {
    results_view.result_icons_.clear();
    results_view.trophy_places_.clear();
    const bool licence = race::is_licence_sequence(sequence_);
    const race::ResultBoard* board = race_ ? &race_->results.board() : nullptr;
    for (const RaceHud::MovieExternal& e : externals) {
        if (e.name == "_EXT" || e.name == "screen") {
            results_view.screen_external_ = e.name;
            results_view.hud_canvas_ = {e.x, e.y, e.scale, e.alpha};
            results_view.hud_canvas_set_ = true;
        } else if (e.name == "TropyPanel" || e.name == "BRONZ") {
            // "BRONZ" counts only in the licence movie with pages, while "TropyPanel" counts in
            // either licence movie.
            if (licence && results_view.results_player_ && (e.name == "TropyPanel" || results_view.license_pages_)) {
                ++results_view.trophy_asked_;
                results_view.trophy_places_.push_back(e);
            }
        } else if (e.name.rfind("_EXT_CARICON", 0) == 0) {
            // The prefix is 12 characters long, so "_EXT_CARICON3" leaves "3", which is row 2. At
            // most 9 digits are accepted, and a name with anything else after the prefix is
            // skipped.
            const std::string digits = e.name.substr(12);
            std::int64_t n = 0;
            bool number = !digits.empty() && digits.size() <= 9;
            for (const char c : digits) {
                if (c < '0' || c > '9') number = false;
                else n = n * 10 + (c - '0');
            }
            if (!number) continue;
            std::int64_t row = n - 1;
            // In the points phases a line may show another row's car, so the icon follows the
            // order results_call noted for the names.
            if (results_view.results_phase_ >= 2 && n >= 1 &&
                static_cast<std::uint64_t>(row) < results_view.shown_order_.size())
                row = static_cast<std::int64_t>(results_view.shown_order_[static_cast<std::size_t>(row)]);
            if (board && row >= 0 && static_cast<std::uint64_t>(row) < board->rows.size()) {
                const std::int32_t car = board->rows[static_cast<std::size_t>(row)].car;
                if (car >= 0) results_view.result_icons_.push_back({car, e.x, e.y, e.alpha, false});
            }
        }
    }
}

// Draws the movie with the trophy and car icons on top, or a plain table when there is no movie or
// no HUD to draw it with.
void RaceScreen::draw_results(App& app, torv::Ui& ui) {
    if (!race_) return;
    results_view.trophy_asked_ = 0;
    if (results_view.results_player_ && hud_ && results_view.results_player_movie_) {
        std::vector<RaceHud::MovieExternal> externals;
        hud_->draw_movie(*results_view.results_player_movie_, *results_view.results_player_, &externals);
        // Cleared before the places are sorted. On the licence page the canvas then counts as set
        // only if the movie names a screen area in this very frame.
        if (license_page()) results_view.hud_canvas_set_ = false;
        take_result_externals(externals);
        for (const RaceHud::MovieExternal& place : results_view.trophy_places_) draw_trophy(app, ui, place);
        draw_result_icons(ui);
        return;
    }
    results_view.result_icons_.clear();
    results_view.trophy_places_.clear();
    const std::vector<race::RaceFlow::ResultRow> rows = race_->flow.results();
    // Each row takes 16 units and the frame around them 40. Six rows give a height of 136, and
    // centring that in 360 puts the top at 112.
    const float h = 16.0f * static_cast<float>(rows.size()) + 40.0f;
    const float x0 = (ui.width - 360.0f) * 0.5f;
    const float y0 = (360.0f - h) * 0.5f;
    const torv::Color light = torv::rgba(230, 230, 235);
    const torv::Color grey = torv::rgba(140, 140, 150);
    const torv::Color amber = torv::rgba(255, 196, 40);
    ui.fill(x0, y0, 360, h, torv::rgba(0, 0, 0, 170));
    const std::string title = hud_ ? hud_->word("RaceResult", "RESULT") : std::string("RESULT");
    ui.text_center_in(x0, 360, y0 + 8, title, light);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const race::RaceFlow::ResultRow& row = rows[i];
        const float y = y0 + 30.0f + 16.0f * static_cast<float>(i);
        // Car 0 is the player, whose row is picked out in amber.
        const torv::Color colour = row.car == 0 ? amber : light;
        ui.text(x0 + 12, y, std::to_string(i + 1), colour);
        ui.text(x0 + 40, y, torv::Ui::clip(race_->display_name(row.car), 200), colour);
        ui.text_right(x0 + 348, y, row.finished ? race::format_lap_time(row.time_ms) : std::string("--'--.---"), colour);
    }
    ui.text_center_in(x0, 360, y0 + h + 4, torv::Ui::expand_prompts("{Cross}: OK"), grey);
}

// Hands the collected icons to the world for drawing. Entries with a negative car are left out,
// since as unsigned indices they would point far beyond the last car.
void RaceScreen::draw_result_icons(torv::Ui& ui) {
    if (!race_ || !race_->world || results_view.result_icons_.empty()) return;
    std::vector<RaceWorld::Icon> icons;
    icons.reserve(results_view.result_icons_.size());
    for (const ResultIcon& icon : results_view.result_icons_)
        if (icon.car >= 0)
            icons.push_back({static_cast<std::uint64_t>(icon.car), icon.x, icon.y, icon.alpha, icon.current});
    const race::DisplayRect c = RaceHud::canvas(0);
    race_->world->draw_icons(ui, SDL_FRect{c.x, c.y, c.w, c.h}, icons);
}

// Draws the trophy for the medal won and moves its animation on. A different medal loads the model
// afresh; the same one uses the model already held. Without a medal nothing is drawn.
void RaceScreen::draw_trophy(App& app, torv::Ui& ui, const RaceHud::MovieExternal& place) {
    const std::int32_t kind = race::LicenseTrophy::kind_for(prize_level());
    if (kind <= 0 || !app.gpu() || !race_ || !race_->world) return;
    if (kind != results_view.trophy_kind_) {
        // Stored before the load, so that a model that fails to load isn't tried again on each
        // frame. open_results resets it, which gives the next results a new attempt.
        results_view.trophy_kind_ = kind;
        results_view.trophy_model_.reset();
        results_view.trophy_.start(kind);
        results_view.trophy_clock_ = app.frame_time_ns();
        try {
            torv::Vfs* vfs = app.vfs();
            const std::optional<std::vector<std::uint8_t>> bytes = vfs ? vfs->read("race/trophy.mdl") : std::nullopt;
            if (!bytes) throw std::runtime_error("race/trophy.mdl is missing");
            // Reflections kept, alpha tests baked into cut textures, colour-masked draws turned
            // into mask textures, and the textures' base levels only.
            torv::vxm1::Options options = mdls::decoder_options(mdls::Options{});
            options.reflections = 1;
            options.textures = 1;
            options.alpha_test_cuts = 1;
            options.base_level_only = 1;
            options.mask_textures = 1;
            options.texture_pack = race_->world->impl->texture_pack.get(); // the race's pack
            torv::scene::Model model;
            // The length is checked first, because comparing the four mark bytes of a shorter file
            // would read past its end.
            if (bytes->size() >= 4 && std::memcmp(bytes->data(), "VXM1", 4) == 0) {
                const torv::vxm1::Vxm1 container = torv::vxm1::Vxm1::parse(*bytes);
                options.paint = race::LicenseTrophy::material_for(kind, 3);
                model = torv::vxm1::build_model(container, options, "trophy");
            } else if (mdls::is_mdls(*bytes)) {
                const mdls::Header header = mdls::read_header(*bytes);
                // This format states how many materials it has, so the count comes from the
                // header, held to the signed range; the VXM1 branch passes a fixed 3.
                options.paint = race::LicenseTrophy::material_for(kind, static_cast<std::int32_t>(
                                                                             std::min<std::uint32_t>(header.materials, INT32_MAX)));
                model = mdls::build_model(*bytes, options, mdls::Scene{}, "trophy");
            } else {
                throw std::runtime_error("race/trophy.mdl is neither a VXM1 nor an MDLS model");
            }
            results_view.trophy_model_ = std::make_shared<torv::render::GpuModel>(*app.gpu(), model);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Trophy: %s", e.what());
        }
    }
    if (results_view.trophy_model_) {
        const race::DisplayRect c = RaceHud::canvas(0);
        // Places are given in a space 480 units high and are scaled to the canvas, so a canvas 960
        // high doubles them.
        const float s = c.h / 480.0f;
        SDL_FRect rect{c.x, c.y, c.w, c.h};
        // The licence movie with pages draws the trophy across the whole canvas. The other movie
        // gives a point, and the rectangle is centred on it: at scale 1 and s = 2 it is 564.6 wide
        // and starts 282.3 to the left.
        if (!results_view.license_pages_) {
            const float w = 282.3f * place.scale * s;
            const float h = 270.5f * place.scale * s;
            rect = {c.x + place.x * s - w * 0.5f, c.y + place.y * s - h * 0.5f, w, h};
        }
        torv::render::ItemLights light;
        light.count = 1;
        light.ambient = {0.3f, 0.3f, 0.3f};
        light.dir[0] = {0.0f, 1.0f, 0.0f};
        light.diffuse[0] = {1.0f, 1.0f, 1.0f};
        // The field of view is in radians and equals 50 degrees; the aspect ratio is 10 to 7.
        const torv::render::Mat4 projection = torv::render::perspective(0.87266463f, 1.4285715f, 0.1f, 100.0f);
        race_->world->draw_model(ui, rect, *results_view.trophy_model_, results_view.trophy_.matrix(), projection,
                                 std::clamp(results_view.trophy_opacity_, 0.0f, 1.0f) * place.alpha, true,
                                 results_view.license_pages_ ? nullptr : &light);
    }
    const std::uint64_t now = app.frame_time_ns();
    double dt = now > results_view.trophy_clock_ ? static_cast<double>(now - results_view.trophy_clock_) / 1e9 : 0.0;
    // After a long pause the animation moves on by a tenth of a second at most, which also limits
    // the steps below.
    dt = std::min(dt, 0.1);
    results_view.trophy_clock_ = now;
    // The time is cut into pieces of 1/120 s or less, so the motion depends little on the frame
    // rate; a frame of 1/60 s makes two steps. A second trophy place drawn at the same frame time
    // finds no time left and doesn't speed the motion up.
    while (dt > 0.0) {
        const double piece = std::min(dt, 1.0 / 120.0);
        results_view.trophy_.step(static_cast<float>(piece));
        dt -= piece;
    }
}

// Tells the world whether the finished test won a medal; level 3 is the one without. A failed
// test, a watched replay and a run with the forelap HUD are left out.
void RaceScreen::license_result_step() {
    if (!race_ || !race_->world || forelap_hud_ || !race::is_licence_sequence(sequence_)) return;
    const race::RaceFacts facts = race_facts();
    if (facts.replay_watched() || !facts.player_finished || race_->license.test_failed()) return;
    race_->world->license_result(prize_level() < 3);
}

// Covers the screen in black, draws the monitor movie and then fills the places it names with live
// data: car icons, sector bars, paint chips, tyres and the map. Rows follow the flow's running
// order, so row 0 is the leader.
void RaceScreen::draw_monitor(App&, torv::Ui& ui) {
    if (!race_ || !monitor_player || !hud_ || !monitor_movie || !race_->bvex_mode) return;
    ui.fill(0, 0, ui.width, 360, torv::rgba(0, 0, 0, 255));
    std::vector<RaceHud::MovieExternal> externals;
    hud_->draw_movie(*monitor_movie, *monitor_player, &externals);
    // Finds the box the movie itself defines for a name. The drawn external gives only position
    // and scale, so a panel that needs a size is skipped when the box is missing.
    const auto box_of = [this](const char* name) -> std::optional<std::array<float, 4>> {
        for (const race::StrobeMovie::External& e : monitor_movie->externals)
            if (e.name == name) return e.box;
        return std::nullopt;
    };
    const std::vector<std::uint64_t>& order = race_->flow.order;
    const std::size_t world_cars = race_->world ? race_->world->cars.size() : 0;
    // The car in focus comes from the director during a replay or demo and from the recorder while
    // driving. Before the start, or when the index is beyond the world's cars, it is car 0.
    std::size_t current = 0;
    if (race_->replaying || race_->demo.run().has_value())
        current = race_->director.focus_car();
    else if (!race_->standing)
        current = static_cast<std::size_t>(race_->bvex_recorder.focus());
    if (current >= world_cars) current = 0;
    results_view.result_icons_.clear();
    for (const RaceHud::MovieExternal& e : externals) {
        if (e.name == "CURRENTCAR_ICON") {
            results_view.result_icons_.push_back({static_cast<std::int32_t>(current), e.x, e.y, e.alpha, true});
        } else if (e.name.rfind("CARPOS_", 0) == 0 && e.name.size() > 7) {
            // The last letter is the place: "CARPOS_A" is the leader and "CARPOS_C" the third car.
            // The bounds test below drops other characters.
            const int place = e.name.back() - 'A';
            if (place >= 0 && static_cast<std::size_t>(place) < order.size())
                results_view.result_icons_.push_back(
                    {static_cast<std::int32_t>(order[static_cast<std::size_t>(place)]), e.x, e.y, e.alpha, false});
        } else if (e.name == "sector" && !monitor_shown_) {
            const int row = race::monitor_sector_row(e.y);
            const int n = static_cast<int>(
                race_->results.splits().cars().empty() ? 0 : race_->results.splits().cars().front().best.size());
            const std::optional<std::array<float, 4>> box = box_of("sector");
            // A negative row becomes a very large number in the cast, so this one comparison
            // rejects both ends of the range.
            if (static_cast<std::size_t>(row) >= order.size() || n < 1 || !box) continue;
            const std::int32_t car = static_cast<std::int32_t>(order[static_cast<std::size_t>(row)]);
            const std::vector<race::SectorBar> bars = race::sector_bars(*box, e.scale, e.x, e.y, n);
            const float distance = static_cast<std::size_t>(car) < race_->flow.cars.size()
                                       ? race_->flow.cars[static_cast<std::size_t>(car)].distance
                                       : 0.0f;
            // Counts the split points already passed, which is also the index of the sector the
            // car is in. At 1500 with points at 1000 and 2000 it is 1, the second sector.
            int now = 0;
            for (const float point : race_->results.split_points())
                if (point <= distance) ++now;
            for (int i = 0; i < n; ++i) {
                const std::int64_t best = race_->results.splits().best(car, i);
                std::int32_t rank = 0;
                // The rank is the number of cars with a strictly faster time in this sector, so
                // equal times share one. Times of 21000, 20500 and 20500 rank 2, 0 and 0. A
                // negative time means none was set and is not counted.
                if (best >= 0) {
                    for (std::size_t other = 0; other < race_->flow.cars.size(); ++other) {
                        const std::int64_t b = race_->results.splits().best(static_cast<std::int32_t>(other), i);
                        if (b >= 0 && b < best) ++rank;
                    }
                }
                const race::SectorBar& bar = bars[static_cast<std::size_t>(i)];
                const std::uint32_t colour = race::sector_color(i, best >= 0, rank, static_cast<std::int32_t>(race_->flow.cars.size()));
                hud_->draw_box(bar.x, bar.y, bar.w, bar.h, colour, e.alpha);
                if (i == now) {
                    // Marks the current sector with a strip over the lowest fifth of its bar: a
                    // bar at 100 with height 20 gets one from 116, 4 high.
                    const float top = bar.y + bar.h * 0.79999995f;
                    hud_->draw_box(bar.x, top, bar.w, bar.y + bar.h - top, 0x80C8C8C8u, e.alpha);
                }
            }
        } else if (e.name == "chip") {
            const int row = race::monitor_chip_row(e.y);
            if (static_cast<std::size_t>(row) < order.size()) {
                const std::array<std::uint32_t, 4> colours =
                    race_->world ? race_->world->paint_chip(static_cast<std::size_t>(order[static_cast<std::size_t>(row)]))
                                 : std::array<std::uint32_t, 4>{};
                // The chip is 10 by 32, so these offsets centre it on the place the movie gives.
                hud_->draw_chip(e.x - 5, e.y - 16, 10, 32, colours);
            }
        } else if (e.name == "TIRE_PANEL") {
            const std::optional<std::array<float, 4>> box = box_of("tire");
            if (!box) continue;
            // The HUD state is refreshed from the race first, since the tyre panel is drawn from
            // it.
            race_->fill(hud_state, *hud_);
            hud_->draw_monitor_tires((*box)[0] * e.scale + e.x, (*box)[1] * e.scale + e.y, e.alpha, hud_state);
        } else if (e.name == "MAP_PANEL") {
            hud_->draw_map_box(e.x, e.y, 170, map_letters(*race_), static_cast<int>(current));
        }
    }
    // Drawn after the loop, when all icons have been collected, and so on top of the bars and
    // panels.
    draw_result_icons(ui);
    hud_->draw_strip(hud_->word("RaceMonitorToolTip1"));
}

} // namespace kelv
