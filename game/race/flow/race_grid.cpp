/*
 * Fills a race Setup from the menus' request and the database: the player's equipment, the
 * opponents, the tires, the way the race starts and the rules of a test. The functions share that
 * one Setup, so their order matters: draw_grid stores the opponents and the event row, which
 * race_tires, apply_arcade_options and settle_start then read or rewrite. apply_course_start picks
 * a start type from the course, and settle_start may replace it from the event row or the test.
 * Exceptions while reading the database are logged as warnings, and the race goes on with what the
 * setup holds by then.
 */
#include "game/race/flow/race_grid.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/db/race_labels.h"
#include "game/disc/disc.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/start_planner.h"
#include "game/session/game_settings.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/sim/fittings.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/session.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kelv {

namespace {

using torv::LogLevel;
using torv::log_message;

// The request's own sequence wins over the setup's. The answer refers into one of the two
// arguments, so both must outlive its use.
const std::string& sequence_of(const menu::RaceRequest& request, const Setup& setup) {
    return request.sequence.empty() ? setup.sequence : request.sequence;
}

bool is_test(std::string_view sequence) { return is_license(sequence) || sequence == "mission"; }

struct Taken {
    std::string car;
    std::int32_t paint = -1;
    std::string name;
};

// Entries 1 up to the opponents asked for (all when none is asked for), "nil" and empty
// labels skipped.
std::vector<Taken> taken_entries(const menu::RaceRequest& request) {
    std::vector<Taken> taken;
    const std::size_t count = request.entry_cars.size();
    // Entry 0 is the player, hence the + 1: with 5 opponents asked for and 8 entries, indices 1 to
    // 5 are read. The limit is on the index, so a skipped "nil" is not made up for by a later
    // entry.
    const std::size_t end = request.overwrite_enemy_num > 0
                                ? std::min(count, static_cast<std::size_t>(request.overwrite_enemy_num) + 1)
                                : count;
    for (std::size_t i = 1; i < end; ++i) {
        const std::string& car = request.entry_cars[i];
        if (car.empty() || car == "nil") continue;
        Taken entry{car, -1, {}};
        if (i < request.entry_colors.size()) entry.paint = request.entry_colors[i];
        if (i < request.entry_enemies.size()) entry.name = request.entry_enemies[i];
        taken.push_back(std::move(entry));
    }
    return taken;
}

// The test grid of an event's pool: entries 1 to the event's cars - 1, the last pool entry
// repeated (the Forelap kind stops at the pool's end), then the player.
std::vector<sim::ai::GridEntry> test_grid(const db::RaceEvent& event, const std::vector<db::Opponent>& pool,
                                          const menu::RaceRequest& request, bool stop_at_pool) {
    std::vector<sim::ai::GridEntry> grid;
    // Pool entry 0 is the one test_car matches with the player, so opponents start at 1. An event
    // of 6 cars with a pool of 3 gives entries 1, 2, 2, 2, 2, or just 1, 2 when stopping at the
    // pool's end. An empty pool leaves the player alone.
    for (std::size_t i = 1; i < event.grid && !pool.empty(); ++i) {
        if (stop_at_pool && i >= pool.size()) break;
        const db::Opponent& o = pool[std::min(i, pool.size() - 1)];
        grid.push_back({o.car_label, std::max(o.paint, 0), o.parts_label, o.param_label, o.label, false});
    }
    grid.push_back({request.car_code, request.car_color, {}, {}, {}, true});
    return grid;
}

// draw_grid takes a variation part of -1 as a sign that the entry got no usable equipment.
bool fitted_variation(const sim::Equipment& equipment) { return equipment.part(sim::place::variation) != -1; }

} // namespace

std::optional<db::RaceEvent> find_event(const db::RaceEvents& events, std::string_view label,
                                        std::string_view region) {
    if (label.empty()) return std::nullopt;
    // The labels are tried in the order race_labels gives them, and the first that names an event
    // wins.
    for (const std::string& name : db::race_labels(label, region))
        if (std::optional<db::RaceEvent> event = events.event(name)) return event;
    return std::nullopt;
}

bool is_license(std::string_view sequence) { return sequence == "license" || sequence == "license_race"; }

