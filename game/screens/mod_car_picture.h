#pragma once

// Pictures of mod cars for the menus: a PNG in the mod's folder, fitted to the disc picture
// it replaces, or a borrowed disc picture.
//
// Threads: the caller's; nothing is shared.

#include "engine/base/png.h"
#include "engine/gs/tex1.h"
#include "game/mod_cars/mod_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelv {

class App;

// The PNG files a mod may name are at most this large.
inline constexpr std::uint64_t kMaxModPictureFile = db::kMaxModFile;
inline constexpr std::uint32_t kMaxModPictureSide = 2048;

using PictureReader = std::function<std::optional<torv::Tex1::Image>(const std::string&)>;

struct ModPictureSource {
    // The disc picture to borrow and the PNG path of a picture name, or nothing.
    std::function<std::optional<std::pair<std::string, std::string>>(std::string_view)> lookup;
    // PNG files are read only from below this folder.
    std::string mods_folder;
};

// The App's database and "mods" folder; no lookup without a database.
ModPictureSource mod_picture_source(App& app);

// Logs "Mod car picture %s: %s" for a PNG it cannot read or decode ("not read" for a path
// outside the mods folder, not a regular file or above kMaxModPictureFile bytes).
std::optional<torv::Tex1::Image> mod_car_picture(const ModPictureSource& source, const std::string& name,
                                                 const PictureReader& reader);
std::optional<torv::Tex1::Image> mod_car_picture(App& app, const std::string& name, const PictureReader& reader);

// Area-average resampling.
torv::Tex1::Image resized(const torv::PngImage& image, std::uint32_t width, std::uint32_t height);

} // namespace kelv
