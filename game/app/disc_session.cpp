/*
 * Builds everything in layers over one disc: replace() lays the file system over the disc's
 * volume, and db() and sound() make their objects from that file system when first asked. Upper
 * layers hold pointers or references into lower ones, so they are dropped from the top down. A
 * change of the mods drops the services, alters the file system and raises the generation; the
 * services then come back on the next call.
 */
#include "game/app/disc_session.h"

#include "engine/audio/audio_engine.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/car_visuals/rim_shape.h"
#include "game/program/name_lists.h"
#include "game/mod_cars/mod_cars.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace kelv {

namespace {

// Counts up before use, so the first disc gets 1 and 0 stays free to mean no disc.
std::atomic<std::uint64_t> discs_opened{0};

} // namespace

DiscSession::DiscSession(audio::YourMusic& music) : music_(music) {}

DiscSession::~DiscSession() { close(); }

void DiscSession::reset_services() {
    // music_ belongs to someone else and outlives the disc, while the openers it was given were
    // made over vfs_, so they are taken back before vfs_ can go.
    forget_disc_music();
    app_sound_.reset();
    spec_db_.reset();
    // Lets db() try again, since another set of files may succeed where the last one failed.
    db_tried_ = false;
    texture_pack_.reset();
}

void DiscSession::close() {
    // The hooks are moved out first, so one that calls on_close() cannot change the vector being
    // walked.
    std::vector<std::function<void()>> hooks = std::move(close_hooks_);
    close_hooks_.clear();
    for (const std::function<void()>& hook : hooks) {
        // Caught for each hook, so one that fails does not keep the later hooks or the cleanup
        // below from running.
        try {
            hook();
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Closing the disc: %s", e.what());
        }
    }
    disc_number_ = 0;
    reset_services();
    vfs_.reset();
    disc_.reset();
}

void DiscSession::replace(std::unique_ptr<Disc> disc, const std::string& mods_dir, torv::IniDocument& settings,
                          bool texture_packs) {
    // The old disc is closed while it is still in place, because its hooks may need it.
    close();
    disc_ = std::move(disc);
    disc_number_ = ++discs_opened;
    disc_->prepare_program();
    // The file system gets a bare pointer to the volume, so disc_ must outlive vfs_.
    vfs_ = std::make_unique<torv::Vfs>(disc_->volume.get());
    vfs_->set_picture_lister(torv::texture_pack::pictures_in);
    vfs_->set_rim_wrapper(torv::wrap_shaped_rim);
    vfs_->scan_mods(mods_dir, &settings);
    // Has to follow the scan, as the pack is made from the mods that the file system holds.
    use_texture_packs(texture_packs);
}

void DiscSession::on_close(std::function<void()> hook) {
    if (disc_ && hook) close_hooks_.push_back(std::move(hook));
}

void DiscSession::rescan_mods(const std::string& mods_dir, torv::IniDocument& settings, bool texture_packs) {
    if (!vfs_) return;
    // Services go before the scan, so none of them is left holding data from the old set of files.
    reset_services();
    vfs_->scan_mods(mods_dir, &settings);
    use_texture_packs(texture_packs);
    ++mods_generation_;
}

void DiscSession::set_mod_enabled(const std::string& id, bool on, torv::IniDocument& settings, bool texture_packs) {
    if (!vfs_) return;
    reset_services();
    settings.set(vfs_->mods_section(), id, on ? "on" : "off");
    vfs_->set_mod_enabled(id, on);
    use_texture_packs(texture_packs);
    ++mods_generation_;
}

void DiscSession::use_texture_packs(bool on) {
    texture_pack_ = vfs_ && on ? torv::texture_pack::pack_of_mods(*vfs_->mods()) : nullptr;
    // An empty pack is treated as none, so users of the pack need only test for null.
    if (texture_pack_ && texture_pack_->empty()) texture_pack_.reset();
}

