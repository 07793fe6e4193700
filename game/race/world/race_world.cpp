/*
 * Builds everything a race needs from the disc, the database and the GPU, and takes it down in a
 * fixed order. construct runs the steps: it reads the course, plans one job per distinct car look,
 * builds the car models on worker threads while the scene loads, then uploads them and starts the
 * rail line on another thread before simulation, sound and effects. The steps share a Build that
 * dies with construct; what outlives it sits in RaceWorld and its Impl. Cars refer to shared
 * visuals by raw pointer, so Impl owns those and frees them last.
 */
#include "game/race/world/race_world.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/car/car_file.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/scenery/course_env.h"
#include "game/race/visuals/mod_car_body.h"
#include "game/sound/app_sound.h"
#include "game/sound/stream_player.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <variant>

namespace kelv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using torv::LogLevel;

constexpr const char* kLanguages[] = {"american", "british", "japanese", "french", "german", "italian", "spanish"};
constexpr std::uint32_t kWingTable = 0x1E;
constexpr float kPi = 3.14159265358979f;

bool is_car4(std::span<const std::uint8_t> model) {
    return model.size() >= car::kCarHeaderBytes && torv::has_magic(model, "CAR4");
}

std::optional<Bytes> read_component(const torv::Vfs& vfs, const std::string& folder, const std::string& name,
                                    const std::string& suffix = {}) {
    // The check takes name and suffix together and leaves out the folder, which is a constant of
    // the caller. A refused name gives the same nullopt as a file that is not found.
    if (!is_path_component(name + suffix)) return std::nullopt;
    return vfs.read(folder + name + suffix);
}

// One car visual to build.
struct CarJob {
    std::string key;
    std::string label;
    std::optional<Bytes> model;
    std::optional<Bytes> pattern;
    std::optional<Bytes> wing;
    race::CarSpec spec;
    race::CarVisual::Options options;
    bool car4 = false;
    // Set once launched, since the windows of successive start_car_jobs calls overlap.
    bool started = false;
    // Declared last, so it is destroyed first: the future of a running task waits for its thread,
    // which still reads the members above.
    std::future<std::unique_ptr<race::CarVisual>> result;
};

// The long name of a car from the language tables, empty when none matches.
std::string long_name(db::SpecDb& db, const db::CarEntry& car) {
    // A row with the car's id is believed only if its short name, the string indexed at 0, equals
    // the car's. The long name's index is at 8, so a usable row has at least 12 bytes.
    for (const char* language : kLanguages) {
        const std::string table_name = std::string("CAR_NAME_") + language;
        db::Table* table = db.table(table_name);
        db::Strings* strings = db.strings(table_name + "_StrDB");
        if (!table || !strings) continue;
        const auto row = table->row(car.id);
        if (row.size() < 12) continue;
        const torv::ByteView view(row);
        if (strings->text(view.u32(0)) != car.name) continue;
        return strings->text(view.u32(8));
    }
    return {};
}

std::string wing_of(db::SpecDb& db, const WorldEntry& entry) {
    if (!entry.wing.empty() || !entry.has_equipment) return entry.wing;
    const auto part = static_cast<std::uint64_t>(entry.equipment.part(sim::place::wing));
    // The part's upper half names its table and the lower half the entry in it: 0x1E00000005 is
    // entry 5 of the wing table, while another upper half means no wing.
    if ((part >> 32) != kWingTable) return {};
    db::Labels* labels = db.labels("WING");
    if (!labels) return {};
    const std::string* label = labels->label(static_cast<std::uint32_t>(part));
    return label ? *label : std::string();
}

} // namespace

