#include "engine/race/course_lights.h"

namespace torv::race {

bool SunGlare::load(const Vfs&, render::GpuContext*, Section) {
    loaded_ = false;
    sun_ = {};
    return loaded_;
}

bool SunDisc::load(render::GpuContext*, const std::array<float, 6>&) {
    loaded_ = false;
    return loaded_;
}

std::size_t LampGlows::load(render::GpuContext*, Section, Section, Section, Section) {
    count_ = 0;
    return count_;
}

std::size_t Billboards::load(render::GpuContext*, Section, const std::string&) {
    count_ = 0;
    return count_;
}

bool CarLampGlows::load(render::GpuContext*, Section, Section) {
    loaded_ = false;
    return loaded_;
}

bool TyreSmoke::load(render::GpuContext*, Section, Section) {
    loaded_ = false;
    return loaded_;
}

} // namespace torv::race
