// A race world built on synthetic discs through a windowless App: its failures, the cars'
// jobs and shared visuals, names, pit crew sizes, logs, destruction order and the same race
// from an ISO and from the CHD made of it.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/base/error.h"
#include "game/app/app.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/car_model_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace kelv {
namespace {

using test::RaceCar;
using test::RaceDiscSpec;

// A disc image built from the spec in a temp folder and opened in an App, ready for
// kelv::world_sources. Members are destroyed in reverse order, so app goes before dir, the folder
// its disc and data lie in. A world built from app must in turn end before the DiscApp does, which
// the tests get by declaring the world later.
struct DiscApp {
    test::TempDir dir;
    App app;
    std::filesystem::path iso;
    explicit DiscApp(const RaceDiscSpec& spec, const std::string& program = {}) {
        // The data folder is made inside the temp folder before the App is pointed at it, so every
        // DiscApp starts with an empty one of its own.
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        auto disc = test::full_disc(test::race_disc_files(spec));
        // An empty program keeps the one that full_disc put on the disc.
        if (!program.empty()) disc.program = program;
        iso = test::make_game_iso(dir / "game.iso", disc);
        // open_disc answers with a message, and an empty one means success. This is EXPECT because
        // gtest's ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_EQ(app.open_disc(iso.string()), "");
    }
};

// Entry i of the result is cars[i], with the colour, equipment and other fields at their defaults.
// Tests change single entries afterwards, so the order given here is also the index used in their
// checks.
WorldSetup setup_of(const std::vector<std::string>& cars, const std::string& course = "c1") {
    WorldSetup setup;
    setup.course = course;
    for (const auto& car : cars) {
        WorldEntry entry;
        entry.car = car;
        setup.entries.push_back(entry);
    }
    return setup;
}

// The world's steps as they happen.
struct Trace {
    // Lets the trace hook be called from several threads. first_jobs, has and direct reads of
    // steps take no lock, so they belong after the steps of interest have been recorded.
    std::mutex mutex;
    std::vector<std::string> steps;
    // The returned hook keeps a pointer to this Trace, and a world still reports steps from its
    // destructor. The Trace must therefore outlive the world, so tests declare it first.
    WorldHooks hooks(unsigned threads = 4) {
        WorldHooks h;
        h.hardware_threads = threads;
        h.trace = [this](const std::string& s) {
            std::lock_guard lock(mutex);
            steps.push_back(s);
        };
        return h;
    }
    // The jobs started before the course scene.
    std::vector<std::string> first_jobs() {
        // Copies each step up to the first "course scene", whatever its text, so a step other than
        // a job would also show up and break the comparison. Without that step the whole list
        // comes back.
        std::vector<std::string> out;
        for (const auto& s : steps) {
            if (s == "course scene") break;
            out.push_back(s);
        }
        return out;
    }
    bool has(const std::string& s) { return std::find(steps.begin(), steps.end(), s) != steps.end(); }
};

// Turns the outcome of a build into text: the message of a FormatError, or "built". Any other
// exception passes through and fails the test. On success the world is also destroyed here, before
// the return.
std::string failure(App& app, const WorldSetup& setup, WorldHooks hooks = {}) {
    try {
        RaceWorld world(kelv::world_sources(app), setup, std::move(hooks));
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "built";
}

// The keys under which the world shares visuals. As the expectations below show, a key is
// model#colour#wing#lit: "m1#0#WINGX#0" is model m1, colour 0, wing WINGX, unlit. The set sorts
// them, so the order of the entries does not matter.
std::set<std::string> keys(const RaceWorld& world) {
    std::set<std::string> out;
    for (const auto& [key, visual] : world.impl->visuals) out.insert(key);
    return out;
}

TEST(RaceWorld, RefusesWhatItCannotBuild) {
    RaceDiscSpec spec;
    // The last field, when false, leaves the car's model file off the disc: nomodel then has none
    // at all, while out gets one through spec.extra.
    spec.cars = {{"a", "Car A", "m1"}, {"nomodel", "No Model", "m2", 1, "", false}, {"short", "Short", "m3"},
                 {"odd", "Odd", "m4"}, {"out", "Out", "sub/m5", 1, "", false}};
    // One byte short of 64 but with a good tag, so the length alone is refused. The m4 file is the
    // reverse: 64 bytes long, with a tag that is no car format.
    std::string short_car(63, '\0');
    short_car.replace(0, 4, "CAR4");
    // Builds the files of a second, throwaway disc to borrow a valid model from it. Stored under
    // sub/m5, it makes sure the refusal is due to the path and not to bad contents.
    const auto box = test::race_disc_files({.cars = {{"x", "X", "m5"}}});
    const auto model = std::find_if(box.begin(), box.end(), [](const auto& f) { return f.path == "car/lod/m5"; });
    ASSERT_NE(model, box.end());
    // A car model in a sub-folder is refused although the file is there.
    spec.extra = {{"crs/bad", "hello"}, {"car/lod/m3", short_car}, {"car/lod/m4", std::string(64, 'x')},
                  {"car/lod/sub/m5", model->bytes}};
    DiscApp disc(spec);
    // "../crs/c1" would resolve to the real course file, so that row shows the name itself is
    // refused. The rows for nope and nomodel put a good car first, so a check of the first entry
    // alone would miss them.
    struct Case {
        const char* name;
        WorldSetup setup;
        const char* message;
    } cases[] = {
        {"no course file", setup_of({"a"}, "c2"), "There is no course file crs/c2."},
        {"not a course file", setup_of({"a"}, "bad"), "There is no course file crs/bad."},
        {"code leaving its folder", setup_of({"a"}, "../crs/c1"), "There is no course file crs/../crs/c1."},
        {"no entries", setup_of({}), "A race needs a car."},
        {"unknown car", setup_of({"a", "nope"}), "The car database has no car nope."},
        {"missing model", setup_of({"a", "nomodel"}), "This car has no race model on the disc (m2)."},
        {"model under 64 bytes", setup_of({"short"}), "This car has no race model on the disc (m3)."},
        {"neither car format", setup_of({"odd"}), "This car has no race model on the disc (m4)."},
        {"model leaving its folder", setup_of({"out"}), "This car has no race model on the disc (sub/m5)."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(disc.app, c.setup), c.message) << c.name;
}

TEST(RaceWorld, NoLapFailsAfterWaitingForTheStartedJobs) {
    RaceDiscSpec spec;
    spec.checkpoints = 2;
    // Four paints, so that the three entries below can each ask for a different colour.
    spec.cars = {{"a", "A", "m1", 4}};
    DiscApp disc(spec);
    // The jobs are held until the course scene starts, so they still run when the lap check
    // throws; the throw must wait for all three.
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool open = false;
    Trace trace;
    // Sixteen hardware threads give a window of four jobs, so all three are started before the
    // course scene. A window of two would leave "job 2" out of first_jobs.
    WorldHooks hooks = trace.hooks(16);
    hooks.trace = [&](const std::string& step) {
        // hooks() makes a new set of hooks, but its trace still writes to this Trace, so the steps
        // are recorded although the hook was replaced.
        trace.hooks().trace(step);
        if (step != "course scene") return;
        // open changes under the mutex that the waiting jobs test it with. Otherwise a job could
        // check it, miss the notification and sleep for good.
        std::lock_guard lock(gate_mutex);
        open = true;
        gate.notify_all();
    };
    // Atomic because the jobs count themselves from their own threads.
    std::atomic<int> finished{0};
    hooks.build = [&](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                      std::span<const std::uint8_t> pattern, const race::CarSpec& car, const race::CarVisual::Options& o,
                      const std::string& label) {
        {
            // The inner scope releases the gate before the visual is built, so the jobs do not
            // hold each other up while building.
            std::unique_lock lock(gate_mutex);
            gate.wait(lock, [&] { return open; });
        }
        auto visual = race::CarVisual::make_unuploaded(gpu, model, pattern, car, o, label);
        // Counted after the build, so the total shows jobs that ran to their end and not merely
        // jobs that were started.
        ++finished;
        return visual;
    };
    WorldSetup setup = setup_of({"a", "a", "a"});
    // Equal entries would share one job. Colours 0, 1 and 2 give three keys and so three jobs.
    setup.entries[1].colour = 1;
    setup.entries[2].colour = 2;
    EXPECT_EQ(failure(disc.app, setup, hooks), "This place has no lap to drive.");
    EXPECT_EQ(trace.first_jobs(), (std::vector<std::string>{"job 0", "job 1", "job 2"}));
    // The constructor has already thrown by now. If it had not waited, the count could be below 3
    // and the jobs would still be using the locals of this test.
    EXPECT_EQ(finished.load(), 3);
}

TEST(RaceWorld, EqualKeysShareOneJobAndVisual) {
    RaceDiscSpec spec;
    // Car b has an empty name and no long name, which exercises both fallbacks checked below.
    spec.cars = {{"a", "Car A", "m1"}, {"b", "", "m2", 3}};
    DiscApp disc(spec);
    Trace trace;
    WorldSetup setup = setup_of({"a", "a", "b"});
    setup.entries[2].colour = 2;
    RaceWorld world(kelv::world_sources(disc.app), setup, trace.hooks());
    ASSERT_EQ(world.cars.size(), 3u);
    // Pointer comparison: the two equal entries hold the very same visual, while the third has its
    // own.
    EXPECT_EQ(world.cars[0], world.cars[1]);
    EXPECT_NE(world.cars[0], world.cars[2]);
    // Motions are kept per entry, not per visual, so two cars that share a visual still move on
    // their own.
    EXPECT_EQ(world.impl->motions.size(), 3u);
    EXPECT_EQ(keys(world), (std::set<std::string>{"m1#0##0", "m2#2##0"}));
    // Jobs are numbered by distinct key: three entries with two keys give job 0 and job 1, each
    // started once.
    EXPECT_EQ(std::count(trace.steps.begin(), trace.steps.end(), "job 0"), 1);
    EXPECT_EQ(std::count(trace.steps.begin(), trace.steps.end(), "job 1"), 1);
    EXPECT_FALSE(trace.has("job 2"));
    // Short names fall back to the label; no long name leaves the short ones.
    EXPECT_EQ(world.car_names, (std::vector<std::string>{"Car A", "Car A", "b"}));
    EXPECT_EQ(world.car_long_names, world.car_names);
    EXPECT_TRUE(world.rail_line_task.valid());
    // In this setup the world's simulation pointer refers to the one owned by rail_simulation, so
    // it is valid only as long as that one lives.
    EXPECT_EQ(world.simulation, world.rail_simulation.get());
    ASSERT_NE(world.simulation, nullptr);
    EXPECT_EQ(world.simulation->cars().size(), 3u);
    EXPECT_EQ(world.player_choices.size(), 1u);
    EXPECT_EQ(world.impl->license_car_sizes.values[3], -0.7f);
}

TEST(RaceWorld, PaceCarAndLitCoursesLightTheLamps) {
    for (bool lit_course : {false, true}) {
        RaceDiscSpec spec;
        // Bit 0x8000 of the course's environment flags is what makes lamps_lit true here.
        spec.env_flags = lit_course ? 0x8000u : 0u;
        spec.cars = {{kPaceCar, "Pace", "pc"}, {"a", "A", "m1"}};
        DiscApp disc(spec);
        Trace trace;
        RaceWorld world(kelv::world_sources(disc.app), setup_of({kPaceCar, "a"}), trace.hooks());
        EXPECT_EQ(world.lamps_lit, lit_course);
        if (lit_course) {
            // The last part of a key is the lit flag. The pace car has 1 on both courses, while
            // car a follows the course: m1#0##1 when lit, m1#0##0 when not.
            EXPECT_EQ(keys(world), (std::set<std::string>{"pc#0##1", "m1#0##1"}));
            EXPECT_FALSE(trace.has("lit car lamp glows"));
        } else {
            EXPECT_EQ(keys(world), (std::set<std::string>{"pc#0##1", "m1#0##0"}));
            // The separate step for lamp glows is reported when a lit car stands on an unlit
            // course, and is absent on a lit one.
            EXPECT_TRUE(trace.has("lit car lamp glows"));
        }
    }
}

// The lit flag reaches the model script as its timezone: a body whose program switches a red
// lamp slab on the lit flag draws it for the pace car and on a lit course, not otherwise.
TEST(RaceWorld, LitCarsAreBuiltWithTheirLampPartsLit) {
    const std::vector<std::uint8_t> lamp_car = test::lamp_box_car(7);
    const std::string lamp_bytes(lamp_car.begin(), lamp_car.end());
    for (bool lit_course : {false, true}) {
        RaceDiscSpec spec;
        spec.env_flags = lit_course ? 0x8000u : 0u;
        spec.cars = {{kPaceCar, "Pace", "pc", 1, "", false}, {"a", "A", "m1", 1, "", false}};
        // Both cars get the same model bytes, so any difference in what is drawn comes from the
        // lit flag and not from the file.
        spec.extra = {{"car/lod/pc", lamp_bytes}, {"car/lod/m1", lamp_bytes}};
        DiscApp disc(spec);
        std::mutex mutex;
        std::map<std::string, std::pair<std::int32_t, int>> built; // label: timezone, red body vertices
        WorldHooks hooks;
        hooks.build = [&](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                          std::span<const std::uint8_t> pattern, const race::CarSpec& car,
                          const race::CarVisual::Options& o, const std::string& label) {
            auto visual = race::CarVisual::make_unuploaded(gpu, model, pattern, car, o, label);
            int red = 0;
            // pending holds the models still waiting for upload, each with the address of the
            // member it is meant for. Comparing addresses picks out the two bodies, so red in
            // another part is not counted. The low byte of a colour is red and the next one green:
            // 0x0000FF counts, while white, 0xFFFFFF, fails on its green of 255.
            for (const auto& [slot, m] : visual->pending)
                if (slot == &visual->bodies[0] || slot == &visual->bodies[1])
                    for (const auto& mesh : m.meshes)
                        for (const auto& v : mesh.vertices)
                            red += (v.color & 0xFF) > 200 && ((v.color >> 8) & 0xFF) < 50;
            // The lock covers just the shared map, since the visual and the count belong to this
            // job alone.
            std::lock_guard lock(mutex);
            built[label] = {o.timezone, red};
            return visual;
        };
        RaceWorld world(kelv::world_sources(disc.app), setup_of({kPaceCar, "a"}), hooks);
        // Checked first because operator[] below would quietly add a zero entry for a label that
        // was never built.
        ASSERT_EQ(built.size(), 2u) << lit_course;
        EXPECT_EQ(built[kPaceCar].first, 1) << lit_course;
        EXPECT_GT(built[kPaceCar].second, 0) << lit_course;
        EXPECT_EQ(built["a"].first, lit_course ? 1 : 0) << lit_course;
        // Compares two booleans: on a lit course car a must have red vertices, and on an unlit one
        // it must have none.
        EXPECT_EQ(built["a"].second > 0, lit_course) << lit_course;
    }
}

TEST(RaceWorld, FirstCallStartsAWindowByHardwareThreads) {
    RaceDiscSpec spec;
    // Eight paints for six colours, so that no two entries fall on the same paint.
    spec.cars = {{"a", "A", "m1", 8}};
    DiscApp disc(spec);
    WorldSetup setup = setup_of({"a", "a", "a", "a", "a", "a"});
    for (int i = 0; i < 6; ++i) setup.entries[static_cast<std::size_t>(i)].colour = i;
    // The number of jobs started before the course scene stays between two and four: one hardware
    // thread still gives 2, eight give 3, and 64 give no more than the 4 that twelve give.
    const struct {
        unsigned threads;
        std::size_t jobs;
    } cases[] = {{1, 2}, {3, 2}, {4, 2}, {8, 3}, {12, 4}, {16, 4}, {64, 4}};
    for (const auto& c : cases) {
        Trace trace;
        RaceWorld world(kelv::world_sources(disc.app), setup, trace.hooks(c.threads));
        std::vector<std::string> expected;
        // The expected list is built in order, so the jobs must also be started in ascending
        // number: three jobs mean job 0, job 1, job 2.
        for (std::size_t j = 0; j < c.jobs; ++j) expected.push_back("job " + std::to_string(j));
        EXPECT_EQ(trace.first_jobs(), expected) << c.threads;
        // The window limits just the early start. Once the constructor returns, all six visuals
        // exist whatever the thread count.
        EXPECT_EQ(world.impl->visuals.size(), 6u);
    }
}

TEST(RaceWorld, JobsRunDeferredWithoutThreadsThenTheRailLineFails) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec);
    WorldHooks hooks;
    hooks.no_threads = true;
    // A default thread id stands for no thread. The equality at the end therefore proves two
    // things: the hook did run, and it ran on the test's own thread.
    std::thread::id built_on;
    hooks.build = [&](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                      std::span<const std::uint8_t> pattern, const race::CarSpec& car, const race::CarVisual::Options& o,
                      const std::string& label) {
        built_on = std::this_thread::get_id();
        return race::CarVisual::make_unuploaded(gpu, model, pattern, car, o, label);
    };
    // The car job gets through without threads, but the constructor as a whole still ends in
    // std::system_error, so no world comes out of it.
    EXPECT_THROW(RaceWorld(kelv::world_sources(disc.app), setup_of({"a"}), hooks), std::system_error);
    EXPECT_EQ(built_on, std::this_thread::get_id());
}

TEST(RaceWorld, PaintsWingsAndColoursReachTheJobs) {
    RaceDiscSpec spec;
    spec.cars = {{"three", "Three", "m1", 3}, {"none", "None", "m2", 0}};
    spec.wings = {{"WINGX", 5}};
    DiscApp disc(spec);
    std::mutex mutex;
    // Counts builds by "label/paint". The paint is the index the job received, not the colour the
    // entry asked for.
    std::map<std::string, std::int32_t> paints;
    WorldHooks hooks;
    hooks.build = [&](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                      std::span<const std::uint8_t> pattern, const race::CarSpec& car, const race::CarVisual::Options& o,
                      const std::string& label) {
        {
            // Several jobs may report at the same time, so the map is locked. The build after this
            // block runs unlocked.
            std::lock_guard lock(mutex);
            paints[label + "/" + std::to_string(o.paint)]++;
        }
        return race::CarVisual::make_unuploaded(gpu, model, pattern, car, o, label);
    };
    WorldSetup setup = setup_of({"three", "none", "three", "three"});
    setup.entries[0].colour = 7;  // 7 mod 3: the paint at index 1
    setup.entries[1].colour = 7;  // no paints: 7 itself
    setup.entries[2].colour = -1; // 4294967295 mod 3 = 0
    setup.entries[3].has_equipment = true;
    // The 5 in the part id is the number that spec.wings gives to WINGX, which is how the name
    // gets into the key.
    setup.entries[3].equipment.set_part(sim::place::wing, sim::part_id(30, 5));
    RaceWorld world(kelv::world_sources(disc.app), setup, hooks);
    // three/0 is built twice: once for colour -1, which wraps to paint 0, and once for the winged
    // car with its default colour 0.
    EXPECT_EQ(paints, (std::map<std::string, std::int32_t>{{"three/1", 1}, {"none/7", 1}, {"three/0", 2}}));
    // Keys hold the colour as an unsigned number before the modulo. Colour -1 and colour 0 both
    // end at paint 0 of m1, yet they do not share a visual.
    EXPECT_EQ(keys(world), (std::set<std::string>{"m1#7##0", "m2#7##0", "m1#4294967295##0", "m1#0#WINGX#0"}));
}

TEST(RaceWorld, PitCrewSizesStartFromTheSpecThenTakeTheBox) {
    RaceDiscSpec spec;
    spec.cars = {{"plain", "Plain", "m1", 0}, {"boxed", "Boxed", "m2", 1}};
    // Millimetres on the disc, metres in the world. The sizes take elements 2, 3 and 1 in that
    // order: 1800, 1700 and 1300 become 1.8, 1.7 and 1.3.
    spec.cars[1].box_mm = {4400, 1300, 1800, 1700};
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"plain", "boxed"}));
    const auto& sizes = world.impl->pit_car_sizes;
    ASSERT_EQ(sizes.size(), 2u);
    // A default CarSpec, the source of the tyre widths and radii expected for a car whose spec
    // gives no box.
    const race::CarSpec stock;
    EXPECT_EQ(sizes[0].sizes, (std::array<float, 3>{2.2f, 2.2f, 1.75f}));
    EXPECT_EQ(sizes[0].wheels, (std::array<float, 4>{stock.front_tyre_width, stock.rear_tyre_width,
                                                     stock.front_tyre_radius, stock.rear_tyre_radius}));
    // Compared with a float tolerance because these values come from a conversion, while the
    // defaults above must match exactly.
    EXPECT_FLOAT_EQ(sizes[1].sizes[0], 1.8f);
    EXPECT_FLOAT_EQ(sizes[1].sizes[1], 1.7f);
    EXPECT_FLOAT_EQ(sizes[1].sizes[2], 1.3f);
    EXPECT_EQ(sizes[1].point_a, (std::array<float, 3>{0.0f, 0.6f, 1.5f}));
}

