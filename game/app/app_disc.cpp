// Opening a disc and the services made over it on first use: the database, the application
// sound, the disc's race music and the mods.

#include "engine/base/log.h"
#include "game/app/app.h"

#include <SDL3/SDL.h>

namespace kelv {

namespace {

// A URI, an absolute POSIX path or a drive path stays; anything else is taken from the
// current folder.
std::string absolute_disc_path(const std::string& path) {
    if (path.empty() || path.find("://") != std::string::npos || path[0] == '/' || (path.size() > 1 && path[1] == ':'))
        return path;
    char* cwd = SDL_GetCurrentDirectory();
    std::string base = cwd ? cwd : "";
    SDL_free(cwd);
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    return base + path;
}

} // namespace

std::string App::open_disc(const std::string& path, bool replace_screens) {
    std::unique_ptr<Disc> opened;
    try {
        opened = Disc::open(path);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Could not open %s: %s", path.c_str(), e.what());
        // The message names the file unless it does already.
        const std::string message = e.what();
        if (path.empty() || message.find(path) != std::string::npos) return message;
        const std::size_t slash = path.find_last_of("/\\");
        return (slash == std::string::npos ? path : path.substr(slash + 1)) + ": " + message;
    }

    // Screens may still read the old disc on their own threads: they go first.
    if (replace_screens) clear_stack();
    if (audio_) audio_->stop_music();
    session_.replace(std::move(opened), data_dir_ + "mods", settings_, video_.texture_packs);

    const std::string stored = absolute_disc_path(path);
    const std::string before = settings_.serialize();
    // A path the settings document cannot hold (a line break in it) is not remembered.
    if (settings_.set("game", "disc", stored)) {
        torv::platform::save_recent_discs(settings_, torv::platform::push_recent_disc(recent_discs(), stored));
        const DiscInfo& info = disc()->disc_info;
        torv::platform::DiscRecord record{info.serial, info.version, "", info.files_digest,
                                          info.key, info.title, info.verified, info.modified,
                                          info.game == Game::forelap ? torv::platform::DiscEdition::forelap
                                                                     : torv::platform::DiscEdition::full};
        torv::platform::save_disc_record(settings_, stored, record);
    }
    if (settings_.serialize() != before) save_config();
    return {};
}

void App::use_texture_packs() { session_.use_texture_packs(video_.texture_packs); }

audio::AppSound* App::sound() {
    bool made = false;
    audio::AppSound* s = session_.sound(audio_.get(), &made);
    if (made) apply_sound();
    return s;
}

void App::measure_disc_music(const std::vector<int>& tracks) {
    if (!vfs() || !sound()) return;
    session_.measure_disc_music(audio_.get(), tracks);
}

void App::rescan_mods() { session_.rescan_mods(data_dir_ + "mods", settings_, video_.texture_packs); }

void App::set_mod_enabled(const std::string& id, bool on) {
    if (!vfs()) return;
    session_.set_mod_enabled(id, on, settings_, video_.texture_packs);
    save_config();
}

} // namespace kelv
