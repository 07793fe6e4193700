#include "game/race/course_scene.h"

namespace kelv::race {

CourseScene::CourseScene(torv::render::GpuContext*, std::span<const std::uint8_t> course, const std::string& code,
                         std::int32_t place_index)
    : bytes_(course.begin(), course.end()), file_(course::CourseFile::parse(bytes_)), code_(code),
      place_index_(place_index) {
    const auto road = section(course::kSectionRunway);
    if (!road.empty()) runway = course::Runway::parse(road);
}

std::span<const std::uint8_t> CourseScene::section(int number) const { return file_.section(bytes_, number); }

} // namespace kelv::race
