/*
 * Fills the service structs of the race world, the HUDs and the start steps from what the App
 * holds at the time of the call. Plain pointers are read once, while the lambdas that capture the
 * App ask it again at each use, so the App must outlive the structs holding them.
 */
#include "game/race/sources/world_sources.h"

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace kelv {

RaceWorld::Sources world_sources(App& app) {
    RaceWorld::Sources s;
    s.vfs = app.vfs();
    s.db = app.db();
    s.gpu = app.gpu();
    s.disc = app.disc();
    s.audio = app.audio();
    s.sound = [&app] { return app.sound(); };
    s.music = &app.music();
    s.measure_disc_music = [&app](const std::vector<int>& tracks) { app.measure_disc_music(tracks); };
    s.texture_pack = [&app] { return app.texture_pack(); };
    return s;
}

RaceHud::Sources hud_sources(App& app) {
    RaceHud::Sources s;
    s.renderer = app.renderer();
    s.vfs = app.vfs();
    s.texture_pack = app.texture_pack().get();
    // Without a disc these fields keep the struct's defaults.
    if (Disc* disc = app.disc()) {
        s.region = disc->disc_info.region;
        s.country = disc->disc_info.country;
        s.forelap = disc->disc_info.game == Game::forelap;
        s.program = disc->program_image();
    }
    return s;
}

ForelapHud::Sources forelap_hud_sources(App& app, std::optional<sim::Program>& program) {
    ForelapHud::Sources s;
    s.renderer = app.renderer();
    s.vfs = app.vfs();
    if (!app.vfs() || !app.disc()) s.vfs = nullptr;
    // A database or program error is logged instead of thrown, and leaves the sources without a
    // file system, just as a missing disc does.
    try {
        if (db::SpecDb* db = app.db()) s.car_names = forelap_car_names(*db);
        if (Disc* disc = app.disc()) program = sim::Program::load(*disc);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Forelap's race display: %s", e.what());
        s.vfs = nullptr;
    }
    // This points into the caller's optional, which must stay in place and filled while the
    // sources are in use.
    if (program) s.program = &*program;
    s.now_ns = [&app] { return app.frame_time_ns(); };
    return s;
}

RaceData race_data(App& app, const WorldHooks* hooks) {
    RaceData data;
    data.db = app.db();
    data.forelap_db = data.db && data.db->forelap();
    Disc* disc = app.disc();
    data.disc = disc != nullptr;
    if (disc) data.region = disc->disc_info.region;
    torv::Vfs* vfs = app.vfs();
    data.read = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        return vfs ? vfs->read(path) : std::nullopt;
    };
    // Loaded at the first step that needs it, then shared by the steps of this start.
    auto loaded = std::make_shared<std::optional<sim::Program>>();
    // The shared pointer lets copies of this function use one loaded program.
    data.program = [disc, loaded, hooks] {
        if (!disc) throw std::runtime_error("no disc is open");
        if (!*loaded) *loaded = hooks ? hooked_program(*disc, *hooks) : sim::Program::load(*disc);
        // A program without an image stays cached, so later calls throw its note again without
        // reloading.
        if (!(*loaded)->image) throw std::runtime_error((*loaded)->note);
        return **loaded;
    };
    return data;
}

} // namespace kelv
