#pragma once

// The menu configuration that the catalogue commands build from an opened disc: the disc's
// region and save-folder code, the language of its first menu project ("forelap" on that
// edition, else "boot"), the disc lister and the disc's program image. It holds a
// reference to the disc and is valid while the disc lives.

#include "game/disc/disc.h"
#include "game/menu/runtime.h"

namespace kelvtool {

kelv::menu::RuntimeConfig catalogue_config(kelv::Disc& disc);

} // namespace kelvtool
