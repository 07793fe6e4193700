#include "game/sim/rules/driver_input.h"

#include "game/sim/record.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"

#include <algorithm>

namespace kelv::sim::rules {

void pit_answer(torv::sim::exact::Car& car, Extra& extra, const PadFrame& frame) {
    std::uint16_t& flags = extra.phase.pit_flags;
    const std::uint8_t kind = frame.mail[0];
    if (kind == 1) {
        if ((flags & kPitWaiting) == 0) return;
        const std::uint8_t front = frame.mail[1], rear = frame.mail[2], stay = frame.mail[3];
        if ((flags & kPitTyreQuestion) != 0) {
            if (front != 0xFF) flags |= kPitFrontTyres;
            if (rear != 0xFF) flags |= kPitRearTyres;
            extra.pit_answer[0] = front;
            extra.pit_answer[1] = rear;
        }
        if (stay != 0 && (flags & kPitStayQuestion) != 0) flags |= kPitStay;
        flags &= static_cast<std::uint16_t>(~(kPitTyreQuestion | kPitStayQuestion | kPitWaiting));
        if (flags == 0) car.hold = 0;
    } else if (kind == 2) {
        if ((flags & kPitStay) == 0) return;
        flags &= static_cast<std::uint16_t>(~kPitStay);
        if ((flags & (kPitFrontTyres | kPitRearTyres)) == 0) car.hold = kPitLeaveHold;
    }
}

void bvex_command(torv::sim::exact::Car& car, Extra& extra, const PadTables& tables, const InputHooks&,
                  std::uint8_t command, std::uint8_t arg) {
    switch (command) {
    case 4:
        if (arg != extra.aid.bvex_level) {
            extra.aid.bvex_level = arg;
            const std::size_t level = std::min<std::size_t>(arg, 4);
            const torv::ee::F tank = extra.aid.capacity_copy;
            if (!torv::ee::is_zero(tank) && (tank.bits & 0x80000000u) == 0)
                extra.drive.shift_scale = tables.pace_bytes[level];
        }
        break;
    case 6:
        if (car.laps == 0) break;
        if (arg != 0 && (car.x535 & 8) == 0) car.x535 = static_cast<std::uint8_t>(car.x535 | 8);
        else if (arg == 0 && (car.x535 & 8) != 0) car.x535 = static_cast<std::uint8_t>(car.x535 & ~8);
        break;
    case 10:
        car.control = arg == 0 ? 0 : 1;
        break;
    default: // 5 (overtaking) has no effect on the car's step; other codes none.
        break;
    }
}

} // namespace kelv::sim::rules
