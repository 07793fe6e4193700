#pragma once

// The field's Forelap context: the drivers' tables, the course query over the course's VXRW
// road, the driver course measured with it, and the ten settings words (the seventh is the
// tyre wear figure). Built once by Field::init for a Forelap race; none without the tables,
// a view, a road ground or a VXRW road.

#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/forelap_tables.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelv::sim::ai {

struct Field::ForelapDrivers {
    forelap::DriverTables tables;
    std::unique_ptr<const torv::sim::exact::CourseQuery> query;
    torv::sim::exact::AiCourse course;
    std::array<std::uint32_t, 10> settings{};
};

inline constexpr std::size_t kForelapWearWord = 6;

std::unique_ptr<Field::ForelapDrivers> forelap_drivers(const Cars& view, const course::AiData& data,
                                                      const Program& program);

} // namespace kelv::sim::ai
