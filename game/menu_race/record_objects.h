#pragma once

// The record objects that install_records puts on the game object, one maker each, over
// the services of the Runtime (records.h states their rules). The objects keep plain
// pointers to the services and the game state, which outlive them with their Runtime.
//
// Threads: the Runtime's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class CarServices;
class Object;

namespace records {

// "MCalendar": the day log and the bookings.
std::shared_ptr<Object> make_calendar(CarServices& services);
// "MRaceRecord" with its "MRaceRecordUnit" objects.
std::shared_ptr<Object> make_race_record(CarServices& services);
// "MPresent", "MUsedCar" and one "MFavorite" over a list of labels.
std::shared_ptr<Object> make_present(CarServices& services);
std::shared_ptr<Object> make_used_car(CarServices& services);
std::shared_ptr<Object> make_favorite(std::vector<std::string>& list);

// A ranking unit object over the unit at `place` of a block ("MLicenseRecordUnit", or
// "MCourseRecordUnit" whose empty score is 0 for a speed unit).
std::shared_ptr<Object> make_license_unit(CarServices& services, std::vector<std::uint8_t>& block,
                                          std::size_t place);
std::shared_ptr<Object> make_course_unit(CarServices& services, std::vector<std::uint8_t>& block,
                                         std::size_t place, bool speed);
// The licence record unit of a test or mission label (an optional two-letter region prefix
// on labels of 8 or more characters), 0 to 124; none for other labels.
std::optional<std::size_t> license_unit_index(std::string_view label);
// Whether the unit at `place` lies whole inside a block of `size` bytes.
inline bool unit_fits(std::size_t size, std::size_t place, std::size_t unit) {
    return place <= size && size - place >= unit;
}

} // namespace records
} // namespace kelv::menu
