// The settings screen's Mods page: building the mods list of 100 installed mods, and one
// mod's own page with 50 makers and 50 cars in the database's status lists. Both read only
// what the App holds in memory once the mods were scanned and the database made. Then the
// Display, Audio, Controls and Views & replays pages, and the list of 10,000 of the player's
// songs, built from the App's state in memory. The Disc & saves page with its list of
// remembered images filled (no file is tested while timing), and the update dialog's frame
// and drawing while it is closed.

#include "game/screens/settings/settings_screen.h"

#include "bench/private_folder.h"
#include "game/app/app.h"
#include "game/app/updates.h"
#include "game/db/spec_db.h"
#include "game/sound/your_music.h"
#include "tests/support/game_disc.h"
#include "tests/support/running_app.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::SettingsScreen;

kelv::ScreenTable no_screens() { return {}; }

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// A disc App with the data folder filled by `fill`, and a settings screen on its Mods page
// updated once (which scans the mods).
struct ModsApp {
    std::unique_ptr<kelv::test::RunningApp> run;
    std::unique_ptr<SettingsScreen> screen;
    ModsApp(const std::string& name, const std::function<void(const fs::path&)>& fill) {
        const fs::path folder = kelv::bench::private_folder() / name;
        const fs::path iso = kelv::test::make_game_iso(
            folder / "game.iso", kelv::test::full_disc({{"specdb/DB/GENERIC_CAR.dbt", "not read here", false}}));
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("KELV_WINDOW", "1x1", 1);
        run = std::make_unique<kelv::test::RunningApp>(std::vector<std::string>{iso.string()}, fill, &no_screens);
        if (!run->up || !run->app.disc()) return;
        screen = std::make_unique<SettingsScreen>(run->app, SettingsScreen::kModsPage, "");
        screen->update(run->app, 1.0 / 60);
    }
    ~ModsApp() {
        screen.reset();
        if (run) run->app.shutdown();
    }
    kelv::App& app() { return run->app; }
};

void time_builds(benchmark::State& state, ModsApp& mods) {
    for (auto _ : state) {
        mods.screen->build(mods.app());
        benchmark::DoNotOptimize(mods.screen->rows().rows.data());
    }
}

std::size_t mod_rows(const SettingsScreen& s) {
    std::size_t n = 0;
    for (const kelv::PageRow& r : s.rows().rows) n += r.kind == kelv::PageRow::Kind::Choice && r.on_square != nullptr;
    return n;
}

void BM_ModsList(benchmark::State& state) {
    ModsApp mods("list", [](const fs::path& data) {
        for (int i = 0; i < 100; ++i) {
            const std::string id = "mod_" + std::to_string(i);
            write(data / "mods" / id / "mod.ini", "[mod]\nname = Mod number " + std::to_string(i) +
                                                      "\nversion = 1." + std::to_string(i % 7) +
                                                      "\npriority = " + std::to_string(i % 13) + "\n");
            write(data / "mods" / id / "files" / "menu" / (id + ".bin"), "x");
        }
    });
    if (!mods.screen) {
        state.SkipWithError("the disc did not open");
        return;
    }
    mods.screen->build(mods.app());
    if (mod_rows(*mods.screen) != 100) {
        state.SkipWithError("the page did not list 100 mods");
        return;
    }
    time_builds(state, mods);
}
BENCHMARK(BM_ModsList)->Unit(benchmark::kMicrosecond);

void BM_ModPage(benchmark::State& state) {
    ModsApp mods("page", [](const fs::path& data) {
        write(data / "mods" / "big" / "mod.ini", "[mod]\nname = Big\nauthor = Someone\ndescription = "
                                                 "A mod with many makers and cars to show how its page reads.\n");
        for (int i = 0; i < 50; ++i) {
            const std::string n = std::to_string(i);
            write(data / "mods" / "big" / "makers" / ("m" + n).append(".ini"), "[maker]\n");
            write(data / "mods" / "big" / "cars" / ("c" + n).append(".ini"), "[car]\n");
        }
    });
    kelv::db::SpecDb* db = mods.screen ? mods.app().db() : nullptr;
    if (!db || !db->mod_makers() || !db->mod_cars()) {
        state.SkipWithError("the disc's database did not open");
        return;
    }
    kelv::db::ModMakers& makers = *db->mod_makers();
    kelv::db::ModCars& cars = *db->mod_cars();
    makers.statuses.clear();
    makers.defs.clear();
    cars.statuses.clear();
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        kelv::db::ModMakerDef def;
        def.key = "MAKER_" + n;
        def.mod = i % 5 == 0 ? "other" : "big";
        def.path = "mods/" + def.mod + "/makers/m" + n + ".ini";
        makers.defs.push_back(def);
        std::vector<std::string> warnings;
        for (int w = 0; w < i % 4; ++w) warnings.push_back("warning " + std::to_string(w) + " of maker " + n);
        makers.statuses.push_back({"big", "mods/big/makers/m" + n + ".ini", def.key, "Maker " + n,
                                   i % 9 == 0 ? "no country given" : "", warnings});
        cars.statuses.push_back({"big", "mods/big/cars/c" + n + ".ini", "car_" + n, "Car " + n, "donor",
                                 i % 11 == 0 ? "no donor car" : "", warnings});
    }
    mods.screen->open_mod("big");
    mods.screen->build(mods.app());
    if (mods.screen->rows().rows.size() < 100) {
        state.SkipWithError("the page did not show the makers and cars");
        return;
    }
    time_builds(state, mods);
}
BENCHMARK(BM_ModPage)->Unit(benchmark::kMicrosecond);

