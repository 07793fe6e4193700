/*
 * Runs a race from its setup to its recorded frames. The free functions turn a Setup into a
 * WorldSetup, construct builds the RaceWorld from it, and begin_run clears what the last run left
 * and begins the flow on the world's cars. After that step either goes to still_step or to
 * live_step, which chooses each car's input, steps the world, steps the flow on the moved cars,
 * and then lets judging, records, cameras and frames read both. Car 0 is the player in the
 * entries, the inputs and the flow alike, so these lists must keep the same order. The flow's
 * crossings go back to the session after each begin and each step, so a new path that changes the
 * flow has to hand them over too.
 */
#include "game/race/screen/race_run.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/course/course_file.h"
#include "game/program/program.h"
#include "game/race/flow/session_flow.h"
#include "game/race/flow/start_planner.h"
#include "game/race/scenery/road_lists.h"
#include "game/race/screen/race_views.h"
#include "game/race/screen/remote_car.h"
#include "game/race/sources/world_sources.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/start.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <limits>

namespace kelv {

namespace {

using torv::LogLevel;

bool license_sequence(const std::string& sequence) { return sequence == "license" || sequence == "license_race"; }

// The floor of 4 keeps the magic compare inside the bytes whatever least a caller passes. An empty
// section fails here, so it reads as an absent list and not as an error.
bool has_magic(std::span<const std::uint8_t> bytes, const char* magic, std::size_t least) {
    return bytes.size() >= least && bytes.size() >= 4 && torv::has_magic(bytes, magic);
}

// The number the last four characters of an event code read as, or -1.
int event_tail(const std::string& event) {
    // A short name gives -1, which matches none of the numbers solo_race looks for.
    if (event.size() < 4) return -1;
    int value = 0;
    for (std::size_t i = event.size() - 4; i < event.size(); ++i) {
        if (event[i] < '0' || event[i] > '9') return -1;
        // The digits "0015" build up as 0, 0, 1, 15. Four digits reach 9999 at most, so the value
        // cannot overflow.
        value = value * 10 + (event[i] - '0');
    }
    return value;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and the infinities give 0.
std::int32_t round_half_away(float value) {
    if (!std::isfinite(value)) return 0;
    // The work is done in double because a float cannot hold 2147483647 exactly. The clamp has to
    // come before the cast, since casting a value outside the integer's range is undefined.
    const double r = std::round(static_cast<double>(value));
    return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

} // namespace

// Each list is read on its own: a section that is too short, has another magic or fails to parse
// leaves only its own list empty, and the others still load. Users of the lists therefore test for
// emptiness and need no error path.
ShotLists read_shot_lists(const std::function<std::span<const std::uint8_t>(int)>& section) {
    ShotLists lists;
    // The failure text is used as a log format and must hold exactly one %s, for the exception's
    // message.
    const auto script = [&](int number, std::size_t least, race::ReplayScript& into, const char* failure) {
        const std::span<const std::uint8_t> bytes = section(number);
        if (!has_magic(bytes, "REP4", least)) return;
        try {
            into = race::ReplayScript::parse(bytes);
        } catch (const std::exception& e) {
            into = {};
            torv::log_message(LogLevel::Warn, failure, e.what());
        }
    };
    const auto motion = [&](int number, race::CameraMotion& into) {
        const std::span<const std::uint8_t> bytes = section(number);
        if (!has_magic(bytes, "Mot1", 32)) return;
        try {
            into = race::CameraMotion::parse(bytes);
        } catch (const std::exception& e) {
            into = {};
            torv::log_message(LogLevel::Warn, "Start shots: %s", e.what());
        }
    };
    script(44, 64, lists.replay, "Replay cameras: %s");
    script(48, 4, lists.scenic, "Scenic shots: %s");
    motion(52, lists.start_clips);
    motion(53, lists.start_clips_more);
    // The two scripts stand in for the motion clips and are read only when section 52 gave none, a
    // failed parse included. begin_start_camera takes script 0 for a live start and script 1 for a
    // replay.
    if (lists.start_clips.clips.empty()) {
        script(45, 4, lists.start_scripts[0], "Start shots: %s");
        script(46, 4, lists.start_scripts[1], "Start shots: %s");
    }
    return lists;
}

// The checks run from the widest to the narrowest: free_run settles it whatever the sequence is,
// and a sequence not named here is not solo.
bool solo_race(const Setup& setup, bool forelap) {
    if (setup.free_run) return true;
    const std::string& s = setup.sequence;
    if (s == "freerun" || s == "time_trial" || s == "machinetest") return true;
    if (license_sequence(s)) {
        // With forelap the event's number plays no part; a test that gives cars moving starts is
        // the one that is not solo.
        if (forelap) return setup.moving_starts.empty();
        const int tail = event_tail(setup.event);
        // An event ending in "0010" is not solo, one ending in "0011" is. An ending that is not
        // four digits reads as -1 and so counts as solo.
        return tail != 5 && tail != 10 && tail != 15;
    }
    return false;
}

// The last match wins when several entries fit. No match and an empty list both give 0, so a
// caller must check that the list has entries before it uses the index, as grid_car does.
std::size_t player_entry(std::span<const db::CarEntry> cars, const std::string& car) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < cars.size(); ++i)
        if (cars[i].label == car || cars[i].name == car) found = i;
    return found;
}

std::string grid_car(const Setup& setup, std::span<const db::CarEntry> cars, std::size_t player, std::size_t i) {
    if (i == 0) return cars.empty() ? setup.car : cars[player].label;
    // The opponents repeat when the grid is longer than their list: with three of them, car 4
    // takes (4 - 1) % 3 = 0, the first again.
    if (!setup.opponents.empty()) return setup.opponents[(i - 1) % setup.opponents.size()];
    // The list may be empty: every other car then takes the setup's car.
    if (cars.empty()) return setup.car;
    // Steps of 37 spread the picks over the list: from player 10 among 100 cars, cars 1, 2 and 3
    // take entries 47, 84 and 21. A list whose length shares no factor with 37 is gone through in
    // full before a car repeats.
    return cars[(player + 37 * i) % cars.size()].label;
}

// Reads the 32 bytes as eight little-endian words, the first four into first and the last four
// into second. Building them by shifts gives the same result on any host byte order.
WorldEntry::Condition entry_condition(const std::array<std::uint8_t, 32>& block) {
    WorldEntry::Condition c;
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t a = 0, b = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Bytes 01 02 00 00 give 1 + (2 << 8) = 513. The shifts are done unsigned, so a high
            // top byte is well defined, and the sign appears only in the cast after the loop.
            a |= std::uint32_t{block[k * 4 + j]} << (8 * j);
            b |= std::uint32_t{block[16 + k * 4 + j]} << (8 * j);
        }
        c.first[k] = static_cast<std::int32_t>(a);
        c.second[k] = static_cast<std::int32_t>(b);
    }
    c.flag = 1;
    return c;
}

