/*
 * Picks the user data folder by trying sources in a fixed order and returning the first that fits.
 * The platform lookups come in as function pointers, and a null pointer counts as an empty answer.
 */
#include "engine/saves/data_folder.h"

#include "engine/base/file.h"
#include "engine/saves/app_bundle.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

namespace torv::game {
namespace {

std::string sdl_base_path() {
    const char* base = SDL_GetBasePath();
    return base ? base : "";
}

std::string sdl_pref_path(const char* org, const char* app) {
    char* pref = SDL_GetPrefPath(org, app);
    std::string answer = pref ? pref : "";
    // SDL hands this string to the caller, so it is freed once copied; SDL_free accepts null.
    SDL_free(pref);
    return answer;
}

} // namespace

FolderSources sdl_folder_sources() { return {&sdl_base_path, &sdl_pref_path}; }

std::string data_folder(const char* variable, const char* org, const char* app, const FolderSources& sources) {
    if (const char* value = SDL_getenv(variable); value && *value) {
        std::string folder = value;
        if (folder.back() != '/' && folder.back() != '\\') folder += '/';
        return folder;
    }
    const std::string base = sources.base_path ? sources.base_path() : "";
    const std::string bundle = app_bundle_folder(base);
    // Tested before the program's own folder, so a marker beside the bundle wins over one inside
    // it.
    if (!bundle.empty() && host_path_exists(bundle + "portable.ini")) return bundle;
    if (!base.empty() && host_path_exists(base + "portable.ini")) return base;
    return sources.pref_path ? sources.pref_path(org, app) : "";
}

} // namespace torv::game
