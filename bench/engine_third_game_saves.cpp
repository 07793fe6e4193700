// Paint assignment of a 16-car field of 16-colour models, a received paint added to a
// registry of 1,000 paints, guide triangles filled over a 4096 x 4096 picture, the text
// save of a 200-car career, a 16 MiB livery package of 64 files parsed beside a plain copy
// of its bytes into 64 buffers, a mod package of a car with eight 1 MiB files, and the
// console game data of a 200-car career written and read; the garage setup check and the
// fittable parts of all 27 slots of a fully fitted car; the contents of a 100-file mod package
// and every check of a whole car's package; a lobby's car rules with their summary;
// the lobby facts of a garage car.
#include "engine/base/file.h"
#include "engine/base/png.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/texture_pack.h"
#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_saves/car_meets_rules.h"
#include "engine/third_game_saves/car_rules.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/livery_package.h"
#include "engine/third_game_saves/livery_template.h"
#include "engine/third_game_saves/mod_package_builder.h"
#include "engine/third_game_saves/mod_package_check.h"
#include "engine/third_game_saves/online_car_facts.h"
#include "engine/third_game_saves/paint_assignment.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/save_folder.h"
#include "engine/third_game_saves/setup_problem.h"
#include "engine/third_game_saves/text_save.h"
#include "engine/third_game_saves/writable_save_library.h"
#include "engine/vfs/vfs.h"
#include "tests/support/third_console_saves.h"
#include "tests/support/third_save_states.h"
#include "tests/support/third_setting_cars.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Ids are model * 16 + c + 1, so they run from 1 to 256 without a gap and no two models share one:
// model 3 with c = 2 gets 3 * 16 + 2 + 1 = 51. Zero is left out.
torv::race::CarColors sixteen_models() {
    torv::race::CarColors colors;
    for (std::uint32_t model = 0; model < 16; ++model) {
        auto& ids = colors.ids_by_car[torv::db::id_hash("model" + std::to_string(model))];
        for (std::uint32_t c = 0; c < 16; ++c) {
            const std::uint32_t id = model * 16 + c + 1;
            ids.push_back(id);
            // The multiplier is odd, so the low 24 bits of the product differ for any two ids
            // below 2^24. All 256 ids therefore get different colours, and none of them is black.
            colors.rgb_by_id[id] = (id * 2654435761u) & 0xFFFFFFu;
        }
    }
    return colors;
}

