/*
 * Builds the race screen from a menu's start record or from a scripted setup, and takes it down
 * again. The constructor gathers everything into one Setup: the start record, the car count, the
 * course's start, the picker's rows, the grid file and the replay, in that order, because later
 * steps overwrite earlier ones. Only then does it make the race, play or record it, and either
 * open the quick menu or go back to the menus. An online race takes its cars and order from the
 * members' records and skips the drawing of a grid. Most steps that read the disc or a file log
 * their failure and leave the setup usable.
 */
#include "game/race/screen/race_session.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/app/presence.h"
#include "game/net/race_presence.h"
#include "game/net/online_race.h"
#include "game/race/flow/race_grid.h"
#include "game/race/flow/start_data.h"
#include "game/race/screen/race_bridges.h"
#include "game/race/screen/race_recorded_load.h"
#include "game/race/screen/remote_car.h"
#include "game/race/sources/world_sources.h"
#include "game/save/game_payload.h"
#include "game/session/game_state.h"
#include "game/session/quick_project.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kelv {

namespace {

// The whole host file; throws "cannot open " and the path, or the size refusal.
std::vector<std::uint8_t> read_host_file(const std::string& path, std::uint64_t limit) {
    const auto too_big = [&] {
        return torv::FormatError("the file " + path + " is larger than " + std::to_string(limit >> 20) + " MiB");
    };
    std::error_code error;
    // A size over the limit is refused before anything is read. When the size cannot be told, the
    // error is passed over and the read below decides.
    if (const std::uintmax_t size = std::filesystem::file_size(path, error); !error && size > limit) throw too_big();
    // Asks for one byte more than allowed, so a file that is too long shows itself even without a
    // known size. With a limit of 256 MiB up to 268435457 bytes are read, and a full read means
    // refusal.
    std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(path, static_cast<std::size_t>(limit) + 1);
    if (!bytes) throw torv::FormatError("cannot open " + path);
    if (bytes->size() > limit) throw too_big();
    return std::move(*bytes);
}

// Without a file system no course counts as present.
bool course_file_exists(App& app, const std::string& course) {
    torv::Vfs* vfs = app.vfs();
    return vfs && vfs->exists("crs/" + course);
}

// The event the disc's database names `label`, its region's form first; throws when the
// event table cannot be read.
std::optional<db::RaceEvent> disc_event(const RaceData& data, std::string_view label) {
    // Dereferences the database pointer, so callers must know that a database is open.
    return find_event(db::RaceEvents(*data.db, data.read), label, data.region);
}

} // namespace


