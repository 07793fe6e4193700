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

#include "engine/render/render_math.h"
#include "game/race/dive_clock.h"
#include "game/race/replay_camera.h"
#include "game/race/view_pose.h"
#include "game/sim/program_tables.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

struct CarState;
struct ReplayScript;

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
    // colour
    int grade_kind_ = 0;
    bool drifting_ = false;
    bool grading_ = false;
    Grade current_ = kNeutral;
    Grade target_ = kNeutral;
    Tables tables_;
};

} // namespace kelv::race
