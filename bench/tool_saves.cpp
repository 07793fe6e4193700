// Speed of the catalogue and save commands: the operator survey over 1,000 assembled scripts
// (parsed and surveyed in this process), the float scan over texts of 100 characters, and
// `save show` on a save whose 1,000 garage slots are all used (in this process, over the
// catalogue disc as an ISO made by xorriso, its listing sent to /dev/null).

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/disc/region_rule.h"
#include "game/save/game_save.h"
#include "game/save/save_codes.h"
#include "game/script/adch.h"
#include "game/session/game_state.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/game_volume.h"
#include "tool/cmd_save.h"
#include "tool/commands.h"
#include "tool/script_survey.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 1,000 scripts of 2,000 operators, 500 string constants (10 with a float's conversion) and
// a function body each (6,004 instructions), parsed and surveyed; "walk s" is the walk alone.
void BM_ScriptOpsSurvey1000(benchmark::State& state) {
    std::string listing;
    for (int i = 0; i < 500; ++i)
        listing += "INT_CONST 1\nINT_CONST 2\nBINARY_OPERATOR +\nUNARY_OPERATOR -@\nPOP\nSTRING_CONST \"lap " +
                   std::to_string(i) + (i % 50 == 0 ? " %5.2f s" : " of %d, 100%%") +
                   "\"\nPOP\nVARIABLE_PUSH a 0\nUNARY_ASSIGN_OPERATOR ++\nINT_CONST 3\nBINARY_ASSIGN_OPERATOR +=\nPOP\n";
    listing += "FUNCTION_DEFINE f(a)\n  INT_CONST 2\n  UNARY_OPERATOR !\n  POP\nend\n";
    const std::string script = kelv::test::assemble_adch(listing);
    const std::vector<std::uint8_t> bytes(script.begin(), script.end());
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back("scripts/s" + std::to_string(i) + ".adc");
    std::size_t operators = 0;
    // The walk alone, over scripts parsed outside this figure.
    const kelv::script::Script parsed = kelv::script::Script::parse(bytes);
    const auto start = std::chrono::steady_clock::now();
    kelvtool::ScriptSurvey walked;
    for (const std::string& path : paths) kelvtool::survey_code(*parsed.code, path, walked);
    const double walk_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {

        kelvtool::ScriptSurvey survey;
        for (const std::string& path : paths) {
            if (kelv::script::Script::version_of(bytes) != 5) continue;
            kelvtool::survey_code(*kelv::script::Script::parse(bytes).code, path, survey);
        }
        operators = 0;
        for (const auto& [key, count] : survey.operators) operators += count;
        if (operators != 1000u * 2001u || survey.float_texts.size() != 10) state.SkipWithError("wrong survey");
        benchmark::DoNotOptimize(operators);
    }
    state.counters["walk s"] = walk_seconds;
}

// Texts of 100 characters with conversions that are no floats and one float at the end in a
// quarter of them.
void BM_FloatScan100Characters(benchmark::State& state) {
    std::mt19937 random(100);
    std::vector<std::string> texts;
    const char* pieces[] = {"%d ", "%% ", "abc ", "%-5s ", "% 3x ", "km/h "};
    for (int i = 0; i < 1024; ++i) {
        std::string text;
        while (text.size() < 95) text += pieces[random() % 6];
        text.resize(95);
        text += i % 4 == 0 ? "%.1f " : "done.";
        texts.push_back(text);
    }
    std::size_t found = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        found += kelvtool::has_float_conversion(texts[i++ & 1023]) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    if (found == 0) state.SkipWithError("no float found");
    state.counters["ns per 100 characters"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The catalogue disc as an ISO made by xorriso in the folder; empty when xorriso failed.
fs::path catalogue_iso(const fs::path& folder) {
    const fs::path root = folder / "root";
    fs::create_directories(root);
    std::vector<kelv::test::GameFile> files;
    for (const auto& [path, bytes] : kelv::test::CatalogueDisc{}.files())
        files.push_back({path, std::string(bytes.begin(), bytes.end()), false});
    const auto put = [&](const char* name, const std::string& bytes) {
        std::FILE* out = std::fopen((root / name).string().c_str(), "wb");
        if (!out) return;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    };
    put("CORE.VX4", kelv::test::program_file(0x100000, "program image contents"));
    put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    put("VX4.VOL", kelv::test::paged_volume(files));
    const fs::path iso = folder / "disc.iso";
    const std::string command = "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'";
    return std::system(command.c_str()) == 0 ? iso : fs::path();
}

void BM_SaveShowFullGarage(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("kelv-bench-saves-" + std::to_string(::getpid()));
    fs::create_directories(folder / "card");
    const fs::path iso = catalogue_iso(folder);
    if (iso.empty()) {
        state.SkipWithError("no disc image");
        return;
    }
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());
    {
        const std::unique_ptr<kelv::db::SpecDb> db = kelvtool::open_db(*disc);
        kelv::save::GameSave game_save((folder / "card").string(), kelv::save::database_codes(*db), {},
                                       disc->disc_info.save_code);
        kelv::menu::GameState full;
        full.username = "Bench";
        const char* labels[] = {"car_a", "car_b", "car_c", "car_d", "car_e"};
        full.garage.resize(1000);
        for (std::size_t i = 0; i < full.garage.size(); ++i) {
            full.garage[i].used = 1;
            full.garage[i].label = labels[i % 5];
            full.garage[i].odometer = static_cast<std::uint32_t>(1000 * i);
        }
        full.current_car = 0;
        if (game_save.save_new(full, "Game Data") != kelv::save::Result::OK) state.SkipWithError("not saved");
    }
    const kelvtool::Args args = {"show", (folder / "card").string()};
    std::fflush(stdout);
    const int saved_out = ::dup(1);
    const int null_out = ::open("/dev/null", O_WRONLY);
    int status = -1;
    for (auto _ : state) {
        ::dup2(null_out, 1);
        status = kelvtool::cmd_save(*disc, args);
        std::fflush(stdout);
        ::dup2(saved_out, 1);
        if (status != 0) state.SkipWithError("show failed");
    }
    ::close(null_out);
    ::close(saved_out);
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_ScriptOpsSurvey1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatScan100Characters);
BENCHMARK(BM_SaveShowFullGarage)->Unit(benchmark::kMillisecond);
