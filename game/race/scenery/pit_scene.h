#pragma once

// The pit crews of a race: one pit box (Stop) per car with six crew men (four tyre men, the
// fuel man and the lollipop man) who walk out, change tyres, refuel and wave the car out, each
// playing his Mot1 motion row by the stage of the car's pit stop. Built from the pit file's
// bytes: a 20-byte header of five little-endian u32 words (0 not read; 4 crew motions; 8
// camera motions, optional; 12 crew model set; 16 shadow model set, optional), each section
// running from its offset to the end of the file.
//
// Positions of the crew are in the stop's frame: x across the car (left tyres at the smaller
// x), y up, z along the car with the nose towards negative z.
//
// The constructor throws torv::FormatError: "pit file too short", "pit file: section out of
// range", "pit file: a crew's motion is missing", "pit file without its crew", and the Mot1 and
// MDLS readers' own messages. read_car_file throws "not a CAR4 car file", "car file without an
// info block", "car file without a parts block", "read past end of buffer". Nothing else
// throws. Main thread only.

#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/render/render_math.h"
#include "engine/scene/scene.h"
#include "game/mdls/bone.h"
#include "game/mdls/skin.h"
#include "game/driver/skeleton_motion.h"
#include "game/race/visuals/crew_set.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv::render {
class GpuContext;
}

namespace kelv::race {

class CarVisual;
struct CarState;

class PitScene {
public:
    using Vec3 = torv::render::Vec3;
    using Mat4 = torv::render::Mat4;

    // One car's measures as the crew needs them.
    struct CarSizes {
        std::array<float, 3> sizes{2.2f, 2.2f, 1.75f}; // front length, rear length, width
        // Front and rear tyre width, front and rear tyre radius.
        std::array<float, 4> wheels{0.2f, 0.2f, 0.31f, 0.31f};
        std::array<float, 3> point_a{0.0f, 0.6f, 1.5f};  // fuel point: where the fuel man works
        std::array<float, 3> point_b{-1.0f, 0.0f, 0.0f}; // fuel direction: the filler's side
        std::array<float, 3> point_c{0.0f, 0.3f, 0.0f};  // view point of the pit cameras
        // Pit flags: bit 2 the general fuel camera, bit 3 no fuel camera, bit 4 the two left
        // tyre men wait exactly 1 m out.
        std::uint16_t value = 0;
        bool from_file = false; // point_a to value came from the car's file
    };

    // One car's pit state for one step.
    struct Car {
        std::int32_t stage = 0; // 0 none, 1 coming in, 2 stopped, 3 service, 4 finishing, 5 leaving
        std::uint8_t kind = 0;  // the driver kind; 2, 3 and 4 matter
        std::uint16_t service = 0;
        bool refuelling = false;
        Mat4 body{};
        Vec3 position{};
        Vec3 axis_x{1, 0, 0}, axis_y{0, 1, 0}, axis_z{0, 0, 1}; // axis_z points to the tail
        Vec3 velocity{};
        std::array<Vec3, 4> wheel_local{};
        std::array<float, 4> wheel_steer{};
        std::array<float, 4> wheel_spin{};
        Vec3 box_position{};
        float box_heading = 0.0f;
        bool has_box = false;
        Vec3 stop_position{};
        float stop_heading = 0.0f;
    };

    struct CrewSlot {
        float time = 0.0f;
        Vec3 place{};
        float heading = 0.0f;
        bool skip_request = false;
        bool skip = false; // takes no part in this stop: not advanced, not drawn
        bool tire_done = false;
    };

    // A pit camera's shot: eye, view matrix, field of view as the camera motion gives it, and a
    // count of shot changes.
    struct CameraShot {
        Vec3 eye{};
        Mat4 view{};
        float fov = 0.0f;
        std::int32_t cut = 0;
    };

    struct Stop {
        CarSizes sizes{};
        Car car{};
        std::int32_t stage = 0, previous_stage = 0;
        std::int32_t phase = 0;
        Vec3 origin{};
        float origin_heading = 0.0f;
        std::array<CrewSlot, 6> crew{};
        bool refuelled = false;
        bool oiltank_state = false;
        std::array<float, 4> stop_spin{};
        Mat4 stop_body{};
        std::array<Vec3, 4> stop_wheels{};
        // The pit camera.
        std::int32_t camera_row = -1;
        std::int32_t camera_phase = -1; // -1, 4, 8, 12, 14, 16 or 20
        std::int32_t camera_variant = 0;
        std::int32_t camera_shot_id = -1;
        float camera_time = 0.0f;
        float camera_step_start = -1.0f;
        bool camera_restart = false;
        bool camera_chosen = false;
        float shot_heading = 0.0f;
        Vec3 shot_position{};
        std::array<Vec3, 4> camera_wheels{};
        std::array<float, 2> sway{}, sway_target{};
        CameraShot shot{}, previous_shot{};
        bool shot_valid = false, previous_valid = false;
        std::array<std::array<float, 4>, 4> cable{}; // per tyre man: sway x, speed, sway z, speed
        std::array<float, 4> old_wheel{1, 1, 1, 1};
        std::array<float, 4> new_wheel{};
    };

    // The crew motion rows by crew number.
    static constexpr std::array<const char*, 6> kSequences{"tiremanLF_1seq", "tiremanRF_1seq", "tiremanLR_1seq",
                                                           "tiremanRR_1seq", "fuelman_1seq", "lollipopman_1seq"};

    using Events = std::function<void(const char*)>;

