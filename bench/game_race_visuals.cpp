// Speed of the race side's car figures: a car's spec from database tables already in memory
// (every table loaded before the timing), its parts found through labels among 400 others.

#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/race/visuals/car_figures.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kelv::db::PartTable;
using kelv::test::DbBytes;

// Fills the part tables through one helper, reads the spec once to check it and load the tables,
// then times the same read again.
void BM_ReadCarSpec(benchmark::State& state) {
    kelv::test::PartDb db;
    // Gives one table 401 rows with identical bytes, so only the labels tell them apart. The
    // others read like "ch_car17_a" with ids 0 to 399, close to the wanted "ch_car_a" with id 400,
    // so a lookup has to compare nearly whole labels.
    auto add = [&](unsigned kind, const char* prefix, DbBytes row) {
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        for (std::uint32_t n = 0; n < 400; ++n) {
            db.row(kind, n, row);
            labels.emplace_back(prefix + std::string("car") + std::to_string(n) + "_a", n);
        }
        labels.emplace_back(prefix + std::string("car_a"), 400);
        db.row(kind, 400, row);
        db.labels(kelv::db::part_table_name(kind), labels, kind);
    };
    // The rows start as zeros at their tables' full lengths, and the offsets written below must
    // stay inside them: 109 is the last byte of the 110-byte engine row.
    DbBytes chassis(37, 0), modify(21, 0), suspension(12, 0), engine(110, 0);
    kelv::test::put16(chassis, 4, 2650);
    kelv::test::put16(chassis, 18, 1500);
    kelv::test::put16(chassis, 20, 1480);
    kelv::test::put16(modify, 2, 1520);
    kelv::test::put16(modify, 4, 1510);
    kelv::test::put16(suspension, 4, 120);
    kelv::test::put16(suspension, 10, 130);
    engine[109] = 80;
    add(PartTable::Chassis, "ch_", chassis);
    add(PartTable::RacingModify, "rm_", modify);
    add(PartTable::Suspension, "su_", suspension);
    add(PartTable::Engine, "en_", engine);
    add(PartTable::FrontTire, "ft_", kelv::test::db_row(4, {{0, 7}}));
    add(PartTable::RearTire, "rt_", kelv::test::db_row(4, {{0, 7}}));
    // Both tire rows hold 7 at offset 0, and this is the row with that id. It is reached by number
    // and not by name, so it is added without labels.
    db.row(PartTable::TireSize, 7, DbBytes{9, 0, 17, 45});
    kelv::db::SpecDb& spec_db = db.db();
    // There is no return after the error because a state already skipped runs no iterations of the
    // loop.
    if (!kelv::race::read_car_spec(spec_db, "car").flag) state.SkipWithError("the car's spec is not complete");
    for (auto _ : state) {
        kelv::race::CarSpec spec = kelv::race::read_car_spec(spec_db, "car");
        benchmark::DoNotOptimize(spec);
    }
}
BENCHMARK(BM_ReadCarSpec)->Unit(benchmark::kMicrosecond);

