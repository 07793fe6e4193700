// A transmission row of any length read as the gear lever's gate; with 45 bytes or more its
// bytes also feed the shift timing and the shown rev count. Every row gives a layout: four
// zeros below 45 bytes, else bytes 44, 42, 43 (signed) and 36.
#include "engine/base/bytes.h"
#include "fuzz/support/fuzz_input.h"
#include "game/driver/driver_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace kelv::race::posture;

std::int32_t i32(const std::uint8_t* p) { return torv::ByteView(p, 4).i32(0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const GearLayout layout = gear_layout(kelv::fuzz::bytes(data, size));
    if (size < 45) {
        if (layout.lever_kind != 0 || layout.first_slot != 0 || layout.rest_slot != 0 || layout.gears != 0)
            std::abort();
        return 0;
    }
    if (layout.lever_kind != data[44] || layout.first_slot != static_cast<std::int8_t>(data[42]) ||
        layout.rest_slot != static_cast<std::int8_t>(data[43]) || layout.gears != data[36])
        std::abort();

    ShiftInputs in;
    in.rpm = i32(data);
    in.top_gear = i32(data + 4);
    in.gear = i32(data + 8);
    in.throttle = static_cast<std::uint32_t>(i32(data + 12));
    in.brake = static_cast<std::uint32_t>(i32(data + 16));
    in.wanted_gear = i32(data + 20);
    in.up_rpm = i32(data + 24);
    in.down_rpm = i32(data + 28);
    const ShiftReach reach = shift_reach(in);
    if (reach.skip_down && !(0 < in.wanted_gear && in.wanted_gear < in.gear)) std::abort();
    if ((reach.packed() & ~0x010101u) != 0) std::abort();

    ShownRpm shown;
    shown.start(in.rpm);
    shown.rate = static_cast<std::uint32_t>(in.up_rpm);
    for (std::size_t k = 32; k + 4 <= size && k < 32 + 4 * 64; k += 4) shown.step(i32(data + k), 0x3C888889u);
    (void)shown.whole();
    return 0;
}
