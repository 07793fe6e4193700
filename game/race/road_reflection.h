#pragma once

// The road's reflection of the course and the cars. This form loads nothing.

#include "engine/render/gpu_context.h"

#include <cstdint>
#include <span>

namespace torv {
class Vfs;
}

namespace kelv::race {

class RoadReflection {
public:
    // `full`: the full game's reflection rather than the shorter edition's.
    bool load(torv::render::GpuContext* gpu, const torv::Vfs& vfs, std::span<const std::uint8_t> data,
              std::span<const std::uint8_t> env, bool full);
    bool loaded() const { return loaded_; }

private:
    bool loaded_ = false;
};

} // namespace kelv::race
