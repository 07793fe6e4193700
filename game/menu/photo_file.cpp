#include "game/menu/photo_file.h"

namespace kelv::menu {

void photo_file_picture(Runtime&, Object&) {}

std::vector<float> photo_apertures(Runtime&) { return {}; }

void photo_day(Runtime&, const std::string&) {}

} // namespace kelv::menu
