#pragma once

// A mod car of the third game packed for a peer who lacks it: its definition file, pictures
// and models (path, picture, thumb, logo, menu, day, evening and night model, the empty ones
// left out) under their paths in the car's mod folder, serialised as the online layer's mod
// package. The sound bank and the wheel model are not packed.
//
// Refusals: "<label> is not a mod car", "<label> was exported from a disc: players who want it
// export it from their own", "the mod <label> is not installed", "<path> is outside the mod
// folder or has an unusual name" (also for a symbolic link, or a path whose real location
// leaves the mod folder), "cannot read <path>". Nothing is written.
//
// Threads: reads the database and the file system's mod list; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv {
class Vfs;
namespace data {
class CarDatabase;
}
} // namespace torv

namespace torv::game {

std::optional<std::vector<std::uint8_t>> build_mod_package(const data::CarDatabase& database, const Vfs& vfs,
                                                           const std::string& label, std::string* error);

} // namespace torv::game