// The start rules below run in order and each later one overwrites the fields it sets: rolling
// start, then moving_starts, then the player's own start speed, then practice. Moving a block
// changes which rule wins.
std::vector<WorldEntry> world_entries(const Setup& setup, std::span<const db::CarEntry> cars) {
    const std::size_t count = static_cast<std::size_t>(std::max(setup.cars, 0));
    const std::size_t player = player_entry(cars, setup.car);
    std::vector<std::int32_t> places = race::grid_places(count, 0);
    // The setup's own places count only when there is one for each car, because places[i] is read
    // for every entry. Otherwise the places from grid_places stay.
    if (setup.grid_places.size() == count) places = setup.grid_places;
    const bool practice = setup.qualify || setup.sequence == "practice";
    std::vector<WorldEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        WorldEntry& e = entries[i];
        e.car = grid_car(setup, cars, player, i);
        e.grid_slot = places[i];
        // The paint list comes first, then the setup's paint for the player, then the car's index.
        // An opponent's equipment may still replace that index further down.
        e.colour = i < setup.paints.size() ? setup.paints[i] : i == 0 ? setup.paint : static_cast<std::int32_t>(i);
        if (setup.start_type == race::StartType::kOnTheMove) {
            e.start_speed = setup.rolling_speed;
            e.start_kind = static_cast<std::uint32_t>(setup.rolling_style);
            // The distance goes in with its sign turned, and both lengths as whole numbers, so a
            // fraction is rounded before the places are worked out.
            e.start_place = static_cast<float>(sim::rules::rolling_start_distance(
                -round_half_away(setup.rolling_distance), round_half_away(setup.rolling_gap),
                static_cast<std::int32_t>(count), places[i]));
        }
        if (i < setup.moving_starts.size()) {
            // Turns km/h into m/s: 90 km/h gives 25.
            e.start_speed = setup.moving_starts[i].speed_kmh / 3.6f;
            e.start_place = setup.moving_starts[i].metres;
        }
        // Applies to the player alone and replaces a moving start given for car 0. A start speed
        // of 0 leaves the earlier rules' values.
        if (i == 0 && setup.start_speed >= 1) {
            e.start_speed = static_cast<float>(setup.start_speed) / 3.6f;
            e.start_place = static_cast<float>(setup.start_distance);
        }
        if (practice) {
            if (i == 0) {
                e.start_kind = 6;
                e.start_speed = 0;
            } else {
                e.start_kind = 5;
                e.start_speed = 120.0f / 3.6f;
                // The opponents queue up behind the line, 24 m apart: car 1 at -300 m, car 2 at
                // -324 m, car 3 at -348 m.
                e.start_place = -static_cast<float>(300 + 24 * (static_cast<std::int64_t>(i) - 1));
            }
        }
        if (i == 0) {
            e.choice.first = setup.choice.automatic ? 1 : 0;
            e.choice.bytes = {static_cast<std::uint8_t>(setup.choice.asm_on), static_cast<std::uint8_t>(setup.choice.tcs_on),
                              static_cast<std::uint8_t>(setup.choice.active_steering), setup.choice.steering_assist};
            if (setup.equipment) {
                e.equipment = *setup.equipment;
                e.has_equipment = true;
            }
            if (setup.condition) e.condition = entry_condition(*setup.condition);
            e.wing = setup.wing;
        } else {
            // The opponents' equipment list leaves out the player, so car 1 reads element 0. The
            // check on i - 1 comes first and keeps the access inside a list shorter than the grid.
            if (i - 1 < setup.opponent_equipment.size() && setup.opponent_equipment[i - 1]) {
                e.equipment = *setup.opponent_equipment[i - 1];
                e.has_equipment = true;
                // The opponent's own paint, unless the paint list names one.
                const std::uint8_t paint = e.equipment.u8(sim::place::paint);
                // A value of 255 keeps the colour chosen above. So does a paint list long enough
                // to cover this car.
                if (paint != 255 && i >= setup.paints.size()) e.colour = paint;
            }
            // Another player's car: that player's choices, condition and wing, driven from outside.
            if (setup.online_race && i < setup.online_order.size()) {
                // online_order maps a place on this machine's grid to a car in the shared race.
                // Should the order hold a negative number, the cast makes it huge and the bound
                // check below turns it down.
                const auto index = static_cast<std::size_t>(setup.online_order[i]);
                if (index < setup.online_race->cars.size()) {
                    // The received car goes through checked_remote_car before a field of it is
                    // used; read the checked copy here, not the original.
                    const net::RaceCar car =
                        checked_remote_car(setup.online_race->cars[index], RemoteCarCheck{cars, {}});
                    e.choice.first = car.automatic ? 1 : 0;
                    e.choice.bytes = {static_cast<std::uint8_t>(car.asm_on), static_cast<std::uint8_t>(car.tcs_on),
                                      static_cast<std::uint8_t>(car.active_steering), car.steering_assist};
                    if (car.condition) e.condition = entry_condition(*car.condition);
                    e.wing = car.wing;
                    e.outside_control = true;
                }
            }
        }
    }
    return entries;
}

// Outside forelap, and for a forelap sequence not named here, the rule keeps its default values.
sim::forelap::PitRule race_pit_rule(const Setup& setup, bool forelap) {
    sim::forelap::PitRule rule;
    if (!forelap) return rule;
    const std::string& s = setup.sequence;
    if (license_sequence(s)) rule = {0, 3};
    else if (s == "freerun" || s == "practice" || s == "time_trial") rule = {0, 0};
    return rule;
}

WorldSetup world_setup(const Setup& setup, std::span<const db::CarEntry> cars, bool forelap, bool keep_song) {
    WorldSetup w;
    w.course = setup.course;
    w.tyre_smoke = setup.smoke;
    w.reflections = setup.reflection;
    w.driver_figures = setup.driver_figure;
    w.rail = setup.rail;
    w.conductor = setup.conductor;
    w.place_index = setup.license_rules.extra;
    // The cars settle held at the start only when the race holds them there before it starts.
    w.skip_settle = setup.skip != 0 || race::start_hold_steps(setup.start_type, setup.countdown) <= 0;
    w.pit_rule = race_pit_rule(setup, forelap);
    w.pace = setup.pace;
    // The flag is added to the setup's pace, whose other solo bits are kept.
    if (solo_race(setup, forelap)) w.pace.solo |= 1;
    w.event = setup.event_row;
    w.bvex_values = setup.bvex_book;
    w.bvex_extra = setup.bvex_book_word;
    w.bvex_extra_given = setup.bvex_book_word_taken;
    // The two blocks go end to end into one record, block 0 from offset 0 and block 1 from offset
    // 32. They are copied even when has_recorded_world is false, so bvex_record_given is what
    // tells whether the record counts.
    for (std::size_t k = 0; k < 2; ++k)
        std::copy(setup.recorded_world[k].begin(), setup.recorded_world[k].end(), w.bvex_record.begin() + 32 * k);
    w.bvex_record_given = setup.has_recorded_world;
    w.laps = WorldSetup::laps_of(setup.laps);
    w.bvex = setup.bvex;
    // An online race's tyre-damage and catch-up boost rules, as the host set them.
    if (setup.online_race) {
        w.lan_wear = setup.online_race->tire_damage ? 1 : 0;
        w.lan_boost = setup.online_race->boost;
    }
    // Autodrive: the computer drives the player's car, so the world gives it a computer
    // driver rather than shadowing it for a player.
    if (setup.autodrive) w.computer_players |= 1;
    w.sound_options = sound_options_of(setup.options);
    w.entries = world_entries(setup, cars);
    w.playlist = setup.playlist;
    w.own_music = true;
    // A run that is being recorded or that plays a replay file does not remember its song,
    // whatever keep_song says.
    w.remember_song = keep_song && !setup.recording && setup.replay_file.empty();
    return w;
}