// Only ASCII letters, digits, underscore, hyphen and dot pass, so a name can hold no separator and
// no drive colon. The names "." and ".." are refused as a whole, while "a..b" passes.
bool is_path_component(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// The colour is written unsigned: model abc in colour -1, without wing, lamps or body, gives
// abc#4294967295##0. Whatever changes how a car is built must be part of the key, or two different
// cars would share one visual.
std::string visual_key(const std::string& model, std::int32_t colour, const std::string& wing, bool lit,
                       const race::CarBody* body) {
    std::string key = model + "#" + std::to_string(static_cast<std::uint32_t>(colour)) + "#" + wing + "#" +
                      (lit ? "1" : "0");
    if (body) key += "#" + body->key();
    return key;
}

race::CarVisual::Shadow car_shadow(const race::CourseScene::ShadowSetting& setting, float scale, bool lamps_lit) {
    race::CarVisual::Shadow shadow;
    shadow.on = true;
    for (int i = 0; i < 3; ++i) shadow.colour[i] = std::clamp(setting.colour[i], 0.0f, 1.0f);
    shadow.strength = setting.fourth;
    // Scales below 1 leave the size as it is; a scale of 2 halves it.
    shadow.length = setting.size / std::max(scale, 1.0f);
    shadow.lamp = lamps_lit ? setting.lamp : 0.0f;
    const float a = -setting.sun_degrees[0] * kPi / 180.0f;
    const float b = -setting.sun_degrees[1] * kPi / 180.0f;
    // The first angle shortens the shift, the second turns it. Angles of 60 and 90 degrees with
    // length 2 give f = 2 x 0.5 = 1 and b = -90 degrees, so the direction is (-1, 0, 0).
    const float f = setting.length * std::cos(a);
    shadow.direction = {std::sin(b) * f, 0.0f, std::cos(b) * f};
    return shadow;
}

// How many jobs may be under way, counted from the one being waited for: 8 threads give 2 + 1 = 3,
// 16 give the most, 4. An unknown count of 0 falls under the small case and gives 2.
std::size_t car_job_window(unsigned hardware_threads) {
    const unsigned w = hardware_threads < 4 ? 1u : std::min(hardware_threads / 4u, 3u);
    return w + 1;
}

// Takes the models off from the last to the first, because a vector that destroys its elements
// itself promises no order.
RaceWorld::Impl::MovingDriver::Figure::~Figure() {
    while (!models.empty()) models.pop_back();
}

// Everything that refers to a car's visual goes before the visuals. The explicit order stands in
// for the reverse order of declaration, which would otherwise decide.
RaceWorld::Impl::~Impl() {
    const auto note = [this](const char* what) {
        if (trace) trace(what);
    };
    note("license scene");
    license_scene.reset();
    note("pit scene records");
    pit_cars.clear();
    pit_car_sizes.clear();
    note("pit scene");
    pit_scene.reset();
    note("motions");
    motions.clear();
    note("moving drivers");
    // Each figure points at the driver models of its visual, so it must go while visuals is still
    // filled.
    moving_drivers.clear();
    note("effects");
    road_reflection = {};
    tyre_smoke = {};
    lit_car_lamp_glows = {};
    car_lamp_glows = {};
    billboards = {};
    lamp_glows = {};
    sun_disc = {};
    sun_glare = {};
    note("views");
    views[1].view.reset();
    views[0].view.reset();
    note("race sound");
    sound.reset();
    note("visuals");
    visuals.clear();
}

RaceWorld::RaceWorld(const Sources& sources_, const WorldSetup& setup_) : RaceWorld(sources_, setup_, WorldHooks{}) {}

RaceWorld::RaceWorld(const Sources& sources_, const WorldSetup& setup_, WorldHooks hooks)
    : sources(sources_), setup(setup_), player_choices(1), impl(std::make_unique<Impl>()), hooks_(std::move(hooks)) {
    // Set before construct runs: if that throws, ~RaceWorld is skipped, but ~Impl still runs and
    // reports through this hook.
    impl->trace = hooks_.trace;
    construct();
}

RaceWorld::~RaceWorld() {
    const auto note = [this](const char* what) {
        if (hooks_.trace) hooks_.trace(what);
    };
    // Impl goes first, while the scene and the field that its parts were built from still exist.
    impl.reset();
    note("replay effects");
    note("commands, choices, opacities and overrides");
    bvex_commands.clear();
    player_choices.clear();
    car_opacities.clear();
    entry_overrides.clear();
    note("gadget bodies");
    note("starts");
    rolling_speeds.clear();
    finished_cars.clear();
    note("pit log and program");
    pit_log.clear();
    program.reset();
    fitted_tires = nullptr;
    pit_offers.clear();
    note("field");
    pit_stops.reset();
    field.reset();
    session_entries.clear();
    note("session");
    session.reset();
    note("rail simulation");
    simulation = nullptr;
    rail_simulation.reset();
    note("rail line task");
    // Assigning an empty future waits for a task that is still running. The task reads the scene's
    // runway, so this must come before scene.reset below.
    rail_line_task = {};
    note("rail line");
    rail_line.reset();
    note("names");
    car_long_names.clear();
    car_names.clear();
    cars.clear();
    note("course scene");
    scene.reset();
    note("setup");
}

// What the construction's steps share. The bytes the car jobs read are declared before the
// jobs, so a throw waits for every job before it frees what they read.
struct RaceWorld::Build {
    Bytes course;
    race::CourseEnv env;
    std::shared_ptr<const Bytes> brake;
    // By path, with nullopt for a file that was not there, so a missing one is looked for once.
    std::map<std::string, std::optional<Bytes>> figure_files;
    // Held by pointer: finish_cars frees a job on its own while the indexes in job_of_key stay
    // valid.
    std::vector<std::unique_ptr<CarJob>> jobs;
    std::map<std::string, std::size_t> job_of_key;
    std::vector<std::pair<db::CarEntry, std::string>> car_keys;
    std::size_t window = 1;
    std::shared_ptr<const torv::texture_pack::Pack> pack;
};

// The order matters: plan_cars needs lamps_lit from read_course, finish_cars and start_rail_line
// need the scene, and the first jobs start before open_scene so that both run at once. If a step
// throws, leaving this function destroys build, which waits for the running jobs.
void RaceWorld::construct() {
    Build build;
    if (sources.texture_pack) build.pack = sources.texture_pack();
    impl->texture_pack = build.pack;
    read_course(build);
    plan_cars(build);
    // hardware_concurrency may answer 0 when it does not know; car_job_window accepts that.
    const unsigned threads = hooks_.hardware_threads ? hooks_.hardware_threads : std::thread::hardware_concurrency();
    build.window = car_job_window(threads);
    start_car_jobs(build, 0);
    open_scene(build);
    finish_cars(build);
    start_rail_line();
    build_simulation();
    open_license_scene();
    open_race_sound();
    open_views_and_effects(build.pack.get());
}

// The course file and its environment.
void RaceWorld::read_course(Build& build) {
    std::optional<Bytes> course;
    if (sources.vfs) course = read_component(*sources.vfs, "crs/", setup.course);
    if (!course || !course::CourseFile::looks_like_course(*course))
        throw torv::FormatError("There is no course file crs/" + setup.course + ".");
    if (setup.entries.empty()) throw torv::FormatError("A race needs a car.");
    const course::CourseFile file = course::CourseFile::parse(*course);
    const auto env_bytes = file.section(*course, course::kSectionEnvironment);
    build.env = race::read_course_env(env_bytes);
    lamps_lit = build.env.lamps_lit;
    build.course = std::move(*course);
}

// One job a distinct visual (model, paint, wing, lamps, body), with the pit scene's sizes of
// every entry.
void RaceWorld::plan_cars(Build& build) {
    torv::Vfs* vfs = sources.vfs;
    db::SpecDb* db = sources.db;
    const race::CourseEnv& env = build.env;
    std::vector<db::CarEntry> listed;
    if (db) listed = db->cars();
    std::map<std::string, db::CarEntry> by_label;
    for (auto& car : listed) by_label[car.label] = car; // the last wins

    for (std::size_t index = 0; index < setup.entries.size(); ++index) {
        const WorldEntry& entry = setup.entries[index];
        const auto found = by_label.find(entry.car);
        if (!db || found == by_label.end())
            throw torv::FormatError("The car database has no car " + entry.car + ".");
        const db::CarEntry& car = found->second;
        const race::CarSpec spec = race::read_car_spec(*db, car.label);
        const std::string wing = wing_of(*db, entry);
        // The pace car is built lit even on a course without lamps, and the flag is part of the
        // key.
        const bool lit = lamps_lit || car.label == kPaceCar;
        const auto body = race::mod_car_body(*db, car.label, false, lamps_lit ? 2 : 0, entry.colour);
        const std::string key = visual_key(car.model, entry.colour, wing, lit, body.get());

        CarJob* job = nullptr;
        // A look already planned is reused. The job's driver figure then stays the one chosen with
        // the index of the first entry that had the look.
        if (auto known = build.job_of_key.find(key); known != build.job_of_key.end()) {
            job = build.jobs[known->second].get();
        } else {
            auto made = std::make_unique<CarJob>();
            job = made.get();
            job->key = key;
            job->label = car.label;
            job->spec = spec;
            job->model = read_component(*vfs, "car/lod/", car.model);
            job->pattern = read_component(*vfs, "car/lod/", car.model, ".pat");
            // CAR4 is ruled out first; the other accepted format is asked for only then. A model
            // that is missing, or is neither, ends the construction of the race.
            const bool vx3 = job->model && !is_car4(*job->model) && race::CarVisual::is_vx3_car(*job->model);
            job->car4 = job->model && is_car4(*job->model);
            if (!job->car4 && !vx3)
                throw torv::FormatError("This car has no race model on the disc (" + car.model + ").");
            auto& options = job->options;
            const auto paints = race::car_paints(*db, car.label);
            const auto colour = static_cast<std::uint32_t>(entry.colour);
            // The unsigned value keeps the remainder in range for a negative colour: with 5
            // paints, 7 picks index 2 and -1, as 4294967295, picks index 0. Without a paint list
            // the colour itself is passed on.
            options.paint = paints.empty() ? entry.colour : paints[colour % paints.size()];
            options.timezone = lit ? 1 : 0;
            if (job->car4) {
                options.env_base = env.lamp_level;
                options.env_falloff = env.lamp_gain;
                options.body = body;
            }
            if (!wing.empty()) {
                job->wing = read_component(*vfs, "wing/lod/", wing);
                if (job->wing) options.wing = *job->wing;
            }
            options.with_driver = setup.driver_figures;
            options.texture_pack = build.pack;
            if (vx3) {
                if (!build.brake)
                    if (auto bytes = vfs->read("race/brake.bin")) build.brake = std::make_shared<const Bytes>(std::move(*bytes));
                if (build.brake) options.brake_parts = *build.brake;
            }
            if (setup.driver_figures && job->car4) {
                // The figure is an extra: a standard exception in here is logged and the car is
                // built without it.
                try {
                    if (car::CarFile::parse(*job->model).driver == 0) {
                        const auto cockpit = race::read_cockpit_bytes(*job->model);
                        const std::string name = race::character_driver_file(cockpit.kind, cockpit.two_seats, index);
                        if (!name.empty()) {
                            auto cached = build.figure_files.find(name);
                            if (cached == build.figure_files.end())
                                cached = build.figure_files
                                             .emplace(name, vfs->read(name))
                                             .first;
                            if (cached->second) options.driver = *cached->second;
                        }
                    }
                } catch (const std::exception& e) {
                    torv::log_message(LogLevel::Info, "Drive: %s drives without its character driver (%s)",
                                      car.label.c_str(), e.what());
                }
            }
            build.job_of_key.emplace(key, build.jobs.size());
            build.jobs.push_back(std::move(made));
        }

        // Three sources, each overriding the one before: these defaults, the database's box, then
        // the car file. Every entry gets its sizes, also one that reuses a job.
        race::PitScene::CarSizes sizes;
        sizes.sizes = {2.2f, 2.2f, 1.75f};
        sizes.wheels = {spec.front_tyre_width, spec.rear_tyre_width, spec.front_tyre_radius, spec.rear_tyre_radius};
        if (const race::CarBox box = race::car_box(*db, car.label); box.found) {
            sizes.sizes[2] = box.figures[1];
            sizes.sizes[0] = box.figures[2];
            sizes.sizes[1] = box.figures[3];
        }
        if (job->car4) {
            // Read into a copy, so that a file that fails halfway leaves the database's sizes
            // whole.
            race::PitScene::CarSizes read = sizes;
            try {
                race::PitScene::read_car_file(*job->model, read);
                sizes = read;
            } catch (const std::exception& e) {
                torv::log_message(LogLevel::Info, "Drive: the pit scene takes %s's sizes from the database (%s)",
                                  car.label.c_str(), e.what());
            }
        }
        impl->pit_car_sizes.push_back(sizes);
        build.car_keys.emplace_back(car, key);
    }
}

// The jobs of the window from `first` that have a model and have not started, each on a
// thread of its own (deferred to the constructing thread when none can start).
void RaceWorld::start_car_jobs(Build& build, std::size_t first) {
    torv::render::GpuContext* gpu = sources.gpu;
    // With a window of 3, the first call starts jobs 0 to 2; the call for job 1 finds 1 and 2
    // started and adds 3. Freed jobs lie before first, because finish_cars takes them in the order
    // they were planned, so no empty pointer is followed.
    for (std::size_t i = first; i < build.jobs.size() && i < first + build.window; ++i) {
        CarJob& job = *build.jobs[i];
        if (!job.model || job.started) continue;
        job.started = true;
        // The task refers to the job instead of copying it, so the job must stay in place until
        // its result is taken.
        auto run = [this, gpu, &job] {
            if (hooks_.build) return hooks_.build(gpu, *job.model, job.pattern ? std::span<const std::uint8_t>(*job.pattern)
                                                                               : std::span<const std::uint8_t>{},
                                                  job.spec, job.options, job.label);
            return race::CarVisual::make_unuploaded(
                gpu, *job.model, job.pattern ? std::span<const std::uint8_t>(*job.pattern) : std::span<const std::uint8_t>{},
                job.spec, job.options, job.label);
        };
        if (hooks_.trace) hooks_.trace("job " + std::to_string(i));
        try {
            // The hook throws what std::async throws when no thread can start, so both cases end
            // in the deferred task below, which runs inside get in finish_cars.
            if (hooks_.no_threads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            job.result = std::async(std::launch::async, run);
        } catch (const std::system_error&) {
            job.result = std::async(std::launch::deferred, run);
        }
    }
}

// The course scene and its glow filter, while the car jobs run.
void RaceWorld::open_scene(Build& build) {
    if (hooks_.trace) hooks_.trace("course scene");
    scene = std::make_unique<race::CourseScene>(sources.gpu, build.course, setup.course, setup.place_index,
                                                build.pack.get());
    glow_filter = race::GlowFilter::from_env(scene->section(course::kSectionEnvironment));
    if (glow_filter.on)
        torv::log_message(LogLevel::Info,
                          "Course: glow filter a %.2f, radius %.4f of the diagonal, %d x %d points, sum %.3f, gain %.3f",
                          glow_filter.a, glow_filter.radius, glow_filter.points, glow_filter.points, glow_filter.sum,
                          glow_filter.gain);
    // Fewer than three checkpoints do not make a lap, so the place is refused before the rail line
    // and the simulation are built on it.
    if (scene->runway.checkpoints.size() < 3) throw torv::FormatError("This place has no lap to drive.");
}

// Each entry's visual taken from its job and uploaded, its motion, its drivers and its names.
void RaceWorld::finish_cars(Build& build) {
    db::SpecDb* db = sources.db;
    const race::CourseEnv& env = build.env;
    for (std::size_t index = 0; index < build.car_keys.size(); ++index) {
        const auto& [car, key] = build.car_keys[index];
        auto& slot = impl->visuals[key];
        if (!slot) {
            const std::size_t j = build.job_of_key.at(key);
            // Moves the window on before waiting, so that the threads build the next cars while
            // this one is taken.
            start_car_jobs(build, j);
            CarJob& job = *build.jobs[j];
            // get also rethrows what the build threw, which ends the construction.
            std::unique_ptr<race::CarVisual> visual = job.result.get();
            // The workers leave the model off the GPU; the upload is done here, on the
            // constructing thread.
            visual->upload();
            build.jobs[j].reset();
            if (env.lamp_strengths) {
                const auto& s = *env.lamp_strengths;
                visual->set_lamp_strengths(s[0], s[1], s[2]);
            }
            if (env.lamp_type_factor) visual->set_lamp_type_factor(*env.lamp_type_factor);
            if (env.brake_glow) visual->brake_glow_factor = visual->glow_scale = *env.brake_glow;
            if (scene->shadow) visual->set_shadow(car_shadow(*scene->shadow, scene->scale, lamps_lit));
            slot = std::move(visual);
        }
        race::CarVisual* visual = slot.get();
        // The same pointer appears once per entry that shares the look, while each entry gets a
        // motion of its own.
        cars.push_back(visual);
        impl->motions.push_back(visual->make_motion());
        if (setup.driver_figures && visual->driver_models && !visual->cockpits.empty())
            for (std::size_t seat = 0; seat < visual->cockpits.size(); ++seat) {
                Impl::MovingDriver driver;
                driver.car = index;
                driver.visual = visual;
                driver.cockpit = visual->cockpits[seat];
                driver.state.reset(driver.cockpit, {}, 0);
                driver.second_seat = seat == 1;
                driver.figure = std::make_unique<Impl::MovingDriver::Figure>();
                driver.figure->set = visual->driver_models.get();
                driver.figure->data = visual->driver_models->skeleton();
                impl->moving_drivers.push_back(std::move(driver));
            }
        const std::string short_name = car.name.empty() ? car.label : car.name;
        car_names.push_back(short_name);
        // The long name falls back to the short one and the short one to the label, so both lists
        // keep one element per entry.
        std::string long_text = long_name(*db, car);
        car_long_names.push_back(long_text.empty() ? short_name : long_text);
    }
}

// The course's gadget bodies, and the rail line built on a thread of its own.
void RaceWorld::start_rail_line() {
    gadget_bodies.reset(scene->gadgets, scene->runway);
    scene->gadget_bodies = &gadget_bodies;

    if (hooks_.trace) hooks_.trace("rail line start");
    // Here a thread that cannot start is not replaced by a deferred task: the system_error leaves
    // the constructor.
    if (hooks_.no_threads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // The lap measured here: the task reads nothing the rest of the build writes.
    rail_line_task = std::async(std::launch::async, [road = &scene->runway, lap = course::course_length(scene->runway),
                                                     hold = hooks_.in_rail_task] {
        if (hold) hold();
        return race::RailLine(*road, lap);
    });
}

// The race sound with every car's engine, the course's sounds and the music, when the
// machine has sound.
void RaceWorld::open_race_sound() {
    torv::Vfs* vfs = sources.vfs;
    audio::AppSound* app_sound = sources.sound ? sources.sound() : nullptr;
    if (!app_sound || !sources.audio || !vfs) return;
    if (hooks_.trace) hooks_.trace("race sound");
    audio::StreamPlayer music = audio::stream_player(*sources.audio, *vfs, app_sound->shared_stream_voices(),
                                                     app_sound->stream_flag(), false);
    std::shared_ptr<const torv::CoreImage> image;
    if (Disc* disc = sources.disc) try {
            // A failed read leaves image null; from_program then gets an empty span and the race
            // still has sound.
            image = disc->program_image();
        } catch (const std::exception& e) {
            torv::log_message(LogLevel::Warn, "Drive: the race sound's tables are its own (%s)", e.what());
        }
    audio::RaceSoundTables tables = audio::RaceSoundTables::from_program(
        image ? std::span<const std::uint8_t>(image->memory) : std::span<const std::uint8_t>{});
    // The shared handles keep the driver and the library to the race's end, also when the
    // application's sound is replaced meanwhile.
    impl->sound = std::make_unique<audio::RaceSound>(*vfs, *sources.audio, app_sound->shared_driver(),
                                                     app_sound->shared_library(), std::move(tables), music);
    music = {};
    for (const WorldEntry& entry : setup.entries)
        if (!impl->sound->add_car(*sources.db, entry.car, entry.has_equipment ? &entry.equipment : nullptr))
            torv::log_message(LogLevel::Warn, "Drive: no engine sound for %s", entry.car.c_str());
    // The sound gets its own copy of the runway, so it does not depend on the scene's lifetime for
    // it.
    impl->sound->set_course(scene->section(35), std::make_shared<const course::Runway>(scene->runway));
    impl->sound->set_options(audio::race_sound_options(setup.sound_options));
    impl->sound->share_playlist(setup.playlist);
    if (setup.own_music) {
        impl->sound->set_your_music(sources.music, setup.remember_song);
        std::vector<int> tracks;
        // Positions in the playlist, not titles: entries that are on, off, on give 0 and 2.
        if (setup.playlist)
            for (std::size_t i = 0; i < setup.playlist->entries.size(); ++i)
                if (setup.playlist->entries[i].enabled) tracks.push_back(static_cast<int>(i));
        std::string listed_tracks;
        for (int track : tracks) listed_tracks += " " + std::to_string(track);
        if (hooks_.trace) hooks_.trace("measure disc music" + listed_tracks);
        if (sources.measure_disc_music) sources.measure_disc_music(tracks);
    }
}

// The views and the course's effects: sun, lamps, billboards, car lamp glows, the road's
// reflection and the tyre smoke.
void RaceWorld::open_views_and_effects(const torv::texture_pack::Pack* pack) {
    torv::render::GpuContext* gpu = sources.gpu;
    db::SpecDb* db = sources.db;
    const auto section = [this](int n) { return scene->section(n); };
    if (gpu) {
        impl->views[0].view = std::make_unique<torv::render::View3D>(*gpu);
        if (setup.players >= 2) impl->views[1].view = std::make_unique<torv::render::View3D>(*gpu);
    }

    const auto env_section = section(course::kSectionEnvironment);
    impl->sun_glare.load(*sources.vfs, nullptr, gpu, env_section, pack);
    // Uses the parameters that sun_glare has just loaded, so it must come second.
    impl->sun_disc.load(gpu, impl->sun_glare.params);
    replay_effects.setup(scene->sun);
    impl->lamp_glows.load(nullptr, gpu, section(29), env_section, section(2), section(37));
    impl->billboards.load(gpu, section(30), setup.course, pack);
    impl->car_lamp_glows.load(nullptr, gpu, env_section, section(37));
    // The lit look, for a race that wants car lamps whatever the course says: a pace car's.
    const bool pace_car = std::any_of(setup.entries.begin(), setup.entries.end(),
                                      [](const auto& entry) { return entry.car == kPaceCar; });
    // Needed only where the course itself is unlit: on a lit one car_lamp_glows already has the
    // look. A section too short to hold the lamp fields is left alone.
    if (!lamps_lit && pace_car && env_section.size() >= race::kEnvLampsBytes) {
        if (hooks_.trace) hooks_.trace("lit car lamp glows");
        const Bytes lit = race::lit_env(env_section);
        impl->lit_car_lamp_glows.load(nullptr, gpu, lit, section(37));
    }
    if (setup.reflections && !scene->reflection_data.empty())
        impl->road_reflection.load(gpu, *sources.vfs, scene->reflection_data, env_section, !db || !db->forelap(),
                                   pack);
    if (setup.tyre_smoke) impl->tyre_smoke.load(gpu, env_section, section(26), pack);
    torv::log_message(LogLevel::Info, "Drive: %zu lamps, %zu billboards, sun %s", impl->lamp_glows.count(),
                      impl->billboards.count(), impl->sun_glare.loaded() ? "on" : "off");
}

// False covers no disc, an image that fails to read and no image at all, so the caller need not
// catch the failed read.
bool RaceWorld::load_dive(race::DiveDirector& director) const {
    Disc* disc = sources.disc;
    if (!disc) return false;
    std::shared_ptr<const torv::CoreImage> image;
    try {
        image = disc->program_image();
    } catch (const std::exception&) {
        return false;
    }
    if (!image) return false;
    return director.load(image->memory, image->load);
}

// The result keeps this, the script's address and a view of the caller's states, not copies, so
// all three must outlive the returned world.
race::DiveDirector::World RaceWorld::dive_world(std::span<const race::CarState> states,
                                                const race::ReplayScript& script) const {
    race::DiveDirector::World world;
    // The shorter list counts, so a state without a car, or a car without a state, is left out.
    world.count = std::min(cars.size(), states.size());
    world.car = [this, states](std::size_t i) {
        race::DiveDirector::Car car;
        if (i >= cars.size() || i >= states.size()) return car;
        const race::CarVisual& visual = *cars[i];
        car.state = &states[i];
        car.body = visual.body_matrix(states[i]);
        car.box_min = {visual.box[0], visual.box[1], visual.box[2]};
        car.box_max = {visual.box[3], visual.box[4], visual.box[5]};
        car.mounts = visual.camera_mounts;
        return car;
    };
    world.script = &script;
    // Without a scene the lap is 0, no ground is found and nothing blocks.
    world.lap_length = scene ? course::course_length(scene->runway) : 0.0f;
    world.ground = [this](torv::render::Vec3 point, float reference, float& height) {
        return scene && scene->runway.height_at(point.x, point.z, reference, height);
    };
    world.blocked = [this](torv::render::Vec3 a, torv::render::Vec3 b) {
        return scene && scene->occluder.blocked_between({a.x, a.y, a.z}, {b.x, b.y, b.z});
    };
    return world;
}

std::map<std::string, audio::SoundOption> sound_options_of(const menu::OptionMap& options) {
    std::map<std::string, audio::SoundOption> out;
    for (const auto& [name, value] : options) {
        // Whole numbers widen to 64 bits and floats to double; what is left must be a string, as
        // std::get throws for another type.
        if (const auto* n = std::get_if<std::int32_t>(&value)) out.emplace(name, static_cast<std::int64_t>(*n));
        else if (const auto* f = std::get_if<float>(&value)) out.emplace(name, static_cast<double>(*f));
        else out.emplace(name, std::get<std::string>(value));
    }
    return out;
}

} // namespace kelv
