#include "engine/third_game_race/exact_field.h"

namespace torv::race {

bool ExactLaps::lap_completed() const { return {}; }
std::int32_t ExactLaps::laps_completed() const { return {}; }
bool ExactLaps::lap_started() const { return {}; }
double ExactLaps::current_lap_time(double) const { return {}; }
double ExactLaps::last_lap_time() const { return {}; }
double ExactLaps::best_lap_time() const { return {}; }
float ExactLaps::lap_progress() const { return {}; }
bool ExactLaps::wrong_way() const { return {}; }
std::vector<LapCrossing> ExactLaps::lap_crossings() const { return {}; }
double ExactLaps::race_distance() const { return {}; }

} // namespace torv::race