TEST(RaceWorld, LongNamesComeFromTheLanguageTables) {
    RaceDiscSpec spec;
    // Car b has an empty long name, so its short name must stand in. Both lists keep one name per
    // entry, in entry order.
    spec.cars = {{"a", "Car A", "m1", 1, "The Long Car A"}, {"b", "Car B", "m2", 1, ""}};
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a", "b"}));
    EXPECT_EQ(world.car_names, (std::vector<std::string>{"Car A", "Car B"}));
    EXPECT_EQ(world.car_long_names, (std::vector<std::string>{"The Long Car A", "Car B"}));
}

TEST(RaceWorld, LogsTheCourseEffects) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec);
    // Must exist before the world does, because the line is logged during the build.
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}));
    // Exactly once: a second log of the same line would fail as well as a missing one.
    EXPECT_EQ(log.count("Drive: 0 lamps, 0 billboards, sun off"), 1u);
}

TEST(RaceWorld, DestructionFollowsItsOrder) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec);
    Trace trace;
    auto world = std::make_unique<RaceWorld>(kelv::world_sources(disc.app), setup_of({"a"}), trace.hooks());
    // Drops the steps of the build, so that what follows is the destructor's alone.
    trace.steps.clear();
    world.reset();
    // The whole list is compared, so a step that is added, lost or moved fails. The order carries
    // ownership: moving drivers go before the visuals whose models they point to, and the rail
    // line task goes before the course scene it reads.
    EXPECT_EQ(trace.steps, (std::vector<std::string>{
                               "license scene", "pit scene records", "pit scene", "motions", "moving drivers",
                               "effects", "views", "race sound", "visuals", "replay effects",
                               "commands, choices, opacities and overrides", "gadget bodies", "starts",
                               "pit log and program", "field", "session", "rail simulation", "rail line task",
                               "rail line", "names", "course scene", "setup"}));
}

