#pragma once

// The third game's car settings record: the 52 signed 32-bit set-up values a player adjusts,
// in save order. A value-initialised record is all zero. `at` numbers the values 0 to 51 in
// their declared order, the order a save lists them in and the order of the exact
// equipment's settings words.

#include <array>
#include <cstddef>
#include <cstdint>

namespace torv::sim {

struct CarSettings {
    struct FrontRear {
        std::int32_t front = 0;
        std::int32_t rear = 0;
        friend bool operator==(const FrontRear&, const FrontRear&) = default;
    };
    struct TurboStage {
        std::int32_t peak_boost = 0;
        std::int32_t knee_speed = 0;
        std::int32_t rate = 0;
        friend bool operator==(const TurboStage&, const TurboStage&) = default;
    };
    // The levels of a damper's two points.
    struct DamperLevels {
        std::int32_t point1 = 0;
        std::int32_t point2 = 0;
        friend bool operator==(const DamperLevels&, const DamperLevels&) = default;
    };

    static constexpr std::size_t kCount = 52;

    // 0: reverse, 1..7: gears 1 to 7; ratios × 1000.
    std::array<std::int32_t, 8> gear_ratios{};
    std::int32_t final_drive = 0;  // 8, ratio × 1000
    std::int32_t gear_slider = 0;  // 9, the top speed the generated ratios aim at, tens of km/h
    std::int32_t drivetrain = 0;   // 10
    FrontRear brake_controller;    // 11, 12: levels
    FrontRear wing;                // 13, 14: downforce settings
    std::array<TurboStage, 2> turbo{}; // 15..20
    FrontRear camber;              // 21, 22
    FrontRear ride_height;         // 23, 24
    FrontRear toe;                 // 25, 26
    FrontRear spring_rate;         // 27, 28
    FrontRear lever_ratio;         // 29, 30
    DamperLevels front_bump;       // 31, 32
    DamperLevels front_rebound;    // 33, 34
    DamperLevels rear_bump;        // 35, 36
    DamperLevels rear_rebound;     // 37, 38
    FrontRear anti_roll;           // 39, 40: levels
    FrontRear lsd_initial;         // 41, 42: differential initial torque
    FrontRear lsd_acceleration;    // 43, 44: differential acceleration sensitivity
    FrontRear lsd_deceleration;    // 45, 46: differential deceleration sensitivity
    std::int32_t traction_level = 0; // 47
    std::array<std::int32_t, 4> stability_levels{}; // 48..51

    // Value i of 0 to 51; i must lie below kCount.
    std::int32_t& at(std::size_t i) {
        if (i < 8) return gear_ratios[i];
        if (i >= 48) return stability_levels[i - 48];
        switch (i) {
        case 8: return final_drive;
        case 9: return gear_slider;
        case 10: return drivetrain;
        case 15: case 16: case 17: case 18: case 19: case 20: {
            TurboStage& t = turbo[(i - 15) / 3];
            return (i - 15) % 3 == 0 ? t.peak_boost : (i - 15) % 3 == 1 ? t.knee_speed : t.rate;
        }
        case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: {
            DamperLevels* d[] = {&front_bump, &front_rebound, &rear_bump, &rear_rebound};
            return (i - 31) % 2 == 0 ? d[(i - 31) / 2]->point1 : d[(i - 31) / 2]->point2;
        }
        case 47: return traction_level;
        default: break;
        }
        // The front/rear pairs: 11..14, 21..30 and 39..46.
        FrontRear* pair = nullptr;
        std::size_t first = 0;
        if (i < 15) {
            FrontRear* p[] = {&brake_controller, &wing};
            first = 11;
            pair = p[(i - first) / 2];
        } else if (i < 31) {
            FrontRear* p[] = {&camber, &ride_height, &toe, &spring_rate, &lever_ratio};
            first = 21;
            pair = p[(i - first) / 2];
        } else {
            FrontRear* p[] = {&anti_roll, &lsd_initial, &lsd_acceleration, &lsd_deceleration};
            first = 39;
            pair = p[(i - first) / 2];
        }
        return (i - first) % 2 == 0 ? pair->front : pair->rear;
    }
    std::int32_t at(std::size_t i) const { return const_cast<CarSettings&>(*this).at(i); }

    friend bool operator==(const CarSettings&, const CarSettings&) = default;
};

static_assert(sizeof(CarSettings) == CarSettings::kCount * sizeof(std::int32_t), "52 packed values");

} // namespace torv::sim
