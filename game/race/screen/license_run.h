#pragma once

// A licence, mission or machine test's run: the judge and its rules' probes, the goal line, how
// the test ended, the result sound, and the page run (the test's recorded run shown on its
// page) with its flow and state.
//
// Threads: the main thread only.

#include "game/race/flow/license_rules.h"
#include "game/race/flow/race_flow.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

// A recorded run of a licence test: its first entry and its 32-byte pad records.
struct RecordedRun {
    std::vector<std::uint8_t> entry;
    std::vector<std::array<std::uint8_t, 32>> pads;
};

class LicenseRun {
public:
    const race::LicenseJudge& judge() const { return judge_; }
    bool test_failed() const { return test_failed_; }
    bool test_end_done() const { return test_end_done_; }
    float goal_distance_seen() const { return goal_distance_seen_; }
    bool stop_box() const { return stop_box_; }
    const race::forelap::PitZone& pit_zone() const { return pit_zone_; }
    std::int32_t finish_mode() const { return finish_mode_; }
    std::int32_t gadget_contacts() const { return gadget_contacts_; }
    std::int32_t player_place() const { return player_place_; }
    bool result_sound_played() const { return result_sound_played_; }
    bool page_run_on() const { return page_run_on_; }
    const std::optional<RecordedRun>& page_record() const { return page_record_; }
    bool page_record_read() const { return page_record_read_; }
    const RecordedRun* page_run() const { return page_run_; }
    std::uint64_t page_step() const { return page_step_; }
    std::int32_t page_state() const { return page_state_; }
    std::int32_t page_wait() const { return page_wait_; }
    bool page_done() const { return page_done_; }
    std::int32_t page_hold() const { return page_hold_; }
    // Tests and the race screen set these.
    void set_page_done(bool value) { page_done_ = value; }
    void set_forelap_test(bool value) { forelap_test_ = value; }
    void set_goal_distance(float value) { goal_distance_ = value; }
    void set_judge(race::LicenseJudge value) { judge_ = std::move(value); }
    void set_license_probe(std::function<void(race::LicenseStep&)> value) { license_probe_ = std::move(value); }
    std::optional<RecordedRun>& edit_page_record() { return page_record_; }
    void set_page_record(std::optional<RecordedRun> value) { page_record_ = std::move(value); }
    void set_page_record_read(bool value) { page_record_read_ = value; }
    void set_page_run(const RecordedRun* value) { page_run_ = value; }
    void set_page_run_on(bool value) { page_run_on_ = value; }
    void set_page_state(std::int32_t value) { page_state_ = value; }
    void set_page_wait(std::int32_t value) { page_wait_ = value; }
    void set_test_failed(bool value) { test_failed_ = value; }
    void set_player_place(std::int32_t value) { player_place_ = value; }

private:
    friend class Race;
    // The run start's part: nothing failed or ended, no contacts, place or finish mode, the
    // goal unseen and a fresh judge of the rules.
    void begin_run(const race::LicenseRules& rules) {
        test_failed_ = false;
        gadget_contacts_ = 0;
        player_place_ = 0;
        test_end_done_ = false;
        distance_before_ = -1;
        judge_ = race::LicenseJudge(rules);
        goal_distance_seen_ = -1;
        finish_mode_ = 0;
    }
    race::LicenseJudge judge_{race::LicenseRules{}};
    bool test_failed_ = false;
    bool test_end_done_ = false;
    float goal_distance_ = -1;
    float goal_distance_seen_ = -1;
    bool forelap_test_ = false;
    bool stop_box_ = false;
    float distance_before_ = -1;
    // The world's off-course surfaces: a wheel on surface s < 32 with a non-zero entry is off.
    std::array<std::uint32_t, 32> off_surfaces_{};
    // Adds what the world does not measure (wall and car hits, cones) to the player's step.
    std::function<void(race::LicenseStep&)> license_probe_;
    race::forelap::PitZone pit_zone_;
    std::int32_t finish_mode_ = 0;
    std::int32_t gadget_contacts_ = 0;
    std::int32_t player_place_ = 0;
    bool result_sound_played_ = false;
    bool page_run_on_ = false;
    std::optional<RecordedRun> page_record_;
    bool page_record_read_ = false;
    const RecordedRun* lesson_run_ = nullptr;
    std::uint64_t lesson_step_ = 0;
    const RecordedRun* page_run_ = nullptr;
    race::RaceFlow page_flow_;
    std::uint64_t page_step_ = 0;
    std::int32_t page_state_ = 0;
    std::int32_t page_wait_ = 0;
    bool page_done_ = false;
    std::int32_t page_hold_ = 0;
};

} // namespace kelv