TEST(RaceWorld, TheSameRaceBuildsFromTheIsoAndItsChd) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1", 2}, {"b", "Car B", "m2"}};
    DiscApp disc(spec);
    WorldSetup setup = setup_of({"a", "b", "a"});
    // The third entry repeats car a in its second paint, which makes three keys out of two models.
    setup.entries[2].colour = 1;
    std::set<std::string> from_iso;
    std::vector<std::string> names;
    {
        // This world lives just inside the block. Its keys and names are copied out, and it is
        // gone before the second disc is opened.
        RaceWorld world(kelv::world_sources(disc.app), setup);
        from_iso = keys(world);
        names = world.car_names;
    }
    const auto chd = test::make_game_chd(disc.dir / "game.chd", disc.iso);
    App app;
    // A data folder of its own, so the second App cannot find anything that the first one stored.
    std::filesystem::create_directories(disc.dir / "data2");
    app.use_data_dir((disc.dir / "data2").string() + "/");
    ASSERT_EQ(app.open_disc(chd.string()), "");
    RaceWorld world(kelv::world_sources(app), setup);
    EXPECT_EQ(keys(world), from_iso);
    EXPECT_EQ(world.car_names, names);
    // Guards the comparison above: two empty sets would also be equal. The three are model m1 in
    // colours 0 and 1, and m2 in colour 0.
    EXPECT_EQ(from_iso.size(), 3u);
}