// A goal counts only when it lies after 0 and more than 1 before the runway's end; otherwise -1
// stands for no goal. On a runway of 2000, 1500 is kept while 1999.5 and 0 give -1, and so does
// NaN, as its comparisons fail.
float license_goal(float goal, float runway_length) { return goal > 0 && goal < runway_length - 1 ? goal : -1.0f; }

// One marked triangle is enough, and a runway without triangles has no stop box.
bool has_stop_box(const course::Runway& runway) {
    return std::any_of(runway.triangles.begin(), runway.triangles.end(),
                       [](const course::Runway::Triangle& t) { return (t.flags & race::kStopBoxMark) != 0; });
}

// The subtraction is done as int, so a second byte below the first gives a negative difference
// instead of wrapping. Marks 10 and 40 give (30 + 99) / 3 = 43. The results run from -52 to 118,
// so the narrowing cast loses nothing.
std::int16_t resume_lap_clock(std::uint8_t first, std::uint8_t second) {
    const int value = (static_cast<int>(second) - static_cast<int>(first) + 99) / 3;
    return static_cast<std::int16_t>(value);
}

// Gathers three little-endian words from the program's bytes and reads their bits as floats: 00 00
// 80 3F becomes 0x3F800000, which is 1.0. The azimuth is not in the table; begin_run sets it to 0.
race::ForelapFinishCamera forelap_finish_camera(const sim::Program& program) {
    std::array<std::uint32_t, 3> words{};
    for (std::uint32_t w = 0; w < 3; ++w)
        for (std::uint32_t b = 0; b < 4; ++b)
            words[w] |= std::uint32_t{program.b(kForelapFinishCamera + 4 * w + b)} << (8 * b);
    race::ForelapFinishCamera camera;
    camera.distance = std::bit_cast<float>(words[0]);
    camera.elevation = std::bit_cast<float>(words[1]);
    camera.fov_degrees = std::bit_cast<float>(words[2]);
    return camera;
}

// A period of 0 means the log is off, and null, empty text, any character that is not a digit and
// a number above 2^40 all give it. "60" logs each 60th step, "60s" logs nothing.
std::uint64_t run_log_period(const char* text) {
    if (!text || !*text) return 0;
    std::uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        // Checking after each digit keeps the next multiplication far from the 64-bit limit,
        // however long the text is.
        if (value > (std::uint64_t{1} << 40)) return 0;
    }
    return value;
}

// The neutral input that other inputs are built on. frame_input sets steer but leaves steer_angle
// as NaN, so code that tests the angle needs isnan: NaN compares unequal even to itself.
race::CarInput empty_input() {
    race::CarInput input;
    input.steer_angle = std::numeric_limits<float>::quiet_NaN();
    input.control = 2;
    return input;
}

// Adds one element per car to the per-car lists with push_back, so f must come in with those lists
// empty or car i would no longer be at index i. The cars argument has to match the world's cars.
void put_course_start(race::FlowSetup& f, const RaceWorld& world, std::size_t cars, std::span<const float> marks,
                      bool line_bytes) {
    f.count_from_position = true;
    const race::StartCourse* start = world.start_course.get();
    // With no start course the target point is -1. The marks handed in are then used, as they also
    // are when the world has no session.
    f.target_point = start ? start->race().line_point : -1.0f;
    if (!world.session || !start) {
        f.start_marks.assign(marks.begin(), marks.end());
        return;
    }
    f.start_marks = start->race().marks;
    f.start_point = start->race().section_metres;
    for (std::size_t i = 0; i < cars; ++i) {
        f.start_crossings.push_back(world.start_crossings(i));
        // Cars beyond the planned starts get 0, as do all cars when line_bytes is false. The list
        // still gets an element for each of them, which keeps the indices in step.
        const bool planned = line_bytes && i < world.planned_starts.size();
        f.timed_from_point.push_back(planned ? world.planned_starts[i].side : 0);
        f.start_back.push_back(static_cast<std::uint8_t>(world.start_back(i)));
    }
}

race::CarInput frame_input(const sim::rules::PadFrame& frame) {
    race::CarInput input = empty_input();
    // Bit 1 of analog tells whether steer is a measured value. Full scale is 4096 and the sign
    // turns: 2048 gives -0.5. Without the bit only the sign counts, so any positive value is a
    // full -1.
    if (frame.analog & 1) input.steer = static_cast<float>(frame.steer) * (-1.0f / 4096.0f);
    else input.steer = frame.steer > 0 ? -1.0f : frame.steer < 0 ? 1.0f : 0.0f;
    const float accel = (frame.analog & 2) ? static_cast<float>(frame.accel) / 4096.0f : frame.accel != 0 ? 1.0f : 0.0f;
    const float second =
        (frame.analog & 8) ? static_cast<float>(frame.reverse) / 4096.0f : frame.reverse != 0 ? 1.0f : 0.0f;
    // The reverse pedal drives the throttle too, and the harder press of the two wins. With accel
    // at 1024 and reverse at 2048 the throttle is 0.5 and reverse is on; with both pressed alike,
    // reverse wins.
    input.throttle = std::max(accel, second);
    input.reverse = frame.reverse != 0 && second >= accel ? 1 : 0;
    input.brake = (frame.analog & 4) ? static_cast<float>(frame.brake) / 4096.0f : frame.brake != 0 ? 1.0f : 0.0f;
    input.aux = frame.special != 0 ? 1 : 0;
    input.shift_up = frame.shift > 0 ? 1 : 0;
    input.shift_down = frame.shift < 0 ? 1 : 0;
    return input;
}

Race::Race(App& app_, const Setup& setup_, const std::vector<db::CarEntry>& cars) : Race(app_, setup_, cars, WorldHooks{}) {}

// A name set in menu_texts goes before the world's own. An index outside both lists gives an empty
// string.
std::string Race::display_name(std::size_t car) const {
    if (car < menu_texts.size() && !menu_texts[car].empty()) return menu_texts[car];
    return world && car < world->car_names.size() ? world->car_names[car] : std::string();
}

Race::Race(App& app_, const Setup& setup_, const std::vector<db::CarEntry>& cars, WorldHooks hooks)
    : app(app_), setup(setup_) {
    construct(cars, std::move(hooks));
}