// One of the first four pages of a disc App, built once before timing.
void BM_Page(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    ModsApp app("page" + std::to_string(page), {});
    if (!app.screen) {
        state.SkipWithError("the disc did not open");
        return;
    }
    app.screen = std::make_unique<SettingsScreen>(app.app(), page, "");
    app.screen->build(app.app());
    if (app.screen->rows().rows.size() < 4) {
        state.SkipWithError("the page has no rows");
        return;
    }
    time_builds(state, app);
}
BENCHMARK(BM_Page)->ArgName("page")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The list of the player's songs with 10,000 songs set into the library (its playlist then
// holds none of them, so every song is looked up and shown off the list).
void BM_SongList(benchmark::State& state) {
    ModsApp app("songs", {});
    if (!app.screen) {
        state.SkipWithError("the disc did not open");
        return;
    }
    kelv::audio::YourMusic& music = app.app().music();
    music.songs.clear();
    for (std::size_t i = 0; i < 10000; ++i) {
        torv::race::CustomSong song;
        song.id = torv::race::custom_song_id("song", i);
        song.relative_path = "album " + std::to_string(i / 12) + "/track " + std::to_string(i % 12) + ".mp3";
        if (i % 3 != 0) song.title = "A song with a title of some length, number " + std::to_string(i);
        if (i % 2 == 0) song.artist = "The artist of song " + std::to_string(i);
        music.songs.push_back(std::move(song));
    }
    app.screen = std::make_unique<SettingsScreen>(app.app(), 1, "");
    app.screen->build(app.app());
    for (const kelv::PageRow& r : app.screen->rows().rows)
        if (r.label == "Your songs' list" && r.on_cross) r.on_cross();
    app.screen->build(app.app());
    if (!app.screen->showing_songs() || app.screen->rows().rows.size() != 10001) {
        state.SkipWithError("the song list was not shown");
        return;
    }
    time_builds(state, app);
}
BENCHMARK(BM_SongList)->Unit(benchmark::kMicrosecond);

// The Disc & saves page with 100 remembered images in the settings (the list keeps what the
// disc library holds); the file test is counted and must not run once the list is filled.
void BM_DiscPage(benchmark::State& state) {
    ModsApp app("disc", [](const fs::path& data) {
        std::string config = "[game]\n";
        for (int i = 1; i <= 100; ++i)
            config += "recent" + std::to_string(i) + " = /discs/number " + std::to_string(i) + ".iso\n";
        write(data / "config.ini", config);
    });
    if (!app.screen) {
        state.SkipWithError("the disc did not open");
        return;
    }
    app.screen = std::make_unique<SettingsScreen>(app.app(), SettingsScreen::kDiscPage, "");
    app.screen->build(app.app());
    int tests = 0;
    app.screen->set_path_exists([&tests](const std::string&) {
        ++tests;
        return true;
    });
    if (app.screen->known().size() < 20) {
        state.SkipWithError("the remembered images were not listed");
        return;
    }
    time_builds(state, app);
    if (tests != 0) state.SkipWithError("a frame tested the files");
    state.counters["images"] = static_cast<double>(app.screen->known().size());
}
BENCHMARK(BM_DiscPage)->Unit(benchmark::kMicrosecond);

// What every frame costs the update check while its dialog stays closed.
void BM_ClosedUpdateDialog(benchmark::State& state) {
    ModsApp app("updates", {});
    if (!app.screen || !app.app().ui()) {
        state.SkipWithError("the App did not start");
        return;
    }
    kelv::Updates& u = kelv::updates();
    torv::Ui& ui = *app.app().ui();
    for (auto _ : state) {
        u.frame(app.app(), true);
        u.dialog_render(ui);
    }
    if (u.is_open()) state.SkipWithError("the dialog opened");
}
BENCHMARK(BM_ClosedUpdateDialog)->Unit(benchmark::kNanosecond);

} // namespace