// With a start record the setup begins empty and from_start fills it. Without one it comes from
// setup_from_env, and the screen has menus only if make_own_menus succeeds.
RaceScreen::RaceScreen(App& app, const RaceStart* start, OwnMenusFactory own_menus, WorldHooks hooks)
    : app_(app), setup_(start ? Setup{} : setup_from_env()), world_hooks_(std::move(hooks)),
      wheel_(input::WheelSettings::load(app.settings())) {
    if (start) from_start(app, *start);
    // Refers to the setup's sequence, not to sequence_, which stays empty for a scripted race
    // until its own menus are made.
    const std::string& seq = setup_.sequence;
    // Called before the branches because it also writes the car count, which the licence branch
    // must then leave alone.
    const bool event_cars = forelap_license_cars(race_data(app, &world_hooks_));
    // These sequences are driven alone, whatever grid was asked for. A licence test is cut to one
    // car as well, unless its event gave a car count above or its conductor has the value 2.
    if (seq == "freerun" || seq == "time_trial" || seq == "machinetest" || seq == "photo_drive") {
        setup_.cars = 1;
        setup_.opponents.clear();
    } else if (is_license(seq) && !event_cars && static_cast<int>(race::conductor_for(seq, setup_.event)) != 2) {
        setup_.cars = 1;
        setup_.opponents.clear();
    }
    // Gives the run an event label to look up when none was set.
    if (seq == "freerun" && setup_.event.empty()) setup_.event = "freerun";
    // Must be settled before apply_course_start, which takes the flag.
    if (!setup_.start_given && !seq.empty()) setup_.start_on_course = true;
    apply_course_start(race_data(app, &world_hooks_), setup_, setup_.start_on_course);
    // Comes after the course's start so that the event's moving start replaces it.
    if (seq == "photo_drive") {
        setup_.laps = 0;
        photo_drive_start(race_data(app, &world_hooks_));
    }
    // Throws when there are no cars or no courses. The destructor does not run for a screen whose
    // constructor threw, so nothing after this point may be relied on then.
    fill_picker(app);
    if (!start && !seq.empty()) make_own_menus(app, own_menus);
    // The replay comes after the grid file, so its values stand where both set the same thing.
    read_grid(app);
    read_replay(app);
    // Read only now, since from_start and make_own_menus may have replaced the options.
    settings_ = menu::settings_from(setup_.options);
    ports_ = settings_.controllers;
    // An online player's gearbox and aids came with the member's record, so only the wheel's
    // values are added. With menus offline, the whole choice is worked out anew.
    if (setup_.online_race) wheel_power(settings_.controllers[0], setup_.choice);
    else if (menus_) setup_.choice = player_choice(true);
    // An online race that came without settings keeps the view taken in take_online_race.
    // Otherwise "BONNET" gives 6, "OVERLOOK" 1 and anything else 0.
    if (from_menus_ && (!setup_.online_race || !setup_.options.empty()))
        setup_.view = settings_.view_type == "BONNET" ? 6 : settings_.view_type == "OVERLOOK" ? 1 : 0;
    // Placed after the settings' view so that it wins over it.
    if (seq == "race_view") setup_.view = -1;
    if (!setup_.playlist) setup_.playlist = new_game_playlist(app, own_menus);
    // A setup that is not configured makes no race here and leaves the picker. start can also fail
    // without throwing, which is why the steps below test race_.
    if (setup_.configured) this->start(app);
    if (saved_replay_ && race_) race_->play_saved_replay(*saved_replay_);
    if (setup_.recording && race_) demonstration_ = run_recorded_race(*race_, setup_);
    if (setup_.save != 0 && race_ && !race_->frames.empty()) save_replay(app);
    if (menus_ && sequence_ == "photo_develop" && race_ && film) open_develop(app, *film);
    if (menus_) {
        // What a sequence needs to go on differs: a replay needs both its recording and a race, a
        // photo development needs its photo, the rest need a race. A replay whose file did not
        // load therefore leaves even though a race was made.
        const bool leave = sequence_ == "replay"          ? !(recorded_loaded_ && race_)
                           : sequence_ == "photo_develop" ? !photo_
                                                          : !race_;
        if (leave) {
            leave_to_menus(app);
        } else {
            // The hook holds this screen's pointer while the menus are shared and may live longer,
            // so the destructor has to clear it.
            menus_->set_map_hook([this](const std::vector<MapMark>& marks, const MapRect& rect, float scale,
                                        float opacity) { draw_page_map(marks, rect, scale, opacity); });
            if (sequence_ != "replay" && sequence_ != "race_view" && sequence_ != "photo_develop")
                enter_quick(0, true, forelap_hud_ && is_license(sequence_));
        }
    }
    // The race has been given the replay by now. recorded_loaded_ still tells that one was loaded.
    saved_replay_.reset();
}

// An exception leaving a destructor would end the program, so each step catches its own. Separate
// blocks let the report run even when stopping the feedback failed.
RaceScreen::~RaceScreen() {
    try {
        if (torv::InputManager* input = app_.input()) feedback_.stop(*input, 0);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: stopping the feedback: %s", e.what());
    }
    try {
        report(app_);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the race's report: %s", e.what());
    }
    // The hook and the callbacks refer to this screen, so they are taken out of the menus' state
    // before it goes.
    if (menus_) menus_->set_map_hook({});
    drop_race_callbacks();
}

