// The car database screen: the list order of 1,000 cars re-sorted by power from name order,
// and one frame of the screen (20 rows and a spec sheet of 60 lines) on SDL's software
// renderer with a 1 x 1 target.

#include "game/screens/database_screen.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Catalogue = kelv::menu::CarDatabase;

// 7919 shares no factor with 1,000 or 60, the sizes used here, so each name number occurs once but
// out of order: of 1,000 cars, car 1 is number 919 and car 2 is 838. Powers run from 100 to 499
// and repeat every 400 cars, so a sort by power meets ties. The product i * 7919 fits an int up to
// about 271,000 cars.
std::vector<Catalogue::Car> cars(int n) {
    std::vector<Catalogue::Car> out;
    for (int i = 0; i < n; ++i) {
        Catalogue::Car c;
        c.label = "car" + std::to_string(i);
        c.name = "Car number " + std::to_string((i * 7919) % n);
        c.maker = "Maker " + std::to_string(i % 37);
        c.power = 100 + (i * 31) % 400;
        c.price = 1000 * ((i * 13) % 200);
        c.year = 1970 + i % 40;
        c.weight = 1100;
        c.drivetrain = "FR";
        out.push_back(std::move(c));
    }
    return out;
}

void BM_DatabaseSortThousandCars(benchmark::State& state) {
    const std::vector<Catalogue::Car> list = cars(1000);
    std::vector<std::uint64_t> name_order;
    kelv::sort_cars(name_order, list, 1);
    std::vector<std::uint64_t> order = name_order;
    kelv::sort_cars(order, list, 2);
    // The entries of `order` are indices into `list`, which itself stays unsorted. Key 2 puts the
    // strongest car first.
    if (order.size() != 1000 || list[order.front()].power < list[order.back()].power) {
        state.SkipWithError("the cars were not sorted");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the name order untimed. Without it, every iteration after the first would sort
        // a list already in power order.
        order = name_order;
        state.ResumeTiming();
        kelv::sort_cars(order, list, 2);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_DatabaseSortThousandCars)->Unit(benchmark::kMicrosecond);

void BM_DatabaseFrame(benchmark::State& state) {
    kelv::App app;
    kelv::DatabaseSource source;
    source.build = [] {
        // The reader finds no file, so the catalogue gets nothing from a disc. Any error left by
        // that is cleared and the cars are filled in by hand.
        auto c = std::make_unique<Catalogue>(
            [](const std::string&) { return std::optional<std::vector<std::uint8_t>>(); }, kelv::menu::RuntimeConfig{});
        c->error.clear();
        c->cars = cars(60);
        c->power_unit = "PS";
        c->torque_unit = "kgfm";
        return c;
    };
    source.specs = [](Catalogue&, const std::string&) {
        std::vector<Catalogue::Row> rows;
        for (int i = 0; i < 60; ++i) rows.push_back({"Figure " + std::to_string(i), "value " + std::to_string(i), i % 10 == 0});
        return rows;
    };
    kelv::ScreenPtr screen = kelv::make_database_screen(app, std::move(source));
    SDL_Surface* target = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    if (!renderer) {
        state.SkipWithError("no software renderer");
        return;
    }
    {
        // The enclosing block ends the Ui before its renderer is destroyed below.
        torv::Ui ui(renderer);
        std::vector<torv::UiDraw> log;
        ui.draw_log = &log;
        int rows = 0;
        // The list need not be there in the first frame, so frames are tried 2 ms apart, for at
        // least 2 seconds in all, until one draws rows. The loop stops at that frame, so `rows`
        // counts one frame only.
        for (int i = 0; i < 1000 && rows == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            screen->update(app, 0);
            log.clear();
            screen->render(app, ui);
            for (const torv::UiDraw& d : log) rows += d.kind == torv::UiDraw::Kind::Text && d.x == 10;
        }
        // The timed frames are not logged, and the Ui, which is destroyed after `log`, keeps no
        // pointer to it.
        ui.draw_log = nullptr;
        // 20 of the 60 cars fit on the screen, counted by the texts that start at x = 10.
        if (rows != 20) {
            state.SkipWithError("the list was not drawn");
        } else {
            for (auto _ : state) {
                screen->update(app, 0);
                screen->render(app, ui);
            }
        }
    }
    // The order matters: the screen goes while the renderer still exists, and the surface goes
    // last because the software renderer draws into it.
    screen.reset();
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(target);
}
BENCHMARK(BM_DatabaseFrame)->Unit(benchmark::kMicrosecond);

} // namespace