void Race::construct(const std::vector<db::CarEntry>& cars, WorldHooks hooks) {
    disc = app.disc();
    db = app.db();
    results.splits_.reset(0);
    // The program is read as the world reads it, when the world keeps none.
    const WorldHooks program_hooks{.tables = hooks.tables, .forelap_routines = hooks.forelap_routines};
    // hooks is moved from here on, which is why program_hooks took its two members beforehand. The
    // world must exist before the rest of construct, which reads its scene, program and start
    // course.
    world = std::make_unique<RaceWorld>(world_sources(app), world_setup(setup, cars, db && db->forelap(), app.music().keep_song),
                                    std::move(hooks));
    RaceWorld::PlayerChoice choice;
    // The same choices also reach the world through entry 0, where automatic is kept apart from
    // the other bytes. Here it is the first byte, so a new choice has to be added in both layouts.
    choice.bytes = {static_cast<std::uint8_t>(setup.choice.automatic), static_cast<std::uint8_t>(setup.choice.asm_on),
                    static_cast<std::uint8_t>(setup.choice.tcs_on), static_cast<std::uint8_t>(setup.choice.active_steering),
                    setup.choice.steering_assist};
    choice.values = {setup.choice.feedback_power, setup.choice.power_assist};
    world->set_player(choice, 0);
    // The count is held at 0 or more just as in world_entries, so there is one input for each
    // entry.
    inputs.assign(static_cast<std::size_t>(std::max(setup.cars, 0)), empty_input());

    ShotLists lists = read_shot_lists([this](int n) { return world->scene->section(n); });
    cameras.replay_script_ = std::move(lists.replay);
    cameras.scenic_script_ = std::move(lists.scenic);
    cameras.start_clips_ = std::move(lists.start_clips);
    cameras.start_clips_more_ = std::move(lists.start_clips_more);
    cameras.start_scripts_ = std::move(lists.start_scripts);
    license.stop_box_ = has_stop_box(world->scene->runway);

    // A program that cannot be read only leaves release and the surface words at their earlier
    // values, and the race goes on. The world's own program is reused when it has one, which saves
    // reading it again.
    if (disc) try {
            const std::shared_ptr<const sim::Program> program =
                world->program ? world->program
                               : std::make_shared<const sim::Program>(hooked_program(*disc, program_hooks));
            release = static_cast<std::uint8_t>(program->release);
            license.off_surfaces_ = race::licence_surface_words(*program);
        } catch (const std::exception&) {
        }
    // The course scene keeps no Forelap licence data yet: no goal and no pit zone.
    license.goal_distance_ = -1;
    license.forelap_test_ = false;

    std::span<const std::uint8_t> road = world->scene->section(course::kSectionRunway);
    // Some courses give no runway section under the first number; the road list is then read from
    // section 28.
    if (road.empty()) road = world->scene->section(28);
    for (std::uint32_t v : race::road_list(road, 0)) results.split_points_.push_back(std::bit_cast<float>(v));
    if (results.split_points_.size() > 3 && license.forelap_test_)
        results.split_points_.erase(results.split_points_.begin());

    license.judge_ = race::LicenseJudge(setup.license_rules);
    if (setup.license_rules.extra >= 0 && world->start_course) {
        const race::RoadSection* section = world->start_course->race().section;
        torv::log_message(LogLevel::Info, "Drive: the test's section %d: from %.1f m to the goal at %.1f m",
                          setup.license_rules.extra, section ? static_cast<double>(section->first) : 0.0,
                          section ? static_cast<double>(section->second) : 0.0);
    }

    // Has to be set before begin_run, which saves the view and switches to -1 when the run is a
    // bvex one.
    view = setup.view;
    begin_run(setup.bvex, false);
    run_started = true;
    if (setup.pit) {
        world->pit_command(0);
        // The request may not be taken this early. While it is pending, live_step tries again
        // after each flow step until the player's pit car carries the flag.
        pit_start_pending = !(world->pit_stops && !world->cars.empty() && !world->pit_stops->cars.empty() &&
                              (world->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested) != 0);
    }
    const input::RaceInput empty{};
    // These steps run at once inside construction, with the computer driving and no frame shown
    // between them. At 60 steps a second, a replay count of 600 records ten seconds of driving
    // before start_replay shows it.
    for (std::int32_t i = 0; i < setup.skip; ++i) step(empty, true);
    for (std::int32_t i = 0; i < setup.replay; ++i) step(empty, true);
    if (setup.replay >= 1) start_replay(false);
}

// The flow is an argument because stand hands over page_flow_ while the other callers hand over
// flow. Without a session there is nothing to keep in step.
void Race::set_flow_crossings(const race::RaceFlow& rows) {
    if (world->session) race::hand_flow_to_session(rows, *world->session, world->cars.size());
}

// Cars that start beyond the line never produce a crossing to release them, so they are released
// by hand. The test must match line_taken in flow_setup, which marks the same cars.
void Race::release_moving_starts() {
    for (std::size_t i = 0; i < setup.moving_starts.size() && i < world->cars.size(); ++i)
        if (setup.moving_starts[i].metres > 0) world->release_start(i);
}

