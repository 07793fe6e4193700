#include "engine/third_game_race/exact_field.h"

namespace torv::race {

RaceVehicle& ExactField::player() { return player_; }
std::shared_ptr<const sim::exact::RaceRecord> ExactField::recording() const { return closed_recording ? closed_recording : record; }
bool ExactField::close_recording() { return false; }
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> ExactField::best_laps() const { return {}; }
GridPose ExactField::player_grid() const { return {}; }
int ExactField::opponents() const { return {}; }
const std::string& ExactField::opponent_label(int) const { static const std::string none{}; return none; }
const std::string& ExactField::opponent_model(int) const { static const std::string none{}; return none; }
const sim::VehicleState& ExactField::opponent_state(int) const { static const sim::VehicleState none{}; return none; }
const sim::VehicleState& ExactField::opponent_prev_state(int) const { static const sim::VehicleState none{}; return none; }
const sim::VehicleSetup& ExactField::opponent_setup(int) const { static const sim::VehicleSetup none{}; return none; }
int ExactField::opponent_laps(int) const { return {}; }
int ExactField::opponent_lap_count(int) const { return {}; }
double ExactField::race_time() const { return {}; }
int ExactField::player_position() const { return {}; }
double ExactField::player_finish() const { return {}; }
double ExactField::second_finish() const { return {}; }
int ExactField::contacts_last_tick() const { return {}; }
const std::vector<std::string>& ExactField::labels() const { static const std::vector<std::string> none{}; return none; }
bool ExactField::has_second() const { return {}; }
void ExactField::set_second_inputs(const sim::ControlInputs&) {}
void ExactField::set_second_reverse(bool) {}
const sim::VehicleState& ExactField::second_state() const { static const sim::VehicleState none{}; return none; }
const sim::VehicleState& ExactField::second_prev_state() const { static const sim::VehicleState none{}; return none; }
const sim::VehicleSetup& ExactField::second_setup() const { static const sim::VehicleSetup none{}; return none; }
GridPose ExactField::second_grid() const { return {}; }
float ExactField::second_boost() const { return {}; }
const sim::VehicleTelemetry* ExactField::second_telemetry() const { return nullptr; }
const sim::VehicleTelemetry* ExactField::opponent_telemetry(int) const { return nullptr; }
std::optional<sim::VehicleFacts> ExactField::second_facts() const { return {}; }
std::optional<sim::VehicleFacts> ExactField::opponent_facts(int) const { return {}; }
std::optional<sim::EngineCondition> ExactField::opponent_condition(int) const { return {}; }
void ExactField::set_second_pad(const PadState&) {}
double ExactField::tick_hz() const { return {}; }
float ExactField::opponent_brake(int) const { return {}; }
float ExactField::opponent_car_impulse(int) const { return {}; }
float ExactField::second_brake() const { return {}; }
float ExactField::second_wall_impulse() const { return {}; }
float ExactField::second_car_impulse() const { return {}; }
float ExactField::second_impact() const { return {}; }
CarLaps ExactField::second_laps() const { return {}; }
CarLaps ExactField::car_laps(int) const { return {}; }
int ExactField::second_position() const { return {}; }
void ExactField::set_laps(int) {}
const std::vector<RaceField::CarCrossing>& ExactField::last_crossings() const { static const std::vector<CarCrossing> none{}; return none; }
std::vector<int> ExactField::take_pit_entries() { return {}; }
bool ExactField::opponent_in_pits(int) const { return {}; }
std::uint8_t ExactField::car_message(int) const { return {}; }
std::vector<RaceField::PodNote> ExactField::take_pod_notes() { return {}; }
std::vector<RaceField::Standing> ExactField::standings() const { return {}; }
bool ExactField::opponent_remote(int) const { return {}; }
void ExactField::set_remote_pose(int, const RemoteCar::Pose&) {}
void ExactField::set_remote_finish(int, double) {}
void ExactField::set_remote_retired(int) {}
bool ExactField::opponent_retired(int) const { return {}; }
std::vector<RaceField::RemoteHit> ExactField::take_remote_hits() { return {}; }
double ExactField::last_contact_with(int) const { return {}; }
double ExactField::last_contact_between(int, int) const { return {}; }
double ExactField::last_local_contact(int) const { return {}; }
void ExactField::apply_opponent_impulse(int, float, float, float, float) {}
double ExactField::remote_observed_finish(int) const { return {}; }
void ExactField::apply_player_impulse(float, float, float, float) {}
void ExactField::set_remote_ghost(int, bool) {}
bool ExactField::opponent_ghost(int) const { return {}; }

} // namespace torv::race
