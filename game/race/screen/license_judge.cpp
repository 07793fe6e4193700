// Licence tests, missions and machine tests inside the race's live step: the rules against the
// player's car, the goal line, how the car leaves the test, the machine test's top speed, the
// failed-test orbit and the Forelap edition's end, stop and finish camera.

#include "game/race/screen/race_run.h"

#include "engine/base/ee_float.h"
#include "engine/base/log.h"

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

using torv::LogLevel;

bool license_sequence(const std::string& s) { return s == "license" || s == "license_race"; }

const char* end_words(std::int32_t mode) {
    return mode == race::kCoastDown ? "coasts down" : mode == race::kBrakeToStop ? "brakes to a stop" : "drives on";
}

} // namespace

void Race::judge_step(const race::RaceFlow::Events& events) {
    const std::span<const race::CarState> cars = world->simulation->cars();
    const double clock_s = static_cast<double>(player_clock_ms()) / 1000.0;
    const auto fail = [&] {
        flow.finish_now(0, 0.0f);
        test_failed = true;
        orbit_degrees = orbit_degrees_before = 0;
    };
    // Judging.
    const bool judged = setup.sequence == "license" || setup.sequence == "mission" || setup.sequence == "license_race";
    if (judged && flow.hold_left <= 0 && !player_finished() && setup.conductor != 3 && !cars.empty() &&
        (!forelap_test || flow.since_go >= 0)) {
        const race::LicenseRules& rules = judge.rules();
        const std::optional<float> stopped =
            (rules.kind == 0 || rules.kind == 1) && stop_box
                ? race::stopped_in_box(cars[0], static_cast<sim::Release>(std::min<std::uint8_t>(release, 2)))
                : std::nullopt;
        if (stopped) {
            flow.finish_now(0, *stopped);
            test_failed = false;
        } else {
            const auto contacts = static_cast<std::int32_t>(std::min<unsigned>(world->gadget_contacts(0), INT32_MAX));
            const std::int32_t touched = std::max(contacts - gadget_contacts, 0);
            race::LicenseStep s;
            if (forelap_test) {
                s = race::forelap::license_step(cars[0], pit_zone, setup.course_surface, world->car_mass(0), 0, 0,
                                                touched);
            } else {
                const auto off = [this](std::uint8_t surface) { return surface < 32 && off_surfaces[surface] != 0; };
                s = race::license_step(cars[0], off, setup.course_surface, world->car_mass(0), 0, 0, touched);
            }
            if (license_probe) license_probe(s);
            gadget_contacts = contacts;
            if (!forelap_test && rules.cone_target >= 1 && s.cones >= 1)
                if (audio::RaceSound* sound = world->sound())
                    sound->contact(0, 2, world->gadget_impulse(0));
            const std::int32_t verdict = judge.step(s);
            if (verdict != 0) {
                if (forelap_test)
                    torv::log_message(LogLevel::Info, "Drive: the test failed (%s) at %.3f s",
                                      verdict == race::off_course ? "off the course"
                                      : verdict == race::hit      ? "hit"
                                                                  : "judge",
                                      clock_s);
                else
                    torv::log_message(LogLevel::Info,
                                      "Drive: the test failed (kind %d: wall %.2f, car %.2f, cones %d, wheels off %d, "
                                      "pit %d) at %.3f s",
                                      verdict, static_cast<double>(s.wall), static_cast<double>(s.car), s.cones,
                                      s.wheels_off, s.wheels_in_pit, clock_s);
                fail();
            } else if (forelap_test) {
                if (rules.cone_target >= 1 && judge.cones_touched() == rules.cone_target) flow.finish_now(0, 1.0f);
                judge.count_time(player_place == 1);
                if (judge.seconds_left() == 0) flow.finish_now(0, 1.0f);
            } else if (rules.kind == 6 && world->cars.size() >= 2 && flow.place(0) == 1) {
                torv::log_message(LogLevel::Info, "Drive: the test failed (kind 6, leading) at %.3f s", clock_s);
                fail();
            } else if (rules.cone_target >= 1 && judge.cones_touched() == rules.cone_target) {
                flow.finish_now(0, 1.0f);
            }
        }
    }
    // The goal line.
    if (license_sequence(setup.sequence) && goal_distance > 0 && !stop_box && flow.since_go >= 0 &&
        !player_finished() && !cars.empty() && !flow.cars.empty()) {
        const float d = cars[0].distance;
        const std::int32_t laps = std::max(setup.laps, 1);
        const float seen = goal_distance_seen;
        if (flow.cars[0].crossings >= laps && seen >= 0 && seen < goal_distance && d - seen < 100.0f &&
            goal_distance <= d) {
            flow.finish_now(0, (goal_distance - seen) / std::max(d - seen, 0.0001f));
            torv::log_message(LogLevel::Info, "Drive: the license test's goal at %.1f m: %.3f s",
                              static_cast<double>(goal_distance), static_cast<double>(flow.run_ms(0)) / 1000.0);
        }
        goal_distance_seen = flow.cars[0].crossings >= 1 ? d : -1.0f;
    }
    // The test's end.
    if (!forelap_test && license_sequence(setup.sequence) && player_finished() && !test_end_done) {
        test_end_done = true;
        const race::LicenseRules& rules = judge.rules();
        const std::int32_t kind = judge.result() != 0 ? std::int32_t{judge.result()} : std::int32_t{race::failed};
        const std::int32_t mode = test_failed ? race::license_fail_mode(rules, kind)
                                              : race::license_end_mode(rules, false, release == 2);
        torv::log_message(LogLevel::Info, "Drive: the test's end: the car %s (mode %d)", end_words(mode), mode);
        if (world->field && world->session) {
            world->field->finish_run(*world->session, 0, mode);
            world->field->end_computers();
        }
        if (!test_failed) {
            since_end = 0;
            result_ms = flow.run_ms(0);
            split_since = -1;
        }
    }
    // The machine test's goal.
    if (events.player_finished && setup.machine_test != 0) {
        const std::uint32_t speed = world->car_max_speed(0);
        top_speed_bits = speed;
        torv::log_message(LogLevel::Info, "Drive: the machine test's goal: %lld ms, top speed %.2f km/h",
                          static_cast<long long>(flow.run_ms(0)),
                          static_cast<double>(torv::ee::to_host(torv::ee::F{speed})) * 3.6);
        if (world->field && world->session) world->field->finish_run(*world->session, 0, 1);
        since_end = 0;
        split_since = -1;
        result_ms = -1;
        result_note.clear();
        if (setup.machine_test == 3) result_note = "speed";
        else result_ms = flow.run_ms(0);
    }
    // The failed-test orbit.
    if (!forelap_test && license_sequence(setup.sequence) && test_failed && player_finished() && !replaying &&
        !standing)
        orbit_degrees = std::fmod(orbit_degrees + 0.5f, 360.0f);
}