void test_car(const RaceData& data, Setup& setup, const menu::RaceRequest& request) {
    if (!data.db || !data.disc || request.garage_slot >= 0 || request.race_code.empty()) return;
    const std::string& sequence = sequence_of(request, setup);
    if (!is_test(sequence)) return;
    try {
        const db::RaceEvents events(*data.db, data.read);
        const std::optional<db::RaceEvent> event = find_event(events, request.race_code, data.region);
        if (!event) return;
        const std::vector<db::Opponent> pool = events.pool(*event);
        const std::string& player = request.car_code.empty() ? setup.car : request.car_code;
        // The test's equipment belongs to the pool's first entry, so it is given only when the
        // player drives that same car.
        if (pool.empty() || pool.front().car_label != player) return;
        const db::Opponent& first = pool.front();
        sim::ai::GridEntry entry{first.car_label, request.car_color, first.parts_label, first.param_label, first.label,
                                 false};
        // The requested colour stands except in the Forelap kind, in a mission or when it is
        // negative; then the pool's paint replaces it, unless that is negative itself. In a
        // mission asked with colour 7, a pool paint of 3 gives 3 and one of -1 gives 7.
        if (data.forelap() || request.car_color < 0 || sequence == "mission")
            entry.paint = first.paint < 0 ? request.car_color : first.paint;
        const sim::Program program = data.program();
        sim::Equipment equipment;
        // The equipment is built in a local and stored only on success, so a failure leaves the
        // setup's car and paint as they were.
        if (!sim::ai::entry_equipment(*data.db, program, events, entry, equipment)) return;
        setup.equipment = equipment;
        if (entry.paint >= 0) setup.paint = entry.paint;
        log_message(LogLevel::Info, "Drive: the test's car %s as %s (%s, %s)", entry.car.c_str(), entry.enemy.c_str(),
                    entry.parts.c_str(), entry.params.c_str());
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the test's car: %s", e.what());
    }
}

void player_entry_car(const RaceData& data, Setup& setup, const menu::RaceRequest& stored) {
    // Equipment already in the setup is kept, so what test_car fitted stands when it ran first. A
    // garage car (slot 0 or more) is left alone as well.
    if (!data.db || !data.disc || stored.car_enemy.empty() || stored.garage_slot >= 0 || setup.equipment) return;
    try {
        const db::RaceEvents events(*data.db, data.read);
        const sim::ai::GridEntry entry{stored.car_code, stored.car_color, {}, {}, stored.car_enemy, true};
        const sim::Program program = data.program();
        sim::Equipment equipment;
        if (!sim::ai::entry_equipment(*data.db, program, events, entry, equipment)) return;
        setup.equipment = equipment;
        log_message(LogLevel::Info, "Drive: the player's car %s as %s", entry.car.c_str(), entry.enemy.c_str());
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the player's car: %s", e.what());
    }
}

