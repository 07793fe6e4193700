// The race start data readers over the input: a flags byte, a u16 event row length, the
// event row, then a drivers' file. Short rows keep their defaults, the rule block is zero for
// a row shorter than 146 bytes, the edits write inside the row only, the drivers' file gives
// values its bytes can hold or the defaults, and the code digits stay in -1 to 15.
#include "game/race/flow/race_flow.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/start_planner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::race;
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t wanted = static_cast<std::size_t>(data[1] | data[2] << 8);
    const std::size_t row_size = std::min(wanted, size - 3);
    const std::vector<std::uint8_t> row(data + 3, data + 3 + row_size);
    const std::span<const std::uint8_t> drivers(data + 3 + row_size, size - 3 - row_size);

    const RowStart start = RowStart::from_row(row);
    if (row.size() < kRowStartBytes) check(start.distances == decltype(start.distances){} && start.speeds == decltype(start.speeds){});
    const auto block = event_rule_block(row);
    if (row.size() < kRowStartBytes) check(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
    else check(block[75] == 50 && block[76] == 80);

    const Conductor conductor = static_cast<Conductor>(flags & 3);
    for (std::size_t car = 0; car < 8; ++car) {
        const CarStart s = car_start(start, conductor, car, static_cast<std::int32_t>(flags) * 40 - 5000);
        check(s.kind >= 0 && s.kind <= 2 && s.side >= 0 && s.side <= 2 && s.speed >= 0 && s.speed <= 255);
    }

    StartType type = static_cast<StartType>(-9);
    std::int32_t hold = -9;
    const bool read = row_start(row, type, hold);
    check(read == (row.size() > 65));
    if (read) check(type >= StartType::kStandingTimed && type <= StartType::kAtOnce && hold >= 0 && hold <= 255);
    const std::int64_t limit = row_time_limit_ms(row);
    check(limit >= 0 && limit <= std::int64_t{65535} * 60'000);

    std::vector<std::uint8_t> edited = row;
    arcade_rules(edited, flags >> 2 & 3, flags >> 4 & 3);
    check(edited.size() == row.size());
    put_tire_damage(edited, flags >> 6);
    if (edited.size() < kTireRowBytes) check(edited == row);

    const std::string_view text(reinterpret_cast<const char*>(drivers.data()), std::min<std::size_t>(drivers.size(), 12));
    const Conductor c = conductor_for((flags & 0x80) ? "license" : "mission", text);
    check(c == kConductorLicence || c == kConductorLicenceStep || c == kConductorMission);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const int digit = start_code_digit(text, i);
        check(digit >= -1 && digit <= 15);
    }

    CourseStart course;
    apply_drivers_file(course, drivers);
    check(course.rolling_metres >= 10 && course.rolling_metres <= 2550);
    check(course.rolling_kmh >= 1 && course.rolling_kmh <= 255);
    check(course.rolling_gap >= 1 && course.rolling_gap <= 255);
    check(course.run_metres >= 0 && course.run_metres <= 2550);
    check(course.run_kmh >= 0 && course.run_kmh <= 1275);
    return 0;
}