bool Race::forelap_end_step() {
    if (!forelap_test || !license_sequence(setup.sequence) || !player_finished()) return false;
    const bool several = world->cars.size() > 1;
    if (!test_end_done) {
        test_end_done = true;
        const race::LicenseRules& rules = judge.rules();
        const std::int32_t mode =
            test_failed ? race::forelap::fail_mode(rules, several, judge.result()) : race::forelap::end_mode(rules, several);
        finish_mode = world->finish_car(0, mode, true) ? 1 : 0;
        if (several && world->field && world->session && !world->computer_drives_player)
            for (std::size_t i = 1; i < world->cars.size(); ++i) {
                world->field->finish(i, 3, false);
                if (world->finished_cars.size() <= i) world->finished_cars.resize(i + 1, false);
                world->finished_cars[i] = true;
            }
    }
    if (forelap_finish_camera.distance > 0 && !replaying && !standing && finish_mode == 0 && !inputs.empty()) {
        inputs[0] = empty_input();
        inputs[0].brake = 1.0f;
        return true;
    }
    return false;
}

void Race::forelap_camera_step() {
    if (forelap_test && forelap_finish_camera.distance > 0 && license_sequence(setup.sequence) && player_finished() &&
        !replaying && !standing)
        forelap_finish_camera.azimuth += 0.5f;
}

} // namespace kelv
