#pragma once

// One built race: the course scene, every car's visual, the simulation (the session, or the
// rail simulation when none can be set up), the computer drivers, the scenes, the course's
// effects and the race sound. The race and photo screens each build one from a WorldSetup
// and own it for the race's life.
//
// Construction reads the course file "crs/<course>" and each car's model "car/lod/<model>"
// (with "<model>.pat", "wing/lod/<wing>", "race/brake.bin" and driver figure files when
// present); a course code, model, wing or figure name that is not one path component of
// letters, digits, "_", "-" and "." (not "." or "..") counts as a missing file. It throws
// torv::FormatError:
//   "There is no course file crs/<course>."
//   "A race needs a car."
//   "The car database has no car <car>."
//   "This car has no race model on the disc (<model>)."
//   "This place has no lap to drive."
// a std::system_error when the rail line's thread cannot start, and the readers' and car
// builds' errors unchanged; a throw leaves nothing behind and first waits for the car jobs
// it started.
// What it drops and goes on without is logged: INFO "Drive: <car> drives without its character
// driver (<error>)", INFO "Drive: the pit scene takes <car>'s sizes from the database (<error>)"
// and WARN "Drive: the race sound's tables are its own (<error>)" for a program image that
// does not read.
//
// Threads: car visuals build on worker threads (a window of w + 1 jobs per call, w from 1 to
// 3 by the hardware thread count; a job whose thread cannot start runs deferred on the
// constructing thread) while the course scene parses; uploads stay on the constructing
// thread. The rail line builds on a thread of its own until it is taken or the world goes.
// Everything else runs on the thread that built the world; there are no locks.
// The texture pack in use (Sources::texture_pack, asked once per build) replaces the textures
// of the cars and their drivers, the course's sections and its effects, the pit crew and the
// licence staff; without one the disc's are drawn.

#include "engine/gs/texture_pack.h"
#include "engine/race/course_lights.h"
#include "engine/render/view3d.h"
#include "game/driver/driver_state.h"
#include "game/net/remote_car.h"
#include "game/race/visuals/car_visual.h"
#include "game/race/scenery/course_scene.h"
#include "game/race/flow/dive_director.h"
#include "game/race/scenery/gadget_bodies.h"
#include "game/race/scenery/glow_filter.h"
#include "game/race/scenery/license_scene.h"
#include "game/race/scenery/pit_scene.h"
#include "game/race/flow/rail_line.h"
#include "game/race/flow/replay_effects.h"
#include "game/race/scenery/road_reflection.h"
#include "game/race/flow/replay_view.h"
#include "game/race/visuals/view_pose.h"
#include "game/race/visuals/car_light.h"
#include "engine/race/scenery_fade.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/start_planner.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/pit_stops.h"
#include "game/sim/record/equipment.h"
#include "game/program/program.h"
#include "game/session/game_settings.h"
#include "game/sim/session.h"
#include "game/sound/race_sound.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torv {
class AudioEngine;
class Ui;
class Vfs;
} // namespace torv

namespace kelv {

class Disc;
namespace audio {
class AppSound;
class YourMusic;
} // namespace audio
namespace db {
class SpecDb;
}
namespace replay {
struct RecorderState;
}

// The pace car's database label.
inline constexpr const char* kPaceCar = "r34_gtr_v_vxcolor_pc_01";

struct WorldEntry {
    struct Choice {
        std::uint8_t first = 1;
        std::int32_t value = -1; // the pedal style; -1 takes it from `first`
        std::array<std::uint8_t, 4> bytes{1, 1, 0, 0};
    };
    struct Condition {
        std::array<std::int32_t, 4> first{};
        std::array<std::int32_t, 4> second{};
        std::uint8_t flag = 0;
    };

