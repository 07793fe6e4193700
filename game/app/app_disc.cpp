// Opening a disc and the services made over it on first use: the database, the application
// sound, the disc's race music and the mods.

#include "engine/base/log.h"
#include "engine/gs/texture_pack.h"
#include "game/app/app.h"
#include "game/menu/program_tables.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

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
        return e.what();
    }

    // Screens may still read the old disc on their own threads: they go first.
    if (replace_screens) clear_stack();
    if (audio) audio->stop_music();
    forget_disc_music();
    app_sound.reset();
    spec_db.reset();
    torv::texture_pack::set_pack(nullptr);
    vfs.reset();
    db_tried = false;
    disc = std::move(opened);

    disc->prepare_program();
    vfs = std::make_unique<torv::Vfs>(disc->volume.get());
    vfs->scan_mods(data_dir + "mods", &settings);
    use_texture_packs();

    const std::string stored = absolute_disc_path(path);
    const std::string before = settings.serialize();
    // A path the settings document cannot hold (a line break in it) is not remembered.
    if (settings.set("game", "disc", stored)) {
        torv::platform::save_recent_discs(settings, torv::platform::push_recent_disc(recent_discs(), stored));
        const DiscInfo& info = disc->disc_info;
        torv::platform::DiscRecord record{info.serial, info.version, "", info.files_digest,
                                          info.key, info.title, info.verified, info.modified};
        torv::platform::save_disc_record(settings, stored, record);
    }
    if (settings.serialize() != before) save_config();
    return {};
}

void App::use_texture_packs() {
    torv::texture_pack::set_pack(vfs && video.texture_packs ? vfs->mod_textures() : nullptr);
}

db::SpecDb* App::db() {
    if (db_tried) return spec_db.get();
    if (!vfs) return nullptr;
    db_tried = true;
    try {
        torv::Vfs* files = vfs.get();
        spec_db = std::make_unique<db::SpecDb>([files](const std::string& p) { return files->read(p); },
                                               [files](const std::string& p) { return files->list_dir(p); },
                                               "american");
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car database: %s", e.what());
        return nullptr;
    }
    if (disc && disc->disc_info.game == Game::full) {
        try {
            auto image = disc->program_image();
            if (image) {
                auto tables = menu::ProgramTables::find(image->memory, image->load);
                spec_db->makers = std::move(tables.makers);
                spec_db->tuners = std::move(tables.tuners);
                spec_db->countries = std::move(tables.countries);
            }
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car makers: %s", e.what());
        }
    }
    return spec_db.get();
}

audio::AppSound* App::sound() {
    if (app_sound) return app_sound.get();
    if (!audio || !vfs) return nullptr;
    app_sound = std::make_unique<audio::AppSound>(*audio, *vfs);
    apply_sound();
    return app_sound.get();
}

void App::measure_disc_music(const std::vector<int>& tracks) {
    if (!vfs) return;
    audio::AppSound* s = sound();
    if (!s) return;
    const audio::SoundLibrary& library = s->library();
    const int group = sound::stream_group(library, "racing");
    if (group < 0 || static_cast<std::size_t>(group) >= library.streams().size()) return;

    std::vector<int> list = tracks;
    if (list.empty())
        for (std::size_t i = 0; i < library.streams()[static_cast<std::size_t>(group)].tracks.size(); ++i)
            list.push_back(static_cast<int>(i));
    std::sort(list.begin(), list.end());
    if (list.size() > 8) {
        std::vector<int> sample;
        for (std::size_t i = 0; i < 8; ++i) sample.push_back(list[list.size() * i / 8]);
        list = std::move(sample);
    }

    std::string listing;
    std::vector<torv::race::MusicLibrary::Opener> openers;
    for (int track : list) {
        const std::string path = library.stream_file(group, track, false);
        if (path.empty()) continue;
        auto stream = vfs->open_stream(path);
        if (!stream) continue;
        listing += path + ":" + std::to_string(stream->size) + "\n";
        openers.push_back(audio::disc_piece_opener(*vfs, path));
    }
    char id[32];
    std::snprintf(id, sizeof id, "%016" PRIx64, torv::race::custom_song_id(listing, 0));
    if (openers.empty() || id == disc_music_id) return;
    disc_music_id = id;
    music.set_disc_songs(id, std::move(openers));
    music.race_music_level = library.levels().level(0, 0);
}

void App::rescan_mods() {
    if (!vfs) return;
    forget_disc_music();
    vfs->scan_mods(data_dir + "mods", &settings);
    use_texture_packs();
    app_sound.reset();
    spec_db.reset();
    db_tried = false;
    ++mods_generation;
}

void App::set_mod_enabled(const std::string& id, bool on) {
    if (!vfs) return;
    forget_disc_music();
    settings.set(vfs->mods_section(), id, on ? "on" : "off");
    save_config();
    vfs->set_mod_enabled(id, on);
    use_texture_packs();
    app_sound.reset();
    spec_db.reset();
    db_tried = false;
    ++mods_generation;
}

} // namespace kelv
