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

// Missions are judged for failure in judge_step, but they are not in this set, so the goal line,
// the test's end and the orbit skip them.
bool license_sequence(const std::string& s) { return s == "license" || s == "license_race"; }

// Wording for the log line only; a mode other than the two named reads as "drives on".
const char* end_words(std::int32_t mode) {
    return mode == race::kCoastDown ? "coasts down" : mode == race::kBrakeToStop ? "brakes to a stop" : "drives on";
}

} // namespace

// Runs one step of judging in a fixed order: the rules, the goal line, the end of the test, the
// machine test's goal, then the orbit. The goal block compares this step's distance with the one
// stored by the step before, and the end block runs once per run, guarded by test_end_done_.
// Forelap tests share the judging and the goal line, but their end is handled in forelap_end_step.
void Race::judge_step(const race::RaceFlow::Events& events) {
    const std::span<const race::CarState> cars = world->simulation->cars();
    const double clock_s = static_cast<double>(player_clock_ms()) / 1000.0;
    // A failure ends row 0's run at once and restarts the orbit from 0. Both orbit angles are
    // reset together, so neither keeps a value from an earlier orbit.
    const auto fail = [&] {
        flow.finish_now(0, 0.0f);
        license.test_failed_ = true;
        cameras.orbit_degrees_ = cameras.orbit_degrees_before_ = 0;
    };
    // Judging.
    const bool judged = setup.sequence == "license" || setup.sequence == "mission" || setup.sequence == "license_race";
    // Nothing is judged during the countdown, after the player's finish, under conductor 3 or
    // without cars. A Forelap test also waits until since_go is 0 or more.
    if (judged && flow.hold_left <= 0 && !player_finished() && setup.conductor != 3 && !cars.empty() &&
        (!license.forelap_test_ || flow.since_go >= 0)) {
        const race::LicenseRules& rules = license.judge_.rules();
        // Stopping in the box can pass the test only for rule kinds 0 and 1 with a stop box. The
        // release is capped at 2 before the cast, so a larger value is treated as 2.
        const std::optional<float> stopped =
            (rules.kind == 0 || rules.kind == 1) && license.stop_box_
                ? race::stopped_in_box(cars[0], static_cast<sim::Release>(std::min<std::uint8_t>(release, 2)))
                : std::nullopt;
        // A stop in the box takes precedence: the step is not given to the judge, and the value
        // returned by the box test is passed to finish_now.
        if (stopped) {
            flow.finish_now(0, *stopped);
            license.test_failed_ = false;
        } else {
            // The world's contact count is a running total, while the judge needs the contacts of
            // this step. With 3 stored and 5 now, touched is 2; if the total drops back to 0, the
            // difference is held at 0 instead of going negative. The cap at INT32_MAX keeps the
            // signed cast in range.
            const auto contacts = static_cast<std::int32_t>(std::min<unsigned>(world->gadget_contacts(0), INT32_MAX));
            const std::int32_t touched = std::max(contacts - license.gadget_contacts_, 0);
            race::LicenseStep s;
            if (license.forelap_test_) {
                s = race::forelap::license_step(cars[0], license.pit_zone_, setup.course_surface, world->car_mass(0),
                                                touched);
            } else {
                // The table has 32 entries, so the bound must be tested before the lookup;
                // surfaces 32 and up count as on the course.
                const auto off = [this](std::uint8_t surface) {
                    return surface < 32 && license.off_surfaces_[surface] != 0;
                };
                s = race::license_step(cars[0], off, setup.course_surface, world->car_mass(0), touched);
            }
            // The probe may change the step, so it has to run before the judge sees it.
            if (license.license_probe_) license.license_probe_(s);
            license.gadget_contacts_ = contacts;
            if (!license.forelap_test_ && rules.cone_target >= 1 && s.cones >= 1)
                if (audio::RaceSound* sound = world->sound())
                    sound->contact(0, 2, world->gadget_impulse(0));
            // A verdict of 0 means the test goes on; any other value fails it. The pass conditions
            // are examined only in the branches after a 0, so a step that both fails and reaches
            // the cone target is a failure.
            const std::int32_t verdict = license.judge_.step(s);
            if (verdict != 0) {
                if (license.forelap_test_)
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
            } else if (license.forelap_test_) {
                // The target must be at least 1, otherwise a rule without cones would match a
                // count of 0 and finish immediately.
                if (rules.cone_target >= 1 && license.judge_.cones_touched() == rules.cone_target)
                    flow.finish_now(0, 1.0f);
                // The time is counted before it is read, so the step in which seconds_left reaches
                // 0 also finishes the run. The judge is told whether the player is in first place.
                license.judge_.count_time(license.player_place_ == 1);
                if (license.judge_.seconds_left() == 0) flow.finish_now(0, 1.0f);
            } else if (rules.kind == 6 && world->cars.size() >= 2 && flow.place(0) == 1) {
                // Under kind 6, taking first place fails the test. The check needs a second car,
                // since a lone car would lead from the start.
                torv::log_message(LogLevel::Info, "Drive: the test failed (kind 6, leading) at %.3f s", clock_s);
                fail();
            } else if (rules.cone_target >= 1 && license.judge_.cones_touched() == rules.cone_target) {
                // Outside Forelap tests, touching exactly the target number of cones finishes the
                // run without setting test_failed_.
                flow.finish_now(0, 1.0f);
            }
        }
    }
    // The goal line.
    if (license_sequence(setup.sequence) && license.goal_distance_ > 0 && !license.stop_box_ && flow.since_go >= 0 &&
        !player_finished() && !cars.empty() && !flow.cars.empty()) {
        // The goal counts once the row has made as many crossings as there are laps, with a lap
        // count below 1 taken as 1. The stored distance must lie before the goal and the new one
        // at or past it. A move of 100 m or more in one step is not accepted as passing the goal.
        const float d = cars[0].distance;
        const std::int32_t laps = std::max(setup.laps, 1);
        const float seen = license.goal_distance_seen_;
        if (flow.cars[0].crossings >= laps && seen >= 0 && seen < license.goal_distance_ && d - seen < 100.0f &&
            license.goal_distance_ <= d) {
            // The second argument is the share of the step driven before the goal. With the goal
            // at 500 m, 499 m seen and 501 m now, it is 1 / 2 = 0.5. The lower bound on the
            // divisor keeps a tiny move from blowing up the quotient.
            flow.finish_now(0, (license.goal_distance_ - seen) / std::max(d - seen, 0.0001f));
            // Row 0's run time in ticks: its whole ms and the ticks the ms leave over.
            const std::int64_t run_ticks = 3 * flow.run_ms(0) + flow.cars[0].finish_ticks % 3;
            // There are three ticks to a millisecond, hence the division by 3000. A run of 61234
            // ms with 2 ticks left over is 183704 ticks and prints as 61.235 s.
            torv::log_message(LogLevel::Info, "Drive: the license test's goal at %.1f m: %.3f s",
                              static_cast<double>(license.goal_distance_), static_cast<double>(run_ticks) / 3000.0);
        }
        // Stored after the comparison, so the next step sees this one as its previous distance.
        // Before the first crossing it stays -1, which the test above rejects, so the approach to
        // the start line cannot count as reaching the goal.
        license.goal_distance_seen_ = flow.cars[0].crossings >= 1 ? d : -1.0f;
    }
    // The test's end.
    if (!license.forelap_test_ && license_sequence(setup.sequence) && player_finished() && !license.test_end_done_) {
        // Set first so that later steps, in which the player is still finished, do not hand the
        // car over again or restart the result clock.
        license.test_end_done_ = true;
        const race::LicenseRules& rules = license.judge_.rules();
        // The judge may hold no result, for instance when the kind 6 rule failed the test here;
        // the general failed kind is used then.
        const std::int32_t kind =
            license.judge_.result() != 0 ? std::int32_t{license.judge_.result()} : std::int32_t{race::failed};
        const std::int32_t mode = license.test_failed_ ? race::license_fail_mode(rules, kind, release == 2)
                                                       : race::license_end_mode(rules, false, release == 2);
        torv::log_message(LogLevel::Info, "Drive: the test's end: the car %s (mode %d)", end_words(mode), mode);
        // Car 0 is driven on in the chosen mode and the computer drivers are ended; both need the
        // field and the session.
        if (world->field && world->session) {
            world->field->finish_run(*world->session, 0, mode);
            world->field->end_computers();
        }
        // Only a passed test starts the result display and records a time. After a failure these
        // fields are left as they were.
        if (!license.test_failed_) {
            results.since_end_ = 0;
            results.result_ms_ = flow.run_ms(0);
            results.split_since_ = -1;
        }
    }
    // The machine test's goal.
    if (events.player_finished && setup.machine_test != 0) {
        // The top speed arrives as the bits of a float and is stored in that form. It is converted
        // only for the log, where the factor 3.6 turns metres per second into km/h: 50 becomes
        // 180.
        const std::uint32_t speed = world->car_max_speed(0);
        results.top_speed_bits_ = speed;
        torv::log_message(LogLevel::Info, "Drive: the machine test's goal: %lld ms, top speed %.2f km/h",
                          static_cast<long long>(flow.run_ms(0)),
                          static_cast<double>(torv::ee::to_host(torv::ee::F{speed})) * 3.6);
        if (world->field && world->session) world->field->finish_run(*world->session, 0, 1);
        results.since_end_ = 0;
        results.split_since_ = -1;
        // The time and note are cleared first because just one of them is set below: machine test
        // 3 gets the note "speed" and keeps -1 as its time, the others get the time and an empty
        // note.
        results.result_ms_ = -1;
        results.result_note_.clear();
        if (setup.machine_test == 3)
            results.result_note_ = "speed";
        else
            results.result_ms_ = flow.run_ms(0);
    }
    // The failed-test orbit.
    if (!license.forelap_test_ && license_sequence(setup.sequence) && license.test_failed_ && player_finished() &&
        !replaying && !standing)
        cameras.orbit_degrees_ = std::fmod(cameras.orbit_degrees_ + 0.5f, 360.0f);
}