TEST(RaceWorld, TheLastCarOfADuplicateLabelWins) {
    RaceDiscSpec spec;
    spec.cars = {{"dup", "First", "m1"}, {"dup", "Second", "m2"}};
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"dup"}));
    // Name and model must both come from the second row. A mix of the two rows would pass one of
    // these checks and fail the other.
    EXPECT_EQ(world.car_names, (std::vector<std::string>{"Second"}));
    EXPECT_EQ(keys(world), (std::set<std::string>{"m2#0##0"}));
}

TEST(RaceWorld, CourseFilesCutAtManyLengthsAreRefused) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    const auto whole = test::race_course_file(spec.env_size, 0, 8);
    std::vector<std::size_t> lengths;
    // Cuts at every length from 0 to 400, where the table and tags lie, then in steps of 53 bytes:
    // 400, 453, 506 and so on. The full length is never in the list, so every file is really cut.
    for (std::size_t n = 0; n < whole.size(); n += n < 400 ? 1 : 53) lengths.push_back(n);
    for (std::size_t n : lengths)
        spec.extra.push_back({"crs/cut" + std::to_string(n), std::string(whole.begin(), whole.begin() + std::ptrdiff_t(n))});
    DiscApp disc(spec);
    // Every cut loses the runway at the file's end. Short of the table (64 words) and the scene
    // tag after it there is no course file; past them the section readers refuse, but a road
    // cut short of its 160-byte RNW4 header is no road, so the place has no lap.
    const std::set<std::string> readers = {"course: bad section offset", "not an RNW4 road", "RNW4: table out of range"};
    const auto road = course::CourseFile::parse(whole).section(whole, course::kSectionRunway);
    ASSERT_GE(road.size(), 160u);
    // The section is a view into whole, so subtracting the two data pointers gives the road's
    // offset in the file.
    const auto road_at = static_cast<std::size_t>(road.data() - whole.data());
    for (std::size_t n : lengths) {
        const std::string code = "cut" + std::to_string(n);
        const std::string message = failure(disc.app, setup_of({"a"}, code));
        // 64 words of 4 bytes and a 4-byte tag make 260: a cut at 259 is no course file, while one
        // at 260 gets as far as the section readers.
        if (n < 64 * 4 + 4)
            EXPECT_EQ(message, "There is no course file crs/" + code + ".") << n;
        else if (n >= road_at && n < road_at + 160)
            EXPECT_EQ(message, "This place has no lap to drive.") << n;
        else
            EXPECT_TRUE(readers.count(message)) << n << ": " << message;
    }
    // The uncut course on the same disc builds, so the refusals above are due to the cuts and not
    // to the car or the rest of the disc.
    EXPECT_EQ(failure(disc.app, setup_of({"a"})), "built");
}

