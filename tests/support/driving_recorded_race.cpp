/*
 * Each overload of driving_recorded_volume ends in build_volume, which works in a fixed order. The
 * recorded volume comes first, because the later steps add rows to it and overwrite its files by
 * path. The car's rows and the events go in before parts.db() is asked for, and the stock car read
 * from there ends up in out.car.
 */
#include "tests/support/driving_recorded_race.h"

#include "game/sim/stock.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"
#include "tests/support/spec_fixtures.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace kelv::test {
namespace {

void build_volume(RecordedVolume& out, const std::vector<LicenceEvent>& events,
                  const std::optional<DrivingRollingStart>& rolling) {
    recorded_volume(out);
    list_driving_stock(out.parts, "driver", 700, 950);
    if (!events.empty()) add_licence_events(out, events);
    FieldDiscSpec ring;
    ring.radius = kDrivingRecordedRadius;
    ring.gates = kDrivingRecordedGates;
    const CourseBytes course = course_file({{1, bytes_of("VXM1")}, {55, field_ring(ring).bytes()}}, 64);
    const CourseBytes drivers = field_drivers_file(ring.radius, 4 * ring.gates, true);
    // Replaces the bytes of files already listed; a path that the volume does not hold is passed
    // over, not added.
    for (GameFile& f : out.files) {
        if (f.path == "crs/c1") f.bytes = std::string(course.begin(), course.end());
        if (f.path == "crs/c1.ad") f.bytes = std::string(drivers.begin(), drivers.end());
        // Without a rolling start course c4 keeps the recorded volume's bytes.
        if (!rolling) continue;
        if (f.path == "crs/c4") f.bytes = std::string(course.begin(), course.end());
        if (f.path == "crs/c4.ad") {
            // The pairs put the start's values into the drivers' file by number: the defaults 5,
            // 40 and 10 give 50 m before the line, 40 km/h and a gap of 10.
            const CourseBytes start = field_drivers_file(ring.radius, 4 * ring.gates, true, 0,
                                                         {{35, rolling->metres_tens}, {36, rolling->kmh}, {37, rolling->gap}});
            f.bytes = std::string(start.begin(), start.end());
        }
    }
    const sim::Program program = spec_program(driving_recorded_program_bytes());
    if (!sim::stock_car(out.parts.db(), program, "driver", out.car))
        throw std::runtime_error("driving_recorded_volume: the driving car is not listed");
}

} // namespace

void driving_recorded_volume(RecordedVolume& out) { driving_recorded_volume(out, {}); }

void driving_recorded_volume(RecordedVolume& out, const std::vector<LicenceEvent>& events) {
    build_volume(out, events, std::nullopt);
}

void driving_recorded_volume(RecordedVolume& out, const std::vector<LicenceEvent>& events,
                             const DrivingRollingStart& rolling) {
    build_volume(out, events, rolling);
}

std::map<std::uint32_t, std::uint8_t> driving_recorded_program_bytes() { return driving_field_program_bytes(); }

} // namespace kelv::test
