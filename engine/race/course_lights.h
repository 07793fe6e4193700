#pragma once

// The course's light effects as a race loads them from the course file's sections: the sun's
// glare and disc, the roadside lamp glows and billboards, the car lamp glows and tyre smoke.
// This form loads nothing: no lamps, no billboards, no sun glare, no smoke; every count is 0.
//
// Threads: loading and drawing on the thread that owns the GPU context.

#include "engine/render/gpu_context.h"
#include "engine/render/render_math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace torv {
class Vfs;
}

namespace torv::race {

using Section = std::span<const std::uint8_t>;

// The sun's glare over the picture; `env` is the course's environment section.
class SunGlare {
public:
    // Whether the glare loaded.
    bool load(const Vfs& vfs, render::GpuContext* gpu, Section env);
    bool loaded() const { return loaded_; }
    // The sun's direction and colour the glare was loaded with.
    const std::array<float, 6>& sun() const { return sun_; }

private:
    bool loaded_ = false;
    std::array<float, 6> sun_{};
};

class SunDisc {
public:
    bool load(render::GpuContext* gpu, const std::array<float, 6>& sun);
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

// The roadside lamps' glows from their section, the environment, the scenery and the lamp list.
class LampGlows {
public:
    std::size_t load(render::GpuContext* gpu, Section lamps, Section env, Section scenery, Section lamp_list);
    std::size_t count() const { return count_; }

private:
    std::size_t count_ = 0;
};

class Billboards {
public:
    std::size_t load(render::GpuContext* gpu, Section boards, const std::string& course);
    std::size_t count() const { return count_; }

private:
    std::size_t count_ = 0;
};

// The glows of the cars' own lamps; a course loads one set lit as its environment says and,
// on an unlit course, a lit variant for the cars that carry lit lamps.
class CarLampGlows {
public:
    bool load(render::GpuContext* gpu, Section env, Section lamp_list);
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

class TyreSmoke {
public:
    bool load(render::GpuContext* gpu, Section env, Section smoke);
    bool loaded() const { return loaded_; }
    void clear() {}

private:
    bool loaded_ = false;
};

} // namespace torv::race
