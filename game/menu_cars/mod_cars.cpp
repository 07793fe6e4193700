#include "game/menu_cars/mod_cars.h"

namespace kelv::menu {

ModPictureSize mod_picture_size(Runtime&, const std::string&) { return {}; }

} // namespace kelv::menu
