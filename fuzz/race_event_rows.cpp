// An event row as the race start reads it: a flags byte, then the row. The start type stays
// 0 to 3 and the hold a byte, and only rows over 65 bytes are read; the arcade rules write
// inside a row of 140 bytes or more only; the time limit is whole minutes; the licence rules
// are all zero with the test section -1 below 140 bytes. The row's bytes as an event label
// give a known mode word and a title that starts with "License".
#include "game/race/flow/license_rules.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/race_mode.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/start_planner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::array<std::string_view, 4> kSequences{"license", "mission", "machinetest", "single_race"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::race;
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::vector<std::uint8_t> row(data + 1, data + size);

    StartType type = static_cast<StartType>(-9);
    std::int32_t hold = -9;
    const bool read = row_start(row, type, hold);
    check(read == (row.size() > 65));
    if (read) check(type >= StartType::kStandingTimed && type <= StartType::kAtOnce && hold == row[65]);
    else check(type == static_cast<StartType>(-9) && hold == -9);

    const std::int64_t limit = row_time_limit_ms(row);
    check(limit >= 0 && limit % 60'000 == 0 && limit <= std::int64_t{65535} * 60'000);

    std::vector<std::uint8_t> edited = row;
    arcade_rules(edited, flags & 3, flags >> 2 & 3);
    check(edited.size() == row.size());
    if (row.size() < kTireRowBytes) check(edited == row);
    if (row.size() >= kArcadeRowBytes) {
        const int penalty = flags & 3;
        check(edited[136] == (penalty == 1 ? 10 : penalty == 2 ? 255 : 0));
    }

    const LicenseRules rules = LicenseRules::from_row(row);
    if (row.size() < 140) {
        check(rules.kind == 0 && rules.rivals == 0 && rules.end_style == 0 && rules.time_limit == 0 &&
              rules.cone_target == 0 && rules.car_limit == 0 && rules.wall_limit == 0 && rules.row136 == 0 &&
              rules.extra == -1);
    } else {
        check(rules.rivals >= 0 && rules.rivals <= 254 && rules.extra >= -1);
    }

    const std::string_view label(reinterpret_cast<const char*>(row.data()), std::min<std::size_t>(row.size(), 24));
    const auto [word, number] = race_mode(kSequences[flags >> 4 & 3], label);
    check(word.starts_with("VXMODE_") || word.starts_with("ARCADE_") || word == "NOTHING");
    check(number >= -999 && number <= 9999);
    const std::string title = license_title(label);
    check(title.starts_with("License"));
    return 0;
}
