#include "game/net/online_race_ui.h"

#include <cmath>

namespace kelv::net {

void OnlineRaceUi::frame(const NetRace* race, double dt) {
    if (race && std::isfinite(dt) && dt > 0) shown_ += dt;
}

} // namespace kelv::net