void draw_grid(const RaceData& data, Setup& setup, const menu::RaceRequest& request) {
    if (!data.db) return;
    try {
        menu::RaceRequest copy = request;
        copy.entry_cars.clear();
        copy.entry_colors.clear();
        copy.entry_enemies.clear();
        const std::vector<Taken> taken = taken_entries(request);
        // The taken opponents are closed up behind the player and counted anew: player, "nil",
        // "a", "b" becomes player, "a", "b" with 2 opponents. When none is taken the list stays
        // empty and the requested number is kept.
        if (!taken.empty()) {
            copy.entry_cars.push_back(request.car_code);
            for (const Taken& t : taken) copy.entry_cars.push_back(t.car);
            copy.overwrite_enemy_num = static_cast<std::int32_t>(taken.size());
        }
        // The same generator is handed to grid_for and then to grid_equipment, so moving either
        // call, or drawing in between, can change the grid that comes out.
        sim::ai::RaceRandom& random = sim::ai::race_random();
        const db::RaceEvents events(*data.db, data.read);
        const std::optional<db::RaceEvent> event = find_event(events, request.race_code, data.region);
        const std::string& sequence = sequence_of(request, setup);
        // The Forelap kind knows a test by its event label, the others by the sequence. So a test
        // grid can arise there under a sequence that is no test, and that is the case which stops
        // at the pool's end.
        const bool test = event && (data.forelap() ? event->label.starts_with("l0p") : is_test(sequence));

        std::vector<sim::ai::GridEntry> grid;
        if (test) {
            grid = test_grid(*event, events.pool(*event), request, !is_test(sequence));
        } else {
            const sim::ai::GridRequest asked{copy.race_code, copy.car_code, copy.car_color, copy.max_entry,
                                             copy.overwrite_enemy_num, copy.entry_cars};
            grid = sim::ai::grid_for(events, asked, random);
            // Colours and names are paired with the grid by index, and a player row uses up its
            // index. The colour only fills in a missing one, while a given name replaces the
            // grid's.
            for (std::size_t i = 0; i < taken.size() && i < grid.size(); ++i) {
                if (grid[i].player) continue;
                if (grid[i].paint < 0) grid[i].paint = taken[i].paint;
                if (!taken[i].name.empty()) grid[i].enemy = taken[i].name;
            }
        }

        // The old opponents are cleared only once the new grid is drawn, so an exception before
        // this point keeps them.
        setup.opponents.clear();
        setup.opponent_equipment.clear();
        std::vector<sim::Equipment> equipment;
        // This inner try keeps the grid when equipment cannot be built: the list stays empty and
        // each opponent is stored without any.
        try {
            const sim::Program program = data.program();
            equipment = sim::ai::grid_equipment(*data.db, program, events, grid, random, nullptr);
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Drive: the program: %s", e.what());
        }
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const sim::ai::GridEntry& entry = grid[i];
            if (entry.player) continue;
            setup.opponents.push_back(entry.car);
            if (i < equipment.size() && fitted_variation(equipment[i])) {
                const sim::Equipment& e = equipment[i];
                setup.opponent_equipment.emplace_back(e);
                const bool named = !entry.enemy.empty();
                log_message(LogLevel::Info, "Drive: opponent %s%s%s (output %d per mille, paint %d)", entry.car.c_str(),
                            named ? " as " : "", named ? entry.enemy.c_str() : "",
                            static_cast<int>(e.u16(sim::place::spec_pair)), static_cast<int>(e.u8(sim::place::paint)));
            } else {
                // An empty slot keeps opponent_equipment in step with opponents, which race_tires
                // reads by the same index.
                setup.opponent_equipment.emplace_back(std::nullopt);
            }
        }
        if (!setup.opponents.empty()) setup.cars = 1 + static_cast<std::int32_t>(setup.opponents.size());

        std::string label = request.race_code;
        if (label.empty() && (request.sequence == "single_race" || setup.sequence == "single_race"))
            label = "sample_entry_6";
        // When no event is found, the pace and row from before stay in the setup.
        if (const std::optional<db::RaceEvent> row_event = find_event(events, label, data.region)) {
            setup.pace = sim::ai::pace_for(*row_event);
            setup.event_row = row_event->row;
        }
        log_message(LogLevel::Info, "Drive: the event's row %s (%zu bytes)", label.c_str(), setup.event_row.size());
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the event's grid: %s", e.what());
    }
}

void apply_arcade_options(Setup& setup) {
    const menu::GameSettings settings = menu::settings_from(setup.options);
    setup.penalty = settings.penalty_type == "PASSING_PITLANE"    ? 2
                    : settings.penalty_type == "SPEED_LIMITATION" ? 1
                                                                  : 0;
    setup.tire_damage = settings.tire_damage;
    // This rewrites bytes of the event row, so it has to follow draw_grid, which may replace the
    // whole row.
    race::arcade_rules(setup.event_row, setup.penalty, setup.tire_damage);
}

void apply_course_start(const RaceData& data, Setup& setup, bool use_start) {
    if (!data.db) return;
    race::CourseStart start;
    try {
        start = race::course_start(*data.db, setup.course);
        if (data.read)
            if (const auto bytes = data.read("crs/" + setup.course + ".ad")) race::apply_drivers_file(start, *bytes);
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the course's start: %s", e.what());
        // An exception may come after part of the start was filled in, so it is reset rather than
        // used half read.
        start = race::CourseStart{};
    }
    // The surface is stored even when the course's start is not to be used.
    setup.course_surface = start.grid_kind;
    if (!use_start || !start.found) return;
    setup.start_type = start.rolling ? race::StartType::kOnTheMove : race::StartType::kStanding;
    setup.rolling_speed = start.rolling_kmh / 3.6f;
    setup.rolling_distance = start.rolling_metres;
    setup.rolling_gap = start.rolling_gap;
    const std::string& seq = setup.sequence;
    const bool run = seq == "freerun" || seq == "practice" || seq == "time_trial";
    // Free runs take the course's separate run speed and distance in place of the rolling start
    // set above. A run speed of 90 km/h is stored as 25 m/s and starts on the move; 0 means a
    // standing start.
    if ((setup.free_run || run) && !data.forelap()) {
        setup.start_type = start.run_kmh > 0 ? race::StartType::kOnTheMove : race::StartType::kStanding;
        setup.rolling_speed = start.run_kmh / 3.6f;
        setup.rolling_distance = start.run_metres;
        setup.rolling_style = 3;
        if (run) setup.laps = 0;
        // This comes last because it overrides the start type just chosen; the rolling speed and
        // distance stay set.
        if (setup.qualify || seq == "practice") setup.start_type = race::StartType::kAtOnce;
    }
}

