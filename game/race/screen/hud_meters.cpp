#include "game/race/screen/hud_meters.h"

#include "game/race/hud/dial_faces.h"
#include "game/sim/session.h"

#include <array>
#include <cstdint>

namespace kelv {

void put_session_values(HudState& state, const sim::Session* session, std::size_t car, bool tires) {
    state.gear_c_mark = session && session->computer_driven(car);
    state.show_tires = tires && session && session->tire_display();
    const std::array<std::int8_t, 4> levels =
        state.show_tires ? session->tire_levels(car) : std::array<std::int8_t, 4>{};
    for (std::size_t k = 0; k < levels.size(); ++k) state.tire_colors[k] = state.show_tires ? race::tire_color(levels[k]) : 0u;
}

} // namespace kelv
