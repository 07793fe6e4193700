#pragma once

// The rule both products use for their user data folder: a folder named by an environment
// variable, a portable installation marked by "portable.ini" (beside an application bundle or
// in the program's own folder), else the platform's per-user preference folder. Each product
// passes its own variable and names. Main thread only (SDL's environment and paths).

#include <string>

namespace torv::game {

// Where the program's base folder and the preference folder come from; tests replace both.
struct FolderSources {
    // The program's folder with its trailing separator, empty when unknown.
    std::string (*base_path)() = nullptr;
    // The preference folder of an organisation and application (created when missing), with
    // its trailing separator, empty when none can be had.
    std::string (*pref_path)(const char* org, const char* app) = nullptr;
};

// SDL_GetBasePath and SDL_GetPrefPath.
FolderSources sdl_folder_sources();

// The folder, ending in a separator, or empty when none can be found. A set, non-empty
// `variable` wins, with a '/' appended unless it ends in '/' or '\\'.
std::string data_folder(const char* variable, const char* org, const char* app, const FolderSources& sources);

} // namespace torv::game
