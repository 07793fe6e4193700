/*
 * Gathers the files that a mod car's database entry names and serialises them as one package.
 * build_mod_package finds the car by label, then the folder of its mod, and hands the car's paths
 * one at a time to add_path, which makes each relative to that folder, reads it and appends it.
 * The first failure ends the build, with its reason in *error if the caller passed one.
 */
#include "engine/third_game_saves/mod_package_builder.h"

#include "engine/base/file.h"
#include "engine/net/mod_package.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <filesystem>

namespace torv::game {
namespace {

std::string with_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Whether the host path is no link and really lies inside the folder.
bool stays_inside(const std::string& folder, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return false;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const std::string r = root.string(), p = real.string();
    // The character after the shared prefix must be a separator: with root "/mods/car", the path
    // "/mods/carbon/a.png" shares all 9 characters but has 'b' next, so it is refused.
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (r.back() == '/' || p[r.size()] == '/');
}

bool add_path(ModPackage& package, const std::string& folder, const std::string& path, std::string* error) {
    if (path.empty()) return true;
    std::string root = with_slashes(folder);
    // The closing slash keeps the prefix test below on whole folder names and leaves the remainder
    // without a leading slash: folder "m/car" and path "m/car/img/a.png" give "img/a.png".
    if (root.empty() || root.back() != '/') root += '/';
    const std::string given = with_slashes(path);
    // A path without the folder prefix becomes empty, which the next test refuses.
    const std::string relative = given.compare(0, root.size(), root) == 0 ? given.substr(root.size()) : std::string();
    if (relative.empty() || !safe_package_path(relative) || !stays_inside(folder, given)) {
        if (error) *error = path + " is outside the mod folder or has an unusual name";
        return false;
    }
    // Two fields may name the same file, such as one model for day and night; it is packed once.
    if (std::any_of(package.files.begin(), package.files.end(), [&](const ModPackage::File& f) { return f.path == relative; }))
        return true;
    auto bytes = read_host_file(path);
    if (!bytes) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    package.files.push_back({relative, std::move(*bytes)});
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> build_mod_package(const data::CarDatabase& database, const Vfs& vfs,
                                                           const std::string& label, std::string* error) {
    const data::ModCar* car = database.mod_car(label);
    if (!car) {
        if (error) *error = label + " is not a mod car";
        return std::nullopt;
    }
    if (car->exported) {
        if (error) *error = label + " was exported from a disc: players who want it export it from their own";
        return std::nullopt;
    }
    std::string folder;
    // Should several mods share the id, the last one's folder is used; with no match the folder
    // stays empty.
    for (const ModInfo& mod : *vfs.mods())
        if (mod.id == car->mod) folder = mod.folder;
    if (folder.empty()) {
        if (error) *error = "the mod " + label + " is not installed";
        return std::nullopt;
    }
    ModPackage package;
    package.name = label;
    for (const std::string* path : {&car->path, &car->picture, &car->thumb, &car->logo, &car->menu_model, &car->day_model,
                                    &car->eve_model, &car->night_model})
        if (!add_path(package, folder, *path, error)) return std::nullopt;
    return serialize_mod_package(package);
}

} // namespace torv::game