    std::string car;
    std::int32_t colour = 0;
    std::int32_t grid_slot = -1; // -1: the entry's own index
    Choice choice;
    float start_speed = 0; // m/s; 0 for a standing start
    sim::Equipment equipment;
    bool has_equipment = false;
    Condition condition;
    std::string wing; // replaces the fitted parts' wing; empty for none
    std::uint32_t start_kind = 0;
    float start_place = std::numeric_limits<float>::quiet_NaN();
    bool outside_control = false;
};

struct WorldSetup {
    std::string course;
    std::vector<WorldEntry> entries;
    bool tyre_smoke = true;
    bool reflections = true;
    bool driver_figures = true;
    // The cars follow the road's line even where the car physics could run.
    bool rail = false;
    bool any_release = false;
    sim::ai::Pace pace;
    bool raw_grip_class = false;
    std::vector<std::uint8_t> event;
    race::Conductor conductor = 0;
    std::int32_t place_index = 0;
    // The race's pit rule (its two rule values), which replaces the session's own at each build.
    sim::forelap::PitRule pit_rule;
    bool skip_settle = false;
    std::int32_t lan_wear = -1;
    std::int32_t lan_boost = 0;
    // 0: no lap count. laps_of gives it from a setup's signed laps (a negative count is none).
    std::uint32_t laps = 1;
    static std::uint32_t laps_of(std::int32_t laps) { return static_cast<std::uint32_t>(std::max(laps, 0)); }
    std::uint32_t players = 1;
    bool bvex = false;
    std::uint8_t computer_players = 0;
    std::array<std::uint16_t, 192> bvex_values{};
    std::array<std::uint8_t, 64> bvex_record{};
    bool bvex_record_given = false;
    std::array<std::uint8_t, 8> bvex_extra{};
    bool bvex_extra_given = false;
    std::map<std::string, audio::SoundOption> sound_options;
    // The disc songs' playlist (null: the racing songs in order) and whether the player's own
    // music may choose the songs, remembering the one that starts.
    std::shared_ptr<audio::RacePlaylist> playlist;
    bool own_music = false;
    bool remember_song = false;
};

// The game's option map as a world set-up's sound options: integers, floats and texts kept.
std::map<std::string, audio::SoundOption> sound_options_of(const menu::OptionMap& options);

// What tests and benchmarks put in place of the machine: the hardware thread count, a worker
// thread that cannot start, the car build, and a record of the world's steps.
struct WorldHooks {
    unsigned hardware_threads = 0; // 0: the machine's
    bool no_threads = false;
    std::function<std::unique_ptr<race::CarVisual>(torv::render::GpuContext*, std::span<const std::uint8_t> model,
                                                   std::span<const std::uint8_t> pattern, const race::CarSpec&,
                                                   const race::CarVisual::Options&, const std::string& label)>
        build;
    std::function<void(const std::string&)> trace;
    // Runs on the rail line's task before the line is built.
    std::function<void()> in_rail_task;
    // Tables the disc's program is read with in place of the shipped ones; null for those.
    const sim::TableSpec* tables = nullptr;
    // Routine records the Forelap build is recognised by in place of the shipped ones; empty
    // for those.
    std::vector<sim::ForelapProgram::Routine> forelap_routines;
};

// The disc's program read with the hooks' tables or routine records, when they give any.
sim::Program hooked_program(Disc& disc, const WorldHooks& hooks);

class RaceWorld {
public:
    struct PlayerChoice {
        std::array<std::uint8_t, 5> bytes{1, 1, 1, 0, 0};
        std::array<std::int16_t, 2> values{1, 1};
    };
    struct PitEvent {
        std::uint8_t flag = 0;
        std::uint8_t kind = 0;
        std::uint32_t payload = 0;
    };
    struct Impl;
    // The services the world reads: the screen that owns it fills them from the application,
    // a test or the tool from its own. A null pointer or an empty function is a service the
    // machine lacks.
    struct Sources {
        torv::Vfs* vfs = nullptr;
        db::SpecDb* db = nullptr;
        torv::render::GpuContext* gpu = nullptr;
        Disc* disc = nullptr;
        torv::AudioEngine* audio = nullptr;
        // The disc's sound library, made on its first call.
        std::function<audio::AppSound*()> sound;
        audio::YourMusic* music = nullptr;
        std::function<void(const std::vector<int>& tracks)> measure_disc_music;
        torv::texture_pack::PackSource texture_pack; // the pack in use; none when empty
    };

    RaceWorld(const Sources& sources, const WorldSetup& setup);
    RaceWorld(const Sources& sources, const WorldSetup& setup, WorldHooks hooks);
    ~RaceWorld();
    RaceWorld(const RaceWorld&) = delete;
    RaceWorld& operator=(const RaceWorld&) = delete;