// A body mesh of 30,000 triangles on a 101 x 150 grid and four weight-register variants, each
// moving a tenth of the vertices: one band cut as the build makes it per lamp band.
void BM_SplitBand(benchmark::State& state) {
    torv::scene::Model body;
    torv::scene::Mesh mesh;
    constexpr std::uint32_t kColumns = 101, kRows = 151;
    for (std::uint32_t r = 0; r < kRows; ++r)
        for (std::uint32_t c = 0; c < kColumns; ++c) {
            torv::scene::Vertex v;
            v.position = {float(c) * 0.01f, float(r) * 0.01f, 0};
            mesh.vertices.push_back(v);
        }
    // Stops one row and one column early, since each cell also uses the vertices to its right and
    // above. That leaves 100 x 150 cells of two triangles, the 30,000 checked below, from 15,251
    // vertices.
    for (std::uint32_t r = 0; r + 1 < kRows; ++r)
        for (std::uint32_t c = 0; c + 1 < kColumns; ++c) {
            const std::uint32_t a = r * kColumns + c;
            // Two triangles share the cell's diagonal and wind the same way. The first cell gives
            // 0, 1, 101 and 1, 102, 101.
            for (std::uint32_t i : {a, a + 1, a + kColumns, a + 1, a + kColumns + 1, a + kColumns})
                mesh.indices.push_back(i);
        }
    torv::scene::Primitive p;
    // One primitive covers the whole mesh. The count has to be taken before the mesh is moved into
    // the body, which empties it.
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.primitives.push_back(p);
    body.meshes.push_back(std::move(mesh));
    // Copied once the body is complete, so the variants share its vertex order and indices and
    // differ from it in positions alone.
    std::vector<torv::scene::Model> variants(4, body);
    // Variant v lifts vertices v, v + 40, v + 80 and so on, 382 in each. The different starts keep
    // the four sets apart, so no vertex is moved by two variants and together they move 1,528,
    // about a tenth of the mesh.
    for (std::size_t v = 0; v < variants.size(); ++v)
        for (std::size_t k = v; k < variants[v].meshes[0].vertices.size(); k += 40)
            variants[v].meshes[0].vertices[k].position[2] = 0.01f;
    if (body.meshes[0].indices.size() / 3 != 30000) state.SkipWithError("the body is not 30,000 triangles");
    for (auto _ : state) {
        state.PauseTiming();
        // split_band is handed the model and the band to work on, so each iteration starts from a
        // fresh copy and an empty band. Copying the whole mesh is kept out of the timing.
        torv::scene::Model copy = body;
        kelv::race::CarVisual::Moving::Band band;
        state.ResumeTiming();
        kelv::race::CarVisual::split_band(copy, variants, band);
        benchmark::DoNotOptimize(band.meshes.data());
    }
}
BENCHMARK(BM_SplitBand)->Unit(benchmark::kMillisecond);

// A whole car built by make_unuploaded on this thread: a body of three levels, each 10,044
// triangles (30,132 in all), four weight registers (four more body builds per lamp band), four
// wheels and a driver. Everything but the GPU upload.
void BM_BuildThreeLevelCar(benchmark::State& state) {
    std::vector<std::uint8_t> weights;
    // Adds three bytes per register, which differ only in the register number, 0 to 3. The check
    // below expects the built car to report the same four registers.
    for (std::uint8_t r = 0; r < 4; ++r) weights.insert(weights.end(), {76, r, 0});
    kelv::test::CarParts parts;
    parts.body = kelv::test::sheet_model_set(162, kelv::test::level_switch_program(3, weights),
                                             kelv::test::ScriptCode().ret().bytes, 128);
    parts.wheel = kelv::test::box_model_set({-0.5f, -1, -1}, {0.5f, 1, 1}, {30, 30, 30, 128}, 4);
    parts.info = kelv::test::cockpit_info_block(32, false, kelv::test::sample_cockpit()); // one seat with a figure
    parts.driver = kelv::test::with_driver_sizes(kelv::test::box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f}));
    const std::vector<std::uint8_t> file = kelv::test::car_of(parts);
    kelv::race::CarVisual::Options options;
    // Without this the driver set above need not be built, and the check for exactly one driver
    // guards that part of the work.
    options.with_driver = true;
    {
        // The checked car lives in its own block, so it is freed before the timing starts.
        auto car = kelv::race::CarVisual::make_unuploaded(nullptr, file, {}, kelv::race::CarSpec{}, options, "B");
        std::uint64_t triangles = 0;
        for (const auto& [slot, model] : car->pending)
            if (slot == &car->bodies[0])
                for (const auto& mesh : model.meshes) triangles += mesh.indices.size() / 3;
        if (car->levels != 3 || !car->moving || car->moving->registers.size() != 4 || triangles < 30000 ||
            car->drivers.size() != 1) {
            // The message carries the counts found, so a failed run shows which part fell short. A
            // car with no moving part reports 0 registers, since the pointer is tested before it
            // is read.
            const std::string text = "the car is not three levels of 30,000 triangles with 4 weight registers: " +
                                     std::to_string(car->levels) + " levels, " + std::to_string(triangles) +
                                     " triangles, " + std::to_string(car->moving ? car->moving->registers.size() : 0) +
                                     " registers";
            state.SkipWithError(text.c_str());
        }
    }
    for (auto _ : state) {
        auto car = kelv::race::CarVisual::make_unuploaded(nullptr, file, {}, kelv::race::CarSpec{}, options, "B");
        benchmark::DoNotOptimize(car->pending.data());
    }
}
BENCHMARK(BM_BuildThreeLevelCar)->Unit(benchmark::kMillisecond);

} // namespace
