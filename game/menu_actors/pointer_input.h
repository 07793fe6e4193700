#pragma once

// The pages' pointer input: hover, tap, drag, wheel and back in page units, over the boxes
// that the last drawing pass recorded. This form delivers nothing to the pages yet.

#include "game/menu_widgets/drawn_box.h"

#include <vector>

namespace kelv::menu {

class Runtime;

// What a drag keeps between its frames.
struct PointerDrag {};

void pointer_hover(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y);
void pointer_tap(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y);
void pointer_drag(Runtime& runtime, const std::vector<DrawnBox>& boxes, PointerDrag& drag, float from_x, float from_y,
                  float x, float y, bool end);
void pointer_wheel(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y, float amount);
void pointer_back(Runtime& runtime);

} // namespace kelv::menu
