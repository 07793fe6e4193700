// Speed of the save file coding: a game payload scrambled and unscrambled, a garage slot
// coded and decoded (10,239 console-float draws each), a 1 MiB photo film scrambled (one draw
// a byte for its byte shuffle), the Forelap payload written and read, the full edition's
// payload of a full garage written and read over a database of 5,000 cars (at most 5 ms), and
// the picture of a compressed save icon; an earlier game's save found in a full 8 MB card
// image (at most 30 ms); one file rewritten in place in an 8 MB card image (at most 20 ms) and
// a save-editing document of a 1,000-car garage written back with its checks (at most 1 s);
// a replay's "thumbnail" decoded (at most 20 us, also when no scrambler set matches) and a
// best lap of a 1 MiB replay written over the previous one (at most 30 ms); the earlier games'
// saves found in a memory-card folder of 20 card images (at most 600 ms) and among 100 sibling
// saves (at most 500 ms).

#include "engine/base/bytes.h"
#include "game/save/best_lap_save.h"
#include "game/save/card_import.h"
#include "game/save/card_rewrite.h"
#include "game/save/earlier_finders.h"
#include "game/save/earlier_save.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_save.h"
#include "game/save/game_payload.h"
#include "game/save/save_icons.h"
#include "game/save/save_document.h"
#include "game/save/save_library.h"
#include "game/save/scrambler.h"
#include "engine/saves/memory_card.h"
#include "bench/private_folder.h"
#include "tests/support/earlier_files.h"
#include "tests/support/game_saves.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The standard fixes std::mt19937's output for a given seed, so the same size and seed give the
// same bytes in each run. Each byte is the low 8 bits of one draw.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

// The round trip is proved once before the timing, so a broken coder reports an error instead of a
// speed. The second and fourth arguments of scramble (0 and 0) must be given again to unscramble;
// the third, 77, is not handed back. The comparison covers the payload's 237,696 bytes, and longer
// output would still pass.
void scramble_and_unscramble_game_payload(benchmark::State& state) {
    const Bytes payload = random_bytes(237696, 1);
    const auto back = kelv::save::unscramble(kelv::save::scramble(payload, 0, 77, 0), 0, 0);
    if (!back || !std::equal(payload.begin(), payload.end(), back->begin())) return state.SkipWithError("no round trip");
    for (auto _ : state) {
        const Bytes file = kelv::save::scramble(payload, 0, 77, 0);
        // DoNotOptimize makes the result count as used, so the compiler cannot drop the work that
        // produced it.
        benchmark::DoNotOptimize(kelv::save::unscramble(file, 0, 0));
    }
    // Each pass handles the payload twice, once in each direction, so it counts 2 * 237,696 =
    // 475,392 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * 237696);
}
BENCHMARK(scramble_and_unscramble_game_payload)->Unit(benchmark::kMillisecond);

// Decoding takes the same 5 and 6 that the slot was coded with, but not the 7. The check asks only
// whether decode_slot gives an answer at all; it does not compare the record.
void encode_garage_slot(benchmark::State& state) {
    const Bytes record = random_bytes(1208, 2);
    if (!kelv::save::decode_slot(kelv::save::encode_slot(record, 5, 6, 7), 5, 6)) return state.SkipWithError("no round trip");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::encode_slot(record, 5, 6, 7));
}
BENCHMARK(encode_garage_slot)->Unit(benchmark::kMicrosecond);

void decode_garage_slot(benchmark::State& state) {
    // The slot is coded once, outside the loop, so that only decoding is timed.
    const Bytes slot = kelv::save::encode_slot(random_bytes(1208, 3), 5, 6, 7);
    if (!kelv::save::decode_slot(slot, 5, 6)) return state.SkipWithError("no round trip");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::decode_slot(slot, 5, 6));
}
BENCHMARK(decode_garage_slot)->Unit(benchmark::kMicrosecond);

