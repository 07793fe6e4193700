#include "engine/third_game_race/exact_field.h"

namespace torv::race {

const char* ExactPlayer::backend_name() const { return nullptr; }
void ExactPlayer::step(const sim::ControlInputs&, double) {}
const sim::VehicleState& ExactPlayer::state() const { static const sim::VehicleState none{}; return none; }
const sim::VehicleSetup& ExactPlayer::setup() const { static const sim::VehicleSetup none{}; return none; }
float ExactPlayer::boost() const { return {}; }
float ExactPlayer::brake_pedal() const { return {}; }
const sim::VehicleTelemetry& ExactPlayer::telemetry() const { static const sim::VehicleTelemetry none{}; return none; }
std::optional<sim::VehicleFacts> ExactPlayer::facts() const { return {}; }
std::int8_t ExactPlayer::gear_hint(bool&) const { return {}; }
std::uint8_t ExactPlayer::driver_kind() const { return {}; }
void ExactPlayer::set_pad(const PadState*) {}
bool ExactPlayer::ai_take_over() { return {}; }
void ExactPlayer::set_reverse_request(bool) {}
void ExactPlayer::set_engine_condition(const sim::EngineCondition&) {}
sim::EngineCondition ExactPlayer::engine_condition() const { return {}; }
float ExactPlayer::wall_impulse() const { return {}; }
float ExactPlayer::car_impulse() const { return {}; }
float ExactPlayer::last_impact() const { return {}; }

} // namespace torv::race
