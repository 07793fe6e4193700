#include "game/online/online_menus.h"

namespace kelv {

OnlineMenus::OnlineMenus(App&, menu::Runtime&) {}

bool OnlineMenus::frame(App&, const torv::MenuInput&) { return false; }

bool OnlineMenus::finished(App&) { return false; }

void OnlineMenus::render(App&, torv::Ui&, float, float) {}

} // namespace kelv