TEST(RaceWorld, CarShadowsFollowTheCourseSetting) {
    race::CourseScene::ShadowSetting setting;
    setting.on = true;
    // Two components lie outside 0 to 1 on purpose: 1.5 must come out as 1 and -0.2 as 0, while
    // 0.25 passes unchanged.
    setting.colour = {1.5f, -0.2f, 0.25f};
    setting.fourth = 0.6f;
    setting.sun_degrees = {60.0f, 90.0f};
    setting.length = 2.0f;
    setting.size = 3.0f;
    setting.lamp = 0.4f;
    const auto unlit = car_shadow(setting, 0.5f, false);
    EXPECT_TRUE(unlit.on);
    EXPECT_EQ(unlit.colour, (std::array<float, 3>{1.0f, 0.0f, 0.25f}));
    EXPECT_EQ(unlit.strength, 0.6f);
    EXPECT_EQ(unlit.length, 3.0f); // a scale below 1 counts as 1
    EXPECT_EQ(unlit.lamp, 0.0f);
    // f = 2 cos(-60 degrees) = 1; the direction (sin(-90 degrees), 0, cos(-90 degrees)).
    EXPECT_NEAR(unlit.direction[0], -1.0f, 1e-6f);
    EXPECT_EQ(unlit.direction[1], 0.0f);
    EXPECT_NEAR(unlit.direction[2], 0.0f, 1e-6f);
    const auto lit = car_shadow(setting, 2.0f, true);
    // The second argument divides the length: 3.0 at scale 1 becomes 1.5 at scale 2.
    EXPECT_EQ(lit.length, 1.5f);
    // The lamp value is passed on when the third argument is true. The unlit call with the same
    // setting gave 0.
    EXPECT_EQ(lit.lamp, 0.4f);
}

TEST(RaceWorld, SeatedDriversMoveWithTheirCars) {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(32, true, test::sample_cockpit()); // a figure that draws, two seats
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    parts.driver = test::with_driver_sizes(test::box_model_set({-0.2f, 0.3f, -0.2f}, {0.2f, 1.0f, 0.2f}));
    const auto driven = test::car_of(parts);
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}, {"d", "D", "m2"}};
    // Replaces the standard model of car d with one that has a cockpit and a driver. Car a keeps a
    // model without seated figures, so the drivers found below must all belong to entry 1.
    spec.extra = {{"car/lod/m2", std::string(driven.begin(), driven.end())}};
    DiscApp disc(spec);
    for (bool figures : {true, false}) {
        WorldSetup setup = setup_of({"a", "d"});
        // With the figures switched off the list must stay empty, although the same car still
        // carries its driver model.
        setup.driver_figures = figures;
        RaceWorld world(kelv::world_sources(disc.app), setup);
        const auto& drivers = world.impl->moving_drivers;
        if (!figures) {
            EXPECT_TRUE(drivers.empty());
            continue;
        }
        ASSERT_EQ(drivers.size(), 2u);
        for (std::size_t seat = 0; seat < 2; ++seat) {
            EXPECT_EQ(drivers[seat].car, 1u);
            EXPECT_EQ(drivers[seat].visual, world.cars[1]);
            // Seats come in order: index 0 is the first seat and index 1 the second, each with a
            // cockpit position equal to its index.
            EXPECT_EQ(drivers[seat].second_seat, seat == 1);
            EXPECT_EQ(drivers[seat].cockpit.position, static_cast<std::int32_t>(seat));
            // The bit pattern of 1.0f, compared as bits because the field stores the raw word.
            EXPECT_EQ(drivers[seat].state.record.rim_blend[0].bits, 0x3F800000u);
            ASSERT_NE(drivers[seat].figure, nullptr);
            // The figure points at the driver models owned by the car's visual and holds no copy,
            // so the visual has to outlive it.
            EXPECT_EQ(drivers[seat].figure->set, world.cars[1]->driver_models.get());
            EXPECT_TRUE(drivers[seat].figure->models.empty());
        }
    }
}