// Returns true when it has replaced the player's input with full braking, false when the input is
// untouched. The hand-over part runs once per run, while the braking part is evaluated on each
// call after the finish.
bool Race::forelap_end_step() {
    if (!license.forelap_test_ || !license_sequence(setup.sequence) || !player_finished()) return false;
    const bool several = world->cars.size() > 1;
    if (!license.test_end_done_) {
        license.test_end_done_ = true;
        const race::LicenseRules& rules = license.judge_.rules();
        const std::int32_t mode = license.test_failed_
                                      ? race::forelap::fail_mode(rules, several, license.judge_.result())
                                      : race::forelap::end_mode(rules, several);
        // Remembers whether the world took over car 0. With 1 stored, the braking below is
        // skipped, so the two do not both drive the car.
        license.finish_mode_ = world->finish_car(0, mode, true) ? 1 : 0;
        // The other cars are finished too, unless the computer drives the player. finished_cars
        // may be shorter than the car list, so it is grown before the write.
        if (several && world->field && world->session && !world->computer_drives_player)
            for (std::size_t i = 1; i < world->cars.size(); ++i) {
                world->field->finish(i, 3, false);
                if (world->finished_cars.size() <= i) world->finished_cars.resize(i + 1, false);
                world->finished_cars[i] = true;
            }
    }
    // Applies only while the finish camera has a distance, and not in a replay or while standing.
    if (cameras.forelap_finish_camera_.distance > 0 && !replaying && !standing && license.finish_mode_ == 0 &&
        !inputs.empty()) {
        // The whole input is emptied first, so no steering or throttle from the pad remains beside
        // the brake.
        inputs[0] = empty_input();
        inputs[0].brake = 1.0f;
        return true;
    }
    return false;
}

// Turns the finish camera by 0.5 a step, under the same replay and standing conditions as the
// braking. The angle is not wrapped, unlike the failed-test orbit.
void Race::forelap_camera_step() {
    if (license.forelap_test_ && cameras.forelap_finish_camera_.distance > 0 && license_sequence(setup.sequence) &&
        player_finished() && !replaying && !standing)
        cameras.forelap_finish_camera_.azimuth += 0.5f;
}

} // namespace kelv
