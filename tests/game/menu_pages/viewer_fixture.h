#pragma once

// Running-viewer tests: the application script of a test disc and a spy on the running
// menus' Runtime.

#include "game/menu/runtime.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"

#include <stdexcept>
#include <utility>

namespace kelv::test {

// The application script: it brings the game's classes in, as the disc's does, and starts
// the project "start".
inline GameFile viewer_application_script() {
    return {"projects/VX4Application.adc",
            assemble_adch("STRING_CONST \"menu\"\nREQUIRE\n"
                          "VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n",
                          "app"),
            false};
}

// The measure the running game screen installs, wrapped to learn which Runtime its text faces
// belong to (the page packing measures them every step). Armed, it throws once, as a failing
// drawer would inside a menu step.
struct RuntimeSpy {
    menu::Runtime* runtime = nullptr;
    bool armed = false;
    explicit RuntimeSpy(menu::TextMeasurer inner) {
        menu::text_measure().measure = [this, inner](const menu::LiveWidget& w, float& width, float& height) {
            if (w.runtime) runtime = w.runtime;
            if (std::exchange(armed, false)) throw std::runtime_error("the measure failed");
            if (inner) inner(w, width, height);
        };
    }
};

} // namespace kelv::test