// Copies the start record into the setup, then refines it from the menus' state, the event and the
// options. The order counts: the online cars are taken first, the options before the steps that
// read them, and the grid before the per-car places are compared with it.
void RaceScreen::from_start(App& app, const RaceStart& start) {
    setup_.course = start.course;
    setup_.car = start.car;
    // Out-of-range numbers are pulled in rather than refused: a paint of -1 becomes 0 and 0 laps
    // become 1. The lap count may still be replaced further down.
    setup_.paint = std::max(start.paint, 0);
    setup_.cars = std::clamp(start.cars, 1, kMaxGridCars);
    setup_.laps = std::clamp(start.laps, 1, 99);
    setup_.configured = true;
    from_menus_ = true;
    // Can only switch the autodrive on.
    if (autodrive_asked()) setup_.autodrive = true;
    menus_ = start.menus;
    sequence_ = start.sequence;
    setup_.sequence = start.sequence;
    attract_ = start.demo;
    // Runs before the menus' block, so where there are menus their options replace the ones the
    // online race brought.
    if (start.online_race) take_online_race(start);
    const menu::RaceRequest& request = start.request;
    if (menus_) {
        menu::GameState& state = menus_->state();
        setup_.event = request.race_code;
        setup_.options = state.options;
        const menu::GameSettings settings = menu::settings_from(setup_.options);
        picture_settings(false) = race::PictureSettings::of(settings.race_pictures);
        picture_settings(true) = race::PictureSettings::of(settings.replay_pictures);
        // A negative slot leaves the equipment and condition as they are.
        if (request.garage_slot >= 0) {
            setup_.equipment = menu::race_equipment(state, request.garage_slot);
            setup_.condition = menu::race_condition(state, request.garage_slot);
        }
        setup_.bvex_book = state.bvex_driver;
        setup_.playlist = playlist_from(state.play_lists[0]);
        setup_.playlist_block = save::playlist_block(state.play_lists[0]);
        // The request's own path goes first, then the pending replay's. With neither, the path is
        // empty and read_replay does nothing.
        if (sequence_ == "replay")
            setup_.replay_file = !request.replay_path.empty() ? request.replay_path
                                 : state.pending_replay     ? state.pending_replay->path
                                                            : std::string();
    }
    // The program the steps below read is the one the race world will read.
    const RaceData data = race_data(app, &world_hooks_);
    grip_tires(data, setup_, request);
    if (sequence_ == "race_view") setup_.autodrive = true;
    // An online race's opponents are its members', set above.
    if (!setup_.online_race) {
        // Cleared so that the grid is built from this request alone.
        setup_.opponents.clear();
        test_car(data, setup_, request);
        if (menus_) player_entry_car(data, setup_, menus_->state().race_request);
        draw_grid(data, setup_, request);
    }
    // Taken only when there is one value for each car, the player's included: five opponents need
    // six values. A list of another length is ignored.
    if (!start.per_car.empty() && start.per_car.size() == setup_.opponents.size() + 1)
        setup_.grid_places = start.per_car;
    if (!setup_.online_race) {
        race_tires(data, setup_, request.tire_idx);
        if (sequence_ == "single_race") apply_arcade_options(setup_);
    }
    if (sequence_ == "photo_develop") read_film();
    // A request with at least one lap keeps its count. Otherwise the event is asked first, and
    // only if it gives none do the sequence's rules below apply.
    if (request.laps < 1 && !event_laps(data, request.race_code)) {
        const auto laps = setup_.options.find("race_laps");
        if (sequence_ == "single_race" && laps != setup_.options.end()) {
            // The option may be stored as an integer or a float, and a double holds either. A
            // value of 3.7 gives 3 laps, 250 gives 99, and 0 or less keeps the count set above.
            double value = 0;
            if (const auto* n = std::get_if<std::int32_t>(&laps->second)) value = *n;
            if (const auto* f = std::get_if<float>(&laps->second)) value = *f;
            if (value > 0) setup_.laps = static_cast<std::int32_t>(std::min(value, 99.0));
        } else if (sequence_ == "license" || sequence_ == "mission" || sequence_ == "license_race") {
            setup_.laps = 1;
        }
    }
    if (!setup_.online_race) setup_.start_on_course = true;
    else {
        // Online cars start from standing. Marking the start as given keeps the constructor from
        // switching start_on_course on later.
        setup_.start_type = race::StartType::kStanding;
        setup_.start_given = true;
        online_event_row(data);
    }
    // Drops the two-letter prefix when the reversed course's file is not on the disc, so "r_name"
    // becomes "name". Done here, before fill_picker looks for the course's row by this label.
    if (!course_file_exists(app, setup_.course) && setup_.course.starts_with("r_")) {
        torv::log_message(torv::LogLevel::Warn,
                          "Drive: the disc has no reversed layout crs/%s: the course is driven forward",
                          setup_.course.c_str());
        setup_.course.erase(0, 2);
    }
}