    // Reads the motions and the model sets; with a context also builds the sets' GPU models
    // (kept for drawing; the context must outlive the scene), their textures replaced by
    // `pack`'s pictures when one is given.
    PitScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> file,
             const std::shared_ptr<const torv::texture_pack::Pack>& pack = nullptr);
    // Without a context: motions and steps, no models.
    explicit PitScene(std::span<const std::uint8_t> file) : PitScene(nullptr, file) {}

    static void read_car_file(std::span<const std::uint8_t> car4, CarSizes& sizes);
    // Fills body, position, the axes, velocity and the wheel fields.
    static void place_car(Car& car, const CarVisual& visual, const CarState& state);
    // Fills the same from a body matrix already made.
    static void place_car(Car& car, const Mat4& body, const CarState& state);

    void set_car(std::size_t index, const CarSizes& sizes);
    void reset();
    float random(float a, float b);
    std::int32_t number(const Stop& stop, int crew) const;
    void working_places(Stop& stop);
    void waiting_places(Stop& stop);
    void fuel_place(Stop& stop, bool waiting);
    void place(Stop& stop, std::int32_t stage);
    SkeletonMotion::Pose pose_of(const Stop& stop, int crew) const;
    void step(std::span<const Car> cars, std::size_t player, float dt, const Events& events);

    void step_camera(Stop& stop, float dt);
    // The camera phase number; `restart` tells whether the phase starts over.
    std::int32_t camera_number(const Stop& stop, bool& restart) const;
    // A point (or a direction, normalised unless nearly zero) of frame `frame` in world space;
    // false for a frame that does not exist.
    bool camera_point(const Stop& stop, std::int32_t frame, Vec3 point, bool direction, Vec3& out) const;
    // That car's current (or previous step's) shot; false when none or past the stops.
    bool camera(std::size_t car, CameraShot& shot, bool previous) const;

    // A loose wheel to draw: its wheel number and matrix.
    struct Wheel {
        std::int32_t wheel = 0;
        Mat4 matrix{};
    };
    // Whether loose wheel `wheel` exists now and its matrix; side 0 is the old wheel taken off
    // the car, side 1 the new wheel.
    bool wheel_frame(const Stop& stop, int wheel, int side, Mat4& out) const;

    // The hoses of the tyre men whose flag is set, from the anchors above the stop to their gun
    // points, as one mesh "hoses" of two crossed ribbons each; false when no hose is made.
    bool hose_mesh(const Stop& stop, const std::array<Vec3, 4>& guns, const std::array<bool, 4>& flags,
                   torv::scene::Mesh& mesh) const;

    // The ground direction the crew's shadows fall along (x and z used).
    void set_shadow_shift(Vec3 shift);
    // That direction, and whether one was given.
    Vec3 shadow_shift() const { return shadow_shift_; }
    bool has_shadow_shift() const { return shadow_shift_set_; }

    // With a GPU context: the hoses' draw item (uploaded once as "pit hoses", drawn through
    // its instance); nothing when no hose is made.
    void add_hoses(std::vector<torv::render::DrawItem>& items, const Stop& stop, const std::array<Vec3, 4>& guns,
                   const std::array<bool, 4>& flags);
    // The crew's, shadows' and hoses' items of that car's stop while a pit shot is shown, and
    // its loose wheels appended to `wheels`; nothing past the stops, below stage 1 or while
    // the camera phase is below 5.
    void add_items(std::vector<torv::render::DrawItem>& items, std::vector<Wheel>& wheels, std::size_t car);

    // That car's stop is under way (stage 3) in a camera phase above 4, the shots that draw its
    // loose wheels: the car's own wheels are not drawn.
    bool wheels_off(std::size_t car) const {
        return car < stops_.size() && stops_[car].stage == 3 && stops_[car].camera_phase > 4;
    }

    const std::vector<Stop>& stops() const { return stops_; }
    std::vector<Stop>& stops() { return stops_; }
    const std::vector<SkeletonMotion>& crew_motions() const { return crew_motions_; }
    const std::vector<SkeletonMotion>& camera_motions() const { return camera_motions_; }
    std::uint32_t random_state() const { return random_state_; }

    struct ReleaseFix {
        float release_start = -1.0f, release_end = -1.0f, fix_start = -1.0f, fix_end = -1.0f;
        float tire_reach = 1.0f;
    };
    const std::array<ReleaseFix, 4>& tyre_windows() const { return windows_; }

    using ModelSet = CrewSet;
    const ModelSet& crew_set() const { return crew_set_; }
    const ModelSet& shadow_set() const { return shadow_set_; }

    bool refuelling_player = false;

private:
    struct Motion {
        std::int32_t motion = 0, row = -1;
    };
    const SkeletonMotion& motion_of(int crew) const;
    const SkeletonMotion::Sequence& row_of(int crew) const;
    float blend_of(const Stop& stop, int crew) const;
    bool advance(std::size_t j, Stop& stop, int crew, std::int32_t n, float dt, std::size_t player,
                 const Events& events);

    torv::render::GpuContext* gpu_ = nullptr;
    std::vector<SkeletonMotion> crew_motions_;
    std::vector<SkeletonMotion> camera_motions_;
    std::map<std::string, SkeletonMotion::Name> camera_names_;
    std::array<Motion, 6> motions_{};
    std::array<ReleaseFix, 4> windows_{};
    ModelSet crew_set_, shadow_set_;
    std::vector<Stop> stops_;
    std::uint32_t random_state_ = 1;
    Vec3 shadow_shift_{};
    bool shadow_shift_set_ = false;
    std::array<std::unique_ptr<torv::render::GpuModel>, 2> hose_models_; // uploaded, drawn instance
    std::vector<torv::scene::Mesh> scratch_;
    torv::scene::Mesh hose_scratch_;
};

} // namespace kelv::race