void race_tires(const RaceData& data, Setup& setup, std::int32_t asked) {
    const std::string& seq = setup.sequence;
    // `chosen` goes to the fitting and `asked` to the log line only. In a single race an asked 20
    // is fitted as 12 but logged as 20; a free run uses -1 for both. Other sequences keep their
    // tires.
    std::int32_t chosen = -1;
    if (seq == "time_trial" || seq == "single_race") chosen = std::clamp(asked, 0, 12);
    else if (seq == "freerun") asked = -1;
    else return;
    if (!data.db || !data.disc || data.forelap()) return;
    try {
        const sim::Program program = data.program();
        db::SpecDb& db = *data.db;
        const std::optional<sim::CourseRow> row = sim::course_row(db, setup.course);
        const int surface = row ? row->kind : 0;
        // A car's equipment, else its stock car's; fitted with the race's tyres when a part changed.
        const auto fitted = [&](const std::optional<sim::Equipment>& given,
                                const std::string& car) -> std::optional<sim::Equipment> {
            sim::Equipment equipment;
            if (given) equipment = *given;
            else if (sim::stock_car(db, program, car, equipment)) equipment.set_u8(sim::place::paint, 255);
            else return std::nullopt;
            // A false answer yields nothing, so the caller leaves that car's entry alone instead
            // of storing a stock copy.
            if (!sim::fit_race_tires(db, data.read, equipment, surface, chosen)) return std::nullopt;
            return equipment;
        };
        if (std::optional<sim::Equipment> player = fitted(setup.equipment, setup.car)) setup.equipment = *player;
        // One slot per opponent must exist before the loop indexes them; added slots are empty and
        // fall back to the stock car.
        setup.opponent_equipment.resize(setup.opponents.size());
        for (std::size_t i = 0; i < setup.opponents.size(); ++i)
            if (std::optional<sim::Equipment> car = fitted(setup.opponent_equipment[i], setup.opponents[i]))
                setup.opponent_equipment[i] = *car;
        if (setup.equipment)
            log_message(LogLevel::Info, "Drive: the race's tires: kinds %d and %d on the player's car (%d chosen)",
                        static_cast<int>(sim::tire_kind(db, *setup.equipment, 0)),
                        static_cast<int>(sim::tire_kind(db, *setup.equipment, 1)), static_cast<int>(asked));
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the race's tires: %s", e.what());
    }
}

void grip_tires(const RaceData& data, Setup& setup, const menu::RaceRequest& request) {
    if (setup.sequence != "single_race" || !data.db || !data.disc) return;
    try {
        const sim::Program program = data.program();
        if (program.full_game) return;
        // The fitting works on a copy of the player's equipment, or on stock equipment of the
        // requested car, and the setup changes only when it succeeds.
        sim::Equipment equipment;
        if (setup.equipment) equipment = *setup.equipment;
        else if (!sim::stock_equipment(*data.db, request.car_code, equipment)) return;
        if (sim::forelap::fit_grip_tires(*data.db, program, request.tire_type, equipment)) setup.equipment = equipment;
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Drive: the grip tires: %s", e.what());
    }
}