// Writes the setup's laps only when it answers true. An event that is not found is thrown to the
// catch below, so it is logged like a failed read; an event with no laps just answers false.
bool RaceScreen::event_laps(const RaceData& data, const std::string& label) {
    if (!data.db || label.empty()) return false;
    try {
        const std::optional<db::RaceEvent> event = disc_event(data, label);
        if (!event) throw torv::FormatError("the disc has no event " + label);
        if (event->laps < 1) return false;
        // The limit is applied to the unsigned value, so a huge count cannot turn negative in the
        // cast.
        setup_.laps = static_cast<std::int32_t>(std::min<std::uint32_t>(event->laps, 99));
        return true;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the event's laps: %s", e.what());
    }
    return false;
}

void RaceScreen::online_event_row(const RaceData& data) {
    // Each failure goes through the one warning below and leaves the setup's row as it was.
    try {
        if (!data.db) throw torv::FormatError("no database is open");
        const db::RaceEvents events(*data.db, data.read);
        const std::optional<db::RaceEvent> event = events.event(std::string(kOnlineEvent));
        if (!event) throw torv::FormatError("the disc has no event " + std::string(kOnlineEvent));
        setup_.event_row = event->row;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the LAN race's row: %s", e.what());
    }
}

// Besides answering, it sets the car count. An event with a single car answers false, and the
// constructor then applies the ordinary licence rule.
bool RaceScreen::forelap_license_cars(const RaceData& data) {
    if (!data.forelap() || !is_license(setup_.sequence) || setup_.event.empty()) return false;
    try {
        const std::optional<db::RaceEvent> event = disc_event(data, setup_.event);
        if (!event || event->grid <= 1) return false;
        // Limited before the cast, so the grid never exceeds kMaxGridCars.
        setup_.cars = static_cast<std::int32_t>(std::min<std::uint32_t>(event->grid, kMaxGridCars));
        return true;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the test's cars: %s", e.what());
    }
    return false;
}

// Leaves a start that was given explicitly alone, and does nothing for a Forelap disc or without a
// database.
void RaceScreen::photo_drive_start(const RaceData& data) {
    if (setup_.start_given || !data.db || data.forelap()) return;
    try {
        const std::optional<db::RaceEvent> event = disc_event(data, "photo_drive");
        if (!event) return;
        const race::RowStart row = race::RowStart::from_row(event->row);
        const int distance = row.distances[0];
        const int speed = row.speeds[0];
        // Both numbers are needed for a moving start; with either at 0 the course's start stays.
        if (distance == 0 || speed == 0) return;
        setup_.start_type = race::StartType::kOnTheMoveOwnTimes;
        setup_.start_speed = speed;
        setup_.start_distance = distance;
        // Turns km/h into metres per second: a row speed of 90 gives 25.
        setup_.rolling_speed = static_cast<float>(speed) / 3.6f;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the photo drive's start: %s", e.what());
    }
}