// A fresh run restarts or overrides the world first, because the flow, the cameras and the board
// below all read the cars' states. A resumed run leaves the world as it stands and keeps the
// demonstration going.
void Race::begin_run(bool bvex, bool resume) {
    // 1. The world and the lesson drive.
    if (resume) {
        world->computer_drives_player = demo.autodrive_;
    } else {
        end_demo();
        world->computer_drives_player = bvex || setup.autodrive;
    }
    license.lesson_run_ = nullptr;
    license.lesson_step_ = 0;
    if (!resume) {
        if (license.page_run_) {
            // Only the variable's presence counts, so an empty value turns the lesson drive on
            // too.
            if (std::getenv("KELV_LESSON_DRIVE")) {
                license.lesson_run_ = license.page_run_;
                world->set_entry_overrides(recorded_entry());
            } else {
                world->set_entry_overrides({});
            }
            // A page run serves one start only; with the pointer cleared, the next fresh run goes
            // through the restart below.
            license.page_run_ = nullptr;
        } else if (run_begun || bvex != bvex_mode || restart_pending) {
            // A world that has just been built is used as it is, unless the mode changes or a
            // restart was asked for.
            world->restart();
        }
        restart_pending = false;
    }
    // 2.
    bvex_mode = bvex;
    // run_begun and bvex_mode change only now, because the restart test above needs their old
    // values.
    run_begun = true;
    bvex_recorder.begin_run();
    results.focus_since_ = -1;
    // 3.
    pad_recorder.begin_run();
    // The pads are kept only when the whole run is the player's own: skipped steps and autodrive
    // rule it out, and so does resuming.
    if (!resume && disc && db && !db->forelap() && !setup.event_row.empty() && setup.skip == 0 && !setup.autodrive &&
        world->session) {
        pad_recorder.keep_ = license_sequence(setup.sequence)
                                 ? (setup.conductor == 1 || setup.conductor == 2)
                                 : setup.sequence == "single_race" && world->field != nullptr;
    }
    // 4.
    bvex_recorder.take_record(bvex ? world->bvex_record(0) : std::nullopt);
    // 5.
    cameras.end_dissolve();
    // 6. The view.
    if (cameras.view_pending_) {
        // A pending view replaces only the -1 view; if another view is already chosen, the pending
        // one is dropped.
        if (view == -1) view = *cameras.view_pending_;
        cameras.view_pending_.reset();
    }
    if (!bvex && cameras.view_saved_) {
        view = *cameras.view_saved_;
        cameras.view_saved_.reset();
    } else if (bvex) {
        // Saved once only, so a second bvex run in a row cannot save -1 over the player's choice.
        // From view 2, two bvex runs show -1 and the next ordinary run returns to 2.
        if (!cameras.view_saved_) cameras.view_saved_ = view;
        view = -1;
    }
    // 7.
    standing = false;
    cameras.cars_before_.clear();
    // 8. The race flow.
    flow.begin(flow_setup(), world->simulation->cars());
    set_flow_crossings(flow);
    // 9. Resuming a free-run demonstration.
    if (resume && demo.run_ && setup.free_run && !demo.run_->demonstration().recorders.empty()) {
        const auto state = replay::recorder_state(demo.run_->demonstration().recorders.front());
        // The flow is resumed only after the world has taken the recorded state, since the car's
        // distance is read from the moved world. If the world refuses, the flow stays at the fresh
        // start begun above.
        if (state && world->resume(*state)) {
            const auto cars = world->simulation->cars();
            const float distance = cars.empty() ? 0.0f : cars[0].distance;
            flow.resume(0, 2, resume_lap_clock(state->first_mark, state->second_mark), 100, distance);
            // Car 0 keeps the recorded moment's rank.
            if (world->session) race::hand_crossings_to_session(flow, *world->session, 0);
        }
    }
    // 10. Test state.
    license.begin_run(setup.license_rules);
    results.wrong_way_ = false;
    cameras.forelap_finish_camera_.azimuth = 0;
    director.replay_pad_ = {};
    // 11.
    results.board_.begin(world->cars.size(), 0, results.lap_label_, results.laps_label_,
                         flow.setup().time_limit_ms > 0);
    // 12.
    if (!world->simulation->cars().empty()) cameras.drive_camera_.reset(world->simulation->cars()[0]);
    // 13.
    frames.clear();
    pit_frames.clear();
    frames.reserve(kMaxFrames); // the list grows without moving
    pit_frames.reserve(kMaxFrames);
    progress_history.clear();
    replay_bytes.clear();
    demo.recorded_.reset();
    // 14. Ghost laps; the world's ghost is cleared.
    begin_ghost(bvex, resume);
    world->ghost.reset();
    world->ghost_opacity = 0.5f;
    // 15. Sound.
    begin_run_sound();
    license.result_sound_played_ = false;
    // 16.
    results.begin_splits();
    clear_records();
    // 17.
    results.begin_result();
    bvex_recorder.distance_ = 0;
    step_count = 0;
    // With standing already cleared, these flags put step() back on its live path.
    replay_from_stand = replaying = run_finished = false;
    // 18.
    release_moving_starts();
    // 19.
    begin_start_camera(false, -1);
    // The online race starts each run attached again.
    if (online) attach_online(online);
}

race::FlowSetup Race::flow_setup() const {
    race::FlowSetup f;
    // Skipping even one step drops the start procedure, so the skipped steps are driven and not
    // spent waiting.
    f.start_type = setup.skip >= 1 ? race::StartType::kAtOnce : setup.start_type;
    f.hold_seconds = setup.countdown;
    f.race_laps = setup.laps;
    // A limit of 0 means none, and online races and conducted ones take none from the event row.
    // The setup's own limit, in seconds, wins over all of this: 90 becomes 90000 ms. The widening
    // comes before the multiplication so that a large limit cannot overflow.
    f.time_limit_ms = setup.online_race || setup.conductor != 0 ? 0 : race::row_time_limit_ms(setup.event_row);
    if (setup.limit >= 1) f.time_limit_ms = static_cast<std::int64_t>(setup.limit) * 1000;
    f.player = 0;
    f.lap_length = world->lap_length();
    f.own_start_times = !setup.moving_starts.empty();
    for (const MovingStart& m : setup.moving_starts) f.line_taken.push_back(m.metres > 0);
    if (license.forelap_test_) {
        f.count_from_position = !results.split_points_.empty();
        f.target_point = -1;
        f.start_marks = results.split_points_;
    } else {
        put_course_start(f, *world, world->cars.size(), results.split_points_, true);
        // These fields need both the session and the start course, so without either the flow
        // keeps its defaults for them.
        if (const race::StartCourse* start = world->start_course.get(); world->session && start) {
            if (setup.conductor != 0) {
                f.run_mode = setup.license_rules.run_mode();
                f.clock_start = setup.conductor == 3;
            }
            f.clock_start_also = setup.start_speed > 0;
            f.finished_first = start->race().course_form == 1;
        }
    }
    if ((setup.qualify || setup.sequence == "practice") && !(db && db->forelap()))
        for (std::size_t i = 0; i < world->setup.entries.size(); ++i) f.qualify_keys.push_back(world->setup.entries[i].grid_slot);
    // Replaces the target point and marks chosen above. Both calls that can throw come before the
    // first write to f, so a failed load leaves the course's own values whole.
    if (setup.machine_test != 0 && disc) try {
            const sim::Program program = sim::Program::load(*disc);
            auto [distance, points] = race::machine_test_course(program, setup.machine_test);
            f.machine_test = static_cast<std::uint32_t>(setup.machine_test);
            f.target_point = distance;
            f.start_marks = std::move(points);
        } catch (const std::exception& e) {
            torv::log_message(LogLevel::Warn, "Drive: the machine test's course: %s", e.what());
        }
    return f;
}

void Race::begin_start_camera(bool replay, int steps) {
    const course::Runway::Place place = first_start_place(world->scene->runway);
    // A length given by the caller wins. With -1, a replay takes the whole hold and a live start
    // only what is left of it, so the flow must have begun before this is called.
    const int length = steps >= 0 ? steps : replay ? flow.hold_steps : flow.hold_left;
    const race::CameraMotion& clips = replay ? cameras.start_clips_more_ : cameras.start_clips_;
    // Clips go before scripts. A script is used only when there are no clips and it has records;
    // if neither is there, the camera begins below with a null clip list.
    if (clips.clips.empty()) {
        const race::ReplayScript& script = cameras.start_scripts_[replay ? 1 : 0];
        if (!script.records.empty()) {
            cameras.start_camera_.clip = -1;
            cameras.start_camera_.camera.begin(&script, replay, length);
            return;
        }
    }
    race::CarState car;
    // By the time of a replay the simulated car is where the run ended, so the first recorded
    // frame gives its start position. stand passes a length and has just reset the world, so it
    // takes the simulated car.
    if (steps < 0 && replay && !frames.empty() && !frames.front().empty()) car = frames.front()[0];
    else if (!world->simulation->cars().empty()) car = world->simulation->cars()[0];
    cameras.start_camera_.begin(clips.clips.empty() ? nullptr : &clips, replay, length, place, car);
}

