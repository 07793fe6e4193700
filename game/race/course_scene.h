#pragma once

// A course as a race draws and queries it: the course file's sections, its runway, its
// gadgets, sun and shadow settings. This form keeps the sections and the runway (section 55);
// it has no gadgets, no shadow setting, no road reflection data and no crew spots.
//
// Errors: the course file's and the runway's torv::FormatError. Built and used on one thread;
// the runway may be read by other threads while nothing changes it.

#include "engine/race/sun_params.h"
#include "engine/render/gpu_context.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/race/gadgets.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

class GadgetBodies;

class CourseScene {
public:
    // The scene's shadow setting: on, colour and the value after it, two sun angles in degrees,
    // a length, a size and a lamp value.
    struct ShadowSetting {
        bool on = false;
        std::array<float, 3> colour{};
        float fourth = 0;
        std::array<float, 2> sun_degrees{};
        float length = 0;
        float size = 0;
        float lamp = 0;
    };
    struct CrewSpot {
        std::array<float, 3> position{};
        float heading = 0;
    };

    CourseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> course, const std::string& code,
                std::int32_t place_index);

    // The section's bytes; empty when absent.
    std::span<const std::uint8_t> section(int number) const;

    const std::string& code() const { return code_; }
    std::int32_t place_index() const { return place_index_; }

    course::Runway runway;
    Gadgets gadgets;
    torv::race::SunParams sun;
    std::optional<ShadowSetting> shadow;
    std::span<const std::uint8_t> reflection_data; // empty: no road reflection
    std::vector<CrewSpot> crew_spots;
    GadgetBodies* gadget_bodies = nullptr; // the race world's, set by it
    float scale = 1.0f;

private:
    std::vector<std::uint8_t> bytes_;
    course::CourseFile file_;
    std::string code_;
    std::int32_t place_index_ = 0;
};

} // namespace kelv::race