// Replaces the grid with the members' cars, the local player first. The setup lists filled here
// must stay in step with online_order, since they are matched by position.
void RaceScreen::take_online_race(const RaceStart& start) {
    // A setup made from a start record begins empty, so the autodrive, view, HUD and pit values
    // are fetched here. An autodrive that is already on stays on.
    const Setup env = setup_from_env();
    setup_.autodrive = setup_.autodrive || env.autodrive;
    setup_.view = env.view;
    setup_.hud = env.hud;
    setup_.pit = env.pit;
    const net::OnlineRace& online = *start.online_race;
    setup_.online_race = start.online_race;
    setup_.online_order.clear();
    // An index past the list falls back to the first car.
    const std::size_t local = online.local < online.cars.size() ? online.local : 0;
    if (!online.cars.empty()) setup_.online_order.push_back(static_cast<std::int64_t>(local));
    // The others follow in their own order. With four cars and local 2 the order becomes 2, 0, 1,
    // 3.
    for (std::size_t i = 0; i < online.cars.size(); ++i)
        if (i != local) setup_.online_order.push_back(static_cast<std::int64_t>(i));
    // Cut down in the unsigned type before the cast. An empty member list still gives one car.
    setup_.cars = std::clamp(static_cast<std::int32_t>(std::min<std::size_t>(online.cars.size(), kMaxGridCars)), 1,
                             kMaxGridCars);
    setup_.laps = std::clamp(online.laps, 1, 99);
    setup_.opponents.clear();
    setup_.opponent_equipment.clear();
    setup_.paints.clear();
    setup_.grid_places.clear();
    // Other players' records come from their datagrams: checked before they are taken.
    db::SpecDb* db = app_.db();
    const std::vector<db::CarEntry> known = db ? db->cars() : std::vector<db::CarEntry>{};
    const RemoteCarCheck check = db ? remote_car_check(*db, known) : RemoteCarCheck{known, {}};
    for (std::size_t k = 0; k < setup_.online_order.size(); ++k) {
        const auto index = static_cast<std::size_t>(setup_.online_order[k]);
        // The first entry is this machine's own record and is taken as it stands; the others pass
        // through checked_remote_car.
        const net::RaceCar car = k == 0 ? online.cars[index] : checked_remote_car(online.cars[index], check);
        if (k == 0) {
            setup_.car = car.car;
            setup_.paint = car.paint;
            setup_.wing = car.wing;
            setup_.equipment = car.equipment;
            setup_.condition = car.condition;
            setup_.choice.automatic = car.automatic;
            setup_.choice.asm_on = car.asm_on;
            setup_.choice.tcs_on = car.tcs_on;
            setup_.choice.active_steering = car.active_steering;
            setup_.choice.steering_assist = car.steering_assist;
        } else {
            // An unknown car races as the player's.
            setup_.opponents.push_back(car.car.empty() ? setup_.car : car.car);
            setup_.opponent_equipment.push_back(car.equipment);
        }
        // Paints and grid places include the player at position 0, while the opponent lists begin
        // with the first opponent: car k has paint k but opponent k - 1. The grid place is the
        // car's index in the online list, so the order 2, 0, 1, 3 is stored unchanged.
        setup_.paints.push_back(car.paint);
        setup_.grid_places.push_back(static_cast<std::int32_t>(index));
    }
    setup_.options.clear();
    for (const auto& [name, value] : start.settings) setup_.options[name] = value;
    // Without settings from the online start, the picture settings are left alone.
    if (!setup_.options.empty()) {
        const menu::GameSettings settings = menu::settings_from(setup_.options);
        picture_settings(false) = race::PictureSettings::of(settings.race_pictures);
        picture_settings(true) = race::PictureSettings::of(settings.replay_pictures);
    }
}

