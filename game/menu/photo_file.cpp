#include "game/menu/photo_file.h"

namespace kelv::menu {

void photo_file_picture(Runtime&, Object&) {}

} // namespace kelv::menu
