#pragma once

// The music-cut director: the camera of the music video played over a running or recorded
// race. Its shot and colour-grade tables come from the game program image; before any load
// they are empty (no colour grading, all weights 0) and a failed load keeps them.
//
// Tables in the image (US and EU addresses; JP v1.05: every address below 0x622700 is
// 0x8AA0 lower, every one from it on 0x8AA8 lower), little-endian f32 words each read by its
// own address (outside the image: quiet NaN): 21 grade rows at 0x622700 and 12 rare rows
// at 0x6228F8, each red, green, blue, saturation, brightness, contrast; three pick
// thresholds at 0x6210A8; nine weights each for short, middle and long shots at 0x6210B8,
// 0x6210E0 and 0x621108.
//
// Main thread only.

#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"
#include "game/program/program_tables.h"
#include "game/race/flow/dive_clock.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/replay_script.h"
#include "game/race/visuals/view_pose.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

struct CarState;

// The view from eye with yaw, pitch and roll in degrees: yaw 0 looks along -z, yaw 90 along
// +x, a positive pitch looks down. Other pose fields are untouched.
void set_view(ViewPose& pose, torv::render::Vec3 eye, float yaw, float pitch, float roll);

enum class ShotKind { none = 0, on_board = 1, round = 2, point = 3, above = 4, fixed = 5 };

class DiveDirector {
public:
    // A timed ease between two values.
    struct Roll {
        EaseCurve ease{1.0f, 1.0f, 1.0f, 1.0f}; // linear
        float to = 0.0f;
        float from = 0.0f;
        float duration = 0.5f; // fraction of the shot (0..1)

        float at(float t) const;
    };

    // A colour grade: tint (red, green, blue), brightness, contrast, saturation.
    using Grade = std::array<float, 6>;

    struct Tables {
        std::vector<Grade> grades;
        std::vector<Grade> rare_grades;
        std::array<float, 3> pick{0.7f, 0.95f, 2.0f};
        std::array<std::array<float, 9>, 3> weights{}; // short, middle, long shots
    };

    // One car as the director sees it.
    struct Car {
        const CarState* state = nullptr;
        torv::render::Mat4 body; // body to world; its translation is the car position
        std::array<float, 3> box_min{};
        std::array<float, 3> box_max{};
        std::span<const CameraMount> mounts;
    };

    // What the director is given each frame.
    struct World {
        std::size_t count = 0;
        std::function<Car(std::size_t)> car;
        const ReplayScript* script = nullptr;
        float lap_length = 0.0f;
        std::function<bool(torv::render::Vec3, float, float&)> ground;
        std::function<bool(torv::render::Vec3, torv::render::Vec3)> blocked;
        std::function<std::optional<torv::render::Vec3>(std::size_t, float)> ahead;
    };

    // Keeps the target in sight of the eye: a hidden eye is pulled in towards the target,
    // to at least 2 m from it (then `pull` is 1.4, else 0).
    torv::render::Vec3 clear_eye(const World& world, torv::render::Vec3 target, torv::render::Vec3 eye);
    // Where the focus car will be after `seconds`: the World's `ahead` when it answers, else
    // the car's position moved by its velocity.
    torv::render::Vec3 ahead_of(const World& world, const Car& car, float seconds) const;

    // Puts every field to its start, keeping the tables; seeds 0 and 1 both give 1.
    void reset(std::uint32_t seed, std::size_t car);
    // One frame: true when `pose` holds the director's view. `cut` asks for a new shot of
    // `length` seconds.
    bool step(const World& world, bool cut, float length, ViewPose& pose);

    // Round shots circle the focus car (variant 0, 1 or 2), above shots drift over it. The
    // pose operations answer false, the pose untouched, when the focus car has no state.
    void begin_round(const World& world, float length, int variant);
    bool round_pose(const World& world, ViewPose& pose);
    void begin_above();
    bool above_pose(const World& world, ViewPose& pose);
    // Point shots film from a camera spot of the course's replay script; false when none can
    // be chosen (no script or spots, no lap length, no car state).
    bool begin_point(const World& world, float length);
    bool point_pose(const World& world, ViewPose& pose);
    // Fixed shots: a still camera ahead of the car (variant 0), beside the point it will reach
    // (1) or beside the car (2); false when no camera could be placed.
    bool begin_fixed(const World& world, float length, int variant);
    // On-board shots film through the director's own drive camera.
    void begin_on_board(const World& world, float length);
    bool on_board_pose(const World& world, ViewPose& pose);

    // The colour grade to draw with: the scene's until grading begins.
    torv::render::DrawOptions::PostGrade grade(const torv::render::DrawOptions::PostGrade& scene) const;