    // Builds what drives the race: the session with its computer drivers and pit stops, or
    // the rail simulation when no session can be set up. Throws std::runtime_error only for a
    // release with neither tables nor shorter-edition routines.
    void build_simulation();
    void plan_starts(const sim::Program& program, std::vector<sim::Entry>& entries);
    void first_lines(const sim::Program& program);
    void arm_bvex(const sim::Program& program);

    // One step of 1/60 s; see the race screens.
    void step(std::span<const race::CarInput> inputs, bool hold, bool field_drives_player, unsigned hold_phase);
    void restart();
    void set_entry_overrides(std::vector<std::optional<WorldEntry>> overrides);
    bool set_player(const PlayerChoice& choice, std::size_t car);
    void set_driving_mode(bool bvex);
    void clear_effects();
    void stand_car(std::size_t car, float x, float z, float heading);
    const race::RailLine& line();
    // Car 0 takes a recorded moment: false without a session, or when the recorded gear or a
    // wheel's surface lies outside the record's tables (then nothing changes).
    bool resume(const replay::RecorderState& state);
    // More per-car queries, neutral as above. car_max_speed answers console float bits,
    // avex_points 0 to 250; signs reads the oil limit from the program the first time it has one.
    unsigned gadget_contacts(std::size_t car) const;
    float gadget_impulse(std::size_t car) const;
    std::uint32_t car_max_speed(std::size_t car) const;
    std::uint32_t avex_points(bool fixed) const;
    std::optional<std::array<std::uint8_t, 64>> bvex_record(std::size_t car) const;
    int bvex_class(std::size_t car) const;
    std::array<int, 3> signs(std::size_t car);
    void aid_status(std::size_t car, std::uint8_t& a, std::uint8_t& b) const;
    void rev_marks(std::size_t car, float& limit, float& up) const;

    // Per-car queries: out-of-range cars and absent objects give the neutral values.
    int start_crossings(std::size_t car) const;
    int start_back(std::size_t car) const;
    float lap_length() const;
    float car_top_speed(std::size_t car) const;
    int suggested_gear(std::size_t car) const;
    std::uint32_t pit_offer(std::size_t car);
    bool pit_offer_over(std::size_t car) const;
    void pit_wait(std::size_t car);
    int fitted_tire(std::size_t car, int rear) const;
    std::vector<int> pit_tire_kinds(std::size_t car, int rear) const;
    int pit_stage(std::size_t car) const;
    void pit_command(std::size_t car);
    bool refuelling(std::size_t car) const;
    bool refuel_begun(std::size_t car);
    float fuel_share(std::size_t car) const;
    int penalty_seconds(std::size_t car) const;
    float car_mass(std::size_t car) const;
    // Builds ("pit/license_001") and starts the licence staff scene when the race is a
    // licence test with places; a reader error is the warning "Drive: no license staff (%s)".
    void open_license_scene();
    // The licence staff scene, open (active) or not: one step of 1/60 s, its camera's view
    // pose, its brightness (1 without an open scene) and the test's result.
    void step_license_scene();
    bool license_camera(race::ViewPose& pose, bool previous) const;
    float license_brightness() const;
    void license_result(bool passed);

    // Loads the music-cut director's tables from the disc's decoded program image; false
    // without an image or when the director refuses it (its tables kept).
    bool load_dive(race::DiveDirector& director) const;
    // The director's view of this frame: the first min(cars, states) cars with their states,
    // body matrices, boxes and camera mounts, the course's lap length, its ground and its
    // occluders. The answer refers to the states, the script and this world.
    race::DiveDirector::World dive_world(std::span<const race::CarState> states,
                                         const race::ReplayScript& script) const;

    // ---- Presenting and drawing the race, the pit scene's side (race_world_present.cpp) ----
    // What a photo exposure frame asks of the view.
    struct Lens {
        std::array<float, 2> offset{}; // added to the projection's third column
        bool dof_on = false;
        bool dof_console = false;
        std::array<float, 4> dof{10.0f, 35.0f, 10.0f, 1000.0f}; // f-number, film height, focus, far
        bool top_quality = true;
        bool large_cube = true;
        std::uint64_t last = 0;
    };
    // One view's draw list as collect leaves it for draw_view.
    struct Scene {
        torv::render::DrawOptions options;
        float draw_distance = 750.0f;
        std::size_t course_items = 0;
        bool reflection = false;
        std::int32_t hidden_car = -1;
        bool split_view = false;
    };
    struct MusicMarkers {
        std::vector<float> times; // seconds
        float length = 0;         // seconds
    };