TEST(RaceWorld, DestructionWaitsForARunningRailLineTask) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec);
    // One mutex guards both the gate and the step list, so the recorded order is the true order
    // across the two threads.
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    std::vector<std::string> steps;
    WorldHooks hooks;
    hooks.trace = [&](const std::string& step) {
        std::lock_guard lock(mutex);
        steps.push_back(step);
        // The destructor reaches the task: only now may the task go on.
        if (step == "rail line task") {
            open = true;
            gate.notify_all();
        }
    };
    // Runs inside the rail line task and holds it there. The wait gives up the mutex while it
    // sleeps, otherwise the trace hook could not record the steps that lead the destructor to open
    // the gate.
    hooks.in_rail_task = [&] {
        std::unique_lock lock(mutex);
        gate.wait(lock, [&] { return open; });
        // Still under the lock that wait took back, so this entry cannot collide with one from the
        // destructor.
        steps.push_back("rail line built");
    };
    { RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}), hooks); }
    // Index of the first step with exactly this text, so "rail line" does not match "rail line
    // task". A missing step gives the size of the list, which makes the comparisons fail where it
    // stands on the smaller side.
    const auto at = [&](const char* step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
    ASSERT_LT(at("rail line task"), at("rail line built"));
    EXPECT_LT(at("rail line built"), at("rail line"));
    // The scene the task reads goes after it (the last "course scene" is the destructor's).
    const auto scene_gone = std::find(steps.rbegin(), steps.rend(), "course scene").base() - steps.begin() - 1;
    EXPECT_LT(at("rail line built"), scene_gone);
}

TEST(RaceWorld, BrakeGlowFactorReachesTheDrawnGlowScale) {
    struct Case {
        const char* name;
        std::size_t env_size;
        float f56, f76, want;
    } cases[] = {
        {"factor f76 / f56", 6052, 4.0f, 2.0f, 0.5f},
        {"f56 not above 0", 6052, 0.0f, 2.0f, 0.0f},
        {"section below 6,052 bytes", 6051, 4.0f, 2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        RaceDiscSpec spec;
        spec.env_size = c.env_size;
        spec.env_floats = {{56, c.f56}, {76, c.f76}};
        spec.cars = {{"a", "A", "m1"}};
        DiscApp disc(spec);
        RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}));
        ASSERT_EQ(world.cars.size(), 1u);
        // The draw scales brake glows by glow_scale: the course's factor must reach it.
        EXPECT_EQ(world.cars[0]->glow_scale, c.want) << c.name;
        // Both fields must hold the value: the factor kept from the course and the scale used for
        // drawing.
        EXPECT_EQ(world.cars[0]->brake_glow_factor, c.want) << c.name;
    }
}

namespace {

// One triangle is enough for a body, since the test looks at the brake file and not at the shape.
const test::StripMesh kVx3Body{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};

// Assembles a whole model file in the third game's format, with a one-triangle body and a
// one-triangle rim. The cars that use it are the ones expected to ask for the brake file.
std::string vx3_model() {
    const test::Bytes rim = test::vxtw_file(test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}}));
    const test::Bytes file = test::car_model_file(test::vxci_block({}), test::node_model({{kVx3Body}}),
                                                  test::vxtr_block(0, 0, 8.0f), rim, true);
    return std::string(file.begin(), file.end());
}

} // namespace

TEST(RaceWorld, ThirdGameCarsShareTheBrakeFileReadOnce) {
    for (bool present : {true, false}) {
        RaceDiscSpec spec;
        // The fourth-game car stands between the two others, so the file has to be kept past a car
        // that does not use it.
        spec.cars = {{"v1", "V1", "x1", 1, "", false}, {"a", "A", "m1"}, {"v2", "V2", "x2", 1, "", false}};
        spec.extra = {{"car/lod/x1", vx3_model()}, {"car/lod/x2", vx3_model()}};
        // In the second round the file is missing. That is no error: the world still builds, and
        // the cars get an empty span.
        if (present) spec.extra.push_back({"race/brake.bin", "brake parts bytes"});
        DiscApp disc(spec);
        // The bytes live only while the world is built: the build copies what it sees.
        struct Seen {
            std::string bytes;
            // Kept just for comparing addresses. Once the world is built the buffer may be gone,
            // so it must not be read through this pointer.
            const std::uint8_t* at = nullptr;
        };
        std::mutex mutex;
        std::map<std::string, Seen> brakes;
        WorldHooks hooks;
        hooks.hardware_threads = 4;
        hooks.build = [&](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                          std::span<const std::uint8_t> pattern, const race::CarSpec& car,
                          const race::CarVisual::Options& o, const std::string& label) {
            {
                std::lock_guard lock(mutex);
                brakes[label] = {std::string(o.brake_parts.begin(), o.brake_parts.end()), o.brake_parts.data()};
            }
            return race::CarVisual::make_unuploaded(gpu, model, pattern, car, o, label);
        };
        RaceWorld world(kelv::world_sources(disc.app), setup_of({"v1", "a", "v2"}), hooks);
        // Comes before the lookups, as operator[] would add an empty entry for a missing label,
        // and that would pass for a car without a brake file.
        ASSERT_EQ(brakes.size(), 3u);
        EXPECT_EQ(brakes["a"].bytes, "") << "a fourth-game car gets no brake file";
        const std::string want = present ? "brake parts bytes" : "";
        for (const char* label : {"v1", "v2"}) EXPECT_EQ(brakes[label].bytes, want) << label << " " << present;
        // One read, kept for the later car.
        if (present) {
            // The same address in both jobs means one shared buffer, not two reads with equal
            // contents. With no file both spans are empty and the address says nothing, so this is
            // left out then.
            EXPECT_EQ(brakes["v1"].at, brakes["v2"].at);
        }
    }
}

namespace {

// A program file holding good music-cut tables (pick thresholds 0.5, 0.8, 1.5) at their places.
std::string program_with_dive_tables() {
    test::FakeProgram p;
    // Writes a float as its raw 32-bit pattern, since the fake program stores words.
    const auto put = [&p](std::uint32_t address, float value) {
        p.put32(address, std::bit_cast<std::uint32_t>(value));
    };
    // Grades: red, green, blue, saturation, brightness, contrast.
    for (std::uint32_t r = 0; r < 21 + 12; ++r) {
        const float row[6] = {1.0f, 0.9f, 0.8f, 0.7f, 0.1f, 1.1f};
        for (std::uint32_t i = 0; i < 6; ++i) put(0x622700 + 24 * r + 4 * i, row[i]);
    }
    put(0x6210A8, 0.5f);
    put(0x6210AC, 0.8f);
    put(0x6210B0, 1.5f);
    // Three rows of nine weights, with starts 40 bytes apart, so 4 bytes stay unused after each. A
    // row adds up to 1: 0.5 + 8 * 0.0625.
    for (std::uint32_t row : {0x6210B8u, 0x6210E0u, 0x621108u})
        for (std::uint32_t i = 0; i < 9; ++i) put(row + 4 * i, i == 0 ? 0.5f : 0.0625f);
    // The range must cover every address written above, the highest being just below 0x622A18.
    const auto image = p.image(0x620000, 0x623000);
    return test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
}

} // namespace