void Race::stand(bool show) {
    // 1.
    world->ghost.reset();
    world->ghost_opacity = 0.5f;
    // 2. The page run.
    if (license.forelap_test_) {
        license.page_run_on_ = setup.skip == 0;
        license.page_run_ = nullptr;
        if (setup.skip == 0)
            if (const RecordedRun* run = recorded_run(); run && !run->pads.empty()) license.page_run_ = run;
    } else if (license_sequence(setup.sequence) && !frames.empty()) {
        // The standing licence test replays its last run.
        start_replay(true);
        // Leaves before any of the page or world state below is touched.
        return;
    } else {
        license.page_run_on_ = false;
        license.page_run_ = nullptr;
    }
    license.page_step_ = 0;
    // 3. The page state.
    license.page_state_ = 0;
    license.page_wait_ = 0;
    license.page_done_ = false;
    // State 1 is used only when there are scenic records to show; without them the page begins at
    // 2. It stays 0 when show is false or no page run is on.
    if (show && license.page_run_on_) license.page_state_ = cameras.scenic_script_.records.empty() ? 2 : 1;
    if (license.page_run_on_) world->computer_drives_player = license.page_run_ == nullptr;
    // 4. The world.
    if (!license.page_run_) {
        // A world that has not run yet is still at its start, so the restart is left out unless a
        // page run needs it.
        if (license.page_run_on_ || run_begun) world->restart();
    } else {
        world->set_entry_overrides(recorded_entry());
    }
    // 5.
    standing = true;
    replay_from_stand = replaying = run_finished = false;
    run_begun = true;
    cameras.cars_before_.clear();
    world->quiet();
    world->clear_effects();
    cameras.scenic_camera_.reset(&cameras.scenic_script_);
    const auto cars = world->simulation->cars();
    cameras.start_camera_.begin(nullptr, false, 0, course::Runway::Place{}, cars.empty() ? race::CarState{} : cars[0]);
    // 6.
    if (!license.page_run_on_) return;
    // 7.
    if (license.page_run_) {
        // The holds count steps of 1/60 s: 240 is four seconds before a standing start, and moving
        // starts are not held at all. The other branch's 600 is ten seconds.
        license.page_hold_ = setup.moving_starts.empty() ? 240 : 0;
        // The page run has a flow of its own, so the finished run's times and places in flow
        // survive while the page shows. It begins after the entry overrides because it reads the
        // cars' states.
        license.page_flow_.begin(flow_setup(), world->simulation->cars());
        set_flow_crossings(license.page_flow_);
        release_moving_starts();
    } else {
        license.page_hold_ = 600;
    }
    // 8.
    if (!world->simulation->cars().empty()) cameras.drive_camera_.reset(world->simulation->cars()[0]);
    cameras.replay_camera_.shot = nullptr;
    cameras.view_shown_ = false;
    // The length is passed explicitly, since the hold counts in flow belong to the last run and
    // not to the page run.
    begin_start_camera(true, license.page_hold_);
}

// The flow's clock counts three to the millisecond: 3000 is 1000 ms. With own start times the
// player's start is taken off once the line is crossed, so a start at 200 ms gives 800; until that
// crossing the race's whole time is returned.
std::int64_t Race::player_clock_ms() const {
    const std::int64_t whole = flow.clock / 3;
    if (!flow.setup().own_start_times || flow.cars.empty() || flow.cars[0].crossings == 0) return whole;
    return whole - flow.cars[0].start_ms;
}

bool Race::player_finished() const { return !flow.cars.empty() && flow.cars[0].finished; }

bool Race::without_rail() const { return world->session && !world->rail_simulation; }

// The world can answer for car 0 at this moment, but the start type gives the same answer for the
// whole run. A caller on that path must therefore also check since_go, as live_step does.
bool Race::in_rolling_start() const {
    if (without_rail() && world->field) return world->rolling(0);
    return flow.setup().start_type == race::StartType::kOnTheMove;
}

void Race::step(const input::RaceInput& input, bool computer_drives) {
    // Standing races and replays step in their own parts; they show what the last step left.
    if (standing || replaying) {
        still_step();
        return;
    }
    live_step(input, computer_drives);
}