// Keeps the courses whose file is on the disc, then finds the rows of the setup's course and car.
// A label that is not found leaves the row at 0.
void RaceScreen::fill_picker(App& app) {
    db::SpecDb* db = app.db();
    if (db) {
        car_rows_ = db->cars();
        for (db::CourseEntry& course : db->courses())
            if (course_file_exists(app, course.label)) course_rows_.push_back(std::move(course));
    }
    if (car_rows_.empty() || course_rows_.empty()) throw torv::FormatError(kNoCarsAndCourses);
    for (std::size_t i = 0; i < course_rows_.size(); ++i)
        if (course_rows_[i].label == setup_.course) {
            course_row_ = i;
            break;
        }
    // The car may be given by its label or by its name, and the first match is taken.
    for (std::size_t i = 0; i < car_rows_.size(); ++i)
        if (!setup_.car.empty() && (car_rows_[i].label == setup_.car || car_rows_[i].name == setup_.car)) {
            car_row_ = i;
            break;
        }
}

// Gives a scripted race its menus when its sequence has a quick project. If the factory is empty,
// throws or returns nothing, menus_ stays null and the race goes on without menus.
void RaceScreen::make_own_menus(App& app, const OwnMenusFactory& factory) {
    if (menu::quick_project(setup_.sequence).empty() || !factory) return;
    try {
        std::shared_ptr<RaceMenus> made = factory(app);
        if (!made) return;
        menus_ = std::move(made);
        own_menus_ = true;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the race's menus: %s", e.what());
        return;
    }
    sequence_ = setup_.sequence;
    menu::GameState& state = menus_->state();
    setup_.options = state.options;
    setup_.playlist = playlist_from(state.play_lists[0]);
    setup_.playlist_block = save::playlist_block(state.play_lists[0]);
    // A reference into the menus' own state: the fields are mirrored from the setup here, so that
    // the menus and the steps below see the same race.
    menu::RaceRequest& request = state.race_request;
    request.course_code = setup_.course;
    request.car_code = setup_.car;
    request.car_color = setup_.paint;
    request.laps = setup_.laps;
    request.max_entry = setup_.cars;
    request.race_code = setup_.event;
    request.sequence = setup_.sequence;
    request.enemy_level = 1;
    request.overwrite_enemy_num = 1;
    request.tire_idx = 4;
    const RaceData data = race_data(app, &world_hooks_);
    test_car(data, setup_, request);
    menus_->start_quick_work(request);
    // The grid is drawn only if the setup asked for more than one car and named no opponents
    // itself.
    if (!setup_.event.empty() && setup_.opponents.empty() && setup_.cars > 1) draw_grid(data, setup_, request);
    if (setup_.sequence == "single_race" && !setup_.event_row.empty()) apply_arcade_options(setup_);
    // A last try for the event's row when the steps above left it empty. A failed read is logged
    // and the row stays empty.
    if (!setup_.event.empty() && setup_.event_row.empty() && data.db) {
        try {
            if (const std::optional<db::RaceEvent> event = disc_event(data, setup_.event))
                setup_.event_row = event->row;
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Drive: the event's grid: %s", e.what());
        }
    }
}

// A grid file that cannot be read is passed over without a log line.
void RaceScreen::read_grid(App& app) {
    if (setup_.entries.empty() || !app.db()) return;
    const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(setup_.entries, kMaxGridFileBytes);
    if (!bytes) return;
    db::Labels* labels = app.db()->labels("GENERIC_CAR");
    // The file names cars by number, and the lambda turns each into its label. A number without a
    // label, or a database without the table, gives an empty string.
    apply_grid_file(setup_, read_grid_file(*bytes), [labels](std::uint32_t id) {
        const std::string* label = labels ? labels->label(id) : nullptr;
        return label ? *label : std::string();
    });
}

