#pragma once

// The car picker: a full-window page on which the player chooses a car of the catalogue,
// and with `choose_paint` its paint, through three levels (the makers, the cars of one maker
// or of every maker A to Z, the paints of one car). The callback gets the choice once, from
// the picker's update, and the picker then pops itself; Triangle at the makers, or
// `keep_open` answering false, closes it without an answer. Lists are sorted by name bytes,
// equal names in catalogue order. Main thread only.

#include "game/app/screen.h"
#include "game/screens/car_catalog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelv {

class App;

struct CarPickerOptions {
    std::string title;
    std::string car;        // the label to preselect, empty for none
    std::int32_t paint = 0; // the paint to preselect for that car
    // Only cars it accepts are listed; empty lists every car.
    std::function<bool(const CarCatalog::Car&)> offer;
    bool choose_paint = false;
    // Asked every frame; false closes the picker without an answer.
    std::function<bool(App&)> keep_open;
};

struct PickedCar {
    std::string car;
    std::int32_t paint = 0;
};

// The caller pushes the screen. The callback must be set (an empty one throws
// std::bad_function_call when a car is chosen).
ScreenPtr make_car_picker(App& app, std::shared_ptr<CarCatalog> catalog, CarPickerOptions options,
                          std::function<void(const PickedCar&)> picked);

} // namespace kelv
