// The car picker and its catalogue: the picker's update over a list of 1,000 cars (it builds
// the rows, as update and render each do once a frame), the catalogue of an App on a Forelap
// disc of 1,000 cars built anew after a mods change, and the cached catalogue.

#include "game/screens/car_catalog.h"
#include "game/screens/car_picker.h"

#include "bench/disc_app.h"
#include "engine/ui/ui.h"
#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kelv::CarCatalog;

// Used both for the cars put on the disc and for the hand-made catalogue, so the size checks below
// compare against the same number.
constexpr std::size_t kCars = 1000;

// Ids run from 1 to 1,000, while the names wrap at 700: cars 1 and 701 are both "Car number 1".
// 300 names are thus shared by two cars, and the catalogue has to cope with equal names, told
// apart by label and id.
std::vector<kelv::test::GameFile> forelap_files() {
    std::vector<kelv::test::SampleCar> cars;
    for (std::uint32_t i = 1; i <= kCars; ++i)
        cars.push_back({"car" + std::to_string(i), i, "Car number " + std::to_string(i % 700), "v" + std::to_string(i), i, 4});
    kelv::test::FileTree tree;
    kelv::test::add_forelap_car_tables(tree, "specdb/VX4_FORELAP/", cars);
    std::vector<kelv::test::GameFile> files;
    for (const auto& [path, bytes] : tree.files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
    return files;
}

// The static is built at the first call and kept until the program ends, so the benchmarks here
// share one App and whatever catalogue it has cached. A benchmark must therefore not rely on
// finding the App as a new one would be.
kelv::bench::DiscApp& forelap_app() {
    static kelv::bench::DiscApp app(kelv::test::forelap_disc(forelap_files()), "car_picker");
    return app;
}

void BM_PickerCarListUpdate(benchmark::State& state) {
    kelv::bench::DiscApp& disc = forelap_app();
    if (!disc.up) {
        state.SkipWithError("the App did not open the disc");
        return;
    }
    std::vector<CarCatalog::Car> cars;
    for (std::size_t i = 0; i < kCars; ++i)
        cars.push_back({"car" + std::to_string(i), "Car number " + std::to_string(i % 700), "Maker", "maker", i});
    // The cars are moved into the catalogue, so `cars` must not be read after this line.
    auto catalog = std::make_shared<CarCatalog>(std::move(cars), CarCatalog::Career{});
    int answers = 0;
    // The callback holds a reference to `answers`, which is declared first and so outlives the
    // picker.
    kelv::ScreenPtr picker = kelv::make_car_picker(disc.app, catalog, {.car = "car500", .choose_paint = true},
                                                   [&answers](const kelv::PickedCar&) { ++answers; });
    // With no renderer, the draw log is the only place where the frame can be seen.
    torv::Ui ui(nullptr);
    std::vector<torv::UiDraw> log;
    ui.draw_log = &log;
    picker->update(disc.app, 0);
    picker->render(disc.app, ui);
    std::size_t rows = 0;
    // Each comparison adds 0 or 1, so this counts the fills of one exact position and width, which
    // stand for the visible list rows. A change to the list's layout in the picker must be
    // followed here, or the benchmark skips itself.
    for (const torv::UiDraw& d : log) rows += d.kind == torv::UiDraw::Kind::Fill && d.x == 20 && d.w == 404;
    // Of the 1,000 cars only 18 rows are drawn. An answer at this point would mean that the picker
    // had chosen a car without any input.
    if (rows != 18 || answers != 0) {
        state.SkipWithError("the car list was not drawn");
        return;
    }
    for (auto _ : state) picker->update(disc.app, 0);
}
BENCHMARK(BM_PickerCarListUpdate)->Unit(benchmark::kMicrosecond);

void BM_CatalogOfForelapAfterModsChange(benchmark::State& state) {
    kelv::bench::DiscApp& disc = forelap_app();
    if (!disc.up || CarCatalog::of(disc.app)->cars().size() != kCars) {
        state.SkipWithError("no catalogue of the disc's cars");
        return;
    }
    for (auto _ : state) {
        // The rescan is untimed but needed in each iteration: without it `of` would hand back the
        // kept catalogue, which is what BM_CatalogOfCached measures.
        state.PauseTiming();
        disc.app.rescan_mods();
        state.ResumeTiming();
        std::shared_ptr<CarCatalog> catalog = CarCatalog::of(disc.app);
        benchmark::DoNotOptimize(catalog.get());
    }
}
BENCHMARK(BM_CatalogOfForelapAfterModsChange)->Unit(benchmark::kMicrosecond);

// The catalogue from a database whose tables are read already.
void BM_CatalogFromLoadedForelapDatabase(benchmark::State& state) {
    kelv::bench::DiscApp& disc = forelap_app();
    kelv::db::SpecDb* db = disc.app.db();
    // The `||` order matters, as `db` is dereferenced only once it is known not to be null. The
    // call also makes the database read its tables before the timing starts.
    if (!disc.up || !db || CarCatalog::from_database(*db)->cars().size() != kCars) {
        state.SkipWithError("no database of the disc's cars");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<CarCatalog> catalog = CarCatalog::from_database(*db);
        benchmark::DoNotOptimize(catalog.get());
    }
}
BENCHMARK(BM_CatalogFromLoadedForelapDatabase)->Unit(benchmark::kMicrosecond);

void BM_CatalogOfCached(benchmark::State& state) {
    kelv::bench::DiscApp& disc = forelap_app();
    if (!disc.up) {
        state.SkipWithError("the App did not open the disc");
        return;
    }
    const std::shared_ptr<CarCatalog> first = CarCatalog::of(disc.app);
    // The comparison is of addresses. As `first` keeps its catalogue alive, a newly built one
    // could not have the same address, so equality proves that it is the same object.
    if (first->cars().size() != kCars || CarCatalog::of(disc.app) != first) {
        state.SkipWithError("the catalogue was not kept");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<CarCatalog> catalog = CarCatalog::of(disc.app);
        benchmark::DoNotOptimize(catalog.get());
    }
}
// No unit is set, so the time is reported in nanoseconds, the library's default, unlike the
// microseconds of the other benchmarks here.
BENCHMARK(BM_CatalogOfCached);

} // namespace
