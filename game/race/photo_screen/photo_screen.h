#pragma once

// The photo-shoot screen at a course's photo location: a race world with the requested car
// standing at the location, the menus' "photo_shoot" project stepped over it at up to four
// fixed steps a frame, the live view, the map and the finished picture drawn for the menus'
// pages, pictures of 32 samples exposed for the menus, and the photo day booked on leaving.
// The map's model takes the race world's texture pack.
// A set-up that fails shows "The photo shoot could not start: " and its reason until cross or
// triangle leaves.

#include "game/app/screen.h"
#include "game/race/photo_screen/photo_menus.h"
#include "game/session/race_request.h"

#include <memory>

namespace kelv {

class App;
struct WorldHooks;
struct WorldSetup;

namespace menu {
class GameState;
}

// The shoot's race world: the course and the request's car alone, its paint at least 0 and,
// for a garage slot (0 or more), that garage car's equipment and condition.
WorldSetup photo_world_setup(const menu::RaceRequest& request, const menu::GameState& game);

ScreenPtr make_photo_screen(App& app, std::shared_ptr<PhotoMenus> menus, const menu::RaceRequest& request);
// The same with the race world's hooks (tests: the program's tables).
ScreenPtr make_photo_screen(App& app, std::shared_ptr<PhotoMenus> menus, const menu::RaceRequest& request,
                            const WorldHooks& hooks);

} // namespace kelv
