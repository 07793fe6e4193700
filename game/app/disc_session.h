#pragma once

// The open disc and what is made over it: the file system with its mods, the car database
// and the application sound (both made on first use), the mods' texture pack, the disc's
// race music id and the mods generation. `reset_services` drops everything built from the
// current file set; closing, replacing a disc and every change of the mods go through it.
// Main thread only; screens' worker threads that read the file system must be gone before
// the disc is replaced or closed.

#include "engine/gs/texture_pack.h"
#include "engine/vfs/vfs.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/sound/app_sound.h"
#include "game/sound/your_music.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torv {
class AudioEngine;
class IniDocument;
} // namespace torv

namespace kelv {

class DiscSession {
public:
    // `music` receives and forgets the disc's race songs.
    explicit DiscSession(audio::YourMusic& music);
    ~DiscSession();
    DiscSession(const DiscSession&) = delete;
    DiscSession& operator=(const DiscSession&) = delete;

    // Takes an opened disc in place of the current one: the old services, file system and
    // disc go, the program image starts decoding, the file system is laid over the disc with
    // the mods of `mods_dir` (their switches in `settings`).
    void replace(std::unique_ptr<Disc> disc, const std::string& mods_dir, torv::IniDocument& settings,
                 bool texture_packs);
    // Runs the close hooks, then drops the services, the file system and the disc.
    void close();
    // Runs once when the open disc closes or is replaced, before its services, file system
    // and disc go; hooks set without a disc are dropped. A hook's exception is logged.
    void on_close(std::function<void()> hook);
    // Drops the database, the application sound, the texture pack and the disc's race songs.
    void reset_services();

    // The mods: scans again, or switches one (stored in `settings`); each raises the generation.
    void rescan_mods(const std::string& mods_dir, torv::IniDocument& settings, bool texture_packs);
    void set_mod_enabled(const std::string& id, bool on, torv::IniDocument& settings, bool texture_packs);
    // The mods' texture pack when `on` and the mods hold pictures, else none.
    void use_texture_packs(bool on);

    // The car database, made on first use; null (the failure logged once) when the disc has
    // none.
    db::SpecDb* db();
    // The application sound, made on first use over `engine`; `made` tells whether it was
    // made by this call.
    audio::AppSound* sound(torv::AudioEngine* engine, bool* made = nullptr);
    // Hands the race songs of the disc (a sample of up to eight tracks) to the music
    // library when they differ from the ones it holds.
    void measure_disc_music(torv::AudioEngine* engine, const std::vector<int>& tracks);

    // The application sound when it has been made, else null; never makes it.
    audio::AppSound* made_sound() const { return app_sound_.get(); }
    Disc* disc() const { return disc_.get(); }
    torv::Vfs* vfs() const { return vfs_.get(); }
    const std::shared_ptr<const torv::texture_pack::Pack>& texture_pack() const { return texture_pack_; }
    const std::string& disc_music_id() const { return disc_music_id_; }
    unsigned mods_generation() const { return mods_generation_; }
    // Raised for every disc opened in the process (0 without one), so that a disc opened at
    // a freed disc's address is never taken for it.
    std::uint64_t disc_number() const { return disc_number_; }

private:
    void forget_disc_music();

    audio::YourMusic& music_;
    std::unique_ptr<Disc> disc_;
    std::unique_ptr<torv::Vfs> vfs_;
    std::unique_ptr<db::SpecDb> spec_db_;
    bool db_tried_ = false;
    std::unique_ptr<audio::AppSound> app_sound_;
    std::shared_ptr<const torv::texture_pack::Pack> texture_pack_;
    std::string disc_music_id_;
    unsigned mods_generation_ = 0;
    std::uint64_t disc_number_ = 0;
    std::vector<std::function<void()>> close_hooks_;
};

} // namespace kelv