    // One frame of sound, car and driver animation and tyre smoke; see the race screens.
    void present(std::span<const race::CarState> states, const audio::SoundListener* listener, int view_car, bool live,
                 const sim::Session* session);
    void present(std::span<const race::CarState> states, std::span<const audio::SoundListener> listeners, bool live);
    void quiet();
    audio::RaceSound* sound();
    // One view: v < 0 a main view, v >= 0 a split view, v > 0 the second slot without advancing
    // animations.
    void render(torv::Ui& ui, const SDL_FRect& rect, std::span<const race::CarState> states, const race::ViewPose& pose,
                std::size_t view_car, int hidden_car, int view_kind);
    Scene collect(std::span<const race::CarState> states, const race::ViewPose& pose, std::size_t view_car,
                  int hidden_car, int view_kind, float ratio, float height);
    void draw_view(SDL_Renderer* renderer, const SDL_FRect& rect, Scene& scene, std::span<const race::CarState> states,
                   const race::ViewPose& pose, const torv::render::Mat4& projection, float vfov, int view_kind);
    std::optional<race::posture::Skeleton> driver_skeleton(std::size_t car, std::size_t seat) const;
    void set_driver_skeleton(std::size_t car, std::size_t seat, const race::posture::Skeleton& skeleton);
    MusicMarkers music_markers(const std::string& song_path) const;
    void open_pit_scene();
    void step_pit_scene();
    bool pit_camera(std::size_t car, race::ViewPose& pose, bool previous) const;

    bool transition_start = false;
    bool effect_on = false;
    float transition_share = 0;
    float effect_strength = 0;
    torv::render::DrawOptions::PostGrade post_grade;
    race::EffectView effect_view;
    race::ReplayEffectSettings effect_settings;
    std::optional<Lens> lens;
    // ---- end of the presenting block ----
    // ---- The race's pipelines (race_world_pipelines.cpp) ----
    // Every pipeline key the race's drawing can bind, from what the world holds: the course's
    // scenery of every view with its sky, backdrop, sun, billboards and after items, the
    // environment cube, the road reflection's sky and car images, every car model with its
    // shadows, the HUD's car icons, the tyre smoke and the views' own passes. Empty without a
    // GPU context or a course scene.
    torv::render::PipelineKeySet pipeline_keys() const;
    // Waits for the GPU context's warming to end, then builds the keys it still lacks,
    // on this thread; the number built.
    std::size_t build_pipelines();
    // ---- end of the race's pipelines block ----

    // ---- Drawing helpers (race_world_draw.cpp) ----
    // One car icon on the HUD's 640x480 design canvas (y downwards); opacity 0 or less is not
    // drawn; the current icon (the watched car) is drawn larger and turned.
    struct Icon {
        std::uint64_t car = 0;
        float x = 0;
        float y = 0;
        float opacity = 1.0f;
        bool current = false;
    };
    // How near the view's camera the car's body box comes (the smallest depth of its eight
    // corners in front of the camera); 0 for a car past the world's cars.
    float nearest_depth(std::size_t car, const race::CarState& state, const torv::render::Mat4& view) const;
    // The car's paint colours for a colour chip; zeros past the entries or without a database.
    std::array<std::uint32_t, 4> paint_chip(std::size_t car) const;
    // The car's length and height in metres from its fitted chassis, else (4.4, 1.35).
    std::pair<float, float> car_size(std::size_t car) const;
    // All icons in one draw of the model view; nothing without icons or a GPU context.
    void draw_icons(torv::Ui& ui, const SDL_FRect& canvas, std::span<const Icon> icons);
    // One loose model into the rectangle; nothing at opacity 0 or less or without a GPU context.
    void draw_model(torv::Ui& ui, const SDL_FRect& rect, const torv::render::GpuModel& model,
                    const torv::render::Mat4& model_matrix, const torv::render::Mat4& projection, float opacity,
                    bool flag, const torv::render::ItemLights* lights);
    // The rear-view mirror: slot 0 or less draws through the first mirror view, 1 or more the
    // second; a negative slot is the single race's mirror (far 60 becomes 120, detail 1).
    void render_mirror(torv::Ui& ui, const SDL_FRect& rect, std::span<const race::CarState> cars,
                       const race::ViewPose& pose, int skip_car, int slot, float zoom, float detail_height);
    // ---- end of the drawing helpers block ----

