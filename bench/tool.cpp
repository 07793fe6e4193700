// Speed of the developer tool: the disc folder lister over a 50,000-entry volume, survey of
// 50,000 small files and extract of 256 MiB (both as kelvtool processes, extract beside
// xorriso's own extraction of the same image), regions map with 20,000 routines over
// two 8 MiB images, the listing of a 64 KiB draw program and car-scripts over 100 scripted
// model sets (a kelvtool process), and the adc survey of 1,000 scripts as a kelvtool process
// beside the same parse and count called directly.

#include "game/disc/disc.h"
#include "game/program/program_code.h"
#include "game/script/adch.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_volume.h"
#include "tests/support/mdls_script_builder.h"
#include "game/sound/layer_player.h"
#include "tool/audio_analysis.h"
#include "tool/car_scripts.h"
#include "tool/cmd_regions.h"
#include "tool/disc_access.h"
#include "tool/script_tally.h"
#include "tool/sound_compare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process id keeps two runs at the same time apart, but within one run the same name gives the
// same folder, with whatever it already holds. The caller has to remove it.
fs::path temp_folder(const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("kelv-bench-tool-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(path);
    return path;
}

// Replaces a file that is already there. Binary mode keeps image bytes and line ends as they are
// given.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Goes through the shell, so callers quote their paths and may redirect output. A status other
// than zero throws, which stops the program instead of timing a command that did not work.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// An ISO made by xorriso holding the program, SYSTEM.CNF and the volume.
fs::path make_disc(const fs::path& folder, const std::string& volume) {
    const fs::path root = folder / "root";
    fs::create_directories(root);
    write(root / "CORE.VX4", kelv::test::program_file(0x100000, std::string(100000, 'p')));
    write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    write(root / "VX4.VOL", volume);
    // The image lies beside `root`, not in it, so xorriso does not find its own output among the
    // files it packs.
    const fs::path iso = folder / "disc.iso";
    run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'");
    // The image now holds everything, and removing the tree avoids keeping a large volume on the
    // disk twice.
    fs::remove_all(root);
    return iso;
}

// Spreads the files over 40 folders with 7 subfolders each. As 40 and 7 have no common factor, all
// 280 pairs come up, with 178 or 179 files each for 50,000. File 85 becomes
// folder5/sub1/file85.bin and, being a multiple of 5, has its last flag set.
std::vector<kelv::test::GameFile> many_files(std::size_t count) {
    std::vector<kelv::test::GameFile> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path =
            "folder" + std::to_string(i % 40) + "/sub" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
        files.push_back({path, "contents of " + path, i % 5 == 0});
    }
    return files;
}

// Used by the lister and the survey, so both work over the same entries and the same page size.
fs::path many_file_disc(const fs::path& folder) {
    kelv::test::PagedOptions options;
    options.entries_per_page = 40;
    return make_disc(folder, kelv::test::paged_volume(many_files(50000), options));
}

void BM_DiscLister50000(benchmark::State& state) {
    const fs::path folder = temp_folder("lister");
    auto disc = kelv::Disc::open(many_file_disc(folder).string());
    // Opening the disc and making the lister stay outside the timing; a round is one query. The
    // slash in "folder1/" keeps folder10 to folder19 out, which leaves 1,250 files in 7 subfolders
    // below it.
    const auto lister = kelvtool::disc_lister(*disc);
    for (auto _ : state) benchmark::DoNotOptimize(lister("folder1/"));
    // The image is closed before its folder is deleted. The lister was made from this disc and
    // must not be called from here on.
    disc.reset();
    fs::remove_all(folder);
}

void BM_Survey50000(benchmark::State& state) {
    const fs::path folder = temp_folder("survey");
    const fs::path iso = many_file_disc(folder);
    // Each round is a new process, so program start and the opening of the image are part of the
    // time.
    for (auto _ : state) run(std::string(KELVTOOL) + " survey '" + iso.string() + "' >/dev/null");
    fs::remove_all(folder);
}

// Wall time of a whole command, the shell and process start included. The steady clock does not
// jump when the system time is set. A failing command throws from `run`, so no time is returned
// for it.
double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    run(command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Extract256MiB(benchmark::State& state) {
    const fs::path folder = temp_folder("extract");
    std::vector<kelv::test::GameFile> files;
    // 64 files of 4 MiB make the 256 MiB that the rates below divide by. The file number goes into
    // the content, so the files need not be alike.
    for (std::size_t i = 0; i < 64; ++i)
        files.push_back({"big/file" + std::to_string(i) + ".bin", kelv::test::varied_bytes(4 << 20, i), false});
    const fs::path iso = make_disc(folder, kelv::test::paged_volume(files));
    // Frees the 256 MiB of file contents, which are now in the image, before anything is timed.
    files.clear();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Both outputs of an earlier round are removed first, so each program creates its files
        // instead of writing over old ones.
        fs::remove_all(folder / "out");
        fs::remove(folder / "volume.bin");
        ours = seconds_of(std::string(KELVTOOL) + " extract '" + iso.string() + "' '' '" + (folder / "out").string() +
                          "' >/dev/null");
        // The yardstick: xorriso takes the volume out as one single file, without looking at the
        // entries inside it.
        theirs = seconds_of("xorriso -osirrox on -indev '" + iso.string() + "' -extract /VX4.VOL '" +
                            (folder / "volume.bin").string() + "' >/dev/null 2>&1");
    }
    const double mib = 256.0;
    state.counters["kelvtool MiB/s"] = mib / ours;
    state.counters["xorriso MiB/s"] = mib / theirs;
    // Above 1 means kelvtool was the faster: 2 s for xorriso against 1 s for kelvtool gives 2. The
    // variables hold the last round's times, and the benchmark is registered for one round.
    state.counters["ratio"] = theirs / ours;
    fs::remove_all(folder);
}

// Routines of 4 to 60 words: a stack frame, ALU words of random immediates, a return.
std::vector<std::vector<std::uint32_t>> random_routines(std::size_t count) {
    // The constant seed gives the same routines in every run, so times from different runs can be
    // compared.
    std::mt19937 random(7);
    std::vector<std::vector<std::uint32_t>> routines(count);
    for (auto& routine : routines) {
        // Gives 4 to 60 words, both ends included. The last two places are kept for the return and
        // the zero word after it, so the shortest routine is frame, one ALU word, return, zero.
        const std::size_t length = 4 + random() % 57;
        routine.push_back(0x27BDFFF0);
        while (routine.size() < length - 2) routine.push_back(0x35280000 | (random() & 0xFFFF));
        routine.push_back(0x03E00008);
        routine.push_back(0);
    }
    return routines;
}

// Lays the routines end to end in the given order. `starts`, when not null, is indexed by routine
// number and not by place, so it must be as long as `routines`. With the first routine 10 words
// long, the second in the order starts at 0x100000 + 40 = 0x100028.
std::vector<std::uint8_t> image_of(const std::vector<std::vector<std::uint32_t>>& routines,
                                   const std::vector<std::size_t>& order, std::vector<std::uint32_t>* starts) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 << 20);
    for (std::size_t r : order) {
        if (starts) (*starts)[r] = 0x100000 + static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t word : routines[r])
            torv::put_u32(bytes, word);
    }
    // Fills up with zeros to 8 MiB. Nothing is cut off for this benchmark: 20,000 routines of at
    // most 60 words are at most 4,800,000 bytes.
    bytes.resize(8 << 20);
    return bytes;
}

// Maps a program onto another that has the same routines in a different order, so each routine has
// a counterpart to be found, mostly at another address.
void BM_RegionsMap20000(benchmark::State& state) {
    const auto routines = random_routines(20000);
    std::vector<std::size_t> order(routines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::uint32_t> starts(routines.size());
    // Laid out before the shuffle, while `order` still counts upwards; only this image's start
    // addresses are recorded, as the function list describes the reference.
    const std::vector<std::uint8_t> reference_bytes = image_of(routines, order, &starts);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    const std::vector<std::uint8_t> disc_bytes = image_of(routines, order, nullptr);
    std::string functions;
    for (std::size_t r = 0; r < routines.size(); ++r) {
        char line[32];
        // One line a routine, start and end in hexadecimal, where the end is the first address
        // after it: a routine of 10 words at 0x100000 is written as "100000 100028".
        std::snprintf(line, sizeof line, "%X %zX\n", starts[r], starts[r] + 4 * routines[r].size());
        functions += line;
    }
    for (auto _ : state) {
        // Both code objects are made inside the loop, so preparing the images counts towards the
        // time as well as the mapping.
        const kelv::sim::ProgramCode reference(reference_bytes, 0x100000);
        const kelv::sim::ProgramCode code(disc_bytes, 0x100000);
        benchmark::DoNotOptimize(kelvtool::map_regions(reference, code, functions));
    }
}

// Translate, scale and register commands to 64 KiB, then an end.
void BM_ListProgram64KiB(benchmark::State& state) {
    std::vector<std::uint8_t> program;
    // A round adds 13 + 5 = 18 bytes. The loop stops at 65,520 bytes, after exactly 3,640 rounds,
    // so with the end byte the program has 65,521 bytes and stays within 64 KiB.
    while (program.size() < (64u << 10) - 16) {
        program.insert(program.end(), {0x11, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40});
        program.insert(program.end(), {0x44, 0x01, 0x00, 0x04, 0x02});
    }
    program.push_back(0x00);
    kelv::mdls::Script script;
    script.registers = {{"wheel", 4, 0}};
    // The listing is formatted in full but costs no terminal or disk output.
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) kelvtool::list_program(out, program, 0, script);
    std::fclose(out);
}