db::SpecDb* DiscSession::db() {
    // Also answers after a failed attempt: it returns null without building or logging again until
    // reset_services().
    if (db_tried_) return spec_db_.get();
    if (!vfs_) return nullptr;
    db_tried_ = true;
    try {
        // The database keeps readers that hold this bare pointer, so it must be dropped before
        // vfs_.
        torv::Vfs* files = vfs_.get();
        spec_db_ = std::make_unique<db::SpecDb>([files](const std::string& p) { return files->read(p); },
                                                [files](const std::string& p) { return files->list_dir(p); },
                                                "american", db::standard_mod_builders());
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car database: %s", e.what());
        return nullptr;
    }
    if (disc_ && disc_->disc_info.game == Game::full) {
        // The names come from the program image and are an extra: if reading them throws, the
        // database is still returned without them.
        try {
            auto image = disc_->program_image();
            if (image) {
                auto tables = menu::ProgramTables::find(image->memory, image->load);
                spec_db_->makers = std::move(tables.makers);
                spec_db_->tuners = std::move(tables.tuners);
                spec_db_->countries = std::move(tables.countries);
            }
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car makers: %s", e.what());
        }
    }
    return spec_db_.get();
}

audio::AppSound* DiscSession::sound(torv::AudioEngine* engine, bool* made) {
    if (made) *made = false;
    // Once made, the sound is returned whatever `engine` is, even null.
    if (app_sound_) return app_sound_.get();
    if (!engine || !vfs_) return nullptr;
    app_sound_ = std::make_unique<audio::AppSound>(*engine, *vfs_);
    if (made) *made = true;
    return app_sound_.get();
}

void DiscSession::measure_disc_music(torv::AudioEngine* engine, const std::vector<int>& tracks) {
    if (!vfs_) return;
    audio::AppSound* s = sound(engine);
    if (!s) return;
    const audio::SoundLibrary& library = s->library();
    const int group = sound::stream_group(library, "racing");
    if (group < 0 || static_cast<std::size_t>(group) >= library.streams().size()) return;

    std::vector<int> list = tracks;
    // An empty list stands for all tracks of the racing group.
    if (list.empty())
        for (std::size_t i = 0; i < library.streams()[static_cast<std::size_t>(group)].tracks.size(); ++i)
            list.push_back(static_cast<int>(i));
    // Sorted so that the same tracks in another order give the same listing, and so the same id.
    std::sort(list.begin(), list.end());
    if (list.size() > 8) {
        std::vector<int> sample;
        // Spreads eight picks evenly over the list: with 20 tracks the positions are 0, 2, 5, 7,
        // 10, 12, 15 and 17.
        for (std::size_t i = 0; i < 8; ++i) sample.push_back(list[list.size() * i / 8]);
        list = std::move(sample);
    }

    std::string listing;
    std::vector<torv::race::MusicLibrary::Opener> openers;
    for (int track : list) {
        const std::string path = library.stream_file(group, track, false);
        if (path.empty()) continue;
        auto stream = vfs_->open_stream(path);
        if (!stream) continue;
        // The id is computed from paths and sizes, so a mod that swaps in a file of another size
        // gives a new id without any audio being decoded here.
        listing += path + ":" + std::to_string(stream->size) + "\n";
        openers.push_back(audio::disc_piece_opener(*vfs_, path));
    }
    char id[32];
    std::snprintf(id, sizeof id, "%016" PRIx64, torv::race::custom_song_id(listing, 0));
    // With the same id, music_ keeps the songs it has. With no stream that opens, nothing is
    // replaced either.
    if (openers.empty() || id == disc_music_id_) return;
    disc_music_id_ = id;
    music_.set_disc_songs(id, std::move(openers));
    music_.race_music_level = library.levels().level(0, 0);
}

void DiscSession::forget_disc_music() {
    music_.set_disc_songs("", {});
    // Cleared together with the songs; otherwise the next measurement of the same disc would match
    // the old id and hand over nothing.
    disc_music_id_.clear();
}

} // namespace kelv