    ShotKind kind() const { return kind_; }
    int round_variant() const { return round_variant_; }
    std::size_t focus_car() const { return focus_car_; }
    bool cut() const { return cut_; }
    float shot_length() const { return shot_length_; }
    float trail() const { return trail_; }
    float pull() const { return pull_; }
    int grade_kind() const { return grade_kind_; }
    bool grading() const { return grading_; }
    const Grade& current_grade() const { return current_; }
    const AimDamper& yaw_damper() const { return yaw_damper_; }
    const AimDamper& pitch_damper() const { return pitch_damper_; }
    const ReplaySpot& spot() const { return spot_; }
    float point_lens() const { return point_lens_; }
    bool zoom() const { return zoom_; }
    float focus_start() const { return focus_start_; }
    float pan() const { return pan_; }
    torv::render::Vec3 fixed_eye() const { return fixed_eye_; }
    float fixed_yaw() const { return fixed_yaw_; }
    float fixed_lens() const { return fixed_lens_; }
    int board_view() const { return board_view_; }
    bool behind() const { return behind_; }
    bool rolling() const { return rolling_; }
    float board_lens() const { return board_lens_; }
    const Roll& roll() const { return roll_; }

    // Takes the tables from the decoded program image when they are valid; false keeps the
    // tables. `records`: the identification records to name the release by (none: shipped).
    bool load(std::span<const std::uint8_t> image, std::uint32_t base,
              std::optional<std::span<const sim::ReleaseCode>> records = std::nullopt);

    const Tables& tables() const { return tables_; }

private:
    using V3 = std::array<float, 3>;
    struct Wobble {
        float position = 0, target = 0, velocity = 0;
    };
    static constexpr Grade kNeutral{1, 1, 1, 0, 1, 1};

    void begin_shot(const World& world, float length);
    void color(bool cut);
    void step_wobble(Wobble& w, float chance, float stiffness);
    float progress() const;

    Draws draws_;
    ShotKind kind_ = ShotKind::none;
    std::size_t focus_car_ = 0;
    std::int32_t shot_frames_ = 0;
    std::int32_t frames_ = 0;
    bool cut_ = false;
    bool first_ = true;
    float shot_length_ = 8.0f;
    float trail_ = 0.0f;
    float pull_ = 0.0f;
    Roll roll_;
    // round and above shots
    int round_variant_ = 0;
    bool two_phase_ = false;
    float split_ = 0, orbit_start_ = 0, orbit_sweep_ = 0, orbit_offset_ = 0;
    float lens_ = 45.0f;
    float roll_start_ = 0, roll_end_ = 0;
    EaseCurve path_ease_{1.0f, 1.0f, 1.0f, 1.0f};
    float knee1_t_ = 0, knee1_v_ = 0, knee2_t_ = 0, knee2_v_ = 0;
    V3 aim_start_{}, aim_end_{}, eye_start_{}, eye_end_{};
    Wobble wobble_pitch_, wobble_yaw_;
    AimDamper yaw_damper_;
    // point shots
    ReplaySpot spot_;
    EaseCurve rise_ease_{1.0f, 1.0f, 1.0f, 1.0f};
    float rise_start_ = 0, rise_end_ = 0;
    float fade_start_ = 1.0f, fade_end_ = 1.05f;
    float focus_start_ = 1.0f;
    float point_f_number_ = 8.0f;
    bool zoom_ = false;
    bool three_keys_ = false;
    float pan_ = 0, pan_velocity_ = 0;
    float middle_ = 0;
    std::array<std::array<float, 2>, 3> lens_keys_{};
    int lens_key_count_ = 2;
    float point_lens_ = 60.0f, lens_velocity_ = 0;
    CameraSpring swing_{20, 20, 2, -120, 120};
    CameraSpring yaw_grip_{50, 20, 1.5f, -100, 100};
    CameraSpring pitch_grip_{50, 20, 1.5f, -100, 100};
    CameraSpring focus_pull_{15, 15, 2, -20, 20};
    AimDamper pitch_damper_;
    // fixed and on-board shots
    torv::render::Vec3 fixed_eye_{0, 0, 0};
    float fixed_yaw_ = 0, fixed_pitch_ = 0, fixed_roll_ = 0;
    float fixed_lens_ = 60.0f;
    int board_view_ = 0;
    bool behind_ = false;
    bool rolling_ = false;
    float board_lens_ = 0;
    DriveCamera camera_;
    // colour
    int grade_kind_ = 0;
    bool drifting_ = false;
    bool grading_ = false;
    Grade current_ = kNeutral;
    Grade target_ = kNeutral;
    Tables tables_;
};

} // namespace kelv::race
