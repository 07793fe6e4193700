/*
 * The step changes nothing, and the key handler refuses every key.
 */
#include "game/menu_widgets/logger_face.h"

namespace kelv::menu {

void step_logger_face(Runtime&, LiveWidget&) {}

bool logger_face_key(Runtime&, LiveWidget&, Key) { return false; }

} // namespace kelv::menu