    // ---- What the race's drawing and HUD values read and write (race_draw.cpp, race_fill.cpp) ----
    // The course's own colour correction: used when both switches are set.
    struct CourseCorrection {
        bool on = false;
        bool on_too = false;
        std::array<float, 3> gammas{1.0f, 1.0f, 1.0f};
        float black = 0;
        float white = 1;
        float saturation = 1;
    };
    CourseCorrection course_correction;
    // The power of the player's car in metric horsepower (the first figure of its spec, set by
    // each build); 0 when its spec cannot be built.
    float player_power = 0;
    // 1 while the race is watched rather than driven (replay, B-Vex, standing, demonstration).
    std::uint16_t spectator = 0;
    // ---- end of the race's drawing block ----

    // ---- Wiring: per-car accessors and the online tyre-change prediction (race_world_wiring.cpp) ----
    // A remote car's tyre change, run on its private session; empty without program or database.
    using TireChangePrediction = net::TireChange;
    // With a session: the car's back-crossing byte (the list grows zero-filled to the cars).
    void set_back_crossings(std::size_t car, std::uint8_t value);
    // Lets a rolling car go and forgets its planned start speed; false only when the computer
    // drivers' field refuses the rolling release (then nothing changes).
    bool release_start(std::size_t car);
    // The car state's rolling-hold bit with a session holding the car, else whether its
    // planned start speed is above 0; false beyond both.
    bool rolling(std::size_t car) const;
    // The field finishes the car and marks it, with a session and a field and while the
    // computer does not drive car 0; false otherwise.
    bool finish_car(std::size_t car, int value, bool flag);
    // The car's fuel left and tank, in litres as host floats; 0 without a session or car.
    float fuel(std::size_t car) const;
    float tank(std::size_t car) const;
    TireChangePrediction prediction_tire_change() const;
    // The race's switch: the computer drives car 0 (B-Vex runs, autodrive, page runs).
    bool computer_drives_player = false;
    // ---- end of the wiring block ----

    std::array<torv::ee::F, 11> driver_speeds{};
    bool driver_speeds_loaded = false;
    Sources sources;
    WorldSetup setup;
    std::unique_ptr<race::CourseScene> scene;
    std::vector<race::CarVisual*> cars;
    std::vector<std::string> car_names;
    std::vector<std::string> car_long_names;
    std::optional<race::RailLine> rail_line;
    std::future<race::RailLine> rail_line_task;
    race::Simulation* simulation = nullptr;
    std::unique_ptr<race::RailSimulation> rail_simulation;
    std::unique_ptr<sim::Session> session;
    std::vector<sim::Entry> session_entries;
    std::unique_ptr<sim::ai::Field> field;
    std::unique_ptr<sim::ai::PitStops> pit_stops;
    std::unique_ptr<race::StartCourse> start_course;
    std::vector<race::PlannedStart> planned_starts;
    bool fuel_on = false;
    float condition_limit = 0;
    bool condition_limit_loaded = false;
    std::vector<std::uint8_t> pit_offers;
    std::function<std::pair<int, int>(int)> fitted_tires;
    std::shared_ptr<const sim::Program> program;
    bool pit_log_on = false;
    std::vector<PitEvent> pit_log;
    bool bvex_armed = false;
    bool bvex_mode = false;
    bool cars_hidden = false;
    std::optional<race::CarState> ghost;
    float ghost_opacity = 0.5f;
    std::vector<bool> finished_cars;
    std::vector<float> rolling_speeds;
    race::GadgetBodies gadget_bodies;
    std::vector<std::optional<WorldEntry>> entry_overrides;
    std::vector<float> car_opacities;
    std::vector<PlayerChoice> player_choices;
    std::vector<std::pair<std::int32_t, std::uint8_t>> bvex_commands;
    bool lamps_lit = false;
    bool built_once = false;
    race::GlowFilter glow_filter;
    race::ReplayEffects replay_effects;
    std::unique_ptr<Impl> impl;

