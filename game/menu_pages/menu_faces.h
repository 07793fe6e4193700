#pragma once

// The native face drawers and the pages between projects that the menu viewer owns. These
// forms keep the state the viewer reads and draw nothing; the loading page's timing is the
// viewer's.

#include "game/menu_pages/menu_loading.h"
#include "game/menu_pages/menu_models.h"
#include "game/menu_pages/menu_movies.h"
#include "game/menu_pages/menu_slides.h"

#include <cstdint>
#include <string>

namespace kelv {

class MenuCars {
public:
    void begin_frame(std::uint64_t) {}
    void end_frame() {}
};

} // namespace kelv