void BM_AssignPaints16Cars16Colours(benchmark::State& state) {
    const auto colors = sixteen_models();
    std::vector<torv::race::PaintEntry> field;
    // With 16 cars and 16 models each car has a model to itself, so every entry can choose among
    // 16 colours of its own.
    for (int i = 0; i < 16; ++i) field.push_back({"model" + std::to_string(i % 16), -1});
    for (auto _ : state) {
        // A new generator for each iteration, so no random state carries over from one assignment
        // to the next. Its construction is part of the measured time.
        torv::GameRandom random;
        const auto result = torv::race::assign_paints(colors, field, random);
        if (result.size() != 16 || result[15] < 0) state.SkipWithError("a car got no colour");
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_AssignPaints16Cars16Colours)->Unit(benchmark::kMicrosecond);

void BM_ReceivedPaintOn1000Paints(benchmark::State& state) {
    // The registry starts from the stock colours and then takes 1,000 paints in turn over the
    // models. As 1000 = 62 * 16 + 8, models 0 to 7 hold 63 custom paints each, model3 among them,
    // and the others 62.
    auto registry = std::make_shared<torv::race::CustomPaints>(sixteen_models());
    for (int i = 0; i < 1000; ++i) {
        torv::race::CustomPaint p;
        p.model = "model" + std::to_string(i % 16);
        p.rgb = static_cast<std::uint32_t>(i);
        p.paint = i % 16;
        if (!registry->add(p, nullptr, nullptr)) std::abort();
    }
    const std::shared_ptr<const torv::race::CustomPaints> base = registry;
    // The registered paints use the colours 0 to 999. Starting at 0x100000 and counting up before
    // each call gives a colour that none of them has, so the call has to add a paint rather than
    // find one.
    std::uint32_t colour = 0x100000;
    for (auto _ : state) {
        state.PauseTiming();
        // Installs the registry of 1,000 paints again outside the timed part. Without this the
        // paints received by earlier iterations would pile up, and the cost would depend on the
        // number of iterations.
        torv::race::set_custom_paints(base);
        state.ResumeTiming();
        const int index = torv::race::received_paint("model3", ++colour, 2, "peer");
        // The model has 16 stock colours, at the indices 0 to 15. A smaller index than 16 would
        // therefore mean that a stock colour was returned in place of a new paint.
        if (index < 16) state.SkipWithError("the paint was not added");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ReceivedPaintOn1000Paints)->Unit(benchmark::kMicrosecond);

void BM_FillTriangle4096(benchmark::State& state) {
    constexpr std::uint32_t kSide = 4096;
    // 64 MiB of pixels, set to zero once. They are not cleared between iterations, so from the
    // second one on the triangle is drawn over its own earlier result.
    std::vector<std::uint32_t> pixels(std::size_t(kSide) * kSide, 0);
    std::int64_t covered = 0;
    for (auto _ : state) {
        torv::race::detail::fill_triangle(pixels.data(), kSide, kSide, {0, 0}, {4096, 0}, {0, 4096}, 0x60E08030u);
        benchmark::ClobberMemory();
        covered += std::int64_t(kSide) * kSide; // the box the fill walks
    }
    if (pixels[1] == 0) state.SkipWithError("nothing was drawn");
    // The items are pixels of the bounding box, 16,777,216 an iteration. The triangle covers about
    // half of the box, so the rate for pixels really drawn is about half the one reported.
    state.SetItemsProcessed(covered);
}
BENCHMARK(BM_FillTriangle4096)->Unit(benchmark::kMillisecond);

// 64 files of 256 KiB: 16 MiB of data, the most a package holds.
const std::vector<std::uint8_t>& full_livery_package() {
    // Built on the first call and kept for the whole run. The parse and the copy benchmark thus
    // work on the same bytes, and as both call this before their loops, the building is not timed.
    static const std::vector<std::uint8_t> bytes = [] {
        torv::game::LiveryPackage package;
        for (std::uint64_t i = 0; i < 64; ++i) {
            std::vector<std::uint8_t> data(std::size_t{1} << 18);
            // Adding i makes each file differ from the 63 others at every position. Byte 10 of
            // file 2 is 10 * 31 + 2 = 312, stored as 56.
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 31 + i);
            package.files.push_back({"p-" + torv::texture_pack::key_name(i) + ".png", std::move(data)});
        }
        return torv::game::serialize_livery_package(package);
    }();
    return bytes;
}

void BM_ParseLiveryPackage16MiB(benchmark::State& state) {
    const auto& bytes = full_livery_package();
    for (auto _ : state) {
        const auto package = torv::game::parse_livery_package(bytes, nullptr);
        if (!package || package->files.size() != 64) state.SkipWithError("the package was refused");
        benchmark::DoNotOptimize(package->files.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ParseLiveryPackage16MiB)->Unit(benchmark::kMillisecond);

// The reference for the parse: the same bytes copied into 64 new buffers.
void BM_CopyLiveryPackageInto64Buffers(benchmark::State& state) {
    const auto& bytes = full_livery_package();
    // Rounded down, so the last buffer takes what is left over and no byte is dropped. For a size
    // of 1,000 a part would be 15 bytes, and buffer 63 would start at 945 and take the remaining
    // 55.
    const std::size_t part = bytes.size() / 64;
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> buffers;
        // Room for all 64 buffers up front, so the outer vector does not grow in the loop and the
        // time is that of the 64 allocations and copies.
        buffers.reserve(64);
        for (std::size_t i = 0; i < 64; ++i) {
            const auto* from = bytes.data() + i * part;
            buffers.emplace_back(from, from + (i == 63 ? bytes.size() - i * part : part));
        }
        benchmark::DoNotOptimize(buffers.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_CopyLiveryPackageInto64Buffers)->Unit(benchmark::kMillisecond);

// A mod "garage" whose car "mini" names eight files of 1 MiB.
struct ModCarFiles {
    std::filesystem::path root;
    torv::Vfs vfs{nullptr};
    torv::data::CarDatabase db;

    ModCarFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-bench-XXXXXX").string();
        // mkdtemp creates the folder and writes its unique name over the X characters, so the
        // string has to be writable and root can only be set afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        const auto mod = root / "mods/garage";
        std::filesystem::create_directories(mod / "data");
        std::vector<std::uint8_t> megabyte(std::size_t{1} << 20, 0x5A);
        const char* names[] = {"mini.ini", "picture.png", "thumb.png", "logo.png", "menu.glb", "day.glb", "eve.glb", "night.glb"};
        std::vector<std::string> paths;
        for (const char* name : names) {
            paths.push_back((mod / "data" / name).string());
            // The size after the push runs from 1 to 8, so each file begins with a different byte
            // and no two of the eight are equal.
            megabyte[0] = static_cast<std::uint8_t>(paths.size());
            if (!torv::write_host_file(paths.back(), megabyte)) std::abort();
        }
        // The scan has to come after the files are written, as it looks at what is on the disk at
        // that moment.
        vfs.scan_mods((root / "mods").string(), nullptr);
        torv::data::ModCar car;
        car.label = "mini";
        car.mod = "garage";
        // The paths are taken by position, so the order of names above decides which file plays
        // which part. A name inserted in the middle shifts all the indices after it.
        car.path = paths[0];
        car.picture = paths[1];
        car.thumb = paths[2];
        car.logo = paths[3];
        car.menu_model = paths[4];
        car.day_model = paths[5];
        car.eve_model = paths[6];
        car.night_model = paths[7];
        db.add_mod_car(car);
    }
    ~ModCarFiles() {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing. An exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(root, ec);
    }
};

void BM_BuildModPackage8Files1MiB(benchmark::State& state) {
    const ModCarFiles files;
    for (auto _ : state) {
        std::string error;
        const auto bytes = torv::game::build_mod_package(files.db, files.vfs, "mini", &error);
        // The shift binds tighter than the comparison, so the limit is 8 * 2^20 = 8,388,608 bytes.
        // That is the size of the eight files alone, and a smaller package cannot hold them as
        // they are.
        if (!bytes || bytes->size() < 8u << 20) {
            state.SkipWithError(error.c_str());
            // SkipWithError only marks the run as failed and does not leave the loop. The break
            // keeps the line below from reading an empty result.
            break;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
}
BENCHMARK(BM_BuildModPackage8Files1MiB)->Unit(benchmark::kMillisecond);

} // namespace

void BM_SaveToText200Cars(benchmark::State& state) {
    const torv::game::GameState career = kelv::test::full_vx_state(200);
    if (career.garage.size() != 200) std::abort();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = torv::game::save_to_text(career);
        // At least 300 bytes are expected for each car, 60,000 in all. This test has to stand
        // first: it makes sure that the text has four characters, so that size() - 4 cannot wrap
        // around. The closing "end" line shows that the text was written to its end.
        if (text.size() < 200 * 300 || text.compare(text.size() - 4, 4, "end\n") != 0) std::abort();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SaveToText200Cars)->Unit(benchmark::kMillisecond);

void BM_ExportConsoleSave200Cars(benchmark::State& state) {
    const auto data = kelv::test::console_save_data();
    const torv::game::GameState game = kelv::test::console_vx_state(data, 200);
    for (auto _ : state) {
        std::vector<std::uint8_t> file = torv::game::export_ps2_save(game, *data);
        // The smallest size accepted is 70464 + 200 * 516 = 173,664 bytes, so an export that left
        // out cars would fall below it.
        if (file.size() < 70464 + 200 * 516) state.SkipWithError("export too small");
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(BM_ExportConsoleSave200Cars)->Unit(benchmark::kMillisecond);

void BM_ImportConsoleSave200Cars(benchmark::State& state) {
    const auto data = kelv::test::console_save_data();
    // The file is exported once before the loop, so only the reading is timed. The export and the
    // import share the same data, and the garage must come back with all 200 cars.
    const std::vector<std::uint8_t> file = torv::game::export_ps2_save(kelv::test::console_vx_state(data, 200), *data);
    for (auto _ : state) {
        torv::game::GameState game = torv::game::import_ps2_save(file, *data);
        if (game.garage.size() != 200) state.SkipWithError("import lost cars");
        benchmark::DoNotOptimize(game.garage.data());
    }
}
BENCHMARK(BM_ImportConsoleSave200Cars)->Unit(benchmark::kMillisecond);

namespace {

// A folder of its own under the temporary folder, removed with everything in it at the end.
struct BenchFolder {
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    // The struct owns this folder and removes it when destroyed. A copy would remove the same tree
    // a second time, so pass it by reference.
    std::filesystem::path path;
};

void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!torv::write_host_file(path.string(), std::span<const std::uint8_t>(data, bytes.size()))) std::abort();
}

// 600 saves (a third of them one folder down) and 400 replays of about 200 bytes each.
void fill_save_folder(const std::filesystem::path& root) {
    // Every third save goes to saves/old, 200 in all, and the other 400 lie directly in saves,
    // because joining an empty name adds no folder. The sizes run from 200 to 249 bytes.
    for (int i = 0; i < 600; ++i)
        put_file(root / "saves" / (i % 3 == 0 ? "old" : "") / ("save" + std::to_string(i) + ".sav"), std::string(200 + i % 50, 's'));
    // The last name is race399.vx3replay, which the cp benchmark looks for as a sign of a complete
    // copy. Change the two together.
    for (int i = 0; i < 400; ++i)
        put_file(root / "replays" / ("race" + std::to_string(i) + ".vx3replay"), std::string(200 + i % 70, 'r'));
}

} // namespace

void BM_CopySaveFolder1000Files(benchmark::State& state) {
    BenchFolder folder;
    fill_save_folder(folder.path / "src");
    const std::string from = (folder.path / "src").string();
    const std::string to = (folder.path / "dst").string();
    for (auto _ : state) {
        const auto copy = torv::game::copy_save_folder(from, to);
        state.PauseTiming();
        if (!copy.ok || copy.saves != 600 || copy.replays != 400) state.SkipWithError("copy incomplete");
        // Each iteration has to copy into a folder that does not exist yet. Checking the counts
        // and removing the copy happen while the timer is stopped.
        std::filesystem::remove_all(to);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopySaveFolder1000Files)->Unit(benchmark::kMillisecond);

// The same tree through the system's cp -r, for comparison.
void BM_CpRecursive1000Files(benchmark::State& state) {
    BenchFolder folder;
    fill_save_folder(folder.path / "src");
    // The quotes keep a temporary path with spaces in one piece for the shell.
    const std::string command = "cp -r '" + (folder.path / "src").string() + "' '" + (folder.path / "dst").string() + "'";
    for (auto _ : state) {
        // The time includes starting a shell and the cp process, not the copying alone.
        const int status = std::system(command.c_str());
        state.PauseTiming();
        if (status != 0 || !std::filesystem::exists(folder.path / "dst/replays/race399.vx3replay"))
            state.SkipWithError("cp -r failed");
        // If dst were still there, cp -r would put the tree into dst/src instead of making dst
        // itself, and the next iteration would measure a different copy.
        std::filesystem::remove_all(folder.path / "dst");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CpRecursive1000Files)->Unit(benchmark::kMillisecond);

// A library of 999 small saves, all named "Career" and numbers, so the unique name steps to the end.
struct FullLibrary {
    FullLibrary() : library(folder.path.string(), false) {
        torv::game::GameState game;
        for (int i = 1; i <= 999; ++i) {
            // File 1.sav is named "Career", 2.sav "Career 2" and so on to "Career 999" in 999.sav,
            // so the number in the name matches the file for all but the first.
            game.comment = i == 1 ? std::string("Career") : "Career " + std::to_string(i);
            if (!torv::game::write_save(library.folder() + std::to_string(i) + ".sav", game)) std::abort();
        }
    }
    // Members are built in the order of declaration, so the folder must stay above the library,
    // whose constructor needs its path. At the end the library goes first and the folder is
    // removed after it.
    BenchFolder folder;
    torv::game::WritableSaveLibrary library;
};

void BM_UniqueNameIn999Saves(benchmark::State& state) {
    const FullLibrary full;
    for (auto _ : state) {
        // "Career" and "Career 2" to "Career 998" belong to other saves. "Career 999" is held by
        // 999.sav itself, whose path is passed along, so that name still counts as free and is the
        // expected answer after the longest search.
        const std::string name = full.library.unique_name("Career", 16, full.library.folder() + "999.sav");
        if (name != "Career 999") state.SkipWithError("unexpected name");
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(BM_UniqueNameIn999Saves)->Unit(benchmark::kMillisecond);

void BM_List999Saves(benchmark::State& state) {
    const FullLibrary full;
    for (auto _ : state) {
        const auto saves = full.library.list();
        if (saves.size() != 999 || !saves.front().state) state.SkipWithError("list incomplete");
        benchmark::DoNotOptimize(saves.data());
    }
}
BENCHMARK(BM_List999Saves)->Unit(benchmark::kMillisecond);

// A complete car with every slot the gear variants try holding upgrades: 2 engine balancings,
// 4 NA tunes, 5 turbo kits, 2 drivetrains and 10 tyres an axle, the last of each fitted.
struct FittedCar {
    torv::data::CarDatabase db;
    std::string label;
    torv::data::Parts parts{};
    torv::sim::CarSettings settings{};
};

FittedCar fully_fitted_car() {
    kelv::test::ThirdCarDatabaseBuilder b;
    const kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 21);
    const auto upgrades = kelv::test::add_setting_upgrades(b, car);
    FittedCar out;
    out.db = b.build();
    out.label = car.label;
    out.parts = car.parts;
    // Each slot gets the last of its upgrades in place of the car's own part. Slot 12 is passed
    // over and keeps the part the car came with.
    for (const auto& [slot, ids] : upgrades)
        if (slot != 12) out.parts[slot] = ids.back();
    // Settings are worked out from the parts, so this has to follow the loop that fits the
    // upgrades. Settings made for the car's own parts need not suit the fitted ones.
    out.settings = torv::sim::stock_settings(out.db, out.label, out.parts);
    return out;
}

void BM_GarageSetupProblemFullyFittedCar(benchmark::State& state) {
    const FittedCar car = fully_fitted_car();
    for (auto _ : state) {
        const std::string problem = torv::game::garage_setup_problem(car.db, car.label, car.parts, car.settings);
        if (!problem.empty()) state.SkipWithError(problem.c_str());
        benchmark::DoNotOptimize(problem.data());
    }
}
BENCHMARK(BM_GarageSetupProblemFullyFittedCar)->Unit(benchmark::kMicrosecond);

void BM_FittablePartsAll27Slots(benchmark::State& state) {
    const FittedCar car = fully_fitted_car();
    for (auto _ : state) {
        std::size_t parts = 0;
        for (std::int32_t slot = 0; slot < 27; ++slot) parts += torv::game::fittable_parts(car.db, car.label, slot).size();
        // One part for each of the 27 slots would give only 27. Asking for 54 makes the run fail
        // if the upgrades are not found along with the car's own parts.
        if (parts < 27 + 27) state.SkipWithError("the upgrades are not fittable");
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_FittablePartsAll27Slots)->Unit(benchmark::kMicrosecond);

namespace {

// A binary glTF body of one unindexed primitive of `vertices` positions on a unit sphere.
std::vector<std::uint8_t> glb_body(std::uint32_t vertices) {
    std::vector<std::uint8_t> bin(std::size_t{vertices} * 12);
    for (std::uint32_t i = 0; i < vertices; ++i) {
        const float a = 0.001f * static_cast<float>(i), b = 0.0007f * static_cast<float>(i);
        // The squares add up to cos²(b) + sin²(b) = 1, so every position lies on the unit sphere.
        // Vertex 1000 has the angles a = 1 and b = 0.7.
        const float xyz[3] = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
        std::memcpy(bin.data() + std::size_t{i} * 12, xyz, 12);
    }
    std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
                       R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(bin.size()) +
                       R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(vertices) +
                       R"(,"type":"VEC3"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}]})";
    while (json.size() % 4) json += ' ';
    std::vector<std::uint8_t> out;
    // Appends a number with its lowest byte first, as binary glTF requires, whatever the byte
    // order of the host: 2 becomes 02 00 00 00. Each call adds to the end of out, so the order of
    // the calls is the layout of the file.
    const auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    // The total length counts the 12 bytes of the file header, 8 bytes of header for each of the
    // two chunks, and both bodies. The JSON must already be padded here, since its spaces count
    // too.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    // The binary chunk needs no padding: at 12 bytes a vertex its length is already a multiple of
    // four, 24,000 for 2,000 vertices.
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

std::vector<std::uint8_t> picture(std::uint32_t side) {
    std::vector<std::uint32_t> pixels(std::size_t{side} * side);
    // The product gives neighbouring pixels different colours, so the picture is not one flat
    // area. The top byte is set to 0xFF in every pixel.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    return torv::encode_png(side, side, pixels);
}

// 100 files: 50 pictures of 128 x 128 and 50 bodies of 2,000 vertices.
torv::game::ModPackage hundred_files() {
    torv::game::ModPackage p;
    p.name = "abc";
    // The picture and the body are made once and copied into every entry, so the 100 files differ
    // in their paths but only two contents occur.
    const auto png = picture(128);
    const auto glb = glb_body(2000);
    for (int i = 0; i < 50; ++i) {
        p.files.push_back({"pics/p" + std::to_string(i) + ".png", png});
        p.files.push_back({"models/b" + std::to_string(i) + ".glb", glb});
    }
    return p;
}

// Every check a received package passes, over a whole car: its definition, three pictures of
// 256 x 256 and a menu and a race body of 20,000 vertices.
struct WholeCar {
    torv::data::CarDatabase db;
    torv::game::ModPackage package;
};
WholeCar whole_package() {
    WholeCar w;
    torv::data::CarDatabase::Contents contents;
    // The definition below names this car as its donor, so the database has to know it. The label
    // abc is not in the database.
    contents.cars.push_back({"donor", "Donor", {}});
    w.db = torv::data::CarDatabase(std::move(contents));
    // The label has to agree with the package name and with the label passed to the validation.
    // The five paths named here are the ones added as files below, so a path changed in one place
    // must change in the other.
    const std::string ini = "[car]\nlabel = abc\nname = A B C\ndonor = donor\n[body]\nweight_kg = 1200\ncd = 0.3\n"
                            "[drivetrain]\ngears = 3.2, 2.1, 1.5, 1.1, 0.9\n[model]\nmenu = m/menu.glb\nday = m/day.glb\n"
                            "[dealer]\npicture = p/car.png\nthumb = p/thumb.png\nlogo = p/logo.png\n";
    w.package.name = "abc";
    w.package.files.push_back({"cars/abc.ini", {ini.begin(), ini.end()}});
    const auto png = picture(256);
    const auto glb = glb_body(20000);
    for (const char* path : {"p/car.png", "p/thumb.png", "p/logo.png"}) w.package.files.push_back({path, png});
    for (const char* path : {"m/menu.glb", "m/day.glb"}) w.package.files.push_back({path, glb});
    return w;
}

// A valid package holds the definition and at most seven referenced files; a package of 100
// files is the content check alone, validate_mod_package's last and costliest step.
void BM_CheckPackageContents100Files(benchmark::State& state) {
    const torv::game::ModPackage p = hundred_files();
    for (auto _ : state) {
        std::string error;
        if (!torv::game::check_package_contents(p, &error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_CheckPackageContents100Files)->Unit(benchmark::kMillisecond);

void BM_ValidateModPackageWholeCar(benchmark::State& state) {
    const WholeCar w = whole_package();
    for (auto _ : state) {
        std::string error;
        if (!torv::game::validate_mod_package(w.package, w.db, "abc", &error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ValidateModPackageWholeCar)->Unit(benchmark::kMillisecond);

// The rule test of a known garage car that passes every rule of a lobby restricting all of
// them, with the lobby's summary.
void BM_CarRulesWithSummary(benchmark::State& state) {
    torv::game::CarFacts facts;
    facts.known = facts.has_spec = true;
    facts.power = 280;
    facts.drive = 2;
    facts.turbo = true;
    facts.front_tire = 1;
    facts.weight_ratio = 4.5f;
    // The class is computed from the ratio, so the two facts cannot disagree. The lobby asks for
    // class 3 below, so a new ratio has to stay within that class or the car is refused.
    facts.weight_class = torv::game::weight_ratio_class(facts.weight_ratio);
    torv::game::CarRules rules;
    rules.mod_cars = false;
    rules.stock_only = rules.stock_settings_only = true;
    // Every limit here is chosen to let the car through, such as 280 against a maximum of 300. A
    // refusal could end the test early and leave later rules unmeasured.
    rules.max_power = 300;
    rules.required_class = 3;
    rules.category = 1;
    rules.drive = 2;
    rules.aspiration = 2;
    rules.tire_types = 0b11;
    torv::game::OnlineCar car;
    car.kind = torv::game::OnlineCarKind::Garage;
    car.label = "car";
    for (auto _ : state) {
        std::string reason;
        if (!torv::game::car_meets_rules(car, facts, rules, &reason)) state.SkipWithError(reason.c_str());
        const std::string summary = torv::game::car_rules_summary(rules);
        benchmark::DoNotOptimize(summary.data());
    }
}
BENCHMARK(BM_CarRulesWithSummary)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The lobby facts of a garage car: its spec, power peak, setup check, stock settings and
// tuning; a complete car on its own parts, and the fully fitted car.
void online_car_facts_of(benchmark::State& state, const torv::data::CarDatabase& db, const std::string& label,
                         const torv::data::Parts& parts) {
    torv::game::OnlineCar online;
    online.kind = torv::game::OnlineCarKind::Garage;
    online.label = label;
    online.parts = parts;
    // The settings are made from the very parts that go into the online car, once and before the
    // loop. Only the gathering of the facts is timed.
    online.settings = torv::sim::stock_settings(db, label, parts);
    for (auto _ : state) {
        const torv::game::CarFacts facts = torv::game::online_car_facts(db, nullptr, online);
        if (!facts.has_spec || facts.power <= 0) state.SkipWithError("the garage car has no spec");
        benchmark::DoNotOptimize(facts.power);
    }
}

void BM_OnlineCarFactsGarageCar(benchmark::State& state) {
    kelv::test::ThirdCarDatabaseBuilder b;
    const kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 21);
    const torv::data::CarDatabase db = b.build();
    online_car_facts_of(state, db, car.label, car.parts);
}
BENCHMARK(BM_OnlineCarFactsGarageCar)->Unit(benchmark::kMicrosecond);

// Starts from the same built car as the benchmark above, with upgrades added to the database and
// fitted. The difference between the two times is what those upgrades cost.
void BM_OnlineCarFactsFullyFittedGarageCar(benchmark::State& state) {
    const FittedCar car = fully_fitted_car();
    online_car_facts_of(state, car.db, car.label, car.parts);
}
BENCHMARK(BM_OnlineCarFactsFullyFittedGarageCar)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, which runs every benchmark registered in the program, those of other linked source
// files included. A program can have only one main, so this line must not be repeated in another
// file of the same executable.
BENCHMARK_MAIN();
