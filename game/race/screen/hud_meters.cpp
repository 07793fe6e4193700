/*
 * Fills the HUD fields that come from the session, once per call for one car.
 */
#include "game/race/screen/hud_meters.h"

#include "game/race/hud/dial_faces.h"
#include "game/sim/session.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace kelv {

void put_session_values(HudState& state, const sim::Session* session, std::size_t car, bool tires) {
    state.gear_c_mark = session && session->computer_driven(car);
    state.show_tires = tires && session && session->tire_display();
    // Colours are cleared before the early return, so hidden tyres leave no stale colours; past
    // it, show_tires guarantees a session.
    std::fill(std::begin(state.tire_colors), std::end(state.tire_colors), 0u);
    if (!state.show_tires) return;
    const std::array<std::int8_t, 4> levels = session->tire_levels(car);
    for (std::size_t k = 0; k < levels.size(); ++k) state.tire_colors[k] = race::tire_color(levels[k]);
}

} // namespace kelv