// 100 files of one set each: five host values into five registers every tick.
void BM_CarScripts100Sets(benchmark::State& state) {
    const fs::path folder = temp_folder("carscripts");
    kelv::test::ScriptSet set;
    kelv::test::ScriptCode code;
    // Each pair of instructions reads host value i and stores it in register i. The numbers must
    // agree with the name lists below, where "engineRPM" is host value 0 and "wheel0" is register
    // 0.
    for (std::uint16_t i = 0; i < 5; ++i) code.op16(0x12, kelv::test::host_ref(i)).op16(0x14, kelv::test::reg_ref(i));
    set.code = code.ret().bytes;
    set.registers = 5;
    set.host = {{"engineRPM", 0}, {"time", 1}, {"brake", 2}, {"steering", 3}, {"speed", 4}};
    set.named = {{"wheel0", 0}, {"wheel1", 1}, {"lamp", 2}, {"arm", 3}, {"dial", 4}};
    set.named_counts = {1, 1, 1, 1, 1};
    set.entries = {{-1, 0, -1}};
    const std::vector<std::uint8_t> bytes = kelv::test::script_model_set(set);
    std::vector<kelv::test::GameFile> files;
    // All hundred files hold the same bytes under different names, so the work is a hundred times
    // that of one set.
    for (int i = 0; i < 100; ++i) files.push_back({"car/lod/car" + std::to_string(i), std::string(bytes.begin(), bytes.end()), false});
    const fs::path iso = make_disc(folder, kelv::test::paged_volume(files));
    for (auto _ : state) run(std::string(KELVTOOL) + " car-scripts '" + iso.string() + "' >/dev/null");
    fs::remove_all(folder);
}

