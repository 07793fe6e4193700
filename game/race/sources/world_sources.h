#pragma once

// The services of a race world, of both HUDs and of the race's start steps, filled from the application by the screens
// that own them.

#include "game/race/hud/forelap_hud.h"
#include "game/race/flow/race_grid.h"
#include "game/race/hud/race_hud.h"
#include "game/race/world/race_world.h"

#include <optional>

namespace kelv {

class App;

RaceWorld::Sources world_sources(App& app);
// The open disc, database and file system; the program loaded once, at the first step that
// needs it, with the hooks' tables or routine records when given (they outlive the data).
RaceData race_data(App& app, const WorldHooks* hooks = nullptr);
RaceHud::Sources hud_sources(App& app);
// `program` holds the disc's program the sources' tables point into; it outlives the call.
ForelapHud::Sources forelap_hud_sources(App& app, std::optional<sim::Program>& program);

} // namespace kelv