TEST(RaceWorld, LoadsTheMusicCutTablesFromTheDiscProgram) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    {
        DiscApp disc(spec, program_with_dive_tables());
        RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}));
        race::DiveDirector director;
        // An assertion, because the table checks below would otherwise look at the director's own
        // defaults.
        ASSERT_TRUE(world.load_dive(director));
        EXPECT_EQ(director.tables().pick, (std::array<float, 3>{0.5f, 0.8f, 1.5f}));
        EXPECT_EQ(director.tables().weights[2][0], 0.5f);
        EXPECT_EQ(director.tables().grades.size(), 21u);
    }
    {
        // A program without the tables: refused, the director's tables kept.
        DiscApp disc(spec);
        RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}));
        race::DiveDirector director;
        // A copy taken before the call, so it can show that a refused load leaves the tables
        // untouched.
        const auto before = director.tables().pick;
        EXPECT_FALSE(world.load_dive(director));
        EXPECT_EQ(director.tables().pick, before);
    }
}

TEST(RaceWorld, GathersTheMusicCutWorldFromItsCars) {
    test::CarParts parts;
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1.5f, 2});
    const auto boxed = test::car_of(parts);
    // Model m1 is the standard one and m2 the box made above, so the two cars have different
    // boxes.
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}, {"b", "B", "m2"}};
    spec.extra = {{"car/lod/m2", std::string(boxed.begin(), boxed.end())}};
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a", "b", "a"}));
    ASSERT_EQ(world.cars.size(), 3u);
    race::ReplayScript script;
    // Two states for three cars, so that the count has to come from the smaller side.
    std::vector<race::CarState> states(2);
    states[0].position = {10, 1, 8};
    states[1].position = {20, 2, 9};
    // The result refers to states, script and the world's visuals, as the pointer checks below
    // show, so all of them must outlive it.
    const auto dive = world.dive_world(states, script);
    // The smaller of the car and state counts.
    EXPECT_EQ(dive.count, 2u);
    EXPECT_EQ(world.dive_world(std::span<const race::CarState>(states).first(1), script).count, 1u);
    EXPECT_EQ(dive.script, &script);
    // The length is measured from the runway's course and not read from its lap_length field,
    // which is 0 for a course file in the rail race test below.
    EXPECT_EQ(dive.lap_length, course::course_length(world.scene->runway));
    for (std::size_t i = 0; i < 2; ++i) {
        const race::DiveDirector::Car car = dive.car(i);
        const race::CarVisual& visual = *world.cars[i];
        EXPECT_EQ(car.state, &states[i]) << i;
        const auto want = visual.body_matrix(states[i]);
        // Compares the matrix byte for byte, so the body has to come from the same calculation
        // with the same state.
        EXPECT_EQ(std::memcmp(&car.body, &want, sizeof want), 0) << i;
        // box holds two corners in one array: elements 0 to 2 are the lowest and 3 to 5 the
        // highest.
        EXPECT_EQ(car.box_min, (std::array<float, 3>{visual.box[0], visual.box[1], visual.box[2]})) << i;
        EXPECT_EQ(car.box_max, (std::array<float, 3>{visual.box[3], visual.box[4], visual.box[5]})) << i;
        // Equal data pointers show that the mounts are a view of the visual's own list and not a
        // copy.
        EXPECT_EQ(car.mounts.data(), visual.camera_mounts.data()) << i;
        EXPECT_EQ(car.mounts.size(), visual.camera_mounts.size()) << i;
    }
    // The two cars differ, so a mix-up of cars or corners shows.
    EXPECT_NE(dive.car(1).box_max, dive.car(0).box_max);
    EXPECT_LT(dive.car(1).box_min[1], dive.car(1).box_max[1]);
    // A car past the count has no state.
    EXPECT_EQ(dive.car(2).state, nullptr);
    // The ground is the road's height under the point from the given reference height.
    struct Probe {
        torv::render::Vec3 point;
        float reference;
    } probes[] = {{{16, 0, 8}, 1.0f}, {{16, 0, 8}, -1.0f}, {{24, 50, 8}, 5.0f}, {{1000, 0, 1000}, 1.0f}};
    // Without this the loop would also pass if every probe missed the road, as both sides would
    // agree on false.
    bool any_found = false;
    for (const auto& probe : probes) {
        // Both start at the same value, and they are compared only after a hit, so what a miss
        // leaves in them does not matter.
        float got = -7, want = -7;
        const bool found = dive.ground(probe.point, probe.reference, got);
        EXPECT_EQ(found, world.scene->runway.height_at(probe.point.x, probe.point.z, probe.reference, want));
        if (found) {
            EXPECT_EQ(got, want);
        }
        any_found = any_found || found;
    }
    EXPECT_TRUE(any_found);
    float far = 0;
    EXPECT_FALSE(dive.ground({1000, 0, 1000}, 1.0f, far));
    // Points half a millimetre apart count as the same point, so nothing can stand between them.
    EXPECT_FALSE(dive.blocked({0, 0, 0}, {0, 0, 0.0005f}));
    EXPECT_FALSE(dive.ahead);
}