// 1,000 scripts of 2,000 top-level instructions and a function each.
void BM_AdcSurvey1000(benchmark::State& state) {
    const fs::path folder = temp_folder("adc");
    std::string listing;
    // Two instructions a turn give the 2,000 at top level; the function is added after them.
    for (int i = 0; i < 1000; ++i) listing += "INT_CONST " + std::to_string(i) + "\nPOP\n";
    listing += "FUNCTION_DEFINE f(a)\n  INT_CONST 2\n  POP\nend\n";
    const std::string script = kelv::test::assemble_adch(listing);
    std::vector<kelv::test::GameFile> files;
    for (int i = 0; i < 1000; ++i) files.push_back({"scripts/s" + std::to_string(i) + ".adc", script, false});
    const fs::path iso = make_disc(folder, kelv::test::paged_volume(files));
    // The same script in memory, so the direct loop below parses what the tool parses without
    // reading a disc.
    const std::vector<std::uint8_t> bytes(script.begin(), script.end());
    double tool = 0, direct = 0;
    for (auto _ : state) {
        // This side includes process start, opening the image and finding and reading the files;
        // the direct side is parse and count only.
        tool = seconds_of(std::string(KELVTOOL) + " adc '" + iso.string() + "' >/dev/null");
        const auto start = std::chrono::steady_clock::now();
        kelvtool::ScriptTally tally;
        for (int i = 0; i < 1000; ++i) tally.visit(*kelv::script::Script::parse(bytes).code);
        // Using the total keeps the compiler from dropping the whole loop as work without a
        // result.
        benchmark::DoNotOptimize(tally.instructions);
        direct = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["kelvtool s"] = tool;
    state.counters["direct s"] = direct;
    // How many times longer the tool takes than the bare work: 1.5 s against 0.5 s gives 3. Like
    // the two times, it comes from the last round.
    state.counters["ratio"] = tool / direct;
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_AdcSurvey1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListProgram64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarScripts100Sets)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DiscLister50000)->Unit(benchmark::kMillisecond);
// The round count is given because Google Benchmark otherwise chooses it from this process's CPU
// time. The work happens in a child process, which adds next to nothing to that time, so a great
// many slow rounds would be run.
BENCHMARK(BM_Survey50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Extract256MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegionsMap20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Headless field runs on the synthetic ring of the tool tests: six cars for 60 s with their
// drivers (counter: how many times real time one car's race runs), the session step alone per
// car step, the state digest beside the FNV-1a of the same 160 bytes, and car-digests over 500
// cars of such a disc. Before timing, the state-hash report of the same race is compared with
// the tests' golden file.
#include "engine/base/bytes.h"
#include "engine/base/fnv1a.h"
#include "tool/field_run.h"
#include "game/sim/session.h"
#include "tests/support/field_disc.h"
#include "tests/support/program_fixtures.h"
#include "tool/commands.h"
#include "tool/state_digests.h"

#include <fcntl.h>

namespace {

// The number of names also serves as the divisor of the per-car counters, so cars can be added or
// taken away without changing those formulas.
const std::vector<std::string> kSixCars = {"_1100_standard_type11_49", "z_act_70", "n360_67",
                                           "midget2_d_type_98",        "s500_63",  "ka_01"};

// The field disc of the spec as an ISO image in the folder, opened.
std::unique_ptr<kelv::Disc> field_bench_disc(const fs::path& folder, const kelv::test::FieldDiscSpec& spec) {
    // Unlike in `make_disc`, the file tree stays beside the image until the owner removes the
    // whole folder.
    const fs::path root = folder / "root";
    fs::create_directories(root);
    write(root / "CORE.VX4", kelv::test::field_program_file(spec));
    write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    write(root / "VX4.VOL", kelv::test::paged_volume(kelv::test::field_disc_files(spec)));
    const fs::path iso = folder / "ring.iso";
    run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'");
    return kelv::Disc::open(iso.string());
}

// Holds a field disc open and the run tables set for as long as it lives. The folder name and the
// run tables are shared by the whole process, so only one of these, and no other holder of the run
// tables, may exist at a time.
struct FieldBench {
    fs::path folder;
    std::unique_ptr<kelv::Disc> disc;
    // pad_steering: the program's steering follower lets a line driver's steering reach the wheels.
    explicit FieldBench(bool pad_steering = false) : FieldBench([pad_steering] {
        // Puts the flag into a default spec and hands it to the other constructor, so that the
        // disc is built in one place.
        kelv::test::FieldDiscSpec spec;
        spec.pad_steering = pad_steering;
        return spec;
    }()) {}
    // The ring of the spec's other files and rows, with the bench's radius and cars.
    explicit FieldBench(kelv::test::FieldDiscSpec spec) {
        folder = temp_folder("field");
        // Radius and cars are set here whatever the caller's spec says. BM_Drive30sOneCar measures
        // the distance from this radius of 80, so the two have to change together.
        spec.radius = 80;
        spec.cars = kSixCars;
        for (const char* extra : {"civic_r_98", "integra_r_98", "nsx_r_02", "lancer_evo8_gsr_03"})
            spec.cars.push_back(extra);
        disc = field_bench_disc(folder, spec);
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    }
    // Takes things down in the opposite order: first the tables are unset, then the disc is
    // closed, and only then are its files deleted.
    ~FieldBench() {
        kelv::sim::ai::set_run_tables(nullptr);
        disc.reset();
        fs::remove_all(folder);
    }
};

// What a command prints on standard output, through a file; empty when it fails.
std::string printed(const std::function<int()>& command) {
    // Redirects file descriptor 1 itself, so everything written to standard output is caught,
    // whatever function writes it. The file has one name per process, so a command given to this
    // function must not call it again.
    const fs::path out = temp_folder("report") / "out.txt";
    // Text still waiting in the buffer belongs to the real output; without this flush it would end
    // up in the file.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    const int status = command();
    // The command's last text may still be in the buffer and has to reach the file before
    // descriptor 1 is put back.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(out.parent_path());
    // A failed command and one that printed nothing look the same to the caller, so the checks
    // look for expected text.
    return status == 0 ? text : std::string();
}

// The state-hash report of the tests' golden race, printed into a file.
std::string state_hash_report(kelv::Disc& disc) {
    return printed([&] { return kelvtool::cmd_state_hash(disc, {"ring"}); });
}

void BM_FieldRunSixCars60s(benchmark::State& state) {
    FieldBench bench;
    std::ifstream golden(KELV_STATE_HASH_GOLDEN);
    const std::string want((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    // The report must match the golden file to the byte before anything is timed. The test for
    // empty text matters: a golden file that cannot be opened reads as empty, and a failed report
    // is empty too, so the two would otherwise count as equal.
    if (want.empty() || state_hash_report(*bench.disc) != want) {
        state.SkipWithError("the state-hash report differs from the tests' golden file");
        return;
    }
    double race_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kelv::sim::ai::FieldRun run =
            kelv::sim::ai::run_field(*bench.disc, "ring", kSixCars, 99, kelv::sim::ai::Pace{}, 60, {});
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Adds the seconds the run itself reports, so a race that ended early would not be counted
        // at full length.
        race_seconds += run.seconds;
        benchmark::DoNotOptimize(run.cars.data());
    }
    // Wall time is shared out among the cars before dividing. A race of 60 s that takes 3 s for
    // six cars gives 60 / (3 / 6) = 120.
    state.counters["times_real_time"] = race_seconds / (wall_seconds / static_cast<double>(kSixCars.size()));
    // The race runs 60 steps a second. The same example has 60 x 60 x 6 = 21,600 car steps in 3 s,
    // or about 139 microseconds each.
    state.counters["us_per_car_step"] = wall_seconds * 1e6 / (race_seconds * 60.0 * static_cast<double>(kSixCars.size()));
}
// Timed by the wall clock, as the counters are, instead of by the CPU time of the calling thread.
BENCHMARK(BM_FieldRunSixCars60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The session's step with the six cars standing on the ring and no drivers.
void BM_SessionStepSixCars(benchmark::State& state) {
    FieldBench bench;
    const auto session = kelv::sim::Session::open(*bench.disc, "ring", kSixCars, kelv::test::fake_spec());
    // One input for each car. They stay the same in every round while the session carries on from
    // the state the last step left.
    std::vector<kelv::race::CarInput> inputs(kSixCars.size());
    for (auto& input : inputs) input.throttle = 0.5f;
    double wall_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        session->step_once(inputs);
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(session->cars().data());
    }
    // One step moves all six cars, so a step of 120 microseconds counts as 20 for each car.
    state.counters["us_per_car_step"] =
        wall_seconds * 1e6 / (static_cast<double>(state.iterations()) * static_cast<double>(kSixCars.size()));
}
BENCHMARK(BM_SessionStepSixCars)->Unit(benchmark::kMicrosecond);

// Fields not set here keep their defaults; the digest's cost is what matters, not its value.
kelv::race::CarState digest_state() {
    kelv::race::CarState s;
    s.position = {1.5f, -2.25f, 3.0f};
    s.velocity = {10.0f, -0.5f, 7.75f};
    s.speed = 12.5f;
    s.distance = 1234.5f;
    return s;
}

void BM_StateHash(benchmark::State& state) {
    const kelv::race::CarState s = digest_state();
    for (auto _ : state) {
        benchmark::DoNotOptimize(&s);
        benchmark::DoNotOptimize(kelvtool::state_hash(s));
    }
}
BENCHMARK(BM_StateHash);

void BM_Fnv1a160Bytes(benchmark::State& state) {
    std::array<std::uint8_t, 160> bytes{};
    // Any bytes would do, as long as they are not all alike. Values wrap at 256: byte 37 is 259 -
    // 256 = 3.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
    for (auto _ : state) {
        // The compiler has to assume that the bytes may have changed here, so it cannot work out
        // the hash once and reuse it in every round.
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(torv::fnv1a64(bytes));
    }
}
BENCHMARK(BM_Fnv1a160Bytes);

// car-digests over a database of 500 cars, each built by the online car builder.
void BM_CarDigests500Cars(benchmark::State& state) {
    const fs::path folder = temp_folder("digests");
    kelv::test::FieldDiscSpec spec;
    for (int i = 0; i < 500; ++i) spec.cars.push_back("car_" + std::to_string(i));
    const std::unique_ptr<kelv::Disc> disc = field_bench_disc(folder, spec);
    // The tables are set by hand, since this disc has cars of its own and does not come from
    // FieldBench; they are unset again at the end.
    kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    const auto report = [&] { return printed([&] { return kelvtool::cmd_car_digests(*disc, {}); }); };
    // Looks only at position 0, so this tests that the report begins with the text. A failed
    // command gives an empty report and is turned away here too.
    if (report().rfind("500 cars, digests ", 0) != 0) {
        state.SkipWithError("car-digests did not build the 500 cars");
    } else {
        for (auto _ : state) benchmark::DoNotOptimize(report());
    }
    // Reached on both branches, as the failed check does not return early; the tables and the
    // folder are cleaned up either way.
    kelv::sim::ai::set_run_tables(nullptr);
    fs::remove_all(folder);
}
BENCHMARK(BM_CarDigests500Cars)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

// The race command's requests called in this process over a disc of race data, their output
// sent to /dev/null: a 120 s rail run of six cars (counter: times real time), models on a
// section of 40 meshes, and license-rules over 2,000 events beside the event reads alone.
#include "game/db/race_events.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/course_files.h"
#include "tests/support/race_data_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"
#include "tool/cmd_race.h"

namespace {

// Sets both the number of rows put on the disc and the number that BM_RaceEventReads2000 expects
// to find again.
constexpr std::size_t kBenchEvents = 2000;

// A disc of the tests' race data with its event table exchanged for a large one and one course
// added. It serves the rail, models, license-rules and event-read benchmarks, so the last two go
// over the same events.
struct RaceBench {
    fs::path folder;
    std::unique_ptr<kelv::Disc> disc;
    RaceBench() {
        folder = temp_folder("race");
        std::vector<kelv::test::GameFile> files = kelv::test::race_data_files();
        const std::string db = kelv::test::kPartDbFolder;
        // The tests' own event table and label list go first; otherwise the volume would get two
        // files under each of these paths.
        std::erase_if(files, [&](const kelv::test::GameFile& f) { return f.path == db + "RACE.idi" || f.path == db + "RACE.dbt"; });
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<kelv::test::DbRow> rows;
        for (std::uint32_t k = 0; k < kBenchEvents; ++k) {
            // Labels run from l_100000 to l_101999. All have six digits, so their order as text is
            // also their order as numbers. Label and row are tied by the shared id 10 + k, so both
            // lists must use it.
            labels.push_back({"l_" + std::to_string(100000 + k), 10 + k});
            std::vector<std::uint8_t> row = kelv::test::race_row(151, k, 1 + k % 2);
            row[68] = static_cast<std::uint8_t>(k % 3);
            rows.push_back({10 + k, row});
        }
        const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
        files.push_back({db + "RACE.idi", text(kelv::test::label_list(labels)), false});
        // The row size given to the table has to be the 151 bytes that each row was made with.
        files.push_back({db + "RACE.dbt", text(kelv::test::plain_table(151, rows)), false});
        // The course "forty", which BM_RaceModels40Meshes asks for by name.
        const auto forty = kelv::test::box_model_set({-1, 0, -2}, {1, 1, 2}, {200, 100, 50, 128}, 40);
        files.push_back({"crs/forty", text(kelv::test::course_file({{1, forty}}, 64)), false});
        const fs::path root = folder / "root";
        fs::create_directories(root);
        write(root / "CORE.VX4", kelv::test::program_file(0x100000, std::string(100000, 'p')));
        write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        write(root / "VX4.VOL", kelv::test::paged_volume(files));
        const fs::path iso = folder / "race.iso";
        run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'");
        disc = kelv::Disc::open(iso.string());
    }
    ~RaceBench() {
        disc.reset();
        fs::remove_all(folder);
    }
};

// Standard output goes to /dev/null while one lives.
struct Silenced {
    // A copy of the real standard output, kept so that the destructor can put it back and then
    // close it.
    int saved;
    Silenced() {
        // Sends what was printed earlier to the real output before it is switched away.
        std::fflush(stdout);
        saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Silenced() {
        // Pushes the command's remaining text into /dev/null; if descriptor 1 were restored first,
        // that text would appear on the real output.
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
};

void BM_RaceRail120s(benchmark::State& state) {
    RaceBench bench;
    double wall_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        {
            // Lives in a block of its own, so standard output is back before the status is looked
            // at and an error reported.
            Silenced quiet;
            status = kelvtool::cmd_race(*bench.disc, {"rail", "test", "120"});
        }
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) state.SkipWithError("the rail run failed");
    }
    // Race seconds over wall seconds, for the race as a whole and not per car: three runs in 0.9 s
    // give 360 / 0.9 = 400.
    state.counters["times_real_time"] = 120.0 * static_cast<double>(state.iterations()) / wall_seconds;
}
BENCHMARK(BM_RaceRail120s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RaceModels40Meshes(benchmark::State& state) {
    RaceBench bench;
    for (auto _ : state) {
        // Made anew each round, so its flushes and descriptor calls are in the time, a small and
        // constant share.
        Silenced quiet;
        if (kelvtool::cmd_race(*bench.disc, {"models", "forty"}) != 0) state.SkipWithError("models failed");
    }
}
BENCHMARK(BM_RaceModels40Meshes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Set beside BM_RaceEventReads2000, which does the reads alone, the difference is what working out
// and printing the rules costs.
void BM_RaceLicenseRules2000(benchmark::State& state) {
    RaceBench bench;
    for (auto _ : state) {
        Silenced quiet;
        kelvtool::cmd_race(*bench.disc, {"license-rules", "l_"});
    }
}
BENCHMARK(BM_RaceLicenseRules2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same database opening, label list and event reads that license-rules makes, nothing printed.
void BM_RaceEventReads2000(benchmark::State& state) {
    RaceBench bench;
    for (auto _ : state) {
        // Opened inside the loop, so that every round pays for opening the database, as the
        // command does.
        kelv::db::SpecDb db = kelv::sim::ai::open_specdb(*bench.disc);
        // A plain pointer into the disc, which the reader below captures; it holds because `bench`
        // outlives both.
        torv::Volume* volume = bench.disc->volume.get();
        const kelv::db::RaceEvents events(db, [volume](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const torv::Volume::Entry* entry = volume->find(path);
            // A missing file is reported as no value, which leaves it to the event code to decide
            // what its absence means.
            if (!entry) return std::nullopt;
            return volume->read(*entry);
        });
        std::size_t found = 0;
        for (const std::string& label : events.labels())
            if (label.rfind("l_", 0) == 0 && events.event(label)) ++found;
        // Checked in every round, so a read that begins to fail cannot pass as a fast one.
        if (found != kBenchEvents) state.SkipWithError("events missing");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_RaceEventReads2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#include "game/course/runway.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/stock.h"
#include "tool/line_driver.h"
#include "tool/sim_reports.h"

namespace {

// A ring of radius 84 on 50 x 50 squares: 5,000 triangles.
std::shared_ptr<const kelv::course::Runway> ring_of_5000() {
    kelv::test::FieldDiscSpec spec;
    spec.radius = 84;
    auto runway = std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(kelv::test::field_ring(spec).bytes()));
    // 50 x 50 squares of two triangles make 5,000. If the test ring's grid ever changes, callers
    // get null and skip, so they never report a time under a wrong name.
    return runway->triangles.size() == 5000 ? runway : nullptr;
}

// One careful call of the line driver (two road-middle queries) for a car going round the ring.
void BM_LineDriverCareful5000(benchmark::State& state) {
    // Put together by hand with only what the driver needs: a road and one car's state. No step is
    // ever run, so the time is the driver's own.
    kelv::sim::Session session;
    session.runway = ring_of_5000();
    if (!session.runway) return state.SkipWithError("the ring is not 5,000 triangles");
    // Built from the runway, so the runway has to be set first.
    session.road = std::make_shared<const kelv::sim::RoadGround>(session.runway);
    session.states.resize(1);
    // Refers into the vector, which must not be resized after this.
    kelv::race::CarState& car = session.states[0];
    car.speed = 25;
    kelv::sim::LineDriver driver(session, 0);
    float angle = 0;
    std::size_t steered = 0;
    for (auto _ : state) {
        // A step of 0.01 radians is 0.84 m on this ring, so the queries wander over the triangles,
        // with a lap about every 628 calls, instead of asking for the same spot again.
        angle += 0.01f;
        if (angle > 6.28f) angle = 0;
        // A point on the circle, with `forward` along the direction of travel and `side` pointing
        // at the centre. At angle 0 the car is at (84, 0, 0), faces (0, 0, -1) and has its side
        // along (-1, 0, 0). The three must keep agreeing, or the driver would see a car turned off
        // its course.
        car.position = {84 * std::cos(angle), 0, -84 * std::sin(angle)};
        car.forward = {-std::sin(angle), 0, -std::cos(angle)};
        car.side = {-std::cos(angle), 0, std::sin(angle)};
        // Arc length from angle 0; it falls back to 0 together with the angle at the end of a lap.
        car.distance = 84 * angle;
        const kelv::race::CarInput input = driver.drive(1, true);
        // Counts the calls that steer. On a ring some must, so a count of zero after the loop
        // shows that the driver did not follow the road.
        steered += input.steer != 0;
        benchmark::DoNotOptimize(input);
    }
    if (steered == 0) state.SkipWithError("the driver never steered round the ring");
}
BENCHMARK(BM_LineDriverCareful5000)->Unit(benchmark::kMicrosecond);

// The drive sub-program's 30 s of one car on the ring after loading: 90 held steps and 1,801
// driven ones with the line driver steering it round, the table printed to nowhere.
void BM_Drive30sOneCar(benchmark::State& state) {
    // Steering has to reach the wheels here, or the car would not get round and the check after
    // each drive would fail.
    FieldBench bench(true);
    kelv::db::SpecDb db = kelv::sim::ai::open_specdb(*bench.disc);
    const kelv::sim::Program program = kelv::sim::ai::load_run_program(*bench.disc);
    kelv::sim::Entry entry;
    if (!kelv::sim::stock_car(db, program, kSixCars[0], entry.equipment)) return state.SkipWithError("no car");
    // Opened only for its runway, which the sessions in the loop then share instead of parsing the
    // course again.
    const auto session = kelv::sim::Session::open(*bench.disc, "ring", {kSixCars.data(), 1}, kelv::test::fake_spec());
    const std::shared_ptr<const kelv::course::Runway> runway = session->runway;
    double wall_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every drive needs a session at step 0, as driving uses it up. Building it is kept out of
        // both clocks.
        kelv::sim::Session fresh(db, program, runway, {&entry, 1}, kelv::sim::course_row(db, "ring"), nullptr);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        {
            Silenced quiet;
            kelvtool::drive_table(fresh, kelvtool::drive_steps(30), kelvtool::DriveMode::plain);
        }
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const kelv::race::CarState& car = fresh.cars()[0];
        // Distance from the middle of the ring, height left out, less the radius of 80. A car at x
        // = 60, z = -57 is 82.8 m out, so `off` is 2.8 and within the 8 m allowed.
        const float off = std::hypot(car.position[0], car.position[2]) - 80;
        // The comparisons are written as "not greater" and "not less" so that a speed or position
        // that is not a number fails as well.
        if (fresh.step_count != 1801 || !(car.speed > 5) || !(std::fabs(off) < 8))
            return state.SkipWithError("the car did not drive its 30 s round the ring");
    }
    state.counters["times_real_time"] = 30.0 * static_cast<double>(state.iterations()) / wall_seconds;
}
BENCHMARK(BM_Drive30sOneCar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The road report of a 5,000-triangle ring, printed to nowhere.
void BM_RoadReport5000(benchmark::State& state) {
    const auto runway = ring_of_5000();
    if (!runway) return state.SkipWithError("the ring is not 5,000 triangles");
    for (auto _ : state) {
        // The report is written in full, so its formatting is timed along with the work on the
        // triangles.
        Silenced quiet;
        kelvtool::road_report("ring", *runway, false);
    }
}
BENCHMARK(BM_RoadReport5000)->Unit(benchmark::kMillisecond);

} // namespace

// Licence demonstrations over the recorded-race volume: one run of 600 pad records once the
// disc is open (the car stands, so the run goes to its limit of 660 steps), and the demos
// request over 20 demonstrations of 120 records each.

#include "game/race/demonstrations/demonstration_run.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/recording.h"
#include "tests/support/recorded_race_disc.h"

namespace {

// The text that BM_Demos20 looks for has this number written out, so both have to change together.
constexpr std::size_t kBenchDemos = 20;

kelv::replay::Demonstration bench_demonstration(std::size_t records, const kelv::sim::Equipment& car) {
    kelv::race::RecordingSetup s;
    s.kind = "RaceLicense";
    s.laps = 2;
    s.run_ms = 10000;
    std::vector<kelv::sim::Entry> entries(1);
    entries[0].equipment = car;
    std::vector<kelv::replay::PadRecord> pads(records);
    // Only every seventh record has throttle, which makes 86 of 600 and 18 of 120; the others stay
    // at their defaults.
    for (std::size_t i = 0; i < records; i += 7) pads[i].throttle = 1000;
    return kelv::race::make_recording(s, entries, pads);
}

// A recorded-race volume with extra licence events, each with a demonstration file. The volume
// stays a member because its car and its database are used again after the disc is made.
struct DemoBench {
    fs::path folder;
    kelv::test::RecordedVolume volume;
    std::unique_ptr<kelv::Disc> disc;
    DemoBench() {
        folder = temp_folder("demos");
        const fs::path root = folder / "root";
        fs::create_directories(root);
        // Fills the volume, including the car that the demonstrations below are made with, so it
        // has to come first.
        kelv::test::recorded_volume(volume);
        std::vector<kelv::test::LicenceEvent> events;
        for (std::size_t i = 0; i < kBenchDemos; ++i) {
            // Labels lb_100 to lb_119, each with the number in its name as its id.
            const std::string name = "lb_" + std::to_string(100 + i);
            events.push_back({name, static_cast<std::uint32_t>(100 + i), 2, {}});
        }
        // The events have to be in the tables before the database files are written out from them
        // two lines further on.
        kelv::test::add_licence_events(volume, events);
        std::vector<kelv::test::GameFile> files = volume.files;
        for (const auto& f : kelv::test::database_files(volume.parts)) files.push_back(f);
        const std::vector<std::uint8_t> demo = kelv::test::demonstration_file(bench_demonstration(120, volume.car));
        // The same 120 records are stored under each event's own path.
        for (const auto& e : events)
            files.push_back({kelv::replay::demonstration_path(e.label), std::string(demo.begin(), demo.end()), false});
        write(root / "CORE.VX4", kelv::test::demonstration_program_file());
        write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        write(root / "VX4.VOL", kelv::test::paged_volume(files));
        const fs::path iso = folder / "demos.iso";
        run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'");
        disc = kelv::Disc::open(iso.string());
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    }
    // Unsets the tables before closing the disc, and closes the disc before deleting the image
    // under it.
    ~DemoBench() {
        kelv::sim::ai::set_run_tables(nullptr);
        disc.reset();
        fs::remove_all(folder);
    }
};

void BM_Demonstration600Records(benchmark::State& state) {
    DemoBench bench;
    // A run of 600 records handed over in memory; the file on the disc for lb_100 has only 120.
    const auto run = kelv::sim::ai::DemoRun::from_demonstration("lb_100", bench_demonstration(600, bench.volume.car), 60);
    kelv::race::DemonstrationOptions options;
    options.extra_steps = 60;
    options.gadgets = true;
    // Only the address is passed on, so `run` has to live as long as the options are used.
    options.demonstration = &run;
    options.tables = &kelv::test::fake_spec();
    kelv::db::SpecDb& db = bench.volume.parts.db();
    const kelv::race::DemonstrationRun first = kelv::race::run_demonstration(*bench.disc, db, "lb_100", options);
    // 600 records and 60 extra steps make 660. Had the file on the disc been run instead, the
    // count would be far lower, so this also shows that the right records were used.
    if (!first.ok || first.steps != 660) {
        state.SkipWithError("the demonstration does not run its 660 steps");
        return;
    }
    for (auto _ : state) {
        const kelv::race::DemonstrationRun r = kelv::race::run_demonstration(*bench.disc, db, "lb_100", options);
        benchmark::DoNotOptimize(r.steps);
    }
}
BENCHMARK(BM_Demonstration600Records)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Demos20(benchmark::State& state) {
    DemoBench bench;
    const auto demos = [&] { return kelvtool::cmd_race(*bench.disc, {"demos", "lb_"}); };
    // The counted runs are checked once through the request's last line.
    if (printed(demos).find("demos: 20 ran, 20 with a recorded time, 0 end on it\n") == std::string::npos) {
        state.SkipWithError("the demos request did not run its 20 demonstrations");
        return;
    }
    // Runs the same request as the check above, with its output thrown away.
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(demos());
    }
}
BENCHMARK(BM_Demos20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// The sweep command over the tool tests' synthetic rings: the cars sweep at 40 s a car (counter:
// seconds a car), the courses sweep of four cars for one lap of a 3,000 m ring (counter: how
// many times real time one car's race runs), and the formatting and flushing of a sweep line
// beside the run it reports (counter: its share of a cars-sweep run).
#include "tool/cmd_sweep.h"

#include <sstream>

namespace {

// The cars sweep must return one row for each of these; BM_SweepCars40s compares the counts.
const std::vector<std::string> kSweepCars = {"lancer_evo8_gsr_03", "nsx_r_02",   "civic_r_98",  "integra_r_98",
                                             "impreza_wrx_sti_04", "s2000_a_99", "rx7_r_eu_93", "supra_rz_97"};

// One disc with two courses: the ring of radius 80 for the cars sweep and a course "long" for the
// courses sweep. It sets the run tables and uses a folder of its own, under the same rule as
// FieldBench of one holder at a time.
struct SweepBench {
    fs::path folder;
    std::unique_ptr<kelv::Disc> disc;
    SweepBench() {
        folder = temp_folder("sweep");
        kelv::test::FieldDiscSpec spec;
        spec.radius = 80;
        spec.cars = kSweepCars;
        // Copied after radius and cars are set, so the long course differs only in its name and
        // lap length.
        kelv::test::FieldDiscSpec long_ring = spec;
        long_ring.course = "long";
        long_ring.lap = 3000;
        // Only the files of the long course are added; program and database come from `spec`
        // alone.
        spec.extra = kelv::test::field_course_files(long_ring);
        disc = field_bench_disc(folder, spec);
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
    }
    ~SweepBench() {
        kelv::sim::ai::set_run_tables(nullptr);
        disc.reset();
        fs::remove_all(folder);
    }
};

// Splits tab-separated output into cells, leaving out empty lines and those that start with #. An
// empty cell in the middle is kept but one at the very end is lost: "a, tab, tab, b" gives three
// cells, "a, tab" gives one. The column counts checked by the callers therefore rely on a last
// cell that is not empty.
std::vector<std::vector<std::string>> table_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

void BM_SweepCars40s(benchmark::State& state) {
    SweepBench bench;
    const kelvtool::Args args = {"cars", "course=ring", "seconds=40"};
    double wall = 0;
    std::size_t cars = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The time includes catching the output in a file and reading it back, which happens once
        // a sweep.
        const std::string out = printed([&] { return kelvtool::cmd_sweep(*bench.disc, args); });
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto rows = table_rows(out);
        // Every car drove: no error and some metres.
        for (const auto& r : rows)
            if (r.size() != 16 || r[15] != "-" || std::atof(r[5].c_str()) <= 0) {
                // A cell that is not a number reads as 0 and so ends here too, as does a row with
                // more or fewer than 16 cells.
                state.SkipWithError("a car of the sweep did not drive");
                return;
            }
        // The loop above passes when there are no rows at all, so the number of rows has to be
        // checked as well.
        if (rows.size() != kSweepCars.size()) {
            state.SkipWithError("the sweep missed cars");
            return;
        }
        cars += rows.size();
    }
    // Two sweeps of eight cars that take 8 s together give 8 / 16 = 0.5 s a car, and the next line
    // makes 40 / 0.5 = 80 times real time of it.
    state.counters["s_per_car"] = wall / static_cast<double>(cars);
    state.counters["times_real_time"] = 40.0 / (wall / static_cast<double>(cars));
}
BENCHMARK(BM_SweepCars40s)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SweepCoursesFourCarsOneLap3000m(benchmark::State& state) {
    SweepBench bench;
    const kelvtool::Args args = {"courses", "long", "cars=4", "laps=1"};
    double race = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = printed([&] { return kelvtool::cmd_sweep(*bench.disc, args); });
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto rows = table_rows(out);
        // One course was asked for, so there must be one row, of 18 cells, and its seventh cell
        // has to say that all four cars finished. A race with fewer would be timed over less work.
        if (rows.size() != 1 || rows[0].size() != 18 || rows[0][6] != "4/4") {
            state.SkipWithError("the four cars did not finish their lap");
            return;
        }
        // Every car starts past the line: the longest lap is the race's time.
        race += std::atof(rows[0][8].c_str());
    }
    // Shares the wall time among the four cars: a race of 100 s run in 2 s gives 100 / (2 / 4) =
    // 200.
    state.counters["times_real_time"] = race / (wall / 4.0);
}
BENCHMARK(BM_SweepCoursesFourCarsOneLap3000m)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SweepLineOutput(benchmark::State& state) {
    const fs::path out = temp_folder("lines") / "out.txt";
    std::FILE* file = std::fopen(out.c_str(), "w");
    std::vector<kelvtool::Measure> one(1);
    one[0].spins_at = {120, -4, 55};
    std::size_t lines = 0;
    for (auto _ : state) {
        // Sixteen columns, the number that BM_SweepCars40s expects of a cars row. Building the
        // flag and spin texts is part of the time.
        std::fprintf(file, "%d\t%s\t%s\t%.0f\t%.0f\t%.0f\t%.0f\t%.2f\t%.1f\t%d\t%d\t%d\t%d\t%s\t%s\t%s\n", 12,
                     "civic_r_98", "Civic Type R", 0.4, 35.2, 412.0, 88.1, -1.0, 0.0, 1, 3, 0, 0,
                     kelvtool::flag_text({"SPINS"}).c_str(), kelvtool::spin_places(one).c_str(), "-");
        // Flushed for every line, so a round includes the write to the file and not only the
        // formatting.
        std::fflush(file);
        ++lines;
    }
    std::fclose(file);
    fs::remove_all(out.parent_path());
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_SweepLineOutput)->Unit(benchmark::kMicrosecond);

} // namespace

// The forelap program request's most-alike search of 20 tables over a 4 MiB image, beside a
// plain byte loop doing the same compare; and one strobe-tree advance with its draw-list
// print of a 200-item movie.

#include "tool/cmd_forelap.h"
#include "tool/cmd_race.h"
#include "engine/sim/exact/program_data.h"
#include "tests/support/strb_builder.h"

namespace {

// A made-up program image with known tables copied into it. A later table may land on part of an
// earlier one, so a full match is not certain; this is why the benchmark compares two searches
// instead of looking for the places chosen here.
struct AlikeBench {
    static constexpr std::uint32_t kBase = 0x100000;
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> tables;
    AlikeBench() : image(4u << 20) {
        std::mt19937 random(7);
        // A program's bytes are mostly small values and zeros.
        for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0);
        for (int t = 0; t < torv::sim::exact::ProgramData::kCommonTables; ++t) {
            std::vector<std::uint8_t> table(torv::sim::exact::ProgramData::size_of(static_cast<torv::sim::exact::ProgramData::Table>(t)));
            // About a third of the bytes are zero, which neither search counts as a match.
            for (std::uint8_t& b : table) b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
            // A multiple of 4, since the plain search looks only at such offsets, and low enough
            // for the whole table to fit in the image.
            const std::size_t at = 4 * (random() % ((image.size() - table.size()) / 4));
            std::copy(table.begin(), table.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
            // Moved only after the copy into the image, as the move leaves `table` without its
            // bytes.
            tables.push_back(std::move(table));
        }
    }
};

// Made on the first call and kept, so both searches get the same bytes and the building is done
// before either loop starts.
const AlikeBench& alike_bench() {
    static const AlikeBench bench;
    return bench;
}

// The same search as a plain loop with a branch a byte.
kelvtool::Alike plain_alike(std::span<const std::uint8_t> image, std::uint32_t base, std::span<const std::uint8_t> expected) {
    // The answer when nothing matches: the base address with a count of 0.
    kelvtool::Alike best{base, 0};
    // Stops where the table would run past the end; a table longer than the image gives no rounds
    // at all.
    for (std::size_t at = 0; at + expected.size() <= image.size(); at += 4) {
        std::size_t count = 0;
        for (std::size_t j = 0; j < expected.size(); ++j)
            if (expected[j] != 0 && image[at + j] == expected[j]) ++count;
        // Only a higher count replaces the best, so of several equal places the lowest address
        // wins. Zeros in the table never count: {5, 0, 7} against {5, 0, 9} scores 1.
        if (count > best.count) best = {static_cast<std::uint32_t>(base + at), count};
    }
    return best;
}

void BM_MostAlike20Tables4MiB(benchmark::State& state) {
    const AlikeBench& b = alike_bench();
    // Address and count must both agree with the plain loop for every table, which also holds the
    // fast search to the same choice among equal places.
    for (const auto& table : b.tables) {
        const kelvtool::Alike fast = kelvtool::most_alike(b.image, AlikeBench::kBase, table, AlikeBench::kBase);
        const kelvtool::Alike plain = plain_alike(b.image, AlikeBench::kBase, table);
        if (fast.address != plain.address || fast.count != plain.count) return state.SkipWithError("counts differ");
    }
    for (auto _ : state)
        for (const auto& table : b.tables)
            benchmark::DoNotOptimize(kelvtool::most_alike(b.image, AlikeBench::kBase, table, AlikeBench::kBase));
}
BENCHMARK(BM_MostAlike20Tables4MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MostAlikePlainLoop20Tables4MiB(benchmark::State& state) {
    const AlikeBench& b = alike_bench();
    for (auto _ : state)
        for (const auto& table : b.tables) benchmark::DoNotOptimize(plain_alike(b.image, AlikeBench::kBase, table));
}
BENCHMARK(BM_MostAlikePlainLoop20Tables4MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StrobeTreeDraw200Items(benchmark::State& state) {
    kelv::test::StrbMovie m;
    m.loop_frames = 1000;
    m.styles = {{3, 0, 0}};
    m.shapes = {{{0, 0, 10, 10}, {0}, {}}};
    for (std::uint16_t i = 0; i < 200; ++i)
        m.animators.push_back(kelv::test::strb_placed_at(0, 0, static_cast<std::uint16_t>(i + 1), float(i), float(2 * i)));
    const auto movie = std::make_shared<const kelv::race::StrobeMovie>(kelv::race::StrobeMovie::parse(kelv::test::strb_file(m)));
    kelv::race::StrobePlayer player(movie, {});
    player.restart();
    // Checked right after the restart, so the loop is known to start with all 200 items on the
    // list.
    if (player.draw_list().size() != 200) return state.SkipWithError("the movie does not draw 200 items");
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out) return state.SkipWithError("no /dev/null");
    for (auto _ : state) {
        // Time moves on by a thirtieth of a second each round, so the advance has work to do and
        // the movie plays on while it is being measured.
        player.advance(1.0f / 30);
        kelvtool::print_draw_list(*movie, player.draw_list(), out);
    }
    std::fclose(out);
}
BENCHMARK(BM_StrobeTreeDraw200Items)->Unit(benchmark::kMicrosecond);

} // namespace

// The photo command: the chunk dump of a 1 MiB film, the check of a card folder of 30 saved
// 640 x 480 photos, and the import of a full card image. Each run is checked once first.
#include "engine/saves/memory_card.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/save/photo_card.h"
#include "tests/support/card_images.h"
#include "tool/cmd_photo.h"

namespace {

// Four tag bytes, the size, then the body. The size counts its own 8 header bytes, so chunks can
// be nested by passing one as the body of the next: 1,010 bytes become 1,018 as CPRM and 1,026 as
// CARD.
std::vector<std::uint8_t> photo_chunk(const char* tag, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> c(tag, tag + 4);
    const auto n = static_cast<std::uint32_t>(body.size() + 8);
    torv::put_u32(c, n);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

void BM_DumpChunks1MiB(benchmark::State& state) {
    // 1,024 frames of 1,026 bytes in three nested levels, like a film's frames.
    std::vector<std::uint8_t> frames;
    for (int i = 0; i < 1024; ++i) {
        std::vector<std::uint8_t> payload(1010);
        for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<std::uint8_t>(k * 7 + i);
        const auto card = photo_chunk("CARD", photo_chunk("CPRM", payload));
        frames.insert(frames.end(), card.begin(), card.end());
    }
    // 1,024 frames of 1,026 bytes and the outer header come to 1,050,632 bytes, just above the 1
    // MiB that the check asks for.
    const std::vector<std::uint8_t> film = photo_chunk("SFRM", frames);
    std::FILE* sink = std::fopen("/dev/null", "w");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* probe = open_memstream(&text, &size);
    kelvtool::dump_chunks(film, 0, film.size(), 0, probe);
    // `text` and `size` can be relied on only once the memory stream is closed; the buffer then
    // belongs to this function, which frees it after counting.
    std::fclose(probe);
    const std::size_t lines = static_cast<std::size_t>(std::count(text, text + size, '\n'));
    std::free(text);
    // One line for the outer chunk and three for each frame: 3,073 lines.
    if (film.size() < (1u << 20) || lines != 1 + 3 * 1024) {
        state.SkipWithError("the dump does not show the film's chunks");
        std::fclose(sink);
        return;
    }
    for (auto _ : state) kelvtool::dump_chunks(film, 0, film.size(), 0, sink);
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * film.size()));
}
BENCHMARK(BM_DumpChunks1MiB)->Unit(benchmark::kMillisecond);

std::string photo_bytes(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A disc of the volume files, made by xorriso in the folder.
std::unique_ptr<kelv::Disc> photo_disc(const fs::path& folder, const std::vector<kelv::test::GameFile>& files) {
    // The tree is left beside the image, so the caller removes both with the folder.
    const fs::path root = folder / "root";
    fs::create_directories(root);
    write(root / "CORE.VX4", kelv::test::program_file(0x100000, "program image contents"));
    write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    write(root / "VX4.VOL", kelv::test::paged_volume(files));
    const fs::path iso = folder / "photo.iso";
    run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'");
    return kelv::Disc::open(iso.string());
}

void BM_CheckCard30Photos(benchmark::State& state) {
    const fs::path folder = temp_folder("photo_check");
    const std::string icon = photo_bytes(kelv::test::icon_file(1, 3, {2}, false, kelv::test::flat_texture(0x1234)));
    const auto disc = photo_disc(folder, {{"icon/VX4_photo_4_to_3_.ico", icon}});
    const fs::path card_folder = folder / "card";
    fs::create_directories(card_folder);
    // Reads from the disc through the reader it is given, so the disc has to stay open while
    // photos are saved.
    kelv::save::PhotoCard card(card_folder.string(), kelvtool::disc_reader(*disc), disc->disc_info.save_code);
    std::vector<std::uint8_t> rgb(640 * 480 * 3);
    // Multiplying by a large odd number scatters neighbouring values, so the picture has detail
    // for the encoder to work on; an even area would compress to almost nothing. Byte 1 comes out
    // as 158.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    // Worked out once from the first picture and stored with all thirty photos.
    const auto texels = kelv::photo::icon_pixels(rgb, 640, 480);
    for (int i = 0; i < 30; ++i) {
        // Changes one byte of pixel i before each save, so the source pictures are not all the
        // same.
        rgb[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i);
        kelv::save::PhotoInfo info;
        info.course_label = "c_photo";
        card.save(info, kelv::photo::encode_jpeg(rgb, 640, 480, 50, std::nullopt), texels, "Photo");
    }
    const auto check = [&] { return kelvtool::cmd_photo(*disc, {"check", card_folder.string()}); };
    const std::string report = printed(check);
    std::size_t same = 0;
    // Counts how often the text occurs, starting each search one character after the last hit.
    // Thirty are wanted, one for each photo.
    for (std::size_t at = report.find(", the same\n"); at != std::string::npos; at = report.find(", the same\n", at + 1))
        ++same;
    if (card.list('P').size() != 30 || same != 30) {
        state.SkipWithError("the check does not make 30 photos' icons again");
        fs::remove_all(folder);
        return;
    }
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(check());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_CheckCard30Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportFullCard(benchmark::State& state) {
    const fs::path folder = temp_folder("photo_import");
    // Only the disc's save code is needed here, so one small file is enough for the volume.
    const auto disc = photo_disc(folder, {{"icon/none", "x"}});
    const std::string code = disc->disc_info.save_code;
    // 60 photo folders of about 130 KB each: nearly every cluster of the card in use.
    std::vector<torv::ps2::McDir> dirs;
    for (int i = 0; i < 60; ++i) {
        std::vector<std::uint8_t> data(130 * 1024);
        for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 31 + i);
        char id[8];
        // Seven digits and the closing zero fill the eight bytes exactly. The names run from
        // 0000000 to 0000059, so no two folders are the same.
        std::snprintf(id, sizeof id, "%07d", i);
        dirs.push_back({code + "P" + id, {{code + "P" + id, data}, {"thumbnail", std::vector<std::uint8_t>(256, 1)}}, 0});
    }
    const fs::path image = folder / "card.ps2";
    write(image, photo_bytes(torv::ps2::make_card(dirs, 1700000000)));
    const fs::path out = folder / "out";
    const auto import = [&] { return kelvtool::import_photos(image.string(), out.string(), code); };
    // This first import creates the output folders; the timed ones then run with those folders
    // already there.
    if (printed(import).find("60 folders\n") == std::string::npos) {
        state.SkipWithError("the import does not copy the card's 60 folders");
        fs::remove_all(folder);
        return;
    }
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(import());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ImportFullCard)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The sound command's offline rendering: 60 ticks of the renderer with 48 voices and reverb
// beside one second of the same voices through a bare mixer, the WAV file of 10 minutes beside
// a copy of its bytes, the tuning estimate over 60 s, and a survey of 2,000 small sound files.
#include "bench/voice_load.h"
#include "engine/audio/voice_mixer.h"
#include "tests/support/sound_fixtures.h"
#include "tool/offline_sound.h"

namespace {

void key_48_voices(torv::VoiceMixer& mixer) { kelv::bench::key_48_voices(mixer, kelv::bench::looping_sample()); }

void BM_BareMix48VoicesOneSecond(benchmark::State& state) {
    torv::VoiceMixer mixer;
    mixer.set_reverb(4, 4095, 4095);
    // An empty hook every 800 frames is 60 calls a second, so this mixer is interrupted as often
    // as one running 60 ticks.
    mixer.set_tick_hook([] {}, 800);
    key_48_voices(mixer);
    std::vector<std::int16_t> out(2 * 48000);
    // One second is mixed before timing, so the loop measures voices that are already sounding.
    mixer.mix(out.data(), 48000);
    for (auto _ : state) {
        mixer.mix(out.data(), 48000);
        benchmark::DoNotOptimize(out.data());
    }
    // Read after the loop, this shows whether the voices lasted to the end; with fewer than 48 the
    // time would be for less work.
    state.counters["voices"] = mixer.active_voices();
}
BENCHMARK(BM_BareMix48VoicesOneSecond)->Unit(benchmark::kMillisecond);

void BM_OfflineAdvance60Ticks48Voices(benchmark::State& state) {
    kelv::audio::OfflineSound sound(true);
    key_48_voices(sound.mixer);
    sound.advance(60);
    // The peak after the first 60 ticks; fewer than 48 would make the comparison with the bare
    // mixer worthless.
    if (sound.most_voices != 48) {
        state.SkipWithError("the 48 voices do not all sound");
        return;
    }
    for (auto _ : state) {
        sound.samples.clear(); // keeps its storage: the renderer's growth is timed, not the allocator's
        sound.advance(60);
        benchmark::DoNotOptimize(sound.samples.data());
    }
    state.counters["voices"] = sound.mixer.active_voices();
}
BENCHMARK(BM_OfflineAdvance60Ticks48Voices)->Unit(benchmark::kMillisecond);

std::vector<std::int16_t> ten_minutes() {
    // Two channels of 48,000 frames for 600 s: 57.6 million samples, or 115.2 MB.
    std::vector<std::int16_t> s(2ull * 48000 * 600);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 2654435761u >> 16);
    return s;
}

void BM_WavFileTenMinutes(benchmark::State& state) {
    const std::vector<std::int16_t> samples = ten_minutes();
    // A header of 44 bytes and two bytes a sample, 115,200,044 in all.
    if (kelv::audio::wav_file(samples, 48000).size() != 44 + samples.size() * 2) {
        state.SkipWithError("the file does not hold the samples");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::wav_file(samples, 48000).data());
}
BENCHMARK(BM_WavFileTenMinutes)->Unit(benchmark::kMillisecond);

void BM_CopyTenMinutesIntoAFreshBuffer(benchmark::State& state) {
    const std::vector<std::int16_t> samples = ten_minutes();
    for (auto _ : state) {
        // Allocated without being set to zero, so the round costs the fresh memory and one copy,
        // the least that a function returning a new file could need.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[44 + samples.size() * 2]);
        std::memcpy(copy.get() + 44, samples.data(), samples.size() * 2);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CopyTenMinutesIntoAFreshBuffer)->Unit(benchmark::kMillisecond);

void BM_Tuning60Seconds(benchmark::State& state) {
    // A chord 20 cents sharp of A440's grid.
    std::vector<std::int16_t> samples(2ull * 48000 * 65);
    // Three notes of 6,000 each reach at most 18,000, which fits 16 bits. The 20 / 1200 in the
    // exponent raises all of them by 20 cents, the lowest from 440 to about 445.1 Hz.
    for (std::size_t f = 0; f < samples.size() / 2; ++f) {
        double v = 0;
        for (const int semitone : {0, 4, 7})
            v += 6000 * std::sin(2 * 3.141592653589793 * 440 * std::pow(2.0, semitone / 12.0 + 20 / 1200.0) * f / 48000.0);
        samples[2 * f] = samples[2 * f + 1] = static_cast<std::int16_t>(v);
    }
    double contrast = 0;
    // Starts at frame 240,000, which is 5 s in, and takes 2,880,000 frames, or 60 s; together they
    // are the 65 s made above.
    if (kelv::audio::tuning_offset_cents(samples, 240000, 2880000, &contrast) != 20) {
        state.SkipWithError("the chord is not found 20 cents sharp");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::tuning_offset_cents(samples, 240000, 2880000, &contrast));
}
BENCHMARK(BM_Tuning60Seconds)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SoundSurvey2000(benchmark::State& state) {
    using namespace kelv::test;
    const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    SsqtSequence sequence;
    sequence.events = SssqWriter().program(0, 0).delta(0).note_on(0, 60, 100).delta(96).control(0, 7, 100).delta(0)
                          .note_off(0, 60).delta(0).end().bytes();
    // Four kinds of sound file and one that is none of them, so the survey also meets a file it
    // has to pass over.
    const std::string kinds[] = {text(ssqt_bank({sequence, sequence})), text(vxse_index({{"ok", 0, 0, 0, 0}, {"b", 0, 1, 0, 0}})),
                                 text(sdvl_table(3, 4, std::vector<float>(12, 1.0f))),
                                 text(stream_index("MSEQ", 2, {{{"a", "a.wav", "", "", "", 0, std::nullopt}}})),
                                 "plain bytes of some other file"};
    std::vector<GameFile> files;
    // Takes the five kinds in turn, 400 files of each, which is where the 400 in the check below
    // comes from.
    for (std::size_t i = 0; i < 2000; ++i) files.push_back({"sound/f" + std::to_string(i), kinds[i % 5]});
    const fs::path folder = temp_folder("sound-survey");
    auto disc = kelv::Disc::open(make_disc(folder, paged_volume(files)).string());
    const std::string out = printed([&] { return kelvtool::cmd_sound(*disc, {"survey"}); });
    // The spaces are part of the text looked for, so a change to the report's column widths also
    // ends in the skip.
    if (out.find("Ssqt                             400 files, 0 failed\n") == std::string::npos) {
        state.SkipWithError(("the survey does not count the banks: " + out).c_str());
        fs::remove_all(folder);
        return;
    }
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(kelvtool::cmd_sound(*disc, {"survey"}));
    }
    // Closed before the image is deleted with its folder.
    disc.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_SoundSurvey2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis library and the dump check of sound compare and sound players.
kelv::audio::Signal noise_signal(double seconds, unsigned seed) {
    // Makes the same signal each time for the same seed and length. Each channel draws its own
    // noise, so left and right differ, and levels stay within 0.4.
    kelv::audio::Signal s;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    const auto n = static_cast<std::size_t>(seconds * 48000);
    s.left.resize(n);
    s.right.resize(n);
    // A sweep over noise, so that every stretch sounds its own.
    for (std::size_t i = 0; i < n; ++i) {
        // The phase is the integral of a rising frequency, 800 x 1.01^t Hz: 800 at the start,
        // about 1,453 after 60 s and about 15,800 after 300 s, still below half the sample rate.
        // Because the pitch never comes back, an excerpt fits at one place only.
        const double t = static_cast<double>(i) / 48000;
        const auto sweep = static_cast<float>(0.3 * std::sin(2 * 3.141592653589793 * 100 * 8 * (std::pow(1.01, t) - 1) /
                                                             std::log(1.01)));
        s.left[i] = sweep + 0.2f * unit(random);
        s.right[i] = sweep + 0.2f * unit(random);
    }
    return s;
}

void BM_Analyzer8192(benchmark::State& state) {
    const kelv::audio::Signal s = noise_signal(1, 1);
    // Made once and used in every round, so its setup is not in the time.
    kelv::audio::analysis::Analyzer analyzer(8192);
    // A transform of 8,192 real samples has 8,192 / 2 + 1 = 4,097 distinct bins.
    if (analyzer(s, 0).size() != 4097) {
        state.SkipWithError("no spectrum");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(analyzer(s, 1000).data());
}
BENCHMARK(BM_Analyzer8192)->Unit(benchmark::kMicrosecond);

void BM_LogSpectrum60sStereo(benchmark::State& state) {
    const kelv::audio::Signal s = noise_signal(60, 2);
    // 48 bands an octave from 40 to 12,000 Hz come to 48 x log2(300) = 394.98, so 394 whole ones.
    if (kelv::audio::log_spectrum(s, 48, 40, 12000, 8192).bands.size() != 394) {
        state.SkipWithError("not 394 bands");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::log_spectrum(s, 48, 40, 12000, 8192).bands.data());
}
BENCHMARK(BM_LogSpectrum60sStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Align30sIn5Minutes(benchmark::State& state) {
    const kelv::audio::Signal reference = noise_signal(300, 3);
    // Cut from the reference itself, so the right answer is known: 120 s.
    const kelv::audio::Signal ours = kelv::audio::slice(reference, 120, 150);
    const std::vector<kelv::audio::Alignment> found = kelv::audio::align(ours, reference, 3);
    // The empty test comes first because the next one reads the first result. The place may be off
    // by at most 0.05 s.
    if (found.empty() || std::fabs(found[0].time - 120) > 0.05) {
        state.SkipWithError("the excerpt is not found at 120 s");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::align(ours, reference, 3).data());
}
BENCHMARK(BM_Align30sIn5Minutes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PitchTrack60s(benchmark::State& state) {
    kelv::audio::Signal s;
    for (std::size_t i = 0; i < 60u * 48000; ++i) {
        double v = 0;
        // A tone of 220 Hz with five overtones, each weaker in proportion to its number, so that
        // the tracker has to choose the base note and not one of the others.
        for (int h = 1; h <= 6; ++h) v += 0.1 / h * std::sin(2 * 3.141592653589793 * 220 * h * static_cast<double>(i) / 48000);
        s.left.push_back(static_cast<float>(v));
        s.right.push_back(static_cast<float>(v));
    }
    const std::vector<double> track = kelv::audio::pitch_track(s, 80, 1000, 0.1, 6, 8192);
    // One reading every 0.1 s makes 600 in 60 s, and number 300 is from the middle. The 12.5 cents
    // allowed are about 1.6 Hz here.
    if (track.size() != 600 || std::fabs(1200 * std::log2(track[300] / 220)) > 12.5) {
        state.SkipWithError("the track does not read 220 Hz");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::audio::pitch_track(s, 80, 1000, 0.1, 6, 8192).data());
}
BENCHMARK(BM_PitchTrack60s)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 32 MB dump whose 24 players each sound one layer as the layer player writes it.
void BM_SoundPlayersOneDump(benchmark::State& state) {
    std::vector<std::uint8_t> dump(32u << 20);
    // Writes the low `bytes` bytes of a value, lowest first, at an offset in the dump.
    const auto put = [&](std::uint32_t at, std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) dump[at + static_cast<std::uint32_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    const torv::sound::EngineLayer layer{2000, 500, 8000, 16384, 4096, 0, 0};
    // The same numbers as in `layer`, written where every player record points to. They have to
    // stay equal, since the levels and pitch below are computed from `layer` and the tool finds
    // its values in the dump.
    put(0x100000, layer.base_rpm, 2), put(0x100002, 500, 2), put(0x100004, 8000, 2), put(0x100006, 16384, 2);
    put(0x100008, 4096, 4);
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Records lie 88 bytes apart. Their speeds run from 1,000 to 5,600 in steps of 200, so
        // each player has a case of its own.
        const std::uint32_t at = 0x64FBF8 + 88 * i;
        const std::int32_t revs = 1000 + 200 * static_cast<std::int32_t>(i);
        std::int16_t left = 0, right = 0;
        // The levels come from the layer player's own function, so the dump holds what that code
        // produces and the tool should find no difference.
        kelv::audio::LayerPlayer::layer_levels(layer, nullptr, revs, 9000, 7000, left, right, nullptr);
        put(at + 4, 0, 4), put(at + 8, 0, 4), put(at + 12, static_cast<std::uint16_t>(left), 2);
        put(at + 14, static_cast<std::uint16_t>(right), 2);
        put(at + 16, kelv::audio::LayerPlayer::layer_pitch(layer, revs, 0), 4);
        put(at + 28, 0xFFFFFFFFu, 4), put(at + 32, 0xFFFFFFFFu, 4);
        put(at + 48, 0x100000, 4), put(at + 52, 1, 4), put(at + 72, static_cast<std::uint32_t>(revs), 4);
        put(at + 76, 9000, 2), put(at + 78, 7000, 2), put(at + 84, 2, 4);
    }
    const fs::path folder = temp_folder("sound-players");
    const std::string path = (folder / "dump.bin").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    std::string word[] = {"kelvtool", "sound", "players", path};
    // The command takes arguments as a main function does: changeable strings and a null pointer
    // after the last, with the count of 4 leaving the null out.
    char* argv[] = {word[0].data(), word[1].data(), word[2].data(), word[3].data(), nullptr};
    const std::string out = printed([&] { return kelvtool::sound_players(4, argv); });
    if (out.find("24 players the same, 0 differ\n") == std::string::npos) {
        state.SkipWithError(("the players do not all match: " + out).c_str());
        fs::remove_all(folder);
        return;
    }
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(kelvtool::sound_players(4, argv));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_SoundPlayersOneDump)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The ai command's reports over the field ring: the survey of 100 drivers' files (half of
// each point layout), the entrants report over 500 opponents of the ring's cars, and the lines
// report of a course with eight lines of 400 points (CPU time). Each output is checked first.
#include "tests/support/course_files.h"
#include "tests/support/spec_files.h"
#include "tests/support/spec_fixtures.h"
#include "tool/ai_reports.h"

namespace {

std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Times the report once its first output was seen to hold `want`.
void time_report(benchmark::State& state, const std::function<int()>& report, const std::string& want) {
    // This run is also the check. `want` may be any part of the output, so it can stop before
    // figures that are not meant to be pinned down.
    const std::string out = printed(report);
    if (out.find(want) == std::string::npos) {
        // Shows what came out instead, cut to 300 characters as a report may be long.
        state.SkipWithError(("the report lacks \"" + want + "\": " + out.substr(0, 300)).c_str());
        return;
    }
    for (auto _ : state) {
        Silenced quiet;
        benchmark::DoNotOptimize(report());
    }
}

void BM_AiSurvey100Files(benchmark::State& state) {
    kelv::test::FieldDiscSpec spec;
    std::vector<kelv::test::AiPoint> ring(128);
    for (std::size_t k = 0; k < ring.size(); ++k) {
        // 128 points evenly round a circle of radius 80, starting at (-80, 0); point 32, a quarter
        // of the way, lies at (0, -80).
        const float a = 6.2831853f * static_cast<float>(k) / 128.0f;
        ring[k].x = -80 * std::cos(a);
        ring[k].z = -80 * std::sin(a);
    }
    // The same ring used for all eight lines, so every one of these files has each line that the
    // expected text counts.
    const std::string adln = bytes_text(
        kelv::test::drivers_file({{1, kelv::test::adln_lines(std::vector<std::vector<kelv::test::AiPoint>>(8, ring), 8)}}));
    const std::string fixed = bytes_text(kelv::test::field_drivers_file(80, 128, true));
    for (int i = 0; i < 100; ++i)
        spec.extra.push_back({"crs/course" + std::to_string(i) + ".ad", i % 2 ? adln : fixed, false});
    // Leaves out the drivers' file the ring would bring along; with it the survey would count more
    // than the 100 files added here.
    spec.drivers_file = false;
    FieldBench bench(spec);
    time_report(state, [&] { return kelvtool::ai_survey(*bench.disc); },
                "100 files (50 fixed point); courses with line k: 100 100 100 100 100 100 100 100\n");
}
BENCHMARK(BM_AiSurvey100Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AiEntrants500Rows(benchmark::State& state) {
    kelv::test::FieldDiscSpec spec;
    spec.database = [](kelv::test::PartDb& db) {
        // Rows 2 to 7, one for each of the six cars; the opponents below refer to cars by the same
        // numbers.
        for (std::uint32_t car = 2; car < 2 + kSixCars.size(); ++car)
            db.table_row("CAR_VARIATION_american", car, kelv::test::db_row(8, {{0, 300 + car}}));
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        for (std::uint32_t i = 0; i < 500; ++i) {
            const std::uint32_t car = i % kSixCars.size();
            kelv::test::DbBytes param(40, 0);
            for (std::size_t b = 0; b < param.size(); ++b) param[b] = static_cast<std::uint8_t>(i + 7 * b);
            db.table_row("DEFAULT_PARAM", 100 + i, param);
            // Ties an opponent to its car and to its own parameter row. For i = 7 the car is 1, so
            // row 1007 holds 3, 901 and 107.
            db.table_row("ENEMY_CARS", 1000 + i, kelv::test::db_row(24, {{0, 2 + car}, {8, 900 + car}, {16, 100 + i}}));
            labels.push_back({"entrant_" + std::to_string(i), 1000 + i});
        }
        db.labels("ENEMY_CARS", labels, 38);
    };
    FieldBench bench(spec);
    time_report(state, [&] { return kelvtool::ai_entrants(*bench.disc); }, "500 rows, 500 built; ");
}
BENCHMARK(BM_AiEntrants500Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AiLines8Of400Points(benchmark::State& state) {
    kelv::test::FieldDiscSpec spec;
    // The ring's usual drivers' file is left out because the next line supplies one with 400
    // points under the ring's name.
    spec.drivers_file = false;
    spec.extra.push_back({"crs/ring.ad", bytes_text(kelv::test::field_drivers_file(80, 400, true)), false});
    FieldBench bench(spec);
    time_report(state, [&] { return kelvtool::ai_lines(*bench.disc, "ring", 6); },
                "line 6: 400 points (file 400), distances ");
}
// Without UseRealTime, unlike the two reports above, so the figure is CPU time.
BENCHMARK(BM_AiLines8Of400Points)->Unit(benchmark::kMillisecond);

} // namespace
