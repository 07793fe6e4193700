#pragma once

// The native face drawers and the pages between projects that the menu viewer owns.

#include "game/menu_pages/menu_cars.h"
#include "game/menu_pages/menu_loading.h"
#include "game/menu_pages/menu_models.h"
#include "game/menu_pages/menu_movies.h"
#include "game/menu_pages/menu_slides.h"
