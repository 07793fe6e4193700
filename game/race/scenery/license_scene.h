#pragma once

// The staff of a licence test: three men (a master and two staff) who stand beside the course
// during the test and, once the result is known, come out to the player's stopped car while
// the picture fades out and in, filmed by one of three scripted cameras in turn over
// successive tests. Built from the scene file's bytes: a 20-byte header of five little-endian
// u32 words (0 not read; 4 staff motions; 8 camera motions, which must lie inside the file
// though data there that is not Mot1 means no cameras; 12 staff model set; 16 shadow model
// set, optional: 0, at or past the end, or not MDLS means none), each section running from its
// offset to the end of the file. World coordinates, y up, radians.
//
// States of one test: inactive (no places); 0 standing (men at place 1, or hidden with one
// place); after set_result 0 counts 2 s, then 1 fades out over 2 s, then 2 (men out at place 0
// playing their success or failure rows, camera shots, fading in over 1 s), then 3 for good.
//
// The constructor throws torv::FormatError: "license scene file too short", "license scene
// file: section out of range", "license scene file: a man's motion is missing", "license scene
// file without its men", and the Mot1 and MDLS readers' own messages. read_car_file throws "not
// a CAR4 car file", "car file without an info block", "read past end of buffer", "car file
// without a parts block". Nothing else throws. Main thread only.

#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"
#include "game/course/runway.h"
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

class LicenseScene {
public:
    using Vec3 = torv::render::Vec3;
    using Mat4 = torv::render::Mat4;
    using Place = kelv::course::Runway::Place;
    using Set = CrewSet;

    // The car's measures as the staff need them, in the car's frame.
    struct CarSizes {
        float seat_x = 0.35f;
        float seat_z = 0.0f;
        float side_x = 0.0f; // the men stand on the right front wheel's side when seat_x >= side_x
        float left_front_x = -0.7f;
        float right_front_x = 0.7f;
        float left_front_z = -1.2f;
        float right_front_z = -1.2f;
    };

    struct StaffSlot {
        std::int32_t row = -1;
        std::int32_t motion = 0;
        float time = 0.0f;
        Vec3 position{};
        float heading = 0.0f;
        Vec3 normal{0.0f, 1.0f, 0.0f};
    };

    struct CameraShot {
        Vec3 eye{};
        Mat4 view{};
        float fov = 1.0f;
    };

    // True with the ground height at (x, z) and, when `normal` is given, the ground's normal.
    using Ground = std::function<bool(float x, float z, float& height, Vec3* normal)>;

    static constexpr std::array<const char*, 3> kStand{"license_stand_master", "license_stand_staff_1",
                                                       "license_stand_staff_2"};
    static constexpr std::array<const char*, 3> kSuccess{"license_success_master", "license_success_staff_1",
                                                         "license_success_staff_2"};
    static constexpr std::array<const char*, 3> kFailed{"license_failed_master", "license_failed_staff_1",
                                                        "license_failed_staff_2"};
    static constexpr std::array<const char*, 3> kCameras{"license_cam01_seq", "license_cam02_seq",
                                                         "license_cam03_seq"};

    // Without a context the motions are read and stepped; no models are built. `pack` replaces
    // the models' textures (none when null).
    LicenseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> file,
                 const std::shared_ptr<const torv::texture_pack::Pack>& pack = nullptr);

    // Fills seat_x, seat_z and side_x from a CAR4 car file.
    static void read_car_file(std::span<const std::uint8_t> car4, CarSizes& sizes);

    // Places the men for a new test and clears the result; the camera order runs on.
    void start(std::vector<Place> places, const CarSizes& sizes, Ground ground);
    // The first result after start stands; later ones and ones before start are ignored.
    void set_result(bool passed);
    // True on the one step at which the men come out.
    bool step(float dt);
    bool camera(CameraShot& shot, bool previous) const;
    void add_items(std::vector<torv::render::DrawItem>& items);

    void set_motion(std::size_t man, const std::string& row);
    void place_men(std::size_t index);
    // The height change across a plane of normal n for the horizontal offset p.
    static float shadow_rise(Vec3 n, Vec3 p);
    // The time rule of the men and the camera: the last step of a row loops for ever.
    float advance(const SkeletonMotion::Sequence& sequence, float t, float dt) const;

    // The ground direction the men's shadows fall along (x and z used).
    void set_shadow_shift(Vec3 shift);
    // Whether a direction was given: only then are the shadows drawn.
    bool has_shadow_shift() const { return shadow_shift_set_; }

    bool active() const { return active_; }
    bool men_placed() const { return men_placed_; }
    std::int32_t result() const { return result_; }
    std::int32_t state() const { return state_; }
    std::int32_t previous_state() const { return previous_state_; }
    Vec3 stand() const { return stand_; }
    float stand_heading() const { return stand_heading_; }
    float brightness() const { return brightness_; }
    std::int32_t camera_counter() const { return camera_counter_; }
    std::int32_t camera_row() const { return camera_row_; }
    const std::array<StaffSlot, 3>& men() const { return men_; }
    const CarSizes& sizes() const { return sizes_; }
    const std::vector<SkeletonMotion>& staff_motions() const { return staff_motions_; }
    const std::vector<SkeletonMotion>& camera_motions() const { return camera_motions_; }
    const Set& staff_set() const { return staff_set_; }
    const Set& shadow_set() const { return shadow_set_; }

private:
    void step_camera(float dt);
    void run_state(float dt, bool& came_out);

    torv::render::GpuContext* gpu_ = nullptr;
    std::vector<SkeletonMotion> staff_motions_;
    std::vector<SkeletonMotion> camera_motions_;
    std::map<std::string, SkeletonMotion::Name> staff_names_;
    std::map<std::string, SkeletonMotion::Name> camera_names_;
    Set staff_set_, shadow_set_;
    Vec3 shadow_shift_{};
    bool shadow_shift_set_ = false;
    std::vector<Place> places_;
    CarSizes sizes_{};
    Ground ground_;
    bool active_ = false;
    bool men_placed_ = false;
    std::int32_t result_ = 0; // 0 none yet, 1 passed, 2 failed
    std::int32_t state_ = 0, previous_state_ = 0;
    float timer_ = 0.0f;
    Vec3 stand_{};
    float stand_heading_ = 0.0f;
    std::array<StaffSlot, 3> men_{};
    float brightness_ = 1.0f;
    float brightness_speed_ = 0.0f;
    std::int32_t camera_counter_ = 0;
    std::int32_t camera_row_ = -1;
    float camera_time_ = 0.0f;
    CameraShot shot_{}, previous_shot_{};
    bool shot_valid_ = false, previous_valid_ = false;
    std::vector<torv::scene::Mesh> scratch_;
};

} // namespace kelv::race