TEST(RaceWorld, TheMusicCutDirectorFilmsTheRaceThroughItsWorld) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec, program_with_dive_tables());
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a", "a"}));
    race::DiveDirector director;
    ASSERT_TRUE(world.load_dive(director));
    director.reset(7, 0);
    race::ReplayScript script;
    std::vector<race::CarState> states(2);
    int filmed = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // Two cars driving along the road at 20 m/s, one a little behind the other.
        for (std::size_t i = 0; i < 2; ++i) {
            // About 20 m/s at 60 frames a second: 0.33 m a frame. Car 0 runs from x = 8 to 27.47
            // over 60 frames and then jumps back, and car 1 follows 3 m behind.
            const float x = 8.0f + 0.33f * static_cast<float>(frame % 60) - 3.0f * static_cast<float>(i);
            states[i].position = {x, 0.5f, 8};
            states[i].velocity = {20, 0, 0};
            states[i].forward = {1, 0, 0};
            states[i].side = {0, 0, -1};
        }
        race::ViewPose pose;
        // step may give no picture for a frame. The pose is then not examined, and the loop goes
        // on with the next frame.
        if (!director.step(world.dive_world(states, script), frame % 120 == 0, 2.0f, pose)) continue;
        ++filmed;
        ASSERT_TRUE(std::isfinite(pose.eye.x) && std::isfinite(pose.eye.y) && std::isfinite(pose.eye.z)) << frame;
        for (float v : pose.view.m) ASSERT_TRUE(std::isfinite(v)) << frame;
        EXPECT_LT(director.focus_car(), 2u);
    }
    // Makes sure that the checks inside the loop ran at least once.
    EXPECT_GT(filmed, 0);
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

// A course file's runway carries no lap length: the rail line and the rail cars take the
// measured lap, so a scripted rail race on a disc's ring course runs round it.
TEST(RaceWorld, ARailRaceOnARunwayWithoutALapLengthRunsOnTheMeasuredLap) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    spec.checkpoints = 16;
    spec.ring_radius = 40;
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a", "b"}));
    ASSERT_EQ(world.simulation, world.rail_simulation.get());
    ASSERT_NE(world.simulation, nullptr);
    // States the premise: the runway itself gives no lap length, so the values below can come only
    // from measuring.
    EXPECT_EQ(world.scene->runway.lap_length, 0.0f);
    // 16 gates 22.5 degrees apart on a 40 m ring: 15 arcs and the closing chord.
    const float arcs = 40.0f * 6.2831853f * 15.0f / 16.0f;
    // The closing piece is straight: 235.62 m of arcs and a chord of 15.61 m give 251.23 m. A
    // closing arc would give 251.33 m, and the tolerance of 0.01 tells the two apart.
    const float chord = 2.0f * 40.0f * std::sin(3.14159265f / 16.0f);
    EXPECT_NEAR(world.line().lap_length(), arcs + chord, 0.01f);
    EXPECT_TRUE(world.line().usable());
    // The simulation has its own access to a line, so it is checked apart from the world's.
    EXPECT_NEAR(world.rail_simulation->line().lap_length(), arcs + chord, 0.01f);
    std::vector<race::CarInput> inputs(2);
    // Inputs are worked out anew before each step, since following the line depends on where the
    // car is now. After 120 steps both cars must be moving at more than 5.
    for (int k = 0; k < 120; ++k) {
        for (std::size_t i = 0; i < 2; ++i)
            inputs[i] = race::follow_line(world.line(), world.simulation->cars()[i], 0.0f, 1.0f);
        world.step(inputs, false, false, 0);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(world.simulation->cars()[i].speed, 5.0f);
    }
}

// A wall of two triangles in the plane z = `z`, 10 m wide and 10 m high round (0, 0).
torv::scene::Mesh wall_at(float z) {
    const std::array<std::array<float, 3>, 6> corners{{{-5, -5, z}, {5, -5, z}, {5, 5, z},
                                                       {-5, -5, z}, {5, 5, z}, {-5, 5, z}}};
    torv::scene::Mesh m;
    for (const auto& c : corners) {
        torv::scene::Vertex v;
        v.position = c;
        // The index is taken before the vertex is added, so it equals that vertex's place. The
        // triangles share no vertices: six corners give indices 0 to 5.
        m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
        m.vertices.push_back(v);
    }
    torv::scene::Primitive p;
    // The primitive has to span all the indices, and the count is known only once the loop has
    // filled them.
    p.index_count = static_cast<std::uint32_t>(m.indices.size());
    m.primitives.push_back(p);
    return m;
}

// The music-cut world asks the course's occluder: a wall hides what lies behind it, and a
// camera eye behind the wall is pulled in front of it.
TEST(RaceWorld, TheMusicCutWorldSeesTheCoursesWallsAndAnEyeBehindOneIsPulledIn) {
    RaceDiscSpec spec;
    spec.cars = {{"a", "A", "m1"}};
    DiscApp disc(spec);
    RaceWorld world(kelv::world_sources(disc.app), setup_of({"a"}));
    ASSERT_NE(world.scene, nullptr);
    world.scene->occluder.add({wall_at(5)});
    // The wall joins an occluder that belongs to a finished world, so it is built again before the
    // first query.
    world.scene->occluder.build();
    race::ReplayScript script;
    std::vector<race::CarState> states(1);
    const auto dive = world.dive_world(states, script);
    // blocked is a callable that may be empty, and calling an empty std::function would throw.
    ASSERT_TRUE(dive.blocked);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        torv::render::Vec3 a, b;
        bool blocked;
    } cases[] = {
        {{0, 1, 0}, {0, 1, 10}, true},          // through the wall
        {{0, 1, 10}, {0, 1, 0}, true},          // either way
        {{0, 1, 0}, {0, 1, 4}, false},          // short of it
        {{0, 1, 0}, {16, 1, 10}, false},        // past its edge
        {{0, 1, 5}, {0, 1, 5.0005f}, false},    // the same point
        {{0, 1e6f, 0}, {0, 1e6f, 10}, false},   // far outside the course
        {{0, 1, 0}, {0, nan, 10}, false},       // not a number
    };
    for (const Case& c : cases)
        EXPECT_EQ(dive.blocked(c.a, c.b), c.blocked) << c.a.x << " " << c.a.y << " " << c.a.z << " to " << c.b.z;

    race::DiveDirector director;
    const torv::render::Vec3 target{0, 1, 0};
    // The eye is asked for at z = 10, behind the wall at z = 5, while the target is at z = 0. The
    // result must lie on the target's side, from 2 up to but not including 5.
    const torv::render::Vec3 moved = director.clear_eye(dive, target, {0, 1, 10});
    EXPECT_LT(moved.z, 5.0f) << "in front of the wall";
    EXPECT_GE(moved.z, 2.0f) << "at least 2 m from the target";
    EXPECT_FALSE(dive.blocked(target, moved));
    const torv::render::Vec3 kept = director.clear_eye(dive, target, {0, 1, 4});
    // Exact equality: an eye with a free line to its target is returned unchanged, not
    // recalculated.
    EXPECT_EQ(kept.z, 4.0f) << "a clear eye stays";
}

} // namespace
} // namespace kelv
