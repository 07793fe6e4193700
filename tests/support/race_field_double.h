/*
 * Answers every race query with a fixed value, for code that needs a race field but no race. It
 * describes a field without opponents or a second car, where no time passes and nothing happens:
 * setters drop their input and the take functions hand back empty lists. Queries that return a
 * reference point to a few public members, which a test can fill to change the answers. Car
 * indexes are ignored throughout, so any index gets the same reply.
 */
#pragma once

// A race field that is not the exact field: every operation answers neutrally. Header only.

#include "engine/third_game_race/race_field.h"
#include "engine/third_game_race/race_vehicle.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::test {

// Overrides every operation: a missing or misspelt one fails to compile.
class RaceFieldDouble final : public torv::race::RaceField {
public:
    // A reference has to refer to a real vehicle and there is none here, so the call throws. Code
    // that runs on this double must not ask for the player.
    torv::race::RaceVehicle& player() override { throw std::logic_error("no player"); }
    torv::race::GridPose player_grid() const override { return {}; }
    int opponents() const override { return 0; }
    // Label and model share one string, so filling `text` changes both.
    const std::string& opponent_label(int) const override { return text; }
    const std::string& opponent_model(int) const override { return text; }
    // Current and previous state are the same object, for opponents and the second car alike, so
    // blending between the two ticks yields no movement.
    const torv::sim::VehicleState& opponent_state(int) const override { return state; }
    const torv::sim::VehicleState& opponent_prev_state(int) const override { return state; }
    const torv::sim::VehicleSetup& opponent_setup(int) const override { return setup; }
    int opponent_laps(int) const override { return 0; }
    int opponent_lap_count(int) const override { return 0; }
    double race_time() const override { return 0; }
    int player_position() const override { return 1; }
    // Negative because 0 could be taken for a finish at the start of the race.
    double player_finish() const override { return -1; }
    double second_finish() const override { return -1; }
    int contacts_last_tick() const override { return 0; }
    const std::vector<std::string>& labels() const override { return names; }
    bool has_second() const override { return false; }
    void set_second_inputs(const torv::sim::ControlInputs&) override {}
    void set_second_reverse(bool) override {}
    const torv::sim::VehicleState& second_state() const override { return state; }
    const torv::sim::VehicleState& second_prev_state() const override { return state; }
    const torv::sim::VehicleSetup& second_setup() const override { return setup; }
    torv::race::GridPose second_grid() const override { return {}; }
    float second_boost() const override { return 0; }
    const torv::sim::VehicleTelemetry* second_telemetry() const override { return nullptr; }
    const torv::sim::VehicleTelemetry* opponent_telemetry(int) const override { return nullptr; }
    std::optional<torv::sim::VehicleFacts> second_facts() const override { return std::nullopt; }
    std::optional<torv::sim::VehicleFacts> opponent_facts(int) const override { return std::nullopt; }
    // Unlike the facts above, this optional holds a value, a default condition, so a caller that
    // tests it takes the branch for a known engine.
    std::optional<torv::sim::EngineCondition> opponent_condition(int) const override { return torv::sim::EngineCondition{}; }
    void set_second_pad(const torv::PadState&) override {}
    // Not zero, so that code can divide by it: a tick lasts 1/60 s.
    double tick_hz() const override { return 60.0; }
    float opponent_brake(int) const override { return 0; }
    float opponent_car_impulse(int) const override { return 0; }
    float second_brake() const override { return 0; }
    float second_wall_impulse() const override { return 0; }
    float second_car_impulse() const override { return 0; }
    float second_impact() const override { return 0; }
    torv::race::CarLaps second_laps() const override { return {}; }
    torv::race::CarLaps car_laps(int) const override { return {}; }
    // There is no second car, so its place is 0, while the player alone in the field is 1.
    int second_position() const override { return 0; }
    void set_laps(int) override {}
    const std::vector<CarCrossing>& last_crossings() const override { return crossings; }
    std::vector<int> take_pit_entries() override { return {}; }
    bool opponent_in_pits(int) const override { return false; }
    std::uint8_t car_message(int) const override { return 0; }
    std::vector<PodNote> take_pod_notes() override { return {}; }
    std::vector<Standing> standings() const override { return {}; }
    bool opponent_remote(int) const override { return false; }
    void set_remote_pose(int, const torv::race::RemoteCar::Pose&) override {}
    void set_remote_finish(int, double) override {}
    void set_remote_retired(int) override {}
    bool opponent_retired(int) const override { return false; }
    std::vector<RemoteHit> take_remote_hits() override { return {}; }
    // A time far in the past: with the race time at 0, the last contact is 1e18 seconds ago, so a
    // check for a recent one fails. A 0 here would look like a contact at this very moment.
    double last_contact_with(int) const override { return -1e18; }
    double last_contact_between(int, int) const override { return -1e18; }
    double last_local_contact(int) const override { return -1e18; }
    void apply_opponent_impulse(int, float, float, float, float) override {}
    double remote_observed_finish(int) const override { return -1; }
    void apply_player_impulse(float, float, float, float) override {}
    void set_remote_ghost(int, bool) override {}
    bool opponent_ghost(int) const override { return false; }

    // The references handed out above point to these members, so they stay valid only as long as
    // the double lives, and a change made here shows through references already taken.
    std::string text;
    torv::sim::VehicleState state;
    torv::sim::VehicleSetup setup;
    std::vector<std::string> names;
    std::vector<CarCrossing> crossings;
};

} // namespace kelv::test
