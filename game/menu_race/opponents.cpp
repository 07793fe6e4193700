#include "game/menu_race/opponents.h"

#include "game/menu_cars/program_random.h"

#include <algorithm>

namespace kelv::menu::opponents {

PickRecord& pick_record() {
    static PickRecord record;
    return record;
}

std::vector<Opponent> pick(const PickInput& input, ProgramRandom& random) {
    PickRecord& record = pick_record();
    record.last_input = input;
    const std::size_t wanted = static_cast<std::size_t>(std::clamp<std::int32_t>(input.count, 0, kMaxOpponents));
    std::vector<Opponent> picked;
    for (std::size_t i = 0; i < record.chosen.size() && i < wanted; ++i) {
        random.next01();
        picked.push_back(record.chosen[i]);
    }
    return picked;
}

} // namespace kelv::menu::opponents