// Here the last argument is 3 rather than 0, and unscramble must get the same 3 to restore the
// film. Only the scrambling is timed; the way back serves the check.
void scramble_film_1mib(benchmark::State& state) {
    const Bytes film = random_bytes(1 << 20, 4);
    const auto back = kelv::save::unscramble(kelv::save::scramble(film, 0, 9, 3), 0, 3);
    if (!back || !std::equal(film.begin(), film.end(), back->begin())) return state.SkipWithError("no round trip");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::scramble(film, 0, 9, 3));
    // One direction is timed, so a pass counts the film's 1,048,576 bytes once, unlike the payload
    // benchmark, which counts both directions.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(scramble_film_1mib)->Unit(benchmark::kMillisecond);

void write_and_read_forelap(benchmark::State& state) {
    kelv::menu::GameState game;
    game.username = "Bench";
    // The licence block is filled to exactly kForelapLicencesSize bytes, so the payload carries a
    // full block of non-trivial data.
    game.forelap_licences = random_bytes(kelv::save::kForelapLicencesSize, 5);
    kelv::menu::GameState read;
    if (!kelv::save::read_forelap(kelv::save::write_forelap(game), read)) return state.SkipWithError("no round trip");
    for (auto _ : state) {
        const Bytes payload = kelv::save::write_forelap(game);
        // The same `read` object receives the result in each pass, so from the check onwards
        // read_forelap writes into a state that an earlier read has already filled.
        benchmark::DoNotOptimize(kelv::save::read_forelap(payload, read));
    }
}
BENCHMARK(write_and_read_forelap)->Unit(benchmark::kMicrosecond);