    // Recorded runs.
    // The disc's program read as the world reads it (with the hooks' tables when given).
    sim::Program recorded_program(Disc& disc) const;

private:
    // The construction's steps, in their order; `Build` holds what they share.
    struct Build;
    void construct();
    void read_course(Build& build);
    void plan_cars(Build& build);
    void start_car_jobs(Build& build, std::size_t first);
    void open_scene(Build& build);
    void finish_cars(Build& build);
    void start_rail_line();
    void open_race_sound();
    void open_views_and_effects(const torv::texture_pack::Pack* pack);
    sim::Program load_program(Disc& disc) const;
    WorldHooks hooks_;
};

struct RaceWorld::Impl {
    struct MovingDriver {
        struct Figure {
            const race::DriverModels* set = nullptr;
            race::posture::Skeleton data; // the set's skeleton, copied
            std::vector<std::unique_ptr<torv::render::GpuModel>> models;
            ~Figure();
        };
        std::size_t car = 0;
        race::CarVisual* visual = nullptr;
        race::posture::Cockpit cockpit;
        race::posture::DriverState state;
        bool second_seat = false;
        std::unique_ptr<Figure> figure;
        // Presenting.
        bool posed = false;
        std::optional<race::posture::Skeleton> stored;
        torv::ee::F lean{};
        torv::ee::F lean_rate{};
        bool layout_loaded = false;
        race::posture::GearLayout layout;
        race::posture::ShownRpm shown_rpm;
        race::posture::GearInput gear_input;
    };
    struct ViewState {
        std::unique_ptr<torv::render::View3D> view;
        // Presenting.
        torv::race::SceneryFade fade;
        bool cube_valid = false;
        torv::render::Vec3 cube_centre{};
        std::int32_t cube_size = 0;
        SDL_GPUTexture* cube = nullptr;
        std::uint64_t frames = 0;
        bool logged = false;
    };
    struct LicenseCarSizes {
        std::array<float, 7> values{0.35f, 0.0f, 0.0f, -0.7f, 0.7f, -1.2f, -1.2f};
    };

    Impl() = default;
    ~Impl();

