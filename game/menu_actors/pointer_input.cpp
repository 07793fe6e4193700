#include "game/menu_actors/pointer_input.h"

namespace kelv::menu {

void pointer_hover(Runtime&, const std::vector<DrawnBox>&, float, float) {}
void pointer_tap(Runtime&, const std::vector<DrawnBox>&, float, float) {}
void pointer_drag(Runtime&, const std::vector<DrawnBox>&, PointerDrag&, float, float, float, float, bool) {}
void pointer_wheel(Runtime&, const std::vector<DrawnBox>&, float, float, float) {}
void pointer_back(Runtime&) {}

} // namespace kelv::menu