// A compressed icon of 300 vertices, one frame and runs of 8 literal pixels and 24 repeated.
Bytes compressed_icon() {
    // The icon is put together front to back in b, while the pixel code grows in a vector of its
    // own because its length has to stand before it. The whole comes to 20 + 7,200 + 28 + 4 +
    // 11,264 = 18,516 bytes.
    Bytes b;
    auto u32 = [&](std::uint32_t v) {
        torv::put_u32(b, v);
    };
    // Writes the low byte first: 0xFFF8 becomes F8 FF. It takes its target as a parameter because
    // the pixel code goes to `code`, while u32 appends to b.
    auto u16 = [](Bytes& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Five words, 20 bytes, the last of them the vertex count. It must agree with the 300 in the
    // next line.
    for (const std::uint32_t v : {0x00010000u, 1u, 0x0Fu, 0u, 300u}) u32(v);
    // 24 bytes for each of the 300 vertices, all zero: 7,200 bytes that the reader has to step
    // over to reach the picture.
    b.resize(b.size() + 300 * 24, 0);
    for (const std::uint32_t v : {1u, 0u, 0u, 0u, 1u, 0u, 0u}) u32(v);
    Bytes code;
    // Each round stands for 8 + 24 = 32 pixels, so 512 rounds give the 16,384 pixels of a 128 x
    // 128 picture. A round takes 2 + 16 + 2 + 2 = 22 bytes of code, 11,264 in all.
    for (int run = 0; run < 16384 / 32; ++run) {
        // A literal run is announced by its negative length in 16 bits: 0x10000 - 8 = 0xFFF8,
        // which is -8.
        u16(code, 0x10000 - 8);
        // The literal values climb from 0 in the first round to 511 * 8 + 7 = 4095 in the last, so
        // no two literal pixels are alike.
        for (int i = 0; i < 8; ++i) u16(code, static_cast<std::uint16_t>(run * 8 + i));
        // A plain count means that the one pixel after it is repeated that many times, here 24
        // times 0x7FFF, which has all 15 colour bits set.
        u16(code, 24);
        u16(code, 0x7FFF);
    }
    // The length is in bytes, not in 16-bit units, and can be written only now that the code is
    // complete.
    u32(static_cast<std::uint32_t>(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    return b;
}

void icon_picture_compressed(benchmark::State& state) {
    const Bytes icon = compressed_icon();
    const auto picture = kelv::save::icon_picture(icon);
    // Pixels 0 to 7 are the first literal run, so pixel 8 is the first repeated one: 0x7FFF must
    // come out as opaque white. This shows that both kinds of run were unpacked.
    if (!picture || (*picture)[8] != 0xFFFFFFFFu) return state.SkipWithError("no picture");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::icon_picture(icon));
}
BENCHMARK(icon_picture_compressed)->Unit(benchmark::kMicrosecond);
void write_and_read_game(benchmark::State& state) {
    const auto db = kelv::test::save_db(5000, 100);
    kelv::menu::GameState game;
    for (std::size_t i = 0; i < 1000; ++i) {
        kelv::menu::GarageEntry e;
        e.used = 1;
        // 37 shares no factor with 5,000, so the 1,000 entries pick 1,000 different places in the
        // list, spread over all of it. Entry 999 takes 36,963 % 5,000 = 1,963.
        e.label = db->cars[(i * 37) % db->cars.size()];
        // Stays in 0 to 99, below the 100 given to save_db.
        e.paint = static_cast<std::uint32_t>(i % 100);
        game.garage.push_back(e);
    }
    // Takes the last 1,024 cars of the list, places 4,999 down to 3,976.
    for (std::size_t i = 0; i < 1024; ++i) game.available_cars.insert(db->cars[db->cars.size() - 1 - i]);
    game.current_car = 0;
    kelv::menu::GameState read;
    // The same db->codes must serve writing and reading. The check compares the garage's size, its
    // last label and the whole set of available cars; a shift anywhere earlier in the garage would
    // tend to show in entry 999.
    if (!kelv::save::read_game(kelv::save::write_game(game, db->codes), read, db->codes, nullptr) ||
        read.garage.size() != 1000 || read.garage[999].label != game.garage[999].label ||
        read.available_cars != game.available_cars)
        return state.SkipWithError("no round trip");
    for (auto _ : state) {
        const Bytes payload = kelv::save::write_game(game, db->codes);
        benchmark::DoNotOptimize(kelv::save::read_game(payload, read, db->codes, nullptr));
    }
}
BENCHMARK(write_and_read_game)->Unit(benchmark::kMillisecond);

// A fresh folder of the benchmark's own inside the program's private folder.
struct BenchDir {
    // The constructor only clears the path and does not create the folder; that is left to the
    // code that writes there. Nothing is removed at the end, so the files stay until the next
    // BenchDir of the same name. Each benchmark needs its own name, or it would wipe another's
    // files.
    std::filesystem::path path;
    explicit BenchDir(const std::string& name) : path(kelv::bench::private_folder() / name) {
        std::error_code ec;
        // The error_code form does not throw on a file system error. Clearing matters because the
        // library may call a benchmark function several times while it settles the number of
        // iterations, and each call must start without an old save.
        std::filesystem::remove_all(path, ec);
    }
};

// Goes in front of "GAMEDATA" to form the save's folder name, and is also handed to the save,
// import, export and library calls, so that they all look for the same folder.
const std::string kProduct = "BASLUS-20001";

// A career of `cars` garage cars whose records all lie in the garage file.
kelv::menu::GameState garage_career(const kelv::test::SaveDb& db, std::size_t cars) {
    // Steps through the database by 37, which shares no factor with the 2,000 cars used by the
    // callers, so up to 2,000 entries name different places in the list.
    kelv::menu::GameState game;
    for (std::size_t i = 0; i < cars; ++i) {
        kelv::menu::GarageEntry e;
        e.used = 1;
        e.label = db.cars[(i * 37) % db.cars.size()];
        // Makes neighbouring records differ. The value keeps only 8 bits, so car 300 gets 300 -
        // 256 = 44.
        e.record.parts[0] = static_cast<std::uint8_t>(i);
        e.has_record = 1;
        game.garage.push_back(e);
    }
    return game;
}

// A save over the existing one: the payload and the whole garage, every record coded.
void save_game_over_card(benchmark::State& state) {
    const auto db = kelv::test::save_db(2000, 20);
    BenchDir dir("save_game_over_card");
    kelv::save::GameSave save((dir.path / "memorycard").string(), db->codes, {}, kProduct);
    kelv::menu::GameState game = garage_career(*db, static_cast<std::size_t>(state.range(0)));
    // The new save is made before the timing, so that each timed save finds one to replace.
    if (save.save_new(game, "Bench") != kelv::save::Result::OK) return state.SkipWithError("no new save");
    for (auto _ : state)
        if (save.save(game) != kelv::save::Result::OK) return state.SkipWithError("save failed");
}
BENCHMARK(save_game_over_card)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void load_game_from_card(benchmark::State& state) {
    const auto db = kelv::test::save_db(2000, 20);
    BenchDir dir("load_game_from_card");
    kelv::save::GameSave save((dir.path / "memorycard").string(), db->codes, {}, kProduct);
    const auto cars = static_cast<std::size_t>(state.range(0));
    kelv::menu::GameState game = garage_career(*db, cars);
    if (save.save_new(game, "Bench") != kelv::save::Result::OK) return state.SkipWithError("no new save");
    kelv::menu::GameState loaded;
    // Looks at the last car, since a garage file cut short would show there first.
    if (save.load(loaded) != kelv::save::Result::OK || loaded.garage_count() != static_cast<std::int32_t>(cars) ||
        !loaded.garage[cars - 1].has_record)
        return state.SkipWithError("no round trip");
    for (auto _ : state) {
        // A fresh state for each pass, so that no load starts from the garage of the one before.
        // Making and destroying it is part of the measured time.
        kelv::menu::GameState into;
        if (save.load(into) != kelv::save::Result::OK) return state.SkipWithError("load failed");
    }
}
BENCHMARK(load_game_from_card)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A card folder whose game save nearly fills an 8 MB card.
std::vector<torv::ps2::McDir> full_card_folders() {
    // The game's payload file bears the same name as its folder. All files together hold 8,051,788
    // bytes, which leaves about 337,000 of the card's 8,388,608 for its own tables and for
    // rounding up to whole clusters; larger files could fail to fit.
    const std::string folder = kProduct + "GAMEDATA";
    return {{"OTHER", {{"photo", random_bytes(2000000, 5)}}, 0},
            {folder,
             {{"garage", random_bytes(1280064, 1)},
              {folder, random_bytes(237760, 2)},
              {"icon0.ico", random_bytes(33000, 3)},
              {"extra", random_bytes(4500000, 4)},
              {"icon.sys", random_bytes(964, 6)}},
             0}};
}

void import_card_image(benchmark::State& state) {
    BenchDir dir("import_card_image");
    // The image is built once, outside the loop. From the second pass on, the import meets the
    // card folder that the previous pass left.
    const Bytes image = torv::ps2::make_card(full_card_folders(), 1700000000);
    const std::string card = (dir.path / "memorycard").string();
    for (auto _ : state) {
        const kelv::save::CardImport answer = kelv::save::import_card(image, card, kProduct);
        if (!answer.ok) return state.SkipWithError(answer.message.c_str());
    }
}
BENCHMARK(import_card_image)->Unit(benchmark::kMillisecond);

void export_card_image(benchmark::State& state) {
    BenchDir dir("export_card_image");
    const Bytes existing = torv::ps2::make_card(full_card_folders(), 1700000000);
    const std::string card = (dir.path / "memorycard").string();
    // The export needs a card folder to read, and importing the image is how it gets one. The same
    // image is then given to export_card as the existing card.
    if (!kelv::save::import_card(existing, card, kProduct).ok) return state.SkipWithError("no card folder");
    for (auto _ : state) {
        std::string error;
        const Bytes image = kelv::save::export_card(card, std::span<const std::uint8_t>(existing), &error, kProduct);
        // An empty image is the sign of failure; the reason is in `error`.
        if (image.empty()) return state.SkipWithError(error.c_str());
    }
}
BENCHMARK(export_card_image)->Unit(benchmark::kMillisecond);

void list_hundred_cards(benchmark::State& state) {
    BenchDir dir("list_hundred_cards");
    const std::string name = kProduct + "GAMEDATA";
    // Numbers 2 to 100 make 99 folders, "0002" to "0100"; the "memorycard" folder below is the
    // hundredth.
    for (int i = 2; i < 101; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        const auto folder = dir.path / "games" / number / name;
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the library looks for it.
        std::ofstream(folder / name) << "payload";
    }
    std::filesystem::create_directories(dir.path / "memorycard" / name);
    std::ofstream(dir.path / "memorycard" / name / name) << "payload";
    const kelv::save::SaveLibrary library(dir.path.string(), kProduct);
    if (library.cards().size() != 100) return state.SkipWithError("not 100 cards");
    for (auto _ : state) benchmark::DoNotOptimize(library.cards());
}
BENCHMARK(list_hundred_cards)->Unit(benchmark::kMillisecond);

void read_earlier_card(benchmark::State& state) {
    const std::string vx3 = "BAKLVA-10001GAMEDATA"; // made up: the real name is a console value
    // The name has to be set before read_earlier_file is called, as the image's save lies in a
    // folder of just this name.
    kelv::save::set_earlier_folder(kelv::save::EarlierFolder::vx3_us, vx3);
    std::vector<torv::ps2::McDir> folders;
    // 30 folders of 4 files of 60 KiB make 7,372,800 bytes, most of an 8 MB card. The number at
    // the end keeps the names apart, since f % 10 repeats: folders 3 and 13 both begin
    // "BAOTHER-00003".
    for (int f = 0; f < 30; ++f) {
        torv::ps2::McDir d;
        d.name = "BAOTHER-0000" + std::to_string(f % 10) + "SAVE" + std::to_string(f);
        d.modified = 1100000000 + f;
        for (int i = 0; i < 4; ++i) d.files.push_back({"file" + std::to_string(i), std::vector<std::uint8_t>(60 * 1024, static_cast<std::uint8_t>(f + i))});
        folders.push_back(std::move(d));
    }
    std::vector<std::uint8_t> data(516 * 2 + 68 * 2 + 5808 + 1000, 0);
    // Writes the low n bytes of v at `at`, lowest byte first, over the zeros already there. At
    // most 8 bytes make sense, the width of v.
    const auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 64, 4);
    put(8, 1, 2);
    put(10, 7, 2);
    // The credits are stored with all bits inverted: 50,000 is 0xC350, so the bytes are AF 3C and
    // then six times FF. The check below expects 50,000 back.
    put(80, ~std::uint64_t{50000}, 8);
    put(112, ~std::uint32_t{2}, 4);
    put(116, ~std::uint32_t{2}, 4);
    // The save comes after the 30 other folders, so it is the last entry in the list given to
    // make_card.
    folders.push_back({vx3, {{vx3, data}}, 1200000000});
    const auto image = torv::ps2::make_card(folders, 1112326496);
    const auto check = kelv::save::read_earlier_file(image, "card.ps2", "us", nullptr, true);
    if (!check || check->credits != 50000 || check->source != "PS2 memory card image")
        return state.SkipWithError("the card's save does not read");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::read_earlier_file(image, "card.ps2", "us", nullptr, true));
    // Takes back the made-up folder name, so that it does not reach the benchmarks that run later
    // in the same program.
    kelv::save::clear_edition_codes();
}
BENCHMARK(read_earlier_card)->Unit(benchmark::kMillisecond);