// A path that begins with "replay/" is read from the disc's file system, anything else from the
// host. recorded_loaded_ becomes true only when loading succeeds, and the constructor uses it to
// decide whether a replay goes on.
void RaceScreen::read_replay(App& app) {
    const std::string path = setup_.replay_file;
    if (path.empty()) return;
    if (path.starts_with("replay/")) {
        try {
            torv::Vfs* vfs = app.vfs();
            const std::optional<std::vector<std::uint8_t>> bytes = vfs ? vfs->read(path) : std::nullopt;
            if (!bytes) throw torv::FormatError("the disc has no " + path);
            recorded_loaded_ = load_recorded_race(app, setup_, bytes);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Drive: the recorded race: %s", e.what());
        }
        return;
    }
    try {
        const std::vector<std::uint8_t> bytes = read_host_file(path, kMaxHostReplayBytes);
        // A host file may be a saved replay or a recorded race; what is_replay_file does not
        // accept is tried as the latter.
        if (!race::is_replay_file(bytes)) {
            recorded_loaded_ = load_recorded_race(app, setup_, std::optional(bytes));
            return;
        }
        // Decoded in full before the setup is touched, so a damaged file leaves the setup alone.
        // The replay is moved into the member last, since apply_saved_replay still reads it.
        race::ReplayFile replay = race::ReplayFile::decode(bytes);
        apply_saved_replay(setup_, replay);
        recorded_loaded_ = true;
        saved_replay_ = std::move(replay);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Drive: the saved replay: %s", e.what());
    }
}

// Answers false and leaves the text untouched while there is no race. Lap, place and finish are
// those of car 0, and are filled only when the flow has cars.
bool RaceScreen::presence(App& app, net::PresenceText& text) {
    if (!race_) return false;
    const race::RaceFlow& flow = race_->flow;
    net::RacePresence p;
    // sequence_ is empty for a scripted race without menus, so the setup's sequence stands in.
    p.kind = sequence_.empty() ? setup_.sequence : sequence_;
    p.lan = online_ != nullptr;
    p.replay = race_->replaying || recorded_loaded_ || saved_replay_.has_value();
    p.demo = demonstration_ || race_->demo.run().has_value();
    p.course = course_title(app, setup_.course);
    if (race_->world && !race_->world->car_names.empty()) p.car = race_->world->car_names[0];
    if (!flow.cars.empty()) {
        p.lap = flow.lap_shown(0);
        p.place = flow.place(0);
        p.finished = flow.cars[0].finished;
    }
    p.laps = setup_.laps;
    p.cars = static_cast<std::int32_t>(flow.cars.size());
    // The party is counted only in an online race, and is 0 otherwise.
    p.party = p.lan ? p.cars : 0;
    text = net::race_presence(p);
    return true;
}

// Without a race no touch controls are shown; with one, driving live chooses between the driving
// and the menu layout.
torv::TouchLayout RaceScreen::touch_layout() const {
    if (!race_) return torv::TouchLayout::None;
    return playing() ? torv::TouchLayout::Drive : torv::TouchLayout::Menu;
}

bool RaceScreen::touch_fades() const { return false; }

// Writes back to the menus first and only marks the screen as leaving; it does not pop here, so
// the constructor can call it too.
void RaceScreen::leave_to_menus(App& app) {
    hand_back_to_menus(app);
    leaving_ = true;
}

void RaceScreen::report(App&) { log_report(); }

// Does nothing without a ready race HUD. Only the rectangle's corner is used, as the size follows
// from the scale.
void RaceScreen::draw_page_map(const std::vector<MapMark>& marks, const MapRect& rect, float scale, float opacity) {
    if (!hud_ || !hud_->ready()) return;
    std::vector<RaceHud::Mark> shown;
    for (const MapMark& mark : marks) shown.push_back({mark.x, mark.z, mark.track_b});
    hud_->draw_map_on_screen(rect.x, rect.y, scale, shown, opacity);
}

} // namespace kelv
