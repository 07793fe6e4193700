#pragma once

// The disc callbacks that commands hand to the game code: a file reader and folder listers
// over the disc's game volume, and the one opener of the car database over them. Each keeps
// a reference to the disc and is valid while it lives.

#include "game/db/spec_db.h"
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
// The file as disc_reader reads it; a missing one throws FormatError "no such file: <path>".
std::vector<std::uint8_t> read_disc_file(kelv::Disc& disc, const std::string& path);
// Names directly under `folder` (compared byte for byte, so pass its trailing "/"): files
// plain, sub-folders ending in "/", in the volume's order of first appearance.
FolderLister disc_lister(kelv::Disc& disc);
// disc_lister for the car database, which names folders without their trailing "/".
FolderLister db_lister(kelv::Disc& disc);
// Names directly under `folder` (its trailing "/" optional) in the volume's sorted order:
// sub-folders ending in "/" first, then files; nothing on a disc without a game volume.
FolderLister sorted_lister(kelv::Disc& disc);

// The car and race database over the disc: its folders listed by `list` (so the first
// sub-folder of "specdb" and the table order are that lister's), its files read by `read`,
// or by disc_reader when none is given. Throws as the database's constructor does.
kelv::db::SpecDb open_disc_db(kelv::Disc& disc, const FolderLister& list, std::string language,
                              kelv::db::ModBuilders builders, FileReader read = {});

} // namespace kelvtool