// A memory-card folder of 20 full card images, each holding the third game's save among 29
// other folders.
void find_card_games_in_twenty_images(benchmark::State& state) {
    // The made-up names must be in place before the search, because the images hold their saves
    // under kVx3Us.
    if (!kelv::test::set_made_up_earlier_folders()) return state.SkipWithError("folder names refused");
    const std::filesystem::path folder = kelv::bench::private_folder() / "card-images";
    // The folder is not emptied first. A repeated call writes the same 20 file names again, so the
    // count stays at 20.
    std::filesystem::create_directories(folder);
    for (int c = 0; c < 20; ++c) {
        std::vector<torv::ps2::McDir> folders;
        for (int f = 0; f < 29; ++f) {
            torv::ps2::McDir d;
            d.name = "BAOTHER-0000" + std::to_string(f % 10) + "SAVE" + std::to_string(f);
            // 29 files of 200 KiB come to 5,939,200 bytes in each image.
            d.files.push_back({"file", std::vector<std::uint8_t>(200 * 1024, static_cast<std::uint8_t>(f))});
            folders.push_back(std::move(d));
        }
        kelv::test::Vx3File vx3;
        vx3.name = "CARD" + std::to_string(c);
        folders.push_back({kelv::test::kVx3Us, {{kelv::test::kVx3Us, vx3.bytes()}}, 1200000000 + c});
        const auto image = torv::ps2::make_card(folders, 1112326496);
        // Binary mode keeps newline bytes in the image from being translated on Windows. The
        // temporary stream closes with the statement, before the search opens the file.
        std::ofstream((folder / ("card" + std::to_string(c) + ".ps2")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    if (kelv::save::find_card_games(folder.string(), "us", true).size() != 20) return state.SkipWithError("not 20 saves");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::find_card_games(folder.string(), "us", true));
    kelv::save::clear_edition_codes();
}
BENCHMARK(find_card_games_in_twenty_images)->Unit(benchmark::kMillisecond);

// 100 sibling saves, each with its licence results, one of them current.
void find_hundred_torv_games(benchmark::State& state) {
    const std::filesystem::path data = kelv::bench::private_folder() / "sibling";
    std::filesystem::create_directories(data / "saves");
    for (int i = 0; i < 100; ++i) {
        std::string text = kelv::test::torv_save_text(1000 + i, "Save " + std::to_string(i));
        // Cuts the 4 characters "end" and newline, so the text must finish with exactly these. The
        // licence lines go in their place, and the end mark is put back after them.
        text.resize(text.size() - 4); // before "end"
        for (int l = 0; l < 2; ++l)
            for (int t = 0; t < 8; ++t) text += "license " + std::to_string(l) + " " + std::to_string(t) + " 1 9000\n";
        text += "end\n";
        std::ofstream((data / "saves" / ("save" + std::to_string(i) + ".sav")).string()) << text;
    }
    // Names the current save by its file name. The check expects it at the front of the list as
    // "Save 42", and expects 100 entries, so this file itself must not count as a save.
    std::ofstream((data / "saves" / "current.txt").string()) << "save42.sav\n";
    const auto check = kelv::save::find_torv_games(data.string(), "us", nullptr);
    if (check.size() != 100 || !check[0].current || check[0].name != "Save 42") return state.SkipWithError("not 100 saves");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::find_torv_games(data.string(), "us", nullptr));
}
BENCHMARK(find_hundred_torv_games)->Unit(benchmark::kMillisecond);

// A 1,208-byte file of a full card changed in one byte each time.
void replace_in_card_image(benchmark::State& state) {
    std::vector<torv::ps2::McDir> folders;
    for (int f = 0; f < 30; ++f)
        folders.push_back({"BAOTHER-00000SAVE" + std::to_string(f), {{"file", Bytes(240 * 1024, static_cast<std::uint8_t>(f))}}, 0});
    // The file to change is added after 30 files of 240 KiB (7,372,800 bytes), in the last folder
    // of the list.
    folders.push_back({kProduct + "GAMEDATA", {{"record", Bytes(1208, 1)}}, 0});
    const auto image = torv::ps2::make_card(folders, 1112326496);
    Bytes record(1208, 1);
    std::string why;
    record[700] = 2;
    // A result equal to the old image also counts as a failure, because byte 700 was changed from
    // 1 to 2 and has to show. In that case `why` may be empty, hence the text of its own.
    const auto check = kelv::save::replace_in_card(image, kProduct + "GAMEDATA", "record", record, &why);
    if (!check || *check == image) return state.SkipWithError(why.empty() ? "nothing rewritten" : why.c_str());
    std::uint8_t n = 0;
    for (auto _ : state) {
        // n wraps from 255 to 0. Each pass starts again from the unchanged `image`, so the edits
        // do not pile up.
        record[700] = ++n;
        benchmark::DoNotOptimize(kelv::save::replace_in_card(image, kProduct + "GAMEDATA", "record", record, nullptr));
    }
}
BENCHMARK(replace_in_card_image)->Unit(benchmark::kMillisecond);

// An edited document of a 1,000-car garage: the credits and one car changed each time, the
// files checked on disk, built, written, read back and decoded again.
void write_save_document(benchmark::State& state) {
    const auto db = kelv::test::save_db(2000, 20);
    BenchDir dir("write_save_document");
    kelv::save::GameSave save((dir.path / "memorycard").string(), db->codes, {}, kProduct);
    kelv::menu::GameState game = garage_career(*db, 1000);
    if (save.save_new(game, "Bench") != kelv::save::Result::OK) return state.SkipWithError("no new save");
    // Points at the save's own folder inside the card, which exists only after save_new has
    // succeeded.
    const kelv::save::EditPlace place{0, (dir.path / "memorycard" / (kProduct + "GAMEDATA")).string()};
    std::string why;
    auto document = kelv::save::SaveDocument::open(place, db->codes, kProduct, &why);
    if (!document) return state.SkipWithError(why.c_str());
    std::int64_t credits = 0;
    for (auto _ : state) {
        // The rising credits make each document differ from the one just written, even when the
        // car's byte comes round again after 256 passes. One document stays open throughout, so
        // each write follows on from the last.
        document->game.money = ++credits;
        document->game.garage[500].record.parts[1] = static_cast<std::uint8_t>(credits);
        const auto r = document->write("");
        if (!r.written) return state.SkipWithError(r.message.c_str());
    }
}
BENCHMARK(write_save_document)->Unit(benchmark::kMillisecond);

void decode_particulars(benchmark::State& state) {
    kelv::save::ReplayParticulars p;
    p.name = "Evening run";
    p.course = "c_dry";
    p.time_ms = 83456;
    Bytes thumbnail = kelv::save::encode_particulars(p, 7);
    // Argument 1: a foreign thumbnail that every set and both passes refuse.
    if (state.range(0) == 1) thumbnail[100] ^= 1;
    // Argument 0 must decode and argument 1 must not. The two are timed apart because a refusal
    // comes only after every attempt has failed.
    const bool want = state.range(0) == 0;
    if (kelv::save::decode_particulars(thumbnail).has_value() != want) return state.SkipWithError("wrong answer");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::save::decode_particulars(thumbnail));
}
BENCHMARK(decode_particulars)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each best lap replaces the one before, so the card keeps one folder.
void write_best_lap_1mib(benchmark::State& state) {
    BenchDir dir("write_best_lap");
    const std::string card = (dir.path / "memorycard").string();
    const Bytes replay = random_bytes(1 << 20, 11);
    // Stands in for the disc: whatever path is asked for, it answers with 964 bytes of value 1.
    const kelv::save::DiscReader reader = [](const std::string&) { return std::optional<Bytes>(Bytes(964, 1)); };
    std::string previous;
    for (auto _ : state) {
        std::string made;
        if (kelv::save::write_best_lap(card, kProduct, reader, replay, {}, "icon/x.ico", "Best lap replay", previous,
                                       &made) != kelv::save::Result::OK)
            return state.SkipWithError("write failed");
        // The name just made becomes the one to replace in the next pass; it is empty in the
        // first, when there is nothing to replace. Without this step each pass would leave another
        // folder behind.
        previous = made;
    }
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(card)) ++folders;
    // Checked after the loop, as only then have the replacements happened. Exactly one folder may
    // be left, however many passes ran.
    if (folders != 1) state.SkipWithError("the previous best laps stayed");
}
BENCHMARK(write_best_lap_1mib)->Unit(benchmark::kMillisecond);

} // namespace