// The drawn states are kept first, because the world's step moves the cars. The sections below
// rely on their order: the inputs are final before the world steps, the world before the flow, and
// the flow before whatever reads its events.
void Race::live_step(const input::RaceInput& input, bool computer_drives) {
    const std::span<const race::CarState> now = world->simulation->cars();
    // 1.
    keep_drawn(now);
    // 2.
    ++step_count;
    // Read once, before flow.step can change it, so the whole step agrees on whether the cars are
    // held. They are held while it is above 1; a value of 1 already drives.
    const std::int32_t countdown = flow.hold_left;
    // 3.
    bool computer = false;
    // A player who has finished is driven by the computer. Before the go, a rolling start is
    // driven by it as well, and otherwise the pad has the car.
    if (computer_drives || player_finished()) computer = true;
    else if (replaying || standing || flow.since_go >= 0) computer = false;
    else computer = in_rolling_start();
    // 4. The inputs.
    const bool has_field = world->field != nullptr;
    const std::size_t count = inputs.size();
    if (count > 0) {
        const auto follow = [&](std::size_t i, float offset, float pace) {
            const auto cars = world->simulation->cars();
            return i < cars.size() ? race::follow_line(world->line(), cars[i], offset, pace) : empty_input();
        };
        // When the world has a field and the run is bvex or autodrive, the input stays empty,
        // because field_drives below tells the world to drive the car itself.
        if (countdown > 1) inputs[0] = empty_input();
        else if (!has_field) inputs[0] = computer ? follow(0, -2.0f, 1.0f) : empty_input();
        else inputs[0] = computer && !bvex_mode && !setup.autodrive ? follow(0, -2.0f, 1.0f) : empty_input();
        // The opponents follow the line only when there is no field to drive them. Even cars keep
        // to -2 and odd ones to +2, and each is a little slower than the last: car 1 at 0.95 of
        // the pace, car 4 at 0.8.
        for (std::size_t i = 1; i < count; ++i)
            inputs[i] = countdown <= 1 && !has_field
                            ? follow(i, i % 2 == 0 ? -2.0f : 2.0f, 1.0f - 0.05f * static_cast<float>(i))
                            : empty_input();
    }
    // 5. The player's pad frame.
    post_session_mail();
    // A bvex run starts from a blank frame, so the player's pad cannot disturb it. The mail goes
    // in before the frame is copied into bytes, or neither the world nor the log would see it.
    sim::rules::PadFrame frame = bvex_mode ? sim::rules::PadFrame{} : input.frame;
    sim::rules::post_mail(frame, pad_recorder.mail_, static_cast<std::int8_t>(bvex_mode ? 1 : 0), true);
    // 6. Start throttle.
    if (!replaying && !standing && flow.since_go < 0 && in_rolling_start()) {
        const float accel = (frame.analog & 2) ? static_cast<float>(frame.accel) / 4096.0f : frame.accel != 0 ? 1.0f : 0.0f;
        // Analog presses count from 2049 of 4096 and a digital press counts in full. The value
        // stays as it was at the last step before the go.
        hud_facts.start_throttle_ = accel > 0.5f;
    }
    // 7.
    if (!computer && count > 0) {
        // pad_bytes points into the recorder's own buffer and not at a local, because the world
        // reads it later in this step.
        frame.to_bytes(pad_recorder.bytes_.data());
        inputs[0] = frame_input(frame);
        inputs[0].pad_bytes = pad_recorder.bytes_.data();
    }
    // 8.
    if (!demo.run_ && pad_recorder.keep_) {
        // One record is added per live step even when the computer drives, so a record's index is
        // the step's number. The lesson drive depends on that when it reads a run back.
        std::array<std::uint8_t, 32> bytes{};
        frame.to_bytes(bytes.data());
        pad_recorder.log_.push_back(bytes);
    }
    if (!demo.run_) demo_commands(frame.mail);
    // 9. Lesson drive.
    if (license.lesson_run_ && !player_finished() && count > 0) {
        inputs[0] = empty_input();
        // Once the recorded pads run out the car gets the empty input, while lesson_step_ goes on
        // counting.
        if (license.lesson_step_ < license.lesson_run_->pads.size()) {
            const auto& bytes = license.lesson_run_->pads[license.lesson_step_];
            replay::PadRecord record;
            static_assert(sizeof(record) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
            // The copy avoids reading the bytes through a pointer of another type, which their
            // alignment might not allow. The assert above holds the record to the 32 bytes that
            // one log entry has.
            std::memcpy(&record, bytes.data(), sizeof record);
            inputs[0] = sim::ai::pad_input(record);
            inputs[0].pad_bytes = bytes.data();
        }
        ++license.lesson_step_;
        // Clears the flag so that the world does not drive the car over the recorded input.
        computer = false;
    }
    // 10. The Forelap licence end and stop.
    if (forelap_end_step()) computer = false;
    // 11. Demonstration.
    if (demo.run_) demo_commands(demo.run_->mail(demo.step_));
    if (demo.run_ && count > 0) {
        if (!demo.autodrive_) inputs[0] = demo.run_->input(demo.step_);
        computer = false;
        // Moves on even when autodrive ignores the recorded input, so the mail stays in step with
        // the run. The log further down therefore subtracts 1 to name this step.
        ++demo.step_;
    }
    // 12.
    const bool opening = opening_tv();
    // 13. The online race's clock before the world's step.
    online_before_world();
    // 14. The world.
    const bool field_drives = demo.run_ ? demo.autodrive_ : computer || bvex_mode || setup.autodrive;
    // The last argument is the number of held steps after this one: 3 gives 2, while 1 and 0 both
    // give 0. Raising the countdown to 1 first keeps a negative result from turning into a huge
    // unsigned number.
    world->step(inputs, countdown > 1, field_drives, static_cast<unsigned>(std::max(countdown, 1) - 1));
    const std::span<const race::CarState> cars = world->simulation->cars();
    // 15. The pad log marks a step of the player's car in the pit lane with the default pit order.
    if (!demo.run_ && pad_recorder.keep_ && !pad_recorder.log_.empty() && world->pit_stops &&
        !world->pit_stops->cars.empty() && (world->pit_stops->cars[0].flags & sim::ai::PitCar::kInPitZone) != 0) {
        std::array<std::uint8_t, 32>& last = pad_recorder.log_.back();
        constexpr std::size_t kMail = offsetof(sim::rules::PadFrame, mail);
        // Only a record without an order is stamped, so an order the player posted is not
        // overwritten. The last record is the one pushed earlier in this step, and the pit lane
        // flag is known only now that the world has stepped.
        if (last[kMail] == 0) {
            last[kMail] = 1;
            last[kMail + 1] = last[kMail + 2] = last[kMail + 3] = 254;
        }
    }
    // 16. The logs on request.
    if (demo.run_ && !cars.empty())
        if (const std::uint64_t every = run_log_period(std::getenv("KELV_DEMO_LOG"));
            every >= 1 && (demo.step_ - 1) % every == 0) {
            char tail[96] = "";
            // snprintf returns the length it wanted, which can be more than the buffer holds. The
            // second part is added only when the first one fitted.
            const int used = std::snprintf(tail, sizeof tail, "%s fuel %g", countdown > 1 ? " held" : "",
                                           static_cast<double>(world->fuel(0)));
            if (cars.size() > 1 && used > 0 && static_cast<std::size_t>(used) < sizeof tail)
                std::snprintf(tail + used, sizeof tail - static_cast<std::size_t>(used), " car1 v %g",
                              static_cast<double>(cars[1].distance));
            torv::log_message(LogLevel::Info, "Drive: demo step %zu: %.2f km/h at (%.3f, %.3f) v %.2f%s",
                              static_cast<std::size_t>(demo.step_ - 1), static_cast<double>(cars[0].speed * 3.6f),
                              static_cast<double>(cars[0].position[0]), static_cast<double>(-cars[0].position[2]),
                              static_cast<double>(cars[0].distance), tail);
        }
    if (const std::uint64_t period = run_log_period(SDL_getenv("KELV_RUN_LOG")); period >= 1) {
        // Counts only while the log is on, and begin_run does not reset it, so the numbers run on
        // across runs. A period of 60 logs at 60, 120 and so on.
        ++run_log_steps;
        if (run_log_steps % period == 0)
            for (std::size_t i = 0; i < cars.size(); ++i)
                torv::log_message(LogLevel::Info, kRunLogFormat, static_cast<std::size_t>(run_log_steps), i,
                                  static_cast<double>(cars[i].distance), static_cast<double>(cars[i].speed * 3.6f),
                                  static_cast<double>(cars[i].position[0]), static_cast<double>(-cars[i].position[2]),
                                  cars[i].gear, i < flow.cars.size() ? flow.cars[i].crossings : 0);
    }
    // 17. Rolling release.
    if (countdown <= 1 && world->session && world->session->count_rolling(0)) {
        // Comes between the two steps on purpose: the world has just counted the line, and
        // go_request is there for the flow step that follows.
        world->release_start(0);
        flow.go_request = true;
    }
    // 18. The flow.
    const race::RaceFlow::Events events = flow.step(cars);
    // 19. Pit start: the player's pit request once the pit stops take it.
    if (countdown <= 1 && pit_start_pending && world->pit_stops && !world->cars.empty() &&
        !world->pit_stops->cars.empty()) {
        sim::ai::PitStops& stops = *world->pit_stops;
        sim::ai::PitCar& pit = stops.cars[0];
        const bool requested = (pit.flags & sim::ai::PitCar::kPitRequested) != 0;
        if (stops.japan()) {
            // Here the flag is set without waiting. Otherwise it waits until the car has crossed
            // the line once and its lap state is 0, and the wait is cleared with it.
            pit.flags |= sim::ai::PitCar::kPitRequested;
        } else if (!stops.previous_crossings.empty() && stops.previous_crossings[0] >= 1 && !stops.lap_states.empty() &&
                   stops.lap_states[0] == 0 && !requested) {
            pit.flags |= sim::ai::PitCar::kPitRequested;
            pit.wait = 0;
        }
        // Reads the flag back, so a request the world took by itself ends the waiting too.
        pit_start_pending = (pit.flags & sim::ai::PitCar::kPitRequested) == 0;
    }
    // 20. The online race after the flow's step.
    online_after_flow(events);
    // 21.
    for (const std::uint64_t car : events.started) world->release_start(static_cast<std::size_t>(car));
    // 22.
    set_flow_crossings(flow);
    // 23. Finishers.
    if (!events.finished.empty()) {
        results.board_.finished(flow, events.finished);
        if (world->field && world->session)
            for (const std::uint64_t car : events.finished) {
                // In a licence test outside Forelap the player's finish does not end the car's run
                // in the field here; the other finishers' still does.
                if (car == 0 && license_sequence(setup.sequence) && !license.forelap_test_) continue;
                world->field->finish_run(*world->session, static_cast<std::size_t>(car), 3);
                if (car == 0 && license_sequence(setup.sequence)) world->field->end_computers();
            }
    }
    // 24. Records: progress, once the race has started, and distance.
    if (flow.since_go >= 0) {
        const float lap = world->lap_length();
        // Whole-race progress is laps times length plus distance: at 4000 m a lap, two crossings
        // and 150 m make 8150. The rows begin at the go, so their index is not step_count.
        std::vector<float> progress(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i)
            progress[i] = std::fma(lap, static_cast<float>(i < flow.cars.size() ? flow.cars[i].crossings : 0),
                                   cars[i].distance);
        progress_history.push_back(std::move(progress));
    }
    if (!cars.empty() && countdown <= 1) {
        // Speed in m/s over one step of 1/60 s: 60 m/s adds 1 m. Driving backwards adds distance
        // as well, and a held car adds none.
        const float d = std::fabs(cars[0].speed) * (1.0f / 60.0f);
        results.distance_run_ += d;
        if (bvex_mode) bvex_recorder.distance_ += d;
    }
    sound_step(events, countdown);
    // 26. Start logs.
    if (!cars.empty()) {
        const float lap = flow.setup().lap_length;
        const float d = cars[0].distance;
        // Distance is counted from the line, so a car in the second half of the lap is taken to be
        // before it: at 4900 of 5000 it has 100 m to go. A car just past the line gives 0.
        const double to_line = lap > 0 && d > lap / 2 ? static_cast<double>(lap - d) : 0.0;
        const double clock = static_cast<double>(player_clock_ms()) / 1000.0;
        if (events.clock_started)
            torv::log_message(LogLevel::Info,
                              "Drive: the rolling start's clock starts (the first car takes the line); the player %.1f m from it",
                              to_line);
        if (cameras.opening_shots_ && !opening)
            torv::log_message(LogLevel::Info, "Drive: the opening shots end %.1f m from the line, %.2f s on the clock",
                              to_line, clock);
        if (events.go && flow.setup().start_type == race::StartType::kOnTheMove)
            torv::log_message(LogLevel::Info, "Drive: the player's car takes the line at %.1f km/h, %.2f s on the clock",
                              static_cast<double>(cars[0].speed * 3.6f), clock);
    }
    // Updated after the log above, which finds the shots' end by comparing the old value with this
    // step's. The view's dissolve below reads the new one.
    cameras.opening_shots_ = opening;
    // 27. Test and licence judging.
    judge_step(events);
    // 28.
    if (!player_finished()) license.player_place_ = flow.place(0);
    keep_records(events, countdown, computer);
    // 30.
    forelap_camera_step();
    // 31. Cameras.
    cameras.start_camera_.step();
    // The time in seconds becomes whole steps: 0.5 gives 30. A time shorter than half a step
    // rounds to 0 and starts no dissolve.
    if (const float dissolve = cameras.start_camera_.camera.dissolve_time; dissolve > 0)
        if (const long n = std::lround(static_cast<double>(dissolve) * 60); n >= 1) cameras.start_dissolve(n);
    // A pending dissolve does not count down yet. The total is cleared together with the last
    // step, so no finished dissolve keeps a length.
    if (view != -1 && !cameras.opening_shots_ && !demo.run_ && cameras.dissolve_left_ >= 1 &&
        !cameras.dissolve_pending_)
        if (--cameras.dissolve_left_ == 0) cameras.dissolve_steps_ = 0;
    if (demo.run_) step_view(cars);
    // 32. The drive camera follows the watched car, a demonstration's its focus car.
    if (!cars.empty()) {
        // The clamp keeps a focus number beyond the grid on the last car: focus 7 among six cars
        // watches car 5.
        const std::size_t watched = std::min<std::size_t>(
            demo.run_ ? director.focus_car_ : bvex_mode ? bvex_recorder.focus_ : 0, cars.size() - 1);
        cameras.drive_camera_.step(cars[watched], 1.0f / 60.0f);
        // The gear is taken over only with the clutch engaged, so a shift halfway through does not
        // flash. The flash starts at 1 and loses 1/9 a step, so it is gone after about nine steps.
        if (cars[watched].clutch_engaged == 1 && cars[watched].gear != hud_facts.shown_gear_) {
            hud_facts.shown_gear_ = cars[watched].gear;
            hud_facts.gear_flash_ = 1;
        } else {
            hud_facts.gear_flash_ = std::max(0.0f, hud_facts.gear_flash_ - 1.0f / 9.0f);
        }
    }
    step_cameras(cars);
    if (ghosts.on_) step_ghost(events, countdown);
    // 34. Counters.
    if (results.since_end_ >= 0) ++results.since_end_;
    // A negative counter is one that is not running; setting it to 0 starts it.
    if (results.split_since_ >= 0) ++results.split_since_;
    if (results.focus_since_ >= 0) ++results.focus_since_;
    // 36. Frames.
    if (frames.size() < kMaxFrames) {
        // Both lists grow together, so one index gives a step's cars and their pit stages. At
        // kMaxFrames the recording stops while the race goes on, so a replay can be shorter than
        // the run.
        frames.emplace_back(cars.begin(), cars.end());
        std::vector<std::uint8_t> stages(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i) stages[i] = static_cast<std::uint8_t>(world->pit_stage(i));
        pit_frames.push_back(std::move(stages));
    }
}

} // namespace kelv
