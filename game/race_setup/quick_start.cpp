/*
 * Turns the chosen event or the custom race into a running race. Both starts make a new private
 * runtime, fill its race request, pass the request through `start_quick_work`, derive a
 * `RaceStart` from it and end in `hand_off`, which keeps the runtime and pushes the screen.
 * Questions to the Arcade scripts outside a start go to a second, longer-lived runtime in `menus`,
 * so they leave the race's request alone. Script calls and missing functions throw; the starts and
 * the opponent draw catch that and put the reason in `notice`.
 */
#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/menu_editor/save_editor.h"
#include "game/menu_pages/menu_handoffs.h"
#include "game/menu_race/race_natives.h"
#include "game/race/flow/race_start.h"
#include "game/race/screen/race_session.h"
#include "game/race/screen/race_start_screen.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"
#include "game/screens/failure_text.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kelv {

namespace {

using script::Value;

constexpr std::int32_t kMaxLaps = 99;
constexpr std::int32_t kMaxEntries = 64;

template <typename... A>
std::string printed(const char* format, A... args) {
    // The first call only measures; the second writes, with one byte more for the terminator that
    // the string already has room for. A format error gives a negative size and so an empty text.
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

std::int32_t clamp_level(std::int32_t level) { return std::clamp(level, -10, 10); }

// A script number as a value: integers and reals; anything else 0.
double number_of(const Value& v) {
    if (v.kind == script::Kind::integer) return v.integer;
    // The real is held as raw bits and needs converting. The fraction is kept, unlike in
    // `script_number`, so a comparison with a whole number is exact.
    if (v.kind == script::Kind::floating) return torv::ee::to_double(v.float_bits);
    return 0.0;
}

Value call_global(script::Vm& vm, const std::string& name, std::vector<Value> args) {
    const Value function = menu::find_global(vm, name);
    // A missing function is caught before the call, so that the error names it. Callers need a
    // `try` around this.
    if (function.kind == script::Kind::nil) throw std::runtime_error("no script function " + name);
    return menu::call_fresh(vm, function, args);
}

Value call_game(script::Vm& vm, const std::string& method, std::vector<Value> args) {
    const Value game = menu::find_global(vm, "main::game");
    const Value function = vm.attribute(game, method);
    if (function.kind == script::Kind::nil) throw std::runtime_error("no game method " + method);
    return menu::call_fresh(vm, function, args);
}

// Assigns a module member when the module has it; nothing otherwise.
void set_member(script::Vm& vm, const std::string& module, const std::string& name, const Value& value) {
    const Value found = menu::find_global(vm, module);
    auto* m = script::heap_as<script::Module>(found);
    if (!m) return;
    if (auto variable = m->find(name)) variable->set(vm, value);
}

// Start the "arcade" project first: `set_member` skips a module or member it does not find without
// an error, so the choices would be lost silently. Both callers set these before calling
// `set_enemy_cars`.
void set_arcade_members(script::Vm& vm, const std::string& course, const PickedCar& car) {
    set_member(vm, "main::ArcadeProject::CourseRoot", "current_crs", Value::string(course));
    set_member(vm, "main::ArcadeProject::CarRoot", "current_car", Value::string(car.car));
    set_member(vm, "main::ArcadeProject::CarRoot", "current_col", Value::of_int(car.paint));
    set_member(vm, "main::ArcadeProject::GameRoot", "current_game", Value::string("SingleRace"));
}

void arcade_projects(menu::GameState& state) {
    state.major_menu_project = "arcade";
    state.next_sequence = "single_race";
    state.next_menu_project = "arcade";
}

// The entry shift: the entry's car as Arcade enters it on the course.
void shift_entry(script::Vm& vm, std::int32_t index, const Value& car, const Value& colour, const std::string& course) {
    // The code depends on the course as well as the car, so an entry has to be shifted again for
    // another course. The colour passes through unchanged.
    const Value shifted = call_global(vm, "main::menu::MCarData::ShiftCarCode", {car, Value::string(course)});
    call_game(vm, "setEntryCarCode", {Value::of_int(index), shifted, colour});
}

std::string surface_of(script::Vm& vm, const std::string& course) {
    const Value type = call_global(vm, "main::menu::MCourseData::GetType", {Value::string(course)});
    // A course without a type gives an empty text, which the callers treat like any surface they
    // do not name.
    return type.kind == script::Kind::nil ? std::string() : type.to_string();
}

// The tyre choice.
void choose_tyres(script::Vm& vm, menu::RaceRequest& request, const std::string& course, const std::string& car) {
    const std::string surface = surface_of(vm, course);
    // Dirt and snow decide alone, whatever the car. Any other surface, "wet" included, goes on to
    // the car's own test below.
    if (surface == "dirt" || surface == "snow") {
        request.tire_idx = 11;
        return;
    }
    const Value normal = call_global(vm, "main::menu::MCarData::IsTireNormal", {Value::string(car)});
    request.tire_idx = normal.truthy() ? 4 : 7;
}

void set_int_option(menu::GameState& state, const std::string& name, std::int32_t value) {
    state.options.insert_or_assign(name, menu::OptionValue(value));
}

void fresh_request(menu::Runtime& runtime, const PickedCar& car, bool manual) {
    menu::GameState& state = runtime.state();
    // The whole request is replaced, so this has to run before any other field is filled. The
    // assignment is in place: references to `race_request` stay valid.
    state.race_request = menu::RaceRequest{};
    menu::RaceRequest& r = state.race_request;
    r.car_code = car.car;
    r.car_color = car.paint;
    r.manual = manual ? 1 : 0;
    r.assist_asm = state.option_int("assist_asm", 0);
    r.assist_tcs = state.option_int("assist_tcs", 0);
}

} // namespace

void QuickRaceScreen::hand_off(App& owner, std::unique_ptr<menu::Runtime> runtime, RaceStart race,
                               const std::string& log_line) {
    torv::log_message(torv::LogLevel::Info, "%s", log_line.c_str());
    ScreenPtr screen = race_factory ? race_factory(owner, race) : make_race_screen(owner, race);
    // Everything that can fail comes before the members change. A throw from here leaves the
    // earlier runtime, link and notice as they were, and the caller's `catch` reports it.
    if (!screen) throw std::runtime_error("no race screen");
    // A race screen whose race could not be made would only leave again: its reason ends the start.
    if (const auto* made = dynamic_cast<const RaceScreen*>(screen.get()); made && !made->race())
        throw std::runtime_error(made->start_note().empty() ? std::string("no race was made") : made->start_note());
    // The screen owns the runtime from here on, because the race's link refers to it while the
    // race runs.
    race_menus = std::move(runtime);
    race_link = race.menus;
    notice.clear();
    owner.push(std::move(screen));
}

void QuickRaceScreen::race_returned() {
    // Taking the link out of the member makes a failure count once: a second call finds nothing.
    // The local copy keeps the link alive while its exception is rethrown to reach the text.
    const std::shared_ptr<RaceMenus> link = std::exchange(race_link, nullptr);
    if (!link || !link->failure()) return;
    try {
        std::rethrow_exception(link->failure());
    } catch (const std::exception& e) {
        notice = menus_failure("Quick race", e, "The race");
    }
}

void QuickRaceScreen::start(App& owner) {
    if (event_index < 0 || static_cast<std::size_t>(event_index) >= events.size()) return;
    const QuickEvent event = events[static_cast<std::size_t>(event_index)];
    try {
        std::unique_ptr<menu::Runtime> runtime = new_menus(owner);
        if (!runtime) throw std::runtime_error("no menus");
        fresh_request(*runtime, car, manual);
        menu::GameState& state = runtime->state();
        menu::RaceRequest& r = state.race_request;
        std::string sequence;
        // `level` and `laps` act on single races only; the other kinds take their race by code. A
        // career event without a car count gets 6 entries.
        if (event.kind == QuickEvent::career) {
            sequence = "solo_event";
            r.race_code = event.race;
            r.course_code = event.course;
            r.max_entry = event.cars > 0 ? event.cars : 6;
        } else if (event.kind == QuickEvent::license && free_run) {
            sequence = "freerun";
            r.course_code = event.course;
            r.max_entry = 1;
        } else if (event.kind == QuickEvent::license || event.kind == QuickEvent::mission) {
            sequence = event.kind == QuickEvent::license ? "license" : "mission";
            r.race_code = event.race;
            r.course_code = event.course;
            r.max_entry = std::max(1, event.cars);
        } else {
            sequence = "single_race";
            if (forelap) forelap_single(*runtime, event);
            else arcade_setup(*runtime, event);
        }
        r.sequence = sequence;
        state.next_sequence = sequence;
        // The gearbox choice is stored twice with opposite sense: `manual` 1 in the request goes
        // with "automatic_gear" 0 in the options.
        set_int_option(state, "automatic_gear", manual ? 0 : 1);
        // The request must be complete at this point, since the start is made from it next.
        menu::start_quick_work(*runtime, r);
        RaceStart race = race_start_of(r);
        race.sequence = sequence;
        // The link is made from the runtime object, which stays at its address when the
        // `unique_ptr` moves into `hand_off`. The log line is built before `race` is moved away.
        race.menus = race_menus_of(*runtime, &owner);
        const std::string line = printed("Quick race: %s (%s) at %s with %s, paint %d, %d cars",
                                                   event.title.c_str(), sequence.c_str(), race.course.c_str(),
                                                   race.car.c_str(), race.paint, race.cars);
        hand_off(owner, std::move(runtime), std::move(race), line);
    } catch (const std::exception& e) {
        notice = std::string("The race could not be started: ") + e.what();
        torv::log_message(torv::LogLevel::Warn, "Quick race: %s", notice.c_str());
    }
}

void QuickRaceScreen::arcade_setup(menu::Runtime& runtime, const QuickEvent& event) {
    runtime.start_project("arcade", "");
    script::Vm& vm = runtime.vm();
    set_arcade_members(vm, event.course, car);
    menu::GameState& state = runtime.state();
    menu::RaceRequest& r = state.race_request;
    r.course_code = event.course;
    r.car_code = car.car;
    r.car_color = car.paint;
    // Where Arcade has races for the car, only the sign of the level counts: -3 is "EASY", 0
    // "NORMAL", 2 "HARD". Otherwise the number itself is used, so 15 becomes 10. The question is
    // put to `menus`, not to this runtime.
    if (arcade_has_races()) r.difficulty = level < 0 ? "EASY" : level == 0 ? "NORMAL" : "HARD";
    else r.enemy_level = clamp_level(level);
    r.overwrite_enemy_num = 0;
    arcade_projects(state);
    const std::int32_t n =
        script_number(call_global(vm, "main::menu::MCourseData::GetMaxCarNum", {Value::string(event.course)}));
    const double t = number_of(call_global(vm, "main::menu::MCarData::GetOpenModelType", {Value::string(car.car)}));
    // With `t` equal to 2 a field of 6 shrinks to 2 entries; a course count of 0 still leaves one
    // entry for the player.
    r.max_entry = t == 2 && n > 2 ? 2 : std::max(n, 1);
    call_global(vm, "main::ArcadeProject::GameRoot::set_enemy_cars", {Value::string(event.course)});
    // The count is read again after each entry, but never past the entry list or 64 entries.
    for (std::int32_t i = 0; i <= r.overwrite_enemy_num && i <= kMaxEntries; ++i) {
        // Entry 0 is exempt from the size test, so the player's car is shifted even with no
        // opponents. The loop must follow `set_enemy_cars`, which sets up the entries it reads.
        if (i > 0 && static_cast<std::size_t>(i) >= r.entry_cars.size()) break;
        const Value entry = call_game(vm, "getEntryCarCode", {Value::of_int(i)});
        const std::vector<Value>* items = entry.kind == script::Kind::array ? entry.items() : nullptr;
        if (!items || items->size() < 2) continue;
        const std::vector<Value> pair(items->begin(), items->begin() + 2);
        shift_entry(vm, i, pair[0], pair[1], event.course);
    }
    // At 0 the request keeps the lap count it already has.
    if (laps > 0) r.laps = laps;
    choose_tyres(vm, r, event.course, car.car);
}

void QuickRaceScreen::forelap_single(menu::Runtime& runtime, const QuickEvent& event) {
    script::Vm& vm = runtime.vm();
    const auto marked = dirt_courses.find(event.course);
    // A course missing from the map counts as not dirt.
    const bool dirt = marked != dirt_courses.end() && marked->second;
    const auto text_of = [&vm](const char* name) {
        const Value v = menu::find_global(vm, name);
        return v.kind == script::Kind::nil ? std::string() : v.to_string();
    };
    std::string code;
    if (dirt) code = text_of("main::forelap::DIRT_RACECODE");
    else if (const auto found = arcade_cars.find(car.car); found != arcade_cars.end()) code = found->second;
    std::int32_t difficulty = 0;
    // Level 3 turns a code "x" into "x_p" with difficulty 2 and level 1 into "x_h" with difficulty
    // 1; 0 and below leave the code bare and the difficulty 0.
    if (level >= 2) {
        code += "_p";
        difficulty = 2;
    } else if (level == 1) {
        code += "_h";
        difficulty = 1;
    }
    menu::RaceRequest& r = runtime.state().race_request;
    r.race_code = code;
    r.course_code = event.course;
    r.max_entry = event.cars;
    r.car_color = car.paint;
    r.car_code = dirt ? text_of("main::forelap::DIRT_PREFIX") + car.car : car.car;
    set_int_option(runtime.state(), "difficulty", difficulty);
    if (laps >= 1) r.laps = laps;
}

bool QuickRaceScreen::arcade_has_races() {
    if (event_index < 0 || static_cast<std::size_t>(event_index) >= events.size()) return false;
    const QuickEvent& event = events[static_cast<std::size_t>(event_index)];
    if (event.kind != QuickEvent::single) return false;
    const std::string key = car.car + "@" + event.course;
    if (const auto found = arcade_races.find(key); found != arcade_races.end()) return found->second;
    bool answer = false;
    try {
        if (!menus) menus = new_menus(app);
        if (!menus) throw std::runtime_error("no menus");
        script::Vm& vm = menus->vm();
        const std::string surface = surface_of(vm, event.course);
        // Unnamed surfaces, an empty text included, count as 0. The question is asked for "NORMAL"
        // whatever the level, which is why the cache key holds only car and course.
        const std::int32_t code = surface == "wet" ? 1 : surface == "dirt" ? 2 : surface == "snow" ? 3 : 0;
        const Value races = call_global(vm, "main::menu::MCarData::GetRaceCode",
                                        {Value::string(car.car), Value::of_int(code), Value::string("NORMAL")});
        answer = races.kind != script::Kind::nil;
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Quick race: the car's Arcade races: %s", e.what());
        answer = false;
    }
    // A failure is cached as false too, so the same car and course are not asked again and the
    // warning is logged once.
    arcade_races[key] = answer;
    return answer;
}

void QuickRaceScreen::fill_like_arcade(std::int32_t count) {
    fills_asked.push_back(count);
    try {
        if (!menus) menus = new_menus(app);
        if (!menus) throw std::runtime_error("no menus");
        // `menus` outlives the call, so the project is started once. The flag is set after the
        // start, so a start that throws is tried again next time.
        if (!arcade_started) {
            menus->start_project("arcade", "");
            arcade_started = true;
        }
        script::Vm& vm = menus->vm();
        set_arcade_members(vm, custom.course, custom.car);
        menu::RaceRequest& r = menus->state().race_request;
        r.course_code = custom.course;
        r.car_code = custom.car.car;
        r.car_color = custom.car.paint;
        r.enemy_level = clamp_level(fill_level);
        r.difficulty = "NORMAL";
        r.overwrite_enemy_num = 0;
        // One entry more for the player; the largest count is left alone because adding 1 would
        // overflow.
        r.max_entry = count < std::numeric_limits<std::int32_t>::max() ? count + 1 : count;
        // The request is reused between draws: without clearing, entries of an earlier draw could
        // be read as this one's.
        r.entry_cars.clear();
        r.entry_colors.clear();
        call_global(vm, "main::ArcadeProject::GameRoot::set_enemy_cars", {Value::string(custom.course)});
        std::vector<PickedCar> drawn;
        // Entry 0 is the player, so opponents begin at 1. The colour list may be shorter than the
        // car list; such cars get paint 0.
        for (std::int32_t i = 1; i <= r.overwrite_enemy_num; ++i) {
            if (static_cast<std::size_t>(i) >= r.entry_cars.size()) break;
            const std::string& label = r.entry_cars[static_cast<std::size_t>(i)];
            if (label.empty()) continue;
            const auto at = static_cast<std::size_t>(i);
            drawn.push_back({label, at < r.entry_colors.size() ? r.entry_colors[at] : 0});
        }
        if (drawn.empty()) {
            notice = "Arcade draws no opponents for this car: choose them one by one.";
            return;
        }
        std::vector<PickedCar> list = drawn;
        // Drawn cars come first, then the present opponents at the remaining positions, then the
        // drawn cars again in turn. With 5 wanted, A and B drawn and x, y, z present, the result
        // is A, B, z, B, A. The opponents are replaced last, so a failure keeps the old ones.
        const auto wanted = static_cast<std::size_t>(std::clamp(count, 0, CustomRace::kMaxOpponents));
        while (list.size() < wanted && list.size() < custom.opponents.size()) list.push_back(custom.opponents[list.size()]);
        while (list.size() < wanted) list.push_back(drawn[list.size() % drawn.size()]);
        custom.opponents = std::move(list);
    } catch (const std::exception& e) {
        notice = std::string("Arcade's draw failed: ") + e.what();
        torv::log_message(torv::LogLevel::Warn, "Quick race: %s", notice.c_str());
    }
}

void QuickRaceScreen::start_custom(App& owner) {
    // An incomplete race returns without a notice: it needs a course and a car that the catalogue
    // knows.
    if (custom.course.empty() || !catalog || !catalog->find(custom.car.car)) return;
    try {
        std::unique_ptr<menu::Runtime> runtime = new_menus(owner);
        if (!runtime) throw std::runtime_error("no menus");
        runtime->start_project("arcade", "");
        // This follows the project start, so anything the project left in the request is wiped.
        fresh_request(*runtime, custom.car, manual);
        menu::GameState& state = runtime->state();
        menu::RaceRequest& r = state.race_request;
        r.sequence = "single_race";
        r.race_code = "sample_entry_6";
        r.course_code = custom.course;
        r.laps = std::clamp(custom.laps, 1, kMaxLaps);
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(custom.opponents.size(), kMaxEntries));
        // The field size includes the player: a field of 6 with 8 opponents gives `k` 5 and 6
        // entries. A field size of 0 makes `k` -1, so no entry is set and the `max` calls below
        // bring the race back to one car.
        const std::int32_t k = std::min(field_size(custom.course) - 1, n);
        r.max_entry = k + 1;
        r.overwrite_enemy_num = 0;
        script::Vm& vm = runtime->vm();
        for (std::int32_t i = 0; i <= k; ++i) {
            const PickedCar& entry = i == 0 ? custom.car : custom.opponents[static_cast<std::size_t>(i - 1)];
            shift_entry(vm, i, Value::string(entry.car), Value::of_int(entry.paint), custom.course);
        }
        // Written after the entry calls, so the count is `k` whatever they did to it.
        r.overwrite_enemy_num = k;
        choose_tyres(vm, r, custom.course, custom.car.car);
        arcade_projects(state);
        set_int_option(state, "automatic_gear", manual ? 0 : 1);
        menu::start_quick_work(*runtime, r);
        RaceStart race = race_start_of(r);
        race.cars = std::max(k + 1, 1);
        race.laps = r.laps;
        race.sequence = "single_race";
        race.menus = race_menus_of(*runtime, &owner);
        // The order covers the cars that race, so that it has one place more than them.
        if (custom.place > k) custom.place = k;
        // A negative place means the last one, so with 3 opponents `p` is 3.
        const std::int32_t p = custom.place < 0 ? std::max(k, 0) : std::min(custom.place, std::max(k, 0));
        race.per_car = {p};
        // The player's place comes first, then the opponents fill the others in order, stepping
        // over `p`. With `k` 3 and `p` 1 the list is 1, 0, 2, 3: each place from 0 to `k` once.
        for (std::int32_t i = 0; i < k; ++i) race.per_car.push_back(i < p ? i : i + 1);
        const std::string line =
            printed("Quick race: custom race at %s, %d laps, %s and %d opponents, the player %d",
                              custom.course.c_str(), r.laps, custom.car.car.c_str(), k, p + 1);
        hand_off(owner, std::move(runtime), std::move(race), line);
    } catch (const std::exception& e) {
        notice = std::string("The race could not be started: ") + e.what();
        torv::log_message(torv::LogLevel::Warn, "Quick race: %s", notice.c_str());
    }
}

} // namespace kelv