    std::map<std::string, std::unique_ptr<race::CarVisual>> visuals;
    std::unique_ptr<audio::RaceSound> sound;
    std::array<ViewState, 2> views;
    torv::race::SunGlare sun_glare;
    torv::race::SunDisc sun_disc;
    torv::race::LampGlows lamp_glows;
    torv::race::Billboards billboards;
    torv::race::CarLampGlows car_lamp_glows;
    torv::race::CarLampGlows lit_car_lamp_glows;
    torv::race::TyreSmoke tyre_smoke;
    race::RoadReflection road_reflection;
    std::vector<MovingDriver> moving_drivers;
    std::vector<std::unique_ptr<race::CarVisual::Motion>> motions;
    std::vector<race::PitScene::CarSizes> pit_car_sizes;
    std::vector<race::PitScene::Car> pit_cars;
    std::int32_t pit_scene_mode = 0;
    // ---- Presenting and the pit scene (race_world_present.cpp) ----
    std::unique_ptr<race::PitScene> pit_scene;
    std::vector<torv::render::DrawItem> items, env_items, reflection_items;
    std::vector<race::CarLight> car_lights;
    bool live = true;
    std::size_t viewed_car = 0;
    float clock = 0;
    torv::render::ScreenBatch screen;
    std::vector<torv::race::CarLampGlows::Car> glowing_cars;
    std::vector<race::PitScene::Wheel> loose_wheels;
    std::vector<torv::render::DrawItem> frame_items;
    std::vector<torv::race::WetRoad::Car> streaking_cars;
    // ---- end of the presenting block ----
    std::vector<std::string> pit_cues;
    // The step's inputs and gadget bodies, kept so a step allocates none.
    std::vector<race::CarInput> step_inputs;
    std::vector<race::GadgetBodies::Car> step_bodies;
    LicenseCarSizes license_car_sizes;
    std::function<void(const std::string&)> trace;
    // The licence staff scene.
    std::unique_ptr<race::LicenseScene> license_scene;
    // The texture pack of this build, kept for what is built later (the pit crew, the licence
    // staff, the results' trophy, the photo shoot's map); none when empty.
    std::shared_ptr<const torv::texture_pack::Pack> texture_pack;
    // Drawing helpers: the model and icon view, the two mirror views and their item lists.
    std::unique_ptr<torv::render::View3D> model_view;
    std::array<std::unique_ptr<torv::render::View3D>, 2> mirror_views;
    std::vector<torv::render::DrawItem> mirror_items, icon_items, model_items;
};

// The key cars with equal visuals share: model, colour (unsigned), wing and lit flag joined by
// "#", then "#" and the mod body's key.
std::string visual_key(const std::string& model, std::int32_t colour, const std::string& wing, bool lit,
                       const race::CarBody* body);
// A car's shadow from the course's setting: its colour clamped to 0..1, the value after it,
// the length the setting's size over the scale (at least 1), the lamp value on a lit course
// only, and the ground direction (sin b f, 0, cos b f) with f the setting's length times cos a,
// a and b the sun angles negated in radians.
race::CarVisual::Shadow car_shadow(const race::CourseScene::ShadowSetting& setting, float scale, bool lamps_lit);
// The rolling-start limiter: a car with a rolling speed v (km/h) above 0 in the second half
// of the lap and more than three seconds (at v) before the line gets its throttle capped and
// its brake raised toward v. Nothing without a lap length above 0.
void limit_rolling_start(std::span<race::CarInput> inputs, std::span<const race::CarState> states,
                         std::span<const float> rolling_speeds, float lap_length);
// A rolling start speed in km/h, rounded half away from zero, clamped to 0..255 (NaN 0).
std::uint8_t start_window_kmh(float metres_per_second);
// A car's start plan from its entry: kind 6 as it is; with start kind 1 or a start speed, and
// a start place that is a number, the kind (0 becomes 2 before the line, 1 after it or off a
// converted VXRW road), the place truncated and the speed in km/h; otherwise none.
std::optional<race::CarStart> car_start_plan(const WorldEntry& entry, bool vxrw_road);
// The session's options: 120 settling steps (0 when skipped) and the event's rule block, its
// byte 64 the car count less one when the row is not empty.
sim::Session::Options session_options(const WorldSetup& setup, std::size_t cars);
// The pit stops' race values: laps, pits on, whole minutes of the event's time limit, the
// menu service below two players, refuel rate 20 and the B-Vex start.
sim::ai::PitRace pit_race(const WorldSetup& setup, bool bvex_mode);
// The grip class of an event row: its four signed bytes at 83 (zeros for a row under 87
// bytes), each 0 read as 20 unless `raw`.
std::array<std::int8_t, 4> event_grip_class(std::span<const std::uint8_t> row, bool raw);
// One path component of letters, digits, "_", "-" and ".", neither "." nor "..".
bool is_path_component(const std::string& name);
// The jobs one start_cars call starts from `first`: w + 1 with w 1 below 4 hardware threads,
// else the count / 4, at most 3.
std::size_t car_job_window(unsigned hardware_threads);

// ---- Presenting (race_world_present.cpp) ----
// A car's pit stage from its driver kind, its pit timer and its service flags: kind 2 is 1;
// kind 3 is 1 at 721 or at 0 with a service, 5 at 0 without, 2 from 645, 3 from 60, 4 below;
// kind 4 is 5; any other 0.
int pit_stage_of(int kind, std::uint16_t timer, std::uint16_t service);
// The index of the crew spot nearest to the point (the first of equal ones), or -1 for none.
int nearest_crew_spot(std::span<const race::CourseScene::CrewSpot> spots, const torv::render::Vec3& point);
// A car's pit box from its box index on the pit line (none for a negative index or one past
// the line): the line point's course point (x, ground, -z) and heading; the crew stand at the
// nearest crew spot, turned by 3.1415, or at the box without spots.
void place_pit_box(race::PitScene::Car& car, int box, std::span<const sim::ai::LinePoint> line,
                   std::span<const race::CourseScene::CrewSpot> spots);
// The marker file of a song: the path up to the last dot of its last component with ".adm";
// none when that component has no dot.
std::optional<std::string> marker_file_path(const std::string& song_path);
// The lean step of a seated driver: target (steer 0 + steer 1) x -5.625, then, with dt 1/60,
// rate += (200 (target - angle) - 20 rate) dt and angle += rate dt, in console floats.
void lean_step(torv::ee::F steer0, torv::ee::F steer1, torv::ee::F& angle, torv::ee::F& rate);
// The steer a seated driver's gaze follows: the two front wheels' steering angles summed,
// times -0.5 (host floats).
float gaze_steer(float steer0, float steer1);
// Tyre smoke strength from the wheel's slip, raised on a smoking surface by the spin term
// min(radius |spin| / 120, 0.25), halved on a front wheel.
float smoke_strength(float slip, float radius, float spin_rate, bool front, bool smoking_surface);
// The smoke kind of a road cell: the low five bits of its surface byte, or 12 for kind 0 with
// bit 1 of its flags.
int smoke_kind(std::uint8_t surface, std::uint8_t flags);
// The vertical field of view's factor: 0.75 from a picture ratio of 4/3 on, else 1 / max(ratio, 0.1).
float view_ratio_factor(float ratio);
// The faces of the environment cube to draw: face (counter mod 6) while the cube is valid, its
// centre within 20 m and its size unchanged; else all six (0x3F).
std::uint32_t env_cube_faces(bool valid, const torv::render::Vec3& old_centre, std::int32_t old_size,
                             const torv::render::Vec3& centre, std::int32_t size, std::uint64_t counter);
// The draw options of a course view: far distance and near 0.1, fog, sky colours, the road
// reflection strength and the exposure; `full_edition` clears the sheen lift.
torv::render::DrawOptions draw_options(const race::CourseScene& course, float distance, bool full_edition);
// The course's colour multiplier onto its items: with a value other than 128 every item whose
// colour is not fixed (not pinned) takes it as its colour scale.
void apply_multiply_fix(std::span<torv::render::DrawItem> items, std::uint32_t multiply_fix);
// A view's screen effects before the replay effects: the colour grade and its table, the glow
// filter's values while it is on, and the kept pictures: every frame kept, the picture before a
// camera transition laid over by the transition's share, the previous picture by the motion
// trail's strength (at most 0.8; on also while the strength is above 0).
void screen_effect_options(const RaceWorld& world, torv::render::DrawOptions& options);
// A photo lens's depth of field, its two switches and four values, and its last value.
void lens_options(const RaceWorld::Lens& lens, torv::render::DrawOptions& options);

// ---- Drawing helpers (race_world_draw.cpp) ----
// A chassis row's length and height in metres: its 16-bit values at bytes 8 and 10 over 1000
// when the row is at least 12 bytes and both are non-zero, else (4.4, 1.35).
std::pair<float, float> chassis_size(std::span<const std::uint8_t> row);
// An ordinary icon's scale for a car L long and H high: fit 64 by 32 design units with a margin.
float icon_scale(float length, float height);
// The current icon's turn about y in degrees for a car L long with front half track w.
float current_icon_turn(float length, float front_half_track);
// The mirror's vertical half-angle tangent: tan(atan(0.75 tan(fov / 2))) / zoom.
float mirror_tangent(float fov, float zoom);
// The icon canvas's orthographic projection: design (0, 0) at the top left, (640, 480) at the
// bottom right.
torv::render::Mat4 icon_projection();

// ---- Wiring (race_world_drive.cpp, race_world_wiring.cpp) ----
// Replaces each set hook of hold, tyre change, tyre choice, new tyre, stop in box, facing, set
// fuel and pit flags by one that calls it and then, for car 0 with the world's pit-service
// switch on, appends the kind 1, 2, 3, 4, 6, 7, 8 or 9 event (at most 256 in the list). Empty
// hooks stay empty; a hook that throws records nothing.
void wrap_pit_hooks(RaceWorld& world, sim::ai::PitHooks& hooks);
// A pit-service event as one 64-bit word: the flag in bits 0 to 7, the kind in 8 to 15 and
// the value in the high 32 bits.
std::uint64_t pit_event_bits(const RaceWorld::PitEvent& event);
// ---- end of the wiring block ----

// Driver gaze.
// A seated driver's gaze from its computer driver's probe: on when the probe's target is not
// (0, 0), at (target x, the car's height, -target y); else the motion is left as it is.
void driver_gaze(const sim::ai::Field::Probe& probe, float height, race::posture::MotionInput& motion);

} // namespace kelv
