#pragma once

// The two disc callbacks that commands hand to the game code: a file reader and a folder
// lister over the disc's game volume. Both keep a reference to the disc and are valid
// while it lives.

#include "game/disc/disc.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvtool {

using FileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;
using FolderLister = std::function<std::vector<std::string>(const std::string& folder)>;

// The path exactly as given; packed files come back inflated, a missing one (or any, on a
// disc without a game volume) as nothing.
FileReader disc_reader(kelv::Disc& disc);
// Names directly under `folder` (compared byte for byte, so pass its trailing "/"): files
// plain, sub-folders ending in "/", in the volume's order of first appearance.
FolderLister disc_lister(kelv::Disc& disc);
// The lister for the car database, which names folders without their trailing "/".
FolderLister db_lister(kelv::Disc& disc);

} // namespace kelvtool