// The start is settled in layers, and later ones win: a Forelap licence's moving start, then the
// event row's start, then the test's own. Laps come last because they depend on the final event
// row. The answer is byte 4 of the Forelap licence's rules, or 0 when those were not read.
std::int32_t settle_start(const RaceData& data, Setup& setup, const std::string& sequence,
                          const menu::GameState* state) {
    // Emptied first because the test's start further down takes a filled list to mean that a
    // moving start was chosen.
    setup.moving_starts.clear();
    std::int32_t test_rule = 0;
    const std::string& seq = sequence.empty() ? setup.sequence : sequence;
    if (data.forelap() && data.disc && is_license(seq)) {
        try {
            const sim::Program program = data.program();
            const sim::RaceRules rules = sim::race_rules(setup.event_row, program);
            const auto& b = rules.bytes;
            test_rule = b[4];
            // Speeds at 8 to 13, places (int16) at 14 to 25, car 0 first.
            const auto place_of = [&b](std::size_t car) {
                return torv::ByteView(b).i16(14 + 2 * car);
            };
            // A moving start needs a speed for car 0 and a place before the line, which is
            // negative: -60 is 60 m before it.
            if (b[8] != 0 && place_of(0) < 0) {
                // The rules hold six speeds and six places, so a seventh car would read speeds
                // from the place bytes.
                const std::size_t cars = static_cast<std::size_t>(std::clamp(setup.cars, 0, 6));
                for (std::size_t car = 0; car < cars; ++car)
                    setup.moving_starts.push_back({static_cast<float>(b[8 + car]), static_cast<float>(place_of(car))});
                setup.start_type = race::StartType::kOnTheMove;
                setup.rolling_speed = b[8] / 3.6f;
                log_message(LogLevel::Info, "Drive: the test starts on the move: %d km/h, %d m before the line",
                            static_cast<int>(b[8]), -static_cast<int>(place_of(0)));
            }
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Drive: the test's start: %s", e.what());
        }
    }
    if (state && !sequence.empty()) {
        setup.bvex_book = state->bvex_driver;
        const auto word = static_cast<std::uint64_t>(state->race_request.course_unit_value);
        // The lowest byte goes first: 0x0102 gives 2, then 1, then zeros. The array may have at
        // most 8 entries, as a shift of 64 bits or more is undefined.
        for (std::size_t i = 0; i < setup.bvex_book_word.size(); ++i)
            setup.bvex_book_word[i] = static_cast<std::uint8_t>(word >> (8 * i));
        setup.bvex_book_word_taken = state->race_request.has_course_unit_value;
    }
    // Only a plain standing start is open to the row's own; a rolling or immediate start chosen
    // earlier stays. This uses the row as it was before the event is read again below.
    if (!setup.start_given && setup.start_type == race::StartType::kStanding && data.db && !data.forelap())
        race::row_start(setup.event_row, setup.start_type, setup.countdown);

    const std::string label = !state || setup.recording ? setup.event : state->race_request.race_code;
    // The test's fields return to their defaults first, so a race that reads no test event keeps
    // nothing from an earlier one.
    setup.conductor = race::kConductorRace;
    setup.license_rules = no_license_rules();
    setup.medal_times = {-1, -1, -1};
    const bool test = is_test(setup.sequence);
    const bool read_event = test || (setup.sequence.empty() && !label.empty());
    if (read_event && data.db) {
        try {
            const db::RaceEvents events(*data.db, data.read);
            if (const std::optional<db::RaceEvent> event = find_event(events, label, data.region)) {
                setup.event_row = event->row;
                if (!test) {
                    setup.pace = sim::ai::pace_for(*event);
                } else {
                    // A target of 0 means no time and is stored as -1.
                    for (std::size_t k = 0; k < 3; ++k)
                        setup.medal_times[k] = event->targets[k] == 0 ? -1 : static_cast<std::int64_t>(event->targets[k]);
                    setup.license_rules = race::LicenseRules::from_row(setup.event_row);
                    if (!data.forelap()) setup.conductor = race::conductor_for(setup.sequence, label);
                }
            }
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "Drive: the test's event: %s", e.what());
        }
    }
    if (test && !setup.start_given) {
        if (setup.conductor != race::kConductorRace) {
            // With a conductor other than the race's, car 0's speed in the row decides: any speed
            // starts it moving with each car timed from its own crossing, 0 starts it standing.
            // With the race's conductor, a moving start found above is kept.
            const int speed = race::RowStart::from_row(setup.event_row).speed_of(setup.conductor, 0);
            setup.start_type = speed != 0 ? race::StartType::kOnTheMoveOwnTimes : race::StartType::kStandingShort;
        } else if (setup.moving_starts.empty()) {
            setup.start_type = race::StartType::kStandingShort;
            if (data.forelap()) {
                setup.start_type = race::StartType::kStandingTimed;
                setup.countdown = 4;
            }
        }
    }
    // The rules are applied again because the event's row may have been replaced above, which
    // discards the earlier changes.
    if (setup.penalty_given && !setup.event_row.empty())
        race::arcade_rules(setup.event_row, setup.penalty, setup.tire_damage);
    const bool short_row = setup.event_row.size() < 68;
    // The size test comes before the read of byte 67, which a row under 68 bytes does not have.
    // Online races keep their laps despite a time limit.
    if (!setup.online_race && race::row_time_limit_ms(setup.event_row) > 0 && !short_row && setup.event_row[67] == 0)
        setup.laps = 0;
    if (setup.limit >= 1) setup.laps = 0;
    setup.machine_test = 0;
    if (setup.sequence == "machinetest" && !short_row) {
        const std::uint8_t kind = setup.event_row[67];
        // Only kinds 2 and 3 are kept; other values, 0 included, become 1. A row that is too short
        // leaves machine_test at 0.
        setup.machine_test = kind == 2 || kind == 3 ? kind : 1;
        setup.laps = 0;
    }
    return test_rule;
}

} // namespace kelv
